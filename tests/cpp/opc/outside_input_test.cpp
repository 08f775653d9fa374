// Packages as other software writes them and as hostile files shape them:
// stray bytes after the archive, UTF-16 XML parts, OLE compound files,
// extreme compression ratios, control bytes in names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "opc/package_io.h"
#include "opc/zip.h"

namespace kavlo::opc {
namespace {

using namespace std::string_literals;
using Entries = std::vector<std::pair<std::string, std::string>>;

const std::string kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"bin\" ContentType=\"application/octet-stream\"/></Types>";

std::string zip_of(const Entries& entries) {
  ZipWriter w;
  for (const auto& [name, data] : entries) EXPECT_TRUE(w.add(name, data)) << name;
  return w.finish();
}

std::expected<Package, OpcError> read_deck(const std::string& archive) {
  return read_package(base::SharedBytes(archive), PackageLimits::presentation());
}

std::string outcome(const std::expected<Package, OpcError>& r) { return r ? "ok" : r.error().message(); }

std::string part_of(const Package& p, std::string_view name) {
  const base::SharedBytes* b = p.part_bytes(name);
  return b ? std::string(b->view()) : "<none>";
}

// The entries of an archive the writer made, by name.
std::vector<std::pair<std::string, std::string>> entries_of(const std::string& archive) {
  auto zip = ZipArchive::open(base::SharedBytes(archive));
  EXPECT_TRUE(zip);
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 0; zip && i < zip->size(); ++i) {
    auto data = zip->fetch(i);
    EXPECT_TRUE(data);
    auto bytes = read_entry_data(*data);
    EXPECT_TRUE(bytes);
    out.emplace_back(zip->entry(i).name, std::string(bytes->view()));
  }
  return out;
}

std::string entry_of(const std::string& archive, std::string_view name) {
  for (auto& [n, data] : entries_of(archive))
    if (n == name) return data;
  return "<none>";
}

// --- Stray bytes after the end record

TEST(StrayBytes, AfterTheEndRecordAreReadAndDropped) {
  const std::string clean = zip_of({{"[Content_Types].xml", kContentTypes}, {"a.xml", "<a/>"}});
  auto from_clean = read_deck(clean);
  ASSERT_TRUE(from_clean);
  auto clean_written = write_package_zip(*from_clean);
  ASSERT_TRUE(clean_written);
  for (std::size_t n : {1u, 3u, 100u}) {
    const std::string archive = clean + std::string(n, '\x5A');
    auto p = read_deck(archive);
    ASSERT_TRUE(p) << n << ": " << p.error().message();
    EXPECT_EQ(part_of(*p, "/a.xml"), "<a/>");
    auto written = write_package_zip(*p);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, *clean_written) << n;  // the writer's own archive, without the stray bytes
  }
  // Bytes that look like records are stray bytes too.
  EXPECT_EQ(outcome(read_deck(clean + "PK\x05\x06"s + std::string(30, '\0'))), "ok");
}

TEST(StrayBytes, OnlyBehindADirectoryFoundWhereItSays) {
  const std::string clean = zip_of({{"[Content_Types].xml", kContentTypes}});
  const std::string not_found = "ZIP error: invalid Zip archive: valid end of central directory not found";
  // Data before the archive shifts the directory away from where the end
  // record says: tolerated without stray bytes, refused with them.
  EXPECT_EQ(outcome(read_deck("junk" + clean)), "ok");
  EXPECT_EQ(outcome(read_deck("junk" + clean + "x")), not_found);
  // A directory size that stops short of the end record.
  std::string short_dir = clean;
  const std::size_t end = short_dir.size() - 22;
  short_dir[end + 12] = static_cast<char>(short_dir[end + 12] - 1);
  EXPECT_EQ(outcome(read_deck(short_dir + "x")), not_found);
  // An end record further back than the longest comment reaches.
  EXPECT_EQ(outcome(read_deck(clean + std::string(65536, ' '))), not_found);
  EXPECT_EQ(outcome(read_deck(clean + std::string(65535, ' '))), "ok");
  // The archive reader alone holds the same line.
  EXPECT_TRUE(ZipArchive::open(base::SharedBytes(clean + "xyz")));
  EXPECT_FALSE(ZipArchive::open(base::SharedBytes("junk" + clean + "x")));
}

