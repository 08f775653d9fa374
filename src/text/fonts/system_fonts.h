// The faces of the system's font directories, used for characters that no
// face of a render call covers: fontconfig's list of the installed fonts
// (with the character set fontconfig keeps for each), read once per
// process on first need, and the font files read as they are chosen.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "text/fonts/font_database.h"

namespace kavlo::text {

// Adds to `db` the installed face that covers the most of `characters`,
// when it covers more than `covered` of them (the count of the best face
// the database already holds), and returns its record's position. Faces
// of the bold and italic style asked for are preferred among equals.
// Nothing when no installed face does better, when the list cannot be
// read, or when the call has already taken in its bound of system files.
std::optional<std::size_t> add_system_fallback_face(FontDatabase& db, const std::vector<char32_t>& characters,
                                                    bool bold, bool italic, std::size_t covered);

// Switches the system search off (and on again) for the whole process;
// tests use it to see the behaviour of a machine without installed fonts.
void set_system_fonts_enabled(bool enabled);

}  // namespace kavlo::text
