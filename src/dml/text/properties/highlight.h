// a:highlight: reader and writer. The colour is the DrawingML colour model;
// the element's source is kept so that an unchanged colour writes back as read
// and an edited one replaces only the colour's bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dml/text/error.h"
#include "dml/text/model.h"

namespace kavlo::dml::text {

// Reads a captured a:highlight in the scope of its run-properties element
// (`scope` its source bindings; the prefix a defaults to DrawingML main).
// Nothing (and no error) when its colour is one the colour model does not
// read (scrgbClr, hslClr): the caller keeps the element whole.
TextResult<std::optional<HighlightSourceRecord>> read_highlight(std::string_view text, const Bindings& scope);

// Appends the highlight of run properties: nothing, its source unchanged,
// its source with the colour replaced, or a fresh element.
TextResult<void> write_highlight(std::string& out, const RunProperties& properties);

}  // namespace kavlo::dml::text
