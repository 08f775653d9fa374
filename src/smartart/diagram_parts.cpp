/*
 * Turns the bytes of a diagram's data, layout, quick style and colours parts into plain structs.
 * Each public reader gives read_part the root element it expects and a content function, which
 * walks the children through one forward-moving ElementCursor and fills the result in document
 * order. Subtrees that need a second reading, or one by the DrawingML readers, are captured as
 * text and read again with the namespace bindings they need. Elements the readers do not know are
 * mostly passed over, while excessive counts and nesting end the read with a Bound error. Two
 * helpers work on values already read: one lists the texts of a data model, the other names the
 * layout family of a unique id.
 */
#include "smartart/diagram_parts.h"

#include <array>
#include <charconv>
#include <span>

#include "base/limits.h"
#include "dml/text/edit.h"
#include "dml/text/error.h"
#include "dml/text/text_body.h"
#include "smartart/names.h"
#include "smartart/part_walk.h"

namespace kavlo::smartart {

namespace {

using xml::CursorElement;
using xml::ElementCursor;

SmartArtError bound(std::string what, std::string kind, std::size_t limit) {
  return SmartArtError::Bound{std::move(what), std::move(kind), limit};
}

// The first attribute written `name`, or `fallback`.
SmartArtResult<std::string> attribute_or(const CursorElement& element, std::string_view name,
                                         std::string_view fallback) {
  KAVLO_TRY_ASSIGN(auto value, attribute_of(element, name));
  // The fallback stands in for an absent attribute only. One that is present but empty keeps its
  // empty text.
  return value ? std::move(*value) : std::string(fallback);
}

// An order of a connection: decimal digits (leading zeros allowed) after at
// most one "+", at most 4294967295; 0 when the attribute is absent.
SmartArtResult<std::uint32_t> order_attribute(const CursorElement& element, std::string_view name) {
  KAVLO_TRY_ASSIGN(auto value, attribute_of(element, name));
  if (!value) return 0u;
  std::string_view digits = *value;
  // Only one sign is dropped, so "+007" gives 7 while "++7" still starts with a sign and is
  // refused below.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint32_t out = 0;
  const char* end = digits.data() + digits.size();
  const bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  auto [at, ec] = std::from_chars(digits.data(), end, out);
  // Fails on empty text, a lone "+", any character that is no digit, and overflow: 4294967295
  // passes, 4294967296 makes from_chars report out of range. The message quotes the attribute as
  // written, sign included.
  if (!all_digits || ec != std::errc() || at != end)
    return std::unexpected(xml_error(xml::PartXmlError::invalid_value("invalid diagram " + std::string(name) +
                                                                      " value " + *value)));
  return out;
}

// The first attribute written `name`, or MissingElement naming it.
SmartArtResult<std::string> required_attribute(const CursorElement& element, std::string_view name) {
  KAVLO_TRY_ASSIGN(auto value, attribute_of(element, name));
  // Absence alone is the error; an empty value is returned as it is.
  if (!value) return std::unexpected(xml_error(xml::PartXmlError::missing_element(std::string(name))));
  return std::move(*value);
}

// The prefixes the diagram writer fixes may not be bound to other
// namespaces.
SmartArtResult<void> check_fixed_diagram_prefixes(const xml::NamespaceFrame& frame) {
  static constexpr std::pair<std::string_view, std::string_view> kFixed[] = {
      {"dgm", kDiagramMlNamespace}, {"a", kDrawingMlNamespace}, {"r", xml::kRelationshipsNamespace}};
  for (const auto& [prefix, uri] : kFixed) {
    auto bound = frame.lookup(prefix);
    // A prefix that is not bound at all passes, since only a binding to a different URI would
    // clash. Binding "a" to the DrawingML namespace again is fine too.
    if (bound && *bound != uri)
      return std::unexpected(xml_error(xml::PartXmlError::invalid_value(
          "xmlns:" + std::string(prefix) + " conflicts with the fixed diagram writer namespace")));
  }
  return {};
}

}  // namespace

// Reads the fragment as a document of its own, with `frame` supplying the prefixes declared
// outside it. The first element must be dgm:t and all later ones DrawingML, at whatever depth, so
// a second dgm:t is refused as well. A fragment with no element at all passes.
SmartArtResult<void> check_diagram_text_namespaces(std::string_view fragment, const xml::NamespaceFrame& frame) {
  xml::Reader reader(fragment);
  ElementCursor cursor(reader, frame);
  bool first = true;
  while (true) {
    auto next = cursor.next_element();
    if (!next) return std::unexpected(xml_error(std::move(next.error())));
    if (*next == nullptr) return {};
    const CursorElement& element = **next;
    // Repeated for each element because a descendant can rebind a prefix on its own tag. It runs
    // before the name checks, so a prefix conflict is the error reported when both apply.
    KAVLO_TRY(check_fixed_diagram_prefixes(element.scope));
    if (first) {
      if (!element.is(kDiagramMlNamespace, "t"))
        return std::unexpected(xml_error(xml::PartXmlError::unexpected_element(std::string(element.tag.name))));
      first = false;
    } else if (!element.in(kDrawingMlNamespace)) {
      return std::unexpected(
          xml_error(xml::PartXmlError::invalid_value("diagram text contains a non-DrawingML descendant")));
    }
  }
}

namespace {

// A point's text is its first dgm:t, when that holds DrawingML alone; a
// first dgm:t that does not stays unread and the point has no text.
SmartArtResult<DiagramPoint> read_point(ElementCursor& cursor, const CursorElement& element) {
  // This check comes first, so an empty point fails for its missing children even when modelId is
  // missing too.
  if (element.is_empty())
    return std::unexpected(xml_error(xml::PartXmlError::missing_element("children of pt")));
  DiagramPoint point;
  KAVLO_TRY_ASSIGN(point.model_id, required_attribute(element, "modelId"));
  // The default matters later: diagram_node_texts lists "node" points, so a point without a type
  // attribute has its text listed.
  KAVLO_TRY_ASSIGN(point.type, attribute_or(element, "type", "node"));
  bool text_passed = false;
  KAVLO_TRY(for_each_child(cursor, element, [&](const CursorElement& child) -> SmartArtResult<void> {
    if (!child.is(kDiagramMlNamespace, "t") || text_passed) return {};
    // Set before the text is examined, so a first dgm:t that turns out unusable still keeps a
    // later one from taking its place.
    text_passed = true;
    // The scope and the emptiness are read while the cursor still stands on the element; capture()
    // then takes its text. The captured text lacks the declarations made on outer elements, so
    // both readings below need this scope to resolve prefixes.
    const xml::NamespaceFrame scope = cursor.enclosing_scope();
    const bool empty = child.is_empty();
    auto source = cursor.capture();
    if (!source) return std::unexpected(xml_error(std::move(source.error())));
    // The error itself is dropped, whatever its cause: the point stays in the model without text
    // and the read goes on. From here on failures are no longer forgiven, and an error of
    // read_text_body ends the reading of the whole part.
    if (!check_diagram_text_namespaces(*source, scope)) return {};
    // Tested only after the namespaces, so an empty dgm:t in a scope with a conflicting prefix
    // leaves the point without text, while one in a sound scope is an error.
    if (empty) return std::unexpected(xml_error(xml::PartXmlError::missing_element("children of t")));
    auto body = dml::text::read_text_body(*source, "t", bindings_of(scope));
    if (!body) return std::unexpected(SmartArtError::Text{dml::text::format_text_error(body.error())});
    point.text = std::move(*body);
    return {};
  }));
  return point;
}

// Takes everything from attributes: the three ids must be present, the type falls back to "parOf"
// and both orders to 0. The ids are kept as text and are not matched against the points, so a
// connection may name a point that the model does not hold.
SmartArtResult<DiagramConnection> read_connection(const CursorElement& element) {
  DiagramConnection connection;
  KAVLO_TRY_ASSIGN(connection.model_id, required_attribute(element, "modelId"));
  KAVLO_TRY_ASSIGN(connection.source_id, required_attribute(element, "srcId"));
  KAVLO_TRY_ASSIGN(connection.destination_id, required_attribute(element, "destId"));
  KAVLO_TRY_ASSIGN(connection.type, attribute_or(element, "type", "parOf"));
  KAVLO_TRY_ASSIGN(connection.source_order, order_attribute(element, "srcOrd"));
  KAVLO_TRY_ASSIGN(connection.destination_order, order_attribute(element, "destOrd"));
  return connection;
}

// The relId of the first dsp:dataModelExt child of an a:ext of dgm:extLst:
// the first a:ext whose first dataModelExt has one gives it.
SmartArtResult<void> read_drawing_extension(ElementCursor& cursor, const CursorElement& list,
                                            DiagramDataModel& model) {
  return for_each_child(cursor, list, [&](const CursorElement& ext) -> SmartArtResult<void> {
    if (!ext.is(kDrawingMlNamespace, "ext")) return {};
    // Starts again for each a:ext. If the first dataModelExt of one a:ext has no relId, a second
    // one beside it is ignored, but the first one in the next a:ext can still give the id.
    bool first = true;
    return for_each_child(cursor, ext, [&](const CursorElement& child) -> SmartArtResult<void> {
      // Once an id is stored, the first test turns every further element away, so later extensions
      // cannot overwrite it.
      if (model.drawing_relationship_id || !first || !child.is(kDiagramDrawingNamespace, "dataModelExt")) return {};
      first = false;
      KAVLO_TRY_ASSIGN(model.drawing_relationship_id, attribute_of(child, "relId"));
      return {};
    });
  });
}

}  // namespace

namespace {
SmartArtResult<void> read_data_model_content(ElementCursor& cursor, const CursorElement& top,
                                             DiagramDataModel& model);
}  // namespace

SmartArtResult<DiagramDataModel> read_diagram_data_model(std::string_view bytes) {
  auto model = read_part<DiagramDataModel>(bytes, kDiagramMlNamespace, "dataModel", &read_data_model_content);
  // Kept byte for byte, because write_diagram_data_model returns this text and the relationship
  // rename edits it in place of building the part from the struct. It is a copy, so the model does
  // not depend on the caller's buffer.
  if (model) model->source = std::string(bytes);
  return model;
}

namespace {

SmartArtResult<void> read_data_model_content(ElementCursor& cursor, const CursorElement& top,
                                             DiagramDataModel& model) {
  // One count for points and connections together: the limit is on their sum, not on each list.
  std::size_t items = 0;
  auto count = [&]() -> SmartArtResult<void> {
    // Counted before the item is read, so exactly kMaxSmartArtModelItems items pass and the next
    // one stops the read without being parsed.
    if (++items > base::kMaxSmartArtModelItems)
      return std::unexpected(bound("diagram data model", "item", base::kMaxSmartArtModelItems));
    return {};
  };
  // The five known children stand in this order, each at most once, the
  // point list first; `position` is one past the last one met.
  static constexpr std::string_view kKnown[] = {"ptLst", "cxnLst", "bg", "whole", "extLst"};
  std::size_t position = 0;
  bool points_seen = false;
  KAVLO_TRY(for_each_child(cursor, top, [&](const CursorElement& child) -> SmartArtResult<void> {
    if (!child.in(kDiagramMlNamespace)) return {};
    // One past the last index means "not a known child"; such an element is skipped below without
    // touching `position`, so it may stand anywhere.
    std::size_t rank = std::size(kKnown);
    for (std::size_t i = 0; i < std::size(kKnown); ++i)
      if (child.local == kKnown[i]) rank = i;
    if (rank == std::size(kKnown)) return {};
    // With ptLst read, `position` is 1. A bg (rank 2) passes as 1 <= 2 and moves it to 3; a cxnLst
    // (rank 1) after that fails as 3 > 1, and so does a second bg as 3 > 2. Optional children may
    // thus be left out, but none may come before ptLst.
    const bool in_order = rank == 0 ? !points_seen && position == 0 : points_seen && position <= rank;
    if (!in_order)
      return std::unexpected(xml_error(xml::PartXmlError::invalid_value(
          "dgm:" + std::string(kKnown[rank]) + " is duplicated or out of schema order")));
    position = rank + 1;
    if (rank == 0) {
      points_seen = true;
      return for_each_child(cursor, child, [&](const CursorElement& item) -> SmartArtResult<void> {
        if (!item.is(kDiagramMlNamespace, "pt")) return {};
        KAVLO_TRY(count());
        KAVLO_TRY_ASSIGN(auto point, read_point(cursor, item));
        model.points.push_back(std::move(point));
        return {};
      });
    }
    if (rank == 1) {
      return for_each_child(cursor, child, [&](const CursorElement& item) -> SmartArtResult<void> {
        if (!item.is(kDiagramMlNamespace, "cxn")) return {};
        KAVLO_TRY(count());
        KAVLO_TRY_ASSIGN(auto connection, read_connection(item));
        model.connections.push_back(std::move(connection));
        return {};
      });
    }
    // The ranks left over, bg and whole, have had their order checked and are not read any
    // further; their content survives only in the model's source text.
    if (rank == 4) return read_drawing_extension(cursor, child, model);
    return {};
  }));
  // Reached without a point list only when no known child was met, since any other known child
  // ahead of ptLst has already failed the order check. An empty ptLst is enough to pass.
  if (!points_seen) return std::unexpected(xml_error(xml::PartXmlError::missing_element("dgm:ptLst")));
  return {};
}

}  // namespace

// Gives one string per non-empty paragraph, in the order of the points and of the paragraphs
// within each. Points of a type other than "node" or "asst" add nothing, nor do points whose text
// was left unread.
std::vector<std::string> diagram_node_texts(const DiagramDataModel& model) {
  std::vector<std::string> out;
  for (const DiagramPoint& point : model.points) {
    if (!point.text || (point.type != "node" && point.type != "asst")) continue;
    for (const auto& paragraph : point.text->paragraphs) {
      // The span covers a single paragraph, so each becomes an entry of its own and is not joined
      // with its neighbours.
      std::string line = dml::text::join_paragraph_texts(std::span<const dml::text::TextParagraph>(&paragraph, 1));
      if (!line.empty()) out.push_back(std::move(line));
    }
  }
  return out;
}

// --- Layout definition

namespace {

// A known layout, keyed by what follows kBuiltInLayoutPrefix in its unique id.
struct BuiltInLayout {
  std::string_view path;
  LayoutFamilyKind kind;
};
// Paths are compared whole and case-sensitively by identify_layout_family. A new entry needs its
// kind in LayoutFamily::name() as well, and the array size raised.
constexpr std::array<BuiltInLayout, 6> kBuiltInLayouts{{
    {"2005/8/layout/list1", LayoutFamilyKind::List1},
    {"2005/8/layout/hierarchy1", LayoutFamilyKind::Hierarchy1},
    {"2005/8/layout/cycle1", LayoutFamilyKind::Cycle1},
    {"2009/3/layout/CircleRelationship", LayoutFamilyKind::CircleRelationship},
    {"2005/8/layout/matrix1", LayoutFamilyKind::Matrix1},
    {"2005/8/layout/pyramid1", LayoutFamilyKind::Pyramid1},
}};

// Compares the local name alone, so the caller checks the namespace first. A name outside the
// table is no error: it becomes Unsupported, and project() then keeps the name so that the
// instruction can still be told apart.
DiagramInstructionKind instruction_kind(std::string_view local) {
  using K = DiagramInstructionKind;
  struct Entry {
    std::string_view local;
    K kind;
  };
  static constexpr Entry kKinds[] = {
      {"layoutNode", K::LayoutNode}, {"alg", K::Algorithm},   {"param", K::Parameter},
      {"constrLst", K::ConstraintList}, {"constr", K::Constraint}, {"ruleLst", K::RuleList},
      {"rule", K::Rule},             {"forEach", K::ForEach}, {"choose", K::Choose},
      {"if", K::If},                 {"else", K::Else},       {"shape", K::Shape},
      {"presOf", K::PresentationOf}, {"varLst", K::VariableList}, {"adjLst", K::AdjustList},
      {"adj", K::Adjust},
  };
  for (const Entry& entry : kKinds)
    if (entry.local == local) return entry.kind;
  return K::Unsupported;
}

// Turns an element and its subtree into an instruction tree. `instructions` counts over the life
// of the object, across all nested calls, so the limit holds for the tree as a whole and not per
// level.
struct Projection {
  ElementCursor& cursor;
  std::size_t instructions = 0;

