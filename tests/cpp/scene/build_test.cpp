#include "scene/build.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

#include "page_fixtures.h"

namespace kavlo::scene {
namespace build_test {
namespace {

using namespace fixtures;

// ---------------------------------------------------------------------------
// Page backgrounds

SolidPaint solid(double r, double g, double b) { return SolidPaint{r, g, b, 1}; }

// Each record is placed on the master while slide and layout have none, so every case also depends
// on the background being inherited.
TEST(SceneBackground, ResolvesEachKindOfBackgroundRecord) {
  struct Case {
    std::string name;
    std::string bg;  // empty: no p:bg anywhere
    // With no value, the scene's background must hold std::monostate, which means that nothing is
    // drawn.
    std::optional<SolidPaint> expected;
    std::vector<std::string> diagnostics;
  };
  // The size of a reference's index picks the list. Index 1 counts into the theme's fill styles,
  // while 1001 and up count into its background fills after 1000 is taken off, so 1002 is the
  // second background fill. The reference's colour matters only where that fill asks for phClr.
  const std::vector<Case> cases = {
      {"no background anywhere", "", std::nullopt, {}},
      {"explicit solid fill", "<p:bgPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill><a:effectLst/></p:bgPr>",
       solid(1, 0, 0), {}},
      {"phClr takes the colour mapped to bg1",
       "<p:bgPr><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:effectLst/></p:bgPr>", solid(1, 1, 1), {}},
      {"properties without a fill", "<p:bgPr><a:noFill/><a:effectLst/></p:bgPr>", std::nullopt, {}},
      {"reference 0 draws nothing", "<p:bgRef idx=\"0\"><a:srgbClr val=\"00FF00\"/></p:bgRef>", std::nullopt, {}},
      {"reference into the fill styles takes its colour",
       "<p:bgRef idx=\"1\"><a:srgbClr val=\"00FF00\"/></p:bgRef>", solid(0, 1, 0), {}},
      {"1001 is the first background fill", "<p:bgRef idx=\"1001\"><a:srgbClr val=\"0000FF\"/></p:bgRef>",
       solid(0, 0, 1), {}},
      {"background fill without phClr ignores the colour",
       "<p:bgRef idx=\"1002\"><a:srgbClr val=\"0000FF\"/></p:bgRef>",
       solid(0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0), {}},
      {"theme picture before its relationships are known", "<p:bgRef idx=\"1003\"><a:srgbClr val=\"0000FF\"/></p:bgRef>",
       std::nullopt, {"background image media pending relationship resolution"}},
      {"group fill is reported", "<p:bgPr><a:grpFill/><a:effectLst/></p:bgPr>", std::nullopt,
       {"unsupported background group fill"}},
      {"pattern without a preset is reported",
       "<p:bgPr><a:pattFill><a:fgClr><a:srgbClr val=\"000000\"/></a:fgClr><a:bgClr><a:srgbClr val=\"FFFFFF\"/>"
       "</a:bgClr></a:pattFill><a:effectLst/></p:bgPr>",
       std::nullopt, {"unsupported background pattern without supported preset"}},
  };
  for (const auto& c : cases) {
    TestPage page = page_of("");
    if (!c.bg.empty()) page.master.background = background(c.bg);
    const SlideScene scene = scene_of(page);
    if (c.expected) {
      // The background is a variant and its Paint alternative is a variant again, hence the two
      // lookups. A picture background would fail here, as it is an alternative of its own.
      const auto* paint = std::get_if<Paint>(&scene.background);
      ASSERT_NE(paint, nullptr) << c.name;
      EXPECT_EQ(std::get<SolidPaint>(*paint), *c.expected) << c.name;
    } else {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(scene.background)) << c.name;
    }
    // Compared for the cases that paint as well, so a needless message fails the test just as a
    // missing one does.
    EXPECT_EQ(scene.diagnostics, c.diagnostics) << c.name;
  }
}

// Relationship ids are unique only within one part, so rId1 of the master may name a different
// image from rId1 of the theme. The picture belongs to the theme's fill list, and its id must be
// looked up there whichever part refers to it.
TEST(SceneBackground, ThemePictureRelatesThroughTheTheme) {
  // Background fill style 3 of the fixture theme is a picture of rId1.
  const std::string reference = "<p:bgRef idx=\"1003\"><a:schemeClr val=\"bg1\"/></p:bgRef>";
  ImagePart image{"/ppt/media/image1.png", "image/png", base::SharedBytes(std::string("png bytes"))};
  // Has a different part name from the theme's image, so that a lookup in the wrong map shows up
  // in the comparison below.
  ImagePart other{"/ppt/media/image9.png", "image/png", base::SharedBytes(std::string("other"))};
  struct Case {
    std::string name;
    bool theme_has_it;
    bool master_has_it;  // the master's rId1 is another image
    std::optional<std::string> drawn;  // part name of the picture drawn
    std::vector<std::string> diagnostics;
  } cases[] = {
      {"the theme's relationship", true, true, "/ppt/media/image1.png", {}},
      {"theme only", true, false, "/ppt/media/image1.png", {}},
      {"the master's id does not stand in", false, true, std::nullopt,
       {"missing theme background image relationship `rId1`"}},
  };
  for (const auto& c : cases) {
    PartContentTypes parts;
    if (c.theme_has_it) parts.theme.emplace("rId1", image);
    if (c.master_has_it) parts.master.emplace("rId1", other);
    // The reference is tried on the master and on the layout, because the part that holds it must
    // not change where the picture is found.
    for (const bool on_layout : {false, true}) {
      TestPage page = page_of("");
      (on_layout ? page.layout : page.master).background = background(reference);
      // With the relationships passed in, an absent id is reported as missing. Without them, as in
      // the table of background records, the same reference is reported as pending.
      const SlideScene scene = scene_of(page, &parts);
      const auto* picture = std::get_if<PictureFill>(&scene.background);
      EXPECT_EQ(picture != nullptr, c.drawn.has_value()) << c.name;
      // The check above does not stop the test on a mismatch, so both sides are tested again
      // before they are dereferenced.
      if (picture && c.drawn) {
        EXPECT_EQ(picture->image.part_name, *c.drawn) << c.name;
      }
      EXPECT_EQ(scene.diagnostics, c.diagnostics) << c.name;
    }
  }
}

TEST(SceneBackground, ThemePictureEffectsTakeTheReferenceColour) {
  // A theme whose third background fill is a picture with a duotone from
  // the placeholder colour to white, and grey scale before it.
  auto theme = dml::theme::read_theme_part(
      "<a:theme " + kA + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "name=\"T\"><a:themeElements>" + color_scheme() + font_scheme() +
      "<a:fmtScheme name=\"P\"><a:fillStyleLst><a:noFill/><a:noFill/><a:noFill/></a:fillStyleLst><a:lnStyleLst>"
      "<a:ln/><a:ln/><a:ln/></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle>"
      "</a:effectStyleLst><a:bgFillStyleLst><a:noFill/><a:noFill/><a:blipFill><a:blip r:embed=\"rId1\">"
      "<a:grayscl/><a:duotone><a:schemeClr val=\"phClr\"/><a:srgbClr val=\"FFFFFF\"/></a:duotone></a:blip>"
      "<a:stretch/></a:blipFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>");
  // The theme is dereferenced further down, so a parse failure has to stop the test here and show
  // its reason.
  ASSERT_TRUE(theme) << dml::theme::format_theme_error(theme.error());
  PartContentTypes parts;
  parts.theme.emplace("rId1", ImagePart{"/ppt/media/image1.png", "image/png", base::SharedBytes(std::string("png"))});
  TestPage page = page_of("");
  page.master.background = background("<p:bgRef idx=\"1003\"><a:srgbClr val=\"00FF00\"/></p:bgRef>");
  SceneContext context = page.context();
  // The context keeps a pointer to the local theme, which therefore has to outlive both builds.
  context.theme = &*theme;
  auto scene = build_slide_scene(context, &parts, nullptr, nullptr, nullptr, 720, 540);
  ASSERT_TRUE(scene);
  const auto* picture = std::get_if<PictureFill>(&scene->background);
  ASSERT_NE(picture, nullptr);
  // The steps keep the order in which the effects stand in the blip, grey scale first. Applied the
  // other way round, the grey scale would take the duotone's colours away again.
  ASSERT_EQ(picture->recolor.steps.size(), 2u);
  EXPECT_EQ(picture->recolor.steps[0].kind, media::RecolorKind::Grayscale);
  const media::RecolorStep& duotone = picture->recolor.steps[1];
  EXPECT_EQ(duotone.kind, media::RecolorKind::Duotone);
  // This is phClr replaced by the reference's 00FF00. The second colour is written out in the
  // theme and does not depend on the reference.
  EXPECT_EQ(duotone.first, (std::array<double, 4>{0, 1, 0, 1}));
  EXPECT_EQ(duotone.second, (std::array<double, 4>{1, 1, 1, 1}));
  EXPECT_TRUE(scene->diagnostics.empty());

  // Without a reference colour the duotone is left out, the grey scale kept.
  page.master.background = background("<p:bgRef idx=\"1003\"/>");
  // The theme override sits on the context and not on the page, so a newly fetched context needs
  // it set again.
  context = page.context();
  context.theme = &*theme;
  scene = build_slide_scene(context, &parts, nullptr, nullptr, nullptr, 720, 540);
  ASSERT_TRUE(scene);
  // Looked up again because the assignment replaced the scene that the earlier pointer, and the
  // duotone reference, pointed into.
  picture = std::get_if<PictureFill>(&scene->background);
  ASSERT_NE(picture, nullptr);
  // Grey scale needs no colour and survives. An effect that cannot be resolved costs only itself,
  // not the picture.
  ASSERT_EQ(picture->recolor.steps.size(), 1u);
  EXPECT_EQ(scene->diagnostics,
            std::vector<std::string>{"picture colour effect a:duotone left out: its colours do not resolve"});
}

TEST(SceneBackground, SlideBackgroundWinsOverLayoutAndMaster) {
  TestPage page = page_of("");
  page.master.background = background("<p:bgPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill><a:effectLst/></p:bgPr>");
  page.layout.background = background("<p:bgPr><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill><a:effectLst/></p:bgPr>");
  // The slide has no background yet, so this compares layout and master: the layout's green wins
  // over the master's red. The slide's blue is added afterwards and wins over both.
  EXPECT_EQ(std::get<SolidPaint>(std::get<Paint>(scene_of(page).background)), solid(0, 1, 0));
  page.slide.background = background("<p:bgPr><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill><a:effectLst/></p:bgPr>");
  EXPECT_EQ(std::get<SolidPaint>(std::get<Paint>(scene_of(page).background)), solid(0, 0, 1));
}

// The attribute rotWithShape="0" concerns a shape that is turned, and a page is not. The gradient
// must therefore paint as usual and leave no message.
TEST(SceneBackground, GradientThatDoesNotTurnWithTheShapeStillPaints) {
  TestPage page = page_of("");
  page.slide.background = background(
      "<p:bgPr><a:gradFill rotWithShape=\"0\"><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FF0000\"/></a:gs>"
      "<a:gs pos=\"100000\"><a:srgbClr val=\"0000FF\"/></a:gs></a:gsLst><a:lin ang=\"0\"/></a:gradFill>"
      "<a:effectLst/></p:bgPr>");
  const SlideScene scene = scene_of(page);
  const auto* paint = std::get_if<Paint>(&scene.background);
  ASSERT_NE(paint, nullptr);
  // Angle 0 runs from left to right, so the end point lies at the page width of 720.
  const auto* linear = std::get_if<LinearGradientPaint>(paint);
  ASSERT_NE(linear, nullptr);
  EXPECT_EQ(linear->end.x, 720);  // spans the page
  EXPECT_TRUE(scene.diagnostics.empty());
}

// A shape that shows the page background (useBgFill), at (100, 50).
std::string background_filled_shape(const std::string& own_fill = "") {
  std::string shape = sp(2, "frame", xfrm(100, 50, 200, 100) + own_fill);
  return shape.replace(0, 5, "<p:sp useBgFill=\"1\">");
}

TEST(SceneBackground, ShapesThatUseTheBackgroundFillShowIt) {
  // A solid background fills the shape instead of its own fill; with no
  // background the shape has no fill.
  TestPage page = page_of(background_filled_shape("<a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill>"));
  // The shape's own green stays in the XML for both builds of this page, so a red fill, and later
  // no fill at all, shows that it is being passed over.
  page.master.background = background("<p:bgPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill><a:effectLst/></p:bgPr>");
  SlideScene scene = scene_of(page);
  ASSERT_EQ(scene.items.size(), 1u);
  ASSERT_TRUE(scene.items[0].fill.has_value());
  EXPECT_EQ(std::get<SolidPaint>(*scene.items[0].fill), solid(1, 0, 0));

  // Taking the background away must not bring the green back: the attribute alone decides that the
  // shape's own fill is not used.
  page.master.background.reset();
  scene = scene_of(page);
  ASSERT_EQ(scene.items.size(), 1u);
  EXPECT_FALSE(scene.items[0].fill.has_value());

  // Without the attribute the shape keeps its own fill.
  TestPage own = page_of(sp(2, "frame", xfrm(100, 50, 200, 100) + "<a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill>"));
  own.master.background = background(
      "<p:bgPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill><a:effectLst/></p:bgPr>");
  const SlideScene kept = scene_of(own);
  ASSERT_EQ(kept.items.size(), 1u);
  EXPECT_EQ(std::get<SolidPaint>(*kept.items[0].fill), solid(0, 1, 0));
}

// The shape acts as a window onto the page. The page's gradient is neither restarted nor squeezed
// into the 200 by 100 box; its end points are only re-expressed from the shape's corner, and its
// stops stay the same.
TEST(SceneBackground, ABackgroundGradientIsShownWhereTheShapeLies) {
  TestPage page = page_of(background_filled_shape());
  page.slide.background = background(
      "<p:bgPr><a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FF0000\"/></a:gs>"
      "<a:gs pos=\"100000\"><a:srgbClr val=\"0000FF\"/></a:gs></a:gsLst><a:lin ang=\"0\"/></a:gradFill>"
      "<a:effectLst/></p:bgPr>");
  const SlideScene scene = scene_of(page);
  const auto& page_gradient = std::get<LinearGradientPaint>(std::get<Paint>(scene.background));
  ASSERT_EQ(scene.items.size(), 1u);
  // An item's fill is measured from the item's own corner, so the position (100, 50) is
  // subtracted. A page gradient ending at x = 720 ends at 620 here, well outside the box, and that
  // is intended.
  const auto& shown = std::get<LinearGradientPaint>(*scene.items[0].fill);
  EXPECT_EQ(shown.start.x, page_gradient.start.x - 100);
  EXPECT_EQ(shown.start.y, page_gradient.start.y - 50);
  EXPECT_EQ(shown.end.x, page_gradient.end.x - 100);
  EXPECT_EQ(shown.end.y, page_gradient.end.y - 50);
  EXPECT_EQ(shown.stops, page_gradient.stops);
}

// A background whose theme entry is missing is left undrawn with a
// diagnostic, as one whose theme entry could not be read; the page goes on.
TEST(SceneBackground, AMissingThemeEntryLeavesTheBackgroundUndrawn) {
  // The message gives the index within the list that was chosen: 1005 becomes 5 among the
  // background fills, while 9 is used as it stands among the fill styles. Each list has 3 entries.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<p:bgRef idx=\"1005\"><a:srgbClr val=\"0000FF\"/></p:bgRef>",
       "background left out: background fill style index 5 is outside the 3 available entries"},
      {"<p:bgRef idx=\"9\"><a:srgbClr val=\"0000FF\"/></p:bgRef>",
       "background left out: fill style index 9 is outside the 3 available entries"},
  };
  for (const auto& [bg, diagnostic] : cases) {
    TestPage page = page_of("");
    page.layout.background = background(bg);
    SceneContext context = page.context();
    auto scene = build_slide_scene(context, nullptr, nullptr, nullptr, nullptr, 720, 540);
    // The build itself must succeed. A bad index costs the page its background and nothing more.
    ASSERT_TRUE(scene.has_value()) << bg;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(scene->background)) << bg;
    EXPECT_EQ(scene->diagnostics, std::vector<std::string>{diagnostic}) << bg;
  }
}

