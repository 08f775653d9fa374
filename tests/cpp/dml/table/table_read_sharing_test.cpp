// Reading cells the quick ways: borders read in place give what the border
// reader gives on their own text (results and refusals alike), and cell
// children that repeat within a table are shared, never across differing
// namespaces, and copied when one of the cells is changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dml/line.h"
#include "dml/table/cell_properties.h"
#include "dml/table/edits.h"
#include "dml/table/reader.h"
#include "dml/table/support.h"
#include "dml/table/writer.h"
#include "dml/text/text_body.h"
#include "xml/reader.h"

namespace kavlo::dml::table {
namespace table_read_sharing_test {
namespace {

// Most tests here read one piece of XML by two routes and demand the same result: in place within
// a cell or table, where quick scans and sharing may apply, and alone through the plain reader.
// Models are compared with == for content and with same for being one shared record, and refusals
// are compared by message. Where namespaces matter, the lone read is given the bindings that the
// table would have supplied, or the two routes would not be reading the same thing.
const std::string kDml = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kNs = " xmlns:a=\"" + kDml + "\"";

// Sides are numbered left, right, top, bottom from 0 to 3, with no check on the index. The result
// refers into the given properties, so they must outlive it.
const SharedBox<LineProperties>& border_of(const CellProperties& p, std::size_t side) {
  const SharedBox<LineProperties>* sides[] = {&p.lnL, &p.lnR, &p.lnT, &p.lnB};
  return *sides[side];
}

// The cases vary what could upset a reader working in place: a blank before a closing bracket, a
// comment, a border that declares its own prefix, a nested element with the border's own name, and
// character references in an attribute.
TEST(TableCellBorders, ReadInACellAsOnTheirOwn) {
  struct Case {
    std::string border;
    std::size_t side;
  };
  const std::string x = " xmlns:x=\"" + kDml + "\"";
  const std::vector<Case> cases = {
      {"<a:lnL w=\"12700\" cap=\"flat\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:lnL>", 0},
      {"<a:lnR w=\"9525\" />", 1},
      {"<a:lnT w=\"6\"><!-- c --><a:noFill/><a:prstDash val=\"dash\"/></a:lnT >", 2},
      {"<x:lnB" + x + " w=\"1\"><x:noFill/><x:extLst><x:ext uri=\"u\"/></x:extLst></x:lnB>", 3},
      {"<a:lnL><a:lnL/><a:unknown a:attr=\"1\"/></a:lnL>", 0},
      {"<a:lnB w=\"1\" custom=\"&amp;&#x41;\"><a:headEnd type=\"arrow\"/></a:lnB>", 3},
  };
  for (const auto& c : cases) {
    // The cell text declares no prefix itself, so the binding of a to DrawingML is passed in.
    auto cell = read_table_cell("<a:tc><a:tcPr>" + c.border + "</a:tcPr></a:tc>", {{"a", kDml}});
    ASSERT_TRUE(cell) << c.border << ": " << cell.error().message();
    auto alone = read_table_border_line(c.border);
    ASSERT_TRUE(alone) << c.border;
    const auto& read = border_of(*cell->properties, c.side);
    ASSERT_TRUE(read) << c.border;
    EXPECT_EQ(*read, *alone) << c.border;
  }
}

// The bytes ff and fe cannot occur in UTF-8. One stands in element text and one inside a comment,
// so reading in place must still check the content it otherwise passes over.
TEST(TableCellBorders, RefusedInACellAsOnTheirOwn) {
  const std::vector<std::string> borders = {
      "<a:lnL w=\"-1\"/>",
      "<a:lnL w=\"1\"><a:solidFill><a:srgbClr val=\"XYZ\"/></a:solidFill></a:lnL>",
      "<a:lnL w=\"1\"><a:ext>\xff</a:ext></a:lnL>",
      "<a:lnL w=\"1\"><!-- \xfe --></a:lnL>",
      "<a:lnL w=\"1\"><a:solidFill><a:srgbClr val=\"0\"/></a:solidFill></a:lnL>",
  };
  for (const auto& border : borders) {
    auto cell = read_table_cell("<a:tc><a:tcPr>" + border + "</a:tcPr></a:tc>", {{"a", kDml}});
    auto alone = read_table_border_line(border);
    ASSERT_FALSE(alone) << border;
    ASSERT_FALSE(cell) << border;
    EXPECT_EQ(cell.error().message(), alone.error().message()) << border;
  }
}

// A cell's fill, read in place, gives what the fill reader gives on its own
// text, and is refused with the same message; what follows it still reads.
TEST(TableCellFills, ReadInACellAsOnTheirOwn) {
  const std::string x = " xmlns:x=\"" + kDml + "\"";
  const std::vector<std::string> fills = {
      "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>",
      "<a:solidFill>\n  <a:schemeClr val=\"accent1\"><a:tint val=\"40000\"/></a:schemeClr>\n</a:solidFill>",
      "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill >",
      "<a:solidFill k=\"1\"><a:srgbClr val=\"FF0000\"/></a:solidFill>",
      "<a:solidFill><!-- c --><a:srgbClr val=\"FF0000\"/><a:extLst/></a:solidFill>",
      "<a:solidFill/>",
      "<a:noFill/>",
      "<a:noFill><a:extLst/></a:noFill>",
      "<x:solidFill" + x + "><x:sysClr val=\"window\" lastClr=\"FFFFFF\"/></x:solidFill>",
      "<a:gradFill rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FF0000\"/></a:gs>"
      "<a:gs pos=\"100000\"><a:srgbClr val=\"00FF00\"/></a:gs></a:gsLst><a:lin ang=\"0\" scaled=\"1\"/></a:gradFill>",
      "<a:pattFill prst=\"pct5\"><a:fgClr><a:srgbClr val=\"FF0000\"/></a:fgClr></a:pattFill>",
  };
  for (const auto& fill : fills) {
    // Each fill is read once as the last child and once with a sibling after it, to show that the
    // reader stops exactly at the fill's end.
    for (const std::string after : {"", "<a:headers/>"}) {
      // The border before the fill makes the fill reader start in the middle of the properties.
      auto cell = read_table_cell("<a:tc><a:tcPr><a:lnB w=\"1\"/>" + fill + after + "</a:tcPr></a:tc>", {{"a", kDml}});
      ASSERT_TRUE(cell) << fill << ": " << cell.error().message();
      auto alone = read_fill_choice(fill);
      ASSERT_TRUE(alone) << fill;
      ASSERT_TRUE(cell->properties->fill) << fill;
      EXPECT_EQ(*cell->properties->fill, *alone) << fill;
      // The headers element is kept as a fragment, so one is expected with it and none without. A
      // fill left among the fragments as well would raise the count.
      EXPECT_EQ(cell->properties->fragments.size(), after.empty() ? 0u : 1u) << fill;
    }
  }
  // Unusual or refused fills: accepted or refused as on their own.
  const std::vector<std::string> unusual = {
      "<a:solidFill><a:srgbClr val=\"XYZ\"/></a:solidFill>",
      "<a:solidFill><a:srgbClr val=\"FF0000\"/><a:srgbClr val=\"FF0000\"/></a:solidFill>",
      "<a:gradFill><a:gsLst><a:gs pos=\"200000\"><a:srgbClr val=\"FF0000\"/></a:gs></a:gsLst></a:gradFill>",
      "<a:solidFill><a:srgbClr val=\"FF0000\"/><a:ext>\xff</a:ext></a:solidFill>",
  };
  for (const auto& fill : unusual) {
    auto cell = read_table_cell("<a:tc><a:tcPr>" + fill + "</a:tcPr></a:tc>", {{"a", kDml}});
    auto alone = read_fill_choice(fill);
    // The lone read decides whether a fill is acceptable; the test only requires that the cell
    // agrees.
    ASSERT_EQ(cell.has_value(), alone.has_value()) << fill;
    if (alone) {
      ASSERT_TRUE(cell->properties->fill) << fill;
      EXPECT_EQ(*cell->properties->fill, *alone) << fill;
    } else {
      // The fill reader has an error type of its own, which is converted before the messages are
      // compared.
      EXPECT_EQ(cell.error().message(), fill_error_as_xml_error(alone.error()).message()) << fill;
    }
  }
  // A fill after the cell's headers is out of schema order.
  EXPECT_FALSE(read_table_cell("<a:tc><a:tcPr><a:headers/><a:noFill/></a:tcPr></a:tc>", {{"a", kDml}}));
}

TEST(TableCellBorders, WrittenUnderTheirOwnNamesAfterWhatCameBefore) {
  auto line = read_line_properties("<a:ln w=\"12700\"><a:noFill/></a:ln>");
  ASSERT_TRUE(line);
  // The text already in the output is itself a line element. It must come through unchanged, since
  // only the element appended now takes the border's name.
  std::string out = "<a:ln/>";
  ASSERT_TRUE(write_table_border_line(out, "a:lnL", SharedBox<LineProperties>(*line)));
  EXPECT_EQ(out, "<a:ln/><a:lnL w=\"12700\"><a:noFill/></a:lnL>");
  out = "x";
  // A line with nothing set becomes a single self-closing tag.
  ASSERT_TRUE(write_table_border_line(out, "a:lnB", SharedBox<LineProperties>(LineProperties{})));
  EXPECT_EQ(out, "x<a:lnB/>");
}

// The grid has two columns whatever the rows hold. Extra attributes are joined straight onto the
// tag, so they must begin with a blank.
std::string table_text(const std::vector<std::string>& rows, const std::string& tbl_attrs = "") {
  std::string s = "<a:tbl" + kNs + tbl_attrs + "><a:tblGrid><a:gridCol w=\"1\"/><a:gridCol w=\"2\"/></a:tblGrid>";
  for (const auto& r : rows) s += r;
  return s + "</a:tbl>";
}

const std::string kBody = "<a:txBody><a:bodyPr/><a:p><a:r><a:rPr b=\"1\"/><a:t>same</a:t></a:r></a:p></a:txBody>";
// The right border uses the prefix x, which is not declared here. The same bytes therefore mean a
// border or an unknown child, depending on what the surrounding elements bind x to.
const std::string kProps = "<a:tcPr marL=\"5\" odd=\"1\"><a:lnL w=\"1\"/><x:lnR w=\"2\"/><a:solidFill><a:srgbClr "
                           "val=\"00FF00\"/></a:solidFill></a:tcPr>";

TEST(TableReadSharing, RepeatedChildrenAreSharedAndCopiedOnChange) {
  const std::string tc = "<a:tc>" + kBody + kProps + "</a:tc>";
  auto table = read_table(table_text({"<a:tr h=\"1\">" + tc + tc + "</a:tr>", "<a:tr h=\"2\">" + tc + tc + "</a:tr>"},
                                     " xmlns:x=\"" + kDml + "\""));
  ASSERT_TRUE(table) << table.error().message();
  // This refers into the table, so the table itself must stay unchanged while it is in use; later
  // edits go to a copy.
  const TableCell& first = table->rows[0].cells[0];
  ASSERT_TRUE(first.properties && first.text_body);
  EXPECT_TRUE(first.properties->lnR);  // x is DrawingML here
  // Sharing has to hold across rows as well as between neighbours in one row.
  for (const auto& row : table->rows)
    for (const auto& cell : row.cells) {
      EXPECT_TRUE(cell.properties.same(first.properties));
      EXPECT_TRUE(cell.text_body.same(first.text_body));
    }
  // The same cell read on its own is equal.
  auto alone = read_table_cell(tc, {{"a", kDml}, {"x", kDml}});
  ASSERT_TRUE(alone);
  EXPECT_EQ(*alone->properties, *first.properties);
  EXPECT_EQ(*alone->text_body, *first.text_body);
  // Changing one cell leaves the others as they were.
  const std::string before = *write_table(*table);
  TableModel copy = *table;
  // Two levels are separated in turn: edit on the rows gives the copy its own row, and edit on the
  // properties gives that one cell its own record. The neighbour in the same row still reads 5.
  copy.rows.edit(1).cells[1].properties.edit().marL = 99;
  EXPECT_EQ(table->rows[1].cells[1].properties->marL, 5);
  EXPECT_EQ(copy.rows[1].cells[0].properties->marL, 5);
  EXPECT_EQ(*write_table(*table), before);
  const std::string after = *write_table(copy);
  // The first and the last match are at the same place, so no second cell took the new margin.
  EXPECT_EQ(after.find("marL=\"99\""), after.rfind("marL=\"99\""));
}

TEST(TableReadSharing, NamespacesDeclaredOnRowsOrCellsAreHonoured) {
  // The same a:tcPr bytes name a border where x is DrawingML and an
  // unmodelled child where a row or a cell binds x elsewhere.
  const std::string tc = "<a:tc>" + kBody + kProps + "</a:tc>";
  const std::string other = " xmlns:x=\"urn:other\"";
  // Here the cell binds x elsewhere itself, while in the second row of the table below the binding
  // sits on the row.
  const std::string tc_other = "<a:tc" + other + ">" + kBody + kProps + "</a:tc>";
  // The first cell is read with x as DrawingML, so its result is at hand for the same bytes when
  // they come up under the other binding. Taking it there would give those cells a right border
  // they do not have.
  auto table = read_table(table_text({"<a:tr h=\"1\">" + tc + tc_other + "</a:tr>",
                                      "<a:tr h=\"2\"" + other + ">" + tc + tc + "</a:tr>", "<a:tr h=\"3\">" + tc + tc + "</a:tr>"},
                                     " xmlns:x=\"" + kDml + "\""));
  ASSERT_TRUE(table) << table.error().message();
  const auto lnr = [&](std::size_t r, std::size_t c) { return table->rows[r].cells[c].properties->lnR.has_value(); };
  EXPECT_TRUE(lnr(0, 0));
  EXPECT_FALSE(lnr(0, 1));
  EXPECT_FALSE(lnr(1, 0));
  EXPECT_FALSE(lnr(1, 1));
  // The row's binding ends with the row, so x means DrawingML again in the third one.
  EXPECT_TRUE(lnr(2, 0));
  EXPECT_TRUE(lnr(2, 1));
  // Under the other binding the x element is not dropped but kept as a fragment, to be written
  // back.
  EXPECT_EQ(table->rows[1].cells[0].properties->fragments.size(), 1u);
  // Text bodies read alike whatever the namespaces around them.
  EXPECT_EQ(*table->rows[1].cells[1].text_body, *table->rows[0].cells[0].text_body);
  // A written table reads back to the same text.
  auto written = write_table(*table);
  ASSERT_TRUE(written);
  auto again = read_table(*written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*write_table(*again), *written);
}

TEST(TableReadSharing, RefusalsAfterARepeatAreStillReported) {
  // A repeat is only taken for bytes that read before; a cell that differs
  // later in the same text is read and refused.
  const std::string good = "<a:tc><a:tcPr><a:lnL w=\"1\"/></a:tcPr></a:tc>";
  // This cell begins with the same bytes as the good one and differs only after the first border,
  // so a match on the beginning must not be taken as a repeat. The second left border is what
  // breaks the order.
  const std::string bad = "<a:tc><a:tcPr><a:lnL w=\"1\"/><a:lnL w=\"2\"/></a:tcPr></a:tc>";
  auto table = read_table(table_text({"<a:tr h=\"1\">" + good + bad + "</a:tr>"}));
  ASSERT_FALSE(table);
  EXPECT_EQ(table.error().message(), "invalid value: a:tcPr children violate schema order");
}

// Cell properties written as one self-closing tag are shared as the longer
// ones are: the same bytes under the table's own namespaces read to one
// model, equal to the cell read on its own; others read on their own.
TEST(TableReadSharing, RepeatedSelfClosingCellPropertiesAreShared) {
  const std::string other = " xmlns:x=\"urn:other\"";
  struct Case {
    const char* name;
    std::vector<std::string> cells;  // a:tc elements of one row
    std::vector<std::size_t> shares;  // for each cell, the first cell it shares properties with
  };
  const std::string plain = "<a:tc>" + kBody + "<a:tcPr/></a:tc>";
  const std::string anchored = "<a:tc>" + kBody + "<a:tcPr anchor=\"ctr\" marL=\"3\" odd=\"&amp;\"/></a:tc>";
  // The extra blank leaves the model equal but the bytes different, and sharing goes by bytes.
  const std::string spaced = "<a:tc>" + kBody + "<a:tcPr anchor=\"ctr\"  marL=\"3\" odd=\"&amp;\"/></a:tc>";
  const std::string prefixed = "<a:tc>" + kBody + "<x:tcPr anchor=\"b\"/></a:tc>";
  // The properties tag is byte for byte that of the anchored cell, but the cell declares a
  // namespace, so it is read on its own.
  const std::string declaring = "<a:tc" + other + ">" + kBody + "<a:tcPr anchor=\"ctr\" marL=\"3\" odd=\"&amp;\"/></a:tc>";
  // A start tag with a separate end tag is a different spelling, shared only with others written
  // the same way.
  const std::string long_form = "<a:tc>" + kBody + "<a:tcPr anchor=\"ctr\"></a:tcPr></a:tc>";
  const std::vector<Case> cases = {
      {"the same tag again", {plain, plain, plain}, {0, 0, 0}},
      {"tags taking turns", {plain, anchored, plain, anchored}, {0, 1, 0, 1}},
      {"tags differing in blanks only", {anchored, spaced, anchored}, {0, 1, 0}},
      {"a tag under another prefix bound to DrawingML", {prefixed, prefixed}, {0, 0}},
      {"a cell declaring a namespace", {anchored, declaring, anchored}, {0, 1, 0}},
      {"the same properties as a start and an end tag", {long_form, anchored, long_form}, {0, 1, 0}},
  };
  // Each cell must equal its lone reading whether it is shared or not; sharing is then checked as
  // a separate matter.
  for (const auto& c : cases) {
    std::string row = "<a:tr h=\"1\">";
    for (const auto& tc : c.cells) row += tc;
    row += "</a:tr>";
    auto table = read_table(table_text({row}, " xmlns:x=\"" + kDml + "\""));
    ASSERT_TRUE(table) << c.name << ": " << table.error().message();
    const auto& cells = table->rows[0].cells;
    ASSERT_EQ(cells.size(), c.cells.size()) << c.name;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      auto alone = read_table_cell(c.cells[i], {{"a", kDml}, {"x", kDml}});
      ASSERT_TRUE(alone && alone->properties && cells[i].properties) << c.name;
      EXPECT_EQ(*cells[i].properties, *alone->properties) << c.name << " cell " << i;
      // For a list such as 0, 1, 0, 1 the third cell must share with the first and the fourth with
      // the second.
      EXPECT_TRUE(cells[i].properties.same(cells[c.shares[i]].properties)) << c.name << " cell " << i;
      // A cell listed under its own index is the first of its kind, and only such a cell must
      // share with none before it. The others have just been shown to share.
      if (c.shares[i] != i) continue;
      for (std::size_t k = 0; k < i; ++k) {
        EXPECT_FALSE(cells[i].properties.same(cells[k].properties)) << c.name << " cell " << i;
      }
    }
  }
}

// A cell tag with nothing but blanks after its name reads as one that
// writes out every default, in a table and on its own.
TEST(TableReadSharing, CellsWithoutAttributesTakeTheDefaults) {
  const std::string content = ">" + kBody + "</a:tc>";
  // The flags are spelled once as 0 and once as false, so both forms must read as the default.
  const std::string spelled = "<a:tc rowSpan=\"1\" gridSpan=\"1\" hMerge=\"0\" vMerge=\"false\"" + content;
  // The blanks include tabs and line ends, since XML allows these as white space before the
  // closing bracket.
  for (const std::string blanks : {"", " ", "  \t", "\n", "\r\n "}) {
    const std::string tc = "<a:tc" + blanks + content;
    auto alone = read_table_cell(tc, {{"a", kDml}});
    auto expected = read_table_cell(spelled, {{"a", kDml}});
    ASSERT_TRUE(alone && expected) << tc;
    EXPECT_EQ(*alone, *expected) << tc;
    EXPECT_EQ(alone->row_span, 1u) << tc;
    EXPECT_FALSE(alone->h_merge || alone->v_merge) << tc;
    // With no attributes written, none may be left over as unmodelled ones.
    EXPECT_TRUE(alone->attributes.empty()) << tc;
    auto table = read_table(table_text({"<a:tr h=\"1\">" + tc + spelled + "</a:tr>"}));
    ASSERT_TRUE(table) << tc << ": " << table.error().message();
    const auto& cells = table->rows[0].cells;
    EXPECT_EQ(cells[0].row_span, cells[1].row_span) << tc;
    EXPECT_EQ(cells[0].grid_span, cells[1].grid_span) << tc;
    EXPECT_EQ(cells[0].h_merge, cells[1].h_merge) << tc;
    EXPECT_EQ(cells[0].v_merge, cells[1].v_merge) << tc;
    EXPECT_EQ(cells[0].attributes, cells[1].attributes) << tc;
  }
}

// The element text the light scan finds is the one the tokenizer captures;
// where it cannot tell, it finds nothing.
TEST(QuickSubtreeView, FindsTheCapturedTextOrNothing) {
  struct Case {
    std::string xml;
    bool found;
  };
  // The accepted cases hide brackets and even a false end tag inside quoted values, or nest an
  // element of the same name, so the scan has to follow quotes and depth. Comments, CDATA,
  // processing instructions, a blank in the end tag and text that stops early make it give up;
  // that is a correct answer, as the caller can still capture the text in full.
  const std::vector<Case> cases = {
      {"<r><a:b x=\"1\"><c/><d>t &amp; u</d></a:b>tail</r>", true},
      {"<r><a:b><a:b/><c v='>'/><c v=\"</a:b>\"></c></a:b></r>", true},
      {"<r><a:b><a:b><c/></a:b></a:b></r>", true},
      {"<r><a:b>x > y<e/></a:b></r>", true},
      {"<r><a:b><!-- </a:b> --></a:b></r>", false},
      {"<r><a:b><![CDATA[x]]></a:b></r>", false},
      {"<r><a:b><?pi x?></a:b></r>", false},
      {"<r><a:b><c></c></a:b ></r>", false},
      {"<r><a:b><c></c>", false},
      {"<r><a:b><c v=\"1></a:b></r>", false},
  };
  for (const auto& c : cases) {
    xml::Reader reader(c.xml);
    xml::Event tag;
    // The reader is moved just past the start tag of a:b, which is where both ways of finding the
    // text begin.
    do {
      auto e = reader.next();
      ASSERT_TRUE(e) << c.xml;
      tag = *e;
    } while (tag.name != "a:b");
    const auto quick = quick_subtree_view(reader, tag);
    ASSERT_EQ(quick.has_value(), c.found) << c.xml;
    if (!quick) continue;
    // The capture runs on a fork taken after the scan, so it also shows that the scan left the
    // reader at the start of the content.
    xml::Reader capture = reader.fork();
    auto whole = capture_view(capture, tag);
    ASSERT_TRUE(whole) << c.xml;
    EXPECT_EQ(*quick, *whole) << c.xml;
  }
}

TEST(QuickSubtreeView, GivesUpWhereTheReaderWouldReachItsDepthLimit) {
  // Two elements are open already, so limit - 2 levels reach the limit exactly and limit - 1 go
  // one beyond it.
  const std::size_t limit = xml::ReaderOptions{}.max_depth;
  // <r> and <a:b> are open: levels up to limit - 2 below <a:b> are read.
  for (const std::size_t levels : {limit - 3, limit - 2, limit - 1}) {
    std::string text = "<r><a:b>";
    for (std::size_t i = 0; i < levels; ++i) text += "<c>";
    for (std::size_t i = 0; i < levels; ++i) text += "</c>";
    text += "</a:b></r>";
    xml::Reader reader(text);
    ASSERT_TRUE(reader.next());
    auto tag = reader.next();
    ASSERT_TRUE(tag);
    EXPECT_EQ(quick_subtree_view(reader, *tag).has_value(), levels <= limit - 2) << levels;
    xml::Reader capture = reader.fork();
    // The full capture must fail at the same depth. A scan that went on would accept text that the
    // reader refuses.
    EXPECT_EQ(capture_view(capture, *tag).has_value(), levels <= limit - 2) << levels;
  }
}

TEST(QuickSubtreeView, GivesUpUnderASmallerTokenLimit) {
  // The tag c is 21 bytes long. It breaks a limit of 16 but not the default one, while the tags r
  // and a:b before it are short enough for both.
  const std::string text = "<r><a:b><c v=\"a long value\"/></a:b></r>";
  for (const std::size_t limit : {std::size_t{16}, xml::ReaderOptions{}.max_token_bytes}) {
    xml::ReaderOptions options;
    options.max_token_bytes = limit;
    xml::Reader reader(text, options);
    ASSERT_TRUE(reader.next());
    auto tag = reader.next();
    ASSERT_TRUE(tag);
    // The scan does not tokenize, so it has to respect the limit set on the reader it is given.
    EXPECT_EQ(quick_subtree_view(reader, *tag).has_value(), limit == xml::ReaderOptions{}.max_token_bytes) << limit;
  }
}

// A cell body read from its captured text, as the reader did before the
// light scan: the outcome (model or message) every cell must keep.
std::string body_outcome_by_capture(const std::string& tc) {
  xml::Reader reader(tc);
  // The body must be the first child of the cell: the first event opens the cell and the second
  // opens the body.
  auto open = reader.next();
  auto body = reader.next();
  // This text begins with neither error nor body, so it cannot match an outcome of the other route
  // and a broken fixture shows up as a failure.
  if (!open || !body) return "tokenizer";
  auto captured = capture_view(reader, *body);
  if (!captured) return "error: " + captured.error().message();
  TableCell cell;
  std::size_t counter = 0;
  // No bindings are passed for the body, so the outcome depends on its captured text alone.
  auto ok = read_cell_child("txBody", *captured, Scope{}, cell, counter);
  if (!ok) return "error: " + ok.error().message();
  return "body: " + *text::write_text_body(*cell.text_body);
}

// Outcomes have the same form as above, so that one string comparison covers both the model and
// the message.
std::string body_outcome(const std::string& tc) {
  auto cell = read_table_cell(tc, {{"a", kDml}});
  if (!cell) return "error: " + cell.error().message();
  return "body: " + *text::write_text_body(*cell->text_body);
}

TEST(TableCellBodies, ReadAsFromTheirCapturedText) {
  const std::string p = "<a:p><a:r><a:t>x</a:t></a:r></a:p>";
  // Nesting just within and just beyond what the reader takes below an a:tc
  // and its body.
  auto deep = [](int levels) {
    // The cell, the body, the paragraph and the extension list are four open elements. With 508
    // more the depth is 512, which is read; with 509 it is 513, which is refused.
    std::string text = "<a:txBody><a:bodyPr/><a:p><a:extLst>";
    for (int i = 0; i < levels; ++i) text += "<a:ext>";
    for (int i = 0; i < levels; ++i) text += "</a:ext>";
    return text + "</a:extLst></a:p></a:txBody>";
  };
  // Several bodies contain a false end tag, in a comment or in an attribute value, or nest an
  // element with the body's own name. The rest are faulty in tags, attributes, values, bytes or
  // order, or lack their end, and the message must not depend on the route.
  const std::vector<std::string> bodies = {
      "<a:txBody><a:bodyPr/>" + p + "</a:txBody>",
      "<a:txBody><a:bodyPr/><!-- </a:txBody> -->" + p + "</a:txBody>",
      "<a:txBody><a:bodyPr/><a:p><a:r><a:rPr lang=\"</a:txBody>\"/><a:t>x</a:t></a:r></a:p></a:txBody>",
      "<a:txBody><a:bodyPr/><a:p><a:extLst><a:txBody/></a:extLst></a:p></a:txBody>",
      "<a:txBody><a:bodyPr/>" + p + "</a:txBody >",
      "<a:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:r></a:p></a:txBody>",
      "<a:txBody><a:bodyPr/><a:p><a:r><a:rPr b=\"1\" b=\"1\"/><a:t>x</a:t></a:r></a:p></a:txBody>",
      "<a:txBody><a:bodyPr/><a:p><a:r><a:rPr b=\"maybe\"/><a:t>x</a:t></a:r></a:p></a:txBody>",
      "<a:txBody><a:bodyPr/><a:p><a:r><a:t>\xff</a:t></a:r></a:p></a:txBody>",
      "<a:txBody>" + p + "</a:txBody>",
      "<a:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p>",
      deep(508),
      deep(509),
  };
  for (const auto& body : bodies) {
    // The cell declares the namespace itself because the capture route reads it with no bindings
    // from outside.
    const std::string tc = "<a:tc" + kNs + ">" + body + "</a:tc>";
    const std::string outcome = body_outcome(tc);
    // The deep bodies run to thousands of characters, so only the beginning is printed on failure.
    EXPECT_EQ(outcome, body_outcome_by_capture(tc)) << body.substr(0, 200);
    // Agreement alone would also hold if both routes refused this body, so the expected side of
    // the depth limit is fixed here and for 509 below.
    if (body == deep(508)) {
      EXPECT_TRUE(outcome.starts_with("body: ")) << outcome;
    }
    if (body == deep(509)) {
      EXPECT_TRUE(outcome.starts_with("error: ")) << outcome;
    }
  }
}

TEST(TableMergeCheck, FirstFaultInRowOrderDecides) {
  struct Case {
    std::string rows;
    std::string message;  // empty: accepted
  };
  auto tc = [](const std::string& attrs) { return "<a:tc" + attrs + "/>"; };
  const std::string origin = tc(" gridSpan=\"2\"") + tc(" hMerge=\"1\"");
  // In the fourth case the cell below the second origin is marked as a horizontal continuation
  // where a vertical one is needed. In the fifth the first origin covers a cell that is an origin
  // itself, and this is reported although the flags of the row below do not fit either. In the
  // last a span of 3 meets a grid of two columns.
  const std::vector<Case> cases = {
      {"<a:tr h=\"1\">" + origin + "</a:tr>", ""},
      {"<a:tr h=\"1\">" + tc("") + tc(" vMerge=\"1\"") + "</a:tr>", "table merge continuation has no matching origin"},
      {"<a:tr h=\"1\">" + tc(" rowSpan=\"2\" gridSpan=\"2\"") + tc(" hMerge=\"1\"") + "</a:tr><a:tr h=\"1\">" +
           tc(" vMerge=\"1\"") + tc(" hMerge=\"1\" vMerge=\"1\"") + "</a:tr>",
       ""},
      {"<a:tr h=\"1\">" + tc(" rowSpan=\"2\"") + tc(" rowSpan=\"2\"") + "</a:tr><a:tr h=\"1\">" + tc(" vMerge=\"1\"") +
           tc(" hMerge=\"1\"") + "</a:tr>",
       "table merge continuation has no matching origin"},
      {"<a:tr h=\"1\">" + tc(" rowSpan=\"2\" gridSpan=\"2\"") + tc(" rowSpan=\"2\"") + "</a:tr><a:tr h=\"1\">" +
           tc(" vMerge=\"1\"") + tc(" vMerge=\"1\"") + "</a:tr>",
       "overlapping table merges"},
      {"<a:tr h=\"1\">" + tc(" gridSpan=\"3\"") + tc("") + "</a:tr>", "merge origin span exceeds the table grid"},
  };
  for (const auto& c : cases) {
    // The reader takes all of these tables; faults in the merges come to light only in the
    // separate check.
    auto table = read_table(table_text({c.rows}));
    ASSERT_TRUE(table) << c.rows;
    auto checked = check_table_merges(*table);
    if (c.message.empty()) {
      EXPECT_TRUE(checked) << c.rows << ": " << checked.error().message();
    } else {
      ASSERT_FALSE(checked) << c.rows;
      EXPECT_EQ(checked.error().message(), "invalid value: " + c.message) << c.rows;
    }
  }
}

// Borders whose bytes after their names repeat ones read before in the same
// table share the line read then: every cell reads as it reads on its own,
// under whatever names, in whatever cell properties, and refusals stay as
// they are.
TEST(TableReadSharing, RepeatedBordersReadAsOnTheirOwn) {
  const std::string x = " xmlns:x=\"" + kDml + "\"";
  const std::string line = " w=\"12700\" cap=\"flat\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>";
  // This differs from the other line only in the colour, so the two agree through most of their
  // bytes and a comparison that stops early would take one for the other.
  const std::string other = " w=\"12700\" cap=\"flat\"><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill>";
  // The end tag repeats the name unless another is given, which lets a case write a blank before
  // its closing bracket.
  auto border = [](const std::string& name, const std::string& rest, const std::string& end = "") {
    return "<" + name + rest + "</" + (end.empty() ? name : end) + ">";
  };
  struct Case {
    const char* name;
    std::vector<std::string> properties;  // one a:tcPr for each cell, in order
  };
  // Later cells carry a margin of their own, so their properties differ as a whole from the
  // earlier ones and sharing can come only from the single borders. Some cases put a repeat where
  // taking it would be wrong: a kept border whose bytes are just the beginning of the new one, a
  // prefix bound by the border itself, or a repeat that is followed by a border out of order or a
  // refused one.
  const std::vector<Case> cases = {
      {"the same border under every name",
       {"<a:tcPr>" + border("a:lnL", line) + border("a:lnR", line) + border("a:lnT", line) + border("a:lnB", line) +
            "</a:tcPr>",
        "<a:tcPr marL=\"1\">" + border("a:lnL", line) + border("a:lnB", line) + "</a:tcPr>"}},
      {"borders that differ after a common start",
       {"<a:tcPr>" + border("a:lnL", line) + border("a:lnR", other) + "</a:tcPr>",
        "<a:tcPr marL=\"2\">" + border("a:lnL", other) + border("a:lnR", line) + border("a:lnT", other) +
            "</a:tcPr>"}},
      {"a border repeating one kept before the latest",
       {"<a:tcPr>" + border("a:lnL", line) + border("a:lnR", " w=\"1\"><a:noFill/>") + "</a:tcPr>",
        "<a:tcPr marL=\"11\">" + border("a:lnL", line) + border("a:lnR", " w=\"1\"><a:noFill/>") +
            border("a:lnT", line) + "</a:tcPr>"}},
      {"a border starting as one kept",
       {"<a:tcPr>" + border("a:lnL", " w=\"1\">") + "</a:tcPr>",
        "<a:tcPr marL=\"12\">" + border("a:lnL", " w=\"1\"><a:noFill/>") + "</a:tcPr>"}},
      {"a border under another prefix",
       {"<a:tcPr>" + border("a:lnL", line) + "</a:tcPr>", "<a:tcPr marL=\"3\">" + border("x:lnL", line) + "</a:tcPr>",
        "<a:tcPr marL=\"4\"" + x + ">" + border("x:lnR", line) + "</a:tcPr>"}},
      {"an end tag written with a blank",
       {"<a:tcPr>" + border("a:lnL", line, "a:lnL ") + border("a:lnR", line) + "</a:tcPr>",
        "<a:tcPr marL=\"5\">" + border("a:lnT", line, "a:lnT ") + "</a:tcPr>"}},
      {"an end tag written with a blank, then bytes like it that do not read",
       {"<a:tcPr>" + border("a:lnL", " w=\"1\">", "a:lnL ") + "</a:tcPr>",
        "<a:tcPr marL=\"13\">" + border("a:lnR", " w=\"1\"><") + "</a:tcPr>"}},
      {"empty borders and borders of one tag",
       {"<a:tcPr><a:lnL w=\"1\"/>" + border("a:lnR", " w=\"1\">") + "</a:tcPr>",
        "<a:tcPr marL=\"6\"><a:lnL w=\"1\"/>" + border("a:lnB", " w=\"1\">") + "</a:tcPr>"}},
      {"borders holding borders",
       {"<a:tcPr>" + border("a:lnL", "><a:lnL/><a:lnR/>") + border("a:lnR", "><a:lnL/><a:lnR/>") + "</a:tcPr>",
        "<a:tcPr marL=\"7\">" + border("a:lnT", "><a:lnL/><a:lnR/>") + "</a:tcPr>"}},
      {"a border that declares its own prefix",
       {"<a:tcPr>" + border("a:lnL", x + "><x:noFill/>") + "</a:tcPr>",
        "<a:tcPr marL=\"8\">" + border("a:lnR", x + "><x:noFill/>") + "</a:tcPr>"}},
      {"a border out of order after a repeat",
       {"<a:tcPr>" + border("a:lnL", line) + "</a:tcPr>",
        "<a:tcPr marL=\"9\">" + border("a:lnR", line) + border("a:lnL", line) + "</a:tcPr>"}},
      {"a refused border after a repeat",
       {"<a:tcPr>" + border("a:lnL", line) + "</a:tcPr>",
        "<a:tcPr marL=\"10\">" + border("a:lnR", line) + border("a:lnT", " w=\"-1\">") + "</a:tcPr>"}},
  };
  for (const auto& c : cases) {
    std::string row = "<a:tr h=\"1\">";
    std::vector<std::string> cells;
    for (const auto& p : c.properties) {
      cells.push_back("<a:tc>" + kBody + p + "</a:tc>");
      row += cells.back();
    }
    row += "</a:tr>";
    // The row appears twice, so the second time whole cells repeat and must still read as they do
    // alone.
    const std::string text = table_text({row, row}, x);
    auto table = read_table(text);
    // Each cell on its own, in the table's scope.
    std::vector<XmlResult<TableCell>> alone;
    // The bindings are the ones the table element declares.
    for (const auto& tc : cells) alone.push_back(read_table_cell(tc, {{"a", kDml}, {"x", kDml}}));
    bool all_read = true;
    for (const auto& a : alone) all_read = all_read && a.has_value();
    // The table must be refused exactly when at least one of its cells is refused alone.
    ASSERT_EQ(table.has_value(), all_read) << c.name << ": " << (table ? "" : table.error().message());
    if (!table) {
      // The first cell refused on its own gives the error, its offset
      // counted from the table's start.
      for (std::size_t i = 0; i < alone.size(); ++i) {
        if (alone[i]) continue;
        std::string expected = alone[i].error().message();
        // The text searched for is nine characters long, so the number starts at + 9. The last
        // occurrence is used because the offset ends the message.
        const std::size_t at = expected.rfind(" at byte ");
        if (at != std::string::npos) {
          // The lone reading counts bytes from the cell's start and the table from its own. A
          // fault at byte 20 of a cell that begins at byte 150 is expected at 170. The search
          // finds the cell in the first of the two equal rows, where the reader meets it first.
          const std::size_t offset = std::stoul(expected.substr(at + 9)) + text.find(cells[i]);
          expected = expected.substr(0, at + 9) + std::to_string(offset);
        }
        EXPECT_EQ(table.error().message(), expected) << c.name;
        // Reading a table ends at its first refused cell, so later refusals have no say in the
        // message.
        break;
      }
      continue;
    }
    for (const auto& r : table->rows) {
      ASSERT_EQ(r.cells.size(), alone.size()) << c.name;
      for (std::size_t i = 0; i < alone.size(); ++i) {
        ASSERT_TRUE(r.cells[i].properties && alone[i]->properties) << c.name;
        // Both rows are held against the same lone readings, which covers borders read afresh and
        // borders taken as repeats.
        EXPECT_EQ(*r.cells[i].properties, *alone[i]->properties) << c.name << " cell " << i;
      }
    }
  }
}

}  // namespace
}  // namespace table_read_sharing_test
}  // namespace kavlo::dml::table
