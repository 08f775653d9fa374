// Small page models and images built by the raster tests.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "raster/raster.h"
#include "scene/page_model.h"
#include "text/fonts/builtin_faces.h"

namespace kavlo::raster::testing {

inline scene::PageItem solid_rect(double x, double y, double w, double h, scene::ColorRgba color) {
  return scene::PageItem{scene::SolidRect{{x, y, w, h}, color}};
}

inline scene::Path filled_rect_path(double x, double y, double w, double h, scene::Paint paint) {
  scene::Path path;
  path.segments = scene::rectangle_path(x, y, w, h).segments;
  path.fill = std::move(paint);
  return path;
}

inline scene::PageModel blank_page(double w, double h) {
  scene::PageModel page;
  page.width = w;
  page.height = h;
  return page;
}

// Paints at 72 dpi (one pixel a point) against the tests' shared budget,
// which outlives every pixmap (a pixmap gives its bytes back when it goes).
inline Pixmap paint(const scene::PageModel& page, bool transparent = false,
                    std::span<const scene::PageFont> fonts = {}, double dpi = 72) {
  static PixelBudget budget;
  auto pixmap = rasterize_page(page, fonts, transparent, dpi, budget);
  if (!pixmap) return Pixmap();
  return std::move(*pixmap);
}

using Rgba = std::array<std::uint8_t, 4>;

inline scene::RenderedDocument document_of(std::vector<scene::PageModel> pages) {
  scene::RenderedDocument doc;
  for (auto& p : pages) doc.pages.push_back(std::make_shared<const scene::PageModel>(std::move(p)));
  return doc;
}

// --- PNG files written by hand: any colour type, depth and interlacing.

inline void put_be32(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

inline void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body.append(data);
  out.append(body);
  put_be32(out, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// `scanlines`: the filtered rows (each starting with its filter byte), all
// passes in order for an interlaced image. `extra`: chunks before IDAT.
inline std::string png_file(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t color_type,
                            std::string_view scanlines, bool interlaced = false,
                            std::vector<std::pair<std::string, std::string>> extra = {}) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  ihdr.push_back(static_cast<char>(depth));
  ihdr.push_back(static_cast<char>(color_type));
  ihdr.push_back(0);
  ihdr.push_back(0);
  ihdr.push_back(interlaced ? 1 : 0);
  put_chunk(out, "IHDR", ihdr);
  for (const auto& [type, data] : extra) put_chunk(out, type, data);
  uLongf size = compressBound(static_cast<uLong>(scanlines.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(scanlines.data()),
           static_cast<uLong>(scanlines.size()));
  packed.resize(size);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", "");
  return out;
}

inline std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

inline scene::PageItem image_item(std::string data, std::string content_type, scene::PageRect rect) {
  return scene::PageItem{scene::Image{base::SharedBytes(std::move(data)), std::move(content_type), rect, {}, std::nullopt}};
}

// The built-in Liberation Sans Regular as a font table entry with id 7;
// none when the build had no such file.
inline std::optional<scene::PageFont> liberation_sans(bool bold = false, bool italic = false) {
  for (std::size_t i = 0; i < text::kBuiltinFaceCount; ++i) {
    if (text::kBuiltinFaces[i].family != "Liberation Sans" || text::kBuiltinFaces[i].style != "Regular") continue;
    if (text::kBuiltinFontBytes[i].empty()) return std::nullopt;
    scene::PageFont font;
    font.family_name = "Liberation Sans";
    font.data = base::SharedBytes::external(nullptr, text::kBuiltinFontBytes[i]);
    font.font_id = 7;
    font.synthetic_bold = bold;
    font.synthetic_italic = italic;
    return font;
  }
  return std::nullopt;
}

}  // namespace kavlo::raster::testing
