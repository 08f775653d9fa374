// Slide and SlideCollection members: each resolves its handle afresh, reads
// under a shared claim or runs its edit as one transaction (exclusive
// claim, staging copy, core edit, owner proofs, reconciliation under the
// member's label, commit).
#include "py/presentation/replace_text.h"
#include "py/slide/slide_members.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dml/text/edit.h"
#include "engine/slides/notes_slides.h"
#include "engine/document/presentation.h"
#include "engine/text/replace_text.h"
#include "engine/document/resolve.h"
#include "engine/import/import_slides.h"
#include "owners/labels.h"
#include "owners/layout_runners.h"
#include "owners/proofs.h"
#include "owners/transaction.h"
#include "pml/parts/notes_part.h"
#include "pml/parts/slide_part.h"
#include "py/presentation/presentation.h"
#include "py/slide/slide_access.h"
#include "py/slide/slide_edits.h"

namespace kavlo::py {

namespace {

using SlideReading = OwnReading;

// The index in the reading is not checked against the slide list here; the members that subscript
// `slides` test it themselves.
Result<SlideReading> read_slide(SlidePayload& self) { return read_own(self, &resolve_slide_handle); }

// The layout argument of add_slide and add_slide_at: a `SlideLayout` of the
// collection's presentation, resolved to its current index once the
// collection's handle has passed its checks.
Result<std::uint64_t> layout_argument(SlideCollectionPayload& self, PyObject* layout_arg) {
  Result<SlideLayoutPayload*> layout = arg_instance<SlideLayoutPayload>(layout_arg, slide_layout_class(), "layout");
  if (!layout) return std::move(layout).error();
  // Compares object identity, since an index from another presentation would pick an unrelated
  // layout here.
  if ((*layout)->presentation.get() != self.presentation.get())
    return pending(PyExc::ValueError, "layout belongs to a different presentation");
  // Called for its check of the collection's handle; the count itself is not used.
  if (Result<std::uint64_t> count = slide_collection_count(self); !count) return std::move(count).error();
  return resolve_layout_handle(**layout);
}

// Keeps two cases apart: nullopt for a slide without notes or an index past the end, and a string,
// possibly empty, for a slide that has a notes slide. The has-notes member relies on this
// difference.
std::optional<std::string> notes_text_of(const engine::Presentation& document, std::uint64_t index) {
  if (index >= document.slides.size() || !document.slides[index].notes) return std::nullopt;
  return engine::collect_notes_text(document.slides[index].notes->notes->common_data.shape_tree.children);
}

// The result has two levels: a failed conversion is an error, while None is a success holding an
// empty optional. Callers test the outer level and pass the inner one on.
Result<std::optional<bool>> optional_bool_value(PyObject* value) {
  if (value == Py_None) return std::optional<bool>();
  Result<bool> flag = arg_bool(value, "value");
  if (!flag) return std::move(flag).error();
  return std::optional<bool>(*flag);
}

// Runs one of the layout runners under the exclusive claim; the replaced
// document, when there is one, is dropped after the claim is given back.
template <class Run>
Status run_owner_edit(PyObject* presentation, Run run) {
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  // A strong reference keeps the state alive while `run` works on it.
  PyRef keep = PyRef::borrow(presentation);
  auto replaced = run(presentation_state(presentation));
  if (!replaced) return std::move(replaced.error());
  // Released first, so that destroying the replaced document on the way out does not keep the
  // presentation claimed.
  claim->release();
  auto released = std::move(*replaced);
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// SlideCollection

PyResult slide_collection_add_slide(SlideCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  // The layout is resolved to an index, the edit appends the slide under its own exclusive claim,
  // and the returned handle is made from the index the edit reports.
  static const char* const keywords[] = {"layout", nullptr};
  PyObject* layout_arg = nullptr;
  if (!parse_arguments(args, kwargs, "O:add_slide", keywords, &layout_arg)) return error_set;
  // Claims the collection object, not the presentation; run_add_slide takes the presentation's
  // claim itself.
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> layout = layout_argument(self, layout_arg);
  if (!layout) return std::move(layout).error();
  Result<std::size_t> added = run_add_slide(self.presentation.get(), static_cast<std::size_t>(*layout));
  if (!added) return std::move(added).error();
  return new_slide_handle(self.presentation.get(), *added);
}

PyResult slide_collection_add_slide_at(SlideCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"layout", "position", nullptr};
  PyObject* layout_arg = nullptr;
  PyObject* position_arg = nullptr;
  if (!parse_arguments(args, kwargs, "OO:add_slide_at", keywords, &layout_arg, &position_arg)) return error_set;
  // Converted to an unsigned value, so there is no counting from the end as there is for the
  // import members' `index`. It is converted before any claim is taken.
  Result<std::uint64_t> position = arg_u64(position_arg, "position");
  if (!position) return std::move(position).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> layout = layout_argument(self, layout_arg);
  if (!layout) return std::move(layout).error();
  Result<std::size_t> added = run_add_slide_at(self.presentation.get(), static_cast<std::size_t>(*layout),
                                               static_cast<std::size_t>(*position));
  if (!added) return std::move(added).error();
  // Uses the index the edit returned, not the `position` argument.
  return new_slide_handle(self.presentation.get(), *added);
}

// Takes a slide of this same presentation. The type is checked first, then the owner, then both
// handles, so a foreign slide is reported before a stale one.
PyResult slide_collection_duplicate(SlideCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"slide", nullptr};
  PyObject* slide_arg = nullptr;
  if (!parse_arguments(args, kwargs, "O:duplicate", keywords, &slide_arg)) return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<SlidePayload*> slide = arg_instance<SlidePayload>(slide_arg, slide_class(), "slide");
  if (!slide) return std::move(slide).error();
  // A slide of another presentation is refused here; the import members are the ones that copy
  // between presentations.
  if ((*slide)->presentation.get() != self.presentation.get())
    return pending(PyExc::ValueError, "slide belongs to a different presentation");
  // The collection's own handle must still resolve before the slide's is tried.
  if (Result<std::uint64_t> count = slide_collection_count(self); !count) return std::move(count).error();
  Result<std::uint64_t> index = resolve_slide_handle(**slide);
  if (!index) return std::move(index).error();
  Result<std::size_t> added = run_duplicate_slide(self.presentation.get(), static_cast<std::size_t>(*index));
  if (!added) return std::move(added).error();
  return new_slide_handle(self.presentation.get(), *added);
}

// ---------------------------------------------------------------------------
// SlideCollection: importing

namespace {

// A copy of the whole document of `presentation`, taken under a shared
// claim given back at once.
Result<engine::Presentation> snapshot_of(PyObject* presentation) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  // The clone is complete before `claim` is destroyed at the return, so no edit can slip in
  // halfway through the copy.
  return engine::clone_document(*presentation_state(presentation).document);
}

// Where the imported run goes and which destination layout it gets.
struct ImportTarget {
  // Empty when the caller named no layout; import_one may still fill in the slide's own layout
  // then.
  std::optional<std::size_t> layout;
  // A place between slides, from 0 up to and including the destination's slide count.
  std::size_t index = 0;
};

// Settles `layout` and `index` against the destination. Type and owner of the layout come first,
// then the collection's handle, then the layout's handle, and the range of the index last, so the
// first failing step decides which error the caller sees.
Result<ImportTarget> prepare_import_target(SlideCollectionPayload& self, PyObject* layout_arg, PyObject* index_arg) {
  Result<std::optional<std::int64_t>> index = arg_optional_i64(index_arg, "index");
  if (!index) return std::move(index).error();
  ImportTarget target;
  // nullptr means the argument was left out and None that it was passed as None; both mean no
  // layout.
  if (layout_arg != nullptr && layout_arg != Py_None) {
    Result<SlideLayoutPayload*> layout = arg_instance<SlideLayoutPayload>(layout_arg, slide_layout_class(), "layout");
    if (!layout) return std::move(layout).error();
    if ((*layout)->presentation.get() != self.presentation.get())
      return pending(PyExc::ValueError, "layout is not a layout of this presentation");
  }
  Result<std::uint64_t> count = slide_collection_count(self);
  if (!count) return std::move(count).error();
  if (layout_arg != nullptr && layout_arg != Py_None) {
    // payload_if can be dereferenced without a test because arg_instance above already accepted
    // the same object as a layout.
    Result<std::uint64_t> resolved =
        resolve_layout_handle(*payload_if<SlideLayoutPayload>(layout_arg, slide_layout_class()));
    if (!resolved) return std::move(resolved).error();
    target.layout = static_cast<std::size_t>(*resolved);
  }
  const std::int64_t n = static_cast<std::int64_t>(*count);
  // With 5 slides, no index gives 5 and appends, -1 gives 4 and goes before the last slide, and -5
  // gives 0. The value 5 is allowed because this is an insertion place; 6 and -6 raise IndexError.
  std::int64_t at = index->value_or(n);
  if (at < 0) at += n;
  if (at < 0 || at > n) return pending(PyExc::IndexError, "slide index out of range");
  target.index = static_cast<std::size_t>(at);
  return target;
}

// A str also passes PySequence_Check and would be walked character by character, so it is turned
// away here and reported as a wrong type.
bool is_index_sequence(PyObject* value) { return PySequence_Check(value) && !PyUnicode_Check(value); }

PendingError sequence_type_error(const char* name, PyObject* got) {
  return pending(PyExc::TypeError, std::string("argument '") + name + "' must be a Sequence, not " + type_name(got));
}

// A Python index normalised against `length`: negative counts from the end.
Result<std::size_t> normalize_index(PyObject* item, std::size_t length, const char* name, const char* argument) {
  Result<std::int64_t> value = arg_i64(item, argument);
  if (!value) return std::move(value).error();
  std::int64_t at = *value;
  // With a length of 5, -1 becomes 4 and -5 becomes 0, while 5 and -6 are out of range. Unlike the
  // insertion index above, the length itself is refused, because the result must name an existing
  // slide. A length of 0 refuses every index.
  if (at < 0) at += static_cast<std::int64_t>(length);
  if (at < 0 || at >= static_cast<std::int64_t>(length))
    return pending(PyExc::IndexError, std::string(name) + " index out of range");
  return static_cast<std::size_t>(at);
}

// Builds the (slides, diagnostics) pair. With `single` the first item is the bare slide, otherwise
// a tuple, which is empty when nothing was imported. Runs after the commit, so the indexes name
// slides of the live document.
PyResult import_result(PyObject* presentation, const SlideImportRun& run, bool single) {
  std::vector<PyRef> slides;
  slides.reserve(run.indexes.size());
  for (std::size_t index : run.indexes) {
    PyResult slide = new_slide_handle(presentation, index);
    if (!slide) return slide;
    slides.push_back(std::move(*slide));
  }
  PyRef diagnostics = to_python(run.diagnostics);
  if (!diagnostics) return error_set;
  PyRef first;
  if (single) {
    // A single import must yield exactly one index; this guards the front() below against an empty
    // list.
    if (slides.size() != 1) return pending(PyExc::RuntimeError, "single import allocated one Slide");
    first = std::move(slides.front());
  } else {
    first = tuple_of(std::move(slides));
    if (!first) return error_set;
  }
  std::vector<PyRef> pair;
  pair.push_back(std::move(first));
  pair.push_back(std::move(diagnostics));
  PyRef out = tuple_of(std::move(pair));
  if (!out) return error_set;
  return out;
}

// import_slide and import_slide_with_diagnostics.
Result<SlideImportRun> import_one(SlideCollectionPayload& self, PyObject* args, PyObject* kwargs, const char* format,
                                  std::string_view label) {
  // Shared by both single-slide members, which differ in the name inside `format`, in the label,
  // and in what they make of the result. In their formats the `$` makes keep_source_formatting
  // keyword-only, while layout and index may be positional.
  static const char* const keywords[] = {"slide", "layout", "index", "keep_source_formatting", nullptr};
  PyObject* slide_arg = nullptr;
  PyObject* layout_arg = nullptr;
  PyObject* index_arg = nullptr;
  PyObject* keep_arg = nullptr;
  if (!parse_arguments(args, kwargs, format, keywords, &slide_arg, &layout_arg, &index_arg, &keep_arg))
    return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::optional<bool>> keep = arg_optional_bool(keep_arg, "keep_source_formatting");
  if (!keep) return std::move(keep).error();
  // The destination is checked in full before the source slide is looked at, so its errors come
  // first and no copy is made for a call that cannot succeed.
  Result<ImportTarget> target = prepare_import_target(self, layout_arg, index_arg);
  if (!target) return std::move(target).error();
  Result<SlidePayload*> slide = arg_instance<SlidePayload>(slide_arg, slide_class(), "slide");
  if (!slide) return std::move(slide).error();
  // The source slide may belong to any presentation, this one included; its index is resolved in
  // its own.
  Result<std::uint64_t> source_index = resolve_slide_handle(**slide);
  if (!source_index) return std::move(source_index).error();
  // The import reads from this copy. The shared claim behind it is already given back, which
  // matters when source and destination are the same presentation: a shared claim still held would
  // block the exclusive claim the import needs.
  Result<engine::Presentation> source = snapshot_of((*slide)->presentation.get());
  if (!source) return std::move(source).error();
  engine::SlideImportOptions options;
  options.layout = target->layout;
  options.index = target->index;
  // Left out or None counts as false.
  options.keep_source_formatting = keep->value_or(false);
  // A slide of this deck keeps its own layout.
  if ((*slide)->presentation.get() == self.presentation.get() && !options.layout && !options.keep_source_formatting)
    options.layout = engine::layout_index_of_slide(*source, static_cast<std::size_t>(*source_index));
  // One selected slide and an empty slide map, since the single-slide members take no map.
  return run_slide_import(self.presentation.get(), *source, {static_cast<std::size_t>(*source_index)}, options, {},
                          label);
}

}  // namespace

