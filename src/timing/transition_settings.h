// The five settings of a slide's transition as the Python SlideTransition
// shows them (type, direction, duration, advance on click, advance after),
// read from a transition model and turned back into one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "timing/transition.h"

namespace kavlo::timing {

// The authorable effects, in this order; Unsupported holds an effect that
// cannot be written (morph, or another element by its name).
enum class TransitionType : std::uint8_t { Fade, Push, Wipe, Split, Cover, Uncover, Cut, Zoom, Unsupported };
enum class TransitionDirection : std::uint8_t {
  Left, Up, Right, Down, LeftUp, RightUp, LeftDown, RightDown, In, Out, HorizontalIn, HorizontalOut, VerticalIn,
  VerticalOut,
};

struct TransitionTypeSetting {
  TransitionType type = TransitionType::Fade;
  std::string unsupported_name;  // Unsupported
  bool operator==(const TransitionTypeSetting&) const = default;
};

struct TransitionSettings {
  std::optional<std::uint64_t> duration;       // milliseconds
  std::optional<std::uint64_t> advance_after;  // milliseconds
  std::optional<TransitionTypeSetting> type;   // none: no effect
  std::optional<bool> advance_on_click;
  std::optional<TransitionDirection> direction;  // none: the effect's default
  bool operator==(const TransitionSettings&) const = default;
};

// Names joined with ", ", as messages list them.
std::string joined_names(std::span<const std::string_view> names);

// "fade", "push", ..., "zoom" (uncover for p:pull), in table order.
std::span<const std::string_view> transition_type_names();
std::string_view transition_type_name(TransitionType type);
std::optional<TransitionType> transition_type_named(std::string_view name);
// "left", "up", ..., "vertical-out", in table order.
std::span<const std::string_view> transition_direction_names();
std::string_view transition_direction_name(TransitionDirection direction);
std::optional<TransitionDirection> transition_direction_named(std::string_view name);
// The directions a type takes, in table order (none for fade and cut).
std::span<const TransitionDirection> transition_type_directions(TransitionType type);
bool transition_type_takes(TransitionType type, TransitionDirection direction);

// The settings a slide's transition shows (all absent without one).
TransitionSettings transition_settings_of(const TransitionModel* model);

// The slide's new transition for `settings`, or none when the slide is to
// have no p:transition; the message of the refusal otherwise.
std::expected<std::optional<TransitionModel>, std::string> configure_transition(const TransitionSettings& settings,
                                                                               const TransitionModel* current);

}  // namespace kavlo::timing
