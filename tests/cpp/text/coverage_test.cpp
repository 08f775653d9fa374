// Character coverage and per-character fallback on the built-in faces.
#include <gtest/gtest.h>

#include "font_builder.h"
#include "text/coverage.h"
#include "text/family_resolution.h"
#include "text/font_database.h"

namespace kavlo::text {
namespace {

using testing::database;

std::size_t position(const FontDatabase& db, FontId id) {
  for (std::size_t i = 0; i < db.face_records.size(); ++i)
    if (db.face_records[i].font_id == id) return i;
  ADD_FAILURE() << "no record";
  return 0;
}

TEST(Coverage, MissingCharactersOncePerCharacterInOrder) {
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Calibri", false, false);
  const std::size_t at = position(db, carlito);
  EXPECT_EQ(missing_characters(db, at, "ab\u0628\u0628"), std::vector<char32_t>{0x0628});
  EXPECT_EQ(missing_characters(db, at, " \t\r\n\u00A0\u3000\u2028\u0085"), std::vector<char32_t>{});
  EXPECT_EQ(missing_characters(db, at, "\uE000x\u0E01\uE000"), (std::vector<char32_t>{0xE000, 0x0E01}));
}

TEST(Coverage, SubsetFacesCoverOnlyTheirCharacters) {
  FontDatabase db = database();
  const FontId jp = *resolve_font_family(db, "Noto Sans JP", false, false);
  const std::size_t at = position(db, jp);
  EXPECT_EQ(db.face_records[at].family_name, "Noto Sans JP");
  EXPECT_TRUE(missing_characters(db, at, "\u3053\u3093\u306B\u3061\u306F\u4E16\u754C").empty());
  EXPECT_EQ(missing_characters(db, at, "\u3042"), std::vector<char32_t>{0x3042});
}

TEST(Fallback, ThaiInCalibriFindsNotoSansThai) {
  FontDatabase db = database();
  const auto id = resolve_font_for_text(db, "Calibri", false, false, "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(db.record(*id)->family_name, "Noto Sans Thai");
  // The face is remembered for the style and answers the next request
  // before any family is resolved.
  const std::size_t records = db.face_records.size();
  EXPECT_EQ(fallback_faces_for_characters(db, {0x0E01}, false, false), id);
  EXPECT_EQ(db.face_records.size(), records);
  // Latin text keeps the requested face.
  EXPECT_EQ(db.record(*resolve_font_for_text(db, "Calibri", false, false, "plain"))->family_name, "Carlito");
}

TEST(Fallback, ScriptsOfTheBuiltinFaces) {
  struct Case {
    const char* text;
    const char* family;
  };
  for (const Case& c : {Case{"\u0645\u0631\u062D\u0628\u0627", "Noto Sans Arabic"},
                        Case{"\u0928\u092E\u0938\u094D\u0924\u0947", "Noto Sans Devanagari"},
                        Case{"\u4F60\u597D", "Noto Sans SC"},
                        Case{"\uC548\uB155\uD558\uC138\uC694", "Noto Sans KR"},
                        Case{"\u3053\u3093\u306B\u3061\u306F", "Noto Sans JP"},
                        Case{"\u2713\u2610", "Noto Sans Symbols2"}}) {
    SCOPED_TRACE(c.family);
    FontDatabase db = database();
    const auto id = resolve_font_for_text(db, "Calibri", false, false, c.text);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(db.record(*id)->family_name, c.family);
  }
}

TEST(Fallback, UncoveredCharactersAreRemembered) {
  FontDatabase db = database();
  EXPECT_EQ(fallback_faces_for_characters(db, {0xE000}, false, false), std::nullopt);
  EXPECT_EQ(db.uncovered_characters, (std::set<char32_t>{0xE000}));
  const std::size_t records = db.face_records.size();
  EXPECT_EQ(fallback_faces_for_characters(db, {0xE000}, false, false), std::nullopt);
  EXPECT_EQ(db.face_records.size(), records);  // no search the second time
  EXPECT_EQ(fallback_faces_for_characters(db, {}, false, false), std::nullopt);
  // The requested face stays when nothing covers the text.
  EXPECT_EQ(db.record(*resolve_font_for_text(db, "Arial", false, false, "\uE000"))->family_name, "Liberation Sans");
}

TEST(Fallback, BestPartialCoverageWins) {
  FontDatabase db = database();
  // Arabic and a private-use character: Noto Sans Arabic covers one of two.
  const auto id = fallback_faces_for_characters(db, {0x0628, 0xE000}, false, false);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(db.record(*id)->family_name, "Noto Sans Arabic");
}

TEST(Fallback, RememberedPositionsAreBounded) {
  FontDatabase db = database();
  for (std::size_t i = 0; i < 300; ++i) remember_fallback_face(db, true, false, i);
  remember_fallback_face(db, true, false, 0);
  EXPECT_EQ((db.fallback_face_cache[{1, 0}].size()), 256u);
}

TEST(Cmap, SubtablesAndFormats) {
  using testing::put16;
  using testing::put32;
  // A cmap with one subtable of the given platform, encoding and body.
  const auto cmap = [](std::uint16_t platform, std::uint16_t encoding, const std::string& body) {
    std::string t;
    put16(t, 0);
    put16(t, 1);
    put16(t, platform);
    put16(t, encoding);
    put32(t, 12);
    return t + body;
  };
  std::string format12;
  put16(format12, 12); put16(format12, 0); put32(format12, 16 + 12); put32(format12, 0); put32(format12, 1);
  put32(format12, 0x1F600); put32(format12, 0x1F602); put32(format12, 5);
  std::string format13 = format12;
  format13[1] = 13;
  std::string format4;  // segments 0x41-0x43 (delta) and the final 0xFFFF
  put16(format4, 4); put16(format4, 32); put16(format4, 0); put16(format4, 4); put16(format4, 0); put16(format4, 0);
  put16(format4, 0);
  put16(format4, 0x43); put16(format4, 0xFFFF); put16(format4, 0);
  put16(format4, 0x41); put16(format4, 0xFFFF);
  put16(format4, std::uint16_t(-0x40)); put16(format4, 1);
  put16(format4, 0); put16(format4, 0);
  struct Case {
    const char* label;
    std::string table;
    char32_t c;
    bool covered;
  };
  const std::vector<Case> cases = {
      {"format 12 on 3/10", cmap(3, 10, format12), 0x1F601, true},
      {"format 13 on 3/10", cmap(3, 10, format13), 0x1F602, true},
      {"outside the group", cmap(3, 10, format12), 0x1F603, false},
      {"format 4 on 3/1", cmap(3, 1, format4), 0x42, true},
      {"format 4 outside its segments", cmap(3, 1, format4), 0x44, false},
      {"format 4 on 3/10 is not read", cmap(3, 10, format4), 0x42, false},
      {"format 4 on platform 0", cmap(0, 3, format4), 0x41, true},
      {"symbol encoding is not read", cmap(3, 0, format4), 0x41, false},
      {"Macintosh platform is not read", cmap(1, 0, format4), 0x41, false},
      {"body cut short", cmap(3, 10, format12.substr(0, 20)), 0x1F601, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string font = testing::build_font({.family = "C", .extra = {{"cmap", c.table}}});
    const auto face = SfntFace::parse(font, 0);
    ASSERT_TRUE(face.has_value());
    EXPECT_EQ(face_has_glyph(*face, c.c), c.covered);
  }
}

}  // namespace
}  // namespace kavlo::text
