// What the files written from a deck say about it: the title, author,
// subject, keywords and dates of its core properties.
#pragma once

#include <optional>

#include "engine/document/presentation_fwd.h"
#include "scene/page_model.h"

namespace kavlo::engine {

// None when the deck has no core properties.
std::optional<scene::DocumentInfo> document_info_of(const Presentation& document);

}  // namespace kavlo::engine
