#include "opc/xml_chars.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/ascii.h"
#include "base/utf8.h"
#include "xml/suspicious_bytes.h"
#include "xml/writer.h"

namespace kavlo::opc {

namespace {

bool is_forbidden_unit(std::uint32_t c) {
  return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || c == 0xFFFE || c == 0xFFFF;
}

std::optional<ForbiddenXmlCharacter> find_in_bytes(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const std::size_t start = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::size_t at = n;
  std::uint32_t code_point = 0;
  // Only the bytes the reader finds suspect can stop the scan; a 0xEF stops
  // it only as the start of U+FFFE or U+FFFF.
  for (std::size_t i = xml::find_suspect_byte(bytes, start); i < n; i = xml::find_suspect_byte(bytes, i + 1)) {
    if (p[i] != 0xEF) {
      at = i;
      code_point = p[i];
      break;
    }
    if (i + 2 < n && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF)) {
      at = i;
      code_point = p[i + 2] == 0xBE ? 0xFFFE : 0xFFFF;
      break;
    }
  }
  if (at == n) return std::nullopt;

  // Locate it: LF, CR and CR LF end a line; columns count characters, that
  // is bytes other than UTF-8 continuation bytes.
  std::uint64_t line = 1;
  std::size_t line_start = start;
  for (std::size_t i = start; i < at; ++i) {
    if (p[i] == '\n' || p[i] == '\r') {
      if (p[i] == '\r' && i + 1 < at && p[i + 1] == '\n') ++i;
      ++line;
      line_start = i + 1;
    }
  }
  std::uint64_t column = 1;
  for (std::size_t i = line_start; i < at; ++i)
    if ((p[i] & 0xC0) != 0x80) ++column;
  return ForbiddenXmlCharacter{line, column, code_point};
}

std::optional<ForbiddenXmlCharacter> find_in_utf16(std::string_view bytes, std::size_t start, bool little_endian) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t end = start + (bytes.size() - start) / 2 * 2;  // an odd last byte is ignored
  auto unit_at = [&](std::size_t i) -> std::uint32_t {
    return little_endian ? p[i] | (p[i + 1] << 8) : (p[i] << 8) | p[i + 1];
  };
  std::uint64_t line = 1, column = 1;
  bool after_cr = false;
  for (std::size_t i = start; i < end; i += 2) {
    std::uint32_t u = unit_at(i);
    std::uint32_t c = u;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 < end) {
        std::uint32_t low = unit_at(i + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          c = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        } else {
          return ForbiddenXmlCharacter{line, column, u};
        }
      } else {
        return ForbiddenXmlCharacter{line, column, u};
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return ForbiddenXmlCharacter{line, column, u};
    } else if (is_forbidden_unit(u)) {
      return ForbiddenXmlCharacter{line, column, u};
    }
    if (c == '\r') {
      ++line;
      column = 1;
      after_cr = true;
      continue;
    }
    if (c == '\n') {
      if (!after_cr) {
        ++line;
        column = 1;
      }
      after_cr = false;
      continue;
    }
    after_cr = false;
    ++column;
  }
  return std::nullopt;
}

// The characters xml::append_attribute_escaped replaces.
constexpr std::array<bool, 256> kEscapedInAttributes = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("&<>\"'\r\t\n")) t[c] = true;
  return t;
}();

}  // namespace

void append_xml_attribute(std::string& out, std::string_view name, std::string_view value,
                          std::string_view* known_plain) {
  if (known_plain == nullptr || value != *known_plain) {
    for (char c : value)
      if (kEscapedInAttributes[static_cast<unsigned char>(c)]) {
        xml::append_attribute(out, name, value);
        return;
      }
    if (known_plain != nullptr) *known_plain = value;
  }
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
  out.append(value);
  out.push_back('"');
}

