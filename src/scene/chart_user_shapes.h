// The shapes a chart's author drew over it (the drawing part its
// c:userShapes names): text boxes, arrows, pictures and groups, each
// anchored in the chart space, either by fractions of its width and height
// at both corners or by a fraction at one corner and a size in EMU. Their
// elements are DrawingML shapes under the chart-drawing namespace; they are
// written under their PresentationML names and read by the shape-tree
// reader as ordinary shapes, and drawn as the slide's shapes are, over the
// chart's own items.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "pml/shape_tree/shape_tree.h"
#include "scene/build.h"
#include "scene/scene.h"

namespace kavlo::scene {

// The shapes of a chart drawing part, each with its frame set to its anchor
// in EMU of the chart space (0, 0 at the chart's corner, `chart_cx` by
// `chart_cy` EMU wide and high); a group keeps its child space and takes
// the anchor as its frame. An anchor whose corner lies outside the chart
// space (or is not a finite number), whose size is negative, or whose shape
// does not read is left out with one message in `diagnostics`, the others
// still drawn. The error is why the part cannot be read at all.
struct ChartUserShapes {
  std::vector<pml::ShapeTreeChild> shapes;
  std::vector<std::string> diagnostics;
};
std::expected<ChartUserShapes, std::string> read_chart_user_shapes(std::string_view bytes, std::int64_t chart_cx,
                                                                   std::int64_t chart_cy);

// After the item of a chart frame drawn natively (the last of `scene`): the
// items of the shapes its chart's drawing part holds, placed over the
// frame, with their pictures related through that part. Each item keeps the
// frame as its source, so whatever draws the frame alone draws them with
// it. A drawing that is missing or cannot be read, and each shape left out,
// adds a message to the scene's diagnostics; the chart stays as drawn.
void append_chart_user_shapes(const SceneContext& context, const ShapeEntry& chart_entry, const FrameInputs& inputs,
                              SlideScene& scene);

}  // namespace kavlo::scene
