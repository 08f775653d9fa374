/*
 * Both readers take the same path: get the relationship set of a starting part, pick the
 * relationships of one type, resolve each target against the starting part's name, load the bytes
 * and parse them. The slide reader starts at the slide and joins the lists of all parts it finds,
 * while the author reader starts at the main part and stops after the first list it reads. The
 * document is not changed, and a loading or parsing error ends the read without a partial result.
 */
#include "engine/comments/classic_comments_read.h"

#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "opc/relationships.h"
#include "pml/names.h"

namespace kavlo::engine {

std::expected<std::vector<pml::ClassicComment>, KavloError> read_slide_classic_comments(const Presentation& doc,
                                                                                         std::size_t slide) {
  if (slide >= doc.slides.size()) return std::unexpected(KavloError::UnknownSlideIndex{slide, doc.slides.size()});
  std::vector<pml::ClassicComment> out;
  const std::string& slide_name = doc.slides[slide].part_name;
  const opc::RelationshipSet* set = doc.package.relationship_set(slide_name);
  if (set == nullptr) return out;
  for (const opc::Relationship* r : opc::relationships_of_type(set->relationships, pml::rel::kClassicComments)) {
    // An external target lies outside the package, so there is no part to load for it.
    if (opc::is_external_target_mode(*r)) continue;
    const std::string name = opc::resolve_relationship_target(slide_name, r->target);
    const std::optional<std::string> key = doc.package.part_key(name);
    if (!key) continue;
    auto bytes = part_bytes_or_missing(doc.package, *key);
    if (!bytes) return std::unexpected(bytes.error());
    auto comments = pml::read_classic_comments(bytes->view());
    if (!comments) return std::unexpected(malformed_part_error(*key, comments.error()));
    for (pml::ClassicComment& comment : *comments) out.push_back(std::move(comment));
  }
  return out;
}

std::expected<std::vector<pml::ClassicCommentAuthor>, KavloError> read_classic_comment_authors(const Presentation& doc) {
  std::vector<pml::ClassicCommentAuthor> out;
  const std::string& main = doc.main_part_name;
  const opc::RelationshipSet* set = doc.package.relationship_set(main);
  if (set == nullptr) return out;
  for (const opc::Relationship* r : opc::relationships_of_type(set->relationships, pml::rel::kClassicCommentAuthors)) {
    if (opc::is_external_target_mode(*r)) continue;
    const std::optional<std::string> key = doc.package.part_key(opc::resolve_relationship_target(main, r->target));
    // This skip does not reach the break below, so a first relationship with no part behind it
    // still lets a later one supply the list.
    if (!key) continue;
    auto bytes = part_bytes_or_missing(doc.package, *key);
    if (!bytes) return std::unexpected(bytes.error());
    auto authors = pml::read_classic_comment_authors(bytes->view());
    if (!authors) return std::unexpected(malformed_part_error(*key, authors.error()));
    for (pml::ClassicCommentAuthor& author : *authors) out.push_back(std::move(author));
    // Only the first list counts, as for every part the main part reaches once.
    break;
  }
  return out;
}

}  // namespace kavlo::engine
