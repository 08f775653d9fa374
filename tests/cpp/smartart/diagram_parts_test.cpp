// The readers of the diagram parts: what each keeps of its part, the
// identification of the built-in layouts, and the bounds on hostile parts.
#include <gtest/gtest.h>

#include <string>

#include "smartart/diagram_parts.h"

namespace diagram_parts_test {
namespace {

using namespace kavlo::smartart;

const std::string kDgm = "http://schemas.openxmlformats.org/drawingml/2006/diagram";
const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kDsp = "http://schemas.microsoft.com/office/drawing/2008/diagram";

std::string root(const std::string& name, const std::string& body, const std::string& attributes = "") {
  return "<dgm:" + name + " xmlns:dgm=\"" + kDgm + "\" xmlns:a=\"" + kA + "\"" + attributes + ">" + body + "</dgm:" +
         name + ">";
}

TEST(DiagramDataModel, KeepsPointsConnectionsAndTheDrawingRelationship) {
  const std::string text = root(
      "dataModel",
      "<dgm:ptLst><dgm:pt modelId=\"{0}\" type=\"doc\"/><dgm:pt modelId=\"{1}\"><dgm:t><a:bodyPr/><a:p><a:r>"
      "<a:t>One</a:t></a:r></a:p></dgm:t></dgm:pt><dgm:pt modelId=\"{2}\" type=\"parTrans\"/></dgm:ptLst>"
      "<dgm:cxnLst><dgm:cxn modelId=\"{9}\" srcId=\"{0}\" destId=\"{1}\" srcOrd=\"3\"/>"
      "<dgm:cxn modelId=\"{8}\" type=\"presOf\" srcId=\"{1}\" destId=\"{2}\"/></dgm:cxnLst>"
      "<dgm:extLst><a:ext uri=\"x\"><dsp:dataModelExt xmlns:dsp=\"" + kDsp + "\" relId=\"rId7\"/></a:ext>"
      "<a:ext uri=\"y\"><dsp:dataModelExt xmlns:dsp=\"" + kDsp + "\" relId=\"rId9\"/></a:ext></dgm:extLst>");
  auto model = read_diagram_data_model(text);
  ASSERT_TRUE(model) << model.error().message();
  ASSERT_EQ(model->points.size(), 3u);
  EXPECT_EQ(model->points[0].type, "doc");
  EXPECT_EQ(model->points[1].type, "node");  // a missing type reads as node
  EXPECT_TRUE(model->points[1].text.has_value());
  ASSERT_EQ(model->connections.size(), 2u);
  EXPECT_EQ(model->connections[0].type, "parOf");
  EXPECT_EQ(model->connections[0].source_order, 3u);
  EXPECT_EQ(model->connections[0].destination_order, 0u);
  EXPECT_EQ(model->connections[1].type, "presOf");
  EXPECT_EQ(model->drawing_relationship_id, "rId7");  // the first extension counts
  EXPECT_EQ(diagram_node_texts(*model), std::vector<std::string>{"One"});
}

TEST(DiagramDataModel, RefusesWhatItCannotRead) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {root("dataModel", "<dgm:cxnLst><dgm:cxn srcOrd=\"-1\"/></dgm:cxnLst>"), "invalid @srcOrd value -1"},
      {"<dgm:dataModel xmlns:dgm=\"" + kDgm + "\"/>", "children of dataModel"},
      {root("layoutDef", ""), "dgm:layoutDef"},
      {"<dgm:dataModel xmlns:dgm=\"" + kDgm + "\"><dgm:ptLst>", "missing required element: end tag of dgm:ptLst"},
  };
  for (const Case& c : cases) {
    auto model = read_diagram_data_model(c.text);
    ASSERT_FALSE(model) << c.text;
    EXPECT_NE(model.error().message().find(c.message), std::string::npos) << model.error().message();
  }
}

