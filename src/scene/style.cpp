/*
 * Resolves what a shape's style references name in the theme and combines it with the shape's own
 * properties. A reference index passes through `pick_entry`, which copies the theme entry out; own
 * line parts are then merged over that copy, and only afterwards are placeholder colours replaced,
 * so the replacement also reaches fills the shape states itself. The later functions turn resolved
 * lines and shadows into scene records, converting EMU to points on the way. No state is kept
 * between calls, and a failure travels back as the error side of `StyleResult`, where the first
 * one met wins.
 */
#include "scene/style.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "base/propagate.h"
#include "dml/theme/theme.h"
#include "pml/shape_tree/shape_tree.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::scene {

namespace {

// p:style holds its references in the order lnRef, fillRef, effectRef, fontRef.
enum ReferenceSlot : std::size_t { kLineRef = 0, kFillRef = 1, kEffectRef = 2, kFontRef = 3 };

// The slot value is the subscript into `references`, so the enum must keep the stored order. A
// null style gives a null reference, which lets the callers work without testing for a style
// first.
const dml::StyleReference* reference(const pml::ShapeStyle* style, ReferenceSlot slot) {
  return style ? &style->references[slot].get() : nullptr;
}

const dml::ColorChoice* reference_color(const pml::ShapeStyle* style, ReferenceSlot slot) {
  const dml::StyleReference* ref = reference(style, slot);
  return ref && ref->color ? &*ref->color : nullptr;
}

// Gives 0 both for a missing style and for an `idx` that holds a font collection instead of a
// number. Callers read 0 as "no reference", so neither case is an error.
std::uint32_t reference_index(const pml::ShapeStyle* style, ReferenceSlot slot) {
  const dml::StyleReference* ref = reference(style, slot);
  if (!ref) return 0;
  const auto* idx = std::get_if<std::uint32_t>(&ref->idx);
  return idx ? *idx : 0;
}

const dml::theme::FormatScheme* format_scheme(const SceneContext& context) {
  return context.theme ? &context.theme->elements.format_scheme : nullptr;
}

// `position` counts from 0 within the list, while `reported` is the number put into error
// messages. With an lnRef of 3 and two line styles, position 2 fails as IndexOutOfRange with 3 and
// a count of 2. A null list, as when the context has no theme, counts as empty and fails the same
// way.
template <class Entry>
StyleResult<std::optional<Entry>> pick_entry(const dml::theme::ThemeStyleList<Entry>* list, std::uint32_t position,
                                             std::uint32_t reported, std::string_view context) {
  const std::size_t count = list ? list->entries.size() : 0;
  // Has to precede both the `is_unreadable` test and the subscript, since each of them takes the
  // position as valid.
  if (position >= count) return std::unexpected(IndexOutOfRange{std::string(context), reported, count});
  // An entry the theme's reading left out resolves as a missing one does.
  if (list->is_unreadable(position))
    return std::unexpected(UnresolvedValue{std::string(context) + " style",
                                           "theme entry " + std::to_string(reported) + " cannot be read"});
  // The entry is copied because callers write colours into the result; a reference here would let
  // one shape's colour leak into the theme.
  return std::optional<Entry>(list->entries[position]);
}

}  // namespace

const dml::ColorChoice* fill_reference_color(const pml::ShapeStyle* style) { return reference_color(style, kFillRef); }

