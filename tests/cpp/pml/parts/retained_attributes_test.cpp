// The attributes a reader keeps of a tag: every one decoded, without the
// declarations of the fixed prefixes the writer puts back itself. A tag in
// the plain form and the same tag with a blank before its end keep the same
// list or give the same error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dml/attribute_table.h"
#include "pml/parts/retained.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace retained_attributes_test {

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

// The list kept is every attribute as the general collection decodes it,
// less the fixed declarations and the names a reader takes itself, and a
// tag that collection refuses is refused with the same message, the error of
// an attribute before the first name written twice or the first malformed one
// included.
TEST(RetainedAttributes, KeepWhatTheGeneralCollectionGivesLessTakenNames) {
  const std::string areas[] = {
      "",
      " type=\"title\" idx=\"1\" orient=\"vert\"",
      " xmlns:p=\"urn:p\" k=\"v\" type=\"a\tb\"",
      " x:type=\"t\" type=\"&#98;ody\"",
      " v=\"&bogus;\" w=\"1\" w=\"2\"",
      " w=\"1\" w=\"2\" v=\"&bogus;\"",
      " w=\"1\" w=\"2\" v=",
      " v=\"\xFF\" w",
      " type=\"&bogus;\" k=\"v\"",
  };
  for (const std::string& area : areas) {
    const std::string text = "<p:ph" + area + "/>";
    SCOPED_TRACE(text);
    xml::Reader reader(text);
    auto tag = reader.next();
    ASSERT_TRUE(tag);
    auto general = xml::collect_attributes(*tag);
    const dml::AttributeTable table(*tag);
    auto kept = pml::collect_retained_attributes(table, {"p", "a", "r", "mc"}, {"type", "idx"});
    auto all = pml::collect_retained_attributes(*tag, {"p", "a", "r", "mc"});
    ASSERT_EQ(kept.has_value(), general.has_value());
    ASSERT_EQ(all.has_value(), general.has_value());
    if (!general) {
      EXPECT_EQ(kept.error().message(), general.error().message());
      EXPECT_EQ(all.error().message(), general.error().message());
      continue;
    }
    std::string want_kept, want_all, got_kept, got_all;
    for (const auto& [name, value] : *general) {
      if (name == "xmlns:p") continue;
      want_all += "[" + name + "=" + value + "]";
      if (name != "type" && name != "idx") want_kept += "[" + name + "=" + value + "]";
    }
    for (const auto& a : *kept) got_kept += "[" + a.name + "=" + a.value + "]";
    for (const auto& a : *all) got_all += "[" + a.name + "=" + a.value + "]";
    EXPECT_EQ(got_kept, want_kept);
    EXPECT_EQ(got_all, want_all);
  }
}

}  // namespace

}  // namespace retained_attributes_test
