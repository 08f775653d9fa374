// The EMF+ records of an enhanced metafile that holds nothing else to draw
// (an EMF+-only file; dual files draw their EMF records instead): fills and
// draws of rectangles, ellipses, polygons, lines and paths, with solid
// brushes and pens, under the EMF+ world and page transforms. Records of
// other kinds are named in the picture's diagnostics.
#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>

#include "metafile/display_list.h"
#include "metafile/player.h"

namespace kavlo::metafile {

// `comments`: the EMF+ data of each comment record, in order.
void play_emf_plus(std::span<const std::string_view> comments, Picture& picture, detail::Player& player,
                   std::set<std::string>& skipped);

}  // namespace kavlo::metafile
