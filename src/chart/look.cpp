// The drawing's reading of a chart's kept source text: the flat view of a
// 3-D family, titles, the text cascade, point paints, legend entries and
// axis settings.
#include "chart/look.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>

#include "chart/frame.h"
#include "chart/readers.h"
#include "dml/text/text_body.h"
#include "xml/element_cursor.h"
#include "xml/helpers.h"
#include "xml/names.h"
#include "xml/reader.h"

namespace kavlo::chart {

namespace {

// The chart-namespace local name of the first element of `bytes`, or "".
std::string root_local(std::string_view bytes, const NamespaceScope& scope) {
  // Unreadable bytes, plain text and an element outside the chart namespace all come back as "",
  // so a caller cannot tell them apart.
  CapturedElement element(bytes);
  auto root = element.root();
  if (!root || !*root) return {};
  auto local = chart_local_name(**root, scope);
  if (!local || !*local) return {};
  return **local;
}

// Calls on_child(local, bytes) for every child element of the first element
// of `bytes` (local is "" outside the chart namespace).
template <class F>
void each_child(std::string_view bytes, const NamespaceScope& scope, F&& on_child) {
  // The walk's result is dropped: when a child cannot be captured, the caller simply keeps what
  // on_child was given before that point. Unlike each_fragment, this also hands over children
  // whose local name is "", which read_style_look needs to look inside an mc:AlternateContent.
  CapturedElement element(bytes);
  auto root = element.root();
  if (!root || !*root) return;
  (void)element.walk_children(
      [&](const xml::Event& tag, CapturedElement& child) -> ChartResult<void> {
        auto local = chart_local_name(tag, scope);
        auto captured = child.capture();
        KAVLO_TRY(captured);
        on_child(local && *local ? std::string_view(**local) : std::string_view(), *captured);
        return {};
      },
      [](std::string_view) -> ChartResult<void> { return {}; });
}

// Visits the fragments in source order by their chart-namespace name. Fragments without one, such
// as text between elements, are skipped, so on_fragment never sees an empty name.
template <class F>
void each_fragment(const Fragments& fragments, const NamespaceScope& scope, F&& on_fragment) {
  for (const Fragment& f : fragments) {
    const std::string local = root_local(f.bytes, scope);
    if (!local.empty()) on_fragment(std::string_view(local), std::string_view(f.bytes));
  }
}

// An element that cannot be read gives nullopt, which compares unequal to any text. Callers use
// that: a test such as scalar_value(child, "sizeRepresents") == "w" is simply false for a broken
// element.
std::optional<std::string> scalar_value(std::string_view bytes, std::string_view local) {
  auto read = read_scalar_element(bytes, local);
  if (!read) return std::nullopt;
  return read->val;
}

// Keeps failure apart from a stated false. Most callers add value_or(true), so a flag element that
// is there but cannot be read counts as switched on.
std::optional<bool> flag_value(std::string_view bytes, std::string_view local) {
  auto read = read_boolean_scalar(bytes, local);
  if (!read) return std::nullopt;
  return read->first;
}

// The bytes are a fragment cut out of its document, so prefixes declared on outer elements are not
// in them. The scope is copied into the text reader's own binding type to make those prefixes
// resolve.
std::optional<dml::text::TextBody> text_body(std::string_view bytes, std::string_view local,
                                             const NamespaceScope& scope) {
  std::vector<dml::text::NamespaceBinding> list;
  for (const auto& [p, u] : scope) list.push_back({p, u});
  auto body = dml::text::read_text_body(bytes, local, dml::text::Bindings(std::move(list)));
  if (!body) return std::nullopt;
  return std::move(*body);
}

// Lays the chart's own declarations over the bindings of a new chart: "xmlns" binds the empty
// prefix, and "xmlns:c" binds "c" once the six characters of "xmlns:" are cut off. It serves the
// fragments outside the plot area; those inside are read with the plot area's own namespaces.
NamespaceScope chart_scope(const ChartSpace& chart) {
  NamespaceScope scope = new_chart_scope();
  for (const auto& [name, uri] : chart.namespace_declarations) {
    if (name == "xmlns") set_binding(scope, "", uri);
    else if (name.starts_with("xmlns:")) set_binding(scope, std::string_view(name).substr(6), uri);
  }
  return scope;
}

// An empty result means "not a flattened family", and flat_chart_view relies on that to tell
// families from other children. The 3-D surface is not listed, as surface_chart_view handles it.
std::string_view flat_family_name(std::string_view local) {
  if (local == "bar3DChart") return "barChart";
  if (local == "line3DChart") return "lineChart";
  if (local == "area3DChart") return "areaChart";
  if (local == "pie3DChart") return "pieChart";
  return {};
}

// The family element renamed to its flat family, without the axis ids past
// the first two.
std::string flat_family_text(std::string_view bytes, std::string_view flat, const NamespaceScope& scope) {
  // The tags are written anew and the children copied as they stand. The prefix is kept with its
  // colon, so "c:bar3DChart" with the flat name "barChart" gives "<c:barChart>", in the same
  // namespace as its children; attributes of the old start tag are not carried over.
  CapturedElement element(bytes);
  auto root = element.root();
  if (!root || !*root) return {};
  const std::string_view name = (*root)->name;
  const std::size_t colon = name.find(':');
  const std::string prefix(colon == std::string_view::npos ? std::string_view() : name.substr(0, colon + 1));
  std::string out = "<" + prefix + std::string(flat) + ">";
  int axis_ids = 0;
  each_child(bytes, scope, [&](std::string_view local, std::string_view child) {
    // The count moves on axId elements alone, because the second operand is not evaluated for
    // other names. The third id goes because flat_chart_view drops the series axis, and an id left
    // behind would name an axis that is no longer there.
    if (local == "axId" && ++axis_ids > 2) return;
    out += child;
  });
  out += "</" + prefix + std::string(flat) + ">";
  return out;
}

}  // namespace

// The step shared by the views below: wraps the children in a plot area, reads that in drawing
// mode under the chart's original namespaces, and puts the result into a copy of the chart.
// Everything outside the plot area, such as title, legend and text properties, therefore reaches
// the view unchanged.
std::optional<ChartSpace> with_drawing_plot_area(const ChartSpace& chart, std::string_view children,
                                                 std::string* error) {
  const std::string text = "<c:plotArea>" + std::string(children) + "</c:plotArea>";
  CapturedElement element(text, ChartReadMode::Drawing);
  auto read = read_plot_area(element, chart.chart.plot_area.namespaces);
  if (!read) {
    if (error) *error = format_chart_error(read.error());
    return std::nullopt;
  }
  // A plot area that reads without error but is still not typed also gives nullopt, and then error
  // is left untouched. A caller that wants to tell the two cases apart has to pass in an empty
  // string.
  if (!read->typed()) return std::nullopt;
  ChartSpace out = chart;
  out.chart.plot_area = std::move(*read);
  return out;
}

// Works on a plot area kept as source text; a typed one needs no rewriting and gives nullopt. One
// 3-D family is renamed in place, the series axis is dropped, and the remaining children are
// copied in their source order before the whole is read again.
std::optional<ChartSpace> flat_chart_view(const ChartSpace& chart, std::string& family, std::string* error) {
  const PlotArea& area = chart.chart.plot_area;
  if (area.typed()) return std::nullopt;
  std::string found;
  std::string children;
  for (const Fragment& f : area.retained) {
    const std::string local = root_local(f.bytes, area.namespaces);
    if (local.empty()) continue;  // text between children
    if (local == "serAx") continue;
    const std::string_view flat = flat_family_name(local);
    if (!flat.empty()) {
      if (!found.empty()) return std::nullopt;  // a combination
      found = local;
      children += flat_family_text(f.bytes, flat, area.namespaces);
      continue;
    }
    children += f.bytes;
  }
  if (found.empty()) return std::nullopt;
  auto out = with_drawing_plot_area(chart, children, error);
  // family receives the source name, for example "bar3DChart" and not "barChart", so the caller
  // still knows which 3-D family it is drawing. It is written only when there is a view.
  if (out) family = std::move(found);
  return out;
}

namespace {

// The chart with its one family named `local` rewritten as a typed family
// by `rewrite` (given the family's prefix, with colon, and its source
// text), read for drawing; nullopt for every other plot area, a second
// such family or a rewrite that cannot be read.
template <class Rewrite>
std::optional<ChartSpace> rewritten_family_view(const ChartSpace& chart, std::string_view local, Rewrite&& rewrite) {
  // Gathers the plot area's children anew in source order, replacing just the wanted family.
  // Children of other names, other families included, are passed on as they are, and the read at
  // the end decides whether the result is a plot area it can type.
  const PlotArea& area = chart.chart.plot_area;
  if (area.typed()) return std::nullopt;
  std::string children;
  bool found = false;
  for (const Fragment& f : area.retained) {
    const std::string name_of = root_local(f.bytes, area.namespaces);
    if (name_of.empty() || name_of == "serAx") continue;  // a series axis is drawn by the view's caller
    if (name_of != local) {
      children += f.bytes;
      continue;
    }
    if (found) return std::nullopt;  // a combination
    found = true;
    CapturedElement element(f.bytes);
    auto root = element.root();
    if (!root || !*root) return std::nullopt;
    const std::string_view name = (*root)->name;
    const std::size_t colon = name.find(':');
    const std::string prefix(colon == std::string_view::npos ? std::string_view() : name.substr(0, colon + 1));
    // The rewrite runs before it is known whether the view can be read. Callers therefore let it
    // fill a local look and hand that to their own caller only once a view has come back.
    children += rewrite(prefix, std::string_view(f.bytes));
  }
  if (!found) return std::nullopt;
  return with_drawing_plot_area(chart, children);
}

}  // namespace

// Reads a bubble chart as a scatter chart with markers. What a scatter chart has no place for, the
// sizes, scale, size meaning and negative-bubble flag, goes into bubbles, which is changed only on
// success.
std::optional<ChartSpace> bubble_chart_view(const ChartSpace& chart, BubbleLook& bubbles) {
  const NamespaceScope& scope = chart.chart.plot_area.namespaces;
  BubbleLook look;
  auto out = rewritten_family_view(chart, "bubbleChart", [&](const std::string& prefix, std::string_view bytes) {
    std::string family = "<" + prefix + "scatterChart><" + prefix + "scatterStyle val=\"marker\"/>";
    each_child(bytes, scope, [&](std::string_view child_local, std::string_view child) {
      if (child_local == "bubbleScale") {
        // A scale that does not parse or lies outside 0 to 300 leaves the default of the look in
        // place.
        if (auto v = scalar_value(child, "bubbleScale"))
          if (auto d = parse_chart_double(*v); d && *d >= 0 && *d <= 300) look.scale = *d;
      } else if (child_local == "sizeRepresents") {
        look.by_width = scalar_value(child, "sizeRepresents") == "w";
      } else if (child_local == "showNegBubbles") {
        look.show_negative = flag_value(child, "showNegBubbles").value_or(true);
      } else if (child_local == "ser") {
        // The series without its sizes (and its 3-D look), which go aside.
        std::map<std::uint32_t, double> sizes;
        // The series' start tag is copied up to and including its first '>', so its attributes
        // stay. The end tag is copied from the last '<' further down, and between the two go the
        // parts that are kept.
        std::string series(child.substr(0, child.find('>') + 1));
        each_child(child, scope, [&](std::string_view part_local, std::string_view part) {
          if (part_local == "bubbleSize") {
            each_child(part, scope, [&](std::string_view ref_local, std::string_view ref) {
              if (ref_local != "numRef") return;
              // Value k belongs to the point index at position k, and the loop stops at the
              // shorter of the two lists. Cached values at point indexes 0 and 2 thus give a map
              // without an entry for 1. If an index occurs twice, emplace keeps the first value.
              if (auto numbers = read_number_reference(ref, scope))
                for (std::size_t k = 0; k < numbers->values.size() && k < numbers->cache.point_indexes.size(); ++k)
                  sizes.emplace(numbers->cache.point_indexes[k], numbers->values[k]);
            });
          } else if (part_local != "bubble3D" && !part_local.empty()) {
            series += part;
          }
        });
        series += child.substr(child.rfind('<'));
        family += series;
        // Pushed for every series, even with an empty map, so that sizes[k] stays the sizes of
        // series k.
        look.sizes.push_back(std::move(sizes));
      } else if (!child_local.empty() && child_local != "varyColors") {
        // The axis ids and other chart-namespace children pass through here. varyColors and
        // children from other namespaces are left out of the scatter family.
        family += child;
      }
    });
    return family + "</" + prefix + "scatterChart>";
  });
  if (out) bubbles = std::move(look);
  return out;
}

// Splits a plot area of several families into one chart per family, in source order, so that each
// can be read and drawn by itself. An empty result means the chart is not such a combination or
// that some view could not be read; a partial list is never returned.
std::vector<ChartSpace> combination_views(const ChartSpace& chart) {
  const PlotArea& area = chart.chart.plot_area;
  if (area.typed()) return {};
  static constexpr std::string_view kCombined[] = {"barChart", "lineChart", "areaChart", "scatterChart", "radarChart"};
  static constexpr std::string_view kAxes[] = {"catAx", "valAx", "dateAx", "serAx"};
  // Holds a family or an axis cut from the source. For an axis the first id is its own, since
  // each_child collects axId children and the axis it crosses is stated under another name.
  struct Piece {
    std::string local, bytes;
    std::vector<std::string> ids;  // a family's axis ids, or an axis' own
  };
  std::vector<Piece> families, axes;
  std::string shared;  // the layout, paints and the rest every view keeps
  for (const Fragment& f : area.retained) {
    const std::string local = root_local(f.bytes, area.namespaces);
    if (local.empty()) continue;
    const bool family = std::find(std::begin(kCombined), std::end(kCombined), local) != std::end(kCombined);
    const bool axis = std::find(std::begin(kAxes), std::end(kAxes), local) != std::end(kAxes);
    if (!family && !axis) {
      // A pie beside a bar chart, for example, rejects the whole chart. Any other child that is
      // neither a listed family nor an axis is not a reason to refuse and goes to every view.
      if (local.ends_with("Chart")) return {};  // a family that does not combine
      shared += f.bytes;
      continue;
    }
    Piece piece{local, f.bytes, {}};
    each_child(f.bytes, area.namespaces, [&](std::string_view child_local, std::string_view child) {
      if (child_local == "axId")
        if (auto v = scalar_value(child, "axId")) piece.ids.push_back(*v);
    });
    (family ? families : axes).push_back(std::move(piece));
  }
  // A single family is no combination, even if it is one of the listed ones.
  if (families.size() < 2) return {};
  std::vector<ChartSpace> out;
  for (const Piece& family : families) {
    std::string children = shared + family.bytes;
    // An axis goes to every family that names its id. With bars on axes 1 and 2 and a line on axes
    // 1 and 3, axis 1 is copied into both views, axis 2 only into the first and axis 3 only into
    // the second.
    for (const Piece& axis : axes)
      if (!axis.ids.empty() && std::find(family.ids.begin(), family.ids.end(), axis.ids.front()) != family.ids.end())
        children += axis.bytes;
    auto view = with_drawing_plot_area(chart, children);
    if (!view) return {};
    out.push_back(std::move(*view));
  }
  return out;
}

namespace {

// The points of one c:lvl (or c:strCache): (idx, text) in their order.
std::vector<std::pair<std::uint32_t, std::string>> level_points(std::string_view bytes, const NamespaceScope& scope) {
  // Points without a usable idx are skipped, while a point without a readable c:v stays with an
  // empty text. The order and any duplicates are left as found; with_category_levels sorts that
  // out for the level it uses.
  std::vector<std::pair<std::uint32_t, std::string>> out;
  each_child(bytes, scope, [&](std::string_view local, std::string_view pt) {
    if (local != "pt") return;
    CapturedElement element(pt);
    auto root = element.root();
    if (!root || !*root) return;
    auto idx = find_chart_attribute(**root, "idx");
    if (!idx || !*idx) return;
    const auto index = parse_chart_double(**idx);
    // The index is parsed as a double, so it must be whole and within 32 bits before the cast
    // below; 1.5, -1 and 4294967296 are all refused.
    if (!index || *index < 0 || *index > 4294967295.0 || *index != std::floor(*index)) return;
    std::string text;
    each_child(pt, scope, [&](std::string_view v_local, std::string_view v) {
      if (v_local == "v")
        if (auto t = read_text_element(v, "v", scope)) text = std::move(t->text);
    });
    out.emplace_back(static_cast<std::uint32_t>(*index), std::move(text));
  });
  return out;
}

}  // namespace

// Unlike the views above, this one needs a typed plot area. In each series whose categories were
// kept as source text because they have several levels, the first level becomes an ordinary string
// reference, which the rest of the drawing can use. nullopt means that no series was changed, so
// the caller goes on with the original chart.
std::optional<ChartSpace> with_category_levels(const ChartSpace& chart, CategoryLevels& levels) {
  const PlotArea& area = chart.chart.plot_area;
  if (!area.typed()) return std::nullopt;
  std::optional<ChartSpace> out;
  bool first = true;
  for (std::size_t fi = 0; fi < area.families->size(); ++fi) {
    const PlotFamily& family = (*area.families)[fi];
    for (std::size_t si = 0; si < family.series.size(); ++si) {
      const ChartSeriesModel& series = family.series[si];
      // Skips series whose categories are already typed, and those that have none kept as source
      // text.
      if (series.category_source || !series.category_retained) continue;
      for (std::size_t k = 0; k < series.fragments.size(); ++k) {
        const Fragment& f = series.fragments[k];
        if (root_local(f.bytes, area.namespaces) != "cat") continue;
        std::vector<std::vector<std::pair<std::uint32_t, std::string>>> lvls;
        // Without a readable ptCount this stays 0, and the bounds check below then refuses every
        // point of the leaf level.
        std::uint32_t count = 0;
        each_child(f.bytes, area.namespaces, [&](std::string_view local, std::string_view ref) {
          if (local != "multiLvlStrRef") return;
          each_child(ref, area.namespaces, [&](std::string_view cache_local, std::string_view cache) {
            if (cache_local != "multiLvlStrCache") return;
            each_child(cache, area.namespaces, [&](std::string_view part_local, std::string_view part) {
              if (part_local == "ptCount") {
                if (auto v = read_u32_scalar(part, "ptCount")) count = v->first;
              } else if (part_local == "lvl") {
                lvls.push_back(level_points(part, area.namespaces));
              }
            });
          });
        });
        if (lvls.empty()) continue;
        // The chart is copied at the first series that needs it, so a chart without levels costs
        // no copy. The loops go on reading from the original, and fi, si and k are valid in the
        // copy because no families or series are added or removed.
        if (!out) out = chart;
        ChartSeriesModel& target = (*out->chart.plot_area.families)[fi].series[si];
        StringReference leaf;
        leaf.cache.point_count = count;
        for (auto& [idx, text] : lvls.front()) {
          // Keeps the cached indexes strictly ascending and below the point count. With a count of
          // 4, the indexes 0, 2, 1, 5 come down to 0, 2: the 1 is behind the last one kept and the
          // 5 is out of range.
          if (idx >= count || (!leaf.cache.point_indexes.empty() && idx <= leaf.cache.point_indexes.back())) continue;
          leaf.cache.point_indexes.push_back(idx);
          leaf.texts.push_back(std::move(text));
        }
        ChartDataSource source;
        source.reference = std::move(leaf);
        target.category_source = std::move(source);
        target.category_retained = false;
        // The source text goes together with the retained flag, so the series does not carry its
        // categories in two forms. Erasing shifts later fragments, which does no harm because the
        // break below leaves this series at once.
        target.fragments.erase(target.fragments.begin() + static_cast<std::ptrdiff_t>(k));
        if (first) {
          // The outer levels are taken from the first series that has any, and those of later
          // series are dropped. The first level is left out, as its texts have already been moved
          // into the series above.
          levels.assign(std::make_move_iterator(lvls.begin() + 1), std::make_move_iterator(lvls.end()));
          first = false;
        }
        break;
      }
    }
  }
  return out;
}

// Reads a stock chart as a line chart of standard grouping, with the high-low lines and up-down
// bars set aside in stock. Both are noted as present by their element alone; their paints are
// filled in when an spPr can be read.
std::optional<ChartSpace> stock_chart_view(const ChartSpace& chart, StockLook& stock) {
  const NamespaceScope& scope = chart.chart.plot_area.namespaces;
  StockLook look;
  auto out = rewritten_family_view(chart, "stockChart", [&](const std::string& prefix, std::string_view bytes) {
    std::string family = "<" + prefix + "lineChart><" + prefix + "grouping val=\"standard\"/>";
    std::string tail;
    each_child(bytes, scope, [&](std::string_view child_local, std::string_view child) {
      if (child_local == "hiLowLines") {
        look.high_low = true;
        each_child(child, scope, [&](std::string_view part_local, std::string_view part) {
          if (part_local == "spPr")
            if (auto p = read_chart_shape_properties(part, scope)) look.high_low_properties = std::move(*p);
        });
      } else if (child_local == "upDownBars") {
        look.up_down = true;
        each_child(child, scope, [&](std::string_view part_local, std::string_view part) {
          if (part_local == "gapWidth") {
            // Gap widths from 0 to 500 are taken; anything else keeps the default of the look.
            if (auto v = scalar_value(part, "gapWidth"))
              if (auto d = parse_chart_double(*v); d && *d >= 0 && *d <= 500) look.gap_width = *d;
          } else if (part_local == "upBars" || part_local == "downBars") {
            each_child(part, scope, [&](std::string_view paint_local, std::string_view paint) {
              if (paint_local != "spPr") return;
              if (auto p = read_chart_shape_properties(paint, scope))
                (part_local == "upBars" ? look.up_properties : look.down_properties) = std::move(*p);
            });
          }
        });
      } else if (child_local == "axId" || child_local == "extLst") {
        // The axis ids and the extension list are held back and written after all other children,
        // so they close the rewritten family whatever order the source had them in.
        tail += child;
      } else if (!child_local.empty()) {
        family += child;
      }
    });
    return family + tail + "</" + prefix + "lineChart>";
  });
  if (out) stock = std::move(look);
  return out;
}

// Reads either surface family as a line chart of standard grouping, with wireframe, band paints
// and series axis settings set aside in surface. The depth flag starts from which family was found
// and is then cleared for a view from straight above, so later code can ask it alone.
std::optional<ChartSpace> surface_chart_view(const ChartSpace& chart, SurfaceLook& surface) {
  const NamespaceScope& scope = chart.chart.plot_area.namespaces;
  SurfaceLook look;
  // Shared by both attempts below. It writes into look by reference, and it is not called at all
  // when the chart has no family of the name asked for.
  auto rewrite = [&](const std::string& prefix, std::string_view bytes) {
    std::string family = "<" + prefix + "lineChart><" + prefix + "grouping val=\"standard\"/>";
    std::string tail;
    int axis_ids = 0;
    each_child(bytes, scope, [&](std::string_view child_local, std::string_view child) {
      if (child_local == "wireframe") {
        look.wireframe = flag_value(child, "wireframe").value_or(true);
      } else if (child_local == "bandFmts") {
        each_child(child, scope, [&](std::string_view band_local, std::string_view band) {
          if (band_local != "bandFmt") return;
          std::optional<std::uint32_t> index;
          std::optional<dml::ShapeProperties> paint;
          each_child(band, scope, [&](std::string_view part_local, std::string_view part) {
            if (part_local == "idx") {
              if (auto v = scalar_value(part, "idx"))
                if (auto d = parse_chart_double(*v); d && *d >= 0 && *d < 1e6 && *d == std::floor(*d))
                  index = static_cast<std::uint32_t>(*d);
            } else if (part_local == "spPr") {
              if (auto p = read_chart_shape_properties(part, scope)) paint = std::move(*p);
            }
          });
          // A band's paint counts only with a valid index, a whole number from 0 to below a
          // million. Both are collected first because idx and spPr are separate children. If a
          // band is stated twice, the later paint replaces the earlier one.
          if (index && paint) look.band_properties.insert_or_assign(*index, std::move(*paint));
        });
      } else if (child_local == "axId") {
        // The third id names the series axis, which rewritten_family_view leaves out of the view,
        // so the line family keeps its first two.
        if (++axis_ids <= 2) tail += child;
      } else if (child_local == "extLst") {
        tail += child;
      } else if (!child_local.empty()) {
        family += child;
      }
    });
    return family + tail + "</" + prefix + "lineChart>";
  };
  auto out = rewritten_family_view(chart, "surfaceChart", rewrite);
  if (!out) {
    // Tried when there is no flat surface or its view could not be read. Success here is what
    // marks the surface as one in depth.
    out = rewritten_family_view(chart, "surface3DChart", rewrite);
    look.depth = out.has_value();
  }
  if (!out) return std::nullopt;
  // The series axis is read from the original chart, because the view in out no longer has it.
  for (const Fragment& f : chart.chart.plot_area.retained)
    if (root_local(f.bytes, scope) == "serAx")
      each_child(f.bytes, scope, [&](std::string_view local, std::string_view child) {
        if (local == "delete") look.series_axis_deleted = flag_value(child, "delete").value_or(true);
        if (local == "scaling")
          each_child(child, scope, [&](std::string_view part_local, std::string_view part) {
            if (part_local == "orientation") look.series_reversed = scalar_value(part, "orientation") == "maxMin";
          });
      });
  // A 3-D surface looked at from straight above is its contour.
  if (look.depth && read_depth_look(chart, false).rot_x >= 90) look.depth = false;
  // Seen from above, the value axis shows nothing: its values are the
  // bands the legend lists.
  if (!look.depth)
    for (ChartAxis& axis : out->chart.plot_area.axes)
      if (axis.kind == AxisKind::Value) {
        // The gridlines are reset as well as the axis being marked deleted, since they are
        // separate members and would otherwise stay stated.
        axis.deleted = true;
        axis.major_gridlines.reset();
        axis.minor_gridlines.reset();
      }
  surface = std::move(look);
  return out;
}

// Changes only what the run states and leaves the rest of base alone, which is what lets the
// styles be laid over one another. Size comes in hundredths of a point, so 1800 becomes 18. Only a
// solid fill with a colour sets the text colour; a gradient, for instance, leaves it as it was.
ChartTextStyle apply_run_properties(ChartTextStyle base, const dml::text::RunProperties& run) {
  if (run.rare->latin && !run.rare->latin->typeface.empty()) base.family = run.rare->latin->typeface;
  if (run.size) base.size = *run.size / 100.0;
  if (run.bold) base.bold = *run.bold;
  if (run.italic) base.italic = *run.italic;
  if (run.rare->fill)
    if (const auto* solid = std::get_if<dml::FillColor>(&*run.rare->fill); solid && solid->color)
      base.color = *solid->color;
  return base;
}

// Takes the default run properties of the first paragraph and no others. A missing body, a body
// without paragraphs or a paragraph without defaults all return base unchanged, so callers can
// pass a null pointer freely.
ChartTextStyle cascade_text_style(ChartTextStyle base, const dml::text::TextBody* body) {
  if (!body || body->paragraphs.empty()) return base;
  const auto& pp = body->paragraphs[0].paragraph_properties;
  if (pp && pp->default_run_properties) base = apply_run_properties(std::move(base), *pp->default_run_properties);
  return base;
}

namespace {

// The text style of a c:dLbls: its c:txPr over `base`.
ChartTextStyle label_text_style(const DataLabels& labels, const ChartTextStyle& base, const NamespaceScope& scope) {
  // Each txPr is laid over base and not over the result so far, so if there were two, the last
  // readable one would count alone.
  ChartTextStyle out = base;
  each_fragment(labels.fragments, scope, [&](std::string_view local, std::string_view bytes) {
    if (local == "txPr")
      if (auto body = text_body(bytes, "txPr", scope)) out = cascade_text_style(base, &*body);
  });
  return out;
}

// The rotation a body's a:bodyPr/@rot states, in degrees clockwise.
std::optional<double> body_rotation(const dml::text::TextBody& body) {
  // The attribute is in 60000ths of a degree: 5400000 gives 90 and -2700000 gives -45. A value
  // that does not parse is passed over.
  for (const auto& [name, value] : body.body_properties.retained_attributes)
    if (name == "rot")
      if (auto d = parse_chart_double(value)) return *d / 60000.0;
  return std::nullopt;
}

// The turn of tick labels a body states: a:bodyPr rot (its automatic value,
// -60000000, states none), else vert as a quarter turn either way.
std::optional<double> stated_label_rotation(const dml::text::TextBody& body) {
  using V = dml::text::TextVertical;
  // A vertical setting is looked at first and settles the turn, so rot counts only for text that
  // has none of these four settings.
  const auto vert = body.body_properties.vertical;
  if (vert == V::Vert || vert == V::EaVert || vert == V::WordArtVertRtl) return 90.0;
  if (vert == V::Vert270) return -90.0;
  // Turns beyond a quarter either way count as not stated: 2700000 gives 45, while 10800000, a
  // half turn, gives nullopt.
  for (const auto& [name, value] : body.body_properties.retained_attributes)
    if (name == "rot")
      if (auto d = parse_chart_double(value); d && *d != -60000000 && std::abs(*d) <= 5400000) return *d / 60000.0;
  return std::nullopt;
}

// The lines of a rich text body, in the style of its first run.
ChartTitleLook rich_title(const dml::text::TextBody& body, ChartTextStyle style) {
  // Every paragraph ends a line, and so does every line break inside one: a paragraph "A", break,
  // "B" followed by a paragraph "C" gives three lines. Empty lines at the end are dropped but
  // those before stay, so a body without any text ends with no lines, which read_title takes as no
  // title.
  ChartTitleLook out;
  style = cascade_text_style(std::move(style), &body);
  bool styled = false;
  for (const auto& paragraph : body.paragraphs) {
    std::string line;
    for (const auto& item : paragraph.items) {
      if (const auto* run = std::get_if<dml::text::TextRun>(&item)) {
        line += run->text.text;
        // The whole title has one style, so the first run that has properties sets it and later
        // runs add only their text. A leading run without properties does not use up that chance.
        if (!styled && run->run_properties) {
          style = apply_run_properties(std::move(style), *run->run_properties);
          styled = true;
        }
      } else if (std::holds_alternative<dml::text::TextLineBreak>(item)) {
        out.lines.push_back(std::move(line));
        line.clear();
      } else if (const auto* field = std::get_if<dml::text::FieldBox>(&item)) {
        // A field adds the text stored with it; one without stored text adds nothing.
        if ((*field)->text) line += (*field)->text->text;
      }
    }
    out.lines.push_back(std::move(line));
  }
  while (!out.lines.empty() && out.lines.back().empty()) out.lines.pop_back();
  // stated_rotation keeps a stated 0 apart from no statement at all; in rotation both read as 0.
  out.stated_rotation = body_rotation(body);
  out.rotation = out.stated_rotation.value_or(0);
  out.style = std::move(style);
  return out;
}

// A c:layout's c:manualLayout in edge mode, inside the chart (its width
// and height 0 when it states none); nullopt otherwise.
std::optional<ManualLayout> manual_layout(std::string_view layout_bytes, const NamespaceScope& scope) {
  // Used for titles, the legend and the plot area, which differ in what they need. Width and
  // height may be missing here, and read_plot_look is the one that insists on both.
  std::optional<ManualLayout> out;
  each_child(layout_bytes, scope, [&](std::string_view child_local, std::string_view manual) {
    if (child_local != "manualLayout") return;
    ManualLayout layout;
    bool edge_x = false, edge_y = false, has_x = false, has_y = false;
    each_child(manual, scope, [&](std::string_view name, std::string_view bytes) {
      // Every child is read as a scalar under its own name, and the number is filled in when it
      // parses. The modes and the target compare the text, so an unreadable one counts as not
      // stated.
      const auto v = scalar_value(bytes, name);
      const auto d = v ? parse_chart_double(*v) : std::nullopt;
      if (name == "layoutTarget") layout.inner = v == "inner";
      else if (name == "xMode") edge_x = v == "edge";
      else if (name == "yMode") edge_y = v == "edge";
      else if (name == "x" && d) layout.x = *d, has_x = true;
      else if (name == "y" && d) layout.y = *d, has_y = true;
      else if (name == "w" && d) layout.width = *d;
      else if (name == "h" && d) layout.height = *d;
    });
    // Both modes must be "edge" and both positions stated, as nothing here resolves an offset from
    // an automatic place. The extra 0.0001 lets fractions rounded in the file pass: 0.25 with a
    // width of 0.75005 is taken, 0.5 with 0.6 is not.
    if (edge_x && edge_y && has_x && has_y && layout.x >= 0 && layout.y >= 0 && layout.width >= 0 &&
        layout.height >= 0 && layout.x + layout.width <= 1.0001 && layout.y + layout.height <= 1.0001)
      out = layout;
  });
  return out;
}

// A title's text (rich, or the text its reference caches, else `fallback`)
// and style; nullopt when it has no text.
std::optional<ChartTitleLook> read_title(const ChartTitle& title, const ChartTextStyle& base,
                                         const NamespaceScope& scope, std::optional<std::string> fallback) {
  // Collects all parts first and decides after the loop, because the text's source settles which
  // style applies. The order of preference is the chart model's rich text, the rich text found
  // here, the cached text of a reference, and last the fallback.
  std::optional<ChartTitleLook> out;
  std::optional<std::string> cached;
  std::optional<dml::text::TextBody> own_text;
  bool overlay = false;
  std::optional<double> x, y;
  for (const Fragment& f : title.element.children) {
    const std::string local = root_local(f.bytes, scope);
    if (local == "tx") {
      each_child(f.bytes, scope, [&](std::string_view child_local, std::string_view child) {
        if (child_local == "rich") {
          // The text reader takes chart text bodies by the name c:txPr: the
          // body is read under that name.
          std::string renamed(child);
          // The first "rich" stands in the start tag and the last in the end tag. A body written
          // as one self-closing tag has a single match, so close equals open and it is left alone.
          // Both names have four letters, so replacing one does not move the other.
          const std::size_t open = renamed.find("rich");
          const std::size_t close = renamed.rfind("rich");
          if (open != std::string::npos && close != std::string::npos && close > open) {
            renamed.replace(close, 4, "txPr");
            renamed.replace(open, 4, "txPr");
          }
          if (auto body = text_body(renamed, "txPr", scope)) out = rich_title(*body, base);
        } else if (child_local == "strRef") {
          if (auto reference = read_string_reference(child, scope); reference && !reference->texts.empty())
            cached = reference->texts.front();
        }
      });
    } else if (local == "overlay") {
      overlay = flag_value(f.bytes, "overlay").value_or(true);
    } else if (local == "layout") {
      // A title takes only its place from the layout; its size follows from its text.
      if (auto layout = manual_layout(f.bytes, scope)) {
        x = layout->x;
        y = layout->y;
      }
    } else if (local == "txPr") {
      own_text = text_body(f.bytes, "txPr", scope);
    }
  }
  // Rich text already held by the model replaces whatever was read from the fragments.
  if (title.rich_text) out = rich_title(*title.rich_text, base);
  // A rich text emptied by its author is a title of no text.
  if (out && out->lines.empty()) return std::nullopt;
  // The fallback serves a title that has neither rich nor cached text. An emptied rich text has
  // already returned above, so it cannot bring the fallback back.
  if (!out && !cached) cached = std::move(fallback);
  if (!out && cached) {
    out.emplace();
    out->lines = {std::move(*cached)};
    // The title's own txPr styles cached and fallback text. A rich text does not get it, since
    // rich_title has already taken the style and rotation from the body itself.
    out->style = cascade_text_style(base, own_text ? &*own_text : nullptr);
    if (own_text) {
      out->stated_rotation = body_rotation(*own_text);
      out->rotation = out->stated_rotation.value_or(0);
    }
  }
  if (out) {
    out->overlay = overlay;
    // manual_layout lets a position of exactly 1 through, which would start the title at the far
    // edge; here it must lie below 1. Each coordinate is checked by itself.
    if (x && *x >= 0 && *x < 1) out->x = x;
    if (y && *y >= 0 && *y < 1) out->y = y;
  }
  return out;
}

}  // namespace

// Gives the first cached text of the reference that names the series. A series without a name,
// with a name of another kind or with an empty cache gives nullopt.
std::optional<std::string> first_series_name(const ChartSeriesModel& series) {
  if (!series.tx) return std::nullopt;
  const auto* s = std::get_if<StringReference>(&series.tx->reference);
  if (!s || s->texts.empty()) return std::nullopt;
  return s->texts.front();
}

// Elements are matched by local name without checking their namespace. XML that breaks off partway
// gives nullopt as a whole, while a single colour or variation that does not read is skipped. A
// style that ends up without colours is refused, so a result has at least one.
std::optional<ChartColourStyle> read_chart_colour_style(std::string_view bytes) {
  xml::Reader reader(bytes);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Lenient);
  auto root = cursor.next_element();
  if (!root || !*root || (*root)->local != "colorStyle") return std::nullopt;
  ChartColourStyle out;
  if (auto value = xml::get_attribute_value((*root)->tag, "meth"); value && !value->empty()) out.method = *value;
  if ((*root)->is_empty()) return std::nullopt;
  const std::size_t depth = cursor.depth();
  for (;;) {
    auto child = cursor.next_child(depth);
    if (!child) return std::nullopt;
    if (!*child) break;
    const std::string local((*child)->local);
    const bool empty = (*child)->is_empty();
    auto text = cursor.capture();
    if (!text) return std::nullopt;
    // A colour, or a variation: its transforms, read as those of a colour
    // that wraps them.
    if (local == "variation") {
      // The inner text lies between the first '>' and the last '<'. A self-closing variation has
      // none and still adds an entry with no transforms, so "no change" keeps its place among the
      // variations.
      const std::size_t open_end = text->find('>');
      const std::string inner =
          empty ? std::string() : std::string(text->substr(open_end + 1, text->rfind('<') - open_end - 1));
      // The colour around the transforms is there just to make them readable; its value is thrown
      // away and the transforms are kept.
      auto wrapped = dml::read_color_text("<a:srgbClr xmlns:a=\"" KAVLO_DRAWINGML_NAMESPACE "\" val=\"000000\">" +
                                          inner + "</a:srgbClr>");
      if (wrapped) out.variations.push_back(std::move(wrapped->transforms));
    } else if (dml::is_color_element_name(local)) {
      if (auto colour = dml::read_color_text(*text)) out.colours.push_back(std::move(*colour));
    }
  }
  // The loop also ends when the reader runs into trouble, so this separates a properly closed root
  // from a failure before what was collected is trusted.
  if (!cursor.at_end() && cursor.reader_failed()) return std::nullopt;
  if (out.colours.empty()) return std::nullopt;
  return out;
}

