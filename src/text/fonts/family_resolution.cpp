/*
 * Turns a family name with bold and italic flags into the FontId of a loaded face record.
 * resolve_font_family answers from its cache when it can; otherwise it goes through the sources in
 * order and stops at the first that yields a face. Style is settled inside that source, so a poor
 * style match in an early source beats a perfect one in a later source. The cache holds positions
 * in db.face_records, so records must keep their places.
 */
#include "text/fonts/family_resolution.h"

#include <algorithm>

#include "base/limits.h"
#include "text/fonts/face_loading.h"
#include "text/fonts/font_capture.h"
#include "base/propagate.h"

namespace kavlo::text {

// Every row starts with its own family, which resolve_font_family has already tried by then, so
// the substitutes proper begin at the second candidate.
const std::array<FamilyFallback, 20> kFamilyFallbacks = {{
    {"Wingdings", {"Wingdings", "Symbol"}},
    {"Symbol", {"Symbol", "DejaVu Sans"}},
    {"Comic Sans MS", {"Comic Sans MS", "Liberation Sans", "DejaVu Sans"}},
    {"Impact", {"Impact", "Liberation Sans", "Arial"}},
    {"Trebuchet MS", {"Trebuchet MS", "Liberation Sans", "DejaVu Sans"}},
    {"Garamond", {"Garamond", "Caladea", "Liberation Serif"}},
    {"Book Antiqua", {"Book Antiqua", "Palatino", "Liberation Serif"}},
    {"Palatino Linotype", {"Palatino Linotype", "Palatino", "Liberation Serif"}},
    {"Georgia", {"Georgia", "Gelasio", "Caladea", "Liberation Serif"}},
    {"Verdana", {"Verdana", "Liberation Sans", "DejaVu Sans"}},
    {"Tahoma", {"Tahoma", "Liberation Sans", "Helvetica"}},
    {"Segoe UI", {"Segoe UI", "Selawik", "Carlito", "Liberation Sans"}},
    {"Consolas", {"Consolas", "Liberation Mono", "DejaVu Sans Mono"}},
    {"Courier New", {"Courier New", "Liberation Mono", "Courier"}},
    {"Times New Roman", {"Times New Roman", "Liberation Serif", "Times"}},
    {"Arial", {"Arial", "Liberation Sans", "Helvetica"}},
    {"Cambria Math", {"Cambria Math", "Cambria", "Caladea"}},
    {"Cambria", {"Cambria", "Caladea"}},
    {"Calibri Light", {"Calibri Light", "Carlito"}},
    {"Calibri", {"Calibri", "Carlito"}},
}};

const std::array<std::string_view, 6> kFallbackTail = {"Carlito",     "Arial",       "Liberation Sans",
                                                       "Helvetica",   "DejaVu Sans", "Noto Sans"};

namespace {

// Names that stand for a family in the scratch matching of a key list.
std::optional<FaceKey> keys_of(const FontDatabase& db, const std::unordered_map<std::string, std::vector<FaceKey>>& map,
                               const std::string& name, const StyleQuery& query) {
  const auto found = map.find(name);
  if (found == map.end()) return std::nullopt;
  return match_face_style(db, found->second, query);
}

}  // namespace

// The views point into the two constant tables, not into the argument, so they outlive it.
// "Cambria" gives Cambria and Caladea, then the whole tail; "Arial" gives Arial, Liberation Sans
// and Helvetica, then only Carlito, DejaVu Sans and Noto Sans. A family without a row gets the
// tail alone.
std::vector<std::string_view> candidate_families(std::string_view family) {
  std::vector<std::string_view> list;
  for (const FamilyFallback& row : kFamilyFallbacks)
    if (row.family == family) {
      for (const std::string_view c : row.candidates)
        if (!c.empty()) list.push_back(c);
      break;
    }
  for (const std::string_view tail : kFallbackTail)
    if (std::find(list.begin(), list.end(), tail) == list.end()) list.push_back(tail);
  return list;
}

std::optional<FaceKey> match_face_style(const FontDatabase& db, std::span<const FaceKey> keys,
                                        const StyleQuery& query) {
  // Last key first, so that the first best face is the one given last.
  std::vector<const FaceEntry*> candidates;
  candidates.reserve(keys.size());
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    const FaceEntry* entry = db.face_index.find(*key);
    // One key the index cannot find rejects the whole list instead of being skipped, and
    // resolution moves on to its next source.
    if (!entry) return std::nullopt;
    candidates.push_back(entry);
  }
  const auto chosen = match_style(candidates, query);
  if (!chosen) return std::nullopt;
  return candidates[*chosen]->key;
}

