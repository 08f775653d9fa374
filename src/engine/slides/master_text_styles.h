// The levels of a slide master's text styles (p:txStyles): the title, body
// and other list styles, each with the levels 1 to 9, read and replaced one
// level at a time on the master's model.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "dml/text/model.h"
#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"

namespace kavlo::engine {

// The level's paragraph properties; none when the master has no text
// styles or the level is absent. InvalidShapeMutation "master text style"
// with, in the order checked, "level must be from 1 through 9", "master
// owner is absent or malformed" or "style must be title, body or other".
std::expected<std::optional<dml::text::ParagraphProperties>, KavloError> check_master_text_style_selector(
    const Presentation& document, std::size_t master, std::string_view style, std::size_t level);

// Replaces the level by `properties` in the master part's text: the level
// element (declaring the `a` prefix itself where `a` does not already stand
// for DrawingML, so that it reads back as `properties`) takes the place of
// the old one,
// or goes before the first level with a higher number, or at the end of the
// style; a master without text styles gains a p:txStyles before its
// p:extLst (or at the end). Every other byte of the part stays, and the
// master is read again from the new text and written from it. Nothing
// happens when the level already holds equal properties. The selector's
// errors pass through; InvalidShapeMutation "master text style" "master
// owner is absent"; MalformedPart of the master with "master has ambiguous
// text styles", "level source has no start token", "level source is not an
// element", "level canonical prefix is rebound", "selected master style is
// absent or ambiguous", "selected master level is ambiguous", or the text
// of a writer or reader error.
// The text of the master part `part` with level `level` of `style` set to
// `level_xml` as edit_master_text_style places it; every other byte stays.
// The MalformedPart errors above (not the writer's or reader's), or the
// selector's error for a style name.
std::expected<std::string, KavloError> splice_master_text_style_level(std::string_view part, std::string_view text,
                                                                      std::string_view style, std::size_t level,
                                                                      std::string_view level_xml);

std::expected<void, KavloError> edit_master_text_style(Presentation& document, std::size_t master,
                                                       std::string_view style, std::size_t level,
                                                       dml::text::ParagraphProperties properties);

}  // namespace kavlo::engine
