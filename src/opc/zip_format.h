// Record layouts of the ZIP format and little-endian helpers shared by the
// archive reader, the writer and the end-record check. Internal to src/opc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavlo::opc::zipfmt {

// Encodes and decodes ZIP integers one byte at a time, so neither the host's byte order nor the
// alignment of a record matters. The put functions append to a growing string, while the patch
// functions overwrite bytes already in it. The range and addition helpers let sizes and offsets
// taken from an archive be tested without wrapping.
inline constexpr std::uint32_t kLocalSig = 0x04034b50;
inline constexpr std::uint32_t kCentralSig = 0x02014b50;
inline constexpr std::uint32_t kEndSig = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSig = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;

// Fixed parts only: names, extra fields and comments of variable length come after them.
inline constexpr std::size_t kLocalSize = 30;
inline constexpr std::size_t kCentralSize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::size_t kMaxComment = 0xFFFF;

inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;
// A 32-bit field holding this value defers to the ZIP64 record for the real one.
inline constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;
inline constexpr std::uint16_t kSaturated16 = 0xFFFF;

// Readers: the caller has checked that the bytes are there.
inline std::uint16_t get16(const char* p) {
  // Plain char may be signed; without the cast a byte of 0x80 or more would sign-extend and spoil
  // the higher bits.
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
inline std::uint32_t get32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  // Widened before shifting, since a top byte of 0x80 or more shifted by 24 would overflow a
  // signed int.
  return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
         (std::uint32_t{b[3]} << 24);
}
inline std::uint64_t get64(const char* p) { return get32(p) | (std::uint64_t{get32(p + 4)} << 32); }

inline void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
inline void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}
inline void patch32(std::string& out, std::size_t at, std::uint32_t v) {
  // The four bytes from `at` must already exist: operator[] neither grows the string nor checks
  // the index.
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void patch64(std::string& out, std::size_t at, std::uint64_t v) {
  patch32(out, at, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  patch32(out, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// True when `length` bytes from `offset` lie inside `bytes`.
inline bool fits(std::string_view bytes, std::uint64_t offset, std::uint64_t length) {
  // Testing the offset first keeps the subtraction from wrapping. With 100 bytes, offset 90 and
  // length 10 fit, length 11 does not, and offset 100 fits only with length 0.
  return offset <= bytes.size() && length <= bytes.size() - offset;
}

// Overflow-checked addition: false when a + b does not fit.
inline bool add(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) { return !__builtin_add_overflow(a, b, &sum); }

inline std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum;
  // Sticking at the maximum keeps an upper bound an upper bound: read_entry_with would otherwise
  // get a tiny reachable size from a huge input.
  return add(a, b, sum) ? sum : ~std::uint64_t{0};
}

}  // namespace kavlo::opc::zipfmt
