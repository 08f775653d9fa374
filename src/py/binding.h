// The binding layer of kavlo._kavlo over the limited C API: references,
// failures, claims, class definitions and argument conversion.
//
// A class is one accessor that builds its definition once; each member is
// one line of it:
//
//   struct SlidePayload { ElementHandle handle; PyRef presentation; };
//
//   PyResult slide_name(SlidePayload& self);                          // getter body
//   Status set_slide_hidden(SlidePayload& self, PyObject* value);      // setter body
//   PyResult slide_save(SlidePayload& self, PyObject* args, PyObject* kwargs);
//
//   const ClassDef& slide_class() {
//     static const ClassDef def = Class<SlidePayload>("Slide")
//         .getter<&slide_name>("name")
//         .property<&slide_hidden, &set_slide_hidden>("hidden", "Whether the slide is hidden.")
//         .method<&slide_save>("save", "save($self, path)\n--\n\nSaves the slide.")
//         .compare<&slide_compare>()  // also static_method, constructor, len, getitem,
//                                     // setitem, delitem, iter, iter_self, next, repr,
//                                     // value_compare
//         .build();
//     return def;
//   }
//
// Record classes read their payload's fields directly: `.field<&Rec::x>("x")`
// converts the stored value on every read (`to_python`), and
// `.object_member<&Rec::obj>("obj")` returns a stored PyRef itself.
//
// Bodies are plain functions taking the payload by reference: (P&) for no
// arguments, (P&, args, kwargs) for positional and keyword arguments parsed
// with `parse_arguments`. They return `PyResult` (a new reference, a
// `PendingError`, or `error_set` when the interpreter's error indicator
// already holds the failure) or `Status`. Every C callback is generated
// behind the entry guard, so no C++ exception reaches the interpreter:
// std::bad_alloc becomes MemoryError, `InternalFault` (thrown by
// `throw_internal_fault`) and anything else RuntimeError. A `PendingError` is
// raised by `raise_pending`, which looks package classes up in `kavlo` then.
//
// Objects: `new_object<P>(cls, ...)` makes an instance whose payload is
// constructed from the arguments; `payload<P>(object)` and `object_of(payload)`
// convert between the two; a payload type belongs to exactly one class.
// `type_object(cls)` is the per-process accessor of the type object.
//
// Claims: every instance carries a borrow flag. `claim_shared` and
// `claim_exclusive` take one at once or fail with RuntimeError ("Already
// mutably borrowed" / "Already borrowed"); the claim is released when the
// returned guard goes. `without_gil` runs C++ work with the interpreter lock
// released while the claim stays held.
//
// Arguments: the strict converters `arg_bool`, `arg_str`, `arg_bytes`,
// `arg_path`, `arg_i64`, `arg_u64`, `arg_u32` (and `arg_optional_` forms that
// read None as absent) refuse other types with TypeError naming the argument.
//
// Sequences: `sequence_getitem` applies Python's integer and slice rules to a
// `__getitem__` key and makes the item or the list of items.
//
// Everything here runs with the interpreter lock held unless it says so.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

#include <array>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "owners/pending.h"

namespace kavlo::py {

// The binding is written in the owner layer's vocabulary (handles, owner
// paths, pending errors, transactions) throughout.
using namespace kavlo::owners;

// ---------------------------------------------------------------------------
// References

// An owned (strong) reference; empty after a failed call that set the
// interpreter's error indicator. Copying takes another reference. Create,
// copy and destroy only with the interpreter lock held.
class PyRef {
 public:
  PyRef() noexcept = default;
  // Takes over a new reference (null stays empty).
  static PyRef steal(PyObject* object) noexcept { return PyRef(object); }
  // Takes a new reference to a borrowed object.
  static PyRef borrow(PyObject* object) noexcept {
    Py_XINCREF(object);
    return PyRef(object);
  }

