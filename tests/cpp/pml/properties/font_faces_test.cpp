// The face check and the decoding of stored font-data parts, on faces
// assembled table by table in the test.
#include "pml/properties/font_faces.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace font_faces_test {

namespace {

using kavlo::pml::decode_font_data;
using kavlo::pml::FontDataFormat;
using kavlo::pml::validate_font_face;

// Writes the two low bytes high byte first, the order sfnt tables use. The masks drop anything
// above 16 bits, so 0x12345 is stored as 23 45.
void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
  s.push_back(static_cast<char>(v & 0xFF));
}
// Built from two put16 calls, high half first: 0x00010203 becomes 00 01 02 03.
void put32(std::string& s, std::uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xFFFF);
}
// Low byte first, as the EOT header wants it. The face inside the wrapper stays big-endian, so
// both families of helpers are needed and must not be mixed.
void le16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// The low half goes first here, the reverse of put32: 0x00010000 becomes 00 00 01 00.
void le32(std::string& s, std::uint32_t v) {
  le16(s, v & 0xFFFF);
  le16(s, v >> 16);
}

// The tag has to be exactly four bytes. sfnt() appends it without padding and counts 16 bytes for
// each directory entry, so a shorter tag would shift every later field.
struct Table {
  std::string tag;
  std::string data;
};

// An sfnt with `tables` laid out after the directory in order.
std::string sfnt(const std::vector<Table>& tables, std::string_view version = std::string_view("\0\1\0\0", 4)) {
  std::string out(version);
  put16(out, static_cast<std::uint32_t>(tables.size()));
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  // Table data starts after the 12-byte header and one 16-byte entry per table, so with three
  // tables the first one lies at 12 + 48 = 60.
  std::size_t offset = 12 + 16 * tables.size();
  for (const Table& t : tables) {
    out += t.tag;
    // The checksum field stays zero. Faces built this way are expected to pass, so the check
    // cannot depend on it.
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(offset));
    put32(out, static_cast<std::uint32_t>(t.data.size()));
    // Tables follow each other without padding to four bytes, so a 78-byte table at 60 puts the
    // next one at 138.
    offset += t.data.size();
  }
  for (const Table& t : tables) out += t.data;
  return out;
}

// Only the version is filled in. The size must be at least 2, or the resize would cut the version
// off again.
std::string os2(std::uint32_t version, std::size_t size) {
  std::string t;
  put16(t, version);
  t.resize(size, '\0');
  return t;
}

// A name table with the given (platform, length) records, strings zeroed.
std::string name_table(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& records) {
  std::string t;
  put16(t, 0);
  put16(t, static_cast<std::uint32_t>(records.size()));
  // Offset of the string storage: 6 header bytes plus 12 per record, so 18 for one record.
  put16(t, static_cast<std::uint32_t>(6 + 12 * records.size()));
  std::uint32_t at = 0;
  for (const auto& [platform, length] : records) {
    put16(t, platform);
    put16(t, 1);
    put16(t, 0);
    put16(t, 1);
    put16(t, length);
    put16(t, at);
    at += length;
  }
  // By now `at` is the sum of all string lengths, so the storage grows to exactly what the records
  // claim.
  t.resize(t.size() + at, '\0');
  return t;
}

// The smallest face the tests use: OS/2 at 60, head at 138 and name at 192, which takes 6 + 12 + 4
// = 22 bytes, 214 in all. Other tests patch bytes at fixed positions and rely on this layout.
std::string tiny_face() {
  return sfnt({{"OS/2", os2(0, 78)}, {"head", std::string(54, '\0')}, {"name", name_table({{3, 4}})}});
}

TEST(FontFaceCheck, AcceptsSmallFacesOfEachSfntKind) {
  for (std::string_view tag : {std::string_view("\0\1\0\0", 4), std::string_view("true"), std::string_view("OTTO")}) {
    const std::string face =
        sfnt({{"OS/2", os2(4, 96)}, {"head", std::string(54, '\0')}, {"name", name_table({})}}, tag);
    auto checked = validate_font_face(face);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(checked->os2.length, 96u);
    // The head table comes second, behind 12 + 48 directory bytes and the 96 bytes of OS/2, at
    // 156.
    EXPECT_EQ(checked->head.offset, 12u + 16 * 3 + 96);
  }
}

