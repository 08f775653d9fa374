// Paragraph bullets: the automatic-numbering counters of one text body,
// the bullet text of a paragraph (its number in the paragraph's scheme, or
// its character, rewritten from Symbol and Wingdings code points when the
// chosen face cannot show them), the bullet's own style and run, and its
// emission in front of a paragraph that has text.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/paragraph_items.h"
#include "render/run_fonts.h"
#include "scene/prepared_text.h"
#include "text/error.h"
#include "text/fonts/font_database.h"

namespace kavlo::render {

// One counter per outline level 0 to 8; an empty slot has no scheme.
struct NumberingSlot {
  std::optional<std::string> scheme;
  std::uint32_t next_number = 0;
  bool operator==(const NumberingSlot&) const = default;
};

struct NumberingState {
  std::array<NumberingSlot, 9> slots{};
};

// A paragraph's bullet as built before its items are prepared. A picture
// bullet has its picture, or, when the picture cannot be drawn, the default
// bullet character's run and the diagnostic that says why.
struct ParagraphBullet {
  std::string text;
  scene::RunStyle style;
  ResolvedRun run;
  std::optional<BulletPicture> picture;
  std::string diagnostic;
};

// The character drawn for a picture bullet whose picture cannot be drawn.
inline constexpr std::string_view kDefaultBulletCharacter = "\xE2\x80\xA2";  // U+2022

// The text of number `n` in `scheme` ("arabicPeriod", "alphaLcParenR"...;
// a scheme not listed shows n followed by ".").
std::string auto_number_text(std::string_view scheme, std::uint32_t n);

// The character a Symbol or Wingdings bullet shows in Unicode; `c` itself
// for every other character and family.
char32_t map_symbol_bullet_char(std::optional<std::string_view> family, char32_t c);

// Advances the numbering for the paragraph (every paragraph, bullet or not)
// and builds its bullet, or none.
std::expected<std::optional<ParagraphBullet>, text::LayoutError> build_paragraph_bullet(
    const scene::PreparedParagraph& paragraph, NumberingState& numbering, text::FontDatabase& fonts,
    RunFontCache& cache);

// Records the bullet's face use, checks a character bullet's symbol font,
// reports a picture bullet drawn as the default character, and puts the
// bullet at the front of `items`.
std::expected<void, text::LayoutError> emit_paragraph_bullet(const ParagraphBullet& bullet,
                                                             const scene::PreparedParagraph& paragraph,
                                                             text::FontDatabase& fonts,
                                                             std::vector<std::string>& diagnostics,
                                                             std::vector<ParagraphItem>& items);

// The style of the paragraph's first run or field; null when it has none.
const scene::RunStyle* first_item_style(const scene::PreparedParagraph& paragraph);

}  // namespace kavlo::render
