#include <gtest/gtest.h>

#include <string>

#include "dml/color.h"

namespace kavlo::dml {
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

// A tag that only looks plain keeps the general reading's checks.
TEST(PlainColorTags, RefusalsStayWithTheGeneralReading) {
  const std::string missing_end = R"(<a:schemeClr val="phClr"><a:tint val="1"/>)";
  EXPECT_EQ(outcome(missing_end).rfind("error: ", 0), 0u) << outcome(missing_end);
  // A transform declaring another a namespace is refused, plain value or not.
  const std::string rebound = R"(<a:schemeClr val="phClr"><a:tint val="1" xmlns:a="urn:other"/></a:schemeClr>)";
  EXPECT_NE(outcome(rebound).find("conflicts"), std::string::npos) << outcome(rebound);
  // Not ASCII: read by the general path, which keeps the value.
  EXPECT_EQ(outcome("<a:schemeClr val=\"\xC3\xA9\"/>"), "<a:schemeClr val=\"\xC3\xA9\"/>");
}

}  // namespace
}  // namespace kavlo::dml
