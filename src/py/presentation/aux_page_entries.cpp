/*
 * Turns a deck's notes and handout pages into PDF bytes or lists of PNG images. The public
 * functions at the end mostly choose a format string and a diagnostics flag, then hand over to
 * shared helpers: one writes notes as PDF, another renders images of either page kind, while the
 * handout PDF does its work in place. Arguments are converted in a fixed order, which decides the
 * exception raised when several are wrong. Python objects are turned into C++ values before the
 * lock is released, and results are wrapped after it is held again.
 */
#include "py/presentation/aux_page_entries.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/output/aux_page_output.h"
#include "engine/output/handout_pages.h"
#include "engine/document/presentation.h"
#include "owners/pending.h"
#include "py/presentation/render_arguments.h"

namespace kavlo::py {

namespace {

// This must stay a count that has a handout layout, or a call that omits slides_per_page would
// fail with the ValueError below.
constexpr std::uint64_t kDefaultSlidesPerPage = 6;

// `slides_per_page`: an integer from 0 to 255.
Result<std::uint64_t> slides_per_page_argument(PyObject* value) {
  // Null means the argument was omitted; an explicit None goes on to the integer conversion
  // instead.
  if (value == nullptr) return kDefaultSlidesPerPage;
  Result<std::uint64_t> count = arg_u64(value, "slides_per_page");
  if (!count) return std::move(count).error();
  // Only the byte range is checked here. 256 raises OverflowError at once, while 5 or 0 passes and
  // is refused later with a ValueError by parse_slides_per_page.
  if (*count > 255) return pending(PyExc::OverflowError, "unsigned byte integer is greater than maximum");
  return *count;
}

// The handout layout of a slides-per-page count.
Result<std::size_t> parse_slides_per_page(std::uint64_t count) {
  // The value returned is the engine's layout index, not the slide count, and the two must not be
  // swapped when calling the renderers.
  const std::optional<std::size_t> layout = engine::handout_layout_index(count);
  if (!layout)
    return pending(PyExc::ValueError, "slides_per_page must be 1, 2, 3, 4, 6, or 9, got " + std::to_string(count));
  return *layout;
}

// Serves both notes PDF entry points; the flag decides whether Python gets plain bytes or the
// bytes paired with diagnostics.
PyResult notes_pdf(PresentationPayload& self, const FontArgumentObjects& objects, bool with_diagnostics) {
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  auto converted = convert_font_arguments(objects.fonts, objects.font_dir, objects.font_dirs);
  if (!converted) return std::move(converted).error();
  Result<std::vector<text::CallerFont>> fonts = caller_fonts_of(std::move(converted));
  if (!fonts) return std::move(fonts).error();
  const engine::Presentation& document = *self.state->document;
  // With no caller fonts and no diagnostics wanted, a simpler engine call returns the bytes
  // directly. Either need leads to write_notes_pdf, whose result carries both bytes and
  // diagnostics.
  if (!with_diagnostics && fonts->empty()) {
    auto written = without_gil([&] { return engine::render_notes_pdf_document(document); });
    if (!written) return core_error_pending(written.error());
    return bytes_taking(std::move(*written));
  }
  auto written = without_gil([&] { return engine::write_notes_pdf(document, *fonts); });
  if (!written) return core_error_pending(written.error());
  if (!with_diagnostics) return bytes_taking(std::move(written->bytes));
  // Moving the bytes out leaves the diagnostics field intact, so the order in which the two
  // arguments are evaluated does not matter.
  return result_with_diagnostics(bytes_taking(std::move(written->bytes)), written->diagnostics);
}

// Notes pages (no layout) or handout pages as PNG images.
PyResult page_images(PresentationPayload& self, PyObject* slides_per_page, bool handouts, PyObject* dpi,
                     const FontArgumentObjects& objects, bool diagnostics) {
  // The claim is taken before any conversion and lasts until return, so it covers the time when
  // the render runs without the interpreter lock.
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  std::uint64_t count = kDefaultSlidesPerPage;
  // For notes pages slides_per_page is never looked at, and the default count goes unused.
  if (handouts) {
    Result<std::uint64_t> converted = slides_per_page_argument(slides_per_page);
    if (!converted) return std::move(converted).error();
    count = *converted;
  }
  // Only the conversion happens here; the range is checked after the fonts are loaded, so a font
  // error is reported ahead of an out-of-range dpi.
  Result<double> resolution = dpi_argument(dpi);
  if (!resolution) return std::move(resolution).error();
  auto converted = convert_font_arguments(objects.fonts, objects.font_dir, objects.font_dirs);
  if (!converted) return std::move(converted).error();
  std::size_t layout = 0;
  // The layout lookup waits until the font arguments are converted. With slides_per_page=5 and a
  // malformed fonts value, the fonts error is raised; with slides_per_page=300, the OverflowError
  // from the earlier step wins.
  if (handouts) {
    Result<std::size_t> parsed = parse_slides_per_page(count);
    if (!parsed) return std::move(parsed).error();
    layout = *parsed;
  }
  Result<std::vector<text::CallerFont>> fonts = caller_fonts_of(std::move(converted));
  if (!fonts) return std::move(fonts).error();
  if (Status ok = check_dpi_range(*resolution); !ok) return std::move(ok).error();
  const engine::Presentation& document = *self.state->document;
  const double at = *resolution;
  // The lambda captures by reference, which works because the call finishes before these locals go
  // away. Both branches must yield the same result type, and `layout` keeps its 0 unused for
  // notes.
  auto rendered = without_gil([&] {
    return handouts ? engine::render_handout_png(document, layout, *fonts, at)
                    : engine::render_notes_png(document, *fonts, at);
  });
  if (!rendered) return core_error_pending(rendered.error());
  // Diagnostics are dropped here when the caller did not ask for them; the render itself is the
  // same either way.
  if (!diagnostics) return image_list(rendered->images);
  return result_with_diagnostics(image_list(rendered->images), rendered->diagnostics);
}

// The caller's format must describe four objects in the order of `keywords`, and the name after
// its colon is the one Python shows in argument errors.
PyResult notes_images(PresentationPayload& self, PyObject* args, PyObject* kwargs, const char* format,
                      bool diagnostics) {
  static const char* const keywords[] = {"dpi", "fonts", "font_dir", "font_dirs", nullptr};
  PyObject* dpi = nullptr;
  FontArgumentObjects objects;
  if (!parse_arguments(args, kwargs, format, keywords, &dpi, &objects.fonts, &objects.font_dir, &objects.font_dirs))
    return error_set;
  // The null slides_per_page goes with `false` for handouts, so it is never converted.
  return page_images(self, nullptr, false, dpi, objects, diagnostics);
}

// Here the format must describe five objects, with slides_per_page ahead of dpi, so
// render_all_handouts(4, 150) means four slides a page at 150 dpi.
PyResult handout_images(PresentationPayload& self, PyObject* args, PyObject* kwargs, const char* format,
                        bool diagnostics) {
  static const char* const keywords[] = {"slides_per_page", "dpi", "fonts", "font_dir", "font_dirs", nullptr};
  PyObject* slides_per_page = nullptr;
  PyObject* dpi = nullptr;
  FontArgumentObjects objects;
  if (!parse_arguments(args, kwargs, format, keywords, &slides_per_page, &dpi, &objects.fonts, &objects.font_dir,
                       &objects.font_dirs))
    return error_set;
  return page_images(self, slides_per_page, true, dpi, objects, diagnostics);
}

}  // namespace

// All arguments are keyword only; the result is a bytes object alone.
PyResult presentation_to_notes_pdf(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"fonts", "font_dir", "font_dirs", nullptr};
  FontArgumentObjects objects;
  if (!parse_arguments(args, kwargs, "|$OOO:to_notes_pdf", keywords, &objects.fonts, &objects.font_dir,
                       &objects.font_dirs))
    return error_set;
  return notes_pdf(self, objects, false);
}