bool is_xml_part(const ContentTypes& content_types, std::string_view name) {
  if (base::ends_with_ascii_ci(name, ".rels") || base::ends_with_ascii_ci(name, "[content_types].xml")) return true;
  auto is_xml_type = [](std::optional<std::string_view> type) {
    return type && type->size() >= 3 && base::ends_with_ascii_ci(*type, "xml");
  };
  if (name.starts_with('/')) return is_xml_type(content_types.content_type_of(name));
  // An entry name is looked up as its part name, put together on the stack
  // when it is short (as entry names are).
  std::array<char, 256> buffer;
  if (name.size() < buffer.size()) {
    buffer[0] = '/';
    std::copy(name.begin(), name.end(), buffer.begin() + 1);
    return is_xml_type(content_types.content_type_of(std::string_view(buffer.data(), name.size() + 1)));
  }
  return is_xml_type(content_types.content_type_of("/" + std::string(name)));
}

bool written_runs_clean_utf8(const WrittenRuns& runs) {
  return !find_in_bytes(runs.lines) && base::is_valid_utf8(runs.lines);
}

namespace {

// Where the UTF-16 text of `bytes` starts and whether it is little-endian,
// or nothing for bytes read as an ASCII-compatible encoding.
struct Utf16Layout {
  std::size_t start;
  bool little_endian;
};
std::optional<Utf16Layout> utf16_layout(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) return Utf16Layout{2, true};
  if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) return Utf16Layout{2, false};
  if (n >= 4 && p[1] == 0 && p[3] == 0) return Utf16Layout{0, true};
  if (n >= 4 && p[0] == 0 && p[2] == 0) return Utf16Layout{0, false};
  return std::nullopt;
}

// How many bytes at the start of a text decide how it is read.
constexpr std::size_t kDecidingBytes = 4;

// How many bytes from the start `a` and `b` hold alike, of at most `limit`;
// compared a block at a time.
std::size_t common_prefix(const char* a, const char* b, std::size_t limit) {
  constexpr std::size_t kBlock = 256;
  std::size_t i = 0;
  while (i + kBlock <= limit && std::memcmp(a + i, b + i, kBlock) == 0) i += kBlock;
  while (i < limit && a[i] == b[i]) ++i;
  return i;
}

// The same from the end.
std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit) {
  constexpr std::size_t kBlock = 256;
  const char* a_end = a.data() + a.size();
  const char* b_end = b.data() + b.size();
  std::size_t i = 0;
  while (i + kBlock <= limit && std::memcmp(a_end - i - kBlock, b_end - i - kBlock, kBlock) == 0) i += kBlock;
  while (i < limit && a_end[-1 - static_cast<std::ptrdiff_t>(i)] == b_end[-1 - static_cast<std::ptrdiff_t>(i)]) ++i;
  return i;
}

}  // namespace

std::optional<ForbiddenXmlCharacter> find_forbidden_xml_character(std::string_view bytes) {
  if (auto utf16 = utf16_layout(bytes)) return find_in_utf16(bytes, utf16->start, utf16->little_endian);
  return find_in_bytes(bytes);
}

bool xml_clean_beside(std::string_view clean, std::string_view bytes) {
  const std::size_t shorter = std::min(clean.size(), bytes.size());
  const std::size_t prefix = common_prefix(clean.data(), bytes.data(), shorter);
  // The suffix is only needed past the bytes that decide the encoding.
  const std::size_t suffix = prefix < kDecidingBytes ? 0 : common_suffix(clean, bytes, shorter - prefix);
  return xml_clean_outside(bytes, prefix, suffix);
}

bool xml_clean_outside(std::string_view bytes, std::size_t front, std::size_t back) {
  return xml_clean_outside(base::SharedBytes::external(nullptr, bytes), front, back);
}

bool xml_clean_outside(const base::SharedBytes& bytes, std::size_t front, std::size_t back) {
  // A forbidden character of an ASCII-compatible encoding is a byte below
  // 0x20 or the three bytes of U+FFFE or U+FFFF, wherever it stands: one
  // lying wholly in the bytes shared with the clean ones would be one of
  // theirs.
  constexpr std::size_t kStraddle = 2;  // bytes of a character before or after the one that differs
  std::string scratch;
  if (front < kDecidingBytes || utf16_layout(bytes.range_view(0, kDecidingBytes, scratch)))
    return !find_forbidden_xml_character(bytes.view());
  const std::size_t size = bytes.size();
  const std::size_t from = front - kStraddle;
  const std::size_t to = std::min(size, size - back + kStraddle);
  return !find_in_bytes(bytes.range_view(from, to - from, scratch));
}

}  // namespace kavlo::opc