namespace {

StyleResult<std::optional<dml::FillChoice>> style_fill(const SceneContext& context, const pml::ShapeStyle* style) {
  return theme_fill_style(context, reference_index(style, kFillRef));
}

StyleResult<std::optional<dml::LineProperties>> style_line(const SceneContext& context,
                                                           const pml::ShapeStyle* style) {
  const std::uint32_t idx = reference_index(style, kLineRef);
  // The index is unsigned, so without this test `idx - 1` would wrap to 4294967295 and a shape
  // with no line reference would fail as out of range instead of having no line.
  if (idx == 0) return std::nullopt;
  const auto* scheme = format_scheme(context);
  return pick_entry(scheme ? &scheme->line_styles : nullptr, idx - 1, idx, "line");
}

bool is_placeholder_color(const dml::ColorChoice& color) {
  const auto* scheme = std::get_if<dml::SchemeColor>(&color.value);
  return scheme && scheme->name == "phClr";
}

// A gradient that does not turn with its shape keeps its placeholder colours
// when the caller asks for it.
bool skip_substitution(const dml::FillChoice& fill, bool keep_unrotated_gradients) {
  if (!keep_unrotated_gradients) return false;
  const auto* g = std::get_if<dml::GradientFill>(&fill);
  // Only an explicit false skips the substitution. A gradient that leaves `rot_with_shape` unset
  // is treated like one that turns with the shape.
  return g && g->rot_with_shape && !*g->rot_with_shape;
}

StyleResult<void> substitute_in_fill_color(std::optional<dml::FillColor>& fill, const dml::ColorChoice* reference,
                                           std::string_view context) {
  if (fill && fill->color) return substitute_placeholder_color(*fill->color, reference, context);
  return {};
}

// The lnRef colour is used wherever the line's fill came from, so a phClr in the shape's own line
// takes it too. A line without a fill has nothing to replace and succeeds.
StyleResult<void> substitute_line(std::optional<dml::LineProperties>& line, const pml::ShapeStyle* style,
                                  bool keep_unrotated_gradients) {
  if (!line || !line->fill) return {};
  if (skip_substitution(*line->fill, keep_unrotated_gradients)) return {};
  return substitute_placeholder_colors_in_fill(*line->fill, reference_color(style, kLineRef), "line");
}

// The theme line is looked up before the own line is considered, so a bad lnRef index fails even
// when the own line states everything. If the own line has only a width, the result has that width
// with the theme's fill, whose phClr is then replaced. With neither a style nor an own line the
// result is empty.
StyleResult<std::optional<dml::LineProperties>> effective_line(const SceneContext& context,
                                                               const pml::ShapeStyle* style,
                                                               const dml::LineProperties* own,
                                                               bool keep_unrotated_gradients) {
  std::optional<dml::LineProperties> base;
  if (style) {
    KAVLO_TRY_ASSIGN(base, style_line(context, style));
  }
  std::optional<dml::LineProperties> line;
  if (own)
    line = base ? merge_line_properties(*base, *own) : *own;
  else
    line = std::move(base);
  KAVLO_TRY(substitute_line(line, style, keep_unrotated_gradients));
  return line;
}

SceneStyleError effect_placeholder() { return UnresolvedPlaceholderColor{"effect"}; }

bool holds_placeholder_dag(std::string_view fragment) {
  return dml::contains_effect_dag(fragment) && find_placeholder_color_use(fragment);
}

// Unlike `holds_placeholder_dag`, this counts a dag whether or not it uses phClr.
// `resolve_shape_effects` then leaves the theme's effect list out.
bool theme_style_has_dag(const dml::theme::EffectStyle& style) {
  for (const auto& item : style.items)
    if (item.slot <= 1 && dml::contains_effect_dag(item.text.view())) return true;
  return false;
}

// An absent size counts as medium, the same class as an explicit `Med`.
std::uint8_t line_end_size(const std::optional<dml::LineEndSize>& size) {
  if (!size) return 1;
  switch (*size) {
    case dml::LineEndSize::Sm: return 0;
    case dml::LineEndSize::Med: return 1;
    case dml::LineEndSize::Lg: return 2;
  }
  return 1;
}

// Without a type, or with type None, the default `LineEnd` is returned and the stated sizes are
// ignored.
LineEnd pack_line_end(const std::optional<dml::LineEnd>& end) {
  LineEnd out;
  if (!end || !end->type || *end->type == dml::LineEndType::None) return out;
  switch (*end->type) {
    case dml::LineEndType::Triangle: out.shape = 0; break;
    case dml::LineEndType::Stealth: out.shape = 1; break;
    case dml::LineEndType::Diamond: out.shape = 2; break;
    case dml::LineEndType::Oval: out.shape = 3; break;
    case dml::LineEndType::Arrow: out.shape = 4; break;
    case dml::LineEndType::None: return out;
  }
  out.width_class = line_end_size(end->w);
  out.length_class = line_end_size(end->len);
  return out;
}

// The lengths alternate on and off in multiples of the line width, so each list has an even count.
// `DashDot` on a 2 point line becomes 8, 6, 2, 6 once `resolve_scene_line` has scaled it. An empty
// list means an unbroken line.
std::vector<double> preset_dash_lengths(dml::PresetLineDash dash) {
  using D = dml::PresetLineDash;
  switch (dash) {
    case D::Solid: return {};
    case D::Dot: return {1, 3};
    case D::SysDot: return {1, 1};
    case D::Dash: return {4, 3};
    case D::SysDash: return {3, 1};
    case D::LgDash: return {8, 3};
    case D::DashDot: return {4, 3, 1, 3};
    case D::SysDashDot: return {3, 1, 1, 1};
    case D::LgDashDot: return {8, 3, 1, 3};
    case D::LgDashDotDot: return {8, 3, 1, 3, 1, 3};
    case D::SysDashDotDot: return {3, 1, 1, 1, 1, 1};
  }
  return {};
}

}  // namespace

