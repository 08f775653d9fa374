/*
 * Recognises UTF-16 input by its first bytes, decodes it unit by unit into UTF-8 and corrects the
 * encoding named in the XML declaration. The form found by detection gives the decoder its byte
 * order and the number of leading bytes to skip. The declaration is edited only after decoding has
 * succeeded, so an error reaches the caller as the decoder made it. No state is kept between
 * calls.
 */
#include "xml/utf16.h"

#include "base/utf8.h"

namespace kavlo::xml {

namespace {

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::string hex4(char32_t u) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "U+";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(u >> shift) & 0xF]);
  return out;
}

bool is_declaration_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<Utf16Form> detect_utf16(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // Marks are tested before zero patterns, and the length before any byte. Without a mark, 3C 00
  // 3F 00 is little-endian and 00 3C 00 3F big-endian.
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) return Utf16Form{false, 2};
  if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) return Utf16Form{true, 2};
  if (n >= 4 && p[1] == 0 && p[3] == 0) return Utf16Form{false, 0};
  if (n >= 4 && p[0] == 0 && p[2] == 0) return Utf16Form{true, 0};
  return std::nullopt;
}

std::expected<std::string, XmlError> utf16_to_utf8(std::string_view bytes, Utf16Form form) {
  // Clamped so that the subtraction below cannot wrap when the mark is longer than the input.
  const std::size_t start = form.bom_length <= bytes.size() ? form.bom_length : bytes.size();
  if ((bytes.size() - start) % 2 != 0)
    return std::unexpected(make_error(XmlErrorCode::InvalidUtf16, bytes.size() - 1, "odd number of bytes"));
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  auto unit_at = [&](std::size_t i) -> char32_t {
    return form.big_endian ? (char32_t{p[i]} << 8) | p[i + 1] : char32_t{p[i]} | (char32_t{p[i + 1]} << 8);
  };
  std::string out;
  // Every unit gives at most three bytes; a pair of units gives four.
  out.reserve((bytes.size() - start) / 2 * 3);
  for (std::size_t i = start; i < bytes.size(); i += 2) {
    char32_t u = unit_at(i);
    if (is_high_surrogate(u)) {
      // A high surrogate in the last unit gets 0 here, which is no low surrogate, so a cut-off
      // pair fails below instead of being read past the end.
      const char32_t low = i + 2 < bytes.size() ? unit_at(i + 2) : 0;
      if (!is_low_surrogate(low))
        return std::unexpected(make_error(XmlErrorCode::InvalidUtf16, i, "unpaired surrogate " + hex4(u)));
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (is_low_surrogate(u)) {
      return std::unexpected(make_error(XmlErrorCode::InvalidUtf16, i, "unpaired surrogate " + hex4(u)));
    }
    base::append_utf8(out, u);
  }
  return out;
}

void declare_utf8_encoding(std::string& text) {
  const std::string_view t = text;
  // The white space required after the name keeps out targets such as xml-stylesheet.
  if (!t.starts_with("<?xml") || t.size() < 6 || !is_declaration_space(t[5])) return;
  const std::size_t end = t.find("?>");
  if (end == std::string_view::npos) return;
  const std::string_view decl = t.substr(0, end);
  // The encoding pseudo-attribute: a space, "encoding", optional spaces, "=",
  // optional spaces, a quoted value.
  for (std::size_t at = decl.find("encoding"); at != std::string_view::npos; at = decl.find("encoding", at + 1)) {
    // The declaration starts with five characters and a space, so a match is at 6 or later and at
    // - 1 stays in range.
    if (!is_declaration_space(decl[at - 1])) continue;
    std::size_t k = at + 8;
    while (k < decl.size() && is_declaration_space(decl[k])) ++k;
    if (k == decl.size() || decl[k] != '=') continue;
    ++k;
    while (k < decl.size() && is_declaration_space(decl[k])) ++k;
    if (k == decl.size() || (decl[k] != '"' && decl[k] != '\'')) continue;
    const std::size_t close = decl.find(decl[k], k + 1);
    if (close == std::string_view::npos) return;
    // The views t and decl point into text, which this call changes and may reallocate, so neither
    // may be used after it.
    text.replace(k + 1, close - k - 1, "UTF-8");
    return;
  }
}

std::optional<std::expected<std::string, XmlError>> transcode_utf16_document(std::string_view bytes) {
  const auto form = detect_utf16(bytes);
  if (!form) return std::nullopt;
  auto text = utf16_to_utf8(bytes, *form);
  if (text) declare_utf8_encoding(*text);
  return text;
}

}  // namespace kavlo::xml
