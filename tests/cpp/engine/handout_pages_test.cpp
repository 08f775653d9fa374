// Handout page composition: the cell grid on a page of the notes size, a
// rendered slide embedded into a box (scaled, centred, clipped, on white),
// and one thumbnail with its frame, number and writing lines.
#include "engine/handout_pages.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "text/font_database.h"

namespace kavlo::engine {
namespace {

// Follows a handout page through its stages: the number of slides per page selects a layout index,
// handout_geometry turns that index and the page size into cell measures, and
// handout_thumbnail_box gives the box of one cell. embed_page_in_box then fits a slide page into a
// box, and append_handout_thumbnail adds the finished items to a page model. Item order matters
// throughout, because the tests find the white ground, frame, number and writing lines by
// position. The count 256 + 6 shows that the value must not be narrowed to eight bits, where it
// would pass for 6.
TEST(HandoutPages, SlidesPerPageMapToTheirLayouts) {
  const std::vector<std::pair<std::uint64_t, std::optional<std::size_t>>> cases{
      {1, 0}, {2, 1}, {3, 2}, {4, 3}, {6, 4}, {9, 5}, {0, std::nullopt}, {5, std::nullopt}, {7, std::nullopt},
      {255, std::nullopt}, {256 + 6, std::nullopt}};
  for (const auto& [count, index] : cases) EXPECT_EQ(handout_layout_index(count), index) << count;
}

// A letter-sized notes page: 612 x 792 points.
TEST(HandoutPages, CellsOfALetterPage) {
  struct Case {
    std::uint64_t per_page;
    std::size_t cell;
    scene::PageRect box;
  };
  // The expected boxes follow from margins of 36 at the sides and 54 at top and bottom, and gaps
  // of 18. Six a page gives columns of (540 - 18) / 2 = 261 and rows of (684 - 36) / 3 = 216.
  // Cells run row by row, so cell 5 is column 1, row 2: x = 36 + 261 + 18 = 315 and y = 54 + 2 *
  // 234 = 522. The box is 14 shorter than its cell, 216 - 14 = 202. Three a page uses one column
  // of 248.4, leaving the rest of the width free.
  const std::vector<Case> cases{
      {6, 0, {36, 54, 261, 202}},     {6, 1, {315, 54, 261, 202}},   {6, 2, {36, 288, 261, 202}},
      {6, 5, {315, 522, 261, 202}},   {1, 0, {36, 54, 540, 670}},    {2, 1, {36, 405, 540, 319}},
      {3, 2, {36, 522, 248.4, 202}},  {4, 3, {315, 405, 261, 319}},  {9, 4, {222, 288, 168, 202}},
  };
  for (const Case& c : cases) {
    const auto layout = handout_layout_index(c.per_page);
    ASSERT_TRUE(layout.has_value());
    const HandoutGeometry g = handout_geometry(612, 792, *layout);
    const scene::PageRect box = handout_thumbnail_box(g, c.cell);
    EXPECT_DOUBLE_EQ(box.x, c.box.x) << c.per_page << " cell " << c.cell;
    EXPECT_DOUBLE_EQ(box.y, c.box.y) << c.per_page << " cell " << c.cell;
    EXPECT_DOUBLE_EQ(box.width, c.box.width) << c.per_page << " cell " << c.cell;
    EXPECT_DOUBLE_EQ(box.height, c.box.height) << c.per_page << " cell " << c.cell;
  }
  const HandoutGeometry six = handout_geometry(612, 792, 4);
  EXPECT_DOUBLE_EQ(six.cell_width, 261);
  EXPECT_DOUBLE_EQ(six.cell_height, 216);
  // The right limit is the page width less the side margin, 612 - 36.
  EXPECT_DOUBLE_EQ(handout_geometry(612, 792, 2).right_limit, 576);
}

// On a 50 x 60 page the margins alone exceed the page: 50 - 72 = -22 and 60 - 108 = -48. Sizes
// must therefore be held at 1 or more, or later scaling would work with negative boxes.
TEST(HandoutPages, TinyPagesStillPlaceEveryCell) {
  const HandoutGeometry g = handout_geometry(50, 60, 5);
  for (std::size_t cell = 0; cell < 9; ++cell) {
    const scene::PageRect box = handout_thumbnail_box(g, cell);
    EXPECT_TRUE(std::isfinite(box.x) && std::isfinite(box.y)) << cell;
    EXPECT_GE(box.height, 1.0) << cell;
  }
  EXPECT_DOUBLE_EQ(handout_geometry(50, 60, 0).cell_width, 1.0);
  EXPECT_DOUBLE_EQ(handout_geometry(50, 60, 0).cell_height, 1.0);
}

scene::PageModel slide_page(double width, double height, std::optional<scene::Paint> background) {
  scene::PageModel page;
  page.width = width;
  page.height = height;
  page.background = std::move(background);
  page.items.push_back(scene::PageItem{scene::SolidRect{{10, 10, 50, 20}, {1, 0, 0, 1}}});
  return page;
}

TEST(HandoutPages, AnEmbeddedPageIsScaledCentredClippedAndOnWhite) {
  // A 4:3 slide in a 16:9 box: scaled to the box height, centred across.
  const scene::PageModel slide = slide_page(720, 540, scene::SolidPaint{0, 0, 1, 1});
  const EmbeddedPage embedded = embed_page_in_box(slide, {100, 50, 320, 180});
  const auto* group = embedded.group.get<scene::TransformGroup>();
  ASSERT_NE(group, nullptr);
  // The smaller ratio wins so that the whole slide fits: 180 / 540 = 0.333 against 320 / 720 =
  // 0.444. The slide becomes 240 wide, and the 80 left over is split evenly, giving x = 100 + 40 =
  // 140.
  const double s = 180.0 / 540.0;
  EXPECT_DOUBLE_EQ(group->transform[0], s);
  EXPECT_DOUBLE_EQ(group->transform[3], s);
  EXPECT_DOUBLE_EQ(group->transform[1], 0);
  EXPECT_DOUBLE_EQ(group->transform[2], 0);
  EXPECT_DOUBLE_EQ(group->transform[4], 100 + (320 - s * 720) / 2);
  EXPECT_DOUBLE_EQ(group->transform[5], 50);
  EXPECT_DOUBLE_EQ(embedded.placed.x, group->transform[4]);
  EXPECT_DOUBLE_EQ(embedded.placed.width, 240);
  EXPECT_DOUBLE_EQ(embedded.placed.height, 180);
  // The clip and the children are in slide coordinates, before the transform, hence 720 x 540 and
  // not the placed 240 x 180.
  EXPECT_EQ(group->clip, scene::rectangle_path(0, 0, 720, 540));
  EXPECT_EQ(group->opacity, 1);
  EXPECT_TRUE(group->shadows.empty());
  ASSERT_EQ(group->children.size(), 3u);
  // Children are listed back to front. White has to come first, or it would cover the slide's
  // background and items.
  EXPECT_EQ(group->children[0], (scene::PageItem{scene::SolidRect{{0, 0, 720, 540}, {1, 1, 1, 1}}}));
  const auto* background = group->children[1].get<scene::Path>();
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->fill, std::optional<scene::Paint>(scene::SolidPaint{0, 0, 1, 1}));
  EXPECT_FALSE(background->stroke.has_value());
  EXPECT_EQ(group->children[2], slide.items[0]);

