/*
 * Reads one font into an owned string and maps face kinds to and from their text form. The input
 * is tried as bytes, then as a path, then as a reader, so an object that is both path-like and
 * readable is opened by its path. Every route applies the same size limit, and an allocation that
 * fails while font data is read or copied becomes a MemoryError.
 */
#include "py/binding/font_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "opc/package_io.h"

namespace kavlo::py {

namespace {

constexpr std::size_t kChunk = 8192;

PendingError too_large() { return pending(PyExc::ValueError, "font exceeds 64 MiB input bound"); }
PendingError allocation_failed() { return pending(PyExc::MemoryError, "font input allocation failed"); }
PendingError system_error(int error) { return pending(PyExc::OSError, std::strerror(error)); }

// Through the one reader of named files: a FIFO or device is refused at
// once as not regular, and a file over the bound before any byte is read.
Result<std::string> read_font_file(const std::string& path) {
  try {
    auto read = opc::read_named_file(path, kFontInputLimit, "font");
    if (read) return std::move(*read);
    const opc::OpcError& error = read.error();
    if (error.is<opc::OpcError::PackageLimitExceeded>()) return too_large();
    if (opc::is_not_regular_file(error)) return pending(PyExc::OSError, std::string(opc::kNotRegularFile));
    const auto* io = std::get_if<opc::OpcError::Io>(&error.value);
    // EIO stands in when the failure carries no error number, so strerror still has something to
    // describe.
    return system_error(io != nullptr && io->os_errno != 0 ? io->os_errno : EIO);
  } catch (const std::bad_alloc&) {
    return allocation_failed();
  }
}

Result<std::string> read_font_reader(PyObject* read) {
  std::string data;
  while (true) {
    // The extra byte tells a font of exactly the limit from a longer one. With 100 bytes left the
    // request is for 101; with the limit reached it is for 1, and an empty answer then accepts the
    // font. Since `data` never exceeds the limit, the subtraction cannot wrap and the request is
    // never 0.
    std::size_t wanted = std::min(kChunk, kFontInputLimit + 1 - data.size());
    PyRef chunk = PyRef::steal(PyObject_CallFunction(read, "n", static_cast<Py_ssize_t>(wanted)));
    if (!chunk) return error_set;  // the reader's own exception
    if (!PyBytes_Check(chunk.get())) return pending(PyExc::TypeError, "font reader must return bytes");
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(chunk.get(), &bytes, &size) != 0) return error_set;
    if (size == 0) break;
    // The size actually returned is what counts, since a reader may hand back more bytes than it
    // was asked for.
    if (data.size() + static_cast<std::size_t>(size) > kFontInputLimit) return too_large();
    try {
      if (data.capacity() < data.size() + static_cast<std::size_t>(size)) {
        // Capacity doubles, starting from at least one chunk and capped at the limit, so appends
        // stay cheap overall. From 8192 full bytes the next step is 16384; from 40 MiB it is 64
        // MiB, not 80. The outer max keeps room for the current chunk, whose total was checked
        // above.
        std::size_t grown = std::max(data.capacity() * 2, kChunk);
        grown = std::max(std::min(grown, kFontInputLimit), data.size() + static_cast<std::size_t>(size));
        data.reserve(grown);
      }
      data.append(bytes, static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
      return allocation_failed();
    }
  }
  return data;
}

}  // namespace

std::string_view font_kind_name(EmbeddedFontKind kind) {
  switch (kind) {
    case EmbeddedFontKind::Regular:
      return "regular";
    case EmbeddedFontKind::Bold:
      return "bold";
    case EmbeddedFontKind::Italic:
      return "italic";
    case EmbeddedFontKind::BoldItalic:
      return "bold_italic";
  }
  // Reached only by a value outside the four enumerators, which a cast can produce.
  return "regular";
}

Result<EmbeddedFontKind> parse_font_kind(std::string_view text) {
  if (text == "regular") return EmbeddedFontKind::Regular;
  if (text == "bold") return EmbeddedFontKind::Bold;
  if (text == "italic") return EmbeddedFontKind::Italic;
  if (text == "bold_italic") return EmbeddedFontKind::BoldItalic;
  return pending(PyExc::ValueError, "font kind must be regular, bold, italic or bold_italic");
}

Result<std::string> read_font_input(PyObject* font) {
  if (PyBytes_Check(font)) {
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(font, &bytes, &size) != 0) return error_set;
    if (static_cast<std::size_t>(size) > kFontInputLimit) return too_large();
    try {
      return std::string(bytes, static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
      return allocation_failed();
    }
  }

  PyRef path = PyRef::steal(PyOS_FSPath(font));
  if (path && PyUnicode_Check(path.get())) {
    PyRef encoded = PyRef::steal(PyUnicode_EncodeFSDefault(path.get()));
    if (!encoded) return error_set;
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(encoded.get(), &bytes, &size) != 0) return error_set;
    std::string name(bytes, static_cast<std::size_t>(size));
    // C file calls end a name at the first null byte, so a path with one inside would open a
    // different, shorter name.
    if (name.find('\0') != std::string::npos) return pending(PyExc::ValueError, "embedded null byte");
    return read_font_file(name);
  }
  // Either os.fspath raised because the object is no path, or it returned bytes, which are not
  // taken as a path here. Any pending exception must go before the attribute lookup below.
  PyErr_Clear();

  PyRef read = PyRef::steal(PyObject_GetAttrString(font, "read"));
  if (!read) {
    PyErr_Clear();
    return pending(PyExc::TypeError, "font must be bytes, a filesystem path or a binary reader");
  }
  return read_font_reader(read.get());
}

}  // namespace kavlo::py
