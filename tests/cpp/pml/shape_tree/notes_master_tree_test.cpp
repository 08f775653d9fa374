// A notes master's tree baked into a notes slide's tree: placeholders lend
// their properties to the notes placeholders they meet, other shapes are
// copied with fresh ids, and whatever cannot be merged is refused with the
// notes tree left as it was.
#include "pml/shape_tree/notes_master_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "shape_tree_testing.h"

namespace kavlo::pml {
namespace notes_master_tree_test {
namespace {

using namespace shape_tree_testing;

// The name follows the id, so id 2 is named S2, which lets a test tell a renumbered copy from its
// source. With the default empty p:spPr, any geometry found later on a notes placeholder must have
// come from the master.
std::string ph(int id, const std::string& ph_attrs, const std::string& sp_pr = "<p:spPr/>") {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"S" + std::to_string(id) +
         "\"/><p:cNvSpPr/><p:nvPr><p:ph " + ph_attrs + "/></p:nvPr></p:nvSpPr>" + sp_pr + "</p:sp>";
}
// PlaceholderMatching looks for this x="10" in the master text to decide whether a position must
// arrive in the notes tree, so changing the offset here means changing that check too.
const std::string kPlaced = "<p:spPr><a:xfrm><a:off x=\"10\" y=\"20\"/><a:ext cx=\"30\" cy=\"40\"/></a:xfrm></p:spPr>";
// The start connection names another shape by id, so a copy is right only if this reference is
// renumbered along with the shape it points at.
std::string cxn(int id, int to) {
  return "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"C\"/><p:cNvCxnSpPr><a:stCxn id=\"" +
         std::to_string(to) + "\" idx=\"1\"/></p:cNvCxnSpPr><p:nvPr/></p:nvCxnSpPr><p:spPr/></p:cxnSp>";
}

TEST(NotesMasterTree, PlaceholdersLendTheirPropertiesAndOtherShapesAreCopiedWithFreshIds) {
  // Both trees use ids 2 and 3 on purpose: a master shape copied with its own id would collide
  // with one in the notes.
  auto notes = read_tree(tree(ph(2, "type=\"body\" idx=\"1\"") + sp(3)));
  auto master = read_tree(tree(ph(2, "type=\"body\" idx=\"1\"", kPlaced) + sp(3) + cxn(6, 3)));
  ASSERT_TRUE(notes && master);
  ASSERT_EQ(outcome(import_notes_master_tree(*notes, *master)), "ok");
  // Fresh ids skip the notes' 2 and 3: the master placeholder is given 4
  // and then the id of the notes placeholder it meets, so the plain shape
  // keeps 5 and no shape has 4; the connector follows its shape.
  const std::string written = write_tree(*notes);
  // The notes placeholder keeps its id 2 and its name, and gains the a:xfrm of the master
  // placeholder with the same type and idx.
  EXPECT_NE(written.find("<p:cNvPr id=\"2\" name=\"S2\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"body\" idx=\"1\"/>"
                         "</p:nvPr></p:nvSpPr><p:spPr><a:xfrm"),
            std::string::npos)
      << written;
  // Two notes shapes plus the copied plain shape and the connector; the master placeholder adds no
  // child of its own.
  ASSERT_EQ(notes->children.size(), 4u);
  EXPECT_NE(written.find("<p:cNvPr id=\"5\" name=\"S3\"/>"), std::string::npos) << written;
  EXPECT_NE(written.find("<p:cNvPr id=\"6\" name=\"C\"/><p:cNvCxnSpPr><a:stCxn id=\"5\""), std::string::npos)
      << written;
  // Covers connection references as well as shape ids, since a:stCxn is written with the same
  // id="..." form.
  EXPECT_EQ(written.find("id=\"4\""), std::string::npos) << written;
}

// Each row imports one master tree into one notes tree and gives the exact outcome text and the
// number of notes children afterwards.
TEST(NotesMasterTree, PlaceholderMatching) {
  struct Case {
    const char* name;
    std::string notes;
    std::string master;
    std::string outcome;
    std::size_t children;
  };
  // A shared idx pairs placeholders even when types differ: sldImg and body meet at idx 4. Without
  // an idx, body pairs with obj and title with ctrTitle. Pairing must be one to one: a master
  // placeholder fitting two notes ones is ambiguous, and two master ones fitting the same notes
  // one are duplicates. An unmatched master placeholder is dropped without error, unless a copied
  // connector names it, as cxn(4, 3) does, because the connection would then point at nothing.
  const Case cases[] = {
      {"body without idx meets obj", ph(2, "type=\"obj\""), ph(2, "type=\"body\"", kPlaced), "ok", 1},
      {"title meets ctrTitle", ph(2, "type=\"ctrTitle\""), ph(2, "type=\"title\"", kPlaced), "ok", 1},
      {"idx decides over type", ph(2, "type=\"sldImg\" idx=\"4\""), ph(2, "type=\"body\" idx=\"4\"", kPlaced), "ok",
       1},
      {"two idx 1 make it ambiguous", ph(2, "type=\"body\" idx=\"1\"") + ph(3, "type=\"obj\" idx=\"1\""),
       ph(2, "idx=\"1\""), "invalid value: ambiguous imported notes placeholder", 2},
      {"two master placeholders meet one", ph(2, "type=\"body\""), ph(2, "type=\"body\"") + ph(3, "type=\"obj\""),
       "invalid value: duplicate source notes-master placeholder", 1},
      {"no counterpart: dropped", ph(2, "type=\"body\""), ph(2, "type=\"body\"") + ph(3, "type=\"sldNum\" idx=\"5\""),
       "ok", 1},
      {"a copied connector names a dropped placeholder", ph(2, "type=\"body\""),
       ph(3, "type=\"sldNum\" idx=\"5\"") + cxn(4, 3),
       "invalid value: retained member references an uninstantiated source notes-master placeholder", 1},
      {"two master shapes of one id", sp(2), sp(3) + sp(3), "invalid value: duplicate source notes-master shape identity",
       1},
  };
  for (const Case& c : cases) {
    auto notes = read_tree(tree(c.notes));
    auto master = read_tree(tree(c.master));
    ASSERT_TRUE(notes && master) << c.name;
    const std::string before = write_tree(*notes);
    EXPECT_EQ(outcome(import_notes_master_tree(*notes, *master)), c.outcome) << c.name;
    EXPECT_EQ(notes->children.size(), c.children) << c.name;
    // The tree is edited in place, so a refusal is compared through its written text, which would
    // show a partial merge that the child count misses.
    if (c.outcome != "ok") {
      EXPECT_EQ(write_tree(*notes), before) << c.name;
    }
    // Selects the rows whose master uses kPlaced; there the offset must have reached the notes
    // placeholder.
    if (c.outcome == "ok" && c.master.find("x=\"10\"") != std::string::npos) {
      EXPECT_NE(write_tree(*notes).find("<a:off x=\"10\" y=\"20\""), std::string::npos) << c.name;
    }
  }
}

TEST(NotesMasterTree, RootsAndRetainedContent) {
  const std::string ext = "<p:extLst><p:ext uri=\"{A}\"/></p:extLst>";
  const std::string other_ext = "<p:extLst><p:ext uri=\"{B}\"/></p:extLst>";
  struct Case {
    const char* name;
    std::string notes;
    std::string master;
    std::string outcome;
    std::size_t ext_count;  // occurrences of "<p:extLst>" in the result
  };
  // The root's own p:cNvPr is named Other, unlike the roots tree() builds, and the import refuses
  // it rather than losing that difference.
  const std::string odd_root = "<p:spTree" + kDecl + kMcDecl +
                               "><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"Other\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
                               "<p:grpSpPr/>" + sp(2) + "</p:spTree>";
  // An identical list on both sides is merged into one, so the count stays 1 and not 2. For
  // differing lists the count of 1 is the notes tree's own list, left in place by the refusal.
  const Case cases[] = {
      {"master extension list is added at the end", tree(sp(2)), tree(sp(2) + ext), "ok", 1},
      {"the same one at the same place occurs once", tree(sp(2) + ext), tree(ext), "ok", 1},
      {"another one is refused", tree(sp(2) + ext), tree(other_ext),
       "invalid value: conflicting schema-final notes tree extension owners", 1},
      {"roots of other names are refused", tree(sp(2)), odd_root,
       "invalid value: unrepresentable source notes-master tree group authority", 0},
  };
  for (const Case& c : cases) {
    auto notes = read_tree(c.notes);
    auto master = read_tree(c.master);
    ASSERT_TRUE(notes && master) << c.name;
    const std::string before = write_tree(*notes);
    EXPECT_EQ(outcome(import_notes_master_tree(*notes, *master)), c.outcome) << c.name;
    const std::string after = write_tree(*notes);
    if (c.outcome != "ok") {
      EXPECT_EQ(after, before) << c.name;
    }
    std::size_t count = 0;
    // Resuming one character past each match moves the search forward, and npos ends it.
    for (std::size_t at = after.find("<p:extLst>"); at != std::string::npos; at = after.find("<p:extLst>", at + 1))
      ++count;
    EXPECT_EQ(count, c.ext_count) << c.name << ": " << after;
    // The extension list has to be the last child of p:spTree, so an added one must come after the
    // shapes.
    if (c.outcome == "ok" && c.ext_count == 1) {
      EXPECT_TRUE(after.ends_with(ext + "</p:spTree>")) << after;
    }
  }
}

}  // namespace
}  // namespace notes_master_tree_test
}  // namespace kavlo::pml