// Every mapped name must be there as an attribute and name a known theme slot; one that is missing
// or unknown rejects the override, so a partly filled map is never returned.
std::optional<dml::ColorMap> read_color_map_override(std::string_view bytes) {
  xml::Reader reader(bytes);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Lenient);
  auto root = cursor.next_element();
  if (!root || !*root || (*root)->local != "clrMapOvr") return std::nullopt;
  dml::ColorMap map;
  for (std::size_t k = 0; k < dml::kMappedSchemeNames.size(); ++k) {
    const auto value = xml::get_attribute_value((*root)->tag, dml::kMappedSchemeNames[k]);
    const auto slot = value ? dml::theme_color_slot(*value) : std::nullopt;
    if (!slot) return std::nullopt;
    map.slots[k] = *slot;
  }
  return map;
}

namespace {

// The position in this list is the index into the three texts that collect_scheme_texts fills, and
// read_theme_override joins them in the same order. A change of order here changes the rebuilt
// theme.
inline constexpr std::string_view kThemeSchemes[] = {"clrScheme", "fontScheme", "fmtScheme"};

// The source texts of the colour, font and format schemes among the
// children of the element at `path` (local names from the root down).
ChartResult<void> collect_scheme_texts(std::string_view bytes, std::initializer_list<std::string_view> path,
                                       std::string (&out)[3], std::string* root_attributes = nullptr,
                                       std::string* root_prefix = nullptr) {
  // One path element is entered per turn of the outer loop. For {"theme", "themeElements"} the
  // first turn looks for themeElements among the children of theme and the second captures the
  // schemes inside it; for {"themeOverride"} the first turn captures at once.
  const auto failed = [] { return std::unexpected(invalid_value("a:themeOverride", "unreadable")); };
  xml::Reader reader(bytes);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Lenient);
  auto element = cursor.next_element();
  auto step = path.begin();
  if (!element || !*element || (*element)->local != *step) return failed();
  // The root's attributes and prefix are handed back so that read_theme_override can write a new
  // root under which the captured texts still resolve their prefixes.
  if (root_attributes) *root_attributes = std::string((*element)->tag.attribute_area());
  if (root_prefix) *root_prefix = std::string(xml::prefix_of((*element)->tag.name));
  for (;;) {
    if ((*element)->is_empty()) return {};
    const std::size_t depth = cursor.depth();
    bool descended = false;
    for (;;) {
      auto child = cursor.next_child(depth);
      if (!child) return failed();
      if (!*child) break;
      if (std::next(step) != path.end()) {
        if ((*child)->local == *std::next(step)) {
          // The child becomes the element searched next. The break leads to the next outer turn,
          // which takes the cursor's depth afresh; with the old depth the search would stay among
          // the siblings.
          element = child;
          ++step;
          descended = true;
          break;
        }
        if (!cursor.skip()) return failed();
        continue;
      }
      const std::string local((*child)->local);
      auto text = cursor.capture();
      if (!text) return failed();
      // The first scheme of each kind counts, and a text already in out is not overwritten.
      for (std::size_t k = 0; k < 3; ++k)
        if (local == kThemeSchemes[k] && out[k].empty()) out[k] = std::string(*text);
    }
    // Reached when the children have run out, either after capturing or because the next path
    // element is missing. Both are success, so callers have to look at which texts are still
    // empty.
    if (!descended) return {};
  }
}

}  // namespace

