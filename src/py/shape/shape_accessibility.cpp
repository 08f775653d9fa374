// Shape accessibility members and the theme effect reference: alt_text,
// alt_title, decorative and theme_effect_index, read and written. Each setter
// converts its value first, then edits a staging copy and publishes under
// "Shape.{member}" only when the package bytes change.
#include <optional>
#include <string>
#include <utility>

#include "engine/shapes/accessibility.h"
#include "owners/labels.h"
#include "owners/shape_edit_runner.h"
#include "py/shape/shape_access.h"
#include "py/shape/shape_members.h"

namespace kavlo::py {
namespace {

using engine::shapes::AccessibilityText;

// None, or a str; anything else is TypeError "'{type}' object is not an
// instance of 'str'" with the setter's note.
Result<std::optional<std::string>> optional_text(PyObject* value) { return setter_optional_str(value, "value"); }

// One snapshot edit of the shape under `label`; `edit` takes the staged
// document, the part and the chain of child indices.
template <class Edit>
Status edit_shape(ShapePayload& self, std::string_view label, Edit edit) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<ShapeEditTarget> target = begin_shape_edit(self, "shape owner absent");
  if (!target) return std::move(target).error();
  auto done = run_shape_snapshot_edit(*target->state, label, [&](engine::Presentation& staged) {
    return edit(staged, target->owner, target->chain);
  });
  if (!done) return std::move(done.error());
  return {};
}

PyResult read_text(ShapePayload& self, AccessibilityText which) {
  Result<ShapeRead> read = read_existing_shape(self);
  if (!read) return std::move(read).error();
  return to_python(engine::shapes::accessibility_text(*read->child, which));
}

Status write_text(ShapePayload& self, PyObject* value, AccessibilityText which, std::string_view label) {
  Result<std::optional<std::string>> text = optional_text(value);
  if (!text) return std::move(text).error();
  return edit_shape(self, label, [&](engine::Presentation& staged, engine::PartOwner owner, const auto& chain) {
    return engine::shapes::set_accessibility_text_at(staged, owner, chain, which, *text);
  });
}

}  // namespace

PyResult shape_alt_text(ShapePayload& self) { return read_text(self, AccessibilityText::Description); }
PyResult shape_alt_title(ShapePayload& self) { return read_text(self, AccessibilityText::Title); }

Status set_shape_alt_text(ShapePayload& self, PyObject* value) {
  return write_text(self, value, AccessibilityText::Description, owners::labels::kShapeAltText);
}
Status set_shape_alt_title(ShapePayload& self, PyObject* value) {
  return write_text(self, value, AccessibilityText::Title, owners::labels::kShapeAltTitle);
}

PyResult shape_decorative(ShapePayload& self) {
  Result<ShapeRead> read = read_existing_shape(self);
  if (!read) return std::move(read).error();
  return to_python(engine::shapes::decorative_flag(*read->child));
}

Status set_shape_decorative(ShapePayload& self, PyObject* value) {
  Result<bool> flag = arg_bool(value, "value");
  if (!flag) return std::move(flag).error();
  return edit_shape(self, owners::labels::kShapeDecorative,
                    [&](engine::Presentation& staged, engine::PartOwner owner, const auto& chain) {
                      return engine::shapes::set_decorative_at(staged, owner, chain, *flag);
                    });
}

PyResult shape_theme_effect_index(ShapePayload& self) {
  Result<ShapeRead> read = read_existing_shape(self);
  if (!read) return std::move(read).error();
  return to_python(engine::shapes::theme_effect_index(*read->child));
}

Status set_shape_theme_effect_index(ShapePayload& self, PyObject* value) {
  Result<std::uint32_t> index = arg_u32(value, "value");
  if (!index) return std::move(index).error();
  return edit_shape(self, owners::labels::kShapeThemeEffectIndex,
                    [&](engine::Presentation& staged, engine::PartOwner owner, const auto& chain) {
                      return engine::shapes::set_theme_effect_index_at(staged, owner, chain, *index);
                    });
}

}  // namespace kavlo::py
