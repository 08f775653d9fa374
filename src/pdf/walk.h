// The depth-first walk over page items that every pass of the writer shares:
// leaves reach the visitor with the transform composed from the enclosing
// transform groups (the group's matrix first, then its parent's).
#pragma once

#include <array>
#include <vector>

#include "scene/page_model.h"

namespace kavlo::pdf::detail {

using Matrix = std::array<double, 6>;
inline constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};

// m applied first, then t.
inline Matrix compose(const Matrix& m, const Matrix& t) {
  return {m[0] * t[0] + m[1] * t[2],        m[0] * t[1] + m[1] * t[3],
          m[2] * t[0] + m[3] * t[2],        m[2] * t[1] + m[3] * t[3],
          m[4] * t[0] + m[5] * t[2] + t[4], m[4] * t[1] + m[5] * t[3] + t[5]};
}

template <class Visitor>
void walk_page_items(const std::vector<scene::PageItem>& items, const Matrix& transform, Visitor&& visit) {
  for (const scene::PageItem& item : items) {
    if (const auto* tg = item.get<scene::TransformGroup>()) {
      walk_page_items(tg->children, compose(tg->transform, transform), visit);
    } else if (const auto* g = item.get<scene::Group>()) {
      walk_page_items(g->children, transform, visit);
    } else {
      visit(item, transform);
    }
  }
}

}  // namespace kavlo::pdf::detail
