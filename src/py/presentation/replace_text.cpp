// Deck-wide text replacement: staging, the work with the interpreter lock
// released, the expected counts and the owner proofs of changed text.
#include "py/presentation/replace_text.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/text/replace_text.h"
#include "owners/allocation_fault.h"
#include "owners/labels.h"
#include "owners/proofs.h"
#include "owners/transaction.h"
#include "pml/parts/notes_part.h"
#include "pml/parts/slide_part.h"
#include "py/binding/claims.h"
#include "py/binding/to_python.h"
#include "py/text/text_access.h"

namespace kavlo::py {

namespace {

struct Pair {
  std::string old_text;
  std::string new_text;
  std::optional<std::uint64_t> expect;
  PyRef old_object;
};

// What the work without the interpreter lock ends with.
struct Outcome {
  std::vector<std::uint64_t> counts;
  std::optional<engine::KavloError> error;
  std::optional<std::size_t> mismatch;  // the pair whose expected count failed
  std::vector<std::size_t> touched;     // slides whose slide or notes model was taken for change
};

// Writes one changed model, checking that it writes. The model keeps its
// written form, which the package writer takes up when the deck is next
// written.
template <class T, class Write>
std::optional<engine::KavloError> write_model(const engine::SharedModel<T>& model, const std::string& part_name,
                                              Write&& write) {
  if (model.written()) return std::nullopt;
  auto bytes = write(model.get());
  if (!bytes) return engine::KavloError(engine::KavloError::MalformedPart{part_name, bytes.error().message()});
  model.remember_written(base::SharedBytes(std::move(*bytes)));
  return std::nullopt;
}

// Writes back the slide and notes models of slide `i` that the replacement
// changed, checking that they write.
std::optional<engine::KavloError> write_back_slide(const engine::Presentation& staged, const engine::Presentation& live,
                                                   std::size_t i) {
  if (i >= staged.slides.size()) return std::nullopt;
  const engine::SlideEntry& s = staged.slides[i];
  const engine::SlideEntry* l = i < live.slides.size() ? &live.slides[i] : nullptr;
  if (l == nullptr || !s.slide.shares_with(l->slide)) {
    // The changed slide comes out about as long as the live one did: room
    // for that and a little more is taken at once.
    const std::size_t before = l != nullptr ? l->slide.known_payload_size() : 0;
    const std::size_t hint = before == 0 ? 0 : before + before / 8 + 64;
    auto write = [hint](const pml::SlidePart& part) {
      auto bytes = pml::write_slide_part_sized(part, hint);
      // A slide that came out much shorter (a long text replaced by a short
      // one) does not keep the room in its written form.
      if (bytes && bytes->capacity() - bytes->size() > bytes->size() / 4 + 4096) bytes->shrink_to_fit();
      return bytes;
    };
    if (auto failed = write_model(s.slide, s.part_name, write)) return failed;
  }
  if (s.notes && (l == nullptr || !l->notes || !s.notes->notes.shares_with(l->notes->notes)))
    if (auto failed = write_model(s.notes->notes, s.notes->part_name, pml::write_notes_slide_part)) return failed;
  return std::nullopt;
}

// Writes back the slide and notes models the replacement changed, checking
// that they write. Only the `touched` slides can hold such models: every
// other model is still the live document's, so the cost follows the changed
// slides, not the deck; the package itself is left as it is, like that of an
// edit made in place.
std::optional<engine::KavloError> write_back(const engine::Presentation& staged, const engine::Presentation& live,
                                             const std::vector<std::size_t>& touched,
                                             owners::ChangedTextProver* prover) {
  for (std::size_t i : touched) {
    if (auto failed = write_back_slide(staged, live, i)) return failed;
    if (prover != nullptr) prover->add_slide(i);
  }
  return std::nullopt;
}

// Applies the pairs in order to `staged`. An empty old text fails before
// anything is replaced; a count other than its pair's expectation stops.
// Each changed slide, once written back, is given to `prover` (when there
// is one) while its models are still in the cache.
Outcome run_pairs(engine::Presentation& staged, const engine::Presentation& live, const std::vector<Pair>& pairs,
                  owners::ChangedTextProver* prover = nullptr) {
  Outcome out;
  for (const Pair& p : pairs) {
    if (p.old_text.empty()) {
      out.error = engine::empty_placeholder_error();
      return out;
    }
  }
  bool changed = false;
  // One pair that changes every body it matches, with no count to meet,
  // leaves each slide it changed as it is once the slide is done: the
  // changed slides are written back a few at a time as the search goes,
  // while their models are still in the cache, rather than in a pass of
  // their own after it (a few at a time, so that the search and the writer
  // do not take turns in the instruction cache for every slide). The first
  // failure (in slide order) is the one a pass afterwards would give, and is
  // given where it would be.
  const bool write_as_changed =
      pairs.size() == 1 && !pairs[0].expect && engine::replacement_changes_text(pairs[0].old_text, pairs[0].new_text);
  constexpr std::size_t kWriteBatch = 16;
  std::optional<engine::KavloError> write_failure;
  std::size_t written = 0;  // the touched slides written so far
  auto write_pending = [&] {
    for (; written < out.touched.size(); ++written) {
      if (write_failure) continue;
      // The live owner blocks the prover reads next, out of the cache in a
      // large deck.
      if (prover != nullptr) prover->read_ahead(out.touched, written);
      write_failure = write_back_slide(std::as_const(staged), live, out.touched[written]);
      if (!write_failure && prover != nullptr) prover->add_slide(out.touched[written]);
    }
  };
  std::function<void(std::size_t)> after_change;
  std::function<void()> after_quiet;
  if (write_as_changed) {
    after_change = [&](std::size_t) {
      if (out.touched.size() - written >= kWriteBatch) write_pending();
    };
    // A change that the search has left behind (one slide of a large deck,
    // say) is written a few slides later, not after the rest of the deck.
    after_quiet = write_pending;
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    auto n = engine::replace_text_in_slides(staged, pairs[i].old_text, pairs[i].new_text, &out.touched, after_change,
                                            after_quiet);
    if (!n) {
      out.error = std::move(n.error());
      return out;
    }
    owners::allocation_checkpoint();  // fails with the interpreter lock released
    out.counts.push_back(*n);
    changed = changed || *n > 0;
    if (pairs[i].expect && *pairs[i].expect != *n) {
      out.mismatch = i;
      return out;
    }
  }
  if (!changed) return out;
  // A slide touched by several pairs is listed once, in deck order.
  std::sort(out.touched.begin(), out.touched.end());
  out.touched.erase(std::unique(out.touched.begin(), out.touched.end()), out.touched.end());
  // One pair that changes every body it matches leaves nothing to restore;
  // pairs in turn can cancel out.
  if (write_as_changed) {
    write_pending();
    out.error = std::move(write_failure);
    return out;
  }
  if (pairs.size() != 1 || !engine::replacement_changes_text(pairs[0].old_text, pairs[0].new_text))
    engine::restore_unchanged_bodies(staged, live, out.touched);
  out.error = write_back(staged, live, out.touched, prover);
  return out;
}

// Proves the owners whose text changed and makes `staged` live under `label`.
// The staged document is held behind a pointer and changes places with the
// live one by pointer, so that no document is moved; the replaced one's
// slides are released here, in order, after the claim is released
// (releasing a large deck takes time in proportion to its size), and the
// rest of it with `staged`.
Status publish_changed_text(ExclusiveClaim& claim, PresentationState& state,
                            std::unique_ptr<engine::Presentation>& staged, std::string_view label,
                            const std::vector<std::size_t>& touched, owners::ChangedTextProver& prover) {
  auto proofs = owners::collect_changed_text_owners(state, *staged, touched, prover);
  if (!proofs) return std::move(proofs.error());
  auto prepared = reconcile_owner_inventory(state, *staged, label, *proofs);
  if (!prepared) return std::move(prepared.error());
  if (auto committed = commit_owner_publication(state, staged, *prepared); !committed)
    return std::move(committed.error());
  claim.release();
  // The publication's lists go before the replaced slides: freeing a large
  // list makes the allocator merge every small block freed before it, and
  // the thousands the slides leave would by then be out of the cache.
  prepared = {};
  proofs = {};
  engine::release_slides(*staged);  // the replaced document
  return {};
}

// A staging copy of the live document, made in place behind a pointer.
std::unique_ptr<engine::Presentation> stage_document(const PresentationState& state) {
  return std::unique_ptr<engine::Presentation>(new engine::Presentation(engine::clone_document(*state.document)));
}

PyResult replace_one(PresentationPayload& self, PyObject* args, PyObject* kwargs, const char* format,
                     std::string_view label) {
  static const char* const keywords[] = {"placeholder", "replacement", "expect", nullptr};
  PyObject* placeholder_arg = nullptr;
  PyObject* replacement_arg = nullptr;
  PyObject* expect_arg = nullptr;
  if (!parse_arguments(args, kwargs, format, keywords, &placeholder_arg, &replacement_arg, &expect_arg))
    return error_set;
  auto claim = claim_exclusive(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  Result<ReplaceArguments> arguments = convert_replace_arguments(placeholder_arg, replacement_arg, expect_arg);
  if (!arguments) return std::move(arguments).error();
  const auto& [placeholder, replacement, expect] = *arguments;

  PresentationState& state = *self.state;
  std::unique_ptr<engine::Presentation> staged = stage_document(state);
  const std::vector<Pair> pairs{Pair{placeholder, replacement, std::nullopt, PyRef()}};
  owners::ChangedTextProver prover(state, *staged);
  Outcome outcome = without_gil([&] { return run_pairs(*staged, *state.document, pairs, &prover); });
  if (outcome.error) return core_error_pending(*outcome.error);
  const std::uint64_t count = outcome.counts.front();
  if (expect && *expect != count) return replacement_count_error(placeholder, *expect, count);
  if (count == 0) return py_uint(0);
  PyRef result = py_uint(count);
  if (!result) return error_set;
  if (Status published = publish_changed_text(*claim, state, staged, label, outcome.touched, prover); !published)
    return std::move(published).error();
  return result;
}

PendingError pair_type_error(std::size_t index) {
  return pending(PyExc::TypeError, "pair " + std::to_string(index) +
                                       " must be an (old, new) or (old, new, expected) tuple, where expected is a "
                                       "nonnegative int or None");
}

std::optional<std::string> utf8_of(PyObject* text) {
  if (!PyUnicode_Check(text)) return std::nullopt;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) return std::nullopt;
  return std::string(data, static_cast<std::size_t>(size));
}

// One item of `pairs`, or the pair error for its position. A string that
// cannot be encoded raises its own error.
Result<Pair> read_pair(PyObject* item, std::size_t index) {
  if (!PyTuple_Check(item)) return pair_type_error(index);
  const Py_ssize_t n = PyTuple_Size(item);
  if (n != 2 && n != 3) return pair_type_error(index);
  PyObject* old_object = PyTuple_GetItem(item, 0);
  PyObject* new_object = PyTuple_GetItem(item, 1);
  if (!PyUnicode_Check(old_object) || !PyUnicode_Check(new_object)) return pair_type_error(index);
  std::optional<std::string> old_text = utf8_of(old_object);
  std::optional<std::string> new_text = utf8_of(new_object);
  if (!old_text || !new_text) return error_set;
  if (auto refused = forbidden_xml_character("replacement " + std::to_string(index), *new_text))
    return pending(PyExc::ValueError, std::move(*refused));
  Pair pair{std::move(*old_text), std::move(*new_text), std::nullopt, PyRef::borrow(old_object)};
  if (n == 3) {
    PyObject* expected = PyTuple_GetItem(item, 2);
    if (expected != Py_None) {
      if (!PyLong_Check(expected)) return pair_type_error(index);
      const unsigned long long value = PyLong_AsUnsignedLongLong(expected);
      if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        return pair_type_error(index);
      }
      pair.expect = static_cast<std::uint64_t>(value);
    }
  }
  return pair;
}

Result<std::vector<Pair>> read_pairs(PyObject* iterable) {
  PyRef iterator = PyRef::steal(PyObject_GetIter(iterable));
  if (!iterator) return error_set;
  std::vector<Pair> pairs;
  for (;;) {
    PyRef item = PyRef::steal(PyIter_Next(iterator.get()));
    if (!item) {
      if (PyErr_Occurred()) return error_set;
      return pairs;
    }
    Result<Pair> pair = read_pair(item.get(), pairs.size());
    if (!pair) return std::move(pair).error();
    pairs.push_back(std::move(*pair));
  }
}

// ReplacementCountError for pair `index`, with its `index` and `placeholder`.
Failure pair_count_error(const Pair& pair, std::size_t index, std::uint64_t found) {
  raise_pending(replacement_count_error(pair.old_text, *pair.expect, found));
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyRef position = py_uint(index);
  bool ok = position && value != nullptr && PyObject_SetAttrString(value, "index", position.get()) == 0 &&
            PyObject_SetAttrString(value, "placeholder", pair.old_object.get()) == 0;
  if (ok) {
    PyErr_Restore(type, value, traceback);
  } else {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
  }
  return Failure(error_set);
}

}  // namespace

