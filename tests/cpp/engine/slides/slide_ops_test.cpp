// Moving and removing slides, and the relationship reference scans that
// slide removal rewrites other slides with.
#include "engine/slides/slide_ops.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "deck_fixture.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/validate/validate.h"
#include "opc/package_io.h"

namespace kavlo::engine {
namespace slide_ops_test {
namespace {

using namespace deck_fixture;

const std::string kMain = "/ppt/presentation.xml";
const std::string kMainRels = "ppt/_rels/presentation.xml.rels";
const std::string kSlideContentType = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";
const std::string kNotesContentType = "application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml";
const std::string kImageType = kDoc + "image";
const std::string kChartType = kDoc + "chart";
// The eight-byte PNG signature with plain text after it: not a drawable image, but enough for
// tests that ask whether a media part is still there.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "fixture";

// The tests rely on this numbering: slide n has this part name, the name "Slide n", the id 255 + n
// and the relationship rId(10 + n), so slide 2 is 257 and rId12.
std::string slide_name(int n) { return "/ppt/slides/slide" + std::to_string(n) + ".xml"; }

// A shape tree holding `children` after its group properties.
std::string tree(std::string_view children) {
  // The group at the root takes id 1, so the shapes that the tests put in start at 2.
  return "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
         std::string(children) + "</p:spTree>";
}
// The name goes on the common slide data, which slide_names reads back. That is how the tests tell
// which slide ended up where after a move or a removal.
std::string slide_with(std::string_view name, std::string_view children) {
  return "<p:sld" + kNs + "><p:cSld name=\"" + std::string(name) + "\">" + tree(children) +
         "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
}
// Writes just the reference. The test has to add a relationship with the same id to the slide, or
// the picture points nowhere.
std::string picture(int id, std::string_view rid) {
  return "<p:pic><p:nvPicPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"Picture\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"" + std::string(rid) +
         "\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr/></p:pic>";
}
// A text shape whose run carries `run_link` in its run properties and whose
// non-visual properties carry `shape_link`.
std::string linked_text(int id, std::string_view shape_link, std::string_view run_link) {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Text\">" + std::string(shape_link) +
         "</p:cNvPr><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r>"
         "<a:rPr lang=\"en-US\">" +
         std::string(run_link) + "</a:rPr><a:t>Jump</a:t></a:r></a:p></p:txBody></p:sp>";
}

// basic_deck with content types for its slides and notes.
Deck typed_deck(int slide_count) {
  // With these overrides present, the removal tests can check that a removed part also loses its
  // content type entry. A deck without slides has no notes slide either, hence the condition on
  // the count.
  Deck d = basic_deck(slide_count);
  for (int i = 1; i <= slide_count; ++i) d.overrides[slide_name(i)] = kSlideContentType;
  if (slide_count >= 1) d.overrides["/ppt/notesSlides/notesSlide1.xml"] = kNotesContentType;
  return d;
}

// The deck as a save writes it, opened again.
Presentation reopen(const Presentation& doc) {
  // A failure is recorded and an empty presentation returned, because ASSERT cannot be used in a
  // function with a return value. The caller's comparisons then fail too, without touching a
  // missing result.
  auto zip = serialize_document(doc);
  if (!zip) {
    ADD_FAILURE() << zip.error().message();
    return Presentation{};
  }
  auto again = open_package_bytes(*zip);
  if (!again) {
    ADD_FAILURE() << again.error().message();
    return Presentation{};
  }
  return std::move(*again);
}

// The order as the slide models give it. A slide without a name reads as "?" so that the list
// keeps its length.
std::vector<std::string> slide_names(const Presentation& doc) {
  std::vector<std::string> out;
  for (const SlideEntry& s : doc.slides) out.push_back(s.slide->common_data.slide_name.value_or("?"));
  return out;
}
std::vector<std::string> part_names(const Presentation& doc) {
  std::vector<std::string> out;
  for (const SlideEntry& s : doc.slides) out.push_back(s.part_name);
  return out;
}
// Reads the list in the presentation part, not doc.slides. Both hold the slide order, and checking
// them separately shows when one was changed without the other. A missing id reads as 0.
std::vector<std::uint32_t> slide_ids(const Presentation& doc) {
  std::vector<std::uint32_t> out;
  for (const auto& e : doc.presentation->slides.entries) out.push_back(e.id.value_or(0));
  return out;
}
std::vector<std::string> list_rel_ids(const Presentation& doc) {
  std::vector<std::string> out;
  for (const auto& e : doc.presentation->slides.entries) out.push_back(e.rel_id);
  return out;
}

std::string part_text(const Presentation& doc, std::string_view name) {
  const base::SharedBytes* b = doc.package.part_bytes(name);
  // A missing part becomes a visible word, so a failed comparison prints it instead of crashing on
  // a null pointer.
  return b ? std::string(b->view()) : std::string("<none>");
}
bool has_part(const Presentation& doc, std::string_view name) { return doc.package.part_bytes(name) != nullptr; }
bool has_override(const Presentation& doc, std::string_view name) {
  return doc.package.content_types.overrides.find(name) != nullptr;
}
// Also false when the source has no relationship set at all, so a check for absence cannot tell
// that case from a missing id.
bool has_relationship(const Presentation& doc, std::string_view source, std::string_view id) {
  const opc::RelationshipSet* set = doc.package.relationship_set(source);
  return set != nullptr && opc::find_relationship_by_id(set->relationships, id) != nullptr;
}

// The findings of `after` that `before` did not have.
std::vector<std::string> new_findings(const Presentation& before, const Presentation& after) {
  // Findings are matched by message text. The fixture decks may have findings of their own, so the
  // tests ask that an operation adds none and not that there are none. A finding that merely
  // occurs more often than before is not reported.
  std::set<std::string> old;
  for (const ValidationIssue& i : validate(before)) old.insert(i.message());
  std::vector<std::string> out;
  for (const ValidationIssue& i : validate(after))
    if (!old.contains(i.message())) out.push_back(i.message());
  return out;
}

// Every archive entry of the document as it would be saved.
opc::PackageEntries entries_of(const Presentation& doc) {
  auto entries = serialize_document_entries(doc);
  // A failed serialization is recorded here and gives an empty set of entries.
  EXPECT_TRUE(entries.has_value());
  return entries ? std::move(*entries) : opc::PackageEntries{};
}

// --- Moving

TEST(MoveSlide, PutsTheSlideAtItsFinalIndex) {
  struct Row {
    std::size_t from, to;
    std::vector<std::string> order;
  };
  // The second index is where the slide stands afterwards, counted without its old place. For 0 ->
  // 2, taking out Slide 1 leaves 2, 3, 4, and putting it in at index 2 gives 2, 3, 1, 4. Moving a
  // slide to its own index succeeds and changes nothing.
  const std::vector<Row> table = {
      {0, 2, {"Slide 2", "Slide 3", "Slide 1", "Slide 4"}},
      {3, 0, {"Slide 4", "Slide 1", "Slide 2", "Slide 3"}},
      {1, 3, {"Slide 1", "Slide 3", "Slide 4", "Slide 2"}},
      {2, 1, {"Slide 1", "Slide 3", "Slide 2", "Slide 4"}},
      {2, 2, {"Slide 1", "Slide 2", "Slide 3", "Slide 4"}},
  };
  const Presentation original = load_deck(typed_deck(4));
  for (const Row& row : table) {
    SCOPED_TRACE(std::to_string(row.from) + " -> " + std::to_string(row.to));
    // A fresh clone for each row, so that the rows do not build on each other's order.
    Presentation doc = clone_document(original);
    ASSERT_TRUE(move_slide(doc, row.from, row.to).has_value());
    EXPECT_EQ(slide_names(doc), row.order);

    // Each slide keeps its part, id and relationship; the two lists move together.
    for (std::size_t i = 0; i < doc.slides.size(); ++i) {
      const std::string& name = *doc.slides[i].slide->common_data.slide_name;
      // The last character of the name is the slide's original number, which works while the decks
      // have fewer than ten slides. Whatever its new position, Slide 3 must still have id 258 and
      // rId13.
      const int n = name.back() - '0';
      EXPECT_EQ(doc.slides[i].part_name, slide_name(n));
      EXPECT_EQ(doc.slides[i].slide_id, static_cast<std::uint32_t>(255 + n));
      EXPECT_EQ(doc.presentation->slides.entries[i].id, static_cast<std::uint32_t>(255 + n));
      EXPECT_EQ(doc.presentation->slides.entries[i].rel_id, "rId" + std::to_string(10 + n));
    }

    // The order must also survive saving and loading, since a reader takes it from the written
    // slide list and not from the models in memory.
    const Presentation again = reopen(doc);
    EXPECT_EQ(slide_names(again), row.order);
    EXPECT_EQ(part_names(again), part_names(doc));
    EXPECT_EQ(slide_ids(again), slide_ids(doc));
    EXPECT_EQ(list_rel_ids(again), list_rel_ids(doc));
    EXPECT_EQ(new_findings(original, again), std::vector<std::string>{});
  }
}

TEST(MoveSlide, WritesTheMovedEntryFirst) {
  Presentation doc = load_deck(typed_deck(4));
  ASSERT_TRUE(move_slide(doc, 3, 0).has_value());
  const Presentation again = reopen(doc);
  const std::string xml = part_text(again, kMain);
  // The entry moves whole, with its own id and relationship: the fourth slide's 259 and rId14 now
  // stand before the first slide's 256 and rId11. Had the ids been dealt out again by position,
  // 256 would come first.
  EXPECT_NE(xml.find("<p:sldIdLst><p:sldId id=\"259\" r:id=\"rId14\"/><p:sldId id=\"256\" r:id=\"rId11\"/>"),
            std::string::npos)
      << xml;
  // Nothing but the presentation part changed.
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(part_text(again, slide_name(n)), part_text(doc, slide_name(n)));
}

TEST(MoveSlide, ForeignContentOfTheListTravelsWithItsSlide) {
  Deck deck = typed_deck(3);
  std::string& xml = deck.parts[kMain];
  const std::string third = "<p:sldId id=\"258\"";
  // Puts an unknown element right before the third slide's entry. The text is edited in the deck
  // before loading, so the loader has to keep the element and tie it to a place in the list.
  xml.replace(xml.find(third), third.size(), "<x:mark xmlns:x=\"urn:fixture\"/>" + third);
  Presentation doc = load_deck(deck);
  ASSERT_TRUE(move_slide(doc, 2, 0).has_value());
  const std::string written = part_text(reopen(doc), kMain);
  // The element went to the front together with slide 258. Had it been tied to a position in the
  // list, it would have stayed behind between other slides.
  EXPECT_NE(written.find("<p:sldIdLst><x:mark xmlns:x=\"urn:fixture\"/><p:sldId id=\"258\""), std::string::npos)
      << written;
}

TEST(MoveSlide, RefusesIndicesPastTheEndAndChangesNothing) {
  struct Row {
    std::size_t from, to;
    std::string message;
  };
  // A target equal to the slide count is refused too, because it names a final position and not a
  // gap between slides. The source index is checked first: 7 -> 9 reports 7.
  const std::vector<Row> table = {
      {0, 3, "slide index 3 is out of range for 3 slides"},
      {3, 0, "slide index 3 is out of range for 3 slides"},
      {7, 9, "slide index 7 is out of range for 3 slides"},
  };
  const Presentation original = load_deck(typed_deck(3));
  for (const Row& row : table) {
    Presentation doc = clone_document(original);
    auto result = move_slide(doc, row.from, row.to);
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(result.error().is<KavloError::UnknownSlideIndex>());
    EXPECT_EQ(result.error().message(), row.message);
    EXPECT_EQ(slide_names(doc), slide_names(original));
    // This asks for the same shared model, which is stricter than equal content: making a private
    // copy before noticing the bad index would fail here.
    EXPECT_TRUE(doc.presentation.shares_with(original.presentation)) << "the model was touched";
  }
  // Without slides even index 0 is past the end.
  Presentation empty = load_deck(typed_deck(0));
  auto result = move_slide(empty, 0, 0);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "slide index 0 is out of range for 0 slides");
}

// --- Removing: the slide list and the slide's own parts

TEST(RemoveSlide, TakesOutTheSlideItsPartAndItsRelationship) {
  const Presentation before = load_deck(typed_deck(3));
  Presentation doc = clone_document(before);
  ASSERT_TRUE(remove_slide(doc, 1).has_value());

  // The remaining slides keep their ids, relationships and part names. The gap left by 257, rId12
  // and slide2.xml is not closed, so references to the other slides stay valid.
  EXPECT_EQ(slide_names(doc), (std::vector<std::string>{"Slide 1", "Slide 3"}));
  EXPECT_EQ(slide_ids(doc), (std::vector<std::uint32_t>{256, 258}));
  EXPECT_EQ(list_rel_ids(doc), (std::vector<std::string>{"rId11", "rId13"}));
  EXPECT_FALSE(has_relationship(doc, kMain, "rId12"));
  EXPECT_TRUE(has_relationship(doc, kMain, "rId11"));
  EXPECT_TRUE(has_relationship(doc, kMain, "rId13"));
  EXPECT_FALSE(has_part(doc, slide_name(2)));
  // Part, content type override and relationship set are stored separately in the package, so each
  // has to be checked for leftovers.
  EXPECT_FALSE(has_override(doc, slide_name(2)));
  EXPECT_EQ(doc.package.relationship_set(slide_name(2)), nullptr);
  // The layout it used stays.
  EXPECT_TRUE(has_part(doc, "/ppt/slideLayouts/slideLayout2.xml"));

  const Presentation again = reopen(doc);
  EXPECT_EQ(slide_names(again), slide_names(doc));
  EXPECT_EQ(new_findings(before, again), std::vector<std::string>{});
  // A ZIP archive stores entry names uncompressed, so a plain search of its bytes would find the
  // removed part if it were still written.
  auto zip = opc::write_package_zip(doc.package);
  ASSERT_TRUE(zip.has_value());
  EXPECT_EQ(zip->find("ppt/slides/slide2.xml"), std::string::npos);
}

// Publication rewrites every slide from its model; the slides that stay keep
// their very models, so later work can tell at once that they did not change.
TEST(RemoveSlide, TheOtherSlidesKeepTheirModels) {
  const Presentation before = load_deck(typed_deck(3));
  Presentation doc = clone_document(before);
  ASSERT_TRUE(remove_slide(doc, 1).has_value());
  ASSERT_EQ(doc.slides.size(), 2u);
  EXPECT_TRUE(doc.slides[0].slide.shares_with(before.slides[0].slide));
  // Index 1 is compared with the old index 2, as the third slide has moved up by one.
  EXPECT_TRUE(doc.slides[1].slide.shares_with(before.slides[2].slide));
}

TEST(RemoveSlide, TheOnlySlideLeavesAnEmptyList) {
  const Presentation before = load_deck(typed_deck(1));
  Presentation doc = clone_document(before);
  ASSERT_TRUE(remove_slide(doc, 0).has_value());
  EXPECT_TRUE(doc.slides.empty());
  EXPECT_TRUE(doc.presentation->slides.entries.empty());
  // Looks for any relationship of the slide type, not for one id, so a leftover under another id
  // would be noticed as well.
  for (const opc::Relationship& r : doc.package.relationship_set(kMain)->relationships)
    EXPECT_NE(r.type, kSlideType) << r.id;
  // Its notes slide went with it.
  EXPECT_FALSE(has_part(doc, "/ppt/notesSlides/notesSlide1.xml"));
  EXPECT_FALSE(has_override(doc, "/ppt/notesSlides/notesSlide1.xml"));
  EXPECT_EQ(doc.package.relationship_set("/ppt/notesSlides/notesSlide1.xml"), nullptr);
  // The notes slide belonged to the removed slide alone, but the notes master belongs to the deck
  // and stays even when no notes are left.
  EXPECT_TRUE(has_part(doc, "/ppt/notesMasters/notesMaster1.xml"));

  const Presentation again = reopen(doc);
  EXPECT_TRUE(again.slides.empty());
  EXPECT_EQ(new_findings(before, again), std::vector<std::string>{});
}

TEST(RemoveSlide, RefusesAnIndexPastTheEndAndChangesNothing) {
  Presentation doc = load_deck(typed_deck(3));
  // Comparing all entries of a save covers the models and the package at once, including parts
  // that the test does not name.
  const opc::PackageEntries before = entries_of(doc);
  auto result = remove_slide(doc, 3);
  ASSERT_FALSE(result.has_value());
  ASSERT_TRUE(result.error().is<KavloError::UnknownSlideIndex>());
  EXPECT_EQ(result.error().message(), "slide index 3 is out of range for 3 slides");
  EXPECT_TRUE(package_entries_equal(entries_of(doc), before));
}

TEST(RemoveSlide, AFailedPublicationLeavesTheDocumentAsItWas) {
  // Each step stands for a failure at a different depth of the publication. Whichever one fails,
  // the removal must be undone in full, including the notes slide that would have gone with slide
  // 1.
  for (PublishStep step : {PublishStep::Materialize, PublishStep::Write, PublishStep::Reload}) {
    Presentation doc = load_deck(typed_deck(3));
    const opc::PackageEntries before = entries_of(doc);
    auto result = remove_slide(doc, 0, PublishOptions{step});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is<KavloError::InvalidPresentationMutation>());
    EXPECT_EQ(doc.slides.size(), 3u);
    EXPECT_TRUE(has_part(doc, "/ppt/notesSlides/notesSlide1.xml"));
    EXPECT_TRUE(package_entries_equal(entries_of(doc), before));
  }
}

TEST(RemoveSlide, PartsThatCannotBeRewrittenAreReportedAndNothingChanges) {
  // Slide 1 jumps to slide 2, so removing slide 2 rewrites it.
  Deck deck = typed_deck(3);
  // The jump matters for the second row: without it slide 1 would not need rewriting on account of
  // the removal.
  deck.parts[slide_name(1)] =
      slide_with("Slide 1", linked_text(2, "", "<a:hlinkClick r:id=\"rId3\" action=\"ppaction://hlinksldjump\"/>"));
  deck.rel(slide_name(1), "rId3", kSlideType, "slide2.xml");
  const Presentation original = load_deck(deck);
  struct Row {
    std::string name;
    std::function<void(Presentation&)> damage;
    std::string part;
  };
  // The first row gives the presentation a slide width of 0, the second gives slide 1 a retained
  // child that it cannot be written with. In both the error must name the part that failed and not
  // the slide being removed.
  const std::vector<Row> table = {
      {"presentation part", [](Presentation& d) { d.presentation.mut().slide_size->cx = 0; }, kMain},
      {"jumping slide",
       [](Presentation& d) { d.slides[0].slide.mut().retained_children.push_back({"<x:y xmlns:x=\"urn:x\"/>", 99, {}}); },
       slide_name(1)},
  };
  for (const Row& row : table) {
    Presentation doc = clone_document(original);
    // The damage is done to the row's own clone. The models are shared between clones, so it goes
    // through mut() and must not reach the original that the next row starts from.
    row.damage(doc);
    auto result = remove_slide(doc, 1);
    ASSERT_FALSE(result.has_value()) << row.name;
    ASSERT_TRUE(result.error().is<KavloError::MalformedPart>()) << row.name << ": " << result.error().debug();
    EXPECT_EQ(result.error().get_if<KavloError::MalformedPart>()->part_name, row.part) << row.name;
    EXPECT_EQ(doc.slides.size(), 3u) << row.name;
    EXPECT_TRUE(has_part(doc, slide_name(2))) << row.name;
    // The jumping slide still has its relationship to slide 2, so the clean-up of references was
    // not left half done.
    EXPECT_TRUE(has_relationship(doc, slide_name(1), "rId3")) << row.name;
  }
}

// --- Removing: media and other parts the slide used

TEST(RemoveSlide, PrunesMediaOnlyTheSlideOrItsNotesUsed) {
  Deck deck = typed_deck(3);
  // Slide 1: its own image, a shared image and a chart; its notes: an image
  // of their own. Slide 3 also shows the shared image.
  deck.parts[slide_name(1)] = slide_with("Slide 1", picture(2, "rId3") + picture(3, "rId4"));
  deck.rel(slide_name(1), "rId3", kImageType, "../media/image1.png");
  deck.rel(slide_name(1), "rId4", kImageType, "../media/image2.png");
  // No element of slide 1 refers to the chart; the relationship alone ties it to the slide.
  deck.rel(slide_name(1), "rId6", kChartType, "../charts/chart1.xml");
  deck.parts[slide_name(3)] = slide_with("Slide 3", picture(2, "rId3"));
  deck.rel(slide_name(3), "rId3", kImageType, "../media/image2.png");
  deck.parts["/ppt/notesSlides/notesSlide1.xml"] =
      "<p:notes" + kNs + "><p:cSld>" + tree(picture(2, "rId3")) + "</p:cSld></p:notes>";
  deck.rel("/ppt/notesSlides/notesSlide1.xml", "rId3", kImageType, "../media/image3.png");
  for (int i = 1; i <= 3; ++i) deck.parts["/ppt/media/image" + std::to_string(i) + ".png"] = kPng;
  deck.parts["/ppt/charts/chart1.xml"] =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/>";
  deck.overrides["/ppt/charts/chart1.xml"] = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";

  const Presentation before = load_deck(deck);
  Presentation doc = clone_document(before);
  ASSERT_TRUE(remove_slide(doc, 0).has_value());

  // A media part goes once nothing left in the deck uses it. image1 was used by the slide alone
  // and image3 by its notes, while slide 3 still shows image2.
  EXPECT_FALSE(has_part(doc, "/ppt/media/image1.png"));
  EXPECT_TRUE(has_part(doc, "/ppt/media/image2.png"));
  EXPECT_FALSE(has_part(doc, "/ppt/media/image3.png"));
  // Pruning is limited to media. The chart stays with its content type although the slide that had
  // the relationship to it is gone.
  EXPECT_TRUE(has_part(doc, "/ppt/charts/chart1.xml"));
  EXPECT_TRUE(has_override(doc, "/ppt/charts/chart1.xml"));
  EXPECT_FALSE(has_part(doc, "/ppt/notesSlides/notesSlide1.xml"));
  // The media inventory knows only what is left.
  EXPECT_EQ(doc.image_store.entry_count(), 1u);

  const Presentation again = reopen(doc);
  EXPECT_EQ(slide_names(again), (std::vector<std::string>{"Slide 2", "Slide 3"}));
  EXPECT_EQ(new_findings(before, again), std::vector<std::string>{});
}

TEST(RemoveSlide, RemovesTheModernCommentsPartButKeepsTheAuthors) {
  Deck deck = typed_deck(2);
  const std::string authors = "/ppt/authors.xml";
  const std::string comments = "/ppt/comments/modernComment1.xml";
  const std::string author_id = "{00000000-0000-4000-8000-000000000001}";
  // The authors part hangs on the presentation part and may serve comments of other slides, which
  // is why it has to outlive this one.
  deck.rel(kMain, "rId7", kAuthorsType, "authors.xml");
  deck.parts[authors] = "<p188:authorLst xmlns:p188=\"" + kP188 + "\"><p188:author id=\"" + author_id +
                        "\" name=\"Ann\" initials=\"A\" userId=\"ann\" providerId=\"None\"/></p188:authorLst>";
  // The slide names its comments part through an element in its extension list, whose r:id matches
  // the relationship added below.
  deck.parts[slide_name(1)] = slide_xml(
      "Slide 1", "<p:extLst><p:ext uri=\"{6950BFC3-D8DA-4A85-94F7-54DA5524770B}\"><p188:commentRel xmlns:p188=\"" +
                     kP188 + "\" r:id=\"rId5\"/></p:ext></p:extLst>");
  deck.rel(slide_name(1), "rId5", kCommentsType, "../comments/modernComment1.xml");
  deck.parts[comments] = "<p188:cmLst xmlns:p188=\"" + kP188 + "\"><p188:cm id=\"{00000000-0000-4000-8000-0000000000c1}\" authorId=\"" + author_id +
                         "\" created=\"2024-01-01T00:00:00Z\"><p188:unknownAnchor/></p188:cm></p188:cmLst>";
  deck.overrides[comments] = "application/vnd.ms-powerpoint.comments+xml";

  Presentation doc = load_deck(deck);
  // Checks the starting point: had the loader not recognised the comments, their absence after the
  // removal would say little about how comments are handled.
  ASSERT_TRUE(doc.slides[0].comments.has_value());
  ASSERT_TRUE(remove_slide(doc, 0).has_value());
  EXPECT_FALSE(has_part(doc, comments));
  EXPECT_FALSE(has_override(doc, comments));
  EXPECT_TRUE(has_part(doc, authors));
  EXPECT_EQ(slide_names(reopen(doc)), std::vector<std::string>{"Slide 2"});
}

// --- Removing: references from sections, custom shows and other slides

std::string section(std::string_view name, int guid, const std::vector<int>& ids) {
  // The guid argument must be a single digit, as it completes the last group of the section id.
  std::string out = "<p14:section name=\"" + std::string(name) + "\" id=\"{00000000-0000-0000-0000-00000000000" +
                    std::to_string(guid) + "}\"><p14:sldIdLst>";
  for (int id : ids) out += "<p14:sldId id=\"" + std::to_string(id) + "\"/>";
  return out + "</p14:sldIdLst></p14:section>";
}

TEST(RemoveSlide, SectionsDropTheIdAndStayWhenEmpty) {
  Deck deck = typed_deck(3);
  // Sections refer to slides by slide id, so here the removal of slide 2 has to be traced through
  // 257. It is the sole member of the second section, which is thereby emptied.
  deck.parts[kMain] = presentation_xml(
      {{"2147483648", "rId1"}}, {{"256", "rId11"}, {"257", "rId12"}, {"258", "rId13"}},
      "<p:extLst><p:ext uri=\"{521415D9-36F7-43E2-AB2F-B90AF26B5E84}\"><p14:sectionLst "
      "xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\">" +
          section("First", 1, {256, 258}) + section("Second", 2, {257}) + "</p14:sectionLst></p:ext></p:extLst>");
  const Presentation before = load_deck(deck);
  // Makes sure the sections were read into the model; otherwise the checks below would not be
  // testing their update.
  ASSERT_EQ(before.presentation->sections.size(), 2u);

  Presentation doc = clone_document(before);
  ASSERT_TRUE(remove_slide(doc, 1).has_value());
  const Presentation again = reopen(doc);
  const auto& sections = again.presentation->sections;
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].name, "First");
  EXPECT_EQ(sections[0].slide_ids, (std::vector<std::uint32_t>{256, 258}));
  EXPECT_EQ(sections[1].name, "Second");
  // The emptied section stays with its name, so the sections a user set up are not lost along with
  // the slides.
  EXPECT_TRUE(sections[1].slide_ids.empty());
  EXPECT_EQ(new_findings(before, again), std::vector<std::string>{});
}