StyleResult<std::optional<dml::theme::EffectStyle>> resolve_effect_style_reference(const SceneContext& context,
                                                                                   const pml::ShapeStyle* style) {
  const std::uint32_t idx = reference_index(style, kEffectRef);
  if (idx == 0) return std::nullopt;
  const auto* scheme = format_scheme(context);
  return pick_entry(scheme ? &scheme->effect_styles : nullptr, idx - 1, idx, "effect");
}

StyleResult<ResolvedShapeStyle> resolve_shape_style(const SceneContext& context,
                                                    const dml::ShapeProperties& properties,
                                                    const pml::ShapeStyle* style, bool keep_unrotated_gradients) {
  ResolvedShapeStyle out;
  // The effect reference is resolved first, so its index error hides errors of the fill and line
  // references.
  KAVLO_TRY_ASSIGN(out.effect_style, resolve_effect_style_reference(context, style));
  std::optional<dml::FillChoice> fill_from_style;
  if (style) {
    KAVLO_TRY_ASSIGN(fill_from_style, style_fill(context, style));
    const auto* font = reference(style, kFontRef);
    // A fontRef whose `idx` is a plain number has no collection and ends as `None`, while a shape
    // without a style leaves `font_collection` unset.
    const auto* collection = font ? std::get_if<dml::FontCollectionIndex>(&font->idx) : nullptr;
    out.font_collection = collection ? *collection : dml::FontCollectionIndex::None;
  }
  const auto& content = properties.content();
  // The line comes before the fill's placeholder colours are looked at, so
  // that an index error of either reference is met before a colour error.
  std::optional<dml::LineProperties> base_line;
  if (style) {
    KAVLO_TRY_ASSIGN(base_line, style_line(context, style));
  }

  // The theme fill was already looked up above, so a fillRef beyond its list fails even when the
  // shape's own fill would win here.
  if (content.fill)
    out.fill = *content.fill;
  else
    out.fill = std::move(fill_from_style);

  if (content.line)
    out.line = base_line ? merge_line_properties(*base_line, *content.line) : *content.line;
  else
    out.line = std::move(base_line);

  // Runs on whichever fill was chosen. A phClr in the shape's own fill therefore needs a fillRef
  // colour as well, and fails with the context "fill" when there is no style.
  if (out.fill && !skip_substitution(*out.fill, keep_unrotated_gradients))
    KAVLO_TRY(substitute_placeholder_colors_in_fill(*out.fill, reference_color(style, kFillRef), "fill"));
  KAVLO_TRY(substitute_line(out.line, style, keep_unrotated_gradients));
  return out;
}

