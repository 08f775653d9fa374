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

Result<SlideReading> read_slide(SlidePayload& self) { return read_own(self, &resolve_slide_handle); }

// The layout argument of add_slide and add_slide_at: a `SlideLayout` of the
// collection's presentation, resolved to its current index once the
// collection's handle has passed its checks.
Result<std::uint64_t> layout_argument(SlideCollectionPayload& self, PyObject* layout_arg) {
  Result<SlideLayoutPayload*> layout = arg_instance<SlideLayoutPayload>(layout_arg, slide_layout_class(), "layout");
  if (!layout) return std::move(layout).error();
  if ((*layout)->presentation.get() != self.presentation.get())
    return pending(PyExc::ValueError, "layout belongs to a different presentation");
  if (Result<std::uint64_t> count = slide_collection_count(self); !count) return std::move(count).error();
  return resolve_layout_handle(**layout);
}

std::optional<std::string> notes_text_of(const engine::Presentation& document, std::uint64_t index) {
  if (index >= document.slides.size() || !document.slides[index].notes) return std::nullopt;
  return engine::collect_notes_text(document.slides[index].notes->notes->common_data.shape_tree.children);
}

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
  PyRef keep = PyRef::borrow(presentation);
  auto replaced = run(presentation_state(presentation));
  if (!replaced) return std::move(replaced.error());
  claim->release();
  auto released = std::move(*replaced);
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// SlideCollection

PyResult slide_collection_add_slide(SlideCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"layout", nullptr};
  PyObject* layout_arg = nullptr;
  if (!parse_arguments(args, kwargs, "O:add_slide", keywords, &layout_arg)) return error_set;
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
  Result<std::uint64_t> position = arg_u64(position_arg, "position");
  if (!position) return std::move(position).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> layout = layout_argument(self, layout_arg);
  if (!layout) return std::move(layout).error();
  Result<std::size_t> added = run_add_slide_at(self.presentation.get(), static_cast<std::size_t>(*layout),
                                               static_cast<std::size_t>(*position));
  if (!added) return std::move(added).error();
  return new_slide_handle(self.presentation.get(), *added);
}

PyResult slide_collection_duplicate(SlideCollectionPayload&, PyObject*, PyObject*) { return not_available_yet(); }

// ---------------------------------------------------------------------------
// Slide: notes

PyResult slide_notes_text(SlidePayload& self) {
  Result<SlideReading> read = read_slide(self);
  if (!read) return std::move(read).error();
  return to_python(notes_text_of(*read->document, read->at.index));
}

Status set_slide_notes_text(SlidePayload& self, PyObject* value) {
  Result<std::string> text = arg_str(value, "text");
  if (!text) return std::move(text).error();
  Result<OwnIndex> at = claim_own_and_resolve(self, &resolve_slide_handle);
  if (!at) return std::move(at).error();
  return run_set_notes_text(self.presentation.get(), labels::kSlideNotesText, self.handle,
                            static_cast<std::size_t>(at->index), *text);
}

PyResult slide_has_notes_slide(SlidePayload& self) {
  Result<SlideReading> read = read_slide(self);
  if (!read) return std::move(read).error();
  return to_python(notes_text_of(*read->document, read->at.index).has_value());
}

PyResult slide_notes_slide(SlidePayload& self) {
  Result<OwnIndex> at = claim_own_and_resolve(self, &resolve_slide_handle);
  if (!at) return std::move(at).error();
  PyObject* presentation = self.presentation.get();
  {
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
  return made(new_object<NotesSlidePayload>(notes_slide_class(), self.presentation, self.handle));
}

// ---------------------------------------------------------------------------
// Slide: layout and flags

PyResult slide_slide_layout(SlidePayload& self) {
  std::uint64_t layout = 0;
  {
    Result<SlideReading> read = read_slide(self);
    if (!read) return std::move(read).error();
    const std::uint64_t i = read->at.index;
    std::optional<std::size_t> found =
        i < read->document->slides.size() ? engine::layout_index_of_slide(*read->document, i) : std::nullopt;
    if (!found)
      return pending_package("KavloError",
                             "slide " + std::to_string(i) + " has no layout reachable through the slide masters");
    layout = *found;
  }
  return new_slide_layout_handle(self.presentation.get(), layout);
}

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
  if (read->at.index >= slides.size())
    return core_error_pending(
        engine::KavloError::UnknownSlideIndex{static_cast<std::size_t>(read->at.index), slides.size()});
  return to_python(slides[read->at.index].slide->show_master_shapes);
}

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
  const bool own = read->at.index < slides.size() && slides[read->at.index].slide->common_data.background.has_value();
  return to_python(!own);
}

Status set_slide_follow_master_background(SlidePayload& self, PyObject* value) {
  Result<bool> follow = arg_bool(value, "value");
  if (!follow) return std::move(follow).error();
  Result<OwnIndex> at = claim_own_and_resolve(self, &resolve_slide_handle);
  if (!at) return std::move(at).error();
  return run_owner_edit(self.presentation.get(), [&](PresentationState& state) {
    return run_follow_master_background(state, engine::PartOwner::slide(static_cast<std::size_t>(at->index)), *follow);
  });
}

PyResult slide_header_footer(SlidePayload& self) {
  Result<OwnIndex> at = claim_own_and_resolve(self, &resolve_slide_handle);
  if (!at) return std::move(at).error();
  Result<ElementHandle> handle = capture_owner_now(self.presentation.get(), OwnerPath{{SegmentKind::Slide, at->index}});
  if (!handle) return std::move(handle).error();
  return made(new_object<HeaderFooterPayload>(header_footer_class(), self.presentation, std::move(*handle)));
}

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
  if (placeholder.empty()) {
    out.error = engine::empty_placeholder_error();
    return out;
  }
  const std::string clean = dml::text::sanitize_xml_text(replacement);
  engine::SlideEntry& slide = staged.slides[index];
  auto n = engine::replace_text_in_shapes(
      slide.slide->common_data.shape_tree, placeholder, clean,
      [&]() -> pml::GroupShape& { return slide.slide.mut().common_data.shape_tree; }, slide.part_name);
  if (!n) {
    out.error = std::move(n.error());
    return out;
  }
  out.count = *n;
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

PyResult slide_try_replace_text(SlidePayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"placeholder", "replacement", "expect", "notes", nullptr};
  PyObject* placeholder_arg = nullptr;
  PyObject* replacement_arg = nullptr;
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
  Result<std::uint64_t> index = resolve_slide_handle(self);
  if (!index) return std::move(index).error();

  PyObject* presentation = self.presentation.get();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PyRef keep = self.presentation;
  PresentationState& state = presentation_state(presentation);
  engine::Presentation staged = engine::clone_document(*state.document);
  ReplaceOutcome outcome =
      without_gil([&] { return replace_on_slide(staged, *index, placeholder, replacement, *notes); });
  if (outcome.error) return core_error_pending(*outcome.error);
  if (expect && *expect != outcome.count) return replacement_count_error(placeholder, *expect, outcome.count);
  if (outcome.count == 0) return py_uint(0);
  PyRef result = py_uint(outcome.count);
  if (!result) return error_set;
  // Only this slide (and its notes) can have changed.
  const std::vector<std::size_t> touched{static_cast<std::size_t>(*index)};
  auto proofs = collect_changed_text_owners(state, staged, touched);
  if (!proofs) return std::move(proofs.error());
  if (Status done = commit_staged_edit(*claim, state, std::move(staged), labels::kSlideTryReplaceText, *proofs); !done)
    return std::move(done).error();
  return result;
}

}  // namespace kavlo::py
