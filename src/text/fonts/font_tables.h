// Readers of the few font tables the font database looks into itself: head,
// hhea, OS/2, post and name. Each works on table bytes already cut out by
// SfntFace; a field beyond the table's end reads as 0, as the metric rules
// of face loading want.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/fonts/sfnt.h"

namespace kavlo::text {

struct HeadTable {
  std::uint16_t units_per_em = 0;
  std::uint16_t mac_style = 0;  // bit 0 bold, bit 1 italic
};
HeadTable read_head(std::string_view head);

struct HheaTable {
  std::int16_t ascender = 0;
  std::int16_t descender = 0;
  std::int16_t line_gap = 0;
};
HheaTable read_hhea(std::string_view hhea);

// The OS/2 table; fields the table is too short to hold read as 0.
class Os2Table {
 public:
  explicit Os2Table(std::string_view bytes) : b_(bytes) {}
  std::size_t size() const { return b_.size(); }
  std::uint16_t version() const { return be_u16(b_, 0); }
  std::uint16_t weight_class() const { return be_u16(b_, 4); }
  std::uint16_t width_class() const { return be_u16(b_, 6); }
  // Only a table of at least 64 bytes has a selection field worth reading.
  std::uint16_t fs_selection() const { return b_.size() >= 64 ? be_u16(b_, 62) : 0; }
  std::int16_t typo_ascender() const { return be_i16(b_, 68); }
  std::int16_t typo_descender() const { return be_i16(b_, 70); }
  std::int16_t typo_line_gap() const { return be_i16(b_, 72); }
  std::uint16_t win_ascent() const { return be_u16(b_, 74); }
  std::uint16_t win_descent() const { return be_u16(b_, 76); }

  bool italic() const { return fs_selection() & 0x0001; }
  bool bold() const { return fs_selection() & 0x0020; }
  bool use_typo_metrics() const { return version() >= 4 && (fs_selection() & 0x0080); }
  bool oblique() const { return version() >= 4 && (fs_selection() & 0x0200); }

 private:
  std::string_view b_;
};

struct PostTable {
  double italic_angle = 0;  // degrees, counter-clockwise from vertical
  bool fixed_pitch = false;
};
std::optional<PostTable> read_post(std::string_view post);

// One record of a name table with its string bytes.
struct NameRecord {
  std::uint16_t platform_id = 0;
  std::uint16_t encoding_id = 0;
  std::uint16_t language_id = 0;
  std::uint16_t name_id = 0;
  std::string_view string;
};

// The records of a name table in order, up to the first one whose platform
// is above 4 or whose string lies outside the string storage. `declared` is
// the record count the table announces (which may exceed what is returned).
struct NameRecords {
  std::uint16_t declared = 0;
  std::vector<NameRecord> records;
};
NameRecords read_name_records(std::string_view name);

// The text of a record, when it is one the readers decode: Unicode and
// Windows platforms (UTF-16BE, the Windows symbol and Unicode encodings),
// and the Macintosh Roman encoding. Unpaired surrogates fail.
std::optional<std::string> decode_name(const NameRecord& record);

// The family names a face declares: its typographic family names (name id
// 16) when it decodes any, else its family names (name id 1), each once,
// the US English one first and the others in record order.
std::vector<std::string> declared_family_names(const NameRecords& names);

}  // namespace kavlo::text
