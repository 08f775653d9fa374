// Paragraph, ParagraphCollection and the paragraph iterator: a paragraph's
// text, level, font and runs, and the collection of a frame's paragraphs.
#include <string>
#include <vector>

#include "dml/text/edit.h"
#include "engine/document/field_ids.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "engine/text/text_fields.h"
#include "owners/labels.h"
#include "owners/proofs.h"
#include "owners/resolve.h"
#include "owners/transaction.h"
#include "py/binding/element.h"
#include "py/presentation/presentation.h"
#include "py/text/text.h"

namespace kavlo::py {

namespace {

// The paragraph a view addresses, read under a shared claim by `read`.
template <class Read>
auto read_paragraph(const TextView& view, Read read)
    -> Result<decltype(read(std::declval<const dt::TextParagraph&>()))> {
  // The index is resolved before the shared claim is taken, so it is compared with the paragraph
  // count again below, once the claim holds. `read` should return a value and not a reference into
  // the paragraph, because the claim ends when this function returns.
  Result<std::uint64_t> index = resolve_paragraph_index(view);
  if (!index) return std::move(index).error();
  Result<SharedClaim> claim = claim_presentation_shared(view.presentation.get());
  if (!claim) return std::move(claim).error();
  const dt::TextBody* body = find_text_body(presentation_state(view.presentation.get()), view.handle);
  if (body == nullptr || *index >= body->paragraphs.size()) return paragraph_out_of_range();
  return read(body->paragraphs[static_cast<std::size_t>(*index)]);
}

// --- ParagraphCollection and its iterator

Result<std::uint64_t> paragraph_count(const TextView& view) {
  // Counts afresh at each call. A missing body is an error and not a count of 0, so `len()` on a
  // collection whose frame is gone raises.
  if (Status checked = check_text_handle(view, "paragraph collection", ".text_frame.paragraphs"); !checked)
    return std::move(checked).error();
  Result<SharedClaim> claim = claim_presentation_shared(view.presentation.get());
  if (!claim) return std::move(claim).error();
  const dt::TextBody* body = find_text_body(presentation_state(view.presentation.get()), view.handle);
  if (body == nullptr) return no_text_frame();
  return body->paragraphs.size();
}

Result<Py_ssize_t> collection_len(ParagraphCollectionPayload& self) {
  Result<std::uint64_t> n = paragraph_count(self);
  if (!n) return std::move(n).error();
  return static_cast<Py_ssize_t>(*n);
}

// Takes the count first and lets its claim end before sequence_getitem builds the paragraph. The
// same count is the bound for the index.
PyResult collection_getitem(ParagraphCollectionPayload& self, PyObject* key) {
  Result<std::uint64_t> n = paragraph_count(self);
  if (!n) return std::move(n).error();
  return sequence_getitem(key, *n, "paragraph", [&](std::uint64_t i) { return make_paragraph(self, i); });
}

// The count is taken for its error alone: a missing text frame raises when the loop starts. The
// number is not stored, since the iterator counts again at each step.
PyResult collection_iter(ParagraphCollectionPayload& self) {
  Result<std::uint64_t> n = paragraph_count(self);
  if (!n) return std::move(n).error();
  PyRef made = new_object<ParagraphIteratorPayload>(paragraph_iterator_class(),
                                                    ParagraphIteratorPayload{{self.presentation, self.handle}, 0});
  if (!made) return error_set;
  return made;
}

// Compares the position with a fresh count, so a paragraph appended during a loop is still
// reached. With 3 paragraphs, positions 0, 1 and 2 give paragraphs and position 3 ends the loop.
PyResult iterator_next(ParagraphIteratorPayload& self) {
  // This claim is on the iterator's own borrow flag, not on the presentation. It covers the read
  // and the increment of `position`, so two overlapping calls cannot both work on it.
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> n = paragraph_count(self);
  if (!n) return std::move(n).error();
  // An empty reference with no Python error set is how the iterator protocol signals the end.
  if (self.position >= *n) return PyRef();
  return make_paragraph(self, self.position++);
}

// --- Paragraph: text, level, font, runs

PyResult paragraph_text(ParagraphPayload& self) {
  // Joins the items in document order. A run "a", a line break and a field showing "3" read as
  // "a\v3".
  Result<std::string> text = read_paragraph(self, [](const dt::TextParagraph& paragraph) {
    std::string out;
    for (const dt::TextRunItem& item : paragraph.items) {
      if (const auto* run = std::get_if<dt::TextRun>(&item)) {
        out += run->text.text;
      } else if (std::holds_alternative<dt::TextLineBreak>(item)) {
        out += '\v';
      } else if (const auto& field = std::get<dt::FieldBox>(item); field->text) {
        // Whatever is neither a run nor a break is taken as a field, and std::get would throw for
        // another kind, so a new item type needs its own branch above. A field without text adds
        // nothing.
        out += field->text->text;
      }
    }
    return out;
  });
  if (!text) return std::move(text).error();
  return to_python(*text);
}

// CR LF and then LF become vertical tabs, which the paragraph writes as
// line breaks; a lone CR stays in the run text.
std::string line_breaks_as_tabs(std::string_view text) {
  // For example "a\r\nb\nc\rd" becomes "a\vb\vc\rd". The result is never longer than the input, so
  // the reserved size is enough.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The length test comes before the look at the next character, so a CR at the very end is kept
    // as text. The extra step of `i` skips the LF of the pair; without it one CR LF would give two
    // breaks.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\v';
      ++i;
    } else {
      out += text[i] == '\n' ? '\v' : text[i];
    }
  }
  return out;
}

