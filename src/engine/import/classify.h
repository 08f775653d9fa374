// Which relationships of a slide about to be imported can be carried into
// another package: checked for every selected slide and its notes slide
// before anything is staged. A refusal names the part and the relationship
// Type. The parts walked are recorded, so a part that several slides reach
// is read once per import.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/document/error.h"
#include "opc/package.h"

namespace kavlo::engine {

// The operation every refusal of a slide import names.
inline constexpr std::string_view kImportSlideLabel = "import slide";

using PartNameSet = std::unordered_set<std::string>;

// `owner_slide` is the source slide of a notes slide, none for a slide;
// `modern_comments` the slide's modern comment part, when it has one.
std::expected<void, KavloError> classify_slide_relationships(const opc::Package& source, std::string_view part,
                                                             const std::optional<std::string>& owner_slide,
                                                             const std::optional<std::string>& modern_comments,
                                                             PartNameSet& diagrams, PartNameSet& charts);

// A chart-like part (reached by `reaching_type`) and everything below it:
// a chart may bring its style, colour style, theme override, workbook, OLE
// object and user shapes; any other part only images.
std::expected<void, KavloError> classify_chart_part_relationships(const opc::Package& source, std::string_view part,
                                                                  std::string_view reaching_type,
                                                                  PartNameSet& visited);

// The "{part} has an internal relationship of type {type}, which is not
// carried" refusal of "import slide".
KavloError not_carried(std::string_view part, std::string_view type);

}  // namespace kavlo::engine
