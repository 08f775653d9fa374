// The inline text of one paragraph: runs, line breaks and fields escaped for
// the format, wrapped in the inline elements of their emphasis, and run
// hyperlinks turned into links once their destination is checked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dml/text/model.h"
#include "export/export_state.h"

namespace kavlo::semantic {

// The inline fragment of `items` of a paragraph of the slide, starting from
// `flags`; diagnostics go to `location`. A hyperlink whose relationship is
// missing or foreign, whose slide is gone or skipped, or whose destination
// is unsafe (not http, https, mailto or tel, or holding a control
// character) is left out with a diagnostic; its text stays.
std::string export_runs(ExportState& state, std::size_t slide_index, const dml::text::TextRunItems& items,
                        RunFlags flags, std::string_view location);

}  // namespace kavlo::semantic
