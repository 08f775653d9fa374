#include "base/compact_name.h"

#include <array>
#include <cstring>

namespace kavlo::base {

namespace {

// The names that stand for nearly every text element read, by length.
// Constant-initialized where the compiler can (each fits a string's inline
// buffer), so a lookup pays no guard and a name made during static
// initialization finds them. Clang does not evaluate the standard library's
// string constructor at compile time: there they are ordinary statics of
// this file, set up before any text is read.
#if defined(__clang__)
#define KAVLO_NAME_TABLE
#else
#define KAVLO_NAME_TABLE constinit
#endif
KAVLO_NAME_TABLE const std::array<std::string, 3> kNamesOf3{"a:p", "a:r", "a:t"};
KAVLO_NAME_TABLE const std::array<std::string, 3> kNamesOf5{"a:rPr", "a:pPr", "a:fld"};
KAVLO_NAME_TABLE const std::array<std::string, 4> kNamesOf8{"a:defRPr", "a:defPPr", "p:txBody", "a:txBody"};
KAVLO_NAME_TABLE const std::array<std::string, 9> kListLevels{"a:lvl1pPr", "a:lvl2pPr", "a:lvl3pPr", "a:lvl4pPr", "a:lvl5pPr",
                                                       "a:lvl6pPr", "a:lvl7pPr", "a:lvl8pPr", "a:lvl9pPr"};
KAVLO_NAME_TABLE const std::string kLineBreak = "a:br";
KAVLO_NAME_TABLE const std::string kListStyle = "a:lstStyle";
KAVLO_NAME_TABLE const std::string kEndParagraph = "a:endParaRPr";
KAVLO_NAME_TABLE const std::string kEmpty;

// The entry of `names` (all of length Size) spelling `name`, which has
// that length, or null: compared with a fixed-length memcmp, which the
// compiler reduces to a few loads.
template <std::size_t Size, std::size_t N>
const std::string* among(const std::array<std::string, N>& names, std::string_view name) {
  for (const std::string& n : names)
    if (std::memcmp(n.data(), name.data(), Size) == 0) return &n;
  return nullptr;
}

template <std::size_t Size>
const std::string* same(const std::string& n, std::string_view name) {
  return std::memcmp(n.data(), name.data(), Size) == 0 ? &n : nullptr;
}

}  // namespace

const std::string& detail::empty_compact_text() { return kEmpty; }

const std::string* TextElementNames::shared(std::string_view name) {
  if (name.size() < 3 || name[1] != ':') return nullptr;
  switch (name.size()) {
    case 3: return among<3>(kNamesOf3, name);
    case 4: return same<4>(kLineBreak, name);
    case 5: return among<5>(kNamesOf5, name);
    case 8: return among<8>(kNamesOf8, name);
    case 9:
      if (std::memcmp(name.data(), "a:lvl", 5) == 0 && std::memcmp(name.data() + 6, "pPr", 3) == 0 && name[5] >= '1' &&
          name[5] <= '9')
        return &kListLevels[static_cast<std::size_t>(name[5] - '1')];
      return nullptr;
    case 10: return same<10>(kListStyle, name);
    case 12: return same<12>(kEndParagraph, name);
    default: return nullptr;
  }
}

}  // namespace kavlo::base
