// Raster export: the option checks, the page pixmap (its size, its ground,
// the point-to-pixel scale), and the entries that paint and encode pages
// one after another.
#include <cairo.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/debug_text.h"
#include "base/limits.h"
#include "base/number_text.h"
#include "base/propagate.h"
#include "raster/painter.h"
#include "raster/raster.h"

namespace kavlo::raster {

namespace {

// The page number in this message counts from 1: callers pass index + 1, so index 0 reads "could
// not rasterize export page 1".
constexpr std::string_view kNoPage = "could not rasterize export page ";

std::string page_failure(std::uint64_t position) { return std::string(kNoPage) + std::to_string(position); }

std::string budget_message() {
  return "raster export exceeds the " + std::to_string(base::kMaxRasterDecodedBytes) + " byte decoded-output limit";
}

// The pixel budget w × h × 4 of one page, or none when a side is not finite
// and at least 1 or the product overflows.
std::optional<std::uint64_t> page_bytes(const scene::PageModel& page, double dpi) {
  // A 612 × 792 point page at 144 dpi is 1224 × 1584 pixels, so the result is 1224 × 1584 × 4 =
  // 7755264 bytes.
  const auto size = page_pixel_size(page, dpi);
  if (!size) return std::nullopt;
  const auto [w, h] = *size;
  // Sides beyond 2^64 overflow whatever the other side is.
  if (w >= 18446744073709551616.0 || h >= 18446744073709551616.0) return std::nullopt;
  // The test above must come first, since casting a double of 2^64 or more to a 64-bit integer is
  // undefined.
  const auto wi = static_cast<std::uint64_t>(w), hi = static_cast<std::uint64_t>(h);
  std::uint64_t product = 0;
  // The second multiplication runs only when the first did not overflow, so it never works on a
  // wrapped product.
  if (__builtin_mul_overflow(wi, hi, &product) || __builtin_mul_overflow(product, std::uint64_t{4}, &product))
    return std::nullopt;
  return product;
}

}  // namespace

// --- Errors

std::string format_raster_export_error(const RasterExportError& error) {
  // The lambda is compiled once per alternative, and if constexpr drops the branches that do not
  // match, so e.index is only looked up on types that have it. A new alternative needs its own
  // branch here, or its instance ends without returning a string.
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, InvalidDpi>) return "raster DPI must be finite and positive";
        if constexpr (std::is_same_v<T, EmptySelection>) return "at least one raster page is required";
        if constexpr (std::is_same_v<T, PageIndexOutOfRange>)
          return "raster page index " + std::to_string(e.index) + " is out of range for " +
                 std::to_string(e.page_count) + " pages";
        if constexpr (std::is_same_v<T, DuplicatePageIndex>)
          return "raster page index " + std::to_string(e.index) + " was selected more than once";
        if constexpr (std::is_same_v<T, InvalidJpegQuality>)
          return "JPEG quality " + std::to_string(e.quality) + " is outside 1 through 100";
        if constexpr (std::is_same_v<T, InvalidDimensions>) return "raster dimensions are invalid for the requested format";
        if constexpr (std::is_same_v<T, EncodingFailed>) return e.format + " raster encoding failed";
      },
      error);
}

std::string raster_call_message(const RasterCallError& error) {
  // The string alternative already holds a finished message, such as the ones from
  // check_raster_options or page_failure; the typed alternative still has to be put into words.
  if (const auto* text = std::get_if<std::string>(&error)) return *text;
  return format_raster_export_error(std::get<RasterExportError>(error));
}

// --- Checks

std::optional<std::string> check_raster_dpi(double dpi) {
  // NaN and the infinities fail the first test, and the upper limit itself is accepted.
  if (std::isfinite(dpi) && dpi > 0 && dpi <= base::kMaxRasterDpi) return std::nullopt;
  return "raster DPI must be finite and in 0..=" + base::shortest_decimal(base::kMaxRasterDpi) + ", found " +
         base::shortest_decimal(dpi);
}

