/*
 * Works out, for one shape or table on a slide, which bullet and emphasis flags hold at each list
 * level before its paragraphs add their own. The slide index leads to a layout and that layout to
 * a master; a placeholder shape is then matched against both. The list styles found are passed on
 * as borrowed pointers into the document, where null means the source has nothing to say. They are
 * folded into one table, which is finally reduced to a bullet and flags per level.
 */
#include "export/text_levels.h"

#include <charconv>
#include <string>
#include <variant>

#include "base/number_text.h"
#include "engine/document/resolve.h"
#include "pml/shape_tree/placeholder_match.h"
#include "scene/text_styles.h"

namespace kavlo::semantic {

namespace {

// The master style of a shape: title for the title class, body for the
// body class (a placeholder without a type among them), other for every
// other placeholder, for shapes that are none and for tables.
const dml::text::ListStyle* master_style(const pml::TextStyles& styles, const pml::Placeholder* placeholder) {
  if (!placeholder) return &styles.other_style;
  const pml::PlaceholderTypeValue type = pml::placeholder_type_of(*placeholder);
  if (pml::in_title_class(type)) return &styles.title_style;
  if (pml::in_body_class(type)) return &styles.body_style;
  return &styles.other_style;
}

// Null covers three cases alike: no shape, no text body, or a body without a list style. Callers
// can therefore pass a failed match or a table straight in.
const dml::text::ListStyle* body_list_style(const pml::ShapeElement* shape) {
  if (!shape || !shape->text_body) return nullptr;
  const auto& style = shape->text_body->get().list_style;
  return style ? &**style : nullptr;
}

}  // namespace

// A property that is absent leaves its flag alone, while one stated as off clears it: bold set to
// false turns off a bold already in the flags.
void merge_run_flags(RunFlags& flags, const dml::text::RunProperties& properties) {
  if (properties.bold) flags.bold = *properties.bold;
  if (properties.italic) flags.italic = *properties.italic;
  if (properties.underline) flags.underline = *properties.underline != dml::text::UnderlineKind::None;
  if (properties.strike) flags.strike = *properties.strike != dml::text::StrikeKind::NoStrike;
  if (const auto& baseline = properties.rare->baseline) {
    // Only the sign is kept: "30%" gives 1, "-25%" gives -1, and "0%" gives 0, which cancels an
    // earlier raised or lowered baseline.
    if (const auto value = base::parse_percentage(*baseline)) flags.baseline = *value > 0 ? 1 : *value < 0 ? -1 : 0;
  }
}

ExportResult<TextLevels> inherited_text_levels(ExportState& state, std::size_t slide_index,
                                               const pml::ShapeElement* shape) {
  const engine::Presentation& document = state.document;
  // Computed for all slides on the first call and kept in the state, so later calls with the same
  // state only look up their slide.
  if (!state.slide_layouts) state.slide_layouts = engine::layout_indexes_of_slides(document);
  // A slide index past the end becomes an empty layout and so ends in the same error as a slide
  // without one.
  const std::optional<std::size_t> layout =
      slide_index < state.slide_layouts->size() ? (*state.slide_layouts)[slide_index] : std::nullopt;
  if (!layout || *layout >= document.layouts.size())
    return std::unexpected(html_export_error("inheritance", "slide layout is missing"));
  auto master_index = engine::layout_master_index(document, *layout);
  if (!master_index) return std::unexpected(ExportError(std::move(master_index).error()));
  const pml::SlidePart& layout_part = *document.layouts[*layout].layout;
  const pml::SlidePart& master_part = *document.masters[*master_index].master;

  // Stays null for tables and ordinary shapes, which then take the master's other style and skip
  // the placeholder matching.
  const pml::Placeholder* placeholder = nullptr;
  if (shape && shape->non_visual.app_properties.placeholder) placeholder = &*shape->non_visual.app_properties.placeholder;

  scene::TextLevelInputs inputs;
  const auto& default_style = document.presentation->default_text_style;
  inputs.default_style = default_style ? &*default_style : nullptr;
  if (master_part.text_styles) inputs.master_style = master_style(*master_part.text_styles, placeholder);
  if (placeholder) {
    const auto [layout_match, master_match] = pml::find_inherited_placeholders(
        *placeholder, &layout_part.common_data.shape_tree, &master_part.common_data.shape_tree);
    inputs.master_placeholder = body_list_style(master_match);
    inputs.layout_placeholder = body_list_style(layout_match);
  }
  scene::TextLevelTable table = scene::build_text_level_table(inputs);
  // Merged after the table is built, so the shape's own settings win over the inherited ones.
  if (const dml::text::ListStyle* own = body_list_style(shape)) scene::merge_list_style_into_levels(table, *own);

  TextLevels levels;
  for (std::size_t i = 0; i < kTextLevelCount; ++i) {
    const scene::TextLevelStyle& style = table[i];
    // A level whose style names no bullet kind keeps the default bullet of a fresh TextLevels.
    if (style.paragraph.bullets && style.paragraph.bullets->bullet_kind)
      levels[i].bullet = *style.paragraph.bullets->bullet_kind;
    merge_run_flags(levels[i].flags, style.run);
  }
  return levels;
}

}  // namespace kavlo::semantic
