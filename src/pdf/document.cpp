// The document writer: each page's objects numbered and written as the page
// comes, then the fonts, the document's own objects, the cross-reference
// table and the trailer.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "base/sha256.h"
#include "pdf/content.h"
#include "pdf/fonts.h"
#include "pdf/metadata.h"
#include "pdf/names.h"
#include "pdf/pdf.h"
#include "pdf/syntax.h"
#include "pdf/walk.h"
#include "scene/paint.h"

namespace kavlo::pdf {

using namespace detail;

// The counter of object numbers (kept by the file writer, so outside the
// file's anonymous namespace).
class Allocator {
 public:
  std::uint32_t next() {
    // Beyond two thousand million objects the file cannot be written; the
    // memory such a document needs runs out long before.
    if (counter_ >= 0x7FFFFFFFu) throw std::bad_alloc();
    return counter_++;
  }

 private:
  std::uint32_t counter_ = 5;
};

namespace {

Matrix page_flip(double height) { return {1, 0, 0, -1, 0, height}; }

// The opacities below 1 met, as bits, in the order met; neighbours are
// often equal (the cells of one gradient grid, the runs of one paragraph),
// so a repeat of the last one is not added again.
struct AlphaList {
  std::vector<std::uint32_t> bits;
  void add(double a) {
    const float f = clamp_alpha(a);
    if (!(f < 1)) return;
    const std::uint32_t b = alpha_bits(f);
    if (bits.empty() || bits.back() != b) bits.push_back(b);
  }
};

void collect_item_alphas(const std::vector<scene::PageItem>& items, AlphaList& out) {
  auto add = [&](double a) { out.add(a); };
  auto add_paint = [&](const scene::Paint& p) {
    if (const auto* s = std::get_if<scene::SolidPaint>(&p)) add(s->alpha);
    if (const auto* g = std::get_if<scene::ColorGridPaint>(&p))
      for (const auto& c : g->cells) add(c.alpha);
  };
  for (const scene::PageItem& item : items) {
    if (const auto* pg = item.get<scene::PositionedGlyphs>()) {
      if (!pg->glyph_ids.empty() || !pg->text.empty()) add(pg->color.alpha);
    } else if (const auto* run = item.get<scene::GlyphRun>()) {
      if (!run->glyph_ids.empty() || !run->text.empty()) add(run->color.alpha);
    } else if (const auto* line = item.get<scene::Line>()) {
      add(line->color.alpha);
    } else if (const auto* rect = item.get<scene::SolidRect>()) {
      add(rect->color.alpha);
    } else if (const auto* path = item.get<scene::Path>()) {
      if (path->fill) add_paint(*path->fill);
      if (path->stroke) add_paint(path->stroke->paint);
    } else if (const auto* tg = item.get<scene::TransformGroup>()) {
      add(tg->opacity);
      collect_item_alphas(tg->children, out);
    } else if (const auto* g = item.get<scene::Group>()) {
      collect_item_alphas(g->children, out);
    }
  }
}

// The distinct opacities below 1 of the page, as bits, in increasing order.
std::vector<std::uint32_t> page_alphas(const scene::PageModel& page) {
  AlphaList out;
  if (page.background) {
    if (const auto* s = std::get_if<scene::SolidPaint>(&*page.background)) {
      out.add(s->alpha);
    } else if (const auto* g = std::get_if<scene::ColorGridPaint>(&*page.background)) {
      for (const auto& c : g->cells) out.add(c.alpha);
    }
  }
  collect_item_alphas(page.items, out);
  std::sort(out.bits.begin(), out.bits.end());
  out.bits.erase(std::unique(out.bits.begin(), out.bits.end()), out.bits.end());
  return std::move(out.bits);
}

bool grid_valid(const scene::ColorGridPaint& g) {
  const std::uint64_t cells = std::uint64_t{g.width} * g.height;
  if (g.width == 0 || g.height == 0 || cells > 65536 || g.cells.size() != cells) return false;
  if (!std::isfinite(g.x) || !std::isfinite(g.y) || !std::isfinite(g.rect_width) || !std::isfinite(g.rect_height))
    return false;
  if (!(g.rect_width > 0) || !(g.rect_height > 0)) return false;
  // A tile step that is zero in single precision cannot be written.
  if (static_cast<float>(g.rect_width) == 0 || static_cast<float>(g.rect_height) == 0) return false;
  auto unit = [](double v) { return std::isfinite(v) && v >= 0 && v <= 1; };
  for (const auto& c : g.cells)
    if (!unit(c.red) || !unit(c.green) || !unit(c.blue) || !unit(c.alpha)) return false;
  return true;
}

// The bytes of a list of numbers, as keys of shared objects.
template <class T>
void append_bits(std::string& key, T value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string matrix_key(const Matrix& m) {
  std::string key;
  for (const double v : m) append_bits(key, static_cast<float>(v));
  return key;
}

// The soft mask of a gradient whose stops are not all opaque: its alpha as
// a grey shading (shared by equal ones, under the colour shading's geometry),
// and a luminosity group and graphics state of the record's own, over `box`.
void register_alpha_mask(const std::vector<PaintStop>& stops, const std::string& shading_key,
                         const std::array<double, 4>& box, Allocator& alloc, PaintRegistry& registry,
                         PaintRecord& r) {
  if (std::all_of(stops.begin(), stops.end(), [](const PaintStop& s) { return s.alpha >= 1; })) return;
  std::vector<PaintStop> grey = stops;
  for (PaintStop& s : grey) s.red = s.green = s.blue = s.alpha = s.alpha;
  // The geometry part of the colour key, then the alphas.
  std::string key = "M" + shading_key.substr(0, 1 + 4 * r.coords.size() + 1);
  for (const auto& s : grey) {
    append_bits(key, s.red);
    append_bits(key, s.offset);
  }
  if (const auto it = registry.shadings.find(key); it != registry.shadings.end()) {
    r.mask_shading_number = it->second;
  } else {
    r.mask_shading_number = alloc.next();
    r.writes_mask_shading = true;
    if (!inline_shading_function(grey)) r.mask_function_number = alloc.next();
    registry.shadings.emplace(std::move(key), r.mask_shading_number);
    r.mask_stops = std::move(grey);
  }
  r.mask_form_number = alloc.next();
  r.mask_state_number = alloc.next();
  r.mask_name = "SM" + std::to_string(registry.records.size());
  r.mask_box = box;
}

// The pattern that draws object `drawn` under `matrix`: one number for
// each pair, written by the first record that asks for it.
void register_pattern(char kind, std::uint32_t drawn, const Matrix& matrix, Allocator& alloc,
                      PaintRegistry& registry, PaintRecord& r) {
  std::string pattern_key = kind + matrix_key(matrix);
  append_bits(pattern_key, drawn);
  if (const auto it = registry.patterns.find(pattern_key); it != registry.patterns.end()) {
    r.pattern_number = it->second;
  } else {
    r.pattern_number = alloc.next();
    r.writes_pattern = true;
    registry.patterns.emplace(std::move(pattern_key), r.pattern_number);
  }
}

// The image of a grid's cells, one number for equal grids, with a mask
// when any cell is translucent.
void register_grid_cells(const scene::ColorGridPaint& g, Allocator& alloc, PaintRegistry& registry, PaintRecord& r) {
  std::string form_key = "G";
  append_bits(form_key, g.width);
  append_bits(form_key, g.height);
  for (const double v : {g.x, g.y, g.rect_width, g.rect_height}) append_bits(form_key, v);
  for (const auto& c : g.cells)
    for (const double v : {c.red, c.green, c.blue, c.alpha}) append_bits(form_key, v);
  if (const auto it = registry.shadings.find(form_key); it != registry.shadings.end()) {
    r.cells_number = it->second;
  } else {
    r.cells_number = alloc.next();
    r.writes_cells = true;
    const bool translucent =
        std::any_of(g.cells.begin(), g.cells.end(), [](const scene::ColorRgba& c) { return c.alpha < 1; });
    if (translucent) r.cells_mask_number = alloc.next();
    registry.shadings.emplace(std::move(form_key), r.cells_number);
  }
}

void register_paint(const scene::Paint& paint, PaintKey key, const Matrix& matrix, const std::array<double, 4>& box,
                    Allocator& alloc, PaintRegistry& registry) {
  PaintRecord r;
  std::string shading_key;
  auto gradient = [&](const std::vector<scene::GradientStop>& stops) {
    if (stops.empty()) return false;
    r.stops = normalise_stops(stops);
    shading_key.push_back(r.kind == PaintRecord::Kind::Axial ? 'A' : 'R');
    for (const float c : r.coords) append_bits(shading_key, c);
    shading_key.push_back(static_cast<char>((r.extend_start ? 1 : 0) | (r.extend_end ? 2 : 0)));
    for (const auto& s : r.stops) {
      append_bits(shading_key, s.red);
      append_bits(shading_key, s.green);
      append_bits(shading_key, s.blue);
      append_bits(shading_key, s.offset);
    }
    return true;
  };
  if (const auto* l = std::get_if<scene::LinearGradientPaint>(&paint)) {
    r.kind = PaintRecord::Kind::Axial;
    r.coords = {static_cast<float>(l->start.x), static_cast<float>(l->start.y), static_cast<float>(l->end.x),
                static_cast<float>(l->end.y)};
    r.extend_start = l->extend_start;
    r.extend_end = l->extend_end;
    if (!gradient(l->stops)) return;
  } else if (const auto* rg = std::get_if<scene::RadialGradientPaint>(&paint)) {
    r.kind = PaintRecord::Kind::Radial;
    const double radius = std::isfinite(rg->radius) ? std::max(rg->radius, 0.0) : 0.0;
    r.coords = {static_cast<float>(rg->start.x), static_cast<float>(rg->start.y), 0.0f,
                static_cast<float>(rg->end.x),   static_cast<float>(rg->end.y),   static_cast<float>(radius)};
    r.extend_start = rg->extend_start;
    r.extend_end = rg->extend_end;
    if (!gradient(rg->stops)) return;
  } else if (const auto* g = std::get_if<scene::ColorGridPaint>(&paint)) {
    if (!grid_valid(*g)) return;
    r.kind = PaintRecord::Kind::Tiling;
  } else {
    return;
  }

  if (r.kind == PaintRecord::Kind::Tiling) {
    // The cells of a grid are one image that equal grids share; each matrix
    // gets its own tiling pattern that draws it.
    const auto& g = std::get<scene::ColorGridPaint>(paint);
    register_grid_cells(g, alloc, registry, r);
    // The step and box of the pattern come from the grid's rectangle.
    register_pattern('T', r.cells_number, matrix, alloc, registry, r);
    if (r.writes_cells || r.writes_pattern) r.grid = g;
    if (!r.writes_cells) r.grid.cells.clear();
  } else {
    if (const auto it = registry.shadings.find(shading_key); it != registry.shadings.end()) {
      r.shading_number = it->second;
    } else {
      r.shading_number = alloc.next();
      r.writes_shading = true;
      if (!inline_shading_function(r.stops)) r.function_number = alloc.next();
      registry.shadings.emplace(shading_key, r.shading_number);
    }
    register_pattern('S', r.shading_number, matrix, alloc, registry, r);
    if (!r.writes_shading) r.stops.clear();
    register_alpha_mask(normalise_stops(r.kind == PaintRecord::Kind::Axial
                                            ? std::get<scene::LinearGradientPaint>(paint).stops
                                            : std::get<scene::RadialGradientPaint>(paint).stops),
                        shading_key, box, alloc, registry, r);
  }
  r.name = "P" + std::to_string(registry.records.size());
  std::tie(r.page, r.ordinal, r.role) = key;
  r.matrix = matrix;
  registry.index.emplace(key, registry.records.size());
  registry.records.push_back(std::move(r));
}

bool page_draws_notdef(const scene::PageModel& page) {
  bool found = false;
  walk_page_items(page.items, kIdentity, [&](const scene::PageItem& item, const Matrix&) {
    if (found) return;
    if (const auto* run = item.get<scene::GlyphRun>())
      found = std::find(run->glyph_ids.begin(), run->glyph_ids.end(), 0) != run->glyph_ids.end();
    else if (const auto* pg = item.get<scene::PositionedGlyphs>())
      found = std::find(pg->glyph_ids.begin(), pg->glyph_ids.end(), 0) != pg->glyph_ids.end();
  });
  return found;
}

// Transform groups drawn with opacity below 1, in the content writer's order.
void count_opacity_groups(const std::vector<scene::PageItem>& items, std::size_t& count) {
  for (const scene::PageItem& item : items) {
    if (const auto* tg = item.get<scene::TransformGroup>()) {
      if (clamp_alpha(tg->opacity) < 1) ++count;
      count_opacity_groups(tg->children, count);
    } else if (const auto* g = item.get<scene::Group>()) {
      count_opacity_groups(g->children, count);
    }
  }
}

using MarkedContentRefs = std::map<std::uint32_t, std::vector<std::pair<std::uint64_t, std::uint32_t>>>;

void collect_marked_content(const std::vector<scene::PageItem>& items, std::uint64_t page, std::uint32_t& counter,
                            MarkedContentRefs& refs) {
  for (const scene::PageItem& item : items) {
    if (const auto* g = item.get<scene::Group>()) {
      if (g->struct_id != 0 && has_visible_content(item)) refs[g->struct_id].emplace_back(page, counter++);
      collect_marked_content(g->children, page, counter, refs);
    } else if (const auto* tg = item.get<scene::TransformGroup>()) {
      collect_marked_content(tg->children, page, counter, refs);
    }
  }
}

using Position = std::pair<std::uint64_t, std::uint32_t>;

std::optional<Position> first_content_position(const MarkedContentRefs& refs, const scene::StructureTree& tree,
                                               std::uint32_t id) {
  // Iterative over the subtree (the tree was validated: no cycles).
  std::optional<Position> best;
  std::vector<std::uint32_t> stack{id};
  while (!stack.empty()) {
    const std::uint32_t n = stack.back();
    stack.pop_back();
    if (const auto it = refs.find(n); it != refs.end() && !it->second.empty()) {
      const Position p = it->second.front();
      if (!best || p < *best) best = p;
    }
    for (const std::uint32_t c : tree.nodes[n - 1].children) stack.push_back(c);
  }
  return best;
}

std::string sha256_16(std::string_view data) { return base::sha256_bytes(data).substr(0, 16); }

std::string number_array(const std::vector<std::uint32_t>& numbers) {
  std::string s = "[";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i) s += ' ';
    s += reference(numbers[i]);
  }
  return s + "]";
}

std::string real_array(std::initializer_list<double> values) {
  std::string s = "[";
  bool first = true;
  for (const double v : values) {
    if (!first) s += ' ';
    first = false;
    append_real(s, v);
  }
  return s + "]";
}

}  // namespace