// Builds the text of a whole theme from the override's schemes and reads it with the ordinary
// theme reader. An override that holds none of the three gives nullopt, as does a rebuilt theme
// that cannot be read.
std::optional<dml::theme::Theme> read_theme_override(std::string_view bytes, const dml::theme::Theme* base) {
  std::string schemes[3], attributes, prefix;
  if (!collect_scheme_texts(bytes, {"themeOverride"}, schemes, &attributes, &prefix)) return std::nullopt;
  if (schemes[0].empty() && schemes[1].empty() && schemes[2].empty()) return std::nullopt;
  // What the override leaves out stays the base theme's.
  bool base_declares_a = false;
  // The base is written out as a theme part so that its schemes can be taken as text like those of
  // the override. Where an override has just a clrScheme, fontScheme and fmtScheme come from here.
  // Without a base, or if it cannot be written, the gaps stay open and the reader below decides.
  if ((schemes[0].empty() || schemes[1].empty() || schemes[2].empty()) && base) {
    auto written = dml::theme::write_theme_part(*base);
    std::string from_base[3];
    if (written && collect_scheme_texts(*written, {"theme", "themeElements"}, from_base))
      for (std::size_t k = 0; k < 3; ++k)
        if (schemes[k].empty() && !from_base[k].empty()) {
          schemes[k] = std::move(from_base[k]);
          base_declares_a = true;
        }
  }
  // A slash left at the end of the attributes would turn the new start tag into a self-closing
  // one.
  if (attributes.ends_with('/')) attributes.pop_back();
  const std::string qualify = prefix.empty() ? std::string() : prefix + ":";
  std::string text = "<" + qualify + "theme" + attributes;
  // Schemes taken from the base may use the prefix a, which an override written with another
  // prefix need not declare. The declaration is added only when it is missing, because the same
  // attribute twice on one tag is not well-formed XML.
  if (base_declares_a && attributes.find("xmlns:a=") == std::string::npos)
    text += " xmlns:a=\"" KAVLO_DRAWINGML_NAMESPACE "\"";
  text += "><" + qualify + "themeElements>";
  for (const std::string& scheme : schemes) text += scheme;
  text += "</" + qualify + "themeElements></" + qualify + "theme>";
  std::vector<std::string> left_out;
  auto theme = dml::theme::read_theme_part_for_drawing(base::SharedBytes(std::move(text)), left_out);
  if (!theme) return std::nullopt;
  return std::move(*theme);
}

