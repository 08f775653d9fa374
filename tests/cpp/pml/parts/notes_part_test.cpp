// Notes slides, notes masters and handout masters: reading and writing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pml/parts/notes_part.h"
#include "slide_parts_testing.h"

namespace notes_part_test {

using namespace kavlo::pml;
using namespace slide_parts_testing;

namespace {

const NotesPartKind kNotes = NotesPartKind::NotesSlide;
const NotesPartKind kNotesMaster = NotesPartKind::NotesMaster;
const NotesPartKind kHandout = NotesPartKind::HandoutMaster;

// Lets the case tables choose a reader by kind, so that one loop covers all three kinds of part.
// The writer needs no such choice, as it is given the model alone.
XmlResult<NotesPart> read_kind(NotesPartKind kind, std::string_view xml) {
  switch (kind) {
    case NotesPartKind::NotesSlide: return read_notes_slide_part(xml);
    case NotesPartKind::NotesMaster: return read_notes_master_part(xml);
    case NotesPartKind::HandoutMaster: return read_handout_master_part(xml);
  }
  // Reached only by a value outside the three enumerators; without it the function would have a
  // path with no return.
  return read_notes_slide_part(xml);
}

const std::string kNotesStyle = "<p:notesStyle><a:lvl1pPr marL=\"0\"/></p:notesStyle>";

struct ReadCase {
  const char* name;
  NotesPartKind kind;
  std::string xml;
  // Either the description of the model read or, after the word error and a colon, the message of
  // the failure.
  std::string expected;
};

// The order rule covers the children that a kind knows: they may not repeat or run backwards. A
// child that belongs to another kind, such as p:hf in a notes slide, is retained and not refused.
// When p:hf comes first in a notes master that also lacks p:cSld and p:clrMap, the sequence error
// is the one reported.
TEST(NotesFamilyReader, ReadsChildrenInSequence) {
  // In a description, name@n gives the slot of a retained child: its place among the kind's known
  // children in schema order, counted even where one of them is absent. A notes slide has p:cSld
  // at 0, p:clrMapOvr at 1 and p:extLst at 2, so an extension list right after p:cSld still reads
  // p:extLst@2. Blanks between the first two get slot 1, and an instruction ahead of p:cSld gets
  // slot 0. Attributes kept from the root appear as @name=value.
  const std::vector<ReadCase> cases = {
      {"notes slide with override and extension list", kNotes, part("p:notes", kCsld + kOverride + kExtLst),
       "cSld clrMapOvr p:extLst@2"},
      {"notes slide with the extension list right after p:cSld", kNotes, part("p:notes", kCsld + kExtLst),
       "cSld p:extLst@2"},
      {"override before p:cSld", kNotes, part("p:notes", kOverride + kCsld),
       "error: invalid value: p:clrMapOvr is duplicated or out of sequence in p:notes"},
      {"override after the extension list", kNotes, part("p:notes", kCsld + kExtLst + kOverride),
       "error: invalid value: p:clrMapOvr is duplicated or out of sequence in p:notes"},
      {"second p:cSld", kNotes, part("p:notes", kCsld + kCsld),
       "error: invalid value: p:cSld is duplicated or out of sequence in p:notes"},
      {"notes master with colour map and notes style", kNotesMaster,
       part("p:notesMaster", kCsld + kClrMap + kNotesStyle), "cSld clrMap notesStyle"},
      {"notes master with every child", kNotesMaster,
       part("p:notesMaster", kCsld + kClrMap + kHf + kNotesStyle + kExtLst), "cSld clrMap hf notesStyle p:extLst@4"},
      {"p:hf after p:notesStyle", kNotesMaster, part("p:notesMaster", kCsld + kClrMap + kNotesStyle + kHf),
       "error: invalid value: p:hf is duplicated or out of sequence in p:notesMaster"},
      {"second p:notesStyle", kNotesMaster,
       part("p:notesMaster", kCsld + kClrMap + kNotesStyle + kNotesStyle),
       "error: invalid value: p:notesStyle is duplicated or out of sequence in p:notesMaster"},
      {"handout master with every child", kHandout, part("p:handoutMaster", kCsld + kClrMap + kHf + kExtLst),
       "cSld clrMap hf p:extLst@3"},
      {"handout extension list right after p:cSld", kHandout, part("p:handoutMaster", kCsld + kExtLst + kClrMap),
       "error: invalid value: p:extLst is duplicated or out of sequence in p:handoutMaster"},
      {"second handout extension list", kHandout,
       part("p:handoutMaster", kCsld + kClrMap + kExtLst + "<x:y xmlns:x=\"u\"/>" + kExtLst),
       "error: invalid value: p:extLst is duplicated or out of sequence in p:handoutMaster"},
      {"p:hf in a notes slide is retained", kNotes, part("p:notes", kCsld + kHf + kOverride),
       "cSld clrMapOvr p:hf@1"},
      {"p:clrMap in a notes slide is retained", kNotes, part("p:notes", kCsld + kClrMap), "cSld p:clrMap@1"},
      {"p:clrMapOvr in a notes master is retained", kNotesMaster,
       part("p:notesMaster", kCsld + kClrMap + kOverride), "cSld clrMap p:clrMapOvr@2"},
      {"p:notesStyle in a handout master is retained", kHandout,
       part("p:handoutMaster", kCsld + kClrMap + kNotesStyle), "cSld clrMap p:notesStyle@2"},
      {"comment and blanks between p:cSld and p:clrMapOvr are kept", kNotes,
       part("p:notes", kCsld + "\n  <!-- c -->\n  " + kOverride), "cSld clrMapOvr text@1 comment@1 text@1"},
      {"p:hf before p:clrMap", kNotesMaster, part("p:notesMaster", kHf),
       "error: invalid value: p:hf is duplicated or out of sequence in p:notesMaster"},
      {"notes master without p:clrMap and p:cSld", kNotesMaster, part("p:notesMaster", "<x:y xmlns:x=\"u\"/>"),
       "error: missing required element: p:clrMap"},
      {"handout master without p:clrMap and p:cSld", kHandout, part("p:handoutMaster", "<x:y xmlns:x=\"u\"/>"),
       "error: missing required element: p:clrMap"},
      {"notes slide without p:cSld", kNotes, part("p:notes", "<x:y xmlns:x=\"u\"/>"),
       "error: missing required element: p:cSld"},
      {"notes slide needs no override", kNotes, part("p:notes", kCsld), "cSld"},
      {"garbage after the closing tag", kNotes, part("p:notes", kCsld) + "<not closed & text", "cSld"},
      {"self-closing notes master", kNotesMaster, "<p:notesMaster" + kRootDecl + "/>",
       "error: missing required element: p:notesMaster requires p:cSld"},
      {"wrong root", kHandout, part("p:notesMaster", kCsld), "error: unexpected element: p:notesMaster"},
      {"no root", kNotes, "", "error: missing required element: p:notes"},
      {"input ends inside the root", kNotesMaster, "<p:notesMaster" + kRootDecl + ">" + kCsld,
       "error: missing required element: closing p:notesMaster"},
      {"root binding a elsewhere", kNotes,
       "<p:notes xmlns:p=\"" + kPml + "\" xmlns:a=\"urn:x\">" + kCsld + "</p:notes>",
       "error: invalid value: xmlns:a conflicts with the fixed writer namespace"},
      {"colour map binding p elsewhere", kHandout,
       part("p:handoutMaster", kCsld + "<p:clrMap xmlns:r=\"urn:x\"" + kMapAttrs + "/>"),
       "error: invalid value: xmlns:r conflicts with the fixed writer namespace"},
      {"notes master colour map without folHlink", kNotesMaster,
       part("p:notesMaster", kCsld + "<p:clrMap" + kMapAttrs.substr(0, kMapAttrs.find(" folHlink")) + "/>"),
       "error: missing required element: colour map requires @folHlink"},
      {"handout colour map with a value of the wrong case", kHandout,
       part("p:handoutMaster",
            kCsld + "<p:clrMap" + std::string(kMapAttrs).replace(kMapAttrs.find("\"dk2\""), 5, "\"DK2\"") + "/>"),
       "error: invalid value: invalid colour-map slot DK2"},
      {"root attributes kept, showMasterSp of p:notes too", kNotes,
       part("p:notes", kCsld, " showMasterSp=\"0\" x=\"1\""), "cSld @showMasterSp=0 @x=1"},
      {"instruction and CDATA between children kept", kNotesMaster,
       part("p:notesMaster", "<?pi x?>" + kCsld + kClrMap + "<![CDATA[z]]>"), "cSld clrMap pi@0 cdata@2"},
  };
  // Success and failure are both reduced to one string, so a single comparison covers them. Text
  // after the closing tag of the root is ignored, while input that ends before that tag is an
  // error. A master with an open root and neither required child reports p:clrMap, but a
  // self-closing notes master reports p:cSld.
  for (const auto& c : cases)
    EXPECT_EQ(outcome(read_kind(c.kind, c.xml), [](const NotesPart& p) { return describe(p); }), c.expected)
        << c.name;
}

struct WriteCase {
  const char* name;
  NotesPartKind kind;
  std::string input;
  // Edits the model between reading and writing, to reach states that the reader refuses, such as
  // a handout master without a colour map. It does nothing in the plain round trips.
  std::function<void(NotesPart&)> change;
  std::string expected;
};

// The root is written anew: an XML declaration in the input is dropped, the namespace declarations
// go out in a fixed order and the retained attributes follow them, even if they stood first in the
// input.
TEST(NotesFamilyWriter, RegeneratesPartsInSchemaOrder) {
  // p:hf comes out as one empty tag even when read as a pair of tags, whereas blanks and comments
  // between children return to their places. The tab in attribute x must leave as a character
  // reference, because a parser turns a literal tab there into a space. The refused slots 4, 6 and
  // 5 are each one above the number of children the kind knows: 3 for a notes slide, 5 for a notes
  // master and 4 for a handout master.
  const std::vector<WriteCase> cases = {
      {"notes slide", kNotes,
       "<?xml version=\"1.0\"?><p:notes xmlns:a=\"" + kDml + "\" xmlns:p=\"" + kPml + "\" xmlns:r=\"" + kRel +
           "\">" + kCsld + kOverride + kExtLst + "</p:notes>",
       [](NotesPart&) {}, part("p:notes", kCsld + kOverride + kExtLst)},
      {"notes master", kNotesMaster,
       part("p:notesMaster", "\n" + kCsld + kClrMap + kHf + kNotesStyle + "<!--x-->" + kExtLst + "\n"),
       [](NotesPart&) {}, part("p:notesMaster", "\n" + kCsld + kClrMap + kHf + kNotesStyle + "<!--x-->" + kExtLst + "\n")},
      {"handout master", kHandout, part("p:handoutMaster", kCsld + kClrMap + "<p:hf></p:hf>" + kExtLst),
       [](NotesPart&) {}, part("p:handoutMaster", kCsld + kClrMap + "<p:hf/>" + kExtLst)},
      {"retained attributes after the declarations", kNotes,
       "<p:notes x=\"a&#9;b\"" + kRootDecl + ">" + kCsld + "</p:notes>", [](NotesPart&) {},
       part("p:notes", kCsld, " x=\"a&#9;b\"")},
      {"notes child at slot 4", kNotes, part("p:notes", kCsld),
       [](NotesPart& p) { p.retained_children.push_back({"<x/>", 4, {}}); },
       "error: invalid value: retained p:notes child at unknown slot 4"},
      {"notes master child at slot 6", kNotesMaster, part("p:notesMaster", kCsld + kClrMap),
       [](NotesPart& p) { p.retained_children.push_back({"<x/>", 6, {}}); },
       "error: invalid value: retained p:notesMaster child at unknown slot 6"},
      {"handout child at slot 5", kHandout, part("p:handoutMaster", kCsld + kClrMap),
       [](NotesPart& p) { p.retained_children.push_back({"<x/>", 5, {}}); },
       "error: invalid value: retained p:handoutMaster child at unknown slot 5"},
      {"handout master without a colour map", kHandout, part("p:handoutMaster", kCsld + kClrMap),
       [](NotesPart& p) { p.color_map.reset(); }, "error: invalid value: p:handoutMaster needs a colour map"},
  };
  for (const auto& c : cases) {
    auto model = read_kind(c.kind, c.input);
    ASSERT_TRUE(model) << c.name << ": " << error_text(model.error());
    // Changes the model itself, so the reading back below is compared with the edited model and
    // not with the input.
    c.change(*model);
    auto written = write_notes_family_part(*model);
    EXPECT_EQ(written ? *written : error_text(written.error()), c.expected) << c.name;
    // The cases that expect an error end here, as they have no text to read back. For the others,
    // equal models show that the differences in spelling allowed above lose no content.
    if (written) {
      auto again = read_kind(c.kind, *written);
      EXPECT_TRUE(again && *again == *model) << c.name << ": the written part reads back differently";
    }
  }
}

// Runs whole parts from fixture files through reading, writing and reading again, where the tests
// above use short text put together in place.
TEST(NotesFamilyFixtures, ReadWriteAndReadAgain) {
  struct FixtureCase {
    const char* file;
    NotesPartKind kind;
    std::string expected;
  };
  // No expected text has an entry with a slot, so these parts must consist of modelled children
  // alone, with no blanks or foreign elements retained between them.
  const std::vector<FixtureCase> cases = {
      {"notes_slide.xml", kNotes, "cSld clrMapOvr"},
      {"notes_master.xml", kNotesMaster, "cSld clrMap notesStyle"},
      {"handout_master.xml", kHandout, "cSld clrMap"},
  };
  for (const auto& c : cases) {
    const std::string source = fixture(c.file);
    auto model = read_kind(c.kind, source);
    ASSERT_TRUE(model) << c.file << ": " << error_text(model.error());
    EXPECT_EQ(describe(*model), c.expected) << c.file;
    auto written = write_notes_family_part(*model);
    ASSERT_TRUE(written) << c.file;
    auto again = read_kind(c.kind, *written);
    ASSERT_TRUE(again) << c.file;
    EXPECT_EQ(*again, *model) << c.file;
    // The first writing may differ from the fixture in spelling, but a second one must give the
    // same text, so that saving a part repeatedly does not keep changing it.
    EXPECT_EQ(*write_notes_family_part(*again), *written) << c.file;
    // A background carries its source text, which must reappear unchanged in the written part.
    // Equal models alone would not show that the text matches the one first read from the fixture
    // byte for byte in the output. Parts without a background skip this check.
    if (model->common_data.background) {
      EXPECT_NE(written->find(model->common_data.background->source), std::string::npos) << c.file;
    }
  }
}

}  // namespace

}  // namespace notes_part_test
