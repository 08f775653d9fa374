// Fonts and runs for the line breaking, hyphenation and tab tests: the
// built-in Liberation Mono (a real space glyph, every advance 1229/2048 em)
// and a stub face whose every character is glyph 0, 4/16 em wide, so that
// widths come out exact (2.5 pt per character at 10 pt).
#pragma once

#include <gtest/gtest.h>

#include "font_builder.h"

#include <string>
#include <variant>
#include <vector>

#include "text/fonts/family_resolution.h"
#include "text/line_breaking.h"
#include "text/shaping.h"

namespace kavlo::text::testing {

// A face of 16 units per em whose glyphs all advance 4 units.
inline std::string stub_font() {
  TestFace face;
  face.family = "Stub Sixteenths";
  face.units_per_em = 16;
  face.ascender = 12;
  face.descender = -4;
  face.line_gap = 2;
  face.typo_ascender = 12;
  face.typo_descender = -4;
  face.typo_line_gap = 2;
  face.win_ascent = 12;
  face.win_descent = 4;
  auto tables = face_tables(face);
  std::string& hhea = tables["hhea"];
  hhea[hhea.size() - 2] = 0;
  hhea[hhea.size() - 1] = 1;  // one horizontal metric serves every glyph
  std::string hmtx;
  put16(hmtx, 4);
  put16(hmtx, 0);
  tables["hmtx"] = hmtx;
  return build_sfnt(tables);
}

struct LineFonts {
  FontDatabase db;
  FontId mono = 0;
  FontId stub = 0;
};

inline LineFonts line_fonts() {
  LineFonts f{database({CallerFont{"Stub Sixteenths", base::SharedBytes(stub_font())}})};
  f.mono = *resolve_font_family(f.db, "Liberation Mono", false, false);
  f.stub = *resolve_font_family(f.db, "Stub Sixteenths", false, false);
  return f;
}

// A shaped run of `text`; ascent 0.8 and descent 0.2 of the size, no gap.
inline TextRun shaped_run(const FontDatabase& db, FontId font, std::string text, double size) {
  const auto shaped = shape_text_run(db, font, text, size);
  EXPECT_TRUE(shaped.has_value());
  TextRun run;
  run.text = std::move(text);
  if (shaped) {
    run.glyph_ids = shaped->glyph_ids;
    run.advances = shaped->advances;
    run.width = shaped->total_advance;
  }
  run.font = font;
  run.font_size = size;
  run.ascent = 0.8 * size;
  run.descent = 0.2 * size;
  return run;
}

// The texts of a line's items, tabs as "\t" and other items as "#".
inline std::vector<std::string> item_texts(const LayoutLine& line) {
  std::vector<std::string> out;
  for (const LineItem& item : line.items) {
    if (const auto* r = std::get_if<TextRun>(&item.value))
      out.push_back(r->text);
    else if (const auto* g = std::get_if<GlyphRun>(&item.value))
      out.push_back(g->run.text);
    else if (const auto* b = std::get_if<BulletItem>(&item.value))
      out.push_back(b->run.text);
    else if (std::holds_alternative<LineTab>(item.value))
      out.push_back("\t");
    else
      out.push_back("#");
  }
  return out;
}

// A line's text: its text items joined.
inline std::string line_text(const LayoutLine& line) {
  std::string out;
  for (const std::string& t : item_texts(line)) out += t;
  return out;
}

inline std::vector<std::string> line_texts(const std::vector<LayoutLine>& lines) {
  std::vector<std::string> out;
  for (const LayoutLine& line : lines) out.push_back(line_text(line));
  return out;
}

}  // namespace kavlo::text::testing
