// The theme edits as document edits: the theme part of one slide master is
// found through the master's theme relationship, its payload is edited by
// splicing (name, one typeface, one colour-scheme colour) on a staged copy
// of the document, and the copy is published. An edit that leaves the
// payload as it was publishes nothing; every other part keeps its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "dml/color.h"
#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/publish.h"

namespace kavlo::engine {

// The name of master `master`'s theme.
std::expected<void, KavloError> set_master_theme_name(Presentation& document, std::size_t master,
                                                      std::string_view name, const PublishOptions& options = {});

// One typeface of the major (`major`) or minor font collection; `slot` is
// "latin", "east_asian" or "complex_script".
std::expected<void, KavloError> set_master_theme_font(Presentation& document, std::size_t master, bool major,
                                                      std::string_view slot, std::string_view typeface,
                                                      const PublishOptions& options = {});

// One of the twelve colour-scheme slots (dk1 ... folHlink), as an sRGB colour
// without transforms.
std::expected<void, KavloError> set_master_theme_color(Presentation& document, std::size_t master,
                                                       std::string_view slot, const dml::Rgb& color,
                                                       const PublishOptions& options = {});
std::expected<void, KavloError> set_master_theme_color(Presentation& document, std::size_t master,
                                                       std::string_view slot, std::uint8_t red, std::uint8_t green,
                                                       std::uint8_t blue, const PublishOptions& options = {});

}  // namespace kavlo::engine
