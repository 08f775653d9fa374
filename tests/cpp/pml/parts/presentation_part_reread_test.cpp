// Slide id lists: entries read straight from their tags give what the
// general reading gives, and an edit of plain slide entries is known to read
// back without reading its written form.
#include "pml/parts/presentation_part.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "presentation_part_testing.h"

namespace kavlo::pml {
namespace presentation_part_reread_test {
namespace {

using namespace presentation_part_testing;

// The list goes between the masters and the slide size, and extra goes after the notes size, so
// the slide list has other content on both sides. An empty list string gives a part with no
// sldIdLst element at all, which is not the same case as an empty list.
std::string with_slide_list(const std::string& list, const std::string& extra = "") {
  return prs(R"(<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>)" + list +
             R"(<p:sldSz cx="9144000" cy="6858000"/>)" + kNotes + extra);
}

// Each entry read through the whole part equals the entry read alone by
// the general reading, and failures keep their messages.
TEST(SlideIdListRead, EntriesFromTheirTagsMatchTheGeneralReading) {
  struct Row {
    const char* label;
    std::string entry;
    std::string error;  // empty: the entry reads
  };
  // The rows that read cover XML rules a quick tag reader could miss: a tab in an attribute value
  // becomes a space, so "rId\t2" reads as "rId 2", and "rId&amp;2" reads as "rId&2". What counts
  // is the namespace and not the prefix: q:id is the relationship id when q is bound to kRels, and
  // an ordinary foreign attribute when q is bound to "urn:x". With both r:id and q:id in kRels the
  // entry has two relationship ids and fails.
  const std::vector<Row> rows = {
      {"plain", R"(<p:sldId id="256" r:id="rId2"/>)", ""},
      {"other attribute", R"(<p:sldId id="257" r:id="rId2" custom="x"/>)", ""},
      {"tab normalised", "<p:sldId id=\"258\" r:id=\"rId\t2\"/>", ""},
      {"reference decoded", R"(<p:sldId id="259" r:id="rId&amp;2"/>)", ""},
      {"own declaration", R"(<p:sldId xmlns:q=")" + kRels + R"(" id="260" q:id="rId2"/>)", ""},
      {"prefix of another namespace", R"(<p:sldId xmlns:q="urn:x" id="261" r:id="rId2" q:id="v"/>)", ""},
      {"with a child", R"(<p:sldId id="262" r:id="rId2"><p:extLst/></p:sldId>)", ""},
      {"leading plus", R"(<p:sldId id="+263" r:id="rId2"/>)", ""},
      {"missing r:id", R"(<p:sldId id="256"/>)", "sldId requires @r:id"},
      {"missing id", R"(<p:sldId r:id="rId2"/>)", "sldId requires @id"},
      {"malformed id", R"(<p:sldId id="x1" r:id="rId2"/>)", "sldId has malformed @id: x1"},
      {"duplicate relationship id",
       R"(<p:sldId xmlns:q=")" + kRels + R"(" id="256" r:id="rId2" q:id="rId3"/>)", "relationship id attribute"},
  };
  // An entry read alone has no root element above it to declare p and r, so the frame supplies the
  // bindings that the whole part takes from its root.
  xml::NamespaceFrame frame;
  frame.bind("p", kPml);
  frame.bind("r", kRels);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto part = read_presentation_part(with_slide_list("<p:sldIdLst>" + row.entry + "</p:sldIdLst>"));
    auto alone = read_id_list_entry(row.entry, "sldId", frame);
    // Stops the test when one reading succeeds and the other fails, so that the code below can use
    // the error, or the value, of both.
    ASSERT_EQ(part.has_value(), alone.has_value());
    if (!row.error.empty()) {
      ASSERT_FALSE(part.has_value());
      // The table holds a piece of the message, so this check ties the failure to the intended
      // cause. The comparison after it then requires the full texts to be equal; alone, it would
      // also pass if both readings failed for the same wrong reason.
      EXPECT_NE(part.error().message().find(row.error), std::string::npos) << part.error().message();
      EXPECT_EQ(part.error().message(), alone.error().message());
      continue;
    }
    ASSERT_TRUE(part.has_value()) << part.error().message();
    ASSERT_EQ(part->slides.entries.size(), 1u);
    EXPECT_EQ(part->slides.entries[0], *alone);
  }
}

// A model that reads back from its own written form.
PresentationPart fixed_point(const std::string& source) {
  // The source may be spelled in ways the writer does not repeat, so the first model is written
  // and read once more, and the second model is the one returned. The callers compare edits with
  // it and need a base that equals the reading of its own written form.
  PresentationPart read = read_ok(source);
  PresentationPart again = read_ok(write_ok(read));
  // One more round trip checks that the model has settled. It is EXPECT and not ASSERT because a
  // fatal assertion cannot be used in a function that returns a value.
  EXPECT_EQ(read_ok(write_ok(again)), again);
  return again;
}

// An entry with just the two ids, and neither attributes nor children, which is the kind of entry
// the edit shortcuts below can take as new.
IdListEntry plain(std::uint32_t id, std::string rel_id) {
  IdListEntry e;
  e.id = id;
  e.rel_id = std::move(rel_id);
  return e;
}

const std::string kTwoSlides =
    R"(<p:sldIdLst><p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId3"/></p:sldIdLst>)";
// Entry i has id 256 + i and relationship id rId(2 + i), so index 3 is 259 with rId5. The longer
// lists built below keep the same numbering.
const std::string kFiveSlides =
    R"(<p:sldIdLst><p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId3"/><p:sldId id="258" r:id="rId4"/>)"
    R"(<p:sldId id="259" r:id="rId5"/><p:sldId id="260" r:id="rId6"/></p:sldIdLst>)";
