// Classes 44 to 50 of the module: fills, gradients, lines, colours and
// shadows.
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

// Adds classes 44 to 50 in order.
Status register_dml_classes(PyObject* module);

}  // namespace kavlo::py
