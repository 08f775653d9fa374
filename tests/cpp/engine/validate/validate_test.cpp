// Validation of decks built from the default template, each broken in one
// place: the kind and the exact message of every finding, the grouping and
// order of the result, and the corner cases of each check.
#include "engine/validate/validate.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/document/default_template.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "typed_tree.h"
#include "opc/package.h"
#include "opc/package_io.h"

namespace kavlo::engine {
namespace validate_test {
namespace {

// Written out here rather than taken from the library, so a wrong constant there shows.
const std::string kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kSlideType = kRelNs + "/slide";
const std::string kSlideLayoutType = kRelNs + "/slideLayout";
const std::string kNotesSlideType = kRelNs + "/notesSlide";
const std::string kImageType = kRelNs + "/image";
const std::string kHyperlinkType = kRelNs + "/hyperlink";
const std::string kChartType = kRelNs + "/chart";
// The video type lies outside kRelNs, so a check that went by that prefix would miss it. The
// relationship table uses it next to types such as urn:x/audio to show that the last segment of a
// type decides.
const std::string kVideoType = "http://schemas.microsoft.com/office/2007/relationships/video";
const std::string kThemeType = kRelNs + "/theme";
const std::string kPml = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string kDml = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
const std::string kChartUri = "http://schemas.openxmlformats.org/drawingml/2006/chart";
const std::string kTableUri = "http://schemas.openxmlformats.org/drawingml/2006/table";
const std::string kSlideContentType = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";
const std::string kNotesContentType = "application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml";

const std::string kMain = "/ppt/presentation.xml";
const std::string kMaster = "/ppt/slideMasters/slideMaster1.xml";
const std::string kLayout2 = "/ppt/slideLayouts/slideLayout2.xml";
const std::string kSlide1 = "/ppt/slides/slide1.xml";

// --- Shape tree children

std::string sp(std::string_view id, std::string_view nv_pr = "", std::string_view tail = "") {
  // The id goes in without escaping, and the tables count on that: a row can pass an empty text, a
  // sign, a tab or a character reference and see what the reader makes of it. nv_pr takes a
  // placeholder, tail a text body after the shape properties.
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::string(id) + "\" name=\"Shape\"/><p:cNvSpPr/><p:nvPr>" +
         std::string(nv_pr) + "</p:nvPr></p:nvSpPr><p:spPr/>" + std::string(tail) + "</p:sp>";
}
// The attributes text has to begin with a space, since it is joined straight to the element name.
std::string ph(std::string_view attributes) { return "<p:ph" + std::string(attributes) + "/>"; }
const std::string kEmptyBody = "<p:txBody><a:bodyPr/><a:lstStyle/></p:txBody>";
const std::string kOneParagraph = "<p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody>";

std::string pic(std::string_view id, std::string_view nv_pr = "", std::string_view embed = "") {
  // With embed left empty the blip has no r:embed at all, so a picture made for an id or
  // placeholder row needs no relationship and raises no dangling one.
  std::string blip = embed.empty() ? "<a:blip/>" : "<a:blip r:embed=\"" + std::string(embed) + "\"/>";
  return "<p:pic><p:nvPicPr><p:cNvPr id=\"" + std::string(id) + "\" name=\"Picture\"/><p:cNvPicPr/><p:nvPr>" +
         std::string(nv_pr) + "</p:nvPr></p:nvPicPr><p:blipFill>" + blip + "</p:blipFill><p:spPr/></p:pic>";
}
std::string frame(std::string_view id, std::string_view uri, std::string_view nv_pr = "") {
  // The payload element is in a namespace of its own, so the uri is what tells a chart frame from
  // a table frame. That matters inside alternate content, where a chart frame lends its id to the
  // wrapper and a table frame does not.
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"" + std::string(id) +
         "\" name=\"Frame\"/><p:cNvGraphicFramePr/><p:nvPr>" + std::string(nv_pr) +
         "</p:nvPr></p:nvGraphicFramePr><p:xfrm/><a:graphic><a:graphicData uri=\"" + std::string(uri) +
         "\"><x:payload xmlns:x=\"urn:payload\"/></a:graphicData></a:graphic></p:graphicFrame>";
}
std::string connector(std::string_view id) {
  return "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"" + std::string(id) +
         "\" name=\"Line\"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr/></p:cxnSp>";
}
std::string group(std::string_view id, std::string_view children) {
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::string(id) +
         "\" name=\"Group\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" + std::string(children) +
         "</p:grpSp>";
}
std::string alternate(std::string_view choice, std::optional<std::string_view> fallback) {
  // mc is declared on the element itself because slide_xml binds a, r and p alone. A missing
  // fallback leaves the Fallback element out, whereas an empty text would write an empty one.
  std::string out = "<mc:AlternateContent xmlns:mc=\"" + kMc + "\"><mc:Choice Requires=\"p14\">" +
                    std::string(choice) + "</mc:Choice>";
  if (fallback) out += "<mc:Fallback>" + std::string(*fallback) + "</mc:Fallback>";
  return out + "</mc:AlternateContent>";
}

std::string slide_xml(std::string_view children, std::string_view root_id = "1") {
  // The tree root is itself a group header with an id, 1 by default, so a shape with id 1 clashes
  // with it. The prefixes a, r and p are bound here, and the fragments from the helpers above do
  // not parse without them.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<p:sld xmlns:a=\"" + kDml + "\" xmlns:r=\"" +
         kRelNs + "\" xmlns:p=\"" + kPml + "\"><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"" +
         std::string(root_id) + "\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
         std::string(children) + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
}

// --- The deck: the embedded template, with slides and breakage added.

class TemplateDeck {
 public:
  // The deck keeps the template package and, apart from it, the text of the main part, which
  // presentation_xml fills in at load time. A constructor cannot use the fatal ASSERT macros,
  // because they return a value expression, so each step checks its result before using it.
  TemplateDeck() {
    auto read = opc::read_package_from_slice(default_template_bytes());
    EXPECT_TRUE(read.has_value());
    if (read) package = std::move(*read);
    const base::SharedBytes* main = package.part_bytes(kMain);
    EXPECT_NE(main, nullptr);
    if (main != nullptr) presentation = std::string(main->view());
  }

  // Adds slide n (from 1) holding `children`; its id is 255 + n unless given.
  std::string add_slide(std::string_view children, std::optional<std::uint32_t> id = std::nullopt,
                        bool with_layout = true, std::string_view root_id = "1") {
    // Part name, relationship id and slide id follow from the number of slides added so far. The
    // first slide is slide1.xml with rId101 and id 256, the second slide2.xml with rId102 and id
    // 257. An explicit id replaces just the last of these. Relationship ids from 101 up keep away
    // from those of the template, such as rId5 for the theme.
    const std::string n = std::to_string(slide_list.size() + 1);
    const std::string name = "/ppt/slides/slide" + n + ".xml";
    package.set_part_bytes(name, slide_xml(children, root_id));
    package.content_types.set_content_type_override(name, kSlideContentType);
    const std::string rid = "rId" + std::to_string(100 + slide_list.size() + 1);
    rel(kMain, rid, kSlideType, "slides/slide" + n + ".xml");
    // Without this relationship the slide raises a missing_layout_rel finding, which one kind row
    // asks for. It takes the id rId1, so rows number their own slide relationships from rId2 on.
    if (with_layout) rel(name, "rId1", kSlideLayoutType, "../slideLayouts/slideLayout2.xml");
    slide_list.emplace_back(id.value_or(static_cast<std::uint32_t>(255 + slide_list.size() + 1)), rid);
    return name;
  }

  TemplateDeck& rel(const std::string& source, std::string id, std::string type, std::string target,
                    std::optional<std::string> mode = std::nullopt) {
    // A source of / stands for the package's own relationships, which are held apart from those of
    // parts. Another source need not be an existing part: rows use names such as /ppt/ghost.xml to
    // get relationships without a part.
    opc::Relationship r{std::move(id), std::move(type), std::move(target), std::move(mode)};
    if (source == "/") package.package_relationships.relationships.push_back(std::move(r));
    else package.relationship_set_entry(source).relationships.push_back(std::move(r));
    return *this;
  }
  void drop_rels(const std::string& source, const std::function<bool(const opc::Relationship&)>& which) {
    // The source must already have relationships, or the ASSERT records a failure and leaves the
    // function before the null pointer is used.
    opc::RelationshipSet* set = package.relationship_set_mut(source);
    ASSERT_NE(set, nullptr);
    set->relationships.erase_if(which);
  }
  void part(const std::string& name, std::string bytes) { package.set_part_bytes(name, std::move(bytes)); }
  // The slide-layout relationship of the first slide.
  opc::Relationship& first_layout_rel() {
    // A reference has to be returned even after a failure, so this static stands in then.
    // ADD_FAILURE runs before it is handed out, so a test cannot pass by way of it.
    static opc::Relationship none;
    opc::RelationshipSet* set = package.relationship_set_mut(kSlide1);
    EXPECT_NE(set, nullptr);
    if (set != nullptr)
      for (std::size_t i = 0; i < set->relationships.size(); ++i)
        if (set->relationships[i].type == kSlideLayoutType) return set->relationships.at_mut(i);
    ADD_FAILURE() << "no layout relationship";
    return none;
  }

  // The presentation part with the slide list and `custom_shows` in place.
  std::string presentation_xml() const {
    std::string list = "<p:sldIdLst>";
    for (const auto& [id, rid] : slide_list)
      list += "<p:sldId id=\"" + std::to_string(id) + "\" r:id=\"" + rid + "\"/>";
    list += "</p:sldIdLst>";
    std::string out = presentation;
    // The template holds the empty slide list as a single element, which is exchanged for the
    // built one. Custom shows go in right before defaultTextStyle, which PresentationML orders
    // after them; with none, nothing is inserted.
    replace(out, "<p:sldIdLst/>", list);
    if (!custom_shows.empty()) replace(out, "<p:defaultTextStyle>", custom_shows + "<p:defaultTextStyle>");
    return out;
  }

