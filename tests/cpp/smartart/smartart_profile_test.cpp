// The exact form a layout program must have before it is generated: the
// profile of every instruction and the topology of the layout nodes, each
// refusing the first difference with a message that names it, and their
// place in the layout pipeline before the pinned digest.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "smartart/generate.h"
#include "smartart/profile.h"
#include "smartart/program.h"
#include "smartart_fixtures.h"

namespace smartart_profile_test {
namespace {

using namespace kavlo;
using namespace kavlo::smartart;
using namespace smartart_fixtures;


// Reads a definition and fails the running test if the text can't be read. An ASSERT isn't
// possible in a function that returns a value, so the caller goes on with an empty definition and
// must test `root` before dereferencing it.
LayoutDefinition layout(const std::string& text) {
  auto read = read_layout_definition(text);
  // The streamed message is evaluated only when the expectation fails, so `error()` isn't touched
  // on a successful read.
  EXPECT_TRUE(read) << read.error().message();
  return read ? std::move(*read) : LayoutDefinition{};
}

// Returned by value, so each case in the tables edits its own copy and starts again from the
// unchanged text.
std::string list1() { return fixture("list1-layout.xml"); }
std::string matrix1() { return fixture("matrix1-layout.xml"); }

// Flattens the profile check to one string, so a table can hold accepted and refused programs
// alike: "ok" or the full error text. The default of three nodes is the count the generator
// accepts for list1 and matrix1, as the pipeline cases show.
std::string profile_outcome(const std::string& text, std::uint64_t nodes = 3) {
  const LayoutDefinition definition = layout(text);
  // Without this guard an unreadable text would dereference an empty root. "no root" matches none
  // of the expected messages, so the case still fails visibly.
  if (!definition.root) return "no root";
  auto checked = check_exact_layout_profile(definition.family, *definition.root, nodes);
  return checked ? "ok" : checked.error();
}

// The topology counterpart of `profile_outcome`. It takes no node count because this check looks
// at the program's structure alone, so one text can be put through both checks and give a
// different message from each.
std::string topology_outcome(const std::string& text) {
  const LayoutDefinition definition = layout(text);
  if (!definition.root) return "no root";
  auto checked = check_layout_topology(definition.family, *definition.root);
  return checked ? "ok" : checked.error();
}

// The baseline for the refusal tables below: because the unedited texts pass, a refusal there
// comes from the single edit made in that case.
TEST(ExactProfile, GenuineDefinitionsPassBothChecks) {
  for (const std::string& text : {list1(), matrix1()}) {
    EXPECT_EQ(profile_outcome(text), "ok");
    EXPECT_EQ(profile_outcome(text, 4), "ok");  // the count enters only the iteration bounds
    EXPECT_EQ(topology_outcome(text), "ok");
  }
  const LayoutDefinition definition = layout(matrix1());
  // The walk fills this set with one key per layout node it meets, made of the enclosing layout
  // node's name, a NUL character and the node's own name. The outermost node has no parent and
  // gets `ROOT` in its place.
  std::set<std::string> profiles;
  // Fatal on purpose: after a refused walk the set could be partly filled, and the size and
  // membership checks below would only add misleading failures.
  ASSERT_TRUE(walk_layout_topology(definition.family, *definition.root, nullptr, "ROOT", "layoutNode[0]", profiles));
  EXPECT_EQ(profiles.size(), 11u);
  // The NUL is appended as a char because a literal with an embedded NUL would be cut off there
  // when converted to a string. The separator keeps pairs apart that would otherwise join to the
  // same text, as "ab" with "c" and "a" with "bc" do.
  EXPECT_TRUE(profiles.contains(std::string("matrix") + '\0' + "tile1text"));
  EXPECT_TRUE(profiles.contains(std::string("ROOT") + '\0' + "diagram"));
}

// One changed instruction each; the message names what differs.
TEST(ExactProfile, RefusesTheFirstInstructionThatDiffers) {
  // `text` is the whole definition after its edit and `message` the whole error expected, so a
  // change in wording, attribute order or path breaks the case too.
  struct Case {
    std::string text;
    std::string message;
  };
  // Prefixes for errors that name the family. Some expected messages stand without them, such as
  // those for a non-numeric `fact` or a variable without a value, so don't add the prefix to every
  // case.
  const std::string p = "unsupported SmartArt `list1` ";
  const std::string m = "unsupported SmartArt `matrix1` ";
  // Printed order depends on the message. A constraint field set is sorted by name: `op` is added
  // after `refType` but is listed before it. Full attribute lists keep the order of the text, so
  // `rot`, inserted before `type`, comes first. Selector and condition tuples have fixed
  // positions, with None for an absent attribute: in the forEach tuple the axis is third, the
  // point type fourth and the count sixth. Number spellings depend on the attribute: list1 itself
  // has `val="INF"` and passes, while a constraint's `fact="inf"` is refused as not finite.
  const Case cases[] = {
      {replaced(list1(), "<dgm:layoutNode name=\"linear\">", "<dgm:layoutNode name=\"linear\" styleLbl=\"node0\">"),
       p + "layout-node ownership name=Some(\"linear\") style=Some(\"node0\") moveWith=None"},
      {replaced(list1(), "<dgm:layoutNode name=\"parentLin\">", "<dgm:layoutNode name=\"parentLin\" moveWith=\"x\">"),
       p + "layout-node ownership name=Some(\"parentLin\") style=None moveWith=Some(\"x\")"},
      {replaced(list1(), "<dgm:alg type=\"lin\">", "<dgm:alg type=\"lin\" rev=\"1\">"), p + "algorithm attributes"},
      {replaced(list1(), "<dgm:param type=\"linDir\" val=\"fromT\"/>", "<dgm:param type=\"linDir\" val=\"fromB\"/>"),
       p + "algorithm parameter semantics for `lin`: [(\"linDir\", \"fromB\"), (\"vertAlign\", \"mid\"), "
           "(\"horzAlign\", \"l\"), (\"nodeHorzAlign\", \"l\")]"},
      {replaced(matrix1(), "<dgm:alg type=\"sp\"/>", "<dgm:alg type=\"composite\"/>"),
       m + "algorithm `composite` for owner `tile1` at "
           "`layoutNode[0]/choose[0]/if[0]/layoutNode[0]/layoutNode[0]/alg[0]`"},
      {replaced(list1(), "forName=\"parentLin\" refType=\"w\"/>", "forName=\"parentLin\" refType=\"w\" op=\"gte\"/>"),
       p + "constraint field set `for,forName,op,refType,type`"},
      {replaced(list1(), "refType=\"w\" fact=\"0.05\"", "refType=\"w\" fact=\"five\""), "SmartArt `fact` is not numeric"},
      {replaced(list1(), "refType=\"w\" fact=\"0.05\"", "refType=\"w\" fact=\"inf\""), "SmartArt `fact` is not finite"},
      {replaced(list1(), "forName=\"parentLin\" val=\"INF\"", "forName=\"parentLin\" val=\"lots\""),
       "SmartArt `val` is not numeric"},
      {replaced(list1(), "refForName=\"parentText\" op=\"lte\" fact=\"-0.82\"",
                "refForName=\"parentText\" op=\"equ\" fact=\"-0.82\""),
       p + "constraint semantics for owner `linear`: DiagramRenderInstruction { kind: Constraint, attributes: "
           "[(\"type\", \"h\"), (\"for\", \"ch\"), (\"forName\", \"negativeSpace\"), (\"refType\", \"h\"), "
           "(\"refFor\", \"des\"), (\"refForName\", \"parentText\"), (\"op\", \"equ\"), (\"fact\", \"-0.82\")], "
           "children: [] }"},
      // A margin is the one constraint type parentText owns besides none.
      {replaced(list1(), "<dgm:constr type=\"tMarg\"/>", "<dgm:constr type=\"w\"/>"),
       p + "constraint semantics for owner `parentText`: DiagramRenderInstruction { kind: Constraint, attributes: "
           "[(\"type\", \"w\")], children: [] }"},
      {replaced(list1(), "forName=\"parentText\" val=\"5\" fact=\"NaN\"", "forName=\"parentText\" val=\"6\" fact=\"NaN\""),
       p + "rule semantics for owner `linear`: DiagramRenderInstruction { kind: Rule, attributes: [(\"type\", "
           "\"primFontSz\"), (\"for\", \"des\"), (\"forName\", \"parentText\"), (\"val\", \"6\"), (\"fact\", \"NaN\"), "
           "(\"max\", \"NaN\")], children: [] }"},
      {replaced(list1(), "axis=\"followSib\"", "axis=\"precedSib\""), "unsupported SmartArt iteration axis `precedSib`"},
      {replaced(list1(), "ptType=\"sibTrans\" cnt=\"1\"", "ptType=\"sibTrans\" cnt=\"2\""),
       p + "forEach selector (Some(\"Name10\"), None, Some(\"followSib\"), Some(\"sibTrans\"), None, Some(\"2\"), None, "
           "None)"},
      {replaced(list1(), "<dgm:if name=\"Name1\" func=\"var\" arg=\"dir\" op=\"equ\" val=\"norm\">",
                "<dgm:if name=\"Name1\" func=\"var\" arg=\"dir\" op=\"equ\" val=\"rev\">"),
       p + "condition semantics (None, None, Some(\"var\"), Some(\"dir\"), Some(\"equ\"), Some(\"rev\"), "
           "Some(\"Name1\")) for owner `linear` at `layoutNode[0]/choose[0]/if[0]`"},
      {replaced(list1(), "<dgm:shape type=\"roundRect\"", "<dgm:shape type=\"ellipse\""),
       p + "shape semantics for type `ellipse`"},
      {replaced(matrix1(), "<dgm:shape type=\"round1Rect\"", "<dgm:shape rot=\"90\" type=\"round1Rect\""),
       m + "shape semantics for owner `tile2`: [(\"rot\", \"90\"), (\"type\", \"round1Rect\")]"},
      {replaced(list1(), "<dgm:presOf axis=\"self\" ptType=\"node\"/>", "<dgm:presOf axis=\"des\" ptType=\"node\"/>"),
       p + "presOf selector (Some(\"des\"), Some(\"node\"), None, None, None) for owner `parentText`"},
      {replaced(list1(), "<dgm:animLvl val=\"lvl\"/>", "<dgm:animLvl val=\"ctr\"/>"),
       p + "variable `animLvl` value `ctr` for owner `linear`"},
      {replaced(list1(), "<dgm:resizeHandles val=\"exact\"/>", "<dgm:resizeHandles/>"),
       "SmartArt variable `resizeHandles` has no value"},
      {replaced(matrix1(), "<dgm:adj idx=\"1\" val=\"0.2\"/>", "<dgm:adj idx=\"1\" val=\"0.3\"/>"),
       m + "adjustment index `1` value `0.3` for owner `tile1text`"},
      {replaced(matrix1(), "<dgm:adj idx=\"1\" val=\"0.2\"/>", "<dgm:adj val=\"0.2\"/>"),
       "SmartArt adjustment has no index"},
      // list1's text algorithms always carry parameters.
      {replaced(list1(), "<dgm:alg type=\"tx\"><dgm:param type=\"stBulletLvl\" val=\"1\"/></dgm:alg>",
                "<dgm:alg type=\"tx\"/>"),
       p + "algorithm parameter semantics for `tx`: []"},
      // matrix1 iterates nowhere.
      {replaced(matrix1(), "max=\"NaN\"/></dgm:ruleLst></dgm:layoutNode></dgm:if>",
                "max=\"NaN\"/></dgm:ruleLst><dgm:forEach axis=\"ch\" ptType=\"node\"/></dgm:layoutNode></dgm:if>"),
       m + "forEach selector (None, None, Some(\"ch\"), Some(\"node\"), None, None, None, None)"},
      {replaced(list1(), "layout/list1\"", "layout/cycle1\""), "unsupported readable SmartArt semantic profile family"},
      // A program of another family is held to that family's profile.
      {replaced(list1(), "layout/list1\"", "layout/hierarchy1\""),
       "unsupported SmartArt `hierarchy1` layout-node ownership name=Some(\"linear\") style=None moveWith=None"},
  };
  // EXPECT rather than ASSERT, so one wrong message doesn't hide the cases after it.
  for (const Case& c : cases) EXPECT_EQ(profile_outcome(c.text), c.message);
}

// Covers the shape of the tree: which node sits under which, its children in order, and how many
// instructions it owns. The `cnt="2"` edit appears in the profile table as well; there the
// selector tuple is reported, here the rejected `forEach` with its path.
TEST(LayoutTopology, RefusesOtherStructures) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The first number in the brackets counts constraints and the last adjustments: a second `tMarg`
  // turns parentText's 2 into 3, and an `adj` in tile2text turns its 0 into 1. Path indices count
  // siblings of the same kind, which is why `varLst[0]`, `presOf[0]` and `forEach[0]` can all sit
  // under `layoutNode[0]`. The parent is the nearest enclosing layout node, not the `forEach`
  // between, so the renamed spacer two loops deep still repeats `negativeSpace` under `linear`.
  // `parentText` is known under `parentLin` but refused under `linear`, because the pair decides.
  const Case cases[] = {
      // One constraint more than parentText owns.
      {replaced(list1(), "<dgm:constr type=\"tMarg\"/>", "<dgm:constr type=\"tMarg\"/><dgm:constr type=\"tMarg\"/>"),
       "SmartArt `list1` topology has unsupported cardinalities or ordered children for layout node `parentText` "
       "under `parentLin`: expected varLst,choose,shape,presOf,constrLst,ruleLst/[2, 0, 2, 0], found "
       "varLst,choose,shape,presOf,constrLst,ruleLst/[3, 0, 2, 0]"},
      // tile2text owning the adjustment only tile1text has.
      {replaced(matrix1(), "hideGeom=\"1\"><dgm:adjLst/>",
                "hideGeom=\"1\"><dgm:adjLst><dgm:adj idx=\"1\" val=\"0.2\"/></dgm:adjLst>"),
       "SmartArt `matrix1` topology has unsupported cardinalities or ordered children for layout node `tile2text` "
       "under `matrix`: expected varLst,choose,shape,choose,constrLst,ruleLst/[0, 1, 3, 0], found "
       "varLst,choose,shape,choose,constrLst,ruleLst/[0, 1, 3, 1]"},
      // The right variables in another order.
      {replaced(list1(), "<dgm:dir/><dgm:animLvl val=\"lvl\"/>", "<dgm:animLvl val=\"lvl\"/><dgm:dir/>"),
       "SmartArt topology rejects `varLst` ordered children `variable,variable,variable` under layout owner `linear` "
       "at `layoutNode[0]/varLst[0]`"},
      {replaced(list1(), "<dgm:layoutNode name=\"spaceBetweenRectangles\">", "<dgm:layoutNode name=\"negativeSpace\">"),
       "SmartArt `list1` topology repeats layout node `negativeSpace` under `linear` at "
       "`layoutNode[0]/forEach[0]/forEach[0]/layoutNode[0]`"},
      {replaced(list1(), "<dgm:layoutNode name=\"childText\"", "<dgm:layoutNode name=\"parentText\""),
       "SmartArt `list1` topology has unsupported layout node `parentText` under `linear` with child cardinalities "
       "varLst,alg,shape,presOf,constrLst,ruleLst and owned semantic cardinalities [1, 1, 1, 0]"},
      {replaced(list1(), "<dgm:presOf/>", "<dgm:presOf><dgm:adjLst/></dgm:presOf>"),
       "SmartArt topology rejects `presOf` ordered children `adjLst` under layout owner `linear` at "
       "`layoutNode[0]/presOf[0]`"},
      {replaced(matrix1(), "<dgm:else name=\"Name38\"/>", "<dgm:else name=\"Name38\"><dgm:alg type=\"sp\"/></dgm:else>"),
       "SmartArt topology rejects `else` ordered children `alg` under layout owner `diagram` at "
       "`layoutNode[0]/choose[0]/else[0]`"},
      // A forEach in none of the family's forms, whatever its children.
      {replaced(list1(), "ptType=\"sibTrans\" cnt=\"1\"", "ptType=\"sibTrans\" cnt=\"2\""),
       "SmartArt topology rejects `forEach` ordered children `layoutNode` under layout owner `linear` at "
       "`layoutNode[0]/forEach[0]/forEach[0]`"},
      {replaced(list1(), "layout/list1\"", "layout/cycle1\""), "unsupported readable SmartArt topology family"},
  };
  for (const Case& c : cases) EXPECT_EQ(topology_outcome(c.text), c.message);

