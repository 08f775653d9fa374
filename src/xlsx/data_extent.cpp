/*
 * Rewrites what a workbook says about where a chart's data lies, once the data's cells have
 * changed. follow_chart_data_extent drives it: it sets the worksheet's dimension from the cells,
 * lets the tables follow the data, and rewrites the defined names at the end. The steps share one
 * list of moves, pairs of an old and a new box; the data and the series ranges fill it first and
 * the tables add theirs, so the names must come last. Edits are gathered as splices against the
 * offsets of the text that was read, and apply_splices reads the result again before it goes into
 * the package. A part that needs no edit is not written.
 */
#include "xlsx/data_extent.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/ascii.h"
#include "opc/relationships.h"
#include "xlsx/names.h"
#include "xlsx/sheet_xml.h"
#include "xlsx/start_tags.h"
#include "xlsx/workbook_parts.h"
#include "xml/names.h"
#include "xml/text_splices.h"
#include "xml/writer.h"

namespace kavlo::xlsx {

namespace {

WorkbookError unsupported(std::string message) { return WorkbookError::unsupported(std::move(message)); }

std::string attribute_text(std::string_view value) {
  std::string out;
  xml::append_attribute_escaped(out, value);
  return out;
}

// The first child of `parent` named `local` in the main namespace.
std::optional<std::uint32_t> main_child(const SheetXml& xml, std::uint32_t parent, std::string_view local) {
  // Looks at direct children only, so an element of the same name deeper in the tree is not taken
  // for the parent's own.
  for (std::uint32_t c = xml[parent].first_child; c != kNoNode; c = xml[c].next_sibling)
    if (xml.is_main(c, local)) return c;
  return std::nullopt;
}

// The splice that sets attribute `name` of element `i`'s start tag.
std::expected<xml::TextSplice, WorkbookError> attribute_splice(const SheetXml& xml, std::uint32_t i,
                                                               std::string_view name, std::string_view value) {
  // The value is escaped here, so callers pass plain text. The splice replaces the whole start tag
  // and nothing after it, which lets it stand beside a splice of another element in the same part.
  auto tag = set_start_tag_attribute(xml.start_tag(i), name, attribute_text(value));
  if (!tag) return std::unexpected(std::move(tag.error()));
  return xml::TextSplice{xml[i].start, xml[i].start_tag_end, std::move(*tag)};
}

std::expected<std::string, WorkbookError> apply_splices(std::string_view text, std::vector<xml::TextSplice> splices,
                                                        std::string_view root) {
  // All splices carry offsets into the unedited text, so they are sorted and applied in one pass.
  // Applying them one by one would shift the offsets of those still to come.
  if (!xml::sort_text_splices(splices)) return std::unexpected(unsupported("overlapping workbook extent edits"));
  std::string out = xml::apply_sorted_text_splices(text, splices);
  // Reads the edited text again and drops the result, only to prove that it still parses with the
  // expected root. A failed edit then surfaces as an error and never reaches the package.
  if (auto check = read_worksheet_xml(out, root); !check) return std::unexpected(std::move(check.error()));
  return out;
}

// The box of the cells of the worksheet's sheetData that hold a value.
std::expected<std::optional<CellBox>, WorkbookError> used_box(const SheetXml& xml) {
  // Node 0 is the root element. Without a sheetData the box stays empty, which is no error; the
  // caller turns it into "A1".
  const std::optional<std::uint32_t> data = main_child(xml, 0, "sheetData");
  std::optional<CellBox> box;
  if (!data) return box;
  for (std::uint32_t row = xml[*data].first_child; row != kNoNode; row = xml[row].next_sibling) {
    if (!xml.is_main(row, "row")) continue;
    for (std::uint32_t c : row_cells(xml, row)) {
      // A cell counts when it has a value, an inline string or a formula as a child. One that is
      // there only for its style does not widen the used range, and its address is not even read.
      bool holds = false;
      for (std::uint32_t v = xml[c].first_child; v != kNoNode && !holds; v = xml[v].next_sibling)
        holds = xml.is_main(v, "v") || xml.is_main(v, "is") || xml.is_main(v, "f");
      if (!holds) continue;
      const std::optional<std::string> r = xml.attribute(c, "r");
      if (!r) return std::unexpected(unsupported("cell has no address"));
      auto at = parse_cell_reference(*r);
      if (!at) return std::unexpected(std::move(at.error()));
      const CellBox one{at->column, at->row, at->column, at->row};
      // The first cell must start the box. Joining onto a default CellBox would pull A1 into every
      // range: cells B3 and D7 give B3:D7, not A1:D7.
      box = box ? box->joined(one) : one;
    }
  }
  return box;
}

// One table part of the worksheet, as its tablePart reaches it.
struct SheetTable {
  // The part name the relationship resolves to; the rewritten text is stored under it.
  std::string part;
  // A copy of the part's text, so it does not depend on the package's bytes while other parts are
  // being replaced.
  std::string text;
};

// The tables of the worksheet, each checked as the workbook edits need it.
std::expected<std::vector<SheetTable>, WorkbookError> sheet_tables(const opc::Package& package,
                                                                   const std::string& worksheet,
                                                                   const SheetXml& xml) {
  std::vector<SheetTable> out;
  for (std::uint32_t i = 0; i < xml.size(); ++i) {
    // The parent of tablePart must be a tableParts whose own parent is node 0, so only the
    // worksheet's own list counts and not one nested deeper.
    if (!xml.is_main_under(i, "tablePart", "tableParts") || xml[xml[i].parent].parent != 0) continue;
    // The id is looked up by namespace and not by prefix, as a file may bind the relationships
    // namespace to any prefix. None or several leave the table undetermined and are refused.
    const std::vector<std::string> ids = xml.attributes_in(i, xml::kRelationshipsNamespace, "id");
    if (ids.size() != 1) return std::unexpected(unsupported("table has no unique relationship identity"));
    const opc::RelationshipSet* set = package.relationship_set(worksheet);
    const opc::Relationship* r = set == nullptr ? nullptr : opc::find_relationship_by_id(set->relationships, ids.front());
    if (r == nullptr) return std::unexpected(unsupported("missing worksheet table relationship"));
    if (r->type != kTableRelationshipType || opc::is_external_target_mode(*r))
      return std::unexpected(unsupported("external or unsupported worksheet table owner"));
    // A relationship target may be relative, so it is resolved against the worksheet part that
    // owns the relationship.
    std::string part = opc::resolve_relationship_target(worksheet, r->target);
    auto text = part_text(package, part);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text) return std::unexpected(unsupported("missing worksheet table part"));
    out.push_back(SheetTable{std::move(part), std::string(**text)});
  }
  return out;
}

// The table's count attribute `name` (absent: `absent`); `what` names it in
// the refusal of a value that is no unsigned 32-bit number.
std::expected<std::uint64_t, WorkbookError> count_attribute(const SheetXml& xml, std::string_view name,
                                                            std::uint64_t absent, std::string_view what) {
  const std::optional<std::string> value = xml.attribute(0, name);
  if (!value) return absent;
  const std::optional<std::uint64_t> parsed = parse_unsigned_decimal(*value, 32);
  if (!parsed) return std::unexpected(unsupported("invalid table " + std::string(what)));
  return *parsed;
}

// `edge` moved as the data's edge moved from `before` to `after`.
std::optional<std::uint64_t> follow_edge(std::uint64_t edge, std::uint64_t before, std::uint64_t after,
                                         std::uint64_t least, std::uint64_t most) {
  // Signed arithmetic, because a shrinking edge can fall below zero on the way. With data whose
  // last column goes from 3 to 4, a table edge at 3 goes to 4 and one at 5 goes to 6, keeping its
  // distance of 2.
  const long long moved = static_cast<long long>(edge) - static_cast<long long>(before) + static_cast<long long>(after);
  if (moved < static_cast<long long>(least) || moved > static_cast<long long>(most)) return std::nullopt;
  return static_cast<std::uint64_t>(moved);
}

// The tableColumns element `columns` of a table whose range moves from `box`
// to `moved`: a column still in the range keeps its element (its name set
// to its header cell's new text), a new one gets the next id and the
// header's text (or "Column{n}"), and the count follows.
std::expected<std::string, WorkbookError> follow_table_columns(std::string_view text, const SheetXml& xml,
                                                               std::uint32_t columns, const CellBox& box,
                                                               const CellBox& moved, bool header_row,
                                                               const SheetDataExtent& extent) {
  // The tableColumn elements in document order; index k belongs to worksheet column
  // box.first_column + k.
  std::vector<std::uint32_t> kept;
  // Ends one above the highest id found, counting the columns that are about to be dropped, so a
  // new column never takes an id the list already held. Ids 1, 2 and 5 give 6; ids that do not
  // parse are passed over.
  std::uint64_t next_id = 1;
  for (std::uint32_t c = xml[columns].first_child; c != kNoNode; c = xml[c].next_sibling) {
    if (!xml.is_main(c, "tableColumn")) continue;
    kept.push_back(c);
    if (const auto id = xml.attribute(c, "id"))
      if (const auto parsed = parse_unsigned_decimal(*id, 32)) next_id = std::max(next_id, *parsed + 1);
  }
  // Guards the index into `kept` below. parse_cell_box refuses reversed ranges, so the width is at
  // least 1 and the subtraction cannot wrap.
  if (kept.size() != box.last_column - box.first_column + 1)
    return std::unexpected(unsupported("table columns disagree with the table range"));

  // Each column's name: its header cell's new text, else the name it had;
  // names stay unique regardless of letter case, as spreadsheets require.
  const std::string prefix(xml.prefix(columns));
  std::set<std::string> used;
  // Appends the first free number from 2 up. After "Sales", a column "sales" becomes "sales2";
  // were that taken too, it would become "sales3". Columns are named from left to right, so the
  // leftmost keeps its name as it is.
  const auto unique = [&](std::string name) {
    std::string candidate = name;
    for (std::uint64_t n = 2; used.contains(base::ascii_lower(candidate)); ++n) candidate = name + std::to_string(n);
    used.insert(base::ascii_lower(candidate));
    return candidate;
  };
  std::string list(xml.start_tag(columns));
  // A self-closing start tag is opened here, since columns and an end tag are appended after it.
  if (list.ends_with("/>")) list.erase(list.size() - 2).push_back('>');
  auto counted = set_start_tag_attribute(list, "count", std::to_string(moved.last_column - moved.first_column + 1));
  if (!counted) return std::unexpected(std::move(counted.error()));
  list = std::move(*counted);
  for (std::uint64_t column = moved.first_column; column <= moved.last_column; ++column) {
    std::optional<std::string> header;
    // The key is (row, column), the reverse of the argument order of cell_reference_text. The row
    // is that of the moved range, because the new texts were written there. A table without a
    // header row has no header cells to take names from.
    if (header_row)
      if (const auto found = extent.written.find({moved.first_row, column}); found != extent.written.end())
        header = found->second;
    // Columns are matched by their place on the worksheet, not by their place in the table. If the
    // range goes from B:C to C:D, column C keeps its element and its id, B's element is dropped
    // and D gets a new one.
    const bool had = column >= box.first_column && column <= box.last_column;
    if (had) {
      const std::uint32_t element = kept[column - box.first_column];
      const std::string before = xml.attribute(element, "name").value_or(std::string());
      // An empty or unwritten header cell leaves the old name in place. Even an old name goes
      // through `unique`, as a column to its left may have just taken it.
      const std::string name = unique(header && !header->empty() ? *header : before);
      if (name == before) {
        // With the name unchanged the element is copied byte for byte, children included.
        list.append(xml.element_text(element));
        continue;
      }
      auto tag = set_start_tag_attribute(xml.start_tag(element), "name", attribute_text(name));
      if (!tag) return std::unexpected(std::move(tag.error()));
      list += *tag;
      const SheetXmlNode& node = xml[element];
      // Only the start tag was rebuilt; the rest of the element, with any children such as
      // formulas, is carried over from the source text.
      list.append(text, node.start_tag_end, node.end - node.start_tag_end);
      continue;
    }
    // The number in the fallback name counts from the table's first column: a new fourth column
    // without header text becomes "Column4".
    const std::string name =
        unique(header && !header->empty() ? *header : "Column" + std::to_string(column - moved.first_column + 1));
    list += "<" + prefix + "tableColumn id=\"" + std::to_string(next_id++) + "\" name=\"" + attribute_text(name) + "\"/>";
  }
  list += "</" + std::string(xml.qualified_name(columns)) + ">";
  return list;
}

// The table's text with its range following the data; nothing when the
// table does not lie over the data before.
std::expected<std::optional<std::pair<CellBox, std::string>>, WorkbookError> follow_table(
    const SheetTable& table, const SheetDataExtent& extent, std::optional<CellBox>& range_before) {
  auto xml = read_worksheet_xml(table.text, "table");
  if (!xml) return std::unexpected(std::move(xml.error()));
  // An absent headerRowCount means one header row, an absent totalsRowCount means none. A count of
  // 0 is accepted and makes the columns keep their names.
  auto header_rows = count_attribute(*xml, "headerRowCount", 1, "header row count");
  if (!header_rows) return std::unexpected(std::move(header_rows.error()));
  if (*header_rows > 1) return std::unexpected(unsupported("unsupported table header row count"));
  auto totals_rows = count_attribute(*xml, "totalsRowCount", 0, "totals row count");
  if (!totals_rows) return std::unexpected(std::move(totals_rows.error()));
  const std::optional<std::string> ref = xml->attribute(0, "ref");
  if (!ref) return std::unexpected(unsupported("table has no cell range"));
  auto box = parse_cell_box(*ref);
  if (!box) return std::unexpected(std::move(box.error()));
  // Set before the first return without an error, so the caller can rely on it whenever a
  // rewritten text comes back.
  range_before = *box;
  // One shared cell is enough for the table to follow. Without a box both before and after there
  // is no movement to follow, and the table stays as it is.
  if (!extent.before || !extent.after || !box->intersects(*extent.before)) return std::nullopt;
  const CellBox& from = *extent.before;
  const CellBox& to = *extent.after;
  const auto fc = follow_edge(box->first_column, from.first_column, to.first_column, 0, kWorksheetColumns - 1);
  const auto lc = follow_edge(box->last_column, from.last_column, to.last_column, 0, kWorksheetColumns - 1);
  const auto fr = follow_edge(box->first_row, from.first_row, to.first_row, 1, kWorksheetRows);
  const auto lr = follow_edge(box->last_row, from.last_row, to.last_row, 1, kWorksheetRows);
  // The edges move independently and can cross even inside the worksheet's bounds. If the data
  // shrinks from rows 1-10 to rows 1-3, a table on rows 5-10 would get first row 5 and last row 3,
  // and is refused.
  if (!fc || !lc || !fr || !lr || *lc < *fc || *lr < *fr)
    return std::unexpected(unsupported("worksheet table would leave the worksheet"));
  const CellBox moved{*fc, *fr, *lc, *lr};

  std::vector<xml::TextSplice> splices;
  if (moved != *box) {
    auto root = attribute_splice(*xml, 0, "ref", moved.text());
    if (!root) return std::unexpected(std::move(root.error()));
    splices.push_back(std::move(*root));
  }
  if (const auto filter = main_child(*xml, 0, "autoFilter"); filter && moved != *box) {
    CellBox filtered = moved;
    // The filter covers the header and the data but not the totals: a table moved to A1:D10 with
    // one totals row gets the filter range A1:D9.
    filtered.last_row -= *totals_rows;
    auto spliced = attribute_splice(*xml, *filter, "ref", filtered.text());
    if (!spliced) return std::unexpected(std::move(spliced.error()));
    splices.push_back(std::move(*spliced));
  }
  // The column list, where the table has one, follows the range.
  if (const std::optional<std::uint32_t> columns = main_child(*xml, 0, "tableColumns")) {
    // Runs even when the range did not move, since a new header text alone can rename a column.
    // The list is compared with the old element, so an identical one adds no splice.
    auto list = follow_table_columns(table.text, *xml, *columns, *box, moved, *header_rows == 1, extent);
    if (!list) return std::unexpected(std::move(list.error()));
    if (*list != xml->element_text(*columns))
      splices.push_back(xml::TextSplice{(*xml)[*columns].start, (*xml)[*columns].end, std::move(*list)});
  }
  if (splices.empty()) return std::nullopt;
  auto text = apply_splices(table.text, std::move(splices), "table");
  if (!text) return std::unexpected(std::move(text.error()));
  // The box may equal the old one when only names changed. follow_defined_names skips such a pair.
  return std::pair(moved, std::move(*text));
}

// The sheet and range of a defined name's formula that names one range of
// cells ("Sheet1!$A$1:$D$5", "'My data'!B2"); nothing for any other.
struct NamedRange {
  std::string sheet;
  CellBox box;
  // True when the reference holds a "$" anywhere. The rewritten reference then gets "$" on every
  // column and row, and otherwise on none.
  bool absolute = false;
};

std::optional<NamedRange> parse_named_range(std::string_view formula) {
  if (formula.starts_with('=')) formula.remove_prefix(1);
  // Searches from the end because a quoted sheet name may itself contain "!", while the cell
  // reference after it cannot.
  const std::size_t bang = formula.rfind('!');
  if (bang == std::string_view::npos || bang == 0) return std::nullopt;
  std::string_view sheet = formula.substr(0, bang);
  std::string name;
  if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') {
    sheet = sheet.substr(1, sheet.size() - 2);
    // Undoubles the apostrophes, so "It''s" becomes "It's". A lone one means that the outer pair
    // does not enclose a single name, as in "'A'!$A$1,'A'!$B$1", and the formula is left alone.
    for (std::size_t i = 0; i < sheet.size(); ++i) {
      name.push_back(sheet[i]);
      if (sheet[i] == '\'') {
        if (i + 1 >= sheet.size() || sheet[i + 1] != '\'') return std::nullopt;
        ++i;
      }
    }
  } else {
    if (sheet.find('\'') != std::string_view::npos) return std::nullopt;
    name = std::string(sheet);
  }
  const std::string_view cells = formula.substr(bang + 1);
  auto box = parse_cell_box(cells);
  if (!box) return std::nullopt;
  return NamedRange{std::move(name), *box, cells.find('$') != std::string_view::npos};
}

