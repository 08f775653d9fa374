#include "engine/presentation.h"

namespace kavlo::engine {

Presentation clone_document(const Presentation& document) { return document; }

}  // namespace kavlo::engine
