/*
 * Checks how unused numbered part names are handed out for one directory and stem. The helper
 * feeds a list of existing names to a new allocator, and next_free_part_name then draws names from
 * it. The cases cover which existing names count, how the directory is normalised, and what
 * happens at the largest number.
 */
#include "media/part_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavlo::media {
namespace {

// The callback refers to the local names vector, so it is valid only while this call runs.
PartNameAllocator allocator_over(std::string_view directory, std::string_view stem, std::vector<std::string> names) {
  return new_part_name_allocator(directory, stem, [&](const std::function<void(std::string_view)>& visit) {
    for (const auto& name : names) visit(name);
  });
}

TEST(PartNameAllocator, ContinuesAfterTheHighestNumber) {
  // Numbering goes on from 3 and leaves the gap at 2 unfilled; png and jpeg names share one
  // sequence.
  auto a = allocator_over("/ppt/media", "image", {"/ppt/media/image1.png", "/ppt/media/image3.jpeg"});
  EXPECT_EQ(next_free_part_name(a, "png"), "/ppt/media/image4.png");
  EXPECT_EQ(next_free_part_name(a, "jpeg"), "/ppt/media/image5.jpeg");
}

TEST(PartNameAllocator, CountsOnlyWellFormedNamesOfItsDirectoryAndStem) {
  struct Case {
    std::string directory;
    std::string stem;
    std::vector<std::string> names;
    std::string expected;
  };
  // Matching ignores case, and leading zeros are read as a number, so image007 leads to 8. Names
  // with no number, no extension, a zero or a subdirectory do not count.
  const Case cases[] = {
      {"ppt/media", "image", {"/PPT/Media/IMAGE9.PNG"}, "/ppt/media/image10.png"},
      {"/ppt/media", "image",
       {"/ppt/media/image.png", "/ppt/media/image2", "/ppt/media/image5.", "/ppt/media/image0.png",
        "/ppt/media/sub/image8.png", "/ppt/media/imageX7.png", "/ppt/media/media2.mp4"},
       "/ppt/media/image1.png"},
      {"/ppt/media/", "media", {"/ppt/media/media2.mp4"}, "/ppt/media/media3.png"},
      {"/ppt/media", "image", {"/ppt/media/image2.backup.png"}, "/ppt/media/image3.png"},
      {"/ppt/media", "image", {"/ppt/media/image007.png"}, "/ppt/media/image8.png"},
      {"/", "foo", {"/foo4.xml"}, "/foo5.png"},
      {"", "foo", {"/foo4.xml"}, "/foo5.png"},
      {"/ppt/media", "image", {"/ppt/media/image99999999999999999999999.png"}, "/ppt/media/image1.png"},
      {"/ppt/media", "image", {"/ppt/media/image18446744073709551615.png"}, "/ppt/media/image1.png"},
  };
  for (const auto& c : cases) {
    auto a = allocator_over(c.directory, c.stem, c.names);
    EXPECT_EQ(next_free_part_name(a, "png"), c.expected) << c.directory << " " << c.stem;
  }
}

TEST(PartNameAllocator, NeverRepeatsAndWrapsAfterTheLargestNumber) {
  // 18446744073709551615 is the largest 64-bit unsigned value. The counter restarts at 1, and as
  // p1 is taken the first name given is p2.
  auto a = allocator_over("/x", "p", {"/x/p18446744073709551615.xml", "/x/p1.xml"});
  EXPECT_EQ(a.next, 1u);
  EXPECT_EQ(next_free_part_name(a, "xml"), "/x/p2.xml");
  EXPECT_EQ(next_free_part_name(a, "xml"), "/x/p3.xml");
}

}  // namespace
}  // namespace kavlo::media
