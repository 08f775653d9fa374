// Text bodies of table cells that edits create or combine: an empty body, a
// blank body formatted after a neighbour, and the move of one cell's
// paragraphs into another's when cells are merged.
#pragma once

#include "dml/table/shared_box.h"
#include "dml/text/model.h"

namespace kavlo::dml::table {

// Empty body properties, no list style, one empty paragraph.
text::TextBody new_empty_cell_body();
// The same body, one value shared by every cell given it (copied when a
// cell changes it).
const SharedBox<text::TextBody>& shared_empty_cell_body();
// The template's body properties and list style and one paragraph without
// runs: the first paragraph's properties, and the first run's formatting
// (else the paragraph's end properties) as its end-of-paragraph properties.
text::TextBody blank_text_body_like(const text::TextBody& source);
// Whether the body's joined paragraph text is empty.
bool body_text_empty(const text::TextBody& body);
// When `taken` holds text, its paragraphs move into `origin` (replacing an
// origin without text, else after its last paragraph) and `taken` keeps one
// empty paragraph.
void merge_text_bodies(text::TextBody& taken, text::TextBody& origin);

}  // namespace kavlo::dml::table