// Differs from the plain variant in its return value, and it always takes the write_notes_pdf
// route, even without caller fonts.
PyResult presentation_to_notes_pdf_with_diagnostics(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"fonts", "font_dir", "font_dirs", nullptr};
  FontArgumentObjects objects;
  if (!parse_arguments(args, kwargs, "|$OOO:to_notes_pdf_with_diagnostics", keywords, &objects.fonts,
                       &objects.font_dir, &objects.font_dirs))
    return error_set;
  return notes_pdf(self, objects, true);
}

// The count may be given by position, the fonts by keyword only. There is no dpi and no
// diagnostics variant, so the work is done here and not in a shared helper.
PyResult presentation_to_handout_pdf(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"slides_per_page", "fonts", "font_dir", "font_dirs", nullptr};
  PyObject* slides_per_page = nullptr;
  FontArgumentObjects objects;
  if (!parse_arguments(args, kwargs, "|O$OOO:to_handout_pdf", keywords, &slides_per_page, &objects.fonts,
                       &objects.font_dir, &objects.font_dirs))
    return error_set;
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  Result<std::uint64_t> count = slides_per_page_argument(slides_per_page);
  if (!count) return std::move(count).error();
  auto converted = convert_font_arguments(objects.fonts, objects.font_dir, objects.font_dirs);
  if (!converted) return std::move(converted).error();
  // The layout is looked up between font conversion and font loading, as in page_images, so the
  // same mistakes raise the same exceptions for PDF and images.
  Result<std::size_t> layout = parse_slides_per_page(*count);
  if (!layout) return std::move(layout).error();
  Result<std::vector<text::CallerFont>> fonts = caller_fonts_of(std::move(converted));
  if (!fonts) return std::move(fonts).error();
  const engine::Presentation& document = *self.state->document;
  const std::size_t chosen = *layout;
  auto written = without_gil([&] { return engine::write_handout_pdf(document, chosen, *fonts); });
  if (!written) return core_error_pending(written.error());
  // write_handout_pdf gives the bytes themselves, unlike write_notes_pdf, whose result has a
  // separate `bytes` field.
  return bytes_taking(std::move(*written));
}

// The single `O` before `$` lets dpi be positional; the three font arguments stay keyword only.
PyResult presentation_render_all_notes(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  return notes_images(self, args, kwargs, "|O$OOO:render_all_notes", false);
}

// The format takes the same arguments as the plain variant and differs only in the name used in
// errors; `true` adds the diagnostics to the image list.
PyResult presentation_render_all_notes_with_diagnostics(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  return notes_images(self, args, kwargs, "|O$OOO:render_all_notes_with_diagnostics", true);
}

// Two `O`s before `$` let slides_per_page and dpi be positional.
PyResult presentation_render_all_handouts(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  return handout_images(self, args, kwargs, "|OO$OOO:render_all_handouts", false);
}

// Keep this argument format in step with the plain variant, since both are parsed against the same
// keyword list in handout_images.
PyResult presentation_render_all_handouts_with_diagnostics(PresentationPayload& self, PyObject* args,
                                                           PyObject* kwargs) {
  return handout_images(self, args, kwargs, "|OO$OOO:render_all_handouts_with_diagnostics", true);
}

}  // namespace kavlo::py
