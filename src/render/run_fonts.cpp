/*
 * Turns a stretch of text and its style into a run with face, glyphs, metrics and colours, and
 * keeps such runs for reuse. `resolve_run_fonts` asks the cache first; on a miss it opens a font
 * capture, calls `build_resolved_run`, closes the capture and offers the run to the cache with the
 * contributions captured. The order matters, because a later hit replays those contributions
 * against the font database. Cache growth is bounded by a byte estimate in arithmetic that
 * saturates. Separately, `map_symbol_font_char` compares a bullet's characters with a finished run
 * and reports those its face cannot show.
 */
#include "render/run_fonts.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "base/ascii.h"
#include "base/limits.h"
#include "base/utf8.h"
#include "base/propagate.h"
#include "text/fonts/coverage.h"
#include "text/fonts/font_capture.h"
#include "text/segmentation.h"
#include "text/shaping.h"

namespace kavlo::render {

namespace {

// The script classes, one for each font family a style can name. Their precedence lies in
// `classify`, not in the order here.
enum class ScriptKind { Symbol, EastAsian, Complex, Latin };

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// Unicode blocks from the CJK radicals through Yi, Hangul, the compatibility forms and the
// supplementary ideographs. Full-width Latin letters such as U+FF21 count as East Asian too,
// through the half- and full-width block.
bool east_asian(char32_t c) {
  return in(c, 0x2E80, 0xA4CF) || in(c, 0xAC00, 0xD7AF) || in(c, 0xF900, 0xFAFF) || in(c, 0xFE30, 0xFE4F) ||
         in(c, 0xFF00, 0xFFEF) || in(c, 0x1100, 0x11FF) || in(c, 0x20000, 0x323AF);
}

// Runs from Hebrew and Arabic through the Indic and Southeast Asian blocks up to Georgian, then
// Khmer and the Hebrew and Arabic presentation forms. No range overlaps those of `east_asian`, so
// a character falls in at most one of the two classes.
bool complex_script(char32_t c) {
  return in(c, 0x0590, 0x10FF) || in(c, 0x1780, 0x17FF) || in(c, 0xFB1D, 0xFDFF) || in(c, 0xFE70, 0xFEFF);
}

// One private-use character settles the class at once, while the other classes need the whole
// text: a Hebrew word followed by one Han character is East Asian. Latin is what remains, so
// Greek, Cyrillic, digits and empty text land there.
ScriptKind classify(std::string_view text) {
  bool any_east_asian = false, any_complex = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = text::next_character(text, pos);
    if (in(c, 0xE000, 0xF8FF)) return ScriptKind::Symbol;
    if (east_asian(c))
      any_east_asian = true;
    else if (complex_script(c))
      any_complex = true;
  }
  if (any_east_asian) return ScriptKind::EastAsian;
  if (any_complex) return ScriptKind::Complex;
  return ScriptKind::Latin;
}

// The result borrows the string's bytes and is valid only while that string lives unchanged.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// Costs stop at this value instead of wrapping, since a wrapped sum would look small and let an
// oversized entry into the cache.
constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > kSaturated - b ? kSaturated : a + b; }
// The test for zero guards the division; a zero factor then gives the plain product, 0.
std::uint64_t mul(std::uint64_t a, std::uint64_t b) { return b != 0 && a > kSaturated / b ? kSaturated : a * b; }

std::uint64_t optional_bytes(const std::optional<std::string>& s) { return s ? s->size() : 0; }

// An estimate of the bytes an entry holds outside its fixed-size slot, which `admit` charges
// separately. A three-letter text with three glyphs, one contribution without a family and no
// other strings costs 3 + 3 + 6 + 24 + 32 = 68.
std::uint64_t entry_cost(std::string_view text, const scene::RunStyle& style, const ResolvedRun& run,
                         const std::vector<text::FontContribution>& contributions) {
  std::uint64_t cost = text.size();
  cost = add(cost, run.text.size());
  for (const auto* s : {&style.language, &style.latin, &style.east_asian, &style.complex_script, &style.symbol,
                        &run.link_target})
    cost = add(cost, optional_bytes(*s));
  if (style.link) cost = add(cost, style.link->size());
  cost = add(cost, mul(2, run.glyph_ids.size()));
  cost = add(cost, mul(8, run.advances.size()));
  cost = add(cost, mul(32, contributions.size()));
  for (const text::FontContribution& c : contributions) cost = add(cost, optional_bytes(c.family));
  // Gradients and grids carry lists that grow with the paint; a solid paint adds nothing.
  if (style.paint) {
    if (const auto* linear = std::get_if<scene::LinearGradientPaint>(&*style.paint))
      cost = add(cost, mul(40, linear->stops.size()));
    else if (const auto* radial = std::get_if<scene::RadialGradientPaint>(&*style.paint))
      cost = add(cost, mul(40, radial->stops.size()));
    else if (const auto* grid = std::get_if<scene::ColorGridPaint>(&*style.paint))
      cost = add(cost, mul(32, grid->cells.size()));
  }
  return cost;
}