TEST(LayoutFamily, IsOneOfTheSixBuiltInsOnlyByItsExactIdentifier) {
  struct Case {
    std::optional<std::string> id;
    LayoutFamilyKind kind;
    std::string name;
  };
  const std::string urn = "urn:microsoft.com/office/officeart/";
  const Case cases[] = {
      {urn + "2005/8/layout/list1", LayoutFamilyKind::List1, "list1"},
      {urn + "2005/8/layout/hierarchy1", LayoutFamilyKind::Hierarchy1, "hierarchy1"},
      {urn + "2005/8/layout/cycle1", LayoutFamilyKind::Cycle1, "cycle1"},
      {urn + "2009/3/layout/CircleRelationship", LayoutFamilyKind::CircleRelationship, "CircleRelationship"},
      {urn + "2005/8/layout/matrix1", LayoutFamilyKind::Matrix1, "matrix1"},
      {urn + "2005/8/layout/pyramid1", LayoutFamilyKind::Pyramid1, "pyramid1"},
      {urn + "2005/8/layout/list1#1", LayoutFamilyKind::Unknown, urn + "2005/8/layout/list1#1"},
      {urn + "2005/8/layout/List1", LayoutFamilyKind::Unknown, urn + "2005/8/layout/List1"},
      {std::nullopt, LayoutFamilyKind::Unknown, "unknown"},
  };
  for (const Case& c : cases) {
    const LayoutFamily family = identify_layout_family(c.id);
    EXPECT_EQ(family.kind, c.kind) << c.name;
    EXPECT_EQ(family.name(), c.name);
  }
}

TEST(LayoutDefinition, ProjectsItsLayoutNodeIntoInstructions) {
  const std::string text = root(
      "layoutDef",
      "<dgm:title val=\"First\"/><dgm:title val=\"Second\"/><dgm:catLst><dgm:cat type=\"list\"/><dgm:cat/>"
      "<dgm:cat type=\"convert\"/></dgm:catLst><dgm:layoutNode name=\"root\"><dgm:varLst><dgm:dir/>"
      "<dgm:animLvl val=\"lvl\"/></dgm:varLst><dgm:alg type=\"lin\"><dgm:param type=\"linDir\" val=\"fromT\"/>"
      "</dgm:alg><dgm:forEach axis=\"ch\"><dgm:layoutNode name=\"child\"/></dgm:forEach><a:extLst/>"
      "<dgm:shape xmlns:r=\"urn:r\" r:blip=\"\" type=\"rect\"/><dgm:extLst/><dgm:wobble/></dgm:layoutNode>",
      " uniqueId=\"urn:microsoft.com/office/officeart/2005/8/layout/list1\"");
  auto layout = read_layout_definition(text);
  ASSERT_TRUE(layout) << layout.error().message();
  EXPECT_EQ(layout->family.kind, LayoutFamilyKind::List1);
  EXPECT_EQ(layout->title, "First");
  EXPECT_EQ(layout->categories, (std::vector<std::string>{"list", "convert"}));
  ASSERT_TRUE(layout->root);
  const DiagramRenderInstruction& node = *layout->root;
  EXPECT_EQ(node.kind, DiagramInstructionKind::LayoutNode);
  EXPECT_EQ(node.attributes, (InstructionAttributes{{"name", "root"}}));
  // Foreign elements and dgm:extLst are left out, prefixed attributes too.
  ASSERT_EQ(node.children.size(), 5u);
  EXPECT_EQ(node.children[0].kind, DiagramInstructionKind::VariableList);
  EXPECT_EQ(node.children[0].children[1].kind, DiagramInstructionKind::Variable);
  EXPECT_EQ(node.children[0].children[1].name, "animLvl");
  EXPECT_EQ(node.children[1].children[0].kind, DiagramInstructionKind::Parameter);
  EXPECT_EQ(node.children[2].children[0].kind, DiagramInstructionKind::LayoutNode);
  EXPECT_EQ(node.children[3].kind, DiagramInstructionKind::Shape);
  EXPECT_EQ(node.children[3].attributes, (InstructionAttributes{{"type", "rect"}}));
  EXPECT_EQ(node.children[4].kind, DiagramInstructionKind::Unsupported);
  EXPECT_EQ(node.children[4].name, "wobble");
}

TEST(LayoutDefinition, RootIsNoneOneOrTheMultipleRootsMarker) {
  auto none = read_layout_definition(root("layoutDef", ""));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->root);
  EXPECT_EQ(none->family.name(), "unknown");
  auto two = read_layout_definition(root("layoutDef", "<dgm:layoutNode/><dgm:layoutNode/>"));
  ASSERT_TRUE(two);
  ASSERT_TRUE(two->root);
  EXPECT_EQ(two->root->kind, DiagramInstructionKind::Unsupported);
  EXPECT_EQ(two->root->name, "multiple-layout-roots");
  EXPECT_TRUE(two->root->children.empty());
}

