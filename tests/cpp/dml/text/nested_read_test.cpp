// Nested items read inside a body: a paragraph or run met inside a body reads
// and fails exactly as it does alone, although the body moves past content
// that an earlier capture has already read instead of reading it again.
#include <gtest/gtest.h>

#include <string>

#include "dml/text/paragraph.h"
#include "dml/text/read_support.h"
#include "dml/text/runs.h"
#include "dml/text/text_body.h"
#include "text_test_util.h"
#include "xml/reader.h"

namespace kavlo::dml::text {
namespace nested_read_test {
namespace {

using testing::outcome;

// Starts with a space so that it can be put straight after an element name or another declaration.
const std::string kDecl = " xmlns:a=\"" + std::string(kDrawingMlNamespace) + "\" xmlns:r=\"" +
                          std::string(kRelationshipsNs) + "\"";

// The root declares p, a and r itself, so the body's text can be resolved without help from the
// scope around it.
std::string body_of(const std::string& paragraphs) {
  return "<p:txBody xmlns:p=\"" + std::string(kPresentationMlNamespace) + "\"" + kDecl + "><a:bodyPr/>" + paragraphs +
         "</p:txBody>";
}

// The same three bindings that body_of declares, for runs and paragraphs read on their own, whose
// texts leave a and r undeclared.
Bindings outer() {
  return Bindings(std::vector<NamespaceBinding>{{"a", std::string(kDrawingMlNamespace)},
                                                {"r", std::string(kRelationshipsNs)},
                                                {"p", std::string(kPresentationMlNamespace)}});
}

TEST(TextNestedRead, FaultsInsideARunReadAsTheRunAlone) {
  // Each row: a run holding a fault, and its error: byte offsets count from
  // the run's own start.
  struct Row {
    const char* run;
    const char* error;
  } rows[] = {
      {R"(<a:r><a:rPr lang="&bogus;"/><a:t>x</a:t></a:r>)",
       "XML error: ill-formed document: cannot resolve reference &bogus; at byte 18"},
      {R"(<a:r><a:rPr sz="99"><a:latin typeface="A"/></a:rPr><a:t>x</a:t></a:r>)", "DrawingML rPr has invalid @sz: 99"},
      {R"(<a:r><a:rPr><a:hlinkClick r:id="rId1" tooltip="&#0;"/></a:rPr><a:t>x</a:t></a:r>)",
       "XML error: ill-formed document: cannot resolve reference &#0; at byte 35"},
      {R"(<a:r><a:rPr b="maybe"/><a:t>x</a:t></a:r>)", "DrawingML rPr has invalid @b: maybe"},
      {R"(<a:r><a:t>a<a:b/>b</a:t></a:r>)", "unexpected DrawingML text element: a:b"},
      {R"(<a:r><a:rPr lang="en" lang="de"/><a:t>x</a:t></a:r>)",
       "XML attribute error: error while parsing attribute: duplicate attribute lang at byte 22"},
      {R"(<a:r><a:t>a</a:t><a:t>b</a:t></a:r>)", "DrawingML text contains duplicate t"},
  };
  // The same run is read alone, inside a paragraph and inside a body, and the three must fail with
  // one identical text.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.run);
    // The good run in front moves the faulty one away from the paragraph's start. It and the
    // paragraph's start tag take 32 bytes, so &bogus; stands at byte 50 of the paragraph, yet the
    // error must still say 18, as for the run alone.
    std::string paragraph = "<a:p><a:r><a:t>first</a:t></a:r>" + std::string(row.run) + "</a:p>";
    ElementScope scope = open_text_body_context(outer());
    EXPECT_EQ(outcome(read_text_run(row.run, scope)), row.error);
    EXPECT_EQ(outcome(read_paragraph(paragraph, scope)), row.error);
    EXPECT_EQ(outcome(read_text_body(body_of(paragraph), "txBody", outer())), row.error);
  }
}

TEST(TextNestedRead, AMalformedParagraphFailsBeforeAnyFaultInsideIt) {
  // The paragraph is read through first: its unclosed run wins over the bad
  // size met before it.
  std::string body = body_of(R"(<a:p><a:r><a:rPr sz="99"/><a:t>x</a:t></a:r><a:r></a:p>)");
  std::string got = outcome(read_text_body(body, "txBody", outer()));
  // The bad size alone would give "DrawingML rPr has invalid @sz: 99", which does not contain "XML
  // error", so finding these words shows which fault was reported.
  EXPECT_NE(got.find("XML error"), std::string::npos) << got;
}

TEST(TextNestedRead, ParagraphsOfABodyWriteAsWhenReadAlone) {
  // Between them the two paragraphs hold properties with nested children, text with outer spaces,
  // a break, a field, end properties, a relationship id, a comment and a foreign element with its
  // own declaration.
  const std::string paragraphs[] = {
      R"(<a:p><a:pPr algn="ctr"><a:lnSpc><a:spcPct val="90000"/></a:lnSpc><a:defRPr sz="1200"/></a:pPr>)"
      R"(<a:r><a:rPr lang="en-US" b="1"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:rPr>)"
      R"(<a:t> spaced </a:t></a:r><a:br><a:rPr/></a:br><a:fld id="{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}" type="slidenum">)"
      R"(<a:rPr lang="en-US"/><a:t>1</a:t></a:fld><a:endParaRPr lang="en-US"/></a:p>)",
      R"(<a:p><a:r><a:rPr><a:hlinkClick r:id="rId2" tooltip="t"/></a:rPr><a:t>l</a:t></a:r><!-- c --><x:y xmlns:x="urn:x"><x:z/></x:y></a:p>)",
  };
  // Joined with nothing between them, so the second paragraph begins right where the reading of
  // the first must have stopped.
  std::string all;
  for (const std::string& p : paragraphs) all += p;
  auto body = read_text_body(body_of(all), "txBody", outer());
  ASSERT_TRUE(body) << format_text_error(body.error());
  // Has to stop the test on a mismatch, because the loop below indexes both paragraphs.
  ASSERT_EQ(body->paragraphs.size(), 2u);
  // Builds the scope that the children of the body see, by reading the attributes of an equal root
  // tag in the same context. Reading a paragraph alone in any other scope could give it different
  // declarations, and the comparison would say nothing about the nesting.
  auto body_scope = read_element_attributes(
      [] {
        // Static so that the text outlives the lambda, which returns a tag read from it.
        static std::string root = body_of("");
        xml::Reader r(root);
        return testing::first_tag(r);
      }(),
      open_text_body_context(outer()));
  ASSERT_TRUE(body_scope);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto alone = read_paragraph(paragraphs[i], *body_scope);
    ASSERT_TRUE(alone) << format_text_error(alone.error());
    // The comparison is made on the written XML, so a difference counts when it shows in the
    // output.
    auto a = paragraph_to_xml(body->paragraphs[i]);
    auto b = paragraph_to_xml(*alone);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
  }
}

}  // namespace
}  // namespace nested_read_test
}  // namespace kavlo::dml::text
