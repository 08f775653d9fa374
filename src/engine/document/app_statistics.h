// The counts a deck's application properties state of it: Slides, Notes,
// HiddenSlides and MMClips in the extended-properties part. A save brings
// those the part holds up to date, so that what kavlo writes says what the
// deck holds; the rest of the part stays as the deck has it.
#pragma once

#include <cstdint>
#include <expected>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "opc/package.h"

namespace kavlo::engine {

struct AppStatistics {
  std::int32_t slides = 0;
  std::int32_t notes = 0;         // slides with a notes slide
  std::int32_t hidden_slides = 0;  // slides with show="0"
  std::int32_t media_clips = 0;    // audio and video relationships of the slides
  bool operator==(const AppStatistics&) const = default;
};

// The bits of Presentation::app_counts_set.
inline constexpr std::uint8_t kAppSlidesSet = 1, kAppNotesSet = 2, kAppHiddenSlidesSet = 4, kAppMediaClipsSet = 8;

// The counts of the document as it stands, its slides' relationships taken
// from `written`, the package it is written as.
AppStatistics count_app_statistics(const Presentation& document, const opc::Package& written);

// Rewrites, in `written` (the materialised `document`), the texts of the
// Slides, Notes, HiddenSlides and MMClips elements its extended-properties
// part holds to the document's counts (those the caller set since loading
// stay as set), the rest of the part byte for byte
// as it was, and reads the part back. Only a deck changed since it was
// loaded is touched: an unchanged deck is written as it was read, and so
// is a signed package whose signatures the save keeps (`invalidated`
// false): its signed parts stay as signed. A part that cannot be read or rewritten exactly is left as it
// is: the counts are a courtesy to other readers, never a reason to refuse
// a save.
// `changed` says the deck changed (a publication writes an edit): without
// it the document is compared with its package.
std::expected<void, KavloError> refresh_app_statistics(const Presentation& document, opc::Package& written,
                                                       bool invalidated, bool changed);

}  // namespace kavlo::engine
