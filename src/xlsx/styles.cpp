/*
 * Gives worksheet cells number formats by splicing text into the stylesheet and the worksheet, so
 * bytes outside the edits stay as they were. update_workbook_styles drives it: the styles part is
 * found or created, read_style_tables indexes the formats already there, and StyleAdditions
 * collects what the cells turn out to need while they are walked. A cell's new "s" can point past
 * the existing formats, and it holds only because the collected ones are later appended in the
 * order they were numbered. Both new texts are parsed again before either is stored.
 */
#include "xlsx/styles.h"

#include <algorithm>
#include <optional>
#include <set>

#include "opc/package_io.h"
#include "opc/relationships.h"
#include "xlsx/cells.h"
#include "xlsx/names.h"
#include "xlsx/start_tags.h"
#include "xlsx/workbook_parts.h"
#include "xml/text_splices.h"
#include "xml/writer.h"

namespace kavlo::xlsx {

namespace {

// `text` with the splices applied; the edits of one part never overlap.
std::string apply_splices(std::string_view text, std::vector<xml::TextSplice> splices) {
  // Callers push edits in the order they make them, not by position: stylesheet_text adds the
  // cellXfs edit before the numFmts one, which may stand earlier in the text.
  xml::sort_text_splices(splices);
  return xml::apply_sorted_text_splices(text, splices);
}

// The built-in number formats known by code.
constexpr std::pair<std::string_view, std::uint32_t> kBuiltInFormats[] = {
    {"General", 0}, {"0", 1}, {"0.00", 2}, {"0%", 9}, {"0.00%", 10}};

// Lowest id given to a number format added here, even when the ids a stylesheet declares are all
// smaller.
constexpr std::uint32_t kFirstCustomFormatId = 164;

// Picks a free name beside the workbook part: for "/xl/workbook.xml" it tries "/xl/styles.xml",
// then "/xl/styles1.xml", "/xl/styles2.xml" and so on. A workbook name with no directory gives
// "/styles.xml".
std::string styles_part_name_for(const opc::Package& package, std::string_view workbook) {
  const std::size_t slash = workbook.rfind('/');
  const std::string directory(slash == std::string_view::npos ? std::string_view() : workbook.substr(0, slash));
  std::string name = directory + "/styles.xml";
  for (std::uint64_t k = 1; package.part_bytes(name) != nullptr; ++k)
    name = directory + "/styles" + std::to_string(k) + ".xml";
  return name;
}

}  // namespace

std::string write_cell_format(std::string_view id, bool apply) {
  std::string out = "<xf numFmtId=\"";
  out.append(id);
  out += "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"";
  if (apply) out += " applyNumberFormat=\"1\"";
  out += "/>";
  return out;
}

// With no codes the numFmts element is still written, empty, so formats added later go inside it
// and no second list is made.
std::expected<std::string, WorkbookError> write_default_stylesheet(const std::vector<std::string>& codes) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  out += "<styleSheet xmlns=\"";
  out += kSpreadsheetMlNamespace;
  out += "\"><numFmts count=\"" + std::to_string(codes.size()) + "\">";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    out += "<numFmt numFmtId=\"" + std::to_string(kFirstCustomFormatId + i) + "\" formatCode=\"";
    // The code sits in a double-quoted attribute, so its quotes must be escaped too: a code such
    // as 0" kg" would otherwise end the value early.
    xml::append_escaped(out, escape_spreadsheet_text(codes[i]), xml::kEscapeQuotes);
    out += "\"/>";
  }
  out += "</numFmts>";
  out += "<fonts count=\"1\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/>"
         "<scheme val=\"minor\"/></font></fonts>";
  out += "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>";
  out += "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>";
  out += "<cellStyleXfs count=\"1\">" + write_cell_format("0", false) + "</cellStyleXfs>";
  // Index 0 is the plain format, used by cells without an "s", hence one entry more than there are
  // codes. Two codes give a count of 3, with the formats for ids 164 and 165 at indexes 1 and 2.
  out += "<cellXfs count=\"" + std::to_string(codes.size() + 1) + "\">" + write_cell_format("0", false);
  for (std::size_t i = 0; i < codes.size(); ++i) out += write_cell_format(std::to_string(kFirstCustomFormatId + i), true);
  out += "</cellXfs>";
  out += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
  out += "<dxfs count=\"0\"/>";
  out += "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium2\" defaultPivotStyle=\"PivotStyleLight16\"/>";
  out += "</styleSheet>";
  return out;
}

