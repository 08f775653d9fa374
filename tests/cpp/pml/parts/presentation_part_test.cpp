// The presentation part: reading, writing, the notes master list, custom-show
// slide references and the anchored placement of retained list children.
#include "pml/parts/presentation_part.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pml/shape_tree/anchored.h"
#include "xml/fragment.h"
#include "xml/helpers.h"
#include "presentation_part_testing.h"

namespace kavlo::pml {
namespace presentation_part_test {
namespace {

using namespace presentation_part_testing;

// Opens the file in binary mode so the reader gets its exact bytes, line ends included. A file
// that cannot be opened is recorded as a failure, but the function goes on and gives an empty
// string, so the caller's own checks then fail as well.
std::string read_fixture(const std::string& name) {
  auto path = std::filesystem::path(KAVLO_TEST_FIXTURES) / "pml/presentation" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The children of the written root, as their qualified names in order.
std::vector<std::string> root_children(const std::string& bytes) {
  // Walks the events with a depth counter. The root starts at depth 0 and is not listed, its
  // direct children start at depth 1, and anything deeper is passed over.
  std::vector<std::string> out;
  xml::Reader r(bytes);
  int depth = 0;
  for (;;) {
    auto ev = r.next();
    // A reader error ends the walk just as the end of input does, and the names collected so far
    // are returned. Callers compare the whole list, so children lost to an early stop show up as a
    // shorter list.
    if (!ev || ev->kind == xml::EventKind::Eof) return out;
    if (ev->kind == xml::EventKind::StartTag || ev->kind == xml::EventKind::EmptyTag) {
      if (depth == 1) out.emplace_back(ev->name);
      // An empty tag has no end tag to lower the depth again, so it must not raise it. If it did,
      // everything after a child such as <p:sldIdLst/> would count as nested and drop out of the
      // list.
      if (ev->kind == xml::EventKind::StartTag) ++depth;
    } else if (ev->kind == xml::EventKind::Comment && depth == 1) {
      out.emplace_back("#comment");
    } else if (ev->kind == xml::EventKind::EndTag) {
      --depth;
    }
  }
}

// ---------------------------------------------------------------------------
// Reader failures

struct FailureRow {
  // Names the row in a failure message, since all rows share the same assertions.
  const char* label;
  std::string input;
  std::string message;
};

// Each row pairs one bad part with the exact text of its error. Wording, the element or attribute
// named and the echoed value are therefore all fixed by this test, and changing a message in the
// reader means changing it here too.
TEST(PresentationPartRead, RefusesMalformedParts) {
  const std::string sld = R"(<p:sldSz cx="9144000" cy="6858000"/>)";
  // The other attribute is a valid 1 and a notes size follows, so the @cx under test is the only
  // thing the reader can object to. The same holds for slide_id below, where the relationship id
  // is present and only @id varies.
  auto sld_cx = [&](const std::string& v) { return prs("<p:sldSz cx=\"" + v + "\" cy=\"1\"/>" + kNotes); };
  auto slide_id = [&](const std::string& v) {
    return prs("<p:sldIdLst><p:sldId id=\"" + v + "\" r:id=\"rId2\"/></p:sldIdLst>" + kNotes);
  };
  // The number rows sit on the edges of their types: 9223372036854775808 is 2^63, one more than a
  // signed 64-bit value holds, and 4294967296 is 2^32, one more than fits a 32-bit id. Zero and
  // negative sizes do parse, so they get the "positive EMU value" message instead of "malformed".
  // A slide lacking both ids is reported for @r:id, which fixes which absence is named first. An
  // r:id whose prefix is unbound counts as missing, because the attribute is found by namespace.
  const std::vector<FailureRow> rows = {
      {"no element", "<?xml version=\"1.0\"?><!-- nothing -->", "missing required element: PresentationML presentation"},
      {"empty root", "<p:presentation xmlns:p=\"" + kPml + "\"/>", "missing required element: p:notesSz"},
      {"no notes size", prs(sld), "missing required element: p:notesSz"},
      {"strict namespace", "<p:presentation xmlns:p=\"http://purl.oclc.org/ooxml/presentationml/main\">" + kNotes +
                               "</p:presentation>",
       "unexpected element: p:presentation"},
      {"other root", "<p:presentations xmlns:p=\"" + kPml + "\"/>", "unexpected element: p:presentations"},
      {"a rebound on root", "<p:presentation xmlns:p=\"" + kPml + "\" xmlns:a=\"urn:x\">" + kNotes + "</p:presentation>",
       "invalid value: xmlns:a conflicts with the fixed writer namespace"},
      {"p rebound under another prefix",
       "<q:presentation xmlns:q=\"" + kPml + "\" xmlns:p=\"urn:x\"><q:notesSz cx=\"1\" cy=\"1\"/></q:presentation>",
       "invalid value: xmlns:p conflicts with the fixed writer namespace"},
      {"r rebound on a list",
       prs("<p:sldIdLst xmlns:r=\"urn:x\"/>" + kNotes),
       "invalid value: xmlns:r conflicts with the fixed writer namespace"},
      {"a rebound on an entry",
       prs("<p:sldMasterIdLst><p:sldMasterId xmlns:a=\"urn:x\" r:id=\"rId1\"/></p:sldMasterIdLst>" + kNotes),
       "invalid value: xmlns:a conflicts with the fixed writer namespace"},
      {"part ends inside root", "<p:presentation" + kRootNs + ">" + kNotes, "missing required element: closing p:presentation"},
      {"part ends inside slide list", "<p:presentation" + kRootNs + ">" + kNotes + "<p:sldIdLst><p:sldId id=\"256\" r:id=\"a\"/>",
       "missing required element: closing p:sldIdLst"},
      {"part ends inside master list", "<p:presentation" + kRootNs + ">" + kNotes + "<p:sldMasterIdLst>",
       "missing required element: closing p:sldMasterIdLst"},
      {"second identical sldSz", prs(sld + sld + kNotes), "invalid value: duplicate PresentationML sldSz"},
      {"second notesSz", prs(kNotes + kNotes), "invalid value: duplicate PresentationML notesSz"},
      {"second sldIdLst", prs("<p:sldIdLst/>" + kNotes + "<p:sldIdLst/>"), "invalid value: duplicate PresentationML sldIdLst"},
      {"second sldMasterIdLst", prs("<p:sldMasterIdLst/><p:sldMasterIdLst/>" + kNotes),
       "invalid value: duplicate PresentationML sldMasterIdLst"},
      {"second defaultTextStyle", prs(kNotes + "<p:defaultTextStyle/><p:defaultTextStyle/>"),
       "invalid value: duplicate PresentationML defaultTextStyle"},
      {"second extLst", prs(kNotes + "<p:extLst/><p:extLst/>"), "invalid value: duplicate PresentationML extLst"},
      {"cx zero", sld_cx("0"), "invalid value: sldSz @cx must be a positive EMU value"},
      {"cx negative", sld_cx("-5"), "invalid value: sldSz @cx must be a positive EMU value"},
      {"cx empty", sld_cx(""), "invalid value: sldSz has malformed @cx: "},
      {"cx with unit", sld_cx("5cm"), "invalid value: sldSz has malformed @cx: 5cm"},
      {"cx with spaces", sld_cx(" 5 "), "invalid value: sldSz has malformed @cx:  5 "},
      {"cx beyond 64 bits", sld_cx("9223372036854775808"), "invalid value: sldSz has malformed @cx: 9223372036854775808"},
      {"cy missing", prs("<p:notesSz cx=\"5\"/>"), "missing required element: notesSz requires @cy"},
      {"cx missing", prs("<p:notesSz cy=\"5\"/>"), "missing required element: notesSz requires @cx"},
      {"id beyond 32 bits", slide_id("4294967296"), "invalid value: sldId has malformed @id: 4294967296"},
      {"negative id", slide_id("-1"), "invalid value: sldId has malformed @id: -1"},
      {"id with leading space", slide_id(" 1"), "invalid value: sldId has malformed @id:  1"},
      {"slide without id", prs("<p:sldIdLst><p:sldId r:id=\"rId2\"/></p:sldIdLst>" + kNotes),
       "missing required element: sldId requires @id"},
      {"slide without ids", prs("<p:sldIdLst><p:sldId/></p:sldIdLst>" + kNotes),
       "missing required element: sldId requires @r:id"},
      {"master without r:id", prs("<p:sldMasterIdLst><p:sldMasterId id=\"1\"/></p:sldMasterIdLst>" + kNotes),
       "missing required element: sldMasterId requires @r:id"},
      {"r unbound", "<p:presentation xmlns:p=\"" + kPml + "\"><p:sldIdLst><p:sldId id=\"1\" r:id=\"rId2\"/></p:sldIdLst>" +
                        kNotes + "</p:presentation>",
       "missing required element: sldId requires @r:id"},
      {"two relationship ids",
       prs("<p:sldIdLst><p:sldId id=\"1\" r:id=\"a\" q:id=\"b\" xmlns:q=\"" + kRels + "\"/></p:sldIdLst>" + kNotes),
       "invalid value: duplicate PresentationML relationship id attribute"},
  };
  for (const auto& row : rows) {
    auto part = read_presentation_part(row.input);
    // An accepted input ends the whole test here, since error() may be read only when there is no
    // value.
    ASSERT_FALSE(part.has_value()) << row.label;
    EXPECT_EQ(error_text(part.error()), row.message) << row.label;
  }
}

// The same refusal as the inline strict row, on a full document. The local name of the root
// matches, but its namespace is not the one the reader takes, so the root itself is the unexpected
// element and nothing below it matters.
TEST(PresentationPartRead, RefusesStrictCorpusPart) {
  auto part = read_presentation_part(read_fixture("photo_album_strict.xml"));
  ASSERT_FALSE(part.has_value());
  EXPECT_EQ(error_text(part.error()), "unexpected element: p:presentation");
}

// ---------------------------------------------------------------------------
// Reader results

TEST(PresentationPartRead, NotesSizeAloneIsAPart) {
  // The notes size is the one required child. The two had_ flags record that no list element was
  // present, which an empty entries vector alone could not tell from an empty list such as
  // <p:sldIdLst/>. The root attributes are empty because the fixed namespace declarations are not
  // kept as attributes.
  PresentationPart part = read_ok(prs(kNotes));
  EXPECT_TRUE(part.slide_masters.entries.empty());
  EXPECT_TRUE(part.slides.entries.empty());
  EXPECT_FALSE(part.slide_size.has_value());
  EXPECT_EQ(part.notes_size.cx, 6858000);
  EXPECT_EQ(part.notes_size.cy, 9144000);
  EXPECT_FALSE(part.had_slide_master_list);
  EXPECT_FALSE(part.had_slide_list);
  EXPECT_TRUE(part.root_attributes.empty());
}

TEST(PresentationPartRead, RootNamespaceForms) {
  struct Row {
    const char* label;
    std::string input;
  };
  // Both roots leave p without a declaration, once through a default namespace and once through
  // the prefix q. Elements are recognised by namespace, so the spelling of the prefix has no
  // influence on the result.
  const std::vector<Row> rows = {
      {"default namespace", "<presentation xmlns=\"" + kPml + "\"><notesSz cx=\"1\" cy=\"2\"/></presentation>"},
      {"other prefix, p unbound", "<q:presentation xmlns:q=\"" + kPml + "\"><q:notesSz cx=\"1\" cy=\"2\"/></q:presentation>"},
  };
  for (const auto& row : rows) {
    auto part = read_presentation_part(row.input);
    // The streamed text is evaluated only when the assertion fails, so error() is not touched on a
    // part that was read.
    ASSERT_TRUE(part.has_value()) << row.label << ": " << error_text(part.error());
    EXPECT_EQ(part->notes_size.cy, 2) << row.label;
    // The writer declares p itself and keeps the source's own declarations.
    PresentationPart again = read_ok(write_ok(*part));
    // Equality covers the root attributes too. The source's xmlns or xmlns:q must survive the
    // trip, while the declarations the writer adds must not come back as extra attributes on the
    // second reading.
    EXPECT_EQ(again, *part) << row.label;
  }
}

TEST(PresentationPartRead, ValuesAndFields) {
  // One input gathers the accepted edge cases: the largest 32-bit id, an id of 0, a leading plus
  // sign, a relationship id under another prefix, a comment and an extension list between slides,
  // and a master list placed after the sizes.
  const std::string input = prs(
      "<p:sldIdLst><p:sldId id=\"4294967295\" r:id=\"rId2\"/><!-- gone --><p:sldId id=\"0\" rel:id=\"rId3\" "
      "xmlns:rel=\"" + kRels + "\"/><p:extLst><p:ext uri=\"x\"/></p:extLst><p:sldId id=\"+7\" r:id=\"rId4\"/></p:sldIdLst>"
      "<p:sldSz cx=\"+9144000\" cy=\"6858000\" type=\"custom-value\" extra=\"1\"/>" + kNotes +
      "<p:sldMasterIdLst><p:sldMasterId r:id=\"rId1\"/></p:sldMasterIdLst>",
      " saveSubsetFonts=\"1\" xmlns:p14=\"urn:p14\"");
  PresentationPart part = read_ok(input);
  ASSERT_EQ(part.slides.entries.size(), 3u);
  EXPECT_EQ(part.slides.entries[0].id, 4294967295u);
  EXPECT_EQ(part.slides.entries[1].id, 0u);
  EXPECT_EQ(part.slides.entries[1].rel_id, "rId3");
  // The relationship id moves into rel_id and leaves the attribute list, but the declaration of
  // its prefix stays. Nothing else in the entry's attributes may be lost.
  EXPECT_EQ(part.slides.entries[1].attributes, (std::vector<RetainedAttribute>{{"xmlns:rel", kRels}}));
  EXPECT_EQ(part.slides.entries[2].id, 7u);
  ASSERT_EQ(part.slides.retained.size(), 1u);  // the comment is not kept
  // The slot is the number of entries read before the fragment. Two slides precede the extension
  // list, so it is 2; the dropped comment between them does not count.
  EXPECT_EQ(part.slides.retained[0].slot, 2u);
  EXPECT_EQ(part.slides.retained[0].bytes, "<p:extLst><p:ext uri=\"x\"/></p:extLst>");
  // The relationship ids are kept in reading order, apart from the entries, so that the original
  // order is still known after the entries are edited.
  EXPECT_EQ(part.loaded_slide_rel_ids, (std::vector<std::string>{"rId2", "rId3", "rId4"}));
  ASSERT_TRUE(part.slide_size.has_value());
  EXPECT_EQ(part.slide_size->cx, 9144000);
  EXPECT_EQ(part.slide_size->type, "custom-value");
  EXPECT_EQ(part.slide_size->attributes, (std::vector<RetainedAttribute>{{"extra", "1"}}));
  ASSERT_EQ(part.slide_masters.entries.size(), 1u);
  // A master may omit its id, unlike a slide, for which a missing @id is an error. The field is
  // therefore optional and absence is not turned into 0.
  EXPECT_FALSE(part.slide_masters.entries[0].id.has_value());
  EXPECT_TRUE(part.had_slide_master_list);
  EXPECT_TRUE(part.had_slide_list);
  EXPECT_EQ(part.root_attributes,
            (std::vector<RetainedAttribute>{{"saveSubsetFonts", "1"}, {"xmlns:p14", "urn:p14"}}));
}

// A retained child that has a place in the schema order gets that place as its slot. A foreign or
// unknown child gets the highest position seen so far, or 0 when nothing came before it. In the
// last row kinsoku sets the position to 12, the later notes master list takes its own slot 2
// without lowering it, and the foreign element after it still lands on 12.
TEST(PresentationPartRead, RetainedChildSlots) {
  struct Row {
    const char* label;
    std::string body;
    std::vector<std::size_t> slots;
  };
  const std::string foreign = "<x:thing xmlns:x=\"urn:x\"/>";
  const std::vector<Row> rows = {
      {"foreign before masters", foreign + "<p:sldMasterIdLst/>" + kNotes, {0}},
      {"foreign after extLst", kNotes + "<p:extLst/>" + foreign, {15}},
      {"kinsoku", kNotes + "<p:kinsoku lang=\"ja-JP\"/>", {12}},
      {"retained schema children", "<p:notesMasterIdLst/><p:handoutMasterIdLst/>" + kNotes +
                                        "<p:smartTags r:id=\"x\"/><p:custShowLst/><p:photoAlbum/><p:custDataLst/>"
                                        "<p:modifyVerifier/>",
       {2, 3, 7, 9, 10, 11, 14}},
      {"unknown PresentationML child follows the highest position", "<p:sldSz cx=\"1\" cy=\"1\"/><p:unknown/>" + kNotes, {5}},
      {"a later lower child does not lower the position", kNotes + "<p:kinsoku/><p:notesMasterIdLst/>" + foreign, {12, 2, 12}},
  };
  for (const auto& row : rows) {
    PresentationPart part = read_ok(prs(row.body));
    std::vector<std::size_t> slots;
    // The fragments are taken in stored order, which is reading order and need not be ascending by
    // slot: the last row expects 12, 2, 12.
    for (const auto& f : part.retained) slots.push_back(f.slot);
    EXPECT_EQ(slots, row.slots) << row.label;
  }
}

// The embedded font list is treated differently from the children whose second occurrence is
// refused. The first one fills embedded_fonts, and the second is kept as plain bytes with a flag
// saying it was there.
TEST(PresentationPartRead, SecondEmbeddedFontListIsRetained) {
  const std::string second = "<p:embeddedFontLst><p:embeddedFont/></p:embeddedFontLst>";
  PresentationPart part = read_ok(prs(kNotes + "<p:embeddedFontLst/>" + second));
  ASSERT_TRUE(part.embedded_fonts.has_value());
  EXPECT_TRUE(part.extra_embedded_font_list);
  ASSERT_EQ(part.retained.size(), 1u);
  // Slot 8 is the position of the font list itself. Fragments of a slot are written after the
  // modelled element at that position, which is why the search below expects the second list
  // straight after the first.
  EXPECT_EQ(part.retained[0].slot, 8u);
  EXPECT_EQ(part.retained[0].bytes, second);
  std::string written = write_ok(part);
  EXPECT_NE(written.find("<p:embeddedFontLst/>" + second), std::string::npos) << written;
}

// ---------------------------------------------------------------------------
// Writer

TEST(PresentationPartWrite, NotesSizeAlone) {
  // The comment and the line break at root level must leave no trace, so the exact text compared
  // next holds only the declarations, the kept attribute and the notes size.
  PresentationPart part = read_ok(prs("<!-- c -->" + kNotes + "\n", " firstSlideNum=\"3\""));
  EXPECT_EQ(write_ok(part), "<p:presentation" + kRootNs + " firstSlideNum=\"3\">" + kNotes + "</p:presentation>");
  // A slide added to a part read without a slide list brings the list.
  part.slides.entries.push_back(IdListEntry{256, "rId7", {}, {}});
  // had_slide_list is still false here. The entries alone are enough to make the writer produce
  // the list, and it goes before the notes size although it was added later.
  EXPECT_EQ(root_children(write_ok(part)), (std::vector<std::string>{"p:sldIdLst", "p:notesSz"}));
}

TEST(PresentationPartWrite, SchemaOrderAndLists) {
  struct Row {
    const char* label;
    std::string body;
    std::vector<std::string> children;
  };
  const std::vector<Row> rows = {
      {"sizes out of order", kNotes + "<p:sldSz cx=\"1\" cy=\"1\"/>", {"p:sldSz", "p:notesSz"}},
      {"notes masters after slides", "<p:sldMasterIdLst/><p:sldIdLst/><p:notesMasterIdLst/>" + kNotes,
       {"p:sldMasterIdLst", "p:notesMasterIdLst", "p:sldIdLst", "p:notesSz"}},
      {"kinsoku before the default text style", "<p:defaultTextStyle/><p:kinsoku/><p:custDataLst/>" + kNotes,
       {"p:notesSz", "p:custDataLst", "p:kinsoku", "p:defaultTextStyle"}},
      {"masters after slides", "<p:sldIdLst/><p:sldMasterIdLst/>" + kNotes,
       {"p:sldMasterIdLst", "p:sldIdLst", "p:notesSz"}},
      {"no lists when none were read", kNotes, {"p:notesSz"}},
      {"comments at root are dropped", "<!-- a -->" + kNotes + "<!-- b -->", {"p:notesSz"}},
  };
  // Children are written in schema order whatever order they were read in. The rows with empty
  // lists show that a list which was read is written again even with no entries, while the row
  // with only a notes size shows that none is invented. A comment that got through would appear as
  // "#comment" and break the comparison.
  for (const auto& row : rows) EXPECT_EQ(root_children(write_ok(read_ok(prs(row.body)))), row.children) << row.label;
}

TEST(PresentationPartWrite, ElementsFromTheirFields) {
  struct Row {
    const char* label;
    std::string body;
    std::string expected;  // must occur in the written part
    // Attributes added to the part after reading. They let a row carry values, such as a raw tab
    // or line break, straight into the writer without depending on how the reader decodes them.
    std::vector<RetainedAttribute> root_attributes = {};
  };
  const std::vector<Row> rows = {
      {"empty slide list keeps its attributes", "<p:sldIdLst x=\"1\"/>" + kNotes, "<p:sldIdLst x=\"1\"/>"},
      {"size attributes in fixed order", "<p:sldSz z=\"9\" type=\"screen4x3\" cy=\"2\" cx=\"1\"/>" + kNotes,
       "<p:sldSz cx=\"1\" cy=\"2\" type=\"screen4x3\" z=\"9\"/>"},
      {"relationship id under r", "<p:sldIdLst><p:sldId rel:id=\"rId5\" id=\"256\" xmlns:rel=\"" + kRels +
                                      "\"/></p:sldIdLst>" + kNotes,
       "<p:sldId id=\"256\" r:id=\"rId5\" xmlns:rel=\"" + kRels + "\"/>"},
      {"master without id", "<p:sldMasterIdLst><p:sldMasterId r:id=\"rId1\"/></p:sldMasterIdLst>" + kNotes,
       "<p:sldMasterIdLst><p:sldMasterId r:id=\"rId1\"/></p:sldMasterIdLst>"},
      {"entry children", "<p:sldIdLst><p:sldId id=\"1\" r:id=\"a\"><p:extLst/></p:sldId></p:sldIdLst>" + kNotes,
       "<p:sldId id=\"1\" r:id=\"a\"><p:extLst/></p:sldId>"},
      {"comments inside retained elements stay", kNotes + "<p:custShowLst><!-- keep --></p:custShowLst>",
       "<p:custShowLst><!-- keep --></p:custShowLst>"},
      {"escaped values", kNotes, "x=\"&amp;&lt;&#9;&#10;&#13;\"", {{"x", "&<\t\n\r"}}},
  };
  // Each row checks two things: the expected text occurs in the output, and reading that output
  // gives an equal part. The second is why tab, line feed and carriage return must be written as
  // character references: an XML reader turns the raw characters in an attribute value into
  // spaces, and the value would come back changed.
  for (const auto& row : rows) {
    PresentationPart part = read_ok(prs(row.body));
    for (const auto& a : row.root_attributes) part.root_attributes.push_back(a);
    std::string written = write_ok(part);
    EXPECT_NE(written.find(row.expected), std::string::npos) << row.label << "\n" << written;
    EXPECT_EQ(read_ok(written), part) << row.label;
  }
}

TEST(PresentationPartWrite, SlideListChildrenFollowTheirSlides) {
  // A comment-like retained element stands between the second and the third slide.
  const std::string mark = "<x:mark xmlns:x=\"urn:x\"/>";
  const std::string tail = "<x:tail xmlns:x=\"urn:x\"/>";
  // On reading, mark gets slot 2, since two slides precede it, and tail gets slot 4, past the last
  // slide. Mark therefore belongs before r3, and tail belongs to the end of the list.
  PresentationPart part = read_ok(prs("<p:sldIdLst><p:sldId id=\"1\" r:id=\"r1\"/><p:sldId id=\"2\" r:id=\"r2\"/>" + mark +
                                      "<p:sldId id=\"3\" r:id=\"r3\"/><p:sldId id=\"4\" r:id=\"r4\"/>" + tail +
                                      "</p:sldIdLst>" + kNotes));
  auto list_text = [](const PresentationPart& p) {
    std::string w = write_presentation_part(p).value();
    std::size_t a = w.find("<p:sldIdLst>"), b = w.find("</p:sldIdLst>");
    // The opening tag <p:sldIdLst> is 12 characters long, so this cuts out just the text between
    // the two tags. It relies on the list having no attributes and at least one child, since an
    // empty list would have no closing tag to find.
    return w.substr(a + 12, b - a - 12);
  };
  auto slide = [](int n) {
    return "<p:sldId id=\"" + std::to_string(n) + "\" r:id=\"r" + std::to_string(n) + "\"/>";
  };
  struct Row {
    const char* label;
    std::vector<int> order;  // current slides by number; 9 is a new slide
    std::string expected;
  };
  // Mark goes before the slide it preceded, wherever that slide now is. With r3 gone it goes
  // before the next loaded slide that remains, r4; with both gone it falls to the end, ahead of
  // tail because it was stored first. New slide 9 was not in the loaded order, so mark stays
  // directly before r3 and 9 comes before it. Moving r4 to the front does not take tail along, as
  // tail preceded no slide.
  const std::vector<Row> rows = {
      {"unchanged", {1, 2, 3, 4}, slide(1) + slide(2) + mark + slide(3) + slide(4) + tail},
      {"third moved to the front", {3, 1, 2, 4}, mark + slide(3) + slide(1) + slide(2) + slide(4) + tail},
      {"third removed", {1, 2, 4}, slide(1) + slide(2) + mark + slide(4) + tail},
      {"third and fourth removed", {1, 2}, slide(1) + slide(2) + mark + tail},
      {"new slide attracts nothing", {1, 2, 9, 3, 4}, slide(1) + slide(2) + slide(9) + mark + slide(3) + slide(4) + tail},
      {"last slide moved first, tail stays last", {4, 1, 2, 3}, slide(4) + slide(1) + slide(2) + mark + slide(3) + tail},
  };
  for (const auto& row : rows) {
    PresentationPart edited = part;
    // Only the entries are replaced. The retained children and the loaded relationship ids stay as
    // read, and the edited order is measured against them.
    edited.slides.entries.clear();
    for (int n : row.order)
      edited.slides.entries.push_back(IdListEntry{static_cast<std::uint32_t>(n), "r" + std::to_string(n), {}, {}});
    EXPECT_EQ(list_text(edited), row.expected) << row.label;
  }
}

// Fragments in the master list keep their slot numbers and do not follow an entry by its id. The
// three marks have slots 0, 1 and 2. With m1 erased one entry is left, so slot 0 goes before m2
// while slots 1 and 2 go after it. Following ids as the slide list does would put the first two
// marks before m2.
TEST(PresentationPartWrite, MasterListChildrenPastTheLastEntryGoLast) {
  const std::string mark = "<x:mark xmlns:x=\"urn:x\"/>";
  PresentationPart part = read_ok(prs("<p:sldMasterIdLst>" + mark + "<p:sldMasterId id=\"1\" r:id=\"m1\"/>" + mark +
                                      "<p:sldMasterId id=\"2\" r:id=\"m2\"/>" + mark + "</p:sldMasterIdLst>" + kNotes));
  part.slide_masters.entries.erase(part.slide_masters.entries.begin());
  std::string written = write_ok(part);
  EXPECT_NE(written.find("<p:sldMasterIdLst>" + mark + "<p:sldMasterId id=\"2\" r:id=\"m2\"/>" + mark + mark +
                         "</p:sldMasterIdLst>"),
            std::string::npos)
      << written;
}

TEST(PresentationPartWrite, Refusals) {
  struct Row {
    const char* label;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(PresentationPart&);
    std::string message;
  };
  // The writer checks the fields again, since a part can be edited after it was read. Slot 16 is
  // one past 15, the position of the extension list and the last one known. Declaring p again is
  // refused even with the same namespace, because two attributes of one name in a tag are not
  // well-formed XML.
  const std::vector<Row> rows = {
      {"retained child at an unknown slot",
       [](PresentationPart& p) { p.retained.push_back(RetainedFragment{"<x/>", 16, {}}); },
       "invalid value: retained p:presentation child at unknown slot 16"},
      {"slide width zero", [](PresentationPart& p) { p.slide_size = SizeElement{0, 5, {}, {}, {}}; },
       "invalid value: sldSz @cx must be a positive EMU value"},
      {"notes height negative", [](PresentationPart& p) { p.notes_size.cy = -1; },
       "invalid value: notesSz @cy must be a positive EMU value"},
      {"root declares p again", [](PresentationPart& p) { p.root_attributes.push_back({"xmlns:p", kPml}); },
       "invalid value: root attribute xmlns:p repeats a declaration the writer makes"},
  };
  for (const auto& row : rows) {
    // A fresh part for each row keeps one change from causing the refusal expected of another.
    PresentationPart part = read_ok(prs(kNotes));
    row.change(part);
    auto written = write_presentation_part(part);
    ASSERT_FALSE(written.has_value()) << row.label;
    EXPECT_EQ(error_text(written.error()), row.message) << row.label;
  }
}

// A root that leaves a fixed prefix unbound: the writer declares it, so the
// children are read as the written part will be read again. A text style
// under an unbound "a" is DrawingML on both readings, with the same values
// and the same refusals.
TEST(PresentationPartRead, UnboundFixedPrefixReadsAsTheWrittenPart) {
  // Only p is declared, so a and r are free for the writer to bind.
  const std::string root = "<p:presentation xmlns:p=\"" + kPml + "\">";
  const std::string style = "<p:defaultTextStyle><a:lvl2pPr marL=\"457200\"/></p:defaultTextStyle>";
  auto part = read_presentation_part(root + "<p:notesSz cx=\"1\" cy=\"2\"/>" + style + "</p:presentation>");
  ASSERT_TRUE(part.has_value()) << error_text(part.error());
  ASSERT_TRUE(part->default_text_style.has_value());
  // The levels are indexed by the number in the element name, so lvl2pPr is found at 2. This shows
  // that the style was understood as DrawingML although its prefix was unbound in the source.
  EXPECT_TRUE(static_cast<bool>(part->default_text_style->levels[2]));
  const std::string written = write_ok(*part);
  EXPECT_EQ(read_ok(written), *part);
  // Writing once settles the text: reading it and writing it again gives the same bytes.
  EXPECT_EQ(write_ok(read_ok(written)), written);

  // The same for a section list under a root in the default namespace,
  // whose extension list uses an unbound "p", and for an embedded font whose
  // "r" is unbound.
  const std::vector<std::string> others = {
      "<presentation xmlns=\"" + kPml + "\"><notesSz cx=\"1\" cy=\"2\"/><p:extLst><p:ext " +
          "uri=\"{521415D9-36F7-43E2-AB2F-B90AF26B5E84}\"><p14:sectionLst " +
          "xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\"><p14:section name=\"A\" " +
          "id=\"{00000000-0000-0000-0000-000000000001}\"><p14:sldIdLst/></p14:section></p14:sectionLst></p:ext>" +
          "</p:extLst></presentation>",
      root + "<p:embeddedFontLst><p:embeddedFont><p:font typeface=\"X\"/><p:regular r:id=\"rId9\"/>" +
          "</p:embeddedFont></p:embeddedFontLst><p:notesSz cx=\"1\" cy=\"2\"/></p:presentation>",
  };
  for (const std::string& source : others) {
    PresentationPart read = read_ok(source);
    const std::string out = write_ok(read);
    // Compares the model from the source, with its unbound prefix, to the model from the written
    // part, where the prefix is bound. If the first reading treated the children as foreign, the
    // two would differ.
    EXPECT_EQ(read_ok(out), read) << source;
  }
  // The comparison above would also hold if the section list were merely kept as bytes on both
  // sides. The count proves that it was parsed into a section.
  EXPECT_EQ(read_ok(others[0]).sections.size(), 1u);

  const std::string bad = "<p:defaultTextStyle><a:lvl5pPr marL=\"182<!8800\"/></p:defaultTextStyle>";
  auto refused = read_presentation_part(root + "<p:notesSz cx=\"1\" cy=\"2\"/>" + bad + "</p:presentation>");
  ASSERT_FALSE(refused.has_value());
  // The error must name the level element. That shows the refusal comes from reading the style's
  // contents, so an unbound prefix does not let a bad margin pass as unexamined text.
  EXPECT_NE(error_text(refused.error()).find("lvl5pPr"), std::string::npos) << error_text(refused.error());
}

TEST(PresentationPartWrite, CorpusPartsRoundTrip) {
  for (const char* name : {"linq_empty_slide.xml", "pitchbook_template.xml"}) {
    PresentationPart part = read_ok(read_fixture(name));
    std::string first = write_ok(part);
    PresentationPart again = read_ok(first);
    // Equality of the models shows that nothing the part holds is lost. The next check compares
    // bytes as well, which catches output that differs while reading back the same.
    EXPECT_EQ(again, part) << name;
    EXPECT_EQ(write_ok(again), first) << name;
  }
  PresentationPart pitchbook = read_ok(read_fixture("pitchbook_template.xml"));
  EXPECT_EQ(pitchbook.slides.entries.size(), 6u);
  EXPECT_EQ(root_children(write_ok(pitchbook)),
            (std::vector<std::string>{"p:sldMasterIdLst", "p:notesMasterIdLst", "p:handoutMasterIdLst", "p:sldIdLst",
                                      "p:sldSz", "p:notesSz", "p:defaultTextStyle"}));
}

TEST(PresentationPartRead, EveryTruncationIsRefused) {
  // Sections and a font list as well, so that their readers see cut input too.
  std::string part = read_fixture("linq_empty_slide.xml");
  const std::string extra =
      "<p:embeddedFontLst><p:embeddedFont><p:font typeface=\"A\"/><p:regular r:id=\"rId9\"/></p:embeddedFont>"
      "</p:embeddedFontLst>";
  // The fragment goes just before the default text style. The fixture has to contain that tag: if
  // find gave npos, insert would throw std::out_of_range. The insertion into the extension list
  // below depends on </p:extLst> in the same way.
  part.insert(part.find("<p:defaultTextStyle>"), extra);
  const std::string sections =
      "<p:ext uri=\"{521415D9-36F7-43E2-AB2F-B90AF26B5E84}\"><p14:sectionLst "
      "xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\"><p14:section name=\"A\" "
      "id=\"{11111111-1111-4111-8111-111111111111}\"><p14:sldIdLst><p14:sldId id=\"256\"/></p14:sldIdLst>"
      "</p14:section></p14:sectionLst></p:ext>";
  part.insert(part.find("</p:extLst>"), sections);
  // The complete text has to be accepted first, with its section and fonts recognised. Otherwise
  // the refusals below could come from a fault in the inserted text and would say nothing about
  // truncation.
  PresentationPart whole = read_ok(part);
  ASSERT_EQ(whole.sections.size(), 1u);
  ASSERT_TRUE(whole.embedded_fonts.has_value());
  const std::size_t end = part.rfind("</p:presentation>");
  // Runs over the prefixes from the empty string up to, but not including, the one that ends right
  // before the closing root tag. In each of them the root is still open or has not begun, so a
  // part must not result.
  for (std::size_t n = 0; n < end; ++n) {
    std::string prefix = part.substr(0, n);  // its own allocation, for the sanitizers
    EXPECT_FALSE(read_presentation_part(prefix).has_value()) << n;
  }
}

// ---------------------------------------------------------------------------
// Anchored placement

TEST(AnchoredFragments, PlacesBesideTheItemsTheyPreceded) {
  struct Row {
    const char* label;
    // Each row says whether the original item is still present and, if so, its current index. Row
    // i stands for the item at slot lowest + i.
    AnchorTable table;
    std::size_t lowest;
    std::size_t items;
    std::vector<std::size_t> slots;
    std::vector<std::size_t> anchors;  // expected anchor per fragment (items + 1: never written)
  };
  // A fragment looks up the row for its slot and, if that item is gone, the next found row after
  // it. In the first case slot 1 reads row 1 and gets index 0, slot 0 gets 2, and slot 3 is past
  // the table and goes to the end, 3. In the second, row 1 is missing, so slot 1 takes row 2 and
  // gets 0. A slot below the lowest has no anchor at all, marked here as items + 1.
  const std::vector<Row> rows = {
      {"moved items", {{true, 2}, {true, 0}, {true, 1}}, 0, 3, {1, 0, 3}, {0, 2, 3}},
      {"missing row goes to the next found", {{true, 1}, {false, 0}, {true, 0}}, 0, 2, {1}, {0}},
      {"no later found row", {{true, 0}, {false, 0}}, 0, 1, {1}, {1}},
      {"empty table", {}, 0, 2, {0, 4}, {2, 2}},
      {"below the lowest slot", {{true, 0}}, 1, 1, {0, 1}, {2, 0}},
      {"same anchor keeps stored order", {{true, 0}}, 0, 1, {0, 0}, {0, 0}},
  };
  for (const auto& row : rows) {
    std::vector<RetainedFragment> fragments;
    for (std::size_t i = 0; i < row.slots.size(); ++i)
      fragments.push_back(RetainedFragment{"[" + std::to_string(i) + "]", row.slots[i], {}});
    AnchoredFragments placed(fragments, row.table, row.lowest, row.items);
    // The upper bound is included because the anchor equal to items is the place after the last
    // item. A fragment marked items + 1 is met at no anchor, so both writers must leave it out
    // everywhere.
    for (std::size_t anchor = 0; anchor <= row.items; ++anchor) {
      std::string expected, one_pass, sorted;
      for (std::size_t i = 0; i < fragments.size(); ++i)
        if (row.anchors[i] == anchor) expected += fragments[i].bytes;
      // Two ways to the same text: this call scans the fragments for one anchor, while the
      // AnchoredFragments object is built once and asked for each anchor. They must agree,
      // including on the stored order of fragments that share an anchor.
      write_retained_from_slot(one_pass, fragments, row.table, row.lowest, row.items, anchor);
      placed.write(sorted, anchor);
      EXPECT_EQ(one_pass, expected) << row.label << " anchor " << anchor;
      EXPECT_EQ(sorted, expected) << row.label << " anchor " << anchor;
    }
  }
}

TEST(ExtensionHelpers, NamePrefixesAndAttributeCursor) {
  const std::string tag_text = "<p14:section a=\"1\" p14m:x=\"2\" name=\"n\" name2=\"m\">";
  xml::Reader r(tag_text);
  auto tag = r.next().value();
  // The prefix is passed with its colon and matched in full, on the element name or on an
  // attribute name. p14m: is found only through the attribute p14m:x, and p14: does not stand for
  // longer prefixes that begin the same way.
  EXPECT_TRUE(tag_uses_name_prefix(tag, "p14:"));
  EXPECT_TRUE(tag_uses_name_prefix(tag, "p14m:"));
  EXPECT_FALSE(tag_uses_name_prefix(tag, "p14model:"));

  xml::AttributeList list = {{"name", "a"}, {"id", "b"}, {"name", "c"}};
  std::size_t cursor = 0;
  auto first = next_attribute_named(list, cursor, "name");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->second, "a");
  // The cursor was left behind the first match, so the same call now finds the second "name" and
  // skips "id". A loop can thus visit repeated names without starting over, and a failed search
  // leaves the cursor at the end of the list.
  auto second = next_attribute_named(list, cursor, "name");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->second, "c");
  EXPECT_FALSE(next_attribute_named(list, cursor, "name").has_value());
  EXPECT_EQ(cursor, list.size());
  EXPECT_EQ(error_text(malformed_empty_ext_lst()), "invalid value: malformed empty p:extLst");
}

// ---------------------------------------------------------------------------
// Notes master list

TEST(NotesMasterList, InsertsOnceAndChecksAnExistingList) {
  PresentationPart part = read_ok(prs("<p:sldMasterIdLst/><x:a xmlns:x=\"urn:x\"/><p:handoutMasterIdLst/><p:sldIdLst/>" +
                                      kNotes + "<p:custShowLst/>"));
  // The relationship id contains characters that are markup in an attribute value. It is passed
  // raw and must appear escaped in the list built from it.
  ASSERT_TRUE(insert_notes_master_id(part, "rId&<\"9").has_value());
  const std::string list = "<p:notesMasterIdLst><p:notesMasterId r:id=\"rId&amp;&lt;&quot;9\"/></p:notesMasterIdLst>";
  std::string written = write_ok(part);
  // The new list takes its schema place between the masters and the handout masters. The foreign
  // element was read right after the master list and shares its position, so it stays ahead of the
  // new list.
  EXPECT_NE(written.find("<p:sldMasterIdLst/><x:a xmlns:x=\"urn:x\"/>" + list + "<p:handoutMasterIdLst/><p:sldIdLst/>"),
            std::string::npos)
      << written;
  // The same id again changes nothing; another id is refused and leaves the list.
  PresentationPart before = part;
  ASSERT_TRUE(insert_notes_master_id(part, "rId&<\"9").has_value());
  // Repeating the call is harmless, which the caller can rely on. The comparison covers the whole
  // part, so a second list or a second entry would be noticed.
  EXPECT_EQ(part, before);
  auto other = insert_notes_master_id(part, "rId10");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(error_text(other.error()), "invalid value: notes master list disagrees with its global relationship");
  EXPECT_EQ(part, before);
}

TEST(NotesMasterList, Refusals) {
  struct Row {
    const char* label;
    std::string body;
    std::string rel_id;
    std::string message;  // empty: accepted
  };
  const std::string nm = "<p:notesMasterId r:id=\"rId1\"/>";
  // An existing list is accepted only if it holds exactly one entry with the requested id; an
  // empty list is a disagreement too, not an invitation to fill it. Two relationship ids on one
  // entry are ambiguous even when their values are equal. A list of the same local name in another
  // namespace does not count, so the insertion goes ahead.
  const std::vector<Row> rows = {
      {"empty id", kNotes, "", "invalid value: empty notes master relationship"},
      {"two entries", "<p:notesMasterIdLst>" + nm + "<p:notesMasterId r:id=\"rId2\"/></p:notesMasterIdLst>" + kNotes,
       "rId1", "invalid value: notes master list disagrees with its global relationship"},
      {"empty list", "<p:notesMasterIdLst/>" + kNotes, "rId1",
       "invalid value: notes master list disagrees with its global relationship"},
      {"entry without r:id", "<p:notesMasterIdLst><p:notesMasterId id=\"1\"/></p:notesMasterIdLst>" + kNotes, "rId1",
       "invalid value: notes master id lacks r:id"},
      {"entry with two r:id", "<p:notesMasterIdLst><p:notesMasterId r:id=\"rId1\" q:id=\"rId1\" xmlns:q=\"" + kRels +
                                  "\"/></p:notesMasterIdLst>" + kNotes,
       "rId1", "invalid value: ambiguous notes master r:id"},
      {"matching list", "<p:notesMasterIdLst>" + nm + "</p:notesMasterIdLst>" + kNotes, "rId1", ""},
      {"a foreign list is not counted", "<x:notesMasterIdLst xmlns:x=\"urn:x\"/>" + kNotes, "rId1", ""},
  };
  for (const auto& row : rows) {
    PresentationPart part = read_ok(prs(row.body));
    PresentationPart before = part;
    auto done = insert_notes_master_id(part, row.rel_id);
    if (row.message.empty()) {
      EXPECT_TRUE(done.has_value()) << row.label << ": " << error_text(done.error());
    } else {
      ASSERT_FALSE(done.has_value()) << row.label;
      EXPECT_EQ(error_text(done.error()), row.message) << row.label;
      // A refusal must leave the part exactly as it was, so the caller can go on using it after
      // the error.
      EXPECT_EQ(part, before) << row.label;
    }
  }
}

TEST(CustomShowSlideReference, ReadsTheRelationshipId) {
  struct Row {
    const char* label;
    std::string tag;
    std::optional<std::string> expected;
  };
  const std::string decl = " xmlns:p=\"" + kPml + "\" xmlns:r=\"" + kRels + "\"";
  const std::vector<Row> rows = {
      {"p:sld with r:id", "<p:sld" + decl + " r:id=\"rId&amp;3\"/>", "rId&3"},
      {"p:sld without r:id", "<p:sld" + decl + " id=\"3\"/>", std::nullopt},
      {"p:sldLst", "<p:sldLst" + decl + " r:id=\"rId3\">", std::nullopt},
      {"sld in another namespace", "<x:sld xmlns:x=\"urn:x\" xmlns:r=\"" + kRels + "\" r:id=\"rId3\"/>", std::nullopt},
  };
  for (const auto& row : rows) {
    xml::Reader r(row.tag);
    auto tag = r.next().value();
    // Starts from an empty frame and adds the declarations on the tag itself, so p and r resolve
    // just as the row declares them.
    auto frame = xml::open_element_scope(xml::NamespaceFrame{}, tag).value();
    auto id = read_slide_reference_rel_id(tag, frame);
    // The outer result tells whether the attributes could be read, the inner optional whether the
    // tag is a slide reference with an id. An unrelated element or a missing r:id is a normal
    // empty answer. The name is compared whole, so p:sldLst does not pass for p:sld.
    ASSERT_TRUE(id.has_value()) << row.label;
    EXPECT_EQ(*id, row.expected) << row.label;
  }
  const std::string bad = "<p:sld" + decl + " broken r:id=\"a\"/>";
  xml::Reader r(bad);
  auto tag = r.next();
  ASSERT_TRUE(tag.has_value());
  // The attribute named broken has no value, which the reader lets through when it returns the
  // tag. The namespace map is built directly here instead of from the tag, so the error can come
  // only from the function under test. The bad attribute stands before a valid r:id and must still
  // produce an error instead of being skipped.
  auto id = read_slide_reference_rel_id(*tag, xml::build_namespace_map({{"p", kPml}, {"r", kRels}}));
  ASSERT_FALSE(id.has_value());
  EXPECT_TRUE(std::holds_alternative<XmlModelError::XmlAttr>(id.error().value));
}

}  // namespace
}  // namespace presentation_part_test
}  // namespace kavlo::pml
