// Looking up a slide master, its layouts and its theme through the links of
// the package, naming copied parts after their source, and the checks that
// copies between packages rest on. Every link is checked; failures are
// values and no operation here changes the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "opc/package.h"
#include "pml/names.h"

namespace kavlo::engine {

inline constexpr std::string_view kThemeRelationship = pml::rel::kTheme;

// The part name of master `index` of the master id list, through the
// presentation part's relationship; none when the list is shorter.
std::expected<std::optional<std::string>, KavloError> master_part_name(const Presentation& document,
                                                                       std::size_t index);

// The indexes into `document.layouts` of master `index`'s layouts, in the
// order of its layout id list, each link checked both ways.
std::expected<std::vector<std::size_t>, KavloError> list_master_layouts(const Presentation& document,
                                                                        std::size_t index);

// The part name of master `index`'s theme: the target of its first theme
// relationship. "master index is out of range" ("edit theme") when there is
// no such master.
std::expected<std::string, KavloError> master_theme_part_name(const Presentation& document, std::size_t index);

// A part name no part of `package` uses, in the source's folder, after its
// stem without trailing digits and with its extension ("xml" when none).
// Nothing is reserved.
std::string allocate_part_name_like(const opc::Package& package, std::string_view source);

// Fails when `package` has no such part (`MissingPart`) or when the part has
// relationships of its own (`InvalidPresentationMutation` under `operation`).
std::expected<void, KavloError> check_transferable_image_part(const opc::Package& package,
                                                              std::string_view part_name,
                                                              std::string_view operation);

// The id a new master or layout takes: one past the largest id of the
// presentation's master list and of every master's layout list (masters and
// layouts share one id space), and never below 2147483648. A master or
// layout added with it must be listed before the next call. Exhausted ids
// are `InvalidPresentationMutation` under `operation`.
std::expected<std::uint32_t, KavloError> next_master_or_layout_id(const Presentation& document,
                                                                  std::string_view operation);

// `MalformedPart` with the part name and the message.
KavloError new_rewrite_error(std::string part_name, std::string message);
// `MalformedPart` with the part name and the XML error's display text.
KavloError display_to_rewrite_error(std::string part_name, const xml::PartXmlError& error);

}  // namespace kavlo::engine
