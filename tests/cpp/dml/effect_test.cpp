#include <gtest/gtest.h>

#include <string>

#include "dml/effect.h"

namespace kavlo::dml {
namespace effect_test {
namespace {

std::string round_trip(std::string_view text) {
  auto list = read_effect_list(text);
  if (!list) return "error: " + format_effect_error(list.error());
  std::string out;
  if (auto ok = write_effect_list(out, *list); !ok) return "write error: " + format_effect_error(ok.error());
  auto again = read_effect_list(out);
  if (!again || !(*again == *list)) return "re-read differs: " + out;
  return out;
}

struct Row {
  const char* input;
  const char* output;
};

TEST(EffectList, RoundTrips) {
  const Row rows[] = {
      {"<a:effectLst/>", "<a:effectLst/>"},
      {R"(<a:effectLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"/>)",
       R"(<a:effectLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"/>)"},
      {R"(<a:effectLst><a:outerShdw rotWithShape="false" algn="tl" dir="5400000" dist="23000" blurRad="40000"><a:srgbClr val="000000"><a:alpha val="35000"/></a:srgbClr></a:outerShdw></a:effectLst>)",
       R"(<a:effectLst><a:outerShdw blurRad="40000" dist="23000" dir="5400000" algn="tl" rotWithShape="0"><a:srgbClr val="000000"><a:alpha val="35000"/></a:srgbClr></a:outerShdw></a:effectLst>)"},
      {R"(<a:effectLst><a:reflection/><a:blur/><a:outerShdw><a:prstClr val="black"/></a:outerShdw></a:effectLst>)",
       R"(<a:effectLst><a:outerShdw><a:prstClr val="black"/></a:outerShdw><a:reflection/><a:blur/></a:effectLst>)"},
      {R"(<a:effectLst><a:glow/><a:outerShdw><a:prstClr val="black"/></a:outerShdw><a:softEdge/></a:effectLst>)",
       R"(<a:effectLst><a:glow/><a:outerShdw><a:prstClr val="black"/></a:outerShdw><a:softEdge/></a:effectLst>)"},
      {R"(<a:effectLst><a:outerShdw><a:prstClr val="black"/></a:outerShdw><a:outerShdw/></a:effectLst>)",
       R"(<a:effectLst><a:outerShdw><a:prstClr val="black"/></a:outerShdw><a:outerShdw/></a:effectLst>)"},
      {R"(<a:effectLst><a:outerShdw><a:srgbClr val="000000"/><a:schemeClr val="tx1"/></a:outerShdw></a:effectLst>)",
       R"(<a:effectLst><a:outerShdw><a:srgbClr val="000000"/><a:schemeClr val="tx1"/></a:outerShdw></a:effectLst>)"},
      {R"(<a:effectLst><a:outerShdw dir="21599999" kx="-5400000"><a:scrgbClr r="0" g="0" b="0"/></a:outerShdw></a:effectLst>)",
       R"(<a:effectLst><a:outerShdw dir="21599999" kx="-5400000"><a:scrgbClr r="0" g="0" b="0"/></a:outerShdw></a:effectLst>)"},
      // An attribute the shadow does not type stays.
      {R"(<a:effectLst><a:outerShdw w:x="1" xmlns:w="urn:w" dist="1"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)",
       R"(<a:effectLst><a:outerShdw dist="1" w:x="1" xmlns:w="urn:w"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)"},
  };
  for (const auto& row : rows) EXPECT_EQ(round_trip(row.input), row.output) << row.input;
}

TEST(EffectList, OpaqueColourIsReported) {
  auto list = read_effect_list(
      R"(<a:effectLst><a:outerShdw><a:scrgbClr r="0" g="0" b="0"/></a:outerShdw></a:effectLst>)");
  ASSERT_TRUE(list);
  ASSERT_TRUE(list->outer_shadow);
  EXPECT_FALSE(list->outer_shadow->color);
  EXPECT_TRUE(shadow_has_opaque_color(list->outer_shadow->opaque));
  EXPECT_FALSE(raw_fragment_is_color("<"));
  EXPECT_TRUE(raw_fragment_is_color("<x:hslClr/>"));
  EXPECT_FALSE(raw_fragment_is_color("<a:glow/>"));
}

TEST(EffectList, Errors) {
  const Row rows[] = {
      {R"(<a:effectLst><a:outerShdw dist="1"/></a:effectLst>)", "DrawingML outerShdw requires a colour child"},
      {R"(<a:effectLst><a:outerShdw></a:outerShdw></a:effectLst>)", "DrawingML outerShdw requires a colour child"},
      {R"(<a:effectLst><a:outerShdw dir="21600000"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)",
       "DrawingML outerShdw has invalid @dir: 21600000"},
      {R"(<a:effectLst><a:outerShdw kx="5400000"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)",
       "DrawingML outerShdw has invalid @kx: 5400000"},
      {R"(<a:effectLst><a:outerShdw blurRad="-1"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)",
       "DrawingML outerShdw has invalid @blurRad: -1"},
      {R"(<a:effectLst><a:outerShdw blurRad="27273042316901"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)",
       "DrawingML outerShdw has invalid @blurRad: 27273042316901"},
      {R"(<a:effectLst><a:outerShdw algn="TL"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)",
       "DrawingML outerShdw has invalid @algn: TL"},
      {R"(<a:effectLst><a:outerShdw rotWithShape="yes"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)",
       "DrawingML outerShdw has invalid @rotWithShape: yes"},
      {R"(<a:effectLst><a:outerShdw><a:prstClr val="black"/>)", "missing required element: closing a:outerShdw"},
      {"<a:effectLst>", "missing required element: closing a:effectLst"},
      {"", "missing required element: DrawingML effect list"},
      {"<a:effectDag/>", "unexpected DrawingML effect element: a:effectDag"},
  };
  for (const auto& row : rows) {
    auto list = read_effect_list(row.input);
    ASSERT_FALSE(list) << row.input;
    EXPECT_EQ(format_effect_error(list.error()), row.output) << row.input;
  }
}

TEST(EffectList, WriterChecksTheShadow) {
  EffectList list;
  list.outer_shadow = OuterShadow{};
  std::string out = "k";
  auto ok = write_effect_list(out, list);
  ASSERT_FALSE(ok);
  EXPECT_EQ(format_effect_error(ok.error()), "DrawingML outerShdw requires a colour child");
  EXPECT_EQ(out, "k");
  list.outer_shadow->color = ColorChoice{PresetColor{"black"}, {}, {}, {}};
  list.outer_shadow->dir = 21600000;
  ok = write_effect_list(out, list);
  ASSERT_FALSE(ok);
  EXPECT_EQ(format_effect_error(ok.error()), "DrawingML outerShdw has invalid @dir: 21600000");
}

}  // namespace
}  // namespace effect_test
}  // namespace kavlo::dml