namespace detail {

std::vector<PaintStop> normalise_stops(const std::vector<scene::GradientStop>& in) {
  std::vector<PaintStop> stops;
  stops.reserve(in.size() + 2);
  for (const auto& s : in) {
    PaintStop p;
    p.red = s.red;
    p.green = s.green;
    p.blue = s.blue;
    p.alpha = std::isfinite(s.alpha) ? std::clamp(s.alpha, 0.0, 1.0) : 1.0;
    p.offset = std::isnan(s.offset) ? 0 : std::clamp(s.offset, 0.0, 1.0);
    stops.push_back(p);
  }
  std::stable_sort(stops.begin(), stops.end(), [](const PaintStop& x, const PaintStop& y) { return x.offset < y.offset; });
  // The colour and the soft mask shadings interpolate apart: stops that fade
  // in or out are resampled so that the colours mix as if premultiplied.
  if (std::any_of(stops.begin(), stops.end(), [&](const PaintStop& s) { return s.alpha != stops.front().alpha; })) {
    std::vector<scene::GradientStop> sorted;
    sorted.reserve(stops.size());
    for (const PaintStop& s : stops) sorted.push_back({s.red, s.green, s.blue, s.alpha, s.offset});
    stops.clear();
    for (const scene::GradientStop& s : scene::straight_alpha_stops(sorted))
      stops.push_back(PaintStop{s.red, s.green, s.blue, s.offset, s.alpha});
  }
  if (stops.size() == 1) {
    PaintStop a = stops[0], b = stops[0];
    a.offset = 0;
    b.offset = 1;
    stops = {a, b};
  }
  if (stops.front().offset > 0) {
    PaintStop f = stops.front();
    f.offset = 0;
    stops.insert(stops.begin(), f);
  }
  if (stops.back().offset < 1) {
    PaintStop l = stops.back();
    l.offset = 1;
    stops.push_back(l);
  }
  return stops;
}

namespace {

std::string rgb_array(const PaintStop& s) {
  std::string out = "[";
  append_real(out, s.red);
  out += ' ';
  append_real(out, s.green);
  out += ' ';
  append_real(out, s.blue);
  return out + "]";
}

std::string exponential_function(const PaintStop& from, const PaintStop& to) {
  return "<</FunctionType 2 /Domain [0 1] /C0 " + rgb_array(from) + " /C1 " + rgb_array(to) + " /N 1>>";
}

// The spans of the stops that have a width, as pairs of stop indexes.
std::vector<std::size_t> span_starts(const std::vector<PaintStop>& stops) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 1 < stops.size(); ++i)
    if (stops[i + 1].offset > stops[i].offset) starts.push_back(i);
  return starts;
}

}  // namespace

