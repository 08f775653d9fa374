/*
 * Picks a face for a text by reading the fonts' cmap tables, and replaces the requested face when
 * it lacks characters. resolve_font_for_text resolves the family, gathers the missing characters
 * and looks for a face covering them: first among faces remembered for the same bold and italic,
 * then in the fixed family list, then among the indexed families. The FontDatabase carries the
 * state between calls: remembered faces, and characters for which a search found nothing.
 * Remembered faces are positions in face_records, so they are valid only while that list keeps its
 * order.
 */
#include "text/coverage.h"

#include <algorithm>

#include "base/limits.h"
#include "base/utf8.h"
#include "text/family_resolution.h"
#include "text/font_capture.h"

namespace kavlo::text {

const std::string_view kCharacterFallbackFamilies[30] = {
    "Noto Sans Arabic",   "Noto Sans Devanagari", "Noto Sans Thai",     "Noto Sans SC",
    "Noto Sans CJK SC",   "Noto Sans CJK JP",     "Noto Sans CJK KR",   "Noto Sans CJK TC",
    "Noto Serif CJK SC",  "Source Han Sans SC",   "WenQuanYi Zen Hei",  "WenQuanYi Micro Hei",
    "PingFang SC",        "PingFang TC",          "Hiragino Sans",      "Hiragino Kaku Gothic ProN",
    "Apple SD Gothic Neo", "Songti SC",           "STHeiti",            "Microsoft YaHei",
    "Microsoft JhengHei", "SimSun",               "SimHei",             "NSimSun",
    "Yu Gothic",          "MS Gothic",            "Meiryo",             "Malgun Gothic",
    "Arial Unicode MS",   "DejaVu Sans"};

namespace {

// The glyph a cmap subtable gives `c`, 0 when none.
std::uint32_t subtable_glyph(std::string_view t, char32_t c) {
  switch (be_u16(t, 0)) {
    case 0:  // byte encoding
      return c < 256 && t.size() >= 6 + 256 ? std::uint8_t(t[6 + c]) : 0;
    case 4: {  // segments of 16-bit characters
      if (c > 0xFFFF) return 0;
      const std::size_t segments = be_u16(t, 6) / 2;
      // Four parallel arrays of 16-bit values follow the 14-byte header, with two bytes of padding
      // after the end codes. Three segments put the ends at 14, starts at 22, deltas at 28 and
      // ranges at 34.
      const std::size_t ends = 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                        ranges = deltas + 2 * segments;
      if (t.size() < ranges + 2 * segments) return 0;
      // The end codes ascend: find the first segment ending at or after c.
      std::size_t lo = 0, hi = segments;
      while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (be_u16(t, ends + 2 * mid) < c) lo = mid + 1; else hi = mid;
      }
      if (lo == segments) return 0;
      const std::uint16_t start = be_u16(t, starts + 2 * lo);
      if (c < start) return 0;
      const std::uint16_t delta = be_u16(t, deltas + 2 * lo);
      const std::uint16_t range = be_u16(t, ranges + 2 * lo);
      // The sum wraps at 16 bits, which is how a delta goes down: character 65 with delta 65507
      // gives glyph 36.
      if (range == 0) return std::uint16_t(c + delta);
      // The range offset counts from its own place in the ranges array. With ranges at 34, segment
      // 1, offset 8 and the third character of the segment, the glyph is read at 34 + 2 + 8 + 4 =
      // 48.
      const std::size_t at = ranges + 2 * lo + range + 2 * (c - start);
      const std::uint16_t glyph = be_u16(t, at);
      // A stored 0 means no glyph and must stay 0, so the delta is added to other values only.
      return glyph == 0 ? 0 : std::uint16_t(glyph + delta);
    }
    case 6: {  // trimmed table
      const std::uint16_t first = be_u16(t, 6), count = be_u16(t, 8);
      // Testing c < first beforehand keeps the unsigned subtraction from wrapping.
      if (c < first || c - first >= count) return 0;
      return be_u16(t, 10 + 2 * (c - first));
    }
    case 10: {
      const std::uint32_t first = be_u32(t, 12), count = be_u32(t, 16);
      if (c < first || c - first >= count) return 0;
      return be_u16(t, 20 + 2 * std::size_t(c - first));
    }
    case 12:
    case 13: {  // groups of 32-bit characters
      const bool many_to_one = be_u16(t, 0) == 13;
      const std::uint32_t groups = be_u32(t, 12);
      // Dividing the room after the 16-byte header by the group size avoids multiplying a group
      // count taken from the font. A table of 40 bytes has room for two groups.
      if ((t.size() - std::min<std::size_t>(t.size(), 16)) / 12 < groups) return 0;
      std::size_t lo = 0, hi = groups;
      while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (be_u32(t, 16 + 12 * mid + 4) < c) lo = mid + 1; else hi = mid;
      }
      if (lo == groups) return 0;
      const std::uint32_t start = be_u32(t, 16 + 12 * lo), glyph = be_u32(t, 16 + 12 * lo + 8);
      if (c < start) return 0;
      // Format 13 gives one glyph to the whole group; format 12 counts up from the first, so the
      // third character of a group starting at glyph 100 gets 102.
      return many_to_one ? glyph : glyph + (c - start);
    }
    default: return 0;
  }
}

