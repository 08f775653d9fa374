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
