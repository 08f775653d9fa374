// A small synthetic face for shaping tests: a..z, A..Z and the space, with
// small-capital glyphs that the OpenType feature smcp substitutes for the
// lowercase letters. Glyph ids: a..z 1..26, A..Z 27..52, small capitals
// 53..78, space 79. Every letter advances 500 units of 1000, every small
// capital 400, the space 250.
#pragma once

#include <string>

#include "font_builder.h"

namespace kavlo::text::testing {

inline constexpr std::uint16_t kSmallCapsGlyphOffset = 52;

inline std::string small_caps_font(const std::string& family) {
  TestFace face;
  face.family = family;
  auto tables = face_tables(face);
  constexpr std::uint16_t glyph_count = 80;
  tables["hhea"][34] = char(glyph_count >> 8);
  tables["hhea"][35] = char(glyph_count & 0xFF);
  std::string maxp;
  put32(maxp, 0x00005000);
  put16(maxp, glyph_count);
  tables["maxp"] = maxp;

  std::string hmtx;
  for (std::uint16_t g = 0; g < glyph_count; ++g) {
    put16(hmtx, g == 79 ? 250 : g > 52 ? 400 : 500);
    put16(hmtx, 0);
  }
  tables["hmtx"] = hmtx;

  // cmap: one Windows Unicode subtable of format 4 with three segments and
  // the closing one.
  struct Segment {
    std::uint16_t start, end, first_glyph;
  };
  const Segment segments[] = {{0x20, 0x20, 79}, {0x41, 0x5A, 27}, {0x61, 0x7A, 1}, {0xFFFF, 0xFFFF, 0}};
  const std::uint16_t seg_count = 4;
  std::string sub;
  put16(sub, 4);
  put16(sub, std::uint16_t(16 + 8 * seg_count));
  put16(sub, 0);
  put16(sub, 2 * seg_count);
  put16(sub, 8);  // searchRange
  put16(sub, 2);  // entrySelector
  put16(sub, 0);  // rangeShift
  for (const Segment& s : segments) put16(sub, s.end);
  put16(sub, 0);
  for (const Segment& s : segments) put16(sub, s.start);
  for (const Segment& s : segments) put16(sub, s.start == 0xFFFF ? 1 : std::uint16_t(s.first_glyph - s.start));
  for (int i = 0; i < seg_count; ++i) put16(sub, 0);
  std::string cmap;
  put16(cmap, 0);
  put16(cmap, 1);
  put16(cmap, 3);
  put16(cmap, 1);
  put32(cmap, 12);
  tables["cmap"] = cmap + sub;

  // GSUB: scripts DFLT and latn, one feature smcp, one single substitution
  // lookup adding 52 to the glyphs 1..26.
  std::string script_list, feature_list, lookup_list;
  put16(script_list, 2);
  for (const char* tag : {"DFLT", "latn"}) {
    script_list.append(tag, 4);
    put16(script_list, 2 + 2 * 6);
  }
  put16(script_list, 4);       // default LangSys
  put16(script_list, 0);       // no other LangSys
  put16(script_list, 0);       // lookupOrder
  put16(script_list, 0xFFFF);  // no required feature
  put16(script_list, 1);
  put16(script_list, 0);
  put16(feature_list, 1);
  feature_list += "smcp";
  put16(feature_list, 8);
  put16(feature_list, 0);
  put16(feature_list, 1);
  put16(feature_list, 0);
  put16(lookup_list, 1);
  put16(lookup_list, 4);
  put16(lookup_list, 1);  // single substitution
  put16(lookup_list, 0);
  put16(lookup_list, 1);
  put16(lookup_list, 8);
  put16(lookup_list, 1);   // format 1
  put16(lookup_list, 6);   // coverage offset
  put16(lookup_list, kSmallCapsGlyphOffset);
  put16(lookup_list, 2);   // coverage format 2
  put16(lookup_list, 1);
  put16(lookup_list, 1);
  put16(lookup_list, 26);
  put16(lookup_list, 0);
  std::string gsub;
  put32(gsub, 0x00010000);
  put16(gsub, 10);
  put16(gsub, std::uint16_t(10 + script_list.size()));
  put16(gsub, std::uint16_t(10 + script_list.size() + feature_list.size()));
  tables["GSUB"] = gsub + script_list + feature_list + lookup_list;
  return build_sfnt(tables);
}

}  // namespace kavlo::text::testing
