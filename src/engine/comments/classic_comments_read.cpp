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

}  // namespace kavlo::engine
