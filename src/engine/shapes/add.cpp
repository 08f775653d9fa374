/*
 * Builds shapes, text boxes, connectors and groups, appends them to a shape tree and refits the
 * groups that gained a descendant. Additions that take coordinates check them first, then hand
 * add_child a builder callback, which it runs against a staged copy with a free shape id.
 * append_group_member inserts the result and climbs back up the path through refresh_group_bounds,
 * so that parent boxes follow their contents. Box arithmetic on the 64-bit EMU values saturates,
 * so extreme coordinates clamp instead of wrapping.
 */
#include "engine/shapes/add.h"

#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "base/limits.h"
#include "dml/names.h"
#include "engine/shapes/frame.h"
#include "engine/document/geometry_edit.h"
#include "engine/document/owner.h"
#include "pml/names.h"
#include "pml/shape_tree/shape_builders.h"
#include "pml/shape_tree/ids/shape_id_alloc.h"
#include "pml/shape_tree/shape_span.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/shape_tree_text.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "base/propagate.h"

namespace kavlo::engine::shapes {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Addition overflows only when both operands have the same sign, so the sign of b alone tells
// which end to clamp to.
std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? kMax : kMin;
}

// Subtraction overflows only when the operands lie on opposite sides of zero: taking away a
// negative b runs past the top, a positive b past the bottom.
std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? kMax : kMin;
}

// Half away from zero, saturating, NaN as 0.
std::int64_t round_saturating(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // The literal rounds to 2^63 as a double, one more than int64 holds. The test therefore has to
  // be >=, because casting 2^63 itself would be undefined behaviour.
  if (r >= 9223372036854775807.0) return kMax;
  if (r <= -9223372036854775808.0) return kMin;
  return static_cast<std::int64_t>(r);
}

// Starts inverted, so the first member's box replaces all four edges. While `any` is false the
// edges are meaningless and must not be subtracted or stored.
struct Bounds {
  std::int64_t min_x = kMax, min_y = kMax, max_x = kMin, max_y = kMin;
  bool any = false;
};

// Unites the members' off/ext boxes as stored; a member's own rotation is not taken into account.
// Members at (10,0) sized 20x5 and (40,10) sized 10x10 give min (10,0) and max (50,20).
Bounds member_bounds(const std::vector<pml::ShapeTreeChild>& members) {
  Bounds b;
  for (const pml::ShapeTreeChild& m : members) {
    // Guards the unchecked dereferences of the transform, off and ext below.
    if (!has_complete_transform(m)) continue;
    const dml::Transform2D& t = *shape_transform(m);
    b.any = true;
    b.min_x = std::min(b.min_x, t.off->first);
    b.min_y = std::min(b.min_y, t.off->second);
    b.max_x = std::max(b.max_x, sat_add(t.off->first, t.ext->first));
    b.max_y = std::max(b.max_y, sat_add(t.off->second, t.ext->second));
  }
  return b;
}

// One axis of a refit that keeps the old scale ext / chExt.
void scaled_axis(std::int64_t old_off, std::int64_t old_ext, std::int64_t old_ch_off, std::int64_t old_ch_ext,
                 std::int64_t min, std::int64_t span, std::int64_t& off, std::int64_t& ext) {
  // How far the members' new minimum lies from the old child origin, in child units; it has to be
  // scaled before it can move the parent-space offset. With off 100, ext 200, chOff 0 and chExt
  // 100 the scale is 2, so min 10 and span 50 give off 120 and ext 100.
  const std::int64_t shift = sat_sub(min, old_ch_off);
  // A zero chExt cannot be divided by, and equal extents mean scale 1. Both take the integer
  // branch, which also avoids losing precision in doubles above 2^53.
  if (old_ch_ext != 0 && old_ext != old_ch_ext) {
    const double scale = static_cast<double>(old_ext) / static_cast<double>(old_ch_ext);
    ext = round_saturating(static_cast<double>(span) * scale);
    off = sat_add(old_off, round_saturating(static_cast<double>(shift) * scale));
  } else {
    ext = span;
    off = sat_add(old_off, shift);
  }
}

dml::Transform2D placement_transform(const Placement& p) {
  dml::Transform2D t;
  t.off = dml::TransformPair{p.left, p.top, {}};
  t.ext = dml::TransformPair{p.width, p.height, {}};
  return t;
}

// The p and a prefixes that the built-in style texts are parsed with. The map is allocated once
// and not deleted, so the returned reference stays valid even during static destruction.
const pml::NamespaceBindings& style_bindings() {
  static const pml::NamespaceBindings& bindings = *new pml::NamespaceBindings{{"p", std::string(pml::kPresentationMlNamespace)},
                                               {"a", std::string(dml::kDrawingMlNamespace)}};
  return bindings;
}

