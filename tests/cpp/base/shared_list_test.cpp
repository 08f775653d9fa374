// The copy-on-write list: copies share storage, a change through one copy
// never shows through another, and it reads and writes like a vector.
#include "base/shared_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kavlo::base {
namespace {

using List = SharedList<std::string>;

// The items of a list, as a vector to compare.
std::vector<std::string> items(const List& l) { return {l.begin(), l.end()}; }

TEST(SharedList, EmptyHoldsNothing) {
  List l;
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(l.size(), 0u);
  EXPECT_EQ(std::as_const(l).begin(), std::as_const(l).end());
  EXPECT_TRUE(l.same(List(std::vector<std::string>{})));
  EXPECT_EQ(l, List{});
}

TEST(SharedList, CopiesShareUntilOneChanges) {
  List a{"x", "y"};
  List b = a;
  EXPECT_TRUE(a.same(b));
  b.push_back("z");
  EXPECT_FALSE(a.same(b));
  EXPECT_EQ(items(a), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(items(b), (std::vector<std::string>{"x", "y", "z"}));
  List c = a;
  c[0] = "changed";
  EXPECT_EQ(a[0], "x");
  EXPECT_EQ(c[0], "changed");
}

// A function that fills a list through a non-const reference changes that
// list only, and one that reads a `std::span` reads the shared storage.
TEST(SharedList, FillingChangesOneListAndReadersTheSharedOne) {
  List a{"x"};
  List b = a;
  auto fill = [](List& l) { l.push_back("filled"); };
  fill(b);
  EXPECT_EQ(a.view().size(), 1u);
  EXPECT_EQ(a, (std::vector<std::string>{"x"}));
  EXPECT_EQ(b, (std::vector<std::string>{"x", "filled"}));
  List c = a;
  auto first = [](std::span<const std::string> v) { return v.data(); };
  EXPECT_EQ(first(c), a.view().data());
  EXPECT_EQ(c.storage(), a.storage());
  EXPECT_EQ(List{}.storage(), nullptr);
  List empty;
  fill(empty);
  EXPECT_EQ(empty.size(), 1u);
}

// Growing past the room held, and adding an item of the list itself, give
// what a vector gives; a reserved list keeps its items where they are
// while it grows within its room.
TEST(SharedList, GrowingAndAddingOwnItemsMatchAVector) {
  struct Case {
    const char* name;
    void (*edit)(List&);
    void (*expected)(std::vector<std::string>&);
  };
  const Case cases[] = {
      {"push own first past the room",
       [](List& l) {
         for (int i = 0; i < 9; ++i) l.push_back(l[0]);
       },
       [](std::vector<std::string>& v) {
         for (int i = 0; i < 9; ++i) v.push_back(v[0]);
       }},
      {"emplace own last", [](List& l) { l.emplace_back(std::as_const(l).back()); },
       [](std::vector<std::string>& v) { v.emplace_back(v.back()); }},
      {"insert own item at the front", [](List& l) { l.insert(std::as_const(l).begin(), std::as_const(l)[2]); },
       [](std::vector<std::string>& v) { v.insert(v.begin(), std::string(v[2])); }},
      {"insert at the end", [](List& l) { l.insert(std::as_const(l).end(), "end"); },
       [](std::vector<std::string>& v) { v.insert(v.end(), "end"); }},
      {"erase nothing", [](List& l) { l.erase(std::as_const(l).begin() + 1, std::as_const(l).begin() + 1); },
       [](std::vector<std::string>&) {}},
      {"erase all then refill",
       [](List& l) {
         l.erase(std::as_const(l).begin(), std::as_const(l).end());
         l.push_back("again");
       },
       [](std::vector<std::string>& v) { v = {"again"}; }},
  };
  const std::vector<std::string> start{"a long item that is not held inline", "b", "c"};
  for (const Case& c : cases) {
    for (const bool shared : {false, true}) {
      List list(start);
      const List other = shared ? list : List{};
      c.edit(list);
      std::vector<std::string> want = start;
      c.expected(want);
      EXPECT_EQ(list, want) << c.name << (shared ? " (shared)" : "");
      if (shared) {
        EXPECT_EQ(other, start) << c.name;
      }
    }
  }
  List reserved;
  reserved.reserve(8);
  reserved.push_back("first");
  const std::string* at = &std::as_const(reserved)[0];
  for (int i = 0; i < 7; ++i) reserved.emplace_back(2, 'x');
  EXPECT_EQ(&std::as_const(reserved)[0], at);
  EXPECT_EQ(reserved.size(), 8u);
}

// Each edit, made on a copy that shares its storage, leaves the original
// alone and gives the result a vector would.
TEST(SharedList, EditsOnASharedCopyMatchAVector) {
  const std::vector<std::string> start{"a", "b", "c", "d"};
  struct Case {
    const char* name;
    void (*edit)(List&);
    void (*expected)(std::vector<std::string>&);
  };
  const Case cases[] = {
      {"erase found", [](List& l) { l.erase(std::find(l.begin(), l.end(), "b")); },
       [](std::vector<std::string>& v) { v.erase(v.begin() + 1); }},
      {"erase range", [](List& l) { l.erase(l.begin() + 1, l.begin() + 3); },
       [](std::vector<std::string>& v) { v.erase(v.begin() + 1, v.begin() + 3); }},
      {"insert", [](List& l) { l.insert(std::as_const(l).begin() + 2, "new"); },
       [](std::vector<std::string>& v) { v.insert(v.begin() + 2, "new"); }},
      {"change through iterator", [](List& l) { *std::find(l.begin(), l.end(), "c") = "C"; },
       [](std::vector<std::string>& v) { v[2] = "C"; }},
      {"emplace", [](List& l) { l.emplace_back(3, 'e'); }, [](std::vector<std::string>& v) { v.emplace_back(3, 'e'); }},
      {"clear", [](List& l) { l.clear(); }, [](std::vector<std::string>& v) { v.clear(); }},
      {"back", [](List& l) { l.back() = "D"; }, [](std::vector<std::string>& v) { v.back() = "D"; }},
  };
  for (const Case& c : cases) {
    const List original(start);
    List copy = original;
    c.edit(copy);
    std::vector<std::string> want = start;
    c.expected(want);
    EXPECT_EQ(items(copy), want) << c.name;
    EXPECT_EQ(items(original), start) << c.name;
    EXPECT_EQ(copy, want) << c.name;
  }
}

// A copy that grows takes room for its own items, not twice the room of
// the block it shared: copying a record and adding one item, again and
// again, keeps the room in step with the items.
TEST(SharedList, GrowingACopyTakesRoomByItsSize) {
  List list{"a", "b", "c", "d", "e"};
  for (int generation = 0; generation < 60; ++generation) {
    List copy = list;
    copy.push_back("x");
    ASSERT_LE(copy.capacity(), 2 * copy.size() + 4) << "generation " << generation;
    EXPECT_EQ(list.size() + 1, copy.size());
    list = std::move(copy);
  }
  EXPECT_EQ(list.size(), 65u);
  // A list growing alone still doubles its room, so adding stays cheap.
  List alone;
  std::size_t grown = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::size_t before = alone.capacity();
    alone.push_back("y");
    if (alone.capacity() != before) ++grown;
  }
  EXPECT_LE(grown, 10u);
}

TEST(SharedList, EqualityComparesItems) {
  const List a{"p", "q"};
  const List b(std::vector<std::string>{"p", "q"});
  EXPECT_FALSE(a.same(b));
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a == List{"p"});
  EXPECT_FALSE(a == List{});
}

