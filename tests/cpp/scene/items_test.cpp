/*
 * Builds scenes of one slide from XML fragments and checks the items that come out for shapes,
 * pictures and connectors. The fixtures supply the fragments, and slide_scene turns them into a
 * SlideScene, optionally with a PartContentTypes that says which image relationships exist. Most
 * tests look at two outputs together: the item, with its geometry, paint and label, and the
 * scene's diagnostics. Both texts are compared word for word, so rewording a message in the scene
 * builder means changing it here as well. Each test builds its own scenes and shares only the
 * constant fragments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "page_fixtures.h"
#include "scene/build.h"

namespace kavlo::scene {
namespace items_test {
namespace {

using namespace fixtures;

const std::string kRect = "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>";
const std::string kRedFill = "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>";

std::string preset(const std::string& name) { return "<a:prstGeom prst=\"" + name + "\"><a:avLst/></a:prstGeom>"; }

// The attributes are pasted straight after the tag name, so a non-empty value must begin with a
// space. The shade is the a:lin or a:path element that follows the stops, which run from red at 0
// to blue at 100000.
std::string gradient(const std::string& attributes, const std::string& shade) {
  return "<a:gradFill" + attributes + "><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FF0000\"/></a:gs>"
         "<a:gs pos=\"100000\"><a:srgbClr val=\"0000FF\"/></a:gs></a:gsLst>" + shade + "</a:gradFill>";
}

// A copy: the scene is often a temporary.
SceneItem only_item(const SlideScene& scene) {
  // Any other count fails the test but does not stop it: the caller goes on with the first item,
  // or with a default one when the scene is empty.
  EXPECT_EQ(scene.items.size(), 1u);
  return scene.items.empty() ? SceneItem{} : scene.items[0];
}

// ---------------------------------------------------------------------------
// Shape geometry, fill and their messages

TEST(ShapeItems, GeometryOutcomesAndTheirMessages) {
  struct Case {
    std::string name;
    std::string properties;
    // Goes after the shape properties; here it is a text body or nothing. It decides the outcome
    // for a shape without geometry, which becomes a plain rectangle with text and mere bounds
    // without it.
    std::string after;
    SceneGeometry::Kind kind;
    std::string label;
    std::vector<std::string> diagnostics;
  };
  const std::vector<Case> cases = {
      {"preset rectangle", kRect, "", SceneGeometry::Kind::PathWithTextBox, "", {}},
      {"no geometry with text", "", text_body(), SceneGeometry::Kind::Rectangle, "", {}},
      {"no geometry without text", "", "", SceneGeometry::Kind::Bounds, "preset geometry pending evaluation",
       {"unsupported preset geometry pending evaluation retained as shape bounds"}},
      {"unknown preset", preset("cloudish"), "", SceneGeometry::Kind::Bounds, "unknown preset geometry",
       {"unknown preset geometry `cloudish` retained as shape bounds"}},
  };
  for (const auto& c : cases) {
    // The item comes back by value, and binding it to a const reference keeps that copy alive to
    // the end of the scope, although the scene itself is gone after this line.
    const SceneItem& item = only_item(slide_scene(sp(4, "s", xfrm(10, 20, 100, 50) + c.properties, c.after)));
    EXPECT_EQ(item.geometry.kind, c.kind) << c.name;
    EXPECT_EQ(item.label, c.label) << c.name;
    EXPECT_EQ(slide_scene(sp(4, "s", xfrm(10, 20, 100, 50) + c.properties, c.after)).diagnostics, c.diagnostics)
        << c.name;
  }
}

TEST(ShapeItems, GradientIndependentOfRotationPaintsOnlyWhenNothingTurnsIt) {
  // Angles count 60000 to the degree, so 21600000 is a full circle and 5400000 a quarter. A full
  // turn either way leaves the shape as it was and the gradient can be painted. A real turn or a
  // flip, even one that comes from the enclosing group, drops the fill and reports it.
  const std::string fill = gradient(" rotWithShape=\"0\"", "<a:lin ang=\"0\"/>");
  struct Case {
    std::string name;
    std::string child;
    bool painted;
  };
  const std::vector<Case> cases = {
      {"unrotated", sp(1, "s", xfrm(0, 0, 100, 50) + kRect + fill), true},
      {"turned a full circle", sp(1, "s", xfrm(0, 0, 100, 50, " rot=\"21600000\"") + kRect + fill), true},
      {"turned backwards a full circle", sp(1, "s", xfrm(0, 0, 100, 50, " rot=\"-21600000\"") + kRect + fill), true},
      {"rotated a quarter", sp(1, "s", xfrm(0, 0, 100, 50, " rot=\"5400000\"") + kRect + fill), false},
      {"flipped", sp(1, "s", xfrm(0, 0, 100, 50, " flipV=\"1\"") + kRect + fill), false},
      {"inside a flipped group",
       grp(2, group_xfrm(0, 0, 100, 100, 0, 0, 100, 100, " flipH=\"1\""), sp(1, "s", xfrm(0, 0, 100, 50) + kRect + fill)),
       false},
  };
  for (const auto& c : cases) {
    const SlideScene scene = slide_scene(c.child);
    const SceneItem& item = only_item(scene);
    EXPECT_EQ(item.fill.has_value(), c.painted) << c.name;
    if (c.painted) {
      EXPECT_TRUE(scene.diagnostics.empty()) << c.name;
      EXPECT_EQ(item.label, "") << c.name;
    } else {
      EXPECT_EQ(item.label, "gradient independent of shape rotation") << c.name;
      EXPECT_EQ(scene.diagnostics,
                std::vector<std::string>{"unsupported gradient independent of shape rotation retained as shape bounds"})
          << c.name;
    }
  }
}

TEST(ShapeItems, PathGradientFollowsOnlyRectanglesAndEllipses) {
  // The four insets of 50000 shrink the inner rectangle to a point in the middle, so the gradient
  // starts at the centre of the shape.
  const std::string fill = gradient("", "<a:path path=\"shape\"><a:fillToRect l=\"50000\" t=\"50000\" r=\"50000\" "
                                        "b=\"50000\"/></a:path>");
  // On an ellipse the colour runs from the centre out to the inscribed ellipse.
  const SlideScene ellipse = slide_scene(sp(1, "e", xfrm(0, 0, 100, 100) + preset("ellipse") + fill));
  const SceneItem& item = only_item(ellipse);
  ASSERT_TRUE(item.fill.has_value());
  const auto* grid = std::get_if<ColorGridPaint>(&*item.fill);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->cells.size(), 128u * 128u);
  // The grid has 128 cells a side, 64 from the middle to an edge. The four cells around the middle
  // have their centres half a cell away on both axes, so their distance is hypot(0.5/64, 0.5/64),
  // about 0.011 of the radius.
  const double t = std::hypot(0.5 / 64, 0.5 / 64);
  // The last number of a stop is its position, after red, green, blue and alpha.
  const std::vector<GradientStop> stops = {{1, 0, 0, 1, 0}, {0, 0, 1, 1, 1}};
  const ColorRgba centre = gradient_color_at(stops, t);
  EXPECT_GT(centre.red, 0.9);  // close to the first stop
  // Cells are stored row by row, so row * 128 + column with 63 and 64 picks the four innermost
  // ones.
  for (std::size_t i : {63u * 128 + 63, 63u * 128 + 64, 64u * 128 + 63, 64u * 128 + 64}) {
    EXPECT_NEAR(grid->cells[i].red, centre.red, 1e-9) << i;
    EXPECT_NEAR(grid->cells[i].blue, centre.blue, 1e-9) << i;
  }
  // The corner cells lie about 1.4 radii out, beyond the inscribed ellipse, and take the last
  // stop's colour exactly.
  for (std::size_t i : {0u, 127u, 127u * 128, 128u * 128 - 1})
    EXPECT_EQ(grid->cells[i], (ColorRgba{0, 0, 1, 1})) << i;
  EXPECT_TRUE(ellipse.diagnostics.empty());

  // A rectangle keeps the rectangular grid; another contour is not filled.
  EXPECT_TRUE(only_item(slide_scene(sp(1, "r", xfrm(0, 0, 100, 100) + kRect + fill))).fill.has_value());
  // This shape has no geometry of its own, but its text makes it a plain rectangle, so the same
  // gradient is allowed.
  EXPECT_TRUE(only_item(slide_scene(sp(1, "r", xfrm(0, 0, 100, 100) + fill, text_body()))).fill.has_value());
  const SlideScene rounded = slide_scene(sp(1, "rr", xfrm(0, 0, 100, 100) + preset("roundRect") + fill));
  EXPECT_FALSE(only_item(rounded).fill.has_value());
  EXPECT_EQ(only_item(rounded).label, "shape path gradient on unsupported contour");
  EXPECT_EQ(rounded.diagnostics,
            std::vector<std::string>{"unsupported shape path gradient on unsupported contour retained as shape bounds"});
}

TEST(ShapeItems, TextShapesInsideAScaledGroupTakeTheScaleInTheirFrame) {
  // Text only or filled, the frame is scaled and the axes stay unscaled, so
  // text is laid out at its own size in the scaled frame.
  const std::string group = group_xfrm(0, 0, 200, 200, 0, 0, 100, 100);
  // The group maps 100 child units onto 200, a factor of 2. The frame at (10, 10) sized 50 by 20
  // therefore becomes (20, 20) sized 100 by 40. Were the factor left in the axes as well, it would
  // count twice.
  const SlideScene scene = slide_scene(grp(2, group,
                                           sp(1, "text", xfrm(10, 10, 50, 20), text_body()) +
                                               sp(3, "filled", xfrm(10, 10, 50, 20) + kRedFill, text_body())));
  ASSERT_EQ(scene.items.size(), 2u);
  for (const SceneItem& item : scene.items) {
    EXPECT_DOUBLE_EQ(item.width, 100);
    EXPECT_DOUBLE_EQ(item.height, 40);
    EXPECT_DOUBLE_EQ(item.x, 20);
    EXPECT_DOUBLE_EQ(item.y, 20);
    EXPECT_EQ(item.group_transform.axis_x, (std::array<double, 2>{1, 0}));
    EXPECT_EQ(item.group_transform.axis_y, (std::array<double, 2>{0, 1}));
  }
}

TEST(ShapeItems, TextBoxInAGroupWithSmallChildUnitsKeepsItsFrameOnThePage) {
  // Child extents in units a thousand times smaller than EMU, as older decks
  // write them: the text box's frame is its scaled extent on the page.
  const std::string group =
      "<a:xfrm><a:off x=\"914400\" y=\"914400\"/><a:ext cx=\"914400\" cy=\"457200\"/>"
      "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"720\" cy=\"360\"/></a:xfrm>";
  // One child unit is 914400 / 720 = 1270 EMU. The text box is 720 by 180 units, or 914400 by
  // 228600 EMU, and at 12700 EMU to the point that gives 72 by 18. The raw extents need xfrm_emu,
  // since xfrm works in points.
  const SlideScene scene = slide_scene(grp(2, group, sp(1, "text", xfrm_emu(0, 0, 720, 180), text_body())));
  const SceneItem item = only_item(scene);
  EXPECT_DOUBLE_EQ(item.width, 72);
  EXPECT_DOUBLE_EQ(item.height, 18);
  EXPECT_EQ(item.group_transform.axis_x, (std::array<double, 2>{1, 0}));
  EXPECT_EQ(item.group_transform.axis_y, (std::array<double, 2>{0, 1}));
}

TEST(ShapeItems, StyleReferencesGiveFillLineAndShadowWithTheirColour) {
  // The three references are line, fill and effect, in that order. The shape has no fill, line or
  // effect of its own, so whatever is checked below has come through them.
  const SceneItem& item =
      only_item(slide_scene(sp(1, "styled", xfrm(0, 0, 100, 50) + kRect, style_refs(1, 1, 2))));
  ASSERT_TRUE(item.fill.has_value());
  // std::get throws if the paint is of another kind, so this also checks that the fill is solid.
  EXPECT_EQ(std::get<SolidPaint>(*item.fill), (SolidPaint{1, 0, 0, 1}));
  ASSERT_TRUE(item.line.has_value());
  EXPECT_DOUBLE_EQ(item.line->width, 1);
  EXPECT_EQ(std::get<SolidPaint>(item.line->paint), (SolidPaint{1, 0, 0, 1}));
  // An outer shadow without dist, dir or blur: no offset, no blur.
  ASSERT_TRUE(item.shadow.has_value());
  EXPECT_EQ(*item.shadow, (SceneShadow{{1, 0, 0, 1}, 0, 0, 0}));
}

// (The reader refuses an outer shadow without a colour.)
TEST(ShapeItems, OwnOuterShadowDefaults) {
  struct Case {
    std::string shadow;
    SceneShadow expected;
  };
  // A SceneShadow lists colour, blur radius, dx and dy. In the second case 50800 EMU of blur is 4
  // points and 38100 EMU of distance is 3. The direction 5400000 is 90 degrees, straight down, so
  // the whole distance goes into dy.
  const std::vector<Case> cases = {
      {"<a:outerShdw><a:srgbClr val=\"000000\"/></a:outerShdw>", SceneShadow{{0, 0, 0, 1}, 0, 0, 0}},
      {"<a:outerShdw blurRad=\"50800\" dist=\"38100\" dir=\"5400000\"><a:srgbClr val=\"0000FF\"/></a:outerShdw>",
       SceneShadow{{0, 0, 1, 1}, 4, 0, 3}},
  };
  for (const auto& c : cases) {
    const SceneItem item = only_item(
        slide_scene(sp(1, "s", xfrm(0, 0, 100, 50) + kRect + kRedFill + "<a:effectLst>" + c.shadow + "</a:effectLst>")));
    ASSERT_TRUE(item.shadow.has_value()) << c.shadow;
    EXPECT_EQ(item.shadow->color, c.expected.color) << c.shadow;
    // Compared with a tolerance because the offsets come from an angle, and the cosine of 90
    // degrees is not exactly zero in floating point.
    EXPECT_NEAR(item.shadow->blur_radius, c.expected.blur_radius, 1e-9) << c.shadow;
    EXPECT_NEAR(item.shadow->dx, c.expected.dx, 1e-9) << c.shadow;
    EXPECT_NEAR(item.shadow->dy, c.expected.dy, 1e-9) << c.shadow;
  }
}

TEST(ShapeItems, ShapeWithoutStyleOrLineHasNoLineEnds) {
  const SceneItem& item = only_item(slide_scene(sp(1, "plain", xfrm(0, 0, 100, 50) + kRect + kRedFill)));
  EXPECT_FALSE(item.line.has_value());
  EXPECT_FALSE(item.shadow.has_value());
  // A missing line end is marked by kNone in the width class, not by the end's type, where 0
  // already means a triangle.
  EXPECT_EQ(item.head_end.width_class, LineEnd::kNone);
  EXPECT_EQ(item.tail_end.width_class, LineEnd::kNone);
}

TEST(ShapeItems, PictureFillFromTheShapesOwnPropertiesOrTheTheme) {
  PartContentTypes parts;
  parts.slide.emplace("rId2", image_part("image/png"));
  const std::string own_fill = "<a:blipFill><a:blip r:embed=\"rId2\"/><a:stretch/></a:blipFill>";
  const SceneItem& own = only_item(slide_scene(sp(1, "p", xfrm(0, 0, 100, 50) + kRect + own_fill), &parts));
  ASSERT_TRUE(own.picture_fill.has_value());
  EXPECT_EQ(own.picture_fill->image.content_type, "image/png");
  EXPECT_EQ(own.label, "");

  // The third theme fill is a picture: its blip relates through the theme
  // part, so without the theme's relationship the picture is missing.
  const std::string themed_shape = sp(1, "t", xfrm(0, 0, 100, 50) + kRect, style_refs(0, 3, 0));
  // This scene must be built before the theme relationship is added to parts below. The slide's
  // rId2 is present already, but it does not help, because the blip of a theme fill is looked up
  // among the theme's relationships.
  const SlideScene missing = slide_scene(themed_shape, &parts);
  EXPECT_FALSE(only_item(missing).picture_fill.has_value());
  EXPECT_EQ(only_item(missing).label, "missing image relationship");
  EXPECT_EQ(missing.diagnostics, std::vector<std::string>{"missing theme shape image relationship `rId1`"});

  parts.theme.emplace("rId1", image_part("image/jpeg"));
  const SlideScene themed = slide_scene(themed_shape, &parts);
  ASSERT_TRUE(only_item(themed).picture_fill.has_value());
  EXPECT_EQ(only_item(themed).picture_fill->image.content_type, "image/jpeg");
  EXPECT_EQ(only_item(themed).label, "");
  EXPECT_TRUE(themed.diagnostics.empty());
}

TEST(ShapeItems, VerticalTextDrawnByRotationIsReported) {
  // Only the modes that rotation merely approximates carry a message; for the first three an empty
  // string stands for no diagnostics at all.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"horz", ""},
      {"vert", ""},
      {"vert270", ""},
      {"eaVert", "east Asian vertical text rendered as rotated vertical text"},
      {"mongolianVert", "Mongolian vertical text rendered as rotated vertical-270 text"},
      {"wordArtVert", "WordArt vertical text rendered as rotated vertical text"},
      {"wordArtVertRtl", "right-to-left WordArt vertical text rendered as rotated vertical-270 text"},
  };
  for (const auto& [mode, message] : cases) {
    const SlideScene scene = slide_scene(sp(1, "v", xfrm(0, 0, 100, 50), text_body(" vert=\"" + mode + "\"")));
    EXPECT_EQ(scene.diagnostics, message.empty() ? std::vector<std::string>{} : std::vector<std::string>{message})
        << mode;
  }
}

// ---------------------------------------------------------------------------
// Pictures

TEST(PictureItems, PicturesDrawTheirImageOrTheirBounds) {
  PartContentTypes parts;
  parts.slide.emplace("rId2", image_part("image/png"));
  const SceneItem& drawn = only_item(slide_scene(pic(5, xfrm(0, 0, 40, 30) + kRect), &parts));
  ASSERT_TRUE(std::holds_alternative<PictureContent>(drawn.content));
  EXPECT_EQ(drawn.geometry.kind, SceneGeometry::Kind::PathWithTextBox);
  EXPECT_FALSE(drawn.fill.has_value());

  // Only rId2 is registered, so rId7 leads nowhere. The item stays, as labelled bounds, instead of
  // vanishing from the slide.
  const SlideScene missing = slide_scene(pic(5, xfrm(0, 0, 40, 30), "<a:blip r:embed=\"rId7\"/>"), &parts);
  EXPECT_EQ(only_item(missing).geometry.kind, SceneGeometry::Kind::Bounds);
  EXPECT_EQ(only_item(missing).label, "missing image relationship");
  EXPECT_EQ(missing.diagnostics, std::vector<std::string>{"missing slide picture image relationship `rId7`"});

  // A linked picture is never fetched.
  const SlideScene linked = slide_scene(pic(5, xfrm(0, 0, 40, 30), "<a:blip r:link=\"rId3\"/>"), &parts);
  EXPECT_EQ(only_item(linked).label, "external picture media");
  EXPECT_EQ(linked.diagnostics, std::vector<std::string>{"external picture relationship `rId3` is unsupported"});
}

TEST(PictureItems, HiddenPicturesAndPicturesWithoutFrameGiveNoItem) {
  PartContentTypes parts;
  parts.slide.emplace("rId2", image_part("image/png"));
  // Both spellings of an XML true must hide the picture, and without a diagnostic, since leaving
  // it out is what the file asks for. The leading space separates the attribute from what precedes
  // it.
  for (const std::string hidden : {" hidden=\"1\"", " hidden=\"true\""}) {
    const SlideScene scene = slide_scene(pic(5, xfrm(0, 0, 40, 30), "<a:blip r:embed=\"rId2\"/>", hidden), &parts);
    EXPECT_TRUE(scene.items.empty()) << hidden;
    EXPECT_TRUE(scene.diagnostics.empty()) << hidden;
  }
  EXPECT_EQ(slide_scene(pic(5, xfrm(0, 0, 40, 30), "<a:blip r:embed=\"rId2\"/>", " hidden=\"0\""), &parts).items.size(),
            1u);
  // One zero side is enough to drop a picture, unlike a connector, which may be flat in one
  // direction.
  EXPECT_TRUE(slide_scene(pic(5, xfrm_emu(0, 0, 0, 100)), &parts).items.empty());
}

TEST(PictureItems, UnknownPresetIsDrawnInTheItemRectangle) {
  PartContentTypes parts;
  parts.slide.emplace("rId2", image_part("image/png"));
  const SlideScene scene = slide_scene(pic(5, xfrm(0, 0, 40, 30) + preset("cloudish")), &parts);
  // A shape with the same unknown preset falls back to Bounds. A picture gets a Rectangle, and the
  // diagnostic speaks of picture bounds.
  EXPECT_EQ(only_item(scene).geometry.kind, SceneGeometry::Kind::Rectangle);
  EXPECT_EQ(only_item(scene).label, "unknown picture preset geometry");
  EXPECT_EQ(scene.diagnostics,
            std::vector<std::string>{"unsupported unknown picture preset geometry retained as picture bounds"});
}

// ---------------------------------------------------------------------------
// Connectors and line ends

TEST(ConnectorItems, ExtentRulesAllowOneZeroSide) {
  struct Case {
    std::int64_t cx, cy;
    bool drawn;
  };
  // A zero height is a horizontal connector and a zero width a vertical one, so both are drawn.
  // Only when both sides are zero is there nothing to draw.
  for (const Case c : {Case{0, 5000, true}, Case{5000, 0, true}, Case{0, 0, false}, Case{5000, 5000, true}}) {
    const SlideScene scene = slide_scene(
        cxn(3, xfrm_emu(100, 100, c.cx, c.cy) + preset("straightConnector1") + "<a:ln w=\"12700\">" + kRedFill + "</a:ln>"));
    EXPECT_EQ(scene.items.size(), c.drawn ? 1u : 0u) << c.cx << "x" << c.cy;
  }
}

TEST(ConnectorItems, ConnectorWithoutLineOrStyleGetsTheVisibleDefault) {
  const SlideScene scene = slide_scene(cxn(3, xfrm(0, 0, 100, 0) + preset("straightConnector1")));
  const SceneItem& item = only_item(scene);
  ASSERT_TRUE(item.line.has_value());
  EXPECT_EQ(*item.line, (SceneLine{std::nullopt, SolidPaint{0, 0, 0, 1}, 1, 0, 0}));
  EXPECT_EQ(item.label, "connector line style");
  EXPECT_EQ(scene.diagnostics,
            std::vector<std::string>{"unsupported connector line style retained as visible default"});

  // With a style the theme's line is used and nothing is reported.
  const SlideScene styled = slide_scene(cxn(3, xfrm(0, 0, 100, 0) + preset("straightConnector1"), style_refs(2, 0, 0)));
  ASSERT_TRUE(only_item(styled).line.has_value());
  EXPECT_DOUBLE_EQ(only_item(styled).line->width, 2);
  EXPECT_TRUE(styled.diagnostics.empty());
}

TEST(ConnectorItems, MessagesComeInFillGeometryLineOrder) {
  const SlideScene scene = slide_scene(cxn(3, xfrm(0, 0, 100, 10) + "<a:grpFill/>"));
  // The a:grpFill adds no message of its own here, so the list starts with the geometry. The order
  // is part of the check, as the vectors are compared element by element.
  EXPECT_EQ(scene.diagnostics,
            (std::vector<std::string>{"unsupported connector geometry retained as shape bounds",
                                      "unsupported connector line style retained as visible default"}));
  // With two problems on one item the label names the first, the geometry, while the diagnostics
  // keep both.
  EXPECT_EQ(only_item(scene).label, "connector geometry");
  EXPECT_EQ(only_item(scene).geometry.kind, SceneGeometry::Kind::Bounds);

  const SlideScene unknown = slide_scene(cxn(3, xfrm(0, 0, 100, 10) + preset("zigzag")));
  EXPECT_EQ(unknown.diagnostics,
            (std::vector<std::string>{"unknown connector preset geometry `zigzag` retained as shape bounds",
                                      "unsupported connector line style retained as visible default"}));
  EXPECT_EQ(only_item(unknown).label, "unknown connector preset geometry");
}

TEST(LineEnds, PackedFromTheEffectiveLine) {
  struct Case {
    std::string end;
    LineEnd expected;
  };
  // A LineEnd holds width, length and type. For the sizes sm is 0, med 1 and lg 2, and a size left
  // out counts as med, so a bare arrow gives {1, 1, 4}. Type none gives the same empty end as no
  // element at all, and its w is ignored.
  const std::vector<Case> cases = {
      {"<a:headEnd type=\"arrow\"/>", LineEnd{1, 1, 4}},
      {"<a:headEnd type=\"triangle\" w=\"sm\" len=\"lg\"/>", LineEnd{0, 2, 0}},
      {"<a:headEnd type=\"oval\" w=\"lg\" len=\"sm\"/>", LineEnd{2, 0, 3}},
      {"<a:headEnd type=\"none\" w=\"lg\"/>", LineEnd{}},
      {"", LineEnd{}},
  };
  for (const auto& c : cases) {
    const SceneItem& item = only_item(slide_scene(
        cxn(3, xfrm(0, 0, 100, 10) + preset("straightConnector1") + "<a:ln w=\"12700\">" + kRedFill + c.end + "</a:ln>")));
    EXPECT_EQ(item.head_end, c.expected) << c.end;
    // Only the head end is set in these cases, so a value that leaked into the tail would show
    // here.
    EXPECT_EQ(item.tail_end, LineEnd{}) << c.end;
  }
}

}  // namespace
}  // namespace items_test
}  // namespace kavlo::scene
