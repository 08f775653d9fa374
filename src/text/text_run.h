// The styled text records that flow through itemisation, bidirectional
// handling and line breaking: a run of text in one face with its glyphs and
// metrics (TextRun), the glyph clusters of a shaped item, and the glyph run
// that itemisation makes of a shaped item. Lengths are points; text
// positions are byte offsets into UTF-8 text, cluster ranges count
// characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/limits.h"
#include "base/inline_vector.h"
#include "text/fonts/font_database.h"

namespace kavlo::text {

// A colour with components in 0..1.
struct Rgba {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;
  bool operator==(const Rgba&) const = default;
};

// Explicit run directions: 0 none, 2 right to left, anything else left to
// right.
inline constexpr std::uint8_t kDirectionNone = 0;
inline constexpr std::uint8_t kDirectionLeftToRight = 1;
inline constexpr std::uint8_t kDirectionRightToLeft = 2;

// The highest bidirectional embedding level anywhere in text layout.
inline constexpr std::uint8_t kMaxBidiLevel = base::kMaxBidiLevel;

// The per-glyph lists of a run. A shaped run holds a few glyphs in nearly
// every case (a word, a space: nine runs in ten of real decks have at most
// eight), so the lists keep that many inside the run and reach for the heap
// only for longer runs: making, copying and freeing the runs of a paragraph
// then costs no allocation.
inline constexpr std::size_t kInlineGlyphs = 8;
using GlyphIdList = base::InlineVector<std::uint16_t, kInlineGlyphs>;
using GlyphLengthList = base::InlineVector<double, kInlineGlyphs>;

// One run of text in one face at one size, shaped. The layout steps read
// and write the text, glyph and metric fields; the drawing attributes after
// them are carried unchanged by every step.
// A stroke along the glyph outlines: colour, width in points, join (0
// miter, 1 round, 2 bevel).
struct TextOutline {
  Rgba color;
  double width = 0;
  std::uint8_t join = 0;
  bool operator==(const TextOutline&) const = default;
};

struct TextRun {
  std::string text;
  GlyphIdList glyph_ids;
  GlyphLengthList advances;  // one per glyph, character spacing included
  FontId font = 0;
  double font_size = 0;
  // The size proportional line spacing counts, when not font_size (a
  // superscript drawn smaller keeps the room of its stated size).
  double line_size = 0;
  double width = 0;  // total advance as placed
  double ascent = 0;
  double descent = 0;  // positive below the baseline
  double line_gap = 0;
  // First and end character index of the text in its paragraph's text.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> char_range;
  std::uint8_t bold = 0;
  std::uint8_t italic = 0;
  std::uint8_t direction = kDirectionNone;

  // Drawing attributes.
  std::optional<std::string> link_target;
  Rgba color;
  double baseline_shift = 0;  // points, positive raises the run
  std::optional<Rgba> highlight;
  // The glyphs' outline, stroked over their fill (or alone, when `filled`
  // is false).
  std::optional<TextOutline> outline;
  bool filled = true;
  std::uint8_t strike = 0;
  std::optional<std::uint8_t> underline;
  // Markers: the source span the text came from and the field it shows.
  // Runs without either are plain runs (only plain runs have their trailing
  // spaces split off at a line end).
  std::optional<std::uint32_t> source_span;
  std::optional<std::uint8_t> field_mark;

  bool plain() const { return !source_span && !field_mark; }
  bool operator==(const TextRun&) const = default;
};

// Glyphs [glyph_start, glyph_end) render characters [char_start, char_end)
// of their run's text.
struct GlyphCluster {
  std::uint32_t glyph_start = 0;
  std::uint32_t glyph_end = 0;
  std::uint32_t char_start = 0;
  std::uint32_t char_end = 0;
  bool operator==(const GlyphCluster&) const = default;
};

using ClusterList = base::InlineVector<GlyphCluster, kInlineGlyphs>;

// Script classes of itemisation, with their OpenType script tags.
enum class ScriptClass : std::uint8_t { Latin, Arabic, Hebrew, Devanagari, Thai, Han, Hangul, Kana, Common };

// A shaped item of itemisation: its run (text, glyph ids and x advances),
// the per-glyph positions, the clusters, and where it stands in its
// paragraph.
struct GlyphRun {
  GlyphRun() = default;
  // A run headed by `head`, its glyph lists empty.
  explicit GlyphRun(const TextRun& head) : run(head) {}

  TextRun run;
  GlyphLengthList x_advances;
  GlyphLengthList y_advances;
  GlyphLengthList x_offsets;
  GlyphLengthList y_offsets;
  ClusterList clusters;
  std::optional<std::string> language;
  std::uint64_t run_index = 0;  // position in logical order within the paragraph
  std::uint8_t ends_at_forced_boundary = 0;
  std::uint8_t direction = kDirectionLeftToRight;
  ScriptClass script = ScriptClass::Common;
  std::uint8_t level = 0;
  bool operator==(const GlyphRun&) const = default;
};

}  // namespace kavlo::text
