// What paragraph preparation hands to line layout: the layout items of one
// paragraph in logical order (text in one face, shaped multilingual runs,
// line breaks, tabs and the bullet) and the paragraph's direction byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "text/text_run.h"

namespace kavlo::render {

// One stretch of text in one face, shaped once, with its metrics, colour
// and decorations (points; descent positive below the baseline).
using ResolvedRun = text::TextRun;

// Text in a single face, shaped but not yet broken into lines.
struct TextSegment {
  ResolvedRun run;
  bool operator==(const TextSegment&) const = default;
};

// A piece of multilingual text shaped with its bidi level and break marks.
struct ShapedRun {
  text::GlyphRun glyphs;
  bool operator==(const ShapedRun&) const = default;
};

// A line break; an a:br keeps the empty run of its own character style,
// whose size counts for the line it ends (a break in a run's text has none).
struct LineBreak {
  std::optional<ResolvedRun> mark;
  bool operator==(const LineBreak&) const = default;
};

// A tab character: moves the line to the paragraph's next tab stop and
// draws nothing.
struct TabMark {
  bool operator==(const TabMark&) const = default;
};

// A picture bullet as drawn: the image, and its size in points (within the
// square the bullet's size gives, keeping the picture's aspect ratio).
struct BulletPicture {
  base::SharedBytes data;
  std::string content_type;
  double width = 0;
  double height = 0;
  bool operator==(const BulletPicture& other) const {
    return content_type == other.content_type && width == other.width && height == other.height &&
           data.view() == other.data.view();
  }
};

// The paragraph's bullet or number. A picture bullet keeps the run of the
// default bullet character for the line's metrics and draws its picture in
// the run's place.
struct BulletItem {
  ResolvedRun run;
  std::optional<BulletPicture> picture;
  bool operator==(const BulletItem&) const = default;
};

using ParagraphItem = std::variant<TextSegment, ShapedRun, LineBreak, BulletItem, TabMark>;

// Paragraph direction bytes: 0 from the text, 1 left to right, 2 right to left.
struct PreparedParagraph {
  std::vector<ParagraphItem> items;  // logical order
  std::uint8_t direction = 0;
};

// Per text segment: what multilingual shaping needs of the run's style.
struct SegmentShapingStyle {
  std::optional<double> character_spacing;
  bool small_caps = false;
  bool all_caps = false;
  std::optional<std::string> language;
};

}  // namespace kavlo::render
