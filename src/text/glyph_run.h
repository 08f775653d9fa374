// Assembly and consistency checks of glyph runs: a glyph run is only made
// when its per-glyph lists agree in length, every number is finite, its
// level is within the bidirectional limit and its clusters tile both the
// glyphs and the characters of its text. Consumers check runs again before
// drawing or writing them and skip the ones that fail.
#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include "text/error.h"
#include "text/text_run.h"

namespace kavlo::text {

// The message of every glyph run that fails assembly.
inline constexpr std::string_view kInvalidGlyphRunMessage = "invalid multilingual glyph positioning or cluster range";

// Whether `clusters` cover `glyph_count` glyphs and `char_count` characters
// exactly: glyph ranges in order from 0, character ranges ascending for left
// to right and descending for right to left. No glyphs is valid only with no
// characters and no clusters.
bool clusters_cover_text(std::span<const GlyphCluster> clusters, std::size_t glyph_count, std::size_t char_count,
                         bool right_to_left);

// Returns `run` when it is consistent: glyph ids, the head's advances and the
// four position lists of equal length, level at most kMaxBidiLevel, a finite
// width and finite positions, clusters covering the text (right to left at
// odd levels). Otherwise a Layout error with kInvalidGlyphRunMessage.
std::expected<GlyphRun, LayoutError> build_glyph_run(GlyphRun run);

// The check build_glyph_run makes, on a run already in place (for callers
// that build runs inside their result list). The second form is given the
// number of characters of the run's text, which its maker has counted.
std::expected<void, LayoutError> check_glyph_run(const GlyphRun& run);
std::expected<void, LayoutError> check_glyph_run(const GlyphRun& run, std::size_t char_count);

// The check consumers make before using a run: position lists as long as
// the glyph ids, level at most kMaxBidiLevel, finite x advance sum and
// finite positions, clusters covering the text.
bool validate_glyph_run(const GlyphRun& run);

}  // namespace kavlo::text
