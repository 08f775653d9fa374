// Row and column edits around merged regions, the merge check, and cell
// merge and split.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dml/table/cell_text.h"
#include "dml/table/edits.h"
#include "dml/table/reader.h"
#include "dml/table/writer.h"

namespace kavlo::dml::table {
namespace table_edits_test {
namespace {

// Tables in these tests are written as short lists of cell strings, turned into XML and passed
// through read_table, so the edits work on models the reader made. The edits change a table in
// place, which is why the tests build a new one for nearly every step. Results are compared as the
// compact text that shape gives, and check_table_merges then confirms that the spans and flags
// still agree.
const std::string kNs = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

// The text goes in unescaped, so it must be valid as XML content. The bold run gives inserted
// cells some formatting to copy.
std::string body(const std::string& text) {
  return "<a:txBody><a:bodyPr/><a:p><a:r><a:rPr b=\"1\"/><a:t>" + text + "</a:t></a:r></a:p></a:txBody>";
}

// Cells are given as "text" or with a prefix of attributes: "rowSpan=\"2\"|A".
std::string cell(const std::string& given) {
  // The first bar divides attributes from text, so a string ending in a bar is a cell with
  // attributes and an empty run, as merge continuations are here. Without a bar the whole string
  // is text.
  auto bar = given.find('|');
  std::string attrs = bar == std::string::npos ? "" : " " + given.substr(0, bar);
  std::string text = bar == std::string::npos ? given : given.substr(bar + 1);
  // The margin of 7 is a mark: finding it on a new cell shows that the properties came from a
  // template cell.
  return "<a:tc" + attrs + ">" + body(text) + "<a:tcPr marL=\"7\"/></a:tc>";
}

// The first row sets the number of grid columns, and at(0) throws if there are no rows. Widths run
// 100, 200, 300 and heights 10, 20, 30, all different, so a copied width or height shows which
// column or row it came from.
TableModel table_of(const std::vector<std::vector<std::string>>& rows) {
  std::string s = "<a:tbl" + kNs + "><a:tblGrid>";
  for (std::size_t c = 0; c < rows.at(0).size(); ++c) s += "<a:gridCol w=\"" + std::to_string(100 * (c + 1)) + "\"/>";
  s += "</a:tblGrid>";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    s += "<a:tr h=\"" + std::to_string(10 * (r + 1)) + "\">";
    for (const auto& c : rows[r]) s += cell(c);
    s += "</a:tr>";
  }
  auto t = read_table(s + "</a:tbl>");
  // ASSERT_TRUE returns without a value and cannot be used in a function that returns a table, so
  // a failed read is recorded here and an empty model handed back.
  EXPECT_TRUE(t) << t.error().message();
  return t ? std::move(*t) : TableModel{};
}

// Paragraphs are joined with a slash, which makes text gathered by a merge visible as A/B/D. Items
// other than text runs are left out, and a dash marks a cell with no text body at all.
std::string plain_text(const TableCell& c) {
  if (!c.text_body) return "-";
  std::string out;
  for (std::size_t i = 0; i < c.text_body->paragraphs.size(); ++i) {
    if (i) out += "/";
    for (const auto& item : c.text_body->paragraphs[i].items)
      if (const auto* run = std::get_if<text::TextRun>(&item)) out += run->text.text;
  }
  return out;
}

// Each cell as text plus its shape: "A(2,1)" for spans, "h"/"v" for flags.
std::string shape(const TableModel& t) {
  // A blank ends each cell, so an empty unmerged cell shows as a lone blank and a new row of two
  // such cells as two blanks before the semicolon. Spans come before flags, as in (2,1)h.
  std::string out;
  for (const auto& row : t.rows) {
    for (const auto& c : row.cells) {
      out += plain_text(c);
      if (c.row_span != 1 || c.grid_span != 1) out += "(" + std::to_string(c.row_span) + "," + std::to_string(c.grid_span) + ")";
      if (c.h_merge) out += "h";
      if (c.v_merge) out += "v";
      out += " ";
    }
    out += "; ";
  }
  return out;
}

// A vertical merge of A over the cell below it in column 0, rows 1 and 2 of four.
TableModel vertical() {
  return table_of({{"x", "y"}, {"rowSpan=\"2\"|A", "b"}, {"vMerge=\"1\"|", "c"}, {"z", "w"}});
}

// The index is the place the new row takes, from 0 up to and including the row count. At 1, the
// origin's own row, the merge moves down whole. At 2 the new row falls inside it, so the origin
// grows from two rows to three and the new cell below it becomes a continuation. At 3 the merge
// has already ended and stays as it was.
TEST(TableEdits, InsertRowAroundAVerticalMerge) {
  TableModel before = vertical();
  ASSERT_TRUE(insert_table_row(before, 0));
  EXPECT_EQ(shape(before), "  ; x y ; A(2,1) b ; v c ; z w ; ");
  // A row put first takes its height from the old first row.
  EXPECT_EQ(before.rows[0].height, 10);
  TableModel at_origin = vertical();
  ASSERT_TRUE(insert_table_row(at_origin, 1));
  EXPECT_EQ(shape(at_origin), "x y ;   ; A(2,1) b ; v c ; z w ; ");
  TableModel inside = vertical();
  ASSERT_TRUE(insert_table_row(inside, 2));
  EXPECT_EQ(shape(inside), "x y ; A(3,1) b ; v  ; v c ; z w ; ");
  TableModel after = vertical();
  ASSERT_TRUE(insert_table_row(after, 3));
  EXPECT_EQ(shape(after), "x y ; A(2,1) b ; v c ;   ; z w ; ");
  TableModel end = vertical();
  ASSERT_TRUE(insert_table_row(end, 4));
  // A row put after the last one has no row at its index to copy, so it takes the height of the
  // row above, 40.
  EXPECT_EQ(end.rows[4].height, 40);
  EXPECT_EQ(shape(end), "x y ; A(2,1) b ; v c ; z w ;   ; ");
  // The new cells copy the template's cell properties and run formatting.
  const TableCell& fresh = end.rows[4].cells[0];
  EXPECT_EQ(fresh.properties->marL, 7);
  // The new cell shows no text, so the template run's formatting is kept as the paragraph's end
  // properties, ready for text typed later.
  ASSERT_TRUE(fresh.text_body->paragraphs[0].end_paragraph_run_properties);
  // Only properties and formatting are copied: attributes and the source key stay with the
  // template cell.
  EXPECT_TRUE(fresh.attributes.empty());
  EXPECT_FALSE(fresh.source_key);
  EXPECT_TRUE(check_table_merges(inside));
  EXPECT_TRUE(write_table(inside));
}

// Deleting the origin's row must not lose the merged text: A moves to the continuation below and
// its span drops from 2 to 1, while b goes with the row. Deleting the continuation only shortens
// the span. A merge that lies in one row disappears with that row.
TEST(TableEdits, DeleteRowsOfAMerge) {
  TableModel origin = vertical();
  ASSERT_TRUE(delete_table_row(origin, 1));
  EXPECT_EQ(shape(origin), "x y ; A c ; z w ; ");
  EXPECT_TRUE(check_table_merges(origin));
  TableModel above = vertical();
  ASSERT_TRUE(delete_table_row(above, 0));
  EXPECT_EQ(shape(above), "A(2,1) b ; v c ; z w ; ");
  TableModel continuation = vertical();
  ASSERT_TRUE(delete_table_row(continuation, 2));
  EXPECT_EQ(shape(continuation), "x y ; A b ; z w ; ");
  TableModel horizontal = table_of({{"gridSpan=\"2\"|A", "hMerge=\"1\"|"}, {"b", "c"}});
  ASSERT_TRUE(delete_table_row(horizontal, 0));
  EXPECT_EQ(shape(horizontal), "b c ; ");

  // Index 5 gets the range message even though the table has a single row, so the range is tested
  // before the rule that one row must stay. An insert may use index 1 here, just after the last
  // row, which makes 2 the first index refused.
  TableModel one = table_of({{"a"}});
  auto past = delete_table_row(one, 5);
  EXPECT_EQ(past.error().message(), "invalid value: row index 5 is out of range");
  EXPECT_EQ(delete_table_row(one, 0).error().message(), "invalid value: a table keeps at least one row");
  EXPECT_EQ(delete_table_column(one, 0).error().message(), "invalid value: a table keeps at least one column");
  EXPECT_EQ(insert_table_row(one, 2).error().message(), "invalid value: row index 2 is out of range");
  EXPECT_EQ(insert_table_column(one, 2).error().message(), "invalid value: column index 2 is out of range");
  EXPECT_EQ(set_table_column_width(one, 1, 5).error().message(), "invalid value: column index 1 is out of range");
}

TEST(TableEdits, ColumnsAroundAHorizontalMerge) {
  auto horizontal = [] { return table_of({{"x", "gridSpan=\"2\"|A", "hMerge=\"1\"|", "y"}, {"a", "b", "c", "d"}}); };
  TableModel inside = horizontal();
  ASSERT_TRUE(insert_table_column(inside, 2));
  // Column 2 lies between the origin and its continuation, so the first row gains another
  // continuation and the span grows to 3, while the unmerged second row gains a plain empty cell.
  EXPECT_EQ(shape(inside), "x A(1,3) h h y ; a b  c d ; ");
  // The new column copies the width of its left neighbour, 200.
  EXPECT_EQ(inside.grid.column_widths, (std::vector<std::int64_t>{100, 200, 200, 300, 400}));
  EXPECT_TRUE(check_table_merges(inside));
  TableModel at_origin = horizontal();
  ASSERT_TRUE(insert_table_column(at_origin, 1));
  EXPECT_EQ(shape(at_origin), "x  A(1,2) h y ; a  b c d ; ");
  TableModel left = horizontal();
  ASSERT_TRUE(delete_table_column(left, 0));
  EXPECT_EQ(shape(left), "A(1,2) h y ; b c d ; ");
  TableModel right = horizontal();
  ASSERT_TRUE(insert_table_column(right, 3));
  EXPECT_EQ(shape(right), "x A(1,2) h  y ; a b c  d ; ");
  TableModel removed = horizontal();
  // The origin's column goes but its text stays: A passes to the former continuation, whose span
  // falls to 1.
  ASSERT_TRUE(delete_table_column(removed, 1));
  EXPECT_EQ(shape(removed), "x A y ; a c d ; ");
  EXPECT_TRUE(check_table_merges(removed));
  // At index 0 there is no left neighbour, so the old first column supplies the width.
  TableModel first = table_of({{"a"}, {"b"}});
  ASSERT_TRUE(insert_table_column(first, 0));
  EXPECT_EQ(first.grid.column_widths, (std::vector<std::int64_t>{100, 100}));
  std::string written = *write_table(first);
  EXPECT_NE(written.find("<a:tblGrid><a:gridCol w=\"100\"/><a:gridCol w=\"100\"/></a:tblGrid>"), std::string::npos);
}

// The reader accepts a row with fewer cells than grid columns, so the edits and the merge check
// have to refuse such a table themselves.
TEST(TableEdits, RefuseNonRectangularGrids) {
  auto t = read_table("<a:tbl" + kNs + "><a:tblGrid><a:gridCol w=\"1\"/><a:gridCol w=\"1\"/></a:tblGrid>"
                      "<a:tr h=\"1\"><a:tc/><a:tc/></a:tr><a:tr h=\"1\"><a:tc/></a:tr></a:tbl>");
  ASSERT_TRUE(t);
  const std::string message = "invalid value: table does not have a rectangular explicit cell grid";
  EXPECT_EQ(insert_table_row(*t, 0).error().message(), message);
  EXPECT_EQ(delete_table_row(*t, 0).error().message(), message);
  EXPECT_EQ(insert_table_column(*t, 0).error().message(), message);
  EXPECT_EQ(delete_table_column(*t, 0).error().message(), message);
  EXPECT_EQ(check_table_merges(*t).error().message(), message);
  auto past = table_of({{"rowSpan=\"3\"|a"}, {"vMerge=\"1\"|"}});
  EXPECT_EQ(check_table_merges(past).error().message(), "invalid value: merge origin span exceeds the table grid");
}

TEST(TableEdits, MergeCheck) {
  EXPECT_TRUE(check_table_merges(table_of({{"a", "b"}})));
  EXPECT_EQ(check_table_merges(table_of({{"a", "hMerge=\"1\"|"}})).error().message(),
            "invalid value: table merge continuation has no matching origin");
  EXPECT_EQ(check_table_merges(table_of({{"gridSpan=\"2\"|a", "b"}})).error().message(),
            "invalid value: table merge continuation has no matching origin");
  // The second cell is covered by the first one's span and is an origin itself, which counts as an
  // overlap. A covered plain cell, as in the case before, is reported as a missing match instead.
  EXPECT_EQ(check_table_merges(table_of({{"gridSpan=\"2\"|a", "rowSpan=\"2\"|b"}, {"c", "d"}})).error().message(),
            "invalid value: overlapping table merges");
}

TEST(TableEdits, OverlappingRegionsAreRefusedBeforeTheirWorkGrows) {
  // Every cell an origin reaching the last row and column: regions overlap.
  std::vector<std::vector<std::string>> rows(3, std::vector<std::string>(3));
  // Spans are 3 - r by 3 - c, so all of them end exactly at the table's edge and none fails the
  // span check: cell (0,0) covers 3 by 3 and cell (1,1) covers 2 by 2.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      rows[r][c] = "rowSpan=\"" + std::to_string(3 - r) + "\" gridSpan=\"" + std::to_string(3 - c) + "\"|x";
  // The last cell's span would be 1 by 1, which is no merge.
  rows[2][2] = "x";
  TableModel t = table_of(rows);
  const TableModel before = t;
  EXPECT_EQ(insert_table_row(t, 1).error().message(), "invalid value: overlapping table merges");
  EXPECT_EQ(check_table_merges(t).error().message(), "invalid value: overlapping table merges");
  EXPECT_EQ(t, before);
}

TEST(TableEdits, ColumnMetadataAndWidths) {
  auto t = read_table("<a:tbl" + kNs + "><a:tblGrid><a:gridCol w=\"5\"><a:extLst>1</a:extLst></a:gridCol>"
                      "<a:gridCol w=\"5\"><a:extLst>2</a:extLst></a:gridCol><a:gridCol w=\"5\"><a:extLst>3</a:extLst></a:gridCol></a:tblGrid>"
                      "<a:tr h=\"1\"><a:tc/><a:tc/><a:tc/></a:tr></a:tbl>");
  ASSERT_TRUE(t);
  ASSERT_TRUE(set_table_column_width(*t, 1, 9));
  // The column's record must follow the new width along with the model.
  EXPECT_EQ(t->grid.column_records[1].recorded_width, 9);
  ASSERT_TRUE(delete_table_column(*t, 0));
  // Records move with their columns: after the first is deleted, the old second one, holding
  // extension 2, stands at index 0.
  EXPECT_EQ(t->grid.column_records[0].children, std::vector<std::string>{"<a:extLst>2</a:extLst>"});
  ASSERT_TRUE(insert_table_column(*t, 2));
  // An inserted column copies no child elements from its neighbour.
  EXPECT_TRUE(t->grid.column_records[2].children.empty());
  EXPECT_TRUE(write_table(*t));
}

TEST(TableEdits, MergeAndSplit) {
  TableModel t = table_of({{"A", "B", "c"}, {"", "D", "e"}});
  // The two corners may come in either order; here the bottom right is given first.
  ASSERT_TRUE(merge_table_cells(t, 1, 1, 0, 0));
  // Text is gathered row by row and the empty cell adds nothing, giving A/B/D. Besides its flag,
  // the other cell of the top row keeps the row span and the other cell of the left column keeps
  // the column span.
  EXPECT_EQ(shape(t), "A/B/D(2,2) (2,1)h c ; (1,2)v hv e ; ");
  EXPECT_TRUE(check_table_merges(t));
  EXPECT_EQ(merge_table_cells(t, 0, 2, 1, 1).error(), "merge range contains one or more merged cells");
  EXPECT_EQ(merge_table_cells(t, 0, 2, 0, 2).error(), "merge requires at least two cells");
  EXPECT_EQ(merge_table_cells(t, 0, 2, 0, 3).error(), "merge coordinate is out of range");
  // This cell has a row span of 2 but is a continuation, so a span alone does not make an origin.
  EXPECT_EQ(split_table_cell(t, 0, 1).error(), "only a merge-origin cell can be split");
  EXPECT_EQ(split_table_cell(t, 2, 0).error(), "split coordinate is out of range");
  ASSERT_TRUE(split_table_cell(t, 0, 0));
  // Splitting resets spans and flags but does not hand the text back: all of it stays in the
  // origin.
  EXPECT_EQ(shape(t), "A/B/D  c ;   e ; ");
}

TEST(TableEdits, MergeAndSplitThatCannotBeWrittenChangeNothing) {
  TableModel t = table_of({{"A", "B", "c"}});
  CellProperties bad;
  LineProperties wide;
  wide.w = kMaxLineWidth + 1;
  // The line that is too wide sits on the third cell, outside the merged range, yet the merge is
  // refused because the result could not be written.
  bad.lnL = wide;
  t.rows.edit(0).cells[2].properties = bad;
  const TableModel before = t;
  auto merged = merge_table_cells(t, 0, 0, 0, 1);
  ASSERT_FALSE(merged);
  EXPECT_NE(merged.error().find("20116800"), std::string::npos) << merged.error();
  EXPECT_EQ(t, before);
  EXPECT_EQ(shape(t), "A B c ; ");
}

// An edit of a copy of a table copies only the rows it changes: the others
// stay one record with the original's, and the original is unchanged.
TEST(TableEdits, EditsOfACopyShareTheRowsTheyLeaveAlone) {
  struct Case {
    const char* name;
    std::function<bool(TableModel&)> edit;
    // For each row after the edit, the row of the original it still shares,
    // or -1 for a row made or copied by the edit.
    std::vector<int> shared_with;
  };
  // Inserting at 2 shows the pattern. Original row 1 is copied because its origin's span changes,
  // the new row is fresh, and original rows 2 and 3 are only moved, so they stay shared at
  // positions 3 and 4. A new column adds a cell to every row and shares none.
  const std::vector<Case> cases = {
      {"insert row first", [](TableModel& t) { return insert_table_row(t, 0).has_value(); }, {-1, 0, 1, 2, 3}},
      {"insert row last", [](TableModel& t) { return insert_table_row(t, 4).has_value(); }, {0, 1, 2, 3, -1}},
      {"insert row inside a merge", [](TableModel& t) { return insert_table_row(t, 2).has_value(); },
       {0, -1, -1, 2, 3}},
      {"delete row above a merge", [](TableModel& t) { return delete_table_row(t, 0).has_value(); }, {1, 2, 3}},
      {"delete a merge's continuation row", [](TableModel& t) { return delete_table_row(t, 2).has_value(); },
       {0, -1, 3}},
      {"delete a merge's origin row", [](TableModel& t) { return delete_table_row(t, 1).has_value(); }, {0, -1, 3}},
      {"set a column width", [](TableModel& t) { return set_table_column_width(t, 1, 555).has_value(); },
       {0, 1, 2, 3}},
      {"merge two cells of one row", [](TableModel& t) { return merge_table_cells(t, 3, 0, 3, 1).has_value(); },
       {0, 1, 2, -1}},
      {"insert a column", [](TableModel& t) { return insert_table_column(t, 1).has_value(); }, {-1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    const TableModel original = vertical();
    const std::string written = *write_table(original);
    TableModel copy = original;
    ASSERT_TRUE(c.edit(copy)) << c.name;
    EXPECT_EQ(*write_table(original), written) << c.name;
    ASSERT_EQ(copy.rows.size(), c.shared_with.size()) << c.name;
    for (std::size_t r = 0; r < copy.rows.size(); ++r) {
      const int expected = c.shared_with[r];
      // Each row is compared with all original rows, so -1 demands that none matches.
      for (std::size_t o = 0; o < original.rows.size(); ++o)
        EXPECT_EQ(copy.rows.same(r, original.rows, o), static_cast<int>(o) == expected)
            << c.name << ": row " << r << " against original row " << o;
    }
    EXPECT_TRUE(check_table_merges(copy)) << c.name;
  }
}

// A row changed through a copy is the copy's alone.
TEST(TableEdits, ARowChangedThroughACopyLeavesTheOriginalAlone) {
  TableModel original = vertical();
  TableModel copy = original;
  // A row must be changed through edit, which separates it from the other table first.
  copy.rows.edit(3).height = 99;
  EXPECT_EQ(original.rows[3].height, 40);
  EXPECT_EQ(copy.rows[3].height, 99);
  EXPECT_FALSE(copy.rows.same(3, original.rows, 3));
  EXPECT_TRUE(copy.rows.same(2, original.rows, 2));
  // Once the copy holds the row alone, a second change does not copy it again.
  const TableRow* held = &copy.rows[3];
  copy.rows.edit(3).height = 98;
  // An unchanged address shows that no second copy was made.
  EXPECT_EQ(&copy.rows[3], held);
  EXPECT_NE(copy, original);
  // Equality goes by content: once the height is 40 again the tables are equal, though row 3 is no
  // longer shared.
  copy.rows.edit(3).height = 40;
  EXPECT_EQ(copy, original);
}

}  // namespace
}  // namespace table_edits_test
}  // namespace kavlo::dml::table
