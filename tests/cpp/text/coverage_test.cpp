// Character coverage and per-character fallback on the built-in faces.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "font_builder.h"
#include "text/fonts/coverage.h"
#include "text/fonts/family_resolution.h"
#include "text/fonts/font_database.h"
#include "text/fonts/system_fonts.h"

namespace kavlo::text {
namespace {

using testing::database;

// Turns a font id into its index in face_records, because missing_characters takes the index.
// ADD_FAILURE is used since the fatal gtest macros return without a value and cannot stand in a
// function that returns one.
std::size_t position(const FontDatabase& db, FontId id) {
  for (std::size_t i = 0; i < db.face_records.size(); ++i)
    if (db.face_records[i].font_id == id) return i;
  ADD_FAILURE() << "no record";
  return 0;
}

TEST(Coverage, MissingCharactersOncePerCharacterInOrder) {
  FontDatabase db = database();
  // Calibri is not among the built-in faces; the request resolves to Carlito, which takes its
  // place.
  const FontId carlito = *resolve_font_family(db, "Calibri", false, false);
  const std::size_t at = position(db, carlito);
  // The Arabic letter occurs twice in the text but is reported once.
  EXPECT_EQ(missing_characters(db, at, "ab\u0628\u0628"), std::vector<char32_t>{0x0628});
  // White space and control characters are not reported, whether or not the face maps them, so a
  // tab or a line break cannot set off a search for a fallback face.
  EXPECT_EQ(missing_characters(db, at, " \t\r\n\u00A0\u3000\u2028\u0085"), std::vector<char32_t>{});
  // The result follows first occurrence and not code point order: U+E000 comes before U+0E01, and
  // its second occurrence adds nothing. The x is covered and left out.
  EXPECT_EQ(missing_characters(db, at, "\uE000x\u0E01\uE000"), (std::vector<char32_t>{0xE000, 0x0E01}));
}

TEST(Coverage, SubsetFacesCoverOnlyTheirCharacters) {
  FontDatabase db = database();
  const FontId jp = *resolve_font_family(db, "Noto Sans JP", false, false);
  const std::size_t at = position(db, jp);
  EXPECT_EQ(db.face_records[at].family_name, "Noto Sans JP");
  EXPECT_TRUE(missing_characters(db, at, "\u3053\u3093\u306B\u3061\u306F\u4E16\u754C").empty());
  // U+3042 is an ordinary hiragana letter, but the built-in subset lacks it. A face for a script
  // need not have all of that script's characters.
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
  // U+0E01 does not occur in the text above, so the answer comes from asking the remembered face,
  // not from a result stored for that character. The unchanged record count shows that no further
  // face was taken in.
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
  // Han characters alone go to the SC face, while hiragana selects the JP face, although both
  // faces hold Han characters.
  for (const Case& c : {Case{"\u0645\u0631\u062D\u0628\u0627", "Noto Sans Arabic"},
                        Case{"\u0928\u092E\u0938\u094D\u0924\u0947", "Noto Sans Devanagari"},
                        Case{"\u4F60\u597D", "Noto Sans SC"},
                        Case{"\uC548\uB155\uD558\uC138\uC694", "Noto Sans KR"},
                        Case{"\u3053\u3093\u306B\u3061\u306F", "Noto Sans JP"},
                        Case{"\u2713\u2610", "Noto Sans Symbols2"}}) {
    SCOPED_TRACE(c.family);
    // Each case starts from a new database. A face remembered from an earlier case would otherwise
    // be asked first and could hide which face the search itself picks.
    FontDatabase db = database();
    const auto id = resolve_font_for_text(db, "Calibri", false, false, c.text);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(db.record(*id)->family_name, c.family);
  }
}

TEST(Fallback, UncoveredCharactersAreRemembered) {
  FontDatabase db = database();
  // U+E000 is a private-use character that no built-in face has. The failed search is stored in
  // uncovered_characters, and the second request is answered from there.
  EXPECT_EQ(fallback_faces_for_characters(db, {0xE000}, false, false), std::nullopt);
  EXPECT_EQ(db.uncovered_characters, (std::set<char32_t>{0xE000}));
  const std::size_t records = db.face_records.size();
  EXPECT_EQ(fallback_faces_for_characters(db, {0xE000}, false, false), std::nullopt);
  EXPECT_EQ(db.face_records.size(), records);  // no search the second time
  // An empty request finds no face, so a caller has to tell "nothing to cover" from "nothing
  // covers it" by what it asked.
  EXPECT_EQ(fallback_faces_for_characters(db, {}, false, false), std::nullopt);
  // The requested face stays when nothing covers the text.
  EXPECT_EQ(db.record(*resolve_font_for_text(db, "Arial", false, false, "\uE000"))->family_name, "Liberation Sans");
}

TEST(Fallback, InstalledFacesCoverWhatNoFaceOfTheCallCovers) {
  // A Hangul syllable the thinned built-in Korean face lacks.
  const std::vector<char32_t> wanted = {0xD7A3};
  // The switch takes no database, so it applies to the process and must be set before each half of
  // the test. With it off, the request fails and no system file is recorded.
  set_system_fonts_enabled(false);
  {
    FontDatabase db = database();
    EXPECT_EQ(fallback_faces_for_characters(db, wanted, false, false), std::nullopt);
    EXPECT_TRUE(db.system_files.empty());
  }
  set_system_fonts_enabled(true);
  // A second database is needed: the first one has stored U+D7A3 as uncovered and would answer
  // from that without looking at the installed fonts.
  FontDatabase db = database();
  const auto id = fallback_faces_for_characters(db, wanted, false, false);
  // What is installed depends on the machine, so finding no face here is a skip and not a failure.
  if (!id) GTEST_SKIP() << "no installed font covers U+D7A3";
  EXPECT_TRUE(missing_characters(db, position(db, *id), "\uD7A3").empty());
  // Only the file that provides the covering face is taken in, however many fonts the system has.
  EXPECT_EQ(db.system_files.size(), 1u);
  // Remembered: the next request takes no other file in.
  const std::size_t records = db.face_records.size();
  EXPECT_EQ(fallback_faces_for_characters(db, wanted, false, false), id);
  EXPECT_EQ(db.face_records.size(), records);
  EXPECT_EQ(db.system_files.size(), 1u);
  // A rebuild of the face set lets the installed files go.
  ASSERT_TRUE(rebuild_face_index(db, {}, {}).has_value());
  EXPECT_TRUE(db.system_files.empty());
}

TEST(Fallback, BestPartialCoverageWins) {
  FontDatabase db = database();
  // Arabic and a private-use character: Noto Sans Arabic covers one of two.
  const auto id = fallback_faces_for_characters(db, {0x0628, 0xE000}, false, false);
  ASSERT_TRUE(id.has_value());
  // Nothing covers U+E000, and asked alone it gives no face at all. Together with a character that
  // can be covered, the face with the most matches is returned, so a result does not promise that
  // all the characters are covered.
  EXPECT_EQ(db.record(*id)->family_name, "Noto Sans Arabic");
}

TEST(Fallback, RememberedPositionsAreBounded) {
  FontDatabase db = database();
  // 300 different positions go in for one style, more than the list may hold. They are plain
  // numbers here and need not name existing faces.
  for (std::size_t i = 0; i < 300; ++i) remember_fallback_face(db, true, false, i);
  remember_fallback_face(db, true, false, 0);
  // The key {1, 0} is the pair of style flags true and false from the calls above. The extra
  // parentheses keep the comma inside the braces from splitting the macro's arguments.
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
    // The offset counts from the start of the table: 4 bytes of header plus one 8-byte encoding
    // record make 12, where the body begins.
    put32(t, 12);
    return t + body;
  };
  std::string format12;
  // The length 16 + 12 = 28 is the header plus one group. The group below maps U+1F600 to U+1F602
  // onto the glyphs from 5 on.
  put16(format12, 12); put16(format12, 0); put32(format12, 16 + 12); put32(format12, 0); put32(format12, 1);
  put32(format12, 0x1F600); put32(format12, 0x1F602); put32(format12, 5);
  std::string format13 = format12;
  // Numbers are big-endian, so byte 1 is the low byte of the format. The two formats share their
  // layout; in format 13 all characters of a group share one glyph.
  format13[1] = 13;
  std::string format4;  // segments 0x41-0x43 (delta) and the final 0xFFFF
  // The length 32 is 14 bytes of header, 4 of end codes, 2 of padding and 4 each for start codes,
  // deltas and range offsets. The segment count is stored doubled, so two segments give 4.
  put16(format4, 4); put16(format4, 32); put16(format4, 0); put16(format4, 4); put16(format4, 0); put16(format4, 0);
  put16(format4, 0);
  put16(format4, 0x43); put16(format4, 0xFFFF); put16(format4, 0);
  put16(format4, 0x41); put16(format4, 0xFFFF);
  // The delta is added modulo 65536: 0x41 - 0x40 is glyph 1, and the closing segment's 0xFFFF + 1
  // wraps to glyph 0, which means no glyph.
  put16(format4, std::uint16_t(-0x40)); put16(format4, 1);
  put16(format4, 0); put16(format4, 0);
  struct Case {
    const char* label;
    std::string table;
    char32_t c;
    bool covered;
  };
  // Whether a subtable is read depends on its platform and encoding together with its format: the
  // same format 4 body answers under 3/1 and 0/3 but not under 3/10. The negative characters lie
  // one past the end of a range. The cut body keeps the 16-byte header and 4 of the group's 12
  // bytes, so its only group is incomplete.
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
    const base::SharedBytes font(testing::build_font({.family = "C", .extra = {{"cmap", c.table}}}));
    const auto face = SfntFace::parse(font.view(), 0);
    ASSERT_TRUE(face.has_value());
    // This reads the font's own map and serves as the reference for FaceCoverage below.
    EXPECT_EQ(face_has_glyph(*face, c.c), c.covered);
    // The coverage a face keeps answers alike, asked once or again.
    const FaceCoverage coverage(*face, font);
    EXPECT_EQ(coverage.covers(c.c), c.covered);
    EXPECT_EQ(coverage.covers(c.c), c.covered);
  }
}

