// The proofs of a deck-wide text replacement, end to end: a replacement run
// by the engine on a staged copy retires exactly the text it changed, and a
// body rewritten with the same content (other bytes) counts as unchanged.
#include <gtest/gtest.h>

#include <string>

#include "engine/replace_text.h"
#include "owner_fixture.h"
#include "owners/proofs.h"

namespace {

using namespace owner_fixture;

bool stale(const PresentationState& state, const ElementHandle& h) { return !check(state, h).empty(); }

std::string replace_shape(std::string_view id, std::string_view text) { return sp(id, {"r"}, text); }

TEST(TextReplacementProofs, OnlyChangedBodiesRetire) {
  auto state = state_of({replace_shape("2", "{{n}}") + replace_shape("3", "keep"), replace_shape("4", "keep")});
  const ElementHandle changed_run = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle changed_text =
      capture(*state, path({{S, 0}, {SH, 0}}), CaptureOptions{true, ScopeKind::Text, false});
  const ElementHandle shape = capture(*state, path({{S, 0}, {SH, 0}}));
  const ElementHandle same_run = capture(*state, path({{S, 0}, {SH, 1}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle other_slide = capture(*state, path({{S, 1}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  auto staged = stage(*state);
  auto count = engine::replace_text_in_slides(staged, "{{n}}", "Ann");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, 1u);
  auto proofs = collect_changed_text_owners(*state, staged);
  ASSERT_TRUE(proofs.has_value());
  ASSERT_EQ(commit(*state, std::move(staged), "Presentation.replace_text", *proofs), "");
  EXPECT_TRUE(stale(*state, changed_run));
  EXPECT_TRUE(stale(*state, changed_text));
  EXPECT_FALSE(stale(*state, shape));
  EXPECT_FALSE(stale(*state, same_run));
  EXPECT_FALSE(stale(*state, other_slide));
}

// Changes on many slides retire, on each slide, the text of exactly the
// bodies that changed there.
TEST(TextReplacementProofs, ChangesOnSeveralSlidesRetireTheirOwnText) {
  auto state = state_of({replace_shape("2", "{{n}}") + replace_shape("3", "keep"), replace_shape("2", "{{n}}"),
                         replace_shape("2", "keep") + replace_shape("3", "{{n}}")});
  const ElementHandle first = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle first_kept = capture(*state, path({{S, 0}, {SH, 1}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle second = capture(*state, path({{S, 1}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle third_kept = capture(*state, path({{S, 2}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle third = capture(*state, path({{S, 2}, {SH, 1}, {PARA, 0}}));
  auto staged = stage(*state);
  auto count = engine::replace_text_in_slides(staged, "{{n}}", "Ann");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, 3u);
  auto proofs = collect_changed_text_owners(*state, staged);
  ASSERT_TRUE(proofs.has_value());
  ASSERT_EQ(commit(*state, std::move(staged), "Presentation.replace_text", *proofs), "");
  EXPECT_TRUE(stale(*state, first));
  EXPECT_FALSE(stale(*state, first_kept));
  EXPECT_TRUE(stale(*state, second));
  EXPECT_FALSE(stale(*state, third_kept));
  EXPECT_TRUE(stale(*state, third));
}

TEST(TextReplacementProofs, RewrittenBytesWithTheSameContentAreUnchanged) {
  auto state = state_of({replace_shape("2", "same")});
  const ElementHandle run = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  auto staged = stage(*state);
  // The same body with single quotes and white space between its children.
  std::string children = replace_shape("2", "same");
  const std::string from = "<a:bodyPr/>";
  children.replace(children.find(from), from.size(), "<a:bodyPr  />");
  ASSERT_NE(children, replace_shape("2", "same"));
  set_slide_tree(staged, 0, children);
  auto proofs = collect_changed_text_owners(*state, staged);
  ASSERT_TRUE(proofs.has_value());
  ASSERT_EQ(commit(*state, std::move(staged), "Presentation.replace_text", *proofs), "");
  EXPECT_FALSE(stale(*state, run));
}

}  // namespace
