/*
 * Sets or clears a shape's click action by rewriting one element in the owner part's XML text.
 * `set_shape_hyperlink` runs `apply` on a clone and moves the clone back only on success, so
 * `apply` may change its document step by step. `apply` asks the parsed model whether the shape
 * exists and already has the target, then brings the package text up to date and finds the shape's
 * p:cNvPr in it. The relationship is chosen before the element is edited, because the element
 * needs its id. Comparing the old and new text then shows which relationships were released, and
 * the new text is installed last.
 */
#include "engine/hyperlinks/shape_hyperlinks.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/hyperlinks/hyperlink_rules.h"
#include "engine/document/load.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/document/owner.h"
#include "opc/names.h"
#include "opc/package.h"
#include "pml/names.h"
#include "pml/parts/relationship_refs.h"
#include "pml/parts/retained.h"
#include "pml/shape_tree/shape_click.h"
#include "xml/element_cursor.h"
#include "xml/reader.h"
#include "base/propagate.h"

namespace kavlo::engine {
namespace {

constexpr std::string_view kLinkLabel = "shape hyperlink";
constexpr std::string_view kSlideJump = "ppaction://hlinksldjump";

KavloError link_failed(std::string message) {
  return KavloError::InvalidShapeMutation{std::string(kLinkLabel), std::move(message)};
}

// A relationship without a target mode is internal, which is the default in the package format.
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
    for (const auto& r : set.relationships)
      if (reaches_slide(r, part_name, target_part)) return r.id;
    return opc::add_relationship(set, pml::rel::kSlide, relative_target(part_name, target_part));
  }
  // `std::get` throws for an empty target, so this function must be called only when there is
  // something to link, as `apply` does.
  const std::string& address = std::get<std::string>(target);
  for (const auto& r : set.relationships)
    if (is_address(r, address)) return r.id;
  return opc::add_external_relationship(set, opc::kHyperlinkRelationshipType, address);
}

// Whether the shape's click action already is `target`.
bool already_set(const Presentation& document, std::string_view part_name,
                 const std::optional<pml::ClickActionRef>& current, const ShapeLinkTarget& target) {
  // Removal is already done exactly when the shape has no click action.
  if (std::holds_alternative<std::monostate>(target)) return !current;
  if (!current || !current->rel_id) return false;
  const opc::RelationshipSet* set = document.package.relationship_set(part_name);
  const opc::Relationship* r = set ? opc::find_relationship_by_id(set->relationships, *current->rel_id) : nullptr;
  // An id that names no relationship counts as not set, so such a link is written again instead of
  // being kept.
  if (r == nullptr) return false;
  if (const auto* slide = std::get_if<std::size_t>(&target))
    return is_slide_jump(current->action) &&
           reaches_slide(*r, part_name, owner_part_name(document, PartOwner::slide(*slide)));
  return is_address(*r, std::get<std::string>(target));
}

// The id attribute of a p:cNvPr: an optional "+" and decimal digits that
// fit 32 bits.
std::optional<std::uint32_t> cnvpr_id(const xml::Event& tag) {
  xml::AttributeCursor attributes = tag.attributes(false);
  for (;;) {
    auto attribute = attributes.next();
    // The end of the attributes and a malformed attribute both give none, and the caller then
    // passes over the element.
    if (!attribute || !*attribute) return std::nullopt;
    if ((*attribute)->name == "id") return pml::parse_id_number((*attribute)->value);
  }
}

// Byte offsets into the part's text, with `end` one past the last byte.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Where the first p:cNvPr with id `shape_id` lies in the part's text.
std::expected<std::optional<Span>, KavloError> locate_cnvpr(std::string_view text, std::uint32_t shape_id) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Declarations);
  for (;;) {
    auto element = cursor.next_element();
    if (!element) return std::unexpected(link_failed(element.error().message()));
    if (*element == nullptr) return std::nullopt;
    const xml::CursorElement& e = **element;
    // An id that could not be read is an empty optional, which equals no number, so the search
    // goes on past that element.
    if (!e.is(pml::kPresentationMlNamespace, "cNvPr") || cnvpr_id(e.tag) != shape_id) continue;
    if (e.is_empty()) return Span{e.tag.start, e.tag.end};
    auto whole = cursor.capture();
    if (!whole) return std::unexpected(link_failed(whole.error().message()));
    // The captured text begins at the start tag and runs through the end tag, so its size gives
    // the end: a tag at byte 500 with 120 captured bytes gives {500, 620}.
    return Span{e.tag.start, e.tag.start + whole->size()};
  }
}

