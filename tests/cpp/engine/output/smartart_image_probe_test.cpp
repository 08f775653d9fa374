// The render probe of SmartArt pictures: a picture counts when it changes
// the pixels drawn over a black or a white page.
#include <gtest/gtest.h>

#include <string>

#include "engine/output/smartart_image_probe.h"
#include "tiny_images.h"

namespace smartart_image_probe_test {
namespace {

using namespace kavlo;

// The 4 by 3 size has to match the size of the pictures made by solid_png below.
smartart::ImageProbeInput input(const std::string& png) {
  return smartart::ImageProbeInput{png, "image/png", 4, 3, 0};
}

TEST(SmartArtImageProbe, APictureCountsWhenItChangesThePage) {
  const smartart::ProbeBackground black[] = {{0, 0, 0, 1}};
  const smartart::ProbeBackground white[] = {{1, 1, 1, 1}};
  struct Case {
    std::string name;
    std::string png;
    bool on_black, on_white;
  };
  // A four-byte pixel carries alpha and a three-byte one is opaque. Black is therefore invisible
  // on black but shows on white, white does the reverse, and grey shows on both. Bytes that cannot
  // be drawn change nothing and count as no picture.
  const Case cases[] = {
      {"transparent", tiny_images::solid_png(4, 3, std::string(4, '\0')), false, false},
      {"black", tiny_images::solid_png(4, 3, std::string(3, '\0')), false, true},
      {"white", tiny_images::solid_png(4, 3, std::string(3, '\xFF')), true, false},
      {"grey", tiny_images::solid_png(4, 3, std::string(3, '\x80')), true, true},
      {"not drawable", "\x89PNG\r\n\x1a\nbroken", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::image_changes_render(black, input(c.png)), c.on_black) << c.name;
    EXPECT_EQ(engine::image_changes_render(white, input(c.png)), c.on_white) << c.name;
    // The ready-made probe takes no background: it must say yes when the picture shows on at least
    // one of the two.
    EXPECT_EQ(engine::smartart_image_probe()(input(c.png)), c.on_black || c.on_white) << c.name;
  }
}

}  // namespace
}  // namespace smartart_image_probe_test