// Checks the text and resolves the paragraph before the transaction starts, so a bad argument
// raises without opening one.
Status set_paragraph_text(ParagraphPayload& self, PyObject* value) {
  Result<std::string> text = stored_text_argument(value, "value", true);
  if (!text) return std::move(text).error();
  Result<std::uint64_t> index = resolve_paragraph_index(self);
  if (!index) return std::move(index).error();
  const std::string tabs = line_breaks_as_tabs(*text);
  Result<OwnerPath> done = run_text_transaction(
      self, "paragraph", {}, owners::labels::kParagraphText, false, [&](dt::TextBody& body, const OwnerPath&) -> Status {
        // The index was resolved before the transaction opened, so it is tested again against the
        // body that is about to be edited.
        if (*index >= body.paragraphs.size()) return paragraph_out_of_range();
        dt::set_paragraph_text(body.paragraphs[static_cast<std::size_t>(*index)], tabs);
        return {};
      });
  if (!done) return std::move(done).error();
  return {};
}

PyResult paragraph_level(ParagraphPayload& self) {
  Result<int> level = read_paragraph(self, [](const dt::TextParagraph& paragraph) {
    const auto& properties = paragraph.paragraph_properties;
    // A paragraph without properties or without a stored level reads as 0. An explicitly stored 0
    // looks the same to the caller, and no inherited level is looked up.
    return properties && properties->level ? static_cast<int>(*properties->level) : 0;
  });
  if (!level) return std::move(level).error();
  return py_int(*level);
}

Status set_paragraph_level(ParagraphPayload& self, PyObject* value) {
  Result<std::int64_t> level = arg_i64(value, "value");
  if (!level) return std::move(level).error();
  // Two ranges with two errors: -1 and 256 raise `OverflowError`, while 9 to 255 raise
  // `ValueError`. Both tests come before the narrowing to 8 bits; without them 256 would be stored
  // as 0.
  if (*level < 0 || *level > 255)
    return pending(PyExc::OverflowError, "out of range integral type conversion attempted");
  if (*level > 8) return pending(PyExc::ValueError, "paragraph level must be from 0 to 8");
  return edit_paragraph_record(self, [&](dt::ParagraphProperties& properties) -> Status {
    properties.level = static_cast<std::uint8_t>(*level);
    return {};
  });
}

