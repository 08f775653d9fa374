/*
 * Judges candidate end-of-central-directory records by arithmetic on their fields, without reading
 * the directory itself. precheck_entry_count scans the end of an archive for the record signature
 * and hands each hit to check_end_record, which answers from that window alone and keeps no state.
 * Positions come in two kinds, window indices and archive offsets, which differ by tail_offset and
 * must not be mixed in a comparison.
 */
#include "opc/end_record.h"

#include <algorithm>
#include <optional>

#include "opc/zip_format.h"

namespace kavlo::opc {

using namespace zipfmt;

EndRecordCheck check_end_record(std::string_view tail, std::uint64_t tail_offset, std::uint64_t archive_length,
                                std::size_t position) {
  const EndRecordCheck no{};
  if (!fits(tail, position, kEndSize)) return no;
  const char* r = tail.data() + position;

  // The comment ends at the end of the archive, or stray bytes follow it;
  // then the central directory must end exactly where the records begin.
  std::uint64_t at, end;
  if (!add(tail_offset, position, at) || !add(at, kEndSize + std::uint64_t{get16(r + 20)}, end) ||
      end > archive_length)
    return no;
  const bool trailing = end != archive_length;
  // Both disk numbers must be zero, so a multi-disk archive is implausible.
  if (get16(r + 4) != 0 || get16(r + 6) != 0) return no;

  const std::uint16_t count_here = get16(r + 8), count = get16(r + 10);
  const std::uint32_t size = get32(r + 12), offset = get32(r + 16);
  std::uint64_t dir_end;
  if (count_here != kSaturated16 && count != kSaturated16 && size != kSaturated32 && offset != kSaturated32) {
    // Without stray bytes a gap before the record is accepted: a directory at 100 of size 50 ends
    // at 150, so a record at 160 passes only if its comment reaches the archive's end.
    if (count_here != count || !add(offset, size, dir_end) || dir_end > at || (trailing && dir_end != at)) return no;
    return {true, count};
  }

  // Saturated fields: the ZIP64 locator and end record must back them.
  if (position < kZip64LocatorSize) return no;
  const std::size_t loc_pos = position - kZip64LocatorSize;
  const char* loc = tail.data() + loc_pos;
  if (get32(loc) != kZip64LocatorSig || get32(loc + 4) != 0 || get32(loc + 16) != 1) return no;
  const std::uint64_t record_at = get64(loc + 8);
  // Tested before subtracting, since the unsigned difference would wrap for a record that starts
  // ahead of the window.
  if (record_at < tail_offset || record_at - tail_offset >= tail.size()) return no;
  const std::uint64_t rec_pos = record_at - tail_offset;
  if (!fits(tail, rec_pos, 12)) return no;
  const char* rec = tail.data() + rec_pos;
  if (get32(rec) != kZip64EndSig) return no;
  const std::uint64_t rec_size = get64(rec + 4);
  std::uint64_t rec_end;
  // The size field leaves out the 12 bytes checked so far. With the least size, 44, the record
  // spans 56 bytes up to the locator, so the fields read below lie inside the window without
  // another fits test.
  if (rec_size < kZip64EndSize - 12 || !add(rec_pos + 12, rec_size, rec_end) || rec_end != loc_pos) return no;
  if (get32(rec + 16) != 0 || get32(rec + 20) != 0) return no;
  const std::uint64_t count64 = get64(rec + 32);
  if (get64(rec + 24) != count64) return no;
  if (!add(get64(rec + 48), get64(rec + 40), dir_end) || dir_end > record_at || (trailing && dir_end != record_at))
    return no;
  return {true, count64};
}

std::expected<std::uint64_t, OpcError> precheck_entry_count(std::string_view archive) {
  const std::uint64_t length = archive.size();
  if (length < kEndSize) return std::unexpected(OpcError::from_zip(ZipError::invalid("end of central directory not found")));
  // A full window of 65633 bytes gives a lowest start of 76, the room the ZIP64 locator (20) and
  // end record (56) need before the earliest candidate.
  const std::size_t window = std::min<std::size_t>(archive.size(), kEndRecordWindow);
  const std::string_view tail = archive.substr(archive.size() - window);
  const std::uint64_t tail_offset = length - window;

  // Records start within the last kEndSize + kMaxComment bytes.
  const std::size_t lowest = window > kEndSize + kMaxComment ? window - kEndSize - kMaxComment : 0;
  std::optional<std::uint64_t> largest;
  // Every signature in the window counts (the largest plausible count wins),
  // so they are found in any order: forwards, with the library's search.
  const char signature[4] = {static_cast<char>(kEndSig & 0xFF), static_cast<char>((kEndSig >> 8) & 0xFF),
                             static_cast<char>((kEndSig >> 16) & 0xFF), static_cast<char>(kEndSig >> 24)};
  const std::string_view sig(signature, sizeof signature);
  for (std::size_t p = tail.find(sig, lowest); p != std::string_view::npos && p <= window - kEndSize;
       p = tail.find(sig, p + 1)) {
    const EndRecordCheck c = check_end_record(tail, tail_offset, length, p);
    // A plausible record declaring no entries still sets the result, so an empty archive yields 0
    // and not the error below.
    if (c.plausible) largest = std::max(largest.value_or(0), c.entry_count);
  }
  if (!largest)
    return std::unexpected(OpcError::from_zip(ZipError::invalid("valid end of central directory not found")));
  return *largest;
}

}  // namespace kavlo::opc