  // Recursive, with the element itself counted before its children. `depth` is 0 for the node
  // handed in, and `in_variables` tells that the direct parent is a variable list.
  SmartArtResult<DiagramRenderInstruction> project(const CursorElement& element, std::size_t depth,
                                                   bool in_variables) {
    // Checked before anything else because each level is a further call on the stack; a depth
    // equal to the limit is still accepted.
    if (depth > base::kMaxSmartArtInstructionDepth)
      return std::unexpected(bound("diagram render projection", "depth", base::kMaxSmartArtInstructionDepth));
    if (++instructions > base::kMaxSmartArtInstructions)
      return std::unexpected(bound("diagram render projection", "instruction", base::kMaxSmartArtInstructions));
    DiagramRenderInstruction out;
    const std::string_view local = element.local;
    // Inside a variable list the element name is the variable's name, so it is not looked up: a
    // child called "shape" becomes a Variable named "shape", not a Shape.
    if (in_variables) {
      out.kind = DiagramInstructionKind::Variable;
      out.name = std::string(local);
    } else {
      out.kind = element.in(kDiagramMlNamespace) ? instruction_kind(local) : DiagramInstructionKind::Unsupported;
      if (out.kind == DiagramInstructionKind::Unsupported) out.name = std::string(local);
    }
    auto attributes = xml::collect_attributes(element.tag);
    if (!attributes) return std::unexpected(xml_error(std::move(attributes.error())));
    // Only unprefixed attributes take part in the program (a shape's
    // r:blip, for one, does not).
    for (auto& [name, value] : *attributes)
      if (!xml::is_namespace_declaration(name) && name.find(':') == std::string::npos)
        out.attributes.emplace_back(std::move(name), std::move(value));
    // Holds for direct children only. A Variable is not itself a VariableList, so elements below
    // it are looked up as ordinary instructions again.
    const bool variables = out.kind == DiagramInstructionKind::VariableList;
    KAVLO_TRY(for_each_child(cursor, element, [&](const CursorElement& child) -> SmartArtResult<void> {
      // Foreign elements and extension lists are no instructions.
      if (!child.in(kDiagramMlNamespace) || child.local == "extLst") return {};
      KAVLO_TRY_ASSIGN(auto projected, project(child, depth + 1, variables));
      out.children.push_back(std::move(projected));
      return {};
    }));
    return out;
  }
};

}  // namespace

// For a known family this is the last segment of its built-in path, with its capitals kept as in
// "CircleRelationship". An unknown family gives the stored id; the view points into this object in
// that case and must not outlive it.
std::string_view LayoutFamily::name() const {
  switch (kind) {
    case LayoutFamilyKind::List1: return "list1";
    case LayoutFamilyKind::Hierarchy1: return "hierarchy1";
    case LayoutFamilyKind::Cycle1: return "cycle1";
    case LayoutFamilyKind::CircleRelationship: return "CircleRelationship";
    case LayoutFamilyKind::Matrix1: return "matrix1";
    case LayoutFamilyKind::Pyramid1: return "pyramid1";
    case LayoutFamilyKind::Unknown: break;
  }
  return unknown_text;
}

// The prefix followed by "2005/8/layout/cycle1" gives Cycle1. The prefix followed by a path that
// is not in the table, or an id without the prefix, leaves the kind at its default and keeps the
// full id as unknown_text. Without an id the default family is returned untouched.
LayoutFamily identify_layout_family(const std::optional<std::string>& unique_id) {
  LayoutFamily family;
  if (!unique_id) return family;
  const std::string_view id = *unique_id;
  if (id.starts_with(kBuiltInLayoutPrefix)) {
    const std::string_view path = id.substr(kBuiltInLayoutPrefix.size());
    for (const BuiltInLayout& layout : kBuiltInLayouts)
      if (path == layout.path) {
        family.kind = layout.kind;
        // Drops any text a default LayoutFamily starts with, so a recognised family carries none.
        family.unknown_text.clear();
        return family;
      }
  }
  family.unknown_text = *unique_id;
  return family;
}

namespace {
SmartArtResult<void> read_layout_content(ElementCursor& cursor, const CursorElement& top,
                                         LayoutDefinition& definition);
}  // namespace

SmartArtResult<LayoutDefinition> read_layout_definition(std::string_view bytes) {
  return read_part<LayoutDefinition>(bytes, kDiagramMlNamespace, "layoutDef", &read_layout_content);
}

namespace {

SmartArtResult<void> read_layout_content(ElementCursor& cursor, const CursorElement& top,
                                         LayoutDefinition& definition) {
  KAVLO_TRY_ASSIGN(definition.unique_id, attribute_of(top, "uniqueId"));
  // Reads nothing through its own cursor; it carries the instruction count from one layoutNode to
  // the next.
  Projection projection{cursor};
  std::vector<DiagramRenderInstruction> roots;
  bool title_seen = false;
  KAVLO_TRY(for_each_child(cursor, top, [&](const CursorElement& child) -> SmartArtResult<void> {
    if (!child.in(kDiagramMlNamespace)) return {};
    // Only the first title counts, even when it has no val attribute: a later title with one is
    // then ignored.
    if (child.local == "title" && !title_seen) {
      title_seen = true;
      KAVLO_TRY_ASSIGN(definition.title, attribute_of(child, "val"));
    } else if (child.local == "catLst") {
      // Categories of several catLst elements end up in one list, in document order, and a cat
      // without a type is left out.
      return for_each_child(cursor, child, [&](const CursorElement& item) -> SmartArtResult<void> {
        if (!item.is(kDiagramMlNamespace, "cat")) return {};
        KAVLO_TRY_ASSIGN(auto type, attribute_of(item, "type"));
        if (type) definition.categories.push_back(std::move(*type));
        return {};
      });
    } else if (child.local == "layoutNode") {
      // The type lists, the render projection and the instruction tree of
      // the node, in that order, each from the node's own text.
      const xml::NamespaceFrame scope = cursor.enclosing_scope();
      // The cursor only moves forward, so the node is captured once and the three passes below
      // each read this text from its start, with `scope` for the prefixes declared outside it.
      auto text = cursor.capture();
      if (!text) return std::unexpected(xml_error(std::move(text.error())));
      KAVLO_TRY(project_layout_definition(*text, scope, definition.types, 0));
      KAVLO_TRY(project_render_instructions(*text, scope, definition.render, 0));
      xml::Reader node_reader(*text);
      ElementCursor node_cursor(node_reader, scope);
      auto node = node_cursor.next_element();
      if (!node) return std::unexpected(xml_error(std::move(node.error())));
      if (*node == nullptr)
        return std::unexpected(xml_error(xml::PartXmlError::missing_element("diagram layout instruction")));
      // A copy, because project() moves node_cursor on while it still needs the node's own tag.
      const CursorElement node_element = **node;
      // Starts from the count so far, and the new total is stored back after the call. If one node
      // takes 40 instructions, the next begins at 40, so splitting a layout into several nodes
      // does not get it a larger allowance. The depth does start again at 0.
      Projection node_projection{node_cursor, projection.instructions};
      KAVLO_TRY_ASSIGN(auto instruction, node_projection.project(node_element, 0, false));
      projection.instructions = node_projection.instructions;
      roots.push_back(std::move(instruction));
    }
    return {};
  }));
  // One node becomes the root as it is, and with none definition.root is not touched. With
  // several, the trees just built are dropped for a childless marker instruction, while the types
  // and render projections filled above remain.
  if (roots.size() == 1) {
    definition.root = std::move(roots.front());
  } else if (roots.size() > 1) {
    DiagramRenderInstruction several;
    several.name = "multiple-layout-roots";
    definition.root = std::move(several);
  }
  definition.family = identify_layout_family(definition.unique_id);
  return {};
}

}  // namespace

// --- Quick style and colours

std::optional<std::uint32_t> parse_style_index(std::string_view text) {
  // Unlike order_attribute, bad text gives no value instead of an error: "+12" is 12, while "12x",
  // "-1", "+" and 4294967296 give nothing.
  if (text.starts_with('+')) text.remove_prefix(1);
  // The test for empty text must come first, as front() on an empty view is undefined.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t out = 0;
  auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || at != text.data() + text.size()) return std::nullopt;
  return out;
}