  Presentation load() const {
    // Loading works on a copy, so one deck can be loaded several times and the results compared. A
    // deck that does not open records a failure and yields an empty Presentation rather than
    // ending the test.
    opc::Package copy = package;
    copy.set_part_bytes(kMain, presentation_xml());
    auto doc = load_presentation_model(std::move(copy));
    if (doc) return std::move(*doc);
    ADD_FAILURE() << "deck does not load: " << doc.error().message();
    return Presentation{};
  }

  opc::Package package;
  std::string presentation;
  std::vector<std::pair<std::uint32_t, std::string>> slide_list;  // (id, r:id)
  std::string custom_shows;

 private:
  static void replace(std::string& text, std::string_view from, std::string_view to) {
    // Just the first occurrence is replaced. When the text is missing, the ASSERT returns from
    // this helper alone, so the caller goes on with the text as it was and the test is marked
    // failed.
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
};

using Finding = std::pair<std::string, std::string>;  // (kind, message)

std::vector<Finding> findings(const Presentation& doc) {
  std::vector<Finding> out;
  for (const ValidationIssue& issue : validate(doc)) out.emplace_back(std::string(issue.kind()), issue.message());
  return out;
}

std::vector<std::string> issue_messages(const Presentation& doc) {
  std::vector<std::string> out;
  for (const ValidationIssue& issue : validate(doc)) out.push_back(issue.message());
  return out;
}

std::string custom_show(std::string_view references) {
  return "<p:custShowLst><p:custShow name=\"Show\" id=\"0\"><p:sldLst>" + std::string(references) +
         "</p:sldLst></p:custShow></p:custShowLst>";
}

// --- Clean decks

TEST(Validate, TemplateDeckHasNoIssues) {
  // This is the baseline for the tables: as the bare template raises nothing, a finding in another
  // test comes from what that test added.
  TemplateDeck deck;
  EXPECT_EQ(findings(deck.load()), std::vector<Finding>{});
}

TEST(Validate, DeckWithSlidesShapesAndNotesHasNoIssues) {
  TemplateDeck deck;
  // Shape ids run from 2 to 8 over shapes, a group with its children, a connector and a frame,
  // clear of the root's 1. The title placeholder has no idx, so it cannot clash with idx 1. The
  // picture uses rId2, so that relationship is not left unreferenced.
  deck.add_slide(sp("2", ph(" type=\"title\""), kOneParagraph) + sp("3", ph(" idx=\"1\""), kOneParagraph) +
                 group("4", sp("5") + pic("6", "", "rId2")) + connector("7") + frame("8", kTableUri));
  deck.rel(kSlide1, "rId2", kImageType, "../media/image1.jpeg");
  deck.part("/ppt/media/image1.jpeg", "\xFF\xD8\xFF");
  deck.part("/ppt/notesSlides/notesSlide1.xml",
            "<p:notes xmlns:a=\"" + kDml + "\" xmlns:r=\"" + kRelNs + "\" xmlns:p=\"" + kPml +
                "\"><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                "</p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld></p:notes>");
  deck.package.content_types.set_content_type_override("/ppt/notesSlides/notesSlide1.xml", kNotesContentType);
  deck.rel(kSlide1, "rId3", kNotesSlideType, "../notesSlides/notesSlide1.xml");
  deck.rel("/ppt/notesSlides/notesSlide1.xml", "rId1", kSlideType, "../slides/slide1.xml");
  // Shape id 2 and placeholder idx 1 occur on the first slide as well; neither is a clash, because
  // both checks are made per slide.
  deck.add_slide(sp("2", ph(" idx=\"1\"")));
  deck.custom_shows = custom_show("<p:sld r:id=\"rId101\"/><p:sld r:id=\"rId102\"/>");
  EXPECT_EQ(findings(deck.load()), std::vector<Finding>{});
}

// --- One fixture per kind, in kind order

struct KindRow {
  const char* name;
  // Must raise exactly one finding on a fresh deck, so whatever it adds has to satisfy the other
  // checks.
  std::function<void(TemplateDeck&)> build;
  Finding expected;
};

// A theme whose reader refuses it (no theme elements).
const std::string kDamagedTheme =
    "DamagedPart { part: \"/ppt/theme/theme1.xml\", message: \"DrawingML theme requires themeElements\" }";

// Position matters: OneFixturePerKind compares a row's index here with the index of the variant
// its finding holds. A new kind therefore needs its row at the same place as its alternative in
// ValidationIssue.
const KindRow kKindRows[] = {
    {"duplicate_shape_id", [](TemplateDeck& d) { d.add_slide(sp("4") + sp("4")); },
     {"duplicate_shape_id", "DuplicateShapeId { slide: 0, id: 4 }"}},
    {"invalid_shape_id", [](TemplateDeck& d) { d.add_slide(sp("x7")); },
     {"invalid_shape_id", "InvalidShapeId { slide: 0, id: \"x7\" }"}},
    {"slide_id_out_of_range", [](TemplateDeck& d) { d.add_slide("", 255); },
     {"slide_id_out_of_range", "SlideIdOutOfRange { slide: 0, id: 255 }"}},
    {"duplicate_slide_id",
     [](TemplateDeck& d) {
       // 300 lies inside the allowed range, so the repeat is the one thing to report, and two
       // entries with the same id give a single finding.
       d.add_slide("", 300);
       d.add_slide("", 300);
     },
     {"duplicate_slide_id", "DuplicateSlideId { id: 300 }"}},
    {"missing_content_type_override", [](TemplateDeck& d) { d.part("/ppt/custom/data.xyz", "data"); },
     {"missing_content_type_override", "MissingContentTypeOverride { part: \"/ppt/custom/data.xyz\" }"}},
    {"dangling_relationship", [](TemplateDeck& d) { d.add_slide(pic("2", "", "rId9")); },
     {"dangling_relationship",
      "DanglingRelationship { part: \"/ppt/slides/slide1.xml\", r_id: \"rId9\", target: \"rId9\" }"}},
    {"unreachable_relationship_target",
     [](TemplateDeck& d) { d.rel("/", "rId9", kRelNs + "/custom-properties", "docProps/custom.xml"); },
     {"unreachable_relationship_target",
      "UnreachableRelationshipTarget { part: \"/\", target: \"/docProps/custom.xml\" }"}},
    {"empty_text_body", [](TemplateDeck& d) { d.add_slide(sp("2", "", kEmptyBody)); },
     {"empty_text_body", "EmptyTextBody { slide: 0, shape: 0 }"}},
    {"duplicate_placeholder_idx",
     [](TemplateDeck& d) { d.add_slide(sp("2", ph(" type=\"body\" idx=\"1\"")) + sp("3", ph(" idx=\"1\""))); },
     {"duplicate_placeholder_idx", "DuplicatePlaceholderIdx { slide: 0, idx: 1 }"}},
    {"orphan_media", [](TemplateDeck& d) { d.part("/ppt/media/image5.jpeg", "\xFF\xD8\xFF"); },
     {"orphan_media", "OrphanMedia { part: \"/ppt/media/image5.jpeg\" }"}},
    {"custom_show_reference",
     [](TemplateDeck& d) {
       d.add_slide("");
       // rId5 is the theme: a relationship of the part, but no slide.
       d.custom_shows = custom_show("<p:sld r:id=\"rId101\"/><p:sld r:id=\"rId5\"/>");
     },
     {"custom_show_reference", "CustomShowReference { slide_id: 5 }"}},
    {"missing_layout_rel", [](TemplateDeck& d) { d.add_slide("", std::nullopt, false); },
     {"missing_layout_rel", "MissingLayoutRel { slide: 0 }"}},
    {"missing_theme_rel",
     [](TemplateDeck& d) { d.drop_rels(kMaster, [](const opc::Relationship& r) { return r.type == kThemeType; }); },
     {"missing_theme_rel", "MissingThemeRel { master: 0 }"}},
    {"invalid_signature_structure",
     [](TemplateDeck& d) {
       // The image is the target of the relationship, so it is neither unreferenced media nor a
       // missing target. What remains is a signature relationship hanging on the package itself,
       // and that yields the structure finding.
       d.part("/ppt/media/image7.jpeg", "\xFF\xD8\xFF");
       d.rel("/", "rId8", "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/signature",
             "ppt/media/image7.jpeg");
     },
     {"invalid_signature_structure",
      "SignatureStructure { message: \"inventory embedded content failed: /: digital-signature relationship is "
      "outside an origin part\" }"}},
    {"damaged_part",
     [](TemplateDeck& d) {
       // The theme part stays in place and linked, so the relationship checks have nothing to
       // report; it is the reading of its content that goes wrong.
       d.part("/ppt/theme/theme1.xml",
              "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\"/>");
     },
     {"damaged_part", kDamagedTheme}},
    {"duplicate_master_or_layout_id",
     [](TemplateDeck& d) {
       // The first layout takes the master's id.
       std::string master(d.package.part_bytes(kMaster)->view());
       // The searched text is 15 characters long, namely 4 for the start of the attribute, 10
       // digits and the closing quote, and that is the count passed to replace. 2147483648 is the
       // id the master already has.
       const std::size_t at = master.find("id=\"2147483649\"");
       ASSERT_NE(at, std::string::npos);
       master.replace(at, 15, "id=\"2147483648\"");
       d.part(kMaster, master);
     },
     {"duplicate_master_or_layout_id", "DuplicateMasterOrLayoutId { id: 2147483648 }"}},
};

TEST(Validate, OneFixturePerKind) {
  // Fails as soon as the number of kinds and the number of rows differ, before a row is run.
  ASSERT_EQ(std::size(kKindRows), ValidationIssue::kKindCount);
  for (std::size_t i = 0; i < std::size(kKindRows); ++i) {
    const KindRow& row = kKindRows[i];
    SCOPED_TRACE(row.name);
    TemplateDeck deck;
    row.build(deck);
    const Presentation doc = deck.load();
    const std::vector<ValidationIssue> issues = validate(doc);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].value.index(), i);
    EXPECT_EQ(std::string(issues[0].kind()), row.expected.first);
    EXPECT_EQ(issues[0].message(), row.expected.second);
  }
}

// Every fixture at once: the result is grouped by kind in kind order, though
// the checks meet the kinds in another order, and it is the same every run.
TEST(Validate, AllKindsTogetherComeInKindOrderAndStable) {
  TemplateDeck deck;
  for (const KindRow& row : kKindRows) {
    // Rows that add slides would renumber each other; keep them apart.
    if (std::string_view(row.name) == "duplicate_slide_id" || std::string_view(row.name) == "slide_id_out_of_range")
      continue;
    // The rows left share one deck, so their slides pile up. Messages count slides from 0 and part
    // names from 1: the dangling row adds the third slide, seen as slide3.xml, and the empty body
    // sits on the fourth, reported as slide 3.
    row.build(deck);
  }
  // Slide 0 from the duplicate-shape row, slide 1 from the invalid-id row;
  // the others follow.
  const std::vector<Finding> expected = {
      {"duplicate_shape_id", "DuplicateShapeId { slide: 0, id: 4 }"},
      {"invalid_shape_id", "InvalidShapeId { slide: 1, id: \"x7\" }"},
      {"missing_content_type_override", "MissingContentTypeOverride { part: \"/ppt/custom/data.xyz\" }"},
      {"dangling_relationship",
       "DanglingRelationship { part: \"/ppt/slides/slide3.xml\", r_id: \"rId9\", target: \"rId9\" }"},
      {"unreachable_relationship_target",
       "UnreachableRelationshipTarget { part: \"/\", target: \"/docProps/custom.xml\" }"},
      {"empty_text_body", "EmptyTextBody { slide: 3, shape: 0 }"},
      {"duplicate_placeholder_idx", "DuplicatePlaceholderIdx { slide: 4, idx: 1 }"},
      {"orphan_media", "OrphanMedia { part: \"/ppt/media/image5.jpeg\" }"},
      {"custom_show_reference", "CustomShowReference { slide_id: 5 }"},
      {"missing_layout_rel", "MissingLayoutRel { slide: 6 }"},
      {"missing_theme_rel", "MissingThemeRel { master: 0 }"},
      {"invalid_signature_structure",
       "SignatureStructure { message: \"inventory embedded content failed: /: digital-signature relationship is "
       "outside an origin part\" }"},
      {"damaged_part", kDamagedTheme},
      {"duplicate_master_or_layout_id", "DuplicateMasterOrLayoutId { id: 2147483648 }"},
  };
  const Presentation doc = deck.load();
  const std::vector<Finding> first = findings(doc);
  EXPECT_EQ(first, expected);
  // Two runs on one document and a run on a newly loaded one must agree, which an order taken from
  // a hash container would not ensure.
  EXPECT_EQ(findings(doc), first);
  EXPECT_EQ(findings(deck.load()), first);
}

// --- Shape trees

struct TreeRow {
  const char* name;
  std::string children;
  std::vector<std::string> expected;  // messages
  // Last and defaulted, so most rows leave it out. It is pasted raw into the id attribute of the
  // root header, and one row uses that to close the attribute and open a second p:cNvPr with id 7.
  // The last header wins, so shape 7 clashes while shape 1 does not.
  std::string root_id = "1";
};

// An id is reported once per repeat, so three shapes with id 4 give two findings, and four
// children with id 3 give three. The root's id counts as taken: a shape with id 1 clashes with a
// root of 1, but not when the root reads 1x, which claims nothing and is not reported either.
const std::vector<TreeRow>& tree_rows() {
  // Ids are read as unsigned 32-bit numbers. A plus sign and leading zeros are accepted, so +7 and
  // 007 are both 7, and 4294967295 is the largest. An empty text, -1, a leading blank or
  // 4294967296 is invalid, reported for each shape and never as a duplicate. The tab in one row
  // comes back as a space, because XML normalizes white space in attribute values.
  static const std::vector<TreeRow> rows = {
      {"two shapes with one id", sp("4") + sp("4"), {"DuplicateShapeId { slide: 0, id: 4 }"}},
      {"three shapes with one id: two findings",
       sp("4") + sp("4") + pic("4"),
       {"DuplicateShapeId { slide: 0, id: 4 }", "DuplicateShapeId { slide: 0, id: 4 }"}},
      {"a shape repeating the root id", sp("1"), {"DuplicateShapeId { slide: 0, id: 1 }"}},
      {"the root itself is never reported", sp("4"), {}, "3"},
      {"a root without a readable id claims none", sp("1"), {}, "1x"},
      {"every kind of child takes part",
       connector("3") + frame("3", kTableUri) + group("3", "") + pic("3"),
       {"DuplicateShapeId { slide: 0, id: 3 }", "DuplicateShapeId { slide: 0, id: 3 }",
        "DuplicateShapeId { slide: 0, id: 3 }"}},
      {"ids inside groups", group("2", sp("3") + group("4", sp("3"))), {"DuplicateShapeId { slide: 0, id: 3 }"}},
      {"ids read with sign and zeros", sp("+7") + sp("007"), {"DuplicateShapeId { slide: 0, id: 7 }"}},
      {"ids written as references", sp("&#55;") + sp("7"), {"DuplicateShapeId { slide: 0, id: 7 }"}},
      {"unreadable ids are invalid, never duplicates",
       sp("") + sp("") + sp("-1") + sp("-1") + sp("4294967296") + sp("4294967296") + sp(" 5") + sp(" 5"),
       {"InvalidShapeId { slide: 0, id: \"\" }", "InvalidShapeId { slide: 0, id: \"\" }",
        "InvalidShapeId { slide: 0, id: \"-1\" }", "InvalidShapeId { slide: 0, id: \"-1\" }",
        "InvalidShapeId { slide: 0, id: \"4294967296\" }", "InvalidShapeId { slide: 0, id: \"4294967296\" }",
        "InvalidShapeId { slide: 0, id: \" 5\" }", "InvalidShapeId { slide: 0, id: \" 5\" }"}},
      {"invalid ids of every kind of child, in groups too",
       connector("x") + frame("y", kTableUri) + group("z", pic("\t")) + sp("4"),
       {"InvalidShapeId { slide: 0, id: \"x\" }", "InvalidShapeId { slide: 0, id: \"y\" }",
        "InvalidShapeId { slide: 0, id: \"z\" }", "InvalidShapeId { slide: 0, id: \" \" }"}},
      {"largest id", sp("4294967295") + sp("4294967295"), {"DuplicateShapeId { slide: 0, id: 4294967295 }"}},
      {"chart choice frame id clashes with its fallback",
       alternate(frame("5", kChartUri), pic("5")),
       {"DuplicateShapeId { slide: 0, id: 5 }"}},
      {"table choice frame gives the wrapper no id", alternate(frame("5", kTableUri), pic("5")), {}},
      {"alternate content counted before its fallback",
       sp("2") + alternate(frame("3", kChartUri), sp("4", "", kEmptyBody)),
       {"EmptyTextBody { slide: 0, shape: 2 }"}},
      {"second choice with a chart wins",
       "<mc:AlternateContent xmlns:mc=\"" + kMc + "\"><mc:Choice Requires=\"a\">" + frame("8", kTableUri) +
           "</mc:Choice><mc:Choice Requires=\"b\">" + frame("9", kChartUri) + "</mc:Choice><mc:Fallback>" + sp("9") +
           sp("8") + "</mc:Fallback></mc:AlternateContent>",
       {"DuplicateShapeId { slide: 0, id: 9 }"}},
      {"first of two chart frames in one choice wins",
       alternate(frame("8", kChartUri) + frame("9", kChartUri), sp("9") + sp("8")),
       {"DuplicateShapeId { slide: 0, id: 8 }"}},
      {"the last p:cNvPr of a group header names the group",
       sp("1") + sp("7"), {"DuplicateShapeId { slide: 0, id: 7 }"}, "1\" name=\"\"/><p:cNvPr id=\"7"},
      {"alternate content without fallback", alternate(frame("5", kChartUri), std::nullopt) + sp("5"),
       {"DuplicateShapeId { slide: 0, id: 5 }"}},
      {"group children numbered before the group's next sibling",
       group("2", sp("3", "", kOneParagraph) + sp("4", "", kEmptyBody)) + sp("5", "", kEmptyBody),
       {"EmptyTextBody { slide: 0, shape: 2 }", "EmptyTextBody { slide: 0, shape: 3 }"}},
      {"text body with body properties only has no paragraph", sp("2", "", "<p:txBody><a:bodyPr/></p:txBody>"),
       {"EmptyTextBody { slide: 0, shape: 0 }"}},
      {"a shape without a text body is not empty", sp("2"), {}},
      {"only DrawingML paragraphs count",
       sp("2", "", "<p:txBody><a:bodyPr/><p:p/><x:p xmlns:x=\"urn:x\"/></p:txBody>") +
           sp("3", "", "<p:txBody><a:bodyPr/><d:p xmlns:d=\"" + kDml + "\"/></p:txBody>"),
       {"EmptyTextBody { slide: 0, shape: 0 }"}},
      {"paragraphs nested deeper do not count",
       sp("2", "", "<p:txBody><a:bodyPr/><a:extLst><a:p/></a:extLst></p:txBody>"),
       {"EmptyTextBody { slide: 0, shape: 0 }"}},
      {"unknown elements are not children",
       "<p:extLst/><p:contentPart r:id=\"x\" xmlns:r=\"urn:other\"/>" + sp("2", "", kEmptyBody),
       {"EmptyTextBody { slide: 0, shape: 0 }"}},
      {"two placeholders with idx 1", sp("2", ph(" idx=\"1\"")) + sp("3", ph(" idx=\"1\"")),
       {"DuplicatePlaceholderIdx { slide: 0, idx: 1 }"}},
      {"picture placeholders take part", sp("2", ph(" idx=\"+01\"")) + pic("3", ph(" type=\"pic\" idx=\"1\"")),
       {"DuplicatePlaceholderIdx { slide: 0, idx: 1 }"}},
      {"placeholders without idx", sp("2", ph(" type=\"title\"")) + sp("3", ph(" type=\"title\"")), {}},
      {"idx 4294967295 does not take part", sp("2", ph(" idx=\"4294967295\"")) + sp("3", ph(" idx=\"4294967295\"")),
       {}},
      {"graphic frame placeholders are never compared",
       frame("2", kTableUri, ph(" idx=\"1\"")) + frame("3", kTableUri, ph(" idx=\"1\"")), {}},
      {"placeholders inside groups",
       sp("2", ph(" idx=\"3\"")) + group("4", sp("5", ph(" idx=\"3\""))),
       {"DuplicatePlaceholderIdx { slide: 0, idx: 3 }"}},
      {"shape in another namespace is not a shape",
       "<p:sp xmlns:p=\"urn:not-pml\"><p:nvSpPr><p:cNvPr id=\"2\"/></p:nvSpPr></p:sp>" + sp("2"), {}},
  };
  // The shape number of an empty body counts in document order, groups and alternate content
  // included. With a group of two shapes followed by a sibling, the group is 0, its children 1 and
  // 2, the sibling 3. With a shape, then alternate content, the wrapper is 1 and its fallback
  // shape 2.
  return rows;
}

// Alternate content takes its id from the first chart frame among its choices; a table frame gives
// none. With table frame 8 in the first choice and chart frame 9 in the second, a fallback holding
// 9 and 8 clashes on 9 alone. Without a fallback the id still clashes with a later sibling.
TEST(ValidateShapeTrees, Table) {
  for (const TreeRow& row : tree_rows()) {
    SCOPED_TRACE(row.name);
    TemplateDeck deck;
    // Placeholder idx values are compared among the shapes and pictures of a slide, groups
    // included, and read as numbers, so +01 equals 1. A placeholder without idx, one with
    // 4294967295 and one on a graphic frame stay out of the comparison.
    deck.add_slide(row.children, std::nullopt, true, row.root_id);
    EXPECT_EQ(issue_messages(deck.load()), row.expected);
  }
}

TEST(ValidateShapeTrees, SlidesAreNumberedAndCheckedApart) {
  TemplateDeck deck;
  // Slide 0 uses id 4 and idx 1 once, slide 1 repeats both. The same values on two slides do not
  // clash, so the findings name slide 1 alone.
  deck.add_slide(sp("4") + sp("5", ph(" idx=\"1\"")));
  deck.add_slide(sp("4") + sp("4") + sp("5", ph(" idx=\"1\"")) + sp("6", ph(" idx=\"1\"")));
  EXPECT_EQ(findings(deck.load()), (std::vector<Finding>{
                                       {"duplicate_shape_id", "DuplicateShapeId { slide: 1, id: 4 }"},
                                       {"duplicate_placeholder_idx", "DuplicatePlaceholderIdx { slide: 1, idx: 1 }"},
                                   }));
}

// An edit to the model is seen, whatever the package bytes say.
TEST(ValidateShapeTrees, ReadsTheLiveModel) {
  TemplateDeck deck;
  deck.add_slide(sp("2"));
  Presentation doc = deck.load();
  EXPECT_EQ(findings(doc), std::vector<Finding>{});
  // The picture goes into the loaded model while the package bytes stay as they were. It repeats
  // id 2 and names a relationship that slide 1 lacks, so one edit gives two findings.
  kavlo::test_support::append_to_tree(doc.slides[0].slide.mut().common_data.shape_tree, pic("2", "", "rId7"));
  EXPECT_EQ(findings(doc), (std::vector<Finding>{
                               {"duplicate_shape_id", "DuplicateShapeId { slide: 0, id: 2 }"},
                               {"dangling_relationship", "DanglingRelationship { part: \"/ppt/slides/slide1.xml\", "
                                                         "r_id: \"rId7\", target: \"rId7\" }"},
                           }));
}

TEST(ValidateShapeTrees, UnreadableTreeIsRefusedWhenTheDeckOpens) {
  // A tree the typed reader refuses never reaches validation: the deck does
  // not open, and the error names the slide part.
  TemplateDeck deck;
  deck.add_slide(sp("2") + "<p:sp/>");
  // load() would record a failure and drop the error, so its steps are repeated here to get at the
  // message.
  opc::Package copy = deck.package;
  copy.set_part_bytes(kMain, deck.presentation_xml());
  auto doc = load_presentation_model(std::move(copy));
  ASSERT_FALSE(doc.has_value());
  EXPECT_NE(doc.error().message().find("/ppt/slides/slide1.xml"), std::string::npos) << doc.error().message();
  EXPECT_NE(doc.error().message().find("missing required element: p:sp requires p:nvSpPr and p:spPr"),
            std::string::npos)
      << doc.error().message();
}

// --- Slide list

TEST(ValidateSlideList, IdRange) {
  struct Row {
    std::uint32_t id;
    bool flagged;
  };
  // The allowed ids run from 256 to 2147483647, both ends included. The rows stand at the edges:
  // 255 and 2147483648 are flagged, and so are 0 and the largest 32-bit value.
  const Row rows[] = {{0, true},         {1, true},          {255, true},        {256, false},
                      {257, false},      {2147483647, false}, {2147483648u, true}, {4294967295u, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    TemplateDeck deck;
    deck.add_slide("", row.id);
    const std::vector<Finding> expected =
        row.flagged ? std::vector<Finding>{{"slide_id_out_of_range",
                                            "SlideIdOutOfRange { slide: 0, id: " + std::to_string(row.id) + " }"}}
                    : std::vector<Finding>{};
    EXPECT_EQ(findings(deck.load()), expected);
  }
}

TEST(ValidateSlideList, DuplicatesAndRangeFromOneEntry) {
  TemplateDeck deck;
  // The ids in order are 5, 300, 5, 300, 300. Being below 256 is reported per entry, at slides 0
  // and 2. Repeats are reported one by one: 5 once, 300 twice for its three entries. An id out of
  // range still takes part in the duplicate check.
  deck.add_slide("", 5);
  deck.add_slide("", 300);
  deck.add_slide("", 5);
  deck.add_slide("", 300);
  deck.add_slide("", 300);
  EXPECT_EQ(findings(deck.load()), (std::vector<Finding>{
                                       {"slide_id_out_of_range", "SlideIdOutOfRange { slide: 0, id: 5 }"},
                                       {"slide_id_out_of_range", "SlideIdOutOfRange { slide: 2, id: 5 }"},
                                       {"duplicate_slide_id", "DuplicateSlideId { id: 5 }"},
                                       {"duplicate_slide_id", "DuplicateSlideId { id: 300 }"},
                                       {"duplicate_slide_id", "DuplicateSlideId { id: 300 }"},
                                   }));
}

// --- Content types

TEST(ValidateContentTypes, Table) {
  struct Row {
    const char* name;
    std::string part;
    std::function<void(opc::ContentTypes&)> table;
    bool flagged;
  };
  // Extensions and part names are matched without regard to case. A name with no dot has no
  // extension, so a default for the empty extension does not cover it; a name ending in a dot has
  // an empty extension and is covered.
  const Row rows[] = {
      {"no override, no default", "/ppt/media/image1.PNG", [](opc::ContentTypes&) {}, true},
      {"default in small letters", "/ppt/media/image1.PNG",
       [](opc::ContentTypes& t) { t.defaults.assign("png", "image/png"); }, false},
      {"default in capitals", "/ppt/media/image1.png",
       [](opc::ContentTypes& t) { t.defaults.assign("PNG", "image/png"); }, false},
      {"override for the part", "/ppt/media/image1.PNG",
       [](opc::ContentTypes& t) { t.overrides.assign("/ppt/media/image1.PNG", "image/png"); }, false},
      {"override differing in case", "/ppt/media/image1.PNG",
       [](opc::ContentTypes& t) { t.overrides.assign("/PPT/MEDIA/IMAGE1.PNG", "image/png"); }, false},
      {"name without a dot", "/ppt/media/image", [](opc::ContentTypes&) {}, true},
      {"default for the empty extension does not cover a dotless name", "/ppt/media/image",
       [](opc::ContentTypes& t) { t.defaults.assign("", "application/octet-stream"); }, true},
      {"name ending in a dot", "/ppt/media/image.",
       [](opc::ContentTypes& t) { t.defaults.assign("", "application/octet-stream"); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TemplateDeck deck;
    deck.part(row.part, "bytes");
    deck.add_slide(pic("2", "", "rId2"));
    // Dropping 11 characters removes /ppt/media/ and leaves the file name. The picture and this
    // relationship keep the part from being reported as orphan media, so the content type is the
    // one thing under test.
    deck.rel(kSlide1, "rId2", kImageType, "../media/" + row.part.substr(11));
    row.table(deck.package.content_types);
    const std::vector<Finding> expected =
        row.flagged ? std::vector<Finding>{{"missing_content_type_override",
                                            "MissingContentTypeOverride { part: \"" + row.part + "\" }"}}
                    : std::vector<Finding>{};
    EXPECT_EQ(findings(deck.load()), expected);
  }
}

TEST(ValidateContentTypes, PartsInByteOrder) {
  TemplateDeck deck;
  // In byte order a capital B comes before a small a, and a name comes before a longer one that
  // starts with it, so /ppt/a precedes /ppt/a.q. None lies in the media folder, so no orphan
  // finding joins them.
  for (const char* name : {"/ppt/z.q", "/ppt/a.q", "/ppt/B.q", "/ppt/a.q2", "/ppt/a"}) deck.part(name, "x");
  EXPECT_EQ(issue_messages(deck.load()), (std::vector<std::string>{
                          "MissingContentTypeOverride { part: \"/ppt/B.q\" }",
                          "MissingContentTypeOverride { part: \"/ppt/a\" }",
                          "MissingContentTypeOverride { part: \"/ppt/a.q\" }",
                          "MissingContentTypeOverride { part: \"/ppt/a.q2\" }",
                          "MissingContentTypeOverride { part: \"/ppt/z.q\" }",
                      }));
}

// --- Relationships

struct RelRow {
  const char* name;
  std::function<void(TemplateDeck&)> build;
  std::vector<std::string> expected;  // messages
};

// No row adds a content type for this part, so the template's types must cover the xml extension.
// It is a part outside the slides, so a row may store XML here that would keep a slide from
// loading.
const std::string kCustomXml = "/ppt/custom/item.xml";

// A dangling finding has two sources. An id used in XML with no such relationship gives the id
// itself as target; a relationship of a type that must be used, but is not, gives its own target.
// In the row on exact ids the unknown id comes first, then the unused relationship.
const std::vector<RelRow>& relationship_rows() {
  static const std::vector<RelRow> rows = {
      {"an unknown id is reported once however often it is used",
       [](TemplateDeck& d) { d.add_slide(pic("2", "", "rId9") + pic("3", "", "rId9") + pic("4", "", "rId9")); },
       {"DanglingRelationship { part: \"/ppt/slides/slide1.xml\", r_id: \"rId9\", target: \"rId9\" }"}},
      {"distinct unknown ids in document order",
       [](TemplateDeck& d) { d.add_slide(pic("2", "", "rId9") + pic("3", "", "rId10") + pic("4", "", "rId9")); },
       {"DanglingRelationship { part: \"/ppt/slides/slide1.xml\", r_id: \"rId9\", target: \"rId9\" }",
        "DanglingRelationship { part: \"/ppt/slides/slide1.xml\", r_id: \"rId10\", target: \"rId10\" }"}},
      {"ids are matched exactly",
       [](TemplateDeck& d) {
         // RID2 and rId2 differ in case, which matters for ids though not for part names. One
         // mismatch therefore gives two findings: the XML asks for an unknown id, and the
         // relationship goes unused.
         d.add_slide(pic("2", "", "RID2"));
         d.rel(kSlide1, "rId2", kImageType, "../media/image1.jpeg");
         d.part("/ppt/media/image1.jpeg", "x");
       },
       {"DanglingRelationship { part: \"/ppt/slides/slide1.xml\", r_id: \"RID2\", target: \"RID2\" }",
        "DanglingRelationship { part: \"/ppt/slides/slide1.xml\", r_id: \"rId2\", target: \"../media/image1.jpeg\" }"}},
      {"an image relationship the XML does not use",
       [](TemplateDeck& d) {
         d.add_slide(sp("2"));
         d.rel(kSlide1, "rId2", kImageType, "../media/image1.jpeg");
         d.part("/ppt/media/image1.jpeg", "x");
       },
       {"DanglingRelationship { part: \"/ppt/slides/slide1.xml\", r_id: \"rId2\", target: \"../media/image1.jpeg\" }"}},
      {"types that must be referenced",
       [](TemplateDeck& d) {
         d.add_slide(sp("2"));
         // The last segment of the type decides whether a reference is owed, whatever stands
         // before it, and its case counts: urn:x/audio is reported, while Image with a capital and
         // diagramLayout are not. The external targets are not looked up, so no unreachable
         // finding joins in.
         d.rel(kSlide1, "rId2", kChartType, "../charts/chart1.xml");
         d.rel(kSlide1, "rId3", kVideoType, "https://example.com/v.mp4", "External");
         d.rel(kSlide1, "rId4", "urn:x/oleObject", "https://example.com/o", "External");
         d.rel(kSlide1, "rId5", "urn:x/diagramData", "https://example.com/d", "External");
         d.rel(kSlide1, "rId6", "urn:x/audio", "https://example.com/a", "External");
         d.rel(kSlide1, "rId7", kRelNs + "/Image", "https://example.com/i", "External");
         d.rel(kSlide1, "rId8", kRelNs + "/diagramLayout", "https://example.com/l", "External");
         d.part("/ppt/charts/chart1.xml", "<c:chartSpace xmlns:c=\"urn:c\"/>");
       },
       {"DanglingRelationship { part: \"/ppt/slides/slide1.xml\", r_id: \"rId2\", target: \"../charts/chart1.xml\" }",
        "DanglingRelationship { part: \"/ppt/slides/slide1.xml\", r_id: \"rId3\", target: "
        "\"https://example.com/v.mp4\" }",
        "DanglingRelationship { part: \"/ppt/slides/slide1.xml\", r_id: \"rId4\", target: \"https://example.com/o\" }",
        "DanglingRelationship { part: \"/ppt/slides/slide1.xml\", r_id: \"rId5\", target: \"https://example.com/d\" }",
        "DanglingRelationship { part: \"/ppt/slides/slide1.xml\", r_id: \"rId6\", target: \"https://example.com/a\" }"}},
      {"slideLayout and notesSlide relationships need no reference",
       [](TemplateDeck& d) {
         d.add_slide(sp("2"));
         d.rel(kSlide1, "rId2", kNotesSlideType, "../notesSlides/notesSlide1.xml");
         d.part("/ppt/notesSlides/notesSlide1.xml",
                "<p:notes xmlns:p=\"" + kPml + "\"><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/>"
                "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld></p:notes>");
       },
       {}},
      {"an external hyperlink is never resolved",
       [](TemplateDeck& d) {
         d.add_slide(sp("2"));
         // The mode is matched without regard to case. If EXTERNAL were read as internal, the
         // target would be resolved to a part name and reported as unreachable as well.
         d.rel(kSlide1, "rId2", kHyperlinkType, "https://example.com/", "EXTERNAL");
       },
       {"DanglingRelationship { part: \"/ppt/slides/slide1.xml\", r_id: \"rId2\", target: \"https://example.com/\" }"}},
      {"a used hyperlink",
       [](TemplateDeck& d) {
         // Written out by hand because sp() closes p:cNvPr at once, and the link has to be its
         // child.
         d.add_slide("<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"L\"><a:hlinkClick r:id=\"rId2\"/></p:cNvPr>"
                     "<p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>");
         d.rel(kSlide1, "rId2", kHyperlinkType, "https://example.com/", "External");
       },
       {}},
      {"XML without the relationships namespace owes no references",
       [](TemplateDeck& d) {
         d.part(kCustomXml, "<item><data/></item>");
         d.rel(kCustomXml, "rId1", kImageType, "../media/image1.jpeg");
         d.part("/ppt/media/image1.jpeg", "x");
       },
       {}},
      {"XML naming the namespace owes them",
       [](TemplateDeck& d) {
         d.part(kCustomXml, "<item xmlns:r=\"" + kRelNs + "\"><data/></item>");
         d.rel(kCustomXml, "rId1", kImageType, "../media/image1.jpeg");
         d.part("/ppt/media/image1.jpeg", "x");
       },
       {"DanglingRelationship { part: \"/ppt/custom/item.xml\", r_id: \"rId1\", target: \"../media/image1.jpeg\" }"}},
      {"the namespace text counts anywhere, even in character data",
       [](TemplateDeck& d) {
         // The test for the namespace is a search of the text, so its appearance as character data
         // is enough to make the part owe references.
         d.part(kCustomXml, "<item>" + kRelNs + "</item>");
         d.rel(kCustomXml, "rId1", kImageType, "../media/image1.jpeg");
         d.part("/ppt/media/image1.jpeg", "x");
       },
       {"DanglingRelationship { part: \"/ppt/custom/item.xml\", r_id: \"rId1\", target: \"../media/image1.jpeg\" }"}},
      {"references under any prefix bound to the namespace, empty values left out",
       [](TemplateDeck& d) {
         // An attribute counts when its prefix is bound to the relationships namespace, whatever
         // its local name, so q:a uses rId1. The empty q:id, the plain id with rId5 and the
         // rebound q with rId6 do not count. rId7 counts although r is declared later in the same
         // tag, and the escaped digit makes the last value rId8.
         d.part(kCustomXml, "<item xmlns:q=\"" + kRelNs + "\" q:a=\"rId1\"><x q:id=\"\" id=\"rId5\"/>"
                            "<y xmlns:q=\"urn:other\" q:id=\"rId6\"/><z r:id=\"rId7\" xmlns:r=\"" + kRelNs +
                            "\" a=\"&amp;\"/><w q:id=\"rId&#56;\"/></item>");
         d.rel(kCustomXml, "rId1", kImageType, "../media/image1.jpeg");
         d.part("/ppt/media/image1.jpeg", "x");
       },
       {"DanglingRelationship { part: \"/ppt/custom/item.xml\", r_id: \"rId7\", target: \"rId7\" }",
        "DanglingRelationship { part: \"/ppt/custom/item.xml\", r_id: \"rId8\", target: \"rId8\" }"}},
      {"XML that does not parse owes nothing but its targets are still tested",
       [](TemplateDeck& d) {
         // The x element is not closed, so the XML cannot be read: rId9 is not reported, and
         // neither is rId1 as unused. The target is looked up all the same; taken from /ppt/custom
         // it is /ppt/media/gone.jpeg.
         d.part(kCustomXml, "<item xmlns:r=\"" + kRelNs + "\"><x r:id=\"rId9\"></item>");
         d.rel(kCustomXml, "rId1", kImageType, "../media/gone.jpeg");
       },
       {"UnreachableRelationshipTarget { part: \"/ppt/custom/item.xml\", target: \"/ppt/media/gone.jpeg\" }"}},
      {"XML that ends with its root open owes nothing",
       [](TemplateDeck& d) {
         // The inner element is complete and the text just stops, so a check that ignored the open
         // root would report rId9 and the unused rId1.
         d.part(kCustomXml, "<item xmlns:r=\"" + kRelNs + "\"><x r:id=\"rId9\"/>");
         d.rel(kCustomXml, "rId1", kImageType, "../media/image1.jpeg");
         d.part("/ppt/media/image1.jpeg", "x");
       },
       {}},
      {"a source with relationships but no part",
       [](TemplateDeck& d) { d.rel("/ppt/ghost.xml", "rId1", kImageType, "media/gone.png"); },
       {"UnreachableRelationshipTarget { part: \"/ppt/ghost.xml\", target: \"/ppt/media/gone.png\" }"}},
      {"targets are resolved and looked up ignoring case",
       [](TemplateDeck& d) {
         d.add_slide(pic("2", "", "rId2") + pic("3", "", "rId3"));
         // Dot segments are removed before the lookup, so this reaches /ppt/media/image1.jpeg. The
         // next target is absolute and resolves to /ppt/media/missing.jpeg, the form the message
         // shows.
         d.rel(kSlide1, "rId2", kImageType, "../MEDIA/./Image1.JPEG");
         d.rel(kSlide1, "rId3", kImageType, "/ppt/slides/../media/missing.jpeg");
         d.part("/ppt/media/image1.jpeg", "x");
       },
       {"UnreachableRelationshipTarget { part: \"/ppt/slides/slide1.xml\", target: \"/ppt/media/missing.jpeg\" }"}},
      {"package relationship to a missing part",
       [](TemplateDeck& d) { d.rel("/", "rId7", kRelNs + "/custom-properties", "/docProps/../docProps/custom.xml"); },
       {"UnreachableRelationshipTarget { part: \"/\", target: \"/docProps/custom.xml\" }"}},
      {"sources in byte order, the package first",
       [](TemplateDeck& d) {
         // Added in the reverse of the expected order, in which A comes before b. A target is
         // resolved against its source's folder, so gone-a becomes /ppt/gone-a, while the
         // package's own target becomes /gone.
         d.rel("/ppt/b.xml", "rId1", "urn:t", "gone-b");
         d.rel("/ppt/A.xml", "rId1", "urn:t", "gone-a");
         d.rel("/", "rId9", "urn:t", "gone");
       },
       {"UnreachableRelationshipTarget { part: \"/\", target: \"/gone\" }",
        "UnreachableRelationshipTarget { part: \"/ppt/A.xml\", target: \"/ppt/gone-a\" }",
        "UnreachableRelationshipTarget { part: \"/ppt/b.xml\", target: \"/ppt/gone-b\" }"}},
  };
  return rows;
}

TEST(ValidateRelationships, Table) {
  for (const RelRow& row : relationship_rows()) {
    SCOPED_TRACE(row.name);
    TemplateDeck deck;
    deck.package.content_types.defaults.assign("png", "image/png");
    row.build(deck);
    EXPECT_EQ(issue_messages(deck.load()), row.expected);
  }
}

// The per-source check on its own, with the reached targets it collects.
TEST(ValidateRelationships, CheckOneSource) {
  // No deck is loaded here: the function gets the part map, a source name, its XML and its
  // relationships, and adds to the three containers passed in. The image is the single part held.
  opc::Package package;
  package.set_part_bytes("/ppt/media/image1.png", "x");
  const std::vector<opc::Relationship> relationships = {
      {"rId1", kImageType, "../media/Image1.png", std::nullopt},
      {"rId2", kHyperlinkType, "https://example.com/", std::string("External")},
      {"rId3", kSlideLayoutType, "../slideLayouts/slideLayout9.xml", std::nullopt},
  };
  std::unordered_set<std::string> reached;
  std::vector<ValidationIssue> dangling;
  std::vector<ValidationIssue> unreachable;
  const std::string xml = "<p:sld xmlns:p=\"" + kPml + "\" xmlns:r=\"" + kRelNs + "\"><x r:embed=\"rId1\"/></p:sld>";
  check_part_relationships(package.parts, "/ppt/slides/slide1.xml", xml, relationships, reached, dangling,
                           unreachable);
  // rId2 is external, so it cannot be unreachable, but a hyperlink must be used in the XML and
  // this one is not. rId3 is a layout relationship, exempt from use, yet its target is missing.
  // rId1 is used and found.
  EXPECT_EQ(dangling, (std::vector<ValidationIssue>{
                          ValidationIssue::DanglingRelationship{"/ppt/slides/slide1.xml", "rId2", "https://example.com/"},
                      }));
  EXPECT_EQ(unreachable, (std::vector<ValidationIssue>{
                             ValidationIssue::UnreachableRelationshipTarget{
                                 "/ppt/slides/slide1.xml", "/ppt/slideLayouts/slideLayout9.xml", "rId3",
                                 "../slideLayouts/slideLayout9.xml"},
                         }));
  // finding_message differs from message: it shows an unreachable target with the relationship id
  // and the target as written, where message gives the resolved name. For a dangling relationship
  // it leaves the target out.
  EXPECT_EQ(unreachable[0].finding_message(),
            "UnreachableRelationshipTarget { part: \"/ppt/slides/slide1.xml\", r_id: \"rId3\", target: "
            "\"../slideLayouts/slideLayout9.xml\" }");
  EXPECT_EQ(dangling[0].finding_message(),
            "DanglingRelationship { part: \"/ppt/slides/slide1.xml\", r_id: \"rId2\" }");
  // Reached names are kept in lower case, and a target counts as reached even when no such part
  // exists. The external link is absent.
  EXPECT_EQ(reached, (std::unordered_set<std::string>{"/ppt/media/image1.png", "/ppt/slidelayouts/slidelayout9.xml"}));

  // Without XML nothing is owed and no id is unknown.
  dangling.clear();
  unreachable.clear();
  check_part_relationships(package.parts, "/ppt/slides/slide1.xml", std::nullopt, relationships, reached, dangling,
                           unreachable);
  EXPECT_TRUE(dangling.empty());
  EXPECT_EQ(unreachable.size(), 1u);
}

// --- Orphan media

TEST(ValidateOrphanMedia, Table) {
  struct Row {
    const char* name;
    std::function<void(TemplateDeck&)> build;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"unreferenced media in byte order",
       [](TemplateDeck& d) {
         // In byte order image10 comes before image2, because 1 sorts before 2.
         d.part("/ppt/media/image2.png", "x");
         d.part("/ppt/media/image10.png", "x");
       },
       {"OrphanMedia { part: \"/ppt/media/image10.png\" }", "OrphanMedia { part: \"/ppt/media/image2.png\" }"}},
      {"reached only through a target in capitals",
       [](TemplateDeck& d) {
         d.part("/ppt/media/image1.png", "x");
         d.add_slide(pic("2", "", "rId2"));
         d.rel(kSlide1, "rId2", kImageType, "../media/IMAGE1.PNG");
       },
       {}},
      {"media folder spelled in capitals",
       [](TemplateDeck& d) { d.part("/PPT/Media/image1.png", "x"); },
       {"OrphanMedia { part: \"/PPT/Media/image1.png\" }"}},
      {"media outside the media folder is never reported",
       [](TemplateDeck& d) {
         // The folder has to match as a whole and from the start: /ppt/other, /media and
         // /ppt/mediax fall outside it, the last despite beginning with the same letters.
         d.part("/ppt/other/image1.png", "x");
         d.part("/media/image1.png", "x");
         d.part("/ppt/mediax/image1.png", "x");
       },
       {}},
      {"an external target does not reach the part",
       [](TemplateDeck& d) {
         d.part("/ppt/media/image1.png", "x");
         d.add_slide(pic("2", "", "rId2"));
         // The picture's id is found, so no dangling id is reported, but an external target is not
         // taken as a part name even though it spells an existing one.
         d.rel(kSlide1, "rId2", kImageType, "../media/image1.png", "External");
       },
       {"OrphanMedia { part: \"/ppt/media/image1.png\" }"}},
      {"reached from a package relationship",
       [](TemplateDeck& d) {
         d.part("/ppt/media/image1.png", "x");
         d.rel("/", "rId9", "urn:t", "ppt/media/image1.png");
       },
       {}},
      {"reached from a part no longer held",
       [](TemplateDeck& d) {
         d.part("/ppt/media/image1.png", "x");
         // The source has no part, yet its relationships still count as reaching the image. Unlike
         // in the ghost.xml row, the target exists, so nothing is reported.
         d.rel("/ppt/gone.xml", "rId1", "urn:t", "media/image1.png");
       },
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TemplateDeck deck;
    // Without this default a png part would also raise a missing content type finding, and the
    // expected lists would not match.
    deck.package.content_types.defaults.assign("png", "image/png");
    row.build(deck);
    EXPECT_EQ(issue_messages(deck.load()), row.expected);
  }
}

// --- Custom shows

// A custom show reference that is no relationship of the presentation part
// is also a dangling relationship id.
TEST(ValidateCustomShows, ReferenceNumbers) {
  struct Row {
    std::string reference;
    std::optional<std::uint32_t> slide_id;  // none: not reported
    std::string unknown_id;                 // the dangling id, when it is one
  };
  // The number is what follows a leading rId in exact case, read as unsigned 32 bits with an
  // optional plus and leading zeros; anything else gives 0, as in rid12, rId-7 or rId4294967296.
  // rId101 is a slide and raises nothing. rId5 is the theme's relationship, so it is known but no
  // slide. An empty id is reported as 0 but not as dangling.
  const Row rows[] = {
      {"rId101", std::nullopt, ""},
      {"rId5", 5, ""},
      {"rId12", 12, "rId12"},
      {"rId+7", 7, "rId+7"},
      {"rId007", 7, "rId007"},
      {"rId4294967295", 4294967295u, "rId4294967295"},
      {"rId4294967296", 0, "rId4294967296"},
      {"rId-7", 0, "rId-7"},
      {"rId+", 0, "rId+"},
      {"rId", 0, "rId"},
      {"rid12", 0, "rid12"},
      {"slide12", 0, "slide12"},
      {"rId1 ", 0, "rId1 "},
      {"", 0, ""},
      {"rId1&#50;", 12, "rId12"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reference);
    TemplateDeck deck;
    deck.add_slide("");
    // The reference is pasted in as XML, so the last row's character reference is decoded before
    // the id is read: it becomes rId12 and gives the same findings as the plain row.
    deck.custom_shows = custom_show("<p:sld r:id=\"" + row.reference + "\"/>");
    std::vector<Finding> expected;
    // Dangling findings are expected first, since that kind precedes custom show references in
    // kind order.
    if (!row.unknown_id.empty())
      expected.emplace_back("dangling_relationship", "DanglingRelationship { part: \"/ppt/presentation.xml\", r_id: \"" +
                                                         row.unknown_id + "\", target: \"" + row.unknown_id + "\" }");
    if (row.slide_id)
      expected.emplace_back("custom_show_reference",
                            "CustomShowReference { slide_id: " + std::to_string(*row.slide_id) + " }");
    EXPECT_EQ(findings(deck.load()), expected);
  }
}

TEST(ValidateCustomShows, EveryReferenceWithoutSlidesAndInOrder) {
  TemplateDeck deck;
  // rId3 and rId1 exist on the main part without being slides. Both uses of rId3 are reported, one
  // per show, unlike a dangling id, which is named once per part.
  deck.custom_shows =
      "<p:custShowLst><p:custShow name=\"A\" id=\"0\"><p:sldLst><p:sld r:id=\"rId3\"/><p:sld r:id=\"rId1\"/>"
      "</p:sldLst></p:custShow><p:custShow name=\"B\" id=\"1\"><p:sldLst><p:sld r:id=\"rId3\"/></p:sldLst>"
      "</p:custShow></p:custShowLst>";
  EXPECT_EQ(findings(deck.load()), (std::vector<Finding>{
                                       {"custom_show_reference", "CustomShowReference { slide_id: 3 }"},
                                       {"custom_show_reference", "CustomShowReference { slide_id: 1 }"},
                                       {"custom_show_reference", "CustomShowReference { slide_id: 3 }"},
                                   }));
}

// Edits of the retained custom-show list are seen; one that leaves the
// presentation XML unreadable removes the findings of this check alone.
TEST(ValidateCustomShows, LiveModelAndUnreadableXml) {
  TemplateDeck deck;
  deck.add_slide("");
  deck.custom_shows = custom_show("<p:sld r:id=\"rId5\"/>");
  Presentation doc = deck.load();
  ASSERT_EQ(findings(doc), (std::vector<Finding>{{"custom_show_reference", "CustomShowReference { slide_id: 5 }"}}));

  // Changes go through mut(), which forgets the written form of the model.
  auto custom_show_list = [&doc]() -> std::string& {
    // Looks the fragment up by its text on each call rather than keeping a reference. After a
    // failure it appends an empty fragment, so that the returned reference is still valid.
    pml::PresentationPart& part = doc.presentation.mut();
    for (pml::RetainedFragment& f : part.retained)
      if (f.bytes.find("custShowLst") != std::string::npos) return f.bytes;
    ADD_FAILURE() << "no retained custom show list";
    return part.retained.emplace_back().bytes;
  };
  custom_show_list() = custom_show("<p:sld r:id=\"rId6\"/><p:sld r:id=\"rId101\"/>");
  EXPECT_EQ(findings(doc), (std::vector<Finding>{{"custom_show_reference", "CustomShowReference { slide_id: 6 }"}}));

  // The list is cut off, so the main part no longer parses and rId6 is not reported. The untyped
  // part added next shows that other checks still run on the same document.
  custom_show_list() = "<p:custShowLst><p:custShow><p:sld r:id=\"rId6\"/>";
  doc.package.set_part_bytes("/ppt/custom/data.xyz", "x");
  EXPECT_EQ(findings(doc), (std::vector<Finding>{{"missing_content_type_override",
                                                   "MissingContentTypeOverride { part: \"/ppt/custom/data.xyz\" }"}}));
}

TEST(ValidateCustomShows, SlideReferencesOutsideTheListDoNotCount) {
  TemplateDeck deck;
  deck.add_slide("");
  // The empty list and the show without slides hold no reference. The one p:sld with an r:id
  // stands in custDataLst, outside the custom shows, and rId3 is a known relationship, so neither
  // check reports it.
  deck.custom_shows =
      "<p:custShowLst/><p:custShowLst><p:custShow name=\"A\" id=\"0\"><p:sldLst/></p:custShow></p:custShowLst>"
      "<p:custDataLst><p:sld r:id=\"rId3\"/></p:custDataLst>";
  EXPECT_EQ(findings(deck.load()), std::vector<Finding>{});
}

TEST(ValidateCustomShows, OnlyPresentationMlSlideReferencesInsideTheList) {
  TemplateDeck deck;
  deck.add_slide("");
  // The first p:sld counts through r:id alone: x:id is in another namespace and the plain id in
  // none. The q:sld is no PresentationML slide, so it gives no custom show finding, but its r:id
  // is still a relationship reference and rId10 dangles. A p:sld without r:id is passed over,
  // while one with an empty r:id is reported as 0.
  deck.custom_shows =
      "<p:custShowLst><p:custShow name=\"A\" id=\"0\"><p:sldLst><p:sld r:id=\"rId7\" x:id=\"rId8\" "
      "xmlns:x=\"urn:x\" id=\"rId9\"/><q:sld xmlns:q=\"urn:q\" r:id=\"rId10\"/><p:sld/><p:sld r:id=\"\"/>"
      "</p:sldLst></p:custShow></p:custShowLst>";
  const std::string dangling = "DanglingRelationship { part: \"/ppt/presentation.xml\", ";
  EXPECT_EQ(findings(deck.load()), (std::vector<Finding>{
                                       {"dangling_relationship", dangling + "r_id: \"rId7\", target: \"rId7\" }"},
                                       {"dangling_relationship", dangling + "r_id: \"rId10\", target: \"rId10\" }"},
                                       {"custom_show_reference", "CustomShowReference { slide_id: 7 }"},
                                       {"custom_show_reference", "CustomShowReference { slide_id: 0 }"},
                                   }));
}

// --- Layout and theme relationships

TEST(ValidateLayoutRelationships, Table) {
  struct Row {
    const char* name;
    std::function<void(TemplateDeck&)> build;
    bool flagged;
  };
  // A slide needs exactly one internal layout relationship. None and two are both flagged; an
  // external one neither counts as the one nor spoils it, even with its mode in small letters. The
  // type must match exactly, so SlideLayout with a capital S is as good as none.
  const Row rows[] = {
      {"one layout", [](TemplateDeck&) {}, false},
      {"none", [](TemplateDeck& d) { d.drop_rels(kSlide1, [](const opc::Relationship&) { return true; }); }, true},
      {"two internal ones",
       [](TemplateDeck& d) { d.rel(kSlide1, "rId2", kSlideLayoutType, "../slideLayouts/slideLayout3.xml"); }, true},
      {"only an external one",
       [](TemplateDeck& d) {
         d.first_layout_rel().target_mode = "External";
       },
       true},
      {"an external one besides the internal one",
       [](TemplateDeck& d) { d.rel(kSlide1, "rId2", kSlideLayoutType, "https://example.com/l.xml", "external"); },
       false},
      {"a type differing in case does not count",
       [](TemplateDeck& d) { d.first_layout_rel().type = kRelNs + "/SlideLayout"; }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TemplateDeck deck;
    deck.add_slide("");
    row.build(deck);
    std::vector<std::string> messages;
    // Other kinds are filtered out, so a row is judged by the layout check alone, whatever else
    // its change brings up.
    for (const ValidationIssue& issue : validate(deck.load()))
      if (issue.kind() == "missing_layout_rel") messages.push_back(issue.message());
    EXPECT_EQ(messages, row.flagged ? std::vector<std::string>{"MissingLayoutRel { slide: 0 }"}
                                    : std::vector<std::string>{});
  }
}

TEST(ValidateThemeRelationships, Table) {
  struct Row {
    const char* name;
    std::function<void(Presentation&)> edit;
    bool flagged;
  };
  // Rows capture this lambda by reference, so it has to be declared before them and live as long
  // as they are called, which it does as a local of the same test.
  auto master_rels = [](Presentation& doc) -> opc::RelationshipList& {
    return doc.package.relationship_set_mut(kMaster)->relationships;
  };
  // The check goes from the id in the master list to the main part's relationships and on to the
  // master's own, where it needs an internal theme relationship of the exact type. The rows break
  // this chain at each of these points. The step to the master goes by id, so the type and mode
  // there do not matter.
  const Row rows[] = {
      {"theme present", [](Presentation&) {}, false},
      {"theme relationship external",
       [&](Presentation& doc) {
         master_rels(doc).edit_each([](opc::Relationship& r) {
           if (r.type == kThemeType) r.target_mode = "External";
         });
       },
       true},
      {"theme type differing in case",
       [&](Presentation& doc) {
         master_rels(doc).edit_each([](opc::Relationship& r) {
           if (r.type == kThemeType) r.type = kRelNs + "/Theme";
         });
       },
       true},
      {"master without relationships", [](Presentation& doc) { doc.package.take_relationship_set(kMaster); }, true},
      {"list entry names no relationship",
       [](Presentation& doc) { doc.presentation.mut().slide_masters.entries[0].rel_id = "rId99"; }, true},
      {"list entry id matched exactly",
       [](Presentation& doc) { doc.presentation.mut().slide_masters.entries[0].rel_id = "RID1"; }, true},
      {"main part without relationships", [](Presentation& doc) { doc.package.take_relationship_set(kMain); }, true},
      {"the relationship to the master is matched by id alone",
       [](Presentation& doc) {
         opc::Relationship& first = doc.package.relationship_set_mut(kMain)->relationships.at_mut(0);
         first.type = "urn:anything";
         first.target_mode = "External";
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TemplateDeck deck;
    // The edit is made after loading, so that a broken link is met by validate and not by the
    // loader.
    Presentation doc = deck.load();
    row.edit(doc);
    std::vector<std::string> messages;
    for (const ValidationIssue& issue : validate(doc))
      if (issue.kind() == "missing_theme_rel") messages.push_back(issue.message());
    EXPECT_EQ(messages, row.flagged ? std::vector<std::string>{"MissingThemeRel { master: 0 }"}
                                    : std::vector<std::string>{});
  }
}

// --- Current XML of parts

TEST(CurrentPartXml, ModelledPartsAreWrittenOthersAreStored) {
  TemplateDeck deck;
  deck.add_slide(sp("2"));
  Presentation doc = deck.load();
  const base::SharedBytes* stored_layout = doc.package.part_bytes(kLayout2);
  ASSERT_NE(stored_layout, nullptr);

  // An unchanged layout gives the stored bytes; a changed one the writer's.
  auto layout = current_part_xml(doc, kLayout2);
  ASSERT_TRUE(layout.has_value());
  EXPECT_TRUE(layout->same_buffer(*stored_layout));
  std::size_t index = 0;
  while (doc.layouts[index].part_name != kLayout2) ++index;
  // The model edit and the changed flag go together: without the flag the stored bytes would still
  // be returned, as the next test shows. The name in mixed case then shows that parts are looked
  // up without regard to case.
  doc.layouts[index].layout.mut().common_data.slide_name = "Edited";
  doc.layouts[index].changed = true;
  layout = current_part_xml(doc, "/PPT/slideLayouts/SLIDELAYOUT2.XML");
  ASSERT_TRUE(layout.has_value());
  EXPECT_NE(layout->view().find("name=\"Edited\""), std::string_view::npos);

  // Slides and the main part are always written from the model.
  doc.slides[0].slide.mut().common_data.slide_name = "Live";
  // No flag is set for the slide, unlike the layout, and the new name must show all the same.
  auto slide = current_part_xml(doc, kSlide1);
  ASSERT_TRUE(slide.has_value());
  EXPECT_NE(slide->view().find("name=\"Live\""), std::string_view::npos);
  auto main = current_part_xml(doc, kMain);
  ASSERT_TRUE(main.has_value());
  EXPECT_NE(main->view().find("r:id=\"rId101\""), std::string_view::npos);

  // An unknown name gives no value, and a part such as the theme gives the stored buffer itself.
  EXPECT_FALSE(current_part_xml(doc, "/ppt/none.xml").has_value());
  auto theme = current_part_xml(doc, "/ppt/theme/theme1.xml");
  ASSERT_TRUE(theme.has_value());
  EXPECT_TRUE(theme->same_buffer(*doc.package.part_bytes("/ppt/theme/theme1.xml")));
}

// A changed layout is examined in its current form.
TEST(CurrentPartXml, ChangedLayoutRelationshipsUseTheModel) {
  TemplateDeck deck;
  // The layout's XML does not use this image relationship, which is the one finding at first. png
  // gets a default so that the content type check adds nothing.
  deck.rel(kLayout2, "rId7", kImageType, "../media/image1.png");
  deck.part("/ppt/media/image1.png", "x");
  deck.package.content_types.defaults.assign("png", "image/png");
  Presentation doc = deck.load();
  const std::string unused =
      "DanglingRelationship { part: \"/ppt/slideLayouts/slideLayout2.xml\", r_id: \"rId7\", target: "
      "\"../media/image1.png\" }";
  ASSERT_EQ(findings(doc), (std::vector<Finding>{{"dangling_relationship", unused}}));

  std::size_t index = 0;
  while (doc.layouts[index].part_name != kLayout2) ++index;
  kavlo::test_support::append_to_tree(doc.layouts[index].layout.mut().common_data.shape_tree, pic("9", "", "rId7"));
  // Not flagged as changed: the stored bytes still count.
  EXPECT_EQ(findings(doc), (std::vector<Finding>{{"dangling_relationship", unused}}));
  doc.layouts[index].changed = true;
  EXPECT_EQ(findings(doc), std::vector<Finding>{});
}

// --- Kind names and messages

TEST(ValidationIssueText, KindNamesInVariantOrder) {
  // The order is that of the variant's alternatives, as the loop compares each position with
  // value.index(). Extreme numbers are included: 18446744073709551615 is the largest 64-bit value
  // and 4294967295 the largest of 32 bits, and both must be printed unsigned in full.
  const std::vector<ValidationIssue> one_of_each = {
      ValidationIssue::DuplicateShapeId{0, 4},
      ValidationIssue::InvalidShapeId{1, "-3"},
      ValidationIssue::SlideIdOutOfRange{1, 2},
      ValidationIssue::DuplicateSlideId{300},
      ValidationIssue::MissingContentTypeOverride{"/a"},
      ValidationIssue::DanglingRelationship{"/a", "rId1", "b"},
      ValidationIssue::UnreachableRelationshipTarget{"/a", "/b"},
      ValidationIssue::EmptyTextBody{3, 7},
      ValidationIssue::DuplicatePlaceholderIdx{2, 4294967295u},
      ValidationIssue::OrphanMedia{"/ppt/media/x.png"},
      ValidationIssue::CustomShowReference{12},
      ValidationIssue::MissingLayoutRel{18446744073709551615u},
      ValidationIssue::MissingThemeRel{9},
  };
  const std::vector<Finding> expected = {
      {"duplicate_shape_id", "DuplicateShapeId { slide: 0, id: 4 }"},
      {"invalid_shape_id", "InvalidShapeId { slide: 1, id: \"-3\" }"},
      {"slide_id_out_of_range", "SlideIdOutOfRange { slide: 1, id: 2 }"},
      {"duplicate_slide_id", "DuplicateSlideId { id: 300 }"},
      {"missing_content_type_override", "MissingContentTypeOverride { part: \"/a\" }"},
      {"dangling_relationship", "DanglingRelationship { part: \"/a\", r_id: \"rId1\", target: \"b\" }"},
      {"unreachable_relationship_target", "UnreachableRelationshipTarget { part: \"/a\", target: \"/b\" }"},
      {"empty_text_body", "EmptyTextBody { slide: 3, shape: 7 }"},
      {"duplicate_placeholder_idx", "DuplicatePlaceholderIdx { slide: 2, idx: 4294967295 }"},
      {"orphan_media", "OrphanMedia { part: \"/ppt/media/x.png\" }"},
      {"custom_show_reference", "CustomShowReference { slide_id: 12 }"},
      {"missing_layout_rel", "MissingLayoutRel { slide: 18446744073709551615 }"},
      {"missing_theme_rel", "MissingThemeRel { master: 9 }"},
  };
  ASSERT_EQ(one_of_each.size(), expected.size());
  for (std::size_t i = 0; i < one_of_each.size(); ++i) {
    EXPECT_EQ(one_of_each[i].value.index(), i);
    EXPECT_EQ(one_of_each[i].kind(), kValidationIssueKinds[i]);
    EXPECT_EQ(Finding(std::string(one_of_each[i].kind()), one_of_each[i].message()), expected[i]);
  }
}

TEST(ValidationIssueText, StringEscapes) {
  struct Row {
    // A std::string rather than a C string, because one row holds a NUL and gives its length of 3
    // explicitly; a C string would end there. Another row splits a literal so that the hex escape
    // does not take in the letter b.
    std::string text;
    std::string quoted;
  };
  // Backslash and double quote are escaped, single quotes are not. Tab, return, newline and NUL
  // have short escapes; other control, format, separator, private and unassigned characters are
  // written as lower-case hex in braces without leading zeros. Bytes that are not UTF-8 become
  // replacement characters, three for the encoded surrogate and two for the overlong form.
  const Row rows[] = {
      {"plain /ppt/a b.xml", "\"plain /ppt/a b.xml\""},
      {"q\"b\\s", "\"q\\\"b\\\\s\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"'single'", "\"'single'\""},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\""},
      {"\xC2\x85", "\"\\u{85}\""},                              // C1 control
      {"\xC2\xA0", "\"\\u{a0}\""},                              // no-break space
      {"\xE3\x80\x80", "\"\\u{3000}\""},                        // ideographic space
      {"\xC2\xAD", "\"\\u{ad}\""},                              // soft hyphen, a format character
      {"\xE2\x80\x8B", "\"\\u{200b}\""},                        // zero width space
      {"\xE2\x80\xA8\xE2\x80\xA9", "\"\\u{2028}\\u{2029}\""},   // line and paragraph separators
      {"e\xCC\x81", "\"e\\u{301}\""},                           // combining acute accent
      {"\xE2\x80\x8C", "\"\\u{200c}\""},                        // zero width non-joiner
      {"\xEF\xBE\x9E", "\"\\u{ff9e}\""},                        // halfwidth voiced mark, a grapheme extender
      {"\xE0\xA4\x95\xE0\xA4\xBF", "\"\xE0\xA4\x95\xE0\xA4\xBF\""},  // spacing mark, printable
      {"\xEE\x80\x80", "\"\\u{e000}\""},                        // private use
      {"\xF4\x8F\xBF\xBF", "\"\\u{10ffff}\""},                  // unassigned
      {"\xCD\xB8", "\"\\u{378}\""},                             // unassigned
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},                     // replacement character
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},                   // not UTF-8
      {"\xC3", "\"\xEF\xBF\xBD\""},                             // cut short
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // encoded surrogate
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},             // overlong
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.quoted);
    std::string out;
    // out starts empty because the function appends to what it is given. The same text then goes
    // through a message, which must quote it the same way.
    append_quoted_message_text(out, row.text);
    EXPECT_EQ(out, row.quoted);
    EXPECT_EQ(ValidationIssue(ValidationIssue::OrphanMedia{row.text}).message(), "OrphanMedia { part: " + row.quoted + " }");
  }
}

// Validation leaves the document as it found it.
TEST(Validate, OnlyReads) {
  TemplateDeck deck;
  deck.add_slide(sp("4") + sp("4"));
  deck.part("/ppt/media/image5.jpeg", "x");
  const Presentation doc = deck.load();
  // The copy is taken before validate runs and is the reference for what follows. It has to share
  // its byte buffers with the original, or the same_buffer checks below would fail.
  const Presentation before = clone_document(doc);
  const auto first = findings(doc);
  // The repeated shape id and the loose image raise findings, so the document is compared after a
  // run that had something to report.
  EXPECT_FALSE(first.empty());
  const auto parts = doc.package.parts.sorted();
  const auto parts_before = before.package.parts.sorted();
  ASSERT_EQ(parts.size(), parts_before.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i]->key, parts_before[i]->key);
    EXPECT_TRUE(parts[i]->value.same_buffer(parts_before[i]->value));
  }
  const auto sets = doc.package.relationship_sets.sorted();
  const auto sets_before = before.package.relationship_sets.sorted();
  ASSERT_EQ(sets.size(), sets_before.size());
  for (std::size_t i = 0; i < sets.size(); ++i) {
    EXPECT_EQ(sets[i]->key, sets_before[i]->key);
    EXPECT_EQ(sets[i]->value.relationships, sets_before[i]->value.relationships);
  }
  // The loops above cover the package; these two cover the model, which could change without a
  // stored byte being touched.
  EXPECT_TRUE(doc.presentation == before.presentation);
  EXPECT_TRUE(doc.slides[0].slide == before.slides[0].slide);
}

}  // namespace
}  // namespace validate_test
}  // namespace kavlo::engine
