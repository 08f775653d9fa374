// The text layout records of the module: BoundingBox, TextLineLayout,
// TextFrameLayout, AutofitUpdate, AutofitRefreshResult, FitTrial,
// FitFrameReport and FitReport. Lengths and heights are in points, bounds in
// EMU, scales and reductions in thousandths of a percent where they are
// integers.
#pragma once

#include "py/binding/binding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavlo::py {

// Equality is the defaulted member-by-member comparison of doubles, with no tolerance: widths of
// 100.0 and 100.0001 make two boxes differ, and a NaN in one member makes a box unequal even to
// itself. The records that nest a box inherit this.
struct BoundingBoxRecord {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const BoundingBoxRecord&) const = default;
};

struct TextLineLayoutRecord {
  std::uint64_t paragraph_index = 0;
  std::string text;
  BoundingBoxRecord bounds;
  double baseline = 0;
  double font_size = 0;
  bool operator==(const TextLineLayoutRecord&) const = default;
};

struct TextFrameLayoutRecord {
  std::vector<std::string> diagnostics;
  std::uint64_t slide_index = 0;
  // An empty optional is a value of its own: a record without a shape id differs from one whose id
  // is 0.
  std::optional<std::uint32_t> shape_id;
  std::optional<std::string> name;
  std::string autofit;  // "none", "normal" or "shape"
  BoundingBoxRecord frame;
  BoundingBoxRecord usable;
  double font_scale = 0;
  double height = 0;
  bool overflow = false;
  std::vector<TextLineLayoutRecord> lines;
  bool operator==(const TextFrameLayoutRecord&) const = default;
};

struct FitTrialRecord {
  BoundingBoxRecord usable;
  double physical_height = 0;
  double line_advance_height = 0;
  double font_scale = 0;
  bool width_fits = false;
  bool fits = false;
  bool operator==(const FitTrialRecord&) const = default;
};

// The empty optionals mean that a value does not apply or is not known, which zero would not say.
// Test them before reading; dereferencing an empty one is undefined.
struct AutofitUpdateRecord {
  std::string owner_part;
  std::vector<std::uint64_t> child_path;
  std::optional<std::string> name;
  std::string owner_kind;
  std::optional<std::uint64_t> slide_index;
  std::optional<std::uint32_t> shape_id;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> cell;  // (row, column)
  std::string mode;
  std::string status;
  // As an integer this counts thousandths of a percent, so 62500 stands for 62.5 percent and
  // 100000 for full size.
  std::optional<std::uint32_t> font_scale;
  std::optional<std::uint32_t> line_spacing_reduction;
  std::optional<std::uint16_t> point_size;
  // The braces set the four numbers to zero. Without them a default-made record would hold
  // indeterminate values, and comparing two such records would read them.
  std::array<std::int64_t, 4> old_bounds{};  // x, y, cx, cy
  std::array<std::int64_t, 4> new_bounds{};
  bool changed = false;
  std::vector<std::string> diagnostics;
  bool operator==(const AutofitUpdateRecord&) const = default;
};

struct FitFrameReportRecord {
  AutofitUpdateRecord update;
  std::string context;
  bool overflow = false;
  std::optional<std::uint32_t> needed_scale;
  std::optional<std::uint32_t> needed_reduction;
  // A double, unlike the integer needed_scale above, so the unit rule for integers does not cover
  // it; do not compare the two directly.
  std::optional<double> measured_font_scale;
  std::optional<double> current_line_spacing_reduction;
  std::optional<FitTrialRecord> quantized_trial;
  std::optional<FitTrialRecord> persisted_trial;
  bool operator==(const FitFrameReportRecord&) const = default;
};

struct FitReportRecord {
  std::vector<FitFrameReportRecord> frames;
  std::vector<std::string> diagnostics;
  bool operator==(const FitReportRecord&) const = default;
};

struct AutofitRefreshResultRecord {
  bool changed = false;
  std::vector<AutofitUpdateRecord> updates;
  std::vector<std::string> diagnostics;
  bool operator==(const AutofitRefreshResultRecord&) const = default;
};

const ClassDef& bounding_box_class();
const ClassDef& text_line_layout_class();
const ClassDef& text_frame_layout_class();
const ClassDef& autofit_update_class();
const ClassDef& autofit_refresh_result_class();
const ClassDef& fit_trial_class();
const ClassDef& fit_frame_report_class();
const ClassDef& fit_report_class();

// The makers take their record by value, so a caller that is done with one can move it in and
// spare copying its strings and vectors.
PyRef make_bounding_box(BoundingBoxRecord record);
PyRef make_text_line_layout(TextLineLayoutRecord record);
PyRef make_text_frame_layout(TextFrameLayoutRecord record);
PyRef make_autofit_update(AutofitUpdateRecord record);
PyRef make_autofit_refresh_result(AutofitRefreshResultRecord record);
PyRef make_fit_trial(FitTrialRecord record);
PyRef make_fit_frame_report(FitFrameReportRecord record);
PyRef make_fit_report(FitReportRecord record);

// Nested records read as new objects holding copies.
PyRef to_python(const BoundingBoxRecord& record);
// The overloads cover the records that occur inside others: lines in a frame layout, updates in a
// refresh result or frame report, trials in a frame report, and frame reports in a fit report.
PyRef to_python(const TextLineLayoutRecord& record);
PyRef to_python(const AutofitUpdateRecord& record);
PyRef to_python(const FitTrialRecord& record);
PyRef to_python(const FitFrameReportRecord& record);

// Adds the classes above to the module, in the order they are listed.
Status register_layout_classes(PyObject* module);

}  // namespace kavlo::py
