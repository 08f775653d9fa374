#include "xml/writer.h"

#include <array>
#include <cstring>

namespace kavlo::xml {

namespace {

// Per byte, the escapings that turn it into a reference: kAlways for "&",
// "<" and ">", else the EscapeExtra flag that names it; 0 for every byte
// written as it is.
constexpr unsigned kAlways = 8u;
static_assert((kAlways & (kEscapeQuotes | kEscapeCarriageReturn | kEscapeTabAndLineFeed)) == 0);

constexpr std::array<unsigned char, 256> kEscapedBy = [] {
  std::array<unsigned char, 256> table{};
  table['&'] = table['<'] = table['>'] = kAlways;
  table['"'] = table['\''] = kEscapeQuotes;
  table['\r'] = kEscapeCarriageReturn;
  table['\t'] = table['\n'] = kEscapeTabAndLineFeed;
  return table;
}();

// The position of the first byte of `text` from `from` on that `mask`
// escapes, or its size when there is none.
std::size_t find_escaped(std::string_view text, std::size_t from, unsigned mask) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = from;
  for (; i < text.size(); ++i)
    if (kEscapedBy[bytes[i]] & mask) break;
  return i;
}

std::string_view reference_of(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    case '\r': return "&#13;";
    case '\t': return "&#9;";
    default: return "&#10;";  // line feed, the only byte left that a mask escapes
  }
}

// Appends `text` from `from` on, whose first byte there `mask` escapes.
void append_escaped_from(std::string& out, std::string_view text, std::size_t from, unsigned mask) {
  std::size_t run = from;
  for (std::size_t i = from; i < text.size(); i = find_escaped(text, i + 1, mask)) {
    out.append(text.data() + run, i - run);
    out.append(reference_of(text[i]));
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

// Copies `piece` to `at`; the position after it.
char* put(char* at, std::string_view piece) {
  if (!piece.empty()) std::memcpy(at, piece.data(), piece.size());
  return at + piece.size();
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, unsigned extra) {
  const unsigned mask = kAlways | extra;
  const std::size_t first = find_escaped(text, 0, mask);
  if (first == text.size()) {
    out.append(text);
    return;
  }
  out.append(text.data(), first);
  append_escaped_from(out, text, first, mask);
}

std::string escaped(std::string_view text, unsigned extra) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, extra);
  return out;
}

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
  constexpr unsigned kMask = kAlways | kEscapeQuotes | kEscapeCarriageReturn | kEscapeTabAndLineFeed;
  const std::size_t first = find_escaped(value, 0, kMask);
  // The start, and the whole when the value needs no reference, grow the
  // output once.
  const std::size_t old = out.size();
  const std::size_t plain = first == value.size() ? 1 : 0;
  const std::size_t size = old + name.size() + first + 3 + plain;
  // The size is returned as computed here: the size the callback is given
  // may be the grown capacity (libstdc++ 12).
  out.resize_and_overwrite(size, [&](char* p, std::size_t) {
    char* at = p + old;
    *at++ = ' ';
    at = put(at, name);
    *at++ = '=';
    *at++ = '"';
    at = put(at, value.substr(0, first));
    if (plain) *at = '"';
    return size;
  });
  if (plain) return;
  append_escaped_from(out, value, first, kMask);
  out.push_back('"');
}

void append_end_tag(std::string& out, std::string_view name) {
  const std::size_t old = out.size(), size = old + name.size() + 3;
  out.resize_and_overwrite(size, [&](char* p, std::size_t) {
    char* at = p + old;
    *at++ = '<';
    *at++ = '/';
    at = put(at, name);
    *at = '>';
    return size;
  });
}

void XmlWriter::declaration_standalone() {
  out_.append("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n");
}

void XmlWriter::open_start(std::string_view name) {
  out_.push_back('<');
  out_.append(name);
}

void XmlWriter::attribute(std::string_view name, std::string_view value) { append_attribute(out_, name, value); }

}  // namespace kavlo::xml
