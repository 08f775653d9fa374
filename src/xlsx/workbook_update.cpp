#include "xlsx/workbook_update.h"

#include <cmath>
#include <map>

#include "base/debug_text.h"
#include "base/limits.h"
#include "opc/package_io.h"
#include "opc/relationships.h"
#include "xlsx/names.h"
#include "xlsx/sheet_xml.h"
#include "xlsx/styles.h"
#include "xlsx/workbook_parts.h"
#include "xlsx/worksheet_rewrite.h"
#include "xml/names.h"

namespace kavlo::xlsx {

namespace {

using CellKey = std::pair<std::uint64_t, std::uint64_t>;

// Drops the clearing edits of the header cells of the worksheet's tables.
std::expected<void, WorkbookError> protect_table_headers(const opc::Package& package, const std::string& worksheet,
                                                         SheetCellEdits& edits) {
  auto text = part_text(package, worksheet);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::unexpected(WorkbookError::unsupported("worksheet part is missing"));
  auto xml = read_worksheet_xml(**text, "worksheet");
  if (!xml) return std::unexpected(std::move(xml.error()));
  for (std::uint32_t i = 0; i < xml->size(); ++i) {
    if (!xml->is_main_under(i, "tablePart", "tableParts") || (*xml)[(*xml)[i].parent].parent != 0) continue;
    const std::vector<std::string> ids = xml->attributes_in(i, xml::kRelationshipsNamespace, "id");
    if (ids.size() != 1) return std::unexpected(WorkbookError::unsupported("table has no unique relationship identity"));
    const opc::RelationshipSet* set = package.relationship_set(worksheet);
    const opc::Relationship* r = set == nullptr ? nullptr : opc::find_relationship_by_id(set->relationships, ids.front());
    if (r == nullptr) return std::unexpected(WorkbookError::unsupported("missing worksheet table relationship"));
    if (r->type != kTableRelationshipType || opc::is_external_target_mode(*r))
      return std::unexpected(WorkbookError::unsupported("external or unsupported worksheet table owner"));
    auto table_text = part_text(package, opc::resolve_relationship_target(worksheet, r->target));
    if (!table_text) return std::unexpected(std::move(table_text.error()));
    if (!*table_text) return std::unexpected(WorkbookError::unsupported("missing worksheet table part"));
    auto table = read_worksheet_xml(**table_text, "table");
    if (!table) return std::unexpected(std::move(table.error()));
    std::uint64_t header_rows = 1;
    if (const std::optional<std::string> count = table->attribute(0, "headerRowCount")) {
      const std::optional<std::uint64_t> parsed = parse_unsigned_decimal(*count, 32);
      if (!parsed) return std::unexpected(WorkbookError::unsupported("invalid table header row count"));
      header_rows = *parsed;
    }
    if (header_rows == 0) continue;
    if (header_rows > 1) return std::unexpected(WorkbookError::unsupported("unsupported table header row count"));
    const std::optional<std::string> ref = table->attribute(0, "ref");
    if (!ref) return std::unexpected(WorkbookError::unsupported("table has no cell range"));
    const std::size_t colon = ref->find(':');
    auto first = parse_cell_reference(colon == std::string::npos ? *ref : ref->substr(0, colon));
    if (!first) return std::unexpected(std::move(first.error()));
    auto last = parse_cell_reference(colon == std::string::npos ? *ref : ref->substr(colon + 1));
    if (!last) return std::unexpected(std::move(last.error()));
    if (last->column < first->column || last->row < first->row)
      return std::unexpected(WorkbookError::unsupported("unordered table cell range"));
    for (auto it = edits.lower_bound({first->row, first->column});
         it != edits.end() && it->first.first == first->row && it->first.second <= last->column;) {
      if (it->second.is_clear()) it = edits.erase(it);
      else ++it;
    }
  }
  return {};
}

}  // namespace

std::expected<std::string, WorkbookError> update_chart_workbook(const base::SharedBytes& workbook,
                                                                const std::vector<ChartRangeEdit>& edits) {
  auto package = read_chart_workbook_package(workbook);
  if (!package) return std::unexpected(std::move(package.error()));
  auto sheets = open_chart_workbook_parts(*package);
  if (!sheets) return std::unexpected(std::move(sheets.error()));

  // Bounds, and the cells of all ranges in all.
  std::uint64_t total = 0;
  for (const ChartRangeEdit& edit : edits) {
    for (const std::optional<ChartFormulaRange>* range : {&edit.old_range, &edit.new_range}) {
      if (!*range) continue;
      if (auto checked = format_chart_formula_range(**range); !checked) return std::unexpected(std::move(checked.error()));
      const std::uint64_t rows = (*range)->last_row - (*range)->first_row + 1;
      if (total > ~std::uint64_t{0} - rows) return std::unexpected(WorkbookError::unsupported("chart-owned cell edit limit"));
      total += rows;
      if (total > base::kMaxChartOwnedCells)
        return std::unexpected(WorkbookError::unsupported("chart-owned cell edit limit of 4194304 cells"));
    }
  }

  // The plan: owned cells, cell edits and number formats by sheet name.
  OwnedCells owned;
  std::map<std::string, SheetCellEdits> cell_edits;
  std::map<std::string, SheetNumberFormats> number_formats;
  for (const ChartRangeEdit& edit : edits) {
    if (const auto& range = edit.old_range) {
      SheetCellEdits& sheet = cell_edits[range->sheet];
      for (std::uint64_t row = range->first_row; row <= range->last_row; ++row) {
        owned.emplace(range->sheet, row, range->column);
        sheet.try_emplace({row, range->column}, CellEdit::clear());
      }
    }
    if (const auto& range = edit.new_range) {
      if (edit.values.size() != range->last_row - range->first_row + 1)
        return std::unexpected(WorkbookError::unsupported("replacement values disagree with formula range"));
      SheetCellEdits& sheet = cell_edits[range->sheet];
      for (std::size_t k = 0; k < edit.values.size(); ++k) {
        const CellValue& value = edit.values[k];
        const CellKey key{range->first_row + k, range->column};
        if (value.is_number() && !std::isfinite(value.as_number()))
          return std::unexpected(WorkbookError::unsupported("nonfinite chart workbook cell"));
        // A text that is not UTF-8 could not be read back from the worksheet.
        if (value.is_text() && find_non_utf8(value.as_text()))
          return std::unexpected(WorkbookError::unsupported("text for cell " + cell_reference_text(key.second, key.first) +
                                                            " is not UTF-8"));
        CellEdit& slot = sheet[key];
        if (slot.value && !slot.value->same_as(value))
          return std::unexpected(WorkbookError::unsupported("overlapping chart ranges disagree"));
        slot.value = value;
        if (value.is_number() && edit.number_format) {
          const std::string& code = *edit.number_format;
          if (code.empty()) return std::unexpected(WorkbookError::unsupported("empty chart number format"));
          if (find_non_utf8(code)) return std::unexpected(WorkbookError::unsupported("chart number format is not UTF-8"));
          auto [at, added] = number_formats[range->sheet].try_emplace(key, code);
          if (!added && at->second != code)
            return std::unexpected(WorkbookError::unsupported("overlapping chart number formats disagree"));
        }
      }
    } else if (!edit.values.empty()) {
      return std::unexpected(WorkbookError::unsupported("removed range carries replacement values"));
    }
  }

  for (auto& [name, sheet_edits] : cell_edits) {
    const auto found = sheets->find(name);
    if (found == sheets->end())
      return std::unexpected(WorkbookError::unsupported("formula worksheet " + base::debug_quoted(name) + " is missing"));
    const std::string& part = found->second;
    const bool clears = std::any_of(sheet_edits.begin(), sheet_edits.end(),
                                    [](const auto& entry) { return entry.second.is_clear(); });
    if (clears)
      if (auto kept = protect_table_headers(*package, part, sheet_edits); !kept) return std::unexpected(std::move(kept.error()));
    auto text = part_text(*package, part);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text) return std::unexpected(WorkbookError::unsupported("worksheet part is missing"));
    auto rewritten = rewrite_chart_worksheet(**text, name, std::move(sheet_edits), owned);
    if (!rewritten) return std::unexpected(std::move(rewritten.error()));
    package->set_part_bytes(part, std::move(*rewritten));
  }
  for (const auto& [name, formats] : number_formats) {
    const auto found = sheets->find(name);
    if (found == sheets->end()) return std::unexpected(WorkbookError::unsupported("number format worksheet is missing"));
    if (auto styled = update_workbook_styles(*package, found->second, formats); !styled)
      return std::unexpected(std::move(styled.error()));
  }
  auto bytes = opc::write_workbook_package_zip(*package);
  if (!bytes) return std::unexpected(WorkbookError::opc(std::move(bytes.error())));
  return std::move(*bytes);
}

}  // namespace kavlo::xlsx
