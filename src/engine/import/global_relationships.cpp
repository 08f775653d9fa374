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

std::unordered_set<std::string> relationship_id_set(const opc::Package& package, std::string_view part) {
  std::unordered_set<std::string> out;
  if (const opc::RelationshipSet* set = package.relationship_set(part))
    for (const opc::Relationship& r : set->relationships) out.insert(r.id);
  return out;
}

std::expected<void, KavloError> map_global_dependency_relationships(Presentation& stage,
                                                                    std::string_view source_main_part,
                                                                    const opc::Package& source_package,
                                                                    const PartNameMap& global_part_map,
                                                                    const std::unordered_set<std::string>& preallocated) {
  const opc::RelationshipSet* source_set = source_package.relationship_set(source_main_part);
  if (source_set == nullptr) return {};
  const std::string main = stage.main_part_name;
  const opc::RelationshipSet* stage_set = stage.package.relationship_set(main);
  const std::vector<opc::Relationship> destination =
      stage_set != nullptr ? stage_set->relationships.to_vector() : std::vector<opc::Relationship>();
  const opc::RelationshipSet empty = opc::RelationshipSet::fresh();
  const opc::RelationshipSet& stage_rels = stage_set != nullptr ? *stage_set : empty;
  auto malformed = [&](std::string message) { return KavloError::MalformedPart{main, std::move(message)}; };

  std::unordered_set<std::string> claimed;
  std::unordered_map<std::string, std::optional<std::string>> modes;  // claimed Id to the source's TargetMode
  for (const opc::Relationship& r : source_set->relationships) {
    if (!is_global_dependency_type(r.type)) continue;
    if (opc::is_external_target_mode(r))
      return std::unexpected(KavloError::ExternalRelationship{std::string(source_main_part), r.id});
    const std::string resolved = opc::resolve_relationship_target(source_main_part, r.target);
    const auto mapped = global_part_map.find(resolved);
    if (mapped == global_part_map.end()) continue;
    const opc::Relationship* chosen = nullptr;
    for (const opc::Relationship& d : destination) {
      if (d.type != r.type || opc::is_external_target_mode(d)) continue;
      if (opc::resolve_relationship_target(main, d.target) != mapped->second) continue;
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
  }

  // Each claimed relationship takes the source's TargetMode; nothing else
  // changes, and no Id may.
  bool changed = false;
  std::vector<opc::Relationship> list = destination;
  for (opc::Relationship& d : list)
    if (auto m = modes.find(d.id); m != modes.end() && d.target_mode != m->second) {
      d.target_mode = m->second;
      changed = true;
    }
  if (!changed) return {};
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
