/*
 * Builds one list of caller fonts from the three Python font arguments, in two phases. The first
 * copies `fonts` and `font_dir` into C++ values and keeps `font_dirs` as a borrowed object; the
 * second converts `font_dirs` and loads the directories without the interpreter lock. The split
 * also fixes which error wins when several arguments are bad: a malformed `fonts`, then a
 * malformed `font_dir`, then the two directory arguments given together, then a malformed
 * `font_dirs`.
 */
#include "py/binding/font_arguments.h"

#include <cerrno>

#include "base/limits.h"
#include "base/utf8.h"
#include "text/fonts/face_check.h"
#include "text/error.h"

namespace kavlo::py {

namespace {

bool given(PyObject* value) { return value && value != Py_None; }

PendingError fonts_type_error() {
  return pending(PyExc::TypeError, "fonts must be a sequence of (str, bytes) tuples");
}

PendingError kavlo_error(const text::LayoutError& error) {
  return pending_package("KavloError", text::format_layout_error(error));
}

// The (name, bytes) pairs of `fonts`, copied.
Result<std::vector<text::CallerFont>> convert_fonts(PyObject* fonts) {
  // A str passes PySequence_Check, and an empty one would otherwise convert to an empty list
  // without any error, so str is refused before the sequence test.
  if (PyUnicode_Check(fonts) || !PySequence_Check(fonts)) return fonts_type_error();
  const Py_ssize_t count = PySequence_Size(fonts);
  if (count < 0) return error_set;
  std::vector<text::CallerFont> out;
  for (Py_ssize_t i = 0; i < count; ++i) {
    // The length was read once, before the loop. If a sequence shrinks while it is walked, the
    // exception raised by this lookup is passed on unchanged.
    PyRef item = PyRef::steal(PySequence_GetItem(fonts, i));
    if (!item) return error_set;
    if (!PyTuple_Check(item.get()) || PyTuple_Size(item.get()) != 2) return fonts_type_error();
    // Both items are borrowed from the tuple, so they stay valid only as long as `item` holds it,
    // which is to the end of this pass.
    PyObject* name = PyTuple_GetItem(item.get(), 0);
    PyObject* data = PyTuple_GetItem(item.get(), 1);
    if (!name || !data || !PyUnicode_Check(name) || !PyBytes_Check(data)) return fonts_type_error();
    Py_ssize_t name_size = 0;
    const char* name_text = PyUnicode_AsUTF8AndSize(name, &name_size);
    if (!name_text) return error_set;
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(data, &bytes, &size) != 0) return error_set;
    std::string font_name(name_text, std::size_t(name_size));
    // The bound of font files holds for given bytes too: a font this large
    // is not a font the call can use.
    if (std::size_t(size) > base::kMaxFontInputBytes)
      return kavlo_error(text::font_parse_error("font " + font_name + ": exceeds the 64 MiB font size limit"));
    // A face the renderer cannot load would fail the call later, wherever
    // it is first used; it is refused here, named.
    if (auto unusable = text::unusable_face_reason(std::string_view(bytes, std::size_t(size))))
      return kavlo_error(text::font_parse_error("font " + font_name + ": " + *unusable));
    // The name is moved only here, after both refusals that quote it. The bytes are copied, so the
    // list does not depend on the Python objects afterwards.
    out.push_back({std::move(font_name), base::SharedBytes(std::string(bytes, std::size_t(size)))});
  }
  return out;
}

// The directories of `font_dirs`.
Result<std::vector<std::string>> convert_font_dirs(PyObject* font_dirs) {
  if (PyUnicode_Check(font_dirs) || PyBytes_Check(font_dirs))
    return pending(PyExc::TypeError, "font_dirs must be a sequence of paths, not a scalar string or bytes");
  // One message serves each later failure in this function. The interpreter's own exception is
  // cleared before this error is returned, so a failing length, item or path conversion surfaces
  // as this TypeError and not as its original cause.
  const PendingError refused = pending(PyExc::TypeError, "font_dirs must be a sequence of paths");
  if (!PySequence_Check(font_dirs)) return refused;
  const Py_ssize_t count = PySequence_Size(font_dirs);
  if (count < 0) {
    PyErr_Clear();
    return refused;
  }
  std::vector<std::string> out;
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyRef item = PyRef::steal(PySequence_GetItem(font_dirs, i));
    if (!item) {
      PyErr_Clear();
      return refused;
    }
    Result<std::string> path = arg_path(item.get(), "font_dirs");
    if (!path) {
      PyErr_Clear();
      return refused;
    }
    out.push_back(std::move(*path));
  }
  return out;
}

