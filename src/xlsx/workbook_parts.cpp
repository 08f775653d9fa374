/*
 * Finds the way from a package to its worksheets: the package relationships give the workbook
 * part, part_text gives its text, and each listed sheet is followed through the workbook's own
 * relationships to a part name. Errors from the package layer are wrapped as WorkbookError, so
 * callers handle one error type.
 */
#include "xlsx/workbook_parts.h"

#include "opc/names.h"
#include "opc/package_io.h"
#include "opc/relationships.h"
#include "xlsx/names.h"
#include "xlsx/sheet_xml.h"
#include "xml/names.h"

namespace kavlo::xlsx {

std::expected<opc::Package, WorkbookError> read_chart_workbook_package(const base::SharedBytes& workbook) {
  auto package = opc::read_workbook_package(workbook, opc::PackageLimits::workbook());
  if (!package) return std::unexpected(WorkbookError::opc(std::move(package.error())));
  return std::move(*package);
}

std::optional<std::string> workbook_part_name(const opc::Package& package) {
  return opc::main_document_part_name(package.package_relationships.relationships);
}

// An absent part is a success holding an empty optional, and a payload that cannot be read is an
// error, so callers test both levels. The view refers to the package's bytes and must not outlive
// them.
std::expected<std::optional<std::string_view>, WorkbookError> part_text(const opc::Package& package,
                                                                        std::string_view name) {
  const base::SharedBytes* bytes = package.part_bytes(name);
  if (bytes == nullptr) return std::optional<std::string_view>();
  auto view = opc::payload_view(*bytes);
  if (!view) return std::unexpected(WorkbookError::opc(std::move(view.error())));
  return std::optional<std::string_view>(*view);
}

std::expected<WorksheetParts, WorkbookError> open_chart_workbook_parts(const opc::Package& package) {
  const std::optional<std::string> workbook = workbook_part_name(package);
  if (!workbook) return std::unexpected(WorkbookError::unsupported("missing workbook relationship"));
  auto text = part_text(package, *workbook);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::unexpected(WorkbookError::unsupported("missing workbook part"));
  auto xml = read_worksheet_xml(**text, "workbook");
  if (!xml) return std::unexpected(std::move(xml.error()));
  const opc::RelationshipSet* relationships = package.relationship_set(*workbook);
  if (relationships == nullptr) return std::unexpected(WorkbookError::unsupported("missing worksheet relationships"));
  WorksheetParts out;
  // Only entries of a "sheets" list directly under the root count. A workbook listing none gives
  // an empty map, not an error.
  for (std::uint32_t i = 0; i < xml->size(); ++i) {
    if (!xml->is_main_under(i, "sheet", "sheets") || (*xml)[(*xml)[i].parent].parent != 0) continue;
    std::optional<std::string> name = xml->attribute(i, "name");
    if (!name) return std::unexpected(WorkbookError::unsupported("worksheet has no name"));
    // Looked up by namespace, so the prefix the file uses for it does not matter.
    const std::vector<std::string> ids = xml->attributes_in(i, xml::kRelationshipsNamespace, "id");
    if (ids.size() != 1)
      return std::unexpected(WorkbookError::unsupported("worksheet has no unique relationship identity"));
    const opc::Relationship* r = opc::find_relationship_by_id(relationships->relationships, ids.front());
    if (r == nullptr) return std::unexpected(WorkbookError::unsupported("missing owned worksheet relationship"));
    if (r->type != kWorksheetRelationshipType || opc::is_external_target_mode(*r))
      return std::unexpected(WorkbookError::unsupported("external or unsupported worksheet owner"));
    std::string part = opc::resolve_relationship_target(*workbook, r->target);
    // Names are compared byte for byte, so "Data" and "data" can both be present. The map is
    // sorted by name and does not keep the order of the sheets.
    if (!out.emplace(std::move(*name), std::move(part)).second)
      return std::unexpected(WorkbookError::unsupported("duplicate worksheet name"));
  }
  return out;
}

}  // namespace kavlo::xlsx
