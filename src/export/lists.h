// Paragraphs of text shapes and table cells: plain paragraphs and list
// items, lists kept open across items and nested by level, automatic
// numbers counted per level, and the source label of every numbered item
// written out, since HTML lists here hide their markers and Markdown only
// knows decimal ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dml/text/model.h"
#include "export/export_error.h"
#include "export/export_state.h"

namespace kavlo::semantic {

// Appends one paragraph with the levels of its shape or cell. Fails with
// "paragraph list level exceeds nine levels" and "numbering overflow".
ExportResult<void> export_paragraph(ExportState& state, std::size_t slide_index,
                                    const dml::text::TextParagraph& paragraph, const TextLevels& levels,
                                    std::string_view location);

// Closes every open list.
void close_open_lists(ExportState& state);

// The label of number `n` in one of the sixteen letter, arabic and roman
// schemes ("(c)", "C)", "iii." ...), for 1 to 32767; none otherwise.
std::optional<std::string> source_list_label(std::string_view scheme, std::uint32_t n);

// The level of a paragraph (0 when unstated) and its bullet and emphasis
// after its own properties.
struct ParagraphStart {
  std::uint32_t level = 0;
  std::optional<dml::text::BulletKind> bullet;
  RunFlags flags;
};
ExportResult<ParagraphStart> paragraph_start(const dml::text::TextParagraph& paragraph, const TextLevels& levels,
                                             std::string_view location);

// Whether a bullet makes its paragraph a list item.
bool is_list_bullet(const std::optional<dml::text::BulletKind>& bullet);

}  // namespace kavlo::semantic
