// Raster output: rendered pages painted into pixmaps and encoded as PNG,
// JPEG or one multi-page TIFF. The option checks come first and use the
// page sizes alone, so a page over the decoded-output limit allocates no
// pixel; pages are then painted and encoded one after another, each pixmap
// released before the next page is painted, and each picture decoded once
// for the whole call.
//
// Failures of the Render kind are returned as their message text; the
// caller wraps it in the core error. Raster export (render_slides) fails
// with a RasterExportError or such a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "raster/budget.h"
#include "scene/page_model.h"

namespace kavlo::raster {

namespace detail {
class PictureCache;
}

// --- Errors of raster export

struct InvalidDpi {
  bool operator==(const InvalidDpi&) const = default;
};
struct EmptySelection {
  bool operator==(const EmptySelection&) const = default;
};
struct PageIndexOutOfRange {
  std::uint64_t index = 0;
  std::uint64_t page_count = 0;
  bool operator==(const PageIndexOutOfRange&) const = default;
};
struct DuplicatePageIndex {
  std::uint64_t index = 0;
  bool operator==(const DuplicatePageIndex&) const = default;
};
struct InvalidJpegQuality {
  std::uint8_t quality = 0;
  bool operator==(const InvalidJpegQuality&) const = default;
};
struct InvalidDimensions {
  bool operator==(const InvalidDimensions&) const = default;
};
struct EncodingFailed {
  std::string format;  // "PNG", "JPEG" or "TIFF"
  bool operator==(const EncodingFailed&) const = default;
};

using RasterExportError = std::variant<InvalidDpi, EmptySelection, PageIndexOutOfRange, DuplicatePageIndex,
                                       InvalidJpegQuality, InvalidDimensions, EncodingFailed>;

// The display text of each variant ("raster DPI must be finite and
// positive", ...), which the core error carries as a Render message.
std::string format_raster_export_error(const RasterExportError& error);

// A failure of the raster step of render_slides: an export error, or a
// Render message (the decoded-output limit, a page that cannot be painted).
using RasterCallError = std::variant<RasterExportError, std::string>;
std::string raster_call_message(const RasterCallError& error);

// --- Options

struct PngFormat {
  bool transparent = false;
  bool operator==(const PngFormat&) const = default;
};
struct JpegFormat {
  std::uint8_t quality = 90;  // 1..100
  bool operator==(const JpegFormat&) const = default;
};
struct TiffFormat {
  bool operator==(const TiffFormat&) const = default;
};
using RasterFormat = std::variant<PngFormat, JpegFormat, TiffFormat>;

struct RasterOptions {
  double dpi = 150;
  RasterFormat format;
};

// One image per selected page (PNG or JPEG), or one TIFF of them all.
using RasterOutput = std::variant<std::vector<std::string>, std::string>;

// --- Pixmaps

// A painted page: premultiplied RGBA, 8 bits a channel, held in a Cairo
// image surface together with its share of the pixel budget.
class Pixmap {
 public:
  Pixmap() = default;
  Pixmap(Pixmap&&) noexcept;
  Pixmap& operator=(Pixmap&&) noexcept;
  Pixmap(const Pixmap&) = delete;
  Pixmap& operator=(const Pixmap&) = delete;
  ~Pixmap();

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // Premultiplied (r, g, b, a) of one pixel.
  std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const;
  // Row y as premultiplied RGBA bytes, appended to `out`.
  void append_rgba_row(std::uint32_t y, std::string& out) const;

  // The Cairo surface (cairo_surface_t*); the rasteriser's own business.
  void* surface() const { return surface_; }
  static Pixmap adopt(void* surface, std::uint32_t width, std::uint32_t height, Reservation reservation);

 private:
  void* surface_ = nullptr;
  std::uint32_t width_ = 0, height_ = 0;
  Reservation reservation_;
};

// Why a page gave no pixmap: a side of 0 pixels or a row too wide for
// 32-bit offsets, or painting failed (a surface Cairo cannot make, the
// pixel budget exhausted by the page and its layers, memory exhausted,
// groups nested too deep).
enum class RasterizeFailure : std::uint8_t { Dimensions, Unpaintable };

// The pixel size of a page: ceil(W × dpi / 72) by ceil(H × dpi / 72), the
// quotient taken first; none unless both are finite and at least 1.
std::optional<std::pair<double, double>> page_pixel_size(const scene::PageModel& page, double dpi);

// Paints one page: white (or transparent) ground, the background paint,
// then the items. Fonts are the document's font table. Pictures are taken
// from `pictures`, the decoded pictures of the call (a cache of the page's
// own when none is given).
std::expected<Pixmap, RasterizeFailure> rasterize_page(const scene::PageModel& page,
                                                       std::span<const scene::PageFont> fonts, bool transparent,
                                                       double dpi, PixelBudget& budget,
                                                       detail::PictureCache* pictures = nullptr);

// --- Encoders

// 8-bit RGBA PNG, colour un-premultiplied, no ancillary chunk.
std::optional<std::string> encode_png(const Pixmap& pixmap);
// Baseline JFIF 1.02 JPEG of the pixmap flattened onto white: 4:2:0 below
// quality 90, 4:4:4 from 90; standard Huffman tables.
std::optional<std::string> encode_jpeg(const Pixmap& pixmap, std::uint8_t quality);
// The pixmap's colours over opaque white as RGB triples.
std::string flatten_onto_white(const Pixmap& pixmap);

// A little-endian multi-page TIFF built a page at a time: uncompressed
// interleaved RGB, each page's directory chained after the previous one.
class TiffWriter {
 public:
  TiffWriter();
  // Appends the pixmap flattened onto white; false when the file would
  // pass 4 GiB or memory ran out.
  bool append(const Pixmap& pixmap);
  std::string finish() &&;

