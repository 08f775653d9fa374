// Visual order of the lines of one paragraph: levels resolved once over
// the paragraph's text, the whitespace rule applied per line, one level per
// item, and each line's items reordered by their levels, shaped runs
// rebuilt to run in the direction of their level.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "text/error.h"
#include "text/layout_workspace.h"
#include "text/line_breaking.h"

namespace kavlo::render {

// Whether reorder_line_items leaves every line broken from `items` as it
// is: the paragraph is not right to left (`direction` 2), no shaped run has
// a level of its own above 0, no run is stated right to left, and the text
// holds only left-to-right and neutral characters. Read from the items
// before they are broken, so that such lines can be laid out one by one.
bool lines_keep_logical_order(const std::vector<text::InlineItem>& items, std::uint8_t direction);

// `direction`: 0 from the text, 1 left to right, 2 right to left. Lines are
// changed in place; on an error they are left as they were. `workspace` is
// the layout call's.
std::expected<void, text::LayoutError> reorder_line_items(std::vector<text::LayoutLine>& lines,
                                                          std::uint8_t direction, text::LayoutWorkspace& workspace);

}  // namespace kavlo::render
