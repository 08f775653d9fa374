/*
 * Answers two read-only questions about a deck, how its text frames fit and how their lines are
 * laid out, and turns the engine's answers into Python objects. Both entry points follow the same
 * order: parse, claim, convert the fonts, run the engine without the interpreter lock, then
 * convert the result with the lock held. The conversion goes through plain C++ records built by
 * the small functions above the entry points, and the fit report nests them: a frame report holds
 * an update record and up to two trial records.
 */
#include "py/presentation/fit_entries.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/document/presentation.h"
#include "owners/pending.h"
#include "py/binding/arguments.h"
#include "py/binding/font_arguments.h"

namespace kavlo::py {

namespace {

using CallerFonts = std::optional<std::vector<text::CallerFont>>;

// Any mode other than the two named ones reads as "none", so a further engine mode needs its own
// case here to be told apart.
std::string mode_word(std::uint8_t mode) {
  switch (mode) {
    case engine::kFitModeNormal: return "normal";
    case engine::kFitModeShape: return "shape";
    default: return "none";
  }
}

BoundingBoxRecord box_record(const scene::PageRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// Keeps an absent value absent instead of turning it into 0. The cast does no range check, so it
// counts on non-negative engine values: 90000 stays 90000.
std::optional<std::uint32_t> unsigned_of(const std::optional<std::int32_t>& value) {
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// The caller font list of the keyword-only font arguments, or the pending
// error.
Result<std::vector<text::CallerFont>> caller_fonts_of(PyObject* fonts, PyObject* font_dir, PyObject* font_dirs) {
  // Conversion runs in two steps, and the converted form is moved into the second, so it must not
  // be used again afterwards. Either step can end with a pending error.
  auto converted = convert_font_arguments(fonts, font_dir, font_dirs);
  if (!converted) return std::move(converted).error();
  Result<CallerFonts> read = read_font_arguments(std::move(*converted));
  if (!read) return std::move(read).error();
  // An absent list becomes an empty one, so the engine receives a plain vector whether or not the
  // caller named fonts.
  return read->has_value() ? std::move(**read) : std::vector<text::CallerFont>{};
}

}  // namespace

// Copies the frame field by field and leaves it unchanged. Only the mode, turned into a word, and
// the two scale values, turned unsigned, change form on the way.
AutofitUpdateRecord autofit_update_record(const engine::FitFrame& frame) {
  AutofitUpdateRecord record;
  record.owner_part = frame.owner_part;
  record.child_path = frame.child_path;
  record.name = frame.name;
  record.owner_kind = frame.owner_kind;
  record.slide_index = frame.slide_index;
  record.shape_id = frame.shape_id;
  record.cell = frame.cell;
  record.mode = mode_word(frame.mode);
  record.status = frame.status;
  record.font_scale = unsigned_of(frame.font_scale);
  record.line_spacing_reduction = unsigned_of(frame.line_spacing_reduction);
  record.point_size = frame.point_size;
  record.old_bounds = frame.old_bounds;
  record.new_bounds = frame.new_bounds;
  record.changed = frame.changed;
  record.diagnostics = frame.diagnostics;
  return record;
}

// The record is filled by position, so this order must follow the field order of FitTrialRecord;
// two neighbours of the same type could be swapped without a compile error.
FitTrialRecord fit_trial_record(const engine::FitTrial& trial) {
  return FitTrialRecord{box_record(trial.usable), trial.physical_height, trial.line_advance_height, trial.font_scale,
                        trial.width_fits, trial.fits};
}

// needed_scale and needed_reduction go through the unsigned conversion, while the measured scale
// and the current reduction are copied as they are.
FitFrameReportRecord fit_frame_report_record(const engine::FitFrameReport& report) {
  FitFrameReportRecord record;
  record.update = autofit_update_record(report.update);
  record.context = report.context;
  record.overflow = report.overflow;
  record.needed_scale = unsigned_of(report.needed_scale);
  record.needed_reduction = unsigned_of(report.needed_reduction);
  record.measured_font_scale = report.measured_font_scale;
  record.current_line_spacing_reduction = report.current_line_spacing_reduction;
  // Each trial is copied only when the engine made one; otherwise the record's field keeps its
  // initial state.
  if (report.quantized_trial) record.quantized_trial = fit_trial_record(*report.quantized_trial);
  if (report.persisted_trial) record.persisted_trial = fit_trial_record(*report.persisted_trial);
  return record;
}

TextFrameLayoutRecord text_frame_layout_record(const engine::TextFrameLayout& layout) {
  TextFrameLayoutRecord record;
  record.diagnostics = layout.diagnostics;
  record.slide_index = layout.slide_index;
  record.shape_id = layout.shape_id;
  record.name = layout.name;
  record.autofit = layout.autofit;
  record.frame = box_record(layout.frame);
  record.usable = box_record(layout.usable);
  record.font_scale = layout.font_scale;
  record.height = layout.height;
  record.overflow = layout.overflow;
  record.lines.reserve(layout.lines.size());
  // Lines keep the engine's order, and each carries its paragraph index, so several lines with the
  // same index belong to one wrapped paragraph.
  for (const render::TextLine& line : layout.lines)
    record.lines.push_back(TextLineLayoutRecord{line.paragraph_index, line.text,
                                                BoundingBoxRecord{line.x, line.y, line.width, line.height},
                                                line.baseline, line.font_size});
  return record;
}

PyResult presentation_fit_report(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"fonts", "font_dir", "font_dirs", nullptr};
  PyObject* fonts = nullptr;
  PyObject* font_dir = nullptr;
  PyObject* font_dirs = nullptr;
  if (!parse_arguments(args, kwargs, "|$OOO:fit_report", keywords, &fonts, &font_dir, &font_dirs)) return error_set;
  // Taken before the font arguments are converted and held to the end, so it spans both the
  // conversion and the engine run.
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  Result<std::vector<text::CallerFont>> list = caller_fonts_of(fonts, font_dir, font_dirs);
  if (!list) return std::move(list).error();
  const engine::Presentation& document = *self.state->document;
  // The font list is moved into the engine and is spent after this call. The document is only
  // borrowed, which is why the claim has to outlast the run.
  auto report = without_gil([&] { return engine::build_fit_report(document, std::move(*list)); });
  if (!report) return core_error_pending(report.error());
  FitReportRecord record;
  record.frames.reserve(report->frames.size());
  // All frames are turned into C++ records first; a single call then builds the Python report from
  // them.
  for (const engine::FitFrameReport& frame : report->frames) record.frames.push_back(fit_frame_report_record(frame));
  record.diagnostics = std::move(report->diagnostics);
  PyRef object = make_fit_report(std::move(record));
  if (!object) return error_set;
  return object;
}

// Works like presentation_fit_report, but takes a width factor as well and returns a tuple with
// one object per frame instead of a single report.
PyResult presentation_text_layout(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"width_factor", "fonts", "font_dir", "font_dirs", nullptr};
  PyObject* width_factor = nullptr;
  PyObject* fonts = nullptr;
  PyObject* font_dir = nullptr;
  PyObject* font_dirs = nullptr;
  if (!parse_arguments(args, kwargs, "|$OOOO:text_layout", keywords, &width_factor, &fonts, &font_dir, &font_dirs))
    return error_set;
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  // An omitted width_factor means 1.0. A given number is passed on as read, with no range check at
  // this level.
  double factor = 1.0;
  if (width_factor) {
    // Converted before the fonts, so when both are bad the error is about width_factor.
    Result<double> read = arg_f64(width_factor, "width_factor");
    if (!read) return std::move(read).error();
    factor = *read;
  }
  Result<std::vector<text::CallerFont>> list = caller_fonts_of(fonts, font_dir, font_dirs);
  if (!list) return std::move(list).error();
  const engine::Presentation& document = *self.state->document;
  auto frames = without_gil([&] { return engine::build_text_layout(document, std::move(*list), factor); });
  if (!frames) return core_error_pending(frames.error());
  std::vector<PyRef> items;
  items.reserve(frames->size());
  for (const engine::TextFrameLayout& frame : *frames) {
    PyRef object = make_text_frame_layout(text_frame_layout_record(frame));
    // The constructor has already set the Python error, so error_set only passes it on; the
    // objects collected so far go away with the vector.
    if (!object) return error_set;
    items.push_back(std::move(object));
  }
  PyRef tuple = tuple_of(std::move(items));
  if (!tuple) return error_set;
  return tuple;
}

}  // namespace kavlo::py
