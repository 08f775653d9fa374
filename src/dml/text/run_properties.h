// a:rPr, a:endParaRPr and a:defRPr: reader and writer.
#pragma once

#include <array>
#include <cstddef>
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

// The slot counter and the schema groups already met while the children of
// one run-properties element are read.
struct RunPropertyChildState {
  std::size_t slot = 0;
  std::array<bool, 15> seen{};
};
// Adds one captured child of a run-properties element to `properties`:
// `local` is its classified local name ("" outside DrawingML main).
TextResult<void> read_run_property_child(RunProperties& properties, std::string_view local, std::string child_text,
                                         RunPropertyChildState& state, const ElementScope& scope);

// The schema group 1..14 of a child, 0 for none.
std::size_t run_property_child_group(std::string_view local);

// Appends the run properties under `element_name` (a:rPr, a:endParaRPr, a:defRPr).
TextResult<void> write_text_run_properties(std::string& out, const RunProperties& properties,
                                           std::string_view element_name);

std::string_view underline_token(UnderlineKind kind);
std::string_view strike_token(StrikeKind kind);

}  // namespace kavlo::dml::text
