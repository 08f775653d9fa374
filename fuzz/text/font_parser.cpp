// Fuzz target for the font parser and the face index: any bytes give an
// answer without reading outside them. The validator answers the same twice;
// the index adds faces only for faces the validator accepts, at most one
// per face the header announces; the bytes as a deck's font either build a
// database holding those faces or fail with a message; as a caller font
// they never fail the build; a face they add loads (or fails with a message)
// and shapes a short text. Bytes the face check accepts build a database as
// a deck's font, and every face of them loads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/fonts/builtin_faces.h"
#include "text/fonts/face_check.h"
#include "text/fonts/face_loading.h"
#include "text/fonts/family_resolution.h"
#include "text/fonts/font_database.h"
#include "text/fonts/font_tables.h"
#include "text/fonts/sfnt.h"
#include "text/shaping.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavlo::text;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::uint32_t count = declared_face_count(bytes);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const auto face = SfntFace::parse(bytes, i);
    const auto again = SfntFace::parse(bytes, i);
    if (face.has_value() != again.has_value()) __builtin_trap();
    if (!face) {
      if (again.error() != face.error() || describe_face_parse_error(face.error()).empty()) __builtin_trap();
      continue;
    }
    if (i >= count) __builtin_trap();
    if (face->head().size() < 54 || face->hhea().size() < 36 || face->maxp().size() < 6) __builtin_trap();
    if (const auto name = face->table(sfnt_tag("name"))) {
      const NameRecords records = read_name_records(*name);
      if (records.records.size() > records.declared) __builtin_trap();
      for (const NameRecord& r : records.records) {
        if (r.platform_id > 4) __builtin_trap();
        (void)decode_name(r);
      }
      (void)declared_family_names(records);
    }
  }

  const kavlo::base::SharedBytes shared{std::string(bytes)};
  FaceIndex index;
  const std::size_t added = index.load(shared);
  if (added > count) __builtin_trap();
  for (const FaceEntry& entry : index.entries()) {
    if (entry.families.empty() || !SfntFace::parse(bytes, entry.collection_index)) __builtin_trap();
  }

  auto document = build_font_database({{{"Fuzzed"}, shared}}, {});
  if (!document && format_layout_error(document.error()).empty()) __builtin_trap();
  auto db = build_font_database({}, {{"Fuzzed", shared}});
  if (!db) __builtin_trap();
  if (db->face_index.entries().size() != builtin_face_index().entries().size() + added) __builtin_trap();
  for (const FaceEntry& entry : index.entries()) {
    const auto id = resolve_font_family(*db, entry.families.front(), true, true);
    if (!id) {
      if (id.error().message.empty()) __builtin_trap();
      continue;
    }
    if (!db->record(*id)) __builtin_trap();
    const auto run = shape_text_run(*db, *id, "Af\xD7\xA9", 12);
    if (run && run->glyph_ids.size() != run->advances.size()) __builtin_trap();
    break;
  }
  (void)collect_page_fonts(*db);

  if (!unusable_face_reason(bytes)) {
    auto usable = build_font_database({{{"Fuzzed"}, shared}}, {});
    if (!usable) __builtin_trap();
    for (const FaceEntry& entry : usable->face_index.entries()) {
      if (entry.data.view() != bytes) continue;
      if (!load_face_record(*usable, entry.key, entry.families.front(), false, false)) __builtin_trap();
    }
  }
  return 0;
}