std::optional<std::string> inline_shading_function(const std::vector<PaintStop>& stops) {
  const std::vector<std::size_t> starts = span_starts(stops);
  if (starts.size() > kMaxInlineSpans) return std::nullopt;
  // Normalised stops always run from 0 to 1, so there is at least one span.
  if (starts.size() <= 1) {
    const std::size_t i = starts.empty() ? 0 : starts.front();
    return exponential_function(stops[i], stops[std::min(i + 1, stops.size() - 1)]);
  }
  std::string functions = "[", bounds = "[", encode = "[";
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t i = starts[k];
    if (k) {
      functions += ' ';
      encode += ' ';
    }
    functions += exponential_function(stops[i], stops[i + 1]);
    encode += "0 1";
    if (k) {
      if (k > 1) bounds += ' ';
      append_real(bounds, stops[i].offset);
    }
  }
  return "<</FunctionType 3 /Domain [0 1] /Functions " + functions + "] /Bounds " + bounds + "] /Encode " + encode +
         "]>>";
}

std::string sampled_function_data(const std::vector<PaintStop>& stops) {
  std::string data;
  data.reserve(kFunctionSamples * 3);
  std::size_t k = 0;
  const std::size_t steps = kFunctionSamples - 1;
  for (std::size_t j = 0; j < kFunctionSamples; ++j) {
    const double x = static_cast<double>(j) / steps;
    while (k + 2 < stops.size() && stops[k + 1].offset <= x) ++k;
    const PaintStop& a = stops[k];
    const PaintStop& b = stops[std::min(k + 1, stops.size() - 1)];
    const double gap = b.offset - a.offset;
    const double u = gap > 0 ? std::clamp((x - a.offset) / gap, 0.0, 1.0) : 1.0;
    for (const double c : {a.red + (b.red - a.red) * u, a.green + (b.green - a.green) * u,
                           a.blue + (b.blue - a.blue) * u})
      data += static_cast<char>(static_cast<unsigned char>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0)));
  }
  return data;
}

}  // namespace detail

namespace {

FontObjectNumbers number_font(Allocator& alloc) {
  FontObjectNumbers n;
  n.type0 = alloc.next();
  n.cid_font = alloc.next();
  n.descriptor = alloc.next();
  n.font_file = alloc.next();
  n.to_unicode = alloc.next();
  return n;
}

// `<...>`: the bytes as a hex string.
std::string hex_string(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "<";
  for (const char c : bytes) {
    out += kHex[static_cast<unsigned char>(c) >> 4];
    out += kHex[static_cast<unsigned char>(c) & 15];
  }
  return out + ">";
}

// The digest of a picture's bytes (and their length), by which its
// placements on later pages find its object once the pages that drew it
// are gone.
std::string sha256_key(std::string_view data) { return base::sha256_bytes(data) + std::to_string(data.size()); }

void write_image_object(ObjectWriter& writer, const ImageEntry& entry) {
  const EncodedImage& im = entry.image;
  Dict d;
  d.add("Type", "/XObject").add("Subtype", "/Image");
  d.add("Filter", im.is_jpeg ? "/DCTDecode" : "/FlateDecode");
  if (im.predictor_colors) {
    Dict parms;
    parms.add("Predictor", "15").add("Colors", std::to_string(*im.predictor_colors));
    parms.add("BitsPerComponent", std::to_string(im.bits_per_component)).add("Columns", std::to_string(im.width));
    d.add("DecodeParms", std::move(parms));
  }
  d.add("Width", std::to_string(im.width)).add("Height", std::to_string(im.height));
  d.add("ColorSpace", im.palette.empty() ? pdf_name(im.color_space)
                                         : "[/Indexed /DeviceRGB " + std::to_string(im.palette.size() / 3 - 1) + " " +
                                               hex_string(im.palette) + "]");
  d.add("BitsPerComponent", std::to_string(im.bits_per_component));
  if (im.inverted_cmyk) d.add("Decode", "[1 0 1 0 1 0 1 0]");
  if (entry.mask_number) d.add("SMask", reference(entry.mask_number));
  if (im.is_jpeg) writer.shared_stream_object(entry.number, d, entry.jpeg);
  else writer.stream_object(entry.number, d, im.data);
  if (entry.mask_number) {
    Dict m;
    m.add("Type", "/XObject").add("Subtype", "/Image").add("Filter", "/FlateDecode");
    m.add("Width", std::to_string(im.width)).add("Height", std::to_string(im.height));
    m.add("ColorSpace", "/DeviceGray").add("BitsPerComponent", "8");
    writer.stream_object(entry.mask_number, m, *im.mask);
  }
}

// The box of a path's points (control points included), widened by its
// stroke, in the path's own space; what a soft mask of its paint covers.
std::array<double, 4> path_box(const scene::Path& path) {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const auto& segment : path.segments)
    for (const auto& point : segment.points) {
      if (!std::isfinite(point.x) || !std::isfinite(point.y)) continue;
      x0 = std::min(x0, point.x);
      y0 = std::min(y0, point.y);
      x1 = std::max(x1, point.x);
      y1 = std::max(y1, point.y);
    }
  if (!(x0 <= x1) || !(y0 <= y1)) return {0, 0, 0, 0};
  const double pad = path.stroke && std::isfinite(path.stroke->width) ? std::max(path.stroke->width, 0.0) + 1 : 1;
  return {x0 - pad, y0 - pad, x1 + pad, y1 + pad};
}

