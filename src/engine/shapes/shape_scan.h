// The outline of a typed shape tree that the owner bookkeeping of element
// handles works on: the children of p:spTree in order with their kind and
// shape id, the children of groups, the text bodies of shapes (paragraphs
// and the number of regular runs in each) and the cells of tables held by
// graphic frames. Built without recursion, in a walk that sizes the scan
// and one that fills it; text bodies point at their model so that two
// bodies can be compared.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/prefetch.h"
#include "engine/document/error.h"
#include "pml/parts/common_slide_data.h"
#include "pml/shape_tree/shape_tree.h"
#include "xml/helpers.h"

namespace kavlo::engine {

// Indices or counts kept in a scan's one array of numbers: a view of a
// stretch of it, read like a constant vector.
class ScanNumbers {
 public:
  using value_type = std::uint32_t;
  using const_iterator = const std::uint32_t*;
  using iterator = const_iterator;

  ScanNumbers() = default;
  ScanNumbers(const std::uint32_t* data, std::size_t size) : data_(data), size_(static_cast<std::uint32_t>(size)) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint32_t* data() const { return data_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  std::uint32_t operator[](std::size_t i) const { return data_[i]; }

  friend bool operator==(const ScanNumbers& a, const ScanNumbers& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const ScanNumbers& a, const std::vector<std::uint32_t>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  const std::uint32_t* data_ = nullptr;
  std::uint32_t size_ = 0;
};

// A p:txBody or a:txBody: the typed body of a shape or of a table cell,
// and, per a:p in order, the number of a:r children. Line breaks and fields
// are not runs. The body is the one in the scanned tree, not a copy: a scan
// is read while the tree it was taken of lives (its holders keep the part's
// model with it).
struct TextBodyScan {
  const dml::text::TextBody* body = nullptr;
  ScanNumbers paragraph_runs;
  // A hash of the body's paragraph and item counts, item kinds and run
  // texts, taken with the scan: two bodies whose fingerprints differ differ
  // in those, so a changed text is known without reading the other body.
  // The scan sets it; an outline made by hand with a body must set it alike.
  std::uint64_t fingerprint = 0;

  // Whether the two bodies hold the same content.
  bool same_content(const TextBodyScan& other) const;
  bool operator==(const TextBodyScan& other) const { return same_content(other) && paragraph_runs == other.paragraph_runs; }
};

struct TableCellScan {
  std::optional<TextBodyScan> text_body;
  bool operator==(const TableCellScan&) const = default;
};

// One child of a shape tree or of a group. `children` indexes the scan's
// nodes.
struct ShapeScanNode {
  ShapeKind kind = ShapeKind::Shape;
  bool has_table = false;                    // graphic frames holding a:tbl
  std::optional<std::uint32_t> shape_id;
  ScanNumbers children;                      // groups; alternate content: its fallback
  std::optional<TextBodyScan> text_body;     // p:sp only
  std::vector<std::vector<TableCellScan>> rows;

  bool operator==(const ShapeScanNode&) const = default;
};

// The nodes and the numbers they list (child indices, run counts) sit in one
// allocation, sized before the walk: a scan usually costs one block to
// build, to read and to free, however many shapes and bodies it lists. The
// run counts of shapes' bodies are not counted ahead (that would read every
// body twice), but given room by an estimate; when their bodies hold more
// paragraphs, the rest go to further blocks, each allocated once.
//
// A scan of a tree that shares its leading children with a tree scanned
// before (see `scan_shape_tree_from`) may take the nodes of those children
// from that earlier scan, its base, which it keeps: its own block then holds
// only the nodes of the children that follow. Node indices run on across
// both, so a reader sees one scan.
class ShapeTreeScan {
 public:
  ScanNumbers children;  // the children of p:spTree, in order

  ShapeTreeScan() = default;
  ShapeTreeScan(const ShapeTreeScan& other);
  ShapeTreeScan(ShapeTreeScan&& other) noexcept;
  ShapeTreeScan& operator=(const ShapeTreeScan& other);
  ShapeTreeScan& operator=(ShapeTreeScan&& other) noexcept;
  ~ShapeTreeScan();

  // The child reached by `chain`: the first index selects a child of the
  // tree, each further one a child of the group (or alternate content's
  // fallback) reached so far. None when an index is out of range or a
  // further index lies below any other child.
  const ShapeScanNode* find(std::span<const std::uint64_t> chain) const;
  const ShapeScanNode& node(std::uint32_t index) const {
    return index < base_nodes_ ? base_->nodes_[index] : nodes_[index - base_nodes_];
  }
  std::size_t node_count() const { return base_nodes_ + node_count_; }
  // How many nodes come from the base scan (none for a scan of its own).
  std::size_t shared_node_count() const { return base_nodes_; }

  bool operator==(const ShapeTreeScan& other) const;

  // Release hint: the first lines of the node storage, which releasing the
  // scan reads.
  void prefetch_storage() const { base::prefetch_span(storage_, node_count_ * sizeof(ShapeScanNode), 4); }

 private:
  friend class ShapeScanBuilder;

  // Room for `nodes` nodes followed by `numbers` numbers; no node or
  // number taken yet.
  void allocate(std::size_t nodes, std::size_t numbers);
  void release() noexcept;
  void copy_from(const ShapeTreeScan& other);
  // The next `n` numbers, uninitialised: from the block while it has room,
  // then from the spills.
  std::uint32_t* take_numbers(std::size_t n);
  // How many numbers are taken, in the block and the spills.
  std::size_t numbers_taken() const;

  // Numbers beyond the block's room; a spill never moves.
  struct Spill {
    std::unique_ptr<std::uint32_t[]> numbers;
    std::size_t used = 0;
    std::size_t capacity = 0;
  };

  // The scan whose leading nodes this one shares, which has no base itself;
  // its nodes below `base_nodes_` are those of the first `base_children_`
  // children of p:spTree.
  std::shared_ptr<const ShapeTreeScan> base_;
  std::size_t base_nodes_ = 0;
  std::size_t base_children_ = 0;
  void* storage_ = nullptr;
  ShapeScanNode* nodes_ = nullptr;
  std::uint32_t* numbers_ = nullptr;
  std::size_t node_capacity_ = 0;
  std::size_t number_capacity_ = 0;
  std::size_t number_count_ = 0;  // the block's numbers taken so far
  std::size_t node_count_ = 0;    // the nodes built so far
  std::vector<Spill> spills_;
};

// The outline of `tree`. Never fails; the result type is kept for its callers.
xml::XmlResult<ShapeTreeScan> scan_shape_tree(const pml::GroupShape& tree);

// The outline of `tree`, given `previous`, the outline of `previous_tree`:
// when the leading children of `tree` are those of `previous_tree` (the same
// shared records, as a staged copy has them until it changes them) and hold
// most of the nodes of the scan they would be taken from, the outline shares
// their nodes with it and scans only the children after them, so that an
// edit that adds or changes a few shapes at the end of a large tree costs a
// scan of what it changed. Otherwise the outline of `tree` on its own. Reads
// the same as `scan_shape_tree(tree)` either way.
std::shared_ptr<const ShapeTreeScan> scan_shape_tree_from(const pml::GroupShape& tree,
                                                          const pml::GroupShape& previous_tree,
                                                          const std::shared_ptr<const ShapeTreeScan>& previous);

// The id grammar of p:cNvPr: an optional "+", then one or more ASCII digits,
// at most 4294967295. Anything else is no id.
std::optional<std::uint32_t> parse_shape_id_value(std::string_view value);

}  // namespace kavlo::engine
