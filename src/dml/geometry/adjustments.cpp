/*
 * Applies a shape's own adjustments to a preset definition. Evaluation takes two passes: the
 * shape's list is first reduced to plain numbers by name, then the preset's guides are evaluated
 * with those numbers in place of its defaults. Both passes use the same width and height, and the
 * first error from either one ends the call.
 */
#include "dml/geometry/adjustments.h"

#include <cmath>

#include "dml/geometry/paths.h"

namespace kavlo::dml::geometry {
namespace {
using Err = DrawingGeometryError;
}

GeometryResult<void> set_adjustment_guide(PresetGeometry& geometry, std::string_view name, double value) {
  // Must come before avLst is created, or a refused value would leave an empty list behind.
  if (!std::isfinite(value)) return std::unexpected(Err::make(Err::Kind::NonFiniteValue, std::string(name)));
  if (!geometry.avLst) geometry.avLst = GuideList{};
  GuideList& list = *geometry.avLst;
  for (auto& guide : list.guides) {
    if (guide.name == name) {
      guide.operation = GuideOperation::Val;
      guide.operands = {GuideOperand::literal(value)};
      return {};
    }
  }
  std::size_t old_count = list.guides.size();
  list.guides.push_back(Guide{std::string(name), GuideOperation::Val, {GuideOperand::literal(value)}, {}});
  // guide_children grows in step with guides, one entry for each guide.
  list.guide_children.emplace_back();
  for (auto& fragment : list.retained) {
    // With two guides, a fragment at slot 2 was trailing; it moves to slot 3 to stay behind the
    // new third guide.
    if (fragment.slot >= old_count) ++fragment.slot;
  }
  return {};
}

GeometryResult<AdjustOverrides> adjust_override_values(const GuideList* guides, double w, double h) {
  // Passing the list as adjustments lets its formulas use built-in guides and earlier entries.
  auto table = evaluate_geometry_guides(w, h, guides, nullptr, {});
  if (!table) return std::unexpected(table.error());
  AdjustOverrides overrides;
  if (!guides) return overrides;
  for (const auto& guide : guides->guides) {
    auto value = lookup_guide(*table, guide.name);
    if (!value) return std::unexpected(value.error());
    overrides.emplace(guide.name, *value);
  }
  return overrides;
}

GeometryResult<std::optional<std::vector<ConnectionSite>>> preset_connection_sites(const PresetGeometry& geometry,
                                                                                   double w, double h) {
  // Tested first so that an unlisted preset is a success holding nothing, not an error from
  // preset_definition.
  if (!preset_geometry_xml(geometry.prst)) return std::optional<std::vector<ConnectionSite>>{};
  auto definition = preset_definition(geometry.prst);
  if (!definition) return std::unexpected(definition.error());
  auto overrides = adjust_override_values(geometry.avLst ? &*geometry.avLst : nullptr, w, h);
  if (!overrides) return std::unexpected(overrides.error());
  const CustomGeometry& g = (*definition)->geometry;
  // An override whose name is not in the preset's avLst fails here with UnknownAdjustOverride.
  auto table = evaluate_geometry_guides(w, h, g.avLst ? &*g.avLst : nullptr, g.gdLst ? &*g.gdLst : nullptr,
                                        *overrides);
  if (!table) return std::unexpected(table.error());
  std::vector<ConnectionSite> sites;
  sites.reserve((*definition)->sites.size());
  for (const auto& [x_operand, y_operand] : (*definition)->sites) {
    auto x = resolve_guide_operand(*table, x_operand);
    if (!x) return std::unexpected(x.error());
    auto y = resolve_guide_operand(*table, y_operand);
    if (!y) return std::unexpected(y.error());
    sites.push_back({*x, *y});
  }
  return std::optional<std::vector<ConnectionSite>>{std::move(sites)};
}

GeometryResult<EvaluatedGeometry> evaluate_preset_geometry(const PresetGeometry& geometry, double w, double h) {
  // No table test comes first here, so a preset without a definition is an error.
  auto definition = preset_definition(geometry.prst);
  if (!definition) return std::unexpected(definition.error());
  auto overrides = adjust_override_values(geometry.avLst ? &*geometry.avLst : nullptr, w, h);
  if (!overrides) return std::unexpected(overrides.error());
  return evaluate_geometry_paths((*definition)->geometry, *overrides, Size{w, h}, Size{w, h});
}

}  // namespace kavlo::dml::geometry
