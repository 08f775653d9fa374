// Round trip of real packages through the package reader and writer, and
// checks that hostile archives are refused within the package limits.
//
//   opc_roundtrip [--out DIR] FILE...
//       For every file: read it; write it; read the written archive and
//       compare every part payload, relationship list and content type; write
//       again and compare the two archives byte for byte. With --out, the
//       first written archive is saved under DIR with the input's file name.
//       One line per file; a summary at the end; exit status 1 when any
//       readable file fails a check.
//
//   opc_roundtrip --limit-case NAME
//       Builds one hostile archive in memory and reads it with the
//       presentation limits; prints the outcome, the time the read took and
//       the peak resident set size of the process. NAME is one of
//       honest-bomb (one entry of 1 GiB + 1 zero bytes, declared honestly),
//       lying-bomb (declares 1 KiB, inflates to 1 GiB), many-entries
//       (100,000 one-byte entries).
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "opc/package_io.h"
#include "opc/zip.h"

namespace {

using namespace kavlo::opc;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The kernel keeps this as a high-water mark that never falls, so a later call covers everything
// the process has done so far. Linux reports it in KiB.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Returns an empty string when the packages match, otherwise the first mismatch found. Keys are
// compared in sorted order, so the order in which parts were stored does not count as a
// difference.
std::string first_difference(const Package& a, const Package& b) {
  const auto keys = [](const PartMap& m) {
    std::vector<std::string> out;
    for (const auto* e : m.sorted()) out.push_back(e->key);
    return out;
  };
  // Must stay ahead of the payload loop, which dereferences the result of part_bytes for each key
  // of a without a null check and so relies on b having the same keys.
  if (keys(a.parts) != keys(b.parts)) return "part names differ";
  for (const auto* e : a.parts.sorted())
    if (b.part_bytes(e->key)->view() != e->value.view()) return "payload of " + e->key + " differs";
  // The loop below only looks up the sets of a in b; without the count check, an extra set in b
  // would go unnoticed.
  if (a.relationship_sets.size() != b.relationship_sets.size()) return "relationship set count differs";
  for (const auto* e : a.relationship_sets.sorted()) {
    const auto* other = b.relationship_sets.find_exact(e->key);
    if (other == nullptr) return "relationship set of " + e->key + " missing";
    if (!relationships_equal(other->value.relationships, e->value.relationships))
      return "relationships of " + e->key + " differ";
  }
  if (!relationships_equal(a.package_relationships.relationships, b.package_relationships.relationships))
    return "package relationships differ";
  if (!(a.content_types == b.content_types)) return "content types differ";
  return {};
}

// Times and bytes_in cover only files that passed every check. The round-tripped count is not
// stored but derived: 10 files with 2 unreadable and 1 failed give 7.
struct Totals {
  int files = 0, unreadable = 0, failed = 0, identical_to_input = 0;
  double read_ms = 0, write_ms = 0;
  std::uint64_t bytes_in = 0;
};

int round_trip(const std::vector<std::filesystem::path>& files, const std::filesystem::path& out_dir) {
  Totals t;
  for (const auto& path : files) {
    ++t.files;
    const std::string name = path.filename().string();
    // Timings are the best of three runs.
    auto t_read = Clock::now();
    // This package is the reference for all later checks. The repeat reads below serve only the
    // timing and their results are dropped: runs of 12, 9 and 10 ms report 9.
    auto package = read_package_from_file(path);
    double read_ms = ms_since(t_read);
    if (!package) {
      ++t.unreadable;
      std::printf("UNREADABLE %s: %s\n", name.c_str(), package.error().message().c_str());
      continue;
    }
    const auto input_size = std::filesystem::file_size(path);
    for (int run = 0; run < 2; ++run) {
      t_read = Clock::now();
      auto again = read_package_from_file(path);
      read_ms = std::min(read_ms, ms_since(t_read));
    }
    auto t_write = Clock::now();
    // Filled by the first write alone; the repeat writes pass no stats, so the counts on the ok
    // line describe one write.
    PackageWriteStats stats;
    auto first = write_package_zip(*package, &stats);
    double write_ms = ms_since(t_write);
    // A failed first write skips the repeats and is reported below.
    for (int run = 0; run < 2 && first; ++run) {
      t_write = Clock::now();
      auto again = write_package_zip(*package);
      write_ms = std::min(write_ms, ms_since(t_write));
    }
    std::string problem;
    if (!first) {
      problem = "write: " + first.error().message();
    } else {
      // *first is not moved from, because it is still compared with the second write, saved to
      // out_dir and compared with the input.
      auto again = read_package_from_slice(kavlo::base::SharedBytes(*first));
      if (!again) {
        problem = "read of the written archive: " + again.error().message();
      } else if (auto diff = first_difference(*package, *again); !diff.empty()) {
        problem = diff;
      } else {
        // The second write starts from a package read out of the writer's own archive, so it is
        // expected to reuse the compressed entries; a nonzero deflated count is a failure even
        // when the bytes match.
        PackageWriteStats second_stats;
        auto second = write_package_zip(*again, &second_stats);
        if (!second) problem = "second write: " + second.error().message();
        else if (*second != *first) problem = "second write differs from the first";
        else if (second_stats.deflated != 0) problem = "second write deflated entries";
      }
    }
    // Runs before the problem test, so the archive of a file that failed a check is saved too.
    if (first && !out_dir.empty()) {
      std::ofstream out(out_dir / name, std::ios::binary);
      out.write(first->data(), static_cast<std::streamsize>(first->size()));
    }
    if (!problem.empty()) {
      ++t.failed;
      std::printf("FAIL %s: %s\n", name.c_str(), problem.c_str());
      continue;
    }
    // Informative only: a file whose first write differs from its input still counts as ok.
    std::string input;
    {
      std::ifstream in(path, std::ios::binary);
      input.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (input == *first) ++t.identical_to_input;
    t.read_ms += read_ms;
    t.write_ms += write_ms;
    t.bytes_in += input_size;
    std::printf("ok %s: %zu parts, %ju -> %zu bytes, read %.2f ms, write %.2f ms, %zu reused, %zu deflated%s\n",
                name.c_str(), package->parts.size(), static_cast<std::uintmax_t>(input_size), first->size(), read_ms,
                write_ms, stats.reused, stats.deflated, input == *first ? ", identical to input" : "");
  }
  std::printf("\n%d files: %d round-tripped, %d unreadable, %d failed; %d written identical to their input\n", t.files,
              t.files - t.unreadable - t.failed, t.unreadable, t.failed, t.identical_to_input);
  std::printf("round-tripped %.1f MiB: read %.1f ms, write %.1f ms in all; peak RSS %ld KiB\n",
              static_cast<double>(t.bytes_in) / (1 << 20), t.read_ms, t.write_ms, peak_rss_kib());
  return t.failed == 0 ? 0 : 1;
}

// --- Hostile archives

void put16(std::string& o, std::uint32_t v) {
  // Low byte first whatever the host's byte order: 0x0314 goes out as 14 03. Bits above the low 16
  // are dropped.
  o.push_back(static_cast<char>(v & 0xFF));
  o.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& o, std::uint32_t v) {
  put16(o, v & 0xFFFF);
  put16(o, v >> 16);
}

// One deflated entry with the given stream, CRC and declared size (below 4 GiB).
std::string single_entry_zip(std::string_view name, const std::string& stream, std::uint32_t crc,
                             std::uint32_t declared) {
  std::string out;
  // Writes the fields that the local and central headers share; the central one has extra fields
  // before and after them. Both take the same crc and declared values, so the two headers agree
  // even when the declared size is false.
  auto header = [&](bool central) {
    put32(out, central ? 0x02014b50 : 0x04034b50);
    if (central) put16(out, 0x0314);
    put16(out, 20);
    put16(out, 0);
    put16(out, 8);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, crc);
    // The compressed size is always the true one; only the uncompressed size comes from the
    // caller.
    put32(out, static_cast<std::uint32_t>(stream.size()));
    put32(out, declared);
    put16(out, static_cast<std::uint32_t>(name.size()));
    put16(out, 0);
    if (central) {
      put16(out, 0);
      put16(out, 0);
      put16(out, 0);
      put32(out, 0100644u << 16);
      // Offset of the local header: zero, because the single entry opens the archive.
      put32(out, 0);
    }
    out.append(name);
  };
  header(false);
  out += stream;
  // Taken after the stream and before the central header, so that it is the directory's offset and
  // the size below can be found by subtraction.
  const auto dir_start = static_cast<std::uint32_t>(out.size());
  header(true);
  const auto dir_size = static_cast<std::uint32_t>(out.size()) - dir_start;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, 1);
  put16(out, 1);
  put32(out, dir_size);
  put32(out, dir_start);
  put16(out, 0);
  return out;
}

