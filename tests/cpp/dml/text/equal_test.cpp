// Structural equality of the text model: rows of two bodies read from XML
// and whether they are equal (always symmetric, always reflexive).
#include <gtest/gtest.h>

#include <string>

#include "dml/text/edit.h"
#include "dml/text/equal.h"
#include "dml/text/read_support.h"
#include "dml/text/text_body.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace equal_test {
namespace {

using testing::kA;
using testing::kP;
using testing::kR;
using testing::slide;

// Wraps the given paragraphs in a root with an empty bodyPr, so each row spells out just what
// follows the body properties. The prefixes in the rows are mostly undeclared and resolve through
// the scope from slide(). A failed read is recorded as a test failure, yet the helper still
// returns a usable body, so callers need no check of their own.
TextBody body_of(const std::string& inner) {
  auto body = read_text_body("<p:txBody><a:bodyPr/>" + inner + "</p:txBody>", "txBody", slide());
  // The error is asked for only when there is no body, since a successful result holds none.
  EXPECT_TRUE(body.has_value()) << (body ? "" : format_text_error(body.error())) << inner;
  return body ? *body : new_empty_text_body();
}

TEST(TextBodiesEqual, Cases) {
  // Starts with a space so that it can be spliced directly after another attribute. It binds the
  // prefix to the same namespace that slide() gives it.
  const std::string dml = " xmlns:a=\"" + kA + "\"";
  const struct {
    std::string a;
    std::string b;
    bool equal;
  } rows[] = {
      {"<a:p><a:r><a:t>x</a:t></a:r></a:p>", "<a:p><a:r><a:t>x</a:t></a:r></a:p>", true},
      {"<a:p><a:r><a:t>x</a:t></a:r></a:p>", "<a:p><a:r><a:t>y</a:t></a:r></a:p>", false},
      // Names as written and attribute layout are source data.
      {"<a:p><a:r><a:t>x</a:t></a:r></a:p>", "<d:p xmlns:d=\"" + kA + "\"><d:r><d:t>x</d:t></d:r></d:p>", true},
      {R"(<a:p><a:r><a:rPr b="1"  i="0"/><a:t>x</a:t></a:r></a:p>)", R"(<a:p><a:r><a:rPr i='0' b="1"/><a:t>x</a:t></a:r></a:p>)", true},
      // The canonical DrawingML declaration in run properties is skipped; a rebound one is not.
      {"<a:p><a:r><a:rPr lang=\"en\"" + dml + "/><a:t>x</a:t></a:r></a:p>",
       "<a:p><a:r><a:rPr lang=\"en\"/><a:t>x</a:t></a:r></a:p>", true},
      {R"(<a:p><a:r><a:rPr lang="en" xmlns:q="urn:q"/><a:t>x</a:t></a:r></a:p>)",
       R"(<a:p><a:r><a:rPr lang="en"/><a:t>x</a:t></a:r></a:p>)", false},
      // Paragraph-property attributes compare as a sorted list.
      {R"(<a:p><a:pPr marL="1" eaLnBrk="1" fontAlgn="base"/></a:p>)", R"(<a:p><a:pPr fontAlgn="base" marL="1" eaLnBrk="1"/></a:p>)", true},
      {R"(<a:p><a:pPr eaLnBrk="1"/></a:p>)", R"(<a:p><a:pPr eaLnBrk="0"/></a:p>)", false},
      // Percentages compare as written.
      {R"(<a:p><a:pPr><a:lnSpc><a:spcPct val="50%"/></a:lnSpc></a:pPr></a:p>)",
       R"(<a:p><a:pPr><a:lnSpc><a:spcPct val="50000"/></a:lnSpc></a:pPr></a:p>)", false},
      // A run against a line break.
      {"<a:p><a:r><a:t></a:t></a:r></a:p>", "<a:p><a:br/></a:p>", false},
      {"<a:p><a:br/></a:p>", "<a:p><a:br/></a:p>", true},
      {"<a:p/>", "<a:p/><a:p/>", false},
      {"<a:p><a:r><a:t xml:space=\"preserve\">x</a:t></a:r></a:p>", "<a:p><a:r><a:t>x</a:t></a:r></a:p>", false},
      {"<a:lstStyle/><a:p/>", "<a:p/>", false},
      {"<a:lstStyle/><a:p/>", "<a:lstStyle></a:lstStyle><a:p/>", true},
      {R"(<a:lstStyle><a:lvl1pPr marL="5"/></a:lstStyle><a:p/>)", R"(<a:lstStyle><a:lvl1pPr marL="6"/></a:lstStyle><a:p/>)", false},
      {"<a:p/><x:k xmlns:x=\"urn:x\"/>", "<a:p/>", false},
      {R"(<a:p><a:r><a:rPr><a:hlinkClick r:id="rId1"/></a:rPr><a:t>x</a:t></a:r></a:p>)",
       R"(<a:p><a:r><a:rPr><a:hlinkClick r:id="rId2"/></a:rPr><a:t>x</a:t></a:r></a:p>)", false},
      {R"(<a:p><a:fld id="{00000000-0000-0000-0000-000000000001}" type="slidenum"><a:t>1</a:t></a:fld></a:p>)",
       R"(<a:p><a:fld id="{00000000-0000-0000-0000-000000000001}" type="datetime"><a:t>1</a:t></a:fld></a:p>)", false},
  };
  // Every row is checked in both orders, so a comparison that walks only one side's items fails
  // here. For example, one paragraph against two must differ whichever body comes first.
  for (const auto& r : rows) {
    const TextBody a = body_of(r.a);
    const TextBody b = body_of(r.b);
    EXPECT_EQ(text_bodies_equal(a, b), r.equal) << r.a << " | " << r.b;
    EXPECT_EQ(text_bodies_equal(b, a), r.equal) << r.b << " | " << r.a;
    // The copy is a separate object, so equality has to come from the contents and not from both
    // arguments being the same address.
    EXPECT_TRUE(text_bodies_equal(a, TextBody(a))) << r.a;
  }
}

// A body built in memory has no source text behind it, so equality must rest on the parsed body
// properties and not on what the reader kept of their spelling.
TEST(TextBodiesEqual, BodyPropertiesCaptureIsIgnored) {
  TextBody read = body_of("<a:p/>");
  TextBody built = read;
  // From here on the copy lacks the captured bodyPr and the root's name and attributes, while its
  // parsed values are still those that were read.
  built.body_properties_source.reset();
  built.root_name.clear();
  built.root_attributes.clear();
  EXPECT_TRUE(text_bodies_equal(read, built));
  // One parsed property changes while the capture stays empty. This shows that the properties
  // themselves are still compared and that only their capture is left out.
  built.body_properties.anchor = TextAnchor::Ctr;
  EXPECT_FALSE(text_bodies_equal(read, built));
}

// Each row has one run per paragraph. The first guards the run's properties, which must outlive
// the edit, and the second guards the paragraph count, as two joined texts must split into two
// paragraphs again.
TEST(TextBodiesEqual, SettingTheSameTextChangesNothing) {
  const std::string rows[] = {
      "<a:p><a:r><a:rPr b=\"1\"/><a:t>Hello</a:t></a:r></a:p>",
      "<a:p><a:r><a:t>a</a:t></a:r></a:p><a:p><a:r><a:t>b</a:t></a:r></a:p>",
  };
  for (const std::string& xml : rows) {
    const TextBody before = body_of(xml);
    TextBody after = before;
    // The joined text comes from the untouched body, so the edit receives exactly the text it
    // already holds.
    set_text_body_text(after, join_paragraph_texts(before.paragraphs));
    EXPECT_TRUE(text_bodies_equal(before, after)) << xml;
  }
}

TEST(ListStylesEqual, BuiltInMemoryIsReflexive) {
  ListStyle a;
  ListStyle b;
  EXPECT_TRUE(list_styles_equal(a, b));
  // The steps build on each other: this pair stays in place when the standalone text is added
  // below, so only that second addition can turn the result to unequal.
  b.retained_attributes.emplace_back("xmlns:q", "urn:q");
  EXPECT_TRUE(list_styles_equal(a, b));  // declarations are compared as the tag's prefix map
  b.standalone_attribute_texts.push_back(" xmlns:q=\"urn:q\"");
  EXPECT_FALSE(list_styles_equal(a, b));
}

}  // namespace
}  // namespace equal_test
}  // namespace kavlo::dml::text