PyResult slide_collection_import_slide(SlideCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  Result<SlideImportRun> run =
      import_one(self, args, kwargs, "O|OO$O:import_slide", owners::labels::kSlideCollectionImportSlide);
  if (!run) return std::move(run).error();
  // front() needs one index to be there, so any other number is reported as an error first.
  if (run->indexes.size() != 1) return pending(PyExc::RuntimeError, "single import allocated one Slide");
  return new_slide_handle(self.presentation.get(), run->indexes.front());
}

// Same import as import_slide, but Python gets a (slide, diagnostics) pair instead of the slide
// alone.
PyResult slide_collection_import_slide_with_diagnostics(SlideCollectionPayload& self, PyObject* args,
                                                        PyObject* kwargs) {
  Result<SlideImportRun> run = import_one(self, args, kwargs, "O|OO$O:import_slide_with_diagnostics",
                                          owners::labels::kSlideCollectionImportSlideWithDiagnostics);
  if (!run) return std::move(run).error();
  return import_result(self.presentation.get(), *run, true);
}

// Imports several slides of another presentation, or of this one, in a single transaction. All
// arguments are checked and normalised before run_slide_import is called, so a bad entry late in
// `indexes` or `slide_map` leaves the destination untouched.
PyResult slide_collection_import_slides(SlideCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"source",       "indexes",       "layout", "index", "keep_source_formatting",
                                         "keep_sections", "slide_map",    nullptr};
  PyObject* source_arg = nullptr;
  PyObject* indexes_arg = nullptr;
  PyObject* layout_arg = nullptr;
  PyObject* index_arg = nullptr;
  PyObject* keep_arg = nullptr;
  PyObject* sections_arg = nullptr;
  PyObject* map_arg = nullptr;
  // The `$` makes everything after `indexes` keyword-only. Pointers of omitted arguments stay
  // nullptr, which the tests below treat like None.
  if (!parse_arguments(args, kwargs, "O|O$OOOOO:import_slides", keywords, &source_arg, &indexes_arg, &layout_arg,
                       &index_arg, &keep_arg, &sections_arg, &map_arg))
    return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // Leaving `indexes` out, or passing None, selects the whole deck. An empty sequence is
  // different: it selects nothing.
  const bool all = indexes_arg == nullptr || indexes_arg == Py_None;
  if (!all && !is_index_sequence(indexes_arg)) return sequence_type_error("indexes", indexes_arg);
  Result<std::optional<bool>> keep = arg_optional_bool(keep_arg, "keep_source_formatting");
  if (!keep) return std::move(keep).error();
  Result<std::optional<bool>> sections = arg_optional_bool(sections_arg, "keep_sections");
  if (!sections) return std::move(sections).error();
  const bool has_map = map_arg != nullptr && map_arg != Py_None;
  if (has_map && !is_index_sequence(map_arg)) return sequence_type_error("slide_map", map_arg);
  Result<ImportTarget> target = prepare_import_target(self, layout_arg, index_arg);
  if (!target) return std::move(target).error();
  // The second number of a slide_map pair is checked against this count, taken before the import,
  // so it refers to the destination's numbering without the new slides.
  Result<std::uint64_t> destination_count = slide_collection_count(self);
  if (!destination_count) return std::move(destination_count).error();
  if (!payload_if<PresentationPayload>(source_arg, presentation_class()))
    return noted(Result<PyRef>(argument_type_error("source", "Presentation", source_arg)), "source");
  Result<engine::Presentation> source = snapshot_of(source_arg);
  if (!source) return std::move(source).error();
  // Counted in the snapshot, which is also what the import reads, so indexes normalised against it
  // stay right even if the source deck is edited meanwhile.
  const std::size_t c = source->slides.size();

  std::vector<std::size_t> selected;
  if (all) {
    for (std::size_t i = 0; i < c; ++i) selected.push_back(i);
  } else {
    // Order and duplicates are kept as given: with 3 source slides, [0, -1, 0] selects 0, 2, 0.
    const Py_ssize_t n = PySequence_Size(indexes_arg);
    if (n < 0) return error_set;
    for (Py_ssize_t i = 0; i < n; ++i) {
      // PySequence_GetItem returns a new reference, which PyRef takes over. It also fails with a
      // Python error if the sequence has become shorter than the size read above.
      PyRef item = PyRef::steal(PySequence_GetItem(indexes_arg, i));
      if (!item) return error_set;
      Result<std::size_t> at = normalize_index(item.get(), c, "source slide", "indexes");
      if (!at) return std::move(at).error();
      selected.push_back(*at);
    }
  }
  // Pairs of (source index, destination index), both normalised; empty when no map was given.
  std::vector<std::pair<std::size_t, std::size_t>> slide_map;
  if (has_map) {
    const Py_ssize_t n = PySequence_Size(map_arg);
    if (n < 0) return error_set;
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyRef item = PyRef::steal(PySequence_GetItem(map_arg, i));
      if (!item) return error_set;
      // A pair must be a real tuple. A two-item list is refused, although the outer container may
      // be a list.
      if (!PyTuple_Check(item.get()))
        return noted(Result<PyRef>(argument_type_error("slide_map", "tuple", item.get())), "slide_map");
      const Py_ssize_t size = PyTuple_Size(item.get());
      if (size != 2)
        return pending(PyExc::ValueError,
                       "expected tuple of length 2, but got tuple of length " + std::to_string(size));
      // PyTuple_GetItem lends its reference; `item` keeps the tuple, and so both entries, alive
      // through the two conversions.
      Result<std::size_t> from = normalize_index(PyTuple_GetItem(item.get(), 0), c, "source slide", "slide_map");
      if (!from) return std::move(from).error();
      // The two halves have different ranges. With 4 source slides and 3 in the destination, (-1,
      // -1) becomes (3, 2).
      Result<std::size_t> to = normalize_index(PyTuple_GetItem(item.get(), 1),
                                               static_cast<std::size_t>(*destination_count), "destination slide",
                                               "slide_map");
      if (!to) return std::move(to).error();
      slide_map.emplace_back(*from, *to);
    }
  }
  engine::SlideImportOptions options;
  options.layout = target->layout;
  options.index = target->index;
  options.keep_source_formatting = keep->value_or(false);
  options.keep_sections = sections->value_or(false);
  Result<SlideImportRun> run = run_slide_import(self.presentation.get(), *source, selected, options, slide_map,
                                                owners::labels::kSlideCollectionImportSlides);
  if (!run) return std::move(run).error();
  // Always gives a tuple of slides, even when one slide was imported.
  return import_result(self.presentation.get(), *run, false);
}

