// a:latin, a:ea, a:cs, a:sym and a:buFont: reader and writer.
#pragma once

#include <string>
#include <string_view>

#include "dml/text/error.h"
#include "dml/text/model.h"

namespace kavlo::dml::text {

// Reads the captured font element expected under `local`.
TextResult<TextFont> read_text_font(std::string_view text, std::string_view local);

// Appends one empty-element tag: typeface first, then the retained attributes.
TextResult<void> write_typeface_attributes(std::string& out, const TextFont& font, std::string_view element_name);

}  // namespace kavlo::dml::text
