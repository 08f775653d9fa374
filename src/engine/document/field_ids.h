// Text field ids: new a:fld ids are "{8C1E7A2B-5F3D-4B6E-9A40-" followed by
// twelve uppercase hexadecimal digits and "}", the counter starting at 1 and
// skipping every value already used by any XML part of the package. The used
// values are collected once per request; the allocator then hands out
// fresh ids without looking at the package again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/bytes.h"
#include "opc/package.h"

namespace kavlo::engine {

struct FieldIdAllocator {
  std::unordered_set<std::uint64_t> used;  // counters of ids already present
  std::uint64_t next = 1;
};

// Whether a part is read for field ids: its name ends in ".xml", in any
// case, and its payload was read at opening. A part left unread at opening
// is one no relationship reached: none of its fields shows.
bool holds_field_ids(std::string_view part_name, const base::SharedBytes& payload);

// The counters of the ids of the generated form in one payload, in the
// order they stand: each prefix followed by twelve hexadecimal digits, in
// either case, and the closing brace.
std::vector<std::uint64_t> scan_field_ids(std::string_view text);

// The counters of every part that `holds_field_ids`, scanned now. The text
// room's `collect_field_ids_indexed` gives the same through an index that
// remembers each payload's counters.
FieldIdAllocator collect_field_ids(const opc::Package& package);

// The next id not yet present; it counts as present from then on.
std::string new_field_id(FieldIdAllocator& allocator);

}  // namespace kavlo::engine