  PyRef(const PyRef& other) noexcept : object_(other.object_) { Py_XINCREF(object_); }
  PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  PyRef& operator=(const PyRef& other) noexcept {
    PyRef copy(other);
    swap(copy);
    return *this;
  }
  PyRef& operator=(PyRef&& other) noexcept {
    PyRef moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~PyRef() { Py_XDECREF(object_); }

  PyObject* get() const noexcept { return object_; }
  // Hands the reference to the caller.
  PyObject* release() noexcept { return std::exchange(object_, nullptr); }
  void reset() noexcept { PyRef().swap(*this); }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  void swap(PyRef& other) noexcept { std::swap(object_, other.object_); }

 private:
  explicit PyRef(PyObject* object) noexcept : object_(object) {}
  PyObject* object_ = nullptr;
};

// Read-only object members point the interpreter straight at the stored
// reference, so a PyRef must be laid out as one object pointer.
static_assert(sizeof(PyRef) == sizeof(PyObject*) && std::is_standard_layout_v<PyRef>);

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

// ---------------------------------------------------------------------------
// Entry guard

// Runs `body` so that no C++ exception crosses into the interpreter; on one,
// sets the matching Python exception and returns `failed`.
template <class R, class F>
R guarded(R failed, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const InternalFault& fault) {
    PyErr_SetString(PyExc_RuntimeError, fault.what());
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unexpected internal failure");
  }
  return failed;
}

// A body result as the interpreter wants it: a new reference, or null with
// the error raised. A successful but empty PyRef is null without an error
// (the end of an iteration).
inline PyObject* into_python(PyResult&& result) {
  if (result) return (*std::move(result)).release();
  raise_failure(std::move(result).error());
  return nullptr;
}
inline int into_status(Status&& status) {
  if (status) return 0;
  raise_failure(std::move(status).error());
  return -1;
}

// ---------------------------------------------------------------------------
// Claims

class SharedClaim;
class ExclusiveClaim;

// The borrow flag every instance carries: 0 free, n > 0 held by n shared
// claims, -1 held by one exclusive claim. Claims never wait.
class BorrowFlag {
 public:
  std::int64_t state() const noexcept { return state_.load(std::memory_order_acquire); }

