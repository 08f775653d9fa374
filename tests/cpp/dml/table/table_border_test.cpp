// Reading a cell border (a:lnL and its kin) as line properties: the border
// reads as the same element named a:ln, whatever surrounds it in the text
// given, and refusals keep their messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dml/line.h"
#include "dml/table/cell_properties.h"

namespace kavlo::dml::table {
namespace table_border_test {
namespace {

constexpr const char* kRed = "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>";

TEST(TableBorder, ReadsAsTheSameElementNamedLn) {
  struct Case {
    std::string border;
    std::string as_line;  // the a:ln text it must read equal to
  };
  const std::string dml = "xmlns:x=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
  const std::vector<Case> cases = {
      {std::string("<a:lnL w=\"12700\">") + kRed + "</a:lnL>", std::string("<a:ln w=\"12700\">") + kRed + "</a:ln>"},
      {"<a:lnR w=\"9525\"/>", "<a:ln w=\"9525\"/>"},
      {"<a:lnR w=\"9525\" />", "<a:ln w=\"9525\" />"},
      {"<x:lnT " + dml + " w=\"1\"/>", "<a:ln " + dml + " w=\"1\"/>"},
      {"<x:lnT " + dml + " w=\"1\"><x:noFill/></x:lnT>", "<a:ln " + dml + " w=\"1\"><x:noFill/></a:ln>"},
      {"<a:lnB w=\"1\" cmpd=\"dbl\" algn=\"ctr\"/>", "<a:ln w=\"1\" cmpd=\"dbl\" algn=\"ctr\"/>"},
      {"  <a:lnB w=\"2\"></a:lnB>\n", "  <a:ln w=\"2\"></a:ln>\n"},
      // Only the first element is the border; what follows it is not read.
      {"<a:lnL w=\"3\"></a:lnL><a:lnL w=\"4\"></a:lnL>", "<a:ln w=\"3\"></a:ln>"},
      {"<a:lnL w=\"5\"/></a:lnL>", "<a:ln w=\"5\"/>"},
      {"<a:lnL w=\"3\"><a:lnL/></a:lnL>", "<a:ln w=\"3\"><a:lnL/></a:ln>"},
      {"<a:lnL w=\"6\"></a:lnL >", "<a:ln w=\"6\"></a:ln>"},
      {"<!-- c --><a:lnL w=\"7\"/>", "<!-- c --><a:ln w=\"7\"/>"},
  };
  for (const auto& c : cases) {
    auto border = read_table_border_line(c.border);
    ASSERT_TRUE(border) << c.border << ": " << border.error().message();
    auto line = read_line_properties(c.as_line);
    ASSERT_TRUE(line) << c.as_line;
    EXPECT_EQ(*border, *line) << c.border;
  }
}

TEST(TableBorder, RefusalsKeepTheirMessages) {
  struct Case {
    std::string border;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"<a:lnL w=\"7\"></a:lnR>", "XML error: ill-formed document: end tag does not match its start tag: expected </a:lnL>, found </a:lnR> at byte 13"},
      {"<a:lnL w=\"-1\"/>", "invalid value: DrawingML ln has invalid @w: -1"},
      {"<a:lnL w=\"1\">", "invalid value: missing required element: closing a:ln"},
  };
  for (const auto& c : cases) {
    auto border = read_table_border_line(c.border);
    ASSERT_FALSE(border) << c.border;
    EXPECT_EQ(border.error().message(), c.message) << c.border;
  }
}

}  // namespace
}  // namespace table_border_test
}  // namespace kavlo::dml::table