// --- OLE compound files

TEST(OleCompoundFile, SaysWhatTheFileIs) {
  const std::string ole = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s + std::string(504, '\0');
  const std::string expected =
      "ZIP error: invalid Zip archive: file is an OLE compound document (a password-protected package or a legacy "
      "binary presentation), not an Open XML package";
  EXPECT_EQ(outcome(read_deck(ole)), expected);
  EXPECT_EQ(outcome(read_package(base::SharedBytes(ole), PackageLimits::unlimited())), expected);
  auto r = read_deck(ole);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<OpcError::Zip>()) << r.error().debug();
}

// --- Compression ratio

// Bytes no deflate can shrink.
std::string incompressible(std::size_t n) {
  std::string out(n, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (std::size_t i = 0; i < n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (std::size_t k = 0; k < 8 && i + k < n; ++k) out[i + k] = static_cast<char>(x >> (8 * k));
  }
  return out;
}

TEST(CompressionRatio, BoundsLargeEntriesOnly) {
  constexpr std::size_t kSize = std::size_t{65} << 20;
  const std::string limit = "OPC package exceeds compression ratio limit of 100";
  {
    const std::string zeros = zip_of({{"[Content_Types].xml", kContentTypes}, {"big.bin", std::string(kSize, '\0')}});
    EXPECT_EQ(outcome(read_deck(zeros)), limit);
    // Chart workbooks and unlimited reads have no ratio bound.
    EXPECT_EQ(outcome(read_package(base::SharedBytes(zeros), PackageLimits::unlimited())), "ok");
  }
  {
    const std::string noise = zip_of({{"[Content_Types].xml", kContentTypes}, {"big.bin", incompressible(kSize)}});
    EXPECT_EQ(outcome(read_deck(noise)), "ok");
  }
  // Below the free size any ratio passes.
  EXPECT_EQ(outcome(read_deck(zip_of({{"[Content_Types].xml", kContentTypes},
                                      {"zeros.bin", std::string(std::size_t{64} << 20, '\0')}}))),
            "ok");
}

TEST(CompressionRatio, DeclaredSizesCannotLie) {
  constexpr std::size_t kSize = std::size_t{65} << 20;
  const std::string data(kSize, '\0');
  const std::string deflated = deflate_raw(data);
  // Declared at 1 KiB, or at the free size exactly: inflation stops at the
  // declared size, long before the whole data is in memory.
  for (std::uint64_t declared : {std::uint64_t{1024}, kCompressionRatioFreeSize}) {
    ZipEntryData entry{8, crc32_of(data), declared, base::SharedBytes(deflated)};
    auto bytes = read_entry_data(entry, std::max(kCompressionRatioFreeSize, deflated.size() * 100));
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind, ZipReadError::Kind::TooLarge);
  }
  // The bound itself stops an entry whose declared size is out of reach.
  ZipEntryData honest{8, crc32_of(data), kSize, base::SharedBytes(deflated)};
  auto bytes = read_entry_data(honest, kCompressionRatioFreeSize);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().kind, ZipReadError::Kind::OverLimit);
}

// --- UTF-16 XML parts

std::string utf16(std::string_view ascii, bool big_endian, bool bom) {
  std::string out;
  if (bom) out += big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(big_endian ? '\0' : c);
    out.push_back(big_endian ? c : '\0');
  }
  return out;
}

