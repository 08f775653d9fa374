// Font faces as a deck stores them: the check that a byte string is one
// usable sfnt face (TrueType or OpenType), and the decoding of a stored
// font-data part, which holds either a bare face or an Embedded OpenType
// (EOT) wrapper around one. Compressed or scrambled wrappers are recognised
// but never undone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kavlo::pml {

// A table of a face: its offset and length in the face's bytes.
struct FontTableRange {
  std::size_t offset = 0;
  std::size_t length = 0;
  bool operator==(const FontTableRange&) const = default;
};

// A face that passed validate_font_face, with the three tables an EOT
// header is made from.
struct ValidatedFace {
  std::string_view bytes;
  FontTableRange os2;
  FontTableRange head;
  FontTableRange name;
};

// Checks the sfnt header, the table directory (1 to 512 tables, every table
// inside the input, no tag twice, no non-empty table inside the directory),
// the presence and least sizes of OS/2, head and name, and the name table's
// records. The input is at most 64 MiB. Never reads outside `bytes`. The
// error is the message to show, e.g. "embedded font has no name table".
std::expected<ValidatedFace, std::string> validate_font_face(std::string_view bytes);

// The Embedded OpenType wrapper (version 0x00020001, no compression, no
// scrambling) a deck stores a face in: the header filled from the face's
// OS/2, head and name tables, the family, style, version and full names in
// UTF-16LE, no root string, then the face unchanged. Fails with "embedded
// font is too large for Embedded OpenType" when a size does not fit its field.
std::expected<std::string, std::string> build_eot_wrapper(const ValidatedFace& face);

// How a stored part holds its face.
enum class FontDataFormat : std::uint8_t { Eot, CompressedEot, Sfnt, Unknown };

// "eot", "compressed_eot", "sfnt", "unknown".
std::string_view font_data_format_name(FontDataFormat format);

// A stored part decoded: its format and, where the module can give it, the
// face's bytes (a view into the payload).
struct DecodedFontData {
  FontDataFormat format = FontDataFormat::Unknown;
  std::optional<std::string_view> face;
};

// A bare face that validates is "sfnt" with the whole payload; a well-formed
// EOT wrapper is "compressed_eot" (never decoded) when its flags ask for
// compression, else "eot", with its font data only when the flags are 0 and
// that data validates; anything else is "unknown".
DecodedFontData decode_font_data(std::string_view payload);

}  // namespace kavlo::pml
