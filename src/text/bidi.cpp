/*
 * Resolves bidirectional levels for UTF-8 text through ICU and turns them into the order in which
 * a line's items and glyphs are drawn. Paragraph levels and the levels of runs with an explicit
 * direction share run_bidi, which converts the text to UTF-16, lets ICU resolve it and maps the
 * levels back to bytes. For a line, the whitespace rule comes first, then one level per item, then
 * the visual order, then glyph runs rebuilt at those levels. Each analysis overwrites the
 * workspace's conversion buffers, so results are copied out before returning.
 */
#include "text/bidi.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <climits>
#include <memory>
#include <string>

#include "text/glyph_run.h"
#include "text/segmentation.h"
#include "text/shaping.h"
#include "text/workspace_parts.h"
#include "base/propagate.h"

namespace kavlo::text {
namespace {

LayoutError layout_failure(std::string message) { return {LayoutErrorKind::Layout, std::move(message)}; }

// `text` as UTF-16 for ICU into the workspace, with the UTF-16 index of
// every byte's character. Invalid UTF-8 counts as U+FFFD per bad sequence.
void to_utf16(std::string_view text, LayoutWorkspace::Parts& parts) {
  std::vector<UChar>& units = parts.utf16;
  std::vector<std::int32_t>& unit_of_byte = parts.unit_of_byte;
  // UTF-16 takes at most one unit per byte.
  units.resize(text.size());
  unit_of_byte.resize(text.size());
  UChar* out = units.data();
  std::int32_t* unit_at = unit_of_byte.data();
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_character(text, pos);
    // Every byte of a character points at its first unit. A one-byte, a two-byte and a four-byte
    // character in a row give 0, 1 1, 2 2 2 2 and four units in all, the last two being a
    // surrogate pair.
    for (std::size_t b = start; b < pos; ++b) unit_at[b] = std::int32_t(n);
    if (c > 0xFFFF) {
      out[n++] = UChar(U16_LEAD(c));
      out[n++] = UChar(U16_TRAIL(c));
    } else {
      out[n++] = UChar(c);
    }
  }
  units.resize(n);
}

// Runs the bidirectional algorithm over `text` with ICU's paragraph level
// argument (0, 1 or a default level) and hands back the resolved levels per
// byte, the first paragraph's level and the paragraph count.
std::expected<ParagraphLevels, LayoutError> run_bidi(std::string_view text, UBiDiLevel paragraph_level,
                                                     LayoutWorkspace& workspace) {
  ParagraphLevels result;
  if (text.empty()) {
    // ICU's default level is a request to detect, not a level, so with nothing to detect from it
    // becomes 0. The paragraph count stays 0.
    result.paragraph_level = paragraph_level == 1 ? 1 : 0;
    return result;
  }
  // ICU counts in 32-bit integers. The check precedes the conversion because to_utf16 already
  // narrows its indices to that width.
  if (text.size() > std::size_t(INT32_MAX / 2))
    return std::unexpected(layout_failure("text of " + std::to_string(text.size()) +
                                          " bytes is too long for bidirectional analysis"));
  LayoutWorkspace::Parts& parts = workspace.parts();
  to_utf16(text, parts);
  UErrorCode status = U_ZERO_ERROR;
  const auto length = std::int32_t(parts.utf16.size());
  UBiDi* bidi = parts.bidi();
  if (!bidi) return std::unexpected(layout_failure("bidirectional analysis could not start"));
  // ICU keeps a pointer to the text instead of copying it, so parts.utf16 must stay untouched
  // until the last query below.
  ubidi_setPara(bidi, parts.utf16.data(), length, paragraph_level, nullptr, &status);
  if (U_FAILURE(status)) return std::unexpected(layout_failure("bidirectional analysis failed"));
  // The array belongs to the UBiDi object and lasts until its next use, hence the copy into the
  // result.
  const UBiDiLevel* levels = ubidi_getLevels(bidi, &status);
  if (U_FAILURE(status) || !levels) return std::unexpected(layout_failure("bidirectional analysis failed"));
  result.levels.resize(text.size());
  const std::int32_t* unit_at = parts.unit_of_byte.data();
  std::uint8_t* out = result.levels.data();
  for (std::size_t b = 0; b < text.size(); ++b) out[b] = levels[unit_at[b]];
  result.paragraph_count = std::size_t(ubidi_countParagraphs(bidi));
  UBiDiLevel first_level = 0;
  // With a default level each paragraph of the text detects its own direction; the level reported
  // is that of the first.
  ubidi_getParagraphByIndex(bidi, 0, nullptr, nullptr, &first_level, &status);
  result.paragraph_level = U_SUCCESS(status) ? first_level : ubidi_getParaLevel(bidi);
  return result;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, LayoutError> embed_run_levels(std::string_view text, std::uint8_t direction,
                                                                       std::uint8_t base_level,
                                                                       LayoutWorkspace& workspace) {
  const bool right_to_left = direction == kDirectionRightToLeft;
  auto resolved = run_bidi(text, right_to_left ? 1 : 0, workspace);
  KAVLO_TRY(resolved);
  // The offset is even, so adding it keeps each level's parity and thus its direction. With base
  // level 1, a left-to-right run gets (1 + 1) / 2 * 2 = 2 and its level 0 becomes 2, nested in the
  // right-to-left line; a right-to-left run gets 0 and its level 1 stays 1.
  const int offset = right_to_left ? (base_level & ~1) : (base_level + 1) / 2 * 2;
  std::vector<std::uint8_t> levels = std::move(resolved->levels);
  for (std::uint8_t& level : levels) {
    // Added as int and checked before narrowing, so a large sum cannot wrap round to a small
    // level.
    const int raised = level + offset;
    if (raised > kMaxBidiLevel)
      return std::unexpected(layout_failure("run direction exceeded the Unicode bidi level limit"));
    level = std::uint8_t(raised);
  }
  return levels;
}

std::expected<std::vector<std::uint8_t>, LayoutError> resolve_line_item_levels(
    std::span<const LineLevelRecord> records, std::span<const std::uint8_t> line_levels, std::string_view line_text,
    std::uint8_t base_level, LayoutWorkspace& workspace) {
  std::vector<std::uint8_t> out;
  out.reserve(records.size());
  for (const LineLevelRecord& record : records) {
    // An item needs a byte at its start to take a level from, so a start equal to the number of
    // levels fails too, even for an empty item.
    if (record.start >= line_levels.size())
      return std::unexpected(layout_failure("multilingual line range exceeded its bidi paragraph"));
    const std::uint8_t at_start = line_levels[record.start];
    // Tested first, so that blank items follow the line, including what the whitespace rule did to
    // it, whatever level or direction they carry themselves.
    if (record.whitespace_only) {
      out.push_back(at_start);
    } else if (record.has_own_level) {
      out.push_back(record.own_level);
    } else if (record.direction != kDirectionNone) {
      // The check above is against the levels, not the text, so the range is clamped to the text
      // as well. Limiting start first gives clamp a lower bound that is not above its upper one,
      // also when end lies before start.
      const std::size_t start = std::min<std::size_t>(record.start, line_text.size());
      const std::size_t end = std::clamp<std::size_t>(record.end, start, line_text.size());
      const auto levels = embed_run_levels(line_text.substr(start, end - start), record.direction, base_level, workspace);
      if (!levels) return std::unexpected(levels.error());
      out.push_back(levels->empty() ? at_start : levels->front());
    } else {
      out.push_back(at_start);
    }
  }
  return out;
}

bool left_to_right_only(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      // ASCII: only the paragraph separators (LF, CR, 0x1C-0x1E) are not
      // of the kinds above.
      const char c = text[pos++];
      if (c == '\n' || c == '\r' || (c >= 0x1C && c <= 0x1E)) return false;
      continue;
    }
    switch (u_charDirection(UChar32(next_character(text, pos)))) {
      case U_LEFT_TO_RIGHT:
      // Digits sit at level 2 in right-to-left surroundings, but with no strong right-to-left
      // character before them in a left-to-right paragraph they count as left to right and stay at
      // 0.
      case U_EUROPEAN_NUMBER:
      case U_EUROPEAN_NUMBER_SEPARATOR:
      case U_EUROPEAN_NUMBER_TERMINATOR:
      case U_COMMON_NUMBER_SEPARATOR:
      case U_DIR_NON_SPACING_MARK:
      case U_BOUNDARY_NEUTRAL:
      case U_SEGMENT_SEPARATOR:
      case U_WHITE_SPACE_NEUTRAL:
      case U_OTHER_NEUTRAL:
        continue;
      // Besides right-to-left letters and Arabic numbers this refuses embeddings, overrides and
      // isolates, which can change levels without such letters, and paragraph separators beyond
      // ASCII such as U+2029.
      default:
        return false;
    }
  }
  return true;
}