text::Rgba rgba(double r, double g, double b, double a) { return text::Rgba{r, g, b, a}; }

}  // namespace

// The returned view points into `style`, which must outlive it.
std::optional<std::string_view> choose_text_family(const scene::RunStyle& style, std::string_view text) {
  const std::optional<std::string>* chosen = nullptr;
  switch (classify(text)) {
    case ScriptKind::Symbol:
      chosen = &style.symbol;
      break;
    case ScriptKind::EastAsian:
      chosen = &style.east_asian;
      break;
    case ScriptKind::Complex:
      chosen = &style.complex_script;
      break;
    case ScriptKind::Latin:
      chosen = &style.latin;
      break;
  }
  // A family that is present but empty counts as present and is returned, without the fallback
  // below.
  if (*chosen) return view(*chosen);
  for (const auto* s : {&style.latin, &style.east_asian, &style.complex_script, &style.symbol})
    if (*s) return view(*s);
  return std::nullopt;
}

text::Rgba text_color_of(const std::optional<scene::Paint>& fill) {
  const text::Rgba black = rgba(0, 0, 0, 1);
  if (!fill) return black;
  if (const auto* solid = std::get_if<scene::SolidPaint>(&*fill))
    return rgba(solid->red, solid->green, solid->blue, solid->alpha);
  if (const auto* linear = std::get_if<scene::LinearGradientPaint>(&*fill)) {
    // `front` on an empty list is undefined, so each list is tested before its first element is
    // read.
    if (linear->stops.empty()) return black;
    const auto& s = linear->stops.front();
    return rgba(s.red, s.green, s.blue, s.alpha);
  }
  if (const auto* radial = std::get_if<scene::RadialGradientPaint>(&*fill)) {
    if (radial->stops.empty()) return black;
    const auto& s = radial->stops.front();
    return rgba(s.red, s.green, s.blue, s.alpha);
  }
  if (const auto* grid = std::get_if<scene::ColorGridPaint>(&*fill)) {
    if (grid->cells.empty()) return black;
    const auto& c = grid->cells.front();
    return rgba(c.red, c.green, c.blue, c.alpha);
  }
  return black;
}

