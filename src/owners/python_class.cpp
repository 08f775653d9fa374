#include "owners/python_class.h"

#include <array>

namespace kavlo::owners {

namespace {

// The Python classes of the first variants; every later one is KavloError.
constexpr std::array<std::string_view, 13> kPythonClasses = {
    "PackageError",  // Package
    "KavloError",    // Pdf
    "PackageError",  // MissingMainDocument
    "KavloError",    // UnsupportedPackageClass
    "PackageError",  // MissingRelationship
    "PackageError",  // WrongRelationshipType
    "PackageError",  // ExternalRelationship
    "PackageError",  // MissingPart
    "PackageError",  // CorePropertiesPartCollision
    "KavloError",    // CollaborationPartCollision
    "KavloError",    // DuplicateRelationships
    "PackageError",  // DuplicateNotesSlides
    "XmlError",      // MalformedPart
};

}  // namespace

std::string_view python_exception_class_name(std::size_t variant_index) {
  return variant_index < kPythonClasses.size() ? kPythonClasses[variant_index] : std::string_view("KavloError");
}

std::string_view python_exception_class_name(const engine::KavloError& error) {
  return python_exception_class_name(error.index());
}

}  // namespace kavlo::owners
