// Presentation.refresh_autofit: every stored autofit value of the deck
// recomputed and written with the interpreter lock released under the
// exclusive claim, published once. Handles keep their paths and the
// revision stays, as for the other in-place publications.
#include "py/presentation/autofit_entries.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/autofit/autofit_authoring.h"
#include "engine/document/presentation.h"
#include "owners/pending.h"
#include "py/binding/arguments.h"
#include "py/binding/font_arguments.h"
#include "py/presentation/fit_entries.h"
#include "py/slide/layout.h"

namespace kavlo::py {

PyResult presentation_refresh_autofit(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"fonts", "font_dir", "font_dirs", nullptr};
  PyObject* fonts = nullptr;
  PyObject* font_dir = nullptr;
  PyObject* font_dirs = nullptr;
  // The `$` comes before all three names, so each font argument is optional and keyword only.
  if (!parse_arguments(args, kwargs, "|$OOO:refresh_autofit", keywords, &fonts, &font_dir, &font_dirs))
    return error_set;
  auto claim = claim_exclusive(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  auto converted = convert_font_arguments(fonts, font_dir, font_dirs);
  if (!converted) return std::move(converted).error();
  // Conversion comes first and its result is moved into the read, so `converted` is spent after
  // this line.
  auto read = read_font_arguments(std::move(*converted));
  if (!read) return std::move(read).error();
  // The read yields an optional inside a Result, hence the double dereference; no font arguments
  // becomes an empty list.
  std::vector<text::CallerFont> caller_fonts = read->has_value() ? std::move(**read) : std::vector<text::CallerFont>{};
  // This is a reference to the live document, not a clone, so the claim must last through the
  // unlocked call below.
  engine::Presentation& live = *self.state->document;
  auto refreshed = without_gil([&] { return engine::refresh_autofit_parts(live, std::move(caller_fonts)); });
  if (!refreshed) return core_error_pending(refreshed.error());
  // The record is built only after the lambda has returned and the interpreter lock is held again,
  // since the result becomes a Python object.
  AutofitRefreshResultRecord record;
  record.changed = refreshed->changed;
  record.updates.reserve(refreshed->updates.size());
  // One record is added per frame, in the order the engine reported them.
  for (const engine::FitFrame& frame : refreshed->updates) record.updates.push_back(autofit_update_record(frame));
  record.diagnostics = std::move(refreshed->diagnostics);
  PyRef object = make_autofit_refresh_result(std::move(record));
  // A null object means the Python exception is already set.
  if (!object) return error_set;
  return object;
}

}  // namespace kavlo::py
