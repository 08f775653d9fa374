/*
 * Applies one geometry edit to one shape-tree record and reads transforms and connector ends back.
 * `apply_shape_geometry_edit` dispatches on the edit's type: position, size, rotation and flips go
 * through `shape_transform_mut`, which finds or creates the transform where the record's kind
 * keeps it. Connector ends, adjustments and preset types have their own functions because they
 * accept fewer kinds. Those three prepare the new value aside and store it after the last check,
 * so a refused edit leaves the geometry as it was.
 */
#include "engine/document/geometry_edit.h"

#include <cmath>
#include <optional>

#include "dml/affine.h"
#include "dml/geometry/adjustments.h"
#include "dml/geometry/presets.h"
#include "dml/geometry/reader.h"
#include "dml/geometry/writer.h"
#include "xml/retained.h"
#include "base/propagate.h"
#include "base/overloaded.h"

namespace kavlo::engine::shapes {
namespace {

using base::Overloaded;

// Null for the kinds that hold no `ShapeProperties` here, such as groups and graphic frames;
// callers turn that into an error or treat it as no transform.
const dml::ShapeProperties* shape_properties(const pml::ShapeTreeChild& child) {
  if (auto* s = child.get<pml::ShapeElement>()) return &s->shape_properties;
  if (auto* p = child.get<pml::Picture>()) return &p->shape_properties;
  if (auto* c = child.get<pml::Connector>()) return &c->shape_properties;
  return nullptr;
}

dml::ShapeProperties* shape_properties(pml::ShapeTreeChild& child) {
  // Unsharing has to come before the pointer is taken, or the write could reach a record that
  // other holders still share.
  child.unshare();  // the pointer is written through
  // `std::as_const` selects the const overload above; without it this function would call itself.
  return const_cast<dml::ShapeProperties*>(shape_properties(std::as_const(child)));
}

// Runs `change` on the record's transform, or returns the error under `label` without calling it
// when the kind has none to edit.
std::expected<void, KavloError> set_transform_field(pml::ShapeTreeChild& child, std::string_view label,
                                                    auto&& change) {
  auto t = shape_transform_mut(child, label);
  KAVLO_TRY(t);
  change(**t);
  return {};
}

// Replaces the two numbers of an offset or extent but carries over the attributes read with the
// old pair, which a plain new pair would lose.
dml::TransformPair keep_attributes(const std::optional<dml::TransformPair>& old, std::int64_t a, std::int64_t b) {
  return dml::TransformPair{a, b, old ? old->attributes : dml::Attributes{}};
}

std::expected<void, KavloError> set_connector_endpoint(pml::ShapeTreeChild& child, const SetConnectorEndpoint& e) {
  auto* connector = child.get<pml::Connector>();
  if (!connector) return std::unexpected(KavloError::UnsupportedShapeMutation{"set connector endpoint", shape_kind_of(child)});
  const dml::Point2 moved{static_cast<double>(e.x), static_cast<double>(e.y)};
  const auto& current = connector->shape_properties.content().transform;
  std::optional<std::pair<dml::Point2, dml::Point2>> ends;
  if (current) ends = dml::transform_endpoints(*current);
  // Without usable current geometry both ends start at the new point, so moving one end to (100,
  // 200) gives a connector of zero length there. Otherwise the other end keeps its place: from (0,
  // 0) to (300, 100), moving the end to (500, 400) leaves the begin at (0, 0).
  dml::Point2 begin = ends ? ends->first : moved;
  dml::Point2 finish = ends ? ends->second : moved;
  (e.end ? finish : begin) = moved;
  // Works on a copy that starts from the current transform, so a failure in
  // `transform_from_points` leaves the connector and its connections untouched.
  std::optional<dml::Transform2D> next = current;
  if (!dml::transform_from_points(next, begin, finish)) return std::unexpected(out_of_range_emu());
  connector->shape_properties.edit().transform = std::move(next);
  // The moved end is no longer glued where it was.
  (e.end ? connector->end_connection : connector->start_connection).reset();
  return {};
}

// Only a shape, picture or connector that already has a preset geometry can take an adjustment;
// one with custom geometry alone is refused.
std::expected<void, KavloError> set_adjustment(pml::ShapeTreeChild& child, const SetAdjustment& e) {
  if (!std::isfinite(e.value)) return std::unexpected(KavloError::NonFiniteAdjustmentValue{e.name});
  auto* properties = shape_properties(child);
  if (!properties || !properties->content().preset_geometry)
    return std::unexpected(KavloError::UnsupportedShapeMutation{"set adjustment", shape_kind_of(child)});
  // The guide change and the trial write both run on this copy; the record receives it only after
  // both succeed.
  dml::geometry::PresetGeometry geometry = *properties->content().preset_geometry;
  if (auto set = dml::geometry::set_adjustment_guide(geometry, e.name, e.value); !set)
    return std::unexpected(invalid_shape("set adjustment", dml::geometry::format_geometry_error(set.error())));
  // The edited model must still write.
  if (auto text = dml::geometry::write_preset_geometry(geometry); !text)
    return std::unexpected(invalid_shape("set adjustment", dml::geometry::format_geometry_error(text.error())));
  properties->edit().preset_geometry = std::move(geometry);
  return {};
}

std::expected<void, KavloError> set_auto_shape_type(pml::ShapeTreeChild& child, const SetAutoShapeType& e) {
  constexpr std::string_view kLabel = "set auto shape type";
  // Text boxes are told apart by their non-visual source XML, a test made for shape elements only.
  // Pictures are accepted as they are, while connectors and the remaining kinds are refused.
  if (auto* shape = child.get<pml::ShapeElement>()) {
    if (xml::fragment_is_text_box(shape->non_visual.c_nv_sp_pr_source.view()))
      return std::unexpected(invalid_shape(kLabel, "a text box is not an auto shape"));
  } else if (!child.get<pml::Picture>()) {
    return std::unexpected(KavloError::UnsupportedShapeMutation{std::string(kLabel), shape_kind_of(child)});
  }
  // Built before the record is touched, so a name that is refused leaves the old geometry
  // standing.
  auto geometry = dml::geometry::new_preset_geometry(e.name);
  if (!geometry) return std::unexpected(invalid_shape(kLabel, dml::geometry::format_geometry_error(geometry.error())));
  // The pointer needs no null test: the branches above let through only shapes and pictures, and
  // both have properties.
  auto& content = shape_properties(child)->edit();
  // The custom geometry is cleared so that the shape is left with the preset alone. The preset is
  // replaced whole, so adjustments made to the former one go with it.
  content.custom_geometry = std::nullopt;
  content.preset_geometry = std::move(*geometry);
  return {};
}

}  // namespace

KavloError invalid_shape(std::string_view operation, std::string message) {
  return KavloError::InvalidShapeMutation{std::string(operation), std::move(message)};
}

// Shared by the connector setter and reader, so its operation reads "shape geometry" rather than
// the label of either.
KavloError out_of_range_emu() { return invalid_shape("shape geometry", "nonfinite or out of range EMU"); }

std::string_view geometry_edit_label(const ShapeGeometryEdit& edit) {
  // Indexed by the variant's alternative, so the order must match `ShapeGeometryEdit`: index 4 is
  // the connector endpoint. A new alternative needs its label at the same place.
  static constexpr std::string_view kLabels[] = {"set position",           "set size",       "set rotation",
                                                 "set flips",              "set connector endpoint",
                                                 "set adjustment",         "set auto shape type"};
  return kLabels[edit.index()];
}

// The cast relies on `ShapeKind` numbering its values as `child.kind()` does; reordering one side
// alone would misreport kinds in errors.
ShapeKind shape_kind_of(const pml::ShapeTreeChild& child) { return static_cast<ShapeKind>(child.kind()); }

// Frames, groups and alternate content keep their transform outside `ShapeProperties`, so they are
// tried first. The pointer leads into the child and must not outlive it.
const dml::Transform2D* shape_transform(const pml::ShapeTreeChild& child) {
  if (auto* frame = child.get<pml::GraphicFrame>()) return &frame->transform.get();
  if (auto* group = child.get<pml::GroupShape>())
    return group->properties.transform ? &group->properties.transform->get() : nullptr;
  if (auto* alternate = child.get<pml::AlternateContent>())
    return alternate->choice_frame ? &(*alternate->choice_frame)->transform.get() : nullptr;
  auto* properties = shape_properties(child);
  if (!properties || !properties->content().transform) return nullptr;
  return &*properties->content().transform;
}

std::expected<dml::Transform2D*, KavloError> shape_transform_mut(pml::ShapeTreeChild& child, std::string_view label) {
  if (auto* frame = child.get<pml::GraphicFrame>()) return &frame->transform.edit();
  if (auto* group = child.get<pml::GroupShape>()) {
    // A group without a transform gets an empty one here, before the caller's change sets any
    // field.
    if (!group->properties.transform) group->properties.transform.emplace(dml::Transform2D{});
    return &group->properties.transform->edit();
  }
  // Alternate content ends up here with null properties and is refused, although `shape_transform`
  // can read its frame.
  auto* properties = shape_properties(child);
  if (!properties) return std::unexpected(KavloError::UnsupportedShapeMutation{std::string(label), shape_kind_of(child)});
  auto& content = properties->edit();
  if (!content.transform) content.transform.emplace();
  return &*content.transform;
}

std::expected<void, KavloError> check_geometry_edit_arguments(const ShapeGeometryEdit& edit) {
  // Zero extents pass, while a width of -1 is refused. `apply_shape_geometry_edit` does not repeat
  // this check, so it has to be run separately beforehand.
  if (auto* size = std::get_if<SetSize>(&edit); size && (size->cx < 0 || size->cy < 0))
    return std::unexpected(invalid_shape("set size", "negative extent"));
  return {};
}

std::expected<void, KavloError> apply_shape_geometry_edit(pml::ShapeTreeChild& child, const ShapeGeometryEdit& edit) {
  const std::string_view label = geometry_edit_label(edit);
  // There is one handler per alternative and no catch-all, so an edit type added to the variant
  // does not compile until it is handled here.
  return std::visit(
      Overloaded{
          [&](const SetPosition& e) {
            return set_transform_field(child, label, [&](dml::Transform2D& t) { t.off = keep_attributes(t.off, e.x, e.y); });
          },
          [&](const SetSize& e) {
            return set_transform_field(child, label, [&](dml::Transform2D& t) { t.ext = keep_attributes(t.ext, e.cx, e.cy); });
          },
          [&](const SetRotation& e) {
            return set_transform_field(child, label, [&](dml::Transform2D& t) { t.rot = e.rot; });
          },
          [&](const SetFlips& e) {
            return set_transform_field(child, label, [&](dml::Transform2D& t) {
              t.flip_h = e.flip_h;
              t.flip_v = e.flip_v;
            });
          },
          [&](const SetConnectorEndpoint& e) { return set_connector_endpoint(child, e); },
          [&](const SetAdjustment& e) { return set_adjustment(child, e); },
          [&](const SetAutoShapeType& e) { return set_auto_shape_type(child, e); },
      },
      edit);
}

std::expected<EmuPoint, KavloError> connector_endpoint(const pml::ShapeTreeChild& child, bool end) {
  auto* connector = child.get<pml::Connector>();
  if (!connector) return std::unexpected(KavloError::UnsupportedShapeMutation{"read connector endpoint", shape_kind_of(child)});
  const auto& t = connector->shape_properties.content().transform;
  std::optional<std::pair<dml::Point2, dml::Point2>> ends;
  if (t) ends = dml::transform_endpoints(*t);
  // Unlike the setter, which falls back to the new point, reading has nothing to fall back on and
  // fails when the transform is absent or yields no endpoints.
  if (!ends) return std::unexpected(invalid_shape("read connector endpoint", "missing finite connector geometry"));
  const dml::Point2 p = end ? ends->second : ends->first;
  auto x = dml::round_to_emu(p.x);
  auto y = dml::round_to_emu(p.y);
  // One coordinate that cannot be rounded fails the whole read; no half-valid point is returned.
  if (!x || !y) return std::unexpected(out_of_range_emu());
  return EmuPoint{*x, *y};
}

}  // namespace kavlo::engine::shapes
