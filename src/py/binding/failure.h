// Failures: the error-set marker, results of bodies and helpers, and raising
// pending errors.
// Part of the binding layer; see py/binding/binding.h for the whole.
#pragma once

#include "py/binding/ref.h"

#include <expected>
#include <optional>
#include <utility>

namespace kavlo::py {

// ---------------------------------------------------------------------------
// Failures

// The interpreter's error indicator already holds the failure.
struct ErrorSet {};
inline constexpr ErrorSet error_set{};

using Failure = std::variant<ErrorSet, PendingError>;

// A broken invariant of the module itself. Thrown inside a call and turned
// into RuntimeError with its message by the entry guard.
class InternalFault : public std::exception {
 public:
  explicit InternalFault(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

[[noreturn]] void throw_internal_fault(std::string message);

// The value of a body or helper: a T, or the failure to raise.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(PendingError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  Result(ErrorSet) : state_(std::in_place_index<2>) {}  // NOLINT
  Result(Failure failure) : state_(from_failure(std::move(failure))) {}  // NOLINT

  explicit operator bool() const noexcept { return state_.index() == 0; }
  T& operator*() & { return std::get<0>(state_); }
  T&& operator*() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  // The failure, to pass on: `if (!r) return r.error();`
  Failure error() && {
    if (auto* pending = std::get_if<1>(&state_)) return Failure(std::move(*pending));
    return Failure(error_set);
  }

 private:
  using State = std::variant<T, PendingError, ErrorSet>;
  static State from_failure(Failure failure) {
    if (auto* pending = std::get_if<PendingError>(&failure)) return State(std::in_place_index<1>, std::move(*pending));
    return State(std::in_place_index<2>);
  }
  State state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(PendingError error) : failure_(std::move(error)) {}  // NOLINT: implicit
  Result(ErrorSet) : failure_(Failure(error_set)) {}  // NOLINT
  Result(Failure failure) : failure_(std::move(failure)) {}  // NOLINT

  explicit operator bool() const noexcept { return !failure_.has_value(); }
  Failure error() && { return std::move(*failure_); }

 private:
  std::optional<Failure> failure_;
};

using PyResult = Result<PyRef>;
using Status = Result<void>;

// A core step's `std::expected` with a pending error as a `Result`.
template <class T>
Result<T> lift(std::expected<T, PendingError> value) {
  if (value) return std::move(*value);
  return std::move(value.error());
}
inline Status lift(std::expected<void, PendingError> value) {
  if (value) return {};
  return std::move(value.error());
}
// A new object as a result: an empty reference means the interpreter's
// error is set.
inline PyResult made(PyRef object) {
  if (!object) return error_set;
  return object;
}

// Sets the interpreter's error indicator from a pending error. A built-in
// class gets the message as its one argument; a class of the `kavlo`
// package is looked up by name now (`raise_by_name`), and
// `ReplacementCountError` gets the message and both counts.
void raise_pending(const PendingError& error);
// Raises the failure; an `ErrorSet` is already raised.
void raise_failure(const Failure& failure);
// Looks `class_name` up in the imported `kavlo` package and raises it with
// `message`; falls back to RuntimeError with the same message when the
// package cannot be imported, lacks the attribute, or it is not an
// exception class.
void raise_by_name(std::string_view class_name, std::string_view message);
// The class of that name in the `kavlo` package, or empty with the
// interpreter's error set (TypeError when the attribute is not a class).
PyRef import_package_class(std::string_view class_name);

// The message of special methods whose bodies come with later work.
PendingError not_available_yet();

}  // namespace kavlo::py
