/*
 * Turns calls from Python into slide renders and hands the images back as bytes objects. The
 * entries at the end parse the call's arguments; four of them go on to two shared helpers, one for
 * the whole deck and one for a single slide, with a flag that adds the diagnostics. The entry with
 * format, quality and slide choice does its own work, because its option check falls between
 * converting the font arguments and reading them. In all of them a shared claim is taken before
 * the first conversion and held until the result is built, and the first step that fails decides
 * the error raised.
 */
#include "py/presentation/raster_entries.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/document/presentation.h"
#include "engine/output/raster_output.h"
#include "owners/pending.h"
#include "py/presentation/render_arguments.h"
#include "raster/raster.h"

namespace kavlo::py {

namespace {

// The `slides` argument: None (or omitted) for every slide, else a sequence
// that is not a str of non-negative ints.
Result<std::optional<std::vector<std::uint64_t>>> slides_argument(PyObject* slides) {
  // No choice is a success holding an empty optional. An empty sequence differs: it gives an
  // optional that holds an empty vector.
  if (!slides || slides == Py_None) return std::optional<std::vector<std::uint64_t>>();
  // A str is itself a sequence, so it has to be ruled out by name before the sequence check could
  // let it in.
  if (PyUnicode_Check(slides) || !PySequence_Check(slides))
    return noted(Result<std::optional<std::vector<std::uint64_t>>>(
                     argument_type_error("slides", "a sequence of int", slides)),
                 "slides");
  const Py_ssize_t count = PySequence_Size(slides);
  if (count < 0) return error_set;
  std::vector<std::uint64_t> out;
  out.reserve(static_cast<std::size_t>(count));
  // Order and duplicates are kept, so [2, 0, 2] gives {2, 0, 2}. Indices are not compared with the
  // deck's slide count here.
  for (Py_ssize_t i = 0; i < count; ++i) {
    // The sequence may be a caller's own class, so fetching an item can run Python code and fail
    // even below the size read earlier.
    PyRef item = PyRef::steal(PySequence_GetItem(slides, i));
    if (!item) return error_set;
    Result<std::uint64_t> index = arg_u64(item.get(), "slides");
    if (!index) return std::move(index).error();
    out.push_back(*index);
  }
  return std::optional<std::vector<std::uint64_t>>(std::move(out));
}

// The fonts converted and the directories read, after the entry's own
// arguments.
Result<std::vector<text::CallerFont>> caller_fonts(const FontArgumentObjects& objects) {
  // A failed conversion is passed straight through, and then no directory is read.
  return caller_fonts_of(convert_font_arguments(objects.fonts, objects.font_dir, objects.font_dirs));
}

// Every slide as a PNG and, when asked, the render's diagnostics.
PyResult all_slides(PresentationPayload& self, PyObject* dpi_object, const FontArgumentObjects& objects,
                    bool diagnostics) {
  // The claim lives until the function returns. It keeps a commit from replacing the document
  // while the interpreter lock is released and other Python threads run.
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  Result<double> dpi = dpi_argument(dpi_object);
  if (!dpi) return std::move(dpi).error();
  Result<std::vector<text::CallerFont>> fonts = caller_fonts(objects);
  if (!fonts) return std::move(fonts).error();
  // The range comes after the fonts: with a dpi of 0 and fonts that fail to convert or read, the
  // font error is the one raised.
  if (Status ok = check_dpi_range(*dpi); !ok) return std::move(ok).error();
  const engine::Presentation& document = *self.state->document;
  // The work inside uses only C++ values converted beforehand; Python objects must not be touched
  // until the lock is held again.
  auto rendered = without_gil([&] { return engine::render_all_slide_pngs(document, *fonts, *dpi); });
  if (!rendered) return owners::core_error_pending(rendered.error());
  if (!diagnostics) return image_list(rendered->images);
  return result_with_diagnostics(image_list(rendered->images), rendered->diagnostics);
}

// One slide as a PNG (None when the index names no slide) and, when asked,
// the render's diagnostics.
PyResult one_slide(PresentationPayload& self, PyObject* index_object, PyObject* dpi_object,
                   const FontArgumentObjects& objects, bool diagnostics) {
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  Result<std::uint64_t> index = arg_u64(index_object, "slide_index");
  if (!index) return std::move(index).error();
  Result<double> dpi = dpi_argument(dpi_object);
  if (!dpi) return std::move(dpi).error();
  Result<std::vector<text::CallerFont>> fonts = caller_fonts(objects);
  if (!fonts) return std::move(fonts).error();
  if (Status ok = check_dpi_range(*dpi); !ok) return std::move(ok).error();
  const engine::Presentation& document = *self.state->document;
  auto rendered =
      without_gil([&] { return engine::render_slide_png_image(document, *fonts, *index, *dpi); });
  if (!rendered) return owners::core_error_pending(rendered.error());
  // An index past the last slide is not an error: the image is absent and the call returns None,
  // or None paired with the diagnostics when those are asked for.
  PyResult image = rendered->image ? bytes_of(*rendered->image) : PyResult(py_none());
  if (!diagnostics) return image;
  return result_with_diagnostics(std::move(image), rendered->diagnostics);
}

}  // namespace

PyResult presentation_render_slides(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"dpi",   "format", "quality",  "transparent", "slides",
                                         "fonts", "font_dir", "font_dirs", nullptr};
  // Omitted arguments leave their pointers null, which the steps below rely on to choose defaults.
  PyObject *dpi_object = nullptr, *format_object = nullptr, *quality_object = nullptr,
           *transparent_object = nullptr, *slides_object = nullptr;
  FontArgumentObjects objects;
  // The leading $ makes all eight arguments keyword-only. The keywords, the O codes and the
  // pointers must stay in the same order.
  if (!parse_arguments(args, kwargs, "|$OOOOOOOO:render_slides", keywords, &dpi_object, &format_object,
                       &quality_object, &transparent_object, &slides_object, &objects.fonts, &objects.font_dir,
                       &objects.font_dirs))
    return error_set;
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  Result<double> dpi = dpi_argument(dpi_object);
  if (!dpi) return std::move(dpi).error();
  std::string format = "png";
  // Only an omitted format means "png"; an explicit None still goes through the str conversion.
  if (format_object) {
    Result<std::string> text = arg_str(format_object, "format");
    if (!text) return std::move(text).error();
    format = std::move(*text);
  }
  Result<std::optional<std::int64_t>> quality = arg_optional_i64(quality_object, "quality");
  if (!quality) return std::move(quality).error();
  bool transparent = false;
  if (transparent_object) {
    Result<bool> flag = arg_bool(transparent_object, "transparent");
    if (!flag) return std::move(flag).error();
    transparent = *flag;
  }
  auto slides = slides_argument(slides_object);
  if (!slides) return std::move(slides).error();
  // Conversion and reading are kept apart here, unlike in caller_fonts, so a font argument of the
  // wrong type is reported before a bad mix of format, quality and transparency.
  auto converted = convert_font_arguments(objects.fonts, objects.font_dir, objects.font_dirs);
  if (!converted) return std::move(converted).error();
  // The option rules come before any font directory is looked at.
  auto chosen = raster::parse_raster_format(format, *quality, transparent);
  if (!chosen) return pending(PyExc::ValueError, std::move(chosen.error()));
  Result<std::vector<text::CallerFont>> fonts = caller_fonts_of(std::move(converted));
  if (!fonts) return std::move(fonts).error();
  if (Status ok = check_dpi_range(*dpi); !ok) return std::move(ok).error();
  const engine::Presentation& document = *self.state->document;
  const raster::RasterOptions options{*dpi, *chosen};
  // An empty optional in slides asks for every slide.
  auto rendered =
      without_gil([&] { return engine::render_slide_images(document, *fonts, *slides, options); });
  if (!rendered) return owners::core_error_pending(rendered.error());
  // The result is either one string, the multi-page TIFF, or a vector with one string per image.
  // The TIFF is given up to bytes_taking, so a large file is not held twice.
  if (auto* tiff = std::get_if<std::string>(&*rendered)) return bytes_taking(std::move(*tiff));
  return image_list(std::get<std::vector<std::string>>(*rendered));
}

