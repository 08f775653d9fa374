// a:tabLst: the tab stops of a paragraph or list level. The reader and
// writer of paragraph properties keep the element as it was read; this
// reads its stops for text layout.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dml/text/error.h"
#include "dml/text/model.h"

namespace kavlo::dml::text {

// a:tab: position in EMU from the paragraph's left edge and alignment.
enum class TabAlignment : std::uint8_t { Left, Centre, Right, Decimal };
struct TextTabStop {
  std::int64_t position = 0;
  TabAlignment alignment = TabAlignment::Left;
  bool operator==(const TextTabStop&) const = default;
};

// The stops of an a:tabLst element given as its source bytes, in document
// order. A stop without a readable pos is left out; an alignment not
// known reads as left.
TextResult<std::vector<TextTabStop>> read_tab_list(std::string_view bytes);

// The a:tabLst among the retained children of paragraph properties, or
// empty when there is none.
std::string_view find_tab_list(const std::vector<RetainedFragment>& children);

}  // namespace kavlo::dml::text
