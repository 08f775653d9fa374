// Edits of a theme part's payload by splicing: the theme name, one typeface
// of the font scheme, one colour of the colour scheme. Each finds the bytes
// to change with locate_theme_element, replaces exactly those, and checks
// that the result still reads as a theme; every other byte stays. An edit
// to the present value gives the payload back unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "dml/color.h"
#include "engine/document/error.h"
#include "engine/themes/theme_locate.h"

namespace kavlo::engine {

// The payload with the value of the located attribute `name` replaced
// (escaped); unchanged when the value is already that.
std::expected<std::string, KavloError> replace_located_attribute_value(std::string_view payload,
                                                                       const std::vector<LocatedAttribute>& attributes,
                                                                       std::string_view name, std::string_view value);

// The payload without the colour transforms of `slot`'s srgbClr.
std::expected<std::string, KavloError> strip_slot_color_transforms(std::string_view payload, std::string_view slot);

// Whether `kind` (sysClr, hslClr, ...) carries only attributes that replacing
// it by an sRGB colour may drop.
bool theme_slot_color_attributes_allowed(const std::vector<LocatedAttribute>& attributes, std::string_view kind);

// The edits on one theme part; `part_name` names it in MalformedPart errors
// when the result no longer reads as a theme.
std::expected<std::string, KavloError> edit_theme_name(std::string_view part_name, std::string_view payload,
                                                       std::string_view name);
// `major` picks a:majorFont over a:minorFont; `slot` is latin, east_asian or complex_script.
std::expected<std::string, KavloError> edit_theme_font(std::string_view part_name, std::string_view payload, bool major,
                                                       std::string_view slot, std::string_view typeface);
// `slot` (dk1 ... folHlink) becomes the sRGB colour `color` without
// transforms; the edited part must read back with exactly that colour there.
std::expected<std::string, KavloError> edit_theme_color(std::string_view part_name, std::string_view payload,
                                                        std::string_view slot, const dml::Rgb& color);
std::expected<std::string, KavloError> edit_theme_color(std::string_view part_name, std::string_view payload,
                                                        std::string_view slot, std::uint8_t red, std::uint8_t green,
                                                        std::uint8_t blue);

}  // namespace kavlo::engine