 private:
  friend class SharedClaim;
  friend class ExclusiveClaim;
  friend Result<SharedClaim> claim_shared(BorrowFlag& flag);
  friend Result<ExclusiveClaim> claim_exclusive(BorrowFlag& flag);
  std::atomic<std::int64_t> state_{0};
};

class [[nodiscard]] SharedClaim {
 public:
  SharedClaim(SharedClaim&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  SharedClaim& operator=(SharedClaim&&) = delete;
  ~SharedClaim() { release(); }
  void release() noexcept {
    if (flag_) std::exchange(flag_, nullptr)->state_.fetch_sub(1, std::memory_order_acq_rel);
  }

 private:
  friend Result<SharedClaim> claim_shared(BorrowFlag& flag);
  explicit SharedClaim(BorrowFlag* flag) noexcept : flag_(flag) {}
  BorrowFlag* flag_;
};

class [[nodiscard]] ExclusiveClaim {
 public:
  ExclusiveClaim(ExclusiveClaim&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  ExclusiveClaim& operator=(ExclusiveClaim&&) = delete;
  ~ExclusiveClaim() { release(); }
  void release() noexcept {
    if (flag_) std::exchange(flag_, nullptr)->state_.store(0, std::memory_order_release);
  }

 private:
  friend Result<ExclusiveClaim> claim_exclusive(BorrowFlag& flag);
  explicit ExclusiveClaim(BorrowFlag* flag) noexcept : flag_(flag) {}
  BorrowFlag* flag_;
};

// n >= 0 to n + 1; fails at once with RuntimeError "Already mutably
// borrowed" while an exclusive claim is held.
Result<SharedClaim> claim_shared(BorrowFlag& flag);
// 0 to -1; fails at once with RuntimeError "Already borrowed" while any
// claim is held. A member of an element object that cannot claim its
// Presentation fails the same way: the internal fault it stands for reaches
// Python as the same RuntimeError.
Result<ExclusiveClaim> claim_exclusive(BorrowFlag& flag);

// Releases the interpreter lock while `work` runs and takes it back
// afterwards, also when `work` throws. `work` must not touch any Python
// object (nor create, copy or drop a PyRef); claims stay held.
template <class F>
decltype(auto) without_gil(F&& work) {
  struct Reacquire {
    PyThreadState* state;
    ~Reacquire() { PyEval_RestoreThread(state); }
  } reacquire{PyEval_SaveThread()};
  return std::forward<F>(work)();
}

// ---------------------------------------------------------------------------
// Instances

// Every instance: the object head, the borrow flag, then the payload.
struct InstanceHeader {
  PyObject_HEAD
  BorrowFlag borrow;
};

template <class P>
inline constexpr std::size_t payload_offset = (sizeof(InstanceHeader) + alignof(P) - 1) / alignof(P) * alignof(P);

template <class P>
P& payload(PyObject* object) noexcept {
  return *std::launder(reinterpret_cast<P*>(reinterpret_cast<char*>(object) + payload_offset<P>));
}
// The instance that holds `value`.
template <class P>
PyObject* object_of(P& value) noexcept {
  return reinterpret_cast<PyObject*>(reinterpret_cast<char*>(&value) - payload_offset<P>);
}
// The borrow flag of an instance of any kavlo class.
inline BorrowFlag& borrow_flag(PyObject* instance) noexcept {
  return reinterpret_cast<InstanceHeader*>(instance)->borrow;
}
template <class P>
BorrowFlag& borrow_flag_of(P& value) noexcept {
  return borrow_flag(object_of(value));
}

// A distinct address per payload type, naming it at run time.
template <class P>
inline constexpr char payload_tag = 0;

// ---------------------------------------------------------------------------
// Class definitions

// What one class's type object is made from. Built once by `Class<P>` in the
// class's accessor and kept for the process, like the type object itself.
struct ClassDef {
  std::string name;       // the bare class name
  std::string full_name;  // "builtins." + name; the type keeps a pointer to it
  std::string doc;        // empty: no docstring
  int basicsize = 0;
  const void* payload = nullptr;  // &payload_tag<P>
  std::vector<PyMethodDef> methods;
  std::vector<PyGetSetDef> getset;
  std::vector<PyMemberDef> members;
  std::vector<PyType_Slot> slots;  // dealloc, constructor and special methods
  mutable PyTypeObject* type = nullptr;
};

// The class's type object, created on the first call and then kept for the
// process; null with the interpreter's error set when creation fails.
PyTypeObject* type_object(const ClassDef& cls);
// As `type_object`, but a failure is an internal fault of the caller.
PyTypeObject* type_object_or_fault(const ClassDef& cls);
// Whether `object` is an instance of `cls` (exactly: no class can be derived).
bool is_instance(PyObject* object, const ClassDef& cls);

// Adds the class to the module under its name and appends the name to the
// module's `__all__` (created as a list when missing).
Status register_class(PyObject* module, const ClassDef& cls);

namespace detail {
[[noreturn]] void payload_mismatch(const ClassDef& cls);
void destroy_instance_memory(PyObject* object) noexcept;
PyObject* refuse_construction(PyTypeObject* type, PyObject* args, PyObject* kwargs);
PyObject* new_reference_to_self(PyObject* self);
// An instance of `type` with its borrow flag constructed and no payload.
PyObject* allocate_instance(PyTypeObject* type);
}  // namespace detail

// A new instance of `cls` whose payload is constructed from `args`; empty
// with MemoryError set when the object cannot be allocated.
template <class P, class... Args>
PyRef new_object(const ClassDef& cls, Args&&... args) {
  if (cls.payload != &payload_tag<P>) detail::payload_mismatch(cls);
  PyTypeObject* type = type_object_or_fault(cls);
  PyObject* object = detail::allocate_instance(type);
  if (!object) return {};
  try {
    ::new (static_cast<void*>(&payload<P>(object))) P(std::forward<Args>(args)...);
  } catch (...) {
    detail::destroy_instance_memory(object);
    throw;
  }
  return PyRef::steal(object);
}

// The payload of `object` when it is an instance of `cls`, else null.
template <class P>
P* payload_if(PyObject* object, const ClassDef& cls) {
  if (cls.payload != &payload_tag<P>) detail::payload_mismatch(cls);
  return is_instance(object, cls) ? &payload<P>(object) : nullptr;
}

// ---------------------------------------------------------------------------
// Python values from C++ values

PyRef to_python(std::string_view text);  // str; invalid UTF-8 fails with UnicodeDecodeError
inline PyRef to_python(const std::string& text) { return to_python(std::string_view(text)); }
inline PyRef to_python(const char* text) { return to_python(std::string_view(text)); }
PyRef to_python(bool value);
PyRef to_python(double value);
PyRef py_int(std::int64_t value);
PyRef py_uint(std::uint64_t value);
PyRef py_none();

// Bytes held by a record, read as `bytes` (a `std::string` reads as `str`).
struct OwnedBytes {
  std::string data;
  bool operator==(const OwnedBytes&) const = default;
};
PyRef to_python(const OwnedBytes& bytes);

template <std::integral T>
  requires(!std::same_as<T, bool>)
PyRef to_python(T value) {
  if constexpr (std::is_signed_v<T>) {
    return py_int(static_cast<std::int64_t>(value));
  } else {
    return py_uint(static_cast<std::uint64_t>(value));
  }
}
inline PyRef to_python(float value) { return to_python(static_cast<double>(value)); }

// None when absent.
template <class T>
PyRef to_python(const std::optional<T>& value);
// A new tuple of the converted elements.
template <class A, class B>
PyRef to_python(const std::pair<A, B>& value);
template <class T, std::size_t N>
PyRef to_python(const std::array<T, N>& value);
// Numbers read as a new list, anything else as a new tuple.
template <class T>
PyRef to_python(const std::vector<T>& values);

// A new tuple made of `items`, which must all be non-empty.
PyRef tuple_of(std::vector<PyRef> items);

template <class T>
PyRef to_python(const std::optional<T>& value) {
  if (!value) return py_none();
  return to_python(*value);
}

template <class A, class B>
PyRef to_python(const std::pair<A, B>& value) {
  std::vector<PyRef> items;
  items.reserve(2);
  items.push_back(to_python(value.first));
  if (!items.back()) return {};
  items.push_back(to_python(value.second));
  if (!items.back()) return {};
  return tuple_of(std::move(items));
}

template <class T, std::size_t N>
PyRef to_python(const std::array<T, N>& value) {
  std::vector<PyRef> items;
  items.reserve(N);
  for (const T& item : value) {
    items.push_back(to_python(item));
    if (!items.back()) return {};
  }
  return tuple_of(std::move(items));
}

template <class T>
PyRef to_python(const std::vector<T>& values) {
  if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) return {};
    for (std::size_t i = 0; i < values.size(); ++i) {
      PyRef item = to_python(values[i]);
      if (!item) return {};
      if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release()) != 0) return {};
    }
    return list;
  } else {
    std::vector<PyRef> items;
    items.reserve(values.size());
    for (const T& value : values) {
      items.push_back(to_python(value));
      if (!items.back()) return {};
    }
    return tuple_of(std::move(items));
  }
}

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

