// The embedded fonts of a deck: the inventory of stored faces, and the
// embedding and removal of faces.
//
// A stored face is three things kept consistent: a font-data part under
// /ppt/fonts holding the face in an Embedded OpenType wrapper, a font
// relationship from the presentation part to it, and the face element of
// the typeface's p:embeddedFont entry naming that relationship. Edits run on
// a staged copy and publish it; every byte they do not touch stays.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/publish.h"
#include "pml/properties/font_faces.h"

namespace kavlo::engine {

// One stored face as the inventory finds it.
struct EmbeddedFaceRecord {
  std::uint8_t kind = 0;  // rank: regular 0, bold 1, italic 2, boldItalic 3
  std::string relationship_id;
  std::optional<std::string> part_name;  // absent when the relationship does not lead to a part name
  std::uint64_t stored_length = 0;       // the part's payload length; 0 without a part
  pml::FontDataFormat format = pml::FontDataFormat::Unknown;
  std::optional<base::SharedBytes> data;  // the decoded face, a slice of the payload
};

// One typeface of the list with its stored faces, in rank order.
struct EmbeddedTypefaceRecord {
  std::string typeface;
  std::vector<EmbeddedFaceRecord> faces;
  std::optional<std::string> panose;
  std::optional<std::int8_t> pitch_family;
  std::optional<std::int8_t> charset;
};

// The part an internal font relationship `id` of the presentation part
// leads to. Fails (InvalidFontEmbedding) with "font relationship is missing,
// foreign or external" or "font relationship does not target a font-data part".
std::expected<std::string, KavloError> resolve_embedded_font_part(const Presentation& document, std::string_view id);

// Every typeface entry of the list, in list order, with its faces decoded
// where the stored bytes allow; broken faces are listed without data. Fails
// only when the decoded faces exceed 256 MiB ("decoded fonts exceed 256 MiB").
std::expected<std::vector<EmbeddedTypefaceRecord>, KavloError> list_embedded_fonts(const Presentation& document);

// Stores `face` as face `kind` of typeface `name`, and sets
// embedTrueTypeFonts. `license_identity` is the caller's license identity,
// checked but not stored. Bytes equal to the stored ones, with the flag
// already set, change nothing.
std::expected<void, KavloError> embed_font(Presentation& document, std::string_view name, std::uint8_t kind,
                                           std::string_view face, std::string_view license_identity,
                                           const PublishOptions& options = {});

// Takes typeface `name` out with all its faces; returns it as it was stored,
// or nothing when the list has no such typeface.
std::expected<std::optional<EmbeddedTypefaceRecord>, KavloError> remove_font(Presentation& document,
                                                                             std::string_view name,
                                                                             const PublishOptions& options = {});

// Takes face `kind` of typeface `name` out (the entry stays); returns it as
// it was stored, or nothing when there is no such face.
std::expected<std::optional<EmbeddedFaceRecord>, KavloError> remove_embedded_font(Presentation& document,
                                                                                  std::string_view name,
                                                                                  std::uint8_t kind,
                                                                                  const PublishOptions& options = {});

}  // namespace kavlo::engine
