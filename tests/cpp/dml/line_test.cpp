/*
 * Checks how DrawingML line properties are read and written by comparing exact text: XML goes in,
 * a model is built, and the XML or error message that comes out must match a literal. Two tests
 * run tables of input and expected text, one for accepted input and one for refused input. The
 * others read under bindings passed in from outside the text, and build models in memory to see
 * what the writer refuses.
 */
#include <gtest/gtest.h>

#include <string>

#include "dml/line.h"

namespace kavlo::dml {
namespace line_test {
namespace {

// Failures come back as text with a prefix, so one string comparison per row covers reading,
// writing and reading again. The second read proves that rewriting loses nothing the model
// compares: w="+12700" is written as w="12700", and both must give equal models.
std::string round_trip(std::string_view text) {
  auto line = read_line_properties(text);
  if (!line) return "error: " + format_line_error(line.error());
  auto out = line_to_xml(*line);
  if (!out) return "write error: " + format_line_error(out.error());
  auto again = read_line_properties(*out);
  if (!again || !(*again == *line)) return "re-read differs: " + *out;
  return *out;
}

struct Row {
  const char* input;
  const char* output;
};

// Expected output shows the writer's own order, not the input's: attributes go w, cap, algn, and
// tailEnd given first comes out after solidFill and prstDash. A prstDash without val gains
// val="solid", but a miter without lim stays bare. Prefix q is rewritten to a while its xmlns:q
// declaration stays.
TEST(LineProperties, RoundTrips) {
  const Row rows[] = {
      {"<a:ln/>", "<a:ln/>"},
      {R"(<a:ln w="+12700" algn="ctr" cap="flat"/>)", R"(<a:ln w="12700" cap="flat" algn="ctr"/>)"},
      {R"(<a:ln w="20116800"/>)", R"(<a:ln w="20116800"/>)"},
      {R"(<a:ln><a:prstDash/></a:ln>)", R"(<a:ln><a:prstDash val="solid"/></a:ln>)"},
      {R"(<a:ln><a:custDash/></a:ln>)", R"(<a:ln><a:custDash/></a:ln>)"},
      {R"(<a:ln><a:miter/></a:ln>)", R"(<a:ln><a:miter/></a:ln>)"},
      {R"(<a:ln><a:headEnd type="none"/></a:ln>)", R"(<a:ln><a:headEnd type="none"/></a:ln>)"},
      {R"(<a:ln><a:tailEnd/><a:solidFill/><a:prstDash val="dash"/></a:ln>)",
       R"(<a:ln><a:solidFill/><a:prstDash val="dash"/><a:tailEnd/></a:ln>)"},
      // The last fill is typed; the one it replaces stays just before it, as written.
      {R"(<a:ln><a:solidFill><a:srgbClr val="000000"/></a:solidFill><a:solidFill/></a:ln>)",
       R"(<a:ln><a:solidFill><a:srgbClr val="000000"/></a:solidFill><a:solidFill/></a:ln>)"},
      {R"(<a:ln><a:noFill/><a:prstDash val="dash"/><a:gradFill/><a:round/><a:bevel/><a:tailEnd/><a:tailEnd w="sm"/></a:ln>)",
       R"(<a:ln><a:noFill/><a:gradFill/><a:prstDash val="dash"/><a:round/><a:bevel/><a:tailEnd/><a:tailEnd w="sm"/></a:ln>)"},
      {R"(<a:ln><a:extLst/><x:y xmlns:x="urn:x"/><a:prstDash val="dot"/><a:blipFill/><!-- c --> </a:ln>)",
       R"(<a:ln><x:y xmlns:x="urn:x"/><a:prstDash val="dot"/><a:blipFill/><a:extLst/></a:ln>)"},
      {R"(<a:ln xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"/>)",
       R"(<a:ln xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"/>)"},
      {R"(<q:ln xmlns:q="http://schemas.openxmlformats.org/drawingml/2006/main"><q:round/></q:ln>)",
       R"(<a:ln xmlns:q="http://schemas.openxmlformats.org/drawingml/2006/main"><a:round/></a:ln>)"},
      {R"(<a:ln><a:custDash><x/><a:ds d="1" sp="2"/><a:ds d="3" sp="+4"/><y/></a:custDash></a:ln>)",
       R"(<a:ln><a:custDash><x/><a:ds d="1" sp="2"/><a:ds d="3" sp="4"/><y/></a:custDash></a:ln>)"},
      // Attributes of the sub-elements the model does not type stay.
      {R"(<a:ln><a:prstDash val="dot" k="1"/><a:miter lim="800000" z="2"/><a:tailEnd w="sm" q="3"/></a:ln>)",
       R"(<a:ln><a:prstDash val="dot" k="1"/><a:miter lim="800000" z="2"/><a:tailEnd w="sm" q="3"/></a:ln>)"},
  };
  for (const auto& row : rows) EXPECT_EQ(round_trip(row.input), row.output) << row.input;
}

// The limits sit next to accepted values: 20116801 is one above the width that RoundTrips accepts.
// It gets a range message, while -1 gets the invalid attribute message. In the last row the
// reported error comes from the later gradFill, not from the odd child of the solidFill it
// replaces.
TEST(LineProperties, Errors) {
  const Row rows[] = {
      {R"(<a:ln w="20116801"/>)", "DrawingML line width is outside 0 to 20116800: 20116801"},
      {R"(<a:ln w="-1"/>)", "DrawingML ln has invalid @w: -1"},
      {R"(<a:ln w=""/>)", "DrawingML ln has invalid @w: "},
      {R"(<a:ln cap="round"/>)", "DrawingML ln has invalid @cap: round"},
      {R"(<a:ln><a:prstDash val="Dot"/></a:ln>)", "DrawingML prstDash has invalid @val: Dot"},
      {R"(<a:ln><a:custDash><a:ds d="0" sp="1"/></a:custDash></a:ln>)", "DrawingML ds has invalid @d: 0"},
      {R"(<a:ln><a:custDash><a:ds d="1"/></a:custDash></a:ln>)", "DrawingML ds requires @sp"},
      {R"(<a:ln><a:miter lim="0"/></a:ln>)", "DrawingML miter has invalid @lim: 0"},
      {R"(<a:ln><a:tailEnd len="large"/></a:ln>)", "DrawingML tailEnd has invalid @len: large"},
      {R"(<a:ln xmlns:a="urn:x"/>)",
       "invalid value: unsupported typed property binding: in-scope a namespace conflicts with the fixed DrawingML writer"},
      {R"(<a:lnL/>)", "unexpected DrawingML line element: a:lnL"},
      {"", "missing required element: DrawingML line properties"},
      {"<a:ln><a:round>", "missing required element: closing a:round"},
      {"<a:ln>", "missing required element: closing a:ln"},
      {R"(<a:ln><a:solidFill><a:gs/></a:solidFill><a:gradFill><a:gsLst><a:gs pos="100001"/></a:gsLst></a:gradFill></a:ln>)",
       "DrawingML gradient stop is outside 0 to 100000: 100001"},
  };
  for (const auto& row : rows) {
    auto line = read_line_properties(row.input);
    // Must be an ASSERT, because the next line takes error(), which needs a failed result.
    ASSERT_FALSE(line) << row.input;
    EXPECT_EQ(format_line_error(line.error()), row.output) << row.input;
  }
}

// Read under the bindings of an enclosing element.
std::string read_under(std::string_view text, const NamespaceBindings& inherited) {
  // The output is not read again as in round_trip, since a prefix such as q may be declared only
  // in the inherited bindings and not in the text.
  auto line = read_line_properties(text, inherited);
  if (!line) return "error: " + format_line_error(line.error());
  auto out = line_to_xml(*line);
  return out ? *out : "write error: " + format_line_error(out.error());
}

TEST(LineProperties, InheritedBindings) {
  const std::string dml = "http://schemas.openxmlformats.org/drawingml/2006/main";
  const NamespaceBindings part = {{"a", dml}, {"q", "urn:q"}};
  const NamespaceBindings other = {{"a", "urn:x"}};
  // Under bindings that agree with the defaults, every outcome, refusals
  // and their offsets included, is the one read on its own.
  const char* inputs[] = {
      R"(<a:ln w="12700" cap="flat"><a:round/><b:x/><a:extLst/></a:ln>)",
      R"(<a:ln w="1" w="2"/>)",
      R"(<a:ln w="1" w="2" bad/>)",
      R"(<a:ln w="1" bad w="2"/>)",
      R"(<a:ln w="1"bad="2"/>)",
      R"(<a:ln w="20116801"/>)",
      R"(<a:ln><a:solidFill><a:srgbClr val="ff0000"/></a:solidFill></a:ln>)",
      R"(<a:ln xmlns:b="urn:b"><b:round/></a:ln>)",
  };
  // Only agreement between the two reads is checked, so this table needs no expected text.
  for (std::string_view input : inputs) EXPECT_EQ(read_under(input, part), read_under(input, {})) << input;
  EXPECT_EQ(read_under(R"(<a:ln><a:round/><q:x/></a:ln>)", part), R"(<a:ln><a:round/><q:x/></a:ln>)");
  // An inherited binding of a to another namespace is refused just like xmlns:a="urn:x" written on
  // the element itself.
  EXPECT_EQ(read_under(R"(<a:ln/>)", other),
            "error: invalid value: unsupported typed property binding: in-scope a namespace conflicts with the fixed "
            "DrawingML writer");
  // A declaration on the element overrides the inherited one, so the same bindings no longer cause
  // a refusal.
  EXPECT_EQ(read_under(R"(<a:ln xmlns:a=")" + dml + R"("/>)", other), R"(<a:ln xmlns:a=")" + dml + R"("/>)");
}

TEST(LineProperties, WriterRefusesWhatCannotBeRead) {
  LineProperties line;
  // A picture fill set in memory is refused, although RoundTrips expects a:blipFill read from text
  // to be kept. Each later step first clears the refused value, so that one cause is tested at a
  // time.
  line.fill = PictureFill{};
  auto out = line_to_xml(line);
  ASSERT_FALSE(out);
  EXPECT_EQ(format_line_error(out.error()), "unexpected DrawingML line element: a:blipFill");
  line.fill.reset();
  line.w = 20116801;
  out = line_to_xml(line);
  ASSERT_FALSE(out);
  EXPECT_EQ(format_line_error(out.error()), "DrawingML line width is outside 0 to 20116800: 20116801");
  line.w.reset();
  // The number beside each raw item is its place among the stops: 0 puts it before the first stop,
  // 2 after both. The second stop has d = 0, which the reader refuses too.
  line.dash = CustomDash{{DashStop{1, 1, {}, {}}, DashStop{0, 1, {}, {}}}, {{"<f/>", 0}, {"<g/>", 2}}, {}};
  // The existing content makes a partial write visible: the first stop is valid and the second is
  // not, yet the buffer must still hold just this letter after the failure.
  std::string buffer = "k";
  auto ok = write_line_properties(buffer, line);
  ASSERT_FALSE(ok);
  EXPECT_EQ(format_line_error(ok.error()), "DrawingML ds has invalid @d: 0");
  EXPECT_EQ(buffer, "k");
  std::get<CustomDash>(*line.dash).stops[1].d = 2;
  auto text = line_to_xml(line);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"(<a:ln><a:custDash><f/><a:ds d="1" sp="1"/><a:ds d="2" sp="1"/><g/></a:custDash></a:ln>)");
}

}  // namespace
}  // namespace line_test
}  // namespace kavlo::dml