// Starts from the defaults of DepthLook, or for a pie from a tilt of 30 without right angles, and
// lays over them what the chart states. A number that does not parse or lies outside its range
// keeps the default: a rotX of 120 is ignored, not cut to 90.
DepthLook read_depth_look(const ChartSpace& chart, bool pie) {
  DepthLook out;
  if (pie) {
    out.rot_x = 30;
    out.rot_y = 0;
    out.right_angles = false;
  }
  const NamespaceScope scope = chart_scope(chart);
  const auto number = [&](std::string_view bytes, std::string_view local) -> std::optional<double> {
    const auto v = scalar_value(bytes, local);
    return v ? parse_chart_double(*v) : std::nullopt;
  };
  for (const Fragment& f : chart.chart.fragments) {
    const std::string local = root_local(f.bytes, scope);
    if (local == "view3D") {
      // A view that does not state right-angle axes has its perspective.
      if (!pie) out.right_angles = false;
      each_child(f.bytes, scope, [&](std::string_view name, std::string_view bytes) {
        if (name == "rotX") {
          if (auto d = number(bytes, name); d && *d >= -90 && *d <= 90) out.rot_x = *d;
        } else if (name == "rotY") {
          if (auto d = number(bytes, name); d && *d >= 0 && *d <= 360) out.rot_y = *d;
        } else if (name == "perspective") {
          if (auto d = number(bytes, name); d && *d >= 0 && *d <= 240) out.perspective = *d;
        } else if (name == "depthPercent") {
          if (auto d = number(bytes, name); d && *d >= 20 && *d <= 2000) out.depth_percent = *d;
        } else if (name == "hPercent") {
          if (auto d = number(bytes, name); d && *d >= 5 && *d <= 500) out.height_percent = *d;
        } else if (name == "rAngAx") {
          // Runs after the reset above, so a view can still ask for right-angle axes.
          out.right_angles = flag_value(bytes, "rAngAx").value_or(true);
        }
      });
    } else if (local == "floor" || local == "sideWall" || local == "backWall") {
      // The reference picks which of the three paints this element fills, so one piece of code
      // serves the floor and both walls.
      std::optional<dml::ShapeProperties>& paint =
          local == "floor" ? out.floor : local == "sideWall" ? out.side_wall : out.back_wall;
      each_child(f.bytes, scope, [&](std::string_view name, std::string_view bytes) {
        if (name == "spPr")
          if (auto p = read_chart_shape_properties(bytes, scope)) paint = std::move(*p);
      });
    }
  }
  const PlotArea& area = chart.chart.plot_area;
  // Gap depth and shape belong to the family and not to the view, so they are looked up in the
  // source kept for the first family. A plot area without such sources keeps the defaults.
  if (!area.family_sources.empty())
    each_fragment(area.family_sources.front().retained, area.namespaces,
                  [&](std::string_view local, std::string_view bytes) {
                    if (local == "gapDepth") {
                      if (auto d = number(bytes, "gapDepth"); d && *d >= 0 && *d <= 500) out.gap_depth = *d;
                    } else if (local == "shape") {
                      if (auto v = scalar_value(bytes, "shape")) out.shape = *v;
                    }
                  });
  return out;
}