StyleResult<std::optional<dml::EffectList>> resolve_shape_effects(
    const std::optional<dml::theme::EffectStyle>& effect_style, const pml::ShapeStyle* style,
    const dml::ShapeProperties& properties) {
  const auto& content = properties.content();
  // A dag of the shape's own rules out any effect list: the result is none, or an error if the dag
  // uses phClr, because its raw text is not rewritten here.
  if (dml::has_effect_dag(content)) {
    for (const auto& fragment : content.fragments)
      if (holds_placeholder_dag(fragment.bytes)) return std::unexpected(effect_placeholder());
    return std::nullopt;
  }
  // Tested before the list is chosen, so a theme dag that uses phClr is an error even for a shape
  // with its own effect list.
  if (effect_style) {
    for (const auto& item : effect_style->items)
      if (item.slot <= 1 && holds_placeholder_dag(item.text.view())) return std::unexpected(effect_placeholder());
  }
  std::optional<dml::EffectList> list;
  if (content.effects)
    list = *content.effects;
  else if (effect_style && effect_style->effect_list && !theme_style_has_dag(*effect_style))
    list = *effect_style->effect_list;
  if (!list) return list;

  if (list->outer_shadow && list->outer_shadow->color)
    KAVLO_TRY(substitute_placeholder_color(*list->outer_shadow->color, reference_color(style, kEffectRef), "effect"));
  // Only the outer shadow's colour is held as a value that can be replaced. The other effects are
  // kept as raw text, so a phClr found in them is reported instead of being passed on unresolved.
  for (const auto& fragment : list->opaque)
    if (fragment.slot <= 1 && find_placeholder_color_use(fragment.bytes)) return std::unexpected(effect_placeholder());
  if (list->outer_shadow)
    for (const auto& fragment : list->outer_shadow->opaque)
      if (fragment.slot <= 1 && find_placeholder_color_use(fragment.bytes))
        return std::unexpected(effect_placeholder());
  return list;
}

StyleResult<std::optional<dml::LineProperties>> resolve_effective_line(const SceneContext& context,
                                                                       const pml::ShapeStyle* style,
                                                                       const dml::LineProperties* own,
                                                                       bool keep_unrotated_gradients) {
  return effective_line(context, style, own, keep_unrotated_gradients);
}

// An end is taken whole, without mixing attributes. If the base is a triangle with a large width
// and the override an oval with no width, the result is an oval that `pack_line_end` gives medium
// width.
void replace_line_end(std::optional<dml::LineEnd>& base, const std::optional<dml::LineEnd>& override_end) {
  if (override_end) base = override_end;
}

dml::LineProperties merge_line_properties(const dml::LineProperties& base, const dml::LineProperties& override_line) {
  // Starting from a copy of the base keeps whatever the override does not set. A field added to
  // the merge needs its own line below, or the base's value will stay.
  dml::LineProperties out = base;
  if (override_line.w) out.w = override_line.w;
  if (override_line.cap) out.cap = override_line.cap;
  if (override_line.fill) out.fill = override_line.fill;
  if (override_line.dash) out.dash = override_line.dash;
  if (override_line.join) out.join = override_line.join;
  replace_line_end(out.head_end, override_line.head_end);
  replace_line_end(out.tail_end, override_line.tail_end);
  return out;
}

StyleResult<void> substitute_placeholder_color(dml::ColorChoice& color, const dml::ColorChoice* reference,
                                               std::string_view context) {
  if (!is_placeholder_color(color)) return {};
  // A reference that is itself phClr is refused, since putting it in would leave the placeholder
  // in place.
  if (!reference || is_placeholder_color(*reference))
    return std::unexpected(UnresolvedPlaceholderColor{std::string(context)});
  // Built apart from `color`, whose transforms are still being read, and assigned last, so a
  // failure leaves `color` unchanged. The order matters: if the reference is accent1 with a lumMod
  // and the phClr has a tint, the result is accent1, lumMod, then tint.
  dml::ColorChoice replaced = *reference;
  replaced.transforms.reserve(reference->transforms.size() + color.transforms.size());
  replaced.transforms.insert(replaced.transforms.end(), color.transforms.begin(), color.transforms.end());
  color = std::move(replaced);
  return {};
}

