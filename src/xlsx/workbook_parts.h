// Opening a chart workbook: its bytes as a package of its own, under the
// workbook limits, and the worksheets its workbook part lists.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "opc/package.h"
#include "xlsx/error.h"

namespace kavlo::xlsx {

// Worksheet name (byte for byte, letter case kept) to worksheet part name.
using WorksheetParts = std::map<std::string, std::string, std::less<>>;

// The workbook bytes as a package, under opc::PackageLimits::workbook():
// 4096 entries, 64 MiB a part, 256 MiB in all. A package error is `Opc`.
std::expected<opc::Package, WorkbookError> read_chart_workbook_package(const base::SharedBytes& workbook);

// The name of the part the package's officeDocument relationship names,
// with "/" in front of a relative target.
std::optional<std::string> workbook_part_name(const opc::Package& package);

// The payload of a part, read now if it was left for later; nothing when
// the package has no such part.
std::expected<std::optional<std::string_view>, WorkbookError> part_text(const opc::Package& package,
                                                                        std::string_view name);

// The worksheets the workbook part lists under its "sheets", each resolved
// through its relationship. The worksheet parts themselves are not looked
// up.
std::expected<WorksheetParts, WorkbookError> open_chart_workbook_parts(const opc::Package& package);

}  // namespace kavlo::xlsx
