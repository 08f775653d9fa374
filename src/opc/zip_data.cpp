// Entry data: stored copies, bounded inflation, CRC-32.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "base/limits.h"
#include "opc/entry_inflater.h"
#include "opc/zip.h"
#include "opc/zip_format.h"

namespace kavlo::opc {

namespace {

using Kind = ZipReadError::Kind;

std::unexpected<ZipReadError> failure(Kind kind) { return std::unexpected(ZipReadError{kind}); }

using base::kMaxDeflateRatio;
constexpr std::uint64_t kRatioSlack = base::kDeflateRatioSlack;

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::uint64_t kMaxInputStep = 1u << 30;  // zlib counts input in 32 bits

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorFree>;

// A decompressor holds no more than its decoding tables; making one costs
// an allocation and the setting up of those tables.
Decompressor new_decompressor() {
  Decompressor d(libdeflate_alloc_decompressor());
  if (!d) throw std::bad_alloc();
  return d;
}

// Appends while keeping the capacity within `cap` bytes, so that a bounded
// read never holds more than its bound.
void append_bounded(std::string& out, const char* p, std::size_t n, std::size_t cap) {
  const std::size_t need = out.size() + n;
  if (need > out.capacity()) {
    std::size_t want = std::min(std::max(out.capacity() * 2, std::max(need, kChunk)), cap);
    want = std::max(want, need);
    std::string bigger;
    bigger.reserve(want);
    bigger.append(out);
    out.swap(bigger);
  }
  out.append(p, n);
}

// Inflates into a buffer of exactly `size` bytes with `decompressor`; more
// data is TooLarge.
std::expected<std::string, ZipReadError> inflate_whole(libdeflate_decompressor* decompressor, std::string_view in,
                                                       std::size_t size) {
  std::string out;
  libdeflate_result result = LIBDEFLATE_BAD_DATA;
  // The callback's own size argument is not used: libstdc++ 12 passes the
  // grown capacity there, which may exceed `size`.
  out.resize_and_overwrite(size, [&](char* p, std::size_t) {
    std::size_t produced = 0;
    result = libdeflate_deflate_decompress_ex(decompressor, in.data(), in.size(), p, size, nullptr, &produced);
    return result == LIBDEFLATE_SUCCESS ? produced : 0;
  });
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return failure(Kind::TooLarge);
  if (result != LIBDEFLATE_SUCCESS) return failure(Kind::Corrupt);
  return out;
}

// Runs zlib over the raw deflate stream `in` to its end. Before each step
// `room()` gives how many bytes the step may produce (at most kChunk);
// `take(bytes, n)` receives them and returns an error to stop with. A stream
// that is corrupt or ends early is Corrupt.
template <typename Room, typename Take>
std::expected<void, ZipReadError> inflate_chunks(std::string_view in, Room room, Take take) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  struct End {
    z_stream* zs;
    ~End() { inflateEnd(zs); }
  } end{&zs};
  auto chunk = std::make_unique_for_overwrite<unsigned char[]>(kChunk);
  std::size_t taken = 0;
  for (;;) {
    if (zs.avail_in == 0 && taken < in.size()) {
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(in.size() - taken, kMaxInputStep));
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + taken));
      zs.avail_in = static_cast<uInt>(step);
      taken += step;
    }
    const std::size_t space = std::min(room(), kChunk);
    zs.next_out = chunk.get();
    zs.avail_out = static_cast<uInt>(space);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t produced = space - zs.avail_out;
    if (std::optional<ZipReadError> stop = take(reinterpret_cast<const char*>(chunk.get()), produced))
      return std::unexpected(*stop);
    if (rc == Z_STREAM_END) return {};
    if (rc == Z_OK) continue;
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    return failure(Kind::Corrupt);  // Z_DATA_ERROR, or Z_BUF_ERROR: the stream ends early
  }
}

// Inflates with zlib, producing at most `limit` + 1 bytes; stops with
// `over` as soon as there are more than `limit`.
std::expected<std::string, ZipReadError> inflate_streaming(std::string_view in, std::uint64_t limit, Kind over) {
  const std::uint64_t cap = limit == ~std::uint64_t{0} ? limit : limit + 1;
  const std::size_t cap_bytes = static_cast<std::size_t>(std::min<std::uint64_t>(cap, SIZE_MAX));
  std::string out;
  auto done = inflate_chunks(
      in, [&] { return static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, cap - out.size())); },
      [&](const char* p, std::size_t n) -> std::optional<ZipReadError> {
        if (n > 0) append_bounded(out, p, n, cap_bytes);
        if (out.size() > limit) return ZipReadError{over};
        return std::nullopt;
      });
  if (!done) return std::unexpected(done.error());
  return out;
}

}  // namespace

std::string ZipReadError::message() const {
  switch (kind) {
    case Kind::Checksum: return "Invalid checksum";
    case Kind::TooLarge: return "File is larger than its declared uncompressed size";
    case Kind::OverLimit: return "File is larger than the read limit";
    case Kind::Corrupt: return "Corrupt deflate stream";
  }
  return "Corrupt deflate stream";
}