// The same, with None (or an omitted argument, null) read as absent.
Result<std::optional<bool>> arg_optional_bool(PyObject* value, const char* name);
Result<std::optional<std::string>> arg_optional_str(PyObject* value, const char* name);
Result<std::optional<std::string>> arg_optional_path(PyObject* value, const char* name);
Result<std::optional<std::int64_t>> arg_optional_i64(PyObject* value, const char* name);
Result<std::optional<std::uint64_t>> arg_optional_u64(PyObject* value, const char* name);
Result<std::optional<std::uint32_t>> arg_optional_u32(PyObject* value, const char* name);

// The payload of an instance of `cls`, else TypeError naming the argument.
template <class P>
Result<P*> arg_instance(PyObject* value, const ClassDef& cls, const char* name) {
  if (P* found = payload_if<P>(value, cls)) return found;
  return argument_type_error(name, cls.name, value);
}

// ---------------------------------------------------------------------------
// Sequence keys

// What a `__getitem__` key selects among a list's items: one position, or
// the positions of a slice in walking order.
struct SequenceKey {
  bool single = false;
  std::vector<std::uint64_t> positions;
};

// Python sequence rules over `count` items: an integer that fits 64 bits
// (negative counts from the end; IndexError "{item} index out of range"
// outside the list), or an object of exactly the slice type, walked with the
// slice's own `indices`. Anything else is TypeError "{item} indices must be
// integers or slices".
Result<SequenceKey> sequence_key(PyObject* key, std::uint64_t count, std::string_view item);

