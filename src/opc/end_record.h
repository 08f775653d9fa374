// A quick judgement of ZIP end records, made before an archive is opened so
// that an archive declaring too many entries is refused early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "opc/error.h"

namespace kavlo::opc {

struct EndRecordCheck {
  bool plausible = false;
  std::uint64_t entry_count = 0;  // meaningful when plausible
};

// Whether the bytes at `position` of `tail` (a window of an archive of
// `archive_length` bytes that starts at archive offset `tail_offset`) are a
// plausible end-of-central-directory record, and the entry count it
// declares: that of the ZIP64 end record when the record's fields are
// saturated. Its comment must end at the end of the archive, or, when stray
// bytes follow it, the central directory must end right where the end
// records begin. Never fails; an offset that would overflow is implausible.
EndRecordCheck check_end_record(std::string_view tail, std::uint64_t tail_offset, std::uint64_t archive_length,
                                std::size_t position);

// The longest archive comment, the end record, the ZIP64 locator and the
// fixed part of the ZIP64 end record.
inline constexpr std::size_t kEndRecordWindow = 65535 + 22 + 20 + 56;

// The largest entry count among the plausible end records that start in
// the last 65557 bytes of `archive`. Fails with a Zip error "end of central
// directory not found" below 22 bytes and "valid end of central directory
// not found" when no record is plausible.
std::expected<std::uint64_t, OpcError> precheck_entry_count(std::string_view archive);

}  // namespace kavlo::opc
