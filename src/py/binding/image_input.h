// Image arguments and length results of the shape members: the one
// conversion of every image argument (bytes, a binary reader, or a path to
// a regular file, bounded to 1 GiB), the range check of EMU arguments, and
// the `Length` objects lengths are returned as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/limits.h"
#include "py/binding/binding.h"

namespace kavlo::py {

// The most bytes one image argument may hold.
inline constexpr std::size_t kImageInputLimit = base::kMaxImageInputBytes;

// The widest EMU value a position or size takes (2147483647 points), and the
// lowest position.
inline constexpr std::int64_t kMaxEmu = base::kMaxCoordinate;
inline constexpr std::int64_t kMinPositionEmu = base::kMinPosition;

// The image bytes and the name error messages and the type fallback use:
// the final component of a path when it is valid UTF-8, else "image".
struct ImageInput {
  std::string bytes;
  std::string name;
};

// bytes or bytearray (or a subclass): a copy; an object with `read`: its
// result after `seek(0)` when it has `seek`; anything else: the file its
// os.fspath names, which must be a regular file (ValueError "image_file
// must name a regular file"). More than `kImageInputLimit` bytes is
// ValueError "image_file exceeds the limit of 1073741824 bytes"; a file
// that cannot be opened raises the OSError subclass of its error.
Result<ImageInput> read_image_input(PyObject* object);

// ValueError "{name} must be between {minimum} and 27273042316900 EMU, got
// {value}" outside the range.
Status check_emu_range(std::string_view name, std::int64_t value, std::int64_t minimum);

}  // namespace kavlo::py
