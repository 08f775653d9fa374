// Slide transitions as edits of the document: read a slide's settings, set
// them, and give every slide one slide's settings. Layouts and masters keep
// their transitions as read.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>

#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "timing/transition_settings.h"

namespace kavlo::engine {

// The transition of a slide read from its kept text; none without one. A
// text that does not read is MalformedPart of the slide's part (the edits
// below refuse it as theirs instead).
std::expected<std::optional<timing::TransitionModel>, KavloError> slide_transition_model(const Presentation& document,
                                                                                         std::size_t slide_index);
// The settings the slide shows.
std::expected<timing::TransitionSettings, KavloError> slide_transition_settings(const Presentation& document,
                                                                                std::size_t slide_index);

// The slide's new transition (none: no p:transition) for `settings`; refusals
// are InvalidSlideMutation of "set a slide transition".
std::expected<std::optional<timing::TransitionModel>, KavloError> configure_slide_transition(
    const timing::TransitionSettings& settings, const timing::TransitionModel* current);

// Sets the settings on one slide; publishes and answers true only when the
// slide's transition changed.
std::expected<bool, KavloError> set_slide_transition(Presentation& document, std::size_t slide_index,
                                                     const timing::TransitionSettings& settings);
// Configures every slide from `settings` and its own transition, in slide
// order, and publishes once when any changed; the first refusal publishes
// nothing.
std::expected<bool, KavloError> apply_slide_transition_to_all(Presentation& document,
                                                              const timing::TransitionSettings& settings);

}  // namespace kavlo::engine
