// Numbered part names for new parts (/ppt/media/image7.png,
// /ppt/slides/slide12.xml): an allocator is built once for a directory and a
// stem from the part names of that moment and then hands out fresh names,
// each with its own extension. Numbering continues after the highest number
// in use (gaps left by removed parts are not refilled) and never repeats.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kavlo::media {

struct PartNameAllocator {
  std::string directory;  // "/" and the directory without end slashes, or "/"
  std::string stem;
  std::unordered_set<std::uint64_t> used;
  std::uint64_t next = 1;  // the first candidate; at least 1
};

// The number a part name takes from `stem` in `directory` (the allocator's
// directory text): the file name is the stem (ASCII case ignored), one or
// more digits, ".", and at least one more character. Zero, numbers past
// u64 and names in other directories take none.
std::optional<std::uint64_t> part_name_number(std::string_view part_name, std::string_view directory,
                                              std::string_view stem);

// `directory` may carry slashes at either end ("ppt/media/" is
// "/ppt/media"); `for_each_name` calls its argument once per existing part
// name (absolute names starting with "/").
PartNameAllocator new_part_name_allocator(
    std::string_view directory, std::string_view stem,
    const std::function<void(const std::function<void(std::string_view)>&)>& for_each_name);

// The next free name: directory, "/" (left out for the root), stem, number,
// "." and the extension as given. The number counts as used from then on.
std::string next_free_part_name(PartNameAllocator& allocator, std::string_view extension);

}  // namespace kavlo::media
