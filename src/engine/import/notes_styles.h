// The theme style references of imported notes shapes made explicit: a
// shape's p:style names entries of the source notes theme (fill, line and
// effect styles by index, a font collection), which the destination theme
// would read otherwise. Each entry is cut out of the theme's own text, its
// placeholder colour replaced by the reference's colour, and laid under the
// shape's own properties; the references are then pointed at no entry.
// Whatever cannot be carried exactly is refused, never approximated.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "dml/color.h"
#include "dml/line.h"
#include "dml/shape_properties.h"
#include "dml/theme/theme.h"
#include "engine/document/error.h"
#include "pml/shape_tree/shape_tree.h"
#include "xml/helpers.h"

namespace kavlo::engine {

// Whether elements of this namespace and local name are rewritten when they
// stand in notes XML (their parent being such an element too): the shape
// tree, text, fill, line, colour and effect vocabulary; extension lists,
// alternate content and foreign markup are not.
bool recognised_notes_element(std::string_view namespace_uri, std::string_view local);

enum class SourceStyleMode : std::uint8_t {
  Canonical,     // the references as the model holds them
  Neutralising,  // lnRef, fillRef and effectRef idx 0, fontRef idx none; colours kept
};

// `style` rewritten through its text and read back: the text must hold the
// four references once each, with nothing on them, their colours or the
// colours' transforms that the model would drop.
xml::XmlResult<pml::ShapeStyle> rewrite_source_shape_style(const pml::ShapeStyle& style, SourceStyleMode mode);
// The same for a p:style as written in a part (in the scope of a shape
// tree: a, p and r bound), whose idx values the canonical form keeps.
xml::XmlResult<pml::ShapeStyle> rewrite_source_shape_style_text(std::string_view text, SourceStyleMode mode);

// Entry `index` (1 for the first) of the format-scheme list `list`
// ("fillStyleLst", "lnStyleLst", "effectStyleLst" or "bgFillStyleLst") of
// the theme text `theme_payload`, as shape properties whose placeholder
// colours are `colour` (with their own transforms after its). Failures name
// `label`.
std::expected<dml::ShapeProperties, KavloError> overlay_notes_style_references(std::string_view theme_payload,
                                                                              std::string_view list,
                                                                              std::uint32_t index,
                                                                              const dml::ColorChoice* colour,
                                                                              const std::string& label);

// `fragment` with every placeholder colour (a:schemeClr val="phClr") of its
// recognised elements replaced by `colour`, the placeholder's transforms
// appended to the colour's own.
std::expected<std::string, KavloError> resolve_source_placeholder_colors(std::string_view fragment,
                                                                        const dml::ColorChoice* colour,
                                                                        const std::string& label);

// The shape's own line over the theme's line entry: each of width, cap,
// fill, dash, join and ends the shape's line lacks is the theme's, and the
// theme's cmpd and algn attributes join its start tag when it has none.
std::expected<dml::LineProperties, KavloError> merge_notes_style_line(const dml::LineProperties& own,
                                                                      const dml::LineProperties& theme_line,
                                                                      const std::string& label);

// Every p:sp of `children` (groups entered) gets the fill, line and effect
// its p:style takes from the theme `theme_payload` (read as `theme`) as its
// own properties, its text the font collection and colour of its fontRef as
// direct run formatting, and its p:style neutralised. Pictures, frames,
// connectors and alternate content are left as they are.
std::expected<void, KavloError> overlay_notes_theme_styles(std::vector<pml::ShapeTreeChild>& children,
                                                           std::string_view theme_payload,
                                                           const dml::theme::Theme& theme, const std::string& label);

// `part_xml` without the namespace declarations of its DrawingML elements
// that bind a prefix (or the default namespace) as it is bound around them
// already: what the property merges declare on what they add.
std::expected<std::string, KavloError> drop_repeated_drawing_declarations(std::string_view part_xml,
                                                                         const std::string& label);

}  // namespace kavlo::engine
