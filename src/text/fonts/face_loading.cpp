/*
 * Builds the record a database needs to shape and measure with one indexed face, and appends it to
 * db.face_records. The SFNT reader supplies the tables for flags and metrics, while the index
 * entry's shared HarfBuzz face supplies axes and shaping. Bold and italic requests become axis
 * settings or synthetic marks first, and metrics follow, because their deltas depend on those
 * settings. Errors return before the append, so only finished records are added.
 */
#include "text/fonts/face_loading.h"

#include <algorithm>
#include <cmath>

#include "text/fonts/font_tables.h"
#include "text/fonts/hb_handles.h"
#include "text/fonts/sfnt.h"

namespace kavlo::text {

namespace {

struct AxisRange {
  float min = 0, def = 0, max = 0;
};

// Widens the declared range to contain the default, so min <= def <= max holds and std::clamp
// below gets ordered bounds. An axis declared 100 to 300 with default 400 comes out as 100 to 400.
std::optional<AxisRange> axis_range(hb_face_t* face, std::uint32_t tag) {
  hb_ot_var_axis_info_t info{};
  if (!hb_ot_var_find_axis_info(face, tag, &info)) return std::nullopt;
  return AxisRange{std::min(info.min_value, info.default_value), info.default_value,
                   std::max(info.default_value, info.max_value)};
}

// A metric adjusted by the font's MVAR delta for `tag`, when it varies.
std::int16_t adjusted(std::int32_t value, hb_font_t* font, bool varied, hb_ot_metrics_tag_t tag) {
  // The sum stays 32-bit until the clamp, so a value of 40000 becomes 32767 instead of wrapping to
  // a negative height.
  if (varied) value += std::lround(hb_ot_metrics_get_variation(font, tag));
  return std::int16_t(std::clamp<std::int32_t>(value, INT16_MIN, INT16_MAX));
}

}  // namespace

std::expected<LoadedFace, LayoutError> load_face_record(FontDatabase& db, FaceKey key, std::string_view family,
                                                        bool bold, bool italic) {
  const FontId font_id = db.next_font_id++;
  // Points into the index's own vector, so nothing may be loaded into the index while the entry is
  // still read below.
  const FaceEntry* entry = db.face_index.find(key);
  if (!entry) return std::unexpected(font_parse_error("Failed to load font data"));
  // Every face of one file shares the file's one buffer.
  const base::SharedBytes data = db.face_data_cache.try_emplace(key, entry->data).first->second;
  const auto parsed = SfntFace::parse(data.view(), entry->collection_index);
  if (!parsed)
    return std::unexpected(
        font_parse_error("OpenType face reader: " + std::string(describe_face_parse_error(parsed.error()))));
  const auto os2_bytes = parsed->table(sfnt_tag("OS/2"));
  const Os2Table os2(os2_bytes.value_or(std::string_view{}));
  const HeadTable head = read_head(parsed->head());
  const HheaTable hhea = read_hhea(parsed->hhea());

  // The shaper's face is the index entry's, made once for every copy of the
  // index: its tables, lookups and shape plans are not built again per
  // database.
  if (!entry->shared) return std::unexpected(font_parse_error("Failed to load font data"));
  const SharedFace::Made& shared = entry->shared->get();
  if (!shared.face)
    return std::unexpected(font_parse_error("failed to read font face: no face at index " +
                                            std::to_string(entry->collection_index)));
  const std::shared_ptr<hb_face_t>& face = shared.face;

  FaceRecord record;
  // These flags hold what was requested, not what the face is; resolve_font_family compares them
  // when it looks for a record to reuse.
  record.bold = bold;
  record.italic = italic;
  if (bold) {
    if (const auto wght = axis_range(face.get(), HB_OT_TAG_VAR_AXIS_WEIGHT)) {
      // The axis goes as near to 700 as it reaches, and a shortfall is left to synthesis. A range
      // of 300 to 600 with default 400 sets 600 and marks synthetic bold; 100 to 900 sets 700 and
      // does not.
      const float value = std::clamp(700.0f, wght->min, wght->max);
      if (value != wght->def) record.variations.push_back({HB_OT_TAG_VAR_AXIS_WEIGHT, value});
      record.synthetic_bold = value < 700.0f;
    } else if (!os2.bold()) {
      record.synthetic_bold = os2.weight_class() < 700;
    }
  }
  if (italic && !os2.italic() && !os2.oblique()) {
    const auto ital = axis_range(face.get(), HB_OT_TAG_VAR_AXIS_ITALIC);
    const auto slnt = axis_range(face.get(), HB_OT_TAG_VAR_AXIS_SLANT);
    if (ital && ital->min <= 1.0f && 1.0f <= ital->max) {
      if (ital->def != 1.0f) record.variations.push_back({HB_OT_TAG_VAR_AXIS_ITALIC, 1.0f});
    } else if (slnt && slnt->min < 0.0f) {
      // An axis from -10 to 0 gives -10. Unlike a weight axis that falls short, a partial slant is
      // not topped up with synthetic italic.
      const float value = std::clamp(-12.0f, slnt->min, slnt->max);
      if (value != slnt->def) record.variations.push_back({HB_OT_TAG_VAR_AXIS_SLANT, value});
    } else {
      record.synthetic_italic = true;
    }
  }

  // A face at its default instance shapes with the shared font; a moved
  // one with a font of its own.
  std::shared_ptr<hb_font_t> font = shared.font;
  if (!record.variations.empty()) {
    font = share_font(hb_font_create(face.get()));
    std::vector<hb_variation_t> settings;
    for (const AxisSetting& s : record.variations) {
      if (!axis_range(face.get(), s.tag))
        return std::unexpected(font_parse_error("selected font axis could not be applied"));
      settings.push_back({s.tag, s.value});
    }
    hb_font_set_variations(font.get(), settings.data(), unsigned(settings.size()));
    unsigned length = 0;
    // The array belongs to the HarfBuzz font, hence the copy. Having coordinates at all also marks
    // the face as moved for the metrics below.
    const int* coords = hb_font_get_var_coords_normalized(font.get(), &length);
    record.variation_coords.emplace(coords, coords + length);
  }

  // Metrics after the variation settings; MVAR deltas only for a face that
  // has the table and was moved.
  const bool varied = record.variation_coords && parsed->table(sfnt_tag("MVAR"));
  const bool typo = os2.use_typo_metrics();
  if (typo) {
    record.ascender = adjusted(os2.typo_ascender(), font.get(), varied, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER);
    record.descender = adjusted(os2.typo_descender(), font.get(), varied, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER);
    record.line_gap = adjusted(os2.typo_line_gap(), font.get(), varied, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP);
  } else if (!os2_bytes) {
    record.ascender = hhea.ascender;
    record.descender = hhea.descender;
    record.line_gap = hhea.line_gap;
  } else {
    record.ascender = hhea.ascender;
    // A zero hhea value counts as not given: the typo value is tried next, then the win value.
    // With hhea 0, typo 0 and win 1900 the ascender is 1900. The descender falls back in the same
    // way, on its own.
    if (record.ascender == 0) {
      record.ascender = adjusted(os2.typo_ascender(), font.get(), varied, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER);
      if (record.ascender == 0)
        record.ascender =
            adjusted(os2.win_ascent(), font.get(), varied, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_ASCENT);
    }
    record.descender = hhea.descender;
    if (record.descender == 0) {
      record.descender = adjusted(os2.typo_descender(), font.get(), varied, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER);
      // Win descent is a positive distance downwards, while the record's descender is negative
      // below the baseline, so 400 enters as -400.
      if (record.descender == 0)
        record.descender =
            adjusted(-std::int32_t(os2.win_descent()), font.get(), varied, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_DESCENT);
    }
    if (hhea.ascender != 0 && hhea.descender != 0)
      record.line_gap = hhea.line_gap;
    else if (os2.typo_ascender() == 0 && os2.typo_descender() == 0)
      record.line_gap = 0;
    else
      record.line_gap = adjusted(os2.typo_line_gap(), font.get(), varied, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP);
  }
  if (typo) {
    record.line_metrics =
        LineMetrics{os2.typo_ascender(), -std::int32_t(os2.typo_descender()), std::max<std::int32_t>(os2.typo_line_gap(), 0)};
  } else if (os2.size() >= 78 && os2.win_ascent() + os2.win_descent() != 0) {
    // Only the part of the hhea line height beyond the win height is kept as gap: hhea 1900, -500
    // and 0 make 2400, win 1800 and 450 make 2250, so the gap is 150.
    const std::int32_t win = std::int32_t(os2.win_ascent()) + os2.win_descent();
    const std::int32_t hhea_height = std::int32_t(hhea.ascender) - hhea.descender + hhea.line_gap;
    record.line_metrics = LineMetrics{os2.win_ascent(), os2.win_descent(), std::max(hhea_height - win, 0)};
  }
  if (head.units_per_em == 0)
    return std::unexpected(font_parse_error("font '" + std::string(family) + "' declares zero units per em"));
  record.units_per_em = head.units_per_em;

  // Must come after the variation settings, since HarfBuzz ignores changes to an immutable font.
  hb_font_make_immutable(font.get());
  record.parsed_face = face;
  record.shaping_font = font;
  record.coverage = shared.coverage;
  record.family_name = entry->families.empty() ? std::string(family) : entry->families.front();
  record.face_key = key;
  record.data = data;
  record.font_id = font_id;
  record.collection_index = entry->collection_index;
  db.face_records.push_back(std::move(record));
  return LoadedFace{font_id, db.face_records.size() - 1};
}

}  // namespace kavlo::text
