// The ZIP container: a reader over an archive held in memory and a
// deterministic writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "opc/error.h"

struct libdeflate_compressor;

namespace kavlo::opc {

inline constexpr std::uint64_t kUnlimited = ~std::uint64_t{0};

// One entry of the central directory, after byte-identical names were merged.
struct ZipEntry {
  std::string name;               // decoded: UTF-8 (flag bit 11) or CP437
  std::uint16_t flags = 0;        // general-purpose bit flags
  std::uint16_t method = 0;       // 0 stored, 8 deflated
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;  // the ZIP64 value where there is one
  std::uint64_t local_header_offset = 0;  // corrected for data before the archive
  std::uint16_t version_made_by = 0;
  std::uint32_t external_attributes = 0;

  bool is_encrypted() const { return (flags & 1) != 0; }
  // A Unix symbolic link (made by a Unix host, S_IFLNK in the external attributes).
  bool is_symlink() const;
  // Names ending in "/" or "\".
  bool is_directory() const;
};

// The data of one entry, located and checked (local header, encryption, method).
struct ZipEntryData {
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t declared_size = 0;
  base::SharedBytes compressed;  // a slice of the archive buffer
};

class ZipArchive {
 public:
  // Reads the end records and the central directory. Spanned archives are
  // refused, and so are central-directory entries whose data ranges overlap.
  // Callers bound the entry count beforehand (check_end_record).
  static std::expected<ZipArchive, ZipError> open(base::SharedBytes archive);

  std::size_t size() const { return entries_.size(); }
  const ZipEntry& entry(std::size_t i) const { return entries_[i]; }
  // Moves the decoded name of entry `i` out, leaving it empty: for a reader
  // that keeps each name once it has fetched the entry and looked at it.
  std::string take_name(std::size_t i);
  // The entry count the end record declares (ZIP64 where present), before merging.
  std::uint64_t declared_entry_count() const { return declared_count_; }
  // The first name the central directory holds more than once, if any:
  // its records are merged into one entry, which formats that refuse
  // repeated names report.
  const std::optional<std::string>& repeated_name() const { return repeated_name_; }

  // Locates the entry's data. Fails for encrypted entries ("unsupported Zip
  // archive: Password required to decrypt file"), other methods than 0 and 8
  // ("compression method not supported: {m}") and a bad local header.
  std::expected<ZipEntryData, ZipError> fetch(std::size_t i) const;

  const base::SharedBytes& buffer() const { return archive_; }

 private:
  base::SharedBytes archive_;
  std::vector<ZipEntry> entries_;
  std::vector<std::uint16_t> name_lengths_;  // raw name length of each entry, for the local header check
  std::uint64_t declared_count_ = 0;
  std::optional<std::string> repeated_name_;
};

// Why reading an entry's data failed.
struct ZipReadError {
  enum class Kind : std::uint8_t {
    Checksum,      // "Invalid checksum"
    TooLarge,      // "File is larger than its declared uncompressed size"
    OverLimit,     // more than `max_bytes` bytes would be produced
    Corrupt,       // the deflate stream is broken
  };
  Kind kind = Kind::Corrupt;
  std::string message() const;
};

// Inflates (or copies) an entry's data. Produces at most `max_bytes` bytes:
// data beyond that fails with OverLimit before more memory is used; data
// beyond the declared size fails with TooLarge; the CRC-32 of the complete
// data is checked.
std::expected<base::SharedBytes, ZipReadError> read_entry_data(const ZipEntryData& data,
                                                         std::uint64_t max_bytes = kUnlimited);

// Checks an entry's data as read_entry_data does (declared size, CRC-32),
// inflating into a small scratch buffer: nothing of the data is kept.
std::expected<void, ZipReadError> verify_entry_data(const ZipEntryData& data);

// The entry's data as a buffer read when first asked for: read_entry_data
// then, with the ZipReadError's message as the failure. Checking it alone
// verifies without keeping the bytes. Keeps the archive buffer alive.
std::shared_ptr<const base::DeferredBytes> deferred_entry_data(ZipEntryData data);

// The CRC-32 of ZIP and PNG.
std::uint32_t crc32_of(std::string_view bytes, std::uint32_t crc = 0);

// Compressed bytes of an entry kept from reading, reused while its payload
// is unchanged so that rewriting a package does not deflate it again.
// An entry that was stored (not deflated) is kept as stored: it has no
// stream, and writing it again copies its payload under method 0.
struct PrecompressedEntry {
  base::SharedBytes deflated;  // raw deflate stream; empty for a stored entry
  std::uint32_t crc32 = 0;
  bool stored = false;
};

// Writes archives deterministically: deflate (level 6), modification time
// 1980-01-01 00:00, Unix mode 0644, no extra fields, UTF-8 flag on non-ASCII
// names, ZIP64 records only where sizes, offsets or the entry count need them.
// Frees a deflate compressor.
struct CompressorFree {
  void operator()(libdeflate_compressor* c) const;
};

class ZipWriter {
 public:
  // `precompressed` must be the deflate stream of exactly `payload`, or mark
  // `payload` as stored, which is then written uncompressed. Fails,
  // leaving the writer unchanged, only for a name longer than 65535 bytes.
  [[nodiscard]] std::expected<void, ZipError> add(std::string_view name, std::string_view payload,
                                                  const PrecompressedEntry* precompressed = nullptr);
  // Central directory and end records; returns the archive and leaves the
  // writer empty.
  std::string finish();

  // Sizes and offsets from `size_or_offset` on, and entry counts from `count`
  // on, go to ZIP64 records. Only tests lower them, to reach the ZIP64 paths
  // without gigabytes of data.
  void set_zip64_thresholds_for_testing(std::uint64_t size_or_offset, std::uint64_t count) {
    zip64_from_ = size_or_offset;
    zip64_count_from_ = count;
  }

 private:
  // The writer's compressor, made when the first entry needs deflating.
  libdeflate_compressor* compressor();

  struct Central {
    std::string name;
    std::uint32_t crc32;
    std::uint64_t compressed_size, uncompressed_size, offset;
    bool utf8;
    bool zip64;  // the entry has a ZIP64 field in its local or central header
    bool stored = false;  // written uncompressed (method 0)
  };
  std::string out_;
  std::vector<Central> central_;
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor_;
  std::uint64_t zip64_from_ = 0xFFFFFFFF;
  std::uint64_t zip64_count_from_ = 0xFFFF;
};

// Deflates a whole buffer as the writer does (raw deflate, level 6).
std::string deflate_raw(std::string_view payload);

}  // namespace kavlo::opc
