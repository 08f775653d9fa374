// Packages as other software writes them and as hostile files shape them:
// stray bytes after the archive, UTF-16 XML parts, OLE compound files,
// extreme compression ratios, control bytes in names, and what opening reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "opc/package_io.h"
#include "opc/zip.h"

namespace kavlo::opc {
namespace outside_input_test {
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

// --- What opening reads

std::string rels_to(std::initializer_list<std::string_view> targets) {
  std::string out =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  int id = 0;
  for (std::string_view t : targets)
    out += "<Relationship Id=\"rId" + std::to_string(++id) + "\" Type=\"urn:x\" Target=\"" + std::string(t) + "\"/>";
  return out + "</Relationships>";
}

TEST(OpenBounds, NoCompressionRatioIsRefused) {
  // Entries of any ratio open, large ones included: kavlo writes such decks
  // itself (a slide of big empty tables, a long text).
  constexpr std::size_t kSize = std::size_t{65} << 20;
  const std::string slide = "<p:sld>" + std::string(kSize, ' ') + "</p:sld>";
  const std::string archive = zip_of({{"[Content_Types].xml", kContentTypes},
                                      {"_rels/.rels", rels_to({"s.xml"})},
                                      {"s.xml", slide},
                                      {"big.bin", std::string(kSize, '\0')}});
  ASSERT_LT(archive.size(), kSize / 200);
  auto p = read_deck(archive);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->part_bytes("/s.xml")->size(), slide.size());
  EXPECT_TRUE(p->part_bytes("/big.bin")->is_deferred());
  EXPECT_EQ(p->part_bytes("/big.bin")->size_bound(), kSize);
}

TEST(OpenBounds, OnlyTheXmlOpeningReadsCountsAgainstTheXmlLimit) {
  const std::string rels = rels_to({"a.xml", "m/b.bin"});
  const std::string a = "<a>" + std::string(500, 'x') + "</a>";
  const std::uint64_t read_at_opening = kContentTypes.size() + rels.size() + a.size();
  const Entries entries = {{"[Content_Types].xml", kContentTypes},
                           {"_rels/.rels", rels},
                           {"a.xml", a},
                           {"m/b.bin", std::string(100000, 'b')},         // binary: read when needed
                           {"loose.xml", "<l>" + std::string(100000, 'l') + "</l>"}};  // reached by nothing
  const std::string archive = zip_of(entries);
  struct Case {
    std::uint64_t limit;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {read_at_opening, "ok"},
      {read_at_opening - 1, "OPC package exceeds XML size limit of " + std::to_string(read_at_opening - 1)},
      {kContentTypes.size() - 1, "OPC package exceeds XML size limit of " + std::to_string(kContentTypes.size() - 1)},
  };
  for (const Case& c : cases) {
    PackageLimits limits = PackageLimits::presentation();
    limits.xml_size = c.limit;
    EXPECT_EQ(outcome(read_package(base::SharedBytes(archive), limits)), c.outcome) << c.limit;
  }
  // The limit is named where the deck limits are set.
  EXPECT_EQ(PackageLimits::presentation().xml_size, std::uint64_t{1} << 30);
}

TEST(OpenBounds, TheArchiveSizeIsCheckedFirst) {
  const std::string archive = zip_of({{"[Content_Types].xml", kContentTypes}});
  PackageLimits limits = PackageLimits::presentation();
  limits.archive_size = archive.size();
  EXPECT_EQ(outcome(read_package(base::SharedBytes(archive), limits)), "ok");
  limits.archive_size = archive.size() - 1;
  EXPECT_EQ(outcome(read_package(base::SharedBytes(archive), limits)),
            "OPC package exceeds package size limit of " + std::to_string(archive.size() - 1));
  // Before anything else: even bytes that are no archive at all.
  limits.archive_size = 10;
  EXPECT_EQ(outcome(read_package(base::SharedBytes(std::string(11, 'x')), limits)),
            "OPC package exceeds package size limit of 10");
}

TEST(OpenBounds, InflationStopsAtTheDeclaredSize) {
  constexpr std::size_t kSize = std::size_t{65} << 20;
  constexpr std::uint64_t kBound = std::uint64_t{64} << 20;
  const std::string data(kSize, '\0');
  const std::string deflated = deflate_raw(data);
  // Declared at 1 KiB, or at the bound exactly: inflation stops at the
  // declared size, long before the whole data is in memory.
  for (std::uint64_t declared : {std::uint64_t{1024}, kBound}) {
    ZipEntryData entry{8, crc32_of(data), declared, base::SharedBytes(deflated)};
    auto bytes = read_entry_data(entry, std::max<std::uint64_t>(kBound, deflated.size() * 100));
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind, ZipReadError::Kind::TooLarge);
    auto verified = verify_entry_data(entry);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().kind, ZipReadError::Kind::TooLarge);
  }
  // A caller's bound stops an entry whose declared size is out of reach.
  ZipEntryData honest{8, crc32_of(data), kSize, base::SharedBytes(deflated)};
  auto bytes = read_entry_data(honest, kBound);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().kind, ZipReadError::Kind::OverLimit);
  EXPECT_TRUE(verify_entry_data(honest));
  // Verifying reads as reading does: a wrong CRC, a broken stream.
  ZipEntryData wrong = honest;
  wrong.crc32 ^= 1;
  ASSERT_FALSE(verify_entry_data(wrong));
  EXPECT_EQ(verify_entry_data(wrong).error().kind, ZipReadError::Kind::Checksum);
  ZipEntryData broken{8, 0, 10, base::SharedBytes(std::string("\xFF\xFF\xFF"))};
  ASSERT_FALSE(verify_entry_data(broken));
  EXPECT_EQ(verify_entry_data(broken).error().kind, ZipReadError::Kind::Corrupt);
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
                                          {"_rels/.rels", rels_to({"ppt/slides/slide1.xml", "verbatim.xml"})},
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

