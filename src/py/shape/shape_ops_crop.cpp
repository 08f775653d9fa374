// The crop properties of Shape: each side of a picture's source rectangle
// as a fraction of the image.
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "engine/shapes/crop.h"
#include "owners/labels.h"
#include "owners/shape_edit_runner.h"
#include "py/binding/arguments.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape_ops.h"
#include "py/shape/shape_ops_support.h"

namespace kavlo::py {

namespace {

namespace labels = owners::labels;

PendingError not_a_picture() { return pending(PyExc::ValueError, "shape is not a picture"); }

// The shortest decimal that reads back as `value`, without exponent.
std::string plain_decimal(double value) {
  // Non-finite values are dealt with first because the step at the end would otherwise add a
  // fraction to them and produce texts such as inf.0.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // In fixed notation the largest double has 309 digits before the point and the smallest need
  // about 324 after it, so 512 characters are enough for every finite value.
  char buffer[512];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, written.ptr);
  // A whole number comes out of to_chars without a point, so 30000 becomes 30000.0 and still reads
  // as a float.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// The crop is returned by value, and the shared claim on the presentation ends with this function.
// The setter depends on that, since it asks for an exclusive claim afterwards.
Result<engine::shapes::PictureCrop> current_crop(ShapePayload& self) {
  PyObject* presentation = self.presentation.get();
  Result<ShapeTarget> target = resolve_shape_for_edit(self, "shape index out of range");
  if (!target) return std::move(target).error();
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const pml::ShapeTreeChild* child = live_child(*presentation_state(presentation).document, target->path);
  if (child == nullptr) return pending(PyExc::IndexError, "shape index out of range");
  auto crop = engine::shapes::read_picture_crop(*child);
  if (!crop) return not_a_picture();
  return *crop;
}

// Side indexes the crop array: 0 left, 1 top, 2 right, 3 bottom. Stored values count in 1/100000
// of the image, so 25000 reads as 0.25.
template <std::size_t Side>
PyResult crop_getter(ShapePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<engine::shapes::PictureCrop> crop = current_crop(self);
  if (!crop) return std::move(crop).error();
  PyRef out = PyRef::steal(PyFloat_FromDouble(static_cast<double>((*crop)[Side]) / 100000.0));
  if (!out) return error_set;
  return out;
}

template <std::size_t Side>
Status crop_setter(ShapePayload& self, PyObject* value, std::string_view label) {
  Result<double> fraction = arg_f64(value, "value");
  if (!fraction) return std::move(fraction).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // A fraction of 0.333333 scales to 33333.3 and is stored as 33333, so it reads back as 0.33333.
  const double scaled = std::nearbyint(*fraction * 100000.0);
  // The test is written as a negated range so that NaN, for which every comparison is false, is
  // refused too. It must precede the cast, which is undefined for values outside the 32-bit range.
  if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0))
    return pending(PyExc::ValueError,
                   "crop must be a finite fraction from -21474.83648 to 21474.83647, got " + plain_decimal(*fraction));
  Result<engine::shapes::PictureCrop> crop = current_crop(self);
  if (!crop) return std::move(crop).error();
  // The edit writes all four sides at once, so the other three are carried over from the current
  // crop.
  engine::shapes::PictureCrop next = *crop;
  next[Side] = static_cast<std::int32_t>(scaled);
  // The comparison uses the rounded value. Setting 0.250001 on a side that holds 25000 ends here,
  // without an edit.
  if (next == *crop) return {};
  PyObject* presentation = self.presentation.get();
  // current_crop keeps its target to itself, so the owner and the chain are resolved again for the
  // edit.
  Result<ShapeTarget> target = resolve_shape_for_edit(self, "shape owner absent");
  if (!target) return std::move(target).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PyRef keep = PyRef::borrow(presentation);
  PresentationState& state = presentation_state(presentation);
  auto published = run_shape_snapshot_edit(state, label, [&](engine::Presentation& staged) {
    return engine::shapes::set_picture_crop_edit(staged, target->owner, target->chain, next);
  });
  if (!published) return std::move(published.error());
  return {};
}

}  // namespace

PyResult shape_crop_left(ShapePayload& self) { return crop_getter<0>(self); }
PyResult shape_crop_top(ShapePayload& self) { return crop_getter<1>(self); }
PyResult shape_crop_right(ShapePayload& self) { return crop_getter<2>(self); }
PyResult shape_crop_bottom(ShapePayload& self) { return crop_getter<3>(self); }
Status set_shape_crop_left(ShapePayload& self, PyObject* value) {
  return crop_setter<0>(self, value, labels::kShapeCropLeft);
}
Status set_shape_crop_top(ShapePayload& self, PyObject* value) {
  return crop_setter<1>(self, value, labels::kShapeCropTop);
}
Status set_shape_crop_right(ShapePayload& self, PyObject* value) {
  return crop_setter<2>(self, value, labels::kShapeCropRight);
}
Status set_shape_crop_bottom(ShapePayload& self, PyObject* value) {
  return crop_setter<3>(self, value, labels::kShapeCropBottom);
}

}  // namespace kavlo::py
