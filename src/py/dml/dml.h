// The fill, line, colour and shadow classes of the module: FillFormat,
// GradientStops, GradientStop, LineFormat, LineEndFormat, ColorFormat and
// ShadowFormat.
//
// Every one of them is a view: the handle of the element that owns the
// formatting (a shape or a slide, layout or master background) and which of
// its formattings it stands for. Nothing is cached; every member resolves
// the owner again in the live document.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "dml/color.h"
#include "owners/handles.h"
#include "py/binding/binding.h"

namespace kavlo::py {

// Which formatting of its owner a view stands for.
enum class FormatOwnerKind : std::uint8_t {
  BorderLeft = 0,
  BorderRight = 1,
  BorderTop = 2,
  BorderBottom = 3,
  ShapeFill = 4,
  ShapeLine = 5,
  Background = 6,
  CellFill = 7,
};

// --- Payloads of the live classes.

// The owner's handle and the formatting kind: FillFormat, LineFormat,
// GradientStops and ShadowFormat (whose kind is ShapeFill) share it.
struct FormatViewPayload {
  PyRef presentation;
  ElementHandle handle;
  FormatOwnerKind kind = FormatOwnerKind::ShapeFill;
};
struct FillFormatPayload : FormatViewPayload {};
struct GradientStopsPayload : FormatViewPayload {};
struct LineFormatPayload : FormatViewPayload {};
struct ShadowFormatPayload : FormatViewPayload {};
struct GradientStopPayload : FormatViewPayload {
  std::uint64_t identity = 0;
};
struct LineEndFormatPayload : FormatViewPayload {
  bool tail = false;
};

// A colour slot owned outside this family (a font's colour or highlight):
// the view's name in messages and the owner's read and write paths. A write
// of none clears the colour.
struct ColorSlotOwner {
  std::string_view name;  // "Font.color", "Font.highlight"
  Result<std::optional<dml::ColorChoice>> (*read)(PyObject* presentation, const ElementHandle& handle);
  Status (*write)(PyObject* presentation, const ElementHandle& handle, std::optional<dml::ColorChoice> colour);
};

enum class ColorTarget : std::uint8_t { FillForeground, Shadow, PatternBackground, GradientStop, Slot };

struct ColorFormatPayload : FormatViewPayload {
  ColorTarget target = ColorTarget::FillForeground;
  bool solid_on_write = false;
  std::uint64_t identity = 0;            // gradient stop target
  const ColorSlotOwner* slot = nullptr;  // slot target; static storage
};

const ClassDef& fill_format_class();
const ClassDef& gradient_stops_class();
const ClassDef& gradient_stop_class();
const ClassDef& line_format_class();
const ClassDef& line_end_format_class();
const ClassDef& color_format_class();
const ClassDef& shadow_format_class();

// New views over the shape `handle` of the `Presentation` object
// `presentation` (borrowed): `Shape.fill`, `Shape.line`, `Shape.shadow`.
PyResult make_fill_format(PyObject* presentation, ElementHandle handle, FormatOwnerKind kind);
PyResult make_line_format(PyObject* presentation, ElementHandle handle, FormatOwnerKind kind);
PyResult make_shadow_format(PyObject* presentation, ElementHandle handle);

// The bodies of `Shape.fill`, `Shape.line` and `Shape.shadow`.
struct ShapePayload;
PyResult shape_fill(ShapePayload& self);
PyResult shape_line(ShapePayload& self);
PyResult shape_shadow(ShapePayload& self);

// The `background` getters of Slide, SlideLayout and SlideMaster, and
// `Background.fill`.
struct SlidePayload;
struct SlideLayoutPayload;
struct SlideMasterPayload;
struct BackgroundPayload;
PyResult slide_background(SlidePayload& self);
PyResult slide_layout_background(SlideLayoutPayload& self);
PyResult slide_master_background(SlideMasterPayload& self);
PyResult background_fill(BackgroundPayload& self);

// A `ColorFormat` over a colour owned outside this family (a font's colour):
// reads and writes go through `slot`, which must outlive every view.
PyResult make_slot_color_format(PyObject* presentation, ElementHandle handle, const ColorSlotOwner& slot);

// Adds the classes above to the module, in the order they are listed.
Status register_dml_classes(PyObject* module);

}  // namespace kavlo::py
