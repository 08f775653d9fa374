// Diagrams generated from their layout programs: the graph of the data
// model, the checks and the bounded evaluation of the program, the pinned
// identity of the genuine list1 and matrix1 definitions, the generators'
// coordinates, and the frames replaced by generated shapes (or, with the
// reason, by the fallbacks).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "smartart/generate.h"
#include "smartart/graph.h"
#include "smartart/program.h"
#include "smartart/render.h"
#include "smartart_fixtures.h"

namespace smartart_generate_test {
namespace {

using namespace kavlo;
using namespace kavlo::smartart;
using namespace smartart_fixtures;

// The layout id that the list1 fixture carries. The refusal test quotes it in the expected
// diagnostics, so it must match the fixture character for character.
const std::string kList1 = "urn:microsoft.com/office/officeart/2005/8/layout/list1";
const std::string kMatrix1 = "urn:microsoft.com/office/officeart/2005/8/layout/matrix1";

// A data model of `count` nodes "1".."n" under a document point, node i
// showing "Node i".
std::string data_xml(int count) {
  // The document point gets an empty `prSet` because the reader wants content in a point. It has
  // no text of its own.
  std::string points = "<dgm:pt modelId=\"0\" type=\"doc\"><dgm:prSet/></dgm:pt>";
  std::string connections;
  for (int i = 1; i <= count; ++i) {
    points += "<dgm:pt modelId=\"" + std::to_string(i) + "\"><dgm:t><a:bodyPr/><a:p><a:r><a:rPr lang=\"en-US\"/>"
              "<a:t>Node " + std::to_string(i) + "</a:t></a:r></a:p></dgm:t></dgm:pt>";
    // Ids count from 1 but `srcOrd` counts from 0, so with three nodes the connections are c1 to
    // c3 with orders 0, 1 and 2. The order attribute fixes the sequence of the nodes, and the
    // tests rely on "Node 1" coming first.
    connections += "<dgm:cxn modelId=\"c" + std::to_string(i) + "\" srcId=\"0\" destId=\"" + std::to_string(i) +
                   "\" srcOrd=\"" + std::to_string(i - 1) + "\"/>";
  }
  return "<dgm:dataModel xmlns:dgm=\"" + kDgm + "\" xmlns:a=\"" + kA + "\"><dgm:ptLst>" + points +
         "</dgm:ptLst><dgm:cxnLst>" + connections + "</dgm:cxnLst></dgm:dataModel>";
}

// Goes through the real reader rather than filling the struct by hand, so the tests see a model in
// the form the pipeline gets. EXPECT is used because ASSERT needs a function that returns void;
// the reader's message is formatted only when the check fails.
DiagramDataModel data(int count) {
  auto model = read_diagram_data_model(data_xml(count));
  EXPECT_TRUE(model) << model.error().message();
  return std::move(*model);
}

// Parses a definition and hands over ownership of it. `root` points into the returned object, so a
// test that uses the program must keep the definition alive as long.
LayoutDefinition layout(const std::string& text) {
  auto read = read_layout_definition(text);
  EXPECT_TRUE(read) << read.error().message();
  return std::move(*read);
}

QuickStyleDefinition quick_style() { return *read_quick_style_definition(fixture("quick-style.xml")); }
ColorsDefinition colors() { return *read_colors_definition(fixture("colors.xml")); }

// The map key is the relationship id that `frame_tree` writes as `r:dm`; with another key the
// frame would not find its parts. The first four ids repeat the frame's four references in order,
// and the fifth stays empty.
SmartArtPartsMap parts_map(const std::string& layout_text, int count) {
  SmartArtParts parts;
  parts.relationship_ids = {"rId1", "rId2", "rId3", "rId4", std::nullopt};
  parts.data = std::make_shared<const DiagramDataModel>(data(count));
  parts.layout = std::make_shared<const LayoutDefinition>(layout(layout_text));
  parts.quick_style = std::make_shared<const QuickStyleDefinition>(quick_style());
  parts.colors = std::make_shared<const ColorsDefinition>(colors());
  // The drawing member holds a reason in place of a drawing. A fallback repeats this text in its
  // diagnostic, where the refusal test expects it word for word, so change both together.
  parts.drawing = std::string("the data part names no cached drawing");
  SmartArtPartsMap map;
  map.emplace("rId1", std::move(parts));
  return map;
}

// A shape tree with a single diagram frame, whose shape id is 4 and whose corner is at the origin.
// `extent` is the whole `a:ext` element, inserted as it stands, with its sizes in EMU.
pml::GroupShape frame_tree(const std::string& extent) {
  const std::string text =
      "<p:spTree xmlns:p=\"" + kP + "\" xmlns:a=\"" + kA + "\" xmlns:r=\"" + kR +
      "\"><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>"
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"Diagram\"/><p:cNvGraphicFramePr/><p:nvPr/>"
      "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/>" + extent + "</p:xfrm><a:graphic><a:graphicData uri=\"" +
      kDgm + "\"><dgm:relIds xmlns:dgm=\"" + kDgm + "\" r:dm=\"rId1\" r:lo=\"rId2\" r:qs=\"rId3\" r:cs=\"rId4\"/>"
      "</a:graphicData></a:graphic></p:graphicFrame></p:spTree>";
  auto read = pml::read_group_record(text, {}, pml::ShapeTreeRootKind::SpTree);
  EXPECT_TRUE(read) << read.error().message();
  return std::move(*read);
}

// The reference frame in points. At 12700 EMU a point it is the 7315200 by 4572000 extent that the
// render tests give their frames: 576 * 12700 = 7315200 and 360 * 12700 = 4572000.
const FrameBounds kFrame{0, 0, 576, 360};
const FrameBounds kDoubled{0, 0, 1152, 720};
// The reference frame moved on the slide, and a doubled one moved too.
const FrameBounds kMoved{100, 50, 576, 360};
// A negative and a fractional corner show that the offset is added as it is, neither clamped to
// the slide nor multiplied by the scale.
const FrameBounds kMovedDoubled{-30, 12.5, 1152, 720};

// An expected shape in points, measured from the corner of the 576 by 360 reference frame.
struct Box {
  double x, y, width, height;
};

// Reference boxes scaled by `scale` and placed at the frame's corner.
void expect_boxes(const SmartArtDrawing& drawing, const std::vector<Box>& boxes, double scale,
                  const FrameBounds& frame = {}) {
  // The counts must agree before the loop indexes both vectors. A failed ASSERT leaves only this
  // helper, and the calling test goes on with its next statement.
  ASSERT_EQ(drawing.shapes.size(), boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const GeneratedShape& s = drawing.shapes[i];
    // Only the box is scaled, then the corner is added. For the doubled frame at (-30, 12.5) a box
    // at (28.8, 5.074) is expected at 28.8 * 2 - 30 = 27.6 and 5.074 * 2 + 12.5 = 22.648. The
    // comparison allows a few units in the last place, so the reference numbers must be written to
    // nearly full precision.
    EXPECT_DOUBLE_EQ(s.x, frame.x + boxes[i].x * scale) << i;
    EXPECT_DOUBLE_EQ(s.y, frame.y + boxes[i].y * scale) << i;
    EXPECT_DOUBLE_EQ(s.width, boxes[i].width * scale) << i;
    EXPECT_DOUBLE_EQ(s.height, boxes[i].height * scale) << i;
  }
}

TEST(ProgramIdentity, GenuineDefinitionsCanonicaliseToThePinnedDigests) {
  // Ties each fixture file to the family it must be recognised as. A fixture edited in any way
  // that changes its canonical form fails here first, before the coordinate tests become hard to
  // read.
  for (const auto& [file, family] : {std::pair{"list1-layout.xml", LayoutFamilyKind::List1},
                                     std::pair{"matrix1-layout.xml", LayoutFamilyKind::Matrix1}}) {
    const LayoutDefinition definition = layout(fixture(file));
    ASSERT_EQ(definition.family.kind, family);
    ASSERT_TRUE(definition.root);
    // A family without a pin would compare against the empty string, which a 64-character digest
    // cannot equal, so a lost pin fails the test instead of throwing.
    EXPECT_EQ(layout_program_digest(*definition.root), pinned_program_digest(family).value_or("")) << file;
    EXPECT_TRUE(check_layout_program_identity(definition.family, *definition.root)) << file;
  }
  // These families are known by kind but have no pinned program. The lookup answers with an empty
  // optional, which callers must tell apart from a digest.
  EXPECT_FALSE(pinned_program_digest(LayoutFamilyKind::Hierarchy1));
  EXPECT_FALSE(pinned_program_digest(LayoutFamilyKind::Cycle1));
  EXPECT_FALSE(pinned_program_digest(LayoutFamilyKind::CircleRelationship));
  EXPECT_FALSE(pinned_program_digest(LayoutFamilyKind::Pyramid1));
}

TEST(ProgramIdentity, DigestIgnoresAttributeOrderButNotSiblingOrder) {
  const std::string head = "<dgm:layoutDef xmlns:dgm=\"" + kDgm + "\"><dgm:layoutNode name=\"n\">";
  // Wraps the instructions in the same root node each time, so a difference between two digests
  // can come only from `body`. The temporary definition lives until the end of the full
  // expression, long enough for the digest to be taken from its root.
  auto digest = [&](const std::string& body) {
    return layout_program_digest(*layout(head + body + "</dgm:layoutNode></dgm:layoutDef>").root);
  };
  // The base form that the other three are compared with: one algorithm followed by one
  // constraint. Swapping the attributes of the constraint keeps the digest; swapping the two
  // instructions or adding an empty attribute changes it.
  const std::string a = digest("<dgm:alg type=\"sp\"/><dgm:constr type=\"w\" fact=\"1\"/>");
  EXPECT_EQ(a, digest("<dgm:alg type=\"sp\"/><dgm:constr fact=\"1\" type=\"w\"/>"));
  EXPECT_NE(a, digest("<dgm:constr type=\"w\" fact=\"1\"/><dgm:alg type=\"sp\"/>"));
  EXPECT_NE(a, digest("<dgm:alg type=\"sp\"/><dgm:constr type=\"w\" fact=\"1\" val=\"\"/>"));  // empty != absent
  EXPECT_EQ(a.size(), 64u);
}

TEST(ProgramChecks, RefuseWhatTheInterpreterDoesNotRun) {
  // The reader projects at most 65 levels; the check bounds trees built
  // otherwise the same way.
  auto chain = [](int depth) {
    // Builds a tree with the root at depth 0 and one child on each level below it, so `chain(64)`
    // has 65 instructions and its deepest sits exactly on the bound.
    Instruction root;
    root.kind = DiagramInstructionKind::LayoutNode;
    Instruction* at = &root;
    for (int i = 0; i < depth; ++i) {
      at->children.push_back(Instruction{DiagramInstructionKind::LayoutNode, "", {}, {}});
      // Steps into the child just added. The pointer stays valid because the vector that holds
      // this child gets no further element; later ones go into the child's own vector.
      at = &at->children.back();
    }
    return root;
  };
  EXPECT_TRUE(check_instruction_attributes(chain(64), 0));
  EXPECT_EQ(check_instruction_attributes(chain(65), 0).error(), "SmartArt instruction tree exceeds depth bound 64");
  std::string deepest;
  // Opening tags first and closing tags afterwards, so the nodes nest; one loop writing both would
  // give 64 siblings at depth 1. Under the root layout node the deepest lands at depth 64, the
  // last one allowed.
  for (int i = 0; i < 64; ++i) deepest += "<dgm:layoutNode>";
  for (int i = 0; i < 64; ++i) deepest += "</dgm:layoutNode>";
  struct Case {
    std::string body;  // inside the root layoutNode
    std::string message;
  };
  // An empty message means that both checks pass. The two cases with a repeated parameter `a` show
  // the scope of the duplicate check: twice within one algorithm is refused, once in each of two
  // algorithms is fine. The unknown instruction inside a `forEach` shows that the checks descend
  // into children.
  const Case cases[] = {
      {deepest, ""},  // the deepest instruction at depth 64
      {"<dgm:layoutNode type=\"x\"/>", "unsupported SmartArt `layoutNode` attribute `type`"},
      {"<dgm:constrLst name=\"x\"/>", "unsupported SmartArt `constrLst` attribute `name`"},
      {"<dgm:alg type=\"sp\"/><dgm:forEach><dgm:wobble/></dgm:forEach>", "unsupported SmartArt instruction `wobble`"},
      {"<dgm:alg type=\"lin\"><dgm:param type=\"a\" val=\"1\"/><dgm:param type=\"a\" val=\"2\"/></dgm:alg>",
       "SmartArt `lin` has duplicate parameter `a`"},
      {"<dgm:alg type=\"lin\"><dgm:param type=\"a\" val=\"1\"/></dgm:alg><dgm:alg type=\"sp\"><dgm:param type=\"a\" "
       "val=\"1\"/></dgm:alg>", ""},
      {"<dgm:alg type=\"tx\"><dgm:shape/></dgm:alg>", "SmartArt `tx` algorithm contains non-parameter child `shape`"},
      {"<dgm:param type=\"a\" val=\"1\"/>", "SmartArt parameter occurs outside its owning algorithm"},
  };
  for (const Case& c : cases) {
    const LayoutDefinition definition =
        layout("<dgm:layoutDef xmlns:dgm=\"" + kDgm + "\"><dgm:layoutNode>" + c.body + "</dgm:layoutNode></dgm:layoutDef>");
    ASSERT_TRUE(definition.root) << c.body;
    auto checked = check_instruction_attributes(*definition.root, 0);
    // The parameter check runs only after the attribute check has passed, so the compared message
    // is that of the first check to refuse.
    if (checked) checked = check_algorithm_parameters(*definition.root, false);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.message) << c.body;
  }
  // Algorithms the reader refuses to project (one without a type, a
  // parameter without a value) are refused by the checks too, in trees
  // built otherwise.
  struct Tree {
    InstructionAttributes algorithm, parameter;
    std::string message;
  };
  // With no type on the algorithm, the message calls it `unknown`. In the second tree both types
  // are known and only the parameter's value is absent, so the message can name algorithm and
  // parameter.
  const Tree trees[] = {
      {{}, {{"val", "1"}}, "SmartArt `unknown` parameter has no type"},
      {{{"type", "lin"}}, {{"type", "linDir"}}, "SmartArt `lin` parameter `linDir` has no value"},
  };
  for (const Tree& t : trees) {
    Instruction root{DiagramInstructionKind::LayoutNode, "", {}, {}};
    // The smallest tree that reaches the parameter check: a layout node, one algorithm in it and
    // one parameter in that. The instructions are built directly, since the reader would not
    // produce them.
    root.children.push_back(Instruction{DiagramInstructionKind::Algorithm, "", t.algorithm,
                                        {Instruction{DiagramInstructionKind::Parameter, "", t.parameter, {}}}});
    auto checked = check_algorithm_parameters(root, false);
    EXPECT_EQ(checked ? std::string() : checked.error(), t.message);
  }
}

TEST(ProgramEvaluation, IsBoundedAndDecidesItsBranches) {
  struct Case {
    std::string body;
    // The evaluator takes just the number of nodes, not a graph, so a case can ask for 1025 nodes
    // without building a data model.
    std::uint64_t nodes;
    std::string message;
  };
  // Two nested loops over 20 nodes run this body 400 times: 20 * 20 * 200 = 80000 evaluations,
  // above the bound of 65536. Each loop alone stays far below the iteration bound of 1024, so only
  // the total can refuse the case.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "<dgm:shape/>";
  // The limits are tried from both sides: 1025 nodes exceed the iteration bound, while `cnt` 1024
  // over the same nodes cuts the loop to the bound and passes. With three nodes, the condition
  // value "03" is read as 3 and matches, but "3.0" is no valid value. Bad input passes where it is
  // never reached: the unknown axis of a `forEach` with a `ref`, and the unknown function after an
  // `else` already taken.
  const Case cases[] = {
      {"<dgm:forEach axis=\"ch\"><dgm:forEach axis=\"ch\">" + wide + "</dgm:forEach></dgm:forEach>", 20,
       "SmartArt interpreter instruction evaluation exceeds total work bound 65536"},
      {"<dgm:forEach axis=\"ch\"/>", 1025, "SmartArt iteration exceeds bound 1024"},
      {"<dgm:forEach axis=\"ch\" cnt=\"1024\"/>", 1025, ""},
      {"<dgm:forEach axis=\"sideways\"/>", 3, "unsupported SmartArt iteration axis `sideways`"},
      {"<dgm:forEach ref=\"x\" axis=\"sideways\"/>", 3, ""},
      {"<dgm:forEach axis=\"ch\" cnt=\"x1\"/>", 3, "SmartArt iteration count is invalid"},
      {"<dgm:choose><dgm:if func=\"cnt\" op=\"equ\" val=\"2\"/></dgm:choose>", 3, "SmartArt choose has no matching branch"},
      {"<dgm:choose><dgm:if func=\"cnt\" op=\"equ\" val=\"03\"/></dgm:choose>", 3, ""},
      {"<dgm:choose><dgm:if func=\"cnt\" val=\"3.0\"/></dgm:choose>", 3, "SmartArt condition value is invalid"},
      {"<dgm:choose><dgm:else/><dgm:if func=\"nope\"/></dgm:choose>", 3, ""},
      {"<dgm:choose><dgm:if func=\"var\" arg=\"dir\"/></dgm:choose>", 3, ""},  // undefined: empty equals empty
      {"<dgm:choose><dgm:if func=\"cnt\" op=\"approx\" val=\"1\"/></dgm:choose>", 3,
       "unsupported SmartArt numeric condition operator `approx`"},
      {"<dgm:choose><dgm:shape/></dgm:choose>", 3, "SmartArt choose contains a non-branch child"},
      {"<dgm:else/>", 3, "SmartArt branch instruction occurs outside choose"},
      {"<dgm:constrLst><dgm:constr val=\"INF\"/><dgm:constr val=\"inf\"/></dgm:constrLst>", 3,
       "SmartArt `val` is not finite"},
      {"<dgm:constrLst><dgm:constr val=\"abc\"/></dgm:constrLst>", 3, "SmartArt `val` is not numeric"},
      {"<dgm:ruleLst><dgm:rule type=\"h\" val=\"INF\" fact=\"NaN\" max=\"NaN\"/></dgm:ruleLst>", 3, ""},
      {"<dgm:alg type=\"snake\"/>", 3, "unsupported SmartArt algorithm `snake`"},
  };
  for (const Case& c : cases) {
    const LayoutDefinition definition =
        layout("<dgm:layoutDef xmlns:dgm=\"" + kDgm + "\"><dgm:layoutNode>" + c.body + "</dgm:layoutNode></dgm:layoutDef>");
    auto evaluated = evaluate_smartart_program(*definition.root, c.nodes);
    // Success is mapped to the empty string, so one comparison covers the accepted and the refused
    // programs and prints the actual reason when they differ.
    EXPECT_EQ(evaluated ? std::string() : evaluated.error(), c.message) << c.body;
  }
  // Variable collection spends the same budget first.
  std::string many;
  // With the root layout node these make 65537 instructions, one over the bound. The error names
  // variable collection, which shows that this pass fails before evaluation starts.
  for (int i = 0; i < 65536; ++i) many += "<dgm:shape/>";
  const LayoutDefinition big = layout("<dgm:layoutDef xmlns:dgm=\"" + kDgm + "\"><dgm:layoutNode>" + many +
                                      "</dgm:layoutNode></dgm:layoutDef>");
  EXPECT_EQ(evaluate_smartart_program(*big.root, 3).error(),
            "SmartArt interpreter variable collection exceeds total work bound 65536");
}

TEST(SmartArtGraphOf, OrdersNodesAndRefusesAmbiguousModels) {
  // The points are written short, each as one empty tag; a point needs
  // content, which each is given here.
  auto model = [](std::string points, const std::string& connections) {
    // What takes the place of the "/>" that ends each short point: the end of the start tag, an
    // empty `prSet` and the closing tag.
    const std::string content = "><dgm:prSet/></dgm:pt>";
    // The inserted text contains a "/>" of its own, in the `prSet`. The search therefore resumes
    // behind the whole insertion; resuming at `at` would expand the same point for ever. Only the
    // points are rewritten, and connections may stay empty tags.
    for (std::size_t at = points.find("/>"); at != std::string::npos; at = points.find("/>", at + content.size()))
      points.replace(at, 2, content);
    auto read = read_diagram_data_model("<dgm:dataModel xmlns:dgm=\"" + kDgm + "\"><dgm:ptLst>" + points +
                                        "</dgm:ptLst><dgm:cxnLst>" + connections + "</dgm:cxnLst></dgm:dataModel>");
    EXPECT_TRUE(read) << read.error().message();
    return *read;
  };
  struct Case {
    std::string points, connections, result;  // node ids joined, or the message
  };
  // The order of the ids in a result matters. In the second case `b` has no `srcOrd`, which counts
  // as 0, so it comes before `a` with order 1, and the parent `r` precedes both. A self-connection
  // counts as a cycle. The `sibTrans` connection with two unknown ends passes, so endpoints are
  // not demanded of that type. Where data points own presentation points, the ids listed are those
  // of the presentation points.
  const Case cases[] = {
      {"<dgm:pt modelId=\"d\" type=\"doc\"/><dgm:pt modelId=\"c\"/><dgm:pt modelId=\"a\"/><dgm:pt modelId=\"b\"/>",
       "<dgm:cxn modelId=\"x\" srcId=\"d\" destId=\"c\"/>", "a,b,c"},
      {"<dgm:pt modelId=\"r\"/><dgm:pt modelId=\"a\"/><dgm:pt modelId=\"b\"/>",
       "<dgm:cxn modelId=\"x\" srcId=\"r\" destId=\"a\" srcOrd=\"1\"/><dgm:cxn modelId=\"y\" srcId=\"r\" destId=\"b\"/>",
       "r,b,a"},
      {"<dgm:pt modelId=\"a\"/><dgm:pt modelId=\"a\"/>", "", "duplicate or empty SmartArt model id `a`"},
      {"<dgm:pt modelId=\"d\" type=\"doc\"/>", "", "SmartArt data model has no renderable data nodes"},
      {"<dgm:pt modelId=\"a\"/>", "<dgm:cxn modelId=\"x\" srcId=\"a\" destId=\"a\"/>",
       "SmartArt presentation topology contains a cycle"},
      {"<dgm:pt modelId=\"a\"/>", "<dgm:cxn modelId=\"x\" srcId=\"a\" destId=\"z\"/>",
       "SmartArt connection `x` references missing endpoint `a` -> `z`"},
      {"<dgm:pt modelId=\"a\"/>", "<dgm:cxn modelId=\"x\" type=\"sibTrans\" srcId=\"q\" destId=\"z\"/>", "a"},
      {"<dgm:pt modelId=\"a\"/><dgm:pt modelId=\"p\" type=\"pres\"/><dgm:pt modelId=\"q\" type=\"pres\"/>",
       "<dgm:cxn modelId=\"x\" type=\"presOf\" srcId=\"p\" destId=\"q\"/>",
       "SmartArt presentation ownership `x` has invalid endpoint roles"},
      {"<dgm:pt modelId=\"s\" type=\"sibTrans\"/><dgm:pt modelId=\"p\" type=\"pres\"/>",
       "<dgm:cxn modelId=\"x\" type=\"presOf\" srcId=\"s\" destId=\"p\"/>",
       "SmartArt presentation node `p` has non-data owner `s`"},
      {"<dgm:pt modelId=\"a\"/><dgm:pt modelId=\"b\"/><dgm:pt modelId=\"p\" type=\"pres\"/>",
       "<dgm:cxn modelId=\"x\" type=\"presOf\" srcId=\"a\" destId=\"p\"/><dgm:cxn modelId=\"y\" "
       "type=\"presOf\" srcId=\"b\" destId=\"p\"/>",
       "ambiguous SmartArt presentation ownership for `p`"},
      // A node owning two presentation points is shown by the first.
      {"<dgm:pt modelId=\"a\"/><dgm:pt modelId=\"p\" type=\"pres\"/><dgm:pt modelId=\"q\" type=\"pres\"/>",
       "<dgm:cxn modelId=\"x\" type=\"presOf\" srcId=\"a\" destId=\"q\"/><dgm:cxn modelId=\"y\" "
       "type=\"presOf\" srcId=\"a\" destId=\"p\"/>",
       "p"},
      // PowerPoint's form: the document point maps onto the outer
      // presentation point, the layout's own points have no owner; the nodes
      // are the presentation points the data points own.
      {"<dgm:pt modelId=\"d\" type=\"doc\"/><dgm:pt modelId=\"a\"/><dgm:pt modelId=\"b\"/>"
       "<dgm:pt modelId=\"r\" type=\"pres\"/><dgm:pt modelId=\"pb\" type=\"pres\"/>"
       "<dgm:pt modelId=\"gap\" type=\"pres\"/><dgm:pt modelId=\"pa\" type=\"pres\"/>",
       "<dgm:cxn modelId=\"1\" srcId=\"d\" destId=\"a\"/><dgm:cxn modelId=\"2\" srcId=\"d\" destId=\"b\" "
       "srcOrd=\"1\"/><dgm:cxn modelId=\"3\" type=\"presOf\" srcId=\"d\" destId=\"r\"/>"
       "<dgm:cxn modelId=\"4\" type=\"presOf\" srcId=\"a\" destId=\"pa\"/><dgm:cxn modelId=\"5\" "
       "type=\"presOf\" srcId=\"b\" destId=\"pb\" srcOrd=\"1\"/><dgm:cxn modelId=\"6\" type=\"presParOf\" "
       "srcId=\"r\" destId=\"gap\"/>",
       "pa,pb"},
      // ... ordered as the document point orders their data points.
      {"<dgm:pt modelId=\"d\" type=\"doc\"/><dgm:pt modelId=\"a\"/><dgm:pt modelId=\"b\"/>"
       "<dgm:pt modelId=\"pa\" type=\"pres\"/><dgm:pt modelId=\"pb\" type=\"pres\"/>",
       "<dgm:cxn modelId=\"1\" srcId=\"d\" destId=\"a\" srcOrd=\"1\"/><dgm:cxn modelId=\"2\" srcId=\"d\" "
       "destId=\"b\"/><dgm:cxn modelId=\"4\" type=\"presOf\" srcId=\"a\" destId=\"pa\"/>"
       "<dgm:cxn modelId=\"5\" type=\"presOf\" srcId=\"b\" destId=\"pb\"/>",
       "pb,pa"},
  };
  for (const Case& c : cases) {
    auto graph = build_smartart_graph(model(c.points, c.connections));
    std::string result;
    if (graph) {
      // Joins the ids in graph order with commas, so a wrong order fails just as a missing node
      // does.
      for (const SmartArtGraphNode& node : graph->nodes) result += (result.empty() ? "" : ",") + node.id;
    } else {
      result = graph.error();
    }
    EXPECT_EQ(result, c.result) << c.points << c.connections;
  }
  std::string points;
  // One point over the 1024-node bound. There are no connections at all, so the node count alone
  // causes the refusal.
  for (int i = 0; i < 1025; ++i) points += "<dgm:pt modelId=\"" + std::to_string(i) + "\"/>";
  EXPECT_EQ(build_smartart_graph(model(points, "")).error(),
            "SmartArt graph exceeds bounded complexity (1024 nodes, 4096 connections)");
}

TEST(Generators, List1PlacesBandsAndTextsInTheReferenceFrame) {
  const LayoutDefinition definition = layout(fixture("list1-layout.xml"));
  // Three nodes, the only count for which the list is rendered. The graph is built once and serves
  // all four frames, as the generator only reads it.
  auto graph = build_smartart_graph(data(3));
  ASSERT_TRUE(graph);
  // The genuine definition's factors: parentLeftMargin 0.05, parentText 0.7.
  const std::vector<Box> boxes{{0, 44.59, 576, 67.465},
                               {28.8, 5.074000000000005, 403.2, 79.032},
                               {0, 166.02300000000002, 576, 67.465},
                               {28.8, 126.50700000000003, 403.2, 79.032},
                               {0, 287.456, 576, 67.465},
                               {28.8, 247.94000000000003, 403.2, 79.032}};
  // The shapes come in pairs, a band and then its text, 121.433 pt apart from pair to pair. A text
  // starts at 0.05 * 576 = 28.8 and is 0.7 * 576 = 403.2 wide. It straddles the top edge of its
  // band: 44.59 - 5.074 = 39.516, half of its height of 79.032. Both doubled frames must double
  // every one of these numbers.
  for (const auto& [frame, scale] : {std::pair{kFrame, 1.0}, std::pair{kDoubled, 2.0}, std::pair{kMoved, 1.0},
                                     std::pair{kMovedDoubled, 2.0}}) {
    auto drawing = layout_list1(*graph, frame, *definition.root);
    ASSERT_TRUE(drawing) << drawing.error();
    expect_boxes(*drawing, boxes, scale, frame);
  }
  auto drawing = *layout_list1(*graph, kFrame, *definition.root);
  // Even positions hold bands, which carry no text, and odd positions hold the texts. Shape 3 is
  // thus the text of the second node, with the zero-based index 1 and the words "Node 2".
  EXPECT_EQ(drawing.shapes[0].preset, "rect");
  EXPECT_EQ(drawing.shapes[0].style_label, "conFgAcc1");
  EXPECT_FALSE(drawing.shapes[0].text);
  EXPECT_EQ(drawing.shapes[3].preset, "roundRect");
  EXPECT_EQ(drawing.shapes[3].style_label, "node1");
  EXPECT_EQ(drawing.shapes[3].index, 1u);
  ASSERT_TRUE(drawing.shapes[3].text);
  EXPECT_NE(drawing.shapes[3].text->find("Node 2"), std::string::npos);
  // DrawingML counts font sizes in hundredths of a point, so this is 34 pt.
  EXPECT_NE(drawing.shapes[3].text->find("sz=\"3400\""), std::string::npos);
  EXPECT_NE(drawing.shapes[3].text->find("lIns=\"194310\""), std::string::npos);  // 15.3 pt
  EXPECT_EQ(drawing.shapes[3].text->find("algn="), std::string::npos);           // not centred
  // The text algorithm names no anchor (middle) and a 5 pt primary size rule
  // lets the text shrink to fit its box.
  EXPECT_NE(drawing.shapes[3].text->find("anchor=\"ctr\""), std::string::npos);
  EXPECT_NE(drawing.shapes[3].text->find("<a:normAutofit/>"), std::string::npos);

  // Factors that leave the parent's width are refused.
  const LayoutDefinition wide =
      layout(replaced(fixture("list1-layout.xml"), "forName=\"parentLeftMargin\" refType=\"w\" fact=\"0.05\"",
                      "forName=\"parentLeftMargin\" refType=\"w\" fact=\"0.35\""));
  // 0.35 for the margin and 0.7 for the text add up to 1.05 of the width, where the genuine
  // factors give 0.75. The generator reads the factors from the program it is handed and does not
  // check the digest itself, so the changed definition gets as far as this width check.
  auto refused = layout_list1(*graph, kFrame, *wide.root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "SmartArt list width constraints exceed the parent bounds");
}

TEST(Generators, Matrix1PlacesFourTilesAndTheCentreText) {
  const LayoutDefinition definition = layout(fixture("matrix1-layout.xml"));
  auto graph = build_smartart_graph(data(3));
  ASSERT_TRUE(graph);
  // Each tile is half the frame in both directions. The centre is 0.3 * 576 = 172.8 wide and 0.25
  // * 360 = 90 high, and is centred: (576 - 172.8) / 2 = 201.6 and (360 - 90) / 2 = 135. It comes
  // last and so is drawn over the tiles.
  const std::vector<Box> boxes{{0, 0, 288, 180},     {288, 0, 288, 180},   {0, 180, 288, 180},
                               {288, 180, 288, 180}, {201.6, 135, 172.8, 90}};
  for (const auto& [frame, scale] : {std::pair{kFrame, 1.0}, std::pair{kDoubled, 2.0}, std::pair{kMoved, 1.0},
                                     std::pair{kMovedDoubled, 2.0}}) {
    auto drawing = layout_matrix1(*graph, frame, *definition.root);
    ASSERT_TRUE(drawing) << drawing.error();
    expect_boxes(*drawing, boxes, scale, frame);
  }
  auto drawing = *layout_matrix1(*graph, kFrame, *definition.root);
  // Horizontal and vertical flips in tile order: top left, top right, bottom left, bottom right.
  // The preset `round1Rect` rounds its top right corner, so these flips put the round corner of
  // each tile at the outer corner of the matrix.
  const bool flips[4][2] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(drawing.shapes[i].preset, "round1Rect");
    EXPECT_EQ(drawing.shapes[i].flip_h, flips[i][0]) << i;
    EXPECT_EQ(drawing.shapes[i].flip_v, flips[i][1]) << i;
    EXPECT_FALSE(drawing.shapes[i].text);
  }
  const GeneratedShape& centre = drawing.shapes[4];
  EXPECT_EQ(centre.style_label, "fgShp");
  ASSERT_TRUE(centre.text);
  EXPECT_NE(centre.text->find("Node 1"), std::string::npos);  // only the first node's text is drawn
  EXPECT_NE(centre.text->find("algn=\"ctr\""), std::string::npos);
  // Also in hundredths of a point: a spacing of 32 pt.
  EXPECT_NE(centre.text->find("<a:spcPts val=\"3200\"/>"), std::string::npos);
  EXPECT_NE(centre.text->find("anchor=\"ctr\""), std::string::npos);
  EXPECT_NE(centre.text->find("<a:normAutofit/>"), std::string::npos);
}

