// What kind of shape a shape-tree child is, as the Office shape-type codes
// say it: auto shape, chart, freeform, group, OLE object, line, picture,
// placeholder, media, text box or table. Reads the model only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pml/shape_tree/shape_tree.h"

namespace kavlo::pml {

enum class ShapeTypeCode : std::uint8_t {
  AutoShape = 1,
  Chart = 3,
  Freeform = 5,
  Group = 6,
  EmbeddedOleObject = 7,
  Line = 9,
  LinkedOleObject = 10,
  Picture = 13,
  Placeholder = 14,
  Media = 16,
  TextBox = 17,
  Table = 19,
};

// The code of `child`; none for a shape without geometry or text-box flag,
// a diagram or other graphic data, and alternate content without a frame.
std::optional<ShapeTypeCode> classify_shape_type(const ShapeTreeChild& child);

// Whether the OLE payload text holds an oleObj element with a direct child
// named embed (local names compared; the last oleObj decides). Unreadable
// text counts as linked.
bool ole_payload_is_embedded(std::string_view text);

// Whether a p:sp is a text box by its p:cNvSpPr.
bool is_text_box(const ShapeElement& shape);

}  // namespace kavlo::pml
