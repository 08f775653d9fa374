// Where the placeholders of a part's top-level shape tree stand: the first
// child position for each effective placeholder idx (the idx, 0 without
// one) and the first title placeholder (title or ctrTitle). Only p:sp and
// p:pic children are placeholders. The index is built once per part model
// and kept with it until the model changes, so looking a placeholder up does
// not walk the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/document/shared_model.h"
#include "pml/shape_tree/placeholder_match.h"
#include "pml/shape_tree/shape_tree.h"
#include "pml/parts/slide_part.h"

namespace kavlo::engine {

struct PlaceholderIndex {
  std::unordered_map<std::uint32_t, std::size_t> first_by_idx;
  std::optional<std::size_t> first_title;
};

// The index over `children`, built by walking them once.
PlaceholderIndex build_placeholder_index(const std::vector<pml::ShapeTreeChild>& children);

// The index of the part's own shape tree, kept with its model.
std::shared_ptr<const PlaceholderIndex> part_placeholder_index(const SharedModel<pml::SlidePart>& model);

}  // namespace kavlo::engine