// Builds the replacement from the patched start tag, the old content, the new children and a fresh
// end tag. The caller supplies the full new total as `count`, not the number of children added.
std::expected<std::string, WorkbookError> append_counted_children(const SheetXml& xml, std::uint32_t element,
                                                                  std::string_view children, std::uint64_t count) {
  auto tag = set_start_tag_attribute(xml.start_tag(element), "count", std::to_string(count));
  if (!tag) return std::unexpected(std::move(tag.error()));
  std::string out = std::move(*tag);
  // An empty list written as a single tag has no content to copy and must be opened before it can
  // take children: count="0"/> becomes count="1">, then the children and an end tag.
  if (xml[element].self_closing) {
    // The patched tag still ends in "/>".
    out.erase(out.size() - 2);
    out += '>';
  } else {
    out.append(xml.content(element));
  }
  out.append(children);
  // The qualified name keeps any namespace prefix, so the end tag matches the start tag copied
  // from the source.
  out += "</";
  out.append(xml.qualified_name(element));
  out += '>';
  return out;
}

namespace {

// The workbook's styles part, made when the workbook has none.
std::expected<std::string, WorkbookError> workbook_styles_part(opc::Package& package, const std::string& workbook) {
  // A workbook with no relationship set is treated like one whose set has no styles relationship:
  // both get a new part.
  std::vector<const opc::Relationship*> found;
  if (const opc::RelationshipSet* set = package.relationship_set(workbook))
    found = opc::relationships_of_type(set->relationships, kStylesRelationshipType);
  // With two or more candidates nothing tells which one the cells' "s" indexes refer to, so the
  // workbook is refused.
  if (found.size() > 1) return std::unexpected(WorkbookError::unsupported("ambiguous workbook style owner"));
  if (found.size() == 1) {
    if (opc::is_external_target_mode(*found.front())) return std::unexpected(WorkbookError::unsupported("external workbook styles"));
    std::string styles_name = opc::resolve_relationship_target(workbook, found.front()->target);
    if (package.part_bytes(styles_name) == nullptr) return std::unexpected(WorkbookError::unsupported("missing workbook style part"));
    return styles_name;
  }
  // The name is chosen while the part is still absent, then used for the relationship, the content
  // type and the bytes, which must agree. These additions enter the package at once, ahead of the
  // later checks in update_workbook_styles.
  std::string styles_name = styles_part_name_for(package, workbook);
  opc::add_relationship(package.relationship_set_entry(workbook), kStylesRelationshipType, styles_name);
  package.content_types.set_content_type_override(styles_name, kStylesContentType);
  // Even without codes this stylesheet has one cell format, which meets the demand of
  // read_style_tables for at least one.
  auto sheet = write_default_stylesheet({});
  if (!sheet) return std::unexpected(std::move(sheet.error()));
  package.set_part_bytes(styles_name, std::move(*sheet));
  return styles_name;
}

// The stylesheet's cell formats and custom number formats, and the number
// formats it knows by code: its own and the built-in ones.
struct StyleTables {
  // Node indexes into the parsed stylesheet, usable only with the SheetXml they were read from. An
  // unset num_fmts makes stylesheet_text write a whole new list.
  std::optional<std::uint32_t> cell_xfs, num_fmts;
  // The position in this vector is the index a cell's "s" holds, and the value is the node of that
  // "xf". The order must stay that of the document.
  std::vector<std::uint32_t> xfs;
  std::map<std::string, std::uint32_t, std::less<>> code_ids;
  // Kept sorted so that the highest id in use is the last element, from which number_format_id
  // counts on.
  std::set<std::uint32_t> custom_ids;
  // Counted from the elements themselves, so a wrong or absent count attribute in the source does
  // not carry over into the new total.
  std::uint64_t existing_num_fmts = 0;
};

// Only direct children of the root are taken as the two lists. Other nodes named "xf", such as
// those under cellStyleXfs, therefore stay out of the index that "s" refers to.
std::expected<StyleTables, WorkbookError> read_style_tables(const SheetXml& styles) {
  StyleTables t;
  // Cell formats and custom number formats directly under the root.
  for (std::uint32_t c = styles[0].first_child; c != kNoNode; c = styles[c].next_sibling) {
    if (styles.is_main(c, "cellXfs")) {
      if (t.cell_xfs) return std::unexpected(WorkbookError::unsupported("styles require unique cellXfs"));
      t.cell_xfs = c;
    } else if (styles.is_main(c, "numFmts")) {
      if (t.num_fmts) return std::unexpected(WorkbookError::unsupported("ambiguous custom number formats"));
      t.num_fmts = c;
    }
  }
  if (t.cell_xfs)
    for (std::uint32_t c = styles[*t.cell_xfs].first_child; c != kNoNode; c = styles[c].next_sibling)
      if (styles.is_main(c, "xf")) t.xfs.push_back(c);
  // A cell without an "s" uses format 0, and each derived format is a copy of an existing one, so
  // there must be at least one to start from.
  if (t.xfs.empty()) return std::unexpected(WorkbookError::unsupported("styles have no base cell format"));
  if (t.num_fmts) {
    for (std::uint32_t c = styles[*t.num_fmts].first_child; c != kNoNode; c = styles[c].next_sibling) {
      if (!styles.is_main(c, "numFmt")) continue;
      const std::optional<std::string> id_text = styles.attribute(c, "numFmtId");
      if (!id_text) return std::unexpected(WorkbookError::unsupported("number format has no identity"));
      const std::optional<std::uint64_t> id = parse_unsigned_decimal(*id_text, 32);
      if (!id) return std::unexpected(WorkbookError::unsupported("invalid number format identity"));
      if (t.custom_ids.contains(static_cast<std::uint32_t>(*id)))
        return std::unexpected(WorkbookError::unsupported("duplicate number format identity"));
      std::optional<std::string> code = styles.attribute(c, "formatCode");
      if (!code) return std::unexpected(WorkbookError::unsupported("number format has no code"));
      t.custom_ids.insert(static_cast<std::uint32_t>(*id));
      // When two entries share a code under different ids, the later one wins. Both ids remain in
      // custom_ids and so stay taken.
      t.code_ids[std::move(*code)] = static_cast<std::uint32_t>(*id);
      ++t.existing_num_fmts;
    }
  }
  // try_emplace lets the stylesheet's own entry win: if it declares "0.00" as 170, that code maps
  // to 170, and to the built-in 2 only when it is not declared.
  for (const auto& [code, id] : kBuiltInFormats) t.code_ids.try_emplace(std::string(code), id);
  return t;
}

// The number formats and cell formats the formatted cells need, added to
// the stylesheet's as they are first asked for.
struct StyleAdditions {
  // The three references must outlive this object. `tables` is also changed by number_format_id,
  // while the parsed stylesheet stays as read until stylesheet_text builds the new text.
  const SheetXml& styles;
  StyleTables& tables;
  // Placed directly before element names, so it is either empty or ends in its colon. Added
  // elements thus share the namespace of the root.
  const std::string& prefix;
  // Finished elements in the order they were asked for, which for new_xfs is also the order of
  // their indexes.
  std::string new_num_fmts, new_xfs;
  std::uint64_t derived = 0, added_num_fmts = 0;
  // Keyed by the index of the original format and the code, since the same code applied to two
  // different formats needs two copies.
  std::map<std::pair<std::uint64_t, std::string>, std::uint64_t, std::less<>> derived_formats;