int style_palette(std::uint32_t style) {
  // Numbers outside the 48 styles get 0, the same answer as the colourful column.
  if (style < 1 || style > 48) return 0;
  // Each row of eight styles runs grey, colourful, then accent 1 to 6.
  const std::uint32_t column = (style - 1) % 8;
  // Style 1 is column 0 and gives 7, style 2 is column 1 and gives 0, and styles 3 to 8 give 1 to
  // 6. Style 9 starts the next row and gives 7 again.
  return column == 0 ? 7 : column == 1 ? 0 : static_cast<int>(column - 1);
}

namespace {

// c:style, or within an mc:AlternateContent the later application's
// style (c14:style, 100 above the c:style it stands for), else the c:style
// it falls back to.
void read_style_look(const ChartSpace& chart, const NamespaceScope& scope, ChartLook& look) {
  // Held back until all fragments have been read, so that it wins over a plain c:style wherever
  // the two stand in the source.
  std::optional<std::uint32_t> later_style;
  for (const Fragment& f : chart.fragments) {
    const std::string local = root_local(f.bytes, scope);
    auto take = [&](std::string_view bytes) {
      if (auto v = read_u32_scalar(bytes, "style")) look.style = v->first;
    };
    if (local == "style") {
      take(f.bytes);
    } else if (local.empty() && f.bytes.find("AlternateContent") != std::string::npos) {
      // The outer pass goes through the branches whatever their names, and the inner one through
      // what each holds. A chart-namespace style there is the fallback. A child with an empty name
      // may be the later application's style and is checked by its local name.
      each_child(f.bytes, scope, [&](std::string_view, std::string_view branch) {
        each_child(branch, scope, [&](std::string_view inner, std::string_view bytes) {
          if (inner == "style") {
            take(bytes);
          } else if (inner.empty()) {
            xml::Reader reader(bytes);
            xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Lenient);
            auto element = cursor.next_element();
            if (!element || !*element || (*element)->local != "style") return;
            const auto val = xml::get_attribute_value((*element)->tag, "val");
            // Only whole numbers from 101 to 148 are taken, so the result lies within 1 to 48: 102
            // becomes style 2.
            if (auto v = val ? parse_chart_double(*val) : std::nullopt; v && *v >= 101 && *v <= 148 && *v == std::floor(*v))
              later_style = static_cast<std::uint32_t>(*v) - 100;
          }
        });
      });
    }
  }
  if (later_style) look.style = *later_style;
}

