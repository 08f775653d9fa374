/*
 * Builds a one-sheet xlsx package from a plan, gives the formula of a plan column's values, and
 * finds unused columns in an existing workbook. write_new_chart_workbook first checks the texts,
 * then gives strings and number formats their indexes, and then writes the XML parts that refer to
 * those indexes. The sheet, the shared strings and the styles agree because they are all written
 * from the same index tables. Value v of a column sits in row v + 2 throughout, below the header
 * in row 1. The column search shares no state with the plan; it reads the package and walks the
 * sheet's element list.
 */
#include "xlsx/new_workbook.h"

#include <algorithm>
#include <set>

#include "base/number_text.h"
#include "base/utf8.h"
#include "opc/names.h"
#include "opc/package.h"
#include "opc/package_io.h"
#include "opc/relationships.h"
#include "xlsx/cells.h"
#include "xlsx/names.h"
#include "xlsx/sheet_xml.h"
#include "xlsx/styles.h"
#include "xlsx/workbook_parts.h"
#include "xml/names.h"
#include "xml/writer.h"

namespace kavlo::xlsx {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr std::string_view kWorkbookPart = "/xl/workbook.xml";
constexpr std::string_view kWorksheetPart = "/xl/worksheets/sheet1.xml";
constexpr std::string_view kSharedStringsPart = "/xl/sharedStrings.xml";
constexpr std::string_view kStylesPart = "/xl/styles.xml";

const std::string& header_of(const WorkbookColumn& column) {
  return std::visit([](const auto& c) -> const std::string& { return c.header; }, column);
}
std::size_t length_of(const WorkbookColumn& column) {
  return std::visit([](const auto& c) { return c.values.size(); }, column);
}

// Whether a shared string keeps its edge white space only with
// xml:space="preserve".
bool needs_preserve(std::string_view text) {
  // An empty text has no edge character, and its size() - 1 below would wrap around. The decoding
  // below also expects valid UTF-8.
  if (text.empty() || !base::is_valid_utf8(text)) return false;
  std::size_t pos = 0;
  const char32_t first = base::decode_utf8_at(text, pos);
  // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last character. For the
  // bytes 61 C2 A0 it moves from offset 2 to offset 1 and decodes U+00A0 there.
  std::size_t last_start = text.size() - 1;
  while (last_start > 0 && (static_cast<unsigned char>(text[last_start]) & 0xC0) == 0x80) --last_start;
  std::size_t at = last_start;
  const char32_t last = base::decode_utf8_at(text, at);
  return base::is_unicode_whitespace(first) || base::is_unicode_whitespace(last);
}

// A text that is not UTF-8 would make a part no reader opens.
std::expected<void, WorkbookError> require_utf8(std::string_view text, std::uint64_t column, std::uint64_t row) {
  // In the message the column is the zero-based plan index, while the row is the one-based sheet
  // row.
  if (!find_non_utf8(text)) return {};
  return std::unexpected(WorkbookError::unsupported("column " + std::to_string(column) + ", row " +
                                                    std::to_string(row) + " holds text that is not UTF-8"));
}

}  // namespace

std::expected<std::uint32_t, WorkbookError> intern_shared_string(SharedStringTable& table, std::string_view text) {
  // The map's transparent comparison lets a string_view be looked up without building a
  // std::string.
  if (auto found = table.index.find(text); found != table.index.end()) return found->second;
  // The new index is the current size, so that size must fit in 32 bits: with 0xFFFFFFFF strings
  // the next one still gets index 0xFFFFFFFF, with one more it is refused.
  if (table.strings.size() > 0xFFFFFFFFu)
    return std::unexpected(WorkbookError::TooManySharedStrings{table.strings.size()});
  const auto index = static_cast<std::uint32_t>(table.strings.size());
  // The index must equal the position in `strings`, since shared_strings_xml writes the entries in
  // that order and cells refer to them by position.
  table.strings.emplace_back(text);
  table.index.emplace(std::string(text), index);
  return index;
}

// Leaves the row element open; the caller appends the cells and then the closing tag.
void write_row_start(std::string& out, std::uint64_t row) {
  out += "<row r=\"";
  out += std::to_string(row);
  out += "\">";
}

void write_shared_string_cell(std::string& out, std::string_view reference, std::uint32_t index) {
  out += "<c r=\"";
  // The reference goes in unescaped, so it must be a plain cell address such as B2.
  out.append(reference);
  out += "\" t=\"s\"><v>";
  out += std::to_string(index);
  out += "</v></c>";
}