// Resolving the index serves to raise for a paragraph that no longer exists; the number itself is
// not used. The Font gets the paragraph's own view, so it addresses the same place.
PyResult paragraph_font(ParagraphPayload& self) {
  Result<std::uint64_t> index = resolve_paragraph_index(self);
  if (!index) return std::move(index).error();
  return make_font(self);
}

// As with the font, the index is resolved for its error, and the collection works from the
// paragraph's own view.
PyResult paragraph_runs(ParagraphPayload& self) {
  Result<std::uint64_t> index = resolve_paragraph_index(self);
  if (!index) return std::move(index).error();
  return make_run_collection(self);
}

// Appends inside a transaction, then builds the Run from the path the transaction returns. The new
// run's index is worked out inside the edit, where the paragraph cannot have changed since it was
// counted.
PyResult paragraph_add_run(ParagraphPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"text", nullptr};
  PyObject* text_arg = nullptr;
  if (!parse_arguments(args, kwargs, "|O:add_run", keywords, &text_arg)) return error_set;
  std::string text;
  // An omitted argument leaves the pointer null and gives an empty run. An explicit `None` is not
  // null and goes through the text check like any other value.
  if (text_arg != nullptr) {
    Result<std::string> given = stored_text_argument(text_arg, "text", false);
    if (!given) return std::move(given).error();
    text = std::move(*given);
  }
  Result<std::uint64_t> index = resolve_paragraph_index(self);
  if (!index) return std::move(index).error();
  std::uint64_t added = 0;
  Result<OwnerPath> done = run_text_transaction(
      self, "paragraph", {}, owners::labels::kParagraphAddRun, true, [&](dt::TextBody& body, const OwnerPath&) -> Status {
        if (*index >= body.paragraphs.size()) return paragraph_out_of_range();
        dt::TextParagraph& paragraph = body.paragraphs[static_cast<std::size_t>(*index)];
        // Counted before the append, so the count is also the zero-based index of the new run:
        // after 3 counted runs it becomes run 3.
        added = regular_run_count(paragraph);
        // Fragments kept after the last item stay after the new run.
        const std::size_t after_items = paragraph.items.size() + 1;
        // The bound uses the item count from before the append. With 2 items it is 3, so a
        // fragment in slot 3 moves to slot 4, while those in slots 0 to 2 stay where they are.
        for (dt::RetainedFragment& fragment : paragraph.fragments)
          if (fragment.slot >= after_items) ++fragment.slot;
        paragraph.items.emplace_back(dt::new_text_run(text));
        return {};
      });
  if (!done) return std::move(done).error();
  // The handle is captured after the transaction has succeeded, because the path names a run that
  // did not exist before it.
  Result<ElementHandle> handle = capture_text_handle(self.presentation.get(), done->with(SegmentKind::Run, added));
  if (!handle) return std::move(handle).error();
  PyRef made = new_object<RunPayload>(run_class(), TextView{self.presentation, std::move(*handle)});
  if (!made) return error_set;
  return made;
}

