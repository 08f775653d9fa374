// Text bodies, paragraphs and runs for the text drawing tests, made in
// code: run styles in a named family and size, paragraphs of runs, breaks
// and fields, bodies with their autofit and anchor, and the texts of what
// a layout drew.
#pragma once

#include <gtest/gtest.h>

#include "font_builder.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/text_item.h"
#include "render/text_layout.h"
#include "scene/prepared_text.h"
#include "scene/scene.h"
#include "text/fonts/font_database.h"

namespace kavlo::render::testing {

// Liberation Mono advances every character by 1229/2048 em.
inline constexpr double kMonoAdvance = 1229.0 / 2048.0;

inline scene::RunStyle style(std::optional<double> size = 10, std::string family = "Liberation Mono") {
  scene::RunStyle s;
  s.size = size;
  s.latin = family;
  return s;
}

inline scene::PreparedTextItem run(std::string text, scene::RunStyle s = style()) {
  return scene::PreparedRun{std::move(s), std::move(text)};
}

inline scene::PreparedTextItem field(std::string text, std::optional<std::string> type,
                                     scene::RunStyle s = style()) {
  return scene::PreparedField{std::move(s), std::move(text), std::move(type)};
}

inline scene::PreparedTextItem line_break() { return scene::PreparedLineBreak{}; }

inline scene::PreparedParagraph paragraph(std::vector<scene::PreparedTextItem> items, std::uint8_t alignment = 0) {
  scene::PreparedParagraph p;
  p.items = std::move(items);
  p.alignment = alignment;
  p.end_style = style();
  return p;
}

inline scene::PreparedTextBody body(std::vector<scene::PreparedParagraph> paragraphs) {
  scene::PreparedTextBody b;
  b.paragraphs = std::move(paragraphs);
  return b;
}

inline scene::PreparedTextBody body_of(std::vector<std::string> texts) {
  std::vector<scene::PreparedParagraph> paragraphs;
  for (std::string& t : texts) paragraphs.push_back(paragraph({run(std::move(t))}));
  return body(std::move(paragraphs));
}

// A text shape item of the given size.
inline scene::SceneItem text_item(double width, double height) {
  scene::SceneItem item;
  item.width = width;
  item.height = height;
  return item;
}

inline scene::CharacterBullet character_bullet(std::string character, std::optional<std::string> font = {}) {
  scene::CharacterBullet b;
  b.character = std::move(character);
  b.font = std::move(font);
  return b;
}

inline scene::AutoNumberBullet number_bullet(std::string scheme, std::uint32_t start = 1) {
  scene::AutoNumberBullet b;
  b.scheme = std::move(scheme);
  b.start_at = start;
  return b;
}

// The texts of the drawn glyph items, in item order.
inline std::vector<std::string> drawn_texts(const TextLayoutResult& layout) {
  std::vector<std::string> out;
  for (const scene::PageItem& item : layout.items) {
    if (const auto* g = item.get<scene::PositionedGlyphs>()) out.push_back(g->text);
    if (const auto* g = item.get<scene::GlyphRun>()) out.push_back(g->text);
  }
  return out;
}

inline std::vector<std::string> line_texts(const TextLayoutResult& layout) {
  std::vector<std::string> out;
  for (const TextLine& line : layout.lines) out.push_back(line.text);
  return out;
}

inline text::FontDatabase fonts() { return text::testing::database(); }

}  // namespace kavlo::render::testing