// The anchor and the shrinking that a layout node's text algorithm and
// rules give its text, for a 34 pt text.
TEST(SmartArtText, TakesTheAnchorAndShrinkingOfTheTextAlgorithm) {
  struct Case {
    std::string node;  // the instructions of layout node "text"
    // Empty when the node has no text algorithm of its own, in which case the style passed in
    // keeps its anchor, here none.
    std::optional<dml::text::TextAnchor> anchor;
    bool shrink;
  };
  // A least size of 5 pt, well below the 34 pt of the text, so the text may shrink. The rule names
  // no node and therefore applies to the node it stands in.
  const std::string rule5 = "<dgm:ruleLst><dgm:rule type=\"primFontSz\" val=\"5\" fact=\"NaN\" max=\"NaN\"/></dgm:ruleLst>";
  const std::vector<Case> cases{
      {"<dgm:alg type=\"tx\"/>", dml::text::TextAnchor::Ctr, false},
      {"<dgm:alg type=\"tx\"><dgm:param type=\"txAnchorVert\" val=\"t\"/></dgm:alg>" + rule5,
       dml::text::TextAnchor::T, true},
      {"<dgm:alg type=\"tx\"><dgm:param type=\"txAnchorVert\" val=\"b\"/></dgm:alg>", dml::text::TextAnchor::B,
       false},
      {"<dgm:alg type=\"tx\"><dgm:param type=\"txAnchorVert\" val=\"mid\"/></dgm:alg>",
       dml::text::TextAnchor::Ctr, false},
      // A least size at or above the text's own does not shrink it.
      {"<dgm:alg type=\"tx\"/><dgm:ruleLst><dgm:rule type=\"primFontSz\" val=\"34\"/></dgm:ruleLst>",
       dml::text::TextAnchor::Ctr, false},
      // Only the selected branch counts (three nodes: the first if fails).
      {"<dgm:choose><dgm:if axis=\"ch\" ptType=\"node\" func=\"cnt\" op=\"gte\" val=\"4\">"
       "<dgm:alg type=\"tx\"><dgm:param type=\"txAnchorVert\" val=\"t\"/></dgm:alg></dgm:if><dgm:else>"
       "<dgm:alg type=\"tx\"><dgm:param type=\"txAnchorVert\" val=\"b\"/></dgm:alg>" + rule5 +
       "</dgm:else></dgm:choose>",
       dml::text::TextAnchor::B, true},
      // A rule elsewhere counts when it names the node.
      {"<dgm:alg type=\"tx\"/></dgm:layoutNode><dgm:layoutNode name=\"other\"><dgm:shape/><dgm:ruleLst>"
       "<dgm:rule type=\"primFontSz\" forName=\"text\" val=\"5\"/></dgm:ruleLst>",
       dml::text::TextAnchor::Ctr, true},
      {"<dgm:alg type=\"tx\"/></dgm:layoutNode><dgm:layoutNode name=\"other\"><dgm:shape/>" + rule5,
       dml::text::TextAnchor::Ctr, false},
      // Without a text algorithm the node keeps what the generator gave; a
      // child layout node's algorithm and rules are its own.
      {"<dgm:layoutNode name=\"inner\"><dgm:alg type=\"tx\"/><dgm:shape type=\"rect\"/>" + rule5 +
       "</dgm:layoutNode>",
       std::nullopt, false},
  };
  for (const Case& c : cases) {
    // The case text goes inside the layout node "text", whose closing tag follows it. Two cases
    // close that node early and open "other" instead; the closing tag written here then belongs to
    // "other", and the XML stays well formed.
    const LayoutDefinition definition =
        layout("<dgm:layoutDef xmlns:dgm=\"" + kDgm + "\" uniqueId=\"x\"><dgm:layoutNode name=\"root\">"
               "<dgm:alg type=\"lin\"/><dgm:shape/><dgm:layoutNode name=\"text\"><dgm:shape type=\"rect\"/>" +
               c.node + "</dgm:layoutNode></dgm:layoutNode></dgm:layoutDef>");
    ASSERT_TRUE(definition.root) << c.node;
    // The starting style has no anchor and does not shrink, so whatever the result shows beyond
    // that was taken from the program. The size is 3400 hundredths, the 34 pt that the rules'
    // least sizes are compared with.
    auto style = apply_text_algorithm(*definition.root, "text", TextStyle{3400, false, {0, 0, 0, 0}, std::nullopt, std::nullopt, false});
    ASSERT_TRUE(style) << c.node << ": " << style.error();
    EXPECT_EQ(style->anchor, c.anchor) << c.node;
    EXPECT_EQ(style->shrink, c.shrink) << c.node;
  }
  const LayoutDefinition definition = layout(fixture("list1-layout.xml"));
  // Naming a layout node that the program does not contain is an error, not a style returned
  // unchanged.
  EXPECT_FALSE(apply_text_algorithm(*definition.root, "missing", TextStyle{}));
}

