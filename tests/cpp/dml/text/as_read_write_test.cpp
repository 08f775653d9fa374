// Writing a model known to be the one read (WriteContext::as_read): the
// shortcuts it
// allows give the same bytes as the full writers, and a model changed after
// reading is never written from its old source.
#include <gtest/gtest.h>

#include <string>

#include "dml/text/properties/list_style.h"
#include "dml/text/properties/paragraph_properties.h"
#include "dml/text/read_support.h"
#include "dml/text/text_body.h"
#include "dml/text/write_support.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace as_read_write_test {
namespace {

using testing::outcome;

using testing::kA;
using testing::kP;
using testing::kR;
using testing::slide;
// The scope a shape body is read in: every binding names children, only the
// DrawingML ones are carried by elements written on their own.
ElementScope shape_scope() { return ElementScope{Bindings({{"a", kA}}), slide(), false}; }

std::string body(const std::string& content) { return "<p:txBody><a:bodyPr/>" + content + "</p:txBody>"; }

// A shape body as the shape reader keeps it: the root without the
// declarations it inherits (the first `own` attribute texts are its own).
TextResult<TextBody> read_shape_body(const std::string& xml, std::size_t own = 0) {
  auto b = read_text_body(xml, "txBody", shape_scope());
  if (b && b->root_attributes.size() > own) b->root_attributes.resize(own);
  return b;
}

struct Written {
  std::string plain;
  std::string as_read;
};

Written write_both(const TextBody& b) {
  Written w;
  EXPECT_TRUE(write_text_body_fragment(w.plain, b, "p:txBody").has_value());
  EXPECT_TRUE(write_text_body_fragment(w.as_read, b, "p:txBody", {.as_read = true}).has_value());
  return w;
}

// Every row is written as a model known to be as read and as any model; both
// give the expected bytes (the source itself unless the writer normalises).
TEST(AsReadWrite, UnchangedBodiesWriteTheSameBothWays) {
  const struct {
    const char* name;
    std::string xml;
    std::string expected;  // empty: the source
    std::size_t own = 0;   // attributes of the root itself
  } rows[] = {
      {"paragraph properties with odd spacing and quotes",
       body("<a:p><a:pPr  marL='0'\n lvl=\"1\" ><a:buNone/></a:pPr ><a:r><a:t>x</a:t></a:r></a:p>"),
       body("<a:p><a:pPr  marL='0'\n lvl=\"1\"><a:buNone/></a:pPr><a:r><a:t>x</a:t></a:r></a:p>")},
      {"text with preserved edge space and a retained attribute",
       body("<a:p><a:r><a:t xml:space=\"preserve\" foo='1'> x </a:t></a:r></a:p>"), ""},
      {"text outside ASCII", body("<a:p><a:r><a:rPr lang=\"ja-JP\"/><a:t>日本語</a:t></a:r></a:p>"), ""},
      {"a size written with a leading zero is rewritten both ways",
       body("<a:p><a:r><a:rPr sz=\"01800\" b=\"1\"/><a:t>x</a:t></a:r></a:p>"),
       body("<a:p><a:r><a:rPr sz=\"1800\" b=\"1\"/><a:t>x</a:t></a:r></a:p>")},
      {"run properties with children and a hyperlink",
       body("<a:p><a:r><a:rPr lang=\"en-US\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"
            "<a:latin typeface=\"Arial\"/><a:hlinkClick r:id=\"rId2\"/></a:rPr><a:t>link</a:t></a:r></a:p>"),
       ""},
      {"paragraph properties declaring a prefix their child uses",
       body("<a:p><a:pPr xmlns:x=\"urn:x\"><a:extLst><x:y/></a:extLst></a:pPr></a:p>"), ""},
      {"a field with its own paragraph properties",
       body("<a:p><a:fld id=\"{11111111-2222-3333-4444-555555555555}\" type=\"slidenum\"><a:rPr lang=\"en-US\"/>"
            "<a:pPr algn=\"ctr\"/><a:t>&lt;#&gt;</a:t></a:fld><a:endParaRPr lang=\"en-US\"/></a:p>"),
       ""},
      {"list style levels", "<p:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr marL='0' algn=\"ctr\"><a:defRPr sz=\"2000\"/>"
                            "</a:lvl1pPr><a:lvl2pPr indent=\"-5\"/></a:lstStyle><a:p/></p:txBody>",
       ""},
      {"DrawingML under another prefix, declared where each element is written on its own",
       "<p:txBody xmlns:d=\"" + kA + "\"><d:bodyPr/><d:p><d:pPr lvl=\"2\"/><d:r><d:t>z</d:t></d:r></d:p></p:txBody>",
       "<p:txBody xmlns:d=\"" + kA + "\"><d:bodyPr/><d:p xmlns:d=\"" + kA + "\"><d:pPr lvl=\"2\" xmlns:d=\"" + kA +
           "\"/><d:r xmlns:d=\"" + kA + "\"><d:t xmlns:d=\"" + kA + "\">z</d:t></d:r></d:p></p:txBody>",
       1},
      {"the prefix a redeclared on a paragraph",
       body("<a:p xmlns:a=\"" + kA + "\"><a:pPr algn=\"r\"/><a:r><a:t>q</a:t></a:r></a:p>"), ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto b = read_shape_body(r.xml, r.own);
    ASSERT_TRUE(b.has_value()) << outcome(b);
    Written w = write_both(*b);
    EXPECT_EQ(w.plain, r.expected.empty() ? r.xml : r.expected);
    EXPECT_EQ(w.as_read, w.plain);
  }
}

// Outside a shape, with every binding carried by elements written on their
// own, the declarations the sources need are still added both ways.
TEST(AsReadWrite, StandaloneBodiesDeclareWhatTheyUseBothWays) {
  const std::string xml = "<a:txBody><a:bodyPr/><a:p><a:pPr algn=\"ctr\"><a:defRPr><a:hlinkClick r:id=\"rId1\"/>"
                          "</a:defRPr></a:pPr><a:r><a:t>x</a:t></a:r></a:p></a:txBody>";
  auto b = read_text_body(xml, "txBody", slide());
  ASSERT_TRUE(b.has_value()) << outcome(b);
  Written w = write_both(*b);
  EXPECT_EQ(w.as_read, w.plain);
  EXPECT_NE(w.plain.find("xmlns:r=\"" + kR + "\""), std::string::npos) << w.plain;
}

// The scope only speaks for models as read: the paragraph properties writer
// on its own still sees an edit when no scope is active.
TEST(AsReadWrite, AnEditedParagraphPropertiesIsWrittenFromTheModel) {
  auto b = read_shape_body(body("<a:p><a:pPr  algn=\"ctr\"/></a:p>"));
  ASSERT_TRUE(b.has_value()) << outcome(b);
  b->paragraphs[0].paragraph_properties->alignment = TextAlignment::R;
  std::string out;
  ASSERT_TRUE(write_text_body_fragment(out, *b, "p:txBody").has_value());
  EXPECT_EQ(out, body("<a:p><a:pPr algn=\"r\"/></a:p>"));
}

TEST(AsReadWrite, ElementsFromSourceAppendAndFailWithoutWriting) {
  const Bindings a({{"a", kA}});
  const struct {
    const char* source;
    const char* name;      // the canonical name of the element
    const char* expected;  // bytes, or the error text
    bool ok;
  } rows[] = {
      {"<a:t>x</a:t >", "a:t", "<a:t>x</a:t>", true},
      {"<a:pPr lvl='1'  />", "a:pPr", "<a:pPr lvl='1'/>", true},
      {"<b:pPr xmlns:b=\"http://schemas.openxmlformats.org/drawingml/2006/main\" lvl=\"1\"/>", "a:pPr",
       "<b:pPr xmlns:b=\"http://schemas.openxmlformats.org/drawingml/2006/main\" lvl=\"1\"/>", true},
      {"<a:t>x", "a:t", "missing required element: closing DrawingML text source", false},
      {"text", "a:t", "DrawingML text source has invalid @root: missing owner", false},
  };
  for (bool as_read : {false, true}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(r.source);
      std::string out = "<kept/>";
      auto ok = append_element_from_source(out, r.source, r.name, a, {.as_read = as_read});
      EXPECT_EQ(ok.has_value(), r.ok);
      if (r.ok) {
        EXPECT_EQ(out, "<kept/>" + std::string(r.expected));
        auto whole = write_element_from_source(r.source, r.name, a);
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ("<kept/>" + *whole, out);
      } else {
        EXPECT_EQ(outcome(ok), r.expected);
        EXPECT_EQ(out, "<kept/>");
      }
    }
  }
}

}  // namespace
}  // namespace as_read_write_test
}  // namespace kavlo::dml::text
