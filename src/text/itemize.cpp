#include "text/itemize.h"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "text/fonts/coverage.h"
#include "text/glyph_run.h"
#include "text/item_shaping.h"
#include "text/segmentation.h"
#include "text/workspace_parts.h"
#include "base/propagate.h"

namespace kavlo::text {
namespace {

struct ScriptRow {
  ScriptClass script;
  std::string_view tag;
  std::string_view name;
};

constexpr ScriptRow kScriptRows[] = {
    {ScriptClass::Latin, "Latn", "Latin"},   {ScriptClass::Arabic, "Arab", "Arabic"},
    {ScriptClass::Hebrew, "Hebr", "Hebrew"}, {ScriptClass::Devanagari, "Deva", "Devanagari"},
    {ScriptClass::Thai, "Thai", "Thai"},     {ScriptClass::Han, "Hani", "Han"},
    {ScriptClass::Hangul, "Hang", "Hangul"}, {ScriptClass::Kana, "Hira", "Kana"},
    {ScriptClass::Common, "Zyyy", "Common"},
};

struct ScriptRange {
  char32_t first;
  char32_t last;
  ScriptClass script;
};

// First matching row wins; the Latin row is one plain range, so the ASCII
// and Latin-1 punctuation inside it counts as Latin.
constexpr ScriptRange kScriptRanges[] = {
    {0x0041, 0x024F, ScriptClass::Latin},      {0x1E00, 0x1EFF, ScriptClass::Latin},
    {0x0600, 0x06FF, ScriptClass::Arabic},     {0x0750, 0x077F, ScriptClass::Arabic},
    {0x08A0, 0x08FF, ScriptClass::Arabic},     {0x0590, 0x05FF, ScriptClass::Hebrew},
    {0x0900, 0x097F, ScriptClass::Devanagari}, {0xA8E0, 0xA8FF, ScriptClass::Devanagari},
    {0x0E00, 0x0E7F, ScriptClass::Thai},       {0x3400, 0x4DBF, ScriptClass::Han},
    {0x4E00, 0x9FFF, ScriptClass::Han},        {0xF900, 0xFAFF, ScriptClass::Han},
    {0x1100, 0x11FF, ScriptClass::Hangul},     {0x3130, 0x318F, ScriptClass::Hangul},
    {0xA960, 0xA97F, ScriptClass::Hangul},     {0xAC00, 0xD7FF, ScriptClass::Hangul},
    {0xFFA0, 0xFFDC, ScriptClass::Hangul},     {0x3040, 0x30FF, ScriptClass::Kana},
    {0x31F0, 0x31FF, ScriptClass::Kana},       {0xFF66, 0xFF9F, ScriptClass::Kana},
};

// script_class_of rules out characters below the first range at once.
constexpr bool first_range_starts_lowest() {
  for (const ScriptRange& range : kScriptRanges)
    if (range.first < kScriptRanges[0].first) return false;
  return true;
}
static_assert(first_range_starts_lowest());

const ScriptRow& row_of(ScriptClass script) {
  const auto i = static_cast<std::size_t>(script);
  return kScriptRows[i < std::size(kScriptRows) ? i : std::size(kScriptRows) - 1];
}

constexpr double kSmallCapsFallbackScale = 0.8;

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::uint8_t direction_of_level(std::uint8_t level) {
  return level % 2 == 1 ? kDirectionRightToLeft : kDirectionLeftToRight;
}

std::optional<ScriptClass> class_of_text(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (const auto script = script_class_of(next_character(text, pos))) return script;
  return std::nullopt;
}

bool has_lowercase(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_character(text, pos);
    if ((c >= U'a' && c <= U'z') || is_lowercase(c)) return true;
  }
  return false;
}

std::optional<std::size_t> position_of(const FontDatabase& db, FontId id) {
  const FaceRecord* record = db.record(id);
  if (!record) return std::nullopt;
  return std::size_t(record - db.face_records.data());
}

LayoutError not_loaded(FontId id) { return font_not_found(debug_font_id(id) + " not loaded"); }

// Full upper-case mappings character by character, so that every character
// of the result is known to come from one character of the source.
class UpperCaser {
 public:
  UpperCaser() {
    UErrorCode status = U_ZERO_ERROR;
    map_.reset(ucasemap_open("", 0, &status));
    if (U_FAILURE(status)) map_.reset();
  }