TEST(SmartArtText, TakesTheLayoutsSizeAndInsets) {
  // Reads the paragraphs as the text of a lone data point and returns that point's optional text
  // body, so each body below has passed through the reader.
  auto body = [](const std::string& paragraphs) {
    auto model = read_diagram_data_model("<dgm:dataModel xmlns:dgm=\"" + kDgm + "\" xmlns:a=\"" + kA +
                                         "\"><dgm:ptLst><dgm:pt modelId=\"1\"><dgm:t><a:bodyPr/>" + paragraphs +
                                         "</dgm:t></dgm:pt></dgm:ptLst></dgm:dataModel>");
    return model->points[0].text;
  };
  // Size 40 pt, centred, with four different insets in points so that mixed-up sides would show.
  // The left one comes first and the bottom one last: 1 * 12700 = 12700 and 4 * 12700 = 50800 EMU.
  const TextStyle centred{4000, true, {1, 2, 3, 4}, 4500, std::nullopt, false};
  auto sized = build_smartart_text(body("<a:p><a:r><a:rPr sz=\"1800\"/><a:t>x</a:t></a:r><a:endParaRPr sz=\"1200\"/>"
                                        "</a:p><a:p><a:pPr algn=\"l\"/><a:r><a:t>y</a:t></a:r></a:p><a:p/>"),
                                   centred);
  ASSERT_TRUE(sized && *sized) << (sized ? "" : sized.error());
  // The sizes written on the run and on the paragraph end must both vanish; one left behind would
  // override the size the layout asks for.
  EXPECT_EQ(sized->value().find("1800"), std::string::npos);
  EXPECT_EQ(sized->value().find("1200"), std::string::npos);
  EXPECT_NE(sized->value().find("lIns=\"12700\""), std::string::npos);
  EXPECT_NE(sized->value().find("bIns=\"50800\""), std::string::npos);
  EXPECT_NE(sized->value().find("algn=\"l\""), std::string::npos);  // its own alignment stays
  auto first_run_only = build_smartart_text(body("<a:p><a:r><a:t>x</a:t></a:r><a:r><a:t>y</a:t></a:r></a:p>"), centred);
  ASSERT_TRUE(first_run_only);
  const std::string& two = first_run_only->value();
  EXPECT_NE(two.find("<a:r><a:rPr sz=\"4000\"/><a:t>x"), std::string::npos);
  // The first and the last occurrence are at the same place, so the size appears exactly once, on
  // the first run as the line above shows.
  EXPECT_EQ(two.find("sz=\"4000\""), two.rfind("sz=\"4000\""));
  // A first run with properties of its own takes the size among them.
  auto own = build_smartart_text(body("<a:p><a:r><a:rPr lang=\"en-US\"/><a:t>x</a:t></a:r></a:p>"), centred);
  ASSERT_TRUE(own) << own.error();
  EXPECT_NE(own->value().find("<a:rPr sz=\"4000\" lang=\"en-US\"/>"), std::string::npos) << own->value();
  // A line break is not a regular run, so there is nothing to put the size on, and the text is
  // refused instead of being written without it.
  EXPECT_EQ(build_smartart_text(body("<a:p><a:br/></a:p>"), centred).error(),
            "SmartArt owned text has no regular DrawingML run");
  // A node without text is no error: the call succeeds and holds an empty optional, which is why
  // the result is dereferenced once before the check.
  EXPECT_FALSE(*build_smartart_text(std::nullopt, centred));
  // The text algorithm's anchor and shrinking replace the node's own.
  TextStyle fitted = centred;
  // From here on the style names both an anchor and shrinking, where `centred` left the first
  // empty and the second off.
  fitted.anchor = dml::text::TextAnchor::Ctr;
  fitted.shrink = true;
  auto anchored = build_smartart_text(
      body("<a:p><a:r><a:t>x</a:t></a:r></a:p>").transform([](auto b) {
        // Gives the body an anchor and an autofit that contradict the style, so the checks below
        // can tell replacing from merely filling in what is absent.
        b.body_properties.anchor = dml::text::TextAnchor::T;
        b.body_properties.autofit = dml::text::TextAutofit{dml::text::NoAutofit{}};
        return b;
      }),
      fitted);
  ASSERT_TRUE(anchored) << anchored.error();
  EXPECT_NE(anchored->value().find("anchor=\"ctr\""), std::string::npos) << anchored->value();
  EXPECT_NE(anchored->value().find("<a:normAutofit/>"), std::string::npos) << anchored->value();
  EXPECT_EQ(anchored->value().find("noAutofit"), std::string::npos) << anchored->value();
}

