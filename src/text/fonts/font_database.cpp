/*
 * Assembles the set of faces that a render or fit call draws from, and swaps it as a whole.
 * Document fonts are first measured against the embedded font bounds; then a fresh index and its
 * name maps are filled in local variables, and the database takes them over only after the last
 * check that can refuse the input. Face records, per-face caches and the FontId counter depend on
 * that index, so a rebuild resets them with it. Smaller functions fold names for the map keys,
 * clear capture state and read the loaded records back.
 */
#include "text/fonts/font_database.h"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <new>

#include "base/ascii.h"
#include "base/limits.h"
#include "text/fonts/builtin_faces.h"
#include "text/fonts/font_tables.h"
#include "text/shaping.h"
#include "text/fonts/sfnt.h"

namespace kavlo::text {

namespace {

constexpr std::string_view kSourceLimitMessage = "embedded font sources exceed the data or alias limits";

LayoutError source_limit() { return font_parse_error(std::string(kSourceLimitMessage)); }

// Adds `n` to `total`; false when the sum overflows or passes `bound`.
bool add_within(std::uint64_t& total, std::uint64_t n, std::uint64_t bound) {
  // Testing `n` first keeps `bound - n` from wrapping below zero. With bound 10 and total 7,
  // adding 3 passes (7 > 7 is false) and adding 4 is refused (7 > 6), leaving the total as it was.
  if (n > bound || total > bound - n) return false;
  total += n;
  return true;
}

// The bounds on what a deck's embedded fonts may make the database do.
std::expected<void, LayoutError> check_document_sources(const std::vector<DocumentFace>& faces) {
  // The first pass looks only at sizes and name lists, so an oversized set is refused before any
  // font is parsed.
  if (faces.size() > base::kMaxEmbeddedFontFaces) return std::unexpected(source_limit());
  std::uint64_t bytes = 0, names = 0, alias = 0;
  for (const DocumentFace& face : faces) {
    if (face.names.empty()) return std::unexpected(source_limit());
    const std::uint64_t size = face.data.view().size();
    if (size > base::kMaxFontInputBytes || !add_within(bytes, size, base::kMaxEmbeddedFontTotalBytes))
      return std::unexpected(source_limit());
    if (!add_within(names, face.names.size(), base::kMaxEmbeddedFontNames)) return std::unexpected(source_limit());
    for (const std::string& name : face.names) {
      // Each name is charged four times its byte length: "abc" takes 12 bytes of the alias budget.
      if (name.empty() || name.size() > base::kMaxEmbeddedFontNameBytes ||
          !add_within(alias, std::uint64_t{4} * name.size(), base::kMaxEmbeddedFontAliasBytes))
        return std::unexpected(source_limit());
    }
  }
  // These totals run across all files and are not reset per face.
  std::uint64_t face_total = 0, face_names = 0, name_bytes = 0;
  for (const DocumentFace& face : faces) {
    const std::string_view file = face.data.view();
    const std::uint32_t count = declared_face_count(file);
    if (count == 0 || count > base::kMaxFontCollectionFaces) return std::unexpected(source_limit());
    // A rebuild files every face of a collection under every name of its part, so the product is
    // what counts: 3 faces with 2 names make 6 entries.
    if (!add_within(face_total, count, base::kMaxEmbeddedFontFaces) ||
        !add_within(face_names, std::uint64_t{count} * face.names.size(), base::kMaxEmbeddedFontFaceNames))
      return std::unexpected(source_limit());
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto parsed = SfntFace::parse(file, i);
      // One face that does not parse refuses the whole set, even when the other faces of its
      // collection are sound.
      if (!parsed)
        return std::unexpected(
            font_parse_error("embedded font face: " + std::string(face_parse_error_kind(parsed.error()))));
      const auto name = parsed->table(sfnt_tag("name"));
      // A missing name table is no error, since document faces are found by the names the deck
      // gives them.
      if (!name) continue;
      const NameRecords records = read_name_records(*name);
      if (records.declared > base::kMaxFontNameRecords) return std::unexpected(source_limit());
      for (const NameRecord& r : records.records)
        if (!add_within(name_bytes, r.string.size(), base::kMaxFontNameStringBytes))
          return std::unexpected(source_limit());
    }
  }
  return {};
}

bool same_bytes(const base::SharedBytes& a, const base::SharedBytes& b) { return a.view() == b.view(); }

// The four-iterator std::equal returns false for lists of different lengths. Order counts, both of
// the faces and of the names within each.
bool same_document_faces(const std::vector<DocumentFace>& a, const std::vector<DocumentFace>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const DocumentFace& x, const DocumentFace& y) {
    return x.names == y.names && same_bytes(x.data, y.data);
  });
}

