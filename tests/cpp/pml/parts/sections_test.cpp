// The section list: reading it out of p:extLst, editing it, and writing the
// extension list back untouched or with the list regenerated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pml/parts/presentation_part.h"
#include "pml/parts/sections.h"
#include "xml/fragment.h"
#include "xml/helpers.h"

namespace kavlo::pml {
namespace sections_test {
namespace {

// The URIs and GUIDs below are pasted into XML attribute values without escaping, both in the
// inputs and in the expected outputs, so a replacement must hold no quote, ampersand or angle
// bracket.
const std::string kPml = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kDml = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kP14 = "http://schemas.microsoft.com/office/powerpoint/2010/main";
// The uri by which the reader finds the section extension. The same list under the uri "{other}"
// yields no sections, so the match is on this value and not on the list's presence.
const std::string kUri = "{521415D9-36F7-43E2-AB2F-B90AF26B5E84}";
const std::string kGuid1 = "{11111111-1111-4111-8111-111111111111}";
// The last digit is a letter on purpose: AcceptsWhatReadingDoesNotForbid lowers it to get an id
// that differs in case alone. A GUID of digits would leave that test nothing to change.
const std::string kGuid2 = "{22222222-2222-4222-8222-22222222222A}";
const std::string kGuid3 = "{33333333-3333-4333-8333-333333333333}";

std::string error_text(const XmlModelError& e) { return e.message(); }

// A deck of three slides (256, 257, 258) whose p:extLst is `ext_lst`.
std::string deck(const std::string& ext_lst) {
  // The extension list goes in verbatim as the last child of the root, so a test can look for its
  // text followed by the root's closing tag. An empty string gives a deck with no p:extLst.
  // Section edits are checked against these three slide ids, which is why 999 serves as an unknown
  // one.
  return "<p:presentation xmlns:p=\"" + kPml + "\" xmlns:a=\"" + kDml + "\" xmlns:r=\"" + kRels +
         "\"><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/><p:sldId id=\"257\" r:id=\"rId3\"/>"
         "<p:sldId id=\"258\" r:id=\"rId4\"/></p:sldIdLst><p:notesSz cx=\"6858000\" cy=\"9144000\"/>" +
         ext_lst + "</p:presentation>";
}

// An empty list gives an open and close pair, not a self-closing tag. That is also the text left
// behind once a list has been cleared, so the clearing test builds its expected output with it.
std::string section_ext(const std::string& list) { return "<p:ext uri=\"" + kUri + "\">" + list + "</p:ext>"; }

std::string section_list(const std::string& sections, const std::string& attrs = "") {
  // The extra attributes follow the p14 declaration directly, so a caller passes them with a
  // leading space, as in " xmlns:x=...".
  return "<p14:sectionLst xmlns:p14=\"" + kP14 + "\"" + attrs + ">" + sections + "</p14:sectionLst>";
}

std::string section(const std::string& name, const std::string& id, const std::string& slides) {
  // Name and id are not escaped here; callers pass text that is already valid in an attribute. The
  // slides argument may be any markup, which lets tests put comments or malformed ids inside a
  // valid section.
  return "<p14:section name=\"" + name + "\" id=\"" + id + "\"><p14:sldIdLst>" + slides + "</p14:sldIdLst></p14:section>";
}

std::string sld(int id) { return "<p14:sldId id=\"" + std::to_string(id) + "\"/>"; }

// Two sections as a PowerPoint deck writes them, beside another extension.
const std::string kGuideExt = "<p:ext uri=\"{EFAFB233-063F-42B5-8137-9DF3F51BA10A}\"><p15:sldGuideLst "
                              "xmlns:p15=\"http://schemas.microsoft.com/office/powerpoint/2012/main\"/></p:ext>";
// Built at start-up from the constants above it. Initialisation within one source file runs in
// order of declaration, so moving this above kUri, kP14, the GUIDs or kGuideExt would read strings
// that are not constructed yet.
const std::string kTwoSections =
    "<p:extLst>" +
    section_ext(section_list(section("Intro", kGuid1, sld(256) + sld(257)) + section("End", kGuid2, sld(258)))) +
    kGuideExt + "</p:extLst>";

PresentationPart read_ok(const std::string& bytes) {
  // Uses EXPECT and not ASSERT because the fatal gtest macros need a function returning void. On a
  // failed read the test is marked failed and goes on with a default part, so later mismatches in
  // the same test may just follow from this one.
  auto part = read_presentation_part(bytes);
  EXPECT_TRUE(part.has_value()) << (part ? "" : error_text(part.error())) << "\n" << bytes;
  return part ? std::move(*part) : PresentationPart{};
}

// Writes the part, checks the text as XML and reads it back.
PresentationPart write_and_reread(const PresentationPart& part, std::string* written = nullptr) {
  // A failed write returns before the output string is assigned, so the caller's string keeps what
  // it held.
  auto bytes = write_presentation_part(part);
  EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : error_text(bytes.error()));
  if (!bytes) return {};
  auto problem = xml::check_xml_fragment(*bytes);
  // The streamed message is evaluated when the expectation fails, which is exactly when the
  // optional holds a problem, so dereferencing it there is valid.
  EXPECT_FALSE(problem.has_value()) << xml::debug_string(*problem) << "\n" << *bytes;
  if (written) *written = *bytes;
  return read_ok(*bytes);
}

// The fields a test can spell out in full. Retained attributes, slide entries and fragments are
// left out, so a section made by hand compares equal to the one read back after writing.
struct SectionView {
  std::optional<std::string> name;
  std::optional<std::string> id;
  std::vector<std::uint32_t> slides;
  bool operator==(const SectionView&) const = default;
};

std::vector<SectionView> view(const std::vector<PresentationSection>& sections) {
  std::vector<SectionView> out;
  for (const auto& s : sections) out.push_back(SectionView{s.name, s.id, s.slide_ids});
  return out;
}

PresentationSection new_section(const std::string& name, const std::string& id, std::vector<std::uint32_t> slides) {
  // The retained pieces keep their defaults, as for a section that never came from a file: there
  // are no source slide ids or entries for the writer to reuse.
  PresentationSection s;
  s.name = name;
  s.id = id;
  s.slide_ids = std::move(slides);
  return s;
}

// ---------------------------------------------------------------------------
// Reading

TEST(SectionListRead, FindsTheListOnlyInTheSectionExtension) {
  struct Row {
    const char* label;
    std::string ext_lst;
    std::size_t sections;
  };
  // One valid list is placed at different spots, so a row's result depends on position and uri
  // alone. It counts when it is a direct child of an extension with the section uri, even if an
  // earlier extension with that uri is empty.
  const std::string list = section_list(section("A", kGuid1, sld(256)));
  const std::vector<Row> rows = {
      {"no section extension", "<p:extLst>" + kGuideExt + "</p:extLst>", 0},
      {"section extension without a list", "<p:extLst>" + section_ext("<x:y xmlns:x=\"urn:x\"/>") + "</p:extLst>", 0},
      {"list in another extension", "<p:extLst><p:ext uri=\"{other}\">" + list + "</p:ext></p:extLst>", 0},
      {"list nested deeper", "<p:extLst>" + section_ext("<x:y xmlns:x=\"urn:x\">" + list + "</x:y>") + "</p:extLst>", 0},
      {"later extension with the same uri", "<p:extLst>" + section_ext("") + section_ext(list) + "</p:extLst>", 1},
      {"self-closing extension then the list", "<p:extLst><p:ext uri=\"" + kUri + "\"/>" + section_ext(list) + "</p:extLst>", 1},
  };
  for (const auto& row : rows) {
    PresentationPart part = read_ok(deck(row.ext_lst));
    EXPECT_EQ(part.sections.size(), row.sections) << row.label;
    EXPECT_EQ(part.section_list_span.has_value(), row.sections > 0) << row.label;
    // The raw extension list is kept whether or not it holds sections. Nothing has been edited
    // here, so the write that follows must contain the same text byte for byte.
    EXPECT_EQ(part.ext_lst, row.ext_lst) << row.label;
    std::string written;
    write_and_reread(part, &written);
    EXPECT_NE(written.find(row.ext_lst), std::string::npos) << row.label;
  }
}

TEST(SectionListRead, RefusesMalformedLists) {
  struct Row {
    const char* label;
    std::string list;
    std::string message;
  };
  // Wraps a slide id element in an otherwise valid section and list, so the error can come from
  // that element alone.
  auto one = [](const std::string& slides) { return section_list(section("A", kGuid1, slides)); };
  // Children are matched by namespace: x:section has the right local name but counts as foreign,
  // so its list is reported as having no section. For slide ids, 4294967296 is 2^32, one more than
  // an unsigned 32-bit value can hold. White space and a minus sign are refused too, although a
  // leading plus is accepted in SectionsAndRetainedPieces.
  const std::vector<Row> rows = {
      {"self-closing list", "<p14:sectionLst xmlns:p14=\"" + kP14 + "\"/>",
       "missing required element: p14:sectionLst requires p14:section"},
      {"only foreign children", section_list("<x:section xmlns:x=\"urn:x\"/><x:b xmlns:x=\"urn:x\"></x:b>"),
       "missing required element: p14:sectionLst requires p14:section"},
      {"self-closing section", section_list("<p14:section name=\"A\" id=\"" + kGuid1 + "\"/>"),
       "missing required element: p14:section requires p14:sldIdLst"},
      {"section without slide list", section_list("<p14:section name=\"A\"></p14:section>"),
       "missing required element: p14:section requires p14:sldIdLst"},
      {"id without braces", section_list(section("A", "11111111-1111-4111-8111-111111111111", "")),
       "invalid value: section id is not a braced GUID: 11111111-1111-4111-8111-111111111111"},
      {"id with a letter past F", section_list(section("A", "{G1111111-1111-4111-8111-111111111111}", "")),
       "invalid value: section id is not a braced GUID: {G1111111-1111-4111-8111-111111111111}"},
      {"slide id above 32 bits", one("<p14:sldId id=\"4294967296\"/>"), "invalid value: p14:sldId has malformed @id"},
      {"empty slide id", one("<p14:sldId id=\"\"/>"), "invalid value: p14:sldId has malformed @id"},
      {"slide id with white space", one("<p14:sldId id=\" 5\"/>"), "invalid value: p14:sldId has malformed @id"},
      {"negative slide id", one("<p14:sldId id=\"-5\"/>"), "invalid value: p14:sldId has malformed @id"},
      {"slide id missing", one("<p14:sldId/>"), "missing required element: p14:sldId requires @id"},
  };
  for (const auto& row : rows) {
    auto part = read_presentation_part(deck("<p:extLst>" + section_ext(row.list) + "</p:extLst>"));
    // Fatal, because error() may be called only when there is no value. A row that reads
    // successfully therefore ends the test, and the rows after it do not run.
    ASSERT_FALSE(part.has_value()) << row.label;
    EXPECT_EQ(error_text(part.error()), row.message) << row.label;
  }
}

TEST(SectionListRead, TruncatedElements) {
  struct Row {
    const char* label;
    std::string bytes;
    std::string message;
  };
  // The fragments use p14 without declaring it, so the binding has to come from the scope passed
  // in. The list element further down declares p14 itself and is read with no outer bindings.
  const NamespaceBindings scope = {{"p14", kP14}};
  const std::vector<Row> rows = {
      {"section", "<p14:section name=\"A\"><p14:sldIdLst/>", "missing required element: closing p14:section"},
      {"slide list", "<p14:section><p14:sldIdLst><p14:sldId id=\"1\"/>", "missing required element: closing p14:sldIdLst"},
      {"slide id", "<p14:section><p14:sldIdLst><p14:sldId id=\"1\"><x/>", "missing required element: closing p14:sldId"},
  };
  for (const auto& row : rows) {
    auto s = read_section(row.bytes, xml::build_namespace_map(scope));
    ASSERT_FALSE(s.has_value()) << row.label;
    EXPECT_EQ(error_text(s.error()), row.message) << row.label;
  }
  auto list = read_section_list_element("<p14:sectionLst xmlns:p14=\"" + kP14 + "\">", {});
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(error_text(list.error()), "missing required element: closing p14:sectionLst");
}

TEST(SectionListRead, SectionsAndRetainedPieces) {
  // Both p14 and q are bound to the section namespace, so the q:section must be read as a section,
  // while the last p14:section rebinds its prefix and must be skipped. This shows that the
  // namespace decides and not the prefix.
  const std::string list =
      "<p14:sectionLst xmlns:p14=\"" + kP14 + "\" xmlns:q=\"" + kP14 + "\">"
      "<q:section name=\"Q &amp; A\" id=\"{aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee}\" x:name=\"kept\" xmlns:x=\"urn:x\">"
      "<q:sldIdLst>\n  <q:sldId id=\"+257\"/>\n  <q:sldId id=\"256\" a=\"1\"><x:e/></q:sldId>\n</q:sldIdLst>"
      "<!-- after --></q:section>"
      "<p14:section name=\"Empty\"><p14:sldIdLst/></p14:section>"
      "<p14:section xmlns:p14=\"urn:not-p14\"><p14:sldIdLst/></p14:section>"
      "</p14:sectionLst>";
  PresentationPart part = read_ok(deck("<p:extLst>" + section_ext(list) + "</p:extLst>"));
  ASSERT_EQ(part.sections.size(), 2u);  // the section under a rebound p14 is not one
  const PresentationSection& first = part.sections[0];
  EXPECT_EQ(first.name, "Q & A");
  EXPECT_EQ(first.id, "{aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee}");
  // Document order is kept, not numeric order, and "+257" is read as 257.
  EXPECT_EQ(first.slide_ids, (std::vector<std::uint32_t>{257, 256}));
  EXPECT_EQ(first.source_slide_ids, first.slide_ids);
  // The plain name and id attributes move into their fields, while x:name, which has the same
  // local name in another namespace, is retained together with the declaration it needs.
  EXPECT_EQ(first.section_attributes, " x:name=\"kept\" xmlns:x=\"urn:x\"");
  ASSERT_EQ(first.slide_entries.size(), 2u);
  EXPECT_EQ(first.slide_entries[1].attributes, " a=\"1\"");
  EXPECT_EQ(first.slide_entries[1].content, "<x:e/>");
  // White space between slide ids carries the slot of the slide id after it.
  EXPECT_EQ(first.slide_list_fragments,
            (std::vector<SectionFragment>{{"\n  ", 0}, {"\n  ", 1}, {"\n", 2}}));
  // For a section's own children, slot 1 means after the slide list. Slot 2 does not exist there,
  // and write_section refuses it.
  EXPECT_EQ(first.section_fragments, (std::vector<SectionFragment>{{"<!-- after -->", 1}}));
  EXPECT_EQ(part.sections[1].name, "Empty");
  // Reading accepts a section with no id and leaves it unset. edit_section_list is stricter and
  // refuses such a section.
  EXPECT_FALSE(part.sections[1].id.has_value());
  EXPECT_TRUE(part.sections[1].slide_ids.empty());
  ASSERT_TRUE(part.section_list_span.has_value());
  // The span is an offset range into ext_lst, not into the whole part. Its end is exclusive, and
  // it covers the list element from its start tag to its closing tag.
  EXPECT_EQ(part.ext_lst->substr(part.section_list_span->start,
                                 part.section_list_span->end - part.section_list_span->start),
            list);
  // Besides the bindings declared on the list itself, this holds those inherited from the root
  // whose prefix appears in the list text. The root also declares a and r, which are left out.
  EXPECT_EQ(part.section_namespaces, (NamespaceBindings{{"p", kPml}, {"p14", kP14}, {"q", kP14}}));  // "p:" occurs in "http:"
  EXPECT_FALSE(part.sections_edited);
}

TEST(SectionListRead, CandidatePrefixDeclarations) {
  struct Row {
    const char* label;
    std::string section;
    std::string attributes;
  };
  // Covers the prefixes the writer may pick for section elements. A foreign binding of one is
  // retained only where retained markup relies on it. A binding to the p14 namespace itself is
  // dropped at reading, and the writer declares it again if retained content uses it, as the last
  // row of Scenarios shows.
  const std::vector<Row> rows = {
      {"foreign p14m used by a child keeps its declaration",
       "<p14:section xmlns:p14m=\"urn:f\" id=\"" + kGuid1 + "\"><p14m:x/><p14:sldIdLst/></p14:section>",
       " xmlns:p14m=\"urn:f\""},
      {"foreign p14m without a use disappears",
       "<p14:section xmlns:p14m=\"urn:f\" id=\"" + kGuid1 + "\"><p14:sldIdLst/></p14:section>", ""},
      {"p14m bound to p14 disappears",
       "<p14:section xmlns:p14m=\"" + kP14 + "\"><p14m:x/><p14:sldIdLst/></p14:section>", ""},
      {"use inside an element that declares the prefix itself does not count",
       "<p14:section xmlns:p14m=\"urn:f\"><y xmlns:p14m=\"urn:g\"><p14m:x/></y><p14:sldIdLst/></p14:section>", ""},
      {"inherited foreign binding used by an attribute",
       "<p14:section p14model:flag=\"1\"><p14:sldIdLst/></p14:section>", " p14model:flag=\"1\" xmlns:p14model=\"urn:&amp;\""},
  };
  for (const auto& row : rows) {
    // The p14model binding exists only in this outer scope. When an attribute of the section uses
    // it, the declaration is added to the retained attributes so they still resolve elsewhere, and
    // its value is escaped again: "urn:&" becomes "urn:&amp;".
    auto scope = xml::build_namespace_map({{"p14", kP14}, {"p14model", "urn:&"}});
    auto s = read_section(row.section, scope);
    ASSERT_TRUE(s.has_value()) << row.label << ": " << error_text(s.error());
    EXPECT_EQ(s->section_attributes, row.attributes) << row.label;
  }
}

TEST(SectionListRead, PrefixTests) {
  // A declaration matches on the full prefix followed by an equals sign, with white space allowed
  // before that sign. So xmlns:p14m does not declare p14, and a bare xmlns:p14 declares nothing.
  EXPECT_TRUE(declares_prefix(" xmlns:p14=\"x\"", "p14"));
  EXPECT_TRUE(declares_prefix(" xmlns:p14 =\"x\"", "p14"));
  EXPECT_FALSE(declares_prefix(" xmlns:p14m=\"x\"", "p14"));
  EXPECT_FALSE(declares_prefix(" xmlns:p14", "p14"));
  // Element and attribute names count as uses; character data does not. An element that declares
  // the prefix itself hides the uses inside it. The text may run on into the parent's closing tag,
  // as in the third call.
  EXPECT_TRUE(content_uses_prefix("<a><p14m:b/></a>", "p14m"));
  EXPECT_FALSE(content_uses_prefix("<a>p14m:text</a>", "p14m"));
  EXPECT_TRUE(content_uses_prefix("<a b=\"1\" p14m:c=\"2\"/></p14:section>", "p14m"));
  EXPECT_FALSE(content_uses_prefix("<a xmlns:p14m=\"u\"><p14m:b/></a>", "p14m"));
  EXPECT_TRUE(check_braced_guid("{abcdef01-ABCD-4EF0-8abc-0123456789AB}").has_value());
  // The default namespace is kept because the unprefixed element e depends on it; z appears
  // nowhere and is dropped.
  EXPECT_EQ(used_namespace_bindings({{"", "urn:d"}, {"p14", kP14}, {"z", "urn:z"}}, "<p14:sectionLst><e/></p14:sectionLst>"),
            (NamespaceBindings{{"", "urn:d"}, {"p14", kP14}}));
}

// ---------------------------------------------------------------------------
// Editing

TEST(SectionListEdit, Refusals) {
  struct Row {
    const char* label;
    std::vector<PresentationSection> sections;
    std::string message;
  };
  PresentationSection no_id = new_section("A", kGuid1, {});
  no_id.id.reset();
  // A slide repeated within one section gives the same message as one shared by two sections,
  // since both break the rule that a slide id occurs once in the whole list.
  const std::vector<Row> rows = {
      {"no id", {no_id}, "invalid value: section mutation requires an id"},
      {"not a GUID", {new_section("A", "{1}", {})}, "invalid value: section id is not a braced GUID: {1}"},
      {"duplicate id", {new_section("A", kGuid1, {}), new_section("B", kGuid1, {})},
       "invalid value: duplicate section id " + kGuid1},
      {"slide twice in a section", {new_section("A", kGuid1, {256, 256})},
       "invalid value: slide id 256 belongs to more than one section"},
      {"slide in two sections", {new_section("A", kGuid1, {256}), new_section("B", kGuid2, {256})},
       "invalid value: slide id 256 belongs to more than one section"},
      {"unknown slide", {new_section("A", kGuid1, {999})}, "invalid value: unknown section slide id 999"},
  };
  for (const auto& row : rows) {
    PresentationPart part = read_ok(deck(kTwoSections));
    PresentationPart before = part;
    auto edited = edit_section_list(part, row.sections);
    ASSERT_FALSE(edited.has_value()) << row.label;
    EXPECT_EQ(error_text(edited.error()), row.message) << row.label;
    // Compares the entire part with the copy taken before the call: a refused edit must leave the
    // sections, the edited flag and the raw text as they were.
    EXPECT_EQ(part, before) << row.label;
  }
}

TEST(SectionListEdit, AcceptsWhatReadingDoesNotForbid) {
  PresentationPart part = read_ok(deck(kTwoSections));
  std::string lower = kGuid2;
  // The id has 38 characters with its braces, so size() - 2 is index 36, the last hex digit before
  // the closing brace. The edit accepts both ids, which shows that the duplicate check compares
  // exact text.
  lower[lower.size() - 2] = 'a';  // differs from kGuid2 only in letter case
  ASSERT_TRUE(edit_section_list(part, {new_section("A", kGuid2, {258}), new_section("A", lower, {}),
                                       new_section("C", kGuid1, {257, 256})})
                  .has_value());
  EXPECT_TRUE(part.sections_edited);
  PresentationPart again = write_and_reread(part);
  EXPECT_EQ(view(again.sections), (std::vector<SectionView>{{"A", kGuid2, {258}}, {"A", lower, {}},
                                                            {"C", kGuid1, {257, 256}}}));
}

TEST(SectionListEdit, Clearing) {
  struct Row {
    const char* label;
    std::string ext_lst;
    std::string message;   // empty: accepted
    std::string written;   // the p:extLst written after clearing (when accepted)
  };
  // White space around the section does not count as content worth keeping, so this list can be
  // cleared.
  const std::string plain = section_list("\n " + section("A", kGuid1, sld(256)) + "\n");
  // Clearing removes the list element but leaves its p:ext in place, empty. It is refused when the
  // list directly holds something that would be lost: a comment, a foreign declaration, a foreign
  // child, or a character reference, even one that stands for a space. With no list to begin with,
  // clearing succeeds and adds no p:extLst.
  const std::vector<Row> rows = {
      {"only sections and white space", "<p:extLst>" + section_ext(plain) + "</p:extLst>", "",
       "<p:extLst>" + section_ext("") + "</p:extLst>"},
      {"no sections at all", "", "", ""},
      {"comment", "<p:extLst>" + section_ext(section_list("<!-- c -->" + section("A", kGuid1, ""))) + "</p:extLst>",
       "invalid value: cannot clear sections while preserving direct section-list raw payload", ""},
      {"foreign declaration", "<p:extLst>" + section_ext(section_list(section("A", kGuid1, ""), " xmlns:x=\"urn:x\"")) +
                                  "</p:extLst>",
       "invalid value: cannot clear sections while preserving direct section-list raw payload", ""},
      {"foreign child", "<p:extLst>" + section_ext(section_list(section("A", kGuid1, "") + "<x:y xmlns:x=\"urn:x\"/>")) +
                            "</p:extLst>",
       "invalid value: cannot clear sections while preserving direct section-list raw payload", ""},
      {"character reference", "<p:extLst>" + section_ext(section_list(section("A", kGuid1, "") + "&#32;")) + "</p:extLst>",
       "invalid value: cannot clear sections while preserving direct section-list raw payload", ""},
  };
  for (const auto& row : rows) {
    PresentationPart part = read_ok(deck(row.ext_lst));
    PresentationPart before = part;
    auto cleared = edit_section_list(part, {});
    if (!row.message.empty()) {
      ASSERT_FALSE(cleared.has_value()) << row.label;
      EXPECT_EQ(error_text(cleared.error()), row.message) << row.label;
      EXPECT_EQ(part, before) << row.label;
      continue;
    }
    ASSERT_TRUE(cleared.has_value()) << row.label << ": " << error_text(cleared.error());
    std::string written;
    PresentationPart again = write_and_reread(part, &written);
    EXPECT_TRUE(again.sections.empty()) << row.label;
    // The else pairs with this if, because the gtest macros are built to avoid taking over a
    // following else.
    if (row.written.empty()) EXPECT_EQ(written.find("extLst"), std::string::npos) << row.label;
    else EXPECT_NE(written.find(row.written), std::string::npos) << row.label << "\n" << written;
  }
}

TEST(SectionListEdit, RemovingASlideKeepsItsSection) {
  PresentationPart part = read_ok(deck(kTwoSections));
  // What slide removal does: the slide leaves the deck and every section.
  part.slides.entries.pop_back();
  // The section is emptied, not erased: a section may exist without slides, and it must come back
  // with its name and id.
  part.sections[1].slide_ids.clear();
  // Changing the fields directly does not set this flag as edit_section_list does. It has to be
  // set by hand so that the writer regenerates the list and does not copy the original text, in
  // which 258 is still listed.
  part.sections_edited = true;
  PresentationPart again = write_and_reread(part);
  EXPECT_EQ(view(again.sections), (std::vector<SectionView>{{"Intro", kGuid1, {256, 257}}, {"End", kGuid2, {}}}));
  // Slide 258 was in the deck when it was read, but the check uses the current slide entries, so
  // an id removed since then is unknown.
  auto stale = edit_section_list(part, {new_section("A", kGuid1, {258})});
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(error_text(stale.error()), "invalid value: unknown section slide id 258");
}

// ---------------------------------------------------------------------------
// Writing

TEST(SectionListWrite, UnchangedListKeepsItsBytes) {
  // The single quotes, the s prefix, the character reference and the white space are details a
  // regenerated list would not reproduce, so finding this text in the output proves it was copied.
  const std::string odd =
      "<p:extLst>\n <p:ext uri=\"" + kUri + "\"><s:sectionLst xmlns:s=\"" + kP14 + "\" s:extra=\"1\">"
      "<!-- note --><s:section name='A' id=\"" + kGuid1 + "\" zz=\"&#9;\"><s:sldIdLst><s:sldId id=\"256\"/></s:sldIdLst>"
      "</s:section></s:sectionLst></p:ext>\n</p:extLst>";
  PresentationPart part = read_ok(deck(odd));
  ASSERT_EQ(part.sections.size(), 1u);
  std::string written;
  PresentationPart again = write_and_reread(part, &written);
  EXPECT_NE(written.find(odd), std::string::npos) << written;
  EXPECT_EQ(again, part);
}

TEST(SectionListWrite, NewExtensionLists) {
  struct Row {
    const char* label;
    std::string ext_lst;   // as read; empty for none
    std::string expected;  // the p:extLst written once one empty section is set
  };
  // The new section repeats the p14 declaration already made on the list, so a section does not
  // lean on its parent for its prefix. Its empty slide list is written as an open and close pair.
  const std::string fresh =
      "<p:ext uri=\"" + kUri + "\"><p14:sectionLst xmlns:p14=\"" + kP14 + "\"><p14:section xmlns:p14=\"" + kP14 +
      "\" name=\"New\" id=\"" + kGuid3 + "\"><p14:sldIdLst></p14:sldIdLst></p14:section></p14:sectionLst></p:ext>";
  // A self-closing extension list is opened up: the slash goes, while the prefix, the attributes
  // and the white space before the slash stay. Where other extensions exist, the new one comes
  // last, after any trailing white space.
  const std::vector<Row> rows = {
      {"no extension list", "", "<p:extLst>" + fresh + "</p:extLst>"},
      {"self-closing extension list", "<p:extLst />", "<p:extLst >" + fresh + "</p:extLst>"},
      {"self-closing under another prefix", "<pp:extLst xmlns:pp=\"" + kPml + "\"\n/>",
       "<pp:extLst xmlns:pp=\"" + kPml + "\"\n>" + fresh + "</pp:extLst>"},
      {"other extensions", "<p:extLst>" + kGuideExt + "\n</p:extLst>", "<p:extLst>" + kGuideExt + "\n" + fresh + "</p:extLst>"},
  };
  for (const auto& row : rows) {
    PresentationPart part = read_ok(deck(row.ext_lst));
    ASSERT_TRUE(edit_section_list(part, {new_section("New", kGuid3, {})}).has_value()) << row.label;
    std::string written;
    PresentationPart again = write_and_reread(part, &written);
    EXPECT_NE(written.find(row.expected + "</p:presentation>"), std::string::npos) << row.label << "\n" << written;
    EXPECT_EQ(view(again.sections), (std::vector<SectionView>{{"New", kGuid3, {}}})) << row.label;
  }
}

TEST(SectionListWrite, ExtensionListsThatCannotTakeASection) {
  struct Row {
    const char* label;
    std::string ext_lst;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"self-closing without a name", "< />", "invalid value: malformed empty p:extLst"},
      {"no closing tag", "<p:extLst>", "invalid value: p:extLst has no closing tag"},
  };
  for (const auto& row : rows) {
    // Calls the writer directly, since these strings could not come from a well-formed part. With
    // no span there is no list to replace, so the writer has to insert a new extension and needs a
    // usable start tag and closing tag to do so.
    auto out = write_section_list(row.ext_lst, std::nullopt, {new_section("A", kGuid1, {})}, true, {});
    ASSERT_FALSE(out.has_value()) << row.label;
    EXPECT_EQ(error_text(out.error()), row.message) << row.label;
  }
}

TEST(SectionListWrite, Scenarios) {
  struct Row {
    const char* label;
    std::string ext_lst;
    // A plain function pointer, so the lambdas below cannot capture anything. They work on a copy
    // of the part's sections and return the whole new list.
    std::vector<PresentationSection> (*edit)(const PresentationPart&);
    std::vector<SectionView> expected;
    std::vector<std::string> fragments;  // texts the written part must hold
  };
  const std::string odd_name = "a&b<c>d\"e'f";
  // The k attributes and the nested x:c identify the entries for 256 and 258, so a test can tell a
  // retained entry from a freshly written one. The two comments belong to the slots of 257 and
  // 258.
  const std::string reordered_list = section_list(
      section("S", kGuid1, "<p14:sldId id=\"256\" k=\"1\"><x:c xmlns:x=\"urn:x\"/></p14:sldId><!-- before 257 -->" +
                               sld(257) + "<!-- before 258 --><p14:sldId id=\"258\" k=\"3\"/>"));
  const std::vector<Row> rows = {
      {"set", kTwoSections,
       [](const PresentationPart& p) {
         auto s = p.sections;
         s.push_back(new_section("Third", kGuid3, {}));
         // Slide 258 has to leave this section because the new third one takes it; with both
         // holding it, the edit would be refused.
         s[1].slide_ids.clear();
         s[2].slide_ids = {258};
         return s;
       },
       {{"Intro", kGuid1, {256, 257}}, {"End", kGuid2, {}}, {"Third", kGuid3, {258}}},
       {kGuideExt}},
      {"clear", kTwoSections, [](const PresentationPart&) { return std::vector<PresentationSection>{}; }, {},
       {"<p:ext uri=\"" + kUri + "\"></p:ext>" + kGuideExt}},
      {"reorder", kTwoSections,
       [](const PresentationPart& p) {
         auto s = p.sections;
         std::swap(s[0], s[1]);
         // After the swap, index 1 is Intro, so this reverses the slides of the section that was
         // first.
         s[1].slide_ids = {257, 256};
         return s;
       },
       {{"End", kGuid2, {258}}, {"Intro", kGuid1, {257, 256}}},
       {}},
      {"rename with specials", kTwoSections,
       [](const PresentationPart& p) {
         auto s = p.sections;
         // Repeats the text of odd_name because a lambda used as a function pointer cannot capture
         // that local. The two must stay equal.
         s[0].name = "a&b<c>d\"e'f";
         return s;
       },
       {{odd_name, kGuid1, {256, 257}}, {"End", kGuid2, {258}}},
       {"name=\"a&amp;b&lt;c&gt;d&quot;e&apos;f\""}},
      {"reordered slide ids keep entries; comments follow their slides", "<p:extLst>" + section_ext(reordered_list) + "</p:extLst>",
       [](const PresentationPart& p) {
         auto s = p.sections;
         // The comment before 257 loses its slide and moves on to the next one in source order
         // that is still present, 258. Since 258 is now written first, both comments stand ahead
         // of it, and 256 follows with its attribute and child intact.
         s[0].slide_ids = {258, 256};  // 257 removed
         return s;
       },
       {{"S", kGuid1, {258, 256}}},
       {"<!-- before 257 --><!-- before 258 --><p14:sldId id=\"258\" k=\"3\"/><p14:sldId id=\"256\" k=\"1\"><x:c "
        "xmlns:x=\"urn:x\"/></p14:sldId></p14:sldIdLst>"}},
      {"comment before the last slide id goes to the end when it is removed",
       "<p:extLst>" + section_ext(reordered_list) + "</p:extLst>",
       [](const PresentationPart& p) {
         auto s = p.sections;
         // Neither 257 nor 258 remains, so both comments have no later slide to attach to and are
         // written at the end of the slide list, in their original order.
         s[0].slide_ids = {256};
         return s;
       },
       {{"S", kGuid1, {256}}},
       {"</p14:sldId><!-- before 257 --><!-- before 258 --></p14:sldIdLst>"}},
      {"added slide id without an entry", kTwoSections,
       [](const PresentationPart& p) {
         auto s = p.sections;
         // Slide 257 comes over from the other section. This section has no source entry for it,
         // so a plain p14:sldId is written.
         s[1].slide_ids = {258, 257};
         s[0].slide_ids = {256};
         return s;
       },
       {{"Intro", kGuid1, {256}}, {"End", kGuid2, {258, 257}}},
       {"<p14:sldId id=\"258\"/><p14:sldId id=\"257\"/></p14:sldIdLst>"}},
      {"foreign p14 prefix on a section",
       "<p:extLst>" + section_ext(section_list("<p14:section name=\"F\" id=\"" + kGuid1 +
                                               "\"><p14:sldIdLst xmlns:p14=\"" + kP14 + "\"/><f:x xmlns:f=\"urn:f\" "
                                               "xmlns:p14=\"urn:foreign\"><p14:y/></f:x></p14:section>")) +
           "</p:extLst>",
       [](const PresentationPart& p) {
         auto s = p.sections;
         s[0].name = "G";
         // Binds p14 to a foreign namespace on the section element itself, so the writer cannot
         // use that prefix for its own elements there. It turns to p14m for the section, the slide
         // list and the slide ids, and keeps the foreign binding for p14:tag.
         s[0].section_attributes += " xmlns:p14=\"urn:foreign\" p14:tag=\"1\"";
         s[0].slide_ids = {256};
         return s;
       },
       {{"G", kGuid1, {256}}},
       {"<p14m:section xmlns:p14m=\"" + kP14 + "\" name=\"G\" id=\"" + kGuid1 +
        "\" xmlns:p14=\"urn:foreign\" p14:tag=\"1\"><p14m:sldIdLst><p14m:sldId id=\"256\"/></p14m:sldIdLst><f:x"}},
      {"p14-bound p14m used by retained content stays declared",
       "<p:extLst>" + section_ext(section_list("<p14m:section xmlns:p14m=\"" + kP14 + "\" name=\"M\" id=\"" + kGuid1 +
                                               "\"><p14m:sldIdLst><p14m:sldId id=\"256\"><p14m:ext/></p14m:sldId>"
                                               "</p14m:sldIdLst><p14m:extLst/></p14m:section>")) +
           "</p:extLst>",
       [](const PresentationPart& p) {
         auto s = p.sections;
         // The rebuilt section uses p14, but the retained p14m:ext and p14m:extLst are copied with
         // their old prefix, so the written start tag must also declare p14m.
         s[0].name = "N";
         return s;
       },
       {{"N", kGuid1, {256}}},
       {"<p14:section xmlns:p14=\"" + kP14 + "\" name=\"N\" id=\"" + kGuid1 + "\" xmlns:p14m=\"" + kP14 + "\">"}},
  };
  for (const auto& row : rows) {
    PresentationPart part = read_ok(deck(row.ext_lst));
    auto edited = edit_section_list(part, row.edit(part));
    ASSERT_TRUE(edited.has_value()) << row.label << ": " << error_text(edited.error());
    std::string written;
    PresentationPart again = write_and_reread(part, &written);
    EXPECT_EQ(view(again.sections), row.expected) << row.label << "\n" << written;
    for (const auto& text : row.fragments)
      EXPECT_NE(written.find(text), std::string::npos) << row.label << ": " << text << "\n" << written;
    // The regenerated list is stable: written again, it reads the same and writes the same bytes.
    std::string second;
    // A part just read back is marked as unedited and would be written by copying its text.
    // Setting the flag forces a real regeneration, and the same is done for the third part.
    again.sections_edited = true;
    PresentationPart third = write_and_reread(again, &second);
    EXPECT_EQ(view(third.sections), row.expected) << row.label;
    third.sections_edited = true;
    std::string third_bytes;
    write_and_reread(third, &third_bytes);
    // Compares the second and third writes, both of which regenerate a list the writer itself
    // produced.
    EXPECT_EQ(third_bytes, second) << row.label;
  }
}

TEST(SectionListWrite, PrefixChoice) {
  struct Row {
    std::string text;
    std::string preferred;
    std::string expected;  // empty: refused
  };
  // The preferred prefix is tried first, then p14, p14m and p14model in that order, skipping those
  // the text declares. With p14 and p14m taken the result is p14model; with all three taken the
  // choice is refused. The space in "xmlns:p14m =" does not hide that declaration.
  const std::vector<Row> rows = {
      {"", "p14", "p14"},
      {" xmlns:p14=\"u\"", "p14", "p14m"},
      {" xmlns:p14m=\"u\"", "p14m", "p14"},
      {" xmlns:p14=\"u\" xmlns:p14m =\"v\"", "p14", "p14model"},
      {" xmlns:p14=\"u\" xmlns:p14m=\"v\" xmlns:p14model=\"w\"", "p14", ""},
  };
  for (const auto& row : rows) {
    auto p = choose_section_prefix(row.text, row.preferred);
    if (row.expected.empty()) {
      ASSERT_FALSE(p.has_value()) << row.text;
      EXPECT_EQ(error_text(p.error()), "invalid value: no unshadowed section model prefix is available");
    } else {
      ASSERT_TRUE(p.has_value()) << row.text;
      EXPECT_EQ(*p, row.expected) << row.text;
    }
  }
}

TEST(SectionListWrite, RefusesWhatItCannotWrite) {
  PresentationSection s = new_section("A", kGuid1, {});
  // A section's retained children can stand before its slide list (slot 0) or after it (slot 1).
  // An unknown slot is an error, so the content is not silently lost.
  s.section_fragments.push_back(SectionFragment{"<x/>", 2});
  std::string out;
  auto written = write_section(out, s);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(error_text(written.error()), "invalid value: retained p14:section child at unknown slot 2");
  // The hex escape ends after 01 because n is not a hex digit. The control character is the fourth
  // one counting from 1, which is the position the message reports.
  PresentationSection control = new_section(std::string("bad\x01name"), kGuid1, {});
  written = write_section(out, control);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(error_text(written.error()),
            "invalid value: section name holds U+0001 at character 4, a character XML 1.0 cannot carry");
}

}  // namespace
}  // namespace sections_test
}  // namespace kavlo::pml
