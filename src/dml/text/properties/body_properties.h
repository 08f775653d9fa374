// a:bodyPr: reader and writer, with the autofit child patched in place when
// it was kept as source.
#pragma once

#include <string>
#include <string_view>

#include "dml/text/error.h"
#include "dml/text/model.h"

namespace kavlo::dml::text {

TextResult<BodyProperties> read_body_properties(std::string_view text);
TextResult<TextAutofit> read_autofit_source(std::string_view text);
TextResult<void> parse_autofit_percentage(std::string_view attribute, std::string_view text);

// Appends one a:bodyPr written from the model.
TextResult<void> write_body_properties(std::string& out, const BodyProperties& properties);
TextResult<void> write_autofit(std::string& out, const TextAutofit& autofit);

}  // namespace kavlo::dml::text