// `__getitem__` over `count` items by those rules: `make(position)` (a
// PyResult) for an integer, a new list of them for a slice.
template <class Make>
PyResult sequence_getitem(PyObject* key, std::uint64_t count, std::string_view item, Make make) {
  Result<SequenceKey> selected = sequence_key(key, count, item);
  if (!selected) return std::move(selected).error();
  if (selected->single) return make(selected->positions.front());
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return error_set;
  for (std::uint64_t position : selected->positions) {
    PyResult object = make(position);
    if (!object) return std::move(object).error();
    if (PyList_Append(list.get(), object->get()) != 0) return error_set;
  }
  return list;
}

// ---------------------------------------------------------------------------
// Callbacks: the C functions the type objects call, one per body.

namespace detail {

template <class F>
struct body_traits;
template <class R, class P, class... A>
struct body_traits<R (*)(P&, A...)> {
  using payload = P;
  using result = R;
  static constexpr std::size_t arity = sizeof...(A);
};
template <class R, class P, class... A>
struct body_traits<R (*)(P&, A...) noexcept> : body_traits<R (*)(P&, A...)> {};

template <class M>
struct member_traits;
template <class T, class P>
struct member_traits<T P::*> {
  using payload = P;
  using type = T;
};

// The offset of a data member inside the payload, computed on storage that
// holds no object, as offsetof does.
template <class P, class T>
Py_ssize_t member_offset(T P::*member) {
  alignas(P) static unsigned char storage[sizeof(P)];
  P* probe = reinterpret_cast<P*>(storage);
  return static_cast<Py_ssize_t>(reinterpret_cast<unsigned char*>(&(probe->*member)) - storage);
}

template <class P>
void dealloc(PyObject* object) noexcept {
  payload<P>(object).~P();
  destroy_instance_memory(object);
}

template <auto F>
PyObject* method_noargs(PyObject* self, PyObject*) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<PyObject*>(nullptr, [&] { return into_python(F(payload<P>(self))); });
}

template <auto F>
PyObject* method_keywords(PyObject* self, PyObject* args, PyObject* kwargs) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<PyObject*>(nullptr, [&] { return into_python(F(payload<P>(self), args, kwargs)); });
}

template <auto F>
PyObject* static_keywords(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] { return into_python(F(args, kwargs)); });
}

template <auto F>
PyObject* getter(PyObject* self, void*) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<PyObject*>(nullptr, [&] { return into_python(F(payload<P>(self))); });
}

template <auto F>
int setter(PyObject* self, PyObject* value, void* /*closure*/) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<int>(-1, [&] {
    if (!value) {
      PyErr_SetString(PyExc_AttributeError, "property has no deleter");
      return -1;
    }
    return into_status(F(payload<P>(self), value));
  });
}

