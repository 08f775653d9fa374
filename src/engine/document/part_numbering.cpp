#include "engine/document/part_numbering.h"

#include <algorithm>
#include <limits>

#include "engine/document/media.h"

namespace kavlo::engine {

media::PartNameAllocator part_name_allocator_after_highest(const opc::Package& package, std::string_view folder,
                                                           std::string_view stem) {
  // Only the highest number in use decides the name, so one walk over the
  // names keeps that alone. The numbers in use matter only once the highest
  // is the largest there is and numbering starts again from the free ones:
  // the allocator that lists them all is built then.
  // The parts map keeps the highest number of each family by chunk, so only
  // the chunks changed since the last look are read.
  PartNameAllocator allocator = media::new_part_name_allocator(folder, stem, [](const auto&) {});
  std::uint64_t largest = 0;
  if (auto highest = opc::highest_part_number(package.parts, allocator.directory, allocator.stem)) {
    largest = *highest;
  } else {
    package.parts.for_each([&](const opc::PartMap::Entry& e) {
      if (auto n = media::part_name_number(e.key, allocator.directory, allocator.stem))
        largest = std::max(largest, *n);
    });
  }
  if (largest == std::numeric_limits<std::uint64_t>::max()) allocator = new_part_name_allocator(folder, stem, package);
  else allocator.next = largest + 1;
  return allocator;
}

std::string next_part_name_after_highest(const opc::Package& package, std::string_view folder, std::string_view stem,
                                         std::string_view extension) {
  PartNameAllocator allocator = part_name_allocator_after_highest(package, folder, stem);
  return next_free_part_name(allocator, extension);
}

}  // namespace kavlo::engine
