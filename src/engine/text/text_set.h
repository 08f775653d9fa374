// Replacing the whole text of one shape: its paragraphs become the lines of
// the new text, the first paragraph's and run's properties carried over; a
// p:sp without a text body gets an empty one first.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/resolve.h"

namespace kavlo::engine::shapes {

inline constexpr std::string_view kSetTextLabel = "set text";

// Only a p:sp takes text; every other kind is refused.
std::expected<void, KavloError> set_shape_text_at(Presentation& document, PartOwner owner,
                                                  std::span<const std::size_t> path, std::string_view text);

}  // namespace kavlo::engine::shapes
