// Names of new numbered parts: one above the highest number in use in the
// folder and stem asked for, whatever the other parts are called.
#include "engine/part_numbering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavlo::engine {
namespace {

// Each row fills a package with part names and asks for the next slide name. Numbering starts at
// 1, and slide0.xml does not count as a numbered part. The largest u64 has no successor, so the
// last row falls back to a search from the bottom: 1 and 2 are taken, which gives 3.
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
    // The one-byte content is not XML, so the rows hold only if numbering goes by part names and
    // never parses a part.
    for (const std::string& name : row.parts) package.set_part_bytes(name, std::string("x"));
    EXPECT_EQ(next_part_name_after_highest(package, "/ppt/slides", "slide", "xml"), row.expected);
  }
}

}  // namespace
}  // namespace kavlo::engine
