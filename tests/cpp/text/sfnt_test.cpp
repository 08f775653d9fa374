// The face validator: which files and faces it accepts, and the exact
// description and kind of each refusal.
#include <gtest/gtest.h>

#include "font_builder.h"
#include "text/fonts/font_tables.h"
#include "text/fonts/sfnt.h"

namespace kavlo::text {
namespace {

using testing::build_collection;
using testing::build_font;
using testing::build_sfnt;
using testing::face_tables;
using testing::put32;
using testing::TestFace;

// One refused input and the three views of its refusal: the enum value, the message and the kind
// name. The file is held by value because a parsed face borrows its bytes, so the case must own
// them for as long as the face is in use.
struct RefusalCase {
  const char* label;
  std::string file;
  std::uint32_t index;
  FaceParseError error;
  const char* description;
  const char* kind;
};

// Builds a single-face font that departs from a complete one only in the tables named, so a
// refusal can be traced to them. `omit` drops tables by tag, while `extra` supplies raw bytes for
// a tag, as the short head and hhea cases do with tables one byte below the size the parser needs.
std::string with_tables(std::initializer_list<const char*> omit, std::map<std::string, std::string> extra = {}) {
  TestFace face{.family = "Probe"};
  for (const char* tag : omit) face.omit.push_back(tag);
  face.extra = std::move(extra);
  return build_font(face);
}

TEST(FaceValidator, RefusesWithExactTexts) {
  const std::string good = build_font({.family = "Probe"});
  // Twenty bytes hold the 12-byte header and only 8 of the first 16-byte table record, so the
  // magic is valid but the directory is not complete.
  std::string truncated_directory = good.substr(0, 20);
  // Tag and version alone make 8 bytes, which ends the header before its face count.
  std::string short_collection = "ttcf";
  put32(short_collection, 0x00010000);
  std::string collection_past_end = short_collection;
  put32(collection_past_end, 2);  // two faces, no offsets
  // Starts again from the 8 bytes of tag and version, then declares one face at offset 16, which
  // is exactly where the header ends (4 + 4 + 4 + 4). The offset is therefore valid, and the
  // refusal has to come from the magic found there.
  std::string collection_bad_inner = collection_past_end.substr(0, 8);
  put32(collection_bad_inner, 1);
  put32(collection_bad_inner, 16);
  collection_bad_inner += "wOFFxxxxxxxxxxxx";
  const std::vector<RefusalCase> cases = {
      {"empty", "", 0, FaceParseError::MalformedFont, "malformed font", "MalformedFont"},
      {"three bytes", "\0\1\0", 0, FaceParseError::MalformedFont, "malformed font", "MalformedFont"},
      {"text", "plain text, not a font", 0, FaceParseError::UnknownMagic, "unknown magic", "UnknownMagic"},
      {"woff", "wOFF" + good.substr(4), 0, FaceParseError::UnknownMagic, "unknown magic", "UnknownMagic"},
      {"second face of a single font", good, 1, FaceParseError::FaceIndexOutOfBounds,
       "face index is out of bounds", "FaceIndexOutOfBounds"},
      {"face past the collection's count", build_collection({{.family = "A"}}), 1,
       FaceParseError::FaceIndexOutOfBounds, "face index is out of bounds", "FaceIndexOutOfBounds"},
      {"collection header cut short", short_collection, 0, FaceParseError::MalformedFont, "malformed font",
       "MalformedFont"},
      {"collection offsets past the end", collection_past_end, 0, FaceParseError::MalformedFont, "malformed font",
       "MalformedFont"},
      {"collection face of unknown magic", collection_bad_inner, 0, FaceParseError::UnknownMagic, "unknown magic",
       "UnknownMagic"},
      {"table directory cut short", truncated_directory, 0, FaceParseError::MalformedFont, "malformed font",
       "MalformedFont"},
      {"no head", with_tables({"head"}), 0, FaceParseError::NoHeadTable, "the head table is missing or malformed",
       "NoHeadTable"},
      {"short head", with_tables({}, {{"head", std::string(53, '\0')}}), 0, FaceParseError::NoHeadTable,
       "the head table is missing or malformed", "NoHeadTable"},
      {"no hhea", with_tables({"hhea"}), 0, FaceParseError::NoHheaTable, "the hhea table is missing or malformed",
       "NoHheaTable"},
      {"short hhea", with_tables({}, {{"hhea", std::string(35, '\0')}}), 0, FaceParseError::NoHheaTable,
       "the hhea table is missing or malformed", "NoHheaTable"},
      {"no maxp", with_tables({"maxp"}), 0, FaceParseError::NoMaxpTable, "the maxp table is missing or malformed",
       "NoMaxpTable"},
      {"head checked before hhea", with_tables({"head", "hhea"}), 0, FaceParseError::NoHeadTable,
       "the head table is missing or malformed", "NoHeadTable"},
  };
  for (const RefusalCase& c : cases) {
    // Names the failing row, since all rows share the same assertions.
    SCOPED_TRACE(c.label);
    const auto face = SfntFace::parse(c.file, c.index);
    // Must be fatal: reading error() from a result that holds a face is undefined. It also ends
    // the whole test, so rows after a wrongly accepted file are not run.
    ASSERT_FALSE(face.has_value());
    EXPECT_EQ(face.error(), c.error);
    EXPECT_EQ(describe_face_parse_error(face.error()), c.description);
    EXPECT_EQ(face_parse_error_kind(face.error()), c.kind);
  }
}

TEST(FaceValidator, TableOutsideTheFileCountsAsMissing) {
  std::string font = build_font({.family = "Probe"});
  // The directory is sorted by tag: OS/2, head, hhea, maxp, name. Point
  // head's offset (second record) past the end.
  const std::size_t head_record = 12 + 16 * 1;
  // Guards the hand-computed position: if the builder's table order changes, the test stops here
  // instead of patching another table's record.
  ASSERT_EQ(font.substr(head_record, 4), "head");
  // A record is tag, checksum, offset and length, four bytes each. Keeping 8 bytes of it and
  // resuming at 12 replaces the offset alone, so the file keeps its size and head its declared
  // length.
  std::string moved = font.substr(0, head_record + 8);
  put32(moved, std::uint32_t(font.size()));
  moved += font.substr(head_record + 12);
  EXPECT_EQ(SfntFace::parse(moved, 0).error(), FaceParseError::NoHeadTable);
}

TEST(FaceValidator, AcceptsEveryKnownMagicAndEachCollectionFace) {
  const auto tables = face_tables({.family = "Probe"});
  // The same tables are wrapped under each magic, so acceptance depends on nothing else in the
  // file.
  for (const std::uint32_t magic : {0x00010000u, sfnt_tag("OTTO"), sfnt_tag("true")}) {
    SCOPED_TRACE(magic);
    const std::string file = build_sfnt(tables, magic);  // the face borrows its bytes
    const auto face = SfntFace::parse(file, 0);
    ASSERT_TRUE(face.has_value());
    EXPECT_EQ(face->head().size(), 54u);
    EXPECT_TRUE(face->table(sfnt_tag("name")).has_value());
    EXPECT_FALSE(face->table(sfnt_tag("GSUB")).has_value());
  }
  const std::string collection = build_collection({{.family = "A"}, {.family = "B"}, {.family = "C"}});
  EXPECT_EQ(declared_face_count(collection), 3u);
  // Each face has its own family name, so reading the wrong offset shows up as a wrong letter:
  // index 2 must give "C".
  for (std::uint32_t i = 0; i < 3; ++i) {
    const auto face = SfntFace::parse(collection, i);
    ASSERT_TRUE(face.has_value());
    const auto names = declared_family_names(read_name_records(*face->table(sfnt_tag("name"))));
    EXPECT_EQ(names, std::vector<std::string>{std::string(1, char('A' + i))});
  }
}

// The count is read without validating any face: a file that is not a collection reports 1, even
// junk that parse would refuse, while a complete collection header reports its stored number,
// including 0.
TEST(FaceValidator, DeclaredFaceCount) {
  std::string header = "ttcf";
  put32(header, 0x00010000);
  EXPECT_EQ(declared_face_count(header), 1u);  // too short to hold a count
  put32(header, 0);
  EXPECT_EQ(declared_face_count(header), 0u);
  EXPECT_EQ(declared_face_count(build_font({.family = "A"})), 1u);
  EXPECT_EQ(declared_face_count("junk"), 1u);
}

}  // namespace
}  // namespace kavlo::text
