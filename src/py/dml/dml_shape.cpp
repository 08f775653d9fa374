// The formatting getters of Shape: `fill`, `line` and `shadow`. Each checks
// the shape's handle, looks at the kind of child it addresses and hands out
// a new view holding a copy of the handle.
#include <utility>

#include "owners/resolve.h"
#include "py/dml/dml.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape.h"

namespace kavlo::py {

namespace {

// The kind of the shape the handle addresses, once the handle passed.
Result<engine::ShapeKind> shape_kind(ShapePayload& self) {
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  const owners::PresentationState& state = presentation_state(self.presentation.get());
  if (auto checked = owners::check_handle(state, self.handle, "shape"); !checked) return std::move(checked.error());
  std::optional<owners::ShapeHit> hit = owners::resolve_shape_record(state, self.handle);
  if (!hit || hit->node == nullptr) return pending(PyExc::IndexError, "shape index out of range");
  return hit->node->kind;
}

}  // namespace

PyResult shape_fill(ShapePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (Result<engine::ShapeKind> kind = shape_kind(self); !kind) return std::move(kind).error();
  return make_fill_format(self.presentation.get(), self.handle, FormatOwnerKind::ShapeFill);
}

PyResult shape_line(ShapePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<engine::ShapeKind> kind = shape_kind(self);
  if (!kind) return std::move(kind).error();
  if (*kind != engine::ShapeKind::Shape && *kind != engine::ShapeKind::Picture && *kind != engine::ShapeKind::Connector)
    return pending(PyExc::ValueError, "shape has no line");
  return make_line_format(self.presentation.get(), self.handle, FormatOwnerKind::ShapeLine);
}

PyResult shape_shadow(ShapePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<engine::ShapeKind> kind = shape_kind(self);
  if (!kind) return std::move(kind).error();
  if (*kind == engine::ShapeKind::GraphicFrame)
    return pending(PyExc::NotImplementedError, "shadow property on GraphicFrame not yet supported");
  if (*kind == engine::ShapeKind::AlternateContent) return pending(PyExc::ValueError, "shape has no shadow");
  return make_shadow_format(self.presentation.get(), self.handle);
}

}  // namespace kavlo::py
