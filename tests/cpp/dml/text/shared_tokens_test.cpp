// Start-tag token lists are shared between equal tags of a read, and an
// edit of one element's tokens never shows in another's; the boxed members
// of the text records read and write as before.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "dml/text/edit.h"
#include "dml/text/equal.h"
#include "dml/text/text_body.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace {

using testing::slide;

const TextRun& run_at(const TextBody& body, std::size_t paragraph, std::size_t item) {
  return std::get<TextRun>(body.paragraphs.at(paragraph).items.at(item));
}

TextBody read(const std::string& xml) {
  auto body = read_text_body(xml, "txBody", slide());
  EXPECT_TRUE(body.has_value()) << (body ? "" : format_text_error(body.error()));
  return body ? std::move(*body) : TextBody{};
}

// The children of a body's root, as written: the root itself is written
// under the writer's own name with its declarations.
std::string children_of(const std::string& xml) {
  const std::size_t start = xml.find("<a:bodyPr");
  const std::size_t end = xml.rfind("</a:p>");
  if (start == std::string::npos || end == std::string::npos) return xml;
  return xml.substr(start, end + 6 - start);
}

const std::string kTwoRuns =
    "<p:txBody><a:bodyPr/><a:p>"
    "<a:r><a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>one</a:t></a:r>"
    "<a:r><a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>two</a:t></a:r>"
    "</a:p></p:txBody>";

TEST(SharedTokens, EqualTagsShareTheirTokens) {
  const TextBody body = read(kTwoRuns);
  const RunProperties& first = *run_at(body, 0, 0).run_properties;
  const RunProperties& second = *run_at(body, 0, 1).run_properties;
  ASSERT_EQ(first.start_tag_tokens.size(), 2u);
  EXPECT_TRUE(first.start_tag_tokens.same(second.start_tag_tokens));
  EXPECT_EQ(first.start_tag_tokens[0].name, "lang");
  EXPECT_EQ(first.start_tag_tokens[0].text, " lang=\"en-US\"");
  auto out = write_text_body(body);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(children_of(*out), children_of(kTwoRuns));
}

TEST(SharedTokens, EditingOneRunLeavesTheOther) {
  TextBody body = read(kTwoRuns);
  auto& first = std::get<TextRun>(body.paragraphs[0].items[0]);
  set_run_language(*first.run_properties, std::string("de-DE"));
  auto out = write_text_body(body);
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find("<a:rPr lang=\"de-DE\" dirty=\"0\"/><a:t>one"), std::string::npos) << *out;
  EXPECT_NE(out->find("<a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>two"), std::string::npos) << *out;
  // A body read later from the same text shares with the table, not with
  // the edited run.
  const TextBody again = read(kTwoRuns);
  EXPECT_EQ(run_at(again, 0, 0).run_properties->start_tag_tokens[0].text, " lang=\"en-US\"");
  set_run_language(*first.run_properties, std::nullopt);
  out = write_text_body(body);
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find("<a:rPr dirty=\"0\"/><a:t>one"), std::string::npos) << *out;
  EXPECT_NE(out->find("<a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>two"), std::string::npos) << *out;
}

TEST(SharedTokens, InternedListsAreEqualToFreshOnes) {
  AttributeTokens fresh(std::vector<AttributeToken>{{"lang", " lang=\"fr-FR\""}, {"b", " b=\"1\""}});
  const AttributeTokens a = intern_attribute_tokens(fresh);
  const AttributeTokens b = intern_attribute_tokens(AttributeTokens(fresh.view()));
  EXPECT_TRUE(a.same(b));
  EXPECT_EQ(a, fresh);
  // A long tag is not kept in the table.
  const std::string long_value(600, 'x');
  AttributeTokens big(std::vector<AttributeToken>{{"v", " v=\"" + long_value + "\""}});
  const AttributeTokens c = intern_attribute_tokens(big);
  const AttributeTokens d = intern_attribute_tokens(AttributeTokens(big.view()));
  EXPECT_FALSE(c.same(d));
  EXPECT_EQ(c, d);
  EXPECT_TRUE(intern_attribute_tokens(AttributeTokens{}).empty());
}

TEST(SharedTokens, EqualRetainedAttributesShareTheirList) {
  TextBody body = read(kTwoRuns);
  auto& first = std::get<TextRun>(body.paragraphs[0].items[0]);
  const RunProperties& second = *run_at(body, 0, 1).run_properties;
  ASSERT_EQ(std::as_const(first.run_properties->retained_attributes).size(), 2u);
  EXPECT_TRUE(std::as_const(*first.run_properties).retained_attributes.same(second.retained_attributes));
  set_run_language(*first.run_properties, std::string("de-DE"));
  const AttributePairs& edited = std::as_const(*first.run_properties).retained_attributes;
  EXPECT_EQ(edited, (std::vector<AttributePair>{{"lang", "de-DE"}, {"dirty", "0"}}));
  EXPECT_EQ(second.retained_attributes, (std::vector<AttributePair>{{"lang", "en-US"}, {"dirty", "0"}}));
  const TextBody again = read(kTwoRuns);
  EXPECT_EQ(run_at(again, 0, 0).run_properties->retained_attributes,
            (std::vector<AttributePair>{{"lang", "en-US"}, {"dirty", "0"}}));
}

