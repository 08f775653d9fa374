// a:hlinkClick and a:hlinkMouseOver: reader and writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dml/text/error.h"
#include "dml/text/model.h"
#include "dml/text/read_support.h"

namespace kavlo::dml::text {

// Reads the captured hyperlink expected under `local` in the scope of its
// run-properties element.
TextResult<TextHyperlink> read_hyperlink_element(std::string_view text, std::string_view local,
                                                 const ElementScope& element_scope);

// The typed attributes as (name, value) pairs: id, invalidUrl, action,
// tgtFrame, tooltip, history, highlightClick, endSnd.
std::vector<std::pair<std::string, std::optional<std::string>>> hyperlink_attribute_pairs(const TextHyperlink& link);

// Appends the hyperlink: from its source with changed typed attributes
// patched when it was read, afresh otherwise.
TextResult<void> write_text_hyperlink(std::string& out, const TextHyperlink& link, std::string_view element_name);

}  // namespace kavlo::dml::text
