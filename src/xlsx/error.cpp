/*
 * Turns a WorkbookError into display text. message() visits the variant, and overload resolution
 * picks the text_of for the case it holds, which sets that case's counts, positions or wrapped
 * message into fixed wording. unsupported_message() instead hands back the bare message of one
 * case, without the prefix.
 */
#include "xlsx/error.h"

namespace kavlo::xlsx {

namespace {

using E = WorkbookError;

std::string text_of(const E::Opc& e) { return "SpreadsheetML package error: " + e.error.message(); }
std::string text_of(const E::InvalidSheetName& e) { return "invalid worksheet name: " + e.reason; }
std::string text_of(const E::NoColumns&) { return "a workbook must contain at least one column"; }
std::string text_of(const E::TooManyColumns& e) {
  return "workbook has " + std::to_string(e.count) + " columns, exceeding the SpreadsheetML limit of 16384";
}
std::string text_of(const E::NonfiniteNumber& e) {
  return "column " + std::to_string(e.column) + ", row " + std::to_string(e.row) + " contains a nonfinite number";
}
std::string text_of(const E::TooManyValues& e) {
  return "column " + std::to_string(e.column) + " has " + std::to_string(e.count) +
         " values, exceeding the SpreadsheetML limit of 1048575";
}
std::string text_of(const E::TooManySharedStrings& e) {
  return "workbook has " + std::to_string(e.count) + " shared-string references, exceeding the u32 limit";
}
std::string text_of(const E::UnsupportedEdit& e) { return "unsupported chart workbook edit: " + e.message; }
std::string text_of(const E::Xml& e) { return "SpreadsheetML XML error: " + e.message; }
std::string text_of(const E::Io& e) { return "SpreadsheetML I/O error: " + e.message; }

}  // namespace

const std::string& WorkbookError::unsupported_message() const {
  // The empty fallback is allocated once and not freed, so the returned reference stays valid even
  // during static destruction.
  static const std::string& kNone = *new std::string();
  const auto* edit = std::get_if<UnsupportedEdit>(&value);
  return edit != nullptr ? edit->message : kNone;
}

std::string WorkbookError::message() const {
  // A case added to Value without its own text_of overload stops this call from compiling.
  return std::visit([](const auto& e) { return text_of(e); }, value);
}

}  // namespace kavlo::xlsx
