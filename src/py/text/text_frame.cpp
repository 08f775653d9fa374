// TextFrame: the text of a shape's body, its paragraphs, and the frame
// settings of its a:bodyPr (autofit, wrap, anchor, insets), written in place.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/number_text.h"
#include "dml/text/edit.h"
#include "engine/document/presentation.h"
#include "engine/text/replace_text.h"
#include "owners/labels.h"
#include "owners/proofs.h"
#include "owners/table_access.h"
#include "owners/transaction.h"
#include "py/presentation/replace_text.h"
#include "py/binding/convert.h"
#include "py/binding/element.h"
#include "owners/resolve.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape.h"
#include "py/text/fit_text_entry.h"
#include "py/text/text.h"

namespace kavlo::py {

namespace {

// Both constants go into the handle check of each frame operation here and into the text
// transactions, so a failed check is reported for the same kind of object whichever member was
// called.
constexpr std::string_view kKind = "text frame";
constexpr std::string_view kSuffix = ".text_frame";

// The frame's body read under a shared claim, copied out by `read`.
template <class Read>
auto read_body(const TextView& view, Read read) -> Result<decltype(read(std::declval<const dt::TextBody&>()))> {
  // The handle is checked before any claim is taken, so a handle that fails reports its own error
  // and not one about the claim or the body.
  if (Status checked = check_text_handle(view, kKind, kSuffix); !checked) return std::move(checked).error();
  // The claim lasts until this function returns, and no longer. `read` must therefore return
  // values of its own; a pointer or reference into the body would outlive the claim that guards
  // it.
  Result<SharedClaim> claim = claim_presentation_shared(view.presentation.get());
  if (!claim) return std::move(claim).error();
  const dt::TextBody* body = find_text_body(presentation_state(view.presentation.get()), view.handle);
  if (body == nullptr) return no_text_frame();
  return read(*body);
}

// One in-place change of the frame's a:bodyPr, written only when it differs.
Status edit_body_properties(const TextView& view, const std::function<Status(dt::BodyProperties&)>& change) {
  // The steps match `read_body`, but the claim is exclusive because the body may be written.
  // Setters convert and check their Python value before they come here, so a bad argument fails
  // without touching the document.
  if (Status checked = check_text_handle(view, kKind, kSuffix); !checked) return std::move(checked).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(view.presentation.get());
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(view.presentation.get());
  const dt::TextBody* body = find_text_body(state, view.handle);
  if (body == nullptr) return no_text_frame();
  // `change` works on a copy. If it returns an error, even after altering some fields, the stored
  // properties stay as they were.
  dt::BodyProperties next = body->body_properties;
  if (Status changed = change(next); !changed) return changed;
  // An assignment that changes nothing ends here, before `live_text_body_mut` is called. Setting
  // `word_wrap` to True on a frame whose wrap is already Square takes this way out.
  if (next == body->body_properties) return {};
  live_text_body_mut(state, view.handle)->body_properties = std::move(next);
  return {};
}

// --- text and paragraphs

PyResult frame_text(TextFramePayload& self) {
  Result<std::string> text =
      read_body(self, [](const dt::TextBody& body) { return dt::join_paragraph_texts(body.paragraphs); });
  if (!text) return std::move(text).error();
  return to_python(*text);
}

// Replaces the whole text in one transaction. The argument is converted to a string first, so a
// value that cannot be converted never opens the transaction. The owner path that the transaction
// returns is used here only to tell success from failure.
Status set_frame_text(TextFramePayload& self, PyObject* value) {
  Result<std::string> text = stored_text_argument(value, "value", true);
  if (!text) return std::move(text).error();
  Result<OwnerPath> done = run_text_transaction(
      self, kKind, kSuffix, owners::labels::kTextFrameText, false, [&](dt::TextBody& body, const OwnerPath&) -> Status {
        dt::set_text_body_text(body, *text);
        return {};
      });
  if (!done) return std::move(done).error();
  return {};
}

// Checks that the frame's owner still resolves, then builds the collection over the same handle.
// No text body is looked up here, so a missing body is not an error at this point. The inner block
// ends the shared claim before `make_paragraph_collection` runs.
PyResult frame_paragraphs(TextFramePayload& self) {
  if (Status checked = check_text_handle(self, kKind, kSuffix); !checked) return std::move(checked).error();
  {
    Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
    if (!claim) return std::move(claim).error();
    if (!resolve_owner_path(presentation_state(self.presentation.get()), self.handle)) return owner_is_absent();
  }
  return make_paragraph_collection(self);
}

// Appends the paragraph in a transaction, then captures a handle for it from the path the
// transaction returned. The new Python object therefore points at the paragraph by its index under
// the frame's current owner path.
PyResult frame_add_paragraph(TextFramePayload& self) {
  std::uint64_t added = 0;
  Result<OwnerPath> done = run_text_transaction(
      self, kKind, kSuffix, owners::labels::kTextFrameAddParagraph, true,
      [&](dt::TextBody& body, const OwnerPath&) -> Status {
        // The count is taken before the append. It serves both as the base for the fragment slots
        // below and as the zero-based index of the new paragraph: with 2 paragraphs present, the
        // new one has index 2.
        const std::size_t n = body.paragraphs.size();
        // Content kept after the last paragraph stays after the new one.
        for (dt::RetainedFragment& fragment : body.fragments)
          if (fragment.slot >= n + 2) ++fragment.slot;
        // The fragments must be shifted while `n` still describes the old paragraph list. With n =
        // 2, a fragment in slot 4 has moved to slot 5 by now, while one in slot 3 or lower has
        // kept its place.
        body.paragraphs.emplace_back();
        added = n;
        return {};
      });
  if (!done) return std::move(done).error();
  Result<ElementHandle> handle =
      capture_text_handle(self.presentation.get(), done->with(SegmentKind::Paragraph, added));
  if (!handle) return std::move(handle).error();
  PyRef made = new_object<ParagraphPayload>(paragraph_class(), TextView{self.presentation, std::move(*handle)});
  if (!made) return error_set;
  return made;
}

PendingError virtual_body_error() {
  return pending(PyExc::NotImplementedError,
                 "TextFrame.element requires an existing physical text body, not a virtual cell or inherited "
                 "text-style view");
}

// Whether the frame is that of a table cell that has no text body yet.
bool is_virtual_cell_frame(const PresentationState& state, const ElementHandle& handle) {
  // An owner that no longer resolves gives false, not true. Callers must therefore still resolve
  // the path themselves and report the absent owner, as `frame_element` and
  // `frame_try_replace_text` do.
  std::optional<ElementHandle> resolved = resolve_owner_path(state, handle);
  return resolved && is_cell_path(resolved->path) && find_text_body(state, handle) == nullptr;
}

// Makes an element view in two stages: under a shared claim it finds the owner's current path and
// captures a handle for the physical body, then it builds the view once the claim has ended.
PyResult frame_element(TextFramePayload& self) {
  if (Status checked = check_text_handle(self, kKind, kSuffix); !checked) return std::move(checked).error();
  // Declared outside the block so that the captured handle survives the end of the claim.
  ElementHandle element_handle;
  {
    Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
    if (!claim) return std::move(claim).error();
    const PresentationState& state = presentation_state(self.presentation.get());
    // This test has to come before the capture, which asks for a physical text body that a virtual
    // cell does not have. Here the caller gets the specific NotImplementedError instead.
    if (is_virtual_cell_frame(state, self.handle)) return virtual_body_error();
    // A shape's frame is bound to its shape; the view is bound to the text
    // body itself, found at the frame's current path.
    std::optional<ElementHandle> resolved = resolve_owner_path(state, self.handle);
    if (!resolved) return element_owner_absent_error();
    CaptureOptions options;
    options.physical_text_body = true;
    auto body = lift(capture_handle_owner(state, state.slide_inventory, resolved->path, options));
    if (!body) return std::move(body).error();
    element_handle = std::move(*body);
  }
  return new_element_view(self.presentation.get(), element_handle, ElementOwnerKind::TextFrame);
}

// Gives an error on every call. The handle check still comes first, so a frame whose handle fails
// reports that, and only a valid one gets the message pointing to `element`.
PyResult frame_private_body(TextFramePayload& self) {
  if (Status checked = check_text_handle(self, kKind, kSuffix); !checked) return std::move(checked).error();
  return pending(PyExc::NotImplementedError,
                 "TextFrame._txBody does not expose lxml; use text_frame.element.xml to inspect XML or "
                 "text_frame.element.replace_xml(...) for checked replacement");
}

// --- try_replace_text

// A cell frame without a text body holds no text: nothing is staged, and the
// cell must still exist.
PyResult replace_in_virtual_cell(const PresentationState& state, const ElementHandle& handle,
                                 const std::string& placeholder, std::optional<std::uint64_t> expect) {
  // The checks run in a fixed order: the cell must exist, the placeholder must not be empty, and
  // `expect` must agree with a count of 0. So `expect=2` raises the count error with 2 expected
  // and 0 found, while `expect=0` or no `expect` returns 0.
  std::optional<ElementHandle> resolved = resolve_owner_path(state, handle);
  if (!resolved || find_cell(*state.document, resolved->path) == nullptr)
    return pending(PyExc::IndexError, "cell index out of range");
  if (placeholder.empty()) return core_error_pending(engine::empty_placeholder_error());
  if (expect && *expect != 0) return replacement_count_error(placeholder, *expect, 0);
  return py_uint(0);
}

// Replaces text on a cloned document and publishes the clone only if something was replaced and
// the count is accepted. Every error return before the commit drops the clone and leaves the live
// document unchanged.
PyResult frame_try_replace_text(TextFramePayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"placeholder", "replacement", "expect", nullptr};
  PyObject* placeholder_arg = nullptr;
  PyObject* replacement_arg = nullptr;
  PyObject* expect_arg = Py_None;
  if (!parse_arguments(args, kwargs, "OO|$O:try_replace_text", keywords, &placeholder_arg, &replacement_arg,
                       &expect_arg))
    return error_set;
  // The Python arguments are converted before the first claim is taken, so nothing that the
  // conversion runs happens while this object or the presentation is claimed.
  Result<ReplaceArguments> arguments = convert_replace_arguments(placeholder_arg, replacement_arg, expect_arg);
  if (!arguments) return std::move(arguments).error();
  const auto& [placeholder, replacement, expect] = *arguments;
  // Two claims are held: a shared one on this frame object and, after the handle check, an
  // exclusive one on the presentation.
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (Status checked = check_text_handle(self, kKind, kSuffix); !checked) return std::move(checked).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  // A reference of its own to the presentation, since `state` points into that object and is used
  // until the commit.
  PyRef keep = self.presentation;
  PresentationState& state = presentation_state(self.presentation.get());
  // Virtual cells leave here, before the clone is made. They have no body to search, and the
  // staged lookup below would only end in the missing frame error.
  if (is_virtual_cell_frame(state, self.handle)) return replace_in_virtual_cell(state, self.handle, placeholder, expect);
  std::optional<ElementHandle> resolved = resolve_owner_path(state, self.handle);
  if (!resolved) return owner_is_absent();
  // The path is resolved in the live state, but the body is looked up in the clone. Replacements
  // are therefore made in `staged` alone until the commit.
  engine::Presentation staged = engine::clone_document(*state.document);
  dt::TextBody* body = staged_text_body_mut(staged, resolved->path);
  if (body == nullptr) return no_text_frame();
  auto count = engine::try_replace_text_frame(*body, placeholder, replacement, expect);
  if (!count) return core_error_pending(count.error());
  // With `expect=3` and two replacements made, the caller gets the count error and the clone,
  // which already holds both changes, is discarded. This comparison precedes the zero test so that
  // `expect=3` with no match is an error and not a plain 0.
  if (expect && *expect != *count) return replacement_count_error(placeholder, *expect, *count);
  // Nothing was replaced, so the clone is dropped and no publication takes place.
  if (*count == 0) return py_uint(0);
  // The return value is created before the commit. If creating it fails, the error is raised while
  // the document is still unchanged; after the commit, only success is left to report.
  PyRef result = py_uint(*count);
  if (!result) return error_set;
  // Ownership is proved against the live state, and the inventory is reconciled between that state
  // and the clone. Both must succeed before the commit, which moves `staged` and `prepared` away.
  auto proofs = owners::prove_text_mutation_owner(state, self.handle);
  if (!proofs) return std::move(proofs.error());
  auto prepared =
      owners::reconcile_owner_inventory(state, staged, owners::labels::kTextFrameTryReplaceText, *proofs);
  if (!prepared) return std::move(prepared.error());
  auto replaced = owners::commit_owner_publication(state, std::move(staged), std::move(*prepared));
  if (!replaced) return std::move(replaced.error());
  // The claim is given up before `released` is destroyed at the end of the function. Tearing down
  // the presentation that the commit handed back thus happens with the exclusive claim no longer
  // held.
  claim->release();
  engine::Presentation released = std::move(*replaced);
  return result;
}

// --- autofit, wrap, anchor

PyResult frame_auto_size(TextFramePayload& self) {
  Result<std::optional<int>> kind = read_body(self, [](const dt::TextBody& body) -> std::optional<int> {
    const auto& fit = body.body_properties.autofit;
    if (!fit) return std::nullopt;
    if (std::holds_alternative<dt::NoAutofit>(*fit)) return 0;
    if (std::holds_alternative<dt::SpAutoFit>(*fit)) return 1;
    return 2;
  });
  if (!kind) return std::move(kind).error();
  if (!*kind) return py_none();
  return to_py_text_enum("MSO_AUTO_SIZE", **kind);
}

// None clears the setting so that it is inherited, and the integers 0 to 2 select a kind with the
// same numbering as the getter. A number such as 3 is refused before the document is claimed.
Status set_frame_auto_size(TextFramePayload& self, PyObject* value) {
  std::optional<std::int64_t> kind;
  if (value != Py_None) {
    Result<std::int64_t> n = arg_i64(value, "value");
    if (!n) return std::move(n).error();
    if (*n < 0 || *n > 2) return pending(PyExc::ValueError, "auto size must be an MSO_AUTO_SIZE member");
    kind = *n;
  }
  return edit_body_properties(self, [&](dt::BodyProperties& properties) -> Status {
    if (!kind) {
      properties.autofit.reset();
    } else if (*kind == 0) {
      properties.autofit = dt::NoAutofit{};
    } else if (*kind == 1) {
      properties.autofit = dt::SpAutoFit{};
    } else if (!properties.autofit || !std::holds_alternative<dt::NormAutofit>(*properties.autofit)) {
      // Reached only when the frame does not have a NormAutofit yet. An existing one is kept with
      // whatever it carries, so assigning 2 again leaves the properties equal and nothing is
      // written.
      properties.autofit = dt::NormAutofit{};
    }
    return {};
  });
}

PyResult frame_autofit(TextFramePayload& self) {
  if (Status checked = check_text_handle(self, kKind, kSuffix); !checked) return std::move(checked).error();
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  const dt::TextBody* body = find_text_body(presentation_state(self.presentation.get()), self.handle);
  // A missing body and an unset autofit both read as None, which is why this getter looks up the
  // body itself instead of going through `read_body`, where a missing body is an error.
  if (body == nullptr || !body->body_properties.autofit) return py_none();
  const auto& fit = *body->body_properties.autofit;
  if (std::holds_alternative<dt::NoAutofit>(fit)) return to_python("none");
  if (std::holds_alternative<dt::SpAutoFit>(fit)) return to_python("shape");
  return to_python("normal");
}

// Three states come out: None for an unset wrap, True for Square, and False for any other stored
// wrap.
PyResult frame_word_wrap(TextFramePayload& self) {
  Result<std::optional<dt::TextWrap>> wrap =
      read_body(self, [](const dt::TextBody& body) { return body.body_properties.wrap; });
  if (!wrap) return std::move(wrap).error();
  if (!*wrap) return py_none();
  return to_python(**wrap == dt::TextWrap::Square);
}

Status set_frame_word_wrap(TextFramePayload& self, PyObject* value) {
  Result<std::optional<bool>> wrap = arg_optional_bool(value, "value");
  if (!wrap) return std::move(wrap).error();
  return edit_body_properties(self, [&](dt::BodyProperties& properties) -> Status {
    if (!*wrap) {
      properties.wrap.reset();
    } else {
      properties.wrap = **wrap ? dt::TextWrap::Square : dt::TextWrap::None;
    }
    return {};
  });
}

// The position in this table is the numeric value of `dt::TextAnchor`, and the entry is the enum
// number seen from Python. The order must follow the enumerators, since both the getter and the
// setter cast between position and enumerator: position 1, ctr, stands for 3.
constexpr int kAnchorValues[] = {1, 3, 4, 6, 7};  // t, ctr, b, just, dist

PyResult frame_vertical_anchor(TextFramePayload& self) {
  Result<std::optional<dt::TextAnchor>> anchor =
      read_body(self, [](const dt::TextBody& body) { return body.body_properties.anchor; });
  if (!anchor) return std::move(anchor).error();
  if (!*anchor) return py_none();
  return to_py_text_enum("MSO_VERTICAL_ANCHOR", kAnchorValues[static_cast<std::size_t>(**anchor)]);
}

Status set_frame_vertical_anchor(TextFramePayload& self, PyObject* value) {
  // Stays empty when the value is None, and assigning the empty optional below clears the anchor
  // so that it is inherited.
  std::optional<dt::TextAnchor> anchor;
  if (value != Py_None) {
    Result<std::int64_t> n = arg_i64(value, "value");
    if (!n) return std::move(n).error();
    // Searches the table in reverse of the getter: 4 is found at position 2 and becomes b. Numbers
    // that are not in the table, such as 2 or 5, leave `anchor` empty and end in the ValueError.
    for (std::size_t i = 0; i < std::size(kAnchorValues); ++i)
      if (*n == kAnchorValues[i]) anchor = static_cast<dt::TextAnchor>(i);
    if (!anchor) return pending(PyExc::ValueError, "vertical anchor must be an MSO_ANCHOR member");
  }
  return edit_body_properties(self, [&](dt::BodyProperties& properties) -> Status {
    properties.anchor = anchor;
    return {};
  });
}

// --- insets

// A stored inset text: a number and a two-letter unit; none when unreadable.
std::optional<std::int64_t> parse_length_with_unit(std::string_view text) {
  const std::optional<double> emu = base::length_in_emu(text);
  if (!emu) return std::nullopt;
  // A length that has no whole EMU count falls through, and its sign picks the end of the 64-bit
  // range. Such a value is far outside 32 bits, so `set_frame_margin` refuses the edit if it
  // belongs to an inset that is not being replaced.
  if (const auto whole = base::nearest_emu(*emu)) return *whole;
  // Beyond what an EMU count holds: the nearest one that it holds.
  return *emu > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Gives an EMU count for either stored form. The empty result covers two cases, an inset that is
// not set and a measure that cannot be read, and callers cannot tell them apart.
std::optional<std::int64_t> inset_value(const std::optional<dt::TextCoordinate>& inset) {
  if (!inset) return std::nullopt;
  if (const auto* emu = std::get_if<dt::InsetEmu>(&*inset)) return emu->value;
  return parse_length_with_unit(std::get<dt::InsetMeasure>(*inset).value);
}

using InsetSlot = decltype(&dt::BodyProperties::left_inset);

// One getter serves all four margins; the member pointer `Slot` selects the inset at compile time.
// The result is not limited to 32 bits, because a measure text may convert to a larger number.
template <InsetSlot Slot>
PyResult frame_margin(TextFramePayload& self) {
  Result<std::optional<std::int64_t>> value =
      read_body(self, [](const dt::TextBody& body) { return inset_value(body.body_properties.*Slot); });
  if (!value) return std::move(value).error();
  if (!*value) return py_none();
  return to_py_length(**value);
}

// Sets one margin and at the same time brings the other three to plain EMU values. A right inset
// stored as "0.1in" becomes 91440 EMU when the left margin is assigned. Assigning None drops the
// selected inset only.
template <InsetSlot Slot>
Status set_frame_margin(TextFramePayload& self, PyObject* value) {
  Result<std::optional<std::int64_t>> emu = arg_optional_i64(value, "value");
  if (!emu) return std::move(emu).error();
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  // Tests the new value alone, from -2147483648 to 2147483647, before the handle is checked or the
  // document claimed. An out of range argument is thus a ValueError, unlike an out of range inset
  // already stored, which gives a core error below.
  if (*emu && (**emu < lo || **emu > hi))
    return pending(PyExc::ValueError, "text frame margin must fit a 32-bit EMU coordinate");
  std::optional<PendingError> refused;
  Status edited = edit_body_properties(self, [&](dt::BodyProperties& properties) -> Status {
    // Every inset is rewritten as its EMU value (or dropped when it does
    // not read), left, right, top, bottom.
    static constexpr InsetSlot kSlots[] = {&dt::BodyProperties::left_inset, &dt::BodyProperties::right_inset,
                                           &dt::BodyProperties::top_inset, &dt::BodyProperties::bottom_inset};
    // All four results are gathered before any inset is written, and the range test between the
    // two loops covers every one of them. A top inset stored out of range therefore blocks an
    // assignment to the left margin too.
    std::optional<std::int64_t> values[4];
    for (std::size_t i = 0; i < 4; ++i)
      values[i] = kSlots[i] == Slot ? *emu : inset_value(properties.*kSlots[i]);
    for (const auto& v : values)
      if (v && (*v < lo || *v > hi))
        return core_error_pending(engine::KavloError::InvalidShapeMutation{
            "set text insets", std::to_string(*v) + " EMU is outside the coordinate range"});
    for (std::size_t i = 0; i < 4; ++i) {
      if (values[i]) {
        // The cast to 32 bits cannot change the number, because the loop above has already turned
        // away values outside that range.
        properties.*kSlots[i] = dt::InsetEmu{static_cast<std::int32_t>(*values[i])};
      } else {
        (properties.*kSlots[i]).reset();
      }
    }
    return {};
  });
  return edited;
}

}  // namespace

// Captures a handle for the owner path and wraps it with the presentation in a new TextFrame
// object. The path needs to be current when it is passed in, since the handle is made from it.
PyResult make_text_frame(PyObject* presentation, const OwnerPath& shape_path) {
  Result<ElementHandle> handle = capture_text_handle(presentation, shape_path);
  if (!handle) return std::move(handle).error();
  PyRef made = new_object<TextFramePayload>(text_frame_class(), TextView{PyRef::borrow(presentation), std::move(*handle)});
  if (!made) return error_set;
  return made;
}

// Reads the shape's current path under a shared claim and builds the frame from that path, not
// from the shape's own handle. A shape without a text body gets the missing frame error.
PyResult shape_text_frame(ShapePayload& shape) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(shape));
  if (!own) return std::move(own).error();
  // The path is moved out of the block so that the presentation claim ends before
  // `make_text_frame` is called. The claim on the shape object itself stays until the return.
  OwnerPath path;
  {
    PyObject* presentation = shape.presentation.get();
    Result<SharedClaim> claim = claim_presentation_shared(presentation);
    if (!claim) return std::move(claim).error();
    const PresentationState& state = presentation_state(presentation);
    if (auto checked = check_handle(state, shape.handle, "shape"); !checked) return std::move(checked.error());
    if (find_text_body(state, shape.handle) == nullptr) return no_text_frame();
    std::optional<ElementHandle> resolved = resolve_owner_path(state, shape.handle);
    if (!resolved) return owner_is_absent();
    path = std::move(resolved->path);
  }
  return make_text_frame(shape.presentation.get(), path);
}

