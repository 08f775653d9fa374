// Table content of a scene item: the grid in points, rows of prepared cells
// with their heights, the table style's background and the direction. The
// table style that applies is the table's own (from the deck's list, else
// built in), else the deck's default; each cell takes the style regions it
// falls into, then its own properties, and becomes a fill, four borders,
// margins and a prepared text body.
//
// Theme entries a style refers to are copied before use; the document is
// never changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dml/line.h"
#include "dml/style_ref.h"
#include "dml/table/model.h"
#include "dml/table/style_model.h"
#include "scene/prepared_text.h"
#include "scene/scene.h"

namespace kavlo::scene {

// The table as scene content. Every cell is prepared in row order; the
// direction codes of each cell's paragraphs are appended to
// `paragraph_directions`, one list per cell (empty for a cell without text),
// only when the whole table succeeds. The first failure ends the call.
PrepareResult<TableContent> resolve_table_cell_fills(const SceneContext& context,
                                                     const dml::table::TableModel& table, SourceTree scope,
                                                     const HyperlinkTargets& targets,
                                                     std::vector<std::string>& diagnostics,
                                                     std::vector<std::vector<std::uint8_t>>& paragraph_directions);

// The style that applies: with a:tableStyleId, the deck's entry of that id,
// else the built-in style of that id, else the deck's default entry;
// without one, the deck's default entry, else the built-in style of the
// default id; otherwise none. Ids compare as exact strings.
PrepareResult<std::optional<dml::table::TableStyle>> choose_table_style(const SceneContext& context,
                                                                        const dml::table::TableModel& table);

// The theme fill a table style's a:fillRef names, with its placeholder
// colour replaced by the reference's colour: none for index 0, the fill
// style idx - 1 up to 1000, the background fill style idx - 1001 above.
PrepareResult<std::optional<dml::FillChoice>> resolve_table_fill_reference(const SceneContext& context,
                                                                           const dml::StyleReference& reference);

// Zero-based row and column of a cell and the table's row and column counts.
struct CellPosition {
  std::size_t row = 0;
  std::size_t column = 0;
  std::size_t row_count = 0;
  std::size_t column_count = 0;
};

// A border line with the cascade step that set it.
struct CascadeBorder {
  dml::LineProperties line;
  std::uint8_t order = 0;
  // A style's edge given as a theme line style: drawn as that style, its
  // placeholder colour the reference's (`line` is then unused).
  std::optional<dml::StyleReference> reference;
};

// The working value of one cell's style cascade.
struct TableCellStyle {
  // A region's a:fillRef or a:fill, or the cell's own fill: the last stated.
  std::optional<std::variant<dml::StyleReference, dml::FillChoice>> fill;
  std::optional<CascadeBorder> left, right, top, bottom;
  // EMU; only the cell's own properties set them.
  std::optional<std::int64_t> margin_left, margin_right, margin_top, margin_bottom;
  std::optional<bool> text_bold;
  std::optional<bool> text_italic;
  // 0 major, 1 minor, 2 none, kTextFontUnstated when no a:fontRef says.
  static constexpr std::uint8_t kTextFontUnstated = 255;
  std::uint8_t text_font = kTextFontUnstated;
  std::optional<dml::ColorChoice> text_color;
  // Feature names of the applied regions that cannot be drawn.
  std::vector<std::string> unsupported;
};

// Which table-style flags of a:tblPr hold.
struct TableStyleFlags {
  bool first_row = false, first_col = false, last_row = false, last_col = false, band_row = false, band_col = false;
};
TableStyleFlags table_style_flags(const dml::table::TableModel& table);

// Merges one region (none when the style does not define it) into the
// cascade: fill, the edges the region picks for the cell's position, its
// unsupported features and its text style. The whole-table region picks
// outer borders only for outer edges and inside lines otherwise.
void apply_style_region(TableCellStyle& style, const dml::table::TableStyleRegion* region, bool whole_table,
                        const CellPosition& position, std::uint8_t order);

// The regions of `table_style` that apply at `position`, in cascade order,
// each with its step number. Without a style, nothing.
TableCellStyle cascade_style_regions(const dml::table::TableStyle* table_style, const TableStyleFlags& flags,
                                     const CellPosition& position);

// Appends "unsupported table cell {} was ignored" unless the list holds it.
void report_unsupported_cell_feature(std::vector<std::string>& diagnostics, std::string_view name);

// A cell border as a scene line over a 1 x 1 box; none for a line without a
// drawable fill (an unsupported fill is reported).
PrepareResult<std::optional<SceneLine>> prepare_cell_border(const SceneContext& context,
                                                            const dml::LineProperties& line,
                                                            std::vector<std::string>& diagnostics);

// The run properties a cell's text starts from: the style's text colour as
// a solid fill, bold and italic, and the theme font tokens of its a:fontRef.
dml::text::RunProperties cell_run_defaults(const TableCellStyle& style);

// The levels cell text inherits from: the deck's default text style, then
// the master's other style. Title, body and placeholder list styles, style
// colours and the cell's own list style play no part.
TextLevelTable cell_text_level_table(const SceneContext& context);

// The effective style of a cell paragraph and, when given, a run of it: the
// paragraph's level of `levels` (nothing for a level above 8), then the cell
// run defaults, the paragraph's properties and the run's.
TextLevelStyle resolve_cell_text_style(const TextLevelTable& levels, const dml::text::RunProperties& cell_defaults,
                                       const dml::text::ParagraphProperties* paragraph,
                                       const dml::text::RunProperties* run);

// One paragraph of cell text: as a shape paragraph, with the effective
// properties of resolve_cell_text_style and without slide-number fields (a
// field that states no type keeps none).
PrepareResult<PreparedParagraph> prepare_cell_paragraph(const SceneContext& context, const TextLevelTable& levels,
                                                        const dml::text::RunProperties& cell_defaults,
                                                        SourceTree scope, const HyperlinkTargets& targets,
                                                        std::vector<std::string>& diagnostics,
                                                        const dml::text::TextParagraph& paragraph);

// One cell of `table` prepared with the chosen style: fill, text, borders,
// margins, spans and merges. `levels` is cell_text_level_table's result. A
// position outside the table is an UnresolvedValue ("table cell").
PrepareResult<PreparedTableCell> prepare_table_cell(const SceneContext& context, const dml::table::TableModel& table,
                                                    const dml::table::TableStyle* table_style,
                                                    const TextLevelTable& levels, const CellPosition& position,
                                                    SourceTree scope, const HyperlinkTargets& targets,
                                                    std::vector<std::string>& diagnostics);

}  // namespace kavlo::scene
