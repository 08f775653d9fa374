/*
 * Evaluates a shape's guide formulas at a given size. A GuideTable is seeded with the built-in
 * names, then receives the adjustments and then the formula guides, each result stored before the
 * next guide is evaluated. Operands are looked up in the table at that moment, so a guide can
 * refer only to names defined before it. Every stored value is finite, and an optional counter
 * held by the caller limits how many evaluations may run.
 */
#include "dml/geometry/guides.h"

#include <cmath>
#include <numbers>
#include <unordered_set>

namespace kavlo::dml::geometry {
namespace {

using Err = DrawingGeometryError;

// Angles are in 60000ths of a degree: 5400000 / 60000 is 90 degrees, or pi / 2.
double rad(double a) { return ((a / 60000.0) * std::numbers::pi) / 180.0; }

// The counter is reached through a pointer, so it advances although the table is const, and
// several tables may share one. A null pointer means no limit. Testing before the increment lets
// exactly kMaxGuideEvaluations through.
GeometryResult<void> charge(const GuideTable& table) {
  if (table.budget == nullptr) return {};
  if (*table.budget >= kMaxGuideEvaluations) return std::unexpected(Err::limit("guide evaluation count", kMaxGuideEvaluations));
  ++*table.budget;
  return {};
}

GeometryResult<double> compute(GuideOperation op, double x, double y, double z) {
  switch (op) {
    case GuideOperation::MulDiv:
      // Caught here so that the caller sees DivisionByZero and not the vaguer NonFiniteValue.
      if (z == 0) return std::unexpected(Err::make(Err::Kind::DivisionByZero));
      return (x * y) / z;
    case GuideOperation::AddSub: return (x + y) - z;
    case GuideOperation::AddDiv:
      if (z == 0) return std::unexpected(Err::make(Err::Kind::DivisionByZero));
      return (x + y) / z;
    // Zero counts as false: x = 0 picks z.
    case GuideOperation::IfElse: return x > 0 ? y : z;
    case GuideOperation::Abs: return std::fabs(x);
    // The inverse of rad: x = 1, y = 1 is 45 degrees and gives 2700000.
    case GuideOperation::At2: return ((std::atan2(y, x) * 180.0) / std::numbers::pi) * 60000.0;
    // Scales x by the cosine of the angle of the point (y, z): 10, 3, 4 gives 6, and Sat2 gives 8
    // for the same input.
    case GuideOperation::Cat2: return x * std::cos(std::atan2(z, y));
    case GuideOperation::Cos: return x * std::cos(rad(y));
    case GuideOperation::Max: return x > y ? x : y;
    case GuideOperation::Min: return x < y ? x : y;
    // The length of a three-part vector, not a remainder: 3, 4, 0 gives 5.
    case GuideOperation::Mod: return std::hypot(std::hypot(x, y), z);
    // Holds y between x and z: 0, 150, 100 gives 100. The lower bound is tested first and wins if
    // x exceeds z.
    case GuideOperation::Pin: return x > y ? x : (y > z ? z : y);
    case GuideOperation::Sat2: return x * std::sin(std::atan2(z, y));
    case GuideOperation::Sin: return x * std::sin(rad(y));
    // Uses the magnitude, so -9 gives 3 and not a NaN.
    case GuideOperation::Sqrt: return std::sqrt(std::fabs(x));
    case GuideOperation::Tan: return x * std::tan(rad(y));
    case GuideOperation::Val: return x;
  }
  return x;
}

}  // namespace

namespace {

// The order must match the values in seed_builtin_guides, since the position found here indexes
// that array: "ss" is 8 in both.
constexpr std::array<std::string_view, kBuiltinGuideCount> kBuiltinNames{
    "w",    "h",    "l",     "t",     "r",    "b",    "hc",   "vc",   "ss",   "ls",   "wd2",  "wd3",  "wd4",
    "wd5",  "wd6",  "wd8",   "wd10",  "wd12", "wd32", "hd2",  "hd3",  "hd4",  "hd5",  "hd6",  "hd8",  "hd10",
    "ssd2", "ssd4", "ssd6",  "ssd8",  "ssd16", "ssd32", "cd2", "cd4", "cd8", "3cd4", "3cd8", "5cd8", "7cd8"};

}  // namespace

std::optional<std::size_t> builtin_guide_index(std::string_view name) {
  // Built once on first use and kept for the life of the process. The keys are views of string
  // literals, so they stay valid.
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string_view, std::size_t>;
    for (std::size_t i = 0; i < kBuiltinNames.size(); ++i) map->emplace(kBuiltinNames[i], i);
    return map;
  }();
  // The longest built-in names, such as "ssd16", have five characters; a longer one would need
  // this bound raised.
  if (name.size() > 5) return std::nullopt;
  auto it = index->find(name);
  if (it == index->end()) return std::nullopt;
  return it->second;
}

