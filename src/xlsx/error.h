// The error of every chart workbook operation.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "opc/error.h"

namespace kavlo::xlsx {

struct WorkbookError {
  // The package layer's error while the workbook package was opened or written.
  struct Opc {
    opc::OpcError error;
  };
  // A worksheet name broke the naming rule; `reason` says which part.
  struct InvalidSheetName {
    std::string reason;
  };
  struct NoColumns {};
  struct TooManyColumns {
    std::uint64_t count = 0;
  };
  struct NonfiniteNumber {
    std::uint64_t column = 0;
    std::uint64_t row = 0;
  };
  struct TooManyValues {
    std::uint64_t column = 0;
    std::uint64_t count = 0;
  };
  struct TooManySharedStrings {
    std::uint64_t count = 0;
  };
  // Every short message of the workbook code.
  struct UnsupportedEdit {
    std::string message;
  };
  // The XML reader's error, as its display text.
  struct Xml {
    std::string message;
  };
  struct Io {
    std::string message;
  };
  using Value = std::variant<Opc, InvalidSheetName, NoColumns, TooManyColumns, NonfiniteNumber, TooManyValues,
                             TooManySharedStrings, UnsupportedEdit, Xml, Io>;

  Value value = UnsupportedEdit{};

  WorkbookError() = default;
  template <class V>
    requires std::is_constructible_v<Value, V&&>
  WorkbookError(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from a case

  static WorkbookError opc(opc::OpcError e) { return Opc{std::move(e)}; }
  static WorkbookError unsupported(std::string message) { return UnsupportedEdit{std::move(message)}; }
  static WorkbookError invalid_sheet_name(std::string reason) { return InvalidSheetName{std::move(reason)}; }

  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(value);
  }
  // The message of an UnsupportedEdit, empty for the other cases.
  const std::string& unsupported_message() const;

  // The fixed display text of the case: "unsupported chart workbook edit: {}",
  // "SpreadsheetML package error: {}" and so on.
  std::string message() const;
};

}  // namespace kavlo::xlsx
