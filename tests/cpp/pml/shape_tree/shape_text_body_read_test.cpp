// A shape's p:txBody read in its place in the shape's text: the body (kept
// with its own text as source) or the error, with its offset, that the
// reading of the captured body gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pml/shape_tree/shape_text_body.h"
#include "shape_tree_testing.h"

namespace shape_text_body_read_test {

using namespace kavlo::pml;
using namespace shape_tree_testing;

namespace {

const NamespaceBindings kBindings = {
    {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"p", "http://schemas.openxmlformats.org/presentationml/2006/main"},
    {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
};

const std::string kNv = "<p:nvSpPr><p:cNvPr id=\"2\" name=\"S\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>";
const std::string kP = "<a:p><a:r><a:rPr lang=\"en-US\"/><a:t>x</a:t></a:r></a:p>";

std::string deep(int levels) {
  std::string s = "<p:txBody><a:bodyPr/><a:p><a:extLst>";
  for (int i = 0; i < levels; ++i) s += "<a:ext>";
  for (int i = 0; i < levels; ++i) s += "</a:ext>";
  return s + "</a:extLst></a:p></p:txBody>";
}

// The body written back, or the error; and whether the body kept `text` as
// its source.
std::string outcome(const std::string& body, const std::string& after) {
  auto shape = read_shape_element("<p:sp>" + kNv + "<p:spPr/>" + body + after + "</p:sp>", kBindings);
  if (!shape) return shape.error().message();
  if (!shape->text_body) return "no body";
  std::string out;
  if (auto ok = write_shape_text_body(out, *shape->text_body); !ok) return "unwritable: " + ok.error().message();
  if (shape->text_body->source().view() != body) return "other source: " + std::string(shape->text_body->source().view());
  return "ok: " + out;
}

TEST(ShapeTextBodyRead, BodyOrErrorAsFromTheCapturedBody) {
  struct Case {
    std::string body;
    std::string expected;  // "=" : the body written back as it is
  };
  const std::string bad = "invalid value: ";
  const std::vector<Case> cases = {
      {"<p:txBody><a:bodyPr/><a:lstStyle/>" + kP + "</p:txBody>", "="},
      {"<p:txBody><a:bodyPr/><!-- </p:txBody> -->" + kP + "</p:txBody>", "="},
      {"<p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang=\"</p:txBody>\"/><a:t>x</a:t></a:r></a:p></p:txBody>", "="},
      {"<p:txBody><a:bodyPr/><a:p><a:extLst><p:txBody/></a:extLst></a:p></p:txBody>", "="},
      {"<p:txBody><a:bodyPr/><a:p><a:r><a:t><![CDATA[</p:txBody>]]></a:t></a:r></a:p></p:txBody>", "="},
      {"<p:txBody><a:bodyPr/><a:lstStyle/><q:caf\xc3\xa9 xmlns:q=\"urn:q\"/></p:txBody>",
       "ok: <p:txBody><a:bodyPr/><a:lstStyle/><q:caf\xc3\xa9 xmlns:q=\"urn:q\"/><a:p/></p:txBody>"},
      {"<p:txBody><a:bodyPr/>" + kP + "</p:txBody >", "ok: <p:txBody><a:bodyPr/>" + kP + "</p:txBody>"},
      {"<p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:r></a:p></p:txBody>",
       "XML error: ill-formed document: end tag does not match its start tag: expected </a:t>, found </a:r> at byte 120"},
      {"<p:txBody><a:bodyPr/><a:p><a:r><a:rPr b=\"1\" b=\"1\"/><a:t>x</a:t></a:r></a:p></p:txBody>",
       bad + "XML attribute error: error while parsing attribute: duplicate attribute b at byte 18"},
      {"<p:txBody><a:bodyPr/><a:p><a:r><a:rPr b=\"maybe\"/><a:t>x</a:t></a:r></a:p></p:txBody>",
       bad + "DrawingML rPr has invalid @b: maybe"},
      {"<p:txBody><a:bodyPr/><a:p><a:r><a:t>\xff</a:t></a:r></a:p></p:txBody>",
       bad + "UTF-8 error: invalid utf-8 sequence of 1 bytes from index 0"},
      {"<p:txBody>" + kP + "</p:txBody>", bad + "DrawingML txBody requires bodyPr"},
      {"<p:txBody><a:bodyPr/>" + kP + "</p:txBod>",
       "XML error: ill-formed document: end tag does not match its start tag: expected </p:txBody>, found </p:txBod> "
       "at byte 159"},
      // Nesting just within and just beyond the reader's limit (p:sp, the
      // body, a:p and a:extLst are open above the levels).
      {deep(508), "="},
      {deep(509), "XML error: ill-formed document: nesting deeper than the limit of 512 elements at byte 3675"},
  };
  for (const auto& c : cases) {
    for (const std::string after : {"", "<p:extLst/>"}) {
      const std::string got = outcome(c.body, after);
      if (c.expected == "=") {
        EXPECT_EQ(got, "ok: " + c.body) << c.body.substr(0, 200);
      } else {
        EXPECT_EQ(got, c.expected) << c.body.substr(0, 200);
      }
    }
  }
}

}  // namespace

}  // namespace shape_text_body_read_test
