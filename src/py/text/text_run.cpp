// Run, RunCollection and the run iterator: the regular runs (a:r) of one
// paragraph; line breaks and fields are not runs.
#include <string>

#include "dml/text/edit.h"
#include "owners/resolve.h"
#include "py/binding/element.h"
#include "py/presentation/presentation.h"
#include "py/text/text.h"

namespace kavlo::py {

namespace {

// The paragraph of a run view or run collection, under a shared claim, with
// the path the view's handle resolves to now.
struct ParagraphRead {
  SharedClaim claim;
  const dt::TextParagraph* paragraph;
  OwnerPath path;
};

Result<ParagraphRead> paragraph_of(const TextView& view, std::string_view kind, std::string_view suffix,
                                   PendingError (*missing)()) {
  if (Status checked = check_text_handle(view, kind, suffix); !checked) return std::move(checked).error();
  std::optional<std::uint64_t> index = paragraph_segment(view.handle.path);
  if (!index) return pending(PyExc::IndexError, "paragraph index is missing");
  Result<SharedClaim> claim = claim_presentation_shared(view.presentation.get());
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(view.presentation.get());
  std::optional<ElementHandle> resolved = resolve_owner_path(state, view.handle);
  if (!resolved) return missing();
  const dt::TextBody* body = find_text_body_at(state, resolved->path);
  if (body == nullptr || *index >= body->paragraphs.size()) return missing();
  return ParagraphRead{std::move(*claim), &body->paragraphs[static_cast<std::size_t>(*index)],
                       std::move(resolved->path)};
}

// A run object over `handle`, or the capture's error. Each run has a handle
// of its own, captured on its path, so that it is bound to the owners of
// its paragraph and of the run itself: an edit that replaces the
// paragraph's runs (a replacement in its text, a new paragraph text) leaves
// the run stale rather than pointing it at whatever run takes its place.
PyResult new_run(const PyRef& presentation, Result<ElementHandle> handle) {
  if (!handle) return std::move(handle).error();
  PyRef made = new_object<RunPayload>(run_class(), TextView{presentation, std::move(*handle)});
  if (!made) return error_set;
  return made;
}

// --- RunCollection and its iterator

Result<std::uint64_t> run_count(const TextView& view) {
  Result<ParagraphRead> at = paragraph_of(view, "run collection", ".runs", &paragraph_out_of_range);
  if (!at) return std::move(at).error();
  return regular_run_count(*at->paragraph);
}

Result<Py_ssize_t> collection_len(RunCollectionPayload& self) {
  Result<std::uint64_t> n = run_count(self);
  if (!n) return std::move(n).error();
  return static_cast<Py_ssize_t>(*n);
}

PyResult collection_getitem(RunCollectionPayload& self, PyObject* key) {
  Result<std::uint64_t> n = run_count(self);
  if (!n) return std::move(n).error();
  return sequence_getitem(key, *n, "run", [&](std::uint64_t i) { return make_run(self, i); });
}

PyResult collection_iter(RunCollectionPayload& self) {
  Result<std::uint64_t> n = run_count(self);
  if (!n) return std::move(n).error();
  PyRef made = new_object<RunIteratorPayload>(run_iterator_class(),
                                              RunIteratorPayload{{self.presentation, self.handle}, 0, 0});
  if (!made) return error_set;
  return made;
}

// One step: the next regular run is searched from the item where the last
// one was found, so a whole iteration reads each item about once. The hint
// is checked against the paragraph of the moment: when the items before it
// no longer hold `position` runs, the search starts over.
PyResult iterator_next(RunIteratorPayload& self) {
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  std::uint64_t found = 0;
  OwnerPath paragraph;
  {
    Result<ParagraphRead> at = paragraph_of(self, "run collection", ".runs", &paragraph_out_of_range);
    if (!at) return std::move(at).error();
    paragraph = std::move(at->path);
    const auto& items = at->paragraph->items;
    std::size_t i = static_cast<std::size_t>(self.item_hint);
    // Structural edits publish a new revision; in-place edits keep the items.
    const std::uint64_t revision = presentation_state(self.presentation.get()).counter.revision;
    const bool hint_holds = revision == self.hint_revision && i <= items.size();
    self.hint_revision = revision;
    if (!hint_holds) {
      // Count again from the start: the paragraph changed under the iterator.
      i = 0;
      for (std::uint64_t seen = 0; i < items.size() && seen < self.position; ++i)
        seen += std::holds_alternative<dt::TextRun>(items[i]) ? 1 : 0;
    }
    while (i < items.size() && !std::holds_alternative<dt::TextRun>(items[i])) ++i;
    if (i >= items.size()) return PyRef();
    self.item_hint = i + 1;
    found = self.position++;
  }
  // The paragraph's path was resolved just above: it is not resolved again.
  return new_run(self.presentation,
                 capture_text_handle(self.presentation.get(), paragraph.with(SegmentKind::Run, found)));
}

// --- Run

Result<std::uint64_t> run_index_of(const TextView& view) {
  std::optional<std::uint64_t> index = run_segment(view.handle.path);
  if (!index) return pending(PyExc::IndexError, "run index is missing");
  return *index;
}

PyResult run_text(RunPayload& self) {
  Result<ParagraphRead> at = paragraph_of(self, "run", {}, &run_out_of_range);
  if (!at) return std::move(at).error();
  Result<std::uint64_t> index = run_index_of(self);
  if (!index) return std::move(index).error();
  const dt::TextRun* run = find_nth_run(*at->paragraph, *index);
  if (run == nullptr) return run_out_of_range();
  return to_python(run->text.text);
}

Status set_run_text(RunPayload& self, PyObject* value) {
  Result<std::string> text = stored_text_argument(value, "value", false);
  if (!text) return std::move(text).error();
  if (Status checked = check_text_handle(self, "run", {}); !checked) return std::move(checked).error();
  std::optional<std::uint64_t> paragraph = paragraph_segment(self.handle.path);
  if (!paragraph) return pending(PyExc::IndexError, "paragraph index is missing");
  Result<std::uint64_t> index = run_index_of(self);
  if (!index) return std::move(index).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(self.presentation.get());
  const dt::TextBody* body = find_text_body(state, self.handle);
  if (body == nullptr) return no_text_frame();
  if (*paragraph >= body->paragraphs.size()) return paragraph_out_of_range();
  const dt::TextRun* run = find_nth_run(body->paragraphs[static_cast<std::size_t>(*paragraph)], *index);
  if (run == nullptr) return run_out_of_range();
  dt::TextRun next = *run;
  dt::set_text_run_text(next, *text);
  if (next == *run) return {};
  dt::TextBody* live = live_text_body_mut(state, self.handle);
  *find_nth_run(live->paragraphs[static_cast<std::size_t>(*paragraph)], *index) = std::move(next);
  return {};
}

PyResult run_element(RunPayload& self) {
  if (Status checked = check_text_handle(self, "run", {}); !checked) return std::move(checked).error();
  Result<ElementHandle> handle = [&]() -> Result<ElementHandle> {
    Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
    if (!claim) return std::move(claim).error();
    const PresentationState& state = presentation_state(self.presentation.get());
    std::optional<ElementHandle> resolved = resolve_owner_path(state, self.handle);
    if (!resolved) return element_owner_absent_error();
    return lift(capture_handle_owner(state, state.slide_inventory, resolved->path));
  }();
  if (!handle) return std::move(handle).error();
  return new_element_view(self.presentation.get(), *handle, ElementOwnerKind::Run);
}

PyResult run_font(RunPayload& self) {
  if (Status checked = check_text_handle(self, "run", {}); !checked) return std::move(checked).error();
  {
    Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
    if (!claim) return std::move(claim).error();
    if (!resolve_owner_path(presentation_state(self.presentation.get()), self.handle)) return owner_is_absent();
  }
  return make_font(self);
}

}  // namespace

PyResult make_run(const TextView& paragraph, std::uint64_t index) {
  return new_run(paragraph.presentation, capture_below(paragraph, SegmentKind::Run, index));
}

PyResult make_run_collection(const TextView& paragraph) {
  // Bound to the frame's owner, not to the paragraph: appending a run keeps
  // the collection live.
  Result<ElementHandle> handle = capture_frame_of(paragraph);
  if (!handle) return std::move(handle).error();
  PyRef made = new_object<RunCollectionPayload>(run_collection_class(), TextView{paragraph.presentation, std::move(*handle)});
  if (!made) return error_set;
  return made;
}

const ClassDef& run_class() {
  using P = RunPayload;
  static const ClassDef def = add_run_hyperlink_members(
      Class<P>("Run", "One run of a paragraph: text sharing one character formatting, read and written live.")
          .property<&run_text, &set_run_text>(
              "text",
              "Replaces this run's text in place. No run, break, or paragraph is\n"
                  "added or removed for any value, so the revision does not advance. A value that is no `str` raises "
                  "`TypeError`.")
          .getter<&run_font>("font", "The run's character formatting, as a live `Font`.")
          .getter<&run_element>("element", "The run's XML element as an `Element`."))
                                  .build();
  return def;
}

const ClassDef& run_collection_class() {
  using P = RunCollectionPayload;
  static const ClassDef def = Class<P>("RunCollection", "The runs of a paragraph, a live sequence: `len()`, indexing from 0 and iteration give `Run` "
      "objects; an index out of range raises `IndexError`.")
                                  .len<&collection_len>()
                                  .getitem<&collection_getitem>()
                                  .iter<&collection_iter>()
                                  .build();
  return def;
}

const ClassDef& run_iterator_class() {
  using P = RunIteratorPayload;
  static const ClassDef def = Class<P>("PyRunIterator", "Iterates over the runs of a paragraph, in order.").iter_self().next<&iterator_next>().build();
  return def;
}

}  // namespace kavlo::py
