// Small images built byte by byte for the tests: PNGs whose zlib stream is
// made of stored blocks (valid data any decoder inflates) and bare JPEG
// headers that state a size and layout.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace tiny_images {

inline void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// `data` as a zlib stream of stored blocks.
inline std::string stored_zlib(const std::string& data) {
  std::string out("\x78\x01", 2);
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(data.size() - at, 65535);
    const bool last = at + n == data.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(data, at, n);
    at += n;
  } while (at < data.size());
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32(out, (b << 16) | a);
  return out;
}

inline std::string chunk(const std::string& type, const std::string& data) {
  std::string out;
  put32(out, static_cast<std::uint32_t>(data.size()));
  out += type + data;
  put32(out, 0);  // the check value is not verified
  return out;
}

// A PNG of `width` by `height` with colour type `color_type` and bit depth
// `depth` whose image data is `rows` (filter bytes included) as stored.
inline std::string png_with_rows(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                                 std::uint8_t color_type, const std::string& rows) {
  std::string header;
  put32(header, width);
  put32(header, height);
  header += static_cast<char>(depth);
  header += static_cast<char>(color_type);
  header += std::string(3, '\0');
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", stored_zlib(rows)) +
         chunk("IEND", "");
}

// An 8-bit PNG filled with one pixel value (`pixel` holds its samples:
// 3 for RGB, colour type 2; 4 for RGBA, colour type 6).
inline std::string solid_png(std::uint32_t width, std::uint32_t height, const std::string& pixel) {
  std::string rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    rows += '\0';
    for (std::uint32_t x = 0; x < width; ++x) rows += pixel;
  }
  return png_with_rows(width, height, 8, pixel.size() == 4 ? 6 : 2, rows);
}

// The start of a baseline JPEG: SOI and a frame header of that size, with
// `components` components of `bits` bits.
inline std::string jpeg_header(std::uint16_t width, std::uint16_t height, std::uint8_t components = 3,
                               std::uint8_t bits = 8) {
  std::string out("\xFF\xD8\xFF\xC0", 4);
  const std::uint16_t length = static_cast<std::uint16_t>(8 + 3 * components);
  out += static_cast<char>(length >> 8);
  out += static_cast<char>(length & 0xFF);
  out += static_cast<char>(bits);
  out += static_cast<char>(height >> 8);
  out += static_cast<char>(height & 0xFF);
  out += static_cast<char>(width >> 8);
  out += static_cast<char>(width & 0xFF);
  out += static_cast<char>(components);
  for (std::uint8_t i = 0; i < components; ++i) out += std::string{static_cast<char>(i + 1), '\x11', '\0'};
  out += std::string("\xFF\xD9", 2);
  return out;
}

}  // namespace tiny_images
