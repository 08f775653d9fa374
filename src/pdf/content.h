// Page content: the operator sequences of colours, opacity, strokes, paths
// and text, the registries that page content looks objects up in, and the
// depth-first writer of one page's items.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "pdf/images.h"
#include "pdf/pdf.h"
#include "pdf/walk.h"

namespace kavlo::pdf::detail {

// Alpha clamped to 0..1 (non-finite as 1) in single precision, -0 as 0.
float clamp_alpha(double alpha);
std::uint32_t alpha_bits(float alpha);

struct AlphaState {
  std::string name;
  std::uint32_t number = 0;
  float alpha = 0;
};
struct AlphaStateTable {
  std::vector<AlphaState> entries;  // ascending alpha
  std::map<std::uint32_t, std::size_t> index;  // bit pattern -> entry
};

struct PaintStop {
  double red = 0, green = 0, blue = 0, offset = 0;
  double alpha = 1;
};
// One registered paint. Records of equal paints share their objects: the
// first record of a shading writes it (and its sampled function, when it
// has one), the first record of a pattern writes the pattern; the others
// only name them in their pages' resources.
struct PaintRecord {
  enum class Kind : std::uint8_t { Axial, Radial, Tiling } kind = Kind::Axial;
  std::string name;
  std::uint64_t page = 0, ordinal = 0;
  std::uint8_t role = 0;
  std::vector<float> coords;
  std::vector<PaintStop> stops;
  bool extend_start = false, extend_end = false;
  scene::ColorGridPaint grid;  // the cells only for the tiling that writes them
  // Tilings draw their cells as one image, a pixel per cell, that equal grids
  // share; cells that are not opaque give it a soft mask.
  std::uint32_t cells_number = 0, cells_mask_number = 0;
  bool writes_cells = false;
  std::uint32_t pattern_number = 0, shading_number = 0;
  std::uint32_t function_number = 0;  // 0: the function is written inline
  bool writes_pattern = false, writes_shading = false;
  Matrix matrix = kIdentity;
  // A gradient whose stops are not all opaque is painted through a soft
  // mask: a luminosity group (`mask_form_number`, over `mask_box` of the
  // painted item's space) that paints the stops' alpha as grey with a
  // shading of its own, set by the graphics state `mask_name`. Equal alpha
  // shadings are shared like colour shadings.
  std::string mask_name;  // empty: opaque
  std::uint32_t mask_state_number = 0, mask_form_number = 0;
  std::uint32_t mask_shading_number = 0, mask_function_number = 0;
  bool writes_mask_shading = false;
  std::vector<PaintStop> mask_stops;  // grey stops, for the record that writes the mask shading
  std::array<double, 4> mask_box{};   // x0, y0, x1, y1
};
using PaintKey = std::tuple<std::uint64_t, std::uint64_t, std::uint8_t>;
struct PaintRegistry {
  std::vector<PaintRecord> records;
  std::map<PaintKey, std::size_t> index;
  // Byte keys of the shadings and patterns registered so far, to their
  // object numbers.
  std::map<std::string, std::uint32_t, std::less<>> shadings;
  std::map<std::string, std::uint32_t, std::less<>> patterns;
};

// Gradient stops as a shading's function takes them: offsets clamped and
// sorted, stops that share an offset kept in their order, and the first and
// last colours carried to offsets 0 and 1; each keeps its alpha, clamped,
// which a soft mask paints.
std::vector<PaintStop> normalise_stops(const std::vector<scene::GradientStop>& in);

// The function of a shading over normalised stops: one exponential function
// for one span, a stitching function with inline exponential functions for
// up to `kMaxInlineSpans` spans, none otherwise (the caller writes a sampled
// function stream, `sampled_function_data`). Stops that share an offset
// make a span of no width, which is left out: the colour steps there.
inline constexpr std::size_t kMaxInlineSpans = 64;
inline constexpr std::size_t kFunctionSamples = 257;
std::optional<std::string> inline_shading_function(const std::vector<PaintStop>& stops);
// kFunctionSamples RGB samples (8 bits each) of the stops at j / 256.
std::string sampled_function_data(const std::vector<PaintStop>& stops);

// An image as it is written: its description and its stream data already
// compressed (or the JPEG bytes shared with the page model), so that no
// decoded pixels stay alive past registration. One entry serves every
// placement of the same picture bytes.
struct ImageEntry {
  EncodedImage image;
  base::SharedBytes jpeg;
  std::uint32_t number = 0;
  std::uint32_t mask_number = 0;  // 0: no soft mask
};
// A tiled placement: one tiling pattern whose cell draws the picture (two
// by two with its mirrored copies where tiles are mirrored), painted over
// the tiling's area. `matrix` maps the placement's space to the page's
// default space, which a pattern's own matrix is relative to.
struct ImageTilingPattern {
  std::uint32_t number = 0;
  std::size_t entry = 0;
  scene::PageRect rect;
  scene::ImageTiling tiling;
  Matrix matrix = kIdentity;
};
struct ImageRegistry {
  std::vector<ImageEntry> images;
  // Each placement (page, leaf ordinal) and the entry it draws.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> index;
  std::map<std::pair<std::uint64_t, std::uint64_t>, ImageTilingPattern> tilings;
  // Items that could not be embedded and draw their rectangle instead.
  std::set<std::pair<std::uint64_t, std::uint64_t>> placeholders;
};

// A transform group drawn with opacity below 1 becomes a transparency group
// (form XObject) of its own; keyed by page and group position in walk order.
struct GroupForm {
  std::uint32_t number = 0;
  std::string content;
};

struct PageContentContext {
  const PreparedFontSet* fonts = nullptr;
  const ImageRegistry* images = nullptr;
  const AlphaStateTable* alpha_states = nullptr;
  const PaintRegistry* paints = nullptr;
  std::uint64_t page_index = 0;
  double page_height = 0;
  std::uint64_t leaf_ordinal = 0;
  const scene::StructureTree* structure = nullptr;  // tagged files only
  std::uint32_t next_mcid = 0;
  // Opacity groups: numbers allocated per group in walk order; the writer
  // fills in their content.
  std::vector<GroupForm>* group_forms = nullptr;
  std::size_t next_group = 0;
  // Path items left out because a coordinate lies beyond what a PDF number
  // can hold.
  std::size_t unwritable_paths = 0;
};

void write_alpha_state(std::string& out, const AlphaStateTable& table, double alpha);
void write_path_segments(std::string& out, const std::vector<scene::PathSegment>& segments);
// Whether every point of the segments is finite and, in single precision,
// inside the 32-bit integer range that PDF readers take.
bool path_within_number_range(const std::vector<scene::PathSegment>& segments);

void write_page_content(std::string& out, const std::vector<scene::PageItem>& items, PageContentContext& context,
                        const Matrix& transform, const std::optional<std::string>& inherited_text);

bool has_visible_content(const scene::PageItem& item);

// The page's stream: the flip, the background, the items.
std::string page_content_stream(const scene::PageModel& page, PageContentContext& context, bool tagged);

// The structure role of a node kind and heading level.
std::string structure_role(scene::StructureKind kind, std::uint8_t heading_level);

}  // namespace kavlo::pdf::detail