TEST(FontFaceCheck, RefusesWithTheFirstFailingRule) {
  const std::string head(54, '\0');
  const std::string name = name_table({});
  const std::string directory = "embedded font bytes have a malformed sfnt table directory";
  std::string overlapping = tiny_face();
  // The first entry starts at byte 12 and its offset field at +8. Index 3 is the low byte, so the
  // offset changes from 60 to 20.
  overlapping[12 + 8 + 3] = 20;  // the first table now starts inside the directory
  std::string duplicate = sfnt({{"OS/2", os2(0, 78)}, {"OS/2", os2(0, 78)}, {"head", head}, {"name", name}});
  std::string beyond = tiny_face();
  // The length field is at +12, and byte 2 of it turns 0x4E (78) into 0x7F4E, or 32590, in a face
  // of 214 bytes.
  beyond[12 + 12 + 2] = 0x7F;  // the first table's length runs past the end
  // The rows pin limits from both sides together with the accepting test: OS/2 needs 78 bytes for
  // version 0 and 96 for version 4, while version 5 is refused at 96. The odd length 3 for
  // platform 3 counts as a directory error.
  const std::pair<std::string, std::string> cases[] = {
      {"OT", "embedded font bytes are not a supported sfnt font"},
      {"wOFF....", "embedded font bytes are not a supported sfnt font"},
      {"ttcf\0\0\0\0", "a font collection cannot be embedded, pass one TrueType or OpenType face"},
      {std::string("\0\1\0\0\0", 5), directory},
      {sfnt({}), directory},
      {overlapping, directory},
      {duplicate, directory},
      {beyond, directory},
      {sfnt({{"head", head}, {"name", name}}), "embedded font has no OS/2 table"},
      {sfnt({{"OS/2", os2(0, 78)}, {"name", name}}), "embedded font has no head table"},
      {sfnt({{"OS/2", os2(0, 78)}, {"head", head}}), "embedded font has no name table"},
      {sfnt({{"OS/2", os2(0, 77)}, {"head", head}, {"name", name}}), "embedded font has a truncated OS/2 or head table"},
      {sfnt({{"OS/2", os2(0, 78)}, {"head", std::string(53, '\0')}, {"name", name}}),
       "embedded font has a truncated OS/2 or head table"},
      {sfnt({{"OS/2", os2(4, 95)}, {"head", head}, {"name", name}}, "OTTO"), "embedded font has a truncated OS/2 table"},
      {sfnt({{"OS/2", os2(5, 96)}, {"head", head}, {"name", name}}), "embedded font has a truncated OS/2 table"},
      {sfnt({{"OS/2", os2(0, 78)}, {"head", head}, {"name", name_table({{3, 3}})}}), directory},
  };
  for (const auto& [bytes, message] : cases) {
    auto checked = validate_font_face(bytes);
    ASSERT_FALSE(checked) << message;
    EXPECT_EQ(checked.error(), message);
  }
  EXPECT_TRUE(validate_font_face(sfnt({{"OS/2", os2(0, 78)}, {"head", head}, {"name", name_table({{1, 3}})}})))
      << "odd lengths are fine outside UTF-16 platforms";
}

