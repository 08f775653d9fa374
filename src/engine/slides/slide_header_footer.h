// The header and footer of one slide: the geometry checks that decide
// whether a date, footer or slide-number placeholder has a usable size (its
// own transform, else the one it inherits from its layout, else from the
// master), the one-slide edit that brings its three placeholders in line
// with a request and publishes only when the slide changed, and the reads
// of what the slide owns and of the p:hf policy it inherits.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/document/error.h"
#include "engine/slides/header_footer.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/publish.h"
#include "pml/shape_tree/placeholder_match.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::engine {

// The unique p:sp placeholder of `children` (groups searched depth first)
// that `key` inherits from; none when nothing matches. Two matches fail with
// "ambiguous inherited footer geometry" ("set the header and footer").
std::expected<const pml::ShapeElement*, KavloError> find_inherited_placeholder(
    const std::vector<pml::ShapeTreeChild>& children, const pml::PlaceholderKey& key);

// Succeeds when the transform that decides the placeholder's geometry (its
// own, else its layout placeholder's, else that one's master placeholder's)
// has an extent of positive width and height; else "missing effective
// footer geometry" ("set the header and footer"). The master is consulted
// only when the layout has a match.
std::expected<void, KavloError> check_effective_footer_geometry(const pml::ShapeElement& shape,
                                                                const std::vector<pml::ShapeTreeChild>& layout_children,
                                                                const pml::SlidePart* master);

// Applies a complete request to slide `slide_index` and publishes the
// document when the slide changed; answers whether it did. A slide without
// a reachable layout (also an index past the slides) is `UnknownSlideIndex`.
// On failure `document` is unchanged.
std::expected<bool, KavloError> set_header_footer_field(Presentation& document, std::size_t slide_index,
                                                        const HeaderFooterRequest& request,
                                                        const PublishOptions& options = {});

// What slide `slide_index` owns: its footer (absent without an ftr
// placeholder, the plain text otherwise), its date (none, fixed text, or an
// automatic field with its type and cached text) and whether it has a
// slide-number placeholder.
struct SlideHeaderFooterState {
  std::optional<std::string> footer;
  DateSetting date;
  bool slide_number = false;
  bool operator==(const SlideHeaderFooterState&) const = default;
};
SlideHeaderFooterState read_header_footer_state(const pml::GroupShape& slide_tree);

// The p:hf flags a slide inherits: its layout's when the layout has a p:hf,
// else its master's; `flags` (dt, ftr, sldNum) is absent when neither has one.
struct HeaderFooterPolicy {
  std::string source;  // "layout" or "master"
  std::optional<std::array<std::optional<bool>, 3>> flags;
  bool operator==(const HeaderFooterPolicy&) const = default;
};
// Fails ("read header/footer policy") with "slide index out of range" and
// "slide layout is not reached from a master"; a master lookup error as it is.
std::expected<HeaderFooterPolicy, KavloError> read_header_footer_policy(const Presentation& document,
                                                                        std::size_t slide_index);

}  // namespace kavlo::engine