// Titles: stated, else the one series' name unless the automatic title is
// deleted. A title is bold and a fifth larger than the chart's text unless
// it says otherwise.
void read_title_look(const ChartSpace& chart, const NamespaceScope& scope, ChartLook& look) {
  // Reads look.text, so that must be set before. With a chart text of 10 points, the titles start
  // from 12 points and bold.
  const PlotArea& area = chart.chart.plot_area;
  const PlotFamily* family = area.families && !area.families->empty() ? &area.families->front() : nullptr;
  ChartTextStyle title_base = look.text;
  title_base.bold = true;
  title_base.size = look.text.size * 1.2;
  if (chart.chart.title) {
    // A title without text of its own shows the one series' name, or, over
    // several series, the words the authoring application puts there.
    std::size_t series_count = 0;
    // Counts the series of all families, because a name stands in for the title only if it is the
    // one series of the whole chart.
    if (area.families)
      for (const PlotFamily& f : *area.families) series_count += f.series.size();
    std::optional<std::string> fallback;
    if (family && series_count == 1) fallback = first_series_name(family->series[0]);
    else if (series_count > 1 && !chart.chart.auto_title_deleted) fallback = std::string(kAutomaticChartTitle);
    look.title = read_title(*chart.chart.title, title_base, scope, std::move(fallback));
  } else if (!chart.chart.auto_title_deleted && family && family->series.size() == 1) {
    // A series without a cached name leaves the chart without a title, with no other words put in
    // its place.
    if (auto name = first_series_name(family->series[0])) {
      look.title.emplace();
      look.title->lines = {std::move(*name)};
      look.title->style = title_base;
    }
  }
}