  // Without a background only the white rectangle comes before the items.
  const EmbeddedPage plain = embed_page_in_box(slide_page(720, 540, std::nullopt), {0, 0, 72, 54});
  ASSERT_EQ(plain.group.get<scene::TransformGroup>()->children.size(), 2u);
  EXPECT_DOUBLE_EQ(plain.group.get<scene::TransformGroup>()->transform[0], 0.1);
}

// The width ratio is 0 / 0, which is NaN, and a plain minimum can let NaN through depending on
// operand order. The height ratio 270 / 540 = 0.5 has to be used instead.
TEST(HandoutPages, AnEmptyPageScalesByTheRatioThatIsANumber) {
  const EmbeddedPage embedded = embed_page_in_box(slide_page(0, 540, std::nullopt), {0, 0, 0, 270});
  EXPECT_DOUBLE_EQ(embedded.group.get<scene::TransformGroup>()->transform[0], 0.5);
}

TEST(HandoutPages, AThumbnailIsFramedNumberedAndLinedForThreeAPage) {
  auto fonts = text::build_font_database({}, {});
  ASSERT_TRUE(fonts.has_value());
  const scene::PageModel slide = slide_page(960, 540, std::nullopt);

  scene::PageModel six;
  const HandoutGeometry g6 = handout_geometry(612, 792, 4);
  ASSERT_TRUE(append_handout_thumbnail(six, slide, 7, g6, 0, *fonts).has_value());
  ASSERT_EQ(six.items.size(), 6u);  // the slide, four frame lines, the number
  const auto* placed = six.items[0].get<scene::TransformGroup>();
  ASSERT_NE(placed, nullptr);
  const double x0 = placed->transform[4], y0 = placed->transform[5];
  // The width decides the scale here, as 261 / 960 is less than 202 / 540. The picture is about
  // 146.8 high, and the frame follows that placed picture, not the taller box.
  const double x1 = x0 + 261, y1 = y0 + 261 * 540.0 / 960.0;
  // The sides run from the top left corner across, down, back and up, each starting where the
  // previous one ended. The comparison is sensitive to this direction.
  const std::vector<std::array<double, 4>> frame{{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1}, {x0, y1, x0, y0}};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto* side = six.items[1 + i].get<scene::Line>();
    ASSERT_NE(side, nullptr) << i;
    EXPECT_DOUBLE_EQ(side->start.x, frame[i][0]) << i;
    EXPECT_DOUBLE_EQ(side->start.y, frame[i][1]) << i;
    EXPECT_DOUBLE_EQ(side->end.x, frame[i][2]) << i;
    EXPECT_DOUBLE_EQ(side->end.y, frame[i][3]) << i;
    EXPECT_EQ(side->width, 0.75);
    EXPECT_EQ(side->color, (scene::ColorRgba{0, 0, 0, 1}));
    EXPECT_FALSE(side->dash.has_value());
  }
  const auto* number = six.items[5].get<scene::PositionedGlyphs>();
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->text, "7");
  EXPECT_EQ(number->font_size, 9);
  EXPECT_DOUBLE_EQ(number->origin.x, x0);
  // The baseline sits 11 below the picture, which still fits the 14 kept free under the box when a
  // picture fills its full height.
  EXPECT_DOUBLE_EQ(number->origin.y, y1 + 11);
  EXPECT_EQ(number->glyph_ids.size(), 1u);
  // Glyph 0 is a font's missing-glyph entry, so a nonzero id shows that the digit was really
  // found.
  EXPECT_NE(number->glyph_ids[0], 0) << "Carlito draws the digit";

  // Three a page: five writing lines from 18 points right of the box to 36
  // points from the page's right edge.
  scene::PageModel three;
  const HandoutGeometry g3 = handout_geometry(612, 792, 2);
  ASSERT_TRUE(append_handout_thumbnail(three, slide, 2, g3, 1, *fonts).has_value());
  ASSERT_EQ(three.items.size(), 11u);
  const scene::PageRect box = handout_thumbnail_box(g3, 1);
  // The lines take positions 6 to 10, after the slide, four frame sides and number. They divide
  // the box height into sixths, so none falls on its top or bottom edge.
  for (int m = 1; m <= 5; ++m) {
    const auto* writing = three.items[5 + m].get<scene::Line>();
    ASSERT_NE(writing, nullptr) << m;
    EXPECT_DOUBLE_EQ(writing->start.x, box.x + box.width + 18);
    EXPECT_DOUBLE_EQ(writing->end.x, 576);
    EXPECT_DOUBLE_EQ(writing->start.y, box.y + m * box.height / 6);
    EXPECT_EQ(writing->width, 0.5);
  }
  // No room beside the box: no lines.
  scene::PageModel narrow;
  // At 100 wide, the box takes the same share as before, 28 * 0.46 = 12.88. Lines would start at
  // 36 + 12.88 + 18 = 66.88, beyond the right limit of 64, so the six basic items remain.
  const HandoutGeometry tight = handout_geometry(100, 792, 2);
  ASSERT_TRUE(append_handout_thumbnail(narrow, slide, 1, tight, 0, *fonts).has_value());
  EXPECT_EQ(narrow.items.size(), 6u);
}

}  // namespace
}  // namespace kavlo::engine
