// Argument parsing and the strict argument converters.
// Part of the binding layer; see py/binding/binding.h for the whole.
#pragma once

#include "py/binding/to_python.h"

namespace kavlo::py {

// ---------------------------------------------------------------------------
// Arguments

// Parses `args` and `kwargs` by a PyArg format of "O" units (with "|", "$"
// and ":name") into borrowed references; false with TypeError set on a
// mismatch. `keywords` is a null-terminated list of names.
template <class... Out>
  requires(std::same_as<Out, PyObject*> && ...)
bool parse_arguments(PyObject* args, PyObject* kwargs, const char* format, const char* const* keywords,
                     Out*... out) {
  return PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), out...) != 0;
}

// TypeError "{function}() missing required keyword-only argument: '{name}'"
// when `value` is null (keyword-only arguments parse as optional).
Status require_keyword(PyObject* value, const char* function, const char* name);

// The name of the object's type, "unknown type" when it cannot be had.
std::string type_name(PyObject* object);
// TypeError "argument '{name}' must be {expected}, not {type}".
PendingError argument_type_error(const char* name, std::string_view expected, PyObject* got);

// TypeError "'{type}' object is not an instance of '{target}'" ("'None' is
// not an instance of '{target}'" for None): the wording of the setters whose
// value must be of one type, and of arguments that must be one class.
PendingError instance_type_error(PyObject* got, std::string_view target);

// True or False only.
Result<bool> arg_bool(PyObject* value, const char* name);
// A str (or subclass) as UTF-8.
Result<std::string> arg_str(PyObject* value, const char* name);
// A copy of a bytes object (or subclass).
Result<std::string> arg_bytes(PyObject* value, const char* name);
// The bytes object (or subclass) itself.
Result<PyRef> arg_bytes_object(PyObject* value, const char* name);
// A str or os.PathLike whose path form is a str, in the file-system encoding.
Result<std::string> arg_path(PyObject* value, const char* name);
// Integers by the index protocol; out of range: OverflowError "out of range
// integral type conversion attempted".
Result<std::int64_t> arg_i64(PyObject* value, const char* name);
Result<std::uint64_t> arg_u64(PyObject* value, const char* name);
Result<std::uint32_t> arg_u32(PyObject* value, const char* name);
// A float, or anything the interpreter converts to one.
Result<double> arg_f64(PyObject* value, const char* name);

// Setter values of one type: as arg_bool and arg_str, a wrong type failing
// with instance_type_error and the note of `name`.
Result<bool> setter_bool(PyObject* value, const char* name);
Result<std::string> setter_str(PyObject* value, const char* name);
// None read as absent, else as setter_str.
Result<std::optional<std::string>> setter_optional_str(PyObject* value, const char* name);

// The same, with None (or an omitted argument, null) read as absent.
Result<std::optional<bool>> arg_optional_bool(PyObject* value, const char* name);
Result<std::optional<std::string>> arg_optional_str(PyObject* value, const char* name);
Result<std::optional<std::string>> arg_optional_path(PyObject* value, const char* name);
Result<std::optional<std::int64_t>> arg_optional_i64(PyObject* value, const char* name);
Result<std::optional<std::uint64_t>> arg_optional_u64(PyObject* value, const char* name);
Result<std::optional<std::uint32_t>> arg_optional_u32(PyObject* value, const char* name);

// Raises `failure` now with the note "while processing '{name}'" added to the
// exception (its `__notes__`, as `add_note` keeps them on 3.11 and later),
// and gives `error_set` to pass on. A note that cannot be added leaves the
// exception as it was.
Failure with_argument_note(Failure failure, std::string_view name);

// A conversion's result, its failure carrying the argument's note.
template <class T>
Result<T> noted(Result<T> converted, std::string_view name) {
  if (converted) return converted;
  return with_argument_note(std::move(converted).error(), name);
}

// The payload of an instance of `cls`, else TypeError naming the argument.
template <class P>
Result<P*> arg_instance(PyObject* value, const ClassDef& cls, const char* name) {
  if (P* found = payload_if<P>(value, cls)) return found;
  return noted(Result<P*>(argument_type_error(name, cls.name, value)), name);
}

}  // namespace kavlo::py
