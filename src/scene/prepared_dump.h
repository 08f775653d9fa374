// Readable dumps of prepared text and table content: one line per body,
// paragraph, item, row and cell, every value written out (numbers in their
// shortest round-trip form), so that an expected scene can be checked into a
// test as text and a difference shows where it is.
#pragma once

#include <string>

#include "scene/paint.h"
#include "scene/prepared_text.h"
#include "scene/scene.h"

namespace kavlo::scene {

// A number in its shortest round-trip form ("7.2", "-0.25", "1e+21").
std::string dump_number(double value);

// "solid(r,g,b,a)", "linear(x0,y0 -> x1,y1; stops)", "radial(...)" or
// "grid(w x h at x,y size w,h)"; components as dump_number writes them.
std::string dump_paint(const Paint& paint);

// The run style's stated values, in field order, each as name=value;
// absent values and false flags are left out.
std::string dump_run_style(const RunStyle& style);

// Appends the body: a "text" line, then per paragraph a "paragraph" line,
// its items ("run", "field", "break") and its "end" style, each nested two
// spaces deeper than its parent, starting at `indent` spaces.
void append_prepared_text_dump(std::string& out, const PreparedTextBody& body, int indent = 0);

// Appends the table: a "table" line (columns, direction, background), then
// per row a "row" line and per cell a "cell" line with its fill, borders,
// margins and spans, followed by its text.
void append_table_content_dump(std::string& out, const TableContent& table, int indent = 0);

}  // namespace kavlo::scene
