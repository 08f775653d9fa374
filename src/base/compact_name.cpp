#include "base/compact_name.h"

#include <array>

namespace kavlo::base {

namespace {

// The names that stand for nearly every text element read, by length.
const std::array<std::string, 3>& names_of_3() {
  static const std::array<std::string, 3> names{"a:p", "a:r", "a:t"};
  return names;
}
const std::array<std::string, 3>& names_of_5() {
  static const std::array<std::string, 3> names{"a:rPr", "a:pPr", "a:fld"};
  return names;
}
const std::array<std::string, 4>& names_of_8() {
  static const std::array<std::string, 4> names{"a:defRPr", "a:defPPr", "p:txBody", "a:txBody"};
  return names;
}
const std::array<std::string, 9>& list_levels() {
  static const std::array<std::string, 9> names{"a:lvl1pPr", "a:lvl2pPr", "a:lvl3pPr", "a:lvl4pPr", "a:lvl5pPr",
                                                "a:lvl6pPr", "a:lvl7pPr", "a:lvl8pPr", "a:lvl9pPr"};
  return names;
}
const std::string& line_break() {
  static const std::string name = "a:br";
  return name;
}
const std::string& list_style() {
  static const std::string name = "a:lstStyle";
  return name;
}
const std::string& end_paragraph() {
  static const std::string name = "a:endParaRPr";
  return name;
}

template <std::size_t N>
const std::string* among(const std::array<std::string, N>& names, std::string_view name) {
  for (const std::string& n : names)
    if (n == name) return &n;
  return nullptr;
}

}  // namespace

const std::string& CompactName::empty_string() {
  static const std::string empty;
  return empty;
}

const std::string* CompactName::shared(std::string_view name) {
  if (name.size() < 3 || name[1] != ':') return nullptr;
  switch (name.size()) {
    case 3: return among(names_of_3(), name);
    case 4: return name == line_break() ? &line_break() : nullptr;
    case 5: return among(names_of_5(), name);
    case 8: return among(names_of_8(), name);
    case 9:
      if (name.substr(0, 5) == "a:lvl" && name.substr(6) == "pPr" && name[5] >= '1' && name[5] <= '9')
        return &list_levels()[static_cast<std::size_t>(name[5] - '1')];
      return nullptr;
    case 10: return name == list_style() ? &list_style() : nullptr;
    case 12: return name == end_paragraph() ? &end_paragraph() : nullptr;
    default: return nullptr;
  }
}

}  // namespace kavlo::base
