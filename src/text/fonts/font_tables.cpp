/*
 * Turns the raw bytes of the head, hhea, post and name tables into small structs, and name strings
 * into UTF-8. The name path has three steps: read_name_records slices the table into records,
 * decode_name converts one record by its platform and encoding, and declared_family_names filters,
 * decodes and orders the results. The records hold views into the table bytes, which must outlive
 * them; decoded strings are independent copies.
 */
#include "text/fonts/font_tables.h"

#include <algorithm>

#include "base/limits.h"

namespace kavlo::text {

namespace {

// Macintosh Roman, bytes 0x80 to 0xFF.
constexpr char16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// Does not check its input: c must be a Unicode scalar value. The callers see to that, as
// decode_utf16be rejects lone surrogates and kMacRoman holds none. U+20AC, for example, comes out
// as E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | c >> 18);
    out += char(0x80 | (c >> 12 & 0x3F));
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// One bad unit fails the whole string rather than being replaced. Empty input is not a failure and
// gives an empty string.
std::optional<std::string> decode_utf16be(std::string_view b) {
  if (b.size() % 2) return std::nullopt;
  std::string out;
  out.reserve(b.size());
  for (std::size_t i = 0; i < b.size(); i += 2) {
    char32_t c = be_u16(b, i);
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate at the very end gets 0 here, which the range check below rejects like any
      // other wrong partner.
      const char32_t low = i + 2 < b.size() ? be_u16(b, i + 2) : 0;
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    append_utf8(out, c);
  }
  return out;
}

// Language ids are numbered per platform, so the two must be tested together. Platform 0 records
// do not count as US English.
bool us_english(const NameRecord& r) {
  return (r.platform_id == 3 && r.language_id == 0x0409) || (r.platform_id == 1 && r.language_id == 0);
}

}  // namespace

HeadTable read_head(std::string_view head) { return {be_u16(head, 18), be_u16(head, 44)}; }

HheaTable read_hhea(std::string_view hhea) { return {be_i16(hhea, 4), be_i16(hhea, 6), be_i16(hhea, 8)}; }

std::optional<PostTable> read_post(std::string_view post) {
  if (post.size() < 32) return std::nullopt;
  // The angle is a signed 16.16 number: 0xFFF40000 becomes -786432, and dividing by 65536 gives
  // -12 degrees.
  const auto fixed = std::int32_t(be_u32(post, 4));
  return PostTable{fixed / 65536.0, be_u32(post, 12) != 0};
}

NameRecords read_name_records(std::string_view name) {
  NameRecords out;
  if (name.size() < 6) return out;
  out.declared = be_u16(name, 2);
  const std::size_t storage = be_u16(name, 4);
  // substr throws for a start beyond the end. The declared count is already set at this point, so
  // the caller still sees it beside an empty list.
  if (storage > name.size()) return out;
  const std::string_view strings = name.substr(storage);
  const std::size_t count = std::min<std::size_t>(out.declared, base::kMaxFontNameRecords);
  // Bounded by what the table can physically hold, so a large declared count does not reserve
  // memory for absent records: 30 bytes have room for (30 - 6) / 12 = 2.
  out.records.reserve(std::min<std::size_t>(count, (name.size() - 6) / 12));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + i * 12;
    if (at + 12 > name.size()) break;
    NameRecord r{be_u16(name, at), be_u16(name, at + 2), be_u16(name, at + 4), be_u16(name, at + 6), {}};
    const std::size_t length = be_u16(name, at + 8);
    const std::size_t offset = be_u16(name, at + 10);
    // The offset is compared first so that the subtraction cannot wrap. Records read before the
    // bad one are kept.
    if (r.platform_id > 4 || offset > strings.size() || strings.size() - offset < length) break;
    r.string = strings.substr(offset, length);
    out.records.push_back(r);
  }
  return out;
}

std::optional<std::string> decode_name(const NameRecord& record) {
  switch (record.platform_id) {
    case 0: return decode_utf16be(record.string);
    case 3:
      if (record.encoding_id == 0 || record.encoding_id == 1 || record.encoding_id == 10)
        return decode_utf16be(record.string);
      return std::nullopt;
    case 1:
      if (record.encoding_id != 0) return std::nullopt;
      {
        std::string out;
        for (const char ch : record.string) {
          // Plain char may be signed, so the byte is made unsigned before it is compared and used
          // as an index: 0x8E selects entry 14, U+00E9.
          const auto byte = std::uint8_t(ch);
          append_utf8(out, byte < 0x80 ? char32_t(byte) : char32_t(kMacRoman[byte - 0x80]));
        }
        return out;
      }
    default: return std::nullopt;
  }
}

std::vector<std::string> declared_family_names(const NameRecords& names) {
  // Names of the two ids are never mixed: id 1 is looked at only when no id 16 record decodes to a
  // non-empty text.
  for (const std::uint16_t id : {std::uint16_t{16}, std::uint16_t{1}}) {
    std::vector<std::string> found;
    bool english_found = false;
    for (const NameRecord& r : names.records) {
      if (r.name_id != id) continue;
      auto text = decode_name(r);
      if (!text || text->empty()) continue;
      const auto same = std::find(found.begin(), found.end(), *text);
      if (us_english(r) && !english_found) {
        english_found = true;
        // The erase comes before the insert because inserting would invalidate the iterator. With
        // German records "A" and "B" followed by an English "B", the list goes from A, B to B, A.
        // Later English records are treated like any others.
        if (same != found.end()) found.erase(same);
        found.insert(found.begin(), std::move(*text));
      } else if (same == found.end()) {
        found.push_back(std::move(*text));
      }
    }
    if (!found.empty()) return found;
  }
  return {};
}

}  // namespace kavlo::text
