// The `background` getters of Slide, SlideLayout and SlideMaster and
// `Background.fill`: a Background holds a copy of its part's handle, and its
// fill is a FillFormat of the background kind over the same handle.
#include <utility>

#include "py/dml/dml.h"
#include "py/dml/dml_views.h"
#include "py/slide/slide.h"

namespace kavlo::py {

namespace {

template <class Owner>
PyResult new_background(Owner& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (Status checked = dmlview::check_view_claimed(self.presentation.get(), self.handle, "background", ".background");
      !checked)
    return std::move(checked).error();
  PyRef object = new_object<BackgroundPayload>(background_class(), BackgroundPayload{self.presentation, self.handle});
  if (!object) return error_set;
  return object;
}

}  // namespace

PyResult slide_background(SlidePayload& self) { return new_background(self); }
PyResult slide_layout_background(SlideLayoutPayload& self) { return new_background(self); }
PyResult slide_master_background(SlideMasterPayload& self) { return new_background(self); }

PyResult background_fill(BackgroundPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (Status checked = dmlview::check_view_claimed(self.presentation.get(), self.handle, "background", ".background");
      !checked)
    return std::move(checked).error();
  return make_fill_format(self.presentation.get(), self.handle, FormatOwnerKind::Background);
}

}  // namespace kavlo::py