// Built-ins come first, and insert_guide_value refuses their names, so an added guide cannot hide
// one. The pointer refers into the table.
const double* GuideTable::find(std::string_view name) const {
  if (auto i = builtin_guide_index(name)) return &builtin[*i];
  auto it = added.find(name);
  return it == added.end() ? nullptr : &it->second;
}

GeometryResult<GuideTable> seed_builtin_guides(double w, double h) {
  if (!std::isfinite(w)) return std::unexpected(Err::make(Err::Kind::NonFiniteValue, "shape width"));
  if (!std::isfinite(h)) return std::unexpected(Err::make(Err::Kind::NonFiniteValue, "shape height"));
  double ss = w < h ? w : h;
  double ls = w > h ? w : h;
  GuideTable table;
  // The frame starts at the origin, so l and t are 0 while r and b equal w and h. The last seven
  // are fixed angles: "3cd4" is 16200000, or 270 degrees.
  table.builtin = {w,      h,      0,      0,      w,       h,       0.5 * w,  0.5 * h,  ss,       ls,
                   w / 2,  w / 3,  w / 4,  w / 5,  w / 6,   w / 8,   w / 10,   w / 12,   w / 32,   h / 2,
                   h / 3,  h / 4,  h / 5,  h / 6,  h / 8,   h / 10,  ss / 2,   ss / 4,   ss / 6,   ss / 8,
                   ss / 16, ss / 32, 10800000, 5400000, 2700000, 16200000, 8100000, 13500000, 18900000};
  return table;
}

GeometryResult<double> lookup_guide(const GuideTable& table, std::string_view name) {
  const double* value = table.find(name);
  if (value == nullptr) return std::unexpected(Err::make(Err::Kind::UnknownGuide, std::string(name)));
  return *value;
}

GeometryResult<double> resolve_guide_operand(const GuideTable& table, const GuideOperand& operand) {
  if (!operand.is_literal()) return lookup_guide(table, operand.name());
  if (!std::isfinite(operand.number())) return std::unexpected(Err::make(Err::Kind::NonFiniteValue, "literal"));
  return operand.number();
}

GeometryResult<double> evaluate_guide(const GuideTable& table, GuideOperation operation,
                                      std::span<const GuideOperand> operands) {
  std::size_t arity = guide_operation_arity(operation);
  if (operands.size() != arity) {
    return std::unexpected(Err::guide_arity(std::string(guide_operation_name(operation)), arity, operands.size()));
  }
  // Charged after the arity test and before the operands, so a wrong count costs nothing but an
  // unknown name still uses one evaluation.
  if (auto ok = charge(table); !ok) return std::unexpected(ok.error());
  // Operands beyond the arity stay 0, as compute takes three whatever the operation.
  double values[3] = {0, 0, 0};
  for (std::size_t i = 0; i < arity; ++i) {
    auto v = resolve_guide_operand(table, operands[i]);
    if (!v) return v;
    values[i] = *v;
  }
  auto result = compute(operation, values[0], values[1], values[2]);
  if (!result) return result;
  // Catches overflow from finite operands before the value can reach the table.
  if (!std::isfinite(*result)) return std::unexpected(Err::make(Err::Kind::NonFiniteValue, "guide result"));
  return result;
}

