/*
 * Carries values, failures and type definitions between C++ and the Python interpreter. A failure
 * travels as a PendingError value and becomes a real exception only in raise_pending, or as
 * error_set when the interpreter's error indicator already holds it; broken internal assumptions
 * are thrown instead. Type objects are built from a ClassDef on first use, kept in that
 * definition, and then shared by registration and instance checks. Argument converters come in two
 * layers: the inner ones check and convert, and the outer ones add a note naming the argument.
 * Much of the code clears one Python error before making another, so the order of calls around the
 * indicator matters.
 */
#include "py/binding/binding.h"

#include <cstring>
#include <deque>
#include <limits>

namespace kavlo::py {

namespace {

constexpr const char* kOverflowMessage = "out of range integral type conversion attempted";

// A message as a str; bytes that are not UTF-8 are replaced rather than
// losing the whole message.
PyRef message_object(std::string_view message) {
  return PyRef::steal(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
}

// PyExc::Package names no builtin, so it leaves the switch and gets RuntimeError, as would a kind
// outside the listed ones. raise_pending handles Package before it gets here.
PyObject* builtin_class(PyExc kind) {
  switch (kind) {
    case PyExc::IndexError:
      return PyExc_IndexError;
    case PyExc::ValueError:
      return PyExc_ValueError;
    case PyExc::TypeError:
      return PyExc_TypeError;
    case PyExc::OverflowError:
      return PyExc_OverflowError;
    case PyExc::MemoryError:
      return PyExc_MemoryError;
    case PyExc::OSError:
      return PyExc_OSError;
    case PyExc::RuntimeError:
      return PyExc_RuntimeError;
    case PyExc::NotImplementedError:
      return PyExc_NotImplementedError;
    case PyExc::AttributeError:
      return PyExc_AttributeError;
    case PyExc::KeyError:
      return PyExc_KeyError;
    case PyExc::Package:
      break;
  }
  return PyExc_RuntimeError;
}

void raise_builtin(PyObject* cls, std::string_view message) {
  PyRef text = message_object(message);
  if (!text) return;  // the decoder's MemoryError stands
  PyErr_SetObject(cls, text.get());
}

// Builds the exception instance itself, so that a class taking counts can be called as
// cls(message, first, second); without counts the call is cls(message). If the class cannot be
// imported or is not an exception class, the message is still raised, as a RuntimeError.
void raise_package_class(std::string_view class_name, std::string_view message,
                         const std::optional<std::pair<std::uint64_t, std::uint64_t>>& counts) {
  PyRef cls = import_package_class(class_name);
  // The comparison with 1 also turns away -1, which means the subclass check itself raised. Both
  // that and a class that is no exception take the fallback below, where the leftover error is
  // cleared before the RuntimeError is set.
  if (cls && PyObject_IsSubclass(cls.get(), PyExc_BaseException) == 1) {
    PyRef text = message_object(message);
    if (!text) return;
    PyRef instance =
        counts ? PyRef::steal(PyObject_CallFunction(cls.get(), "OKK", text.get(),
                                                    static_cast<unsigned long long>(counts->first),
                                                    static_cast<unsigned long long>(counts->second)))
               : PyRef::steal(PyObject_CallFunctionObjArgs(cls.get(), text.get(), nullptr));
    if (!instance) return;  // the class's own constructor failed: its error stands
    // The type is read from the instance, not from cls, because calling a class may return an
    // object of a subclass, and the indicator's type and value have to agree.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.get())), instance.get());
    return;
  }
  // A missing or broken package never hides the error itself.
  PyErr_Clear();
  raise_builtin(PyExc_RuntimeError, message);
}

// PyNumber_Index with the binding's messages: TypeError naming the argument
// for a non-integer; other failures of __index__ pass through.
Result<PyRef> integer_index(PyObject* value, const char* name) {
  // Whatever offers __index__ is accepted, so True converts as 1, while 3.0 and "3" are refused
  // because float and str do not have it.
  PyRef index = PyRef::steal(PyNumber_Index(value));
  if (index) return index;
  if (PyErr_ExceptionMatches(PyExc_TypeError)) {
    PyErr_Clear();
    return argument_type_error(name, "int", value);
  }
  return error_set;
}

PendingError overflow() { return pending(PyExc::OverflowError, kOverflowMessage); }

template <class T, class F>
Result<std::optional<T>> optional_of(PyObject* value, const char* name, F convert) {
  // A null pointer stands for an argument that was not passed, and it reads the same as an
  // explicit None. A failure from `convert` is handed on unchanged: the arg_ converters passed in
  // have already added their note.
  if (!value || value == Py_None) return std::optional<T>();
  Result<T> converted = convert(value, name);
  if (!converted) return std::move(converted).error();
  return std::optional<T>(std::move(*converted));
}

}  // namespace

// Does not return. type_object_or_fault depends on that, as it has no value to return after
// calling this.
void throw_internal_fault(std::string message) { throw InternalFault(std::move(message)); }

// ---------------------------------------------------------------------------
// Failures

void raise_pending(const PendingError& error) {
  if (error.kind == PyExc::Package) {
    raise_package_class(error.package_class, error.message, error.replacement_counts);
    return;
  }
  // An error number of 0 means there is none to report, so such an error falls through to a plain
  // OSError holding only the message. With a number, the OSError constructor picks the class:
  // errno 2 (ENOENT) yields a FileNotFoundError, which callers can catch by that name.
  if (error.kind == PyExc::OSError && error.os_errno != 0) {
    // OSError(errno, message) becomes the subclass of that error number.
    PyRef text = message_object(error.message);
    if (!text) return;
    PyRef instance = PyRef::steal(PyObject_CallFunction(PyExc_OSError, "iO", error.os_errno, text.get()));
    if (!instance) return;
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.get())), instance.get());
    return;
  }
  raise_builtin(builtin_class(error.kind), error.message);
}

