/*
 * Ties each guide operation to its formula token, operand count and message name, and each path
 * command kind to its element name and point count. One table serves all the operation lookups:
 * the enum value indexes it directly, while a token is found by linear search. The functions keep
 * no state between calls.
 */
#include "dml/geometry/model.h"

#include <array>

namespace kavlo::dml::geometry {
namespace {

struct OperationInfo {
  std::string_view token;
  std::size_t arity;
  std::string_view name;
};

// Rows must stand in the order of GuideOperation, since info() indexes by the enum value and the
// token search casts a row index back: "+-" is row 1, so it gives AddSub.
constexpr std::array<OperationInfo, kGuideOperationCount> kOperations{{
    {"*/", 3, "MulDiv"}, {"+-", 3, "AddSub"}, {"+/", 3, "AddDiv"}, {"?:", 3, "IfElse"},
    {"abs", 1, "Abs"},   {"at2", 2, "At2"},   {"cat2", 3, "Cat2"}, {"cos", 2, "Cos"},
    {"max", 2, "Max"},   {"min", 2, "Min"},   {"mod", 3, "Mod"},   {"pin", 3, "Pin"},
    {"sat2", 3, "Sat2"}, {"sin", 2, "Sin"},   {"sqrt", 1, "Sqrt"}, {"tan", 2, "Tan"},
    {"val", 1, "Val"},
}};

const OperationInfo& info(GuideOperation op) { return kOperations[static_cast<std::size_t>(op)]; }

}  // namespace

std::string_view guide_operation_token(GuideOperation op) { return info(op).token; }
std::size_t guide_operation_arity(GuideOperation op) { return info(op).arity; }
std::string_view guide_operation_name(GuideOperation op) { return info(op).name; }

std::optional<GuideOperation> guide_operation_from_token(std::string_view token) {
  for (std::size_t i = 0; i < kOperations.size(); ++i) {
    if (kOperations[i].token == token) return static_cast<GuideOperation>(i);
  }
  return std::nullopt;
}

std::string_view path_command_name(PathCommandKind kind) {
  switch (kind) {
    case PathCommandKind::MoveTo: return "moveTo";
    case PathCommandKind::LnTo: return "lnTo";
    case PathCommandKind::CubicBezTo: return "cubicBezTo";
    case PathCommandKind::QuadBezTo: return "quadBezTo";
    case PathCommandKind::ArcTo: return "arcTo";
    case PathCommandKind::Close: return "close";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

std::size_t path_command_points(PathCommandKind kind) {
  switch (kind) {
    case PathCommandKind::MoveTo:
    case PathCommandKind::LnTo: return 1;
    case PathCommandKind::QuadBezTo: return 2;
    case PathCommandKind::CubicBezTo: return 3;
    default: return 0;
  }
}

}  // namespace kavlo::dml::geometry
