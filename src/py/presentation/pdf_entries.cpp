/*
 * Renders a deck's slides to PDF bytes for Python, plain, with diagnostics or in an archival
 * profile. The two plain entries only parse their arguments and share one helper, which claims the
 * deck, converts the font arguments, reads the fonts and then renders. The archival entry follows
 * the same path and adds the choice of profile. The claim is taken before the caller's arguments
 * are converted and lasts until the result is made, so the document stays put while the render
 * runs without the interpreter lock.
 */
#include "py/presentation/pdf_entries.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/output/pdf_output.h"
#include "engine/document/presentation.h"
#include "owners/pending.h"
#include "py/presentation/render_arguments.h"

namespace kavlo::py {

namespace {

using CallerFonts = std::optional<std::vector<text::CallerFont>>;

// The plain PDF and, when asked, its diagnostics, with the claim held.
PyResult plain_pdf(PresentationPayload& self, const FontArgumentObjects& objects, bool with_diagnostics) {
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  auto converted = convert_font_arguments(objects.fonts, objects.font_dir, objects.font_dirs);
  if (!converted) return std::move(converted).error();
  Result<CallerFonts> fonts = read_font_arguments(std::move(*converted));
  if (!fonts) return std::move(fonts).error();
  const engine::Presentation& document = *self.state->document;
  // Without caller fonts and without diagnostics the engine's simpler call does, and its bytes are
  // the whole result. Either of the two leads to write_slides_pdf below, which takes the font list
  // and returns diagnostics too.
  if (!with_diagnostics && !fonts->has_value()) {
    auto written = without_gil([&] { return engine::render_pdf_document(document); });
    if (!written) return core_error_pending(written.error());
    return bytes_taking(std::move(*written));
  }
  const std::vector<text::CallerFont> none;
  // Binds to the caller's fonts or to the empty list without copying. `none` is a named variable
  // so that the reference stays valid through the render.
  const std::vector<text::CallerFont>& list = fonts->has_value() ? **fonts : none;
  auto written = without_gil([&] { return engine::write_slides_pdf(document, list); });
  if (!written) return core_error_pending(written.error());
  if (!with_diagnostics) return bytes_taking(std::move(written->bytes));
  return result_with_diagnostics(bytes_taking(std::move(written->bytes)), written->diagnostics);
}

}  // namespace

PyResult presentation_to_pdf(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"fonts", "font_dir", "font_dirs", nullptr};
  FontArgumentObjects objects;
  if (!parse_arguments(args, kwargs, "|$OOO:to_pdf", keywords, &objects.fonts, &objects.font_dir,
                       &objects.font_dirs))
    return error_set;
  return plain_pdf(self, objects, false);
}

PyResult presentation_to_pdf_with_diagnostics(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"fonts", "font_dir", "font_dirs", nullptr};
  FontArgumentObjects objects;
  if (!parse_arguments(args, kwargs, "|$OOO:to_pdf_with_diagnostics", keywords, &objects.fonts, &objects.font_dir,
                       &objects.font_dirs))
    return error_set;
  return plain_pdf(self, objects, true);
}

PyResult presentation_to_pdfa(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"profile", "fonts", "font_dir", "font_dirs", nullptr};
  PyObject* profile = nullptr;
  FontArgumentObjects objects;
  if (!parse_arguments(args, kwargs, "|O$OOO:to_pdfa", keywords, &profile, &objects.fonts, &objects.font_dir,
                       &objects.font_dirs))
    return error_set;
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  // Stands when `profile` is left out, since the parser then keeps the pointer null. The format
  // lets `profile` be given by position and the font arguments by keyword only.
  std::string profile_text = "pdfa-2b";
  if (profile) {
    Result<std::string> text = arg_str(profile, "profile");
    if (!text) return std::move(text).error();
    profile_text = std::move(*text);
  }
  auto converted = convert_font_arguments(objects.fonts, objects.font_dir, objects.font_dirs);
  if (!converted) return std::move(converted).error();
  // The profile is checked before any font directory is looked at.
  pdf::PdfProfile chosen = pdf::PdfProfile::Pdfa2b;
  // The match is exact, so "PDFA-3B" is refused. `chosen` already holds the 2b profile, which is
  // why that name needs no assignment.
  if (profile_text == "pdfa-3b") {
    chosen = pdf::PdfProfile::Pdfa3b;
  } else if (profile_text != "pdfa-2b") {
    return pending(PyExc::ValueError, "profile must be pdfa-2b or pdfa-3b");
  }
  Result<CallerFonts> fonts = read_font_arguments(std::move(*converted));
  if (!fonts) return std::move(fonts).error();
  const engine::Presentation& document = *self.state->document;
  const std::vector<text::CallerFont> none;
  const std::vector<text::CallerFont>& list = fonts->has_value() ? **fonts : none;
  auto written = without_gil([&] { return engine::write_slides_pdfa(document, list, chosen); });
  if (!written) return core_error_pending(written.error());
  return bytes_taking(std::move(*written));
}

}  // namespace kavlo::py
