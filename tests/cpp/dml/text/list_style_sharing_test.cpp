// A body's list style is held copy-on-write: a copy of the body shares it,
// a change through one body never shows in another, and a body read later
// from the same bytes reads the style as it stands there.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "dml/text/text_body.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace list_style_sharing_test {
namespace {

using testing::slide;

const std::string kBare = "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody>";

// Reads a body as the reading of one part does, keeping what it reads in
// `kept`.
TextBody read(KeptReads& kept, const std::string& xml, const Bindings& bindings) {
  ElementScope context = open_text_body_context(bindings);
  context.kept = &kept;
  auto body = read_text_body(xml, "txBody", context);
  EXPECT_TRUE(body.has_value()) << (body ? "" : format_text_error(body.error()));
  return body ? std::move(*body) : TextBody{};
}

std::string written(const TextBody& body) {
  auto out = write_text_body(body);
  return out ? *out : "error: " + format_text_error(out.error());
}

TEST(BareListStyle, ReadInTheBindingsOfItsBody) {
  KeptReads kept;  // one part read
  const Bindings other({{"a", testing::kA}, {"p", testing::kP}});
  const struct {
    Bindings first, second;
  } rows[] = {
      {slide(), slide()},  // equal lists, built apart
      {slide(), other},
      {other, other},
  };
  for (const auto& r : rows) {
    const TextBody a = read(kept, kBare, r.first);
    const TextBody b = read(kept, kBare, r.second);
    ASSERT_TRUE(a.list_style && b.list_style);
    EXPECT_EQ(*a.list_style == *b.list_style, r.first == r.second);
    EXPECT_EQ((*a.list_style)->element_name, "a:lstStyle");
    EXPECT_EQ((*a.list_style)->namespace_declarations, r.first);
    EXPECT_EQ((*b.list_style)->namespace_declarations, r.second);
    EXPECT_EQ(written(a), written(b));
  }
}

TEST(BareListStyle, ChangeThroughOneBodyCopiesIt) {
  KeptReads kept;  // one part read
  TextBody a = read(kept, kBare, slide());
  const TextBody b = read(kept, kBare, slide());
  ASSERT_EQ(a, b);
  const std::string before = written(b);
  ASSERT_EQ(before.find("error"), std::string::npos) << before;
  // A copy of a body shares the style too.
  const TextBody copy = a;
  EXPECT_TRUE(copy.list_style->same(*a.list_style));
  ParagraphProperties level;
  level.margin_left = 100;
  (*a.list_style)->levels[1] = level;
  EXPECT_FALSE(a.list_style->same(*b.list_style));
  EXPECT_FALSE((*b.list_style)->levels[1].has_value());
  EXPECT_FALSE((*copy.list_style)->levels[1].has_value());
  EXPECT_NE(a, b);
  EXPECT_EQ(copy, b);
  EXPECT_EQ(written(b), before);
  EXPECT_NE(written(a), before);
  // A body read after the change still starts from a bare style.
  const TextBody c = read(kept, kBare, slide());
  EXPECT_EQ(c, b);
  EXPECT_FALSE((*c.list_style)->levels[1].has_value());
}

std::string with_style(const std::string& style) {
  return "<p:txBody><a:bodyPr/>" + style + "<a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody>";
}

const std::string kLevels =
    "<a:lstStyle><a:lvl1pPr marL=\"0\" algn=\"ctr\"><a:defRPr sz=\"2400\"/></a:lvl1pPr></a:lstStyle>";

TEST(RepeatedListStyle, ReadAlikeForTheSameBytesInTheSameContext) {
  KeptReads kept;  // one part read
  const Bindings other({{"a", testing::kA}, {"p", testing::kP}});
  const std::string spaced =
      "<a:lstStyle><a:lvl1pPr  marL=\"0\" algn=\"ctr\"><a:defRPr sz=\"2400\"/></a:lvl1pPr></a:lstStyle>";
  const struct {
    std::string first_style, second_style;
    Bindings first, second;
    bool equal;
  } rows[] = {
      {kLevels, kLevels, slide(), slide(), true},
      {kLevels, kLevels, slide(), other, false},
      {kLevels, spaced, slide(), slide(), false},  // other bytes, kept as read
  };
  for (const auto& r : rows) {
    const TextBody a = read(kept, with_style(r.first_style), r.first);
    const TextBody b = read(kept, with_style(r.second_style), r.second);
    ASSERT_TRUE(a.list_style && b.list_style);
    EXPECT_EQ(*a.list_style == *b.list_style, r.equal) << r.second_style;
    ASSERT_TRUE((*b.list_style)->levels[1].has_value());
    EXPECT_EQ((*b.list_style)->levels[1]->alignment, TextAlignment::Ctr);
    EXPECT_EQ((*b.list_style)->namespace_declarations, r.second);
    // An unchanged style writes back its own bytes.
    EXPECT_NE(written(b).find(r.second_style), std::string::npos) << written(b);
  }
}

TEST(RepeatedListStyle, ChangeThroughOneBodyCopiesIt) {
  KeptReads kept;  // one part read
  TextBody a = read(kept, with_style(kLevels), slide());
  const TextBody b = a;
  ASSERT_TRUE(a.list_style->same(*b.list_style));
  const std::string before = written(b);
  ASSERT_EQ(before.find("error"), std::string::npos) << before;
  (*a.list_style)->levels[1]->margin_left = 914400;
  EXPECT_FALSE(a.list_style->same(*b.list_style));
  EXPECT_EQ((*b.list_style)->levels[1]->margin_left, 0);
  EXPECT_EQ(written(b), before);
  EXPECT_NE(written(a), before);
  // A body read after the change reads the bytes as they stand.
  const TextBody c = read(kept, with_style(kLevels), slide());
  EXPECT_EQ(c, b);
  EXPECT_EQ(written(c), before);
}

// Bodies share one style only within one part read.
TEST(RepeatedListStyle, SharedWithinOnePartReadOnly) {
  const std::string text = with_style(kLevels);
  KeptReads one;
  KeptReads other;
  const struct {
    const char* what;
    KeptReads* first;
    KeptReads* second;
    bool shared;
  } rows[] = {
      {"one read", &one, &one, true},
      {"two reads", &one, &other, false},
      {"a reader that keeps nothing", nullptr, nullptr, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ElementScope first = open_text_body_context(slide());
    first.kept = r.first;
    ElementScope second = open_text_body_context(slide());
    second.kept = r.second;
    auto a = read_text_body(text, "txBody", first);
    auto b = read_text_body(text, "txBody", second);
    ASSERT_TRUE(a && b && a->list_style && b->list_style);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->list_style->same(*b->list_style), r.shared);
  }
}

TEST(RepeatedListStyle, AStyleThatFailsFailsEveryTime) {
  const std::string bad = with_style("<a:lstStyle><a:lvl1pPr algn=\"middle\"/></a:lstStyle>");
  KeptReads kept;  // one part read
  ElementScope context = open_text_body_context(slide());
  context.kept = &kept;
  for (int i = 0; i < 2; ++i) {
    auto body = read_text_body(bad, "txBody", context);
    EXPECT_FALSE(body.has_value()) << "reading " << i;
  }
}

}  // namespace
}  // namespace list_style_sharing_test
}  // namespace kavlo::dml::text
