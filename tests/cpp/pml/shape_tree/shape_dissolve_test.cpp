// Dissolving a group into its container.
#include "pml/shape_tree/shape_dissolve.h"

#include <gtest/gtest.h>

#include "pml/shape_tree/ids/shape_ids.h"
#include "shape_tree_testing.h"

namespace kavlo::pml {
namespace shape_dissolve_test {
namespace {

using namespace shape_tree_testing;

// start_tag_attributes is pasted straight after the element name, so a non-empty value has to
// begin with a space, as in " bwMode=\"auto\"". The other arguments are pasted as whole elements:
// c_nv_pr before p:cNvGrpSpPr, properties inside p:grpSpPr, and body after it, where the group's
// members stand.
std::string custom_group(const std::string& start_tag_attributes, const std::string& c_nv_pr,
                         const std::string& properties, const std::string& body) {
  return "<p:grpSp" + start_tag_attributes + "><p:nvGrpSpPr>" + c_nv_pr +
         "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>" + properties + "</p:grpSpPr>" + body + "</p:grpSp>";
}

// A name, description and title do not stop a group from being dissolved: the first test below
// uses this text and gets "ok". Rows that expect a refusal for another reason use it too, so the
// cause lies in what they add.
const std::string kPlainCNvPr = "<p:cNvPr id=\"4\" name=\"G\" descr=\"d\" title=\"t\"/>";

struct Outcome {
  std::string message;  // "ok" or the error text
  std::string tree;     // the container written afterwards
};

// Puts the group between shapes 2 and 3, which makes its index in the container 1, and dissolves
// it there. The identity flag goes through unchanged. A tree that cannot be read gives an empty
// Outcome, whose message matches no expected text.
Outcome dissolve(const std::string& group_xml, bool identity) {
  auto model = read_tree(tree(sp(2) + group_xml + sp(3)));
  EXPECT_TRUE(model) << outcome(model);
  if (!model) return {};
  // Written before the call so that a refusal can be shown to leave the container as it was. Every
  // refusal row below gets this check without asking for it.
  const std::string before = write_tree(*model);
  // The members are copied out of the group because the call takes them as a separate argument
  // while the group is still in the container. Their count has to match the group's, or the call
  // refuses.
  std::vector<ShapeTreeChild> members = model->children[1].get<GroupShape>()->children;
  auto result = dissolve_group(model->children, model->fragments, model->attributes, 1, std::move(members), identity);
  const std::string after = write_tree(*model);
  if (!result) {
    EXPECT_EQ(after, before) << "a refusal changed the tree";
  }
  return {outcome(result), after};
}

TEST(DissolveGroup, PutsMembersAndUnmodelledChildrenInPlace) {
  const std::string body = sp(5) + "<q:note xmlns:q=\"urn:q\"/>" + "<z:mark/>" + sp(6);
  const Outcome out = dissolve(custom_group(" xmlns:z=\"urn:z\"", kPlainCNvPr, "", body), true);
  EXPECT_EQ(out.message, "ok");
  // Members first, the unmodelled children between them in their places,
  // each carrying the group's declaration of z, which the container lacks.
  const std::vector<std::string> in_order = {"id=\"2\"", "id=\"5\"", "<q:note xmlns:q=\"urn:q\" xmlns:z=\"urn:z\"/>",
                                             "<z:mark xmlns:z=\"urn:z\"/>", "id=\"6\"", "id=\"3\""};
  // Each search starts after the previous match, so the loop proves the order of the pieces as
  // well as their presence. The q:note piece also shows that the declaration of z is added to a
  // child that does not use it.
  std::size_t at = 0;
  for (const std::string& piece : in_order) {
    const std::size_t found = out.tree.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << " in " << out.tree;
    at = found + piece.size();
  }
  EXPECT_EQ(out.tree.find("<p:grpSp"), out.tree.find("<p:grpSpPr")) << out.tree;
}

// A refusal comes from content that would be lost or misplaced once the group's own element is
// gone. The first row passes false for identity, because its raw child cannot be rescaled. The
// others pass true, so what the group itself carries is the cause.
TEST(DissolveGroup, RefusesWhatTheContainerCannotHold) {
  // Shared by the five rows where the group has something of its own: a hidden flag, a hyperlink,
  // effects, a fill or a start-tag attribute.
  const std::string metadata =
      "invalid value: ungroup cannot preserve unsupported group-owned metadata or effects in a different schema owner";
  struct Row {
    std::string name;
    std::string group;
    bool identity;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"unmodelled child under a scale", custom_group("", kPlainCNvPr, "", sp(5) + "<x:y xmlns:x=\"urn:x\"/>"), false,
       "invalid value: ungroup cannot transform an unmodeled member under a nonidentity group map"},
      {"group extension list", custom_group("", kPlainCNvPr, "", sp(5) + "<p:extLst/>"), true,
       "invalid value: ungroup cannot relocate group-owned p:extLst to a different schema owner"},
      {"hidden group", custom_group("", "<p:cNvPr id=\"4\" name=\"G\" hidden=\"1\"/>", "", sp(5)), true, metadata},
      {"hyperlink on the group",
       custom_group("", "<p:cNvPr id=\"4\" name=\"G\"><a:hlinkClick r:id=\"rId1\"/></p:cNvPr>", "", sp(5)), true,
       metadata},
      {"effects", custom_group("", kPlainCNvPr, "<a:effectLst/>", sp(5)), true, metadata},
      {"fill", custom_group("", kPlainCNvPr, "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>", sp(5)), true,
       metadata},
      {"start-tag attribute", custom_group(" bwMode=\"auto\"", kPlainCNvPr, "", sp(5)), true, metadata},
  };
  for (const Row& row : rows) EXPECT_EQ(dissolve(row.group, row.identity).message, row.message) << row.name;
}

// The three refusals run on one model, so each has to leave the children alone for the next to
// mean anything.
TEST(DissolveGroup, ChecksItsArguments) {
  auto model = read_tree(tree(sp(2) + group(4, sp(5))));
  ASSERT_TRUE(model);
  // Index 0 is the plain shape with id 2.
  auto not_group = dissolve_group(model->children, model->fragments, {}, 0, {}, true);
  ASSERT_FALSE(not_group);
  EXPECT_EQ(not_group.error().message(), "invalid value: ungroup owner is not a group");
  // The container has two children, so index 7 lies past the end.
  auto outside = dissolve_group(model->children, model->fragments, {}, 7, {}, true);
  ASSERT_FALSE(outside);
  // The group at index 1 has one member, but the list handed in is empty.
  auto count = dissolve_group(model->children, model->fragments, {}, 1, {}, true);
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().message(), "invalid value: ungroup child count changed");
  // An empty group simply goes.
  auto empty = read_tree(tree(sp(2) + group(4, "") + sp(3)));
  ASSERT_TRUE(empty);
  // With no members there is nothing to transform, so a nonidentity map is accepted here. Three
  // children become two.
  ASSERT_TRUE(dissolve_group(empty->children, empty->fragments, {}, 1, {}, false));
  EXPECT_EQ(empty->children.size(), 2u);
}

// The container decides what is added. It binds y to the same URI, so y is left out. It binds z to
// another URI, so z is declared again, and it lacks x. The entry named "other" is no namespace
// declaration and is not copied.
TEST(RelocateRawMember, AddsOnlyTheDeclarationsTheContainerLacks) {
  const AttributeList group_attributes = {{"xmlns:x", "urn:x"}, {"xmlns:y", "urn:y"}, {"xmlns:z", "urn:z"},
                                          {"other", "1"}};
  const AttributeList container = {{"xmlns:y", "urn:y"}, {"xmlns:z", "urn:other"}};
  auto self_closing = relocate_raw_member("<x:a x:b=\"&amp;\"/>", group_attributes, container);
  ASSERT_TRUE(self_closing);
  EXPECT_EQ(*self_closing, "<x:a x:b=\"&amp;\" xmlns:x=\"urn:x\" xmlns:z=\"urn:z\"/>");
  // The root already declares x itself, and a second declaration would be a duplicate attribute,
  // so just z is added. It goes before the ">" of the root's start tag, not into the content.
  auto with_content = relocate_raw_member("<x:a xmlns:x=\"urn:x\"><z:c/></x:a>", group_attributes, container);
  ASSERT_TRUE(with_content);
  EXPECT_EQ(*with_content, "<x:a xmlns:x=\"urn:x\" xmlns:z=\"urn:z\"><z:c/></x:a>");
  // Text without a start tag has no place to put a declaration.
  auto missing = relocate_raw_member("just text", group_attributes, container);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing required element: relocated raw root");
}

}  // namespace
}  // namespace shape_dissolve_test
}  // namespace kavlo::pml