  // The id of the number format with `code`, a new custom one when no
  // known format has it.
  std::expected<std::uint32_t, WorkbookError> number_format_id(const std::string& code) {
    // Covers the stylesheet's codes, the built-in ones and those added for earlier cells. The
    // match is on the exact text of the code.
    if (auto known = tables.code_ids.find(code); known != tables.code_ids.end()) return known->second;
    const std::set<std::uint32_t>& custom_ids = tables.custom_ids;
    // Takes the id after the highest one in use, but at least 164: ids 165 and 170 give 171, while
    // 14 alone or no ids give 164. The sum is done in 64 bits so that a highest id of 0xFFFFFFFF
    // does not wrap to 0.
    std::uint64_t candidate =
        custom_ids.empty() || *custom_ids.rbegin() < kFirstCustomFormatId ? kFirstCustomFormatId
                                                                            : std::uint64_t{*custom_ids.rbegin()} + 1;
    while (candidate <= 0xFFFFFFFFu && custom_ids.contains(static_cast<std::uint32_t>(candidate))) ++candidate;
    if (candidate > 0xFFFFFFFFu) return std::unexpected(WorkbookError::unsupported("number format identity overflow"));
    const std::uint32_t id = static_cast<std::uint32_t>(candidate);
    // Entered in both tables right away, so the next cell with this code finds the id and the next
    // new code gets a higher one.
    tables.custom_ids.insert(id);
    tables.code_ids.emplace(code, id);
    new_num_fmts += "<" + prefix + "numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"";
    xml::append_escaped(new_num_fmts, escape_spreadsheet_text(code), xml::kEscapeQuotes);
    new_num_fmts += "\"/>";
    ++added_num_fmts;
    return id;
  }

