// Tables drawn in their item's coordinates: background, cell fills, cell
// text (the cell margins as insets, vertical text turned) and borders.
// Neighbouring cells meet on shared border segments; each segment is drawn
// once, with the border that wins the precedence order, after every fill
// and text. Right-to-left tables mirror their columns.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "render/draw_context.h"
#include "render/error.h"
#include "scene/page_model.h"
#include "scene/scene.h"

namespace kavlo::render {

// n + 1 prefix sums from 0, each length counting as max(length, 0) (NaN as 0).
std::vector<double> cumulative_offsets(std::span<const double> lengths);

// One segment of the border grid, in visual columns: a horizontal segment
// lies on row boundary `index` and spans column `position`; a vertical one
// lies on column boundary `index` and spans row `position`.
struct BorderKey {
  std::uint64_t index = 0;
  bool horizontal = false;
  std::uint64_t position = 0;
  bool operator==(const BorderKey&) const = default;
};

struct BorderKeyHash {
  std::size_t operator()(const BorderKey& k) const noexcept;
};

// What a cell says about one side: a line (null for an explicit absence of
// a line) and its precedence.
struct SegmentBorder {
  const scene::SceneLine* line = nullptr;
  std::uint8_t precedence = 0;
};

// Which side of its cell a border came from; on equal terms the higher code
// wins.
enum class BorderSide : std::uint8_t { Right = 1, Bottom = 2, Left = 3, Top = 4 };

struct PlacedBorder {
  SegmentBorder border;
  BorderSide side = BorderSide::Right;
};

using BorderMap = std::unordered_map<BorderKey, PlacedBorder, BorderKeyHash>;

// Enters a cell's border for a segment: a new segment takes it; a taken one
// keeps the stored border unless the entered one has a higher precedence,
// or an equal one and a greater width (an absent line, or a width that is
// not finite and positive, counts as 0), or both equal and a higher side.
void merge_cell_border(BorderMap& map, const BorderKey& key, const std::optional<SegmentBorder>& border,
                       BorderSide side);

// The segments in drawing order: vertical before horizontal, then by
// boundary, then by position.
std::vector<std::pair<BorderKey, PlacedBorder>> sort_border_segments(const BorderMap& map);

// The table's page items: background, fills, texts, then border lines.
// `cell_directions` holds one paragraph direction list per cell in row
// order, covered cells included (may be null). Cell text layout messages go
// to the context's diagnostics; a cell whose text does not lay out ends the
// table with that error.
std::expected<std::vector<scene::PageItem>, RenderError> draw_table(const DrawContext& context,
                                                                    const scene::TableContent& table,
                                                                    const ParagraphDirectionLists* cell_directions);

}  // namespace kavlo::render