namespace {

// Calls `on_label(label element)` for each dgm:styleLbl of a definition root,
// bounded by kMaxSmartArtLabels.
template <class OnLabel>
SmartArtResult<void> for_each_label(ElementCursor& cursor, const CursorElement& root, OnLabel&& on_label) {
  std::size_t labels = 0;
  return for_each_child(cursor, root, [&](const CursorElement& child) -> SmartArtResult<void> {
    if (!child.is(kDiagramMlNamespace, "styleLbl")) return {};
    // Only styleLbl elements are counted, and before on_label sees them, so the label past the
    // limit is never read.
    if (++labels > base::kMaxSmartArtLabels)
      return std::unexpected(bound("diagram style labels", "label", base::kMaxSmartArtLabels));
    return on_label(child);
  });
}

// Looks at the local name alone; the callers test for the DrawingML namespace beside it. Other
// DrawingML colour forms, such as hslClr, are not taken.
bool is_color_name(std::string_view local) {
  return local == "srgbClr" || local == "schemeClr" || local == "sysClr" || local == "prstClr";
}

// The colour element the cursor stands on, read whole by the DrawingML
// colour reader: its text is taken with its own prefix bound on it.
SmartArtResult<std::optional<dml::ColorChoice>> read_label_color(ElementCursor& cursor, const CursorElement& color) {
  // A failed capture is an error of the part, whereas a colour the reader refuses comes back as an
  // empty optional inside a successful result, so the caller can go on with the next one.
  auto text = cursor.capture();
  if (!text) return std::unexpected(xml_error(std::move(text.error())));
  const std::string_view name = color.tag.name;
  const std::string_view prefix = xml::prefix_of(name);
  std::string bound = "<" + std::string(name) + " xmlns" + (prefix.empty() ? "" : ":") + std::string(prefix) + "=\"" +
                      std::string(kDrawingMlNamespace) + "\"";
  // Skips the "<" and the name already written above. For a:srgbClr that is 1 + 9 = 10 bytes, so
  // the original attributes and the rest of the element follow directly after the added
  // declaration.
  bound += text->substr(1 + name.size());
  auto read = dml::read_color_text(bound);
  if (!read) return std::nullopt;
  // The declaration added above is no attribute of the colour.
  std::erase_if(read->attributes, [](const dml::RetainedAttribute& a) { return xml::is_namespace_declaration(a.name); });
  return std::optional<dml::ColorChoice>(std::move(*read));
}

SmartArtResult<void> read_style_references(ElementCursor& cursor, const CursorElement& style, StyleLabel& label) {
  return for_each_child(cursor, style, [&](const CursorElement& reference) -> SmartArtResult<void> {
    if (!reference.in(kDrawingMlNamespace)) return {};
    // Points at the field the reference fills, so that the three numeric references share one
    // path. Null stands for fontRef, which is handled apart, and for any other name, which the
    // next test sends away.
    std::optional<std::uint32_t>* index = reference.local == "lnRef"       ? &label.line_index
                                          : reference.local == "fillRef"   ? &label.fill_index
                                          : reference.local == "effectRef" ? &label.effect_index
                                                                           : nullptr;
    if (index == nullptr && reference.local != "fontRef") return {};
    KAVLO_TRY_ASSIGN(auto idx, attribute_of(reference, "idx"));
    if (index == nullptr) {
      // The font index is stored as written, not parsed to a number. A fontRef without idx leaves
      // it empty, so a later fontRef is still read.
      if (label.font_index) return {};
      label.font_index = std::move(idx);
      // The font reference's colour: the text colour of a label whose
      // colour definition gives none.
      return for_each_child(cursor, reference, [&](const CursorElement& color) -> SmartArtResult<void> {
        // The first colour that can be read wins; after a refused one font_color is still empty
        // and the next candidate is tried.
        if (label.font_color || !color.in(kDrawingMlNamespace) || !is_color_name(color.local)) return {};
        KAVLO_TRY_ASSIGN(label.font_color, read_label_color(cursor, color));
        return {};
      });
    } else if (!*index && idx) {
      *index = parse_style_index(*idx);
    }
    return {};
  });
}

}  // namespace