// Here the theme entry exists but asks for phClr, and the reference brings no colour to put in its
// place. Unlike an index out of range, this returns an error and no scene.
TEST(SceneBackground, UnresolvableBackgroundsEndTheBuild) {
  struct Case {
    std::string name;
    std::string bg;
    SceneStyleError error;
  };
  const std::vector<Case> cases = {
      {"phClr without a reference colour", "<p:bgRef idx=\"1\"/>", UnresolvedPlaceholderColor{"background"}},
  };
  for (const auto& c : cases) {
    TestPage page = page_of("");
    page.layout.background = background(c.bg);
    SceneContext context = page.context();
    auto scene = build_slide_scene(context, nullptr, nullptr, nullptr, nullptr, 720, 540);
    ASSERT_FALSE(scene.has_value()) << c.name;
    // The errors are compared whole, so both the kind and the context text "background" have to
    // match, although the record sits on the layout.
    EXPECT_EQ(scene.error(), c.error) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Nesting

std::string nested_groups(int depth) {
  std::string inner = sp(99, "deep", xfrm(0, 0, 10, 10) + "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>");
  for (int i = 0; i < depth; ++i) inner = grp(100 + i, "", inner);
  return inner;
}

// A tree whose shape sits inside `depth` groups. The reader refuses trees
// past the limit, so the levels beyond 32 are added to the model directly,
// as an edit could.
pml::GroupShape deep_tree(int depth) {
  pml::GroupShape tree = test_support::typed_tree(tree_xml(nested_groups(std::min(depth, 32))));
  // Each round moves all the root's children into a new group and makes that group the only child,
  // so levels are added just below the root. A depth of 34 takes two rounds.
  for (int i = 32; i < depth; ++i) {
    pml::GroupShape wrapper;
    wrapper.children = std::move(tree.children);
    // A vector that has been moved from is valid, but its contents are not specified. Clearing it
    // makes sure that the wrapper becomes the only child.
    tree.children.clear();
    tree.children.push_back(pml::ShapeTreeChild{pml::Boxed<pml::GroupShape>(std::move(wrapper))});
  }
  return tree;
}

TEST(SceneNesting, TreesNestedPastTheLimitFailInSlideLayoutMasterOrder) {
  struct Case {
    std::string name;
    int slide, layout, master;
    std::string context;
  };
  // The checks run slide, layout, master, the reverse of the order in which items are drawn. The
  // case with 33 in all three shows it, and the second case shows that 32 in the slide still
  // passes.
  const std::vector<Case> cases = {
      {"slide too deep", 33, 1, 1, "slide shape tree"},
      {"only the layout too deep", 32, 33, 1, "layout shape tree"},
      {"slide reported before layout", 33, 33, 33, "slide shape tree"},
      {"master too deep", 1, 1, 34, "master shape tree"},
  };
  for (const auto& c : cases) {
    TestPage page;
    page.slide.shape_tree = deep_tree(c.slide);
    page.layout.shape_tree = deep_tree(c.layout);
    page.master.shape_tree = deep_tree(c.master);
    SceneContext context = page.context();
    auto scene = build_slide_scene(context, nullptr, nullptr, nullptr, nullptr, 720, 540);
    ASSERT_FALSE(scene.has_value()) << c.name;
    // The error is itself a variant, and the assertion after this line guards the two reads
    // through the pointer.
    const auto* error = std::get_if<UnresolvedValue>(&scene.error());
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_EQ(error->context, c.context) << c.name;
    // The first level past the limit is the one reported.
    EXPECT_EQ(error->message, "group and alternate content nesting exceeds limit 32, offending depth 33") << c.name;
  }
}

// The other side of the limit: 32 groups are accepted. The groups yield no items of their own, so
// the one shape is all that is left.
TEST(SceneNesting, TreesAtTheLimitBuild) {
  const SlideScene scene = slide_scene(nested_groups(32));
  ASSERT_EQ(scene.items.size(), 1u);
  EXPECT_TRUE(scene.diagnostics.empty());
}

// ---------------------------------------------------------------------------
// The unresolved-shape fallback

const std::string kRect = "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>";

TEST(UnresolvedShapes, BrokenPropertiesBecomeBoundsOrAreOmitted) {
  struct Case {
    std::string name;
    std::string child;
    // Whether a bounds item stands in for the shape. If false, the shape leaves only its message
    // and its count.
    bool retained;
    // When empty, only the start of the message is compared, with a prefix written for shape 9, so
    // a further case without a message would need its own check.
    std::string diagnostic;
  };
  // In style_refs the first number is the line style and the second the fill style, as the
  // messages show. An ordinary shape needs both a width and a height to be kept as bounds, since a
  // box without one of them covers nothing. A connector may lack one, because a vertical or
  // horizontal line really has no extent across, but not both.
  const std::vector<Case> cases = {
      {"fill reference past the theme's fills", sp(7, "Title 1", xfrm(10, 20, 100, 50) + kRect, style_refs(0, 9, 0)),
       true,
       "unresolved member slide shape 7 \"Title 1\" retained as bounds: fill style index 9 is outside the 3 "
       "available entries"},
      {"zero-width shape has no trustworthy bounds",
       sp(8, "Thin", xfrm_emu(0, 0, 0, 5000) + kRect, style_refs(0, 9, 0)), false,
       "unresolved member slide shape 8 \"Thin\" omitted without trustworthy finite bounds: fill style index 9 is "
       "outside the 3 available entries"},
      {"shape without an id", sp(-1, "Nameless", xfrm(0, 0, 10, 10) + kRect, style_refs(5, 0, 0)), true,
       "unresolved member slide shape without an id \"Nameless\" retained as bounds: line style index 5 is outside "
       "the 2 available entries"},
      {"unresolvable colour", sp(9, "Odd", xfrm(0, 0, 10, 10) + kRect + "<a:solidFill><a:schemeClr val=\"nope\"/></a:solidFill>"),
       true, ""},
      {"vertical connector keeps its bounds", cxn(11, xfrm_emu(0, 0, 0, 5000) + kRect, style_refs(4, 0, 0)), true,
       "unresolved member slide shape 11 \"Connector 11\" retained as bounds: line style index 4 is outside the 2 "
       "available entries"},
      {"connector without extent is omitted", cxn(12, xfrm_emu(0, 0, 0, 0) + kRect, style_refs(4, 0, 0)), false,
       "unresolved member slide shape 12 \"Connector 12\" omitted without trustworthy finite bounds: line style "
       "index 4 is outside the 2 available entries"},
  };
  for (const auto& c : cases) {
    const SlideScene scene = slide_scene(c.child);
    // Counts broken shapes whether or not an item is kept for them.
    EXPECT_EQ(scene.unresolved_shape_count, 1u) << c.name;
    ASSERT_EQ(scene.diagnostics.size(), 1u) << c.name;
    if (!c.diagnostic.empty())
      EXPECT_EQ(scene.diagnostics[0], c.diagnostic) << c.name;
    else
      EXPECT_TRUE(scene.diagnostics[0].starts_with("unresolved member slide shape 9 \"Odd\" retained as bounds: "))
          << scene.diagnostics[0];
    ASSERT_EQ(scene.items.size(), c.retained ? 1u : 0u) << c.name;
    // The two lists run in parallel, one entry per item. A shape that is left out must add to
    // neither, or the directions of later items would shift.
    EXPECT_EQ(scene.paragraph_directions.size(), scene.items.size()) << c.name;
    if (!c.retained) continue;
    const SceneItem& item = scene.items[0];
    EXPECT_EQ(item.label, "unresolved shape") << c.name;
    EXPECT_EQ(item.geometry.kind, SceneGeometry::Kind::Bounds) << c.name;
    EXPECT_FALSE(item.fill || item.line || item.shadow || item.picture_fill) << c.name;
    EXPECT_TRUE(std::holds_alternative<PlainContent>(item.content)) << c.name;
    EXPECT_EQ(item.head_end.width_class, LineEnd::kNone) << c.name;
  }
}

// Bounds are of use only where the real shape would have been, so the frame goes through the same
// group mapping as that of a sound shape.
TEST(UnresolvedShapes, RetainedBoundsKeepPositionSizeAndGroupScale) {
  const SlideScene scene = slide_scene(
      grp(2, group_xfrm(100, 100, 200, 200, 0, 0, 100, 100),
          sp(7, "Title 1", xfrm(10, 20, 30, 40, " rot=\"5400000\" flipH=\"1\"") + kRect, style_refs(0, 9, 0))));
  ASSERT_EQ(scene.items.size(), 1u);
  const SceneItem& item = scene.items[0];
  // The group maps a child space of 100 onto 200, a factor of 2, so the frame 10, 20, 30, 40
  // becomes 20, 40, 60, 80. The group's own offset of 100 is not added here; it stays in the group
  // transform, checked last.
  EXPECT_DOUBLE_EQ(item.x, 20);
  EXPECT_DOUBLE_EQ(item.y, 40);
  EXPECT_DOUBLE_EQ(item.width, 60);
  EXPECT_DOUBLE_EQ(item.height, 80);
  // Angles are stored in 60000ths of a degree, so 5400000 is 90.
  EXPECT_DOUBLE_EQ(item.rotation, 90);
  EXPECT_TRUE(item.flip_h);
  EXPECT_EQ(item.group_transform.offset, (std::array<double, 2>{100, 100}));
}

// The first two shapes share an unknown preset, but only the second also has a bad fill reference.
// Its neighbours on both sides must come through as they would without it.
TEST(UnresolvedShapes, OnlyTheBrokenShapeIsReplacedAndItsMessagesDropped) {
  const SlideScene scene = slide_scene(
      sp(1, "Good", xfrm(0, 0, 10, 10) + "<a:prstGeom prst=\"noSuchShape\"><a:avLst/></a:prstGeom>") +
      sp(2, "Bad", xfrm(0, 0, 10, 10) + "<a:prstGeom prst=\"noSuchShape\"><a:avLst/></a:prstGeom>",
         style_refs(0, 9, 0)) +
      sp(3, "Also good", xfrm(0, 0, 10, 10) + kRect));
  ASSERT_EQ(scene.items.size(), 3u);
  EXPECT_EQ(scene.items[0].label, "unknown preset geometry");
  EXPECT_EQ(scene.items[1].label, "unresolved shape");
  EXPECT_EQ(scene.items[2].label, "");
  // The preset message appears once, for the first shape. The second shape had raised the same
  // one, but once it is replaced by bounds its earlier messages go, and only the reason for the
  // replacement is left.
  EXPECT_EQ(scene.diagnostics,
            (std::vector<std::string>{
                "unknown preset geometry `noSuchShape` retained as shape bounds",
                "unresolved member slide shape 2 \"Bad\" retained as bounds: fill style index 9 is outside the 3 "
                "available entries"}));
  EXPECT_EQ(scene.unresolved_shape_count, 1u);
}

TEST(UnresolvedShapes, ChildWithoutItemIsStillCheckedForBrokenProperties) {
  // No extent: no item; the broken fill reference still makes it unresolved.
  const SlideScene broken = slide_scene(sp(4, "No frame", kRect, style_refs(0, 9, 0)));
  EXPECT_TRUE(broken.items.empty());
  EXPECT_EQ(broken.unresolved_shape_count, 1u);
  // Stops the test before the first message is read from what could be an empty list.
  ASSERT_EQ(broken.diagnostics.size(), 1u);
  EXPECT_TRUE(broken.diagnostics[0].find("omitted without trustworthy finite bounds") != std::string::npos);

  // The same shape with references that exist. A missing frame alone is no fault: it gives no
  // item, no message and no count.
  const SlideScene fine = slide_scene(sp(5, "No frame", kRect, style_refs(1, 1, 1)));
  EXPECT_TRUE(fine.items.empty());
  EXPECT_EQ(fine.unresolved_shape_count, 0u);
  EXPECT_TRUE(fine.diagnostics.empty());
}

// ---------------------------------------------------------------------------
// Sources, order and group messages

TEST(SceneSources, ItemsFollowMasterLayoutSlideOrderWithDirectionsInStep) {
  // The arguments are slide, layout, master, while the scene lists the items from the bottom up:
  // master, layout, slide. The ids 30, 20 and 10 follow the arguments.
  TestPage page = page_of(sp(30, "s", xfrm(0, 0, 10, 10), text_body()), sp(20, "l", xfrm(0, 0, 10, 10) + kRect),
                          sp(10, "m", xfrm(0, 0, 10, 10) + kRect));
  const SlideScene scene = scene_of(page);
  ASSERT_EQ(scene.items.size(), 3u);
  ASSERT_EQ(scene.paragraph_directions.size(), 3u);
  // A shape without text still gets an entry, an empty one, so that the index of an item is also
  // the index of its directions.
  EXPECT_TRUE(scene.paragraph_directions[0].empty());
  EXPECT_TRUE(scene.paragraph_directions[1].empty());
  ASSERT_EQ(scene.paragraph_directions[2].size(), 1u);  // one body
  EXPECT_EQ(scene.paragraph_directions[2][0], std::vector<std::uint8_t>{0});
  EXPECT_TRUE(std::holds_alternative<TextContent>(scene.items[2].content));
  EXPECT_DOUBLE_EQ(scene.page_width, 720);
  EXPECT_DOUBLE_EQ(scene.page_height, 540);
}

TEST(SceneSources, ZeroGroupChildExtentIsReportedOncePerScene) {
  const std::string children = sp(1, "a", xfrm(0, 0, 10, 10) + kRect) + sp(2, "b", xfrm(0, 0, 10, 10) + kRect);
  // A child extent of 0 would mean dividing the group's width of 100 by zero, so a scale of 1 is
  // used and all four shapes are still built. The two groups and their four children meet the
  // problem again and again, yet the scene carries a single message.
  const SlideScene scene = slide_scene(grp(5, group_xfrm(0, 0, 100, 100, 0, 0, 0, 100), children) +
                                       grp(6, group_xfrm(0, 0, 100, 100, 0, 0, 0, 100), children));
  EXPECT_EQ(scene.items.size(), 4u);
  EXPECT_EQ(scene.diagnostics, std::vector<std::string>{"zero horizontal group child extent used finite unit scale"});
}

TEST(SceneSources, GroupMessagesComeBeforeTheShapesOwnMessages) {
  // The group has a child height of 0 and the shape an unknown preset, so each level raises one
  // message. The list is compared in order, which fixes the outer one first.
  const SlideScene scene = slide_scene(grp(
      5, group_xfrm(0, 0, 100, 100, 0, 0, 100, 0),
      sp(1, "a", xfrm(0, 0, 10, 10) + "<a:prstGeom prst=\"noSuchShape\"><a:avLst/></a:prstGeom>")));
  EXPECT_EQ(scene.diagnostics,
            (std::vector<std::string>{"zero vertical group child extent used finite unit scale",
                                      "unknown preset geometry `noSuchShape` retained as shape bounds"}));
}

// Where a point (u, v) of an item's box lands on the page: mirrored by the
// flips, turned about the box centre, moved by the position, mapped by the
// group transform.
std::array<double, 2> page_point(const SceneItem& item, double u, double v) {
  // Both the flips and the turn work about the centre of the box. A flip therefore only swaps
  // positions inside the box, and it has to come before the turn, because in a turned box the
  // mirror axis would be a different one.
  const double cx = item.width / 2, cy = item.height / 2;
  if (item.flip_h) u = item.width - u;
  if (item.flip_v) v = item.height - v;
  const double theta = item.rotation * std::numbers::pi / 180;
  // On a page y grows downwards, so with these signs a positive angle turns clockwise: at 90
  // degrees a point to the right of the centre moves below it.
  const double x = cx + (u - cx) * std::cos(theta) - (v - cy) * std::sin(theta) + item.x;
  const double y = cy + (u - cx) * std::sin(theta) + (v - cy) * std::cos(theta) + item.y;
  const auto& g = item.group_transform;
  // The axes are the images of the unit x and y vectors, so the point is carried by x steps along
  // one and y steps along the other, starting from the offset.
  return {g.offset[0] + x * g.axis_x[0] + y * g.axis_y[0], g.offset[1] + x * g.axis_x[1] + y * g.axis_y[1]};
}

TEST(SceneSources, GroupTransformComposesWithTheChildsRotationAndFlips) {
  // A square group turned a quarter clockwise about its centre (50, 50); the
  // child, 20 by 10 at the origin, flipped horizontally and itself turned a
  // quarter: its box corner (0, 0) goes to (20, 0) by the flip, to (15, 15)
  // by its own turn about (10, 5), and to (85, 15) by the group's.
  const SlideScene scene = slide_scene(grp(2, group_xfrm(0, 0, 100, 100, 0, 0, 100, 100, " rot=\"5400000\""),
                                           sp(3, "child", xfrm(0, 0, 20, 10, " rot=\"5400000\" flipH=\"1\"") + kRect)));
  ASSERT_EQ(scene.items.size(), 1u);
  // The group's quarter turn about (50, 50) takes (x, y) to (100 - y, x), and so (15, 15) to (85,
  // 15). Turning the child after the group, or dropping its flip, would land elsewhere.
  const auto corner = page_point(scene.items[0], 0, 0);
  // Compared with a tolerance because the cosine of 90 degrees does not come out as exactly zero
  // in floating point.
  EXPECT_NEAR(corner[0], 85, 1e-9);
  EXPECT_NEAR(corner[1], 15, 1e-9);
  // A group that scales by 2 doubles the item and keeps unit axes.
  const SlideScene scaled = slide_scene(
      grp(2, group_xfrm(0, 0, 200, 200, 0, 0, 100, 100), sp(3, "child", xfrm(10, 10, 20, 10) + kRect)));
  // The child's far corner is (10 + 20, 10 + 10) = (30, 20), doubled to (60, 40). The item's
  // position and size already carry the factor; if the axes carried it as well, the result would
  // be (120, 80).
  const auto far = page_point(scaled.items[0], scaled.items[0].width, scaled.items[0].height);
  EXPECT_NEAR(far[0], 60, 1e-9);
  EXPECT_NEAR(far[1], 40, 1e-9);
}

// The three shapes are matched by their title type, as their names and ids differ. The slide's
// title has no frame of its own, and the master's 1 by 1 frame would stand out at once if the
// search went past the layout.
TEST(SceneSources, PlaceholderTakesItsFrameFromTheLayout) {
  TestPage page = page_of(sp(3, "Title 1", "", text_body(), " type=\"title\""),
                          sp(2, "Layout title", xfrm(40, 30, 600, 80), text_body(), " type=\"title\""),
                          sp(1, "Master title", xfrm(1, 1, 1, 1), text_body(), " type=\"title\""));
  const SlideScene scene = scene_of(page);
  ASSERT_EQ(scene.items.size(), 1u);  // master and layout placeholders are never drawn
  EXPECT_DOUBLE_EQ(scene.items[0].x, 40);
  EXPECT_DOUBLE_EQ(scene.items[0].width, 600);
}

}  // namespace
}  // namespace build_test
}  // namespace kavlo::scene
