// The counts a deck's application properties state of it: Slides, Notes,
// HiddenSlides, MMClips, Words and Paragraphs in the extended-properties
// part, and the producer (Application and AppVersion). A save of a changed
// deck brings those the part holds up to date and names kavlo as the
// producer, so that what kavlo writes says what the deck holds and who
// wrote it; the rest of the part stays as the deck has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "opc/package.h"

namespace kavlo::engine {

struct AppStatistics {
  std::int32_t slides = 0;
  std::int32_t notes = 0;         // slides with a notes slide
  std::int32_t hidden_slides = 0;  // slides with show="0"
  std::int32_t media_clips = 0;    // audio and video relationships of the slides
  std::int32_t words = 0;          // of the slides' text (app_text_counts)
  std::int32_t paragraphs = 0;     // the slides' paragraphs that hold a word
  bool operator==(const AppStatistics&) const = default;
};

// The bits of Presentation::app_counts_set.
inline constexpr std::uint8_t kAppSlidesSet = 1, kAppNotesSet = 2, kAppHiddenSlidesSet = 4, kAppMediaClipsSet = 8,
                              kAppWordsSet = 16, kAppParagraphsSet = 32, kAppApplicationSet = 64,
                              kAppVersionSet = 128;

// The producer a changed deck names: "kavlo", and kavlo's version in the
// form the part takes (two digits, a point, four digits): the major version,
// then the minor one, as "00.0001" for 0.1.x.
inline constexpr std::string_view kAppApplicationName = "kavlo";
std::string app_version_text();

// Words and paragraphs of the text of the slides (hidden ones too; not the
// notes, layouts or masters), as presentation programs count them: every
// text body of the shape trees, groups and table cells included; a word is
// a run of characters between white space (line breaks and paragraph ends
// count as white space, a field as the text it shows); a paragraph counts
// when it holds a word.
struct AppTextCounts {
  std::uint64_t words = 0;
  std::uint64_t paragraphs = 0;
  bool operator==(const AppTextCounts&) const = default;
};
AppTextCounts count_app_text(const Presentation& document);

// The audio and video relationships of a package's relationship sets: how
// many each set that holds any has, by folded name, with the map they were
// counted in. A document keeps those of its last publication, so that the
// next count reads only the groups the map it counts does not share with
// that one: what the edits since changed, not every set of the deck.
struct MediaClipSources {
  opc::RelationshipSetMap counted;
  // Folded name: (the set's part name, its clips) for each set of that name
  // that holds one.
  std::map<std::string, std::vector<std::pair<std::string, std::size_t>>> sources;
};

// The clip sources of `sets`: from `before`, when given, and the groups of
// `sets` it does not share with `before->counted`; else from every set.
std::shared_ptr<const MediaClipSources> count_media_clip_sources(const opc::RelationshipSetMap& sets,
                                                                 const MediaClipSources* before);

// The counts of the document as it stands, its slides' relationships taken
// from `written`, the package it is written as (their clips counted from
// the document's kept clip sources, which `sources`, when given, receives
// for `written`).
// `words` and `paragraphs` only with `count_text` (they stay 0 without).
AppStatistics count_app_statistics(const Presentation& document, const opc::Package& written,
                                   bool count_text = true,
                                   std::shared_ptr<const MediaClipSources>* sources = nullptr);

// Rewrites, in `written` (the materialised `document`), the texts of the
// Slides, Notes, HiddenSlides, MMClips, Words and Paragraphs elements its
// extended-properties part holds to the document's counts and sets
// Application and AppVersion to kavlo's (what the caller set since loading
// stays as set), the rest of the part byte for byte
// as it was, and reads the part back. Only a deck changed since it was
// loaded is touched: an unchanged deck is written as it was read, and so
// is a signed package whose signatures the save keeps (`invalidated`
// false): its signed parts stay as signed. A part that cannot be read or rewritten exactly is left as it
// is: the counts are a courtesy to other readers, never a reason to refuse
// a save.
// `changed` says the deck changed (a publication writes an edit): without
// it the document is compared with its package. A publication leaves Words
// and Paragraphs to the save, which counts the text of every slide.
// `sources`, when given, receives the clip sources of `written` when the
// counts were taken (it is left as it is otherwise).
std::expected<void, KavloError> refresh_app_statistics(const Presentation& document, opc::Package& written,
                                                       bool invalidated, bool changed,
                                                       std::shared_ptr<const MediaClipSources>* sources = nullptr);

}  // namespace kavlo::engine
