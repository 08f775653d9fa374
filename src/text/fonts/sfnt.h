// The checked view of one face of an OpenType or TrueType file, or of one
// face of a font collection: the table directory is read once, with every
// offset checked against the file, and the three tables every later reader
// relies on (head, hhea, maxp) are known to be present and long enough.
// Nothing here allocates; the view borrows the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <string_view>

namespace kavlo::text {

// Why a face could not be read.
enum class FaceParseError : std::uint8_t {
  MalformedFont,
  UnknownMagic,
  FaceIndexOutOfBounds,
  NoHeadTable,
  NoHheaTable,
  NoMaxpTable,
};

// "malformed font", "unknown magic", "face index is out of bounds", "the
// head table is missing or malformed", and the same for hhea and maxp.
std::string_view describe_face_parse_error(FaceParseError error);
// The kind's name: "MalformedFont", "UnknownMagic", "FaceIndexOutOfBounds",
// "NoHeadTable", "NoHheaTable" or "NoMaxpTable".
std::string_view face_parse_error_kind(FaceParseError error);

// A four-byte table tag as the big-endian number the directory holds.
constexpr std::uint32_t sfnt_tag(const char (&t)[5]) {
  return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
         std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint32_t(std::uint8_t(t[3]));
}

// Big-endian fields; reading past the end gives 0.
inline std::uint16_t be_u16(std::string_view b, std::size_t at) {
  if (at > b.size() || b.size() - at < 2) return 0;
  return std::uint16_t(std::uint8_t(b[at]) << 8 | std::uint8_t(b[at + 1]));
}
inline std::int16_t be_i16(std::string_view b, std::size_t at) { return std::int16_t(be_u16(b, at)); }
inline std::uint32_t be_u32(std::string_view b, std::size_t at) {
  return std::uint32_t(be_u16(b, at)) << 16 | be_u16(b, at + 2);
}

// How many faces a file holds by its header: the collection's count for a
// "ttcf" file of at least 12 bytes, else 1. The count is not checked.
std::uint32_t declared_face_count(std::string_view file);

class SfntFace {
 public:
  // Face `index` of `file` (0 for a single-face file).
  static std::expected<SfntFace, FaceParseError> parse(std::string_view file, std::uint32_t index);

  // The bytes of a table, or nothing when the face has none or its record
  // points outside the file. The tables the readers use (kKnownTables) are
  // found in one pass at parsing; others are looked for each time.
  std::optional<std::string_view> table(std::uint32_t tag) const;
  std::string_view head() const { return head_; }
  std::string_view hhea() const { return hhea_; }
  std::string_view maxp() const { return maxp_; }
  std::uint32_t index() const { return index_; }

 private:
  static constexpr std::uint32_t kKnownTables[] = {sfnt_tag("head"), sfnt_tag("hhea"), sfnt_tag("maxp"),
                                                   sfnt_tag("OS/2"), sfnt_tag("name"), sfnt_tag("post"),
                                                   sfnt_tag("cmap"), sfnt_tag("fvar")};
  static constexpr std::size_t kKnownCount = std::size(kKnownTables);

  std::optional<std::string_view> scan(std::uint32_t tag) const;

  std::string_view file_;
  std::size_t directory_ = 0;  // offset of the first table record
  std::uint16_t table_count_ = 0;
  std::uint32_t index_ = 0;
  std::string_view head_, hhea_, maxp_;
  // Per known table: whether the directory has it, and its bytes when they
  // lie inside the file.
  bool known_listed_[kKnownCount] = {};
  std::optional<std::string_view> known_[kKnownCount];
};

}  // namespace kavlo::text
