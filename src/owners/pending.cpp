/*
 * Builds the plain C++ descriptions of Python exceptions, choosing for each failure its class and
 * message. Engine errors pass through a chain of tests that goes from specific to general:
 * argument errors, signing material and system file errors become built-in exceptions, and what is
 * left goes to a class of the package. Nothing is raised here; each function returns a value, and
 * only the index helper can also succeed. Code that needs extra exception arguments fills them in
 * after the basic error is built.
 */
#include "owners/pending.h"

#include <optional>
#include <string>
#include <variant>

#include "engine/document/error.h"
#include "owners/python_class.h"

namespace kavlo::owners {

// Each case returns, so the line after the switch is reached only by a value outside the
// enumerators, which is reported as an internal fault. A new enumerator needs its own case here.
PendingError transaction_error(TransactionFault fault) {
  switch (fault) {
    case TransactionFault::CounterOverflow:
      return pending(PyExc::OverflowError, "document transaction serial or owner generation overflowed");
    case TransactionFault::ForeignScope:
      return pending(PyExc::ValueError, "scope belongs to a different document");
    case TransactionFault::RetiredScope:
      return pending(PyExc::ValueError, "scope generation is already retired");
    case TransactionFault::DuplicateScope:
      return pending(PyExc::ValueError, "scope occurs more than once in one transaction");
    case TransactionFault::StalePreparation:
      return pending(PyExc::ValueError, "prepared transaction no longer matches the owning counter");
    case TransactionFault::InventoryAlreadyInitialized:
      return pending(PyExc::ValueError, "initial owner inventory was already initialized");
    case TransactionFault::PreparationAllocation:
      return pending(PyExc::MemoryError, "unable to allocate the prepared owner inventory");
  }
  return internal_fault("unknown transaction fault");
}

namespace {

// The system's failure of a file the caller named, as the OSError subclass
// Python gives its error number; the message drops the "(os error N)" that
// the exception shows as its errno.
std::optional<PendingError> file_error_pending(const engine::KavloError& error) {
  const auto* package = error.get_if<engine::KavloError::Package>();
  if (!package) return std::nullopt;
  const auto* io = std::get_if<opc::OpcError::Io>(&package->error.value);
  // An error number of 0 gives Python nothing to choose a subclass from, so such an I/O error is
  // left to the caller's package fallback.
  if (!io || io->os_errno == 0) return std::nullopt;
  std::string message = error.message();
  const std::string suffix = " (os error " + std::to_string(io->os_errno) + ")";
  // For error number 2 this cuts " (os error 2)" from the end. A message that ends in another way
  // is kept whole.
  if (message.ends_with(suffix)) message.resize(message.size() - suffix.size());
  PendingError out = pending(PyExc::OSError, std::move(message));
  // `pending` leaves the number at 0, so it has to be set afterwards.
  out.os_errno = io->os_errno;
  return out;
}

}  // namespace

PendingError core_error_pending(const engine::KavloError& error) {
  // Argument errors are the built-in exceptions: an index past the slides or
  // layouts is an IndexError, signing material that is not a certificate or
  // key a ValueError, a file the system cannot open an OSError.
  if (error.is<engine::KavloError::UnknownSlideIndex>() || error.is<engine::KavloError::UnknownLayoutIndex>())
    return pending(PyExc::IndexError, error.message());
  if (const auto* package = error.get_if<engine::KavloError::Package>()) {
    if (std::holds_alternative<opc::OpcError::InvalidSigningCertificate>(package->error.value) ||
        std::holds_alternative<opc::OpcError::InvalidSigningKey>(package->error.value))
      return pending(PyExc::ValueError, error.message());
  }
  // File errors are package errors too, so this test must come before the fallback below, which
  // would otherwise give them a package class.
  if (auto file = file_error_pending(error)) return std::move(*file);
  return pending_package(std::string(owners::python_exception_class_name(error)), error.message());
}

// Skips the sorting done by `core_error_pending`: even an unknown slide index, an IndexError
// there, becomes a ValueError here.
PendingError core_error_as_value_error(const engine::KavloError& error) {
  return pending(PyExc::ValueError, error.message());
}

std::expected<std::uint64_t, PendingError> normalize_index(std::int64_t index, std::int64_t length,
                                                            std::string_view item) {
  if (length < 0) length = 0;
  // With length 5, index -2 becomes 3 and passes, while -6 becomes -1 and is refused, as the
  // length is added only once. The sum cannot overflow, because a negative index meets a length
  // that is at least 0. A length of 0 refuses every index.
  if (index < 0) index += length;
  if (index < 0 || index >= length) return std::unexpected(pending(PyExc::IndexError, std::string(item) + " index out of range"));
  return static_cast<std::uint64_t>(index);
}

PendingError replacement_count_error(std::string_view search, std::uint64_t expected, std::uint64_t found) {
  // Searching for "foo" with 2 expected and 1 found reads: expected 2 replacement(s) of "foo",
  // found 1.
  PendingError e = pending_package("ReplacementCountError", "expected " + std::to_string(expected) +
                                                                " replacement(s) of \"" + std::string(search) +
                                                                "\", found " + std::to_string(found));
  // The order is expected, then found; both have the same type, so swapping them would still
  // compile.
  e.replacement_counts = std::pair(expected, found);
  return e;
}

PendingError internal_fault(std::string message) { return pending(PyExc::RuntimeError, std::move(message)); }

// Same class and text as `normalize_index` gives for the item "run"; the shape and cell index
// errors below pair up with it in the same way.
PendingError run_index_error() { return pending(PyExc::IndexError, "run index out of range"); }
PendingError owner_absent_error() { return pending(PyExc::IndexError, "owner is absent"); }
PendingError target_owner_absent_error() { return pending(PyExc::IndexError, "target owner absent"); }
PendingError shape_index_error() { return pending(PyExc::IndexError, "shape index out of range"); }
PendingError explicit_colour_required_error(std::string_view property) {
  return pending(PyExc::ValueError, std::string(property) + " requires a modeled explicit colour");
}
PendingError cell_owner_absent_error() { return pending(PyExc::IndexError, "cell owner is absent"); }
PendingError row_index_missing_error() { return pending(PyExc::IndexError, "row index is missing"); }
PendingError cell_index_missing_error() { return pending(PyExc::IndexError, "cell index is missing"); }
PendingError cell_index_error() { return pending(PyExc::IndexError, "cell index out of range"); }
PendingError table_owner_absent_error() { return pending(PyExc::IndexError, "table owner is absent"); }
PendingError cell_span_overflow_error() { return pending(PyExc::ValueError, "cell span overflow"); }
// A ValueError, unlike the absent cell owner above, so Python code that catches IndexError does
// not catch this one.
PendingError cell_address_absent_error() { return pending(PyExc::ValueError, "cell address is absent"); }
PendingError element_owner_absent_error() { return pending(PyExc::ValueError, "Element owner is absent"); }
// Failed allocations are given as MemoryError, the class `transaction_error` uses for its own
// allocation fault, which keeps them apart from bad arguments.
PendingError survival_destinations_allocation_error() {
  return pending(PyExc::MemoryError, "survival destinations allocation failed");
}
PendingError xml_child_replacements_allocation_error() {
  return pending(PyExc::MemoryError, "XML child replacements allocation failed");
}
PendingError survival_identities_allocation_error() {
  return pending(PyExc::MemoryError, "survival identities allocation failed");
}
PendingError grid_change_on_non_table_error() { return pending(PyExc::ValueError, "grid change on non-table"); }
PendingError owner_birth_offsets_allocation_error() {
  return pending(PyExc::MemoryError, "owner birth offsets allocation failed");
}
PendingError candidate_inventory_allocation_error() {
  return pending(PyExc::MemoryError, "candidate owner inventory allocation failed");
}
// The parameter lets this be called with the engine error at hand, like `core_error_pending`; it
// stays unnamed because the text is fixed.
PendingError missing_group_error(const engine::KavloError&) { return pending(PyExc::ValueError, "missing group"); }
PendingError shape_owner_absent_error() { return pending(PyExc::IndexError, "shape owner is absent"); }
PendingError ungroup_allocation_error() { return pending(PyExc::MemoryError, "ungroup result allocation failed"); }
// An exhausted counter is an OverflowError, in line with the counter overflow in
// `transaction_error`.
PendingError gradient_generation_error() {
  return pending(PyExc::OverflowError, "gradient stop generation exhausted");
}
PendingError font_dirs_type_error() { return pending(PyExc::TypeError, "font_dirs must be a sequence of paths"); }

}  // namespace kavlo::owners
