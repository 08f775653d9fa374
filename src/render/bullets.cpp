#include "render/bullets.h"

#include <algorithm>
#include <limits>
#include <span>

#include "base/ascii.h"
#include "base/propagate.h"
#include "base/utf8.h"
#include "media/image_format.h"
#include "media/picture_pixels.h"
#include "render/numbering.h"
#include "text/fonts/coverage.h"
#include "text/fonts/family_resolution.h"
#include "text/fonts/font_capture.h"
#include "text/segmentation.h"

namespace kavlo::render {

namespace {

// Never destroyed: a render thread may still draw a bullet while the process
// exits.
const scene::RunStyle& kDefaultStyle = *new scene::RunStyle();

std::optional<std::string_view> bullet_font(const scene::BulletStyle& bullet) {
  const std::optional<std::string>& font = std::visit([](const auto& b) -> const std::optional<std::string>& { return b.font; }, bullet);
  if (!font) return std::nullopt;
  return std::string_view(*font);
}

// Takes a picture's header and rows and keeps nothing but its size: a
// picture bullet is drawn only when its picture decodes whole, as every
// output that draws it decodes it again.
class SizeSink final : public media::PixelSink {
 public:
  bool begin(const media::PictureHeader& header) override {
    header_ = header;
    return true;
  }
  bool row(std::uint32_t, const std::uint8_t*) override { return true; }
  const media::PictureHeader& header() const { return header_; }