// The OSError subclass Python itself picks for the error number.
PyObject* os_error_class(int error_number) {
  // Python maps an error number to a subclass only when OSError is constructed with the number as
  // an argument. The caller sets a plain message, so the class has to be picked here.
  switch (error_number) {
    case ENOENT: return PyExc_FileNotFoundError;
    case ENOTDIR: return PyExc_NotADirectoryError;
    case EISDIR: return PyExc_IsADirectoryError;
    case EACCES:
    case EPERM: return PyExc_PermissionError;
    case EINTR: return PyExc_InterruptedError;
    case ETIMEDOUT: return PyExc_TimeoutError;
    default: return PyExc_OSError;
  }
}

}  // namespace

Result<ConvertedFontArguments> convert_font_arguments(PyObject* fonts, PyObject* font_dir, PyObject* font_dirs) {
  ConvertedFontArguments out;
  if (given(fonts)) {
    auto converted = convert_fonts(fonts);
    if (!converted) return std::move(converted).error();
    out.pairs = std::move(*converted);
  }
  if (given(font_dir)) {
    auto path = arg_path(font_dir, "font_dir");
    if (!path) return std::move(path).error();
    out.font_dir = std::move(*path);
  }
  // Kept apart from `pairs` because an empty sequence leaves no pairs yet still counts as given:
  // `fonts=[]` gives true here with `pairs` empty.
  out.fonts_given = given(fonts);
  // No reference is taken, so whoever holds the result must keep the object alive until
  // read_font_arguments has run.
  out.font_dirs = given(font_dirs) ? font_dirs : nullptr;
  return out;
}

Result<std::optional<std::vector<text::CallerFont>>> read_font_arguments(ConvertedFontArguments arguments) {
  if (!arguments.fonts_given && !arguments.font_dir && !arguments.font_dirs)
    return std::optional<std::vector<text::CallerFont>>{};
  if (arguments.font_dir && arguments.font_dirs)
    return pending(PyExc::ValueError, "font_dir and font_dirs cannot be supplied together");
  std::vector<std::string> directories;
  if (arguments.font_dirs) {
    // This calls into Python objects, so it has to finish before the lock is released below.
    auto converted = convert_font_dirs(arguments.font_dirs);
    if (!converted) return std::move(converted).error();
    directories = std::move(*converted);
  } else if (arguments.font_dir) {
    directories.push_back(std::move(*arguments.font_dir));
  }
  // The callback touches nothing but the C++ strings in `directories`, which is what allows it to
  // run without the lock. Errors are turned into Python exceptions only after the lock is held
  // again.
  auto found = without_gil([&] { return text::load_font_directories(directories); });
  if (!found) {
    if (const auto* os = std::get_if<text::FontDirectoryOsError>(&found.error())) {
      PyErr_SetString(os_error_class(os->error_number), os->message.c_str());
      return error_set;
    }
    return kavlo_error(std::get<text::LayoutError>(found.error()));
  }
  std::vector<text::CallerFont> list = std::move(*found);
  for (text::CallerFont& pair : arguments.pairs) list.push_back(std::move(pair));
  // An empty list becomes an absent one, so `fonts=[]` with no directory fonts ends up the same as
  // leaving the arguments out.
  if (list.empty()) return std::optional<std::vector<text::CallerFont>>{};
  return std::optional<std::vector<text::CallerFont>>{std::move(list)};
}

Result<std::optional<std::vector<text::CallerFont>>> parse_font_arguments(PyObject* fonts, PyObject* font_dir,
                                                                          PyObject* font_dirs) {
  auto converted = convert_font_arguments(fonts, font_dir, font_dirs);
  if (!converted) return std::move(converted).error();
  return read_font_arguments(std::move(*converted));
}

}  // namespace kavlo::py
