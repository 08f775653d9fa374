#include <gtest/gtest.h>

#include <string>

#include "dml/fill.h"
#include "xml/reader.h"

namespace kavlo::dml {
namespace {

// The outcome of reading `text` as a fill over a reader with `options`: the
// model written back, or the error text.
std::string outcome(const std::string& text, xml::ReaderOptions options = {}) {
  xml::Reader reader(text, options);
  auto root = reader.next();
  if (!root) return "root error";
  auto fill = read_fill_element(reader, *root);
  if (!fill) return "error: " + format_fill_error(fill.error());
  std::string out;
  if (auto ok = write_fill(out, *fill); !ok) return "write error: " + format_fill_error(ok.error());
  auto rest = reader.next();
  if (!rest || rest->kind != xml::EventKind::Eof) return out + " (reader not at the end)";
  return out;
}

// `text` with the stop list's end tag written with a space before ">": the
// same list, which the byte walk over plain stops leaves to the general
// reading.
std::string general_twin(std::string text) {
  const auto at = text.find("</a:gsLst>");
  if (at != std::string::npos) text.replace(at, 10, "</a:gsLst >");
  return text;
}

std::string gradient(const std::string& stops) {
  return "<a:gradFill rotWithShape=\"1\"><a:gsLst>" + stops + "</a:gsLst><a:lin ang=\"5400000\" scaled=\"0\"/></a:gradFill>";
}

// Stop lists read from their bytes give the model the general reading gives;
// anything unusual in a stop hands the whole list to the general reading.
TEST(PlainStopLists, ReadAsTheGeneralReading) {
  const std::string plain_stop = R"(<a:gs pos="0"><a:schemeClr val="phClr"><a:tint val="50000"/><a:satMod val="300000"/></a:schemeClr></a:gs>)";
  const std::string last_stop = R"(<a:gs pos="100000"><a:srgbClr val="00ff00"/></a:gs>)";
  struct Row {
    std::string stops, expected;
  };
  const Row rows[] = {
      {plain_stop + last_stop,
       R"(<a:gs pos="0"><a:schemeClr val="phClr"><a:tint val="50000"/><a:satMod val="300000"/></a:schemeClr></a:gs><a:gs pos="100000"><a:srgbClr val="00FF00"/></a:gs>)"},
      {"\n  " + plain_stop + "\n  " + last_stop + "\n", ""},
      {plain_stop + R"(<a:gs pos="100000" foo="1"><a:srgbClr val="00FF00"/></a:gs>)", ""},
      {plain_stop + R"(<a:gs pos="100000"><!-- c --><a:srgbClr val="00FF00"/></a:gs>)", ""},
      {plain_stop + R"(<a:gs pos="100000"><a:srgbClr val="00FF00"/><a:extLst/></a:gs>)", ""},
      {plain_stop + R"(<a:gs pos="100000"><a:srgbClr val="00FF00"/><a:srgbClr val="0000FF"/></a:gs>)", ""},
      {plain_stop + R"(<a:gs pos="100000"/>)", ""},
      {plain_stop + R"(<a:extLst/>)" + last_stop, ""},
      {plain_stop + R"(<a:gs pos="100001"><a:srgbClr val="00FF00"/></a:gs>)", ""},
      {plain_stop + R"(<a:gs pos="x"><a:srgbClr val="00FF00"/></a:gs>)", ""},
      {plain_stop + R"(<a:gs pos="5"><a:srgbClr val="GG0000"/></a:gs>)", ""},
      {plain_stop + R"(<a:gs pos="5"><a:schemeClr val="tx1"><a:lumMod val="1x"/></a:schemeClr></a:gs>)", ""},
  };
  for (const auto& row : rows) {
    const std::string text = gradient(row.stops);
    const std::string got = outcome(text);
    EXPECT_EQ(got, outcome(general_twin(text))) << text;
    if (!row.expected.empty()) {
      EXPECT_EQ(got, "<a:gradFill rotWithShape=\"1\"><a:gsLst>" + row.expected +
                         "</a:gsLst><a:lin ang=\"5400000\" scaled=\"0\"/></a:gradFill>");
    }
  }
  EXPECT_EQ(outcome(gradient(plain_stop + R"(<a:gs pos="100001"><a:srgbClr val="00FF00"/></a:gs>)")).rfind("error: ", 0), 0u);
}

// The walk never lets a stop or its colour open past the reader's depth
// limit: the general reading reports it.
TEST(PlainStopLists, DepthLimitStaysTheReaders) {
  xml::ReaderOptions options;
  options.max_depth = 3;
  const std::string flat = gradient(R"(<a:gs pos="0"><a:srgbClr val="00FF00"/></a:gs>)");
  EXPECT_EQ(outcome(flat, options), flat);
  const std::string deep = gradient(R"(<a:gs pos="0"><a:srgbClr val="00FF00"><a:tint val="1"/></a:srgbClr></a:gs>)");
  const std::string got = outcome(deep, options);
  EXPECT_EQ(got.rfind("error: ", 0), 0u) << got;
  EXPECT_EQ(got, outcome(general_twin(deep), options));
  EXPECT_EQ(outcome(deep), deep);
  // A solid fill's colour opening at the limit.
  options.max_depth = 1;
  const std::string solid = R"(<a:solidFill><a:srgbClr val="00FF00"><a:tint val="1"/></a:srgbClr></a:solidFill>)";
  EXPECT_EQ(outcome(solid, options).rfind("error: ", 0), 0u) << outcome(solid, options);
  EXPECT_EQ(outcome(solid), solid);
}

}  // namespace
}  // namespace kavlo::dml
