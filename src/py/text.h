// The text classes of the module: TextFrame, Paragraph, ParagraphCollection,
// Run, RunCollection, Hyperlink, Font, MasterTextStyles and TextStyleList,
// and the paragraph and run iterators.
#pragma once

#include "py/binding.h"

namespace kavlo::py {

// --- Payloads of the live classes (filled in with their members).

struct TextFramePayload {};
struct ParagraphPayload {};
struct ParagraphCollectionPayload {};
struct RunPayload {};
struct RunCollectionPayload {};
struct HyperlinkPayload {};
struct FontPayload {};
struct MasterTextStylesPayload {};
struct TextStyleListPayload {};
struct ParagraphIteratorPayload {};
struct RunIteratorPayload {};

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

// Adds the classes above to the module, in the order they are listed.
Status register_text_classes(PyObject* module);

}  // namespace kavlo::py