GeometryResult<void> insert_guide_value(GuideTable& table, std::string_view name, double value) {
  if (!std::isfinite(value)) return std::unexpected(Err::make(Err::Kind::NonFiniteValue, std::string(name)));
  if (builtin_guide_index(name)) return std::unexpected(Err::make(Err::Kind::DuplicateGuide, std::string(name)));
  auto [it, inserted] = table.added.try_emplace(std::string(name), value);
  if (!inserted) return std::unexpected(Err::make(Err::Kind::DuplicateGuide, std::string(name)));
  return {};
}

GeometryResult<void> evaluate_adjust_guides(GuideTable& table, std::span<const Guide> guides,
                                            const AdjustOverrides& overrides) {
  // Override names are checked before any guide is evaluated, so a misspelled one is reported, not
  // ignored.
  if (!overrides.empty()) {
    std::unordered_set<std::string_view> names;
    for (const auto& g : guides) names.insert(g.name);
    for (const auto& [key, value] : overrides) {
      if (!names.contains(key)) return std::unexpected(Err::make(Err::Kind::UnknownAdjustOverride, key));
    }
  }
  for (const auto& g : guides) {
    double value = 0;
    // An override replaces the formula without running it, so that guide costs no budget and its
    // formula cannot fail.
    if (auto it = overrides.find(g.name); it != overrides.end()) {
      value = it->second;
      if (!std::isfinite(value)) return std::unexpected(Err::make(Err::Kind::NonFiniteValue, g.name));
    } else {
      auto v = evaluate_guide(table, g.operation, g.operands);
      if (!v) return std::unexpected(v.error());
      value = *v;
    }
    // A repeated name in this list is an error, unlike in evaluate_formula_guides.
    if (auto ok = insert_guide_value(table, g.name, value); !ok) return ok;
  }
  return {};
}

GeometryResult<void> evaluate_formula_guides(GuideTable& table, std::span<const Guide> guides) {
  // Names defined by this list so far: a later definition replaces the value.
  std::unordered_set<std::string_view> own;
  for (const auto& g : guides) {
    auto v = evaluate_guide(table, g.operation, g.operands);
    if (!v) return std::unexpected(v.error());
    // The new value was computed while the old one was still in the table, so a guide may build on
    // itself: x = 5, then x + 1, stores 6. Names from the adjustments or built-ins are not in this
    // set and fail as duplicates below.
    if (own.contains(g.name)) {
      table.added.find(g.name)->second = *v;
      continue;
    }
    if (auto ok = insert_guide_value(table, g.name, *v); !ok) return ok;
    own.insert(g.name);
  }
  return {};
}

GeometryResult<GuideTable> evaluate_geometry_guides(double width, double height, const GuideList* avLst,
                                                    const GuideList* gdLst, const AdjustOverrides& overrides,
                                                    std::size_t* budget) {
  auto table = seed_builtin_guides(width, height);
  if (!table) return table;
  // Set before the first guide so that all are counted. The returned table keeps the pointer, so
  // the counter must outlive any further evaluation with it.
  table->budget = budget;
  // A missing list is treated as empty, in which case any override fails as unknown.
  std::span<const Guide> adjust = avLst ? std::span<const Guide>(avLst->guides) : std::span<const Guide>();
  if (auto ok = evaluate_adjust_guides(*table, adjust, overrides); !ok) return std::unexpected(ok.error());
  std::span<const Guide> formulas = gdLst ? std::span<const Guide>(gdLst->guides) : std::span<const Guide>();
  if (auto ok = evaluate_formula_guides(*table, formulas); !ok) return std::unexpected(ok.error());
  return table;
}

}  // namespace kavlo::dml::geometry