// Forty slides, the first with an attribute of its own: a list of more
// entries than one chunk holds, so that an edit near its end leaves the
// first chunk shared.
std::string forty_slides() {
  std::string list = R"(<p:sldIdLst><p:sldId id="256" r:id="rId2" custom="x"/>)";
  // Starts at 1 because entry 0, with its attribute, is already in the list. The last entry, i =
  // 39, gets id 295 and rId41, so the ids 400 and rId90 used by the edits are new.
  for (int i = 1; i < 40; ++i)
    list += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + std::to_string(2 + i) + "\"/>";
  return list + "</p:sldIdLst>";
}
// Twelve hundred slides, over several pages of chunks of entries; the first
// entry carries an attribute.
std::string many_slides() {
  std::string list = R"(<p:sldIdLst><p:sldId id="256" r:id="rId2" custom="x"/>)";
  // The last entry, i = 1199, gets id 1455 and rId1201. Edits use numbers from 2000 up, which
  // therefore clash with no entry here.
  for (int i = 1; i < 1200; ++i)
    list += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + std::to_string(2 + i) + "\"/>";
  return list + "</p:sldIdLst>";
}
// Seventy slides, over three chunks of entries; the entry at `with_child`,
// when given, holds a child.
std::string seventy_slides(int with_child = -1) {
  // The default of -1 equals no index, so without an argument all seventy entries are closed as
  // empty tags. The last one is id 325 with rId71, and a row further down looks for that tag by
  // its id.
  std::string list = "<p:sldIdLst>";
  for (int i = 0; i < 70; ++i) {
    list += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + std::to_string(2 + i) + "\"";
    list += i == with_child ? "><p:extLst/></p:sldId>" : "/>";
  }
  return list + "</p:sldIdLst>";
}
const std::string kStyle =
    R"(<p:defaultTextStyle><a:lvl1pPr marL="0" algn="l"><a:defRPr sz="1800"/></a:lvl1pPr></p:defaultTextStyle>)";

