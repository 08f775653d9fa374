// Reading packages from archives and writing them back.
#include "opc/package_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "opc/xml_chars.h"
#include "opc/zip.h"
#include "xml/writer.h"

namespace kavlo::opc {
namespace package_io_test {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Must stay above kContentTypes, which is built from it: strings at namespace scope in one file
// are initialised in the order they are defined. The "+xml" ending is what makes a part of this
// type count as XML.
const std::string kSlideType = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";

// Gives defaults for rels, xml and png but none for bin, so a .bin part in these tests has no
// content type and is not XML. Several tests compute limits and error offsets from the length of
// this text, so they follow along when it changes.
const std::string kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Override PartName=\"/ppt/slides/slide1.xml\" ContentType=\"" +
    kSlideType + "\"/></Types>";

// The part an InvalidXmlCharacter error names; empty for any other error.
std::string bad_character_part(const OpcError& error) {
  // get_if gives null when the error holds another alternative, so a test comparing the result
  // with a part name fails cleanly on a wrong kind of error instead of throwing.
  const auto* bad = std::get_if<OpcError::InvalidXmlCharacter>(&error.value);
  return bad ? bad->part : std::string();
}

// The body has to be complete Relationship elements, or nothing. Tests pass them with double or
// single quotes, since both are XML.
std::string rels_xml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         body + "</Relationships>";
}

// Together with kPresentationRels below this forms the chain from the package to the presentation
// to slide 1. That chain decides which XML parts opening reads at once.
const std::string kPackageRels = rels_xml(
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"ppt/presentation.xml\"/>");

// The first Id is rId2 on purpose for later tests: an Id repeated by hand as "rId2" collides with
// this relationship.
const std::string kPresentationRels =
    rels_xml("<Relationship Id=\"rId2\" Type=\"urn:slide\" Target=\"slides/slide1.xml\"/>");

// An archive as the writer makes it.
std::string zip_of(const Entries& entries) {
  // Entries go in exactly as listed, repeated names included, because several tests depend on
  // which of two entries comes later. A refused entry is reported by name and the rest are still
  // added.
  ZipWriter w;
  for (const auto& [name, data] : entries) {
    auto added = w.add(name, data);
    EXPECT_TRUE(added) << name;
  }
  return w.finish();
}

// Six entries that read as three parts, one relationship set, the package relationships and the
// content types. No relationship reaches the image, and its length is given as 10 because the
// payload contains a zero byte that would otherwise end the literal.
Entries basic_entries() {
  return {
      {"[Content_Types].xml", kContentTypes},
      {"_rels/.rels", kPackageRels},
      {"ppt/presentation.xml", "<p:presentation/>"},
      {"ppt/_rels/presentation.xml.rels", kPresentationRels},
      {"ppt/slides/slide1.xml", "<p:sld/>"},
      {"ppt/media/image1.png", std::string("\x89PNG\r\n\x1a\n\x00\x01", 10)},
  };
}

// --- Archives with odd headers, built by hand.

struct RawEntry {
  std::string name;
  std::string data;  // the bytes in the archive
  // Method 0 stores the data as it is and 8 means raw deflate. Nothing ties this field to the
  // data, so a test can claim deflate over bytes that are none.
  std::uint16_t method = 0;
  // Bit 0 marks an encrypted entry and 0x800 a name in UTF-8. The tests set these to see how the
  // reader judges an entry by its header.
  std::uint16_t flags = 0;
  // The checksum of the uncompressed bytes, even where the data is deflated. Tests flip its lowest
  // bit to get an entry whose content inflates well but fails the check.
  std::uint32_t crc = 0;
  std::uint64_t declared = 0;  // uncompressed size in the central directory
};

RawEntry stored(std::string name, std::string data) {
  // Checksum and size are taken before the return statement because the braces there are evaluated
  // from left to right: data has already been moved away by the time the later fields are filled.
  const std::uint32_t crc = crc32_of(data);
  const std::uint64_t size = data.size();
  return RawEntry{std::move(name), std::move(data), 0, 0, crc, size};
}

// Data holds the compressed stream while checksum and declared size describe the original, as a
// well-formed entry has them. Tests then spoil one field at a time.
RawEntry deflated(std::string name, const std::string& data) {
  return RawEntry{std::move(name), deflate_raw(data), 8, 0, crc32_of(data), data.size()};
}

// Writes the low byte first, as ZIP wants its numbers, and drops anything above 16 bits. A name or
// comment longer than 65535 bytes would therefore get a wrong length.
void put16(std::string& o, std::uint32_t v) {
  o.push_back(static_cast<char>(v & 0xFF));
  o.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// The low half goes first: 0x04034b50 comes out as the bytes 50 4B 03 04, which begin with the
// letters PK.
void put32(std::string& o, std::uint32_t v) {
  put16(o, v & 0xFFFF);
  put16(o, v >> 16);
}
void put64(std::string& o, std::uint64_t v) {
  put32(o, static_cast<std::uint32_t>(v));
  put32(o, static_cast<std::uint32_t>(v >> 32));
}

// A ZIP archive with exactly the given records; declared sizes of 4 GiB and
// more go into a ZIP64 extra field of the central directory.
std::string raw_zip(const std::vector<RawEntry>& entries, const std::string& comment = "") {
  std::string out;
  // Where each local record starts. The central directory written afterwards has to point back at
  // these positions, so they are noted before the record is appended.
  std::vector<std::uint32_t> offsets;
  for (const RawEntry& e : entries) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, e.crc);
    // The compressed size is the true length of the data, even when the declared uncompressed size
    // is a lie. The records stay findable, and a test of a wrong declaration fails for that reason
    // and no other.
    put32(out, static_cast<std::uint32_t>(e.data.size()));
    // Sizes that do not fit 32 bits are capped here; the real number for such an entry is written
    // in the central directory's extra field.
    put32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(e.declared, 0xFFFFFFFF)));
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += e.data;
  }
  const std::size_t dir_start = out.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RawEntry& e = entries[i];
    // The comparison includes 0xFFFFFFFF itself, because in the 32-bit field that value means that
    // the size is to be looked up in the ZIP64 field.
    const bool zip64 = e.declared >= 0xFFFFFFFF;
    put32(out, 0x02014b50);
    put16(out, 0x031E);
    put16(out, zip64 ? 45 : 20);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, e.crc);
    put32(out, static_cast<std::uint32_t>(e.data.size()));
    put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.declared));
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    // The extra field takes 12 bytes: two for its id, two for the length of its content and eight
    // for the one size it carries. Compressed size and offset still fit their 32-bit fields and
    // are left out of it.
    put16(out, zip64 ? 12 : 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put32(out, 0100644u << 16);
    put32(out, offsets[i]);
    out += e.name;
    if (zip64) {
      put16(out, 1);
      put16(out, 8);
      put64(out, e.declared);
    }
  }
  // Size and start are measured from what was written, so the end record agrees with the
  // directory. No bytes stand before the first record, so the start is also the offset from the
  // beginning of the archive.
  const std::size_t dir_size = out.size() - dir_start;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(dir_size));
  put32(out, static_cast<std::uint32_t>(dir_start));
  put16(out, static_cast<std::uint32_t>(comment.size()));
  out += comment;
  return out;
}

// A raw deflate stream of stored blocks: valid, but not what the writer makes.
std::string stored_blocks(std::string_view data) {
  std::string out;
  // The loop body runs before the test, so empty data still gives one block, marked as the last; a
  // deflate stream needs at least one.
  do {
    // A stored block carries its length in 16 bits, so 65535 is the most it can hold. 100000 bytes
    // become a block of 65535 and one of 34465, each behind five bytes of header, 100010 in all.
    const std::size_t n = std::min<std::size_t>(data.size(), 65535);
    // The flag is set on the block that takes all that is left. With exactly 65535 bytes the first
    // block is already the last, and no empty one follows.
    out.push_back(n == data.size() ? '\x01' : '\x00');
    put16(out, static_cast<std::uint32_t>(n));
    // The format repeats the length with its bits inverted, and an inflater refuses the block when
    // the two do not match.
    put16(out, static_cast<std::uint32_t>(~n & 0xFFFF));
    out.append(data.substr(0, n));
    data.remove_prefix(n);
  } while (!data.empty());
  return out;
}

// Without given limits nothing is refused for its size or count, so a test sees just the errors of
// the content. Tests about limits, or about what opening leaves unread, pass their own.
std::expected<Package, OpcError> read(const std::string& archive, PackageLimits limits = PackageLimits::unlimited()) {
  return read_package(base::SharedBytes(archive), limits);
}

// Turns success and failure into one comparable text, so a table can hold "ok" beside error
// messages and a mismatch prints the message that came instead.
std::string outcome(const std::expected<Package, OpcError>& r) { return r ? "ok" : r.error().message(); }

// Returns the keys as stored, with their letter case and slashes, in the sorted order of the map.
// Expected lists can then be written down without regard to the order of insertion.
std::vector<std::string> sorted_keys(const PartMap& parts) {
  std::vector<std::string> out;
  for (const auto* e : parts.sorted()) out.push_back(e->key);
  return out;
}

struct ArchiveFile {
  std::string name;
  std::string data;
  bool utf8_flag;
};

// The entries of an archive in central-directory order, with their data.
std::vector<ArchiveFile> entries_of(const std::string& archive) {
  // Goes through the ZIP reader instead of read_package, so tests of the writer see names without
  // normalising and bytes without transcoding. Reading an entry's data also verifies its checksum.
  // An archive that does not open is reported and gives an empty list.
  auto zip = ZipArchive::open(base::SharedBytes(archive));
  EXPECT_TRUE(zip);
  std::vector<ArchiveFile> out;
  if (!zip) return out;
  for (std::size_t i = 0; i < zip->size(); ++i) {
    auto data = zip->fetch(i);
    EXPECT_TRUE(data);
    auto bytes = read_entry_data(*data);
    EXPECT_TRUE(bytes);
    out.push_back({zip->entry(i).name, std::string(bytes->view()), (zip->entry(i).flags & 0x800) != 0});
  }
  return out;
}

// For tests where the order of entries is the point and the data is not.
std::vector<std::string> names_of(const std::string& archive) {
  std::vector<std::string> out;
  for (const auto& f : entries_of(archive)) out.push_back(f.name);
  return out;
}

// ===========================================================================
// Reading: what goes where

TEST(PackageReading, DistributesEntriesOverTheFields) {
  auto p = read(zip_of(basic_entries()));
  ASSERT_TRUE(p) << p.error().message();
  // Relationships entries and the content types are absent from the parts: six entries went in and
  // three parts come out, each with a slash in front.
  EXPECT_EQ(sorted_keys(p->parts),
            (std::vector<std::string>{"/ppt/media/image1.png", "/ppt/presentation.xml", "/ppt/slides/slide1.xml"}));
  EXPECT_EQ(p->part_bytes("/ppt/slides/slide1.xml")->view(), "<p:sld/>");
  ASSERT_EQ(p->package_relationships.relationships.size(), 1u);
  EXPECT_EQ(p->package_relationships.relationships[0].target, "ppt/presentation.xml");
  ASSERT_EQ(p->relationship_sets.size(), 1u);
  // The set is stored under the part the relationships belong to, not under the name of the entry:
  // ppt/_rels/presentation.xml.rels becomes the key /ppt/presentation.xml.
  ASSERT_NE(p->relationship_sets.find_exact("/ppt/presentation.xml"), nullptr);
  EXPECT_EQ(p->relationship_set("/ppt/presentation.xml")->relationships[0].id, "rId2");
  EXPECT_EQ(p->content_types.content_type_of("/ppt/slides/slide1.xml"), kSlideType);
  // Beside the parsed table the package keeps the original text and the entries parsed from it. As
  // long as the table still equals those entries, writing can give back the original text instead
  // of a generated one.
  ASSERT_TRUE(p->content_types_as_read);
  EXPECT_EQ(p->content_types_as_read->source.view(), kContentTypes);
  EXPECT_EQ(p->content_types_as_read->entries, p->content_types);
  EXPECT_TRUE(p->verbatim_xml_parts.empty());
}

TEST(PackageReading, StoredEntriesShareTheArchiveBuffer) {
  // The archive is built by hand so that the entries are certain to be stored without compression;
  // only then can a part be a stretch of the archive itself.
  const std::string archive = raw_zip({stored("[Content_Types].xml", kContentTypes), stored("a.bin", "abc")});
  base::SharedBytes buffer(archive);
  auto p = read_package(buffer, PackageLimits::presentation());
  ASSERT_TRUE(p) << p.error().message();
  const base::SharedBytes* part = p->part_bytes("/a.bin");
  ASSERT_NE(part, nullptr);
  // Both ends of the part must lie inside the archive's memory. A copy would have the same bytes
  // but stand elsewhere, which comparing contents would not show.
  EXPECT_GE(part->data(), buffer.data());
  EXPECT_LE(part->data() + part->size(), buffer.data() + buffer.size());
}

TEST(PackageReading, SpecialEntriesAreFoundInAnyCaseWithOrWithoutASlash) {
  // The last row needs normalising before the names are recognised: "x/../_Rels/.rels" loses its
  // first two segments and then matches _rels/.rels without regard to letter case.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"[Content_Types].xml", "_rels/.rels"},
      {"[content_types].XML", "_RELS/.RELS"},
      {"/[Content_Types].xml", "/_rels/.rels"},
      {"./[CONTENT_TYPES].xml", "x/../_Rels/.rels"},
  };
  for (const auto& [ct, rels] : names) {
    auto p = read(zip_of({{ct, kContentTypes}, {rels, kPackageRels}, {"ppt/presentation.xml", "<p/>"}}));
    ASSERT_TRUE(p) << ct << ": " << p.error().message();
    EXPECT_EQ(sorted_keys(p->parts), std::vector<std::string>{"/ppt/presentation.xml"}) << ct;
    EXPECT_EQ(p->package_relationships.relationships.size(), 1u) << rels;
    // The relationships of the package live in a field of their own. Were the entry also kept as a
    // set, writing would produce two entries named _rels/.rels.
    EXPECT_TRUE(p->relationship_sets.empty()) << rels;
  }
}

TEST(PackageReading, ContentTypesAreRequired) {
  // In the third case the name ends in a slash, which makes it a directory; directories are
  // skipped, so the archive counts as having no content types at all.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty archive", zip_of({})},
      {"only other parts", zip_of({{"_rels/.rels", kPackageRels}, {"ppt/presentation.xml", "<p/>"}})},
      {"content types as a directory", zip_of({{"[Content_Types].xml/", ""}})},
  };
  for (const auto& [name, archive] : cases) {
    auto p = read(archive);
    ASSERT_FALSE(p) << name;
    EXPECT_TRUE(p.error().is<OpcError::PartNotFound>()) << p.error().debug() << name;
    EXPECT_EQ(p.error().message(), "part not found: [Content_Types].xml") << name;
  }
}

TEST(PackageReading, ErrorsOfThePartReadersEndTheRead) {
  struct Case {
    std::string name;
    Entries entries;
    // A pointer to one instance of the member template is<>, so each row can ask for its own error
    // type. It is called on the error with the .* operator below.
    bool (OpcError::*is)() const;  // the expected case
  };
  // The last two rows show that a relationships entry is parsed because of its extension, in any
  // letter case, even if it stands outside a _rels folder or no part of that name exists.
  const std::vector<Case> cases = {
      {"content types", {{"[Content_Types].xml", "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'><Default/></Types>"}},
       &OpcError::is<OpcError::InvalidContentTypes>},
      {"package relationships", {{"[Content_Types].xml", kContentTypes}, {"_rels/.rels", "<a><b></a>"}},
       &OpcError::is<OpcError::Xml>},
      {"a relationships entry without a part",
       {{"[Content_Types].xml", kContentTypes}, {"ppt/_rels/nothing.xml.rels", "<Relationships"}},
       &OpcError::is<OpcError::Xml>},
      {"a .rels entry anywhere", {{"[Content_Types].xml", kContentTypes}, {"docs/readme.RELS", "not xml <"}},
       &OpcError::is<OpcError::Xml>},
  };
  for (const auto& c : cases) {
    auto p = read(zip_of(c.entries));
    ASSERT_FALSE(p) << c.name;
    EXPECT_TRUE((p.error().*c.is)()) << c.name << ": " << p.error().debug();
  }
}

TEST(PackageReading, WithoutPackageRelationshipsTheFirstIdIsRId1) {
  auto p = read(zip_of({{"[Content_Types].xml", kContentTypes}}));
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_TRUE(p->package_relationships.relationships.empty());
  // The counter is the number the next Id will use, so an empty set has to start at 1 for the
  // first Id to be rId1.
  EXPECT_EQ(p->package_relationships.next_id, 1u);
  EXPECT_EQ(next_relationship_id(p->package_relationships), "rId1");
}

