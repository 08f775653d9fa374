// The ZIP container: the reader over archives built byte by byte here, the
// writer checked through the reader and through zlib, and the end-record
// check.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "opc/end_record.h"
#include "opc/zip.h"

// ---------------------------------------------------------------------------
// Allocation tracking: the largest single allocation while a read runs.

namespace {
// Switched on only around the measured call in ReadsStayWithinTheirBounds, so that what gtest and
// the test set up does not count. Both variables are atomic because the replaced operator new
// serves the whole program, whichever thread calls it.
std::atomic<bool> g_tracking{false};
std::atomic<std::size_t> g_largest{0};
}  // namespace

// Out of line, so that the compiler does not pair malloc and free across them.
[[gnu::noinline]] void* operator new(std::size_t n) {
  // Only requests that come through operator new are seen. Code that calls malloc itself does not
  // show up in g_largest.
  if (g_tracking.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen with the current maximum, so the loop ends either with n
    // stored or with something at least as large in place. With seen 100 and n 300, another thread
    // storing 400 first makes the exchange fail, seen becomes 400 and the loop stops.
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
    }
  }
  // malloc(0) may return null, which would look like exhausted memory here, while operator new has
  // to return a usable pointer for zero bytes. One byte is requested instead.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// Every other plain form goes through the same pair, so that memory from one