void raise_failure(const Failure& failure) {
  // The other case needs no action, because the interpreter's indicator already holds the
  // exception.
  if (const auto* pending_error = std::get_if<PendingError>(&failure)) raise_pending(*pending_error);
}

void raise_by_name(std::string_view class_name, std::string_view message) {
  raise_package_class(class_name, message, std::nullopt);
}

// On failure the result is an empty reference with a Python error set, and the caller must either
// let that error stand or clear it. The lookup is repeated on each call, so it follows whatever
// the package holds at that moment.
PyRef import_package_class(std::string_view class_name) {
  PyRef package_name = to_python("kavlo");
  if (!package_name) return {};
  PyRef package = PyRef::steal(PyImport_Import(package_name.get()));
  if (!package) return {};
  PyRef attribute_name = to_python(class_name);
  if (!attribute_name) return {};
  PyRef cls = PyRef::steal(PyObject_GetAttr(package.get(), attribute_name.get()));
  if (!cls) return {};
  if (!PyType_Check(cls.get())) {
    PyErr_Format(PyExc_TypeError, "kavlo.%U is not a class", attribute_name.get());
    return {};
  }
  return cls;
}

PendingError not_available_yet() { return pending(PyExc::NotImplementedError, "not available yet"); }

// ---------------------------------------------------------------------------
// Claims

Result<SharedClaim> claim_shared(BorrowFlag& flag) {
  // A failed exchange reloads `seen`, so each round tests the current value and the loop ends once
  // an exclusive claim appears. For example, 2 becomes 3 and a claim is returned, while -1 skips
  // the loop and gives the error. The weak form may fail for no reason, which here costs only
  // another round.
  std::int64_t seen = flag.state_.load(std::memory_order_acquire);
  while (seen >= 0) {
    if (flag.state_.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      return SharedClaim(&flag);
    }
  }
  return pending(PyExc::RuntimeError, "Already mutably borrowed");
}

Result<ExclusiveClaim> claim_exclusive(BorrowFlag& flag) {
  std::int64_t expected = 0;
  // The strong exchange is needed because there is no retry: a spurious failure of the weak form
  // would report "Already borrowed" on a free flag. Only 0 is accepted, so one shared claim is
  // enough to refuse.
  if (flag.state_.compare_exchange_strong(expected, -1, std::memory_order_acq_rel, std::memory_order_acquire)) {
    return ExclusiveClaim(&flag);
  }
  return pending(PyExc::RuntimeError, "Already borrowed");
}

// ---------------------------------------------------------------------------
// Types and instances