std::expected<ParagraphLevels, LayoutError> resolve_paragraph_levels(std::string_view text, std::uint8_t direction,
                                                                     LayoutWorkspace& workspace) {
  // The default level detects per paragraph, while 0 and 1 are imposed on all paragraphs of the
  // text.
  const UBiDiLevel level = direction == kDirectionNone            ? UBIDI_DEFAULT_LTR
                           : direction == kDirectionRightToLeft ? UBiDiLevel(1)
                                                                  : UBiDiLevel(0);
  return run_bidi(text, level, workspace);
}

void apply_line_whitespace_levels(std::string_view line_text, std::span<std::uint8_t> line_levels,
                                  std::uint8_t paragraph_level) {
  const std::size_t n = std::min(line_text.size(), line_levels.size());
  // Levels were resolved for the whole paragraph, so a space between two right-to-left words has
  // level 1 even where the line now ends after it. In a paragraph of level 0 it must return to 0,
  // or it would be drawn to the left of the word before it.
  std::optional<std::size_t> run_start;  // byte where the open whitespace run starts
  const auto reset = [&](std::size_t from, std::size_t to) {
    for (std::size_t b = from; b < to; ++b) line_levels[b] = paragraph_level;
  };
  for (std::size_t pos = 0; pos < n;) {
    const std::size_t start = pos;
    const char32_t c = next_character(line_text, pos);
    const std::size_t end = std::min(pos, n);
    switch (u_charDirection(UChar32(c))) {
      case U_BLOCK_SEPARATOR:
      case U_SEGMENT_SEPARATOR:
        // The separator itself is reset together with the whitespace leading up to it.
        reset(run_start.value_or(start), end);
        run_start.reset();
        break;
      case U_WHITE_SPACE_NEUTRAL:
      case U_FIRST_STRONG_ISOLATE:
      case U_LEFT_TO_RIGHT_ISOLATE:
      case U_RIGHT_TO_LEFT_ISOLATE:
      case U_POP_DIRECTIONAL_ISOLATE:
        if (!run_start) run_start = start;
        break;
      case U_BOUNDARY_NEUTRAL:
      case U_LEFT_TO_RIGHT_EMBEDDING:
      case U_RIGHT_TO_LEFT_EMBEDDING:
      case U_LEFT_TO_RIGHT_OVERRIDE:
      case U_RIGHT_TO_LEFT_OVERRIDE:
      case U_POP_DIRECTIONAL_FORMAT:
        // Byte start - 1 is the last byte of the previous character and already has its final
        // copied level, so a chain of formatting characters passes one level along. At the start
        // of the line there is nothing to copy and the level stays. The characters also open or
        // continue a whitespace run, so one lying among trailing spaces does not end it.
        if (start > 0)
          for (std::size_t b = start; b < end; ++b) line_levels[b] = line_levels[start - 1];
        if (!run_start) run_start = start;
        break;
      default:
        // A visible character ends the run without a reset, so whitespace inside the line keeps
        // its resolved level.
        run_start.reset();
        break;
    }
  }
  if (run_start) reset(*run_start, n);
}

