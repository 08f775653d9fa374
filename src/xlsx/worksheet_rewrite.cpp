/*
 * Converts planned cell edits into text splices against the original worksheet string, using a
 * parsed node tree only to find byte offsets. Existing cells are handled first and their edits
 * removed from the map, so what remains describes cells that must be created. Those go into
 * existing rows or into new row elements. Since all offsets refer to the unchanged input, the
 * splices are collected, sorted and applied together at the end, and the result is parsed once
 * more before it is returned.
 */
#include "xlsx/worksheet_rewrite.h"

#include <algorithm>
#include <vector>

#include "xlsx/sheet_xml.h"
#include "xlsx/start_tags.h"
#include "xml/text_splices.h"

namespace kavlo::xlsx {

namespace {

// A formula counts as a value: a cell holding only "f" is protected like one with a number, and
// rewriting the cell drops the formula. Children of the same local name in another namespace do
// not count and are kept.
bool is_value_child(const SheetXml& xml, std::uint32_t c) {
  if (!xml[c].in_main_namespace) return false;
  const std::string_view local = xml.local_name(c);
  return local == "v" || local == "f" || local == "is";
}

// The start tag of a rewritten cell: without "t", ending in ">", with
// t="inlineStr" for a text.
std::expected<std::string, WorkbookError> patch_cell_start_tag(std::string_view tag, bool text) {
  // For a text, <c r="B2" t="s"/> loses its t and its "/>", then gains the new type and ">". A
  // number gets no t, since a cell without one is numeric in SpreadsheetML; a leftover t="s" would
  // make the number read as a shared string index.
  std::optional<std::pair<std::size_t, std::size_t>> cut;
  auto scanned = scan_start_tag(tag, kCellAttributeMessages, [&](const ScannedAttribute& a) {
    if (a.name == "t") cut = std::pair(a.name_start, a.end);
    return false;
  });
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  std::string out(tag);
  if (cut) out.erase(cut->first, cut->second - cut->first);
  // The longer ending is tested first because "/>" also ends with ">", and cutting one character
  // would leave a stray slash in the tag.
  if (out.ends_with("/>")) out.erase(out.size() - 2);
  else if (out.ends_with(">")) out.erase(out.size() - 1);
  else return std::unexpected(WorkbookError::unsupported("invalid cell start boundary"));
  if (out.empty()) return std::unexpected(WorkbookError::unsupported("invalid cell start boundary"));
  if (text) out += " t=\"inlineStr\"";
  out += '>';
  return out;
}

// Whether cell `c` has no attribute but "r" and "t" and no child but its
// value.
std::expected<bool, WorkbookError> is_plain_cell(const SheetXml& xml, std::uint32_t c) {
  // A style attribute is enough to make a cell not plain, as is any child other than a value
  // child.
  bool plain = true;
  auto scanned = scan_start_tag(xml.start_tag(c), kCellAttributeMessages, [&](const ScannedAttribute& a) {
    if (a.name != "r" && a.name != "t") plain = false;
    return !plain;
  });
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  for (std::uint32_t child = xml[c].first_child; plain && child != kNoNode; child = xml[child].next_sibling)
    plain = is_value_child(xml, child);
  // Text beside the value (a comment, white space) is kept with the cell.
  if (plain && !xml[c].self_closing) {
    // Walks the content edge to edge: the first child must start where the start tag ends, each
    // next one where the last ended, and the end tag must follow at once. <c r="B2"><v>5</v></c>
    // passes, while a blank before </c> leaves a gap and fails. With no children, the two tags
    // must touch.
    std::size_t at = xml[c].start_tag_end;
    for (std::uint32_t child = xml[c].first_child; child != kNoNode; child = xml[child].next_sibling) {
      if (xml[child].start != at) return false;
      at = xml[child].end;
    }
    plain = at == xml[c].end_tag_start;
  }
  return plain;
}

// The one sheetData of the worksheet.
std::expected<std::uint32_t, WorkbookError> unique_sheet_data(const SheetXml& xml) {
  // Looks only at direct children of the root, and treats none and more than one alike as an
  // error.
  std::optional<std::uint32_t> sheet_data;
  for (std::uint32_t c = xml[0].first_child; c != kNoNode; c = xml[c].next_sibling) {
    if (!xml.is_main(c, "sheetData")) continue;
    if (sheet_data) return std::unexpected(WorkbookError::unsupported("worksheet requires unique sheetData"));
    sheet_data = c;
  }
  if (!sheet_data) return std::unexpected(WorkbookError::unsupported("worksheet requires unique sheetData"));
  return *sheet_data;
}

// The rows of sheetData by number, and the row number of each row element.
struct SheetRows {
  // Values are node indexes. The order by row number lets upper_bound find the row that a new one
  // must precede.
  std::map<std::uint64_t, std::uint32_t> rows;
  std::map<std::uint32_t, std::uint64_t> row_numbers;
};

// Builds both directions in one pass over the direct children of sheetData. SpreadsheetML allows a
// row without "r", but such a row is refused here instead of being numbered by position.
std::expected<SheetRows, WorkbookError> read_sheet_rows(const SheetXml& xml, std::uint32_t sheet_data) {
  SheetRows out;
  for (std::uint32_t c = xml[sheet_data].first_child; c != kNoNode; c = xml[c].next_sibling) {
    if (!xml.is_main(c, "row")) continue;
    const std::optional<std::string> r = xml.attribute(c, "r");
    if (!r) return std::unexpected(WorkbookError::unsupported("row has no explicit address"));
    const std::optional<std::uint64_t> number = parse_unsigned_decimal(*r);
    if (!number) return std::unexpected(WorkbookError::unsupported("invalid worksheet row"));
    // Row numbers run from 1 to kWorksheetRows. A repeated number must fail, since the map could
    // hold only one of the two elements and edits could land in the wrong one.
    if (*number == 0 || *number > kWorksheetRows || out.rows.contains(*number))
      return std::unexpected(WorkbookError::unsupported("duplicate or invalid worksheet row"));
    out.rows.emplace(*number, c);
    out.row_numbers.emplace(c, *number);
  }
  return out;
}

// Cell `i` written again with `value` (none: emptied) in place of its value
// children, what stands between and around them kept.
std::expected<std::string, WorkbookError> rewritten_cell(const SheetXml& xml, std::string_view text, std::uint32_t i,
                                                         const std::optional<CellValue>& value,
                                                         const std::vector<std::uint32_t>& value_children) {
  // Without a value the type is dropped as well, so an emptied cell does not keep claiming to be a
  // text.
  auto tag = patch_cell_start_tag(xml.start_tag(i), value && value->is_text());
  if (!tag) return std::unexpected(std::move(tag.error()));
  const std::string cell_prefix(xml.prefix(i));
  const std::string content = value ? write_inline_text(cell_prefix, *value) : std::string();
  std::string cell = std::move(*tag);
  const SheetXmlNode& node = xml[i];
  if (node.self_closing) {
    cell += content;
  } else if (!value_children.empty()) {
    // The new content takes the place of the first value child, and the later ones are cut out
    // while the text between them is copied. For <f>A1</f>, a blank and <v>3</v>, the result is
    // the new content followed by the blank.
    cell.append(text.substr(node.start_tag_end, xml[value_children.front()].start - node.start_tag_end));
    cell += content;
    for (std::size_t k = 0; k + 1 < value_children.size(); ++k) {
      const std::size_t from = xml[value_children[k]].end;
      cell.append(text.substr(from, xml[value_children[k + 1]].start - from));
    }
    const std::size_t last_end = xml[value_children.back()].end;
    cell.append(text.substr(last_end, node.end_tag_start - last_end));
  } else {
    // With no old value to replace, the new content goes ahead of whatever the cell holds, because
    // SpreadsheetML wants the value before an extLst.
    cell += content;
    cell.append(xml.content(i));
  }
  // The end tag is always written, since the patched start tag is never self-closing: clearing <c
  // r="B2" s="3"/> gives <c r="B2" s="3"></c>.
  cell += "</";
  cell.append(xml.qualified_name(i));
  cell += '>';
  return cell;
}

// A self-closing element `e` opened to hold `inner`.
xml::TextSplice open_empty_element(const SheetXml& xml, std::uint32_t e, std::string_view inner) {
  // The element must be self-closing, as the last two characters are cut without a check: <row
  // r="4"/> becomes <row r="4">, the inner text and </row>.
  const std::string_view tag = xml.start_tag(e);
  std::string replacement(tag.substr(0, tag.size() - 2));
  replacement += '>';
  replacement += inner;
  replacement += "</";
  replacement.append(xml.qualified_name(e));
  replacement += '>';
  return xml::TextSplice{xml[e].start, xml[e].end, std::move(replacement)};
}

// New cells of an existing row, each before the first cell of a greater
// column, those at one place joined.
void insert_into_row(const SheetXml& xml, std::uint32_t row, std::uint64_t row_number,
                     const std::vector<std::pair<std::uint64_t, CellValue>>& cells,
                     const std::map<std::uint64_t, std::uint32_t>& by_column, std::vector<xml::TextSplice>& spans) {
  // The cells must come in ascending column order, and none may already exist in the row; the
  // caller ensures both.
  const std::string row_prefix(xml.prefix(row));
  if (xml[row].self_closing) {
    std::string inner;
    for (const auto& [column, value] : cells) inner += write_cell_value(row_prefix, column, row_number, value);
    spans.push_back(open_empty_element(xml, row, inner));
    return;
  }
  // Holds back the cells bound for one offset until the offset changes. In a row with B and E, new
  // cells C, D and F give two splices: C and D together before E, and F before the row's end tag.
  std::optional<std::size_t> offset;
  std::string joined;
  for (const auto& [column, value] : cells) {
    const auto after = by_column.upper_bound(column);
    const std::size_t at = after == by_column.end() ? xml[row].end_tag_start : xml[after->second].start;
    if (offset && *offset != at) {
      spans.push_back(xml::TextSplice{*offset, *offset, std::move(joined)});
      joined.clear();
    }
    offset = at;
    joined += write_cell_value(row_prefix, column, row_number, value);
  }
  // Writes out the last group, which no change of offset has flushed.
  if (offset) spans.push_back(xml::TextSplice{*offset, *offset, std::move(joined)});
}

}  // namespace

// Takes the edits by value because it consumes them: an edit is erased once its cell is found,
// which is how existing cells are told from new ones.
std::expected<std::string, WorkbookError> rewrite_chart_worksheet(std::string_view text, std::string_view sheet_name,
                                                                  SheetCellEdits edits, const OwnedCells& owned) {
  auto read = read_worksheet_xml(text, "worksheet");
  if (!read) return std::unexpected(std::move(read.error()));
  const SheetXml& xml = *read;

  auto sheet_data = unique_sheet_data(xml);
  if (!sheet_data) return std::unexpected(std::move(sheet_data.error()));
  // New rows and their cells reuse the prefix of sheetData, so their names resolve to the same
  // namespace as the elements around them.
  const std::string prefix(xml.prefix(*sheet_data));
  auto sheet_rows = read_sheet_rows(xml, *sheet_data);
  if (!sheet_rows) return std::unexpected(std::move(sheet_rows.error()));
  const std::map<std::uint64_t, std::uint32_t>& rows = sheet_rows->rows;
  const std::map<std::uint32_t, std::uint64_t>& row_numbers = sheet_rows->row_numbers;

  std::vector<xml::TextSplice> spans;
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  // The existing cells of each row, by column.
  std::map<std::uint32_t, std::map<std::uint64_t, std::uint32_t>> row_cells_by_column;
  const std::string owner(sheet_name);
  // Scans the nodes by index and keeps only "c" elements whose parent is a row of sheetData.
  for (std::uint32_t i = 0; i < xml.size(); ++i) {
    if (!xml.is_main(i, "c")) continue;
    const auto row = row_numbers.find(xml[i].parent);
    if (row == row_numbers.end()) continue;
    const std::optional<std::string> r = xml.attribute(i, "r");
    if (!r) return std::unexpected(WorkbookError::unsupported("cell has no address"));
    auto address = parse_cell_reference(*r);
    if (!address) return std::unexpected(std::move(address.error()));
    // The address must agree with the enclosing row and occur once; otherwise an edit could be
    // written to the wrong element, or to just one of two.
    if (address->row != row->second || !seen.emplace(address->row, address->column).second)
      return std::unexpected(WorkbookError::unsupported("duplicate or mismatched cell address"));
    // Recorded before the edit lookup, so that unedited cells too can serve as insertion points
    // for new ones.
    row_cells_by_column[xml[i].parent].emplace(address->column, i);
    const auto edit = edits.find({address->row, address->column});
    if (edit == edits.end()) continue;
    // The value is moved out first, since erasing the entry destroys it.
    const std::optional<CellValue> value = std::move(edit->second.value);
    edits.erase(edit);

    std::vector<std::uint32_t> value_children;
    for (std::uint32_t c = xml[i].first_child; c != kNoNode; c = xml[c].next_sibling)
      if (is_value_child(xml, c)) value_children.push_back(c);
    // Only a cell with a value is protected. If the chart grows from B2:B5 to B2:B7, a number in
    // B6 stops the rewrite, while an empty styled B6 is filled and keeps its style.
    if (!value_children.empty() && !owned.contains({owner, address->row, address->column})) {
      return std::unexpected(WorkbookError::unsupported("expanded chart range would overwrite unrelated cell " +
                                                        cell_reference_text(address->column, address->row)));
    }
    // A cleared cell that carries nothing but its address, its type and
    // its value goes: the sheet then holds no trace of the chart's old
    // data. One with a style or other content keeps its element.
    if (!value) {
      auto plain = is_plain_cell(xml, i);
      if (!plain) return std::unexpected(std::move(plain.error()));
      if (*plain) {
        // Only the cell's own span is removed; its row element stays, even if this was its last
        // cell.
        spans.push_back(xml::TextSplice{xml[i].start, xml[i].end, std::string()});
        continue;
      }
    }
    auto cell = rewritten_cell(xml, text, i, value, value_children);
    if (!cell) return std::unexpected(std::move(cell.error()));
    spans.push_back(xml::TextSplice{xml[i].start, xml[i].end, std::move(*cell)});
  }

  // Cells that do not exist yet, grouped by row; clearing them is nothing.
  std::map<std::uint64_t, std::vector<std::pair<std::uint64_t, CellValue>>> new_cells;
  // The map runs by row and then column, so each row's list comes out in ascending column order,
  // as insert_into_row requires.
  for (auto& [key, edit] : edits)
    if (edit.value) new_cells[key.first].emplace_back(key.second, std::move(*edit.value));
  std::vector<std::string> new_rows;  // for a self-closing sheetData
  for (auto& [row_number, cells] : new_cells) {
    const auto existing = rows.find(row_number);
    if (existing != rows.end()) {
      // The lookup yields an empty map for a row without cells, and new cells then go before its
      // end tag.
      insert_into_row(xml, existing->second, row_number, cells, row_cells_by_column[existing->second], spans);
      continue;
    }
    std::string element = "<" + prefix + "row r=\"" + std::to_string(row_number) + "\">";
    for (const auto& [column, value] : cells) element += write_cell_value(prefix, column, row_number, value);
    element += "</" + prefix + "row>";
    // A self-closing sheetData has no end tag to insert before. Its rows are gathered and the
    // element is replaced once, because one replacement per row would cover the same span
    // repeatedly.
    if (xml[*sheet_data].self_closing) {
      new_rows.push_back(std::move(element));
      continue;
    }
    // New rows 7 and 8 ahead of an existing row 10 become two splices at the same offset, pushed
    // in ascending order, so the result depends on sorting that keeps the order of equal offsets.
    const auto next = rows.upper_bound(row_number);
    const std::size_t at = next == rows.end() ? xml[*sheet_data].end_tag_start : xml[next->second].start;
    spans.push_back(xml::TextSplice{at, at, std::move(element)});
  }
  if (xml[*sheet_data].self_closing && !new_rows.empty()) {
    std::string inner;
    for (const std::string& row : new_rows) inner += row;
    spans.push_back(open_empty_element(xml, *sheet_data, inner));
  }

  // Splices were pushed cell edits first and insertions later, so they are not in text order yet.
  // Overlapping spans end the rewrite with an error.
  if (!xml::sort_text_splices(spans)) return std::unexpected(WorkbookError::unsupported("overlapping worksheet edit spans"));
  std::string out = xml::apply_sorted_text_splices(text, spans);
  // The parsed result is discarded; only its success counts, so text that the worksheet reader
  // would refuse is not returned.
  if (auto check = read_worksheet_xml(out, "worksheet"); !check) return std::unexpected(std::move(check.error()));
  return out;
}

}  // namespace kavlo::xlsx