// The owner's relationships that `old_text` named and `new_text` does not
// are dropped; the parts their internal targets led to go when nothing
// reaches them any more.
std::expected<void, KavloError> drop_released(Presentation& document, std::string_view label,
                                              std::string_view part_name, std::string_view old_text,
                                              std::string_view new_text) {
  // Both texts are scanned before the set is touched, so a scan error leaves the relationships as
  // they were.
  auto before = pml::collect_relationship_references(old_text);
  if (!before) return std::unexpected(KavloError::InvalidShapeMutation{std::string(label), before.error().message()});
  auto after = pml::collect_relationship_references(new_text);
  if (!after) return std::unexpected(KavloError::InvalidShapeMutation{std::string(label), after.error().message()});
  opc::RelationshipSet* set = document.package.relationship_set_mut(part_name);
  if (set == nullptr) return {};
  std::unordered_set<std::string> candidates;
  set->relationships.erase_if([&](const opc::Relationship& r) {
    // A relationship that the old text never named is kept, because it may serve the part without
    // being mentioned in its text.
    const bool released = std::find(before->begin(), before->end(), r.id) != before->end() &&
                          std::find(after->begin(), after->end(), r.id) == after->end();
    // The target is noted while the relationship still exists. External ones lead to no part of
    // the package and are left out.
    if (released && !external(r)) candidates.insert(opc::resolve_relationship_target(part_name, r.target));
    return released;
  });
  // Runs after the erase, so the relationships just dropped no longer count as reaching these
  // parts.
  if (!candidates.empty()) remove_unreferenced_parts(document.package, candidates);
  return {};
}

std::expected<void, KavloError> apply(Presentation& document, std::string_view label, PartOwner owner,
                                      std::uint32_t shape_id, const ShapeLinkTarget& target) {
  if (const auto* address = std::get_if<std::string>(&target))
    if (auto ok = check_address_text(*address, label); !ok) return ok;
  auto tree = shapes::owner_tree(document, owner);
  KAVLO_TRY(tree);
  shapes::ShapeIdLookup located = shapes::lookup_shape_id((*tree)->children, shape_id);
  const pml::ShapeTreeChild* child =
      located.unique() ? shapes::follow_index_path((*tree)->children, *located.path) : nullptr;
  if (child == nullptr)
    return std::unexpected(KavloError::InvalidShapeMutation{std::string(label), "shape id is missing or ambiguous"});
  auto current = pml::read_click_action(*child);
  if (!current) return std::unexpected(link_failed(std::string(pml::click_action_fault_text(current.error()))));
  // A copy, because the package is replaced further down while the name is still needed.
  const std::string part_name = owner_part_name(document, owner);
  if (already_set(document, part_name, *current, target)) return {};

  // The click action is edited in the text a save would write now, so
  // every other byte of the part stays as it is.
  auto view = materialize_document_parts(document, true);
  KAVLO_TRY(view);
  document.package = std::move(*view);
  auto bytes = part_bytes_or_missing(document.package, part_name);
  KAVLO_TRY(bytes);
  // A view of the part as it was. Its uses all come before `install_owner_part_text` replaces the
  // part.
  const std::string_view old_text = bytes->view();
  auto cnvpr = locate_cnvpr(old_text, shape_id);
  KAVLO_TRY(cnvpr);
  if (!*cnvpr) return std::unexpected(KavloError::InvalidShapeMutation{std::string(label), "shape has no p:cNvPr"});

  // Left empty for a removal; otherwise it carries the relationship id and whether the link is a
  // slide jump.
  std::optional<pml::ClickActionEdit> edit;
  if (!std::holds_alternative<std::monostate>(target))
    edit = pml::ClickActionEdit{relationship_for(document, part_name, target),
                                std::holds_alternative<std::size_t>(target)};
  const Span at = **cnvpr;
  // The text is joined from three pieces. For the span {500, 620}, bytes 0 to 499 and those from
  // 620 on are copied, with the edited element between them.
  std::string text(old_text.substr(0, at.start));
  text += pml::edit_click_element(old_text.substr(at.start, at.end - at.start), edit);
  text += old_text.substr(at.end);
  // Must come before the install, which moves `text` away. The relationship chosen above is named
  // in the new text, so it is not dropped here.
  KAVLO_TRY(drop_released(document, label, part_name, old_text, text));
  if (auto installed = install_owner_part_text(document, owner, std::move(text)); !installed)
    return std::unexpected(KavloError::InvalidShapeMutation{std::string(label), installed.error()});
  // Dropping relationships may have removed parts, so the media inventory is taken again from the
  // package.
  document.image_store = inventory_media_parts(document.package);
  return {};
}

}  // namespace

std::expected<void, KavloError> set_shape_hyperlink(Presentation& document, std::string_view label, PartOwner owner,
                                                    std::uint32_t shape_id, const ShapeLinkTarget& target) {
  // `apply` replaces the package and adds relationships before steps that can still fail; the
  // clone keeps those changes away from the caller's document.
  Presentation staged = clone_document(document);
  if (auto done = apply(staged, label, owner, shape_id, target); !done) return done;
  document = std::move(staged);
  return {};
}

}  // namespace kavlo::engine