template <auto M>
PyObject* field_getter(PyObject* self, void*) {
  using P = typename member_traits<decltype(M)>::payload;
  return guarded<PyObject*>(nullptr, [&] { return to_python(payload<P>(self).*M).release(); });
}

template <auto F>
PyObject* constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] { return into_python(F(type, args, kwargs)); });
}

template <auto F>
Py_ssize_t length(PyObject* self) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<Py_ssize_t>(-1, [&]() -> Py_ssize_t {
    Result<Py_ssize_t> n = F(payload<P>(self));
    if (n) return *n;
    raise_failure(std::move(n).error());
    return -1;
  });
}

template <auto F>
PyObject* subscript(PyObject* self, PyObject* key) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<PyObject*>(nullptr, [&] { return into_python(F(payload<P>(self), key)); });
}

// The sequence item slot: the position as an int, through the same body.
template <auto F>
PyObject* sequence_item(PyObject* self, Py_ssize_t index) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyRef key = PyRef::steal(PyLong_FromSsize_t(index));
    if (!key) return nullptr;
    return into_python(F(payload<P>(self), key.get()));
  });
}

// Item assignment and deletion share one slot; the bodies a class has are
// kept per payload type.
template <class P>
struct AssignBodies {
  static inline Status (*set)(P&, PyObject*, PyObject*) = nullptr;
  static inline Status (*del)(P&, PyObject*) = nullptr;
};

template <class P>
Status assign_item(P& self, PyObject* key, PyObject* value) {
  if (value) {
    if (!AssignBodies<P>::set) {
      return pending(PyExc::TypeError, "'" + type_name(object_of(self)) + "' object does not support item assignment");
    }
    return AssignBodies<P>::set(self, key, value);
  }
  if (!AssignBodies<P>::del) {
    return pending(PyExc::TypeError, "'" + type_name(object_of(self)) + "' object doesn't support item deletion");
  }
  return AssignBodies<P>::del(self, key);
}

template <class P>
int assign_subscript(PyObject* self, PyObject* key, PyObject* value) {
  return guarded<int>(-1, [&] { return into_status(assign_item(payload<P>(self), key, value)); });
}

template <class P>
int assign_sequence_item(PyObject* self, Py_ssize_t index, PyObject* value) {
  return guarded<int>(-1, [&]() -> int {
    PyRef key = PyRef::steal(PyLong_FromSsize_t(index));
    if (!key) return -1;
    return into_status(assign_item(payload<P>(self), key.get(), value));
  });
}

template <auto F>
PyObject* unary(PyObject* self) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<PyObject*>(nullptr, [&] { return into_python(F(payload<P>(self))); });
}

template <auto F>
PyObject* richcompare(PyObject* self, PyObject* other, int op) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<PyObject*>(nullptr, [&] { return into_python(F(payload<P>(self), other, op)); });
}

// Equal payloads compare equal; only == and != against the same class.
template <class P>
PyObject* value_richcompare(PyObject* self, PyObject* other, int op) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, Py_TYPE(self))) Py_RETURN_NOTIMPLEMENTED;
    bool equal = payload<P>(self) == payload<P>(other);
    return PyBool_FromLong((op == Py_EQ) == equal);
  });
}

}  // namespace detail

