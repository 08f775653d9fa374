/*
 * Builds DrawingML tables and table style lists from XML fragments, resolves them against a slide
 * context, and checks the prepared cells: spans, fills, borders, margins and text. String helpers
 * write the XML, table() and style_list() parse it, and a Page supplies the styles, master, theme
 * and link targets. The Page also gathers diagnostics and paragraph directions, and both lists
 * carry over from one call to the next, so tests about repeated messages resolve several tables on
 * one Page. Some tests bypass Page::resolve and call the style choice, the region cascade or the
 * cell functions directly.
 */
#include "scene/table_content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dml/table/builtin_styles.h"
#include "dml/table/reader.h"
#include "dml/table/style_reader.h"
#include "paint_fixtures.h"
#include "pml/parts/slide_part.h"
#include "typed_tree.h"

namespace kavlo::scene {
namespace table_content_test {
namespace {

using dml::table::TableModel;
using dml::table::TableStyleList;

// Starts with a space so that it can follow a tag name directly, as in "<a:tbl" + kNs. The r
// prefix is declared as well because hyperlink runs refer to their relationship through r:id.
const std::string kNs = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

std::string srgb(const std::string& hex) { return "<a:srgbClr val=\"" + hex + "\"/>"; }
std::string solid_fill(const std::string& hex) { return "<a:solidFill>" + srgb(hex) + "</a:solidFill>"; }
// Width is in EMU, 12700 to the point, so ln(25400, ...) is a 2 pt line. The border expectations
// further down divide by the same 12700.
std::string ln(int width, const std::string& hex) {
  return "<a:ln w=\"" + std::to_string(width) + "\">" + solid_fill(hex) + "</a:ln>";
}

// One a:tc: its text (empty: no text body; else the paragraphs) and its
// a:tcPr (attributes, children).
std::string tc(const std::string& paragraphs = "<a:p><a:r><a:t>x</a:t></a:r></a:p>", const std::string& attributes = "",
               const std::string& tc_pr_attributes = "", const std::string& tc_pr_children = "",
               const std::string& body_pr = "<a:bodyPr/>") {
  // Attribute strings are pasted straight after the tag name, so callers pass them with a leading
  // space, as in " gridSpan=\"2\"". The same holds for tc_pr_attributes below.
  std::string out = "<a:tc" + attributes + ">";
  // An empty string leaves out the whole a:txBody, which is how a cell without text is made. A
  // cell with a text body but no characters needs "<a:p/>" instead.
  if (!paragraphs.empty()) out += "<a:txBody>" + body_pr + "<a:lstStyle/>" + paragraphs + "</a:txBody>";
  return out + "<a:tcPr" + tc_pr_attributes + ">" + tc_pr_children + "</a:tcPr></a:tc>";
}

// A table of `rows` rows of `columns` plain cells, or of the given rows.
std::string table_xml(const std::string& tbl_pr, int columns, const std::vector<std::string>& rows,
                      std::int64_t column_width = 1270000, std::int64_t row_height = 254000) {
  // The default sizes come out as round points: 1270000 / 12700 = 100 for a column and 254000 /
  // 12700 = 20 for a row. The columns argument sets just the number of a:gridCol elements, so the
  // caller has to pass rows holding that many a:tc elements, merged ones included.
  std::string out = "<a:tbl" + kNs + ">" + tbl_pr + "<a:tblGrid>";
  for (int c = 0; c < columns; ++c) out += "<a:gridCol w=\"" + std::to_string(column_width) + "\"/>";
  out += "</a:tblGrid>";
  for (const auto& row : rows) out += "<a:tr h=\"" + std::to_string(row_height) + "\">" + row + "</a:tr>";
  return out + "</a:tbl>";
}

// One row string is built and then repeated, so all rows are identical. The cells hold the default
// text "x" and therefore have a text body.
std::vector<std::string> plain_rows(int rows, int columns) {
  std::string row;
  for (int c = 0; c < columns; ++c) row += tc();
  return std::vector<std::string>(static_cast<std::size_t>(rows), row);
}

// A parse failure is recorded with the offending XML but does not stop the test. The caller gets
// an empty model, so later expectations on rows may fail too; the first message is the one that
// tells the cause.
TableModel table(const std::string& xml) {
  auto t = dml::table::read_table(xml);
  EXPECT_TRUE(t) << xml << ": " << (t ? "" : t.error().message());
  return t ? *t : TableModel{};
}

// A style list of one style `{S}` (and the default id `def` when given).
TableStyleList style_list(const std::string& style_inner, const std::string& def = "{S}",
                          const std::string& more_styles = "") {
  // An empty def leaves the attribute out altogether, which gives a list without a default style.
  // The default argument "{S}" makes the list's own first style its default, so a table without a
  // style id picks that style up.
  const std::string text = "<a:tblStyleLst" + kNs + (def.empty() ? "" : " def=\"" + def + "\"") +
                           "><a:tblStyle styleId=\"{S}\" styleName=\"s\">" + style_inner + "</a:tblStyle>" +
                           more_styles + "</a:tblStyleLst>";
  auto list = dml::table::read_table_style_list(text);
  EXPECT_TRUE(list) << text << ": " << (list ? "" : list.error().message());
  return list ? *list : TableStyleList{};
}

// text_style is written before a:tcStyle, which is the order the DrawingML schema gives these two
// children. It has to be a complete a:tcTxStyle element or empty, while tc_style is just the
// content of a:tcStyle.
std::string region(const std::string& name, const std::string& tc_style, const std::string& text_style = "") {
  return "<a:" + name + ">" + text_style + "<a:tcStyle>" + tc_style + "</a:tcStyle></a:" + name + ">";
}

// Owns everything the resolver reads and the lists it appends to. Fields left alone describe a
// deck without a table style list, without a default text style and without link targets. Tests
// set the fields before they resolve a table or ask for a context.
struct Page {
  std::optional<TableStyleList> styles;
  pml::SlidePart master;
  std::optional<dml::text::ListStyle> default_style;
  HyperlinkTargets targets;
  const dml::theme::Theme* theme = &fixtures::test_theme();
  // Appended to by resolve() and not cleared between calls. A test that wants the messages of one
  // case alone needs a new Page, while one that checks for a single report over several tables
  // must keep the same Page.
  std::vector<std::string> diagnostics;
  std::vector<std::vector<std::uint8_t>> directions;

