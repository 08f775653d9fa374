/*
 * Turns a chart's range edits into changed workbook bytes in stages, each returning at its first
 * error. The package is read and its sheet names mapped to parts, the size of the ranges is
 * bounded, and the edits are merged into one plan keyed by sheet and cell. Only then are
 * worksheets rewritten in the in-memory package, followed by number formats and by whatever
 * describes the data's extent, and the package is zipped last. Bounding must come before planning,
 * because planning adds map entries row by row.
 */
#include "xlsx/workbook_update.h"

#include <cmath>
#include <map>

#include "base/debug_text.h"
#include "base/limits.h"
#include "opc/package_io.h"
#include "opc/relationships.h"
#include "base/number_text.h"
#include "xlsx/data_extent.h"
#include "xlsx/names.h"
#include "xlsx/sheet_xml.h"
#include "xlsx/styles.h"
#include "xlsx/workbook_parts.h"
#include "xlsx/worksheet_rewrite.h"
#include "xml/names.h"

namespace kavlo::xlsx {

namespace {

using CellKey = std::pair<std::uint64_t, std::uint64_t>;

// The text a cell shows for a value written into it.
std::string shown_text(const CellValue& value) {
  // Numbers go through shortest_decimal, so the text recorded for the extent step does not depend
  // on the cell's number format.
  return value.is_text() ? std::string(value.as_text()) : base::shortest_decimal(value.as_number());
}

// Every range checked, and the cells of all ranges in all within the bound.
std::expected<void, WorkbookError> check_range_bounds(const std::vector<ChartRangeEdit>& edits) {
  // Counts rows per range, not distinct cells: an edit from B2:B5 to B2:B7 adds 4 + 6 = 10,
  // although it touches six cells. The bound therefore limits the work of planning as well as the
  // size of the plan.
  std::uint64_t total = 0;
  for (const ChartRangeEdit& edit : edits) {
    for (const std::optional<ChartFormulaRange>* range : {&edit.old_range, &edit.new_range}) {
      if (!*range) continue;
      // Formatting serves only as validation here: the text is dropped and the error is passed on.
      if (auto checked = format_chart_formula_range(**range); !checked) return std::unexpected(std::move(checked.error()));
      const std::uint64_t rows = (*range)->last_row - (*range)->first_row + 1;
      // Tested before the addition, since an unsigned sum that wrapped would come out small and
      // pass the limit below.
      if (total > ~std::uint64_t{0} - rows) return std::unexpected(WorkbookError::unsupported("chart-owned cell edit limit"));
      total += rows;
      if (total > base::kMaxChartOwnedCells)
        return std::unexpected(WorkbookError::unsupported("chart-owned cell edit limit of 4194304 cells"));
    }
  }
  return {};
}

// What the edits do, by sheet name: the cells the chart owns, the edits of
// cells and the number formats of cells.
struct WorkbookPlan {
  // Filled from the old ranges of all edits before any sheet is rewritten, so one series may grow
  // into cells that another series is giving up.
  OwnedCells owned;
  std::map<std::string, SheetCellEdits> cell_edits;
  std::map<std::string, SheetNumberFormats> number_formats;
};

// One new value of a range: finite, UTF-8, agreeing with any other range
// over the cell, with the range's number format when it is a number.
std::expected<void, WorkbookError> plan_new_value(WorkbookPlan& p, SheetCellEdits& sheet, const ChartRangeEdit& edit,
                                                  const ChartFormulaRange& range, const CellValue& value,
                                                  const CellKey& key) {
  if (value.is_number() && !std::isfinite(value.as_number()))
    return std::unexpected(WorkbookError::unsupported("nonfinite chart workbook cell"));
  // A text that is not UTF-8 could not be read back from the worksheet.
  if (value.is_text() && find_non_utf8(value.as_text()))
    return std::unexpected(WorkbookError::unsupported("text for cell " + cell_reference_text(key.second, key.first) +
                                                      " is not UTF-8"));
  // Creates the entry if the cell has none. A clear left by an old range holds no value, so the
  // new value simply takes its place; a value from another range must be the same.
  CellEdit& slot = sheet[key];
  if (slot.value && !slot.value->same_as(value))
    return std::unexpected(WorkbookError::unsupported("overlapping chart ranges disagree"));
  slot.value = value;
  // A format is planned only for numbers, so a text cell in a formatted range gets no entry.
  if (value.is_number() && edit.number_format) {
    const std::string& code = *edit.number_format;
    if (code.empty()) return std::unexpected(WorkbookError::unsupported("empty chart number format"));
    if (find_non_utf8(code)) return std::unexpected(WorkbookError::unsupported("chart number format is not UTF-8"));
    // The first code for a cell is kept. A second range over the same cell passes only with an
    // identical code, so the outcome does not depend on the order of the edits.
    auto [at, added] = p.number_formats[range.sheet].try_emplace(key, code);
    if (!added && at->second != code)
      return std::unexpected(WorkbookError::unsupported("overlapping chart number formats disagree"));
  }
  return {};
}

// Merges the edits into one plan in a single pass. The sizes must already be bounded, because the
// loops visit each row of each range.
std::expected<WorkbookPlan, WorkbookError> plan_edits(const std::vector<ChartRangeEdit>& edits) {
  WorkbookPlan p;
  for (const ChartRangeEdit& edit : edits) {
    if (const auto& range = edit.old_range) {
      SheetCellEdits& sheet = p.cell_edits[range->sheet];
      for (std::uint64_t row = range->first_row; row <= range->last_row; ++row) {
        p.owned.emplace(range->sheet, row, range->column);
        // try_emplace leaves an existing entry alone. If an earlier edit has put a value in B6 and
        // this edit's old range covers B6, the value survives; plain assignment would wipe it.
        sheet.try_emplace({row, range->column}, CellEdit::clear());
      }
    }
    if (const auto& range = edit.new_range) {
      // One value per row: B2:B5 takes exactly 4 values, and a new range without values is refused
      // too.
      if (edit.values.size() != range->last_row - range->first_row + 1)
        return std::unexpected(WorkbookError::unsupported("replacement values disagree with formula range"));
      SheetCellEdits& sheet = p.cell_edits[range->sheet];
      for (std::size_t k = 0; k < edit.values.size(); ++k) {
        // The key is row first, then column, so iterating over a sheet's edits yields rows in
        // order and columns in order within a row. CellBox and cell_reference_text take the column
        // first.
        const CellKey key{range->first_row + k, range->column};
        if (auto planned = plan_new_value(p, sheet, edit, *range, edit.values[k], key); !planned)
          return std::unexpected(std::move(planned.error()));
      }
    } else if (!edit.values.empty()) {
      return std::unexpected(WorkbookError::unsupported("removed range carries replacement values"));
    }
  }
  return p;
}

// The worksheet's used range, the tables over the chart's data and the
// names of its ranges follow the data: what each sheet held and holds.
std::map<std::string, SheetDataExtent> data_extents(const std::vector<ChartRangeEdit>& edits) {
  // Relies on plan_edits having accepted the edits, which makes the number of values equal to the
  // number of rows in the new range.
  std::map<std::string, SheetDataExtent> extents;
  for (const ChartRangeEdit& edit : edits) {
    if (const auto& range = edit.old_range) {
      SheetDataExtent& extent = extents[range->sheet];
      const CellBox box{range->column, range->first_row, range->column, range->last_row};
      // Grows to one box around the old ranges of the sheet: B2:B5 and C2:C7 give B2:C7. The box
      // after the edits is built likewise from the new ranges.
      extent.before = extent.before ? extent.before->joined(box) : box;
      std::optional<ChartFormulaRange> after;
      // A range that moved to another sheet is paired with nothing on its old sheet; the new sheet
      // learns of it only through its box and its written cells.
      if (edit.new_range && edit.new_range->sheet == range->sheet) after = edit.new_range;
      extent.ranges.emplace_back(*range, std::move(after));
    }
    if (const auto& range = edit.new_range) {
      SheetDataExtent& extent = extents[range->sheet];
      const CellBox box{range->column, range->first_row, range->column, range->last_row};
      extent.after = extent.after ? extent.after->joined(box) : box;
      for (std::size_t k = 0; k < edit.values.size(); ++k)
        extent.written[{range->first_row + k, range->column}] = shown_text(edit.values[k]);
    }
  }
  return extents;
}

}  // namespace

// Works on a package read from the input and returns bytes only once all steps have succeeded, so
// a failure hands back no partly edited workbook.
std::expected<std::string, WorkbookError> update_chart_workbook(const base::SharedBytes& workbook,
                                                                const std::vector<ChartRangeEdit>& edits) {
  auto package = read_chart_workbook_package(workbook);
  if (!package) return std::unexpected(std::move(package.error()));
  auto sheets = open_chart_workbook_parts(*package);
  if (!sheets) return std::unexpected(std::move(sheets.error()));

  if (auto checked = check_range_bounds(edits); !checked) return std::unexpected(std::move(checked.error()));

  auto planned = plan_edits(edits);
  if (!planned) return std::unexpected(std::move(planned.error()));
  OwnedCells& owned = planned->owned;
  std::map<std::string, SheetCellEdits>& cell_edits = planned->cell_edits;
  const std::map<std::string, SheetNumberFormats>& number_formats = planned->number_formats;

  // Sheets are visited by name. A sheet with only clears is in this map as well, so its old cells
  // are removed even if the chart's data has moved elsewhere.
  for (auto& [name, sheet_edits] : cell_edits) {
    const auto found = sheets->find(name);
    if (found == sheets->end())
      return std::unexpected(WorkbookError::unsupported("formula worksheet " + base::debug_quoted(name) + " is missing"));
    const std::string& part = found->second;
    auto text = part_text(*package, part);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text) return std::unexpected(WorkbookError::unsupported("worksheet part is missing"));
    // The sheet's edits are moved out and not read again; the owned cells are shared by all
    // sheets, which is why the sheet name is passed along.
    auto rewritten = rewrite_chart_worksheet(**text, name, std::move(sheet_edits), owned);
    if (!rewritten) return std::unexpected(std::move(rewritten.error()));
    package->set_part_bytes(part, std::move(*rewritten));
  }
  // Runs after the rewritten parts are stored, so cells inserted above are already in the package
  // when their formats are applied.
  for (const auto& [name, formats] : number_formats) {
    const auto found = sheets->find(name);
    if (found == sheets->end()) return std::unexpected(WorkbookError::unsupported("number format worksheet is missing"));
    if (auto styled = update_workbook_styles(*package, found->second, formats); !styled)
      return std::unexpected(std::move(styled.error()));
  }
  // The worksheet's used range, the tables over the chart's data and the
  // names of its ranges follow the data: the sheet then describes exactly
  // what the chart shows.
  const std::map<std::string, SheetDataExtent> extents = data_extents(edits);
  for (const auto& [name, extent] : extents) {
    const auto found = sheets->find(name);
    // Each name here came from a range that also gave the sheet an entry in cell_edits, so a
    // missing sheet has already ended the update in the first loop.
    if (found == sheets->end()) continue;
    if (auto followed = follow_chart_data_extent(*package, name, found->second, extent); !followed)
      return std::unexpected(std::move(followed.error()));
  }
  auto bytes = opc::write_workbook_package_zip(*package);
  if (!bytes) return std::unexpected(WorkbookError::opc(std::move(bytes.error())));
  return std::move(*bytes);
}

}  // namespace kavlo::xlsx
