/*
 * Fills the new module with its classes, one package at a time. The module check and the
 * interpreter check run before the first registration, so a refused import leaves the module
 * without any of these classes. The steps then run in order, and the first one that fails ends the
 * run with its error.
 */
#include "py/binding/module_exec.h"

#include "py/dml/dml.h"
#include "py/slide/layout.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape.h"
#include "py/slide/slide.h"
#include "py/table/table.h"
#include "py/text/text.h"

namespace kavlo::py {

namespace {

// The type objects live for the process and belong to the main
// interpreter; sharing them with another interpreter would mix the objects
// of two interpreters.
Status check_interpreter() {
  PyInterpreterState* interpreter = PyInterpreterState_Get();
  std::int64_t id = PyInterpreterState_GetID(interpreter);
  // The value -1 signals a failed lookup only together with a pending exception. Without one it
  // falls through to the next test and is refused as not the main interpreter.
  if (id == -1 && PyErr_Occurred()) return error_set;
  // Python gives the main interpreter the ID 0.
  if (id != 0) {
    PyErr_SetString(PyExc_ImportError,
                    "kavlo._kavlo can only be imported in the main interpreter: its classes are "
                    "created once per process and cannot be shared with a sub-interpreter");
    return error_set;
  }
  return {};
}

Status register_package_classes(PyObject* module) {
  for (const ClassDef* cls :
       {&presentation_class(), &notes_slide_class(), &notes_text_frame_class(), &element_class(),
        &font_embedding_license_class(), &embedded_font_class(), &embedded_font_face_class(),
        &embedded_typeface_class(), &presentation_text_export_class(), &core_properties_class(),
        &app_properties_class(), &custom_file_time_class(), &custom_property_class(), &custom_properties_class(),
        &section_class(), &comment_author_class(), &comment_class(), &comment_reply_class(),
        &validation_issue_class()}) {
    // Stops at the first failure; classes registered before it are not taken off the module again.
    if (Status status = register_class(module, *cls); !status) return status;
  }
  return {};
}

}  // namespace

int exec_module(PyObject* module) {
  return guarded<int>(-1, [&]() -> int {
    if (!PyModule_Check(module)) {
      PyErr_Format(PyExc_TypeError, "expected a module, got %s", type_name(module).c_str());
      return -1;
    }
    if (Status status = check_interpreter(); !status) return into_status(std::move(status));
    using Step = Status (*)(PyObject*);
    // The steps share one signature so a single loop can handle their errors. A new package needs
    // its register function added here, or its classes stay out of the module.
    for (Step step : {&register_package_classes, &register_slide_classes, &register_shape_classes,
                      &register_dml_classes, &register_text_classes, &register_table_classes,
                      &register_layout_classes}) {
      if (Status status = step(module); !status) return into_status(std::move(status));
    }
    return 0;
  });
}

}  // namespace kavlo::py
