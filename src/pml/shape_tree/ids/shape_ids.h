// Shape ids: the unsigned 32-bit id attribute of a shape's p:cNvPr, read by
// one grammar (an optional "+", then one or more decimal digits, at most
// 4294967295); any other text is no id, never an error. And the per-part
// index from id to the shapes that carry it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pml/shape_tree/shape_tree.h"

namespace kavlo::pml {

// The id grammar applied to an attribute value (references resolved).
std::optional<std::uint32_t> parse_shape_id_value(std::string_view value);
// The id of the first element of a p:cNvPr text: its first attribute named
// exactly "id". Unreadable text is no id.
std::optional<std::uint32_t> parse_shape_id(std::string_view c_nv_pr_text);

// The id of a child, by kind: p:cNvPr of shapes and pictures (read at each
// call), the stored ids of frames and groups, the connector's p:cNvPr
// record, the choice frame of alternate content.
std::optional<std::uint32_t> shape_id(const ShapeTreeChild& child);

// The text of a child's id attribute as written (references resolved), where
// `shape_id` reads the id from; none when the child has no readable id
// attribute. For telling what a child that has no id carries instead.
std::optional<std::string> shape_id_text(const ShapeTreeChild& child);

// The name attribute of the first element of a p:cNvPr text (references
// resolved), or none.
std::optional<std::string> parse_shape_name(std::string_view c_nv_pr_text);
// The name of a child: its p:cNvPr's name attribute; alternate content has
// the name of its choice frame.
std::optional<std::string> shape_name(const ShapeTreeChild& child);

// Whether a picture's p:cNvPr carries hidden="1" or hidden="true". A hidden
// picture is not drawn.
bool is_picture_hidden(const PictureNonVisual& non_visual);

// A child's place: the index among the tree's children, then among the
// children of each group on the way.
using ShapeChildPath = std::vector<std::uint32_t>;

// The child reached by `path`, or none.
const ShapeTreeChild* find_shape_child(const GroupShape& tree, std::span<const std::uint64_t> path);
ShapeTreeChild* find_shape_child(GroupShape& tree, std::span<const std::uint64_t> path);

// Every child of a tree and of its groups (not the views of alternate
// content) by id, duplicates kept in document order. Built in one walk
// without recursion.
class ShapeIdIndex {
 public:
  static ShapeIdIndex build(const GroupShape& tree);
  // The paths of the children with this id, in document order.
  std::span<const ShapeChildPath> find(std::uint32_t id) const;
  // The ids carried by more than one child, ascending.
  std::vector<std::uint32_t> duplicates() const;
  std::size_t size() const { return count_; }

 private:
  std::unordered_map<std::uint32_t, std::vector<ShapeChildPath>> by_id_;
  std::size_t count_ = 0;
};

}  // namespace kavlo::pml
