#include <gtest/gtest.h>

#include <string>

#include "dml/color.h"
#include "dml/fill.h"

namespace kavlo::dml {
namespace color_plain_test {
namespace {

// The outcome of reading `text`: the model written back, or the error text.
std::string outcome(const std::string& text) {
  auto color = read_color_text(text);
  if (!color) return "error: " + format_color_error(color.error());
  std::string out;
  if (auto ok = write_color_choice(out, *color); !ok) return "write error: " + format_color_error(ok.error());
  return out;
}

// A colour whose tags carry val alone and one written with other quoting,
// spacing, references or start and end tags read into the same model; bad values fail with
// the same texts either way.
TEST(PlainColorTags, ReadAsTheGeneralForm) {
  struct Row {
    std::string plain, general, expected;
  };
  const Row rows[] = {
      {R"(<a:schemeClr val="phClr"><a:tint val="50000"/><a:satMod val="300000"/></a:schemeClr>)",
       R"(<a:schemeClr val='phClr'><a:tint  val='50000' /><a:satMod val="300000"></a:satMod></a:schemeClr>)",
       R"(<a:schemeClr val="phClr"><a:tint val="50000"/><a:satMod val="300000"/></a:schemeClr>)"},
      {R"(<a:srgbClr val="ff00a0"/>)", R"(<a:srgbClr  val="ff00a0"/>)", R"(<a:srgbClr val="FF00A0"/>)"},
      {R"(<a:prstClr val="red"><a:alpha val="-5"/></a:prstClr>)", R"(<a:prstClr val="&#114;ed"><a:alpha val='-5'/></a:prstClr>)",
       R"(<a:prstClr val="red"><a:alpha val="-5"/></a:prstClr>)"},
      {R"(<a:schemeClr val="accent1"><a:lumMod val="75000"/>  <a:inv/></a:schemeClr>)",
       R"(<a:schemeClr val="accent1"><a:lumMod val="75000"></a:lumMod><a:inv/></a:schemeClr>)",
       R"(<a:schemeClr val="accent1"><a:lumMod val="75000"/><a:inv/></a:schemeClr>)"},
      {R"(<a:schemeClr val="tx1"><a:lumMod val="x"/></a:schemeClr>)", R"(<a:schemeClr val="tx1"><a:lumMod val='x'/></a:schemeClr>)",
       "error: DrawingML lumMod has invalid @val: x"},
      {R"(<a:srgbClr val="GG0000"/>)", R"(<a:srgbClr val='GG0000'/>)",
       "error: DrawingML RGB colour must be exactly six hexadecimal digits: GG0000"},
      {R"(<a:schemeClr val="tx1"><a:shade val="99999999999"/></a:schemeClr>)",
       R"(<a:schemeClr val='tx1'><a:shade val='99999999999'/></a:schemeClr>)",
       "error: DrawingML shade has invalid @val: 99999999999"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(outcome(row.plain), row.expected) << row.plain;
    EXPECT_EQ(outcome(row.general), row.expected) << row.general;
  }
}

// `text` with the colour tag's val quoted the other way: the same colour at
// the same offsets, which must read alike.
std::string general_twin(std::string text) {
  const auto open = text.find("val=\"");
  const auto close = text.find('"', open + 5);
  text[open + 4] = '\'';
  text[close] = '\'';
  return text;
}

// A colour's children read to the same model and error texts whichever
// way the colour's val is quoted: plain transforms, other children, spacing
// and end tags alike.
TEST(PlainColorTags, ChildWalkReadsAsTheGeneralReading) {
  struct Row {
    std::string text, expected;
  };
  const Row rows[] = {
      {R"(<a:schemeClr val="phClr"><a:tint val="1"/><!-- c --><a:shade val="2"/></a:schemeClr>)",
       R"(<a:schemeClr val="phClr"><a:tint val="1"/><a:shade val="2"/></a:schemeClr>)"},
      {R"(<a:schemeClr val="phClr"><a:tint val="1"/><a:shade val="2" foo="x"/></a:schemeClr>)",
       R"(<a:schemeClr val="phClr"><a:tint val="1"/><a:shade val="2" foo="x"/></a:schemeClr>)"},
      {R"(<a:schemeClr val="phClr"><a:tint val="007"/><a:satMod val="+300000"/></a:schemeClr>)",
       R"(<a:schemeClr val="phClr"><a:tint val="7"/><a:satMod val="300000"/></a:schemeClr>)"},
      {R"(<a:schemeClr val="phClr"><a:tint val="0000000000000000005"/></a:schemeClr>)",
       R"(<a:schemeClr val="phClr"><a:tint val="5"/></a:schemeClr>)"},
      {R"(<a:schemeClr val="phClr"><a:tint val="-0"/><a:shade val="-999999999"/><a:alpha val="999999999"/></a:schemeClr>)",
       R"(<a:schemeClr val="phClr"><a:tint val="0"/><a:shade val="-999999999"/><a:alpha val="999999999"/></a:schemeClr>)"},
      {R"(<a:schemeClr val="phClr"><a:tint val="-2147483648"/><a:shade val="2147483647"/></a:schemeClr>)",
       R"(<a:schemeClr val="phClr"><a:tint val="-2147483648"/><a:shade val="2147483647"/></a:schemeClr>)"},
      {R"(<a:schemeClr val="phClr"><a:tint val="-"/></a:schemeClr>)", "error: DrawingML tint has invalid @val: -"},
      {R"(<a:schemeClr val="phClr"><a:tint val="2147483648"/></a:schemeClr>)",
       "error: DrawingML tint has invalid @val: 2147483648"},
      {R"(<a:schemeClr val="phClr"><a:tint val="1"/><a:extLst/></a:schemeClr>)",
       R"(<a:schemeClr val="phClr"><a:tint val="1"/><a:extLst/></a:schemeClr>)"},
      {R"(<a:schemeClr val="phClr"><a:tint val="1"/></a:schemeClr >)",
       R"(<a:schemeClr val="phClr"><a:tint val="1"/></a:schemeClr>)"},
      {R"(<a:schemeClr val="phClr"><a:inv/><a:tint val="1"/></a:schemeClr>)",
       R"(<a:schemeClr val="phClr"><a:inv/><a:tint val="1"/></a:schemeClr>)"},
      {"<a:schemeClr val=\"phClr\">\n  <a:lumMod val=\"75000\"/>\n\t<x:lumOff val=\"25000\"/>\n</a:schemeClr>",
       R"(<a:schemeClr val="phClr"><a:lumMod val="75000"/><a:lumOff val="25000"/></a:schemeClr>)"},
      {R"(<a:schemeClr val="phClr"><a:tint val="1"/><a:bogus val="2"/></a:schemeClr>)",
       R"(<a:schemeClr val="phClr"><a:tint val="1"/><a:bogus val="2"/></a:schemeClr>)"},
      {R"(<a:schemeClr val="phClr"><a:tint val="1"/>text</a:schemeClr>)",
       R"(<a:schemeClr val="phClr"><a:tint val="1"/></a:schemeClr>)"},
      {R"(<a:schemeClr val="phClr"><a:tint val="1"/><a:shade val="2x"/></a:schemeClr>)",
       "error: DrawingML shade has invalid @val: 2x"},
      {R"(<a:schemeClr val="phClr"><a:tint val="1"/><a:shade val="99999999999"/></a:schemeClr>)",
       "error: DrawingML shade has invalid @val: 99999999999"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(outcome(row.text), row.expected) << row.text;
    EXPECT_EQ(outcome(general_twin(row.text)), row.expected) << row.text;
  }
  // Faults of the markup: the same error text, offsets included, either way.
  for (const std::string text : {R"(<a:schemeClr val="phClr"><a:tint val="1"/></a:srgbClr>)",
                                 R"(<a:schemeClr val="phClr"><a:tint val="1"/>)",
                                 R"(<a:schemeClr val="phClr"><a:tint val="1"/><a:shade val="2"</a:schemeClr>)",
                                 R"(<a:schemeClr val="phClr"><a:tint val="1"/><a:shade val="2/></a:schemeClr>)",
                                 R"(<a:schemeClr val="phClr"><a:tint"x" val="1"/></a:schemeClr>)",
                                 R"(<a:schemeClr val="phClr"><a:tint=x val="1"/></a:schemeClr>)",
                                 // Tags whose name, as the reader ends it, is no transform's.
                                 R"(<a:schemeClr val="bg2"><<![CDATA[a:tint val="1"/></a:schemeClr>)",
                                 R"(<a:schemeClr val="bg2"><!x:tint val="1"/></a:schemeClr>)",
                                 R"(<a:schemeClr val="bg2"><?x:tint val="1"/></a:schemeClr>)",
                                 R"(<a:schemeClr val="bg2"><a>b:tint val="1"/></a:schemeClr>)",
                                 R"(<a:schemeClr val="bg2"><a"b:tint val="1"/></a:schemeClr>)"}) {
    const std::string got = outcome(text);
    EXPECT_EQ(got.rfind("error: ", 0), 0u) << text << " gave " << got;
    EXPECT_EQ(got, outcome(general_twin(text))) << text;
  }
}

// The outcome of reading a solid fill around `color`, and of its general
// twin: the holder's end tag written with a space before ">" (nothing
// before it moves, so offsets stay the same).
std::string holder_outcome(const std::string& color, bool general) {
  const std::string text = "<a:solidFill>" + color + (general ? "</a:solidFill >" : "</a:solidFill>");
  auto fill = read_fill_choice(text);
  if (!fill) return "error: " + format_fill_error(fill.error());
  std::string out;
  if (auto ok = write_fill(out, *fill); !ok) return "write error: " + format_fill_error(ok.error());
  return out;
}

// Colours in a holder, written <a:name val="v"> or <a:name val="v"/> or
// otherwise, read alike whichever way the holder's end tag is written.
TEST(PlainColorTags, WrittenColourInAHolderReadsAsTheGeneralReading) {
  const std::string rows[] = {
      R"(<a:srgbClr val="ff00a0"/>)",
      R"(<a:schemeClr val="phClr"><a:tint val="1"/><a:satMod val="2"/></a:schemeClr>)",
      R"(<a:prstClr val="red"><a:alpha val="-5"/></a:prstClr>)",
      R"(<a:schemeClr val="phClr"></a:schemeClr>)",
      R"(<a:schemeClr val=""/>)",
      R"(<a:srgbClr val=""/>)",
      R"(<a:srgbClr val="GG0000"/>)",
      R"(<a:srgbClr val="FF00000"/>)",
      R"(<a:schemeClr val="a&amp;b"/>)",
      R"(<a:schemeClr val="a<b"/>)",
      "<a:schemeClr val=\"\xC3\xA9\"/>",
      R"(<a:schemeClr val="phClr" k="1"/>)",
      R"(<a:schemeClr  val="phClr"/>)",
      R"(<a:schemeClr val="phClr" />)",
      R"(<a:schemeClr val='phClr'/>)",
      R"(<a:schemeClrX val="phClr"/>)",
      R"(<a:schemeCl val="phClr"/>)",
      R"(<q:schemeClr val="phClr"/>)",
      R"(<a:sysClr val="window" lastClr="FFFFFF"/>)",
      R"(<a:scrgbClr r="0" g="0" b="0"/>)",
      R"(<a:schemeClr val="phClr"><!-- c --><a:tint val="1"/></a:schemeClr>)",
      R"(<a:schemeClr val="phClr"><a:tint val="1"/><a:extLst/></a:schemeClr>)",
      R"(<a:schemeClr val="phClr"><a:tint val="x"/></a:schemeClr>)",
      R"(<a:schemeClr val="phClr"><a:tint val="1"/></a:srgbClr>)",
      R"(<a:schemeClr val="phClr"><a:tint val="1"/>)",
      R"(<a:schemeClr val="phClr"/><a:extLst/>)",
      R"(<a:schemeClr val="phClr"/><a:srgbClr val="000000"/>)",
      R"(<a:schemeClr val="phClr)",
      R"(<a:schemeClr val="phClr"/ >)",
      // Transform values: short decimals, and other written forms of numbers.
      R"(<a:schemeClr val="phClr"><a:tint val="-0"/><a:shade val="999999999"/><a:alpha val="-999999999"/></a:schemeClr>)",
      R"(<a:schemeClr val="phClr"><a:tint val="2147483647"/><a:shade val="-2147483648"/></a:schemeClr>)",
      R"(<a:schemeClr val="phClr"><a:tint val="2147483648"/></a:schemeClr>)",
      R"(<a:schemeClr val="phClr"><a:tint val="+7"/><a:shade val="0007"/></a:schemeClr>)",
      R"(<a:schemeClr val="phClr"><a:tint val="-"/></a:schemeClr>)",
      R"(<a:schemeClr val="phClr"><a:tint val=""/></a:schemeClr>)",
      R"(<a:schemeClr val="phClr"><a:tint val="1-"/></a:schemeClr>)",
      R"(<a:schemeClr val="phClr"><a:tint val="1 "/></a:schemeClr>)",
      R"(<a:schemeClr val="phClr"><q:tint val="1"/><tint val="2"/></a:schemeClr>)",
      // Names the reader ends before the space: no transform, whatever follows.
      R"(<a:schemeClr val="phClr"><a/b:tint val="1"/></a:schemeClr>)",
      "<a:schemeClr val=\"phClr\"><a\tb:tint val=\"1\"/></a:schemeClr>",
      "<a:schemeClr val=\"phClr\"><a\nb:tint val=\"1\"/></a:schemeClr>",
      R"(<a:schemeClr val="phClr"><a=b:tint val="1"/></a:schemeClr>)",
      R"(<a:schemeClr val="phClr"><<![CDATA[a:tint val="1"/></a:schemeClr>)",
      R"(<a:schemeClr val="phClr"><!x:tint val="1"/></a:schemeClr>)",
      R"(<a:schemeClr val="phClr"><a>b:tint val="1"/></a:schemeClr>)",
  };
  for (const auto& color : rows) {
    EXPECT_EQ(holder_outcome(color, false), holder_outcome(color, true)) << color;
  }
  EXPECT_EQ(holder_outcome(R"(<a:srgbClr val="ff00a0"/>)", false), R"(<a:solidFill><a:srgbClr val="FF00A0"/></a:solidFill>)");
  EXPECT_EQ(holder_outcome(R"(<a:schemeClr val="x"><a:tint val="-0"/><a:shade val="-999999999"/></a:schemeClr>)", false),
            R"(<a:solidFill><a:schemeClr val="x"><a:tint val="0"/><a:shade val="-999999999"/></a:schemeClr></a:solidFill>)");
  EXPECT_EQ(holder_outcome(R"(<a:srgbClr val="GG0000"/>)", false),
            "error: DrawingML RGB colour must be exactly six hexadecimal digits: GG0000");
}

// After a colour with transforms, its parent reads on from just after the
// colour's end tag.
TEST(PlainColorTags, ParentReadsOnAfterTheWalkedColour) {
  const std::string texts[] = {
      R"(<a:solidFill><a:schemeClr val="phClr"><a:tint val="1"/></a:schemeClr><a:extLst/></a:solidFill>)",
      R"(<a:gradFill><a:gsLst><a:gs pos="0"><a:schemeClr val="phClr"><a:tint val="50000"/><a:satMod val="300000"/></a:schemeClr></a:gs>)"
      R"(<a:gs pos="100000"><a:srgbClr val="00FF00"><a:shade val="30000"/></a:srgbClr></a:gs></a:gsLst><a:lin ang="5400000" scaled="0"/></a:gradFill>)",
  };
  for (const auto& text : texts) {
    auto fill = read_fill_choice(text);
    ASSERT_TRUE(fill) << format_fill_error(fill.error());
    std::string out;
    ASSERT_TRUE(write_fill(out, *fill));
    EXPECT_EQ(out, text);
  }
}

// A tag that looks plain keeps every check of the reading.
TEST(PlainColorTags, RefusalsStayWithTheGeneralReading) {
  const std::string missing_end = R"(<a:schemeClr val="phClr"><a:tint val="1"/>)";
  EXPECT_EQ(outcome(missing_end).rfind("error: ", 0), 0u) << outcome(missing_end);
  // A transform declaring another a namespace is refused, plain value or not.
  const std::string rebound = R"(<a:schemeClr val="phClr"><a:tint val="1" xmlns:a="urn:other"/></a:schemeClr>)";
  EXPECT_NE(outcome(rebound).find("conflicts"), std::string::npos) << outcome(rebound);
  // Not ASCII: the value is kept.
  EXPECT_EQ(outcome("<a:schemeClr val=\"\xC3\xA9\"/>"), "<a:schemeClr val=\"\xC3\xA9\"/>");
}

}  // namespace
}  // namespace color_plain_test
}  // namespace kavlo::dml
