// Pictures the export draws itself, as PNG at twice a frame's size at 96
// pixels per inch: pictures stored in a format a browser does not show
// (EMF, WMF, SVG, TIFF), drawn through the picture decoders, and charts and
// SmartArt frames, drawn through the slide render pipeline with nothing but
// the frame on a transparent ground.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "dml/transform.h"
#include "engine/document/presentation.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::semantic {

// Pixels per inch of a drawn picture: twice 96.
inline constexpr double kDrawnPictureDpi = 192;

// A frame's rectangle on its page, in points.
struct FrameRect {
  double x = 0, y = 0, width = 0, height = 0;
};

// The picture bytes (of `content_type`) stretched over a frame of `width` by
// `height` points, as a PNG; the reason it could not be drawn otherwise
// ("invalid or unsupported picture body", ...).
struct DrawnPicture {
  std::optional<std::string> png;
  std::string failure;
};
DrawnPicture draw_picture_png(const base::SharedBytes& bytes, std::string_view content_type, double width,
                              double height);

// Where a group's children land on the page: page = scale × child + shift,
// in EMU, on each axis (rotation is not followed).
struct GroupPlacement {
  double scale_x = 1, scale_y = 1, shift_x = 0, shift_y = 0;
};
GroupPlacement enter_group(const GroupPlacement& outer, const pml::GroupShape& group);

// The rectangle on the page of a shape whose own transform is `transform`,
// in points; none without an offset and an extent.
std::optional<FrameRect> placed_rect(const GroupPlacement& placement, const dml::Transform2D* transform);

// A chart or SmartArt frame to draw: its slide, its shape id and its
// rectangle on the page.
struct FrameRequest {
  std::size_t slide_index = 0;
  std::uint32_t shape_id = 0;
  FrameRect rect;
  bool smartart = false;
};

// What drawing the requested frames gave: a PNG per (slide, shape id) drawn,
// and per frame not drawn the reason.
struct DrawnFrames {
  std::vector<FrameRequest> requests;
  std::map<std::pair<std::size_t, std::uint32_t>, std::string> pngs;
  std::map<std::pair<std::size_t, std::uint32_t>, std::string> failures;
  // The frames drawn as the stand-in kavlo draws for what it cannot lay
  // out (a labelled placeholder box), with the label.
  std::map<std::pair<std::size_t, std::uint32_t>, std::string> stand_ins;
};
DrawnFrames draw_frames(const engine::Presentation& document, const std::vector<FrameRequest>& requests);

}  // namespace kavlo::semantic
