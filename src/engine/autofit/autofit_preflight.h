// The namespace check that autofit authoring runs over a part before it
// rewrites any text body in it.
//
// The typed text readers and writers treat a body's bodyPr and its autofit
// choice as DrawingML elements. A part that writes one of them under a
// prefix bound elsewhere (or not bound at all) would be read and written
// back under a meaning its author did not give it, so authoring refuses
// such a part before it changes anything.
#pragma once

#include <expected>
#include <string_view>

#include "engine/document/error.h"

namespace kavlo::engine {

// Scans `bytes`, the payload of part `part_name`, once. Fails (render kind)
// with "autofit authoring namespace preflight in {part}: {parser message}"
// when the XML does not read, or "autofit authoring refuses foreign or
// unbound owner/choice namespace in {part}: {qualified name}" for the first
// bodyPr directly under a text body owner (p:txBody or a:txBody) or autofit
// choice directly under such a bodyPr whose name is not in the DrawingML
// main namespace. Nothing else is looked at.
std::expected<void, KavloError> preflight_autofit_namespaces(std::string_view bytes, std::string_view part_name);

}  // namespace kavlo::engine