namespace {

// The module every class belongs to. A type's full name is this, a dot and
// the class name, so `__module__`, reprs and the constructor refusal name
// the module a caller imports the class from.
constexpr const char* kModuleName = "kavlo._kavlo";

// The full names of the types made so far. The interpreter keeps a pointer
// to a type's name, and types live for the process, so the names do too;
// a deque never moves what it holds. Types are made under the interpreter
// lock, which orders every access.
const char* lasting_type_name(const std::string& class_name) {
  // The deque is never deleted, so the names also outlast the destructors of static objects at
  // exit, when a type may still be asked for its name.
  static std::deque<std::string>* names = new std::deque<std::string>();
  return names->emplace_back(std::string(kModuleName) + "." + class_name).c_str();
}

}  // namespace

PyTypeObject* type_object(const ClassDef& cls) {
  // The type is made once per definition and then reused. A failed attempt leaves this field null,
  // so the next call tries again.
  if (cls.type) return cls.type;
  // The slots are copied because entries are added below and the definition itself is const. The
  // copy need only last until PyType_FromSpec returns.
  std::vector<PyType_Slot> slots = cls.slots;
  if (!cls.doc.empty()) slots.push_back({Py_tp_doc, const_cast<char*>(cls.doc.c_str())});
  // The interpreter gets a bare pointer with no length and reads until an entry with a null name,
  // so a non-empty table must end in one. The descriptors it makes keep pointing into the method
  // and getset tables, so the definition must live as long as the type and its tables must not be
  // resized.
  if (!cls.methods.empty()) slots.push_back({Py_tp_methods, const_cast<PyMethodDef*>(cls.methods.data())});
  if (!cls.getset.empty()) slots.push_back({Py_tp_getset, const_cast<PyGetSetDef*>(cls.getset.data())});
  if (!cls.members.empty()) slots.push_back({Py_tp_members, const_cast<PyMemberDef*>(cls.members.data())});
  // A slot numbered 0 ends the array; without it PyType_FromSpec would read past the vector.
  slots.push_back({0, nullptr});
  // Default flags only: no subclassing, no garbage-collector tracking, no
  // instance dictionary and no weak references.
  PyType_Spec spec{lasting_type_name(cls.name), cls.basicsize, 0, Py_TPFLAGS_DEFAULT, slots.data()};
  PyObject* type = PyType_FromSpec(&spec);
  if (!type) return nullptr;
  cls.type = reinterpret_cast<PyTypeObject*>(type);  // kept for the process
  return cls.type;
}

PyTypeObject* type_object_or_fault(const ClassDef& cls) {
  if (PyTypeObject* type = type_object(cls)) return type;
  std::string detail = "unknown error";
  PyObject *kind = nullptr, *value = nullptr, *traceback = nullptr;
  // Fetching empties the indicator, which has to happen before str() runs Python code below, and
  // passes ownership of the three references to this function, hence the releases at the end.
  PyErr_Fetch(&kind, &value, &traceback);
  if (value) {
    PyRef text = PyRef::steal(PyObject_Str(value));
    Py_ssize_t size = 0;
    const char* data = text ? PyUnicode_AsUTF8AndSize(text.get(), &size) : nullptr;
    if (data) detail.assign(data, static_cast<std::size_t>(size));
  }
  // Drops an error raised by str() or by the UTF-8 conversion. In that case `detail` keeps
  // "unknown error" and the fault is still thrown with the class name.
  PyErr_Clear();
  Py_XDECREF(kind);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  throw_internal_fault("cannot create the type object of " + cls.name + ": " + detail);
}

bool is_instance(PyObject* object, const ClassDef& cls) {
  // Comparing exact types is enough because these types are made without the flag that permits
  // subclassing. A type not made yet has no instances, so the answer is false and nothing is
  // created just to check.
  return cls.type != nullptr && object != nullptr && Py_TYPE(object) == cls.type;
}

// Adds the class to the module under its own name and lists that name in `__all__`, creating the
// list if the module has none. The name is listed first, so a failure to set the attribute leaves
// it in `__all__`.
Status register_class(PyObject* module, const ClassDef& cls) {
  PyTypeObject* type = type_object(cls);
  if (!type) return error_set;
  PyRef name = to_python(cls.name);
  if (!name) return error_set;
  PyRef all = PyRef::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    // Only AttributeError means that the list is missing; other errors are passed on rather than
    // hidden behind a new empty list.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return error_set;
    PyErr_Clear();
    all = PyRef::steal(PyList_New(0));
    if (!all) return error_set;
    // The module and `all` now refer to the same list, so the append below is visible through the
    // module without setting the attribute again.
    if (PyObject_SetAttrString(module, "__all__", all.get()) != 0) return error_set;
  } else if (!PyList_Check(all.get())) {
    return pending(PyExc::TypeError, "__all__ must be a list, not " + type_name(all.get()));
  }
  if (PyList_Append(all.get(), name.get()) != 0) {
    PyErr_Clear();
    throw_internal_fault("cannot append " + cls.name + " to __all__");
  }
  if (PyObject_SetAttr(module, name.get(), reinterpret_cast<PyObject*>(type)) != 0) return error_set;
  return {};
}

