/*
 * Checks colours as text, as a model and as resolved values. The first half reads markup with
 * read_color_text and writes it back with write_color_choice, comparing the normalised text or the
 * exact error message. The second half builds models directly, without markup:
 * apply_color_transforms is run on known base colours, and resolve_color looks base colours up
 * through a ColorMap and a list of named colours. Failures come back as result values and are
 * turned into text, so a table row can state a failure in the same way as a success.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dml/color.h"
#include "dml/color_resolve.h"

namespace kavlo::dml {
namespace color_test {
namespace {

// Gives the written form of a colour. A failure is returned as text with a prefix telling reading
// from writing, so a comparison in a table shows which step failed.
std::string round_trip(std::string_view text) {
  auto color = read_color_text(text);
  if (!color) return "error: " + format_color_error(color.error());
  std::string out;
  auto ok = write_color_choice(out, *color);
  if (!ok) return "write error: " + format_color_error(ok.error());
  return out;
}

// Gives the bare error message. An input that reads without error yields "read", which matches
// none of the expected messages, so an unexpected success fails the comparison.
std::string read_error(std::string_view text) {
  auto color = read_color_text(text);
  if (color) return "read";
  return format_color_error(color.error());
}

struct RoundTripRow {
  const char* input;
  const char* output;
};

// Writing settles on one form: prefix a, upper-case hex digits, the typed attributes first and an
// empty element closed in its own tag. A row whose output equals its input shows that nothing in
// it is lost or moved.
TEST(ColorRoundTrip, WritesNormalisedForm) {
  const RoundTripRow rows[] = {
      {R"(<a:srgbClr val="ff00a0"/>)", R"(<a:srgbClr val="FF00A0"/>)"},
      {R"(<x:srgbClr xmlns:x="u" val="102030"></x:srgbClr>)", R"(<a:srgbClr val="102030" xmlns:x="u"/>)"},
      {R"(<a:sysClr val="windowText" lastClr="000000"/>)", R"(<a:sysClr val="windowText" lastClr="000000"/>)"},
      {R"(<a:sysClr val="window"/>)", R"(<a:sysClr val="window"/>)"},
      {R"(<a:schemeClr val="phClr"/>)", R"(<a:schemeClr val="phClr"/>)"},
      {R"(<a:prstClr val="notAName"/>)", R"(<a:prstClr val="notAName"/>)"},
      // Transforms: plus sign dropped, comments and white space between children dropped.
      {R"(<a:schemeClr val="accent1"> <a:lumMod val="+75000"/><!-- c --><a:lumOff val="-5"/></a:schemeClr>)",
       R"(<a:schemeClr val="accent1"><a:lumMod val="75000"/><a:lumOff val="-5"/></a:schemeClr>)"},
      // A valueless transform keeps a val it does not type.
      {R"(<a:srgbClr val="000000"><a:comp val="3"/></a:srgbClr>)",
       R"(<a:srgbClr val="000000"><a:comp val="3"/></a:srgbClr>)"},
      // A transform holding only white space is plain.
      {R"(<a:srgbClr val="000000"><a:lumMod val="1">  </a:lumMod></a:srgbClr>)",
       R"(<a:srgbClr val="000000"><a:lumMod val="1"/></a:srgbClr>)"},
      // A transform with a child element is kept verbatim at its place.
      {R"(<a:srgbClr val="000000"><a:tint val="1"/><a:alpha val="5"><a:extLst/></a:alpha><a:shade val="2"/></a:srgbClr>)",
       R"(<a:srgbClr val="000000"><a:tint val="1"/><a:alpha val="5"><a:extLst/></a:alpha><a:shade val="2"/></a:srgbClr>)"},
      // Unknown children between and after transforms keep their slots.
      {R"(<a:srgbClr val="000000"><a:tint val="1"/><a:shade val="2"/><x:u xmlns:x="q"/><a:inv/><b:v xmlns:b="q">t</b:v></a:srgbClr>)",
       R"(<a:srgbClr val="000000"><a:tint val="1"/><a:shade val="2"/><x:u xmlns:x="q"/><a:inv/><b:v xmlns:b="q">t</b:v></a:srgbClr>)"},
      // Attributes the model does not type are kept after the typed ones, in source order.
      {R"(<a:srgbClr foo="1" val="010203" xmlns:w="urn:w"><a:alpha w:x="&amp;" val="5"/></a:srgbClr>)",
       R"(<a:srgbClr val="010203" foo="1" xmlns:w="urn:w"><a:alpha val="5" w:x="&amp;"/></a:srgbClr>)"},
      // Typed texts are resolved once and escaped once on writing.
      {R"(<a:prstClr val="a&amp;b"/>)", R"(<a:prstClr val="a&amp;b"/>)"},
      {R"(<a:srgbClr val="&#65;BCDEF"/>)", R"(<a:srgbClr val="ABCDEF"/>)"},
  };
  for (const auto& row : rows) EXPECT_EQ(round_trip(row.input), row.output) << row.input;
}

// Writing may change the text but not the model. The sample mixes lower-case hex digits, the
// untyped attribute q and the unknown child z between two transforms, so the comparison also
// covers kept attributes and the place of kept children.
TEST(ColorRoundTrip, WrittenFormReadsEqual) {
  auto color = read_color_text(
      R"(<a:sysClr val="x" lastClr="0a0B0c" q="1"><a:hueOff val="7"/><z/><a:gamma/></a:sysClr>)");
  ASSERT_TRUE(color);
  std::string out;
  ASSERT_TRUE(write_color_choice(out, *color));
  auto again = read_color_text(out);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *color);
}

struct ErrorRow {
  const char* input;
  const char* message;
};

// Converting each index to a name and back proves that the names are distinct and complete. The
// second loop holds near misses: cut names such as "tin", longer ones such as "tints", wrong case
// such as "lumoff", a prefixed name and names of other elements.
TEST(ColorTransformNames, EveryKindAndNothingElse) {
  for (std::size_t i = 0; i < kColorTransformKinds; ++i) {
    const auto kind = static_cast<ColorTransformKind>(i);
    EXPECT_EQ(color_transform_kind(color_transform_name(kind)), kind) << color_transform_name(kind);
  }
  for (std::string_view other : {"", "t", "ti", "tin", "Tint", "tints", "alphaMo", "alphaModx", "invgamma", "lumoff",
                                 "greenOffs", "a:tint", "srgbClr", "extLst", "Gray", "in", "hu", "gam"})
    EXPECT_FALSE(color_transform_kind(other).has_value()) << other;
}

TEST(ColorReadErrors, ExactTexts) {
  // The two hslClr rows fix the order of checks: a missing val is reported before the element name
  // is judged, so hue alone gives the val message and only val="0" reaches the "unexpected
  // element" one. The alpha row with a child element shows that val is checked even where the
  // transform is otherwise kept as it was written.
  const ErrorRow rows[] = {
      {R"(<a:srgbClr val="#FF0000"/>)", "DrawingML RGB colour must be exactly six hexadecimal digits: #FF0000"},
      {R"(<a:srgbClr val="FF000"/>)", "DrawingML RGB colour must be exactly six hexadecimal digits: FF000"},
      {R"(<a:srgbClr val="FF00000"/>)", "DrawingML RGB colour must be exactly six hexadecimal digits: FF00000"},
      {R"(<a:srgbClr val="FF00G0"/>)", "DrawingML RGB colour must be exactly six hexadecimal digits: FF00G0"},
      {R"(<a:sysClr val="w" lastClr="12"/>)", "DrawingML RGB colour must be exactly six hexadecimal digits: 12"},
      {R"(<a:hslClr hue="0"/>)", "DrawingML hslClr requires @val"},
      {R"(<a:hslClr val="0"/>)", "unexpected DrawingML colour element: a:hslClr"},
      {R"(<a:srgbClr/>)", "DrawingML srgbClr requires @val"},
      {R"(<a:srgbClr val="000000"><a:lumMod/></a:srgbClr>)", "DrawingML lumMod requires @val"},
      {R"(<a:srgbClr val="000000"><a:lumMod val="1.5"/></a:srgbClr>)", "DrawingML lumMod has invalid @val: 1.5"},
      {R"(<a:srgbClr val="000000"><a:lumMod val=""/></a:srgbClr>)", "DrawingML lumMod has invalid @val: "},
      {R"(<a:srgbClr val="000000"><a:lumMod val="-"/></a:srgbClr>)", "DrawingML lumMod has invalid @val: -"},
      {R"(<a:srgbClr val="000000"><a:lumMod val="2147483648"/></a:srgbClr>)",
       "DrawingML lumMod has invalid @val: 2147483648"},
      {R"(<a:srgbClr val="000000"><a:alpha val="x"><a:extLst/></a:alpha></a:srgbClr>)",
       "DrawingML alpha has invalid @val: x"},
      {R"(<a:schemeClr val="tx1">)", "missing required element: closing schemeClr colour element"},
      {R"(<a:srgbClr xmlns:a="urn:other" val="000000"/>)",
       "invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace"},
      {R"(<a:srgbClr val="000000"><a:tint xmlns:a="urn:o" val="1"/></a:srgbClr>)",
       "invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace"},
      {"", "missing required element: DrawingML colour"},
  };
  for (const auto& row : rows) EXPECT_EQ(read_error(row.input), row.message) << row.input;
}

// Reading limits a value only by the 32-bit signed range. 250000 passes although it is more than
// 100000, which stands for 100%; 2147483648, one past the upper bound, is refused in the error
// table above.
TEST(ColorReadErrors, ValueBoundsAccepted) {
  for (const char* val : {"-2147483648", "2147483647", "+5", "250000"}) {
    auto color = read_color_text(std::string(R"(<a:srgbClr val="000000"><a:alpha val=")") + val + R"("/></a:srgbClr>)");
    EXPECT_TRUE(color) << val;
  }
}

TEST(ColorWriter, FragmentPastLastSlotFailsAndLeavesBuffer) {
  // Without transforms the only slot is 0, before the end tag, so a fragment at slot 1 has nowhere
  // to go. The writer must report this and not drop the fragment silently.
  ColorChoice color{RgbColor{{1, 2, 3}}, {}, {{"<x/>", 1}}, {}};
  // The buffer starts with text so that a partly written colour would show: after a failure the
  // caller's earlier output has to be unchanged.
  std::string out = "keep";
  auto ok = write_color_choice(out, color);
  ASSERT_FALSE(ok);
  EXPECT_EQ(out, "keep");
  EXPECT_EQ(format_color_error(ok.error()),
            "internal error: DrawingML srgbClr holds a retained fragment at a slot its writer does not name");
}

// The 100000 children are siblings, not nested. A reader that went back over earlier children for
// each new one would make this test very slow, while the assertion itself checks only that no
// transform is lost.
TEST(ColorReader, LinearInManyTransforms) {
  std::string text = R"(<a:srgbClr val="000000">)";
  for (int i = 0; i < 100000; ++i) text += R"(<a:alpha val="5"/>)";
  text += "</a:srgbClr>";
  auto color = read_color_text(text);
  ASSERT_TRUE(color);
  EXPECT_EQ(color->transforms.size(), 100000u);
}

// ---- resolution

ColorTransform tr(ColorTransformKind kind, std::int32_t val = 0) { return {kind, val, {}}; }

// Transforms apply in list order. The result holds 8-bit channels that are not multiplied by
// alpha, with 255 as opaque.
struct WorkedRow {
  Rgb input;
  std::vector<ColorTransform> transforms;
  Rgba result;
};

TEST(ColorResolution, WorkedValues) {
  using K = ColorTransformKind;
  const Rgb blue{68, 114, 196};
  // Tint, shade, inv and gray work in linear light: black tinted by 50000 is 0.5 linear, which
  // encodes to 188 and not 128. The lum rows work on the encoded value: black with lumOff 25000
  // gives 0.25 * 255 = 63.75, so 64. Angles count 60000 to the degree, so hue 10800000 is 180
  // degrees and hueOff 21600000 a full turn. With alpha 128 the channels match a pass through
  // premultiplied bytes: 3 becomes 1.5, rounded to 2, and 2 * 255 / 128 gives 4.
  const std::vector<WorkedRow> rows = {
      {blue, {tr(K::LumMod, 75000)}, {47, 85, 151, 255}},
      {blue, {tr(K::LumMod, 60000), tr(K::LumOff, 40000)}, {143, 170, 220, 255}},
      {blue, {tr(K::Tint, 40000)}, {207, 213, 234, 255}},
      {blue, {tr(K::Shade, 50000)}, {47, 82, 143, 255}},
      {blue, {tr(K::Inv)}, {248, 235, 179, 255}},
      {blue, {tr(K::Red, 100000)}, {255, 114, 196, 255}},
      {blue, {tr(K::Gamma)}, {141, 178, 227, 255}},
      {blue, {tr(K::InvGamma)}, {15, 43, 141, 255}},
      {{0, 0, 0}, {tr(K::Tint, 50000)}, {188, 188, 188, 255}},
      {{0, 0, 0}, {tr(K::LumMod, 75000), tr(K::LumOff, 25000)}, {64, 64, 64, 255}},
      {{255, 255, 255}, {tr(K::Shade, 50000)}, {188, 188, 188, 255}},
      {{255, 0, 0}, {tr(K::Gray)}, {54, 54, 54, 255}},
      {{255, 0, 0}, {tr(K::Hue, 10800000)}, {0, 255, 255, 255}},
      {{200, 100, 50}, {tr(K::Comp)}, {50, 150, 200, 255}},
      {{200, 100, 50}, {tr(K::Comp), tr(K::Comp)}, {200, 100, 50, 255}},
      {{200, 100, 50}, {tr(K::HueOff, 21600000)}, {200, 100, 50, 255}},
      {{128, 128, 128}, {tr(K::Sat, 100000)}, {255, 1, 1, 255}},
      {{128, 128, 128}, {tr(K::SatMod, 200000)}, {128, 128, 128, 255}},
      {{10, 20, 30}, {tr(K::Alpha, 50000)}, {10, 20, 30, 128}},
      {{1, 3, 255}, {tr(K::Alpha, 50000)}, {2, 4, 255, 128}},
      {{10, 20, 30}, {tr(K::Alpha, 0)}, {0, 0, 0, 0}},
      // Clamped step by step: the second alphaMod starts from 1, not from 3.
      {{10, 20, 30}, {tr(K::AlphaMod, 300000), tr(K::AlphaMod, 50000)}, {10, 20, 30, 128}},
      {{10, 20, 30}, {tr(K::LumOff, 500000)}, {255, 255, 255, 255}},
      {{10, 20, 30}, {}, {10, 20, 30, 255}},
  };
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(apply_color_transforms(rows[i].input, rows[i].transforms), rows[i].result) << "row " << i;
}

TEST(ColorResolution, BaseColourLookup) {
  // The list leaves out lt2, so bg2 maps to lt2 and fails under that mapped name. The entry "win"
  // competes with the lastClr of the first system colour and wins; lastClr counts only when the
  // name is not listed. "red" fails as well, since preset colours are taken from this list alone.
  const std::vector<NamedColor> named = {{"lt1", {1, 1, 1}}, {"dk2", {2, 2, 2}}, {"dk1", {3, 3, 3}},
                                         {"phClr", {4, 4, 4}}, {"win", {5, 5, 5}}, {"black", {0, 0, 0}}};
  const auto map = ColorMap::default_map();
  struct Row {
    ColorValue value;
    std::string expected;  // "r,g,b" or the error text
  };
  const std::vector<Row> rows = {
      {RgbColor{{9, 8, 7}}, "9,8,7"},
      {SchemeColor{"bg1"}, "1,1,1"},
      {SchemeColor{"tx2"}, "2,2,2"},
      {SchemeColor{"dk1"}, "3,3,3"},
      {SchemeColor{"phClr"}, "4,4,4"},
      {SchemeColor{"bg2"}, "no concrete colour is available for: lt2"},
      {SystemColor{"win", Rgb{6, 6, 6}}, "5,5,5"},
      {SystemColor{"other", Rgb{6, 6, 6}}, "6,6,6"},
      {SystemColor{"other", std::nullopt}, "no concrete colour is available for: other"},
      {PresetColor{"black"}, "0,0,0"},
      {PresetColor{"red"}, "no concrete colour is available for: red"},
  };
  for (const auto& row : rows) {
    // An empty transform list keeps the base colour as it is, so the row tests the lookup alone.
    auto got = resolve_color(ColorChoice{row.value, {}, {}, {}}, map, named);
    std::string text = got ? std::to_string(got->red) + "," + std::to_string(got->green) + "," +
                                 std::to_string(got->blue)
                           : format_color_error(got.error());
    EXPECT_EQ(text, row.expected);
  }
}

// The three accents form a cycle, so a second pass through the map would show: accent1 must give
// accent2 with red 2, while mapping the result again would give accent3 with red 3.
TEST(ColorResolution, SchemeNamesAreMappedOnce) {
  const std::vector<NamedColor> named = {{"accent1", {1, 1, 1}}, {"accent2", {2, 2, 2}}, {"accent3", {3, 3, 3}}};
  auto map = ColorMap::default_map();
  map.slots[4] = ThemeColorSlot::Accent2;  // accent1 -> accent2
  map.slots[5] = ThemeColorSlot::Accent3;  // accent2 -> accent3
  map.slots[6] = ThemeColorSlot::Accent1;  // accent3 -> accent1
  // The number is the red channel of the colour that the name must reach after one step.
  const std::pair<std::string, int> rows[] = {{"accent1", 2}, {"accent2", 3}, {"accent3", 1}};
  for (const auto& [name, expected] : rows) {
    auto got = resolve_color(ColorChoice{SchemeColor{name}, {}, {}, {}}, map, named);
    // The test has to stop here on failure, because the next line reads through the result.
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(got->red, expected) << name;
  }
}

}  // namespace
}  // namespace color_test
}  // namespace kavlo::dml
