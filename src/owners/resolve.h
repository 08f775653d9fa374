// Handle resolution: the path of a handle's element in the live document,
// rebased on the current path of the owner its `Owner` token names, and the
// lookups the binding makes with a resolved path.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/limits.h"
#include "engine/shapes/shape_scan.h"
#include "owners/handles.h"
#include "owners/inventory.h"
#include "owners/pending.h"
#include "owners/state.h"

namespace kavlo::owners {

// The handle with its path rebased on its owner's current path; none when
// the owner is gone. Explicit numeric selectors and handles without an
// `Owner` token resolve to themselves.
std::optional<ElementHandle> resolve_owner_path(const PresentationState& state, const ElementHandle& handle);

// A shape-tree child found by path: the scan it belongs to (kept alive
// here), the child and its part.
struct ShapeHit {
  std::shared_ptr<const engine::ShapeTreeScan> scan;
  const engine::ShapeScanNode* node = nullptr;
  PartKind part_kind = PartKind::Slide;
  std::size_t part_index = 0;
};

// The shape-tree child at `path`: the first part segment gives the part, the
// shape segments the chain. None without a part segment, without a shape
// segment, or when the chain leads nowhere. With `cache`, the scan of a
// block built from the same model is used instead of reading the tree again.
std::optional<ShapeHit> find_shape_record(const engine::Presentation& document, const OwnerPath& path,
                                          const OwnerTable* cache = nullptr);
std::optional<ShapeHit> find_shape_record(const PresentationState& state, const OwnerPath& path);
// `resolve_owner_path`, then `find_shape_record`.
std::optional<ShapeHit> resolve_shape_record(const PresentationState& state, const ElementHandle& handle);

// Where an edit finds a shape: its part and the chain of shape indices.
struct ShapeLocator {
  PartKind part_kind = PartKind::Slide;
  std::size_t part_index = 0;
  std::vector<std::uint64_t> chain;
};
std::optional<ShapeLocator> locate_shape_for_edit(const engine::Presentation& document, const OwnerPath& path,
                                                  const OwnerTable* cache = nullptr);
std::optional<ShapeLocator> resolve_shape_locator(const PresentationState& state, const ElementHandle& handle);

// The first part segment: `IndexError` "shape part owner is missing" without one.
std::expected<std::pair<PartKind, std::uint64_t>, PendingError> part_owner_of_path(const OwnerPath& path);
// The first slide segment's index: `IndexError` "slide index is missing" without one.
std::expected<std::uint64_t, PendingError> slide_index_of_path(const OwnerPath& path);

// The handle of the layout at `slot`: the empty path and the layout entry's
// `Owner` token. `IndexError` "layout owner is absent" when there is none.
std::expected<ElementHandle, PendingError> resolve_layout_owner(const PresentationState& state, std::uint64_t slot);

// The shape id of the handle's shape when it names the shape uniquely in its
// part.
std::expected<std::uint32_t, PendingError> resolve_shape_by_qualified_id(const PresentationState& state,
                                                                         const ElementHandle& handle);

inline constexpr std::int64_t kEmuUpperBound = base::kMaxCoordinate;  // (2^31 - 1) points
inline constexpr std::int64_t kEmuPositionLowerBound = base::kMinPosition;  // -2^31 points
// `ValueError` "{name} must be between {lower} and {upper} EMU, got {value}".
std::expected<void, PendingError> check_emu_range(std::string_view name, std::int64_t value, std::int64_t lower);

}  // namespace kavlo::owners
