// Registration of the fill, gradient, line, colour and shadow classes; each
// class lives in its own file (dml_fill, dml_stops, dml_line, dml_color,
// dml_shadow) over the shared view operations of dml_views.
#include "py/dml/dml.h"

namespace kavlo::py {

Status register_dml_classes(PyObject* module) {
  for (const ClassDef* cls : {&fill_format_class(), &gradient_stops_class(), &gradient_stop_class(),
                              &line_format_class(), &line_end_format_class(), &color_format_class(),
                              &shadow_format_class()}) {
    if (Status status = register_class(module, *cls); !status) return status;
  }
  return {};
}

}  // namespace kavlo::py
