/*
 * Builds escaped copies of text for HTML, Markdown and link destinations in single forward passes
 * with no shared state. The HTML and Markdown escapers go through one walker, which replaces
 * invalid or forbidden characters and hands each remaining ASCII byte to a small per-format
 * function. The other functions work on raw bytes without checking UTF-8. Order matters when they
 * are combined: line edges must be protected after Markdown escaping, which would otherwise put
 * backslashes into the entities.
 */
#include "export/escape.h"

#include <cstdint>

#include "base/utf8.h"

namespace kavlo::semantic {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_forbidden_ascii(unsigned char c) {
  // Vertical tab passes too; replace_line_breaks counts it as a line break.
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != '\v') || c == 0x7F;
}

bool is_forbidden_code_point(char32_t cp) {
  // The mask ignores the plane and the lowest bit, so it catches the last two code points of every
  // plane: 0x1FFFF & 0xFFFE gives 0xFFFE.
  return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

// Walks `text` by characters: ASCII bytes go to `ascii`, which appends what
// they become; a forbidden character becomes U+FFFD; other non-ASCII text is
// copied. A byte that starts no valid sequence becomes U+FFFD too.
template <class Ascii>
void walk(std::string& out, std::string_view text, Ascii ascii) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (is_forbidden_ascii(c))
        out += kReplacement;
      else
        ascii(out, static_cast<char>(c));
      ++i;
      continue;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t length = 1;
    // A true result means the sequence is invalid. Only one byte is then skipped, so a valid
    // character right after a broken lead byte is still read.
    if (base::check_utf8_sequence(bytes, text.size(), i, length)) {
      out += kReplacement;
      ++i;
      continue;
    }
    const std::size_t start = i;
    const char32_t cp = base::decode_utf8_at(text, i);
    // The next position comes from the checked length, whatever decoding did to i.
    i = start + length;
    if (is_forbidden_code_point(cp))
      out += kReplacement;
    else
      out.append(text.substr(start, length));
  }
}

bool is_markdown_punctuation(char c) {
  switch (c) {
    case '\\': case '`': case '*': case '_': case '{': case '}': case '[': case ']': case '<': case '>':
    case '(': case ')': case '#': case '!': case '|': case '+': case '-': case '=': case '~': case '&':
    case '.':
      return true;
    default:
      return false;
  }
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

void append_html_text(std::string& out, std::string_view text) {
  walk(out, text, [](std::string& o, char c) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&#39;"; break;
      default: o.push_back(c); break;
    }
  });
}

std::string escape_html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_html_text(out, text);
  return out;
}

std::string escape_markdown_punctuation(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  walk(out, text, [](std::string& o, char c) {
    if (is_markdown_punctuation(c)) o.push_back('\\');
    o.push_back(c);
  });
  return out;
}

std::string escape_markdown_text(std::string_view text, bool keep_bars) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  walk(out, text, [keep_bars](std::string& o, char c) {
    // The entity is appended directly, so its own "&" and "#" get no backslash.
    if (c == '\r') {
      o += "&#13;";
      return;
    }
    // A kept bar must stay bare: "\|" would later become "\&#124;", which Markdown shows as
    // literal text instead of a bar.
    if (is_markdown_punctuation(c) && !(keep_bars && c == '|')) o.push_back('\\');
    o.push_back(c);
  });
  return out;
}

std::string protect_markdown_line_edges(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t line_start = 0;
  while (true) {
    std::size_t line_end = text.find('\n', line_start);
    const bool last = line_end == std::string_view::npos;
    if (last) line_end = text.size();
    const std::string_view line = text.substr(line_start, line_end - line_start);
    std::size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
    // The backward scan stops at lead, so a line of blanks only is written once, by the first
    // loop. For " a\t" the result is "&#32;a&#9;".
    std::size_t trail = line.size();
    while (trail > lead && (line[trail - 1] == ' ' || line[trail - 1] == '\t')) --trail;
    auto entity = [&out](char c) { out += c == ' ' ? "&#32;" : "&#9;"; };
    for (std::size_t k = 0; k < lead; ++k) entity(line[k]);
    out.append(line.substr(lead, trail - lead));
    for (std::size_t k = trail; k < line.size(); ++k) entity(line[k]);
    // Text ending in a line feed still yields a final empty line, so that line feed is kept.
    if (last) break;
    out.push_back('\n');
    line_start = line_end + 1;
  }
  return out;
}

std::string replace_line_breaks(std::string_view text, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n' || c == '\v')
      out.append(replacement);
    else
      out.push_back(c);
  }
  return out;
}

std::string replace_char(std::string_view text, char character, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == character)
      out.append(replacement);
    else
      out.push_back(c);
  }
  return out;
}

std::string encode_link_destination(std::string_view target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(target.size());
  bool fragment = false;
  for (std::size_t i = 0; i < target.size(); ++i) {
    const char c = target[i];
    bool encode = false;
    switch (c) {
      case ' ': case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        encode = true;
        break;
      case '%':
        // An existing escape is not encoded twice: "%20" stays, while "100%" becomes "100%25" and
        // "%2" becomes "%252".
        encode = !(i + 2 < target.size() && is_hex(target[i + 1]) && is_hex(target[i + 2]));
        break;
      case '#':
        // The first "#" starts the fragment and stays; "a#b#c" becomes "a#b%23c".
        encode = fragment;
        fragment = true;
        break;
      default:
        break;
    }
    if (encode) {
      const auto b = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace kavlo::semantic
