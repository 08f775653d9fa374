// The click hyperlink (a:hlinkClick) of one text run of a slide: pointing
// it at an address through an external hyperlink relationship, at another
// slide through a slide relationship and the slide-jump action, or removing
// it; and reading the slide it jumps to. Edits work on the live document in
// place: the slide's model and the slide part's relationships change, the
// revision does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"

namespace kavlo::engine {

// The run: the id of an ordinary shape of the slide (searched through
// groups), a paragraph of its text body and a regular run of it (line
// breaks and fields do not count).
struct RunLocator {
  std::uint32_t shape_id = 0;
  std::size_t paragraph = 0;
  std::size_t run = 0;
};

// Remove, an address, or a slide index.
using HyperlinkTarget = std::variant<std::monostate, std::string, std::size_t>;

// The address rule, then `set_run_hyperlink` under "set run hyperlink".
std::expected<void, KavloError> check_hyperlink_address(Presentation& document, std::size_t slide,
                                                        const RunLocator& run,
                                                        std::optional<std::string_view> address);
// Both indices checked against the slide count, then `set_run_hyperlink`
// under "set run target slide".
std::expected<void, KavloError> set_run_target_slide(Presentation& document, std::size_t slide,
                                                     const RunLocator& run, std::optional<std::size_t> target);
// Sets the run's click hyperlink to `target`, reusing a matching
// relationship of the slide part or adding one, keeping the hyperlink's
// other attributes, and dropping a relationship the slide no longer
// references. Nothing changes when the run already points there.
std::expected<void, KavloError> set_run_hyperlink(Presentation& document, std::string_view label, std::size_t slide,
                                                  const RunLocator& run, const HyperlinkTarget& target);
// The slide the run's click hyperlink jumps to, or none.
std::expected<std::optional<std::size_t>, KavloError> read_run_target_slide(const Presentation& document,
                                                                            std::size_t slide,
                                                                            const RunLocator& run);

}  // namespace kavlo::engine
