// Multilingual shaping of one paragraph: the text of its segments joined,
// bidirectional levels resolved over it, line-break opportunities found
// (with word boundaries for scripts written without spaces, and brackets
// kept with their neighbours), and every segment itemised and shaped by
// face, script and level; the shaped pieces replace the segments in place.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "render/paragraph_items.h"
#include "text/error.h"
#include "text/fonts/font_database.h"
#include "text/layout_workspace.h"

namespace kavlo::render {

// Family asked for by the text segment at an item index.
using RequestedFamilies = std::map<std::size_t, std::string>;

// `items` holds only text segments and line breaks; `styles` one record per
// segment, in order. On success `items` holds the shaped runs in place of
// the segments; diagnostics of itemisation are appended. `workspace` is the
// layout call's.
std::expected<void, text::LayoutError> shape_multilingual_paragraph(std::vector<ParagraphItem>& items,
                                                                    const std::vector<SegmentShapingStyle>& styles,
                                                                    std::uint8_t direction,
                                                                    const RequestedFamilies& families,
                                                                    text::FontDatabase& fonts,
                                                                    std::vector<std::string>& diagnostics,
                                                                    text::LayoutWorkspace& workspace);

}  // namespace kavlo::render