 private:
  std::string out_;
  std::uint64_t last_next_offset_ = 4;  // where the previous directory's link sits
};

// --- Entries

// The DPI finite, above 0 and at most 600, then each page's pixel size
// finite and at least 1 and its w × h × 4 within 268,435,456 bytes (pages are
// painted one at a time, so their number does not count).
// The Render message of the first failure.
std::optional<std::string> check_raster_options(std::span<const std::shared_ptr<const scene::PageModel>> pages,
                                                double dpi);
std::optional<std::string> check_raster_dpi(double dpi);

// The page at `index` as an opaque PNG, or none (no such page, or it cannot
// be painted or encoded).
std::optional<std::string> render_page_png(const scene::RenderedDocument& document, std::size_t index, double dpi,
                                           detail::PictureCache* pictures = nullptr);

// The page at `index` as an opaque PNG after the option checks over it; none
// when the index is beyond the pages (the DPI is checked all the same).
std::expected<std::optional<std::string>, std::string> render_slide_png(const scene::RenderedDocument& document,
                                                                        std::uint64_t index, double dpi);

// Every page as an opaque PNG, in page order, after the option checks over
// them all.
std::expected<std::vector<std::string>, std::string> rasterize_page_list(const scene::RenderedDocument& document,
                                                                         double dpi);

// The selected pages (indices into the document's pages) encoded as the
// options say, in selection order.
std::expected<RasterOutput, RasterCallError> render_slides_raster(const scene::RenderedDocument& document,
                                                                  std::span<const std::uint64_t> selection,
                                                                  const RasterOptions& options);

// render_slides a page at a time: the pages come in page order as they are
// drawn, and each selected one is checked, painted and encoded at once
// (kept as its encoded image, or appended to the TIFF when its turn has
// come), so that the call holds the pages of its selection that wait for
// their turn in a TIFF, not the deck. Pictures are decoded once while they
// fit the picture cache.
class RasterSelectionExport {
 public:
  // The checks of the options and of the selection against `page_count`.
  static std::expected<RasterSelectionExport, RasterCallError> start(std::span<const std::uint64_t> selection,
                                                                     std::uint64_t page_count,
                                                                     const RasterOptions& options);
  RasterSelectionExport(RasterSelectionExport&&) noexcept;
  RasterSelectionExport& operator=(RasterSelectionExport&&) noexcept;
  ~RasterSelectionExport();

  // The page at `index` (from 0, in order), painted with the font table as
  // far as the pages so far need it when it is selected; a page that
  // cannot be painted ends the call.
  std::expected<void, RasterCallError> add_page(std::uint64_t index, std::shared_ptr<const scene::PageModel> page,
                                                std::span<const scene::PageFont> fonts);
  // The images in selection order (or the TIFF of them).
  std::expected<RasterOutput, RasterCallError> finish() &&;

 private:
  struct State;
  explicit RasterSelectionExport(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The raster step of render_slides after rendering: the option checks over
// the selected pages, then render_slides_raster.
std::expected<RasterOutput, RasterCallError> export_raster_selection(const scene::RenderedDocument& document,
                                                                     std::span<const std::uint64_t> selection,
                                                                     const RasterOptions& options);

// --- Checks of render_slides before rendering

// The option rules of the format, quality and transparency arguments; the
// ValueError text of the first rule broken. Format names are exact: "png",
// "jpg" or "jpeg", "tif" or "tiff".
std::expected<RasterFormat, std::string> parse_raster_format(std::string_view format,
                                                             std::optional<std::int64_t> quality, bool transparent);

struct UnknownSlideIndex {
  std::uint64_t index = 0;
  std::uint64_t slide_count = 0;
  bool operator==(const UnknownSlideIndex&) const = default;
};
// A selection that is empty or repeats an index (a Render message), or
// names a slide the deck does not have.
using SelectionFault = std::variant<std::string, UnknownSlideIndex>;
std::optional<SelectionFault> check_raster_selection(std::span<const std::uint64_t> selection,
                                                     std::uint64_t slide_count);

// The size pre-check from the slide size in EMU: "raster selection exceeds
// the decoded-output limit" unless both sides are above 0 and one page of
// that size fits the limit.
std::optional<std::string> check_slide_size_budget(std::int64_t cx, std::int64_t cy, double dpi);

}  // namespace kavlo::raster
