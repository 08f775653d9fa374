// Reading the classic (legacy) comments of a slide: the p:cmLst part a
// slide reaches through its comments relationship. They are listed beside
// the modern comments; they are not edited.
#pragma once
#include <cstddef>
#include <expected>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "pml/parts/classic_comments.h"

namespace kavlo::engine {

// The classic comments of slide `slide`, part by part in relationship
// order and in document order within a part; empty when the slide has no
// classic comment part. A relationship whose part is missing gives none; a
// part that cannot be read fails with its name.
std::expected<std::vector<pml::ClassicComment>, KavloError> read_slide_classic_comments(const Presentation& doc,
                                                                                         std::size_t slide);

// The authors of the deck's classic author list, reached by the main part's
// classic comment authors relationship, in document order; empty when there
// is none. A part that cannot be read fails with its name.
std::expected<std::vector<pml::ClassicCommentAuthor>, KavloError> read_classic_comment_authors(const Presentation& doc);

}  // namespace kavlo::engine
