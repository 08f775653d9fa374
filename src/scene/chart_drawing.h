// A chart drawn natively: the chart geometry of the chart layer, in the
// series colours of the page's theme, its labels measured by the text
// engine, as one drawing of page items in the frame's coordinates.
#pragma once

#include <expected>
#include <string>

#include "chart/model.h"
#include "scene/paint.h"
#include "scene/scene.h"

namespace kavlo::text {
class FontDatabase;
}

namespace kavlo::scene {

// The drawing, or the reason (a chart error's display text) why the chart
// cannot be drawn natively.
std::expected<DrawingContent, std::string> draw_native_chart(const SceneContext& context,
                                                             const chart::ChartSpace& chart, double width,
                                                             double height, text::FontDatabase& fonts);

}  // namespace kavlo::scene
