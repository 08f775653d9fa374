// The colour views a Font hands out for its colour and its highlight. A
// view stores no colour: it reads and writes through the font, so every
// access checks the font's handle again.
#include "py/text.h"

namespace kavlo::py {

namespace {

FontColourTarget target_of(const FontColourPayload& self) { return static_cast<FontColourTarget>(self.target); }

PyResult colour_rgb(FontColourPayload& self) {
  Result<std::optional<dml::ColorChoice>> colour = read_font_colour(self, target_of(self));
  if (!colour) return std::move(colour).error();
  if (!*colour) return py_none();
  const auto* rgb = std::get_if<dml::RgbColor>(&(*colour)->value);
  if (!rgb) return py_none();
  PyRef module = PyRef::steal(PyImport_ImportModule("kavlo.dml.color"));
  if (!module) return error_set;
  PyRef cls = PyRef::steal(PyObject_GetAttrString(module.get(), "RGBColor"));
  if (!cls) return error_set;
  PyRef made = PyRef::steal(
      PyObject_CallFunction(cls.get(), "iii", int{rgb->rgb.red}, int{rgb->rgb.green}, int{rgb->rgb.blue}));
  if (!made) return error_set;
  return made;
}

Status set_colour_rgb(FontColourPayload& self, PyObject* value) {
  return write_font_colour(self, target_of(self), value);
}

}  // namespace

PyResult make_font_colour(const TextView& font, FontColourTarget target) {
  PyRef made = new_object<FontColourPayload>(font_colour_class(),
                                             FontColourPayload{font, static_cast<std::uint8_t>(target)});
  if (!made) return error_set;
  return made;
}

const ClassDef& font_colour_class() {
  using P = FontColourPayload;
  static const ClassDef def =
      Class<P>("FontColorFormat", "The sRGB colour of a font's fill or highlight, read and written through the font.")
          .property<&colour_rgb, &set_colour_rgb>("rgb")
          .build();
  return def;
}

}  // namespace kavlo::py
