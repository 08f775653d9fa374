// Glyph painting: outlines drawn from the faces of the page font table
// through HarfBuzz's draw callbacks, with the entry's variation settings,
// synthetic italic (a shear about the item's origin) and synthetic bold (an
// outline stroke of font size / 24 points). Faces are parsed once per page
// and each glyph's outline is kept as a Cairo path in font units.
#include <hb-ot.h>
#include <hb.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "raster/painter.h"
#include "text/fonts/hb_handles.h"

namespace kavlo::raster::detail {

// One glyph outline in font units; empty when the glyph draws nothing.
struct GlyphOutline {
  // Cairo's own path layout: a header for each operation, followed by the points it uses.
  std::vector<cairo_path_data_t> data;
};

// A page font ready to draw: the face cache holds one per font entry.
struct GlyphFace {
  // Stays false unless load reaches its end, so a face that failed is remembered as unusable and
  // not parsed again.
  bool usable = false;
  text::FontHandle font;
  double units_per_em = 0;
  // Filled on demand by FaceCache::outline, keyed by glyph id; glyphs that draw nothing are kept
  // too, as empty outlines.
  std::unordered_map<std::uint16_t, GlyphOutline> outlines;
};

namespace {

// Negative because y grows downwards on the page: a point 100 above the origin has y = -100 and
// moves 21.26 to the right.
constexpr double kItalicShear = -0.21255656;

// Collects HarfBuzz's draw calls as Cairo path data, quadratics raised to
// cubics, with the bounding box of every point.
struct OutlineSink {
  std::vector<cairo_path_data_t>* data;
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool any = false;

