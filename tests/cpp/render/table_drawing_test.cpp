#include "render/table_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dml/table/reader.h"
#include "dml/table/style_reader.h"
#include "render_fixtures.h"
#include "scene/dump.h"
#include "scene/prepared_dump.h"
#include "scene/table_content.h"

namespace kavlo::render {
namespace table_drawing_test {
namespace {

using testing::items_dump;
using scene::PageItem;
using testing::ContextFixture;
using testing::solid;

// The red part works as a label: dumps print the paint, so 0.25 against 0.75 shows whose border
// survived. `order` is the precedence, which is compared before the width.
scene::CellBorder border(double width, double red, std::uint8_t order = 1) {
  return scene::CellBorder{testing::line(width, solid(red, 0, 0)), order};
}

// Margins are set to zero so that text positions and row heights in the expected dumps come from
// nothing but what a test sets itself.
scene::PreparedTableCell cell() {
  scene::PreparedTableCell c;
  c.margin_left = c.margin_top = c.margin_right = c.margin_bottom = 0;
  return c;
}

// Each row gets one cell for each column, also where a merge will cover it. A test that sets a
// span must therefore mark the covered cells itself with h_merge or v_merge.
scene::TableContent grid(std::vector<double> widths, std::vector<double> heights) {
  scene::TableContent table;
  table.column_widths = std::move(widths);
  for (double h : heights) {
    scene::TableRowContent row;
    row.height = h;
    // The count is read from the table because `widths` has already been moved from.
    row.cells.resize(table.column_widths.size(), cell());
    table.rows.push_back(std::move(row));
  }
  return table;
}

// One empty paragraph is enough, since TextRecorder never looks at the paragraphs.
scene::PreparedTextBody body_with_text() {
  scene::PreparedTextBody body;
  body.paragraphs.emplace_back();
  return body;
}

// Lays text out as one link item naming the text box handed over.
struct TextRecorder {
  std::vector<scene::SceneTextBox> boxes;
  std::vector<std::array<double, 4>> insets;
  std::vector<std::vector<std::uint8_t>> directions;
  // The returned drawer captures `this`, so the recorder must stay in place and alive for as long
  // as the context may call it.
  TextBodyDrawer drawer() {
    return [this](const scene::SceneItem& item, const scene::PreparedTextBody& body, text::FontDatabase&, std::uint64_t,
                  const ParagraphDirectionLists* lists, double) -> std::expected<TextItemDrawing, RenderError> {
      boxes.push_back(item.geometry.text_box);
      insets.push_back({body.inset_left, body.inset_top, body.inset_right, body.inset_bottom});
      // Keeps the first paragraph's directions; a null or empty list is recorded as an empty
      // vector, so the three vectors stay in step, with one entry for each call.
      directions.push_back(lists && !lists->empty() ? lists->front() : std::vector<std::uint8_t>{});
      TextItemDrawing out;
      const auto& b = item.geometry.text_box;
      // The insets are added to the position so that a cell's margins can be read from the dump: a
      // box at 0,0 with insets 2 and 1 prints as (2 1 1 1).
      out.layout.items.push_back(PageItem{scene::Link{"text", {b.x + body.inset_left, b.y + body.inset_top, 1, 1}}});
      out.layout.diagnostics.push_back("laid out");
      // Any vertical mode reports a turned drawing with a fixed matrix, which the caller is
      // expected to put on a group around the items.
      if (body.vertical_mode != 0) {
        out.rotated = true;
        out.rotation = {0, 1, -1, 0, 5, 5};
      }
      return out;
    };
  }
};

// The result is a running sum that starts at 0, so it has one entry more than the lengths. Here -5
// and NaN each repeat the offset 10, and 2.5 then gives 12.5; a NaN that was added would turn
// every later offset into NaN.
TEST(TableOffsets, NegativeAndNaNLengthsCountAsZero) {
  const std::vector<double> lengths = {10, -5, std::nan(""), 2.5};
  EXPECT_EQ(cumulative_offsets(lengths), (std::vector<double>{0, 10, 10, 10, 12.5}));
  // Without lengths the starting 0 remains, so the first offset can be read in every case.
  EXPECT_EQ(cumulative_offsets({}), (std::vector<double>{0}));
}

TEST(TableBorders, SharedSegmentsFollowPrecedenceWidthAndSide) {
  struct Case {
    const char* name;
    scene::CellBorder left_cell_right;
    scene::CellBorder right_cell_left;
    std::string winner;  // the colour of the line on the shared segment
  };
  // Both cells speak for the same segment, at x 50. Precedence decides first, then width, and a
  // full tie goes to the left border of the right cell. In the third case width 1 with precedence
  // 2 beats width 3 with precedence 1.
  const std::vector<Case> cases = {
      {"equal: the right cell's left border", border(1, 0.25), border(1, 0.75), "solid(0.75,0,0,1)"},
      {"wider wins", border(3, 0.25), border(1, 0.75), "solid(0.25,0,0,1)"},
      {"higher precedence wins over width", border(1, 0.25, 2), border(3, 0.75, 1), "solid(0.25,0,0,1)"},
  };
  for (const auto& c : cases) {
    scene::TableContent table = grid({50, 50}, {20});
    table.rows[0].cells[0].right = c.left_cell_right;
    table.rows[0].cells[1].left = c.right_cell_left;
    ContextFixture f;
    auto items = draw_table(f.context, table, nullptr);
    ASSERT_TRUE(items) << c.name;
    // One item proves that the two borders were merged into one segment and not drawn on top of
    // each other.
    ASSERT_EQ(items->size(), 1u) << c.name;
    const auto* path = (*items)[0].get<scene::Path>();
    ASSERT_TRUE(path && path->stroke);
    EXPECT_EQ(scene::dump_paint(path->stroke->paint), c.winner) << c.name;
    // The segment lies on the boundary after the first column of 50 and runs down the whole row,
    // from 0 to 20.
    EXPECT_EQ(path->segments[0].points[0], (dml::geometry::Point{50, 0}));
    EXPECT_EQ(path->segments[1].points[0], (dml::geometry::Point{50, 20}));
  }
}

TEST(TableBorders, AnExplicitAbsenceWithHigherPrecedenceErasesTheSegment) {
  // Segments refer to a line by address, as the last check of this test shows, so the line must
  // outlive the map.
  const scene::SceneLine thick = testing::line(4);
  BorderMap map;
  // A key holds the boundary, whether the segment is horizontal, and the position along the
  // boundary: here the vertical boundary after the first column, in row 0.
  const BorderKey key{1, false, 0};
  merge_cell_border(map, key, SegmentBorder{&thick, 1}, BorderSide::Right);
  // A null line is an explicit "no line" and competes like any other border, here winning with
  // precedence 2 over 1. It differs from std::nullopt, which does not take part at all.
  merge_cell_border(map, key, SegmentBorder{nullptr, 2}, BorderSide::Left);
  merge_cell_border(map, key, std::nullopt, BorderSide::Top);  // nothing said: no change
  ASSERT_EQ(map.size(), 1u);
  // The winning absence stays in the map as an entry with a null line, so borders merged later
  // still have to beat its precedence.
  EXPECT_EQ(map.at(key).border.line, nullptr);
  EXPECT_EQ(map.at(key).side, BorderSide::Left);
  // With equal precedence an absence counts as width 0 and loses.
  merge_cell_border(map, key, SegmentBorder{&thick, 2}, BorderSide::Right);
  EXPECT_EQ(map.at(key).border.line, &thick);
}

TEST(TableBorders, SegmentsSortVerticalFirstThenByBoundaryAndPosition) {
  const scene::SceneLine l = testing::line(1);
  BorderMap map;
  for (const BorderKey& k : {BorderKey{0, true, 1}, BorderKey{2, false, 0}, BorderKey{0, true, 0},
                             BorderKey{1, false, 3}, BorderKey{1, false, 1}})
    merge_cell_border(map, k, SegmentBorder{&l, 0}, BorderSide::Top);
  std::vector<BorderKey> order;
  for (const auto& [key, placed] : sort_border_segments(map)) order.push_back(key);
  // The direction is compared before the boundary, which is why {2, false, 0} comes ahead of {0,
  // true, 0} although its boundary number is higher.
  EXPECT_EQ(order, (std::vector<BorderKey>{{1, false, 1}, {1, false, 3}, {2, false, 0}, {0, true, 0}, {0, true, 1}}));
}

TEST(TableDrawing, MergedCellsSpanTheirRowsAndCoveredCellsLendTheirBorders) {
  // 2 x 2; the first cell spans both rows and has fills and text; the covered
  // lower cell's left border draws the lower half of the spanning cell's left
  // edge; bottom borders of the lower row meet the top of nothing.
  scene::TableContent table = grid({40, 60}, {10, 30});
  table.background = solid(0, 0, 1);
  auto& top_left = table.rows[0].cells[0];
  top_left.row_span = 2;
  top_left.fill = solid(0, 1, 0);
  top_left.left = border(1, 0.25);
  top_left.text = body_with_text();
  top_left.margin_left = 2;
  top_left.margin_top = 1;
  auto& covered = table.rows[1].cells[0];
  covered.v_merge = true;
  // Segments are cut at row boundaries, so the left edge of the merged cell can change its line at
  // y 10: width 1 above it, width 2 from there to 40.
  covered.left = border(2, 0.5);
  covered.fill = solid(1, 1, 1);  // never drawn: the cell is covered
  table.rows[1].cells[1].bottom = border(1, 1);
  ContextFixture f;
  TextRecorder text;
  f.context.draw_text = text.drawer();
  const ParagraphDirectionLists directions = {{2}, {}, {1, 1}, {}};
  auto items = draw_table(f.context, table, &directions);
  ASSERT_TRUE(items);
  // The order is the painting order: background, fills, text, then vertical borders and horizontal
  // ones, so that no fill hides a border.
  EXPECT_EQ(items_dump(*items),
            "path M 0 0 L 100 0 L 100 40 L 0 40 Z fill solid(0,0,1,1)\n"
            "path M 0 0 L 40 0 L 40 40 L 0 40 Z fill solid(0,1,0,1)\n"
            "link text at (2 1 1 1)\n"
            "path M 0 0 L 0 10 stroke 1 solid(0.25,0,0,1) cap 0 join 0\n"
            "path M 0 10 L 0 40 stroke 2 solid(0.5,0,0,1) cap 0 join 0\n"
            "path M 40 40 L 100 40 stroke 1 solid(1,0,0,1) cap 0 join 0\n");
  // The spanning cell's box, its margins as insets and its own direction list.
  ASSERT_EQ(text.boxes.size(), 1u);
  // The box is the whole merged cell, 10 + 30 high. Margins do not shrink it; they reach the
  // drawer as the insets of the body.
  EXPECT_EQ(text.boxes[0], (scene::SceneTextBox{0, 0, 40, 40}));
  EXPECT_EQ(text.insets[0], (std::array<double, 4>{2, 1, 0, 0}));
  EXPECT_EQ(text.directions[0], (std::vector<std::uint8_t>{2}));
  // Messages from the text drawer are passed on to the diagnostics of the context.
  EXPECT_EQ(f.diagnostics, (std::vector<std::string>{"laid out"}));
}

TEST(TableDrawing, SpansAreClampedToTheTable) {
  scene::TableContent table = grid({10, 20, 30}, {5});
  // Two columns remain from column 1 on, so a span of 3 becomes 2 and the fill runs from x 10 to
  // 10 + 20 + 30 = 60. The row span of 4 likewise becomes 1, which keeps the height at 5.
  table.rows[0].cells[1].grid_span = 3;
  table.rows[0].cells[1].row_span = 4;
  table.rows[0].cells[1].fill = solid(1, 0, 0);
  table.rows[0].cells[2].h_merge = true;
  table.rows[0].cells.push_back(cell());  // beyond the column count: ignored
  // The fill makes the surplus cell visible in the dump if it were ever drawn.
  table.rows[0].cells.back().fill = solid(0, 0, 0);
  ContextFixture f;
  auto items = draw_table(f.context, table, nullptr);
  ASSERT_TRUE(items);
  EXPECT_EQ(items_dump(*items), "path M 10 0 L 60 0 L 60 5 L 10 5 Z fill solid(1,0,0,1)\n");
}

TEST(TableDrawing, RightToLeftTablesMirrorTheirColumns) {
  // Widths 100 and 50: offsets 0, 50, 150; logical column 0 at x 50..150.
  scene::TableContent table = grid({100, 50}, {20});
  table.right_to_left = true;
  auto& first = table.rows[0].cells[0];
  first.fill = solid(1, 0, 0);
  first.left = border(1, 0.25);  // drawn on the cell's own left edge on the page
  first.right = border(1, 0.5);
  first.top = border(1, 0.75);
  table.rows[0].cells[1].fill = solid(0, 1, 0);
  table.rows[0].cells[1].text = body_with_text();
  ContextFixture f;
  TextRecorder text;
  f.context.draw_text = text.drawer();
  auto items = draw_table(f.context, table, nullptr);
  ASSERT_TRUE(items);
  // Fills keep the logical order of the cells, so the one at x 50 comes before the one at x 0,
  // while borders are sorted by their boundary on the page.
  EXPECT_EQ(items_dump(*items),
            "path M 50 0 L 150 0 L 150 20 L 50 20 Z fill solid(1,0,0,1)\n"
            "path M 0 0 L 50 0 L 50 20 L 0 20 Z fill solid(0,1,0,1)\n"
            "link text at (0 0 1 1)\n"
            "path M 50 0 L 50 20 stroke 1 solid(0.25,0,0,1) cap 0 join 0\n"
            "path M 150 0 L 150 20 stroke 1 solid(0.5,0,0,1) cap 0 join 0\n"
            "path M 50 0 L 150 0 stroke 1 solid(0.75,0,0,1) cap 0 join 0\n");
  EXPECT_EQ(text.boxes[0], (scene::SceneTextBox{0, 0, 50, 20}));
}

TEST(TableDrawing, RightToLeftSpansTakeTheirLeftEdgeFromTheLastCoveredColumn) {
  // Widths 10, 20, 30 mirrored: offsets 0, 30, 50, 60. Logical columns 0
  // and 1 merged sit at x 30..60; their visual left edge is column 1's.
  scene::TableContent table = grid({10, 20, 30}, {5});
  table.right_to_left = true;
  table.rows[0].cells[0].grid_span = 2;
  table.rows[0].cells[0].right = border(1, 0.25);
  table.rows[0].cells[0].left = border(1, 0.5);
  table.rows[0].cells[1].h_merge = true;
  // Logical column 1 takes x 30 to 50, so its left border is the one at x 30. The left border of
  // the spanning cell itself, red 0.5, appears nowhere in the dump.
  table.rows[0].cells[1].left = border(1, 0.75);
  ContextFixture f;
  auto items = draw_table(f.context, table, nullptr);
  ASSERT_TRUE(items);
  EXPECT_EQ(items_dump(*items),
            "path M 30 0 L 30 5 stroke 1 solid(0.75,0,0,1) cap 0 join 0\n"
            "path M 60 0 L 60 5 stroke 1 solid(0.25,0,0,1) cap 0 join 0\n");
}

TEST(TableDrawing, VerticalCellTextIsOneTurnedGroupAndTextErrorsEndTheTable) {
  scene::TableContent table = grid({30}, {60});
  table.rows[0].cells[0].text = body_with_text();
  table.rows[0].cells[0].text->vertical_mode = 1;
  ContextFixture f;
  TextRecorder text;
  f.context.draw_text = text.drawer();
  auto items = draw_table(f.context, table, nullptr);
  ASSERT_TRUE(items);
  // The matrix returned by the recorder is carried by the group, and the text item inside keeps
  // its unturned coordinates.
  EXPECT_EQ(items_dump(*items), "group (0 1 -1 0 5 5)\n  link text at (0 0 1 1)\n");

  // A failing drawer makes draw_table return the error in place of any items, rather than a table
  // without that text.
  f.context.draw_text = [](auto&&...) -> std::expected<TextItemDrawing, RenderError> {
    return std::unexpected(TextLayoutFailed{"layout error: no room"});
  };
  auto failed = draw_table(f.context, table, nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(format_render_error(failed.error()), "text layout failed: layout error: no room");
}

// Lays text out as one link item at the text box and reports the height
// that the cell's first inset asks for, as if that much text were laid out.
TextBodyDrawer text_of_height(std::vector<scene::SceneTextBox>& boxes) {
  // `boxes` is captured by reference and must outlive the drawer. Its length counts the layout
  // calls, which the tests use to tell measuring from final layout.
  return [&boxes](const scene::SceneItem& item, const scene::PreparedTextBody& body, text::FontDatabase&,
                  std::uint64_t, const ParagraphDirectionLists*, double) -> std::expected<TextItemDrawing, RenderError> {
    boxes.push_back(item.geometry.text_box);
    TextItemDrawing out;
    const auto& b = item.geometry.text_box;
    out.layout.items.push_back(PageItem{scene::Link{"text", {b.x, b.y, b.width, b.height}}});
    // Each paragraph counts as 12 high, so tests choose a text height by resizing the paragraphs.
    // Margins are not included; draw_table adds them, as in 12 + 3.5 + 3.5 = 19.
    out.layout.total_height = body.paragraphs.size() * 12.0;
    out.layout.diagnostics.push_back("laid out");
    return out;
  };
}

TEST(TableDrawing, RowsGrowToTheTextOfTheirCells) {
  // Rows of height 0 (as decks write them) and one of 30: each row is at
  // least its tallest cell's text with the cell's top and bottom margins.
  scene::TableContent table = grid({40, 60}, {0, 0, 30});
  auto with_text = [](std::size_t paragraphs, double top, double bottom) {
    scene::PreparedTableCell c = cell();
    c.text = scene::PreparedTextBody{};
    c.text->paragraphs.resize(paragraphs);
    c.margin_top = top;
    c.margin_bottom = bottom;
    return c;
  };
  table.rows[0].cells[0] = with_text(1, 3.5, 3.5);  // needs 19
  table.rows[0].cells[1] = with_text(2, 0, 0);      // needs 24: the row's height
  table.rows[1].cells[1] = with_text(1, 0, 1);      // needs 13
  table.rows[2].cells[0] = with_text(2, 2, 2);      // needs 28: less than 30
  table.rows[2].cells[1].bottom = border(1, 1);
  ContextFixture f;
  std::vector<scene::SceneTextBox> boxes;
  f.context.draw_text = text_of_height(boxes);
  auto items = draw_table(f.context, table, nullptr);
  ASSERT_TRUE(items);
  // The heights become 24, 13 and 30, which puts the row tops at 0, 24 and 37 and the bottom
  // border at 67. A cell's box takes the full row height, so the first one is 24 high although its
  // text needs 19.
  EXPECT_EQ(items_dump(*items),
            "link text at (0 0 40 24)\n"
            "link text at (40 0 60 24)\n"
            "link text at (40 24 60 13)\n"
            "link text at (0 37 40 30)\n"
            "path M 40 67 L 100 67 stroke 1 solid(1,0,0,1) cap 0 join 0\n");
  // Laid out once to measure and once in the grown boxes; the messages of
  // the final layout only.
  EXPECT_EQ(boxes.size(), 8u);
  EXPECT_EQ(f.diagnostics, (std::vector<std::string>(4, "laid out")));
}

TEST(TableDrawing, ASpanningCellThatNeedsMoreGrowsItsLastRow) {
  scene::TableContent table = grid({40, 60}, {10, 10});
  auto& spanning = table.rows[0].cells[0];
  spanning.row_span = 2;
  spanning.text = scene::PreparedTextBody{};
  spanning.text->paragraphs.resize(4);  // needs 48
  table.rows[1].cells[0].v_merge = true;
  // This fill makes the second row's extent visible. The two rows offer 20 and the text needs 48,
  // so the missing 28 go to the last spanned row: it grows from 10 to 38 and covers y 10 to 48,
  // while the first row keeps its 10.
  table.rows[1].cells[1].fill = solid(0, 1, 0);
  ContextFixture f;
  std::vector<scene::SceneTextBox> boxes;
  f.context.draw_text = text_of_height(boxes);
  auto items = draw_table(f.context, table, nullptr);
  ASSERT_TRUE(items);
  EXPECT_EQ(items_dump(*items),
            "path M 40 10 L 100 10 L 100 48 L 40 48 Z fill solid(0,1,0,1)\n"
            "link text at (0 0 40 48)\n");
}

TEST(TableDrawing, RowsTallEnoughForTheirTextAreLaidOutOnce) {
  scene::TableContent table = grid({40}, {20});
  table.rows[0].cells[0].text = scene::PreparedTextBody{};
  table.rows[0].cells[0].text->paragraphs.resize(1);
  ContextFixture f;
  std::vector<scene::SceneTextBox> boxes;
  f.context.draw_text = text_of_height(boxes);
  auto items = draw_table(f.context, table, nullptr);
  ASSERT_TRUE(items);
  EXPECT_EQ(items_dump(*items), "link text at (0 0 40 20)\n");
  // The text needs 12 of the 20 available, so no row grows and the layout made for measuring is
  // used as the final one.
  EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
}  // namespace table_drawing_test
}  // namespace kavlo::render

namespace kavlo::render {
namespace table_drawing_test {
namespace {

// A table of two cells read from its XML and prepared by the scene under a
// style whose whole-table region draws a black inside line and whose last
// column region says "no line" on its left: with the last column flag set
// that explicit absence outranks the neighbour's line and erases the shared
// segment; without it the line is drawn.
TEST(TableDrawing, AnExplicitNoLineBorderFromTheSceneErasesTheNeighboursLine) {
  const std::string ns = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
  // The tables below name no style, so the `def` attribute is what gives them this one. Line
  // widths are in EMU, 12700 to the point: 25400 gives the stroke of 2 expected below.
  auto styles = dml::table::read_table_style_list(
      "<a:tblStyleLst" + ns + " def=\"{S}\"><a:tblStyle styleId=\"{S}\" styleName=\"s\">"
      "<a:wholeTbl><a:tcStyle><a:tcBdr><a:insideV><a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"000000\"/>"
      "</a:solidFill></a:ln></a:insideV></a:tcBdr></a:tcStyle></a:wholeTbl>"
      "<a:lastCol><a:tcStyle><a:tcBdr><a:left><a:ln w=\"12700\"><a:noFill/></a:ln></a:left></a:tcBdr></a:tcStyle>"
      "</a:lastCol></a:tblStyle></a:tblStyleLst>");
  ASSERT_TRUE(styles.has_value());
  struct Case {
    std::string tbl_pr;
    std::string expected;
  };
  // The flag is the one difference between the two tables. The column width 1270000 / 12700 = 100
  // puts the shared segment at x 100, and 254000 / 12700 = 20 is its length.
  const std::vector<Case> cases = {
      {"<a:tblPr lastCol=\"1\"/>", ""},
      {"<a:tblPr/>", "path M 100 0 L 100 20 stroke 2 solid(0,0,0,1) cap 0 join 0\n"},
  };
  for (const Case& c : cases) {
    auto table = dml::table::read_table("<a:tbl" + ns + ">" + c.tbl_pr +
                                        "<a:tblGrid><a:gridCol w=\"1270000\"/><a:gridCol w=\"1270000\"/></a:tblGrid>"
                                        "<a:tr h=\"254000\"><a:tc><a:tcPr/></a:tc><a:tc><a:tcPr/></a:tc></a:tr></a:tbl>");
    ASSERT_TRUE(table.has_value()) << c.tbl_pr;
    scene::SceneContext scene_context;
    // The context holds a pointer into `styles`, which is declared outside the loop and so
    // outlives each use.
    scene_context.table_styles = &*styles;
    std::vector<std::string> scene_diagnostics;
    std::vector<std::vector<std::uint8_t>> directions;
    auto content = scene::resolve_table_cell_fills(scene_context, *table, scene::SourceTree::Slide, {},
                                                   scene_diagnostics, directions);
    ASSERT_TRUE(content.has_value()) << c.tbl_pr;
    ContextFixture f;
    auto items = draw_table(f.context, *content, nullptr);
    ASSERT_TRUE(items.has_value()) << c.tbl_pr;
    EXPECT_EQ(items_dump(*items), c.expected) << c.tbl_pr;
  }
}

}  // namespace
}  // namespace table_drawing_test
}  // namespace kavlo::render
