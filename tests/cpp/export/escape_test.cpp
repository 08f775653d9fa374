/*
 * Feeds strings to the escaping functions and list numbers to the label function, comparing the
 * exact text that comes back. HTML and Markdown escapes run over one shared table, so a change for
 * one format is checked against the same input in the other.
 */
#include <gtest/gtest.h>

#include <string>

#include "export/escape.h"
#include "export/lists.h"

namespace escape_test {
namespace {

using namespace kavlo::semantic;

struct TextCase {
  std::string text;
  std::string html;
  std::string markdown;
};

TEST(SemanticEscape, TextForEachFormat) {
  // One bad character gives one U+FFFD, not one per byte: the two bytes C2 85 collapse into one,
  // and so does a lead byte with nothing after it. A carriage return survives in HTML but becomes
  // &#13; in Markdown.
  const TextCase cases[] = {
      {"a<b>&\"'", "a&lt;b&gt;&amp;&quot;&#39;", "a\\<b\\>\\&\"'"},
      {"\\`*_{}[]()#!|+-=~.", "\\`*_{}[]()#!|+-=~.", "\\\\\\`\\*\\_\\{\\}\\[\\]\\(\\)\\#\\!\\|\\+\\-\\=\\~\\."},
      {"x\xC2\x85y\x7F\x01z", "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBDz", "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"\xEF\xBF\xBE\xEF\xB7\x90\xC3", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"caf\xC3\xA9 \xE2\x80\xA2 a\tb\rc", "caf\xC3\xA9 \xE2\x80\xA2 a\tb\rc", "caf\xC3\xA9 \xE2\x80\xA2 a\tb&#13;c"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(escape_html_text(c.text), c.html) << c.text;
    EXPECT_EQ(escape_markdown_text(c.text), c.markdown) << c.text;
  }
  EXPECT_EQ(escape_markdown_text("a|b", /*keep_bars=*/true), "a|b");
}

TEST(SemanticEscape, MarkdownKeepsOnlyTheSpacesItWouldLose) {
  // Each line is handled by itself: its outer blanks are encoded, while the space inside "a b"
  // stays.
  EXPECT_EQ(protect_markdown_line_edges("  a b \n\tc\n"), "&#32;&#32;a b&#32;\n&#9;c\n");
  EXPECT_EQ(protect_markdown_line_edges("   "), "&#32;&#32;&#32;");
  EXPECT_EQ(protect_markdown_line_edges("x y"), "x y");
}

TEST(SemanticEscape, LineBreaksAndCharacters) {
  EXPECT_EQ(replace_line_breaks("a\nb\vc", "<br />"), "a<br />b<br />c");
  EXPECT_EQ(replace_char("a|b|", '|', "&#124;"), "a&#124;b&#124;");
}

TEST(SemanticEscape, LinkDestinationsLoseWhatAUrlMayNotHold) {
  // A percent sign stays only before two hex digits, so %25 is kept and %zz becomes %25zz. Only
  // the first # remains bare.
  const std::pair<std::string, std::string> cases[] = {
      {"https://e.com/a b", "https://e.com/a%20b"},
      {"https://e.com/<x>\"{|}^`\\", "https://e.com/%3Cx%3E%22%7B%7C%7D%5E%60%5C"},
      {"https://e.com/100%25/5%/%zz", "https://e.com/100%25/5%25/%25zz"},
      {"https://e.com/#a#b", "https://e.com/#a%23b"},
      {"mailto:caf\xC3\xA9@e.com?x=1&y", "mailto:caf\xC3\xA9@e.com?x=1&y"},
  };
  for (const auto& [target, encoded] : cases) EXPECT_EQ(encode_link_destination(target), encoded) << target;
}

TEST(SemanticLabels, SchemesAndRange) {
  const std::pair<const char*, const char*> cases[] = {
      {"alphaLcParenBoth", "(aa)"}, {"alphaUcPeriod", "AA."}, {"arabicPlain", "27"},
      {"romanUcParenR", "XXVII)"},  {"romanLcPeriod", "xxvii."}, {"arabicParenBoth", "(27)"},
  };
  for (const auto& [scheme, label] : cases) EXPECT_EQ(source_list_label(scheme, 27), label) << scheme;
  // Letters count without a zero: 703 = 676 + 26 + 1, hence three A's. Repeating one letter per
  // round of 26 would also give "aa" for 27, but not this.
  EXPECT_EQ(source_list_label("alphaUcPeriod", 703), "AAA.");
  EXPECT_EQ(source_list_label("romanUcPeriod", 32767), "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMDCCLXVII.");
  // 32767 is the last number accepted and 1 the first; outside that range, or for a scheme without
  // a label, the result is empty.
  EXPECT_FALSE(source_list_label("romanUcPeriod", 32768));
  EXPECT_FALSE(source_list_label("arabicPeriod", 0));
  EXPECT_FALSE(source_list_label("circleNumDbPlain", 1));
}

}  // namespace
}  // namespace escape_test
