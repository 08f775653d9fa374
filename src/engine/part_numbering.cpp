/*
 * Builds a fresh allocator from the package on each call, so no numbering state is kept here from
 * one call to the next.
 */
#include "engine/part_numbering.h"

#include "engine/media.h"

namespace kavlo::engine {

std::string next_part_name_after_highest(const opc::Package& package, std::string_view folder, std::string_view stem,
                                         std::string_view extension) {
  PartNameAllocator allocator = new_part_name_allocator(folder, stem, package);
  return next_free_part_name(allocator, extension);
}

}  // namespace kavlo::engine
