#include "pml/parts/legacy_drawing.h"

#include <gtest/gtest.h>

#include <string>

namespace kavlo::pml {
namespace legacy_drawing_test {
namespace {

using Pictures = std::map<std::string, std::string, std::less<>>;

constexpr std::string_view kHead =
    "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\">";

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
  const std::string vml = std::string(kHead) + "<v:shape id=\"a\"><v:imagedata o:relid=\"rId1\"/></v:shape><v:shape";
  EXPECT_EQ(read_legacy_drawing_pictures(vml), (Pictures{{"a", "rId1"}}));
  EXPECT_TRUE(read_legacy_drawing_pictures("").empty());
  EXPECT_TRUE(read_legacy_drawing_pictures("\xFF\xFE<").empty());
}

}  // namespace
}  // namespace legacy_drawing_test
}  // namespace kavlo::pml
