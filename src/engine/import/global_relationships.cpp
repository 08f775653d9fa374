#include "engine/import/global_relationships.h"

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/propagate.h"
#include "opc/relationships.h"
#include "pml/names.h"

namespace kavlo::engine {

namespace {

constexpr std::array<std::string_view, 6> kGlobalDependencyTypes = {
    pml::rel::kSlide,
    pml::rel::kSlideMaster,
    pml::rel::kTableStyles,
    pml::rel::kFont,
    pml::rel::kClassicCommentAuthors,
    pml::rel::kAuthors,
};

bool is_global_dependency_type(std::string_view type) {
  for (std::string_view t : kGlobalDependencyTypes)
    if (t == type) return true;
  return false;
}

}  // namespace

RelationshipIds::RelationshipIds(opc::RelationshipList list) : list_(std::move(list)) {
  // The largest Id number, worked out on this copy when the list does not
  // know it, answers the Ids drawn after the moment kept.
  if (!list_.known_id_number_bound()) list_.id_number_bound();
}

bool RelationshipIds::contains(std::string_view id) const {
  if (!list_.may_hold_id(id)) return false;
  if (!ids_) {
    ids_.emplace();
    ids_->reserve(list_.size());
    for (const opc::Relationship& r : list_) ids_->insert(r.id);
  }
  return ids_->contains(id);
}

RelationshipIds relationship_id_set(const opc::Package& package, std::string_view part) {
  const opc::RelationshipSet* set = package.relationship_set(part);
  return RelationshipIds(set != nullptr ? set->relationships : opc::RelationshipList());
}

namespace {

// The last segment of a part name.
std::string_view last_segment(std::string_view part_name) {
  const std::size_t slash = part_name.rfind('/');
  return slash == std::string_view::npos ? part_name : part_name.substr(slash + 1);
}

// Whether `target`, resolved, may name a part whose last segment is `last`:
// its own last segment is `last`, or may be one that resolving takes away
// (empty, "." or ".."). Resolving keeps every other segment as written, so
// any other target cannot.
bool may_resolve_to_last(std::string_view target, std::string_view last) {
  if (last.empty() || target.empty() || target.back() == '/' || target.back() == '.') return true;
  if (!target.ends_with(last)) return false;
  return target.size() == last.size() || target[target.size() - last.size() - 1] == '/';
}

}  // namespace

std::expected<void, KavloError> map_global_dependency_relationships(Presentation& stage,
                                                                    std::string_view source_main_part,
                                                                    const opc::Package& source_package,
                                                                    const PartNameMap& global_part_map,
                                                                    const RelationshipIds& preallocated) {
  const opc::RelationshipSet* source_set = source_package.relationship_set(source_main_part);
  if (source_set == nullptr) return {};
  const std::string main = stage.main_part_name;
  const opc::RelationshipSet* stage_set = stage.package.relationship_set(main);
  const opc::RelationshipSet empty = opc::RelationshipSet::fresh();
  const opc::RelationshipSet& stage_rels = stage_set != nullptr ? *stage_set : empty;
  // Read in place: nothing changes the stage's set until the matches are made.
  const opc::RelationshipList& destination = stage_rels.relationships;
  auto malformed = [&](std::string message) { return KavloError::MalformedPart{main, std::move(message)}; };

  std::unordered_set<std::string> claimed;
  std::unordered_map<std::string, std::optional<std::string>> modes;  // claimed Id to the source's TargetMode
  bool changed = false;  // whether a claimed relationship's TargetMode differs from the source's
  for (const opc::Relationship& r : source_set->relationships) {
    if (!is_global_dependency_type(r.type)) continue;
    if (opc::is_external_target_mode(r))
      return std::unexpected(KavloError::ExternalRelationship{std::string(source_main_part), r.id});
    const std::string resolved = opc::resolve_relationship_target(source_main_part, r.target);
    const auto mapped = global_part_map.find(resolved);
    if (mapped == global_part_map.end()) continue;
    const opc::Relationship* chosen = nullptr;
    const std::string_view wanted_last = last_segment(mapped->second);
    std::string resolved_target;
    for (const opc::Relationship& d : destination) {
      // A deck holds a relationship to every slide: most are told apart by
      // the end of their target, before their Type is compared or their
      // target resolved.
      if (!may_resolve_to_last(d.target, wanted_last)) continue;
      if (d.type != r.type || opc::is_external_target_mode(d)) continue;
      opc::resolve_relationship_target_into(resolved_target, main, d.target);
      if (resolved_target != mapped->second) continue;
      if (chosen == nullptr) chosen = &d;
      if (!claimed.contains(d.id)) {
        chosen = &d;
        break;
      }
    }
    if (chosen == nullptr) return std::unexpected(malformed("imported global dependency has no destination relationship"));
    if (preallocated.contains(chosen->id) || claimed.contains(chosen->id)) {
      auto agree = opc::retained_relationship_content_equal(*source_set, r.id, stage_rels, chosen->id);
      if (!agree) return std::unexpected(KavloError(agree.error()));
      if (!*agree) return std::unexpected(malformed("conflicting source global relationship metadata"));
      continue;
    }
    claimed.insert(chosen->id);
    modes.emplace(chosen->id, r.target_mode);
    if (chosen->target_mode != r.target_mode) changed = true;
  }

  // Each claimed relationship takes the source's TargetMode; nothing else
  // changes, and no Id may.
  if (!changed) return {};
  std::vector<opc::Relationship> list = destination.to_vector();
  for (opc::Relationship& d : list)
    if (auto m = modes.find(d.id); m != modes.end()) d.target_mode = m->second;
  opc::RelationshipIdMap ids;
  for (const opc::Relationship& d : list) ids.emplace(d.id, d.id);
  auto rebuilt = opc::reconcile_relationship_set(stage_rels, std::move(list), ids);
  if (!rebuilt) return std::unexpected(KavloError(rebuilt.error()));
  for (const opc::Relationship& d : destination)
    if (opc::find_relationship_by_id(rebuilt->relationships, d.id) == nullptr)
      return std::unexpected(malformed("preallocated global dependency relationship collision"));
  stage.package.set_relationship_set(main, std::move(*rebuilt));
  return {};
}

}  // namespace kavlo::engine
