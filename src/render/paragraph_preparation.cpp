#include "render/paragraph_preparation.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/limits.h"
#include "base/propagate.h"
#include "render/multilingual.h"
#include "text/fonts/coverage.h"
#include "text/fonts/family_resolution.h"
#include "text/fonts/font_capture.h"
#include "text/segmentation.h"

namespace kavlo::render {

namespace {

// Characters that become a space: information separators, NEL and the
// Unicode line and paragraph separators.
bool becomes_space(char32_t c) {
  return c == 0x1C || c == 0x1D || c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The text with those characters replaced; `text` itself when it has none.
std::string_view normalised(std::string_view text, std::string& storage) {
  bool any = false;
  for (std::size_t pos = 0; pos < text.size() && !any;) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80 && b != 0x1C && b != 0x1D && b != 0x1E) {
      ++pos;
      continue;
    }
    any = becomes_space(text::next_character(text, pos));
  }
  if (!any) return text;
  storage.clear();
  storage.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = text::next_character(text, pos);
    if (becomes_space(c))
      storage.push_back(' ');
    else
      storage.append(text.substr(start, pos - start));
  }
  return storage;
}

bool keeps_family(char32_t c) {
  if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E))
    return true;
  if (c >= 0x300 && c <= 0x36F) return true;
  if (c == ' ') return true;
  return text::is_white_space(c);
}

// The character as UTF-8, for the one-character family choice.
std::string_view one_character(std::string_view text, std::size_t start, std::size_t end) {
  return text.substr(start, end - start);
}

struct Preparation {
  ParagraphPreparationContext& context;
  // A paragraph shaped as multilingual runs takes only the faces of its
  // stretches here.
  RunGlyphs glyphs = RunGlyphs::Shaped;
  std::vector<ParagraphItem> items;
  std::vector<SegmentShapingStyle> styles;
  RequestedFamilies families;
  std::uint64_t family_bytes = 0;
  std::vector<std::size_t> boundaries;  // scratch of coverage cuts

  // Cuts one piece (no CR or LF) into stretches of one family.
  std::expected<void, text::LayoutError> add_piece(std::string_view piece, const scene::RunStyle& style,
                                                   bool slide_number) {
    std::size_t stretch_start = 0;
    std::optional<std::string_view> family;
    const auto emit = [&](std::string_view text) -> std::expected<void, text::LayoutError> {
      KAVLO_TRY_ASSIGN(ResolvedRun run, resolve_run_fonts(context.cache, context.fonts, text, style, glyphs));
      if (slide_number) run.field_mark = std::uint8_t{0};
      items.emplace_back(TextSegment{std::move(run)});
      styles.push_back(SegmentShapingStyle{style.spacing, style.small_caps, style.all_caps, style.language});
      return {};
    };
    const auto close = [&](std::size_t end) -> std::expected<void, text::LayoutError> {
      const std::string_view stretch = piece.substr(stretch_start, end - stretch_start);
      if (glyphs != RunGlyphs::Shaped) return emit(stretch);
      return emit_by_coverage(stretch, style, family, emit);
    };
    for (std::size_t pos = 0; pos < piece.size();) {
      const std::size_t start = pos;
      const char32_t c = text::next_character(piece, pos);
      if (start == 0) {
        family = choose_text_family(style, one_character(piece, start, pos));
        continue;
      }
      if (keeps_family(c)) continue;
      const std::optional<std::string_view> own = choose_text_family(style, one_character(piece, start, pos));
      if (own != family) {
        KAVLO_TRY(close(start));
        stretch_start = start;
        family = own;
      }
    }
    return close(piece.size());
  }

