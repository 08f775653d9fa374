// The two fixed views of a layout definition besides its instruction tree:
// the algorithm and constraint types of its layout nodes, and the render
// projection (algorithms with their parameters, constraint and rule
// attribute sets) that the interpreter's checks read.
#include "base/limits.h"
#include "smartart/diagram_parts.h"
#include "smartart/names.h"
#include "smartart/part_walk.h"

namespace kavlo::smartart {

namespace {

using xml::CursorElement;
using xml::ElementCursor;

// Wraps the bound in an invalid-value error; the argument says which of the two walks ran too
// deep.
SmartArtError depth_error(std::string_view what) {
  return xml_error(xml::PartXmlError::invalid_value(std::string(what) + " exceeds depth bound " +
                                                     std::to_string(base::kMaxSmartArtInstructionDepth)));
}

SmartArtError missing(std::string what) { return xml_error(xml::PartXmlError::missing_element(std::move(what))); }

// The element's attributes without a prefix, declarations left out.
SmartArtResult<InstructionAttributes> unprefixed(const CursorElement& element) {
  auto attributes = xml::collect_attributes(element.tag);
  if (!attributes) return std::unexpected(xml_error(std::move(attributes.error())));
  InstructionAttributes out;
  for (auto& [name, value] : *attributes)
    if (!xml::is_namespace_declaration(name) && name.find(':') == std::string::npos)
      out.emplace_back(std::move(name), std::move(value));
  return out;
}

// The first match wins. An absent attribute gives no value, which callers can tell from an empty
// one.
std::optional<std::string> first_named(const InstructionAttributes& attributes, std::string_view name) {
  for (const auto& [key, value] : attributes)
    if (key == name) return value;
  return std::nullopt;
}

// Collects types in document order into two flat lists, without noting which layout node they came
// from. It descends through conditions, loops and nested layout nodes alike, so every branch of a
// choice contributes.
struct TypeWalk {
  ElementCursor& cursor;
  LayoutTypeLists& out;

  SmartArtResult<void> walk(const CursorElement& element, std::size_t depth) {
    // Stops the recursion before it goes deeper. The count starts at the caller's depth, so a
    // fragment taken from deep inside a tree has fewer levels left; a depth equal to the bound
    // still passes.
    if (depth > base::kMaxSmartArtInstructionDepth) return std::unexpected(depth_error("diagram layout projection"));
    return for_each_child(cursor, element, [&](const CursorElement& child) -> SmartArtResult<void> {
      if (!child.in(kDiagramMlNamespace)) return {};
      const std::string_view local = child.local;
      if (local == "if" || local == "else" || local == "choose" || local == "forEach" || local == "layoutNode")
        return walk(child, depth + 1);
      if (local == "alg") {
        // An algorithm without a type is passed over here, while the render walk treats it as an
        // error.
        KAVLO_TRY_ASSIGN(auto type, attribute_of(child, "type"));
        if (type) out.algorithm_types.push_back(std::move(*type));
        return {};
      }
      if (local == "constrLst") {
        return for_each_child(cursor, child, [&](const CursorElement& item) -> SmartArtResult<void> {
          if (!item.is(kDiagramMlNamespace, "constr")) return {};
          KAVLO_TRY_ASSIGN(auto type, attribute_of(item, "type"));
          if (type) out.constraint_types.push_back(std::move(*type));
          return {};
        });
      }
      return {};
    });
  }
};

// Collects algorithms, constraints and rules into flat lists shared by all levels of the walk.
// Unlike the type walk it does not enter if, else or choose elements.
struct RenderWalk {
  ElementCursor& cursor;
  RenderProjection& out;

  // Splits off the type and keeps everything else as parameters: first the element's other
  // attributes, then its param children in document order. For example, type "lin" with a child
  // param of type "linDir" and val "fromL" gives the type "lin" and the parameter pair "linDir",
  // "fromL".
  SmartArtResult<AlgorithmProjection> algorithm(const CursorElement& element) {
    KAVLO_TRY_ASSIGN(InstructionAttributes attributes, unprefixed(element));
    AlgorithmProjection projected;
    bool typed = false;
    for (auto& [name, value] : attributes) {
      if (!typed && name == "type") {
        projected.type = std::move(value);
        typed = true;
        continue;
      }
      projected.parameters.emplace_back(std::move(name), std::move(value));
    }
    if (!typed) return std::unexpected(missing("diagram algorithm type"));
    KAVLO_TRY(for_each_child(cursor, element, [&](const CursorElement& child) -> SmartArtResult<void> {
      if (!child.is(kDiagramMlNamespace, "param")) return {};
      KAVLO_TRY_ASSIGN(InstructionAttributes parameter, unprefixed(child));
      // A param needs both its type and its val; lacking either one fails the whole projection.
      auto type = first_named(parameter, "type");
      if (!type) return std::unexpected(missing("diagram algorithm parameter type"));
      auto value = first_named(parameter, "val");
      if (!value) return std::unexpected(missing("diagram algorithm parameter value"));
      projected.parameters.emplace_back(std::move(*type), std::move(*value));
      return {};
    }));
    return projected;
  }

