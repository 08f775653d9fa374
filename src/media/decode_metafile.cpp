// Metafile and SVG pictures drawn into pixels. An enhanced metafile (its
// EMF+ records included) is turned into SVG text by libemf2svg, a Windows
// metafile by libwmf's SVG device; that text, or an SVG picture as stored,
// is drawn by librsvg into a Cairo image at 300 pixels per inch of the
// picture's own frame, bounded in pixels, and handed to the sink row by row
// as straight RGBA.
//
// Before a metafile reaches its converter its records are walked: every
// record must lie within the bytes with a size the format allows, the count
// is bounded, and the walk ends at the end-of-file record, so that a
// converter never reads past the input nor loops on a record of no size.
// The converters keep state of their own between calls (fonts, the player),
// so one metafile is converted at a time. Nothing is printed.

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/limits.h"
#include "base/utf8.h"
#include "media/byte_order.h"
#include "media/decoders.h"
#include "media/names.h"

extern "C" {
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>
}

namespace kavlo::media::detail {

namespace {

constexpr std::uint32_t kEmfHeaderRecord = 1;
constexpr std::uint32_t kEmfEofRecord = 14;
constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::uint32_t kWmfPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kWmfPlaceableBytes = 22;
constexpr std::size_t kWmfHeaderBytes = 18;

// The physical size of a picture's frame, in inches, and whether the
// metafile draws nothing at all (an enhanced metafile whose header bounds
// are empty, or one of a header and an end record only).
// `drawing`: where the converted drawing stands in the frame, as fractions
// of its width and height (left, top, right, bottom); the whole frame
// unless the metafile says otherwise.
struct Frame {
  double width = 0;
  double height = 0;
  bool blank = false;
  std::array<double, 4> drawing{0, 0, 1, 1};
};

std::mutex& converter_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The frame of an enhanced metafile's header (hundredths of a millimetre),
// when its records are sound; none otherwise.
std::optional<Frame> walk_emf(std::string_view b) {
  if (b.size() < 88 || le32(b, 0) != kEmfHeaderRecord || le32(b, 40) != kEmfSignature) return std::nullopt;
  std::size_t at = 0;
  std::size_t records = 0;
  bool ended = false;
  while (at + 8 <= b.size()) {
    const std::uint32_t type = le32(b, at);
    const std::uint32_t size = le32(b, at + 4);
    if (size < 8 || size % 4 != 0 || size > b.size() - at || ++records > base::kMaxMetafileRecords) return std::nullopt;
    at += size;
    if (type == kEmfEofRecord) {
      ended = true;
      break;
    }
  }
  if (!ended) return std::nullopt;
  const auto signed32 = [&](std::size_t offset) { return static_cast<double>(static_cast<std::int32_t>(le32(b, offset))); };
  Frame frame{(signed32(32) - signed32(24)) / 2540.0, (signed32(36) - signed32(28)) / 2540.0};
  frame.blank = records <= 2 || signed32(16) < signed32(8) || signed32(20) < signed32(12);
  // The converted drawing covers the header's bounds (device pixels, of a
  // device of szlDevice pixels and szlMillimeters millimetres) inside the
  // frame (hundredths of a millimetre): placed there, not stretched over
  // the frame, where the two are consistent.
  const double device_x = le32(b, 72), device_y = le32(b, 76), mm_x = le32(b, 80), mm_y = le32(b, 84);
  const double frame_w = signed32(32) - signed32(24), frame_h = signed32(36) - signed32(28);
  if (!frame.blank && device_x > 0 && device_y > 0 && mm_x > 0 && mm_y > 0 && frame_w > 0 && frame_h > 0) {
    const double kx = mm_x * 100 / device_x, ky = mm_y * 100 / device_y;
    const std::array<double, 4> drawing{(signed32(8) * kx - signed32(24)) / frame_w,
                                        (signed32(12) * ky - signed32(28)) / frame_h,
                                        (signed32(16) * kx - signed32(24)) / frame_w,
                                        (signed32(20) * ky - signed32(28)) / frame_h};
    const bool sane = std::all_of(drawing.begin(), drawing.end(), [](double v) { return v > -0.5 && v < 1.5; }) &&
                      drawing[2] - drawing[0] > 0.05 && drawing[3] - drawing[1] > 0.05;
    if (sane) frame.drawing = drawing;
  }
  return frame;
}

// What the walk of a Windows metafile's records found: the frame of a
// placeable metafile (its bounding box in units of `inch` to the inch; zero
// for a standard one), where the standard header starts, and the size of
// the largest record in 16-bit words.
struct WmfWalk {
  Frame frame;
  std::size_t header = 0;
  std::uint32_t largest_record = 0;
};

std::optional<WmfWalk> walk_wmf(std::string_view b) {
  std::size_t at = 0;
  WmfWalk walk;
  Frame& frame = walk.frame;
  if (b.size() >= 4 && le32(b, 0) == kWmfPlaceableKey) {
    if (b.size() < kWmfPlaceableBytes) return std::nullopt;
    const auto signed16 = [&](std::size_t offset) { return static_cast<double>(static_cast<std::int16_t>(le16(b, offset))); };
    const double inch = le16(b, 14);
    if (inch > 0) frame = Frame{(signed16(10) - signed16(6)) / inch, (signed16(12) - signed16(8)) / inch};
    at = kWmfPlaceableBytes;
  }
  if (b.size() - at < kWmfHeaderBytes || le16(b, at + 2) != 9) return std::nullopt;
  walk.header = at;
  at += kWmfHeaderBytes;
  std::size_t records = 0;
  while (at + 6 <= b.size()) {
    const std::uint64_t size = std::uint64_t{le32(b, at)} * 2;
    const std::uint32_t function = le16(b, at + 4);
    if (size < 6 || size > b.size() - at || ++records > base::kMaxMetafileRecords) return std::nullopt;
    walk.largest_record = std::max(walk.largest_record, static_cast<std::uint32_t>(size / 2));
    at += static_cast<std::size_t>(size);
    if (function == 0) {
      walk.frame.blank = records == 1;
      return walk;
    }
  }
  return std::nullopt;
}

std::optional<std::string> emf_to_svg(std::string_view bytes) {
  // The converter takes a mutable buffer; it gets a copy of its own.
  std::string input(bytes);
  generatorOptions options{};
  char name_space[] = "";
  options.nameSpace = name_space;
  options.verbose = false;
  options.emfplus = true;
  options.svgDelimiter = true;
  char* out = nullptr;
  std::size_t length = 0;
  const int ok = emf2svg(input.data(), input.size(), &out, &length, &options);
  std::unique_ptr<char, decltype(&std::free)> owned(out, &std::free);
  if (!ok || !out || length == 0 || length > base::kMaxMetafileSvgBytes) return std::nullopt;
  return std::string(out, length);
}

std::optional<std::string> wmf_to_svg(std::string_view bytes, const WmfWalk& walk) {
  std::string input(bytes);
  // The player sizes its record buffer by the header's largest-record field:
  // it is given the size the walk found, never what the file claims.
  for (std::size_t i = 0; i < 4; ++i)
    input[walk.header + 12 + i] = static_cast<char>((walk.largest_record >> (8 * i)) & 0xFF);
  const Frame frame = walk.frame;
  wmfAPI_Options options{};
  options.function = wmf_svg_function;
  const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  wmfAPI* api = nullptr;
  if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
    if (api) wmf_api_destroy(api);
    return std::nullopt;
  }
  std::unique_ptr<wmfAPI, decltype(&wmf_api_destroy)> owned(api, &wmf_api_destroy);
  wmf_svg_t* device = WMF_SVG_GetData(api);
  device->flags |= WMF_SVG_INLINE_IMAGES;
  if (wmf_mem_open(api, reinterpret_cast<unsigned char*>(input.data()), static_cast<long>(input.size())) != wmf_E_None)
    return std::nullopt;
  wmfD_Rect bounds{};
  if (wmf_scan(api, 0, &bounds) != wmf_E_None) return std::nullopt;
  float width = 0, height = 0;
  if (wmf_size(api, &width, &height) != wmf_E_None || !(width > 0) || !(height > 0) ||
      width > base::kMaxPictureSide * 16.0f || height > base::kMaxPictureSide * 16.0f)
    return std::nullopt;
  device->out = wmf_stream_create(api, nullptr);
  if (!device->out) return std::nullopt;
  // The scanned bounds are those of what is drawn; a placeable metafile's
  // picture is its whole frame (in points from its top-left corner), blank
  // margins included, as its author placed it.
  if (frame.width > 0 && frame.height > 0) {
    bounds.TL.x = 0;
    bounds.TL.y = 0;
    bounds.BR.x = static_cast<float>(frame.width * 72);
    bounds.BR.y = static_cast<float>(frame.height * 72);
  }
  device->bbox = bounds;
  device->width = static_cast<unsigned int>(std::ceil(width));
  device->height = static_cast<unsigned int>(std::ceil(height));
  const wmf_error_t played = wmf_play(api, 0, &bounds);
  char* text = nullptr;
  unsigned long length = 0;
  wmf_stream_destroy(api, device->out, &text, &length);
  device->out = nullptr;
  // The stream's memory belongs to the player and goes with it.
  if (played != wmf_E_None || !text || length == 0 || length > base::kMaxMetafileSvgBytes) return std::nullopt;
  return std::string(text, length);
}

// The converters' SVG text made well-formed where they are known to slip:
// bytes that are not UTF-8 (text written in the metafile's own code page)
// are taken as Latin-1, an attribute written twice in one tag keeps its
// first value, and the xlink prefix is bound on the root where the text
// uses it unbound.
std::string repair_converted_svg(std::string_view svg) {
  std::string text;
  text.reserve(svg.size());
  const auto* u = reinterpret_cast<const unsigned char*>(svg.data());
  for (std::size_t i = 0; i < svg.size();) {
    std::size_t length = 1;
    if (u[i] < 0x80 || !base::check_utf8_sequence(u, svg.size(), i, length)) {
      text.append(svg.substr(i, length));
    } else {
      base::append_utf8(text, u[i]);
      length = 1;
    }
    i += length;
  }
  std::string out;
  out.reserve(text.size() + 64);
  bool root = true;
  std::size_t i = 0;
  const auto name_char = [](char c) {
    return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '=' && c != '>' && c != '/' && c != '<';
  };
  while (i < text.size()) {
    const std::size_t open = text.find('<', i);
    if (open == std::string::npos || open + 1 >= text.size()) {
      out.append(text, i, std::string::npos);
      break;
    }
    out.append(text, i, open - i);
    i = open;
    const char first = text[open + 1];
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) {
      // A declaration, comment, end tag or character: copied up to its end.
      const std::size_t end = text.find('>', open + 1);
      const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
      out.append(text, open, stop - open);
      i = stop;
      continue;
    }
    // A start tag: its name, then attributes, each name kept once.
    std::size_t at = open + 1;
    while (at < text.size() && name_char(text[at])) ++at;
    const std::string_view name(text.data() + open + 1, at - open - 1);
    out.append(text, open, at - open);
    std::vector<std::string_view> seen;
    bool xlink_bound = false;
    for (;;) {
      std::size_t space = at;
      while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
      if (at >= text.size() || !name_char(text[at])) {
        out.append(text, space, at - space);
        break;
      }
      const std::size_t name_start = at;
      while (at < text.size() && name_char(text[at])) ++at;
      const std::string_view attribute(text.data() + name_start, at - name_start);
      std::size_t value_end = at;
      if (value_end < text.size() && text[value_end] == '=' && value_end + 1 < text.size() &&
          (text[value_end + 1] == '"' || text[value_end + 1] == '\'')) {
        const std::size_t close = text.find(text[value_end + 1], value_end + 2);
        if (close == std::string::npos) {
          out.append(text, space, std::string::npos);
          return out;
        }
        value_end = close + 1;
      }
      const bool repeated = std::find(seen.begin(), seen.end(), attribute) != seen.end();
      if (!repeated) {
        seen.push_back(attribute);
        out.append(text, space, value_end - space);
      }
      if (attribute == "xmlns:xlink") xlink_bound = true;
      at = value_end;
    }
    if (root && name == "svg") {
      root = false;
      if (!xlink_bound && text.find("xlink:", at) != std::string::npos) {
        out += " xmlns:xlink=\"";
        out += kXlinkNamespace;
        out += '"';
      }
    }
    i = at;
  }
  return out;
}

