// Element XML: the selected element written out with its root declaring
// the a, p and r prefixes.
#include "engine/elements/element_xml.h"

#include <gtest/gtest.h>

#include "deck_fixture.h"

namespace kavlo::engine {
namespace element_xml_test {
namespace {

using namespace deck_fixture;

// The tests search for these strings character by character, so the order of prefix and URI and
// the double quotes are part of what is expected.
const std::string kA = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
const std::string kP = "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
const std::string kR = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

std::string result_of(const std::expected<std::string, KavloError>& r) { return r ? *r : "error: " + r.error().message(); }

TEST(CompleteRootNamespaces, AddsOnlyTheMissingDeclarationsInOrder) {
  struct Row {
    const char* label;
    std::string input;
    std::string output;
  };
  // The expected strings show that the root tag is extended rather than rewritten: existing
  // attributes keep their place, spacing and quotes, and the missing prefixes follow in the order
  // a, p, r. Text before the root is dropped, while the newline after </a:tbl> is kept. Input with
  // no element at all is an error, not an empty result.
  const std::vector<Row> rows = {
      {"empty root", "<a:p/>", "<a:p " + kA + " " + kP + " " + kR + "/>"},
      {"own a binding is kept", "<a:tbl xmlns:a=\"urn:other\" b = '1'><a:tr/></a:tbl>\n",
       "<a:tbl xmlns:a=\"urn:other\" b = '1' " + kP + " " + kR + "><a:tr/></a:tbl>\n"},
      {"declaration and comment before the root are dropped",
       "<?xml version=\"1.0\"?>\n<!-- c --><p:sld " + kR + "><p:cSld/></p:sld>",
       "<p:sld " + kR + " " + kA + " " + kP + "><p:cSld/></p:sld>"},
      {"no element", "<?xml version=\"1.0\"?>", "error: read XML failed: owner XML is absent"},
      {"nothing", "", "error: read XML failed: owner XML is absent"},
  };
  for (const Row& row : rows) EXPECT_EQ(result_of(complete_root_namespaces(row.input)), row.output) << row.label;

  // The attribute b appears twice, which XML forbids, so the call must refuse instead of adding
  // declarations to a broken tag.
  const auto duplicate = complete_root_namespaces("<a b=\"1\" b=\"2\"/>");
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_TRUE(duplicate.error().message().starts_with("read XML failed: ")) << duplicate.error().message();
}

TEST(ReadElementXml, WritesOwnerPartsAndShapes) {
  Deck deck = basic_deck(1);
  std::string& slide = deck.parts["/ppt/slides/slide1.xml"];
  // Placing the group just before the closing tag puts it inside the shape tree, where path {0}
  // finds it and {0, 0} finds its inner shape.
  slide.insert(slide.find("</p:spTree>"),
               "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"5\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
               "<p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id=\"6\" name=\"Inner\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
               "<p:spPr/></p:sp></p:grpSp>");
  const Presentation doc = load_deck(deck);

  const std::string part = result_of(read_element_xml(doc, OwnerPartSelector{PartOwner::slide(0)}));
  EXPECT_TRUE(part.starts_with("<p:sld ")) << part;
  for (const std::string& d : {kA, kP, kR}) EXPECT_NE(part.find(d), std::string::npos) << part;

  const std::string inner = result_of(read_element_xml(doc, ShapeSelector{PartOwner::slide(0), {0, 0}}));
  EXPECT_TRUE(inner.starts_with("<p:sp ")) << inner;
  for (const std::string& d : {kA, kP, kR}) EXPECT_NE(inner.substr(0, inner.find('>')).find(d), std::string::npos) << inner;
  EXPECT_NE(inner.find("name=\"Inner\""), std::string::npos) << inner;

  EXPECT_TRUE(result_of(read_element_xml(doc, OwnerPartSelector{PartOwner::layout(1)})).starts_with("<p:sldLayout "));
  EXPECT_TRUE(result_of(read_element_xml(doc, OwnerPartSelector{PartOwner::master(0)})).starts_with("<p:sldMaster "));

  struct Row {
    ElementSelector selector;
    std::string error;
  };
  // The three shape paths fail for different reasons but share one message: an index past the end,
  // a step below a shape that is no group, and an empty path. The last two rows fail earlier, on
  // the owner.
  const std::vector<Row> rows = {
      {ShapeSelector{PartOwner::slide(0), {1}}, "error: element XML failed: shape path is absent"},
      {ShapeSelector{PartOwner::slide(0), {0, 0, 0}}, "error: element XML failed: shape path is absent"},
      {ShapeSelector{PartOwner::slide(0), {}}, "error: element XML failed: shape path is absent"},
      {OwnerPartSelector{PartOwner::slide(1)}, "error: slide index 1 is out of range for 1 slides"},
      {OwnerPartSelector{PartOwner::layout(2)}, "error: part owner failed: missing Layout(2)"},
  };
  for (const Row& row : rows) EXPECT_EQ(result_of(read_element_xml(doc, row.selector)), row.error);
}

// Slide 1: a shape whose paragraph holds a run, a line break and a run; a
// table of two rows by two columns (the second cell of row 1 empty of
// text); a graphic frame that holds no table.
Deck text_and_table_deck() {
  Deck deck = basic_deck(1);
  std::string& slide = deck.parts["/ppt/slides/slide1.xml"];
  const std::string cell = "<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>c{}</a:t></a:r></a:p></a:txBody>"
                           "<a:tcPr/></a:tc>";
  // Works on a copy, so the template keeps its placeholder for the next cell. The text passed in
  // is row then column, counted from zero: "10" gives the cell text c10, which lets a test see
  // which cell it was given.
  auto cell_text = [&](const std::string& t) {
    std::string c = cell;
    c.replace(c.find("{}"), 2, t);
    return c;
  };
  // The order of insertion fixes the paths the tests use: {0} is the text shape, {1} the table and
  // {2} the other frame. Counted from zero, the cell at row 0, column 1 holds only tcPr, so it has
  // no text body element at all. The shape's second paragraph holds a field and no run.
  slide.insert(
      slide.find("</p:spTree>"),
      "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"T\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/>"
      "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>one</a:t></a:r><a:br/>"
      "<a:r><a:t>two</a:t></a:r></a:p><a:p><a:fld id=\"{00000000-0000-0000-0000-000000000001}\" type=\"slidenum\"><a:t>1</a:t></a:fld></a:p></p:txBody></p:sp>"
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"6\" name=\"Table\"/><p:cNvGraphicFramePr/><p:nvPr/>"
      "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"200\" cy=\"50\"/></p:xfrm><a:graphic>"
      "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblGrid>"
      "<a:gridCol w=\"100\"/><a:gridCol w=\"100\"/></a:tblGrid><a:tr h=\"25\">" +
          cell_text("00") + "<a:tc><a:tcPr/></a:tc></a:tr><a:tr h=\"25\">" + cell_text("10") + cell_text("11") +
          "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>"
          "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"7\" name=\"Chart\"/><p:cNvGraphicFramePr/><p:nvPr/>"
          "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"200\" cy=\"50\"/></p:xfrm><a:graphic>"
          "<a:graphicData uri=\"urn:other\"><x:y xmlns:x=\"urn:x\"/></a:graphicData></a:graphic></p:graphicFrame>");
  return deck;
}

// The root tag of a fragment and whether it declares the three prefixes.
void expect_root(const std::string& xml, const std::string& start, const std::string& label) {
  // Callers pass the start with a trailing space, as in "<a:tc ", so that a longer name such as
  // a:tcPr cannot match.
  EXPECT_TRUE(xml.starts_with(start)) << label << ": " << xml;
  // Cutting at the first '>' leaves out declarations that sit on a descendant.
  const std::string root = xml.substr(0, xml.find('>'));
  for (const std::string& d : {kA, kP, kR}) EXPECT_NE(root.find(d), std::string::npos) << label << ": " << xml;
}

TEST(ReadElementXml, WritesTablesCellsBodiesParagraphsAndRuns) {
  const Presentation doc = load_deck(text_and_table_deck());
  const PartOwner s = PartOwner::slide(0);
  // A text owner is a shape path plus an optional row and column. Without the pair it means the
  // shape's own body; with it, the body of that cell in the table at the path, here row 1, column
  // 1.
  const TextOwnerRef shape{{0}, std::nullopt};
  const TextOwnerRef cell{{1}, std::pair<std::uint64_t, std::uint64_t>{1, 1}};
  struct Row {
    const char* label;
    ElementSelector selector;
    std::string start;
    std::string contains;
  };
  // The cell selector takes its row before its column, so 1, 0 must give c10 and not an empty
  // cell. Run indexes count regular runs only: the first paragraph holds run, break, run, and
  // index 1 is the run with "two".
  const std::vector<Row> rows = {
      {"table", TableSelector{s, {1}}, "<a:tbl ", "<a:t>c11</a:t>"},
      {"cell", TableCellSelector{s, {1}, 1, 0}, "<a:tc ", "<a:t>c10</a:t>"},
      {"shape body", TextBodySelector{s, shape}, "<p:txBody ", "<a:t>two</a:t>"},
      {"cell body", TextBodySelector{s, cell}, "<a:txBody ", "<a:t>c11</a:t>"},
      {"paragraph", ParagraphSelector{s, shape, 1}, "<a:p ", "slidenum"},
      {"cell paragraph", ParagraphSelector{s, cell, 0}, "<a:p ", "<a:t>c11</a:t>"},
      {"first run", RunSelector{s, shape, 0, 0}, "<a:r ", "<a:t>one</a:t>"},
      {"second run skips the break", RunSelector{s, shape, 0, 1}, "<a:r ", "<a:t>two</a:t>"},
  };
  for (const Row& row : rows) {
    // A refusal would arrive here as "error: ..." and fail the check of the start, with its
    // message in the output.
    const std::string xml = result_of(read_element_xml(doc, row.selector));
    expect_root(xml, row.start, row.label);
    EXPECT_NE(xml.find(row.contains), std::string::npos) << row.label << ": " << xml;
  }
  // The body of a shape keeps its own children in order and is whole.
  const std::string body = result_of(read_element_xml(doc, TextBodySelector{s, shape}));
  EXPECT_TRUE(body.ends_with("</p:txBody>")) << body;
  // Namespace declarations are added to the root alone, so a nested paragraph still has the bare
  // tag <a:p>.
  EXPECT_LT(body.find("<a:bodyPr"), body.find("<a:p>")) << body;
}

TEST(ReadElementXml, RefusesOwnersThatAreAbsentOrOfTheWrongKind) {
  const Presentation doc = load_deck(text_and_table_deck());
  const PartOwner s = PartOwner::slide(0);
  const TextOwnerRef shape{{0}, std::nullopt};
  // Spells out the pair type once, for the optional cell position inside the braced owners below.
  auto at = [](std::uint64_t r, std::uint64_t c) { return std::pair<std::uint64_t, std::uint64_t>{r, c}; };
  const std::string not_table = "error: element XML failed: shape owner is not a table";
  const std::string no_body = "error: element XML failed: physical text body owner is absent";
  struct Row {
    const char* label;
    ElementSelector selector;
    std::string error;
  };
  // The selector decides the wording, even for a similar cause. A cell past the end is an absent
  // cell owner when the cell is selected, but an absent text body when its body is. Likewise an
  // absent path is a missing shape path for a table and a missing body for text. Asking for a cell
  // inside a plain shape is refused as not a table either way. Paragraph 2 and run 2 are each one
  // past the last, and the paragraph with only a field has no run 0. An absent slide is reported
  // in its own words.
  const std::vector<Row> rows = {
      {"table of a shape", TableSelector{s, {0}}, not_table},
      {"table of another frame", TableSelector{s, {2}}, not_table},
      {"table path absent", TableSelector{s, {9}}, "error: element XML failed: shape path is absent"},
      {"cell of a shape", TableCellSelector{s, {0}, 0, 0}, not_table},
      {"row out of range", TableCellSelector{s, {1}, 2, 0}, "error: read XML failed: cell owner is absent"},
      {"column out of range", TableCellSelector{s, {1}, 0, 2}, "error: read XML failed: cell owner is absent"},
      {"body of a table frame", TextBodySelector{s, {{1}, std::nullopt}}, no_body},
      {"body of an absent shape", TextBodySelector{s, {{8}, std::nullopt}}, no_body},
      {"body of an empty path", TextBodySelector{s, {{}, std::nullopt}}, no_body},
      {"cell body of a shape", TextBodySelector{s, {{0}, at(0, 0)}}, not_table},
      {"cell without a body", TextBodySelector{s, {{1}, at(0, 1)}}, no_body},
      {"cell body out of range", TextBodySelector{s, {{1}, at(5, 0)}}, no_body},
      {"paragraph out of range", ParagraphSelector{s, shape, 2}, "error: read XML failed: paragraph owner is absent"},
      {"run beyond the regular runs", RunSelector{s, shape, 0, 2},
       "error: read XML failed: regular run owner is absent"},
      {"a field is no run", RunSelector{s, shape, 1, 0}, "error: read XML failed: regular run owner is absent"},
      {"slide out of range", TableSelector{PartOwner::slide(3), {1}},
       "error: slide index 3 is out of range for 1 slides"},
  };
  for (const Row& row : rows) EXPECT_EQ(result_of(read_element_xml(doc, row.selector)), row.error) << row.label;
}

}  // namespace
}  // namespace element_xml_test
}  // namespace kavlo::engine