// ---------------------------------------------------------------------------
// Slide: notes

PyResult slide_notes_text(SlidePayload& self) {
  Result<SlideReading> read = read_slide(self);
  if (!read) return std::move(read).error();
  // None when the slide has no notes slide, and an empty string when it has one without text.
  return to_python(notes_text_of(*read->document, read->at.index));
}

// The text is converted before anything is claimed. The slide's own handle goes along as the owner
// whose text is replaced.
Status set_slide_notes_text(SlidePayload& self, PyObject* value) {
  Result<std::string> text = stored_text_argument(value, "text", true);
  if (!text) return std::move(text).error();
  Result<OwnIndex> at = claim_own_and_resolve(self, &resolve_slide_handle);
  if (!at) return std::move(at).error();
  return run_set_notes_text(self.presentation.get(), labels::kSlideNotesText, self.handle,
                            static_cast<std::size_t>(at->index), *text);
}

PyResult slide_has_notes_slide(SlidePayload& self) {
  Result<SlideReading> read = read_slide(self);
  if (!read) return std::move(read).error();
  // Asks whether there is a notes slide, not whether it has text, so an empty notes slide still
  // gives True.
  return to_python(notes_text_of(*read->document, read->at.index).has_value());
}

// Reading this member can change the document: a slide without notes gets an empty notes slide
// through a committed edit. A slide that has one is answered without an edit, so repeated reads do
// not commit again.
PyResult slide_notes_slide(SlidePayload& self) {
  Result<OwnIndex> at = claim_own_and_resolve(self, &resolve_slide_handle);
  if (!at) return std::move(at).error();
  PyObject* presentation = self.presentation.get();
  {
    // The block gives this claim back before run_set_notes_text is called, which needs the
    // exclusive claim for itself; holding it across the call would make the edit fail to get one.
    Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
    if (!claim) return std::move(claim).error();
    const auto& slides = presentation_state(presentation).document->slides;
    if (at->index < slides.size() && slides[at->index].notes)
      return made(new_object<NotesSlidePayload>(notes_slide_class(), self.presentation, self.handle));
  }
  if (Status done = run_set_notes_text(presentation, labels::kSlideNotesSlide, self.handle,
                                       static_cast<std::size_t>(at->index), "");
      !done)
    return std::move(done).error();
  // The notes slide object carries the slide's own handle: there is no separate one for notes, and
  // the same handle serves both return paths.
  return made(new_object<NotesSlidePayload>(notes_slide_class(), self.presentation, self.handle));
}