TEST(FontFaceCheck, TableCountBounds) {
  std::string face = tiny_face();
  face[4] = 0x02;  // 512 + 3 tables: the directory would run past the input
  // With the low byte cleared the count reads 0x0200, or 512. Such a directory would need 12 + 16
  // * 512 = 8204 bytes, and the face has 214.
  face[5] = 0x00;
  EXPECT_FALSE(validate_font_face(face));
  std::vector<Table> many;
  many.push_back({"OS/2", os2(0, 78)});
  many.push_back({"head", std::string(54, '\0')});
  many.push_back({"name", name_table({})});
  // Adding 1000 and dropping the first digit pads the number to three digits, so 3 gives "t003"
  // and 511 gives "t511": distinct four-byte tags, as the directory requires.
  for (int i = 3; i < 512; ++i) many.push_back({"t" + std::to_string(1000 + i).substr(1), ""});
  EXPECT_TRUE(validate_font_face(sfnt(many))) << "512 tables pass";
  many.push_back({"zzzz", ""});
  EXPECT_FALSE(validate_font_face(sfnt(many))) << "513 tables fail";
}

// An EOT wrapper of version 0x00010000 around `data`, with `flags`.
std::string eot(std::string_view data, std::uint32_t flags = 0) {
  std::string header;
  le32(header, 0);  // EOTSize, set below
  le32(header, static_cast<std::uint32_t>(data.size()));
  le32(header, 0x00010000);
  le32(header, flags);
  // Zero-fills up to byte 34, where the magic number belongs. A field added before this point must
  // still end at or below 34.
  header.resize(34, '\0');
  le16(header, 0x504C);
  // The fixed part ends at 80. Four names of 6 bytes each follow, so the font data starts at 104.
  header.resize(80, '\0');
  for (int i = 0; i < 4; ++i) {
    le16(header, 0);  // padding
    le16(header, 2);  // name size
    header += std::string("A\0", 2);
  }
  std::string out = header + std::string(data);
  const auto size = static_cast<std::uint32_t>(out.size());
  // The total is known only once the data is appended, so its four bytes are patched in
  // afterwards, low byte first. For the tiny face it is 104 + 214 = 318.
  out[0] = static_cast<char>(size & 0xFF);
  out[1] = static_cast<char>((size >> 8) & 0xFF);
  out[2] = static_cast<char>((size >> 16) & 0xFF);
  out[3] = static_cast<char>(size >> 24);
  return out;
}

TEST(FontDataDecode, FormatsAndFaces) {
  const std::string face = tiny_face();
  std::string bad_magic = eot(face);
  // Clears the low byte of the magic number 0x504C.
  bad_magic[34] = 0;
  std::string short_data = eot(face);
  // Lowers the low byte of the declared data size, 214 to 213, while all 214 bytes remain in
  // place.
  short_data[4] = static_cast<char>(short_data[4] - 1);
  struct Case {
    const char* what;
    std::string payload;
    FontDataFormat format;
    bool has_face;
  };
  // The two flagged rows wrap the same plain bytes as the accepted one, so the flags alone change
  // the outcome. A wrapper can be recognised, as with garbage inside, and still give no face.
  const Case cases[] = {
      {"bare face", face, FontDataFormat::Sfnt, true},
      {"plain wrapper", eot(face), FontDataFormat::Eot, true},
      {"scrambled wrapper", eot(face, 0x10000000), FontDataFormat::Eot, false},
      {"compressed wrapper", eot(face, 0x4), FontDataFormat::CompressedEot, false},
      {"wrapper of garbage", eot(std::string(100, 'x')), FontDataFormat::Eot, false},
      {"wrong magic", bad_magic, FontDataFormat::Unknown, false},
      {"data size off by one", short_data, FontDataFormat::Unknown, false},
      {"short garbage", "abc", FontDataFormat::Unknown, false},
  };
  for (const Case& c : cases) {
    auto decoded = decode_font_data(c.payload);
    EXPECT_EQ(decoded.format, c.format) << c.what;
    EXPECT_EQ(decoded.face.has_value(), c.has_face) << c.what;
    if (decoded.face) {
      // The face must come back byte for byte, with the wrapper's header stripped.
      EXPECT_EQ(*decoded.face, face) << c.what;
    }
  }
  EXPECT_EQ(kavlo::pml::font_data_format_name(FontDataFormat::CompressedEot), "compressed_eot");
}

}  // namespace

}  // namespace font_faces_test