// A series range spans one column, so that column is both the first and the last of the box.
CellBox box_of(const ChartFormulaRange& range) { return {range.column, range.first_row, range.column, range.last_row}; }

// Rewrites the defined names of the workbook part that name one of the
// `moves` (a box before, the box after) on the sheet.
std::expected<void, WorkbookError> follow_defined_names(opc::Package& package, const std::string& sheet_name,
                                                        const std::vector<std::pair<CellBox, CellBox>>& moves) {
  if (moves.empty()) return {};
  const std::optional<std::string> workbook = workbook_part_name(package);
  if (!workbook) return {};
  auto text = part_text(package, *workbook);
  if (!text) return std::unexpected(std::move(text.error()));
  // A plain text search first, so a workbook without defined names is not parsed at all.
  if (!*text || (*text)->find("definedName") == std::string_view::npos) return {};
  const std::string source(**text);
  auto xml = read_worksheet_xml(source, "workbook");
  if (!xml) return std::unexpected(std::move(xml.error()));
  std::vector<xml::TextSplice> splices;
  for (std::uint32_t i = 0; i < xml->size(); ++i) {
    if (!xml->is_main_under(i, "definedName", "definedNames") || (*xml)[i].self_closing) continue;
    // Only plain formulas: a name whose formula needs unescaping names no
    // single range of a sheet this code writes.
    const std::string_view formula = xml->content(i);
    if (formula.find_first_of("&<") != std::string_view::npos) continue;
    const std::optional<NamedRange> named = parse_named_range(formula);
    if (!named || named->sheet != sheet_name) continue;
    // The box must match exactly; a name that covers only part of the data stays as it is. When
    // several moves start from the same box the first wins, which puts the data's own extent ahead
    // of the series ranges, and those ahead of the tables.
    const auto move = std::find_if(moves.begin(), moves.end(), [&](const auto& m) { return m.first == named->box; });
    if (move == moves.end() || move->second == named->box) continue;
    std::string replacement = formula.starts_with('=') ? "=" : "";
    // Built from the plain sheet name, quoted for the formula and then escaped for XML, in that
    // order. A leading "=" and the absence of "$" are kept from the old formula.
    xml::append_text_escaped(replacement, quote_sheet_name(sheet_name) + "!" + move->second.text(named->absolute));
    // Replaces only the content between the tags, so the name's attributes stay as they are.
    splices.push_back(xml::TextSplice{(*xml)[i].start_tag_end, (*xml)[i].end_tag_start, std::move(replacement)});
  }
  if (splices.empty()) return {};
  auto out = apply_splices(source, std::move(splices), "workbook");
  if (!out) return std::unexpected(std::move(out.error()));
  package.set_part_bytes(*workbook, std::move(*out));
  return {};
}

}  // namespace

