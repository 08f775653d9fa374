// Structural equality of the text model: when two bodies, list styles,
// paragraph properties or run properties are the same.
//
// Typed fields and retained content (retained attributes, retained
// fragments with their slots) take part; the source data that only records
// how an element was written (names as written, attribute texts and tokens,
// namespace bindings, start tags, the body-properties capture) does not,
// except where the namespace rules below read it:
// - run properties and hyperlinks skip the canonical declarations (xmlns:a
//   of DrawingML, xmlns:r of relationships) in their retained attributes;
// - paragraph properties drop declarations the other side has in scope,
//   compare the rest sorted, then the declarations their source needs;
// - list styles skip declarations and compare the prefix maps their start
//   tags declare (an unreadable tag is unequal).
// Pure, symmetric predicates that never fail; a record compared with itself
// is equal without a walk.
#pragma once

#include "dml/text/model.h"

namespace kavlo::dml::text {

bool text_bodies_equal(const TextBody& a, const TextBody& b);
bool list_styles_equal(const ListStyle& a, const ListStyle& b);
bool paragraph_properties_equal(const ParagraphProperties& a, const ParagraphProperties& b);
bool run_properties_equal(const RunProperties& a, const RunProperties& b);
bool text_paragraphs_equal(const TextParagraph& a, const TextParagraph& b);
bool text_hyperlinks_equal(const TextHyperlink& a, const TextHyperlink& b);
bool text_contents_equal(const TextContent& a, const TextContent& b);

}  // namespace kavlo::dml::text