  // The upper-case text, and per character of it the index of the source
  // character that produced it.
  std::string upper(std::string_view text, std::vector<std::uint32_t>& owners) const {
    std::string out;
    std::uint32_t index = 0;
    for (std::size_t pos = 0; pos < text.size(); ++index) {
      const std::size_t start = pos;
      next_character(text, pos);
      const std::string mapped = upper_one(text.substr(start, pos - start));
      out += mapped;
      for (std::size_t n = count_characters(mapped); n > 0; --n) owners.push_back(index);
    }
    return out;
  }

 private:
  std::string upper_one(std::string_view ch) const {
    if (!map_) return std::string(ch);
    // One character maps to at most three characters of four bytes.
    char buffer[16];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t n = ucasemap_utf8ToUpper(map_.get(), buffer, std::int32_t(sizeof buffer), ch.data(),
                                                std::int32_t(ch.size()), &status);
    if (U_FAILURE(status) || n < 0 || n > std::int32_t(sizeof buffer)) return std::string(ch);
    return std::string(buffer, std::size_t(n));
  }

  struct Closer {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
  };
  std::unique_ptr<UCaseMap, Closer> map_;
};

}  // namespace

std::expected<ClusterList, LayoutError> clusters_of_upper_case_source(
    std::span<const GlyphCluster> clusters, std::span<const std::uint32_t> owners) {
  ClusterList kept;
  for (const GlyphCluster& c : clusters) {
    if (c.char_start >= owners.size())
      return std::unexpected(shaping_error("uppercase cluster starts outside its logical owner"));
    if (c.char_end == 0) return std::unexpected(shaping_error("empty uppercase cluster"));
    if (c.char_end - 1 >= owners.size())
      return std::unexpected(shaping_error("uppercase cluster ends outside its logical owner"));
    GlyphCluster mapped{c.glyph_start, c.glyph_end, owners[c.char_start], owners[c.char_end - 1] + 1};
    if (!kept.empty()) {
      GlyphCluster& previous = kept.back();
      if (previous.char_start < mapped.char_end && mapped.char_start < previous.char_end) {
        previous.glyph_end = mapped.glyph_end;
        previous.char_start = std::min(previous.char_start, mapped.char_start);
        previous.char_end = std::max(previous.char_end, mapped.char_end);
        continue;
      }
    }
    kept.push_back(mapped);
  }
  return kept;
}

std::optional<ScriptClass> script_class_of(char32_t c) {
  // Every range starts at 'A' or above; most text is ASCII.
  if (c < kScriptRanges[0].first) return std::nullopt;
  for (const ScriptRange& range : kScriptRanges)
    if (c >= range.first && c <= range.last) return range.script;
  return std::nullopt;
}

std::string_view script_tag(ScriptClass script) { return row_of(script).tag; }

std::string_view script_name(ScriptClass script) { return row_of(script).name; }

std::string small_caps_fallback_note(std::string_view family, ScriptClass script) {
  std::string note = "small caps: selected face '";
  note += family;
  note += "' lacks an applicable smcp substitution for ";
  note += script_name(script);
  note += "; using 80 percent uppercase fallback";
  return note;
}

namespace {

// A sorted list of positions asked about in ascending order: each question
// walks the list on from the last answer.
class AscendingPositions {
 public:
  explicit AscendingPositions(const std::vector<std::size_t>& positions) : positions_(positions) {}
  bool contains(std::size_t p) {
    while (next_ < positions_.size() && positions_[next_] < p) ++next_;
    return next_ < positions_.size() && positions_[next_] == p;
  }

