/*
 * Swaps the XML of one selected element inside a copy of the deck and publishes the copy only once
 * the checks have passed. `replace_element_xml` drives it: it validates the text and its
 * relationship references, clones the document, and lets `place` dispatch to a `place_*` function
 * that parses the text and assigns the model object found by a `*_mut` lookup. The owner part's
 * invariants are checked before and after, then relationships that only the old element used are
 * dropped. That cleanup asks the changed model which ids are still in use, so it must follow the
 * placement.
 */
#include "engine/elements/replace_element.h"

#include <optional>
#include <type_traits>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/propagate.h"
#include "dml/names.h"
#include "dml/table/edits.h"
#include "dml/table/reader.h"
#include "dml/text/paragraph.h"
#include "dml/text/read_support.h"
#include "dml/text/runs.h"
#include "dml/text/text_body.h"
#include "engine/document/owner_images.h"
#include "engine/elements/part_xml.h"
#include "engine/document/materialize.h"
#include "engine/document/media.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/document/resolve.h"
#include "engine/document/owner.h"
#include "engine/elements/replacement_refs.h"
#include "engine/elements/replacement_xml.h"
#include "opc/names.h"
#include "opc/relationships.h"
#include "pml/parts/relationship_refs.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/shape_tree_writer.h"

namespace kavlo::engine::shapes {
namespace {

using Outcome = std::expected<void, KavloError>;

constexpr std::string_view kP = dml::kPresentationMlNamespace;
constexpr std::string_view kA = dml::kDrawingMlNamespace;

// Two labels tell failures apart: `refused` marks new text or a target that cannot be accepted,
// `element_error` a selector that does not fit the shape it reaches, such as a table selector on a
// picture.
KavloError refused(std::string message) { return KavloError::InvalidShapeMutation{"replace XML", std::move(message)}; }
KavloError element_error(std::string message) {
  return KavloError::InvalidShapeMutation{"element XML", std::move(message)};
}

// Namespace and local name the root of the new text must carry. Both are views, so they may point
// only at storage that outlives the call, as the constants and literals used here do.
struct Root {
  std::string_view ns;
  std::string_view local;
};

std::string_view shape_kind_local(pml::ShapeTreeChildKind kind) {
  switch (kind) {
    case pml::ShapeTreeChildKind::Shape: return "sp";
    case pml::ShapeTreeChildKind::Picture: return "pic";
    case pml::ShapeTreeChildKind::GraphicFrame: return "graphicFrame";
    case pml::ShapeTreeChildKind::Group: return "grpSp";
    case pml::ShapeTreeChildKind::Connector: return "cxnSp";
    // Alternate content has no element name to offer here; the empty view returned below is what
    // `expected_root` turns into a refusal.
    case pml::ShapeTreeChildKind::AlternateContent: break;
  }
  return {};
}

std::vector<std::size_t> to_child_path(const std::vector<std::uint64_t>& path) {
  return std::vector<std::size_t>(path.begin(), path.end());
}

// The root the new text must have, by the owner's kind.
std::expected<Root, KavloError> expected_root(const Presentation& document, const ElementSelector& selector) {
  struct Visitor {
    const Presentation& document;
    std::expected<Root, KavloError> operator()(const OwnerPartSelector& s) const {
      switch (s.owner.kind) {
        case PartOwner::Kind::Slide: return Root{kP, "sld"};
        case PartOwner::Kind::Layout: return Root{kP, "sldLayout"};
        case PartOwner::Kind::Master: return Root{kP, "sldMaster"};
      }
      // Reached only if the kind is none of the cases above; the function must still return a
      // root.
      return Root{kP, "sld"};
    }
    std::expected<Root, KavloError> operator()(const ShapeSelector& s) const {
      // The element name depends on what stands at the path now, so the shape is looked up first.
      // A replacement therefore keeps the kind: a p:sp cannot become a p:pic.
      auto child = resolve_physical_shape_path(document, s.owner, to_child_path(s.path));
      KAVLO_TRY(child);
      const std::string_view local = shape_kind_local((*child)->kind());
      if (local.empty()) return std::unexpected(refused("raw alternate shape owner is read only"));
      return Root{kP, local};
    }
    std::expected<Root, KavloError> operator()(const TableSelector&) const { return Root{kA, "tbl"}; }
    std::expected<Root, KavloError> operator()(const TableCellSelector&) const { return Root{kA, "tc"}; }
    std::expected<Root, KavloError> operator()(const TextBodySelector& s) const {
      // A cell's text body is a:txBody, a shape's is p:txBody, so the namespace follows from
      // whether the text owner names a cell.
      return Root{s.text_owner.cell ? kA : kP, "txBody"};
    }
    std::expected<Root, KavloError> operator()(const ParagraphSelector&) const { return Root{kA, "p"}; }
    std::expected<Root, KavloError> operator()(const RunSelector&) const { return Root{kA, "r"}; }
  };
  return std::visit(Visitor{document}, selector);
}

// Whether a shape path steps into alternate content, whose fallback
// shapes are shown but never replaced.
bool passes_alternate_content(const Presentation& document, const ElementSelector& selector) {
  // Selectors keep the path in different places: text selectors in `text_owner`, shape and table
  // selectors directly, and a whole part has none, which gives null. The pointer refers into
  // `selector`.
  const std::vector<std::uint64_t>* path = std::visit(
      [](const auto& s) -> const std::vector<std::uint64_t>* {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, OwnerPartSelector>) return nullptr;
        else if constexpr (requires { s.text_owner; }) return &s.text_owner.path;
        else return &s.path;
      },
      selector);
  // A path of one index names a top-level shape and so steps through nothing.
  if (path == nullptr || path->size() < 2) return false;
  auto tree = owner_tree(document, std::visit([](const auto& s) { return s.owner; }, selector));
  // An unknown owner, a bad index or a step into a shape without children answers false: this test
  // looks only for alternate content and leaves such errors to the lookups that follow.
  if (!tree) return false;
  const std::vector<pml::ShapeTreeChild>* list = &(*tree)->children;
  // The last index is left out, since only the shapes passed on the way count. For path {2, 0, 1}
  // the loop looks at top-level child 2 and at its child 0. A shape path that ends on alternate
  // content is refused by `expected_root`.
  for (std::size_t step = 0; step + 1 < path->size(); ++step) {
    if ((*path)[step] >= list->size()) return false;
    const pml::ShapeTreeChild& child = (*list)[(*path)[step]];
    if (child.kind() == pml::ShapeTreeChildKind::AlternateContent) return true;
    const auto* group = child.get<pml::GroupShape>();
    if (group == nullptr) return false;
    list = &group->children;
  }
  return false;
}

PartOwner owner_of(const ElementSelector& selector) {
  return std::visit([](const auto& s) { return s.owner; }, selector);
}

// Relationship types whose relationships belong to the element content that
// uses them, and may go when that content goes.
bool is_owned_content_relationship_type(std::string_view type) {
  // The last four types are compared by their ending, so the leading part of the URI does not
  // matter. A type not listed, such as the one of a slide jump, stays even when its last reference
  // goes.
  return type == opc::kHyperlinkRelationshipType || type == opc::kImageRelationshipType ||
         type == opc::kChartRelationshipType || base::ends_with_ascii_ci(type, "/audio") ||
         base::ends_with_ascii_ci(type, "/video") || base::ends_with_ascii_ci(type, "/oleobject") ||
         base::ends_with_ascii_ci(type, "/diagramdata");
}

// --- placement of the new element in the working copy

std::expected<pml::ShapeTreeChild*, KavloError> physical_shape_mut(Presentation& document, PartOwner owner,
                                                                   const std::vector<std::uint64_t>& path) {
  auto tree = owner_tree_mut(document, owner);
  KAVLO_TRY(tree);
  // An empty path names the tree itself and not a child, so it counts as absent. The pointer
  // refers into the tree's child vectors and holds only until those vectors change.
  pml::ShapeTreeChild* child = path.empty() ? nullptr : pml::find_shape_child(**tree, path);
  if (child == nullptr) return std::unexpected(refused("physical shape owner is absent"));
  return child;
}

std::expected<pml::ShapeTable*, KavloError> table_mut(Presentation& document, PartOwner owner,
                                                      const std::vector<std::uint64_t>& path) {
  auto child = physical_shape_mut(document, owner, path);
  KAVLO_TRY(child);
  // Both steps must match: the child is a graphic frame and the frame's payload is a table. A
  // frame with another payload gets the same error as a child that is no frame.
  auto* frame = std::get_if<pml::Boxed<pml::GraphicFrame>>(&(*child)->value);
  auto* payload = frame ? std::get_if<pml::TablePayload>(&(*frame)->graphic.graphic_data.payload) : nullptr;
  if (payload == nullptr) return std::unexpected(element_error("shape owner is not a table"));
  return &payload->table;
}

Outcome table_merges(const dml::table::TableModel& table) {
  if (auto checked = dml::table::check_table_merges(table); !checked)
    return std::unexpected(refused(checked.error().message()));
  return {};
}

Outcome place_shape(Presentation& document, const ShapeSelector& s, std::string_view text) {
  // The outer failure is a parse error; an empty inner value means the text did not give one
  // complete shape root. Both are refused before the tree is looked up.
  auto read = pml::read_shape_fragment_root(text, {});
  if (!read) return std::unexpected(refused(read.error().message()));
  if (!*read) return std::unexpected(refused("expected one complete qualified owner root"));
  auto tree = owner_tree_mut(document, s.owner);
  KAVLO_TRY(tree);
  pml::ShapeTreeChild* child = s.path.empty() ? nullptr : pml::find_shape_child(**tree, s.path);
  if (child == nullptr) return std::unexpected(refused("shape owner is absent"));
  if (child->kind() == pml::ShapeTreeChildKind::AlternateContent)
    return std::unexpected(refused("raw alternate shape owner is read only"));
  // The id must stay the same, so whatever refers to the shape by id keeps its target. Ids are
  // compared as optionals: a shape without an id can be replaced only by another without one.
  if (pml::shape_id(*child) != pml::shape_id(**read)) return std::unexpected(refused("shape identity cannot change"));
  *child = std::move(**read);
  return {};
}

Outcome place_table(Presentation& document, const TableSelector& s, std::string_view text) {
  // The text is parsed and its merges are checked before the document is touched, so `table_mut`
  // runs only with a usable model in hand.
  auto model = dml::table::read_table(text);
  if (!model) return std::unexpected(refused(model.error().message()));
  KAVLO_TRY(table_merges(*model));
  auto table = table_mut(document, s.owner, s.path);
  KAVLO_TRY(table);
  **table = pml::ShapeTable(std::move(*model), pml::SharedText());
  return {};
}

Outcome place_cell(Presentation& document, const TableCellSelector& s, std::string_view text) {
  auto cell = dml::table::read_table_cell(text);
  if (!cell) return std::unexpected(refused(cell.error().message()));
  auto table = table_mut(document, s.owner, s.path);
  KAVLO_TRY(table);
  // Row and column are checked on the read-only view before `edit()` is called, so a bad index is
  // refused without indexing past the vectors.
  const dml::table::TableModel& current = (*table)->get();
  if (s.row >= current.rows.size() || s.column >= current.rows[s.row].cells.size())
    return std::unexpected(refused("cell owner is absent"));
  dml::table::TableModel& model = (*table)->edit();
  model.rows.edit(s.row).cells[s.column] = std::move(*cell);
  // Merges are checked after the cell is in place, because spans and merge flags make sense only
  // against the neighbouring cells. A failure leaves this copy altered, and the caller discards
  // it.
  return table_merges(model);
}

// The text body a text owner names, ready for change.
std::expected<dml::text::TextBody*, KavloError> body_mut(Presentation& document, PartOwner owner,
                                                          const TextOwnerRef& ref) {
  const KavloError absent = element_error("physical text body owner is absent");
  auto child = physical_shape_mut(document, owner, ref.path);
  KAVLO_TRY(child);
  // Without a cell the text belongs to a shape element. A picture, group or connector gets the
  // same error as a shape that has no text body.
  if (!ref.cell) {
    auto* shape = std::get_if<pml::Boxed<pml::ShapeElement>>(&(*child)->value);
    if (shape == nullptr || !(*shape)->text_body) return std::unexpected(absent);
    return &(*shape)->text_body->edit();
  }
  auto* frame = std::get_if<pml::Boxed<pml::GraphicFrame>>(&(*child)->value);
  auto* payload = frame ? std::get_if<pml::TablePayload>(&(*frame)->graphic.graphic_data.payload) : nullptr;
  if (payload == nullptr) return std::unexpected(element_error("shape owner is not a table"));
  const dml::table::TableModel& current = payload->table.get();
  const auto [row, column] = *ref.cell;
  // Row, then column, then the body: each test relies on the one before it.
  if (row >= current.rows.size() || column >= current.rows[row].cells.size() ||
      !current.rows[row].cells[column].text_body)
    return std::unexpected(absent);
  return &payload->table.edit().rows.edit(row).cells[column].text_body.edit();
}

Outcome place_body(Presentation& document, const TextBodySelector& s, std::string_view text) {
  auto body = dml::text::read_text_body(text, "txBody", dml::text::Bindings{});
  if (!body) return std::unexpected(refused(dml::text::format_text_error(body.error())));
  // A shape's body is replaced together with its `ShapeTextBody` wrapper, while a cell's body is
  // assigned through the slot from `body_mut`. A shape without a text body is refused, so a
  // replacement does not add one.
  if (!s.text_owner.cell) {
    auto child = physical_shape_mut(document, s.owner, s.text_owner.path);
    KAVLO_TRY(child);
    auto* shape = std::get_if<pml::Boxed<pml::ShapeElement>>(&(*child)->value);
    if (shape == nullptr || !(*shape)->text_body)
      return std::unexpected(element_error("physical text body owner is absent"));
    (*shape)->text_body = pml::ShapeTextBody(std::move(*body));
    return {};
  }
  auto slot = body_mut(document, s.owner, s.text_owner);
  KAVLO_TRY(slot);
  **slot = std::move(*body);
  return {};
}

std::expected<dml::text::TextParagraph*, KavloError> paragraph_mut(Presentation& document, PartOwner owner,
                                                                  const TextOwnerRef& ref, std::uint64_t index) {
  auto body = body_mut(document, owner, ref);
  KAVLO_TRY(body);
  // Indexes count from 0: with three paragraphs, index 3 is refused.
  if (index >= (*body)->paragraphs.size()) return std::unexpected(refused("paragraph owner is absent"));
  return &(*body)->paragraphs[index];
}

Outcome place_paragraph(Presentation& document, const ParagraphSelector& s, std::string_view text) {
  auto paragraph = dml::text::read_paragraph(text, dml::text::open_text_body_context(dml::text::Bindings{}));
  if (!paragraph) return std::unexpected(refused(dml::text::format_text_error(paragraph.error())));
  auto slot = paragraph_mut(document, s.owner, s.text_owner, s.paragraph);
  KAVLO_TRY(slot);
  **slot = std::move(*paragraph);
  return {};
}

Outcome place_run(Presentation& document, const RunSelector& s, std::string_view text) {
  auto run = dml::text::read_text_run(text, dml::text::open_text_body_context(dml::text::Bindings{}));
  if (!run) return std::unexpected(refused(dml::text::format_text_error(run.error())));
  auto slot = paragraph_mut(document, s.owner, s.text_owner, s.paragraph);
  KAVLO_TRY(slot);
  // Counts down over regular runs only. For the items run, other, run and `s.run` = 1, the first
  // run lowers n to 0, the other item is skipped and the second run is replaced. An index past the
  // last run leaves the loop and ends in the refusal.
  std::uint64_t n = s.run;
  for (dml::text::TextRunItem& item : (*slot)->items) {
    if (!std::holds_alternative<dml::text::TextRun>(item)) continue;
    if (n-- == 0) {
      item = std::move(*run);
      return {};
    }
  }
  return std::unexpected(refused("regular run owner is absent"));
}

Outcome place(Presentation& document, const ElementSelector& selector, std::string_view text) {
  struct Visitor {
    Presentation& document;
    std::string_view text;
    Outcome operator()(const OwnerPartSelector& s) const {
      // The changed-or-not answer is dropped, as `replace_element_xml` decides that itself by
      // comparing the XML before and after.
      auto replaced = replace_part_xml(document, s.owner, text);
      KAVLO_TRY(replaced);
      return {};
    }
    Outcome operator()(const ShapeSelector& s) const { return place_shape(document, s, text); }
    Outcome operator()(const TableSelector& s) const { return place_table(document, s, text); }
    Outcome operator()(const TableCellSelector& s) const { return place_cell(document, s, text); }
    Outcome operator()(const TextBodySelector& s) const { return place_body(document, s, text); }
    Outcome operator()(const ParagraphSelector& s) const { return place_paragraph(document, s, text); }
    Outcome operator()(const RunSelector& s) const { return place_run(document, s, text); }
  };
  return std::visit(Visitor{document, text}, selector);
}

// Drops the owned-content relationships that only the old element used, and
// the parts that nothing reaches any more once they are gone.
Outcome drop_released_relationships(Presentation& document, PartOwner owner, std::string_view old_xml) {
  // The ids come from the old text, because the model no longer holds the old element at this
  // point.
  auto old_ids = pml::collect_relationship_references(old_xml);
  if (!old_ids) return std::unexpected(refused(old_ids.error().message()));
  if (old_ids->empty()) return {};
  // Read from the model after the placement, so it covers the new element and the rest of the
  // part: an id still used anywhere in the part stays.
  auto kept_ids = owner_relationship_references(document, owner);
  KAVLO_TRY(kept_ids);
  const std::string part = owner_part_name(document, owner);
  opc::RelationshipSet* set = document.package.relationship_set_mut(part);
  if (set == nullptr) return {};
  const std::unordered_set<std::string> old_set(old_ids->begin(), old_ids->end());
  std::unordered_set<std::string> candidates;
  std::vector<opc::Relationship> kept;
  bool dropped = false;
  for (const opc::Relationship& r : set->relationships) {
    // A relationship goes only if the old element used it, nothing in the part uses it now and its
    // type is owned content. If the old run linked through rId5 and rId6 and the new one keeps
    // rId6, rId5 is dropped unless another element of the part names it.
    if (!old_set.contains(r.id) || kept_ids->contains(r.id) || !is_owned_content_relationship_type(r.type)) {
      kept.push_back(r);
      continue;
    }
    dropped = true;
    // External targets lie outside the package, so only an internal one can leave a part behind.
    if (!opc::is_external_target_mode(r)) candidates.insert(opc::resolve_relationship_target(part, r.target));
  }
  if (!dropped) return {};
  // The shortened set must be in place before the parts are judged, or the dropped relationships
  // would still count as references to their targets.
  set->relationships = std::move(kept);
  remove_unreferenced_parts(document.package, candidates);
  // Built afresh, since the removal may have taken media parts the store still lists.
  document.image_store = inventory_media_parts(document.package);
  return {};
}

}  // namespace

