/*
 * Works out where a placeholder sits when it has no position and size of its own, from the
 * matching placeholder on its layout or, failing that, on the master. Two functions do the lookup,
 * one for slides and one for layouts, and the others build on them to place a shape for gluing, to
 * write the place into the shape or to report it. They differ in whether a missing or incomplete
 * transform gives an empty result or an error. Only materialize_geometry changes the document.
 */
#include "engine/shapes/inherit.h"

#include "dml/affine.h"
#include "engine/document/geometry_edit.h"
#include "engine/document/owner.h"
#include "pml/shape_tree/placeholder_match.h"
#include "base/propagate.h"

namespace kavlo::engine::shapes {
namespace {

// Null covers both a missing match and a match without a transform, so callers fall through to the
// next level on one test.
const dml::Transform2D* element_transform(const pml::ShapeElement* shape) {
  if (!shape || !shape->shape_properties.content().transform) return nullptr;
  return &*shape->shape_properties.content().transform;
}

std::expected<const pml::GroupShape*, KavloError> master_tree_of_layout(const Presentation& document,
                                                                        std::size_t layout) {
  auto master = layout_master_index(document, layout);
  KAVLO_TRY(master);
  return owner_tree(document, PartOwner::master(*master));
}

KavloError no_part_position(std::string_view label) {
  return invalid_shape(label, "the part shape has no position and size");
}

}  // namespace

std::expected<std::optional<dml::Transform2D>, KavloError> inherited_slide_transform(const Presentation& document,
                                                                                     std::size_t slide_index,
                                                                                     const pml::Placeholder& placeholder) {
  auto layout = layout_index_of_slide(document, slide_index);
  // A slide with no layout index is not an error; it just inherits nothing.
  if (!layout) return std::optional<dml::Transform2D>{};
  auto master_tree = master_tree_of_layout(document, *layout);
  KAVLO_TRY(master_tree);
  auto layout_tree = owner_tree(document, PartOwner::layout(*layout));
  KAVLO_TRY(layout_tree);
  auto [from_layout, from_master] = pml::find_inherited_placeholders(placeholder, *layout_tree, *master_tree);
  // A layout transform wins even if it is incomplete, since the test is only whether one exists.
  // Offset and extent are not combined across the two levels.
  if (auto* t = element_transform(from_layout)) return std::optional<dml::Transform2D>(*t);
  if (auto* t = element_transform(from_master)) return std::optional<dml::Transform2D>(*t);
  return std::optional<dml::Transform2D>{};
}

std::expected<dml::Transform2D, KavloError> inherited_layout_transform(const Presentation& document, PartOwner owner,
                                                                       const pml::ShapeTreeChild& shape,
                                                                       std::string_view label) {
  const pml::Placeholder* placeholder = pml::placeholder_of(shape);
  // A master has no level above it to inherit from, so its shapes end here, as do layout shapes
  // that are not placeholders.
  if (owner.kind != PartOwner::Kind::Layout || !placeholder) return std::unexpected(no_part_position(label));
  auto master_tree = master_tree_of_layout(document, owner.index);
  KAVLO_TRY(master_tree);
  auto layout_tree = owner_tree(document, owner);
  KAVLO_TRY(layout_tree);
  auto [first, second] = pml::find_inherited_placeholders(*placeholder, *layout_tree, *master_tree);
  const dml::Transform2D* candidate = element_transform(first);
  if (!candidate) candidate = element_transform(second);
  // Unlike the slide lookup, this one hands out complete transforms only, so callers can use
  // offset and extent without testing them.
  if (!candidate || !dml::transform_complete(*candidate)) return std::unexpected(no_part_position(label));
  return *candidate;
}

std::expected<dml::Transform2D, KavloError> placed_transform(const Presentation& document, PartOwner owner,
                                                             const pml::ShapeTreeChild& shape) {
  constexpr std::string_view kLabel = "connect connector";
  // An incomplete transform of the shape's own is passed over as a whole, not filled in, so a lone
  // offset does not count here.
  if (const dml::Transform2D* own = shape_transform(shape); own && dml::transform_complete(*own)) return *own;
  if (owner.kind != PartOwner::Kind::Slide) return inherited_layout_transform(document, owner, shape, kLabel);
  const pml::Placeholder* placeholder = pml::placeholder_of(shape);
  if (!placeholder) return std::unexpected(invalid_shape(kLabel, "the shape has no position and size"));
  auto inherited = inherited_slide_transform(document, owner.index, *placeholder);
  KAVLO_TRY(inherited);
  if (!*inherited || !dml::transform_complete(**inherited))
    return std::unexpected(invalid_shape(kLabel, "the shape has no position and size"));
  return **inherited;
}

std::expected<void, KavloError> materialize_geometry(Presentation& document, PartOwner owner,
                                                     std::span<const std::size_t> path) {
  constexpr std::string_view kLabel = "materialize geometry";
  auto found = resolve_physical_shape_path(document, owner, path);
  if (!found) {
    if (owner.kind == PartOwner::Kind::Slide && std::holds_alternative<KavloError::InvalidShapeMutation>(found.error().value))
      return std::unexpected(
          invalid_shape(kLabel, "slide " + std::to_string(owner.index) + " has no shape at path " + path_text(path)));
    return std::unexpected(std::move(found.error()));
  }
  const pml::ShapeTreeChild& shape = **found;
  // Groups, connectors and graphic frames are left alone and count as success, so a caller can run
  // this before an edit without looking at the kind.
  if (!shape.get<pml::ShapeElement>() && !shape.get<pml::Picture>()) return {};
  const dml::Transform2D* own = shape_transform(shape);
  const pml::Placeholder* placeholder = pml::placeholder_of(shape);
  if ((own && dml::transform_complete(*own)) || !placeholder) return {};
  dml::Transform2D inherited;
  if (owner.kind == PartOwner::Kind::Slide) {
    auto got = inherited_slide_transform(document, owner.index, *placeholder);
    KAVLO_TRY(got);
    // With nothing to inherit, a slide shape stays as it was and the call succeeds, while the
    // layout lookup below fails in that case.
    if (!*got) return {};
    inherited = std::move(**got);
  } else {
    auto got = inherited_layout_transform(document, owner, shape, kLabel);
    KAVLO_TRY(got);
    inherited = std::move(*got);
  }
  // A transform of the shape's own keeps its rotation and flips and is filled only where offset or
  // extent is missing. An own offset of (100, 100) with an inherited place of (0, 0) and 500 by
  // 300 gives (100, 100) and 500 by 300. Without one of its own, the shape gets the inherited
  // transform whole.
  dml::Transform2D merged = own ? *own : inherited;
  if (!merged.off) merged.off = inherited.off;
  if (!merged.ext) merged.ext = inherited.ext;
  auto tree = owner_tree_mut(document, owner);
  KAVLO_TRY(tree);
  pml::ShapeTreeChild* target = follow_index_path((*tree)->children, path);
  if (!target)
    return std::unexpected(invalid_shape(
        kLabel, "slide " + std::to_string(owner.index) + " has no editable shape at path " + path_text(path)));
  auto t = shape_transform_mut(*target, kLabel);
  KAVLO_TRY(t);
  **t = std::move(merged);
  return {};
}

std::expected<std::optional<EffectiveGeometry>, KavloError> read_effective_geometry(const Presentation& document,
                                                                                    PartOwner owner,
                                                                                    std::span<const std::size_t> path) {
  auto found = resolve_physical_shape_path(document, owner, path);
  KAVLO_TRY(found);
  const pml::ShapeTreeChild& shape = **found;
  std::optional<dml::Transform2D> chosen;
  // The shape's own transform is taken even if incomplete and hides the inherited one, so one
  // without an extent reports nothing.
  if (const dml::Transform2D* own = shape_transform(shape)) {
    chosen = *own;
  } else if (const pml::Placeholder* placeholder = pml::placeholder_of(shape)) {
    if (owner.kind == PartOwner::Kind::Slide) {
      auto got = inherited_slide_transform(document, owner.index, *placeholder);
      KAVLO_TRY(got);
      chosen = std::move(*got);
    } else if (owner.kind == PartOwner::Kind::Layout) {
      auto got = inherited_layout_transform(document, owner, shape, "read effective geometry");
      KAVLO_TRY(got);
      chosen = std::move(*got);
    }
  }
  // An extent is required but an offset is not: 400 by 200 without an offset reads as left 0, top
  // 0, width 400, height 200. A master placeholder without a transform also gives an empty result.
  if (!chosen || !chosen->ext) return std::optional<EffectiveGeometry>{};
  EffectiveGeometry g{0, 0, chosen->ext->first, chosen->ext->second};
  if (chosen->off) {
    g.left = chosen->off->first;
    g.top = chosen->off->second;
  }
  return std::optional<EffectiveGeometry>(g);
}

}  // namespace kavlo::engine::shapes