 private:
  const std::vector<std::size_t>& positions_;
  std::size_t next_ = 0;
};

// Break positions (sorted, once each) into `breaks`, and into `cuts` the
// same positions and each moved back over the spaces before it: a word and
// its trailing spaces never share an item.
void collect_cut_points(std::string_view text, std::span<const std::size_t> break_positions,
                        std::vector<std::size_t>& breaks, std::vector<std::size_t>& cuts) {
  breaks.assign(break_positions.begin(), break_positions.end());
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  cuts.clear();
  for (const std::size_t p : breaks) {
    if (p < text.size()) cuts.push_back(p);
    std::size_t q = std::min(p, text.size());
    while (q > 0 && text[q - 1] == ' ') --q;
    if (q < text.size()) cuts.push_back(q);
  }
  std::sort(cuts.begin(), cuts.end());
}

// The run's grapheme boundaries from `start` to `end`, both included.
std::span<const std::size_t> bounds_within(const std::vector<std::size_t>& bounds, std::size_t start,
                                           std::size_t end) {
  const auto first = std::lower_bound(bounds.begin(), bounds.end(), start);
  return std::span<const std::size_t>(first, std::upper_bound(first, bounds.end(), end));
}

// Segments of one script class and bidi level over the grapheme clusters
// `bounds`, also ended at every cut point.
void split_script_segments(std::string_view text, std::span<const std::uint8_t> levels,
                           const std::vector<std::size_t>& bounds, const std::vector<std::size_t>& cuts,
                           std::vector<ItemSpan>& segments) {
  AscendingPositions is_cut(cuts);
  segments.clear();
  segments.reserve(bounds.size());
  std::size_t open = 0;
  ScriptClass previous_class = ScriptClass::Common;
  std::uint8_t previous_level = 0;
  for (std::size_t w = 0; w + 1 < bounds.size(); ++w) {
    const std::size_t start = bounds[w];
    const std::size_t end = bounds[w + 1];
    const ScriptClass script =
        class_of_text(text.substr(start, end - start)).value_or(w == 0 ? ScriptClass::Common : previous_class);
    const std::uint8_t level = levels[start];
    if (w > 0 && (script != previous_class || level != previous_level) && open < start) {
      segments.push_back({open, start, previous_class, previous_level});
      open = start;
    }
    if (is_cut.contains(end) && open < end) {
      segments.push_back({open, end, script, level});
      open = end;
    }
    previous_class = script;
    previous_level = level;
  }
  if (open < text.size()) segments.push_back({open, text.size(), previous_class, previous_level});
}

// Stretches of one face: grapheme clusters the run's face lacks go to the
// face that covers them. (Records are only ever appended, so the position
// of the run's face stays valid while fallback loads others.)
void split_face_runs(FontDatabase& db, const TextRun& style, const std::vector<ItemSpan>& segments,
                     const std::vector<std::size_t>& bounds, std::vector<ItemSpan>& face_runs) {
  const std::string_view text = style.text;
  face_runs.clear();
  face_runs.reserve(segments.size());
  const std::optional<std::size_t> position = position_of(db, style.font);
  // The segments tile the run: when its face covers the whole run, it
  // covers every segment.
  const bool covered = !position || missing_characters(db, *position, text).empty();
  for (const ItemSpan& segment : segments) {
    const std::string_view segment_text = text.substr(segment.start, segment.end - segment.start);
    if (covered || missing_characters(db, *position, segment_text).empty()) {
      ItemSpan face_run = segment;
      face_run.font = style.font;
      face_runs.push_back(face_run);
      continue;
    }
    const std::span<const std::size_t> windows = bounds_within(bounds, segment.start, segment.end);
    for (std::size_t w = 0; w + 1 < windows.size(); ++w) {
      const std::size_t start = windows[w];
      const std::size_t end = windows[w + 1];
      const std::string_view window = text.substr(start, end - start);
      FontId font = style.font;
      if (!missing_characters(db, *position, window).empty()) {
        std::vector<char32_t> wanted;
        for (std::size_t pos = 0; pos < window.size();) {
          const char32_t c = next_character(window, pos);
          if (!is_white_space(c) && !is_control(c)) wanted.push_back(c);
        }
        font = fallback_faces_for_characters(db, wanted, style.bold != 0, style.italic != 0).value_or(style.font);
      }
      if (w > 0 && face_runs.back().font == font) {
        face_runs.back().end = end;
      } else {
        ItemSpan face_run = segment;
        face_run.start = start;
        face_run.end = end;
        face_run.font = font;
        face_runs.push_back(face_run);
      }
    }
  }
}

// Items, with the capitals treatment of each face stretch: all caps upper
// cases, small caps takes the face's smcp substitution where it has one and
// otherwise shrinks upper-cased lower-case clusters.
std::expected<void, LayoutError> split_capitals(FontDatabase& db, const TextRun& style,
                                                std::optional<std::string_view> language, ItemizeOptions options,
                                                const std::vector<ItemSpan>& face_runs,
                                                const std::vector<std::size_t>& bounds,
                                                std::vector<std::string>& diagnostics, std::vector<ItemSpan>& items) {
  const std::string_view text = style.text;
  items.clear();
  items.reserve(face_runs.size());
  for (ItemSpan face_run : face_runs) {
    face_run.size = style.font_size;
    const std::string_view run_text = text.substr(face_run.start, face_run.end - face_run.start);
    if (!(options.small_caps && has_lowercase(run_text))) {
      face_run.uppercase = options.all_caps;
      items.push_back(face_run);
      continue;
    }
    const std::string lower = unicode_lower(run_text);
    const std::uint8_t direction = direction_of_level(face_run.level);
    auto plain = shape_text_item(db.face_records, face_run.font, lower, style.font_size, language, face_run.script,
                                 direction, false);
    KAVLO_TRY(plain);
    auto small = shape_text_item(db.face_records, face_run.font, lower, style.font_size, language, face_run.script,
                                 direction, true);
    KAVLO_TRY(small);
    if (options.all_caps) {
      face_run.uppercase = true;
      items.push_back(face_run);
      continue;
    }
    if (plain->glyph_ids != small->glyph_ids) {
      face_run.smcp = true;
      items.push_back(face_run);
      continue;
    }
    const FaceRecord* record = db.record(face_run.font);
    if (!record) return std::unexpected(not_loaded(face_run.font));
    std::string note = small_caps_fallback_note(record->family_name, face_run.script);
    if (std::find(diagnostics.begin(), diagnostics.end(), note) == diagnostics.end())
      diagnostics.push_back(std::move(note));
    const std::span<const std::size_t> clusters = bounds_within(bounds, face_run.start, face_run.end);
    for (std::size_t w = 0; w + 1 < clusters.size(); ++w) {
      ItemSpan item = face_run;
      item.start = clusters[w];
      item.end = clusters[w + 1];
      item.uppercase = has_lowercase(text.substr(item.start, item.end - item.start));
      item.size = item.uppercase ? style.font_size * kSmallCapsFallbackScale : style.font_size;
      items.push_back(item);
    }
  }
  return {};
}

// Shapes the items into glyph runs. Neighbouring items shaped alike are
// shaped as one text, and each item takes its glyphs from that shaping
// where the shaper marks both its edges safe to break (which gives the
// glyphs shaping it alone gives); an item with an edge that is not safe is
// shaped alone.
std::expected<std::vector<GlyphRun>, LayoutError> shape_items(FontDatabase& db, const TextRun& style,
                                                              std::optional<std::string_view> language,
                                                              std::uint64_t first_run_index,
                                                              LayoutWorkspace::Parts& parts) {
  const std::string_view text = style.text;
  const std::vector<ItemSpan>& items = parts.items;
  AscendingPositions is_break(parts.breaks);
  std::vector<GlyphRun> runs;
  // The style without its text and glyphs, copied into every run's head
  // (copying the whole run's text per item would cost its length each time).
  TextRun head_style = style;
  head_style.text = std::string();
  head_style.glyph_ids = {};
  head_style.advances = {};

  const auto shaped_alike = [](const ItemSpan& a, const ItemSpan& b) {
    return a.font == b.font && a.size == b.size && a.script == b.script && a.level == b.level && a.smcp == b.smcp &&
           a.uppercase == b.uppercase;
  };
  // Made for the first item shaped from upper case, if any.
  std::optional<UpperCaser> upper_caser;
  ShapedText& together = parts.together;
  ShapedText& alone = parts.alone;
  std::string& upper = parts.upper;
  std::vector<std::uint32_t>& owners = parts.owners;
  // Per item of a group: where its shaping text starts in the group's, and
  // where its upper-case owners start.
  std::vector<std::size_t>& edges = parts.edges;
  std::vector<std::size_t>& owner_starts = parts.owner_starts;
  // (Upper-casing at most triples the text; a group stays within what the
  // shaper takes.)
  const bool may_group = text.size() <= std::size_t(INT32_MAX) / 3;
  runs.reserve(items.size());
  // The items tile the text in order: the characters before each one are
  // those of the items before it.
  std::uint32_t chars_done = 0;
  for (std::size_t group = 0; group < items.size();) {
    std::size_t group_end = group + 1;
    while (may_group && group_end < items.size() && shaped_alike(items[group], items[group_end])) ++group_end;
    const ItemSpan& lead = items[group];
    edges.clear();
    owner_starts.clear();
    std::string_view group_text;
    if (lead.uppercase) {
      if (!upper_caser) upper_caser.emplace();
      upper.clear();
      owners.clear();
      for (std::size_t k = group; k < group_end; ++k) {
        edges.push_back(upper.size());
        owner_starts.push_back(owners.size());
        upper += upper_caser->upper(text.substr(items[k].start, items[k].end - items[k].start), owners);
      }
      group_text = upper;
    } else {
      group_text = text.substr(lead.start, items[group_end - 1].end - lead.start);
      for (std::size_t k = group; k < group_end; ++k) edges.push_back(items[k].start - lead.start);
    }
    edges.push_back(group_text.size());
    owner_starts.push_back(owners.size());
    const ItemShaping shaping{lead.font, lead.size, language, lead.script, direction_of_level(lead.level), lead.smcp};
    if (auto done = together.shape(db.face_records, group_text, shaping); !done)
      return std::unexpected(std::move(done.error()));

    for (std::size_t n = group; n < group_end; ++n) {
      const ItemSpan& item = items[n];
      const FaceRecord* record = db.record(item.font);
      if (!record) return std::unexpected(not_loaded(item.font));
      const std::uint16_t units_per_em = record->units_per_em;
      const double ascender = record->ascender;
      const double descender = record->descender;
      const double line_gap = record->line_gap;

      const std::string_view item_text = text.substr(item.start, item.end - item.start);
      const std::size_t k = n - group;
      const std::size_t shaping_start = edges[k];
      const std::size_t shaping_end = edges[k + 1];
      const bool cut_from_group = together.can_cut_at(shaping_start) && together.can_cut_at(shaping_end);
      const std::string_view own_text = group_text.substr(shaping_start, shaping_end - shaping_start);
      if (!cut_from_group)
        if (auto done = alone.shape(db.face_records, own_text, shaping); !done)
          return std::unexpected(std::move(done.error()));

      // The run is made in its place in the result: its head a copy of the
      // style, its glyph lists written there by the shaping, then checked
      // there as build_glyph_run checks; a failure ends the call, dropping
      // the runs.
      GlyphRun& run = runs.emplace_back(head_style);
      run.run.text.assign(item_text);
      const std::size_t shaped_chars = cut_from_group ? together.item_into(shaping_start, shaping_end, run)
                                                      : alone.item_into(0, own_text.size(), run);
      if (item.uppercase) {
        const std::span<const std::uint32_t> own_owners =
            std::span<const std::uint32_t>(owners).subspan(owner_starts[k], owner_starts[k + 1] - owner_starts[k]);
        auto mapped = clusters_of_upper_case_source(run.clusters, own_owners);
        KAVLO_TRY(mapped);
        run.clusters = std::move(*mapped);
      }
      run.run.font_size = item.size;
      run.run.font = item.font;
      const double scale = item.size / units_per_em;
      run.run.ascent = ascender * scale;
      run.run.descent = -descender * scale;
      run.run.line_gap = line_gap * scale;
      // The shaping counted the item's characters, unless it shaped the
      // upper-case text.
      const std::size_t item_chars = item.uppercase ? count_characters(item_text) : shaped_chars;
      if (style.char_range) {
        const std::uint32_t first = style.char_range->first + chars_done;
        run.run.char_range = std::pair{first, first + std::uint32_t(item_chars)};
      }
      chars_done += std::uint32_t(item_chars);
      if (language) run.language = std::string(*language);
      run.run_index = first_run_index + n;
      run.ends_at_forced_boundary = is_break.contains(item.end) ? 1 : 0;
      run.direction = shaping.direction;
      run.script = item.script;
      run.level = item.level;
      KAVLO_TRY(check_glyph_run(run, item_chars));
    }
    group = group_end;
  }
  return runs;
}

}  // namespace