// The drawn family's colours, its series' points, markers and lines, and
// its data labels' text.
void read_family_look(const PlotArea& area, const PlotFamily* family, ChartLook& look) {
  // Fills look.series with exactly one entry per series of the family, in order, so that the later
  // loop can pair the two lists by index. Without a family nothing is set here, the data label
  // text included.
  if (family) {
    look.vary_colors = family->kind == PlotFamilyKind::Pie || family->kind == PlotFamilyKind::Doughnut;
    if (!area.family_sources.empty())
      each_fragment(area.family_sources.front().retained, area.namespaces,
                    [&](std::string_view local, std::string_view bytes) {
                      // A stated value replaces the default by family kind, and an element that
                      // cannot be read counts as true.
                      if (local == "varyColors") look.vary_colors = flag_value(bytes, "varyColors").value_or(true);
                    });
    for (const ChartSeriesModel& series : family->series) {
      SeriesLook s;
      each_fragment(series.fragments, area.namespaces, [&](std::string_view local, std::string_view bytes) {
        if (local == "dPt") {
          std::optional<std::uint32_t> idx, explosion;
          std::optional<dml::ShapeProperties> properties;
          each_child(bytes, area.namespaces, [&](std::string_view child_local, std::string_view child) {
            if (child_local == "idx") {
              if (auto v = read_u32_scalar(child, "idx")) idx = v->first;
            } else if (child_local == "spPr") {
              if (auto p = read_chart_shape_properties(child, area.namespaces)) properties = std::move(*p);
            } else if (child_local == "explosion") {
              if (auto v = read_u32_scalar(child, "explosion")) explosion = v->first;
            }
          });
          // Paint and explosion are stored apart, each only if the point states it, so a point
          // that is merely pulled out does not get an empty paint that would hide its series' own.
          if (idx && properties) s.points.insert_or_assign(*idx, std::move(*properties));
          // Explosions are capped at 400, here for the point and below for the whole series: 900
          // becomes 400.
          if (idx && explosion) s.point_explosions.insert_or_assign(*idx, std::min<double>(*explosion, 400));
        } else if (local == "explosion") {
          if (auto v = read_u32_scalar(bytes, "explosion")) s.explosion = std::min<double>(v->first, 400);
        } else if (local == "marker") {
          ChartMarkerLook marker;
          each_child(bytes, area.namespaces, [&](std::string_view child_local, std::string_view child) {
            if (child_local == "symbol") {
              marker.symbol = scalar_value(child, "symbol");
            } else if (child_local == "size") {
              if (auto v = read_u32_scalar(child, "size")) marker.size = v->first;
            } else if (child_local == "spPr") {
              if (auto p = read_chart_shape_properties(child, area.namespaces)) marker.shape_properties = std::move(*p);
            }
          });
          // Set even when the element has no readable children, so a stated marker stays
          // distinguishable from none.
          s.marker = std::move(marker);
        } else if (local == "smooth") {
          s.smooth = flag_value(bytes, "smooth");
        }
      });
      // Comes after the fragments so that the paints of the typed points replace those read from
      // source text for the same index.
      for (const ChartDataPoint& point : series.data_points) s.points.insert_or_assign(point.idx, point.shape_properties);
      look.series.push_back(std::move(s));
    }
    look.data_label_text = look.text;
    if (family->data_labels)
      look.data_label_text = label_text_style(*family->data_labels, look.text, area.namespaces);
    // A series' labels take the family's text unless its own c:dLbls, or
    // a point's c:dLbl, states another.
    for (std::size_t k = 0; k < family->series.size() && k < look.series.size(); ++k) {
      SeriesLook& s = look.series[k];
      const auto& own = family->series[k].data_labels;
      // Text runs down in steps: chart, family labels, series labels, point label. If the chart
      // states 10 points and the family states bold, a series that states a colour has bold
      // coloured text of 10 points.
      s.label_text = own ? label_text_style(*own, look.data_label_text, area.namespaces) : look.data_label_text;
      // The point labels come from the series' own group if it has one, otherwise from the
      // family's; the two are not merged.
      const DataLabels* group = own ? &*own : family->data_labels ? &*family->data_labels : nullptr;
      if (!group) continue;
      each_fragment(group->fragments, area.namespaces, [&](std::string_view local, std::string_view bytes) {
        if (local != "dLbl") return;
        std::optional<std::uint32_t> idx;
        std::optional<dml::text::TextBody> body;
        each_child(bytes, area.namespaces, [&](std::string_view child_local, std::string_view child) {
          if (child_local == "idx") {
            if (auto v = read_u32_scalar(child, "idx")) idx = v->first;
          } else if (child_local == "txPr") {
            body = text_body(child, "txPr", area.namespaces);
          }
        });
        // Lays the point's text over the series' label text, so label_text has to be set before
        // this loop runs.
        if (idx && body) s.point_label_text.insert_or_assign(*idx, cascade_text_style(*s.label_text, &*body));
      });
    }
  }
}

