#include "py/presentation/render_arguments.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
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

PyResult bytes_taking(std::string&& data) {
  // A small result is copied at once.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  if (data.size() < 4 * kPiece) {
    PyResult out = bytes_of(data);
    data = std::string();
    return out;
  }
  PyRef out = PyRef::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(data.size())));
  if (!out) return error_set;
  char* target = PyBytes_AsString(out.get());
  if (target == nullptr) return error_set;
  // The copy runs from the end, a piece at a time, and the pages of the
  // source that are copied go back to the system at once: the bytes object
  // fills as the file empties, so the two are not both whole at any time.
  // The source is let go of right after, so what its released pages read
  // as afterwards does not matter.
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first_page = (reinterpret_cast<std::uintptr_t>(data.data()) + page - 1) / page * page;
  std::size_t end = data.size();
  while (end > 0) {
    const std::size_t start = end > kPiece ? end - kPiece : 0;
    std::memcpy(target + start, data.data() + start, end - start);
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(data.data()) + start + page - 1) / page * page;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(data.data()) + end) / page * page;
    if (from >= first_page && to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    end = start;
  }
  data = std::string();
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