std::expected<std::vector<GlyphRun>, LayoutError> itemize_text(FontDatabase& db, const TextRun& style,
                                                               std::optional<std::string_view> language,
                                                               std::span<const std::size_t> break_positions,
                                                               std::span<const std::uint8_t> levels,
                                                               std::uint64_t first_run_index, ItemizeOptions options,
                                                               std::vector<std::string>& diagnostics,
                                                               LayoutWorkspace& workspace) {
  const std::string_view text = style.text;
  LayoutWorkspace::Parts& parts = workspace.parts();
  if (text.empty()) return std::vector<GlyphRun>();
  if (levels.size() != text.size())
    return std::unexpected(LayoutError{LayoutErrorKind::Layout,
                                       "run of " + std::to_string(text.size()) + " bytes was given " +
                                           std::to_string(levels.size()) + " bidi levels"});
  if (text.size() > std::size_t(UINT32_MAX))
    return std::unexpected(LayoutError{LayoutErrorKind::Layout, "run text too long to itemise"});

  collect_cut_points(text, break_positions, parts.breaks, parts.cuts);
  // Every segment, face stretch and item starts and ends on a boundary of
  // the run's clusters, and the clusters of such a stretch of text are those
  // of the run inside it, so the run's boundaries serve every later step.
  grapheme_boundaries(text, workspace, parts.bounds);
  split_script_segments(text, levels, parts.bounds, parts.cuts, parts.segments);
  split_face_runs(db, style, parts.segments, parts.bounds, parts.face_runs);
  KAVLO_TRY(split_capitals(db, style, language, options, parts.face_runs, parts.bounds, diagnostics, parts.items));
  return shape_items(db, style, language, first_run_index, parts);
}

}  // namespace kavlo::text