using Builder = std::function<std::expected<pml::ShapeTreeChild, KavloError>(std::uint32_t id)>;

// The add flow on the frame's copy: nesting, id, build, depth, append.
std::expected<std::size_t, KavloError> add_child(Presentation& document, PartOwner owner,
                                                 std::span<const std::size_t> path, std::size_t child_depth,
                                                 const Builder& build) {
  // Turns away an unresolvable owner before a frame is started.
  KAVLO_TRY(owner_record(document, owner));
  std::size_t index = 0;
  auto done = run_frame(document, owner, true, [&](Presentation& staged) -> std::expected<void, KavloError> {
    auto tree = owner_tree_mut(staged, owner);
    KAVLO_TRY(tree);
    // The path must lead to a collection before the depth check and the builder run, so a bad path
    // is reported as such and not as a nesting or build error.
    if (!collection_children(**tree, path))
      return std::unexpected(invalid_shape("shape collection", "path is not a physical group"));
    if (auto ok = check_append_nesting(**tree, path, child_depth); !ok) return ok;
    // Ids are gathered from the owner's whole tree, not just the target group, because the new id
    // must not collide with a shape in another group.
    pml::UsedShapeIds used = pml::collect_used_shape_ids(**tree);
    auto child = build(pml::take_free_shape_id(used));
    KAVLO_TRY(child);
    auto appended = append_group_member(**tree, path, std::move(*child));
    KAVLO_TRY(appended);
    // Handed out through the captured variable, since the frame callback returns no value. It is
    // read only after the frame itself has succeeded.
    index = *appended;
    return {};
  });
  KAVLO_TRY(done);
  return index;
}

// Parses a style fragment and attaches it to a shape or connector. For another kind of child the
// parsed style is dropped and the call still succeeds; a parse failure is reported under the
// caller's label.
std::expected<void, KavloError> set_style(pml::ShapeTreeChild& child, std::string_view text, std::string_view label) {
  auto style = pml::read_shape_style(text, style_bindings());
  if (!style) return std::unexpected(invalid_shape(label, builder_error_text(style.error())));
  if (auto* shape = child.get<pml::ShapeElement>()) shape->style = std::move(*style);
  if (auto* connector = child.get<pml::Connector>()) connector->style = std::move(*style);
  return {};
}

// Zero is a valid width or height; only negative values are refused.
std::expected<void, KavloError> check_extent(std::string_view label, const Placement& p) {
  if (p.width < 0 || p.height < 0) return std::unexpected(invalid_shape(label, "negative extent"));
  return {};
}

// The widest extent a:ext takes (2147483647 points).
constexpr std::int64_t kMaxExtent = base::kMaxCoordinate;

// |b - a| when it is a valid extent.
std::optional<std::int64_t> span_of(std::int64_t a, std::int64_t b) {
  // The difference of two int64 values can need 65 bits, for instance from the minimum to the
  // maximum, so it is taken in 128 bits and narrowed after the limit check.
  const __int128 d = static_cast<__int128>(b) - static_cast<__int128>(a);
  const __int128 m = d < 0 ? -d : d;
  if (m > static_cast<__int128>(kMaxExtent)) return std::nullopt;
  return static_cast<std::int64_t>(m);
}

}  // namespace

std::string builder_error_text(const xml::PartXmlError& error) {
  if (const auto* invalid = std::get_if<xml::PartXmlError::InvalidValue>(&error.value)) return invalid->text;
  return error.message();
}

bool has_complete_transform(const pml::ShapeTreeChild& child) {
  // add_group_shape gives a nested empty group a zero box at the origin. Counting that box would
  // stretch the parent's bounds to (0,0).
  if (const auto* group = child.get<pml::GroupShape>(); group && group->children.empty()) return false;
  const dml::Transform2D* t = shape_transform(child);
  return t != nullptr && t->off && t->ext;
}

