// The class of the `kavlo` package each engine error is raised as, so that
// the binding and the deck-level operations agree on it without Python.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/document/error.h"

namespace kavlo::owners {

// The name of the class of the `kavlo` package that the error is raised as:
// "PackageError", "XmlError" or "KavloError".
std::string_view python_exception_class_name(const engine::KavloError& error);
std::string_view python_exception_class_name(std::size_t variant_index);

}  // namespace kavlo::owners