namespace {

SmartArtResult<void> read_quick_style_content(ElementCursor& cursor, const CursorElement& top,
                                              QuickStyleDefinition& definition) {
  KAVLO_TRY_ASSIGN(definition.unique_id, attribute_of(top, "uniqueId"));
  return for_each_label(cursor, top, [&](const CursorElement& element) -> SmartArtResult<void> {
    StyleLabel label;
    KAVLO_TRY_ASSIGN(label.name, attribute_or(element, "name", ""));
    KAVLO_TRY(for_each_child(cursor, element, [&](const CursorElement& child) -> SmartArtResult<void> {
      // During the walk has_style also marks that a style was met, so only the first dgm:style is
      // read even if it proves to hold no index.
      if (label.has_style || !child.is(kDiagramMlNamespace, "style")) return {};
      label.has_style = true;
      return read_style_references(cursor, child, label);
    }));
    // A style none of whose four references has an index counts as none.
    if (!label.line_index && !label.fill_index && !label.effect_index && !label.font_index) label.has_style = false;
    // Labels without a style are kept too, and repeated names are not merged.
    definition.labels.push_back(std::move(label));
    return {};
  });
}

}  // namespace

SmartArtResult<QuickStyleDefinition> read_quick_style_definition(std::string_view bytes) {
  return read_part<QuickStyleDefinition>(bytes, kDiagramMlNamespace, "styleDef", &read_quick_style_content);
}

