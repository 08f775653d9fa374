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

#include "engine/error.h"
#include "engine/presentation_fwd.h"
#include "engine/publish.h"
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
// section and its entries from every custom show, and turns slide jumps of
// the other slides to it into "ppaction://noaction". Works on a staged copy
// and publishes it into `document`; on any failure `document` is unchanged.
// `options` reach the publication (tests use them to make it fail).
std::expected<void, KavloError> remove_slide(Presentation& document, std::size_t index,
                                             const PublishOptions& options = {});

// --- Relationship reference scans over XML text

// The non-empty values of every attribute whose prefix is bound to the
// relationships namespace, in document order, duplicates kept. An end tag
// with nothing open, or input that ends inside an element, fails with
// `InvalidValue`.
xml::XmlResult<std::vector<std::string>> collect_relationship_references(std::string_view payload);

// For one start or empty tag with its own namespace frame: when the element
// is a hlinkClick, hlinkHover or hlinkMouseOver whose first relationship
// `id` names one of `removed_ids`, the self-closing element that replaces
// it (namespace declarations kept, the id emptied, the action set to
// "ppaction://noaction"); nothing otherwise.
xml::XmlResult<std::optional<std::string>> neutralize_slide_jumps(const xml::Event& tag,
                                                                  const xml::NamespaceFrame& frame,
                                                                  const std::unordered_set<std::string>& removed_ids);

}  // namespace kavlo::engine
