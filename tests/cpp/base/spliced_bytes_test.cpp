// Spliced buffers: the bytes are the source's with one stretch replaced,
// and the buffer tells what it kept only of the very buffer and range it
// was made from.
#include "base/bytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace kavlo::base {
namespace {

TEST(SplicedBytes, HoldTheSourceWithOneStretchReplaced) {
  const SharedBytes source(std::string("<list><a/><b/></list>"));
  struct Case {
    const char* what;
    std::size_t front, back;
    std::string middle, expected;
  };
  const Case cases[] = {
      {"appended before the end tag", 14, 7, "<c/>", "<list><a/><b/><c/></list>"},
      {"first entry replaced", 6, 11, "<z/>", "<list><z/><b/></list>"},
      {"all but the ends removed", 6, 7, "", "<list></list>"},
      {"nothing kept", 0, 0, "x", "x"},
      {"everything kept", 14, 7, "", "<list><a/><b/></list>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SharedBytes spliced = SharedBytes::spliced(source, c.front, c.middle, c.back);
    EXPECT_EQ(spliced.view(), c.expected);
    const auto kept = spliced.kept_of(source);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->front, c.front);
    EXPECT_EQ(kept->back, c.back);
    // A slice of the spliced buffer is not what was spliced.
    if (spliced.size() > 1) {
      EXPECT_FALSE(spliced.slice(0, spliced.size() - 1).kept_of(source).has_value());
    }
  }
}

TEST(SplicedBytes, KnowTheirSourceByIdentityAlone) {
  const SharedBytes source(std::string("<p><q/></p>"));
  const SharedBytes spliced = SharedBytes::spliced(source, 3, "<r/>", 4);
  // Equal bytes in another buffer, a slice of the source, a copy of the
  // handle, and buffers that were never spliced.
  EXPECT_FALSE(spliced.kept_of(SharedBytes(std::string(source.view()))).has_value());
  EXPECT_FALSE(spliced.kept_of(source.slice(0, source.size() - 1)).has_value());
  EXPECT_FALSE(spliced.kept_of(SharedBytes()).has_value());
  EXPECT_TRUE(spliced.kept_of(SharedBytes(source)).has_value());
  EXPECT_FALSE(source.kept_of(source).has_value());
  EXPECT_FALSE(spliced.kept_of(spliced).has_value());
  // Splicing a spliced buffer: the new one knows only the one it came from.
  const SharedBytes again = SharedBytes::spliced(spliced, 7, "<s/>", 4);
  EXPECT_EQ(again.view(), "<p><r/><s/></p>");
  EXPECT_TRUE(again.kept_of(spliced).has_value());
  EXPECT_FALSE(again.kept_of(source).has_value());
  // Bytes an outside owner keeps are a source like any other.
  auto owner = std::make_shared<const std::string>("<o></o>");
  const SharedBytes outside = SharedBytes::external(owner, *owner);
  EXPECT_TRUE(SharedBytes::spliced(outside, 3, "x", 4).kept_of(outside).has_value());
  EXPECT_FALSE(SharedBytes::spliced(outside, 3, "x", 4).kept_of(SharedBytes::external(owner, "<o>")).has_value());
}

TEST(SplicedBytes, DoNotKeepTheirSourceAlive) {
  auto source = std::make_unique<SharedBytes>(std::string(4096, 'a'));
  std::weak_ptr<const std::string> buffer = source->buffer();
  const SharedBytes spliced = SharedBytes::spliced(*source, 10, "b", 10);
  source.reset();
  EXPECT_TRUE(buffer.expired());
  EXPECT_EQ(spliced.size(), 21u);
  // A buffer made later, wherever it lies, is not the source.
  const SharedBytes later(std::string(4096, 'a'));
  EXPECT_FALSE(spliced.kept_of(later).has_value());
}

}  // namespace
}  // namespace kavlo::base