Outcome check_owner_part_invariants(const Presentation& document, PartOwner owner) {
  auto tree = owner_tree(document, owner);
  KAVLO_TRY(tree);
  if (auto nesting = pml::check_container_nesting((*tree)->children); !nesting)
    return std::unexpected(refused(nesting.error().message()));
  std::unordered_set<std::uint32_t> ids;
  // The tree's own id takes part in the uniqueness test: if it is 1, a shape with id 1 is refused.
  if ((*tree)->non_visual.id) ids.insert(*(*tree)->non_visual.id);
  // An explicit stack stands in for recursion. Children are pushed in reverse so that the first is
  // popped first and the walk follows document order.
  std::vector<const pml::ShapeTreeChild*> stack;
  for (auto it = (*tree)->children.rbegin(); it != (*tree)->children.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const pml::ShapeTreeChild* child = stack.back();
    stack.pop_back();
    // A child without an id is passed over. `insert` reports false for an id seen before, and one
    // set serves the whole tree, so a shape inside a group may not repeat the id of one outside
    // it.
    if (auto id = pml::shape_id(*child)) {
      if (*id == 0 || !ids.insert(*id).second) return std::unexpected(refused("duplicate or zero shape identity"));
    }
    // Groups and alternate content have children to walk; a table frame has none and gets its
    // merges checked instead.
    const std::vector<pml::ShapeTreeChild>* nested = nullptr;
    if (const auto* group = child->get<pml::GroupShape>()) nested = &group->children;
    else if (const auto* alternate = child->get<pml::AlternateContent>(); alternate && alternate->fallback_children)
      nested = &*alternate->fallback_children;
    else if (const auto* frame = child->get<pml::GraphicFrame>()) {
      if (const auto* payload = std::get_if<pml::TablePayload>(&frame->graphic.graphic_data.payload))
        KAVLO_TRY(table_merges(payload->table.get()));
    }
    if (nested)
      for (auto it = nested->rbegin(); it != nested->rend(); ++it) stack.push_back(&*it);
  }
  // The XML is thrown away; what counts is that the model can be written.
  auto written = write_owner_part(document, owner);
  KAVLO_TRY(written);
  return {};
}

