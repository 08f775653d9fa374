// The image argument of the picture members: bytes, a bytearray, a binary
// reader or a path to a regular file, read whole and bounded in size.
#pragma once

#include <cstdint>
#include <string>

#include "py/binding.h"

namespace kavlo::py {

inline constexpr std::uint64_t kImageInputLimit = 1073741824;  // 1 GiB

struct ImageInput {
  std::string bytes;
  std::string name;  // the file's path, or "image" for bytes and readers
};

// bytes or a bytearray as they are; an object with `read` and `seek`
// rewound with seek(0) and read once with read(); otherwise a str or
// os.PathLike path, whose file must be a regular file ("image_file must
// name a regular file"). More than 1 GiB is refused ("image_file exceeds
// the limit of 1073741824 bytes"). Both are ValueError; the reader's own
// exceptions pass through.
Result<ImageInput> read_image_input(PyObject* image_file);

}  // namespace kavlo::py