namespace detail {

void payload_mismatch(const ClassDef& cls) {
  throw_internal_fault("payload type does not belong to class " + cls.name);
}

// Constructs only the borrow flag in the header; the payload is still raw memory when this
// returns, and constructing it is up to the caller. The allocator is fetched through
// PyType_GetSlot because the limited API hides the fields of a type.
PyObject* allocate_instance(PyTypeObject* type) {
  auto allocate = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* object = allocate(type, 0);
  if (!object) return nullptr;
  ::new (static_cast<void*>(&reinterpret_cast<InstanceHeader*>(object)->borrow)) BorrowFlag();
  return object;
}

// Undoes allocate_instance and nothing more, so a payload must already have been destroyed.
void destroy_instance_memory(PyObject* object) noexcept {
  reinterpret_cast<InstanceHeader*>(object)->borrow.~BorrowFlag();
  // The type is read before the memory goes, since the object cannot be asked afterwards. Its
  // reference is dropped last because the release function comes from that type.
  PyTypeObject* type = Py_TYPE(object);
  auto release = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  release(object);
  // Instances of heap types hold a reference to their type.
  Py_DECREF(reinterpret_cast<PyObject*>(type));
}

// Ignores its arguments and raises TypeError, for example "cannot create 'kavlo._kavlo.Slide'
// instances" for a class named Slide.
PyObject* refuse_construction(PyTypeObject* type, PyObject*, PyObject*) {
  PyRef qualified = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__qualname__"));
  if (!qualified) return nullptr;
  PyErr_Format(PyExc_TypeError, "cannot create '%s.%U' instances", kModuleName, qualified.get());
  return nullptr;
}

PyObject* new_reference_to_self(PyObject* self) { return Py_NewRef(self); }

}  // namespace detail

// ---------------------------------------------------------------------------
// Values

PyRef to_python(std::string_view text) {
  // Decoding is strict, unlike in message_object: bytes that are not UTF-8 give an empty reference
  // with UnicodeDecodeError set. The explicit length lets text contain null characters.
  return PyRef::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}
PyRef to_python(bool value) { return PyRef::steal(PyBool_FromLong(value ? 1 : 0)); }
PyRef to_python(double value) { return PyRef::steal(PyFloat_FromDouble(value)); }
PyRef to_python(const OwnedBytes& bytes) {
  return PyRef::steal(PyBytes_FromStringAndSize(bytes.data.data(), static_cast<Py_ssize_t>(bytes.data.size())));
}
PyRef py_int(std::int64_t value) { return PyRef::steal(PyLong_FromLongLong(value)); }
PyRef py_uint(std::uint64_t value) { return PyRef::steal(PyLong_FromUnsignedLongLong(value)); }
PyRef py_none() { return PyRef::borrow(Py_None); }

PyRef tuple_of(std::vector<PyRef> items) {
  PyRef tuple = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
  if (!tuple) return {};
  for (std::size_t i = 0; i < items.size(); ++i) {
    // PyTuple_SetItem takes over the reference even when it fails, so releasing the item first
    // neither leaks it nor frees it twice. Items not yet reached are still owned by the vector.
    if (PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), items[i].release()) != 0) return {};
  }
  return tuple;
}

// ---------------------------------------------------------------------------
// Arguments

namespace {

// Appends `note` to the exception's notes: through `add_note` where the
// interpreter has it, else by keeping the list under `__notes__` itself.
bool append_note(PyObject* exception, std::string_view note) {
  PyRef text = to_python(note);
  if (!text) return false;
  // Exceptions have `add_note` from Python 3.11 on; the rest of the function does the same work
  // for older interpreters.
  if (PyObject_HasAttrString(exception, "add_note")) {
    PyRef done = PyRef::steal(PyObject_CallMethod(exception, "add_note", "O", text.get()));
    return static_cast<bool>(done);
  }
  PyRef notes = PyRef::steal(PyObject_GetAttrString(exception, "__notes__"));
  if (!notes) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    notes = PyRef::steal(PyList_New(0));
    if (!notes || PyObject_SetAttrString(exception, "__notes__", notes.get()) != 0) return false;
  }
  // Returns false with no Python error set, unlike the other failures here. The caller copes with
  // both, since clearing an empty indicator does nothing.
  if (!PyList_Check(notes.get())) return false;
  return PyList_Append(notes.get(), text.get()) == 0;
}

}  // namespace