std::expected<bool, KavloError> replace_element_xml(Presentation& document, const ElementSelector& selector,
                                                    std::string_view text) {
  const PartOwner owner = owner_of(selector);
  if (passes_alternate_content(document, selector))
    return std::unexpected(refused("raw alternate shape owner is read only"));
  // Read before anything changes: the old XML is the base for the comparisons below and tells
  // which relationships may be released.
  auto old_xml = read_element_xml(document, selector);
  KAVLO_TRY(old_xml);
  auto root = expected_root(document, selector);
  KAVLO_TRY(root);
  KAVLO_TRY(validate_replacement_xml(text, root->ns, root->local));

  // Every reference of the new text against the owner part's relationships.
  const std::string owner_part = owner_part_name(document, owner);
  // Null when the part has no relationship set; the reference check then finds no id at all.
  const opc::RelationshipSet* relationships = document.package.relationship_set(owner_part);
  auto old_references = collect_relationship_uses(*old_xml);
  KAVLO_TRY(old_references);
  auto new_references = collect_relationship_uses(text);
  KAVLO_TRY(new_references);
  {
    // Built on the first request and kept, failure included, so several references to slides cost
    // one materialisation. It must live until the check ends, because payload pointers held there
    // refer into it.
    std::optional<std::expected<opc::Package, KavloError>> snapshot;
    ReferenceCheckInput input;
    input.snapshot = [&]() -> std::expected<const opc::Package*, KavloError> {
      if (!snapshot) snapshot = materialize_document_parts(document, true);
      if (!*snapshot) return std::unexpected((*snapshot).error());
      return &**snapshot;
    };
    input.staged = &document.package;
    input.owner_part = owner_part;
    input.owner_relationships = relationships ? &relationships->relationships : nullptr;
    input.old_references = &*old_references;
    input.new_references = &*new_references;
    KAVLO_TRY(check_replacement_references(input));
  }
  // Identical text is answered only after the reference check, so even an unchanged element is
  // refused when one of its relationships fails that check.
  if (text == *old_xml) return false;
  // The same markup written with other prefixes, attribute order or
  // references publishes nothing either.
  auto equivalent = fragments_equivalent(*old_xml, text);
  KAVLO_TRY(equivalent);
  if (*equivalent) return false;

  // The part must hold its invariants before the change too; one that already breaks them is
  // refused before a clone is made.
  KAVLO_TRY(check_owner_part_invariants(document, owner));
  // Changes go to this copy. A return before the final move leaves `document` as it was.
  Presentation working = clone_document(document);
  KAVLO_TRY(place(working, selector, text));
  KAVLO_TRY(check_owner_part_invariants(working, owner));
  auto new_xml = read_element_xml(working, selector);
  KAVLO_TRY(new_xml);
  // Different texts can still give the same model. Comparing the written form catches what
  // `fragments_equivalent` could not compare, and the copy is simply discarded.
  if (*new_xml == *old_xml) return false;
  KAVLO_TRY(drop_released_relationships(working, owner, *old_xml));
  // No step that can report a failure comes after this move.
  document = std::move(working);
  return true;
}

}  // namespace kavlo::engine::shapes
