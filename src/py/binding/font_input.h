// Font inputs of the font-embedding entries: one font given as bytes, a
// path or a binary reader, and the face kind argument.
#pragma once

#include "base/limits.h"
#include "py/binding/binding.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavlo::py {

// The most bytes one font input may hold (64 MiB).
inline constexpr std::size_t kFontInputLimit = base::kMaxFontInputBytes;

enum class EmbeddedFontKind : std::uint8_t { Regular, Bold, Italic, BoldItalic };

// "regular", "bold", "italic" or "bold_italic".
std::string_view font_kind_name(EmbeddedFontKind kind);

// Exact, case-sensitive; anything else is ValueError "font kind must be
// regular, bold, italic or bold_italic".
Result<EmbeddedFontKind> parse_font_kind(std::string_view text);

// The font's bytes from bytes (or a subclass), a str or os.PathLike path to
// a file, or an object whose `read(n)` returns bytes until an empty result;
// at most `kFontInputLimit` bytes. Runs with the interpreter lock held.
Result<std::string> read_font_input(PyObject* font);

}  // namespace kavlo::py