// Turns the failure into a raised exception first, because a note can be attached only to an
// exception object. From then on the indicator holds the failure, so the result is error_set
// whichever form came in.
Failure with_argument_note(Failure failure, std::string_view name) {
  raise_failure(failure);
  if (!PyErr_Occurred()) return error_set;
  PyObject *kind = nullptr, *value = nullptr, *traceback = nullptr;
  // The exception is taken out of the indicator while append_note calls into Python, which must
  // not run with an error pending. Normalizing makes sure `value` is an instance and not just
  // constructor arguments. PyErr_Restore takes the three references back, so none is released
  // here.
  PyErr_Fetch(&kind, &value, &traceback);
  PyErr_NormalizeException(&kind, &value, &traceback);
  if (value != nullptr) {
    std::string note = "while processing '";
    note.append(name);
    note.push_back('\'');
    if (!append_note(value, note)) PyErr_Clear();  // the conversion's own error matters more
  }
  PyErr_Restore(kind, value, traceback);
  return error_set;
}

Status require_keyword(PyObject* value, const char* function, const char* name) {
  // Null means the keyword was left out. An explicit None is not null, so it passes here and is
  // judged by the converter.
  if (value) return {};
  return pending(PyExc::TypeError,
                 std::string(function) + "() missing required keyword-only argument: '" + name + "'");
}

// Meant for building messages, so it gives "unknown type" instead of failing. That path clears the
// error indicator, so an error the caller still needs must not be pending; the converters clear
// theirs before asking for a name.
std::string type_name(PyObject* object) {
  PyRef type = PyRef::steal(PyObject_Type(object));
  PyRef name = type ? PyRef::steal(PyObject_GetAttrString(type.get(), "__name__")) : PyRef();
  Py_ssize_t size = 0;
  const char* data = (name && PyUnicode_Check(name.get())) ? PyUnicode_AsUTF8AndSize(name.get(), &size) : nullptr;
  if (!data) {
    PyErr_Clear();
    return "unknown type";
  }
  return std::string(data, static_cast<std::size_t>(size));
}

PendingError argument_type_error(const char* name, std::string_view expected, PyObject* got) {
  return pending(PyExc::TypeError, "argument '" + std::string(name) + "' must be " + std::string(expected) +
                                       ", not " + type_name(got));
}

PendingError instance_type_error(PyObject* got, std::string_view target) {
  // None gets its own wording, so a setter given None says "'None' is not an instance of 'str'",
  // while one given 5 says "'int' object is not an instance of 'str'".
  if (got == Py_None) return pending(PyExc::TypeError, "'None' is not an instance of '" + std::string(target) + "'");
  return pending(PyExc::TypeError,
                 "'" + type_name(got) + "' object is not an instance of '" + std::string(target) + "'");
}

namespace {

Result<bool> bool_value(PyObject* value, const char* name) {
  // True and False are single objects, so comparing identity is a full check. Truthy values such
  // as 1 or "yes" are refused, not converted.
  if (value == Py_True) return true;
  if (value == Py_False) return false;
  return argument_type_error(name, "bool", value);
}

Result<std::string> str_value(PyObject* value, const char* name) {
  if (!PyUnicode_Check(value)) return argument_type_error(name, "str", value);
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value, &size);
  if (!data) return error_set;  // lone surrogates: the interpreter's UnicodeEncodeError
  return std::string(data, static_cast<std::size_t>(size));
}

Result<std::string> bytes_value(PyObject* value, const char* name) {
  if (!PyBytes_Check(value)) return argument_type_error(name, "bytes", value);
  char* data = nullptr;
  Py_ssize_t size = 0;
  // Asking for the size allows null bytes inside the data; with a null size pointer the call would
  // refuse them.
  if (PyBytes_AsStringAndSize(value, &data, &size) != 0) return error_set;
  return std::string(data, static_cast<std::size_t>(size));
}

