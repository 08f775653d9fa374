/*
 * Walks the top-level children once to build the placeholder index, which the part's model then
 * derives and holds for its callers.
 */
#include "engine/shapes/placeholder_index.h"

namespace kavlo::engine {

PlaceholderIndex build_placeholder_index(const std::vector<pml::ShapeTreeChild>& children) {
  PlaceholderIndex index;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const pml::Placeholder* ph = pml::placeholder_of(children[i]);
    if (ph == nullptr) continue;
    index.first_by_idx.try_emplace(ph->idx.value_or(0), i);  // the earlier in tree order wins
    // The title is also entered under its idx above, so both lookups can lead to the same child.
    if (!index.first_title && pml::is_title_placeholder(*ph)) index.first_title = i;
  }
  return index;
}

std::shared_ptr<const PlaceholderIndex> part_placeholder_index(const SharedModel<pml::SlidePart>& model) {
  return model.derived<PlaceholderIndex>(
      [](const pml::SlidePart& part) { return build_placeholder_index(part.common_data.shape_tree.children); });
}

}  // namespace kavlo::engine