// The paints of page backgrounds and of path fills and strokes, and the

// Whether a tiling's numbers can be written: finite, and its cell (twice
// as wide or high where tiles are mirrored) of a size single precision
// keeps above zero.
bool tiling_writable(const scene::ImageTiling& tiling, const scene::PageRect& rect) {
  for (const scene::PageRect& r : {tiling.cell, tiling.area, rect})
    for (const double v : {r.x, r.y, r.width, r.height})
      if (!std::isfinite(v) || std::fabs(v) > 1e15) return false;
  return static_cast<float>(tiling.cell.width) > 0 && static_cast<float>(tiling.cell.height) > 0;
}

// The tiling pattern of each tiled placement: one cell of the picture (and
// its mirrored copies), stepped over the page by the reader.
void write_image_tiling_patterns(ObjectWriter& writer, const ImageRegistry& images) {
  for (const auto& [key, t] : images.tilings) {
    const scene::PageRect& cell = t.tiling.cell;
    const double w = cell.width, h = cell.height;
    const int across = t.tiling.mirror_x ? 2 : 1, down = t.tiling.mirror_y ? 2 : 1;
    const Matrix origin{1, 0, 0, 1, cell.x, cell.y};
    const Matrix m = compose(origin, t.matrix);
    Dict d;
    d.add("Type", "/Pattern").add("PatternType", "1").add("PaintType", "1").add("TilingType", "1");
    d.add("Filter", "/FlateDecode");
    d.add("BBox", real_array({0, 0, across * w, down * h}));
    d.add("XStep", format_real(across * w)).add("YStep", format_real(down * h));
    d.add("Matrix", real_array({m[0], m[1], m[2], m[3], m[4], m[5]}));
    Dict xobjects;
    xobjects.add("I", reference(images.images[t.entry].number));
    Dict res;
    res.add("XObject", std::move(xobjects));
    d.add("Resources", std::move(res));
    std::string content;
    for (int row = 0; row < down; ++row) {
      for (int column = 0; column < across; ++column) {
        const double x = column * w, y = row * h;
        content += "q\n";
        // A mirrored copy turns about its own centre.
        if (column == 1 || row == 1)
          content += format_real(column == 1 ? -1.0 : 1.0) + " 0 0 " + format_real(row == 1 ? -1.0 : 1.0) + " " +
                     format_real(column == 1 ? 2 * x + w : 0.0) + " " + format_real(row == 1 ? 2 * y + h : 0.0) +
                     " cm\n";
        content += format_real(x) + " " + format_real(y) + " " + format_real(w) + " " + format_real(h) + " re W n\n";
        const double ix = t.rect.x - cell.x + x, iy = t.rect.y - cell.y + y;
        content += format_real(t.rect.width) + " 0 0 " + format_real(-t.rect.height) + " " + format_real(ix) + " " +
                   format_real(iy + t.rect.height) + " cm\n/I Do\nQ\n";
      }
    }
    writer.stream_object(t.number, d, deflate(content));
  }
}

// Tiling patterns with their cell images, and shading patterns with their
// shadings and sampled functions.
void write_paint_objects(ObjectWriter& writer, const PaintRegistry& paints) {
  for (const auto& r : paints.records) {
    const std::string matrix = real_array({r.matrix[0], r.matrix[1], r.matrix[2], r.matrix[3], r.matrix[4], r.matrix[5]});
    if (r.kind == PaintRecord::Kind::Tiling) {
      const auto& g = r.grid;
      if (r.writes_cells) {
        // A pixel per cell, rows from the top, drawn without smoothing.
        std::string samples, mask;
        samples.reserve(g.cells.size() * 3);
        auto byte = [](double v) {
          return static_cast<char>(static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)));
        };
        for (const auto& cell : g.cells) {
          samples += byte(cell.red);
          samples += byte(cell.green);
          samples += byte(cell.blue);
          if (r.cells_mask_number) mask += byte(cell.alpha);
        }
        Dict image;
        image.add("Type", "/XObject").add("Subtype", "/Image").add("Filter", "/FlateDecode");
        image.add("Width", std::to_string(g.width)).add("Height", std::to_string(g.height));
        image.add("ColorSpace", "/DeviceRGB").add("BitsPerComponent", "8").add("Interpolate", "false");
        if (r.cells_mask_number) image.add("SMask", reference(r.cells_mask_number));
        writer.stream_object(r.cells_number, image, deflate(samples));
        if (r.cells_mask_number) {
          Dict m;
          m.add("Type", "/XObject").add("Subtype", "/Image").add("Filter", "/FlateDecode");
          m.add("Width", std::to_string(g.width)).add("Height", std::to_string(g.height));
          m.add("ColorSpace", "/DeviceGray").add("BitsPerComponent", "8").add("Interpolate", "false");
          writer.stream_object(r.cells_mask_number, m, deflate(mask));
        }
      }
      if (!r.writes_pattern) continue;
      Dict d;
      d.add("Type", "/Pattern").add("PatternType", "1").add("PaintType", "1").add("TilingType", "1");
      d.add("BBox", real_array({g.x, g.y, g.x + g.rect_width, g.y + g.rect_height}));
      d.add("XStep", format_real(g.rect_width)).add("YStep", format_real(g.rect_height));
      d.add("Matrix", matrix);
      Dict xobjects;
      xobjects.add("Cells", reference(r.cells_number));
      Dict res;
      res.add("XObject", std::move(xobjects));
      d.add("Resources", std::move(res));
      std::string content = "q\n";
      content += format_real(g.rect_width) + " 0 0 " + format_real(-g.rect_height) + " " + format_real(g.x) + " " +
                 format_real(g.y + g.rect_height) + " cm\n/Cells Do\nQ";
      writer.stream_object(r.pattern_number, d, content);
      continue;
    }
    if (r.writes_pattern) {
      Dict pattern;
      pattern.add("Type", "/Pattern").add("PatternType", "2").add("Shading", reference(r.shading_number));
      pattern.add("Matrix", matrix);
      writer.dict_object(r.pattern_number, pattern);
    }
    const auto write_shading = [&](std::uint32_t number, std::uint32_t function_number,
                                   const std::vector<PaintStop>& stops) {
      Dict shading;
      shading.add("ShadingType", r.kind == PaintRecord::Kind::Axial ? "2" : "3");
      std::string coords = "[";
      for (std::size_t i = 0; i < r.coords.size(); ++i) {
        if (i) coords += ' ';
        append_real(coords, r.coords[i]);
      }
      shading.add("Coords", coords + "]").add("ColorSpace", "/DeviceRGB").add("Domain", "[0 1]");
      shading.add("Extend", std::string("[") + (r.extend_start ? "true" : "false") + " " +
                                (r.extend_end ? "true" : "false") + "]");
      if (function_number) {
        shading.add("Function", reference(function_number));
        writer.dict_object(number, shading);
        Dict sampled;
        sampled.add("FunctionType", "0").add("Domain", "[0 1]").add("Range", "[0 1 0 1 0 1]");
        sampled.add("Size", "[" + std::to_string(kFunctionSamples) + "]").add("BitsPerSample", "8");
        sampled.add("Filter", "/FlateDecode");
        writer.stream_object(function_number, sampled, deflate(sampled_function_data(stops)));
      } else {
        shading.add("Function", *inline_shading_function(stops));
        writer.dict_object(number, shading);
      }
    };
    if (r.writes_shading) write_shading(r.shading_number, r.function_number, r.stops);
    if (r.mask_name.empty()) continue;
    if (r.writes_mask_shading) write_shading(r.mask_shading_number, r.mask_function_number, r.mask_stops);
    // The alpha, painted as grey in the item's space (the space the mask is
    // set in), outside the shading black: nothing shows there.
    Dict group;
    group.add("S", "/Transparency").add("CS", "/DeviceRGB");
    Dict shadings;
    shadings.add("Sh", reference(r.mask_shading_number));
    Dict res;
    res.add("Shading", std::move(shadings));
    Dict form;
    form.add("Type", "/XObject").add("Subtype", "/Form");
    form.add("BBox", real_array({r.mask_box[0], r.mask_box[1], r.mask_box[2], r.mask_box[3]}));
    form.add("Group", std::move(group)).add("Resources", std::move(res));
    writer.stream_object(r.mask_form_number, form, "/Sh sh");
    Dict mask;
    mask.add("Type", "/Mask").add("S", "/Luminosity").add("G", reference(r.mask_form_number));
    Dict state;
    state.add("Type", "/ExtGState").add("SMask", std::move(mask));
    writer.dict_object(r.mask_state_number, state);
  }
}