namespace {

// The shared-string references the workbook makes, one header a column and
// every text cell, after every text of the plan is checked as UTF-8.
std::expected<std::uint64_t, WorkbookError> checked_string_references(const NewWorkbookPlan& plan) {
  // Starts with one reference per column for its header.
  std::uint64_t references = plan.columns.size();
  for (const WorkbookColumn& column : plan.columns) {
    if (const auto* texts = std::get_if<TextColumn>(&column)) {
      const std::uint64_t n = texts->values.size();
      // The sum saturates instead of wrapping, so a huge total still exceeds the 32-bit limit
      // below and is refused.
      references = references > ~std::uint64_t{0} - n ? ~std::uint64_t{0} : references + n;
    }
  }
  // The limit applies to references, repeats included. Distinct strings cannot outnumber them, so
  // interning the same plan afterwards stays within its own limit.
  if (references > 0xFFFFFFFFu) return std::unexpected(WorkbookError::TooManySharedStrings{references});
  for (std::size_t c = 0; c < plan.columns.size(); ++c) {
    if (auto ok = require_utf8(header_of(plan.columns[c]), c, 1); !ok) return std::unexpected(std::move(ok.error()));
    if (const auto* texts = std::get_if<TextColumn>(&plan.columns[c])) {
      // The first value of a column is reported as row 2, because row 1 holds the header.
      for (std::size_t v = 0; v < texts->values.size(); ++v)
        if (auto ok = require_utf8(texts->values[v], c, v + 2); !ok) return std::unexpected(std::move(ok.error()));
    } else if (const auto& code = std::get<NumberColumn>(plan.columns[c]).number_format; code && find_non_utf8(*code)) {
      return std::unexpected(
          WorkbookError::unsupported("column " + std::to_string(c) + " has a number format that is not UTF-8"));
    }
  }
  return references;
}

// The shared strings of the plan: the headers first, then the text cells
// position by position across the columns; each cell's index kept.
struct PlanStrings {
  SharedStringTable strings;
  std::vector<std::uint32_t> header_index;
  // One list per plan column, in value order; the list of a number column stays empty.
  std::vector<std::vector<std::uint32_t>> text_index;
};

// Headers "Cat" and "S1" followed by the texts "a" and "Cat" get the indexes 0, 1, 2 and 0, with
// three strings in the table. `longest` must be at least the length of the longest text column, or
// its last texts get no index.
std::expected<PlanStrings, WorkbookError> intern_plan_strings(const NewWorkbookPlan& plan, std::size_t longest) {
  PlanStrings out;
  out.header_index.resize(plan.columns.size());
  for (std::size_t c = 0; c < plan.columns.size(); ++c) {
    auto index = intern_shared_string(out.strings, header_of(plan.columns[c]));
    if (!index) return std::unexpected(std::move(index.error()));
    out.header_index[c] = *index;
  }
  out.text_index.resize(plan.columns.size());
  for (std::size_t v = 0; v < longest; ++v) {
    for (std::size_t c = 0; c < plan.columns.size(); ++c) {
      const auto* texts = std::get_if<TextColumn>(&plan.columns[c]);
      // A column shorter than the current position adds nothing, so its list ends up exactly as
      // long as its values.
      if (texts == nullptr || v >= texts->values.size()) continue;
      auto index = intern_shared_string(out.strings, texts->values[v]);
      if (!index) return std::unexpected(std::move(index.error()));
      out.text_index[c].push_back(*index);
    }
  }
  return out;
}

// Number formats: the k-th distinct code is cell format k + 1.
struct PlanFormats {
  // In order of first use, the order in which the stylesheet writer receives them.
  std::vector<std::string> codes;
  std::map<std::string, std::uint64_t, std::less<>> code_format;
};

PlanFormats plan_number_formats(const NewWorkbookPlan& plan) {
  PlanFormats out;
  for (const WorkbookColumn& column : plan.columns) {
    const auto* numbers = std::get_if<NumberColumn>(&column);
    if (numbers == nullptr || !numbers->number_format) continue;
    // A repeated code keeps its first number and is not pushed again: the codes "0.0", "0%", "0.0"
    // give formats 1, 2, 1. Counting from 1 leaves format 0 to cells without a code.
    if (out.code_format.try_emplace(*numbers->number_format, out.codes.size() + 1).second)
      out.codes.push_back(*numbers->number_format);
  }
  return out;
}

// `sheet_id` must be the id of the worksheet relationship in the workbook part's own set, because
// r:id is how the sheet entry finds its part.
std::string workbook_xml(const NewWorkbookPlan& plan, std::string_view sheet_id) {
  std::string workbook(kDeclaration);
  workbook += "<workbook xmlns=\"";
  workbook += kSpreadsheetMlNamespace;
  workbook += "\" xmlns:r=\"";
  workbook += xml::kRelationshipsNamespace;
  workbook += "\"><sheets><sheet name=\"";
  // The spreadsheet escape is applied to the raw name first, and the XML escape to its result.
  xml::append_escaped(workbook, escape_spreadsheet_text(plan.sheet), xml::kEscapeQuotes);
  workbook += "\" sheetId=\"1\" r:id=\"";
  xml::append_escaped(workbook, sheet_id, xml::kEscapeQuotes);
  workbook += "\"/></sheets></workbook>";
  return workbook;
}

// The sheet: the headers in row 1, each column's values below.
std::string worksheet_xml(const NewWorkbookPlan& plan, std::size_t longest, const PlanStrings& strings,
                          const PlanFormats& formats) {
  std::string sheet(kDeclaration);
  sheet += "<worksheet xmlns=\"";
  sheet += kSpreadsheetMlNamespace;
  sheet += "\"><sheetData>";
  write_row_start(sheet, 1);
  for (std::size_t c = 0; c < plan.columns.size(); ++c)
    write_shared_string_cell(sheet, cell_reference_text(c, 1), strings.header_index[c]);
  sheet += "</row>";
  // The next unread entry of each column's text_index. It moves in step with v, because both here
  // and in intern_plan_strings a column drops out once its values end.
  std::vector<std::size_t> next_text(plan.columns.size(), 0);
  for (std::size_t v = 0; v < longest; ++v) {
    write_row_start(sheet, v + 2);
    for (std::size_t c = 0; c < plan.columns.size(); ++c) {
      // A shorter column simply has no cell in the lower rows.
      if (v >= length_of(plan.columns[c])) continue;
      const std::string reference = cell_reference_text(c, v + 2);
      if (const auto* numbers = std::get_if<NumberColumn>(&plan.columns[c])) {
        sheet += "<c r=\"" + reference + "\"";
        // The lookup is dereferenced unchecked, which holds as long as `formats` was made from
        // this same plan: plan_number_formats has entered every code found there.
        if (numbers->number_format)
          sheet += " s=\"" + std::to_string(formats.code_format.find(*numbers->number_format)->second) + "\"";
        // A number stands directly in the v element; without a t attribute a cell is numeric by
        // default.
        sheet += "><v>" + base::shortest_decimal(numbers->values[v]) + "</v></c>";
      } else {
        write_shared_string_cell(sheet, reference, strings.text_index[c][next_text[c]++]);
      }
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  return sheet;
}

std::string shared_strings_xml(std::uint64_t references, const SharedStringTable& strings) {
  std::string shared(kDeclaration);
  shared += "<sst xmlns=\"";
  shared += kSpreadsheetMlNamespace;
  // `count` covers every cell that refers to a string and `uniqueCount` the entries: five text and
  // header cells with one repeat give 5 and 4.
  shared += "\" count=\"" + std::to_string(references) + "\" uniqueCount=\"" + std::to_string(strings.strings.size()) +
            "\">";
  for (const std::string& text : strings.strings) {
    const std::string escaped = escape_spreadsheet_text(text);
    // White space is judged on the text before escaping, and the attribute keeps XML readers from
    // dropping it at the edges.
    shared += needs_preserve(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    if (escaped.empty()) {
      // Drops the ">" just written, so that an empty text becomes a self-closing t element. The
      // entry must still be written, or the indexes after it would shift.
      shared.erase(shared.size() - 1);
      shared += "/></si>";
      continue;
    }
    xml::append_escaped(shared, escaped, xml::kEscapeQuotes);
    shared += "</t></si>";
  }
  shared += "</sst>";
  return shared;
}

}  // namespace

std::expected<std::string, WorkbookError> write_new_chart_workbook(const NewWorkbookPlan& plan) {
  // The number of rows below the header; zero gives a sheet with the header row alone.
  std::size_t longest = 0;
  for (const WorkbookColumn& column : plan.columns) longest = std::max(longest, length_of(column));
  // The checks come before any part is built, so a refused plan yields an error and no partial
  // package.
  auto references = checked_string_references(plan);
  if (!references) return std::unexpected(std::move(references.error()));
  auto strings = intern_plan_strings(plan, longest);
  if (!strings) return std::unexpected(std::move(strings.error()));
  const PlanFormats formats = plan_number_formats(plan);
  const std::vector<std::string>& codes = formats.codes;

  opc::Package package;
  package.content_types.ensure_default_content_type("rels", opc::kRelationshipsContentType);
  package.content_types.ensure_default_content_type("xml", opc::kXmlContentType);
  package.package_relationships = opc::RelationshipSet::fresh();
  // This target is relative to the package root, whereas the workbook's targets below are relative
  // to /xl/.
  opc::add_relationship(package.package_relationships, opc::kOfficeDocumentRelationshipType, "xl/workbook.xml");
  package.content_types.set_content_type_override(kWorkbookPart, kWorkbookContentType);
  package.content_types.set_content_type_override(kWorksheetPart, kWorksheetContentType);
  package.content_types.set_content_type_override(kSharedStringsPart, kSharedStringsContentType);
  // The content type, the relationship and the part for styles all depend on this same condition;
  // they must stay together, or the package would name a part it lacks or hold one nothing points
  // to.
  if (!codes.empty()) package.content_types.set_content_type_override(kStylesPart, kStylesContentType);
  opc::RelationshipSet& workbook_rels = package.relationship_set_entry(kWorkbookPart);
  // The id is kept because workbook_xml has to write the same one into the sheet entry.
  const std::string sheet_id = opc::add_relationship(workbook_rels, kWorksheetRelationshipType, "worksheets/sheet1.xml");
  opc::add_relationship(workbook_rels, kSharedStringsRelationshipType, "sharedStrings.xml");
  if (!codes.empty()) opc::add_relationship(workbook_rels, kStylesRelationshipType, "styles.xml");

  package.set_part_bytes(kWorkbookPart, workbook_xml(plan, sheet_id));
  package.set_part_bytes(kWorksheetPart, worksheet_xml(plan, longest, *strings, formats));
  package.set_part_bytes(kSharedStringsPart, shared_strings_xml(*references, strings->strings));
  if (!codes.empty()) {
    auto styles = write_default_stylesheet(codes);
    if (!styles) return std::unexpected(std::move(styles.error()));
    package.set_part_bytes(kStylesPart, std::move(*styles));
  }
  auto bytes = opc::write_workbook_package_zip(package);
  if (!bytes) return std::unexpected(WorkbookError::opc(std::move(bytes.error())));
  return std::move(*bytes);
}

std::optional<std::string> value_range_formula(const NewWorkbookPlan& plan, std::uint64_t column) {
  if (column >= plan.columns.size()) return std::nullopt;
  const std::size_t n = length_of(plan.columns[column]);
  // Without values the range would run backwards, from row 2 to row 1.
  if (n == 0) return std::nullopt;
  const std::string letters = column_letters(column);
  // n values fill rows 2 to n + 1, so four values in column index 1 end at $B$5.
  return quote_sheet_name(plan.sheet) + "!$" + letters + "$2:$" + letters + "$" + std::to_string(n + 1);
}

std::expected<std::vector<std::uint64_t>, WorkbookError> find_free_worksheet_columns(const base::SharedBytes& workbook,
                                                                                     std::string_view sheet,
                                                                                     std::uint64_t count) {
  auto package = read_chart_workbook_package(workbook);
  if (!package) return std::unexpected(std::move(package.error()));
  auto sheets = open_chart_workbook_parts(*package);
  if (!sheets) return std::unexpected(std::move(sheets.error()));
  const auto found = sheets->find(sheet);
  if (found == sheets->end()) return std::unexpected(WorkbookError::unsupported("new series worksheet is missing"));
  auto text = part_text(*package, found->second);
  if (!text) return std::unexpected(std::move(text.error()));
  // The outer result reports a failed read; an empty optional inside it means the package has no
  // such part.
  if (!*text) return std::unexpected(WorkbookError::unsupported("new series worksheet part is missing"));
  auto xml = read_worksheet_xml(**text, "worksheet");
  if (!xml) return std::unexpected(std::move(xml.error()));
  std::vector<bool> used(kWorksheetColumns, false);
  for (std::uint32_t i = 0; i < xml->size(); ++i) {
    if (!xml->is_main_under(i, "c", "row")) continue;
    // is_main_under has confirmed that the parent row exists, so its index can be used here.
    const std::uint32_t data = (*xml)[(*xml)[i].parent].parent;
    // Counts a cell when its row lies in a sheetData directly under the root, which is node 0;
    // cells elsewhere in the part do not occupy a column.
    if (data == kNoNode || !xml->is_main(data, "sheetData") || (*xml)[data].parent != 0) continue;
    const std::optional<std::string> r = xml->attribute(i, "r");
    if (!r) return std::unexpected(WorkbookError::unsupported("cell has no address"));
    auto address = parse_cell_reference(*r);
    if (!address) return std::unexpected(std::move(address.error()));
    // Any cell element marks its column, even one without a value.
    used[address->column] = true;
  }
  std::vector<std::uint64_t> free;
  // Placed after the scan, so a missing or malformed cell address is reported even when no columns
  // are wanted.
  if (count == 0) return free;
  // The columns need not be adjacent: with 0, 1 and 3 used and a count of 2, the result is 2 and
  // 4.
  for (std::uint64_t column = 0; column < kWorksheetColumns && free.size() < count; ++column)
    if (!used[column]) free.push_back(column);
  if (free.size() < count)
    return std::unexpected(WorkbookError::unsupported("no free worksheet columns for new chart series"));
  return free;
}

}  // namespace kavlo::xlsx
