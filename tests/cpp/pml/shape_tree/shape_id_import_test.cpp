// Renumbering the shapes of copied XML: new ids in order of first
// definition past every id the text defines, references that follow, and
// everything else byte for byte.
#include "pml/shape_tree/ids/shape_id_import.h"

#include <gtest/gtest.h>

#include <string>

namespace kavlo::pml {
namespace shape_id_import_test {
namespace {

// The import gets nothing but the text, so the declarations of p and a have to be in it.
constexpr const char* kOpen =
    "<p:sld xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><p:cSld><p:spTree>";
constexpr const char* kClose = "</p:spTree></p:cSld></p:sld>";

std::string tree(const std::string& body) { return std::string(kOpen) + body + kClose; }
// The id is a string pasted in as it is. The same helper can therefore write both the input and
// the expected output.
std::string shape(const std::string& id) { return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + id + "\" name=\"s\"/></p:nvSpPr></p:sp>"; }

// The input covers the awkward cases together: ids out of order, an id defined twice, a connector
// end that points at a shape in the text and one that points at 20, which nothing defines.
TEST(ImportShapeTree, RenumbersDefinitionsAndTheReferencesToThem) {
  const std::string text = tree("<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/></p:nvGrpSpPr>" + shape("2") + shape("3") +
                                shape("10") +
                                "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"11\" name=\"c\"/><p:cNvCxnSpPr>"
                                "<a:stCxn id=\"10\" idx=\"0\"/><a:endCxn id=\"20\" idx=\"0\"/></p:cNvCxnSpPr>"
                                "</p:nvCxnSpPr></p:cxnSp>" + shape("7") + shape("7"));
  auto out = import_shape_tree(text);
  ASSERT_TRUE(out) << out.error().message();
  // defined: 1, 2, 3, 10, 11, 7; new ids skip them all and run from 4.
  EXPECT_EQ(out->ids.at(2), 4u);
  EXPECT_EQ(out->ids.at(3), 5u);
  EXPECT_EQ(out->ids.at(10), 6u);
  // After 6 comes 7, but a shape further on defines 7, so 11 gets 8. The whole text has to be
  // searched for definitions before the first new id is given out.
  EXPECT_EQ(out->ids.at(11), 8u);
  EXPECT_EQ(out->ids.at(7), 9u);
  // The id in the tree's own p:nvGrpSpPr keeps its value, and the map has no entry for it.
  EXPECT_FALSE(out->ids.contains(1));
  // Both shapes with id 7 become 9, since an old id has one new id. The connector's start follows
  // its shape from 10 to 6, and its end stays 20.
  const std::string expected = tree("<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/></p:nvGrpSpPr>" + shape("4") +
                                    shape("5") + shape("6") +
                                    "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"8\" name=\"c\"/><p:cNvCxnSpPr>"
                                    "<a:stCxn id=\"6\" idx=\"0\"/><a:endCxn id=\"20\" idx=\"0\"/></p:cNvCxnSpPr>"
                                    "</p:nvCxnSpPr></p:cxnSp>" + shape("9") + shape("9"));
  EXPECT_EQ(out->text, expected);
}

// The root's id is the sole definition here, so there is nothing to renumber.
TEST(ImportShapeTree, AnEmptyTreeComesBackUnchanged) {
  const std::string text = tree("<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/></p:nvGrpSpPr>");
  auto out = import_shape_tree(text);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->ids.empty());
  EXPECT_EQ(out->text, text);
}

}  // namespace
}  // namespace shape_id_import_test
}  // namespace kavlo::pml
