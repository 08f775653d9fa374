// The notes of slides imported with their source formatting: a notes slide
// that will stand under the destination's notes master is rewritten (in the
// import's private source package) so that its text keeps the look the
// source notes master and theme gave it: the text styles it inherited
// become its bodies' own list styles, and scheme colours and theme fonts
// become explicit colours and typefaces of the source theme.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "opc/package.h"

namespace kavlo::engine {

// Prepares notes slide `notes_part` of `source_package` for `stage`, whose
// notes master it will inherit from. Nothing of `stage` changes.
std::expected<void, KavloError> import_notes_slide(const Presentation& source, opc::Package& source_package,
                                                   const std::string& notes_part, const Presentation& stage);

// `notes_xml` with every a:schemeClr of its recognised elements turned into
// the a:srgbClr of its colour under `source_theme` (through `map`, the
// colour map in force) and every theme typeface code ("+mn-lt", ...) into
// the source theme's typeface (an empty one, chosen by script, leaves the
// code to the destination theme, which must read). Failures name `label`.
std::expected<std::string, KavloError> overlay_notes_theme(std::string_view notes_xml, std::string_view source_theme,
                                                           std::string_view destination_theme,
                                                           const dml::ColorMapSlots& map, const std::string& label);

// `fragment`, written for `source_part`, made to belong to
// `destination_part` of the same package: the relationships it references
// are added to the destination part's (internal targets re-expressed
// relative to it, a clashing Id given the next free one) and the ids in the
// text rewritten to them. The text comes back unchanged, and the package
// untouched, when it references none.
std::expected<std::string, KavloError> remap_copied_part_relationships(opc::Package& package,
                                                                      std::string_view source_part,
                                                                      std::string_view destination_part,
                                                                      std::string_view fragment);

// Fails when the source notes master holds what a notes slide cannot carry
// for it (other children, attributes, comments near the root, or common
// extensions the destination master lacks). Errors name `label`.
std::expected<void, KavloError> normalise_source_notes_master(std::string_view source_master,
                                                              std::string_view destination_master,
                                                              const std::string& label);

}  // namespace kavlo::engine
