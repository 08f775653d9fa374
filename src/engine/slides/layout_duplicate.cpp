// Duplicating a layout under its own master: the copy is the source's bytes
// under the next free layout part name, sharing everything the source's
// relationships reach.
#include <algorithm>
#include <string>
#include <utility>

#include "engine/slides/layout_ops.h"
#include "engine/slides/layout_relationship_splice.h"
#include "engine/document/load.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "engine/document/theme_masters.h"
#include "opc/names.h"
#include "pml/parts/layout_list.h"
#include "pml/names.h"

namespace kavlo::engine {

namespace {

constexpr std::string_view kOperation = "duplicate layout";
// The value is one past the largest signed 32-bit integer, so the constant and the ids computed
// from it must stay unsigned.
constexpr std::uint32_t kFirstLayoutId = 2147483648u;

KavloError duplicate_error(std::string message) {
  return KavloError::InvalidShapeMutation{std::string(kOperation), std::move(message)};
}

// Refuses a source whose relationships the copy could not share.
std::expected<void, KavloError> check_dependencies(const opc::Package& view, std::string_view layout_part) {
  // A layout without a relationship set has nothing to share and passes; copied_relationships then
  // gives the copy a fresh, empty set.
  const opc::RelationshipSet* set = view.relationship_set(layout_part);
  if (set == nullptr) return {};
  for (const opc::Relationship& r : set->relationships) {
    // External targets are not part names, so they are sorted out before any target is resolved. A
    // hyperlink passes because copied_relationships can carry its Target over unchanged.
    if (opc::is_external_target_mode(r)) {
      if (r.type != opc::kHyperlinkRelationshipType)
        return std::unexpected(duplicate_error("unsupported external relationship in selected layout"));
      continue;
    }
    const std::string target = opc::resolve_relationship_target(layout_part, r.target);
    if (r.type == opc::kImageRelationshipType) {
      if (auto ok = check_transferable_image_part(view, target, kOperation); !ok) return ok;
    } else if (r.type == pml::rel::kSlideMaster) {
      // The copy will point at this same part, so it has to have bytes in the view.
      if (view.part_bytes(target) == nullptr) return std::unexpected(KavloError::MissingPart{target});
    } else {
      // The accepted kinds form a closed list: external hyperlinks, images and the slide master.
      // The copy shares its targets instead of cloning them, so a relationship type added here
      // must be one that two layouts may both point at.
      return std::unexpected(duplicate_error("unsupported selected layout dependency"));
    }
  }
  return {};
}

// One above the largest layout id any master lists (2147483648 at least).
std::expected<std::uint32_t, KavloError> next_layout_id(const Presentation& document) {
  // Starting one below the first id makes a document with no listed layouts yield exactly
  // 2147483648. With 2147483649 and 2147483655 listed, under the same or different masters, the
  // result is 2147483656; gaps are not reused.
  std::uint32_t largest = kFirstLayoutId - 1;
  for (const MasterEntry& master : document.masters) {
    auto list = pml::read_layout_id_list(master.master.get());
    if (!list) return std::unexpected(display_to_rewrite_error(master.part_name, list.error()));
    for (const pml::LayoutIdEntry& e : *list) largest = std::max(largest, e.id);
  }
  // Checked before the addition, since 4294967295 + 1 would wrap to 0 in 32 bits.
  if (largest == UINT32_MAX) return std::unexpected(duplicate_error("master layout IDs are exhausted"));
  return largest + 1;
}

// The source's relationships with every internal Target rewritten relative
// to the copy's part name; Ids, Types and modes stay.
opc::RelationshipSet copied_relationships(const opc::RelationshipSet* source, std::string_view from,
                                          std::string_view to) {
  opc::RelationshipSet out = opc::RelationshipSet::fresh();
  if (source == nullptr) return out;
  // Iterates by value, so rewriting the target leaves the source's set as it was.
  for (opc::Relationship r : source->relationships) {
    // A relative target has meaning only from the part that holds it, so it is first resolved
    // against the old name and then expressed from the new one. From
    // /ppt/slideLayouts/slideLayout1.xml, "../media/image1.png" resolves to /ppt/media/image1.png,
    // and that part is what the copy's target must reach.
    if (!opc::is_external_target_mode(r)) r.target = relative_target(to, opc::resolve_relationship_target(from, r.target));
    out.relationships.push_back(std::move(r));
  }
  // The Id counter travels with the Ids it belongs to; a source counter of 0 is raised to 1.
  out.next_id = std::max<std::uint32_t>(source->next_id, 1);
  return out;
}

// Adds the master's slideLayout relationship to the copy (spliced into the
// master's relationships part) and its layout id entry (spliced into the
// master part); returns nothing or the first failure.
std::expected<void, KavloError> link_to_master(const opc::Package& view, Presentation& staged,
                                               std::size_t master_index, const std::string& new_part,
                                               std::uint32_t new_id) {
  MasterEntry& master = staged.masters[master_index];
  const opc::RelationshipSet* set = staged.package.relationship_set(master.part_name);
  if (set == nullptr) return std::unexpected(new_rewrite_error(master.part_name, "master relationships are absent"));
  // The relationship is added to a scratch set only to obtain its Id and final form. The untouched
  // `*set` goes to the splice, which refuses a relationship whose Id is already in the set it is
  // given.
  opc::RelationshipSet with_new = *set;
  const std::string rel_id =
      opc::add_relationship(with_new, pml::rel::kSlideLayout, relative_target(master.part_name, new_part));
  auto spliced = splice_layout_relationships(*set, with_new.relationships.back(), false);
  if (!spliced) return std::unexpected(spliced.error());

  auto stored = part_bytes_or_missing(view, master.part_name);
  if (!stored) return std::unexpected(stored.error());
  // The model is edited as a copy. Relationships, bytes and model are all replaced after the last
  // step that can fail, so an error return leaves the staged master unmodified.
  pml::SlidePart model = master.master.get();
  auto master_text = pml::append_layout_id(model, stored->view(), new_id, rel_id);
  if (!master_text) return std::unexpected(display_to_rewrite_error(master.part_name, master_text.error()));

  // The master keeps its `changed` flag clear: it is written from these bytes.
  staged.package.set_relationship_set(master.part_name, std::move(*spliced));
  staged.package.set_part_bytes(master.part_name, std::move(*master_text));
  // The model has to follow the bytes, because next_layout_id and other readers take the layout id
  // list from the model and not from the stored text.
  master.master = SharedModel<pml::SlidePart>(std::move(model));
  return {};
}

}  // namespace

// Works in three stages: checks against the live document, building the new part and its links in
// a staged clone, then publishing. The live document is assigned in one place, after the copy has
// been found in the published result.
std::expected<std::size_t, KavloError> duplicate_layout(Presentation& document, std::size_t layout_index,
                                                        const PublishOptions& options) {
  if (layout_index >= document.layouts.size()) return std::unexpected(duplicate_error("layout index is out of range"));
  auto master_index = layout_master_index(document, layout_index);
  if (!master_index) return std::unexpected(master_index.error());
  auto listed = list_master_layouts(document, *master_index);
  if (!listed) return std::unexpected(listed.error());
  // Having a master is not enough: the layout must also appear among the layout indices that its
  // master lists.
  if (std::find(listed->begin(), listed->end(), layout_index) == listed->end())
    return std::unexpected(duplicate_error("layout is absent from its master's qualified ID list"));

  const std::string source_part = document.layouts[layout_index].part_name;
  // The source's bytes, relationships and content type, and the master's text, are all read from
  // this one view, so they describe the same state of the document.
  auto view = materialize_document_parts(document, true);
  if (!view) return std::unexpected(view.error());
  if (auto ok = check_dependencies(*view, source_part); !ok) return std::unexpected(ok.error());
  auto new_id = next_layout_id(document);
  if (!new_id) return std::unexpected(new_id.error());

  Presentation staged = clone_document(document);
  // The name is chosen against the staged package, and it is also the key by which the copy is
  // found again after publishing.
  const std::string new_part = allocate_part_name_like(staged.package, source_part);
  auto bytes = part_bytes_or_missing(*view, source_part);
  if (!bytes) return std::unexpected(bytes.error());
  // The new part gets its content type as an explicit override, so a source without a known type
  // cannot be copied.
  const auto content_type = view->content_types.content_type_of(source_part);
  if (!content_type) return std::unexpected(new_rewrite_error(source_part, "layout content type is absent"));
  staged.package.set_part_bytes(new_part, std::move(*bytes));
  staged.package.set_relationship_set(
      new_part, copied_relationships(view->relationship_set(source_part), source_part, new_part));
  staged.package.content_types.set_content_type_override(new_part, *content_type);
  if (auto linked = link_to_master(*view, staged, *master_index, new_part, *new_id); !linked)
    return std::unexpected(linked.error());
  // The new entry takes the source's model, which fits because its bytes are the source's bytes.
  staged.layouts.push_back(LayoutEntry{new_part, staged.layouts[layout_index].layout, false});

  // Published into a copy first, so that a copy the reopen does not admit
  // leaves the document as it was.
  Presentation published = clone_document(document);
  if (auto r = publish_staged_document(published, std::move(staged), options); !r) return std::unexpected(r.error());
  // Publishing may order the layouts differently from the staged list, so the index is looked up
  // by part name. Duplicating layout 0 of three puts the copy at staged index 3, but the caller
  // gets its position in the published list.
  for (std::size_t i = 0; i < published.layouts.size(); ++i) {
    if (published.layouts[i].part_name != new_part) continue;
    document = std::move(published);
    return i;
  }
  return std::unexpected(new_rewrite_error(new_part, "duplicated layout was not admitted on reopen"));
}

}  // namespace kavlo::engine