std::optional<std::pair<double, double>> page_pixel_size(const scene::PageModel& page, double dpi) {
  // Page sides are in points, 72 to the inch: at 144 dpi the scale is 2 and a side of 100.3 points
  // becomes ceil(200.6) = 201 pixels.
  const double scale = dpi / 72;
  const double w = std::ceil(page.width * scale), h = std::ceil(page.height * scale);
  // Rounding up lifts a side of 0.2 pixels to 1, so among finite sides the test for 1 refuses just
  // those that are zero or negative.
  if (!std::isfinite(w) || !std::isfinite(h) || !(w >= 1) || !(h >= 1)) return std::nullopt;
  return std::pair{w, h};
}

std::optional<std::string> check_raster_options(std::span<const std::shared_ptr<const scene::PageModel>> pages,
                                                double dpi) {
  if (auto failure = check_raster_dpi(dpi)) return failure;
  // Pages are painted one at a time: each must fit the limit on its own.
  for (const auto& page : pages) {
    // A null page has no size, so it fails with the same message as a page over the limit.
    const auto bytes = page ? page_bytes(*page, dpi) : std::nullopt;
    if (!bytes || *bytes > base::kMaxRasterDecodedBytes) return budget_message();
  }
  return std::nullopt;
}

// --- Painting a page

