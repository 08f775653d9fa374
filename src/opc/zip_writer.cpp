// The deterministic archive writer.
#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <new>

#include "opc/zip.h"
#include "opc/zip_format.h"

namespace kavlo::opc {

using namespace zipfmt;

namespace {

constexpr int kLevel = 6;
constexpr std::uint16_t kVersion = 20;       // deflate
constexpr std::uint16_t kVersionStored = 10;
constexpr std::uint16_t kVersionZip64 = 45;
// The high byte of "version made by" names the host system, and 3 means Unix. Readers need it to
// take the upper half of the external attributes as a Unix mode, as `ZipEntry::is_symlink` does.
constexpr std::uint16_t kMadeByUnix = 3 << 8;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kDosTime = 0;
// DOS dates pack the day in bits 0-4, the month in bits 5-8 and the years since 1980 above: 0x0021
// is day 1, month 1, year 0. Zero would give a month and a day that do not exist.
constexpr std::uint16_t kDosDate = 0x0021;  // 1980-01-01
// A regular file, readable by all and writable by its owner.
constexpr std::uint32_t kFileMode = 0100644;

// The caller owns the result, and both callers put it in a `unique_ptr` with `CompressorFree` at
// once.
libdeflate_compressor* new_compressor() {
  libdeflate_compressor* c = libdeflate_alloc_compressor(kLevel);
  if (c == nullptr) throw std::bad_alloc();
  return c;
}

// Deflates `payload` with `c` onto the end of `out`; returns the compressed
// size.
std::size_t deflate_onto(libdeflate_compressor* c, std::string& out, std::string_view payload) {
  const std::size_t bound = libdeflate_deflate_compress_bound(c, payload.size());
  const std::size_t old = out.size();
  std::size_t written = 0;
  // Room for the worst case is added without filling it first. The bytes before `old` are kept,
  // and the returned length cuts off what the compressor left unused: with old = 100, bound = 60
  // and written = 42 the string ends at 142. The callback must not throw, so a failure is handled
  // after it.
  out.resize_and_overwrite(old + bound, [&](char* p, std::size_t) {
    written = libdeflate_deflate_compress(c, payload.data(), payload.size(), p + old, bound);
    return old + written;
  });
  // The bound always suffices; nothing written would mean a broken library.
  if (written == 0) throw std::bad_alloc();
  return written;
}

bool has_non_ascii(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The value of a 32-bit header field, or the marker that sends readers to the ZIP64 field. The
// cast loses nothing only while the caller's threshold sets `in_zip64` for each value of 2^32 or
// more.
std::uint32_t field32(std::uint64_t v, bool in_zip64) {
  return in_zip64 ? kSaturated32 : static_cast<std::uint32_t>(v);
}

// The fields the local and the central header share, from the version
// needed to extract to the CRC-32.
void put_entry_fields(std::string& out, std::uint16_t version, bool utf8, bool stored, std::uint32_t crc32) {
  put16(out, version);
  put16(out, utf8 ? kFlagUtf8 : 0);
  put16(out, stored ? kMethodStored : kMethodDeflate);
  put16(out, kDosTime);
  put16(out, kDosDate);
  put32(out, crc32);
}

}  // namespace

void CompressorFree::operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }

// Made on first use and then reused for later entries, so a writer given nothing but stored or
// precompressed entries does not allocate one.
libdeflate_compressor* ZipWriter::compressor() {
  if (!compressor_) compressor_.reset(new_compressor());
  return compressor_.get();
}

// Uses a compressor of its own for each call, at the same level as the writer, so the result
// equals what `add` would compress for the same payload.
std::string deflate_raw(std::string_view payload) {
  const std::unique_ptr<libdeflate_compressor, CompressorFree> c(new_compressor());
  std::string out;
  deflate_onto(c.get(), out, payload);
  return out;
}

std::expected<void, ZipError> ZipWriter::add(std::string_view name, std::string_view payload,
                                            const PrecompressedEntry* precompressed) {
  // The length field has 16 bits. The check comes before the first write, so a refused name leaves
  // the archive as it was.
  if (name.size() > 0xFFFF) return std::unexpected(ZipError::invalid("entry name longer than 65535 bytes"));

  Central c;
  c.name = std::string(name);
  c.utf8 = has_non_ascii(name);
  c.offset = out_.size();
  c.uncompressed_size = payload.size();
  // A precompressed entry brings its own CRC-32, which is not recomputed here: it must be that of
  // `payload`, the uncompressed bytes.
  c.crc32 = precompressed ? precompressed->crc32 : crc32_of(payload);
  // The local header is written before the data, so it takes ZIP64 sizes
  // whenever the compressed size could reach the threshold.
  c.stored = precompressed != nullptr && precompressed->stored;
  const std::uint64_t most_compressed =
      c.stored        ? payload.size()
      : precompressed ? precompressed->deflated.size()
                      : libdeflate_deflate_compress_bound(compressor(), payload.size());
  // The local header has no offset field, so a far offset alone does not call for a ZIP64 extra
  // field here, though it does raise the version. With a threshold of 1000, a 990-byte payload
  // whose bound is 1010 takes ZIP64 sizes even if it deflates to 300 bytes.
  const bool local_zip64 = c.uncompressed_size >= zip64_from_ || most_compressed >= zip64_from_;
  c.zip64 = local_zip64 || c.offset >= zip64_from_;

  const std::uint16_t version = c.zip64 ? kVersionZip64 : c.stored ? kVersionStored : kVersion;
  put32(out_, kLocalSig);
  put_entry_fields(out_, version, c.utf8, c.stored, c.crc32);
  // Positions are kept as offsets, since appending may move the string's buffer.
  const std::size_t sizes_at = out_.size();
  put32(out_, 0);  // compressed size, patched below
  put32(out_, field32(c.uncompressed_size, local_zip64));
  put16(out_, static_cast<std::uint16_t>(name.size()));
  // 4 bytes of id and length, then two 8-byte sizes.
  put16(out_, local_zip64 ? 20 : 0);
  out_.append(name);
  std::size_t extra_at = 0;
  if (local_zip64) {
    put16(out_, kZip64ExtraId);
    put16(out_, 16);
    extra_at = out_.size();
    put64(out_, c.uncompressed_size);
    put64(out_, 0);  // compressed size, patched below
  }

  if (c.stored) {
    out_.append(payload);
    c.compressed_size = payload.size();
  } else if (precompressed) {
    out_.append(precompressed->deflated.view());
    c.compressed_size = precompressed->deflated.size();
  } else {
    c.compressed_size = deflate_onto(compressor(), out_, payload);
  }
  if (local_zip64) {
    // The 32-bit slot gets the marker and the real size goes into the second half of the extra
    // field, after the uncompressed size.
    patch32(out_, sizes_at, kSaturated32);
    patch64(out_, extra_at + 8, c.compressed_size);
  } else {
    patch32(out_, sizes_at, static_cast<std::uint32_t>(c.compressed_size));
  }
  c.zip64 = c.zip64 || c.compressed_size >= zip64_from_;
  central_.push_back(std::move(c));
  return {};
}

std::string ZipWriter::finish() {
  const std::uint64_t dir_offset = out_.size();
  for (const Central& c : central_) {
    // Decided afresh from the final sizes, so an entry with a ZIP64 local header may need no extra
    // field here.
    const bool big_usize = c.uncompressed_size >= zip64_from_;
    const bool big_csize = c.compressed_size >= zip64_from_;
    const bool big_offset = c.offset >= zip64_from_;
    // Only the values that do not fit are written, in the order `apply_zip64_extra` reads them. A
    // big uncompressed size and a big offset give 16 bytes of data, and the header then records 20
    // with id and length.
    const std::uint16_t extra = static_cast<std::uint16_t>(8 * (big_usize + big_csize + big_offset));
    const std::uint16_t version = c.zip64 ? kVersionZip64 : c.stored ? kVersionStored : kVersion;
    put32(out_, kCentralSig);
    put16(out_, kMadeByUnix | version);
    put_entry_fields(out_, version, c.utf8, c.stored, c.crc32);
    put32(out_, field32(c.compressed_size, big_csize));
    put32(out_, field32(c.uncompressed_size, big_usize));
    put16(out_, static_cast<std::uint16_t>(c.name.size()));
    put16(out_, extra ? extra + 4 : 0);
    put16(out_, 0);  // comment
    put16(out_, 0);  // disk
    put16(out_, 0);  // internal attributes
    put32(out_, kFileMode << 16);
    put32(out_, field32(c.offset, big_offset));
    out_.append(c.name);
    if (extra) {
      put16(out_, kZip64ExtraId);
      put16(out_, extra);
      if (big_usize) put64(out_, c.uncompressed_size);
      if (big_csize) put64(out_, c.compressed_size);
      if (big_offset) put64(out_, c.offset);
    }
  }
  const std::uint64_t dir_size = out_.size() - dir_offset;
  const std::uint64_t count = central_.size();
  const bool big_count = count >= zip64_count_from_;
  const bool big_dir_size = dir_size >= zip64_from_;
  const bool big_dir_offset = dir_offset >= zip64_from_;

  if (big_count || big_dir_size || big_dir_offset) {
    const std::uint64_t record = out_.size();
    put32(out_, kZip64EndSig);
    // The record's size leaves out its own first 12 bytes, the signature and this field.
    put64(out_, kZip64EndSize - 12);
    put16(out_, kMadeByUnix | kVersionZip64);
    put16(out_, kVersionZip64);
    put32(out_, 0);  // this disk
    put32(out_, 0);  // disk of the directory
    put64(out_, count);
    put64(out_, count);
    put64(out_, dir_size);
    put64(out_, dir_offset);
    put32(out_, kZip64LocatorSig);
    put32(out_, 0);  // disk of the ZIP64 end record
    // The locator holds the archive offset of the ZIP64 end record, and must stand directly before
    // the ordinary end record, where readers look for it.
    put64(out_, record);
    put32(out_, 1);  // disks in all
  }
  // Fields below their thresholds keep their real values even when a ZIP64 record was written for
  // another one.
  const auto count16 = big_count ? kSaturated16 : static_cast<std::uint16_t>(count);
  put32(out_, kEndSig);
  put16(out_, 0);
  put16(out_, 0);
  put16(out_, count16);
  put16(out_, count16);
  put32(out_, field32(dir_size, big_dir_size));
  put32(out_, field32(dir_offset, big_dir_offset));
  put16(out_, 0);  // comment

  std::string archive = std::move(out_);
  // A moved-from string has no specified content, so it is cleared explicitly: the writer can then
  // start another archive from offset 0.
  out_.clear();
  central_.clear();
  return archive;
}

}  // namespace kavlo::opc
