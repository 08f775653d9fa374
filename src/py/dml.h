// The fill, line, colour and shadow classes of the module: FillFormat,
// GradientStops, GradientStop, LineFormat, LineEndFormat, ColorFormat and
// ShadowFormat.
#pragma once

#include "py/binding.h"

namespace kavlo::py {

// --- Payloads of the live classes (filled in with their members).

struct FillFormatPayload {};
struct GradientStopsPayload {};
struct GradientStopPayload {};
struct LineFormatPayload {};
struct LineEndFormatPayload {};
struct ColorFormatPayload {};
struct ShadowFormatPayload {};

const ClassDef& fill_format_class();
const ClassDef& gradient_stops_class();
const ClassDef& gradient_stop_class();
const ClassDef& line_format_class();
const ClassDef& line_end_format_class();
const ClassDef& color_format_class();
const ClassDef& shadow_format_class();

// Adds the classes above to the module, in the order they are listed.
Status register_dml_classes(PyObject* module);

}  // namespace kavlo::py
