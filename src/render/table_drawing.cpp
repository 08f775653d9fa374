/*
 * Draws a table by laying its cells out on a grid of column and row offsets and collecting fills,
 * texts and borders separately. `draw_table` runs `draw_cells` once with the stated row heights,
 * lets `grow_rows` raise them to what the text needs, and repeats the pass if a row grew. Borders
 * are gathered in a map keyed by grid segment, where neighbouring cells compete for the same key,
 * and are sorted before drawing. Map entries point at lines inside the table, so the table must
 * outlive the pass; finished page items hold their own copy of the stroke.
 */
#include "render/table_drawing.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "render/geometry_drawing.h"
#include "base/propagate.h"

namespace kavlo::render {

namespace {

using scene::PageItem;

// Text needs must pass a row's height by more than this to grow it.
constexpr double kRowTolerance = 0.01;

// Missing, negative, NaN and infinite widths all become 0, which keeps NaN out of the width
// comparison in `merge_cell_border`.
double drawn_width(const SegmentBorder& b) {
  if (!b.line) return 0;
  const double w = b.line->width;
  return std::isfinite(w) && w > 0 ? w : 0;
}

// Rows may hold fewer cells than the table has columns, so a position outside the stored cells
// gives null instead of being indexed.
const scene::PreparedTableCell* cell_at(const scene::TableContent& table, std::size_t row, std::size_t column) {
  if (row >= table.rows.size()) return nullptr;
  const auto& cells = table.rows[row].cells;
  return column < cells.size() ? &cells[column] : nullptr;
}

// The result points into `b`, so callers must pass a reference to the table's own data. Nullopt
// means the cell says nothing about the side; a null `line` means it states that there is no line.
std::optional<SegmentBorder> border_of(const std::optional<scene::CellBorder>& b) {
  if (!b) return std::nullopt;
  return SegmentBorder{b->line ? &*b->line : nullptr, b->order};
}

// The border of the cell at (row, column) for the side `pick` names when it
// states one, else the drawn cell's own.
template <class Pick>
std::optional<SegmentBorder> side_border(const scene::TableContent& table, std::size_t row, std::size_t column,
                                         const scene::PreparedTableCell& drawn, Pick pick) {
  // A covered cell inside a merged area can state its own outer border. An explicit absence of a
  // line counts as stated too, so it also stops the fallback to the drawn cell.
  if (const auto* covered = cell_at(table, row, column))
    if (auto b = border_of(pick(*covered))) return b;
  return border_of(pick(drawn));
}

PageItem filled_rect(double x0, double y0, double x1, double y1, const scene::Paint& paint) {
  scene::GeometryPath rect = scene::rectangle_path(x0, y0, x1 - x0, y1 - y0);
  return PageItem{scene::Path{std::move(rect.segments), rect.fill_rule, std::nullopt, paint}};
}

}  // namespace

std::vector<double> cumulative_offsets(std::span<const double> lengths) {
  std::vector<double> out;
  out.reserve(lengths.size() + 1);
  double sum = 0;
  out.push_back(0);
  for (double v : lengths) {
    // Offsets therefore never decrease: lengths 10, -5 and 20 give 0, 10, 10 and 30.
    sum += v > 0 ? v : 0;  // NaN adds nothing
    out.push_back(sum);
  }
  return out;
}

// Mixes all three fields that equality compares. The last step keeps a horizontal and a vertical
// segment with the same numbers from sharing a hash by construction.
std::size_t BorderKeyHash::operator()(const BorderKey& k) const noexcept {
  std::uint64_t h = k.index * 0x9E3779B97F4A7C15ULL;
  h ^= (k.position + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2));
  h ^= k.horizontal ? 0xA5A5A5A5ULL : 0;
  return static_cast<std::size_t>(h);
}