// Sets the child space (chOff, chExt) to the members' bounds and derives off and ext from it, so
// members keep their own coordinates while the group's box moves around them.
void refresh_group_bounds(pml::GroupShape& group, bool compensate) {
  const Bounds b = member_bounds(group.children);
  if (!b.any) return;
  // A negative member extent can leave the maximum below the minimum; the clamp keeps the group's
  // extent from going negative.
  const std::int64_t w = std::max<std::int64_t>(0, sat_sub(b.max_x, b.min_x));
  const std::int64_t h = std::max<std::int64_t>(0, sat_sub(b.max_y, b.min_y));
  if (!group.properties.transform) group.properties.transform.emplace(dml::Transform2D{});
  dml::Transform2D& t = group.properties.transform->edit();
  // The result for a group without a full transform: parent and child space coincide, at scale 1.
  std::int64_t off_x = b.min_x, off_y = b.min_y, ext_x = w, ext_y = h;
  if (t.off && t.ext && t.ch_off && t.ch_ext) {
    scaled_axis(t.off->first, t.ext->first, t.ch_off->first, t.ch_ext->first, b.min_x, w, off_x, ext_x);
    scaled_axis(t.off->second, t.ext->second, t.ch_off->second, t.ch_ext->second, b.min_y, h, off_y, ext_y);
    if (compensate) {
      // Rotation and flips act about the box centre, so a refit that moves the centre by (dx, dy)
      // would visibly shift existing members. The correction is (R*F - I) applied to that move,
      // with R the rotation and F the flips. `rot` counts 60000ths of a degree: at 5400000 (90
      // degrees) a centre move of (10, 0) adds (-10, 10) to the offset. Without rotation or flips
      // it adds nothing.
      const double theta = static_cast<double>(t.rot) / 60000.0 * std::acos(-1.0) / 180.0;
      const double fh = t.flip_h ? -1.0 : 1.0;
      const double fv = t.flip_v ? -1.0 : 1.0;
      const double dx = (static_cast<double>(off_x) + static_cast<double>(ext_x) / 2.0) -
                        (static_cast<double>(t.off->first) + static_cast<double>(t.ext->first) / 2.0);
      const double dy = (static_cast<double>(off_y) + static_cast<double>(ext_y) / 2.0) -
                        (static_cast<double>(t.off->second) + static_cast<double>(t.ext->second) / 2.0);
      off_x = sat_add(off_x, round_saturating((fh * std::cos(theta) - 1.0) * dx - fv * std::sin(theta) * dy));
      off_y = sat_add(off_y, round_saturating(fh * std::sin(theta) * dx + (fv * std::cos(theta) - 1.0) * dy));
    }
  }
  // Replaces the two numbers but carries over the attributes already on the element; an absent
  // pair is created. These writes must come after the scaling above, which reads the old values.
  auto keep = [](std::optional<dml::TransformPair>& slot, std::int64_t a, std::int64_t b2) {
    dml::Attributes attributes = slot ? std::move(slot->attributes) : dml::Attributes{};
    slot = dml::TransformPair{a, b2, std::move(attributes)};
  };
  keep(t.off, off_x, off_y);
  keep(t.ext, ext_x, ext_y);
  keep(t.ch_off, b.min_x, b.min_y);
  keep(t.ch_ext, w, h);
}

// Checks the existing tree first, then the depth the new child would reach. `child_depth` is the
// number of levels the child itself adds: a plain shape adds 0 and a group 1, so a group placed
// under a path of three groups counts as 4.
std::expected<void, KavloError> check_append_nesting(const pml::GroupShape& tree, std::span<const std::size_t> path,
                                                     std::size_t child_depth) {
  if (auto depth = pml::check_container_nesting(tree.children); !depth)
    return std::unexpected(invalid_shape("append shape", builder_error_text(depth.error())));
  const std::size_t total = child_depth + path.size();
  if (total > pml::kMaxShapeTreeNesting)
    return std::unexpected(invalid_shape("append shape", "group and alternate content nesting exceeds limit " +
                                                             std::to_string(pml::kMaxShapeTreeNesting) +
                                                             ", offending depth " + std::to_string(total)));
  return {};
}

std::expected<std::size_t, KavloError> append_group_member(pml::GroupShape& tree, std::span<const std::size_t> path,
                                                           pml::ShapeTreeChild child) {
  // Holds the groups on the path, outermost first. The whole path is resolved before anything is
  // modified, so a bad index leaves the tree unchanged.
  std::vector<pml::GroupShape*> groups;
  std::vector<bool> compensate;
  pml::GroupShape* level = &tree;
  for (std::size_t i : path) {
    pml::GroupShape* next = i < level->children.size() ? level->children[i].get<pml::GroupShape>() : nullptr;
    if (next == nullptr) return std::unexpected(invalid_shape("shape collection", "path is not a physical group"));
    groups.push_back(next);
    level = next;
  }
  // Must be recorded before the insertion. A group that had no member boxes shows nothing whose
  // position needs preserving, and once the child is in, that can no longer be told.
  for (pml::GroupShape* g : groups) compensate.push_back(member_bounds(g->children).any);
  // A staged copy of a collection holds just its children: growing it by
  // doubling for one more would take twice the list while the edit is
  // published. A modest step keeps appends in one edit amortised.
  if (std::vector<pml::ShapeTreeChild>& children = level->children; children.size() == children.capacity())
    children.reserve(children.size() + children.size() / 16 + 4);
  pml::shift_slots_after_insert(*level, std::move(child));
  const std::size_t index = level->children.size() - 1;
  // A parent's bounds are read from its child group's off and ext, so the inner group has to be
  // refitted before the outer one.
  for (std::size_t k = groups.size(); k-- > 0;) refresh_group_bounds(*groups[k], compensate[k]);
  return index;
}