  // The cell format a cell of format `current` takes to show number format
  // `id`: its own when it has that format already, else a copy of it with
  // the format, made once for each format and code.
  std::expected<std::uint64_t, WorkbookError> cell_format_for(std::uint64_t current, const std::string& code,
                                                              std::uint32_t id) {
    // `current` must be below tables.xfs.size(), which update_workbook_styles checks before the
    // call.
    const std::uint32_t xf = tables.xfs[current];
    // An "xf" without numFmtId counts as having format 0, so asking for "General" as id 0 leaves
    // such a cell on its own format.
    if (styles.attribute(xf, "numFmtId").value_or("0") == std::to_string(id)) return current;
    auto seen = derived_formats.find(std::pair(current, code));
    if (seen != derived_formats.end()) return seen->second;
    // Patching a copy of the start tag keeps the font, fill, border and other attributes of the
    // original. The second patch works on the result of the first, so both changes end up in one
    // tag.
    auto patched = set_start_tag_attribute(styles.start_tag(xf), "numFmtId", std::to_string(id));
    if (!patched) return std::unexpected(std::move(patched.error()));
    auto applied = set_start_tag_attribute(*patched, "applyNumberFormat", "1");
    if (!applied) return std::unexpected(std::move(applied.error()));
    new_xfs += *applied;
    // The slice after the start tag holds the children, such as an alignment, and the end tag. A
    // self-closing "xf" is already complete.
    if (!styles[xf].self_closing)
      new_xfs.append(styles.text().substr(styles[xf].start_tag_end, styles[xf].end - styles[xf].start_tag_end));
    // Derived formats are numbered after the existing ones: with 5 in the stylesheet the first
    // gets 5 and the second 6. tables.xfs itself must not grow here, or each addition would be
    // counted twice.
    const std::uint64_t target = tables.xfs.size() + derived;
    ++derived;
    derived_formats.emplace(std::pair(current, code), target);
    return target;
  }

  // The stylesheet's text with the added formats in their lists.
  std::expected<std::string, WorkbookError> stylesheet_text(std::string_view styles_source) const {
    // A list is rewritten only when something was added to it. With no additions there are no
    // splices and the source text comes back as it was.
    std::vector<xml::TextSplice> style_edits;
    if (derived > 0) {
      auto text = append_counted_children(styles, *tables.cell_xfs, new_xfs, tables.xfs.size() + derived);
      if (!text) return std::unexpected(std::move(text.error()));
      style_edits.push_back(xml::TextSplice{styles[*tables.cell_xfs].start, styles[*tables.cell_xfs].end, std::move(*text)});
    }
    if (added_num_fmts > 0) {
      if (tables.num_fmts) {
        auto text = append_counted_children(styles, *tables.num_fmts, new_num_fmts,
                                            tables.existing_num_fmts + added_num_fmts);
        if (!text) return std::unexpected(std::move(text.error()));
        style_edits.push_back(xml::TextSplice{styles[*tables.num_fmts].start, styles[*tables.num_fmts].end, std::move(*text)});
      } else {
        std::string text = "<" + prefix + "numFmts count=\"" + std::to_string(added_num_fmts) + "\">" + new_num_fmts +
                           "</" + prefix + "numFmts>";
        // Equal start and end make this an insertion that removes nothing. The new list becomes
        // the first child of the root, ahead of the cellXfs whose formats refer to it.
        style_edits.push_back(xml::TextSplice{styles[0].start_tag_end, styles[0].start_tag_end, std::move(text)});
      }
    }
    return apply_splices(styles_source, std::move(style_edits));
  }
};

}  // namespace

