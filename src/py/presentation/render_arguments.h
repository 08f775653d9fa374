// What the render entries (PDF, raster, notes and handout pages) share: the
// keyword-only font arguments, the dpi argument and the shapes of their
// results.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "py/binding/binding.h"
#include "py/binding/font_arguments.h"

namespace kavlo::py {

// The keyword-only font arguments as passed; nullptr when omitted.
struct FontArgumentObjects {
  PyObject* fonts = nullptr;
  PyObject* font_dir = nullptr;
  PyObject* font_dirs = nullptr;
};

// The dpi argument: omitted gives 150.
Result<double> dpi_argument(PyObject* dpi);
// A resolution out of range is the caller's mistake: ValueError with the
// range in plain words, checked after the arguments are converted and
// before anything is rendered.
Status check_dpi_range(double dpi);

// The converted font arguments read; an absent list and an empty one render
// alike.
Result<std::vector<text::CallerFont>> caller_fonts_of(Result<ConvertedFontArguments> converted);

PyResult bytes_of(std::string_view data);
// The same for a large result that the call gives up: the bytes object is
// filled as `data` is let go of piece by piece, so the call's peak holds the
// result about once, not twice. `data` is empty afterwards.
PyResult bytes_taking(std::string&& data);
// A list of bytes objects, one per image.
PyResult image_list(const std::vector<std::string>& images);
// (result, tuple of str); a failed result passes through.
PyResult result_with_diagnostics(PyResult result, const std::vector<std::string>& diagnostics);

}  // namespace kavlo::py
