// The archive reader: end records, central directory, local headers.
#include <algorithm>
#include <optional>

#include "opc/cp437.h"
#include "opc/zip.h"
#include "opc/zip_format.h"
#include "base/utf8.h"
#include "base/propagate.h"

namespace kavlo::opc {

using namespace zipfmt;

namespace {

std::unexpected<ZipError> invalid(std::string detail) { return std::unexpected(ZipError::invalid(std::move(detail))); }

std::unexpected<ZipError> spanned() {
  return std::unexpected(ZipError::unsupported("archives spanning several disks are not supported"));
}

// Where the central directory lies, as found from one end record.
struct Directory {
  std::uint64_t start = 0;   // archive offset of the first central header
  std::uint64_t size = 0;
  std::uint64_t count = 0;   // records, before merging
  std::uint64_t shift = 0;   // added to recorded offsets: the length of data before the archive
};

// Reads the end record at `p` (and the ZIP64 records it leads to) and finds
// the central directory. Data before the archive shifts everything the
// records say: the directory is then found where it ends, right before the
// end records, and the difference corrects every offset. When stray bytes
// follow the end record (`trailing`), nothing is corrected: the directory
// must lie exactly where the records say, ending where they begin.
std::expected<Directory, ZipError> locate_directory(std::string_view a, std::uint64_t p, bool trailing) {
  const char* end = a.data() + p;
  if (get16(end + 4) != 0 || get16(end + 6) != 0) return spanned();
  std::uint64_t count_here = get16(end + 8), count = get16(end + 10);
  std::uint64_t size = get32(end + 12), offset = get32(end + 16);
  std::uint64_t limit = p;  // the directory ends here at the latest

  if (p >= kZip64LocatorSize && get32(end - kZip64LocatorSize) == kZip64LocatorSig) {
    const char* loc = end - kZip64LocatorSize;
    if (get32(loc + 4) != 0 || get32(loc + 16) > 1) return spanned();
    const std::uint64_t loc_at = p - kZip64LocatorSize;
    const std::uint64_t recorded = get64(loc + 8);
    std::uint64_t z;
    if (recorded <= loc_at && loc_at - recorded >= kZip64EndSize && get32(a.data() + recorded) == kZip64EndSig)
      z = recorded;
    else if (loc_at >= kZip64EndSize && get32(a.data() + loc_at - kZip64EndSize) == kZip64EndSig)
      z = loc_at - kZip64EndSize;  // shifted by data before the archive
    else
      return invalid("ZIP64 end of central directory not found");
    const char* rec = a.data() + z;
    if (get32(rec + 16) != 0 || get32(rec + 20) != 0) return spanned();
    count_here = get64(rec + 24);
    count = get64(rec + 32);
    size = get64(rec + 40);
    offset = get64(rec + 48);
    limit = z;
  }
  if (count_here != count) return spanned();

  Directory d;
  d.size = size;
  d.count = count;
  auto central_at = [&](std::uint64_t at) { return fits(a, at, 4) && get32(a.data() + at) == kCentralSig; };
  std::uint64_t declared_end;
  if (trailing) {
    if (!add(offset, size, declared_end) || declared_end != limit || (count > 0 && !central_at(offset)))
      return invalid("central directory not found where the end record says, before bytes after the archive");
    d.start = offset;
  } else if (add(offset, size, declared_end) && declared_end <= limit && (count == 0 || central_at(offset))) {
    d.start = offset;
  } else {
    if (size > limit) return invalid("central directory size out of range");
    d.start = limit - size;
    if (d.start < offset) return invalid("central directory offset out of range");
    d.shift = d.start - offset;
    if (count > 0 && !central_at(d.start)) return invalid("central directory not found");
  }
  if (count > size / kCentralSize) return invalid("central directory too small for its entry count");
  return d;
}

// Replaces the saturated 32-bit values of a central header by those of its
// ZIP64 extra field, which holds exactly the saturated ones, in this order.
bool apply_zip64_extra(std::string_view extra, std::uint64_t& uncompressed, std::uint64_t& compressed,
                       std::uint64_t& offset) {
  std::size_t k = 0;
  while (extra.size() - k >= 4) {
    const std::uint16_t id = get16(extra.data() + k), len = get16(extra.data() + k + 2);
    k += 4;
    if (len > extra.size() - k) return false;
    if (id == kZip64ExtraId) {
      std::string_view field = extra.substr(k, len);
      std::size_t at = 0;
      for (std::uint64_t* v : {&uncompressed, &compressed, &offset}) {
        if (*v != kSaturated32) continue;
        if (field.size() - at < 8) return false;
        *v = get64(field.data() + at);
        at += 8;
      }
      return true;
    }
    k += len;
  }
  return false;
}

// An ASCII name reads alike as UTF-8 and as CP437: it is copied with room
// for one byte more, so that the part name "/" and the name is made from it
// in place when the package takes the name over.
std::string decode_name(std::string_view raw, bool utf8) {
  if (std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out;
    out.reserve(raw.size() + 1);
    out.append(raw);
    return out;
  }
  if (utf8) return base::utf8_lossy(raw);
  return decode_cp437(raw);
}

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

bool ZipEntry::is_symlink() const {
  constexpr std::uint32_t kTypeMask = 0170000, kLink = 0120000;
  return (version_made_by >> 8) == 3 && ((external_attributes >> 16) & kTypeMask) == kLink;
}

bool ZipEntry::is_directory() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

namespace {

// The end record is the last signature whose comment fits in the archive
// and whose directory can be found; earlier candidates are tried only when
// a later one fails, and the latest failure is the one reported. Stray
// bytes after the comment are tolerated, as other readers do, when the
// directory lies exactly where the records say.
std::expected<Directory, ZipError> find_directory(std::string_view a) {
  if (a.size() < kEndSize) return invalid("end of central directory not found");
  const std::uint64_t last = a.size() - kEndSize;
  const std::uint64_t first = last > kMaxComment ? last - kMaxComment : 0;
  std::optional<ZipError> refusal;
  for (std::uint64_t p = last + 1; p-- > first;) {
    if (a[p] != 'P' || get32(a.data() + p) != kEndSig) continue;
    if (get16(a.data() + p + 20) > last - p) continue;  // comment past the end
    auto found = locate_directory(a, p, get16(a.data() + p + 20) != last - p);
    if (found) return *found;
    if (!refusal) refusal = std::move(found.error());
  }
  return std::unexpected(refusal ? std::move(*refusal) : ZipError::invalid("end of central directory not found"));
}

// Reads the central header at `h`, whose whole record lies within the
// directory.
std::expected<ZipEntry, ZipError> read_central_header(const char* h, const Directory& dir) {
  const std::uint16_t name_len = get16(h + 28), extra_len = get16(h + 30);
  ZipEntry e;
  e.version_made_by = get16(h + 4);
  e.flags = get16(h + 8);
  e.method = get16(h + 10);
  e.crc32 = get32(h + 16);
  e.compressed_size = get32(h + 20);
  e.uncompressed_size = get32(h + 24);
  e.external_attributes = get32(h + 38);
  std::uint64_t offset = get32(h + 42);
  if (e.compressed_size == kSaturated32 || e.uncompressed_size == kSaturated32 || offset == kSaturated32) {
    if (!apply_zip64_extra(std::string_view(h + kCentralSize + name_len, extra_len), e.uncompressed_size,
                           e.compressed_size, offset))
      return invalid("invalid ZIP64 extra field");
  }
  if (!add(offset, dir.shift, e.local_header_offset)) return invalid("local header offset out of range");
  e.name = decode_name(std::string_view(h + kCentralSize, name_len), (e.flags & kFlagUtf8) != 0);
  return e;
}

// No two entries may share bytes: overlapping entries let a small archive
// inflate the same data again and again. An entry spans its local header
// and its data; a local header that cannot be read counts its fixed part
// only (fetching the entry fails anyway).
std::expected<void, ZipError> check_no_overlap(std::string_view a, const std::vector<ZipEntry>& entries) {
  struct Span {
    std::uint64_t begin, end;
    std::size_t index;
  };
  std::vector<Span> spans;
  spans.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& e = entries[i];
    const std::uint64_t off = e.local_header_offset;
    std::uint64_t header = kLocalSize;
    if (fits(a, off, kLocalSize) && get32(a.data() + off) == kLocalSig)
      header += std::uint64_t{get16(a.data() + off + 26)} + get16(a.data() + off + 28);
    spans.push_back({off, add_saturating(add_saturating(off, header), e.compressed_size), i});
  }
  auto before = [](const Span& x, const Span& y) { return x.begin != y.begin ? x.begin < y.begin : x.index < y.index; };
  // Writers lay the entries out in directory order: those need no sort.
  if (!std::is_sorted(spans.begin(), spans.end(), before)) std::sort(spans.begin(), spans.end(), before);
  for (std::size_t k = 1, reach = 0; k < spans.size(); ++k) {
    if (spans[k].begin < spans[reach].end)
      return invalid("overlapping entries " + quoted(entries[spans[reach].index].name) + " and " +
                     quoted(entries[spans[k].index].name));
    if (spans[k].end > spans[reach].end) reach = k;
  }
  return {};
}

// Merges the records of byte-identical names: the place of the first
// record, the data of the last. The records are ordered by name once
// (records of one name in directory order) instead of hashing every name:
// repeated names are rare, and the common case then moves nothing.
// Merges the records of a name written more than once into the first one's
// place, with the last record's data; returns the first name so merged.
std::optional<std::string> merge_repeated_names(std::vector<ZipEntry>& entries,
                                                std::vector<std::uint16_t>& name_lengths) {
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return entries[x].name < entries[y].name; });
  std::vector<bool> dropped;
  std::optional<std::string> repeated;
  for (std::size_t k = 1, first = 0; k < order.size(); ++k) {
    if (entries[order[k]].name != entries[order[first]].name) {
      first = k;
      continue;
    }
    if (dropped.empty()) {
      dropped.resize(entries.size());
      repeated = entries[order[first]].name;
    }
    // A later record of the name: its data goes to the first one's place.
    entries[order[first]] = std::move(entries[order[k]]);
    name_lengths[order[first]] = name_lengths[order[k]];
    dropped[order[k]] = true;
  }
  if (dropped.empty()) return repeated;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (dropped[i]) continue;
    if (kept != i) {
      entries[kept] = std::move(entries[i]);
      name_lengths[kept] = name_lengths[i];
    }
    ++kept;
  }
  entries.resize(kept);
  name_lengths.resize(kept);
  return repeated;
}

}  // namespace

