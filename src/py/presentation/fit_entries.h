// Presentation.fit_report and Presentation.text_layout: the read-only fit
// facts and the text layout report of the deck, with the caller's fonts.
// Each takes the shared claim, reads the font arguments, runs the engine
// with the interpreter lock released and builds the result objects with it
// held; the document and its revision stay as they were.
#pragma once

#include "engine/autofit/fit_frames.h"
#include "engine/autofit/fit_report.h"
#include "engine/output/text_layout_report.h"
#include "py/binding/binding.h"
#include "py/presentation/presentation.h"
#include "py/slide/layout.h"

namespace kavlo::py {

// The AutofitUpdate record of an owner's update head.
AutofitUpdateRecord autofit_update_record(const engine::FitFrame& frame);
FitTrialRecord fit_trial_record(const engine::FitTrial& trial);
FitFrameReportRecord fit_frame_report_record(const engine::FitFrameReport& report);
TextFrameLayoutRecord text_frame_layout_record(const engine::TextFrameLayout& layout);

PyResult presentation_fit_report(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_text_layout(PresentationPayload& self, PyObject* args, PyObject* kwargs);

}  // namespace kavlo::py
