// Readers of single children shared by the general element readers and the
// one-pass reader of common paragraphs (paragraph_pass.h): a child of run
// properties, a child of paragraph properties, and the white-space test of
// a:t.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "dml/text/error.h"
#include "dml/text/model.h"
#include "dml/text/read_support.h"

namespace kavlo::dml::text {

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

// The slot counter and the schema groups already met while the children of
// one paragraph-properties element are read.
struct ParagraphPropertyChildState {
  std::size_t slot = 0;
  std::array<bool, 11> seen{};
};
// Adds one captured child to `properties`: `local` is its classified local
// name ("" outside DrawingML main), `scope` the element's own scope.
TextResult<void> read_paragraph_property_child(ParagraphProperties& properties, std::string_view local,
                                               std::string_view text, ParagraphPropertyChildState& state,
                                               const ElementScope& scope);

// Whether the text begins or ends with a white-space character, which
// makes an a:t preserve its space.
bool edge_whitespace(std::string_view text);

}  // namespace kavlo::dml::text
