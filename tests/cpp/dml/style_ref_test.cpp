/*
 * Runs style references from text through the reader, the writer and the reader again, and
 * compares the result with an expected string or error message. The round-trip helper folds each
 * failure into the string it returns, so one equality check per row covers reading, writing and
 * reading again. Separate tests look at how a second colour is held in the model and at the exact
 * wording of refusals.
 */
#include <gtest/gtest.h>

#include <string>

#include "dml/style_ref.h"

namespace kavlo::dml {
namespace style_ref_test {
namespace {

// Failures come back as prefixed text, so a row that fails shows the reader's or writer's own
// message in the mismatch.
std::string round_trip(std::string_view text) {
  auto ref = read_style_reference(text);
  if (!ref) return "error: " + format_style_reference_error(ref.error());
  std::string out;
  if (auto ok = write_style_reference(out, *ref); !ok) return "write error: " + format_style_reference_error(ok.error());
  // The second read compares models, not text: output that parses but has lost or altered a value
  // is reported here.
  auto again = read_style_reference(out);
  if (!again || !(*again == *ref)) return "re-read differs: " + out;
  return out;
}

// The writer puts idx first, in plain decimal ("+3" becomes "3"), and uses the prefix a whatever
// the input had. Child order is kept, also for an extLst ahead of the colour.
TEST(StyleReference, RoundTrips) {
  struct Row {
    const char* input;
    const char* output;
  };
  const Row rows[] = {
      {R"(<a:fillRef idx="0"/>)", R"(<a:fillRef idx="0"/>)"},
      {R"(<a:fillRef idx="+3"/>)", R"(<a:fillRef idx="3"/>)"},
      {R"(<a:fillRef idx="4294967295"/>)", R"(<a:fillRef idx="4294967295"/>)"},
      {R"(<x:fontRef xmlns:x="u" idx="major"/>)", R"(<a:fontRef idx="major" xmlns:x="u"/>)"},
      {R"(<a:effectRef idx="2"/>)", R"(<a:effectRef idx="2"/>)"},
      {R"(<a:lnRef idx="1"><a:extLst/><a:schemeClr val="accent1"/><a:extLst><b/></a:extLst></a:lnRef>)",
       R"(<a:lnRef idx="1"><a:extLst/><a:schemeClr val="accent1"/><a:extLst><b/></a:extLst></a:lnRef>)"},
      {R"(<a:fillRef idx="1"><a:hslClr hue="1" sat="2" lum="3"/><a:srgbClr val="010203"/></a:fillRef>)",
       R"(<a:fillRef idx="1"><a:hslClr hue="1" sat="2" lum="3"/><a:srgbClr val="010203"/></a:fillRef>)"},
      {R"(<a:fillRef idx="1"><a:srgbClr val="010203"/><a:schemeClr val="bg1"/></a:fillRef>)",
       R"(<a:fillRef idx="1"><a:srgbClr val="010203"/><a:schemeClr val="bg1"/></a:fillRef>)"},
      // An attribute the model does not type stays.
      {R"(<a:fillRef q:z="1" xmlns:q="urn:q" idx="1"/>)", R"(<a:fillRef idx="1" q:z="1" xmlns:q="urn:q"/>)"},
  };
  for (const auto& row : rows) EXPECT_EQ(round_trip(row.input), row.output) << row.input;
}

// Only one colour is typed. The later schemeClr is retained as an opaque item, and its slot of 1
// goes with its place after the colour.
TEST(StyleReference, TwoTypedColoursKeepTheSecondOpaque) {
  auto ref = read_style_reference(R"(<a:fillRef idx="1"><a:srgbClr val="010203"/><a:schemeClr val="bg1"/></a:fillRef>)");
  ASSERT_TRUE(ref);
  ASSERT_TRUE(ref->color);
  ASSERT_EQ(ref->opaque.size(), 1u);
  EXPECT_EQ(ref->opaque[0].slot, 1u);
}

// A numeric idx must fit 32 unsigned bits, so 4294967296 fails where 4294967295 passes above. For
// fontRef the index is a case-sensitive word, so both "Major" and "1" are refused.
TEST(StyleReference, Errors) {
  struct Row {
    const char* input;
    const char* message;
  };
  const Row rows[] = {
      {R"(<a:fillRef idx="4294967296"/>)", "DrawingML fillRef has invalid @idx: 4294967296"},
      {R"(<a:fillRef idx="-1"/>)", "DrawingML fillRef has invalid @idx: -1"},
      {R"(<a:fillRef idx=""/>)", "DrawingML fillRef has invalid @idx: "},
      {R"(<a:fillRef idx="1.5"/>)", "DrawingML fillRef has invalid @idx: 1.5"},
      {R"(<a:fontRef idx="Major"/>)", "DrawingML fontRef has invalid @idx: Major"},
      {R"(<a:fontRef idx="1"/>)", "DrawingML fontRef has invalid @idx: 1"},
      {R"(<a:lnRef/>)", "DrawingML lnRef requires @idx"},
      {R"(<a:bgRef idx="1"/>)", "unexpected DrawingML style-reference element: a:bgRef"},
      {"", "missing required element: DrawingML style reference"},
      {"<!-- only -->", "missing required element: DrawingML style reference"},
      {R"(<a:lnRef idx="1">)", "missing required element: closing DrawingML lnRef"},
      {R"(<a:lnRef idx="1"><a:srgbClr val="12"/></a:lnRef>)",
       "DrawingML RGB colour must be exactly six hexadecimal digits: 12"},
      {R"(<a:lnRef idx="1"><a:srgbClr xmlns:a="urn:x" val="123456"/></a:lnRef>)",
       "invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace"},
  };
  for (const auto& row : rows) {
    auto ref = read_style_reference(row.input);
    ASSERT_FALSE(ref) << row.input;
    EXPECT_EQ(format_style_reference_error(ref.error()), row.message) << row.input;
  }
}

}  // namespace
}  // namespace style_ref_test
}  // namespace kavlo::dml
