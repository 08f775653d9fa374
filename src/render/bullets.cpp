#include "render/bullets.h"

#include <limits>

#include "base/ascii.h"
#include "base/propagate.h"
#include "base/utf8.h"
#include "render/numbering.h"
#include "text/coverage.h"
#include "text/family_resolution.h"
#include "text/font_capture.h"
#include "text/segmentation.h"

namespace kavlo::render {

namespace {

const scene::RunStyle kDefaultStyle{};

std::optional<std::string_view> bullet_font(const scene::BulletStyle& bullet) {
  const std::optional<std::string>& font = std::visit([](const auto& b) -> const std::optional<std::string>& { return b.font; }, bullet);
  if (!font) return std::nullopt;
  return std::string_view(*font);
}

}  // namespace

const scene::RunStyle* first_item_style(const scene::PreparedParagraph& paragraph) {
  for (const scene::PreparedTextItem& item : paragraph.items) {
    if (const auto* run = std::get_if<scene::PreparedRun>(&item)) return &run->style;
    if (const auto* field = std::get_if<scene::PreparedField>(&item)) return &field->style;
  }
  return nullptr;
}

std::string auto_number_text(std::string_view scheme, std::uint32_t n) {
  const std::string decimal = std::to_string(n);
  if (scheme == "arabicPlain") return decimal;
  if (scheme == "arabicParenR") return decimal + ")";
  if (scheme == "arabicParenBoth") return "(" + decimal + ")";
  if (scheme == "arabicPeriod") return decimal + ".";
  if (scheme == "alphaLcPeriod") return format_letter_number(n, false) + ".";
  if (scheme == "alphaUcPeriod") return format_letter_number(n, true) + ".";
  if (scheme == "romanLcPeriod") return format_roman_number(n, false) + ".";
  if (scheme == "romanUcPeriod") return format_roman_number(n, true) + ".";
  return decimal + ".";
}

char32_t map_symbol_bullet_char(std::optional<std::string_view> family, char32_t c) {
  if (!family) return c;
  const char32_t folded = c >= 0xF000 && c <= 0xF0FF ? c - 0xF000 : c;
  if (base::ascii_iequals(*family, "Symbol")) return folded == 0xB7 ? U'\u2022' : c;
  if (!base::ascii_iequals(*family, "Wingdings")) return c;
  switch (folded) {
    case 0x6E:
      return U'\u25A0';
    case 0x71:
      return U'\u2751';
    case 0x76:
      return U'\u2756';
    case 0xA7:
      return U'\u25AA';
    case 0xB7:
      return c == 0xF0B7 ? U'\u2022' : c;
    case 0xD8:
      return U'\u27A2';
    case 0xFC:
      return U'\u2713';
    case 0xFE:
      return U'\u2611';
    default:
      return c;
  }
}

std::expected<std::optional<ParagraphBullet>, text::LayoutError> build_paragraph_bullet(
    const scene::PreparedParagraph& paragraph, NumberingState& numbering, text::FontDatabase& fonts,
    RunFontCache& cache) {
  const std::size_t level = std::min<std::size_t>(paragraph.level, 8);
  for (std::size_t deeper = level + 1; deeper < numbering.slots.size(); ++deeper)
    numbering.slots[deeper].scheme.reset();
  NumberingSlot& slot = numbering.slots[level];
  if (!paragraph.bullet) {
    slot.scheme.reset();
    return std::optional<ParagraphBullet>{};
  }
  ParagraphBullet bullet;
  const scene::BulletStyle& settings = *paragraph.bullet;
  const scene::SpacingValue* size = nullptr;
  const std::optional<scene::ColorRgba>* color = nullptr;
  if (const auto* character = std::get_if<scene::CharacterBullet>(&settings)) {
    slot.scheme.reset();
    bullet.text = character->character;
    size = &character->size;
    color = &character->color;
  } else {
    const auto& number = std::get<scene::AutoNumberBullet>(settings);
    std::uint32_t n = number.start_at;
    if (slot.scheme && *slot.scheme == number.scheme) n = slot.next_number;
    slot.scheme = number.scheme;
    slot.next_number = n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1;
    bullet.text = auto_number_text(number.scheme, n);
    size = &number.size;
    color = &number.color;
  }

  const scene::RunStyle* first = first_item_style(paragraph);
  bullet.style = first ? *first : kDefaultStyle;
  const double text_size = bullet.style.size.value_or(kDefaultRunSize);
  switch (size->kind) {
    case scene::SpacingValue::Kind::Percentage:
      bullet.style.size = size->value * text_size;
      break;
    case scene::SpacingValue::Kind::Points:
      bullet.style.size = size->value;
      break;
    case scene::SpacingValue::Kind::NotStated:
      bullet.style.size = text_size;
      break;
  }
  if (const auto font = bullet_font(settings)) {
    const std::string name(*font);
    bullet.style.latin = name;
    bullet.style.east_asian = name;
    bullet.style.complex_script = name;
    bullet.style.symbol = name;
  }
  if (*color) {
    const scene::ColorRgba& c = **color;
    bullet.style.paint = scene::SolidPaint{c.red, c.green, c.blue, c.alpha};
  }

  const std::optional<std::string_view> family = choose_text_family(bullet.style, bullet.text);
  KAVLO_TRY_ASSIGN(const text::FontId id,
                   text::resolve_font_family(fonts, family, bullet.style.bold, bullet.style.italic));
  bool keep = false;
  if (const text::FaceRecord* record = fonts.record(id); record && family) {
    const std::size_t position = std::size_t(record - fonts.face_records.data());
    keep = text::face_declares_family(fonts, position, *family) &&
           text::missing_characters(fonts, position, bullet.text).empty();
  }
  if (!keep) {
    std::string rewritten;
    for (std::size_t pos = 0; pos < bullet.text.size();)
      base::append_utf8(rewritten, map_symbol_bullet_char(family, text::next_character(bullet.text, pos)));
    bullet.text = std::move(rewritten);
    KAVLO_TRY(text::resolve_font_for_text(fonts, family, bullet.style.bold, bullet.style.italic, bullet.text));
  }
  KAVLO_TRY_ASSIGN(bullet.run, resolve_run_fonts(cache, fonts, bullet.text, bullet.style));
  return std::optional<ParagraphBullet>{std::move(bullet)};
}

std::expected<void, text::LayoutError> emit_paragraph_bullet(const ParagraphBullet& bullet,
                                                             const scene::PreparedParagraph& paragraph,
                                                             text::FontDatabase& fonts,
                                                             std::vector<std::string>& diagnostics,
                                                             std::vector<ParagraphItem>& items) {
  std::optional<std::string_view> family;
  if (paragraph.bullet) family = bullet_font(*paragraph.bullet);
  if (!family) {
    const scene::RunStyle* first = first_item_style(paragraph);
    family = choose_text_family(first ? *first : kDefaultStyle, bullet.run.text);
  }
  KAVLO_TRY(text::lookup_run_face(fonts, bullet.run.font, family, bullet.run.text.size()));
  if (paragraph.bullet)
    if (const auto* character = std::get_if<scene::CharacterBullet>(&*paragraph.bullet))
      map_symbol_font_char(fonts, family, character->character, bullet.run, diagnostics);
  items.insert(items.begin(), BulletItem{bullet.run});
  return {};
}

}  // namespace kavlo::render