// A cmap of the given encoding records, all pointing at one body.
std::string cmap_of_records(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& records,
                            const std::string& body) {
  using testing::put16;
  using testing::put32;
  std::string t;
  put16(t, 0);
  put16(t, std::uint32_t(records.size()));
  for (const auto& [platform, encoding] : records) {
    put16(t, platform);
    put16(t, encoding);
    // All records hold the same offset, just past the last of them: 4 + 8 * 2 = 20 for two
    // records. That is what makes one body appear under several encodings.
    put32(t, std::uint32_t(4 + 8 * records.size()));
  }
  return t + body;
}

// A format 12 body mapping [first, last] from glyph 5 on.
std::string format12_body(char32_t first, char32_t last) {
  using testing::put16;
  using testing::put32;
  std::string t;
  // One group, so the length is again 16 + 12. The characters from first to last, both included,
  // get consecutive glyphs starting at 5.
  put16(t, 12); put16(t, 0); put32(t, 16 + 12); put32(t, 0); put32(t, 1);
  put32(t, first); put32(t, last); put32(t, 5);
  return t;
}

TEST(Cmap, KeptCoverageAnswersAsTheMapForEveryKindOfFace) {
  struct Case {
    const char* label;
    std::string font;
    std::vector<std::pair<char32_t, bool>> answers;
  };
  // A body listed under many encodings is asked character by character;
  // a body listed twice under one face is read as one.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> many(12, {0, 4});
  // The characters sit on both sides of each range's ends. The range from U+FFF0 to U+10010
  // crosses from the basic plane into the next, so U+FFFF and U+10000 must both be found. A font
  // without a map must answer false for each character, 0 included.
  const std::vector<Case> cases = {
      {"no character map", testing::build_font({.family = "N"}), {{0x41, false}, {0x1F600, false}, {0, false}}},
      {"one subtable over both planes",
       testing::build_font({.family = "A", .extra = {{"cmap", cmap_of_records({{3, 10}}, format12_body(0xFFF0, 0x10010))}}}),
       {{0xFFEF, false}, {0xFFF0, true}, {0xFFFF, true}, {0x10000, true}, {0x10010, true}, {0x10011, false}}},
      {"one body under two encodings",
       testing::build_font({.family = "B", .extra = {{"cmap", cmap_of_records({{0, 4}, {3, 10}}, format12_body(0x20, 0x7E))}}}),
       {{0x1F, false}, {0x20, true}, {0x7E, true}, {0x7F, false}}},
      {"one body under many encodings",
       testing::build_font({.family = "M", .extra = {{"cmap", cmap_of_records(many, format12_body(0x100, 0x1FF))}}}),
       {{0xFF, false}, {0x100, true}, {0x1FF, true}, {0x200, false}, {0x1F600, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const base::SharedBytes font(c.font);
    const auto face = SfntFace::parse(font.view(), 0);
    ASSERT_TRUE(face.has_value());
    const FaceCoverage coverage(*face, font);
    for (const auto& [ch, covered] : c.answers) {
      SCOPED_TRACE(::testing::Message() << std::hex << std::uint32_t(ch));
      // Both answers are compared with the expected one and not just with each other, so an error
      // common to both still shows.
      EXPECT_EQ(face_has_glyph(*face, ch), covered);
      EXPECT_EQ(coverage.covers(ch), covered);
    }
  }
}

TEST(Coverage, KeptCoverageOfBuiltInFacesAgreesWithTheirMaps) {
  FontDatabase db = database();
  // Every character of the basic plane and a table of supplementary ones,
  // on faces of Latin, Arabic, CJK and symbol subsets.
  const std::vector<char32_t> supplementary = {0x10000, 0x1D400, 0x1F600, 0x1F700, 0x20000, 0x2A6D6, 0xE0001, 0x10FFFF};
  for (const char* family : {"Carlito", "Noto Sans Arabic", "Noto Sans JP", "Noto Sans Symbols2"}) {
    SCOPED_TRACE(family);
    const auto id = resolve_font_family(db, family, false, false);
    ASSERT_TRUE(id.has_value());
    const FaceRecord& record = db.face_records[position(db, *id)];
    ASSERT_TRUE(record.coverage);
    // The record holds the bytes and the index of the face within them; both are needed to parse
    // the same face its kept coverage was made from.
    const auto face = SfntFace::parse(record.data.view(), record.collection_index);
    ASSERT_TRUE(face.has_value());
    // The loop stops at the first difference, so a broken coverage is reported as one character
    // and not as thousands of failures.
    std::optional<std::uint32_t> first_disagreement;
    for (char32_t c = 0; c < 0x10000 && !first_disagreement; ++c)
      if (record.coverage->covers(c) != face_has_glyph(*face, c)) first_disagreement = std::uint32_t(c);
    EXPECT_EQ(first_disagreement, std::nullopt);
    for (const char32_t c : supplementary) EXPECT_EQ(record.coverage->covers(c), face_has_glyph(*face, c)) << std::uint32_t(c);
  }
  const FaceRecord& carlito = db.face_records[position(db, *resolve_font_family(db, "Carlito", false, false))];
  // Agreement alone would also hold if both sides answered false throughout. These fixed
  // characters show that the answers are real.
  EXPECT_TRUE(carlito.coverage->covers(U'A'));
  EXPECT_TRUE(carlito.coverage->covers(0x2019));
  EXPECT_FALSE(carlito.coverage->covers(0x0628));
  const FaceRecord& arabic = db.face_records[position(db, *resolve_font_family(db, "Noto Sans Arabic", false, false))];
  EXPECT_TRUE(arabic.coverage->covers(0x0628));
}

TEST(Coverage, ThreadsAskingOneFaceAtOnceGetItsAnswers) {
  FontDatabase db = database();
  const FaceRecord& record = db.face_records[position(db, *resolve_font_family(db, "Noto Sans JP", false, false))];
  const auto face = SfntFace::parse(record.data.view(), record.collection_index);
  ASSERT_TRUE(face.has_value());
  // A fresh coverage, so that the threads meet its blocks unfilled.
  const FaceCoverage coverage(*face, record.data);
  std::vector<bool> expected(0x10000);
  // The reference comes from the font's map and is complete before a thread starts. Asking
  // coverage here would fill it and take away the race the test is after.
  for (char32_t c = 0; c < 0x10000; ++c) expected[c] = face_has_glyph(*face, c);
  // Per thread, the first character it got a wrong answer for.
  std::vector<std::optional<std::uint32_t>> wrong(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < wrong.size(); ++t)
    threads.emplace_back([&, t] {
      // Each thread walks the plane from its own starting point.
      for (char32_t i = 0; i < 0x10000 && !wrong[t]; ++i) {
        // The starting points are 0x2000 apart, so eight threads spread over the plane, and the
        // remainder wraps each walk back to 0. Thread 7 starts at 0xE000 and still visits all
        // 0x10000 characters.
        const char32_t c = (i + char32_t(t) * 0x2000) % 0x10000;
        if (coverage.covers(c) != expected[c]) wrong[t] = std::uint32_t(c);
      }
    });
  // The threads use local variables by reference, so they must be joined before the results are
  // read and before those variables go away.
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], std::nullopt) << "thread " << t;
}

TEST(Coverage, RecordGivenOtherBytesIsAskedOfThoseBytes) {
  FontDatabase db = database();
  const std::size_t at = position(db, *resolve_font_family(db, "Carlito", false, false));
  EXPECT_TRUE(missing_characters(db, at, "aب").size() == 1);
  // The bytes of another face: its own map answers, not the one kept.
  const FaceRecord& arabic = db.face_records[position(db, *resolve_font_family(db, "Noto Sans Arabic", false, false))];
  // Only the bytes and the index change; the record's coverage member is not touched and still
  // describes Carlito, which lacks the Arabic letter. The index has to move with the bytes because
  // it selects the face inside them.
  db.face_records[at].data = base::SharedBytes(std::string(arabic.data.view()));
  db.face_records[at].collection_index = arabic.collection_index;
  EXPECT_EQ(missing_characters(db, at, "ب"), std::vector<char32_t>{});
  // Bytes that are no font cover nothing and report nothing.
  db.face_records[at].data = base::SharedBytes(std::string("not a font"));
  // The empty result means that nothing could be checked, not that both characters are covered.
  EXPECT_EQ(missing_characters(db, at, "aب"), std::vector<char32_t>{});
}

}  // namespace
}  // namespace kavlo::text
