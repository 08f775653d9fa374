// Writing the shape tree: the fixed point write(read(x)), the short forms,
// escaping, declarations and the nesting check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shape_tree_testing.h"

namespace shape_tree_writer_test {

using namespace kavlo::pml;
using namespace shape_tree_testing;

namespace {

// Feeds the writer models that the reader built from small XML strings and compares the text that
// comes out, whole or by searching for a piece of it. Whole trees go through read_tree and
// write_tree; other tests call serialize_shape on one child, write_graphic_frame on a frame, or
// check_container_nesting on a list of children. Where reading cannot give the wanted state, a
// test changes the model by hand: it replaces the stored fragments, marks text bodies as edited,
// or nests groups past the limit. Most expected strings come from the same builders as the input,
// so a change to a builder moves both sides.
TEST(ShapeTreeWriter, WriteOfReadIsAFixedPoint) {
  // Alternate content with a space and a comment inside the choice, and a fallback that holds a
  // picture, so the round trip covers more than elements.
  const std::string ac = "<mc:AlternateContent><mc:Choice Requires=\"c14\"> <!--keep-->" +
                         frame(11, kChartUri, kChart) + "</mc:Choice><mc:Fallback>" + kPic +
                         "</mc:Fallback></mc:AlternateContent>";
  const std::string style =
      "<p:style><a:lnRef idx=\"1\"/><a:fillRef idx=\"2\"/><a:effectRef idx=\"0\"/><a:fontRef idx=\"minor\"/></p:style>";
  // The last row is spelled out because tree() supplies a fixed header, while this one needs
  // comments around p:nvGrpSpPr, an escaped attribute on it and a p:grpSpPr with children. It also
  // leaves out the mc declaration, which the writer then adds.
  const std::vector<std::string> trees = {
      tree(""),
      tree(sp(2, style + "<p:txBody><a:bodyPr/><a:p/></p:txBody><p:extLst/>",
              "<p:nvPr userDrawn=\"1\"><p:ph type=\"Title\" idx=\"3\"><p:extLst/></p:ph></p:nvPr>")),
      tree(kPic + kCxn + frame(4, kTableUri,
                                      "<a:tbl><a:tblGrid><a:gridCol w=\"5\"/></a:tblGrid><a:tr h=\"1\"><a:tc><a:txBody>"
                                      "<a:bodyPr/><a:p/></a:txBody></a:tc></a:tr></a:tbl>")),
      tree(group(5, sp(6) + "<x:e xmlns:x=\"urn:x\"/>") + ac + "<!--last-->"),
      "<p:spTree" + kDecl + "><!--a--><p:nvGrpSpPr a=\"&amp;&lt;\"><p:cNvPr id=\"1\" name=\"\"/></p:nvGrpSpPr><!--b-->"
          "<p:grpSpPr><a:xfrm/><a:solidFill/><a:effectLst/><a:extLst/></p:grpSpPr></p:spTree>",
  };
  for (const auto& xml : trees) {
    auto first = read_tree(xml);
    ASSERT_TRUE(first) << outcome(first) << "\n" << xml;
    // The output is not compared with the input xml, since the writer may spell the same content
    // differently: it adds missing declarations and shortens empty elements. Only its own output
    // has to be stable.
    const std::string written = write_tree(*first);
    auto second = read_tree(written);
    ASSERT_TRUE(second) << outcome(second) << "\n" << written;
    // Equal models show that what the first read kept was not lost or moved by writing. The second
    // write then shows that the text has settled, so one more round trip changes no byte.
    EXPECT_EQ(*first, *second) << written;
    EXPECT_EQ(write_tree(*second), written);
  }
}

// Text and comments between the children stay in their gaps, however many
// there are, and fragments stored out of gap order still go each to its gap
// in their stored order.
TEST(ShapeTreeWriter, GapsBetweenChildrenKeepTheirPlaces) {
  std::string body = "<!--first-->";
  // Shape ids run from 2 to 301. Every third shape, starting with i = 1, has no comment after it,
  // so empty gaps stand among filled ones: i = 0 gives shape 2 and c0, i = 1 gives shape 3 alone,
  // i = 2 gives shape 4 and c2.
  for (int i = 0; i < 300; ++i) body += sp(i + 2) + (i % 3 == 1 ? "" : "<!--c" + std::to_string(i) + "-->");
  const std::string xml = tree(body);
  auto read = read_tree(xml);
  ASSERT_TRUE(read) << outcome(read);
  EXPECT_EQ(read->children.size(), 300u);
  const std::string written = write_tree(*read);
  EXPECT_EQ(written, write_tree(*read_tree(written)));
  // Starting the search at the root's p:grpSpPr pins the first comment to the gap before the first
  // child. The empty gap between shapes 3 and 4 must stay empty.
  EXPECT_NE(written.find("<p:grpSpPr/><!--first-->" + sp(2) + "<!--c0-->" + sp(3) + sp(4) + "<!--c2-->"), std::string::npos)
      << written;
  // The end of the list: i = 298 leaves no comment (298 % 3 is 1), so shapes 300 and 301 touch,
  // and c299 stands after the last child, directly before the closing tag.
  EXPECT_NE(written.find("<!--c297-->" + sp(300) + sp(301) + "<!--c299--></p:spTree>"), std::string::npos) << written;

  auto two = read_tree(tree(sp(2) + sp(3)));
  ASSERT_TRUE(two) << outcome(two);
  auto text = [](const char* bytes) { return SharedText(std::string(bytes)); };
  // The number is the gap: 0 lies before the first child, 1 between the two, and 2, the child
  // count, after the last. The slots are stored as 2, 0, 1, 0, 1, so writing them in plain stored
  // order would put the end comment first, and an unstable sort could swap the two comments that
  // share a gap.
  two->fragments = {{text("<!--end-->"), 2}, {text("<!--first-->"), 0}, {text("<!--mid1-->"), 1},
                    {text("<!--start-->"), 0}, {text("<!--mid2-->"), 1}};
  const std::string out = write_tree(*two);
  EXPECT_NE(out.find("<p:grpSpPr/><!--first--><!--start-->" + sp(2) + "<!--mid1--><!--mid2-->" + sp(3) +
                     "<!--end--></p:spTree>"),
            std::string::npos)
      << out;
}

// The children of a written tree: what follows the root's own header.
std::string written_children(const std::string& written) {
  // The first match is the root's own header, because it comes before the children; groups among
  // the children write the same text later. For the same reason the closing tag is searched from
  // the end. The root must have an empty p:grpSpPr, as tree() gives it.
  const std::string header = "<p:grpSpPr/>";
  const std::size_t from = written.find(header) + header.size();
  return written.substr(from, written.rfind("</p:spTree>") - from);
}

// A long list of children of every kind, shapes with text bodies of every
// shape among them, is written as each run of them is written in a short
// tree: the writer of a long list reads ahead in its records, which must
// change nothing, whether the bodies are as read or edited since.
TEST(ShapeTreeWriter, LongListsWriteAsShortOnes) {
  // The four bodies differ in what a writer may treat apart: a list style, attributes with
  // auto-fit, a break and a field, the bare minimum, and a comment between children next to
  // escaped text.
  const std::string bodies[] = {
      "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>Text</a:t></a:r></a:p></p:txBody>",
      "<p:txBody><a:bodyPr wrap=\"none\" lIns=\"0\"><a:spAutoFit/></a:bodyPr><a:p><a:pPr algn=\"ctr\"/>"
      "<a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t> two </a:t></a:r><a:br/><a:fld id=\"{00000000-0000-0000-0000-000000000001}\" "
      "type=\"slidenum\"><a:t>3</a:t></a:fld><a:endParaRPr sz=\"1200\"/></a:p><a:p/></p:txBody>",
      "<p:txBody><a:bodyPr/><a:p/></p:txBody>",
      "<p:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr marL=\"10\"/></a:lstStyle><!--c--><a:p><a:r><a:t>&amp;&lt;</a:t></a:r>"
      "</a:p></p:txBody>",
  };
  std::string run;
  // The bodies take ids 2 to 5. Repeating the run repeats its ids too, so the long trees hold
  // duplicates, which the reader has to accept for this test to work.
  int id = 2;
  for (const std::string& body : bodies) run += sp(id++, body);
  // The trailing comment is a fragment and not a child. In a repeated list it falls between two
  // runs, and after the last run it stands before the closing tag.
  run += sp(6) + kPic + kCxn + frame(8, kChartUri, kChart) + group(10, sp(11, bodies[0])) +
         "<mc:AlternateContent><mc:Choice Requires=\"x\"/></mc:AlternateContent><!--gap-->";
  // Four shapes with bodies, one without, the picture, the connector, the frame, the group and the
  // alternate content. This must change together with the run, as the child counts below are
  // multiples of it.
  const std::size_t per_run = 10;  // children in `run`
  auto short_tree = read_tree(tree(run));
  ASSERT_TRUE(short_tree) << outcome(short_tree);
  ASSERT_EQ(short_tree->children.size(), per_run);
  const std::string expected_run = written_children(write_tree(*short_tree));

  struct Case {
    std::size_t runs;
    bool edit;  // every third body edited (unchanged) before the write
  };
  // These give 10, 510, 520 and 1200 children, and the last length is written a second time after
  // edits.
  for (const Case c : {Case{1, false}, Case{51, false}, Case{52, false}, Case{120, false}, Case{120, true}}) {
    std::string children;
    for (std::size_t i = 0; i < c.runs; ++i) children += run;
    auto read = read_tree(tree(children));
    ASSERT_TRUE(read) << outcome(read);
    ASSERT_EQ(read->children.size(), c.runs * per_run);
    if (c.edit) {
      std::size_t k = 0;
      // The tests before k++ short-circuit, so k counts only top-level shapes with a body; the one
      // inside the group is not reached. With four such shapes in a run and a step of three, the
      // edits move through the kinds: the first and fourth body of run one (k = 0 and 3), the
      // third of run two (k = 6), the second of run three (k = 9). Calling edit() and changing
      // nothing must leave the output as it was.
      for (auto& child : read->children)
        if (auto* shape = child.get<ShapeElement>(); shape && shape->text_body && k++ % 3 == 0) shape->text_body->edit();
    }
    std::string expected;
    for (std::size_t i = 0; i < c.runs; ++i) expected += expected_run;
    EXPECT_EQ(written_children(write_tree(*read)), expected) << c.runs << (c.edit ? " edited" : "");
  }
}

TEST(ShapeTreeWriter, ShortFormsAndDeclarations) {
  // The root declares p, a and r but not mc, and p:grpSpPr comes as a start and end tag. The
  // output must have all four declarations in fixed order and the short form for both empty
  // elements.
  auto read = read_tree("<p:spTree" + kDecl + "><p:nvGrpSpPr/><p:grpSpPr></p:grpSpPr></p:spTree>");
  ASSERT_TRUE(read) << outcome(read);
  EXPECT_EQ(write_tree(*read),
            "<p:spTree xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\""
            " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
            " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
            " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
            "<p:nvGrpSpPr/><p:grpSpPr/></p:spTree>");
}

TEST(ShapeTreeWriter, StandaloneShapeKeepsOtherBindings) {
  auto read = read_tree("<p:spTree" + kDecl + " xmlns:x=\"urn:x\">" + kGroupHeader + sp(2) + "</p:spTree>");
  ASSERT_TRUE(read) << outcome(read);
  // Taken out of its tree, the shape must carry the bindings in scope there. The four fixed ones
  // come first, then x from the root, although nothing inside the shape uses it.
  auto xml = serialize_shape(read->children[0]);
  ASSERT_TRUE(xml);
  EXPECT_TRUE(xml->starts_with("<p:sp xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\""
                               " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
                               " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
                               " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
                               " xmlns:x=\"urn:x\"><p:nvSpPr>"))
      << *xml;
  // substr(5) cuts the leading "<p:sp" from the built shape, which leaves its closing bracket and
  // the rest, so a declaration of r can be put into the start tag.
  auto rebound = read_tree("<p:spTree" + kDecl + ">" + kGroupHeader + "<p:sp xmlns:r=\"urn:r\"" + sp(2).substr(5) +
                           "</p:spTree>");
  ASSERT_TRUE(rebound) << outcome(rebound);
  auto text = serialize_shape(rebound->children[0]);
  ASSERT_TRUE(text);
  // The shape's own binding of r has to replace the fixed one. Writing both would repeat an
  // attribute on one tag, which is not well-formed XML.
  EXPECT_EQ(text->find("xmlns:r=\"http://schemas.openxmlformats.org/officeDocument"), std::string::npos) << *text;
  EXPECT_NE(text->find("xmlns:r=\"urn:r\""), std::string::npos) << *text;
}

TEST(ShapeTreeWriter, AttributeValuesSurviveAReload) {
  // Tab, line feed and carriage return written as references come back as
  // themselves; the five specials as entities.
  auto read = read_tree("<p:spTree" + kDecl + " v=\"&#9;&#10;&#13;&amp;&lt;&quot;'\">" + kGroupHeader + "</p:spTree>");
  ASSERT_TRUE(read) << outcome(read);
  // The value v is the last attribute on the root, hence back(). The model holds the decoded
  // characters and not the references.
  EXPECT_EQ(read->attributes.back().value, "\t\n\r&<\"'");
  const std::string written = write_tree(*read);
  // An XML parser turns a literal tab or line break in an attribute value into a space, so these
  // must go out as references. The apostrophe was plain in the input and comes out as an entity:
  // the value survives, not its spelling.
  EXPECT_NE(written.find(" v=\"&#9;&#10;&#13;&amp;&lt;&quot;&apos;\""), std::string::npos) << written;
  auto again = read_tree(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->attributes.back().value, "\t\n\r&<\"'");
}

TEST(ShapeTreeWriter, AlternateContentIsWrittenByteForByte) {
  const std::string ac = "<mc:AlternateContent>\n  <mc:Choice Requires=\"x\"><!--c--></mc:Choice>\n</mc:AlternateContent>";
  auto read = read_tree(tree(ac));
  ASSERT_TRUE(read) << outcome(read);
  auto text = serialize_shape(read->children[0]);
  ASSERT_TRUE(text);
  // Line breaks, indentation and the inner comment are kept, and no namespace declarations are
  // added, unlike a p:sp that is serialised alone.
  EXPECT_EQ(*text, ac);
  EXPECT_NE(write_tree(*read).find(ac), std::string::npos);
}

TEST(ShapeTreeWriter, NestingCheck) {
  GroupShape root;
  GroupShape* g = &root;
  // Builds a chain of 33 groups below the root. Each child list gets a single push, so the pointer
  // to its last element stays valid while the chain grows.
  for (int i = 0; i < 33; ++i) {
    g->children.push_back(ShapeTreeChild{Boxed<GroupShape>()});
    g = g->children.back().get<GroupShape>();
  }
  // The root itself is not counted: the 33 groups below it are one more than the limit of 32.
  EXPECT_EQ(outcome(shape_tree_to_xml(root)),
            "invalid value: group and alternate content nesting exceeds limit 32, offending depth 33");
  // Starting from the children of the outermost group leaves 32 levels, which is exactly the limit
  // and still allowed.
  auto depth = check_container_nesting(root.children[0].get<GroupShape>()->children);
  ASSERT_TRUE(depth);
  EXPECT_EQ(*depth, 32u);
  // A group serialised on its own counts its own level.
  EXPECT_EQ(outcome(serialize_shape(root.children[0])),
            "invalid value: group and alternate content nesting exceeds limit 32, offending depth 33");
}

// The depth is that of the deepest branch, wherever it stands among its
// siblings; a tree without groups or alternate content has depth 0.
TEST(ShapeTreeWriter, NestingDepthIsTheDeepestBranch) {
  // The frame in the choice adds no level, so the depth of such a block is one for itself plus
  // whatever the fallback holds.
  const auto ac = [](const std::string& fallback) {
    return "<mc:AlternateContent><mc:Choice Requires=\"c14\">" + frame(20, kChartUri, kChart) +
           "</mc:Choice><mc:Fallback>" + fallback + "</mc:Fallback></mc:AlternateContent>";
  };
  // Groups and alternate content count alike, in either order: alternate content around groups 3
  // and 4 is 1 + 2 = 3, and so is group 3 around alternate content around group 4. The deepest
  // branch stands first in some rows and last in others, so a check that looked at only one end
  // would fail.
  const struct {
    std::string body;
    std::size_t depth;
  } rows[] = {
      {"", 0},
      {sp(2) + kPic + kCxn, 0},
      {sp(2) + group(3, sp(4)), 1},
      {group(3, group(4, sp(5))) + sp(6), 2},
      {group(3, sp(4)) + group(5, group(6, group(7, sp(8)))), 3},
      {group(3, group(4, group(5, sp(6)))) + group(7, sp(8)) + sp(9), 3},
      {group(3, sp(4) + group(5, sp(6)) + sp(7)) + group(8, group(9, sp(10))), 2},
      {sp(2) + ac(kPic), 1},
      {ac(group(3, group(4, sp(5)))) + group(6, sp(7)), 3},
      {group(3, ac(group(4, sp(5)))), 3},
  };
  for (const auto& r : rows) {
    auto model = read_tree(tree(r.body));
    ASSERT_TRUE(model) << outcome(model) << "\n" << r.body;
    auto depth = check_container_nesting(model->children);
    ASSERT_TRUE(depth) << r.body;
    EXPECT_EQ(*depth, r.depth) << r.body;
  }
}

TEST(ShapeTreeWriter, GraphicFrameAlwaysHasGraphicAndTransform) {
  auto read = read_graphic_frame_element(
      "<p:graphicFrame xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">\n <p:nvGraphicFramePr/>\n <p:xfrm/>"
      "<a:graphic><!--g--><a:graphicData uri=\"u\"><x/><y/></a:graphicData></a:graphic><z/></p:graphicFrame>",
      {});
  ASSERT_TRUE(read) << outcome(read);
  std::string out;
  ASSERT_TRUE(write_graphic_frame(out, *read, true));
  // The expected text equals the input byte for byte, including the white space between children,
  // the comment inside a:graphic and the elements x, y and z, which are not part of the frame's
  // own vocabulary.
  EXPECT_EQ(out,
            "<p:graphicFrame xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
            "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">\n <p:nvGraphicFramePr/>\n <p:xfrm/>"
            "<a:graphic><!--g--><a:graphicData uri=\"u\"><x/><y/></a:graphicData></a:graphic><z/></p:graphicFrame>");
}

}  // namespace

namespace {

TEST(ShapeTreeWriter, ElementViewDeclaresMissingFixedPrefixes) {
  // The element binds p to a URI of its own, so p is neither overwritten nor declared twice. Only
  // a and r are added, ahead of the existing declarations, and mc is not added even though the
  // element's name uses it.
  EXPECT_EQ(declare_missing_fixed_prefixes("<mc:AlternateContent xmlns:p=\"urn:own\"><p:sp/></mc:AlternateContent>"),
            "<mc:AlternateContent xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
            " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
            " xmlns:p=\"urn:own\"><p:sp/></mc:AlternateContent>");
  // Text without a start tag has no place for declarations and comes back unchanged.
  EXPECT_EQ(declare_missing_fixed_prefixes("no element"), "no element");
}

}  // namespace

}  // namespace shape_tree_writer_test
