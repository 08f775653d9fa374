// The typed p:txBody of shapes: read in the scope of the tree, written back
// by the text writers without repeating declarations from outside, shared
// between copies until one is changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dml/text/edit.h"
#include "dml/text/text_body.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "shape_tree_testing.h"

namespace shape_text_body_test {

using namespace kavlo::pml;
using namespace shape_tree_testing;

namespace {

const std::string kDmlUri = "http://schemas.openxmlformats.org/drawingml/2006/main";

const ShapeElement* first_shape(const GroupShape& tree) { return tree.children.at(0).get<ShapeElement>(); }

struct BodyCase {
  const char* name;
  std::string body;      // the p:txBody as read
  std::string expected;  // as the shape writer writes it
};

TEST(ShapeTextBody, UnchangedBodiesWriteBackWithoutOutsideDeclarations) {
  const std::string hyperlink =
      "<p:txBody><a:bodyPr lIns=\"0\"  wrap='none'><a:normAutofit/></a:bodyPr><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\">"
      "<a:hlinkClick r:id=\"rId2\"/></a:rPr><a:t>link</a:t></a:r></a:p></p:txBody>";
  const std::vector<BodyCase> cases = {
      {"hyperlink and verbatim body properties", hyperlink, hyperlink},
      {"paragraph properties and list style come back from their sources",
       "<p:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr marL='0' algn=\"ctr\"/></a:lstStyle><a:p><a:pPr  lvl=\"1\"/>"
       "<a:r><a:t>x</a:t></a:r></a:p></p:txBody>",
       "<p:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr marL='0' algn=\"ctr\"/></a:lstStyle><a:p><a:pPr  lvl=\"1\"/>"
       "<a:r><a:t>x</a:t></a:r></a:p></p:txBody>"},
      {"retained content stays at its place", "<p:txBody><a:bodyPr/><!--c--><a:p/><x:y xmlns:x=\"urn:x\"/></p:txBody>",
       "<p:txBody><a:bodyPr/><!--c--><a:p/><x:y xmlns:x=\"urn:x\"/></p:txBody>"},
      {"a body without paragraphs gets an empty one", "<p:txBody><a:bodyPr/></p:txBody>",
       "<p:txBody><a:bodyPr/><a:p/></p:txBody>"},
      {"edge white space gains xml:space", "<p:txBody><a:bodyPr/><a:p><a:r><a:t> x</a:t></a:r></a:p></p:txBody>",
       "<p:txBody><a:bodyPr/><a:p><a:r><a:t xml:space=\"preserve\"> x</a:t></a:r></a:p></p:txBody>"},
  };
  for (const auto& c : cases) {
    auto read = read_tree(tree(sp(2, c.body)));
    ASSERT_TRUE(read) << c.name << ": " << read.error().message();
    std::string written;
    ASSERT_TRUE(write_shape_text_body(written, *first_shape(*read)->text_body)) << c.name;
    EXPECT_EQ(written, c.expected) << c.name;
    // The whole tree written and read again gives the same body.
    auto tree_xml = shape_tree_to_xml(*read);
    ASSERT_TRUE(tree_xml) << c.name;
    EXPECT_NE(tree_xml->find(c.expected), std::string::npos) << c.name;
  }
}

TEST(ShapeTextBody, DrawingMlUnderAnotherPrefixIsTyped) {
  // d is bound on the tree root: the body's paragraphs are typed and come back
  // under their own prefix, declared nowhere but on the root.
  const std::string body = "<p:txBody><d:bodyPr/><d:p><d:r><d:t>x</d:t></d:r></d:p></p:txBody>";
  const std::string xml = "<p:spTree" + kDecl + kMcDecl + " xmlns:d=\"" + kDmlUri + "\">" + kGroupHeader +
                          sp(2, body) + "</p:spTree>";
  auto read = read_tree(xml);
  ASSERT_TRUE(read) << read.error().message();
  const auto& model = first_shape(*read)->text_body->get();
  ASSERT_EQ(model.paragraphs.size(), 1u);
  EXPECT_EQ(paragraph_run_counts(model), std::vector<std::uint32_t>{1});
  auto written = shape_tree_to_xml(*read);
  ASSERT_TRUE(written);
  auto again = read_tree(*written);
  ASSERT_TRUE(again) << *written;
  EXPECT_EQ(paragraph_run_counts(first_shape(*again)->text_body->get()), std::vector<std::uint32_t>{1});
}

TEST(ShapeTextBody, MalformedBodiesFailTheShapeWithTheTextError) {
  const std::vector<BodyCase> cases = {
      {"no body properties", "<p:txBody><a:p/></p:txBody>", "invalid value: DrawingML txBody requires bodyPr"},
      {"duplicate list style", "<p:txBody><a:bodyPr/><a:lstStyle/><a:lstStyle/></p:txBody>",
       "invalid value: DrawingML text contains duplicate lstStyle"},
      {"bad run size", "<p:txBody><a:bodyPr/><a:p><a:r><a:rPr sz=\"99\"/><a:t/></a:r></a:p></p:txBody>",
       "invalid value: DrawingML rPr has invalid @sz: 99"},
  };
  for (const auto& c : cases) {
    auto read = read_tree(tree(sp(2, c.body)));
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().message(), c.expected) << c.name;
  }
}

TEST(ShapeTextBody, CopiesShareTheBodyUntilOneIsEdited) {
  auto read = read_tree(tree(sp(2, "<p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody>")));
  ASSERT_TRUE(read);
  GroupShape copy = *read;
  const ShapeTextBody& original = *first_shape(*read)->text_body;
  ShapeTextBody& copied = *copy.children.at(0).get<ShapeElement>()->text_body;
  EXPECT_EQ(original.share(), copied.share());
  auto& run = std::get<kavlo::dml::text::TextRun>(copied.edit().paragraphs[0].items[0]);
  run.text.text = "changed";
  EXPECT_NE(original.share(), copied.share());
  EXPECT_FALSE(original == copied);
  EXPECT_EQ(std::get<kavlo::dml::text::TextRun>(original->paragraphs[0].items[0]).text.text, "x");
  std::string written;
  ASSERT_TRUE(write_shape_text_body(written, copied));
  EXPECT_EQ(written, "<p:txBody><a:bodyPr/><a:p><a:r><a:t>changed</a:t></a:r></a:p></p:txBody>");
}

// A body read from a tree keeps its source until edited; once a write has
// shown that the writer gives back that source, later writes copy it. Each
// row writes the unedited body twice (the second write must equal the
// first, whichever way it was made) and says whether the source came back.
TEST(ShapeTextBody, UneditedBodiesWriteTheSameWhetherCopiedOrRebuilt) {
  struct Row {
    const char* name;
    std::string body;
    ShapeTextBody::SourceMatch verdict;
  };
  using Match = ShapeTextBody::SourceMatch;
  const std::vector<Row> rows = {
      {"the writer's own form", "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody>",
       Match::Same},
      {"an added paragraph", "<p:txBody><a:bodyPr/></p:txBody>", Match::Different},
      {"edge white space gains xml:space", "<p:txBody><a:bodyPr/><a:p><a:r><a:t> x</a:t></a:r></a:p></p:txBody>",
       Match::Different},
  };
  for (const auto& row : rows) {
    auto read = read_tree(tree(sp(2, row.body)));
    ASSERT_TRUE(read) << row.name << ": " << read.error().message();
    const ShapeTextBody& body = *first_shape(*read)->text_body;
    EXPECT_EQ(body.source().view(), row.body) << row.name;
    EXPECT_EQ(body.source_match(), Match::Unknown) << row.name;
    std::string first, second;
    ASSERT_TRUE(write_shape_text_body(first, body)) << row.name;
    EXPECT_EQ(body.source_match(), row.verdict) << row.name;
    // A copy made now keeps the verdict; both write what the first did.
    const ShapeTextBody copy = body;
    EXPECT_EQ(copy.source_match(), row.verdict) << row.name;
    ASSERT_TRUE(write_shape_text_body(second, copy)) << row.name;
    EXPECT_EQ(second, first) << row.name;
    EXPECT_EQ(first == row.body, row.verdict == Match::Same) << row.name;
  }
}

TEST(ShapeTextBody, AnEditDropsTheSourceEvenAfterAMatchingWrite) {
  const std::string source = "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody>";
  auto read = read_tree(tree(sp(2, source)));
  ASSERT_TRUE(read);
  ShapeTextBody& body = *read->children.at(0).get<ShapeElement>()->text_body;
  std::string written;
  ASSERT_TRUE(write_shape_text_body(written, body));
  ASSERT_EQ(body.source_match(), ShapeTextBody::SourceMatch::Same);
  // Edited in place (nothing shares it): the source no longer stands for it.
  std::get<kavlo::dml::text::TextRun>(body.edit().paragraphs[0].items[0]).text.text = "y";
  EXPECT_TRUE(body.source().empty());
  written.clear();
  ASSERT_TRUE(write_shape_text_body(written, body));
  EXPECT_EQ(written, "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>y</a:t></a:r></a:p></p:txBody>");
  auto tree_xml = shape_tree_to_xml(*read);
  ASSERT_TRUE(tree_xml);
  EXPECT_NE(tree_xml->find("<a:t>y</a:t>"), std::string::npos);
  // A body built in code has no source.
  EXPECT_TRUE(ShapeTextBody(kavlo::dml::text::new_empty_text_body()).source().empty());
}

// The first write of an unedited body takes the writers' shortcuts for a
// model as read; the same body reached through edit() (no source any more)
// is written by the full writers. Both give the same bytes, and an edit of
// the paragraph properties shows in the output.
TEST(ShapeTextBody, FirstWritesOfUneditedBodiesMatchTheFullWriters) {
  const std::vector<std::string> bodies = {
      "<p:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr marL='0'  algn=\"ctr\"/></a:lstStyle><a:p><a:pPr  lvl=\"1\" >"
      "</a:pPr ><a:r><a:rPr sz=\"01800\" lang=\"en-US\"/><a:t xml:space=\"preserve\"> x </a:t></a:r></a:p></p:txBody>",
      "<p:txBody><a:bodyPr/><a:p><a:pPr xmlns:x=\"urn:x\"><a:extLst><x:y/></a:extLst></a:pPr><a:r><a:t>\u65e5</a:t>"
      "</a:r></a:p></p:txBody>",
  };
  for (const auto& source : bodies) {
    auto read = read_tree(tree(sp(2, source)));
    ASSERT_TRUE(read) << source;
    const ShapeTextBody& body = *first_shape(*read)->text_body;
    ASSERT_FALSE(body.source().empty());
    std::string first;
    ASSERT_TRUE(write_shape_text_body(first, body)) << source;
    ShapeTextBody rebuilt = body;
    rebuilt.edit();
    ASSERT_TRUE(rebuilt.source().empty());
    std::string full;
    ASSERT_TRUE(write_shape_text_body(full, rebuilt)) << source;
    EXPECT_EQ(first, full) << source;
    rebuilt.edit().paragraphs[0].paragraph_properties->level = 3;
    std::string edited;
    ASSERT_TRUE(write_shape_text_body(edited, rebuilt)) << source;
    EXPECT_NE(edited.find("lvl=\"3\""), std::string::npos) << edited;
  }
}

}  // namespace

}  // namespace shape_text_body_test
