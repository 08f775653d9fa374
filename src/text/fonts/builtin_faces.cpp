#include "text/fonts/builtin_faces.h"

#include <memory>

namespace kavlo::text {

const BuiltinFace kBuiltinFaces[kBuiltinFaceCount] = {
    {"Carlito", "Regular"},
    {"Carlito", "Bold"},
    {"Carlito", "Italic"},
    {"Carlito", "Bold Italic"},
    {"Caladea", "Regular"},
    {"Caladea", "Bold"},
    {"Caladea", "Italic"},
    {"Caladea", "Bold Italic"},
    {"Gelasio", "Regular"},
    {"Gelasio", "Italic"},
    {"Selawik", "Regular"},
    {"Selawik", "Bold"},
    // Debian's file declares the family without the space before the 2.
    {"Noto Sans Symbols2", "Regular"},
    {"Liberation Sans", "Regular"},
    {"Liberation Sans", "Bold"},
    {"Liberation Sans", "Italic"},
    {"Liberation Sans", "Bold Italic"},
    {"Liberation Serif", "Regular"},
    {"Liberation Serif", "Bold"},
    {"Liberation Serif", "Italic"},
    {"Liberation Serif", "Bold Italic"},
    {"Liberation Mono", "Regular"},
    {"Liberation Mono", "Bold"},
    {"Liberation Mono", "Italic"},
    {"Liberation Mono", "Bold Italic"},
    {"Noto Sans Arabic", "Regular"},
    {"Noto Sans Devanagari", "Regular"},
    {"Noto Sans Thai", "Regular"},
    {"Noto Sans SC", "Regular"},
    {"Noto Sans Hebrew", "Regular"},
    {"Noto Sans KR", "Regular"},
    {"Noto Sans JP", "Regular"},
};

const FaceIndex& builtin_face_index() {
  // Built on first use; the module's static bytes need no owner. Never
  // destroyed, as a render thread may still shape text while the process
  // exits.
  static const FaceIndex& index = *new FaceIndex([] {
    FaceIndex built;
    for (const std::string_view bytes : kBuiltinFontBytes)
      if (!bytes.empty()) built.load(base::SharedBytes::external(nullptr, bytes));
    return built;
  }());
  return index;
}

bool builtin_family_present(std::string_view family) {
  for (std::size_t i = 0; i < kBuiltinFaceCount; ++i)
    if (kBuiltinFaces[i].family == family && !kBuiltinFontBytes[i].empty()) return true;
  return false;
}

}  // namespace kavlo::text
