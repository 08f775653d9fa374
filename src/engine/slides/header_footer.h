// Headers and footers: the date, footer and slide-number placeholders of
// slides brought in line with a request (copied from the layout or master
// when missing, filled, or removed), the footer and date texts of layouts
// and masters, and the deck-wide edit that sets all of them with the p:hf
// flags at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/field_ids.h"
#include "engine/slides/footer_templates.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/publish.h"
#include "pml/parts/slide_part.h"

namespace kavlo::engine {

struct FixedDate {
  std::string text;
  bool operator==(const FixedDate&) const = default;
};
struct AutoDate {
  std::string format;
  std::optional<std::string> cache;
  bool operator==(const AutoDate&) const = default;
};
using DateSetting = std::variant<std::monostate, FixedDate, AutoDate>;

struct HeaderFooterRequest {
  std::optional<std::string> footer;  // absent: no footer placeholder
  DateSetting date;                   // monostate: no date placeholder
  bool slide_number = false;
};

// The footer text and the date text (fixed, or an automatic date's cache)
// must be XML 1.0 characters; an automatic date's format must be
// "datetime" or "datetime1" to "datetime13". Label "set the header and footer".
std::expected<void, KavloError> check_date_format(const HeaderFooterRequest& request);

// Brings the date, footer and slide-number placeholders of one slide's tree
// in line with the request, in that order: a placeholder not asked for is
// removed (inside groups too), a missing one is copied from the layout (or
// its master) and appended, and each kept one is filled.
std::expected<void, KavloError> apply_header_footer(pml::GroupShape& slide_tree, const pml::SlidePart& layout,
                                                    const pml::SlidePart* master, std::string_view layout_name,
                                                    const HeaderFooterRequest& request, FieldIdAllocator& fields);

// The number the deck's first slide shows (presentation firstSlideNum, 1
// when it states none).
std::uint32_t first_slide_number_of(const Presentation& document);

// Stores `number` as the text of every slide-number field of the slide
// (PowerPoint keeps each slide's number there; the render computes it
// still). Bodies already holding it are left as they are.
void store_slide_numbers(pml::GroupShape& slide_tree, std::uint32_t number);

// Fills the first footer and date placeholders of a layout or master tree,
// adding and removing nothing; the slide number is not touched.
void fill_header_footer_text(std::vector<pml::ShapeTreeChild>& children, const HeaderFooterRequest& request,
                             FieldIdAllocator& fields);

// Removes every p:sp placeholder of `type`, inside groups too; emptied groups
// stay, and retained content keeps its place among the remaining children.
void remove_placeholders_by_type(pml::GroupShape& group, pml::PlaceholderType type);

// The deck-wide edit: every slide gets the request (slides on a title
// layout, with `hide_on_title`, get none of the three), every layout and
// every master used by one gets its p:hf flags and footer and date texts,
// and the presentation part's showSpecialPlsOnTitleSld records
// `hide_on_title`. Publishes into `document` when anything changed and
// answers whether it did; on any failure `document` is unchanged.
std::expected<bool, KavloError> set_header_footer(Presentation& document, const HeaderFooterRequest& request,
                                                  bool hide_on_title, const PublishOptions& options = {});

}  // namespace kavlo::engine
