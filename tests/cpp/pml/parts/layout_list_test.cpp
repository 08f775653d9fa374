// The master layout list: reading it, appending and removing entries.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pml/parts/layout_list.h"
#include "slide_parts_testing.h"

namespace layout_list_test {

using namespace kavlo::pml;
using namespace slide_parts_testing;

namespace {

// A master with `list` standing between p:clrMap and p:transition.
const std::string kBefore = "<p:sldMaster" + kRootDecl + ">" + kCsld + kClrMap;
// The fixed text on both sides of the list serves for the stored input and for the expected output
// alike, so comparing whole masters also proves that an edit left the surrounding bytes alone.
const std::string kAfter = kTransition + kTxStyles + "</p:sldMaster>";
// An empty string gives a master with no list element at all, which is a different case from an
// empty list.
std::string master_with(const std::string& list) { return kBefore + list + kAfter; }

// Both values are pasted in raw, so a case can pass a malformed id such as "+5" and has to escape
// a relationship id itself, as "a&amp;b". The entry declares no namespaces and relies on the
// enclosing text to bind p and r.
std::string entry(const std::string& id, const std::string& rid) {
  return "<p:sldLayoutId id=\"" + id + "\" r:id=\"" + rid + "\"/>";
}
// The entry an append writes.
std::string new_entry(const std::string& id, const std::string& escaped_rid) {
  // Unlike entry(), this one declares p and r on the element itself, so it reads the same inside a
  // list that uses another prefix, such as q:sldLayoutIdLst. The relationship id must arrive
  // already escaped.
  return "<p:sldLayoutId xmlns:p=\"" + kPml + "\" xmlns:r=\"" + kRel + "\" id=\"" + id + "\" r:id=\"" +
         escaped_rid + "\"/>";
}
// Given an empty string this yields a start and end tag pair, not the empty-element form, which
// the cases spell out where they need it.
std::string list_of(const std::string& entries) { return "<p:sldLayoutIdLst>" + entries + "</p:sldLayoutIdLst>"; }

// Ids are printed as parsed numbers, not as spelled in the text, so "+5" shows up as 5. The order
// is that of the vector, which lets the cases check order as well as content.
std::string describe_entries(const std::vector<LayoutIdEntry>& entries) {
  std::string out;
  for (const auto& e : entries) add_word(out, true, std::to_string(e.id) + ":" + e.relationship_id);
  return out;
}

// For a list that reads, the expected text is the id:relationship words in order; for one that
// does not, it is "error: " and the message. Both reading tests use this struct, the second with a
// longer format.
struct ReadCase {
  const char* name;
  std::string list;
  std::string expected;
};

// The strict reading: one faulty entry fails the whole list, even when the entries around it are
// sound.
TEST(LayoutList, Reads) {
  // Binds q to the same namespace that r stands for, so the cases can show that the relationship
  // attribute is found by namespace and not by prefix.
  const std::string rels = "xmlns:q=\"" + kRel + "\"";
  // Ids are read as unsigned 32-bit numbers: 4294967296 is one past the largest and fails, while 0
  // passes here although an append refuses anything below 2147483648. With r:id="a" and q:id="b"
  // on one entry both attributes match, and the later one gives "1:b".
  const std::vector<ReadCase> cases = {
      {"no list", "", ""},
      {"empty-element list", "<p:sldLayoutIdLst/>", ""},
      {"two entries", list_of(entry("2147483649", "rId1") + entry("2147483650", "rId2")),
       "2147483649:rId1 2147483650:rId2"},
      {"second entry repeats the first id", list_of(entry("2147483649", "rId1") + entry("2147483649", "rId2")),
       "error: invalid value: duplicate master layout ID or relationship"},
      {"second entry repeats the first relationship", list_of(entry("1", "rId1") + entry("2", "rId1")),
       "error: invalid value: duplicate master layout ID or relationship"},
      {"id with a plus sign", list_of(entry("+5", "rId1")), "5:rId1"},
      {"id below the top bit is read", list_of(entry("0", "rId1")), "0:rId1"},
      {"id with a minus sign", list_of(entry("-5", "rId1")), "error: invalid value: invalid master layout ID"},
      {"id past 32 bits", list_of(entry("4294967296", "rId1")), "error: invalid value: invalid master layout ID"},
      {"relationship attribute of another prefix",
       list_of("<p:sldLayoutId " + rels + " id=\"1\" q:id=\"rId1\"/>"), "1:rId1"},
      {"only an unprefixed id", list_of("<p:sldLayoutId id=\"1\"/>"),
       "error: invalid value: master layout entry lacks qualified relationship ID"},
      {"a prefixed id of another namespace", list_of("<p:sldLayoutId xmlns:x=\"u\" id=\"1\" x:id=\"rId1\"/>"),
       "error: invalid value: master layout entry lacks qualified relationship ID"},
      {"no id", list_of("<p:sldLayoutId r:id=\"rId1\"/>"), "error: invalid value: master layout entry lacks ID"},
      {"the last relationship attribute wins",
       list_of("<p:sldLayoutId " + rels + " id=\"1\" r:id=\"a\" q:id=\"b\"/>"), "1:b"},
      {"escaped relationship id", list_of(entry("1", "a&amp;b")), "1:a&b"},
      {"entry with content", list_of("<p:sldLayoutId id=\"1\" r:id=\"rId1\"><p:extLst/></p:sldLayoutId>"), "1:rId1"},
      {"entries of another namespace and deeper ones are passed over",
       list_of("<x:sldLayoutId xmlns:x=\"u\" id=\"1\"/><x:g xmlns:x=\"u\">" + entry("2", "rId2") + "</x:g>" +
               entry("3", "rId3")),
       "3:rId3"},
      {"two lists", list_of(entry("1", "rId1")) + list_of(""),
       "error: invalid value: duplicate PresentationML sldLayoutIdLst"},
  };
  for (const auto& c : cases) {
    // The part has to read even when its list is malformed; the list's faults come to light only
    // when read_layout_id_list is asked.
    auto master = read_slide_master_part(master_with(c.list));
    ASSERT_TRUE(master) << c.name << ": " << error_text(master.error());
    EXPECT_EQ(outcome(read_layout_id_list(*master), describe_entries), c.expected) << c.name;
  }
  // A list inside p:cSld is not the master's.
  auto master = read_slide_master_part(
      part("p:sldMaster", "<p:cSld>" + kTree + "<p:extLst>" + list_of(entry("1", "rId1")) + "</p:extLst></p:cSld>" +
                              kClrMap));
  ASSERT_TRUE(master);
  EXPECT_EQ(outcome(read_layout_id_list(*master), describe_entries), "");
}

// The lenient reading: an entry the strict reading would fail on is dropped and reported, and the
// rest are kept. Two list elements are still an error for the whole reading.
TEST(LayoutList, ReadableListLeavesOutTheEntriesItCannotHold) {
  // A repeat is sorted by its relationship first. Entries 1:rId1 and 1:rId2 share only the id, so
  // 1 goes to repeated_ids; 1:rId1 twice repeats the relationship too, so it yields a message and
  // no repeated id.
  const std::vector<ReadCase> cases = {
      {"sound entries", list_of(entry("1", "rId1") + entry("2", "rId2")), "1:rId1 2:rId2 |"},
      {"no id", list_of(entry("1", "rId1") + "<p:sldLayoutId r:id=\"rId2\"/>" + entry("3", "rId3")),
       "1:rId1 3:rId3 | invalid value: master layout entry lacks ID"},
      {"a bad id and no relationship",
       list_of(entry("-1", "rId1") + "<p:sldLayoutId id=\"2\"/>" + entry("3", "rId3")),
       "3:rId3 | invalid value: invalid master layout ID; invalid value: master layout entry lacks qualified "
       "relationship ID"},
      {"a repeated id keeps the first, the id named", list_of(entry("1", "rId1") + entry("1", "rId2")),
       "1:rId1 | repeated 1"},
      {"a repeated relationship keeps the first", list_of(entry("1", "rId1") + entry("2", "rId1")),
       "1:rId1 | invalid value: duplicate master layout ID or relationship"},
      {"a repeat of both keeps the first", list_of(entry("1", "rId1") + entry("1", "rId1")),
       "1:rId1 | invalid value: duplicate master layout ID or relationship"},
      {"two lists", list_of(entry("1", "rId1")) + list_of(""),
       "error: invalid value: duplicate PresentationML sldLayoutIdLst"},
  };
  for (const auto& c : cases) {
    auto master = read_slide_master_part(master_with(c.list));
    ASSERT_TRUE(master) << c.name;
    auto readable = read_readable_layout_id_list(*master);
    std::string got;
    if (!readable) {
      got = "error: " + readable.error().message();
    } else {
      // The bar follows the entries even when nothing was left out, so a sound list ends in " |"
      // and a stray message or repeated id would show up after it.
      got = describe_entries(readable->entries) + " |";
      for (std::size_t i = 0; i < readable->left_out.size(); ++i)
        got += (i == 0 ? " " : "; ") + readable->left_out[i];
      for (std::uint32_t id : readable->repeated_ids) got += " repeated " + std::to_string(id);
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// One row describes either operation: a set id means an append, an unset one a removal.
struct EditCase {
  const char* name;
  std::string list;                  // the master's list as stored
  std::optional<std::uint32_t> id;   // append this id with `rid`, or remove `rid`
  std::string rid;
  // On success this is only the list's text, which the test wraps with master_with before
  // comparing.
  std::string expected;              // the list in the new text, or the error
  // Empty by default, and an empty function tests false, so most rows leave it out and edit the
  // model just as it was read.
  std::function<void(SlidePart&)> change = {};  // applied to the model before the edit
};

// An edit takes the model together with the text it was read from, returns the new text and brings
// the model up to date. The two must agree beforehand, which the rows with a change break on
// purpose.
TEST(LayoutList, AppendsAndRemovesEntries) {
  const std::string one = entry("2147483649", "rId1");
  const std::string two = entry("2147483650", "rId2");
  // 2147483648 is the lowest id an append accepts. It is smaller than the ids in `one` and `two`,
  // so finding it after them shows that the place comes from position and not from sorting.
  const std::string added = new_entry("2147483648", "rId9");
  // An append goes directly behind the last entry's end, or behind the list's start tag when there
  // is none, so blanks and foreign children follow it. A removal takes out the entry's own bytes
  // only: "\n  " and "\n" around a sole entry stay, and so does the emptied list. The tab is
  // expected as &#9; because an XML parser would turn a literal one in an attribute into a space.
  const std::vector<EditCase> cases = {
      {"append to a master without a list", "", 2147483648u, "rId9",
       "error: invalid value: qualified master layout list is absent"},
      {"append to an empty-element list", "<p:sldLayoutIdLst/>", 2147483648u, "rId9",
       "<p:sldLayoutIdLst>" + added + "</p:sldLayoutIdLst>"},
      {"append to an empty-element list with a blank", "<p:sldLayoutIdLst />", 2147483648u, "rId9",
       "<p:sldLayoutIdLst >" + added + "</p:sldLayoutIdLst>"},
      {"append to an empty-element list of another prefix", "<q:sldLayoutIdLst xmlns:q=\"" + kPml + "\"/>",
       2147483648u, "rId9", "<q:sldLayoutIdLst xmlns:q=\"" + kPml + "\">" + added + "</q:sldLayoutIdLst>"},
      {"append after the last entry, before blanks and other children",
       "<p:sldLayoutIdLst>\n  " + one + "\n  " + two + "\n  <x:y xmlns:x=\"u\"/>\n</p:sldLayoutIdLst>", 2147483648u,
       "rId9", "<p:sldLayoutIdLst>\n  " + one + "\n  " + two + added + "\n  <x:y xmlns:x=\"u\"/>\n</p:sldLayoutIdLst>"},
      {"append after an entry with content",
       list_of("<p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"><p:extLst/></p:sldLayoutId>"), 2147483648u, "rId9",
       list_of("<p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"><p:extLst/></p:sldLayoutId>" + added)},
      {"append to a list without entries", "<p:sldLayoutIdLst> </p:sldLayoutIdLst>", 2147483648u, "rId9",
       "<p:sldLayoutIdLst>" + added + " </p:sldLayoutIdLst>"},
      {"append id 2147483647", list_of(one), 2147483647u, "rId9",
       "error: invalid value: invalid newly allocated master layout ID"},
      {"append with an empty relationship id", list_of(one), 2147483648u, "",
       "error: invalid value: invalid newly allocated master layout ID"},
      {"append a new id with a listed relationship", list_of(one), 2147483648u, "rId1",
       "error: invalid value: duplicate master layout ID or relationship"},
      {"append a listed id", list_of(one), 2147483649u, "rId9",
       "error: invalid value: duplicate master layout ID or relationship"},
      {"append a relationship id XML cannot carry", list_of(one), 2147483648u, "r\x01",
       "error: invalid value: layout relationship ID holds U+0001 at character 2, a character XML 1.0 cannot carry"},
      {"append escapes the relationship id", list_of(one), 4294967295u, "a&\"<'\t",
       list_of(one + new_entry("4294967295", "a&amp;&quot;&lt;&apos;&#9;"))},
      {"append to a list whose entry lacks a relationship", list_of("<p:sldLayoutId id=\"1\"/>"), 2147483648u, "rId9",
       "error: invalid value: master layout entry lacks qualified relationship ID"},
      {"append to a model not written back yet", list_of(one), 2147483648u, "rId9",
       "error: invalid value: master source does not match current owned model",
       [](SlidePart& p) { p.common_data.slide_name = "renamed"; }},
      {"remove the only entry", "<p:sldLayoutIdLst>\n  " + one + "\n</p:sldLayoutIdLst>", std::nullopt, "rId1",
       "<p:sldLayoutIdLst>\n  \n</p:sldLayoutIdLst>"},
      {"remove the first of two", list_of(one + " " + two), std::nullopt, "rId1", list_of(" " + two)},
      {"remove an entry with content",
       list_of(one + "<p:sldLayoutId id=\"2147483650\" r:id=\"rId2\"><p:extLst/></p:sldLayoutId>"), std::nullopt,
       "rId2", list_of(one)},
      {"remove an entry of another relationship prefix",
       list_of("<p:sldLayoutId xmlns:q=\"" + kRel + "\" id=\"7\" q:id=\"rId7\"/>" + one), std::nullopt, "rId7",
       list_of(one)},
      {"remove an unlisted relationship", list_of(one), std::nullopt, "rId2",
       "error: invalid value: master layout relationship is absent"},
      {"remove from an empty-element list", "<p:sldLayoutIdLst/>", std::nullopt, "rId1",
       "error: invalid value: master layout relationship is absent"},
      {"remove from a model not written back yet", list_of(one), std::nullopt, "rId1",
       "error: invalid value: master source does not match current owned model",
       [](SlidePart& p) { p.show_master_shapes = false; }},
  };
  for (const auto& c : cases) {
    const std::string stored = master_with(c.list);
    auto master = read_slide_master_part(stored);
    ASSERT_TRUE(master) << c.name << ": " << error_text(master.error());
    if (c.change) c.change(*master);
    // Copied after the change is applied, so a refused edit is measured against the model as it
    // was handed in, not against the stored text.
    const SlidePart before = *master;
    auto edited = c.id ? append_layout_id(*master, stored, *c.id, c.rid) : remove_layout_id(*master, stored, c.rid);
    // A wrong outcome fails either way: an unexpected error does not equal the list text, and an
    // unexpected success does not equal a master wrapped around an error message.
    if (!edited) {
      EXPECT_EQ(error_text(edited.error()), c.expected) << c.name;
      EXPECT_EQ(*master, before) << c.name << ": a failed edit changed the model";
      continue;
    }
    // Every byte but the list's stays as it was.
    EXPECT_EQ(*edited, master_with(c.expected)) << c.name;
    auto reread = read_slide_master_part(*edited);
    ASSERT_TRUE(reread) << c.name;
    // The edited model must equal a fresh reading of the new text; otherwise a following edit on
    // that text would find the two out of step.
    EXPECT_EQ(*master, *reread) << c.name << ": the model is not the reading of the new text";
  }
}

// Calls the splice directly because remove_layout_id answers an unlisted relationship with its own
// message, "master layout relationship is absent", in both of these situations.
TEST(LayoutList, SpliceRefusesRemovalFromAnEmptyElementList) {
  const std::string stored = master_with("<p:sldLayoutIdLst/>");
  auto master = read_slide_master_part(stored);
  ASSERT_TRUE(master);
  auto edited = splice_layout_id_list(*master, stored, std::string_view("rId1"), std::nullopt);
  ASSERT_FALSE(edited);
  EXPECT_EQ(error_text(edited.error()), "error: invalid value: empty master layout list");
  const std::string with_one = master_with(list_of(entry("1", "rId1")));
  auto other = read_slide_master_part(with_one);
  ASSERT_TRUE(other);
  auto missing = splice_layout_id_list(*other, with_one, std::string_view("rId2"), std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_text(missing.error()), "error: invalid value: selected master layout entry is absent");
}

// Runs a chain of edits on one model, where each step has to be given the text the previous one
// produced.
TEST(LayoutList, RealMasterComesBackByteForByte) {
  const std::string stored = fixture("slide_master.xml");
  auto master = read_slide_master_part(stored);
  ASSERT_TRUE(master) << error_text(master.error());
  const SlidePart original = *master;
  auto entries = read_layout_id_list(*master);
  ASSERT_TRUE(entries);
  EXPECT_EQ(describe_entries(*entries),
            "2147483649:rId1 2147483650:rId2 2147483651:rId3 2147483652:rId4 2147483653:rId5 2147483654:rId6 "
            "2147483655:rId7");
  // The fixture's ids end at 2147483655, so this one is the next free id.
  auto appended = append_layout_id(*master, stored, 2147483656u, "rId12");
  ASSERT_TRUE(appended) << error_text(appended.error());
  const std::string last = entry("2147483655", "rId7");
  std::string expected = stored;
  // Depends on the fixture spelling its last entry exactly as entry() does, with id before r:id
  // and no blank before the slash, since find has to hit.
  expected.insert(expected.find(last) + last.size(), new_entry("2147483656", "rId12"));
  EXPECT_EQ(*appended, expected);
  // Takes the appended text and not `stored`, because the model now holds eight entries and would
  // no longer match the original.
  auto removed = remove_layout_id(*master, *appended, "rId12");
  ASSERT_TRUE(removed) << error_text(removed.error());
  EXPECT_EQ(*removed, stored);
  EXPECT_EQ(*master, original);
  // The splice also works on the text the writer makes of the model.
  auto written = write_slide_master_part(*master);
  ASSERT_TRUE(written);
  // Removes from the middle of the list, 2147483651:rId3, where the earlier steps touched only its
  // end.
  auto on_written = remove_layout_id(*master, *written, "rId3");
  ASSERT_TRUE(on_written) << error_text(on_written.error());
  // The list is read from the model without parsing the new text again, so this checks that the
  // removal updated the model itself.
  EXPECT_EQ(describe_entries(*read_layout_id_list(*master)),
            "2147483649:rId1 2147483650:rId2 2147483652:rId4 2147483653:rId5 2147483654:rId6 2147483655:rId7");
}

}  // namespace

}  // namespace layout_list_test
