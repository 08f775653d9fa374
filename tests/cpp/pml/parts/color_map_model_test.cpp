// The slide parts' colour maps are the DrawingML colour map: a master's
// p:clrMap reads into the slots the colour resolver takes.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "dml/color_resolve.h"
#include "pml/parts/common_slide_data.h"
#include "slide_parts_testing.h"

namespace color_map_model_test {

using namespace kavlo::pml;
using namespace slide_parts_testing;

namespace {

static_assert(std::is_same_v<ThemeColorIndex, kavlo::dml::ThemeColorSlot>);
static_assert(std::is_same_v<ColorSlots, kavlo::dml::ColorMapSlots>);

TEST(ColorMapModel, StandardMasterMapIsTheResolversDefaultMap) {
  auto map = read_color_map(kClrMap, part_frame());
  ASSERT_TRUE(map) << map.error().message();
  EXPECT_EQ(map->resolution_map(), kavlo::dml::ColorMap::default_map());
}

TEST(ColorMapModel, ResolutionFollowsTheMastersMap) {
  // bg1 mapped to dk2: a scheme colour bg1 resolves through dk2.
  std::string xml = kClrMap;
  xml.replace(xml.find("bg1=\"lt1\""), 9, "bg1=\"dk2\"");
  auto map = read_color_map(xml, part_frame());
  ASSERT_TRUE(map) << map.error().message();
  const std::vector<kavlo::dml::NamedColor> named = {{"lt1", {1, 1, 1}}, {"dk2", {2, 2, 2}}};
  kavlo::dml::ColorChoice color;
  color.value = kavlo::dml::SchemeColor{"bg1"};
  auto rgba = kavlo::dml::resolve_color(color, map->resolution_map(), named);
  ASSERT_TRUE(rgba);
  EXPECT_EQ(*rgba, (kavlo::dml::Rgba{2, 2, 2, 255}));
  std::string out;
  ASSERT_TRUE(write_colour_map(out, *map));
  EXPECT_NE(out.find("bg1=\"dk2\""), std::string::npos) << out;
}

}  // namespace

}  // namespace color_map_model_test
