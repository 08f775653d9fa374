// A chart drawn natively: the chart geometry of the chart layer, in the
// series colours of the page's theme, its labels measured by the text
// engine, as one drawing of page items in the frame's coordinates.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/look.h"
#include "chart/model.h"
#include "scene/paint.h"
#include "scene/picture_fill.h"
#include "scene/scene.h"

namespace kavlo::text {
class FontDatabase;
}
namespace kavlo::opc {
struct Package;
}

namespace kavlo::scene {

// The drawing, or the reason (a chart error's display text) why the chart
// cannot be drawn natively. A point whose cached number is not finite is
// left out of the drawing; when the chart is drawn, one message for each
// such point is appended to `diagnostics`.
// What a chart part relates to that its drawing uses: its colour style
// part, read, and its relationships' targets (the pictures of picture
// fills).
// A chart with a theme override draws its scheme colours and theme fonts
// through the theme the override makes of the page's.
struct ChartPartResources {
  std::optional<chart::ChartColourStyle> colour_style;
  std::optional<dml::theme::Theme> theme;
  std::map<std::string, ImagePart, std::less<>> targets;
};

ChartPartResources read_chart_part_resources(const opc::Package& package, std::string_view chart_part,
                                             const dml::theme::Theme* page_theme = nullptr);

// Without `resources` the chart has no colour style and its picture fills
// are not drawn (with a diagnostic).
std::expected<DrawingContent, std::string> draw_native_chart(const SceneContext& context,
                                                             const chart::ChartSpace& chart, double width,
                                                             double height, text::FontDatabase& fonts,
                                                             std::vector<std::string>& diagnostics,
                                                             const ChartPartResources* resources = nullptr);

// The colour style part a chart part relates to (chartColorStyle), read;
// nullopt when it has none or the part holds no colour style.
std::optional<chart::ChartColourStyle> chart_colour_style(const opc::Package& package, std::string_view chart_part);

}  // namespace kavlo::scene