 private:
  media::PictureHeader header_;
};

// The picture of a picture bullet at `side` points: its pixel size fitted
// into a square of that side. None, with `problem` set, when the picture
// does not decode.
std::optional<BulletPicture> bullet_picture(const scene::ImagePart& part, double side, std::string& problem) {
  const std::string_view bytes = part.bytes.view();
  const std::optional<media::ImageFormat> format = media::sniff_image_format(bytes);
  SizeSink sink;
  if (!format || media::decode_picture_pixels(bytes, *format, sink) != media::PixelsOutcome::Decoded ||
      sink.header().width == 0 || sink.header().height == 0) {
    problem = "its picture " + part.part_name + " cannot be decoded";
    return std::nullopt;
  }
  const double w = sink.header().width, h = sink.header().height;
  BulletPicture picture{part.bytes, part.content_type, side, side};
  if (w >= h)
    picture.height = side * h / w;
  else
    picture.width = side * w / h;
  return picture;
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

namespace {

// A symbol font's character code (0x20..0xFF) and the Unicode character
// that shows the same sign.
struct SymbolSign {
  char32_t code;
  char32_t shown;
};

// The signs of the symbol fonts that decks use as bullets, by code: the
// Unicode sign, or the nearest one the built-in faces can show.
constexpr SymbolSign kWingdingsSigns[] = {
    {0x6C, 0x25CF}, {0x6D, 0x274D}, {0x6E, 0x25A0}, {0x6F, 0x25A1}, {0x70, 0x25FB}, {0x71, 0x2751},
    {0x72, 0x2752}, {0x73, 0x2B27}, {0x74, 0x29EB}, {0x75, 0x25C6}, {0x76, 0x2756}, {0x77, 0x2B25},
    {0x78, 0x2612}, {0x7A, 0x2756}, {0x9E, 0x00B7}, {0x9F, 0x2022}, {0xA1, 0x25CB}, {0xA2, 0x25CB},
    {0xA4, 0x25CF}, {0xA5, 0x25CB}, {0xA7, 0x25AA}, {0xA8, 0x25FB}, {0xAA, 0x2756}, {0xAB, 0x2756},
    {0xAC, 0x2756}, {0xAD, 0x2756}, {0xAE, 0x2756}, {0xAF, 0x2756}, {0xD8, 0x27A2}, {0xE8, 0x2794},
    {0xF0, 0x21E8}, {0xFB, 0x2717}, {0xFC, 0x2713}, {0xFD, 0x2612}, {0xFE, 0x2611},
};
constexpr SymbolSign kWingdings2Signs[] = {
    {0x4F, 0x2717}, {0x50, 0x2713}, {0x52, 0x2611}, {0x53, 0x2612}, {0x96, 0x25CF}, {0x97, 0x2022},
    {0x98, 0x25CF}, {0x9E, 0x25CF}, {0xA1, 0x25CB}, {0xA2, 0x25A0}, {0xA3, 0x25AA}, {0xA4, 0x25AA},
    {0xA7, 0x25AA}, {0xD2, 0x25BA}, {0xF3, 0x25C6}, {0xF8, 0x2756},
};
constexpr SymbolSign kWingdings3Signs[] = {
    {0x70, 0x25B2}, {0x71, 0x25BC}, {0x72, 0x25B2}, {0x73, 0x25BC}, {0x74, 0x25C4},
    {0x75, 0x25BA}, {0x76, 0x25C4}, {0x77, 0x25BA}, {0x7D, 0x25BA},
};
// Symbol: every sign of its encoding that differs from the Latin code it
// stands on (Greek letters, arrows, card suits, the signs of mathematics,
// the pieces of tall brackets and integrals), as the Unicode sign, so that
// text and bullets set in Symbol show their signs in whatever face draws
// them.
constexpr SymbolSign kSymbolSigns[] = {
    {0x22, 0x2200}, {0x24, 0x2203}, {0x27, 0x220B}, {0x2A, 0x2217}, {0x2D, 0x2212}, {0x40, 0x2245}, {0x41, 0x0391},
    {0x42, 0x0392}, {0x43, 0x03A7}, {0x44, 0x0394}, {0x45, 0x0395}, {0x46, 0x03A6}, {0x47, 0x0393}, {0x48, 0x0397},
    {0x49, 0x0399}, {0x4A, 0x03D1}, {0x4B, 0x039A}, {0x4C, 0x039B}, {0x4D, 0x039C}, {0x4E, 0x039D}, {0x4F, 0x039F},
    {0x50, 0x03A0}, {0x51, 0x0398}, {0x52, 0x03A1}, {0x53, 0x03A3}, {0x54, 0x03A4}, {0x55, 0x03A5}, {0x56, 0x03C2},
    {0x57, 0x03A9}, {0x58, 0x039E}, {0x59, 0x03A8}, {0x5A, 0x0396}, {0x5C, 0x2234}, {0x5E, 0x22A5}, {0x61, 0x03B1},
    {0x62, 0x03B2}, {0x63, 0x03C7}, {0x64, 0x03B4}, {0x65, 0x03B5}, {0x66, 0x03C6}, {0x67, 0x03B3}, {0x68, 0x03B7},
    {0x69, 0x03B9}, {0x6A, 0x03D5}, {0x6B, 0x03BA}, {0x6C, 0x03BB}, {0x6D, 0x03BC}, {0x6E, 0x03BD}, {0x6F, 0x03BF},
    {0x70, 0x03C0}, {0x71, 0x03B8}, {0x72, 0x03C1}, {0x73, 0x03C3}, {0x74, 0x03C4}, {0x75, 0x03C5}, {0x76, 0x03D6},
    {0x77, 0x03C9}, {0x78, 0x03BE}, {0x79, 0x03C8}, {0x7A, 0x03B6}, {0x7E, 0x223C}, {0xA0, 0x20AC}, {0xA1, 0x03D2},
    {0xA2, 0x2032}, {0xA3, 0x2264}, {0xA4, 0x2044}, {0xA5, 0x221E}, {0xA6, 0x0192}, {0xA7, 0x2663}, {0xA8, 0x2666},
    {0xA9, 0x2665}, {0xAA, 0x2660}, {0xAB, 0x2194}, {0xAC, 0x2190}, {0xAD, 0x2191}, {0xAE, 0x2192}, {0xAF, 0x2193},
    {0xB0, 0x00B0}, {0xB1, 0x00B1}, {0xB2, 0x2033}, {0xB3, 0x2265}, {0xB4, 0x00D7}, {0xB5, 0x221D}, {0xB6, 0x2202},
    {0xB7, 0x2022}, {0xB8, 0x00F7}, {0xB9, 0x2260}, {0xBA, 0x2261}, {0xBB, 0x2248}, {0xBC, 0x2026}, {0xBD, 0x23D0},
    {0xBE, 0x23AF}, {0xBF, 0x21B5}, {0xC0, 0x2135}, {0xC1, 0x2111}, {0xC2, 0x211C}, {0xC3, 0x2118}, {0xC4, 0x2297},
    {0xC5, 0x2295}, {0xC6, 0x2205}, {0xC7, 0x2229}, {0xC8, 0x222A}, {0xC9, 0x2283}, {0xCA, 0x2287}, {0xCB, 0x2284},
    {0xCC, 0x2282}, {0xCD, 0x2286}, {0xCE, 0x2208}, {0xCF, 0x2209}, {0xD0, 0x2220}, {0xD1, 0x2207}, {0xD2, 0x00AE},
    {0xD3, 0x00A9}, {0xD4, 0x2122}, {0xD5, 0x220F}, {0xD6, 0x221A}, {0xD7, 0x22C5}, {0xD8, 0x00AC}, {0xD9, 0x2227},
    {0xDA, 0x2228}, {0xDB, 0x21D4}, {0xDC, 0x21D0}, {0xDD, 0x21D1}, {0xDE, 0x21D2}, {0xDF, 0x21D3}, {0xE0, 0x25CA},
    {0xE1, 0x2329}, {0xE2, 0x00AE}, {0xE3, 0x00A9}, {0xE4, 0x2122}, {0xE5, 0x2211}, {0xE6, 0x239B}, {0xE7, 0x239C},
    {0xE8, 0x239D}, {0xE9, 0x23A1}, {0xEA, 0x23A2}, {0xEB, 0x23A3}, {0xEC, 0x23A7}, {0xED, 0x23A8}, {0xEE, 0x23A9},
    {0xEF, 0x23AA}, {0xF1, 0x232A}, {0xF2, 0x222B}, {0xF3, 0x2320}, {0xF4, 0x23AE}, {0xF5, 0x2321}, {0xF6, 0x239E},
    {0xF7, 0x239F}, {0xF8, 0x23A0}, {0xF9, 0x23A4}, {0xFA, 0x23A5}, {0xFB, 0x23A6}, {0xFC, 0x23AB}, {0xFD, 0x23AC},
    {0xFE, 0x23AD},
};

std::span<const SymbolSign> symbol_signs(std::string_view family) {
  if (base::ascii_iequals(family, "Wingdings")) return kWingdingsSigns;
  if (base::ascii_iequals(family, "Wingdings 2")) return kWingdings2Signs;
  if (base::ascii_iequals(family, "Wingdings 3")) return kWingdings3Signs;
  if (base::ascii_iequals(family, "Symbol")) return kSymbolSigns;
  return {};
}

}  // namespace

char32_t map_symbol_bullet_char(std::optional<std::string_view> family, char32_t c) {
  if (!family) return c;
  const std::span<const SymbolSign> signs = symbol_signs(*family);
  if (signs.empty()) return c;
  // A symbol font's characters are written as themselves or in the private
  // use forms U+F020..U+F0FF. The middle dot of Wingdings is a sign of its
  // own (a clock face) unless written in the private use form.
  const bool private_form = c >= 0xF020 && c <= 0xF0FF;
  const char32_t code = private_form ? c - 0xF000 : c;
  if (code == 0xB7 && !private_form && signs.data() == kWingdingsSigns) return c;
  if (code == 0xB7 && signs.data() == kWingdingsSigns) return U'\u2022';
  const auto found = std::lower_bound(signs.begin(), signs.end(), code,
                                       [](const SymbolSign& sign, char32_t v) { return sign.code < v; });
  if (found != signs.end() && found->code == code) return found->shown;
  // Any other sign of Wingdings 2 or 3 written in the private use form is a
  // bullet all the same: a round one stands in for it.
  if (private_form && signs.data() != kWingdingsSigns && signs.data() != kSymbolSigns) return U'\u2022';
  return c;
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
  const auto* picture = std::get_if<scene::PictureBullet>(&settings);
  if (const auto* character = std::get_if<scene::CharacterBullet>(&settings)) {
    slot.scheme.reset();
    bullet.text = character->character;
    size = &character->size;
    color = &character->color;
  } else if (picture) {
    // The default character's run gives the line its metrics, and is drawn
    // when the picture cannot be.
    slot.scheme.reset();
    bullet.text = std::string(kDefaultBulletCharacter);
    size = &picture->size;
    color = &picture->color;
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
  // A raised or lowered first run leaves its bullet on the line, full size;
  // the run's underline, strike-through and link are the text's
  // alone.
  bullet.style.baseline.reset();
  bullet.style.underline = false;
  bullet.style.strike = false;
  bullet.style.link = std::nullopt;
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
  if (picture) {
    std::string problem = picture->problem;
    const double side = bullet.style.size.value_or(kDefaultRunSize);
    if (picture->picture) bullet.picture = bullet_picture(*picture->picture, side, problem);
    if (bullet.picture)
      bullet.run.width = bullet.picture->width;
    else
      bullet.diagnostic = "picture bullet drawn as the default bullet: " + problem;
  }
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
  if (!bullet.diagnostic.empty()) diagnostics.push_back(bullet.diagnostic);
  items.insert(items.begin(), BulletItem{bullet.run, bullet.picture});
  return {};
}

}  // namespace kavlo::render
