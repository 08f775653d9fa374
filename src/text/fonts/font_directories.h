// Caller fonts: the font files of the caller's font directories, named by
// their stems, followed by the (name, bytes) pairs the caller gives.
#pragma once

#include <cerrno>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "text/error.h"

namespace kavlo::text {

// One font the caller supplies: a name and the whole font file.
struct CallerFont {
  std::string name;
  base::SharedBytes data;
};

// A directory path that cannot be examined or is not a directory, found
// before any directory is listed. `error_number` is the system's error
// (ENOTDIR for a path that is not a directory); callers raise the matching
// OSError. The message is "font directory {}: {}" or "font directory {} is
// not a directory".
struct FontDirectoryOsError {
  int error_number = 0;
  std::string message;
  bool operator==(const FontDirectoryOsError&) const = default;
};

using FontDirectoryFailure = std::variant<FontDirectoryOsError, LayoutError>;

// The fonts of `directories`, directory by directory, each directory's
// files in ascending byte order of their names. Only regular files (links
// followed) with the extension ttf, otf or ttc in any case are read; other
// entries are skipped. Each file is at most 64 MiB and must parse as a font
// (face 0); its stem must be UTF-8. The first failure ends the call.
std::expected<std::vector<CallerFont>, FontDirectoryFailure> load_font_directories(
    std::span<const std::string> directories);

// Reads the whole of a regular file, at most the 64 MiB font size bound.
// Nothing (and no error) when the path is not a regular file.
std::expected<std::optional<std::string>, LayoutError> read_font_file(const std::string& path);

// The message of a font file over the size bound.
std::string font_file_too_large_message(std::string_view path);

}  // namespace kavlo::text
