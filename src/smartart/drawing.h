// The cached drawing of a diagram (dsp:drawing): the shapes its author's
// application last drew for it, in the frame's own coordinates. They are
// DrawingML shapes under diagram-drawing element names; here they become
// PresentationML shape-tree text, which the shape-tree reader reads as
// ordinary shapes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "smartart/error.h"

namespace kavlo::smartart {

// The children of the drawing's dsp:spTree as PresentationML text: each
// element of the diagram-drawing namespace takes the name p:{local}, the
// non-visual records get the empty p:nvPr they lack, dsp:txXfrm is left
// out, and every p:cNvPr takes the id `next_id()` gives. A shape with a
// dsp:txXfrm gives its text to a text box of its own on that rectangle,
// turned by the shape's rotation and then by the rectangle's own (which is
// relative to the shape's). A custom-geometry path without its own w or h
// takes the shape's extent for it (the drawing writes such paths in EMU of
// the shape). The r:embed of every a:blip takes `relationship_prefix` before
// it, as the pictures are related through the drawing part and not the part
// the shapes are drawn in; `relationship_ids` lists the ids so prefixed, in
// order, for the caller to resolve. The text relies on
// the bindings that `bindings_xml` receives as declarations (every binding
// in force at the tree, the p prefix bound to PresentationML). At most
// kMaxSmartArtDrawingShapes elements are converted.
struct ConvertedDrawing {
  std::string children_xml;
  std::string declarations;  // ` xmlns:p="..." xmlns:a="..."`, ...
  std::vector<std::string> relationship_ids;
};
SmartArtResult<ConvertedDrawing> convert_cached_drawing(std::string_view bytes,
                                                        const std::function<std::uint32_t()>& next_id,
                                                        std::string_view relationship_prefix = {});

}  // namespace kavlo::smartart