// The link annotation of `link` drawn under `t`, placed at the bounds of its
// transformed rectangle.
Dict link_annotation(const scene::Link& link, const Matrix& t, double H, bool pdfa) {
  const auto& r = link.rect;
  double min_x = std::numeric_limits<double>::infinity(), max_x = -min_x, min_y = min_x, max_y = -min_x;
  for (const auto& [x, y] : {std::pair{r.x, r.y}, std::pair{r.x + r.width, r.y}, std::pair{r.x, r.y + r.height},
                             std::pair{r.x + r.width, r.y + r.height}}) {
    const double px = t[0] * x + t[2] * y + t[4], py = t[1] * x + t[3] * y + t[5];
    if (!std::isnan(px)) {
      min_x = std::min(min_x, px);
      max_x = std::max(max_x, px);
    }
    if (!std::isnan(py)) {
      min_y = std::min(min_y, py);
      max_y = std::max(max_y, py);
    }
  }
  Dict a;
  a.add("Type", "/Annot").add("Subtype", "/Link");
  a.add("Rect", real_array({min_x, H - max_y, max_x, H - min_y}));
  a.add("Border", "[0 0 0]");
  if (pdfa) a.add("F", "4");
  Dict action;
  action.add("S", "/URI").add("URI", literal_string(link.target));
  a.add("A", std::move(action));
  return a;
}

}  // namespace

// What the file keeps while its pages come: the object numbers handed out,
// the registries that outlive a page (pictures, opacity states, shared
// shadings and patterns, font numbers), the glyph sets, and of each page its
// number and height (and, in a tagged file, its marked content).
struct PdfFileWriter::State {
  PdfProfile profile = PdfProfile::Plain;
  bool pdfa = false;
  std::optional<scene::DocumentInfo> info;
  std::vector<scene::OutlineEntry> outline;
  const scene::StructureTree* structure = nullptr;  // tagged files only
  Allocator alloc;
  std::string out;
  ObjectWriter writer{out};
  FontPreparation fonts;
  std::map<std::uint32_t, FontObjectNumbers> font_numbers;
  ImageRegistry images;
  // Each distinct picture (the digest of its bytes, whether its content type
  // names JPEG, and its colour effects): its registry entry, or the text of
  // its refusal.
  struct Seen {
    std::optional<std::size_t> entry;
    std::string refusal;
  };
  std::map<std::pair<std::string, bool>, std::vector<std::pair<media::PictureRecolor, Seen>>> seen_images;
  // The keys of the last pictures met, by their buffer: a layout's or a
  // master's picture is placed on every slide from one buffer, which is then
  // hashed once. The buffers are held, so none is freed and another picture
  // made at its address while it stands here.
  std::vector<std::pair<base::SharedBytes, std::string>> recent_image_keys;
  std::size_t next_recent_key = 0;
  const std::string& image_key(const base::SharedBytes& data);
  AlphaStateTable alpha_table;
  PaintRegistry paints;
  std::vector<std::uint32_t> page_numbers;
  std::vector<double> page_heights;
  // Numbers handed out before the first page: page objects, then content
  // streams, of the pages the caller expects.
  std::vector<std::uint32_t> planned_pages, planned_contents;
  MarkedContentRefs marked_content;
  bool draws_notdef = false;
  std::vector<std::uint32_t> outline_numbers;
  std::uint32_t struct_root = 0;
  std::map<std::uint32_t, std::uint32_t> element_numbers, lbody_numbers;

  void register_images(const scene::PageModel& page, std::size_t p, std::vector<std::string>& diagnostics);
  void register_alphas(const scene::PageModel& page, Dict& states);
  void register_paints(const scene::PageModel& page, std::size_t p);
  void write_page(const scene::PageModel& page, std::size_t p, const std::set<std::uint32_t>& page_fonts,
                  std::vector<std::string>& diagnostics);
  void write_outline();
  void write_structure_tree();
  std::optional<Dict> write_catalog_and_metadata(const std::string& placeholder_id, std::size_t& uuid_at);
};

const std::string& PdfFileWriter::State::image_key(const base::SharedBytes& data) {
  constexpr std::size_t kRecent = 8;
  for (const auto& [bytes, key] : recent_image_keys)
    if (bytes.same_buffer(data)) return key;
  std::pair<base::SharedBytes, std::string> entry{data, sha256_key(data.view())};
  if (recent_image_keys.size() < kRecent) return recent_image_keys.emplace_back(std::move(entry)).second;
  auto& slot = recent_image_keys[next_recent_key];
  next_recent_key = (next_recent_key + 1) % kRecent;
  slot = std::move(entry);
  return slot.second;
}

// Pictures: each distinct picture is encoded once, the first time it is met,
// and its object written at once; every placement of it draws that object.
// A refused one is refused once, with a diagnostic for each placement.
void PdfFileWriter::State::register_images(const scene::PageModel& page, std::size_t p,
                                           std::vector<std::string>& diagnostics) {
  std::uint64_t ordinal = 0;
  const Matrix flip = page_flip(page.height);
  walk_page_items(page.items, kIdentity, [&](const scene::PageItem& item, const Matrix& t) {
    const std::uint64_t at = ordinal++;
    const auto* image = item.get<scene::Image>();
    if (!image) return;
    // A picture without bytes (an empty media part) is refused like any
    // other that cannot be decoded, and drawn as its rectangle.
    const std::string_view bytes = image->data.view();
    const bool jpeg_type = image->content_type.find("jpeg") != std::string::npos ||
                           image->content_type.find("jpg") != std::string::npos;
    auto& kinds = seen_images[{image_key(image->data), jpeg_type}];
    auto found = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == image->recolor; });
    const bool fresh = found == kinds.end();
    if (fresh) {
      kinds.emplace_back(image->recolor, Seen{});
      found = kinds.end() - 1;
    }
    Seen& s = found->second;
    if (fresh) {
      // An sRGB output intent admits no CMYK image: such JPEGs are converted.
      auto encoded = encode_image(bytes, image->content_type, pdfa, &image->recolor);
      if (encoded) {
        ImageEntry entry;
        entry.number = alloc.next();
        if (encoded->mask) entry.mask_number = alloc.next();
        if (encoded->is_jpeg) entry.jpeg = image->data;
        entry.image = std::move(*encoded);
        write_image_object(writer, entry);
        // Written: only its numbers stay. The image is moved out and dropped
        // rather than assigned an empty one, which would keep its buffers'
        // room (a string assigned a short one keeps its own storage) in the
        // list of entries until the file ends.
        { const EncodedImage written = std::move(entry.image); }
        entry.jpeg = base::SharedBytes{};
        s.entry = images.images.size();
        images.images.push_back(std::move(entry));
      } else {
        s.refusal = std::move(encoded.error());
      }
    }
    if (s.entry && image->tiling && !tiling_writable(*image->tiling, image->rect)) {
      diagnostics.push_back("page " + std::to_string(page.page_number) +
                            ": tiled picture not drawn in PDF output: its tile or area cannot be written");
      return;
    }
    if (s.entry) {
      images.index[{p, at}] = *s.entry;
      if (image->tiling)
        images.tilings[{p, at}] =
            ImageTilingPattern{alloc.next(), *s.entry, image->rect, *image->tiling, compose(t, flip)};
      return;
    }
    diagnostics.push_back("page " + std::to_string(page.page_number) + ": " + s.refusal);
    images.placeholders.insert({p, at});
  });
}

