// Shape geometry edits on one shape record: position, size, rotation, flips,
// a connector end, an adjustment value and the preset shape type. Also the
// transform of a shape of any kind, for reading and for changing. The
// caller's frame (inner copy, connector re-routing, part rewrite) wraps these;
// each edit checks everything it reports on before it changes anything.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "dml/transform.h"
#include "engine/document/error.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::engine::shapes {

struct SetPosition {
  std::int64_t x = 0;
  std::int64_t y = 0;
};
struct SetSize {
  std::int64_t cx = 0;
  std::int64_t cy = 0;
};
struct SetRotation {
  std::int32_t rot = 0;  // 60000ths of a degree
};
struct SetFlips {
  bool flip_h = false;
  bool flip_v = false;
};
struct SetConnectorEndpoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool end = false;  // false: the begin point
};
struct SetAdjustment {
  std::string name;
  double value = 0;  // 100000 is 1.0
};
struct SetAutoShapeType {
  std::string name;
};

using ShapeGeometryEdit =
    std::variant<SetPosition, SetSize, SetRotation, SetFlips, SetConnectorEndpoint, SetAdjustment, SetAutoShapeType>;

// "set position", "set size", ... : the label of an edit's errors.
std::string_view geometry_edit_label(const ShapeGeometryEdit& edit);

ShapeKind shape_kind_of(const pml::ShapeTreeChild& child);

// The record's transform: a:xfrm of p:spPr or p:grpSpPr, p:xfrm of a frame,
// the modelled frame's transform of an mc:AlternateContent; nothing when the
// kind has none or the optional transform is absent.
const dml::Transform2D* shape_transform(const pml::ShapeTreeChild& child);

// The transform for changing; an absent optional one is created empty. An
// mc:AlternateContent is refused under `label`.
std::expected<dml::Transform2D*, KavloError> shape_transform_mut(pml::ShapeTreeChild& child, std::string_view label);

// The checks that need no shape: a negative extent for "set size".
std::expected<void, KavloError> check_geometry_edit_arguments(const ShapeGeometryEdit& edit);

// Performs one edit on one record.
std::expected<void, KavloError> apply_shape_geometry_edit(pml::ShapeTreeChild& child, const ShapeGeometryEdit& edit);

// The begin (end = false) or end point of a connector in its parent's
// coordinates, rounded to EMU.
struct EmuPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const EmuPoint&) const = default;
};
std::expected<EmuPoint, KavloError> connector_endpoint(const pml::ShapeTreeChild& child, bool end);

KavloError invalid_shape(std::string_view operation, std::string message);
KavloError out_of_range_emu();

}  // namespace kavlo::engine::shapes
