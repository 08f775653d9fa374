// The shape-type codes of the six kinds of shape-tree child, and the test
// that tells an embedded OLE object from a linked one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pml/shape_tree/shape_type.h"
#include "shape_tree_testing.h"

namespace kavlo::pml {
namespace shape_type_test {
namespace {

using namespace shape_tree_testing;

// Checks how a child of the shape tree is mapped to a shape type code, and how OLE payload text is
// judged embedded or not. The first table goes through code_of, which wraps each XML piece in a
// tree, reads it and classifies the first child, so it depends on the reader as well. The second
// table hands raw text straight to ole_payload_is_embedded, which lets it use broken markup.
// shape_with builds the p:sp rows from the three parts that decide their code.
std::string shape_with(const std::string& nv_sp, const std::string& nv_pr, const std::string& sp_pr) {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"S\"/>" + nv_sp + nv_pr + "</p:nvSpPr><p:spPr>" + sp_pr +
         "</p:spPr></p:sp>";
}

const std::string kPreset = "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>";
const std::string kCustom = "<a:custGeom><a:pathLst/></a:custGeom>";
const std::string kOleUri = "http://schemas.openxmlformats.org/presentationml/2006/ole";

// An empty result can mean either a child without a code or a tree that could not be read. The
// EXPECT records the second as a failure, so a row that expects no code cannot pass on broken XML.
std::optional<ShapeTypeCode> code_of(const std::string& child) {
  auto read = read_tree(shape_tree_testing::tree(child));
  EXPECT_TRUE(read) << outcome(read);
  if (!read || read->children.empty()) return std::nullopt;
  return classify_shape_type(read->children.front());
}

TEST(ClassifyShapeType, FirstMatchingRowDecides) {
  struct Row {
    std::string name;
    std::string child;
    std::optional<ShapeTypeCode> expected;
  };
  // Where several rules fit, the earlier one must win: the placeholder also has custom geometry,
  // which alone would make it a freeform. The txBox flag is enough without any geometry, but only
  // 1 and true turn it on here; with "yes" the preset geometry decides and gives an auto shape. A
  // plain shape with neither flag nor geometry has no code.
  const std::vector<Row> rows = {
      {"auto shape", shape_with("<p:cNvSpPr/>", "<p:nvPr/>", kPreset), ShapeTypeCode::AutoShape},
      {"placeholder with custom geometry",
       shape_with("<p:cNvSpPr/>", "<p:nvPr><p:ph type=\"title\"/></p:nvPr>", kCustom), ShapeTypeCode::Placeholder},
      {"freeform", shape_with("<p:cNvSpPr/>", "<p:nvPr/>", kCustom), ShapeTypeCode::Freeform},
      {"text box, 1", shape_with("<p:cNvSpPr txBox=\"1\"/>", "<p:nvPr/>", kPreset), ShapeTypeCode::TextBox},
      {"text box, true", shape_with("<p:cNvSpPr txBox=\"true\"/>", "<p:nvPr/>", ""), ShapeTypeCode::TextBox},
      {"text box flag off", shape_with("<p:cNvSpPr txBox=\"yes\"/>", "<p:nvPr/>", kPreset), ShapeTypeCode::AutoShape},
      {"no geometry", shape_with("<p:cNvSpPr/>", "<p:nvPr/>", ""), std::nullopt},
      {"picture", kPic, ShapeTypeCode::Picture},
      {"group", group(4, sp(5)), ShapeTypeCode::Group},
      {"connector", kCxn, ShapeTypeCode::Line},
      {"chart frame", frame(6, kChartUri, kChart), ShapeTypeCode::Chart},
      {"embedded OLE", frame(6, kOleUri, "<p:oleObj r:id=\"rId3\"><p:embed/></p:oleObj>"),
       ShapeTypeCode::EmbeddedOleObject},
      {"linked OLE", frame(6, kOleUri, "<p:oleObj r:id=\"rId3\"><p:link/></p:oleObj>"), ShapeTypeCode::LinkedOleObject},
      {"other graphic data", frame(6, "urn:example", "<x:y xmlns:x=\"urn:example\"/>"), std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(code_of(row.child), row.expected) << row.name;
}

TEST(OlePayloadIsEmbedded, OnlyADirectEmbedChildOfTheLastOleObjCounts) {
  struct Row {
    std::string text;
    bool expected;
  };
  // The prefix does not matter, but the level does: an embed inside a wrapper is not counted, nor
  // is one without an oleObj around it. When two objects follow each other the second decides, so
  // an empty one cancels the embed before it. An oleObj that is never closed still counts, and
  // text that is no XML gives false instead of an error.
  const std::vector<Row> rows = {
      {"<p:oleObj><p:embed/></p:oleObj>", true},
      {"<o:oleObj xmlns:o=\"urn:o\"><o:embed></o:embed></o:oleObj>", true},
      {"<p:oleObj><p:link/></p:oleObj>", false},
      {"<p:oleObj><x:wrap><p:embed/></x:wrap></p:oleObj>", false},
      {"<p:oleObj><p:embed/></p:oleObj><p:oleObj/>", false},
      {"<p:embed/>", false},
      {"<mc:AlternateContent><mc:Choice><p:oleObj><p:embed/></p:oleObj></mc:Choice></mc:AlternateContent>", true},
      {"<p:oleObj><p:embed/>", true},
      {"<<<", false},
  };
  for (const Row& row : rows) EXPECT_EQ(ole_payload_is_embedded(row.text), row.expected) << row.text;
}

}  // namespace
}  // namespace shape_type_test
}  // namespace kavlo::pml