// One graphics state per distinct opacity of the document, numbered when it
// is first met; the page's resources name those it uses.
void PdfFileWriter::State::register_alphas(const scene::PageModel& page, Dict& states) {
  for (const std::uint32_t bits : page_alphas(page)) {
    auto [it, fresh] = alpha_table.index.try_emplace(bits, alpha_table.entries.size());
    if (fresh) {
      AlphaState s;
      s.name = "GS" + std::to_string(alpha_table.entries.size());
      s.number = alloc.next();
      s.alpha = std::bit_cast<float>(bits);
      alpha_table.entries.push_back(std::move(s));
    }
    const AlphaState& s = alpha_table.entries[it->second];
    states.add(s.name, reference(s.number));
  }
}

// The paints of the page background and of path fills and strokes; equal
// shadings and patterns of earlier pages are shared.
void PdfFileWriter::State::register_paints(const scene::PageModel& page, std::size_t p) {
  paints.records.clear();
  paints.index.clear();
  const Matrix flip = page_flip(page.height);
  if (page.background)
    register_paint(*page.background, PaintKey{p, 0, 0}, flip, {0, 0, page.width, page.height}, alloc, paints);
  std::uint64_t ordinal = 0;
  walk_page_items(page.items, kIdentity, [&](const scene::PageItem& item, const Matrix& t) {
    const std::uint64_t at = ordinal++;
    const auto* path = item.get<scene::Path>();
    if (!path) return;
    const Matrix m = compose(t, flip);
    const std::array<double, 4> box = path_box(*path);
    if (path->fill) register_paint(*path->fill, PaintKey{p, at, 1}, m, box, alloc, paints);
    if (path->stroke) register_paint(path->stroke->paint, PaintKey{p, at, 2}, m, box, alloc, paints);
  });
}

// The page with its resources, content stream, transparency group forms and
// link annotations.
void PdfFileWriter::State::write_page(const scene::PageModel& page, std::size_t p,
                                      const std::set<std::uint32_t>& page_fonts,
                                      std::vector<std::string>& diagnostics) {
  const bool tagged = structure != nullptr;
  const std::uint32_t page_number = p < planned_pages.size() ? planned_pages[p] : alloc.next();
  const std::uint32_t content_number = p < planned_contents.size() ? planned_contents[p] : alloc.next();
  Dict resources;
  if (!page_fonts.empty()) {
    Dict f;
    for (const std::uint32_t id : page_fonts) {
      auto [it, fresh] = font_numbers.try_emplace(id);
      if (fresh) it->second = number_font(alloc);
      f.add("F" + std::to_string(id), reference(it->second.type0));
    }
    resources.add("Font", std::move(f));
  }
  register_images(page, p, diagnostics);
  std::vector<GroupForm> forms;
  {
    std::size_t count = 0;
    count_opacity_groups(page.items, count);
    for (std::size_t i = 0; i < count; ++i) forms.push_back(GroupForm{alloc.next(), {}});
  }
  Dict xobjects;
  for (const auto& [key, entry] : images.index)
    xobjects.add("Im" + std::to_string(p) + "_" + std::to_string(key.second), reference(images.images[entry].number));
  for (const auto& form : forms) xobjects.add("Fm" + std::to_string(form.number), reference(form.number));
  if (!xobjects.empty()) resources.add("XObject", xobjects);
  Dict states;
  register_alphas(page, states);
  register_paints(page, p);
  for (const auto& r : paints.records)
    if (!r.mask_name.empty()) states.add(r.mask_name, reference(r.mask_state_number));
  if (!states.empty()) resources.add("ExtGState", states);
  write_paint_objects(writer, paints);
  write_image_tiling_patterns(writer, images);
  Dict patterns;
  for (const auto& r : paints.records) patterns.add(r.name, reference(r.pattern_number));
  for (const auto& [key, tiling] : images.tilings)
    patterns.add("Tp" + std::to_string(p) + "_" + std::to_string(key.second), reference(tiling.number));
  if (!patterns.empty()) resources.add("Pattern", patterns);
  std::vector<std::pair<std::uint32_t, Dict>> links;
  walk_page_items(page.items, kIdentity, [&](const scene::PageItem& item, const Matrix& t) {
    if (const auto* link = item.get<scene::Link>())
      links.emplace_back(alloc.next(), link_annotation(*link, t, page.height, pdfa));
  });

  PageContentContext ctx;
  ctx.fonts = &fonts.fonts_so_far();
  ctx.images = &images;
  ctx.alpha_states = &alpha_table;
  ctx.paints = &paints;
  ctx.page_index = p;
  ctx.page_height = page.height;
  ctx.structure = structure;
  ctx.group_forms = &forms;
  const std::string content = page_content_stream(page, ctx, tagged);
  for (std::size_t i = 0; i < ctx.unwritable_paths; ++i)
    diagnostics.push_back("page " + std::to_string(page.page_number) +
                          ": path not drawn in PDF output: a coordinate lies beyond the range of PDF numbers");
  Dict cd;
  cd.add("Filter", "/FlateDecode");
  writer.stream_object(content_number, cd, deflate(content));
  for (const auto& form : forms) {
    Dict fd;
    fd.add("Type", "/XObject").add("Subtype", "/Form").add("Filter", "/FlateDecode");
    fd.add("BBox", real_array({0, 0, page.width, page.height}));
    Dict group;
    group.add("S", "/Transparency").add("I", "true").add("CS", "/DeviceRGB");
    fd.add("Group", std::move(group));
    fd.add("Resources", resources);
    writer.stream_object(form.number, fd, deflate(form.content));
  }
  Dict pd;
  pd.add("Type", "/Page").add("Parent", reference(2));
  pd.add("MediaBox", real_array({0, 0, page.width, page.height}));
  pd.add("Contents", reference(content_number));
  if (tagged) pd.add("StructParents", std::to_string(p));
  pd.add("Resources", resources);
  std::vector<std::uint32_t> annots;
  for (const auto& [number, annotation] : links) annots.push_back(number);
  if (!annots.empty()) pd.add("Annots", number_array(annots));
  writer.dict_object(page_number, pd);
  for (const auto& [number, annotation] : links) writer.dict_object(number, annotation);
  page_numbers.push_back(page_number);
  page_heights.push_back(page.height);
  // What the page's placements and paints were looked up in goes with it.
  images.index.clear();
  images.tilings.clear();
  images.placeholders.clear();
  paints.records.clear();
  paints.index.clear();
}

