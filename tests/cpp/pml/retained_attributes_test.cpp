// The attributes a reader keeps of a tag: every one decoded, without the
// declarations of the fixed prefixes the writer puts back itself. A tag in
// the plain form and the same tag with a blank before its end keep the same
// list or give the same error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pml/parts/retained.h"
#include "xml/reader.h"

using namespace kavlo;

namespace {

std::string retained_of(const std::string& text) {
  xml::Reader reader(text);
  auto tag = reader.next();
  if (!tag) return "tag error: " + tag.error().message();
  auto kept = pml::collect_retained_attributes(*tag, {"p", "a", "r", "mc"});
  if (!kept) return "error: " + kept.error().message();
  std::string out;
  for (const auto& a : *kept) out += "[" + a.name + "=" + a.value + "]";
  return out;
}

TEST(RetainedAttributes, PlainTagsKeptAsTheCursorKeepsThem) {
  const std::string rel(xml::kRelationshipsNamespace);
  std::string many;
  for (int i = 0; i < 9; ++i) many += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {" type=\"title\" idx=\"1\"", "[type=title][idx=1]"},
      {" xmlns:p=\"urn:p\" xmlns:a=\"urn:a\" xmlns:mc=\"urn:mc\" k=\"v\"", "[k=v]"},
      {" xmlns:r=\"" + rel + "\"", ""},
      {" xmlns:r=\"urn:other\"", "[xmlns:r=urn:other]"},
      {" xmlns:x=\"urn:x\" xmlns=\"urn:d\"", "[xmlns:x=urn:x][xmlns=urn:d]"},
      {" v=\"a\tb\nc\rd\"", "[v=a b c d]"},
      {" v=\"\xC3\xA9\"", "[v=\xC3\xA9]"},
      {" v=\"a&amp;b\"", "[v=a&b]"},
      {" v=\"a<b>\"", "[v=a<b>]"},
      {many, "[n0=0][n1=1][n2=2][n3=3][n4=4][n5=5][n6=6][n7=7][n8=8]"},
      {" v='single'", "[v=single]"},
      {" v = \"spaced\"", "[v=spaced]"},
      {" v=\"\xFF\"", "error"},
      {" a=\"1\" v=\"\xE2\x82\"", "error"},
      {" v=\"&bogus;\"", "error"},
      {" v=\"1\" v=\"2\"", "error"},
      {" v=\"1\"w=\"2\"", "error"},
  };
  for (const auto& [area, expected] : cases) {
    const std::string plain = "<p:ph" + area + "/>";
    const std::string general = "<p:ph" + area + " />";
    const std::string got = retained_of(plain);
    EXPECT_EQ(got, retained_of(general)) << plain;
    if (expected == "error") {
      EXPECT_TRUE(got.starts_with("error: ")) << plain << " gave " << got;
    } else {
      EXPECT_EQ(got, expected) << plain;
    }
  }
}

}  // namespace
