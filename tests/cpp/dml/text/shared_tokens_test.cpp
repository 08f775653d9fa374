// Start-tag token lists of equal tags read alike, and an edit of one
// element's tokens never shows in another's, nor in a copy; the boxed
// members of the text records read and write as before.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "dml/text/edit.h"
#include "dml/text/equal.h"
#include "dml/text/text_body.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace shared_tokens_test {
namespace {

using testing::slide;

// The reference points into `body`, so a caller must keep the body in a named variable while using
// it. A wrong index throws from `at`, and an item that is a break or a field throws from
// `std::get`.
const TextRun& run_at(const TextBody& body, std::size_t paragraph, std::size_t item) {
  return std::get<TextRun>(body.paragraphs.at(paragraph).items.at(item));
}

// A failed read is recorded with its formatted error but does not stop the test. The caller then
// gets an empty body, on which `run_at` throws.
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
  // With either marker absent the whole text is compared, so a mismatch prints all of it.
  if (start == std::string::npos || end == std::string::npos) return xml;
  // The 6 is the length of `</a:p>`, so the cut keeps the last paragraph's end tag and drops the
  // root's.
  return xml.substr(start, end + 6 - start);
}

// The two run property tags are equal byte for byte; only the texts `one` and `two` tell the runs
// apart, and the searches below rely on that.
const std::string kTwoRuns =
    "<p:txBody><a:bodyPr/><a:p>"
    "<a:r><a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>one</a:t></a:r>"
    "<a:r><a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>two</a:t></a:r>"
    "</a:p></p:txBody>";

TEST(SharedTokens, EqualTagsReadAlike) {
  const TextBody body = read(kTwoRuns);
  const RunProperties& first = *run_at(body, 0, 0).run_properties;
  const RunProperties& second = *run_at(body, 0, 1).run_properties;
  // This has to be fatal, since the lines below index the first token.
  ASSERT_EQ(first.start_tag_tokens.size(), 2u);
  EXPECT_EQ(first.start_tag_tokens, second.start_tag_tokens);
  EXPECT_EQ(first.start_tag_tokens[0].name, "lang");
  // A token's text includes the space before the attribute, while its name is the bare `lang`.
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
  // Each search string runs from the tag into the run's text, so it proves which run holds which
  // language, and that `lang` kept its place before `dirty`.
  EXPECT_NE(out->find("<a:rPr lang=\"de-DE\" dirty=\"0\"/><a:t>one"), std::string::npos) << *out;
  EXPECT_NE(out->find("<a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>two"), std::string::npos) << *out;
  // A body read later from the same text reads the text, not the edited run.
  const TextBody again = read(kTwoRuns);
  EXPECT_EQ(run_at(again, 0, 0).run_properties->start_tag_tokens[0].text, " lang=\"en-US\"");
  // Passing no value removes the attribute together with its leading space, leaving `<a:rPr
  // dirty="0"/>`.
  set_run_language(*first.run_properties, std::nullopt);
  out = write_text_body(body);
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find("<a:rPr dirty=\"0\"/><a:t>one"), std::string::npos) << *out;
  EXPECT_NE(out->find("<a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>two"), std::string::npos) << *out;
}

