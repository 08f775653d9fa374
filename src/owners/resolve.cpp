/*
 * Turns a handle, whose stored path may be out of date, into a path, scan node or edit locator in
 * the live document. Resolution finds the owner the handle's token names, takes that owner's
 * current path and appends what the handle's path holds below the owner. Shape lookups then walk
 * the rebased path through a scan of the part's shape tree. The lookups report a missing owner or
 * shape as an empty optional; the functions returning std::expected give a pending Python
 * exception instead.
 */
#include "owners/resolve.h"

#include <string>

namespace kavlo::owners {

namespace {

std::optional<std::size_t> first_segment(const OwnerPath& path, SegmentKind kind) { return path.first_of(kind); }

}  // namespace

std::optional<ShapeHit> find_shape_record(const engine::Presentation& document, const OwnerPath& path,
                                          const OwnerTable* cache) {
  const auto at = path.first_part_segment();
  if (!at) return std::nullopt;
  const PartKind kind = *part_kind_of_segment(path[*at].kind);
  const std::uint64_t index = path[*at].index;
  // Compared while still 64 bits wide, so an index past the last part is refused before the cast
  // could narrow it.
  if (index >= document_part_count(document, kind)) return std::nullopt;
  const auto part = static_cast<std::size_t>(index);
  const std::vector<std::uint64_t> chain = collect_segment_indices(path);
  if (chain.empty()) return std::nullopt;
  const engine::SharedModel<pml::SlidePart>* model = document_part_model(document, kind, part);
  if (model == nullptr) return std::nullopt;

  ShapeHit hit;
  hit.part_kind = kind;
  hit.part_index = part;
  if (cache != nullptr) {
    const auto& list = cache->list(kind);
    // `document` need not be the one the table was built from, so the cached scan counts only when
    // its block came from this very model; otherwise it could describe other shapes. The size
    // check covers a table with fewer parts than the document.
    if (part < list.size() && list[part]->built_from(model)) hit.scan = list[part]->scan;
  }
  if (!hit.scan) {
    auto scanned = engine::scan_shape_tree(model->get().common_data.shape_tree);
    if (!scanned) return std::nullopt;
    hit.scan = std::make_shared<const engine::ShapeTreeScan>(std::move(*scanned));
  }
  // The node points into the scan, and a fresh scan is held by the hit alone, so keep the hit for
  // as long as the node is used.
  hit.node = hit.scan->find(chain);
  if (hit.node == nullptr) return std::nullopt;
  return hit;
}

std::optional<ShapeHit> find_shape_record(const PresentationState& state, const OwnerPath& path) {
  return find_shape_record(*state.document, path, &state.owners);
}

// Example: a handle at [Slide 2, Shape 1, Paragraph 0] is bound to a shape that now sits at [Slide
// 3, Shape 0]. The owner's segment is at position 1, so the result is [Slide 3, Shape 0] plus the
// remaining [Paragraph 0].
std::optional<ElementHandle> resolve_owner_path(const PresentationState& state, const ElementHandle& handle) {
  if (handle.is_explicit_selector()) return handle;
  // Compared by address: a token id means something only within the state that issued it.
  if (handle.identity.get() != state.counter.identity.get()) return std::nullopt;
  const auto id = handle_owner_token_id(handle);
  if (!id) return handle;
  const auto record = state.owners.find_owner(*id);
  if (!record) return std::nullopt;
  const OwnerRecord& r = record->record();
  const OwnerPath& path = handle.path;

  // Position in the handle's path of the segment standing for the owner; all up to it is replaced.
  // Shapes take the last match because shapes inside groups add further Shape segments.
  std::optional<std::size_t> stands;
  switch (r.identity.kind) {
    case IdentityKind::Master: stands = first_segment(path, SegmentKind::SlideMaster); break;
    case IdentityKind::Slide: stands = first_segment(path, SegmentKind::Slide); break;
    case IdentityKind::Shape: stands = path.last_of(SegmentKind::Shape); break;
    case IdentityKind::Cell: stands = path.last_of(SegmentKind::TableColumn); break;
    case IdentityKind::Paragraph: stands = path.last_of(SegmentKind::Paragraph); break;
    case IdentityKind::Run: stands = path.last_of(SegmentKind::Run); break;
    // Patched in place rather than rebuilt: SlideLayout segments take the current slot and the
    // rest stays. The empty path of a handle from `resolve_layout_owner` passes through unchanged.
    case IdentityKind::Layout: {
      const auto slot = record->layout_slot();
      ElementHandle out = handle;
      if (!slot) return out;
      for (Segment& s : out.path)
        if (s.kind == SegmentKind::SlideLayout) s.index = *slot;
      return out;
    }
    // A live record is not enough here: the shape tree must still hold the text body, in the
    // recorded cell or in the shape itself.
    case IdentityKind::TextBody: {
      const OwnerPath record_path = record->path();
      const auto shape = find_shape_record(state, record_path);
      if (!shape) return std::nullopt;
      const engine::ShapeScanNode& node = *shape->node;
      bool stands_still = false;
      if (r.identity.cell) {
        const CellAddress& c = *r.identity.cell;
        // Order matters: the row is bounded before it is indexed, and the column is bounded by the
        // length of its own row.
        stands_still = node.kind == engine::ShapeKind::GraphicFrame && node.has_table && c.row < node.rows.size() &&
                       c.column < node.rows[static_cast<std::size_t>(c.row)].size() &&
                       node.rows[static_cast<std::size_t>(c.row)][static_cast<std::size_t>(c.column)].text_body;
      } else {
        stands_still = node.kind == engine::ShapeKind::Shape && node.text_body.has_value();
      }
      if (!stands_still) return std::nullopt;
      // A text body is located by its nearest enclosing cell or shape, so the search runs from the
      // end. In a path ending Shape, TableColumn, Paragraph it stops at TableColumn and the
      // Paragraph is kept.
      for (std::size_t i = path.size(); i-- > 0;) {
        if (path[i].kind == SegmentKind::TableColumn || path[i].kind == SegmentKind::Shape) {
          stands = i;
          break;
        }
      }
      break;
    }
  }
  if (!stands) return std::nullopt;
  ElementHandle out = handle;
  out.path = record->path();
  for (std::size_t i = *stands + 1; i < path.size(); ++i) out.path.push_back(path[i]);
  return out;
}

std::optional<ShapeHit> resolve_shape_record(const PresentationState& state, const ElementHandle& handle) {
  auto resolved = resolve_owner_path(state, handle);
  if (!resolved) return std::nullopt;
  return find_shape_record(state, resolved->path);
}

// The lookup only proves that the chain leads to a shape. The locator keeps indices and no pointer
// into the scan, so an edit that shifts shapes makes it stale.
std::optional<ShapeLocator> locate_shape_for_edit(const engine::Presentation& document, const OwnerPath& path,
                                                  const OwnerTable* cache) {
  auto hit = find_shape_record(document, path, cache);
  if (!hit) return std::nullopt;
  return ShapeLocator{hit->part_kind, hit->part_index, collect_segment_indices(path)};
}

std::optional<ShapeLocator> resolve_shape_locator(const PresentationState& state, const ElementHandle& handle) {
  auto resolved = resolve_owner_path(state, handle);
  if (!resolved) return std::nullopt;
  return locate_shape_for_edit(*state.document, resolved->path, &state.owners);
}

// The index is returned as the path gives it, not checked against the document's part count.
std::expected<std::pair<PartKind, std::uint64_t>, PendingError> part_owner_of_path(const OwnerPath& path) {
  const auto at = path.first_part_segment();
  if (!at) return std::unexpected(pending(PyExc::IndexError, "shape part owner is missing"));
  return std::pair(*part_kind_of_segment(path[*at].kind), path[*at].index);
}

std::expected<std::uint64_t, PendingError> slide_index_of_path(const OwnerPath& path) {
  const auto at = path.first_of(SegmentKind::Slide);
  if (!at) return std::unexpected(pending(PyExc::IndexError, "slide index is missing"));
  return path[*at].index;
}

// The path can stay empty because `resolve_owner_path` finds a layout by its token.
std::expected<ElementHandle, PendingError> resolve_layout_owner(const PresentationState& state, std::uint64_t slot) {
  const OwnerTableView view = state.owners.view();
  const auto record = view.layout_entry(slot);
  if (!record) return std::unexpected(pending(PyExc::IndexError, "layout owner is absent"));
  auto handle = new_element_handle(state.counter, OwnerPath{}, TokenList{view.token(*record, RecordScope::Owner)});
  if (!handle) return std::unexpected(pending(PyExc::ValueError, handle.error().message));
  return handle;
}

std::expected<std::uint32_t, PendingError> resolve_shape_by_qualified_id(const PresentationState& state,
                                                                         const ElementHandle& handle) {
  const auto resolved = resolve_owner_path(state, handle);
  if (!resolved) return std::unexpected(pending(PyExc::IndexError, "shape owner is absent"));
  const auto record = state.owners.view().keyed(resolved->path, false);
  if (!record) return std::unexpected(pending(PyExc::ValueError, "shape is not a modeled mutable owner"));
  const OwnerIdentity& id = record->record().identity;
  if (id.kind != IdentityKind::Shape || !id.shape_id)
    return std::unexpected(pending(PyExc::ValueError, "shape has no qualified id"));
  auto ambiguous = [] { return std::unexpected(pending(PyExc::ValueError, "shape id is ambiguous or read-only")); };
  // Refused before counting, even when the id is unique.
  if (id.shape_kind == engine::ShapeKind::AlternateContent) return ambiguous();
  // The count includes the shape itself, so 1 means unique. If another part with the same key also
  // holds the id once, the sum is 2 and the id is ambiguous.
  std::uint64_t count = record->block->shape_id_count(*id.shape_id);
  if (state.owners.key_count(id.key) > 1) {
    // Another part with the same key counts as the same part; such decks
    // are rare, so the parts of that kind are searched.
    for (const PartBlock* b : state.owners.list(id.key.kind))
      if (b != record->block && b->key == id.key) count += b->shape_id_count(*id.shape_id);
  }
  if (count != 1) return ambiguous();
  return *id.shape_id;
}

// Both bounds are inclusive; the lower one is the caller's, since positions may be negative. With
// lower 0, a "width" of -5 gives a message starting "width must be between 0 and" and ending "got
// -5".
std::expected<void, PendingError> check_emu_range(std::string_view name, std::int64_t value, std::int64_t lower) {
  if (value >= lower && value <= kEmuUpperBound) return {};
  return std::unexpected(pending(PyExc::ValueError, std::string(name) + " must be between " + std::to_string(lower) +
                                                        " and " + std::to_string(kEmuUpperBound) + " EMU, got " +
                                                        std::to_string(value)));
}

}  // namespace kavlo::owners