StyleResult<void> substitute_placeholder_colors_in_fill(dml::FillChoice& fill, const dml::ColorChoice* reference,
                                                        std::string_view context) {
  if (auto* solid = std::get_if<dml::FillColor>(&fill)) {
    if (solid->color) return substitute_placeholder_color(*solid->color, reference, context);
    return {};
  }
  if (auto* g = std::get_if<dml::GradientFill>(&fill)) {
    // A gradient with one of these flips succeeds untouched, so success does not prove that no
    // phClr is left in the fill.
    if (g->flip && (*g->flip == "x" || *g->flip == "y" || *g->flip == "xy")) return {};
    for (auto& stop : g->stops) {
      if (!stop.color.color) break;
      KAVLO_TRY(substitute_placeholder_color(*stop.color.color, reference, context));
    }
    return {};
  }
  if (auto* p = std::get_if<dml::PatternFill>(&fill)) {
    KAVLO_TRY(substitute_in_fill_color(p->fg, reference, context));
    return substitute_in_fill_color(p->bg, reference, context);
  }
  return {};
}

// Walks the fragment's tags and keeps a stack of namespace scopes, so that `schemeClr` is
// recognised by its namespace and not merely by its prefix. Text that cannot be read further ends
// the search with false; a match before that point has already returned true.
bool find_placeholder_color_use(std::string_view text) {
  xml::Reader reader(text);
  // The namespace frames of the open elements; the first is the fragment's outside.
  std::vector<xml::NamespaceFrame> frames(1);
  for (;;) {
    auto event = reader.next();
    if (!event) return false;
    switch (event->kind) {
      case xml::EventKind::Eof: return false;
      case xml::EventKind::EndTag:
        // The outermost frame is never popped, so a stray end tag cannot empty the stack and make
        // `frames.back()` undefined.
        if (frames.size() > 1) frames.pop_back();
        break;
      case xml::EventKind::StartTag:
      case xml::EventKind::EmptyTag: {
        // Opened for empty tags too, because an element may declare the very prefix it uses.
        auto frame = xml::open_element_scope(frames.back(), *event);
        if (!frame) return false;
        const std::string_view qname = event->name;
        const auto colon = qname.find(':');
        const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
        const std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
        if (local == "schemeClr") {
          bool drawing;
          // A fragment can lack the declaration of its prefix when that stood on an enclosing
          // element. If the namespace cannot be resolved, the prefix `a` is accepted in its place.
          if (auto uri = xml::resolve_element_namespace(*frame, qname))
            drawing = *uri == dml::kDrawingMlUri;
          else
            drawing = prefix == "a";
          if (drawing) {
            auto attributes = xml::collect_attributes(*event);
            if (!attributes) return false;
            for (const auto& [name, value] : *attributes)
              if (name == "val" && value == "phClr") return true;
          }
        }
        // An empty tag has no end tag to pop its frame, so only start tags push one. The move
        // comes last because `frame` is used above.
        if (event->kind == xml::EventKind::StartTag) frames.push_back(std::move(*frame));
        break;
      }
      default: break;
    }
  }
}

StyleResult<std::optional<dml::LineProperties>> theme_line_style(
    const SceneContext& context, const std::variant<std::uint32_t, dml::FontCollectionIndex>& idx) {
  const auto* number = std::get_if<std::uint32_t>(&idx);
  if (!number || *number == 0) return std::nullopt;
  const auto* scheme = format_scheme(context);
  return pick_entry(scheme ? &scheme->line_styles : nullptr, *number - 1, *number, "line");
}

StyleResult<std::optional<dml::FillChoice>> theme_fill_style(const SceneContext& context, std::uint32_t idx) {
  if (idx == 0) return std::nullopt;
  const auto* scheme = format_scheme(context);
  // Both lists report a number counted from 1 within themselves. Index 1000 is still entry 999 of
  // the fill styles and 1001 is the first background fill. With three background fills, 1004 gives
  // position 3 and fails with 4 and a count of 3.
  if (idx <= 1000) return pick_entry(scheme ? &scheme->fill_styles : nullptr, idx - 1, idx, "fill");
  return pick_entry(scheme ? &scheme->background_fill_styles : nullptr, idx - 1001, idx - 1000, "background fill");
}