TEST(SharedTokens, RetainedAttributesOfACopyAreSharedUntilChanged) {
  TextBody body = read(kTwoRuns);
  const TextBody copy = body;
  auto& first = std::get<TextRun>(body.paragraphs[0].items[0]);
  const RunProperties& second = *run_at(body, 0, 1).run_properties;
  // `std::as_const` makes this a const read of the list. A non-const access could give the run a
  // list of its own before `same` compares it with the copy's.
  ASSERT_EQ(std::as_const(first.run_properties->retained_attributes).size(), 2u);
  EXPECT_TRUE(std::as_const(*first.run_properties)
                  .retained_attributes.same(run_at(copy, 0, 0).run_properties->retained_attributes));
  set_run_language(*first.run_properties, std::string("de-DE"));
  const AttributePairs& edited = std::as_const(*first.run_properties).retained_attributes;
  // The new value replaces the old one in its position: `lang` stays first and `dirty` is
  // untouched.
  EXPECT_EQ(edited, (std::vector<AttributePair>{{"lang", "de-DE"}, {"dirty", "0"}}));
  // `second` was bound before the edit, so this reads the record that the edit had to leave alone.
  EXPECT_EQ(second.retained_attributes, (std::vector<AttributePair>{{"lang", "en-US"}, {"dirty", "0"}}));
  const TextBody again = read(kTwoRuns);
  EXPECT_EQ(run_at(again, 0, 0).run_properties->retained_attributes,
            (std::vector<AttributePair>{{"lang", "en-US"}, {"dirty", "0"}}));
}

// The boxed optional members: absent on a bare element, present and written
// back byte for byte when the source has them.
TEST(BoxedTextMembers, ReadAndWriteBack) {
  // The two insets take different forms, a plain number and a number with a unit, and the second
  // run has a bare `<a:rPr/>` to show the absent case.
  const std::string xml =
      "<p:txBody><a:bodyPr lIns=\"91440\" tIns=\"1in\"><a:normAutofit fontScale=\"90000\"/></a:bodyPr><a:p>"
      "<a:pPr><a:lnSpc><a:spcPct val=\"90000\"/></a:lnSpc><a:spcBef><a:spcPts val=\"600\"/></a:spcBef></a:pPr>"
      "<a:r><a:rPr spc=\"100\" baseline=\"30000\"/><a:t>x</a:t></a:r>"
      "<a:r><a:rPr/><a:t>y</a:t></a:r></a:p></p:txBody>";
  const TextBody body = read(xml);
  const BodyProperties& bp = body.body_properties;
  ASSERT_TRUE(bp.left_inset.has_value());
  // `91440` is held as a number, whereas `1in` below is held as its source text.
  EXPECT_EQ(std::get<InsetEmu>(*bp.left_inset).value, 91440);
  ASSERT_TRUE(bp.top_inset.has_value());
  EXPECT_EQ(std::get<InsetMeasure>(*bp.top_inset).value, "1in");
  EXPECT_FALSE(bp.right_inset.has_value());
  ASSERT_TRUE(bp.autofit.has_value());
  EXPECT_TRUE(std::holds_alternative<NormAutofit>(*bp.autofit));
  const ParagraphProperties& pp = *body.paragraphs[0].paragraph_properties;
  ASSERT_TRUE(pp.line_spacing.has_value());
  // The percentage stays text, `90000`, unlike the point spacing below, which is read as the
  // number 600.
  EXPECT_EQ(std::get<SpacingPercent>(*pp.line_spacing).value, "90000");
  ASSERT_TRUE(pp.space_before.has_value());
  EXPECT_EQ(std::get<SpacingPoints>(*pp.space_before).value, 600);
  EXPECT_FALSE(pp.space_after.has_value());
  const RunProperties& with = *run_at(body, 0, 0).run_properties;
  const RunProperties& without = *run_at(body, 0, 1).run_properties;
  ASSERT_TRUE(with.rare->spacing.has_value());
  EXPECT_EQ(std::get<RunSpacingPoints>(*with.rare->spacing).value, 100);
  EXPECT_EQ(with.rare->baseline, std::string("30000"));
  // `rare` is followed here for a tag with no attributes, so it must yield a readable record with
  // empty members even then.
  EXPECT_FALSE(without.rare->spacing.has_value());
  EXPECT_FALSE(without.rare->baseline.has_value());
  auto out = write_text_body(body);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(children_of(*out), children_of(xml));
  // Reading the output again checks the model as well as the bytes.
  const TextBody again = read(*out);
  EXPECT_TRUE(text_bodies_equal(body, again));
}

}  // namespace
}  // namespace shared_tokens_test
}  // namespace kavlo::dml::text
