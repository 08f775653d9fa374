// The registration of the text classes.
#include "py/text/text.h"

namespace kavlo::py {

// Hands each class to register_class in list order and returns the first failure at once; classes
// registered before it are not taken back here.
Status register_text_classes(PyObject* module) {
  for (const ClassDef* cls : {&text_frame_class(), &paragraph_class(), &paragraph_collection_class(), &run_class(),
                              &run_collection_class(), &hyperlink_class(), &font_class(),
                              &master_text_styles_class(), &text_style_list_class()}) {
    if (Status status = register_class(module, *cls); !status) return status;
  }
  return {};
}

}  // namespace kavlo::py
