// Rules shared by run hyperlinks and shape click actions: which addresses a
// hyperlink may hold, and which slide a click action jumps to.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"

namespace kavlo::engine {

// Nothing for an acceptable address: non-empty UTF-8 whose code points are
// all at least 32, outside 127 to 159 and not U+FFFE or U+FFFF. Otherwise
// `InvalidShapeMutation` under `operation`: "a hyperlink address must be
// non-empty text without control characters".
std::expected<void, KavloError> check_address_text(std::string_view address, std::string_view operation);

// The index of the slide a click action of slide `slide_index` jumps to, or
// none. "ppaction://hlinkshowjump" decides by its first query piece that
// begins with "jump=" (firstslide, lastslide, nextslide, previousslide);
// "ppaction://hlinksldjump" follows the relationship `rel_id` of the slide
// part as `slide_reached_by` does. The action is compared exactly; nothing
// is percent-decoded.
std::optional<std::size_t> resolve_jump_target(const Presentation& document, std::size_t slide_index,
                                               std::optional<std::string_view> action,
                                               std::optional<std::string_view> rel_id);

}  // namespace kavlo::engine
