// The bullet members of paragraph properties: a:buClr, a:buSzPct/a:buSzPts
// and a:buNone/a:buAutoNum/a:buChar, readers and writers. a:buFont is a
// text font (font.h). A picture bullet (a:buBlip) stays a retained child of
// its paragraph properties; its picture is read from the retained bytes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dml/text/error.h"
#include "dml/text/model.h"

namespace kavlo::dml::text {

// Reads a captured a:buClr. Nothing (and no error) when its only colour is
// one the colour model does not read (scrgbClr, hslClr): the caller keeps
// the element whole as a retained child.
TextResult<std::optional<BulletColour>> read_bullet_colour(std::string_view text);
TextResult<BulletSize> read_bullet_size(std::string_view text);
// `local` is buNone, buAutoNum or buChar.
TextResult<BulletKind> read_bullet_kind(std::string_view text, std::string_view local);

// The index 0..40 of an auto-numbering scheme name, or 255.
AutoNumberScheme parse_autonumber_scheme(std::string_view name);
std::string_view autonumber_scheme_name(AutoNumberScheme scheme);
// Checks the val text of a:buSzPct.
TextResult<void> parse_bullet_size_percentage(std::string_view text);

// The retained a:buBlip among paragraph-property children; null when there
// is none.
const RetainedFragment* find_picture_bullet(std::span<const RetainedFragment> fragments);
// The relationship id of the picture of an a:buBlip (the embed attribute of
// its a:blip), read from the element's bytes; none when its blip names no
// embedded picture.
TextResult<std::optional<std::string>> read_picture_bullet_embed(std::string_view bytes);

TextResult<void> write_bullet_colour(std::string& out, const BulletColour& colour);
TextResult<void> write_bullet_size(std::string& out, const BulletSize& size);
TextResult<void> write_bullet_kind(std::string& out, const BulletKind& kind);

}  // namespace kavlo::dml::text
