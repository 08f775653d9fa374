// Clipping of the shapes drawn for SmartArt frames: every shape that stands
// in a frame's place is clipped, on the rendered page, to the frame's
// rectangle, as the frame's own bounds clip what its diagram shows.
//
// The clip of a scene item is found through the shape it was drawn from
// (its tree and shape id) in the clip maps of the page's three parts; the
// rectangle, given in the child space of the group that replaced the frame,
// is taken to the page by the item's group transform and then into the
// item's own coordinates by the inverse of its page group's transform, so
// that rotated and flipped shapes are clipped to the same page rectangle.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <unordered_map>
#include <vector>

#include "dml/affine.h"
#include "engine/document/error.h"
#include "scene/page_model.h"
#include "scene/scene.h"
#include "smartart/render.h"
#include "text/fonts/font_database.h"

namespace kavlo::engine {

// What the SmartArt of a page's three parts gives their shapes, by shape id,
// per part (null for a part that gives none): the scene items drawn from
// those shapes are found through their tree and shape id.
template <class T>
struct PageSmartArtMaps {
  using Map = std::unordered_map<std::uint32_t, T>;
  const Map* slide = nullptr;
  const Map* layout = nullptr;
  const Map* master = nullptr;

  bool empty() const { return slide == nullptr && layout == nullptr && master == nullptr; }
  const Map* of(scene::SourceTree tree) const {
    switch (tree) {
      case scene::SourceTree::Slide: return slide;
      case scene::SourceTree::Layout: return layout;
      case scene::SourceTree::Master: return master;
      case scene::SourceTree::Background: break;
    }
    return nullptr;
  }
};

// Shape id -> rectangle.
using PageSmartArtClips = PageSmartArtMaps<smartart::FrameBounds>;

// One clipped item: its position among the scene's items and the four
// corners of its clip on the page.
struct SmartArtItemClip {
  std::size_t item = 0;
  std::size_t item_count = 0;
  std::array<dml::Point2, 4> corners{};
};

// The clips of the scene's items, in item order.
std::vector<SmartArtItemClip> smartart_item_clips(const scene::SlideScene& scene, const PageSmartArtClips& clips);

// Lays each clip onto the page item its scene item became: the last
// `item_count` items of the page are the scene's items. Render "rendered
// page dropped resolved shapes" when the page has fewer; Render "SmartArt
// resolved shape did not lower to a render group" when the item is no
// transform group; Render "SmartArt clip has invalid resolved geometry"
// when its transform cannot be inverted. A group with a clip of its own
// keeps it inside the new one.
std::expected<void, KavloError> apply_smartart_clips(scene::PageModel& page,
                                                     const std::vector<SmartArtItemClip>& clips);

// Shape id -> shared-fit key of generated text that shrinks.
using PageSmartArtFits = PageSmartArtMaps<std::string>;

// Gives the text of a generated diagram's shapes that shrink together one
// size: each item whose shape has a key is fitted alone as its body asks
// (shrinking to fit its box), and every item of the key is then drawn at
// the smallest scale found among them. An item whose layout fails keeps
// its own fitting, and its drawing reports the failure.
void share_smartart_text_fits(scene::SlideScene& scene, const PageSmartArtFits& fits, text::FontDatabase& fonts,
                              std::uint64_t slide_number);

}  // namespace kavlo::engine
