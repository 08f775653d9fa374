/*
 * Glues connector ends to preset connection sites and keeps them there while shapes move. glue_end
 * takes a site from the target's space to the part's, then into the space of the connector's
 * groups, and rebuilds the connector's transform from its two end points. Re-gluing lists the
 * glued ends of the staged tree, cuts those to removed ids, compares snapshots from before and
 * after the edit, and sends the changed ends through glue_end again. Between the two trees,
 * connectors are matched by index path and targets by id.
 */
#include "engine/shapes/connect.h"

#include <unordered_map>

#include "dml/affine.h"
#include "dml/geometry/adjustments.h"
#include "engine/document/geometry_edit.h"
#include "engine/shapes/inherit.h"
#include "engine/document/owner.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "base/propagate.h"

namespace kavlo::engine::shapes {
namespace {

constexpr std::string_view kLabel = "connect connector";

KavloError refuse(std::string message) { return invalid_shape(kLabel, std::move(message)); }

// There are two levels of absence: a null pointer for kinds not handled here, and an empty box for
// a shape without a preset. Test the pointer before looking into the box.
const base::Box<dml::geometry::PresetGeometry>* preset_of(const pml::ShapeTreeChild& child) {
  if (auto* s = child.get<pml::ShapeElement>()) return &s->shape_properties.content().preset_geometry;
  if (auto* p = child.get<pml::Picture>()) return &p->shape_properties.content().preset_geometry;
  if (auto* c = child.get<pml::Connector>()) return &c->shape_properties.content().preset_geometry;
  return nullptr;
}

// The path must not be empty, because size() - 1 would wrap around. For {2, 0, 1} the result is
// {2, 0}, a view into the caller's path and not a copy.
std::span<const std::size_t> parent_of(std::span<const std::size_t> path) { return path.first(path.size() - 1); }

// The site of the target in the part's coordinates.
std::expected<dml::Point2, KavloError> site_point(const Presentation& document, PartOwner owner,
                                                  const pml::GroupShape& tree, const ChildPath& target_path,
                                                  std::uint32_t id, std::uint32_t site) {
  const pml::ShapeTreeChild& target = *follow_index_path(tree.children, target_path);
  auto placed = placed_transform(document, owner, target);
  KAVLO_TRY(placed);
  const auto* geometry = preset_of(target);
  if (!geometry || !*geometry) return std::unexpected(refuse("no modeled preset sites"));
  auto sites = dml::geometry::preset_connection_sites(**geometry, static_cast<double>(placed->ext->first),
                                                      static_cast<double>(placed->ext->second));
  if (!sites) return std::unexpected(refuse(dml::geometry::format_geometry_error(sites.error())));
  if (!*sites || (*sites)->empty()) return std::unexpected(refuse("no modeled sites"));
  const std::size_t n = (*sites)->size();
  // An empty list was refused above, so n - 1 cannot wrap. With 4 sites, 0 to 3 pass and 4 is
  // refused.
  if (site >= n)
    return std::unexpected(refuse("shape id " + std::to_string(id) + " has " + std::to_string(n) + " connection sites, 0 to " +
                                  std::to_string(n - 1) + ", not " + std::to_string(site)));
  const auto& s = (**sites)[site];
  // The target's own matrix applies first and takes the site into its parent's space; the chain of
  // enclosing groups then takes it to the part. The other order would in general give another
  // point.
  auto chain = group_chain_matrix(tree.children, parent_of(target_path));
  auto matrix = dml::transform_matrix(*placed);
  if (!chain || !matrix) return std::unexpected(refuse("the shape has no position"));
  return chain->apply(matrix->apply({s.x, s.y}));
}

// Walks depth-first and appends one snapshot for each child carrying the id, so a duplicated id
// shows up as several entries. `stack` holds the transforms of the groups entered so far and is
// restored on return.
void collect(const std::vector<pml::ShapeTreeChild>& children, std::uint32_t id, std::vector<dml::Transform2D>& stack,
             std::vector<AttachmentSnapshot>& out) {
  for (const auto& child : children) {
    if (pml::shape_id(child) == id) {
      AttachmentSnapshot snap;
      if (const auto* t = shape_transform(child)) snap.transform = *t;
      if (const auto* geometry = preset_of(child)) snap.preset_geometry = *geometry;
      snap.enclosing_groups = stack;
      out.push_back(std::move(snap));
    }
    // The group's own snapshot is taken before its transform is pushed, so it lists only the
    // groups around it. A group without a transform pushes a default one, which keeps one entry
    // for each level.
    if (auto* group = child.get<pml::GroupShape>()) {
      stack.push_back(group->properties.transform ? group->properties.transform->get() : dml::Transform2D{});
      collect(group->children, id, stack, out);
      stack.pop_back();
    }
  }
}

using SnapshotIndex = std::unordered_map<std::uint32_t, std::vector<AttachmentSnapshot>>;
using LookupIndex = std::unordered_map<std::uint32_t, ShapeIdLookup>;

// What one walk of a tree gathers: the snapshots of every wanted id and,
// when `located` is given, where the ids of `targets` are (as
// lookup_shape_ids finds them). Each child's id is read once.
struct SnapshotWalk {
  const std::unordered_set<std::uint32_t>& wanted;
  // Must be set whenever `located` is; visit reads it without a null test.
  const std::unordered_set<std::uint32_t>* targets = nullptr;
  SnapshotIndex snapshots;
  LookupIndex* located = nullptr;
  std::vector<dml::Transform2D> stack;
  ChildPath path;

