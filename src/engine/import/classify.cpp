#include "engine/import/classify.h"

#include <vector>

#include "base/limits.h"
#include "base/propagate.h"
#include "chart/names.h"
#include "engine/document/part_closure.h"
#include "engine/document/theme_masters.h"
#include "media/names.h"
#include "opc/relationships.h"
#include "pml/names.h"

namespace kavlo::engine {

namespace {

std::expected<void, KavloError> require_part(const opc::Package& source, const std::string& part) {
  if (source.part_bytes(part) == nullptr) return std::unexpected(KavloError::MissingPart{part});
  return {};
}

bool has_internal_relationship(const opc::Package& source, std::string_view part, std::string* type) {
  const opc::RelationshipSet* set = source.relationship_set(part);
  if (set == nullptr) return false;
  for (const opc::Relationship& r : set->relationships)
    if (!opc::is_external_target_mode(r)) {
      *type = r.type;
      return true;
    }
  return false;
}

// The SmartArt parts a diagram relationship reaches: images and other
// SmartArt parts only.
std::expected<void, KavloError> walk_diagram(const opc::Package& source, const std::string& start,
                                             PartNameSet& diagrams) {
  std::vector<std::string> stack{start};
  while (!stack.empty()) {
    const std::string name = std::move(stack.back());
    stack.pop_back();
    if (!diagrams.insert(name).second) continue;
    KAVLO_TRY(require_part(source, name));
    const opc::RelationshipSet* set = source.relationship_set(name);
    if (set == nullptr) continue;
    for (const opc::Relationship& r : set->relationships) {
      if (opc::is_external_target_mode(r)) continue;
      const std::string target = opc::resolve_relationship_target(name, r.target);
      KAVLO_TRY(require_part(source, target));
      if (r.type == opc::kImageRelationshipType) {
        KAVLO_TRY(check_transferable_image_part(source, target, kImportSlideLabel));
      } else if (is_diagram_relationship_type(r.type)) {
        stack.push_back(target);
      } else {
        return std::unexpected(KavloError::InvalidPresentationMutation{
            std::string(kImportSlideLabel), "diagram part " + name + " owns internal relationship type " + std::string(r.type) +
                                     " outside the bounded cross-presentation transfer"});
      }
    }
  }
  return {};
}

bool chart_brings(std::string_view type) {
  return type == pml::rel::kChartStyle || type == pml::rel::kChartColorStyle || type == pml::rel::kThemeOverride ||
         type == chart::kPackageRelationshipType || type == pml::rel::kOleObject ||
         type == pml::rel::kStrictOleObject || type == pml::rel::kChartUserShapes;
}

std::expected<void, KavloError> classify_chart_step(const opc::Package& source, const std::string& part,
                                                    std::string_view reaching_type, PartNameSet& visited,
                                                    std::size_t depth) {
  if (!visited.insert(part).second) return {};
  if (depth > base::kMaxPartClosureDepth)
    return std::unexpected(KavloError::InvalidPresentationMutation{
        std::string(kImportSlideLabel), part + " is reached through more than " +
                                 std::to_string(base::kMaxPartClosureDepth) + " relationships"});
  KAVLO_TRY(require_part(source, part));
  const bool is_chart = reaching_type == opc::kChartRelationshipType || reaching_type == pml::rel::kChartEx;
  const opc::RelationshipSet* set = source.relationship_set(part);
  if (set == nullptr) return {};
  for (const opc::Relationship& r : set->relationships) {
    if (opc::is_external_target_mode(r)) continue;
    const std::string target = opc::resolve_relationship_target(part, r.target);
    if (r.type == opc::kImageRelationshipType) {
      KAVLO_TRY(check_transferable_image_part(source, target, kImportSlideLabel));
    } else if (chart_brings(r.type) && is_chart) {
      KAVLO_TRY(classify_chart_step(source, target, r.type, visited, depth + 1));
    } else {
      return std::unexpected(not_carried(part, r.type));
    }
  }
  return {};
}

}  // namespace

KavloError not_carried(std::string_view part, std::string_view type) {
  return KavloError::InvalidPresentationMutation{
      std::string(kImportSlideLabel),
      std::string(part) + " has an internal relationship of type " + std::string(type) + ", which is not carried"};
}

std::expected<void, KavloError> classify_chart_part_relationships(const opc::Package& source, std::string_view part,
                                                                  std::string_view reaching_type,
                                                                  PartNameSet& visited) {
  return classify_chart_step(source, std::string(part), reaching_type, visited, 0);
}

std::expected<void, KavloError> classify_slide_relationships(const opc::Package& source, std::string_view part,
                                                             const std::optional<std::string>& owner_slide,
                                                             const std::optional<std::string>& modern_comments,
                                                             PartNameSet& diagrams, PartNameSet& charts) {
  const opc::RelationshipSet* set = source.relationship_set(part);
  if (set == nullptr) return {};
  const bool notes = owner_slide.has_value();
  for (const opc::Relationship& r : set->relationships) {
    if (opc::is_external_target_mode(r)) continue;
    const std::string target = opc::resolve_relationship_target(part, r.target);
    const std::string_view type = r.type;
    if (type == media::kOfficeMediaRelationshipType || type == media::kAudioRelationshipType ||
        type == media::kVideoRelationshipType) {
      KAVLO_TRY(require_part(source, target));
    } else if (type == pml::rel::kSlide) {
      // Slide jumps are kept or dropped by the jump map.
    } else if (type == opc::kImageRelationshipType) {
      KAVLO_TRY(check_transferable_image_part(source, target, kImportSlideLabel));
    } else if (type == pml::rel::kSlideLayout && !notes) {
      // The import chooses the layout.
    } else if (type == pml::rel::kNotesMaster && notes) {
      // The destination's notes master is used.
    } else if (type == pml::rel::kNotesSlide && !notes) {
      // Classified on its own.
    } else if (type == pml::rel::kComments && !notes) {
      std::string inner;
      if (!modern_comments || target != *modern_comments || has_internal_relationship(source, target, &inner))
        return std::unexpected(not_carried(inner.empty() ? std::string(part) : target, inner.empty() ? type : inner));
    } else if (type == pml::rel::kClassicComments && !notes) {
      KAVLO_TRY(require_part(source, target));
      if (std::string inner; has_internal_relationship(source, target, &inner))
        return std::unexpected(not_carried(target, inner));
      charts.insert(target);
    } else if (is_diagram_relationship_type(type) && !notes) {
      KAVLO_TRY(walk_diagram(source, target, diagrams));
    } else if (is_chart_like_relationship_type(type) && !notes) {
      KAVLO_TRY(classify_chart_part_relationships(source, target, type, charts));
    } else {
      return std::unexpected(not_carried(part, type));
    }
  }
  return {};
}

}  // namespace kavlo::engine
