// The media inventory lists every part under "/ppt/media/" in any letter
// case and nothing else, in a package of many parts where most chunks of
// the part map hold no media, and lists them again exactly after copies of
// the package gain, lose or rename media parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/media.h"
#include "opc/package.h"

namespace kavlo::engine {
namespace media_inventory_test {
namespace {

const std::string kPngHead = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + std::string(17, '\0');

opc::Package package_of_slides(int count) {
  opc::Package package;
  for (int n = 1; n <= count; ++n)
    package.set_part_bytes("/ppt/slides/slide" + std::to_string(n) + ".xml", std::string("<p:sld/>"));
  return package;
}

std::vector<std::string> media_names_of(const opc::Package& package) {
  std::vector<std::string> names;
  const ImageStore store = inventory_media_parts(package);
  for (const ImageStoreEntry& e : store.entries()) names.push_back(e.part_name);
  return names;
}

TEST(MediaInventory, ListsExactlyTheMediaFolder) {
  struct Case {
    const char* label;
    std::vector<std::string> added;
    std::vector<std::string> removed;
    std::vector<std::string> expected;  // in part-name order
  };
  const std::vector<Case> cases = {
      {"none", {}, {}, {}},
      {"one", {"/ppt/media/image1.png"}, {}, {"/ppt/media/image1.png"}},
      {"letter case and a subfolder",
       {"/PPT/Media/image2.png", "/ppt/media/sub/image3.png", "/ppt/media/image1.png"},
       {},
       {"/PPT/Media/image2.png", "/ppt/media/image1.png", "/ppt/media/sub/image3.png"}},
      {"look-alike folders", {"/ppt/mediax/image1.png", "/ppt/image1.png", "/media/image1.png"}, {}, {}},
      {"added then removed",
       {"/ppt/media/image1.png", "/ppt/media/image2.png"},
       {"/ppt/media/image1.png"},
       {"/ppt/media/image2.png"}},
  };
  // Enough parts for the map to spread them over many chunks.
  const opc::Package base = package_of_slides(600);
  ASSERT_TRUE(media_names_of(base).empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    opc::Package package = base;
    for (const std::string& name : c.added) package.set_part_bytes(name, kPngHead);
    // The inventory of a copy changed after its chunks were looked at.
    (void)media_names_of(package);
    for (const std::string& name : c.removed) ASSERT_TRUE(package.take_part_bytes(name).has_value());
    EXPECT_EQ(media_names_of(package), c.expected);
    EXPECT_TRUE(media_names_of(base).empty());
  }
}

// The names for new media continue after the highest number in use, in
// the media folder only.
TEST(MediaInventory, NumbersNewNamesAfterTheMediaFolder) {
  opc::Package package = package_of_slides(600);
  package.set_part_bytes("/ppt/media/image7.png", kPngHead);
  package.set_part_bytes("/ppt/other/image40.png", kPngHead);
  ImageStore store = inventory_media_parts(package);
  EXPECT_EQ(next_free_part_name(store.image_names, "png"), "/ppt/media/image8.png");
  opc::Package more = package;
  more.set_part_bytes("/ppt/media/image12.png", kPngHead);
  ImageStore again = inventory_media_parts(more);
  EXPECT_EQ(next_free_part_name(again.image_names, "png"), "/ppt/media/image13.png");
}

}  // namespace
}  // namespace media_inventory_test
}  // namespace kavlo::engine
