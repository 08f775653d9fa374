#include "scene/chart_drawing.h"

#include <string_view>
#include <utility>
#include <vector>

#include "chart/geometry.h"
#include "dml/theme/theme.h"
#include "scene/page_model.h"
#include "scene/style.h"
#include "text/fonts/coverage.h"
#include "text/fonts/font_database.h"
#include "text/shaping.h"

namespace kavlo::scene {

namespace {

using ChartFailure = std::unexpected<std::string>;

std::string paint_failure(std::size_t k, std::string_view word, std::string value) {
  return chart::format_chart_error(chart::invalid_value(
      "c:ser[" + std::to_string(k) + "] direct " + std::string(word) + " paint", std::move(value)));
}

chart::ChartColor to_chart(const ColorRgba& c) { return {c.red, c.green, c.blue, c.alpha}; }

// The colour of series k: its own fill, else its outline's fill, else the
// theme accent of its position.
std::expected<chart::ChartColor, std::string> series_colour(const SceneContext& context,
                                                            const chart::ChartSeriesModel& series, std::size_t k) {
  const dml::FillChoice* fill = nullptr;
  std::string_view word = "fill";
  if (series.shape_properties) {
    const auto& content = series.shape_properties->content();
    if (content.fill) {
      fill = &*content.fill;
    } else if (content.line && content.line->fill) {
      fill = &*content.line->fill;
      word = "line";
    }
  }
  if (!fill) {
    dml::ColorChoice accent;
    accent.value = dml::SchemeColor{"accent" + std::to_string(k % 6 + 1)};
    auto c = resolve_scene_color(context, accent);
    if (!c)
      return std::unexpected(chart::format_chart_error(chart::invalid_value(
          "c:ser[" + std::to_string(k) + "] theme accent", describe_style_reference_error(c.error()))));
    return to_chart(*c);
  }
  switch (dml::fill_kind(*fill)) {
    case dml::FillKind::None: return chart::ChartColor{0, 0, 0, 0};
    case dml::FillKind::Gradient: return std::unexpected(paint_failure(k, word, "unsupported gradient paint"));
    case dml::FillKind::Pattern: return std::unexpected(paint_failure(k, word, "unsupported pattern paint"));
    case dml::FillKind::Picture: return std::unexpected(paint_failure(k, word, "unsupported picture paint"));
    case dml::FillKind::Solid: break;
  }
  const auto& solid = std::get<dml::FillColor>(*fill);
  if (!solid.color) return std::unexpected(paint_failure(k, word, "solid fill has no colour choice"));
  auto c = resolve_scene_color(context, *solid.color);
  if (!c) return std::unexpected(paint_failure(k, word, describe_style_reference_error(c.error())));
  return to_chart(*c);
}

// A label request measured and shaped: the face found for its family (with
// the fallback faces for characters the family lacks), at its size.
std::expected<PositionedGlyphs, std::string> measure_label(const SceneContext& context, text::FontDatabase& fonts,
                                                           const chart::ChartLabel& label) {
  std::string family = label.family;
  if (!family.empty() && family.front() == '+' && context.theme) family = resolve_theme_typeface(*context.theme, family);
  auto face = text::resolve_font_for_text(fonts, std::string_view(family), label.bold, label.italic, label.text);
  if (!face)
    return std::unexpected(chart::format_chart_error(
        chart::invalid_value("chart label font", text::format_layout_error(face.error()))));
  auto shaped = text::shape_text_run(fonts, *face, label.text, label.size);
  if (!shaped)
    return std::unexpected(chart::format_chart_error(
        chart::invalid_value("chart label shaping", text::format_layout_error(shaped.error()))));
  PositionedGlyphs glyphs;
  glyphs.glyph_ids.assign(shaped->glyph_ids.begin(), shaped->glyph_ids.end());
  glyphs.x_advances.assign(shaped->advances.begin(), shaped->advances.end());
  glyphs.text = label.text;
  glyphs.origin = {label.x, label.y};
  glyphs.font_size = label.size;
  glyphs.color = ColorRgba{0, 0, 0, 1};
  glyphs.font_id = *face;
  return glyphs;
}

PageItem page_path(chart::ChartPath&& path) {
  Path out;
  out.segments = std::move(path.segments);
  if (path.fill) out.fill = Paint{SolidPaint{path.fill->red, path.fill->green, path.fill->blue, path.fill->alpha}};
  if (path.stroke)
    out.stroke = Stroke{std::nullopt, SolidPaint{path.stroke->red, path.stroke->green, path.stroke->blue,
                                                 path.stroke->alpha},
                        path.stroke_width, 0, 0};
  return PageItem{std::move(out)};
}

void append_paths(std::vector<chart::ChartPath>& paths, std::vector<PageItem>& out) {
  for (auto& p : paths) out.push_back(page_path(std::move(p)));
  paths.clear();
}

}  // namespace

std::expected<DrawingContent, std::string> draw_native_chart(const SceneContext& context,
                                                             const chart::ChartSpace& source, double width,
                                                             double height, text::FontDatabase& fonts,
                                                             std::vector<std::string>& diagnostics) {
  std::vector<chart::SkippedChartPoint> skipped;
  const std::optional<chart::ChartSpace> finite = chart::without_nonfinite_points(source, skipped);
  const chart::ChartSpace& chart = finite ? *finite : source;
  auto family = chart::drawable_plot_family(chart);
  if (!family) return ChartFailure(chart::format_chart_error(family.error()));
  std::vector<chart::ChartColor> colours;
  colours.reserve((*family)->series.size());
  for (std::size_t k = 0; k < (*family)->series.size(); ++k) {
    auto c = series_colour(context, (*family)->series[k], k);
    if (!c) return ChartFailure(std::move(c.error()));
    colours.push_back(*c);
  }
  std::vector<double> legend_widths;
  if (chart.chart.legend) {
    for (const std::string& text : chart::legend_entry_texts(**family)) {
      auto measured = measure_label(context, fonts, chart::chart_label(text, nullptr, 0, 0));
      if (!measured) return ChartFailure(std::move(measured.error()));
      double w = 0;
      for (const double a : measured->x_advances) w += a;
      legend_widths.push_back(w);
    }
  }
  auto drawing = chart::build_chart_drawing(chart, width, height, colours, legend_widths, !skipped.empty());
  if (!drawing) return ChartFailure(chart::format_chart_error(drawing.error()));
  DrawingContent out;
  std::vector<PageItem>& items = out.group->children;
  items.reserve(drawing->gridlines.size() + drawing->axis_lines.size() + drawing->tick_marks.size() +
                drawing->legend_keys.size() + drawing->texts.size() + 1);
  append_paths(drawing->gridlines, items);
  TransformGroup marks;
  marks.clip = rectangle_path(drawing->plot.x, drawing->plot.y, drawing->plot.width, drawing->plot.height);
  marks.children.reserve(drawing->marks.size());
  append_paths(drawing->marks, marks.children);
  items.push_back(PageItem{std::move(marks)});
  append_paths(drawing->axis_lines, items);
  append_paths(drawing->tick_marks, items);
  append_paths(drawing->legend_keys, items);
  for (const chart::ChartLabel& label : drawing->texts) {
    auto measured = measure_label(context, fonts, label);
    if (!measured) return ChartFailure(std::move(measured.error()));
    items.push_back(PageItem{std::move(*measured)});
  }
  for (const chart::SkippedChartPoint& point : skipped) diagnostics.push_back(chart::describe_skipped_chart_point(point));
  return out;
}

}  // namespace kavlo::scene
