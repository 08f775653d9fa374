// One slide's transition: the typed face (speed, duration, advance settings
// and effect) of a p:transition, with its retained source. A transition read
// from an mc:AlternateContent keeps the whole wrapper as its source; only
// the selected branch is read. Edits rewrite the source text and read it
// again, so the typed face always describes the source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pml/parts/retained.h"
#include "pml/parts/slide_part.h"
#include "timing/error.h"
#include "timing/model.h"
#include "xml/namespace.h"

namespace kavlo::timing {

enum class TransitionSpeedKind : std::uint8_t { Slow, Med, Fast };
using TransitionSpeed = TimingEnum<TransitionSpeedKind>;

enum class TransitionEffectKind : std::uint8_t { Cut, Fade, Wipe, Push, Zoom, Split, Cover, Pull, Morph, Named };

struct TransitionEffect {
  TransitionEffectKind kind = TransitionEffectKind::Named;
  std::string name;  // Named: the element's local name
  std::vector<std::pair<std::string, std::string>> attributes;  // without declarations; empty for morph
  std::optional<std::string> option;                            // morph
  bool operator==(const TransitionEffect&) const = default;
};

struct TransitionModel {
  std::optional<std::uint64_t> duration;       // the PowerPoint 2010 dur, milliseconds
  std::optional<std::uint64_t> advance_after;  // advTm, milliseconds
  std::optional<bool> advance_on_click;        // advClick
  std::optional<TransitionSpeed> speed;        // spd
  std::optional<TransitionEffect> effect;
  std::string source;
  pml::NamespaceBindings namespaces;  // in scope around the element (or its wrapper)
  bool operator==(const TransitionModel& o) const {
    return duration == o.duration && advance_after == o.advance_after && advance_on_click == o.advance_on_click &&
           speed == o.speed && effect == o.effect && source == o.source;
  }
};

// A p:transition: `element` is parsed, `source` kept; the element's own
// declarations open over `parent`, and `capture` gives the bindings kept.
TimingResult<TransitionModel> read_transition(std::string_view element, std::string_view source,
                                              const xml::NamespaceFrame& parent, const xml::NamespaceFrame& capture);
// An mc:AlternateContent around a p:transition: the transition of its
// selected branch, none when that branch holds none.
TimingResult<std::optional<TransitionModel>> read_transition_choice(std::string_view wrapper,
                                                                    const xml::NamespaceFrame& frame);
// The transition a slide part keeps as text, read in `scope`.
TimingResult<TransitionModel> read_slide_transition(const pml::SlideTransition& kept, const xml::NamespaceFrame& scope);

// An element located inside a wrapper's text.
struct LocatedElement {
  std::string_view text;
  xml::NamespaceFrame frame;  // in force at the element's parent
  std::size_t start = 0, end = 0;
};
TimingResult<std::optional<LocatedElement>> locate_selected_transition(std::string_view wrapper,
                                                                       const xml::NamespaceFrame& frame);
TimingResult<std::optional<LocatedElement>> locate_selected_effect(std::string_view wrapper,
                                                                   const xml::NamespaceFrame& frame);

// The effect element the settings ask for: its local name (none: no effect
// element) and the pairs of a new element ("dir", "orient").
struct EffectRequest {
  std::optional<std::string> name;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// The transition rewritten: the three timing attributes set or removed on
// its start tag and the effect element replaced, edited, inserted or
// removed; every other byte kept. The result is read from the new text.
TimingResult<TransitionModel> write_transition(const TransitionModel& model, const EffectRequest& request,
                                               std::optional<std::uint64_t> duration,
                                               std::optional<bool> advance_on_click,
                                               std::optional<std::uint64_t> advance_after);

// One attribute of the start tag at the head of `text` (ending at
// `tag_end`) set to `value` in place, added before the tag's end, or
// removed (no value); every other byte kept.
TimingResult<std::string> patch_start_tag_attribute(std::string_view text, std::size_t tag_end, std::string_view name,
                                                    std::optional<std::string_view> value);

}  // namespace kavlo::timing