const ClassDef& text_frame_class() {
  using P = TextFramePayload;
  using B = dt::BodyProperties;
  // Built on the first call and kept for the life of the process, so later calls return the same
  // definition. Members registered as getters have no setter here; the ones registered as
  // properties pair both functions.
  static const ClassDef def =
      Class<P>("TextFrame", "The text of one shape or table cell (`shape.text_frame`, `cell.text_frame`): its paragraphs, "
          "margins, wrapping, anchoring and autofit, read and written live.\n\n"
          "`text` reads or replaces all of it; `paragraphs` gives each `Paragraph` and `add_paragraph()` "
          "appends one. Margins are `Length` values in EMU (`kavlo.util.Pt`, `Inches`).")
          .property<&frame_text, &set_frame_text>("text", "All the text, paragraphs separated by line feeds. Assigning a `str` replaces it: each line becomes "
              "a paragraph, keeping the first paragraph's and run's formatting.")
          .getter<&frame_paragraphs>("paragraphs", "The paragraphs, as a live `ParagraphCollection`.")
          .method<&frame_add_paragraph>("add_paragraph", "add_paragraph($self)\n--\n\n"
              "Appends an empty paragraph and returns it.")
          .property<&frame_auto_size, &set_frame_auto_size>("auto_size", "How the frame fits its text, as an `MSO_AUTO_SIZE` member: NONE, SHAPE_TO_FIT_TEXT or "
              "TEXT_TO_FIT_SHAPE, or `None` to inherit. Another value raises `ValueError`.")
          .getter<&frame_autofit>("autofit", "The autofit of the frame as the file states it: \"none\", \"normal\" (shrink text on overflow), \"shape\" "
              "(resize shape to fit text) or `None` to inherit.")
          .property<&frame_word_wrap, &set_frame_word_wrap>("word_wrap", "Whether lines wrap at the frame's width, or `None` to inherit.")
          .property<&frame_vertical_anchor, &set_frame_vertical_anchor>("vertical_anchor", "Where the text sits vertically, as an `MSO_ANCHOR` member (TOP, MIDDLE, BOTTOM), or `None` to "
              "inherit. Another value raises `ValueError`.")
          .property<&frame_margin<&B::left_inset>, &set_frame_margin<&B::left_inset>>("margin_left", "The left inset between the frame's edge and its text, as a `Length` in EMU, or `None` when the "
              "frame keeps the default (91440 EMU left and right, 45720 top and bottom). Assigning `None` restores "
              "the default; a value outside the 32-bit coordinate range raises `ValueError`.")
          .property<&frame_margin<&B::right_inset>, &set_frame_margin<&B::right_inset>>("margin_right", "The right inset between the frame's edge and its text, as a `Length` in EMU, or `None` when the "
              "frame keeps the default (91440 EMU left and right, 45720 top and bottom). Assigning `None` restores "
              "the default; a value outside the 32-bit coordinate range raises `ValueError`.")
          .property<&frame_margin<&B::top_inset>, &set_frame_margin<&B::top_inset>>("margin_top", "The top inset between the frame's edge and its text, as a `Length` in EMU, or `None` when the frame "
              "keeps the default (91440 EMU left and right, 45720 top and bottom). Assigning `None` restores the "
              "default; a value outside the 32-bit coordinate range raises `ValueError`.")
          .property<&frame_margin<&B::bottom_inset>, &set_frame_margin<&B::bottom_inset>>("margin_bottom", "The bottom inset between the frame's edge and its text, as a `Length` in EMU, or `None` when the "
              "frame keeps the default (91440 EMU left and right, 45720 top and bottom). Assigning `None` restores "
              "the default; a value outside the 32-bit coordinate range raises `ValueError`.")
          .getter<&frame_element>("element", "The text body's XML element as an `Element`.")
          .getter<&frame_private_body>("_txBody", "The text body's XML element, under the name other libraries use.")
          .method<&frame_fit_text>(
              "fit_text",
              "fit_text($self, font_family=None, max_size=18, *, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
                  "Formats one checked owner without changing text topology.\n\n"
                  "Sets the text to the largest font size, up to `max_size` points (1 to 4000), at which it fits in "
                  "the frame, measured in `font_family` (or the text's own typeface), and returns the `AutofitUpdate` "
                  "it made. A `max_size` out of range raises `ValueError`, one that is no integer `TypeError`, and "
                  "text that does not fit even at one point `kavlo.KavloError`; `fonts`, `font_dir` and `font_dirs` "
                  "add typefaces to the ones found on the system.")
          .method<&frame_try_replace_text>(
              "try_replace_text",
              "try_replace_text($self, placeholder, replacement, *, expect=None)\n--\n\n"
                  "Replaces literal text in this frame only and returns the number of\n"
                  "replacements.\n\n"
                  "With `expect`, a count that differs raises `kavlo.ReplacementCountError` and leaves the text as it was.")
          .build();
  return def;
}

}  // namespace kavlo::py
