// Modern comments of an imported slide: which destination author each
// source author becomes (an equal one, or a copy added to the destination)
// and which comment and reply ids must change to stay unique there.
#pragma once

#include <expected>
#include <string>
#include <unordered_set>

#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "pml/parts/comment_import.h"

namespace kavlo::engine {

struct ModernCommentIds {
  pml::TextMap comment_ids;  // only the ids that change
  pml::TextMap author_ids;
};

// Adds to `destination` the authors `list` needs that it lacks (registering
// its author part), and gives the ids of the list that are taken there
// fresh ones.
std::expected<ModernCommentIds, KavloError> import_modern_comments(Presentation& destination,
                                                                   const pml::CommentAuthorList* source_authors,
                                                                   const pml::ModernCommentList& list);

// The first "{00000000-0000-4000-8000-" + n as 12 upper-case hexadecimal
// digits + "}" for n = 1, 2, ... that `used` (upper-cased ids) does not
// hold; added to it.
std::string next_free_braced_guid(std::unordered_set<std::string>& used);

}  // namespace kavlo::engine