TEST(PackageReading, RelationshipsEntriesAreNeverParts) {
  // The source name is the entry name without its extension and without the nearest _rels folder.
  // "ppt/custom.RELS" has no such folder and gives /ppt/custom; "a/_rels/b/_rels/c.rels" loses
  // just the inner one and gives /a/_rels/b/c.
  auto p = read(zip_of({{"[Content_Types].xml", kContentTypes},
                        {"ppt/custom.RELS", kPresentationRels},
                        {"ppt/slides/_rels/slide9.xml.rels", kPresentationRels},
                        {"a/_rels/b/_rels/c.rels", kPresentationRels}}));
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_TRUE(p->parts.empty());
  // Stored under the source name even when no such part exists.
  EXPECT_NE(p->relationship_sets.find_exact("/ppt/custom"), nullptr);
  EXPECT_NE(p->relationship_sets.find_exact("/ppt/slides/slide9.xml"), nullptr);
  EXPECT_NE(p->relationship_sets.find_exact("/a/_rels/b/c"), nullptr);
  EXPECT_EQ(p->relationship_sets.size(), 3u);
}

TEST(PackageReading, RelationshipsEntriesOfOneSourceLeaveOneSet) {
  // Both entry names lead to the source /ppt/a.xml, the first with the _rels folder and the second
  // without it. Unlike two parts with one name, this is not an error.
  auto p = read(zip_of({{"[Content_Types].xml", kContentTypes},
                        {"ppt/_rels/a.xml.rels", rels_xml("<Relationship Id='rId1' Type='t' Target='first'/>")},
                        {"ppt/a.xml.rels", rels_xml("<Relationship Id='rId1' Type='t' Target='second'/>")}}));
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(p->relationship_sets.size(), 1u);
  // The later entry in directory order wins.
  EXPECT_EQ(p->relationship_set("/ppt/a.xml")->relationships[0].target, "second");
}

TEST(PackageReading, RelationshipsEntriesDifferingInCaseAreBothKept) {
  auto p = read(zip_of({{"[Content_Types].xml", kContentTypes},
                        {"ppt/_rels/a.xml.rels", rels_xml("<Relationship Id='rId1' Type='t' Target='lower'/>")},
                        {"ppt/A.xml.rels", rels_xml("<Relationship Id='rId1' Type='t' Target='upper'/>")}}));
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->relationship_sets.size(), 2u);
  // The lookup ignores letter case and settles on the upper-case key, even though the question was
  // spelled exactly like the other one. Reading tolerates the pair, but writing refuses it, since
  // the two generated entries would have names that fold alike.
  EXPECT_EQ(p->relationship_set_key("/ppt/a.xml"), "/ppt/A.xml");
  EXPECT_EQ(p->relationship_set("/ppt/a.xml")->relationships[0].target, "upper");
  auto written = write_package_zip(*p);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "duplicate OPC part name: /ppt/a.xml");
}

TEST(PackageReading, ForbiddenCharactersInPartsAreRecordedNotRefused) {
  // The package layer keeps a part holding a character XML 1.0 forbids, so
  // that it can go back unchanged; whoever parses it reports the character.
  const std::string bad_slide = "<p:sld>\x01</p:sld>";
  auto p = read(zip_of({{"[Content_Types].xml", kContentTypes},
                        {"ppt/slides/slide1.xml", bad_slide},
                        {"ppt/_rels/presentation.xml.rels", kPresentationRels},
                        {"ppt/media/image1.png", "\x01\x02"},
                        {"ppt/unknown.bin", "\x01"},
                        {"ppt/clean.xml", "<a/>"}}));
  ASSERT_TRUE(p) << p.error().message();
  std::vector<std::string> keys;
  for (const auto& [k, v] : p->verbatim_xml_parts) keys.push_back(k);
  // One part is listed, under its entry name without a leading slash. The image and unknown.bin
  // hold control bytes too but are not XML, and clean.xml is XML with nothing to record.
  EXPECT_EQ(keys, (std::vector<std::string>{"ppt/slides/slide1.xml"}));
  EXPECT_EQ(p->verbatim_xml_parts.at("ppt/slides/slide1.xml").view(), bad_slide);
}

TEST(PackageReading, ForbiddenCharactersInPackageXmlAreRefused) {
  // The content types and relationship parts are parsed at opening, so a
  // forbidden character there is an XML error with its offset.
  struct Case {
    const char* what;
    std::string types;
    std::string rels;
    std::string message;
  };
  // The comment is appended behind a complete document, so its control byte stands four bytes past
  // the old end, right after "<!--". The expected offset is that length plus 4, counted from zero.
  const std::vector<Case> cases = {
      {"content types", kContentTypes + "<!--\x02-->", kPresentationRels,
       "XML error: ill-formed document: character U+0002 is not allowed in XML 1.0 at byte " +
           std::to_string(kContentTypes.size() + 4)},
      {"relationships", kContentTypes, kPresentationRels + "<!--\x03-->",
       "XML error: ill-formed document: character U+0003 is not allowed in XML 1.0 at byte " +
           std::to_string(kPresentationRels.size() + 4)},
  };
  for (const auto& c : cases) {
    auto p = read(zip_of({{"[Content_Types].xml", c.types},
                          {"ppt/slides/slide1.xml", "<p:sld/>"},
                          {"ppt/_rels/presentation.xml.rels", c.rels}}));
    ASSERT_FALSE(p) << c.what;
    EXPECT_EQ(p.error().message(), c.message) << c.what;
  }
}

// ===========================================================================
// Reading: entry names

TEST(PackageReading, EntryNamesBecomeNormalisedPartNames) {
  struct Case {
    std::string entry;
    std::string part;
  };
  // Segments are resolved from left to right and ".." at the root stays there: "x/../../d.xml"
  // drops x, cannot climb further and ends as /d.xml. A backslash is an ordinary character, so
  // "g\..\h.xml" is one segment and keeps its dots. A lone "." leaves nothing but the root.
  const std::vector<Case> cases = {
      {"ppt/./a.xml", "/ppt/a.xml"},     {"ppt//b.xml", "/ppt/b.xml"},
      {"/ppt/c.xml", "/ppt/c.xml"},      {"x/../../d.xml", "/d.xml"},
      {"../../e.xml", "/e.xml"},         {"dir\\f.xml", "/dir\\f.xml"},
      {"g\\..\\h.xml", "/g\\..\\h.xml"}, {".", "/"},
  };
  for (const auto& c : cases) {
    auto p = read(zip_of({{"[Content_Types].xml", kContentTypes}, {c.entry, "data"}}));
    ASSERT_TRUE(p) << c.entry << ": " << p.error().message();
    EXPECT_EQ(sorted_keys(p->parts), std::vector<std::string>{c.part}) << c.entry;
  }
}

TEST(PackageReading, PartNamesAreTheDecodedEntryNamesBehindASlash) {
  // Names around the length a string holds without a heap buffer, read as
  // ASCII with and without the UTF-8 flag, as CP437 and as UTF-8.
  struct Case {
    std::string raw;
    std::uint16_t flags;
    std::string part;
  };
  const std::string long_name = "ppt/slideLayouts/slideLayout12345678901234567890.xml";
  // The first three names are 14, 15 and 16 bytes long, and the slash in front adds one. The
  // standard library in use with GCC keeps up to 15 bytes inside the string, so the rows sit on
  // both sides of that step. The byte 0x84 is an a-umlaut in CP437 and becomes the two UTF-8 bytes
  // C3 A4. The literals are split after such an escape because "bcdef" would be read as more hex
  // digits.
  const std::vector<Case> cases = {
      {"ppt/abcdef.xml", 0, "/ppt/abcdef.xml"},     {"ppt/abcdefg.xml", 0, "/ppt/abcdefg.xml"},
      {"ppt/abcdefgh.xml", 0, "/ppt/abcdefgh.xml"}, {"ppt/abcdefg.xml", 0x800, "/ppt/abcdefg.xml"},
      {long_name, 0, "/" + long_name},              {long_name, 0x800, "/" + long_name},
      {"ppt/\x84" "bcdefg.xml", 0, "/ppt/\xC3\xA4" "bcdefg.xml"},
      {"ppt/\xC3\xA4" "bcdefg.xml", 0x800, "/ppt/\xC3\xA4" "bcdefg.xml"},
  };
  for (const auto& c : cases) {
    for (const bool deflate : {false, true}) {
      RawEntry types = stored("[Content_Types].xml", kContentTypes);
      RawEntry part = deflate ? deflated(c.raw, "data of the part") : stored(c.raw, "data of the part");
      // Set after the entry is built, because the helpers create entries with no flags. The same
      // raw bytes then read differently: with 0x800 they are UTF-8, without it CP437.
      part.flags = c.flags;
      auto p = read(raw_zip({types, part}));
      ASSERT_TRUE(p) << c.part << ": " << p.error().message();
      EXPECT_EQ(sorted_keys(p->parts), std::vector<std::string>{c.part}) << c.part;
      // An exact lookup, so that a key differing in letter case or carrying an extra slash would
      // not be found.
      const auto* found = p->parts.find_exact(c.part);
      ASSERT_NE(found, nullptr) << c.part;
      EXPECT_EQ(found->value.view(), "data of the part") << c.part;
    }
  }
}

TEST(PackageReading, DirectoryEntriesAreSkipped) {
  // A trailing backslash marks a directory just as a trailing slash does. Inside a name it does
  // not separate anything, so "x/a\b" remains one part.
  auto p = read(zip_of({{"[Content_Types].xml", kContentTypes}, {"ppt/", ""}, {"media\\", ""}, {"x/a\\b", "ab"}}));
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(sorted_keys(p->parts), std::vector<std::string>{"/x/a\\b"});
}

TEST(PackageReading, NamesThatFoldAlikeAreRefused) {
  struct Case {
    std::string name;
    Entries entries;
    std::string outcome;
  };
  // Names are compared after normalising and with ASCII letters folded; the umlauts in upper and
  // lower case stay distinct. The message gives the later name in normalised form without its
  // slash, which is why the two spellings of the root leave it empty. In the row of five, Z.xml is
  // the first entry to repeat an earlier one, although b.xml has more repeats.
  const std::vector<Case> cases = {
      {"slash and no slash", {{"xl/workbook.xml", "a"}, {"/xl/workbook.xml", "b"}},
       "duplicate OPC part name: xl/workbook.xml"},
      {"ASCII case", {{"[Content_Types].xml", kContentTypes}, {"ppt/A.xml", "a"}, {"ppt/a.xml", "b"}},
       "duplicate OPC part name: ppt/a.xml"},
      {"the later name as written", {{"PPT/a.xml", "a"}, {"ppt/./A.XML", "b"}}, "duplicate OPC part name: ppt/A.XML"},
      {"two names of the root", {{".", "a"}, {"a/..", "b"}}, "duplicate OPC part name: "},
      {"content types twice", {{"[Content_Types].xml", kContentTypes}, {"[CONTENT_TYPES].xml", kContentTypes}},
       "duplicate OPC part name: [CONTENT_TYPES].xml"},
      {"non-ASCII case differs", {{"[Content_Types].xml", kContentTypes}, {"\xC3\x84.xml", "a"}, {"\xC3\xA4.xml", "b"}},
       "ok"},
      {"the first repeat in archive order, of several",
       {{"z.xml", "1"}, {"b.xml", "2"}, {"Z.xml", "3"}, {"B.xml", "4"}, {"b.XML", "5"}},
       "duplicate OPC part name: Z.xml"},
      {"a name and its extension are not alike",
       {{"[Content_Types].xml", kContentTypes}, {"a.xml", "1"}, {"a.xml2", "2"}, {"A.xm", "3"}}, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read(zip_of(c.entries))), c.outcome) << c.name;
}

TEST(PackageReading, ByteIdenticalNamesAreMergedWithTheLastData) {
  // The exception to the rule above: entries with exactly the same name bytes are not a conflict.
  // The data of the later one is kept and the first is dropped without an error.
  auto p = read(zip_of({{"[Content_Types].xml", kContentTypes}, {"a.bin", "first"}, {"a.bin", "second"}}));
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->part_bytes("/a.bin")->view(), "second");
}

// ===========================================================================
// Reading: broken entries

TEST(PackageReading, UnreadableEntriesEndTheRead) {
  // Directories are otherwise skipped, but the encryption flag is checked first, so even an empty
  // encrypted directory ends the read.
  RawEntry encrypted_dir = stored("secret/", "");
  encrypted_dir.flags = 1;
  RawEntry encrypted = stored("a.xml", "x");
  encrypted.flags = 1;
  RawEntry method12 = stored("a.bz2", "x");
  method12.method = 12;
  RawEntry bad_crc = stored("a.xml", "hello");
  bad_crc.crc ^= 1;
  RawEntry bad_deflated_crc = deflated("a.xml", "hello");
  bad_deflated_crc.crc ^= 1;
  // Inflates to 5000 bytes while its header admits 1000. The checksum belongs to the full 5000, so
  // it is the size that has to give it away.
  RawEntry understated = deflated("a.xml", std::string(5000, 'a'));
  understated.declared = 1000;
  // The low three bits of 0xFF announce a last block of a type that deflate does not define, so
  // inflating fails at the very first block.
  RawEntry garbage = stored("a.xml", "\xFF\xFF\xFF\xFF");
  garbage.method = 8;
  garbage.declared = 10;
  const RawEntry types = stored("[Content_Types].xml", kContentTypes);
  // What opening reads: an XML part a relationship reaches.
  const RawEntry rels = stored("_rels/.rels", rels_xml("<Relationship Id=\"rId1\" Type=\"urn:x\" Target=\"a.xml\"/>"));
  struct Case {
    std::string name;
    std::vector<RawEntry> entries;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"encrypted directory", {types, encrypted_dir},
       "ZIP error: unsupported Zip archive: Password required to decrypt file"},
      {"encrypted", {encrypted, types}, "ZIP error: unsupported Zip archive: Password required to decrypt file"},
      {"unknown method", {types, method12}, "ZIP error: compression method not supported: 12"},
      {"stored with a wrong CRC", {types, rels, bad_crc}, "I/O error: Invalid checksum"},
      {"deflated with a wrong CRC", {types, rels, bad_deflated_crc}, "I/O error: Invalid checksum"},
      {"larger than declared", {types, rels, understated},
       "I/O error: File is larger than its declared uncompressed size"},
      {"relationships with a wrong CRC", {types, [&] {
         RawEntry r = rels;
         r.crc ^= 1;
         return r;
       }()},
       "I/O error: Invalid checksum"},
  };
  for (const auto& c : cases) {
    auto p = read(raw_zip(c.entries), PackageLimits::presentation());
    EXPECT_EQ(outcome(p), c.outcome) << c.name;
  }
  auto broken = read(raw_zip({types, rels, garbage}));
  // Just the kind of error is checked, because the text for a broken stream is not fixed here as
  // the others are.
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().is<OpcError::Io>()) << broken.error().debug();
}

TEST(PackageReading, EntriesLeftUnreadFailWhenFirstNeeded) {
  // Damaged entries that opening does not read: media a relationship
  // reaches, and XML nothing refers to. They fail where their bytes are
  // needed: checking them, writing them, reading them.
  const RawEntry types = stored("[Content_Types].xml", kContentTypes);
  // Reaches the image, yet that does not make opening read it: being reached matters for XML
  // parts, and media waits until its bytes are asked for.
  const RawEntry rels =
      stored("_rels/.rels", rels_xml("<Relationship Id=\"rId1\" Type=\"urn:x\" Target=\"m/a.png\"/>"));
  RawEntry bad_stored = stored("m/a.png", "hello");
  bad_stored.crc ^= 1;
  RawEntry bad_deflated = deflated("m/a.png", std::string(5000, 'a'));
  bad_deflated.crc ^= 1;
  RawEntry understated = deflated("m/a.png", std::string(5000, 'a'));
  understated.declared = 1000;
  RawEntry unreferenced = deflated("loose.xml", "<a/>");
  unreferenced.crc ^= 1;
  struct Case {
    std::string name;
    RawEntry entry;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"stored media", bad_stored, "I/O error: Invalid checksum"},
      {"deflated media", bad_deflated, "I/O error: Invalid checksum"},
      {"media larger than declared", understated, "I/O error: File is larger than its declared uncompressed size"},
      {"XML nothing refers to", unreferenced, "I/O error: Invalid checksum"},
  };
  for (const auto& c : cases) {
    auto p = read(raw_zip({types, rels, c.entry}), PackageLimits::presentation());
    ASSERT_TRUE(p) << c.name << ": " << p.error().message();
    const base::SharedBytes* part = p->part_bytes("/" + c.entry.name);
    ASSERT_NE(part, nullptr) << c.name;
    // The package opens although the entry is damaged. The payload is still a promise to inflate,
    // so the error has nowhere to show yet.
    EXPECT_TRUE(part->is_deferred()) << c.name;
    auto checked = check_payload(*part);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error().message(), c.error) << c.name;
    // A plain view has no way to report an error and gives empty bytes, which looks the same as an
    // empty part. Code that must tell the two apart has to use check_payload or payload_view.
    EXPECT_EQ(part->view(), "") << c.name;
    // The checked view says why instead of giving empty bytes.
    auto bytes = payload_view(*part);
    ASSERT_FALSE(bytes) << c.name;
    EXPECT_EQ(bytes.error().message(), c.error) << c.name;
    auto written = write_package_zip(*p);
    // Writing meets the same error, so a damaged entry is not passed on into the new archive even
    // though nobody looked at the part.
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error().message(), c.error) << c.name;
  }
  // Sound entries left unread read as they are, and an unchanged package
  // writes the same archive as before.
  const std::string archive = zip_of(basic_entries());
  auto p = read(archive, PackageLimits::presentation());
  ASSERT_TRUE(p) << p.error().message();
  const base::SharedBytes* image = p->part_bytes("/ppt/media/image1.png");
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->is_deferred());
  EXPECT_FALSE(p->part_bytes("/ppt/slides/slide1.xml")->is_deferred()) << "reached XML is read at opening";
  EXPECT_TRUE(check_payload(*image));
  EXPECT_EQ(image->view(), std::string("\x89PNG\r\n\x1a\n\x00\x01", 10));
  auto bytes = payload_view(*image);
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_EQ(*bytes, image->view());
  auto written = write_package_zip(*p);
  ASSERT_TRUE(written) << written.error().message();
  auto again = read(*written, PackageLimits::presentation());
  ASSERT_TRUE(again) << again.error().message();
  // The second package has never inflated the image, unlike the first, where the test looked at
  // it. That both write the same archive shows that looking at a payload does not change what is
  // written.
  EXPECT_TRUE(again->part_bytes("/ppt/media/image1.png")->is_deferred());
  auto rewritten = write_package_zip(*again);
  ASSERT_TRUE(rewritten) << rewritten.error().message();
  EXPECT_EQ(*rewritten, *written);
}