TEST(LayoutDefinition, DeepOrHugeProgramsAreRefusedAtTheirBound) {
  std::string deep;
  for (int i = 0; i < 70; ++i) deep += "<dgm:layoutNode>";
  for (int i = 0; i < 70; ++i) deep += "</dgm:layoutNode>";
  auto refused = read_layout_definition(root("layoutDef", deep));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "diagram render projection exceeds depth bound 64");
  std::string wide = "<dgm:layoutNode>";
  for (int i = 0; i < 100001; ++i) wide += "<dgm:rule/>";
  wide += "</dgm:layoutNode>";
  auto many = read_layout_definition(root("layoutDef", wide));
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().message(), "diagram render projection exceeds instruction bound 100000");
}

TEST(QuickStyle, ReadsTheStyleReferenceIndexes) {
  const std::string text = root(
      "styleDef",
      "<dgm:styleLbl name=\"node0\"><dgm:style><a:lnRef idx=\"+3\"/><a:fillRef idx=\"x\"/><a:effectRef idx=\"-1\"/>"
      "<a:fontRef idx=\"minor\"><a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/><a:schemeClr val=\"lt1\"/></a:fontRef>"
      "</dgm:style><dgm:style><a:fillRef idx=\"7\"/></dgm:style></dgm:styleLbl>"
      "<dgm:styleLbl name=\"node1\"><dgm:style><a:lnRef idx=\"4294967296\"/></dgm:style></dgm:styleLbl>"
      "<dgm:styleLbl/>",
      " uniqueId=\"urn:style\"");
  auto style = read_quick_style_definition(text);
  ASSERT_TRUE(style) << style.error().message();
  EXPECT_EQ(style->unique_id, "urn:style");
  ASSERT_EQ(style->labels.size(), 3u);
  const StyleLabel& first = style->labels[0];
  EXPECT_TRUE(first.has_style);
  EXPECT_EQ(first.line_index, 3u);
  EXPECT_EQ(first.fill_index, std::nullopt);  // only the first dgm:style is read
  EXPECT_EQ(first.effect_index, std::nullopt);
  EXPECT_EQ(first.font_index, "minor");
  ASSERT_TRUE(first.font_color);  // the first of the named colours
  std::string font;
  ASSERT_TRUE(kavlo::dml::write_color_choice(font, *first.font_color));
  EXPECT_EQ(font, "<a:schemeClr val=\"lt1\"/>");
  EXPECT_FALSE(style->labels[1].has_style);  // no index parses: no style
  EXPECT_EQ(style->labels[2].name, "");
}

TEST(ColorsDefinition, ReadsTheFirstListOfEachNameAndItsNamedColours) {
  const std::string text = root(
      "colorsDef",
      "<dgm:styleLbl name=\"node0\"><dgm:fillClrLst meth=\"repeat\"><a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/>"
      "<a:srgbClr val=\"FF0000\"/><a:schemeClr val=\"accent1\"><a:lumMod val=\"50000\"/></a:schemeClr>"
      "<a:srgbClr/></dgm:fillClrLst><dgm:fillClrLst><a:srgbClr val=\"00FF00\"/></dgm:fillClrLst>"
      "<dgm:linClrLst><a:schemeClr val=\"lt1\"/></dgm:linClrLst><dgm:txLinClrLst><a:srgbClr val=\"0000FF\"/>"
      "</dgm:txLinClrLst></dgm:styleLbl>");
  auto colors = read_colors_definition(text);
  ASSERT_TRUE(colors) << colors.error().message();
  ASSERT_EQ(colors->labels.size(), 1u);
  const ColorLabel& label = colors->labels[0];
  auto written = [](const std::vector<kavlo::dml::ColorChoice>& colors) {
    std::vector<std::string> out;
    for (const kavlo::dml::ColorChoice& color : colors) {
      std::string text;
      EXPECT_TRUE(kavlo::dml::write_color_choice(text, color));
      out.push_back(text);
    }
    return out;
  };
  EXPECT_EQ(written(label.fill), (std::vector<std::string>{"<a:srgbClr val=\"FF0000\"/>", "<a:schemeClr val=\"accent1\"><a:lumMod val=\"50000\"/></a:schemeClr>"}));
  EXPECT_EQ(written(label.line), std::vector<std::string>{"<a:schemeClr val=\"lt1\"/>"});
  EXPECT_TRUE(label.effect.empty());
  EXPECT_TRUE(label.text_fill.empty());
}

}  // namespace
}  // namespace diagram_parts_test