std::expected<ZipArchive, ZipError> ZipArchive::open(base::SharedBytes archive) {
  const std::string_view a = archive.view();
  KAVLO_TRY_ASSIGN(const Directory dir, find_directory(a));

  ZipArchive z;
  z.archive_ = std::move(archive);
  z.declared_count_ = dir.count;
  z.entries_.reserve(dir.count);
  z.name_lengths_.reserve(dir.count);

  std::uint64_t pos = dir.start;
  const std::uint64_t dir_end = dir.start + dir.size;  // within the archive: checked when located
  for (std::uint64_t i = 0; i < dir.count; ++i) {
    if (dir_end - pos < kCentralSize) return invalid("truncated central directory");
    const char* h = a.data() + pos;
    if (get32(h) != kCentralSig) return invalid("invalid central directory header signature");
    const std::uint16_t name_len = get16(h + 28);
    const std::uint64_t record = kCentralSize + std::uint64_t{name_len} + get16(h + 30) + get16(h + 32);
    if (dir_end - pos < record) return invalid("truncated central directory");
    KAVLO_TRY_ASSIGN(ZipEntry e, read_central_header(h, dir));
    z.entries_.push_back(std::move(e));
    z.name_lengths_.push_back(name_len);
    pos += record;
  }
  z.repeated_name_ = merge_repeated_names(z.entries_, z.name_lengths_);
  KAVLO_TRY(check_no_overlap(a, z.entries_));
  return z;
}

