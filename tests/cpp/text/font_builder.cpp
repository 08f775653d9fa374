/*
 * Turns a TestFace description into big-endian font bytes held in strings. face_tables encodes
 * each table by tag, lay_out puts a directory in front of those tables, and build_font or
 * build_collection returns the finished file. Because table offsets count from the start of the
 * file, lay_out must be told where its face will sit, which matters when a collection holds
 * several faces. The database helper passes fonts built this way, or none, to build_font_database
 * and reports a failure to the running test.
 */
#include "font_builder.h"

#include <cmath>

#include <gtest/gtest.h>

namespace kavlo::text::testing {

// Keeps just the low 16 bits, so callers cast signed metrics to uint16 first: a descender of -200
// becomes 0xFF38 and is written as FF 38.
void put16(std::string& out, std::uint32_t v) {
  out += char(v >> 8 & 0xFF);
  out += char(v & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

namespace {

// Converts to signed 16.16 fixed point: 400 gives 400 * 65536 = 0x01900000. The step through int32
// keeps the two's complement bits of a negative value.
std::uint32_t fixed(float v) { return std::uint32_t(std::int32_t(std::lround(v * 65536.0f))); }

// Widens each byte to one 16-bit unit, which is correct UTF-16 for ASCII text and for nothing
// beyond it.
std::string utf16be(const std::string& ascii) {
  std::string out;
  for (const char c : ascii) put16(out, std::uint8_t(c));
  return out;
}

std::string name_table(const TestFace& face) {
  struct Rec {
    std::uint16_t id;
    std::string text;
  };
  std::vector<Rec> recs;
  // An empty family writes no record with id 1, which is how a test gets a face without a family
  // name. The records are pushed in ascending id order.
  if (!face.family.empty()) recs.push_back({1, face.family});
  recs.push_back({2, "Regular"});
  if (!face.typographic_family.empty()) recs.push_back({16, face.typographic_family});
  std::string out, strings;
  put16(out, 0);
  put16(out, std::uint16_t(recs.size()));
  // The strings start after the 6-byte header and the 12-byte records: two records put them at
  // byte 30.
  put16(out, std::uint16_t(6 + 12 * recs.size()));
  for (const Rec& r : recs) {
    const std::string s = utf16be(r.text);
    put16(out, 3);
    put16(out, 1);
    put16(out, 0x0409);
    put16(out, r.id);
    put16(out, std::uint16_t(s.size()));
    // The offset is relative to the string storage, so it has to be read before this record's text
    // is appended.
    put16(out, std::uint16_t(strings.size()));
    strings += s;
  }
  return out + strings;
}

std::string fvar_table(const TestFace& face) {
  std::string out;
  put16(out, 1);
  put16(out, 0);
  put16(out, 16);  // axes array offset
  put16(out, 2);
  put16(out, std::uint16_t(face.axes.size()));
  put16(out, 20);
  put16(out, 0);   // instances
  // Size of one instance record: 4 bytes plus a 4-byte coordinate per axis, so 8 for a single
  // axis.
  put16(out, 4 + 4 * std::uint16_t(face.axes.size()));
  for (const TestAxis& a : face.axes) {
    out.append(a.tag, 4);
    put32(out, fixed(a.min));
    put32(out, fixed(a.def));
    put32(out, fixed(a.max));
    put16(out, 0);
    put16(out, 256);
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> face_tables(const TestFace& face) {
  std::map<std::string, std::string> t;
  std::string head;
  put32(head, 0x00010000);
  put32(head, 0x00010000);
  put32(head, 0);
  put32(head, 0x5F0F3CF5);
  put16(head, 0);
  put16(head, face.units_per_em);
  head.append(16, '\0');  // created, modified
  // The bounding box as xMin, yMin, xMax, yMax, with its vertical extent taken from the face's
  // descender and ascender.
  put16(head, 0); put16(head, std::uint16_t(face.descender)); put16(head, 1000); put16(head, std::uint16_t(face.ascender));
  // Bit 0 of macStyle marks bold and bit 1 italic, derived here from the same weight and
  // fs_selection that go into OS/2.
  put16(head, ((face.weight >= 700) ? 1 : 0) | ((face.fs_selection & 1) ? 2 : 0));
  put16(head, 8); put16(head, 2); put16(head, 0); put16(head, 0);
  t["head"] = head;
  std::string hhea;
  put32(hhea, 0x00010000);
  put16(hhea, std::uint16_t(face.ascender));
  put16(hhea, std::uint16_t(face.descender));
  put16(hhea, std::uint16_t(face.line_gap));
  hhea.append(24, '\0');
  put16(hhea, 0);  // numberOfHMetrics
  t["hhea"] = hhea;
  std::string maxp;
  put32(maxp, 0x00005000);
  put16(maxp, 1);
  t["maxp"] = maxp;
  if (face.os2) {
    std::string os2;
    put16(os2, face.os2_version);
    put16(os2, 500);
    put16(os2, face.weight);
    put16(os2, face.width);
    // The four fields so far take 8 bytes; 54 zeros bring fs_selection to its fixed position at
    // byte 62.
    os2.append(62 - os2.size(), '\0');
    put16(os2, face.fs_selection);
    put16(os2, 0x20); put16(os2, 0x7E);
    put16(os2, std::uint16_t(face.typo_ascender));
    put16(os2, std::uint16_t(face.typo_descender));
    put16(os2, std::uint16_t(face.typo_line_gap));
    put16(os2, face.win_ascent);
    put16(os2, face.win_descent);
    os2.append(96 - os2.size(), '\0');
    t["OS/2"] = os2;
  }
  t["name"] = name_table(face);
  if (!face.axes.empty()) t["fvar"] = fvar_table(face);
  // Removal runs before addition, so a tag named in both omit and extra ends up present with the
  // extra bytes.
  for (const std::string& tag : face.omit) t.erase(tag);
  for (const auto& [tag, bytes] : face.extra) t[tag] = bytes;
  return t;
}

namespace {

// The directory and tables of one face placed at `base` in a file.
std::string lay_out(const std::map<std::string, std::string>& tables, std::uint32_t magic, std::size_t base) {
  std::string out;
  put32(out, magic);
  put16(out, std::uint16_t(tables.size()));
  put16(out, 0); put16(out, 0); put16(out, 0);
  std::size_t offset = base + 12 + 16 * tables.size();
  std::string body;
  // The map iterates in byte order of the tags, which gives the sorted directory an sfnt expects.
  for (const auto& [tag, bytes] : tables) {
    out.append(tag.data(), 4);
    put32(out, 0);
    put32(out, std::uint32_t(offset));
    put32(out, std::uint32_t(bytes.size()));
    std::string padded = bytes;
    // The outer remainder keeps an aligned table from gaining 4 bytes: a size of 30 gets 2 zeros,
    // a size of 32 none. The directory holds the unpadded size, while the next offset counts the
    // padding.
    padded.append((4 - padded.size() % 4) % 4, '\0');
    body += padded;
    offset += padded.size();
  }
  return out + body;
}

}  // namespace

std::string build_sfnt(const std::map<std::string, std::string>& tables, std::uint32_t magic) {
  return lay_out(tables, magic, 0);
}

std::string build_font(const TestFace& face) { return build_sfnt(face_tables(face)); }

std::string build_collection(const std::vector<TestFace>& faces) {
  std::string out = "ttcf";
  put32(out, 0x00010000);
  put32(out, std::uint32_t(faces.size()));
  // The 12 bytes written so far plus one 4-byte offset per face: with two faces the first one
  // starts at byte 20.
  const std::size_t header = out.size() + 4 * faces.size();
  std::string body;
  std::vector<std::uint32_t> offsets;
  for (const TestFace& face : faces) {
    offsets.push_back(std::uint32_t(header + body.size()));
    body += lay_out(face_tables(face), 0x00010000, header + body.size());
  }
  for (const std::uint32_t o : offsets) put32(out, o);
  return out + body;
}

FontDatabase database(std::vector<CallerFont> fonts) {
  auto db = build_font_database({}, std::move(fonts));
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
  // After a failure the caller goes on with an empty database.
  EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().message);
  return db ? std::move(*db) : FontDatabase();
}

}  // namespace kavlo::text::testing