TEST(PackageReading, OpeningReadsTheXmlPartsSomeInternalRelationshipReaches) {
  // Targets in every form the resolver takes: relative with "..", absolute,
  // in other letter cases, with empty and "." segments. External targets
  // and XML nothing reaches stay unread, and so does media however reached.
  const std::string presentation_rels = rels_xml(
      "<Relationship Id=\"rId1\" Type=\"urn:x\" Target=\"slides/slide1.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"urn:x\" Target=\"../Docs/UPPER.xml\"/>"
      "<Relationship Id=\"rId3\" Type=\"urn:x\" Target=\"/ppt//theme/./theme1.xml\"/>"
      "<Relationship Id=\"rId4\" Type=\"urn:x\" Target=\"external.xml\" TargetMode=\"External\"/>"
      "<Relationship Id=\"rId5\" Type=\"urn:x\" Target=\"media/image1.png\"/>");
  // The layout is reached from the slide and not from the presentation, so the sources of
  // relationships are not limited to one part.
  const std::string slide_rels =
      rels_xml("<Relationship Id=\"rId1\" Type=\"urn:x\" Target=\"../slideLayouts/slideLayout1.xml\"/>");
  const Entries entries = {
      {"[Content_Types].xml", kContentTypes},
      {"_rels/.rels", kPackageRels},
      {"ppt/presentation.xml", "<p/>"},
      {"ppt/_rels/presentation.xml.rels", presentation_rels},
      {"ppt/slides/slide1.xml", "<s/>"},
      {"ppt/slides/_rels/slide1.xml.rels", slide_rels},
      {"ppt/slideLayouts/slideLayout1.xml", "<l/>"},
      {"docs/upper.xml", "<u/>"},
      {"ppt/theme/theme1.xml", "<t/>"},
      {"ppt/external.xml", "<e/>"},
      {"ppt/loose.xml", "<loose/>"},
      {"ppt/media/image1.png", "png"},
  };
  auto p = read(zip_of(entries), PackageLimits::presentation());
  ASSERT_TRUE(p) << p.error().message();
  struct Case {
    std::string part;
    bool read;
  };
  const std::vector<Case> cases = {
      {"/ppt/presentation.xml", true},  {"/ppt/slides/slide1.xml", true}, {"/ppt/slideLayouts/slideLayout1.xml", true},
      {"/docs/upper.xml", true},        {"/ppt/theme/theme1.xml", true},  {"/ppt/external.xml", false},
      {"/ppt/loose.xml", false},        {"/ppt/media/image1.png", false},
  };
  for (const auto& c : cases) {
    const base::SharedBytes* bytes = p->part_bytes(c.part);
    ASSERT_NE(bytes, nullptr) << c.part;
    // A part that opening has read holds its bytes, and one it passed over is still deferred. The
    // flag thus tells what was read without touching the payload, which asking for its bytes would
    // inflate.
    EXPECT_EQ(bytes->is_deferred(), !c.read) << c.part;
  }
  // Twelve entries less the content types and three relationships entries make eight parts. Two of
  // those three are sets of parts; the third belongs to the package and is held apart.
  EXPECT_EQ(p->parts.size(), 8u);
  EXPECT_EQ(p->relationship_sets.size(), 2u);
}

TEST(PackageReading, ChartsAndWhatOnlyTheyReachAreReadOnDemand) {
  // A chart part is read when its chart is asked for, not at opening, and so
  // are the parts its relationships reach (a style, a workbook); a part some
  // other relationship reaches too is read as ever. The relationships entry
  // of a chart is read at opening like every other.
  const std::string chart_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
  // Chart 2 is named in other letters to show that charts are matched like any target. Chart 3 and
  // shared.xml each have one relationship that is not of the chart type and starts at the slide,
  // and that single one is enough to have them read at opening.
  const std::string slide_rels = rels_xml("<Relationship Id=\"rId1\" Type=\"" + chart_type +
                                          "\" Target=\"../charts/chart1.xml\"/>"
                                          "<Relationship Id=\"rId2\" Type=\"" + chart_type +
                                          "\" Target=\"../Charts/CHART2.xml\"/>"
                                          "<Relationship Id=\"rId3\" Type=\"urn:x\" Target=\"../charts/shared.xml\"/>"
                                          "<Relationship Id=\"rId4\" Type=\"" + chart_type +
                                          "\" Target=\"../charts/chart3.xml\"/>"
                                          "<Relationship Id=\"rId5\" Type=\"urn:x\" Target=\"../charts/chart3.xml\"/>");
  // Style and workbook hang on the chart alone, so they wait with it. The third target,
  // shared.xml, is also named by the slide and therefore does not.
  const std::string chart_rels = rels_xml(
      "<Relationship Id=\"rId1\" Type=\"urn:style\" Target=\"style1.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"urn:package\" Target=\"../embeddings/book1.xlsx\"/>"
      "<Relationship Id=\"rId3\" Type=\"urn:x\" Target=\"shared.xml\"/>");
  const Entries entries = {
      {"[Content_Types].xml", kContentTypes},
      {"_rels/.rels", kPackageRels},
      {"ppt/presentation.xml", "<p/>"},
      {"ppt/_rels/presentation.xml.rels", rels_xml("<Relationship Id=\"rId1\" Type=\"urn:x\" Target=\"slides/slide1.xml\"/>")},
      {"ppt/slides/slide1.xml", "<s/>"},
      {"ppt/slides/_rels/slide1.xml.rels", slide_rels},
      {"ppt/charts/chart1.xml", "<c/>"},
      {"ppt/charts/_rels/chart1.xml.rels", chart_rels},
      {"ppt/charts/chart2.xml", "<c2/>"},
      {"ppt/charts/chart3.xml", "<c3/>"},
      {"ppt/charts/style1.xml", "<cs/>"},
      {"ppt/charts/shared.xml", "<shared/>"},
      {"ppt/embeddings/book1.xlsx", "PK"},
  };
  const std::string archive = zip_of(entries);
  auto p = read(archive, PackageLimits::presentation());
  ASSERT_TRUE(p) << p.error().message();
  struct Case {
    std::string part;
    bool read;
  };
  const std::vector<Case> cases = {
      {"/ppt/slides/slide1.xml", true},  {"/ppt/charts/chart1.xml", false}, {"/ppt/charts/chart2.xml", false},
      {"/ppt/charts/style1.xml", false}, {"/ppt/charts/shared.xml", true},  {"/ppt/embeddings/book1.xlsx", false},
      // Reached by another relationship too: read as any part.
      {"/ppt/charts/chart3.xml", true},
  };
  for (const auto& c : cases) {
    const base::SharedBytes* bytes = p->part_bytes(c.part);
    ASSERT_NE(bytes, nullptr) << c.part;
    EXPECT_EQ(bytes->is_deferred(), !c.read) << c.part;
  }
  const RelationshipSet* chart_set = p->relationship_set("/ppt/charts/chart1.xml");
  ASSERT_NE(chart_set, nullptr);
  // The set is complete while the chart itself is unread: opening needs these relationships to
  // know which parts depend on the chart alone.
  EXPECT_EQ(chart_set->relationships.size(), 3u);
  // Read when asked for, and written back as they came.
  auto chart = payload_view(*p->part_bytes("/ppt/charts/chart1.xml"));
  ASSERT_TRUE(chart) << chart.error().message();
  EXPECT_EQ(*chart, "<c/>");
  // At this point chart 1 has been inflated and its style has not. Both go back, and a second
  // reading and writing gives the same archive.
  auto written = write_package_zip(*p);
  ASSERT_TRUE(written) << written.error().message();
  auto again = read(*written, PackageLimits::presentation());
  ASSERT_TRUE(again) << again.error().message();
  auto rewritten = write_package_zip(*again);
  ASSERT_TRUE(rewritten) << rewritten.error().message();
  EXPECT_EQ(*rewritten, *written);
  // A damaged chart part fails where its bytes are first needed.
  RawEntry bad = deflated("ppt/charts/chart1.xml", "<c/>");
  // Spoils the checksum of a chart that the package relationships reach directly. Opening still
  // succeeds, and the failure comes with check_payload.
  bad.crc ^= 1;
  auto damaged = read(raw_zip({stored("[Content_Types].xml", kContentTypes),
                               stored("_rels/.rels", rels_xml("<Relationship Id=\"rId1\" Type=\"" + chart_type +
                                                              "\" Target=\"ppt/charts/chart1.xml\"/>")),
                               bad}),
                      PackageLimits::presentation());
  ASSERT_TRUE(damaged) << damaged.error().message();
  auto checked = check_payload(*damaged->part_bytes("/ppt/charts/chart1.xml"));
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message(), "I/O error: Invalid checksum");
}

TEST(PackageReading, ADuplicateIsReportedBeforeMissingContentTypes) {
  // The archive lacks content types as well as having two names that fold alike. The duplicate is
  // found while the entries are walked, and the missing entry is noticed after that.
  EXPECT_EQ(outcome(read(zip_of({{"a.xml", "1"}, {"A.xml", "2"}}))), "duplicate OPC part name: A.xml");
}

// ===========================================================================
// Reading: limits

TEST(PackageLimitsTest, Settings) {
  // The fields are, in order, entry count, part size, total uncompressed size, XML size and
  // archive size. The last is 4 GiB plus 64 MiB, somewhat above the 4 GiB allowed for the
  // uncompressed total.
  EXPECT_EQ(PackageLimits::presentation(),
            (PackageLimits{65536, 1073741824, 4294967296, 1073741824, 4294967296u + 67108864u}));
  // Three values are given and the other two fields take their defaults, so this also fixes that a
  // workbook sets no XML or archive size of its own.
  EXPECT_EQ(PackageLimits::workbook(), (PackageLimits{4096, 67108864, 268435456}));
  EXPECT_EQ(PackageLimits::unlimited(),
            (PackageLimits{~std::size_t{0}, 18446744073709551615u, 18446744073709551615u}));
}

TEST(PackageLimitsTest, SizesAgainstSmallLimits) {
  // At most 100 entries, 10 bytes in a part and 25 bytes in all: small enough to reach each limit
  // with a few letters.
  const PackageLimits limits{100, 10, 25};
  const RawEntry types = stored("[Content_Types].xml", kContentTypes);
  // The content types text alone is far beyond 10 bytes, so rows that include it need a larger
  // part limit. The total leaves exactly 10 bytes beside it: a part of 10 passes, and one byte
  // more does not.
  PackageLimits roomy = limits;
  roomy.part_size = 1000;
  roomy.total_uncompressed_size = kContentTypes.size() + 10;
  struct Case {
    std::string name;
    std::vector<RawEntry> entries;
    PackageLimits limits;
    std::string outcome;
  };
  const auto bytes = [](std::size_t n) { return std::string(n, 'b'); };
  // Rows that end in the missing content types have passed every limit, since that check comes
  // last. Limits are inclusive: 10 + 10 + 5 is 25 and passes, 10 + 10 + 6 is refused. An entry too
  // large on its own is reported as such even when it breaks the total as well, and among several
  // problems the entry that comes first decides.
  const std::vector<Case> cases = {
      {"part of exactly the limit", {stored("a", bytes(10)), stored("b", bytes(10))}, limits,
       "part not found: [Content_Types].xml"},
      {"part one byte over", {stored("a", bytes(11))}, limits, "OPC package exceeds part size limit of 10"},
      {"deflated part one byte over", {deflated("a", bytes(11))}, limits, "OPC package exceeds part size limit of 10"},
      {"total of exactly the limit", {stored("a", bytes(10)), stored("b", bytes(10)), stored("c", bytes(5))}, limits,
       "part not found: [Content_Types].xml"},
      {"total one byte over", {stored("a", bytes(10)), stored("b", bytes(10)), stored("c", bytes(6))}, limits,
       "OPC package exceeds total uncompressed size limit of 25"},
      {"part before total", {stored("a", bytes(20)), stored("b", bytes(11))}, PackageLimits{100, 10, 15},
       "OPC package exceeds part size limit of 10"},
      {"directories count nothing", {stored("a", bytes(10)), stored("d/", ""), stored("b", bytes(10))}, limits,
       "part not found: [Content_Types].xml"},
      {"content types counts too", {types, stored("a", bytes(10))}, roomy, "ok"},
      {"content types over the total", {types, stored("a", bytes(10)), stored("b", "1")}, roomy,
       "OPC package exceeds total uncompressed size limit of " + std::to_string(kContentTypes.size() + 10)},
      // Entries are judged in order: a name folding like an earlier one's
      // and an entry over a limit, whichever comes first.
      {"name folding alike before a part over", {stored("a", "1"), stored("A", "2"), stored("b", bytes(11))}, limits,
       "duplicate OPC part name: A"},
      {"part over before a name folding alike", {stored("a", "1"), stored("b", bytes(11)), stored("A", "2")}, limits,
       "OPC package exceeds part size limit of 10"},
      {"name folding alike before the total over",
       {stored("a", bytes(10)), stored("A", bytes(10)), stored("c", bytes(10))}, limits, "duplicate OPC part name: A"},
      {"total over before a name folding alike",
       {stored("a", bytes(10)), stored("b", bytes(10)), stored("c", bytes(6)), stored("A", "1")}, limits,
       "OPC package exceeds total uncompressed size limit of 25"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read(raw_zip(c.entries), c.limits)), c.outcome) << c.name;
}

TEST(PackageLimitsTest, DeclaredSizesAreCheckedBeforeAnyDataIsRead) {
  // The data is not deflate at all: reading it would fail differently.
  RawEntry over = stored("big.bin", "\xFF\xFF\xFF");
  over.method = 8;
  struct Case {
    std::uint64_t declared;
    PackageLimits limits;
    std::string outcome;
  };
  // Each size is one byte, or far, over the limit of its row. The third does not fit 32 bits, so
  // it also checks that the size is taken from the ZIP64 field raw_zip writes.
  const std::vector<Case> cases = {
      {67108865, PackageLimits::workbook(), "OPC package exceeds part size limit of 67108864"},
      {1073741825, PackageLimits::presentation(), "OPC package exceeds part size limit of 1073741824"},
      {0xFFFFFFFFFull, PackageLimits::presentation(), "OPC package exceeds part size limit of 1073741824"},
  };
  for (const auto& c : cases) {
    over.declared = c.declared;
    EXPECT_EQ(outcome(read(raw_zip({over}), c.limits)), c.outcome) << c.declared;
  }
  // The presentation entry point uses the presentation limits.
  over.declared = 1073741825;
  EXPECT_EQ(outcome(read_package_from_slice(std::string_view(raw_zip({over})))),
            "OPC package exceeds part size limit of 1073741824");
}

TEST(PackageLimitsTest, WorkbookPartOfExactlyTheLimitPasses) {
  // Exactly 64 MiB of zeros, the part limit of a workbook. Together with the row of 67108865
  // above, this pins the limit to the byte.
  const std::string big(67108864, '\0');
  auto p = read(zip_of({{"[Content_Types].xml", kContentTypes}, {"xl/big.bin", big}}), PackageLimits::workbook());
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->part_bytes("/xl/big.bin")->size(), big.size());
}

