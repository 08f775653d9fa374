#include "dml/geometry/guides.h"

#include <cmath>
#include <numbers>
#include <set>

namespace kavlo::dml::geometry {
namespace {

using Err = DrawingGeometryError;

double rad(double a) { return ((a / 60000.0) * std::numbers::pi) / 180.0; }

GeometryResult<void> charge(const GuideTable& table) {
  if (table.budget == nullptr) return {};
  if (*table.budget >= kMaxGuideEvaluations) return std::unexpected(Err::limit("guide evaluation count", kMaxGuideEvaluations));
  ++*table.budget;
  return {};
}

GeometryResult<double> compute(GuideOperation op, double x, double y, double z) {
  switch (op) {
    case GuideOperation::MulDiv:
      if (z == 0) return std::unexpected(Err::plain(Err::Kind::DivisionByZero));
      return (x * y) / z;
    case GuideOperation::AddSub: return (x + y) - z;
    case GuideOperation::AddDiv:
      if (z == 0) return std::unexpected(Err::plain(Err::Kind::DivisionByZero));
      return (x + y) / z;
    case GuideOperation::IfElse: return x > 0 ? y : z;
    case GuideOperation::Abs: return std::fabs(x);
    case GuideOperation::At2: return ((std::atan2(y, x) * 180.0) / std::numbers::pi) * 60000.0;
    case GuideOperation::Cat2: return x * std::cos(std::atan2(z, y));
    case GuideOperation::Cos: return x * std::cos(rad(y));
    case GuideOperation::Max: return x > y ? x : y;
    case GuideOperation::Min: return x < y ? x : y;
    case GuideOperation::Mod: return std::hypot(std::hypot(x, y), z);
    case GuideOperation::Pin: return x > y ? x : (y > z ? z : y);
    case GuideOperation::Sat2: return x * std::sin(std::atan2(z, y));
    case GuideOperation::Sin: return x * std::sin(rad(y));
    case GuideOperation::Sqrt: return std::sqrt(std::fabs(x));
    case GuideOperation::Tan: return x * std::tan(rad(y));
    case GuideOperation::Val: return x;
  }
  return x;
}

}  // namespace

GeometryResult<GuideTable> seed_builtin_guides(double w, double h) {
  if (!std::isfinite(w)) return std::unexpected(Err::named(Err::Kind::NonFiniteValue, "shape width"));
  if (!std::isfinite(h)) return std::unexpected(Err::named(Err::Kind::NonFiniteValue, "shape height"));
  double ss = w < h ? w : h;
  double ls = w > h ? w : h;
  GuideTable table;
  auto& v = table.values;
  v = {{"w", w},           {"h", h},           {"l", 0},          {"t", 0},          {"r", w},
       {"b", h},           {"hc", 0.5 * w},    {"vc", 0.5 * h},   {"ss", ss},        {"ls", ls},
       {"wd2", w / 2},     {"wd3", w / 3},     {"wd4", w / 4},    {"wd5", w / 5},    {"wd6", w / 6},
       {"wd8", w / 8},     {"wd10", w / 10},   {"wd12", w / 12},  {"wd32", w / 32},  {"hd2", h / 2},
       {"hd3", h / 3},     {"hd4", h / 4},     {"hd5", h / 5},    {"hd6", h / 6},    {"hd8", h / 8},
       {"hd10", h / 10},   {"ssd2", ss / 2},   {"ssd4", ss / 4},  {"ssd6", ss / 6},  {"ssd8", ss / 8},
       {"ssd16", ss / 16}, {"ssd32", ss / 32}, {"cd2", 10800000}, {"cd4", 5400000},  {"cd8", 2700000},
       {"3cd4", 16200000}, {"3cd8", 8100000},  {"5cd8", 13500000}, {"7cd8", 18900000}};
  return table;
}

GeometryResult<double> lookup_guide(const GuideTable& table, std::string_view name) {
  auto it = table.values.find(name);
  if (it == table.values.end()) return std::unexpected(Err::named(Err::Kind::UnknownGuide, std::string(name)));
  return it->second;
}

GeometryResult<double> resolve_guide_operand(const GuideTable& table, const GuideOperand& operand) {
  if (!operand.is_literal()) return lookup_guide(table, operand.name());
  if (!std::isfinite(operand.number())) return std::unexpected(Err::named(Err::Kind::NonFiniteValue, "literal"));
  return operand.number();
}

GeometryResult<double> evaluate_guide(const GuideTable& table, GuideOperation operation,
                                      std::span<const GuideOperand> operands) {
  std::size_t arity = guide_operation_arity(operation);
  if (operands.size() != arity) {
    return std::unexpected(Err::guide_arity(std::string(guide_operation_name(operation)), arity, operands.size()));
  }
  if (auto ok = charge(table); !ok) return std::unexpected(ok.error());
  double values[3] = {0, 0, 0};
  for (std::size_t i = 0; i < arity; ++i) {
    auto v = resolve_guide_operand(table, operands[i]);
    if (!v) return v;
    values[i] = *v;
  }
  auto result = compute(operation, values[0], values[1], values[2]);
  if (!result) return result;
  if (!std::isfinite(*result)) return std::unexpected(Err::named(Err::Kind::NonFiniteValue, "guide result"));
  return result;
}

GeometryResult<void> insert_guide_value(GuideTable& table, std::string_view name, double value) {
  if (!std::isfinite(value)) return std::unexpected(Err::named(Err::Kind::NonFiniteValue, std::string(name)));
  auto [it, inserted] = table.values.try_emplace(std::string(name), value);
  if (!inserted) return std::unexpected(Err::named(Err::Kind::DuplicateGuide, std::string(name)));
  return {};
}

GeometryResult<void> evaluate_adjust_guides(GuideTable& table, std::span<const Guide> guides,
                                            const AdjustOverrides& overrides) {
  if (!overrides.empty()) {
    std::set<std::string_view> names;
    for (const auto& g : guides) names.insert(g.name);
    for (const auto& [key, value] : overrides) {
      if (!names.contains(key)) return std::unexpected(Err::named(Err::Kind::UnknownAdjustOverride, key));
    }
  }
  for (const auto& g : guides) {
    double value = 0;
    if (auto it = overrides.find(g.name); it != overrides.end()) {
      value = it->second;
      if (!std::isfinite(value)) return std::unexpected(Err::named(Err::Kind::NonFiniteValue, g.name));
    } else {
      auto v = evaluate_guide(table, g.operation, g.operands);
      if (!v) return std::unexpected(v.error());
      value = *v;
    }
    if (auto ok = insert_guide_value(table, g.name, value); !ok) return ok;
  }
  return {};
}

GeometryResult<void> evaluate_formula_guides(GuideTable& table, std::span<const Guide> guides) {
  // Names defined by this list so far: a later definition replaces the value.
  std::set<std::string_view> own;
  for (const auto& g : guides) {
    auto v = evaluate_guide(table, g.operation, g.operands);
    if (!v) return std::unexpected(v.error());
    if (own.contains(g.name)) {
      table.values.find(g.name)->second = *v;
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
  table->budget = budget;
  std::span<const Guide> adjust = avLst ? std::span<const Guide>(avLst->guides) : std::span<const Guide>();
  if (auto ok = evaluate_adjust_guides(*table, adjust, overrides); !ok) return std::unexpected(ok.error());
  std::span<const Guide> formulas = gdLst ? std::span<const Guide>(gdLst->guides) : std::span<const Guide>();
  if (auto ok = evaluate_formula_guides(*table, formulas); !ok) return std::unexpected(ok.error());
  return table;
}

}  // namespace kavlo::dml::geometry
