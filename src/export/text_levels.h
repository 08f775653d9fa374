// The inherited bullet and emphasis of the nine list levels of one shape (or
// of a table) of a slide: the deck's default text style, the master's title,
// body or other style, the list styles of the master and layout
// placeholders the shape inherits from, and the shape's own list style,
// later sources overriding earlier ones level by level.
#pragma once

#include <cstddef>

#include "dml/text/model.h"
#include "export/export_error.h"
#include "export/export_state.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::semantic {

// The levels of `shape` of the slide, or of a table of it when `shape` is
// null. Fails at "inheritance" with "slide layout is missing" when the slide
// names no layout of the deck; errors of the master lookup pass on.
ExportResult<TextLevels> inherited_text_levels(ExportState& state, std::size_t slide_index,
                                               const pml::ShapeElement* shape);

// Updates the flags from what the run properties state: b, i, u (any kind
// but none), strike (sngStrike, dblStrike), and the sign of the baseline
// (its trailing "%" removed; text that is no number leaves it).
void merge_run_flags(RunFlags& flags, const dml::text::RunProperties& properties);

}  // namespace kavlo::semantic
