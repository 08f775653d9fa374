#include "engine/part_numbering.h"

#include <algorithm>
#include <cstdint>

#include "engine/media.h"

namespace kavlo::engine {

std::string next_part_name_after_highest(const opc::Package& package, std::string_view folder, std::string_view stem,
                                         std::string_view extension) {
  std::uint64_t highest = 0;
  package.parts.for_each([&](const opc::PartMap::Entry& e) {
    if (auto n = part_name_number(e.key, folder, stem)) highest = std::max(highest, *n);
  });
  std::string name(folder);
  name += '/';
  name += stem;
  name += std::to_string(highest + 1);
  name += '.';
  name += extension;
  return name;
}

}  // namespace kavlo::engine
