// Tiny WMF and EMF files built record by record for the reader's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kavlo::metafile::test {

inline void put16(std::string& b, std::int64_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  b.push_back(static_cast<char>(u & 0xFF));
  b.push_back(static_cast<char>(u >> 8));
}
inline void put32(std::string& b, std::int64_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
inline void put_float(std::string& b, float f) {
  std::uint32_t u;
  static_assert(sizeof u == sizeof f);
  __builtin_memcpy(&u, &f, 4);
  put32(b, u);
}
inline std::string words(std::initializer_list<std::int64_t> values) {
  std::string b;
  for (auto v : values) put16(b, v);
  return b;
}
inline std::string dwords(std::initializer_list<std::int64_t> values) {
  std::string b;
  for (auto v : values) put32(b, v);
  return b;
}

// A Windows metafile: records of a function and its parameter bytes.
struct Wmf {
  std::string records;
  std::uint16_t objects = 16;
  // Parameters given as 16-bit words.
  Wmf& rec(std::uint16_t function, std::initializer_list<std::int64_t> params) { return raw(function, words(params)); }
  Wmf& raw(std::uint16_t function, std::string params) {
    if (params.size() % 2) params.push_back('\0');
    put32(records, static_cast<std::int64_t>(3 + params.size() / 2));
    put16(records, function);
    records += params;
    return *this;
  }
  // With a placeable header of the box (l, t, r, b) at `inch` units to the
  // inch, unless `placeable` is false.
  std::string finish(bool placeable = true, std::int16_t l = 0, std::int16_t t = 0, std::int16_t r = 1000,
                     std::int16_t b = 1000, std::uint16_t inch = 1000) const {
    std::string out;
    if (placeable) {
      std::string p;
      put32(p, 0x9AC6CDD7);
      p += words({0, l, t, r, b, inch});
      put32(p, 0);
      std::uint16_t sum = 0;
      for (std::size_t i = 0; i < p.size(); i += 2)
        sum ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(p[i]) | static_cast<std::uint8_t>(p[i + 1]) << 8);
      put16(p, sum);
      out += p;
    }
    std::string all = records;
    put32(all, 3);
    put16(all, 0);
    out += words({1, 9, 0x0300});
    put32(out, static_cast<std::int64_t>((18 + all.size()) / 2));
    put16(out, objects);
    put32(out, 64);
    put16(out, 0);
    return out + all;
  }
};

// An enhanced metafile: records of a type and their fields.
struct Emf {
  std::string records;
  std::size_t count = 0;
  Emf& rec(std::uint32_t type, std::initializer_list<std::int64_t> fields) { return raw(type, dwords(fields)); }
  Emf& raw(std::uint32_t type, std::string fields) {
    while (fields.size() % 4) fields.push_back('\0');
    put32(records, type);
    put32(records, static_cast<std::int64_t>(8 + fields.size()));
    records += fields;
    ++count;
    return *this;
  }
  // A frame of w x h device pixels on a 96 dpi reference device.
  std::string finish(std::int32_t w = 100, std::int32_t h = 100) const {
    std::string all = records;
    put32(all, 14);
    put32(all, 20);
    all += dwords({0, 16, 20});
    std::string out;
    const std::int64_t fw = std::int64_t{w} * 2540 / 96, fh = std::int64_t{h} * 2540 / 96;
    out += dwords({1, 88, 0, 0, w - 1, h - 1, 0, 0, fw, fh, 0x464D4520, 0x10000,
                   static_cast<std::int64_t>(88 + all.size()), static_cast<std::int64_t>(count + 2)});
    out += words({64, 0});
    out += dwords({0, 0, 0, 960, 960, 254, 254});  // 960 pixels over 254 mm: 96 to the inch
    return out + all;
  }
};

// A packed bitmap: a BITMAPINFOHEADER of `header_size` bytes (40 unless a
// test damages it), the colour table and the rows.
inline std::string dib(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
                       std::string_view table, std::string_view rows, std::uint32_t header_size = 40,
                       std::uint32_t colors_used = 0) {
  std::string b = dwords({header_size, width, height});
  b += words({1, bits});
  b += dwords({compression, static_cast<std::int64_t>(rows.size()), 0, 0, colors_used, 0});
  b += table;
  b += rows;
  return b;
}

}  // namespace kavlo::metafile::test
