// Chart geometry: pie-of-pie and bar-of-pie charts: the split of their
// points, the first pie with its "Other" slice, the second plot beside it,
// the series lines between them and the labels of every point.
#include <algorithm>
#include <cmath>

#include "base/limits.h"
#include "chart/geometry.h"
#include "chart/geometry_internal.h"

namespace kavlo::chart {

namespace {

// The category of the slice that stands for the second plot's points.
constexpr std::string_view kOtherCategory = "Other";

PathSegment pen_to(ChartPoint p) { return PathSegment{SegmentKind::Move, {{{p.x, p.y}, {}, {}}}}; }
PathSegment rule_to(ChartPoint p) { return PathSegment{SegmentKind::Line, {{{p.x, p.y}, {}, {}}}}; }
PathSegment shut_path() { return PathSegment{SegmentKind::ClosePath, {}}; }

ChartPoint at_angle(ChartPoint centre, double r, double a) {
  return {centre.x + r * std::cos(a), centre.y + r * std::sin(a)};
}

// A slice of a pie of radius r from angle a to b (radians, clockwise), its
// label two thirds of the way out.
OfPiePiece pie_piece(ChartPoint centre, double r, double a, double b, std::uint32_t index, bool second) {
  OfPiePiece piece;
  piece.point_index = index;
  piece.second = second;
  if (b - a >= kTwoPi - 1e-9) {
    // A whole disc: no spoke.
    piece.path.push_back(pen_to(at_angle(centre, r, a)));
  } else {
    piece.path.push_back(pen_to(centre));
    piece.path.push_back(rule_to(at_angle(centre, r, a)));
  }
  append_arc_beziers(piece.path, centre.x, centre.y, r, a, b);
  piece.path.push_back(shut_path());
  const double m = (a + b) / 2;
  piece.label_point = at_angle(centre, 2 * r / 3, m);
  piece.inner_point = centre;
  piece.outer_point = at_angle(centre, r, m);
  return piece;
}

// The positive values of the first series, in point order.
ChartResult<SeriesValues> split_values(const PlotFamily& family) {
  if (family.series.empty()) return std::unexpected(missing_element("c:ser"));
  const NumberReference& values = values_of(family.series.front());
  KAVLO_TRY(require_finite_geometry_values(values.values, "c:val/c:numCache"));
  if (values.values.size() > base::kMaxChartPieSlices)
    return std::unexpected(invalid_value("pie and doughnut slices", "slice count " +
                                                                        std::to_string(values.values.size()) +
                                                                        " exceeds " +
                                                                        std::to_string(base::kMaxChartPieSlices)));
  SeriesValues read = read_number_cache(values);
  std::erase_if(read.points, [](const auto& p) { return !(p.second > 0); });
  return read;
}

}  // namespace

std::vector<std::uint32_t> of_pie_second_points(const OfPieLook& look, const SeriesValues& values) {
  std::vector<std::uint32_t> out;
  std::vector<std::pair<std::uint32_t, double>> points;
  double total = 0;
  for (const auto& p : values.points)
    if (p.second > 0 && std::isfinite(p.second)) {
      points.push_back(p);
      total += p.second;
    }
  if (points.size() < 2) return out;
  const auto by_position = [&](double count) {
    const std::size_t n = points.size();
    const std::size_t k = std::isfinite(count) && count > 0 ? static_cast<std::size_t>(std::min<double>(std::round(count), n - 1)) : 0;
    for (std::size_t i = n - k; i < n; ++i) out.push_back(points[i].first);
  };
  const std::string& type = look.split_type;
  if (type == "cust") {
    for (const auto& p : points)
      if (std::binary_search(look.custom_points.begin(), look.custom_points.end(), p.first)) out.push_back(p.first);
  } else if ((type == "val" || type == "percent") && look.split_position) {
    const double bound = type == "val" ? *look.split_position : *look.split_position / 100 * total;
    for (const auto& p : points)
      if (p.second < bound) out.push_back(p.first);
  } else if (type == "pos" && look.split_position) {
    by_position(*look.split_position);
  } else {
    by_position(std::max(1.0, std::round(points.size() / 3.0)));
  }
  // The first pie keeps at least one point of its own.
  if (out.size() == points.size()) out.erase(out.begin());
  return out;
}

ChartResult<OfPieGeometry> build_of_pie_geometry(const PlotFamily& family, const OfPieLook& look,
                                                 const PlotRect& plot) {
  KAVLO_TRY_ASSIGN(const SeriesValues values, split_values(family));
  OfPieGeometry out;
  out.second_points = of_pie_second_points(look, values);
  std::uint32_t last = 0;
  for (const auto& [i, v] : values.points) {
    out.total += v;
    last = std::max(last, i);
    if (std::binary_search(out.second_points.begin(), out.second_points.end(), i)) out.other_value += v;
  }
  if (!std::isfinite(out.total))
    return std::unexpected(invalid_value("chart geometry aggregate", "pie value total is nonfinite"));
  out.other_index = std::max(values.point_count, values.points.empty() ? 0u : last + 1);
  if (!(out.total > 0)) return out;
  const bool split = !out.second_points.empty();
  // The first pie, the gap and the second plot side by side, as large as
  // the plot allows, in its middle.
  const double size = std::clamp(look.second_size, 5.0, 200.0) / 100;
  const double gap = std::clamp(look.gap_width, 0.0, 500.0) / 100 * size / 2;
  const double second_width = look.bar ? size / 3 : size;
  const double across = split ? 1 + gap + second_width : 1;
  const double high = split ? std::max(1.0, size) : 1;
  const double d = std::min(plot.width / across, plot.height / high);
  if (!(d > 0)) return out;
  const double left = plot.x + (plot.width - d * across) / 2, middle = plot.y + plot.height / 2;
  out.first = {left, middle - d / 2, d, d};
  const ChartPoint centre{left + d / 2, middle};
  const double r = d / 2;
  // The "Other" slice faces the second plot, its middle at three o'clock;
  // the first pie's own points follow it clockwise.
  const double other_sweep = split ? out.other_value / out.total * kTwoPi : 0;
  double a = other_sweep / 2;
  for (const auto& [i, v] : values.points) {
    if (std::binary_search(out.second_points.begin(), out.second_points.end(), i)) continue;
    const double b = a + v / out.total * kTwoPi;
    out.pieces.push_back(pie_piece(centre, r, a, b, i, false));
    a = b;
  }
  if (!split) return out;
  out.pieces.push_back(pie_piece(centre, r, -other_sweep / 2, other_sweep / 2, out.other_index, false));
  const double x2 = left + d * (1 + gap), h2 = d * size, w2 = d * second_width;
  out.second = {x2, middle - h2 / 2, w2, h2};
  // The series lines join the "Other" slice's edges (its top and bottom,
  // when it is more than half the pie) to the second plot's top and bottom.
  const double edge = std::min(other_sweep / 2, kHalfPi);
  const ChartPoint upper = at_angle(centre, r, -edge), lower = at_angle(centre, r, edge);
  if (look.bar) {
    out.series_lines = {{upper, {x2, out.second.y}}, {lower, {x2, out.second.y + h2}}};
    // The bar's pieces from the top down, in point order.
    double y = out.second.y;
    for (const auto& [i, v] : values.points) {
      if (!std::binary_search(out.second_points.begin(), out.second_points.end(), i)) continue;
      const double h = v / out.other_value * h2;
      OfPiePiece piece;
      piece.point_index = i;
      piece.second = true;
      piece.path = {pen_to({x2, y}), rule_to({x2 + w2, y}), rule_to({x2 + w2, y + h}), rule_to({x2, y + h}),
                    shut_path()};
      piece.label_point = {x2 + w2 / 2, y + h / 2};
      piece.inner_point = {x2, y + h / 2};
      piece.outer_point = {x2 + w2, y + h / 2};
      out.pieces.push_back(std::move(piece));
      y += h;
    }
  } else {
    const ChartPoint second_centre{x2 + w2 / 2, middle};
    out.series_lines = {{upper, {second_centre.x, out.second.y}}, {lower, {second_centre.x, out.second.y + h2}}};
    // The second pie's first point faces the first pie, its middle at nine
    // o'clock; the others follow it clockwise.
    double start = 0;
    for (const auto& [i, v] : values.points)
      if (std::binary_search(out.second_points.begin(), out.second_points.end(), i)) {
        start = kHalfPi * 2 - v / out.other_value * kTwoPi / 2;
        break;
      }
    for (const auto& [i, v] : values.points) {
      if (!std::binary_search(out.second_points.begin(), out.second_points.end(), i)) continue;
      const double b = start + v / out.other_value * kTwoPi;
      out.pieces.push_back(pie_piece(second_centre, w2 / 2, start, b, i, true));
      start = b;
    }
  }
  return out;
}

ChartResult<std::vector<ChartPath>> of_pie_marks(const PlotFamily& family, const OfPieLook& look,
                                                 const PlotRect& plot, const ChartPalette& palette) {
  KAVLO_TRY_ASSIGN(OfPieGeometry geometry, build_of_pie_geometry(family, look, plot));
  std::vector<ChartPath> out;
  out.reserve(geometry.pieces.size() + geometry.series_lines.size());
  const std::optional<LinePaint>& outline = palette.outlines.empty() ? std::nullopt : palette.outlines.front();
  for (OfPiePiece& piece : geometry.pieces) {
    KAVLO_TRY_ASSIGN(const ChartColor c, point_colour(palette, 0, piece.point_index));
    ChartPath path{std::move(piece.path), c, std::nullopt, 0, {}};
    if (outline) {
      if (!outline->hidden) {
        path.stroke = ChartColor{outline->red, outline->green, outline->blue, outline->alpha};
        path.stroke_width = outline->width > 0 ? outline->width : 0.75;
        for (const double dash : outline->dash) path.dash.push_back(dash * path.stroke_width);
      }
    } else {
      // Slices are parted by a thin line of the background.
      path.stroke = ChartColor{1, 1, 1, 1};
      path.stroke_width = 0.75;
    }
    out.push_back(std::move(path));
  }
  if (look.series_lines && (!look.series_line || !look.series_line->hidden)) {
    const LinePaint paint = look.series_line.value_or(LinePaint{});
    const double width = paint.width > 0 ? paint.width : 0.75;
    std::vector<double> dash;
    for (const double d : paint.dash) dash.push_back(d * width);
    for (const auto& [from, to] : geometry.series_lines)
      out.push_back(ChartPath{{pen_to(from), rule_to(to)}, std::nullopt,
                              ChartColor{paint.red, paint.green, paint.blue, paint.alpha}, width, dash});
  }
  return out;
}

ChartResult<void> of_pie_labels(const PlotFamily& family, const OfPieLook& look, const PlotRect& plot,
                                std::vector<ChartLabel>& texts, const ChartTextStyle& style,
                                std::vector<std::string>* notes, const std::vector<SeriesLook>* looks) {
  if (family.series.empty() || (!family.data_labels && !family.series.front().data_labels)) return {};
  KAVLO_TRY_ASSIGN(const OfPieGeometry geometry, build_of_pie_geometry(family, look, plot));
  AnchorMap anchors;
  for (const OfPiePiece& p : geometry.pieces)
    anchors[{0, p.point_index}] = {p.label_point, p.inner_point, p.outer_point,
                                   {p.outer_point.x - p.inner_point.x, p.outer_point.y - p.inner_point.y}};
  // The labels are those of the first series with the "Other" point after
  // its last, its category "Other" and its value the split points' sum.
  PlotFamily labelled = family;
  labelled.series.resize(1);
  ChartSeriesModel& series = labelled.series.front();
  if (!geometry.second_points.empty()) {
    KAVLO_TRY_ASSIGN(auto categories, collect_series_category_texts(series, std::nullopt, notes));
    StringReference names;
    for (auto& [i, text] : categories) {
      if (i >= geometry.other_index) continue;
      names.cache.point_indexes.push_back(i);
      names.texts.push_back(std::move(text));
    }
    names.cache.point_indexes.push_back(geometry.other_index);
    names.texts.emplace_back(kOtherCategory);
    names.cache.point_count = geometry.other_index + 1;
    series.category_source = ChartDataSource{std::move(names), {}, {}};
    if (auto* values = std::get_if<NumberReference>(&series.value_source.reference)) {
      const SeriesValues read = read_number_cache(*values);
      values->values.clear();
      values->cache.point_indexes.clear();
      values->cache.points.clear();
      for (const auto& [i, v] : read.points) {
        if (i >= geometry.other_index) continue;
        values->cache.point_indexes.push_back(i);
        values->values.push_back(v);
      }
      values->cache.point_indexes.push_back(geometry.other_index);
      values->values.push_back(geometry.other_value);
      values->cache.point_count = geometry.other_index + 1;
    }
  }
  return append_point_labels(labelled, anchors, texts, style, notes, looks, geometry.total);
}

}  // namespace kavlo::chart
