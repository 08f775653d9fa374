// Backgrounds of slides and layouts: switching between the inherited
// background and an own one.
#pragma once

#include <expected>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/publish.h"
#include "engine/document/resolve.h"

namespace kavlo::engine {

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
