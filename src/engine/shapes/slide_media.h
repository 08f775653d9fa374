// Audio and video shapes of a slide: adding one with its poster, media part,
// relationships and playback timing; listing them with what playback would
// lack; reading their media bytes; giving one a new media file; removing
// one with everything only it used. Media pictures are looked for among the
// top-level children of the slide's shape tree only.
//
// Each edit works on a copy of the document it is given and replaces the
// document only when every step succeeded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "engine/document/error.h"
#include "engine/document/media.h"
#include "engine/document/presentation.h"
#include "opc/package.h"
#include "timing/model.h"

namespace kavlo::engine::shapes {

// How a media shape's playback starts; the values are the timing layer's
// trigger codes.
enum class MediaTrigger : std::uint8_t { Automatic = 0, OnClick = 1, InClickSequence = 2 };

// The media as the caller hands it over: embedded bytes with their file
// name (for the extension and messages), or an external link target; and
// the content type either way.
struct MediaSource {
  bool linked = false;
  std::string_view bytes;     // embedded
  std::string file_name;      // embedded
  std::string target;         // linked
  std::string content_type;
};

struct PosterImage {
  std::string_view bytes;
  std::string file_name;
};

struct MediaPlaybackOptions {
  std::optional<std::uint64_t> trim_start_ms;
  std::optional<std::uint64_t> trim_end_ms;
  std::uint32_t volume = 100000;  // thousandths of a percent, 0..100000
  bool looped = false;
  bool show_when_stopped = false;
  MediaTrigger trigger = MediaTrigger::OnClick;
};

// The relationships create_media_relationships added.
struct MediaRelationships {
  std::string standard_id;
  std::optional<std::string> office_media_id;
  bool linked = false;
};

// "configure media" refusals: a content type that is not a plain MIME
// value, an embedded file name without a safe extension, embedded bytes that
// do not match the type's signature, a linked target that is empty or holds
// control characters.
std::expected<void, KavloError> configure_media(const MediaSource& source);

// The file name's extension lower-cased: 1 to 16 ASCII letters or digits
// after the last "."; else "configure media" "{name} requires a safe
// filename extension".
std::expected<std::string, KavloError> safe_media_extension(std::string_view file_name);

// Stores (or links) the media and adds to `set`, the relationships of
// `source_part`, the standard audio or video relationship and, with
// `include_office_media`, the Office media one to the same target.
std::expected<MediaRelationships, KavloError> create_media_relationships(ImageStore& store, opc::Package& package,
                                                                         std::string_view source_part,
                                                                         opc::RelationshipSet& set, bool is_video,
                                                                         const MediaSource& source,
                                                                         bool include_office_media);

// Adds a video or audio shape as the last top-level child of the slide;
// returns its index there. "add media" refusals: a poster that is no
// recognised image, a width or height not above 0, and errors building the
// picture or its timing.
std::expected<std::size_t, KavloError> add_media(Presentation& document, std::size_t slide_index, bool is_video,
                                                 const MediaSource& source, const PosterImage& poster,
                                                 std::int64_t left, std::int64_t top, std::int64_t width,
                                                 std::int64_t height, const MediaPlaybackOptions& options);

enum class MediaIssueKind : std::uint8_t {
  UnsupportedContentType = 0,
  MissingPlaybackTiming = 1,
  UnsupportedPlaybackCommand = 2,
  MissingPoster = 3,
};

// "unsupported_content_type", "missing_playback_timing",
// "unsupported_playback_command", "missing_poster".
std::string_view media_issue_name(MediaIssueKind kind);
// "automatic", "on_click", "in_click_sequence".
std::string_view media_trigger_name(MediaTrigger trigger);

// What a slide keeps of its timing once media timing has been cut out of it:
// nothing when no time node and no build entry is left.
std::optional<pml::SlideTiming> timing_after_media_removal(timing::SlideTiming model);

struct MediaIssue {
  MediaIssueKind kind;
  std::optional<std::string> detail;
  bool operator==(const MediaIssue&) const = default;
};

// One media picture of a slide, with what playback would lack.
struct MediaInfo {
  std::size_t slide_index = 0;
  std::uint32_t shape_id = 0;
  bool is_video = true;
  std::optional<std::string> part_name;     // media inside the package
  std::optional<std::string> content_type;  // media inside the package
  std::optional<std::string> target;        // linked media: the Target as written
  std::optional<std::string> poster_relationship_id;
  std::optional<std::uint64_t> trim_start_ms;
  std::optional<std::uint64_t> trim_end_ms;
  std::uint32_t volume = 100000;
  bool looped = false;
  bool show_when_stopped = false;
  MediaTrigger trigger = MediaTrigger::OnClick;
  std::vector<MediaIssue> diagnostics;
};

// Every media picture among the slide's top-level children, in tree order,
// or the first error (MissingRelationship, WrongRelationshipType,
// MissingPart, "inspect media" for a part without content type).
std::expected<std::vector<MediaInfo>, KavloError> inspect_slide_media(const Presentation& document,
                                                                      std::size_t slide_index);

// The media bytes of the media picture with the id; none for linked media.
std::expected<std::optional<base::SharedBytes>, KavloError> extract_media(const Presentation& document,
                                                                          std::size_t slide_index, std::uint32_t id);

// The relationship ids the slide's written XML names.
std::expected<std::unordered_set<std::string>, KavloError> inspect_media_references(const Presentation& document,
                                                                                   std::size_t slide_index);

// Gives the media picture with the id a new media file; poster, position,
// trim and timing stay. Old media relationships and parts nothing uses any
// more go.
std::expected<void, KavloError> replace_media(Presentation& document, std::size_t slide_index, std::uint32_t id,
                                              const MediaSource& source);

// Removes the media picture with the id, the time nodes that target it,
// and the relationships and parts only it used.
std::expected<void, KavloError> remove_media(Presentation& document, std::size_t slide_index, std::uint32_t id);

// The index among the slide's top-level children of the first whose shape
// id is `id`; none when no child has it.
std::optional<std::size_t> top_level_child_with_id(const Presentation& document, std::size_t slide_index,
                                                   std::uint32_t id);

}  // namespace kavlo::engine::shapes
