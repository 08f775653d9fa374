/*
 * Builds small slide scenes in memory, renders them, and checks the page model, the diagnostics or
 * the error text that comes back. Most tests call render_document, which takes a whole input and
 * yields pages, diagnostics and font uses; two call render_page_scene for a single page, with a
 * ContextFixture whose draw_text hook they replace. The page model is compared through its text
 * dump, where a shape appears as a group carrying its position, with paths in the shape's own
 * coordinates. The font database is passed in by the caller and can be used for several renders in
 * a row.
 */
#include "render/render.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "render/item_drawing.h"
#include "render_fixtures.h"
#include "scene/dump.h"

namespace kavlo::render {
namespace page_render_test {
namespace {

using scene::PageItem;
using testing::box_item;
using testing::ContextFixture;
using testing::solid;

scene::SlideScene page(double width = 720, double height = 540) {
  scene::SlideScene s;
  s.page_width = width;
  s.page_height = height;
  return s;
}

// The position ends up in the group transform and not in the path: a 20 x 20 box at (10, 10) dumps
// as group (1 0 0 1 10 10) around a path from 0 0 to 20 20.
scene::SceneItem filled(double x, double y, double w, double h, scene::Paint paint) {
  scene::SceneItem item = box_item(w, h);
  item.x = x;
  item.y = y;
  item.fill = std::move(paint);
  return item;
}

// One paragraph with one run in the default style, the least content that makes the renderer lay
// out text.
scene::SceneItem text_item(const std::string& text) {
  scene::SceneItem item = box_item(200, 100);
  scene::PreparedTextBody body;
  scene::PreparedParagraph paragraph;
  paragraph.items.push_back(scene::PreparedRun{scene::RunStyle{}, text});
  body.paragraphs.push_back(std::move(paragraph));
  item.content = scene::TextContent{std::move(body)};
  return item;
}

// A prebuilt group nested `depth` deep, the group itself being depth 1;
// `plain` makes every other level a plain group.
scene::SceneItem drawing_of_depth(std::size_t depth, bool plain) {
  PageItem inner{scene::SolidRect{{0, 0, 1, 1}, {0, 0, 0, 1}}};
  // The drawing's own group is level 1, so depth 1 wraps nothing here. Depth 3 runs for levels 3
  // and 2, which gives two wrappers inside the drawing's group.
  for (std::size_t level = depth; level > 1; --level) {
    // With plain set, odd levels become a Group and even levels a TransformGroup. A depth count
    // that skipped either kind would then come out too low and let the deep case through.
    if (plain && level % 2) {
      scene::Group g;
      g.children.push_back(std::move(inner));
      inner = PageItem{std::move(g)};
    } else {
      scene::TransformGroup g;
      g.children.push_back(std::move(inner));
      inner = PageItem{std::move(g)};
    }
  }
  scene::SceneItem item = box_item(10, 10);
  scene::DrawingContent drawing;
  drawing.group->children.push_back(std::move(inner));
  item.content = std::move(drawing);
  return item;
}

// Folds success and failure into one string, so a caller can expect either "rendered" or the exact
// error text with a single comparison.
std::string render_error(const RenderInput& input, std::uint64_t first = 1, bool without_faces = false) {
  text::FontDatabase fonts;
  // An empty face index leaves no face to choose, so a page with text has to fail in layout, while
  // shapes without text are not concerned.
  if (without_faces) fonts.face_index = text::FaceIndex{};
  auto document = render_document(input, fonts, nullptr, first);
  return document ? std::string("rendered") : format_render_error(document.error());
}

// A 100 x 50 pixel picture at 96 DPI is 75 x 37.5 points. On a 720 x 540 page, scale 1 needs 10 x
// 15 tiles and scale 0.1 needs 96 x 144 = 13824. Scale 0.01 needs 960 x 1440 = 1382400, which is
// above the limit of 1048576. Exceeding it costs the page its background and adds a diagnostic,
// but the render as a whole still succeeds.
TEST(RenderDocument, BackgroundTexturesBeyondTheTileLimitLeaveThePageUnfilled) {
  struct Case {
    double scale;
    bool drawn;
  } cases[] = {{1, true}, {0.1, true}, {0.01, false}};
  for (const auto& c : cases) {
    scene::PictureFill texture = testing::picture(testing::png_header(100, 50));
    texture.mode = scene::PictureTile{0, 0, c.scale, c.scale, 0, 0};
    RenderInput input;
    input.scenes.push_back(page());
    input.scenes.back().background = texture;
    input.scenes.back().items.push_back(filled(10, 10, 20, 20, solid(1, 0, 0)));
    auto fonts = text::build_font_database({}, {});
    ASSERT_TRUE(fonts);
    auto document = render_document(input, *fonts, nullptr, 1);
    ASSERT_TRUE(document) << format_render_error(document.error());
    // at(0) throws when the page is missing, which fails the test instead of reading past the end.
    const auto& items = document->pages.at(0)->items;
    // The shape is drawn either way, after the tiles when there are some.
    EXPECT_EQ(items.size() > 1, c.drawn) << c.scale;
    // The emptiness check must come first, because front() on an empty vector is undefined. The
    // compared prefix stops before the tile count, so the test does not depend on that number.
    const bool reported = !document->diagnostics.empty() &&
                          document->diagnostics.front().starts_with(
                              "slide 1: background picture not drawn: picture media 1 requests ");
    EXPECT_EQ(reported, !c.drawn) << c.scale;
  }
}

// An input without scenes is valid and not an error. What belongs to the document and not to a
// page, the info and the font table, still has to come through.
TEST(RenderDocument, NoScenesGiveNoPagesButTheFontTable) {
  auto fonts = text::build_font_database({}, {});
  ASSERT_TRUE(fonts);
  RenderInput input;
  input.info = scene::DocumentInfo{"Title", std::nullopt, std::nullopt, std::nullopt, "kavlo", std::nullopt, std::nullopt};
  auto document = render_document(input, *fonts, nullptr, 1);
  ASSERT_TRUE(document);
  EXPECT_TRUE(document->pages.empty());
  EXPECT_TRUE(document->diagnostics.empty());
  EXPECT_TRUE(document->outline.empty());
  EXPECT_FALSE(document->structure);
  EXPECT_EQ(document->info, input.info);
  // The font table is compared by family name and in order against what collect_page_fonts gives
  // for the same database.
  std::vector<std::string> names, expected;
  for (const auto& f : document->font_uses) names.push_back(f.family_name);
  for (const auto& f : text::collect_page_fonts(*fonts)) expected.push_back(f.family_name);
  EXPECT_EQ(names, expected);
}

// Two numbers travel with a page: page_number starts at the caller's value, while ordinal is the
// position in the document and starts at 1 whatever the first number is.
TEST(RenderDocument, PageNumbersCountOnFromTheFirstOne) {
  struct Case {
    std::uint64_t first;
    std::vector<std::uint64_t> numbers;
  };
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // The last case ends exactly on the largest 64-bit value. It must still render, which shows that
  // the overflow check looks at the numbers in use and not at one past the last page.
  for (const Case& c : {Case{1, {1, 2, 3}}, Case{0, {0, 1, 2}}, Case{41, {41, 42, 43}}, Case{max - 2, {max - 2, max - 1, max}}}) {
    RenderInput input;
    // The third page has its own size, so the checks below would notice a size taken from the
    // first page.
    input.scenes = {page(), page(), page(100, 50)};
    text::FontDatabase fonts;
    auto document = render_document(input, fonts, nullptr, c.first);
    ASSERT_TRUE(document);
    std::vector<std::uint64_t> numbers, ordinals;
    for (const auto& p : document->pages) {
      numbers.push_back(p->page_number);
      ordinals.push_back(p->ordinal);
    }
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(ordinals, (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(document->pages[2]->width, 100);
    EXPECT_EQ(document->pages[2]->height, 50);
  }
  RenderInput two;
  two.scenes = {page(), page()};
  // Starting at the maximum, the second page has no number left. Unsigned addition would wrap to 0
  // without a sign, so the render has to fail instead.
  EXPECT_EQ(render_error(two, max), "text layout failed: displayed slide number overflow");
}

// Depth 32 is the last one accepted and 33 the first one refused, and the result must be the same
// for transform groups alone and for a mix of both group kinds.
TEST(RenderDocument, GroupNestingIsBoundedThroughEveryKindOfGroup) {
  for (bool plain : {false, true}) {
    RenderInput ok;
    ok.scenes = {page()};
    ok.scenes[0].items.push_back(drawing_of_depth(32, plain));
    EXPECT_EQ(render_error(ok), "rendered") << plain;

    RenderInput deep;
    // The deep group sits on the second page, behind an ordinary shape, so the message has to name
    // slide 2. A slide number fixed at 1 would pass unnoticed on a single page.
    deep.scenes = {page(), page()};
    deep.scenes[1].items.push_back(filled(0, 0, 1, 1, solid(0, 0, 0)));
    deep.scenes[1].items.push_back(drawing_of_depth(33, plain));
    EXPECT_EQ(render_error(deep),
              "text layout failed: slide 2, render resolved group nesting exceeds limit 32, offending depth 33")
        << plain;
  }
}

// Within a page the count of unresolved shapes comes before the page's own notes, and the first
// page's messages come before the second's.
TEST(RenderDocument, DiagnosticsComePageByPageThenFromDrawing) {
  RenderInput input;
  input.scenes = {page(), page()};
  input.scenes[0].unresolved_shape_count = 3;
  input.scenes[0].diagnostics = {"first page note"};
  input.scenes[1].diagnostics = {"second page note"};
  text::FontDatabase fonts;
  // The database outlives a single render, so it may arrive with notes already in it. This one
  // must not show up among the document's diagnostics.
  fonts.font_notes.push_back("left over from an earlier call");
  auto document = render_document(input, fonts, nullptr, 1);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->diagnostics, (std::vector<std::string>{"slide 1 incomplete: 3 unresolved members",
                                                             "first page note", "second page note"}));
}

// A paint becomes the page's background property, whereas a picture has no such slot and becomes
// the first item of the page, drawn beneath the shapes. The second dump therefore has no
// background line.
TEST(RenderDocument, BackgroundsPaintOrPicture) {
  RenderInput input;
  input.scenes = {page(100, 50), page(100, 50)};
  input.scenes[0].background = solid(0, 0, 1);
  input.scenes[0].items.push_back(filled(10, 10, 20, 20, solid(1, 0, 0)));
  input.scenes[1].background = testing::picture(testing::png_header(4, 2));
  input.scenes[1].items.push_back(filled(10, 10, 20, 20, solid(1, 0, 0)));
  text::FontDatabase fonts;
  auto document = render_document(input, fonts, nullptr, 1);
  ASSERT_TRUE(document);
  EXPECT_EQ(scene::dump_page_model(*document->pages[0]),
            "page 1 number 1 size 100 x 50\n"
            "background solid(0,0,1,1)\n"
            "group (1 0 0 1 10 10)\n"
            "  path M 0 0 L 20 0 L 20 20 L 0 20 Z fill solid(1,0,0,1)\n");
  // The picture is stretched over the full page and clipped to the page rectangle. That group has
  // the identity transform, since page and picture share their origin.
  EXPECT_EQ(scene::dump_page_model(*document->pages[1]),
            "page 2 number 2 size 100 x 50\n"
            "group (1 0 0 1 0 0) clip [M 0 0 L 100 0 L 100 50 L 0 50 Z]\n"
            "  image image/png 45 bytes at (0 0 100 50)\n"
            "group (1 0 0 1 10 10)\n"
            "  path M 0 0 L 20 0 L 20 20 L 0 20 Z fill solid(1,0,0,1)\n");

  // A background picture without bytes keeps its place, for the output to
  // draw as its rectangle.
  input.scenes[1].background = testing::picture("");
  auto again = render_document(input, fonts, nullptr, 1);
  ASSERT_TRUE(again);
  EXPECT_NE(scene::dump_page_model(*again->pages[1]).find("image image/png 0 bytes at (0 0 100 50)"),
            std::string::npos);
}

// Shapes are counted from 1 in draw order: four filled boxes come first, so the text item is shape
// 5. Slides are counted from 1 as well.
TEST(RenderDocument, TextErrorsNameTheSlideAndTheShape) {
  // The fifth item of the second page cannot be laid out: no font at all.
  RenderInput input;
  input.scenes = {page(), page()};
  for (int i = 0; i < 4; ++i) input.scenes[1].items.push_back(filled(0, 0, 1, 1, solid(0, 0, 0)));
  input.scenes[1].items.push_back(text_item("hello"));
  const std::string text = render_error(input, 1, /*without_faces=*/true);
  // rfind with position 0 can match at the start alone, which makes this a prefix test. The rest
  // of the message comes from text layout and is printed on failure instead of being compared.
  EXPECT_EQ(text.rfind("text layout failed: slide 2, shape 5 in draw order: ", 0), 0u) << text;

  // The same with a known layout error: the whole text.
  ContextFixture f;
  f.context.draw_text = [](auto&&...) -> std::expected<TextItemDrawing, RenderError> {
    return std::unexpected(TextLayoutFailed{"layout error: x"});
  };
  // The page index passed here is zero-based, so index 1 is reported as slide 2. The place is put
  // between the error's own prefix and the message the hook returned.
  auto failed = render_page_scene(input.scenes[1], 1, f.context, nullptr, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(format_render_error(failed.error()), "text layout failed: slide 2, shape 5 in draw order: layout error: x");
}

// The hook records the direction list it is handed, followed by the slide number, so one vector
// shows both where the directions came from and how the page was numbered.
TEST(RenderDocument, TextDirectionsComeFromTheCallerElseFromTheScene) {
  scene::SlideScene s = page();
  s.items.push_back(filled(0, 0, 1, 1, solid(0, 0, 0)));
  s.items.push_back(text_item("abc"));
  // The outer list runs parallel to the items: nothing for the filled box, and for the text item
  // one list that holds direction 2 for its paragraph.
  s.paragraph_directions = {{}, {{2}}};
  std::vector<std::vector<std::uint8_t>> seen;
  ContextFixture f;
  f.context.draw_text = [&seen](const scene::SceneItem&, const scene::PreparedTextBody&, text::FontDatabase&,
                                std::uint64_t slide, const ParagraphDirectionLists* lists,
                                double) -> std::expected<TextItemDrawing, RenderError> {
    // The lists pointer may be null or point to an empty vector. Both are recorded as an empty
    // list, which would differ from the expected values below and not crash the test.
    seen.push_back(lists && !lists->empty() ? lists->front() : std::vector<std::uint8_t>{});
    seen.back().push_back(static_cast<std::uint8_t>(slide));
    return TextItemDrawing{};
  };
  // Without lists from the caller the scene's own {2} is used. The slide number is the first
  // number plus the index, here 7 + 0.
  ASSERT_TRUE(render_page_scene(s, 0, f.context, nullptr, 7));
  const PageDirectionLists given = {{}, {{1, 1}}};
  // Lists from the caller replace the scene's: {1, 1} arrives in place of {2}. Index 2 counted
  // from 7 gives slide 9.
  ASSERT_TRUE(render_page_scene(s, 2, f.context, &given, 7));
  EXPECT_EQ(seen, (std::vector<std::vector<std::uint8_t>>{{2, 7}, {1, 1, 9}}));
}

// A page of each kind of content, dumped whole.
scene::SlideScene sample_page() {
  scene::SlideScene s = page(200, 100);
  s.background = solid(1, 1, 1);
  // The box has no height, because a horizontal line is just 100 points wide. Such a flat shape
  // must still be drawn.
  scene::SceneItem arrow = box_item(100, 0, scene::SceneGeometry::Kind::Path);
  arrow.x = 10;
  arrow.y = 50;
  arrow.geometry.subpaths.push_back(scene::SceneSubpath{
      {testing::seg(scene::PathSegmentKind::Move, 0, 0), testing::seg(scene::PathSegmentKind::Line, 100, 0)}, false});
  arrow.line = testing::line(2, solid(0, 0, 1));
  // The line end becomes a separate filled path at the end of the line. With a line width of 2 the
  // expected head is 6 long and 6 across: tip at x = 100, base at x = 94, from y = -3 to 3.
  arrow.tail_end = scene::LineEnd{1, 1, 0};
  s.items.push_back(std::move(arrow));

  scene::SceneItem picture = box_item(40, 20);
  picture.x = 150;
  picture.y = 5;
  // Mirroring turns the x scale to -1, so the group has to move to the right edge of the box to
  // keep its place: 150 + 40 = 190 in the expected transform.
  picture.flip_h = true;
  picture.content = scene::PictureContent{testing::picture(testing::png_header(8, 4))};
  s.items.push_back(std::move(picture));

  scene::SceneItem table = box_item(60, 20);
  table.x = 5;
  table.y = 70;
  scene::TableContent content;
  content.column_widths = {30, 30};
  content.rows.resize(1);
  content.rows[0].height = 20;
  content.rows[0].cells.resize(2);
  content.rows[0].cells[0].fill = solid(0, 1, 0);
  // The first cell spans both columns, so its fill is 60 wide. The second cell must be marked as
  // merged into it and adds no fill of its own.
  content.rows[0].cells[0].grid_span = 2;
  content.rows[0].cells[1].h_merge = true;
  // The bottom border of the spanning cell is drawn column by column, as one stroke from 0 to 30
  // and another from 30 to 60.
  content.rows[0].cells[0].bottom = scene::CellBorder{testing::line(1), 1};
  table.content = std::move(content);
  s.items.push_back(std::move(table));
  return s;
}

TEST(RenderDocument, SamplePageModel) {
  RenderInput input;
  input.scenes = {sample_page()};
  text::FontDatabase fonts;
  auto document = render_document(input, fonts, nullptr, 1);
  ASSERT_TRUE(document);
  // The whole dump is compared, so order counts as well: items follow the scene, and in the table
  // the fill comes before the borders that lie on top of it.
  EXPECT_EQ(scene::dump_page_model(*document->pages[0]),
            "page 1 number 1 size 200 x 100\n"
            "background solid(1,1,1,1)\n"
            "group (1 0 0 1 10 50)\n"
            "  path M 0 0 L 100 0 stroke 2 solid(0,0,1,1) cap 0 join 0\n"
            "  path M 100 0 L 94 3 L 94 -3 Z fill solid(0,0,1,1)\n"
            "group (-1 0 0 1 190 5)\n"
            "  image image/png 45 bytes at (0 0 40 20)\n"
            "  path M 0 0 L 40 0 L 40 20 L 0 20 Z\n"
            "group (1 0 0 1 5 70)\n"
            "  path M 0 0 L 60 0 L 60 20 L 0 20 Z fill solid(0,1,0,1)\n"
            "  path M 0 20 L 30 20 stroke 1 solid(0,0,0,1) cap 0 join 0\n"
            "  path M 30 20 L 60 20 stroke 1 solid(0,0,0,1) cap 0 join 0\n");

  // Rendering again gives an equal page.
  auto again = render_document(input, fonts, nullptr, 1);
  ASSERT_TRUE(again);
  // Compares the pages by value and not by pointer. The second render reuses the same font
  // database, so state kept there from the first must not change the result.
  EXPECT_EQ(*again->pages[0], *document->pages[0]);
}

}  // namespace
}  // namespace page_render_test
}  // namespace kavlo::render
