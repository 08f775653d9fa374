/*
 * Sets, replaces or clears the click link of one shape, found by its shape id, and keeps the
 * relationships of the owning part in step with its XML. The work runs on a copy of the whole
 * document that replaces the caller's only on success, so an error at any step leaves the caller's
 * document as it was. Within the copy the order matters: the shape is located and its present link
 * compared, a relationship is found or added, the click action is written, and last the old
 * relationship is dropped if the written part no longer names it.
 */
#include "engine/shape_hyperlinks.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "engine/hyperlink_rules.h"
#include "engine/presentation.h"
#include "engine/shapes/owner.h"
#include "opc/names.h"
#include "opc/package.h"
#include "pml/names.h"
#include "pml/parts/relationship_refs.h"
#include "pml/shape_tree/shape_click.h"
#include "base/propagate.h"

namespace kavlo::engine {
namespace {

constexpr std::string_view kLinkLabel = "shape hyperlink";
constexpr std::string_view kSlideJump = "ppaction://hlinksldjump";

KavloError link_failed(std::string message) {
  return KavloError::InvalidShapeMutation{std::string(kLinkLabel), std::move(message)};
}

// A relationship without a target mode counts as internal, and the comparison is case-sensitive.
bool external(const opc::Relationship& r) { return r.target_mode && *r.target_mode == "External"; }

bool is_slide_jump(const std::optional<std::string>& action) {
  if (!action) return false;
  return std::string_view(*action).substr(0, action->find('?')) == kSlideJump;
}

// Whether `r`, a relationship of `source`, is an internal slide relationship
// to `target_part`.
bool reaches_slide(const opc::Relationship& r, std::string_view source, std::string_view target_part) {
  return r.type == pml::rel::kSlide && !external(r) &&
         opc::resolve_relationship_target(source, r.target) == target_part;
}

bool is_address(const opc::Relationship& r, std::string_view address) {
  return r.type == opc::kHyperlinkRelationshipType && external(r) && r.target == address;
}

// The relationship id the new click action uses: an existing matching one,
// or a new one.
std::string relationship_for(Presentation& document, std::string_view part_name, const ShapeLinkTarget& target) {
  opc::RelationshipSet& set = document.package.relationship_set_entry(part_name);
  if (const auto* slide = std::get_if<std::size_t>(&target)) {
    const std::string& target_part = owner_part_name(document, PartOwner::slide(*slide));
    // Reuse lets several shapes that point to the same slide share one relationship. This is why
    // an old id may be dropped only after a check for other users.
    for (const auto& r : set.relationships)
      if (reaches_slide(r, part_name, target_part)) return r.id;
    return opc::add_relationship(set, pml::rel::kSlide, relative_target(part_name, target_part));
  }
  const std::string& address = std::get<std::string>(target);
  for (const auto& r : set.relationships)
    if (is_address(r, address)) return r.id;
  return opc::add_external_relationship(set, opc::kHyperlinkRelationshipType, address);
}

// Whether the shape's click action already is `target`.
bool already_set(const Presentation& document, std::string_view part_name,
                 const std::optional<pml::ClickActionRef>& current, const ShapeLinkTarget& target) {
  if (std::holds_alternative<std::monostate>(target)) return !current;
  // An action without a relationship id cannot lead to a slide or an address, so it is written
  // anew.
  if (!current || !current->rel_id) return false;
  const opc::RelationshipSet* set = document.package.relationship_set(part_name);
  const opc::Relationship* r = set ? opc::find_relationship_by_id(set->relationships, *current->rel_id) : nullptr;
  // An id that names no relationship of the part counts as not set, so setting the same target
  // again repairs the link.
  if (r == nullptr) return false;
  // The action and the relationship must both fit. A slide relationship under some other action
  // does not count as a jump to that slide.
  if (const auto* slide = std::get_if<std::size_t>(&target))
    return is_slide_jump(current->action) &&
           reaches_slide(*r, part_name, owner_part_name(document, PartOwner::slide(*slide)));
  return is_address(*r, std::get<std::string>(target));
}

// Drops relationship `id` of the owner's part when its XML no longer names it.
std::expected<void, KavloError> drop_if_unused(Presentation& document, PartOwner owner, std::string_view part_name,
                                               const std::string& id) {
  // The references are collected from freshly written text, so the new click action must already
  // be in the tree. Run any earlier, the check would still find the old id and keep it.
  auto text = write_owner_part(document, owner);
  KAVLO_TRY(text);
  auto refs = pml::collect_relationship_references(*text);
  if (!refs) return std::unexpected(link_failed(refs.error().message()));
  // Another element of the part may use the same id, and then the relationship has to stay.
  if (std::find(refs->begin(), refs->end(), id) != refs->end()) return {};
  opc::RelationshipSet* set = document.package.relationship_set_mut(part_name);
  if (set == nullptr) return {};
  std::erase_if(set->relationships, [&](const opc::Relationship& r) { return r.id == id; });
  return {};
}

// Edits `document` in place and can stop halfway, for instance with a relationship added but no
// click action written, so callers must pass a copy they can discard.
std::expected<void, KavloError> apply(Presentation& document, std::string_view label, PartOwner owner,
                                      std::uint32_t shape_id, const ShapeLinkTarget& target) {
  if (const auto* address = std::get_if<std::string>(&target))
    if (auto ok = check_address_text(*address, label); !ok) return ok;
  auto tree = shapes::owner_tree(document, owner);
  KAVLO_TRY(tree);
  shapes::ShapeIdLookup located = shapes::lookup_shape_id((*tree)->children, shape_id);
  // An id carried by two shapes is refused just like an absent one, since the link could otherwise
  // land on the wrong shape.
  if (!located.unique()) return std::unexpected(link_failed("shape id is missing or ambiguous"));
  const shapes::ChildPath& path = *located.path;
  const pml::ShapeTreeChild* child = shapes::follow_index_path((*tree)->children, path);
  if (child == nullptr) return std::unexpected(link_failed("shape id is missing or ambiguous"));
  auto current = pml::read_click_action(*child);
  if (!current) return std::unexpected(link_failed(std::string(pml::click_action_fault_text(current.error()))));
  const std::string part_name = owner_part_name(document, owner);
  // Leaving here, before any relationship is looked up or added, makes a repeated call with the
  // same target change nothing.
  if (already_set(document, part_name, *current, target)) return {};

  // Stays empty when the target is monostate, which asks for the link to be removed.
  std::optional<pml::ClickActionEdit> edit;
  if (!std::holds_alternative<std::monostate>(target))
    edit = pml::ClickActionEdit{relationship_for(document, part_name, target),
                                std::holds_alternative<std::size_t>(target)};
  // The shape is reached again through the mutable tree. The path found above still fits, because
  // only relationships have changed since.
  auto tree_mut = shapes::owner_tree_mut(document, owner);
  KAVLO_TRY(tree_mut);
  pml::ShapeTreeChild* editable = shapes::follow_index_path((*tree_mut)->children, path);
  if (editable == nullptr || !pml::write_click_action(*editable, edit))
    return std::unexpected(link_failed("missing required element: p:cNvPr"));
  // If the old action used rId3 and the new one uses rId7, rId3 may now be unused. If both use
  // rId3, because only the action changed, the relationship is still needed and the check is
  // skipped.
  if (*current && (*current)->rel_id && (!edit || edit->rel_id != *(*current)->rel_id))
    return drop_if_unused(document, owner, part_name, *(*current)->rel_id);
  return {};
}

}  // namespace

std::expected<void, KavloError> set_shape_hyperlink(Presentation& document, std::string_view label, PartOwner owner,
                                                    std::uint32_t shape_id, const ShapeLinkTarget& target) {
  Presentation staged = clone_document(document);
  if (auto done = apply(staged, label, owner, shape_id, target); !done) return done;
  document = std::move(staged);
  return {};
}

}  // namespace kavlo::engine
