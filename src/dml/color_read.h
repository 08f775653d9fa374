// Reading a colour into a record the caller already holds in its final
// place, for the DrawingML readers that build their models in place.
#pragma once

#include <optional>

#include "dml/color.h"
#include "dml/theme/empty_children.h"
#include "xml/reader.h"

namespace kavlo::dml {

// As read_color_choice, into `out`, whose fields are all replaced, so that
// nothing is moved through results.
ColorResult<void> read_color_choice_into(xml::Reader& reader, const xml::Event& start, ColorChoice& out);

// The content of `holder` (a start tag the reader has just returned, such as
// a:solidFill or a:gs) when it is one colour element with val alone and
// plain transforms only, typed from the input's bytes into `out`, which must
// be empty; the reader is moved past the holder's end tag. False, with `out`
// empty and the reader unmoved, for any other content: the caller then reads
// it the general way.
bool read_sole_plain_color(xml::Reader& reader, const xml::Event& holder, std::optional<ColorChoice>& out);
// The same over a walk of the holder's content (its start tag just passed,
// the colour's start tag within the reader's depth limit): true with the
// walk after the holder's end tag; false, with `out` empty, for any other
// content, the walk then abandoned.
bool walk_sole_plain_color(theme::EmptyChildWalk& walk, std::optional<ColorChoice>& out);

}  // namespace kavlo::dml