std::vector<double> line_dash_units(const dml::LineProperties& line) {
  if (!line.dash) return {};
  if (const auto* preset = std::get_if<dml::PresetDash>(&*line.dash)) return preset_dash_lengths(preset->val);
  const auto& custom = std::get<dml::CustomDash>(*line.dash);
  std::vector<double> lengths;
  lengths.reserve(custom.stops.size() * 2);
  for (const auto& ds : custom.stops) {
    // Custom stops are in thousandths of a percent of the line width, so 300000 becomes 3 widths.
    lengths.push_back(ds.d / 100000.0);
    lengths.push_back(ds.sp / 100000.0);
  }
  return lengths;
}

StyleResult<std::optional<SceneLine>> resolve_scene_line(const SceneContext& context, const dml::LineProperties& line,
                                                         double width, double height) {
  if (!line.fill) return std::nullopt;
  auto outcome = resolve_fill_paint(context, *line.fill, width, height);
  // A colour failure is an error, whereas any other outcome that is not `Painted` means there is
  // no outline to stroke.
  if (auto* failed = std::get_if<ColorFailed>(&outcome)) return std::unexpected(std::move(failed->error));
  auto* painted = std::get_if<Painted>(&outcome);
  if (!painted) return std::nullopt;

  SceneLine out;
  out.paint = std::move(painted->paint);
  // There are 12700 EMU to a point, so 19050 becomes 1.5. An absent width counts as 1 point.
  out.width = line.w ? *line.w / 12700.0 : 1.0;
  if (line.cap) out.cap = *line.cap == dml::LineCap::Rnd ? 1 : *line.cap == dml::LineCap::Sq ? 2 : 0;
  if (line.join) out.join = line.join->kind == dml::LineJoinKind::Round ? 1 : line.join->kind == dml::LineJoinKind::Bevel ? 2 : 0;
  std::vector<double> lengths = line_dash_units(line);
  // Needs `out.width` to be set already, as it turns multiples of the width into points: a width
  // of 25400 is 2 points, and the dash 4, 3 becomes 8, 6.
  for (double& l : lengths) l *= out.width;
  if (!lengths.empty()) out.dash = std::move(lengths);
  return out;
}

std::pair<LineEnd, LineEnd> pack_line_ends(const dml::LineProperties& line) {
  return {pack_line_end(line.head_end), pack_line_end(line.tail_end)};
}

StyleResult<SceneShadow> resolve_scene_shadow(const SceneContext& context, const dml::OuterShadow& shadow) {
  SceneShadow out;
  if (shadow.color) {
    KAVLO_TRY_ASSIGN(out.color, resolve_scene_color(context, *shadow.color));
  }
  // The direction is in 60000ths of a degree. For 5400000 the angle is 90 degrees, so a distance
  // of 50800 gives a `dy` of 4 points and a `dx` of practically 0. An absent direction or distance
  // counts as 0.
  const double angle = shadow.dir.value_or(0) / 60000.0 * std::numbers::pi / 180.0;
  const double distance = static_cast<double>(shadow.dist.value_or(0)) / 12700.0;
  out.dx = distance * std::cos(angle);
  out.dy = distance * std::sin(angle);
  out.blur_radius = static_cast<double>(shadow.blur_rad.value_or(0)) / 12700.0;
  return out;
}

std::string resolve_theme_typeface(const dml::theme::Theme& theme, std::string_view name) {
  // The length is tested first, which makes the fixed subscripts and `substr` calls below valid.
  // "+mn-ea" passes and selects the minor collection's `ea` typeface; "Arial" returns unchanged
  // here, and a token with an unknown collection or script returns unchanged further down.
  if (name.size() != 6 || name[0] != '+' || name[3] != '-') return std::string(name);
  const auto& fonts = theme.elements.font_scheme;
  const dml::theme::FontCollection* collection = nullptr;
  const std::string_view which = name.substr(1, 2);
  if (which == "mj")
    collection = &fonts.major;
  else if (which == "mn")
    collection = &fonts.minor;
  else
    return std::string(name);
  const std::string_view script = name.substr(4, 2);
  if (script == "lt") return collection->latin.typeface;
  if (script == "ea") return collection->ea.typeface;
  if (script == "cs") return collection->cs.typeface;
  return std::string(name);
}

}  // namespace kavlo::scene
