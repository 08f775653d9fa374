// Media pictures: the p:pic of a new video or audio shape, written from a
// fixed template and read back with the picture reader, and the retargeting
// of an existing media picture to new relationships, which splices the ids
// into the picture's serialised text and reads it again. Both go through
// text so that a media picture always has the form of one read from a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dml/transform.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::pml {

// The PowerPoint 2010 media extension of p:nvPr.
inline constexpr std::string_view kMediaExtensionUri = "{DAA4B4D4-6D71-4841-9C94-3DE7FCFB9230}";

// A relationship a media picture names: its id, and whether its media is an
// external link rather than a package part.
struct MediaRelationshipRef {
  bool linked = false;
  std::string id;
};

// The picture of a new media shape: p:cNvPr with the id and name,
// a:picLocks noChangeAspect, a:videoFile (or a:audioFile) r:link naming
// `standard.id`, the media extension's p14:media naming `media_id` by
// r:embed (r:link when `standard.linked`) with a p14:trim when a trim end is
// given, the poster as the blip's r:embed, the transform and a rect.
// InvalidValue for a transform that cannot be written; the reader's errors.
XmlResult<Picture> build_media_picture(std::uint32_t id, std::string_view name, bool is_video,
                                       const MediaRelationshipRef& standard, std::string_view media_id,
                                       std::string_view poster_id, std::optional<std::uint64_t> trim_start_ms,
                                       std::optional<std::uint64_t> trim_end_ms, const dml::Transform2D& transform);

// Points a media picture at new relationships: the r:link of its
// a:videoFile or a:audioFile becomes `standard_id` and, when the picture's
// media extension names ids, its p14:media carries exactly one relationship
// attribute, r:link or r:embed as `media.linked` says, with `media.id`,
// last in its start tag. Every other byte stays. MissingElement "picture
// media" for an ordinary picture, "standard media relationship" without an
// a:videoFile or a:audioFile link, and the errors of the splice and of
// reading the result; the picture changes only on success.
XmlResult<void> retarget_media_picture(Picture& picture, std::string_view standard_id,
                                       const MediaRelationshipRef& media);

// The relationship ids a media picture's media is reached through, in this
// order without repeats: the p14:media ids, the media target, the standard
// link. Empty for an ordinary picture.
std::vector<std::string> media_relationship_ids_of(const Picture& picture);

// The same with the poster's id added (as a set would hold them).
std::vector<std::string> media_picture_relationship_ids(const Picture& picture);

// The text of one picture written on its own, declaring its prefixes.
XmlResult<std::string> serialize_picture(const Picture& picture);

}  // namespace kavlo::pml
