// The placeholder lookups of shape collections: `PlaceholderCollection`
// (placeholders by their idx), `ShapeCollection.title`, the `placeholders`
// views of slides, layouts and masters, and `PlaceholderFormat`. A part's
// own tree is searched through the placeholder index kept with its model; a
// group's children are walked.
#pragma once

#include "owners/handles.h"
#include "py/binding/binding.h"

namespace kavlo::py {

// A new `PlaceholderCollection` over the collection `handle` addresses.
PyResult make_placeholder_collection(PyObject* presentation, ElementHandle handle);

}  // namespace kavlo::py