// Whenever an edit is known without reading, reading gives the same model;
// every edit the rule does not cover is left to the reading.
TEST(SlideListEditReread, KnownModelEqualsTheReading) {
  // The edit is a plain function pointer, so the lambdas in the table capture nothing and each
  // spells out its own indexes and ids. The flag known says whether the shortcut must return a
  // model; false means it must return nothing and leave the edit to the reading.
  struct Row {
    const char* label;
    std::string source;
    void (*edit)(PresentationPart&);
    bool known;
  };
  // The rule shows in pairs of rows. An attribute on an entry the edit merely shifts or leaves
  // alone does no harm, while one on a new or changed entry ends the shortcut. The same goes for a
  // missing id, a relationship id the writer must escape, a change to another field, and a list
  // that was absent, holds a retained child or declares a prefix.
  const std::vector<Row> rows = {
      {"append", with_slide_list(kTwoSlides, kStyle),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(258, "rId9")); }, true},
      {"insert first", with_slide_list(kTwoSlides),
       [](PresentationPart& p) { p.slides.entries.insert(p.slides.entries.begin(), plain(300, "rId7")); }, true},
      {"insert first before an entry with an attribute, in a long list", with_slide_list(many_slides()),
       [](PresentationPart& p) { p.slides.entries.insert(p.slides.entries.begin(), plain(3000, "rId3000")); }, true},
      {"entry with an attribute inserted into the middle of a long list", with_slide_list(many_slides()),
       [](PresentationPart& p) {
         // The same insert with a plain entry would be covered; the attribute on the new entry is
         // what makes the expected result empty.
         IdListEntry entry = plain(3000, "rId3000");
         entry.attributes.push_back(RetainedAttribute{"custom", "y"});
         p.slides.entries.insert(p.slides.entries.begin() + 600, entry);
       },
       false},
      {"move", with_slide_list(kTwoSlides),
       [](PresentationPart& p) { std::swap(p.slides.entries[0], p.slides.entries[1]); }, true},
      {"remove all", with_slide_list(kTwoSlides), [](PresentationPart& p) { p.slides.entries.clear(); }, true},
      {"unchanged", with_slide_list(kTwoSlides), [](PresentationPart&) {}, true},
      {"relationship id to escape", with_slide_list(kTwoSlides),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(258, "rId<9")); }, false},
      {"relationship id with a tab", with_slide_list(kTwoSlides),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(258, "rId\t9")); }, false},
      {"entry without id", with_slide_list(kTwoSlides),
       [](PresentationPart& p) { p.slides.entries[0].id.reset(); }, false},
      {"entry with an attribute", with_slide_list(kTwoSlides),
       [](PresentationPart& p) { p.slides.entries[0].attributes.push_back(RetainedAttribute{"custom", "1"}); }, false},
      {"other field changed", with_slide_list(kTwoSlides),
       [](PresentationPart& p) { p.notes_size.cx += 1; }, false},
      {"no list before", with_slide_list(""),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(256, "rId2")); }, false},
      {"list with a retained child", with_slide_list(R"(<p:sldIdLst><p:sldId id="256" r:id="rId2"/><!--c--><x:y xmlns:x="urn:x"/></p:sldIdLst>)"),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(258, "rId9")); }, false},
      {"list declaring a prefix", with_slide_list(R"(<p:sldIdLst xmlns:q="urn:q"><p:sldId id="256" r:id="rId2"/></p:sldIdLst>)"),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(258, "rId9")); }, false},
      {"append past an untouched entry with an attribute", with_slide_list(forty_slides()),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(400, "rId90")); }, true},
      {"append past pages of untouched entries", with_slide_list(many_slides()),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(2000, "rId3000")); }, true},
      {"append and give an entry of a middle page an attribute", with_slide_list(many_slides()),
       [](PresentationPart& p) {
         // Appending alone to this list is known, as the row before shows. The attribute given to
         // entry 700 lies far from the append, so the shortcut has to notice a change in the
         // middle and not just compare the ends.
         p.slides.entries.push_back(plain(2000, "rId3000"));
         p.slides.entries[700].attributes.push_back(RetainedAttribute{"custom", "1"});
       },
       false},
      {"append and give an entry an attribute", with_slide_list(forty_slides()),
       [](PresentationPart& p) {
         // Index 39 is the last entry of the source, directly before the appended one at index 40,
         // so the changed entry stands beside the new one.
         p.slides.entries.push_back(plain(400, "rId90"));
         p.slides.entries[39].attributes.push_back(RetainedAttribute{"custom", "1"});
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The base must be a fixed point: if it did not equal its own reading, a difference found
    // below could come from the base and not from the edit.
    const PresentationPart before = fixed_point(row.source);
    // The edit works on a copy, because the shortcut is given both states and before must stay as
    // it was.
    PresentationPart edited = before;
    row.edit(edited);
    auto known = reread_slide_list_edit(before, edited);
    EXPECT_EQ(known.has_value(), row.known);
    if (!known) continue;
    // The real round trip is the yardstick: the model obtained without reading must equal the one
    // obtained by writing and reading the edited part. Comparing the written bytes as well covers
    // what the writer makes of the two models.
    EXPECT_EQ(*known, read_ok(write_ok(edited)));
    EXPECT_EQ(write_ok(*known), write_ok(edited));
    // The model read back holds the edited list's very entries: taking the
    // ids from it copies none of its chunks.
    const std::size_t n = edited.slides.entries.size();
    // Both lists are compared from index 0, and the shared run must cover all n entries. Equal but
    // copied entries would satisfy the checks above and fail here. For the row that removes
    // everything n is 0, and so is the expected run.
    EXPECT_EQ(known->slides.entries.shared_run(edited.slides.entries, 0, 0, n), n);
  }
}

