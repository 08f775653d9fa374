/*
 * Copies one master of a source deck, with its theme, layouts and images, into a staged document.
 * `import_master` first selects the parts and checks each of them against the whole selection, so
 * a refused selection leaves the stage untouched. It then copies the parts, gives the layouts and
 * the master fresh ids, lists the master in the presentation part and appends the matching model
 * entries. Later failures leave the stage partly changed. `transfer_image` copies a single image
 * and does not depend on the rest.
 */
#include "engine/themes/master_import.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/propagate.h"
#include "dml/theme/error.h"
#include "dml/theme/theme.h"
#include "engine/document/load.h"
#include "engine/document/materialize.h"
#include "engine/document/media.h"
#include "engine/document/part_closure.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "engine/document/theme_masters.h"
#include "engine/slides/layout_relationship_splice.h"
#include "engine/themes/master_rewrites.h"
#include "opc/names.h"
#include "pml/names.h"
#include "pml/parts/layout_list.h"
#include "pml/parts/relationship_refs.h"
#include "pml/parts/slide_part.h"

namespace kavlo::engine {
namespace {

constexpr std::string_view kImportLabel = "import master";
// The largest value 32 bits can hold; ids are compared with it before they are raised, so they
// never wrap round to zero.
constexpr std::uint32_t kLargestId = 4294967295U;

KavloError import_refusal(std::string message) {
  return KavloError::InvalidShapeMutation{std::string(kImportLabel), std::move(message)};
}

enum class Role : std::uint8_t { Master, Theme, Layout };

struct SelectedPart {
  std::string name;
  Role role;
};

std::string_view content_type_of_role(Role role) {
  switch (role) {
    case Role::Master: return pml::kSlideMasterContentType;
    case Role::Theme: return pml::kThemeContentType;
    case Role::Layout: return pml::kSlideLayoutContentType;
  }
  // Reached only by a value outside the enumerators; the empty type then matches no real content
  // type.
  return {};
}

// Reads the payload as its role's part: the root and the content are checked.
std::expected<void, KavloError> check_role_reading(const SelectedPart& part, std::string_view payload) {
  if (part.role == Role::Theme) {
    if (auto read = dml::theme::read_theme_part(payload); !read)
      return std::unexpected(KavloError::MalformedPart{part.name, dml::theme::format_theme_error(read.error())});
    return {};
  }
  auto read = part.role == Role::Master ? pml::read_slide_master_part(payload) : pml::read_slide_layout_part(payload);
  if (!read) return std::unexpected(malformed_part_error(part.name, read.error()));
  return {};
}

// The parts selected for the copy, with their images.
struct Selection {
  // The order is fixed: the master comes first, the theme second and the layouts after them.
  // `master()` and `theme()` index by position and need both entries to be present.
  std::vector<SelectedPart> parts;
  std::set<std::string> names;
  std::vector<std::string> images;
  const std::string& master() const { return parts[0].name; }
  const std::string& theme() const { return parts[1].name; }
};

// Proves that `part` can be copied: its payload reads as its role's part,
// its content type is its role's, every id it references has a
// relationship and every relationship stays inside the selection or
// points to an image or an external hyperlink.
std::expected<void, KavloError> check_selected_part(const opc::Package& source, const SelectedPart& part,
                                                    Selection& selection) {
  KAVLO_TRY_ASSIGN(base::SharedBytes payload, part_bytes_or_missing(source, part.name));
  KAVLO_TRY(check_role_reading(part, payload.view()));
  const auto type = source.content_types.content_type_of(part.name);
  if (!type || *type != content_type_of_role(part.role))
    return std::unexpected(new_rewrite_error(part.name, "selected source part has an invalid content type"));
  auto references = pml::collect_relationship_references(payload.view());
  if (!references) return std::unexpected(malformed_part_error(part.name, references.error()));
  const opc::RelationshipSet* set = source.relationship_set(part.name);
  // A part without a relationship set passes as long as its payload references no id; the first
  // reference without a relationship is refused.
  for (const std::string& id : *references)
    if (set == nullptr || opc::find_relationship_by_id(set->relationships, id) == nullptr)
      return std::unexpected(new_rewrite_error(part.name, "selected qualified relationship reference " + id + " is absent"));
  if (set == nullptr) return {};
  for (const opc::Relationship& r : set->relationships) {
    const std::string_view rel_type(r.type);
    if (opc::is_external_target_mode(r)) {
      // An external hyperlink names no part of the package, so there is nothing to copy or check
      // for it.
      if (rel_type == opc::kHyperlinkRelationshipType) continue;
      return std::unexpected(new_rewrite_error(part.name, "unsupported selected external relationship " + r.id));
    }
    const std::string target = opc::resolve_relationship_target(part.name, r.target);
    bool admitted = false;
    if (rel_type == pml::rel::kTheme) {
      // Only the master may link to a theme, and only to the selected one; a theme link from a
      // layout is refused.
      admitted = part.role == Role::Master && target == selection.theme();
    } else if (rel_type == pml::rel::kSlideLayout) {
      // `names` also holds the master and the theme, so both are ruled out to leave just the
      // selected layouts.
      admitted = part.role == Role::Master && selection.names.contains(target) && target != selection.theme() &&
                 target != selection.master();
    } else if (rel_type == pml::rel::kSlideMaster) {
      // The link back to the master is accepted from the other selected parts, but one to a
      // different master would lead out of the selection.
      admitted = part.role != Role::Master && target == selection.master();
    } else if (rel_type == opc::kImageRelationshipType) {
      KAVLO_TRY(check_transferable_image_part(source, target, kImportLabel));
      // Several layouts often show the same picture, so each image is listed once.
      if (std::find(selection.images.begin(), selection.images.end(), target) == selection.images.end())
        selection.images.push_back(target);
      admitted = true;
    }
    if (!admitted)
      return std::unexpected(
          new_rewrite_error(part.name, "unsupported selected relationship " + r.id + ": " + std::string(rel_type)));
  }
  return {};
}

// The master's text with fresh layout ids counting up from `start` + 1, in
// list order (a repeated r:id keeps the later id); every other byte is kept.
std::expected<std::string, KavloError> renumber_layout_ids(const std::string& part, std::string_view text,
                                                           std::uint32_t start, std::uint32_t& last) {
  auto model = pml::read_slide_master_part(text);
  if (!model) return std::unexpected(malformed_part_error(part, model.error()));
  auto entries = pml::read_layout_id_list(*model);
  if (!entries) return std::unexpected(malformed_part_error(part, entries.error()));
  std::map<std::string, std::uint32_t> ids;
  std::uint32_t next = start;
  // With `start` 99 and the entries rId1, rId2, rId1, the ids 100, 101 and 102 are handed out:
  // rId1 ends with 102, rId2 with 101, and `last` is 102. A repeated entry uses up an id too.
  for (const pml::LayoutIdEntry& e : *entries) {
    if (next == kLargestId) return std::unexpected(import_refusal("layout ID space exhausted"));
    ids[e.relationship_id] = ++next;
  }
  // For an empty list this is `start` itself, so the caller's next id is the first free one.
  last = next;
  return rewrite_imported_master_xml(text, ids);
}

}  // namespace

std::expected<std::string, KavloError> transfer_image(Presentation& stage, const opc::Package& source,
                                                      const std::string& image) {
  KAVLO_TRY_ASSIGN(base::SharedBytes bytes, part_bytes_or_missing(source, image));
  const auto type = source.content_types.content_type_of(image);
  // The source's content type is passed along when the package declares one, otherwise the store
  // is told that there is none. The result is the name of the stored part, which callers turn into
  // a relationship target.
  return store_copied_image_part(stage.image_store, stage.package, bytes.view(), image,
                                 type ? std::optional<std::string_view>(*type) : std::nullopt);
}

std::expected<std::vector<std::size_t>, KavloError> import_master(Presentation& stage, const Presentation& source,
                                                                  std::size_t master) {
  KAVLO_TRY_ASSIGN(auto master_part, master_part_name(source, master));
  if (!master_part) return std::unexpected(import_refusal("source master is absent"));
  KAVLO_TRY_ASSIGN(std::string theme, master_theme_part_name(source, master));
  KAVLO_TRY_ASSIGN(std::vector<std::size_t> layouts, list_master_layouts(source, master));
  // The checks and the copy work on a package written from the source's models, not on the models
  // themselves.
  KAVLO_TRY_ASSIGN(opc::Package package, materialize_document_parts(source, true));

  Selection selection;
  selection.parts.push_back(SelectedPart{*master_part, Role::Master});
  selection.parts.push_back(SelectedPart{theme, Role::Theme});
  for (std::size_t k : layouts) selection.parts.push_back(SelectedPart{source.layouts[k].part_name, Role::Layout});
  // All names are entered before the first check, because the master is checked first and its
  // layout links are looked up among them.
  for (const SelectedPart& part : selection.parts) selection.names.insert(part.name);
  for (const SelectedPart& part : selection.parts) KAVLO_TRY(check_selected_part(package, part, selection));

  // The master with everything it reaches (its theme, layouts and their
  // pictures), copied through the core's part-closure service.
  PartNameMap names;
  // `names` is filled with the copy's name for each source part; the layout entries at the end are
  // built from it.
  KAVLO_TRY_ASSIGN(std::string master_copy,
                   copy_part_closure(package, stage.package, stage.image_store, *master_part, names));
  // Masters and layouts share one id space: the layouts take the next ids
  // in list order, the master the one after them.
  KAVLO_TRY_ASSIGN(const std::uint32_t first_id, next_master_or_layout_id(stage, kImportLabel));
  KAVLO_TRY_ASSIGN(base::SharedBytes master_payload, part_bytes_or_missing(stage.package, master_copy));
  // Numbering starts one below the first free id because `renumber_layout_ids` adds one before
  // each use. With 100 free and three layouts, these get 100 to 102 and the master 103.
  std::uint32_t last_layout_id = first_id - 1;
  KAVLO_TRY_ASSIGN(std::string master_text,
                   renumber_layout_ids(master_copy, master_payload.view(), first_id - 1, last_layout_id));
  stage.package.set_part_bytes(master_copy, std::move(master_text));
  // The layouts may have taken the very last id, which leaves none for the master.
  if (last_layout_id == kLargestId) return std::unexpected(import_refusal("master ID space exhausted"));
  const std::uint32_t master_id = last_layout_id + 1;

  // The master joins the presentation's master list.
  opc::RelationshipSet* main = stage.package.relationship_set_mut(stage.main_part_name);
  if (main == nullptr) return std::unexpected(new_rewrite_error(stage.main_part_name, "presentation relationships are absent"));
  KAVLO_TRY_ASSIGN(base::SharedBytes main_payload, part_bytes_or_missing(stage.package, stage.main_part_name));
  // The new relationship spliced into the serialised relationship part.
  opc::RelationshipSet with_master = *main;
  // The relationship is added to a scratch copy only to obtain its id and final form; the splice
  // below then puts that one entry into the set that is stored.
  const std::string relationship =
      opc::add_relationship(with_master, pml::rel::kSlideMaster, relative_target(stage.main_part_name, master_copy));
  KAVLO_TRY_ASSIGN(opc::RelationshipSet main_relationships,
                   splice_layout_relationships(*main, with_master.relationships.back(), false));
  KAVLO_TRY_ASSIGN(ListedMaster listed, add_imported_master_ids(main_payload.view(), master_id, relationship));
  // Both the relationships and the new presentation text are ready before either is stored, so a
  // failure in making them cannot leave one without the other. `main` must not be used after this.
  stage.package.set_relationship_set(stage.main_part_name, std::move(main_relationships));
  // The model remembers the bytes it was read from, so that publishing
  // neither compares nor reads the part again.
  base::SharedBytes listed_bytes(std::move(listed.text));
  // The model takes its share of the bytes first, since the next line moves them into the package.
  stage.presentation = SharedModel<pml::PresentationPart>(std::move(listed.model), listed_bytes);
  stage.package.set_part_bytes(stage.main_part_name, std::move(listed_bytes));

  // The copy is read again because its layout ids were changed after copying; the source's model
  // still has the old ones. The part was stored above, so its bytes are there.
  auto model = pml::read_slide_master_part(stage.package.part_bytes(master_copy)->view());
  if (!model) return std::unexpected(malformed_part_error(master_copy, model.error()));
  stage.masters.push_back(MasterEntry{master_copy, SharedModel<pml::SlidePart>(std::move(*model)), master_id, false});
  std::vector<std::size_t> imported;
  for (std::size_t k : layouts) {
    // The index is noted before the entry is appended, so it is the one the new layout gets. The
    // returned indices follow the order of the source master's layout list.
    imported.push_back(stage.layouts.size());
    stage.layouts.push_back(LayoutEntry{names.at(source.layouts[k].part_name), source.layouts[k].layout, false});
  }
  return imported;
}

}  // namespace kavlo::engine
