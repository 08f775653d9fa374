// Run fonts: the family a stretch of text asks for by its script, the face
// the font database gives it, the text shaped once with that face, and the
// metrics, colour and decorations later stages draw with. Resolutions are
// kept per text body together with the font uses they recorded, so that a
// reused run leaves the font database as a fresh resolution would. Also the
// check that reports symbol-font bullet characters a face cannot show.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "render/paragraph_items.h"
#include "scene/prepared_text.h"
#include "text/error.h"
#include "text/fonts/font_database.h"

namespace kavlo::render {

// The size of a run that states none, in points.
inline constexpr double kDefaultRunSize = 18.0;
// The size of a superscript or subscript run against its stated size (what
// LibreOffice draws such runs at).
inline constexpr double kScriptSizeScale = 0.58;

// The style's family for the script class of `text`: sym when it holds a
// private-use character, else ea for East Asian text, else cs for complex
// scripts, else latin; a missing one gives the first present of latin, ea,
// cs, sym; none when all are missing.
std::optional<std::string_view> choose_text_family(const scene::RunStyle& style, std::string_view text);

// Whether a resolved run carries its glyphs: shaped with its face, or only
// its face and metrics (for text that is shaped again as a whole, which
// reads nothing of the first shaping).
enum class RunGlyphs : std::uint8_t { Shaped, FaceOnly };

// The resolved runs of one text body. Entries are only ever added.
class RunFontCache {
 public:
  struct Entry {
    std::string text;
    scene::RunStyle style;
    ResolvedRun run;
    std::vector<text::FontContribution> contributions;
    std::uint64_t cost = 0;
    RunGlyphs glyphs = RunGlyphs::Shaped;
  };

  const std::vector<Entry>& entries() const { return entries_; }
  std::uint64_t total_cost() const { return total_cost_; }

  // The first entry whose text and style equal these (numbers compared as
  // numbers: NaN matches nothing) and that serves `glyphs` (a shaped entry
  // serves both kinds), or null.
  const Entry* find(std::string_view text, const scene::RunStyle& style, RunGlyphs glyphs = RunGlyphs::Shaped) const;
  // Keeps the entry when the cache has room for it within its entry and
  // byte bounds; false when it was refused.
  bool admit(Entry entry);

 private:
  std::vector<Entry> entries_;
  // Entry positions by text, in entry order, so that a lookup compares
  // styles only of entries with the same text.
  std::unordered_map<std::string, std::vector<std::size_t>> by_text_;
  std::uint64_t total_cost_ = 0;
};

// The run of `text` in `style`, from the cache or resolved, shaped (unless
// `glyphs` asks for the face only) and kept.
std::expected<ResolvedRun, text::LayoutError> resolve_run_fonts(RunFontCache& cache, text::FontDatabase& fonts,
                                                                std::string_view text, const scene::RunStyle& style,
                                                                RunGlyphs glyphs = RunGlyphs::Shaped);

// Builds the run without the cache: family, face, shaping, spacing,
// metrics, colour, shift and decorations. A face-only run has no glyphs,
// no advances and no width.
std::expected<ResolvedRun, text::LayoutError> build_resolved_run(text::FontDatabase& fonts, std::string_view text,
                                                                 const scene::RunStyle& style,
                                                                 RunGlyphs glyphs = RunGlyphs::Shaped);

// For a bullet asked for in Wingdings or Symbol: appends "Unknown {family}
// symbol U+{hex}" for every character of `given` that the run shows
// unchanged and whose face is not that family or lacks it (once each, and
// never a text `diagnostics` already holds).
void map_symbol_font_char(const text::FontDatabase& fonts, std::optional<std::string_view> requested_family,
                          std::string_view given, const ResolvedRun& run, std::vector<std::string>& diagnostics);

// The text colour of a fill: a solid colour, a gradient's first stop, a
// grid's first cell; opaque black otherwise.
text::Rgba text_color_of(const std::optional<scene::Paint>& fill);

}  // namespace kavlo::render