// Edits a clone of the document and then publishes it in place of the live one. A failure while
// the field is being added is therefore reported with the live document still unedited. The
// exclusive claim spans the cloning and the commit, so no other edit can come between them and be
// lost.
PyResult paragraph_add_field(ParagraphPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"field_type", "text", nullptr};
  PyObject* type_arg = nullptr;
  PyObject* text_arg = nullptr;
  if (!parse_arguments(args, kwargs, "O|O:add_field", keywords, &type_arg, &text_arg)) return error_set;
  Result<std::string> type = arg_str(type_arg, "field_type");
  if (!type) return std::move(type).error();
  Result<std::optional<std::string>> text = arg_optional_str(text_arg, "text");
  if (!text) return std::move(text).error();
  Result<std::uint64_t> index = resolve_paragraph_index(self);
  if (!index) return std::move(index).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  // An additional reference that keeps the presentation object alive for the rest of the call,
  // whatever happens to `self.presentation` meanwhile.
  PyRef keep = self.presentation;
  PresentationState& state = presentation_state(self.presentation.get());
  std::optional<ElementHandle> resolved = resolve_owner_path(state, self.handle);
  if (!resolved) return pending(PyExc::IndexError, "text owner is absent");
  // A reference into `resolved`, which must stay in place as long as the path is used.
  const OwnerPath& path = resolved->path;
  std::optional<std::size_t> slide_at = path.first_of(SegmentKind::Slide);
  if (!slide_at) return pending(PyExc::IndexError, "slide index is missing");
  // A row without a column, or a column without a row, names no cell. After this test, looking for
  // the row alone is enough to recognise a cell.
  if (path.contains(SegmentKind::TableRow) != path.contains(SegmentKind::TableColumn))
    return pending(PyExc::IndexError, "cell path is incomplete");
  std::vector<std::size_t> shapes;
  for (std::uint64_t i : collect_segment_indices(path)) shapes.push_back(static_cast<std::size_t>(i));
  // Table cells are refused before the document is cloned, so this case does not pay for the copy.
  if (path.contains(SegmentKind::TableRow))
    return core_error_pending(engine::KavloError::InvalidSlideMutation{"Paragraph.add_field", "owner has no text body"});
  engine::Presentation staged = engine::clone_document(*state.document);
  // Ids are drawn against every part as the staged models would write it.
  auto ids = engine::collect_document_field_ids(staged);
  if (!ids) return core_error_pending(ids.error());
  // The ids were collected from the same clone that is edited here; collecting them after other
  // changes to it would be needed if an edit were added in between. The text is passed as a view
  // into the local `text`, or as an empty optional when none was given.
  if (auto added = engine::add_paragraph_field(staged, static_cast<std::size_t>(path[*slide_at].index),
                                               shapes, static_cast<std::size_t>(*index), *type,
                                               text->has_value() ? std::optional<std::string_view>(**text)
                                                                 : std::nullopt,
                                               *ids);
      !added)
    return core_error_pending(added.error());
  // The order matters: the proofs come from the current owners, the reconciliation uses them to
  // relate the live state to the edited clone, and the commit consumes what it prepared.
  auto proofs = owners::prove_text_append_owner(state.owners, self.handle);
  if (!proofs) return std::move(proofs.error());
  auto prepared = owners::reconcile_owner_inventory(state, staged, owners::labels::kParagraphAddField, *proofs);
  if (!prepared) return std::move(prepared.error());
  // Moves from both `staged` and `prepared`; neither may be read afterwards.
  auto replaced = owners::commit_owner_publication(state, std::move(staged), std::move(*prepared));
  if (!replaced) return std::move(replaced.error());
  // Released by hand, ahead of the end of the function, so that the presentation handed back by
  // the commit is not torn down under the claim.
  claim->release();
  // Takes over the returned presentation, whose contents are destroyed when this local goes out of
  // scope, after the release above.
  engine::Presentation released = std::move(*replaced);
  return py_none();
}

// The index is resolved so that a vanished paragraph raises here and not later, when the element
// is used.
PyResult paragraph_element(ParagraphPayload& self) {
  Result<std::uint64_t> index = resolve_paragraph_index(self);
  if (!index) return std::move(index).error();
  return new_element_view(self.presentation.get(), self.handle, ElementOwnerKind::Paragraph);
}

}  // namespace

