// The autofit owners of one XML text: every a:bodyPr that belongs to a text
// body the autofit code can address (p:txBody, a:txBody, the diagram
// drawing's txBody, c:rich and c:txPr), in document order, with the kind of
// autofit its body properties ask for. A streaming scan: no model is built.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "engine/document/error.h"

namespace kavlo::engine {

// Owner entry values.
inline constexpr std::uint8_t kOwnerNoAutofit = 0;
inline constexpr std::uint8_t kOwnerNormAutofit = 1;
inline constexpr std::uint8_t kOwnerShapeAutofit = 2;

// One byte per owner in the order of their a:bodyPr start tags: 0 neither
// a:normAutofit nor a:spAutoFit as a direct child, 1 a:normAutofit, 2
// a:spAutoFit (the later one wins when both appear). An a:bodyPr below an
// element of a foreign namespace is no owner. Errors are Render:
// "unbalanced autofit owner XML" or "autofit owner XML: {parser message}".
std::expected<std::vector<std::uint8_t>, KavloError> find_autofit_owners(std::string_view xml);

}  // namespace kavlo::engine
