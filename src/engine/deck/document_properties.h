// Edits of the document property parts (core, application and custom).
//
// Every edit stages a copy of the document, changes the property part of
// the copy and publishes it. A part that exists is never regenerated: new
// text is spliced into its bytes, which are read back and compared with the
// record that was asked for; a missing part is written whole, with its
// package relationship and content-type override. An edit that asks for
// the values the document already holds publishes nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/publish.h"
#include "pml/properties/properties.h"

namespace kavlo::engine {

// --- Publishing

// Makes `staged`, an edited copy of `document`, the document: the copy's
// changed models are written, every other part keeps its bytes, and the
// package is read back. On failure `document` stays as it was.
std::expected<void, KavloError> publish_edited_copy(Presentation& document, Presentation staged,
                                                    const PublishOptions& options = {});

// --- Reading

// The core properties, or null when the deck has none.
const pml::CoreProperties* core_properties_of(const Presentation& document);

// The application properties, or null when the deck has none. The error
// reading the part gave at opening is returned when there was one.
std::expected<const pml::AppProperties*, KavloError> app_properties_of(const Presentation& document);

// The custom properties, or null when the deck has none; the opening's
// reading error as for the application properties.
std::expected<const pml::CustomProperties*, KavloError> custom_properties_of(const Presentation& document);

// --- Editing

// Puts `bytes` under the part a package relationship of `relationship_type`
// names, or under `default_name` with a new relationship when there is none;
// the part gets a content-type override of `content_type`. A part already
// stored under the default name without the relationship is refused
// ("properties" failed: "unowned property part collision").
std::expected<void, KavloError> store_properties_part(Presentation& staged, std::string_view relationship_type,
                                                      std::string_view content_type, std::string_view default_name,
                                                      std::string bytes);

// Makes the core properties `requested`: the existing part is spliced, a
// missing one written whole ("/docProps/core.xml").
std::expected<void, KavloError> update_core_properties(Presentation& document, const pml::CoreProperties& requested,
                                                       const PublishOptions& options = {});

// Makes the application properties `requested` (the complete record).
std::expected<void, KavloError> write_app_properties_part(Presentation& document, const pml::AppProperties& requested,
                                                          const PublishOptions& options = {});

// Creates or changes the custom property `name`. A str value's kind is
// decided by the caller (lpstr to keep an lpstr property, else lpwstr); a
// new property gets the smallest free pid from 2 upwards ("custom property
// PID exhausted" when there is none) and the default format id.
std::expected<void, KavloError> set_custom_property(Presentation& document, std::string_view name,
                                                    const pml::CustomValue& value, const PublishOptions& options = {});

// Removes every custom property named `name`; a name no property has
// changes nothing.
std::expected<void, KavloError> delete_custom_property(Presentation& document, std::string_view name,
                                                       const PublishOptions& options = {});

}  // namespace kavlo::engine
