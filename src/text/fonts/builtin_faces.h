// The faces compiled into the module, in registration order. Each row keeps
// the family and style it stands for; a row whose font could not be had at
// build time (Selawik always; Gelasio when its folder was absent) has no
// bytes, and its families fall back as font resolution allows.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/fonts/face_index.h"

namespace kavlo::text {

inline constexpr std::size_t kBuiltinFaceCount = 32;

struct BuiltinFace {
  std::string_view family;
  std::string_view style;
};

extern const BuiltinFace kBuiltinFaces[kBuiltinFaceCount];
// The file bytes of each row; empty when the build had no file for it.
extern const std::string_view kBuiltinFontBytes[kBuiltinFaceCount];

// An index of the built-in files loaded in table order, parsed once per
// process; every font database starts from a copy of it. The bytes are
// the module's own and are never copied.
const FaceIndex& builtin_face_index();

// Whether the build had the font of a family of the table.
bool builtin_family_present(std::string_view family);

}  // namespace kavlo::text
