// Literal text replacement in text bodies, across the slides and speaker
// notes of a document.
//
// A match is searched in the joined text of each stretch of consecutive
// regular runs of a paragraph (a line break or a field ends a stretch),
// byte for byte, left to right and without overlaps; it is written back
// into the runs it covers without adding, removing or reformatting a run:
// the first covered run takes the replacement, the runs inside go empty,
// the last loses the matched part. The replacement is never searched again.
//
// Bodies are searched on their own copies; a slide or notes model is taken
// for change only when one of its bodies had a match, so everything else
// keeps sharing (and keeps its bytes). The cells of tables are searched
// like shapes, row by row; a table with a match is copied alone. Layouts,
// masters, pictures, connectors, other graphic frames and alternate content
// are not searched; a body the text reader refuses is left as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dml/text/model.h"
#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::engine {

// The count of matches over the paragraphs; `replacement` is used as given
// (callers sanitise it once).
std::uint64_t replace_text_in_paragraphs(dml::text::TextParagraphs& paragraphs, std::string_view needle,
                                         std::string_view replacement);

// Over the shapes and table cells of a tree (groups recursively), the tree being taken for
// change through `edit` only on a match.
std::expected<std::uint64_t, KavloError> replace_text_in_shapes(const pml::GroupShape& tree, std::string_view needle, std::string_view replacement,
                                                                const std::function<pml::GroupShape&()>& edit,
                                                                std::string_view part_name);

// Over every slide and its notes slide, in slide order; an empty needle
// counts 0 and looks at nothing. With `touched`, appends the index of every
// slide whose slide or notes model was taken for change (once per call).
// With `after_change`, calls it with the index of every such slide as soon
// as the slide and its notes are done, while their models are at hand. With
// `after_quiet`, calls it once the search has gone `kQuietSlides` slides past
// a changed slide without another change (and not again before the next
// change): what is left to do with the changed slides can then be done
// while their models are still near at hand, rather than after the search
// of the rest of a large deck has pushed them out of the cache.
inline constexpr std::size_t kQuietSlides = 8;
std::expected<std::uint64_t, KavloError> replace_text_in_slides(
    Presentation& document, std::string_view needle, std::string_view replacement,
    std::vector<std::size_t>* touched = nullptr, const std::function<void(std::size_t)>& after_change = {},
    const std::function<void()>& after_quiet = {});

// One body: an empty needle fails with InvalidSlideMutation "replace text",
// "placeholder must not be empty". With `expect`, the body changes only when
// the count equals it; the count is returned either way.
std::expected<std::uint64_t, KavloError> try_replace_text_frame(dml::text::TextBody& body, std::string_view needle,
                                                                std::string_view replacement,
                                                                std::optional<std::uint64_t> expect);

// Gives every shape body and table of the slides at `slides` (and their
// notes) in `staged` whose text differs from `live` only in its bytes
// (structurally equal) the live bytes back, so that replacements that cancel
// out, or replace a text by itself, leave the parts as they were. Slides whose
// model `staged` still shares are skipped; slides not named are left alone
// (the caller knows they still share their models with `live`), so the cost
// follows the slides named, not the deck. Indices past the deck are ignored.
void restore_unchanged_bodies(Presentation& staged, const Presentation& live, std::span<const std::size_t> slides);

// Whether replacing `needle` by `replacement` (sanitised as the replacement
// functions do) changes the text of every body with a match: true when the
// two differ. With equal lengths the first match's place then holds the
// replacement instead of the needle; with unequal lengths the stretch of
// runs it was found in changes length. Only a pair whose replacement is its
// needle can leave a body as it was.
bool replacement_changes_text(std::string_view needle, std::string_view replacement);

// The error of an empty needle.
KavloError empty_placeholder_error();

}  // namespace kavlo::engine
