// a:rPr, a:endParaRPr and a:defRPr: reader and writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dml/text/error.h"
#include "dml/text/model.h"
#include "dml/text/read_support.h"
#include "xml/reader.h"

namespace kavlo::dml::text {

// Reads an element with content whose start tag `reader` has just
// returned; the reader ends after its end tag.
TextResult<RunProperties> read_run_properties(xml::Reader& reader, const xml::Event& start_tag,
                                              const ElementScope& inherited);
// Reads a self-closing run-properties element.
TextResult<RunProperties> read_empty_run_properties(const xml::Event& start_tag, const ElementScope& inherited);
// Reads the first element of a captured text, refusing content after it.
TextResult<RunProperties> parse_run_properties_fragment(std::string_view text, const ElementScope& scope);

// The schema group 1..14 of a child, 0 for none.
std::size_t run_property_child_group(std::string_view local);

// Appends the run properties under `element_name` (a:rPr, a:endParaRPr, a:defRPr).
TextResult<void> write_text_run_properties(std::string& out, const RunProperties& properties,
                                           std::string_view element_name, WriteContext context = {});

std::string_view underline_token(UnderlineKind kind);
std::string_view strike_token(StrikeKind kind);

}  // namespace kavlo::dml::text
