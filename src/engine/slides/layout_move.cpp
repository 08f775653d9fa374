// Moving a slide to another layout: its placeholders that inherit their
// position keep where they stood, and its layout relationship is retargeted.
#include <string>
#include <utility>
#include <vector>

#include "engine/slides/layout_ops.h"
#include "engine/document/presentation.h"
#include "pml/names.h"
#include "pml/shape_tree/placeholder_match.h"

namespace kavlo::engine {

namespace {

KavloError move_error(std::string message) {
  return KavloError::InvalidSlideMutation{"set slide layout", std::move(message)};
}

// The shape trees a slide on a layout inherits from.
struct InheritedTrees {
  // Both pointers are borrowed from the models of the document given to inherited_trees. They own
  // nothing and must not be used after that document is replaced.
  const pml::GroupShape* layout = nullptr;
  const pml::GroupShape* master = nullptr;
};

// Indexes the layouts directly, so the caller passes an index already known to be in range;
// set_slide_layout checks its argument first.
std::expected<InheritedTrees, KavloError> inherited_trees(const Presentation& document, std::size_t layout_index) {
  auto master_index = layout_master_index(document, layout_index);
  if (!master_index) return std::unexpected(master_index.error());
  return InheritedTrees{&document.layouts[layout_index].layout->common_data.shape_tree,
                        &document.masters[*master_index].master->common_data.shape_tree};
}

const std::optional<dml::Transform2D>& transform_of(const pml::ShapeElement& shape) {
  return shape.shape_properties.content().transform;
}

// Gives a placeholder without a transform of its own the position it
// inherited so far, unless the new layout or master places it.
void keep_inherited_position(const pml::Placeholder& placeholder, dml::ShapeProperties& properties,
                             const InheritedTrees& from, const InheritedTrees& to) {
  // A transform of the placeholder's own never depended on the layout, so it stays as it is.
  if (properties.content().transform) return;
  const auto [new_layout, new_master] = pml::find_inherited_placeholders(placeholder, to.layout, to.master);
  // When the new layout or master places the placeholder, it is left without a transform and goes
  // on inheriting, now from the new trees.
  if ((new_layout && transform_of(*new_layout)) || (new_master && transform_of(*new_master))) return;
  // The old layout takes precedence over the old master. If the old layout put the placeholder at
  // (100, 200) and neither new tree places it, (100, 200) becomes its own position; if the new
  // layout puts it at (300, 400), the check above has already returned. With no old transform
  // either, nothing is written and edit() is not called.
  const auto [old_layout, old_master] = pml::find_inherited_placeholders(placeholder, from.layout, from.master);
  if (old_layout && transform_of(*old_layout)) properties.edit().transform = transform_of(*old_layout);
  else if (old_master && transform_of(*old_master)) properties.edit().transform = transform_of(*old_master);
}

// Shapes and pictures, descending into groups; frames, connectors and
// alternate content are passed over. Depth is bounded by the reader.
void keep_positions(std::vector<pml::ShapeTreeChild>& children, const InheritedTrees& from, const InheritedTrees& to) {
  for (pml::ShapeTreeChild& child : children) {
    if (auto* shape = child.get<pml::ShapeElement>()) {
      // Shapes that are not placeholders inherit no position through this path and are skipped.
      if (const auto& ph = shape->non_visual.app_properties.placeholder)
        keep_inherited_position(*ph, shape->shape_properties, from, to);
    } else if (auto* picture = child.get<pml::Picture>()) {
      if (const auto& ph = picture->non_visual.app_properties.placeholder)
        keep_inherited_position(*ph, picture->shape_properties, from, to);
    } else if (auto* group = child.get<pml::GroupShape>()) {
      // Only the group's children are visited; the group's own transform is not touched.
      keep_positions(group->children, from, to);
    }
  }
}

// Points the slide's first slideLayout relationship at `layout_part`,
// keeping its Id and every other relationship.
std::expected<void, KavloError> retarget_layout(opc::Package& package, const std::string& slide_part,
                                                const std::string& layout_part) {
  // A slide without a relationship set gives null here, which ends in the same error as a set
  // without a slideLayout relationship.
  opc::RelationshipSet* set = package.relationship_set_mut(slide_part);
  const opc::Relationship* current =
      set ? opc::find_relationship_by_type(set->relationships, pml::rel::kSlideLayout) : nullptr;
  if (current == nullptr) return std::unexpected(move_error(slide_part + " has no layout relationship"));
  // The change is made in a separate vector, so `*set` still holds the old relationships when the
  // reconcile step takes both.
  std::vector<opc::Relationship> list = set->relationships.to_vector();
  // The null check above guarantees a match, so `at` is a valid index into the list.
  const auto at = static_cast<std::size_t>(
      std::find_if(list.begin(), list.end(), [](const opc::Relationship& r) { return r.type == pml::rel::kSlideLayout; }) -
      list.begin());
  // The target is written relative to the slide part, the name against which it is resolved when
  // read back.
  list[at].target = relative_target(slide_part, layout_part);
  // A failed reconcile is not reported as an error: the edited list is stored directly and the
  // other fields of the set stay. The list then differs from the one in the set's snapshot, a
  // state that splice_layout_relationships tests for by comparing the two.
  if (auto reconciled = opc::reconcile_relationship_set(*set, list, opc::RelationshipIdMap{})) {
    *set = std::move(*reconciled);
  } else {
    set->relationships = std::move(list);
  }
  return {};
}

}  // namespace

// Validates everything on the live document, then changes the slide's shapes and its relationship
// in one staged clone, so both are published together or not at all.
std::expected<void, KavloError> set_slide_layout(Presentation& document, std::size_t slide_index,
                                                 std::size_t layout_index, const PublishOptions& options) {
  if (slide_index >= document.slides.size())
    return std::unexpected(KavloError::UnknownSlideIndex{slide_index, document.slides.size()});
  if (layout_index >= document.layouts.size())
    return std::unexpected(KavloError::UnknownLayoutIndex{layout_index, document.layouts.size()});
  // The current layout serves twice: to detect a move that changes nothing, and as the origin of
  // the positions to be kept.
  const auto current = layout_index_of_slide(document, slide_index);
  if (!current)
    return std::unexpected(
        move_error("slide " + std::to_string(slide_index) + " has no layout reachable through the slide masters"));
  if (*current == layout_index) return {};
  // Both pairs of trees point into the live document. They stay valid during the edit because only
  // the clone is modified before publishing.
  auto from = inherited_trees(document, *current);
  if (!from) return std::unexpected(from.error());
  auto to = inherited_trees(document, layout_index);
  if (!to) return std::unexpected(to.error());

  Presentation staged = clone_document(document);
  // This reference points into `staged`, so it must not be used once `staged` has been moved into
  // the publish call.
  SlideEntry& slide = staged.slides[slide_index];
  keep_positions(slide.slide.mut().common_data.shape_tree.children, *from, *to);
  if (auto r = retarget_layout(staged.package, slide.part_name, staged.layouts[layout_index].part_name); !r) return r;
  return publish_staged_document(document, std::move(staged), options);
}

}  // namespace kavlo::engine
