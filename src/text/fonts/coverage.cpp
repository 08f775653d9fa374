/*
 * Picks the face that draws a text. The requested family is resolved first, then the characters
 * its face lacks are collected, and those alone drive a search through remembered faces, fixed
 * families, indexed faces and installed fonts. The search stops at the first face that covers them
 * all and otherwise settles for the best partial one. The font database carries the state between
 * calls: its face records, the faces remembered per bold and italic pair, and the characters known
 * to have no face.
 */
#include "text/fonts/coverage.h"

#include <algorithm>

#include "base/limits.h"
#include "base/utf8.h"
#include "text/fonts/family_resolution.h"
#include "text/fonts/font_capture.h"
#include "text/fonts/system_fonts.h"
#include "text/segmentation.h"

namespace kavlo::text {

// Order matters: a family is tried only when no earlier one covers all the characters, and of two
// that cover equally many the earlier is kept.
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

// Characters that need no glyph of their own, so a face lacking them triggers no fallback.
// Zero-width ones such as U+200B lie outside these ranges and do count as missing.
bool skipped(char32_t c) {
  if (c <= 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The coverage of a record's face: the one read when the record was loaded,
// else (a record made otherwise, or given other bytes) read now into
// `scratch`. Null when the face does not parse.
const FaceCoverage* coverage_of(const FaceRecord& record, std::optional<FaceCoverage>& scratch) {
  // The buffer and face index are compared because a record's data may have been replaced since
  // its coverage was read.
  if (record.coverage && record.coverage->made_from(record.data.view(), record.collection_index))
    return record.coverage.get();
  const auto face = SfntFace::parse(record.data.view(), record.collection_index);
  if (!face) return nullptr;
  // The result points into the caller's `scratch`, which must outlive its use.
  return &scratch.emplace(*face, record.data);
}

// Counts entries of `characters`, so a repeated character would count twice; a face that does not
// parse scores 0 and can never become a candidate.
std::size_t coverage(const FontDatabase& db, std::size_t position, const std::vector<char32_t>& characters) {
  std::optional<FaceCoverage> scratch;
  const FaceCoverage* face = coverage_of(db.face_records[position], scratch);
  if (!face) return 0;
  return std::size_t(
      std::count_if(characters.begin(), characters.end(), [&](char32_t c) { return face->covers(c); }));
}

// Converts an id to an index into `face_records`, the form in which fallback faces are remembered.
// Those indexes stay right only while records are neither removed nor reordered.
std::optional<std::size_t> position_of(const FontDatabase& db, FontId id) {
  for (std::size_t i = 0; i < db.face_records.size(); ++i)
    if (db.face_records[i].font_id == id) return i;
  return std::nullopt;
}

}  // namespace

bool face_has_glyph(const SfntFace& face, char32_t c) {
  const std::vector<std::string_view> subtables = unicode_subtables(face);
  return std::any_of(subtables.begin(), subtables.end(),
                     [&](std::string_view sub) { return subtable_glyph(sub, c) != 0; });
}

// Invalid UTF-8 is repaired into a local copy before decoding. Text that needs repair is not
// empty, so an empty `repaired` means the original is used as it is.
std::vector<char32_t> missing_characters(const FontDatabase& db, std::size_t position, std::string_view text) {
  std::vector<char32_t> missing;
  std::optional<FaceCoverage> scratch;
  const FaceCoverage* face = coverage_of(db.face_records[position], scratch);
  if (!face) return missing;
  std::string repaired;
  if (!base::is_valid_utf8(text)) repaired = base::utf8_lossy(text);
  const std::string_view valid = repaired.empty() ? text : std::string_view(repaired);
  for (std::size_t at = 0; at < valid.size();) {
    const char32_t c = next_character(valid, at);
    if (skipped(c) || face->covers(c) || std::find(missing.begin(), missing.end(), c) != missing.end())
      continue;
    missing.push_back(c);
  }
  return missing;
}

// Stops at the first uncovered character, where `missing_characters` has to read the whole text.
bool face_covers_text(const FontDatabase& db, FontId id, std::string_view text) {
  const FaceRecord* record = db.record(id);
  if (!record) return true;
  std::optional<FaceCoverage> scratch;
  const FaceCoverage* face = coverage_of(*record, scratch);
  if (!face) return true;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = next_character(text, at);
    if (!skipped(c) && !face->covers(c)) return false;
  }
  return true;
}

// Keeps first-use order, which is the order in which later searches try the faces. Duplicates are
// dropped, and once the list is full new faces are ignored rather than replacing old ones.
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
  // The search is skipped only when every character is known to have no face. One new character
  // among known ones still runs it in full.
  if (!db.uncovered_characters.empty() &&
      std::all_of(characters.begin(), characters.end(), [&](char32_t c) { return db.uncovered_characters.count(c); }))
    return std::nullopt;
  std::optional<std::size_t> best;
  std::size_t best_count = 0;
  // Scores one face and returns true when it covers everything. The strict comparison keeps the
  // earlier face on a tie: with five characters and faces covering 3, 3 and 4, the second changes
  // nothing and the third becomes the best.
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
    // (Counting coverage changes no remembered list.)
    const std::vector<std::size_t>& positions = remembered->second;
    // A remembered face ends the search only with full coverage; a partial one still sets the
    // score that later candidates must beat.
    for (const std::size_t position : positions)
      if (consider(position)) {
        record_resolved_font(db, db.face_records[position].font_id);
        return db.face_records[position].font_id;
      }
  }
  // The fixed families, then the first family of every indexed face (the
  // index does not change while candidates load their records).
  const auto try_candidate = [&](std::string_view family) -> std::optional<FontId> {
    const auto id = resolve_font_family(db, family, bold, italic, true);
    if (!id) return std::nullopt;
    const auto position = position_of(db, *id);
    if (!position || !consider(*position)) return std::nullopt;
    remember_fallback_face(db, bold, italic, *position);
    return *id;
  };
  for (const std::string_view family : kCharacterFallbackFamilies)
    if (const auto id = try_candidate(family)) return id;
  for (const FaceEntry& entry : db.face_index.entries())
    if (const auto id = try_candidate(entry.families.front())) return id;
  // The installed fonts, for what no face of the call covers.
  // (fontconfig's character sets are its own reading of the files: the
  // face's own character map decides.)
  if (const auto position = add_system_fallback_face(db, characters, bold, italic, best_count);
      position && coverage(db, *position, characters) > best_count) {
    remember_fallback_face(db, bold, italic, *position);
    record_resolved_font(db, db.face_records[*position].font_id);
    return db.face_records[*position].font_id;
  }
  // No face covers everything, so the best partial one is used; its remaining characters are not
  // marked as uncovered.
  if (best) {
    remember_fallback_face(db, bold, italic, *best);
    record_resolved_font(db, db.face_records[*best].font_id);
    return db.face_records[*best].font_id;
  }
  // Reached only when no face tried covers even one of the characters, which is why each can be
  // recorded on its own. Beyond the limit characters go unrecorded and are searched for again next
  // time.
  for (const char32_t c : characters) {
    if (db.uncovered_characters.size() >= base::kMaxUncoveredCharacters) break;
    db.uncovered_characters.insert(c);
  }
  return std::nullopt;
}

// The fallback is chosen by the missing characters alone, yet its id is returned for the whole
// text. For a Latin face and a text mixing Latin with two Arabic letters, only those two letters
// are scored. Without a fallback the requested face stands, and a failed family resolution is
// passed on unchanged.
std::expected<FontId, LayoutError> resolve_font_for_text(FontDatabase& db, std::optional<std::string_view> family,
                                                         bool bold, bool italic, std::string_view text) {
  const auto id = resolve_font_family(db, family, bold, italic, true);
  if (!id) return id;
  const auto position = position_of(db, *id);
  if (!position) return id;
  const std::vector<char32_t> missing = missing_characters(db, *position, text);
  if (missing.empty()) return id;
  if (const auto fallback = fallback_faces_for_characters(db, missing, bold, italic)) return *fallback;
  return id;
}

}  // namespace kavlo::text
