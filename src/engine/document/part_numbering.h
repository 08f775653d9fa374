// Names of new numbered parts that continue after the highest number in
// use: /ppt/slides/slide7.xml when slide6 is the highest, even when lower
// numbers are free, so that a new part never takes the name of a removed
// one within a session.
#pragma once

#include <string>
#include <string_view>

#include "media/part_names.h"
#include "opc/package.h"

namespace kavlo::engine {

// An allocator for `stem` in `folder` whose first name is the one
// next_part_name_after_highest gives, for a caller that names several
// parts at once.
media::PartNameAllocator part_name_allocator_after_highest(const opc::Package& package, std::string_view folder,
                                                           std::string_view stem);

// "{folder}/{stem}{n}.{extension}", n one above the highest number any part
// of the package uses after `stem` in `folder` (1 when none does).
std::string next_part_name_after_highest(const opc::Package& package, std::string_view folder, std::string_view stem,
                                         std::string_view extension);

}  // namespace kavlo::engine
