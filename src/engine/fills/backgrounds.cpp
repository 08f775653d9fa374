/*
 * Switches a slide or layout between its own background and an inherited one, editing a staged
 * clone that is published as the last step. Removing clears the stored background; adding searches
 * the inheritance chain for the nearest one, copies its XML, points its image relationships at the
 * owner's part and parses the result back into the model. Both directions then release images the
 * owner referenced before and no longer does. An error before the last step returns without
 * publishing.
 */
#include "engine/fills/backgrounds.h"

#include <optional>
#include <utility>
#include <vector>

#include "engine/document/materialize.h"
#include "engine/document/owner_images.h"
#include "engine/document/resolve.h"
#include "engine/elements/root_namespaces.h"
#include "engine/document/presentation.h"
#include "opc/names.h"
#include "opc/relationships.h"
#include "pml/parts/background.h"
#include "pml/parts/relationship_refs.h"
#include "xml/namespace.h"

namespace kavlo::engine {

namespace {

using Status = std::expected<void, KavloError>;
constexpr std::string_view kFollow = "follow master background";

KavloError follow_error(std::string message) {
  return KavloError::InvalidShapeMutation{std::string(kFollow), std::move(message)};
}

// Takes a slide or a layout: any other kind would be used as a layout index, so
// follow_master_background turns masters away first. An empty `background` removes the stored one.
void set_owner_background(Presentation& staged, PartOwner owner, std::optional<pml::SlideBackground> background) {
  if (owner.kind == PartOwner::Kind::Slide) {
    staged.slides[owner.index].slide.mut().common_data.background = std::move(background);
  } else {
    LayoutEntry& layout = staged.layouts[owner.index];
    layout.layout.mut().common_data.background = std::move(background);
    layout.changed = true;
  }
}

// The owners a slide or layout inherits from, nearest first.
std::vector<PartOwner> inheritance_chain(const Presentation& document, PartOwner owner) {
  std::vector<PartOwner> chain;
  std::optional<std::size_t> layout;
  if (owner.kind == PartOwner::Kind::Slide) layout = layout_index_of_slide(document, owner.index);
  else layout = owner.index;
  // Without a layout there is no way on to a master, so the chain stays empty and the caller falls
  // back to a no-fill background.
  if (!layout) return chain;
  // The owner itself is never in the chain. A slide on layout 2 with master 0 gives layout 2,
  // master 0; layout 2 as owner gives master 0 alone.
  if (owner.kind == PartOwner::Kind::Slide) chain.push_back(PartOwner::layout(*layout));
  if (auto master = layout_master_index(document, *layout)) chain.push_back(PartOwner::master(*master));
  return chain;
}

// Stops at two, because the caller only tells one match from none or several. The search moves on
// by one character, so overlapping matches count: "aa" in "aaa" gives 2.
std::size_t occurrences(std::string_view haystack, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1))
    if (++count > 1) break;
  return count;
}

// A copy of `source`'s background for `owner`, its image relationships
// carried over to the owner's part.
std::expected<pml::SlideBackground, KavloError> copied_background(Presentation& staged, PartOwner source,
                                                                  PartOwner owner) {
  // The source must have a background, as the next line reads it unchecked; the caller picks only
  // candidates that do.
  const std::string& source_part = owner_part_name(staged, source);
  const std::string& text = owner_model(staged, source).common_data.background->source;
  const base::SharedBytes* bytes = staged.package.part_bytes(source_part);
  if (bytes == nullptr) return std::unexpected(KavloError::MissingPart{source_part});
  if (occurrences(bytes->view(), text) != 1)
    return std::unexpected(follow_error("background source is absent or ambiguous"));
  // The fragment is cut out of its part and loses the prefixes declared on the elements around it,
  // so they are declared again before it is read alone.
  auto fragment = complete_root_namespaces(text);
  if (!fragment) return std::unexpected(follow_error(fragment.error().message()));
  auto references = pml::collect_relationship_references(*fragment);
  if (!references) return std::unexpected(follow_error(references.error().message()));

  const std::string owner_part = owner_part_name(staged, owner);
  xml::RelationshipIdMap ids;
  for (const std::string& id : *references) {
    // An id the fragment uses several times is mapped once.
    if (ids.contains(id)) continue;
    const opc::RelationshipSet* set = staged.package.relationship_set(source_part);
    const opc::Relationship* r = set ? opc::find_relationship_by_id(set->relationships, id) : nullptr;
    if (r == nullptr) return std::unexpected(malformed_part_with_message(source_part, "background relationship " + id + " is absent"));
    if (r->type != opc::kImageRelationshipType || opc::is_external_target_mode(*r))
      return std::unexpected(malformed_part_with_message(source_part, "unsupported background relationship " + id));
    // A relationship target is relative to the part that holds it, so it is resolved against the
    // source part before the owner gets a relationship of its own to the same image.
    const std::string target = opc::resolve_relationship_target(source_part, r->target);
    if (staged.package.part_bytes(target) == nullptr) return std::unexpected(KavloError::MissingPart{target});
    ids[id] = image_relationship_to(staged.package, owner_part, target);
  }
  // Ids are local to a part: if the image is rId3 in the master and rId7 in the slide, the copied
  // text must say rId7.
  auto remapped = xml::remap_payload_relationship_ids(*fragment, ids, false);
  if (!remapped) return std::unexpected(follow_error(remapped.error().message()));
  auto background = pml::read_background_fragment(*remapped);
  if (!background) return std::unexpected(follow_error(background.error().message()));
  return std::move(*background);
}

}  // namespace

Status follow_master_background(Presentation& document, PartOwner owner, bool follow, const PublishOptions& options) {
  if (owner.kind == PartOwner::Kind::Master)
    return std::unexpected(KavloError::InvalidShapeMutation{"part owner", "missing " + owner.debug()});
  if (auto record = owner_record(document, owner); !record) return std::unexpected(record.error());
  const bool has_own = owner_model(document, owner).common_data.background.has_value();
  // Work is needed only when both flags agree: an own background to drop (true, true) or none
  // while one is wanted (false, false). The mixed cases are already in the requested state.
  if (has_own != follow) return {};

  Presentation staged = clone_document(document);
  // The materialized parts go into the staged package before any edit, since copied_background
  // searches those bytes for the source background's text.
  auto view = materialize_document_parts(document, true);
  if (!view) return std::unexpected(view.error());
  staged.package = std::move(*view);

  if (follow) {
    set_owner_background(staged, owner, std::nullopt);
  } else {
    std::optional<PartOwner> source;
    for (PartOwner candidate : inheritance_chain(staged, owner)) {
      if (owner_model(staged, candidate).common_data.background) {
        source = candidate;
        break;
      }
    }
    if (source) {
      auto background = copied_background(staged, *source, owner);
      if (!background) return std::unexpected(background.error());
      set_owner_background(staged, owner, std::move(*background));
    } else {
      auto background = pml::write_background(dml::FillChoice{dml::NoFill{}});
      if (!background) return std::unexpected(follow_error(background.error().message()));
      set_owner_background(staged, owner, std::move(*background));
    }
  }

  // Read from `document`, not `staged`: the staged owner has already been given its new state, and
  // the comparison needs the references from before.
  auto before = owner_relationship_references(document, owner);
  if (!before) return std::unexpected(before.error());
  if (auto released = release_unreferenced_images(staged, owner, *before); !released) return released;
  return publish_staged_document(document, std::move(staged), options);
}

}  // namespace kavlo::engine
