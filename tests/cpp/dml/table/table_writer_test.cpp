// Writing tables and cells: canonical form, retained texts at their slots,
// fragments beside their old neighbours after edits, and writer refusals.
#include <gtest/gtest.h>

#include <string>

#include "dml/table/cell_properties.h"
#include "dml/table/edits.h"
#include "dml/table/equality.h"
#include "dml/table/reader.h"
#include "dml/table/writer.h"

namespace kavlo::dml::table {
namespace table_writer_test {
namespace {

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
// Starts with a space so it can follow an element name directly.
const std::string kNs = " xmlns:a=\"" + kA + "\"";

// A failed read is recorded and an empty table returned, so the test runs on instead of
// dereferencing an error.
TableModel read_ok(const std::string& text) {
  auto t = read_table(text);
  EXPECT_TRUE(t) << t.error().message() << "\n" << text;
  return t ? std::move(*t) : TableModel{};
}

// A refused write is recorded and gives an empty string, which then fails the caller's comparison
// as well.
std::string write_ok(const TableModel& t) {
  auto w = write_table(t);
  EXPECT_TRUE(w) << w.error().message();
  return w ? *w : std::string();
}

// A table of `rows` rows of `cols` bare cells, with extra row content.
std::string grid_table(int rows, int cols, const std::string& between = "") {
  // Widths count up from 100 and heights from 10, so a column or row can be recognised in the
  // output by its number after an edit has moved it.
  std::string s = "<a:tbl" + kNs + "><a:tblGrid>";
  for (int c = 0; c < cols; ++c) s += "<a:gridCol w=\"" + std::to_string(100 + c) + "\"/>";
  s += "</a:tblGrid>";
  for (int r = 0; r < rows; ++r) {
    s += "<a:tr h=\"" + std::to_string(10 + r) + "\">";
    for (int c = 0; c < cols; ++c) s += "<a:tc/>";
    s += "</a:tr>";
    if (r + 1 < rows) s += between.empty() ? "" : "<x:f" + std::to_string(r) + " xmlns:x=\"urn:x\"/>";
  }
  return s + "</a:tbl>";
}

// The cell text does not declare the prefix a, so the binding is passed in as if inherited from an
// enclosing element. Errors from reading and from writing come back in the same "error: " form.
std::string cell_round_trip(const std::string& cell) {
  auto c = read_table_cell(cell, {{"a", kA}});
  if (!c) return "error: " + c.error().message();
  auto w = table_cell_xml(*c);
  return w ? *w : "error: " + w.error().message();
}

TEST(TableCellWriter, CanonicalFormAndRetainedTexts) {
  // Defaults disappear: rowSpan="1" and vMerge="0" are not written, "true" becomes 1 and "+5"
  // becomes 5. An empty a:tcPr is still written, because having properties differs from having
  // none. Unknown attributes follow the known ones with their original spacing and quotes, hence
  // the two spaces before foo. The prefix d is rewritten to a, but its declaration stays on the
  // element.
  const std::pair<std::string, std::string> cases[] = {
      {"<a:tc><a:tcPr/></a:tc>", "<a:tc><a:tcPr/></a:tc>"},
      {"<a:tc></a:tc>", "<a:tc/>"},
      {"<a:tc rowSpan=\"1\" gridSpan=\"2\" hMerge=\"true\" vMerge=\"0\"/>", "<a:tc gridSpan=\"2\" hMerge=\"1\"/>"},
      {"<a:tc><a:tcPr marL=\"-12700\" marT=\"+5\" anchor=\"ctr\"/></a:tc>",
       "<a:tc><a:tcPr marL=\"-12700\" marT=\"5\" anchor=\"ctr\"/></a:tc>"},
      {"<a:tc><a:tcPr  foo='x&amp;y' marL=\"1\"/></a:tc>", "<a:tc><a:tcPr marL=\"1\"  foo='x&amp;y'/></a:tc>"},
      {"<a:tc><a:tcPr><a:extLst/><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill><a:lnB w=\"0\"/><a:x/></a:tcPr></a:tc>",
       "error: invalid value: a:tcPr children violate schema order"},
      {"<a:tc><a:tcPr><a:u/><a:lnL w=\"12700\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:lnL>"
       "<a:lnB w=\"0\"/><a:v/><a:cell3D/><a:noFill/><a:extLst/></a:tcPr></a:tc>",
       "<a:tc><a:tcPr><a:u/><a:lnL w=\"12700\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:lnL>"
       "<a:lnB w=\"0\"/><a:v/><a:cell3D/><a:noFill/><a:extLst/></a:tcPr></a:tc>"},
      {"<a:tc><a:txBody><a:bodyPr/><a:p/></a:txBody><a:between/><a:tcPr/></a:tc>",
       "<a:tc><a:txBody><a:bodyPr/><a:p/></a:txBody><a:between/><a:tcPr/></a:tc>"},
      // An end tag with white space before ">" is renamed with its start tag.
      {"<a:tc><a:tcPr><a:lnL w=\"12700\"><a:noFill/></a:lnL ></a:tcPr></a:tc>",
       "<a:tc><a:tcPr><a:lnL w=\"12700\"><a:noFill/></a:lnL></a:tcPr></a:tc>"},
      {"<a:tc><d:tcPr xmlns:d=\"" + kA + "\"><d:lnL w=\"12700\"/></d:tcPr></a:tc>",
       "<a:tc><a:tcPr xmlns:d=\"" + kA + "\"><a:lnL w=\"12700\"/></a:tcPr></a:tc>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cell_round_trip(in), out) << in;
}

TEST(TableCellWriter, LabelsAndRefusals) {
  auto cell = read_table_cell("<a:tc><a:tcPr><a:lnTlToBr/><a:lnBlToTr/><a:cell3D/></a:tcPr></a:tc>", {{"a", kA}});
  ASSERT_TRUE(cell) << cell.error().message();
  // Labels are not merged: two diagonals give two entries, in document order.
  EXPECT_EQ(cell->properties->unsupported_features,
            (std::vector<std::string>{"diagonal border", "diagonal border", "3-D properties"}));
  // The reader is bypassed here, since an edited model can hold a span that is out of range. The
  // writer has to catch it and leave `out` untouched.
  cell->row_span = 0;
  std::string out = "keep";
  auto written = write_table_cell(out, *cell);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "invalid value: a:tc spans must be positive");
  EXPECT_EQ(out, "keep");
}

TEST(TableCellWriter, StandaloneCellDeclaresThePrefix) {
  TableCell cell;
  cell.grid_span = 2;
  EXPECT_EQ(*table_cell_xml_with_namespace(cell), "<a:tc gridSpan=\"2\"" + kNs + "/>");
  // A cell that already carries xmlns:a must not get a second declaration, since a repeated
  // attribute is not well-formed XML.
  cell.attributes.push_back({"xmlns:a", kA});
  EXPECT_EQ(*table_cell_xml_with_namespace(cell), "<a:tc gridSpan=\"2\"" + kNs + "/>");
  cell.attributes.clear();
  cell.grid_span = 1;
  // Empty properties still produce an a:tcPr, and the declaration goes on the a:tc alone.
  cell.properties = CellProperties{};
  EXPECT_EQ(*table_cell_xml_with_namespace(cell), "<a:tc" + kNs + "><a:tcPr/></a:tc>");
}

TEST(TableWriter, CanonicalTable) {
  // Each part of the input is in a form the writer changes: the declaration comes after x, the
  // flags use "on" and an explicit "0", and the numbers have a sign or leading zeros. The escaped
  // ampersand in the style id must come out escaped once, not twice.
  TableModel t = read_ok("<a:tbl x=\"1\"" + kNs + "><a:tblPr firstRow=\"on\" bandRow=\"0\"><a:tableStyleId>{A&amp;B}</a:tableStyleId></a:tblPr>"
                         "<a:tblGrid><a:gridCol w=\"+0100\"/></a:tblGrid><a:tr h=\"010\"><a:tc/></a:tr></a:tbl>");
  EXPECT_EQ(write_ok(t), "<a:tbl" + kNs + " x=\"1\"><a:tblPr firstRow=\"1\"><a:tableStyleId>{A&amp;B}</a:tableStyleId></a:tblPr>"
                         "<a:tblGrid><a:gridCol w=\"100\"/></a:tblGrid><a:tr h=\"10\"><a:tc/></a:tr></a:tbl>");
  // grid_table starts with exactly this root tag, so its length is the offset just inside the
  // table, where a:tblPr belongs.
  TableModel zero = read_ok(grid_table(1, 1).insert(std::string("<a:tbl" + kNs + ">").size(), "<a:tblPr bandCol=\"0\"/>"));
  TableModel absent = read_ok(grid_table(1, 1).insert(std::string("<a:tbl" + kNs + ">").size(), "<a:tblPr/>"));
  EXPECT_EQ(write_ok(zero), write_ok(absent));
  EXPECT_TRUE(tables_equal(zero, absent));
  TableModel none = read_ok(grid_table(1, 1));
  // A flag set to 0 equals a flag left out, but an a:tblPr with no content does not equal a
  // missing one.
  EXPECT_FALSE(tables_equal(zero, none));
  EXPECT_EQ(write_ok(none).find("tblPr"), std::string::npos);

  TableModel empty = none;
  empty.rows.clear();
  EXPECT_EQ(write_table(empty).error().message(), "missing required element: at least one a:tr");
  TableModel no_cells = none;
  // Rows are changed through edit().
  no_cells.rows.edit(0).cells.clear();
  EXPECT_EQ(write_table(no_cells).error().message(), "missing required element: at least one a:tc");
}

// Appended to a part's text, a table comes out as written alone; a table the
// writer refuses leaves the text as it was.
TEST(TableWriter, AppendedToTextBeforeIt) {
  TableModel t = read_ok(grid_table(2, 3));
  std::string out = "<p:x>";
  ASSERT_TRUE(append_table(out, t));
  EXPECT_EQ(out, "<p:x>" + write_ok(t));
  TableModel empty = t;
  empty.rows.clear();
  TableModel no_cells = t;
  // The bad row is the second one, so the first could already have been appended when the refusal
  // comes. The caller's text must still end up as it was.
  no_cells.rows.edit(1).cells.clear();
  for (const TableModel* bad : {&empty, &no_cells}) {
    std::string kept = "<p:x>";
    EXPECT_FALSE(append_table(kept, *bad));
    EXPECT_EQ(kept, "<p:x>");
  }
}

TEST(TableWriter, FragmentsFollowTheirRows) {
  // Four rows with a fragment between rows 1 and 2 (slot 4) and one after the last.
  std::string text = grid_table(4, 1);
  std::string marker = "<a:tr h=\"12\">";
  // Inserting before the row of height 12 puts the fragment between heights 11 and 12. Those two
  // rows are what the edits below are measured against.
  text.insert(text.find(marker), "<a:mid/>");
  text.insert(text.rfind("</a:tbl>"), "<a:extLst/>");
  const TableModel base = read_ok(text);
  // Gives the heights of the nearest rows before and after `what`, or "-" where there is none. It
  // reads exactly two digits, which suits heights that start at 10: a fragment between the second
  // and third rows gives "11|12".
  auto row_heights_around = [](const std::string& w, const std::string& what) {
    auto at = w.find(what);
    auto before = w.rfind("h=\"", at);
    auto after = w.find("h=\"", at);
    std::string b = before == std::string::npos ? "-" : w.substr(before + 3, 2);
    std::string a = after == std::string::npos ? "-" : w.substr(after + 3, 2);
    return b + "|" + a;
  };
  {
    TableModel t = base;
    // The insertion shifts the rows behind it by one, so a fragment kept at slot 4 would land
    // between heights 10 and 11. It has to move with its neighbours.
    ASSERT_TRUE(insert_table_row(t, 0));
    EXPECT_EQ(row_heights_around(write_ok(t), "<a:mid/>"), "11|12");
  }
  {
    TableModel t = base;
    ASSERT_TRUE(insert_table_row(t, 1));
    EXPECT_EQ(row_heights_around(write_ok(t), "<a:mid/>"), "11|12");
  }
  {
    TableModel t = base;
    // The row right after the fragment is removed, so the next surviving row, height 13, takes its
    // place.
    ASSERT_TRUE(delete_table_row(t, 2));
    EXPECT_EQ(row_heights_around(write_ok(t), "<a:mid/>"), "11|13");
  }
  {
    TableModel t = base;
    // Index 4 is one past the last row, so this appends. The closing a:extLst must stay behind the
    // new row.
    ASSERT_TRUE(insert_table_row(t, 4));
    std::string w = write_ok(t);
    EXPECT_TRUE(w.ends_with("</a:tr><a:extLst/></a:tbl>")) << w;
  }
  {
    std::string three = grid_table(3, 1);
    three.insert(three.find("<a:tr h=\"12\">"), "<a:mid/>");
    TableModel t = read_ok(three);
    // Here the deleted row was the last one and no later row remains, so the fragment ends up at
    // the end of the table.
    ASSERT_TRUE(delete_table_row(t, 2));
    EXPECT_TRUE(write_ok(t).ends_with("</a:tr><a:mid/></a:tbl>"));
  }
}

TEST(TableWriter, RowFragmentsFollowTheirCells) {
  std::string text = "<a:tbl" + kNs + "><a:tblGrid><a:gridCol w=\"1\"/><a:gridCol w=\"2\"/></a:tblGrid>"
                     "<a:tr h=\"1\"><a:tc><a:tcPr marL=\"1\"/></a:tc><a:between/><a:tc><a:tcPr marL=\"2\"/></a:tc></a:tr></a:tbl>";
  TableModel t = read_ok(text);
  // The new cell goes in front of both old ones. The fragment must stay between the cells with
  // marL 1 and 2 instead of keeping its old index.
  ASSERT_TRUE(insert_table_column(t, 0));
  std::string w = write_ok(t);
  EXPECT_NE(w.find("<a:tcPr marL=\"1\"/></a:tc><a:between/><a:tc><a:tcPr marL=\"2\"/>"), std::string::npos) << w;
}

TEST(TableWriter, GridColumnRecordsFollowTheirColumns) {
  std::string text = "<a:tbl" + kNs + "><a:tblGrid><a:gridCol w=\"100\" k=\"v\"><a:extLst><a:ext uri=\"id1\"/></a:extLst></a:gridCol>"
                     "<a:gridCol w=\"200\"><a:extLst><a:ext uri=\"id2\"/></a:extLst></a:gridCol></a:tblGrid>"
                     "<a:tr h=\"1\"><a:tc/><a:tc/></a:tr></a:tbl>";
  TableModel t = read_ok(text);
  // The new column has width 100, the same as the column it was put before, yet the attribute and
  // extension stay with the old column. Width alone does not decide who owns a record.
  ASSERT_TRUE(insert_table_column(t, 0));
  std::string w = write_ok(t);
  EXPECT_NE(w.find("<a:tblGrid><a:gridCol w=\"100\"/><a:gridCol w=\"100\" k=\"v\"><a:extLst><a:ext uri=\"id1\"/></a:extLst></a:gridCol>"
                   "<a:gridCol w=\"200\"><a:extLst><a:ext uri=\"id2\"/></a:extLst></a:gridCol></a:tblGrid>"),
            std::string::npos)
      << w;
  // Index 1 is now the original first column. Its record goes with it, and the inserted column
  // does not inherit it.
  ASSERT_TRUE(delete_table_column(t, 1));
  w = write_ok(t);
  EXPECT_NE(w.find("<a:tblGrid><a:gridCol w=\"100\"/><a:gridCol w=\"200\"><a:extLst><a:ext uri=\"id2\"/></a:extLst></a:gridCol></a:tblGrid>"),
            std::string::npos)
      << w;

  // Widths changed behind the records' back so that the pairing is uncertain.
  TableModel ambiguous = read_ok(text);
  // Neither 300 matches a recorded width of 100 or 200, and the two are equal to each other. The
  // writer refuses instead of attaching metadata to the wrong column.
  ambiguous.grid.column_widths = {300, 300};
  auto refused = write_table(ambiguous);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "invalid value: edited table grid is ambiguous because preserved column metadata cannot be associated reliably");
}

// Cells that kept their recorded positions place the row's fragments by
// slot, in list order within a slot, whether or not the list is ordered by
// slot; a slot past the cells goes after the last one.
TEST(TableWriter, FragmentsOfAnUneditedRowStandAtTheirSlots) {
  const std::string head = "<a:tbl" + kNs + "><a:tblGrid><a:gridCol w=\"1\"/><a:gridCol w=\"2\"/></a:tblGrid>";
  TableModel t = read_ok(head + "<a:tr h=\"1\"><a:tc/><a:tc/></a:tr></a:tbl>");
  TableRow& row = t.rows.edit(0);
  struct Case {
    const char* name;
    Fragments fragments;
    const char* row_text;
  };
  // With two cells, slot 0 is before the first, 1 between them and 2 after the last. Slot 7 or 9
  // also lands at the end. Everything from slot 2 up shares that end position in list order, so in
  // the last case slot 3 is written before slot 2.
  const Case cases[] = {
      {"ordered", {{"<a:a/>", 0}, {"<a:b/>", 1}, {"<a:c/>", 2}, {"<a:d/>", 7}},
       "<a:tr h=\"1\"><a:a/><a:tc/><a:b/><a:tc/><a:c/><a:d/></a:tr>"},
      {"unordered", {{"<a:p2/>", 2}, {"<a:p0/>", 0}, {"<a:p9/>", 9}, {"<a:p1/>", 1}, {"<a:q0/>", 0}},
       "<a:tr h=\"1\"><a:p0/><a:q0/><a:tc/><a:p1/><a:tc/><a:p2/><a:p9/></a:tr>"},
      {"past the end first", {{"<a:e/>", 3}, {"<a:f/>", 2}},
       "<a:tr h=\"1\"><a:tc/><a:tc/><a:e/><a:f/></a:tr>"},
  };
  for (const Case& c : cases) {
    // Only the fragments change between cases, so the cells keep their recorded positions
    // throughout.
    row.fragments = c.fragments;
    EXPECT_EQ(write_ok(t), head + c.row_text + "</a:tbl>") << c.name;
  }
  // A cell whose key moved goes through the association instead: the
  // fragment stays before the recorded cell it preceded.
  row.fragments = {{"<a:b/>", 1}};
  // The fragment stood before the second recorded cell. After the swap that cell is first, so the
  // fragment is written ahead of both cells.
  std::swap(row.cells[0], row.cells[1]);
  // Without properties both cells would be written as <a:tc/> and the output could not show which
  // one came first.
  row.cells[0].properties = CellProperties{};
  EXPECT_EQ(write_ok(t), head + "<a:tr h=\"1\"><a:b/><a:tc><a:tcPr/></a:tc><a:tc/></a:tr></a:tbl>");
}

// The same for the rows of a table, whose fragments start at slot 2.
TEST(TableWriter, FragmentsOfUneditedRowsStandAtTheirSlots) {
  TableModel t = read_ok(grid_table(2, 1));
  // The same five fragments in two different list orders must give the same text, since no two
  // share a slot.
  const Fragments lists[] = {
      {{"<a:zero/>", 0}, {"<a:x/>", 2}, {"<a:one/>", 1}, {"<a:y/>", 3}, {"<a:z/>", 4}},
      {{"<a:z/>", 4}, {"<a:one/>", 1}, {"<a:y/>", 3}, {"<a:x/>", 2}, {"<a:zero/>", 0}},
  };
  for (const Fragments& fragments : lists) {
    t.fragments = fragments;
    const std::string w = write_ok(t);
    // This table has no a:tblPr, so slots 0 and 1 meet in front of the grid, still in slot order.
    EXPECT_NE(w.find("><a:zero/><a:one/><a:tblGrid>"), std::string::npos) << w;
    // Row r takes the fragment of slot r + 2 before it, so with two rows slot 4 is the end of the
    // table.
    EXPECT_NE(w.find("</a:tblGrid><a:x/><a:tr h=\"10\"><a:tc/></a:tr><a:y/><a:tr h=\"11\"><a:tc/></a:tr><a:z/></a:tbl>"),
              std::string::npos)
        << w;
  }
}

TEST(TableWriter, WriteReadIsAFixedPoint) {
  // Unknown elements or attributes sit at the table, properties, grid, row and cell levels. The
  // text is already in the writer's own form, which is why the last check can ask for the input
  // byte for byte.
  std::string text = "<a:tbl" + kNs + " xmlns:r=\"urn:r\"><a:extLst/><a:tblPr rtl=\"1\"><a:u/><a:tableStyleId></a:tableStyleId><a:v/></a:tblPr>"
                     "<a:w/><a:tblGrid a=\"b\"><a:y/><a:gridCol w=\"5\"/><a:z/></a:tblGrid><a:t/>"
                     "<a:tr h=\"1\" q=\"r\"><a:s/><a:tc rowSpan=\"2\"><a:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p></a:txBody>"
                     "<a:tcPr marR=\"3\" anchor=\"b\"/><a:after/></a:tc><a:e/></a:tr>"
                     "<a:tr h=\"2\"><a:tc vMerge=\"1\"/></a:tr></a:tbl>";
  TableModel t = read_ok(text);
  std::string once = write_ok(t);
  TableModel again = read_ok(once);
  // Writing the reread model must change nothing further, so repeated saves do not drift.
  EXPECT_EQ(write_ok(again), once);
  EXPECT_TRUE(tables_equal(t, again));
  EXPECT_EQ(once, text);
}

}  // namespace
}  // namespace table_writer_test
}  // namespace kavlo::dml::table