std::optional<FaceKey> find_family_faces(const FontDatabase& db, std::string_view family, const StyleQuery& query) {
  const std::string name(family);
  if (const auto found = db.caller_families.find(name); found != db.caller_families.end())
    if (auto key = match_face_style(db, found->second, query)) return key;
  // Document families are looked up by the lowered name, so their map must be filled with lowered
  // keys; caller families and the index compare the name as given.
  if (auto key = keys_of(db, db.document_families, unicode_lower(family), query)) return key;
  return db.face_index.query(family, query);
}

std::expected<FontId, LayoutError> resolve_font_family(FontDatabase& db, std::optional<std::string_view> requested,
                                                       bool bold, bool italic, bool record) {
  const auto chosen = [&](FontId id) {
    if (record) record_resolved_font(db, id);
    return id;
  };
  const std::string_view requested_family = requested.value_or("Arial");
  // A hit still goes through chosen, so a capture sees the face on repeated requests too.
  if (const auto hit = db.family_resolution_cache.find(std::make_tuple(requested_family, bold, italic));
      hit != db.family_resolution_cache.end())
    return chosen(db.face_records[hit->second].font_id);
  const std::string family(requested_family);
  auto cache_key = std::make_tuple(family, bold, italic);
  const StyleQuery query = style_query(bold, italic);
  const std::string folded = unicode_lower(family);

  std::optional<FaceKey> key;
  const auto declared = db.caller_families.find(family);
  const auto alias = db.caller_aliases.find(folded);
  const bool has_declared = declared != db.caller_families.end();
  const bool has_alias = alias != db.caller_aliases.end();
  if (has_declared && has_alias) {
    // The faces of either list, in index order.
    std::vector<FaceKey> keys;
    // Walking the index merges the lists without duplicates and drops keys it no longer holds.
    // Since match_face_style prefers the last of equals, the face added to the index latest wins a
    // tie, whichever list named it.
    for (const FaceEntry& entry : db.face_index.entries()) {
      const auto in = [&](const std::vector<FaceKey>& list) {
        return std::find(list.begin(), list.end(), entry.key) != list.end();
      };
      if (in(declared->second) || in(alias->second)) keys.push_back(entry.key);
    }
    key = match_face_style(db, keys, query);
  } else if (has_declared) {
    key = match_face_style(db, declared->second, query);
  } else if (has_alias) {
    key = match_face_style(db, alias->second, query);
  }
  if (!key) key = find_family_faces(db, family, query);
  if (!key)
    for (const std::string_view candidate : candidate_families(family))
      if ((key = find_family_faces(db, candidate, query))) break;
  // The generic names are asked of the index alone, which maps them to concrete families; caller
  // and document lists are not consulted again.
  if (!key)
    for (const std::string_view generic : {"sans-serif", "serif", "monospace"})
      if ((key = db.face_index.query(generic, query))) break;
  if (!key) return std::unexpected(font_not_found("No font found for family '" + family + "'"));

  // With the cache full, a new answer cannot be remembered. Reusing a record of the same face and
  // flags keeps a repeated request from appending another record each time.
  if (db.family_resolution_cache.size() >= base::kMaxFamilyResolutionEntries)
    for (const FaceRecord& r : db.face_records)
      if (r.face_key == *key && r.bold == bold && r.italic == italic) return chosen(r.font_id);
  auto loaded = load_face_record(db, *key, family, bold, italic);
  KAVLO_TRY(loaded);
  // Stored under the requested family, not the chosen one, so the next identical request skips the
  // whole search. A failed load stores nothing and is tried again.
  if (db.family_resolution_cache.size() < base::kMaxFamilyResolutionEntries)
    db.family_resolution_cache.emplace(std::move(cache_key), loaded->position);
  return chosen(loaded->font_id);
}

}  // namespace kavlo::text