TEST(SharedList, RangeForOverConstSharesStorage) {
  const List a{"x", "y", "z"};
  const List b = a;
  std::string joined;
  for (const std::string& s : b) joined += s;
  EXPECT_EQ(joined, "xyz");
  EXPECT_TRUE(a.same(b));
}

TEST(SharedList, EraseIfMatchesAVectorAndKeepsSharingWhenNothingGoes) {
  struct Case {
    std::vector<std::string> items;
    std::string drop;
  };
  const Case cases[] = {
      {{}, "x"}, {{"a", "b"}, "x"}, {{"a", "x", "b", "x"}, "x"}, {{"x"}, "x"}, {{"x", "x", "a"}, "x"},
  };
  for (const Case& c : cases) {
    const List original(c.items);
    List copy = original;
    const std::size_t removed = erase_if(copy, [&](const std::string& s) { return s == c.drop; });
    std::vector<std::string> expected = c.items;
    const std::size_t expected_removed = std::erase_if(expected, [&](const std::string& s) { return s == c.drop; });
    EXPECT_EQ(removed, expected_removed);
    EXPECT_EQ(copy, expected);
    EXPECT_EQ(original, c.items);
    if (expected_removed == 0) {
      EXPECT_TRUE(copy.same(original));
    }
  }
}

}  // namespace
}  // namespace kavlo::base