TEST(Utf16Parts, ChartPartsLeftForTheirChartAreTranscodedWhenRead) {
  // A chart part, and a style part only the chart reaches, are not read at
  // opening; asked for, they read as UTF-8, and they go back as stored,
  // whether they were read or not, through every way of writing and
  // reading back.
  const std::string chart_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
  const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\r\n<c:chartSpace a=\"1\"/>";
  const std::string as_utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<c:chartSpace a=\"1\"/>";
  const std::string slide_rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" + chart_type + "\" Target=\"../charts/chart1.xml\"/></Relationships>";
  for (bool big : {false, true})
    for (bool read_first : {false, true}) {
      const std::string stored = utf16(text, big, true);
      const std::string archive = zip_of({{"[Content_Types].xml", kContentTypes},
                                          {"_rels/.rels", rels_to({"ppt/slides/slide1.xml", "verbatim.xml"})},
                                          {"ppt/slides/slide1.xml", "<s/>"},
                                          {"ppt/slides/_rels/slide1.xml.rels", slide_rels},
                                          {"ppt/charts/chart1.xml", stored},
                                          {"ppt/charts/_rels/chart1.xml.rels", rels_to({"style1.xml"})},
                                          {"ppt/charts/style1.xml", stored},
                                          {"verbatim.xml", "<a>\x01</a>"}});
      auto p = read_deck(archive);
      ASSERT_TRUE(p) << p.error().message();
      for (const char* name : {"/ppt/charts/chart1.xml", "/ppt/charts/style1.xml"}) {
        const base::SharedBytes* bytes = p->part_bytes(name);
        ASSERT_NE(bytes, nullptr) << name;
        EXPECT_TRUE(bytes->is_deferred()) << name << ": left for its chart";
        if (!read_first) continue;
        auto view = payload_view(*bytes);
        ASSERT_TRUE(view) << view.error().message();
        EXPECT_EQ(*view, as_utf8) << name << big;
      }

      auto written = write_package_zip(*p);
      ASSERT_TRUE(written) << written.error().message();
      EXPECT_EQ(entry_of(*written, "ppt/charts/chart1.xml"), stored) << big << read_first;
      EXPECT_EQ(entry_of(*written, "ppt/charts/style1.xml"), stored);
      EXPECT_EQ(part_of(*p, "/ppt/charts/chart1.xml"), as_utf8);
      Package copy = *p;
      auto again = write_package_zip(copy);
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *written) << "clones share what was read";

      // Rereading what was written takes the payload over, with what it read.
      auto reread = reread_written_package(*p, PackageLimits::presentation());
      ASSERT_TRUE(reread && *reread);
      EXPECT_TRUE((*reread)->part_bytes("/ppt/charts/chart1.xml")->same_buffer(*p->part_bytes("/ppt/charts/chart1.xml")));
      EXPECT_EQ(part_of(**reread, "/ppt/charts/chart1.xml"), as_utf8);
      auto rewritten = write_package_zip(**reread);
      ASSERT_TRUE(rewritten);
      EXPECT_EQ(*rewritten, *written);
      // So does the full reading of the written entries; a reading from
      // nothing makes a payload of its own that reads the same.
      auto entries = write_package_entries(*p);
      ASSERT_TRUE(entries);
      auto full = package_from_entries(*entries, PackageLimits::presentation(), &*p);
      ASSERT_TRUE(full) << full.error().message();
      EXPECT_TRUE(full->part_bytes("/ppt/charts/chart1.xml")->same_buffer(*p->part_bytes("/ppt/charts/chart1.xml")));
      auto fresh = package_from_entries(*entries, PackageLimits::presentation());
      ASSERT_TRUE(fresh) << fresh.error().message();
      EXPECT_TRUE(fresh->part_bytes("/ppt/charts/chart1.xml")->is_deferred());
      EXPECT_EQ(part_of(*fresh, "/ppt/charts/chart1.xml"), as_utf8);
      auto fresh_written = write_package_zip(*fresh);
      ASSERT_TRUE(fresh_written);
      EXPECT_EQ(entry_of(*fresh_written, "ppt/charts/chart1.xml"), stored);

      // Given new bytes, the chart part is what it holds.
      copy.set_part_bytes("/ppt/charts/chart1.xml", std::string(as_utf8));
      auto edited = write_package_zip(copy);
      ASSERT_TRUE(edited);
      EXPECT_EQ(entry_of(*edited, "ppt/charts/chart1.xml"), as_utf8);
      EXPECT_EQ(entry_of(*edited, "ppt/charts/style1.xml"), stored);
    }
}

TEST(Utf16Parts, ChartPartsThatDoNotReadAsUtf16AreGivenAsStored) {
  // Broken UTF-16, UTF-8 and a character XML forbids: a chart part left for
  // its chart gives what it holds, and goes back as it came.
  const std::string chart_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
  const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                           "<Relationship Id=\"rId1\" Type=\"" + chart_type + "\" Target=\"c.xml\"/></Relationships>";
  const std::string odd = utf16("<a/>", false, true) + "x";
  const std::string lone = "\xFF\xFE<\0\x00\xD8/\0>\0"s;
  for (const std::string& stored : {odd, lone, "<c/>"s, "<c>\x01</c>"s}) {
    auto p = read_deck(zip_of({{"[Content_Types].xml", kContentTypes}, {"_rels/.rels", rels}, {"c.xml", stored}}));
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_TRUE(p->part_bytes("/c.xml")->is_deferred());
    EXPECT_EQ(part_of(*p, "/c.xml"), stored);
    auto written = write_package_zip(*p);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(entry_of(*written, "c.xml"), stored);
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
}  // namespace outside_input_test
}  // namespace kavlo::opc
