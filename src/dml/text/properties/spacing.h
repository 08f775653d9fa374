// a:lnSpc, a:spcBef and a:spcAft: reader and writer.
#pragma once

#include <string>
#include <string_view>

#include "dml/text/error.h"
#include "dml/text/model.h"

namespace kavlo::dml::text {

// Reads the captured spacing element expected under `local` (lnSpc, spcBef, spcAft).
TextResult<TextSpacing> read_text_spacing(std::string_view text, std::string_view local);

// Appends the spacing as `element_name` (a:lnSpc, a:spcBef, a:spcAft) with its choice.
TextResult<void> write_text_spacing(std::string& out, const TextSpacing& spacing, std::string_view element_name);

}  // namespace kavlo::dml::text
