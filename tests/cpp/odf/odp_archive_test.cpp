// The OpenDocument archive and XML readers: limits, entry names, mimetype
// and manifest rules, and the XML tree's strictness, with the exact texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/error.h"
#include "odf/archive.h"
#include "odf/error.h"
#include "odf/names.h"
#include "odf/xml_tree.h"
#include "opc/zip.h"

namespace odp_archive_test {
namespace {

using namespace kavlo;
using namespace kavlo::odf;

struct Entry {
  std::string name;
  std::string bytes;
  bool stored = false;
};

// Entries are written in the order given, which lets a test decide what comes first in the
// archive. The check inside is EXPECT_TRUE because ASSERT_ macros return without a value and do
// not compile in a function that returns a string.
std::string zip_of(const std::vector<Entry>& entries) {
  opc::ZipWriter zip;
  for (const Entry& e : entries) {
    // A stored entry holds its raw bytes, so the checksum is taken over e.bytes directly. The
    // record is handed to the writer only when the test asked for storing.
    opc::PrecompressedEntry stored;
    stored.stored = true;
    stored.crc32 = opc::crc32_of(e.bytes);
    EXPECT_TRUE(zip.add(e.name, e.bytes, e.stored ? &stored : nullptr).has_value());
  }
  return zip.finish();
}

const std::string kMime(kPresentationMediaType);
const std::string kContentXml =
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"/>";

std::string error_text(const OdpError& e) { return odp_error_message(e); }

OdpResult<OdpEntries> read(const std::vector<Entry>& entries) {
  return read_odp_archive(base::SharedBytes(zip_of(entries)));
}

TEST(OdpArchive, ReadsEntriesAndSkipsDirectories) {
  // The directory entry is dropped, and the remaining names come back in byte order rather than
  // archive order: 'P' is 0x50 and sorts before 'c' and 'm'.
  auto entries = read({{"mimetype", kMime, true}, {"Pictures/", ""}, {"content.xml", kContentXml},
                       {"Pictures/a.png", "x"}});
  ASSERT_TRUE(entries) << error_text(entries.error());
  std::vector<std::string> names;
  for (const auto& [name, bytes] : *entries) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Pictures/a.png", "content.xml", "mimetype"}));
}

TEST(OdpArchive, RefusalsCarryTheirTexts) {
  struct Case {
    std::vector<Entry> entries;
    std::string expected;
  };
  // The first two cases break the same rule from both sides: mimetype first but not stored, then
  // stored but second. The "../x" archive also lacks content.xml, so its expected text shows that
  // the name check wins. In the last case the manifest is bound to the prefix m and still
  // recognised, so the namespace decides and not the prefix.
  const std::vector<Case> cases = {
      {{{"mimetype", kMime, false}, {"content.xml", kContentXml}},
       "ODP conversion error in mimetype at byte 0: ODP mimetype must be the first stored entry"},
      {{{"content.xml", kContentXml}, {"mimetype", kMime, true}},
       "ODP conversion error in mimetype at byte 0: ODP mimetype must be the first stored entry"},
      {{{"mimetype", kMime + "\n", true}, {"content.xml", kContentXml}},
       "ODP conversion error in mimetype at byte 0: ODP mimetype is missing or invalid"},
      {{{"mimetype", kMime, true}},
       "ODP conversion error in content.xml at byte 0: required ODP content is missing"},
      {{{"mimetype", kMime, true}, {"../x", "a"}},
       "ODP conversion error in ../x at byte 0: unsafe ODP archive entry name"},
      {{{"mimetype", kMime, true}, {"content.xml", kContentXml}, {"META-INF/manifest.xml",
        "<manifest:file-entry xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"/>"}},
       "ODP conversion error in META-INF/manifest.xml at byte 0: invalid ODP manifest root"},
      {{{"mimetype", kMime, true}, {"content.xml", kContentXml}, {"META-INF/manifest.xml",
        "<m:manifest xmlns:m=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"><m:file-entry>"
        "<m:encryption-data/></m:file-entry></m:manifest>"}},
       "ODP conversion error in META-INF/manifest.xml at byte 0: encrypted ODP content is unsupported"},
  };
  for (const Case& c : cases) {
    auto entries = read(c.entries);
    // Stops here if the archive was accepted, because the next line reads error(), which a
    // successful result does not have.
    ASSERT_FALSE(entries) << c.expected;
    EXPECT_EQ(error_text(entries.error()), c.expected);
  }
}

TEST(OdpError, DisplayTextNamesThePartOnlyWhenThereIsOne) {
  // A missing part and an empty one both drop the "in ..." phrase. 18446744073709551615 is the
  // largest 64-bit offset and must print unsigned, not as -1.
  const std::pair<OdpError, std::string> rows[] = {
      {{"content.xml", 120, "no body"}, "ODP conversion error in content.xml at byte 120: no body"},
      {{std::nullopt, 0, "empty"}, "ODP conversion error at byte 0: empty"},
      {{"", 18446744073709551615u, ""}, "ODP conversion error at byte 18446744073709551615: "},
      // Control characters from the document are shown escaped.
      {{"a\nb.xml", 3, "bad\ttext"}, "ODP conversion error in a\\nb.xml at byte 3: bad\\ttext"},
  };
  for (const auto& [error, text] : rows) {
    // The free function and the OdpFailure wrapper must agree on the text for the same error.
    EXPECT_EQ(odp_error_message(error), text);
    EXPECT_EQ(OdpFailure(error).message(), text);
  }
  // An engine error met on the way passes through with its own text.
  const OdpFailure core(engine::KavloError::MissingPart{"/ppt/slides/slide9.xml"});
  ASSERT_TRUE(core.core());
  EXPECT_FALSE(core.own());
  EXPECT_EQ(core.message(), "package part is missing: /ppt/slides/slide9.xml");
}

TEST(OdpArchive, DuplicateNamesAreRefusedEvenWhenEqual) {
  // Both copies of content.xml have the same name and the same bytes, so a reader that tolerated
  // harmless repeats would fail here.
  auto entries = read({{"mimetype", kMime, true}, {"content.xml", kContentXml}, {"content.xml", kContentXml}});
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error().message, "duplicate ODP archive entry");
}

TEST(OdpArchive, EmptyAndBrokenArchives) {
  // An archive without entries is still a readable ZIP and fails only when the mimetype is looked
  // up; the text below it fails earlier, as a ZIP. Only the start of each message is compared,
  // which leaves the detail after the colon free.
  auto empty = read({});
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().message.starts_with("cannot read ODP mimetype: ")) << empty.error().message;
  auto broken = read_odp_archive(base::SharedBytes(std::string("not a zip")));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("invalid ODP ZIP: ")) << broken.error().message;
}

TEST(OdpEntryNames, SafeAndUnsafe) {
  // One trailing slash is accepted, since that is how a directory entry is written.
  for (const char* name : {"Pictures/a.png", "Pictures/", "content.xml"}) EXPECT_TRUE(check_odp_entry_name(name)) << name;
  // Refused are the empty name, a leading slash, a backslash anywhere, and empty, "." or ".."
  // segments. The URL fails too; its "//" leaves an empty segment.
  for (const char* name : {"", "/", "/a", "\\a", "a\\b", "a//b", "./a", "a/../b", "..", "https://x/y", "a/./b"})
    EXPECT_FALSE(check_odp_entry_name(name)) << name;
}

TEST(OdpEscape, MarkupControlsAndLineEnds) {
  // Tab, newline and carriage return pass unchanged, while \v and 0x7F each become U+FFFD (EF BF
  // BD). The literals are split before "b" because a hex escape would otherwise take the b as
  // another digit.
  EXPECT_EQ(escape_odp_text("a&<>\"'\t\n\r\v\x7F" "b"), "a&amp;&lt;&gt;&quot;&apos;\t\n\r\xEF\xBF\xBD\xEF\xBF\xBD" "b");
}

struct XmlCase {
  std::string input;
  std::string message;
  std::uint64_t offset;
};

TEST(OdpXml, StrictnessWithOffsets) {
  // Offsets count bytes from the start of the input. In the third row <a></a> takes 7 bytes and
  // the newline and space 2 more, so the second root is at 9. Attribute faults are reported at the
  // start of their element, hence 0, and an unclosed element at the end of the input, hence 6. The
  // p:x and q:x row is a duplicate because both prefixes are bound to "u".
  const std::vector<XmlCase> cases = {
      {"", "ODP XML has no root element", 0},
      {"<a/><b/>", "ODP XML has multiple root elements", 4},
      {"<a></a>\n <b><c/></b>", "ODP XML has multiple root elements", 9},
      {"<a/>x", "ODP XML has text outside its root", 4},
      {"<!DOCTYPE a><a/>", "DTD declarations are forbidden", 0},
      {"<a>&nbsp;</a>", "unresolved XML entity is unsupported", 3},
      {"<a><p:b/></a>", "ODP XML uses an unresolved namespace prefix", 3},
      {"<a><:/></a>", "ODP XML element name is not a qualified name", 3},
      {"<a xmlns:p=\"u\"><p:b:c/></a>", "ODP XML element name is not a qualified name", 15},
      {"<a p:=\"1\"/>", "ODP XML attribute name is not a qualified name", 0},
      {"<a xmlns:p=\"u\" xmlns:q=\"u\" p:x=\"1\" q:x=\"2\"/>", "duplicate expanded XML attribute", 0},
      {"<a><b>", "unclosed XML element", 6},
  };
  for (const XmlCase& c : cases) {
    auto tree = parse_odp_xml("content.xml", c.input);
    ASSERT_FALSE(tree) << c.input;
    EXPECT_EQ(tree.error().message, c.message) << c.input;
    EXPECT_EQ(tree.error().offset, c.offset) << c.input;
    EXPECT_EQ(tree.error().part, "content.xml");
  }
}

TEST(OdpXml, TextRunsReferencesAndTrailingSpace) {
  auto tree = parse_odp_xml("content.xml", "<a>a &amp; b</a>\n<!-- c -->\n");
  ASSERT_TRUE(tree);
  // The reference splits the text, so the root has three text nodes and a reader of the content
  // has to join them. The newline and comment after the root are neither errors nor nodes.
  ASSERT_EQ(tree->children.size(), 3u);
  std::string joined;
  for (const auto& node : tree->children) joined += std::get<std::string>(node);
  EXPECT_EQ(joined, "a & b");
}

TEST(OdpXml, DepthAndElementBudgets) {
  std::string deep;
  // 256 nested elements are the deepest accepted; the wrapper added below makes 257.
  for (int i = 0; i < 256; ++i) deep += "<a>";
  for (int i = 0; i < 256; ++i) deep += "</a>";
  EXPECT_TRUE(parse_odp_xml("content.xml", deep));
  auto deeper = parse_odp_xml("content.xml", "<a>" + deep + "</a>");
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().message, "ODP XML exceeds its structural limits");

  std::string many = "<r>";
  // The root counts too: 299,999 children and <r> make exactly 300,000 elements. The string is
  // left unclosed so that both the accepted input and the one with a further child can be finished
  // from it.
  for (int i = 0; i < 299'999; ++i) many += "<e/>";
  EXPECT_TRUE(parse_odp_xml("content.xml", many + "</r>"));
  auto more = parse_odp_xml("content.xml", many + "<e/></r>");
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error().message, "ODP XML exceeds its structural limits");
}

}  // namespace
}  // namespace odp_archive_test