// ---------------------------------------------------------------------------
// Slide: layout and flags

PyResult slide_slide_layout(SlidePayload& self) {
  // The index is looked up inside the reading and the layout handle made after it has ended.
  std::uint64_t layout = 0;
  {
    Result<SlideReading> read = read_slide(self);
    if (!read) return std::move(read).error();
    const std::uint64_t i = read->at.index;
    // An index past the end is treated like a slide without a layout and gives the same error
    // below.
    std::optional<std::size_t> found =
        i < read->document->slides.size() ? engine::layout_index_of_slide(*read->document, i) : std::nullopt;
    if (!found)
      return pending_package("KavloError",
                             "slide " + std::to_string(i) + " has no layout reachable through the slide masters");
    layout = *found;
  }
  return new_slide_layout_handle(self.presentation.get(), layout);
}

// The value is resolved after the slide itself, so a stale slide is reported ahead of a wrong
// value. The layout must belong to this presentation, as its index is applied to this document.
Status set_slide_slide_layout(SlidePayload& self, PyObject* value) {
  Result<OwnIndex> at = claim_own_and_resolve(self, &resolve_slide_handle);
  if (!at) return std::move(at).error();
  Result<SlideLayoutPayload*> layout = arg_instance<SlideLayoutPayload>(value, slide_layout_class(), "value");
  if (!layout) return std::move(layout).error();
  if ((*layout)->presentation.get() != self.presentation.get())
    return pending(PyExc::ValueError, "slide layout is not in this presentation");
  Result<std::uint64_t> index = resolve_layout_handle(**layout);
  if (!index) return std::move(index).error();
  return run_owner_edit(self.presentation.get(), [&](PresentationState& state) {
    return run_set_slide_layout(state, static_cast<std::size_t>(at->index), static_cast<std::size_t>(*index));
  });
}