std::string ZipArchive::take_name(std::size_t i) { return std::move(entries_[i].name); }

std::expected<ZipEntryData, ZipError> ZipArchive::fetch(std::size_t i) const {
  if (i >= entries_.size()) return invalid("no entry " + std::to_string(i));
  const ZipEntry& e = entries_[i];
  if (e.is_encrypted()) return std::unexpected(ZipError::unsupported("Password required to decrypt file"));
  if (e.method != 0 && e.method != 8) return std::unexpected(ZipError::method(e.method));

  const std::string_view a = archive_.view();
  const std::uint64_t off = e.local_header_offset;
  if (!fits(a, off, kLocalSize)) return invalid("local file header out of range");
  const char* h = a.data() + off;
  if (get32(h) != kLocalSig) return invalid("invalid local file header signature");
  // Sizes come from the central directory: with a data descriptor (flag bit 3)
  // the local ones are zero, and ZIP64 ones sit in the extra field.
  const std::uint16_t name_len = get16(h + 26), extra_len = get16(h + 28);
  if (name_len != name_lengths_[i]) return invalid("local file header name does not match the central directory");
  const std::uint64_t data = off + kLocalSize + name_len + extra_len;  // no overflow: off < size
  if (!fits(a, data, e.compressed_size)) return invalid("entry data runs past the end of the archive");

  ZipEntryData d;
  d.method = e.method;
  d.crc32 = e.crc32;
  d.declared_size = e.uncompressed_size;
  d.compressed = archive_.slice(static_cast<std::size_t>(data), static_cast<std::size_t>(e.compressed_size));
  return d;
}

}  // namespace kavlo::opc