// Makes a Paragraph one level below `source`. The index is not range-checked here; the collection
// and the iterator compare it with the count beforehand, and a new caller has to do the same.
PyResult make_paragraph(const TextView& source, std::uint64_t index, bool capture) {
  ElementHandle handle = source.handle;
  handle.path = handle.path.with(SegmentKind::Paragraph, index);
  // With `capture` the handle is replaced by one that capture_below takes for this paragraph.
  // Without it, the handle is the source's own with a longer path, and its other fields are
  // carried over as they are.
  if (capture) {
    Result<ElementHandle> captured = capture_below(source, SegmentKind::Paragraph, index);
    if (!captured) return std::move(captured).error();
    handle = std::move(*captured);
  }
  PyRef made = new_object<ParagraphPayload>(paragraph_class(), TextView{source.presentation, std::move(handle)});
  if (!made) return error_set;
  return made;
}

// The collection receives the frame's view unchanged, with no paragraph segment added; the segment
// is added when a single paragraph is made. Nothing is checked here, so a missing frame shows at
// the first use.
PyResult make_paragraph_collection(const TextView& frame) {
  PyRef made = new_object<ParagraphCollectionPayload>(paragraph_collection_class(), frame);
  if (!made) return error_set;
  return made;
}

// The view decides what the font applies to: the path is passed on as it is, so a paragraph's view
// gives the paragraph's font. The source is not checked here, which is why paragraph_font resolves
// it first.
PyResult make_font(const TextView& source) {
  PyRef made = new_object<FontPayload>(font_class(), source);
  if (!made) return error_set;
  return made;
}

const ClassDef& paragraph_class() {
  using P = ParagraphPayload;
  // The whole chain has to stay one statement. add_paragraph_format_members takes the builder by
  // reference, and that builder is a temporary which lives until the end of the full expression,
  // so `build()` must be called within it.
  static const ClassDef def = add_paragraph_format_members(
      Class<P>("Paragraph", "One paragraph of a text frame: its runs of text, its level and its paragraph formatting (alignment, "
          "indents, spacing, bullets and numbering), read and written live.")
          .property<&paragraph_text, &set_paragraph_text>("text", "The paragraph's text; a line break shows as a vertical tab (\"\\v\"). Assigning a `str` replaces the "
              "runs with one run, keeping the first run's formatting; \"\\v\" or \"\\n\" becomes a line break.")
          .property<&paragraph_level, &set_paragraph_level>("level", "The outline level, from 0 (top) to 8. Another value raises `ValueError`.")
          .getter<&paragraph_font>("font", "The paragraph's own character formatting, as a live `Font`.")
          .getter<&paragraph_runs>("runs", "The runs of text, as a live `RunCollection`.")
          .method<&paragraph_add_run>("add_run", "add_run($self, text=...)\n--\n\n"
              "Appends a run holding `text` (a `str`, empty by default) and returns the new `Run`.")
          .method<&paragraph_add_field>("add_field", "add_field($self, field_type, text=None)\n--\n\n"
              "Appends a field run of `field_type` (such as \"slidenum\" or \"datetime1\"), showing `text` until PowerPoint refreshes it. Returns `None`.")
          .getter<&paragraph_element>("element", "The paragraph's XML element as an `Element`."))
                                  .build();
  return def;
}

const ClassDef& paragraph_collection_class() {
  using P = ParagraphCollectionPayload;
  // Has no setter or deletion of items: the sequence is read through its length, index and
  // iterator, which all go back to paragraph_count.
  static const ClassDef def = Class<P>("ParagraphCollection", "The paragraphs of a text frame, a live sequence: `len()`, indexing from 0 and iteration give "
      "`Paragraph` objects; an index out of range raises `IndexError`.")
                                  .len<&collection_len>()
                                  .getitem<&collection_getitem>()
                                  .iter<&collection_iter>()
                                  .build();
  return def;
}

const ClassDef& paragraph_iterator_class() {
  using P = ParagraphIteratorPayload;
  // Returns itself from `iter()`, so a half-used iterator continues from its position instead of
  // starting again.
  static const ClassDef def = Class<P>("PyParagraphIterator", "Iterates over the paragraphs of a text frame, in order.").iter_self().next<&iterator_next>().build();
  return def;
}

}  // namespace kavlo::py
