// Slide-list edits: moving a slide to another position and removing a slide
// with everything that exists only for it, together with the relationship
// reference scans these edits stand on.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/publish.h"
#include "pml/parts/relationship_refs.h"
#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::engine {

// Moves the slide at `from` so that it ends up at index `to`, keeping the
// slide records and the presentation part's slide list in step. Changes the
// document it is given (the caller's staging copy) and publishes nothing.
// Part names, relationships, slide ids, sections and custom shows stay as
// they are. Either index not below the slide count is `UnknownSlideIndex`
// (checked before anything changes); equal indices change nothing.
std::expected<void, KavloError> move_slide(Presentation& document, std::size_t from, std::size_t to);

// Removes the slide at `index` with its part, its notes slide, its modern
// comments part and the media nothing else uses any more; drops its slide
// list entry, the presentation part's relationship to it, its id from every
// section and its entries from every custom show, and turns slide jumps to
// it into "ppaction://noaction" in the other slides, the notes slides, the
// layouts and the masters (which lose their relationship to it as well). Works on a staged copy
// and publishes it into `document`; on any failure `document` is unchanged.
// `options` reach the publication (tests use them to make it fail).
std::expected<void, KavloError> remove_slide(Presentation& document, std::size_t index,
                                             const PublishOptions& options = {});

// The relationship reference scans these edits stand on live with the part
// XML code.
using pml::collect_relationship_references;
using pml::neutralize_slide_jumps;

}  // namespace kavlo::engine
