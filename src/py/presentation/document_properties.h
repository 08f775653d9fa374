// The live views of a deck's document properties: CoreProperties,
// AppProperties and CustomProperties. A view holds its presentation and
// nothing else; every read and every assignment goes to the live document.
#pragma once

#include "py/binding/binding.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

// The getters `Presentation.core_properties`, `.app_properties` and
// `.custom_properties`: a new view on each access.
PyResult presentation_core_properties(PresentationPayload& self);
PyResult presentation_app_properties(PresentationPayload& self);
PyResult presentation_custom_properties(PresentationPayload& self);

}  // namespace kavlo::py
