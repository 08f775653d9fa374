// Reading a colour into a record the caller already holds in its final
// place, for the DrawingML readers that build their models in place.
#pragma once

#include "dml/color.h"
#include "xml/reader.h"

namespace kavlo::dml {

// As read_color_choice, into `out`, whose fields are all replaced, so that
// nothing is moved through results.
ColorResult<void> read_color_choice_into(xml::Reader& reader, const xml::Event& start, ColorChoice& out);

}  // namespace kavlo::dml
