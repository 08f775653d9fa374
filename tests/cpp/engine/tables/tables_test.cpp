/*
 * Builds one-slide decks from XML strings, runs the engine's table calls on them, and checks the
 * model, the frame extent and the written slide XML. table_frame or kShape supplies the markup,
 * deck_with splices it into the slide and loads it, and child_at, table_at and frame_ext read the
 * result back by position in the slide's shape tree. Edits name their table through locator, whose
 * index is that same position. No deck passes from one test to another, and the case tables load a
 * new deck for each row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deck_fixture.h"
#include "dml/table/writer.h"
#include "engine/document/materialize.h"
#include "engine/document/geometry_edit.h"
#include "engine/tables/tables.h"
#include "pml/shape_tree/ids/shape_ids.h"

namespace kavlo {
namespace tables_test {
namespace {

using namespace deck_fixture;
using engine::PartOwner;
using engine::Presentation;
using engine::TableLocator;

const PartOwner kSlide = PartOwner::slide(0);

// A frame at (0, 0) of `frame_cx` by `frame_cy` holding a table of the
// given column widths and row heights, one "x" text per cell.
std::string table_frame(std::int64_t frame_cx, std::int64_t frame_cy, const std::vector<std::int64_t>& widths,
                        const std::vector<std::int64_t>& heights, std::string_view tbl_pr = "") {
  std::string grid = "<a:tblGrid>";
  for (auto w : widths) grid += "<a:gridCol w=\"" + std::to_string(w) + "\"/>";
  grid += "</a:tblGrid>";
  std::string rows;
  for (auto h : heights) {
    rows += "<a:tr h=\"" + std::to_string(h) + "\">";
    for (std::size_t c = 0; c < widths.size(); ++c)
      rows += "<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>x</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc>";
    rows += "</a:tr>";
  }
  // The extent is written as given and not checked against the widths and heights, so a caller can
  // make a frame larger than its table. tbl_pr goes ahead of the grid because a:tblPr comes first
  // in a:tbl; left empty, the table has no a:tblPr at all, which the formatting tests depend on.
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"T\"/><p:cNvGraphicFramePr/><p:nvPr/>"
         "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
         std::to_string(frame_cx) + "\" cy=\"" + std::to_string(frame_cy) +
         "\"/></p:xfrm><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\">"
         "<a:tbl>" +
         std::string(tbl_pr) + grid + rows + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

// A shape that holds no table, for the refusals. Its id 3 differs from the frame's 4, so both can
// stand on one slide.
const std::string kShape =
    "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"S\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>";

// The markup goes in just before the tree's closing tag, so the shapes keep their order in
// shapes_xml. The part must contain that tag: insert throws std::out_of_range when find returns
// npos.
Presentation deck_with(const std::string& shapes_xml) {
  Deck d = basic_deck(1);
  std::string& part = d.parts["/ppt/slides/slide1.xml"];
  part.insert(part.find("</p:spTree>"), shapes_xml);
  return load_deck(d);
}

const pml::ShapeTreeChild& child_at(const Presentation& doc, std::size_t i) {
  return doc.slides[0].slide->common_data.shape_tree.children[i];
}

// Index i must name a table frame. The check is an EXPECT because gtest's ASSERT macros return
// void and cannot stand in a function that returns a value.
const dml::table::TableModel& table_at(const Presentation& doc, std::size_t i) {
  const auto* table = engine::table_of_child(child_at(doc, i));
  EXPECT_NE(table, nullptr);
  return *table;
}

// Reads the extent stored on the frame itself, not the sum of columns and rows, so a test can tell
// the two apart. The shape must have a transform with an extent.
std::pair<std::int64_t, std::int64_t> frame_ext(const Presentation& doc, std::size_t i) {
  const auto& ext = engine::shapes::shape_transform(child_at(doc, i))->ext;
  return {ext->first, ext->second};
}

// Returns a copy because the package that owns the viewed bytes is local and ends with this call.
std::string slide_text(const Presentation& doc) {
  auto package = engine::materialize_document_parts(doc, true);
  EXPECT_TRUE(package.has_value());
  return std::string(package->part_bytes("/ppt/slides/slide1.xml")->view());
}

std::string error_text(const engine::KavloError& e) { return e.message(); }

TableLocator locator(std::size_t index) { return TableLocator{kSlide, {index}}; }

// Child 0 is the plain shape and child 1 the table, so index 0 is the wrong kind, index 2 is past
// the end, and an empty chain names no shape.
TEST(TableLookup, FindsOnlyGraphicFramesHoldingTables) {
  Presentation doc = deck_with(kShape + table_frame(300, 20, {100, 200}, {20}));
  EXPECT_FALSE(engine::table_of_handle(doc, kSlide, std::vector<std::size_t>{0}));
  EXPECT_FALSE(engine::table_of_handle(doc, kSlide, std::vector<std::size_t>{2}));
  EXPECT_FALSE(engine::table_of_handle(doc, kSlide, std::vector<std::size_t>{}));
  auto found = engine::table_of_handle(doc, kSlide, std::vector<std::size_t>{1});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->chain, std::vector<std::size_t>{1});
  EXPECT_EQ(table_at(doc, 1).grid.column_widths, (std::vector<std::int64_t>{100, 200}));
}

TEST(TableFormatting, FlagOnTableWithoutPropertiesCreatesOnlyThatFlag) {
  Presentation doc = deck_with(table_frame(300, 20, {300}, {20}));
  // A table without a:tblPr reads as having the flag off; it is not an error.
  EXPECT_FALSE(engine::table_property_flag(table_at(doc, 0), engine::TableFlag::BandRow));
  ASSERT_TRUE(engine::set_table_property_flag(doc, locator(0), engine::TableFlag::BandRow, true));
  EXPECT_TRUE(engine::table_property_flag(table_at(doc, 0), engine::TableFlag::BandRow));
  EXPECT_FALSE(engine::table_property_flag(table_at(doc, 0), engine::TableFlag::FirstRow));
  // The search is for the whole element, so a second attribute or a child written along with
  // bandRow would make it fail.
  EXPECT_NE(slide_text(doc).find("<a:tblPr bandRow=\"1\"/>"), std::string::npos);
}

TEST(TableFormatting, StyleIdMustBeABracedGuid) {
  struct Case {
    std::string id;
    bool accepted;
  };
  const Case cases[] = {
      {"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}", true},
      {"{5c22544a-7ee6-4342-b048-85bdc9fd1c3a}", true},
      {"5C22544A-7EE6-4342-B048-85BDC9FD1C3A", false},
      {"{5C22544A-7EE6-4342-B048-85BDC9FD1C3}", false},
      {"{5C22544A-7EE6-4342-B048-85BDC9FD1C3G}", false},
      {"{5C22544A-7EE6-4342-B048+85BDC9FD1C3A}", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // A new deck for each case keeps an id accepted earlier from hiding whether a refusal left the
    // properties absent.
    Presentation doc = deck_with(table_frame(300, 20, {300}, {20}));
    auto done = engine::set_table_style_id(doc, locator(0), c.id);
    EXPECT_EQ(done.has_value(), c.accepted) << c.id;
    if (c.accepted) {
      // The id is stored as spelled: the lower-case GUID is not folded to upper case.
      EXPECT_EQ(table_at(doc, 0).properties->style_id, c.id);
    } else {
      EXPECT_EQ(error_text(done.error()), "set table style failed: style id must be a braced GUID");
      EXPECT_FALSE(table_at(doc, 0).properties) << "a refusal creates no a:tblPr";
    }
  }
}

TEST(TableFormatting, StyleIdNoneRemovesTheIdAndKeepsProperties) {
  Presentation doc = deck_with(table_frame(300, 20, {300}, {20}, "<a:tblPr firstRow=\"1\"><a:tableStyleId>odd</a:tableStyleId></a:tblPr>"));
  // A stored id that is no GUID may be assigned to itself.
  ASSERT_TRUE(engine::set_table_style_id(doc, locator(0), std::string("odd")));
  ASSERT_TRUE(engine::set_table_style_id(doc, locator(0), std::nullopt));
  ASSERT_TRUE(table_at(doc, 0).properties);
  EXPECT_FALSE(table_at(doc, 0).properties->style_id);
  EXPECT_TRUE(table_at(doc, 0).properties->first_row);

  // Clearing the id of a table that has no properties succeeds and does not create them.
  Presentation plain = deck_with(table_frame(300, 20, {300}, {20}));
  ASSERT_TRUE(engine::set_table_style_id(plain, locator(0), std::nullopt));
  EXPECT_FALSE(table_at(plain, 0).properties);
}

// The frame moves by the change in the table's size and keeps its slack. Inserting at row 2 adds
// 20, the height of the last row, so 500 becomes 520; inserting at row 0 adds 10, the height of
// the first. Fitting the frame to the table would give 300 by 50 for the first case instead of
// 1000 by 520.
TEST(TableEdits, StructuralEditsResizeTheFrameByTheChangeOfTheSums) {
  struct Case {
    engine::TableEdit edit;
    std::pair<std::int64_t, std::int64_t> ext;
    std::size_t rows, cols;
  };
  // The frame (1000 by 500) is larger than its table (300 by 30).
  const Case cases[] = {
      {engine::InsertRow{2}, {1000, 520}, 3, 2},
      {engine::InsertRow{0}, {1000, 510}, 3, 2},
      {engine::RemoveRow{1}, {1000, 480}, 1, 2},
      {engine::InsertColumn{2}, {1200, 500}, 2, 3},
      {engine::RemoveColumn{0}, {900, 500}, 2, 1},
  };
  for (const Case& c : cases) {
    Presentation doc = deck_with(table_frame(1000, 500, {100, 200}, {10, 20}));
    ASSERT_TRUE(engine::edit_table(doc, locator(0), c.edit)) << engine::table_edit_label(c.edit);
    EXPECT_EQ(frame_ext(doc, 0), c.ext) << engine::table_edit_label(c.edit);
    EXPECT_EQ(table_at(doc, 0).rows.size(), c.rows);
    EXPECT_EQ(table_at(doc, 0).grid.column_widths.size(), c.cols);
  }
}

TEST(TableEdits, RefusalsLeaveTheDocumentAsItWas) {
  struct Case {
    engine::TableEdit edit;
    std::string message;
  };
  const Case cases[] = {
      {engine::RemoveRow{0}, "remove row failed: invalid value: a table keeps at least one row"},
      {engine::RemoveColumn{0}, "remove column failed: invalid value: a table keeps at least one column"},
      {engine::SetRowHeight{0, 0}, "set row height failed: row height must be positive"},
      {engine::SetRowHeight{0, -5}, "set row height failed: row height must be positive"},
      {engine::SetRowHeight{1, 5}, "set row height failed: row index 1 is out of range"},
      {engine::SetColumnWidth{0, 0}, "set column width failed: column width must be positive"},
      {engine::SetColumnWidth{5, 10}, "set column width failed: column index 5 is out of range"},
  };
  for (const Case& c : cases) {
    Presentation doc = deck_with(table_frame(300, 20, {300}, {20}));
    // Comparing the written slide before and after catches a partial change anywhere in it, not
    // just in the table's sizes.
    const std::string before = slide_text(doc);
    auto done = engine::edit_table(doc, locator(0), c.edit);
    ASSERT_FALSE(done);
    EXPECT_EQ(error_text(done.error()), c.message);
    EXPECT_EQ(slide_text(doc), before);
  }
  Presentation doc = deck_with(kShape);
  auto done = engine::edit_table(doc, locator(0), engine::InsertRow{0});
  ASSERT_FALSE(done);
  EXPECT_EQ(error_text(done.error()), "insert row failed: not a table");
}

// Setting a size drops the slack, unlike an insert or a removal, but only on the edited axis. The
// height becomes 10 + 457200 = 457210, where adding the change to the old 500 would give 457680,
// and the width stays 1000 until a column is set; then it is 50 + 200 = 250.
TEST(TableEdits, RowHeightAndColumnWidthMakeTheFrameTheSum) {
  Presentation doc = deck_with(table_frame(1000, 500, {100, 200}, {10, 20}));
  ASSERT_TRUE(engine::edit_table(doc, locator(0), engine::SetRowHeight{1, 457200}));
  EXPECT_EQ(frame_ext(doc, 0), (std::pair<std::int64_t, std::int64_t>{1000, 457210}));
  EXPECT_EQ(table_at(doc, 0).rows[1].height, 457200);
  ASSERT_TRUE(engine::edit_table(doc, locator(0), engine::SetColumnWidth{0, 50}));
  EXPECT_EQ(frame_ext(doc, 0), (std::pair<std::int64_t, std::int64_t>{250, 457210}));
  EXPECT_NE(slide_text(doc).find("<a:gridCol w=\"50\"/>"), std::string::npos);
}

// The new height is positive and the row exists, so only the sum can fail: INT64_MAX plus the
// other row's 20 does not fit in 64 bits. With a single row there would be nothing to overflow.
TEST(TableEdits, RowHeightOverflowIsRefused) {
  Presentation doc = deck_with(table_frame(300, 20, {300}, {20, 20}));
  auto done = engine::edit_table(doc, locator(0), engine::SetRowHeight{0, INT64_MAX});
  ASSERT_FALSE(done);
  EXPECT_EQ(error_text(done.error()), "set row height failed: table height exceeds the EMU range");
}

TEST(AddTable, DividesTheExtentAndNamesTheFrame) {
  Presentation doc = deck_with("");
  auto index = engine::add_table(doc, kSlide, {}, 3, 3, {10, 20, 1000, 100});
  ASSERT_TRUE(index) << error_text(index.error());
  EXPECT_EQ(*index, 0u);
  const auto& table = table_at(doc, 0);
  // 1000 over 3 columns is 333 with 1 left over, which goes to the last column so that the widths
  // add up to the frame. The heights follow the same rule: 33, 33 and 34 make 100.
  EXPECT_EQ(table.grid.column_widths, (std::vector<std::int64_t>{333, 333, 334}));
  std::vector<std::int64_t> heights;
  for (const auto& row : table.rows) heights.push_back(row.height);
  EXPECT_EQ(heights, (std::vector<std::int64_t>{33, 33, 34}));
  // The name "Table 2" carries this shape id, not the child index, which is 0.
  EXPECT_EQ(pml::shape_id(child_at(doc, 0)), 2u);
  EXPECT_TRUE(table.properties->first_row && table.properties->band_row);
  EXPECT_FALSE(table.properties->style_id);
  const std::string text = slide_text(doc);
  EXPECT_NE(text.find("name=\"Table 2\""), std::string::npos);
  EXPECT_NE(text.find("<a:tblPr firstRow=\"1\" bandRow=\"1\"/>"), std::string::npos);
  EXPECT_NE(text.find("<a:off x=\"10\" y=\"20\"/><a:ext cx=\"1000\" cy=\"100\"/>"), std::string::npos);
  // One EMU each way is the smallest extent a single cell can have, since every row and column
  // needs at least 1.
  auto next = engine::add_table(doc, kSlide, {}, 1, 1, {0, 0, 1, 1});
  ASSERT_TRUE(next);
  EXPECT_EQ(pml::shape_id(child_at(doc, 1)), 3u);
}

// Several cases break more than one rule, and the message shows which check runs first. No rows
// with a zero extent reports the missing rows, and a zero width reports the size, not a lack of
// room for the column. In the last case 3 EMU over 4 columns would leave columns of width 0.
TEST(AddTable, ChecksComeInOrder) {
  struct Case {
    std::uint64_t rows, cols;
    std::int64_t width, height;
    std::string message;
  };
  // One more than a 32-bit count can hold. Cut to 32 bits it would be 0 and give the message about
  // needing at least one row and one column.
  const std::uint64_t big = std::uint64_t{1} << 32;
  const Case cases[] = {
      {big, 1, 10, 10, "table row count exceeds the DrawingML span range"},
      {1, big, 10, 10, "table column count exceeds the DrawingML span range"},
      {0, 1, 0, 0, "table requires at least one row and one column"},
      {1025, 1024, 1 << 20, 1 << 20, "table of 1025 by 1024 cells exceeds the limit of 1048576 cells"},
      {1, 1, 0, 1, "table width and height must be positive"},
      {1, 4, 3, 10, "table extent is too small for its row or column count"},
  };
  for (const Case& c : cases) {
    Presentation doc = deck_with("");
    auto index = engine::add_table(doc, kSlide, {}, c.rows, c.cols, {0, 0, c.width, c.height});
    ASSERT_FALSE(index) << c.message;
    EXPECT_EQ(error_text(index.error()), "add table failed: " + c.message);
    // A refused call must not leave a half-made frame in the tree.
    EXPECT_TRUE(doc.slides[0].slide->common_data.shape_tree.children.empty());
  }
}

}  // namespace
}  // namespace tables_test
}  // namespace kavlo
