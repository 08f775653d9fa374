// Paragraph preparation: one paragraph of a text body turned into the
// layout items line layout consumes. Numbering advances and the bullet is
// built; the text of runs and fields is cut at CR and LF into line breaks
// and into stretches that want one font family, each resolved to a face and
// shaped; paragraphs that need bidirectional text, capitals or complex
// scripts are shaped again as multilingual runs; every face use is
// recorded; the bullet goes in front when the paragraph has text.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "render/bullets.h"
#include "render/paragraph_items.h"
#include "render/run_fonts.h"
#include "scene/prepared_text.h"
#include "text/error.h"
#include "text/fonts/font_database.h"
#include "text/layout_workspace.h"

namespace kavlo::render {

// What the paragraphs of one body share while they are prepared.
struct ParagraphPreparationContext {
  std::span<const std::uint8_t> directions;  // per paragraph; missing ones read 0
  NumberingState& numbering;
  text::FontDatabase& fonts;
  RunFontCache& cache;
  std::uint64_t slide_number = 0;
  std::vector<std::string>& diagnostics;
  text::LayoutWorkspace& workspace;  // the layout call's
};

std::expected<PreparedParagraph, text::LayoutError> prepare_paragraph_runs(ParagraphPreparationContext& context,
                                                                           std::size_t paragraph_index,
                                                                           const scene::PreparedParagraph& paragraph);

// Whether the text holds a character that needs multilingual shaping
// (Hebrew, Arabic and their neighbours, Devanagari, Thai, CJK).
bool needs_multilingual_shaping(std::string_view text);

}  // namespace kavlo::render
