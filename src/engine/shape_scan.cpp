/*
 * Flattens a typed shape tree into a list of nodes in preorder, where parents refer to their
 * children by index into that list. Builder walks the tree and makes one node per child, adding
 * the text body of a shape or the cells of a table as it goes. Bodies are held by shared pointer,
 * so an outline can be compared with a later one. The finished outline is searched by a chain of
 * child positions.
 */
#include "engine/shape_scan.h"

#include <utility>

#include "dml/text/equal.h"
#include "pml/shape_ids.h"

namespace kavlo::engine {

namespace {

// The children listed below a child: a group's, or those of an
// alternate-content element's fallback (its read-only modelled branch).
const std::vector<pml::ShapeTreeChild>* descendants(const pml::ShapeTreeChild& child) {
  // An empty group still returns its list, which the walk pushes and pops again. Null is for
  // children with no list at all.
  if (const auto* group = child.get<pml::GroupShape>()) return &group->children;
  if (const auto* alternate = child.get<pml::AlternateContent>(); alternate && alternate->fallback_children)
    return &*alternate->fallback_children;
  return nullptr;
}

TextBodyScan body_scan(const pml::ShapeTextBody& body) {
  return TextBodyScan{body.share(), pml::paragraph_run_counts(body.get())};
}

// A cell's body, kept alive by the version of the table that holds it.
TextBodyScan body_scan(const std::shared_ptr<const dml::table::TableModel>& table, const dml::text::TextBody& body) {
  // The aliasing constructor points at the body but shares ownership of the table, as the cell
  // body has no owner of its own.
  return TextBodyScan{std::shared_ptr<const dml::text::TextBody>(table, &body), pml::paragraph_run_counts(body)};
}

std::vector<std::vector<TableCellScan>> table_scan(const pml::ShapeTable& shape_table) {
  const std::shared_ptr<const dml::table::TableModel> table = shape_table.share();
  std::vector<std::vector<TableCellScan>> rows;
  rows.reserve(table->rows.size());
  for (const auto& row : table->rows) {
    auto& cells = rows.emplace_back();
    cells.reserve(row.cells.size());
    for (const auto& cell : row.cells) {
      TableCellScan scanned;
      // A cell without a body still gets an entry, so positions in the row match the table's
      // columns.
      if (cell.text_body) scanned.text_body = body_scan(table, *cell.text_body);
      cells.push_back(std::move(scanned));
    }
  }
  return rows;
}

// Good for one run only, since `run` moves the finished outline out of the member.
class Builder {
 public:
  ShapeTreeScan run(const pml::GroupShape& tree) {
    // Preorder, with an explicit stack of (children, next position, node).
    struct Level {
      const std::vector<pml::ShapeTreeChild>* children;
      std::size_t next;
      std::uint32_t node;
    };
    // Marks the top level. The tree itself has no node, so its children are listed in
    // `scan_.children` instead.
    constexpr std::uint32_t kRoot = 0xFFFFFFFFu;
    std::vector<Level> stack{{&tree.children, 0, kRoot}};
    while (!stack.empty()) {
      Level& top = stack.back();
      if (top.next == top.children->size()) {
        stack.pop_back();
        continue;
      }
      // The position is advanced and the parent index copied while `top` is valid. Pushing a level
      // at the end of the loop may reallocate the stack and leave `top` dangling.
      const pml::ShapeTreeChild& child = (*top.children)[top.next++];
      const std::uint32_t parent = top.node;
      // The size before the push is the slot the node will take. A tree of A, group G holding B,
      // and C gives A 0, G 1, B 2 and C 3, with top-level children {0, 1, 3} and {2} under G.
      const auto index = static_cast<std::uint32_t>(scan_.nodes.size());
      scan_.nodes.push_back(node_of(child));
      if (parent == kRoot) scan_.children.push_back(index);
      else scan_.nodes[parent].children.push_back(index);
      if (const auto* below = descendants(child)) stack.push_back(Level{below, 0, index});
    }
    return std::move(scan_);
  }

 private:
  static ShapeScanNode node_of(const pml::ShapeTreeChild& child) {
    ShapeScanNode node;
    // The cast needs both enums to give each kind the same numeric value.
    node.kind = static_cast<ShapeKind>(child.kind());
    node.shape_id = pml::shape_id(child);
    if (const auto* shape = child.get<pml::ShapeElement>(); shape && shape->text_body)
      node.text_body = body_scan(*shape->text_body);
    if (const auto* frame = child.get<pml::GraphicFrame>()) {
      if (const auto* table = std::get_if<pml::TablePayload>(&frame->graphic.graphic_data.payload)) {
        node.has_table = true;
        node.rows = table_scan(table->table);
      }
    }
    return node;
  }

  ShapeTreeScan scan_;
};

}  // namespace

bool TextBodyScan::same_content(const TextBodyScan& other) const {
  // Past this line both bodies are present or both are absent, so testing one is enough.
  if ((body == nullptr) != (other.body == nullptr)) return false;
  // Bodies rewritten with other bytes but the same content are the same.
  if (body) return body == other.body || *body == *other.body || dml::text::text_bodies_equal(*body, *other.body);
  return true;
}

const ShapeScanNode* ShapeTreeScan::find(std::span<const std::uint64_t> chain) const {
  if (chain.empty()) return nullptr;
  const std::vector<std::uint32_t>* level = &children;
  const ShapeScanNode* node = nullptr;
  for (std::uint64_t index : chain) {
    if (level == nullptr || index >= level->size()) return nullptr;
    node = &nodes[(*level)[static_cast<std::size_t>(index)]];
    // Null ends the descent, so any further index fails on the next pass. With top-level children
    // {0, 1, 3} and group 1 holding {2}, the chain {1, 0} reaches node 2, while {0, 0} finds
    // nothing if node 0 is a plain shape.
    level = node->kind == ShapeKind::Group || node->kind == ShapeKind::AlternateContent ? &node->children : nullptr;
  }
  return node;
}

xml::XmlResult<ShapeTreeScan> scan_shape_tree(const pml::GroupShape& tree) { return Builder().run(tree); }

std::optional<std::uint32_t> parse_shape_id_value(std::string_view value) { return pml::parse_shape_id_value(value); }

}  // namespace kavlo::engine