// One frame rendered through the whole pipeline: generated without a
// diagnostic, or the fallback with the pipeline's reason.
TEST(RenderGenerated, FramesOfPinnedLayoutsBecomeGeneratedShapes) {
  for (const std::string& file : {std::string("list1-layout.xml"), std::string("matrix1-layout.xml")}) {
    pml::GroupShape shapes = frame_tree("<a:ext cx=\"7315200\" cy=\"4572000\"/>");
    // The ids must be collected before rendering, while the tree still holds only its original
    // shapes. The renderer draws on this set when it numbers the generated shapes.
    pml::UsedShapeIds ids = pml::collect_used_shape_ids(shapes);
    SmartArtRenderOutput out;
    // Works in place: the graphic frame among the children is exchanged for its result, while
    // diagnostics, frame outcomes and clips are gathered in `out`.
    render_smartart(shapes.children, parts_map(fixture(file), 3), ids, out);
    EXPECT_TRUE(out.diagnostics.empty()) << file << ": " << (out.diagnostics.empty() ? "" : out.diagnostics[0]);
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames[0].outcome, SmartArtOutcome::Generated);
    const auto* group = shapes.children.at(0).get<pml::GroupShape>();
    ASSERT_NE(group, nullptr) << file;
    // The group takes over the id 4 of the frame it replaces, so anything on the slide that refers
    // to the diagram by id still finds it.
    EXPECT_EQ(pml::shape_id(shapes.children[0]), 4u);
    // list1 gives a band and a text for each of three nodes, six shapes; matrix1 gives four tiles
    // and the centre, five.
    EXPECT_EQ(group->children.size(), file.starts_with("list1") ? 6u : 5u);
    EXPECT_EQ(out.clips.size(), group->children.size());
    for (const pml::ShapeTreeChild& child : group->children) {
      EXPECT_EQ(child.kind(), pml::ShapeTreeChildKind::Shape);
      const auto id = pml::shape_id(child);
      ASSERT_TRUE(id);
      EXPECT_EQ(pml::shape_name(child), "SmartArt node " + std::to_string(*id));
      // Clips are kept by shape id and in points, and each is the whole frame rather than the box
      // of its own shape.
      EXPECT_EQ(out.clips.at(*id), (FrameBounds{0, 0, 576, 360}));
      const auto* shape = child.get<pml::ShapeElement>();
      ASSERT_NE(shape, nullptr);
      EXPECT_TRUE(shape->style.has_value()) << file;  // the quick style's references
    }
    // The first shape in EMU, rounded half away from zero: list1's first
    // band (0, 44.59) 576 x 67.465 pt, matrix1's first tile 288 x 180 pt at
    // the corner.
    const auto* first = group->children.at(0).get<pml::ShapeElement>();
    ASSERT_NE(first, nullptr);
    const auto& transform = first->shape_properties.content().transform;
    ASSERT_TRUE(transform && transform->off && transform->ext) << file;
    const bool list = file.starts_with("list1");
    EXPECT_EQ(transform->off->first, 0) << file;
    // 44.59 * 12700 = 566293 exactly. The height two lines down is the one that needs rounding:
    // 67.465 * 12700 = 856805.5, which becomes 856806.
    EXPECT_EQ(transform->off->second, list ? 566293 : 0) << file;
    EXPECT_EQ(transform->ext->first, list ? 7315200 : 3657600) << file;
    EXPECT_EQ(transform->ext->second, list ? 856806 : 2286000) << file;
  }
}

