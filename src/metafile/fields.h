// One record's fields, read little-endian with every offset checked against
// the record's bytes: a read past them stops the picture (Stop).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "media/byte_order.h"
#include "metafile/player.h"

namespace kavlo::metafile::detail {

class Fields {
 public:
  explicit Fields(std::string_view bytes) : b_(bytes) {}
  std::size_t size() const { return b_.size(); }
  bool has(std::size_t at, std::size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
  std::uint32_t u16(std::size_t at) const { return has(at, 2) ? media::detail::le16(b_, at) : throw_short(); }
  std::int32_t s16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
  std::uint32_t u32(std::size_t at) const { return has(at, 4) ? media::detail::le32(b_, at) : throw_short(); }
  std::int32_t s32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
  std::uint8_t u8(std::size_t at) const {
    return has(at, 1) ? static_cast<std::uint8_t>(b_[at]) : static_cast<std::uint8_t>(throw_short());
  }
  float f32(std::size_t at) const {
    const std::uint32_t v = u32(at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  // A float field as a double, 0 when it is not finite.
  double real(std::size_t at) const {
    const float f = f32(at);
    return f == f && f - f == 0 ? static_cast<double>(f) : 0.0;
  }
  std::string_view slice(std::size_t at, std::size_t n) const {
    if (!has(at, n)) throw_short();
    return b_.substr(at, n);
  }

 private:
  [[noreturn]] static std::uint32_t throw_short() { throw Stop{"record is shorter than its fields"}; }
  std::string_view b_;
};

}  // namespace kavlo::metafile::detail