// An edit that makes the same edit of the ids as read, where they stand one
// per entry and the list retains nothing, leaves a model that is what
// reading its written form gives; one that leaves them behind, or a list
// whose retained children they place, is not.
TEST(SlideListReread, AnEditKeepingTheIdsAsReadInStepReadsBackToItself) {
  using Ids = SlideRelIds;
  // Unlike the table above, this one expects a yes or no: reads_back says whether the edited model
  // itself, including its ids as read, is what reading its written form would give.
  struct Row {
    const char* label;
    std::string source;
    void (*edit)(PresentationPart&);
    bool reads_back;
  };
  const std::vector<Row> rows = {
      {"append", with_slide_list(kTwoSlides),
       [](PresentationPart& p) {
         // The lambda makes on the ids the edit that the next statement makes on the entries: rId9
         // goes to the end of both. Reading the written part would give ids that match the entries
         // one for one, so a model whose ids differ cannot equal that reading.
         keep_ids_as_read_in_step(p, [](Ids& ids) { ids.push_back("rId9"); });
         p.slides.entries.push_back(plain(258, "rId9"));
       },
       true},
      {"move", with_slide_list(kTwoSlides),
       [](PresentationPart& p) {
         keep_ids_as_read_in_step(p, [](Ids& ids) { std::swap(ids[0], ids[1]); });
         std::swap(p.slides.entries[0], p.slides.entries[1]);
       },
       true},
      {"remove all", with_slide_list(kTwoSlides),
       [](PresentationPart& p) {
         keep_ids_as_read_in_step(p, [](Ids& ids) { ids.clear(); });
         p.slides.entries.clear();
       },
       true},
      {"append past an untouched entry with an attribute", with_slide_list(forty_slides()),
       [](PresentationPart& p) {
         keep_ids_as_read_in_step(p, [](Ids& ids) { ids.push_back("rId90"); });
         p.slides.entries.push_back(plain(400, "rId90"));
       },
       true},
      {"an id as read changed in a shared chunk", with_slide_list(forty_slides()),
       [](PresentationPart& p) {
         // The append is made correctly on both sides, and then the id as read at index 1, rId3,
         // is replaced while entry 1 still says rId3. The mismatch lies in a chunk the append does
         // not touch.
         keep_ids_as_read_in_step(p, [](Ids& ids) { ids.push_back("rId90"); });
         p.slides.entries.push_back(plain(400, "rId90"));
         p.loaded_slide_rel_ids[1] = "rId77";
       },
       false},
      {"append past pages of untouched entries", with_slide_list(many_slides()),
       [](PresentationPart& p) {
         keep_ids_as_read_in_step(p, [](Ids& ids) { ids.push_back("rId3000"); });
         p.slides.entries.push_back(plain(2000, "rId3000"));
       },
       true},
      {"an id as read changed in a middle page", with_slide_list(many_slides()),
       [](PresentationPart& p) {
         keep_ids_as_read_in_step(p, [](Ids& ids) { ids.push_back("rId3000"); });
         p.slides.entries.push_back(plain(2000, "rId3000"));
         // Entry 650 still has rId652, so the ids and entries disagree at one place in the middle,
         // away from both ends and from the appended entry.
         p.loaded_slide_rel_ids[650] = "rId77";
       },
       false},
      {"an entry's id changed in a middle page, its id as read not", with_slide_list(many_slides()),
       [](PresentationPart& p) { p.slides.entries[900].rel_id = "rId5000"; }, false},
      {"insert first into a long list", with_slide_list(many_slides()),
       [](PresentationPart& p) {
         // After both inserts the old entry 0 and its id stand at index 1, and the other 1199
         // pairs move along by one in the same way, so each id still faces its own entry.
         keep_ids_as_read_in_step(p, [](Ids& ids) { ids.insert(ids.begin(), "rId3000"); });
         p.slides.entries.insert(p.slides.entries.begin(), plain(2000, "rId3000"));
       },
       true},
      {"remove from the middle of a long list", with_slide_list(many_slides()),
       [](PresentationPart& p) {
         // Index 600 is id 856 with rId602 on both sides. Erasing at different indexes would leave
         // the ids between the two places facing the wrong entries.
         keep_ids_as_read_in_step(p, [](Ids& ids) { ids.erase(ids.begin() + 600); });
         p.slides.entries.erase(p.slides.entries.begin() + 600);
       },
       true},
      {"move from the front to the back of a long list", with_slide_list(many_slides()),
       [](PresentationPart& p) {
         keep_ids_as_read_in_step(p, [](Ids& ids) {
           // The id is copied before the erase, since a reference to ids[2] would no longer refer
           // to it afterwards. The entries below are moved the same way, which takes id 258 with
           // rId4 to the back on both sides.
           const std::string moved = ids[2];
           ids.erase(ids.begin() + 2);
           ids.push_back(moved);
         });
         const IdListEntry moved = p.slides.entries[2];
         p.slides.entries.erase(p.slides.entries.begin() + 2);
         p.slides.entries.push_back(moved);
       },
       true},
      {"insert first, an id as read changed among the shifted ones", with_slide_list(many_slides()),
       [](PresentationPart& p) {
         keep_ids_as_read_in_step(p, [](Ids& ids) { ids.insert(ids.begin(), "rId3000"); });
         p.slides.entries.insert(p.slides.entries.begin(), plain(2000, "rId3000"));
         // Index 900 is counted after the insert, so it is the id of the former entry 899, rId901.
         // The ids must therefore be checked among shifted entries too, not just around the
         // insert.
         p.loaded_slide_rel_ids[900] = "rId77";
       },
       false},
      {"insert first, ids as read shifted the other way", with_slide_list(many_slides()),
       [](PresentationPart& p) {
         // Both lists end up with the same 1201 ids, but in another order: the ids as read begin
         // with rId2 and the entries with rId3000. Comparing counts or contents without positions
         // would miss this.
         keep_ids_as_read_in_step(p, [](Ids& ids) { ids.push_back("rId3000"); });
         p.slides.entries.insert(p.slides.entries.begin(), plain(2000, "rId3000"));
       },
       false},
      {"remove from the middle, an entry's id changed among the shifted ones", with_slide_list(many_slides()),
       [](PresentationPart& p) {
         keep_ids_as_read_in_step(p, [](Ids& ids) { ids.erase(ids.begin() + 600); });
         p.slides.entries.erase(p.slides.entries.begin() + 600);
         // After the removal index 1000 holds the former entry 1001. Its id becomes rId5000 while
         // the id as read stays rId1003, so this time the entry and not the id is out of step.
         p.slides.entries[1000].rel_id = "rId5000";
       },
       false},
      {"ids left behind", with_slide_list(kTwoSlides),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(258, "rId9")); }, false},
      {"list with a retained child",
       with_slide_list(R"(<p:sldIdLst><p:sldId id="256" r:id="rId2"/><!--c--><x:y xmlns:x="urn:x"/></p:sldIdLst>)"),
       [](PresentationPart& p) {
         // The ids are kept in step here, so the retained child in the list is the reason for the
         // expected false.
         keep_ids_as_read_in_step(p, [](Ids& ids) { ids.push_back("rId9"); });
         p.slides.entries.push_back(plain(258, "rId9"));
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const PresentationPart before = fixed_point(row.source);
    PresentationPart edited = before;
    row.edit(edited);
    // Rows expected to be false are checked too: a yes for a model that differs from its reading
    // would be an error as much as a missed shortcut.
    EXPECT_EQ(slide_list_edit_reads_back(before, edited), row.reads_back);
    if (row.reads_back) {
      // Compares the edited model directly, with no replacement model in between, because the
      // claim is that the edit alone already gave the final state.
      EXPECT_EQ(edited, read_ok(write_ok(edited)));
    }
  }
}