struct HandleDeleter {
  void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// The drawing's pixel size: the frame (or, without one, the SVG's own size
// at 96 pixels to the inch) at the drawing resolution, scaled down to the
// pixel bound, each side at least 1.
std::optional<std::pair<std::uint32_t, std::uint32_t>> drawing_size(std::optional<Frame> frame, double svg_width,
                                                                    double svg_height) {
  double width = 0, height = 0;
  if (frame && frame->width > 0 && frame->height > 0 && std::isfinite(frame->width) && std::isfinite(frame->height)) {
    width = frame->width * base::kMetafileDrawingDpi;
    height = frame->height * base::kMetafileDrawingDpi;
  } else {
    width = svg_width / 96.0 * base::kMetafileDrawingDpi;
    height = svg_height / 96.0 * base::kMetafileDrawingDpi;
  }
  if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0)) return std::nullopt;
  const double limit = static_cast<double>(base::kMaxPictureSide);
  double scale = std::min({1.0, limit / width, limit / height});
  const double pixels = width * height * scale * scale;
  const double most = static_cast<double>(base::kMaxMetafileDrawingPixels);
  if (pixels > most) scale *= std::sqrt(most / pixels);
  const auto side = [](double v) {
    return static_cast<std::uint32_t>(std::clamp(std::floor(v), 1.0, static_cast<double>(base::kMaxPictureSide)));
  };
  std::uint32_t w = side(width * scale), h = side(height * scale);
  while (std::uint64_t{w} * h > base::kMaxMetafileDrawingPixels) {  // rounding at the bound
    if (w >= h) --w;
    else --h;
  }
  return std::pair{w, h};
}

