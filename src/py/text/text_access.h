// How the text classes reach their text: the body a text handle addresses
// (a shape's p:txBody), its paragraphs and regular runs, the two edit routes
// (in place on the live document, or a transaction on a staged copy), and
// the value conversions the getters share.
//
// Reads run under a shared claim on the `Presentation` object and copy
// nothing but the record they return. An in-place write compares first and
// takes the owning part for change only when the record differs, so setting
// a value to itself writes nothing; it never copies the document and leaves
// the revision and every handle as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dml/text/model.h"
#include "owners/handles.h"
#include "py/binding/binding.h"

namespace kavlo::py {

namespace dt = dml::text;

// A text view: the `Presentation` object it belongs to and its handle.
struct TextView {
  PyRef presentation;
  ElementHandle handle;
};

// The handle check under a short shared claim on the presentation.
Status check_text_handle(const TextView& view, std::string_view kind, std::string_view suffix);

// The index of the path's first paragraph or run segment, if any.
std::optional<std::uint64_t> paragraph_segment(const OwnerPath& path);
std::optional<std::uint64_t> run_segment(const OwnerPath& path);

// The paragraph index after the "paragraph" handle check; IndexError
// "paragraph index is missing" without a paragraph segment.
Result<std::uint64_t> resolve_paragraph_index(const TextView& view, std::string_view kind = "paragraph",
                                              std::string_view suffix = {});

// The text body the handle addresses in `state` now; none when its owner is
// gone or the shape holds no text body. The caller holds a claim.
const dt::TextBody* find_text_body(const PresentationState& state, const ElementHandle& handle);
// The same for a path already resolved (`resolve_owner_path`).
const dt::TextBody* find_text_body_at(const PresentationState& state, const OwnerPath& path);

// The live body taken for change (the owning part is marked changed); none
// as for `find_text_body`. The caller holds the exclusive claim.
dt::TextBody* live_text_body_mut(PresentationState& state, const ElementHandle& handle);

// The body at the resolved `path` of a staged document, taken for change.
dt::TextBody* staged_text_body_mut(engine::Presentation& staged, const OwnerPath& path);

// The `n`th regular run (a:r) of the paragraph; line breaks and fields do
// not count. Null when there is none.
const dt::TextRun* find_nth_run(const dt::TextParagraph& paragraph, std::uint64_t n);
dt::TextRun* find_nth_run(dt::TextParagraph& paragraph, std::uint64_t n);
std::uint64_t regular_run_count(const dt::TextParagraph& paragraph);

// "{label} holds U+XXXX at character N, a character XML 1.0 cannot carry"
// for the first such character of the UTF-8 text (counted from 1).
std::optional<std::string> forbidden_xml_character(std::string_view label, std::string_view text);

// The text a text setter stores: a str all of whose characters XML 1.0 can
// carry, else ValueError naming the first that it cannot (a text could not
// be told apart from one holding the escape itself). A vertical tab passes
// where the setter turns it into a line break.
Result<std::string> stored_text_argument(PyObject* value, const char* name, bool vertical_tab_is_a_break);

// IndexError texts shared by the text classes.
PendingError paragraph_out_of_range();
PendingError run_out_of_range();
PendingError owner_is_absent();
PendingError no_text_frame();

// One in-place change of a run-properties or paragraph-properties record:
// applied to a copy of the current record (an empty one when absent); the
// record is written only when the result differs.
using RunChange = std::function<Status(dt::RunProperties&)>;
using ParagraphChange = std::function<Status(dt::ParagraphProperties&)>;

// The font route: the run's a:rPr with a run segment, else the paragraph's
// a:pPr/a:defRPr. The "font" handle check, then "paragraph index is
// missing", the exclusive claim, "paragraph index out of range" and "run
// index out of range".
Status edit_font_record(const TextView& view, const RunChange& change);
// The paragraph route: the paragraph's a:pPr.
Status edit_paragraph_record(const TextView& view, const ParagraphChange& change);

// The record a font or paragraph view reads now; none when absent.
Result<std::optional<dt::RunProperties>> read_font_record(const TextView& view);
Result<std::optional<dt::ParagraphProperties>> read_paragraph_record(const TextView& view);

// A structural edit on a staged copy of the live document published under
// `label`: `edit` gets the staged body (IndexError "owner is absent" when the
// owner is gone, ValueError "shape has no text frame" without a body); the
// proof is a text replacement or, with `append`, a text append. Gives the
// handle's resolved path.
Result<OwnerPath> run_text_transaction(const TextView& view, std::string_view kind, std::string_view suffix,
                                       std::string_view label, bool append,
                                       const std::function<Status(dt::TextBody&, const OwnerPath&)>& edit);

// A handle captured at the live revision for the resolved path of `source`
// with one more segment; IndexError "owner is absent" when it is gone.
Result<ElementHandle> capture_below(const TextView& source, SegmentKind kind, std::uint64_t index);

// The tokens of the text frame above a paragraph view, with the view's
// resolved path: a collection of the paragraph's runs that survives edits
// which retire the paragraph's own owner.
Result<ElementHandle> capture_frame_of(const TextView& paragraph);

// A handle captured at the live revision for `path`.
Result<ElementHandle> capture_text_handle(PyObject* presentation, const OwnerPath& path);

// kavlo.enum.text.<class_name>(value).
PyResult to_py_text_enum(std::string_view class_name, std::int64_t value);

}  // namespace kavlo::py