TEST(RenderGenerated, EachRefusalFallsBackWithItsReason) {
  const std::string list1 = fixture("list1-layout.xml");
  // Factor 0.6 still fits the parent's width, so the geometry gives no ground for refusal and the
  // digest has to catch the change.
  const std::string changed = replaced(list1, "forName=\"parentText\" refType=\"w\" fact=\"0.7\"",
                                       "forName=\"parentText\" refType=\"w\" fact=\"0.6\"");
  // Computed here because the diagnostic quotes the digest it found beside the pinned one; writing
  // it out would tie the test to one fixture text.
  const std::string changed_digest = layout_program_digest(*layout(changed).root);
  const std::string placeholder = "unsupported SmartArt rendered as labelled placeholder: layout `";
  const std::string no_drawing = "; cached drawing unavailable: the data part names no cached drawing";
  struct Case {
    std::string layout;
    int nodes;
    std::string diagnostic;
  };
  // Each expected diagnostic is built from the same pieces: the placeholder text with the layout
  // id, the reason why nothing was generated, and the reason why no cached drawing could stand in.
  // The renamed list1 program is refused as hierarchy1 for its root node's name. The changed style
  // label is reported as an ownership error, not as a digest mismatch.
  const Case cases[] = {
      {list1, 4, placeholder + kList1 + "`: authentic SmartArt list requires exactly three data nodes" + no_drawing},
      {fixture("matrix1-layout.xml"), 4,
       placeholder + kMatrix1 + "`: authentic SmartArt matrix requires exactly three data nodes" + no_drawing},
      {changed, 3,
       placeholder + kList1 + "`: SmartArt `list1` instruction semantics do not match the exact supported profile: "
                              "expected " + std::string(*pinned_program_digest(LayoutFamilyKind::List1)) +
           ", found " + changed_digest + no_drawing},
      {replaced(list1, "layout/list1\"", "layout/default\""), 3,
       placeholder + "urn:microsoft.com/office/officeart/2005/8/layout/default`: unsupported SmartArt layout family "
                     "`urn:microsoft.com/office/officeart/2005/8/layout/default`" + no_drawing},
      {replaced(list1, "layout/list1\"", "layout/hierarchy1\""), 3,
       placeholder + "urn:microsoft.com/office/officeart/2005/8/layout/hierarchy1`: unsupported SmartArt "
                     "`hierarchy1` layout-node ownership name=Some(\"linear\") style=None moveWith=None" + no_drawing},
      {replaced(list1, "<dgm:layoutNode name=\"parentText\" styleLbl=\"node1\">",
                "<dgm:layoutNode name=\"parentText\" styleLbl=\"node0\">"), 3,
       placeholder + kList1 + "`: unsupported SmartArt `list1` layout-node ownership name=Some(\"parentText\") "
                              "style=Some(\"node0\") moveWith=None" + no_drawing},
  };
  for (const Case& c : cases) {
    pml::GroupShape shapes = frame_tree("<a:ext cx=\"7315200\" cy=\"4572000\"/>");
    pml::UsedShapeIds ids = pml::collect_used_shape_ids(shapes);
    SmartArtRenderOutput out;
    render_smartart(shapes.children, parts_map(c.layout, c.nodes), ids, out);
    // The whole vector is compared, so a second diagnostic for the same frame would fail too.
    EXPECT_EQ(out.diagnostics, std::vector<std::string>{c.diagnostic});
    ASSERT_EQ(out.frames.size(), 1u);
    // Generation was refused and the parts hold no cached drawing, which leaves the labelled
    // placeholder as the last resort.
    EXPECT_EQ(out.frames[0].outcome, SmartArtOutcome::Placeholder);
  }
}

