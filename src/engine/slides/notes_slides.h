// Speaker notes: creating a slide's notes slide (with the template's notes
// master when the deck has none), setting the notes text, and reading it as
// one text or as the text of the one direct body placeholder.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/publish.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::engine {

// Gives slide `slide_index` the notes text `text`: a slide without notes
// gets a new notes slide on a staged copy that is then published into
// `document` (unchanged on any failure); a slide with notes has its text
// set in place.
std::expected<void, KavloError> add_notes_slide(Presentation& document, std::size_t slide_index,
                                                std::string_view text, const PublishOptions& options = {});
// The same on the caller's staging copy, published by the caller: a deck
// built in many steps (an imported document) adds its notes slides without
// a publication each.
std::expected<void, KavloError> add_notes_slide_staged(Presentation& staged, std::size_t slide_index,
                                                       std::string_view text);

// Replaces the text of the first body placeholder of the slide's notes:
// one paragraph per line ("\r\n" or "\n"; a final empty line counts), each
// formatted like the first paragraph; a vertical tab becomes a line break.
// The caller checks the index. Label "set notes text".
std::expected<void, KavloError> set_notes_text(SlideList& slides, std::size_t slide_index,
                                               std::string_view text);

// The text body of the first p:sp body placeholder (depth first through
// groups; alternate content skipped), given an empty body when it has none.
dml::text::TextBody* first_writable_notes_body(std::vector<pml::ShapeTreeChild>& children);

// Body placeholders counted through groups and the fallback branch of
// alternate content.
std::size_t count_body_placeholders(const std::vector<pml::ShapeTreeChild>& children);

// The non-empty texts of every body placeholder, in depth-first order
// (groups and alternate-content fallbacks entered), joined by "\n".
std::string collect_notes_text(const std::vector<pml::ShapeTreeChild>& children);

// None without notes or without a body placeholder; the text of the only
// body placeholder when it is a top-level child; otherwise
// `InvalidSlideMutation` "notes text frame".
std::expected<std::optional<std::string>, KavloError> notes_text_frame_body(const SlideEntry& slide);

}  // namespace kavlo::engine