// form is never released through another allocator (sanitizers check that).
[[gnu::noinline]] void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  // The nothrow form reports failure as null, so the bad_alloc of the plain form is caught here;
  // letting it leave a noexcept function would terminate the program. Going through the plain form
  // also keeps these requests in the measurement.
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}
// Array requests take the same path, so a new char[n] is measured like a single object of n bytes.
[[gnu::noinline]] void* operator new[](std::size_t n) { return ::operator new(n); }
[[gnu::noinline]] void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
  return ::operator new(n, t);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace zip_test {

using namespace kavlo::opc;
using namespace std::string_literals;

namespace {

// ---------------------------------------------------------------------------
// Byte helpers and zlib as the outside reference

void put(std::string& s, std::uint64_t v, int bytes) {
  // Lowest byte first, as ZIP stores its numbers: put32 of 0x04034b50 appends 50 4B 03 04, the
  // bytes "PK\x03\x04". Bits of v above the requested width are dropped without notice, so the
  // caller has to pass values that fit.
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put16(std::string& s, std::uint64_t v) { put(s, v, 2); }
void put32(std::string& s, std::uint64_t v) { put(s, v, 4); }
void put64(std::string& s, std::uint64_t v) { put(s, v, 8); }

std::uint64_t get(std::string_view s, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  // Reads back what put wrote, starting from the highest byte so that each step shifts the earlier
  // ones up. at() throws when the field reaches past the end, so an archive that came out too
  // short fails the test instead of yielding stray memory.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + i));
  return v;
}

std::string patched(std::string s, std::size_t at, std::string_view with) {
  // Replaces as many bytes as with holds, so the length and every later offset stay as they were,
  // provided the patch ends within s. A literal containing zero bytes needs the s suffix at the
  // call: as a plain C string it would end at its first zero and patch too little.
  s.replace(at, with.size(), with);
  return s;
}

std::uint32_t zlib_crc(std::string_view s) {
  // The running CRC starts at 0, zlib's initial value. The length is narrowed to uInt, which is
  // ample for the inputs used here.
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

std::string zlib_deflate(std::string_view plain, int level = Z_DEFAULT_COMPRESSION) {
  z_stream zs{};
  // Negative window bits select raw deflate without the zlib header and trailer, which is the form
  // ZIP entries hold. zlib_inflate has to use the same setting.
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size for this stream's settings, so it is asked after
  // deflateInit2. With that much room a single deflate call with Z_FINISH can complete, and the
  // buffer is then cut to total_out.
  std::string out(deflateBound(&zs, plain.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::optional<std::string> zlib_inflate(std::string_view raw) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return std::nullopt;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  zs.avail_in = static_cast<uInt>(raw.size());
  std::string out;
  char buf[4096];
  int rc;
  // Output is appended before rc is examined, because the call that returns Z_STREAM_END usually
  // delivers bytes too. On cut input inflate stops making progress and returns Z_BUF_ERROR, which
  // ends the loop and gives nullopt rather than the partial text.
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// Bytes that do not compress.
std::string noise(std::size_t n, std::uint32_t seed = 1) {
  std::string s(n, '\0');
  // Depends on the seed alone, so every run and every call with the same arguments gives the same
  // bytes. The top byte of the state is taken because the low bits of such a generator repeat
  // after short periods.
  for (char& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

// ---------------------------------------------------------------------------
// An archive builder, independent of the writer under test

struct Member {
  std::string name{};                       // raw name bytes
  std::string plain{};                      // the content
  std::uint16_t method = 0;               // 8 deflates `plain` with zlib; other values store it
  std::uint16_t flags = 0;
  bool zip64 = false;                     // sizes and offset in ZIP64 extra fields
  bool descriptor = false;                // sizes after the data, flag bit 3
  // Goes wherever the CRC is written: the local header or the descriptor, and the central header.
  // The copies agree with each other and only the content contradicts them.
  std::optional<std::uint32_t> crc{};       // instead of the content's
  // Changes the uncompressed size alone; the compressed size still follows the bytes actually
  // written, so the next record is found where it should be.
  std::optional<std::uint64_t> declared{};  // uncompressed size in the headers
  // The CRC and the uncompressed size still come from plain. This is how a cut or invalid stream
  // gets headers that describe the whole content.
  std::optional<std::string> data{};        // the entry's data bytes as written
  // An index into Layout::members that must name an earlier member, since build looks it up among
  // the offsets recorded so far. Such a member has a central header and no data of its own.
  std::optional<std::size_t> shares{};      // no local record: points at that member's
  std::optional<std::string> local_name{};  // name in the local header
};

struct Layout {
  std::vector<Member> members{};
  // With a prefix of 1000 bytes the first local header stands at byte 1000 while its recorded
  // offset is 0, so a reader has to find the shift by itself.
  std::string prefix{};  // data before the archive; recorded offsets leave it out
  std::string comment{};
  bool zip64_end = false;
  // Written as this disk and as the directory's disk in the end records; any value but 0 describes
  // an archive in several parts.
  std::uint16_t disk = 0;
};

// Local records go straight to out while the central headers collect in a second string, because
// the directory follows the last entry but needs the offsets learned on the way. No value is
// checked for consistency, which lets a test describe an archive that contradicts itself.
std::string build(const Layout& l) {
  std::string out = l.prefix, central;
  // The position as the archive records it, without the prefix. It is used for the entries, the
  // directory and the ZIP64 end record alike, so all of them are shifted by the same amount.
  auto here = [&] { return std::uint64_t{out.size() - l.prefix.size()}; };
  std::vector<std::uint64_t> offsets;
  for (const Member& m : l.members) {
    const std::string data = m.data ? *m.data : m.method == 8 ? zlib_deflate(m.plain) : m.plain;
    const std::uint32_t crc = m.crc.value_or(zlib_crc(m.plain));
    const std::uint64_t usize = m.declared.value_or(m.plain.size()), csize = data.size();
    const std::uint16_t flags = m.flags | (m.descriptor ? 8 : 0);
    const std::uint16_t version = m.zip64 ? 45 : 20;
    const std::uint64_t wide = 0xFFFFFFFF;
    std::uint64_t offset;
    if (m.shares) {
      // at() throws for an index that is not behind us, so a member cannot point at itself or at a
      // later one.
      offset = offsets.at(*m.shares);
    } else {
      offset = here();
      const std::string& local_name = m.local_name ? *m.local_name : m.name;
      put32(out, 0x04034b50);
      put16(out, version);
      put16(out, flags);
      put16(out, m.method);
      put16(out, 0);
      // A DOS date of 0x21 is day 1 in the low five bits and month 1 above them, with year 0
      // meaning 1980. The time before it is midnight.
      put16(out, 0x21);
      // With a descriptor the CRC and sizes are zero here and follow the data instead; the central
      // header below still has the real values. Without one, a ZIP64 entry puts the marker
      // 0xFFFFFFFF in both size fields and the sizes in the extra field.
      put32(out, m.descriptor ? 0 : crc);
      put32(out, m.descriptor ? 0 : m.zip64 ? wide : csize);
      put32(out, m.descriptor ? 0 : m.zip64 ? wide : usize);
      put16(out, local_name.size());
      // 20 bytes are a 2-byte tag, a 2-byte length and two 8-byte sizes. The local extra field has
      // no offset, unlike the central one.
      put16(out, m.zip64 ? 20 : 0);
      out += local_name;
      if (m.zip64) {
        put16(out, 1);
        put16(out, 16);
        // Uncompressed size first, then compressed: the reverse of the order in the fixed header
        // and in the descriptor.
        put64(out, m.descriptor ? 0 : usize);
        put64(out, m.descriptor ? 0 : csize);
      }
      out += data;
      if (m.descriptor) {
        put32(out, 0x08074b50);
        put32(out, crc);
        // The descriptor's sizes widen to 8 bytes for a ZIP64 entry. Nothing in the descriptor
        // itself tells the width, so it has to agree with the presence of the ZIP64 extra field.
        put(out, csize, m.zip64 ? 8 : 4);
        put(out, usize, m.zip64 ? 8 : 4);
      }
    }
    offsets.push_back(offset);
    put32(central, 0x02014b50);
    // The high byte names the host system, 3 for Unix, and the low byte the version. The host
    // decides how the attributes written further down are to be read.
    put16(central, 0x0300 | version);
    put16(central, version);
    put16(central, flags);
    put16(central, m.method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, m.zip64 ? wide : csize);
    put32(central, m.zip64 ? wide : usize);
    put16(central, m.name.size());
    // 28 bytes are the 4-byte head and three 8-byte values: uncompressed size, compressed size and
    // offset. All three are present because all three fixed fields hold the marker.
    put16(central, m.zip64 ? 28 : 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    // A Unix mode sits in the upper 16 bits of the external attributes; 0100644 is a regular file
    // that its owner may write and everyone may read.
    put32(central, 0100644u << 16);
    put32(central, m.zip64 ? wide : offset);
    central += m.name;
    if (m.zip64) {
      put16(central, 1);
      put16(central, 24);
      put64(central, usize);
      put64(central, csize);
      put64(central, offset);
    }
  }
  // Taken before central is appended, so that here() is still the place where the directory
  // begins.
  const std::uint64_t dir_offset = here(), dir_size = central.size(), count = l.members.size();
  out += central;
  if (l.zip64_end) {
    const std::uint64_t record = here();
    put32(out, 0x06064b50);
    // The record's size leaves out its signature and this field, 12 bytes in all. The whole record
    // is 56 bytes, the locator 20 and the end record 22, so without a comment they start 98, 42
    // and 22 bytes before the end. Later tests count back by these numbers.
    put64(out, 44);
    put16(out, 0x032D);
    put16(out, 45);
    put32(out, l.disk);
    put32(out, l.disk);
    put64(out, count);
    put64(out, count);
    put64(out, dir_size);
    put64(out, dir_offset);
    put32(out, 0x07064b50);
    put32(out, l.disk);
    put64(out, record);
    // The locator holds the total number of disks, not an index, so an ordinary archive with disk
    // 0 says 1.
    put32(out, l.disk + 1);
  }
  put32(out, 0x06054b50);
  put16(out, l.disk);
  put16(out, l.disk);
  // With a ZIP64 end record all four fields hold their markers, however small the values are, so
  // that a reader has to take each of them from the ZIP64 record.
  put16(out, l.zip64_end ? 0xFFFF : count);
  put16(out, l.zip64_end ? 0xFFFF : count);
  put32(out, l.zip64_end ? 0xFFFFFFFF : dir_size);
  put32(out, l.zip64_end ? 0xFFFFFFFF : dir_offset);
  put16(out, l.comment.size());
  out += l.comment;
  return out;
}

// Opens an archive and reads every entry: "name = content" or
// "name ! error" per entry, joined by "; ", or "open: error".
std::string transcript(std::string bytes, std::uint64_t max_bytes = kUnlimited) {
  // An archive that cannot be opened gives one line, while an entry that fails in fetch or in
  // read_entry_data leaves its error in place and the loop goes on. One string therefore shows
  // entry order, names, contents and how far a failure spreads.
  auto archive = ZipArchive::open(kavlo::base::SharedBytes(std::move(bytes)));
  if (!archive) return "open: " + archive.error().message();
  std::string out;
  for (std::size_t i = 0; i < archive->size(); ++i) {
    if (i) out += "; ";
    out += archive->entry(i).name;
    auto data = archive->fetch(i);
    if (!data) {
      out += " ! " + data.error().message();
      continue;
    }
    auto content = read_entry_data(*data, max_bytes);
    out += content ? " = " + std::string(content->view()) : " ! " + content.error().message();
  }
  return out;
}

const std::string kText = "<p>hello hello hello hello</p>";

// One stored entry "a" holding "hello": local header at 0, central header at
// 36, end record at 83.
const std::string kSingle = build({.members = {{.name = "a", .plain = "hello"}}});
// The local record is 30 + 1 + 5 = 36 bytes and the central header 46 + 1 = 47, which puts the end
// record at 83 and the total at 105. Changing the name or content of kSingle moves both constants.
constexpr std::size_t kCentralAt = 36, kEndAt = 83;

struct ReaderCase {
  std::string what;
  std::string archive;
  std::string expected;
};

void check_cases(const std::vector<ReaderCase>& cases) {
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(transcript(c.archive), c.expected);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Reader: container features

TEST(ZipReader, ContainerFeatures) {
  // All 22 bytes of an end record, with directory size and offset 0. It stands after the real one,
  // so a reader that takes the last signature it finds would stop here and report something other
  // than entry "a".
  std::string fake_end;  // a whole end record declaring five entries, used as a comment
  put32(fake_end, 0x06054b50);
  put32(fake_end, 0);
  put16(fake_end, 5);
  put16(fake_end, 5);
  put64(fake_end, 0);
  put16(fake_end, 0);

  // The comment with a cut signature is also 22 bytes long, but its last two bytes declare a
  // further comment of 65535 bytes that is not there, so it cannot be the end record. In the
  // prefix cases the recorded offsets are 1000 and 777 bytes too low, and the reader has to add
  // the difference.
  check_cases({
      {"stored", kSingle, "a = hello"},
      {"deflated", build({.members = {{.name = "doc.xml", .plain = kText, .method = 8}}}), "doc.xml = " + kText},
      {"empty entries", build({.members = {{.name = "s", .plain = ""}, {.name = "d", .plain = "", .method = 8}}}),
       "s = ; d = "},
      {"empty archive", build({}), ""},
      {"data descriptors",
       build({.members = {{.name = "a", .plain = kText, .method = 8, .descriptor = true},
                          {.name = "b", .plain = "stored", .descriptor = true}}}),
       "a = " + kText + "; b = stored"},
      {"ZIP64 extra fields and end record",
       build({.members = {{.name = "a", .plain = kText, .method = 8, .zip64 = true},
                          {.name = "b", .plain = "also", .zip64 = true}},
              .zip64_end = true}),
       "a = " + kText + "; b = also"},
      {"ZIP64 extra fields with data descriptors",
       build({.members = {{.name = "a", .plain = kText, .method = 8, .zip64 = true, .descriptor = true}},
              .zip64_end = true}),
       "a = " + kText},
      {"ZIP64 end record alone", build({.members = {{.name = "a", .plain = "x"}}, .zip64_end = true}), "a = x"},
      {"archive comment", build({.members = {{.name = "a", .plain = "x"}}, .comment = "made by hand"}), "a = x"},
      {"longest comment", build({.members = {{.name = "a", .plain = "x"}}, .comment = std::string(65535, 'c')}),
       "a = x"},
      {"comment holding an end signature that runs past the end",
       build({.members = {{.name = "a", .plain = "x"}}, .comment = "PK\x05\x06"s + std::string(16, '\0') + "\xFF\xFF"}),
       "a = x"},
      {"comment holding a whole end record", build({.members = {{.name = "a", .plain = "x"}}, .comment = fake_end}),
       "a = x"},
      {"bytes after the end record", kSingle + "trailing", "a = hello"},
      {"data before the archive",
       build({.members = {{.name = "a", .plain = "x"}, {.name = "b", .plain = kText, .method = 8}},
              .prefix = "MZ" + std::string(998, '\0')}),
       "a = x; b = " + kText},
      {"data before a ZIP64 archive",
       build({.members = {{.name = "a", .plain = "x", .zip64 = true}, {.name = "b", .plain = "y", .zip64 = true}},
              .prefix = std::string(777, 'S'),
              .zip64_end = true}),
       "a = x; b = y"},
  });
}

TEST(ZipReader, EntryNames) {
  // Flag 0x800 declares the name as UTF-8. The same bytes C3 A4 are one letter with it and two
  // code page 437 characters without it, so the reader may not guess from the bytes.
  auto named = [](std::string name, std::uint16_t flags = 0) {
    return build({.members = {{.name = std::move(name), .plain = "x", .flags = flags}}});
  };
  // In the invalid name FF becomes one replacement character, and E2 82, the start of a three-byte
  // sequence, becomes one for both bytes. That is why two appear for three bad bytes.
  check_cases({
      {"ASCII without the flag", named("ppt/slides/slide1.xml"), "ppt/slides/slide1.xml = x"},
      {"code page 437", named("\x84\x81\xE1\xB0\x9E\xFF.txt"), "äüß░₧\u00A0.txt = x"},
      {"UTF-8 bytes without the flag are code page 437", named("\xC3\xA4"), "├ñ = x"},
      {"UTF-8 under the flag", named("\xC3\xA4.txt", 0x800), "ä.txt = x"},
      {"invalid sequences under the flag", named("a\xFF\xE2\x82.txt", 0x800), "a\uFFFD\uFFFD.txt = x"},
      {"incomplete sequence at the end under the flag", named("ab\xE2\x82", 0x800), "ab\uFFFD = x"},
  });
}

TEST(ZipReader, ByteIdenticalNamesMerge) {
  // A repeated name keeps the position of its first record and takes everything else from its
  // last: c a c b a c d reads as c3 a2 b1 d1. Comparison is on decoded names, so 84 in code page
  // 437 and C3 A4 in UTF-8 meet as the same letter. Records that merge may share a local header,
  // which RefusedArchives shows to be an error for different names.
  check_cases({
      {"first place, last data",
       build({.members = {{.name = "a", .plain = "first"}, {.name = "b", .plain = "mid"}, {.name = "a", .plain = "last"}}}),
       "a = last; b = mid"},
      {"names equal once decoded",
       build({.members = {{.name = "\x84", .plain = "cp437"}, {.name = "\xC3\xA4", .plain = "utf8", .flags = 0x800}}}),
       "ä = utf8"},
      {"the last record's method and flags",
       build({.members = {{.name = "a", .plain = "x", .method = 12}, {.name = "a", .plain = kText, .method = 8}}}),
       "a = " + kText},
      {"merged records pointing at one local header",
       build({.members = {{.name = "a", .plain = "x"}, {.name = "a", .plain = "x", .shares = 0}}}), "a = x"},
      {"names differing in case stay apart",
       build({.members = {{.name = "A", .plain = "1"}, {.name = "a", .plain = "2"}}}), "A = 1; a = 2"},
      {"several repeated names out of name order, each at its first place",
       build({.members = {{.name = "c", .plain = "c1"},
                          {.name = "a", .plain = "a1"},
                          {.name = "c", .plain = "c2"},
                          {.name = "b", .plain = "b1"},
                          {.name = "a", .plain = "a2"},
                          {.name = "c", .plain = "c3"},
                          {.name = "d", .plain = "d1"}}}),
       "c = c3; a = a2; b = b1; d = d1"},
      {"a name that is a prefix of another is not repeated",
       build({.members = {{.name = "ab", .plain = "1"}, {.name = "a", .plain = "2"}, {.name = "ab", .plain = "3"}}}),
       "ab = 3; a = 2"},
  });
  auto archive = ZipArchive::open(kavlo::base::SharedBytes(build(
      {.members = {{.name = "a", .plain = "1"}, {.name = "a", .plain = "2"}, {.name = "a", .plain = "3"}}})));
  ASSERT_TRUE(archive);
  // size() counts entries after merging, while declared_entry_count() keeps the number the archive
  // claims, so the two may differ and cannot stand in for each other.
  EXPECT_EQ(archive->size(), 1u);
  EXPECT_EQ(archive->declared_entry_count(), 3u);
}

TEST(ZipReader, RefusedEntries) {
  // Each of these archives opens, and the error belongs to one entry. kText is 30 bytes: a
  // declared size of 29 is refused, 30 is exact, and 99 is accepted because the data ends properly
  // and the CRC matches. The two range cases write 256 into the offset or the compressed size of a
  // 105-byte archive.
  check_cases({
      {"compression method 12", build({.members = {{.name = "x", .plain = "data", .method = 12}}}),
       "x ! compression method not supported: 12"},
      {"encrypted", build({.members = {{.name = "x", .plain = "data", .flags = 1}}}),
       "x ! unsupported Zip archive: Password required to decrypt file"},
      {"encrypted directory", build({.members = {{.name = "d/", .plain = "", .flags = 1}}}),
       "d/ ! unsupported Zip archive: Password required to decrypt file"},
      {"bad CRC, stored", build({.members = {{.name = "x", .plain = "data", .crc = 1}}}), "x ! Invalid checksum"},
      {"bad CRC, deflated", build({.members = {{.name = "x", .plain = kText, .method = 8, .crc = 1}}}),
       "x ! Invalid checksum"},
      {"understated size, stored", build({.members = {{.name = "x", .plain = "hello", .declared = 4}}}),
       "x ! File is larger than its declared uncompressed size"},
      {"understated size, deflated", build({.members = {{.name = "x", .plain = kText, .method = 8, .declared = 29}}}),
       "x ! File is larger than its declared uncompressed size"},
      {"size exactly as declared", build({.members = {{.name = "x", .plain = kText, .method = 8, .declared = 30}}}),
       "x = " + kText},
      {"overstated size with a matching CRC", build({.members = {{.name = "x", .plain = kText, .method = 8, .declared = 99}}}),
       "x = " + kText},
      {"truncated deflate stream",
       build({.members = {{.name = "x", .plain = kText, .method = 8, .data = zlib_deflate(kText).substr(0, 6)}}}),
       "x ! Corrupt deflate stream"},
      {"invalid deflate data", build({.members = {{.name = "x", .plain = kText, .method = 8, .data = "\xFF\xFF\xFF"}}}),
       "x ! Corrupt deflate stream"},
      {"local name of another length", build({.members = {{.name = "x", .plain = "data", .local_name = "xy"}}}),
       "x ! invalid Zip archive: local file header name does not match the central directory"},
      {"bad local header signature", patched(kSingle, 0, "XXXX"),
       "a ! invalid Zip archive: invalid local file header signature"},
      {"local header out of range", patched(kSingle, kCentralAt + 42, "\x00\x01\x00\x00"s),
       "a ! invalid Zip archive: local file header out of range"},
      {"data past the end", patched(kSingle, kCentralAt + 20, "\x00\x01\x00\x00"s),
       "a ! invalid Zip archive: entry data runs past the end of the archive"},
      {"one bad entry leaves the others readable",
       build({.members = {{.name = "a", .plain = "ok"}, {.name = "b", .plain = "x", .crc = 7}, {.name = "c", .plain = "ok"}}}),
       "a = ok; b ! Invalid checksum; c = ok"},
  });
}

TEST(ZipReader, RefusedArchives) {
  // These faults concern the archive as a whole, so open() itself refuses. In the archives of two
  // one-byte entries each local record takes 32 bytes: offset 5 puts b inside a, and a compressed
  // size of 2 makes a's data end at 33, one byte into b. A count of 2 needs at least 2 * 46 = 92
  // bytes of directory, and kSingle has 47.
  check_cases({
      {"empty input", "", "open: invalid Zip archive: end of central directory not found"},
      {"fewer than 22 bytes", "PK\x05\x06"s + std::string(17, '\0'),
       "open: invalid Zip archive: end of central directory not found"},
      {"no end record", std::string(100, 'x'), "open: invalid Zip archive: end of central directory not found"},
      {"spanning disks", build({.members = {{.name = "a", .plain = "x"}}, .disk = 1}),
       "open: unsupported Zip archive: archives spanning several disks are not supported"},
      {"spanning disks, ZIP64", build({.members = {{.name = "a", .plain = "x"}}, .zip64_end = true, .disk = 1}),
       "open: unsupported Zip archive: archives spanning several disks are not supported"},
      {"entry counts of this disk and all disks differ", patched(kSingle, kEndAt + 8, "\x00\x00"s),
       "open: unsupported Zip archive: archives spanning several disks are not supported"},
      {"overlapping entries", build({.members = {{.name = "a", .plain = "x"}, {.name = "b", .plain = "x", .shares = 0}}}),
       "open: invalid Zip archive: overlapping entries \"a\" and \"b\""},
      {"entry starting inside another",  // b's central header at 32 + 32 + 47, its offset field at +42
       patched(build({.members = {{.name = "a", .plain = "x"}, {.name = "b", .plain = "y"}}}), 111 + 42, "\x05"),
       "open: invalid Zip archive: overlapping entries \"a\" and \"b\""},
      {"data reaching one byte into the next entry",  // a's central header at 64, its compressed size at +20
       patched(build({.members = {{.name = "a", .plain = "x"}, {.name = "b", .plain = "y"}}}), 64 + 20, "\x02"),
       "open: invalid Zip archive: overlapping entries \"a\" and \"b\""},
      {"overlap between entries apart in the directory",
       build({.members = {{.name = "a", .plain = "x"}, {.name = "b", .plain = "y"}, {.name = "a2", .plain = "z", .shares = 0}}}),
       "open: invalid Zip archive: overlapping entries \"a\" and \"a2\""},
      {"bad central header signature", patched(kSingle, kCentralAt, "XXXX"),
       "open: invalid Zip archive: central directory not found"},
      {"more entries than the directory holds", patched(kSingle, kEndAt + 8, "\x02\x00\x02\x00"s),
       "open: invalid Zip archive: central directory too small for its entry count"},
      {"directory larger than the archive", patched(kSingle, kEndAt + 12, "\x00\x01\x00\x00"s),
       "open: invalid Zip archive: central directory size out of range"},
      {"directory offset beyond its end", patched(kSingle, kEndAt + 16, "\x00\x01\x00\x00"s),
       "open: invalid Zip archive: central directory offset out of range"},
      {"saturated size without a ZIP64 extra field", patched(kSingle, kCentralAt + 24, "\xFF\xFF\xFF\xFF"),
       "open: invalid Zip archive: invalid ZIP64 extra field"},
      {"ZIP64 locator without its record",  // 32-byte local record, 47-byte central header
       patched(build({.members = {{.name = "a", .plain = "x"}}, .zip64_end = true}), 32 + 47, "XXXX"),
       "open: invalid Zip archive: ZIP64 end of central directory not found"},
  });
}

TEST(ZipReader, EveryPrefixOfAnArchiveFailsCleanly) {
  const std::string full = build({.members = {{.name = "a", .plain = kText, .method = 8, .descriptor = true},
                                              {.name = "b", .plain = "stored"}},
                                  .comment = "note"});
  // Establishes that the whole archive reads, so the failures below come from the cut and not from
  // the builder.
  ASSERT_EQ(transcript(full), "a = " + kText + "; b = stored");
  // Stops one byte short of the full length. The last prefixes contain the whole end record and
  // lose only part of the comment "note"; they fail too, because the declared comment length no
  // longer fits.
  for (std::size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(transcript(full.substr(0, n)), "open: invalid Zip archive: end of central directory not found");
  }
}

TEST(ZipReader, CorruptedBytesFailCleanly) {
  // Every byte changed in a few ways: the reader may accept or refuse, but
  // never reads outside the buffer (run under the sanitizers).
  const std::string full =
      build({.members = {{.name = "a", .plain = kText, .method = 8},
                         {.name = "b", .plain = "stored", .zip64 = true},
                         {.name = "c", .plain = kText, .method = 8, .descriptor = true}},
             .comment = "c",
             .zip64_end = true});
  std::size_t opened = 0;
  for (std::size_t i = 0; i < full.size(); ++i) {
    const auto b = static_cast<unsigned char>(full[i]);
    // Zero and 0xFF push lengths, offsets and counts to their extremes, and the two flips change a
    // value by its lowest or highest bit. Where the byte already is 0 or 0xFF, one of the four
    // variants is the unchanged archive.
    for (unsigned char v : {static_cast<unsigned char>(0), static_cast<unsigned char>(0xFF),
                            static_cast<unsigned char>(b ^ 1), static_cast<unsigned char>(b ^ 0x80)}) {
      std::string bytes = full;
      bytes[i] = static_cast<char>(v);
      // rfind with position 0 looks at the start of the string alone, so this tests for the
      // prefix. An archive that opens is counted even when its entries then fail.
      if (transcript(std::move(bytes)).rfind("open:", 0) != 0) ++opened;
    }
  }
  EXPECT_GT(opened, 0u);
}

// ---------------------------------------------------------------------------
// Reader: bounded reading

TEST(ZipReader, ReadsStayWithinTheirBounds) {
  const std::string zeros(64 << 20, '\0');
  // Zeros shrink about a thousandfold, so some 65 KiB of input unfold to 64 MiB. That makes a read
  // that ignores its bound show up clearly in the largest allocation.
  const std::string deflated = zlib_deflate(zeros, 9);
  const std::uint32_t crc = zlib_crc(zeros);
  const std::string mib(1 << 20, '\0');
  const std::string mib_deflated = zlib_deflate(mib, 9);
  const std::uint64_t one_mib = 1 << 20;
  using Kind = ZipReadError::Kind;

  struct Row {
    std::string what;
    ZipEntryData data;
    std::uint64_t max_bytes;
    std::optional<Kind> error;  // none: read succeeds
    std::size_t largest_allocation;
  };
  // Room for the working memory of the decoder and for error texts. It has to stay well below the
  // 1 MiB steps of the table, or a buffer of the wrong size would pass unnoticed.
  const std::size_t slack = 128 << 10;
  // OverLimit means the caller's max_bytes was exceeded, TooLarge that the data outgrew the size
  // its header declares. With 1024 declared and 64 MiB inside, reading has to stop near 1024 bytes
  // whatever the limit. The row declaring 2^50 bytes has to succeed with no allocation beyond
  // about 128 MiB, so the declared size cannot be reserved as it stands. Stored data over the
  // limit has to be refused before a copy of its 1 MiB is made.
  const std::vector<Row> rows = {
      {"declared size above the limit", {8, crc, 64 << 20, kavlo::base::SharedBytes(deflated)}, one_mib, Kind::OverLimit,
       one_mib + 1 + slack},
      {"declared size understated", {8, crc, 1024, kavlo::base::SharedBytes(deflated)}, kUnlimited, Kind::TooLarge, 1024 + slack},
      {"declared size understated, within the limit", {8, crc, 1024, kavlo::base::SharedBytes(deflated)}, one_mib, Kind::TooLarge,
       1024 + slack},
      {"declared size past what the data can hold", {8, crc, std::uint64_t{1} << 50, kavlo::base::SharedBytes(deflated)},
       kUnlimited, std::nullopt, (std::size_t{128} << 20) + slack},
      {"exactly at the limit", {8, zlib_crc(mib), one_mib, kavlo::base::SharedBytes(mib_deflated)}, one_mib, std::nullopt,
       one_mib + slack},
      {"one byte over the limit", {8, zlib_crc(mib), one_mib, kavlo::base::SharedBytes(mib_deflated)}, one_mib - 1,
       Kind::OverLimit, one_mib + slack},
      {"stored data over the limit", {0, zlib_crc(mib), one_mib, kavlo::base::SharedBytes(mib)}, 1000, Kind::OverLimit, slack},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Reset for each row, since the maximum otherwise carries over from an earlier one. Tracking
    // ends right after the call, before the assertions build their messages.
    g_largest = 0;
    g_tracking = true;
    auto got = read_entry_data(row.data, row.max_bytes);
    g_tracking = false;
    if (row.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, *row.error);
    } else {
      ASSERT_TRUE(got) << got.error().message();
    }
    EXPECT_LE(g_largest.load(), row.largest_allocation);
  }
}

TEST(ZipReader, StoredDataIsASliceOfTheArchive) {
  auto archive = ZipArchive::open(kavlo::base::SharedBytes(kSingle));
  ASSERT_TRUE(archive);
  auto data = archive->fetch(0);
  ASSERT_TRUE(data);
  auto content = read_entry_data(*data);
  ASSERT_TRUE(content);
  // The local header is 30 bytes and the name one, so the content of "a" begins at 31. Equal
  // pointers show that stored data is handed out from the archive's own buffer without copying.
  EXPECT_EQ(content->data(), archive->buffer().data() + 31);
}

TEST(ZipReader, EntryKinds) {
  struct Row {
    std::string name;
    std::uint16_t made_by;
    std::uint32_t attributes;
    bool directory, symlink;
  };
  // 0x0314 is a Unix host and 0x0014 a DOS one. The last two rows carry the same symlink mode
  // 0120777, and it counts only under Unix. A trailing slash or backslash comes with the directory
  // rows, along with the Unix mode 040755 or the DOS attribute 0x10.
  const std::vector<Row> rows = {
      {"file.xml", 0x0314, 0100644u << 16, false, false},
      {"dir/", 0x0314, 040755u << 16, true, false},
      {"dir\\", 0x0014, 0x10, true, false},
      {"link", 0x0314, 0120777u << 16, false, true},
      {"not-unix-link", 0x0014, 0120777u << 16, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bytes = build({.members = {{.name = row.name, .plain = ""}}});
    // The content is empty, so the central header follows the 30-byte local header and the name
    // directly. Host and attributes exist only there, at +4 and +38, and the local header needs no
    // matching change.
    const std::size_t central = 30 + row.name.size();
    std::string made_by, attributes;
    put16(made_by, row.made_by);
    put32(attributes, row.attributes);
    bytes = patched(patched(bytes, central + 4, made_by), central + 38, attributes);
    auto archive = ZipArchive::open(kavlo::base::SharedBytes(bytes));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->entry(0).is_directory(), row.directory);
    EXPECT_EQ(archive->entry(0).is_symlink(), row.symlink);
  }
}

// ---------------------------------------------------------------------------
// Writer

namespace {

struct Payload {
  std::string name, content;
};

// Built once and shared by several tests. PrecompressedDataWrittenAsGiven takes element 1 by index
// and relies on it being the long repetitive text, so new payloads belong at the end. The set
// covers text that shrinks well, bytes that do not, an empty entry and a name outside ASCII.
const std::vector<Payload>& sample_payloads() {
  static const std::vector<Payload> p = {
      {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
      {"ppt/slides/slide1.xml", [] {
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "<a:t>line " + std::to_string(i % 37) + "</a:t>";
         return s;
       }()},
      {"ppt/media/image1.bin", noise(100000)},
      {"empty", ""},
      {"ppt/\xC3\xA4.xml", "x"},
  };
  return p;
}

std::string write(const std::vector<Payload>& payloads) {
  ZipWriter w;
  for (const Payload& p : payloads) EXPECT_TRUE(w.add(p.name, p.content));
  return w.finish();
}

}  // namespace

TEST(ZipWriter, RoundTripThroughTheReader) {
  const auto& payloads = sample_payloads();
  auto archive = ZipArchive::open(kavlo::base::SharedBytes(write(payloads)));
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->size(), payloads.size());
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    SCOPED_TRACE(payloads[i].name);
    EXPECT_EQ(archive->entry(i).name, payloads[i].name);
    EXPECT_EQ(archive->entry(i).uncompressed_size, payloads[i].content.size());
    auto data = archive->fetch(i);
    ASSERT_TRUE(data);
    auto content = read_entry_data(*data);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->view(), payloads[i].content);
  }
}

// Walks the archive record by record without the reader, inflating with zlib.
TEST(ZipWriter, RecordsReadableByZlib) {
  const auto& payloads = sample_payloads();
  const std::string zip = write(payloads);
  // pos moves on by the sizes each record states. A wrong compressed size makes the next signature
  // check miss, and that check is an ASSERT because nothing after it could be located.
  std::size_t pos = 0;
  std::vector<std::size_t> offsets;
  for (const Payload& p : payloads) {
    SCOPED_TRACE(p.name);
    offsets.push_back(pos);
    const bool utf8 = p.name.find('\xC3') != std::string::npos;
    ASSERT_EQ(get(zip, pos, 4), 0x04034b50u);
    EXPECT_EQ(get(zip, pos + 4, 2), 20u);                    // version needed
    EXPECT_EQ(get(zip, pos + 6, 2), utf8 ? 0x800u : 0u);     // flags
    EXPECT_EQ(get(zip, pos + 8, 2), 8u);                     // deflate
    // Time and date read as one 32-bit number: the lower half is time 0, the upper half date 0x21.
    // A fixed value here is also what lets Deterministic compare whole archives.
    EXPECT_EQ(get(zip, pos + 10, 4), 0x00210000u);           // 1980-01-01 00:00
    EXPECT_EQ(get(zip, pos + 14, 4), zlib_crc(p.content));
    const std::size_t csize = get(zip, pos + 18, 4);
    EXPECT_EQ(get(zip, pos + 22, 4), p.content.size());
    EXPECT_EQ(get(zip, pos + 26, 2), p.name.size());
    EXPECT_EQ(get(zip, pos + 28, 2), 0u);                    // no extra field
    EXPECT_EQ(zip.substr(pos + 30, p.name.size()), p.name);
    const std::size_t data = pos + 30 + p.name.size();
    // An inflate error gives nullopt, which equals no string, so a damaged stream fails even for
    // the payload with empty content.
    EXPECT_EQ(zlib_inflate(std::string_view(zip).substr(data, csize)), p.content);
    pos = data + csize;
  }
  // pos now stands right behind the last entry's data, so the first signature check also shows
  // that the directory follows without a gap.
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    SCOPED_TRACE(payloads[i].name);
    ASSERT_EQ(get(zip, pos, 4), 0x02014b50u);
    EXPECT_EQ(get(zip, pos + 4, 2), 0x0314u);                // made by Unix, 2.0
    EXPECT_EQ(get(zip, pos + 38, 4), 0100644u << 16);
    EXPECT_EQ(get(zip, pos + 42, 4), offsets[i]);
    // Both lengths are unsigned, so a sum of 0 means that each is 0.
    EXPECT_EQ(get(zip, pos + 30, 2) + get(zip, pos + 32, 2), 0u);  // no extra field, no comment
    pos += 46 + payloads[i].name.size();
  }
  ASSERT_EQ(get(zip, pos, 4), 0x06054b50u);
  EXPECT_EQ(pos + 22, zip.size());  // no comment
}

TEST(ZipWriter, Deterministic) {
  const auto& payloads = sample_payloads();
  const std::string first = write(payloads);
  EXPECT_EQ(write(payloads), first);
  // One writer is used for two archives in a row. finish() has to leave it empty, or the second
  // round would hold the first round's entries as well and shift its offsets.
  ZipWriter reused;
  for (int round = 0; round < 2; ++round) {
    for (const Payload& p : payloads) ASSERT_TRUE(reused.add(p.name, p.content));
    EXPECT_EQ(reused.finish(), first) << "round " << round;
  }
}

TEST(ZipWriter, Utf8FlagExactlyForNonAsciiNames) {
  // 7F is the last ASCII byte and leaves the flag off. "a\x80" is not valid UTF-8 and still sets
  // it, so the flag follows from any byte of 80 or above and not from a validity check.
  const std::vector<std::pair<std::string, bool>> rows = {
      {"a.xml", false}, {"\x7F", false}, {"ppt/slides/slide1.xml", false},
      {"ä.xml", true},  {"日本.xml", true}, {"a\x80", true},
  };
  for (const auto& [name, utf8] : rows) {
    SCOPED_TRACE(name);
    ZipWriter w;
    ASSERT_TRUE(w.add(name, "x"));
    const std::string zip = w.finish();
    // The compressed size at +18 is needed to step over the data of the only entry. The flag is at
    // +6 in the local header and at +8 in the central one, and both have to agree.
    const std::size_t central = 30 + name.size() + get(zip, 18, 4);
    EXPECT_EQ(get(zip, 6, 2), utf8 ? 0x800u : 0u);
    EXPECT_EQ(get(zip, central + 8, 2), utf8 ? 0x800u : 0u);
  }
}

TEST(ZipWriter, PrecompressedDataWrittenAsGiven) {
  const std::string payload = sample_payloads()[1].content;
  const std::string stream = zlib_deflate(payload, 1);
  // If the two streams were equal, a writer that ignored pre and compressed the payload itself
  // would pass the checks below.
  ASSERT_NE(stream, deflate_raw(payload));  // zlib at level 1 differs from ours
  const PrecompressedEntry pre{kavlo::base::SharedBytes(stream), zlib_crc(payload)};
  ZipWriter w;
  ASSERT_TRUE(w.add("slide.xml", payload, &pre));
  const std::string zip = w.finish();
  EXPECT_EQ(get(zip, 18, 4), stream.size());
  // The data starts behind the 30-byte header and the 9 bytes of "slide.xml". Comparing it to
  // stream shows the bytes were not compressed again.
  EXPECT_EQ(zip.substr(30 + 9, stream.size()), stream);
  EXPECT_EQ(transcript(zip), "slide.xml = " + payload);
}

TEST(ZipWriter, DeflateRawInflatesBack) {
  for (const Payload& p : sample_payloads()) {
    SCOPED_TRACE(p.name);
    // zlib_inflate returns nullopt for a stream without a proper end, so this also requires that
    // deflate_raw finishes its output.
    EXPECT_EQ(zlib_inflate(deflate_raw(p.content)), p.content);
  }
}

TEST(ZipWriter, NamesOfAtMost65535Bytes) {
  ZipWriter w;
  // The name length is a 16-bit field, and 65536 would be stored as 0. The refused call must leave
  // nothing behind: the same writer is used again, and its archive then has exactly one entry.
  auto refused = w.add(std::string(65536, 'n'), "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid Zip archive: entry name longer than 65535 bytes");
  ASSERT_TRUE(w.add(std::string(65535, 'n'), "x"));
  auto archive = ZipArchive::open(kavlo::base::SharedBytes(w.finish()));
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->size(), 1u);
  EXPECT_EQ(archive->entry(0).name.size(), 65535u);
}

// With lowered thresholds every kind of ZIP64 field appears in a small archive.
TEST(ZipWriter, Zip64FieldsOnlyWhereNeeded) {
  const std::uint64_t threshold = 100;
  ZipWriter w;
  // The first threshold applies to sizes and offsets, the second to the number of entries. With
  // 100 and 3, a few hundred bytes reach cases that otherwise take gigabytes.
  w.set_zip64_thresholds_for_testing(threshold, 3);
  struct Row {
    std::string name, content;
    bool usize, csize, offset;  // which values go to the ZIP64 extra field
  };
  // Each value is judged by itself: 300 equal letters exceed 100 uncompressed but not compressed,
  // while 300 bytes of noise exceed it both ways. "late" is tiny, yet it starts behind the noise,
  // so its offset alone goes to the extra field.
  const std::vector<Row> rows = {
      {"small-entry-name", "hello", false, false, false},
      {"compressible", std::string(300, 'a'), true, false, false},
      {"noise", noise(300), true, true, true},
      {"late", "x", false, false, true},
  };
  for (const Row& r : rows) ASSERT_TRUE(w.add(r.name, r.content));
  const std::string zip = w.finish();

  // The central headers: saturated fields exactly where the extra field has values.
  const std::uint64_t dir = get(zip, zip.size() - 98 + 48, 8);
  std::size_t pos = dir;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(get(zip, pos, 4), 0x02014b50u);
    EXPECT_EQ(get(zip, pos + 20, 4) == 0xFFFFFFFF, r.csize);
    EXPECT_EQ(get(zip, pos + 24, 4) == 0xFFFFFFFF, r.usize);
    EXPECT_EQ(get(zip, pos + 42, 4) == 0xFFFFFFFF, r.offset);
    const std::size_t extra = get(zip, pos + 30, 2);
    // The flags add up as 0 or 1. The extra field has a 4-byte head and 8 bytes for each moved
    // value: 12 bytes for "compressible", 28 for "noise", and none at all when nothing moved. The
    // needed version rises from 20 to 45 together with it.
    const std::size_t values = r.usize + r.csize + r.offset;
    EXPECT_EQ(extra, values ? 4 + 8 * values : 0);
    EXPECT_EQ(get(zip, pos + 6, 2), values ? 45u : 20u);
    pos += 46 + r.name.size() + extra;
  }
  // Count, directory size and offset all reach their thresholds.
  EXPECT_EQ(get(zip, zip.size() - 22 + 8, 4), 0xFFFFFFFFu);
  // Reads the 32-bit directory size and the 32-bit offset next to it in one go.
  EXPECT_EQ(get(zip, zip.size() - 22 + 12, 8), 0xFFFFFFFFFFFFFFFFu);
  EXPECT_EQ(precheck_entry_count(zip).value_or(0), rows.size());

  auto archive = ZipArchive::open(kavlo::base::SharedBytes(zip));
  ASSERT_TRUE(archive) << archive.error().message();
  ASSERT_EQ(archive->size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto data = archive->fetch(i);
    ASSERT_TRUE(data);
    auto content = read_entry_data(*data);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->view(), rows[i].content);
  }
}

TEST(ZipWriter, Zip64EndRecordFromTheCountThreshold) {
  // The count threshold is inclusive: 2 entries stay with the plain end record and 3 switch to
  // ZIP64. Sizes and offsets stay far below their threshold here, so the count alone decides.
  for (std::uint64_t count : {2, 3}) {
    SCOPED_TRACE(count);
    ZipWriter w;
    w.set_zip64_thresholds_for_testing(0xFFFFFFFF, 3);
    for (std::uint64_t i = 0; i < count; ++i) ASSERT_TRUE(w.add("e" + std::to_string(i), "x"));
    const std::string zip = w.finish();
    const bool zip64 = count >= 3;
    // The locator is 20 bytes and the end record 22, so its signature would be 42 bytes before the
    // end. For two entries that place holds something else.
    EXPECT_EQ(get(zip, zip.size() - 42, 4) == 0x07064b50, zip64);
    EXPECT_EQ(get(zip, zip.size() - 22 + 10, 2), zip64 ? 0xFFFFu : count);
    EXPECT_EQ(precheck_entry_count(zip).value_or(0), count);
  }
}

// 65535 is the marker value of the 16-bit count, so from there on the
// count lives in the ZIP64 end record.
TEST(ZipWriter, Zip64EndRecordFor65535Entries) {
  const std::string payload = "x";
  // Compressed once and passed to every add(), so the loop does not deflate the same byte 65535
  // times.
  const PrecompressedEntry pre{kavlo::base::SharedBytes(deflate_raw(payload)), crc32_of(payload)};
  const std::size_t count = 65535;
  ZipWriter w;
  for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(w.add("e" + std::to_string(i), payload, &pre));
  const std::string zip = w.finish();
  EXPECT_EQ(get(zip, zip.size() - 22 + 10, 2), 0xFFFFu);
  EXPECT_EQ(get(zip, zip.size() - 42, 4), 0x07064b50u);
  EXPECT_EQ(precheck_entry_count(zip).value_or(0), count);
  auto archive = ZipArchive::open(kavlo::base::SharedBytes(zip));
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->size(), count);
  // Names are all different, so nothing merges and the last entry keeps index 65534. Reading it
  // shows that the directory was walked to its end.
  EXPECT_EQ(archive->entry(count - 1).name, "e65534");
  auto data = archive->fetch(count - 1);
  ASSERT_TRUE(data);
  EXPECT_EQ(read_entry_data(*data).value().view(), payload);
}

// ---------------------------------------------------------------------------
// End-record check

namespace {

std::string small_archive() {
  ZipWriter w;
  EXPECT_TRUE(w.add("a", "1"));
  EXPECT_TRUE(w.add("b", "2"));
  return w.finish();
}

std::string small_zip64_archive() {
  ZipWriter w;
  // A count threshold of 1 brings in the ZIP64 end records for two entries, while the sizes and
  // offsets remain ordinary 32-bit fields. Both helpers give a count of 2.
  w.set_zip64_thresholds_for_testing(0xFFFFFFFF, 1);
  EXPECT_TRUE(w.add("a", "1"));
  EXPECT_TRUE(w.add("b", "2"));
  return w.finish();
}

}  // namespace

TEST(EndRecordCheck, Table) {
  const std::string plain = small_archive();
  // Neither archive has a comment, so the records are found by counting back from the end: 22
  // bytes for the end record, 42 for the locator, 98 for the ZIP64 record. The assertion below
  // confirms the last of them before the patches rely on it.
  const std::size_t n = plain.size(), end = n - 22;
  const std::string z = small_zip64_archive();
  const std::size_t zn = z.size(), zend = zn - 22, loc = zn - 42, rec = zn - 98;
  ASSERT_EQ(get(z, rec, 4), 0x06064b50u);

  struct Row {
    std::string what;
    std::string tail;
    // tail is a window on the archive that begins at tail_offset, and position is counted within
    // the window. Cutting 10 bytes off the front therefore moves position to end - 10 while the
    // archive length stays n.
    std::uint64_t tail_offset, archive_length;
    std::size_t position;
    bool plausible;
    std::uint64_t count;
  };
  // Stray bytes behind a record are tolerated only if its directory ends exactly where the record
  // begins. The directory here is 2 * 47 = 94 bytes, so patching its low byte to 93 leaves a gap
  // of one and the record is rejected. For ZIP64 the size field must be 44: 2B is 43 and 2D is 45.
  // In the window cut at loc - 4 the end record sits at 4 + 20 = 24, and the ZIP64 record before
  // it cannot be seen.
  const std::vector<Row> rows = {
      {"plain end record", plain, 0, n, end, true, 2},
      {"window starting inside the archive", plain.substr(10), 10, n, end - 10, true, 2},
      {"record cut by the window's end", plain, 0, n, end + 1, false, 0},
      {"stray bytes after a record whose directory ends right before it", plain + "x", 0, n + 1, end, true, 2},
      {"stray bytes after a record whose directory ends early",
       patched(plain + "x", end + 12, std::string(1, static_cast<char>(get(plain, end + 12, 4) - 1))), 0, n + 1, end,
       false, 0},
      {"stray bytes after a record whose directory starts late",
       patched(plain + "x", end + 16, std::string(1, static_cast<char>(get(plain, end + 16, 4) + 1))), 0, n + 1, end,
       false, 0},
      {"archive length off by one", plain, 0, n - 1, end, false, 0},
      {"nonzero disk number", patched(plain, end + 4, "\x01"), 0, n, end, false, 0},
      {"nonzero directory disk", patched(plain, end + 6, "\x01"), 0, n, end, false, 0},
      {"entry counts differ", patched(plain, end + 8, "\x01"), 0, n, end, false, 0},
      {"directory ending after the record", patched(plain, end + 16, "\xFF\x00"s), 0, n, end, false, 0},
      {"offset computation overflows", plain, ~std::uint64_t{0} - 5, n, end, false, 0},
      {"saturated count without ZIP64 records", patched(plain, end + 8, "\xFF\xFF\xFF\xFF"), 0, n, end, false, 0},
      {"ZIP64 records", z, 0, zn, zend, true, 2},
      {"ZIP64 locator signature", patched(z, loc, "XXXX"), 0, zn, zend, false, 0},
      {"ZIP64 locator disk", patched(z, loc + 4, "\x01"), 0, zn, zend, false, 0},
      {"ZIP64 locator with two disks", patched(z, loc + 16, "\x02"), 0, zn, zend, false, 0},
      {"ZIP64 locator with no disks", patched(z, loc + 16, "\x00"s), 0, zn, zend, false, 0},
      {"ZIP64 record outside the window", z.substr(loc - 4), loc - 4, zn, 24, false, 0},
      {"ZIP64 record signature", patched(z, rec, "XXXX"), 0, zn, zend, false, 0},
      {"ZIP64 record size below 44", patched(z, rec + 4, "\x2B"), 0, zn, zend, false, 0},
      {"ZIP64 record not ending at the locator", patched(z, rec + 4, "\x2D"), 0, zn, zend, false, 0},
      {"ZIP64 disk number", patched(z, rec + 16, "\x01"), 0, zn, zend, false, 0},
      {"ZIP64 directory disk", patched(z, rec + 20, "\x01"), 0, zn, zend, false, 0},
      {"ZIP64 entry counts differ", patched(z, rec + 24, "\x03"), 0, zn, zend, false, 0},
      {"ZIP64 directory beyond its record", patched(z, rec + 48, "\xFF\x00"s), 0, zn, zend, false, 0},
      {"ZIP64 records with stray bytes after them", z + "xyz", 0, zn + 3, zend, true, 2},
      {"ZIP64 records with stray bytes and a directory ending early",
       patched(z + "x", rec + 40, std::string(1, static_cast<char>(get(z, rec + 40, 4) - 1))), 0, zn + 1, zend, false,
       0},
      {"ZIP64 directory offset overflows", patched(z, rec + 48, std::string(8, '\xFF')), 0, zn, zend, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const EndRecordCheck got = check_end_record(r.tail, r.tail_offset, r.archive_length, r.position);
    EXPECT_EQ(got.plausible, r.plausible);
    // The count is compared only for a plausible record; for a rejected one the table makes no
    // demand on it.
    if (r.plausible) {
      EXPECT_EQ(got.entry_count, r.count);
    }
  }
}

TEST(EndRecordCheck, Precheck) {
  // Size and offset 0 are accepted although the directory does not end next to the record, because
  // in that archive no bytes follow this end record.
  std::string fake_end;  // an end record declaring five entries, as the comment of a one-entry archive
  put32(fake_end, 0x06054b50);
  put32(fake_end, 0);
  put16(fake_end, 5);
  put16(fake_end, 5);
  put64(fake_end, 0);
  put16(fake_end, 0);
  const std::string longest_comment = std::string(65535, 'c');

  struct Row {
    std::string what;
    std::string archive;
    std::string expected;  // the count, or the error
  };
  // A record may start at most 65535 + 22 = 65557 bytes before the end: 65535 stray bytes still
  // allow it and 65536 do not. The ZIP64 records lie another 76 bytes back and have to be found as
  // well. Among several plausible records the largest count wins, so the archive with one entry
  // gives 5 here, while ContainerFeatures reads the same kind of archive as its one real entry.
  const std::vector<Row> rows = {
      {"empty", "", "invalid Zip archive: end of central directory not found"},
      {"21 bytes", std::string(21, '\0'), "invalid Zip archive: end of central directory not found"},
      {"22 bytes without a record", std::string(22, '\0'), "invalid Zip archive: valid end of central directory not found"},
      {"plain archive", small_archive(), "2"},
      {"stray bytes after the comment", small_archive() + "x", "2"},
      {"stray bytes after the longest comment", small_archive() + std::string(65535, 'x'), "2"},
      {"a record further back than the longest comment", small_archive() + std::string(65536, 'x'),
       "invalid Zip archive: valid end of central directory not found"},
      {"stray bytes behind a shifted directory", "junk" + small_archive() + "x",
       "invalid Zip archive: valid end of central directory not found"},
      {"several plausible records: the largest count", build({.members = {{.name = "a", .plain = "x"}}, .comment = fake_end}),
       "5"},
      {"ZIP64 records behind the longest comment",
       build({.members = {{.name = "a", .plain = "x"}}, .comment = longest_comment, .zip64_end = true}), "1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto got = precheck_entry_count(r.archive);
    if (got) {
      EXPECT_EQ(std::to_string(*got), r.expected);
    } else {
      EXPECT_TRUE(got.error().is<OpcError::Zip>()) << got.error().debug();
      // get_if gives null when the error is of another kind, so the assertion has to come before
      // the pointer is used.
      const auto* zip = std::get_if<OpcError::Zip>(&got.error().value);
      ASSERT_NE(zip, nullptr);
      EXPECT_EQ(zip->error.message(), r.expected);
    }
  }
}

}  // namespace zip_test
