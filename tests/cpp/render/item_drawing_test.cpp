/*
 * Runs draw_scene_item on small items and checks the transform group it returns: the map onto the
 * page, the order of its children and the way text is placed. ContextFixture supplies the context,
 * and the tests with text swap its draw_text for a lambda, often one that returns a link as a
 * marker, so that fonts and line breaking stay out of the expected values. The helpers then,
 * text_transform and apply work out page positions from the nested groups without using the code
 * under test. The last tests cover copying prebuilt groups and drawing one as an item's content.
 */
#include "render/item_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "page_fixtures.h"
#include "render_fixtures.h"
#include "scene/dump.h"

namespace kavlo::render {
namespace item_drawing_test {
namespace {

using scene::PageItem;
using testing::box_item;
using testing::ContextFixture;
using testing::solid;

std::string dump(const PageItem& item) {
  std::string out;
  scene::append_page_items_dump(out, {item});
  return out;
}

// The six numbers {a, b, c, d, e, f} map (x, y) to (a*x + c*y + e, b*x + d*y + f), as apply does
// below. The tolerance is there because turns go through sines and cosines, which are not exact at
// 90 degrees.
void expect_near(const scene::ItemTransform& got, const scene::ItemTransform& want, const char* name) {
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << name << " [" << i << "]";
}

TEST(ItemTransform, FlipInsideTheBoxThenTurnAboutItsCentreThenPlace) {
  struct Case {
    const char* name;
    double rotation;
    bool flip_h, flip_v;
    scene::ItemTransform want;
  };
  // The box is centred at (60, 45) on the page. Its corner (10, 20) lies (-50, -25) from there, a
  // quarter turn makes that (25, -50), and the corner lands at (85, -5). With the horizontal flip
  // first, the same local corner starts at (110, 20), which is (50, -25) from the centre, and
  // lands at (85, 95). Turning before flipping would give other numbers.
  const std::vector<Case> cases = {
      {"plain", 0, false, false, {1, 0, 0, 1, 10, 20}},
      {"flipped horizontally", 0, true, false, {-1, 0, 0, 1, 110, 20}},
      {"flipped vertically", 0, false, true, {1, 0, 0, -1, 10, 70}},
      {"quarter turn", 90, false, false, {0, 1, -1, 0, 85, -5}},
      {"quarter turn of a flipped box", 90, true, false, {0, -1, -1, 0, 85, 95}},
  };
  for (const auto& c : cases) {
    scene::SceneItem item = box_item(100, 50);
    item.x = 10;
    item.y = 20;
    item.rotation = c.rotation;
    item.flip_h = c.flip_h;
    item.flip_v = c.flip_v;
    expect_near(item_transform(item), c.want, c.name);
  }
  // The group transform applies last.
  scene::SceneItem item = box_item(100, 50);
  // The item's own offset runs through the group's axes: 10 * (0, 2) + (5, 7) = (5, 27). Applied
  // the other way round, the offset would be (15, 7).
  item.x = 10;
  item.group_transform.axis_x = {0, 2};
  item.group_transform.axis_y = {-2, 0};
  item.group_transform.offset = {5, 7};
  expect_near(item_transform(item), {0, 2, -2, 0, 5, 27}, "grouped");
}

TEST(SceneItemDrawing, PaintOrderIsPictureFillPathsLineEndsThenText) {
  // The box has no height, as a horizontal line has none; the item must still draw everything.
  scene::SceneItem item = box_item(100, 0, scene::SceneGeometry::Kind::Path);
  item.geometry.subpaths.push_back(scene::SceneSubpath{
      {testing::seg(scene::PathSegmentKind::Move, 0, 0), testing::seg(scene::PathSegmentKind::Line, 100, 0)}, false});
  item.line = testing::line(2, solid(0, 0, 1));
  item.head_end = scene::LineEnd{0, 0, 0};
  item.tail_end = scene::LineEnd{2, 2, 3};
  item.picture_fill = testing::picture(testing::png_header(1, 1));
  item.content = scene::TextContent{};
  // Blur comes first in this initialiser and the offset after it, so 4, 1, 2 dumps as "offset 1 2
  // blur 4".
  item.shadow = scene::SceneShadow{{0, 0, 0, 0.5}, 4, 1, 2};
  ContextFixture f;
  f.context.draw_text = [](auto&&...) -> std::expected<TextItemDrawing, RenderError> {
    TextItemDrawing out;
    out.layout.items.push_back(PageItem{scene::Link{"text", {0, 0, 1, 1}}});
    out.layout.diagnostics.push_back("from the text");
    return out;
  };
  auto drawn = draw_scene_item(f.context, item, nullptr);
  ASSERT_TRUE(drawn);
  const std::string text = dump(*drawn);
  // Only the group's own line is compared. The shadow belongs to the outer group and so covers the
  // item as a whole rather than one child.
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "group (1 0 0 1 0 0) shadow (0,0,0,0.5) offset 1 2 blur 4");
  std::vector<std::string> kinds;
  // The first word of a child's dump names its kind. A child that is itself a group dumps over
  // several lines, but this still yields one entry for it.
  for (const auto& child : drawn->get<scene::TransformGroup>()->children) {
    const std::string line = dump(child);
    kinds.push_back(line.substr(0, line.find(' ')));
  }
  // The picture fill (clipped to the path), the path, the head, the tail, the text.
  EXPECT_EQ(kinds, (std::vector<std::string>{"group", "path", "path", "path", "link"}));
  const auto& children = drawn->get<scene::TransformGroup>()->children;
  EXPECT_TRUE(children[1].get<scene::Path>()->stroke);
  EXPECT_FALSE(children[2].get<scene::Path>()->stroke);  // line ends are filled, not stroked
  // A line end starts at its tip, so the first point tells the head, at (0, 0), from the tail, at
  // (100, 0).
  EXPECT_EQ(children[2].get<scene::Path>()->segments[0].points[0], (dml::geometry::Point{0, 0}));
  EXPECT_EQ(children[3].get<scene::Path>()->segments[0].points[0], (dml::geometry::Point{100, 0}));
  EXPECT_EQ(f.diagnostics, (std::vector<std::string>{"from the text"}));
}

TEST(SceneItemDrawing, FallbackBoundsGetAThinBlackOutlineOnlyWhenNothingElsePaints) {
  scene::SceneItem item = box_item(30, 20, scene::SceneGeometry::Kind::Bounds);
  // The item has no line of its own, so this head must not appear: the fallback outline does not
  // bring line ends with it.
  item.head_end = scene::LineEnd{1, 1, 0};
  ContextFixture f;
  auto drawn = draw_scene_item(f.context, item, nullptr);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(dump(*drawn),
            "group (1 0 0 1 0 0)\n"
            "  path M 0 0 L 30 0 L 30 20 L 0 20 Z stroke 1 solid(0,0,0,1) cap 0 join 0\n");
  // Any paint of the item's own is enough to drop the fallback outline. The same box now dumps
  // with a fill and no stroke.
  item.fill = solid(1, 0, 0);
  drawn = draw_scene_item(f.context, item, nullptr);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(dump(*drawn),
            "group (1 0 0 1 0 0)\n"
            "  path M 0 0 L 30 0 L 30 20 L 0 20 Z fill solid(1,0,0,1)\n");
}

TEST(SceneItemDrawing, TablesHaveNoItemPathsAndTurnedTextIsOneGroup) {
  scene::SceneItem table = box_item(30, 20);
  // The line and the tail end are set to show that a table ignores them: the dumped group stays
  // empty.
  table.line = testing::line(3);
  table.tail_end = scene::LineEnd{1, 1, 0};
  table.content = scene::TableContent{};
  ContextFixture f;
  auto drawn = draw_scene_item(f.context, table, nullptr);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(dump(*drawn), "group (1 0 0 1 0 0)\n");

  scene::SceneItem text = box_item(30, 20);
  text.content = scene::TextContent{};
  f.context.draw_text = [](auto&&...) -> std::expected<TextItemDrawing, RenderError> {
    TextItemDrawing out;
    // With this flag the text items go into a group of their own that carries the rotation. The
    // matrix is a quarter turn about the centre of the 30 x 20 box, since it maps (15, 10) to (25
    // - 10, 15 - 5), the same point.
    out.rotated = true;
    out.rotation = {0, 1, -1, 0, 25, -5};
    out.layout.items.push_back(PageItem{scene::Link{"text", {0, 0, 1, 1}}});
    return out;
  };
  drawn = draw_scene_item(f.context, text, nullptr);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(dump(*drawn),
            "group (1 0 0 1 0 0)\n"
            "  path M 0 0 L 30 0 L 30 20 L 0 20 Z\n"
            "  group (0 1 -1 0 25 -5)\n"
            "    link text at (0 0 1 1)\n");

  f.context.draw_text = [](auto&&...) -> std::expected<TextItemDrawing, RenderError> {
    // An error from draw_text ends the drawing and comes out unchanged; the prefix "text layout
    // failed: " is added when it is formatted.
    return std::unexpected(TextLayoutFailed{"font not found: nothing"});
  };
  drawn = draw_scene_item(f.context, text, nullptr);
  ASSERT_FALSE(drawn);
  EXPECT_EQ(format_render_error(drawn.error()), "text layout failed: font not found: nothing");
}

// `inner` first, then `outer`.
scene::ItemTransform then(const scene::ItemTransform& outer, const scene::ItemTransform& inner) {
  // This is the matrix product of outer and inner. The inner offset also runs through the outer
  // axes, so swapping the arguments gives a different map.
  const auto& [a1, b1, c1, d1, e1, f1] = outer;
  const auto& [a2, b2, c2, d2, e2, f2] = inner;
  return {a1 * a2 + c1 * b2, b1 * a2 + d1 * b2, a1 * c2 + c1 * d2,
          b1 * c2 + d1 * d2, a1 * e2 + c1 * f2 + e1, b1 * e2 + d1 * f2 + f1};
}

// The transform text is drawn with: the item's, then every group inside
// it down to the first link.
scene::ItemTransform text_transform(const PageItem& item) {
  scene::ItemTransform t = scene::kIdentityTransform;
  const PageItem* at = &item;
  // The walk ends at a link, because a link is not a transform group, or at a group that holds
  // neither.
  while (const auto* group = at->get<scene::TransformGroup>()) {
    t = then(t, group->transform);
    const PageItem* next = nullptr;
    // There is no early exit, so the last matching child is taken. Text is painted last, which
    // makes that child the text and not, say, a group made for a picture fill.
    for (const PageItem& child : group->children)
      if (child.get<scene::TransformGroup>() || child.get<scene::Link>()) next = &child;
    if (!next) break;
    at = next;
  }
  return t;
}

TEST(SceneItemDrawing, FlippedShapesKeepTheirTextReadable) {
  // A horizontal flip leaves the text as drawn unflipped; a vertical one
  // (or both) turns it half round about the box's centre: never mirrored.
  struct Case {
    const char* name;
    bool flip_h, flip_v;
    scene::ItemTransform text;
  };
  // The box spans (10, 20) to (40, 40). Half a turn about its centre (25, 30) sends the local
  // origin to (40, 40), which is the offset in the last two rows. A mirrored text would show as a
  // single -1 on the diagonal.
  const Case cases[] = {
      {"none", false, false, {1, 0, 0, 1, 10, 20}},
      {"horizontal", true, false, {1, 0, 0, 1, 10, 20}},
      {"vertical", false, true, {-1, 0, 0, -1, 40, 40}},
      {"both", true, true, {-1, 0, 0, -1, 40, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene::SceneItem text = box_item(30, 20);
    text.x = 10;
    text.y = 20;
    text.flip_h = c.flip_h;
    text.flip_v = c.flip_v;
    text.content = scene::TextContent{};
    ContextFixture f;
    f.context.draw_text = [](auto&&...) -> std::expected<TextItemDrawing, RenderError> {
      TextItemDrawing out;
      out.layout.items.push_back(PageItem{scene::Link{"text", {0, 0, 1, 1}}});
      return out;
    };
    auto drawn = draw_scene_item(f.context, text, nullptr);
    ASSERT_TRUE(drawn);
    expect_near(text_transform(*drawn), c.text, c.name);
  }
}

scene::PagePoint apply(const scene::ItemTransform& t, double x, double y) {
  return {t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]};
}

TEST(SceneItemDrawing, FlippedShapesMirrorTheirTextRectangleWithTheShape) {
  // A geometry whose text rectangle sits in the left half of a 30 x 20 box:
  // on the page the text lies where the flipped geometry puts that
  // rectangle (the item transform applied to it), upright, whether the
  // mirror comes from the shape's flips or from a mirroring group.
  struct Case {
    const char* name;
    bool flip_h, flip_v;
    // With {-1, 0} and the offset (100, 0) set below, the group maps x to 100 - x. Together with a
    // horizontal flip of the shape the two mirrors cancel.
    std::array<double, 2> group_axis_x;
  };
  const Case cases[] = {
      {"none", false, false, {1, 0}},     {"horizontal", true, false, {1, 0}},
      {"vertical", false, true, {1, 0}},  {"both", true, true, {1, 0}},
      {"mirroring group", false, false, {-1, 0}}, {"flipped in a mirroring group", true, false, {-1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene::SceneItem text = box_item(30, 20, scene::SceneGeometry::Kind::PathWithTextBox);
    // The rectangle starts at (2, 4) and is 10 wide and 12 high, so it spans x from 2 to 12 and y
    // from 4 to 16. It is off centre both ways, so that a flip moves it. Flipped horizontally, it
    // covers x from 28 to 38 on the page instead of 12 to 22.
    text.geometry.text_box = scene::SceneTextBox{2, 4, 10, 12};
    text.x = 10;
    text.y = 20;
    text.flip_h = c.flip_h;
    text.flip_v = c.flip_v;
    text.group_transform.axis_x = c.group_axis_x;
    text.group_transform.offset = {100, 0};
    text.content = scene::TextContent{};
    ContextFixture f;
    // The box is computed from the item that draw_text receives and not from the local one, so the
    // test measures what draw_scene_item really hands over.
    f.context.draw_text = [](const scene::SceneItem& item, const scene::PreparedTextBody& body,
                             auto&&...) -> std::expected<TextItemDrawing, RenderError> {
      TextItemDrawing out;
      const scene::PageRect box = inner_text_box(item, body);
      out.layout.items.push_back(PageItem{scene::Link{"text", box}});
      return out;
    };
    auto drawn = draw_scene_item(f.context, text, nullptr);
    ASSERT_TRUE(drawn);
    // The sign of a*d - b*c tells whether a map mirrors: a half turn gives (-1) * (-1) = 1, a
    // single flip gives -1.
    const scene::ItemTransform drawn_with = text_transform(*drawn);
    // Never mirrored on the page.
    EXPECT_GT(drawn_with[0] * drawn_with[3] - drawn_with[1] * drawn_with[2], 0);
    const scene::ItemTransform shape = item_transform(text);
    const scene::PageRect* link = nullptr;
    const PageItem* at = &*drawn;
    while (!link) {
      const auto* group = at->get<scene::TransformGroup>();
      ASSERT_NE(group, nullptr);
      // The loop runs over the children of the group read above, so moving `at` on inside it does
      // not disturb the iteration.
      for (const PageItem& child : group->children) {
        if (const auto* l = child.get<scene::Link>()) link = &l->rect;
        if (child.get<scene::TransformGroup>()) at = &child;
      }
    }
    // The corners of the laid-out box and of the geometry's rectangle cover
    // the same page rectangle.
    auto bounds = [](std::array<scene::PagePoint, 4> p) {
      // Flips and half turns change which corner comes out smallest. Comparing extents leaves the
      // corner order out and tests only the area covered.
      double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
      for (const auto& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
      }
      return std::array<double, 4>{x0, y0, x1, y1};
    };
    const auto& r = *link;
    const auto got = bounds({apply(drawn_with, r.x, r.y), apply(drawn_with, r.x + r.width, r.y),
                             apply(drawn_with, r.x, r.y + r.height), apply(drawn_with, r.x + r.width, r.y + r.height)});
    const auto want = bounds({apply(shape, 2, 4), apply(shape, 12, 4), apply(shape, 2, 16), apply(shape, 12, 16)});
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
  }
}

TEST(SceneItemDrawing, ShapesInTurnedGroupsInsideStretchedGroupsKeepTheirRightAngles) {
  // A group turned by 45 degrees inside one that doubles x only: the turned
  // group's frame is stretched first and then turned, so the square becomes
  // a 20 x 10 box turned about its centre (10, 5), not a sheared rhombus.
  const std::string square = scene::fixtures::sp(8, "Square", scene::fixtures::xfrm(0, 0, 10, 10) +
                                                                  "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
                                                                  "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>");
  // The rot attribute counts 60000ths of a degree: 2700000 / 60000 = 45.
  const std::string turned =
      scene::fixtures::grp(7, scene::fixtures::group_xfrm(0, 0, 10, 10, 0, 0, 10, 10, " rot=\"2700000\""), square);
  // The outer group shows a 10 x 10 child area in a 20 x 10 frame at (30, 40), so x is doubled and
  // y is kept.
  const scene::SlideScene page =
      scene::fixtures::slide_scene(scene::fixtures::grp(5, scene::fixtures::group_xfrm(30, 40, 20, 10, 0, 0, 10, 10), turned));
  ASSERT_EQ(page.items.size(), 1u);
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(page.diagnostics.empty()) << page.diagnostics.front();
  EXPECT_NEAR(page.items[0].width, 20, 1e-9);
  EXPECT_NEAR(page.items[0].height, 10, 1e-9);
  ContextFixture f;
  auto drawn = draw_scene_item(f.context, page.items[0], nullptr);
  ASSERT_TRUE(drawn);
  const auto* group = drawn->get<scene::TransformGroup>();
  ASSERT_NE(group, nullptr);
  // Both are the cosine and the sine of 45 degrees.
  const double c = std::sqrt(0.5), s = std::sqrt(0.5);
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, {20.0, 0.0}, {20.0, 10.0}, {0.0, 10.0}}) {
    const scene::PagePoint got = apply(group->transform, x, y);
    // The expected point is the corner turned about (10, 5) and then moved by (30, 40). For (0,
    // 0), tx is about 6.464 and ty about -5.607, which gives (36.464, 34.393) on the page.
    const double tx = 10 + (x - 10) * c - (y - 5) * s, ty = 5 + (x - 10) * s + (y - 5) * c;
    EXPECT_NEAR(got.x, 30 + tx, 1e-9) << x << "," << y;
    EXPECT_NEAR(got.y, 40 + ty, 1e-9) << x << "," << y;
  }
  // The item paints its own box (not the page) under that map.
  bool painted = false;
  // A box path has five segments: a move, three lines and a close.
  for (const PageItem& child : group->children)
    if (const auto* path = child.get<scene::Path>()) painted = path->fill && path->segments.size() == 5;
  EXPECT_TRUE(painted) << dump(*drawn);
}

TEST(SceneItemDrawing, TextShapesReadTheirFirstDirectionList) {
  scene::SceneItem text = box_item(30, 20);
  text.content = scene::TextContent{};
  std::vector<std::uint8_t> seen;
  ContextFixture f;
  f.context.draw_text = [&seen](const scene::SceneItem&, const scene::PreparedTextBody&, text::FontDatabase&,
                                std::uint64_t, const ParagraphDirectionLists* lists,
                                double) -> std::expected<TextItemDrawing, RenderError> {
    // The list is copied out so that it can be checked after the call has returned.
    if (lists && !lists->empty()) seen = lists->front();
    return TextItemDrawing{};
  };
  // The two lists differ, so taking the second one or joining both would show in the result.
  const ParagraphDirectionLists lists = {{2, 1}, {1}};
  ASSERT_TRUE(draw_scene_item(f.context, text, &lists));
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{2, 1}));
}

// Builds from the inside out, so the last round makes the outermost group. With plain_inside the
// odd rounds make plain groups, and an odd depth therefore ends on a transform group: depth 201
// ends with i = 200.
PageItem nested_groups(std::size_t depth, bool plain_inside = false) {
  PageItem item{scene::SolidRect{{0, 0, 1, 1}, {1, 0, 0, 1}}};
  for (std::size_t i = 0; i < depth; ++i) {
    if (plain_inside && i % 2) {
      scene::Group g;
      g.children.push_back(std::move(item));
      g.struct_id = static_cast<std::uint32_t>(i);
      item = PageItem{std::move(g)};
    } else {
      scene::TransformGroup g;
      // The links on either side fix the place of the nested group among its siblings; a copy that
      // changed the order would not compare equal.
      g.children.push_back(PageItem{scene::Link{"before", {}}});
      g.children.push_back(std::move(item));
      g.children.push_back(PageItem{scene::Link{"after", {}}});
      // The round number goes into the offset, as it goes into struct_id above, so no two levels
      // look alike and a swapped or dropped level is noticed.
      g.transform = {1, 0, 0, 1, static_cast<double>(i), 0};
      g.opacity = 0.5;
      item = PageItem{std::move(g)};
    }
  }
  return item;
}

TEST(PrebuiltGroups, CopiedWholeInOrderWithTheSameNesting) {
  for (bool plain : {false, true}) {
    const PageItem source = nested_groups(201, plain);  // a transform group outermost
    ASSERT_TRUE(source.get<scene::TransformGroup>());
    const scene::TransformGroup copy = copy_prebuilt_group(*source.get<scene::TransformGroup>());
    // The comparison goes through the whole tree, at every depth and including the plain groups.
    EXPECT_EQ(PageItem{copy}, source);
  }
  scene::TransformGroup header;
  header.shadows.push_back({{0, 0, 0, 1}, 1, 2, 3});
  header.clip = scene::rectangle_path(0, 0, 5, 5);
  header.children.push_back(PageItem{scene::Link{"x", {}}});
  const scene::TransformGroup cloned = clone_group_header(header);
  EXPECT_TRUE(cloned.children.empty());
  // Once its children are gone, the source holds just what the cloned header should have kept, so
  // one comparison covers shadows, clip and the rest.
  header.children.clear();
  EXPECT_EQ(cloned, header);
}

TEST(PrebuiltGroups, DrawnAsTheItemsContent) {
  scene::SceneItem item = box_item(10, 10);
  scene::DrawingContent drawing;
  // The rectangle must appear one group deeper than the item's own path and before it. Prebuilt
  // content is painted under the path, whereas text is painted over it.
  drawing.group->children.push_back(PageItem{scene::SolidRect{{1, 2, 3, 4}, {0, 1, 0, 1}}});
  item.content = drawing;
  ContextFixture f;
  auto drawn = draw_scene_item(f.context, item, nullptr);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(dump(*drawn),
            "group (1 0 0 1 0 0)\n"
            "  group (1 0 0 1 0 0)\n"
            "    rect (1 2 3 4) color (0,1,0,1)\n"
            "  path M 0 0 L 10 0 L 10 10 L 0 10 Z\n");
}

}  // namespace
}  // namespace item_drawing_test
}  // namespace kavlo::render
