// A shape's look from its own properties and from the theme styles its
// p:style references (fillRef, lnRef, effectRef, fontRef): which source wins
// for fill, line and effects, the placeholder colour phClr of theme styles
// replaced by the reference's colour, and the scene records of outlines and
// outer shadows. Theme entries are copied before use; the document is never
// changed.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dml/effect.h"
#include "dml/fill.h"
#include "dml/line.h"
#include "dml/shape_properties.h"
#include "dml/style_ref.h"
#include "dml/theme/format_scheme.h"
#include "scene/error.h"
#include "scene/paint.h"
#include "scene/scene.h"

namespace kavlo::pml {
struct ShapeStyle;
}
namespace kavlo::dml::theme {
struct Theme;
}

namespace kavlo::scene {

template <class T>
using StyleResult = std::expected<T, SceneStyleError>;

struct ResolvedShapeStyle {
  std::optional<dml::theme::EffectStyle> effect_style;
  std::optional<dml::FillChoice> fill;
  std::optional<dml::LineProperties> line;
  // The fontRef collection; absent without p:style.
  std::optional<dml::FontCollectionIndex> font_collection;
};

// Fill, line, effect style and font collection of a shape: its own fill
// replaces the style's whole, its own line is merged over the style's, and
// phClr in either takes the reference colour. `keep_unrotated_gradients`
// leaves phClr in a gradient that does not rotate with the shape untouched.
StyleResult<ResolvedShapeStyle> resolve_shape_style(const SceneContext& context,
                                                    const dml::ShapeProperties& properties,
                                                    const pml::ShapeStyle* style, bool keep_unrotated_gradients);

// The colour of a shape style's fillRef (what phClr of the theme fill it
// names takes), or null.
const dml::ColorChoice* fill_reference_color(const pml::ShapeStyle* style);

// A copy of the theme fill a fill reference index names: none for 0, the
// fill style idx - 1 up to 1000, the background fill style idx - 1001
// above. An index beyond its list is IndexOutOfRange with the context
// "fill" or "background fill" and the index counted within that list.
StyleResult<std::optional<dml::FillChoice>> theme_fill_style(const SceneContext& context, std::uint32_t idx);

// A copy of the theme effect style effectRef names; none for index 0 or
// without p:style.
StyleResult<std::optional<dml::theme::EffectStyle>> resolve_effect_style_reference(const SceneContext& context,
                                                                                   const pml::ShapeStyle* style);

// The effect list that applies to the shape: its own, else the theme's, with
// the outer shadow's phClr replaced by the effectRef colour.
StyleResult<std::optional<dml::EffectList>> resolve_shape_effects(
    const std::optional<dml::theme::EffectStyle>& effect_style, const pml::ShapeStyle* style,
    const dml::ShapeProperties& properties);

// The theme's line style of an lnRef index (1 the first); none for 0 or an
// index that is not a number.
StyleResult<std::optional<dml::LineProperties>> theme_line_style(
    const SceneContext& context, const std::variant<std::uint32_t, dml::FontCollectionIndex>& idx);

// The outline of a connector or other element from lnRef and its own a:ln.
StyleResult<std::optional<dml::LineProperties>> resolve_effective_line(const SceneContext& context,
                                                                       const pml::ShapeStyle* style,
                                                                       const dml::LineProperties* own,
                                                                       bool keep_unrotated_gradients);

// Each part the override has replaces the base's (fill, dash, join and the
// ends whole); the base's retained attributes and children stay.
dml::LineProperties merge_line_properties(const dml::LineProperties& base, const dml::LineProperties& override_line);
void replace_line_end(std::optional<dml::LineEnd>& base, const std::optional<dml::LineEnd>& override_end);

// A phClr becomes the reference colour followed by the phClr's own
// transforms; without a usable reference it is an error.
StyleResult<void> substitute_placeholder_color(dml::ColorChoice& color, const dml::ColorChoice* reference,
                                               std::string_view context);
StyleResult<void> substitute_placeholder_colors_in_fill(dml::FillChoice& fill, const dml::ColorChoice* reference,
                                                        std::string_view context);

// Whether a DrawingML fragment holds an a:schemeClr whose val is phClr.
bool find_placeholder_color_use(std::string_view text);

// The dash of a line (a:prstDash or a:custDash) as on and off lengths in
// multiples of the line's width; empty for a solid line or none stated.
std::vector<double> line_dash_units(const dml::LineProperties& line);

// The outline to stroke, or none when the line has no drawable fill.
StyleResult<std::optional<SceneLine>> resolve_scene_line(const SceneContext& context, const dml::LineProperties& line,
                                                         double width, double height);

// The head and tail decorations of a line.
std::pair<LineEnd, LineEnd> pack_line_ends(const dml::LineProperties& line);

StyleResult<SceneShadow> resolve_scene_shadow(const SceneContext& context, const dml::OuterShadow& shadow);

// "+mj-lt", "+mn-ea" and the other four theme font tokens become the theme's
// typeface; any other name is returned as it is.
std::string resolve_theme_typeface(const dml::theme::Theme& theme, std::string_view name);

}  // namespace kavlo::scene