  void point(double x, double y) {
    // The first point sets the box. Starting from the zeros would pull the origin into the box of
    // a glyph that does not touch it.
    if (!any) {
      min_x = max_x = x;
      min_y = max_y = y;
      any = true;
    }
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
  void op(cairo_path_data_type_t type, std::initializer_list<std::pair<double, double>> points) {
    cairo_path_data_t header;
    header.header.type = type;
    // Cairo counts the header in the length, so a curve with three points has length 4.
    header.header.length = static_cast<int>(points.size()) + 1;
    data->push_back(header);
    for (const auto& [x, y] : points) {
      cairo_path_data_t p;
      p.point.x = x;
      p.point.y = y;
      data->push_back(p);
      // Control points count too, so the box may be larger than the visible curve but never
      // smaller.
      point(x, y);
    }
  }
};

void move_to(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
  static_cast<OutlineSink*>(d)->op(CAIRO_PATH_MOVE_TO, {{x, y}});
}
void line_to(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
  static_cast<OutlineSink*>(d)->op(CAIRO_PATH_LINE_TO, {{x, y}});
}
// A cubic equals the quadratic when each of its control points lies two thirds of the way from an
// end point to the quadratic's one. From (0,0) with control (30,60) to (60,0), they are (20,40)
// and (40,40). The start point comes from HarfBuzz's draw state, as the callback does not receive
// it.
void quadratic_to(hb_draw_funcs_t*, void* d, hb_draw_state_t* st, float cx, float cy, float x, float y, void*) {
  const double x0 = st->current_x, y0 = st->current_y;
  static_cast<OutlineSink*>(d)->op(CAIRO_PATH_CURVE_TO, {{x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0)},
                                                         {x + 2.0 / 3 * (cx - x), y + 2.0 / 3 * (cy - y)},
                                                         {x, y}});
}
void cubic_to(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
              float y, void*) {
  static_cast<OutlineSink*>(d)->op(CAIRO_PATH_CURVE_TO, {{c1x, c1y}, {c2x, c2y}, {x, y}});
}
// Closing has no points, so only a header is added and the box stays as it is.
void close_path(hb_draw_funcs_t*, void* d, hb_draw_state_t*, void*) {
  auto* sink = static_cast<OutlineSink*>(d);
  cairo_path_data_t header;
  header.header.type = CAIRO_PATH_CLOSE_PATH;
  header.header.length = 1;
  sink->data->push_back(header);
}

hb_draw_funcs_t* draw_funcs() {
  // Built on the first call, which C++ makes thread-safe for a local static, then made immutable
  // and shared until the program ends.
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(f, move_to, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(f, line_to, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(f, quadratic_to, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(f, cubic_to, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(f, close_path, nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

}  // namespace

class FaceCache {
 public:
  // Only borrows the font table, which must outlive the cache: entries are returned by pointer and
  // font bytes are read in place.
  explicit FaceCache(std::span<const scene::PageFont> fonts) : fonts_(fonts) {}

  // The face of the first entry with `id`, parsed with its variations; null
  // when there is none or it cannot be used.
  GlyphFace* face(std::uint32_t id, const scene::PageFont** entry) {
    // The table size stands for "not found", since it can never be a valid index.
    std::size_t index = fonts_.size();
    for (std::size_t i = 0; i < fonts_.size(); ++i)
      if (fonts_[i].font_id == id) {
        index = i;
        break;
      }
    if (index == fonts_.size()) return nullptr;
    *entry = &fonts_[index];
    // Keyed by table position. try_emplace adds a face only once, so load runs on the first
    // request alone, whether it succeeds or not.
    auto [it, fresh] = faces_.try_emplace(index);
    if (fresh) load(fonts_[index], it->second);
    return it->second.usable ? &it->second : nullptr;
  }

  const GlyphOutline& outline(GlyphFace& face, std::uint16_t glyph) {
    auto [it, fresh] = face.outlines.try_emplace(glyph);
    // An empty outline in the cache is a valid answer too, so a blank glyph is not traced again.
    if (!fresh) return it->second;
    GlyphOutline& outline = it->second;
    OutlineSink sink{&outline.data};
    hb_font_get_glyph_shape(face.font.get(), glyph, draw_funcs(), &sink);
    // A glyph whose box leaves 16-bit integers draws nothing.
    if (!sink.any || sink.min_x < -32768 || sink.min_y < -32768 || sink.max_x > 32767 || sink.max_y > 32767)
      outline.data.clear();
    // The reference stays valid while other glyphs are added, as unordered_map does not move its
    // elements when it grows.
    return outline;
  }

 private:
  static void load(const scene::PageFont& entry, GlyphFace& face) {
    const std::string_view bytes = entry.data.view();
    // HarfBuzz takes the length as an unsigned int, so larger data would be cut short by the cast.
    if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) return;
    // Read-only mode wraps the bytes without copying them, so the font entry's data must live as
    // long as the face.
    hb_blob_t* blob = hb_blob_create_or_fail(bytes.data(), static_cast<unsigned>(bytes.size()),
                                             HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    if (blob == nullptr) return;
    hb_face_t* hb_face = hb_face_create(blob, entry.collection_index);
    // The face holds its own reference to the blob, so ours can go now; the same holds for the
    // face once the font is created below.
    hb_blob_destroy(blob);
    const unsigned upem = hb_face_get_upem(hb_face);
    // HarfBuzz answers unreadable data with an empty face and not with null, so the glyph count is
    // what reveals it. A zero upem would later be a divisor.
    if (hb_face_get_glyph_count(hb_face) == 0 || upem == 0) {
      hb_face_destroy(hb_face);
      return;
    }
    std::vector<hb_variation_t> variations;
    for (const auto& setting : entry.variations) {
      hb_ot_var_axis_info_t info;
      // One setting that is not finite or names an axis the font lacks rejects the whole face,
      // rather than drawing it with the wrong variation.
      if (!std::isfinite(setting.value) || !hb_ot_var_find_axis_info(hb_face, setting.tag, &info)) {
        hb_face_destroy(hb_face);
        return;
      }
      variations.push_back({setting.tag, setting.value});
    }
    face.font.reset(hb_font_create(hb_face));
    hb_face_destroy(hb_face);
    // With the scale equal to the units per em, outlines come out in font units, so one cached
    // outline serves every font size.
    hb_font_set_scale(face.font.get(), static_cast<int>(upem), static_cast<int>(upem));
    if (!variations.empty())
      hb_font_set_variations(face.font.get(), variations.data(), static_cast<unsigned>(variations.size()));
    face.units_per_em = upem;
    face.usable = true;
  }

  std::span<const scene::PageFont> fonts_;
  std::unordered_map<std::size_t, GlyphFace> faces_;
};

// The shared pointer records how to delete the cache here, where the class is complete, so callers
// can hold one without its definition.
std::shared_ptr<FaceCache> make_face_cache(std::span<const scene::PageFont> fonts) {
  return std::make_shared<FaceCache>(fonts);
}

namespace {

// The current glyph path stroked as the run's outline asks: its width in
// points (`scale` font units to the point), a width of 0 a hairline one
// pixel wide; the fill colour is set back afterwards.
void stroke_glyph_outline(cairo_t* cr, const cairo_matrix_t& glyph, const text::TextOutline& outline, float scale) {
  // Points become font units, since the glyph matrix is in force while stroking: 1.2 points at a
  // scale of 0.012 are 100 units.
  const double width = outline.width / scale;
  if (!std::isfinite(width) || width < 0) return;
  // Holds a reference to the fill pattern, which setting the stroke colour would otherwise
  // release. It is dropped again once the pattern is back as the source.
  cairo_pattern_t* fill = cairo_pattern_reference(cairo_get_source(cr));
  cairo_set_source_rgba(cr, color_byte(outline.color.r), color_byte(outline.color.g), color_byte(outline.color.b),
                        color_byte(outline.color.a));
  cairo_set_line_width(cr, visible_stroke_width(glyph, std::abs(width)));
  cairo_set_miter_limit(cr, 4);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  // Join 1 is round and 2 is bevel; every other value falls back to miter.
  cairo_set_line_join(cr, outline.join == 1   ? CAIRO_LINE_JOIN_ROUND
                          : outline.join == 2 ? CAIRO_LINE_JOIN_BEVEL
                                              : CAIRO_LINE_JOIN_MITER);
  cairo_stroke_preserve(cr);
  cairo_set_source(cr, fill);
  cairo_pattern_destroy(fill);
}

}  // namespace

void paint_glyph_item(PaintState& state, Canvas& canvas, const GlyphView& item, const cairo_matrix_t& m) {
  const auto x_offsets = item.x_offsets, y_offsets = item.y_offsets, y_advances = item.y_advances;
  const scene::PageFont* entry = nullptr;
  GlyphFace* face = state.faces->face(item.font_id, &entry);
  // Without a usable face the item draws nothing, and painting of the page goes on without an
  // error.
  if (face == nullptr || item.glyph_ids.empty()) return;
  // Points per font unit: size 12 with 1000 units per em gives 0.012.
  const float s = static_cast<float>(item.font_size / face->units_per_em);
  const double size = item.font_size;
  // A scale of 0 would flatten the glyphs and is a divisor for the stroke widths below.
  if (!std::isfinite(s) || s == 0 || !std::isfinite(item.origin.x) || !std::isfinite(item.origin.y)) return;
  cairo_t* cr = canvas.cr;
  cairo_save(cr);
  cairo_set_source_rgba(cr, color_byte(item.color.red), color_byte(item.color.green), color_byte(item.color.blue),
                        color_byte(item.color.alpha));
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  const double x0 = static_cast<float>(item.origin.x), y0 = static_cast<float>(item.origin.y);
  double pen_x = x0, pen_y = y0;
  for (std::size_t i = 0; i < item.glyph_ids.size(); ++i) {
    // Offset and advance lists may be shorter than the glyph list; a missing entry counts as 0.
    // Vertical values are subtracted, as they point up while page y points down.
    const double x = pen_x + (i < x_offsets.size() ? x_offsets[i] : 0);
    const double y = pen_y - (i < y_offsets.size() ? y_offsets[i] : 0);
    const GlyphOutline& outline = state.faces->outline(*face, item.glyph_ids[i]);
    if (!outline.data.empty() && std::isfinite(x) && std::isfinite(y)) {
      cairo_matrix_t place;
      // The shear is placed between the item's origin and the step to the glyph, so the whole run
      // slants as one: a glyph raised by 10 also moves about 2.1 to the right.
      if (entry->synthetic_italic) {
        cairo_matrix_t shear, step;
        cairo_matrix_init_translate(&place, x0, y0);
        cairo_matrix_init(&shear, 1, 0, kItalicShear, 1, 0, 0);
        place = compose(place, shear);
        cairo_matrix_init_translate(&step, x - x0, y - y0);
        place = compose(place, step);
      } else {
        cairo_matrix_init_translate(&place, x, y);
      }
      place = compose(m, place);
      cairo_matrix_t glyph;
      // The negative y scale turns the font's upward y axis into the page's downward one.
      cairo_matrix_init_scale(&glyph, s, -s);
      glyph = compose(place, glyph);
      if (set_matrix(cr, glyph)) {
        // A path header laid over the cached data, with no copy. Cairo only reads it when
        // appending, hence the const_cast, and it must not go to cairo_path_destroy, as the cache
        // owns the data.
        cairo_path_t path{CAIRO_STATUS_SUCCESS, const_cast<cairo_path_data_t*>(outline.data.data()),
                          static_cast<int>(outline.data.size())};
        cairo_new_path(cr);
        cairo_append_path(cr, &path);
        if (!item.filled) {
          // Hollow glyphs: only the outline below shows.
        } else if (entry->synthetic_bold) {
          cairo_fill_preserve(cr);
          // The stroke is size / 24 points wide whatever the units per em.
          cairo_set_line_width(cr, bounded_stroke_width(glyph, std::abs(size / 24 / s)));
          // For size 12 and 1000 units per em the width is 12 / 24 / 0.012, about 41.7 font units
          // or half a point; the stroke uses the fill colour and thickens the glyph on both sides
          // of its edge.
          cairo_set_miter_limit(cr, 4);
          cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
          cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
          if (std::isfinite(size / 24 / s)) cairo_stroke_preserve(cr);
        } else {
          cairo_fill_preserve(cr);
        }
        // Drawn after the fill so that it lies on top. It reuses the current path, which is why
        // the fill and stroke calls above are the preserving ones.
        if (item.outline) stroke_glyph_outline(cr, glyph, *item.outline, s);
        cairo_new_path(cr);
      }
    }
    // Outside the drawing test, so a blank or skipped glyph, such as a space, still moves the pen.
    if (i < item.x_advances.size()) pen_x += item.x_advances[i];
    if (i < y_advances.size()) pen_y -= y_advances[i];
  }
  cairo_restore(cr);
}

}  // namespace kavlo::raster::detail
