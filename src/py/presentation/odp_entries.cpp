/*
 * Converts decks between the engine's model and OpenDocument presentation bytes for Python callers
 * and hands back the conversion's diagnostics with the result. Import first copies its input into
 * a C++ string or path, so reading and parsing run without the interpreter lock and touch no
 * Python object. Export holds a shared claim on the deck until its result is built, since other
 * threads run during the conversion. Failures are either the conversion's own or the engine's, and
 * one helper turns both into a pending Python error.
 */
#include "py/presentation/odp_entries.h"

#include <filesystem>
#include <string>
#include <vector>

#include "base/limits.h"
#include "base/utf8.h"
#include "engine/document/presentation.h"
#include "odf/names.h"
#include "odf/odp.h"
#include "opc/atomic_file.h"
#include "opc/package_io.h"
#include "owners/pending.h"
#include "py/presentation/render_arguments.h"

namespace kavlo::py {

namespace {

// The diagnostics as a list of (path, message) tuples.
PyResult diagnostics_list(const std::vector<odf::Diagnostic>& diagnostics) {
  // PyList_New leaves the slots empty; the loop fills them before the list is returned. Without
  // diagnostics the result is an empty list, not None.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(diagnostics.size())));
  if (!list) return error_set;
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    PyRef pair = PyRef::steal(Py_BuildValue("(s#s#)", diagnostics[i].path.data(),
                                            static_cast<Py_ssize_t>(diagnostics[i].path.size()),
                                            diagnostics[i].message.data(),
                                            static_cast<Py_ssize_t>(diagnostics[i].message.size())));
    if (!pair) return error_set;
    // PyList_SetItem takes over the reference even when it fails, so the pair is released into the
    // call and not dropped again here.
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), pair.release()) != 0) return error_set;
  }
  return list;
}

// Joins two results into one tuple. An error in the first wins over one in the second.
// PyTuple_Pack takes its own references, so `a` and `b` drop theirs on return.
PyResult pair_of(PyResult first, PyResult second) {
  if (!first) return first;
  if (!second) return second;
  PyRef a = std::move(*first);
  PyRef b = std::move(*second);
  PyRef tuple = PyRef::steal(PyTuple_Pack(2, a.get(), b.get()));
  if (!tuple) return error_set;
  return tuple;
}

// The bytes of a byte sequence: bytes and bytearray are copied whole, any
// other sequence but str item by item (each an integer 0 to 255). Nothing,
// with no error set, when `value` is none of these.
Result<std::optional<std::string>> byte_sequence(PyObject* value) {
  if (PyBytes_Check(value)) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(value, &data, &size) != 0) return error_set;
    return std::optional<std::string>(std::string(data, static_cast<std::size_t>(size)));
  }
  if (PyByteArray_Check(value)) {
    const char* data = PyByteArray_AsString(value);
    const Py_ssize_t size = PyByteArray_Size(value);
    if (!data || size < 0) return error_set;
    return std::optional<std::string>(std::string(data, static_cast<std::size_t>(size)));
  }
  if (PyUnicode_Check(value) || !PySequence_Check(value)) return std::optional<std::string>();
  const Py_ssize_t n = PySequence_Size(value);
  // An object that passes the sequence check may still have no usable length. Its error is cleared
  // so that the caller can go on and try it as a path.
  if (n < 0) {
    PyErr_Clear();
    return std::optional<std::string>();
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyRef item = PyRef::steal(PySequence_GetItem(value, i));
    if (!item) return error_set;
    const long byte = PyLong_AsLong(item.get());
    if (byte == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return std::optional<std::string>();
    }
    // [80, 75] gives two bytes, while [80, 300] gives nothing and drops what was gathered. An
    // empty list gives an empty string, which counts as data.
    if (byte < 0 || byte > 255) return std::optional<std::string>();
    out += static_cast<char>(byte);
  }
  return std::optional<std::string>(std::move(out));
}

