/*
 * Shapes a paragraph as one text so that levels and breaks see across segment borders, then deals
 * the pieces back to the segments. A first pass joins the runs and records their byte offsets; a
 * second itemises each run with its slice of the levels and breaks; a third walks the items again,
 * taking pieces through a cursor. The passes must visit the segments in the same order, and the
 * byte counts check that they did.
 */
#include "render/multilingual.h"

#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "base/propagate.h"
#include "text/bidi.h"
#include "text/break_opportunities.h"
#include "text/fonts/font_capture.h"
#include "text/glyph_run.h"
#include "text/itemize.h"

namespace kavlo::render {

namespace {

text::LayoutError layout_error(const char* message) { return {text::LayoutErrorKind::Layout, message}; }

}  // namespace

// The new list is built aside and assigned at the very end, so an error leaves `items` as it was.
// Pointers in `runs` also rely on this.
std::expected<void, text::LayoutError> shape_multilingual_paragraph(std::vector<ParagraphItem>& items,
                                                                    const std::vector<SegmentShapingStyle>& styles,
                                                                    std::uint8_t direction,
                                                                    const RequestedFamilies& families,
                                                                    text::FontDatabase& fonts,
                                                                    std::vector<std::string>& diagnostics,
                                                                    text::LayoutWorkspace& workspace) {
  for (const SegmentShapingStyle& style : styles)
    if (style.small_caps && style.all_caps) return std::unexpected(layout_error("conflicting all-caps and small-caps request"));

  // The segments' runs and the paragraph text they make together.
  std::vector<const ResolvedRun*> runs;
  std::string paragraph_text;
  // Byte offset of each run in the joined text: runs "ab" and "cde" start at 0 and 2.
  std::vector<std::size_t> starts;
  for (const ParagraphItem& item : items)
    if (const auto* segment = std::get_if<TextSegment>(&item)) {
      runs.push_back(&segment->run);
      starts.push_back(paragraph_text.size());
      paragraph_text += segment->run.text;
    }
  // Without text the items stay as they are, empty segments included; otherwise empty segments
  // yield no piece and vanish from the result.
  if (paragraph_text.empty()) return {};

  // Left-to-right and neutral text outside a right-to-left paragraph sits
  // at level 0 throughout.
  text::ParagraphLevels levels;
  if (direction != text::kDirectionRightToLeft && text::left_to_right_only(paragraph_text)) {
    // One level for each byte of the text, which lets a run's levels be cut out by offset and
    // length.
    levels.levels.assign(paragraph_text.size(), 0);
  } else {
    KAVLO_TRY_ASSIGN(levels, text::resolve_paragraph_levels(paragraph_text, direction, workspace));
  }
  const std::vector<std::size_t> breaks = text::paragraph_break_opportunities(paragraph_text, workspace);

  // The pieces of every run in order, each run's list as itemisation gave
  // it: a piece is moved once, into its paragraph item.
  std::vector<std::vector<text::GlyphRun>> lists;
  lists.reserve(runs.size());
  // Held back until every run is itemised, so a failure in between adds no diagnostics.
  std::vector<std::string> notes;
  std::uint64_t produced = 0;
  for (std::size_t j = 0; j < runs.size(); ++j) {
    const ResolvedRun& run = *runs[j];
    const std::size_t start = starts[j];
    const std::size_t length = run.text.size();
    // Adds no list, so lists are not numbered like runs and the cursor below must not index them
    // by segment.
    if (length == 0) continue;
    const std::vector<std::size_t> relative = text::run_break_opportunities(breaks, start, length);
    const std::span<const std::uint8_t> run_levels(levels.levels.data() + start, length);
    const SegmentShapingStyle& style = j < styles.size() ? styles[j] : SegmentShapingStyle{};
    const std::optional<std::string_view> language =
        style.language ? std::optional<std::string_view>(*style.language) : std::nullopt;
    KAVLO_TRY_ASSIGN(std::vector<text::GlyphRun> pieces,
                     text::itemize_text(fonts, run, language, relative, run_levels, produced,
                                        text::ItemizeOptions{style.small_caps, style.all_caps}, notes, workspace));
    produced += pieces.size();
    lists.push_back(std::move(pieces));
  }
  std::size_t list = 0, next = 0;  // the next piece: lists[list][next]
  // Afterwards the cursor is either at a real piece or at the end of `lists`, so the tests below
  // need only compare `list`.
  const auto skip_empty = [&] {
    while (list < lists.size() && next == lists[list].size()) {
      ++list;
      next = 0;
    }
  };
  skip_empty();
  diagnostics.insert(diagnostics.end(), notes.begin(), notes.end());

  std::vector<ParagraphItem> out;
  out.reserve(items.size() + produced);
  std::size_t segment_number = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const auto* segment = std::get_if<TextSegment>(&items[k]);
    if (!segment) {
      out.push_back(items[k]);
      continue;
    }
    // Styles go by segment number and families by item index. For a segment, a break and a
    // segment, the last has j 1 but k 2.
    const std::size_t j = segment_number++;
    const std::size_t length = segment->run.text.size();
    const std::optional<double> spacing = j < styles.size() ? styles[j].character_spacing : std::nullopt;
    const auto family_entry = families.find(k);
    const std::optional<std::string_view> family =
        family_entry == families.end() ? std::nullopt : std::optional<std::string_view>(family_entry->second);
    std::size_t covered = 0;
    // A segment of 10 bytes may take pieces of 6 and 4; pieces of 6 and 5 would cross into the
    // next segment and fail.
    while (covered < length) {
      if (list == lists.size())
        return std::unexpected(layout_error("multilingual paragraph shaping lost a styled text run"));
      // The reference stays good after skip_empty, which moves the cursor but leaves the lists
      // alone.
      text::GlyphRun& piece = lists[list][next++];
      skip_empty();
      covered += piece.run.text.size();
      if (covered > length)
        return std::unexpected(layout_error("multilingual paragraph shaping crossed a styled text boundary"));
      // Advances of 5 and 6 with spacing 1 become 6 and 7, width 13. The run's own advances and
      // width must match before the piece is built again.
      if (spacing) {
        double width = 0;
        for (double& a : piece.x_advances) {
          a += *spacing;
          width += a;
        }
        piece.run.advances = piece.x_advances;
        piece.run.width = width;
        KAVLO_TRY_ASSIGN(piece, text::build_glyph_run(std::move(piece)));
      }
      // Reads the piece's font and text, so it has to come before the move into `out`.
      KAVLO_TRY(text::lookup_run_face(fonts, piece.run.font, family, piece.run.text.size()));
      out.emplace_back(std::in_place_type<ShapedRun>, std::move(piece));
    }
  }
  if (list != lists.size())
    return std::unexpected(layout_error("multilingual paragraph shaping produced an unmatched text run"));
  items = std::move(out);
  return {};
}

}  // namespace kavlo::render
