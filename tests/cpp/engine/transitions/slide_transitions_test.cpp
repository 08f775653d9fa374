// Slide transitions as document edits: what is set is what the slide then
// shows and writes, an edit that changes nothing publishes nothing, and
// giving every slide one slide's settings stops at the first refusal.
#include "engine/transitions/slide_transitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck_fixture.h"
#include "engine/document/load.h"
#include "engine/document/publish.h"

namespace kavlo::engine {
namespace {

using timing::TransitionDirection;
using timing::TransitionSettings;
using timing::TransitionType;
using timing::TransitionTypeSetting;

TransitionSettings settings(TransitionType type, std::optional<TransitionDirection> direction, std::uint64_t duration) {
  TransitionSettings s;
  s.type = TransitionTypeSetting{type, {}};
  s.direction = direction;
  s.duration = duration;
  return s;
}

TEST(SlideTransitions, WhatIsSetIsShownAndKeptThroughASave) {
  const std::vector<TransitionSettings> cases = {
      settings(TransitionType::Fade, std::nullopt, 500),
      settings(TransitionType::Push, TransitionDirection::Up, 1250),
      settings(TransitionType::Wipe, TransitionDirection::Left, 0),
      settings(TransitionType::Zoom, TransitionDirection::In, 2000),
  };
  for (const TransitionSettings& wanted : cases) {
    Presentation doc = deck_fixture::load_deck(deck_fixture::basic_deck(2));
    auto changed = set_slide_transition(doc, 1, wanted);
    ASSERT_TRUE(changed) << changed.error().message();
    EXPECT_TRUE(*changed);
    auto shown = slide_transition_settings(doc, 1);
    ASSERT_TRUE(shown) << shown.error().message();
    EXPECT_EQ(shown->type, wanted.type);
    EXPECT_EQ(shown->duration, wanted.duration);
    EXPECT_EQ(shown->direction.value_or(TransitionDirection::Left), wanted.direction.value_or(TransitionDirection::Left));
    // The other slide keeps having none.
    auto other = slide_transition_model(doc, 0);
    ASSERT_TRUE(other);
    EXPECT_FALSE(*other);
    // The same settings again change nothing.
    auto again = set_slide_transition(doc, 1, wanted);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    // Saved and read back, the slide shows the same.
    auto bytes = serialize_document(doc);
    ASSERT_TRUE(bytes) << bytes.error().message();
    auto reopened = open_package_bytes(base::SharedBytes(std::move(*bytes)));
    ASSERT_TRUE(reopened) << reopened.error().message();
    auto read_back = slide_transition_settings(*reopened, 1);
    ASSERT_TRUE(read_back);
    EXPECT_EQ(*read_back, *shown);
  }
}

TEST(SlideTransitions, EverySlideTakesTheSettingsAndARefusalPublishesNothing) {
  Presentation doc = deck_fixture::load_deck(deck_fixture::basic_deck(3));
  const TransitionSettings wanted = settings(TransitionType::Cover, TransitionDirection::Down, 750);
  auto changed = apply_slide_transition_to_all(doc, wanted);
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_TRUE(*changed);
  for (std::size_t i = 0; i < 3; ++i) {
    auto shown = slide_transition_settings(doc, i);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->type, wanted.type) << i;
    EXPECT_EQ(shown->direction, wanted.direction) << i;
  }
  // A direction the effect does not take is refused, and nothing changes.
  const auto before = serialize_document(doc);
  ASSERT_TRUE(before);
  auto refused = apply_slide_transition_to_all(doc, settings(TransitionType::Fade, TransitionDirection::Up, 100));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(std::holds_alternative<KavloError::InvalidSlideMutation>(refused.error().value))
      << refused.error().message();
  const auto after = serialize_document(doc);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before);
  EXPECT_FALSE(slide_transition_settings(doc, 3));
}

}  // namespace
}  // namespace kavlo::engine
