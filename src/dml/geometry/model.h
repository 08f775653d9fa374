// The typed model of DrawingML shape geometry: a:prstGeom and a:custGeom.
//
// Typed plus retained: what geometry code understands sits in typed fields;
// every other child element is kept verbatim as a RetainedFragment whose slot
// says where among the typed siblings it stood, and every attribute that is
// not typed is kept as its source text (`attrs`, each attribute with its
// leading blank) and written back after the typed ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/limits.h"

namespace kavlo::dml::geometry {

// Bounds on geometry read from outside input.
using base::kMaxGuidesPerList;
using base::kMaxPaths;
using base::kMaxCommandsPerPath;
// Guide evaluations of one call (guides are evaluated again for every path).
using base::kMaxGuideEvaluations;
// Segments one path evaluation may produce, arcs included.
using base::kMaxSegments;

// One unmodelled child element: its complete source text and its slot.
struct RetainedFragment {
  std::string text;
  std::size_t slot = 0;
  bool operator==(const RetainedFragment&) const = default;
};
using Fragments = std::vector<RetainedFragment>;

// A number or the name of a guide, unresolved.
struct GuideOperand {
  std::variant<double, std::string> value;

  static GuideOperand literal(double v) { return GuideOperand{v}; }
  static GuideOperand reference(std::string name) { return GuideOperand{std::move(name)}; }
  bool is_literal() const { return value.index() == 0; }
  double number() const { return std::get<0>(value); }
  const std::string& name() const { return std::get<1>(value); }
  bool operator==(const GuideOperand&) const = default;
};

enum class GuideOperation : std::uint8_t {
  MulDiv, AddSub, AddDiv, IfElse, Abs, At2, Cat2, Cos, Max, Min, Mod, Pin, Sat2, Sin, Sqrt, Tan, Val,
};
inline constexpr std::size_t kGuideOperationCount = 17;

// The formula token ("*/", "val", ...) and the operand count of an operation.
std::string_view guide_operation_token(GuideOperation op);
std::size_t guide_operation_arity(GuideOperation op);
// The variant name ("MulDiv", ...), used in messages.
std::string_view guide_operation_name(GuideOperation op);
// The operation a formula token selects, exactly and case-sensitively.
std::optional<GuideOperation> guide_operation_from_token(std::string_view token);

struct Guide {
  std::string name;
  GuideOperation operation = GuideOperation::Val;
  std::vector<GuideOperand> operands;
  std::string attrs;
  bool operator==(const Guide&) const = default;
};

// a:avLst or a:gdLst. `guide_children` holds one entry per guide.
struct GuideList {
  std::vector<Guide> guides;
  std::vector<Fragments> guide_children;
  Fragments retained;  // slot: number of guides before the fragment
  std::string attrs;
  bool operator==(const GuideList&) const = default;
};

struct TextRect {
  Fragments children;
  GuideOperand l, t, r, b;
  std::string attrs;
  bool operator==(const TextRect&) const = default;
};

struct GeometryPoint {
  Fragments children;
  GuideOperand x, y;
  std::string attrs;
  bool operator==(const GeometryPoint&) const = default;
};

enum class PathCommandKind : std::uint8_t { MoveTo, LnTo, CubicBezTo, QuadBezTo, ArcTo, Close };

// Element local name of a command ("moveTo", ...), and its typed point count.
std::string_view path_command_name(PathCommandKind kind);
std::size_t path_command_points(PathCommandKind kind);

struct ArcParameters {
  GuideOperand wR, hR, stAng, swAng;
  bool operator==(const ArcParameters&) const = default;
};

struct PathCommand {
  PathCommandKind kind = PathCommandKind::Close;
  std::vector<GeometryPoint> points;  // 1 for moveTo/lnTo, 2 for quadBezTo, 3 for cubicBezTo
  ArcParameters arc;                  // arcTo only
  Fragments children;                 // slot: number of typed points before the fragment
  std::string attrs;
  bool operator==(const PathCommand&) const = default;
};

struct GeometryPath {
  std::optional<double> w, h;
  std::optional<std::string> fill;
  std::optional<bool> stroke, extrusionOk;
  std::vector<PathCommand> commands;
  Fragments retained;  // slot: number of commands before the fragment
  std::string attrs;
  bool operator==(const GeometryPath&) const = default;
};

struct PathList {
  std::vector<GeometryPath> paths;
  Fragments retained;  // slot: number of paths before the fragment
  std::string attrs;
  bool operator==(const PathList&) const = default;
};

// Slots of a custom geometry's retained children: 0 before every typed child,
// 1 after a:avLst, 2 after a:gdLst (a:ahLst and a:cxnLst land here), 5 after
// a:rect, 6 after a:pathLst. 3 and 4 are written after 2 and never read.
struct CustomGeometry {
  PathList path_list;
  Fragments retained;
  std::optional<GuideList> avLst;
  std::optional<GuideList> gdLst;
  std::optional<TextRect> rect;
  std::string attrs;
  bool operator==(const CustomGeometry&) const = default;
};

// Slots: 0 before a:avLst, 1 after it.
struct PresetGeometry {
  std::string prst;
  Fragments retained;
  std::optional<GuideList> avLst;
  std::string attrs;
  bool operator==(const PresetGeometry&) const = default;
};

}  // namespace kavlo::dml::geometry
