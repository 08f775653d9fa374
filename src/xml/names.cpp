#include "xml/names.h"

#include "base/utf8.h"

namespace kavlo::xml {

namespace {

// Name classes of the ASCII characters: bit 0 name start, bit 1 name character.
constexpr auto kAsciiClasses = [] {
  struct Table {
    unsigned char bits[128] = {};
  } t;
  for (char32_t c = 0; c < 128; ++c)
    t.bits[c] = static_cast<unsigned char>((is_name_start_char(c) ? 1 : 0) | (is_name_char(c) ? 2 : 0));
  return t;
}();

// Whether `name` is a non-empty Name, optionally with no colon in it.
bool scan_name(std::string_view name, bool colons_allowed) {
  if (name.empty()) return false;
  const std::size_t n = name.size();
  std::size_t i = 0;
  bool utf8_checked = false;
  while (i < n) {
    const bool first = i == 0;
    const auto b = static_cast<unsigned char>(name[i]);
    if (b == ':' && !colons_allowed) return false;
    if (b < 0x80) {
      if ((kAsciiClasses.bits[b] & (first ? 1 : 2)) == 0) return false;
      ++i;
      continue;
    }
    // Names are nearly always ASCII: the rest is validated once, at the
    // first byte that is not.
    if (!utf8_checked) {
      if (!base::is_valid_utf8(name.substr(i))) return false;
      utf8_checked = true;
    }
    const char32_t c = base::decode_utf8_at(name, i);
    if (first ? !is_name_start_char(c) : !is_name_char(c)) return false;
  }
  return true;
}

}  // namespace

bool is_xml_name(std::string_view name) { return scan_name(name, true); }

bool is_ncname(std::string_view name) { return scan_name(name, false); }

bool is_qname(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return is_ncname(name);
  return is_ncname(name.substr(0, colon)) && is_ncname(name.substr(colon + 1));
}

}  // namespace kavlo::xml
