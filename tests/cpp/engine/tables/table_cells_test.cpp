// Table cells by address: lookups that take nothing for change on a miss,
// text, margins, anchor, fill and borders of one cell, and the merge and
// split of cells with their refusals, over a deck with a 3 x 3 table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck_fixture.h"
#include "dml/table/edits.h"
#include "engine/fills/fills.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "engine/tables/table_cells.h"

namespace table_cells_test {

namespace {

using namespace deck_fixture;
namespace engine = kavlo::engine;
namespace dtab = kavlo::dml::table;

// Builds one a:tc. The two markers are tested before anything else: "-" keeps the properties but
// has no a:txBody, and "~" has a body with an empty paragraph and ignores the properties argument.
// An empty text still yields a body with one paragraph, just no run. Text is pasted in unescaped,
// so it must not hold characters such as & or <.
std::string cell_xml(const std::string& text, const std::string& properties = "<a:tcPr/>") {
  if (text == "-") return "<a:tc>" + properties + "</a:tc>";
  if (text == "~") return "<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p/></a:txBody></a:tc>";
  return "<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p>" +
         (text.empty() ? std::string() : "<a:r><a:t>" + text + "</a:t></a:r>") + "</a:p></a:txBody>" + properties +
         "</a:tc>";
}

// A frame with a table of `rows` rows of the given cell texts ("-": a cell
// without a text body, "~": one without a:tcPr).
std::string table_frame(const std::vector<std::vector<std::string>>& rows) {
  // The a:gridCol count comes from the first row alone, so rows must not be empty. Later rows may
  // differ in length: {{"a", "b"}, {"c"}} gives two grid columns and a second row with one cell,
  // which the refusal test relies on.
  std::string grid, body;
  for (std::size_t c = 0; c < rows.front().size(); ++c) grid += "<a:gridCol w=\"100\"/>";
  for (const auto& row : rows) {
    body += "<a:tr h=\"50\">";
    for (const auto& text : row) body += cell_xml(text);
    body += "</a:tr>";
  }
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"Table\"/><p:cNvGraphicFramePr/><p:nvPr/>"
         "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"300\" cy=\"150\"/></p:xfrm><a:graphic>"
         "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblGrid>" +
         grid + "</a:tblGrid>" + body + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

// Puts the frame just before the closing tag of the shape tree, so it becomes the slide's last
// shape. The tests reach the table by shape path {0} and expect {1} to miss, which holds only
// while the slide from basic_deck brings no addressable shapes of its own.
engine::Presentation deck_with(const std::string& frame) {
  Deck d = basic_deck(1);
  std::string& slide = d.parts["/ppt/slides/slide1.xml"];
  const std::string end = "</p:spTree>";
  slide.replace(slide.find(end), end.size(), frame + end);
  return load_deck(d);
}

// Besides plain text cells, the grid holds an empty cell with a body at (0, 1) and a cell without
// a body at (1, 2).
engine::Presentation grid_deck() { return deck_with(table_frame({{"a", "", "c"}, {"d", "e", "-"}, {"g", "h", "i"}})); }

// Rows and columns count from zero, so (2, 2) is the last cell of the 3 x 3 grid.
engine::CellAddress at(std::uint64_t row, std::uint64_t column) {
  return engine::CellAddress{engine::PartOwner::slide(0), {0}, row, column};
}

const dtab::TableCell& cell(const engine::Presentation& doc, std::uint64_t row, std::uint64_t column) {
  const dtab::TableCell* found = engine::find_table_cell(doc, at(row, column));
  EXPECT_NE(found, nullptr);
  return *found;
}

// Copies the part into a string because the view would not outlive the local package. Comparing
// two results shows whether an edit reached the slide's written form.
std::string slide_bytes(const engine::Presentation& doc) {
  auto package = engine::materialize_document_parts(doc, true);
  EXPECT_TRUE(package.has_value());
  return std::string(package->part_bytes("/ppt/slides/slide1.xml")->view());
}

TEST(TableCells, LookupsMissWithoutTakingThePart) {
  engine::Presentation doc = grid_deck();
  const std::string before = slide_bytes(doc);
  // Row 3 and column 3 are the first indexes past the grid. The last three addresses fail earlier
  // than the cell: no shape at {1}, an empty shape path, and no slide 4.
  const struct {
    engine::CellAddress address;
    bool found;
  } rows[] = {
      {at(0, 0), true},
      {at(2, 2), true},
      {at(3, 0), false},
      {at(0, 3), false},
      {engine::CellAddress{engine::PartOwner::slide(0), {1}, 0, 0}, false},
      {engine::CellAddress{engine::PartOwner::slide(0), {}, 0, 0}, false},
      {engine::CellAddress{engine::PartOwner::slide(4), {0}, 0, 0}, false},
  };
  // The mutable lookup is tried only on addresses that must miss. A hit may count as taking the
  // table for change, which would blur the byte comparison after the loop.
  for (const auto& row : rows) {
    EXPECT_EQ(engine::find_table_cell(doc, row.address) != nullptr, row.found);
    if (!row.found) {
      EXPECT_EQ(engine::find_table_cell_mut(doc, row.address), nullptr);
    }
  }
  // A miss leaves the table's source bytes standing.
  EXPECT_EQ(slide_bytes(doc), before);
}

TEST(TableCells, TextOfCellsWithAndWithoutABody) {
  engine::Presentation doc = grid_deck();
  EXPECT_EQ(engine::cell_plain_text(cell(doc, 0, 0)), "a");
  EXPECT_EQ(engine::cell_plain_text(cell(doc, 1, 2)), "");
  EXPECT_FALSE(cell(doc, 1, 2).text_body.has_value());
  // The cell starts without a text body, so setting text has to create one. "\r\n" and "\n" each
  // count as a single break: "x\r\ny\nz" becomes three paragraphs, which read back joined by "\n".
  engine::set_cell_text(*engine::find_table_cell_mut(doc, at(1, 2)), "x\r\ny\nz");
  EXPECT_EQ(engine::cell_plain_text(cell(doc, 1, 2)), "x\ny\nz");
  EXPECT_EQ(cell(doc, 1, 2).text_body->paragraphs.size(), 3u);
  EXPECT_NE(slide_bytes(doc).find("<a:t>z</a:t>"), std::string::npos);
}

TEST(TableCells, MarginsAndAnchorAreWrittenIntoTcPr) {
  engine::Presentation doc = deck_with(table_frame({{"~", "b"}}));
  EXPECT_FALSE(cell(doc, 0, 0).properties.has_value());
  // Reading margins from a cell without properties gives the default value instead of failing.
  EXPECT_EQ(engine::cell_margins(cell(doc, 0, 0)), engine::CellMargins{});
  dtab::TableCell* target = engine::find_table_cell_mut(doc, at(0, 0));
  // None where there is nothing creates nothing.
  EXPECT_FALSE(engine::set_cell_anchor(*target, std::nullopt));
  EXPECT_FALSE(target->properties.has_value());
  // The value is third in the initializer and comes back as top. The unset sides must produce no
  // attributes, hence the check below that marL is absent.
  engine::set_cell_margins(*target, {std::nullopt, std::nullopt, 91440, std::nullopt});
  // The result tells whether anything changed: true when the anchor goes from none to Ctr, false
  // when the same value is set again.
  EXPECT_TRUE(engine::set_cell_anchor(*target, dtab::CellAnchor::Ctr));
  EXPECT_FALSE(engine::set_cell_anchor(*target, dtab::CellAnchor::Ctr));
  EXPECT_EQ(engine::cell_margins(cell(doc, 0, 0)).top, 91440);
  EXPECT_EQ(engine::cell_anchor(cell(doc, 0, 0)), dtab::CellAnchor::Ctr);
  const std::string bytes = slide_bytes(doc);
  EXPECT_NE(bytes.find("marT=\"91440\""), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("anchor=\"ctr\""), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("marL"), std::string::npos) << bytes;
}

TEST(TableCells, FillAndBordersThroughTheFillTarget) {
  engine::Presentation doc = grid_deck();
  const auto target = engine::FillTarget::cell(engine::PartOwner::slide(0), {0}, 1, 1);
  // The result has two layers. The outer one says whether the target was found, the inner one
  // whether that cell has a fill, so an unfilled cell is a success holding nothing.
  auto before = engine::target_fill(doc, target);
  ASSERT_TRUE(before.has_value());
  EXPECT_FALSE(before->has_value());
  kavlo::dml::FillColor solid;
  solid.color.emplace();
  solid.color->value = kavlo::dml::RgbColor{kavlo::dml::Rgb{255, 0, 0}};
  ASSERT_TRUE(engine::set_fill(doc, target, kavlo::dml::FillChoice{solid}).has_value());
  auto after = engine::target_fill(doc, target);
  ASSERT_TRUE(after.has_value() && after->has_value());
  EXPECT_EQ(**after, kavlo::dml::FillChoice{solid});
  // Row 5 does not exist in the grid, so the setter reports failure.
  EXPECT_FALSE(engine::set_fill(doc, engine::FillTarget::cell(engine::PartOwner::slide(0), {0}, 5, 1),
                                kavlo::dml::FillChoice{solid})
                   .has_value());

  dtab::TableCell* c = engine::find_table_cell_mut(doc, at(2, 0));
  EXPECT_FALSE(engine::cell_border(*c, engine::CellBorder::Top).has_value());
  kavlo::dml::LineProperties line;
  line.w = 12700;
  engine::set_cell_border(*c, engine::CellBorder::Top, line);
  ASSERT_TRUE(engine::cell_border(cell(doc, 2, 0), engine::CellBorder::Top).has_value());
  EXPECT_FALSE(engine::cell_border(cell(doc, 2, 0), engine::CellBorder::Bottom).has_value());
  const std::string bytes = slide_bytes(doc);
  // The closed tag matches only if the width is written alone, with no other attributes or
  // children on the line.
  EXPECT_NE(bytes.find("<a:lnT w=\"12700\"/>"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("<a:srgbClr val=\"FF0000\"/>"), std::string::npos) << bytes;
}

TEST(TableCells, MergeWritesTheRegionAndCollectsTexts) {
  engine::Presentation doc = grid_deck();
  // Called on the bottom-right cell: the origin is still the top-left one.
  ASSERT_TRUE(engine::merge_cells(doc, at(1, 1), 0, 0).has_value());
  // Merge state expected for each cell. The origin carries both spans. (0, 1) continues it
  // sideways and keeps the row span of 2, (1, 0) continues it downwards and keeps the grid span of
  // 2, and (1, 1) carries both flags with spans of 1. (0, 2) lies outside the region and stays
  // untouched.
  const struct {
    std::uint64_t row, column;
    std::uint32_t row_span, grid_span;
    bool h, v;
  } rows[] = {
      {0, 0, 2, 2, false, false},
      {0, 1, 2, 1, true, false},
      {1, 0, 1, 2, false, true},
      {1, 1, 1, 1, true, true},
      {0, 2, 1, 1, false, false},
  };
  for (const auto& r : rows) {
    const dtab::TableCell& c = cell(doc, r.row, r.column);
    EXPECT_EQ(c.row_span, r.row_span) << r.row << "," << r.column;
    EXPECT_EQ(c.grid_span, r.grid_span) << r.row << "," << r.column;
    EXPECT_EQ(c.h_merge, r.h) << r.row << "," << r.column;
    EXPECT_EQ(c.v_merge, r.v) << r.row << "," << r.column;
  }
  // Texts are gathered row by row and the empty cell adds no blank line: "a", "", "d", "e" become
  // "a\nd\ne". The other cells lose their text but keep a body.
  EXPECT_EQ(engine::cell_plain_text(cell(doc, 0, 0)), "a\nd\ne");
  EXPECT_EQ(engine::cell_plain_text(cell(doc, 1, 0)), "");
  EXPECT_TRUE(cell(doc, 1, 1).text_body.has_value());
  EXPECT_TRUE(dtab::check_table_merges(*engine::table_at(doc, engine::PartOwner::slide(0), {0})).has_value());

  // Splitting resets spans and flags in the whole 2 x 2 region. The gathered text stays in the
  // origin and is not handed back to the cells it came from.
  ASSERT_TRUE(engine::split_cell(doc, at(0, 0)).has_value());
  for (std::uint64_t r = 0; r < 2; ++r)
    for (std::uint64_t c = 0; c < 2; ++c) {
      const dtab::TableCell& x = cell(doc, r, c);
      EXPECT_TRUE(x.row_span == 1 && x.grid_span == 1 && !x.h_merge && !x.v_merge);
    }
  EXPECT_EQ(engine::cell_plain_text(cell(doc, 0, 0)), "a\nd\ne");
}

TEST(TableCells, RefusalsLeaveTheTableAsItWas) {
  // An empty frame selects the 3 x 3 grid, and an empty message selects the branch for the uneven
  // table. The other coordinates matter only to merges. In the first row both corners are (1, 1),
  // a range of one cell.
  const struct {
    std::string frame;
    bool merge;
    engine::CellAddress address;
    std::uint64_t other_row, other_column;
    std::string message;
  } rows[] = {
      {"", true, at(1, 1), 1, 1, "merge cells failed: merge requires at least two cells"},
      {"", true, at(0, 0), 5, 0, "merge cells failed: merge coordinate is out of range"},
      {"", false, at(0, 0), 0, 0, "split cell failed: only a merge-origin cell can be split"},
      {"", true, engine::CellAddress{engine::PartOwner::slide(0), {1}, 0, 0}, 1, 1,
       "merge cells failed: shape owner is not a table"},
      {table_frame({{"a", "b"}, {"c"}}), true, at(0, 0), 0, 1, ""},
  };
  for (const auto& row : rows) {
    engine::Presentation doc = row.frame.empty() ? grid_deck() : deck_with(row.frame);
    if (row.message.empty()) {
      // A table in which one row lacks a cell refuses both edits.
      auto merged = engine::merge_cells(doc, at(0, 0), 0, 1);
      ASSERT_FALSE(merged.has_value());
      EXPECT_EQ(merged.error().message(), "merge cells failed: table does not have a rectangular explicit cell grid");
      auto split = engine::split_cell(doc, at(0, 0));
      ASSERT_FALSE(split.has_value());
      EXPECT_EQ(split.error().message(), "split cell failed: table does not have a rectangular explicit cell grid");
      continue;
    }
    const std::string before = slide_bytes(doc);
    auto done = row.merge ? engine::merge_cells(doc, row.address, row.other_row, row.other_column)
                          : engine::split_cell(doc, row.address);
    ASSERT_FALSE(done.has_value()) << row.message;
    EXPECT_EQ(done.error().message(), row.message);
    // Equal bytes show that the refusal came without a partial edit left in the slide.
    EXPECT_EQ(slide_bytes(doc), before) << row.message;
  }
  // Merging into a merged region is refused.
  engine::Presentation doc = grid_deck();
  ASSERT_TRUE(engine::merge_cells(doc, at(0, 0), 1, 1).has_value());
  // The range (1, 1) to (2, 2) shares only cell (1, 1) with the merged region, and that one cell
  // is enough for a refusal.
  auto again = engine::merge_cells(doc, at(1, 1), 2, 2);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "merge cells failed: merge range contains one or more merged cells");
  // (0, 1) belongs to the merged region but is not its origin, so it gets the same message as a
  // cell that was never merged.
  auto continuation = engine::split_cell(doc, at(0, 1));
  ASSERT_FALSE(continuation.has_value());
  EXPECT_EQ(continuation.error().message(), "split cell failed: only a merge-origin cell can be split");
}

}  // namespace

}  // namespace table_cells_test