TEST(PackageLimitsTest, TheUnlimitedTotalStillGuardsAgainstOverflow) {
  RawEntry huge = stored("huge.bin", "");
  // Added to the 10 bytes of the first entry this gives 2^64 + 4, which wraps round to 4 in 64
  // bits and would pass any limit. The reader has to notice the overflow itself, even though the
  // limit is the largest number there is.
  huge.declared = 18446744073709551610u;  // with the 10 bytes before it, past 2^64
  const std::string archive = raw_zip({stored("a.bin", "0123456789"), huge});
  EXPECT_EQ(outcome(read(archive)), "OPC package exceeds total uncompressed size limit of 18446744073709551615");
}

TEST(PackageLimitsTest, EntryCountIncludesDirectories) {
  Entries entries{{"[Content_Types].xml", kContentTypes}, {"xl/", ""}};
  // The two entries already present count too, so 4094 files are added and the archive holds
  // exactly 4096.
  for (int i = 0; entries.size() < 4096; ++i) entries.emplace_back("xl/f" + std::to_string(i) + ".bin", "x");
  const std::string at_limit = zip_of(entries);
  EXPECT_EQ(outcome(read(at_limit, PackageLimits::workbook())), "ok");
  // A directory holds no data and adds nothing to the sizes, but as entry 4097 it breaks the
  // count.
  entries.emplace_back("xl/one-more/", "");
  EXPECT_EQ(outcome(read(zip_of(entries), PackageLimits::workbook())),
            "OPC package exceeds entry count limit of 4096");
  // Without a count limit there is no count check at all.
  EXPECT_EQ(outcome(read(zip_of(entries), PackageLimits::unlimited())), "ok");
}

TEST(PackageLimitsTest, EndRecordPrecheck) {
  const std::string good = zip_of({{"[Content_Types].xml", kContentTypes}});
  // A second, plausible end record inside the comment of the real one,
  // declaring more entries than allowed.
  std::string fake;
  put32(fake, 0x06054b50);
  put16(fake, 0);
  put16(fake, 0);
  put16(fake, 5000);
  put16(fake, 5000);
  put32(fake, 0);
  put32(fake, 0);
  put16(fake, 0);
  std::string with_fake = good;
  // The last two bytes of an archive without a comment are the length of that comment. Setting the
  // low one to 22 makes the fake record a proper comment of the real one, so the archive remains
  // valid.
  with_fake[with_fake.size() - 2] = static_cast<char>(fake.size());  // comment length of the real record
  with_fake += fake;

  struct Case {
    std::string name;
    std::string archive;
    PackageLimits limits;
    std::string outcome;
  };
  // The count is checked before the directory is read, and it is the largest one that any
  // plausible end record declares. The real record has a single entry, but the fake one claims
  // 5000, which breaks the workbook limit of 4096. With a limit of 5000 the same bytes open, and
  // the real record is used.
  const std::vector<Case> cases = {
      {"short, limited", "PK\x05\x06", PackageLimits::workbook(),
       "ZIP error: invalid Zip archive: end of central directory not found"},
      {"empty, limited", "", PackageLimits::workbook(),
       "ZIP error: invalid Zip archive: end of central directory not found"},
      {"trailing byte after a valid record, limited", good + "x", PackageLimits::workbook(), "ok"},
      {"trailing byte after a shifted directory, limited", "junk" + good + "x", PackageLimits::workbook(),
       "ZIP error: invalid Zip archive: valid end of central directory not found"},
      {"not a zip, limited", std::string(100, 'x'), PackageLimits::workbook(),
       "ZIP error: invalid Zip archive: valid end of central directory not found"},
      {"largest declared count wins", with_fake, PackageLimits::workbook(),
       "OPC package exceeds entry count limit of 4096"},
      {"declared count within the limit", with_fake, PackageLimits{5000, kUnlimited, kUnlimited}, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read(c.archive, c.limits)), c.outcome) << c.name;

  // Without a count limit the archive reader judges the same bytes itself.
  auto unlimited = read("PK\x05\x06", PackageLimits::unlimited());
  ASSERT_FALSE(unlimited);
  // Just the kind of error is asked for, since the wording now comes from another check than in
  // the rows above.
  EXPECT_TRUE(unlimited.error().is<OpcError::Zip>()) << unlimited.error().debug();
}

// ===========================================================================
// Reading from a file

TEST(PackageFromFile, ReadsAWholeFile) {
  // The process number in the name keeps test processes running at the same time from using one
  // another's file.
  const auto path = std::filesystem::temp_directory_path() / ("kavlo-opc-" + std::to_string(::getpid()) + ".pptx");
  {
    // The stream lives in a block of its own, so it is closed and flushed before the file is read.
    std::ofstream out(path, std::ios::binary);
    out << zip_of(basic_entries());
  }
  auto p = read_package_from_file(path);
  // Removed before the first assertion, because a failing ASSERT leaves the test at once and would
  // leave the file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->parts.size(), 3u);
}

TEST(PackageFromFile, SystemFailuresAreIoErrorsWithTheirErrno) {
  const auto dir = std::filesystem::temp_directory_path();
  struct Case {
    std::filesystem::path path;
    int err;
  };
  // A missing folder fails when the file is opened; the existing folder is a path that opens but
  // cannot be read as a file. Both must come back with the number the system gave, not with a text
  // alone.
  const std::vector<Case> cases = {
      {dir / "kavlo-opc-does-not-exist" / "deck.pptx", ENOENT},
      {dir, EISDIR},
  };
  for (const auto& c : cases) {
    auto p = read_package_from_file(c.path);
    ASSERT_FALSE(p) << c.path;
    EXPECT_TRUE(p.error().is<OpcError::Io>()) << p.error().debug();
    const auto* io = std::get_if<OpcError::Io>(&p.error().value);
    ASSERT_NE(io, nullptr) << c.path;
    EXPECT_EQ(io->os_errno, c.err);
    // The expected text is taken from strerror at run time, since its wording belongs to the C
    // library.
    EXPECT_EQ(p.error().message(),
              "I/O error: " + std::string(std::strerror(c.err)) + " (os error " + std::to_string(c.err) + ")");
  }
}

TEST(PackageFromFile, OnlyRegularFilesWithinTheSizeLimitAreRead) {
  const auto dir = std::filesystem::temp_directory_path() / ("kavlo-opc-special-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto fifo = dir / "pipe";
  // Opening a pipe for reading normally waits until someone writes to it. Nobody does here, so a
  // reader that did not look at the kind of file first could hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A sparse file larger than a deck may be: refused from its size, nothing read.
  const auto sparse = dir / "sparse.pptx";
  {
    std::ofstream touch(sparse, std::ios::binary);
  }
  // Extends the empty file to one byte more than allowed without writing any data, so the test
  // needs no 4 GiB of disk on file systems with sparse files.
  std::filesystem::resize_file(sparse, PackageLimits::presentation().archive_size + 1);
  const auto small = dir / "small.pptx";
  const std::string archive = zip_of(basic_entries());
  {
    std::ofstream out(small, std::ios::binary);
    out << archive;
  }
  PackageLimits tight = PackageLimits::presentation();
  // One byte less than the file has. The same file passes under the usual limits in the last row,
  // so the refusal here comes from the limit alone.
  tight.archive_size = archive.size() - 1;
  struct Case {
    std::filesystem::path path;
    PackageLimits limits;
    std::string outcome;
  };
  // The two devices report no useful size, and /dev/zero never ends, so a check of the size could
  // not stop it. They are refused for what they are.
  const std::vector<Case> cases = {
      {fifo, PackageLimits::presentation(), "I/O error: not a regular file"},
      {"/dev/zero", PackageLimits::presentation(), "I/O error: not a regular file"},
      {"/dev/null", PackageLimits::presentation(), "I/O error: not a regular file"},
      {sparse, PackageLimits::presentation(),
       "OPC package exceeds package size limit of " + std::to_string(PackageLimits::presentation().archive_size)},
      {small, tight, "OPC package exceeds package size limit of " + std::to_string(archive.size() - 1)},
      {small, PackageLimits::presentation(), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_package_from_file(c.path, c.limits)), c.outcome) << c.path;
  std::filesystem::remove_all(dir);
}

TEST(NamedFile, ReadsTheBytesOrRefusesWithTheCallersBound) {
  const auto dir = std::filesystem::temp_directory_path() / ("kavlo-opc-named-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto file = dir / "data.bin";
  // A zero byte, a byte that is not UTF-8 and a CR LF pair: a reader that went through text mode
  // or C strings would change or cut these six bytes.
  const std::string bytes("a\0b\xff\r\n", 6);
  {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
  }
  struct Case {
    std::filesystem::path path;
    std::uint64_t limit;
    std::string outcome;  // the bytes read, or the error's message
    bool not_regular;
    int os_errno;
  };
  // Six bytes pass a limit of 6 and not one of 5. The limit error speaks of "ODP input", the words
  // the caller passes in, and gets no path. A folder is told apart from pipes and devices: it
  // comes back with the system's error number and not as an irregular file.
  const std::vector<Case> cases = {
      {file, 6, bytes, false, 0},
      {file, 5, "OPC package exceeds ODP input limit of 5", false, 0},
      {fifo, 1000, "I/O error: " + (fifo.native() + ": not a regular file"), true, 0},
      {"/dev/zero", 1000, "I/O error: /dev/zero: not a regular file", true, 0},
      {dir, 1000, "I/O error: " + dir.native() + ": " + std::strerror(EISDIR) + " (os error 21)", false, EISDIR},
      {dir / "absent", 1000,
       "I/O error: " + (dir / "absent").native() + ": " + std::strerror(ENOENT) + " (os error 2)", false, ENOENT},
  };
  for (const auto& c : cases) {
    auto read = read_named_file(c.path, c.limit, "ODP input");
    if (read) {
      EXPECT_EQ(*read, c.outcome) << c.path;
      continue;
    }
    // The kind and the error number are looked at before name_file_in changes the error, so the
    // checks see what read_named_file returned.
    EXPECT_EQ(is_not_regular_file(read.error()), c.not_regular) << c.path;
    const auto* io = std::get_if<OpcError::Io>(&read.error().value);
    EXPECT_EQ(io == nullptr ? 0 : io->os_errno, c.os_errno) << c.path;
    // Puts the path in front of the message of an I/O error. For the limit error it changes
    // nothing, as the expected text of the second row shows.
    name_file_in(read.error(), c.path);
    EXPECT_EQ(read.error().message(), c.outcome) << c.path;
  }
  std::filesystem::remove_all(dir);
}

// ===========================================================================
// Writing

TEST(PackageWriting, EntryOrder) {
  // Content types and package relationships lead even though both are empty here, followed by the
  // relationships entries and then the parts. Within a group the names go by bytes, so slide10
  // comes before slide2, and A.bin before everything in ppt.
  Package p;
  p.set_part_bytes("/ppt/slides/slide2.xml", std::string("<s2/>"));
  p.set_part_bytes("/ppt/slides/slide10.xml", std::string("<s10/>"));
  p.set_part_bytes("/A.bin", std::string("a"));
  p.relationship_set_entry("/ppt/slides/slide2.xml");
  p.relationship_set_entry("/ppt/slides/slide10.xml");
  auto archive = write_package_zip(p);
  ASSERT_TRUE(archive) << archive.error().message();
  EXPECT_EQ(names_of(*archive), (std::vector<std::string>{
                                    "[Content_Types].xml",
                                    "_rels/.rels",
                                    "ppt/slides/_rels/slide10.xml.rels",
                                    "ppt/slides/_rels/slide2.xml.rels",
                                    "A.bin",
                                    "ppt/slides/slide10.xml",
                                    "ppt/slides/slide2.xml",
                                }));
}

TEST(PackageWriting, EntriesCarryTheirBytes) {
  Package p;
  p.set_part_bytes("/ppt/presentation.xml", std::string("<p/>"));
  p.set_part_bytes("ppt/noslash.bin", std::string("n"));
  p.package_relationships.relationships.push_back(
      Relationship{"rId1", std::string(kOfficeDocumentRelationshipType), "ppt/presentation.xml", std::nullopt});
  auto entries = write_package_entries(p);
  ASSERT_TRUE(entries) << entries.error().message();
  EXPECT_TRUE(entries->content_types_xml.view().ends_with("\n</Types>"));
  EXPECT_NE(entries->package_relationships_xml.view().find("ppt/presentation.xml"), std::string_view::npos);
  ASSERT_EQ(entries->parts.size(), 2u);
  // The keys keep their spelling at this stage. The one with a slash sorts first because the slash
  // has a lower byte value than the letter p; in the archive below both names lack it.
  EXPECT_EQ(entries->parts[0].first, "/ppt/presentation.xml");
  // The entries refer to the payload of the package and do not copy it. Reading back with the
  // written package relies on this to recognise parts that did not change.
  EXPECT_TRUE(entries->parts[0].second.same_buffer(*p.part_bytes("/ppt/presentation.xml")));
  EXPECT_EQ(entries->parts[1].first, "ppt/noslash.bin");
  auto archive = write_package_zip(p);
  ASSERT_TRUE(archive);
  const auto files = entries_of(*archive);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[2].name, "ppt/presentation.xml");
  EXPECT_EQ(files[2].data, "<p/>");
  EXPECT_EQ(files[3].name, "ppt/noslash.bin");
}

TEST(PackageWriting, RefusesAmbiguousPackages) {
  struct Case {
    std::string name;
    Package package;
    std::string outcome;
  };
  std::vector<Case> cases;
  // The package is built inside the case by a function given with it, which keeps each row next to
  // the state it describes. The lambda takes any callable, so rows can capture the helper below.
  auto add = [&](std::string name, std::string outcome, auto build) {
    Case c{std::move(name), Package{}, std::move(outcome)};
    build(c.package);
    cases.push_back(std::move(c));
  };
  const auto bytes = [](const char* s) { return base::SharedBytes(std::string(s)); };
  add("parts differing in case", "duplicate OPC part name: /ppt/a.xml", [&](Package& p) {
    // insert_exact stores the key as it stands. set_part_bytes would have found the first spelling
    // and replaced its bytes, so the ambiguous state could not be made with it.
    p.parts.insert_exact("/PPT/A.xml", bytes("1"));
    p.parts.insert_exact("/ppt/a.xml", bytes("2"));
  });
  add("parts differing in normalisation", "duplicate OPC part name: /ppt/a.xml", [&](Package& p) {
    p.parts.insert_exact("/ppt/a.xml", bytes("1"));
    p.parts.insert_exact("/ppt/./a.xml", bytes("2"));
  });
  add("the first repeat in byte order is reported", "duplicate OPC part name: /b", [&](Package& p) {
    // Sorted by bytes the keys are /B, /Z, /b, /z. Walking them, /b is the first that folds like
    // an earlier one, although /z and /Z were inserted first.
    p.parts.insert_exact("/z", bytes("1"));
    p.parts.insert_exact("/Z", bytes("1"));
    p.parts.insert_exact("/b", bytes("1"));
    p.parts.insert_exact("/B", bytes("1"));
  });
  add("sets differing in case", "duplicate OPC part name: /ppt/a.xml", [&](Package& p) {
    p.relationship_sets.insert_exact("/ppt/A.xml", RelationshipSet{});
    p.relationship_sets.insert_exact("/ppt/a.xml", RelationshipSet{});
  });
  add("defaults equal ignoring case", "invalid content types XML", [&](Package& p) {
    p.content_types.defaults.insert_exact("png", "a");
    p.content_types.defaults.insert_exact("PNG", "a");
  });
  add("overrides equal ignoring case", "invalid content types XML", [&](Package& p) {
    p.content_types.overrides.insert_exact("/a.xml", "a");
    p.content_types.overrides.insert_exact("/A.XML", "a");
  });
  add("part names before content types", "duplicate OPC part name: /a", [&](Package& p) {
    // Two faults in one package, to fix the order of the checks: part names are judged before the
    // table of content types.
    p.content_types.defaults.insert_exact("png", "a");
    p.content_types.defaults.insert_exact("PNG", "a");
    p.parts.insert_exact("/A", bytes("1"));
    p.parts.insert_exact("/a", bytes("1"));
  });
  add("repeated package relationship Id", "invalid relationship XML", [&](Package& p) {
    p.package_relationships.relationships = {{"rId1", "t", "a", std::nullopt}, {"rId1", "t", "b", std::nullopt}};
  });
  add("repeated Id within a set", "invalid relationship XML", [&](Package& p) {
    p.relationship_set_entry("/x.xml").relationships = {{"rId1", "t", "a", std::nullopt},
                                                        {"rId1", "t", "b", std::nullopt}};
  });
  add("Ids differing in case are distinct", "ok", [&](Package& p) {
    // Part names fold their letter case, relationship Ids do not. rId1 and RID1 may stand side by
    // side in one set.
    p.relationship_set_entry("/x.xml").relationships = {{"rId1", "t", "a", std::nullopt},
                                                        {"RID1", "t", "b", std::nullopt}};
  });
  add("a set under the root", "duplicate OPC part name: _rels/.rels",
      [&](Package& p) { p.set_relationship_set("/", RelationshipSet{}); });
  add("a part named like the content types", "duplicate OPC part name: /[content_types].XML",
      [&](Package& p) { p.set_part_bytes("/[content_types].XML", bytes("x")); });
  add("a part named like the package relationships", "duplicate OPC part name: _rels/.rels",
      [&](Package& p) { p.set_part_bytes("_rels/.rels", bytes("x")); });
  add("a part named like a generated relationships part", "duplicate OPC part name: /ppt/slides/_rels/slide1.xml.rels",
      [&](Package& p) {
        // The set makes the writer generate an entry for the slide's relationships, and the part
        // stored next claims the same name. Neither map holds a duplicate by itself; the clash
        // shows up when generated names and part names are put together.
        p.relationship_set_entry("/ppt/slides/slide1.xml");
        p.set_part_bytes("/ppt/slides/_rels/slide1.xml.rels", bytes("x"));
      });
  add("a part colliding with a relationships part in another case",
      "duplicate OPC part name: ppt/slides/_rels/SLIDE1.xml.rels", [&](Package& p) {
        p.relationship_set_entry("/ppt/slides/slide1.xml");
        p.set_part_bytes("ppt/slides/_rels/SLIDE1.xml.rels", bytes("x"));
      });
  for (const auto& c : cases) {
    auto out = write_package_zip(c.package);
    EXPECT_EQ(out ? std::string("ok") : out.error().message(), c.outcome) << c.name;
    auto valid = validate_package(c.package);
    // Ties the two functions in one direction: what validate_package refuses must not be written.
    // Rows where writing fails later than validation are left to the expected text.
    if (!valid && out) ADD_FAILURE() << c.name << ": validation failed but writing did not";
  }
}

TEST(PackageWriting, EverySetIsWrittenEvenWithoutItsPart) {
  Package p;
  p.set_part_bytes("/ppt/slides/slide1.xml", std::string("<s/>"));
  p.relationship_set_entry("/ppt/slides/slide1.xml")
      .relationships.push_back(Relationship{"rId1", "t", "../media/a.png", std::nullopt});
  p.relationship_set_entry("/ppt/empty.xml");
  // Taking a part out leaves its relationship set in the package. The set is then written without
  // its source and must survive reading, since dropping it would lose data the caller did not
  // remove.
  ASSERT_TRUE(p.take_part_bytes("/ppt/slides/slide1.xml"));
  auto archive = write_package_zip(p);
  ASSERT_TRUE(archive) << archive.error().message();
  EXPECT_EQ(names_of(*archive),
            (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "ppt/_rels/empty.xml.rels",
                                      "ppt/slides/_rels/slide1.xml.rels"}));
  auto back = read(*archive);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_TRUE(back->parts.empty());
  ASSERT_NE(back->relationship_set("/ppt/slides/slide1.xml"), nullptr);
  EXPECT_EQ(back->relationship_set("/ppt/slides/slide1.xml")->relationships.size(), 1u);
  ASSERT_NE(back->relationship_set("/ppt/empty.xml"), nullptr);
  // An empty set is kept as well: it is different from having no set, for which the lookup returns
  // null.
  EXPECT_TRUE(back->relationship_set("/ppt/empty.xml")->relationships.empty());
}

