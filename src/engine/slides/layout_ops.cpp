/*
 * Removes layouts, finds the slides that use a layout, and sets or clears the show-master-shapes
 * flag of a slide or layout. Both edits check the live document first, change a clone and hand it
 * to publish_staged_document, so an earlier error leaves the caller's document alone. Removal
 * depends on its order: the single permitted inbound relationship is identified, its Id is used to
 * unlink the layout from the staged master, and then the layout part goes, followed by media
 * nothing else references. The slide query only reads relationships and stages nothing.
 */
#include "engine/slides/layout_ops.h"

#include <string>
#include <unordered_set>
#include <utility>

#include "engine/slides/layout_relationship_splice.h"
#include "engine/document/load.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "engine/slides/relationship_index.h"
#include "pml/parts/layout_list.h"
#include "pml/names.h"

namespace kavlo::engine {

namespace {

using Status = std::expected<void, KavloError>;

KavloError remove_error(std::string message) {
  return KavloError::InvalidShapeMutation{"remove layout", std::move(message)};
}

// The Id of the one relationship allowed to reach the layout: its master's
// slideLayout relationship listed in the master's layout id list. Any other
// inbound relationship refuses the removal.
std::expected<std::string, KavloError> owning_relationship(const Presentation& document, std::size_t layout_index,
                                                           const MasterEntry& master) {
  auto listed = pml::read_layout_id_list(master.master.get());
  if (!listed) return std::unexpected(malformed_part_error(master.part_name, listed.error()));
  std::unordered_set<std::string> listed_ids;
  // Collected into a set because every inbound relationship is tested against these Ids.
  for (const pml::LayoutIdEntry& e : *listed) listed_ids.insert(e.relationship_id);

  const RelationshipTargetIndex index(document.package);
  std::optional<std::string> allowed;
  bool from_package_root = false;
  for (const InboundRelationship& in : index.reaching(document.layouts[layout_index].part_name)) {
    // A link from the package root is noted and refused only after the loop, so an offending
    // relationship from another part is reported first, whatever the order of the index.
    if (in.source == "/") {
      from_package_root = true;
      continue;
    }
    // All conditions must hold at once. A slide using the layout fails on the source, and a master
    // relationship missing from the id list fails on the Id. `!allowed` refuses a second match, so
    // two listed relationships from the master to the same layout also block the removal.
    const bool owning = in.source == master.part_name && in.relationship.type == pml::rel::kSlideLayout &&
                        listed_ids.contains(in.relationship.id) && !allowed;
    if (!owning) return std::unexpected(remove_error("layout is used or has an unsupported inbound relationship"));
    allowed = in.relationship.id;
  }
  if (from_package_root) return std::unexpected(remove_error("layout has an unsupported package-root relationship"));
  // Reached when nothing points at the layout, which leaves no Id to unlink.
  if (!allowed) return std::unexpected(remove_error("qualified master ownership is absent"));
  return *allowed;
}

// Takes the layout id entry and the Relationship element of `rel_id` out of
// the staged master, keeping every other byte of both parts.
Status unlink_from_master(const Presentation& live, Presentation& staged, std::size_t master_index,
                          const std::string& rel_id) {
  MasterEntry& master = staged.masters[master_index];
  // The master's text is taken from a materialized view of the live document, while the results
  // are written to the staged one.
  auto view = materialize_document_parts(live, true);
  if (!view) return std::unexpected(view.error());
  const base::SharedBytes* stored = view->part_bytes(master.part_name);
  if (stored == nullptr) return std::unexpected(KavloError::MissingPart{master.part_name});
  // Edited as a copy, so that the staged master changes only after both the part text and the
  // relationships have been worked out.
  pml::SlidePart edited_model = master.master.get();
  auto text = pml::remove_layout_id(edited_model, stored->view(), rel_id);
  if (!text) return std::unexpected(malformed_part_error(master.part_name, text.error()));

  const opc::RelationshipSet* set = staged.package.relationship_set(master.part_name);
  const opc::Relationship* selected = set ? opc::find_relationship_by_id(set->relationships, rel_id) : nullptr;
  if (selected == nullptr) return std::unexpected(KavloError::MissingRelationship{master.part_name, rel_id});
  auto rels_text = opc::write_relationships_xml(*set);
  if (!rels_text) return std::unexpected(KavloError(std::move(rels_text.error())));
  // The splice reads its result back and fails if anything besides the selected relationship
  // changed. `selected` points into the staged set, so this has to run before that set is replaced
  // below.
  auto spliced = splice_layout_relationships(rels_text->view(), *selected, true);
  if (!spliced) return std::unexpected(spliced.error());

  // The master keeps its `changed` flag clear: it is written from these bytes.
  staged.package.set_part_bytes(master.part_name, std::move(*text));
  staged.package.set_relationship_set(master.part_name, std::move(*spliced));
  // Keeps the model's layout id list in step with the text just stored.
  master.master = SharedModel<pml::SlidePart>(std::move(edited_model));
  return {};
}

}  // namespace

Status remove_layout(Presentation& document, std::size_t layout_index, const PublishOptions& options) {
  if (layout_index >= document.layouts.size()) return std::unexpected(remove_error("layout index is out of range"));
  auto master_index = layout_master_index(document, layout_index);
  if (!master_index) return std::unexpected(master_index.error());
  // Obtained before anything is cloned, so a layout still in use is refused without staging work.
  auto rel_id = owning_relationship(document, layout_index, document.masters[*master_index]);
  if (!rel_id) return std::unexpected(rel_id.error());

  Presentation staged = clone_document(document);
  const std::string layout_part = staged.layouts[layout_index].part_name;
  std::unordered_set<std::string> candidates;
  // Collected while the layout still has its relationships; once they are taken out below, its
  // media could no longer be found through it.
  media_targets_of_part(staged.package, layout_part, candidates);
  if (auto r = unlink_from_master(document, staged, *master_index, *rel_id); !r) return r;

  staged.package.take_part_bytes(layout_part);
  // Bytes, relationships, content type override and list entry all have to go, or the staged
  // package would keep traces of a layout its master no longer lists.
  staged.package.take_relationship_set(layout_part);
  staged.package.content_types.remove_content_type_override(layout_part);
  // Later layouts move down by one: after removing index 2 of five, the former index 3 is index 2
  // in the staged list.
  staged.layouts.erase(staged.layouts.begin() + static_cast<std::ptrdiff_t>(layout_index));

  // Runs after the layout's own relationships are gone, so they no longer count as references. An
  // image shared with another layout is still referenced and stays.
  remove_unreferenced_parts(staged.package, candidates);
  // Rebuilt from the parts that remain, so it has to follow the removal of unreferenced media.
  staged.image_store = inventory_media_parts(staged.package);
  return publish_staged_document(document, std::move(staged), options);
}

std::expected<std::vector<std::size_t>, KavloError> used_by_slides(const Presentation& document,
                                                                   std::size_t layout_index) {
  if (layout_index >= document.layouts.size())
    return std::unexpected(KavloError::UnknownLayoutIndex{layout_index, document.layouts.size()});
  const std::string& layout_part = document.layouts[layout_index].part_name;
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < document.slides.size(); ++i) {
    const std::string& slide_part = document.slides[i].part_name;
    const opc::RelationshipSet* set = document.package.relationship_set(slide_part);
    if (set == nullptr) continue;
    const opc::Relationship* r = opc::find_relationship_by_type(set->relationships, pml::rel::kSlideLayout);
    if (r == nullptr) continue;
    // An external layout target ends the whole query with an error, even if earlier slides
    // matched; no partial list is returned.
    if (opc::is_external_target_mode(*r))
      return std::unexpected(KavloError::ExternalRelationship{slide_part, r->id});
    // Targets are compared after resolving. On /ppt/slides/slide3.xml,
    // "../slideLayouts/slideLayout2.xml" becomes /ppt/slideLayouts/slideLayout2.xml, which can be
    // compared with the layout's part name.
    if (opc::resolve_relationship_target(slide_part, r->target) == layout_part) out.push_back(i);
  }
  return out;
}