PixelsOutcome draw_svg(std::string_view svg, std::optional<Frame> frame, PixelSink& sink) {
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, HandleDeleter> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
  if (error) g_error_free(error);
  if (!handle) return PixelsOutcome::Undecodable;
  double svg_width = 0, svg_height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &svg_width, &svg_height)) {
    // No absolute size: the view box gives the proportions.
    gboolean has_width = false, has_height = false, has_viewbox = false;
    RsvgLength length_w{}, length_h{};
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(handle.get(), &has_width, &length_w, &has_height, &length_h, &has_viewbox,
                                         &viewbox);
    if (!has_viewbox) return PixelsOutcome::Undecodable;
    svg_width = viewbox.width;
    svg_height = viewbox.height;
  }
  if (!std::isfinite(svg_width) || !std::isfinite(svg_height) || !(svg_width > 0) || !(svg_height > 0))
    return PixelsOutcome::Undecodable;
  const auto size = drawing_size(frame, svg_width, svg_height);
  if (!size) return PixelsOutcome::Undecodable;
  const auto [width, height] = *size;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return PixelsOutcome::Undecodable;
  {
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    const std::array<double, 4> place = frame ? frame->drawing : std::array<double, 4>{0, 0, 1, 1};
    cairo_translate(cr.get(), place[0] * width, place[1] * height);
    cairo_scale(cr.get(), (place[2] - place[0]) * width / svg_width, (place[3] - place[1]) * height / svg_height);
    const RsvgRectangle viewport{0, 0, svg_width, svg_height};
    const gboolean drawn = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error);
    if (error) g_error_free(error);
    if (!drawn) return PixelsOutcome::Undecodable;
  }
  cairo_surface_flush(surface.get());
  if (!sink.begin(PictureHeader{width, height, PixelLayout::Rgba})) return PixelsOutcome::Refused;
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const std::size_t stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get()));
  std::vector<std::uint8_t> row(std::size_t{width} * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t p = pixels[x];
      const std::uint32_t a = p >> 24;
      std::uint8_t* out = row.data() + std::size_t{x} * 4;
      const auto straight = [a](std::uint32_t c) {
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
      };
      out[0] = straight((p >> 16) & 0xFF);
      out[1] = straight((p >> 8) & 0xFF);
      out[2] = straight(p & 0xFF);
      out[3] = static_cast<std::uint8_t>(a);
    }
    if (!sink.row(y, row.data())) return PixelsOutcome::Refused;
  }
  return PixelsOutcome::Decoded;
}

}  // namespace

