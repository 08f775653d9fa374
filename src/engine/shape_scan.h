// A light reading of a shape tree kept as source text: the children of
// p:spTree in order with their kind and shape id, the children of groups,
// the text bodies of shapes (paragraphs and the number of regular runs in
// each) and the cells of tables held by graphic frames.
//
// It serves the owner bookkeeping of element handles, which needs to know
// which shapes, cells, paragraphs and runs a part holds, not what they look
// like. Elements are recognised by namespace URI and local name; everything
// else is passed over unread. Text bodies are kept as byte ranges of the
// tree's source so that two bodies can be compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/error.h"
#include "pml/common_slide_data.h"
#include "xml/helpers.h"

namespace kavlo::engine {

// A p:txBody or a:txBody: its bytes in the tree source (start tag to end
// tag) and, per a:p in order, the number of a:r children. Line breaks and
// fields are not runs.
struct TextBodyScan {
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<std::uint32_t> paragraph_runs;

  std::string_view bytes(std::string_view source) const { return source.substr(start, end - start); }
  bool operator==(const TextBodyScan&) const = default;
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
  std::vector<std::uint32_t> children;       // groups only
  std::optional<TextBodyScan> text_body;     // p:sp only
  bool has_table = false;                    // graphic frames holding a:tbl
  std::vector<std::vector<TableCellScan>> rows;

  bool operator==(const ShapeScanNode&) const = default;
};

struct ShapeTreeScan {
  std::vector<std::uint32_t> children;  // the children of p:spTree, in order
  std::vector<ShapeScanNode> nodes;

  // The child reached by `chain`: the first index selects a child of the
  // tree, each further one a child of the group reached so far. None when
  // an index is out of range or a further index lies below a non-group.
  const ShapeScanNode* find(std::span<const std::uint64_t> chain) const;
  const ShapeScanNode& node(std::uint32_t index) const { return nodes[index]; }

  bool operator==(const ShapeTreeScan&) const = default;
};

// Reads `tree`. Fails on malformed XML, on a root other than p:spTree and
// with InvalidValue "group and alternate content nesting exceeds limit 32,
// offending depth {n}" on nesting beyond the limit.
xml::XmlResult<ShapeTreeScan> scan_shape_tree(const pml::ShapeTreeSource& tree);

// The id grammar of p:cNvPr: an optional "+", then one or more ASCII digits,
// at most 4294967295. Anything else is no id.
std::optional<std::uint32_t> parse_shape_id_value(std::string_view value);

}  // namespace kavlo::engine
