// The namespace scope in which the retained p:timing and p:transition of a
// slide, layout or master are read: the scope of the part's root as the
// part writer writes it.
#pragma once

#include "pml/parts/slide_part.h"
#include "xml/namespace.h"

namespace kavlo::timing {

// The fixed prefixes p, a and r, then the root's own declarations.
xml::NamespaceFrame slide_family_scope(const pml::SlidePart& part);

}  // namespace kavlo::timing
