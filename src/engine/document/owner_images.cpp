/*
 * Finds which relationship Ids an owner's part uses and drops the image relationships an edit left
 * unused. The caller collects the Ids before the edit and passes them in afterwards; the second
 * function collects them again and compares.
 */
#include "engine/document/owner_images.h"

#include <utility>
#include <vector>

#include "engine/document/media.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "opc/names.h"
#include "opc/relationships.h"
#include "pml/parts/relationship_refs.h"

namespace kavlo::engine {

std::expected<std::unordered_set<std::string>, KavloError> owner_relationship_references(const Presentation& document,
                                                                                         PartOwner owner) {
  // Checked first so that an unknown owner reports the error of `owner_record`.
  if (auto record = owner_record(document, owner); !record) return std::unexpected(record.error());
  auto text = write_owner_part(document, owner);
  if (!text) return std::unexpected(text.error());
  auto references = pml::collect_relationship_references(*text);
  if (!references)
    return std::unexpected(KavloError::InvalidShapeMutation{"owned image references", references.error().message()});
  return std::unordered_set<std::string>(references->begin(), references->end());
}

std::expected<void, KavloError> release_unreferenced_images(Presentation& staged, PartOwner owner,
                                                            const std::unordered_set<std::string>& before) {
  if (before.empty()) return {};
  auto now = owner_relationship_references(staged, owner);
  if (!now) return std::unexpected(now.error());
  const std::string part = owner_part_name(staged, owner);
  opc::RelationshipSet* set = staged.package.relationship_set_mut(part);
  if (set == nullptr) return {};
  std::vector<opc::Relationship> kept;
  std::unordered_set<std::string> released;
  for (const opc::Relationship& r : set->relationships) {
    // An image relationship that was already unreferenced before the edit is kept. With `before`
    // {rId2, rId3} and rId3 still in use, only rId2 can go.
    const bool drop = before.contains(r.id) && r.type == opc::kImageRelationshipType &&
                      !opc::is_external_target_mode(r) && !now->contains(r.id);
    if (drop) released.insert(opc::resolve_relationship_target(part, r.target));
    else kept.push_back(r);
  }
  if (released.empty()) return {};
  // The shortened set must be in place before parts are removed, or the dropped relationships
  // would still reach them.
  if (auto reconciled = opc::reconcile_relationship_set(*set, kept, opc::RelationshipIdMap{})) {
    *set = std::move(*reconciled);
  } else {
    set->relationships = std::move(kept);
  }
  remove_unreferenced_parts(staged.package, released);
  // Rebuilt so that a later lookup by content cannot return the name of a removed part.
  staged.image_store = inventory_media_parts(staged.package);
  return {};
}

}  // namespace kavlo::engine
