// The text layout, fit and autofit records.
#include "py/slide/layout.h"

namespace kavlo::py {

const ClassDef& bounding_box_class() {
  using R = BoundingBoxRecord;
  static const ClassDef def = Class<R>("BoundingBox")
                                  .field<&R::x>("x")
                                  .field<&R::y>("y")
                                  .field<&R::width>("width")
                                  .field<&R::height>("height")
                                  .value_compare()
                                  .build();
  return def;
}

const ClassDef& text_line_layout_class() {
  using R = TextLineLayoutRecord;
  static const ClassDef def = Class<R>("TextLineLayout")
                                  .field<&R::paragraph_index>("paragraph_index")
                                  .field<&R::text>("text")
                                  .field<&R::bounds>("bounds")
                                  .field<&R::baseline>("baseline")
                                  .field<&R::font_size>("font_size")
                                  .value_compare()
                                  .build();
  return def;
}

const ClassDef& text_frame_layout_class() {
  using R = TextFrameLayoutRecord;
  static const ClassDef def = Class<R>("TextFrameLayout")
                                  .field<&R::diagnostics>("diagnostics")
                                  .field<&R::slide_index>("slide_index")
                                  .field<&R::shape_id>("shape_id")
                                  .field<&R::name>("name")
                                  .field<&R::autofit>("autofit")
                                  .field<&R::frame>("frame")
                                  .field<&R::usable>("usable")
                                  .field<&R::font_scale>("font_scale")
                                  .field<&R::height>("height")
                                  .field<&R::overflow>("overflow")
                                  .field<&R::lines>("lines")
                                  .value_compare()
                                  .build();
  return def;
}

const ClassDef& autofit_update_class() {
  using R = AutofitUpdateRecord;
  static const ClassDef def = Class<R>("AutofitUpdate", "Historical snapshot, never a mutable native owner selector.")
                                  .field<&R::owner_part>("owner_part")
                                  .field<&R::child_path>("child_path")
                                  .field<&R::name>("name")
                                  .field<&R::owner_kind>("owner_kind")
                                  .field<&R::slide_index>("slide_index")
                                  .field<&R::shape_id>("shape_id")
                                  .field<&R::cell>("cell")
                                  .field<&R::mode>("mode")
                                  .field<&R::status>("status")
                                  .field<&R::font_scale>("font_scale")
                                  .field<&R::line_spacing_reduction>("line_spacing_reduction")
                                  .field<&R::point_size>("point_size")
                                  .field<&R::old_bounds>("old_bounds")
                                  .field<&R::new_bounds>("new_bounds")
                                  .field<&R::changed>("changed")
                                  .field<&R::diagnostics>("diagnostics")
                                  .value_compare()
                                  .build();
  return def;
}

const ClassDef& autofit_refresh_result_class() {
  using R = AutofitRefreshResultRecord;
  static const ClassDef def = Class<R>("AutofitRefreshResult")
                                  .field<&R::changed>("changed")
                                  .field<&R::updates>("updates")
                                  .field<&R::diagnostics>("diagnostics")
                                  .value_compare()
                                  .build();
  return def;
}

const ClassDef& fit_trial_class() {
  using R = FitTrialRecord;
  static const ClassDef def = Class<R>("FitTrial", "One shared solver trial. Dimensions and heights are in points.")
                                  .field<&R::usable>("usable")
                                  .field<&R::physical_height>("physical_height")
                                  .field<&R::line_advance_height>("line_advance_height")
                                  .field<&R::font_scale>("font_scale")
                                  .field<&R::width_fits>("width_fits")
                                  .field<&R::fits>("fits")
                                  .value_compare()
                                  .build();
  return def;
}

const ClassDef& fit_frame_report_class() {
  using R = FitFrameReportRecord;
  static const ClassDef def =
      Class<R>("FitFrameReport", "Read-only physical owner facts from the common native fit provider.")
          .field<&R::update>("update")
          .field<&R::context>("context")
          .field<&R::overflow>("overflow")
          .field<&R::needed_scale>("needed_scale")
          .field<&R::needed_reduction>("needed_reduction")
          .field<&R::measured_font_scale>("measured_font_scale")
          .field<&R::current_line_spacing_reduction>("current_line_spacing_reduction")
          .field<&R::quantized_trial>("quantized_trial")
          .field<&R::persisted_trial>("persisted_trial")
          .value_compare()
          .build();
  return def;
}

const ClassDef& fit_report_class() {
  using R = FitReportRecord;
  static const ClassDef def = Class<R>("FitReport")
                                  .field<&R::frames>("frames")
                                  .field<&R::diagnostics>("diagnostics")
                                  .value_compare()
                                  .build();
  return def;
}

PyRef make_bounding_box(BoundingBoxRecord record) {
  return new_object<BoundingBoxRecord>(bounding_box_class(), std::move(record));
}
PyRef make_text_line_layout(TextLineLayoutRecord record) {
  return new_object<TextLineLayoutRecord>(text_line_layout_class(), std::move(record));
}
PyRef make_text_frame_layout(TextFrameLayoutRecord record) {
  return new_object<TextFrameLayoutRecord>(text_frame_layout_class(), std::move(record));
}
PyRef make_autofit_update(AutofitUpdateRecord record) {
  return new_object<AutofitUpdateRecord>(autofit_update_class(), std::move(record));
}
PyRef make_autofit_refresh_result(AutofitRefreshResultRecord record) {
  return new_object<AutofitRefreshResultRecord>(autofit_refresh_result_class(), std::move(record));
}
PyRef make_fit_trial(FitTrialRecord record) {
  return new_object<FitTrialRecord>(fit_trial_class(), std::move(record));
}
PyRef make_fit_frame_report(FitFrameReportRecord record) {
  return new_object<FitFrameReportRecord>(fit_frame_report_class(), std::move(record));
}
PyRef make_fit_report(FitReportRecord record) {
  return new_object<FitReportRecord>(fit_report_class(), std::move(record));
}

PyRef to_python(const BoundingBoxRecord& record) { return make_bounding_box(record); }
PyRef to_python(const TextLineLayoutRecord& record) { return make_text_line_layout(record); }
PyRef to_python(const AutofitUpdateRecord& record) { return make_autofit_update(record); }
PyRef to_python(const FitTrialRecord& record) { return make_fit_trial(record); }
PyRef to_python(const FitFrameReportRecord& record) { return make_fit_frame_report(record); }

Status register_layout_classes(PyObject* module) {
  for (const ClassDef* cls : {&bounding_box_class(), &text_line_layout_class(), &text_frame_layout_class(),
                              &autofit_update_class(), &autofit_refresh_result_class(), &fit_trial_class(),
                              &fit_frame_report_class(), &fit_report_class()}) {
    if (Status status = register_class(module, *cls); !status) return status;
  }
  return {};
}

}  // namespace kavlo::py
