// Accessibility texts, the decorative flag and the theme effect index of
// shapes of each kind, and the placeholder index kept with a part's model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck_fixture.h"
#include "engine/shapes/placeholder_index.h"
#include "engine/shapes/accessibility.h"
#include "engine/document/owner.h"
#include "pml/shape_tree/shape_tree_writer.h"

namespace kavlo {
namespace shape_accessibility_test {
namespace {

using namespace deck_fixture;
using engine::PartOwner;
namespace shapes = engine::shapes;
using shapes::AccessibilityText;

const std::string kStyle =
    "<p:style><a:lnRef idx=\"1\"><a:schemeClr val=\"accent1\"/></a:lnRef><a:fillRef idx=\"0\"><a:schemeClr "
    "val=\"accent1\"/></a:fillRef><a:effectRef idx=\"2\"><a:schemeClr val=\"accent1\"/></a:effectRef><a:fontRef "
    "idx=\"minor\"><a:schemeClr val=\"tx1\"/></a:fontRef></p:style>";

// The tests address these by position: 0 is a title with a style, 1 a connector with a style, 2 a
// group without one, and 3 and 4 are placeholders that share idx 1 and have no style.
const std::string kChildren =
    "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Box\" descr=\"old\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"title\"/>"
    "</p:nvPr></p:nvSpPr><p:spPr/>" + kStyle + "</p:sp>"
    "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"3\" name=\"Line\"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr/>" +
    kStyle + "</p:cxnSp>"
    "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"4\" name=\"Group\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>"
    "</p:grpSp>"
    "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"Body\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"body\" idx=\"1\"/></p:nvPr>"
    "</p:nvSpPr><p:spPr/></p:sp>"
    "<p:sp><p:nvSpPr><p:cNvPr id=\"6\" name=\"Body again\"/><p:cNvSpPr/><p:nvPr><p:ph idx=\"1\"/></p:nvPr>"
    "</p:nvSpPr><p:spPr/></p:sp>";

// The shapes go in just before the end of the tree. The positions used by the tests hold only
// while the slide from basic_deck has no shapes of its own.
engine::Presentation accessibility_deck() {
  Deck d = basic_deck(1);
  std::string& part = d.parts["/ppt/slides/slide1.xml"];
  part.insert(part.find("</p:spTree>"), kChildren);
  return load_deck(d);
}

// The reference points into the live model, so fetch it again after an edit. A position outside
// the tree throws.
const pml::ShapeTreeChild& child_at(const engine::Presentation& doc, std::size_t i) {
  return doc.slides[0].slide->common_data.shape_tree.children.at(i);
}

// A failed write gives the word "failed", which then shows in the message of the comparison that
// used it.
std::string xml_of(const engine::Presentation& doc, std::size_t i) {
  auto xml = pml::serialize_shape(child_at(doc, i));
  return xml ? *xml : "failed";
}

TEST(ShapeAccessibility, TextsRoundTripOnEveryKind) {
  for (std::size_t i : {0u, 1u, 2u}) {
    engine::Presentation doc = accessibility_deck();
    for (AccessibilityText which : {AccessibilityText::Description, AccessibilityText::Title}) {
      auto done = shapes::set_accessibility_text_at(doc, PartOwner::slide(0), std::vector<std::size_t>{i}, which,
                                                    std::string("a\nb & c"));
      ASSERT_TRUE(done) << done.error().message();
      EXPECT_EQ(shapes::accessibility_text(child_at(doc, i), which), "a\nb & c") << i;
    }
    // The line feed has to be written as a character reference: an XML reader turns a raw one
    // inside an attribute value into a space, and the text would not survive a reload.
    EXPECT_NE(xml_of(doc, i).find("a&#10;b &amp; c"), std::string::npos) << xml_of(doc, i);
    // Passing no text removes the attribute, and the reader then reports nothing, not an empty
    // string.
    auto removed = shapes::set_accessibility_text_at(doc, PartOwner::slide(0), std::vector<std::size_t>{i},
                                                     AccessibilityText::Title, std::nullopt);
    ASSERT_TRUE(removed);
    EXPECT_EQ(shapes::accessibility_text(child_at(doc, i), AccessibilityText::Title), std::nullopt);
  }
}

TEST(ShapeAccessibility, RefusesCharactersXmlCannotCarry) {
  engine::Presentation doc = accessibility_deck();
  // The position in the message counts from 1, so the control character after "x" is character 2.
  auto done = shapes::set_accessibility_text_at(doc, PartOwner::slide(0), std::vector<std::size_t>{0},
                                                AccessibilityText::Description, std::string("x\x02"));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(),
            "set alt text failed: invalid value: shape accessibility text holds U+0002 at character 2, a "
            "character XML 1.0 cannot carry");
  // The refusal came before the model was touched: the description is still the one the deck was
  // loaded with.
  EXPECT_EQ(shapes::accessibility_text(child_at(doc, 0), AccessibilityText::Description), "old");
}

TEST(ShapeAccessibility, DecorativeFlagSetsAndClears) {
  for (std::size_t i : {0u, 1u, 2u}) {
    engine::Presentation doc = accessibility_deck();
    EXPECT_FALSE(shapes::decorative_flag(child_at(doc, i)));
    const std::string before = xml_of(doc, i);
    // Clearing a flag that was never set must not write an explicit false value.
    ASSERT_TRUE(shapes::set_decorative_at(doc, PartOwner::slide(0), std::vector<std::size_t>{i}, false));
    EXPECT_EQ(xml_of(doc, i), before);
    ASSERT_TRUE(shapes::set_decorative_at(doc, PartOwner::slide(0), std::vector<std::size_t>{i}, true));
    EXPECT_TRUE(shapes::decorative_flag(child_at(doc, i))) << xml_of(doc, i);
    ASSERT_TRUE(shapes::set_decorative_at(doc, PartOwner::slide(0), std::vector<std::size_t>{i}, false));
    EXPECT_FALSE(shapes::decorative_flag(child_at(doc, i)));
    // Once the flag has been set, clearing it keeps the element and writes 0. The XML therefore
    // differs from the untouched shape although both read as not decorative.
    EXPECT_NE(xml_of(doc, i).find("val=\"0\""), std::string::npos) << xml_of(doc, i);
  }
}

TEST(ShapeAccessibility, ThemeEffectIndex) {
  engine::Presentation doc = accessibility_deck();
  EXPECT_EQ(shapes::theme_effect_index(child_at(doc, 0)), 2u);
  EXPECT_EQ(shapes::theme_effect_index(child_at(doc, 2)), std::nullopt);
  // Index 0 is a real value and must stay distinct from a shape that has no index.
  ASSERT_TRUE(shapes::set_theme_effect_index_at(doc, PartOwner::slide(0), std::vector<std::size_t>{1}, 0));
  EXPECT_EQ(shapes::theme_effect_index(child_at(doc, 1)), 0u);
  EXPECT_NE(xml_of(doc, 1).find("<a:effectRef idx=\"0\">"), std::string::npos) << xml_of(doc, 1);
  auto group = shapes::set_theme_effect_index_at(doc, PartOwner::slide(0), std::vector<std::size_t>{2}, 1);
  ASSERT_FALSE(group);
  EXPECT_EQ(group.error().message(), "set theme effect index is not supported for Group");
  // Shape 3 is of a kind that can carry a style but has none, and the edit refuses instead of
  // creating one. The group above is refused by its kind, with another message.
  auto bare = shapes::set_theme_effect_index_at(doc, PartOwner::slide(0), std::vector<std::size_t>{3}, 1);
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message(),
            "set theme effect index failed: the shape has no p:style with typed theme references");
}

TEST(PlaceholderIndex, FirstByIdxAndTitleAndDroppedWithAChange) {
  engine::Presentation doc = accessibility_deck();
  auto index = engine::part_placeholder_index(doc.slides[0].slide);
  EXPECT_EQ(index->first_title, 0u);
  // The title has no idx attribute and is filed under 0, the schema's default.
  EXPECT_EQ(index->first_by_idx.at(0), 0u);
  EXPECT_EQ(index->first_by_idx.at(1), 3u);  // the earlier of two
  // Asking again with the part unchanged gives the very same index object, not an equal copy.
  EXPECT_EQ(engine::part_placeholder_index(doc.slides[0].slide), index);  // kept
  // Taking the tree for writing is the route by which a change drops the kept index.
  auto tree = engine::shapes::owner_tree_mut(doc, PartOwner::slide(0));
  ASSERT_TRUE(tree);
  (*tree)->children.erase((*tree)->children.begin());
  auto rebuilt = engine::part_placeholder_index(doc.slides[0].slide);
  EXPECT_NE(rebuilt, index);
  EXPECT_EQ(rebuilt->first_title, std::nullopt);
  // With the title gone, the first body placeholder has moved from position 3 to 2; a stale index
  // would still say 3.
  EXPECT_EQ(rebuilt->first_by_idx.at(1), 2u);
}

}  // namespace
}  // namespace shape_accessibility_test
}  // namespace kavlo