// The conversion's own error as `KavloError` with its display text; an
// engine error met on the way as the engine's errors are raised.
PendingError odp_error_pending(const odf::OdpError& error) {
  return pending_package("KavloError", odf::odp_error_message(error));
}
PendingError odp_error_pending(const odf::OdpFailure& failure) {
  if (const odf::OdpError* own = failure.own()) return odp_error_pending(*own);
  return core_error_pending(*failure.core());
}

// The file through the one reader of named files: a FIFO, device or
// directory is refused at once, as Presentation(path) refuses it, and a
// file over the input limit before any byte is read.
std::expected<std::string, odf::OdpFailure> read_odp_file(const std::string& path) {
  auto read = opc::read_named_file(path, base::kMaxOdpInputBytes, "ODP input");
  if (read) return std::move(*read);
  // Going over the size limit becomes an error of the conversion. Other read errors stay engine
  // errors and get the file's name added.
  if (read.error().is<opc::OpcError::PackageLimitExceeded>())
    return std::unexpected(odf::odp_error(std::nullopt, 0, "ODP input exceeds the size limit"));
  opc::name_file_in(read.error(), path);
  return std::unexpected(engine::KavloError(std::move(read.error())));
}

}  // namespace

PyResult presentation_from_odp(PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"file", nullptr};
  PyObject* value = nullptr;
  if (!parse_arguments(args, kwargs, "O:from_odp", keywords, &value)) return error_set;
  Result<std::optional<std::string>> data = byte_sequence(value);
  if (!data) return std::move(data).error();
  std::optional<std::string> path;
  // A str comes here, as does a value the byte reading turned down, so the error for a wrong type
  // is the one arg_path gives.
  if (!*data) {
    Result<std::string> name = arg_path(value, "file");
    if (!name) return std::move(name).error();
    path = std::move(*name);
  }
  auto imported = without_gil([&]() -> std::expected<odf::OdpImport, odf::OdpFailure> {
    std::string bytes;
    if (path) {
      auto read = read_odp_file(*path);
      if (!read) return std::unexpected(std::move(read.error()));
      bytes = std::move(*read);
    } else {
      bytes = std::move(**data);
    }
    return odf::import_odp(base::SharedBytes(std::move(bytes)));
  });
  if (!imported) return odp_error_pending(imported.error());
  PyResult deck = new_presentation_object(std::move(imported->document));
  return pair_of(std::move(deck), diagnostics_list(imported->diagnostics));
}

PyResult presentation_to_odp(PresentationPayload& self) {
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  const engine::Presentation& document = *self.state->document;
  auto exported = without_gil([&] { return odf::export_odp(document); });
  if (!exported) return odp_error_pending(exported.error());
  return pair_of(bytes_of(exported->bytes), diagnostics_list(exported->diagnostics));
}

PyResult presentation_save_odp(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"path", nullptr};
  PyObject* path = nullptr;
  if (!parse_arguments(args, kwargs, "O:save_odp", keywords, &path)) return error_set;
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  Result<std::string> name = arg_path(path, "path");
  if (!name) return std::move(name).error();
  const engine::Presentation& document = *self.state->document;
  auto exported = without_gil([&] { return odf::export_odp(document); });
  if (!exported) return odp_error_pending(exported.error());
  // The converted package is complete in memory before the file is touched, so a failed export
  // leaves an old file alone.
  auto written = without_gil([&] {
    return opc::replace_file_atomically(*name, exported->bytes, odf::kOdpStagingPrefix, "invalid ODP file name",
                                        "could not allocate ODP save staging file");
  });
  // The path may not be valid UTF-8, hence the lossy text. The system's error number is carried
  // over into the new error.
  if (!written) {
    opc::OpcError error =
        opc::OpcError::io(base::utf8_lossy(*name) + ": " + written.error().message(), written.error().os_errno);
    return core_error_pending(engine::KavloError(std::move(error)));
  }
  return diagnostics_list(exported->diagnostics);
}

}  // namespace kavlo::py
