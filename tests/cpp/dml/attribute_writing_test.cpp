#include <gtest/gtest.h>

#include <string>

#include "dml/effect.h"
#include "dml/fill.h"
#include "dml/line.h"

namespace kavlo::dml {
namespace attribute_writing_test {
namespace {

// Each row: a text whose tags are written plainly, the same content written
// otherwise (other quoting, spacing around "=", references, start and end
// tags), and the outcome both must read to: the model written back, or the
// error text.
struct Row {
  std::string plain, general, expected;
};

// Reading on its own, and as a theme reads a style entry: under the
// DrawingML bindings handed down by its parent.
std::string line_outcome(const std::string& text, bool inherited) {
  static const NamespaceBindings kDrawingMl{{"a", std::string(kDrawingMlUri)}};
  xml::Reader reader(text);
  auto root = reader.next();
  if (!root) return "reader error";
  auto line = inherited ? read_line_element(reader, *root, kDrawingMl) : read_line_properties(text);
  if (!line) return "error: " + format_line_error(line.error());
  auto out = line_to_xml(*line);
  if (!out) return "write error: " + format_line_error(out.error());
  return *out;
}

std::string effect_outcome(const std::string& text) {
  auto list = read_effect_list(text);
  if (!list) return "error: " + format_effect_error(list.error());
  std::string out;
  if (auto ok = write_effect_list(out, *list); !ok) return "write error: " + format_effect_error(ok.error());
  return out;
}

std::string fill_outcome(const std::string& text) {
  auto fill = read_fill_choice(text);
  if (!fill) return "error: " + format_fill_error(fill.error());
  auto out = fill_to_xml(*fill);
  if (!out) return "write error: " + format_fill_error(out.error());
  return *out;
}

TEST(PlainLineTags, ReadAsTheGeneralForm) {
  const Row rows[] = {
      {R"(<a:ln w="9525" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/><a:miter lim="800000"/></a:ln>)",
       R"(<a:ln w='9525' cap="flat" cmpd='sng' algn = "ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val='solid'></a:prstDash><a:miter lim = "800000"/></a:ln>)",
       R"(<a:ln w="9525" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/><a:miter lim="800000"/></a:ln>)"},
      {R"(<a:ln w="0"><a:round/></a:ln>)", R"(<a:ln w="&#48;"><a:round ></a:round></a:ln>)", R"(<a:ln w="0"><a:round/></a:ln>)"},
      {R"(<a:ln foo="bar" w="12700"><a:bevel/></a:ln>)", R"(<a:ln foo='bar' w='12700'><a:bevel></a:bevel></a:ln>)",
       R"(<a:ln w="12700" foo="bar"><a:bevel/></a:ln>)"},
      {R"(<a:ln><a:miter/></a:ln>)", R"(<a:ln><a:miter></a:miter></a:ln>)", R"(<a:ln><a:miter/></a:ln>)"},
      {R"(<a:ln><a:prstDash val="dash" x="1"/></a:ln>)", R"(<a:ln><a:prstDash val='dash' x='1'/></a:ln>)",
       R"(<a:ln><a:prstDash val="dash" x="1"/></a:ln>)"},
      {R"(<a:ln w="20116801"/>)", R"(<a:ln w='20116801'/>)", "error: DrawingML line width is outside 0 to 20116800: 20116801"},
      {R"(<a:ln w="-1"/>)", R"(<a:ln w='-1'/>)", "error: DrawingML ln has invalid @w: -1"},
      {R"(<a:ln cap="round"/>)", R"(<a:ln cap = 'round'/>)", "error: DrawingML ln has invalid @cap: round"},
      {R"(<a:ln><a:prstDash val="wavy"/></a:ln>)", R"(<a:ln><a:prstDash val='wavy'/></a:ln>)",
       "error: DrawingML prstDash has invalid @val: wavy"},
      {R"(<a:ln><a:miter lim="0"/></a:ln>)", R"(<a:ln><a:miter lim='0'/></a:ln>)", "error: DrawingML miter has invalid @lim: 0"},
  };
  for (const auto& row : rows) {
    for (bool inherited : {false, true}) {
      EXPECT_EQ(line_outcome(row.plain, inherited), row.expected) << row.plain << " inherited " << inherited;
      EXPECT_EQ(line_outcome(row.general, inherited), row.expected) << row.general << " inherited " << inherited;
    }
  }
}

// Tags that look plain keep every check of the reading.
TEST(PlainLineTags, RefusalsStayWithTheGeneralReading) {
  for (std::string text : {R"(<a:ln w="1" w="2"/>)", R"(<a:ln w="1"><a:round/>)"}) {
    for (bool inherited : {false, true})
      EXPECT_EQ(line_outcome(text, inherited).rfind("error: ", 0), 0u) << text << " " << line_outcome(text, inherited);
  }
  // A prefixed attribute is kept.
  const std::string prefixed = R"(<a:ln w="1"><a:round a:x="1"/></a:ln>)";
  EXPECT_EQ(line_outcome(prefixed, true), prefixed);
  // A join binding a to another namespace is not DrawingML: kept as written.
  const std::string rebound = R"(<a:ln w="1"><a:round xmlns:a="urn:other"/></a:ln>)";
  EXPECT_EQ(line_outcome(rebound, true), rebound);
}

TEST(PlainShadowTags, ReadAsTheGeneralForm) {
  const Row rows[] = {
      {R"(<a:effectLst><a:outerShdw blurRad="40000" dist="23000" dir="5400000" rotWithShape="0"><a:srgbClr val="000000"><a:alpha val="35000"/></a:srgbClr></a:outerShdw></a:effectLst>)",
       R"(<a:effectLst><a:outerShdw blurRad='40000' dist="23000" dir = '5400000' rotWithShape="&#48;"><a:srgbClr val="000000"><a:alpha val="35000"/></a:srgbClr></a:outerShdw></a:effectLst>)",
       R"(<a:effectLst><a:outerShdw blurRad="40000" dist="23000" dir="5400000" rotWithShape="0"><a:srgbClr val="000000"><a:alpha val="35000"/></a:srgbClr></a:outerShdw></a:effectLst>)"},
      {R"(<a:effectLst><a:outerShdw sx="90000" sy="-90000" kx="1" ky="2" algn="bl" extra="x"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)",
       R"(<a:effectLst><a:outerShdw sx='90000' sy='-90000' kx='1' ky='2' algn='bl' extra='x'><a:prstClr val="black"/></a:outerShdw></a:effectLst>)",
       R"(<a:effectLst><a:outerShdw sx="90000" sy="-90000" kx="1" ky="2" algn="bl" extra="x"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)"},
      {R"(<a:effectLst><a:outerShdw dir="x"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)",
       R"(<a:effectLst><a:outerShdw dir='x'><a:prstClr val="black"/></a:outerShdw></a:effectLst>)",
       "error: DrawingML outerShdw has invalid @dir: x"},
      {R"(<a:effectLst><a:outerShdw algn="middle"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)",
       R"(<a:effectLst><a:outerShdw algn='middle'><a:prstClr val="black"/></a:outerShdw></a:effectLst>)",
       "error: DrawingML outerShdw has invalid @algn: middle"},
      {R"(<a:effectLst><a:outerShdw blurRad="1"/></a:effectLst>)", R"(<a:effectLst><a:outerShdw blurRad='1'/></a:effectLst>)",
       "error: DrawingML outerShdw requires a colour child"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(effect_outcome(row.plain), row.expected) << row.plain;
    EXPECT_EQ(effect_outcome(row.general), row.expected) << row.general;
  }
  // Values the shadow checks refuse fail alike on either path.
  for (std::string a : {R"(dir="21600000")", R"(blurRad="-1")", R"(dist="99999999999999999")"}) {
    std::string quoted = a;
    for (char& c : quoted)
      if (c == '"') c = '\'';
    const std::string head = "<a:effectLst><a:outerShdw ", tail = R"(><a:prstClr val="black"/></a:outerShdw></a:effectLst>)";
    const std::string plain = effect_outcome(head + a + tail);
    EXPECT_EQ(plain.rfind("error: ", 0), 0u) << a << " " << plain;
    EXPECT_EQ(plain, effect_outcome(head + quoted + tail)) << a;
  }
}

TEST(PlainGradientStops, ReadAsTheGeneralForm) {
  const std::string head = "<a:gradFill><a:gsLst>", tail = "</a:gsLst></a:gradFill>";
  const Row rows[] = {
      {R"(<a:gs pos="0"><a:schemeClr val="phClr"/></a:gs><a:gs pos="100000"><a:schemeClr val="phClr"><a:shade val="30000"/></a:schemeClr></a:gs>)",
       R"(<a:gs pos='0'><a:schemeClr val="phClr"/></a:gs><a:gs pos = "1&#48;0000"><a:schemeClr val="phClr"><a:shade val="30000"/></a:schemeClr></a:gs>)",
       head + R"(<a:gs pos="0"><a:schemeClr val="phClr"/></a:gs><a:gs pos="100000"><a:schemeClr val="phClr"><a:shade val="30000"/></a:schemeClr></a:gs>)" + tail},
      {R"(<a:gs pos="5000" x="1"><a:srgbClr val="FF0000"/></a:gs>)", R"(<a:gs pos='5000' x='1'><a:srgbClr val="FF0000"/></a:gs>)",
       head + R"(<a:gs pos="5000" x="1"><a:srgbClr val="FF0000"/></a:gs>)" + tail},
      {R"(<a:gs pos="100001"><a:srgbClr val="FF0000"/></a:gs>)", R"(<a:gs pos='100001'><a:srgbClr val="FF0000"/></a:gs>)", ""},
      {R"(<a:gs pos="x"><a:srgbClr val="FF0000"/></a:gs>)", R"(<a:gs pos='x'><a:srgbClr val="FF0000"/></a:gs>)",
       "error: DrawingML gs has invalid @pos: x"},
      {R"(<a:gs><a:srgbClr val="FF0000"/></a:gs>)", R"(<a:gs ><a:srgbClr val="FF0000"/></a:gs>)", "error: DrawingML gs requires @pos"},
  };
  for (const auto& row : rows) {
    const std::string plain = fill_outcome(head + row.plain + tail);
    EXPECT_EQ(plain, fill_outcome(head + row.general + tail)) << row.general;
    if (row.expected.empty()) {
      EXPECT_EQ(plain.rfind("error: ", 0), 0u) << plain;
    } else {
      EXPECT_EQ(plain, row.expected) << row.plain;
    }
  }
}

}  // namespace
}  // namespace attribute_writing_test
}  // namespace kavlo::dml
