/*
 * Cuts one element out of a theme and checks that the fragment can stand alone, with the namespace
 * declarations and markup compatibility policies it inherited from its ancestors written onto it.
 * A helper first locates the element by path and then hands its start and end offsets to the
 * extraction. The first two tests go through that helper to compare fragments and refusals, and
 * the last calls the extraction directly with offsets that fit no element.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/themes/theme_extract.h"
#include "engine/themes/theme_locate.h"

namespace kavlo::engine {
namespace theme_extract_test {
namespace {

using Path = std::vector<std::string_view>;

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Locates `path` in `payload` and extracts it.
std::expected<std::string, KavloError> extract(const std::string& payload, const Path& path) {
  auto found = locate_theme_element(payload, path);
  if (!found) return std::unexpected(found.error());
  // Locating can succeed and still find nothing. That is turned into an error here so the empty
  // result is never dereferenced and the case fails with a readable message.
  if (!*found) return std::unexpected(KavloError::InvalidShapeMutation{"test", "not found"});
  // The offsets index into the text that was searched, so the same payload has to be passed to
  // both calls.
  return extract_selected_element(payload, (*found)->start, (*found)->end);
}

// Names are given without a prefix, though the payloads write them as a:theme and so on.
const Path kClrScheme{"theme", "themeElements", "clrScheme"};

TEST(ThemeExtract, AddsInheritedDeclarationsAndPolicies) {
  struct Case {
    std::string name;
    std::string payload;
    Path path;
    std::string fragment;
  };
  // Additions follow a fixed order: the element's own attributes, then inherited policies, then
  // namespace declarations. The doubled space in the empty-element case is the tag's own space
  // followed by the one that comes with the addition. Inherited values keep their escaping, so
  // urn:x&amp; is copied as written. In the last case the bytes E3 80 80 are U+3000, which XML
  // itself does not treat as white space; both x and y must still be recognised as prefixes in
  // use.
  const Case cases[] = {
      {"root declarations follow the element's own attributes",
       "<a:theme xmlns:a=\"" + kA + "\" xmlns:r=\"urn:r\"><a:themeElements>"
       "<a:clrScheme name=\"X\"><a:dk1/></a:clrScheme></a:themeElements></a:theme>",
       kClrScheme,
       "<a:clrScheme name=\"X\" xmlns:a=\"" + kA + "\" xmlns:r=\"urn:r\"><a:dk1/></a:clrScheme>"},
      {"an own redeclaration is not repeated",
       "<a:theme xmlns:a=\"" + kA + "\" xmlns:r=\"urn:r\"><a:themeElements>"
       "<a:clrScheme xmlns:a=\"" + kA + "\" name=\"X\"/></a:themeElements></a:theme>",
       kClrScheme,
       "<a:clrScheme xmlns:a=\"" + kA + "\" name=\"X\" xmlns:r=\"urn:r\"/>"},
      {"an empty-element tag takes the additions before its />",
       "<a:theme xmlns:a=\"" + kA + "\"><a:themeElements><a:clrScheme name=\"X\" /></a:themeElements></a:theme>",
       kClrScheme,
       "<a:clrScheme name=\"X\"  xmlns:a=\"" + kA + "\"/>"},
      {"an inherited Ignorable policy comes with its prefixes",
       "<a:theme xmlns:a=\"" + kA + "\" xmlns:mc=\"" + kMc + "\" xmlns:x=\"urn:x&amp;\" mc:Ignorable=\"x\">"
       "<a:themeElements><a:clrScheme name=\"X\"/></a:themeElements></a:theme>",
       kClrScheme,
       "<a:clrScheme name=\"X\" mc:Ignorable=\"x\" xmlns:a=\"" + kA + "\" xmlns:mc=\"" + kMc +
           "\" xmlns:x=\"urn:x&amp;\"/>"},
      {"a policy repeated exactly is written once",
       "<a:theme xmlns:a=\"" + kA + "\" xmlns:mc=\"" + kMc + "\" xmlns:x=\"urn:x\" mc:Ignorable=\"x\">"
       "<a:themeElements mc:Ignorable=\"x\"><a:clrScheme name=\"X\"/></a:themeElements></a:theme>",
       kClrScheme,
       "<a:clrScheme name=\"X\" mc:Ignorable=\"x\" xmlns:a=\"" + kA + "\" xmlns:mc=\"" + kMc +
           "\" xmlns:x=\"urn:x\"/>"},
      {"a policy the element carries itself is not added",
       "<a:theme xmlns:a=\"" + kA + "\" xmlns:mc=\"" + kMc + "\" xmlns:x=\"urn:x\" mc:Ignorable=\"x\">"
       "<a:themeElements><a:clrScheme mc:Ignorable=\"x\"/></a:themeElements></a:theme>",
       kClrScheme,
       "<a:clrScheme mc:Ignorable=\"x\" xmlns:a=\"" + kA + "\" xmlns:mc=\"" + kMc + "\" xmlns:x=\"urn:x\"/>"},
      {"a QName policy's items are split at any Unicode white space",
       "<a:theme xmlns:a=\"" + kA + "\" xmlns:mc=\"" + kMc +
           "\" xmlns:x=\"urn:x\" xmlns:y=\"urn:y\" mc:ProcessContent=\"x:p\xE3\x80\x80y:q\">"
           "<a:themeElements><a:clrScheme/></a:themeElements></a:theme>",
       kClrScheme,
       "<a:clrScheme mc:ProcessContent=\"x:p\xE3\x80\x80y:q\" xmlns:a=\"" + kA + "\" xmlns:mc=\"" + kMc +
           "\" xmlns:x=\"urn:x\" xmlns:y=\"urn:y\"/>"},
  };
  for (const auto& c : cases) {
    auto got = extract(c.payload, c.path);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.fragment) << c.name;
  }
}

TEST(ThemeExtract, RefusesWithExactMessages) {
  // Ends inside the root's start tag, after a space, so each case adds its own attribute and
  // closes the tag itself. The tail supplies the element to select, which carries no policy of its
  // own.
  const std::string head = "<a:theme xmlns:a=\"" + kA + "\" xmlns:mc=\"" + kMc + "\" xmlns:x=\"urn:x\" ";
  const std::string tail = "<a:clrScheme/></a:themeElements></a:theme>";
  struct Case {
    std::string payload;
    std::string message;
  };
  // The second case repeats the policy letter for letter but binds x to another namespace in
  // between, so it is not the harmless exact repeat accepted above. A qualified-name policy needs
  // a prefix on each item, which the bare p lacks. A prefix named by an inherited policy must also
  // mean the same at the selected element as where the policy was written.
  const Case cases[] = {
      {head + "mc:Ignorable=\"x\"><a:themeElements mc:Ignorable=\"\">" + tail,
       "apply theme failed: nested markup compatibility policy needs an unsupported merge"},
      {head + "mc:Ignorable=\"x\"><a:themeElements xmlns:x=\"urn:y\" mc:Ignorable=\"x\">" + tail,
       "apply theme failed: nested markup compatibility policy needs an unsupported merge"},
      {head + "mc:Choice=\"x\"><a:themeElements>" + tail,
       "apply theme failed: unsupported inherited markup compatibility policy"},
      {head + "mc:PreserveElements=\"x:a p\"><a:themeElements>" + tail,
       "apply theme failed: unqualified inherited compatibility QName is unsupported"},
      {head + "mc:Ignorable=\"z\"><a:themeElements>" + tail,
       "apply theme failed: inherited compatibility prefix was rebound or undeclared"},
      {head + "mc:Ignorable=\"x\"><a:themeElements xmlns:x=\"urn:other\">" + tail,
       "apply theme failed: inherited compatibility prefix was rebound or undeclared"},
      // A policy on an earlier sibling, not an ancestor, is still checked.
      {head + "><a:themeElements><a:extLst mc:Foo=\"\"/>" + tail,
       "apply theme failed: unsupported inherited markup compatibility policy"},
  };
  for (const auto& c : cases) {
    auto got = extract(c.payload, kClrScheme);
    // Checked first because error() may only be called on a std::expected that holds no value.
    ASSERT_FALSE(got) << c.payload;
    EXPECT_EQ(got.error().message(), c.message) << c.payload;
  }
}

TEST(ThemeExtract, RefusesSpansThePayloadDoesNotHold) {
  const std::string payload = "<a:theme xmlns:a=\"" + kA + "\"><a:themeElements/></a:theme>";
  // Three characters before the end falls inside the closing tag, at "me>": within the text, but
  // no element starts there.
  const std::size_t absent = payload.size() - 3;
  // The spans are one wholly past the end, one that starts in the middle of a tag, and one that
  // starts at the root but ends one past the text. The last pair names its types because a bare 0
  // would deduce int, and the list needs all pairs to have one type.
  for (auto [start, end] : {std::pair{payload.size() + 5, payload.size() + 9}, std::pair{absent, payload.size()},
                            std::pair<std::size_t, std::size_t>{0, payload.size() + 1}}) {
    auto got = extract_selected_element(payload, start, end);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "apply theme failed: selected scheme source is incomplete");
  }
  // The b element is never closed and the offsets lie outside the text as well, so only the start
  // of the message is compared.
  auto broken = extract_selected_element("<a:theme xmlns:a=\"x\"><b></a:theme>", 100, 101);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("apply theme failed: ")) << broken.error().message();
}

}  // namespace
}  // namespace theme_extract_test
}  // namespace kavlo::engine