PyResult slide_show_master_shapes(SlidePayload& self) {
  Result<SlideReading> read = read_slide(self);
  if (!read) return std::move(read).error();
  const auto& slides = read->document->slides;
  // An index past the end is an error here, since there is no flag to report.
  if (read->at.index >= slides.size())
    return core_error_pending(
        engine::KavloError::UnknownSlideIndex{static_cast<std::size_t>(read->at.index), slides.size()});
  return to_python(slides[read->at.index].slide->show_master_shapes);
}

// Accepts None as well as a bool; None reaches the runner as an empty optional and is not turned
// into false.
Status set_slide_show_master_shapes(SlidePayload& self, PyObject* value) {
  Result<std::optional<bool>> flag = optional_bool_value(value);
  if (!flag) return std::move(flag).error();
  Result<OwnIndex> at = claim_own_and_resolve(self, &resolve_slide_handle);
  if (!at) return std::move(at).error();
  return run_owner_edit(self.presentation.get(), [&](PresentationState& state) {
    return run_set_show_master_shapes(state, engine::PartOwner::slide(static_cast<std::size_t>(at->index)), *flag);
  });
}

PyResult slide_follow_master_background(SlidePayload& self) {
  Result<SlideReading> read = read_slide(self);
  if (!read) return std::move(read).error();
  const auto& slides = read->document->slides;
  // True needs an existing slide with a background of its own. An index past the end therefore
  // counts as having none, and the member answers True.
  const bool own = read->at.index < slides.size() && slides[read->at.index].slide->common_data.background.has_value();
  return to_python(!own);
}