// Builds the `ClassDef` of a class whose instances hold a `P`.
template <class P>
class Class {
 public:
  // `doc` is the class docstring; a head "Name(params)\n--\n\n" gives the
  // text signature of the constructor.
  explicit Class(const char* name, const char* doc = nullptr) {
    static_assert(alignof(P) <= 16, "instances are allocated with 16-byte alignment");
    def_.name = name;
    def_.full_name = std::string("builtins.") + name;
    def_.doc = doc ? doc : "";
    def_.basicsize = static_cast<int>(payload_offset<P> + sizeof(P));
    def_.payload = &payload_tag<P>;
    def_.slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&detail::dealloc<P>)});
  }

  // Body: PyResult(P&) or PyResult(P&, PyObject* args, PyObject* kwargs).
  template <auto F>
  Class& method(const char* name, const char* doc = nullptr) {
    using Traits = detail::body_traits<decltype(F)>;
    static_assert(std::is_same_v<typename Traits::payload, P>);
    if constexpr (Traits::arity == 0) {
      def_.methods.push_back({name, reinterpret_cast<PyCFunction>(&detail::method_noargs<F>), METH_NOARGS, doc});
    } else {
      static_assert(Traits::arity == 2);
      def_.methods.push_back({name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(
                                        &detail::method_keywords<F>)),
                              METH_VARARGS | METH_KEYWORDS, doc});
    }
    return *this;
  }

  // Body: PyResult(PyObject* args, PyObject* kwargs).
  template <auto F>
  Class& static_method(const char* name, const char* doc = nullptr) {
    def_.methods.push_back({name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(
                                      &detail::static_keywords<F>)),
                            METH_VARARGS | METH_KEYWORDS | METH_STATIC, doc});
    return *this;
  }

  // Read-only property. Body: PyResult(P&).
  template <auto Get>
  Class& getter(const char* name, const char* doc = nullptr) {
    def_.getset.push_back({name, &detail::getter<Get>, nullptr, doc, nullptr});
    return *this;
  }

  // Property with a setter. Set: Status(P&, PyObject* value); deleting the
  // attribute raises AttributeError.
  template <auto Get, auto Set>
  Class& property(const char* name, const char* doc = nullptr) {
    def_.getset.push_back({name, &detail::getter<Get>, &detail::setter<Set>, doc,
                           const_cast<void*>(static_cast<const void*>(name))});
    return *this;
  }

  // Read-only attribute converted from a stored value on every read
  // (`to_python` of its type).
  template <auto M>
  Class& field(const char* name) {
    static_assert(std::is_same_v<typename detail::member_traits<decltype(M)>::payload, P>);
    def_.getset.push_back({name, &detail::field_getter<M>, nullptr, nullptr, nullptr});
    return *this;
  }

  // Read-only object member returning the stored object itself. A required
  // member is never empty; an optional one reads None when empty.
  template <auto M>
  Class& object_member(const char* name) {
    return add_member<M>(name, T_OBJECT_EX);
  }
  template <auto M>
  Class& optional_object_member(const char* name) {
    return add_member<M>(name, T_OBJECT);
  }

  // Constructor. Body: PyResult(PyTypeObject* type, PyObject* args, PyObject* kwargs),
  // which makes the object with `new_object<P>`. Without one, calling the
  // class raises TypeError "cannot create 'builtins.{Name}' instances".
  template <auto F>
  Class& constructor() {
    constructor_ = reinterpret_cast<void*>(&detail::constructor<F>);
    return *this;
  }

  // __len__. Body: Result<Py_ssize_t>(P&).
  template <auto F>
  Class& len() {
    def_.slots.push_back({Py_mp_length, reinterpret_cast<void*>(&detail::length<F>)});
    def_.slots.push_back({Py_sq_length, reinterpret_cast<void*>(&detail::length<F>)});
    return *this;
  }
  // __getitem__, also as the sequence item slot. Body: PyResult(P&, PyObject* key).
  template <auto F>
  Class& getitem() {
    def_.slots.push_back({Py_mp_subscript, reinterpret_cast<void*>(&detail::subscript<F>)});
    def_.slots.push_back({Py_sq_item, reinterpret_cast<void*>(&detail::sequence_item<F>)});
    return *this;
  }
  // __setitem__. Body: Status(P&, PyObject* key, PyObject* value).
  template <auto F>
  Class& setitem() {
    detail::AssignBodies<P>::set = F;
    add_assignment_slots();
    return *this;
  }
  // __delitem__. Body: Status(P&, PyObject* key).
  template <auto F>
  Class& delitem() {
    detail::AssignBodies<P>::del = F;
    add_assignment_slots();
    return *this;
  }
  // __iter__. Body: PyResult(P&).
  template <auto F>
  Class& iter() {
    def_.slots.push_back({Py_tp_iter, reinterpret_cast<void*>(&detail::unary<F>)});
    return *this;
  }
  // __iter__ returning the object itself (iterator classes).
  Class& iter_self() {
    def_.slots.push_back({Py_tp_iter, reinterpret_cast<void*>(&detail::new_reference_to_self)});
    return *this;
  }
  // __next__. Body: PyResult(P&); an empty PyRef without an error ends the
  // iteration.
  template <auto F>
  Class& next() {
    def_.slots.push_back({Py_tp_iternext, reinterpret_cast<void*>(&detail::unary<F>)});
    return *this;
  }
  // __repr__. Body: PyResult(P&).
  template <auto F>
  Class& repr() {
    def_.slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&detail::unary<F>)});
    return *this;
  }
  // Rich comparison. Body: PyResult(P&, PyObject* other, int op).
  template <auto F>
  Class& compare() {
    def_.slots.push_back({Py_tp_richcompare, reinterpret_cast<void*>(&detail::richcompare<F>)});
    return *this;
  }
  // Comparison by `P::operator==`: == and != between instances of the
  // class, NotImplemented otherwise (so no ordering, and identity against
  // other types).
  Class& value_compare() {
    def_.slots.push_back({Py_tp_richcompare, reinterpret_cast<void*>(&detail::value_richcompare<P>)});
    return *this;
  }

  ClassDef build() {
    def_.slots.push_back(
        {Py_tp_new, constructor_ ? constructor_ : reinterpret_cast<void*>(&detail::refuse_construction)});
    // The interpreter reads these arrays up to a zeroed entry.
    if (!def_.methods.empty()) def_.methods.push_back({nullptr, nullptr, 0, nullptr});
    if (!def_.getset.empty()) def_.getset.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    if (!def_.members.empty()) def_.members.push_back({nullptr, 0, 0, 0, nullptr});
    return std::move(def_);
  }

 private:
  template <auto M>
  Class& add_member(const char* name, int kind) {
    using Traits = detail::member_traits<decltype(M)>;
    static_assert(std::is_same_v<typename Traits::payload, P> && std::is_same_v<typename Traits::type, PyRef>);
    Py_ssize_t offset = static_cast<Py_ssize_t>(payload_offset<P>) + detail::member_offset(M);
    def_.members.push_back({name, kind, offset, READONLY, nullptr});
    return *this;
  }
  void add_assignment_slots() {
    for (const PyType_Slot& slot : def_.slots) {
      if (slot.slot == Py_mp_ass_subscript) return;
    }
    def_.slots.push_back({Py_mp_ass_subscript, reinterpret_cast<void*>(&detail::assign_subscript<P>)});
    def_.slots.push_back({Py_sq_ass_item, reinterpret_cast<void*>(&detail::assign_sequence_item<P>)});
  }

  ClassDef def_;
  void* constructor_ = nullptr;
};

// The definition of a class with a name, a docstring and no members yet,
// built on the first call and kept, as a class accessor keeps its own.
template <class P>
const ClassDef& plain_class(const char* name, const char* doc = nullptr) {
  static const ClassDef def = Class<P>(name, doc).build();
  return def;
}

// Bodies for special methods whose work comes later: each raises
// NotImplementedError "not available yet".
template <class P>
struct NotYet {
  static Result<Py_ssize_t> len(P&) { return not_available_yet(); }
  static PyResult getitem(P&, PyObject*) { return not_available_yet(); }
  static Status setitem(P&, PyObject*, PyObject*) { return not_available_yet(); }
  static Status delitem(P&, PyObject*) { return not_available_yet(); }
  static PyResult iter(P&) { return not_available_yet(); }
  static PyResult next(P&) { return not_available_yet(); }
  static PyResult compare(P&, PyObject*, int) { return not_available_yet(); }
  static PyResult construct(PyTypeObject*, PyObject*, PyObject*) { return not_available_yet(); }
};

}  // namespace kavlo::py