PyResult presentation_render_all_slides(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"dpi", "fonts", "font_dir", "font_dirs", nullptr};
  PyObject* dpi = nullptr;
  FontArgumentObjects objects;
  // Here dpi may also be passed by position, as in render_all_slides(96), while the font arguments
  // stay keyword-only. The claim is left to all_slides, so a malformed call fails before any claim
  // is taken.
  if (!parse_arguments(args, kwargs, "|O$OOO:render_all_slides", keywords, &dpi, &objects.fonts,
                       &objects.font_dir, &objects.font_dirs))
    return error_set;
  return all_slides(self, dpi, objects, false);
}

PyResult presentation_render_all_slides_with_diagnostics(PresentationPayload& self, PyObject* args,
                                                         PyObject* kwargs) {
  static const char* const keywords[] = {"dpi", "fonts", "font_dir", "font_dirs", nullptr};
  PyObject* dpi = nullptr;
  FontArgumentObjects objects;
  if (!parse_arguments(args, kwargs, "|O$OOO:render_all_slides_with_diagnostics", keywords, &dpi, &objects.fonts,
                       &objects.font_dir, &objects.font_dirs))
    return error_set;
  // With the flag set the caller gets a pair: the list of images and a tuple of str.
  return all_slides(self, dpi, objects, true);
}

PyResult presentation_render_slide_to_png(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"slide_index", "dpi", "fonts", "font_dir", "font_dirs", nullptr};
  PyObject *index = nullptr, *dpi = nullptr;
  FontArgumentObjects objects;
  // The slide index is required and comes first, so render_slide_to_png(0, 96) renders the first
  // slide at 96 dpi.
  if (!parse_arguments(args, kwargs, "O|O$OOO:render_slide_to_png", keywords, &index, &dpi, &objects.fonts,
                       &objects.font_dir, &objects.font_dirs))
    return error_set;
  return one_slide(self, index, dpi, objects, false);
}

PyResult presentation_render_slide_to_png_with_diagnostics(PresentationPayload& self, PyObject* args,
                                                           PyObject* kwargs) {
  static const char* const keywords[] = {"slide_index", "dpi", "fonts", "font_dir", "font_dirs", nullptr};
  PyObject *index = nullptr, *dpi = nullptr;
  FontArgumentObjects objects;
  if (!parse_arguments(args, kwargs, "O|O$OOO:render_slide_to_png_with_diagnostics", keywords, &index, &dpi,
                       &objects.fonts, &objects.font_dir, &objects.font_dirs))
    return error_set;
  return one_slide(self, index, dpi, objects, true);
}

}  // namespace kavlo::py
