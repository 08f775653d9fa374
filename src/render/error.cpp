/*
 * Turns a render error into its display text by visiting the variant with one overload per
 * alternative. Both relationship messages take their owner word from the same function.
 */
#include "render/error.h"

#include <string>

namespace kavlo::render {

const char* relationship_owner_word(RelationshipOwner owner) {
  switch (owner) {
    case RelationshipOwner::Layout:
      return "layout";
    case RelationshipOwner::Master:
      return "master";
    case RelationshipOwner::Slide:
      // Slide shares the return below with values outside the enum, so the function yields a word
      // for every input.
      break;
  }
  return "slide";
}

namespace {

// std::visit needs a matching overload for each alternative of RenderError, so a new error type
// without one here does not compile.
struct Formatter {
  std::string operator()(const RelationshipMissing& e) const {
    return std::string("missing ") + relationship_owner_word(e.owner) + " relationship " + e.id;
  }
  std::string operator()(const MediaTargetMissing& e) const {
    return "missing media target " + e.target + " for " + relationship_owner_word(e.owner) + " relationship " + e.id;
  }
  std::string operator()(const SlideIndexOutOfRange& e) const {
    return "slide index " + std::to_string(e.index) + " is out of bounds for " + std::to_string(e.count) + " slides";
  }
  std::string operator()(const PictureMediaMissing& e) const {
    return "missing picture media " + std::to_string(e.media_key);
  }
  std::string operator()(const PictureMediaInvalid& e) const {
    return "invalid picture media " + std::to_string(e.media_key) + ": " + e.reason;
  }
  // For key 2, 5000 tiles and limit 4096: "picture media 2 requests 5000 tiles, above the 4096
  // tile limit".
  std::string operator()(const TooManyTiles& e) const {
    return "picture media " + std::to_string(e.media_key) + " requests " + std::to_string(e.tiles) + " tiles, above the " +
           std::to_string(e.limit) + " tile limit";
  }
  std::string operator()(const TextLayoutFailed& e) const { return "text layout failed: " + e.message; }
};

}  // namespace

std::string format_render_error(const RenderError& error) { return std::visit(Formatter{}, error); }

}  // namespace kavlo::render