Status set_show_master_shapes(Presentation& document, PartOwner owner, pml::OptionalBool value,
                              const PublishOptions& options) {
  // Masters are turned away first, so the code below needs to tell only slides from layouts.
  if (owner.kind == PartOwner::Kind::Master)
    return std::unexpected(KavloError::InvalidShapeMutation{"part owner", "missing " + owner.debug()});
  // Called for its error alone: the direct indexing that follows relies on the owner having been
  // found here.
  auto record = owner_record(document, owner);
  if (!record) return std::unexpected(record.error());
  const pml::SlidePart& current = owner.kind == PartOwner::Kind::Slide ? document.slides[owner.index].slide.get()
                                                                       : document.layouts[owner.index].layout.get();
  // Compares the optional as a whole, so an unset flag and an explicit true count as different
  // values, and going from one to the other is published.
  if (current.show_master_shapes == value) return {};

  Presentation staged = clone_document(document);
  if (owner.kind == PartOwner::Kind::Slide) {
    staged.slides[owner.index].slide.mut().show_master_shapes = value;
  } else {
    LayoutEntry& layout = staged.layouts[owner.index];
    layout.layout.mut().show_master_shapes = value;
    // Only the model was edited here, with no matching bytes supplied, so the layout is marked as
    // changed. This is the reverse of unlink_from_master, which stores new bytes and leaves the
    // master's flag clear.
    layout.changed = true;
  }
  return publish_staged_document(document, std::move(staged), options);
}

}  // namespace kavlo::engine
