// The faces of one render or fit call: the built-in faces, the deck's
// embedded fonts (when the deck asks for them) and the caller's fonts, with
// the face records loaded from them, the maps font resolution reads, and
// the per-call caches. One database belongs to one call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "text/error.h"
#include "text/fonts/face_index.h"
#include "text/fonts/font_directories.h"

struct hb_face_t;
struct hb_font_t;

namespace kavlo::text {

using FontId = std::uint32_t;

// "FontId(7)".
std::string debug_font_id(FontId id);

// One embedded font part registered for rendering: the typeface names that
// reference it (first-seen order, no repeats, never empty) and its bytes.
struct DocumentFace {
  std::vector<std::string> names;
  base::SharedBytes data;
};

struct LineMetrics {
  std::int32_t ascent = 0;
  std::int32_t descent = 0;
  std::int32_t extra_line_gap = 0;
  bool operator==(const LineMetrics&) const = default;
};

// One variation axis setting.
struct AxisSetting {
  std::uint32_t tag = 0;
  float value = 0;
  bool operator==(const AxisSetting&) const = default;
};

// One loaded face.
struct FaceRecord {
  std::string family_name;
  // The face's shaping data, made once at loading.
  std::shared_ptr<hb_face_t> parsed_face;
  std::vector<AxisSetting> variations;
  std::optional<LineMetrics> line_metrics;
  // Normalised coordinates after the face's avar mapping, when variations
  // were set.
  std::optional<std::vector<int>> variation_coords;
  FaceKey face_key;
  base::SharedBytes data;
  FontId font_id = 0;
  std::uint32_t collection_index = 0;
  std::uint16_t units_per_em = 0;
  std::int16_t ascender = 0;
  std::int16_t descender = 0;
  std::int16_t line_gap = 0;
  bool bold = false;
  bool italic = false;
  bool synthetic_bold = false;
  bool synthetic_italic = false;
  // The shaper's font of this face at its variation coordinates.
  std::shared_ptr<hb_font_t> shaping_font;
  // What the face's character map covers, read once per face.
  std::shared_ptr<const FaceCoverage> coverage;
};

// One entry of a page's font table.
struct PageFont {
  std::string family_name;
  std::vector<AxisSetting> variations;
  base::SharedBytes data;
  FontId font_id = 0;
  std::uint32_t collection_index = 0;
  bool bold = false;
  bool italic = false;
  bool synthetic_bold = false;
  bool synthetic_italic = false;
};

struct FaceKeyHash {
  std::size_t operator()(const FaceKey& k) const {
    return std::hash<std::uint64_t>{}(std::uint64_t{k.slot} << 32 | k.generation);
  }
};

class ShapingCache;

// Hashing and equality of family resolution keys (family as requested,
// bold, italic) that also take the family as a view, so that a lookup
// makes no key string.
struct FamilyKeyHash {
  using is_transparent = void;
  template <class Family>
  std::size_t operator()(const std::tuple<Family, bool, bool>& key) const {
    const std::size_t style = std::size_t(std::get<1>(key)) << 1 | std::size_t(std::get<2>(key));
    return std::hash<std::string_view>{}(std::string_view(std::get<0>(key))) ^ style * 0x9E3779B97F4A7C15ULL;
  }
};
struct FamilyKeyEqual {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const std::tuple<A, bool, bool>& a, const std::tuple<B, bool, bool>& b) const {
    return std::get<1>(a) == std::get<1>(b) && std::get<2>(a) == std::get<2>(b) &&
           std::string_view(std::get<0>(a)) == std::string_view(std::get<0>(b));
  }
};

// One recorded font use of a capture scope: a run drawn with a face (with
// the family the run asked for), or a face chosen by resolution.
struct FontContribution {
  enum class Kind : std::uint8_t { Run, ResolvedFace };
  Kind kind = Kind::ResolvedFace;
  std::optional<std::string> family;  // run records only
  FontId font_id = 0;
  bool operator==(const FontContribution&) const = default;
};

class FontDatabase {
 public:
  FontDatabase();
  ~FontDatabase();
  FontDatabase(FontDatabase&&) noexcept;
  FontDatabase& operator=(FontDatabase&&) noexcept;

  // Built-in faces, then document faces, then caller fonts.
  FaceIndex face_index;
  std::vector<FaceRecord> face_records;
  std::vector<CallerFont> caller_fonts;
  std::vector<DocumentFace> document_faces;
  // Faces used since the last clear, in first-use order, and the notes on
  // approximate substitutions.
  std::vector<FontId> used_fonts;
  std::vector<std::string> font_notes;
  // The faces of the document left out because they cannot be loaded, one
  // note each; a render reports them with its diagnostics.
  std::vector<std::string> skipped_face_notes;
  // The open capture's records; absent when no capture is open.
  std::optional<std::vector<FontContribution>> contributions;
  std::uint64_t contribution_bytes = 0;
  std::uint64_t capture_scope_id = 0;
  std::uint64_t capture_depth = 0;
  bool capture_overflowed = false;
  // (family as requested, bold, italic) to a position in face_records;
  // looked up without making a key string.
  std::unordered_map<std::tuple<std::string, bool, bool>, std::size_t, FamilyKeyHash, FamilyKeyEqual>
      family_resolution_cache;
  std::unordered_map<FaceKey, base::SharedBytes, FaceKeyHash> face_data_cache;
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::vector<std::size_t>> fallback_face_cache;
  std::set<char32_t> uncovered_characters;
  // Lower-cased document typeface name to its faces.
  std::unordered_map<std::string, std::vector<FaceKey>> document_families;
  // Lower-cased caller font name to its faces, for names no face declares.
  std::unordered_map<std::string, std::vector<FaceKey>> caller_aliases;
  // Declared family name, as spelled, to the caller faces declaring it.
  std::unordered_map<std::string, std::vector<FaceKey>> caller_families;
  // Installed font files taken in for characters no other face covers:
  // path to the keys of their faces in face_index.
  std::unordered_map<std::string, std::vector<FaceKey>> system_files;
  // Made on first use; guarded by its own lock.
  std::unique_ptr<ShapingCache> shaping_cache;
  FontId next_font_id = 0;

  // The record of a FontId, or null.
  const FaceRecord* record(FontId id) const;
};

// Empties the used fonts and notes and closes any capture.
void clear_font_capture(FontDatabase& db);

// The full Unicode lower-case mapping of UTF-8 text (invalid UTF-8 is
// lower-cased as far as it can be read and kept otherwise).
std::string unicode_lower(std::string_view text);

// A database of the built-in faces, the given document faces and caller
// fonts. A failure to register the document faces is returned; a failure
// with the caller fonts is dropped and leaves the document faces in place.
std::expected<FontDatabase, LayoutError> build_font_database(std::vector<DocumentFace> document_faces,
                                                             std::vector<CallerFont> caller_fonts);

// Replaces the face set. Checks the document faces against the bounds on
// embedded fonts first; on any failure the database is unchanged.
std::expected<void, LayoutError> rebuild_face_index(FontDatabase& db, std::vector<DocumentFace> document_faces,
                                                    std::vector<CallerFont> caller_fonts);

// One entry per face record, in record order.
std::vector<PageFont> collect_page_fonts(const FontDatabase& db);

// Whether the face of record `position` declares `family` as a family,
// typographic family or WWS family name (ASCII letters compared without
// regard to case).
bool face_declares_family(const FontDatabase& db, std::size_t position, std::string_view family);

}  // namespace kavlo::text
