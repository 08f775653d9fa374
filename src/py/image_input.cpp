/*
 * Turns one Python argument into owned bytes plus a name, trying bytes-like objects first, then
 * readers, then paths. The first two kinds both end in bytes_of, which copies the data and checks
 * the limit, while a path is checked on disk by read_file before anything is read. Failures travel
 * back as Result errors: either a pending exception built here or error_set, when Python has
 * already raised one.
 */
#include "py/image_input.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace kavlo::py {

namespace {

PendingError too_large() {
  return pending(PyExc::ValueError, "image_file exceeds the limit of " + std::to_string(kImageInputLimit) + " bytes");
}

PendingError not_regular() { return pending(PyExc::ValueError, "image_file must name a regular file"); }

// The bytes of a bytes-like result (bytes or bytearray).
Result<std::string> bytes_of(PyObject* value) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_Check(value)) {
    // Passing a size pointer lets the bytes contain zero bytes; without it Python would reject
    // them.
    if (PyBytes_AsStringAndSize(value, &data, &size) != 0) return error_set;
  } else if (PyByteArray_Check(value)) {
    data = PyByteArray_AsString(value);
    size = PyByteArray_Size(value);
    if (data == nullptr && size != 0) return error_set;
  } else {
    return argument_type_error("image_file", "bytes, bytearray, a binary reader or a path", value);
  }
  // For a reader this check comes after read() has returned, so it bounds what is kept, not what
  // the reader produces.
  if (static_cast<std::uint64_t>(size) > kImageInputLimit) return too_large();
  return std::string(data == nullptr ? "" : data, static_cast<std::size_t>(size));
}

bool has_attribute(PyObject* object, const char* name) {
  const int found = PyObject_HasAttrString(object, name);
  return found == 1;
}

// Whatever read() returns must itself be bytes or a bytearray, so a text-mode reader that returns
// str ends in the type error of bytes_of.
Result<std::string> read_reader(PyObject* reader) {
  PyRef rewound = PyRef::steal(PyObject_CallMethod(reader, "seek", "i", 0));
  if (!rewound) return error_set;
  PyRef data = PyRef::steal(PyObject_CallMethod(reader, "read", nullptr));
  if (!data) return error_set;
  return bytes_of(data.get());
}

Result<std::string> read_file(const std::string& path) {
  std::error_code error;
  // status follows symbolic links, so a link to a regular file is accepted, while a directory, a
  // pipe or a missing path gives not_regular.
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::is_regular_file(status)) return not_regular();
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return not_regular();
  if (size > kImageInputLimit) return too_large();
  std::ifstream in(path, std::ios::binary);
  if (!in) return pending(PyExc::OSError, "cannot read image_file " + path);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // If the file shrank after its size was taken, this cuts the zero padding off the end; bytes
  // appended meanwhile are not read.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

Result<ImageInput> read_image_input(PyObject* image_file) {
  if (PyBytes_Check(image_file) || PyByteArray_Check(image_file)) {
    Result<std::string> bytes = bytes_of(image_file);
    if (!bytes) return std::move(bytes).error();
    return ImageInput{std::move(*bytes), "image"};
  }
  if (has_attribute(image_file, "read") && has_attribute(image_file, "seek")) {
    Result<std::string> bytes = read_reader(image_file);
    if (!bytes) return std::move(bytes).error();
    return ImageInput{std::move(*bytes), "image"};
  }
  Result<std::string> path = arg_path(image_file, "image_file");
  if (!path) return std::move(path).error();
  Result<std::string> bytes = read_file(*path);
  if (!bytes) return std::move(bytes).error();
  return ImageInput{std::move(*bytes), std::move(*path)};
}

}  // namespace kavlo::py
