// The prefixes an element text uses: inside a capture scope they come from
// one scan of the scope's whole input, and must equal what a scan of the
// element's own text finds, for every element of the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dml/text/error.h"
#include "dml/text/read_support.h"
#include "xml/reader.h"

namespace kavlo::dml::text {
namespace used_prefixes_test {
namespace {

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Every element's text in `input`, by the XML reader.
std::vector<std::string_view> element_texts(std::string_view input) {
  std::vector<std::string_view> out;
  std::vector<std::size_t> open;
  xml::Reader reader(input);
  for (;;) {
    auto e = reader.next();
    if (!e || e->kind == xml::EventKind::Eof) break;
    if (e->kind == xml::EventKind::EmptyTag) out.push_back(e->raw);
    if (e->kind == xml::EventKind::StartTag) {
      open.push_back(e->start);
    }
    if (e->kind == xml::EventKind::EndTag && !open.empty()) {
      out.push_back(input.substr(open.back(), e->end - open.back()));
      open.pop_back();
    }
  }
  return out;
}

TEST(UsedPrefixes, ScopeIndexAgreesWithDirectScan) {
  const std::string inputs[] = {
      "<p:txBody xmlns:p=\"urn:p\" xmlns:a=\"urn:a\"><a:bodyPr/><a:p><a:r><a:rPr r:x=\"1\" b=\"1\"/>"
      "<a:t>x &gt; y</a:t></a:r><!-- <b:c/> --><a:fld id=\"1\"><?pi <c:d/>?><a:t><![CDATA[<e:f/>]]></a:t></a:fld>"
      "</a:p></p:txBody>",
      "<a:lstStyle xmlns:a=\"urn:a\"><a:lvl1pPr marL='0' q:v='a>b'><a:defRPr xmlns:a=\"urn:a\"/></a:lvl1pPr>"
      "<lvl2pPr xmlns=\"urn:a\"><defRPr/></lvl2pPr></a:lstStyle>",
      "  <a:p xmlns:a=\"urn:a\"><a:r><a:t xml:space=\"preserve\"> </a:t></a:r><a:endParaRPr/></a:p>  ",
      "<x:root xmlns:x=\"urn:x\"><\xC3\xA9:r/><x:s/></x:root>",
  };
  for (const std::string& input : inputs) {
    const auto texts = element_texts(input);
    ASSERT_FALSE(texts.empty()) << input;
    std::vector<UsedPrefixes> direct;
    for (std::string_view t : texts) {
      auto used = collect_used_prefixes(t);
      ASSERT_TRUE(used) << t;
      direct.push_back(*used);
    }
    CaptureExtentScope scope(input);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      auto used = collect_used_prefixes(texts[i]);
      ASSERT_TRUE(used) << texts[i];
      EXPECT_EQ(sorted(used->prefixes), sorted(direct[i].prefixes)) << texts[i];
      EXPECT_EQ(used->root_name, direct[i].root_name) << texts[i];
      EXPECT_EQ(used->root_declares_a, direct[i].root_declares_a) << texts[i];
      EXPECT_EQ(used->has_root, direct[i].has_root) << texts[i];
    }
  }
}

// A quote where an attribute name should stand opens a value, as the
// reader's tag scan takes it (the attribute reading refuses it later): the
// scan keeps to the tag's quoted runs and notes what follows the tag.
TEST(UsedPrefixes, QuoteWithoutAttributeNameOpensAValue) {
  struct Row {
    std::string text;
    std::vector<std::string> prefixes;
  };
  const Row rows[] = {
      {R"(<a:p><a:r "="/><b:x/></a:p>)", {"a", "b"}},
      {R"(<a:p><a:r "x"/><c:y/></a:p>)", {"a", "c"}},
      {R"(<a:p><a:r '"'/><d:y/></a:p>)", {"a", "d"}},
      {R"(<a:p><a:r k="1" "x" q:v="2"/><e:y/></a:p>)", {"a", "e", "q"}},
      {R"(<a:p><a:r ="x"/><f:y/></a:p>)", {"a", "f"}},
  };
  for (const auto& row : rows) {
    auto used = collect_used_prefixes(row.text);
    ASSERT_TRUE(used) << row.text;
    EXPECT_EQ(sorted(used->prefixes), sorted(row.prefixes)) << row.text;
    EXPECT_EQ(used->root_name, "a:p") << row.text;
  }
}

TEST(UsedPrefixes, BadNameFailsInsideAScopeAsOutside) {
  const std::string input = "<a:p xmlns:a=\"urn:a\"><a:r \xFF:x=\"1\"/></a:p>";
  auto outside = collect_used_prefixes(input);
  CaptureExtentScope scope(input);
  auto inside = collect_used_prefixes(input);
  ASSERT_FALSE(outside);
  ASSERT_FALSE(inside);
  EXPECT_EQ(format_text_error(inside.error()), format_text_error(outside.error()));
}

}  // namespace
}  // namespace used_prefixes_test
}  // namespace kavlo::dml::text
