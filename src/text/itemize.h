// Itemisation: one styled run of paragraph text cut into shaped glyph runs,
// each of one script class, one bidirectional level and one face, none
// crossing a line-break opportunity or the gap between a word and the
// spaces after it; small and all capitals applied on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/error.h"
#include "text/fonts/font_database.h"
#include "text/layout_workspace.h"
#include "text/text_run.h"

namespace kavlo::text {

// The class of a character by the code point ranges of the classes, or none
// for characters of no class (digits, spaces, ASCII punctuation below 'A',
// marks outside the ranges and everything else). Common is never returned:
// it is the class of text with no classified character.
std::optional<ScriptClass> script_class_of(char32_t c);

// "Latn", "Arab", "Hebr", "Deva", "Thai", "Hani", "Hang", "Hira", "Zyyy".
std::string_view script_tag(ScriptClass script);

// The class name diagnostics show: "Latin", "Arabic", ... "Common".
std::string_view script_name(ScriptClass script);

// The note added once per face and class when small capitals fall back to
// upper case at 80 percent of the size.
std::string small_caps_fallback_note(std::string_view family, ScriptClass script);

// The clusters of text shaped from its upper-case form, mapped back onto the
// source text: `owners` holds, per character of the upper-case text, the
// index of the source character it came from. Clusters whose source ranges
// overlap merge into one, in glyph order. Clusters outside `owners` fail
// with a Shaping error.
std::expected<ClusterList, LayoutError> clusters_of_upper_case_source(
    std::span<const GlyphCluster> clusters, std::span<const std::uint32_t> owners);

struct ItemizeOptions {
  bool small_caps = false;
  bool all_caps = false;
};

// The glyph runs of one run in logical order. `style.text` is the run
// text; `style.font` its resolved face. `break_positions` are byte offsets
// into the text after which a line may break (any order); `levels` holds
// one bidirectional level per byte of the text. The runs are numbered on
// from `first_run_index`. Notes go to `diagnostics`, each text at most
// once. Empty text gives no runs. `workspace` is the layout call's.
std::expected<std::vector<GlyphRun>, LayoutError> itemize_text(FontDatabase& db, const TextRun& style,
                                                               std::optional<std::string_view> language,
                                                               std::span<const std::size_t> break_positions,
                                                               std::span<const std::uint8_t> levels,
                                                               std::uint64_t first_run_index, ItemizeOptions options,
                                                               std::vector<std::string>& diagnostics,
                                                               LayoutWorkspace& workspace);

}  // namespace kavlo::text
