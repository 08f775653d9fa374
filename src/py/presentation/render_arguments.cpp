#include "py/presentation/render_arguments.h"

#include <cmath>
#include <optional>
#include <utility>

#include "base/limits.h"
#include "base/number_text.h"
#include "base/utf8.h"

namespace kavlo::py {

Result<double> dpi_argument(PyObject* dpi) {
  if (!dpi) return 150.0;
  return arg_f64(dpi, "dpi");
}

Status check_dpi_range(double dpi) {
  if (std::isfinite(dpi) && dpi > 0 && dpi <= base::kMaxRasterDpi) return {};
  return pending(PyExc::ValueError, "dpi must be above 0 and at most " + base::shortest_decimal(base::kMaxRasterDpi) +
                                        ", got " + base::shortest_decimal(dpi));
}

Result<std::vector<text::CallerFont>> caller_fonts_of(Result<ConvertedFontArguments> converted) {
  if (!converted) return std::move(converted).error();
  Result<std::optional<std::vector<text::CallerFont>>> fonts = read_font_arguments(std::move(*converted));
  if (!fonts) return std::move(fonts).error();
  if (!fonts->has_value()) return std::vector<text::CallerFont>();
  return std::move(**fonts);
}

PyResult bytes_of(std::string_view data) {
  PyRef out = PyRef::steal(PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size())));
  if (!out) return error_set;
  return out;
}

PyResult image_list(const std::vector<std::string>& images) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(images.size())));
  if (!list) return error_set;
  for (std::size_t i = 0; i < images.size(); ++i) {
    PyResult item = bytes_of(images[i]);
    if (!item) return std::move(item).error();
    // PyList_SetItem takes over the reference.
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item->release()) != 0) return error_set;
  }
  return list;
}

PyResult result_with_diagnostics(PyResult result, const std::vector<std::string>& diagnostics) {
  if (!result) return std::move(result).error();
  std::vector<PyRef> pair;
  pair.reserve(2);
  pair.push_back(std::move(*result));
  // A diagnostic may quote bytes of a damaged part: it is handed on as valid
  // text, a replacement character for each byte that is not UTF-8.
  std::vector<std::string> texts_of(diagnostics.size());
  for (std::size_t i = 0; i < diagnostics.size(); ++i) texts_of[i] = base::utf8_lossy(diagnostics[i]);
  PyRef texts = to_python(texts_of);
  if (!texts) return error_set;
  pair.push_back(std::move(texts));
  return made(tuple_of(std::move(pair)));
}

}  // namespace kavlo::py