// Takes a plain bool and refuses None, unlike the master-shapes setter.
Status set_slide_follow_master_background(SlidePayload& self, PyObject* value) {
  Result<bool> follow = arg_bool(value, "value");
  if (!follow) return std::move(follow).error();
  Result<OwnIndex> at = claim_own_and_resolve(self, &resolve_slide_handle);
  if (!at) return std::move(at).error();
  return run_owner_edit(self.presentation.get(), [&](PresentationState& state) {
    return run_follow_master_background(state, engine::PartOwner::slide(static_cast<std::size_t>(at->index)), *follow);
  });
}

// Captures a handle for the slide at its current index and moves it into the new object, which
// from then on resolves by itself. Nothing in the document is changed by asking for it.
PyResult slide_header_footer(SlidePayload& self) {
  Result<OwnIndex> at = claim_own_and_resolve(self, &resolve_slide_handle);
  if (!at) return std::move(at).error();
  Result<ElementHandle> handle = capture_owner_now(self.presentation.get(), OwnerPath{{SegmentKind::Slide, at->index}});
  if (!handle) return std::move(handle).error();
  return made(new_object<HeaderFooterPayload>(header_footer_class(), self.presentation, std::move(*handle)));
}

// Works as the header-footer member does: a newly captured slide handle goes into an object of
// another class, without an edit.
PyResult slide_transition(SlidePayload& self) {
  Result<OwnIndex> at = claim_own_and_resolve(self, &resolve_slide_handle);
  if (!at) return std::move(at).error();
  Result<ElementHandle> handle = capture_owner_now(self.presentation.get(), OwnerPath{{SegmentKind::Slide, at->index}});
  if (!handle) return std::move(handle).error();
  return made(new_object<SlideTransitionPayload>(slide_transition_class(), self.presentation, std::move(*handle)));
}

