// A Python error described in plain C++: the exception class to raise and
// the arguments of its instance.
//
// The owner machinery and the deck-level operations run without touching
// the interpreter; they report failures as `PendingError` values, and the
// binding layer turns one into a raised Python exception at the boundary
// (`raise_pending`). Package classes (`KavloError`, `StaleElementError`, ...)
// are named here and looked up in the `kavlo` package only when raised.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kavlo::engine {
struct KavloError;
}

namespace kavlo::owners {

// Built-in exception classes the module raises, and `Package` for a class of
// the `kavlo` package named by `package_class`.
enum class PyExc : std::uint8_t {
  IndexError,
  ValueError,
  TypeError,
  OverflowError,
  MemoryError,
  OSError,
  RuntimeError,
  NotImplementedError,
  AttributeError,
  KeyError,
  Package,
};

struct PendingError {
  PyExc kind = PyExc::RuntimeError;
  std::string package_class;  // set when kind == PyExc::Package
  std::string message;
  // The two counts of `ReplacementCountError`, passed after the message.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> replacement_counts;
  // For an OSError from the system: its error number, from which Python picks
  // the subclass (FileNotFoundError, PermissionError, ...); 0 otherwise.
  int os_errno = 0;

  bool operator==(const PendingError&) const = default;
};

inline PendingError pending(PyExc kind, std::string message) {
  return PendingError{kind, {}, std::move(message), std::nullopt, 0};
}
inline PendingError pending_package(std::string class_name, std::string message) {
  return PendingError{PyExc::Package, std::move(class_name), std::move(message), std::nullopt, 0};
}

// The seven faults of the owner counter and the transaction steps, in code
// order; `transaction_error` gives each its class and message.
enum class TransactionFault : std::uint8_t {
  CounterOverflow,
  ForeignScope,
  RetiredScope,
  DuplicateScope,
  StalePreparation,
  InventoryAlreadyInitialized,
  PreparationAllocation,
};

PendingError transaction_error(TransactionFault fault);

// A core error raised as the `kavlo` class its variant maps to
// ("PackageError", "XmlError" or "KavloError"), with its display text.
PendingError core_error_pending(const engine::KavloError& error);
// A core error as `ValueError` with its display text.
PendingError core_error_as_value_error(const engine::KavloError& error);

// Python-style index: a negative index counts from the end once; outside
// [0, length) is `IndexError` "{item} index out of range".
std::expected<std::uint64_t, PendingError> normalize_index(std::int64_t index, std::int64_t length,
                                                            std::string_view item);

// `ReplacementCountError` "expected {expected} replacement(s) of "{search}",
// found {found}" carrying both counts.
PendingError replacement_count_error(std::string_view search, std::uint64_t expected, std::uint64_t found);

// A broken invariant of the owner machinery, which no input should reach.
PendingError internal_fault(std::string message);

// The fixed-message argument errors the binding raises.
PendingError run_index_error();
PendingError owner_absent_error();
PendingError target_owner_absent_error();
PendingError shape_index_error();
// "{property} requires a modeled explicit colour"
PendingError explicit_colour_required_error(std::string_view property);
PendingError cell_owner_absent_error();
PendingError row_index_missing_error();
PendingError cell_index_missing_error();
PendingError cell_index_error();
PendingError table_owner_absent_error();
PendingError cell_span_overflow_error();
PendingError cell_address_absent_error();
PendingError element_owner_absent_error();
PendingError survival_destinations_allocation_error();
PendingError xml_child_replacements_allocation_error();
PendingError survival_identities_allocation_error();
PendingError grid_change_on_non_table_error();
PendingError owner_birth_offsets_allocation_error();
PendingError candidate_inventory_allocation_error();
// Replaces the core error it is given, which it ignores.
PendingError missing_group_error(const engine::KavloError& replaced);
PendingError shape_owner_absent_error();
PendingError ungroup_allocation_error();
PendingError gradient_generation_error();
PendingError font_dirs_type_error();

}  // namespace kavlo::owners
