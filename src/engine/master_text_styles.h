// The levels of a slide master's text styles (p:txStyles): the title, body
// and other list styles, each with the levels 1 to 9, read and replaced one
// level at a time on the master's model.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "dml/text/model.h"
#include "engine/error.h"
#include "engine/presentation_fwd.h"

namespace kavlo::engine {

// The level's paragraph properties; none when the master has no text
// styles or the level is absent. InvalidShapeMutation "master text style"
// with, in the order checked, "level must be from 1 through 9", "master
// owner is absent or malformed" or "style must be title, body or other".
std::expected<std::optional<dml::text::ParagraphProperties>, KavloError> check_master_text_style_selector(
    const Presentation& document, std::size_t master, std::string_view style, std::size_t level);

// Replaces the level by `properties` (the master gains empty text styles
// when it has none) and marks the master changed. Levels are written in
// their order, so a new level lands between its neighbours and before any
// extension list of the style. Writing nothing when the level already holds
// equal properties. The selector's errors pass through.
std::expected<void, KavloError> edit_master_text_style(Presentation& document, std::size_t master,
                                                       std::string_view style, std::size_t level,
                                                       dml::text::ParagraphProperties properties);

}  // namespace kavlo::engine