TEST(PackageWriting, XmlPartsMayNotHoldForbiddenCharacters) {
  struct Case {
    std::string name;
    std::string part;
    std::string content_type;  // empty: none
    std::string bytes;
    std::string outcome;
  };
  // The control byte stands on the third line after two spaces, the three characters of the tag
  // and one umlaut, so in column 7. The umlaut takes two bytes and counts once; counting bytes
  // would say 8.
  const std::string slide = "<p:sld>\n<a/>\n  <t>\xC3\xA4\x01</t>\n</p:sld>";
  // What is checked depends on the content type and not on the name alone: slide1.xml with the
  // image type, or with none, is written unseen, while x.bin with an XML type is scanned. The
  // exception is .RELS, which counts as XML whatever its type. Messages name the part with a slash
  // even when it is stored without one.
  const std::vector<Case> cases = {
      {"slide", "/ppt/slides/slide1.xml", kSlideType, slide,
       "/ppt/slides/slide1.xml holds U+0001 at line 3, column 7, a character XML 1.0 cannot carry"},
      {"same bytes as an image", "/ppt/slides/slide1.xml", "image/png", slide, "ok"},
      {"no content type", "/ppt/slides/slide1.xml", "", slide, "ok"},
      {"content type ending in XML", "/ppt/x.bin", "text/XML", "\x1f", 
       "/ppt/x.bin holds U+001F at line 1, column 1, a character XML 1.0 cannot carry"},
      {".RELS whatever its type", "/ppt/custom.RELS", "image/png", "a\x0b",
       "/ppt/custom.RELS holds U+000B at line 1, column 2, a character XML 1.0 cannot carry"},
      {"stored without a slash", "ppt/a.xml", "application/xml", "\xEF\xBF\xBF",
       "/ppt/a.xml holds U+FFFF at line 1, column 1, a character XML 1.0 cannot carry"},
      {"UTF-16 with a lone low surrogate", "/ppt/u.xml", "application/xml", std::string("\xFF\xFE<\x00\x00\xDC", 6),
       "/ppt/u.xml holds U+DC00 at line 1, column 2, a character XML 1.0 cannot carry"},
  };
  for (const auto& c : cases) {
    Package p;
    // Content types are kept under names with a slash, so the override has to be set in that form
    // even for the part stored without it.
    const std::string key = c.part.starts_with('/') ? c.part : "/" + c.part;
    if (!c.content_type.empty()) p.content_types.set_content_type_override(key, c.content_type);
    p.set_part_bytes(c.part, c.bytes);
    auto out = write_package_zip(p);
    EXPECT_EQ(out ? std::string("ok") : out.error().message(), c.outcome) << c.name;
  }
}

// Buffers found clean are remembered by identity: new bytes under the same
// name are scanned again, and a part that becomes XML is checked.
TEST(PackageWriting, CleanBuffersAreRememberedByBufferNotName) {
  Package p;
  p.content_types.set_content_type_override("/ppt/a.xml", "application/xml");
  p.content_types.set_content_type_override("/ppt/b.bin", "image/png");
  p.set_part_bytes("/ppt/a.xml", std::string("<a/>"));
  // Holds a control byte but is an image for now, so it is neither scanned nor listed as clean.
  // The last step of the test turns on this.
  p.set_part_bytes("/ppt/b.bin", std::string("\x01"));
  auto entries = write_package_entries(p);
  ASSERT_TRUE(entries);
  ASSERT_NE(entries->xml_clean, nullptr);
  auto reread = package_from_entries(*entries, PackageLimits::presentation(), &p);
  ASSERT_TRUE(reread);
  ASSERT_NE(reread->xml_clean, nullptr);
  EXPECT_TRUE(reread->xml_clean->contains(*reread->part_bytes("/ppt/a.xml")));
  EXPECT_FALSE(reread->xml_clean->contains(*reread->part_bytes("/ppt/b.bin")));

  // The copy brings the list of clean buffers along. Its new payload is another buffer and is not
  // in the list, so writing scans it and finds the character.
  Package changed = *reread;
  changed.set_part_bytes("/ppt/a.xml", std::string("<a>\x02</a>"));
  auto out = write_package_entries(changed);
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().is<OpcError::InvalidXmlCharacter>()) << out.error().debug();
  EXPECT_EQ(bad_character_part(out.error()), "/ppt/a.xml");

  Package now_xml = *reread;
  // The payload is the same buffer as before and just its type changes. Because the list names
  // buffers found clean, and this one was passed over as binary, the writer must scan it now.
  now_xml.content_types.set_content_type_override("/ppt/b.bin", "text/xml");
  auto again = write_package_entries(now_xml);
  ASSERT_FALSE(again);
  EXPECT_EQ(bad_character_part(again.error()), "/ppt/b.bin");

  // The unchanged package still writes, and its copies are independent.
  EXPECT_TRUE(write_package_entries(*reread));
  EXPECT_EQ(reread->part_bytes("/ppt/a.xml")->view(), "<a/>");
  EXPECT_EQ(*reread->content_types.content_type_of("/ppt/b.bin"), "image/png");
}

// Two packages hold the same parts, sets, content types and package
// relationships, and write the same archive.
void expect_same_package(const Package& a, const Package& b, const std::string& label) {
  // Walking both maps in sorted order makes the comparison independent of how they were filled or
  // split up inside. The sizes are asserted first because the loop indexes both lists with one
  // counter.
  const auto pa = a.parts.sorted();
  const auto pb = b.parts.sorted();
  ASSERT_EQ(pa.size(), pb.size()) << label;
  for (std::size_t i = 0; i < pa.size(); ++i) {
    EXPECT_EQ(pa[i]->key, pb[i]->key) << label;
    EXPECT_EQ(pa[i]->value.view(), pb[i]->value.view()) << label << " " << pa[i]->key;
  }
  EXPECT_TRUE(a.content_types == b.content_types) << label;
  EXPECT_EQ(a.package_relationships.relationships, b.package_relationships.relationships) << label;
  EXPECT_EQ(a.package_relationships.next_id, b.package_relationships.next_id) << label;
  const auto sa = a.relationship_sets.sorted();
  const auto sb = b.relationship_sets.sorted();
  ASSERT_EQ(sa.size(), sb.size()) << label;
  for (std::size_t i = 0; i < sa.size(); ++i) {
    EXPECT_EQ(sa[i]->key, sb[i]->key) << label;
    EXPECT_EQ(sa[i]->value.relationships, sb[i]->value.relationships) << label << " " << sa[i]->key;
    EXPECT_EQ(sa[i]->value.next_id, sb[i]->value.next_id) << label << " " << sa[i]->key;
    // Whether a set has a snapshot is part of what is compared, since the snapshot lets the writer
    // give back the original text. The assertion also keeps the lines below from following a null
    // pointer. It ends this helper, not the calling test.
    ASSERT_EQ(sa[i]->value.snapshot == nullptr, sb[i]->value.snapshot == nullptr) << label << " " << sa[i]->key;
    if (sa[i]->value.snapshot) {
      EXPECT_EQ(sa[i]->value.snapshot->bytes.view(), sb[i]->value.snapshot->bytes.view()) << label;
      EXPECT_EQ(sa[i]->value.snapshot->relationships, sb[i]->value.snapshot->relationships) << label;
    }
  }
  EXPECT_EQ(a.verbatim_xml_parts.size(), b.verbatim_xml_parts.size()) << label;
  // The last word lies with the archives: any difference the fields above do not show would appear
  // here as different bytes. It also means that both packages must be writable.
  auto za = write_package_zip(a);
  auto zb = write_package_zip(b);
  ASSERT_TRUE(za && zb) << label;
  EXPECT_EQ(*za, *zb) << label;
}

// Reading entries back with the package they were written from takes over
// that package's maps when they still match; whatever was changed, the result
// is the package a full reading of the same entries gives.
TEST(PackageReread, TakingOverTheWrittenPackageGivesTheFreshReading) {
  auto original = read(zip_of(basic_entries()));
  ASSERT_TRUE(original);
  struct Case {
    std::string name;
    std::function<void(Package&)> change;
  };
  // Some rows let the maps be taken over and others rule it out, such as parts under names that
  // reading would spell otherwise. "/ppt/./dot.bin" comes back as /ppt/dot.bin and odd.rels as a
  // relationship set, so keeping the old maps would give a package no reading can give.
  const std::vector<Case> cases = {
      {"nothing", [](Package&) {}},
      {"one part's bytes", [](Package& p) { p.set_part_bytes("/ppt/slides/slide1.xml", std::string("<p:sld x=\"1\"/>")); }},
      {"a part added", [](Package& p) { p.set_part_bytes("/ppt/slides/slide2.xml", std::string("<p:sld/>")); }},
      {"a part removed", [](Package& p) { p.take_part_bytes("/ppt/media/image1.png"); }},
      {"a relationship added",
       [](Package& p) { add_relationship(*p.relationship_set_mut("/ppt/presentation.xml"), "urn:x", "x.xml"); }},
      {"a relationship added and removed",
       [](Package& p) {
         // The list ends as it began but has been touched in between, so equality has to be judged
         // by value.
         RelationshipSet& set = *p.relationship_set_mut("/ppt/presentation.xml");
         add_relationship(set, "urn:x", "x.xml");
         set.relationships.edit([&](auto& v) { v.pop_back(); });
       }},
      {"a set added",
       [](Package& p) {
         RelationshipSet set = RelationshipSet::fresh();
         add_relationship(set, "urn:y", "y.xml");
         p.set_relationship_set("/ppt/slides/slide1.xml", std::move(set));
       }},
      {"a part stored without a slash", [](Package& p) { p.set_part_bytes("ppt/raw.bin", std::string("raw")); }},
      {"a part under a dot segment", [](Package& p) { p.set_part_bytes("/ppt/./dot.bin", std::string("dot")); }},
      {"a part ending in .rels", [](Package& p) { p.set_part_bytes("/ppt/odd.rels", std::string("<x/>")); }},
      {"the content types changed",
       [](Package& p) { p.content_types.set_content_type_override("/ppt/slides/slide1.xml", "text/xml"); }},
      {"a part added with its content type",
       [](Package& p) {
         p.set_part_bytes("/ppt/slides/slide2.xml", std::string("<p:sld/>"));
         p.content_types.set_content_type_override("/ppt/slides/slide2.xml", "application/xml");
       }},
      {"a part removed with its content type",
       [](Package& p) {
         p.take_part_bytes("/ppt/slides/slide1.xml");
         p.content_types.remove_content_type_override("/ppt/slides/slide1.xml");
       }},
      {"a UTF-16 part made XML by its content type",
       [](Package& p) {
         // Two bytes of byte-order mark and four characters of two bytes each, with the length
         // given because of the zeros. As an XML part it must come back in UTF-8, so its payload
         // cannot be taken over unchanged.
         p.set_part_bytes("/ppt/wide.bin", std::string("\xFF\xFE<\0x\0/\0>\0", 10));
         p.content_types.set_content_type_override("/ppt/wide.bin", "application/xml");
       }},
      {"a UTF-16 part that stays binary",
       [](Package& p) {
         p.set_part_bytes("/ppt/wide.bin", std::string("\xFF\xFE<\0x\0/\0>\0", 10));
         // Changes the table without touching the type of wide.bin. A changed table alone must not
         // lead to the part being treated as XML.
         p.content_types.set_content_type_override("/ppt/other.bin", "application/octet-stream");
       }},
  };
  for (const auto& c : cases) {
    Package p = *original;
    c.change(p);
    auto entries = write_package_entries(p);
    ASSERT_TRUE(entries) << c.name;
    // The same entries are read twice, with and without the package they came from. The second
    // reading knows nothing of it and is the measure for the first.
    auto taken = package_from_entries(*entries, PackageLimits::presentation(), &p);
    auto fresh = package_from_entries(*entries, PackageLimits::presentation());
    ASSERT_TRUE(taken && fresh) << c.name;
    expect_same_package(*taken, *fresh, c.name);
    // A third way to the same result, through a real archive with compressed entries and names
    // that are read back.
    auto from_zip = read(*write_package_zip(p));
    ASSERT_TRUE(from_zip) << c.name;
    expect_same_package(*taken, *from_zip, c.name + " (archive)");

    // Reading back again from the reread package, as a second publication does.
    auto again_entries = write_package_entries(*taken);
    ASSERT_TRUE(again_entries) << c.name;
    // What was taken over becomes the written package of the next round, so a map shared wrongly
    // in the first round would show here.
    auto again = package_from_entries(*again_entries, PackageLimits::presentation(), &*taken);
    auto again_fresh = package_from_entries(*again_entries, PackageLimits::presentation());
    ASSERT_TRUE(again && again_fresh) << c.name;
    expect_same_package(*again, *again_fresh, c.name + " (again)");
  }
  // The original is untouched by the packages that took over its maps.
  expect_same_package(*original, *read(zip_of(basic_entries())), "original");
}

