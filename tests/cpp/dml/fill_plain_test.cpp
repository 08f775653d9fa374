#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dml/fill.h"
#include "xml/reader.h"

namespace kavlo::dml {
namespace fill_plain_test {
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
// same list, which must read alike.
std::string general_twin(std::string text) {
  const auto at = text.find("</a:gsLst>");
  if (at != std::string::npos) text.replace(at, 10, "</a:gsLst >");
  return text;
}

std::string gradient(const std::string& stops) {
  return "<a:gradFill rotWithShape=\"1\"><a:gsLst>" + stops + "</a:gsLst><a:lin ang=\"5400000\" scaled=\"0\"/></a:gradFill>";
}

// Stop lists read to the same model or refusal whichever way their end tag
// is written, plainly written stops and unusual ones alike.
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
      // Stops written otherwise than <a:gs pos="digits">.
      {plain_stop + R"(<a:gs pos="0100000"><a:srgbClr val="00FF00"/></a:gs>)", ""},
      {plain_stop + R"(<a:gs pos="00000000100"><a:srgbClr val="00FF00"/></a:gs>)", ""},
      {plain_stop + R"(<a:gs pos="+5"><a:srgbClr val="00FF00"/></a:gs>)", ""},
      {plain_stop + R"(<a:gs pos=""><a:srgbClr val="00FF00"/></a:gs>)", ""},
      {plain_stop + R"(<a:gs  pos="5"><a:srgbClr val="00FF00"/></a:gs>)", ""},
      {plain_stop + R"(<a:gs pos="5" ><a:srgbClr val="00FF00"/></a:gs>)", ""},
      {plain_stop + R"(<a:gs pos='5'><a:srgbClr val="00FF00"/></a:gs>)", ""},
      {plain_stop + R"(<q:gs pos="5"><a:srgbClr val="00FF00"/></q:gs>)", ""},
      {plain_stop + R"(<a:gs pos="5"><a:srgbClr val="00FF00"/></a:gs x>)", ""},
      {plain_stop + R"(<a:gs pos="5"><a:srgbClr val="00FF00"/>)", ""},
      {plain_stop + "<a:gs pos=\"5\"><a:prstClr val=\"bl\xC3\xA9\"/></a:gs>", ""},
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

// A stop or its colour never opens past the reader's depth limit: the
// reading reports it, whichever way the list is written.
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

// `text` with the gradient's end tag written with a space before ">": the
// same fill. Nothing before that end tag moves, so error offsets stay the
// same.
std::string general_gradient_twin(std::string text) {
  const auto at = text.rfind("</a:gradFill>");
  if (at != std::string::npos) text.replace(at, 13, "</a:gradFill >");
  return text;
}

// The children of a gradient read to the same model or refusal whichever
// way its end tag is written, plainly written children and unusual ones
// alike.
TEST(PlainGradients, ReadAsTheGeneralReading) {
  const std::string stops = R"(<a:gsLst><a:gs pos="0"><a:schemeClr val="phClr"><a:tint val="50000"/></a:schemeClr></a:gs><a:gs pos="100000"><a:srgbClr val="00FF00"/></a:gs></a:gsLst>)";
  const std::string open = R"(<a:gradFill rotWithShape="1">)";
  struct Row {
    std::string children, expected;  // expected empty: only the agreement is checked
  };
  const Row rows[] = {
      {stops + R"(<a:lin ang="16200000" scaled="1"/>)", stops + R"(<a:lin ang="16200000" scaled="1"/>)"},
      {stops + R"(<a:path path="circle"><a:fillToRect l="50000" t="-80000" r="50000" b="180000"/></a:path>)",
       stops + R"(<a:path path="circle"><a:fillToRect l="50000" t="-80000" r="50000" b="180000"/></a:path>)"},
      {stops + R"(<a:path path="shape"/><a:tileRect/>)", stops + R"(<a:path path="shape"/><a:tileRect/>)"},
      {stops + R"(<a:lin/><a:tileRect r="-1" b="2"/>)", stops + R"(<a:lin/><a:tileRect r="-1" b="2"/>)"},
      {stops + R"(<a:path><a:fillToRect/></a:path>)", stops + R"(<a:path><a:fillToRect/></a:path>)"},
      {"\n  " + stops + "\n  <a:lin ang=\"0\"/>\n", stops + R"(<a:lin ang="0"/>)"},
      {"", ""},
      {R"(<a:gsLst></a:gsLst><a:lin ang="1"/>)", ""},
      {R"(<a:lin ang="1"/>)", ""},
      // Unknown attributes.
      {stops + R"(<a:lin ang="1" k="2"/>)", ""},
      {stops + R"(<a:path path="rect" k="2"/>)", ""},
      {stops + R"(<a:path><a:fillToRect l="1" k="2"/></a:path>)", ""},
      {stops + R"(<a:tileRect l="1" k="2"/>)", ""},
      {R"(<a:gsLst k="1"><a:gs pos="0"><a:srgbClr val="00FF00"/></a:gs></a:gsLst>)", ""},
      // Unusual children: out of order, repeated, untyped, with content.
      {R"(<a:lin ang="1"/>)" + stops, ""},
      {stops + R"(<a:lin ang="1"/><a:path path="circle"/>)", ""},
      {stops + stops, ""},
      {stops + R"(<a:tileRect/><a:lin ang="1"/>)", ""},
      {stops + R"(<a:lin ang="1"/><a:extLst/>)", ""},
      {R"(<a:gsLst/><a:lin ang="1"/>)", ""},
      {stops + R"(<a:lin ang="1"></a:lin>)", ""},
      {stops + R"(<a:path><a:fillToRect/><a:fillToRect l="1"/></a:path>)", ""},
      {stops + R"(<a:path><a:extLst/></a:path>)", ""},
      {stops + R"(<a:path><a:fillToRect></a:fillToRect></a:path>)", ""},
      {stops + R"(<a:tileRect></a:tileRect>)", ""},
      // Comments and text.
      {stops + R"(<!-- c --><a:lin ang="1"/>)", ""},
      {stops + R"(<a:path><!-- c --><a:fillToRect/></a:path>)", ""},
      {stops + R"(x<a:lin ang="1"/>)", ""},
      // Other prefixes.
      {R"(<q:gsLst xmlns:q="urn:q"><a:gs pos="0"><a:srgbClr val="00FF00"/></a:gs></q:gsLst>)", ""},
      {stops + R"(<b:lin xmlns:b="urn:b" ang="1"/>)", ""},
      {stops + R"(<a:lin xmlns:a="urn:b" ang="1"/>)", ""},
      // Beyond ASCII.
      {stops + "<a:lin ang=\"\xC3\xA9\"/>", ""},
      {stops + "<a:lin\xC3\xA9 ang=\"1\"/>", ""},
      // Values the reader refuses.
      {stops + R"(<a:lin ang="x"/>)", ""},
      {stops + R"(<a:lin scaled="2"/>)", ""},
      {stops + R"(<a:path path="oval"/>)", ""},
      {stops + R"(<a:tileRect l="99999999999"/>)", ""},
      {stops + R"(<a:path><a:fillToRect t="1.5"/></a:path>)", ""},
      // Malformed markup.
      {stops + R"(<a:lin ang="1" ang="2"/>)", ""},
      {stops + R"(<a:lin ang="1/>)", ""},
      {stops + R"(<a:path><a:fillToRect/></a:pat>)", ""},
      {stops + R"(<a:lin ang="1"/><a:tileRect)", ""},
  };
  for (const auto& row : rows) {
    const std::string text = open + row.children + "</a:gradFill>";
    const std::string got = outcome(text);
    EXPECT_EQ(got, outcome(general_gradient_twin(text))) << text;
    if (!row.expected.empty()) {
      EXPECT_EQ(got, open + row.expected + "</a:gradFill>") << text;
    }
  }
  EXPECT_EQ(outcome(open + stops + R"(<a:path path="oval"/></a:gradFill>)"),
            "error: DrawingML path has invalid @path: oval");
}

// The attributes of a gradient read alike however their values are quoted.
TEST(PlainGradients, AttributesReadAsTheGeneralReading) {
  const std::string rest = R"(<a:gsLst><a:gs pos="0"><a:srgbClr val="00FF00"/></a:gs></a:gsLst><a:lin ang="1"/></a:gradFill>)";
  const std::string opens[] = {
      "<a:gradFill>", R"(<a:gradFill flip="xy" rotWithShape="true">)", R"(<a:gradFill k="1" rotWithShape="0" j="2">)",
      R"(<a:gradFill flip="z">)", R"(<a:gradFill rotWithShape="yes">)", R"(<a:gradFill flip="x" flip="y">)",
      "<a:gradFill k=\"\xC3\xA9\">", R"(<a:gradFill xmlns:a="urn:x">)", R"(<a:gradFill a:k="1">)",
      R"(<a:gradFill k="a&amp;b">)", R"(<a:gradFill k="1"k="2">)",
  };
  for (const auto& open : opens) {
    // The same tag with its values in single quotes, at the same offsets.
    std::string quoted = open;
    std::replace(quoted.begin(), quoted.end(), '"', '\'');
    const std::string text = open + rest;
    EXPECT_EQ(outcome(text), outcome(quoted + rest)) << text;
  }
  EXPECT_EQ(outcome("<a:gradFill flip=\"z\">" + rest), "error: DrawingML gradFill has invalid @flip: z");
}

// A gradient and its twin read to equal models, fields the writer leaves
// out included.
TEST(PlainGradients, ModelsEqualTheGeneralReading) {
  const std::string text =
      R"(<a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="00FF00"/></a:gs></a:gsLst><a:lin scaled="0"/><a:tileRect l="1"/></a:gradFill>)";
  const auto read = [](const std::string& t) { return read_fill_choice(t); };
  auto plain = read(text);
  auto general = read(general_gradient_twin(text));
  ASSERT_TRUE(plain && general);
  EXPECT_EQ(*plain, *general);
  EXPECT_TRUE(std::get<LinearShade>(std::get<GradientFill>(*plain).shade).ang_absent);
}

// A list, a stop and its colour never open past the reader's depth limit.
TEST(PlainGradients, DepthLimitStaysTheReaders) {
  const std::string text = gradient(R"(<a:gs pos="0"><a:srgbClr val="00FF00"/></a:gs>)");
  for (std::size_t depth : {2u, 3u, 4u}) {
    xml::ReaderOptions options;
    options.max_depth = depth;
    EXPECT_EQ(outcome(text, options), outcome(general_gradient_twin(text), options)) << depth;
  }
  xml::ReaderOptions options;
  options.max_depth = 2;
  EXPECT_EQ(outcome(text, options).rfind("error: ", 0), 0u);
}

// Reading into a slot that holds another fill gives the fill read afresh,
// for every kind, however it is written.
TEST(FillsReadInPlace, ReplaceWhatTheSlotHeld) {
  const std::string texts[] = {
      R"(<a:noFill/>)",
      R"(<a:solidFill><a:srgbClr val="00FF00"/></a:solidFill>)",
      R"(<a:solidFill k="1"><a:srgbClr val="00FF00"/></a:solidFill>)",
      gradient(R"(<a:gs pos="0"><a:srgbClr val="00FF00"/></a:gs>)"),
      R"(<a:gradFill flip='x'><a:gsLst/></a:gradFill>)",
      R"(<a:pattFill prst="pct5"><a:fgClr><a:srgbClr val="00FF00"/></a:fgClr></a:pattFill>)",
      R"(<a:blipFill><a:blip r:embed="rId1" xmlns:r="urn:r"/><a:stretch/></a:blipFill>)",
  };
  for (const auto& text : texts) {
    auto fresh = read_fill_choice(text);
    ASSERT_TRUE(fresh) << text;
    FillChoice slot = PatternFill{std::string("held"), FillColor{}, std::nullopt, {{"<x/>", 0}}, {{"k", "v"}}};
    xml::Reader reader(text);
    auto root = reader.next();
    ASSERT_TRUE(root);
    ASSERT_TRUE(read_fill_element_into(reader, *root, slot)) << text;
    EXPECT_EQ(slot, *fresh) << text;
  }
}

}  // namespace
}  // namespace fill_plain_test
}  // namespace kavlo::dml
