#include <gtest/gtest.h>

#include <string>

#include "dml/fill.h"

namespace kavlo::dml {
namespace fill_test {
namespace {

// Reads, writes, and checks that the output reads back equal.
std::string round_trip(std::string_view text) {
  auto fill = read_fill_choice(text);
  if (!fill) return "error: " + format_fill_error(fill.error());
  auto out = fill_to_xml(*fill);
  if (!out) return "write error: " + format_fill_error(out.error());
  auto again = read_fill_choice(*out);
  if (!again || !(*again == *fill)) return "re-read differs: " + *out;
  return *out;
}

std::string read_error(std::string_view text) {
  auto fill = read_fill_choice(text);
  return fill ? "read" : format_fill_error(fill.error());
}

struct Row {
  const char* input;
  const char* output;
};

TEST(FillRoundTrip, Kinds) {
  const Row rows[] = {
      {"<a:noFill/>", "<a:noFill/>"},
      {"<a:noFill><x/></a:noFill>", "<a:noFill><x/></a:noFill>"},
      {"<a:solidFill/>", "<a:solidFill/>"},
      {R"(<a:solidFill><a:scrgbClr r="0" g="0" b="0"/></a:solidFill>)",
       R"(<a:solidFill><a:scrgbClr r="0" g="0" b="0"/></a:solidFill>)"},
      // A later colour is the typed one; the earlier stays, as written, just before it.
      {R"(<a:solidFill><a:srgbClr val="010203"/><x/><a:schemeClr val="tx1"/></a:solidFill>)",
       R"(<a:solidFill><a:srgbClr val="010203"/><a:schemeClr val="tx1"/><x/></a:solidFill>)"},
      {R"(<p:solidFill xmlns:p="u"><a:srgbClr val="abcdef"/></p:solidFill>)",
       R"(<a:solidFill xmlns:p="u"><a:srgbClr val="ABCDEF"/></a:solidFill>)"},
      {R"(<a:gradFill flip="xy" rotWithShape="true"/>)", R"(<a:gradFill flip="xy" rotWithShape="1"/>)"},
      {R"(<a:gradFill><a:gsLst/></a:gradFill>)", R"(<a:gradFill><a:gsLst/></a:gradFill>)"},
      {R"(<a:gradFill><a:gsLst></a:gsLst></a:gradFill>)", R"(<a:gradFill/>)"},
      // A list or colour wrapper with nothing in it is not written and places nothing.
      {R"(<a:gradFill><a:gsLst></a:gsLst><x/></a:gradFill>)", R"(<a:gradFill><x/></a:gradFill>)"},
      {R"(<a:pattFill><a:fgClr/><x/><a:bgClr></a:bgClr><y/></a:pattFill>)", R"(<a:pattFill><x/><y/></a:pattFill>)"},
      {R"(<a:gradFill><a:gsLst><a:gs pos="0"/><a:gs pos="+50000"><a:srgbClr val="000000"/></a:gs><a:extLst/><a:gs pos="100000"/></a:gsLst><a:lin ang="5400000" scaled="0"/></a:gradFill>)",
       R"(<a:gradFill><a:gsLst><a:gs pos="0"/><a:gs pos="50000"><a:srgbClr val="000000"/></a:gs><a:extLst/><a:gs pos="100000"/></a:gsLst><a:lin ang="5400000" scaled="0"/></a:gradFill>)"},
      {R"(<a:gradFill><a:lin/></a:gradFill>)", R"(<a:gradFill><a:lin/></a:gradFill>)"},
      {R"(<a:gradFill><a:lin ang="0"/></a:gradFill>)", R"(<a:gradFill><a:lin ang="0"/></a:gradFill>)"},
      {R"(<a:gradFill><a:lin ang="1"/><a:path path="circle"><a:fillToRect l="50000" t="-5"/></a:path><a:tileRect/></a:gradFill>)",
       R"(<a:gradFill><a:lin ang="1"/><a:path path="circle"><a:fillToRect l="50000" t="-5"/></a:path><a:tileRect/></a:gradFill>)"},
      // Every replaced typed child is kept: shades, tile and fill rectangles, pattern colours, blips and modes.
      {R"(<a:gradFill><a:tileRect l="1"/><a:tileRect l="2"/></a:gradFill>)",
       R"(<a:gradFill><a:tileRect l="1"/><a:tileRect l="2"/></a:gradFill>)"},
      {R"(<a:gradFill><a:path><a:fillToRect l="1"/><a:fillToRect l="2"/></a:path></a:gradFill>)",
       R"(<a:gradFill><a:path><a:fillToRect l="1"/><a:fillToRect l="2"/></a:path></a:gradFill>)"},
      {R"(<a:pattFill><a:fgClr><a:prstClr val="red"/></a:fgClr><a:fgClr><a:prstClr val="blue"/></a:fgClr></a:pattFill>)",
       R"(<a:pattFill><a:fgClr><a:prstClr val="red"/></a:fgClr><a:fgClr><a:prstClr val="blue"/></a:fgClr></a:pattFill>)"},
      {R"(<a:blipFill><a:blip r:embed="rId1" xmlns:r="urn:r"/><a:stretch/><a:srcRect/><a:blip/><a:tile/><a:srcRect b="1"/></a:blipFill>)",
       R"(<a:blipFill><a:blip r:embed="rId1" xmlns:r="urn:r"/><a:blip/><a:srcRect/><a:srcRect b="1"/><a:stretch/><a:tile/></a:blipFill>)"},
      {R"(<a:gradFill><a:path/></a:gradFill>)", R"(<a:gradFill><a:path/></a:gradFill>)"},
      {R"(<a:pattFill prst="notAPreset"><a:fgClr/><a:bgClr><a:prstClr val="black"/></a:bgClr></a:pattFill>)",
       R"(<a:pattFill prst="notAPreset"><a:bgClr><a:prstClr val="black"/></a:bgClr></a:pattFill>)"},
      {R"(<a:blipFill dpi="+96" rotWithShape="1"><a:blip r:embed="rId2" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"/><a:srcRect/><a:stretch><a:fillRect/></a:stretch></a:blipFill>)",
       R"(<a:blipFill dpi="96" rotWithShape="1"><a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:embed="rId2"/><a:srcRect/><a:stretch><a:fillRect/></a:stretch></a:blipFill>)"},
      {R"(<a:blipFill><a:blip><a:alphaModFix amt="100000"/><a:lum/></a:blip><a:tile tx="-5" sy="100000" algn="ctr" flip="x"/></a:blipFill>)",
       R"(<a:blipFill><a:blip><a:alphaModFix amt="100000"/><a:lum/></a:blip><a:tile tx="-5" sy="100000" flip="x" algn="ctr"/></a:blipFill>)"},
      {R"(<a:blipFill><a:blip><a:alphaModFix/><a:alphaModFix amt="5"/></a:blip></a:blipFill>)",
       R"(<a:blipFill><a:blip><a:alphaModFix amt="100000"/><a:alphaModFix amt="5"/></a:blip></a:blipFill>)"},
      {R"(<a:blipFill><a:blip><q:alphaModFix xmlns:q="http://schemas.openxmlformats.org/drawingml/2006/main" amt="7">  </q:alphaModFix></a:blip></a:blipFill>)",
       R"(<a:blipFill><a:blip><a:alphaModFix amt="7" xmlns:q="http://schemas.openxmlformats.org/drawingml/2006/main"/></a:blip></a:blipFill>)"},
      {R"(<a:blipFill><a:blip><q:alphaModFix xmlns:q="urn:other" amt="7"/></a:blip></a:blipFill>)",
       R"(<a:blipFill><a:blip><q:alphaModFix xmlns:q="urn:other" amt="7"/></a:blip></a:blipFill>)"},
      // Typed children out of order: fragments follow the typed child read last before them.
      {R"(<a:pattFill><a:bgClr><a:prstClr val="red"/></a:bgClr><x/><a:fgClr><a:prstClr val="blue"/></a:fgClr><y/></a:pattFill>)",
       R"(<a:pattFill><a:fgClr><a:prstClr val="blue"/></a:fgClr><y/><a:bgClr><a:prstClr val="red"/></a:bgClr><x/></a:pattFill>)"},
  };
  for (const auto& row : rows) EXPECT_EQ(round_trip(row.input), row.output) << row.input;
}

// No attribute is lost: every typed element keeps what it does not type.
TEST(FillRoundTrip, KeepsUnmodelledAttributes) {
  const Row rows[] = {
      {R"(<a:blipFill xmlns:r="urn:r" foo="&amp;" dpi="1"/>)", R"(<a:blipFill dpi="1" xmlns:r="urn:r" foo="&amp;"/>)"},
      {R"(<a:blipFill><a:blip xmlns:r="urn:old" r:embed="rId1" cstate="print" xmlns:w="urn:w"><w:x/></a:blip></a:blipFill>)",
       R"(<a:blipFill><a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:embed="rId1" cstate="print" xmlns:w="urn:w"><w:x/></a:blip></a:blipFill>)"},
      {R"(<a:gradFill q="1"><a:gsLst z="2"><a:gs pos="0" y="3"/></a:gsLst><a:lin k="4"/></a:gradFill>)",
       R"(<a:gradFill q="1"><a:gsLst z="2"><a:gs pos="0" y="3"/></a:gsLst><a:lin k="4"/></a:gradFill>)"},
      {R"(<a:solidFill xmlns:v="urn:v" v:a="1"/>)", R"(<a:solidFill xmlns:v="urn:v" v:a="1"/>)"},
      {R"(<a:noFill x="1"/>)", R"(<a:noFill x="1"/>)"},
      {R"(<a:pattFill prst="x" k="1"><a:fgClr m="2"/></a:pattFill>)", R"(<a:pattFill prst="x" k="1"><a:fgClr m="2"/></a:pattFill>)"},
      {R"(<a:blipFill><a:stretch s="1"><a:fillRect l="1" z="2"/></a:stretch></a:blipFill>)",
       R"(<a:blipFill><a:stretch s="1"><a:fillRect l="1" z="2"/></a:stretch></a:blipFill>)"},
  };
  for (const auto& row : rows) EXPECT_EQ(round_trip(row.input), row.output) << row.input;
}

TEST(FillRead, Errors) {
  const Row rows[] = {
      {R"(<a:gradFill><a:gsLst><a:gs pos="100001"/></a:gsLst></a:gradFill>)",
       "DrawingML gradient stop is outside 0 to 100000: 100001"},
      {R"(<a:gradFill><a:gsLst><a:gs pos="-1"/></a:gsLst></a:gradFill>)",
       "DrawingML gradient stop is outside 0 to 100000: -1"},
      {R"(<a:gradFill><a:gsLst><a:gs pos=""/></a:gsLst></a:gradFill>)", "DrawingML gs has invalid @pos: "},
      {R"(<a:gradFill><a:gsLst><a:gs pos="1.5"/></a:gsLst></a:gradFill>)", "DrawingML gs has invalid @pos: 1.5"},
      {R"(<a:gradFill><a:gsLst><a:gs/></a:gsLst></a:gradFill>)", "DrawingML gs requires @pos"},
      {R"(<a:gradFill flip="XY"/>)", "DrawingML gradFill has invalid @flip: XY"},
      {R"(<a:gradFill rotWithShape="yes"/>)", "DrawingML gradFill has invalid @rotWithShape: yes"},
      {R"(<a:gradFill><a:path path="oval"/></a:gradFill>)", "DrawingML path has invalid @path: oval"},
      {R"(<a:blipFill dpi="-1"/>)", "DrawingML blipFill has invalid @dpi: -1"},
      {R"(<a:blipFill><a:blip><a:alphaModFix amt="100001"/></a:blip></a:blipFill>)",
       "DrawingML alphaModFix has invalid @amt: 100001"},
      {R"(<a:blipFill><a:blip><a:alphaModFix amt="-1"/></a:blip></a:blipFill>)",
       "DrawingML alphaModFix has invalid @amt: -1"},
      {R"(<a:blipFill><a:blip><a:alphaModFix><!-- c --></a:alphaModFix></a:blip></a:blipFill>)",
       "invalid value: a:alphaModFix must not contain content"},
      {R"(<a:blipFill><a:blip><a:alphaModFix><a:x/></a:alphaModFix></a:blip></a:blipFill>)",
       "unexpected DrawingML fill element: a:x"},
      {R"(<a:blipFill><a:blip xmlns:a="urn:x"><a:alphaModFix/></a:blip></a:blipFill>)",
       "invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace"},
      {R"(<a:blipFill><a:tile algn="middle"/></a:blipFill>)", "DrawingML tile has invalid @algn: middle"},
      {R"(<a:gradFill xmlns:a="urn:x"/>)", "invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace"},
      {R"(<a:grpFill/>)", "unexpected DrawingML fill element: a:grpFill"},
      {"", "missing required element: DrawingML fill"},
      {"<a:gradFill>", "missing required element: closing a:gradFill"},
      {R"(<a:solidFill><a:srgbClr val="#000000"/></a:solidFill>)",
       "DrawingML RGB colour must be exactly six hexadecimal digits: #000000"},
      {R"(<a:solidFill></a:noFill>)", "XML error: ill-formed document: end tag does not match its start tag: expected </a:solidFill>, found </a:noFill> at byte 13"},
  };
  for (const auto& row : rows) EXPECT_EQ(read_error(row.input), row.output) << row.input;
}

}  // namespace
}  // namespace fill_test
}  // namespace kavlo::dml

