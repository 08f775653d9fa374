// The outline of a typed shape tree that the owner bookkeeping of element
// handles works on: the children of p:spTree in order with their kind and
// shape id, the children of groups, the text bodies of shapes (paragraphs
// and the number of regular runs in each) and the cells of tables held by
// graphic frames. Built in one walk of the tree, without recursion; text
// bodies keep their model so that two bodies can be compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/error.h"
#include "pml/common_slide_data.h"
#include "pml/shape_tree.h"
#include "xml/helpers.h"

namespace kavlo::engine {

// A p:txBody or a:txBody: the typed body of a shape or of a table cell,
// and, per a:p in order, the number of a:r children. Line breaks and fields
// are not runs.
struct TextBodyScan {
  std::shared_ptr<const dml::text::TextBody> body;
  std::vector<std::uint32_t> paragraph_runs;

  // Whether the two bodies hold the same content.
  bool same_content(const TextBodyScan& other) const;
  bool operator==(const TextBodyScan& other) const { return same_content(other) && paragraph_runs == other.paragraph_runs; }
};

struct TableCellScan {
  std::optional<TextBodyScan> text_body;
  bool operator==(const TableCellScan&) const = default;
};

// One child of a shape tree or of a group. `children` indexes
// `ShapeTreeScan::nodes`.
struct ShapeScanNode {
  ShapeKind kind = ShapeKind::Shape;
  std::optional<std::uint32_t> shape_id;
  std::vector<std::uint32_t> children;       // groups; alternate content: its fallback
  std::optional<TextBodyScan> text_body;     // p:sp only
  bool has_table = false;                    // graphic frames holding a:tbl
  std::vector<std::vector<TableCellScan>> rows;

  bool operator==(const ShapeScanNode&) const = default;
};

struct ShapeTreeScan {
  std::vector<std::uint32_t> children;  // the children of p:spTree, in order
  std::vector<ShapeScanNode> nodes;

  // The child reached by `chain`: the first index selects a child of the
  // tree, each further one a child of the group (or alternate content's
  // fallback) reached so far. None when an index is out of range or a
  // further index lies below any other child.
  const ShapeScanNode* find(std::span<const std::uint64_t> chain) const;
  const ShapeScanNode& node(std::uint32_t index) const { return nodes[index]; }

  bool operator==(const ShapeTreeScan&) const = default;
};

// The outline of `tree`. Never fails; the result type is kept for its callers.
xml::XmlResult<ShapeTreeScan> scan_shape_tree(const pml::GroupShape& tree);

// The id grammar of p:cNvPr: an optional "+", then one or more ASCII digits,
// at most 4294967295. Anything else is no id.
std::optional<std::uint32_t> parse_shape_id_value(std::string_view value);

}  // namespace kavlo::engine