std::uint32_t crc32_of(std::string_view bytes, std::uint32_t crc) {
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

namespace {

// read_entry_data, inflating whole entries with the decompressor `tables`
// gives (made there when first needed) or with one of its own.
std::expected<base::SharedBytes, ZipReadError> read_entry_with(const ZipEntryData& data, std::uint64_t max_bytes,
                                                               Decompressor* tables) {
  // More than `limit` bytes is an error: TooLarge when the declared size is
  // the tighter bound, OverLimit when the caller's is.
  const std::uint64_t limit = std::min(data.declared_size, max_bytes);
  const Kind over = data.declared_size <= max_bytes ? Kind::TooLarge : Kind::OverLimit;
  const std::string_view in = data.compressed.view();

  if (data.method == 0) {
    if (in.size() > limit) return failure(over);
    if (crc32_of(in) != data.crc32) return failure(Kind::Checksum);
    return data.compressed;
  }
  if (data.method != 8) return failure(Kind::Corrupt);

  // Data may come out shorter than declared; its CRC still has to match.
  std::expected<std::string, ZipReadError> out;
  const std::uint64_t reachable = zipfmt::add_saturating(
      in.size() > ~std::uint64_t{0} / kMaxDeflateRatio ? ~std::uint64_t{0} : in.size() * kMaxDeflateRatio,
      kRatioSlack);
  if (over == Kind::TooLarge && data.declared_size <= reachable && data.declared_size <= SIZE_MAX / 2) {
    Decompressor own;
    Decompressor& decompressor = tables != nullptr ? *tables : own;
    if (!decompressor) decompressor = new_decompressor();
    out = inflate_whole(decompressor.get(), in, static_cast<std::size_t>(data.declared_size));
  } else {
    out = inflate_streaming(in, limit, over);
  }
  if (!out) return std::unexpected(out.error());
  if (crc32_of(*out) != data.crc32) return failure(Kind::Checksum);
  return base::SharedBytes(std::move(*out));
}

}  // namespace

std::expected<base::SharedBytes, ZipReadError> read_entry_data(const ZipEntryData& data, std::uint64_t max_bytes) {
  return read_entry_with(data, max_bytes, nullptr);
}

struct EntryInflater::Tables {
  Decompressor decompressor;
};

EntryInflater::EntryInflater() = default;
EntryInflater::~EntryInflater() = default;

std::expected<base::SharedBytes, ZipReadError> EntryInflater::read(const ZipEntryData& data, std::uint64_t max_bytes) {
  if (!tables_) tables_ = std::make_unique<Tables>();
  return read_entry_with(data, max_bytes, &tables_->decompressor);
}

std::expected<void, ZipReadError> verify_entry_data(const ZipEntryData& data) {
  const std::string_view in = data.compressed.view();
  if (data.method == 0) {
    if (in.size() > data.declared_size) return failure(Kind::TooLarge);
    if (crc32_of(in) != data.crc32) return failure(Kind::Checksum);
    return {};
  }
  if (data.method != 8) return failure(Kind::Corrupt);

  std::uint64_t produced_total = 0;
  std::uint32_t crc = 0;
  auto done = inflate_chunks(
      in, [] { return kChunk; },
      [&](const char* p, std::size_t n) -> std::optional<ZipReadError> {
        produced_total += n;
        if (produced_total > data.declared_size) return ZipReadError{Kind::TooLarge};
        crc = crc32_of(std::string_view(p, n), crc);
        return std::nullopt;
      });
  if (!done) return std::unexpected(done.error());
  if (crc != data.crc32) return failure(Kind::Checksum);
  return {};
}

namespace {

class DeferredEntry final : public base::DeferredBytes {
 public:
  explicit DeferredEntry(ZipEntryData data) : data_(std::move(data)) {}
  std::size_t size_bound() const override {
    // Stored data is never longer than it is in the archive.
    const std::uint64_t bound = data_.method == 0 ? std::min<std::uint64_t>(data_.declared_size, data_.compressed.size())
                                                  : data_.declared_size;
    return static_cast<std::size_t>(std::min<std::uint64_t>(bound, SIZE_MAX));
  }

 protected:
  std::expected<base::SharedBytes, std::string> read() const override {
    auto bytes = read_entry_data(data_);
    if (!bytes) return std::unexpected(bytes.error().message());
    return std::move(*bytes);
  }
  // Stored data is a slice of the archive: reading copies nothing.
  bool read_is_cheap() const override { return data_.method == 0; }
  std::expected<void, std::string> verify() const override {
    auto verdict = verify_entry_data(data_);
    if (!verdict) return std::unexpected(verdict.error().message());
    return {};
  }

 private:
  ZipEntryData data_;
};

}  // namespace

std::shared_ptr<const base::DeferredBytes> deferred_entry_data(ZipEntryData data) {
  return std::make_shared<const DeferredEntry>(std::move(data));
}

}  // namespace kavlo::opc
