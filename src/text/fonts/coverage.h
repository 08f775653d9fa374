// Which characters a face can draw, and which face draws the most of a set
// of characters a requested face lacks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "text/error.h"
#include "text/fonts/face_coverage.h"
#include "text/fonts/font_database.h"
#include "text/fonts/sfnt.h"

namespace kavlo::text {

// Families tried, in order, for characters the requested face lacks.
extern const std::string_view kCharacterFallbackFamilies[30];

// Whether the face's character map maps `c` to a glyph, in one of its
// Unicode subtables: platform 0, platform 3 encoding 1, and platform 3
// encoding 10 in formats 12 and 13.
bool face_has_glyph(const SfntFace& face, char32_t c);

// The characters of `text` the face of record `position` does not cover,
// each once, in order of first occurrence; control characters and white
// space are never reported. A face that fails to parse reports nothing.
std::vector<char32_t> missing_characters(const FontDatabase& db, std::size_t position, std::string_view text);

// Whether the face of `id` covers every character of `text` that
// `missing_characters` would report; true when no record has that id or
// its face does not parse (there is nothing to fall back from).
bool face_covers_text(const FontDatabase& db, FontId id, std::string_view text);

// The face that covers all of `characters`, else the one covering the most,
// else nothing.
std::optional<FontId> fallback_faces_for_characters(FontDatabase& db, const std::vector<char32_t>& characters,
                                                    bool bold, bool italic);

// The face for a text: the requested family's face, or the fallback face
// for the characters it lacks.
std::expected<FontId, LayoutError> resolve_font_for_text(FontDatabase& db, std::optional<std::string_view> family,
                                                         bool bold, bool italic, std::string_view text);

void remember_fallback_face(FontDatabase& db, bool bold, bool italic, std::size_t position);

}  // namespace kavlo::text
