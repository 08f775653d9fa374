// The colour views a Font hands out for its colour and its highlight: full
// `ColorFormat` views whose reads and writes go through the font, so that
// every access checks the font's handle again.
#include "py/dml/dml.h"
#include "py/text/text.h"

namespace kavlo::py {

namespace {

template <FontColourTarget Target>
Result<std::optional<dml::ColorChoice>> read_slot(PyObject* presentation, const ElementHandle& handle) {
  return read_font_colour(TextView{PyRef::borrow(presentation), handle}, Target);
}

template <FontColourTarget Target>
Status write_slot(PyObject* presentation, const ElementHandle& handle, std::optional<dml::ColorChoice> colour) {
  return store_font_colour(TextView{PyRef::borrow(presentation), handle}, Target, std::move(colour));
}

const ColorSlotOwner kColourSlot{"Font.color", &read_slot<FontColourTarget::Colour>,
                                 &write_slot<FontColourTarget::Colour>};
const ColorSlotOwner kHighlightSlot{"Font.highlight", &read_slot<FontColourTarget::Highlight>,
                                   &write_slot<FontColourTarget::Highlight>};

}  // namespace

PyResult make_font_colour(const TextView& font, FontColourTarget target) {
  return make_slot_color_format(font.presentation.get(), font.handle,
                                target == FontColourTarget::Highlight ? kHighlightSlot : kColourSlot);
}

}  // namespace kavlo::py
