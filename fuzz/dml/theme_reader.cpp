// Fuzz target for the theme part reader and writer: whatever reads must
// write, read back equal and write the same text again. The part with its
// attribute values quoted the other way, which means the same, reads to
// the same theme or fails with the same message; so does the part with a
// space before the ">" of its end tags, offsets and that spacing aside.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dml/theme/theme.h"
#include "general_twin.h"

namespace th = kavlo::dml::theme;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  auto theme = th::read_theme_part(payload);
  const std::string twin = kavlo_fuzz::general_twin(payload);
  if (twin != payload) {
    auto general = th::read_theme_part(twin);
    CHECK(general.has_value() == theme.has_value());
    if (!theme) {
      CHECK(kavlo_fuzz::quotes_folded(th::format_theme_error(theme.error())) ==
            kavlo_fuzz::quotes_folded(th::format_theme_error(general.error())));
    } else if (!(*general == *theme)) {
      auto a = th::write_theme_part(*theme);
      auto b = th::write_theme_part(*general);
      CHECK(a.has_value() == b.has_value());
      if (a) CHECK(kavlo_fuzz::quotes_folded(*a) == kavlo_fuzz::quotes_folded(*b));
    }
  }
  // End tags written with a space before ">" mean the same: the outcome is
  // the same but for that spacing and the offsets it moves.
  const std::string spaced = kavlo_fuzz::spaced_end_tags(payload);
  if (spaced.size() != payload.size()) {
    auto general = th::read_theme_part(spaced);
    CHECK(general.has_value() == theme.has_value());
    if (!theme) {
      CHECK(kavlo_fuzz::without_offsets(th::format_theme_error(theme.error())) ==
            kavlo_fuzz::without_offsets(th::format_theme_error(general.error())));
    } else {
      auto a = th::write_theme_part(*theme);
      auto b = th::write_theme_part(*general);
      CHECK(a.has_value() == b.has_value());
      if (a) CHECK(kavlo_fuzz::without_offsets(*a) == kavlo_fuzz::without_offsets(*b));
    }
  }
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
