// Filling a picture placeholder.
#include "pml/shape_tree/shape_picture_fill.h"

#include <gtest/gtest.h>

#include "shape_tree_testing.h"

namespace kavlo::pml {
namespace shape_picture_fill_test {
namespace {

using namespace shape_tree_testing;

// Turns picture placeholder shapes into pictures and checks either the XML written for them or the
// refusal message. Each test composes a p:sp from its parts with placeholder and hands it to fill,
// which parses it inside a tree, converts the first child with a fixed relationship id and box,
// and writes the result. Failures in reading, converting and writing come back through the same
// string as success, so a single text comparison settles a case.
std::string placeholder(const std::string& ph, const std::string& c_nv_sp_pr, const std::string& sp_pr,
                        const std::string& body) {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"6\" name=\"Picture Placeholder 5\" descr=\"d\"/>" + c_nv_sp_pr +
         "<p:nvPr>" + ph + "</p:nvPr></p:nvSpPr>" + sp_pr + body + "</p:sp>";
}

const std::string kPicPh = "<p:ph type=\"pic\" idx=\"1\"/>";
// Both attributes must reappear on a:picLocks, which shows that locks survive the move from
// p:cNvSpPr to p:cNvPicPr.
const std::string kLocks = "<p:cNvSpPr><a:spLocks noGrp=\"1\" noChangeAspect=\"1\"/></p:cNvSpPr>";
const std::string kEmptyBody = "<p:txBody><a:bodyPr/><a:lstStyle/><a:p/></p:txBody>";

// The four numbers all differ, so a swapped axis, or an offset written as an extent, shows up in
// the expected a:off and a:ext.
dml::Transform2D box() {
  dml::Transform2D t;
  t.off = dml::TransformPair{10, 20, {}};
  t.ext = dml::TransformPair{300, 400, {}};
  return t;
}

// "ok: " and the picture written, or the error's text.
std::string fill(const std::string& shape_xml) {
  auto model = read_tree(tree(shape_xml));
  if (!model) return "unreadable: " + outcome(model);
  // The index is taken without a size check, so the XML passed in must yield at least one child. A
  // child of another kind gives a null pointer here and ends with its own message.
  const ShapeElement* shape = model->children[0].get<ShapeElement>();
  if (shape == nullptr) return "not a shape";
  auto picture = fill_picture_placeholder(*shape, "rId7", box());
  if (!picture) return picture.error().message();
  std::string out;
  auto ok = write_picture_element(out, *picture, false);
  return ok ? "ok: " + out : "write error: " + ok.error().message();
}

TEST(FillPicturePlaceholder, KeepsWhatThePlaceholderCarried) {
  // The placeholder has no a:xfrm, so the position must come from box() and stand ahead of the
  // retained ellipse geometry. The empty text body has no counterpart in the picture and
  // disappears.
  const std::string result = fill(placeholder(kPicPh, kLocks, "<p:spPr><a:prstGeom prst=\"ellipse\"><a:avLst/></a:prstGeom></p:spPr>", kEmptyBody));
  EXPECT_EQ(result,
            "ok: <p:pic><p:nvPicPr><p:cNvPr id=\"6\" name=\"Picture Placeholder 5\" descr=\"d\"/><p:cNvPicPr>"
            "<a:picLocks noGrp=\"1\" noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr><p:ph type=\"pic\" idx=\"1\"/>"
            "</p:nvPr></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId7\"/><a:stretch><a:fillRect/></a:stretch>"
            "</p:blipFill><p:spPr><a:xfrm><a:off x=\"10\" y=\"20\"/><a:ext cx=\"300\" cy=\"400\"/></a:xfrm>"
            "<a:prstGeom prst=\"ellipse\"><a:avLst/></a:prstGeom></p:spPr></p:pic>");
}

TEST(FillPicturePlaceholder, AcceptsOnlyEmptyBodiesAndPictureLocks) {
  struct Row {
    std::string name;
    std::string shape;
    std::string expected;  // "ok" for a conversion, else the message
  };
  const std::string body_message =
      "invalid value: picture placeholder text body contains source that a picture cannot retain";
  // The accepted bodies are an absent one, or a bare a:bodyPr with a single empty a:p, with or
  // without an empty a:lstStyle. The rows about locks, flags and placeholder type pass no body, so
  // the message they get cannot come from the body check.
  const std::vector<Row> rows = {
      {"empty body", placeholder(kPicPh, kLocks, "<p:spPr/>", kEmptyBody), "ok"},
      {"no list style", placeholder(kPicPh, kLocks, "<p:spPr/>", "<p:txBody><a:bodyPr/><a:p/></p:txBody>"), "ok"},
      {"no body", placeholder(kPicPh, "<p:cNvSpPr/>", "<p:spPr/>", ""), "ok"},
      {"a run", placeholder(kPicPh, kLocks, "<p:spPr/>", "<p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody>"),
       body_message},
      {"end paragraph properties",
       placeholder(kPicPh, kLocks, "<p:spPr/>", "<p:txBody><a:bodyPr/><a:p><a:endParaRPr/></a:p></p:txBody>"),
       body_message},
      {"two paragraphs", placeholder(kPicPh, kLocks, "<p:spPr/>", "<p:txBody><a:bodyPr/><a:p/><a:p/></p:txBody>"),
       body_message},
      {"body attribute", placeholder(kPicPh, kLocks, "<p:spPr/>", "<p:txBody><a:bodyPr wrap=\"none\"/><a:p/></p:txBody>"),
       body_message},
      {"autofit", placeholder(kPicPh, kLocks, "<p:spPr/>", "<p:txBody><a:bodyPr><a:normAutofit/></a:bodyPr><a:p/></p:txBody>"),
       body_message},
      {"text-edit lock", placeholder(kPicPh, "<p:cNvSpPr><a:spLocks noTextEdit=\"1\"/></p:cNvSpPr>", "<p:spPr/>", ""),
       "invalid value: picture placeholder has an unrepresentable owned attribute noTextEdit"},
      {"text box flag", placeholder(kPicPh, "<p:cNvSpPr txBox=\"1\"/>", "<p:spPr/>", ""),
       "invalid value: picture placeholder has an unrepresentable owned attribute txBox"},
      {"body placeholder", placeholder("<p:ph type=\"body\"/>", kLocks, "<p:spPr/>", ""),
       "invalid value: fill picture requires a picture placeholder"},
      {"placeholder without type", placeholder("<p:ph idx=\"1\"/>", kLocks, "<p:spPr/>", ""),
       "invalid value: fill picture requires a picture placeholder"},
      {"not a placeholder", sp(6), "invalid value: fill picture requires a picture placeholder"},
  };
  for (const Row& row : rows) {
    const std::string result = fill(row.shape);
    // A converted row is cut to its first two characters, so "ok: <p:pic>..." compares as "ok".
    // For the other rows npos keeps the whole string, and the message must match to its end.
    EXPECT_EQ(result.substr(0, row.expected == "ok" ? 2 : std::string::npos), row.expected) << row.name << "\n" << result;
  }
}

TEST(FillPicturePlaceholder, KeepsLockExtensionsAndGivesRectWithoutGeometry) {
  // This placeholder has a 1 by 1 transform, a fill, and no geometry, so replacement, retention
  // and the default are exercised together.
  const std::string result = fill(placeholder(
      kPicPh, "<p:cNvSpPr><a:spLocks noGrp=\"1\"/><a:extLst><a:ext uri=\"{U}\"/></a:extLst></p:cNvSpPr>",
      "<p:spPr><a:xfrm><a:off x=\"1\" y=\"1\"/><a:ext cx=\"1\" cy=\"1\"/></a:xfrm><a:noFill/></p:spPr>", ""));
  EXPECT_NE(result.find("<p:cNvPicPr><a:picLocks noGrp=\"1\"/><a:extLst><a:ext uri=\"{U}\"/></a:extLst></p:cNvPicPr>"),
            std::string::npos)
      << result;
  // The extent is the 300 by 400 of box(), not the shape's own 1 by 1. The default rect must come
  // before a:noFill, because the schema orders geometry ahead of fill.
  EXPECT_NE(result.find("<a:ext cx=\"300\" cy=\"400\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
                        "<a:noFill/></p:spPr>"),
            std::string::npos)
      << result;
}

}  // namespace
}  // namespace shape_picture_fill_test
}  // namespace kavlo::pml