std::expected<std::size_t, KavloError> add_auto_shape(Presentation& document, PartOwner owner,
                                                      std::span<const std::size_t> path, std::string_view preset,
                                                      const Placement& placement) {
  KAVLO_TRY(check_extent("add shape", placement));
  const std::string token(preset);
  return add_child(document, owner, path, 0, [&](std::uint32_t id) -> std::expected<pml::ShapeTreeChild, KavloError> {
    auto child = pml::build_new_shape(id, "Shape " + std::to_string(id), token, placement_transform(placement), false);
    if (!child) return std::unexpected(invalid_shape("add shape", builder_error_text(child.error())));
    // The builder's shape gets the stock style in a separate step; text boxes skip it.
    KAVLO_TRY(set_style(*child, pml::kAutoShapeStyle, "add shape"));
    return std::move(*child);
  });
}

std::expected<std::size_t, KavloError> add_textbox(Presentation& document, PartOwner owner,
                                                   std::span<const std::size_t> path, const Placement& placement) {
  KAVLO_TRY(check_extent("add textbox", placement));
  return add_child(document, owner, path, 0, [&](std::uint32_t id) -> std::expected<pml::ShapeTreeChild, KavloError> {
    auto child = pml::build_new_shape(id, "TextBox " + std::to_string(id), "rect", placement_transform(placement), true);
    if (!child) return std::unexpected(invalid_shape("add textbox", builder_error_text(child.error())));
    return std::move(*child);
  });
}

std::expected<std::size_t, KavloError> add_connector(Presentation& document, PartOwner owner,
                                                     std::span<const std::size_t> path, int connector_type,
                                                     std::int64_t begin_x, std::int64_t begin_y, std::int64_t end_x,
                                                     std::int64_t end_y) {
  // Indexed by connector_type - 1, so the range check that follows has to stay in step with this
  // list.
  static constexpr std::string_view kPresets[] = {"line", "bentConnector3", "curvedConnector3"};
  if (connector_type < 1 || connector_type > 3)
    return std::unexpected(invalid_shape("add connector", "unsupported connector type"));
  const auto width = span_of(begin_x, end_x);
  if (!width) return std::unexpected(invalid_shape("add connector", "horizontal endpoint span exceeds the EMU range"));
  const auto height = span_of(begin_y, end_y);
  if (!height) return std::unexpected(invalid_shape("add connector", "vertical endpoint span exceeds the EMU range"));
  // An extent cannot be negative, so the box is normalised to its top left corner and the flips
  // carry the direction. From (300,100) to (100,250) gives off (100,100), ext 200x150, flip_h set
  // and flip_v clear. Equal coordinates give a zero extent and no flip.
  dml::Transform2D t =
      placement_transform({std::min(begin_x, end_x), std::min(begin_y, end_y), *width, *height});
  t.flip_h = begin_x > end_x;
  t.flip_v = begin_y > end_y;
  const std::string_view preset = kPresets[connector_type - 1];
  return add_child(document, owner, path, 0, [&](std::uint32_t id) -> std::expected<pml::ShapeTreeChild, KavloError> {
    auto child = pml::build_connector_xml(id, "Connector " + std::to_string(id), preset, t);
    if (!child) return std::unexpected(invalid_shape("add connector", builder_error_text(child.error())));
    KAVLO_TRY(set_style(*child, pml::kConnectorStyle, "add connector"));
    return std::move(*child);
  });
}

std::expected<std::size_t, KavloError> add_group_shape(Presentation& document, PartOwner owner,
                                                       std::span<const std::size_t> path) {
  const bool nested = !path.empty();
  // Depth 1, because the new group is itself a nesting level.
  return add_child(document, owner, path, 1, [&](std::uint32_t id) -> std::expected<pml::ShapeTreeChild, KavloError> {
    auto group = pml::build_new_group(id, "Group " + std::to_string(id));
    if (!group) return std::unexpected(invalid_shape("add group shape", builder_error_text(group.error())));
    // A nested group starts with an all-zero transform. When it receives its first child with a
    // box, the zero chExt selects scale 1 in scaled_axis, so its off and ext become exactly that
    // child's bounds.
    if (nested) {
      dml::Transform2D zero = placement_transform({});
      zero.ch_off = dml::TransformPair{0, 0, {}};
      zero.ch_ext = dml::TransformPair{0, 0, {}};
      group->properties.transform.emplace(std::move(zero));
    }
    return pml::ShapeTreeChild{pml::Boxed<pml::GroupShape>(std::move(*group))};
  });
}

}  // namespace kavlo::engine::shapes
