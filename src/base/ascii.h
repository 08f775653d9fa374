// ASCII case helpers: only A-Z and a-z fold; every other byte, UTF-8 lead and
// continuation bytes included, compares as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavlo::base {

// A-Z to a-z; every other byte unchanged.
constexpr char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` with A-Z turned to a-z; every other byte unchanged.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

// Whether `text` holds a letter A-Z: ascii_lower would change it.
constexpr bool has_upper_ascii(std::string_view text) {
  for (char c : text)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

// Same length and equal ignoring the case of ASCII letters.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

// Whether `text` ends with `suffix_lower` ignoring the case of ASCII letters;
// `suffix_lower` must hold no uppercase letter.
constexpr bool ends_with_ascii_ci(std::string_view text, std::string_view suffix_lower) {
  if (text.size() < suffix_lower.size()) return false;
  std::string_view tail = text.substr(text.size() - suffix_lower.size());
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (lower_ascii(tail[i]) != suffix_lower[i]) return false;
  return true;
}

}  // namespace kavlo::base
