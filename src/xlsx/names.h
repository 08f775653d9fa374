// The SpreadsheetML vocabulary of chart workbooks: the main namespace, the
// relationship types a workbook is walked through and the content types of
// the parts a new workbook holds, compared byte for byte.
#pragma once

#include <string_view>

namespace kavlo::xlsx {

inline constexpr std::string_view kSpreadsheetMlNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Relationship types, workbook part to its parts and worksheet to its tables.
inline constexpr std::string_view kWorksheetRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr std::string_view kSharedStringsRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr std::string_view kStylesRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr std::string_view kTableRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/table";

// Content types of the parts of a workbook.
inline constexpr std::string_view kWorkbookContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr std::string_view kWorksheetContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr std::string_view kSharedStringsContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr std::string_view kStylesContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

}  // namespace kavlo::xlsx