// Rereading a package straight from its writing gives what writing its
// entries and reading them back with it gives: the same package and clean
// list, or the same error, the one the walk in entry order meets first.
TEST(PackageReread, RereadingTheWrittenPackageMatchesReadingItsEntries) {
  auto original = read(zip_of(basic_entries()));
  ASSERT_TRUE(original);
  const std::string kBad = "<a>\x01</a>";
  struct Case {
    std::string name;
    std::function<void(Package&)> change;
    PackageLimits limits = PackageLimits::presentation();
  };
  // Starts from the presentation limits and lets the row change one of them, so each row shows
  // just the limit it is about.
  auto tight = [](auto set) {
    PackageLimits limits = PackageLimits::presentation();
    set(limits);
    return limits;
  };
  // Three kinds of rows: edits that read back, edits that writing refuses, and limits that fail
  // the reading of entries written without trouble. A part limit of 9 is broken by the unchanged
  // package already, whose image has 10 bytes, and an entry count of 3 by its six entries.
  const std::vector<Case> cases = {
      {"nothing", [](Package&) {}},
      {"one part's bytes", [](Package& p) { p.set_part_bytes("/ppt/slides/slide1.xml", std::string("<p:sld x=\"1\"/>")); }},
      {"a part added", [](Package& p) { p.set_part_bytes("/ppt/slides/slide2.xml", std::string("<p:sld/>")); }},
      {"a part removed", [](Package& p) { p.take_part_bytes("/ppt/media/image1.png"); }},
      {"a relationship added",
       [](Package& p) { add_relationship(*p.relationship_set_mut("/ppt/presentation.xml"), "urn:x", "x.xml"); }},
      {"a set's counter moved",
       [](Package& p) { p.relationship_set_mut("/ppt/presentation.xml")->next_id = 40; }},
      {"a set added",
       [](Package& p) {
         RelationshipSet set = RelationshipSet::fresh();
         add_relationship(set, "urn:y", "y.xml");
         p.set_relationship_set("/ppt/slides/slide1.xml", std::move(set));
       }},
      {"a set under a name that is not normal",
       [](Package& p) { p.set_relationship_set("/ppt/./odd.xml", RelationshipSet::fresh()); }},
      {"a part stored without a slash", [](Package& p) { p.set_part_bytes("ppt/raw.bin", std::string("raw")); }},
      {"a part ending in .rels", [](Package& p) { p.set_part_bytes("/ppt/odd.rels", std::string("<x/>")); }},
      {"the content types changed",
       [](Package& p) { p.content_types.set_content_type_override("/ppt/slides/slide1.xml", "text/xml"); }},
      {"values that need escaping",
       [](Package& p) {
         // Tabs, line breaks, quotes and an ampersand that already looks like an entity: each must
         // be escaped so that parsing gives back the same value. A raw line break in an attribute
         // would be read as a space.
         add_relationship(*p.relationship_set_mut("/ppt/presentation.xml"), "urn:x\t\"&<>'", "a b\nc\r&amp;.xml");
         p.content_types.set_content_type_override("/ppt/x\t&y.xml", "text/x\n\"&<'\r");
         p.content_types.ensure_default_content_type("a\tb", "text/ \n ");
       }},
      {"a relationship target that is not UTF-8",
       [](Package& p) { add_relationship(*p.relationship_set_mut("/ppt/presentation.xml"), "urn:x", "\xFF.xml"); }},
      {"a content type that is not UTF-8",
       [](Package& p) { p.content_types.set_content_type_override("/ppt/slides/slide1.xml", "text/\xC3"); }},
      {"two parts with forbidden characters",
       [&](Package& p) {
         for (const char* name : {"/ppt/z.xml", "/ppt/b.xml", "/ppt/m.xml"}) p.set_part_bytes(name, kBad);
       }},
      {"two sets with repeated Ids",
       [](Package& p) {
         for (const char* name : {"/ppt/z.xml", "/ppt/b.xml"})
           p.relationship_set_entry(name).relationships = {{"rId1", "t", "a", std::nullopt},
                                                           {"rId1", "t", "b", std::nullopt}};
       }},
      {"a part colliding with a relationships part",
       [](Package& p) { p.set_part_bytes("/ppt/_rels/presentation.xml.rels", std::string("<x/>")); }},
      {"a part over the size limit", [](Package&) {}, tight([](PackageLimits& l) { l.part_size = 9; })},
      {"more entries than allowed", [](Package&) {}, tight([](PackageLimits& l) { l.entry_count = 3; })},
  };
  // Each change is made to the package as read, and to the package a first
  // reading back gave: that one is read back again from what its maps do
  // not share with it, and must come out the same.
  auto first = reread_written_package(*original, PackageLimits::presentation());
  ASSERT_TRUE(first && *first);
  const Package& published = **first;
  // The record of what was written is what the next reading back starts from. Without it, the
  // second half of the table would silently test the same way as the first.
  ASSERT_NE(published.written, nullptr);
  const Package* const starts[] = {&*original, &published};
  for (const Package* start : starts) {
    const bool from_record = start == &published;
    for (const auto& c : cases) {
      const std::string label = c.name + (from_record ? " (after a reading back)" : "");
      Package p = *start;
      c.change(p);
      auto reread = reread_written_package(p, c.limits);
      auto entries = write_package_entries(p);
      // The outer result stands for writing. When the entries cannot be written, reading back must
      // fail at that level with the same message, and there is nothing further to compare.
      if (!entries) {
        ASSERT_FALSE(reread) << label;
        EXPECT_EQ(reread.error().message(), entries.error().message()) << label;
        continue;
      }
      ASSERT_TRUE(reread) << label << ": " << reread.error().message();
      auto expected = package_from_entries(*entries, c.limits, &p);
      // The inner result stands for reading what was written. Writing has succeeded here, so a
      // limit that is exceeded must appear on this level and not on the outer one.
      ASSERT_EQ(reread->has_value(), expected.has_value()) << label;
      if (!expected) {
        EXPECT_EQ(reread->error().message(), expected.error().message()) << label;
        continue;
      }
      const Package& got = **reread;
      expect_same_package(got, *expected, label);
      // A changed set or table read back from the written form is the one a
      // reading without the written package gives.
      auto fresh = package_from_entries(*entries, c.limits);
      // For rows that get this far, the result must not depend on having the written package at
      // hand.
      ASSERT_TRUE(fresh) << label;
      expect_same_package(got, *fresh, label + " (fresh)");
      // Reading back again, from the record this reading left.
      auto again = reread_written_package(got, c.limits);
      ASSERT_TRUE(again && *again) << label;
      expect_same_package(**again, got, label + " (again)");
      // The usual edits of a published package are read back the short way,
      // which alone lists no clean buffers.
      const bool usual = c.name == "nothing" || c.name == "one part's bytes" || c.name == "a part added" ||
                         c.name == "a relationship added" || c.name == "a set added";
      // A missing clean list is the sign that the short way was taken. Without this check the test
      // would still pass if each of these edits fell back to the full reading, and the short way
      // would go untested.
      if (from_record && usual) {
        EXPECT_EQ(got.xml_clean, nullptr) << label;
      }
      // Starting from the archive as read there is no record, so a missing list would be wrong.
      // Where it is missing rightly, there is nothing to compare part by part.
      if (got.xml_clean == nullptr) {
        EXPECT_TRUE(from_record) << label;
        continue;
      }
      for (const auto* part : got.parts.sorted())
        EXPECT_EQ(got.xml_clean->contains(part->value), expected->xml_clean->contains(part->value))
            << label << " " << part->key;
    }
  }
  // The failures above are the first ones in entry order.
  Package bad = *original;
  // Stored in the order z, b, m. The walk goes by name, so b.xml is the part the error names.
  for (const char* name : {"/ppt/z.xml", "/ppt/b.xml", "/ppt/m.xml"}) bad.set_part_bytes(name, kBad);
  auto failed = reread_written_package(bad, PackageLimits::presentation());
  ASSERT_FALSE(failed);
  EXPECT_EQ(bad_character_part(failed.error()), "/ppt/b.xml");
}

