/*
 * Wraps a run of sibling shapes in a new group, or removes a group and puts its members in its
 * place. Both edits run as a callback inside run_frame on a staged copy, so a failed step may
 * leave that copy half changed without touching the document. Each finds its container by path and
 * makes its checks before it changes the child list. Ungrouping also sends the members through
 * map_member_transform, unless the group's matrix is the identity, and settles the connectors
 * itself.
 */
#include "engine/shapes/group.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/shapes/add.h"
#include "engine/shapes/arrange.h"
#include "engine/shapes/connect.h"
#include "engine/shapes/frame.h"
#include "engine/document/geometry_edit.h"
#include "engine/document/owner.h"
#include "pml/shape_tree/placeholder_match.h"
#include "pml/shape_tree/shape_dissolve.h"
#include "pml/shape_tree/ids/shape_id_alloc.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/shape_span.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "timing/scans.h"
#include "base/propagate.h"

namespace kavlo::engine::shapes {
namespace {

constexpr std::string_view kGroupLabel = "group shapes";
constexpr std::string_view kUngroupLabel = "ungroup shapes";

// The container a collection path addresses: the tree or a group.
pml::GroupShape* container_at(pml::GroupShape& tree, std::span<const std::size_t> path) {
  // Each index steps into a group, so an empty path gives the tree itself and {2, 0} gives the
  // first child of the tree's third child. An index past the end, or a child that is not a group,
  // gives null, which both callers report.
  pml::GroupShape* level = &tree;
  for (std::size_t i : path) {
    level = i < level->children.size() ? level->children[i].get<pml::GroupShape>() : nullptr;
    if (level == nullptr) return nullptr;
  }
  return level;
}

bool is_placeholder(const pml::ShapeTreeChild& child) { return pml::placeholder_of(child) != nullptr; }

std::string nesting_message(std::size_t depth) {
  return "group and alternate content nesting exceeds limit " + std::to_string(pml::kMaxShapeTreeNesting) +
         ", offending depth " + std::to_string(depth);
}

std::expected<void, KavloError> check_members(const std::vector<pml::ShapeTreeChild>& children,
                                              const std::vector<std::size_t>& sorted, std::size_t path_length) {
  std::size_t deepest = 0;
  for (std::size_t i : sorted) {
    const pml::ShapeTreeChild& child = children[i];
    if (is_placeholder(child))
      return std::unexpected(invalid_shape(kGroupLabel, "shape " + std::to_string(i) +
                                                            " is a placeholder, which PowerPoint does not group; "
                                                            "remove it from the list"));
    if (!has_complete_transform(child))
      return std::unexpected(invalid_shape(kGroupLabel, "shape " + std::to_string(i) + " has no position and size of its own"));
    std::vector<pml::ShapeTreeChild> alone;
    if (child.kind() == pml::ShapeTreeChildKind::Group || child.kind() == pml::ShapeTreeChildKind::AlternateContent) {
      alone.push_back(child);
      auto depth = pml::check_container_nesting(alone);
      if (!depth) return std::unexpected(invalid_shape(kGroupLabel, builder_error_text(depth.error())));
      deepest = std::max(deepest, *depth);
    }
  }
  // The levels add up from the deepest selected container, the new group itself and the groups
  // above the collection. With a deepest of 2 and a path of one index the total is 2 + 1 + 1 = 4.
  // Simple shapes leave deepest at 0.
  const std::size_t total = deepest + 1 + path_length;
  if (total > pml::kMaxShapeTreeNesting) return std::unexpected(invalid_shape(kGroupLabel, nesting_message(total)));
  return {};
}

double length(double x, double y) { return std::hypot(x, y); }

std::string member_error(std::size_t index, std::string_view text) {
  return "member " + std::to_string(index) + ": " + std::string(text);
}

// Maps `members` (the group's children, taken out of it) in place.
std::expected<void, KavloError> map_members(std::vector<pml::ShapeTreeChild>& members, const dml::AffineMatrix& map) {
  for (std::size_t i = 0; i < members.size(); ++i) {
    pml::ShapeTreeChild& member = members[i];
    if (member.kind() == pml::ShapeTreeChildKind::AlternateContent) continue;  // the dissolve refuses it
    const dml::Transform2D* own = shape_transform(member);
    // map_member_transform dereferences both off and ext, so they are tested here first.
    if (own == nullptr || !own->off || !own->ext)
      return std::unexpected(invalid_shape(kUngroupLabel, member_error(i, "the member has no position and size of its own")));
    auto mapped = map_member_transform(*own, map);
    if (!mapped) return std::unexpected(invalid_shape(kUngroupLabel, member_error(i, mapped.error())));
    // The test is on the composed result, so it does not matter whether a turn came from the group
    // or the frame. A frame that is only moved or scaled passes.
    if (member.kind() == pml::ShapeTreeChildKind::GraphicFrame && (mapped->rot != 0 || mapped->flip_h || mapped->flip_v))
      return std::unexpected(invalid_shape(
          kUngroupLabel, member_error(i, "graphic frame cannot represent rotated or reflected composition")));
    auto slot = shape_transform_mut(member, kUngroupLabel);
    KAVLO_TRY(slot);
    **slot = std::move(*mapped);
  }
  return {};
}

// The group's children, moved out of it; the group keeps as many empty
// places, so that its child count still reads as before. The staged copy
// this works on is dropped when a later step fails.
std::vector<pml::ShapeTreeChild> take_members(pml::GroupShape& group) {
  std::vector<pml::ShapeTreeChild> members;
  members.reserve(group.children.size());
  for (pml::ShapeTreeChild& child : group.children) members.push_back(std::move(child));
  return members;
}

}  // namespace

// Composes the two matrices, then reads scale, flip, rotation and position back out of the
// product. Rotation turns a box about its centre, so the centre is mapped and half the new size
// taken off it. For example, a member of 100 by 50 at (10, 20) under a plain scale of 2 gets its
// centre at (120, 90) and a size of 200 by 100, which gives the offset (20, 40).
std::expected<dml::Transform2D, std::string> map_member_transform(const dml::Transform2D& member,
                                                                  const dml::AffineMatrix& group) {
  auto own = dml::transform_matrix(member);
  if (!own) return std::unexpected(std::string("the member has no position and size of its own"));
  const dml::AffineMatrix m = dml::compose(group, *own);
  const double c1 = length(m.a, m.b);
  const double c2 = length(m.c, m.d);
  const double det = m.a * m.d - m.b * m.c;
  // Columns shorter than the double epsilon collapse the member to a line.
  constexpr double kTiny = 2.220446049250313e-16;
  for (double v : {m.a, m.b, m.c, m.d, m.e, m.f})
    if (!std::isfinite(v)) return std::unexpected(std::string("singular or skew group composition"));
  // The lengths are tested as not greater, so a NaN would fail as well, and the determinant can
  // overflow even when each entry is finite.
  if (!std::isfinite(det) || !(c1 > kTiny) || !(c2 > kTiny))
    return std::unexpected(std::string("singular or skew group composition"));
  // The dot product of perpendicular columns is zero, and the bound scales with their lengths. A
  // group stretch of 2 along x on a member turned 45 degrees gives -1.5 where the lengths multiply
  // to 2.5, a skew that no rotated box can hold. The same member turned 90 degrees gives about 0
  // and passes.
  if (std::fabs(m.a * m.c + m.b * m.d) > 1e-9 * c1 * c2)
    return std::unexpected(std::string("singular or skew group composition"));
  // Starting from a copy keeps the fields not set below, such as a nested group's child offset and
  // extent, so that group's own children need no mapping.
  dml::Transform2D out = member;
  // The rotation is the angle of the composition's first column; a
  // composition that reflects is written as a vertical flip, never a
  // horizontal one (a horizontal flip is a vertical flip turned half way).
  out.flip_h = false;
  // True when the determinant is negative. A pure horizontal mirror, a = -1 and d = 1, comes out
  // as a vertical flip with a rotation of 180 degrees.
  out.flip_v = m.b * m.c > m.a * m.d;
  double degrees = std::fmod(std::atan2(m.b, m.a) * 180.0 / std::acos(-1.0), 360.0);
  if (degrees < 0) degrees += 360.0;
  // Rotation is stored in 60000ths of a degree, so 90 degrees becomes 5400000. Rounding can land
  // on a full turn of 21600000, which the remainder below brings back to 0.
  auto rot = dml::round_to_emu(degrees * 60000.0);
  if (!rot) return std::unexpected(std::string("invalid decomposed transform"));
  std::int64_t r = *rot % 21600000;
  if (r < 0) r += 21600000;
  out.rot = static_cast<std::int32_t>(r);
  const double w = c1 * static_cast<double>(member.ext->first);
  const double h = c2 * static_cast<double>(member.ext->second);
  const dml::Point2 centre = m.apply({static_cast<double>(member.ext->first) / 2.0,
                                      static_cast<double>(member.ext->second) / 2.0});
  auto x = dml::round_to_emu(centre.x - w / 2.0);
  auto y = dml::round_to_emu(centre.y - h / 2.0);
  auto cx = dml::round_to_emu(w);
  auto cy = dml::round_to_emu(h);
  if (!x || !y || !cx || !cy) return std::unexpected(std::string("shape geometry failed: nonfinite or out of range EMU"));
  out.off->first = *x;
  out.off->second = *y;
  out.ext->first = *cx;
  out.ext->second = *cy;
  // Rounding to whole EMU must keep each corner of the member within two
  // EMU of where the group put it.
  auto rounded = dml::transform_matrix(out);
  if (!rounded) return std::unexpected(std::string("rounded transform cannot preserve four corners"));
  const double mw = static_cast<double>(member.ext->first);
  const double mh = static_cast<double>(member.ext->second);
  const double nw = static_cast<double>(*cx);
  const double nh = static_cast<double>(*cy);
  const std::pair<dml::Point2, dml::Point2> corners[] = {
      {{0, 0}, {0, 0}}, {{mw, 0}, {nw, 0}}, {{0, mh}, {0, nh}}, {{mw, mh}, {nw, nh}}};
  // The error from rounding the angle grows with size: half a rotation unit moves a point 20000000
  // EMU from the centre by about 2.9 EMU, so a very large turned member can be refused here.
  for (const auto& [before, after] : corners) {
    const dml::Point2 want = m.apply(before);
    const dml::Point2 got = rounded->apply(after);
    if (!(length(want.x - got.x, want.y - got.y) <= 2.0))
      return std::unexpected(std::string("rounded transform cannot preserve four corners"));
  }
  return out;
}

std::expected<std::size_t, KavloError> group_shapes(Presentation& document, PartOwner owner,
                                                    std::span<const std::size_t> collection_path,
                                                    std::span<const std::size_t> selection) {
  std::size_t first = 0;
  auto done = run_frame(document, owner, true, [&](Presentation& staged) -> std::expected<void, KavloError> {
    auto tree = owner_tree_mut(staged, owner);
    if (!tree) return std::unexpected(invalid_shape(kGroupLabel, "missing parent"));
    if (auto depth = pml::check_container_nesting((*tree)->children); !depth)
      return std::unexpected(invalid_shape(kGroupLabel, builder_error_text(depth.error())));
    // The ids are gathered from the whole tree rather than from the collection, so the new id does
    // not clash with one inside another group.
    pml::UsedShapeIds used = pml::collect_used_shape_ids(**tree);
    const std::uint32_t id = pml::take_free_shape_id(used);
    pml::GroupShape* container = container_at(**tree, collection_path);
    if (container == nullptr) return std::unexpected(invalid_shape(kGroupLabel, "the collection is not a group"));
    auto sorted = validate_selection(kGroupLabel, selection, container->children.size());
    KAVLO_TRY(sorted);
    // A selection of {4, 2, 3} sorts to 2, 3, 4 and passes, while {2, 4} fails. Closing a gap
    // would move a shape past its siblings and so change the stacking order.
    for (std::size_t k = 1; k < sorted->size(); ++k)
      if ((*sorted)[k] != (*sorted)[k - 1] + 1)
        return std::unexpected(invalid_shape(kGroupLabel, "group selection must be contiguous"));
    if (auto ok = check_members(container->children, *sorted, collection_path.size()); !ok) return ok;
    first = sorted->front();
    auto spliced = pml::replace_group_span(container->children, container->fragments, container->attributes, first,
                                           sorted->size(), id, "Group " + std::to_string(id));
    if (!spliced) return std::unexpected(invalid_shape(kGroupLabel, builder_error_text(spliced.error())));
    // Looked up after the splice, because replacing the span changes the child list. The new group
    // stands where its first member stood.
    pml::GroupShape* group = container->children[first].get<pml::GroupShape>();
    if (group == nullptr) return std::unexpected(invalid_shape(kGroupLabel, "new group missing"));
    refresh_group_bounds(*group, false);
    if (!group->non_visual.id) return std::unexpected(invalid_shape(kGroupLabel, "missing new group ID"));
    return {};
  });
  KAVLO_TRY(done);
  return first;
}

std::expected<std::size_t, KavloError> ungroup_shape(Presentation& document, PartOwner owner,
                                                     std::span<const std::size_t> collection_path, std::size_t index) {
  std::size_t count = 0;
  // run_frame has no parameter for the dissolved id, so its own re-gluing is switched off and the
  // callback ends with that step.
  auto done = run_frame(document, owner, false, [&](Presentation& staged) -> std::expected<void, KavloError> {
    auto tree = owner_tree_mut(staged, owner);
    KAVLO_TRY(tree);
    pml::GroupShape* container = container_at(**tree, collection_path);
    if (container == nullptr) return std::unexpected(invalid_shape("shape collection", "path is not a physical group"));
    if (index >= container->children.size())
      return std::unexpected(invalid_shape(kUngroupLabel, "shape index " + std::to_string(index) + " is out of range for " +
                                                              std::to_string(container->children.size()) + " shapes"));
    pml::ShapeTreeChild& child = container->children[index];
    pml::GroupShape* group = child.get<pml::GroupShape>();
    if (group == nullptr)
      return std::unexpected(KavloError::UnsupportedShapeMutation{std::string(kUngroupLabel), shape_kind_of(child)});
    const auto id = pml::shape_id(child);
    if (!id) return std::unexpected(invalid_shape(kUngroupLabel, "missing group identity"));
    auto record = owner_record(staged, owner);
    KAVLO_TRY(record);
    const pml::SlidePart* part = nullptr;
    std::visit([&](const auto* entry) {
      using Entry = std::decay_t<decltype(*entry)>;
      if constexpr (std::is_same_v<Entry, SlideEntry>) part = &entry->slide.get();
      else if constexpr (std::is_same_v<Entry, LayoutEntry>) part = &entry->layout.get();
      else part = &entry->master.get();
    }, *record);
    // An animation names its target by shape id, so removing the group would leave the timing
    // pointing at nothing.
    if (part && part->slide_timing && timing::timing_mentions_shape_id(part->slide_timing->source, *id))
      return std::unexpected(invalid_shape(kUngroupLabel, "slide animations target group id " + std::to_string(*id) +
                                                              "; remove them first"));
    const dml::Transform2D absent;
    const dml::Transform2D& transform = group->properties.transform ? group->properties.transform->get() : absent;
    if (!group->children.empty()) {
      // Members need the group's whole child space to be placed on the page.
      if (!transform.ch_ext)
        return std::unexpected(invalid_shape(kUngroupLabel, member_error(0, "missing group child extent")));
      // The child extent is the divisor of the group's scale. In an unrotated group, an extent of
      // 2000 over a child extent of 1000 doubles distances, so a member 100 from the child offset
      // lands 200 from the group's offset.
      if (transform.ch_ext->first <= 0 || transform.ch_ext->second <= 0 || !transform.off || !transform.ext ||
          !transform.ch_off)
        return std::unexpected(invalid_shape(kUngroupLabel, member_error(0, "singular or incomplete group transform")));
    }
    const dml::AffineMatrix map = dml::group_child_matrix(transform);
    // The comparison is exact. With an identity matrix the members keep their transforms as they
    // are, so map_members is skipped along with its refusals, such as that of a member without a
    // size.
    const bool identity = map == dml::AffineMatrix{};
    std::vector<pml::ShapeTreeChild> members = take_members(*group);
    if (!identity) {
      KAVLO_TRY(map_members(members, map));
    }
    count = members.size();
    // The references child, group and transform lead into the list that this call changes, so
    // nothing after it uses them.
    auto dissolved = pml::dissolve_group(container->children, container->fragments, container->attributes, index,
                                         std::move(members), identity);
    if (!dissolved) return std::unexpected(invalid_shape(kUngroupLabel, builder_error_text(dissolved.error())));
    // Connectors glued to the group keep their geometry and lose that end;
    // those glued to a member follow it.
    const std::unordered_set<std::uint32_t> removed{*id};
    detach_connector_ends(**tree, removed);
    // The frame replaces the document only after the callback returns, so document still holds the
    // state before the edit while staged holds the new one.
    return reroute_attached_connectors(staged, owner, document, removed);
  });
  KAVLO_TRY(done);
  return count;
}

}  // namespace kavlo::engine::shapes
