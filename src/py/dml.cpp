// The fill, gradient, line, colour and shadow classes.
#include "py/dml.h"

namespace kavlo::py {

// Gives each formatting class a function returning its ClassDef, and register_dml_classes adds
// those definitions to a Python module. Six of the functions return plain_class results directly,
// naming the payload type, the Python name and mostly a docstring. GradientStops instead assembles
// its definition with the Class builder because it also has sequence slots. Registration calls
// every function first to collect the addresses, then registers the definitions one after another.
const ClassDef& fill_format_class() {
  return plain_class<FillFormatPayload>("FillFormat",
                                        "A live view of one shape fill, line fill, or slide background fill.");
}

const ClassDef& gradient_stops_class() {
  using P = GradientStopsPayload;
  // The definition is a function-local static, built on the first call, so the reference returned
  // here stays valid for later callers.
  static const ClassDef def = Class<P>("GradientStops")
                                  .len<&NotYet<P>::len>()
                                  .getitem<&NotYet<P>::getitem>()
                                  .delitem<&NotYet<P>::delitem>()
                                  .iter<&NotYet<P>::iter>()
                                  .build();
  return def;
}

const ClassDef& gradient_stop_class() { return plain_class<GradientStopPayload>("GradientStop"); }

const ClassDef& line_format_class() {
  return plain_class<LineFormatPayload>("LineFormat",
                                        "A live view of the outline of one shape, picture, or connector, or of one\n"
                                        "table cell border.");
}

const ClassDef& line_end_format_class() {
  return plain_class<LineEndFormatPayload>(
      "LineEndFormat",
      "A live view of one end of a line, its `a:headEnd` or `a:tailEnd`.\n"
      "\n"
      "Each property is `None` when its attribute is absent, and assigning `None`\n"
      "removes the attribute. An end left with no attribute is removed; an `a:ln`\n"
      "left empty is kept.");
}

const ClassDef& color_format_class() {
  return plain_class<ColorFormatPayload>("ColorFormat",
                                         "A live view of the foreground colour of one fill, or of a shadow colour.");
}

const ClassDef& shadow_format_class() {
  return plain_class<ShadowFormatPayload>(
      "ShadowFormat",
      "A live view of the shadow of one shape, picture, connector, or group.\n"
      "\n"
      "`inherit` tells whether the shape has no `a:effectLst` of its own and so\n"
      "takes its theme effect. The other properties read and write the shape's own\n"
      "`a:outerShdw`: each reads `None` when the shape has none, and a property the\n"
      "element omits reads as its schema default. Setting one on a shape without an\n"
      "outer shadow first adds PowerPoint's Offset Diagonal Bottom Right shadow:\n"
      "preset black at 40% opacity with a 4 pt blur, 3 pt away at 45 degrees.");
}

Status register_dml_classes(PyObject* module) {
  // The loop keeps only pointers, which works because the functions return references to
  // definitions that must outlive the loop. The braces fix the registration order.
  for (const ClassDef* cls : {&fill_format_class(), &gradient_stops_class(), &gradient_stop_class(),
                              &line_format_class(), &line_end_format_class(), &color_format_class(),
                              &shadow_format_class()}) {
    // The first failure ends the loop and goes to the caller. Classes registered before it are not
    // taken back here, so a failed call can leave the module partly filled.
    if (Status status = register_class(module, *cls); !status) return status;
  }
  return {};
}

}  // namespace kavlo::py