void merge_cell_border(BorderMap& map, const BorderKey& key, const std::optional<SegmentBorder>& border,
                       BorderSide side) {
  if (!border) return;
  auto [it, inserted] = map.try_emplace(key, PlacedBorder{*border, side});
  if (inserted) return;
  PlacedBorder& stored = it->second;
  bool replace = false;
  // Precedence is compared before width, so an explicit absence of a line with a higher precedence
  // removes a neighbour's line.
  if (border->precedence != stored.border.precedence) {
    replace = border->precedence > stored.border.precedence;
  } else {
    const double entered = drawn_width(*border), kept = drawn_width(stored.border);
    // Where a Bottom border of one row and a Top border of the next meet with equal precedence and
    // width, Top (4) beats Bottom (2), whichever was entered first. A full tie keeps the stored
    // border.
    replace = entered != kept ? entered > kept : side > stored.side;
  }
  if (replace) stored = PlacedBorder{*border, side};
}

std::vector<std::pair<BorderKey, PlacedBorder>> sort_border_segments(const BorderMap& map) {
  std::vector<std::pair<BorderKey, PlacedBorder>> out(map.begin(), map.end());
  // The map has no defined iteration order, so sorting makes the output repeatable. Keys are
  // unique, so no two segments tie.
  std::ranges::sort(out, [](const auto& a, const auto& b) {
    return std::tuple(a.first.horizontal, a.first.index, a.first.position) <
           std::tuple(b.first.horizontal, b.first.index, b.first.position);
  });
  return out;
}