  // Cuts a stretch of one family where its face stops or starts covering
  // the text, grapheme by grapheme, so that only the characters the face
  // lacks go to a fallback face; white space and other characters no face
  // is asked for stay with the family's face.
  template <class Emit>
  std::expected<void, text::LayoutError> emit_by_coverage(std::string_view stretch, const scene::RunStyle& style,
                                                          std::optional<std::string_view> family, Emit& emit) {
    if (stretch.empty()) return emit(stretch);
    const std::string upper = style.all_caps ? text::unicode_upper(stretch) : std::string();
    KAVLO_TRY_ASSIGN(const text::FontId face,
                     text::resolve_font_family(context.fonts, family, style.bold, style.italic));
    if (style.all_caps || text::face_covers_text(context.fonts, face, stretch)) return emit(stretch);
    text::grapheme_boundaries(stretch, context.workspace, boundaries);
    std::size_t start = 0;
    bool covered = true;
    for (std::size_t k = 0; k + 1 < boundaries.size(); ++k) {
      const std::size_t from = boundaries[k], to = boundaries[k + 1];
      const bool own = text::face_covers_text(context.fonts, face, stretch.substr(from, to - from));
      if (own == covered) continue;
      if (from > start) KAVLO_TRY(emit(stretch.substr(start, from - start)));
      start = from;
      covered = own;
    }
    return emit(stretch.substr(start));
  }

  std::expected<void, text::LayoutError> add_text(std::string_view raw, const scene::RunStyle& style,
                                                  bool slide_number) {
    std::string storage;
    const std::string_view text = normalised(raw, storage);
    std::size_t start = 0;
    bool first = true;
    while (true) {
      std::size_t end = start;
      while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
      if (!first) items.emplace_back(LineBreak{});
      first = false;
      // A tab is no character of any face: it stands between the pieces
      // around it as a move to the next stop.
      std::size_t from = start;
      for (std::size_t tab = text.find('\t', from); tab < end; tab = text.find('\t', from)) {
        if (tab > from) KAVLO_TRY(add_piece(text.substr(from, tab - from), style, slide_number));
        items.emplace_back(TabMark{});
        from = tab + 1;
      }
      if (end > from) KAVLO_TRY(add_piece(text.substr(from, end - from), style, slide_number));
      if (end >= text.size()) break;
      start = end + 1;
    }
    return {};
  }

  void remember_families(std::size_t first_item, const scene::RunStyle& style) {
    for (std::size_t k = first_item; k < items.size(); ++k) {
      const auto* segment = std::get_if<TextSegment>(&items[k]);
      if (!segment) continue;
      const std::optional<std::string_view> name = choose_text_family(style, segment->run.text);
      if (!name) continue;
      if (families.size() < base::kMaxRequestedFamilies && family_bytes <= base::kMaxRequestedFamilyBytes &&
          name->size() <= base::kMaxRequestedFamilyBytes - family_bytes) {
        families.emplace(k, std::string(*name));
        family_bytes += name->size();
        continue;
      }
      family_bytes = base::kMaxRequestedFamilyBytes;
      text::FontDatabase& db = context.fonts;
      if (db.contributions) {
        db.contributions->clear();
        db.contribution_bytes = 0;
        db.capture_overflowed = true;
      }
    }
  }
};

bool slide_number_field(const scene::PreparedField& field) {
  return field.field_type && field.field_type->size() == 8 && base::ascii_iequals(*field.field_type, "slidenum");
}

// The text a run or field adds to its paragraph (a slide-number field shows
// the page's number), and its style; null for a line break.
const scene::RunStyle* item_text(const scene::PreparedTextItem& item, std::uint64_t slide_number,
                                 std::string& number, std::string_view& text) {
  if (const auto* run = std::get_if<scene::PreparedRun>(&item)) {
    text = run->text;
    return &run->style;
  }
  if (const auto* field = std::get_if<scene::PreparedField>(&item)) {
    if (slide_number_field(*field)) {
      number = std::to_string(slide_number);
      text = number;
    } else {
      text = field->text;
    }
    return &field->style;
  }
  return nullptr;
}

// Whether the paragraph is shaped as multilingual runs: it runs right to
// left, or a stretch of its text asks for capitals or holds a script that
// needs it. A paragraph stated left to right (as most decks state every
// paragraph) lays its text out as one without a direction does. A run or
// field makes stretches when its text holds anything but CR and LF.
bool multilingual_paragraph(const scene::PreparedParagraph& paragraph, std::uint8_t direction,
                            std::uint64_t slide_number) {
  if (direction == text::kDirectionRightToLeft) return true;
  std::string number;
  for (const scene::PreparedTextItem& item : paragraph.items) {
    std::string_view text;
    const scene::RunStyle* style = item_text(item, slide_number, number, text);
    if (!style || text.find_first_not_of("\r\n") == std::string_view::npos) continue;
    if (style->small_caps || style->all_caps || needs_multilingual_shaping(text)) return true;
  }
  return false;
}