std::expected<ResolvedRun, text::LayoutError> build_resolved_run(text::FontDatabase& fonts, std::string_view text,
                                                                 const scene::RunStyle& style, RunGlyphs glyphs) {
  // `display` may point into `upper`, so both have to live until shaping is done.
  const std::string upper = style.all_caps ? text::unicode_upper(text) : std::string();
  const std::string_view display = style.all_caps ? std::string_view(upper) : text;
  // A raised or lowered run is drawn smaller, and raised by its share of
  // the full size.
  const double nominal = style.size.value_or(kDefaultRunSize);
  // A baseline of exactly 0 counts as none. At size 20 with a baseline of 0.3 the run is drawn at
  // 11.6 and shifted by 6, and `line_size` records the 20.
  const bool script = style.baseline && *style.baseline != 0;
  const double size = script ? nominal * kScriptSizeScale : nominal;
  const std::optional<std::string_view> family = choose_text_family(style, display);
  KAVLO_TRY_ASSIGN(const text::FontId id, text::resolve_font_for_text(fonts, family, style.bold, style.italic, display));
  // The metrics below read the face record, so an id without one ends here as an error.
  const text::FaceRecord* record = fonts.record(id);
  if (!record) return std::unexpected(text::font_not_found(text::debug_font_id(id) + " not loaded"));
  // For a face-only run this stays empty, so the lists moved out of it below have no elements and
  // the spacing has nothing to widen.
  text::ShapedRun shaped;
  if (glyphs == RunGlyphs::Shaped) {
    KAVLO_TRY_ASSIGN(shaped, text::shape_text_run(fonts, id, display, size));
  }

  ResolvedRun run;
  // The text is kept as given, although the face and the glyphs come from the upper-cased form
  // when the style asks for capitals. Glyph positions therefore need not match the characters of
  // `text`.
  run.text = std::string(text);
  run.glyph_ids = std::move(shaped.glyph_ids);
  run.advances = std::move(shaped.advances);
  run.width = shaped.total_advance;
  if (style.spacing) {
    // Spacing follows every glyph, the last included, and the width grows by the same sum so that
    // it still agrees with the advances. Three glyphs of total width 30 with spacing 2 give 36.
    const double s = *style.spacing;
    for (double& a : run.advances) a += s;
    run.width += s * double(run.advances.size());
  }
  run.font = id;
  run.font_size = size;
  if (script) run.line_size = nominal;
  // The line keeps the room of the run's full size.
  const double scale = record->units_per_em ? nominal / record->units_per_em : 0.0;
  // With 2000 units per em and a nominal size of 20, an ascender of 1800 gives 18, and a descender
  // of -400 gives a positive depth of 4. A face stating 0 units per em gets zero metrics instead
  // of a division by zero.
  run.ascent = record->ascender * scale;
  run.descent = -double(record->descender) * scale;
  run.line_gap = record->line_gap * scale;
  run.color = text_color_of(style.paint);
  run.filled = !style.no_fill;
  if (style.outline)
    run.outline = text::TextOutline{text_color_of(style.outline->paint), style.outline->width, style.outline->join};
  run.baseline_shift = script ? *style.baseline * nominal : 0.0;
  if (style.highlight)
    run.highlight = rgba(style.highlight->red, style.highlight->green, style.highlight->blue, style.highlight->alpha);
  run.link_target = style.link;
  run.bold = style.bold ? 1 : 0;
  run.italic = style.italic ? 1 : 0;
  run.strike = style.strike ? 1 : 0;
  if (style.underline) run.underline = std::uint8_t{1};
  return run;
}

// The pointer leads into `entries_`, and a later `admit` may move that storage, so it must not be
// held across one. A face-only entry is passed over when glyphs are wanted, and the search goes on
// to later entries with the same text.
const RunFontCache::Entry* RunFontCache::find(std::string_view text, const scene::RunStyle& style,
                                              RunGlyphs glyphs) const {
  const auto it = by_text_.find(std::string(text));
  if (it == by_text_.end()) return nullptr;
  for (const std::size_t position : it->second) {
    const Entry& entry = entries_[position];
    if ((entry.glyphs == RunGlyphs::Shaped || glyphs == RunGlyphs::FaceOnly) && entry.style == style) return &entry;
  }
  return nullptr;
}

bool RunFontCache::admit(Entry entry) {
  const std::uint64_t n = entries_.size();
  if (n >= base::kMaxRunFontCacheEntries) return false;
  const std::uint64_t budget = base::kMaxRunFontCacheBytes;
  // A first test with the slots needed at least, so that storage is not grown for an entry that
  // cannot fit anyway.
  if (add(add(mul(base::kRunFontCacheSlotBytes, n + 1), total_cost_), entry.cost) > budget) return false;
  // Growth is done by hand so that the unused slots can be charged as well. With 4 entries in 4
  // slots, the test above charges 5 slots, the capacity is raised to 8, and the test below charges
  // at least 8.
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.empty() ? 1 : entries_.capacity() * 2);
  if (add(add(mul(base::kRunFontCacheSlotBytes, entries_.capacity()), total_cost_), entry.cost) > budget) return false;
  total_cost_ = add(total_cost_, entry.cost);
  // The current size is the position the entry is about to take, and its text must be read before
  // the entry is moved.
  by_text_[entry.text].push_back(entries_.size());
  entries_.push_back(std::move(entry));
  return true;
}