namespace {

// What one pass over the cells draws, and the height each row needs for
// the text of its cells.
struct CellPass {
  // Kept apart so that every fill can be drawn before any text; otherwise a later cell's fill
  // could cover text running out of an earlier cell.
  std::vector<PageItem> fills, texts;
  BorderMap borders;
  std::vector<double> needed;  // per row, from cells spanning that row only
  std::vector<std::tuple<std::size_t, std::size_t, double>> span_needs;  // (first row, rows, height)
};

// Makes one pass with fixed offsets: `xs` in visual columns from left to right, `ys` by row, each
// one entry longer than its count. It does not change row heights, only records what the cells
// need for `grow_rows`.
std::expected<CellPass, RenderError> draw_cells(const DrawContext& context, const scene::TableContent& table,
                                                const ParagraphDirectionLists* cell_directions,
                                                const std::vector<double>& xs, const std::vector<double>& ys) {
  const bool rtl = table.right_to_left;
  const std::size_t ncols = xs.size() - 1, nrows = table.rows.size();
  CellPass pass;
  pass.needed.assign(nrows, 0.0);
  std::size_t cell_counter = 0;
  for (std::size_t r = 0; r < nrows; ++r) {
    const auto& cells = table.rows[r].cells;
    // The counter also advances for cells skipped below, because `cell_directions` has an entry
    // for covered cells too.
    for (std::size_t c = 0; c < cells.size(); ++c, ++cell_counter) {
      const scene::PreparedTableCell& cell = cells[c];
      if (cell.h_merge || cell.v_merge || c >= ncols) continue;
      // A span of 0 counts as 1, and a span past the table's edge is cut: in a table of 3 rows, a
      // span of 4 starting at row 2 becomes 1. This keeps the `ys` and `xs` lookups below in
      // range.
      const std::size_t rowspan = std::min<std::size_t>(nrows - r, std::max<std::uint32_t>(cell.row_span, 1));
      const std::size_t colspan = std::min<std::size_t>(ncols - c, std::max<std::uint32_t>(cell.grid_span, 1));
      // The leftmost visual column of the cell. In a right-to-left table with 4 columns, a cell at
      // column 0 spanning 2 gets 2 and so runs from `xs[2]` to `xs[4]`.
      const std::size_t v = rtl ? (ncols >= c + colspan ? ncols - c - colspan : 0) : c;
      const double x0 = xs[v], x1 = xs[v + colspan], y0 = ys[r], y1 = ys[r + rowspan];
      if (cell.fill) pass.fills.push_back(filled_rect(x0, y0, x1, y1, *cell.fill));

      if (cell.text) {
        // The cell box as the text rectangle of a stand-in item, the
        // margins as the body's insets: the text lands in table coordinates.
        scene::SceneItem stand_in;
        stand_in.geometry.kind = scene::SceneGeometry::Kind::PathWithTextBox;
        stand_in.geometry.text_box = {x0, y0, x1 - x0, y1 - y0};
        stand_in.x = x0;
        stand_in.y = y0;
        stand_in.width = x1 - x0;
        stand_in.height = y1 - y0;
        const scene::PreparedTextBody* body = &*cell.text;
        // Declared outside the branch because `body` may point to it until the text is laid out.
        // The body is copied only when its insets differ from the cell's margins.
        std::optional<scene::PreparedTextBody> with_margins;
        if (body->inset_left != cell.margin_left || body->inset_top != cell.margin_top ||
            body->inset_right != cell.margin_right || body->inset_bottom != cell.margin_bottom) {
          with_margins = *body;
          with_margins->inset_left = cell.margin_left;
          with_margins->inset_top = cell.margin_top;
          with_margins->inset_right = cell.margin_right;
          with_margins->inset_bottom = cell.margin_bottom;
          body = &*with_margins;
        }
        // Stays empty when no directions were passed for this cell; otherwise it holds just this
        // cell's list.
        ParagraphDirectionLists directions;
        if (cell_directions && cell_counter < cell_directions->size())
          directions.push_back((*cell_directions)[cell_counter]);
        auto drawn = context.lay_out_text(stand_in, *body, &directions);
        KAVLO_TRY(drawn);
        if (context.diagnostics)
          for (auto& d : drawn->layout.diagnostics) context.diagnostics->push_back(std::move(d));
        if (!drawn->rotated) {
          // A row is at least as tall as the text of its cells with their
          // margins: a stated height is a minimum, as when the table was
          // edited, and a row of height 0 takes the height of its text.
          const double need = drawn->layout.total_height + cell.margin_top + cell.margin_bottom;
          // An infinite or NaN need would spoil the offset of every row below, so it is not
          // recorded.
          if (std::isfinite(need)) {
            if (rowspan == 1)
              pass.needed[r] = std::max(pass.needed[r], need);
            else
              pass.span_needs.emplace_back(r, rowspan, need);
          }
        }
        // Takes the drawing over, so its diagnostics, `rotated` and height have to be read before
        // this point.
        append_text_items(pass.texts, std::move(*drawn));
      }

      // One top and one bottom segment per spanned column, so each can meet a different neighbour.
      // The cell is looked up by stored column `a`, the key uses visual column `p`. The pickers
      // return references because the border keeps a pointer to the line.
      for (std::size_t a = c; a < c + colspan; ++a) {
        const std::uint64_t p = rtl ? ncols - a - 1 : a;
        merge_cell_border(pass.borders, {r, true, p},
                          side_border(table, r, a, cell, [](const auto& x) -> const auto& { return x.top; }),
                          BorderSide::Top);
        // The bottom edge uses the row boundary after the span, the same key a cell starting in
        // that row enters for its top.
        merge_cell_border(pass.borders, {r + rowspan, true, p},
                          side_border(table, r + rowspan - 1, a, cell,
                                      [](const auto& x) -> const auto& { return x.bottom; }),
                          BorderSide::Bottom);
      }
      // `left` and `right` are visual sides, so in a right-to-left table the left edge belongs to
      // the last stored column of the span.
      std::size_t a_left = c, a_right = c + colspan - 1;
      if (rtl) std::swap(a_left, a_right);
      for (std::size_t m = r; m < r + rowspan; ++m) {
        merge_cell_border(pass.borders, {v, false, m},
                          side_border(table, m, a_left, cell, [](const auto& x) -> const auto& { return x.left; }),
                          BorderSide::Left);
        merge_cell_border(pass.borders, {v + colspan, false, m},
                          side_border(table, m, a_right, cell, [](const auto& x) -> const auto& { return x.right; }),
                          BorderSide::Right);
      }
    }
  }
  return pass;
}

// The row heights grown to what the cells need: single-row cells first,
// then a spanning cell that needs more than its rows give grows its last row.
// True when some row grew.
bool grow_rows(std::vector<double>& heights, const CellPass& pass) {
  bool grew = false;
  for (std::size_t r = 0; r < heights.size(); ++r) {
    const double stated = heights[r] > 0 ? heights[r] : 0;  // NaN counts as 0
    // The tolerance keeps rounding from causing a second layout: a need of 20.005 leaves a row of
    // 20 alone.
    if (pass.needed[r] > stated + kRowTolerance) {
      heights[r] = pass.needed[r];
      grew = true;
    }
  }
  // Runs after the single-row needs, and each span sees the growth made by earlier ones, so only
  // the height still lacking is added. A need of 65 over rows of 20 and 30 lacks 15, and the last
  // row becomes 45.
  for (const auto& [first, rows, need] : pass.span_needs) {
    double given = 0;
    for (std::size_t m = first; m < first + rows; ++m) given += heights[m] > 0 ? heights[m] : 0;
    if (need > given + kRowTolerance) {
      double& last = heights[first + rows - 1];
      last = (last > 0 ? last : 0) + (need - given);
      grew = true;
    }
  }
  return grew;
}

}  // namespace