// ---------------------------------------------------------------------------
// Slide.try_replace_text

namespace {

// Carries the result out of code that runs without the interpreter lock and so cannot set a Python
// exception. `count` is to be used only when `error` is empty, as a failure after the slide's own
// replacement leaves a partial count in it.
struct ReplaceOutcome {
  std::uint64_t count = 0;
  std::optional<engine::KavloError> error;
};

// Replaces on a copy of slide `index` of `staged` (and its notes when
// asked) and checks that what changed still writes. Runs without the
// interpreter lock.
ReplaceOutcome replace_on_slide(engine::Presentation& staged, std::uint64_t index, const std::string& placeholder,
                                const std::string& replacement, bool notes) {
  ReplaceOutcome out;
  if (index >= staged.slides.size()) {
    out.error = engine::KavloError::UnknownSlideIndex{static_cast<std::size_t>(index), staged.slides.size()};
    return out;
  }
  // Refused before any text is searched, because an empty placeholder has no definite place to
  // match.
  if (placeholder.empty()) {
    out.error = engine::empty_placeholder_error();
    return out;
  }
  // The replacement is cleaned once, and the same text goes into the slide and its notes. The
  // placeholder is used as given.
  const std::string clean = dml::text::sanitize_xml_text(replacement);
  engine::SlideEntry& slide = staged.slides[index];
  // The shapes are passed for reading, with a callback for writable access, so mut() is not called
  // up front on a slide where nothing may match.
  auto n = engine::replace_text_in_shapes(
      slide.slide->common_data.shape_tree, placeholder, clean,
      [&]() -> pml::GroupShape& { return slide.slide.mut().common_data.shape_tree; }, slide.part_name);
  if (!n) {
    out.error = std::move(n.error());
    return out;
  }
  out.count = *n;
  // Notes are skipped without an error when the slide has none. Their matches add to the same
  // total: 2 on the slide and 1 in the notes give 3.
  if (notes && slide.notes) {
    engine::NotesSlideEntry& entry = *slide.notes;
    auto m = engine::replace_text_in_shapes(
        entry.notes->common_data.shape_tree, placeholder, clean,
        [&]() -> pml::GroupShape& { return entry.notes.mut().common_data.shape_tree; }, entry.part_name);
    if (!m) {
      out.error = std::move(m.error());
      return out;
    }
    out.count += *m;
  }
  // A trial write whose output is thrown away. Text that cannot be serialised is found now, while
  // the staged copy can still be dropped, and not later when the package is saved.
  if (auto written = pml::write_slide_part(slide.slide.get()); !written) {
    out.error = engine::KavloError::MalformedPart{slide.part_name, written.error().message()};
    return out;
  }
  if (notes && slide.notes) {
    if (auto written = pml::write_notes_slide_part(slide.notes->notes.get()); !written)
      out.error = engine::KavloError::MalformedPart{slide.notes->part_name, written.error().message()};
  }
  return out;
}

}  // namespace

