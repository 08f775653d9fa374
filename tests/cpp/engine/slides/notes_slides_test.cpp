// Notes slides: creation with or without a notes master in the deck,
// setting and reading notes text.
#include "engine/slides/notes_slides.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "deck_fixture.h"
#include "dml/text/edit.h"
#include "engine/slides/add_slide.h"
#include "engine/document/load.h"
#include "engine/slides/notes_master.h"
#include "engine/document/presentation.h"
#include "pml/shape_tree/ids/shape_ids.h"

namespace kavlo::engine {
namespace notes_slides_test {
namespace {

using namespace deck_fixture;

const std::string kMain = "/ppt/presentation.xml";

using Shapes = std::vector<std::pair<std::uint32_t, std::string>>;
// Reads the direct children of the shape tree in document order and does not descend into groups.
// A child without an id reads as 0 and one without a name as "?", so a missing value shows up in a
// failed comparison instead of stopping the test.
Shapes shapes_of(const pml::NotesPart& notes) {
  Shapes out;
  for (const pml::ShapeTreeChild& child : notes.common_data.shape_tree.children)
    out.emplace_back(pml::shape_id(child).value_or(0), pml::shape_name(child).value_or("?"));
  return out;
}

// Gives one entry per paragraph, taken from the shapes directly in the tree; pictures, groups and
// shapes without a text body add nothing. It dereferences slide.notes without a check, so a test
// must first know that the slide has notes.
std::vector<std::string> paragraph_texts(const SlideEntry& slide) {
  std::vector<std::string> out;
  for (const pml::ShapeTreeChild& child : slide.notes->notes->common_data.shape_tree.children) {
    const auto* shape = std::get_if<pml::Boxed<pml::ShapeElement>>(&child.value);
    if (shape == nullptr || !(*shape)->text_body) continue;
    // Each paragraph is handed over as a span of one. Joining the whole list in one call would
    // hide where one paragraph ends and the next begins, which is what the tests compare.
    for (const auto& p : (*shape)->text_body->get().paragraphs)
      out.push_back(dml::text::join_paragraph_texts(std::span(&p, 1)));
  }
  return out;
}

// The deck is saved and opened again after the slide is added, so the tests start from a
// presentation loaded from bytes and not from the state that add_slide leaves in memory. EXPECT is
// used because ASSERT works only in functions that return void.
Presentation template_with_slide() {
  auto doc = open_default_template();
  EXPECT_TRUE(doc);
  EXPECT_TRUE(add_slide(*doc, 1));
  auto bytes = serialize_document(*doc);
  return *open_package_bytes(*bytes);
}

TEST(NotesSlides, NewNotesSlideCopiesTheTemplateNotesMasterPlaceholders) {
  Presentation doc = template_with_slide();
  ASSERT_TRUE(doc.parts.get_or_null<NotesMasterPart>() != nullptr);
  // Copied into a string of its own, so that the comparison at the end of the test does not depend
  // on the package that add_notes_slide changes in between.
  const std::string master_bytes(doc.package.part_bytes(*doc.parts.part_name<NotesMasterPart>())->view());
  auto r = add_notes_slide(doc, 0, "Speaker");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(doc.slides[0].notes);
  EXPECT_EQ(doc.slides[0].notes->part_name, "/ppt/notesSlides/notesSlide1.xml");
  // The ids run from 2, and the number at the end of a name is the id minus one: id 2 goes with
  // "Slide Image Placeholder 1" and id 4 with "Slide Number Placeholder 3".
  EXPECT_EQ(shapes_of(doc.slides[0].notes->notes.get()),
            (Shapes{{2, "Slide Image Placeholder 1"}, {3, "Notes Placeholder 2"}, {4, "Slide Number Placeholder 3"}}));
  // Three shapes but one paragraph: the image and slide number placeholders come over without any
  // text, and the given text goes to the notes placeholder.
  EXPECT_EQ(paragraph_texts(doc.slides[0]), std::vector<std::string>{"Speaker"});
  // The template deck gains the notes master list; the master keeps its bytes.
  auto main = pml::write_presentation_part(doc.presentation.get());
  ASSERT_TRUE(main);
  // The search stops before the value of r:id, because this test does not fix which relationship
  // id the master has.
  EXPECT_NE(main->find("<p:notesMasterIdLst><p:notesMasterId r:id="), std::string::npos) << *main;
  EXPECT_EQ(doc.package.part_bytes(*doc.parts.part_name<NotesMasterPart>())->view(), master_bytes);
}

TEST(NotesSlides, DeckWithoutNotesMasterGetsTheTemplateOne) {
  Deck d = basic_deck(1);
  // The fixture deck has a notes master and a notes slide on slide 1. Both parts and the
  // relationships leading to them have to go: with notes still on the slide, add_notes_slide would
  // set their text in place and would not need a master.
  d.drop_rel(kMain, "rId2");
  d.parts.erase("/ppt/notesMasters/notesMaster1.xml");
  d.parts.erase("/ppt/notesSlides/notesSlide1.xml");
  d.drop_rel("/ppt/slides/slide1.xml", "rId2");
  // Takes the name theme1.xml, so the theme that comes with the new master has to move on to
  // theme2.xml, as checked below.
  d.parts["/ppt/theme/theme1.xml"] = "<a:theme xmlns:a=\"" + kDml + "\" name=\"x\"/>";
  Presentation doc = load_deck(d);
  ASSERT_FALSE(doc.parts.get_or_null<NotesMasterPart>() != nullptr);
  // Empty text is accepted and still yields a notes slide, whose body holds one empty paragraph.
  auto r = add_notes_slide(doc, 0, "");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(doc.parts.get_or_null<NotesMasterPart>() != nullptr);
  EXPECT_EQ(*doc.parts.part_name<NotesMasterPart>(), "/ppt/notesMasters/notesMaster1.xml");
  ASSERT_NE(doc.package.part_bytes("/ppt/theme/theme2.xml"), nullptr);
  const opc::RelationshipSet* master_rels = doc.package.relationship_set("/ppt/notesMasters/notesMaster1.xml");
  ASSERT_NE(master_rels, nullptr);
  // The theme is the new master's sole relationship. Its target is relative to the folder of the
  // master: from /ppt/notesMasters, "../theme/theme2.xml" leads to /ppt/theme/theme2.xml.
  ASSERT_EQ(master_rels->relationships.size(), 1u);
  EXPECT_EQ(master_rels->relationships[0].id, "rId1");
  EXPECT_EQ(master_rels->relationships[0].target, "../theme/theme2.xml");

  const opc::RelationshipSet* notes_rels = doc.package.relationship_set(doc.slides[0].notes->part_name);
  ASSERT_NE(notes_rels, nullptr);
  // The order is fixed as well: first the master that the notes inherit from, then the link back
  // to the slide they belong to.
  ASSERT_EQ(notes_rels->relationships.size(), 2u);
  EXPECT_EQ(notes_rels->relationships[0].type, kNotesMasterType);
  EXPECT_EQ(notes_rels->relationships[0].target, "../notesMasters/notesMaster1.xml");
  EXPECT_EQ(notes_rels->relationships[1].type, kSlideType);
  EXPECT_EQ(notes_rels->relationships[1].target, "../slides/slide1.xml");
  EXPECT_EQ(paragraph_texts(doc.slides[0]), std::vector<std::string>{""});
}

TEST(NotesSlides, TextLinesBecomeParagraphs) {
  struct Case {
    std::string text;
    std::vector<std::string> paragraphs;
  };
  // A trailing line feed opens one more, empty paragraph, so "a\nb\n" gives three. A carriage
  // return with its line feed counts as one break. A vertical tab stays inside its paragraph as a
  // line break and reads back as a line feed.
  const std::vector<Case> cases = {
      {"a\nb\n", {"a", "b", ""}},
      {"a\r\nb", {"a", "b"}},
      {"one\vtwo", {"one\ntwo"}},
      {"", {""}},
  };
  for (const Case& c : cases) {
    Presentation doc = template_with_slide();
    // The first call creates the notes slide. Without it the second call would take the creating
    // path and the replacement of existing text would go untested.
    ASSERT_TRUE(add_notes_slide(doc, 0, "first"));
    auto r = add_notes_slide(doc, 0, c.text);  // has notes now: sets the text in place
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(paragraph_texts(doc.slides[0]), c.paragraphs) << c.text;
    // The name is still number 1, so the second call used the existing part and did not add a
    // notesSlide2.xml beside it.
    EXPECT_EQ(doc.slides[0].notes->part_name, "/ppt/notesSlides/notesSlide1.xml");
  }
}

TEST(NotesSlides, RefusalsChangeNothing) {
  Presentation doc = template_with_slide();
  // The deck has one slide, so index 1 is the first value past the end.
  auto range = add_notes_slide(doc, 1, "x");
  ASSERT_FALSE(range);
  EXPECT_EQ(range.error().message(), "slide index 1 is out of range for 1 slides");
  // Unlike add_notes_slide, set_notes_text does not create notes; a slide without them is an
  // error.
  auto none = set_notes_text(doc.slides, 0, "x");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "set notes text failed: slide has no notes part");
  // The option makes publication fail at its write step. The notes must then be absent from both
  // the slide entry and the package, not just from one of them.
  auto failed = add_notes_slide(doc, 0, "x", PublishOptions{PublishStep::Write});
  ASSERT_FALSE(failed);
  EXPECT_FALSE(doc.slides[0].notes);
  EXPECT_EQ(doc.package.part_bytes("/ppt/notesSlides/notesSlide1.xml"), nullptr);
}

// Listing a master must not alter what an existing notes slide inherits. So the notes slide has to
// name that master through exactly one internal relationship, and the presentation part must have
// exactly one relationship to it; otherwise the call refuses and the presentation part stays as it
// was.
TEST(NotesMasterRegistration, ListsTheMasterOnlyWhenNoNotesSlideWouldChangeMaster) {
  const std::string kNotes = "/ppt/notesSlides/notesSlide1.xml";
  const std::string kPrefix = "malformed PresentationML part /ppt/presentation.xml: ";
  const std::string kChanges = "registering a notes master would change existing notes inheritance";
  struct Case {
    const char* name;
    std::function<void(Deck&)> change;  // on the fixture deck, whose presentation part lists no notes master
    // Runs after load_deck, so it changes the relationships of the loaded package and leaves the
    // loaded models alone. Empty in the rows that need no such change.
    std::function<void(Presentation&)> staged;  // on the loaded deck
    std::string message;                      // empty: the list is added
  };
  // The target has to match closely. Another letter case is refused, an external target is refused
  // although its text is the same, and two relationships are refused even when both name the right
  // master.
  const Case cases[] = {
      {"the notes slide inherits from the master",
       [&](Deck& d) { d.rel(kNotes, "rId1", kNotesMasterType, "../notesMasters/notesMaster1.xml"); }, {}, ""},
      {"the notes slide has no relationships", [](Deck&) {}, {}, kChanges},
      {"the notes slide inherits from another master",
       [&](Deck& d) { d.rel(kNotes, "rId1", kNotesMasterType, "../notesMasters/notesMaster2.xml"); }, {}, kChanges},
      {"the notes slide names the master in another letter case",
       [&](Deck& d) { d.rel(kNotes, "rId1", kNotesMasterType, "../notesMasters/NotesMaster1.xml"); }, {}, kChanges},
      {"the notes slide names the master externally",
       [&](Deck& d) { d.rel(kNotes, "rId1", kNotesMasterType, "../notesMasters/notesMaster1.xml", "External"); }, {},
       kChanges},
      {"the notes slide has two notes master relationships",
       [&](Deck& d) {
         d.rel(kNotes, "rId1", kNotesMasterType, "../notesMasters/notesMaster1.xml");
         d.rel(kNotes, "rId2", kNotesMasterType, "../notesMasters/notesMaster1.xml");
       },
       {}, kChanges},
      {"two global relationships to the one master",
       [&](Deck& d) { d.rel(kNotes, "rId1", kNotesMasterType, "../notesMasters/notesMaster1.xml"); },
       [&](Presentation& p) {
         opc::put_relationship(p.package.relationship_set_entry(kMain), "rId40", kNotesMasterType,
                               "notesMasters/notesMaster1.xml");
       },
       "notes master requires exactly one global relationship"},
      {"the global relationship names another part",
       [&](Deck& d) { d.rel(kNotes, "rId1", kNotesMasterType, "../notesMasters/notesMaster1.xml"); },
       [&](Presentation& p) {
         // Reading goes through relationship_set and writing through relationship_set_entry, whose
         // list is changed by index with at_mut; hence a loop over indices.
         for (std::size_t i = 0; i < p.package.relationship_set(kMain)->relationships.size(); ++i)
           if (p.package.relationship_set(kMain)->relationships[i].type == kNotesMasterType)
             p.package.relationship_set_entry(kMain).relationships.at_mut(i).target = "notesMasters/other.xml";
       },
       "notes master global relationship disagrees with its owner"},
  };
  for (const Case& c : cases) {
    Deck d = basic_deck(1);
    c.change(d);
    Presentation doc = load_deck(d);
    if (c.staged) c.staged(doc);
    // Both states are compared as written XML. The second one is taken after a refusal too, since
    // that is where the text must be unchanged.
    const auto before = pml::write_presentation_part(doc.presentation.get());
    ASSERT_TRUE(before) << c.name;
    auto done = ensure_notes_master_relationship(doc);
    auto after = pml::write_presentation_part(doc.presentation.get());
    ASSERT_TRUE(after) << c.name;
    if (c.message.empty()) {
      ASSERT_TRUE(done) << c.name << ": " << done.error().message();
      // The id rId2 belongs to the relationship that the fixture already has, so the call lists
      // the existing relationship instead of adding one.
      EXPECT_NE(after->find("<p:notesMasterIdLst><p:notesMasterId r:id=\"rId2\"/></p:notesMasterIdLst>"),
                std::string::npos)
          << c.name << ": " << *after;
      // Listed once, a second call changes nothing.
      ASSERT_TRUE(ensure_notes_master_relationship(doc)) << c.name;
      EXPECT_EQ(*pml::write_presentation_part(doc.presentation.get()), *after) << c.name;
    } else {
      ASSERT_FALSE(done) << c.name;
      EXPECT_EQ(done.error().message(), kPrefix + c.message) << c.name;
      EXPECT_EQ(*after, *before) << c.name;
    }
  }
}

// The smallest notes part around some shapes. The tree itself has id 1, so the shapes put into it
// are numbered from 2.
std::string notes_with(std::string_view children) {
  return "<p:notes" + kNs +
         "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/>" +
         std::string(children) + "</p:spTree></p:cSld></p:notes>";
}
// The placeholder element and the text go in as raw XML without escaping. That lets a case vary
// the placeholder's attributes freely, but the text must not contain markup characters.
std::string body(int id, std::string_view ph, std::string_view text) {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"N\"/><p:cNvSpPr/><p:nvPr>" +
         std::string(ph) + "</p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>" +
         std::string(text) + "</a:t></a:r></a:p></p:txBody></p:sp>";
}
std::string grouped(std::string_view child) {
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"9\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
         std::string(child) + "</p:grpSp>";
}

// Each case runs three operations on the same notes: collecting text from all bodies, reading the
// single text frame, and setting text. They accept different shapes of notes, so the expected
// results differ within a row.
TEST(NotesSlides, ReadingNotesText) {
  struct Case {
    std::string name;
    std::string children;
    std::string collected;
    std::optional<std::string> frame;  // none: the frame read refuses
    bool writable;
  };
  const std::string refused = "?";
  // Collecting enters groups, joins bodies with a line feed and skips an empty one, so "x", "y"
  // and "" give "x\ny" without a trailing break. The frame read wants one body directly in the
  // tree. Of alternate content the fallback is collected, yet a body there does not count for
  // writing.
  const std::vector<Case> cases = {
      {"one direct body", body(2, "<p:ph type=\"body\" idx=\"1\"/>", "x"), "x", "x", true},
      {"untyped placeholder is a body", body(2, "<p:ph idx=\"1\"/>", "x"), "x", "x", true},
      {"grouped body", grouped(body(2, "<p:ph type=\"body\"/>", "g")), "g", std::nullopt, true},
      {"three bodies", body(2, "<p:ph type=\"body\"/>", "x") + body(3, "<p:ph type=\"body\"/>", "y") +
           body(4, "<p:ph type=\"body\"/>", ""),
       "x\ny", std::nullopt, true},
      {"alternate content body",
       "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
       "<mc:Choice Requires=\"p14\">" + body(2, "<p:ph type=\"body\"/>", "c") + "</mc:Choice><mc:Fallback>" +
           body(2, "<p:ph type=\"body\"/>", "f") + "</mc:Fallback></mc:AlternateContent>",
       "f", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SlideEntry slide;
    auto model = pml::read_notes_slide_part(notes_with(c.children));
    ASSERT_TRUE(model) << c.name << ": " << model.error().message();
    // A slide entry with nothing but notes is enough here: none of the three functions is given a
    // presentation or a package.
    slide.notes = NotesSlideEntry{"/ppt/notesSlides/notesSlide1.xml", SharedModel<pml::NotesPart>(*model)};
    EXPECT_EQ(collect_notes_text(slide.notes->notes->common_data.shape_tree.children), c.collected) << c.name;
    auto frame = notes_text_frame_body(slide);
    if (c.frame) {
      ASSERT_TRUE(frame) << c.name;
      // The result has two layers: an error means the read refused, while an empty optional inside
      // a success means there are no notes.
      EXPECT_EQ(*frame, c.frame) << c.name;
    } else {
      ASSERT_FALSE(frame) << c.name;
      EXPECT_TRUE(frame.error().message().starts_with("notes text frame failed: notes_text_frame requires one direct"))
          << c.name;
    }
    // Writing comes last in the loop, after both reads have been checked against the original
    // text.
    SlideList slides{slide};
    auto set = set_notes_text(slides, 0, "new");
    EXPECT_EQ(set.has_value(), c.writable) << c.name;
    if (!c.writable) {
      EXPECT_EQ(set.error().message(), "set notes text failed: notes slide has no body placeholder");
    }
  }
  // A slide without notes is no error for the frame read, in contrast to set_notes_text.
  auto no_notes = notes_text_frame_body(SlideEntry{});
  ASSERT_TRUE(no_notes);
  EXPECT_EQ(*no_notes, std::optional<std::string>());
}

}  // namespace
}  // namespace notes_slides_test
}  // namespace kavlo::engine
