// Backgrounds of slides and layouts: switching between the inherited
// background and an own one, and the clean-up of image relationships that
// a fill or background edit left without a reference.
#pragma once

#include <expected>
#include <string>
#include <unordered_set>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/publish.h"
#include "engine/document/resolve.h"

namespace kavlo::engine {

// The relationship Ids the owner's part, written from its current model,
// references. Owner errors as `owner_record`; a scan error is
// `InvalidShapeMutation` "owned image references".
std::expected<std::unordered_set<std::string>, KavloError> owner_relationship_references(const Presentation& document,
                                                                                         PartOwner owner);

// Drops from the owner part's relationships every internal image
// relationship whose Id is in `before` and no longer referenced, and
// removes the parts so released that nothing else reaches. An empty
// `before` keeps everything. Changes only `staged`.
std::expected<void, KavloError> release_unreferenced_images(Presentation& staged, PartOwner owner,
                                                            const std::unordered_set<std::string>& before);

// `follow` true: the slide or layout loses its own background and inherits
// one. False: it gets a copy of the background it inherits now (from its
// layout, then master; with the images it uses, under relationships of its
// own part), or a no-fill background when nothing up the chain has one.
// The current state publishes nothing. `InvalidShapeMutation` "follow
// master background": "background source is absent or ambiguous" or a
// reader's text; `MalformedPart` of the source part: "background
// relationship {id} is absent", "unsupported background relationship {id}".
std::expected<void, KavloError> follow_master_background(Presentation& document, PartOwner owner, bool follow,
                                                         const PublishOptions& options = {});

}  // namespace kavlo::engine