  // The top instruction must be a layout node.
  Instruction shape;
  // Built by hand, without parsing a definition, since the case needs a root that isn't a layout
  // node. With no layout node above it, the message gives `ROOT` as both parent and owner.
  shape.kind = DiagramInstructionKind::Shape;
  EXPECT_EQ(check_layout_topology(LayoutFamily{LayoutFamilyKind::List1}, shape).error(),
            "SmartArt `list1` topology rejects `shape` under `ROOT` for layout owner `ROOT`");
}

// Builds a flat data model: one document point with id 0 and `count` points directly below it. The
// document point isn't one of the data nodes the generator counts, so `data_xml(3)` meets its
// demand for exactly three. A count of 0 leaves the document point and an empty connection list.
std::string data_xml(int count) {
  std::string points = "<dgm:pt modelId=\"0\" type=\"doc\"><dgm:prSet/></dgm:pt>";
  std::string connections;
  for (int i = 1; i <= count; ++i) {
    points += "<dgm:pt modelId=\"" + std::to_string(i) + "\"><dgm:t><a:bodyPr/><a:p><a:r><a:t>Node " +
              std::to_string(i) + "</a:t></a:r></a:p></dgm:t></dgm:pt>";
    // Ids start at 1 because 0 is the document point, while `srcOrd` starts at 0. For a count of 2
    // this gives c1 from 0 to 1 with order 0, and c2 from 0 to 2 with order 1.
    connections += "<dgm:cxn modelId=\"c" + std::to_string(i) + "\" srcId=\"0\" destId=\"" + std::to_string(i) +
                   "\" srcOrd=\"" + std::to_string(i - 1) + "\"/>";
  }
  // The `dgm` and `a` prefixes used in the fragments above are declared only here, on the root
  // element, so those fragments can't be parsed on their own.
  return "<dgm:dataModel xmlns:dgm=\"" + kDgm + "\" xmlns:a=\"" + kA + "\"><dgm:ptLst>" + points +
         "</dgm:ptLst><dgm:cxnLst>" + connections + "</dgm:cxnLst></dgm:dataModel>";
}

// The pipeline runs the profile, then the topology, then the digest, then
// the generator with its node count.
TEST(LayoutPipeline, ChecksTheProfileAndTopologyBeforeTheDigest) {
  const QuickStyleDefinition style = *read_quick_style_definition(fixture("quick-style.xml"));
  const ColorsDefinition colors = *read_colors_definition(fixture("colors.xml"));
  // Runs the whole pipeline for one definition and node count. Success is reduced to "generated",
  // so these cases show which stage refuses a program and say nothing about the drawing's content.
  auto outcome = [&](const std::string& text, int nodes) {
    auto data = read_diagram_data_model(data_xml(nodes));
    EXPECT_TRUE(data);
    auto drawing = layout_smartart_diagram(*data, layout(text), style, colors, FrameBounds{0, 0, 576, 360});
    return drawing ? std::string("generated") : drawing.error();
  };
  // Moves one constraint factor from 0.7 to 0.6. The attribute names stay the same and the value
  // is still a finite number, so the profile passes it; the number of constraints is unchanged, so
  // the topology passes it as well.
  const std::string changed = replaced(list1(), "forName=\"parentText\" refType=\"w\" fact=\"0.7\"",
                                       "forName=\"parentText\" refType=\"w\" fact=\"0.6\"");
  struct Case {
    std::string text;
    int nodes;
    std::string message;
  };
  // Each refusal shows one stage acting before the next. The `node0` label stops at the profile.
  // An added `bMarg` is a margin the profile allows, but it makes three constraints where the
  // topology expects two. The genuine programs with 4 or 2 nodes get through to the generator,
  // which refuses the count. The digest message is composed from the pinned and the computed
  // digest, so the test holds no digest text of its own.
  const Case cases[] = {
      {list1(), 3, "generated"},
      {matrix1(), 3, "generated"},
      {list1(), 4, "authentic SmartArt list requires exactly three data nodes"},
      {matrix1(), 2, "authentic SmartArt matrix requires exactly three data nodes"},
      // A value the profile accepts: only the digest tells it from the built-in one.
      {changed, 3,
       "SmartArt `list1` instruction semantics do not match the exact supported profile: expected " +
           std::string(*pinned_program_digest(LayoutFamilyKind::List1)) + ", found " +
           layout_program_digest(*layout(changed).root)},
      {replaced(list1(), "<dgm:layoutNode name=\"parentText\" styleLbl=\"node1\">",
                "<dgm:layoutNode name=\"parentText\" styleLbl=\"node0\">"),
       3, "unsupported SmartArt `list1` layout-node ownership name=Some(\"parentText\") style=Some(\"node0\") moveWith=None"},
      {replaced(list1(), "<dgm:constr type=\"tMarg\"/>", "<dgm:constr type=\"tMarg\"/><dgm:constr type=\"bMarg\"/>"), 3,
       "SmartArt `list1` topology has unsupported cardinalities or ordered children for layout node `parentText` "
       "under `parentLin`: expected varLst,choose,shape,presOf,constrLst,ruleLst/[2, 0, 2, 0], found "
       "varLst,choose,shape,presOf,constrLst,ruleLst/[3, 0, 2, 0]"},
      {replaced(list1(), "layout/list1\"", "layout/default\""), 3,
       "unsupported SmartArt layout family `urn:microsoft.com/office/officeart/2005/8/layout/default`"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text, c.nodes), c.message) << c.message;
}

}  // namespace
}  // namespace smartart_profile_test
