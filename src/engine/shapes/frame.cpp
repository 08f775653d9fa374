/*
 * Runs shape edits so that they take effect whole or not at all. Each public edit hands run_frame
 * a function that changes a staged copy of the document; run_frame then re-glues connectors if
 * asked, writes the owner part to prove that it can be written, and replaces the document only if
 * the part's model changed. Aligning and distributing share one path: collect_selection_bounds
 * gathers the boxes of the selected shapes and the reference box, a rule turns these into offsets,
 * and the offsets are applied to the children.
 */
#include "engine/shapes/frame.h"

#include <functional>
#include <string>
#include <vector>

#include "engine/document/resolve.h"
#include "engine/shapes/inherit.h"
#include "engine/document/owner.h"
#include "base/propagate.h"

namespace kavlo::engine::shapes {
namespace {

bool owner_model_equal(const Presentation& a, const Presentation& b, PartOwner owner) {
  return owner_model(a, owner) == owner_model(b, owner);
}


// Keeps the written form of the owner part with its changed model, so that
// the next materialisation of the document takes it up instead of writing
// the part a second time.
void remember_owner_part(const Presentation& staged, PartOwner owner, std::string bytes) {
  base::SharedBytes shared(std::move(bytes));
  switch (owner.kind) {
    case PartOwner::Kind::Slide: staged.slides[owner.index].slide.remember_written(std::move(shared)); return;
    case PartOwner::Kind::Layout: staged.layouts[owner.index].layout.remember_written(std::move(shared)); return;
    case PartOwner::Kind::Master:
      staged.masters[owner.index].master.remember_written(std::move(shared));
      return;
  }
}

// When the part's model in `document` is the one read from its payload and
// the edit changed its value, the staged model is noted as unlike that
// payload: saving then writes it without reading the payload back to
// compare while both are held.
void note_changed_from_source(Presentation& staged, const Presentation& document, PartOwner owner) {
  const SharedModel<pml::SlidePart>& before = owner_shared_model(document, owner);
  const base::SharedBytes* source = before.source();
  if (source == nullptr) return;
  SharedModel<pml::SlidePart>& after = owner_shared_model(staged, owner);
  // A model shared with another holder goes without the note, and so does one whose value is the
  // same as before.
  if (!after.sole_holder() || after.get() == before.get()) return;
  after.note_unlike(*source);
}

}  // namespace

// Steps 3 to 9: copy, edit, re-glue, prove the part writes, hand back.
std::expected<void, KavloError> run_frame(Presentation& document, PartOwner owner, bool reroute,
                                          const ShapeFrameEdit& edit) {
  // Everything up to the last assignment works on this copy, so an error from the edit, the
  // re-gluing or the write leaves `document` as it was.
  Presentation staged = clone_document(document);
  if (auto done = edit(staged); !done) return done;
  if (reroute) {
    // `document` still holds the state before the edit and serves as the reference for what moved;
    // the empty set means that no ids were removed.
    if (auto done = reroute_attached_connectors(staged, owner, document, {}); !done) return done;
  }
  // The part is written even if its model turns out unchanged, since the comparison comes later; a
  // part that cannot be written is refused here.
  auto written = write_owner_part(staged, owner);
  KAVLO_TRY(written);
  // An edit that set values to what they were keeps the document as it is,
  // so that its part keeps its bytes and no change flag is raised.
  if (owner_model_equal(staged, document, owner)) return {};
  // Must come before the assignment below, because it compares the old model in `document` with
  // the staged one.
  note_changed_from_source(staged, document, owner);
  remember_owner_part(staged, owner, std::move(*written));
  document = std::move(staged);
  return {};
}

namespace {

std::expected<void, KavloError> check_owner(const Presentation& document, PartOwner owner) {
  auto record = owner_record(document, owner);
  KAVLO_TRY(record);
  return {};
}

// `boxes` runs parallel to `sorted`: for the selection {3, 1}, sorted is {1, 3} and boxes[0]
// belongs to child 1. A rule returns its offsets in that same order.
struct Selected {
  std::vector<std::size_t> sorted;
  std::vector<Box> boxes;
  Box reference;
  dml::AffineMatrix parent;
};

std::expected<Selected, KavloError> collect_selection_bounds(Presentation& staged, PartOwner owner,
                                                             std::span<const std::size_t> collection_path,
                                                             std::string_view label,
                                                             std::span<const std::size_t> selection,
                                                             bool relative_to_slide) {
  auto tree = owner_tree_mut(staged, owner);
  std::vector<pml::ShapeTreeChild>* children = tree ? collection_children(**tree, collection_path) : nullptr;
  if (!children) return std::unexpected(invalid_shape(label, "missing parent"));
  Selected out;
  auto sorted = validate_selection(label, selection, children->size());
  KAVLO_TRY(sorted);
  out.sorted = std::move(*sorted);
  KAVLO_TRY(check_selection_size(label, relative_to_slide, out.sorted.size()));
  // This matrix takes the coordinates of the collection's children to those of the part. It must
  // be invertible because the offsets, computed in part coordinates, have to be mapped back into
  // the children's space.
  auto parent = group_chain_matrix((*tree)->children, collection_path);
  if (!parent) return std::unexpected(invalid_shape(label, "missing parent transform"));
  KAVLO_TRY(check_parent_matrix(label, *parent));
  out.parent = *parent;
  ChildPath path(collection_path.begin(), collection_path.end());
  // Materializing is a pass of its own because it works on the staged document; the tree is read
  // again afterwards, and only then are the boxes computed.
  for (std::size_t index : out.sorted) {
    path.push_back(index);
    KAVLO_TRY(materialize_geometry(staged, owner, path));
    path.pop_back();
  }
  auto again = owner_tree(staged, owner);
  KAVLO_TRY(again);
  for (std::size_t index : out.sorted) {
    path.push_back(index);
    auto box = shape_box(label, *follow_index_path((*again)->children, path), out.parent, index);
    path.pop_back();
    KAVLO_TRY(box);
    out.boxes.push_back(*box);
  }
  // The slide size is optional in the model and needed only in this case. A slide of 1200 by 900
  // gives the reference {0, 0, 1200, 900}.
  if (relative_to_slide) {
    const auto& size = staged.presentation->slide_size;
    if (!size) return std::unexpected(invalid_shape(label, "the presentation has no slide size"));
    out.reference = {0, 0, static_cast<double>(size->cx), static_cast<double>(size->cy)};
  } else {
    out.reference = union_box(out.boxes);
  }
  return out;
}

using OffsetRule = std::function<std::vector<Offset>(const Selected&)>;

std::expected<void, KavloError> arrange(Presentation& document, PartOwner owner,
                                        std::span<const std::size_t> collection_path,
                                        std::span<const std::size_t> selection, std::string_view label,
                                        bool relative_to_slide, const OffsetRule& rule) {
  // Re-gluing is on, because moving shapes takes their connection sites along.
  return run_frame(document, owner, true, [&](Presentation& staged) -> std::expected<void, KavloError> {
    auto selected = collect_selection_bounds(staged, owner, collection_path, label, selection, relative_to_slide);
    KAVLO_TRY(selected);
    const std::vector<Offset> offsets = rule(*selected);
    // The children are fetched anew, since the selection pass worked on the staged document and
    // hands back indices, not pointers.
    auto tree = owner_tree_mut(staged, owner);
    KAVLO_TRY(tree);
    std::vector<pml::ShapeTreeChild>* children = collection_children(**tree, collection_path);
    if (!children) return std::unexpected(invalid_shape(label, "missing group"));
    return apply_selection_offsets(label, *children, selected->parent, selected->sorted, offsets);
  });
}

}  // namespace

std::expected<void, KavloError> edit_shape_geometry(Presentation& document, PartOwner owner,
                                                    std::span<const std::size_t> path, const ShapeGeometryEdit& edit) {
  // Owner and arguments are checked before the frame starts, so a bad call costs no copy of the
  // document.
  if (auto ok = check_owner(document, owner); !ok) return ok;
  if (auto ok = check_geometry_edit_arguments(edit); !ok) return ok;
  return run_frame(document, owner, true, [&](Presentation& staged) -> std::expected<void, KavloError> {
    // Materializing comes before the lookup, so the shape pointer is taken from the tree as it
    // stands afterwards.
    if (auto done = materialize_geometry(staged, owner, path); !done) return done;
    auto tree = owner_tree_mut(staged, owner);
    pml::ShapeTreeChild* shape = tree ? follow_index_path((*tree)->children, path) : nullptr;
    if (!shape) return std::unexpected(invalid_shape("shape geometry", "missing physical owner"));
    return apply_shape_geometry_edit(*shape, edit);
  });
}

std::expected<void, KavloError> connect_connector_edit(Presentation& document, PartOwner owner,
                                                       std::span<const std::size_t> path, ConnectorEnd end,
                                                       std::uint32_t id, std::uint32_t site) {
  if (auto ok = check_owner(document, owner); !ok) return ok;
  // Runs without re-gluing: connect_connector places the one end asked for, and the other
  // connectors stay where they are.
  return run_frame(document, owner, false,
                   [&](Presentation& staged) { return connect_connector(staged, owner, path, end, id, site); });
}

std::expected<void, KavloError> align_shapes(Presentation& document, PartOwner owner,
                                             std::span<const std::size_t> collection_path,
                                             std::span<const std::size_t> selection, Alignment alignment,
                                             bool relative_to_slide) {
  // The lambda captures by reference, which holds because arrange calls the rule before it
  // returns.
  return arrange(document, owner, collection_path, selection, kAlignLabel, relative_to_slide,
                 [&](const Selected& s) { return align_offsets(alignment, s.boxes, s.reference); });
}

std::expected<void, KavloError> distribute_shapes(Presentation& document, PartOwner owner,
                                                  std::span<const std::size_t> collection_path,
                                                  std::span<const std::size_t> selection, Direction direction,
                                                  bool relative_to_slide) {
  return arrange(document, owner, collection_path, selection, kDistributeLabel, relative_to_slide,
                 [&](const Selected& s) { return distribute_offsets(direction, s.boxes, s.reference); });
}

}  // namespace kavlo::engine::shapes