std::expected<std::vector<std::size_t>, LayoutError> visual_item_order(std::span<const std::uint8_t> item_levels) {
  std::vector<std::size_t> order(item_levels.size());
  if (item_levels.empty()) return order;
  // ubidi_reorderVisual has no error status to report bad input with, so levels out of range are
  // turned away beforehand.
  for (const std::uint8_t level : item_levels)
    if (level > kMaxBidiLevel) return std::unexpected(layout_failure("Level error"));
  if (item_levels.size() > std::size_t(INT32_MAX)) return std::unexpected(layout_failure("Level error"));
  std::vector<std::int32_t> map(item_levels.size());
  // The map goes from visual to logical position: levels 1, 2, 2 give 1, 2, 0, so the first item
  // is drawn rightmost and the other two keep their order.
  ubidi_reorderVisual(item_levels.data(), std::int32_t(item_levels.size()), map.data());
  for (std::size_t k = 0; k < map.size(); ++k) order[k] = std::size_t(map[k]);
  return order;
}

std::expected<GlyphRun, LayoutError> glyph_run_at_level(const GlyphRun& run, std::uint8_t level) {
  const std::size_t n = run.run.glyph_ids.size();
  const bool lists_match = run.x_advances.size() == n && run.y_advances.size() == n && run.x_offsets.size() == n &&
                           run.y_offsets.size() == n;
  if (!lists_match) return std::unexpected(layout_failure(std::string(kInvalidGlyphRunMessage)));
  GlyphRun out;
  out.run = run.run;
  // The copied glyph lists are refilled cluster by cluster, so a glyph that belongs to no cluster
  // is dropped.
  out.run.glyph_ids.clear();
  out.run.advances.clear();
  // Parity alone decides: going from level 1 to 3 keeps the order, going from 1 to 2 reverses it.
  const bool keep_order = level % 2 == run.level % 2;
  const std::size_t count = run.clusters.size();
  for (std::size_t i = 0; i < count; ++i) {
    const GlyphCluster& cluster = run.clusters[keep_order ? i : count - 1 - i];
    if (cluster.glyph_start > cluster.glyph_end || cluster.glyph_end > n)
      return std::unexpected(layout_failure(std::string(kInvalidGlyphRunMessage)));
    // Glyph ranges are renumbered for the new order. Clusters with glyphs 0-1 and 2 come out
    // reversed as glyphs 2, 0, 1 with ranges [0, 1) and [1, 3), each with its own character range.
    const auto first = std::uint32_t(out.run.glyph_ids.size());
    for (std::uint32_t g = cluster.glyph_start; g < cluster.glyph_end; ++g) {
      out.run.glyph_ids.push_back(run.run.glyph_ids[g]);
      out.x_advances.push_back(run.x_advances[g]);
      out.y_advances.push_back(run.y_advances[g]);
      out.x_offsets.push_back(run.x_offsets[g]);
      out.y_offsets.push_back(run.y_offsets[g]);
    }
    out.clusters.push_back(
        {first, std::uint32_t(out.run.glyph_ids.size()), cluster.char_start, cluster.char_end});
  }
  out.run.advances = out.x_advances;
  out.language = run.language;
  out.run_index = run.run_index;
  out.ends_at_forced_boundary = run.ends_at_forced_boundary;
  out.direction = level % 2 == 1 ? kDirectionRightToLeft : kDirectionLeftToRight;
  out.script = run.script;
  out.level = level;
  return build_glyph_run(std::move(out));
}

