// The text helpers every layer shares: the debug quoting, ASCII case and
// UTF-8 repair and trimming.
#include <gtest/gtest.h>

#include <string>

#include "base/ascii.h"
#include "base/debug_text.h"
#include "base/utf8.h"

namespace kavlo::base {
namespace {

// Pins the exact bytes the shared text helpers return, mostly where a byte-wise reading and a
// Unicode reading of the input would differ.
TEST(DebugText, AppendsTheQuotedForm) {
  std::string out = "X(";
  append_debug_quoted(out, "a\"\x01");
  out.push_back(')');
  EXPECT_EQ(out, R"(X("a\"\u{1}"))");
  EXPECT_EQ(debug_quoted("\xC2\x9F\xC2\xA0"), "\"\\u{9f}\xC2\xA0\"");
}

TEST(Ascii, CaseFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(ascii_iequals("External", "EXTERNAL"));
  EXPECT_FALSE(ascii_iequals("Externa", "External"));
  // These are a small and a capital accented letter in UTF-8. They differ in a byte outside ASCII,
  // so no folding applies.
  EXPECT_FALSE(ascii_iequals("\xC3\xA9", "\xC3\x89"));
  EXPECT_TRUE(ends_with_ascii_ci("_rels/.RELS", ".rels"));
  EXPECT_FALSE(ends_with_ascii_ci("rels", ".rels"));
  EXPECT_EQ(lower_ascii('Q'), 'q');
  EXPECT_EQ(lower_ascii('['), '[');
}

TEST(Utf8, LossyReplacesEachMaximalBadSequence) {
  EXPECT_EQ(utf8_lossy("abc"), "abc");
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // Two bytes of an unfinished three-byte sequence give one replacement, while FF and FE give one
  // each.
  EXPECT_EQ(utf8_lossy("a\xE2\x82"), "a\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_whitespace("\xE3\x80\x80 a b\xC2\x85\t"), "a b");
  EXPECT_EQ(trim_unicode_whitespace(" \n"), "");
  // Input that is not valid UTF-8 comes back whole, outer spaces included.
  EXPECT_EQ(trim_unicode_whitespace(" \xFF "), " \xFF ");
}

}  // namespace
}  // namespace kavlo::base
