// a:pPr and the list-style levels a:defPPr, a:lvl1pPr .. a:lvl9pPr:
// reader and writer. An element read from text keeps its source and the
// context it was read in; while the model writes the same as the model read
// again from that source, the source is written back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dml/text/error.h"
#include "dml/text/model.h"
#include "dml/text/read_support.h"
#include "xml/reader.h"

namespace kavlo::dml::text {

// Reads one element from its captured text in the parent's scope.
TextResult<ParagraphProperties> read_paragraph_properties(std::string_view text, const ElementScope& parent);
// Reads a self-closing element from its tag alone (no source, no snapshot).
TextResult<ParagraphProperties> read_empty_paragraph_properties(const xml::Event& tag, const ElementScope& parent);
// The canonical writing of the model as read from its source, under a:pPr;
// empty for an element without a source.
TextResult<std::string> paragraph_properties_read_snapshot(const ParagraphProperties& properties);

// The schema group 1..10 of a child, 0 for none.
std::size_t paragraph_property_child_group(std::string_view local);
bool is_paragraph_properties_name(std::string_view local);

// Appends the element under `element_name` (a:pPr, a:defPPr, a:lvlNpPr).
TextResult<void> write_paragraph_properties(std::string& out, const ParagraphProperties& properties,
                                            std::string_view element_name, WriteContext context = {});

}  // namespace kavlo::dml::text
