// Setting or removing the click action of one shape in place: the shape's
// a:hlinkClick and the relationship of its part it names. A jump to a slide
// uses an internal slide relationship, an address an external hyperlink
// relationship; an existing matching relationship is reused, and the one a
// replaced click action used goes when nothing else in the part names it.
// The edit is made in the owner part's text as a save would write it: only
// the shape's p:cNvPr changes, every other byte of the part stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/resolve.h"

namespace kavlo::engine {

// Nothing (remove the click action), a slide index, or an address.
using ShapeLinkTarget = std::variant<std::monostate, std::size_t, std::string>;

// Sets the click action of the shape with id `shape_id` (unique in the
// owner's tree) to `target`; errors are reported under `label` ("set shape
// target slide", "set shape hyperlink"): "shape id is missing or
// ambiguous", "shape has no p:cNvPr", a relationship scan or re-read error;
// the element's own faults under "shape hyperlink": "duplicate
// a:hlinkClick", "malformed a:hlinkClick", reader errors. The document is left as it was on
// failure, and also when the shape already has that click action.
std::expected<void, KavloError> set_shape_hyperlink(Presentation& document, std::string_view label, PartOwner owner,
                                                    std::uint32_t shape_id, const ShapeLinkTarget& target);

}  // namespace kavlo::engine