// Limits still apply when the maps are taken over.
// A set whose relationships were left out of its recorded text reads back,
// the short way, to what a fresh reading of the written entries gives: the
// same list, text and counter, wherever the relationships left out stood
// and whether or not one of them had the largest Id number.
TEST(PackageReread, LeavingOutRelationshipsReadsBackAsAFreshReading) {
  const std::string main = "/ppt/presentation.xml";
  Entries entries = basic_entries();
  std::string body;
  // Arranged so that position and number are independent: the largest number, 12, stands in the
  // middle, the last is 4, and x9 does not follow the rId pattern. The counter must come from the
  // Ids that remain, wherever the removed one stood.
  for (const char* id : {"rId2", "rId7", "rId3", "rId12", "rId5", "x9", "rId4"})
    body += std::string("<Relationship Id=\"") + id + "\" Type=\"urn:t\" Target=\"" + id + ".xml\"/>";
  for (auto& [name, data] : entries)
    if (name == "ppt/_rels/presentation.xml.rels") data = rels_xml(body);
  auto original = read(zip_of(entries));
  ASSERT_TRUE(original);
  // A first reading back is needed to leave a record; the cases start from that package and not
  // from the original.
  auto first = reread_written_package(*original, PackageLimits::presentation());
  ASSERT_TRUE(first && *first);
  struct Case {
    const char* label;
    std::vector<std::string> left_out;  // by Id, one after another
    bool add = false;                   // a relationship added afterwards
    bool old_counter = false;           // the set keeps the counter it had
  };
  // Leaving out rId12 makes rId7 the largest that remains, so the counter a fresh reading gives
  // goes down. Leaving out rId3 does not affect it. The rows that add a relationship afterwards
  // depend on that counter for the new Id, and the row with every Id ends with an empty list.
  const std::vector<Case> cases = {
      {"the first", {"rId2"}},
      {"one in the middle", {"rId3"}},
      {"the last", {"rId4"}},
      {"the largest Id number", {"rId12"}},
      {"an Id without a number", {"x9"}},
      {"two, the largest among them", {"rId7", "rId12"}},
      {"one, then one added", {"rId5"}, true},
      {"the largest, then one added", {"rId12"}, true},
      {"every one", {"rId2", "rId7", "rId3", "rId12", "rId5", "x9", "rId4"}},
      // A counter that no longer follows the list is read back as a fresh
      // reading gives it.
      {"the largest, keeping the counter", {"rId12"}, false, true},
      {"one in the middle, keeping the counter", {"rId3"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Package p = **first;
    // Kept before anything is removed, for the rows that put it back later. There the counter no
    // longer matches what the list would give.
    const std::uint32_t counter = p.relationship_set(main)->next_id;
    for (const std::string& id : c.left_out) {
      RelationshipSet& set = *p.relationship_set_mut(main);
      const Relationship* r = find_relationship_by_id(set.relationships, id);
      ASSERT_NE(r, nullptr) << id;
      // The index is found by address: the pointer leads into the list of this very set, so the
      // loop stops at the element. This holds as long as the list is not changed between the
      // lookup and here.
      std::size_t index = 0;
      while (&set.relationships[index] != r) ++index;
      // Gives a new set without that relationship, which then replaces the old one. With several
      // Ids each step works on the result of the one before, and so has to find its index anew.
      auto left = reconcile_leaving_out(set, index);
      ASSERT_TRUE(left) << id;
      set = std::move(*left);
    }
    if (c.add) add_relationship(*p.relationship_set_mut(main), "urn:t", "added.xml");
    // Done last, since adding a relationship or replacing the set would move the counter again.
    if (c.old_counter) p.relationship_set_mut(main)->next_id = counter;
    auto reread = reread_written_package(p, PackageLimits::presentation());
    ASSERT_TRUE(reread && *reread);
    auto written = write_package_entries(p);
    ASSERT_TRUE(written);
    auto fresh = package_from_entries(*written, PackageLimits::presentation());
    ASSERT_TRUE(fresh);
    expect_same_package(**reread, *fresh, c.label);
  }
}

TEST(PackageReread, TakingOverKeepsTheLimits) {
  auto p = read(zip_of(basic_entries()));
  ASSERT_TRUE(p);
  auto entries = write_package_entries(*p);
  ASSERT_TRUE(entries);
  PackageLimits tight = PackageLimits::presentation();
  // The image has 10 bytes, one more than allowed. Nothing in the package has changed, so a reader
  // that skipped the checks for parts it takes over would let it through.
  tight.part_size = 9;
  auto taken = package_from_entries(*entries, tight, &*p);
  auto fresh = package_from_entries(*entries, tight);
  ASSERT_FALSE(taken);
  ASSERT_FALSE(fresh);
  EXPECT_EQ(taken.error().message(), fresh.error().message());
}

// Structural edits published one after another (each read back from the
// record the last one left) give what writing and reading the entries the
// full way gives, fail as writing fails, and leave the content types and a
// changed relationships part as text made only when read.
TEST(PackageReread, PublicationsInARowMatchTheFullWay) {
  auto original = read(zip_of(basic_entries()));
  ASSERT_TRUE(original);
  const std::string kSlideRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
  auto slide_name = [](int k) { return "/ppt/slides/slide" + std::to_string(k) + ".xml"; };
  // A slide added the way an editor does it touches three things at once: the parts, the content
  // types and the relationships of the presentation. Type and target can be chosen, so the rows
  // can plant a bad value in either.
  auto add_slide = [&](Package& p, int k, std::string type, std::string target) {
    p.set_part_bytes(slide_name(k), std::string("<p:sld/>"));
    p.content_types.set_content_type_override(slide_name(k), type);
    add_relationship(*p.relationship_set_mut("/ppt/presentation.xml"), kSlideRel, std::move(target));
  };
  // `middle` written into the main part just before its closing "/>".
  auto splice_main_part = [](Package& p, const std::string& middle) {
    // The old payload is held by value, because set_part_bytes replaces the one in the package.
    // The pieces are the first size - 2 bytes, the new text and the last 2 bytes, so
    // "<p:presentation/>" with " a2" becomes "<p:presentation a2/>".
    const base::SharedBytes bytes = *p.part_bytes("/ppt/presentation.xml");
    p.set_part_bytes("/ppt/presentation.xml", base::SharedBytes::spliced(bytes, bytes.size() - 2, middle, 2));
  };
  struct Case {
    std::string name;
    std::function<void(Package&, int)> edit;  // given the round, from 2 on
    // Zero means that no round fails, since the rounds start at 2.
    int failing_round = 0;                    // the round whose edit writing refuses
    // Every round is read back from the record, however much the maps grew.
    bool from_record = false;
    // Large enough for a few added slides and small enough that a content type of 5000 characters
    // breaks it when the table is written.
    std::uint64_t part_size = 4000;
  };
  const std::vector<Case> cases = {
      {"a slide added", [&](Package& p, int k) { add_slide(p, k, kSlideType, "slides/slide" + std::to_string(k) + ".xml"); }},
      {"a slide added, an earlier one removed",
       [&](Package& p, int k) {
         add_slide(p, k, kSlideType, "slides/slide" + std::to_string(k) + ".xml");
         // Rounds 2 and 3 only add. From round 4 on, the slide added two rounds earlier goes:
         // round 4 takes out slide 2, round 5 slide 3. Part, content type and relationship are
         // removed together, so the number of added slides stays at two.
         if (k < 4) return;
         p.take_part_bytes(slide_name(k - 2));
         p.content_types.remove_content_type_override(slide_name(k - 2));
         p.relationship_set_mut("/ppt/presentation.xml")->relationships.edit([&](auto& v) {
           std::erase_if(v, [&](const Relationship& r) { return r.target == "slides/slide" + std::to_string(k - 2) + ".xml"; });
         });
       }},
      {"a slide moved to the end of the list",
       [&](Package& p, int k) {
         if (k < 4) return add_slide(p, k, kSlideType, "slides/slide" + std::to_string(k) + ".xml");
         // Moves the first relationship to the end. Content and counter stay the same and just the
         // order changes, which the written text has to follow.
         p.relationship_set_mut("/ppt/presentation.xml")->relationships.edit(
             [](auto& v) { std::rotate(v.begin(), v.begin() + 1, v.end()); });
       }},
      {"values to escape",
       [&](Package& p, int k) { add_slide(p, k, "text/\t&\"" + std::to_string(k), "a b\n&amp;" + std::to_string(k)); }},
      {"a content type with a forbidden character",
       [&](Package& p, int k) { add_slide(p, k, k == 5 ? "text/\x01" : kSlideType, "s" + std::to_string(k)); }, 5},
      {"a target with a forbidden character",
       [&](Package& p, int k) { add_slide(p, k, kSlideType, k == 4 ? "s\x02" : "s" + std::to_string(k)); }, 4},
      {"a content type that is not UTF-8",
       [&](Package& p, int k) { add_slide(p, k, k == 3 ? "text/\xC3" : kSlideType, "s" + std::to_string(k)); }, 3},
      {"a target that is not UTF-8",
       [&](Package& p, int k) { add_slide(p, k, kSlideType, k == 6 ? "\xFF" : "s" + std::to_string(k)); }, 6},
      {"an Id repeated",
       [&](Package& p, int k) {
         add_slide(p, k, kSlideType, "s" + std::to_string(k));
         // rId2 belongs to the relationship that was in the archive from the start, so the new one
         // repeats an Id from the recorded text and not one from this round.
         if (k == 4) p.relationship_set_mut("/ppt/presentation.xml")->relationships.push_back({"rId2", "t", "x", std::nullopt});
       }, 4},
      {"added Ids numbered past the counter, repeated among themselves",
       [&](Package& p, int k) {
         add_slide(p, k, kSlideType, "s" + std::to_string(k));
         if (k != 4) return;
         // Both new relationships carry rId900, a number nothing in the record has used. Comparing
         // new Ids with the old ones is not enough; they must also be compared with each other.
         for (const char* target : {"x", "y"})
           p.relationship_set_mut("/ppt/presentation.xml")->relationships.push_back({"rId900", "t", target, std::nullopt});
       }, 4},
      {"an added Id that an earlier one spells otherwise",
       [&](Package& p, int k) {
         add_slide(p, k, kSlideType, "s" + std::to_string(k));
         // rId0900 and rId900 have the same number but are different Ids, and so are rId+950 and
         // rId950. No round is expected to fail, so a check that compared the numbers alone would
         // be caught here.
         const char* id = k == 3 ? "rId0900" : k == 5 ? "rId900" : k == 6 ? "rId+950" : k == 7 ? "rId950" : nullptr;
         if (id != nullptr)
           p.relationship_set_mut("/ppt/presentation.xml")->relationships.push_back({id, "t", "x", std::nullopt});
       }},
      {"an Id repeated under a counter moved back",
       [&](Package& p, int k) {
         add_slide(p, k, kSlideType, "s" + std::to_string(k));
         if (k != 4) return;
         RelationshipSet& set = *p.relationship_set_mut("/ppt/presentation.xml");
         // The counter now claims that Ids from 2 on are free, while rId3 is in use. A shortcut
         // that trusted the counter to rule out repeats would miss this one.
         set.next_id = 2;
         set.relationships.push_back({"rId3", "t", "x", std::nullopt});
       }, 4},
      {"an added Id equal to a non-numbered one",
       [&](Package& p, int k) {
         add_slide(p, k, kSlideType, "s" + std::to_string(k));
         // rIdA has no number, so the counter says nothing about it. The first use in round 3 is
         // accepted and recorded; the second, three rounds later, must still be found.
         if (k == 3 || k == 6)
           p.relationship_set_mut("/ppt/presentation.xml")->relationships.push_back({"rIdA", "t", "x", std::nullopt});
       }, 6},
      {"a limit reached",
       [&](Package& p, int k) { add_slide(p, k, std::string(k == 5 ? 5000 : 1, 'x'), "s" + std::to_string(k)); }, 5},
      // The main part spliced from its bytes as last read back: only the new
      // stretch and the characters it could complete are looked at.
      {"the main part spliced from its bytes",
       [&](Package& p, int k) {
         add_slide(p, k, kSlideType, "s" + std::to_string(k));
         // In round 6 the new stretch is " a6" with a control byte behind it. The earlier rounds
         // show that clean stretches pass.
         splice_main_part(p, " a" + std::to_string(k) + (k == 6 ? "\x01" : ""));
       }, 6},
      {"a spliced stretch that completes a forbidden character with a kept byte",
       [&](Package& p, int k) {
         add_slide(p, k, kSlideType, "s" + std::to_string(k));
         // Round 3 leaves the byte EF just before the closing "/>", which is malformed but not
         // forbidden. Round 4 puts BF BE right behind it, and the three together are U+FFFE.
         // Neither stretch is forbidden alone, so the bytes around the seam must be looked at as
         // well.
         splice_main_part(p, k == 3 ? " a\xEF" : k == 4 ? "\xBF\xBE" : " b");
       }, 4},
      {"many slides with their sets each round, so the maps spread over more chunks",
       [&](Package& p, int k) {
         for (int j = 0; j < 30; ++j) {
           // Numbers such as 200 to 229 in round 2 and 300 to 329 in round 3 never meet. Seven
           // rounds add 210 slides with a relationship set each, and for that much text this row
           // raises the part limit.
           const int n = 100 * k + j;
           add_slide(p, n, kSlideType, "slides/slide" + std::to_string(n) + ".xml");
           RelationshipSet set = RelationshipSet::fresh();
           add_relationship(set, kSlideRel, "slide" + std::to_string(n - 1) + ".xml");
           p.set_relationship_set(slide_name(n), std::move(set));
         }
       },
       0, true, 1 << 20},
  };
  for (const auto& c : cases) {
    PackageLimits limits = PackageLimits::presentation();
    limits.part_size = c.part_size;
    auto first = reread_written_package(*original, limits);
    ASSERT_TRUE(first && *first) << c.name;
    Package current = std::move(**first);
    // Each round starts from the package the last successful one gave, so an error carried along
    // in the record would grow visible over seven rounds.
    for (int k = 2; k < 9; ++k) {
      const std::string label = c.name + ", round " + std::to_string(k);
      Package p = current;
      c.edit(p, k);
      auto reread = reread_written_package(p, limits);
      auto entries = write_package_entries(p);
      // The full way gives either a package or a message, and the message may come from writing or
      // from reading. Both are gathered in one variable because the short way has to report the
      // same text wherever it arises.
      std::optional<std::string> failure;
      if (!entries) failure = entries.error().message();
      std::optional<Package> expected;
      if (entries) {
        auto full = package_from_entries(*entries, limits, &p);
        if (full) expected = std::move(*full);
        else failure = full.error().message();
      }
      // Holds in both directions: the chosen round must fail and each other round must not.
      EXPECT_EQ(failure.has_value(), k == c.failing_round) << label;
      if (failure) {
        // Looks for the message on the outer level first and then on the inner one; "ok" stands
        // for a success that should not have been and makes the comparison fail with a clear text.
        const std::string got = !reread ? reread.error().message() : !*reread ? reread->error().message() : "ok";
        EXPECT_EQ(got, *failure) << label;
        // A failed round leaves current as it was, so the next one builds on the last package that
        // could be written.
        continue;
      }
      ASSERT_TRUE(reread && *reread) << label;
      Package got = std::move(**reread);
      // Round 2 is left out: its start is the first reading back of an archive's package. From
      // round 3 on, the content types are text that is not made until someone reads it.
      if (k > 2) {
        EXPECT_TRUE(got.content_types_as_read->source.is_deferred()) << label;
      }
      // Only the full way lists clean buffers.
      if (c.from_record) {
        // The missing list shows that the growing maps did not make the reading fall back to the
        // full way.
        EXPECT_EQ(got.xml_clean, nullptr) << label;
      }
      expect_same_package(got, *expected, label);
      current = std::move(got);
    }
  }
}

TEST(PackageCopies, ChangingACopyLeavesTheOriginal) {
  Package p;
  p.set_part_bytes("/a.xml", std::string("one"));
  p.relationship_set_entry("/a.xml").relationships.push_back(Relationship{"rId1", "t", "b.xml", std::nullopt});
  Package q = p;
  // Finds the part stored as /a.xml and replaces its bytes in the copy, so no second part appears.
  // After /c.xml is added and /a.xml is taken out, the copy is left with one part.
  q.set_part_bytes("/A.xml", std::string("two"));
  q.set_part_bytes("/c.xml", std::string("three"));
  // Clears the list of the copy in place. The set itself stays, as the check for an empty list at
  // the end shows, even though its part is removed next.
  q.relationship_set_mut("/a.xml")->relationships.edit([&](auto& v) { v.clear(); });
  q.take_part_bytes("/a.xml");
  EXPECT_EQ(p.part_bytes("/a.xml")->view(), "one");
  EXPECT_EQ(p.part_bytes("/c.xml"), nullptr);
  EXPECT_EQ(p.parts.size(), 1u);
  EXPECT_EQ(p.relationship_set("/a.xml")->relationships.size(), 1u);
  EXPECT_EQ(q.part_bytes("/a.xml"), nullptr);
  EXPECT_EQ(q.parts.size(), 1u);
  EXPECT_TRUE(q.relationship_set("/a.xml")->relationships.empty());
  Package r = p;
  // The other way to reach a set for changing. It too must separate the copy's list from the
  // original's before clearing it.
  r.relationship_set_entry("/a.xml").relationships.edit([&](auto& v) { v.clear(); });
  EXPECT_EQ(p.relationship_set("/a.xml")->relationships.size(), 1u);
}

TEST(PackageWriting, GeneratedPartsAreCheckedToo) {
  Package p;
  // The bad value sits in a field of the table and gets into the XML when the writer generates it.
  // The error therefore names the generated entry and not /a.xml, the part the type belongs to.
  p.content_types.set_content_type_override("/a.xml", "bad\x01type");
  auto out = write_package_zip(p);
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().is<OpcError::InvalidXmlCharacter>()) << out.error().debug();
  EXPECT_EQ(bad_character_part(out.error()), "/[Content_Types].xml");

  Package q;
  q.relationship_set_entry("/a.xml").relationships.push_back(Relationship{"rId1", "t", "x\x02", std::nullopt});
  auto rels = write_package_zip(q);
  ASSERT_FALSE(rels);
  EXPECT_TRUE(rels.error().is<OpcError::InvalidXmlCharacter>()) << rels.error().debug();
  EXPECT_EQ(bad_character_part(rels.error()), "/_rels/a.xml.rels");
}

TEST(PackageWriting, PartsReadWithForbiddenCharactersGoBackUnchangedOnly) {
  const std::string bad = "<p:sld>\x01</p:sld>";
  auto p = read(zip_of({{"[Content_Types].xml", kContentTypes},
                        {"_rels/.rels", rels_xml("<Relationship Id=\"rId1\" Type=\"t\" Target=\"ppt/slides/slide1.xml\"/>")},
                        {"ppt/slides/slide1.xml", bad}}));
  ASSERT_TRUE(p) << p.error().message();
  // What came in with the character may go out again, since the part is unchanged since it was
  // read.
  auto same = write_package_zip(*p);
  ASSERT_TRUE(same) << same.error().message();

  // Equal bytes in a new buffer still pass.
  p->set_part_bytes("/ppt/slides/slide1.xml", std::string(bad));
  EXPECT_TRUE(write_package_zip(*p));

  // One space more and the part is the caller's own, so the rule for new XML applies. The column
  // is 8 because "<p:sld>" takes the first seven.
  p->set_part_bytes("/ppt/slides/slide1.xml", std::string("<p:sld>\x01 </p:sld>"));
  auto changed = write_package_zip(*p);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message(),
            "/ppt/slides/slide1.xml holds U+0001 at line 1, column 8, a character XML 1.0 cannot carry");

  // So for the content types, once the table no longer matches what was read.
  p->set_part_bytes("/ppt/slides/slide1.xml", std::string(bad));
  p->content_types.set_content_type_override("/x.xml", "a\x03");
  auto regenerated = write_package_zip(*p);
  ASSERT_FALSE(regenerated);
  EXPECT_EQ(bad_character_part(regenerated.error()), "/[Content_Types].xml");
}

TEST(PackageWriting, UnchangedPackageWritesIdenticalArchives) {
  Package p;
  p.set_part_bytes("/ppt/presentation.xml", std::string("<p/>"));
  // Long enough and uniform enough to compress well, so the check also covers the output of the
  // compressor, which must be the same for both calls.
  p.set_part_bytes("/ppt/media/image1.png", std::string(3000, '\x7f'));
  p.content_types.ensure_default_content_type("png", "image/png");
  p.relationship_set_entry("/ppt/presentation.xml")
      .relationships.push_back(Relationship{"rId1", "t", "media/image1.png", std::nullopt});
  auto first = write_package_zip(p);
  auto second = write_package_zip(p);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
}

// ===========================================================================
// Round trips

TEST(PackageRoundTrip, ReadWriteReadKeepsEveryPayload) {
  Entries entries = basic_entries();
  // Adds a name outside ASCII and a payload of 70000 equal bytes. The relationship below refers to
  // it in percent-encoded form and has to come back in that spelling.
  entries.emplace_back("ppt/media/bild-\xC3\xA4.png", std::string(70000, 'z'));
  entries.emplace_back("ppt/slides/_rels/slide1.xml.rels",
                       rels_xml("<Relationship Id='rId1' Type='t' Target='../media/bild-%C3%A4.png'/>"));
  auto first = read(zip_of(entries));
  ASSERT_TRUE(first) << first.error().message();
  auto written = write_package_zip(*first);
  ASSERT_TRUE(written) << written.error().message();
  auto second = read(*written);
  ASSERT_TRUE(second) << second.error().message();

  ASSERT_EQ(sorted_keys(first->parts), sorted_keys(second->parts));
  for (const auto* e : first->parts.sorted()) EXPECT_EQ(second->part_bytes(e->key)->view(), e->value.view()) << e->key;
  EXPECT_EQ(second->content_types_as_read->source.view(), kContentTypes);
  EXPECT_EQ(second->relationship_sets.size(), 2u);
  // Compares with the last entry of the list, which is the relationships entry added above;
  // another entry appended after it would break this line.
  EXPECT_EQ(second->relationship_set("/ppt/slides/slide1.xml")->snapshot->bytes.view(), entries.back().second);

  auto rewritten = write_package_zip(*second);
  ASSERT_TRUE(rewritten);
  // Compared with the first output and not with the input, because the test does not list its
  // entries in the order the writer uses.
  EXPECT_EQ(*rewritten, *written);
}

TEST(PackageRoundTrip, NonAsciiNamesSurvive) {
  const std::string name = "ppt/media/bild-\xC3\xA4.png";
  Package p;
  p.set_part_bytes("/" + name, std::string("png"));
  auto first = write_package_zip(p);
  ASSERT_TRUE(first);
  const auto files = entries_of(*first);
  // Content types and package relationships are written without being asked for, so the image is
  // the third entry.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[2].name, name);
  // The flag is set for the name that needs it and left out for names in plain ASCII, where the
  // bytes mean the same either way.
  EXPECT_TRUE(files[2].utf8_flag);
  EXPECT_FALSE(files[0].utf8_flag);

  auto back = read(*first);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(sorted_keys(back->parts), std::vector<std::string>{"/" + name});
  auto second = write_package_zip(*back);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
}

TEST(PackageRoundTrip, ContentTypesAsReadGoBackByteForByte) {
  // Single quotes, extra spaces, attributes in the other order and blank lines: valid, but
  // different from the text the writer would generate, so equality proves that the original was
  // kept.
  const std::string odd = "<?xml version='1.0'?>\n<Types   xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
                          "<Default ContentType='image/png' Extension='png' />\n\n</Types>";
  auto p = read(zip_of({{"[Content_Types].xml", odd}, {"a.png", "x"}}));
  ASSERT_TRUE(p);
  auto archive = write_package_zip(*p);
  ASSERT_TRUE(archive);
  EXPECT_EQ(entries_of(*archive)[0].data, odd);
}

TEST(PackageRoundTrip, UnchangedEntriesReuseTheirCompressedBytes) {
  // Deflate streams the writer would never produce: finding them in the
  // output shows they were copied, not recompressed.
  // In the order the writer uses, so that the output can equal the input.
  const Entries payloads = {
      {"[Content_Types].xml", kContentTypes},
      {"_rels/.rels", kPackageRels},
      {"ppt/_rels/presentation.xml.rels", kPresentationRels},
      {"ppt/media/image1.png", std::string(100000, 'q')},
      {"ppt/presentation.xml", "<p:presentation>" + std::string(200, ' ') + "</p:presentation>"},
  };
  ZipWriter w;
  std::vector<std::string> streams;
  for (const auto& [name, data] : payloads) {
    // The streams are kept beside the archive to search for them in the output. The image takes
    // two blocks, 100010 bytes for 100000, which no compressor would give for one repeated letter.
    streams.push_back(stored_blocks(data));
    base::SharedBytes deflated_bytes(streams.back());
    // The ready stream comes with the checksum of the uncompressed data, since the writer is not
    // going to work it out from a stream it merely copies.
    PrecompressedEntry pre{deflated_bytes, crc32_of(data)};
    ASSERT_TRUE(w.add(name, data, &pre));
  }
  const std::string input = w.finish();

  auto p = read(input);
  ASSERT_TRUE(p) << p.error().message();
  PackageWriteStats stats;
  auto output = write_package_zip(*p, &stats);
  ASSERT_TRUE(output) << output.error().message();
  EXPECT_EQ(stats.entries, payloads.size());
  EXPECT_EQ(stats.reused, payloads.size());
  EXPECT_EQ(stats.deflated, 0u);
  EXPECT_EQ(*output, input);
  for (const auto& s : streams) EXPECT_NE(output->find(s), std::string::npos);

  // A changed part is deflated anew; the others are still copied.
  p->set_part_bytes("/ppt/presentation.xml", std::string("<p:presentation/>"));
  // Index 4 is the presentation, which was changed, and index 3 the image, which was not. The old
  // stream must be gone and the other one still there.
  auto changed = write_package_zip(*p, &stats);
  ASSERT_TRUE(changed);
  EXPECT_EQ(stats.deflated, 1u);
  EXPECT_EQ(stats.reused, payloads.size() - 1);
  EXPECT_EQ(changed->find(streams[4]), std::string::npos);
  EXPECT_NE(changed->find(streams[3]), std::string::npos);
  // Restoring equal bytes in a new buffer reuses again.
  p->set_part_bytes("/ppt/presentation.xml", std::string(payloads[4].second));
  // The cache is matched by content: the buffer is new, its bytes are those that were read, and
  // the old stream is used again. The archive equals the input once more.
  auto restored = write_package_zip(*p, &stats);
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, input);
  EXPECT_EQ(stats.deflated, 0u);

  // Clones share the cache.
  Package clone = *p;
  // Both point to one cache, so copying a package does not copy the compressed data.
  EXPECT_EQ(clone.archive_cache, p->archive_cache);
  EXPECT_EQ(*write_package_zip(clone), input);
}