  void visit(const std::vector<pml::ShapeTreeChild>& children) {
    for (std::size_t i = 0; i < children.size(); ++i) {
      const pml::ShapeTreeChild& child = children[i];
      path.push_back(i);
      if (auto id = pml::shape_id(child); id && wanted.contains(*id)) {
        AttachmentSnapshot snap;
        if (const auto* t = shape_transform(child)) snap.transform = *t;
        if (const auto* geometry = preset_of(child)) snap.preset_geometry = *geometry;
        snap.enclosing_groups = stack;
        snapshots[*id].push_back(std::move(snap));
        // A target is located only if its id is in `wanted` too, since this sits inside that test.
        if (located && targets->contains(*id)) {
          ShapeIdLookup& found = (*located)[*id];
          // The count stops at 2, enough to tell unique from repeated. The first match raises it
          // from 0 to 1 and stores the path; the second makes it 2 and leaves the path; a third
          // fails the first test and changes nothing.
          if (found.count < 2 && ++found.count == 1) found.path = path;
        }
      }
      if (auto* group = child.get<pml::GroupShape>()) {
        stack.push_back(group->properties.transform ? group->properties.transform->get() : dml::Transform2D{});
        visit(group->children);
        stack.pop_back();
      }
      path.pop_back();
    }
  }
};

SnapshotIndex snapshot_index(const std::vector<pml::ShapeTreeChild>& children,
                             const std::unordered_set<std::uint32_t>& wanted,
                             const std::unordered_set<std::uint32_t>* targets = nullptr,
                             LookupIndex* located = nullptr) {
  SnapshotWalk walk{wanted, targets, {}, located, {}, {}};
  walk.visit(children);
  return std::move(walk.snapshots);
}

// An absent id gives one shared empty vector, so callers can compare two results without testing
// for presence first.
const std::vector<AttachmentSnapshot>& snapshots_of(const SnapshotIndex& index, std::uint32_t id) {
  static const std::vector<AttachmentSnapshot>& kNone = *new std::vector<AttachmentSnapshot>();
  auto it = index.find(id);
  return it == index.end() ? kNone : it->second;
}

// Holds copies of the path, id and site, so an entry stays usable after the tree it was read from
// is edited.
struct GluedEnd {
  ChildPath path;
  ConnectorEnd end;
  std::uint32_t id;
  std::uint32_t site;
};

void collect_ends(const std::vector<pml::ShapeTreeChild>& children, ChildPath& path, std::vector<GluedEnd>& out) {
  for (std::size_t i = 0; i < children.size(); ++i) {
    path.push_back(i);
    if (auto* c = children[i].get<pml::Connector>()) {
      if (c->start_connection) out.push_back({path, ConnectorEnd::Begin, c->start_connection->id, c->start_connection->idx});
      if (c->end_connection) out.push_back({path, ConnectorEnd::End, c->end_connection->id, c->end_connection->idx});
    }
    if (auto* g = children[i].get<pml::GroupShape>()) collect_ends(g->children, path, out);
    path.pop_back();
  }
}

void detach(std::vector<pml::ShapeTreeChild>& children, const std::unordered_set<std::uint32_t>& removed) {
  for (auto& child : children) {
    if (auto* c = child.get<pml::Connector>()) {
      if (c->start_connection && removed.contains(c->start_connection->id)) c->start_connection.reset();
      if (c->end_connection && removed.contains(c->end_connection->id)) c->end_connection.reset();
    }
    if (auto* g = child.get<pml::GroupShape>()) detach(g->children, removed);
  }
}

// Read-only counterpart of detach that stops at the first hit, so the caller asks for the writable
// tree only when there is something to cut.
bool tree_has_removed_connection(const std::vector<pml::ShapeTreeChild>& children,
                                 const std::unordered_set<std::uint32_t>& removed) {
  for (const auto& child : children) {
    if (auto* c = child.get<pml::Connector>()) {
      if (c->start_connection && removed.contains(c->start_connection->id)) return true;
      if (c->end_connection && removed.contains(c->end_connection->id)) return true;
    }
    if (auto* g = child.get<pml::GroupShape>(); g && tree_has_removed_connection(g->children, removed)) return true;
  }
  return false;
}

// Glues one end of the connector at `path` to the shape `located` found
// for `id` (the whole tree's lookup of that id).
std::expected<void, KavloError> glue_end(Presentation& document, PartOwner owner, std::span<const std::size_t> path,
                                         ConnectorEnd end, std::uint32_t id, std::uint32_t site,
                                         const ShapeIdLookup& located) {
  // The checks and the arithmetic run on the read-only tree; the writable one is asked for only
  // after them, so a refusal leaves the connector as it was.
  auto tree = owner_tree(document, owner);
  KAVLO_TRY(tree);
  const pml::ShapeTreeChild* found = follow_index_path((*tree)->children, path);
  if (!found) return std::unexpected(refuse("owner " + owner.debug() + " has no shape at path " + path_text(path)));
  const auto* connector = found->get<pml::Connector>();
  if (!connector) return std::unexpected(KavloError::UnsupportedShapeMutation{std::string(kLabel), shape_kind_of(*found)});
  if (!located.unique())
    return std::unexpected(refuse("shape id " + std::to_string(id) + " is missing or not unique on the slide"));
  const ChildPath& target_path = *located.path;
  if (std::equal(target_path.begin(), target_path.end(), path.begin(), path.end()))
    return std::unexpected(refuse("a connector cannot connect to itself"));
  auto p = site_point(document, owner, **tree, target_path, id, site);
  KAVLO_TRY(p);
  // The site is in part coordinates, but the connector's transform lives in the space of its
  // innermost group, so the inverse of the group chain maps the point back. With a group that
  // doubles and then shifts by 100, part x 300 becomes (300 - 100) / 2 = 100.
  auto chain = group_chain_matrix((*tree)->children, parent_of(path));
  std::optional<dml::AffineMatrix> inverse;
  if (chain) inverse = dml::invert_matrix(*chain);
  if (!inverse) return std::unexpected(refuse("the connector's group has no size, so no point maps into it"));
  const dml::Point2 q = inverse->apply(*p);
  const auto& current = connector->shape_properties.content().transform;
  std::optional<std::pair<dml::Point2, dml::Point2>> ends;
  if (current) ends = dml::transform_endpoints(*current);
  // The end that is not being glued keeps its place. A connector without end points to start from
  // gets both ends at q, and so no length until its other end is set.
  dml::Point2 begin = ends ? ends->first : q;
  dml::Point2 finish = ends ? ends->second : q;
  (end == ConnectorEnd::End ? finish : begin) = q;
  // The new transform is built on a copy, so a result out of range leaves the connector untouched.
  std::optional<dml::Transform2D> next = current;
  if (!dml::transform_from_points(next, begin, finish)) return std::unexpected(out_of_range_emu());

  auto tree_mut = owner_tree_mut(document, owner);
  KAVLO_TRY(tree_mut);
  auto* target = follow_index_path((*tree_mut)->children, path)->get<pml::Connector>();
  target->shape_properties.edit().transform = std::move(next);
  auto& connection = end == ConnectorEnd::End ? target->end_connection : target->start_connection;
  // An existing connection is updated in place; one is created only when the end was free.
  if (!connection) connection.emplace();
  connection->id = id;
  connection->idx = site;
  return {};
}

}  // namespace

std::expected<void, KavloError> connect_connector(Presentation& document, PartOwner owner,
                                                  std::span<const std::size_t> path, ConnectorEnd end,
                                                  std::uint32_t id, std::uint32_t site) {
  auto tree = owner_tree(document, owner);
  KAVLO_TRY(tree);
  return glue_end(document, owner, path, end, id, site, lookup_shape_id((*tree)->children, id));
}

std::vector<AttachmentSnapshot> collect_attachment_snapshots(const std::vector<pml::ShapeTreeChild>& children,
                                                             std::uint32_t id) {
  std::vector<AttachmentSnapshot> out;
  std::vector<dml::Transform2D> stack;
  collect(children, id, stack, out);
  return out;
}

void detach_connector_ends(pml::GroupShape& tree, const std::unordered_set<std::uint32_t>& removed) {
  if (!removed.empty()) detach(tree.children, removed);
}

std::expected<void, KavloError> reroute_attached_connectors(Presentation& staged, PartOwner owner,
                                                            const Presentation& before,
                                                            const std::unordered_set<std::uint32_t>& removed) {
  // Works in place on `staged`: an error part-way leaves the ends already re-glued as they are, so
  // the caller must drop the copy, as run_frame does.
  auto staged_tree = owner_tree(staged, owner);
  KAVLO_TRY(staged_tree);
  std::vector<GluedEnd> ends;
  ChildPath walk;
  // Collected before the cut, so the list still has the ends glued to removed ids; the loop below
  // skips them.
  collect_ends((*staged_tree)->children, walk, ends);
  if (!removed.empty() && tree_has_removed_connection((*staged_tree)->children, removed)) {
    auto tree_mut = owner_tree_mut(staged, owner);
    KAVLO_TRY(tree_mut);
    detach_connector_ends(**tree_mut, removed);
  }
  if (ends.empty()) return {};
  auto before_tree = owner_tree(before, owner);
  KAVLO_TRY(before_tree);
  // One walk of each tree indexes what the comparisons need: the targets
  // and the connectors themselves.
  std::unordered_set<std::uint32_t> wanted;
  std::vector<std::optional<std::uint32_t>> connector_ids;
  for (const GluedEnd& glued : ends) {
    wanted.insert(glued.id);
    // Where the earlier tree has no child at this path, or the child has no id, the end can still
    // be re-glued because its target changed, but not because the connector itself did.
    const pml::ShapeTreeChild* old_connector = follow_index_path((*before_tree)->children, glued.path);
    connector_ids.push_back(old_connector ? pml::shape_id(*old_connector) : std::nullopt);
    if (connector_ids.back()) wanted.insert(*connector_ids.back());
  }
  auto current_tree = owner_tree(staged, owner);
  KAVLO_TRY(current_tree);
  // Re-gluing changes connector transforms and ends only, never ids or
  // places, so one lookup of the targets, made in the walk of the current
  // tree, serves every end.
  std::unordered_set<std::uint32_t> targets;
  for (const GluedEnd& glued : ends) targets.insert(glued.id);
  LookupIndex located;
  const SnapshotIndex previous_index = snapshot_index((*before_tree)->children, wanted);
  const SnapshotIndex current_index = snapshot_index((*current_tree)->children, wanted, &targets, &located);
  // Connectors re-glued below move; ends glued to them follow.
  std::unordered_set<std::uint32_t> reglued;
  for (std::size_t k = 0; k < ends.size(); ++k) {
    const GluedEnd& glued = ends[k];
    if (removed.contains(glued.id)) continue;
    const auto& previous = snapshots_of(previous_index, glued.id);
    // A target that did not exist before the edit gives nothing to compare with, so the end stays
    // as it is.
    if (previous.empty()) continue;
    // The current index was built before this loop and does not show the moves made by it;
    // `reglued` covers those. If shape 5 moved and connector 7 is glued to it, 7 is re-glued and
    // recorded, and an end further down the list that is glued to 7 then counts as changed.
    bool changed = reglued.contains(glued.id) || (connector_ids[k] && reglued.contains(*connector_ids[k])) ||
                   previous != snapshots_of(current_index, glued.id);
    // The target is unchanged, but the connector may have moved, alone or with a group, which
    // takes its end off the site.
    if (!changed) {
      const auto& connector_id = connector_ids[k];
      const pml::ShapeTreeChild* new_connector = follow_index_path((*current_tree)->children, glued.path);
      if (connector_id && new_connector)
        changed = snapshots_of(previous_index, *connector_id) != snapshots_of(current_index, *connector_id);
    }
    if (!changed) continue;
    const auto target = located.find(glued.id);
    const ShapeIdLookup none;
    KAVLO_TRY(glue_end(staged, owner, glued.path, glued.end, glued.id, glued.site,
                             target == located.end() ? none : target->second));
    // Recording the connector also makes its other glued end, if it comes next in the list, be
    // glued again.
    if (connector_ids[k]) reglued.insert(*connector_ids[k]);
    // glue_end wrote through the writable tree, so the pointer is fetched afresh for the next
    // comparison.
    current_tree = owner_tree(staged, owner);
    KAVLO_TRY(current_tree);
  }
  return {};
}

}  // namespace kavlo::engine::shapes
