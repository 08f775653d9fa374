// The rule that gives new shapes their ids: collect every id used anywhere
// in the target tree (group members and ids inside retained content
// included), then take the first free id from 2 upward, continuing upward
// within one edit and wrapping from 4294967295 to 2. Ids 0 and 1 are never
// handed out.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "pml/shape_tree/shape_tree.h"

namespace kavlo::pml {

struct UsedShapeIds {
  std::unordered_set<std::uint32_t> ids;
  std::uint32_t next = 2;  // the next candidate
};

// The ids of the tree's children at any depth (groups, the views of
// alternate content), then every p:cNvPr id of the tree's written text,
// which adds ids inside retained content and the root's own id. When the
// tree cannot be written, the ids of the walk alone.
UsedShapeIds collect_used_shape_ids(const GroupShape& tree);

// The first id from `next` on that is not taken; it counts as taken from then
// on. One set serves every shape added in one edit.
std::uint32_t take_free_shape_id(UsedShapeIds& used);

}  // namespace kavlo::pml
