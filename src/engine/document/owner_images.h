// The image relationships of one owner part: the relationship Ids its part
// references, and the clean-up of image relationships (and of the parts
// they reached) that a fill, background, hyperlink or element edit left
// without a reference.
#pragma once

#include <expected>
#include <string>
#include <unordered_set>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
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

}  // namespace kavlo::engine