// The outline root (object 4) and its entries, each with its siblings,
// children and destination.
void PdfFileWriter::State::write_outline() {
  if (outline.empty()) return;
  const std::size_t n_pages = page_numbers.size();
  const auto& entries = outline;
  const std::size_t n = entries.size();
  std::vector<std::optional<std::size_t>> parent(n);
  std::vector<std::vector<std::size_t>> children(n);
  std::vector<std::size_t> top;
  std::vector<std::pair<std::size_t, std::uint32_t>> stack;
  for (std::size_t i = 0; i < n; ++i) {
    while (!stack.empty() && stack.back().second >= entries[i].level) stack.pop_back();
    if (!stack.empty()) {
      parent[i] = stack.back().first;
      children[stack.back().first].push_back(i);
    } else {
      top.push_back(i);
    }
    stack.emplace_back(i, entries[i].level);
  }
  std::vector<std::uint64_t> descendants(n, 0);
  for (std::size_t i = n; i-- > 0;)
    if (parent[i]) descendants[*parent[i]] += descendants[i] + 1;
  Dict root;
  root.add("Type", "/Outlines").add("First", reference(outline_numbers[top.front()]));
  root.add("Last", reference(outline_numbers[top.back()])).add("Count", std::to_string(n));
  writer.dict_object(4, root);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& siblings = parent[i] ? children[*parent[i]] : top;
    const auto pos = static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), i) - siblings.begin());
    Dict d;
    d.add("Title", text_string(entries[i].title));
    d.add("Parent", reference(parent[i] ? outline_numbers[*parent[i]] : 4));
    if (pos > 0) d.add("Prev", reference(outline_numbers[siblings[pos - 1]]));
    if (pos + 1 < siblings.size()) d.add("Next", reference(outline_numbers[siblings[pos + 1]]));
    if (!children[i].empty()) {
      d.add("First", reference(outline_numbers[children[i].front()]));
      d.add("Last", reference(outline_numbers[children[i].back()]));
      d.add("Count", std::to_string(descendants[i]));
    }
    if (n_pages > 0) {
      const std::size_t target = std::min<std::uint64_t>(entries[i].page, n_pages - 1);
      d.add("Dest", "[" + reference(page_numbers[target]) + " /XYZ 0 " +
                        format_real(page_heights[target] - entries[i].top) + " 0]");
    }
    writer.dict_object(outline_numbers[i], d);
  }
}

// The structure tree: its root, every element with its kids in content
// order, list bodies and the parent tree of each page.
void PdfFileWriter::State::write_structure_tree() {
  if (!structure) return;
  const std::size_t n_pages = page_numbers.size();
  const auto& st = *structure;
  const auto& refs = marked_content;
  std::vector<std::uint32_t> parent_tree_numbers;
  for (std::size_t p = 0; p < n_pages; ++p) parent_tree_numbers.push_back(alloc.next());
  Dict root;
  root.add("Type", "/StructTreeRoot").add("K", reference(element_numbers.at(st.root)));
  root.add("ParentTreeNextKey", std::to_string(n_pages));
  std::string nums = "[";
  for (std::size_t p = 0; p < n_pages; ++p) {
    if (p) nums += ' ';
    nums += std::to_string(p) + " " + reference(parent_tree_numbers[p]);
  }
  Dict parent_tree;
  parent_tree.add("Nums", nums + "]");
  root.add("ParentTree", std::move(parent_tree));
  writer.dict_object(struct_root, root);
  std::map<std::uint32_t, std::uint32_t> parent_of;
  for (const auto& node : st.nodes)
    for (const std::uint32_t c : node.children) parent_of[c] = node.id;
  auto mcr = [&](const Position& pos) {
    return "<</Type /MCR /Pg " + reference(page_numbers[pos.first]) + " /MCID " + std::to_string(pos.second) + ">>";
  };
  for (const auto& node : st.nodes) {
    Dict d;
    d.add("Type", "/StructElem").add("S", pdf_name(structure_role(node.kind, node.heading_level)));
    if (const auto it = parent_of.find(node.id); it != parent_of.end()) {
      const std::uint32_t parent_id = it->second;
      const bool under_lbody = st.nodes[parent_id - 1].kind == scene::StructureKind::ListItem;
      d.add("P", reference(under_lbody ? lbody_numbers.at(parent_id) : element_numbers.at(parent_id)));
    } else {
      d.add("P", reference(struct_root));
    }
    if (node.alt_text) d.add("Alt", text_string(*node.alt_text));
    if (node.kind == scene::StructureKind::TableHeaderCell) d.add("A", "[<</O /Table /Scope /Column>>]");
    const auto own_it = refs.find(node.id);
    const std::vector<Position> own = own_it == refs.end() ? std::vector<Position>{} : own_it->second;
    if (node.kind == scene::StructureKind::ListItem) {
      std::string k = "[" + reference(lbody_numbers.at(node.id));
      for (const auto& pos : own) k += " " + mcr(pos);
      d.add("K", k + "]");
    } else if (!own.empty()) {
      struct Kid {
        Position pos;
        std::uint64_t index;
        std::optional<std::uint32_t> child;
        Position ref;
      };
      std::vector<Kid> kids;
      for (std::size_t c = 0; c < node.children.size(); ++c) {
        const auto first = first_content_position(refs, st, node.children[c]);
        kids.push_back(Kid{first.value_or(Position{std::numeric_limits<std::uint64_t>::max(), 2147483647}), c,
                           node.children[c], {}});
      }
      for (std::size_t k = 0; k < own.size(); ++k)
        kids.push_back(Kid{own[k], node.children.size() + k, std::nullopt, own[k]});
      std::stable_sort(kids.begin(), kids.end(), [](const Kid& a, const Kid& b) {
        return std::tie(a.pos, a.index) < std::tie(b.pos, b.index);
      });
      std::string k = "[";
      for (std::size_t i = 0; i < kids.size(); ++i) {
        if (i) k += ' ';
        k += kids[i].child ? reference(element_numbers.at(*kids[i].child)) : mcr(kids[i].ref);
      }
      d.add("K", k + "]");
    } else if (!node.children.empty()) {
      std::vector<std::uint32_t> numbers;
      for (const std::uint32_t c : node.children) numbers.push_back(element_numbers.at(c));
      d.add("K", number_array(numbers));
    }
    writer.dict_object(element_numbers.at(node.id), d);
    if (node.kind == scene::StructureKind::ListItem) {
      Dict body;
      body.add("Type", "/StructElem").add("S", "/LBody").add("P", reference(element_numbers.at(node.id)));
      if (!node.children.empty()) {
        std::vector<std::uint32_t> numbers;
        for (const std::uint32_t c : node.children) numbers.push_back(element_numbers.at(c));
        body.add("K", number_array(numbers));
      }
      writer.dict_object(lbody_numbers.at(node.id), body);
    }
  }
  for (std::size_t p = 0; p < n_pages; ++p) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> owners;  // MCID, node
    for (const auto& [id, list] : refs)
      for (const auto& pos : list)
        if (pos.first == p) owners.emplace_back(pos.second, id);
    std::stable_sort(owners.begin(), owners.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::uint32_t> numbers;
    for (const auto& [mcid, id] : owners) numbers.push_back(element_numbers.at(id));
    writer.object(parent_tree_numbers[p], number_array(numbers));
  }
}