bool same_caller_fonts(const std::vector<CallerFont>& a, const std::vector<CallerFont>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CallerFont& x, const CallerFont& y) {
    return x.name == y.name && same_bytes(x.data, y.data);
  });
}

}  // namespace

std::string debug_font_id(FontId id) { return "FontId(" + std::to_string(id) + ")"; }

FontDatabase::FontDatabase()
    : face_index(builtin_face_index()), shaping_cache(std::make_unique<ShapingCache>()) {}
// The header only forward-declares ShapingCache, and unique_ptr needs the complete type to destroy
// one, so these members are defaulted here.
FontDatabase::~FontDatabase() = default;
FontDatabase::FontDatabase(FontDatabase&&) noexcept = default;
FontDatabase& FontDatabase::operator=(FontDatabase&&) noexcept = default;

// Searches by id, not by position. The pointer goes into `face_records` and is invalid once that
// vector reallocates or is cleared.
const FaceRecord* FontDatabase::record(FontId id) const {
  for (const FaceRecord& r : face_records)
    if (r.font_id == id) return &r;
  return nullptr;
}

// Resetting `contributions` to absent, not to an empty list, is what marks that no capture is
// open. Loaded faces and `capture_scope_id` stay as they are.
void clear_font_capture(FontDatabase& db) {
  db.used_fonts.clear();
  db.font_notes.clear();
  db.contributions.reset();
  db.contribution_bytes = 0;
  db.capture_depth = 0;
  db.capture_overflowed = false;
}

std::string unicode_lower(std::string_view text) {
  // Pure ASCII text needs no case map from ICU.
  if (std::all_of(text.begin(), text.end(), [](char c) { return std::uint8_t(c) < 0x80; }))
    return base::ascii_lower(text);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map(ucasemap_open("", 0, &status), ucasemap_close);
  if (U_FAILURE(status) || text.size() > std::size_t(INT32_MAX / 3)) return std::string(text);
  // Lower-casing grows UTF-8 by at most a factor of three (İ becomes i̇).
  std::string out(text.size() * 3 + 4, '\0');
  const std::int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), std::int32_t(out.size()), text.data(),
                                              std::int32_t(text.size()), &status);
  if (U_FAILURE(status)) return std::string(text);
  // ICU returns the length it wrote, and the unused tail of the buffer is cut off.
  out.resize(std::size_t(n));
  return out;
}