Result<PyRef> bytes_object_value(PyObject* value, const char* name) {
  if (!PyBytes_Check(value)) return argument_type_error(name, "bytes", value);
  // Hands back the caller's own object, so large data is not copied as it is in bytes_value.
  return PyRef::borrow(value);
}

Result<std::string> path_value(PyObject* value, const char* name) {
  // A path object's own failure (its __fspath__ raised) reaches the caller
  // as it is; only an object that is no path at all gets our message.
  const bool path_like = PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__fspath__");
  PyRef path = PyRef::steal(PyOS_FSPath(value));
  if (!path) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError) || path_like) return error_set;
    PyErr_Clear();
    return argument_type_error(name, "str or os.PathLike", value);
  }
  // PyOS_FSPath also lets bytes through, both given directly and returned by `__fspath__`, so they
  // are refused here.
  if (!PyUnicode_Check(path.get())) {
    return pending(PyExc::TypeError, "argument '" + std::string(name) +
                                         "' must be a str path or os.PathLike returning str, not " +
                                         type_name(path.get()));
  }
  // Uses the file system encoding with its error handler, so on POSIX a name with undecodable
  // bytes, which Python holds as surrogates, returns to its original bytes. str_value would refuse
  // such a name.
  PyRef encoded = PyRef::steal(PyUnicode_EncodeFSDefault(path.get()));
  if (!encoded) return error_set;
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(encoded.get(), &data, &size) != 0) return error_set;
  std::string result(data, static_cast<std::size_t>(size));
  // A C function taking the path would stop at the first null byte and could open a different file
  // from the one named.
  if (result.find('\0') != std::string::npos) return pending(PyExc::ValueError, "embedded null byte");
  return result;
}

Result<std::int64_t> i64_value(PyObject* value, const char* name) {
  Result<PyRef> index = integer_index(value, name);
  if (!index) return std::move(index).error();
  long long converted = PyLong_AsLongLong(index->get());
  // -1 is both a valid result and the error marker, so only the indicator tells them apart. -1
  // itself converts normally, while 2**63 is one past the maximum and gives the binding's overflow
  // message in place of Python's.
  if (converted == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return overflow();
  }
  return static_cast<std::int64_t>(converted);
}

Result<std::uint64_t> u64_value(PyObject* value, const char* name) {
  Result<PyRef> index = integer_index(value, name);
  if (!index) return std::move(index).error();
  // Negative integers fail here with OverflowError too, so -1 gets the same message as 2**64. The
  // largest value, 2**64 - 1, has the same bits as the error marker and is accepted because no
  // error is set.
  unsigned long long converted = PyLong_AsUnsignedLongLong(index->get());
  if (converted == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    return overflow();
  }
  return static_cast<std::uint64_t>(converted);
}

Result<std::uint32_t> u32_value(PyObject* value, const char* name) {
  Result<std::uint64_t> wide = u64_value(value, name);
  if (!wide) return std::move(wide).error();
  // Narrowing without this test would wrap: 4294967296 would become 0. The largest value accepted
  // is 4294967295.
  if (*wide > std::numeric_limits<std::uint32_t>::max()) return overflow();
  return static_cast<std::uint32_t>(*wide);
}

Result<double> f64_value(PyObject* value, const char* name) {
  // Not limited to float: integers and objects with `__float__` or `__index__` convert as well, so
  // 3 gives 3.0. An integer too large for a double, such as 10**400, raises OverflowError, which
  // passes through unchanged.
  double converted = PyFloat_AsDouble(value);
  if (converted == -1.0 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return error_set;
    PyErr_Clear();
    return argument_type_error(name, "float", value);
  }
  return converted;
}

}  // namespace

// Every failed conversion carries the note "while processing '{name}'".
Result<bool> arg_bool(PyObject* value, const char* name) { return noted(bool_value(value, name), name); }
Result<std::string> arg_str(PyObject* value, const char* name) { return noted(str_value(value, name), name); }
Result<std::string> arg_bytes(PyObject* value, const char* name) { return noted(bytes_value(value, name), name); }
Result<PyRef> arg_bytes_object(PyObject* value, const char* name) {
  return noted(bytes_object_value(value, name), name);
}
Result<std::string> arg_path(PyObject* value, const char* name) { return noted(path_value(value, name), name); }
Result<std::int64_t> arg_i64(PyObject* value, const char* name) { return noted(i64_value(value, name), name); }
Result<std::uint64_t> arg_u64(PyObject* value, const char* name) { return noted(u64_value(value, name), name); }
Result<std::uint32_t> arg_u32(PyObject* value, const char* name) { return noted(u32_value(value, name), name); }
Result<double> arg_f64(PyObject* value, const char* name) { return noted(f64_value(value, name), name); }