TEST(RemoveSlide, CustomShowsLoseEveryReferenceAndStayWhenEmpty) {
  Deck deck = typed_deck(3);
  // Custom shows refer to slides by relationship id and may list one slide several times. Slide 2
  // is rId12, which stands twice in the first show, once as an empty-element tag and once with a
  // separate end tag; both forms have to be found.
  deck.parts[kMain] = presentation_xml(
      {{"2147483648", "rId1"}}, {{"256", "rId11"}, {"257", "rId12"}, {"258", "rId13"}},
      "<p:custShowLst><p:custShow name=\"Both\" id=\"0\"><p:sldLst><p:sld r:id=\"rId12\"/><p:sld r:id=\"rId11\"/>"
      "<p:sld r:id=\"rId12\"></p:sld></p:sldLst></p:custShow><p:custShow name=\"Only\" id=\"1\"><p:sldLst>"
      "<p:sld r:id=\"rId12\"/></p:sldLst></p:custShow></p:custShowLst>");
  const Presentation before = load_deck(deck);
  Presentation doc = clone_document(before);
  ASSERT_TRUE(remove_slide(doc, 1).has_value());

  const std::string xml = part_text(reopen(doc), kMain);
  // The first show keeps rId11 and the second is left with an empty list. A reference left behind
  // would point to a relationship that no longer exists.
  EXPECT_NE(xml.find("<p:custShowLst><p:custShow name=\"Both\" id=\"0\"><p:sldLst><p:sld r:id=\"rId11\"/></p:sldLst>"
                     "</p:custShow><p:custShow name=\"Only\" id=\"1\"><p:sldLst></p:sldLst></p:custShow>"
                     "</p:custShowLst>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(new_findings(before, doc), std::vector<std::string>{});
}

TEST(RemoveSlide, JumpsOfOtherSlidesBecomeNoActions) {
  Deck deck = typed_deck(3);
  // Slide 1 jumps to slide 2 from a run (with a sound that nothing else
  // uses) and from the shape; it also holds a second, unused relationship
  // to slide 2, a hyperlink elsewhere and a picture.
  deck.parts[slide_name(1)] = slide_with(
      "Slide 1",
      linked_text(2, "<a:hlinkHover r:id=\"rId3\" action=\"ppaction://hlinksldjump\"/>",
                  "<a:hlinkClick r:id=\"rId3\" action=\"ppaction://hlinksldjump\" tooltip=\"go\">"
                  "<a:snd r:embed=\"rId4\" name=\"ding\"/></a:hlinkClick>") +
          linked_text(3, "", "<a:hlinkClick r:id=\"rId7\"/>") + picture(4, "rId5"));
  deck.rel(slide_name(1), "rId3", kSlideType, "slide2.xml");
  deck.rel(slide_name(1), "rId4", kImageType, "../media/image1.png");
  deck.rel(slide_name(1), "rId5", kImageType, "../media/image2.png");
  // A second relationship to slide 2 that no element uses. It has to go too, since its target
  // disappears with the slide.
  deck.rel(slide_name(1), "rId6", kSlideType, "slide2.xml");
  deck.rel(slide_name(1), "rId7", kDoc + "hyperlink", "https://example.invalid/", "External");
  // Slide 3 jumps to slide 1, which stays.
  deck.parts[slide_name(3)] =
      slide_with("Slide 3", linked_text(2, "", "<a:hlinkClick r:id=\"rId3\" action=\"ppaction://hlinksldjump\"/>"));
  deck.rel(slide_name(3), "rId3", kSlideType, "slide1.xml");
  deck.parts["/ppt/media/image1.png"] = kPng;
  deck.parts["/ppt/media/image2.png"] = kPng + "2";

  const Presentation before = load_deck(deck);
  Presentation doc = clone_document(before);
  ASSERT_TRUE(remove_slide(doc, 1).has_value());
  const Presentation again = reopen(doc);

  const std::string first = part_text(again, slide_name(1));
  // The link element stays but is emptied: the relationship id becomes an empty string, the action
  // says to do nothing, and the tooltip and the sound inside are dropped. The click on the run and
  // the hover on the shape are both treated this way.
  EXPECT_NE(first.find("<a:hlinkClick r:id=\"\" action=\"ppaction://noaction\"/>"), std::string::npos) << first;
  EXPECT_NE(first.find("<a:hlinkHover r:id=\"\" action=\"ppaction://noaction\"/>"), std::string::npos) << first;
  EXPECT_EQ(first.find("tooltip"), std::string::npos) << first;
  EXPECT_EQ(first.find("a:snd"), std::string::npos) << first;
  EXPECT_NE(first.find("<a:hlinkClick r:id=\"rId7\"/>"), std::string::npos) << first;
  // Three different reasons: rId3 was the jump itself, rId4 served the sound that vanished with
  // the link, and rId6 led to the removed slide unused.
  for (std::string_view id : {"rId3", "rId4", "rId6"}) EXPECT_FALSE(has_relationship(again, slide_name(1), id)) << id;
  for (std::string_view id : {"rId1", "rId2", "rId5", "rId7"})
    EXPECT_TRUE(has_relationship(again, slide_name(1), id)) << id;
  // A knock-on effect: once rId4 is gone nothing refers to image1 any more, so the media pruning
  // takes it. The picture on the slide still uses image2.
  EXPECT_FALSE(has_part(again, "/ppt/media/image1.png"));
  EXPECT_TRUE(has_part(again, "/ppt/media/image2.png"));

  // A slide whose jumps lead elsewhere is left alone.
  EXPECT_EQ(part_text(again, slide_name(3)), part_text(reopen(before), slide_name(3)));
  EXPECT_TRUE(has_relationship(again, slide_name(3), "rId3"));
  EXPECT_EQ(new_findings(before, again), std::vector<std::string>{});
}

// A jump is found whatever form its target takes, as long as it resolves
// to the removed slide; a target that only looks alike is left alone.
TEST(RemoveSlide, JumpsAreFoundThroughEveryFormOfTheirTarget) {
  struct Case {
    std::string target;
    bool reaches;
  };
  // Targets resolve against /ppt/slides, the folder of slide 1. Single dots and a trailing slash
  // drop out and ".." cancels the segment before it, so "slide2.xml/x/.." is slide 2, while
  // "slide3.xml/.." is just the folder. "slide20.xml" and "slide2.xml.bak" begin like the name but
  // are other parts.
  const std::vector<Case> cases = {
      {"slide2.xml", true},           {"./slide2.xml", true},          {"../slides/slide2.xml", true},
      {"/ppt/slides/slide2.xml", true}, {"x/../slide2.xml", true},     {"slide2.xml/.", true},
      {"slide2.xml/", true},          {"../slides/x/..", false},       {"slide2.xml/x/..", true},
      {"slide2.xml.bak", false},       {"../slides/slide20.xml", false},
      {"slide3.xml/..", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Deck deck = typed_deck(3);
    deck.parts[slide_name(1)] = slide_with(
        "Slide 1", linked_text(2, "", "<a:hlinkClick r:id=\"rId3\" action=\"ppaction://hlinksldjump\"/>"));
    deck.rel(slide_name(1), "rId3", kSlideType, c.target);
    Presentation doc = load_deck(deck);
    ASSERT_TRUE(remove_slide(doc, 1).has_value());
    const Presentation again = reopen(doc);
    // Relationship and action must change together: a target that reaches slide 2 loses both, any
    // other target keeps both.
    EXPECT_EQ(has_relationship(again, slide_name(1), "rId3"), !c.reaches);
    const std::string first = part_text(again, slide_name(1));
    EXPECT_EQ(first.find("ppaction://noaction") != std::string::npos, c.reaches) << first;
  }
}

// `xml` with `shapes` added at the end of its shape tree.
std::string with_shapes(std::string xml, std::string_view shapes) {
  // The text is taken by value, so the caller's part stays as it was. On a part without a shape
  // tree the search gives npos, and insert then throws instead of building a broken part.
  const std::size_t at = xml.find("</p:spTree>");
  xml.insert(at, shapes);
  return xml;
}

TEST(RemoveSlide, JumpsOfNotesLayoutsAndMastersBecomeNoActionsToo) {
  Deck deck = typed_deck(3);
  const std::string jump = "<a:hlinkClick r:id=\"rId9\" action=\"ppaction://hlinksldjump\"/>";
  const std::string noaction = "<a:hlinkClick r:id=\"\" action=\"ppaction://noaction\"/>";
  // One part of each kind besides slides that can hold a jump. The last loop relies on this order:
  // entries 1 and 2 are the layout and the slide master.
  const std::vector<std::string> jumping = {"/ppt/notesSlides/notesSlide1.xml", "/ppt/slideLayouts/slideLayout1.xml",
                                            "/ppt/slideMasters/slideMaster1.xml",
                                            "/ppt/notesMasters/notesMaster1.xml"};
  for (const std::string& name : jumping) {
    deck.parts[name] = with_shapes(deck.parts[name], linked_text(7, "", jump));
    // All four parts sit one folder below /ppt, so the same relative target leads each of them to
    // slide 2.
    deck.rel(name, "rId9", kSlideType, "../slides/slide2.xml");
  }
  // A relationship to the removed slide that no element uses goes as well.
  deck.rel("/ppt/slideLayouts/slideLayout2.xml", "rId8", kSlideType, "../slides/slide2.xml");

  const Presentation before = load_deck(deck);
  // The deck saved without any removal. It serves as the reference for the untouched slide, so
  // that both sides have been through the same writing and reading.
  const Presentation saved_before = reopen(before);
  Presentation doc = clone_document(before);
  ASSERT_TRUE(remove_slide(doc, 1).has_value());
  const Presentation again = reopen(doc);

  for (const std::string& name : jumping) {
    const std::string text = part_text(again, name);
    EXPECT_NE(text.find(noaction), std::string::npos) << name << ": " << text;
    EXPECT_EQ(text.find("hlinksldjump"), std::string::npos) << name;
    EXPECT_FALSE(has_relationship(again, name, "rId9")) << name;
  }
  // The relationship these parts had before the jump was added is still there, so the clean-up
  // took out single entries and not the whole set.
  for (const std::string& name : {jumping[1], jumping[2]}) EXPECT_TRUE(has_relationship(again, name, "rId1")) << name;
  // No element had to be rewritten in this layout, yet its relationship to the removed slide must
  // be found. Searching just the parts that contain jumps would miss it.
  EXPECT_FALSE(has_relationship(again, "/ppt/slideLayouts/slideLayout2.xml", "rId8"));
  EXPECT_TRUE(has_relationship(again, "/ppt/slideLayouts/slideLayout2.xml", "rId1"));
  // A slide without jumps to the removed one reads back as it was.
  EXPECT_EQ(again.slides[1].slide.get(), saved_before.slides[2].slide.get());
  EXPECT_EQ(new_findings(before, again), std::vector<std::string>{});
}

TEST(RemoveSlide, WorksOnTheDefaultTemplateWithAddedSlides) {
  auto template_doc = open_default_template();
  ASSERT_TRUE(template_doc.has_value()) << template_doc.error().message();
  // Three slides added to the package the way an office application lists them.
  opc::Package package = template_doc->package;
  opc::RelationshipSet& main_rels = package.relationship_set_entry(template_doc->main_part_name);
  std::string list = "<p:sldIdLst>";
  for (int n = 1; n <= 3; ++n) {
    package.set_part_bytes(slide_name(n), slide_xml("T" + std::to_string(n)));
    package.content_types.set_content_type_override(slide_name(n), kSlideContentType);
    opc::RelationshipSet rels = opc::RelationshipSet::fresh();
    opc::add_relationship(rels, kSlideLayoutType, "../slideLayouts/slideLayout2.xml");
    package.set_relationship_set(slide_name(n), std::move(rels));
    // The id comes from add_relationship, because the template's presentation part already has
    // relationships of its own. The list entry must use exactly this id.
    const std::string rid = opc::add_relationship(main_rels, kSlideType, "slides/slide" + std::to_string(n) + ".xml");
    // Slide ids start at 256, the lowest value that PresentationML allows for a slide.
    list += "<p:sldId id=\"" + std::to_string(255 + n) + "\" r:id=\"" + rid + "\"/>";
  }
  std::string main = std::string(package.part_bytes(template_doc->main_part_name)->view());
  const std::size_t at = main.find("<p:sldIdLst/>");
  ASSERT_NE(at, std::string::npos);
  // 13 is the length of the empty list element being replaced. The new text already begins with
  // the opening tag, so only the closing tag is added here.
  main.replace(at, 13, list + "</p:sldIdLst>");
  package.set_part_bytes(template_doc->main_part_name, main);
  // The package is moved into the loader, so neither it nor the reference main_rels may be used
  // after this point.
  auto loaded = load_presentation_model(std::move(package));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  const Presentation before = std::move(*loaded);

  Presentation doc = clone_document(before);
  ASSERT_TRUE(remove_slide(doc, 0).has_value());
  // Removing T1 leaves T2 and T3, and moving index 1 to 0 then puts T3 first.
  ASSERT_TRUE(move_slide(doc, 1, 0).has_value());
  const Presentation again = reopen(doc);
  EXPECT_EQ(slide_names(again), (std::vector<std::string>{"T3", "T2"}));
  // Stricter than new_findings: the complete lists have to be equal, so findings may neither
  // appear nor vanish.
  EXPECT_EQ(validate(again), validate(before)) << "a clean deck stays clean";
}

// --- Relationship reference scans

const std::string kR = " xmlns:r=\"" + kRelNs + "\"";

TEST(RelationshipReferences, CollectsEveryNonEmptyReferenceByNamespace) {
  struct Row {
    std::string name, xml;
    std::vector<std::string> want;
  };
  // The namespace behind the prefix decides, not the prefix itself, and an attribute without a
  // prefix has no namespace at all. Values are decoded first, so "rId&#52;" counts as rId4. Empty
  // values are left out, while repeated ones are kept in document order.
  const std::vector<Row> table = {
      {"usual prefix", "<root" + kR + "><pic r:embed=\"rId2\"/><a r:id=\"rId3\"/><a r:id=\"\"/></root>",
       {"rId2", "rId3"}},
      {"other prefix", "<root xmlns:q=\"" + kRelNs + "\"><pic q:embed=\"rId2\"/><a q:link=\"rId3\"/></root>",
       {"rId2", "rId3"}},
      {"foreign namespace and unprefixed",
       "<root xmlns:r=\"urn:other\"><pic r:embed=\"rId2\" id=\"rId9\"/></root>", {}},
      {"character reference", "<root" + kR + "><a r:id=\"rId&#52;\"/></root>", {"rId4"}},
      {"duplicates kept", "<root" + kR + " r:id=\"rId1\"><a r:id=\"rId1\"/></root>", {"rId1", "rId1"}},
      {"no element", "", {}},
  };
  for (const Row& row : table) {
    auto got = collect_relationship_references(row.xml);
    ASSERT_TRUE(got.has_value()) << row.name << ": " << got.error().message();
    EXPECT_EQ(*got, row.want) << row.name;
  }
  // One text ends with elements still open, the other has an end tag after the root. Both give an
  // error and not the references found up to that point.
  for (const std::string& broken : {"<root" + kR + "><a r:id=\"rId1\">", std::string("<root></root></extra>")})
    EXPECT_FALSE(collect_relationship_references(broken).has_value()) << broken;
}

// Runs neutralize_slide_jumps over the first element of `element_xml`.
std::optional<std::string> neutralized(const std::string& element_xml, const std::unordered_set<std::string>& ids) {
  // The element has to be the first thing in the text. The reader's first event is taken as its
  // start tag.
  xml::Reader reader(element_xml);
  auto ev = reader.next();
  EXPECT_TRUE(ev.has_value());
  // The scope starts from an empty frame, so just the prefixes declared on the element itself are
  // known to the function under test.
  auto frame = xml::open_element_scope(xml::NamespaceFrame{}, *ev);
  EXPECT_TRUE(frame.has_value());
  // The result has two layers: an error, or an optional text where none means the element can stay
  // as it is. The helper records an error as a test failure and then returns none.
  auto out = neutralize_slide_jumps(*ev, *frame, ids);
  EXPECT_TRUE(out.has_value());
  return out ? *out : std::nullopt;
}

TEST(NeutralizeSlideJumps, RewritesOnlyHyperlinksToRemovedIds) {
  const std::string a = " xmlns:a=\"" + kDml + "\"";
  struct Row {
    std::string name, xml;
    std::optional<std::string> want;
  };
  // Elements are matched by local name, whatever their prefix. A rewritten one keeps its namespace
  // declarations and its relationship id attribute, now empty, and loses its other attributes and
  // its children. With two relationship ids the first in document order decides: rId5 before rId4
  // leaves the link alone, the reverse order rewrites it and drops the second.
  const std::vector<Row> table = {
      {"click with tooltip",
       "<a:hlinkClick" + a + kR + " r:id=\"rId4\" action=\"ppaction://hlinksldjump\" tooltip=\"t\"/>",
       "<a:hlinkClick" + a + kR + " r:id=\"\" action=\"ppaction://noaction\"/>"},
      {"other id", "<a:hlinkClick" + kR + " r:id=\"rId5\" action=\"ppaction://hlinksldjump\"/>", std::nullopt},
      {"hover with a child", "<a:hlinkHover" + kR + " r:id=\"rId4\"><a:snd r:embed=\"rId9\"/></a:hlinkHover>",
       "<a:hlinkHover" + kR + " r:id=\"\" action=\"ppaction://noaction\"/>"},
      {"mouse over under another prefix", "<x:hlinkMouseOver xmlns:q=\"" + kRelNs + "\" q:id=\"rId4\"/>",
       "<x:hlinkMouseOver xmlns:q=\"" + kRelNs + "\" q:id=\"\" action=\"ppaction://noaction\"/>"},
      {"only the first relationship id decides",
       "<a:hlinkClick" + kR + " xmlns:q=\"" + kRelNs + "\" r:id=\"rId5\" q:id=\"rId4\"/>", std::nullopt},
      {"the first relationship id names the attribute emptied",
       "<a:hlinkClick" + kR + " xmlns:q=\"" + kRelNs + "\" id=\"x\" q:id=\"rId4\" r:id=\"rId5\"/>",
       "<a:hlinkClick" + kR + " xmlns:q=\"" + kRelNs + "\" q:id=\"\" action=\"ppaction://noaction\"/>"},
      {"no relationship id", "<a:hlinkClick id=\"rId4\" action=\"ppaction://hlinksldjump\"/>", std::nullopt},
      {"another element", "<a:snd" + kR + " r:id=\"rId4\"/>", std::nullopt},
  };
  for (const Row& row : table) EXPECT_EQ(neutralized(row.xml, {"rId4"}), row.want) << row.name;
}

}  // namespace
}  // namespace slide_ops_test
}  // namespace kavlo::engine
