// Draws every preset shape with its default adjustments into one PNG: a grid
// of cells, each the preset at 100 x 60 (path space mapped onto the cell as
// the path's own w and h ask), filled and outlined as the path's fill and
// stroke flags say, with its name underneath.
//
//   preset_contact_sheet OUT.png
#include <cairo.h>

#include <cstdio>
#include <string>

#include "dml/geometry/adjustments.h"

namespace geo = kavlo::dml::geometry;

namespace {

// A cell is 150 x 110 and the shape box 100 x 60, which leaves 25 on each side and room for the
// name below the box.
constexpr int kColumns = 12, kCellW = 150, kCellH = 110, kShapeW = 100, kShapeH = 60;

// Draws one preset with the top left corner of its box at (x0, y0). A name without a definition,
// or geometry that fails to evaluate, leaves a red frame in place of the shape, so the sheet still
// shows which cell failed.
void draw_preset(cairo_t* cr, std::string_view name, double x0, double y0) {
  auto definition = geo::preset_definition(name);
  auto preset = geo::new_preset_geometry(name);
  auto evaluated = geo::evaluate_preset_geometry(*preset, kShapeW, kShapeH);
  if (!definition || !evaluated) {
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, x0, y0, kShapeW, kShapeH);
    cairo_stroke(cr);
    return;
  }
  const auto& paths = (*definition)->geometry.path_list.paths;
  // Evaluated paths are paired by index with the definition's paths: the points come from the
  // first, while the size, fill and stroke flags come from the second. The two lists must keep the
  // same order.
  for (std::size_t i = 0; i < evaluated->paths.size(); ++i) {
    const auto& model = paths[i];
    // Each axis is scaled on its own. An absent or zero w or h gives scale 1, so those points are
    // taken as already measured in the 100 x 60 box.
    double sx = model.w && *model.w > 0 ? kShapeW / *model.w : 1;
    double sy = model.h && *model.h > 0 ? kShapeH / *model.h : 1;
    cairo_new_path(cr);
    for (const auto& s : evaluated->paths[i]) {
      auto px = [&](int k) { return x0 + s.points[k].x * sx; };
      auto py = [&](int k) { return y0 + s.points[k].y * sy; };
      switch (s.kind) {
        case geo::SegmentKind::Move: cairo_move_to(cr, px(0), py(0)); break;
        case geo::SegmentKind::Line: cairo_line_to(cr, px(0), py(0)); break;
        case geo::SegmentKind::Cubic: cairo_curve_to(cr, px(0), py(0), px(1), py(1), px(2), py(2)); break;
        case geo::SegmentKind::ClosePath: cairo_close_path(cr); break;
      }
    }
    // An absent flag means yes for both fill and stroke; only an explicit "none" or false turns it
    // off.
    bool fill = !model.fill || *model.fill != "none";
    bool stroke = !model.stroke || *model.stroke;
    // Plain fills use 0.55, the darkened ones 0.4 and other modes 0.7. Red, for example, becomes
    // 0.44 when darkened and 0.4925 when plain.
    double shade = !model.fill || *model.fill == "norm" ? 0.55 : *model.fill == "darken" || *model.fill == "darkenLess" ? 0.4 : 0.7;
    if (fill) {
      cairo_set_source_rgb(cr, 0.35 * shade + 0.3, 0.55 * shade + 0.3, 0.9 * shade + 0.1);
      // cairo_fill consumes the current path, so the preserving form is needed when the outline is
      // still to be stroked.
      stroke ? cairo_fill_preserve(cr) : cairo_fill(cr);
    }
    if (stroke) {
      cairo_set_source_rgb(cr, 0.1, 0.15, 0.3);
      cairo_set_line_width(cr, 1.2);
      cairo_stroke(cr);
    }
    // A path neither filled nor stroked is still current here; left in place, it would be stroked
    // along with the next cell's frame.
    cairo_new_path(cr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: preset_contact_sheet OUT.png\n");
    return 2;
  }
  const int count = static_cast<int>(geo::preset_count());
  // Rounds up, so a partly filled last row gets its space: 25 presets give 36 / 12 = 3 rows, 24
  // give 35 / 12 = 2.
  const int rows = (count + kColumns - 1) / kColumns;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kColumns * kCellW, rows * kCellH);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 9);
  for (int i = 0; i < count; ++i) {
    std::string name(geo::preset_name(static_cast<std::size_t>(i)));
    // Cells fill row by row. Index 13 is column 1, row 1, so x0 = 150 + 25 = 175 and y0 = 110 + 14
    // = 124.
    double x0 = (i % kColumns) * kCellW + (kCellW - kShapeW) / 2.0, y0 = (i / kColumns) * kCellH + 14;
    // The grey box goes down before the shape, so parts of a shape that reach outside its nominal
    // bounds can be seen.
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    cairo_set_line_width(cr, 0.5);
    cairo_rectangle(cr, x0, y0, kShapeW, kShapeH);
    cairo_stroke(cr);
    draw_preset(cr, name, x0, y0);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, name.c_str(), &extents);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // Centres the name on the whole cell rather than the box; a name wider than 150 runs over into
    // the neighbouring cells.
    cairo_move_to(cr, (i % kColumns) * kCellW + (kCellW - extents.width) / 2, y0 + kShapeH + 24);
    cairo_show_text(cr, name.c_str());
  }
  cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return status == CAIRO_STATUS_SUCCESS ? 0 : 1;
}
