// The text layout, fit and autofit records.
#include "py/slide/layout.h"

namespace kavlo::py {

// Describes eight record structs to Python as value-comparable classes and turns filled records
// into Python objects. Each accessor builds one class definition from a docstring and a chain of
// member pointers, keeps it in a function-local static and returns a reference to it. The make
// functions pair a record with its accessor's definition and hand both to `new_object`, while the
// `to_python` overloads copy a const record and go through the same make functions.
// `register_layout_classes` walks the same accessors to add the classes to a module, so
// registration and object creation share one definition per class.
const ClassDef& bounding_box_class() {
  using R = BoundingBoxRecord;
  // The static is built on the first call and reused afterwards, so every caller gets the same
  // address. C++ makes that first initialisation thread-safe. Each field is bound through a
  // pointer to member, so renaming a struct member breaks the build here, while the quoted name is
  // what Python code sees and can stay as it is.
  static const ClassDef def = Class<R>("BoundingBox", "A rectangle in points: its top-left corner (`x`, `y`) on the slide and its size. Boxes compare "
      "equal by value.")
                                  .field<&R::x>("x", "The left edge in points from the slide's left edge.")
                                  .field<&R::y>("y", "The top edge in points from the slide's top edge.")
                                  .field<&R::width>("width", "The width in points.")
                                  .field<&R::height>("height", "The height in points.")
                                  .value_compare()
                                  .build();
  // Returning a reference is sound because the static lives until the program ends; a plain local
  // would leave callers with a dangling reference.
  return def;
}

// Positions here are measured from the slide, not from the text frame: `baseline` is a distance
// from the slide's top edge. A line whose box starts at y 100 with its baseline 12 points lower
// therefore has a baseline of 112, not 12.
const ClassDef& text_line_layout_class() {
  using R = TextLineLayoutRecord;
  static const ClassDef def = Class<R>("TextLineLayout", "One laid-out line of text in a text frame, from `Presentation.text_layout`.")
                                  .field<&R::paragraph_index>("paragraph_index", "The zero-based index of the paragraph the line belongs to.")
                                  .field<&R::text>("text", "The text on the line.")
                                  .field<&R::bounds>("bounds", "The line's box, a `BoundingBox` in points.")
                                  .field<&R::baseline>("baseline", "The baseline's distance from the slide's top edge, in points.")
                                  .field<&R::font_size>("font_size", "The largest font size on the line, in points, after any autofit scaling.")
                                  .value_compare()
                                  .build();
  return def;
}

// Two boxes are kept because overflow is judged against `usable`, not `frame`. With a frame 100
// points tall and margins of 4 at top and bottom, the usable height is 92, so text 95 points high
// counts as overflowing although it is shorter than the frame.
const ClassDef& text_frame_layout_class() {
  using R = TextFrameLayoutRecord;
  // `font_scale` is a fraction in this class, whereas `AutofitUpdate` gives its own `font_scale`
  // in thousandths of a percent. Text shrunk to 90% reads 0.9 here and 90000 there, so the two
  // must be converted before they are compared.
  static const ClassDef def = Class<R>("TextFrameLayout", "How the text of one text frame lays out, from `Presentation.text_layout`.")
                                  .field<&R::diagnostics>("diagnostics", "What the layout could not do exactly (missing fonts and the like), as a list of `str`.")
                                  .field<&R::slide_index>("slide_index", "The zero-based index of the slide.")
                                  .field<&R::shape_id>("shape_id", "The id of the shape holding the text, or `None` for text that is no shape's.")
                                  .field<&R::name>("name", "The shape's name, or `None`.")
                                  .field<&R::autofit>("autofit", "The frame's autofit: \"none\", \"normal\" (shrink text on overflow) or \"shape\" (resize shape to fit "
                                      "text).")
                                  .field<&R::frame>("frame", "The frame's box, a `BoundingBox` in points.")
                                  .field<&R::usable>("usable", "The box inside the frame's margins where text goes, a `BoundingBox` in points.")
                                  .field<&R::font_scale>("font_scale", "The font scale applied, 1.0 for text at its own size.")
                                  .field<&R::height>("height", "The height the text takes, in points.")
                                  .field<&R::overflow>("overflow", "Whether the text is taller than the usable box.")
                                  .field<&R::lines>("lines", "The laid-out lines, a list of `TextLineLayout` in order.")
                                  .value_compare()
                                  .build();
  return def;
}

// Units differ from the layout classes above. The bounds are plain tuples in EMU, not
// `BoundingBox` objects in points, and one point is 12700 EMU, so a width of 914400 here equals
// 72.0 points there. The old and new bounds are both kept because the record does not follow later
// edits.
const ClassDef& autofit_update_class() {
  using R = AutofitUpdateRecord;
  // The adjacent string literals join into a single docstring argument, which is why each wrapped
  // piece ends in a space: dropping one would run two words together. The `\n\n` sets the first
  // sentence apart as its own paragraph.
  static const ClassDef def = Class<R>("AutofitUpdate", "Historical snapshot, never a mutable native owner selector.\n\n"
      "What `Presentation.refresh_autofit` did, or would do, to one text frame: where the frame is, its "
      "autofit mode, and its scale and bounds before and after. A record of that moment; it does not "
      "follow later edits.")
                                  .field<&R::owner_part>("owner_part", "The name of the package part that holds the frame, such as \"/ppt/slides/slide1.xml\".")
                                  .field<&R::child_path>("child_path", "The positions, from the shape tree down, that lead to the frame's shape.")
                                  .field<&R::name>("name", "The shape's name, or `None`.")
                                  .field<&R::owner_kind>("owner_kind", "What holds the text: a shape or a table cell, as a word.")
                                  .field<&R::slide_index>("slide_index", "The zero-based index of the slide, or `None` for a layout or master.")
                                  .field<&R::shape_id>("shape_id", "The shape's id, or `None`.")
                                  .field<&R::cell>("cell", "The `(row, column)` of a table cell's text, or `None` for a shape's.")
                                  .field<&R::mode>("mode", "The autofit mode of the frame, as a word.")
                                  .field<&R::status>("status", "What happened to the frame, as a word (such as updated or left as it was).")
                                  .field<&R::font_scale>("font_scale", "The font scale written, in thousandths of a percent (100000 is full size), or `None`.")
                                  .field<&R::line_spacing_reduction>("line_spacing_reduction", "The line spacing reduction written, in thousandths of a percent, or `None`.")
                                  .field<&R::point_size>("point_size", "The point size chosen by fitting, or `None`.")
                                  .field<&R::old_bounds>("old_bounds", "The frame's `(x, y, width, height)` in EMU before the update.")
                                  .field<&R::new_bounds>("new_bounds", "The frame's `(x, y, width, height)` in EMU after the update.")
                                  .field<&R::changed>("changed", "Whether the update changed the deck.")
                                  .field<&R::diagnostics>("diagnostics", "What could not be done exactly, as a list of `str`.")
                                  .value_compare()
                                  .build();
  return def;
}

// Holds one update per frame looked at, not per frame changed, so a non-empty `updates` list does
// not mean the deck was altered; `changed` answers that.
const ClassDef& autofit_refresh_result_class() {
  using R = AutofitRefreshResultRecord;
  static const ClassDef def = Class<R>("AutofitRefreshResult", "What `Presentation.refresh_autofit` changed.")
                                  .field<&R::changed>("changed", "Whether any frame changed.")
                                  .field<&R::updates>("updates", "One `AutofitUpdate` per frame looked at.")
                                  .field<&R::diagnostics>("diagnostics", "What could not be done exactly, as a list of `str`.")
                                  .value_compare()
                                  .build();
  return def;
}

// Width and height are reported separately because a trial can fail either way: a word too wide
// for the box clears `width_fits` even when the height is small enough. Here `font_scale` is a
// fraction, as in the frame layout.
const ClassDef& fit_trial_class() {
  using R = FitTrialRecord;
  static const ClassDef def = Class<R>("FitTrial", "One shared solver trial. Dimensions and heights are in points.\n\n"
      "One attempt at fitting a frame's text at a given font scale: the space it had and whether the text "
      "fitted.")
                                  .field<&R::usable>("usable", "The box the text had, a `BoundingBox` in points.")
                                  .field<&R::physical_height>("physical_height", "The height the text took, in points.")
                                  .field<&R::line_advance_height>("line_advance_height", "The height of the lines from baseline to baseline, in points.")
                                  .field<&R::font_scale>("font_scale", "The font scale tried, 1.0 for full size.")
                                  .field<&R::width_fits>("width_fits", "Whether every word fitted across the box.")
                                  .field<&R::fits>("fits", "Whether the text fitted in the box.")
                                  .value_compare()
                                  .build();
  return def;
}

// Mixes two scales on purpose of its fields: the needed values are in thousandths of a percent,
// the measured and current ones are fractions. A frame now at 0.8 that needs 62.5% shows
// `measured_font_scale` 0.8 and `needed_scale` 62500; divide the latter by 100000 to compare them.
const ClassDef& fit_frame_report_class() {
  using R = FitFrameReportRecord;
  // The two trials answer different questions, one for the scale that would be written and one for
  // the scale already stored in the file. Either may be `None`, so Python callers must test before
  // reading a trial's fields.
  static const ClassDef def =
      Class<R>("FitFrameReport", "Read-only physical owner facts from the common native fit provider.\n\n"
          "Whether one frame's text fits, from `Presentation.fit_report`, and the scale it would need.")
          .field<&R::update>("update", "The `AutofitUpdate` that refreshing the frame would make.")
          .field<&R::context>("context", "Where the frame is, as a word.")
          .field<&R::overflow>("overflow", "Whether the text overflows the frame as it is.")
          .field<&R::needed_scale>("needed_scale", "The font scale that makes the text fit, in thousandths of a percent, or `None`.")
          .field<&R::needed_reduction>("needed_reduction", "The line spacing reduction that makes the text fit, in thousandths of a percent, or `None`.")
          .field<&R::measured_font_scale>("measured_font_scale", "The font scale the frame uses now, as a fraction, or `None`.")
          .field<&R::current_line_spacing_reduction>("current_line_spacing_reduction", "The line spacing reduction the frame uses now, as a fraction, or `None`.")
          .field<&R::quantized_trial>("quantized_trial", "The `FitTrial` at the scale that would be written, or `None`.")
          .field<&R::persisted_trial>("persisted_trial", "The `FitTrial` at the scale stored in the file, or `None`.")
          .value_compare()
          .build();
  return def;
}

// The outermost fit record: it holds `FitFrameReport` objects, which in turn hold an
// `AutofitUpdate` and up to two `FitTrial` objects.
const ClassDef& fit_report_class() {
  using R = FitReportRecord;
  static const ClassDef def = Class<R>("FitReport", "Whether the text of each autofit frame fits, from `Presentation.fit_report`.")
                                  .field<&R::frames>("frames", "One `FitFrameReport` per autofit frame.")
                                  .field<&R::diagnostics>("diagnostics", "What could not be measured exactly, as a list of `str`.")
                                  .value_compare()
                                  .build();
  return def;
}

// Takes the record by value so that a caller with a temporary can move it in, while a caller that
// needs to keep its record passes a copy.
PyRef make_bounding_box(BoundingBoxRecord record) {
  // The template argument and the accessor must name the same record. `ClassDef` is one type for
  // all classes, so passing another class's accessor would not be caught by the type of that
  // argument.
  return new_object<BoundingBoxRecord>(bounding_box_class(), std::move(record));
}
PyRef make_text_line_layout(TextLineLayoutRecord record) {
  return new_object<TextLineLayoutRecord>(text_line_layout_class(), std::move(record));
}
// Moving matters more here than for a box, since this record carries the whole list of lines and
// the diagnostics.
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

// These overloads cover the five record types that appear inside other records, such as a box in a
// line or an update in a refresh result. The argument is const, so it is copied into the by-value
// parameter and the source record stays intact.
PyRef to_python(const BoundingBoxRecord& record) { return make_bounding_box(record); }
PyRef to_python(const TextLineLayoutRecord& record) { return make_text_line_layout(record); }
PyRef to_python(const AutofitUpdateRecord& record) { return make_autofit_update(record); }
PyRef to_python(const FitTrialRecord& record) { return make_fit_trial(record); }
PyRef to_python(const FitFrameReportRecord& record) { return make_fit_frame_report(record); }

// Stops at the first class that fails and returns that status. Classes registered earlier in the
// loop are not removed here, so a failure can leave the module partly filled.
Status register_layout_classes(PyObject* module) {
  // The braced list calls all eight accessors before the loop body first runs, so each definition
  // exists before any registration starts. Classes used as field values come before the ones that
  // hold them. A new record class needs an entry here as well as its accessor and make function.
  for (const ClassDef* cls : {&bounding_box_class(), &text_line_layout_class(), &text_frame_layout_class(),
                              &autofit_update_class(), &autofit_refresh_result_class(), &fit_trial_class(),
                              &fit_frame_report_class(), &fit_report_class()}) {
    // A status converts to false on failure, and its scope is limited to the `if`, so each pass
    // tests a fresh one.
    if (Status status = register_class(module, *cls); !status) return status;
  }
  return {};
}

}  // namespace kavlo::py