TEST(PackageRoundTrip, WritingAReadPackageDeflatesOnlyWhatChanged) {
  auto p = read(zip_of(basic_entries()));
  ASSERT_TRUE(p);
  PackageWriteStats stats;
  auto first = write_package_zip(*p, &stats);
  ASSERT_TRUE(first);
  EXPECT_EQ(stats.entries, 6u);
  EXPECT_EQ(stats.deflated, 0u);

  p->set_part_bytes("/ppt/new.xml", std::string("<new/>"));
  ASSERT_TRUE(write_package_zip(*p, &stats));
  // The new part is the one entry without a stream to reuse. Adding it did not touch the table of
  // content types, so that entry is still copied.
  EXPECT_EQ(stats.entries, 7u);
  EXPECT_EQ(stats.deflated, 1u);

  p->content_types.set_content_type_override("/ppt/new.xml", "application/xml");
  ASSERT_TRUE(write_package_zip(*p, &stats));
  EXPECT_EQ(stats.deflated, 2u);  // the new part and the regenerated content types

  // A package built in memory has nothing to reuse.
  Package fresh;
  fresh.set_part_bytes("/a.xml", std::string("<a/>"));
  ASSERT_TRUE(write_package_zip(fresh, &stats));
  EXPECT_EQ(stats.reused, 0u);
  // Content types, package relationships and the one part are all new, so three entries are
  // deflated.
  EXPECT_EQ(stats.deflated, 3u);
}

// ===========================================================================
// Which parts are XML, and where their forbidden characters are

TEST(XmlParts, DecidedByNameOrContentType) {
  // A type counts as XML when it ends in "xml" in any letter case, so the bare type "xml" does and
  // "ml" does not. An override goes before the default of the extension: x.png is XML here, y.png
  // is not. A .rels name needs no type at all, but it does need the dot.
  ContentTypes t;
  t.defaults.insert_exact("xml", "application/xml");
  t.defaults.insert_exact("png", "image/png");
  t.defaults.insert_exact("odd", "xml");
  t.defaults.insert_exact("short", "ml");
  t.overrides.insert_exact("/ppt/slides/slide1.xml", kSlideType);
  t.overrides.insert_exact("/ppt/x.png", "TEXT/XML");
  struct Case {
    std::string name;
    bool xml;
  };
  const std::vector<Case> cases = {
      {"/ppt/slides/slide1.xml", true}, {"ppt/slides/slide1.xml", true}, {"/ppt/a.XML", true},
      {"/ppt/x.png", true},             {"/ppt/y.png", false},           {"/ppt/custom.RELS", true},
      {".rels", true},                  {"rels", false},                 {"/x/[CONTENT_TYPES].XML", true},
      {"/a.odd", true},                 {"/a.short", false},             {"/noext", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_xml_part(t, c.name), c.xml) << c.name;
}

TEST(XmlParts, ForbiddenCharacterPositions) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<ForbiddenXmlCharacter> expected;
  };
  using F = ForbiddenXmlCharacter;
  // Expected values are line, column and code point, the first two counted from 1. CR, LF and CR
  // LF each end one line. Columns count characters: two, three and four byte sequences before the
  // control put it in column 4, a surrogate pair takes one column, and a byte-order mark takes
  // none. Malformed UTF-8 passes, whereas a surrogate without its partner in UTF-16 is reported by
  // its own value.
  const std::vector<Case> cases = {
      {"empty", "", std::nullopt},
      {"allowed controls", "a\tb\nc\rd\x7f", std::nullopt},
      {"malformed UTF-8 passes", "\xC3\x28\xFF\xEF\xBF", std::nullopt},
      {"U+FFFD passes", "\xEF\xBF\xBD", std::nullopt},
      {"first byte", std::string("\x00", 1), F{1, 1, 0}},
      {"after text", "ab\x01", F{1, 3, 1}},
      {"line feeds", "a\nb\n\x0c", F{3, 1, 0x0C}},
      {"CR LF counts once", "a\r\n\r\nxy\x1f", F{3, 3, 0x1F}},
      {"lone CR", "a\rb\x0b", F{2, 2, 0x0B}},
      {"columns count characters", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\x08", F{1, 4, 8}},
      {"U+FFFE", "ab\xEF\xBF\xBE", F{1, 3, 0xFFFE}},
      {"U+FFFF", "\n\xEF\xBF\xBF", F{2, 1, 0xFFFF}},
      {"the earlier finding wins", "\xEF\xBF\xBF\x01", F{1, 1, 0xFFFF}},
      {"after a byte-order mark", "\xEF\xBB\xBFx\x02", F{1, 2, 2}},
      {"UTF-16LE with BOM", std::string("\xFF\xFE" "a\0\n\0b\0\x01\0", 10), F{2, 2, 1}},
      {"UTF-16BE with BOM", std::string("\xFE\xFF\0a\0\x0b", 6), F{1, 2, 0x0B}},
      {"UTF-16LE without BOM", std::string("<\0a\0\x02\0", 6), F{1, 3, 2}},
      {"UTF-16BE without BOM", std::string("\0<\0\r\0\n\0\x03", 8), F{2, 1, 3}},
      {"UTF-16 lone low surrogate", std::string("\xFF\xFE<\0\0\xDC", 6), F{1, 2, 0xDC00}},
      {"UTF-16 high surrogate at the end", std::string("\xFF\xFE\x3D\xD8", 4), F{1, 1, 0xD83D}},
      {"UTF-16 high surrogate before a non-surrogate", std::string("\xFF\xFE\x3D\xD8x\0", 6), F{1, 1, 0xD83D}},
      {"UTF-16 pair is one character", std::string("\xFF\xFE\x3D\xD8\x00\xDEx\0\xFE\xFF", 10), F{1, 3, 0xFFFE}},
      {"UTF-16 CR, LF and CR LF", std::string("\xFF\xFE\r\0\n\0\n\0\r\0a\0\x01\0", 14), F{4, 2, 1}},
      {"UTF-16 odd last byte ignored", std::string("\xFF\xFE" "a\0\x01", 5), std::nullopt},
      {"UTF-16 clean", std::string("\xFF\xFE<\0/\0>\0", 8), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_forbidden_xml_character(c.bytes), c.expected) << c.name;
}

// New bytes made from clean ones are judged as a whole scan judges them,
// whatever was changed where: at either end, across a block of the shared
// bytes, splitting or completing a character at the edge of the change.
TEST(XmlParts, CleanBesideJudgesAsTheWholeScan) {
  std::string base = "<?xml version=\"1.0\"?>\n<p:presentation>";
  // Each round adds U+FFFD and an umlaut besides the markup. U+FFFD differs from the forbidden
  // U+FFFE in its last byte alone, so edits near it can make a forbidden character out of allowed
  // bytes. The tab and the line feed are controls that XML allows.
  for (int i = 0; base.size() < 1400; ++i)
    base += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + std::to_string(i) + "\"/>\xEF\xBF\xBD\xC3\xA4\t\n";
  base += "</p:presentation>";
  ASSERT_FALSE(find_forbidden_xml_character(base));
  // Beside harmless and plainly forbidden text there are fragments of U+FFFE and U+FFFF. Alone
  // they are no finding; next to bytes kept from the base they may complete one.
  const std::string snippets[] = {"",           "ok",         "\x01",       "\x1f\x1f",    "\xEF\xBF\xBE", "\xEF\xBF\xBF",
                                  "\xEF\xBB\xBF", "\xEF\xBF",   "\xBF\xBE",   "\xBE",        "\xEF",        "\xBF"};
  const std::size_t positions[] = {0, 1, 2, 3, 4, 5, 255, 256, 257, 600, base.size() - 2, base.size() - 1, base.size()};
  // Positions of U+FFFD, where changing its last byte makes U+FFFE.
  const std::size_t replacement = base.find("\xEF\xBF\xBD");
  // What each case is, its bytes, and how many bytes at its front and back
  // are the base's as it was made.
  struct Case {
    std::string what, bytes;
    std::size_t front, back;
  };
  std::vector<Case> cases;
  for (std::size_t at : positions)
    for (std::size_t removed : {0, 1, 3})
      for (const std::string& snippet : snippets) {
        if (at > base.size()) continue;
        // Cut off at the end of the base, so removing three bytes at the last position removes the
        // one that is there. For position 256 with three removed and "ok" put in, the front is 256
        // bytes and the back everything from byte 259 on.
        const std::size_t resume = std::min(base.size(), at + removed);
        std::string bytes = base.substr(0, at) + snippet + base.substr(resume);
        cases.push_back({"at " + std::to_string(at) + " less " + std::to_string(removed) + " plus " +
                             std::to_string(snippet.size()),
                         std::move(bytes), at, base.size() - resume});
      }
  for (std::size_t k : {replacement + 2, base.size() - 40}) {
    std::string bytes = base;
    // At the first position this turns the last byte of U+FFFD into that of U+FFFE, with both
    // other bytes kept. At the second it puts a lone continuation byte into the text, and the
    // whole scan decides what that means.
    bytes[k] = '\xBE';
    cases.push_back({"one byte changed at " + std::to_string(k), bytes, k, base.size() - k - 1});
  }
  // With this mark in front the text is UTF-16, and the kept bytes of the base mean other
  // characters than before. That the base was clean says nothing now.
  cases.push_back({"UTF-16", std::string("\xFF\xFE<\0/\0>\0", 8) + base, 0, base.size()});
  cases.push_back({"the same", base, base.size(), 0});
  cases.push_back({"empty", "", 0, 0});
  // Judged by comparing with the base, and with the kept ends given.
  for (const Case& c : cases) {
    // Both short checks are held against a scan of the whole, which is taken as the truth, so the
    // table needs no expected values.
    EXPECT_EQ(xml_clean_beside(base, c.bytes), !find_forbidden_xml_character(c.bytes)) << c.what;
    EXPECT_EQ(xml_clean_outside(c.bytes, c.front, c.back), !find_forbidden_xml_character(c.bytes)) << c.what;
    // The same bytes held in pieces spliced from the base's buffer.
    if (c.front + c.back > base.size()) continue;
    // Repeats the check on bytes held in pieces, where a character may lie across two of them. The
    // middle is what remains of the new bytes without the kept front and back.
    const kavlo::base::SharedBytes source(base);
    const kavlo::base::SharedBytes pieced = kavlo::base::SharedBytes::spliced(
        source, c.front, std::string_view(c.bytes).substr(c.front, c.bytes.size() - c.front - c.back), c.back);
    ASSERT_EQ(pieced.view(), c.bytes) << c.what;
    EXPECT_EQ(xml_clean_outside(pieced, c.front, c.back), !find_forbidden_xml_character(c.bytes)) << c.what;
  }
  // A clean UTF-16 text edited: the whole is scanned.
  const std::string utf16 = std::string("\xFF\xFE<\0a\0/\0>\0", 10);
  // Appends one allowed character and then one forbidden one, each as two bytes.
  EXPECT_TRUE(xml_clean_beside(utf16, utf16 + std::string("b\0", 2)));
  EXPECT_FALSE(xml_clean_beside(utf16, utf16 + std::string("\x01\0", 2)));
}

// Every stopping byte or sequence is found wherever it stands in a long run
// of markup, text and allowed controls (the scan takes eight bytes at a time
// between them), and nothing is found without one.
TEST(XmlParts, ForbiddenCharacterFoundAtEveryOffset) {
  struct Stop {
    const char* name;
    std::string bytes;
    std::optional<std::uint32_t> code_point;  // none: allowed
  };
  const std::vector<Stop> stops = {
      {"C0 control", std::string("\x01", 1), 0x01},
      {"NUL", std::string("\x00", 1), 0x00},
      {"unit separator", "\x1f", 0x1F},
      {"U+FFFE", "\xEF\xBF\xBE", 0xFFFE},
      {"U+FFFF", "\xEF\xBF\xBF", 0xFFFF},
      {"U+FFFD", "\xEF\xBF\xBD", std::nullopt},
      {"other 0xEF sequence", "\xEF\xAC\x81", std::nullopt},
      {"tab", "\t", std::nullopt},
      {"space", " ", std::nullopt},
      {"DEL and high bytes", "\x7f\xC3\xA9\xF0\x9F\x98\x80", std::nullopt},
  };
  const std::string run = "<p:sp name=\"x\">text \xC3\xA9 more</p:sp>";
  for (const Stop& stop : stops) {
    // Five times the width of eight, so the stop falls on each place within a block, in the first
    // block as well as later ones.
    for (std::size_t at = 0; at <= 40; ++at) {
      SCOPED_TRACE(std::string(stop.name) + " at " + std::to_string(at));
      std::string bytes;
      while (bytes.size() < at) bytes += run;
      // Cuts the run wherever the offset falls, once in the middle of the two bytes of the
      // accented letter. The lone first byte left there is allowed and still counts as a column.
      bytes.resize(at);
      bytes += stop.bytes;
      // More text follows so that the finding is not at the end of the bytes, where the scan has
      // fewer than eight left and works differently.
      bytes += run + run;
      auto found = find_forbidden_xml_character(bytes);
      if (!stop.code_point) {
        EXPECT_EQ(found, std::nullopt);
        continue;
      }
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->code_point, *stop.code_point);
      EXPECT_EQ(found->line, 1u);
      // Computes the column on its own by counting the bytes that do not continue a UTF-8
      // sequence. The run has no line break, so the line stays 1.
      std::uint64_t column = 1;
      for (std::size_t i = 0; i < at; ++i)
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) ++column;
      EXPECT_EQ(found->column, column);
    }
  }
}

// The package writers' attributes are those of the XML writer, escaped or not.
TEST(XmlParts, AttributesWrittenAsTheXmlWriterWritesThem) {
  // Plain values, each character that needs escaping, the white space that would not survive an
  // attribute unescaped, bytes outside ASCII and a zero byte in the middle.
  const std::vector<std::string> values = {
      "",
      "/ppt/slides/slide1.xml",
      "application/vnd.openxmlformats-officedocument.presentationml.slide+xml",
      "a&b",
      "<tag>",
      "say \"hi\"",
      "it's",
      "line\nfeed\rreturn\ttab",
      "caf\xC3\xA9 \xEF\xBF\xBE",
      std::string("nul\0inside", 10),
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    std::string expected = "<x", got = "<x";
    xml::append_attribute(expected, "Target", value);
    append_xml_attribute(got, "Target", value);
    EXPECT_EQ(got, expected);
  }
  // The same values one after another, each twice, through one memory of
  // the last plain value: an escaped value never passes for a plain one.
  std::string expected, got;
  // A view and not a copy, so whatever it refers to has to outlive the loop; the values in the
  // vector do. Writing each value twice makes the second call meet the memory left by the first.
  std::string_view known_plain;
  for (const std::string& value : values)
    for (int twice = 0; twice < 2; ++twice) {
      xml::append_attribute(expected, "Type", value);
      append_xml_attribute(got, "Type", value, &known_plain);
    }
  EXPECT_EQ(got, expected);
}

// ===========================================================================
// Error texts

TEST(PackageErrorTexts, DisplayForms) {
  struct Case {
    OpcError error;
    std::string text;
  };
  // Code points are written with at least four hex digits and with more where needed, as in
  // U+1F600. The largest 64-bit limit is printed in full, and an empty part name leaves the
  // message ending after its colon and space.
  const std::vector<Case> cases = {
      {OpcError::invalid_xml_character("/ppt/slides/slide1.xml", 0x1, 3, 17),
       "/ppt/slides/slide1.xml holds U+0001 at line 3, column 17, a character XML 1.0 cannot carry"},
      {OpcError::invalid_xml_character("/a.xml", 0xFFFE, 1, 1),
       "/a.xml holds U+FFFE at line 1, column 1, a character XML 1.0 cannot carry"},
      {OpcError::invalid_xml_character("/a.xml", 0x1F600, 2, 5),
       "/a.xml holds U+1F600 at line 2, column 5, a character XML 1.0 cannot carry"},
      {OpcError::limit_exceeded("entry count", 4096), "OPC package exceeds entry count limit of 4096"},
      {OpcError::limit_exceeded("total uncompressed size", 18446744073709551615u),
       "OPC package exceeds total uncompressed size limit of 18446744073709551615"},
      {OpcError::invalid_content_types(), "invalid content types XML"},
      {OpcError::invalid_relationship(), "invalid relationship XML"},
      {OpcError::part_not_found("[Content_Types].xml"), "part not found: [Content_Types].xml"},
      {OpcError::duplicate_part_name(""), "duplicate OPC part name: "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

}  // namespace
}  // namespace package_io_test
}  // namespace kavlo::opc