// The plot area's paint and place.
void read_plot_look(const PlotArea& area, ChartLook& look) {
  // Looks at the fragments the plot area kept as source text. A paint or layout that cannot be
  // used is passed over, which leaves the plot without a stated one.
  for (const Fragment& f : area.retained) {
    const std::string local = root_local(f.bytes, area.namespaces);
    if (local == "spPr") {
      if (auto p = read_chart_shape_properties(f.bytes, area.namespaces)) look.plot_area_properties = std::move(*p);
    } else if (local == "layout") {
      // Only a whole rectangle inside the chart places the plot.
      if (auto layout = manual_layout(f.bytes, area.namespaces); layout && layout->width > 0 && layout->height > 0)
        look.plot_layout = layout;
    }
  }
}

// The legend's text, paint, place and deleted entries.
void read_legend_look(const ChartSpace& chart, const NamespaceScope& scope, ChartLook& look) {
  // Set before the legend is looked for, so the text style is valid even for a chart without a
  // legend.
  look.legend_text = look.text;
  if (chart.chart.legend) {
    for (const Fragment& f : chart.chart.legend->children) {
      const std::string local = root_local(f.bytes, scope);
      if (local == "txPr") {
        if (auto body = text_body(f.bytes, "txPr", scope)) look.legend_text = cascade_text_style(look.text, &*body);
      } else if (local == "spPr") {
        if (auto p = read_chart_shape_properties(f.bytes, scope)) look.legend_properties = std::move(*p);
      } else if (local == "layout") {
        // Takes a place without a size too, where width and height are 0, so code that uses this
        // layout has to allow for that.
        look.legend_layout = manual_layout(f.bytes, scope);
      } else if (local == "legendEntry") {
        std::optional<std::uint32_t> idx;
        bool deleted = false;
        each_child(f.bytes, scope, [&](std::string_view child_local, std::string_view child) {
          if (child_local == "idx") {
            if (auto v = read_u32_scalar(child, "idx")) idx = v->first;
          } else if (child_local == "delete") {
            deleted = flag_value(child, "delete").value_or(true);
          }
        });
        // An entry needs both an index and a deletion to be listed; one that just restyles its
        // text is not recorded.
        if (idx && deleted) look.legend_deleted.push_back(*idx);
      }
    }
  }
}

// Each axis' units, crossing, label skip and turn, time unit, title.
void read_axis_looks(const PlotArea& area, ChartLook& look) {
  // Axis titles start bold like the chart title but at the chart's own text size.
  ChartTextStyle axis_title_base = look.text;
  axis_title_base.bold = true;
  for (const ChartAxis& axis : area.axes) {
    AxisLook a;
    a.text = cascade_text_style(look.text, axis.text_properties ? &*axis.text_properties : nullptr);
    if (axis.text_properties) a.label_rotation = stated_label_rotation(*axis.text_properties);
    each_fragment(axis.fragments, area.namespaces, [&](std::string_view local, std::string_view bytes) {
      if (local == "majorUnit") {
        // A major unit must be greater than zero, since a step of 0 would never get along the
        // axis; otherwise the unit stays automatic.
        if (auto v = scalar_value(bytes, "majorUnit"))
          if (auto d = parse_chart_double(*v); d && *d > 0) a.major_unit = *d;
      } else if (local == "crosses") {
        const auto v = scalar_value(bytes, "crosses");
        // Anything other than "min" or "max", an unreadable value included, crosses at the
        // automatic zero.
        a.crosses = v == "min" ? AxisCrossing::Min : v == "max" ? AxisCrossing::Max : AxisCrossing::AutoZero;
      } else if (local == "crossesAt") {
        if (auto v = scalar_value(bytes, "crossesAt"))
          if (auto d = parse_chart_double(*v)) {
            // The mode and the value are set together, so At comes with the value that was read.
            // If crossesAt does not parse, the crossing stays as it was.
            a.crosses = AxisCrossing::At;
            a.crosses_at = *d;
          }
      } else if (local == "tickLblSkip") {
        if (auto v = read_u32_scalar(bytes, "tickLblSkip")) a.tick_label_skip = v->first;
      } else if (local == "baseTimeUnit") {
        a.base_time_unit = scalar_value(bytes, "baseTimeUnit").value_or("days");
      } else if (local == "crossBetween") {
        a.categories_on_ticks = scalar_value(bytes, "crossBetween") == "midCat";
      }
    });
    // No fallback is passed, so an axis title without text of its own gives no title.
    if (axis.title) a.title = read_title(*axis.title, axis_title_base, area.namespaces, std::nullopt);
    // Pushed for every axis, so that look.axes[k] describes area.axes[k].
    look.axes.push_back(std::move(a));
  }
}

}  // namespace

// Puts the look together from the chart's typed parts and its kept source text. The families,
// series and axes come from the typed plot area, so a chart kept as source text has to go through
// one of the views above first; otherwise it has no family to read and look.series stays empty.
ChartLook read_chart_look(const ChartSpace& chart) {
  ChartLook look;
  const NamespaceScope scope = chart_scope(chart);
  read_style_look(chart, scope, look);
  // Must come before the calls below, since titles, data labels, legend and axes all start from
  // look.text.
  look.text = cascade_text_style(ChartTextStyle{}, chart.text_properties ? &*chart.text_properties : nullptr);
  const PlotArea& area = chart.chart.plot_area;
  const PlotFamily* family = area.families && !area.families->empty() ? &area.families->front() : nullptr;
  read_title_look(chart, scope, look);
  read_family_look(area, family, look);
  read_plot_look(area, look);
  read_legend_look(chart, scope, look);
  read_axis_looks(area, look);
  return look;
}

}  // namespace kavlo::chart