// Control characters and spaces draw nothing, so a face lacking them is no reason to look for
// another.
bool skipped(char32_t c) {
  if (c <= 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::size_t coverage(const FontDatabase& db, std::size_t position, const std::vector<char32_t>& characters) {
  const FaceRecord& record = db.face_records[position];
  const auto face = SfntFace::parse(record.data.view(), record.collection_index);
  // A face that cannot be parsed covers nothing, so it is never chosen as a fallback.
  if (!face) return 0;
  return std::size_t(std::count_if(characters.begin(), characters.end(),
                                   [&](char32_t c) { return face_has_glyph(*face, c); }));
}

std::optional<std::size_t> position_of(const FontDatabase& db, FontId id) {
  for (std::size_t i = 0; i < db.face_records.size(); ++i)
    if (db.face_records[i].font_id == id) return i;
  return std::nullopt;
}

}  // namespace

bool face_has_glyph(const SfntFace& face, char32_t c) {
  const auto cmap = face.table(sfnt_tag("cmap"));
  if (!cmap) return false;
  const std::string_view t = *cmap;
  const std::size_t count = be_u16(t, 2);
  // Bounded by the table's size as well as by its own count, so a count that is too large ends the
  // walk early.
  for (std::size_t i = 0; i < count && 4 + 8 * i + 8 <= t.size(); ++i) {
    const std::uint16_t platform = be_u16(t, 4 + 8 * i), encoding = be_u16(t, 4 + 8 * i + 2);
    const std::uint32_t offset = be_u32(t, 4 + 8 * i + 4);
    if (offset >= t.size()) continue;
    const std::string_view sub = t.substr(offset);
    const std::uint16_t format = be_u16(sub, 0);
    // Platform 0 is Unicode; on platform 3, encoding 1 is Unicode up to U+FFFF and encoding 10 the
    // full range. A subtable without the character does not settle the matter: the next one is
    // tried.
    const bool unicode = platform == 0 || (platform == 3 && encoding == 1) ||
                         (platform == 3 && encoding == 10 && (format == 12 || format == 13));
    if (unicode && subtable_glyph(sub, c) != 0) return true;
  }
  return false;
}

std::vector<char32_t> missing_characters(const FontDatabase& db, std::size_t position, std::string_view text) {
  std::vector<char32_t> missing;
  const FaceRecord& record = db.face_records[position];
  const auto face = SfntFace::parse(record.data.view(), record.collection_index);
  // Nothing is reported missing for a face that cannot be parsed, so resolve_font_for_text keeps
  // it.
  if (!face) return missing;
  const std::string valid = base::is_valid_utf8(text) ? std::string(text) : base::utf8_lossy(text);
  for (std::size_t at = 0; at < valid.size();) {
    const char32_t c = base::decode_utf8_at(valid, at);
    if (skipped(c) || face_has_glyph(*face, c) || std::find(missing.begin(), missing.end(), c) != missing.end())
      continue;
    missing.push_back(c);
  }
  return missing;
}

void remember_fallback_face(FontDatabase& db, bool bold, bool italic, std::size_t position) {
  auto& list = db.fallback_face_cache[{std::uint8_t(bold), std::uint8_t(italic)}];
  if (list.size() >= base::kMaxRememberedFallbackFaces ||
      std::find(list.begin(), list.end(), position) != list.end())
    return;
  list.push_back(position);
}

std::optional<FontId> fallback_faces_for_characters(FontDatabase& db, const std::vector<char32_t>& characters,
                                                    bool bold, bool italic) {
  if (characters.empty()) return std::nullopt;
  // One character not yet known as uncovered is enough to run the full search again.
  if (!db.uncovered_characters.empty() &&
      std::all_of(characters.begin(), characters.end(), [&](char32_t c) { return db.uncovered_characters.count(c); }))
    return std::nullopt;
  std::optional<std::size_t> best;
  std::size_t best_count = 0;
  // Returns whether the face covers all the characters, which ends the search. Otherwise the best
  // partial cover is kept, the earlier face winning a tie: counts of 2, 2 and 1 out of 3 leave the
  // first.
  const auto consider = [&](std::size_t position) {
    const std::size_t n = coverage(db, position, characters);
    if (n > 0 && (!best || n > best_count)) {
      best = position;
      best_count = n;
    }
    return n == characters.size();
  };
  if (const auto remembered = db.fallback_face_cache.find({std::uint8_t(bold), std::uint8_t(italic)});
      remembered != db.fallback_face_cache.end()) {
    const std::vector<std::size_t> positions = remembered->second;
    for (const std::size_t position : positions)
      if (consider(position)) {
        // This path does not pass through resolve_font_family, so the choice is recorded here.
        record_resolved_font(db, db.face_records[position].font_id);
        return db.face_records[position].font_id;
      }
  }
  std::vector<std::string> candidates(std::begin(kCharacterFallbackFamilies), std::end(kCharacterFallbackFamilies));
  for (const FaceEntry& entry : db.face_index.entries()) candidates.push_back(entry.families.front());
  for (const std::string& family : candidates) {
    const auto id = resolve_font_family(db, family, bold, italic, true);
    if (!id) continue;
    const auto position = position_of(db, *id);
    if (!position) continue;
    if (consider(*position)) {
      remember_fallback_face(db, bold, italic, *position);
      return *id;
    }
  }
  // No candidate had all the characters, so the one with the most is taken, possibly a remembered
  // face; the others stay without a glyph.
  if (best) {
    remember_fallback_face(db, bold, italic, *best);
    record_resolved_font(db, db.face_records[*best].font_id);
    return db.face_records[*best].font_id;
  }
  // Reached when no candidate had even one of the characters. The set stops growing at its limit,
  // and characters beyond that are searched for again each time.
  for (const char32_t c : characters) {
    if (db.uncovered_characters.size() >= base::kMaxUncoveredCharacters) break;
    db.uncovered_characters.insert(c);
  }
  return std::nullopt;
}

std::expected<FontId, LayoutError> resolve_font_for_text(FontDatabase& db, std::optional<std::string_view> family,
                                                         bool bold, bool italic, std::string_view text) {
  const auto id = resolve_font_family(db, family, bold, italic, true);
  if (!id) return id;
  const auto position = position_of(db, *id);
  if (!position) return id;
  const std::vector<char32_t> missing = missing_characters(db, *position, text);
  if (missing.empty()) return id;
  // The fallback is chosen by the missing characters alone, yet its id is returned for the whole
  // text. If none is found the requested family's face stands.
  if (const auto fallback = fallback_faces_for_characters(db, missing, bold, italic)) return *fallback;
  return id;
}

}  // namespace kavlo::text
