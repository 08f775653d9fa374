// The text classes of the module: TextFrame, Paragraph, ParagraphCollection,
// Run, RunCollection, Hyperlink, Font, MasterTextStyles and TextStyleList,
// and the paragraph and run iterators.
#pragma once

#include "py/binding/binding.h"
#include "py/text/text_access.h"

namespace kavlo::py {

// --- Payloads. Every view is a `TextView`: the presentation and a handle
// whose path ends at the shape (a frame or collection), a paragraph
// segment (a paragraph, its runs, its font) or a run segment (a run, its
// font). Iterators add the next position and, for runs, the item index it
// was found at, so that a step does not walk the paragraph from its start.

struct TextFramePayload : TextView {};
struct ParagraphPayload : TextView {};
struct ParagraphCollectionPayload : TextView {};
struct RunPayload : TextView {};
struct RunCollectionPayload : TextView {};
struct HyperlinkPayload : TextView {};
struct FontPayload : TextView {};
struct MasterTextStylesPayload : TextView {};
struct TextStyleListPayload : TextView {};
struct ParagraphIteratorPayload : TextView {
  std::uint64_t position = 0;
};
struct RunIteratorPayload : TextView {
  std::uint64_t position = 0;  // the next run's ordinal
  std::uint64_t item_hint = 0;  // the item index where that run is searched from
  std::uint64_t hint_revision = 0;  // the revision the hint was taken at
};

const ClassDef& text_frame_class();
const ClassDef& paragraph_class();
const ClassDef& paragraph_collection_class();
const ClassDef& run_class();
const ClassDef& run_collection_class();
const ClassDef& hyperlink_class();
const ClassDef& font_class();
const ClassDef& master_text_styles_class();
const ClassDef& text_style_list_class();
// Not added to the module; created on first use.
const ClassDef& paragraph_iterator_class();
const ClassDef& run_iterator_class();

struct ShapePayload;
// Shape.text_frame: ValueError "shape has no text frame" for a shape
// without a text body (pictures, groups, graphic frames, connectors).
PyResult shape_text_frame(ShapePayload& shape);

// A new `TextFrame` over the shape at `shape_path` (a resolved shape path).
PyResult make_text_frame(PyObject* presentation, const OwnerPath& shape_path);
// New views below `source`: a paragraph is captured at the live revision
// for the resolved path with its segment added (the owner table knows every
// paragraph); a paragraph made with `capture` false (a master text-style
// level) and a run copy the handle and add the segment.
PyResult make_paragraph(const TextView& source, std::uint64_t index, bool capture = true);
PyResult make_run(const TextView& paragraph, std::uint64_t index);
PyResult make_font(const TextView& source);
PyResult make_paragraph_collection(const TextView& frame);
PyResult make_run_collection(const TextView& paragraph);

// SlideMaster.text_styles: a view over `master`, a handle whose path ends at
// the master segment.
PyResult make_master_text_styles(PyObject* presentation, ElementHandle master);
struct SlideMasterPayload;
PyResult slide_master_text_styles(SlideMasterPayload& master);

// The members of Paragraph that live in their own files.
Class<ParagraphPayload>& add_paragraph_format_members(Class<ParagraphPayload>& cls);
Class<ParagraphPayload>& add_paragraph_bullet_members(Class<ParagraphPayload>& cls);
Class<RunPayload>& add_run_hyperlink_members(Class<RunPayload>& cls);

// The colour of a font a colour view stands for.
enum class FontColourTarget : std::uint8_t { Colour, Highlight };
// Reads the font's colour or highlight (none when absent, or when the fill
// is not a solid colour), after the "font" handle check.
Result<std::optional<dml::ColorChoice>> read_font_colour(const TextView& font, FontColourTarget target);
// Stores the colour as given (none clears it) through the font's record,
// in place or as the master-level transaction; a highlight is first proved
// writable ("Font.highlight: ...").
Status store_font_colour(const TextView& font, FontColourTarget target, std::optional<dml::ColorChoice> colour);
// A new `ColorFormat` over the font `font`'s colour or highlight.
PyResult make_font_colour(const TextView& font, FontColourTarget target);

// Adds the classes above to the module, in the order they are listed.
Status register_text_classes(PyObject* module);

}  // namespace kavlo::py
