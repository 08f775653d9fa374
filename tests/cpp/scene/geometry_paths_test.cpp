/*
 * Checks how custom and preset shape geometry becomes scene paths inside a box of a given width
 * and height. The helpers wrap small XML fragments, read them with the dml geometry reader and
 * pass the result to the two resolve functions. Their outcome is a variant: a SceneGeometry, a
 * GeometryFailure with context and message, or an UnrecognisedPreset for a preset name that is not
 * known. The tests unpack it and compare flattened points and text boxes with numbers worked out
 * by hand.
 */
#include "scene/geometry_paths.h"

#include <gtest/gtest.h>

#include "dml/geometry/reader.h"

namespace kavlo::scene {
namespace geometry_paths_test {
namespace {

namespace geo = dml::geometry;

const std::string kA = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

// A fragment the reader refuses fails the test here and yields an empty geometry, so the caller
// still runs on. gtest evaluates the streamed message only when the check fails, so g.error() is
// not touched after a successful read.
geo::CustomGeometry custom(const std::string& inner) {
  auto g = geo::read_custom_geometry("<a:custGeom " + kA + ">" + inner + "</a:custGeom>");
  EXPECT_TRUE(g) << inner << ": " << geo::format_geometry_error(g.error());
  return g ? *g : geo::CustomGeometry{};
}

geo::PresetGeometry preset(const std::string& name, const std::string& av = "") {
  auto g = geo::read_preset_geometry("<a:prstGeom " + kA + " prst=\"" + name + "\"><a:avLst>" + av +
                                     "</a:avLst></a:prstGeom>");
  EXPECT_TRUE(g) << name << ": " << geo::format_geometry_error(g.error());
  return g ? *g : geo::PresetGeometry{};
}

// Returns a reference into the outcome, so the outcome must be a named variable that outlives its
// use. The static kNone gives the failing case something valid to refer to.
const SceneGeometry& geometry(const GeometryPathOutcome& outcome) {
  static const SceneGeometry kNone{};
  const auto* g = std::get_if<SceneGeometry>(&outcome);
  EXPECT_TRUE(g) << (std::holds_alternative<GeometryFailure>(outcome) ? std::get<GeometryFailure>(outcome).message
                                                                      : "unrecognised preset");
  return g ? *g : kNone;
}

// Flattens a subpath: one point for a move or a line and the three points of a cubic. A ClosePath
// adds nothing, so tests that care about it look at the segments themselves.
std::vector<geo::Point> points(const SceneSubpath& subpath) {
  std::vector<geo::Point> out;
  for (const auto& s : subpath.segments) {
    if (s.kind == geo::SegmentKind::Move || s.kind == geo::SegmentKind::Line) out.push_back(s.points[0]);
    if (s.kind == geo::SegmentKind::Cubic) out.insert(out.end(), s.points.begin(), s.points.end());
  }
  return out;
}

// Spans 100 by 50 exactly, so a path space of that size fills the whole box. Its move, line and
// cubic flatten to 1 + 1 + 3 = 5 points.
const std::string kTriangle =
    "<a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo><a:lnTo><a:pt x=\"100\" y=\"0\"/></a:lnTo>"
    "<a:cubicBezTo><a:pt x=\"100\" y=\"10\"/><a:pt x=\"50\" y=\"50\"/><a:pt x=\"0\" y=\"50\"/></a:cubicBezTo><a:close/>";

TEST(CustomGeometryPath, EachPathIsScaledFromItsOwnSpaceToTheBox) {
  auto scaled = resolve_custom_geometry_path(
      200, 200, custom("<a:pathLst><a:path w=\"100\" h=\"50\">" + kTriangle + "</a:path></a:pathLst>"));
  const auto& g = geometry(scaled);
  EXPECT_EQ(g.kind, SceneGeometry::Kind::Path);
  ASSERT_EQ(g.subpaths.size(), 1u);
  EXPECT_FALSE(g.subpaths[0].flag);
  // The factors are 200/100 = 2 across and 200/50 = 4 down, so (100, 10) lands on (200, 40) and
  // (50, 50) on (100, 200).
  EXPECT_EQ(points(g.subpaths[0]), (std::vector<geo::Point>{{0, 0}, {200, 0}, {200, 40}, {100, 200}, {0, 200}}));
  EXPECT_EQ(g.subpaths[0].segments.back().kind, geo::SegmentKind::ClosePath);

  // A path without w and h is evaluated in the box and left unscaled; a
  // second path has its own factors.
  auto mixed = resolve_custom_geometry_path(
      200, 100, custom("<a:pathLst><a:path>" + kTriangle + "</a:path><a:path w=\"400\" h=\"400\">" + kTriangle +
                       "</a:path></a:pathLst>"));
  const auto& m = geometry(mixed);
  ASSERT_EQ(m.subpaths.size(), 2u);
  EXPECT_EQ(points(m.subpaths[0]), (std::vector<geo::Point>{{0, 0}, {100, 0}, {100, 10}, {50, 50}, {0, 50}}));
  // Here the factors are 200/400 = 0.5 and 100/400 = 0.25, which takes (100, 10) to (50, 2.5).
  EXPECT_EQ(points(m.subpaths[1]), (std::vector<geo::Point>{{0, 0}, {50, 0}, {50, 2.5}, {25, 12.5}, {0, 12.5}}));
}

TEST(CustomGeometryPath, TextRectangleUsesTheFirstPathsSpace) {
  // Guides are evaluated at the first path's size: w is 100 there, so the
  // rectangle's right edge "r" is 100, scaled by 2 into the 200 wide box.
  auto boxed = resolve_custom_geometry_path(
      200, 200,
      custom("<a:gdLst><a:gd name=\"q\" fmla=\"*/ w 1 4\"/></a:gdLst><a:rect l=\"q\" t=\"t\" r=\"r\" b=\"b\"/>"
             "<a:pathLst><a:path w=\"100\" h=\"50\">" + kTriangle + "</a:path></a:pathLst>"));
  const auto& g = geometry(boxed);
  EXPECT_EQ(g.kind, SceneGeometry::Kind::PathWithTextBox);
  // The fields are x, y, width and height. The guide q is 100 * 1 / 4 = 25, scaled to 50; the
  // right edge is 200, which leaves a width of 150. The bottom is 50 * 4 = 200.
  EXPECT_EQ(g.text_box, (SceneTextBox{50, 0, 150, 200}));

  auto none = resolve_custom_geometry_path(10, 10, custom("<a:pathLst><a:path>" + kTriangle + "</a:path></a:pathLst>"));
  EXPECT_EQ(geometry(none).kind, SceneGeometry::Kind::Path);
  // With no path there is no path space to take a size from, so the guides r and b are the box's
  // own 10 and 20.
  auto empty = resolve_custom_geometry_path(10, 20, custom("<a:rect l=\"l\" t=\"t\" r=\"r\" b=\"b\"/><a:pathLst/>"));
  EXPECT_EQ(geometry(empty).kind, SceneGeometry::Kind::PathWithTextBox);
  EXPECT_EQ(geometry(empty).text_box, (SceneTextBox{0, 0, 10, 20}));
  EXPECT_TRUE(geometry(empty).subpaths.empty());
}

TEST(CustomGeometryPath, EngineFailuresCarryTheirMessage) {
  struct Case {
    std::string inner;
    // Left empty where the wording does not matter; the loop then only asks for some message.
    std::string message;
  } cases[] = {
      {"<a:gdLst><a:gd name=\"z\" fmla=\"*/ w 1 0\"/></a:gdLst><a:pathLst><a:path>" + kTriangle + "</a:path></a:pathLst>",
       "division by zero"},
      {"<a:pathLst><a:path><a:lnTo><a:pt x=\"nope\" y=\"0\"/></a:lnTo></a:path></a:pathLst>", ""},
      // A path space of zero width cannot be mapped onto the box.
      {"<a:pathLst><a:path w=\"0\" h=\"10\">" + kTriangle + "</a:path></a:pathLst>", "division by zero"},
  };
  for (const auto& c : cases) {
    auto outcome = resolve_custom_geometry_path(100, 100, custom(c.inner));
    const auto* failure = std::get_if<GeometryFailure>(&outcome);
    ASSERT_TRUE(failure) << c.inner;
    EXPECT_EQ(failure->context, "custom geometry");
    if (!c.message.empty()) {
      EXPECT_EQ(failure->message, c.message);
    } else {
      EXPECT_FALSE(failure->message.empty());
    }
  }
}

TEST(PresetGeometryPath, PresetsEvaluateAtTheBoxSizeWithTheShapesAdjustments) {
  auto rect = resolve_preset_geometry_path(100, 50, preset("rect"));
  const auto& r = geometry(rect);
  EXPECT_EQ(r.kind, SceneGeometry::Kind::PathWithTextBox);
  ASSERT_EQ(r.subpaths.size(), 1u);
  EXPECT_EQ(points(r.subpaths[0]), (std::vector<geo::Point>{{0, 0}, {100, 0}, {100, 50}, {0, 50}}));
  EXPECT_EQ(r.text_box, (SceneTextBox{0, 0, 100, 50}));

  // roundRect's corner: adj 16667 by default, of the shorter side (50).
  auto corner_start = [](const GeometryPathOutcome& o) { return points(geometry(o).subpaths[0]).front(); };
  auto standard = resolve_preset_geometry_path(100, 50, preset("roundRect"));
  auto rounder = resolve_preset_geometry_path(100, 50, preset("roundRect", "<a:gd name=\"adj\" fmla=\"val 25000\"/>"));
  // The first point of the outline sits on the left edge, below the corner, so its y is the corner
  // radius: about 8.33 by default and 12.5 with adj 25000.
  EXPECT_NEAR(corner_start(standard).y, 50 * 0.16667, 1e-9);
  EXPECT_NEAR(corner_start(rounder).y, 50 * 0.25, 1e-9);
  // The text box of a preset is used as evaluated.
  const auto& box = geometry(rounder).text_box;
  EXPECT_GT(box.x, 0);
  EXPECT_LT(box.width, 100);

  EXPECT_TRUE(std::holds_alternative<UnrecognisedPreset>(resolve_preset_geometry_path(10, 10, preset("notAShape"))));
  // Preset names are matched by case, so "Rect" is as unknown as a made-up name.
  EXPECT_TRUE(std::holds_alternative<UnrecognisedPreset>(resolve_preset_geometry_path(10, 10, preset("Rect"))));

  // An adjustment the preset does not know is the engine's failure.
  auto unknown = resolve_preset_geometry_path(10, 10, preset("rect", "<a:gd name=\"q\" fmla=\"*/ w 1 0\"/>"));
  const auto* failure = std::get_if<GeometryFailure>(&unknown);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->context, "preset geometry");
  // The formula of q is w * 1 / 0. The message equals the one for custom geometry, and only the
  // context tells the two apart.
  EXPECT_EQ(failure->message, "division by zero");
}

}  // namespace
}  // namespace geometry_paths_test
}  // namespace kavlo::scene
