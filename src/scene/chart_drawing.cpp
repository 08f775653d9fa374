/*
 * Turns a chart model into positioned page items: paths, clipped marks, glyph runs and picture
 * fills. draw_native_chart drives it: it settles the theme and colour map, lets
 * prepare_chart_views reduce the chart to one drawable view, resolves paints into plain colours,
 * has chart::build_chart_drawing lay everything out and wraps the result in paint order. The
 * layout asks back for label widths through a callback that shapes text just as the final labels
 * are shaped, so both agree. The views point into themselves and must stay in place until drawing
 * ends. Failures travel up as text and end the drawing.
 */
#include "scene/chart_drawing.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "chart/geometry.h"
#include "chart/geometry_surface.h"
#include "chart/look.h"
#include "dml/theme/theme.h"
#include "opc/package.h"
#include "opc/relationships.h"
#include "scene/page_model.h"
#include "scene/style.h"
#include "text/fonts/coverage.h"
#include "text/fonts/font_database.h"
#include "text/shaping.h"

namespace kavlo::scene {

namespace {

using ChartFailure = std::unexpected<std::string>;

// k is the zero-based position in the family, not the file's own c:idx. For k = 2 and the word
// "fill" the message is about "c:ser[2] direct fill paint".
std::string paint_failure(std::size_t k, std::string_view word, std::string value) {
  return chart::format_chart_error(chart::invalid_value(
      "c:ser[" + std::to_string(k) + "] direct " + std::string(word) + " paint", std::move(value)));
}

chart::ChartColor to_chart(const ColorRgba& c) { return {c.red, c.green, c.blue, c.alpha}; }

// The text a chart paint message gives a colour that does not resolve: the
// colour error's own text ("no concrete colour is available for: accent1"),
// without the scene builder's framing.
std::string colour_failure_text(const SceneStyleError& error) {
  // Only an UnresolvedValue carries a bare message of its own; the other alternatives of the error
  // go through the general description.
  if (const auto* value = std::get_if<UnresolvedValue>(&error)) return value->message;
  return describe_style_reference_error(error);
}

// The colour of series (or varied point) k of n in a chart style's palette:
// the accents in turn, or shades of one accent (or grey) from dark to light.
std::expected<chart::ChartColor, std::string> style_colour(const SceneContext& context, int palette, std::size_t k,
                                                           std::size_t n);

// Palette 0 cycles through the six accents; a non-zero palette is handed to style_colour, the one
// case in which n matters. The two defaults therefore give the plain accent cycle.
std::expected<chart::ChartColor, std::string> accent_colour(const SceneContext& context, std::size_t k,
                                                            int palette = 0, std::size_t n = 1) {
  // This must come before the cycle arithmetic below, since style_colour does its own darkening
  // and lightening and the two must not add up.
  if (palette != 0) return style_colour(context, palette, k, n);
  dml::ColorChoice accent;
  accent.value = dml::SchemeColor{"accent" + std::to_string(k % 6 + 1)};
  auto c = resolve_scene_color(context, accent);
  if (!c)
    return std::unexpected(chart::format_chart_error(chart::invalid_value(
        "c:ser[" + std::to_string(k) + "] theme accent", colour_failure_text(c.error()))));
  chart::ChartColor out = to_chart(*c);
  // Past the sixth, the accents come again darker, then lighter.
  const std::size_t cycle = (k / 6) % 3;
  // k = 0 to 5 take the accents unchanged. k = 7 is accent2 in cycle 1, each channel times 0.6; k
  // = 13 is accent2 in cycle 2, times 0.8 plus 0.2, so a channel of 0.5 becomes 0.3 and then 0.6.
  // From k = 18 the colours repeat.
  const double f = cycle == 1 ? 0.6 : cycle == 2 ? 0.8 : 1.0;
  const double lift = cycle == 2 ? 0.2 : 0.0;
  out.red = out.red * f + lift;
  out.green = out.green * f + lift;
  out.blue = out.blue * f + lift;
  return out;
}

std::expected<chart::ChartColor, std::string> style_colour(const SceneContext& context, int palette, std::size_t k,
                                                           std::size_t n) {
  // The grey stands for every palette outside 1 to 6, which thus needs no theme and cannot fail.
  chart::ChartColor base{0.5, 0.5, 0.5, 1};
  if (palette >= 1 && palette <= 6) {
    dml::ColorChoice accent;
    accent.value = dml::SchemeColor{"accent" + std::to_string(palette)};
    auto c = resolve_scene_color(context, accent);
    if (!c)
      return std::unexpected(chart::format_chart_error(chart::invalid_value(
          "c:ser[" + std::to_string(k) + "] theme accent", describe_style_reference_error(c.error()))));
    base = to_chart(*c);
  }
  // Besides leaving a lone series unshaded, this keeps n - 1 below from being zero.
  if (n <= 1) return base;
  // From a third darker to half way to white.
  const double f = -0.3 + 0.8 * static_cast<double>(k % n) / static_cast<double>(n - 1);
  // A negative f scales towards black, a positive one moves towards white, and both keep a channel
  // within 0 to 1. With n = 5 the factors are -0.3, -0.1, 0.1, 0.3 and 0.5, so a channel of 0.5
  // runs from 0.35 to 0.75.
  auto shade = [f](double v) { return f < 0 ? v * (1 + f) : v + (1 - v) * f; };
  return chart::ChartColor{shade(base.red), shade(base.green), shade(base.blue), 1};
}

// The colour of a series paint, its failure in the chart paint messages: a
// scheme colour that names no theme slot (phClr, a misspelt name) says so.
std::expected<chart::ChartColor, std::string> paint_colour(const SceneContext& context, const dml::ColorChoice& color,
                                                           std::size_t k, std::string_view word) {
  // Scheme colours are checked before they are resolved so that the message can say which step
  // failed: the name itself, or the theme slot behind it. Other kinds of colour go straight to the
  // resolver.
  if (const auto* scheme = std::get_if<dml::SchemeColor>(&color.value)) {
    static constexpr std::string_view kSlots[] = {"dk1",     "lt1",     "dk2",     "lt2",     "bg1",     "tx1",
                                                  "bg2",     "tx2",     "accent1", "accent2", "accent3", "accent4",
                                                  "accent5", "accent6", "hlink",   "folHlink"};
    if (std::find(std::begin(kSlots), std::end(kSlots), scheme->name) == std::end(kSlots))
      return std::unexpected(
          paint_failure(k, word, "no concrete theme slot is available for scheme colour " + scheme->name));
    // The theme slot it names must hold a concrete colour: an sRGB one, or
    // a system colour with its last colour.
    if (context.theme != nullptr) {
      // A name such as accent1 leads to its slot directly. A name listed in kMappedSchemeNames
      // goes through the colour map instead, which replaces the slot found first. The name's
      // position in that list is also its index in color_map.slots, so the two must keep the same
      // order.
      std::optional<dml::ThemeColorSlot> slot = dml::theme_color_slot(scheme->name);
      const auto mapped = std::find(dml::kMappedSchemeNames.begin(), dml::kMappedSchemeNames.end(), scheme->name);
      if (mapped != dml::kMappedSchemeNames.end())
        slot = context.color_map.slots[static_cast<std::size_t>(mapped - dml::kMappedSchemeNames.begin())];
      if (slot) {
        const dml::ColorChoice& held =
            context.theme->elements.color_scheme.slots[static_cast<std::size_t>(*slot)].color;
        const auto* system = std::get_if<dml::SystemColor>(&held.value);
        // A system colour counts as concrete only with its last colour recorded, because nothing
        // here asks the running system for its colours.
        if (!std::holds_alternative<dml::RgbColor>(held.value) && !(system && system->last_color))
          return std::unexpected(chart::format_chart_error(
              chart::invalid_value("a:clrScheme/a:" + std::string(dml::theme_color_slot_name(*slot)),
                                   "selected theme slot has no concrete sRGB or system fallback colour")));
      }
    }
  }
  auto c = resolve_scene_color(context, color);
  if (!c) return std::unexpected(paint_failure(k, word, colour_failure_text(c.error())));
  return to_chart(*c);
}

// The colour of series (or varied point) k of n in a chart colour style:
// its colours in turn, each round in its next variation; the other methods
// shade its first colour from dark to light.
std::expected<chart::ChartColor, std::string> colour_style_colour(const SceneContext& context,
                                                                  const chart::ChartColourStyle& style, std::size_t k,
                                                                  std::size_t n) {
  // A style used with any method needs at least one colour: the cycle divides by their number and
  // the other methods take the first.
  const bool cycle = style.method == "cycle";
  dml::ColorChoice choice = style.colours[cycle ? k % style.colours.size() : 0];
  if (cycle && !style.variations.empty()) {
    // The variation moves on once per full round of colours. With 6 colours and 3 variations, k =
    // 8 takes colour 2 in variation 1, and k = 18 is back at colour 0 in variation 0.
    const auto& variation = style.variations[(k / style.colours.size()) % style.variations.size()];
    // The variation's transforms go after the colour's own, so they act on the colour as already
    // adjusted. The choice is a copy, which leaves the style itself unchanged for the next series.
    choice.transforms.insert(choice.transforms.end(), variation.begin(), variation.end());
  }
  auto c = resolve_scene_color(context, choice);
  if (!c)
    return std::unexpected(chart::format_chart_error(chart::invalid_value(
        "c:ser[" + std::to_string(k) + "] chart colour style", describe_style_reference_error(c.error()))));
  chart::ChartColor out = to_chart(*c);
  if (cycle || n <= 1) return out;
  // The same ramp as in style_colour, from 0.3 darker to half way to white, but here the resolved
  // colour's alpha is kept.
  const double f = -0.3 + 0.8 * static_cast<double>(k % n) / static_cast<double>(n - 1);
  auto shade = [f](double v) { return f < 0 ? v * (1 + f) : v + (1 - v) * f; };
  return chart::ChartColor{shade(out.red), shade(out.green), shade(out.blue), out.alpha};
}

// The solid colour of a fill, nullopt for no fill; a paint the chart
// marks do not draw is an error in the chart paint messages.
std::expected<std::optional<chart::ChartColor>, std::string> solid_colour(const SceneContext& context,
                                                                          const dml::FillChoice& fill, std::size_t k,
                                                                          std::string_view word) {
  switch (dml::fill_kind(fill)) {
    // No fill is a stated paint, not a missing one: it comes back as a colour with alpha 0.
    // Callers thus see a value, do not fall back to an automatic colour, and can tell it by its
    // alpha.
    case dml::FillKind::None: return chart::ChartColor{0, 0, 0, 0};
    case dml::FillKind::Gradient: {
      // A gradient mark is drawn in its middle stop's colour.
      const auto& gradient = std::get<dml::GradientFill>(fill);
      if (gradient.stops.empty()) return std::unexpected(paint_failure(k, word, "unsupported gradient paint"));
      // The index rounds up for an even count: of 2 stops it is the second, of 3 the second, of 4
      // the third. Stops are taken in document order, not by position.
      const auto& stop = gradient.stops[gradient.stops.size() / 2];
      if (!stop.color.color) return std::unexpected(paint_failure(k, word, "unsupported gradient paint"));
      auto c = paint_colour(context, *stop.color.color, k, word);
      if (!c) return std::unexpected(std::move(c.error()));
      return std::optional<chart::ChartColor>(*c);
    }
    case dml::FillKind::Pattern: return std::unexpected(paint_failure(k, word, "unsupported pattern paint"));
    case dml::FillKind::Picture: return std::unexpected(paint_failure(k, word, "unsupported picture paint"));
    case dml::FillKind::Solid: break;
  }
  const auto& solid = std::get<dml::FillColor>(fill);
  // A solid fill element may be empty, and there is then nothing to resolve.
  if (!solid.color) return std::unexpected(paint_failure(k, word, "solid fill has no colour choice"));
  auto c = paint_colour(context, *solid.color, k, word);
  if (!c) return std::unexpected(std::move(c.error()));
  return std::optional<chart::ChartColor>(*c);
}

// The paint of a chart line (an axis or gridlines) from its c:spPr; nullopt
// where the file is silent or paints it in what lines do not take.
std::optional<chart::LinePaint> chart_line_paint(const SceneContext& context,
                                                 const std::optional<dml::ShapeProperties>& properties) {
  // Unlike solid_colour this never fails. Whatever cannot be turned into a line paint gives
  // nullopt, and the drawing then falls back to its own choice for the line.
  if (!properties || !properties->content().line) return std::nullopt;
  const dml::LineProperties& line = *properties->content().line;
  chart::LinePaint out;
  // Line widths are in EMU, 12700 to the point: a w of 25400 gives 2.
  if (line.w) out.width = *line.w / 12700.0;
  out.dash = line_dash_units(line);
  // A line that states a width or dash but no fill also gives nullopt, so the two values just read
  // are dropped with it.
  if (!line.fill) return std::nullopt;
  // An explicit no-fill line has to stay apart from a silent one: it returns a paint marked
  // hidden, where silence returns nullopt.
  if (dml::fill_kind(*line.fill) == dml::FillKind::None) {
    out.hidden = true;
    return out;
  }
  const auto* solid = std::get_if<dml::FillColor>(&*line.fill);
  if (!solid || !solid->color) return std::nullopt;
  auto c = resolve_scene_color(context, *solid->color);
  if (!c) return std::nullopt;
  out.red = c->red;
  out.green = c->green;
  out.blue = c->blue;
  out.alpha = c->alpha;
  return out;
}

// The palette of a family: each series' fill (its own, else its outline's,
// else the theme accent of its position), line colour and width, its
// points' own fills and its markers' fill; the varied point colours.
std::expected<chart::ChartPalette, std::string> chart_palette(const SceneContext& context,
                                                              const chart::PlotFamily& family,
                                                              const chart::ChartLook& look,
                                                              const chart::ChartColourStyle* colour_style,
                                                              std::size_t first = 0, std::size_t total = 0) {
  // The per-series vectors of the palette run in parallel: each pass of the loop adds exactly one
  // entry to each, even an empty one, so that index k means the same series in all of them.
  chart::ChartPalette palette;
  const std::size_t n = family.series.size();
  // A colour style part, where the chart has one, colours what its own
  // paints leave; else the palette of its c:style. The series of a
  // combination's later family take the colours after the earlier ones'.
  auto automatic = [&](std::size_t k, std::size_t count) {
    // A colour style part wins over the c:style palette altogether; the two are not mixed. count
    // is the number of colours the shades are spread over, and has no effect when colours are
    // cycled.
    return colour_style ? colour_style_colour(context, *colour_style, k, count)
                        : accent_colour(context, k, chart::style_palette(look.style), count);
  };
  for (std::size_t k = 0; k < n; ++k) {
    const chart::ChartSeriesModel& series = family.series[k];
    double width = 0;
    std::vector<double> dash;
    std::optional<chart::LinePaint> outline;
    // This is kept beside own_line because it is more lenient and knows more: it carries width,
    // dash and the hidden flag, and is nullopt for a gradient line, where own_line takes the
    // middle stop's colour.
    if (series.shape_properties) outline = chart_line_paint(context, series.shape_properties);
    // The series' own paints first: the accent is only asked for when they
    // leave a colour to it.
    std::optional<chart::ChartColor> own_fill, own_line;
    if (series.shape_properties) {
      const auto& content = series.shape_properties->content();
      if (content.fill) {
        auto c = solid_colour(context, *content.fill, k, "fill");
        if (!c) return std::unexpected(std::move(c.error()));
        own_fill = *c;
      }
      if (content.line && content.line->fill) {
        auto c = solid_colour(context, *content.line->fill, k, "line");
        if (!c) return std::unexpected(std::move(c.error()));
        own_line = *c;
      }
      // The width and dash are read even if the line states no fill, so a series can have a thick
      // line in an automatic colour. A width of 0 means that none was stated.
      if (content.line && content.line->w) width = *content.line->w / 12700.0;
      if (content.line) dash = line_dash_units(*content.line);
    }
    chart::ChartColor accent_value{};
    if (!own_fill && !own_line) {
      // first moves a later family of a combination past the colours already taken, and total
      // spreads shades over all its series. With the defaults of 0 this is simply series k of n.
      auto accent = automatic(first + k, std::max(total, n));
      if (!accent) return std::unexpected(std::move(accent.error()));
      accent_value = *accent;
    }
    // Fill and line borrow from each other before the accent is used. A series with only a red
    // line gets red for both; one with a stated no-fill and no line colour gets a transparent
    // value for both.
    const chart::ChartColor fill = own_fill ? *own_fill : own_line ? *own_line : accent_value;
    const chart::ChartColor line = own_line ? *own_line : own_fill ? *own_fill : accent_value;
    palette.series.push_back(fill);
    palette.lines.push_back(line);
    palette.line_widths.push_back(width);
    palette.line_dashes.push_back(std::move(dash));
    palette.outlines.push_back(std::move(outline));
    std::map<std::uint32_t, chart::ChartColor> points;
    std::optional<chart::ChartColor> marker;
    // The look may describe fewer series than the family holds; the rest get an empty point map
    // and no marker.
    if (k < look.series.size()) {
      for (const auto& [idx, properties] : look.series[k].points) {
        const auto& content = properties.content();
        // A point's own fill comes first, then its line's fill, which is what a point of a line
        // chart usually states. A point with neither is left out and keeps the series' colour.
        const dml::FillChoice* f = content.fill ? &*content.fill
                                   : content.line && content.line->fill ? &*content.line->fill
                                                                        : nullptr;
        if (!f) continue;
        auto c = solid_colour(context, *f, k, "fill");
        // A point or marker paint that does not resolve is passed over, while the same failure in
        // the series' own paint ends the palette.
        if (c && *c) points.emplace(idx, **c);
      }
      if (const auto& m = look.series[k].marker; m && m->shape_properties && m->shape_properties->content().fill) {
        auto c = solid_colour(context, *m->shape_properties->content().fill, k, "fill");
        if (c && *c) marker = **c;
      }
    }
    palette.points.push_back(std::move(points));
    palette.markers.push_back(marker);
  }
  // The largest point count over all the series, taken from the stated cache count or the values
  // held, whichever is greater, since a cache may leave points out.
  std::size_t points = 0;
  for (const auto& series : family.series)
    if (const auto* values = std::get_if<chart::NumberReference>(&series.value_source.reference))
      points = std::max<std::size_t>(points, std::max<std::size_t>(values->cache.point_count, values->values.size()));
  // A pie-of-pie's "Other" slice takes the colour after its points'.
  if (look.of_pie) ++points;
  const int palette_kind = chart::style_palette(look.style);
  const bool cycled = colour_style ? colour_style->method == "cycle" : palette_kind == 0;
  // Cycled accents repeat after 6 accents in 3 shades, hence 18. Shades depend on how many there
  // are, so a pie of 5 points asks for exactly 5; the clamp keeps at least one entry and bounds
  // the work for a very long series.
  const std::size_t varied = cycled ? 18 : std::clamp<std::size_t>(points, 1, 256);
  // Varied colours start at 0 even in a later family of a combination: they belong to points, not
  // to the positions of series.
  for (std::size_t k = 0; k < varied; ++k) {
    auto c = automatic(k, varied);
    if (!c) return std::unexpected(std::move(c.error()));
    palette.varied.push_back(*c);
  }
  return palette;
}

// A label request measured and shaped: the face found for its family (with
// the fallback faces for characters the family lacks), at its size.
std::expected<PositionedGlyphs, std::string> measure_label(const SceneContext& context, text::FontDatabase& fonts,
                                                           const chart::ChartLabel& label) {
  std::string family = label.family;
  // A leading plus marks a reference to a theme font, such as +mn-lt, which has to be replaced by
  // a real family name before the font lookup. With no theme the name is passed on as it stands.
  if (!family.empty() && family.front() == '+' && context.theme) family = resolve_theme_typeface(*context.theme, family);
  // The label's text takes part in the choice of face, so two labels of the same family may end up
  // in different faces.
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
  double width = 0;
  // The advances are summed after shaping, so the width includes whatever shaping did to the
  // glyphs.
  for (const double a : glyphs.x_advances) width += a;
  const double shift = label.align == chart::LabelAlign::Centre ? width / 2
                       : label.align == chart::LabelAlign::End  ? width
                                                                : 0;
  // The label's x is its anchor, and the pen starts left of it by the shift. At x = 100 and a
  // width of 40, a centred label starts at 80, one aligned to its end at 60, any other at 100.
  glyphs.origin = {label.x - shift, label.y};
  glyphs.font_size = label.size;
  // Chart text is the theme's text colour unless it states its own.
  dml::ColorChoice text_colour;
  text_colour.value = dml::SchemeColor{"tx1"};
  auto colour = resolve_scene_color(context, label.color ? *label.color : text_colour);
  // An unresolved text colour falls back to opaque black instead of failing, so the label stays
  // readable and the chart is still drawn.
  glyphs.color = colour ? *colour : ColorRgba{0, 0, 0, 1};
  glyphs.font_id = *face;
  return glyphs;
}

double label_width(const PositionedGlyphs& glyphs) {
  double w = 0;
  for (const double a : glyphs.x_advances) w += a;
  return w;
}

// A chart paint (c:spPr of the chart space or plot area) over a rectangle:
// its fill and its outline, in the rectangle's own coordinates. A picture
// fill goes to `pictures`, beneath what follows in `out`, its blip related
// through the chart part's relationships.
void append_area_paint(const SceneContext& context, const dml::ShapeProperties& properties, const chart::PlotRect& r,
                       std::string_view what, const ChartPartResources* resources, std::vector<PageItem>& out,
                       std::vector<DrawingPicture>& pictures, std::vector<std::string>& diagnostics) {
  const auto& content = properties.content();
  TransformGroup group;
  // The group carries the offset, so the path and its paint are built from 0, 0 and know only the
  // rectangle's size.
  group.transform = {1, 0, 0, 1, r.x, r.y};
  const GeometryPath box = rectangle_path(0, 0, r.width, r.height);
  Path path{box.segments, box.fill_rule, std::nullopt, std::nullopt};
  if (content.fill && dml::fill_kind(*content.fill) == dml::FillKind::Picture) {
    // Without the chart part's relationships the blip's id leads nowhere, so the picture is
    // reported and left out; the outline below is still drawn.
    if (!resources) {
      diagnostics.push_back("chart " + std::string(what) + " fill is not drawn: picture fill media");
    } else {
      auto outcome = resolve_part_picture_fill(std::get<dml::PictureFill>(*content.fill), resources->targets, "chart",
                                               "shape");
      if (auto* picture = std::get_if<PictureFill>(&outcome))
        pictures.push_back(DrawingPicture{std::move(*picture), PageRect{r.x, r.y, r.width, r.height}, out.size()});
      else
        diagnostics.push_back("chart " + std::string(what) + " fill is not drawn: " +
                              std::get<PictureDiagnostic>(outcome).message);
    }
  } else if (content.fill) {
    auto outcome = resolve_fill_paint(context, *content.fill, r.width, r.height);
    // An outcome that is neither painted nor unsupported, such as no fill, leaves the path
    // unfilled without a note.
    if (auto* painted = std::get_if<Painted>(&outcome)) path.fill = std::move(painted->paint);
    else if (auto* unsupported = std::get_if<Unsupported>(&outcome))
      diagnostics.push_back("chart " + std::string(what) + " fill is not drawn: " + std::string(unsupported->feature));
  }
  if (content.line && content.line->fill) {
    auto outcome = resolve_fill_paint(context, *content.line->fill, r.width, r.height);
    if (auto* painted = std::get_if<Painted>(&outcome)) {
      const double line_width = content.line->w ? *content.line->w / 12700.0 : 0.75;
      std::vector<double> dash = line_dash_units(*content.line);
      for (double& d : dash) d *= line_width;
      path.stroke = Stroke{dash.empty() ? std::nullopt : std::optional(std::move(dash)), std::move(painted->paint),
                           line_width, 0, 0};
    }
  }
  // With nothing to paint no item is added. A picture fill has already recorded out.size() as its
  // place, so an outline added now is painted above it.
  if (!path.fill && !path.stroke) return;
  group.children.push_back(PageItem{std::move(path)});
  out.push_back(PageItem{std::move(group)});
}

// Consumes the path: segments and dash are moved out. An empty dash becomes nullopt, which means a
// continuous stroke.
PageItem page_path(chart::ChartPath&& path) {
  Path out;
  out.segments = std::move(path.segments);
  if (path.fill) out.fill = Paint{SolidPaint{path.fill->red, path.fill->green, path.fill->blue, path.fill->alpha}};
  if (path.stroke)
    out.stroke = Stroke{path.dash.empty() ? std::nullopt : std::optional(std::move(path.dash)),
                        SolidPaint{path.stroke->red, path.stroke->green, path.stroke->blue, path.stroke->alpha},
                        path.stroke_width, 0, 0};
  return PageItem{std::move(out)};
}

// Moves the paths over in their order, which is their paint order, and clears the list so that no
// moved-from path can be drawn again.
void append_paths(std::vector<chart::ChartPath>& paths, std::vector<PageItem>& out) {
  for (auto& p : paths) out.push_back(page_path(std::move(p)));
  paths.clear();
}

}  // namespace

// Takes the first internal relationship of the colour style type and looks no further: if its part
// is absent or does not read, the chart has no colour style and its c:style palette applies.
std::optional<chart::ChartColourStyle> chart_colour_style(const opc::Package& package, std::string_view chart_part) {
  const opc::RelationshipSet* set = package.relationship_set(chart_part);
  if (!set) return std::nullopt;
  for (const opc::Relationship& r : set->relationships) {
    // Only the end of the type is compared, so the namespace in front of it does not matter.
    // External targets are passed over, as nothing outside the package is read.
    if (opc::is_external_target_mode(r) || !r.type.ends_with("/chartColorStyle")) continue;
    const base::SharedBytes* bytes = package.part_bytes(opc::resolve_relationship_target(chart_part, r.target));
    if (!bytes) return std::nullopt;
    return chart::read_chart_colour_style(bytes->view());
  }
  return std::nullopt;
}

// Collects what lies beside the chart part in the package: colour style, theme override and
// relationship targets. Each may be absent, and none of them can make this fail.
ChartPartResources read_chart_part_resources(const opc::Package& package, std::string_view chart_part,
                                             const dml::theme::Theme* page_theme) {
  ChartPartResources out;
  out.colour_style = chart_colour_style(package, chart_part);
  if (const opc::RelationshipSet* set = package.relationship_set(chart_part))
    for (const opc::Relationship& r : set->relationships) {
      if (opc::is_external_target_mode(r) || !r.type.ends_with("/themeOverride")) continue;
      // The page's theme is handed to the reader along with the override, and the result is used
      // as a complete theme in place of the page's.
      if (const base::SharedBytes* bytes = package.part_bytes(opc::resolve_relationship_target(chart_part, r.target)))
        out.theme = chart::read_theme_override(bytes->view(), page_theme);
      // The first override relationship decides, even when its part is not in the package.
      break;
    }
  out.targets = part_relationship_targets(package, chart_part);
  return out;
}

namespace {

// The chart as it is drawn: a 3-D family read flat (or in depth), a bubble
// chart as its scatter, points whose numbers are not finite taken out,
// dates on their timeline, text x values at their positions. Each step
// that changes the chart keeps its own copy.
struct ChartViews {
  // The element name of the 3-D family that was read flat, for example pie3DChart; it stays empty
  // when the chart was not flattened.
  std::string flattened;
  // At most one of the first five is set, as each is tried only if those before it gave nothing.
  // The last three are later steps and may each follow any of them.
  std::optional<chart::ChartSpace> flat, bubbles, stock, of_pie, surface, finite, timeline, positioned;
  std::vector<chart::ChartSpace> combination;  // one view per family of a combination
  std::optional<chart::ChartSpace> levelled;
  chart::CategoryLevels category_levels;
  chart::BubbleLook bubble_sizes;
  chart::StockLook stock_marks;
  chart::OfPieLook of_pie_split;
  chart::SurfaceLook surface_look;
  std::vector<chart::SkippedChartPoint> skipped;
  // The view to draw. It points to one of the optionals above or to the chart that was read, so
  // this struct must not be copied or moved once prepared, and the chart read must outlive it.
  const chart::ChartSpace* chart = nullptr;
  bool depth_axis = false;  // the chart as read labels its depth axis
  bool in_depth() const { return flat.has_value(); }
};

// Fills v in two stages: first the kind of chart picks one starting view, then each clean-up step
// works on the result of the step before. A step that changes nothing returns no copy, and the
// next one reads the earlier view.
std::expected<void, std::string> prepare_chart_views(const chart::ChartSpace& read, ChartViews& v) {
  std::string flat_error;
  v.flat = chart::flat_chart_view(read, v.flattened, &flat_error);
  // No view and no message means that the chart is not of this kind and the next is tried; no view
  // with a message means that it is but cannot be drawn, which ends the preparation. The
  // pie-of-pie step below works the same way.
  if (!v.flat && !flat_error.empty()) return ChartFailure(std::move(flat_error));
  // This has to be asked of the chart as read, since the flat view no longer has the depth.
  if (v.flat) v.depth_axis = chart::depth_axis_shown(read);
  if (!v.flat) v.bubbles = chart::bubble_chart_view(read, v.bubble_sizes);
  if (!v.flat && !v.bubbles) v.stock = chart::stock_chart_view(read, v.stock_marks);
  if (!v.flat && !v.bubbles && !v.stock) {
    std::string split_error;
    v.of_pie = chart::of_pie_chart_view(read, v.of_pie_split, &split_error);
    if (!v.of_pie && !split_error.empty()) return ChartFailure(std::move(split_error));
  }
  if (!v.flat && !v.bubbles && !v.stock && !v.of_pie) v.surface = chart::surface_chart_view(read, v.surface_look);
  if (!v.flat && !v.bubbles && !v.stock && !v.of_pie && !v.surface) {
    // A combination is drawn as its first family with the others beside
    // it, each without its points that are not finite.
    v.combination = chart::combination_views(read);
    // Starts at 1 because the first view goes through the same step below as the source. Filtering
    // it here as well would do the work twice.
    for (std::size_t k = 1; k < v.combination.size(); ++k)
      if (auto finite = chart::without_nonfinite_points(v.combination[k], v.skipped)) v.combination[k] = std::move(*finite);
  }
  const chart::ChartSpace& source = v.flat       ? *v.flat
                                    : v.bubbles  ? *v.bubbles
                                    : v.stock    ? *v.stock
                                    : v.of_pie   ? *v.of_pie
                                    : v.surface  ? *v.surface
                                    : !v.combination.empty() ? v.combination.front()
                                                             : read;
  v.finite = chart::without_nonfinite_points(source, v.skipped);
  const chart::ChartSpace& finite = v.finite ? *v.finite : source;
  // One date axis is enough to put the whole chart on a timeline, so the search stops at the
  // first. The step follows the removal of points that are not finite, which keeps them from
  // having any part in the timeline.
  for (const chart::ChartAxis& axis : finite.chart.plot_area.axes)
    if (axis.kind == chart::AxisKind::Date) {
      v.timeline = chart::on_date_timeline(finite, chart::read_chart_look(finite));
      break;
    }
  const chart::ChartSpace& dated = v.timeline ? *v.timeline : finite;
  v.positioned = chart::with_scatter_positions(dated);
  const chart::ChartSpace& placed = v.positioned ? *v.positioned : dated;
  // Multi-level categories are drawn in their levels.
  v.levelled = chart::with_category_levels(placed, v.category_levels);
  // When no levels were found the pointer goes to the last changed copy, or to the chart read if
  // no step changed it.
  v.chart = v.levelled ? &*v.levelled : &placed;
  return {};
}

// A surface's look, its bands each filled as its c:bandFmt says, else in
// the chart style's colour of its place.
std::expected<chart::SurfaceLook, std::string> surface_look(const SceneContext& context, const chart::ChartSpace& chart,
                                                            chart::ChartLook& look,
                                                            const chart::ChartColourStyle* colour_style,
                                                            chart::SurfaceLook surface, double height) {
  // Has to come first: it completes the surface, and the band edges counted below are read from it
  // afterwards.
  if (auto prepared = chart::prepare_surface_look(chart, look, surface, height * 0.75); !prepared)
    return std::unexpected(chart::format_chart_error(prepared.error()));
  // Edges bound the bands, so 5 edges make 4 bands. The preparation must have left at least one
  // edge, or the subtraction would wrap around.
  const std::size_t bands = surface.edges.size() - 1;
  for (std::size_t k = 0; k < bands; ++k) {
    const auto own = surface.band_properties.find(static_cast<std::uint32_t>(k));
    std::optional<chart::ChartColor> fill;
    bool hidden = false;
    if (own != surface.band_properties.end() && own->second.content().fill) {
      auto c = solid_colour(context, *own->second.content().fill, k, "fill");
      if (!c) return std::unexpected(std::move(c.error()));
      if (*c) fill = **c;
      // A stated no-fill hides the band. It must not be taken for a missing fill, which would give
      // it the automatic colour below.
      hidden = !fill || fill->alpha == 0;  // a:noFill
    }
    if (!fill && !hidden) {
      auto c = colour_style ? colour_style_colour(context, *colour_style, k, bands)
                            : accent_colour(context, k, chart::style_palette(look.style), bands);
      if (!c) return std::unexpected(std::move(c.error()));
      fill = *c;
    }
    chart::LinePaint paint;
    if (fill) paint = {fill->red, fill->green, fill->blue, fill->alpha, 0, false, {}};
    paint.hidden = hidden;
    // One fill and one line per band, in band order, so that both lists are indexed by the band
    // number; a hidden band still adds its entry.
    surface.fills.push_back(std::move(paint));
    surface.lines.push_back(own != surface.band_properties.end() && own->second.content().line
                                ? chart_line_paint(context, own->second)
                                : std::nullopt);
  }
  return surface;
}

// What the drawing takes besides the chart: its look with the paints the
// page resolves (axis lines, gridlines, floor and walls), its palette.
std::expected<chart::ChartDrawingInputs, std::string> drawing_inputs(const SceneContext& context, const ChartViews& v,
                                                                     const chart::PlotFamily& family,
                                                                     const chart::ChartColourStyle* colour_style,
                                                                     double height) {
  // The look is read from the prepared view, not from the chart as read, so its series and axes
  // match the geometry that is drawn.
  const chart::ChartSpace& chart = *v.chart;
  chart::ChartDrawingInputs inputs;
  inputs.look = chart::read_chart_look(chart);
  inputs.look.depth_flattened = v.flat.has_value();
  if (v.bubbles) inputs.look.bubbles = v.bubble_sizes;
  inputs.look.category_levels = v.category_levels;
  if (v.stock) {
    // A stock chart's bars are filled as their paints say (a fill's colour
    // as a paint).
    chart::StockLook stock = v.stock_marks;
    // A fill that does not resolve gives nullopt here instead of an error. The 0 merely fills the
    // series number of a message that is dropped.
    auto fill_paint = [&](const std::optional<dml::ShapeProperties>& paint) -> std::optional<chart::LinePaint> {
      if (!paint || !paint->content().fill) return std::nullopt;
      auto c = solid_colour(context, *paint->content().fill, 0, "fill");
      if (!c || !*c) return std::nullopt;
      chart::LinePaint out;
      out.red = (*c)->red;
      out.green = (*c)->green;
      out.blue = (*c)->blue;
      out.alpha = (*c)->alpha;
      out.hidden = (*c)->alpha == 0;
      return out;
    };
    stock.up_fill = fill_paint(stock.up_properties);
    stock.down_fill = fill_paint(stock.down_properties);
    stock.high_low_line = chart_line_paint(context, stock.high_low_properties);
    inputs.look.stock = std::move(stock);
  }
  if (v.of_pie) {
    // A pie-of-pie or bar-of-pie's series lines in their paint.
    chart::OfPieLook split = v.of_pie_split;
    split.series_line = chart_line_paint(context, split.series_line_properties);
    inputs.look.of_pie = std::move(split);
  }
  if (v.surface) {
    // Works on a copy of the prepared surface and also takes the look by reference, so it must run
    // after the look is read and before the palette uses it.
    auto surface = surface_look(context, chart, inputs.look, colour_style, v.surface_look, height);
    if (!surface) return std::unexpected(std::move(surface.error()));
    inputs.look.surface = std::move(*surface);
  }
  // A 3-D family is drawn in depth.
  if (v.in_depth() || (v.surface && v.surface_look.depth)) {
    inputs.look.depth = chart::read_depth_look(chart, v.flattened == "pie3DChart");
    inputs.look.depth->depth_axis_labels = v.depth_axis;
    auto wall = [&](const std::optional<dml::ShapeProperties>& paint) -> std::optional<chart::ChartColor> {
      if (!paint || !paint->content().fill) return std::nullopt;
      auto c = solid_colour(context, *paint->content().fill, 0, "fill");
      if (!c || !*c) return std::nullopt;
      return **c;
    };
    // In the order floor, side wall, back wall. Each is nullopt where the file states no fill or
    // one that does not resolve.
    inputs.walls = {wall(inputs.look.depth->floor), wall(inputs.look.depth->side_wall),
                    wall(inputs.look.depth->back_wall)};
  }
  const auto& axes = chart.chart.plot_area.axes;
  // The look's axes are matched to the plot area's by index, and the shorter list ends the loop.
  // Gridline paint is set only where the axis has major gridlines.
  for (std::size_t k = 0; k < axes.size() && k < inputs.look.axes.size(); ++k) {
    inputs.look.axes[k].line = chart_line_paint(context, axes[k].shape_properties);
    if (axes[k].major_gridlines)
      inputs.look.axes[k].gridlines = chart_line_paint(context, axes[k].major_gridlines->shape_properties);
  }
  // Counts the series of every family before any colour is chosen, because shades are spread over
  // the whole chart. A first family of 2 series and a second of 3 make 5, and the second then
  // takes the colours at positions 2, 3 and 4.
  std::size_t total = family.series.size();
  for (std::size_t k = 1; k < v.combination.size(); ++k)
    if (const auto& families = v.combination[k].chart.plot_area.families; families && !families->empty())
      total += families->front().series.size();
  auto palette = chart_palette(context, family, inputs.look, colour_style, 0, total);
  if (!palette) return std::unexpected(std::move(palette.error()));
  inputs.palette = std::move(*palette);
  // The other families of a combination, their colours after the first's.
  std::size_t first = family.series.size();
  for (std::size_t k = 1; k < v.combination.size(); ++k) {
    const chart::ChartSpace& view = v.combination[k];
    chart::ChartCompanion companion{view, chart::read_chart_look(view), {}};
    const auto& own_axes = view.chart.plot_area.axes;
    for (std::size_t a = 0; a < own_axes.size() && a < companion.look.axes.size(); ++a) {
      companion.look.axes[a].line = chart_line_paint(context, own_axes[a].shape_properties);
      if (own_axes[a].major_gridlines)
        companion.look.axes[a].gridlines = chart_line_paint(context, own_axes[a].major_gridlines->shape_properties);
    }
    const chart::PlotFamily& other = view.chart.plot_area.families->front();
    // The companion gets a palette from its own look, with the shared colour style and the running
    // offset, so no position is used twice among the series.
    auto paints = chart_palette(context, other, companion.look, colour_style, first, total);
    if (!paints) return std::unexpected(std::move(paints.error()));
    companion.palette = std::move(*paints);
    // Advances only after this family's palette is built; moved up, it would skip as many colours
    // as the family has series.
    first += other.series.size();
    inputs.companions.push_back(std::move(companion));
  }
  // Lets the layout know that points are gone; which ones they were is reported separately by
  // draw_native_chart.
  inputs.points_skipped = !v.skipped.empty();
  return inputs;
}

// A label as a page item: its glyphs, turned about its anchor when it is
// turned.
std::expected<PageItem, std::string> label_item(const SceneContext& context, text::FontDatabase& fonts,
                                                const chart::ChartLabel& label) {
  auto measured = measure_label(context, fonts, label);
  if (!measured) return std::unexpected(std::move(measured.error()));
  // An unturned label needs no group and goes in as plain glyphs.
  if (label.rotation == 0) return PageItem{std::move(*measured)};
  // The rotation is in degrees and the factor is pi / 180. At 90 degrees c is 0 and s is 1, so an
  // advance along x becomes an advance along y.
  const double a = label.rotation * 0.017453292519943295;
  const double c = std::cos(a), s = std::sin(a);
  // The origin becomes relative to the anchor and the transform adds the anchor back, so the label
  // turns about its anchor and not about the page's origin. A centred label 40 wide keeps an x of
  // -20 here.
  measured->origin.x -= label.x;
  measured->origin.y -= label.y;
  TransformGroup turned;
  turned.transform = {c, s, -s, c, label.x, label.y};
  turned.children.push_back(PageItem{std::move(*measured)});
  return PageItem{std::move(turned)};
}

// The drawing's parts as page items, in paint order: the chart and plot
// area paints, walls, gridlines, the marks clipped, axis lines, ticks, the
// legend's box and keys, the texts.
std::expected<void, std::string> append_drawing_items(const SceneContext& context, const chart::ChartSpace& chart,
                                                      const chart::ChartLook& look, chart::ChartDrawing& drawing,
                                                      double width, double height, text::FontDatabase& fonts,
                                                      const ChartPartResources* resources, DrawingContent& out,
                                                      std::vector<std::string>& notes) {
  // The items are written straight into the drawing's group, which must therefore exist already.
  // On an error they stay there half done, and the caller drops the whole content.
  std::vector<PageItem>& items = out.group->children;
  items.reserve(drawing.gridlines.size() + drawing.axis_lines.size() + drawing.tick_marks.size() +
                drawing.legend_keys.size() + drawing.texts.size() + 3);
  std::vector<DrawingPicture> pictures;
  if (chart.shape_properties)
    append_area_paint(context, *chart.shape_properties, chart::PlotRect{0, 0, width, height}, "area", resources, items,
                      pictures, notes);
  if (look.plot_area_properties)
    append_area_paint(context, *look.plot_area_properties, drawing.plot, "plot area", resources, items, pictures,
                      notes);
  append_paths(drawing.walls, items);
  append_paths(drawing.gridlines, items);
  TransformGroup marks;
  // Marks alone are clipped to the drawing's clip rectangle; axis lines, ticks and labels may
  // reach beyond it and so stay outside this group.
  marks.clip = rectangle_path(drawing.clip.x, drawing.clip.y, drawing.clip.width, drawing.clip.height);
  marks.children.reserve(drawing.marks.size());
  append_paths(drawing.marks, marks.children);
  items.push_back(PageItem{std::move(marks)});
  append_paths(drawing.axis_lines, items);
  append_paths(drawing.tick_marks, items);
  // Comes after the marks, so that a legend laid over the plot covers them, and before the keys
  // and texts, which its box would otherwise hide.
  if (drawing.legend && look.legend_properties)
    append_area_paint(context, *look.legend_properties, *drawing.legend, "legend", resources, items, pictures, notes);
  append_paths(drawing.legend_keys, items);
  for (const chart::ChartLabel& label : drawing.texts) {
    auto item = label_item(context, fonts, label);
    if (!item) return std::unexpected(std::move(item.error()));
    items.push_back(std::move(*item));
  }
  // Each picture holds the index in items that it lies beneath. Items may be appended after it,
  // but inserting or removing earlier ones would shift it to the wrong depth.
  if (!pictures.empty()) out.pictures = std::move(pictures);
  return {};
}

}  // namespace

// Succeeds with the complete drawing or fails with one message. On failure the caller's
// diagnostics are left as they were, so it can report the reason and draw a fallback instead.
std::expected<DrawingContent, std::string> draw_native_chart(const SceneContext& page_context,
                                                             const chart::ChartSpace& read, double width,
                                                             double height, text::FontDatabase& fonts,
                                                             std::vector<std::string>& diagnostics,
                                                             const ChartPartResources* resources) {
  // The chart's own theme and colour map, where it states them, stand in
  // for the page's.
  SceneContext context = page_context;
  // Only this copy of the context is changed, so the override does not reach the rest of the page.
  // It has to be in place before any paint is resolved.
  if (resources && resources->theme) context.theme = &*resources->theme;
  for (const chart::Fragment& f : read.fragments)
    if (f.bytes.find("clrMapOvr") != std::string::npos)
      if (auto map = chart::read_color_map_override(f.bytes)) context.color_map = *map;
  // Null makes every automatic colour come from the chart's c:style palette.
  const chart::ChartColourStyle* colour_style =
      resources && resources->colour_style ? &*resources->colour_style : nullptr;
  ChartViews views;
  if (auto prepared = prepare_chart_views(read, views); !prepared) return ChartFailure(std::move(prepared.error()));
  const chart::ChartSpace& chart = *views.chart;
  // The family found here belongs to the view in views, so views must live until the inputs are
  // built and the drawing is laid out.
  auto family = chart::drawable_plot_family(chart);
  if (!family) return ChartFailure(chart::format_chart_error(family.error()));
  auto inputs = drawing_inputs(context, views, **family, colour_style, height);
  if (!inputs) return ChartFailure(std::move(inputs.error()));
  // The measuring callback can only return a width, so the first failure is kept here and 0 is
  // returned for that label. Later failures do not replace it.
  std::optional<std::string> measure_failure;
  inputs->measure = [&](const chart::ChartLabel& label) {
    auto measured = measure_label(context, fonts, label);
    if (!measured) {
      if (!measure_failure) measure_failure = std::move(measured.error());
      return 0.0;
    }
    return label_width(*measured);
  };
  auto drawing = chart::build_chart_drawing(chart, width, height, *inputs);
  // Checked before the drawing's own result: once a label could not be measured, the layout rests
  // on a width of 0 and neither its success nor its error means much.
  if (measure_failure) return ChartFailure(std::move(*measure_failure));
  if (!drawing) return ChartFailure(chart::format_chart_error(drawing.error()));
  DrawingContent out;
  std::vector<std::string> notes;
  if (auto appended = append_drawing_items(context, chart, inputs->look, *drawing, width, height, fonts, resources,
                                           out, notes);
      !appended)
    return ChartFailure(std::move(appended.error()));
  // Notes are passed on only now that nothing can fail any more: first those on area paints, then
  // the layout's, then one for each point left out.
  for (std::string& note : notes) diagnostics.push_back(std::move(note));
  for (std::string& note : drawing->notes) diagnostics.push_back(std::move(note));
  for (const chart::SkippedChartPoint& point : views.skipped)
    diagnostics.push_back(chart::describe_skipped_chart_point(point));
  return out;
}

}  // namespace kavlo::scene
