// The table of a graphic frame: read in the frame's scope, written back from
// its source bytes while unchanged and by the table writer once changed,
// shared between copies of a tree until one of them changes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dml/table/equality.h"
#include "shape_tree_testing.h"

namespace shape_table_test {

using namespace kavlo::pml;
using namespace shape_tree_testing;
using kavlo::dml::table::tables_equal;

namespace {

// Unusual but legal spellings that a rewrite would normalise.
const std::string kOddTable =
    "<a:tbl ><a:tblPr firstRow='1'/><a:tblGrid><a:gridCol w=\"+10\"/><a:gridCol w='20'/></a:tblGrid>"
    "<a:tr h=\"5\"><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>one &#x41;</a:t></a:r></a:p></a:txBody>"
    "<a:tcPr marL = \"7\"/></a:tc><a:tc ><a:txBody><a:bodyPr/><a:p/></a:txBody></a:tc></a:tr></a:tbl >";

// Points into the tree itself, so an edit through the result changes that tree and the pointer
// lasts no longer than the child it came from. The child must be a graphic frame, since the frame
// pointer is dereferenced at once; a frame whose payload is of another kind gives null.
TablePayload* table_payload(GroupShape& tree, std::size_t child) {
  return std::get_if<TablePayload>(&tree.children[child].get<GraphicFrame>()->graphic.graphic_data.payload);
}

TEST(ShapeTable, UnchangedTableWritesItsSourceBytes) {
  const std::string xml = tree(frame(3, kTableUri, kOddTable));
  auto read = read_tree(xml);
  ASSERT_TRUE(read) << outcome(read);
  // Comparing whole strings catches any normalising: a table rebuilt from its model would write
  // the first column as w="10" instead of w="+10", as the next test shows.
  EXPECT_EQ(write_tree(*read), xml);
  // So does a copy of the tree, which shares the table.
  GroupShape copy = *read;
  // The byte comparison below would also hold for a deep copy, so sharing has to be checked on its
  // own.
  EXPECT_EQ(table_payload(copy, 0)->table.share(), table_payload(*read, 0)->table.share());
  EXPECT_EQ(write_tree(copy), xml);
}

TEST(ShapeTable, ChangedTableIsWrittenFromItsModelAndReadsBackEqual) {
  auto read = read_tree(tree(frame(3, kTableUri, kOddTable)));
  ASSERT_TRUE(read) << outcome(read);
  // The copy is made before the edit so that two trees hold the table when edit() is called, which
  // is the situation where a change could leak into the other one.
  GroupShape copy = *read;
  auto& table = table_payload(copy, 0)->table;
  // Both levels go through edit(): the table first, then the row at index 0. The row's height goes
  // from the 5 read out of h="5" to 9.
  table.edit().rows.edit(0).height = 9;
  // Only the copy changed: the original keeps its bytes and its version.
  EXPECT_NE(table.share(), table_payload(*read, 0)->table.share());
  // Reading through the arrow leaves the original shared and unedited; 5 is the height it was read
  // with.
  EXPECT_EQ(table_payload(*read, 0)->table->rows[0].height, 5);
  // Were the source bytes still attached after the edit, the writer could copy them and the output
  // would show h="5" again.
  EXPECT_TRUE(table.source().empty());
  const std::string written = write_tree(copy);
  // This is the edited value. The grid column checked next was never touched, yet its "+10"
  // becomes "10", which shows that the whole table is rebuilt from the model and not patched in
  // its old text.
  EXPECT_NE(written.find("<a:tr h=\"9\">"), std::string::npos) << written;
  EXPECT_NE(written.find("<a:gridCol w=\"10\"/>"), std::string::npos) << written;
  auto again = read_tree(written);
  ASSERT_TRUE(again) << outcome(again) << "\n" << written;
  // The table just read has source bytes again while the edited one has none, so the comparison is
  // made on the two models behind get().
  EXPECT_TRUE(tables_equal(table_payload(*again, 0)->table.get(), table.get()));
  // Writing is stable after one round: the rebuilt text, once read, is written back unchanged.
  EXPECT_EQ(write_tree(*again), written);
}

TEST(ShapeTable, TableReadsWithTheBindingsOfItsFrame) {
  // DrawingML as the default namespace of the graphic data, and a prefix
  // declared on the tree that a cell's extension uses.
  const std::string tbl =
      "<tbl xmlns=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><tblGrid><gridCol w=\"1\"/></tblGrid>"
      "<tr h=\"1\"><tc><txBody><bodyPr/><p><r><t>x</t></r></p></txBody><tcPr><extLst><ext uri=\"u\"><q:v/></ext>"
      "</extLst></tcPr></tc></tr></tbl>";
  // The prefix q is bound on the root of the tree, well outside the table, and the table's own
  // text never declares it.
  const std::string xml = "<p:spTree" + kDecl + " xmlns:q=\"urn:q\">" + kGroupHeader + frame(3, kTableUri, tbl) +
                          "</p:spTree>";
  auto read = read_tree(xml);
  ASSERT_TRUE(read) << outcome(read);
  // The unprefixed spelling with its own default namespace must come back as it was, not turned
  // into a: names.
  EXPECT_NE(write_tree(*read).find(tbl), std::string::npos);
  auto& payload = *table_payload(*read, 0);
  // The table declares its default namespace itself and uses no prefix but q, so q is the entire
  // closure although the tree binds others, such as p.
  EXPECT_EQ(payload.closure, (NamespaceBindings{{"q", "urn:q"}}));
  // The edit forces a rebuild from the model. The q:v kept in the cell's extension has to stay
  // readable in the rebuilt text, which the second read and the comparison confirm.
  payload.table.edit().rows.edit(0).height = 2;
  const std::string written = write_tree(*read);
  auto again = read_tree(written);
  ASSERT_TRUE(again) << outcome(again) << "\n" << written;
  EXPECT_TRUE(tables_equal(table_payload(*again, 0)->table.get(), payload.table.get()));
}

// Cells repeat their properties and text bodies byte for byte; a prefix
// such a child uses is used from outside wherever one of its copies stands
// outside a declaration of it, whichever comes first. Properties are shared
// only where rows and cells declare nothing, text bodies whatever they
// declare.
TEST(ShapeTable, RepeatedCellChildrenCountWhereTheyStand) {
  const std::string ext = "<a:extLst><a:ext uri=\"u\"><q:v/></a:ext></a:extLst>";
  // Here the use of q stands in the cell properties; in the body text below it stands in the body
  // properties, so the two kinds of repeated children are tested apart.
  const std::string props_cell = "<a:tc><a:txBody><a:bodyPr/><a:p/></a:txBody><a:tcPr>" + ext + "</a:tcPr></a:tc>";
  const std::string body = "<a:txBody><a:bodyPr>" + ext + "</a:bodyPr><a:p/></a:txBody>";
  const std::string body_cell = "<a:tc>" + body + "</a:tc>";
  // The body inside is byte for byte the one in the plain cell, but here its q means urn:inner, so
  // equal text does not mean equal use of outside bindings.
  const std::string declaring_cell = "<a:tc xmlns:q=\"urn:inner\">" + body + "</a:tc>";
  // The row's declaration covers both of its cells, so a q:v in them never reaches the urn:q of
  // the tree. The variant without a declaration leaves the same cells to resolve q at the tree.
  auto declared = [](const std::string& cell) {
    return "<a:tr h=\"1\" xmlns:q=\"urn:inner\">" + cell + cell + "</a:tr>";
  };
  auto free = [](const std::string& cell) { return "<a:tr h=\"1\">" + cell + cell + "</a:tr>"; };
  auto row = [](const std::string& first, const std::string& second) {
    return "<a:tr h=\"1\">" + first + second + "</a:tr>";
  };
  const std::string head = "<a:tbl><a:tblGrid><a:gridCol w=\"1\"/><a:gridCol w=\"1\"/></a:tblGrid>";
  struct Case {
    std::string rows;
    bool uses_q;
  };
  // Each mixed pair stands in both orders. If the finding for the first copy of a child were
  // simply reused for the second, a declared copy coming first would hide the outside use in the
  // free one. The pairs where both copies are covered must give false, so counting every q
  // regardless of its place fails as well.
  const Case cases[] = {
      {declared(props_cell) + free(props_cell), true},
      {free(props_cell) + declared(props_cell), true},
      {declared(props_cell) + declared(props_cell), false},
      {declared(body_cell) + free(body_cell), true},
      {free(body_cell) + declared(body_cell), true},
      {declared(body_cell) + declared(body_cell), false},
      {row(declaring_cell, body_cell), true},
      {row(body_cell, declaring_cell), true},
      {row(declaring_cell, declaring_cell), false},
  };
  for (const auto& c : cases) {
    const std::string xml = "<p:spTree" + kDecl + " xmlns:q=\"urn:q\">" + kGroupHeader +
                            frame(3, kTableUri, head + c.rows + "</a:tbl>") + "</p:spTree>";
    auto read = read_tree(xml);
    ASSERT_TRUE(read) << outcome(read);
    const auto& closure = table_payload(*read, 0)->closure;
    // The search is for prefix and URI together, so a q bound to urn:inner would not count. Other
    // entries are ignored, because the table's own a: names are in the closure too.
    const bool uses_q = std::find(closure.begin(), closure.end(), std::pair<std::string, std::string>{"q", "urn:q"}) !=
                        closure.end();
    EXPECT_EQ(uses_q, c.uses_q) << c.rows;
  }
}

// The bindings a table is found to use are those its text uses, wherever in
// the table the use stands: in the tags the table reader reads itself, in
// the children it reads with other readers and in what it keeps as text.
TEST(ShapeTable, TheClosureIsWhatTheTableTextUses) {
  // Stands for the bindings in scope around the table. The entries for q and z repeat the
  // declarations put on the tree root in the loop below, so the two places have to change
  // together.
  const NamespaceBindings outside = {{"p", "http://schemas.openxmlformats.org/presentationml/2006/main"},
                                     {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
                                     {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
                                     {"q", "urn:q"},
                                     {"z", "urn:z"}};
  const std::string grid = "<a:tblGrid><a:gridCol w=\"1\"/></a:tblGrid>";
  const std::string body = "<a:txBody><a:bodyPr/><a:p/></a:txBody>";
  const std::string row = "<a:tr h=\"1\"><a:tc>" + body + "</a:tc></a:tr>";
  const std::string ext = "<a:extLst><a:ext uri=\"u\"><z:v/></a:ext></a:extLst>";
  // Several cases mix a covered and an uncovered use. With xmlns:q="urn:o" on a:tbl, the q:k
  // beside it needs nothing from outside. In the row case, q:k reaches the tree's urn:q while
  // xmlns:z on the same row covers the z:v further in, so q counts and z does not. The text body
  // case has no prefixed name for q at all, only the attribute value "q:x".
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"nothing but a", "<a:tbl>" + grid + row + "</a:tbl>"},
      {"a table attribute", "<a:tbl q:k=\"1\">" + grid + row + "</a:tbl>"},
      {"declared by the table itself", "<a:tbl xmlns:q=\"urn:o\" q:k=\"1\">" + grid + row + "</a:tbl>"},
      {"a table child kept as text", "<a:tbl>" + grid + row + ext + "</a:tbl>"},
      {"table properties", "<a:tbl><a:tblPr>" + ext + "</a:tblPr>" + grid + row + "</a:tbl>"},
      {"a grid column", "<a:tbl><a:tblGrid><a:gridCol w=\"1\">" + ext + "</a:gridCol></a:tblGrid>" + row +
                            "</a:tbl>"},
      {"a row child kept as text", "<a:tbl>" + grid + "<a:tr h=\"1\"><a:tc/>" + ext + "</a:tr></a:tbl>"},
      {"a row attribute, a declaration on the row", "<a:tbl>" + grid +
                                                        "<a:tr h=\"1\" q:k=\"1\" xmlns:z=\"urn:o\"><a:tc>" +
                                                        body + "</a:tc>" + ext + "</a:tr></a:tbl>"},
      {"a cell attribute and its prefix list", "<a:tbl>" + grid +
                                                   "<a:tr h=\"1\"><a:tc q:k=\"1\" mc:Ignorable=\"z\" "
                                                   "xmlns:mc=\"urn:mc\"/></a:tr></a:tbl>"},
      {"a cell child kept as text", "<a:tbl>" + grid + "<a:tr h=\"1\"><a:tc>" + body + "<a:tcPr/>" + ext +
                                        "</a:tc></a:tr></a:tbl>"},
      {"cell properties", "<a:tbl>" + grid + "<a:tr h=\"1\"><a:tc>" + body + "<a:tcPr><a:lnL w=\"1\"/>" + ext +
                              "</a:tcPr></a:tc></a:tr></a:tbl>"},
      {"a text body value", "<a:tbl>" + grid +
                                "<a:tr h=\"1\"><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:rPr lang=\"q:x\"/>"
                                "<a:t>x</a:t></a:r></a:p></a:txBody></a:tc></a:tr></a:tbl>"},
      {"the default namespace", "<tbl xmlns=\"http://schemas.openxmlformats.org/drawingml/2006/main\">" + grid +
                                    row + "</tbl>"},
  };
  for (const auto& [name, tbl] : cases) {
    const std::string xml = "<p:spTree" + kDecl + " xmlns:q=\"urn:q\" xmlns:z=\"urn:z\">" + kGroupHeader +
                            frame(3, kTableUri, tbl) + "</p:spTree>";
    auto read = read_tree(xml);
    ASSERT_TRUE(read) << name << ": " << outcome(read);
    // The expected set is computed from the raw table text by a separate call, so this test checks
    // that two routes agree; the next one fixes the sets by hand.
    auto expected = namespace_closure(tbl, outside);
    ASSERT_TRUE(expected) << name;
    auto closure = table_payload(*read, 0)->closure;
    // Only membership matters, so both lists are sorted before they are compared. The closure was
    // taken by value, which leaves the model in its own order for the write below.
    std::sort(closure.begin(), closure.end());
    std::sort(expected->begin(), expected->end());
    EXPECT_EQ(closure, *expected) << name;
    EXPECT_NE(write_tree(*read).find(tbl), std::string::npos) << name;
  }
}

// The closure of a table whose cells use prefixes bound around it in
// element names, attribute names and values, some of them declared again
// inside the table: each case pins the bindings found used.
TEST(ShapeTable, TheClosureOfCellsPinned) {
  // Besides the prefixes, the tree root binds a default namespace, so an unprefixed element inside
  // the table counts as a use from outside unless something nearer declares a default.
  const std::string around = kDecl + kMcDecl + " xmlns:q=\"urn:q\" xmlns:z=\"urn:z\" xmlns:w=\"urn:w\" xmlns=\"urn:d\"";
  const std::string head = "<a:tbl><a:tblGrid><a:gridCol w=\"1\"/></a:tblGrid><a:tr h=\"1\">";
  const std::string tail = "</a:tr></a:tbl>";
  auto ext = [](const std::string& inner) { return "<a:extLst><a:ext uri=\"u\">" + inner + "</a:ext></a:extLst>"; };
  // Calls with the same argument give identical bodies. The cases that need equal run properties
  // in different bodies write the second body out by hand with y as its text, so that only the
  // a:rPr repeats.
  auto body = [](const std::string& run_properties) {
    return "<a:txBody><a:bodyPr/><a:p><a:r>" + run_properties + "<a:t>x</a:t></a:r></a:p></a:txBody>";
  };
  // This belongs to every expected set, because the opening a:tbl uses the prefix where nothing
  // inside the table has declared it.
  const NamespaceBindings::value_type a{"a", "http://schemas.openxmlformats.org/drawingml/2006/main"};
  const NamespaceBindings::value_type r{"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"};
  const NamespaceBindings::value_type mc{"mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"};
  // The empty prefix stands for the default namespace.
  const NamespaceBindings::value_type q{"q", "urn:q"}, z{"z", "urn:z"}, w{"w", "urn:w"}, d{"", "urn:d"};
  struct Case {
    const char* name;
    std::string cells;
    NamespaceBindings expected;
  };
  // A declaration covers its whole tag, so z:k before xmlns:z on one a:rPr is still covered. The
  // reference &#58; is a colon, so "w&#58;x" is the value "w:x" and uses w. In the last case the
  // body binds q to urn:q, the same URI as the tree does, and q still does not count: what matters
  // is where the nearest declaration stands, not which URI it gives.
  const std::vector<Case> cases = {
      {"an element name in cell properties", "<a:tc><a:tcPr>" + ext("<q:v/>") + "</a:tcPr></a:tc>", {a, q}},
      {"the same declared on the cell", "<a:tc xmlns:q=\"urn:inner\"><a:tcPr>" + ext("<q:v/>") + "</a:tcPr></a:tc>",
       {a}},
      {"the same declared on the element itself", "<a:tc><a:tcPr>" + ext("<q:v xmlns:q=\"urn:inner\"/>") +
                                                      "</a:tcPr></a:tc>",
       {a}},
      {"an attribute name in a body", "<a:tc>" + body("<a:rPr lang=\"en\" z:k=\"1\"/>") + "</a:tc>", {a, z}},
      {"an attribute name declared after it on its tag",
       "<a:tc>" + body("<a:rPr z:k=\"1\" xmlns:z=\"urn:inner\"/>") + "</a:tc>", {a}},
      {"a QName-like value in a body", "<a:tc>" + body("<a:rPr lang=\"w:x\"/>") + "</a:tc>", {a, w}},
      {"a value written with a reference", "<a:tc>" + body("<a:rPr lang=\"w&#58;x\"/>") + "</a:tc>", {a, w}},
      {"a value declared on the body", "<a:tc><a:txBody xmlns:w=\"urn:inner\"><a:bodyPr/><a:p><a:r>"
                                       "<a:rPr lang=\"w:x\"/><a:t>x</a:t></a:r></a:p></a:txBody></a:tc>",
       {a}},
      {"a relationship id in a body", "<a:tc>" + body("<a:rPr><a:hlinkClick r:id=\"rId1\"/></a:rPr>") + "</a:tc>",
       {a, r}},
      {"a prefix list", "<a:tc><a:tcPr>" + ext("<a:x mc:Ignorable=\"z q\"/>") + "</a:tcPr></a:tc>", {a, mc, q, z}},
      {"a prefix list with its prefixes declared", "<a:tc><a:tcPr>" +
                                                       ext("<a:x mc:Ignorable=\"z q\" xmlns:z=\"urn:i\" "
                                                           "xmlns:q=\"urn:i\"/>") +
                                                       "</a:tcPr></a:tc>",
       {a, mc}},
      {"an unprefixed element", "<a:tc><a:tcPr>" + ext("<v/>") + "</a:tcPr></a:tc>", {a, d}},
      {"an unprefixed element under a default of its own", "<a:tc><a:tcPr>" + ext("<v xmlns=\"urn:o\"><u/></v>") +
                                                               "</a:tcPr></a:tc>",
       {a}},
      {"a cell attribute", "<a:tc z:k=\"1\">" + body("") + "</a:tc>", {a, z}},
      {"declared in a body, used after it",
       "<a:tc><a:txBody xmlns:q=\"urn:inner\"><a:bodyPr>" + ext("<q:v/>") + "</a:bodyPr><a:p/></a:txBody><a:tcPr>" +
           ext("<q:v/>") + "</a:tcPr></a:tc>",
       {a, q}},
      {"declared on one cell, used in the next",
       "<a:tc xmlns:q=\"urn:inner\">" + body("<a:rPr lang=\"q:x\"/>") + "</a:tc><a:tc>" +
           body("<a:rPr lang=\"q:x\"/>") + "</a:tc>",
       {a, q}},
      {"the same run properties under a declaration, then outside it",
       "<a:tc xmlns:q=\"urn:inner\">" + body("<a:rPr lang=\"q:x\"/>") + "</a:tc><a:tc><a:txBody><a:bodyPr/><a:p>"
       "<a:r><a:rPr lang=\"q:x\"/><a:t>y</a:t></a:r></a:p></a:txBody></a:tc>",
       {a, q}},
      {"the same run properties outside a declaration, then under it",
       "<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:rPr lang=\"q:x\"/><a:t>y</a:t></a:r></a:p></a:txBody></a:tc>"
       "<a:tc xmlns:q=\"urn:inner\">" + body("<a:rPr lang=\"q:x\"/>") + "</a:tc>",
       {a, q}},
      {"the same run properties under declarations only",
       "<a:tc xmlns:q=\"urn:inner\">" + body("<a:rPr lang=\"q:x\"/>") + "</a:tc><a:tc xmlns:q=\"urn:inner\">"
       "<a:txBody><a:bodyPr/><a:p><a:r><a:rPr lang=\"q:x\"/><a:t>y</a:t></a:r></a:p></a:txBody></a:tc>",
       {a}},
      {"the same run properties within one body, declared around the first",
       "<a:tc><a:txBody><a:bodyPr/><a:p xmlns:q=\"urn:inner\"><a:r><a:rPr lang=\"q:x\"/><a:t>x</a:t></a:r></a:p>"
       "<a:p><a:r><a:rPr lang=\"q:x\"/><a:t>y</a:t></a:r></a:p></a:txBody></a:tc>",
       {a, q}},
      {"declared again inside a declaring cell",
       "<a:tc xmlns:q=\"urn:inner\"><a:txBody xmlns:q=\"urn:q\"><a:bodyPr/><a:p><a:r><a:rPr lang=\"q:x\"/>"
       "<a:t>x</a:t></a:r></a:p></a:txBody></a:tc>",
       {a}},
  };
  for (const auto& c : cases) {
    const std::string tbl = head + c.cells + tail;
    const std::string xml = "<p:spTree" + around + ">" + kGroupHeader + frame(3, kTableUri, tbl) + "</p:spTree>";
    auto read = read_tree(xml);
    ASSERT_TRUE(read) << c.name << ": " << outcome(read);
    auto closure = table_payload(*read, 0)->closure;
    auto expected = c.expected;
    std::sort(closure.begin(), closure.end());
    std::sort(expected.begin(), expected.end());
    // Whole sets are compared, so a binding reported without need fails the case just as a missed
    // one does.
    EXPECT_EQ(closure, expected) << c.name;
    EXPECT_NE(write_tree(*read).find(tbl), std::string::npos) << c.name;
  }
}

// A tag the closure scan refuses is reported even when the table's markup
// breaks further on, after repeated cell properties.
TEST(ShapeTable, ScanRefusalComesBeforeALaterBreak) {
  // Repeated in the first two cells, so the fault in the third is met after a child whose text has
  // been seen before.
  const std::string props = "<a:tcPr><a:lnL w=\"1\"/></a:tcPr>";
  const std::string cell = "<a:tc><a:txBody><a:bodyPr/><a:p/></a:txBody>" + props + "</a:tc>";
  // The text holds two faults: the third cell gives u twice on one tag, and the fourth closes its
  // row cell while a:txBody is still open.
  const std::string tbl = "<a:tbl><a:tblGrid><a:gridCol w=\"1\"/></a:tblGrid><a:tr h=\"1\">" + cell + cell +
                          "<a:tc><a:txBody><a:bodyPr/><a:p/></a:txBody><a:tcPr><a:ext u=\"1\" u=\"2\"/></a:tcPr>"
                          "</a:tc><a:tc><a:txBody></a:tc></a:tr></a:tbl>";
  auto read = read_tree(tree(frame(3, kTableUri, tbl)));
  ASSERT_FALSE(read);
  // The first fault in the text has to be the one named; a message about the unmatched end tag
  // would mean the later break had won.
  EXPECT_NE(outcome(read).find("duplicate attribute u"), std::string::npos) << outcome(read);
}

}  // namespace

}  // namespace shape_table_test
