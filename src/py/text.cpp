// The text classes without members of their own yet, and the registration
// of the text family.
#include "py/text.h"

namespace kavlo::py {

const ClassDef& hyperlink_class() {
  return plain_class<HyperlinkPayload>("Hyperlink", "The click hyperlink of one run.");
}

Status register_text_classes(PyObject* module) {
  for (const ClassDef* cls : {&text_frame_class(), &paragraph_class(), &paragraph_collection_class(), &run_class(),
                              &run_collection_class(), &hyperlink_class(), &font_class(),
                              &master_text_styles_class(), &text_style_list_class()}) {
    if (Status status = register_class(module, *cls); !status) return status;
  }
  return {};
}

}  // namespace kavlo::py
