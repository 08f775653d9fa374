// Fuzz target for family matching over the face index. Input: byte 0 bit 0
// bold, bit 1 italic, bits 2-3 the fonts besides the built-in ones (none; a
// caller font named by the family; a deck font registered under the
// family; both); byte 1 the queried weight (100 to 900) and stretch (1 to
// 9), byte 2 the queried style; the rest the family name, then after a NUL
// byte a text to find a face for.
//
// Checks: the candidate families of a name hold the fixed tail once each,
// after the name's own row when it has one; the index answers a family
// query only with a face declaring that family (the generic names standing
// for theirs); style matching picks a face within the list, the same one
// twice, and a face that matches the query exactly whenever the list has
// one; resolution succeeds (the tail always has a built-in face) with a
// loaded record, asks twice for the same answer, picks the caller's face
// for a name a caller font carries and the deck's face for a name the deck
// registered; text resolution gives a loaded face or fails with a message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/fonts/builtin_faces.h"
#include "text/fonts/coverage.h"
#include "text/fonts/face_index.h"
#include "text/fonts/family_resolution.h"
#include "text/fonts/font_database.h"

namespace {

using namespace kavlo::text;

std::string_view builtin_bytes(std::string_view family) {
  for (std::size_t i = 0; i < kBuiltinFaceCount; ++i)
    if (kBuiltinFaces[i].family == family && !kBuiltinFontBytes[i].empty()) return kBuiltinFontBytes[i];
  return {};
}

void check_candidates(std::string_view family) {
  const std::vector<std::string_view> list = candidate_families(family);
  for (const std::string_view tail : kFallbackTail)
    if (std::count(list.begin(), list.end(), tail) != 1) __builtin_trap();
  for (const FamilyFallback& row : kFamilyFallbacks) {
    if (row.family != family) continue;
    std::size_t i = 0;
    for (const std::string_view c : row.candidates) {
      if (c.empty()) continue;
      if (i >= list.size() || list[i] != c) __builtin_trap();
      ++i;
    }
  }
}

bool exact(const FaceEntry& e, const StyleQuery& q) {
  return e.weight == q.weight && e.stretch == q.stretch && e.style == q.style;
}

void check_matching(std::string_view family, const StyleQuery& query) {
  const FaceIndex& index = builtin_face_index();
  if (const auto key = index.query(family, query)) {
    const FaceEntry* entry = index.find(*key);
    if (!entry) __builtin_trap();
    const std::string_view declared = family == "sans-serif" ? "Arial"
                                      : family == "serif"    ? "Times New Roman"
                                      : family == "monospace" ? "Courier New"
                                                              : family;
    if (std::find(entry->families.begin(), entry->families.end(), declared) == entry->families.end())
      __builtin_trap();
  }
  std::vector<const FaceEntry*> all;
  for (const FaceEntry& e : index.entries()) all.push_back(&e);
  if (match_style({}, query)) __builtin_trap();
  const auto chosen = match_style(all, query);
  if (all.empty()) return;
  if (!chosen || *chosen >= all.size() || match_style(all, query) != chosen) __builtin_trap();
  const bool any_exact = std::any_of(all.begin(), all.end(), [&](const FaceEntry* e) { return exact(*e, query); });
  if (any_exact && !exact(*all[*chosen], query)) __builtin_trap();
}

// The position in the index of the face a record was loaded from.
std::size_t index_position(const FontDatabase& db, const FaceRecord& record) {
  const auto entries = db.face_index.entries();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].key == record.face_key) return i;
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > 2048) return 0;
  const bool bold = data[0] & 1;
  const bool italic = data[0] & 2;
  const int setup = (data[0] >> 2) & 3;
  StyleQuery query;
  query.weight = std::uint16_t(100 * (1 + data[1] % 9));
  query.stretch = std::uint16_t(1 + (data[1] / 9) % 9);
  query.style = FontStyle(data[2] % 3);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::size_t nul = rest.find('\0');
  const std::string family(rest.substr(0, nul));
  const std::string text(nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1));

  check_candidates(family);
  check_matching(family, query);

  // Copies, so that a face loaded from them is told apart from the
  // built-in face of the same file.
  const std::string_view caller_source = builtin_bytes("Carlito");
  const std::string_view deck_source = builtin_bytes("Liberation Serif");
  const kavlo::base::SharedBytes caller_bytes{std::string(caller_source)};
  std::vector<CallerFont> callers;
  std::vector<DocumentFace> deck_faces;
  if ((setup & 1) && !caller_source.empty()) callers.push_back({family, caller_bytes});
  if ((setup & 2) && !deck_source.empty())
    deck_faces.push_back({{family}, kavlo::base::SharedBytes{std::string(deck_source)}});

  auto built = build_font_database(deck_faces, callers);
  if (!built) {
    // Only the deck's fonts can fail a build (an empty or oversized name).
    if (deck_faces.empty() || built.error().message.empty()) __builtin_trap();
    deck_faces.clear();
    built = build_font_database({}, callers);
    if (!built) __builtin_trap();
  }
  FontDatabase& db = *built;
  const std::size_t builtin_count = builtin_face_index().entries().size();

  const auto id = resolve_font_family(db, family, bold, italic);
  if (!id) {
    if (id.error().message.empty() || builtin_family_present("Carlito")) __builtin_trap();
    return 0;
  }
  const FaceRecord* record = db.record(*id);
  if (!record || record->bold != bold || record->italic != italic) __builtin_trap();
  const auto again = resolve_font_family(db, family, bold, italic);
  if (!again || *again != *id) __builtin_trap();
  if (!callers.empty()) {
    if (record->data.view().data() != caller_bytes.view().data()) __builtin_trap();
  } else if (!deck_faces.empty()) {
    if (index_position(db, *record) < builtin_count) __builtin_trap();
  }

  const auto for_text = resolve_font_for_text(db, family, bold, italic, text);
  if (for_text) {
    if (!db.record(*for_text)) __builtin_trap();
  } else if (for_text.error().message.empty()) {
    __builtin_trap();
  }
  return 0;
}
