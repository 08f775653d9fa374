/*
 * One pass over the bytes builds the escaped text; the quoted form wraps that pass in quotation
 * marks, and the string-returning functions only reserve room and delegate.
 */
#include "base/debug_text.h"

namespace kavlo::base {

namespace {

// Appends `text` escaping control characters, and also the quotation mark
// and the backslash when `quoting`.
void append_escaped(std::string& out, std::string_view text, bool quoting) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto append_unicode_escape = [&](unsigned cp) {
    out += "\\u{";
    if (cp >= 0x10) out.push_back(kHex[cp >> 4]);
    out.push_back(kHex[cp & 0xF]);
    out.push_back('}');
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the c < 0x20 test below.
    const auto c = static_cast<unsigned char>(text[i]);
    // Here continue moves to the next byte, while break falls through to the range tests.
    switch (c) {
      case '"':
        if (quoting) {
          out += "\\\"";
          continue;
        }
        break;
      case '\\':
        if (quoting) {
          out += "\\\\";
          continue;
        }
        break;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      append_unicode_escape(c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F, the C1 controls.
      append_unicode_escape(static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

}  // namespace

void append_debug_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  append_escaped(out, text, true);
  out.push_back('"');
}

std::string debug_escaped(std::string_view text) {
  std::string out;
  // A minimum only; each escape lengthens the result.
  out.reserve(text.size());
  append_escaped(out, text, false);
  return out;
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_debug_quoted(out, text);
  return out;
}

}  // namespace kavlo::base