PixelsOutcome decode_metafile_pixels(std::string_view bytes, ImageFormat format, PixelSink& sink) {
  if (bytes.size() > base::kMaxMetafileInputBytes) return PixelsOutcome::Undecodable;
  if (format == ImageFormat::Svg) return draw_svg(bytes, std::nullopt, sink);
  std::optional<std::string> svg;
  std::optional<Frame> frame;
  {
    std::lock_guard lock(converter_mutex());
    std::optional<WmfWalk> walk;
    if (format == ImageFormat::Emf) frame = walk_emf(bytes);
    else if (format == ImageFormat::Wmf && (walk = walk_wmf(bytes))) frame = walk->frame;
    if (frame && !frame->blank) svg = format == ImageFormat::Emf ? emf_to_svg(bytes) : wmf_to_svg(bytes, *walk);
  }
  if (frame && frame->blank) {
    // Sound records that draw nothing: one transparent pixel.
    const std::uint8_t clear[4] = {0, 0, 0, 0};
    if (!sink.begin(PictureHeader{1, 1, PixelLayout::Rgba}) || !sink.row(0, clear)) return PixelsOutcome::Refused;
    return PixelsOutcome::Decoded;
  }
  if (!svg) return PixelsOutcome::Undecodable;
  return draw_svg(repair_converted_svg(*svg), frame, sink);
}

}  // namespace kavlo::media::detail
