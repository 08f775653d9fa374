// The shapes of a cached drawing as the page draws them: the text rectangle
// turns with its shape and then by its own rotation, a path without its own
// size is drawn in the shape's extents, and pictures are related through the
// drawing part.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "smartart/drawing.h"
#include "smartart/render.h"

namespace cached_drawing_test {
namespace {

using namespace kavlo;
using namespace kavlo::smartart;

// Builds small cached drawings as strings, converts them to slide shapes and looks for the
// expected markup in the result. Builder functions supply the drawing, a text shape, a connector
// and a picture, so a table row varies a single rotation, path or picture attribute. The last test
// runs the whole path instead: a slide tree with a diagram frame, the parts found for that frame,
// and render_smartart, which joins them and reports the relationships that the page now needs.
const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kDsp = "http://schemas.microsoft.com/office/drawing/2008/diagram";

std::string drawing(const std::string& shapes) {
  return "<dsp:drawing xmlns:dsp=\"" + kDsp + "\" xmlns:a=\"" + kA + "\" xmlns:r=\"" + kR +
         "\"><dsp:spTree><dsp:nvGrpSpPr><dsp:cNvPr id=\"0\" name=\"\"/><dsp:cNvGrpSpPr/></dsp:nvGrpSpPr>"
         "<dsp:grpSpPr/>" + shapes + "</dsp:spTree></dsp:drawing>";
}

// An empty rotation gives no attribute at all rather than rot="", and the leading space lets the
// result follow directly after a tag name.
std::string rotated_attribute(const std::string& rot) { return rot.empty() ? "" : " rot=\"" + rot + "\""; }

// A shape turned by `shape_rot` with its text rectangle turned by `text_rot`
// (either empty for none).
std::string text_shape(const std::string& shape_rot, const std::string& text_rot) {
  // The shape and its text rectangle have different offsets and sizes (100,200 against 150,250),
  // so a search in the output can tell which of the two transforms it has found.
  return "<dsp:sp modelId=\"{1}\"><dsp:nvSpPr><dsp:cNvPr id=\"0\" name=\"\"/><dsp:cNvSpPr/></dsp:nvSpPr>"
         "<dsp:spPr><a:xfrm" + rotated_attribute(shape_rot) +
         "><a:off x=\"100\" y=\"200\"/><a:ext cx=\"3000\" cy=\"1000\"/></a:xfrm><a:prstGeom prst=\"rect\">"
         "<a:avLst/></a:prstGeom></dsp:spPr><dsp:txBody><a:bodyPr/><a:p><a:r><a:t>Turned</a:t></a:r></a:p>"
         "</dsp:txBody><dsp:txXfrm" + rotated_attribute(text_rot) +
         "><a:off x=\"150\" y=\"250\"/><a:ext cx=\"2900\" cy=\"900\"/></dsp:txXfrm></dsp:sp>";
}

ConvertedDrawing converted(const std::string& text, const std::string& prefix = "") {
  // The converter draws its shape ids from this counter, starting at 10. The lambda holds a
  // reference to the local, which is fine because it is used only during the call.
  std::uint32_t next = 10;
  auto out = convert_cached_drawing(text, [&next] { return next++; }, prefix);
  // A function that returns a value cannot use ASSERT, so a failed conversion is recorded here and
  // an empty drawing is returned. The search in the calling test then fails too instead of reading
  // a missing value.
  EXPECT_TRUE(out) << out.error().message();
  return out ? *out : ConvertedDrawing{};
}

TEST(CachedDrawingText, TurnsWithItsShapeAndThenByItsOwnRotation) {
  struct Case {
    std::string shape_rot, text_rot;
    std::string expected;  // the text box's a:xfrm start tag
  };
  // Angles count 60000 to the degree, so 5400000 is 90 degrees and a full turn is 21600000. The
  // two rotations are added and brought into one turn: 16200000 + 10800000 = 27000000, less
  // 21600000, gives 5400000. A negative sum wraps upwards, as -2700000 becomes 18900000, and a sum
  // of zero or a full turn leaves the attribute out.
  const Case cases[] = {
      {"", "", "<a:xfrm>"},
      {"", "5400000", "<a:xfrm rot=\"5400000\">"},
      // The shape's own turn carries its text along (upside-down texts).
      {"10800000", "", "<a:xfrm rot=\"10800000\">"},
      // The text's rotation is relative: a shape at 90 degrees whose text is
      // turned back by 90 degrees reads horizontally.
      {"5400000", "16200000", "<a:xfrm>"},
      {"5400000", "-5400000", "<a:xfrm>"},
      {"16200000", "10800000", "<a:xfrm rot=\"5400000\">"},
      {"2700000", "+1800000", "<a:xfrm rot=\"4500000\">"},
      {"-2700000", "", "<a:xfrm rot=\"18900000\">"},
  };
  for (const Case& c : cases) {
    const std::string xml = converted(drawing(text_shape(c.shape_rot, c.text_rot))).children_xml;
    // The text rectangle's offset and size follow the expected start tag, so a matching rotation
    // on the shape's own transform cannot satisfy the search.
    const std::string box = c.expected + "<a:off x=\"150\" y=\"250\"/><a:ext cx=\"2900\" cy=\"900\"/></a:xfrm>"
                                         "<a:prstGeom prst=\"rect\">";
    EXPECT_NE(xml.find(box), std::string::npos) << c.shape_rot << " " << c.text_rot << "\n" << xml;
    // The shape itself keeps its rotation as written.
    EXPECT_NE(xml.find("<a:xfrm" + rotated_attribute(c.shape_rot) + "><a:off x=\"100\""), std::string::npos) << xml;
  }
}

// An elbow connector as cached drawings write it: a custom path in the
// shape's EMU without w and h.
std::string connector(const std::string& path_attributes) {
  // The last point of the path, 2936160 by 509583, equals the extents of the shape. Giving the
  // path these extents as its size therefore draws its points at their written scale.
  return "<dsp:sp modelId=\"{2}\"><dsp:nvSpPr><dsp:cNvPr id=\"0\" name=\"\"/><dsp:cNvSpPr/></dsp:nvSpPr>"
         "<dsp:spPr><a:xfrm><a:off x=\"4150319\" y=\"1087477\"/><a:ext cx=\"2936160\" cy=\"509583\"/></a:xfrm>"
         "<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>"
         "<a:pathLst><a:path" + path_attributes +
         "><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo><a:lnTo><a:pt x=\"0\" y=\"254791\"/></a:lnTo>"
         "<a:lnTo><a:pt x=\"2936160\" y=\"254791\"/></a:lnTo><a:lnTo><a:pt x=\"2936160\" y=\"509583\"/></a:lnTo>"
         "</a:path></a:pathLst></a:custGeom><a:noFill/></dsp:spPr></dsp:sp>";
}

TEST(CachedDrawingPaths, WithoutTheirOwnSizeTakeTheShapesExtents) {
  struct Case {
    std::string attributes, expected;
  };
  // Width and height are filled in separately, each only when it is absent, and are added after
  // the attributes already there. That is why a path with just h="7" ends as h and then w.
  const Case cases[] = {
      {"", "<a:path w=\"2936160\" h=\"509583\">"},
      {" fill=\"none\"", "<a:path fill=\"none\" w=\"2936160\" h=\"509583\">"},
      {" w=\"100\"", "<a:path w=\"100\" h=\"509583\">"},
      {" h=\"7\"", "<a:path h=\"7\" w=\"2936160\">"},
      {" w=\"5\" h=\"6\"", "<a:path w=\"5\" h=\"6\">"},
  };
  for (const Case& c : cases) {
    const std::string xml = converted(drawing(connector(c.attributes))).children_xml;
    EXPECT_NE(xml.find(c.expected), std::string::npos) << c.attributes << "\n" << xml;
  }
  // The converted connector reads back as a shape whose path has the size.
  const std::string xml = converted(drawing(connector(""))).children_xml;
  EXPECT_EQ(xml.find("<a:path>"), std::string::npos);
}

std::string picture_shape(const std::string& blip) {
  // The caller passes the complete a:blip element, which allows a row to declare its own prefixes
  // and add children to it.
  return "<dsp:sp modelId=\"{3}\"><dsp:nvSpPr><dsp:cNvPr id=\"0\" name=\"\"/><dsp:cNvSpPr/></dsp:nvSpPr>"
         "<dsp:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1000\" cy=\"1000\"/></a:xfrm><a:prstGeom "
         "prst=\"ellipse\"><a:avLst/></a:prstGeom><a:blipFill>" + blip +
         "<a:stretch><a:fillRect/></a:stretch></a:blipFill></dsp:spPr></dsp:sp>";
}

TEST(CachedDrawingPictures, TakeThePrefixOfTheDrawingPartsRelationships) {
  struct Case {
    std::string blip;
    std::string expected;
    // The ids as the drawing wrote them, without the prefix, which is the form that the drawing
    // part's own relationships use.
    std::vector<std::string> ids;
  };
  // The relationship attribute is recognized by its namespace and not by its prefix: rel:embed is
  // rewritten once rel is bound to the relationships namespace, while o:embed keeps its value and
  // reports no id.
  const Case cases[] = {
      {"<a:blip r:embed=\"rId1\"/>", "<a:blip r:embed=\"kavlo:drawing:9:rId1\"/>", {"rId1"}},
      {"<a:blip xmlns:rel=\"" + kR + "\" rel:embed=\"rId2\" cstate=\"print\"><a:alphaModFix amt=\"5\"/></a:blip>",
       "rel:embed=\"kavlo:drawing:9:rId2\" cstate=\"print\"><a:alphaModFix amt=\"5\"/></a:blip>",
       {"rId2"}},
      // An attribute of another namespace is no relationship.
      {"<a:blip xmlns:o=\"urn:other\" o:embed=\"rId3\"/>", "o:embed=\"rId3\"/>", {}},
  };
  for (const Case& c : cases) {
    const ConvertedDrawing out = converted(drawing(picture_shape(c.blip)), "kavlo:drawing:9:");
    EXPECT_NE(out.children_xml.find(c.expected), std::string::npos) << out.children_xml;
    EXPECT_EQ(out.relationship_ids, c.ids);
  }
}

pml::GroupShape tree_with_frame() {
  const std::string kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
  const std::string kDgm = "http://schemas.openxmlformats.org/drawingml/2006/diagram";
  // Two values here are relied on by the last test: the frame id 7 reappears in the rewritten
  // relationship ids, and r:dm="rId1" is the key under which the parts are looked up.
  const std::string text =
      "<p:spTree xmlns:p=\"" + kP + "\" xmlns:a=\"" + kA + "\" xmlns:r=\"" + kR +
      "\"><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>"
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"7\" name=\"Diagram\"/><p:cNvGraphicFramePr/><p:nvPr/>"
      "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"127000\" cy=\"127000\"/></p:xfrm>"
      "<a:graphic><a:graphicData uri=\"" + kDgm + "\"><dgm:relIds xmlns:dgm=\"" + kDgm +
      "\" r:dm=\"rId1\" r:lo=\"rId2\" r:qs=\"rId3\" r:cs=\"rId4\"/></a:graphicData></a:graphic>"
      "</p:graphicFrame></p:spTree>";
  auto read = pml::read_group_record(text, {}, pml::ShapeTreeRootKind::SpTree);
  EXPECT_TRUE(read) << read.error().message();
  return std::move(*read);
}

TEST(CachedDrawingPictures, ThePageResolvesThemThroughTheDrawingPart) {
  SmartArtParts parts;
  // The first four ids repeat dm, lo, qs and cs of the frame; the fifth has no counterpart there
  // and stays empty.
  parts.relationship_ids = {"rId1", "rId2", "rId3", "rId4", std::nullopt};
  // None of these four texts is XML, so the frame can be drawn from nothing but the cached
  // drawing.
  parts.data = std::string("unreadable");
  parts.layout = std::string("unreadable");
  parts.quick_style = std::string("unreadable");
  parts.colors = std::string("unreadable");
  // rId9 is related by the drawing but not used; rId5 is used but names no
  // part.
  const std::string text = drawing(picture_shape("<a:blip r:embed=\"rId1\"/>") +
                                   picture_shape("<a:blip r:embed=\"rId5\"/>"));
  // The drawing has its own relationship ids: its rId1 names an image and has nothing to do with
  // the rId1 by which the slide refers to the data part.
  CachedDrawing cached{base::SharedBytes(text), "/ppt/diagrams/drawing1.xml",
                       {{"rId1", "/ppt/media/image1.png"}, {"rId9", "/ppt/media/image9.png"}}};
  parts.drawing = std::make_shared<const CachedDrawing>(std::move(cached));
  SmartArtPartsMap map;
  // The map takes over the parts here, so they must be filled in completely beforehand.
  map.emplace("rId1", std::move(parts));

  pml::GroupShape shapes = tree_with_frame();
  pml::UsedShapeIds ids = pml::collect_used_shape_ids(shapes);
  SmartArtRenderOutput out;
  render_smartart(shapes.children, map, ids, out);
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_EQ(out.frames[0].outcome, SmartArtOutcome::CachedDrawing);
  // A relationship is reported only if a picture uses it and the drawing relates it, which leaves
  // rId1. Its key is "kavlo:drawing:", the frame id 7, a colon and the old id, which keeps it
  // apart from ids of the slide and of other frames.
  EXPECT_EQ(out.drawing_relationships,
            (std::map<std::string, std::string, std::less<>>{{"kavlo:drawing:7:rId1", "/ppt/media/image1.png"}}));
}

}  // namespace
}  // namespace cached_drawing_test