// The catalog (object 1), the page tree (2), the information dictionary
// (3, returned when written), the metadata packet and the ICC profile. The
// packet of a PDF/A file is written with a placeholder identifier, whose
// place `uuid_at` gives for the trailer to patch.
std::optional<Dict> PdfFileWriter::State::write_catalog_and_metadata(const std::string& placeholder_id,
                                                                     std::size_t& uuid_at) {
  const bool tagged = structure != nullptr;
  const bool ua = tagged && !draws_notdef;
  const std::uint32_t metadata_number = pdfa || ua ? alloc.next() : 0;
  const std::uint32_t icc_number = pdfa ? alloc.next() : 0;
  Dict catalog;
  catalog.add("Type", "/Catalog").add("Pages", reference(2));
  if (!outline.empty()) catalog.add("Outlines", reference(4));
  if (tagged) {
    catalog.add("StructTreeRoot", reference(struct_root));
    Dict mark;
    mark.add("Marked", "true").add("Suspects", "false");
    catalog.add("MarkInfo", std::move(mark));
    catalog.add("Lang", text_string("und"));
    Dict prefs;
    prefs.add("DisplayDocTitle", "true");
    catalog.add("ViewerPreferences", std::move(prefs));
  }
  if (metadata_number) catalog.add("Metadata", reference(metadata_number));
  if (icc_number) {
    Dict intent;
    intent.add("Type", "/OutputIntent").add("S", "/GTS_PDFA1");
    intent.add("OutputCondition", text_string("sRGB IEC61966-2.1"));
    intent.add("OutputConditionIdentifier", text_string("sRGB2014"));
    intent.add("RegistryName", text_string(kIccRegistryName));
    intent.add("Info", text_string("sRGB2014"));
    intent.add("DestOutputProfile", reference(icc_number));
    catalog.add("OutputIntents", "[" + intent.render(1) + "]");
  }
  writer.dict_object(1, catalog);

  Dict tree;
  tree.add("Type", "/Pages").add("Count", std::to_string(page_numbers.size()));
  tree.add("Kids", number_array(page_numbers));
  writer.dict_object(2, tree);

  auto info_dict = document_info_dict(info, profile, tagged);
  if (info_dict) writer.dict_object(3, *info_dict);

  if (metadata_number) {
    const std::string packet = build_xmp_packet(info, profile, ua, placeholder_id);
    Dict meta;
    meta.add("Type", "/Metadata").add("Subtype", "/XML");
    const std::size_t before = out.size();
    writer.stream_object(metadata_number, meta, packet);
    if (pdfa) {
      const std::string uuid = "uuid:" + format_uuid(placeholder_id);
      uuid_at = out.find(uuid, before);
    }
  }
  if (icc_number) {
    Dict icc;
    icc.add("N", "3").add("Alternate", "/DeviceRGB");
    writer.stream_object(icc_number, icc, srgb_icc_profile());
  }
  return info_dict;
}

PdfFileWriter::PdfFileWriter(PdfProfile profile, std::optional<scene::DocumentInfo> info, std::size_t expected_pages,
                             std::vector<scene::OutlineEntry> outline, const scene::StructureTree* structure)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.profile = profile;
  s.pdfa = profile != PdfProfile::Plain;
  s.info = std::move(info);
  s.outline = std::move(outline);
  s.structure = structure;
  s.out.reserve(8192);
  s.out += "%PDF-1.7\n%\x80\x80\x80\x80\n\n";
  // The numbers of the expected pages, the outline and the structure
  // elements are known from the start; the objects of each page are
  // numbered as it comes (and so is a page beyond those expected).
  for (std::size_t i = 0; i < expected_pages; ++i) s.planned_pages.push_back(s.alloc.next());
  for (std::size_t i = 0; i < expected_pages; ++i) s.planned_contents.push_back(s.alloc.next());
  for (std::size_t i = 0; i < s.outline.size(); ++i) s.outline_numbers.push_back(s.alloc.next());
  if (structure) {
    s.struct_root = s.alloc.next();
    for (const auto& node : structure->nodes) s.element_numbers[node.id] = s.alloc.next();
    for (const auto& node : structure->nodes)
      if (node.kind == scene::StructureKind::ListItem) s.lbody_numbers[node.id] = s.alloc.next();
  }
}

PdfFileWriter::~PdfFileWriter() = default;

std::size_t PdfFileWriter::page_count() const { return state_->page_numbers.size(); }

void PdfFileWriter::add_page(const scene::PageModel& page, const std::vector<scene::PageFont>& font_uses,
                             std::vector<std::string>& diagnostics) {
  State& s = *state_;
  const std::size_t p = s.page_numbers.size();
  // The page's glyphs get their codes before its content is written.
  s.fonts.add_page(page, font_uses);
  std::set<std::uint32_t> page_fonts;
  const PreparedFontSet& known = s.fonts.fonts_so_far();
  walk_page_items(page.items, kIdentity, [&](const scene::PageItem& item, const Matrix&) {
    std::uint32_t id = 0;
    if (const auto* run = item.get<scene::GlyphRun>())
      id = run->font_id;
    else if (const auto* pg = item.get<scene::PositionedGlyphs>())
      id = pg->font_id;
    else
      return;
    if (known.contains(id)) page_fonts.insert(id);
  });
  if (s.structure) {
    std::uint32_t counter = 0;
    collect_marked_content(page.items, p, counter, s.marked_content);
    s.draws_notdef = s.draws_notdef || page_draws_notdef(page);
  }
  s.write_page(page, p, page_fonts, diagnostics);
}

std::expected<std::string, PdfError> PdfFileWriter::finish() && {
  State& s = *state_;
  auto fonts = std::move(s.fonts).finish();
  if (!fonts) return std::unexpected(fonts.error());
  for (const auto& [id, font] : *fonts) {
    auto [it, fresh] = s.font_numbers.try_emplace(id);
    if (fresh) it->second = number_font(s.alloc);
  }
  write_font_objects(s.writer, *fonts, s.font_numbers);
  for (const auto& state : s.alpha_table.entries) {
    Dict d;
    d.add("Type", "/ExtGState").add("CA", format_real(state.alpha)).add("ca", format_real(state.alpha));
    s.writer.dict_object(state.number, d);
  }
  s.write_outline();
  s.write_structure_tree();
  // The identifier of PDF/A files comes from the content: the packet is
  // written with a placeholder of the same length and patched once the
  // rest of the file is known.
  std::size_t uuid_at = std::string::npos;
  const std::string placeholder_id(16, '\0');
  const auto info = s.write_catalog_and_metadata(placeholder_id, uuid_at);

  std::string& out = s.out;
  Dict trailer;
  trailer.add("Root", reference(1));
  if (info) trailer.add("Info", reference(3));
  if (s.pdfa) {
    // The identifier is the digest of the whole file so far.
    if (uuid_at != std::string::npos) uuid_at = s.writer.joined_position(uuid_at);
    s.writer.join_shared_streams();
    const std::string id = sha256_16(out);
    if (uuid_at != std::string::npos) {
      const std::string uuid = "uuid:" + format_uuid(id);
      out.replace(uuid_at, uuid.size(), uuid);
      // The InstanceID repeats the DocumentID.
      const std::string placeholder = "uuid:" + format_uuid(placeholder_id);
      const auto second = out.find(placeholder, uuid_at);
      if (second != std::string::npos) out.replace(second, uuid.size(), uuid);
    }
    trailer.add("ID", "[" + literal_string(id) + " " + literal_string(id) + "]");
  }
  s.writer.finish(trailer);
  s.writer.join_shared_streams();
  return std::move(out);
}

std::expected<std::string, PdfError> write_pdf_document(const scene::RenderedDocument& document, PdfProfile profile,
                                                        std::vector<std::string>* diagnostics) {
  const bool tagged = document.structure && validate_structure(*document.structure, document.pages);
  PdfFileWriter writer(profile, document.info, document.pages.size(), document.outline,
                       tagged ? &*document.structure : nullptr);
  std::vector<std::string> ignored;
  static const scene::PageModel& kEmpty = *new scene::PageModel();
  for (const auto& page : document.pages)
    writer.add_page(page ? *page : kEmpty, document.font_uses, diagnostics ? *diagnostics : ignored);
  return std::move(writer).finish();
}

}  // namespace kavlo::pdf