// The deflate stream and CRC of `size` zero bytes, made in small steps.
std::pair<std::string, std::uint32_t> deflated_zeros(std::uint64_t size) {
  z_stream zs{};
  // Negative window bits give a raw deflate stream without zlib header or trailer, which is the
  // form a ZIP entry holds.
  deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  const std::size_t chunk = 1 << 20;
  std::vector<unsigned char> zeros(chunk, 0), buf(1 << 16);
  std::string out;
  std::uint32_t crc = 0;
  std::uint64_t left = size;
  int flush = Z_NO_FLUSH;
  // The last chunk goes in with Z_FINISH. For 1 GiB + 1 bytes, 1024 full chunks pass with
  // Z_NO_FLUSH and a final pass of one byte finishes. A size of zero still makes one pass, which
  // ends the stream properly.
  do {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk));
    left -= n;
    // The running value is passed back in, so the result covers all chunks as one sequence.
    crc = crc32_of(std::string_view(reinterpret_cast<const char*>(zeros.data()), n), crc);
    zs.next_in = zeros.data();
    zs.avail_in = static_cast<uInt>(n);
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled buffer may mean that more output is pending, so deflate is called again
    // until it leaves room; by then it has consumed the chunk.
    do {
      zs.next_out = buf.data();
      zs.avail_out = static_cast<uInt>(buf.size());
      deflate(&zs, flush);
      out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&zs);
  return {out, crc};
}