PyResult presentation_replace_text(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  return replace_one(self, args, kwargs, "OO|$O:replace_text", owners::labels::kPresentationReplaceText);
}

PyResult presentation_try_replace_text(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  return replace_one(self, args, kwargs, "OO|$O:try_replace_text", owners::labels::kPresentationTryReplaceText);
}

PyResult presentation_replace_all(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"pairs", nullptr};
  PyObject* pairs_arg = nullptr;
  if (!parse_arguments(args, kwargs, "O:replace_all", keywords, &pairs_arg)) return error_set;
  auto claim = claim_exclusive(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  Result<std::vector<Pair>> pairs = read_pairs(pairs_arg);
  if (!pairs) return std::move(pairs).error();

  PresentationState& state = *self.state;
  std::unique_ptr<engine::Presentation> staged = stage_document(state);
  owners::ChangedTextProver prover(state, *staged);
  Outcome outcome = without_gil([&] { return run_pairs(*staged, *state.document, *pairs, &prover); });
  if (outcome.error) return core_error_pending(*outcome.error);
  if (outcome.mismatch) {
    const std::size_t i = *outcome.mismatch;
    return pair_count_error((*pairs)[i], i, outcome.counts[i]);
  }
  std::vector<PyRef> items;
  items.reserve(outcome.counts.size());
  for (std::uint64_t count : outcome.counts) {
    items.push_back(py_uint(count));
    if (!items.back()) return error_set;
  }
  PyRef result = tuple_of(std::move(items));
  if (!result) return error_set;
  bool any = false;
  for (std::uint64_t count : outcome.counts) any = any || count > 0;
  if (!any) return result;
  // Pairs that cancel out leave the package as it was: nothing is published.
  // The comparison looks into what the replacement did not share with the
  // live document, so its cost follows the changed slides.
  auto differ = without_gil([&] { return engine::staged_package_changed(*state.document, *staged); });
  if (!differ) return core_error_pending(differ.error());
  if (!*differ) return result;
  if (Status published =
          publish_changed_text(*claim, state, staged, owners::labels::kPresentationReplaceAll, outcome.touched, prover);
      !published)
    return std::move(published).error();
  return result;
}

Result<ReplaceArguments> convert_replace_arguments(PyObject* placeholder, PyObject* replacement, PyObject* expect) {
  Result<std::string> from = arg_str(placeholder, "placeholder");
  if (!from) return std::move(from).error();
  Result<std::string> to = stored_text_argument(replacement, "replacement", false);
  if (!to) return std::move(to).error();
  Result<std::optional<std::uint64_t>> count = arg_optional_u64(expect, "expect");
  if (!count) return std::move(count).error();
  return ReplaceArguments{std::move(*from), std::move(*to), *count};
}

}  // namespace kavlo::py