TEST(SharedTokens, InternedPairsAreEqualToFreshOnesAndKeyedExactly) {
  const AttributePairs fresh(std::vector<AttributePair>{{"lang", "fr-FR"}, {"dirty", "0"}});
  const AttributePairs a = intern_attribute_pairs(fresh);
  const AttributePairs b = intern_attribute_pairs(AttributePairs(fresh.view()));
  EXPECT_TRUE(a.same(b));
  EXPECT_EQ(a, fresh);
  std::string key;
  for (const AttributePair& p : fresh.view()) append_attribute_pair_key(key, p.first, p.second);
  const AttributePairs* found = find_interned_attribute_pairs(key);
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->same(a));
  // Lists whose names and values run together the same way stay apart.
  const AttributePairs split_one = intern_attribute_pairs(AttributePairs{{"a", "bc"}});
  const AttributePairs split_two = intern_attribute_pairs(AttributePairs{{"ab", "c"}});
  EXPECT_EQ(split_one, (std::vector<AttributePair>{{"a", "bc"}}));
  EXPECT_EQ(split_two, (std::vector<AttributePair>{{"ab", "c"}}));
  // A long list is not kept in the table.
  const AttributePairs big{{"v", std::string(600, 'x')}};
  EXPECT_FALSE(intern_attribute_pairs(big).same(intern_attribute_pairs(AttributePairs(big.view()))));
  EXPECT_TRUE(intern_attribute_pairs(AttributePairs{}).empty());
  EXPECT_EQ(find_interned_attribute_pairs(""), nullptr);
}

// The boxed optional members: absent on a bare element, present and written
// back byte for byte when the source has them.
TEST(BoxedTextMembers, ReadAndWriteBack) {
  const std::string xml =
      "<p:txBody><a:bodyPr lIns=\"91440\" tIns=\"1in\"><a:normAutofit fontScale=\"90000\"/></a:bodyPr><a:p>"
      "<a:pPr><a:lnSpc><a:spcPct val=\"90000\"/></a:lnSpc><a:spcBef><a:spcPts val=\"600\"/></a:spcBef></a:pPr>"
      "<a:r><a:rPr spc=\"100\" baseline=\"30000\"/><a:t>x</a:t></a:r>"
      "<a:r><a:rPr/><a:t>y</a:t></a:r></a:p></p:txBody>";
  const TextBody body = read(xml);
  const BodyProperties& bp = body.body_properties;
  ASSERT_TRUE(bp.left_inset.has_value());
  EXPECT_EQ(std::get<InsetEmu>(*bp.left_inset).value, 91440);
  ASSERT_TRUE(bp.top_inset.has_value());
  EXPECT_EQ(std::get<InsetMeasure>(*bp.top_inset).value, "1in");
  EXPECT_FALSE(bp.right_inset.has_value());
  ASSERT_TRUE(bp.autofit.has_value());
  EXPECT_TRUE(std::holds_alternative<NormAutofit>(*bp.autofit));
  const ParagraphProperties& pp = *body.paragraphs[0].paragraph_properties;
  ASSERT_TRUE(pp.line_spacing.has_value());
  EXPECT_EQ(std::get<SpacingPercent>(*pp.line_spacing).value, "90000");
  ASSERT_TRUE(pp.space_before.has_value());
  EXPECT_EQ(std::get<SpacingPoints>(*pp.space_before).value, 600);
  EXPECT_FALSE(pp.space_after.has_value());
  const RunProperties& with = *run_at(body, 0, 0).run_properties;
  const RunProperties& without = *run_at(body, 0, 1).run_properties;
  ASSERT_TRUE(with.rare->spacing.has_value());
  EXPECT_EQ(std::get<RunSpacingPoints>(*with.rare->spacing).value, 100);
  EXPECT_EQ(with.rare->baseline, std::string("30000"));
  EXPECT_FALSE(without.rare->spacing.has_value());
  EXPECT_FALSE(without.rare->baseline.has_value());
  auto out = write_text_body(body);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(children_of(*out), children_of(xml));
  const TextBody again = read(*out);
  EXPECT_TRUE(text_bodies_equal(body, again));
}

}  // namespace
}  // namespace kavlo::dml::text
