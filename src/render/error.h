// The one error of the renderer. The first three variants are raised while
// the inputs of a render call are gathered, the picture variants by picture
// drawing, and TextLayoutFailed by text drawing, table cells, frame
// measurement and page rendering (page number overflow, group nesting).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace kavlo::render {

// Which part a relationship belongs to: 0 slide, 1 layout, 2 master.
enum class RelationshipOwner : std::uint8_t { Slide = 0, Layout = 1, Master = 2 };

struct RelationshipMissing {
  std::string id;
  RelationshipOwner owner = RelationshipOwner::Slide;
  bool operator==(const RelationshipMissing&) const = default;
};

struct MediaTargetMissing {
  std::string id;
  std::string target;
  RelationshipOwner owner = RelationshipOwner::Slide;
  bool operator==(const MediaTargetMissing&) const = default;
};

struct SlideIndexOutOfRange {
  std::uint64_t index = 0;
  std::uint64_t count = 0;
  bool operator==(const SlideIndexOutOfRange&) const = default;
};

struct PictureMediaMissing {
  std::uint64_t media_key = 0;
  bool operator==(const PictureMediaMissing&) const = default;
};

struct PictureMediaInvalid {
  std::uint64_t media_key = 0;
  std::string reason;
  bool operator==(const PictureMediaInvalid&) const = default;
};

struct TooManyTiles {
  std::uint64_t media_key = 0;
  std::uint64_t tiles = 0;
  std::uint64_t limit = 0;
  bool operator==(const TooManyTiles&) const = default;
};

struct TextLayoutFailed {
  std::string message;
  bool operator==(const TextLayoutFailed&) const = default;
};

using RenderError = std::variant<RelationshipMissing, MediaTargetMissing, SlideIndexOutOfRange, PictureMediaMissing,
                                 PictureMediaInvalid, TooManyTiles, TextLayoutFailed>;

// The display text of each variant.
std::string format_render_error(const RenderError& error);

// "slide", "layout" or "master".
const char* relationship_owner_word(RelationshipOwner owner);

}  // namespace kavlo::render
