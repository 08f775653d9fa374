/*
 * Checks, decodes, encodes and trims UTF-8 text. Validation is the base of the rest: the lossy
 * conversion calls it again after each bad sequence, and trimming calls it once before decoding.
 * The decoder itself checks nothing, so text has to pass validation before it gets there.
 */
#include "base/utf8.h"

#include <cstring>

namespace kavlo::base {

std::string Utf8Error::message() const {
  if (error_len == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
  return "invalid utf-8 sequence of " + std::to_string(error_len) + " bytes from index " +
         std::to_string(valid_up_to);
}

std::optional<Utf8Error> validate_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Fast path: eight ASCII bytes at a time.
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      // Non-zero when one of the eight bytes has its top bit set, whatever the machine's byte
      // order. The loop then takes one character the slow way and tries eight bytes again.
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    if (auto bad = check_utf8_sequence(s, n, i, length)) return bad;
    i += length;
  }
  return std::nullopt;
}

// `pos` must be at a lead byte, as the length is taken from it alone. E2 82 AC gives 0x2000 | 0x80
// | 0x2C = U+20AC and moves `pos` by 3.
char32_t decode_utf8_at(std::string_view valid, std::size_t& pos) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(valid[pos + k]); };
  unsigned char c = b(0);
  char32_t cp;
  if (c < 0x80) {
    cp = c;
    pos += 1;
  } else if (c < 0xE0) {
    cp = (char32_t(c & 0x1F) << 6) | (b(1) & 0x3F);
    pos += 2;
  } else if (c < 0xF0) {
    cp = (char32_t(c & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    pos += 3;
  } else {
    cp = (char32_t(c & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) | (char32_t(b(2) & 0x3F) << 6) |
         (b(3) & 0x3F);
    pos += 4;
  }
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    auto bad = validate_utf8(bytes);
    if (!bad) {
      out.append(bytes);
      break;
    }
    out.append(bytes.substr(0, bad->valid_up_to));
    out.append("\xEF\xBF\xBD");
    // A sequence cut off by the end of input uses up all that is left. Otherwise decoding resumes
    // right after the bad bytes: for 61 FF 62 the skip is 1 + 1, and 62 is then read as valid
    // text.
    const std::size_t skip = bad->error_len == 0 ? bytes.size() : bad->valid_up_to + bad->error_len;
    bytes.remove_prefix(skip);
  }
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  // The loops below decode without bounds checks, so invalid text must not reach them.
  if (!is_valid_utf8(text)) return text;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_unicode_whitespace(decode_utf8_at(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the first byte of the last character.
    std::size_t lead = end - 1;
    while (lead > begin && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    // A copy, because decoding advances it while `lead` is still needed as the new end.
    std::size_t pos = lead;
    if (!is_unicode_whitespace(decode_utf8_at(text, pos))) break;
    end = lead;
  }
  return text.substr(begin, end - begin);
}

}  // namespace kavlo::base
