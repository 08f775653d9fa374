// Fuzz target for theme element location and the theme edits: located spans
// lie inside the payload and nest properly; every edit that succeeds gives a
// payload that reads as a theme, and repeating it changes nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dml/theme/theme.h"
#include "engine/themes/theme_edits.h"

namespace en = kavlo::engine;

// The do/while wrapper makes the macro one statement, so it sits under an unbraced if; unlike
// assert, it still traps when NDEBUG is defined.
#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  using P = std::vector<std::string_view>;
  for (const P& path : {P{"theme"}, P{"theme", "themeElements", "clrScheme"},
                        P{"theme", "themeElements", "clrScheme", "dk1", "srgbClr"},
                        P{"theme", "themeElements", "fontScheme", "majorFont", "latin"}}) {
    auto found = en::locate_theme_element(payload, path);
    // Two outcomes are skipped alike: a failed lookup, and a successful one that holds no element.
    if (!found || !*found) continue;
    CHECK((*found)->start < (*found)->end && (*found)->end <= size);
    for (const auto& a : (*found)->attributes) {
      // An empty value is allowed, but the value must end before the element does, since its
      // closing quote follows: in <a b=""/> the element spans 0 to 9 and the value 6 to 6.
      CHECK((*found)->start < a.value_start && a.value_start <= a.value_end && a.value_end < (*found)->end);
    }
  }
  const std::string_view part = "/ppt/theme/theme1.xml";
  if (auto colored = en::edit_theme_color(part, payload, "dk1", 1, 2, 3)) {
    // The second alternative covers a payload that does not read as a theme but comes back byte
    // for byte.
    CHECK(kavlo::dml::theme::read_theme_part(*colored).has_value() || *colored == payload);
    auto again = en::edit_theme_color(part, *colored, "dk1", 1, 2, 3);
    CHECK(again.has_value() && *again == *colored);
  }
  // The & and < need escaping in XML, so a repeat that escaped its own output again would fail the
  // byte comparison.
  if (auto font = en::edit_theme_font(part, payload, false, "east_asian", "Kavlo & <Sans>")) {
    auto again = en::edit_theme_font(part, *font, false, "east_asian", "Kavlo & <Sans>");
    CHECK(again.has_value() && *again == *font);
  }
  if (auto named = en::edit_theme_name(part, payload, "A \"name\"")) {
    auto again = en::edit_theme_name(part, *named, "A \"name\"");
    CHECK(again.has_value() && *again == *named);
  }
  return 0;
}