Result<bool> setter_bool(PyObject* value, const char* name) {
  // Setters word a wrong type through instance_type_error, not as "argument ... must be", yet
  // carry the same note as the arg_ converters.
  if (value != Py_True && value != Py_False) return noted(Result<bool>(instance_type_error(value, "bool")), name);
  return value == Py_True;
}

Result<std::string> setter_str(PyObject* value, const char* name) {
  if (!PyUnicode_Check(value)) return noted(Result<std::string>(instance_type_error(value, "str")), name);
  // Only the UTF-8 conversion can still fail at this point. arg_str adds the note itself, so
  // adding one here would repeat it.
  return arg_str(value, name);
}

Result<std::optional<std::string>> setter_optional_str(PyObject* value, const char* name) {
  if (value == Py_None) return std::optional<std::string>();
  Result<std::string> text = setter_str(value, name);
  if (!text) return std::move(text).error();
  return std::optional<std::string>(std::move(*text));
}

Result<std::optional<bool>> arg_optional_bool(PyObject* value, const char* name) {
  // Passing the arg_ form and not bool_value is what gives a failure its note, as optional_of adds
  // none. The optional converters below work the same way.
  return optional_of<bool>(value, name, arg_bool);
}
Result<std::optional<std::string>> arg_optional_str(PyObject* value, const char* name) {
  return optional_of<std::string>(value, name, arg_str);
}
Result<std::optional<std::string>> arg_optional_path(PyObject* value, const char* name) {
  return optional_of<std::string>(value, name, arg_path);
}
Result<std::optional<std::int64_t>> arg_optional_i64(PyObject* value, const char* name) {
  return optional_of<std::int64_t>(value, name, arg_i64);
}
Result<std::optional<std::uint64_t>> arg_optional_u64(PyObject* value, const char* name) {
  return optional_of<std::uint64_t>(value, name, arg_u64);
}
Result<std::optional<std::uint32_t>> arg_optional_u32(PyObject* value, const char* name) {
  return optional_of<std::uint32_t>(value, name, arg_u32);
}

// ---------------------------------------------------------------------------
// Sequence keys

Result<SequenceKey> sequence_key(PyObject* key, std::uint64_t count, std::string_view item) {
  // Signed, because Python keys may be negative and the slice helpers take signed lengths.
  const auto length = static_cast<std::int64_t>(count);
  if (PyIndex_Check(key)) {
    PyRef number = PyRef::steal(PyNumber_Index(key));
    if (!number) return error_set;
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(number.get(), &overflow);
    if (overflow == 0) {
      if (value == -1 && PyErr_Occurred()) return error_set;
      auto index = normalize_index(static_cast<std::int64_t>(value), length, item);
      if (!index) return std::move(index.error());
      // An integer key yields true with a single position. The flag is needed because a slice such
      // as [2:3] also yields one position but must produce a list.
      return SequenceKey{true, {*index}};
    }
  } else if (Py_IS_TYPE(key, &PySlice_Type)) {
    // The slice's own bounds over `length`, as its `indices` method gives
    // them, with a step beyond the native range clamped as Python's own
    // sequences clamp it.
    Py_ssize_t start = 0, stop = 0, step = 0;
    // Runs `__index__` on the bounds, which may raise, and refuses a step of 0 with ValueError.
    if (PySlice_Unpack(key, &start, &stop, &step) != 0) return error_set;
    // Fits the bounds to the length and returns how many items the slice selects. For [::-2] over
    // 5 items, start becomes 4, stop becomes -1 and the count is 3, so the loop gives positions 4,
    // 2 and 0. An empty slice gives a count of 0 and no positions.
    const Py_ssize_t taken = PySlice_AdjustIndices(static_cast<Py_ssize_t>(length), &start, &stop, step);
    SequenceKey out;
    out.positions.reserve(static_cast<std::size_t>(taken));
    // Positions by count: stepping past `stop` could overflow for a huge step.
    for (Py_ssize_t k = 0; k < taken; ++k) out.positions.push_back(static_cast<std::uint64_t>(start + k * step));
    return out;
  }
  return pending(PyExc::TypeError, std::string(item) + " indices must be integers or slices");
}

}  // namespace kavlo::py
