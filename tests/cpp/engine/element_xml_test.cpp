// Element XML: the selected element written out with its root declaring
// the a, p and r prefixes.
#include "engine/element_xml.h"

#include <gtest/gtest.h>

#include "deck_fixture.h"

namespace kavlo::engine {
namespace {

using namespace deck_fixture;

const std::string kA = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
const std::string kP = "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
const std::string kR = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// The "error: " prefix keeps a refusal from being mistaken for XML, so one string comparison
// covers both outcomes.
std::string result_of(const std::expected<std::string, KavloError>& r) { return r ? *r : "error: " + r.error().message(); }

TEST(CompleteRootNamespaces, AddsOnlyTheMissingDeclarationsInOrder) {
  struct Row {
    const char* label;
    std::string input;
    std::string output;
  };
  // Missing declarations go after the root's existing attributes in the order a, p, r. A root that
  // already has r therefore ends up with r, a, p. A prefix counts as declared whatever its URI, as
  // urn:other shows, and the odd spacing and quotes of b = '1' survive, as does a newline after
  // the root.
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

  // A repeated attribute makes the XML not well-formed. That must come back as an error value, and
  // only its fixed prefix is compared.
  const auto duplicate = complete_root_namespaces("<a b=\"1\" b=\"2\"/>");
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_TRUE(duplicate.error().message().starts_with("read XML failed: ")) << duplicate.error().message();
}

TEST(ReadElementXml, WritesOwnerPartsAndShapes) {
  Deck deck = basic_deck(1);
  std::string& slide = deck.parts["/ppt/slides/slide1.xml"];
  // The group becomes the last child of the shape tree. It has to be in the part text before
  // load_deck reads it.
  slide.insert(slide.find("</p:spTree>"),
               "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"5\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
               "<p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id=\"6\" name=\"Inner\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
               "<p:spPr/></p:sp></p:grpSp>");
  const Presentation doc = load_deck(deck);

  const std::string part = result_of(read_element_xml(doc, OwnerPartSelector{PartOwner::slide(0)}));
  EXPECT_TRUE(part.starts_with("<p:sld ")) << part;
  for (const std::string& d : {kA, kP, kR}) EXPECT_NE(part.find(d), std::string::npos) << part;

  // Each number in the path picks a child one level deeper: 0 is the group, the second 0 the shape
  // inside it.
  const std::string inner = result_of(read_element_xml(doc, ShapeSelector{PartOwner::slide(0), {0, 0}}));
  EXPECT_TRUE(inner.starts_with("<p:sp ")) << inner;
  // The search stops at the first '>' so that the declarations must sit on the root tag itself.
  for (const std::string& d : {kA, kP, kR}) EXPECT_NE(inner.substr(0, inner.find('>')).find(d), std::string::npos) << inner;
  EXPECT_NE(inner.find("name=\"Inner\""), std::string::npos) << inner;

  EXPECT_TRUE(result_of(read_element_xml(doc, OwnerPartSelector{PartOwner::layout(1)})).starts_with("<p:sldLayout "));
  EXPECT_TRUE(result_of(read_element_xml(doc, OwnerPartSelector{PartOwner::master(0)})).starts_with("<p:sldMaster "));

  struct Row {
    ElementSelector selector;
    std::string error;
  };
  // The slide has one top-level shape, so {1} is past the end; {0, 0, 0} tries to go below a plain
  // shape; an empty path does not stand for the slide. A bad owner keeps its own message, without
  // the "element XML failed" prefix.
  const std::vector<Row> rows = {
      {ShapeSelector{PartOwner::slide(0), {1}}, "error: element XML failed: shape path is absent"},
      {ShapeSelector{PartOwner::slide(0), {0, 0, 0}}, "error: element XML failed: shape path is absent"},
      {ShapeSelector{PartOwner::slide(0), {}}, "error: element XML failed: shape path is absent"},
      {OwnerPartSelector{PartOwner::slide(1)}, "error: slide index 1 is out of range for 1 slides"},
      {OwnerPartSelector{PartOwner::layout(2)}, "error: part owner failed: missing Layout(2)"},
  };
  for (const Row& row : rows) EXPECT_EQ(result_of(read_element_xml(doc, row.selector)), row.error);
}

TEST(ReadElementXml, AMasterThatDidNotReadReportsItsStoredError) {
  Deck deck = basic_deck(1);
  // A master that cannot be read does not fail the load: the document is still built and the error
  // text is kept on the master's entry.
  deck.parts["/ppt/slideMasters/slideMaster1.xml"] = "<p:sldMaster" + kNs + "><p:cSld>" + kTree + "</p:cSld></p:sldMaster>";
  const Presentation doc = load_deck(deck);
  // A null here ends the test before the next line dereferences the pointer.
  ASSERT_NE(doc.masters.at(0).parse_error(), nullptr);
  const std::string stored = *doc.masters[0].parse_error();
  // The same stored text comes out under two prefixes: selecting the whole part names the part,
  // while selecting a shape in it reports a read failure.
  EXPECT_EQ(result_of(read_element_xml(doc, OwnerPartSelector{PartOwner::master(0)})),
            "error: malformed PresentationML part /ppt/slideMasters/slideMaster1.xml: " + stored);
  EXPECT_EQ(result_of(read_element_xml(doc, ShapeSelector{PartOwner::master(0), {0}})),
            "error: read XML failed: " + stored);
}

}  // namespace
}  // namespace kavlo::engine