  // The context holds pointers into this Page for the table styles and the default text style. The
  // Page must outlive the context, and a style list assigned after the call to a Page that had
  // none is not seen by a context made earlier, whose pointer stays null.
  SceneContext context() const {
    SceneContext c;
    c.theme = theme;
    c.master = source_page(master);
    c.table_styles = styles ? &*styles : nullptr;
    c.default_text_style = default_style ? &*default_style : nullptr;
    return c;
  }
  // Hands back the result as it is, so failure tests can look at the error. The scope says which
  // source tree the table belongs to, and it decides the set of targets in which hyperlink ids are
  // looked up.
  PrepareResult<TableContent> resolve(const TableModel& model, SourceTree scope = SourceTree::Slide) {
    const SceneContext c = context();
    return resolve_table_cell_fills(c, model, scope, targets, diagnostics, directions);
  }
  // For tests that expect success. On an error it records the description and returns an empty
  // TableContent, so the caller's code goes on running; tests that index into rows afterwards rely
  // on the table having resolved.
  TableContent resolved(const TableModel& model, SourceTree scope = SourceTree::Slide) {
    auto content = resolve(model, scope);
    EXPECT_TRUE(content) << (content ? "" : describe_style_reference_error(content.error()));
    return content ? *content : TableContent{};
  }
};

// Gives no value both for a missing paint and for a paint of another kind, such as a gradient. A
// comparison with an empty optional therefore does not prove that no paint is there.
std::optional<SolidPaint> solid(const std::optional<Paint>& paint) {
  if (!paint) return std::nullopt;
  const auto* s = std::get_if<SolidPaint>(&*paint);
  return s ? std::optional(*s) : std::nullopt;
}

// Opaque colour from 8-bit channels, scaled to the range 0 to 1. Tests compare the result for
// equality, so the scaling has to be division by 255.0 to reach the same doubles.
SolidPaint rgb(int r, int g, int b) { return SolidPaint{r / 255.0, g / 255.0, b / 255.0, 1.0}; }

// Returns null for a cell without text, without paragraphs or without items, and also when the
// first item is a field instead of a run. The pointer leads into the cell, so the TableContent has
// to stay alive while it is used.
const PreparedRun* first_run(const PreparedTableCell& cell) {
  if (!cell.text || cell.text->paragraphs.empty() || cell.text->paragraphs[0].items.empty()) return nullptr;
  return std::get_if<PreparedRun>(&cell.text->paragraphs[0].items[0]);
}

// ---------------------------------------------------------------------------
// Grid, rows, direction

TEST(TableContent, GridRowsAndDirection) {
  Page page;
  const TableContent content = page.resolved(table(table_xml("<a:tblPr rtl=\"1\"/>", 2, plain_rows(3, 2), 1270000, 254000)));
  EXPECT_EQ(content.column_widths, (std::vector<double>{100, 100}));
  ASSERT_EQ(content.rows.size(), 3u);
  for (const auto& row : content.rows) {
    EXPECT_DOUBLE_EQ(row.height, 20);
    EXPECT_EQ(row.cells.size(), 2u);
  }
  EXPECT_TRUE(content.right_to_left);
  EXPECT_FALSE(content.background.has_value());

  // Without a:tblPr, in a deck without a style list: no style, left to right.
  Page plain;
  const TableContent unstyled = plain.resolved(table(table_xml("", 2, plain_rows(1, 2))));
  EXPECT_FALSE(unstyled.right_to_left);
  EXPECT_FALSE(unstyled.background.has_value());
  for (const auto& cell : unstyled.rows[0].cells) {
    EXPECT_FALSE(cell.fill.has_value());
    EXPECT_FALSE(cell.left || cell.right || cell.top || cell.bottom);
  }
}

TEST(TableContent, MergedCellsKeepTheirSpansAndEveryCellIsPrepared) {
  Page page;
  // Cells covered by a merge still have their own a:tc, so both rows carry three cells for three
  // grid columns. Row 0 has a cell spanning two columns, the cell it covers, and a cell reaching
  // down into row 1. The middle cell of row 1 has no text either, though it is not merged, which
  // separates missing text from merging.
  const std::vector<std::string> rows = {
      tc("<a:p><a:r><a:t>wide</a:t></a:r></a:p>", " gridSpan=\"2\"") + tc("", " hMerge=\"1\"") +
          tc("<a:p><a:pPr rtl=\"1\"/><a:r><a:t>tall</a:t></a:r></a:p><a:p/>", " rowSpan=\"2\""),
      tc() + tc("") + tc("", " vMerge=\"1\""),
  };
  const TableContent content = page.resolved(table(table_xml("", 3, rows)));
  ASSERT_EQ(content.rows.size(), 2u);
  const auto& top = content.rows[0].cells;
  const auto& bottom = content.rows[1].cells;
  ASSERT_EQ(top.size(), 3u);
  ASSERT_EQ(bottom.size(), 3u);
  EXPECT_EQ(top[0].grid_span, 2u);
  EXPECT_TRUE(top[1].h_merge);
  EXPECT_FALSE(top[1].text.has_value());
  EXPECT_EQ(top[2].row_span, 2u);
  EXPECT_TRUE(bottom[2].v_merge);
  EXPECT_FALSE(bottom[0].h_merge || bottom[0].v_merge);
  EXPECT_EQ(bottom[0].row_span, 1u);
  EXPECT_EQ(bottom[0].grid_span, 1u);
  ASSERT_NE(first_run(top[0]), nullptr);
  EXPECT_EQ(first_run(top[0])->text, "wide");
  // One direction list per cell, in preparation order; empty without text.
  EXPECT_EQ(page.directions, (std::vector<std::vector<std::uint8_t>>{{0}, {}, {2, 0}, {0}, {}, {}}));
  // The right-to-left paragraph records 2 and the plain one after it 0. The same pair stands third
  // in page.directions, because the cells go row by row and this is the third cell of row 0.
  EXPECT_EQ(top[2].text->paragraph_directions, (std::vector<std::uint8_t>{2, 0}));
}

// ---------------------------------------------------------------------------
// Which table style applies

TEST(TableContent, TableStyleChoice) {
  // Takes whichever id the catalogue lists first, so the cases depend on there being a built-in
  // style but not on a particular one.
  const std::string builtin(dml::table::builtin_table_style_catalogue()[0].style_id);
  // An empty second style, there to tell an explicit choice of {T} apart from the default {S}.
  const std::string second_style = "<a:tblStyle styleId=\"{T}\" styleName=\"t\"/>";
  struct Case {
    std::string name;
    std::string tbl_pr;
    // An empty string is a third state: there is a style list, but it names no default.
    std::optional<std::string> def;  // none: no style list
    std::optional<std::string> chosen;
  };
  // The two ways to a default differ. An unknown id falls back to the default just when the list
  // itself holds that style, so {U} with a built-in default gives none. A table without an id may
  // also take the default from the built-in styles, so the same def then gives the built-in one.
  const std::vector<Case> cases = {
      {"own id in the list", "<a:tblPr><a:tableStyleId>{T}</a:tableStyleId></a:tblPr>", "{S}", "{T}"},
      {"own id built in", "<a:tblPr><a:tableStyleId>" + builtin + "</a:tableStyleId></a:tblPr>", "{S}", builtin},
      {"own id built in, no list", "<a:tblPr><a:tableStyleId>" + builtin + "</a:tableStyleId></a:tblPr>",
       std::nullopt, builtin},
      {"unknown id falls back to the list default", "<a:tblPr><a:tableStyleId>{U}</a:tableStyleId></a:tblPr>",
       "{S}", "{S}"},
      {"unknown id, default not in the list", "<a:tblPr><a:tableStyleId>{U}</a:tableStyleId></a:tblPr>", builtin,
       std::nullopt},
      {"ids compare exactly", "<a:tblPr><a:tableStyleId>{t}</a:tableStyleId></a:tblPr>", "", std::nullopt},
      {"no id: the list default", "<a:tblPr/>", "{T}", "{T}"},
      {"no tblPr: the list default", "", "{S}", "{S}"},
      {"no id: built-in default", "", builtin, builtin},
      {"no id, default neither listed nor built in", "", "{U}", std::nullopt},
      {"no id, no list", "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Page page;
    if (c.def) page.styles = style_list("", *c.def, second_style);
    const SceneContext context = page.context();
    auto chosen = choose_table_style(context, table(table_xml(c.tbl_pr, 1, plain_rows(1, 1))));
    ASSERT_TRUE(chosen) << c.name;
    // Two layers are checked separately: the result itself must be a success, and the pointer
    // inside it may still be null, which means that no style applies.
    EXPECT_EQ(*chosen ? std::optional((*chosen)->style_id) : std::nullopt, c.chosen) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Style regions: which apply, in which order, and which wins

const char* const kRegionNames[] = {"wholeTbl", "band1H",  "band2H",  "band1V", "band2V", "lastCol", "firstCol",
                                    "lastRow",  "seCell",  "swCell",  "firstRow", "neCell", "nwCell"};

// The regions applied at a position, with their step numbers, in order:
// each region alone in a style, seen by the border it leaves.
std::vector<std::pair<int, std::string>> regions_applied(const TableStyleFlags& flags, const CellPosition& position) {
  // Probes the cascade from outside. A region that does not apply leaves no top border, and one
  // that does leaves a border carrying the step at which it was applied. Steps count the regions
  // that fit the position whether or not the style defines them: firstRow alone in a style still
  // reports 3 when wholeTbl and band1H come before it.
  std::vector<std::pair<int, std::string>> applied;
  for (const char* name : kRegionNames) {
    // Both lines are needed because wholeTbl takes a:top just in the first row and a:insideH in
    // the rows below. With a:top alone, wholeTbl would seem not to apply from row 1 on.
    const std::string borders = "<a:tcBdr><a:top>" + ln(12700, "000000") + "</a:top><a:insideH>" + ln(12700, "000000") +
                                "</a:insideH></a:tcBdr>";
    const TableStyleList list = style_list(region(name, borders));
    const TableCellStyle style = cascade_style_regions(&list.styles[0], flags, position);
    if (style.top) applied.emplace_back(style.top->order, name);
  }
  // The loop follows kRegionNames, which is not the cascade order: lastCol stands before firstCol
  // there but is applied after it. Sorting by step number gives the order of application.
  std::sort(applied.begin(), applied.end());
  return applied;
}

TEST(TableStyleRegions, RegionsApplyByFlagsAndPositionInCascadeOrder) {
  using Applied = std::vector<std::pair<int, std::string>>;
  struct Case {
    std::string name;
    TableStyleFlags flags;
    // Zero-based row and column, then the number of rows and columns. The counts let the cascade
    // recognise the last row and column, so {2, 2, 3, 3} is the south-east corner of a 3 by 3
    // table.
    CellPosition position;
    Applied applied;
  };
  TableStyleFlags first_row_banded;
  first_row_banded.first_row = first_row_banded.band_row = true;
  TableStyleFlags first_col_banded;
  first_col_banded.first_col = first_col_banded.band_col = true;
  TableStyleFlags all_edges;
  all_edges.first_row = all_edges.first_col = all_edges.last_row = all_edges.last_col = true;
  TableStyleFlags everything = all_edges;
  everything.band_row = everything.band_col = true;
  // Bands are counted after the header. With firstRow set, row 1 has band index 0 and gets band1H,
  // and row 2 has index 1 and gets band2H. The header row itself also gets band1H, but firstRow is
  // applied after it. Columns behave the same way with firstCol and bandCol. In a 1 by 1 table all
  // four edge regions apply, yet of the corners just nwCell does.
  const std::vector<Case> cases = {
      {"row 0 with firstRow and bandRow", first_row_banded, {0, 1, 3, 3},
       {{1, "wholeTbl"}, {2, "band1H"}, {3, "firstRow"}}},
      {"row 1 with firstRow and bandRow", first_row_banded, {1, 1, 3, 3}, {{1, "wholeTbl"}, {2, "band1H"}}},
      {"row 2 with firstRow and bandRow", first_row_banded, {2, 1, 3, 3}, {{1, "wholeTbl"}, {2, "band2H"}}},
      {"column 0 with firstCol and bandCol", first_col_banded, {1, 0, 3, 3},
       {{1, "wholeTbl"}, {2, "band1V"}, {3, "firstCol"}}},
      {"column 1 with firstCol and bandCol", first_col_banded, {1, 1, 3, 3}, {{1, "wholeTbl"}, {2, "band1V"}}},
      {"column 2 with firstCol and bandCol", first_col_banded, {1, 2, 3, 3}, {{1, "wholeTbl"}, {2, "band2V"}}},
      {"single cell takes one corner", all_edges, {0, 0, 1, 1},
       {{1, "wholeTbl"}, {2, "firstCol"}, {3, "lastCol"}, {4, "firstRow"}, {5, "lastRow"}, {6, "nwCell"}}},
      {"north-east corner", all_edges, {0, 2, 3, 3}, {{1, "wholeTbl"}, {2, "lastCol"}, {3, "firstRow"}, {4, "neCell"}}},
      {"south-west corner", all_edges, {2, 0, 3, 3}, {{1, "wholeTbl"}, {2, "firstCol"}, {3, "lastRow"}, {4, "swCell"}}},
      {"south-east corner", all_edges, {2, 2, 3, 3}, {{1, "wholeTbl"}, {2, "lastCol"}, {3, "lastRow"}, {4, "seCell"}}},
      {"inner cell", all_edges, {1, 1, 3, 3}, {{1, "wholeTbl"}}},
      {"every flag at the origin", everything, {0, 0, 3, 3},
       {{1, "wholeTbl"}, {2, "band1H"}, {3, "band1V"}, {4, "firstCol"}, {5, "firstRow"}, {6, "nwCell"}}},
      {"corner needs both flags", first_row_banded, {0, 0, 3, 3}, {{1, "wholeTbl"}, {2, "band1H"}, {3, "firstRow"}}},
      {"no flags", {}, {2, 2, 3, 3}, {{1, "wholeTbl"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(regions_applied(c.flags, c.position), c.applied) << c.name;
}

TEST(TableStyleRegions, LaterRegionsWinFillsThroughAWholeTable) {
  // Every region has its own fill colour; the cell keeps the last applied.
  const std::vector<std::pair<std::string, std::string>> fills = {
      {"wholeTbl", "000001"}, {"band1H", "000002"}, {"band2H", "000003"}, {"firstCol", "000004"},
      {"lastCol", "000005"},  {"firstRow", "000006"}, {"lastRow", "000007"}, {"nwCell", "000008"}};
  // The style's regions are written in kRegionNames order, which is the schema's element order,
  // while the colour list above has its own order; hence the search through the list for each
  // name. Regions without a colour, such as swCell, are left out of the style.
  std::string regions;
  for (const char* name : kRegionNames)
    for (const auto& [region_name, hex] : fills)
      if (region_name == name) regions += region(name, "<a:fill>" + solid_fill(hex) + "</a:fill>");
  Page page;
  page.styles = style_list(regions);
  const TableContent content = page.resolved(table(table_xml(
      "<a:tblPr firstRow=\"1\" firstCol=\"1\" lastRow=\"1\" bandRow=\"1\"/>", 3, plain_rows(4, 3))));
  // The colours differ in the blue channel alone, so the rounded blue value names the region that
  // won: 000006 gives 6, the first row. A cell without a solid fill gives -1, which matches no
  // region.
  auto blue = [&](std::size_t r, std::size_t c) {
    const auto paint = solid(content.rows.at(r).cells.at(c).fill);
    return paint ? static_cast<int>(paint->blue * 255 + 0.5) : -1;
  };
  // Value 5 does not occur because the table leaves lastCol off. In the bottom-left cell the
  // south-west corner applies as well, but the style has no fill for it, so the last row's 7
  // stays.
  const int expected[4][3] = {
      {8, 6, 6},  // the corner beats the first row, which beats banding
      {4, 2, 2},  // first column beats banding; band index 0 below the header
      {4, 3, 3},
      {7, 7, 7},  // the last row beats the first column (it comes later)
  };
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(blue(r, c), expected[r][c]) << r << "," << c;
}

TEST(TableStyleRegions, WholeTableBordersUseInsideLinesBetweenCells) {
  struct Case {
    std::string name;
    std::string borders;
    CellPosition position;
    // Widths in points of left, right, top, bottom; 0 for no border.
    double widths[4];
  };
  // The six lines have six different widths, 1 to 6 pt, so a measured width tells which element
  // the border came from. Inside lines are 1 pt horizontally and 2 pt vertically; left, right, top
  // and bottom are 3, 4, 5 and 6 pt. The bottom-right cell thus expects 2 and 1 on its inner sides
  // and 4 and 6 on its outer ones.
  const std::string inside = "<a:insideH>" + ln(12700, "000000") + "</a:insideH><a:insideV>" + ln(25400, "000000") +
                             "</a:insideV>";
  const std::string outer = "<a:left>" + ln(38100, "000000") + "</a:left><a:right>" + ln(50800, "000000") +
                            "</a:right><a:top>" + ln(63500, "000000") + "</a:top><a:bottom>" + ln(76200, "000000") +
                            "</a:bottom>";
  const std::vector<Case> cases = {
      {"centre cell, inside lines only", inside, {1, 1, 3, 3}, {2, 2, 1, 1}},
      {"top-left cell, inside lines only", inside, {0, 0, 3, 3}, {0, 2, 0, 1}},
      {"top-left cell, outer lines too", outer + inside, {0, 0, 3, 3}, {3, 2, 5, 1}},
      {"bottom-right cell, outer lines too", outer + inside, {2, 2, 3, 3}, {2, 4, 1, 6}},
      {"single cell, outer lines", outer, {0, 0, 1, 1}, {3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    const TableStyleList list = style_list(region("wholeTbl", "<a:tcBdr>" + c.borders + "</a:tcBdr>"));
    const TableCellStyle style = cascade_style_regions(&list.styles[0], {}, c.position);
    const std::optional<CascadeBorder>* edges[4] = {&style.left, &style.right, &style.top, &style.bottom};
    for (int e = 0; e < 4; ++e) {
      // A border that states no width would count as 0 here, just like a missing border, so the
      // styles in this test give a width to every line.
      const double width = *edges[e] ? (*edges[e])->line.w.value_or(0) / 12700.0 : 0.0;
      EXPECT_DOUBLE_EQ(width, c.widths[e]) << c.name << " edge " << e;
      if (*edges[e]) {
        EXPECT_EQ((*edges[e])->order, 1) << c.name;
      }
    }
  }

  // Other regions take their own side first and the inside line otherwise,
  // whatever the position.
  const TableStyleList list =
      style_list(region("firstRow", "<a:tcBdr><a:left>" + ln(12700, "000000") + "</a:left>" + inside + "</a:tcBdr>"));
  TableStyleFlags flags;
  flags.first_row = true;
  // Row 0, column 1. The left side is stated by the region itself at 1 pt. The right side comes
  // from insideV at 2 pt, and the top comes from insideH although it lies on the table's outer
  // edge, where wholeTbl would have left it empty.
  const TableCellStyle style = cascade_style_regions(&list.styles[0], flags, {0, 1, 3, 3});
  ASSERT_TRUE(style.left && style.right && style.top && style.bottom);
  EXPECT_EQ(style.left->line.w, 12700u);
  EXPECT_EQ(style.right->line.w, 25400u);
  EXPECT_EQ(style.top->line.w, 12700u);
  EXPECT_EQ(style.bottom->line.w, 12700u);
  // Step 2, although the style has no wholeTbl region: that step is still counted before firstRow.
  EXPECT_EQ(style.top->order, 2);
}

// ---------------------------------------------------------------------------
// Cells: their own properties, borders, margins, anchor, autofit

TEST(TableCells, OwnPropertiesOverrideTheStyle) {
  Page page;
  page.styles = style_list(region("wholeTbl", "<a:tcBdr><a:left>" + ln(12700, "00FF00") + "</a:left></a:tcBdr><a:fill>" +
                                                  solid_fill("00FF00") + "</a:fill>"));
  // The first cell states its own left line without a width, a 2 pt bottom line and a fill. The
  // second states nothing and shows what the style alone gives.
  const std::vector<std::string> rows = {
      tc("<a:p/>", "", "", "<a:lnL>" + solid_fill("FF0000") + "</a:lnL><a:lnB w=\"25400\">" + solid_fill("0000FF") +
                                "</a:lnB>" + solid_fill("FF0000")) +
      tc("<a:p/>")};
  const TableContent content = page.resolved(table(table_xml("<a:tblPr/>", 2, rows)));
  const PreparedTableCell& own = content.rows[0].cells[0];
  EXPECT_EQ(solid(own.fill), rgb(255, 0, 0));
  ASSERT_TRUE(own.left && own.bottom);
  // Order 0 marks a border from the cell's own properties. Style regions are numbered from 1, so
  // the two sources can be told apart.
  EXPECT_EQ(own.left->order, 0);
  EXPECT_EQ(own.left->line->paint, Paint(rgb(255, 0, 0)));
  EXPECT_DOUBLE_EQ(own.left->line->width, 1);  // the default width
  EXPECT_EQ(own.bottom->order, 0);
  EXPECT_DOUBLE_EQ(own.bottom->line->width, 2);
  const PreparedTableCell& styled = content.rows[0].cells[1];
  EXPECT_EQ(solid(styled.fill), rgb(0, 255, 0));
  // The whole-table left line is the table's outer edge: column 1 would take
  // the inside line, which the style does not state.
  EXPECT_FALSE(styled.left.has_value());
}

TEST(TableCells, NoFillBordersAreExplicitlyNoLine) {
  // The style draws black inside lines; the last column's region says "no
  // line" on its left side, and the first cell says so on its own top.
  Page page;
  // Has a width but no fill. It must still come out as an explicit absence of a line, not as a 1
  // pt line.
  const std::string no_line = "<a:ln w=\"12700\"><a:noFill/></a:ln>";
  page.styles = style_list(region("wholeTbl", "<a:tcBdr><a:insideV>" + ln(12700, "000000") + "</a:insideV></a:tcBdr>") +
                           region("lastCol", "<a:tcBdr><a:left>" + no_line + "</a:left></a:tcBdr>"));
  const std::vector<std::string> rows = {tc("<a:p/>", "", "", "<a:lnT><a:noFill/></a:lnT>") + tc("<a:p/>")};
  const TableContent content = page.resolved(table(table_xml("<a:tblPr lastCol=\"1\"/>", 2, rows)));
  const PreparedTableCell& first = content.rows[0].cells[0];
  const PreparedTableCell& last = content.rows[0].cells[1];
  // Column 0 of two takes insideV on its right, from wholeTbl at step 1. Its neighbour says "no
  // line" for the same edge, and both statements are kept, each with its own order.
  ASSERT_TRUE(first.right && first.right->line);
  EXPECT_EQ(first.right->order, 1);
  // A border that is present but holds no line means "no line was asked for", and a border that is
  // absent means that nothing was stated. The distinction must survive, since the first kind
  // overrides a style's line and the second does not.
  ASSERT_TRUE(first.top.has_value());
  EXPECT_FALSE(first.top->line.has_value());
  EXPECT_EQ(first.top->order, 0);
  EXPECT_FALSE(first.bottom.has_value());  // nothing says anything there
  ASSERT_TRUE(last.left.has_value());
  EXPECT_FALSE(last.left->line.has_value());
  // lastCol comes at step 2 and replaces the black inside line that wholeTbl had set on this side
  // at step 1.
  EXPECT_EQ(last.left->order, 2);
  EXPECT_FALSE(last.right.has_value());
}

TEST(TableCells, MarginsAnchorsAndAutofit) {
  struct Case {
    std::string name;
    std::string tc_pr_attributes;
    std::string body_pr;
    double margins[4];  // left, top, right, bottom
    std::uint8_t anchor;
  };
  // Expected margins are in points in the order left, top, right, bottom, unlike the attributes,
  // which are written L, R, T, B. So marR 12700 is the third number, 1, and marT 25400 the second,
  // 2. The defaults are 7.2 at the sides and 3.6 above and below, and 91440 / 12700 = 7.2. In
  // these cases anchor 0 is the default, 1 is ctr, 2 is b and 4 is dist.
  const std::vector<Case> cases = {
      {"defaults", "", "<a:bodyPr/>", {7.2, 3.6, 7.2, 3.6}, 0},
      {"only marT", " marT=\"91440\"", "<a:bodyPr/>", {7.2, 7.2, 7.2, 3.6}, 0},
      {"all margins", " marL=\"0\" marR=\"12700\" marT=\"25400\" marB=\"38100\"", "<a:bodyPr/>", {0, 2, 1, 3}, 0},
      {"cell anchor beats body anchor", " anchor=\"ctr\"", "<a:bodyPr anchor=\"b\"/>", {7.2, 3.6, 7.2, 3.6}, 1},
      {"body anchor alone", "", "<a:bodyPr anchor=\"b\"/>", {7.2, 3.6, 7.2, 3.6}, 2},
      {"distributed cell anchor", " anchor=\"dist\"", "<a:bodyPr/>", {7.2, 3.6, 7.2, 3.6}, 4},
  };
  for (const auto& c : cases) {
    Page page;
    const TableContent content = page.resolved(
        table(table_xml("", 1, {tc("<a:p/>", "", c.tc_pr_attributes, "", c.body_pr)})));
    const PreparedTableCell& cell = content.rows[0].cells[0];
    EXPECT_DOUBLE_EQ(cell.margin_left, c.margins[0]) << c.name;
    EXPECT_DOUBLE_EQ(cell.margin_top, c.margins[1]) << c.name;
    EXPECT_DOUBLE_EQ(cell.margin_right, c.margins[2]) << c.name;
    EXPECT_DOUBLE_EQ(cell.margin_bottom, c.margins[3]) << c.name;
    ASSERT_TRUE(cell.text) << c.name;
    EXPECT_EQ(cell.text->anchor, c.anchor) << c.name;
    // The cell's margins are not copied into the text body's insets: with marL="0" the cell margin
    // is 0 while the inset keeps its default of 7.2.
    EXPECT_DOUBLE_EQ(cell.text->inset_left, 7.2) << c.name;
  }

  // Shape autofit in cells becomes no autofit, reported once per list;
  // normal autofit passes.
  Page page;
  const std::string grow = "<a:bodyPr><a:spAutoFit/></a:bodyPr>";
  const std::string shrink = "<a:bodyPr><a:normAutofit fontScale=\"50000\"/></a:bodyPr>";
  const TableContent first = page.resolved(
      table(table_xml("", 3, {tc("<a:p/>", "", "", "", grow) + tc("<a:p/>", "", "", "", grow) +
                                  tc("<a:p/>", "", "", "", shrink)})));
  // A second table on the same Page, resolved just for its diagnostics. Together with the two
  // growing cells above, three cells call for the same message, and the list must still hold it
  // once.
  page.resolved(table(table_xml("", 1, {tc("<a:p/>", "", "", "", grow)})));
  EXPECT_EQ(first.rows[0].cells[0].text->autofit_mode, AutofitMode::None);
  EXPECT_EQ(first.rows[0].cells[1].text->autofit_mode, AutofitMode::None);
  EXPECT_EQ(first.rows[0].cells[2].text->autofit_mode, AutofitMode::NormalWithScale);
  EXPECT_EQ(page.diagnostics, (std::vector<std::string>{"table cell autofit is unsupported and was ignored"}));
}

TEST(TableCells, UnsupportedFeaturesAreReportedOnceAndNeverFail) {
  struct Case {
    std::string name;
    std::string style;  // tblStyle content
    std::string tc_pr_children;
    std::vector<std::string> messages;
    // The left border: absent (nothing drawable said), "no line", or a line.
    std::string left;
  };
  // The flip attribute is what makes this gradient unsupported. The same string serves as a cell
  // fill and as a border fill to show that both drop the paint and report it.
  const std::string flipped = "<a:gradFill flip=\"x\"><a:gsLst><a:gs pos=\"0\">" + srgb("FF0000") +
                              "</a:gs></a:gsLst><a:lin ang=\"0\"/></a:gradFill>";
  // The message lists are compared in order. In the third case the cell's own 3-D properties come
  // first and the region's diagonal border second, and the region's 3-D properties add nothing
  // new. A border whose fill is unsupported ends up absent rather than as "no line", so it does
  // not count as a wish for an empty edge.
  const std::vector<Case> cases = {
      {"own 3-D properties", "", "<a:cell3D><a:bevel/></a:cell3D>", {"unsupported table cell 3-D properties was ignored"},
       "absent"},
      {"own diagonal border", "", "<a:lnTlToBr>" + solid_fill("000000") + "</a:lnTlToBr>",
       {"unsupported table cell diagonal border was ignored"}, "absent"},
      {"own fill first, then the region's", region("wholeTbl", "<a:tcBdr><a:tl2br>" + ln(12700, "000000") +
                                                                   "</a:tl2br></a:tcBdr><a:cell3D/>"),
       "<a:cell3D/>", {"unsupported table cell 3-D properties was ignored", "unsupported table cell diagonal border was ignored"},
       "absent"},
      {"unsupported fill", "", flipped, {"unsupported table cell horizontal gradient flip was ignored"}, "absent"},
      {"border with unsupported fill", "", "<a:lnL>" + flipped + "</a:lnL>",
       {"unsupported table cell horizontal gradient flip was ignored"}, "absent"},
      {"border with no fill", "", "<a:lnL><a:noFill/></a:lnL>", {}, "no line"},
      {"border with a fill", "", "<a:lnL>" + solid_fill("000000") + "</a:lnL>", {}, "line"},
  };
  for (const auto& c : cases) {
    Page page;
    if (!c.style.empty()) page.styles = style_list(c.style);
    const std::string cell = tc("<a:p/>", "", "", c.tc_pr_children);
    // The same cell appears four times in a 2 by 2 table, so a message issued per cell would show
    // up as duplicates.
    const TableContent content = page.resolved(table(table_xml("", 2, {cell + cell, cell + cell})));
    EXPECT_EQ(page.diagnostics, c.messages) << c.name;
    EXPECT_FALSE(content.rows[0].cells[0].fill.has_value()) << c.name;
    const auto& left = content.rows[0].cells[0].left;
    EXPECT_EQ(!left ? "absent" : left->line ? "line" : "no line", c.left) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Cell text

TEST(TableCellText, CellTextInheritsTheOtherStyleAndTheStyleText) {
  Page page;
  // The table cell reader serves here as a way to get a ListStyle out of XML. The size of 10 pt is
  // a decoy, as the master's other style sets 18; the language and the 1 pt margin are stated
  // nowhere else and must come through from this default.
  page.default_style = [] {
    auto list = dml::table::read_table_cell(
        "<a:tc" + kNs + "><a:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr marL=\"12700\"><a:defRPr sz=\"1000\" lang=\"de-DE\"/>"
        "</a:lvl1pPr></a:lstStyle><a:p/></a:txBody></a:tc>");
    return *list->text_body->list_style.value();
  }();
  pml::TextStyles styles;
  auto level_style = [](const std::string& run) {
    auto cell = dml::table::read_table_cell("<a:tc" + kNs + "><a:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr>" + run +
                                            "</a:lvl1pPr></a:lstStyle><a:p/></a:txBody></a:tc>");
    return *cell->text_body->list_style.value();
  };
  // Sizes are in hundredths of a point. Each possible source has its own, 44 for the title style,
  // 32 for the body style, 18 for the other style and 99 for the cell's own list below, so the
  // size found names its source.
  styles.title_style = level_style("<a:defRPr sz=\"4400\"/>");
  styles.body_style = level_style("<a:defRPr sz=\"3200\"/>");
  styles.other_style = level_style("<a:defRPr sz=\"1800\"/>");
  page.master.text_styles = std::move(styles);
  // wholeTbl gives bold, the minor font and two competing colours; firstRow adds italic and the
  // major font. The header row gets both regions, so its font must be the later one, while the
  // body row gets wholeTbl alone.
  page.styles = style_list(region("wholeTbl", "",
                                  "<a:tcTxStyle b=\"on\"><a:fontRef idx=\"minor\"><a:prstClr val=\"black\"/></a:fontRef>" +
                                      std::string("<a:schemeClr val=\"accent1\"/></a:tcTxStyle>")) +
                           region("firstRow", "", "<a:tcTxStyle i=\"on\"><a:fontRef idx=\"major\"/></a:tcTxStyle>"));
  const std::string own_list = "<a:lstStyle><a:lvl1pPr><a:defRPr sz=\"9900\"/></a:lvl1pPr></a:lstStyle>";
  const std::vector<std::string> rows = {
      tc("<a:p><a:r><a:rPr b=\"0\"/><a:t>h</a:t></a:r></a:p>"),
      "<a:tc><a:txBody><a:bodyPr/>" + own_list + "<a:p><a:r><a:t>b</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc>"};
  const TableContent content =
      page.resolved(table(table_xml("<a:tblPr firstRow=\"1\"/>", 1, rows)));

  const PreparedRun* header = first_run(content.rows[0].cells[0]);
  const PreparedRun* body = first_run(content.rows[1].cells[0]);
  ASSERT_TRUE(header && body);
  // The master's other style; neither title nor body style, nor the cell's
  // own list style.
  EXPECT_EQ(body->style.size, 18.0);
  EXPECT_EQ(body->style.language, "de-DE");
  EXPECT_DOUBLE_EQ(content.rows[1].cells[0].text->paragraphs[0].margin_left, 1);
  EXPECT_TRUE(body->style.bold);
  EXPECT_FALSE(body->style.italic);
  EXPECT_EQ(body->style.latin, "Minor Latin");
  EXPECT_EQ(body->style.complex_script, "Minor CS");
  EXPECT_EQ(solid(body->style.paint), rgb(0x4F, 0x81, 0xBD));  // the colour element beats the fontRef colour

  // Bold passes from wholeTbl to the header cell too, and the run's b="0" turns it off again. Run
  // properties therefore rank above the table style's text properties.
  EXPECT_FALSE(header->style.bold);  // the run says so
  EXPECT_TRUE(header->style.italic);
  EXPECT_EQ(header->style.latin, "Major Latin");
  EXPECT_EQ(header->style.east_asian, "Major EA");
}

TEST(TableCellText, ParagraphLevelsPickTheirLevelOfTheOtherStyle) {
  Page page;
  auto cell = dml::table::read_table_cell(
      "<a:tc" + kNs + "><a:txBody><a:bodyPr/><a:lstStyle><a:defPPr algn=\"r\"/><a:lvl1pPr><a:defRPr sz=\"1000\"/>"
      "</a:lvl1pPr><a:lvl2pPr><a:defRPr sz=\"2000\"/></a:lvl2pPr></a:lstStyle><a:p/></a:txBody></a:tc>");
  ASSERT_TRUE(cell);
  pml::TextStyles styles;
  styles.other_style = *cell->text_body->list_style.value();
  page.master.text_styles = std::move(styles);
  page.styles = style_list(region("wholeTbl", "", "<a:tcTxStyle b=\"on\"/>"));
  // The lvl attribute counts from 0, so lvl="1" picks a:lvl2pPr and its 20 pt. The third paragraph
  // returns to the first level, which shows that the level does not stick from one paragraph to
  // the next.
  const std::string paragraphs = "<a:p><a:r><a:t>a</a:t></a:r></a:p><a:p><a:pPr lvl=\"1\"/><a:r><a:t>b</a:t></a:r></a:p>"
                                 "<a:p><a:r><a:t>c</a:t></a:r></a:p>";
  const TableContent content = page.resolved(table(table_xml("", 1, {tc(paragraphs)})));
  const auto& prepared = content.rows[0].cells[0].text->paragraphs;
  ASSERT_EQ(prepared.size(), 3u);
  const double sizes[] = {10, 20, 10};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& run = std::get<PreparedRun>(prepared[i].items.at(0));
    EXPECT_EQ(run.style.size, sizes[i]) << i;
    EXPECT_TRUE(run.style.bold) << i;
    // Alignment 2 is the algn="r" of a:defPPr. Neither level states an alignment, so both fall
    // back on it.
    EXPECT_EQ(prepared[i].alignment, 2) << i;
  }

  // A level beyond the nine inherits nothing but the cell's own defaults.
  const SceneContext context = page.context();
  dml::text::RunProperties defaults;
  defaults.bold = true;
  dml::text::ParagraphProperties deep;
  // Levels run from 0 to 8, so 9 is the first one outside. Such a paragraph does not even take the
  // right alignment of a:defPPr; what remains is the bold handed in as the cell's default.
  deep.level = 9;
  const TextLevelStyle style = resolve_cell_text_style(cell_text_level_table(context), defaults, &deep, nullptr);
  EXPECT_FALSE(style.run.size.has_value());
  EXPECT_EQ(style.run.bold, true);
  EXPECT_FALSE(style.paragraph.alignment.has_value());
}

TEST(TableCellText, FieldsKeepTheirTypeAndLinksResolveInTheScope) {
  Page page;
  // The targets are filled for the layout alone, so the link can be found just because the table
  // below is resolved with SourceTree::Layout. The id rId5 is left out on purpose to have a link
  // that does not resolve.
  page.targets.layout = {{"rId4", "https://example.com"}};
  const std::string paragraph =
      "<a:p><a:fld id=\"{6B2A8D51-0C59-4C1B-9C52-1B9F1E1D2C3A}\"><a:t>#</a:t></a:fld>"
      "<a:fld id=\"{6B2A8D51-0C59-4C1B-9C52-1B9F1E1D2C3B}\" type=\"datetime1\"/>"
      "<a:r><a:rPr><a:hlinkClick r:id=\"rId4\"/></a:rPr><a:t>link</a:t></a:r>"
      "<a:r><a:rPr><a:hlinkClick r:id=\"rId5\"/></a:rPr><a:t>lost</a:t></a:r></a:p>";
  const TableContent content = page.resolved(table(table_xml("", 1, {tc(paragraph)})), SourceTree::Layout);
  const auto& items = content.rows[0].cells[0].text->paragraphs[0].items;
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(std::get<PreparedField>(items[0]).field_type, std::nullopt);
  EXPECT_EQ(std::get<PreparedField>(items[0]).text, "#");
  EXPECT_EQ(std::get<PreparedField>(items[1]).field_type, std::string("datetime1"));
  EXPECT_EQ(std::get<PreparedRun>(items[2]).style.link, std::string("https://example.com"));
  // The run with the missing relationship stays in the paragraph as plain text without a link, and
  // the loss is reported as a diagnostic that names the scope and the id.
  EXPECT_FALSE(std::get<PreparedRun>(items[3]).style.link.has_value());
  EXPECT_EQ(page.diagnostics,
            (std::vector<std::string>{"uncached automatic date field has no computed date for static rendering",
                                      "missing layout hyperlink relationship `rId5`"}));
}

// ---------------------------------------------------------------------------
// Theme fill references, the table background, failures

TEST(TableBackground, FillReferencesAndUnsupportedParts) {
  const std::string flipped = "<a:gradFill flip=\"x\"><a:gsLst><a:gs pos=\"0\">" + srgb("FF0000") +
                              "</a:gs></a:gsLst><a:lin ang=\"0\"/></a:gradFill>";
  struct Case {
    std::string name;
    std::string background;
    std::optional<SolidPaint> paint;
    std::vector<std::string> messages;
  };
  // A fillRef index from 1 counts into the theme's fill styles and one from 1001 into its
  // background fill styles, so 1002 is the second background entry. Index 0 means no fill and is
  // not worth a message. The colour inside the reference stands in for phClr in the chosen entry,
  // which is why accent1 shows up as the paint in the first case.
  const std::vector<Case> cases = {
      {"first background fill style, phClr replaced", "<a:fillRef idx=\"1001\"><a:schemeClr val=\"accent1\"/></a:fillRef>",
       rgb(0x4F, 0x81, 0xBD), {}},
      {"second background fill style", "<a:fillRef idx=\"1002\"/>", rgb(0x10, 0x20, 0x30), {}},
      {"first fill style", "<a:fillRef idx=\"1\"><a:srgbClr val=\"00FF00\"/></a:fillRef>", rgb(0, 255, 0), {}},
      {"index 0", "<a:fillRef idx=\"0\"/>", std::nullopt, {}},
      {"a fill of its own", "<a:fill>" + solid_fill("123456") + "</a:fill>", rgb(0x12, 0x34, 0x56), {}},
      {"flipped gradient", "<a:fill>" + flipped + "</a:fill>", std::nullopt,
       {"unsupported table background horizontal gradient flip was ignored"}},
      {"effect", "<a:fill>" + solid_fill("123456") + "</a:fill><a:effectRef idx=\"1\"/>", rgb(0x12, 0x34, 0x56),
       {"unsupported table background effect was ignored"}},
  };
  for (const auto& c : cases) {
    Page page;
    page.styles = style_list("<a:tblBg>" + c.background + "</a:tblBg>");
    const TableModel model = table(table_xml("", 2, plain_rows(2, 2)));
    const TableContent content = page.resolved(model);
    // An unsupported effect does not cost the background its fill: in the last case the colour is
    // kept beside the message.
    EXPECT_EQ(solid(content.background), c.paint) << c.name;
    // A second table with the same style leaves no second message.
    page.resolved(model);
    EXPECT_EQ(page.diagnostics, c.messages) << c.name;
  }

  // A gradient background spans the whole table.
  Page page;
  page.styles = style_list("<a:tblBg><a:fill><a:gradFill><a:gsLst><a:gs pos=\"0\">" + srgb("000000") +
                           "</a:gs><a:gs pos=\"100000\">" + srgb("FFFFFF") +
                           "</a:gs></a:gsLst><a:lin ang=\"0\"/></a:gradFill></a:fill></a:tblBg>");
  const TableContent content = page.resolved(table(table_xml("", 3, plain_rows(2, 3), 1270000, 254000)));
  ASSERT_TRUE(content.background);
  const auto* gradient = std::get_if<LinearGradientPaint>(&*content.background);
  ASSERT_NE(gradient, nullptr);
  // Three columns of 100 pt make the gradient run 300 pt from start to end. A gradient laid out
  // per cell would run 100.
  EXPECT_DOUBLE_EQ(gradient->end.x - gradient->start.x, 300);
}

TEST(TableFailures, StyleErrorsEndTheWholeTable) {
  struct Case {
    std::string name;
    std::string style;
    std::string tc_pr_children;
    std::string error;
  };
  // Indices in the messages are relative to their own list, so 1005 is reported as background
  // entry 5. The band1H case relies on bandRow being set on the table below, as otherwise the
  // region would not apply and its bad index would go unnoticed.
  const std::vector<Case> cases = {
      {"cell fill index beyond the fill styles", region("band1H", "<a:fillRef idx=\"3\"/>"), "",
       "fill style index 3 is outside the 2 available entries"},
      {"cell background fill index beyond the list", region("wholeTbl", "<a:fillRef idx=\"1005\"/>"), "",
       "background fill style index 5 is outside the 2 available entries"},
      {"placeholder colour without a reference colour", region("wholeTbl", "<a:fillRef idx=\"1\"/>"), "",
       "table cell style retains an unresolved phClr placeholder colour"},
      {"background index beyond the list", "<a:tblBg><a:fillRef idx=\"7\"/></a:tblBg>", "",
       "fill style index 7 is outside the 2 available entries"},
      {"own colour that cannot resolve", "", "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>",
       "cannot resolve colour to a concrete value: "},
  };
  for (const auto& c : cases) {
    Page page;
    if (!c.style.empty()) page.styles = style_list(c.style);
    // A marker from an imagined earlier table. It must be the sole entry left after the failure,
    // which proves both that nothing was added and that existing entries were kept.
    page.directions.push_back({9});
    const std::string cell = tc("<a:p/>", "", "", c.tc_pr_children);
    // Calls resolve() and not resolved(), since the latter would record the expected error as a
    // test failure.
    auto content = page.resolve(table(table_xml("<a:tblPr bandRow=\"1\"/>", 2, {cell + cell, cell + cell})));
    ASSERT_FALSE(content) << c.name;
    // Compares just the beginning, so a case may leave the end of a message open, as the last one
    // does after its colon.
    EXPECT_TRUE(describe_style_reference_error(content.error()).starts_with(c.error))
        << c.name << ": " << describe_style_reference_error(content.error());
    // Nothing of the failed table reaches the direction lists.
    EXPECT_EQ(page.directions, (std::vector<std::vector<std::uint8_t>>{{9}})) << c.name;
  }
}

TEST(TableFailures, CellPositionOutsideTheTableIsAnError) {
  Page page;
  const SceneContext context = page.context();
  const TableModel model = table(table_xml("", 2, plain_rows(1, 2)));
  const TextLevelTable levels = cell_text_level_table(context);
  // Both positions are one step too far in a table of one row and two columns: row 1 in the first,
  // column 2 in the second. The null argument stands for no table style, so the position is the
  // sole thing that can fail.
  for (const CellPosition position : {CellPosition{1, 0, 1, 2}, CellPosition{0, 2, 1, 2}}) {
    auto cell = prepare_table_cell(context, model, nullptr, levels, position, SourceTree::Slide, page.targets,
                                   page.diagnostics);
    ASSERT_FALSE(cell);
    EXPECT_TRUE(describe_style_reference_error(cell.error()).starts_with("cannot resolve table cell to a concrete value"));
  }
  // The last valid cell, row 0 and column 1, shows that the limit is exact and does not reject the
  // final column.
  EXPECT_TRUE(prepare_table_cell(context, model, nullptr, levels, {0, 1, 1, 2}, SourceTree::Slide, page.targets,
                                 page.diagnostics));
}

}  // namespace
}  // namespace table_content_test
}  // namespace kavlo::scene
