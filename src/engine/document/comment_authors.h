// The modern comment author part of a document: registered once, under
// "/ppt/authors.xml", before the first author is added to a deck that has
// none (by adding an author, or by importing a slide whose comments need
// one).
#pragma once

#include <expected>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"

namespace kavlo::engine {

// Nothing when the document has its author part; otherwise records
// "/ppt/authors.xml" as that part (an empty list) with a presentation
// relationship to it. A stored part of that name the document does not
// know as its author part is `CollaborationPartCollision`.
std::expected<void, KavloError> register_authors_part(Presentation& document);

}  // namespace kavlo::engine
