// Text field ids: new a:fld ids are "{8C1E7A2B-5F3D-4B6E-9A40-" followed by
// twelve uppercase hexadecimal digits and "}", the counter starting at 1 and
// skipping every value already used by any XML part of the package. The used
// values are collected once per request; the allocator then hands out
// fresh ids without looking at the package again.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "opc/package.h"

namespace kavlo::engine {

struct FieldIdAllocator {
  std::unordered_set<std::uint64_t> used;  // counters of ids already present
  std::uint64_t next = 1;
};

// Scans every part of the package whose name ends in ".xml" for ids of the
// generated form.
FieldIdAllocator collect_field_ids(const opc::Package& package);

// The next id not yet present; it counts as present from then on.
std::string new_field_id(FieldIdAllocator& allocator);

}  // namespace kavlo::engine