std::vector<GlyphRun> emit_visual_glyph_runs(std::span<const std::size_t> order, std::span<const std::uint8_t> levels,
                                             std::span<const GlyphRun> items, std::optional<LayoutError>& error) {
  // Each item is itself a glyph run, so the accessor never gives null and no item is copied
  // unchanged.
  return emit_visual_glyph_runs<GlyphRun>(order, levels, items, error, [](GlyphRun& run) { return &run; });
}

double prefix_advance(const TextRun& head, std::size_t byte_length, const FontDatabase& db) {
  if (byte_length == 0) return 0;
  const std::string_view text = head.text;
  const std::size_t n = std::min(byte_length, text.size());
  if (count_characters(text) == head.advances.size()) {
    double sum = 0;
    std::size_t index = 0;
    // A prefix that ends inside a character counts that character whole: for a two-byte character
    // of advance 5 and a one-byte one of advance 4, lengths 1 and 2 give 5, length 3 gives 9.
    for (std::size_t pos = 0; pos < n; ++index) {
      next_character(text, pos);
      sum += head.advances[index];
    }
    return sum;
  }
  const auto shaped = shape_text_run(db, head.font, text.substr(0, n), head.font_size);
  return shaped ? shaped->total_advance : head.width;
}

}  // namespace kavlo::text