CellBox CellBox::joined(const CellBox& other) const {
  return {std::min(first_column, other.first_column), std::min(first_row, other.first_row),
          std::max(last_column, other.last_column), std::max(last_row, other.last_row)};
}

std::string CellBox::text(bool absolute) const {
  const auto one = [absolute](std::uint64_t column, std::uint64_t row) {
    if (!absolute) return cell_reference_text(column, row);
    return "$" + column_letters(column) + "$" + std::to_string(row);
  };
  if (first_column == last_column && first_row == last_row) return one(first_column, first_row);
  return one(first_column, first_row) + ":" + one(last_column, last_row);
}

std::expected<CellBox, WorkbookError> parse_cell_box(std::string_view text) {
  const std::size_t colon = text.find(':');
  // Without a colon both ends are parsed from the same text, so "B2" gives a box of one cell.
  auto first = parse_cell_reference(colon == std::string_view::npos ? text : text.substr(0, colon));
  if (!first) return std::unexpected(std::move(first.error()));
  auto last = parse_cell_reference(colon == std::string_view::npos ? text : text.substr(colon + 1));
  if (!last) return std::unexpected(std::move(last.error()));
  // Keeps the rule that a parsed box has its last column and row at or after its first. The width
  // computed for the table columns depends on it.
  if (last->column < first->column || last->row < first->row)
    return std::unexpected(unsupported("unordered table cell range"));
  return CellBox{first->column, first->row, last->column, last->row};
}

