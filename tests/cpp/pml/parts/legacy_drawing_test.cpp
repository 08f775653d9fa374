/*
 * Checks the readers that turn VML and slide control markup into pictures by shape id, boxes by
 * shape id and a list of controls. Each test builds its markup in memory, passes it straight to a
 * reader and compares the map or vector returned, so the tests share no state and need no order.
 * Markup that is cut short gives a shorter or empty result, not an error value.
 */
#include "pml/parts/legacy_drawing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavlo::pml {
namespace legacy_drawing_test {
namespace {

using Pictures = std::map<std::string, std::string, std::less<>>;

// Leaves the xml root open, so a test adds its own shapes and, where the markup is to be whole,
// the closing tag.
constexpr std::string_view kHead =
    "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\">";

// A shape gets an entry only through an o:relid on an imagedata inside it. Shape s8197 holds just
// a fill and s8199 just a textbox, so neither id appears, and rId8 comes after the end of s8199
// and must not be credited to it.
TEST(LegacyDrawingPictures, EachShapeWithItsPicture) {
  const std::string vml = std::string(kHead) +
                          "<v:shapetype id=\"_x0000_t75\"><v:imagedata o:relid=\"rId9\"/></v:shapetype>"
                          "<v:shape id=\"_x0000_s8196\" style='position:absolute;left:414pt'>"
                          "<v:imagedata o:relid=\"rId1\" o:title=\"\"/></v:shape>"
                          "<v:shape id=\"_x0000_s8197\"><v:fill/></v:shape>"
                          "<v:shape id=\"_x0000_s8198\"><v:imagedata relid=\"rId7\"/></v:shape>"
                          "<v:shape id=\"_x0000_s8199\"><v:textbox/></v:shape><v:imagedata o:relid=\"rId8\"/>"
                          "<v:shape id=\"_x0000_s8200\"><v:imagedata o:relid=\"rId2\"/></v:shape></xml>";
  // The shape type's picture, one without o: and one outside every shape
  // are not shapes' pictures.
  EXPECT_EQ(read_legacy_drawing_pictures(vml), (Pictures{{"_x0000_s8196", "rId1"}, {"_x0000_s8200", "rId2"}}));
}

TEST(LegacyDrawingPictures, DamagedMarkupKeepsWhatCameBefore) {
  // The text stops in the start tag of a second shape and the root is never closed, yet shape a
  // was complete by then and stays in the result.
  const std::string vml = std::string(kHead) + "<v:shape id=\"a\"><v:imagedata o:relid=\"rId1\"/></v:shape><v:shape";
  EXPECT_EQ(read_legacy_drawing_pictures(vml), (Pictures{{"a", "rId1"}}));
  EXPECT_TRUE(read_legacy_drawing_pictures("").empty());
  EXPECT_TRUE(read_legacy_drawing_pictures("\xFF\xFE<").empty());
}

TEST(LegacyDrawingBoxes, StylesGiveThePlaceOfEachShape) {
  struct Case {
    const char* name;
    std::string style;
    // nullopt means that the shape must be absent from the map.
    std::optional<LegacyShapeBox> box;
  };
  // Boxes come out in points, 72 to the inch, so 2.54cm and 25.4mm both give 72. Pixels count 96
  // to the inch: 40px is 40 * 72 / 96 = 30, and the bare height 8 is taken as pixels too and gives
  // 6. A missing left or top counts as 0, but a zero or unreadable width or a missing height
  // leaves the shape without a box.
  const Case cases[] = {
      {"points", "position:absolute;left:100pt;top:80pt;width:200pt;height:60pt;z-index:1", LegacyShapeBox{100, 80, 200, 60}},
      {"margins and inches", "margin-left:1in; margin-top:0.5in; width:2in; height:1in", LegacyShapeBox{72, 36, 144, 72}},
      {"centimetres and pixels", "left:2.54cm;top:40px;width:25.4mm;height:8", LegacyShapeBox{72, 30, 72, 6}},
      {"no position is the top left", "width:10pt;height:5pt", LegacyShapeBox{0, 0, 10, 5}},
      {"zero width", "left:1pt;top:1pt;width:0;height:5pt", std::nullopt},
      {"no height", "left:1pt;top:1pt;width:5pt", std::nullopt},
      {"unreadable width", "width:wide;height:5pt", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string vml = std::string(kHead) + "<v:shape id=\"s\" style=\"" + c.style + "\"/></xml>";
    const auto boxes = read_legacy_drawing_boxes(vml);
    if (!c.box) {
      EXPECT_TRUE(boxes.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    const LegacyShapeBox& got = boxes.at("s");
    // The unit conversions run in floating point, so the results are compared with a tolerance.
    EXPECT_NEAR(got.x, c.box->x, 1e-9) << c.name;
    EXPECT_NEAR(got.y, c.box->y, 1e-9) << c.name;
    EXPECT_NEAR(got.width, c.box->width, 1e-9) << c.name;
    EXPECT_NEAR(got.height, c.box->height, 1e-9) << c.name;
  }
  EXPECT_TRUE(read_legacy_drawing_boxes("<v:shape").empty());
}

TEST(SlideControls, EachControlWithItsShapePictureAndFrame) {
  // The fragment uses the prefixes p and r without declaring them, so the reader is given their
  // namespaces separately.
  const std::vector<std::pair<std::string, std::string>> bindings = {
      {"p", "http://schemas.openxmlformats.org/presentationml/2006/main"},
      {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}};
  // The Choice branch carries the shape id and the Fallback branch the picture and its frame, both
  // under rId3. The expected control takes _x0000_s2 from the first and rId4 with 10, 20, 30, 40
  // from the second, in the order x, y, cx, cy.
  const std::string alternate =
      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
      "<mc:Choice Requires=\"v\"><p:control spid=\"_x0000_s2\" name=\"b\" r:id=\"rId3\"/></mc:Choice>"
      "<mc:Fallback><p:control name=\"b\" r:id=\"rId3\"><p:pic><p:blipFill>"
      "<a:blip xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" r:embed=\"rId4\"/></p:blipFill>"
      "<p:spPr><a:xfrm xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:off x=\"10\" y=\"20\"/>"
      "<a:ext cx=\"30\" cy=\"40\"/></a:xfrm></p:spPr></p:pic></p:control></mc:Fallback></mc:AlternateContent>";
  // The last control has no spid and must be left out, so four p:control elements give two
  // results.
  const std::string controls = "<p:controls><p:control spid=\"_x0000_s1\" name=\"a\" r:id=\"rId2\"/>" + alternate +
                               "<p:control name=\"no shape\" r:id=\"rId5\"/><p:extLst/></p:controls>";
  const std::vector<SlideControl> got = read_slide_controls(controls, bindings);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (SlideControl{"_x0000_s1", std::nullopt, std::nullopt}));
  // The alternate's two branches are one control.
  EXPECT_EQ(got[1], (SlideControl{"_x0000_s2", "rId4", std::array<std::int64_t, 4>{10, 20, 30, 40}}));
  // Without recorded bindings the part writers' prefixes are assumed.
  EXPECT_EQ(read_slide_controls(controls, {}), got);
  EXPECT_TRUE(read_slide_controls("<p:controls><p:control spid=", bindings).empty());
}

}  // namespace
}  // namespace legacy_drawing_test
}  // namespace kavlo::pml
