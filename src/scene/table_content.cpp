/*
 * Turns a table model into drawable content. resolve_table_cell_fills converts the grid to points,
 * has choose_table_style pick one style, builds one level table for the text, runs
 * prepare_table_cell row by row and paints the table background last. For a cell,
 * cascade_style_regions merges the style's regions into a working TableCellStyle, the cell's own
 * properties overwrite parts of it, and only then are fill, text and borders resolved against the
 * context. A failure travels up through PrepareResult and ends the call, while a feature that
 * cannot be drawn leaves a text in the diagnostics list passed down to the helpers and the work
 * goes on.
 */
#include "scene/table_content.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "base/propagate.h"
#include "dml/table/builtin_styles.h"
#include "dml/table/style_model.h"
#include "dml/theme/theme.h"
#include "pml/parts/slide_part.h"
#include "scene/style.h"

namespace kavlo::scene {

namespace {

using dml::table::TableStyleRegionKind;

// An inch is 914400 EMU and 72 points, and 914400 / 72 = 12700.
constexpr double kEmuPerPoint = 12700.0;

double emu_points(std::int64_t emu) { return static_cast<double>(emu) / kEmuPerPoint; }

// The result points into `list`, so it holds only while the list is left alone; choose_table_style
// copies the entry before returning it. With duplicate ids the first entry wins, and a null list
// reads as no match.
const dml::table::TableStyle* find_style(const dml::table::TableStyleList* list, std::string_view id) {
  if (!list) return nullptr;
  for (const auto& style : list->styles)
    if (style.style_id == id) return &style;
  return nullptr;
}

// Keeps two outcomes apart: a lookup that fails becomes an UnresolvedValue, while a lookup that
// finds nothing passes on as an empty optional, so that the caller can try the deck default.
PrepareResult<std::optional<dml::table::TableStyle>> builtin_style(std::string_view id) {
  auto style = dml::table::builtin_table_style(id);
  if (!style) return std::unexpected(UnresolvedValue{"built-in table style", std::move(style.error())});
  return std::move(*style);
}

bool has_text(const std::vector<std::string>& diagnostics, std::string_view text) {
  return std::find(diagnostics.begin(), diagnostics.end(), text) != diagnostics.end();
}

// Cells of one table tend to repeat the same complaint, so a text already in the list is dropped.
// The comparison is on the whole string.
void push_unique(std::vector<std::string>& diagnostics, std::string text) {
  if (!has_text(diagnostics, text)) diagnostics.push_back(std::move(text));
}


// Edge `rank` (left 0 to insideV 5) of a style's borders: its a:ln, else its
// a:lnRef.
const std::optional<dml::LineProperties>& edge_line(const dml::table::TableCellBorders& b, std::size_t rank) {
  // The position in this array is the rank. apply_style_region passes ranks as plain numbers and
  // `line_references` is indexed by the same rank, so a new order here must be made in those
  // places too. A rank must be below 6, as nothing checks it.
  const std::array<const std::optional<dml::LineProperties>*, 6> edges = {&b.left,  &b.right,    &b.top,
                                                                          &b.bottom, &b.inside_h, &b.inside_v};
  return *edges[rank];
}

// Presence counts, not visibility: an edge stated as "no line" is still stated, and so keeps
// apply_style_region from falling back to an inside line.
bool edge_stated(const dml::table::TableCellBorders& b, std::size_t rank) {
  return edge_line(b, rank) || b.line_references[rank];
}

// An edge the region does not state leaves `edge` as an earlier region set it. A stated one
// replaces line, step number and reference together, so no reference from an earlier step can
// outlive a later explicit line.
void set_edge(std::optional<CascadeBorder>& edge, const dml::table::TableCellBorders& b, std::size_t rank,
              std::uint8_t order) {
  if (const auto& line = edge_line(b, rank))
    edge = CascadeBorder{*line, order, std::nullopt};
  else if (const auto& reference = b.line_references[rank])
    edge = CascadeBorder{dml::LineProperties{}, order, *reference};
}

// Codes 0 and 1 are read back by cell_run_defaults, which turns them into theme font tokens. An
// index that is not a font collection counts as unstated.
std::uint8_t font_collection_code(const dml::StyleReference& reference) {
  const auto* collection = std::get_if<dml::FontCollectionIndex>(&reference.idx);
  if (!collection) return TableCellStyle::kTextFontUnstated;
  switch (*collection) {
    case dml::FontCollectionIndex::Major: return 0;
    case dml::FontCollectionIndex::Minor: return 1;
    case dml::FontCollectionIndex::None: return 2;
  }
  return TableCellStyle::kTextFontUnstated;
}

std::uint8_t cell_anchor_code(dml::table::CellAnchor anchor) {
  switch (anchor) {
    case dml::table::CellAnchor::T: return 0;
    case dml::table::CellAnchor::Ctr: return 1;
    case dml::table::CellAnchor::B: return 2;
    case dml::table::CellAnchor::Just: return 3;
    case dml::table::CellAnchor::Dist: return 4;
  }
  // Reached only by a value outside the enumerators; it falls back to the code for T.
  return 0;
}

// Cells carry no slide-number substitution: an untyped field stays untyped.
ParagraphScope cell_paragraph_scope(SourceTree scope) { return ParagraphScope{scope, false}; }

// Cell text inherits from a level table built for the table, never from
// the page's placeholder cache. Each level merged with the cell's run
// defaults is kept for the cell's later paragraphs and runs: the result is
// resolve_cell_text_style's.
class CellTextStyles final : public TextStyleResolver {
 public:
  // Both arguments are kept by reference, so they must outlive the resolver. cell_text and
  // prepare_cell_paragraph meet this by using it as a local within one call.
  CellTextStyles(const TextLevelTable& levels, const dml::text::RunProperties& defaults)
      : levels_(levels), defaults_(defaults) {}
  // Although const, this fills `merged_`, so calls on one object from several threads need a lock.
  TextLevelStyle resolve(const dml::text::ParagraphProperties* paragraph,
                         const dml::text::RunProperties* run) const override {
    const std::size_t level = paragraph && paragraph->level ? *paragraph->level : 0;
    // `merged_` has kTextLevels slots, and a higher level would index past its end. Such levels
    // take the uncached path, which starts from an empty style.
    if (level >= kTextLevels) return resolve_cell_text_style(levels_, defaults_, paragraph, run);
    std::optional<TextLevelStyle>& base = merged_[level];
    // The level and the cell defaults are the same for every paragraph of the cell, so their merge
    // is done on first use of a level and kept. The order matters: the defaults go over the level.
    if (!base) {
      base = levels_[level];
      merge_run_properties(*base, defaults_);
    }
    // Work goes on in a copy; merging into `base` would leak one paragraph's properties into the
    // next paragraph of that level.
    TextLevelStyle style = *base;
    if (paragraph) merge_paragraph_properties(style, *paragraph);
    if (run) merge_run_properties(style, *run);
    return style;
  }

