// Fuzz target for the theme part reader and writer: whatever reads must
// write, read back equal and write the same text again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dml/theme/theme.h"

namespace th = kavlo::dml::theme;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  auto theme = th::read_theme_part(payload);
  if (!theme) {
    CHECK(!th::format_theme_error(theme.error()).empty());
    return 0;
  }
  auto text = th::write_theme_part(*theme);
  CHECK(text.has_value());
  auto again = th::read_theme_part(*text);
  CHECK(again.has_value());
  CHECK(*again == *theme);
  auto text2 = th::write_theme_part(*again);
  CHECK(text2.has_value() && *text2 == *text);
  return 0;
}
