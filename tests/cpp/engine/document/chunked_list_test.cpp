#include "engine/document/chunked_list.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/document/package_changes.h"
#include "engine/document/presentation.h"

namespace kavlo::engine {
namespace chunked_list_test {
namespace {

using List = ChunkedList<std::string, 4>;

List numbered(int n) {
  List list;
  for (int i = 0; i < n; ++i) list.push_back(std::to_string(i));
  return list;
}

std::vector<std::string> contents(const List& list) { return {list.begin(), list.end()}; }

std::vector<std::string> expected(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(std::to_string(i));
  return out;
}

TEST(ChunkedListTest, PushBackAndIndexAcrossChunks) {
  const List list = numbered(11);
  EXPECT_EQ(list.size(), 11u);
  EXPECT_EQ(contents(list), expected(11));
  EXPECT_EQ(list.back(), "10");
  EXPECT_TRUE(List().empty());
}

TEST(ChunkedListTest, InsertAndClearOnACopyLeaveTheOriginal) {
  const List original = numbered(9);
  for (int at : {0, 3, 4, 9}) {
    List copy = original;
    copy.insert(copy.begin() + at, "new");
    std::vector<std::string> want = expected(9);
    want.insert(want.begin() + at, "new");
    EXPECT_EQ(contents(copy), want) << at;
    EXPECT_EQ(contents(original), expected(9)) << at;
  }
  List cleared = original;
  cleared.clear();
  EXPECT_TRUE(cleared.empty());
  cleared.push_back("x");
  EXPECT_EQ(contents(cleared), std::vector<std::string>{"x"});
  EXPECT_EQ(contents(original), expected(9));
}

// Every mutation of a copy, and of the original after copying, stays in the
// list it was made on; the untouched chunks stay shared.
TEST(ChunkedListTest, CopiesAreIndependent) {
  struct Case {
    const char* name;
    void (*mutate)(List&);
  };
  const Case cases[] = {
      {"assign", [](List& l) { l[5] = "x"; }},
      {"iterate", [](List& l) { for (std::string& s : l) s += "!"; }},
      {"push_back", [](List& l) { l.push_back("x"); }},
      {"pop_back", [](List& l) { l.pop_back(); }},
      {"erase", [](List& l) { l.erase(l.begin() + 2); }},
      {"rotate", [](List& l) { std::rotate(l.begin() + 1, l.begin() + 6, l.begin() + 9); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List original = numbered(10);
    List copy = original;
    c.mutate(copy);
    EXPECT_EQ(contents(original), expected(10));
    List again = original;
    c.mutate(original);
    EXPECT_EQ(contents(again), expected(10));
    EXPECT_EQ(contents(original), contents(copy));
  }
}

TEST(ChunkedListTest, SharesOnlyUntouchedChunks) {
  const List original = numbered(10);
  List copy = original;
  for (std::size_t i = 0; i < 10; ++i) EXPECT_TRUE(copy.shares_element(original, i)) << i;
  copy[5] = "x";
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(copy.shares_element(original, i), i / 4 != 1) << i;
  EXPECT_EQ(original[5], "5");
  EXPECT_FALSE(numbered(10).shares_element(original, 0));
}

// The common start of two lists and their equality follow the elements,
// whether the lists share their chunks, hold copies of them or were built
// apart.
TEST(ChunkedListTest, CommonPrefixAndEqualityFollowTheElements) {
  struct Case {
    const char* label;
    List (*make)(const List& original);
    std::size_t prefix;
  };
  const std::vector<Case> cases = {
      {"copy", [](const List& o) { return o; }, 10},
      {"built apart", [](const List&) { return numbered(10); }, 10},
      {"changed in the middle", [](const List& o) { List c = o; c[5] = "x"; return c; }, 5},
      {"changed first", [](const List& o) { List c = o; c[0] = "x"; return c; }, 0},
      {"changed last", [](const List& o) { List c = o; c[9] = "x"; return c; }, 9},
      {"changed back", [](const List& o) { List c = o; c[5] = "x"; c[5] = "5"; return c; }, 10},
      {"longer", [](const List& o) { List c = o; c.emplace_back("10"); return c; }, 10},
      {"shorter", [](const List& o) { List c = o; c.pop_back(); return c; }, 9},
      {"a run erased", [](const List& o) { List c = o; c.erase(c.begin() + 2, c.begin() + 5); return c; }, 2},
      {"the tail erased", [](const List& o) { List c = o; c.erase(c.begin() + 6, c.end()); return c; }, 6},
      {"nothing erased", [](const List& o) { List c = o; c.erase(c.begin() + 3, c.begin() + 3); return c; }, 10},
      {"a chunk shorter", [](const List&) { return numbered(8); }, 8},
      {"empty", [](const List&) { return List(); }, 0},
  };
  const List original = numbered(10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const List other = c.make(original);
    EXPECT_EQ(original.common_prefix(other), c.prefix);
    EXPECT_EQ(other.common_prefix(original), c.prefix);
    const bool equal = c.prefix == 10 && other.size() == 10;
    EXPECT_EQ(original == other, equal);
    EXPECT_EQ(other == original, equal);
    EXPECT_EQ(other == contents(other), true);
    EXPECT_EQ(other == expected(10), equal);
  }
  EXPECT_EQ(original.front(), "0");
}

// The chunk of an element holds it and its chunk neighbours, the last
// chunk only as many as the list has.
TEST(ChunkedListTest, ChunkOfAnElement) {
  const List list = numbered(10);
  for (std::size_t i = 0; i < 10; ++i) {
    const std::span<const std::string> chunk = list.chunk_of(i);
    const std::size_t first = i / 4 * 4;
    ASSERT_EQ(chunk.size(), std::min<std::size_t>(4, 10 - first)) << i;
    for (std::size_t k = 0; k < chunk.size(); ++k) EXPECT_EQ(chunk[k], std::to_string(first + k)) << i;
  }
}

// Stamps taken of a list tell which elements a list still holds unchanged:
// those of its copies' untouched chunks. A chunk that a list takes for a
// change is stamped anew, whether it had to be copied (shared) or not
// (held alone, as the live list is once the stamps no longer hold it).
TEST(ChunkedListTest, StampsFollowChangesWhetherCopiedOrNot) {
  List list = numbered(10);
  ChunkStamps stamps;
  list.stamps_into(stamps);
  EXPECT_EQ(stamps.size, 10u);
  EXPECT_EQ(stamps.chunk_count(), 3u);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_TRUE(list.unchanged_since(stamps, i)) << i;

  // A copy changed in one chunk: the others still match.
  List copy = list;
  copy[5] = "x";
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(copy.unchanged_since(stamps, i), i / 4 != 1) << i;
  for (std::size_t i = 0; i < 10; ++i) EXPECT_TRUE(list.unchanged_since(stamps, i)) << i;

  // The list itself changed in place, its chunk held alone.
  List alone = numbered(10);
  ChunkStamps before;
  alone.stamps_into(before);
  alone[9] = "y";
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(alone.unchanged_since(before, i), i / 4 != 2) << i;

  // Elements past the stamped length, and a fresh list of equal contents,
  // never match.
  alone.push_back("10");
  alone.push_back("11");
  alone.push_back("12");
  EXPECT_FALSE(alone.unchanged_since(before, 12));
  EXPECT_FALSE(numbered(10).unchanged_since(stamps, 0));
  // Taking stamps again reuses the list's room and sees the present state.
  alone.stamps_into(before);
  EXPECT_EQ(before.size, 13u);
  for (std::size_t i = 0; i < 13; ++i) EXPECT_TRUE(alone.unchanged_since(before, i)) << i;
  alone.clear();
  EXPECT_FALSE(alone.unchanged_since(before, 0));
}

// A copy of stamps keeps describing the list as it was when they were
// taken, however often the stamps it was copied from are taken anew; stamps
// taken of a list changed out of order (early chunks after later ones,
// pages split by inserts) find every chunk as well as those of a list grown
// at its end.
TEST(ChunkedListTest, CopiedStampsStayAsTakenAndOutOfOrderStampsFindEveryChunk) {
  using Paged = ChunkedList<std::string, 4, void, 2>;
  Paged list;
  for (int i = 0; i < 40; ++i) list.push_back(std::to_string(i));
  ChunkStamps stamps;
  list.stamps_into(stamps);
  const ChunkStamps kept = stamps;
  list[2] = "x";     // the first chunk, now the newest
  list[21] = "y";
  list.insert(list.begin() + 13, "z");  // splits a chunk and its page
  list.stamps_into(stamps);
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_TRUE(list.unchanged_since(stamps, i)) << i;
    EXPECT_TRUE(list.unchanged_since(stamps, i, base::StampPlace::anywhere)) << i;
  }
  std::vector<std::size_t> changed;
  list.for_each_chunk_changed_since(stamps, [&](std::size_t first) { changed.push_back(first); });
  EXPECT_TRUE(changed.empty());
  // The copy taken before the changes still tells them.
  EXPECT_EQ(kept.size, 40u);
  EXPECT_EQ(kept.chunk_count(), 10u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_FALSE(list.unchanged_since(kept, i)) << i;
  for (std::size_t i = 4; i < 12; ++i) EXPECT_TRUE(list.unchanged_since(kept, i)) << i;
  EXPECT_FALSE(list.unchanged_since(kept, 22, base::StampPlace::anywhere));
  EXPECT_TRUE(list.unchanged_since(kept, 30, base::StampPlace::anywhere));
  EXPECT_FALSE(list.unchanged_since(kept, 30));  // shifted by the insert
}

// Stamps are kept a page at a time, each page keeping the record of its
// chunks: a page the list holds alone and changes in place (a chunk added,
// changed, split or dropped) is recorded anew, so stamps taken after the
// change find every chunk, and those taken before find exactly the chunks
// the change left, at their place or, asked for anywhere, wherever an edit
// at a page boundary moved them.
TEST(ChunkedListTest, StampsOfPagesChangedInPlaceFollowTheChange) {
  using Paged = ChunkedList<std::string, 4, void, 2>;  // pages of 8 elements
  struct Case {
    const char* label;
    void (*edit)(Paged& list);
    std::vector<bool> same_place;  // per element of the edited list: unchanged at its index
    std::vector<bool> anywhere;    // unchanged wherever it lies
  };
  auto bits = [](std::string_view s) {
    std::vector<bool> out;
    for (char c : s) out.push_back(c == '1');
    return out;
  };
  // 18 elements: pages [0, 8), [8, 16) and [16, 18), chunks of 4.
  const std::vector<Case> cases = {
      {"pushed onto the last chunk", [](Paged& l) { l.push_back("x"); },
       bits("1111111111111111000"), bits("1111111111111111000")},
      {"pushed past a full page",
       [](Paged& l) {
         for (int i = 0; i < 7; ++i) l.push_back("x");
       },
       bits("1111111111111111000000000"), bits("1111111111111111000000000")},
      {"changed at the first of the second page", [](Paged& l) { l[8] = "x"; },
       bits("111111110000111111"), bits("111111110000111111")},
      {"inserted at the first of the second page", [](Paged& l) { l.insert(l.begin() + 8, "x"); },
       bits("1111111100000000000"), bits("1111111100000111111")},
      {"inserted before the last of the first page", [](Paged& l) { l.insert(l.begin() + 7, "x"); },
       bits("1111000000000000000"), bits("1111000001111111111")},
      {"erased at the last of the first page", [](Paged& l) { l.erase(l.begin() + 7); },
       bits("11110000000000000"), bits("11110001111111111")},
      {"erased at the front", [](Paged& l) { l.erase(l.begin()); },
       bits("00000000000000000"), bits("00011111111111111")},
      {"last page dropped", [](Paged& l) { l.pop_back(); l.pop_back(); },
       bits("1111111111111111"), bits("1111111111111111")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Paged list;
    for (int i = 0; i < 18; ++i) list.push_back(std::to_string(i));
    ChunkStamps before;
    list.stamps_into(before);
    ASSERT_EQ(before.chunk_count(), 5u);
    c.edit(list);
    ASSERT_EQ(list.size(), c.same_place.size());
    std::vector<std::size_t> changed;
    list.for_each_chunk_changed_since(before, [&](std::size_t first) { changed.push_back(first); });
    std::vector<std::size_t> changed_anywhere;
    list.for_each_chunk_changed_since(
        before, [&](std::size_t first) { changed_anywhere.push_back(first); }, base::StampPlace::anywhere);
    std::vector<std::size_t> want;
    std::vector<std::size_t> want_anywhere;
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list.unchanged_since(before, i), c.same_place[i]) << i;
      EXPECT_EQ(list.unchanged_since(before, i, base::StampPlace::anywhere), c.anywhere[i]) << i;
      if (list.chunk_start(i) != i) continue;
      if (!c.same_place[i]) want.push_back(i);
      if (!c.anywhere[i]) want_anywhere.push_back(i);
    }
    EXPECT_EQ(changed, want);
    EXPECT_EQ(changed_anywhere, want_anywhere);
    // Taken again, the stamps hold every chunk at its place.
    ChunkStamps after;
    list.stamps_into(after);
    EXPECT_EQ(after.size, list.size());
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_TRUE(list.unchanged_since(after, i)) << i;
    changed.clear();
    list.for_each_chunk_changed_since(after, [&](std::size_t first) { changed.push_back(first); });
    EXPECT_TRUE(changed.empty());
    // The stamps taken before still tell the same.
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list.unchanged_since(before, i), c.same_place[i]) << i;
  }
}

// The index of the first element of every chunk of `list`, first to last.
template <class L>
std::vector<std::size_t> chunk_starts(const L& list) {
  std::vector<std::size_t> out;
  for (std::size_t first = 0; first < list.size(); first += list.chunk_of(first).size()) out.push_back(first);
  return out;
}

// Whether `other` holds, at any place, the chunk that holds element `i` of
// `list`.
template <class L>
bool holds_chunk_anywhere(const L& other, const L& list, std::size_t i) {
  const std::string* data = list.chunk_of(i).data();
  for (std::size_t first : chunk_starts(other))
    if (other.chunk_of(first).data() == data) return true;
  return false;
}

// Marks for the walk over chunks unlike another list's.
struct Bang {
  bool operator()(const std::string& s) const { return s.starts_with('!'); }
};
struct Question {
  bool operator()(const std::string& s) const { return s.starts_with('?'); }
};

// (first index, shared) of every chunk the walk visits.
template <class Mark>
std::vector<std::pair<std::size_t, bool>> unlike(const List& list, const List& other) {
  std::vector<std::pair<std::size_t, bool>> out;
  list.for_each_chunk_unlike<Mark>(other, [&](std::size_t first, std::span<const std::string> chunk, bool shared) {
    EXPECT_EQ(chunk.data(), list.chunk_of(first).data()) << first;
    out.emplace_back(first, shared);
    return true;
  });
  return out;
}

// The walk visits the chunks a copy took for change or added, and the
// shared chunks holding a marked element, first to last.
TEST(ChunkedListTest, ChunksUnlikeAnotherList) {
  using Visits = std::vector<std::pair<std::size_t, bool>>;
  struct Case {
    const char* name;
    void (*before_copy)(List& original);  // held by both lists
    void (*copy_edit)(List& copy);        // the copy's own change
    Visits visits;
  };
  const auto none = [](List&) {};
  const Case cases[] = {
      {"untouched copy", none, none, {}},
      {"one element changed", none, [](List& copy) { copy[5] = "x"; }, {{4, false}}},
      {"two chunks changed", none, [](List& copy) { copy[9] = "x"; copy[0] = "y"; }, {{0, false}, {8, false}}},
      {"copy grew", none, [](List& copy) { for (int i = 0; i < 3; ++i) copy.push_back("n"); },
       {{8, false}, {12, false}}},
      {"copy shrank", none, [](List& copy) { copy.pop_back(); copy.pop_back(); }, {}},
      {"marked in a shared chunk", [](List& original) { original[6] = "!6"; }, none, {{4, true}}},
      {"marked and changed", [](List& original) { original[1] = "!1"; }, [](List& copy) { copy[9] = "x"; },
       {{0, true}, {8, false}}},
      {"marked by another mark only", [](List& original) { original[2] = "?2"; }, none, {}},
  };
  for (const Case& c : cases) {
    List original = numbered(10);
    c.before_copy(original);
    List copy = original;
    c.copy_edit(copy);
    EXPECT_EQ(unlike<Bang>(copy, original), c.visits) << c.name;
  }
}

// A chunk's remembered mark follows its changes and is kept per mark.
TEST(ChunkedListTest, RememberedMarksFollowChanges) {
  List list = numbered(10);
  const List same = list;
  EXPECT_EQ(unlike<Bang>(list, same).size(), 0u);
  list[3] = "!3";  // taken for change: no longer shared
  const List again = list;
  EXPECT_EQ(unlike<Bang>(list, again), (std::vector<std::pair<std::size_t, bool>>{{0, true}}));
  EXPECT_EQ(unlike<Question>(list, again).size(), 0u);
  EXPECT_EQ(unlike<Bang>(list, again), (std::vector<std::pair<std::size_t, bool>>{{0, true}}));

  // Changed in place while held alone: the mark is found again.
  List alone = numbered(8);
  {
    const List copy = alone;
    EXPECT_EQ(unlike<Bang>(alone, copy).size(), 0u);  // remembered: nothing marked
  }
  const std::string* first = alone.chunk_of(0).data();
  alone[1] = "!1";
  EXPECT_EQ(alone.chunk_of(0).data(), first);  // not copied
  const List now = alone;
  EXPECT_EQ(unlike<Bang>(alone, now), (std::vector<std::pair<std::size_t, bool>>{{0, true}}));

  // The walk stops when told to.
  List marked = numbered(12);
  for (std::size_t i : {0u, 4u, 8u}) marked[i] = "!";
  const List copy = marked;
  int seen = 0;
  marked.for_each_chunk_unlike<Bang>(copy, [&](std::size_t, std::span<const std::string>, bool) {
    ++seen;
    return false;
  });
  EXPECT_EQ(seen, 1);
}

// A digest that counts how often it is made: the total length of a chunk's
// elements.
int g_digests_made = 0;
struct TotalLength {
  using Value = std::size_t;
  std::size_t operator()(std::span<const std::string> chunk) const {
    ++g_digests_made;
    std::size_t total = 0;
    for (const std::string& s : chunk) total += s.size();
    return total;
  }
};
using Digested = ChunkedList<std::string, 4, TotalLength>;

std::vector<std::size_t> digests(const Digested& list) {
  std::vector<std::size_t> out;
  list.for_each_digest([&](std::size_t d) { out.push_back(d); });
  return out;
}

// A chunk's digest is made once after each change of the chunk, whether it
// was copied or changed in place, and copies sharing the chunk share it; a
// digest made again always describes the elements as they stand.
TEST(ChunkedListTest, DigestsFollowChangesAndAreShared) {
  struct Case {
    const char* name;
    void (*edit)(Digested& list);
    std::vector<std::size_t> after;  // digests of the edited list
    int made;                        // digests the walk after the edit makes
  };
  const Case cases[] = {
      {"nothing changed", [](Digested&) {}, {4, 4, 6}, 0},
      {"one element lengthened", [](Digested& l) { l[5] = "55555"; }, {4, 8, 6}, 1},
      {"an element added to the last chunk", [](Digested& l) { l.push_back("xyz"); }, {4, 4, 9}, 1},
      {"a chunk added", [](Digested& l) { for (int i = 0; i < 3; ++i) l.push_back("ab"); }, {4, 4, 10, 2}, 2},
      {"the first removed", [](Digested& l) { l.erase(l.begin()); }, {3, 4, 6}, 1},
      {"emptied", [](Digested& l) { l.clear(); }, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ten elements: "0" to "7", then "10x" and "11x".
    Digested original;
    for (int i = 0; i < 8; ++i) original.push_back(std::to_string(i));
    original.push_back("10x");
    original.push_back("11x");
    EXPECT_EQ(digests(original), (std::vector<std::size_t>{4, 4, 6}));
    Digested copy = original;
    g_digests_made = 0;
    c.edit(copy);
    EXPECT_EQ(digests(copy), c.after);
    EXPECT_EQ(g_digests_made, c.made);
    // The original keeps its own, already made.
    g_digests_made = 0;
    EXPECT_EQ(digests(original), (std::vector<std::size_t>{4, 4, 6}));
    EXPECT_EQ(g_digests_made, 0);
  }

  // A chunk held alone and changed in place is digested again.
  Digested alone;
  for (int i = 0; i < 3; ++i) alone.push_back("a");
  EXPECT_EQ(digests(alone), (std::vector<std::size_t>{3}));
  const std::string* first = alone.chunk_of(0).data();
  alone[0] = "aaaa";
  EXPECT_EQ(alone.chunk_of(0).data(), first);
  EXPECT_EQ(digests(alone), (std::vector<std::size_t>{6}));
}

TEST(ChunkedListTest, EraseKeepsOrderAndDropsEmptyChunks) {
  List list = numbered(5);
  auto next = list.erase(list.begin() + 4);
  EXPECT_EQ(next, list.end());
  list.erase(list.begin());
  EXPECT_EQ(contents(list), (std::vector<std::string>{"1", "2", "3"}));
  list.push_back("4");
  list.push_back("5");
  EXPECT_EQ(contents(list), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

// A staged document changes its slides without touching the live one's.
TEST(ChunkedListTest, StagedDocumentSlidesStayApart) {
  Presentation live;
  for (std::uint32_t i = 0; i < 40; ++i) live.slides.push_back(SlideEntry{"/ppt/slides/slide" + std::to_string(i + 1) + ".xml", {}, 256 + i, std::nullopt, std::nullopt});
  Presentation staged = clone_document(live);
  staged.slides[33].slide_id = 7;
  staged.slides.erase(staged.slides.begin());
  EXPECT_EQ(live.slides.size(), 40u);
  EXPECT_EQ(live.slides[33].slide_id, 289u);
  EXPECT_EQ(live.slides[0].part_name, "/ppt/slides/slide1.xml");
  EXPECT_EQ(staged.slides[32].slide_id, 7u);
}


// Lists whose pages hold two chunks of four elements, so that a few dozen
// elements span several pages, with a foldable digest.
struct FoldedLength {
  struct Value {
    std::size_t total = 0;
    std::size_t count = 0;
    bool operator==(const Value&) const = default;
  };
  Value operator()(std::span<const std::string> chunk) const {
    ++g_digests_made;
    Value v;
    for (const std::string& s : chunk) v.total += s.size();
    v.count = chunk.size();
    return v;
  }
  static void fold(Value& into, const Value& next) {
    into.total += next.total;
    into.count += next.count;
  }
};
using Paged = ChunkedList<std::string, 4, FoldedLength, 2>;

Paged paged(int n) {
  Paged list;
  for (int i = 0; i < n; ++i) list.push_back(std::to_string(i));
  return list;
}
std::vector<std::string> contents(const Paged& list) { return {list.begin(), list.end()}; }

// The digest of every element, made afresh without any kept summary.
FoldedLength::Value recomputed(const Paged& list) {
  FoldedLength::Value v;
  for (const std::string& s : list) v.total += s.size();
  v.count = list.size();
  return v;
}

// The edits of the paged cases, each made on a copy and on the original
// after copying; the expected contents come from the same edit of a vector.
struct PagedEdit {
  const char* name;
  void (*list)(Paged&);
  void (*vector)(std::vector<std::string>&);
};
const PagedEdit kPagedEdits[] = {
    {"rename in the first page", [](Paged& l) { l[1] = "renamed"; }, [](std::vector<std::string>& v) { v[1] = "renamed"; }},
    {"rename in a middle page", [](Paged& l) { l[13] = "x"; }, [](std::vector<std::string>& v) { v[13] = "x"; }},
    {"rename in the last page", [](Paged& l) { l[29] = "longer"; }, [](std::vector<std::string>& v) { v[29] = "longer"; }},
    {"append into a new page", [](Paged& l) { for (int i = 0; i < 12; ++i) l.push_back("n"); },
     [](std::vector<std::string>& v) { for (int i = 0; i < 12; ++i) v.push_back("n"); }},
    {"remove the first", [](Paged& l) { l.erase(l.begin()); }, [](std::vector<std::string>& v) { v.erase(v.begin()); }},
    {"remove a page's worth", [](Paged& l) { l.erase(l.begin() + 3, l.begin() + 11); },
     [](std::vector<std::string>& v) { v.erase(v.begin() + 3, v.begin() + 11); }},
    {"pop past a page boundary", [](Paged& l) { for (int i = 0; i < 7; ++i) l.pop_back(); },
     [](std::vector<std::string>& v) { for (int i = 0; i < 7; ++i) v.pop_back(); }},
    {"move across pages", [](Paged& l) { std::rotate(l.begin() + 2, l.begin() + 20, l.begin() + 27); },
     [](std::vector<std::string>& v) { std::rotate(v.begin() + 2, v.begin() + 20, v.begin() + 27); }},
    {"insert at the front", [](Paged& l) { l.insert(l.begin(), "front"); },
     [](std::vector<std::string>& v) { v.insert(v.begin(), "front"); }},
    {"emptied and refilled", [](Paged& l) { l.clear(); l.push_back("a"); }, [](std::vector<std::string>& v) { v = {"a"}; }},
};

// Thirty elements span four pages. Every edit stays in the list it is made
// on, whether it is the copy or the original, and the folded digest of
// both lists equals the one recomputed from their elements.
TEST(ChunkedListTest, PagedCopiesStayApartAndKeepTheirDigests) {
  for (const PagedEdit& edit : kPagedEdits) {
    SCOPED_TRACE(edit.name);
    std::vector<std::string> want = contents(paged(30));
    edit.vector(want);
    for (bool edit_copy : {true, false}) {
      Paged original = paged(30);
      EXPECT_EQ(original.total_digest(), recomputed(original));
      Paged copy = original;
      Paged& edited = edit_copy ? copy : original;
      const Paged& kept = edit_copy ? original : copy;
      edit.list(edited);
      EXPECT_EQ(contents(edited), want);
      EXPECT_EQ(contents(kept), contents(paged(30)));
      EXPECT_EQ(edited.total_digest(), recomputed(edited));
      EXPECT_EQ(kept.total_digest(), recomputed(kept));
      // A second edit in place, the page now held alone, is seen too.
      if (!edited.empty()) {
        edited[edited.size() - 1] += "!!!";
        EXPECT_EQ(edited.total_digest(), recomputed(edited));
      }
      EXPECT_EQ(kept.total_digest(), recomputed(kept));
    }
  }
}

// After an edit of one element, folding the digests makes again only the
// changed chunk's digest (the pages fold what their chunks keep), and the
// pages left untouched are shared, whole, with the original.
TEST(ChunkedListTest, PagedDigestsAreMadeAgainOnlyWhereChanged) {
  const Paged original = paged(40);
  (void)original.total_digest();
  Paged copy = original;
  g_digests_made = 0;
  EXPECT_EQ(copy.total_digest(), recomputed(copy));
  EXPECT_EQ(g_digests_made, 0);
  copy[18] = "eighteen";
  EXPECT_EQ(copy.total_digest(), recomputed(copy));
  EXPECT_EQ(g_digests_made, 1);
  // The chunk walk sees the same digests as the fold.
  std::size_t walked = 0;
  copy.for_each_digest([&](const FoldedLength::Value& v) { walked += v.total; });
  EXPECT_EQ(walked, recomputed(copy).total);
  // The copied page still shares its other chunk.
  for (std::size_t i = 0; i < copy.size(); ++i) EXPECT_EQ(copy.shares_element(original, i), i / 4 != 4) << i;
  EXPECT_EQ(copy.common_prefix(original), 18u);
  EXPECT_FALSE(copy == original);
  copy[18] = "18";
  EXPECT_TRUE(copy == original);
  EXPECT_EQ(copy.common_prefix(original), 40u);
}

struct PagedBang {
  bool operator()(const std::string& s) const { return s.starts_with('!'); }
};

// The walk over chunks unlike another list's visits, across pages, exactly
// the chunks a recomputation from the chunks the other list holds and the
// marks gives, also when an insertion or removal has shifted them.
TEST(ChunkedListTest, PagedWalkMatchesARecomputation) {
  struct Case {
    const char* name;
    void (*before_copy)(Paged& original);
    void (*copy_edit)(Paged& copy);
  };
  const auto none = [](Paged&) {};
  const Case cases[] = {
      {"untouched", none, none},
      {"marked in a shared page", [](Paged& o) { o[25] = "!25"; }, none},
      {"changed in one page", none, [](Paged& c) { c[9] = "x"; }},
      {"marked and changed in one page", [](Paged& o) { o[8] = "!8"; }, [](Paged& c) { c[12] = "x"; }},
      {"grown by two pages", none, [](Paged& c) { for (int i = 0; i < 16; ++i) c.push_back("n"); }},
      {"shrunk", [](Paged& o) { o[3] = "!3"; }, [](Paged& c) { for (int i = 0; i < 10; ++i) c.pop_back(); }},
      {"moved", none, [](Paged& c) { std::rotate(c.begin(), c.begin() + 1, c.end()); }},
      {"one moved to the back", [](Paged& o) { o[30] = "!30"; }, [](Paged& c) { c.move(1, 33); }},
      {"one moved to the front", none, [](Paged& c) { c.move(29, 0); }},
      {"inserted at the front", none, [](Paged& c) { c.insert(c.begin(), "front"); }},
      {"erased in the middle", [](Paged& o) { o[2] = "!2"; }, [](Paged& c) { c.erase(c.begin() + 17); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Paged original = paged(34);
    c.before_copy(original);
    Paged copy = original;
    c.copy_edit(copy);
    std::vector<std::pair<std::size_t, bool>> walked, want;
    copy.for_each_chunk_unlike<PagedBang>(original, [&](std::size_t first, std::span<const std::string> chunk, bool shared) {
      EXPECT_EQ(chunk.data(), copy.chunk_of(first).data());
      walked.emplace_back(first, shared);
      return true;
    });
    for (std::size_t first : chunk_starts(copy)) {
      const bool shared = holds_chunk_anywhere(original, copy, first);
      const auto chunk = copy.chunk_of(first);
      const bool marked = std::any_of(chunk.begin(), chunk.end(), PagedBang{});
      if (!shared || marked) want.emplace_back(first, shared);
    }
    EXPECT_EQ(walked, want);
    // Asked again, the remembered marks give the same walk.
    std::size_t again = 0;
    copy.for_each_chunk_unlike<PagedBang>(original, [&](std::size_t, std::span<const std::string>, bool) {
      ++again;
      return true;
    });
    EXPECT_EQ(again, want.size());
    // The walk over chunks not shared visits those shares_element denies.
    std::vector<std::size_t> unshared, want_unshared;
    copy.for_each_chunk_not_shared(original, [&](std::size_t first, std::span<const std::string> chunk) {
      EXPECT_EQ(chunk.data(), copy.chunk_of(first).data());
      unshared.push_back(first);
    });
    for (std::size_t first : chunk_starts(copy))
      if (!copy.shares_element(original, first)) want_unshared.push_back(first);
    EXPECT_EQ(unshared, want_unshared);
  }
}

// Stamps and sole holding, across pages: a page shared with a copy is not
// held alone even when its chunk has one holder, and stamps follow the
// chunks a list takes for change.
TEST(ChunkedListTest, PagedStampsAndHolding) {
  Paged list = paged(30);
  ChunkStamps stamps;
  list.stamps_into(stamps);
  EXPECT_EQ(stamps.chunk_count(), 8u);
  for (std::size_t i = 0; i < 30; ++i) EXPECT_TRUE(list.holds_alone(i)) << i;
  {
    Paged copy = list;
    for (std::size_t i = 0; i < 30; ++i) EXPECT_FALSE(list.holds_alone(i)) << i;
    copy[20] = "x";
    for (std::size_t i = 0; i < 30; ++i) {
      EXPECT_EQ(copy.unchanged_since(stamps, i), i / 4 != 5) << i;
      EXPECT_TRUE(list.unchanged_since(stamps, i)) << i;
      // The copy's page of element 20 holds chunks still shared with the list.
      EXPECT_EQ(copy.holds_alone(i), i / 4 == 5) << i;
    }
  }
  for (std::size_t i = 0; i < 30; ++i) EXPECT_TRUE(list.holds_alone(i)) << i;
  list.pop_back();
  list.pop_back();
  // The emptied last chunk is gone; its page's other chunk keeps its stamp.
  EXPECT_FALSE(list.unchanged_since(stamps, 28));
  EXPECT_TRUE(list.unchanged_since(stamps, 27));
  list.stamps_into(stamps);
  EXPECT_EQ(stamps.chunk_count(), 7u);
  for (std::size_t i = 0; i < 28; ++i) EXPECT_TRUE(list.unchanged_since(stamps, i)) << i;
  EXPECT_FALSE(list.unchanged_since(stamps, 28));
}


// The chunks changed since stamps were taken, found page by page, are the
// ones unchanged_since denies, after each of the paged edits, made on a
// copy or on the list the stamps were taken of.
TEST(ChunkedListTest, PagedChangedChunksMatchTheStamps) {
  for (const PagedEdit& edit : kPagedEdits) {
    SCOPED_TRACE(edit.name);
    for (bool edit_copy : {true, false}) {
      Paged original = paged(30);
      ChunkStamps stamps;
      original.stamps_into(stamps);
      Paged copy = original;
      Paged& edited = edit_copy ? copy : original;
      edit.list(edited);
      for (const Paged* list : {&original, &copy}) {
        std::vector<std::size_t> walked, want;
        list->for_each_chunk_changed_since(stamps, [&](std::size_t first) { walked.push_back(first); });
        for (std::size_t first : chunk_starts(*list))
          if (!list->unchanged_since(stamps, first)) want.push_back(first);
        EXPECT_EQ(walked, want) << (list == &edited ? "edited" : "kept");
        // The same, counting a chunk wherever it now lies.
        walked.clear();
        want.clear();
        list->for_each_chunk_changed_since(stamps, [&](std::size_t first) { walked.push_back(first); },
                                           base::StampPlace::anywhere);
        for (std::size_t first : chunk_starts(*list))
          if (!list->unchanged_since(stamps, first, base::StampPlace::anywhere)) want.push_back(first);
        EXPECT_EQ(walked, want) << (list == &edited ? "edited" : "kept");
      }
    }
  }
}

// The elements of a vector after the same move.
std::vector<std::string> moved(std::vector<std::string> v, std::size_t from, std::size_t to) {
  const auto first = v.begin();
  if (from < to) std::rotate(first + from, first + from + 1, first + to + 1);
  else std::rotate(first + to, first + from, first + from + 1);
  return v;
}

// How many chunks of `list` the other list does not hold anywhere.
std::size_t chunks_not_held(const Paged& list, const Paged& other) {
  std::size_t count = 0;
  list.for_each_chunk_unlike<PagedBang>(other, [&](std::size_t, std::span<const std::string>, bool shared) {
    count += shared ? 0 : 1;
    return true;
  });
  return count;
}

// Moving one element, or inserting one, leaves it where a rotation (or a
// vector's insert) would, and takes at most the chunks it leaves and enters
// (one of them split) for change: every other chunk stays shared with the
// list it was copied from, wherever it now lies, and counts as unchanged
// since stamps taken before, wherever it lies; where it must keep its index,
// only the chunks before the first touched one are.
TEST(ChunkedListTest, MoveAndInsertTakeOnlyTheTouchedChunks) {
  struct Case {
    const char* name;
    std::size_t from;  // kInsert: an insertion at `to`
    std::size_t to;
  };
  constexpr std::size_t kInsert = static_cast<std::size_t>(-1);
  const Case cases[] = {
      {"last to first", 63, 0},      {"first to last", 0, 63},   {"within a chunk", 5, 6},
      {"across one page", 3, 12},    {"back across pages", 50, 9}, {"to the last place", 20, 63},
      {"insert at the front", kInsert, 0}, {"insert in the middle", kInsert, 37}, {"insert at the end", kInsert, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Paged original = paged(64);
    ChunkStamps stamps;
    original.stamps_into(stamps);
    Paged copy = original;
    std::vector<std::string> want = contents(original);
    if (c.from == kInsert) {
      copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(c.to), "new");
      want.insert(want.begin() + static_cast<std::ptrdiff_t>(c.to), "new");
    } else {
      copy.move(c.from, c.to);
      want = moved(want, c.from, c.to);
    }
    EXPECT_EQ(contents(copy), want);
    EXPECT_EQ(contents(original), contents(paged(64)));
    EXPECT_EQ(copy.total_digest(), recomputed(copy));
    EXPECT_LE(chunks_not_held(copy, original), 3u);
    std::size_t changed = 0;
    copy.for_each_chunk_changed_since(stamps, [&](std::size_t) { ++changed; }, base::StampPlace::anywhere);
    EXPECT_LE(changed, 3u);
    const std::size_t touched = c.from == kInsert ? c.to : std::min(c.from, c.to);
    for (std::size_t i = 0; i < copy.size(); ++i)
      if (copy.chunk_start(i) + 4 <= touched) {
        EXPECT_TRUE(copy.unchanged_since(stamps, i)) << i;
      }
  }
}

// Inserting at the front again and again splits the first chunk and then
// the first page, each insertion taking one or two chunks for change.
TEST(ChunkedListTest, RepeatedFrontInsertionsSplitChunksAndPages) {
  Paged list = paged(20);
  std::vector<std::string> want = contents(list);
  for (int k = 0; k < 40; ++k) {
    const Paged before = list;
    list.insert(list.begin(), "f" + std::to_string(k));
    want.insert(want.begin(), "f" + std::to_string(k));
    ASSERT_EQ(contents(list), want) << k;
    EXPECT_LE(chunks_not_held(list, before), 2u) << k;
    EXPECT_EQ(list.total_digest(), recomputed(list)) << k;
  }
  for (std::size_t first : chunk_starts(list)) EXPECT_LE(list.chunk_of(first).size(), 4u) << first;
}

// A long run of mixed edits, each on a copy of the list before it, agrees
// after every step with a vector edited alike and with recomputations of
// what the list keeps: the folded digest, the common start and end with the list
// before, the chunks not shared at one place and the chunks changed since
// stamps taken before.
TEST(ChunkedListTest, MixedEditsAgreeWithARecomputation) {
  std::uint32_t seed = 12345;
  auto next = [&](std::size_t bound) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::size_t>((seed >> 8) % bound);
  };
  Paged list = paged(37);
  std::vector<std::string> want = contents(list);
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const Paged before = list;
    const std::vector<std::string> want_before = want;
    ChunkStamps stamps;
    before.stamps_into(stamps);
    const std::string item = "e" + std::to_string(step);
    switch (want.empty() ? 0 : next(5)) {
      case 0: {
        const std::size_t at = next(want.size() + 1);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), item);
        want.insert(want.begin() + static_cast<std::ptrdiff_t>(at), item);
        break;
      }
      case 1: {
        const std::size_t at = next(want.size());
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
        want.erase(want.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      }
      case 2: {
        const std::size_t from = next(want.size()), to = next(want.size());
        list.move(from, to);
        want = moved(want, from, to);
        break;
      }
      case 3:
        list[next(want.size())] = item;
        want = contents(list);
        break;
      default:
        list.push_back(item);
        want.push_back(item);
    }
    ASSERT_EQ(contents(list), want);
    ASSERT_EQ(contents(before), want_before);
    EXPECT_EQ(list.total_digest(), recomputed(list));
    std::size_t prefix = 0;
    while (prefix < want.size() && prefix < want_before.size() && want[prefix] == want_before[prefix]) ++prefix;
    EXPECT_EQ(list.common_prefix(before), prefix);
    std::size_t suffix = 0;
    while (suffix < want.size() && suffix < want_before.size() &&
           want[want.size() - 1 - suffix] == want_before[want_before.size() - 1 - suffix])
      ++suffix;
    EXPECT_EQ(list.common_suffix(before, want.size()), suffix);
    EXPECT_EQ(before.common_suffix(list, want.size()), suffix);
    std::vector<std::size_t> unshared, want_unshared, changed, want_changed;
    list.for_each_chunk_not_shared(before, [&](std::size_t first, std::span<const std::string>) { unshared.push_back(first); });
    list.for_each_chunk_changed_since(stamps, [&](std::size_t first) { changed.push_back(first); });
    for (std::size_t first : chunk_starts(list)) {
      EXPECT_LE(list.chunk_of(first).size(), 4u);
      if (!list.shares_element(before, first)) want_unshared.push_back(first);
      if (!list.unchanged_since(stamps, first)) want_changed.push_back(first);
    }
    EXPECT_EQ(unshared, want_unshared);
    EXPECT_EQ(changed, want_changed);
    // The records the two lists share one by one, from each chunk start
    // against the same place and a place either way, are those at one
    // address in both; a page both start at one place is such a run.
    const Paged& now = list;
    for (std::size_t first : chunk_starts(list))
      for (std::size_t j : {first, first + 1, first == 0 ? std::size_t{0} : first - 1}) {
        std::size_t same = 0;
        while (first + same < now.size() && j + same < before.size() && &now[first + same] == &before[j + same])
          ++same;
        EXPECT_EQ(now.shared_run(before, first, j, now.size()), same) << first << " " << j;
        EXPECT_EQ(now.shared_run(before, first, j, 3), std::min<std::size_t>(same, 3)) << first << " " << j;
        const std::size_t page = now.shared_page(before, first, j);
        EXPECT_LE(page, same) << first << " " << j;
      }
  }
}

// A list grown at its end holds pages of eight elements here. A page shared
// at one place is told from its first element only; a page's mark and folded
// digest answer for its chunks.
TEST(ChunkedListTest, PagesAnswerForTheirChunks) {
  const Paged original = paged(30);
  Paged list = original;
  list[13] = "!13";
  list.push_back("30");
  struct Case {
    std::size_t i, j;
    std::size_t page;  // what shared_page gives
  };
  const std::vector<Case> cases = {
      {0, 0, 8},   // the first page, untouched
      {16, 16, 8}, // a later one
      {8, 8, 0},   // the page the change took
      {24, 24, 0}, // the last page, grown
      {1, 1, 0},   // not the first of a page
      {0, 16, 0},  // two different pages
      {16, 17, 0}, // at another place
      {40, 16, 0}, // past the end
  };
  for (const Case& c : cases) EXPECT_EQ(list.shared_page(original, c.i, c.j), c.page) << c.i << " " << c.j;
  const Paged& now = list;
  for (std::size_t i = 0; i < now.size(); ++i) {
    EXPECT_EQ(now.page_marked_at<PagedBang>(i), i / 8 == 1) << i;
    FoldedLength::Value want;
    for (std::size_t k = i / 8 * 8; k < std::min<std::size_t>(i / 8 * 8 + 8, now.size()); ++k) {
      want.total += now[k].size();
      ++want.count;
    }
    EXPECT_EQ(*now.page_digest_at(i), want) << i;
  }
  EXPECT_FALSE(original.page_marked_at<PagedBang>(13));
}

// The slide names digest folded over a page holds every name of its chunks
// and rules out exactly the names whose bit none of them sets; a chunk's
// rules out every name it does not hold.
TEST(ChunkedListTest, FoldedSlideNamesHoldEveryNameOfThePage) {
  auto name = [](std::size_t i) { return "/ppt/slides/slide" + std::to_string(i + 1) + ".xml"; };
  SlideList built;
  for (std::size_t i = 0; i < 600; ++i) {
    SlideEntry entry;
    entry.part_name = name(i);
    built.push_back(std::move(entry));
  }
  const SlideList& slides = built;
  for (std::size_t i = 0; i < slides.size(); ++i) {
    const std::uint64_t hash = PackageChanges::name_hash(slides[i].part_name);
    EXPECT_TRUE(slides.page_digest_at(i)->may_hold(hash)) << i;
    EXPECT_TRUE(slides.digest_at(i)->may_hold(hash)) << i;
  }
  const auto first_page = slides.page_digest_at(0);
  const auto first_chunk = slides.digest_at(0);
  for (std::size_t other = SlideList::page_size; other < slides.size(); ++other) {
    const std::uint64_t hash = PackageChanges::name_hash(name(other));
    bool bit_set = false;
    for (std::size_t i = 0; i < SlideList::page_size; ++i)
      bit_set = bit_set || SlideNamesDigest::filter_bit(PackageChanges::name_hash(name(i))) ==
                               SlideNamesDigest::filter_bit(hash);
    EXPECT_EQ(first_page->may_hold(hash), bit_set) << other;
    EXPECT_FALSE(first_chunk->may_hold(hash)) << other;
  }
  EXPECT_FALSE(slides.total_digest().any_comments);
}

}  // namespace
}  // namespace chunked_list_test
}  // namespace kavlo::engine
