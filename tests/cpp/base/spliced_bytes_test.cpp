// Spliced buffers: the bytes are the source's with one stretch replaced,
// and the buffer tells what it kept only of the very buffer and range it
// was made from.
#include "base/bytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <cstdint>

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

// Bytes spliced again and again from long ones: they read as the same
// edits of a plain string read, whole, in ranges and in slices, and are
// never deferred.
TEST(SplicedBytes, ReadAsTheEditedTextAfterManySplices) {
  std::string expected;
  for (int i = 0; expected.size() < 20000; ++i) expected += "<e n=\"" + std::to_string(i) + "\"/>";
  SharedBytes bytes(expected);
  struct Edit {
    const char* what;
    std::size_t at;       // where the replaced stretch starts, from the front
    std::size_t removed;  // how many bytes it holds
    std::string middle;
  };
  std::vector<Edit> edits = {
      {"inserted at the front", 0, 0, "<first/>"},
      {"removed from the middle", 9000, 700, ""},
      {"replaced across the middle", 4090, 20, std::string(5000, 'm')},
      {"inserted at the end", SIZE_MAX, 0, "<last/>"},
      {"removed at the front", 0, 30, ""},
  };
  // And a long run of appends before a fixed end, as a list grows.
  for (int i = 0; i < 300; ++i) edits.push_back({"appended", SIZE_MAX - 12, 0, "<a" + std::to_string(i) + "/>"});
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    const std::size_t at = e.at >= SIZE_MAX - 12 ? expected.size() - (SIZE_MAX - e.at) : e.at;
    const std::size_t back = expected.size() - at - e.removed;
    const SharedBytes before = bytes;
    bytes = SharedBytes::spliced(before, at, e.middle, back);
    expected.replace(at, e.removed, e.middle);
    EXPECT_FALSE(bytes.is_deferred());
    EXPECT_TRUE(bytes.check().has_value());
    ASSERT_EQ(bytes.size(), expected.size());
    const auto kept = bytes.kept_of(before);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->front, at);
    EXPECT_EQ(kept->back, back);
    std::string scratch;
    for (std::size_t from : {std::size_t{0}, at, at + e.middle.size(), expected.size() / 2, expected.size() - 1})
      for (std::size_t length : {1, 13, 4096, 9000})
        EXPECT_EQ(bytes.range_view(from, length, scratch), std::string_view(expected).substr(from, length));
    EXPECT_EQ(bytes.range_view(expected.size(), 5, scratch), "");
    EXPECT_EQ(bytes.slice(at, 4100).view(), std::string_view(expected).substr(at, 4100));
  }
  EXPECT_EQ(bytes.view(), expected);
  EXPECT_EQ(std::string_view(bytes.buffer() ? *bytes.buffer() : std::string()), expected);
}

// Long stretches kept are shared with the source, not copied; short ones
// next to the new bytes are copied with them.
TEST(SplicedBytes, ShareTheLongStretchesTheyKeep) {
  const SharedBytes source(std::string(100000, 'a') + std::string(100000, 'b'));
  const SharedBytes spliced = SharedBytes::spliced(source, 100000, "<new/>", 100000);
  EXPECT_TRUE(spliced.held_in_pieces());
  EXPECT_EQ(spliced.data_if_whole(), nullptr);
  std::string scratch;
  EXPECT_EQ(spliced.range_view(10, 100, scratch).data(), source.data() + 10);
  EXPECT_EQ(spliced.range_view(spliced.size() - 100, 100, scratch).data(), source.data() + source.size() - 100);
  // Across the new bytes the range is put together.
  EXPECT_EQ(spliced.range_view(99998, 10, scratch), "aa<new/>bb");
  EXPECT_FALSE(source.held_in_pieces());
  EXPECT_EQ(source.data_if_whole(), source.data());
}

}  // namespace
}  // namespace kavlo::base