std::expected<void, WorkbookError> update_workbook_styles(opc::Package& package, std::string_view worksheet,
                                                          const SheetNumberFormats& formats) {
  // The styles part is settled before the worksheet is looked at, so a workbook without one gets
  // it even if no cell matches `formats`.
  const std::optional<std::string> workbook = workbook_part_name(package);
  if (!workbook) return std::unexpected(WorkbookError::unsupported("missing workbook main part"));
  auto found_styles = workbook_styles_part(package, *workbook);
  if (!found_styles) return std::unexpected(std::move(found_styles.error()));
  const std::string styles_name = std::move(*found_styles);
  auto styles_text = part_text(package, styles_name);
  if (!styles_text) return std::unexpected(std::move(styles_text.error()));
  if (!*styles_text) return std::unexpected(WorkbookError::unsupported("missing workbook style part"));
  // This view, like sheet_source below, refers to bytes held by the package. Neither part may be
  // replaced until both new texts have been built.
  const std::string_view styles_source = **styles_text;
  auto styles = read_worksheet_xml(styles_source, "styleSheet");
  if (!styles) return std::unexpected(std::move(styles.error()));
  const std::string prefix(styles->prefix(0));
  auto tables = read_style_tables(*styles);
  if (!tables) return std::unexpected(std::move(tables.error()));

  auto sheet_text = part_text(package, worksheet);
  if (!sheet_text) return std::unexpected(std::move(sheet_text.error()));
  if (!*sheet_text) return std::unexpected(WorkbookError::unsupported("formatted worksheet missing"));
  const std::string_view sheet_source = **sheet_text;
  auto sheet = read_worksheet_xml(sheet_source, "worksheet");
  if (!sheet) return std::unexpected(std::move(sheet.error()));

  // The initialisers follow the order in which StyleAdditions declares its fields, so a field
  // added or moved there needs the same change here.
  StyleAdditions additions{*styles, *tables, prefix, {}, {}, 0, 0, {}};
  std::vector<xml::TextSplice> sheet_edits;
  // Goes through all nodes by index and keeps only cells whose row lies in a sheetData directly
  // under the root, node 0.
  for (std::uint32_t i = 0; i < sheet->size(); ++i) {
    if (!sheet->is_main_under(i, "c", "row")) continue;
    const std::uint32_t row = (*sheet)[i].parent;
    const std::uint32_t data = (*sheet)[row].parent;
    if (data == kNoNode || !sheet->is_main(data, "sheetData") || (*sheet)[data].parent != 0) continue;
    const std::optional<std::string> address = sheet->attribute(i, "r");
    if (!address) return std::unexpected(WorkbookError::unsupported("formatted cell missing address"));
    auto reference = parse_cell_reference(*address);
    if (!reference) return std::unexpected(std::move(reference.error()));
    // Cells the worksheet has but `formats` does not are left alone. An entry in `formats` for a
    // cell the worksheet lacks has no effect: no cell is created and no error is given.
    const auto wanted = formats.find({reference->row, reference->column});
    if (wanted == formats.end()) continue;
    const std::string& code = wanted->second;

    const std::optional<std::uint64_t> current = parse_unsigned_decimal(sheet->attribute(i, "s").value_or("0"));
    if (!current) return std::unexpected(WorkbookError::unsupported("invalid cell style identity"));
    // cell_format_for uses this number as an index into xfs without a check of its own. With 3
    // formats, 2 is the highest accepted.
    if (*current >= tables->xfs.size())
      return std::unexpected(WorkbookError::unsupported("cell style identity is out of range"));
    // With 3 formats and a cell of s="1" on format 0, the code "0.00" gives id 2 and a copy of
    // format 1 at index 3. A second such cell with the same code gets 3 again.
    auto id = additions.number_format_id(code);
    if (!id) return std::unexpected(std::move(id.error()));
    auto target = additions.cell_format_for(*current, code, *id);
    if (!target) return std::unexpected(std::move(target.error()));
    auto tag = set_start_tag_attribute(sheet->start_tag(i), "s", std::to_string(*target));
    if (!tag) return std::unexpected(std::move(tag.error()));
    // Only the start tag is replaced, so the cell's value and formula text is not touched.
    sheet_edits.push_back(xml::TextSplice{(*sheet)[i].start, (*sheet)[i].start_tag_end, std::move(*tag)});
  }

  std::string new_sheet = apply_splices(sheet_source, std::move(sheet_edits));
  // Both results are parsed again before the first part is stored, so text that no longer reads as
  // a worksheet or stylesheet ends in an error, not in one updated part beside an old one.
  if (auto check = read_worksheet_xml(new_sheet, "worksheet"); !check) return std::unexpected(std::move(check.error()));
  auto styled = additions.stylesheet_text(styles_source);
  if (!styled) return std::unexpected(std::move(styled.error()));
  std::string new_styles = std::move(*styled);
  if (auto check = read_worksheet_xml(new_styles, "styleSheet"); !check) return std::unexpected(std::move(check.error()));

  package.set_part_bytes(worksheet, std::move(new_sheet));
  package.set_part_bytes(styles_name, std::move(new_styles));
  return {};
}

}  // namespace kavlo::xlsx