// Exit status follows the refusal: 0 when the reader rejects the archive, 1 when it accepts it, 2
// when the name is unknown or the archive cannot be built.
int limit_case(std::string_view name) {
  const auto t_build = Clock::now();
  std::string archive;
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  if (name == "honest-bomb") {
    auto [stream, crc] = deflated_zeros(kGiB + 1);
    // 1,073,741,825 still fits the 32-bit size field.
    archive = single_entry_zip("ppt/media/big.bin", stream, crc, static_cast<std::uint32_t>(kGiB + 1));
  } else if (name == "lying-bomb") {
    auto [stream, crc] = deflated_zeros(kGiB);
    // Only the size is false: the CRC belongs to the full 1 GiB of zeros.
    archive = single_entry_zip("ppt/media/big.bin", stream, crc, 1024);
  } else if (name == "many-entries") {
    ZipWriter w;
    for (int i = 0; i < 100000; ++i)
      if (!w.add("f" + std::to_string(i), "x")) return 2;
    archive = w.finish();
  } else {
    std::fprintf(stderr, "unknown limit case %.*s\n", static_cast<int>(name.size()), name.data());
    return 2;
  }
  const double build_ms = ms_since(t_build);
  // Building the archive already raises the peak, so it is sampled here to show what the read adds
  // on top.
  const long rss_before = peak_rss_kib();

  const auto t_read = Clock::now();
  auto package = read_package_from_slice(kavlo::base::SharedBytes(std::move(archive)));
  const double read_ms = ms_since(t_read);
  std::printf("%s: %s; read %.2f ms (archive built in %.0f ms); peak RSS %ld KiB (%ld KiB before the read)\n",
              std::string(name).c_str(), package ? "read without error" : package.error().message().c_str(), read_ms,
              build_ms, peak_rss_kib(), rss_before);
  return package ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  std::filesystem::path out_dir;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Runs at once and ignores all other arguments. Without a NAME after it, the option falls
    // through and is taken as a file path, as is a trailing --out.
    if (arg == "--limit-case" && i + 1 < argc) return limit_case(argv[++i]);
    if (arg == "--out" && i + 1 < argc) {
      out_dir = argv[++i];
      continue;
    }
    std::filesystem::path p(arg);
    if (std::filesystem::is_directory(p)) {
      // Takes the regular files directly inside the directory and does not descend into
      // subdirectories.
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    } else {
      files.push_back(p);
    }
  }
  // Directory iteration has no specified order; sorting keeps the report's order the same between
  // runs.
  std::sort(files.begin(), files.end());
  // Also reached when the given directories hold no regular files.
  if (files.empty()) {
    std::fprintf(stderr, "usage: opc_roundtrip [--out DIR] FILE|DIR... | --limit-case NAME\n");
    return 2;
  }
  return round_trip(files, out_dir);
}
