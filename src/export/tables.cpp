/*
 * Appends a slide's table to the export's output, as HTML rows with spans or as a Markdown pipe
 * table. One style is chosen per table; for each cell the bold and italic of its style region are
 * laid over the inherited text levels before the cell's text is written. Cells with lists or
 * several paragraphs go through the ordinary paragraph writer, which appends to the shared state,
 * so that state is set aside and put back around them. The deck's style list is kept in the state
 * for the tables that follow.
 */
#include "export/tables.h"

#include <optional>
#include <string>
#include <utility>

#include "base/propagate.h"
#include "dml/table/builtin_styles.h"
#include "dml/table/style_reader.h"
#include "engine/document/load.h"
#include "engine/output/render_pipeline.h"
#include "export/escape.h"
#include "export/lists.h"
#include "export/runs.h"
#include "export/text_levels.h"
#include "opc/package.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "scene/table_content.h"

namespace kavlo::semantic {

namespace {

// The deck's table style list, read once per export: the part the
// presentation's first internal tableStyles relationship names. A part
// that is not there is the core error of a missing part; one that does
// not read fails at "table style" with the reader's text (a render leaves
// such a list out instead).
ExportResult<const dml::table::TableStyleList*> table_style_list(ExportState& state) {
  // The flag is kept apart from the list so that a deck without one is remembered as well and not
  // searched again for each table. It is set only after success; a failure returns before it.
  if (!state.table_styles_loaded) {
    const opc::Package& package = state.document.package;
    const std::string& main = state.document.main_part_name;
    const opc::RelationshipSet* set = package.relationship_set(main);
    const opc::Relationship* found = nullptr;
    if (set)
      for (const opc::Relationship& relationship : set->relationships)
        if (relationship.type == pml::rel::kTableStyles && !opc::is_external_target_mode(relationship)) {
          found = &relationship;
          break;
        }
    if (found) {
      const std::string target = opc::resolve_relationship_target(main, found->target);
      const std::optional<std::string> key = package.part_key(target);
      if (!key) return std::unexpected(ExportError(engine::KavloError::MissingPart{target}));
      auto bytes = engine::part_bytes_or_missing(package, *key);
      if (!bytes) return std::unexpected(ExportError(std::move(bytes).error()));
      auto list = dml::table::read_table_style_list(bytes->view());
      if (!list) return std::unexpected(html_export_error("table style", list.error().message()));
      state.table_styles = std::move(*list);
    }
    state.table_styles_loaded = true;
  }
  // The pointer leads into the state's own copy, so it must not outlive the state or a new
  // assignment to the list. Null means that the deck has no list.
  return state.table_styles ? &*state.table_styles : nullptr;
}

// The table's own style id, else the list's default; the list's entry of
// that id, else the built-in style of it.
ExportResult<std::optional<dml::table::TableStyle>> choose_style(ExportState& state,
                                                                 const dml::table::TableModel& table) {
  const dml::table::TableStyleList* list = nullptr;
  KAVLO_TRY_ASSIGN(list, table_style_list(state));
  const std::string* id = nullptr;
  if (table.properties && table.properties->style_id)
    id = &*table.properties->style_id;
  else if (list && list->def)
    id = &*list->def;
  // Without an id on the table and without a default in the list, the table has no style and its
  // cells keep the inherited flags.
  if (!id) return std::nullopt;
  // The deck's own entry comes first, so a deck can redefine a style that has the id of a built-in
  // one.
  if (list)
    for (const dml::table::TableStyle& style : list->styles)
      if (style.style_id == *id) return style;
  auto builtin = dml::table::builtin_table_style(*id);
  if (!builtin) return std::unexpected(html_export_error("table style", builtin.error()));
  return std::move(*builtin);
}

// The cell's content: inline for one paragraph that is no list item, else
// the paragraphs as HTML blocks (in Markdown too, on one line, its bars as
// references).
ExportResult<std::string> cell_content(ExportState& state, std::size_t slide_index, const dml::table::TableCell& cell,
                                       const TextLevels& levels, std::string_view location) {
  if (!cell.text_body || cell.text_body->paragraphs.empty()) return std::string();
  const auto& paragraphs = cell.text_body->paragraphs;
  if (paragraphs.size() == 1) {
    ParagraphStart start;
    KAVLO_TRY_ASSIGN(start, paragraph_start(paragraphs[0], levels, location));
    if (!is_list_bullet(start.bullet)) return export_runs(state, slide_index, paragraphs[0].items, start.flags, location);
  }
  // The paragraph writer appends to `state.out`, so the state is emptied to catch this cell's text
  // alone and to keep its lists and numbering apart from those around the table. HTML is forced
  // because a pipe table cell must fit on one line, which Markdown lists and paragraphs do not.
  std::string saved_out = std::exchange(state.out, std::string());
  std::vector<OpenList> saved_lists = std::exchange(state.open_lists, {});
  NumberingCounters saved_counters = std::exchange(state.counters, {});
  const ExportFormat saved_format = std::exchange(state.format, ExportFormat::Html);
  // Must run exactly once on each way out, after an error too, since it moves the saved values
  // back. It returns what the cell wrote.
  auto restore = [&] {
    std::string content = std::exchange(state.out, std::move(saved_out));
    state.open_lists = std::move(saved_lists);
    state.counters = saved_counters;
    state.format = saved_format;
    return content;
  };
  for (const dml::text::TextParagraph& paragraph : paragraphs) {
    auto written = export_paragraph(state, slide_index, paragraph, levels, location);
    if (!written) {
      restore();
      return std::unexpected(std::move(written).error());
    }
  }
  // Has to happen before the restore: the closing tags belong to this cell's text, and afterwards
  // `open_lists` holds the outer lists again.
  close_open_lists(state);
  std::string content = restore();
  // The format is the requested one again by now, so this asks whether the table itself is HTML.
  if (state.html()) return content;
  std::string line;
  line.reserve(content.size());
  for (char c : content) {
    // A line feed would end the table row, and a bar would start a new cell:
    // "<p>a|b</p>\n<p>c</p>" becomes "<p>a&#124;b</p><p>c</p>".
    if (c == '\n') continue;
    if (c == '|')
      line += "&#124;";
    else
      line.push_back(c);
  }
  return line;
}

}  // namespace

ExportResult<void> export_table(ExportState& state, std::size_t slide_index, const dml::table::TableModel& table,
                                std::string_view location) {
  TextLevels levels;
  KAVLO_TRY_ASSIGN(levels, inherited_text_levels(state, slide_index, nullptr));
  std::optional<dml::table::TableStyle> style;
  KAVLO_TRY_ASSIGN(style, choose_style(state, table));
  const scene::TableStyleFlags flags = scene::table_style_flags(table);
  const std::size_t row_count = table.rows.size();
  const std::size_t column_count = table.grid.column_widths.size();
  const bool header_row = table.properties && table.properties->first_row;
  const bool html = state.html();
  if (html) state.out += "<table><tbody>\n";
  for (std::size_t r = 0; r < row_count; ++r) {
    const dml::table::TableRow& row = table.rows[r];
    state.out += html ? "<tr>" : "|";
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      const dml::table::TableCell& cell = row.cells[c];
      // A merged cell is covered by the span of an earlier one. HTML must leave it out, or the
      // cells after it would shift to the right; Markdown has no spans and gets an empty cell,
      // which keeps the columns in line.
      if (cell.h_merge || cell.v_merge) {
        if (!html) state.out += " | ";
        continue;
      }
      const scene::TableCellStyle cell_style =
          scene::cascade_style_regions(style ? &*style : nullptr, flags, scene::CellPosition{r, c, row_count, column_count});
      // Copied afresh for each cell, as the style depends on the cell's position and one cell's
      // flags must not reach the next. A flag the style leaves unset keeps its inherited value.
      TextLevels cell_levels = levels;
      for (TextLevel& level : cell_levels) {
        if (cell_style.text_bold) level.flags.bold = *cell_style.text_bold;
        if (cell_style.text_italic) level.flags.italic = *cell_style.text_italic;
      }
      std::string content;
      KAVLO_TRY_ASSIGN(content, cell_content(state, slide_index, cell, cell_levels, location));
      if (html) {
        const char* name = r == 0 && header_row ? "th" : "td";
        state.out += "<" + std::string(name) + " rowspan=\"" + std::to_string(cell.row_span) + "\" colspan=\"" +
                     std::to_string(cell.grid_span) + "\">" + content + "</" + name + ">";
      } else {
        if (cell.row_span > 1 || cell.grid_span > 1)
          state.diagnose(location, "Markdown pipe table cannot represent merged-cell spans");
        // Inline content can still hold line feeds, which would break the row: "a\nb" is written
        // as "a<br>b".
        state.out += " " + replace_char(content, '\n', "<br>") + " |";
      }
    }
    state.out += html ? "</tr>\n" : "\n";
    // A pipe table needs this delimiter line after its first row, whether or not that row is
    // marked as a header. It follows the grid and not the cells: three grid columns give "| --- |
    // --- | --- |".
    if (!html && r == 0) {
      state.out += "|";
      for (std::size_t k = 0; k < column_count; ++k) state.out += " --- |";
      state.out += "\n";
    }
  }
  state.out += html ? "</tbody></table>\n" : "\n";
  return {};
}

}  // namespace kavlo::semantic