std::expected<ResolvedRun, text::LayoutError> resolve_run_fonts(RunFontCache& cache, text::FontDatabase& fonts,
                                                                std::string_view text, const scene::RunStyle& style,
                                                                RunGlyphs glyphs) {
  if (const RunFontCache::Entry* hit = cache.find(text, style, glyphs)) {
    // A hit serves only if its contributions pass this check against the database as it is now;
    // otherwise the run is resolved afresh below.
    if (text::check_contribution_replay(fonts, hit->contributions)) {
      // Building is skipped on a hit, so the faces it would have recorded as used are recorded
      // here.
      for (const text::FontContribution& c : hit->contributions)
        if (c.kind == text::FontContribution::Kind::ResolvedFace) text::record_resolved_font(fonts, c.font_id);
      return hit->run;
    }
  }
  // Empty text is resolved on each call and not offered to the cache.
  if (text.empty()) return build_resolved_run(fonts, text, style, glyphs);
  const text::FontCaptureScope scope = text::begin_font_capture(fonts);
  // Without a capture there would be no contributions to replay later, so the run is built but not
  // kept.
  if (scope.state == text::FontCaptureScope::State::Unavailable) return build_resolved_run(fonts, text, style, glyphs);
  auto built = build_resolved_run(fonts, text, style, glyphs);
  if (built) {
    // The face found is not read, only a failure counts. The call stands inside the capture scope,
    // before the contributions are taken.
    auto looked_up = text::lookup_run_face(fonts, built->font, choose_text_family(style, built->text), built->text.size());
    if (!looked_up) {
      // Close the scope so that the failure leaves no capture open.
      (void)text::take_font_contributions(fonts, scope);
      return std::unexpected(std::move(looked_up.error()));
    }
  }
  // Taken even when building failed, so that the scope is closed before that error is returned. An
  // error from the taking itself comes first and replaces the one from building.
  auto taken = text::take_font_contributions(fonts, scope);
  KAVLO_TRY(taken);
  if (!built) return built;
  // No contributions came back, so the run is returned without being kept.
  if (!*taken) return built;
  RunFontCache::Entry entry;
  // The cost has to be worked out before the contributions are moved into the entry.
  entry.cost = entry_cost(text, style, *built, **taken);
  entry.text = std::string(text);
  entry.style = style;
  entry.run = *built;
  entry.contributions = std::move(**taken);
  entry.glyphs = glyphs;
  // A refusal is ignored: the run is still returned, and a later request simply resolves it again.
  cache.admit(std::move(entry));
  return built;
}

void map_symbol_font_char(const text::FontDatabase& fonts, std::optional<std::string_view> requested_family,
                          std::string_view given, const ResolvedRun& run, std::vector<std::string>& diagnostics) {
  if (!requested_family) return;
  std::string_view canonical;
  // The comparison ignores ASCII case, but the notes use the canonical spelling, so "wingdings" is
  // reported as "Wingdings".
  if (base::ascii_iequals(*requested_family, "Wingdings"))
    canonical = "Wingdings";
  else if (base::ascii_iequals(*requested_family, "Symbol"))
    canonical = "Symbol";
  else
    return;
  const text::FaceRecord* record = fonts.record(run.font);
  if (!record) return;
  // The face's index, found by pointer distance; this relies on `record` pointing into
  // `face_records`.
  const std::size_t position = std::size_t(record - fonts.face_records.data());
  std::vector<std::string> produced;
  std::size_t a = 0, b = 0;
  const std::string_view shown = run.text;
  // Both texts are walked one character at a time with separate byte offsets, up to the end of the
  // shorter one. Where the characters differ, the run shows a replacement and nothing is reported.
  while (a < given.size() && b < shown.size()) {
    const char32_t c = text::next_character(given, a);
    const char32_t d = text::next_character(shown, b);
    if (c != d) continue;
    if (c <= 0x20 || text::is_white_space(c)) continue;
    if (c >= 0x7F && c <= 0x9F) continue;
    // What is left to test is the printable range below U+0100 and the private-use range U+F000 to
    // U+F0FF. So U+F0A7 is tested, while U+2022 is passed over.
    if (c >= 0x100 && !(c >= 0xF000 && c <= 0xF0FF)) continue;
    std::string one;
    base::append_utf8(one, c);
    // Both conditions must hold: a face of another family is reported even if it has the
    // character, and so is the right family when it lacks it.
    const bool accepted = text::face_declares_family(fonts, position, canonical) &&
                          text::missing_characters(fonts, position, one).empty();
    if (accepted) continue;
    char digits[16];
    // At least four digits are written, so U+A7 appears as "U+00A7".
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(c));
    std::string note = "Unknown " + std::string(canonical) + " symbol U+" + digits;
    if (std::find(produced.begin(), produced.end(), note) == produced.end()) produced.push_back(std::move(note));
  }
  // Repeats within this text are already gone; this drops the notes that an earlier call left in
  // the caller's list.
  for (std::string& note : produced)
    if (std::find(diagnostics.begin(), diagnostics.end(), note) == diagnostics.end())
      diagnostics.push_back(std::move(note));
}

}  // namespace kavlo::render
