#include "scene/paint.h"

#include <gtest/gtest.h>

#include <cmath>

#include "paint_fixtures.h"

namespace kavlo::scene {
namespace paint_test {
namespace {

using namespace fixtures;

ColorRgba bytes(int r, int g, int b, int a = 255) { return ColorRgba{r / 255.0, g / 255.0, b / 255.0, a / 255.0}; }

std::string message_of(const SceneStyleError& e) { return describe_style_reference_error(e); }

const Paint& painted(const FillPaintOutcome& outcome) {
  static const Paint kEmpty{};
  const auto* p = std::get_if<Painted>(&outcome);
  EXPECT_TRUE(p) << "outcome kind " << outcome.index();
  return p ? p->paint : kEmpty;
}

std::string_view unsupported(const FillPaintOutcome& outcome) {
  const auto* u = std::get_if<Unsupported>(&outcome);
  EXPECT_TRUE(u) << "outcome kind " << outcome.index();
  return u ? u->feature : std::string_view();
}

// --- Colour resolution

TEST(SceneColor, ResolvesThroughThemeColourMapAndNamedColours) {
  SceneContext context = context_for();
  struct Case {
    std::string xml;
    ColorRgba expected;
  } cases[] = {
      {"<a:srgbClr " + kA + " val=\"123456\"/>", bytes(0x12, 0x34, 0x56)},
      {"<a:schemeClr " + kA + " val=\"accent2\"/>", bytes(0xC0, 0x50, 0x4D)},
      // bg1 and tx1 go through the colour map to lt1 and dk1, which are
      // system colours with their last colours.
      {"<a:schemeClr " + kA + " val=\"bg1\"/>", bytes(255, 255, 255)},
      {"<a:schemeClr " + kA + " val=\"tx1\"/>", bytes(0, 0, 0)},
      {"<a:schemeClr " + kA + " val=\"tx2\"/>", bytes(0x1F, 0x49, 0x7D)},
      {"<a:schemeClr " + kA + " val=\"dk2\"/>", bytes(0x1F, 0x49, 0x7D)},
      {"<a:schemeClr " + kA + " val=\"folHlink\"/>", bytes(0x80, 0, 0x80)},
      {"<a:sysClr " + kA + " val=\"windowText\" lastClr=\"336699\"/>", bytes(0x33, 0x66, 0x99)},
      {"<a:prstClr " + kA + " val=\"black\"/>", bytes(0, 0, 0)},
      {"<a:prstClr " + kA + " val=\"white\"/>", bytes(255, 255, 255)},
  };
  for (const auto& c : cases) {
    auto rgba = resolve_scene_color(context, color(c.xml));
    ASSERT_TRUE(rgba) << c.xml << ": " << message_of(rgba.error());
    EXPECT_EQ(*rgba, c.expected) << c.xml;
  }
}

TEST(SceneColor, FollowsThePagesColourMap) {
  SceneContext context = context_for();
  // A dark page: tx1 stands for lt1 and bg1 for dk1.
  context.color_map.slots[0] = dml::ThemeColorSlot::Dk1;
  context.color_map.slots[1] = dml::ThemeColorSlot::Lt1;
  context.color_map.slots[4] = dml::ThemeColorSlot::Accent6;
  EXPECT_EQ(*resolve_scene_color(context, color("<a:schemeClr " + kA + " val=\"tx1\"/>")), bytes(255, 255, 255));
  EXPECT_EQ(*resolve_scene_color(context, color("<a:schemeClr " + kA + " val=\"bg1\"/>")), bytes(0, 0, 0));
  EXPECT_EQ(*resolve_scene_color(context, color("<a:schemeClr " + kA + " val=\"accent1\"/>")),
            bytes(0xF7, 0x96, 0x46));
  // Each name is mapped once, even when the slot it lands on is another
  // mapped name: accent2 goes to accent3 and accent1 to accent2 here.
  context.color_map.slots[4] = dml::ThemeColorSlot::Accent2;
  context.color_map.slots[5] = dml::ThemeColorSlot::Accent3;
  EXPECT_EQ(*resolve_scene_color(context, color("<a:schemeClr " + kA + " val=\"accent1\"/>")),
            bytes(0xC0, 0x50, 0x4D));
  EXPECT_EQ(*resolve_scene_color(context, color("<a:schemeClr " + kA + " val=\"accent2\"/>")),
            bytes(0x9B, 0xBB, 0x59));
  // Slot names are not mapped: dk1 stays dk1.
  EXPECT_EQ(*resolve_scene_color(context, color("<a:schemeClr " + kA + " val=\"lt1\"/>")), bytes(255, 255, 255));
}

TEST(SceneColor, UnresolvableColoursFailWithTheMissingName) {
  SceneContext context = context_for();
  struct Case {
    std::string xml;
    std::string message;
  } cases[] = {
      {"<a:schemeClr " + kA + " val=\"phClr\"/>",
       "cannot resolve colour to a concrete value: no concrete colour is available for: phClr"},
      // Of the preset colours only black and white are known; the slot names
      // of the theme are no preset colours.
      {"<a:prstClr " + kA + " val=\"red\"/>",
       "cannot resolve colour to a concrete value: no concrete colour is available for: red"},
      {"<a:prstClr " + kA + " val=\"dk2\"/>",
       "cannot resolve colour to a concrete value: no concrete colour is available for: dk2"},
      {"<a:sysClr " + kA + " val=\"menuText\"/>",
       "cannot resolve colour to a concrete value: no concrete colour is available for: menuText"},
  };
  for (const auto& c : cases) {
    auto rgba = resolve_scene_color(context, color(c.xml));
    ASSERT_FALSE(rgba) << c.xml;
    EXPECT_EQ(message_of(rgba.error()), c.message);
    EXPECT_EQ(std::get<UnresolvedValue>(rgba.error()).context, "colour");
  }
}

TEST(SceneColor, ThemeSlotWithoutConcreteColourIsLeftOutQuietly) {
  // accent3 is a system colour without a last colour: it cannot enter the list.
  std::string colors = color_scheme();
  colors.replace(colors.find("<a:srgbClr val=\"9BBB59\"/>"), std::string("<a:srgbClr val=\"9BBB59\"/>").size(),
                 "<a:sysClr val=\"btnFace\"/>");
  const auto theme = theme_from(colors);
  auto named = collect_theme_named_colors(&theme);
  ASSERT_EQ(named.size(), 13u);
  EXPECT_EQ(named[4].name, "accent1");
  EXPECT_EQ(named[5].name, "accent2");
  EXPECT_EQ(named[6].name, "accent4");
  EXPECT_EQ(named[11].name, "black");
  EXPECT_EQ(named[12].name, "white");
  SceneContext context = context_for(theme);
  auto missing = resolve_scene_color(context, color("<a:schemeClr " + kA + " val=\"accent3\"/>"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(message_of(missing.error()),
            "cannot resolve colour to a concrete value: no concrete colour is available for: accent3");
  // Without a theme, black and white and explicit values still resolve.
  SceneContext bare;
  EXPECT_EQ(*resolve_scene_color(bare, color("<a:prstClr " + kA + " val=\"white\"/>")), bytes(255, 255, 255));
  EXPECT_FALSE(resolve_scene_color(bare, color("<a:schemeClr " + kA + " val=\"accent1\"/>")));
}

TEST(SceneColor, TransformsMatchHandComputedValues) {
  SceneContext context = context_for();
  struct Case {
    std::string xml;
    ColorRgba expected;
  } cases[] = {
      // accent1 4F81BD darkened by a quarter: HSL lightness 0.5255 x 0.75.
      {"<a:schemeClr " + kA + " val=\"accent1\"><a:lumMod val=\"75000\"/></a:schemeClr>", bytes(55, 96, 146)},
      // lightened: lightness x 0.6 + 0.4.
      {"<a:schemeClr " + kA + " val=\"accent1\"><a:lumMod val=\"60000\"/><a:lumOff val=\"40000\"/></a:schemeClr>",
       bytes(149, 179, 215)},
      // grey 808080 at half lightness is 404040.
      {"<a:srgbClr " + kA + " val=\"808080\"><a:lumMod val=\"50000\"/></a:srgbClr>", bytes(64, 64, 64)},
      // tint and shade work on linear light: 0 tinted by half is enc(0.5) = 0.7354.
      {"<a:srgbClr " + kA + " val=\"FF0000\"><a:tint val=\"50000\"/></a:srgbClr>", bytes(255, 188, 188)},
      {"<a:srgbClr " + kA + " val=\"FFFFFF\"><a:shade val=\"50000\"/></a:srgbClr>", bytes(188, 188, 188)},
      // alpha: 50% is byte 128.
      {"<a:srgbClr " + kA + " val=\"FF0000\"><a:alpha val=\"50000\"/></a:srgbClr>", bytes(255, 0, 0, 128)},
      {"<a:srgbClr " + kA + " val=\"000000\"><a:alpha val=\"0\"/></a:srgbClr>", bytes(0, 0, 0, 0)},
      // applied in stored order: alpha first, then lumOff lifts black to mid grey.
      {"<a:srgbClr " + kA + " val=\"000000\"><a:alpha val=\"100000\"/><a:lumOff val=\"50000\"/></a:srgbClr>",
       bytes(128, 128, 128)},
  };
  for (const auto& c : cases) {
    auto rgba = resolve_scene_color(context, color(c.xml));
    ASSERT_TRUE(rgba) << c.xml;
    EXPECT_EQ(*rgba, c.expected) << c.xml;
  }
}

// --- Fill paints: solid, none, picture

TEST(FillPaint, SolidNoneAndPictureFills) {
  SceneContext context = context_for();
  EXPECT_EQ(painted(resolve_fill_paint(context, fill("<a:solidFill " + kA + "><a:srgbClr val=\"FF8000\"/></a:solidFill>"), 10, 10)),
            Paint(SolidPaint{1.0, 128 / 255.0, 0.0, 1.0}));
  EXPECT_TRUE(std::holds_alternative<NoPaint>(resolve_fill_paint(context, fill("<a:noFill " + kA + "/>"), 10, 10)));
  EXPECT_EQ(unsupported(resolve_fill_paint(context, fill("<a:solidFill " + kA + "/>"), 10, 10)), "solid fill without colour");
  EXPECT_EQ(unsupported(resolve_fill_paint(context, fill("<a:blipFill " + kA + "/>"), 10, 10)), "picture fill media");
  auto failed = resolve_fill_paint(context, fill("<a:solidFill " + kA + "><a:schemeClr val=\"phClr\"/></a:solidFill>"), 10, 10);
  ASSERT_TRUE(std::holds_alternative<ColorFailed>(failed));
  EXPECT_EQ(message_of(std::get<ColorFailed>(failed).error),
            "cannot resolve colour to a concrete value: no concrete colour is available for: phClr");
}

// --- Gradients

std::string grad(const std::string& attrs, const std::string& stops, const std::string& tail = "") {
  return "<a:gradFill " + kA + attrs + "><a:gsLst>" + stops + "</a:gsLst>" + tail + "</a:gradFill>";
}
std::string gs(int pos, const std::string& rgb) {
  return "<a:gs pos=\"" + std::to_string(pos) + "\"><a:srgbClr val=\"" + rgb + "\"/></a:gs>";
}
const std::string kTwoStops = gs(0, "000000") + gs(100000, "FFFFFF");

TEST(FillPaint, GradientFeaturesNotDrawnAreNamedInCheckOrder) {
  SceneContext context = context_for();
  const std::string centred = "<a:path path=\"circle\"><a:fillToRect l=\"50000\" t=\"50000\" r=\"50000\" b=\"50000\"/></a:path>";
  struct Case {
    std::string xml;
    std::string_view feature;
  } cases[] = {
      // rotation comes before flips, flips before the tile rectangle
      {grad(" rotWithShape=\"0\" flip=\"x\"", kTwoStops), "gradient independent of shape rotation"},
      {grad(" flip=\"x\"", kTwoStops, "<a:tileRect/>"), "horizontal gradient flip"},
      {grad(" flip=\"y\"", kTwoStops), "vertical gradient flip"},
      {grad(" flip=\"xy\"", kTwoStops), "horizontal and vertical gradient flip"},
      // a tile rectangle whose insets cross leaves no room for the gradient
      {grad(" flip=\"none\"", kTwoStops, "<a:lin ang=\"0\"/><a:tileRect l=\"60000\" r=\"60000\"/>"),
       "gradient tile rectangle"},
      // a stop without colour is met before a later stop's colour failure
      {grad("", "<a:gs pos=\"0\"/>" + gs(50000, "000000"), centred), "gradient stop without colour"},
      {grad("", "", "<a:lin ang=\"0\"/>"), "gradient without concrete stops"},
      {grad("", kTwoStops, centred), ""},
  };
  for (const auto& c : cases) {
    auto outcome = resolve_fill_paint(context, fill(c.xml), 100, 50);
    if (c.feature.empty()) {
      EXPECT_TRUE(std::holds_alternative<Painted>(outcome)) << c.xml;
    } else {
      EXPECT_EQ(unsupported(outcome), c.feature) << c.xml;
    }
  }
  // A stop whose colour fails, before any feature of the stops is looked at.
  auto failed = resolve_fill_paint(
      context, fill(grad("", gs(0, "000000") + "<a:gs pos=\"1\"><a:prstClr val=\"red\"/></a:gs><a:gs pos=\"2\"/>")), 10, 10);
  ASSERT_TRUE(std::holds_alternative<ColorFailed>(failed));
  EXPECT_EQ(message_of(std::get<ColorFailed>(failed).error),
            "cannot resolve colour to a concrete value: no concrete colour is available for: red");
}

TEST(FillPaint, SingleStopPaintsItsColour) {
  SceneContext context = context_for();
  const std::string one = gs(30000, "336699");
  const Paint solid = SolidPaint{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1.0};
  EXPECT_EQ(painted(resolve_fill_paint(context, fill(grad("", one)), 100, 50)), solid);
  EXPECT_EQ(painted(resolve_fill_paint(context, fill(grad("", one, "<a:lin ang=\"2700000\"/>")), 100, 50)), solid);
  auto grid = painted(resolve_fill_paint(
      context, fill(grad("", one, "<a:path path=\"rect\"><a:fillToRect l=\"50000\" t=\"50000\" r=\"50000\" b=\"50000\"/></a:path>")),
      100, 50));
  const auto& cells = std::get<ColorGridPaint>(grid);
  EXPECT_EQ(cells.width, 128);
  EXPECT_EQ(cells.height, 128);
  ASSERT_EQ(cells.cells.size(), 16384u);
  for (const auto& c : cells.cells) ASSERT_EQ(c, (ColorRgba{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1.0}));
}

TEST(FillPaint, TwoEndStopsAreEasedOtherStopsStayAsWritten) {
  SceneContext context = context_for();
  auto eased = std::get<LinearGradientPaint>(painted(resolve_fill_paint(context, fill(grad("", kTwoStops)), 100, 50)));
  ASSERT_EQ(eased.stops.size(), 259u);
  EXPECT_TRUE(eased.extend_start);
  EXPECT_TRUE(eased.extend_end);
  EXPECT_EQ(eased.start, (PaintPoint{0, 0}));
  EXPECT_EQ(eased.end, (PaintPoint{100, 0}));
  // Offsets never go back; each input stop follows the sample of its offset.
  for (std::size_t i = 1; i < eased.stops.size(); ++i) ASSERT_LE(eased.stops[i - 1].offset, eased.stops[i].offset);
  EXPECT_EQ(eased.stops[0].offset, 0.0);
  EXPECT_EQ(eased.stops[1].offset, 0.0);
  EXPECT_EQ(eased.stops[258].offset, 1.0);
  // Halfway a rising channel stands at 1 - 0.5^1.875.
  const auto& middle = eased.stops[129];
  EXPECT_EQ(middle.offset, 0.5);
  EXPECT_DOUBLE_EQ(middle.red, 1.0 - std::pow(0.5, 1.875));
  EXPECT_DOUBLE_EQ(middle.alpha, 1.0);

  // A falling channel uses u^1.875.
  auto falling = std::get<LinearGradientPaint>(painted(resolve_fill_paint(
      context, fill(grad("", gs(0, "FFFFFF") + gs(100000, "000000"))), 10, 10)));
  EXPECT_DOUBLE_EQ(falling.stops[129].green, 1.0 - std::pow(0.5, 1.875));
  EXPECT_DOUBLE_EQ(falling.stops[65].green, 1.0 - std::pow(0.25, 1.875));

  auto plain = std::get<LinearGradientPaint>(painted(
      resolve_fill_paint(context, fill(grad("", gs(80000, "FFFFFF") + gs(20000, "000000"))), 100, 50)));
  ASSERT_EQ(plain.stops.size(), 2u);
  EXPECT_EQ(plain.stops[0], (GradientStop{0, 0, 0, 1, 0.2}));
  EXPECT_EQ(plain.stops[1], (GradientStop{1, 1, 1, 1, 0.8}));

  // Three stops with equal ends are eased too; unequal ends are not.
  auto three = std::get<LinearGradientPaint>(painted(resolve_fill_paint(
      context, fill(grad("", gs(0, "000000") + gs(50000, "FFFFFF") + gs(100000, "000000"))), 10, 10)));
  EXPECT_EQ(three.stops.size(), 260u);
  auto uneven = std::get<LinearGradientPaint>(painted(resolve_fill_paint(
      context, fill(grad("", gs(0, "000000") + gs(50000, "FFFFFF") + gs(100000, "000001"))), 10, 10)));
  EXPECT_EQ(uneven.stops.size(), 3u);
}

TEST(FillPaint, TileRectangleAndFocusPlaceTheGradient) {
  SceneContext context = context_for();
  const std::string stops = gs(20000, "000000") + gs(80000, "FFFFFF");
  // Linear gradients are laid over the tile rectangle: the box inset by
  // l, t, r, b (negative insets reach beyond the box).
  struct LinearCase {
    std::string tail;
    PaintPoint start, end;
  } linear[] = {
      {"<a:lin ang=\"0\"/><a:tileRect/>", {0, 25}, {100, 25}},
      {"<a:lin ang=\"0\"/>", {0, 25}, {100, 25}},
      {"<a:lin ang=\"0\"/><a:tileRect l=\"10000\" r=\"40000\"/>", {10, 25}, {60, 25}},
      {"<a:lin ang=\"5400000\"/><a:tileRect t=\"-100000\"/>", {50, -50}, {50, 50}},
      {"<a:tileRect r=\"50000\"/>", {0, 0}, {50, 0}},
  };
  for (const auto& c : linear) {
    auto paint = std::get<LinearGradientPaint>(painted(resolve_fill_paint(context, fill(grad("", stops, c.tail)), 100, 50)));
    EXPECT_NEAR(paint.start.x, c.start.x, 1e-9) << c.tail;
    EXPECT_NEAR(paint.start.y, c.start.y, 1e-9) << c.tail;
    EXPECT_NEAR(paint.end.x, c.end.x, 1e-9) << c.tail;
    EXPECT_NEAR(paint.end.y, c.end.y, 1e-9) << c.tail;
  }

  // Path gradients: the grid covers the tile; its first stop fills the
  // focus rectangle and the last is reached at the tile's edge. Black at
  // 0, white at 1: the darkest cell marks the focus.
  const std::string ramp = gs(0, "000000") + gs(100000, "FFFFFF");
  struct PathCase {
    std::string tail;
    double x, y, width, height;  // the grid rectangle
    int dark_row, dark_column;   // a cell that is black
    int light_row, light_column; // a cell lighter than 0.9
  } paths[] = {
      // centred: black in the middle, white in the corners
      {"<a:path path=\"rect\"><a:fillToRect l=\"50000\" t=\"50000\" r=\"50000\" b=\"50000\"/></a:path>",
       0, 0, 100, 50, -1, -1, 0, 0},
      // the focus in the top left corner: black there, white at the far corner
      {"<a:path path=\"rect\"><a:fillToRect r=\"100000\" b=\"100000\"/></a:path><a:tileRect/>",
       0, 0, 100, 50, 0, 0, 127, 127},
      // the focus in the bottom right corner
      {"<a:path path=\"circle\"><a:fillToRect l=\"100000\" t=\"100000\"/></a:path>",
       0, 0, 100, 50, 127, 127, 0, 0},
      // a focus rectangle: black all across its inside
      {"<a:path path=\"rect\"><a:fillToRect l=\"25000\" t=\"25000\" r=\"25000\" b=\"25000\"/></a:path>",
       0, 0, 100, 50, 40, 40, 0, 127},
      // without a fill-to rectangle the focus is the top left corner
      {"<a:path path=\"circle\"/>", 0, 0, 100, 50, 0, 0, 127, 127},
      // insets that overlap leave the focus halfway: the centre
      {"<a:path path=\"circle\"><a:fillToRect l=\"100000\" t=\"100000\" r=\"100000\" b=\"100000\"/></a:path>",
       0, 0, 100, 50, 64, 64, 0, 0},
      // the focus above the box (as theme background styles write it)
      {"<a:path path=\"circle\"><a:fillToRect l=\"50000\" t=\"-80000\" r=\"50000\" b=\"180000\"/></a:path>",
       0, 0, 100, 50, -1, -1, 127, 0},
      // the tile rectangle moves the grid; the focus follows it
      {"<a:path path=\"rect\"><a:fillToRect r=\"100000\" b=\"100000\"/></a:path><a:tileRect l=\"-100000\" t=\"-100000\"/>",
       -100, -50, 200, 100, 0, 0, 127, 127},
  };
  for (const auto& c : paths) {
    auto grid = std::get<ColorGridPaint>(painted(resolve_fill_paint(context, fill(grad("", ramp, c.tail)), 100, 50)));
    EXPECT_DOUBLE_EQ(grid.x, c.x) << c.tail;
    EXPECT_DOUBLE_EQ(grid.y, c.y) << c.tail;
    EXPECT_DOUBLE_EQ(grid.rect_width, c.width) << c.tail;
    EXPECT_DOUBLE_EQ(grid.rect_height, c.height) << c.tail;
    auto at = [&](int row, int column) { return grid.cells[static_cast<std::size_t>(row) * 128 + column].red; };
    if (c.dark_row >= 0) {
      EXPECT_LT(at(c.dark_row, c.dark_column), 0.02) << c.tail;
    }
    EXPECT_GT(at(c.light_row, c.light_column), 0.9) << c.tail;
  }
  // Above the box the top centre is already partly lit, the bottom corners white.
  auto above = std::get<ColorGridPaint>(painted(resolve_fill_paint(
      context,
      fill(grad("", ramp, "<a:path path=\"circle\"><a:fillToRect l=\"50000\" t=\"-80000\" r=\"50000\" b=\"180000\"/></a:path>")),
      100, 50)));
  EXPECT_GT(above.cells[64].red, 0.2);
  EXPECT_LT(above.cells[64].red, above.cells[127 * 128 + 64].red);
  EXPECT_GT(above.cells[127 * 128].red, 0.99);
}

TEST(FillPaint, CoincidentStopsMakeAHardStep) {
  SceneContext context = context_for();
  // Red up to the middle, blue after it, as the markup lists them.
  const std::string stops = gs(0, "FF0000") + gs(50000, "FF0000") + gs(50000, "0000FF") + gs(100000, "0000FF");
  auto paint = std::get<LinearGradientPaint>(painted(resolve_fill_paint(context, fill(grad("", stops)), 100, 50)));
  ASSERT_EQ(paint.stops.size(), 4u);
  struct Case {
    double position;
    ColorRgba colour;
  } cases[] = {{0.25, {1, 0, 0, 1}}, {0.4999, {1, 0, 0, 1}}, {0.5001, {0, 0, 1, 1}}, {0.75, {0, 0, 1, 1}}};
  for (const auto& c : cases) EXPECT_EQ(gradient_color_at(paint.stops, c.position), c.colour) << c.position;
  // In a path gradient the step stays a step.
  auto grid = std::get<ColorGridPaint>(painted(resolve_fill_paint(
      context, fill(grad("", stops, "<a:path path=\"rect\"><a:fillToRect l=\"50000\" t=\"50000\" r=\"50000\" b=\"50000\"/></a:path>")),
      100, 50)));
  EXPECT_EQ(grid.cells[32 * 128 + 64], (ColorRgba{1, 0, 0, 1}));
  EXPECT_EQ(grid.cells[0], (ColorRgba{0, 0, 1, 1}));
}

TEST(FillPaint, LinearShadeRunsThroughTheBoxCentre) {
  SceneContext context = context_for();
  const std::string stops = gs(20000, "000000") + gs(80000, "FFFFFF");
  auto down = std::get<LinearGradientPaint>(
      painted(resolve_fill_paint(context, fill(grad("", stops, "<a:lin ang=\"5400000\"/>")), 100, 50)));
  EXPECT_NEAR(down.start.x, 50, 1e-9);
  EXPECT_NEAR(down.start.y, 0, 1e-9);
  EXPECT_NEAR(down.end.x, 50, 1e-9);
  EXPECT_NEAR(down.end.y, 50, 1e-9);

  // 45 degrees scaled to the box: direction (100, 50) normalised.
  auto scaled = std::get<LinearGradientPaint>(painted(
      resolve_fill_paint(context, fill(grad("", stops, "<a:lin ang=\"2700000\" scaled=\"1\"/>")), 100, 50)));
  const double ux = 100 / std::hypot(100.0, 50.0), uy = 50 / std::hypot(100.0, 50.0);
  const double half = (ux * 100 + uy * 50) / 2;
  EXPECT_NEAR(scaled.start.x, 50 - half * ux, 1e-9);
  EXPECT_NEAR(scaled.start.y, 25 - half * uy, 1e-9);
  EXPECT_NEAR(scaled.end.x, 50 + half * ux, 1e-9);
  EXPECT_NEAR(scaled.end.y, 25 + half * uy, 1e-9);

  // Unscaled 45 degrees keeps the 1:1 direction.
  auto diagonal = std::get<LinearGradientPaint>(
      painted(resolve_fill_paint(context, fill(grad("", stops, "<a:lin ang=\"2700000\"/>")), 100, 50)));
  EXPECT_NEAR(diagonal.end.x - diagonal.start.x, diagonal.end.y - diagonal.start.y, 1e-9);
  EXPECT_NEAR(diagonal.end.x - diagonal.start.x, 75, 1e-9);
}

TEST(FillPaint, PathGradientsBecomeGridsOverTheBox) {
  SceneContext context = context_for();
  const std::string centred = "<a:fillToRect l=\"50000\" t=\"50000\" r=\"50000\" b=\"50000\"/>";
  // White at the centre, black at the edge; stops given out of order.
  const std::string stops = gs(100000, "000000") + gs(0, "FFFFFF");
  auto circle = std::get<ColorGridPaint>(painted(resolve_fill_paint(
      context, fill(grad("", stops, "<a:path path=\"circle\">" + centred + "</a:path>")), 200, 100)));
  EXPECT_EQ(circle.rect_width, 200);
  EXPECT_EQ(circle.rect_height, 100);
  // Two stops from 0 to 1 are eased: a falling channel is 1 - t^1.875.
  auto falling = [](double t) { return 1.0 - std::pow(t, 1.875); };
  // Cell (0, 0): tx = ty = 127/128, so t = 127/128 on the circle.
  EXPECT_NEAR(circle.cells[0].red, falling(127.0 / 128.0), 1e-12);
  // Cell (64, 64): tx = ty = 1/128.
  EXPECT_NEAR(circle.cells[64 * 128 + 64].red, falling(1.0 / 128.0), 1e-12);
  // Cell (64, 0): tx = 127/128, ty = 1/128.
  EXPECT_NEAR(circle.cells[64 * 128 + 0].red, falling(std::hypot(127.0 / 128.0, 1.0 / 128.0) / std::sqrt(2.0)), 1e-12);
  // Rectangular paths use the larger of the two distances.
  auto rect = std::get<ColorGridPaint>(painted(
      resolve_fill_paint(context, fill(grad("", stops, "<a:path path=\"rect\">" + centred + "</a:path>")), 200, 100)));
  EXPECT_NEAR(rect.cells[64 * 128 + 0].red, falling(127.0 / 128.0), 1e-12);
  EXPECT_NEAR(rect.cells[64 * 128 + 64].red, falling(1.0 / 128.0), 1e-12);

  EXPECT_EQ(unsupported(resolve_fill_paint(
                context, fill(grad("", stops, "<a:path path=\"circle\">" + centred + "</a:path>")), 0, 100)),
            "path gradient without positive finite extent");
  EXPECT_EQ(unsupported(resolve_fill_paint(
                context, fill(grad("", stops, "<a:path path=\"circle\">" + centred + "</a:path>")), 10, NAN)),
            "path gradient without positive finite extent");
}

TEST(FillPaint, ManyStopsStayOrderedAndResolve) {
  SceneContext context = context_for();
  std::string stops;
  for (int i = 4999; i >= 0; --i) stops += gs(i * 20, i % 2 ? "FFFFFF" : "000000");
  auto linear = std::get<LinearGradientPaint>(painted(resolve_fill_paint(context, fill(grad("", stops)), 10, 10)));
  ASSERT_EQ(linear.stops.size(), 5000u);
  for (std::size_t i = 0; i < linear.stops.size(); ++i) {
    ASSERT_EQ(linear.stops[i].offset, static_cast<double>(i * 20) / 100000.0);
    ASSERT_EQ(linear.stops[i].red, i % 2 ? 1.0 : 0.0);
  }
  auto grid = resolve_fill_paint(
      context,
      fill(grad("", stops, "<a:path path=\"circle\"><a:fillToRect l=\"50000\" t=\"50000\" r=\"50000\" b=\"50000\"/></a:path>")),
      10, 10);
  EXPECT_TRUE(std::holds_alternative<Painted>(grid));
}

TEST(GradientStops, SortAndInterpolate) {
  std::vector<GradientStop> stops{{1, 0, 0, 1, 0.5}, {0, 1, 0, 1, 0.2}, {0, 0, 1, 1, 0.5}, {0, 0, 0, 0, 0.9}};
  sort_gradient_stops(stops);
  // Equal offsets keep document order.
  EXPECT_EQ(stops[0].green, 1);
  EXPECT_EQ(stops[1].red, 1);
  EXPECT_EQ(stops[2].blue, 1);
  EXPECT_EQ(gradient_color_at({}, 0.5), (ColorRgba{0, 0, 0, 1}));
  EXPECT_EQ(gradient_color_at(stops, -3), (ColorRgba{0, 1, 0, 1}));  // clamped, first stop
  EXPECT_EQ(gradient_color_at(stops, 0.2), (ColorRgba{0, 1, 0, 1}));
  EXPECT_EQ(gradient_color_at(stops, 0.95), (ColorRgba{0, 0, 0, 0}));  // beyond the last stop
  // At 0.5 the first stop at or beyond the position is the first of the two at 0.5.
  EXPECT_EQ(gradient_color_at(stops, 0.5), (ColorRgba{1, 0, 0, 1}));
  // Between 0.5 (blue, the later of the two) and 0.9 (transparent black)
  // linearly and premultiplied: the fade keeps the blue.
  auto c = gradient_color_at(stops, 0.7);
  EXPECT_DOUBLE_EQ(c.blue, 1);
  EXPECT_DOUBLE_EQ(c.red, 0);
  EXPECT_DOUBLE_EQ(c.alpha, 0.5);
  // Eased pairs ease colour but not alpha.
  std::vector<GradientStop> pair{{0, 0, 0, 1, 0}, {1, 1, 1, 1, 1}};
  auto eased = gradient_color_at(pair, 0.25);
  EXPECT_DOUBLE_EQ(eased.red, 1 - std::pow(0.75, 1.875));
  EXPECT_DOUBLE_EQ(eased.alpha, 1);
  // From transparent black to white the colour is white all the way.
  std::vector<GradientStop> fade{{0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}};
  auto faded = gradient_color_at(fade, 0.25);
  EXPECT_DOUBLE_EQ(faded.red, 1);
  EXPECT_DOUBLE_EQ(faded.alpha, 0.25);
  // Red to half-transparent blue: half way red weighs twice what blue does.
  std::vector<GradientStop> half{{1, 0, 0, 1, 0.2}, {0, 0, 1, 0.5, 0.8}};
  auto mixed = gradient_color_at(half, 0.5);
  EXPECT_DOUBLE_EQ(mixed.red, 2.0 / 3);
  EXPECT_DOUBLE_EQ(mixed.blue, 1.0 / 3);
  EXPECT_DOUBLE_EQ(mixed.alpha, 0.75);
  EXPECT_TRUE(is_centred_fill_rect(dml::RelativeRect{50000, 50000, 50000, 50000, {}, {}}));
  EXPECT_FALSE(is_centred_fill_rect(dml::RelativeRect{50000, 50000, 50000, std::nullopt, {}, {}}));
  EXPECT_FALSE(is_centred_fill_rect(std::nullopt));
}

TEST(GradientStops, StraightInterpolationOfTheStopsMixesAsPremultiplied) {
  using Stops = std::vector<GradientStop>;
  struct Case {
    const char* name;
    Stops stops;
    Stops expected;  // empty: many samples, checked against the mix
  };
  const Case cases[] = {
      {"one opacity stays as it is", {{1, 0, 0, 0.5, 0}, {0, 0, 1, 0.5, 1}}, {{1, 0, 0, 0.5, 0}, {0, 0, 1, 0.5, 1}}},
      {"white to transparent black keeps white", {{1, 1, 1, 1, 0}, {0, 0, 0, 0, 1}}, {{1, 1, 1, 1, 0}, {1, 1, 1, 0, 1}}},
      {"transparent stop between two colours splits",
       {{1, 0, 0, 1, 0}, {0, 0, 0, 0, 0.5}, {0, 0, 1, 1, 1}},
       {{1, 0, 0, 1, 0}, {1, 0, 0, 0, 0.5}, {0, 0, 1, 0, 0.5}, {0, 0, 1, 1, 1}}},
      {"one colour needs no samples", {{0, 1, 0, 1, 0.1}, {0, 1, 0, 0.2, 0.9}}, {{0, 1, 0, 1, 0.1}, {0, 1, 0, 0.2, 0.9}}},
      {"a hard edge stays", {{1, 0, 0, 1, 0}, {1, 0, 0, 1, 0.5}, {0, 0, 1, 0.5, 0.5}, {0, 0, 1, 0.5, 1}},
       {{1, 0, 0, 1, 0}, {1, 0, 0, 1, 0.5}, {0, 0, 1, 0.5, 0.5}, {0, 0, 1, 0.5, 1}}},
      {"red to half-transparent blue is sampled", {{1, 0, 0, 1, 0.2}, {0, 0, 1, 0.5, 0.8}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Stops out = straight_alpha_stops(c.stops);
    if (!c.expected.empty()) {
      EXPECT_EQ(out, c.expected);
      continue;
    }
    ASSERT_GT(out.size(), 8u);
    EXPECT_EQ(out.front(), c.stops.front());
    EXPECT_EQ(out.back(), c.stops.back());
    // Between any two neighbouring samples the straight mix stays within a
    // few hundredths of the premultiplied one.
    for (std::size_t k = 0; k + 1 < out.size(); ++k) {
      const double at = (out[k].offset + out[k + 1].offset) / 2;
      const double straight = (out[k].red + out[k + 1].red) / 2;
      EXPECT_NEAR(straight, gradient_color_at(c.stops, at).red, 0.01) << at;
    }
  }
}

// --- Patterns

TEST(FillPaint, PatternsAreEightPointGrids) {
  SceneContext context = context_for();
  auto pattern = [&](const std::string& prst, const std::string& colors = "") {
    return resolve_fill_paint(context, fill("<a:pattFill " + kA + " prst=\"" + prst + "\">" + colors + "</a:pattFill>"), 30, 30);
  };
  auto cross = std::get<ColorGridPaint>(painted(pattern("cross")));
  auto grid = std::get<ColorGridPaint>(painted(pattern("lgGrid")));
  EXPECT_EQ(cross, grid);
  EXPECT_EQ(cross.width, 64);
  EXPECT_EQ(cross.height, 64);
  EXPECT_EQ(cross.rect_width, 8);
  EXPECT_EQ(cross.rect_height, 8);
  // Default colours: black foreground on white. Row 0 is all set; row 1 only
  // its leftmost pixel. One pixel is 8 x 8 cells.
  const ColorRgba black{0, 0, 0, 1}, white{1, 1, 1, 1};
  EXPECT_EQ(cross.cells[0 * 64 + 63], black);
  EXPECT_EQ(cross.cells[8 * 64 + 7], black);
  EXPECT_EQ(cross.cells[8 * 64 + 8], white);
  EXPECT_EQ(cross.cells[15 * 64 + 63], white);

  // dnDiag has half levels: pixel (0, 1) is in the half row 41 (bit 6).
  auto diag = std::get<ColorGridPaint>(painted(pattern(
      "dnDiag", "<a:fgClr><a:srgbClr val=\"FF0000\"/></a:fgClr><a:bgClr><a:srgbClr val=\"0000FF\"><a:alpha val=\"0\"/></a:srgbClr></a:bgClr>")));
  EXPECT_EQ(diag.cells[0], (ColorRgba{1, 0, 0, 1}));           // pixel (0, 0): full
  EXPECT_EQ(diag.cells[8], (ColorRgba{0.5, 0, 0, 0.5}));       // pixel (0, 1): half of red over transparent
  EXPECT_EQ(diag.cells[16], (ColorRgba{0, 0, 0, 0}));          // pixel (0, 2): background

  EXPECT_EQ(unsupported(pattern("pct55")), "pattern without supported preset");
  EXPECT_EQ(unsupported(resolve_fill_paint(context, fill("<a:pattFill " + kA + "/>"), 1, 1)),
            "pattern without supported preset");
  // The foreground's failure is reported before the background's.
  auto failed = pattern("pct5", "<a:fgClr><a:prstClr val=\"red\"/></a:fgClr><a:bgClr><a:prstClr val=\"blue\"/></a:bgClr>");
  ASSERT_TRUE(std::holds_alternative<ColorFailed>(failed));
  EXPECT_EQ(message_of(std::get<ColorFailed>(failed).error),
            "cannot resolve colour to a concrete value: no concrete colour is available for: red");
}

TEST(ColorGrid, RefusesGridsItCannotDraw) {
  auto cells = [](std::size_t n, ColorRgba c = {0.5, 0.5, 0.5, 1}) { return std::vector<ColorRgba>(n, c); };
  EXPECT_TRUE(new_color_grid_paint(2, 2, -5, 3, 1, 1, cells(4)));
  EXPECT_TRUE(new_color_grid_paint(256, 256, 0, 0, 1, 1, cells(65536)));
  EXPECT_FALSE(new_color_grid_paint(0, 4, 0, 0, 1, 1, cells(0)));
  EXPECT_FALSE(new_color_grid_paint(257, 256, 0, 0, 1, 1, cells(257 * 256)));
  EXPECT_FALSE(new_color_grid_paint(2, 2, 0, 0, 1, 1, cells(3)));
  EXPECT_FALSE(new_color_grid_paint(2, 2, INFINITY, 0, 1, 1, cells(4)));
  EXPECT_FALSE(new_color_grid_paint(2, 2, 0, 0, 0, 1, cells(4)));
  EXPECT_FALSE(new_color_grid_paint(2, 2, 0, 0, 1, -1, cells(4)));
  EXPECT_FALSE(new_color_grid_paint(2, 2, 0, 0, 1, 1, cells(4, {1.5, 0, 0, 1})));
  EXPECT_FALSE(new_color_grid_paint(2, 2, 0, 0, 1, 1, cells(4, {0, 0, NAN, 1})));
}

}  // namespace
}  // namespace paint_test
}  // namespace kavlo::scene