// Whether a run or field of the paragraph shows any text.
bool shows_text(const scene::PreparedParagraph& paragraph, std::uint64_t slide_number) {
  std::string number;
  for (const scene::PreparedTextItem& item : paragraph.items) {
    std::string_view text;
    if (item_text(item, slide_number, number, text) && !text.empty()) return true;
  }
  return false;
}

bool has_text(const std::vector<ParagraphItem>& items) {
  for (const ParagraphItem& item : items) {
    if (const auto* s = std::get_if<TextSegment>(&item); s && !s->run.text.empty()) return true;
    if (const auto* r = std::get_if<ShapedRun>(&item); r && !r->glyphs.run.text.empty()) return true;
  }
  return false;
}

}  // namespace

bool needs_multilingual_shaping(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const char32_t c = text::next_character(text, pos);
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0x0900 && c <= 0x097F) || (c >= 0x0E00 && c <= 0x0E7F) ||
        (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF))
      return true;
  }
  return false;
}

std::expected<PreparedParagraph, text::LayoutError> prepare_paragraph_runs(ParagraphPreparationContext& context,
                                                                           std::size_t paragraph_index,
                                                                           const scene::PreparedParagraph& paragraph) {
  const std::uint8_t direction =
      paragraph_index < context.directions.size() ? context.directions[paragraph_index] : std::uint8_t{0};
  // A paragraph without text shows no bullet and takes no number: the
  // numbering of the paragraphs around it runs on as if it were not there.
  std::optional<ParagraphBullet> bullet;
  if (shows_text(paragraph, context.slide_number)) {
    KAVLO_TRY_ASSIGN(bullet, build_paragraph_bullet(paragraph, context.numbering, context.fonts, context.cache));
  }

  const bool multilingual = multilingual_paragraph(paragraph, direction, context.slide_number);
  Preparation prep{context, multilingual ? RunGlyphs::FaceOnly : RunGlyphs::Shaped, {}, {}, {}, 0, {}};
  std::string number;
  for (const scene::PreparedTextItem& item : paragraph.items) {
    if (const auto* line_break = std::get_if<scene::PreparedLineBreak>(&item)) {
      KAVLO_TRY_ASSIGN(ResolvedRun mark, resolve_run_fonts(context.cache, context.fonts, "", line_break->style));
      prep.items.emplace_back(LineBreak{std::move(mark)});
      continue;
    }
    const std::size_t first_item = prep.items.size();
    std::string_view text;
    const scene::RunStyle* style = item_text(item, context.slide_number, number, text);
    if (!style) continue;
    const auto* field = std::get_if<scene::PreparedField>(&item);
    KAVLO_TRY(prep.add_text(text, *style, field && slide_number_field(*field)));
    prep.remember_families(first_item, *style);
  }

  if (multilingual) {
    KAVLO_TRY(shape_multilingual_paragraph(prep.items, prep.styles, direction, prep.families, context.fonts,
                                           context.diagnostics, context.workspace));
  } else {
    for (std::size_t k = 0; k < prep.items.size(); ++k) {
      const auto* segment = std::get_if<TextSegment>(&prep.items[k]);
      if (!segment) continue;
      const auto found = prep.families.find(k);
      const std::optional<std::string_view> family =
          found == prep.families.end() ? std::nullopt : std::optional<std::string_view>(found->second);
      KAVLO_TRY(text::lookup_run_face(context.fonts, segment->run.font, family, segment->run.text.size()));
    }
  }

  PreparedParagraph out;
  out.direction = direction;
  if (prep.items.empty()) {
    KAVLO_TRY_ASSIGN(ResolvedRun empty, resolve_run_fonts(context.cache, context.fonts, "", paragraph.end_style));
    prep.items.emplace_back(TextSegment{std::move(empty)});
  } else if (bullet && has_text(prep.items)) {
    KAVLO_TRY(emit_paragraph_bullet(*bullet, paragraph, context.fonts, context.diagnostics, prep.items));
  }
  out.items = std::move(prep.items);
  return out;
}

}  // namespace kavlo::render