std::expected<void, WorkbookError> follow_chart_data_extent(opc::Package& package, const std::string& sheet_name,
                                                            const std::string& worksheet,
                                                            const SheetDataExtent& extent) {
  auto text = part_text(package, worksheet);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::unexpected(unsupported("worksheet part is missing"));
  // A copy, because the worksheet part may be replaced below while `xml` is still needed to find
  // the tables.
  const std::string source(**text);
  auto xml = read_worksheet_xml(source, "worksheet");
  if (!xml) return std::unexpected(std::move(xml.error()));

  // The used range: the cells that hold a value ("A1" for none, as a
  // spreadsheet writes an empty sheet).
  if (const auto dimension = main_child(*xml, 0, "dimension")) {
    // Only an existing dimension is updated; a worksheet without one does not get one.
    auto used = used_box(*xml);
    if (!used) return std::unexpected(std::move(used.error()));
    // A default CellBox is column 0, row 1, which is written as "A1".
    const std::string ref = used->value_or(CellBox{}).text();
    // A dimension without a ref also compares unequal and so gets one.
    if (xml->attribute(*dimension, "ref") != ref) {
      auto splice = attribute_splice(*xml, *dimension, "ref", ref);
      if (!splice) return std::unexpected(std::move(splice.error()));
      auto out = apply_splices(source, {std::move(*splice)}, "worksheet");
      if (!out) return std::unexpected(std::move(out.error()));
      package.set_part_bytes(worksheet, std::move(*out));
    }
  }

  std::vector<std::pair<CellBox, CellBox>> moves;
  if (extent.before && extent.after) moves.emplace_back(*extent.before, *extent.after);
  // A removed series has no new range, so it adds no move, and a name that pointed at it keeps its
  // formula unless another move starts from the same box.
  for (const auto& [before, after] : extent.ranges)
    if (after) moves.emplace_back(box_of(before), box_of(*after));

  auto tables = sheet_tables(package, worksheet, *xml);
  if (!tables) return std::unexpected(std::move(tables.error()));
  for (const SheetTable& table : *tables) {
    std::optional<CellBox> range_before;
    auto followed = follow_table(table, extent, range_before);
    if (!followed) return std::unexpected(std::move(followed.error()));
    if (!*followed) continue;
    // The table's old range is recorded beside the new one, so a defined name for the whole table
    // follows even where the table is larger than the data.
    moves.emplace_back(*range_before, (*followed)->first);
    package.set_part_bytes(table.part, std::move((*followed)->second));
  }
  return follow_defined_names(package, sheet_name, moves);
}

}  // namespace kavlo::xlsx
