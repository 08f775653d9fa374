/*
 * Turns an image argument into owned bytes with a display name, and range checks EMU values.
 * Buffers are tried first, then objects with `read`, and paths last, so an object that is both
 * readable and path-like is read and not opened. Buffers and reader results meet in copy_buffer,
 * which applies the size limit; paths go through read_regular_file, which passes the same limit to
 * the file reader. Only a path can supply a name other than the default.
 */
#include "py/binding/image_input.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "base/utf8.h"
#include "opc/package_io.h"
#include "py/binding/arguments.h"

namespace kavlo::py {

namespace {

constexpr std::size_t kChunk = 1 << 16;
constexpr std::string_view kDefaultName = "image";

PendingError too_large() {
  return pending(PyExc::ValueError, "image_file exceeds the limit of " + std::to_string(kImageInputLimit) + " bytes");
}
PendingError not_regular() { return pending(PyExc::ValueError, "image_file must name a regular file"); }
PendingError allocation_failed() { return pending(PyExc::MemoryError, "image input allocation failed"); }

// The OSError subclass of `error` for `path`, as the interpreter raises it.
ErrorSet os_error(int error, const std::string& path) {
  // PyErr_SetFromErrnoWithFilename takes the error from errno, so it is set immediately before the
  // call; another library call in between could overwrite it.
  errno = error;
  PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
  return error_set;
}

// Through the one reader of named files: a FIFO is refused at once as not
// regular, and a file over the limit before any byte is read.
Result<std::string> read_regular_file(const std::string& path) {
  try {
    auto read = opc::read_named_file(path, kImageInputLimit, "image_file");
    if (read) return std::move(*read);
    const opc::OpcError& error = read.error();
    if (error.is<opc::OpcError::PackageLimitExceeded>()) return too_large();
    const auto* io = std::get_if<opc::OpcError::Io>(&error.value);
    // A directory is no regular file either.
    if (opc::is_not_regular_file(error) || (io != nullptr && io->os_errno == EISDIR)) return not_regular();
    return os_error(io != nullptr && io->os_errno != 0 ? io->os_errno : EIO, path);
  } catch (const std::bad_alloc&) {
    return allocation_failed();
  }
}

std::string display_name(const std::string& path) {
  // "/a/b/logo.png" gives "logo.png" and a path without a slash is used whole. "/a/b/" leaves an
  // empty last part and falls back to the default name.
  const std::size_t slash = path.rfind('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.empty() || !base::is_valid_utf8(last)) return std::string(kDefaultName);
  return last;
}

// The object must be bytes or bytearray: whatever is not bytes is treated as a bytearray without a
// further check.
Result<std::string> copy_buffer(PyObject* object) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_Check(object)) {
    if (PyBytes_AsStringAndSize(object, &data, &size) != 0) return error_set;
  } else {
    data = PyByteArray_AsString(object);
    size = PyByteArray_Size(object);
    if (data == nullptr && size != 0) return error_set;
  }
  if (static_cast<std::size_t>(size) > kImageInputLimit) return too_large();
  try {
    // A std::string must not be built from a null pointer, so an empty buffer reported as null is
    // replaced by an empty literal.
    return std::string(data == nullptr ? "" : data, static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return allocation_failed();
  }
}

// A reader's result: bytes, bytearray, or a sequence of integers 0 to 255.
Result<std::string> reader_result(PyObject* result) {
  if (PyBytes_Check(result) || PyByteArray_Check(result)) return copy_buffer(result);
  if (PyUnicode_Check(result) || !PySequence_Check(result))
    return argument_type_error("image_file", "Sequence", result);
  const Py_ssize_t n = PySequence_Size(result);
  if (n < 0) return error_set;
  // An oversized sequence is refused before a bytes object is built from it.
  if (static_cast<std::size_t>(n) > kImageInputLimit) return too_large();
  // An integer outside 0 to 255 raises ValueError here. An object with a buffer is copied by its
  // raw bytes instead, so an array of 16-bit items yields two bytes per item; copy_buffer
  // therefore checks the limit again on the real size.
  PyRef converted = PyRef::steal(PyBytes_FromObject(result));
  if (!converted) return error_set;
  return copy_buffer(converted.get());
}

// Looks an attribute up; null without an error when there is none.
Result<PyRef> optional_attribute(PyObject* object, const char* name) {
  PyRef value = PyRef::steal(PyObject_GetAttrString(object, name));
  if (value) return value;
  // Only AttributeError means the attribute is missing. Another exception, say from a property
  // that fails, reaches the caller.
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return error_set;
  PyErr_Clear();
  return PyRef();
}

}  // namespace

Result<ImageInput> read_image_input(PyObject* object) {
  if (PyBytes_Check(object) || PyByteArray_Check(object)) {
    Result<std::string> bytes = copy_buffer(object);
    if (!bytes) return std::move(bytes).error();
    return ImageInput{std::move(*bytes), std::string(kDefaultName)};
  }
  Result<PyRef> read = optional_attribute(object, "read");
  if (!read) return std::move(read).error();
  if (*read) {
    Result<PyRef> seek = optional_attribute(object, "seek");
    if (!seek) return std::move(seek).error();
    if (*seek) {
      // Rewinding makes a reader that was already partly consumed deliver its content from the
      // start. A `seek` that raises fails the whole call, with no attempt to read from the current
      // position.
      PyRef rewound = PyRef::steal(PyObject_CallFunction(seek->get(), "i", 0));
      if (!rewound) return error_set;
    }
    PyRef result = PyRef::steal(PyObject_CallNoArgs(read->get()));
    if (!result) return error_set;
    Result<std::string> bytes = reader_result(result.get());
    if (!bytes) return std::move(bytes).error();
    return ImageInput{std::move(*bytes), std::string(kDefaultName)};
  }
  PyRef path_object = PyRef::steal(PyOS_FSPath(object));
  if (!path_object) return error_set;
  // os.fspath may also return bytes, which are refused: only str paths are accepted.
  if (!PyUnicode_Check(path_object.get())) return argument_type_error("image_file", "str", path_object.get());
  Result<std::string> path = arg_path(path_object.get(), "image_file");
  if (!path) return std::move(path).error();
  Result<std::string> bytes = read_regular_file(*path);
  if (!bytes) return std::move(bytes).error();
  return ImageInput{std::move(*bytes), display_name(*path)};
}

Status check_emu_range(std::string_view name, std::int64_t value, std::int64_t minimum) {
  // Both bounds are included. With a minimum of 0, the value 0 passes and -1 is refused.
  if (value >= minimum && value <= kMaxEmu) return {};
  return pending(PyExc::ValueError, std::string(name) + " must be between " + std::to_string(minimum) + " and " +
                                        std::to_string(kMaxEmu) + " EMU, got " + std::to_string(value));
}

}  // namespace kavlo::py
