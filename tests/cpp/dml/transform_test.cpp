/*
 * Checks that DrawingML transforms survive reading and writing, turning both results and errors
 * into text so that one string comparison covers either. round_trip takes a text through a read, a
 * write and a second read, and the table of normal forms and the comparison of spacings both rest
 * on it. The error table calls the reader directly, because it needs the error without a stage
 * prefix. A last case builds the model by hand, to reach a failure of the writer.
 */
#include <gtest/gtest.h>

#include <string>

#include "dml/transform.h"

namespace kavlo::dml {
namespace transform_test {
namespace {

// Failures come back as text that names the stage, so a table row shows what went wrong instead of
// just differing. The name goes to the writer alone; an input rooted at another element, such as
// p:xfrm, must pass its own name to get the same tag back.
std::string round_trip(std::string_view text, std::string_view name = "a:xfrm") {
  auto t = read_transform(text);
  if (!t) return "error: " + format_transform_error(t.error());
  std::string out;
  if (auto ok = write_transform(out, *t, name); !ok) return "write error: " + format_transform_error(ok.error());
  auto again = read_transform(out);
  // The second read catches output that parses but means something else. A loss in the first read
  // passes here, and is caught by the expected text of the caller.
  if (!again || !(*again == *t)) return "re-read differs: " + out;
  return out;
}

struct Row {
  const char* input;
  const char* output;
};

// Expected outputs are normal forms: "+60000" loses its sign, "true" becomes "1", a false flip
// disappears and a:off moves ahead of a:ext. Where a child is repeated or holds text, the children
// come back as they were.
TEST(Transform, RoundTrips) {
  const Row rows[] = {
      {"<a:xfrm/>", "<a:xfrm/>"},
      {R"(<a:xfrm rot="+60000" flipV="true"/>)", R"(<a:xfrm rot="60000" flipV="1"/>)"},
      {R"(<a:xfrm rot="-2147483648"/>)", R"(<a:xfrm rot="-2147483648"/>)"},
      {R"(<a:xfrm flipV="1" flipH="0"/>)", R"(<a:xfrm flipV="1"/>)"},
      {R"(<a:xfrm><a:ext cx="2" cy="3"/><a:off x="-1" y="0"/></a:xfrm>)",
       R"(<a:xfrm><a:off x="-1" y="0"/><a:ext cx="2" cy="3"/></a:xfrm>)"},
      {R"(<a:xfrm><a:off x="1" y="1"/><a:ext cx="2" cy="3"/><a:off/></a:xfrm>)",
       R"(<a:xfrm><a:off x="1" y="1"/><a:ext cx="2" cy="3"/><a:off/></a:xfrm>)"},
      {R"(<a:xfrm><a:off x="1" y="1"> <!-- c --> </a:off></a:xfrm>)", R"(<a:xfrm><a:off x="1" y="1"/></a:xfrm>)"},
      {R"(<a:xfrm><a:off x="1" y="1">z</a:off></a:xfrm>)", R"(<a:xfrm><a:off x="1" y="1">z</a:off></a:xfrm>)"},
      {R"(<a:xfrm><u/><a:off x="1" y="1"/><a:chExt cx="1" cy="1"/><v/></a:xfrm>)",
       R"(<a:xfrm><u/><a:off x="1" y="1"/><a:chExt cx="1" cy="1"/><v/></a:xfrm>)"},
      // Attributes the model does not type are kept, on the transform and on its children.
      {R"(<a:xfrm q:z="1" xmlns:q="urn:q" rot="5"><a:off x="1" y="2" k="3"/></a:xfrm>)",
       R"(<a:xfrm rot="5" q:z="1" xmlns:q="urn:q"><a:off x="1" y="2" k="3"/></a:xfrm>)"},
  };
  for (const auto& row : rows) EXPECT_EQ(round_trip(row.input), row.output) << row.input;
  // Zero rotation and a false flip are defaults, so neither is written.
  EXPECT_EQ(round_trip(R"(<p:xfrm rot="0" flipH="false"><a:off x="1" y="2"/><a:ext cx="3" cy="4"/></p:xfrm>)", "p:xfrm"),
            R"(<p:xfrm><a:off x="1" y="2"/><a:ext cx="3" cy="4"/></p:xfrm>)");
}

// 2147483648 is one above the 32-bit signed maximum and is refused, while the minimum passes in
// the round trips. Messages end with the raw attribute value, so an empty one ends after the colon
// and space.
TEST(Transform, Errors) {
  const Row rows[] = {
      {R"(<a:xfrm rot="1.5"/>)", "DrawingML xfrm has invalid @rot: 1.5"},
      {R"(<a:xfrm rot=""/>)", "DrawingML xfrm has invalid @rot: "},
      {R"(<a:xfrm rot="+"/>)", "DrawingML xfrm has invalid @rot: +"},
      {R"(<a:xfrm rot="2147483648"/>)", "DrawingML xfrm has invalid @rot: 2147483648"},
      {R"(<a:xfrm flipH="yes"/>)", "DrawingML xfrm has invalid @flipH: yes"},
      {R"(<a:xfrm><a:ext cx="-1" cy="0"/></a:xfrm>)", "DrawingML ext has invalid @cx: -1"},
      {R"(<a:xfrm><a:ext cx="1"/></a:xfrm>)", "DrawingML ext requires @cy"},
      {R"(<a:xfrm><a:off x="1" y="q"/></a:xfrm>)", "DrawingML off has invalid @y: q"},
      {R"(<a:spPr/>)", "unexpected DrawingML transform element: a:spPr"},
      {"<a:xfrm>", "missing required element: closing a:xfrm"},
      {"", "missing required element: a:xfrm"},
  };
  for (const auto& row : rows) {
    auto t = read_transform(row.input);
    ASSERT_FALSE(t) << row.input;
    EXPECT_EQ(format_transform_error(t.error()), row.output) << row.input;
  }
}

// The pairs written in their plain form (name="digits" after one space)
// and the same pairs written with two spaces give the same transform or the
// same error.
TEST(Transform, PlainPairsReadAsTheGeneralReadingDoes) {
  // Valid and invalid inputs are mixed on purpose, with the 64-bit limits and one step beyond the
  // upper one.
  const char* const pairs[] = {
      R"(<a:off x="1" y="2"/>)",
      R"(<a:off x="-914400" y="+7"/>)",
      R"(<a:ext cx="0" cy="9223372036854775807"/>)",
      R"(<a:chOff x="-9223372036854775808" y="0"/><a:chExt cx="5" cy="6"/>)",
      R"(<a:off x="1" y="2"/><a:ext cx="3" cy="4"/>)",
      R"(<a:ext cx="-1" cy="0"/>)",
      R"(<a:ext cx="1" cy="-0"/>)",
      R"(<a:off x="9223372036854775808" y="0"/>)",
      R"(<a:off x="1-2" y="0"/>)",
      R"(<a:off x="" y="0"/>)",
      R"(<a:off x="+" y="0"/>)",
      R"(<a:off y="1" x="2"/>)",
      R"(<a:off x="1"/>)",
      R"(<a:off x="1" y="2" z="3"/>)",
      R"(<a:off x="1" x="2"/>)",
      R"(<a:off x="1" y="2" />)",
      R"(<a:off x='1' y='2'/>)",
      R"(<a:off x="1" y="2"></a:off>)",
      R"(<a:off x="&#49;" y="2"/>)",
  };
  for (const char* pair : pairs) {
    const std::string plain = std::string("<a:xfrm>") + pair + "</a:xfrm>";
    std::string general = plain;
    // Doubles the space before each attribute: x="1" y="2" gets two spaces ahead of x and of y.
    // The insertion pushes the equals sign one place right, so adding 1 finds it again, and the
    // step of 3 then passes the opening quote.
    for (std::size_t at = general.find("=\"", 0); at != std::string::npos; at = general.find("=\"", at + 3)) {
      const std::size_t space = general.rfind(' ', at);
      general.insert(space, " ");
      at += 1;
    }
    for (std::size_t at = general.find("='", 0); at != std::string::npos; at = general.find("='", at + 3)) {
      const std::size_t space = general.rfind(' ', at);
      general.insert(space, " ");
      at += 1;
    }
    // Without a changed text the comparison below would prove nothing.
    ASSERT_NE(plain, general) << pair;
    auto a = read_transform(plain);
    auto b = read_transform(general);
    // Must stop the test on a mismatch, since the branches below read the value or the error of
    // both results.
    ASSERT_EQ(static_cast<bool>(a), static_cast<bool>(b)) << plain << " / " << general;
    if (a) {
      EXPECT_TRUE(*a == *b) << plain;
      EXPECT_EQ(round_trip(plain), round_trip(general)) << plain;
    } else {
      EXPECT_EQ(format_transform_error(a.error()), format_transform_error(b.error())) << plain;
    }
  }
}

TEST(Transform, StrayFragmentFailsTheWrite) {
  Transform2D t;
  t.opaque = {{"<x/>", 5}};
  // Text already in the buffer shows that a failed write leaves it as it was.
  std::string out = "k";
  auto ok = write_transform(out, t);
  ASSERT_FALSE(ok);
  EXPECT_EQ(out, "k");
}

}  // namespace
}  // namespace transform_test
}  // namespace kavlo::dml
