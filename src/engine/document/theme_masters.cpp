/*
 * Follows the relationships that tie a presentation to its slide masters, and the masters to their
 * layouts and themes, and hands out new part names and ids for such parts. Each lookup goes from
 * an id in the XML to a relationship, checks its type and that it is internal, and only then
 * resolves the part name. The theme lookup builds on the master lookup, and the layout lookup also
 * checks that each layout points back to its master. Nothing here changes the document: callers
 * receive names, indexes, ids or an error.
 */
#include "engine/document/theme_masters.h"

#include <algorithm>

#include "base/ascii.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/document/media.h"
#include "engine/document/part_numbering.h"
#include "engine/document/resolve.h"
#include "opc/package.h"
#include "pml/parts/layout_list.h"

namespace kavlo::engine {
namespace {

// A missing set is treated like a set without the id, so callers have one null case to handle. The
// pointer refers into the set and is good only while that set stays unchanged.
const opc::Relationship* relationship_with_id(const opc::RelationshipSet* set, std::string_view id) {
  if (set == nullptr) return nullptr;
  for (const auto& relationship : set->relationships) {
    if (relationship.id == id) return &relationship;
  }
  return nullptr;
}

bool is_external(const opc::Relationship& relationship) {
  // A relationship without a target mode counts as internal. The comparison ignores ASCII case, so
  // "EXTERNAL" is external too.
  return relationship.target_mode && base::ascii_lower(*relationship.target_mode) == "external";
}

// The layout at `layout_part` of master `master_part`, checked both ways.
std::expected<std::size_t, KavloError> layout_of_master(const Presentation& document, std::string_view master_part,
                                                        const std::string& layout_part) {
  for (std::size_t i = 0; i < document.layouts.size(); ++i) {
    if (document.layouts[i].part_name != layout_part) continue;
    // The way back: the master that the layout itself names must be the one whose list led here.
    // Otherwise a layout claimed by a second master would be accepted for both.
    auto master = master_of_layout_part(document, i);
    if (!master) return std::unexpected(master.error());
    if (master->first != master_part) return std::unexpected(new_rewrite_error(layout_part, "layout points to a different master"));
    return i;
  }
  return std::unexpected(new_rewrite_error(layout_part, "master layout is absent from the presentation inventory"));
}

}  // namespace

// Has three outcomes: no value for an index past the end of the presentation's master list, an
// error when the entry's relationship is missing or unfit, and otherwise the resolved name.
std::expected<std::optional<std::string>, KavloError> master_part_name(const Presentation& document,
                                                                       std::size_t index) {
  const auto& entries = document.presentation->slide_masters.entries;
  if (index >= entries.size()) return std::nullopt;
  const std::string& id = entries[index].rel_id;
  const std::string& source = document.main_part_name;
  const opc::Relationship* relationship = relationship_with_id(document.package.relationship_set(source), id);
  if (relationship == nullptr) return std::unexpected(KavloError::MissingRelationship{source, id});
  if (relationship->type != rel::kSlideMaster) {
    return std::unexpected(new_rewrite_error(source, "master relationship has the wrong type"));
  }
  // Called only for its check; the name itself is resolved below.
  if (auto internal = resolve_internal_target(source, *relationship); !internal) {
    return std::unexpected(internal.error());
  }
  return opc::resolve_relationship_target(source, relationship->target);
}

// Gives positions in `document.layouts`, in the order of the master's own layout list. The index
// counts `document.masters`, and one out of range is an error here, unlike in master_part_name.
// One faulty entry fails the whole call, so a partial list is not returned.
std::expected<std::vector<std::size_t>, KavloError> list_master_layouts(const Presentation& document,
                                                                        std::size_t index) {
  if (index >= document.masters.size()) {
    return std::unexpected(KavloError::InvalidShapeMutation{"master layouts", "master index is out of range"});
  }
  const MasterEntry& master = document.masters[index];
  const opc::RelationshipSet* relationships = document.package.relationship_set(master.part_name);
  if (relationships == nullptr) return std::unexpected(new_rewrite_error(master.part_name, "master relationships are absent"));
  auto entries = pml::read_layout_id_list(master.master.get());
  if (!entries) return std::unexpected(display_to_rewrite_error(master.part_name, entries.error()));
  std::vector<std::size_t> out;
  out.reserve(entries->size());
  for (const auto& entry : *entries) {
    const opc::Relationship* relationship = relationship_with_id(relationships, entry.relationship_id);
    if (relationship == nullptr) {
      return std::unexpected(new_rewrite_error(master.part_name, "master layout relationship is absent"));
    }
    if (relationship->type != rel::kSlideLayout || is_external(*relationship)) {
      return std::unexpected(new_rewrite_error(master.part_name, "master layout relationship has unsafe type or mode"));
    }
    auto layout = layout_of_master(document, master.part_name,
                                   opc::resolve_relationship_target(master.part_name, relationship->target));
    if (!layout) return std::unexpected(layout.error());
    out.push_back(*layout);
  }
  return out;
}

std::expected<std::string, KavloError> master_theme_part_name(const Presentation& document, std::size_t index) {
  auto master = master_part_name(document, index);
  if (!master) return std::unexpected(master.error());
  // The empty result for an index out of range becomes an error here, since a theme cannot be
  // looked up without a master.
  if (!*master) return std::unexpected(KavloError::InvalidShapeMutation{"edit theme", "master index is out of range"});
  if (const opc::RelationshipSet* set = document.package.relationship_set(**master)) {
    for (const auto& relationship : set->relationships) {
      // The first theme relationship decides. If it is not internal the call fails and does not
      // try a later one. A master without a relationship set ends in the same error as one without
      // a theme.
      if (relationship.type != kThemeRelationship) continue;
      if (auto internal = resolve_internal_target(**master, relationship); !internal) {
        return std::unexpected(internal.error());
      }
      return opc::resolve_relationship_target(**master, relationship.target);
    }
  }
  return std::unexpected(new_rewrite_error(**master, "master has no theme relationship"));
}

// Splits the source name into folder, stem and extension and drops the digits at the end of the
// stem. "/ppt/theme/theme3.xml" gives the directory "/ppt/theme", the stem "theme" and the
// extension "xml", and the new number then follows the highest in use. A name without a dot gets
// the extension "xml".
std::string allocate_part_name_like(const opc::Package& package, std::string_view source) {
  const auto slash = source.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? std::string_view{} : source.substr(0, slash);
  const std::string_view file = slash == std::string_view::npos ? source : source.substr(slash + 1);
  while (folder.starts_with('/')) folder.remove_prefix(1);
  const auto dot = file.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? file : file.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view{"xml"} : file.substr(dot + 1);
  while (!stem.empty() && stem.back() >= '0' && stem.back() <= '9') stem.remove_suffix(1);
  // A file name made of digits alone, such as "12.png", has no stem left, so "part" stands in for
  // it.
  if (stem.empty()) stem = "part";
  // A source at the top gives "/stem1.xml", not a name with an empty segment.
  const std::string directory = folder.empty() ? std::string() : "/" + std::string(folder);
  // The number after the highest in use, which the package's part map keeps
  // by family: no walk over every part name of the deck.
  return next_part_name_after_highest(package, directory, stem, extension);
}

// Accepts an image part that exists and has no relationships; an absent set and an empty one are
// equally good. Such a part can be carried over by its bytes alone, with no other parts to bring
// along.
std::expected<void, KavloError> check_transferable_image_part(const opc::Package& package,
                                                              std::string_view part_name,
                                                              std::string_view operation) {
  if (package.part_bytes(part_name) == nullptr) return std::unexpected(KavloError::MissingPart{std::string(part_name)});
  const opc::RelationshipSet* set = package.relationship_set(part_name);
  if (set != nullptr && !set->relationships.empty()) {
    return std::unexpected(KavloError::InvalidPresentationMutation{
        std::string(operation),
        "image part " + std::string(part_name) + " owns relationships outside the bounded cross-presentation transfer"});
  }
  return {};
}

KavloError new_rewrite_error(std::string part_name, std::string message) {
  return KavloError::MalformedPart{std::move(part_name), std::move(message)};
}

KavloError display_to_rewrite_error(std::string part_name, const xml::PartXmlError& error) {
  return malformed_part_error(std::move(part_name), error);
}

std::expected<std::uint32_t, KavloError> next_master_or_layout_id(const Presentation& document,
                                                                  std::string_view operation) {
  // Starting one below 2147483648 makes that the smallest id given out; lower ids in the file have
  // no effect. Masters and layouts are searched together because they share one range: with
  // masters up to 2147483648 and layouts up to 2147483659, the result is 2147483660.
  std::uint32_t largest = 2147483647U;
  for (const pml::IdListEntry& e : document.presentation->slide_masters.entries)
    if (e.id) largest = std::max(largest, *e.id);
  for (const MasterEntry& m : document.masters) {
    auto ids = pml::layout_ids_as_written(*m.master);
    // An unreadable layout list stops the search, since an id it holds could otherwise be given
    // out again.
    if (!ids) return std::unexpected(malformed_part_error(m.part_name, ids.error()));
    for (std::uint32_t id : *ids) largest = std::max(largest, id);
  }
  // Tested before adding one, because the unsigned sum would wrap to 0. Gaps below the largest id
  // are not searched.
  if (largest == 4294967295U)
    return std::unexpected(
        KavloError::InvalidPresentationMutation{std::string(operation), "master and layout ids are exhausted"});
  // Nothing is reserved: a second call before the new id has been entered in the document gives
  // the same number.
  return largest + 1;
}

}  // namespace kavlo::engine