std::expected<Pixmap, RasterizeFailure> rasterize_page(const scene::PageModel& page,
                                                       std::span<const scene::PageFont> fonts, bool transparent,
                                                       double dpi, PixelBudget& budget,
                                                       detail::PictureCache* pictures) {
  const double scale = dpi / 72;
  // Clamps before the cast, which would be undefined for NaN, negative or huge values. NaN and
  // anything not above 0 become 0, which is refused below, and large sides stop at 4294967295, so
  // the later casts to 32 bits lose nothing.
  auto side = [](double v) -> std::uint64_t {
    if (std::isnan(v) || v <= 0) return 0;
    return v >= 4294967295.0 ? 4294967295u : static_cast<std::uint64_t>(v);
  };
  // The same rounding as page_pixel_size, so the size checked beforehand is the size painted.
  const std::uint64_t w = side(std::ceil(page.width * scale)), h = side(std::ceil(page.height * scale));
  // The two failure kinds matter to State::paint: Dimensions becomes a typed InvalidDimensions
  // error, while Unpaintable becomes the message that names the page.
  if (w == 0 || h == 0 || w > base::kMaxRasterPageWidth) return std::unexpected(RasterizeFailure::Dimensions);
  if (w > base::kMaxRasterSurfaceSide || h > base::kMaxRasterSurfaceSide)
    return std::unexpected(RasterizeFailure::Unpaintable);
  auto surface = detail::make_surface(budget, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  if (!surface) return std::unexpected(RasterizeFailure::Unpaintable);
  cairo_surface_t* s = surface->surface.get();
  detail::ContextHandle cr(cairo_create(s));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::unexpected(RasterizeFailure::Unpaintable);
  // An opaque page gets a white ground before anything else is painted; a transparent one keeps
  // the surface as make_surface gave it.
  if (!transparent) {
    cairo_set_source_rgba(cr.get(), 1, 1, 1, 1);
    cairo_paint(cr.get());
  }
  const auto faces = detail::make_face_cache(fonts);
  // Used when the caller shares no cache. It is declared at function level so that the pointer
  // stays valid until painting is over.
  std::optional<detail::PictureCache> own_pictures;
  if (pictures == nullptr) pictures = &own_pictures.emplace();
  detail::PaintState state(budget, fonts);
  state.faces = faces.get();
  state.pictures = pictures;
  state.width = static_cast<std::uint32_t>(w);
  state.height = static_cast<std::uint32_t>(h);
  cairo_matrix_t m;
  // The drawing scale is rounded to single precision, while the pixel size above came from the
  // double. At 100 dpi the two scales differ slightly, as 100 / 72 has no exact binary form.
  const double s32 = static_cast<float>(scale);
  cairo_matrix_init_scale(&m, s32, s32);
  detail::Canvas canvas{cr.get(), {}};
  // The background goes first, because later painting covers earlier painting.
  if (page.background) detail::paint_background(state, canvas, *page.background, page.width, page.height, m);
  detail::paint_items(state, canvas, page.items, m, 0);
  // Runs ahead of the failure test, so a cache shared between pages gets this call after a failed
  // page too.
  pictures->release_finished();
  // A Cairo context keeps its first error and ignores drawing after it, so one status check here
  // covers the calls made on it above.
  if (state.failed || cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(RasterizeFailure::Unpaintable);
  // The context goes before the surface is handed over, as it holds a reference to it, and the
  // flush completes pending drawing before the pixels are read.
  cr.reset();
  cairo_surface_flush(s);
  // The surface and its budget reservation move into the pixmap together, so the bytes stay
  // counted for as long as the pixels exist.
  return Pixmap::adopt(surface->surface.release(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                       std::move(surface->reservation));
}

// --- Entries

std::optional<std::string> render_page_png(const scene::RenderedDocument& document, std::size_t index, double dpi,
                                           detail::PictureCache* pictures) {
  // An empty result stands for an index past the end, a missing page or a failure to paint. A
  // caller that must tell these apart checks the index first, as render_slide_png does.
  if (index >= document.pages.size() || !document.pages[index]) return std::nullopt;
  // Declared before the pixmap and so destroyed after it, because the pixmap returns its bytes to
  // this budget.
  PixelBudget budget;
  auto pixmap = rasterize_page(*document.pages[index], document.font_uses, false, dpi, budget, pictures);
  if (!pixmap) return std::nullopt;
  return encode_png(*pixmap);
}

std::expected<std::optional<std::string>, std::string> render_slide_png(const scene::RenderedDocument& document,
                                                                        std::uint64_t index, double dpi) {
  // An index past the end is not an error but a success that holds no image. A bad dpi is still
  // reported first, so the answer to a wrong dpi does not depend on the index.
  if (index >= document.pages.size()) {
    if (auto failure = check_raster_dpi(dpi)) return std::unexpected(std::move(*failure));
    return std::optional<std::string>();
  }
  // Views the one page in place as a span of length 1, so the limit is tested for this page alone.
  if (auto failure = check_raster_options(std::span(&document.pages[index], 1), dpi))
    return std::unexpected(std::move(*failure));
  auto png = render_page_png(document, index, dpi);
  // The index was checked above, so an empty result here can only mean that painting or encoding
  // failed.
  if (!png) return std::unexpected(page_failure(index + 1));
  return png;
}

std::expected<std::vector<std::string>, std::string> rasterize_page_list(const scene::RenderedDocument& document,
                                                                         double dpi) {
  // All pages are checked before the first is painted, so an oversized last page fails the call at
  // once and not after the work on the others.
  if (auto failure = check_raster_options(document.pages, dpi)) return std::unexpected(std::move(*failure));
  std::vector<std::string> images;
  images.reserve(document.pages.size());
  // One cache serves every page of the call, and plan receives the whole page list before painting
  // starts.
  detail::PictureCache pictures;
  pictures.plan(document.pages);
  for (std::size_t i = 0; i < document.pages.size(); ++i) {
    auto png = render_page_png(document, i, dpi, &pictures);
    // The first failure ends the call, and the images encoded so far are dropped with it.
    if (!png) return std::unexpected(page_failure(i + 1));
    images.push_back(std::move(*png));
  }
  return images;
}

// What start sets up and add_page fills. Exactly one output is in use: tiff for the TIFF format,
// images for PNG and JPEG.
struct RasterSelectionExport::State {
  RasterOptions options;
  // Page indices in the order asked for, which is also the order of the output; start keeps them
  // in range and free of duplicates.
  std::vector<std::uint64_t> selection;
  std::unordered_map<std::uint64_t, std::size_t> slot_of;  // page index -> selection position
  std::vector<std::string> images;  // PNG or JPEG, by selection position
  // Whether this is set, not options.format, is what add_page and finish test to take the TIFF
  // path.
  std::optional<TiffWriter> tiff;
  std::size_t next_tiff = 0;  // the selection position the TIFF appends next
  // Selected pages that wait for their turn in a TIFF, with their fonts.
  std::map<std::size_t, std::pair<std::shared_ptr<const scene::PageModel>, std::vector<scene::PageFont>>> waiting;
  // The call's budget: it must outlive every pixmap painted against it,
  // since a pixmap gives its bytes back when it goes.
  PixelBudget budget;
  // Pictures decoded once for the whole call while they fit.
  detail::PictureCache pictures;

  // One page painted; its failure as the call's error.
  std::expected<Pixmap, RasterCallError> paint(std::uint64_t index, const scene::PageModel* page,
                                               std::span<const scene::PageFont> fonts, bool clear) {
    // A missing page is reported as invalid dimensions, since add_page lets a null page through
    // its size check.
    if (!page) return std::unexpected(RasterExportError(InvalidDimensions{}));
    // The shared budget and picture cache are passed here, so both carry over from page to page.
    auto pixmap = rasterize_page(*page, fonts, clear, options.dpi, budget, &pictures);
    if (pixmap) return std::move(*pixmap);
    if (pixmap.error() == RasterizeFailure::Dimensions) return std::unexpected(RasterExportError(InvalidDimensions{}));
    return std::unexpected(page_failure(index + 1));
  }

  // Paints and appends the page for slot next_tiff. The caller must pass the page that belongs to
  // that slot, since the index is taken from the selection and not from the page. TIFF pages are
  // painted on white.
  std::expected<void, RasterCallError> append_tiff(const scene::PageModel* page, std::span<const scene::PageFont> fonts) {
    auto pixmap = paint(selection[next_tiff], page, fonts, false);
    if (!pixmap) return std::unexpected(std::move(pixmap.error()));
    if (!tiff->append(*pixmap)) return std::unexpected(RasterExportError(EncodingFailed{"TIFF"}));
    // Moves on only after a successful append, so the counter equals the number of pages in the
    // TIFF.
    ++next_tiff;
    return {};
  }
};

RasterSelectionExport::RasterSelectionExport(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defaulted here, below the definition of State, because
// unique_ptr needs the complete type to delete it.
RasterSelectionExport::RasterSelectionExport(RasterSelectionExport&&) noexcept = default;
RasterSelectionExport& RasterSelectionExport::operator=(RasterSelectionExport&&) noexcept = default;
RasterSelectionExport::~RasterSelectionExport() = default;

std::expected<RasterSelectionExport, RasterCallError> RasterSelectionExport::start(
    std::span<const std::uint64_t> selection, std::uint64_t page_count, const RasterOptions& options) {
  using Fail = std::unexpected<RasterCallError>;
  const double dpi = options.dpi;
  // Only finite and positive is required here; the upper dpi limit is tested by
  // check_raster_options when add_page receives a page.
  if (!std::isfinite(dpi) || !(dpi > 0)) return Fail(RasterExportError(InvalidDpi{}));
  if (const auto* jpeg = std::get_if<JpegFormat>(&options.format); jpeg && (jpeg->quality < 1 || jpeg->quality > 100))
    return Fail(RasterExportError(InvalidJpegQuality{jpeg->quality}));
  if (selection.empty()) return Fail(RasterExportError(EmptySelection{}));
  auto state = std::make_unique<State>();
  // Builds the lookup in both directions: the selection {4, 1} gives slot_of 4 -> 0 and 1 -> 1.
  // emplace refuses a key that is already there, which is how a duplicate shows.
  for (const std::uint64_t index : selection) {
    if (index >= page_count) return Fail(RasterExportError(PageIndexOutOfRange{index, page_count}));
    if (!state->slot_of.emplace(index, state->selection.size()).second)
      return Fail(RasterExportError(DuplicatePageIndex{index}));
    state->selection.push_back(index);
  }
  state->options = options;
  if (std::holds_alternative<TiffFormat>(options.format)) {
    state->tiff.emplace();
  } else {
    // Sized in full now, so that add_page can store each image in its slot whatever order the
    // pages arrive in.
    state->images.resize(selection.size());
  }
  return RasterSelectionExport(std::move(state));
}

std::expected<void, RasterCallError> RasterSelectionExport::add_page(std::uint64_t index,
                                                                     std::shared_ptr<const scene::PageModel> page,
                                                                     std::span<const scene::PageFont> fonts) {
  State& s = *state_;
  const auto slot = s.slot_of.find(index);
  // Callers may offer every page of a document; one that was not selected is skipped as a success.
  if (slot == s.slot_of.end()) return {};
  if (page) {
    if (auto failure = check_raster_options(std::span(&page, 1), s.options.dpi)) return std::unexpected(std::move(*failure));
  }
  if (s.tiff) {
    // TIFF pages must be appended in selection order. With the selection {4, 1}, page 1 arrives
    // first but has slot 1 while next_tiff is 0, so it waits; page 4 then fills slot 0 and the
    // loop below appends page 1.
    if (slot->second != s.next_tiff) {
      // The fonts are copied because the span only borrows the caller's table, which may be gone
      // when the page's turn comes. The page is kept alive by its shared pointer.
      s.waiting.emplace(slot->second, std::pair{std::move(page), std::vector<scene::PageFont>(fonts.begin(), fonts.end())});
      return {};
    }
    KAVLO_TRY(s.append_tiff(page.get(), fonts));
    // Pages that waited for this one.
    for (auto it = s.waiting.find(s.next_tiff); it != s.waiting.end(); it = s.waiting.find(s.next_tiff)) {
      // Moved into locals before the erase, which destroys the map's pair; the locals then last
      // through the append.
      const auto [waiting_page, waiting_fonts] = std::move(it->second);
      s.waiting.erase(it);
      KAVLO_TRY(s.append_tiff(waiting_page.get(), waiting_fonts));
    }
    return {};
  }
  std::string& image = s.images[slot->second];
  if (const auto* jpeg = std::get_if<JpegFormat>(&s.options.format)) {
    auto pixmap = s.paint(index, page.get(), fonts, false);
    if (!pixmap) return std::unexpected(std::move(pixmap.error()));
    // The JPEG side limit is tested on the painted pixmap, before the encoder sees it.
    if (pixmap->width() > base::kMaxJpegOutputSide || pixmap->height() > base::kMaxJpegOutputSide)
      return std::unexpected(RasterExportError(InvalidDimensions{}));
    auto encoded = encode_jpeg(*pixmap, jpeg->quality);
    if (!encoded) return std::unexpected(RasterExportError(EncodingFailed{"JPEG"}));
    image = std::move(*encoded);
    return {};
  }
  // TIFF and JPEG have returned by now, so the variant must hold PngFormat, otherwise std::get
  // throws. A new format needs its branch above this line.
  const bool transparent = std::get<PngFormat>(s.options.format).transparent;
  auto pixmap = s.paint(index, page.get(), fonts, transparent);
  if (!pixmap) return std::unexpected(std::move(pixmap.error()));
  auto encoded = encode_png(*pixmap);
  if (!encoded) return std::unexpected(RasterExportError(EncodingFailed{"PNG"}));
  image = std::move(*encoded);
  return {};
}

// Callable on an rvalue only, since it moves the result out and leaves the exporter spent. Call it
// once every selected page has been added: a slot not yet filled goes out as an empty string.
std::expected<RasterOutput, RasterCallError> RasterSelectionExport::finish() && {
  State& s = *state_;
  if (s.tiff) return RasterOutput(std::move(*s.tiff).finish());
  return RasterOutput(std::move(s.images));
}

std::expected<RasterOutput, RasterCallError> render_slides_raster(const scene::RenderedDocument& document,
                                                                  std::span<const std::uint64_t> selection,
                                                                  const RasterOptions& options) {
  auto exporter = RasterSelectionExport::start(selection, document.pages.size(), options);
  if (!exporter) return std::unexpected(std::move(exporter.error()));
  // Pages go in by document order, and the exporter puts them back into selection order. The first
  // failure ends the export.
  for (std::size_t i = 0; i < document.pages.size(); ++i) KAVLO_TRY(exporter->add_page(i, document.pages[i], document.font_uses));
  return std::move(*exporter).finish();
}

std::expected<RasterOutput, RasterCallError> export_raster_selection(const scene::RenderedDocument& document,
                                                                     std::span<const std::uint64_t> selection,
                                                                     const RasterOptions& options) {
  // Collects the selected pages so that their sizes are all checked before any is painted;
  // add_page would find an oversized page only when it got there. Empty selections and duplicates
  // pass through and are reported by start.
  std::vector<std::shared_ptr<const scene::PageModel>> chosen;
  chosen.reserve(selection.size());
  bool in_range = true;
  for (const std::uint64_t index : selection) {
    if (index >= document.pages.size()) {
      in_range = false;
      break;
    }
    chosen.push_back(document.pages[index]);
  }
  // An index beyond the pages is render_slides_raster's to report.
  if (in_range)
    if (auto failure = check_raster_options(chosen, options.dpi)) return std::unexpected(std::move(*failure));
  return render_slides_raster(document, selection, options);
}

// --- Checks before rendering

std::expected<RasterFormat, std::string> parse_raster_format(std::string_view format,
                                                             std::optional<std::int64_t> quality, bool transparent) {
  const std::string shown = base::debug_quoted(format);
  const bool jpeg = format == "jpg" || format == "jpeg";
  auto transparent_message = [&] {
    return "transparent applies to PNG only, drop it or pass format=\"png\" (format is " + shown + ")";
  };
  // Every path with a quality returns inside this block, so the code below it can assume none was
  // given. The format is tested first: "gif" with a quality gets the quality message, not the
  // unknown format one.
  if (quality) {
    if (!jpeg) return std::unexpected("quality applies to JPEG only, drop it or pass format=\"jpeg\" (format is " + shown + ")");
    if (transparent) return std::unexpected(transparent_message());
    // Must come before the cast to 8 bits, where 356 would wrap to 100 and look valid.
    if (*quality < 1 || *quality > 100)
      return std::unexpected("JPEG quality must be from 1 to 100, got " + std::to_string(*quality));
    return RasterFormat(JpegFormat{static_cast<std::uint8_t>(*quality)});
  }
  // Tested before the format is known to exist, so "gif" with transparent gets this message. The
  // names are compared exactly, so "PNG" does not count as "png".
  if (transparent && format != "png") return std::unexpected(transparent_message());
  if (format == "png") return RasterFormat(PngFormat{transparent});
  // JPEG without a given quality uses 90.
  if (jpeg) return RasterFormat(JpegFormat{90});
  if (format == "tif" || format == "tiff") return RasterFormat(TiffFormat{});
  return std::unexpected("unknown raster format " + shown + ", expected png, jpeg, or tiff");
}

std::optional<SelectionFault> check_raster_selection(std::span<const std::uint64_t> selection,
                                                     std::uint64_t slide_count) {
  if (selection.empty()) return SelectionFault(std::string("raster slide selection is empty"));
  std::unordered_set<std::uint64_t> seen;
  // Reports the first fault in selection order: with 3 slides, {0, 0, 9} fails as a duplicate
  // before the 9 is looked at.
  for (const std::uint64_t index : selection) {
    if (index >= slide_count) return SelectionFault(UnknownSlideIndex{index, slide_count});
    if (!seen.insert(index).second)
      return SelectionFault(std::string("raster slide selection contains duplicate indices"));
  }
  return std::nullopt;
}

// Applies the page limit to a slide size given in integer units, 914400 to the inch, so it needs
// no page model. Every failure gives the same message.
std::optional<std::string> check_slide_size_budget(std::int64_t cx, std::int64_t cy, double dpi) {
  const std::string message = "raster selection exceeds the decoded-output limit";
  if (cx <= 0 || cy <= 0) return message;
  const double scale = dpi / 914400;
  // Rounded up like the page sides: a side of 1 unit at 96 dpi is about 0.0001 pixels and counts
  // as 1.
  const double w = std::ceil(static_cast<double>(cx) * scale), h = std::ceil(static_cast<double>(cy) * scale);
  if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0 || w >= 18446744073709551616.0 ||
      h >= 18446744073709551616.0)
    return message;
  std::uint64_t pixels = 0, bytes = 0;
  // 2^62 pixels times 4 bytes would be 2^64, one more than 64 bits can hold, so the pixel count
  // must stay below that.
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), &pixels) ||
      pixels >= (std::uint64_t{1} << 62))
    return message;
  if (__builtin_mul_overflow(pixels, std::uint64_t{4}, &bytes) || bytes > base::kMaxRasterDecodedBytes)
    return message;
  return std::nullopt;
}

}  // namespace kavlo::raster