 private:
  const TextLevelTable& levels_;
  const dml::text::RunProperties& defaults_;
  mutable std::array<std::optional<TextLevelStyle>, kTextLevels> merged_;
};

// The cell's fill, when the cascade states one and it paints.
PrepareResult<std::optional<Paint>> cell_fill(const SceneContext& context, const TableCellStyle& style,
                                              std::vector<std::string>& diagnostics) {
  if (!style.fill) return std::nullopt;
  std::optional<dml::FillChoice> fill;
  // Theme references are looked up only here, after the cascade. One that a later region or the
  // cell itself replaced is never resolved, and so cannot fail the table.
  if (const auto* reference = std::get_if<dml::StyleReference>(&*style.fill)) {
    KAVLO_TRY_ASSIGN(fill, resolve_table_fill_reference(context, *reference));
  } else {
    fill = std::get<dml::FillChoice>(*style.fill);
  }
  if (!fill) return std::nullopt;
  // The fill is resolved over a 1 x 1 box, since the cell's size is not known here; the table
  // background, by contrast, gets the full size in points.
  auto outcome = resolve_fill_paint(context, *fill, 1, 1);
  if (auto* failed = std::get_if<ColorFailed>(&outcome)) return std::unexpected(std::move(failed->error));
  // An unsupported fill costs only this cell its paint, whereas a colour that fails to resolve
  // ends the call.
  if (auto* unsupported = std::get_if<Unsupported>(&outcome)) {
    report_unsupported_cell_feature(diagnostics, unsupported->feature);
    return std::nullopt;
  }
  if (auto* painted = std::get_if<Painted>(&outcome)) return std::optional<Paint>(std::move(painted->paint));
  return std::nullopt;
}

// The cell's border on one side: nothing when the cascade left the side
// unstated; "no line" for an a:noFill line, which still competes for the
// segment it shares with a neighbour; otherwise the line when it can be
// drawn (a line the scene cannot draw says nothing).
PrepareResult<std::optional<CellBorder>> cell_border(const SceneContext& context,
                                                     const std::optional<CascadeBorder>& edge,
                                                     std::vector<std::string>& diagnostics) {
  if (!edge) return std::nullopt;
  const dml::LineProperties* stated = &edge->line;
  // Declared outside the block below because `stated` may point into it until the line is
  // prepared.
  std::optional<dml::LineProperties> themed;
  if (edge->reference) {
    KAVLO_TRY_ASSIGN(themed, theme_line_style(context, edge->reference->idx));
    if (!themed) return std::nullopt;
    // The placeholder colour is replaced in this local line. A null colour is passed when the
    // reference carries none.
    if (themed->fill)
      KAVLO_TRY(substitute_placeholder_colors_in_fill(
          *themed->fill, edge->reference->color ? &*edge->reference->color : nullptr, "table border"));
    stated = &*themed;
  }
  // This test has to come before prepare_cell_border, which gives nothing for a line without a
  // drawable fill. "No line" would then look the same as an unstated side and lose its step
  // number.
  if (stated->fill && std::holds_alternative<dml::NoFill>(*stated->fill))
    return std::optional<CellBorder>(CellBorder{std::nullopt, edge->order});
  std::optional<SceneLine> line;
  KAVLO_TRY_ASSIGN(line, prepare_cell_border(context, *stated, diagnostics));
  if (!line) return std::nullopt;
  return std::optional<CellBorder>(CellBorder{std::move(*line), edge->order});
}

// The cell's text direction (its vert attribute), coded as a body's: the
// turned kinds only; stacked and WordArt kinds are drawn horizontal.
std::uint8_t cell_vertical_code(const dml::table::CellProperties& properties) {
  // The first attribute named "vert" decides and the rest are not read. Its other values, such as
  // "horz", end in 0, the same code as no attribute.
  for (const dml::RetainedAttribute& attribute : properties.attributes) {
    if (attribute.name != "vert") continue;
    if (attribute.value == "vert") return 1;
    if (attribute.value == "vert270") return 2;
    if (attribute.value == "eaVert") return 3;
    return 0;
  }
  return 0;
}

PrepareResult<PreparedTextBody> cell_text(const SceneContext& context, const dml::text::TextBody& body,
                                          const TextLevelTable& levels, const dml::text::RunProperties& defaults,
                                          const dml::table::CellProperties* properties, SourceTree scope,
                                          const HyperlinkTargets& targets, std::vector<std::string>& diagnostics) {
  // Starts from the default body properties and lays the cell body's own over them.
  dml::text::BodyProperties accumulated = default_body_properties();
  merge_body_properties(accumulated, body.body_properties);
  // One resolver serves the whole cell, so its paragraphs share the merged levels.
  const CellTextStyles styles(levels, defaults);
  std::vector<PreparedParagraph> paragraphs;
  paragraphs.reserve(body.paragraphs.size());
  for (const auto& paragraph : body.paragraphs) {
    auto one = prepare_paragraph(context, styles, cell_paragraph_scope(scope), targets, diagnostics, paragraph);
    KAVLO_TRY(one);
    paragraphs.push_back(std::move(*one));
  }
  // Has to run before the paragraphs are moved into finish_text_body. The directions are held
  // aside until there is a prepared body to put them in.
  std::vector<std::uint8_t> directions = split_paragraph_directions(paragraphs);
  auto prepared = finish_text_body(accumulated, std::move(paragraphs));
  if (!prepared) return prepared;
  prepared->paragraph_directions = std::move(directions);
  // The anchor is replaced only when the cell states one. The vertical mode is set whenever the
  // cell has properties, so there even a code of 0 replaces what finish_text_body gave.
  if (properties && properties->anchor) prepared->anchor = cell_anchor_code(*properties->anchor);
  if (properties) prepared->vertical_mode = cell_vertical_code(*properties);
  // Fitting the shape to its text is not carried out for a cell, so the mode is turned off and
  // reported. Other autofit modes pass through.
  if (prepared->autofit_mode == AutofitMode::Shape) {
    prepared->autofit_mode = AutofitMode::None;
    push_unique(diagnostics, "table cell autofit is unsupported and was ignored");
  }
  return prepared;
}

}  // namespace

PrepareResult<std::optional<dml::table::TableStyle>> choose_table_style(const SceneContext& context,
                                                                        const dml::table::TableModel& table) {
  const dml::table::TableStyleList* list = context.table_styles;
  // Null both when there is no list and when the list names no default, so the code below has one
  // test for the two.
  const std::optional<std::string>* def = list && list->def ? &list->def : nullptr;
  const std::optional<std::string>* id =
      table.properties && table.properties->style_id ? &table.properties->style_id : nullptr;
  if (id) {
    if (const auto* own = find_style(list, **id)) return std::optional(*own);
    std::optional<dml::table::TableStyle> builtin;
    KAVLO_TRY_ASSIGN(builtin, builtin_style(**id));
    if (builtin) return builtin;
    // On this path the default id is looked up in the deck's list only. If the table's id is
    // unknown and the default id names just a built-in style, the result is none; a table without
    // an id would get that built-in style.
    if (def)
      if (const auto* deck_default = find_style(list, **def)) return std::optional(*deck_default);
    return std::nullopt;
  }
  if (!def) return std::nullopt;
  if (const auto* deck_default = find_style(list, **def)) return std::optional(*deck_default);
  return builtin_style(**def);
}

PrepareResult<std::optional<dml::FillChoice>> resolve_table_fill_reference(const SceneContext& context,
                                                                           const dml::StyleReference& reference) {
  const auto* index = std::get_if<std::uint32_t>(&reference.idx);
  std::optional<dml::FillChoice> themed;
  // An index that is not a number is treated as 0, which names no fill.
  KAVLO_TRY_ASSIGN(themed, theme_fill_style(context, index ? *index : 0));
  if (!themed) return std::nullopt;
  dml::FillChoice fill = std::move(*themed);
  KAVLO_TRY(substitute_placeholder_colors_in_fill(fill, reference.color ? &*reference.color : nullptr, "table cell"));
  return std::optional(std::move(fill));
}

TableStyleFlags table_style_flags(const dml::table::TableModel& table) {
  if (!table.properties) return {};
  const auto& p = *table.properties;
  // The values are matched by position with the fields of TableStyleFlags. They are all bools, so
  // reordering the fields there would swap flags without a compile error.
  return TableStyleFlags{p.first_row, p.first_col, p.last_row, p.last_col, p.band_row, p.band_col};
}

void apply_style_region(TableCellStyle& style, const dml::table::TableStyleRegion* region, bool whole_table,
                        const CellPosition& position, std::uint8_t order) {
  if (!region) return;
  if (region->cell_style) {
    const dml::table::TableCellStyle& cell = *region->cell_style;
    // Either form replaces whatever an earlier region left, a fill or a reference. If the region
    // states both, the fill wins; if neither, the earlier value stays.
    if (cell.fill)
      style.fill = *cell.fill;
    else if (cell.fill_reference)
      style.fill = *cell.fill_reference;
    if (cell.borders) {
      const dml::table::TableCellBorders& b = *cell.borders;
      if (whole_table) {
        // Outer lines on the table's outer edges, inside lines between cells.
        const bool column_follows = position.column + 1 < position.column_count;
        // With 3 columns, column 1 takes insideV (5) on both sides, as 1 + 1 < 3. Column 2 takes
        // insideV on its left and the outer right edge (1), as 2 + 1 is not below 3. Rows do the
        // same with insideH (4).
        const bool row_follows = position.row + 1 < position.row_count;
        set_edge(style.left, b, position.column == 0 ? 0 : 5, order);
        set_edge(style.right, b, column_follows ? 5 : 1, order);
        set_edge(style.top, b, position.row == 0 ? 2 : 4, order);
        set_edge(style.bottom, b, row_follows ? 4 : 3, order);
      } else {
        // Other regions ignore the position: a cell takes the region's outer edge on a side if
        // stated, else the inside line. A band that states only insideH therefore gives it to the
        // top and bottom of each of its cells.
        set_edge(style.left, b, edge_stated(b, 0) ? 0 : 5, order);
        set_edge(style.right, b, edge_stated(b, 1) ? 1 : 5, order);
        set_edge(style.top, b, edge_stated(b, 2) ? 2 : 4, order);
        set_edge(style.bottom, b, edge_stated(b, 3) ? 3 : 4, order);
      }
      // Names are collected even if a later region overwrites the edges. Repeats are harmless, as
      // they are dropped on reporting.
      style.unsupported.insert(style.unsupported.end(), b.unsupported_features.begin(), b.unsupported_features.end());
    }
    style.unsupported.insert(style.unsupported.end(), cell.unsupported_features.begin(),
                             cell.unsupported_features.end());
  }
  if (region->text_style) {
    const dml::table::TableTextStyle& text = *region->text_style;
    if (text.b) style.text_bold = text.b;
    if (text.i) style.text_italic = text.i;
    if (text.font_reference) {
      // The last font reference decides even when its index gives kTextFontUnstated, which then
      // clears a font chosen by an earlier region.
      style.text_font = font_collection_code(*text.font_reference);
      if (text.font_reference->color) style.text_color = text.font_reference->color;
    }
    // Comes after the font reference so that a colour stated directly beats the reference's colour
    // within one region.
    if (text.color) style.text_color = text.color;
  }
}

// Later steps overwrite what earlier ones stated, so the order of the calls below is the
// precedence. With first_row and band_row set, cell (0, 0) gets WholeTbl as 1, Band1H as 2 and
// FirstRow as 3; cell (2, 0) gets WholeTbl as 1 and Band2H as 2.
TableCellStyle cascade_style_regions(const dml::table::TableStyle* table_style, const TableStyleFlags& flags,
                                     const CellPosition& position) {
  TableCellStyle style;
  if (!table_style) return style;
  auto region = [table_style](TableStyleRegionKind kind) {
    const auto& r = table_style->region(kind);
    return r ? &*r : nullptr;
  };
  std::uint8_t order = 1;
  apply_style_region(style, region(TableStyleRegionKind::WholeTbl), true, position, order);
  // Each later step whose conditions hold takes the next number, whether or
  // not the style defines its region.
  auto step = [&](TableStyleRegionKind kind) {
    // The number thus depends on flags and position and is not fixed to a kind: FirstRow is step 2
    // without bands and step 3 with row bands.
    ++order;
    apply_style_region(style, region(kind), false, position, order);
  };
  const bool last_row = position.row + 1 == position.row_count;
  const bool last_column = position.column + 1 == position.column_count;
  if (flags.band_row) {
    // A header row is left out of the count, so with first_row set row 1 is band 0 (Band1H) and
    // row 2 is band 1 (Band2H). Row 0 stays at 0 and takes Band1H too, before FirstRow is laid
    // over it. Without the flag, row 1 is Band2H.
    const std::size_t band = flags.first_row && position.row > 0 ? position.row - 1 : position.row;
    step(band % 2 == 0 ? TableStyleRegionKind::Band1H : TableStyleRegionKind::Band2H);
  }
  if (flags.band_col) {
    const std::size_t band = flags.first_col && position.column > 0 ? position.column - 1 : position.column;
    step(band % 2 == 0 ? TableStyleRegionKind::Band1V : TableStyleRegionKind::Band2V);
  }
  // Columns come before rows, so where a header row and a first column meet, the row wins on
  // whatever both state. Corners come last and override both.
  if (flags.first_col && position.column == 0) step(TableStyleRegionKind::FirstCol);
  if (flags.last_col && last_column) step(TableStyleRegionKind::LastCol);
  if (flags.first_row && position.row == 0) step(TableStyleRegionKind::FirstRow);
  if (flags.last_row && last_row) step(TableStyleRegionKind::LastRow);
  // At most one corner: the first that fits.
  if (position.row == 0 && position.column == 0 && flags.first_row && flags.first_col)
    step(TableStyleRegionKind::NwCell);
  else if (position.row == 0 && last_column && flags.first_row && flags.last_col)
    step(TableStyleRegionKind::NeCell);
  else if (last_row && position.column == 0 && flags.last_row && flags.first_col)
    step(TableStyleRegionKind::SwCell);
  else if (last_row && last_column && flags.last_row && flags.last_col)
    step(TableStyleRegionKind::SeCell);
  return style;
}

void report_unsupported_cell_feature(std::vector<std::string>& diagnostics, std::string_view name) {
  push_unique(diagnostics, "unsupported table cell " + std::string(name) + " was ignored");
}

PrepareResult<std::optional<SceneLine>> prepare_cell_border(const SceneContext& context,
                                                            const dml::LineProperties& line,
                                                            std::vector<std::string>& diagnostics) {
  std::optional<SceneLine> out;
  KAVLO_TRY_ASSIGN(out, resolve_scene_line(context, line, 1, 1));
  // A line that states no fill gives none without a diagnostic.
  if (!out && line.fill) {
    // Only to name what kept the border from being drawn.
    const auto outcome = resolve_fill_paint(context, *line.fill, 1, 1);
    if (const auto* unsupported = std::get_if<Unsupported>(&outcome))
      report_unsupported_cell_feature(diagnostics, unsupported->feature);
  }
  return out;
}

dml::text::RunProperties cell_run_defaults(const TableCellStyle& style) {
  dml::text::RunProperties run;
  if (style.text_color) run.rare.edit().fill = dml::FillChoice(dml::FillColor{*style.text_color, {}, {}});
  run.bold = style.text_bold;
  run.italic = style.text_italic;
  // Code 1 gives "+mn-lt", "+mn-ea" and "+mn-cs", the theme's minor fonts for the three scripts.
  // Codes 2 and kTextFontUnstated set no font, which leaves the choice to the text levels.
  const char* collection = style.text_font == 0 ? "+mj-" : style.text_font == 1 ? "+mn-" : nullptr;
  if (collection) {
    auto& rare = run.rare.edit();
    rare.latin = dml::text::TextFont{std::string(collection) + "lt", {}};
    rare.east_asian = dml::text::TextFont{std::string(collection) + "ea", {}};
    rare.complex_script = dml::text::TextFont{std::string(collection) + "cs", {}};
  }
  return run;
}

TextLevelTable cell_text_level_table(const SceneContext& context) {
  TextLevelTable levels = new_text_level_table();
  // The presentation's style goes in first so that the master's other style, merged after it,
  // overrides it. Either may be missing.
  if (context.default_text_style)
    merge_list_style_into_levels(levels, *context.default_text_style, PictureBulletOwner::Presentation);
  if (context.master.text_styles)
    merge_list_style_into_levels(levels, context.master.text_styles->other_style, PictureBulletOwner::Master);
  return levels;
}

// CellTextStyles::resolve gives the same result with a cache and calls this for levels out of
// range. A change to the merge order here must be made there as well.
TextLevelStyle resolve_cell_text_style(const TextLevelTable& levels, const dml::text::RunProperties& cell_defaults,
                                       const dml::text::ParagraphProperties* paragraph,
                                       const dml::text::RunProperties* run) {
  const std::size_t level = paragraph && paragraph->level ? *paragraph->level : 0;
  TextLevelStyle style = level < kTextLevels ? levels[level] : TextLevelStyle{};
  merge_run_properties(style, cell_defaults);
  if (paragraph) merge_paragraph_properties(style, *paragraph);
  if (run) merge_run_properties(style, *run);
  return style;
}

PrepareResult<PreparedParagraph> prepare_cell_paragraph(const SceneContext& context, const TextLevelTable& levels,
                                                        const dml::text::RunProperties& cell_defaults,
                                                        SourceTree scope, const HyperlinkTargets& targets,
                                                        std::vector<std::string>& diagnostics,
                                                        const dml::text::TextParagraph& paragraph) {
  // The resolver lives for this one call, so its cache helps only the runs of a single paragraph.
  const CellTextStyles styles(levels, cell_defaults);
  return prepare_paragraph(context, styles, cell_paragraph_scope(scope), targets, diagnostics, paragraph);
}

PrepareResult<PreparedTableCell> prepare_table_cell(const SceneContext& context, const dml::table::TableModel& table,
                                                    const dml::table::TableStyle* table_style,
                                                    const TextLevelTable& levels, const CellPosition& position,
                                                    SourceTree scope, const HyperlinkTargets& targets,
                                                    std::vector<std::string>& diagnostics) {
  // The row is tested first because the second test indexes with it. The column is held against
  // the cells this row really has, not against position.column_count, which comes from the grid.
  if (position.row >= table.rows.size() || position.column >= table.rows[position.row].cells.size())
    return std::unexpected(UnresolvedValue{"table cell", "row " + std::to_string(position.row) + ", column " +
                                                             std::to_string(position.column) + " is not in the table"});
  const dml::table::TableCell& cell = table.rows[position.row].cells[position.column];
  const dml::table::CellProperties* own = cell.properties ? &*cell.properties : nullptr;

  TableCellStyle style = cascade_style_regions(table_style, table_style_flags(table), position);
  if (own) {
    // From here the cell's own values replace the cascade's, one property at a time; what the cell
    // leaves out keeps the style's value.
    if (own->fill) style.fill = *own->fill;
    if (own->marL) style.margin_left = own->marL;
    if (own->marR) style.margin_right = own->marR;
    if (own->marT) style.margin_top = own->marT;
    if (own->marB) style.margin_bottom = own->marB;
    // Step 0 marks a line the cell states itself, as cascade steps start at 1. The empty reference
    // makes cell_border read this line instead of a theme style.
    if (own->lnL) style.left = CascadeBorder{*own->lnL, 0, std::nullopt};
    if (own->lnR) style.right = CascadeBorder{*own->lnR, 0, std::nullopt};
    if (own->lnT) style.top = CascadeBorder{*own->lnT, 0, std::nullopt};
    if (own->lnB) style.bottom = CascadeBorder{*own->lnB, 0, std::nullopt};
    for (const auto& name : own->unsupported_features) report_unsupported_cell_feature(diagnostics, name);
  }
  for (const auto& name : style.unsupported) report_unsupported_cell_feature(diagnostics, name);

  PreparedTableCell out;
  // Fill, text and the four borders are resolved in this order, which also settles the order of
  // their diagnostics and which failure is returned first.
  KAVLO_TRY_ASSIGN(out.fill, cell_fill(context, style, diagnostics));
  if (cell.text_body) {
    const dml::text::RunProperties defaults = cell_run_defaults(style);
    KAVLO_TRY_ASSIGN(out.text,
                     cell_text(context, *cell.text_body, levels, defaults, own, scope, targets, diagnostics));
  }
  KAVLO_TRY_ASSIGN(out.left, cell_border(context, style.left, diagnostics));
  KAVLO_TRY_ASSIGN(out.right, cell_border(context, style.right, diagnostics));
  KAVLO_TRY_ASSIGN(out.top, cell_border(context, style.top, diagnostics));
  KAVLO_TRY_ASSIGN(out.bottom, cell_border(context, style.bottom, diagnostics));
  // Unstated margins are 0.1 inch at the sides (7.2 points) and 0.05 inch at top and bottom (3.6
  // points). The test is on presence, so a stated 0 gives a margin of 0.
  out.margin_left = style.margin_left ? emu_points(*style.margin_left) : 7.2;
  out.margin_top = style.margin_top ? emu_points(*style.margin_top) : 3.6;
  out.margin_right = style.margin_right ? emu_points(*style.margin_right) : 7.2;
  out.margin_bottom = style.margin_bottom ? emu_points(*style.margin_bottom) : 3.6;
  // Spans and merge flags are only passed on; a cell covered by a merge is still prepared like the
  // others.
  out.row_span = cell.row_span;
  out.grid_span = cell.grid_span;
  out.h_merge = cell.h_merge;
  out.v_merge = cell.v_merge;
  return out;
}

PrepareResult<TableContent> resolve_table_cell_fills(const SceneContext& context,
                                                     const dml::table::TableModel& table, SourceTree scope,
                                                     const HyperlinkTargets& targets,
                                                     std::vector<std::string>& diagnostics,
                                                     std::vector<std::vector<std::uint8_t>>& paragraph_directions) {
  TableContent content;
  content.column_widths.reserve(table.grid.column_widths.size());
  double total_width = 0;
  for (const std::int64_t width : table.grid.column_widths) {
    content.column_widths.push_back(emu_points(width));
    total_width += content.column_widths.back();
  }

  std::optional<dml::table::TableStyle> table_style;
  KAVLO_TRY_ASSIGN(table_style, choose_table_style(context, table));
  // Points into the local `table_style`, which has to stay in place until the background is done.
  const dml::table::TableStyle* style = table_style ? &*table_style : nullptr;

  // The level table depends only on the page: one for all cells.
  const TextLevelTable levels = cell_text_level_table(context);
  // Collected here and handed over at the end, so a failing cell leaves the caller's list
  // untouched. Diagnostics are written directly and stay after a failure.
  std::vector<std::vector<std::uint8_t>> directions;
  double total_height = 0;
  CellPosition position;
  position.row_count = table.rows.size();
  position.column_count = table.grid.column_widths.size();
  content.rows.reserve(table.rows.size());
  // The loops count in `position` itself, so each cell sees its current row and column beside the
  // fixed table counts.
  for (position.row = 0; position.row < table.rows.size(); ++position.row) {
    const dml::table::TableRow& row = table.rows[position.row];
    TableRowContent prepared_row;
    prepared_row.height = emu_points(row.height);
    prepared_row.cells.reserve(row.cells.size());
    for (position.column = 0; position.column < row.cells.size(); ++position.column) {
      auto cell = prepare_table_cell(context, table, style, levels, position, scope, targets, diagnostics);
      KAVLO_TRY(cell);
      // The directions are copied before the next line moves the cell away. A cell without text
      // still adds an empty list, which keeps the lists in step with the cells.
      directions.push_back(cell->text ? cell->text->paragraph_directions : std::vector<std::uint8_t>{});
      prepared_row.cells.push_back(std::move(*cell));
    }
    total_height += prepared_row.height;
    content.rows.push_back(std::move(prepared_row));
  }

  // Done after the rows because the background spans the whole table and the total height is known
  // only now.
  if (style && style->background) {
    const dml::table::TableBackgroundStyle& background = *style->background;
    std::optional<dml::FillChoice> fill;
    // As in a region, a stated fill beats a reference.
    if (background.fill) {
      fill = background.fill;
    } else if (background.fill_reference) {
      KAVLO_TRY_ASSIGN(fill, resolve_table_fill_reference(context, *background.fill_reference));
    }
    std::optional<std::string_view> unsupported;
    if (fill) {
      auto outcome = resolve_fill_paint(context, *fill, total_width, total_height);
      if (auto* failed = std::get_if<ColorFailed>(&outcome)) return std::unexpected(std::move(failed->error));
      if (auto* painted = std::get_if<Painted>(&outcome)) content.background = std::move(painted->paint);
      if (auto* feature = std::get_if<Unsupported>(&outcome)) unsupported = feature->feature;
    }
    for (const auto& name : background.unsupported_features)
      push_unique(diagnostics, "unsupported table background " + name + " was ignored");
    if (unsupported) push_unique(diagnostics, "unsupported table background " + std::string(*unsupported) + " was ignored");
  }
  content.right_to_left = table.properties && table.properties->rtl;

  // No step after this can return an error. The lists are added behind whatever the caller's
  // vector already holds.
  for (auto& list : directions) paragraph_directions.push_back(std::move(list));
  return content;
}

}  // namespace kavlo::scene
