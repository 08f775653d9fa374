// UTF-8 validation and small code point helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavlo::base {

struct Utf8Error {
  std::size_t valid_up_to = 0;  // bytes before the bad sequence
  std::size_t error_len = 0;    // length of the invalid sequence; 0 when the input ends inside it

  // "invalid utf-8 sequence of {n} bytes from index {i}" or
  // "incomplete utf-8 byte sequence from index {i}".
  std::string message() const;
};

// The multi-byte sequence whose lead byte is s[i] (a byte of 0x80 or more)
// in s[0, n): sets `length` to its byte count and gives nothing when it is
// well-formed (no overlong form, no surrogate, nothing above U+10FFFF), else
// the error at `i` following the maximal-subpart rule.
inline std::optional<Utf8Error> check_utf8_sequence(const unsigned char* s, std::size_t n, std::size_t i,
                                                    std::size_t& length) {
  const unsigned char c = s[i];
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return Utf8Error{i, 1};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= n) return Utf8Error{i, 0};
    const unsigned char d = s[i + k];
    if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) return Utf8Error{i, k};
  }
  length = need + 1;
  return std::nullopt;
}

// Nothing when `bytes` is valid UTF-8, else where it first fails.
std::optional<Utf8Error> validate_utf8(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) { return !validate_utf8(bytes); }

// Decodes the scalar value at `pos` of valid UTF-8 and advances `pos`.
char32_t decode_utf8_at(std::string_view valid, std::size_t& pos);

void append_utf8(std::string& out, char32_t cp);

// `bytes` with every maximal invalid UTF-8 subsequence replaced by U+FFFD
// (an incomplete sequence at the end counts as one).
std::string utf8_lossy(std::string_view bytes);

// Whether `c` has the Unicode White_Space property.
constexpr bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// `text` without leading and trailing Unicode white space. Invalid UTF-8 is
// left as it is.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace kavlo::base
