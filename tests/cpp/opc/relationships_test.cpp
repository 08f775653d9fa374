// Relationship sets: Id drawing, lookups, and the plain reader and writer of
// relationships parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "opc/relationships.h"
#include "relationships_testing.h"

namespace relationships_test {

using namespace kavlo::opc;
using namespace relationships_testing;

namespace {

// kLayout and kAudio are two full Type strings that differ only after the last slash. They are at
// namespace scope, so lambdas that must convert to plain function pointers could use them without
// a capture.
const std::string kLayout = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";
const std::string kAudio = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/audio";

// A relationships part holding `children` under the usual root.
std::string part(const std::string& children) { return kDecl + "\n" + kRoot + children + "</Relationships>"; }

// ---------------------------------------------------------------------------
// Drawing new Ids

TEST(RelationshipIds, CounterOfAReadSetStartsPastTheLargestRIdNumber) {
  struct Case {
    // An empty list makes a part whose root has no children, which must still read and start the
    // counter at 1.
    std::vector<std::string> ids;  // Ids in the part
    std::vector<std::string> puts;   // put_relationship calls made first
    std::vector<std::string> drawn;  // successive next_relationship_id results
  };
  // Only rId followed by digits, with at most one plus sign before them, counts as numbered. In
  // the mixed row RID7, rId-9, rId12a and a bare rId are passed over, rId+3 counts as 3, and so
  // rId4 is drawn. Leading zeros are ignored, so rId007 gives rId8. The number 4294967296 does not
  // fit 32 bits and is passed over too, leaving rId2 as the largest and rId3 as the next.
  const Case cases[] = {
      {{"rId1", "rId2", "rId5"}, {}, {"rId6", "rId7"}},
      {{"rId1", "rId3"}, {}, {"rId4"}},
      {{"rId1", "rId3"}, {"rId4"}, {"rId5"}},
      {{"rId4294967295"}, {}, {"rId1", "rId2"}},
      {{"rId0"}, {}, {"rId1"}},
      {{"foo", "RID7", "rId+3", "rId-9", "rId12a", "rId"}, {}, {"rId4"}},
      {{"rId007"}, {}, {"rId8"}},
      {{"rId4294967296", "rId2"}, {}, {"rId3"}},
      {{}, {}, {"rId1", "rId2"}},
  };
  for (const auto& c : cases) {
    std::string children;
    for (const auto& id : c.ids) children += rel(id);
    SCOPED_TRACE(children);
    RelationshipSet set = must_read(part(children));
    // A put with rId4 on a part holding rId1 and rId3 moves the counter from 4 to 5, so the first
    // drawing after it gives rId5 rather than an Id already in use.
    for (const auto& id : c.puts) put_relationship(set, id, "t", "x");
    // add_relationship draws the Id and appends the relationship in one call, so the second
    // expected Id is drawn from a list that already holds the first.
    for (const auto& want : c.drawn) EXPECT_EQ(add_relationship(set, "t", "x"), want);
  }
}

// One past 4294967295 would be 0 in 32 bits; the counter goes to 1 instead. 4294967294 still has a
// number above it, so its counter is 4294967295. An empty payload reads as a set without
// relationships, and its counter is 1.
TEST(RelationshipIds, LargestNumberAtTheTopOfTheRangeWrapsTheCounterToOne) {
  EXPECT_EQ(must_read(part(rel("rId4294967295"))).next_id, 1u);
  EXPECT_EQ(must_read(part(rel("rId4294967294"))).next_id, 4294967295u);
  EXPECT_EQ(must_read("").next_id, 1u);
}

// The counter is only where the search begins. From 2, the candidates rId2 and rId3 are found in
// the list, rId4 is free and returned, and the counter is left at 5. Since drawing moves the
// counter but not the list, a caller that uses next_relationship_id must append the relationship
// itself.
TEST(RelationshipIds, TakenCandidatesAreSkippedAndTheCounterEndsPastThem) {
  RelationshipSet set;
  set.next_id = 2;
  set.relationships = {R("rId2", "t", "a"), R("rId3", "t", "b")};
  EXPECT_EQ(next_relationship_id(set), "rId4");
  EXPECT_EQ(set.next_id, 5u);
  EXPECT_EQ(set.relationships.size(), 2u);  // drawing alone adds nothing
}

// The search steps from 4294967295 to 1, not to 0: the top candidate is taken, rId1 is taken, rId2
// is free, and the counter ends at 3. In the empty set the top candidate itself is free, and only
// the counter wraps, so that the drawing after it would begin at rId1.
TEST(RelationshipIds, CandidatesWrapFromTheTopOfTheRangeToOne) {
  RelationshipSet set;
  set.next_id = 4294967295u;
  set.relationships = {R("rId4294967295", "t", "a"), R("rId1", "t", "b")};
  EXPECT_EQ(next_relationship_id(set), "rId2");
  EXPECT_EQ(set.next_id, 3u);

  RelationshipSet empty;
  empty.next_id = 4294967295u;
  EXPECT_EQ(next_relationship_id(empty), "rId4294967295");
  EXPECT_EQ(empty.next_id, 1u);
}

// A default-constructed set has its counter at 0 and so hands out rId0, which a wrapped counter
// does not give. Sets that should number from 1 must come from RelationshipSet::fresh() or from
// reading. Internal and external relationships draw from the same counter, and the external one
// differs in the list by its mode "External".
TEST(RelationshipIds, DefaultWorkingCopyStartsAtZeroAndAFreshSetAtOne) {
  RelationshipSet working;
  EXPECT_EQ(add_relationship(working, "t", "a"), "rId0");
  EXPECT_EQ(add_relationship(working, "t", "b"), "rId1");

  RelationshipSet fresh = RelationshipSet::fresh();
  EXPECT_EQ(add_relationship(fresh, "t", "a"), "rId1");
  EXPECT_EQ(add_external_relationship(fresh, "t", "http://example.com/"), "rId2");
  EXPECT_EQ(fresh.relationships[0], R("rId1", "t", "a"));
  EXPECT_EQ(fresh.relationships[1], R("rId2", "t", "http://example.com/", "External"));
}

// The counter starts at the very first taken Id, so 20000 candidates are refused before rId20001
// is found. The search must not give up after some number of tries, and its cost for one candidate
// matters at this length.
TEST(RelationshipIds, ALongRunOfTakenCandidatesIsWalkedToTheEnd) {
  RelationshipSet set;
  set.next_id = 1;
  for (int i = 1; i <= 20000; ++i) set.relationships.push_back(R("rId" + std::to_string(i), "t", "x"));
  EXPECT_EQ(next_relationship_id(set), "rId20001");
  EXPECT_EQ(set.next_id, 20002u);
}

// A candidate numbered above every numbered Id of the list is taken as
// free without looking; every change that can bring a higher Id into the
// list after that is seen by the next drawing.
TEST(RelationshipIds, ChangesAfterADrawingAreSeenByTheNext) {
  struct Case {
    const char* label;
    // A plain function pointer is enough because no change captures anything; what a change needs
    // is written into it.
    void (*change)(RelationshipSet&);
    std::string drawn;
  };
  // Each row starts after rId3 was drawn from a list of rId1 and rId2, so the counter stands at 4.
  // Bringing rId4 into the list by whatever route must push the drawing on to rId5. Appending rId9
  // must not: rId4 lies below the largest number, has to be looked up, and is still free. Removals
  // leave the counter where it is, so freed numbers are not handed out again here.
  const std::vector<Case> cases = {
      {"nothing", [](RelationshipSet&) {}, "rId4"},
      {"Id changed in place", [](RelationshipSet& s) { s.relationships.at_mut(0).id = "rId4"; }, "rId5"},
      {"Ids changed one by one",
       [](RelationshipSet& s) {
         // The callback sees the relationships one after another and changes only one of them, so
         // the list has to notice an Id changed from inside the walk.
         s.relationships.edit_each([](Relationship& r) {
           if (r.id == "rId2") r.id = "rId4";
         });
       },
       "rId5"},
      {"appended", [](RelationshipSet& s) { s.relationships.push_back(R("rId4", "t", "c")); }, "rId5"},
      {"appended with a higher number", [](RelationshipSet& s) { s.relationships.push_back(R("rId9", "t", "c")); },
       "rId4"},
      {"list replaced", [](RelationshipSet& s) { s.relationships = {R("rId4", "t", "a"), R("rId5", "t", "b")}; },
       "rId6"},
      {"edited as a vector",
       [](RelationshipSet& s) { s.relationships.edit([](std::vector<Relationship>& v) { v[1].id = "rId4"; }); },
       "rId5"},
      {"last removed", [](RelationshipSet& s) { s.relationships.pop_back(); }, "rId4"},
      {"one erased", [](RelationshipSet& s) { s.relationships.erase_if([](const Relationship& r) { return r.id == "rId1"; }); },
       "rId4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RelationshipSet set;
    set.next_id = 3;
    set.relationships = {R("rId1", "t", "a"), R("rId2", "t", "b")};
    // This copy is taken before any drawing. Its size is checked at the end, so a change made on
    // the later copy that leaked through shared storage would show.
    const RelationshipSet before = set;
    EXPECT_EQ(next_relationship_id(set), "rId3");
    // The copy is made after the drawing, so it takes over the counter at 4 together with anything
    // the list has found out about its largest Id. The change must make that knowledge out of date
    // in the copy and leave it valid in the set copied from.
    RelationshipSet copy = set;
    c.change(copy);
    EXPECT_EQ(next_relationship_id(copy), c.drawn);
    // The list the change was made on alone sees it.
    EXPECT_EQ(next_relationship_id(set), "rId4");
    EXPECT_EQ(before.relationships.size(), 2u);
  }
}

// ---------------------------------------------------------------------------
// put_relationship

TEST(PutRelationship, DropsEveryHolderOfTheIdAndAppendsTheNewOneAtTheEnd) {
  // Assigning the list directly does not touch the counter, which is still 1 before the put. The
  // put then raises it to 8, one past the 7 in its own Id.
  RelationshipSet set = RelationshipSet::fresh();
  set.relationships = {R("rId1", "t", "a"), R("rId7", "t", "b"), R("rId2", "t", "c"), R("rId7", "t", "d"),
                       R("rId3", "t", "e")};
  // Both holders of rId7 go, from the second and the fourth place, and the others keep their
  // order. The new relationship stands last, not where the first holder stood, so a put on an
  // existing Id can change the order of the written part.
  put_relationship(set, "rId7", "u", "z");
  EXPECT_EQ(set.relationships, (std::vector<Relationship>{R("rId1", "t", "a"), R("rId2", "t", "c"),
                                                          R("rId3", "t", "e"), R("rId7", "u", "z")}));
  EXPECT_EQ(set.next_id, 8u);
}

TEST(PutRelationship, RaisesTheCounterOnlyPastQualifyingIds) {
  struct Case {
    // before and after are the counter's values around a single put into an empty list.
    std::uint32_t before;
    const char* id;
    std::uint32_t after;
  };
  // A qualifying number at or above the counter moves it one past that number: 3 with rId3 gives
  // 4, and 3 with rId00010 gives 11. A lower number leaves it alone, as 12 with rId+9 shows. The
  // one case where it goes down is the top of the range, where rId4294967295 wraps it to 1. A
  // leading space, a second plus sign, a trailing letter or a number beyond 32 bits keeps an Id
  // from qualifying.
  const Case cases[] = {
      {3, "rId+9", 10},  {12, "rId+9", 12},    {3, "RID9", 3},        {3, "rId9x", 3},
      {3, "rId", 3},     {3, "rId+", 3},       {3, "rId-5", 3},       {3, "rId4294967296", 3},
      {3, "rId2", 3},    {3, "rId3", 4},       {3, "rId00010", 11},   {3, " rId9", 3},
      {3, "rId4294967295", 1}, {0, "rId0", 1}, {3, "rId++9", 3},      {3, "xrId9", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    RelationshipSet set;
    set.next_id = c.before;
    put_relationship(set, c.id, "t", "x");
    EXPECT_EQ(set.next_id, c.after);
    // An Id that does not qualify for the counter is still stored, byte for byte as given.
    ASSERT_EQ(set.relationships.size(), 1u);
    EXPECT_EQ(set.relationships[0], R(c.id, "t", "x"));
  }
}

// ---------------------------------------------------------------------------
// Lookups and classification

TEST(RelationshipLookups, CompareExactBytesAndReturnTheFirstMatch) {
  const RelationshipList list = std::vector<Relationship>{R("rId1", "a", "1"), R("RID1", "b", "2"),
                                                          R("rId1", "c", "3"), R("rId2", "b", "4")};
  // Comparing addresses shows that the lookups return pointers into the list and not to copies.
  // The first rId1 wins over the third element, which has the same Id. Such a pointer belongs to
  // the list and must not be used after the element is gone.
  EXPECT_EQ(find_relationship_by_id(list, "rId1"), &list[0]);
  EXPECT_EQ(find_relationship_by_id(list, "RID1"), &list[1]);
  EXPECT_EQ(find_relationship_by_id(list, "rid1"), nullptr);
  EXPECT_EQ(find_relationship_by_type(list, "b"), &list[1]);
  EXPECT_EQ(find_relationship_by_type(list, "B"), nullptr);
  // All matches come back in list order, again as pointers into the list; a Type that no element
  // has gives an empty vector rather than an error.
  EXPECT_EQ(relationships_of_type(list, "b"), (std::vector<const Relationship*>{&list[1], &list[3]}));
  EXPECT_TRUE(relationships_of_type(list, "z").empty());
}

// The Type summaries a list keeps per chunk: after any change each holds
// every bit its chunk's Types give (exactly those, but for a chunk given out
// through at_mut), and a walk for some Types finds what a walk over every
// relationship finds, in list order; the list copied from keeps its own.
TEST(RelationshipLookups, TypeSummariesFollowEveryChange) {
  const std::string kSlide = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
  const std::string kSig = "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/signature";
  // Builds 200 relationships that are slides except for the one at place 40, whose Id is rId41.
  // With 32 to a chunk, the only layout lies in the second chunk, and a typed walk for it has to
  // find that single place.
  auto long_list = [&] {
    std::vector<Relationship> list;
    for (int i = 1; i <= 200; ++i) list.push_back(R("rId" + std::to_string(i), kSlide, "slides/s.xml"));
    list[40].type = kLayout;
    return RelationshipList(std::move(list));
  };
  struct Case {
    const char* change;
    // std::function is needed here because some changes capture the Type strings local to this
    // test, and a capturing lambda does not convert to a function pointer.
    std::function<void(RelationshipList&)> apply;
    bool exact;  // the summaries are exactly what the chunks give
  };
  // Only the at_mut row is inexact. at_mut hands out a reference, and the list cannot see what is
  // written through it, so the summary of that chunk may keep bits its Types no longer give. The
  // other changes go through calls after which the list can work out the summary from the
  // relationships it then holds.
  const Case cases[] = {
      {"none", [](RelationshipList&) {}, true},
      {"appended", [&](RelationshipList& l) { l.push_back(R("rId900", kAudio, "a.wav")); }, true},
      {"appended into a new chunk",
       [&](RelationshipList& l) {
         // 200 relationships leave 8 in the seventh chunk, so the first 24 of these 40 fill it and
         // the remaining 16 go into an eighth, which needs a summary of its own.
         for (int i = 0; i < 40; ++i) l.push_back(R("rIdx" + std::to_string(i), kSig, "s.xml"));
       },
       true},
      {"last removed", [](RelationshipList& l) { l.pop_back(); }, true},
      {"removed down to a chunk's end",
       [](RelationshipList& l) {
         while (l.size() > 64) l.pop_back();
       },
       true},
      {"Type changed in place", [&](RelationshipList& l) { l.at_mut(3).type = kAudio; }, false},
      {"one removed", [&](RelationshipList& l) { l.erase_at(40); }, true},
      {"every Type changed",
       [&](RelationshipList& l) { l.edit_each([&](Relationship& r) { if (r.id == "rId100") r.type = kSig; }); }, true},
      {"filtered", [&](RelationshipList& l) { l.erase_if([&](const Relationship& r) { return r.type == kLayout; }); },
       true},
      {"rebuilt", [&](RelationshipList& l) { l.edit([&](std::vector<Relationship>& v) { v[5].type = kAudio; }); }, true},
      {"cleared", [](RelationshipList& l) { l.clear(); }, true},
  };
  const RelationshipList original = long_list();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    RelationshipList list = original;
    c.apply(list);
    for (std::size_t k = 0; k < list.chunk_count(); ++k) {
      const std::uint64_t made = list.type_summary_of_chunk(k);
      // The kept summary must hold at least the bits the Types give. An extra bit only costs a
      // visit to a chunk that has nothing to find, but a missing one would let a typed walk pass
      // over a chunk that holds a match.
      EXPECT_EQ(list.kept_type_summary(k) & made, made);
      if (c.exact) {
        EXPECT_EQ(list.kept_type_summary(k), made);
      }
    }
    // The first set asks for a Type the unchanged list does not have, the second for one rare and
    // one absent Type, the third for the Type of nearly all relationships. Between them the walk
    // passes over most chunks in one case and has to visit them all in another.
    for (const std::vector<std::string>& types : {std::vector<std::string>{kSig}, {kLayout, kAudio}, {kSlide}}) {
      std::vector<std::string> expected, found;
      for (const Relationship& r : list)
        if (std::find(types.begin(), types.end(), r.type) != types.end()) expected.push_back(r.id);
      auto visit = [&](const Relationship& r) { found.push_back(r.id); };
      // The Types are passed as a braced list whose length is fixed in the source, hence one
      // branch for one Type and one for two. A set of three added above would lose its third Type
      // here, and the test would fail for that reason alone.
      if (types.size() == 1) list.for_each_of_types({types[0]}, visit);
      else list.for_each_of_types({types[0], types[1]}, visit);
      EXPECT_EQ(found, expected);
      EXPECT_EQ(list.holds_type_of({types[0]}),
                std::any_of(list.begin(), list.end(), [&](const Relationship& r) { return r.type == types[0]; }));
    }
    // Each row's list began as a copy of original, so a change written into a chunk both share
    // would show here. Building the long list anew gives a reference that shares nothing with
    // either.
    EXPECT_EQ(original, long_list());
    for (std::size_t k = 0; k < original.chunk_count(); ++k)
      EXPECT_EQ(original.kept_type_summary(k), original.type_summary_of_chunk(k));
  }
}

// Removing relationships one at a time anywhere in a long list: the list
// holds what the same removals give a vector; walks forwards, backwards and
// by position agree; only the chunk that held the relationship is copied;
// the Type summaries and the largest Id number are what a fresh list of the
// same relationships gives; appending afterwards still works; and the
// common head and tail found with the list it was copied from are the ones
// an element-by-element comparison finds.
TEST(RelationshipLists, RemovingOneCopiesOnlyItsChunk) {
  const std::string kSlide = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
  // Relationship i has Id rId followed by i and stands at place i - 1. Every seventh is a layout,
  // so a full chunk of 32 holds at least four of them. Ids and targets are distinct, which the
  // checks on the common head and tail below depend on.
  auto long_list = [&](std::size_t n) {
    std::vector<Relationship> list;
    for (std::size_t i = 1; i <= n; ++i)
      list.push_back(R("rId" + std::to_string(i), i % 7 == 0 ? kLayout : kSlide, "slides/s" + std::to_string(i) + ".xml"));
    return list;
  };
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> removals;  // places, each in the list as the removal finds it
    std::size_t appended;               // relationships appended after the removals
  };
  // Places count in the list as it is at that moment. In {0, 98} the first removal leaves 99
  // relationships, so 98 is the last. In {5, 40, 70, 90} the second removal hits rId42 and not
  // rId41, since rId6 is already gone. Thirty-two removals at place 32 take out rId33 to rId64,
  // the whole second chunk, while its neighbours stay.
  const Case cases[] = {
      {"a middle one", 100, {50}, 0},
      {"the first, then the last", 100, {0, 98}, 0},
      {"a whole chunk one by one", 100, {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32,
                                         32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}, 0},
      {"in several chunks, then appended into the last chunk and past it", 100, {5, 40, 70, 90}, 40},
      {"the largest Id number, then appended", 100, {99, 98}, 3},
      {"down to nothing", 3, {1, 0, 0}, 2},
      {"within one short chunk", 10, {4}, 1},
      {"at the end of a full last chunk", 64, {63, 31}, 33},
      // A list one chunk long holds its chunk in place; these pass between
      // one chunk and several both ways.
      {"one chunk grown past it by appending", 5, {2}, 40},
      {"the only one of a second chunk, then appended again", 33, {32}, 40},
      {"a whole first chunk, leaving the second alone", 40, std::vector<std::size_t>(32, 0), 30},
      {"down to nothing from two chunks", 33, std::vector<std::size_t>(33, 0), 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A plain vector goes through the same removals and appends as the list and is the reference
    // for all checks after them.
    std::vector<Relationship> want = long_list(c.size);
    RelationshipList list(want);
    for (std::size_t at : c.removals) {
      // The copy is taken anew before each removal, so the list's chunks are shared at that point
      // and the removal has to copy the one it changes.
      const RelationshipList before = list;
      list.erase_at(at);
      want.erase(want.begin() + static_cast<std::ptrdiff_t>(at));
      EXPECT_EQ(before.size(), list.size() + 1);
      // Chunks other than the one that held the relationship stay shared.
      std::size_t shared = 0;
      // All pairs are tried because a chunk that becomes empty disappears, and the chunks after it
      // then stand one index lower than in before. At most one chunk of before may have no
      // counterpart, whether it was copied or dropped.
      for (std::size_t a = 0; a < list.chunk_count(); ++a)
        for (std::size_t b = 0; b < before.chunk_count(); ++b)
          if (list.shares_chunk_with(before, a, b)) ++shared;
      EXPECT_GE(shared + 1, before.chunk_count());
      // As no two neighbours are equal, the heads agree exactly up to the removed place. Removing
      // place 50 of 100 gives a common head of 50 and a common tail of 99 - 50 = 49. Removing the
      // last one gives a head as long as the whole shorter list and a tail of 0.
      EXPECT_EQ(list.common_prefix(before), at);
      EXPECT_EQ(list.common_suffix(before), list.size() - at);
      EXPECT_EQ(before.common_suffix(list), list.size() - at);
    }
    for (std::size_t k = 0; k < c.appended; ++k) {
      Relationship r = R("rIdA" + std::to_string(k), kAudio, "media/a.wav");
      // The vector takes its copy first, because the relationship is moved into the list on the
      // next line.
      want.push_back(r);
      list.push_back(std::move(r));
    }
    // The list may have short chunks left by removals, while one built from the vector is filled
    // afresh. Equality must look at the relationships alone and not at where the chunk boundaries
    // fall.
    EXPECT_EQ(list, want);
    EXPECT_EQ(list, RelationshipList(want));
    ASSERT_EQ(list.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(list[i], want[i]) << i;
    EXPECT_TRUE(std::equal(want.rbegin(), want.rend(), std::make_reverse_iterator(list.end())));
    // Jumps from the beginning in steps of 13, which does not divide 32, land at varying positions
    // within the chunks, so iterator arithmetic is tried apart from stepping one by one.
    for (std::size_t i = 0; i < want.size(); i += 13) EXPECT_EQ(*(list.begin() + static_cast<std::ptrdiff_t>(i)), want[i]);
    // Exact equality can be asked for here because no chunk of this list was given out through
    // at_mut.
    for (std::size_t k = 0; k < list.chunk_count(); ++k) EXPECT_EQ(list.kept_type_summary(k), list.type_summary_of_chunk(k));
    std::vector<std::string> layouts, found;
    for (const Relationship& r : want)
      if (r.type == kLayout) layouts.push_back(r.id);
    list.for_each_of_types({kLayout}, [&](const Relationship& r) { found.push_back(r.id); });
    EXPECT_EQ(found, layouts);
    // Removing the holder of the largest number must bring the bound down. In the row that removes
    // rId100 and rId99, the Ids appended afterwards, rIdA0 and so on, carry no number, so the
    // bound has to come from rId98.
    RelationshipList fresh(want);
    EXPECT_EQ(list.id_number_bound(), fresh.id_number_bound());
  }
}

// The common head and tail of two lists that share some chunks at shifted
// places are what an element-by-element comparison finds.
TEST(RelationshipLists, CommonHeadAndTailPassOverSharedChunks) {
  std::vector<Relationship> base;
  for (int i = 1; i <= 150; ++i) base.push_back(R("rId" + std::to_string(i), "t", "x" + std::to_string(i)));
  // The reference compares elements by position and knows nothing of chunks, so a fault in passing
  // over shared chunks cannot be repeated in it.
  auto naive_prefix = [](const RelationshipList& a, const RelationshipList& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
  };
  auto naive_suffix = [](const RelationshipList& a, const RelationshipList& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
    return i;
  };
  struct Case {
    const char* name;
    std::function<void(RelationshipList&)> change;
  };
  // In the row with one removed and one appended, the new element equals the old last one. Both
  // lists then have 149 elements, the head ends at 3 and the tail is just 1, because the shorter
  // run before it is shifted by a place. The list rebuilt alike shares no chunk but is equal
  // throughout, so both results must be 149 without any sharing to go by.
  const Case cases[] = {
      {"unchanged", [](RelationshipList&) {}},
      {"one removed", [](RelationshipList& l) { l.erase_at(70); }},
      {"two removed in two chunks", [](RelationshipList& l) { l.erase_at(10); l.erase_at(100); }},
      {"one appended", [](RelationshipList& l) { l.push_back(R("rIdZ", "t", "z")); }},
      {"one removed and one appended", [](RelationshipList& l) { l.erase_at(3); l.push_back(R("rId150", "t", "x150")); }},
      {"a value changed", [](RelationshipList& l) { l.at_mut(90).target = "y"; }},
      {"the first value changed", [](RelationshipList& l) { l.at_mut(0).target = "y"; }},
      {"the last value changed", [](RelationshipList& l) { l.at_mut(l.size() - 1).target = "y"; }},
      {"rebuilt alike", [&](RelationshipList& l) { l = RelationshipList(l.to_vector()); }},
      {"emptied", [](RelationshipList& l) { while (!l.empty()) l.erase_at(l.size() / 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelationshipList first(base);
    first.erase_at(40);  // chunks no longer all full
    // The copy starts out sharing its chunks with first, and the change then replaces some of them
    // or shifts their places.
    RelationshipList second = first;
    c.change(second);
    // Both directions are tried, since either list can be the longer one or the one whose chunks
    // are shifted.
    for (const auto& [a, b] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
      EXPECT_EQ(a->common_prefix(*b), naive_prefix(*a, *b));
      EXPECT_EQ(a->common_suffix(*b), naive_suffix(*a, *b));
      EXPECT_EQ(*a == *b, a->to_vector() == b->to_vector());
    }
  }
}

TEST(RelationshipLookups, ExternalTargetModeIgnoresAsciiCaseOnly) {
  struct Case {
    std::optional<std::string> mode;
    bool external;
  };
  // An absent mode is not external, and neither is an empty one. Nothing is trimmed, so a space
  // before or after the word makes it a different mode. The last row has the two UTF-8 bytes of an
  // accented letter in place of the a, and these must not be folded to it.
  const Case cases[] = {
      {"External", true},  {"external", true}, {"EXTERNAL", true}, {"eXtErNaL", true},
      {std::nullopt, false}, {"Internal", false}, {"", false},     {"Externa", false},
      {"External ", false}, {" External", false}, {"Extern\xC3\xA1l", false},
  };
  for (const auto& c : cases) {
    // A null optional needs some text for the trace, and this one cannot be mistaken for the row
    // with an empty mode.
    SCOPED_TRACE(c.mode.value_or("(absent)"));
    EXPECT_EQ(is_external_target_mode(R("rId1", "t", "x", c.mode)), c.external);
  }
}

TEST(RelationshipLookups, XmlReferencedTypes) {
  const std::string base = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  struct Case {
    std::string type;
    bool referenced;
  };
  // The name after the last slash has to match exactly. Rows with urn:anything show that the text
  // before it does not matter for audio, video and oleObject, and "/diagramData" shows the same
  // with nothing before it. A trailing slash leaves an empty name, image2 is not image, and Audio
  // fails on its case.
  const Case cases[] = {
      {base + "image", true},
      {base + "chart", true},
      {base + "hyperlink", true},
      {"http://schemas.microsoft.com/office/2007/relationships/media", false},
      {"urn:anything/audio", true},
      {"urn:anything/video", true},
      {"urn:anything/oleObject", true},
      {base + "diagramData", true},
      {"/diagramData", true},
      {base + "diagramLayout", false},
      {base + "Image", false},
      {base + "image2", false},
      {"urn:anything/Audio", false},
      {"urn:anything/audio/", false},
      {base + "slideLayout", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(is_xml_referenced_relationship_type(c.type), c.referenced);
  }
}

// Order counts: the same two relationships swapped make a different list, and a list that is only
// the head of another is not equal to it.
TEST(RelationshipLookups, ListsAreEqualElementByElementInOrder) {
  const Relationship a = R("rId1", "t", "x"), b = R("rId2", "t", "y");
  using List = std::vector<Relationship>;
  EXPECT_TRUE(relationships_equal(List{a, b}, List{a, b}));
  EXPECT_TRUE(relationships_equal(List{}, List{}));
  EXPECT_FALSE(relationships_equal(List{a, b}, List{b, a}));
  EXPECT_FALSE(relationships_equal(List{a}, List{a, b}));
  EXPECT_FALSE(relationships_equal(List{a}, List{R("rId1", "t", "x", "")}));  // absent differs from empty
  // Both modes mean external to is_external_target_mode, but equality compares the stored bytes.
  // The two lists would also be written differently.
  EXPECT_FALSE(relationships_equal(List{R("rId1", "t", "x", "External")}, List{R("rId1", "t", "x", "external")}));
}

// ---------------------------------------------------------------------------
// Reading

TEST(ReadRelationships, AcceptedParts) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Relationship> want;
  };
  // Binds the prefix r, not the default namespace, so in the rows that use it an unprefixed
  // element is in no namespace and is not read.
  const std::string p = "xmlns:r=\"" + kNs + "\"";
  // A root or child with the wrong name or namespace is passed over without an error, so such
  // parts read as empty or shorter lists. Only children directly under the root are read; a
  // Relationship nested inside another or in a foreign element does not count, even when it lacks
  // attributes. Modes are kept as spelled. A literal CR LF pair becomes one space, not two, while
  // line breaks and tabs given as character references stay as they are.
  const Case cases[] = {
      {"lower-case external mode is stored as read",
       part("<Relationship Id=\"rId1\" Type=\"t\" Target=\"http://a/\" TargetMode=\"external\"/>"),
       {R("rId1", "t", "http://a/", "external")}},
      {"Internal and unknown modes are stored as read",
       part(rel("rId1", " TargetMode=\"Internal\"") + rel("rId2", " TargetMode=\"Sideways\"")),
       {R("rId1", "t", "x", "Internal"), R("rId2", "t", "x", "Sideways")}},
      {"Ids differing in case are distinct", part(rel("rId1") + rel("RID1")),
       {R("rId1", "t", "x"), R("RID1", "t", "x")}},
      {"empty target", part("<Relationship Id=\"rId1\" Type=\"t\" Target=\"\"/>"), {R("rId1", "t", "")}},
      {"start tag with children",
       part("<Relationship Id=\"rId1\" Type=\"t\" Target=\"x\"><a/><Relationship Id=\"rId9\"/><b>z</b>"
            "</Relationship>" +
            rel("rId2")),
       {R("rId1", "t", "x"), R("rId2", "t", "x")}},
      {"no namespace", kDecl + "<Relationships>" + rel("rId1") + "</Relationships>", {}},
      {"root with another name", "<Links xmlns=\"" + kNs + "\">" + rel("rId1") + "</Links>", {}},
      {"root in another namespace", "<Relationships xmlns=\"urn:x\">" + rel("rId1") + "</Relationships>", {}},
      {"root with an undeclared prefix", "<q:Relationships>" + rel("rId1") + "</q:Relationships>", {}},
      {"default namespace undeclared", "<Relationships xmlns=\"\">" + rel("rId1") + "</Relationships>", {}},
      {"empty root", "<Relationships xmlns=\"" + kNs + "\"/>", {}},
      {"empty payload", "", {}},
      {"prolog only", kDecl + "<!-- nothing -->", {}},
      {"prefixed root and children",
       "<r:Relationships " + p + "><r:Relationship Id=\"rId1\" Type=\"t\" Target=\"x\"/></r:Relationships>",
       {R("rId1", "t", "x")}},
      {"root local name after the last colon",
       "<r:x:Relationships " + p + "><r:Relationship Id=\"rId1\" Type=\"t\" Target=\"x\"/></r:x:Relationships>",
       {R("rId1", "t", "x")}},
      {"child declaring the namespace itself",
       "<r:Relationships " + p + "><Relationship xmlns=\"" + kNs +
           "\" Id=\"rId1\" Type=\"t\" Target=\"x\"/></r:Relationships>",
       {R("rId1", "t", "x")}},
      {"unprefixed child under a prefixed root is in no namespace",
       "<r:Relationships " + p + ">" + rel("rId1") + "</r:Relationships>", {}},
      {"child in another namespace", part("<Relationship xmlns=\"urn:x\" Id=\"rId1\" Type=\"t\" Target=\"x\"/>"),
       {}},
      {"Relationship below depth 1", part("<x:ext xmlns:x=\"urn:x\">" + rel("rId1") + "</x:ext>" + rel("rId2")),
       {R("rId2", "t", "x")}},
      {"other and prefixed attributes are ignored",
       part("<Relationship xmlns:q=\"urn:q\" q:Id=\"no\" Id=\"rId1\" id=\"no\" Type=\"t\" Extra=\"1\" Target=\"x\"/>"),
       {R("rId1", "t", "x")}},
      {"more attributes than a tag usually holds, the modelled ones last",
       part("<Relationship a1=\"1\" a2=\"2\" a3=\"3\" a4=\"4\" a5=\"5\" a6=\"6\" a7=\"7\" a8=\"8\" a9=\"9\" "
            "Id=\"rId1\" Type=\"t\" Target=\"x\" TargetMode=\"External\"/>"),
       {R("rId1", "t", "x", "External")}},
      {"literal line breaks and tabs become spaces",
       part("<Relationship Id=\"rId1\" Type=\"t\" Target=\"a\nb\r\nc\rd\te\"/>"), {R("rId1", "t", "a b c d e")}},
      {"referenced line breaks and tabs are kept",
       part("<Relationship Id=\"rId1\" Type=\"t\" Target=\"a&#10;b&#13;c&#9;d&#xA;\"/>"),
       {R("rId1", "t", "a\nb\rc\td\n")}},
      {"entities are resolved", part("<Relationship Id=\"rId1\" Type=\"t\" Target=\"a&amp;b&lt;&quot;&apos;&#233;\"/>"),
       {R("rId1", "t", "a&b<\"'\xC3\xA9")}},
      {"single quotes, byte-order mark, comments and a document type",
       "\xEF\xBB\xBF<?xml version='1.0'?><!DOCTYPE x><!-- c -->\n<Relationships xmlns='" + kNs +
           "'><?pi x?><Relationship Id='rId1' Type='t' Target='x'/>text<![CDATA[<]]></Relationships>",
       {R("rId1", "t", "x")}},
      {"a second root is read as well",
       part(rel("rId1")) + "<Relationships xmlns=\"" + kNs + "\">" + rel("rId2") + "</Relationships>",
       {R("rId1", "t", "x"), R("rId2", "t", "x")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelationshipSet set = must_read(c.text);
    EXPECT_EQ(set.relationships, c.want);
    // There is a snapshot even when the payload was empty or the root was not recognised, so a
    // part whose content is not understood can still be written back as its own bytes.
    ASSERT_TRUE(set.snapshot);
    EXPECT_EQ(set.snapshot->bytes.view(), c.text);
    // The snapshot keeps the list as read beside the bytes; the writer can tell from it whether
    // the set's own list has changed since.
    EXPECT_EQ(set.snapshot->relationships, c.want);
  }
}

TEST(ReadRelationships, RefusedParts) {
  struct Case {
    const char* name;
    std::string text;
    std::string marker;   // where the parser error points (empty: no offset)
    std::string message;  // the display text; "@" stands for the marker's offset
  };
  // Starts a part without a declaration and without an end tag, so a row can stop in the middle or
  // close the root itself.
  const std::string open = "<Relationships xmlns=\"" + kNs + "\">";
  // Parts that are well-formed but break a relationship rule, such as a repeated Id or a lacking
  // attribute, give kInvalid with no position. So does a root still open at the end. Errors in the
  // markup name the byte where the offending piece starts. End of input inside a skipped
  // Relationship is reported at that element's start tag, not at the end of the text.
  const Case cases[] = {
      {"repeated Id", part(rel("rId1") + rel("rId2") + rel("rId1")), "", kInvalid},
      {"missing Target", part("<Relationship Id=\"rId1\" Type=\"t\"/>"), "", kInvalid},
      {"missing Type", part("<Relationship Id=\"rId1\" Target=\"x\"/>"), "", kInvalid},
      {"missing Id", part("<Relationship Type=\"t\" Target=\"x\"/>"), "", kInvalid},
      {"prefixed Id only", part("<Relationship xmlns:q=\"urn:q\" q:Id=\"rId1\" Type=\"t\" Target=\"x\"/>"), "",
       kInvalid},
      {"elements still open at the end", open + rel("rId1"), "", kInvalid},
      {"attribute without =", open + "<Relationship Id \"rId1\" Type=\"t\" Target=\"x\"/></Relationships>",
       "Id \"", "XML attribute error: error while parsing attribute: attribute Id has no = at byte @"},
      {"unquoted value", open + "<Relationship Id=rId1 Type=\"t\" Target=\"x\"/></Relationships>", "Id=r",
       "XML attribute error: error while parsing attribute: value of attribute Id is not quoted at byte @"},
      // The tokenizer pairs quotes while it looks for the end of a tag, so an
      // unclosed value leaves the whole tag unclosed.
      {"unclosed value", open + "<Relationship Type=\"t\" Target=\"x\" Id=\"rId1/></Relationships>",
       "<Relationship ", "XML error: syntax error: unclosed tag at byte @"},
      {"repeated attribute", open + "<Relationship Id=\"a\" Type=\"t\" Target=\"x\" Target=\"y\"/></Relationships>",
       "Target=\"y", "XML attribute error: error while parsing attribute: duplicate attribute Target at byte @"},
      {"unresolvable reference", part("<Relationship Id=\"rId1\" Type=\"t\" Target=\"a&nbsp;b\"/>"), "&nbsp;",
       "XML error: ill-formed document: cannot resolve reference &nbsp; at byte @"},
      {"end of input inside a skipped Relationship",
       open + "<Relationship Id=\"rId1\" Type=\"t\" Target=\"x\"><child>", "<Relationship ",
       "XML error: syntax error: unclosed tag at byte @"},
      {"mismatched end tag", part("<x:a xmlns:x=\"urn:x\"></x:b>"), "</x:b>",
       "XML error: ill-formed document: end tag does not match its start tag: expected </x:a>, found </x:b> at byte @"},
      {"end tag without start", rel("rId1") + "</Relationships>", "</Relationships>",
       "XML error: ill-formed document: end tag </Relationships> without a start tag at byte @"},
      {"bad markup in a skipped child", part("<Relationship Id=\"rId1\" Type=\"t\" Target=\"x\"><a></b></Relationship>"),
       "</b>", "XML error: ill-formed document: end tag does not match its start tag: expected </a>, found </b> at byte @"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string want = c.message;
    if (auto at = want.find('@'); at != std::string::npos) {
      // This takes the first occurrence, so a marker must be long enough to miss earlier
      // look-alikes: Target="y finds the second Target attribute, where Target= alone would find
      // the first. Offsets count from the first byte of the payload, declaration included.
      std::size_t offset = c.text.find(c.marker);
      ASSERT_NE(offset, std::string::npos);
      want.replace(at, 1, std::to_string(offset));
    }
    EXPECT_EQ(outcome(read_relationships_xml(kavlo::base::SharedBytes(c.text))), want);
  }
}

TEST(ReadRelationships, ErrorKindsFollowTheFailure) {
  // Takes the error without testing for one, so it may only be given texts that are refused.
  auto error = [](const std::string& text) { return read_relationships_xml(kavlo::base::SharedBytes(text)).error(); };
  // Two relationships with the same Id break a rule of the part, whereas two Id attributes in one
  // tag are an attribute error, and a reference that cannot be resolved is a general XML error.
  // Callers can tell the three apart by type, without looking at the message.
  EXPECT_TRUE(error(part(rel("rId1") + rel("rId1"))).is<OpcError::InvalidRelationship>());
  EXPECT_TRUE(error(part("<Relationship Id=\"a\" Id=\"b\" Type=\"t\" Target=\"x\"/>")).is<OpcError::XmlAttr>());
  EXPECT_TRUE(error(part("<Relationship Id=\"a&bogus;\" Type=\"t\" Target=\"x\"/>")).is<OpcError::Xml>());
}

// ---------------------------------------------------------------------------
// Writing

TEST(WriteRelationships, CanonicalForm) {
  RelationshipSet set = RelationshipSet::fresh();
  set.relationships = {R("rId1", kLayout, "../slideLayouts/slideLayout1.xml"),
                       R("rId2", kAudio, "clip.wav", "External")};
  auto out = write_relationships_xml(set);
  ASSERT_TRUE(out) << out.error().message();
  // The fixed form has two spaces of indent, line feeds, attributes in the order Id, Type, Target,
  // TargetMode, and no line feed after the end tag. An absent mode leaves the attribute out
  // altogether.
  EXPECT_EQ(out->view(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
            "  <Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout\" "
            "Target=\"../slideLayouts/slideLayout1.xml\"/>\n"
            "  <Relationship Id=\"rId2\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/audio\" "
            "Target=\"clip.wav\" TargetMode=\"External\"/>\n"
            "</Relationships>");
}

// The root is written as a start and an end tag on lines of their own even when nothing stands
// between them; it does not collapse into a self-closing tag.
TEST(WriteRelationships, EmptySetIsThreeLines) {
  auto out = write_relationships_xml(RelationshipSet::fresh());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->view(), kDecl + "\n" + kRoot + "\n</Relationships>");
}

TEST(WriteRelationships, EscapesSoThatValuesReadBackUnchanged) {
  struct Case {
    std::string value;
    std::string written;
  };
  // Line feeds, tabs and carriage returns are written as character references because a reader
  // turns the literal ones in an attribute into spaces. CR LF becomes two references, so both
  // characters survive. Characters beyond ASCII go out as their UTF-8 bytes.
  const Case cases[] = {
      {"a&b", "a&amp;b"},
      {"<tag>", "&lt;tag&gt;"},
      {"say \"hi\" it's", "say &quot;hi&quot; it&apos;s"},
      {"line\nbreak", "line&#10;break"},
      {"tab\there", "tab&#9;here"},
      {"cr\rlf\r\n", "cr&#13;lf&#13;&#10;"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    RelationshipSet set = RelationshipSet::fresh();
    // The value serves as target and as mode, so both attributes are tested for escaping. In the
    // empty row the mode is present but empty, and must be written as an empty attribute rather
    // than left out.
    set.relationships = {R("rId1", "t", c.value, c.value)};
    auto out = write_relationships_xml(set);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->view(), kDecl + "\n" + kRoot + "\n  <Relationship Id=\"rId1\" Type=\"t\" Target=\"" + c.written +
                               "\" TargetMode=\"" + c.written + "\"/>\n</Relationships>");
    EXPECT_EQ(must_read(std::string(out->view())).relationships, set.relationships);
  }
}

// Short lists are compared pair by pair and long ones hashed: both find a
// repeat wherever it stands, comparing bytes exactly.
TEST(RelationshipIds, UniquenessIsByteExactForShortAndLongLists) {
  auto list_of = [](std::size_t count) {
    std::vector<Relationship> out;
    for (std::size_t i = 1; i <= count; ++i) out.push_back(R("rId" + std::to_string(i), "t", "a"));
    return out;
  };
  struct Case {
    std::string name;
    std::vector<Relationship> list;
    bool unique;
  };
  std::vector<Case> cases = {
      {"empty", {}, true},
      {"one", list_of(1), true},
      {"differing in case only", {R("rId1", "t", "a"), R("RID1", "t", "a")}, true},
      {"short and distinct", list_of(16), true},
      {"long and distinct", list_of(40), true},
  };
  // The last Id is made to repeat either the first or its direct neighbour, so the two equal Ids
  // are as far apart or as close as the length allows. With a count of 2 both places are 0, and
  // the same row is simply added twice.
  for (std::size_t count : {std::size_t{2}, std::size_t{16}, std::size_t{17}, std::size_t{40}}) {
    for (std::size_t at : {std::size_t{0}, count - 2}) {
      std::vector<Relationship> list = list_of(count);
      list.back().id = list[at].id;
      cases.push_back({std::to_string(count) + " with the last repeating " + std::to_string(at), list, false});
    }
  }
  for (const auto& c : cases) EXPECT_EQ(relationship_ids_unique(c.list), c.unique) << c.name;
}

// A set that extends the list of its snapshot by a few relationships: the
// added Ids are compared with the snapshot's and among themselves, whether
// or not the snapshot's largest Id number is known, and whatever they are
// numbered.
TEST(RelationshipIds, ASetExtendingItsSnapshotComparesTheAddedIds) {
  struct Case {
    std::string name;
    std::vector<std::string> added;
    bool unique;
  };
  // The snapshot holds rId1 to rId40 and image. A number above 40 cannot be among its numbered
  // Ids, but rId50 twice must still be refused because the added Ids repeat each other. rId0 lies
  // below the largest and is nevertheless new, so a low number alone is no ground for refusal. Ids
  // without a number, such as image and other, have to be looked up.
  const std::vector<Case> cases = {
      {"one numbered past the snapshot", {"rId41"}, true},
      {"several numbered past the snapshot", {"rId41", "rId42", "rId90"}, true},
      {"one repeating a numbered Id of the snapshot", {"rId7"}, false},
      {"one repeating the snapshot's unnumbered Id", {"image"}, false},
      {"one repeating the snapshot's first Id", {"rId1"}, false},
      {"two equal Ids past the snapshot", {"rId50", "rId50"}, false},
      {"one below the snapshot's largest that it lacks", {"rId0"}, true},
      {"an unnumbered one the snapshot lacks", {"other"}, true},
  };
  for (const bool bound_known : {false, true}) {
    for (const auto& c : cases) {
      RelationshipList kept;
      for (std::size_t i = 1; i <= 40; ++i) kept.push_back(R("rId" + std::to_string(i), "t", "a"));
      kept.push_back(R("image", "t", "b"));
      // The result is dropped; the call is made so that the list has worked out its bound. It must
      // come before the two copies below, or neither the snapshot nor the set would start with a
      // known bound.
      if (bound_known) kept.id_number_bound();
      RelationshipSet set = RelationshipSet::fresh();
      // The text does not describe the list beside it. That does not matter here, since only Ids
      // are compared and nothing is written.
      set.snapshot = make_snapshot(kavlo::base::SharedBytes(std::string("<Relationships/>")), kept);
      set.relationships = kept;
      for (const std::string& id : c.added) set.relationships.push_back(R(id, "t", "c"));
      EXPECT_EQ(relationship_ids_unique(set), c.unique) << c.name << (bound_known ? " (bound known)" : "");
      // The same relationships are checked again as a bare list, which has no snapshot to lean on,
      // and the answer must not differ.
      EXPECT_EQ(relationship_ids_unique(set.relationships), c.unique) << c.name;
    }
  }
}

TEST(WriteRelationships, RepeatedIdsAreRefused) {
  RelationshipSet set = RelationshipSet::fresh();
  set.relationships = {R("rId1", "t", "a"), R("rId2", "t", "b"), R("rId1", "t", "c")};
  EXPECT_EQ(outcome(write_relationships_xml(set)), kInvalid);

  // Also when the list still equals what was read.
  RelationshipSet read = must_read(part(rel("rId1")));
  // Appending to the list directly is the way to get a repeat: put_relationship would drop the
  // first holder, and add_relationship would draw a free Id.
  read.relationships.push_back(R("rId1", "t", "x"));
  // With this snapshot the list equals the one recorded, which is the condition for handing back
  // the bytes unchanged. The repeated Id must be refused all the same.
  read.snapshot = make_snapshot(read.snapshot->bytes, read.relationships);
  EXPECT_EQ(outcome(write_relationships_xml(read)), kInvalid);
}

TEST(WriteRelationships, AnUntouchedSetIsWrittenAsTheBytesItWasReadFrom) {
  const std::string p = "xmlns:pr=\"" + kNs + "\"";
  // None of these texts is what the writer would generate: they have single quotes, prefixes,
  // comments, a byte-order mark or no line breaks between elements. The empty payload must come
  // back empty and not as the three lines of an empty set.
  const std::string texts[] = {
      part(rel("rId1") + rel("rId2", " TargetMode=\"External\"")),
      "<?xml version='1.0' encoding='utf-8'?>\r\n<Relationships xmlns='" + kNs +
          "'>\r\n\t<Relationship Target='a' Type='t' Id='rId1' />\r\n</Relationships>\r\n",
      "<pr:Relationships " + p + "><!-- kept --><pr:Relationship Id=\"rId1\" Type=\"t\" Target=\"a&#x26;b\"/>"
          "</pr:Relationships>",
      "\xEF\xBB\xBF" + part(rel("rId1")),
      "<Relationships xmlns=\"" + kNs + "\"/>",
      "",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    kavlo::base::SharedBytes bytes(text);
    auto set = read_relationships_xml(bytes);
    ASSERT_TRUE(set);
    auto out = write_relationships_xml(*set);
    ASSERT_TRUE(out);
    // Equal text is not enough; the writer has to hand out the very buffer that was read, without
    // copying it.
    EXPECT_TRUE(out->same_buffer(bytes));
    // A copy of the set (a staged clone) writes the same bytes too.
    RelationshipSet clone = *set;
    EXPECT_TRUE(write_relationships_xml(clone)->same_buffer(bytes));
  }
}

TEST(WriteRelationships, AnyChangeOfTheListGivesTheCanonicalForm) {
  // Single quotes and a tab make the text read differ from the canonical form, so returning old
  // bytes after an edit, in whole or in part, would be noticed.
  const std::string read_text = "<Relationships xmlns='" + kNs +
                                "'>\n\t<Relationship Id='rId1' Type='t' Target='a'/>"
                                "<Relationship Id='rId2' Type='t' Target='b' TargetMode='External'/></Relationships>";
  const std::string head = kDecl + "\n" + kRoot;
  const std::string one = "\n  <Relationship Id=\"rId1\" Type=\"t\" Target=\"a\"/>";
  const std::string two = "\n  <Relationship Id=\"rId2\" Type=\"t\" Target=\"b\" TargetMode=\"External\"/>";
  const std::string tail = "\n</Relationships>";
  struct Case {
    const char* name;
    void (*edit)(RelationshipSet&);
    std::string want;
  };
  // One change rewrites the whole part, and relationships that were not touched come out with
  // double quotes and the usual indent as well. The added one gets rId3, since reading rId1 and
  // rId2 set the counter to 3. Swapping two relationships counts as a change, as the list is
  // compared in order.
  const Case cases[] = {
      {"target changed", [](RelationshipSet& s) { s.relationships.edit([&](auto& v) { v[0].target.back() = 'c'; }); },
       head + "\n  <Relationship Id=\"rId1\" Type=\"t\" Target=\"c\"/>" + two + tail},
      {"mode dropped", [](RelationshipSet& s) { s.relationships.edit([&](auto& v) { v[1].target_mode.reset(); }); },
       head + one + "\n  <Relationship Id=\"rId2\" Type=\"t\" Target=\"b\"/>" + tail},
      {"added", [](RelationshipSet& s) { add_relationship(s, "u", "d"); },
       head + one + two + "\n  <Relationship Id=\"rId3\" Type=\"u\" Target=\"d\"/>" + tail},
      {"removed", [](RelationshipSet& s) { s.relationships.edit([&](auto& v) { v.pop_back(); }); }, head + one + tail},
      {"reordered", [](RelationshipSet& s) { s.relationships.edit([&](auto& v) { std::swap(v[0], v[1]); }); },
       head + two + one + tail},
      {"all removed", [](RelationshipSet& s) { s.relationships.edit([&](auto& v) { v.clear(); }); }, head + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelationshipSet set = must_read(read_text);
    c.edit(set);
    auto out = write_relationships_xml(set);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->view(), c.want);
  }
}

TEST(WriteRelationships, TargetsSurviveAWriteAndAReload) {
  // A line feed read as a literal turns into a space; one written by the
  // writer comes back as a line feed.
  RelationshipSet literal = must_read(part("<Relationship Id=\"rId1\" Type=\"t\" Target=\"a\nb\"/>"));
  EXPECT_EQ(literal.relationships[0].target, "a b");

  // This set is built in memory, so its line feed did not pass through a reader before it is
  // written.
  RelationshipSet set = RelationshipSet::fresh();
  add_relationship(set, "t", "a\nb");
  add_relationship(set, "t", "a&b");
  auto out = write_relationships_xml(set);
  ASSERT_TRUE(out);
  EXPECT_NE(out->view().find("Target=\"a&#10;b\""), std::string_view::npos);
  EXPECT_NE(out->view().find("Target=\"a&amp;b\""), std::string_view::npos);
  RelationshipSet back = must_read(std::string(out->view()));
  // The reloaded list must equal the one written, with the line feed still a line feed and the
  // ampersand a single character.
  EXPECT_EQ(back.relationships, set.relationships);
}

// A set written and read back as a publication does, then edited, writes
// what writing its list from nothing gives, whichever buffer the bytes read
// stand in.
TEST(RelationshipWriting, EditsAfterAWriteGiveTheGeneratedForm) {
  const std::string slide = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
  // The edits are plain function pointers and cannot capture the local string, but a static one
  // can be used without a capture.
  static const std::string kSlide = slide;
  struct Row {
    const char* label;
    void (*edit)(RelationshipSet&);
  };
  const std::vector<Row> rows = {
      {"one appended", [](RelationshipSet& s) { add_relationship(s, kSlide, "slides/slide90.xml"); }},
      {"several appended",
       [](RelationshipSet& s) {
         for (int i = 0; i < 5; ++i) add_relationship(s, kSlide, "slides/slide9" + std::to_string(i) + ".xml");
       }},
      {"more than a few appended",
       [](RelationshipSet& s) {
         for (int i = 0; i < 12; ++i) add_relationship(s, kSlide, "slides/slide9" + std::to_string(i) + ".xml");
       }},
      {"external and to escape",
       [](RelationshipSet& s) {
         // The ampersand and quotes in this target, and the angle brackets and apostrophes in the
         // relationship added next, need escaping, so the written length differs from the length
         // of the values.
         add_external_relationship(s, "http://x/hyperlink", "http://example.com/?a=1&b=\"2\"");
         add_relationship(s, "a<b>", "slides/slide'9'.xml");
       }},
      {"one changed, one appended",
       [](RelationshipSet& s) {
         // A change inside the old list together with an append means that the old text is not
         // simply the beginning of the new one.
         s.relationships.edit([&](auto& v) { v[3].target = "slides/other.xml"; });
         add_relationship(s, kSlide, "slides/slide90.xml");
       }},
      {"one removed, one appended",
       [](RelationshipSet& s) {
         s.relationships.edit([&](auto& v) { v.erase(v.begin() + 2); });
         add_relationship(s, kSlide, "slides/slide90.xml");
       }},
      {"one inserted first", [](RelationshipSet& s) { s.relationships.edit([&](auto& v) { v.insert(v.begin(), R("rId900", kSlide, "a.xml")); }); }},
      {"all removed", [](RelationshipSet& s) { s.relationships.edit([&](auto& v) { v.clear(); }); }},
      {"first and last removed",
       [](RelationshipSet& s) {
         s.relationships.edit([&](auto& v) { v.erase(v.begin()); });
         s.relationships.edit([&](auto& v) { v.pop_back(); });
       }},
      {"two in the middle swapped",
       [](RelationshipSet& s) { s.relationships.edit([&](auto& v) { std::swap(v[10], v[11]); }); }},
      {"one repeated next to itself",
       [](RelationshipSet& s) {
         Relationship copy = s.relationships[5];
         // The copy gets its own Id because a repeated one would make the write fail. Type and
         // target stay equal to those of the neighbour, so the two lines differ in the Id alone.
         copy.id = "rId500";
         s.relationships.edit([&](auto& v) { v.insert(v.begin() + 5, copy); });
       }},
  };
  // A set whose snapshot is the writer's own form (as a publication keeps
  // it) has only its changed lines written: the bytes are the same.
  auto as_generated = [](RelationshipSet& set) {
    // The bytes passed must be exactly what the writer gives for the list passed. That holds at
    // both calls, as each follows a read of freshly written bytes with no edit in between.
    set.snapshot = make_snapshot_of_generated_form(set.snapshot->bytes, set.relationships);
  };
  for (const Row& row : rows) {
    // The bytes read are either the buffer the writer has just returned or a new buffer with the
    // same text. The result must not depend on which, nor on the kind of snapshot.
    for (bool from_last_write : {true, false})
    for (bool generated : {false, true}) {
      SCOPED_TRACE(std::string(row.label) + (from_last_write ? "" : ", other bytes") +
                   (generated ? ", generated snapshot" : ""));
      RelationshipSet set = RelationshipSet::fresh();
      // Thirty relationships are enough for the places the edits name, up to place 11, and for the
      // removals at both ends.
      for (int i = 1; i <= 30; ++i) add_relationship(set, slide, "slides/slide" + std::to_string(i) + ".xml");
      auto written = write_relationships_xml(set);
      ASSERT_TRUE(written);
      const kavlo::base::SharedBytes bytes =
          from_last_write ? *written : kavlo::base::SharedBytes(std::string(written->view()));
      auto read = read_relationships_xml(bytes);
      ASSERT_TRUE(read) << read.error().message();
      RelationshipSet edited = std::move(*read);
      if (generated) as_generated(edited);
      // The second round appends to what the first one wrote and read back. After the row that
      // removes everything, this means appending to an empty list.
      for (int round = 0; round < 2; ++round) {
        if (round == 0) row.edit(edited);
        else add_relationship(edited, slide, "slides/last.xml");
        // This set has no snapshot, so its text is generated from the list alone and serves as the
        // reference.
        RelationshipSet plain;
        plain.relationships = edited.relationships;
        auto expected = write_relationships_xml(plain);
        auto got = write_relationships_xml(edited);
        ASSERT_TRUE(expected && got);
        EXPECT_EQ(got->view(), expected->view());
        auto again = read_relationships_xml(*got);
        ASSERT_TRUE(again) << again.error().message();
        // Moving the re-read set in replaces list, counter and snapshot together, so the next
        // round compares against what was written last.
        edited = std::move(*again);
        if (generated) as_generated(edited);
      }
    }
  }
}

// A publication keeps a changed list and the size of its written form, not
// the text: changes on top of changes never make the text, and whenever it
// is read it is what the writer gives for the set's own list, of the size
// announced.
TEST(RelationshipWriting, EditedGeneratedFormIsMadeWhenRead) {
  static const std::string kSlide = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
  struct Row {
    // The round number lets a row make a different change each time; without it a repeated target
    // would leave the list as it was.
    const char* label;
    void (*edit)(RelationshipSet&, int);  // given the round
  };
  // The rows run for six rounds on 70 relationships. Removing the last one each time ends at 64,
  // exactly two full chunks. The rotation takes the element at place k to the end, so a different
  // one moves in each round. The last row clears the list in round 0 and then grows it from
  // nothing.
  const std::vector<Row> rows = {
      {"one appended", [](RelationshipSet& s, int k) { add_relationship(s, kSlide, "slides/s" + std::to_string(k) + ".xml"); }},
      {"the last removed", [](RelationshipSet& s, int) { s.relationships.pop_back(); }},
      {"the first removed", [](RelationshipSet& s, int) { s.relationships.edit([](auto& v) { v.erase(v.begin()); }); }},
      {"one in the middle changed",
       [](RelationshipSet& s, int k) { s.relationships.at_mut(7).target = "slides/t" + std::to_string(k) + ".xml"; }},
      {"to escape, external",
       [](RelationshipSet& s, int k) {
         add_external_relationship(s, "http://x/hyperlink", "http://e/?a=" + std::to_string(k) + "&b=\"'\t");
       }},
      {"one moved to the end",
       [](RelationshipSet& s, int k) {
         s.relationships.edit([k](auto& v) { std::rotate(v.begin() + k, v.begin() + k + 1, v.end()); });
       }},
      {"all removed, then one added",
       [](RelationshipSet& s, int k) {
         if (k == 0) s.relationships.clear();
         else add_relationship(s, kSlide, "slides/n" + std::to_string(k) + ".xml");
       }},
  };
  for (const Row& row : rows) {
    // Reading in between forces the text to be made after each change. Without it, six changes are
    // stacked up before any text is asked for, and both ways must give the same.
    for (bool read_between : {false, true}) {
      SCOPED_TRACE(std::string(row.label) + (read_between ? ", read after each change" : ""));
      RelationshipSet set = RelationshipSet::fresh();
      for (int i = 1; i <= 70; ++i) add_relationship(set, kSlide, "slides/slide" + std::to_string(i) + ".xml");
      auto first = write_relationships_xml(set);
      ASSERT_TRUE(first);
      set.snapshot = make_snapshot_of_generated_form(*first, set.relationships);
      // Pairs each result with a separate string of the text it should give, so the later
      // comparison does not depend on any buffer of the writer.
      std::vector<std::pair<kavlo::base::SharedBytes, std::string>> written;
      for (int k = 0; k < 6; ++k) {
        row.edit(set, k);
        RelationshipSet plain;
        plain.relationships = set.relationships;
        auto expected = write_relationships_xml(plain);
        auto got = write_relationships_xml(set);
        ASSERT_TRUE(expected && got);
        // The size is checked before the text is looked at, so it has to be right without the text
        // having been made. For these results the bound is the exact size and not merely an upper
        // limit.
        EXPECT_EQ(got->size_bound(), expected->size()) << "round " << k;
        if (read_between) {
          EXPECT_EQ(got->view(), expected->view()) << "round " << k;
        }
        written.emplace_back(*got, std::string(expected->view()));
        // The result becomes the next snapshot possibly unread, so the following change builds on
        // a form that has no text yet.
        set.snapshot = make_snapshot_of_generated_form(*got, set.relationships);
      }
      // The newest result is read first and the oldest last. Each must still give the text of its
      // own round, although the set has been changed since and, without reading in between, none
      // of the earlier texts was made before.
      for (auto it = written.rbegin(); it != written.rend(); ++it) EXPECT_EQ(it->first.view(), it->second);
    }
  }
}

}  // namespace

}  // namespace relationships_test