std::expected<void, LayoutError> rebuild_face_index(FontDatabase& db, std::vector<DocumentFace> document_faces,
                                                    std::vector<CallerFont> caller_fonts) {
  if (auto checked = check_document_sources(document_faces); !checked) return checked;
  // Starting again from the built-in faces drops every document, caller and system face of the
  // previous set.
  FaceIndex index = builtin_face_index();
  std::unordered_map<std::string, std::vector<FaceKey>> document_families, caller_aliases, caller_families;
  for (const DocumentFace& face : document_faces) {
    base::SharedBytes copy;
    try {
      // The index gets its own copy of the bytes; running out of memory for it becomes an ordinary
      // error.
      copy = base::SharedBytes(std::string(face.data.view()));
    } catch (const std::bad_alloc& e) {
      return std::unexpected(font_parse_error(std::string("embedded font allocation: ") + e.what()));
    }
    // Entries from `first` onward belong to this file: with 5 entries before a two-face
    // collection, they are positions 5 and 6.
    const std::size_t first = index.entries().size();
    if (index.load(std::move(copy)) == 0)
      return std::unexpected(font_parse_error("embedded font contains no supported faces"));
    for (const std::string& name : face.names) {
      // Names that differ only in case share one list, so faces of separate parts named "Foo" and
      // "FOO" both end up under "foo".
      auto& keys = document_families[unicode_lower(name)];
      for (std::size_t i = first; i < index.entries().size(); ++i) keys.push_back(index.entries()[i].key);
    }
  }
  for (const CallerFont& font : caller_fonts) {
    const std::size_t first = index.entries().size();
    // A caller file without a usable face is skipped, whereas a document file in that state fails
    // the rebuild.
    if (index.load(font.data) == 0) continue;
    bool declared = false;
    for (std::size_t i = first; i < index.entries().size(); ++i) {
      const FaceEntry& entry = index.entries()[i];
      for (const std::string& family : entry.families) {
        caller_families[family].push_back(entry.key);
        // The comparison is exact. A font supplied as "foo" whose faces declare only "Foo" is
        // filed in `caller_families` under "Foo" and also gets the alias "foo". One matching face
        // is enough to spare the whole file an alias.
        declared = declared || family == font.name;
      }
    }
    if (!declared) {
      auto& keys = caller_aliases[unicode_lower(font.name)];
      for (std::size_t i = first; i < index.entries().size(); ++i) keys.push_back(index.entries()[i].key);
    }
  }
  db.face_index = std::move(index);
  db.document_families = std::move(document_families);
  db.caller_aliases = std::move(caller_aliases);
  db.caller_families = std::move(caller_families);
  // What follows holds keys into the old index or positions in the old records, which would point
  // at wrong faces or none.
  db.system_files.clear();
  db.family_resolution_cache.clear();
  db.face_data_cache.clear();
  db.fallback_face_cache.clear();
  db.uncovered_characters.clear();
  db.face_records.clear();
  // Numbering restarts, so a FontId obtained before the rebuild must not be used after it.
  db.next_font_id = 0;
  db.caller_fonts = std::move(caller_fonts);
  db.document_faces = std::move(document_faces);
  // The pointer is null in a database that has been moved from.
  if (db.shaping_cache) db.shaping_cache->reset();
  return {};
}

std::expected<FontDatabase, LayoutError> build_font_database(std::vector<DocumentFace> document_faces,
                                                             std::vector<CallerFont> caller_fonts) {
  FontDatabase db;
  // A new database has no document faces, so an empty list skips the rebuild and keeps the index
  // the constructor made.
  if (!same_document_faces(document_faces, db.document_faces)) {
    if (auto rebuilt = rebuild_face_index(db, std::move(document_faces), db.caller_fonts); !rebuilt)
      return std::unexpected(std::move(rebuilt.error()));
  }
  // This second rebuild checks and loads the document faces again. It is given a copy of them, so
  // the database still has its own if the rebuild fails.
  if (!same_caller_fonts(caller_fonts, db.caller_fonts)) {
    // A failure here keeps the database as the document faces left it.
    (void)rebuild_face_index(db, db.document_faces, std::move(caller_fonts));
  }
  return db;
}

std::vector<PageFont> collect_page_fonts(const FontDatabase& db) {
  std::vector<PageFont> fonts;
  fonts.reserve(db.face_records.size());
  // The values are matched to PageFont's fields by position, so a reordering there must be
  // repeated here; swapped flags would still compile.
  for (const FaceRecord& r : db.face_records)
    fonts.push_back({r.family_name, r.variations, r.data, r.font_id, r.collection_index, r.bold, r.italic,
                     r.synthetic_bold, r.synthetic_italic});
  return fonts;
}

bool face_declares_family(const FontDatabase& db, std::size_t position, std::string_view family) {
  if (position >= db.face_records.size()) return false;
  const FaceRecord& record = db.face_records[position];
  // The name table is parsed anew on each call, from the bytes the record holds.
  const auto face = SfntFace::parse(record.data.view(), record.collection_index);
  if (!face) return false;
  const auto name = face->table(sfnt_tag("name"));
  if (!name) return false;
  for (const NameRecord& r : read_name_records(*name).records) {
    // Name ids 1, 16 and 21 are the family, typographic family and WWS family names.
    if (r.name_id != 1 && r.name_id != 16 && r.name_id != 21) continue;
    const auto text = decode_name(r);
    // A record that cannot be decoded is passed over, as another platform or language may hold the
    // same name in readable form.
    if (text && base::ascii_iequals(*text, family)) return true;
  }
  return false;
}

}  // namespace kavlo::text
