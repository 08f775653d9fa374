/*
 * Tests a font file in two passes and returns the first problem found. The first pass parses the
 * faces straight from the bytes and checks their glyph tables against each other; the second puts
 * the file into a font database and loads its faces by way of the index, as a render does. The
 * second therefore works on faces that have already parsed.
 */
#include "text/fonts/face_check.h"

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/limits.h"
#include "text/fonts/face_loading.h"
#include "text/fonts/font_database.h"
#include "text/fonts/font_tables.h"
#include "text/fonts/sfnt.h"

namespace kavlo::text {

namespace {

std::string face_text(std::uint32_t index, std::string_view problem) {
  return "face " + std::to_string(index) + ": " + std::string(problem);
}

// The glyph tables of one parsed face, checked the way drawing reads them.
std::optional<std::string> glyph_table_problem(const SfntFace& face) {
  const std::string_view maxp = face.maxp();
  const std::string_view head = face.head();
  const std::size_t glyphs = be_u16(maxp, 4);
  if (read_head(head).units_per_em == 0) return "the head table declares zero units per em";

  // A face may lack this table, but one that is present needs its full 32-byte header and a known
  // version.
  const auto post = face.table(sfnt_tag("post"));
  if (post) {
    const std::uint32_t version = be_u32(*post, 0);
    const bool known = version == 0x00010000 || version == 0x00020000 || version == 0x00025000 ||
                       version == 0x00030000 || version == 0x00040000;
    if (post->size() < 32 || !known) return "the post table is malformed";
  }

  const auto glyf = face.table(sfnt_tag("glyf"));
  const auto loca = face.table(sfnt_tag("loca"));
  if (!glyf && !loca) return std::nullopt;  // outlines in CFF, or none
  if (!glyf) return "the glyf table is missing";
  if (!loca) return "the loca table is missing";
  // Short offsets are stored halved, so a stored 50 means byte 100. The table needs one entry more
  // than there are glyphs, as a glyph ends where the next begins: 3 glyphs with short offsets take
  // 4 entries, or 8 bytes.
  const bool long_offsets = be_u16(head, 50) == 1;
  const std::size_t entry = long_offsets ? 4 : 2;
  if (loca->size() / entry < glyphs + 1) return "the loca table is shorter than maxp declares";
  std::uint64_t previous = 0;
  // Offsets may repeat, which marks a glyph without an outline, but may not go down. The last may
  // equal the size of glyf, being an end and not a start.
  for (std::size_t g = 0; g <= glyphs; ++g) {
    const std::uint64_t at = long_offsets ? be_u32(*loca, 4 * g) : 2 * std::uint64_t{be_u16(*loca, 2 * g)};
    if (at < previous || at > glyf->size()) return "the loca table points outside the glyf table";
    previous = at;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> unusable_face_reason(std::string_view file) {
  const std::uint32_t declared = declared_face_count(file);
  if (declared == 0) return "the font collection declares no faces";
  // Bounds the work for a collection that declares a huge number of faces.
  const std::uint32_t count = std::min(declared, base::kMaxFontCollectionFaces);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto parsed = SfntFace::parse(file, i);
    if (!parsed) return face_text(i, describe_face_parse_error(parsed.error()));
    if (auto problem = glyph_table_problem(*parsed)) return face_text(i, *problem);
  }

  // The loader the renderer uses, on a database that holds this file alone.
  auto db = build_font_database({DocumentFace{{"face check"}, base::SharedBytes(std::string(file))}}, {});
  if (!db) return format_layout_error(db.error());
  const std::span<const FaceEntry> entries = db->face_index.entries();
  bool any = false;
  for (const FaceEntry& entry : entries) {
    // A database starts from the built-in faces, so the entries of this file are picked out by
    // their bytes.
    if (entry.data.view().size() != file.size() || entry.data.view() != file) continue;
    any = true;
    const std::string family = entry.families.empty() ? std::string("face check") : entry.families.front();
    auto loaded = load_face_record(*db, entry.key, family, false, false);
    if (!loaded) return face_text(entry.collection_index, format_layout_error(loaded.error()));
  }
  // The faces parsed, yet the index holds no entry with this file's bytes.
  if (!any) return "the name table declares no family";
  return std::nullopt;
}

}  // namespace kavlo::text