TEST(SmartArtStyle, CyclesThroughTheLabelsColours) {
  // The indices for line, fill and effect are all different (2, 1 and 0), so a value written to
  // the wrong reference would show in the XML.
  StyleLabel style;
  style.name = "node1";
  style.has_style = true;
  style.line_index = 2;
  style.fill_index = 1;
  style.effect_index = 0;
  style.font_index = "minor";
  // `element` is the tag name together with its attributes, for example `srgbClr val="000001"`.
  // The namespace declaration is added so that the fragment can be parsed on its own.
  auto color = [](const std::string& element) {
    dml::ColorChoice read = *dml::read_color_text("<a:" + element + " xmlns:a=\"" + kA + "\"/>");
    // Without this the declaration would be written out again with the colour, and the exact
    // comparison of the style below would fail.
    read.attributes.clear();  // the declaration
    return read;
  };
  ColorLabel label;
  for (const char* hex : {"000001", "000002", "000003"})
    label.fill.push_back(color("srgbClr val=\"" + std::string(hex) + "\""));
  label.line.push_back(color("schemeClr val=\"lt1\""));
  // Five shapes over three fill colours: indices 0 to 4 take the colours 1, 2, 3, 1, 2. The single
  // line colour serves all five.
  for (std::uint32_t i = 0; i < 5; ++i) {
    auto xml = build_smartart_style(style, label, i);
    ASSERT_TRUE(xml) << xml.error();
    const std::string fill = "<a:srgbClr val=\"00000" + std::to_string(i % 3 + 1) + "\"/>";
    // The label was given no effect colour, so the effect reference repeats the fill colour of the
    // same shape. It was given no text colour either, and the font reference stays empty.
    EXPECT_EQ(*xml, "<p:style><a:lnRef idx=\"2\"><a:schemeClr val=\"lt1\"/></a:lnRef><a:fillRef idx=\"1\">" + fill +
                        "</a:fillRef><a:effectRef idx=\"0\">" + fill +
                        "</a:effectRef><a:fontRef idx=\"minor\"></a:fontRef></p:style>");
  }
  // The font reference is matched with its case, so "Major" is refused where "major" is accepted.
  style.font_index = "Major";
  EXPECT_EQ(build_smartart_style(style, label, 0).error(), "unsupported SmartArt font reference `Major`");
  // Made valid again, so that the next refusal can only come from the emptied line colours. An
  // empty list leaves nothing to cycle through and is reported as an error.
  style.font_index = "major";
  label.line.clear();
  EXPECT_EQ(build_smartart_style(style, label, 0).error(), "SmartArt colour label has no line colour");
}

}  // namespace
}  // namespace smartart_generate_test
