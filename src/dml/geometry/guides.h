// Guide formula evaluation: a table of named values for one size, seeded
// with the 39 built-in guides, filled by the adjustment and formula lists.
// Every value is finite; divisions by zero and overflowing results are
// errors, never infinities or NaNs.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/string_hash.h"
#include "dml/geometry/model.h"
#include "dml/geometry/reader.h"

namespace kavlo::dml::geometry {

// Adjustment name to value, in byte order of the names.
using AdjustOverrides = std::map<std::string, double, std::less<>>;

inline constexpr std::size_t kBuiltinGuideCount = 39;

// Guide name to value for one size: the built-in guides in a fixed array,
// the geometry's own in a hash map (names never repeat across the two).
struct GuideTable {
  std::array<double, kBuiltinGuideCount> builtin{};
  std::unordered_map<std::string, double, base::StringHash, std::equal_to<>> added;
  // Guide evaluations charged to this evaluation (bounded by kMaxGuideEvaluations).
  std::size_t* budget = nullptr;

  std::size_t size() const { return builtin.size() + added.size(); }
  // The value under exactly `name`, or null.
  const double* find(std::string_view name) const;
};

// Index of a built-in guide name, if it is one.
std::optional<std::size_t> builtin_guide_index(std::string_view name);

GeometryResult<GuideTable> seed_builtin_guides(double width, double height);
GeometryResult<double> lookup_guide(const GuideTable& table, std::string_view name);
GeometryResult<double> resolve_guide_operand(const GuideTable& table, const GuideOperand& operand);
GeometryResult<double> evaluate_guide(const GuideTable& table, GuideOperation operation,
                                      std::span<const GuideOperand> operands);
GeometryResult<void> insert_guide_value(GuideTable& table, std::string_view name, double value);
GeometryResult<void> evaluate_adjust_guides(GuideTable& table, std::span<const Guide> guides,
                                            const AdjustOverrides& overrides);
GeometryResult<void> evaluate_formula_guides(GuideTable& table, std::span<const Guide> guides);

// Seeds a table for (w, h) and evaluates the adjustment and formula lists of
// a geometry (either may be absent).
GeometryResult<GuideTable> evaluate_geometry_guides(double width, double height, const GuideList* avLst,
                                                    const GuideList* gdLst, const AdjustOverrides& overrides,
                                                    std::size_t* budget = nullptr);

}  // namespace kavlo::dml::geometry