TEST(Utf16Parts, ReadAsUtf8AndWrittenBackAsStored) {
  const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\r\n<p:sld a=\"1\"/>";
  const std::string as_utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<p:sld a=\"1\"/>";
  for (bool big : {false, true})
    for (bool bom : {false, true}) {
      const std::string stored = utf16(text, big, bom);
      const std::string archive = zip_of({{"[Content_Types].xml", kContentTypes},
                                          {"ppt/slides/slide1.xml", stored},
                                          {"ppt/media/x.bin", stored},
                                          {"verbatim.xml", "<a>\x01</a>"}});
      auto p = read_deck(archive);
      ASSERT_TRUE(p) << p.error().message();
      EXPECT_EQ(part_of(*p, "/ppt/slides/slide1.xml"), as_utf8) << big << bom;
      EXPECT_EQ(part_of(*p, "/ppt/media/x.bin"), stored) << "not an XML part";

      // Unchanged: the stored bytes, byte for byte (and the same archive).
      auto written = write_package_zip(*p);
      ASSERT_TRUE(written);
      EXPECT_EQ(entry_of(*written, "ppt/slides/slide1.xml"), stored);
      Package copy = *p;
      auto again = write_package_zip(copy);
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *written) << "clones share what was read";

      // Given its own payload back as a new buffer, a part is what it holds.
      copy.set_part_bytes("/ppt/slides/slide1.xml", std::string(as_utf8));
      auto rewritten = write_package_zip(copy);
      ASSERT_TRUE(rewritten);
      EXPECT_EQ(entry_of(*rewritten, "ppt/slides/slide1.xml"), as_utf8);

      // Rereading what was written gives the same package again.
      auto reread = reread_written_package(*p, PackageLimits::presentation());
      ASSERT_TRUE(reread && *reread);
      EXPECT_EQ(part_of(**reread, "/ppt/slides/slide1.xml"), as_utf8);
      EXPECT_TRUE((*reread)->part_bytes("/ppt/slides/slide1.xml")->same_buffer(*p->part_bytes("/ppt/slides/slide1.xml")))
          << "the payload transcoded at reading is taken over";
      // The full reading of the written entries (a verbatim part rules out
      // taking the package over) gives the same.
      auto entries = write_package_entries(*p);
      ASSERT_TRUE(entries);
      auto full = package_from_entries(*entries, PackageLimits::presentation(), &*p);
      ASSERT_TRUE(full);
      EXPECT_TRUE(full->part_bytes("/ppt/slides/slide1.xml")->same_buffer(*p->part_bytes("/ppt/slides/slide1.xml")));
      auto fresh = package_from_entries(*entries, PackageLimits::presentation());
      ASSERT_TRUE(fresh);
      EXPECT_EQ(part_of(*fresh, "/ppt/slides/slide1.xml"), as_utf8);
      auto rewritten_again = write_package_zip(**reread);
      ASSERT_TRUE(rewritten_again);
      EXPECT_EQ(*rewritten_again, *written);
    }
}

TEST(Utf16Parts, BrokenUtf16IsKeptAsRead) {
  const std::string odd = utf16("<a/>", false, true) + "x";
  const std::string lone = "\xFF\xFE<\0\x00\xD8/\0>\0"s;
  for (const std::string& stored : {odd, lone}) {
    const std::string archive = zip_of({{"[Content_Types].xml", kContentTypes}, {"p.xml", stored}});
    auto p = read_deck(archive);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(part_of(*p, "/p.xml"), stored);
    auto written = write_package_zip(*p);
    ASSERT_TRUE(written);
    EXPECT_EQ(entry_of(*written, "p.xml"), stored);
  }
}

// --- Control bytes in messages

TEST(ErrorText, NamesFromTheArchiveShowNoControlBytes) {
  const std::string archive =
      zip_of({{"[Content_Types].xml", kContentTypes}, {"a\x01\x1b.xml", "<a/>"}, {"A\x01\x1b.XML", "<a/>"}});
  EXPECT_EQ(outcome(read_deck(archive)), "duplicate OPC part name: A\\u{1}\\u{1b}.XML");
  EXPECT_EQ(OpcError::part_not_found("x\ny").message(), "part not found: x\\ny");
  EXPECT_EQ(OpcError::part_not_found("x\ny").debug(), "PartNotFound(\"x\\ny\")");
}

}  // namespace
}  // namespace kavlo::opc