// Replaces text on one slide and returns the number of replacements as an int. The document is
// published only if the edit succeeds, the count meets `expect`, and something was replaced.
PyResult slide_try_replace_text(SlidePayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"placeholder", "replacement", "expect", "notes", nullptr};
  PyObject* placeholder_arg = nullptr;
  PyObject* replacement_arg = nullptr;
  // These initial values stand when the arguments are left out: no expected count, and notes
  // included. Both are keyword-only.
  PyObject* expect_arg = Py_None;
  PyObject* notes_arg = Py_True;
  if (!parse_arguments(args, kwargs, "OO|$OO:try_replace_text", keywords, &placeholder_arg, &replacement_arg,
                       &expect_arg, &notes_arg))
    return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<ReplaceArguments> arguments = convert_replace_arguments(placeholder_arg, replacement_arg, expect_arg);
  if (!arguments) return std::move(arguments).error();
  const auto& [placeholder, replacement, expect] = *arguments;
  Result<bool> notes = arg_bool(notes_arg, "notes");
  if (!notes) return std::move(notes).error();
  // Resolved after all arguments are converted, since conversion may run Python code that changes
  // the deck.
  Result<std::uint64_t> index = resolve_slide_handle(self);
  if (!index) return std::move(index).error();

  PyObject* presentation = self.presentation.get();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  // An owning copy of the reference, so the state survives the stretch without the interpreter
  // lock, in which other threads can run Python code.
  PyRef keep = self.presentation;
  PresentationState& state = presentation_state(presentation);
  engine::Presentation staged = engine::clone_document(*state.document);
  // The lambda works on C++ values alone and touches no Python object, which is what allows the
  // lock to be dropped. `staged` is private to this call, and the exclusive claim keeps other
  // threads from editing the live document meanwhile.
  ReplaceOutcome outcome =
      without_gil([&] { return replace_on_slide(staged, *index, placeholder, replacement, *notes); });
  if (outcome.error) return core_error_pending(*outcome.error);
  // Tested before the zero case, so expecting 2 and finding none is an error and not a quiet 0.
  // Expecting 2 and finding 3 fails too, and the staged copy is dropped.
  if (expect && *expect != outcome.count) return replacement_count_error(placeholder, *expect, outcome.count);
  // Nothing matched, so the copy is discarded without a commit and the revision stays as it is.
  if (outcome.count == 0) return py_uint(0);
  // Made before the commit: if allocating the int fails, the error is returned while the document
  // is still unchanged.
  PyRef result = py_uint(outcome.count);
  if (!result) return error_set;
  // Only this slide (and its notes) can have changed.
  const std::vector<std::size_t> touched{static_cast<std::size_t>(*index)};
  // Compares the live state with the staged copy, so it must run before `staged` is moved into the
  // commit.
  auto proofs = collect_changed_text_owners(state, staged, touched);
  if (!proofs) return std::move(proofs.error());
  if (Status done = commit_staged_edit(*claim, state, std::move(staged), labels::kSlideTryReplaceText, *proofs); !done)
    return std::move(done).error();
  return result;
}

}  // namespace kavlo::py