namespace {

SmartArtResult<void> read_colors_content(ElementCursor& cursor, const CursorElement& top,
                                         ColorsDefinition& definition) {
  KAVLO_TRY_ASSIGN(definition.unique_id, attribute_of(top, "uniqueId"));
  return for_each_label(cursor, top, [&](const CursorElement& element) -> SmartArtResult<void> {
    ColorLabel label;
    KAVLO_TRY_ASSIGN(label.name, attribute_or(element, "name", ""));
    // One flag per list, in the order of kLists. A repeated list is skipped whole, even when the
    // first one was empty.
    std::array<bool, 4> seen{};
    KAVLO_TRY(for_each_child(cursor, element, [&](const CursorElement& child) -> SmartArtResult<void> {
      if (!child.in(kDiagramMlNamespace)) return {};
      static constexpr std::array<std::string_view, 4> kLists{"fillClrLst", "linClrLst", "effectClrLst",
                                                              "txFillClrLst"};
      // Must stay in the same order as kLists, because the index found by name picks both the flag
      // and the vector to fill.
      std::array<std::vector<dml::ColorChoice>*, 4> targets{&label.fill, &label.line, &label.effect, &label.text_fill};
      for (std::size_t i = 0; i < kLists.size(); ++i) {
        if (child.local != kLists[i] || seen[i]) continue;
        seen[i] = true;
        return for_each_child(cursor, child, [&](const CursorElement& color) -> SmartArtResult<void> {
          if (!color.in(kDrawingMlNamespace) || !is_color_name(color.local)) return {};
          // The limit applies to each list separately and counts stored colours, so refused ones
          // use up nothing. It is tested before reading, so a further colour element after a full
          // list is an error even if it would have been refused.
          if (targets[i]->size() >= base::kMaxSmartArtLabels)
            return std::unexpected(bound("diagram colour list", "colour", base::kMaxSmartArtLabels));
          // A colour the DrawingML reader refuses (one without a value, say)
          // is left out, as a list entry that names no colour.
          KAVLO_TRY_ASSIGN(auto value, read_label_color(cursor, color));
          if (value) targets[i]->push_back(std::move(*value));
          return {};
        });
      }
      return {};
    }));
    definition.labels.push_back(std::move(label));
    return {};
  });
}

}  // namespace

SmartArtResult<ColorsDefinition> read_colors_definition(std::string_view bytes) {
  return read_part<ColorsDefinition>(bytes, kDiagramMlNamespace, "colorsDef", &read_colors_content);
}

}  // namespace kavlo::smartart