std::expected<std::vector<PageItem>, RenderError> draw_table(const DrawContext& context,
                                                             const scene::TableContent& table,
                                                             const ParagraphDirectionLists* cell_directions) {
  std::vector<double> widths = table.column_widths;
  // Reversed so that the offsets run from left to right in visual columns, as `draw_cells`
  // expects.
  if (table.right_to_left) std::ranges::reverse(widths);
  const std::vector<double> xs = cumulative_offsets(widths);
  std::vector<double> heights;
  heights.reserve(table.rows.size());
  for (const auto& row : table.rows) heights.push_back(row.height);
  std::vector<double> ys = cumulative_offsets(heights);
  const std::size_t ncols = widths.size(), nrows = table.rows.size();

  // The context may already hold messages from before this table; dropping those of the first pass
  // must stop at this count.
  const std::size_t diagnostics_before = context.diagnostics ? context.diagnostics->size() : 0;
  auto pass = draw_cells(context, table, cell_directions, xs, ys);
  KAVLO_TRY(pass);
  if (grow_rows(heights, *pass)) {
    // Rows grew: the cells are laid out again in their final boxes, and the
    // messages of the first layout are dropped so each is reported once.
    if (context.diagnostics) context.diagnostics->resize(diagnostics_before);
    ys = cumulative_offsets(heights);
    // Replaces the whole first pass, since its fills, texts and borders were placed with the old
    // offsets. The needs recorded this time are not used, so there are at most two passes.
    pass = draw_cells(context, table, cell_directions, xs, ys);
    KAVLO_TRY(pass);
  }
  std::vector<PageItem>& fills = pass->fills;
  std::vector<PageItem>& texts = pass->texts;
  const BorderMap& borders = pass->borders;

  std::vector<PageItem> out;
  const auto segments = sort_border_segments(borders);
  out.reserve(fills.size() + texts.size() + segments.size() + 1);
  if (table.background)
    out.push_back(filled_rect(0, 0, xs[ncols], ys[nrows], *table.background));
  for (auto& item : fills) out.push_back(std::move(item));
  for (auto& item : texts) out.push_back(std::move(item));
  for (const auto& [key, placed] : segments) {
    // The winning border was an explicit absence of a line, so the segment stays empty.
    if (!placed.border.line) continue;
    scene::PagePoint from, to;
    // `index` picks the boundary the line lies on and `position` the column or row it runs along.
    // Positions stay below the column or row count, so `position + 1` is still a valid offset.
    if (key.horizontal) {
      from = {xs[key.position], ys[key.index]};
      to = {xs[key.position + 1], ys[key.index]};
    } else {
      from = {xs[key.index], ys[key.position]};
      to = {xs[key.index], ys[key.position + 1]};
    }
    scene::Path line;
    line.segments.resize(2);
    line.segments[0].kind = scene::PathSegmentKind::Move;
    line.segments[0].points[0] = {from.x, from.y};
    line.segments[1].kind = scene::PathSegmentKind::Line;
    line.segments[1].points[0] = {to.x, to.y};
    line.stroke = *placed.border.line;
    out.push_back(PageItem{std::move(line)});
  }
  return out;
}

}  // namespace kavlo::render
