/*
 * Gives a document an empty author list and the main part's relationship to it. The document is
 * changed only once the name is known to be free, so a collision leaves it as it was.
 */
#include "engine/document/comment_authors.h"

#include <string>

#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "opc/relationships.h"
#include "pml/names.h"

namespace kavlo::engine {

namespace {

constexpr std::string_view kAuthorPart = "/ppt/authors.xml";

}  // namespace

std::expected<void, KavloError> register_authors_part(Presentation& document) {
  if (document.parts.get_or_null<CommentAuthorsPart>()) return {};
  if (document.package.part_key(kAuthorPart))
    return std::unexpected(KavloError::CollaborationPartCollision{std::string(kAuthorPart)});
  // The set is edited as a copy and stored back whole, so the relationships the main part already
  // has are kept; one without a set starts from a fresh one.
  opc::RelationshipSet rels = opc::RelationshipSet::fresh();
  if (const opc::RelationshipSet* current = document.package.relationship_set(document.main_part_name)) rels = *current;
  opc::add_relationship(rels, pml::rel::kAuthors, relative_target(document.main_part_name, kAuthorPart));
  document.package.set_relationship_set(document.main_part_name, std::move(rels));
  document.parts.insert<CommentAuthorsPart>(std::string(kAuthorPart),
                                            SharedModel<pml::CommentAuthorList>(pml::CommentAuthorList{}));
  return {};
}

}  // namespace kavlo::engine
