// Deck-wide settings kept on the presentation part and the section list:
// the slide size, the number of the first slide, the two font-embedding
// flags, and the sections with the ids new ones get.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/publish.h"
#include "engine/document/resolve.h"
#include "pml/parts/sections.h"

namespace kavlo::engine {

// --- Slide size

// The side a deck without p:sldSz takes when only the other one is set:
// a 16:9 slide of 13.333 by 7.5 inches.
inline constexpr std::int64_t kDefaultSlideWidth = 12192000;
inline constexpr std::int64_t kDefaultSlideHeight = 6858000;

struct SlideSize {
  std::int64_t cx = 0;
  std::int64_t cy = 0;
  bool operator==(const SlideSize&) const = default;
};

// The p:sldSz of the presentation part; none when the part has none.
std::optional<SlideSize> slide_size(const Presentation& document);

// Stores both sides in p:sldSz (created with no other attributes when
// absent), in place. A side that is not above zero, width first, is
// `InvalidPresentationMutation` "set slide size" with "invalid value: sldSz
// @cx must be a positive EMU value" (or @cy); then a side above 51206400
// (the schema's 56 inches), width first, is the same error with "invalid
// value: sldSz @cx must be at most 51206400 EMU" (or @cy). Nothing changes on
// failure, and nothing else is scaled.
std::expected<void, KavloError> set_slide_size(Presentation& document, std::int64_t cx, std::int64_t cy);

// One side changed, the other kept, or taken from the default when the deck
// has no p:sldSz yet.
std::expected<void, KavloError> set_slide_width(Presentation& document, std::int64_t cx);
std::expected<void, KavloError> set_slide_height(Presentation& document, std::int64_t cy);

// --- First slide number

// The firstSlideNum of p:presentation; none when absent. A text that is no
// unsigned 32-bit decimal is `MalformedPart` of the presentation part with
// "invalid value: invalid firstSlideNum: {text}".
std::expected<std::optional<std::uint32_t>, KavloError> read_slide_number_start(const Presentation& document);

// Whether the slides can be numbered from `value` (1 when none) without the
// last number passing 4294967295; `InvalidSlideMutation` "set slide number
// start" with "too many slides" or "displayed slide number overflow"
// otherwise. A deck without slides accepts every value.
std::expected<void, KavloError> check_slide_number_start(std::size_t slide_count, std::optional<std::uint32_t> value);

// Sets or removes firstSlideNum on a staged copy of `document` and publishes
// that copy into `document`. Every firstSlideNum attribute goes, the others
// keep their order, and the new value is appended last. The value is not
// compared with the current one: a caller that wants no publication for an
// unchanged value checks first. On failure `document` is unchanged.
std::expected<void, KavloError> set_slide_number_start(Presentation& document, std::optional<std::uint32_t> value,
                                                       const PublishOptions& options = {});

// --- Font-embedding flags

enum class PresentationFlag : std::uint8_t { EmbedTrueTypeFonts, SaveSubsetFonts };

// "embedTrueTypeFonts" or "saveSubsetFonts".
std::string_view presentation_flag_attribute(PresentationFlag flag);

// The flag as stored: none, or "true"/"1" and "false"/"0". Any other text is
// `InvalidFontEmbedding` "invalid value: invalid embedded font Boolean
// {name}: {text}".
std::expected<std::optional<bool>, KavloError> read_presentation_flag(const Presentation& document,
                                                                      PresentationFlag flag);

// Records the flag: the first attribute of its name gets "1" or "0" in
// place, or is removed for none, or a new one is appended. When the stored
// value already reads as `value` nothing is staged or published; otherwise a
// staged copy is edited and published into `document`. An unreadable stored
// value counts as different from every value. Returns whether it published.
std::expected<bool, KavloError> set_presentation_flag(Presentation& document, PresentationFlag flag,
                                                      std::optional<bool> value, const PublishOptions& options = {});

// --- Sections

// A section as callers read it, detached from the document.
struct SectionView {
  std::string id;    // "" when the stored section has none
  std::string name;  // "" when the stored section has none
  std::vector<std::uint32_t> slide_ids;    // as stored, ids of no slide included
  std::vector<std::size_t> slide_indices;  // positions of the ids that name a slide
  bool operator==(const SectionView&) const = default;
};

// The sections of the deck in document order. When two slides share an id,
// that id stands for the later slide.
std::vector<SectionView> section_views(const Presentation& document);

// One section of a new list: its name and the positions of its slides.
struct SectionRequest {
  std::string name;
  std::vector<std::size_t> slide_indices;
};

// Why a requested section list was refused before the document was asked.
struct SectionPlanError {
  enum class Kind : std::uint8_t {
    // "sections must take every slide once, in slide order"
    Coverage,
    // A donated id that is no braced GUID, or a name with a character XML
    // 1.0 cannot carry; `message` is the XML error's display text.
    InvalidValue,
  };
  Kind kind = Kind::Coverage;
  std::string message;
  bool operator==(const SectionPlanError&) const = default;
};

inline constexpr std::string_view kSectionCoverageMessage = "sections must take every slide once, in slide order";

// The id `set_sections` gives a new section at `position` of the list on its
// `attempt`-th try: two 64-bit FNV-1a hashes of the name's bytes, the
// position (8 bytes, little endian) and the attempt (4 bytes, little endian)
// shaped as an upper-case braced GUID of version 4 and variant 8.
std::string new_section_id(std::string_view name, std::uint64_t position, std::uint32_t attempt);

// Whether the index lists, concatenated in order, are exactly 0 to
// `slide_count` - 1.
bool sections_cover_slides(std::span<const SectionRequest> sections, std::size_t slide_count);

// The section records that replace the current ones. An empty request is
// valid for any deck and removes every section. Otherwise the concatenated
// indices must be 0 to n - 1 for the n slides `slide_ids` lists in order. A
// section takes the id of the first not yet used current section of the same
// name (`current` in document order; sections without name or id donate
// nothing) unless an earlier section of this call already took that id;
// else it gets `new_section_id` at its position, on the first attempt whose
// id this call has not given yet. Donated ids must be braced GUIDs and names
// must be XML 1.0 text.
std::expected<std::vector<pml::PresentationSection>, SectionPlanError> plan_sections(
    std::span<const SectionRequest> requested, std::span<const std::uint32_t> slide_ids,
    std::span<const pml::PresentationSection> current);

// The ids of the deck's slides, in slide order.
std::vector<std::uint32_t> slide_ids_of(const Presentation& document);

// Replaces the section list (an empty list removes it) on a staged copy and
// publishes the copy into `document`. A refusal of the section edit is
// `InvalidPresentationMutation` "set sections" with the edit's display text;
// on any failure `document` is unchanged.
std::expected<void, KavloError> set_sections(Presentation& document, std::vector<pml::PresentationSection> sections,
                                             const PublishOptions& options = {});

}  // namespace kavlo::engine
