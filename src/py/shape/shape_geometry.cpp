// Shape geometry members: the box (left, top, width, height), rotation,
// flips, the end points of a connector, gluing connector ends, and the
// effective geometry a placeholder inherits. Getters read the shape's own
// transform; every setter is a structural edit that publishes only when
// the package bytes change.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "engine/document/presentation.h"
#include "engine/document/geometry_edit.h"
#include "engine/shapes/inherit.h"
#include "owners/labels.h"
#include "owners/resolve.h"
#include "owners/shape_edit_runner.h"
#include "pml/shape_tree/shape_tree.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape_access.h"
#include "py/shape/shape_members.h"

namespace kavlo::py {
namespace {

namespace shapes = engine::shapes;
namespace labels = owners::labels;

constexpr std::int64_t kFullTurn = 21600000;  // 360 degrees in 60000ths

// Left and Width are the horizontal members of their pairs, Top and Height the vertical ones;
// side_of and write_side rely on this grouping.
enum class Side : std::uint8_t { Left, Top, Width, Height };

struct SideInfo {
  const char* name;
  std::string_view label;
  // The lower limit handed to the range check, in EMU: positions have a bound of their own, sizes
  // use 0.
  std::int64_t lower;
};

SideInfo side_info(Side side) {
  switch (side) {
    case Side::Left: return {"left", labels::kShapeLeft, kEmuPositionLowerBound};
    case Side::Top: return {"top", labels::kShapeTop, kEmuPositionLowerBound};
    case Side::Width: return {"width", labels::kShapeWidth, 0};
    case Side::Height: return {"height", labels::kShapeHeight, 0};
  }
  // Not reached for the four enumerators; it gives the function a return value on every path.
  return {"left", labels::kShapeLeft, kEmuPositionLowerBound};
}

// Offset and extent are stored as (horizontal, vertical) pairs and either may be missing. With an
// offset of (914400, 457200), Left gives 914400 and Top 457200; without an extent, Width and
// Height give nothing.
std::optional<std::int64_t> side_of(const dml::Transform2D& transform, Side side) {
  const auto& pair = (side == Side::Left || side == Side::Top) ? transform.off : transform.ext;
  if (!pair) return std::nullopt;
  return (side == Side::Left || side == Side::Width) ? pair->first : pair->second;
}

// Looks at the shape's own transform only, so a placeholder that inherits its box reads as None
// here; shape_effective_geometry gives the inherited values. The number is copied out before the
// read is released, and the Python object is made after that.
PyResult read_side(ShapePayload& self, Side side) {
  Result<ShapeRead> read = read_shape(self);
  if (!read) return std::move(read).error();
  std::optional<std::int64_t> value;
  if (read->child != nullptr)
    if (const dml::Transform2D* transform = shapes::shape_transform(*read->child)) value = side_of(*transform, side);
  read->release();
  return length_or_none(value);
}

// The box the edit starts from: the shape's own after the inherited box was
// written into it, on a scratch copy that is dropped.
Result<std::optional<shapes::EffectiveGeometry>> box_for_edit(ShapePayload& self) {
  // An edit writes a pair, so setting one side needs the current value of the other. Take a
  // placeholder with no box of its own that inherits left 100 and top 200: setting left to 50 has
  // to start from top 200. Writing the inherited box into a clone and reading it back yields that
  // value while the live document stays untouched.
  PyObject* presentation = self.presentation.get();
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(presentation);
  if (Status checked = lift(check_handle(state, self.handle, "shape")); !checked) return std::move(checked).error();
  std::optional<ElementHandle> resolved = resolve_owner_path(state, self.handle);
  if (!resolved) return pending(PyExc::IndexError, "shape owner absent");
  auto part = part_owner_of_path(resolved->path);
  if (!part) return std::move(part.error());
  const engine::PartOwner owner = engine_part_owner(part->first, part->second);
  std::vector<std::size_t> chain;
  for (std::uint64_t i : collect_segment_indices(resolved->path)) chain.push_back(static_cast<std::size_t>(i));
  engine::Presentation scratch = engine::clone_document(*state.document);
  if (auto done = shapes::materialize_geometry(scratch, owner, chain); !done) return core_error_pending(done.error());
  auto box = shapes::read_effective_geometry(scratch, owner, chain);
  if (!box) return core_error_pending(box.error());
  return *box;
}

// Runs one geometry edit of the shape under `label`.
Status run_edit(ShapePayload& self, std::string_view label, const shapes::ShapeGeometryEdit& edit) {
  // Does not claim the shape object, because each of its callers has already done so before
  // calling it.
  Result<ShapeEditTarget> target = begin_shape_edit(self, "shape owner absent");
  if (!target) return std::move(target).error();
  auto done = run_shape_geometry_edit(*target->state, label, target->owner, target->chain, edit);
  if (!done) return std::move(done.error());
  return {};
}

Status write_side(ShapePayload& self, PyObject* value, Side side) {
  // The value is converted before the shape is claimed, and its range is checked before
  // box_for_edit clones the document, so a bad value costs no copy.
  Result<std::int64_t> emu = arg_i64(value, "value");
  if (!emu) return std::move(emu).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  const SideInfo info = side_info(side);
  if (Status in_range = lift(check_emu_range(info.name, *emu, info.lower)); !in_range)
    return std::move(in_range).error();
  Result<std::optional<shapes::EffectiveGeometry>> box = box_for_edit(self);
  if (!box) return std::move(box).error();
  // When there is no box to start from, own or inherited, the other member of the pair comes from
  // a default-constructed one.
  const shapes::EffectiveGeometry b = box->value_or(shapes::EffectiveGeometry{});
  // Each case replaces one member and repeats its partner from `b`. With a box of left 100, top
  // 200, width 300 and height 50, setting the width to 400 issues SetSize{400, 50} and does not
  // mention the position.
  switch (side) {
    case Side::Left: return run_edit(self, info.label, shapes::SetPosition{*emu, b.top});
    case Side::Top: return run_edit(self, info.label, shapes::SetPosition{b.left, *emu});
    case Side::Width: return run_edit(self, info.label, shapes::SetSize{*emu, b.height});
    case Side::Height: return run_edit(self, info.label, shapes::SetSize{b.width, *emu});
  }
  return {};
}

// --- Rotation and flips

// Degrees to the stored value: nearest integer (ties to even), saturated
// to 64 bits, then the Euclidean remainder of a full turn.
std::int32_t stored_rotation(double degrees) {
  // Needs a finite input, which set_shape_rotation ensures: NaN would fail both comparisons below
  // and reach the integer cast. nearbyint follows the current rounding mode, which is ties to even
  // unless changed.
  const double scaled = std::nearbyint(degrees * 60000.0);
  std::int64_t whole;
  // Converting a double outside the range of int64 is undefined behaviour, so both ends are cut
  // off first. The upper literal is not representable and rounds to 2^63, hence >= and not >, as
  // 2^63 itself no longer fits.
  if (scaled >= 9223372036854775807.0) whole = std::numeric_limits<std::int64_t>::max();
  else if (scaled <= -9223372036854775808.0) whole = std::numeric_limits<std::int64_t>::min();
  else whole = static_cast<std::int64_t>(scaled);
  // In C++ the remainder takes the sign of the dividend, so a negative one is shifted up by a
  // turn. For -90 degrees, -5400000 becomes 16200000, which is 270 degrees; 450 degrees gives
  // 27000000 and leaves 5400000, or 90. The result is at most 21599999 and fits 32 bits.
  std::int64_t r = whole % kFullTurn;
  if (r < 0) r += kFullTurn;
  return static_cast<std::int32_t>(r);
}

PendingError opaque_flips() { return pending(PyExc::ValueError, "opaque shape has no flip flags"); }

PyResult read_flip(ShapePayload& self, bool vertical) {
  Result<ShapeRead> read = read_existing_shape(self);
  if (!read) return std::move(read).error();
  // An AlternateContent child is refused with an error and not reported as unflipped. A shape that
  // merely has no transform does read as False.
  if (read->child->kind() == pml::ShapeTreeChildKind::AlternateContent) return opaque_flips();
  const dml::Transform2D* transform = shapes::shape_transform(*read->child);
  const bool flag = transform != nullptr && (vertical ? transform->flip_v : transform->flip_h);
  return to_python(flag);
}

Status write_flip(ShapePayload& self, PyObject* value, bool vertical) {
  Result<bool> flag = arg_bool(value, "value");
  if (!flag) return std::move(flag).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<ShapeEditTarget> target = begin_shape_edit(self, "shape owner absent");
  if (!target) return std::move(target).error();
  // The child is looked up after begin_shape_edit, in the state that the edit is going to change.
  // Both flags are copied into `flips` before the edit runs, so the pointer is not used once the
  // document changes.
  const pml::ShapeTreeChild* child = find_shape_child(*target->state->document, target->path);
  if (child == nullptr || child->kind() == pml::ShapeTreeChildKind::AlternateContent) return opaque_flips();
  const dml::Transform2D* transform = shapes::shape_transform(*child);
  // SetFlips carries both flags, so the one not being set must be filled with its present value or
  // it would be lost. For a shape flipped horizontally, setting the vertical flip issues {true,
  // true}; with no transform both start as false.
  shapes::SetFlips flips{transform != nullptr && transform->flip_h, transform != nullptr && transform->flip_v};
  (vertical ? flips.flip_v : flips.flip_h) = *flag;
  auto done = run_shape_geometry_edit(*target->state, vertical ? labels::kShapeFlipV : labels::kShapeFlipH,
                                      target->owner, target->chain, flips);
  if (!done) return std::move(done.error());
  return {};
}

// --- Connector ends

struct EndInfo {
  const char* name;
  std::string_view label;
  // False selects the connector's begin point and true its end point; `y` below selects the
  // coordinate in the same way.
  bool end;
  bool y;
};

// One entry per Python attribute: each pairs the name used in range errors and the edit label with
// the two selectors, so a getter and its setter cannot pick different coordinates.
constexpr EndInfo kBeginX{"begin_x", labels::kShapeBeginX, false, false};
constexpr EndInfo kBeginY{"begin_y", labels::kShapeBeginY, false, true};
constexpr EndInfo kEndX{"end_x", labels::kShapeEndX, true, false};
constexpr EndInfo kEndY{"end_y", labels::kShapeEndY, true, true};

// Returns the whole point by value. The read ends with this function, so write_endpoint holds no
// read of the document when it starts its edit.
Result<shapes::EmuPoint> read_endpoint(ShapePayload& self, bool end) {
  Result<ShapeRead> read = read_existing_shape(self);
  if (!read) return std::move(read).error();
  auto point = shapes::connector_endpoint(*read->child, end);
  if (!point) return core_error_pending(point.error());
  return *point;
}

PyResult endpoint_value(ShapePayload& self, const EndInfo& info) {
  Result<shapes::EmuPoint> point = read_endpoint(self, info.end);
  if (!point) return std::move(point).error();
  return length_or_none(info.y ? point->y : point->x);
}

Status write_endpoint(ShapePayload& self, PyObject* value, const EndInfo& info) {
  Result<std::int64_t> emu = arg_i64(value, "value");
  if (!emu) return std::move(emu).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (Status in_range = lift(check_emu_range(info.name, *emu, kEmuPositionLowerBound)); !in_range)
    return std::move(in_range).error();
  // The edit sets both coordinates of an end, so the present point is read first and one
  // coordinate replaced. With a begin point of (100, 200), setting begin_y to 250 issues (100,
  // 250) for the begin end.
  Result<shapes::EmuPoint> point = read_endpoint(self, info.end);
  if (!point) return std::move(point).error();
  shapes::SetConnectorEndpoint edit{point->x, point->y, info.end};
  (info.y ? edit.y : edit.x) = *emu;
  return run_edit(self, info.label, edit);
}

PyResult connect(ShapePayload& self, PyObject* args, PyObject* kwargs, shapes::ConnectorEnd end) {
  static const char* const keywords[] = {"shape", "site", nullptr};
  PyObject* shape_arg = nullptr;
  PyObject* site_arg = nullptr;
  // The text after the colon is the function name that argument errors show, which is why the two
  // ends need separate formats. Shape and site are both required.
  const char* format = end == shapes::ConnectorEnd::Begin ? "OO:begin_connect" : "OO:end_connect";
  if (!parse_arguments(args, kwargs, format, keywords, &shape_arg, &site_arg)) return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint32_t> site = arg_u32(site_arg, "site");
  if (!site) return std::move(site).error();
  ShapePayload* target = payload_if<ShapePayload>(shape_arg, shape_class());
  if (target == nullptr) return instance_type_error(shape_arg, "Shape");
  Result<SharedClaim> target_claim = claim_shared(borrow_flag_of(*target));
  if (!target_claim) return std::move(target_claim).error();
  // Handles only have a meaning within their own presentation, so the identity of the two
  // presentations is checked before the target's handle is used.
  if (target->presentation.get() != self.presentation.get())
    return pending(PyExc::ValueError, "shape belongs to another presentation");
  PyObject* presentation = self.presentation.get();
  {
    // Both handles are checked under a shared claim that ends with the block. The paths are then
    // resolved under the exclusive claim, so they match the document being edited.
    Result<SharedClaim> claim = claim_presentation_shared(presentation);
    if (!claim) return std::move(claim).error();
    const PresentationState& state = presentation_state(presentation);
    if (Status checked = lift(check_handle(state, self.handle, "shape")); !checked) return std::move(checked).error();
    if (Status checked = lift(check_handle(state, target->handle, "shape")); !checked)
      return std::move(checked).error();
  }
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(presentation);
  std::optional<ElementHandle> connector = resolve_owner_path(state, self.handle);
  if (!connector) return pending(PyExc::IndexError, "connector owner absent");
  std::optional<ElementHandle> other = resolve_owner_path(state, target->handle);
  if (!other) return pending(PyExc::IndexError, "target owner absent");
  auto part = part_owner_of_path(connector->path);
  if (!part) return std::move(part.error());
  auto other_part = part_owner_of_path(other->path);
  if (!other_part) return std::move(other_part.error());
  // The target is passed on by its shape id, and such an id identifies a shape only within one
  // part. On another part the same number could belong to a different shape.
  if (*part != *other_part) return pending(PyExc::ValueError, "connection target belongs to another slide");
  auto id = resolve_shape_by_qualified_id(state, target->handle);
  if (!id) return std::move(id.error());
  std::vector<std::size_t> chain;
  for (std::uint64_t i : collect_segment_indices(connector->path)) chain.push_back(static_cast<std::size_t>(i));
  const std::string_view label =
      end == shapes::ConnectorEnd::Begin ? labels::kShapeBeginConnect : labels::kShapeEndConnect;
  // The two shapes are addressed differently: the connector, which is edited, by its owner part
  // and index chain, the target by its id alone. The part comparison above lets one owner serve
  // for both.
  auto done = run_connect_connector(state, label, engine_part_owner(part->first, part->second), chain, end, *id,
                                    *site);
  if (!done) return std::move(done.error());
  return py_none();
}

}  // namespace

PyResult shape_left(ShapePayload& self) { return read_side(self, Side::Left); }
PyResult shape_top(ShapePayload& self) { return read_side(self, Side::Top); }
PyResult shape_width(ShapePayload& self) { return read_side(self, Side::Width); }
PyResult shape_height(ShapePayload& self) { return read_side(self, Side::Height); }
Status set_shape_left(ShapePayload& self, PyObject* value) { return write_side(self, value, Side::Left); }
Status set_shape_top(ShapePayload& self, PyObject* value) { return write_side(self, value, Side::Top); }
Status set_shape_width(ShapePayload& self, PyObject* value) { return write_side(self, value, Side::Width); }
Status set_shape_height(ShapePayload& self, PyObject* value) { return write_side(self, value, Side::Height); }

PyResult shape_rotation(ShapePayload& self) {
  Result<ShapeRead> read = read_existing_shape(self);
  if (!read) return std::move(read).error();
  const dml::Transform2D* transform = shapes::shape_transform(*read->child);
  if (transform == nullptr) return to_python(0.0);
  // A stored angle may be negative or exceed a full turn, and the result is always brought into 0
  // up to but excluding 360: a stored -5400000 reads as 270.0. Widening to 64 bits comes before
  // the arithmetic.
  std::int64_t r = static_cast<std::int64_t>(transform->rot) % kFullTurn;
  if (r < 0) r += kFullTurn;
  return to_python(static_cast<double>(r) / 60000.0);
}

Status set_shape_rotation(ShapePayload& self, PyObject* value) {
  Result<double> degrees = arg_f64(value, "value");
  if (!degrees) return std::move(degrees).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // Has to come before stored_rotation, which cannot handle NaN. Finite angles of whatever size
  // are accepted and reduced to one turn, so a shape set to -90 reads back as 270.0, in steps of
  // 1/60000 degree.
  if (!std::isfinite(*degrees)) return pending(PyExc::ValueError, "rotation must be a finite number of degrees");
  return run_edit(self, labels::kShapeRotation, shapes::SetRotation{stored_rotation(*degrees)});
}

PyResult shape_flip_h(ShapePayload& self) { return read_flip(self, false); }
PyResult shape_flip_v(ShapePayload& self) { return read_flip(self, true); }
Status set_shape_flip_h(ShapePayload& self, PyObject* value) { return write_flip(self, value, false); }
Status set_shape_flip_v(ShapePayload& self, PyObject* value) { return write_flip(self, value, true); }

PyResult shape_begin_x(ShapePayload& self) { return endpoint_value(self, kBeginX); }
PyResult shape_begin_y(ShapePayload& self) { return endpoint_value(self, kBeginY); }
PyResult shape_end_x(ShapePayload& self) { return endpoint_value(self, kEndX); }
PyResult shape_end_y(ShapePayload& self) { return endpoint_value(self, kEndY); }
Status set_shape_begin_x(ShapePayload& self, PyObject* value) { return write_endpoint(self, value, kBeginX); }
Status set_shape_begin_y(ShapePayload& self, PyObject* value) { return write_endpoint(self, value, kBeginY); }
Status set_shape_end_x(ShapePayload& self, PyObject* value) { return write_endpoint(self, value, kEndX); }
Status set_shape_end_y(ShapePayload& self, PyObject* value) { return write_endpoint(self, value, kEndY); }

PyResult shape_begin_connect(ShapePayload& self, PyObject* args, PyObject* kwargs) {
  return connect(self, args, kwargs, shapes::ConnectorEnd::Begin);
}
PyResult shape_end_connect(ShapePayload& self, PyObject* args, PyObject* kwargs) {
  return connect(self, args, kwargs, shapes::ConnectorEnd::End);
}

PyResult shape_effective_geometry(ShapePayload& self) {
  // Copied out of the block so that the read has ended before Python objects are made. Unlike
  // box_for_edit this reads the live document directly, because nothing is going to be written.
  std::optional<shapes::EffectiveGeometry> box;
  {
    Result<ShapeRead> read = read_shape(self);
    if (!read) return std::move(read).error();
    std::optional<ElementHandle> resolved = resolve_owner_path(*read->state, self.handle);
    if (!resolved) return pending(PyExc::IndexError, "shape owner is absent");
    auto part = part_owner_of_path(resolved->path);
    if (!part) return std::move(part.error());
    std::vector<std::size_t> chain;
    for (std::uint64_t i : collect_segment_indices(resolved->path)) chain.push_back(static_cast<std::size_t>(i));
    auto read_box =
        shapes::read_effective_geometry(*read->state->document, engine_part_owner(part->first, part->second), chain);
    if (!read_box) return core_error_pending(read_box.error());
    box = *read_box;
  }
  // No box, own or inherited, gives None as a whole and not a tuple of four None values.
  if (!box) return py_none();
  std::vector<PyRef> items;
  // The order left, top, width, height is the order of the tuple Python receives. The first length
  // that cannot be made ends the call, and the ones already collected are released with the
  // vector.
  for (std::int64_t v : {box->left, box->top, box->width, box->height}) {
    PyResult length = length_or_none(v);
    if (!length) return std::move(length).error();
    items.push_back(std::move(*length));
  }
  PyRef tuple = tuple_of(std::move(items));
  if (!tuple) return error_set;
  return tuple;
}

}  // namespace kavlo::py