namespace kavlo::dml {
namespace fill_test {
namespace {

TEST(FillRead, EntryPoints) {
  auto leading = read_fill_choice("<?xml version=\"1.0\"?><!-- c -->\n<a:noFill/>");
  ASSERT_TRUE(leading);
  EXPECT_EQ(fill_kind(*leading), FillKind::None);

  auto empty_picture = read_picture_blip_fill(R"(<p:blipFill xmlns:p="u"/>)");
  ASSERT_TRUE(empty_picture);
  EXPECT_FALSE(empty_picture->blip);
  const Row errors[] = {
      {R"(<a:solidFill/>)", "unexpected DrawingML fill element: a:solidFill"},
      {"", "missing required element: closing a:blipFill"},
  };
  for (const auto& row : errors) {
    auto pic = read_picture_blip_fill(row.input);
    ASSERT_FALSE(pic) << row.input;
    EXPECT_EQ(format_fill_error(pic.error()), row.output);
  }
}

TEST(FillRead, TypedChildrenAndSlots) {
  auto two_blips = read_fill_choice(R"(<a:blipFill><a:blip r:embed="a"/><x/><a:blip r:embed="b"/><y/></a:blipFill>)");
  ASSERT_TRUE(two_blips);
  const auto& pic = std::get<PictureFill>(*two_blips);
  EXPECT_EQ(pic.blip->embed, "b");
  // The blip the later one replaces stays, as written, just before it.
  ASSERT_EQ(pic.fragments.size(), 3u);
  EXPECT_EQ(pic.fragments[0].bytes, R"(<a:blip r:embed="a"/>)");
  EXPECT_EQ(pic.fragments[0].slot, 0u);
  EXPECT_EQ(pic.fragments[1].slot, 1u);
  EXPECT_EQ(pic.fragments[2].slot, 1u);

  // Children out of order (a mode before the source rectangle, a blip after
  // it): what follows stays after what was read before it, so the model
  // written in canonical order reads back to itself.
  for (const char* text : {"<:blipFill><tile/><tile/><srcRect/><a/></:blipFill>",
                           "<p:blipFill><a:srcRect/><a:blip/><x/><a:stretch/><y/></p:blipFill>"}) {
    auto read = read_picture_blip_fill(text);
    ASSERT_TRUE(read) << text;
    std::string written;
    ASSERT_TRUE(write_blip_fill(written, *read, "p:blipFill")) << text;
    auto again = read_picture_blip_fill(written);
    ASSERT_TRUE(again) << written;
    EXPECT_TRUE(*again == *read) << text << " -> " << written;
  }

  auto stops = read_fill_choice(
      R"(<a:gradFill><a:gsLst><a:gs pos="0"/><a:gs pos="1"/><a:extLst/><a:gs pos="2"/></a:gsLst></a:gradFill>)");
  ASSERT_TRUE(stops);
  EXPECT_EQ(std::get<GradientFill>(*stops).stop_list_fragments[0].slot, 2u);

  auto lin = read_fill_choice(R"(<a:gradFill><a:lin/></a:gradFill>)");
  ASSERT_TRUE(lin);
  EXPECT_TRUE(std::get<LinearShade>(std::get<GradientFill>(*lin).shade).ang_absent);
  auto path = read_fill_choice(R"(<a:gradFill><a:path path="rect"/></a:gradFill>)");
  ASSERT_TRUE(path);
  EXPECT_FALSE(std::get<PathShade>(std::get<GradientFill>(*path).shade).path_absent);
}

}  // namespace
}  // namespace fill_test
}  // namespace kavlo::dml