  // Appends one set for each matching item, even an empty set for an item without plain
  // attributes, so the list keeps one entry per item.
  SmartArtResult<void> attribute_sets(const CursorElement& list, std::string_view item_name,
                                      std::vector<InstructionAttributes>& sets) {
    return for_each_child(cursor, list, [&](const CursorElement& item) -> SmartArtResult<void> {
      if (!item.is(kDiagramMlNamespace, item_name)) return {};
      KAVLO_TRY_ASSIGN(InstructionAttributes attributes, unprefixed(item));
      sets.push_back(std::move(attributes));
      return {};
    });
  }

  // Walks a container and gathers what it holds. A layout node directly inside another is not
  // entered, but one reached through a forEach is, because the test looks only at the immediate
  // parent.
  SmartArtResult<void> walk(const CursorElement& element, std::size_t depth) {
    if (depth > base::kMaxSmartArtInstructionDepth) return std::unexpected(depth_error("diagram render projection"));
    const bool layout_node = element.is(kDiagramMlNamespace, "layoutNode");
    KAVLO_TRY_ASSIGN(InstructionAttributes attributes, unprefixed(element));
    // The algorithms this element holds directly take its style label.
    std::vector<std::size_t> own;
    KAVLO_TRY(for_each_child(cursor, element, [&](const CursorElement& child) -> SmartArtResult<void> {
      if (!child.in(kDiagramMlNamespace)) return {};
      const std::string_view local = child.local;
      if (local == "alg") {
        KAVLO_TRY_ASSIGN(AlgorithmProjection projected, algorithm(child));
        // Indices are kept rather than pointers, because later additions, nested walks included,
        // can reallocate the shared vector.
        own.push_back(out.algorithms.size());
        out.algorithms.push_back(std::move(projected));
        return {};
      }
      if (local == "constrLst") return attribute_sets(child, "constr", out.constraints);
      if (local == "ruleLst") return attribute_sets(child, "rule", out.rules);
      if (local == "forEach") return walk(child, depth + 1);
      // A layout node directly inside another contributes nothing.
      if (local == "layoutNode" && !layout_node) return walk(child, depth + 1);
      return {};
    }));
    // Done after the children, when the element's own algorithms are known. With styleLbl "node1"
    // and an own algorithm at index 2, that algorithm gets the pair "styleLbl", "node1" as its
    // last parameter. Algorithms inside a nested forEach belong to another call and get no label
    // from here.
    if (layout_node)
      if (auto label = first_named(attributes, "styleLbl"))
        for (std::size_t index : own) out.algorithms[index].parameters.emplace_back("styleLbl", *label);
    return {};
  }
};

// Runs `Walk` over the fragment's one element at `depth`.
template <class Walk, class Out>
SmartArtResult<void> project_fragment(std::string_view fragment, const xml::NamespaceFrame& frame, Out& out,
                                      std::size_t depth) {
  xml::Reader reader(fragment);
  ElementCursor cursor(reader, frame);
  auto root = cursor.next_element();
  if (!root) return std::unexpected(xml_error(std::move(root.error())));
  if (*root == nullptr) return std::unexpected(missing("diagram layout container"));
  // Copied because the walk moves the cursor on from the element this pointer was given for.
  const CursorElement top = **root;
  return Walk{cursor, out}.walk(top, depth);
}

}  // namespace

// Results are appended as the walk goes, so after an error the output can hold part of them.
SmartArtResult<void> project_layout_definition(std::string_view fragment, const xml::NamespaceFrame& frame,
                                               LayoutTypeLists& out, std::size_t depth) {
  return project_fragment<TypeWalk>(fragment, frame, out, depth);
}

// The top element may be of any kind: its name is not checked, and it only decides whether a style
// label applies and whether a child layout node is entered.
SmartArtResult<void> project_render_instructions(std::string_view fragment, const xml::NamespaceFrame& frame,
                                                 RenderProjection& out, std::size_t depth) {
  return project_fragment<RenderWalk>(fragment, frame, out, depth);
}

}  // namespace kavlo::smartart
