// The transactions of the layout and background edits: each runs the core edit on a
// staging copy of the live document, proves the owners that survive,
// reconciles the owner table under the edit's label and commits (revision
// + 1). Any failure leaves the presentation, its revision and its handles
// as they were. The caller holds the exclusive claim; the replaced document
// is handed back for release after the claim is given up.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>

#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "owners/pending.h"
#include "owners/state.h"

namespace kavlo::owners {

// `SlideLayoutCollection.remove`: layout removal proofs; the layout
// inventory retires.
std::expected<engine::Presentation, PendingError> run_remove_layout(PresentationState& state,
                                                                            std::size_t layout_index);

// `SlideLayoutCollection.duplicate`: every owner proved at its place; the
// layout inventory retires. Gives the new layout's index.
struct DuplicatedLayout {
  std::size_t layout_index = 0;
  engine::Presentation replaced;
};
std::expected<DuplicatedLayout, PendingError> run_duplicate_layout(PresentationState& state,
                                                                           std::size_t layout_index);

// `Slide.slide_layout`: every owner proved at its place. Nothing is
// published (no revision step) when the slide is on that layout already;
// the result is then empty.
std::expected<std::optional<engine::Presentation>, PendingError> run_set_slide_layout(
    PresentationState& state, std::size_t slide_index, std::size_t layout_index);

// `Slide.show_master_shapes` or `SlideLayout.show_master_shapes` (by the
// owner's kind): every owner proved at its place; an unchanged value
// publishes nothing and the result is empty.
std::expected<std::optional<engine::Presentation>, PendingError> run_set_show_master_shapes(
    PresentationState& state, engine::PartOwner owner, std::optional<bool> value);

// `Slide.follow_master_background` or `SlideLayout.follow_master_background`
// (by the owner's kind): every owner proved at its place; the current state
// publishes nothing and the result is empty.
std::expected<std::optional<engine::Presentation>, PendingError> run_follow_master_background(
    PresentationState& state, engine::PartOwner owner, bool follow);

}  // namespace kavlo::owners
