// Layout edits: removing a layout nothing uses, duplicating a layout, moving
// a slide to another layout, listing the slides of a layout, and the
// show-master-shapes flag of a slide or layout.
//
// The link between a master and a layout exists three times (the master's
// slideLayout relationship, its p:sldLayoutIdLst entry naming that
// relationship, the layout's slideMaster relationship back); removal keeps
// them in step, and duplication adds all three. Edits stage a copy and publish it: on failure the document,
// its revision and its handles are unchanged.
#pragma once

#include <cstddef>
#include <expected>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/publish.h"
#include "engine/document/resolve.h"
#include "pml/parts/common_slide_data.h"

namespace kavlo::engine {

// Removes layout `layout_index` when the only relationship that reaches it
// is one slideLayout relationship of its master listed in the master's
// p:sldLayoutIdLst. The master part loses that entry and that Relationship
// element and keeps every other byte; the layout part, its relationships
// and its Override go, and so do images only the layout used.
// `InvalidShapeMutation` "remove layout": "layout index is out of range",
// "layout is used or has an unsupported inbound relationship", "layout has an
// unsupported package-root relationship", "qualified master ownership is
// absent".
std::expected<void, KavloError> remove_layout(Presentation& document, std::size_t layout_index,
                                              const PublishOptions& options = {});

// Copies layout `layout_index` under its own master: the source's bytes as
// the next free slideLayoutN.xml of its folder, its relationships with
// their Ids (internal targets rewritten relative to the copy, so the copy
// shares its master and images), a slideLayout relationship spliced into
// the master's relationships part and a p:sldLayoutId (one above the largest
// id any master lists) spliced into the master part. Returns the copy's
// index in the republished layout list. `InvalidShapeMutation` "duplicate
// layout": "layout index is out of range", "layout is absent from its
// master's qualified ID list", "unsupported selected layout dependency",
// "unsupported external relationship in selected layout", "master layout
// IDs are exhausted".
std::expected<std::size_t, KavloError> duplicate_layout(Presentation& document, std::size_t layout_index,
                                                        const PublishOptions& options = {});

// Moves slide `slide_index` to layout `layout_index`. A placeholder without
// its own transform whose new layout and master do not place it gets, as
// its own, the transform it inherited from the old layout (else the old
// master). The first slideLayout relationship is retargeted, keeping its
// Id. Moving to the current layout publishes nothing. `UnknownSlideIndex`,
// `UnknownLayoutIndex`; `InvalidSlideMutation` "set slide layout": "slide
// {index} has no layout reachable through the slide masters", "{slide part
// name} has no layout relationship".
std::expected<void, KavloError> set_slide_layout(Presentation& document, std::size_t slide_index,
                                                 std::size_t layout_index, const PublishOptions& options = {});

// The indices, in slide order, of the slides whose first slideLayout
// relationship resolves to the layout's part name (byte comparison). A slide
// without one is passed over; an external one is `ExternalRelationship`.
std::expected<std::vector<std::size_t>, KavloError> used_by_slides(const Presentation& document,
                                                                   std::size_t layout_index);

// Sets (true, false) or clears (nullopt) showMasterSp of a slide or layout.
// An unchanged value publishes nothing. A slide index out of range is
// `UnknownSlideIndex`, a layout (or any master) owner not held
// `InvalidShapeMutation` "part owner" "missing Layout(7)".
std::expected<void, KavloError> set_show_master_shapes(Presentation& document, PartOwner owner,
                                                       pml::OptionalBool value, const PublishOptions& options = {});

}  // namespace kavlo::engine
