// Names of new numbered parts: one above the highest number in use in the
// folder and stem asked for, whatever the other parts are called.
#include "engine/document/part_numbering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "media/part_names.h"
#include "opc/package.h"

namespace kavlo::engine {
namespace part_numbering_test {
namespace {

TEST(PartNumbering, ContinuesAfterTheHighestNumberInUse) {
  const struct {
    const char* name;
    std::vector<std::string> parts;
    std::string expected;
  } rows[] = {
      {"no part yet", {"/ppt/presentation.xml"}, "/ppt/slides/slide1.xml"},
      {"gaps are not refilled", {"/ppt/slides/slide2.xml", "/ppt/slides/slide9.xml"}, "/ppt/slides/slide10.xml"},
      {"folder and stem ignore ASCII case", {"/PPT/Slides/SLIDE7.xml"}, "/ppt/slides/slide8.xml"},
      {"any extension counts", {"/ppt/slides/slide4.bin"}, "/ppt/slides/slide5.xml"},
      {"other folders, stems and shapes of name do not",
       {"/ppt/slides/sub/slide40.xml", "/ppt/slidesx/slide41.xml", "/ppt/slides/slides42.xml",
        "/ppt/slides/slide43", "/ppt/slides/slide0.xml", "/ppt/slides/slide3x.xml", "/ppt/notesSlides/slide44.xml"},
       "/ppt/slides/slide1.xml"},
      {"numbers past u64 count for none", {"/ppt/slides/slide99999999999999999999.xml"}, "/ppt/slides/slide1.xml"},
      {"after the largest u64 the lowest free number",
       {"/ppt/slides/slide18446744073709551615.xml", "/ppt/slides/slide1.xml", "/ppt/slides/slide2.xml"},
       "/ppt/slides/slide3.xml"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    opc::Package package;
    for (const std::string& name : row.parts) package.set_part_bytes(name, std::string("x"));
    EXPECT_EQ(next_part_name_after_highest(package, "/ppt/slides", "slide", "xml"), row.expected);
  }
}

// The highest number in use is kept by the package's part map as its parts
// change, and by the copies that share them: a name chosen after additions,
// removals and copies is the one a walk over every name gives.
TEST(PartNumbering, NamesFollowAdditionsRemovalsAndCopies) {
  // The name a walk over every part gives.
  auto walked = [](const opc::Package& package, std::string_view folder, std::string_view stem) {
    std::uint64_t largest = 0;
    const std::string directory = "/" + std::string(folder.substr(1));
    package.parts.for_each([&](const opc::PartMap::Entry& e) {
      if (auto n = media::part_name_number(e.key, directory, stem)) largest = std::max(largest, *n);
    });
    return directory + "/" + std::string(stem) + std::to_string(largest + 1) + ".xml";
  };
  const struct {
    std::string_view folder, stem;
  } families[] = {{"/ppt/slides", "slide"}, {"/ppt/notesSlides", "notesSlide"}, {"/ppt/slides", "Slide"},
                  {"/ppt/slides", "slide1"}, {"/ppt/slides", ""}, {"/ppt/media", "image"}};
  auto check = [&](const opc::Package& package) {
    for (const auto& f : families) {
      SCOPED_TRACE(std::string(f.folder) + " " + std::string(f.stem));
      EXPECT_EQ(next_part_name_after_highest(package, f.folder, f.stem, "xml"), walked(package, f.folder, f.stem));
    }
  };
  opc::Package package;
  for (int i = 1; i <= 300; ++i) {
    package.set_part_bytes("/ppt/slides/slide" + std::to_string(i) + ".xml", std::string("x"));
    if (i % 3 == 0) package.set_part_bytes("/ppt/notesSlides/notesSlide" + std::to_string(i) + ".xml", std::string("n"));
  }
  package.set_part_bytes("/ppt/slides/12.xml", std::string("digits alone"));
  package.set_part_bytes("/ppt/media/image7.png", std::string("p"));
  check(package);

  // A copy shares the map until either changes.
  opc::Package copy = package;
  ASSERT_TRUE(copy.take_part_bytes("/ppt/slides/slide300.xml"));
  copy.set_part_bytes("/PPT/SLIDES/SLIDE512.XML", std::string("upper case"));
  ASSERT_TRUE(package.take_part_bytes("/ppt/notesSlides/notesSlide300.xml"));
  check(package);
  check(copy);
  EXPECT_EQ(next_part_name_after_highest(copy, "/ppt/slides", "slide", "xml"), "/ppt/slides/slide513.xml");
  EXPECT_EQ(next_part_name_after_highest(package, "/ppt/slides", "slide", "xml"), "/ppt/slides/slide301.xml");
  EXPECT_EQ(next_part_name_after_highest(package, "/ppt/notesSlides", "notesSlide", "xml"),
            "/ppt/notesSlides/notesSlide298.xml");

  // The highest removed, names fall back to the next highest; replacing a
  // part's bytes keeps its number.
  ASSERT_TRUE(copy.take_part_bytes("/PPT/SLIDES/SLIDE512.XML"));
  copy.set_part_bytes("/ppt/slides/slide299.xml", std::string("replaced"));
  check(copy);
  EXPECT_EQ(next_part_name_after_highest(copy, "/ppt/slides", "slide", "xml"), "/ppt/slides/slide300.xml");
  for (int i = 1; i <= 299; ++i) ASSERT_TRUE(copy.take_part_bytes("/ppt/slides/slide" + std::to_string(i) + ".xml"));
  check(copy);
  EXPECT_EQ(next_part_name_after_highest(copy, "/ppt/slides", "slide", "xml"), "/ppt/slides/slide1.xml");
  check(package);
}

}  // namespace
}  // namespace part_numbering_test
}  // namespace kavlo::engine
