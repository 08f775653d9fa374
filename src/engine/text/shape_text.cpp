// Shape text bodies as text models.
#include "engine/text/shape_text.h"

#include "dml/text/equal.h"

namespace kavlo::engine {

namespace dt = dml::text;

dt::TextResult<dt::TextBody> read_shape_text_body(const pml::ShapeElement& shape) {
  if (!shape.text_body) return std::unexpected(dt::missing_element("shape text body"));
  return shape.text_body->get();
}

dt::TextResult<void> replace_shape_text_body(pml::ShapeElement& shape, const dt::TextBody& body) {
  // A shape with no body is refused, not given one, so this call can only replace text that
  // already exists.
  if (!shape.text_body) return std::unexpected(dt::missing_element("shape text body"));
  shape.text_body = pml::ShapeTextBody(body);
  return {};
}

bool shape_text_bodies_differ(const pml::ShapeTextBody& a, const pml::ShapeTextBody& b) {
  // Only a true result settles it here: bodies that compare unequal may still match structurally,
  // so the next check decides.
  if (a == b) return false;
  return !dt::text_bodies_equal(a.get(), b.get());
}

}  // namespace kavlo::engine
