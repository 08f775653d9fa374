// Adding slides: a new slide part made from one of the deck's layouts, with
// an empty placeholder for every content placeholder of the layout and
// copies of the date, footer and slide-number placeholders that the layout's
// (or its master's) header/footer flags switch on; registered in the package,
// the presentation part's slide list and the slide records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "base/limits.h"
#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/publish.h"
#include "pml/parts/presentation_part.h"
#include "xml/helpers.h"

namespace kavlo::engine {

// The lowest and highest slide id a new slide may take.
using base::kMinSlideId;
using base::kMaxSlideId;

// A slide-list entry with `id` and `rel_id`, or InvalidValue "PowerPoint
// slide id {id} is outside 256..=2147483647". The id is taken as a signed
// 32-bit value, so ids from 2147483648 up (negative as signed) fail too.
xml::XmlResult<pml::IdListEntry> check_slide_id_range(std::int32_t id, std::string_view rel_id);

// Appends a slide made from layout `layout_index` (counted across masters in
// layout-list order) to `document`, the caller's staging copy; publishes
// nothing. Every check comes before the first change, so a failure leaves
// `document` as it was. Returns the new slide's index.
std::expected<std::size_t, KavloError> add_slide(Presentation& document, std::size_t layout_index);

// Adds a slide from `layout_index` at `position` (0 to the slide count; the
// slide count appends) on a staged copy and publishes it into `document`.
// A position beyond the slide count is `UnknownSlideIndex` whose count is the
// number of valid positions. On any failure `document` is unchanged.
std::expected<std::size_t, KavloError> add_slide_at(Presentation& document, std::size_t layout_index,
                                                    std::size_t position, const PublishOptions& options = {});

}  // namespace kavlo::engine