// The part written by writing only the slide list into the base's bytes is
// the part the writer gives, whatever the edit; edits of anything but slide
// entries, lists the shortcut cannot place and bytes that are not the base's
// written form are left to the writer.
TEST(SlideListRewrite, GivesTheWrittenPartOrNothing) {
  // The child belongs to an entry of the base. A row below adds a child to an edited entry
  // instead, and that one is rewritten: new entries may have any form, while the base's entries
  // must be ones the shortcut can find by their tags.
  const std::string kChild = R"(<p:sldIdLst><p:sldId id="256" r:id="rId2"><p:extLst/></p:sldId></p:sldIdLst>)";
  // Mentions rId2 a second time, outside the slide list, so that bytes after the list also contain
  // a slide's relationship id.
  const std::string kCustomShow =
      R"(<p:custShowLst><p:custShow name="s" id="0"><p:sldLst><p:sld r:id="rId2"/></p:sldLst></p:custShow></p:custShowLst>)";
  // With tamper left null the base's bytes are passed as written. When it is set, it changes those
  // bytes but not the base model, so the two no longer agree and the expected result is nothing.
  // The default for written_at_most is the largest size_t, which sets no limit.
  struct Row {
    const char* label;
    std::string source;
    void (*edit)(PresentationPart&);
    bool rewritten;
    void (*tamper)(std::string&) = nullptr;
    // At most this many bytes written anew: the entries an insert, a move
    // or a removal shifts keep their tags.
    std::size_t written_at_most = std::string::npos;
  };
  // More edits are covered than by the reread: a relationship id to escape or an added child is
  // fine here, since new entries go through a writer and need not be predicted. Limits count 40
  // bytes an entry: a tag such as <p:sldId id="3000" r:id="rId3000"/> is 35 bytes, so one insert
  // fits in 40 and two swapped neighbours in 80, while a removal writes 0.
  const std::vector<Row> rows = {
      {"append", with_slide_list(kTwoSlides, kStyle),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(258, "rId9")); }, true},
      {"insert first", with_slide_list(kTwoSlides, kStyle + kCustomShow),
       [](PresentationPart& p) { p.slides.entries.insert(p.slides.entries.begin(), plain(300, "rId7")); }, true},
      {"move", with_slide_list(kTwoSlides),
       [](PresentationPart& p) { std::swap(p.slides.entries[0], p.slides.entries[1]); }, true},
      {"remove all", with_slide_list(kTwoSlides, kStyle), [](PresentationPart& p) { p.slides.entries.clear(); }, true},
      {"first into an empty list", with_slide_list("<p:sldIdLst/>", kStyle),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(256, "rId2")); }, true},
      {"list with an attribute", with_slide_list(R"(<p:sldIdLst custom="a&gt;b"/>)"),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(256, "rId2")); }, true},
      {"relationship id to escape", with_slide_list(kTwoSlides, kStyle),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(258, "rId<9")); }, true},
      {"entry with a child added", with_slide_list(kTwoSlides),
       [](PresentationPart& p) { p.slides.entries[1].children.push_back(RetainedFragment{"<p:extLst/>", 0, {}}); },
       true},
      {"base entry with a child", with_slide_list(kChild),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(258, "rId9")); }, false},
      {"list with a retained child",
       with_slide_list(R"(<p:sldIdLst><p:sldId id="256" r:id="rId2"/><x:y xmlns:x="urn:x"/></p:sldIdLst>)"),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(258, "rId9")); }, false},
      {"no list before", with_slide_list(""),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(256, "rId2")); }, false},
      {"default text style changed", with_slide_list(kTwoSlides, kStyle),
       [](PresentationPart& p) {
         // The append alone would be rewritten; the changed text style lies outside the slide
         // list, where the base's bytes would no longer be right.
         p.slides.entries.push_back(plain(258, "rId9"));
         p.default_text_style = empty_list_style();
       },
       false},
      {"root attribute changed", with_slide_list(kTwoSlides),
       [](PresentationPart& p) { set_presentation_flag(p, "embedTrueTypeFonts", true); }, false},
      {"master entry changed", with_slide_list(kTwoSlides),
       [](PresentationPart& p) { p.slide_masters.entries[0].rel_id = "rId8"; }, false},
      {"one removed from the middle", with_slide_list(kFiveSlides, kStyle),
       [](PresentationPart& p) { p.slides.entries.erase(p.slides.entries.begin() + 2); }, true},
      {"first moved to the end", with_slide_list(kFiveSlides),
       [](PresentationPart& p) {
         // Turns 256, 257, 258, 259, 260 into 257, 258, 259, 260, 256, so no entry keeps its
         // index.
         std::rotate(p.slides.entries.begin(), p.slides.entries.begin() + 1, p.slides.entries.end());
       },
       true},
      {"one in the middle replaced, one appended", with_slide_list(kFiveSlides, kStyle),
       [](PresentationPart& p) {
         // Entry 3, id 259 with rId5, gives way to 400, and the append makes six entries. Entry
         // 260 between the two changes stays as it was.
         p.slides.entries[3] = plain(400, "rId40");
         p.slides.entries.push_back(plain(401, "rId41"));
       },
       true},
      {"one repeated beside itself", with_slide_list(kFiveSlides),
       [](PresentationPart& p) { p.slides.entries.insert(p.slides.entries.begin() + 1, p.slides.entries[1]); }, true},
      {"all but one removed", with_slide_list(kFiveSlides),
       [](PresentationPart& p) { p.slides.entries.erase(p.slides.entries.begin() + 1, p.slides.entries.end()); },
       true},
      {"bytes not the base's", with_slide_list(kTwoSlides, kStyle),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(258, "rId9")); }, false,
       [](std::string& bytes) { bytes.replace(bytes.find("<p:sldMasterIdLst>"), 18, "<p:sldMasterIdLst >"); }},
      {"bytes with the list cut short", with_slide_list(kTwoSlides, kStyle),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(258, "rId9")); }, false,
       [](std::string& bytes) { bytes.erase(bytes.find("</p:sldIdLst>")); }},
      {"bytes with a comment among the entries", with_slide_list(kFiveSlides),
       [](PresentationPart& p) { p.slides.entries[3] = plain(400, "rId40"); }, false,
       [](std::string& bytes) { bytes.insert(bytes.find("</p:sldIdLst>"), "<!--x-->"); }},
      // Lists longer than a chunk of entries: the end of the list is found
      // from the lengths the chunks keep, the entries from the first that
      // changed on are found from there back.
      {"appended to a long list", with_slide_list(seventy_slides(), kStyle),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(900, "rId900")); }, true},
      {"inserted into the last chunk of a long list", with_slide_list(seventy_slides()),
       [](PresentationPart& p) { p.slides.entries.insert(p.slides.entries.begin() + 66, plain(900, "rId900")); },
       true},
      {"first of a long list removed", with_slide_list(seventy_slides(), kStyle),
       [](PresentationPart& p) { p.slides.entries.erase(p.slides.entries.begin()); }, true},
      {"long list emptied", with_slide_list(seventy_slides()), [](PresentationPart& p) { p.slides.entries.clear(); },
       true},
      {"long list whose first chunk holds an entry with a child", with_slide_list(seventy_slides(3)),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(900, "rId900")); }, false},
      {"bytes with a kept entry's tag lengthened", with_slide_list(seventy_slides()),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(900, "rId900")); }, false,
       [](std::string& bytes) { bytes.replace(bytes.find("r:id=\"rId5\""), 11, "r:id=\"rId5x\""); }},
      {"bytes cut short inside a long list", with_slide_list(seventy_slides()),
       [](PresentationPart& p) { p.slides.entries.push_back(plain(900, "rId900")); }, false,
       [](std::string& bytes) { bytes.erase(bytes.find("<p:sldId id=\"300\"")); }},
      {"bytes with another tag in place of a long list's last entry", with_slide_list(seventy_slides()),
       [](PresentationPart& p) { p.slides.entries.insert(p.slides.entries.begin() + 69, plain(900, "rId900")); },
       false, [](std::string& bytes) { bytes.replace(bytes.find("<p:sldId id=\"325\""), 8, "<p:sldXd"); }},
      // Edits that shift the entries after them: only the entries that
      // changed place are written, those shifted keep their tags.
      {"inserted first into a long list", with_slide_list(many_slides(), kStyle),
       [](PresentationPart& p) { p.slides.entries.insert(p.slides.entries.begin(), plain(3000, "rId3000")); }, true,
       nullptr, 40},
      {"inserted into the middle of a long list", with_slide_list(many_slides()),
       [](PresentationPart& p) { p.slides.entries.insert(p.slides.entries.begin() + 600, plain(3000, "rId3000")); },
       true, nullptr, 40},
      {"removed from the middle of a long list", with_slide_list(many_slides(), kStyle),
       [](PresentationPart& p) { p.slides.entries.erase(p.slides.entries.begin() + 601); }, true, nullptr, 0},
      {"first removed from a long list", with_slide_list(many_slides()),
       [](PresentationPart& p) { p.slides.entries.erase(p.slides.entries.begin()); }, true, nullptr, 0},
      {"moved from the front to the back of a long list", with_slide_list(many_slides()),
       [](PresentationPart& p) {
         // Copied first, because the erase shifts the entries. Old and new lists differ from index
         // 3 to the end, which is 1200 - 3 = 1197 entries, and the limit allows 40 bytes for each
         // of them.
         const IdListEntry moved = p.slides.entries[3];
         p.slides.entries.erase(p.slides.entries.begin() + 3);
         p.slides.entries.push_back(moved);
       },
       true, nullptr, 40 * 1197},
      {"moved from the back to the middle of a long list", with_slide_list(many_slides()),
       [](PresentationPart& p) {
         // Taking entry 1190 to index 500 shifts everything from 500 to 1189 by one. With the
         // moved entry itself that is 1190 - 500 + 1 = 691 places, the factor in this row's limit.
         const IdListEntry moved = p.slides.entries[1190];
         p.slides.entries.erase(p.slides.entries.begin() + 1190);
         p.slides.entries.insert(p.slides.entries.begin() + 500, moved);
       },
       true, nullptr, 40 * 691},
      {"moved one place in a long list", with_slide_list(many_slides()),
       [](PresentationPart& p) { std::swap(p.slides.entries[700], p.slides.entries[701]); }, true, nullptr, 80},
      {"bytes with a replaced tag changed", with_slide_list(many_slides()),
       [](PresentationPart& p) { std::swap(p.slides.entries[700], p.slides.entries[701]); }, false,
       [](std::string& bytes) { bytes.replace(bytes.find("<p:sldId id=\"956\""), 8, "<p:sldXd"); }},
      {"bytes with the first kept tag after an insert changed", with_slide_list(many_slides()),
       [](PresentationPart& p) { p.slides.entries.insert(p.slides.entries.begin() + 600, plain(3000, "rId3000")); },
       false, [](std::string& bytes) { bytes.replace(bytes.find("<p:sldId id=\"856\""), 8, "<p:sldXd"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const PresentationPart base = fixed_point(row.source);
    std::string base_written = write_ok(base);
    // Done before the bytes are wrapped below, so the shortcut sees the changed text. The tags are
    // picked to be ones it relies on: id 956 is entry 700, which the swap replaces, and id 856 is
    // entry 600, the first one kept after the insert.
    if (row.tamper != nullptr) row.tamper(base_written);
    PresentationPart edited = base;
    row.edit(edited);
    const base::SharedBytes base_bytes(base_written);
    auto rewritten = rewrite_slide_list(base, base_bytes, edited);
    EXPECT_EQ(rewritten.has_value(), row.rewritten);
    if (rewritten) {
      // The ordinary writer's output for the edited part is the reference, and the rewritten bytes
      // must equal it in full, not just within the slide list.
      const std::string whole = write_ok(edited);
      EXPECT_EQ(rewritten->view(), whole);
      // The bytes tell which of the base's they kept: those are the base's
      // own, at both ends, and the rest is what was written anew.
      const auto kept = rewritten->kept_of(base_bytes);
      ASSERT_TRUE(kept.has_value());
      // The two kept runs may not overlap in either text. This also keeps the unsigned
      // subtractions below from wrapping, which is why it is a fatal check.
      ASSERT_LE(kept->front + kept->back, std::min(base_written.size(), whole.size()));
      EXPECT_EQ(whole.substr(0, kept->front), base_written.substr(0, kept->front));
      EXPECT_EQ(whole.substr(whole.size() - kept->back), base_written.substr(base_written.size() - kept->back));
      // What lies between the kept ends is what was written anew. A limit of 0 for a removal means
      // that the two kept runs together make up the whole result.
      EXPECT_LE(whole.size() - kept->front - kept->back, row.written_at_most);
      // A second SharedBytes with the same content is not the base the result was built from, so
      // no kept part is reported: the answer follows the buffer and not equal bytes.
      EXPECT_FALSE(rewritten->kept_of(base::SharedBytes(base_written)).has_value());
    }
  }
}

}  // namespace
}  // namespace presentation_part_reread_test
}  // namespace kavlo::pml
