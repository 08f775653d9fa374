// The folded map's copy-on-write by chunks: copies stay independent, a
// change copies one chunk, and lookups, order and equality behave as one
// flat map would; a marked map's walks read only what changed.
#include "opc/folded_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "opc/package.h"

namespace kavlo::opc {
namespace folded_map_test {
namespace {

using Map = FoldedMap<int, PartNameFold>;
using Model = std::map<std::string, int>;  // exact key -> value

std::string name_of(int i) { return "/ppt/slides/slide" + std::to_string(i) + ".xml"; }

Model model_of(const Map& map) {
  Model out;
  map.for_each([&](const Map::Entry& e) { out.emplace(e.key, e.value); });
  return out;
}

std::set<const void*> chunk_identities(const Map& map) {
  std::set<const void*> out;
  map.for_each_chunk([&](const auto& chunk, const auto&) { out.insert(chunk.get()); });
  return out;
}

Map filled(int count) {
  Map map;
  for (int i = 0; i < count; ++i) map.insert_exact(name_of(i), i);
  return map;
}

TEST(FoldedMapChunks, AChangeAfterACopyCopiesOneChunk) {
  Map original = filled(5000);
  const std::set<const void*> before = chunk_identities(original);
  ASSERT_GT(before.size(), 16u);

  Map copy = original;
  EXPECT_EQ(chunk_identities(copy), before);
  copy.assign("/PPT/slides/slide42.xml", -1);

  std::set<const void*> after = chunk_identities(copy);
  std::size_t fresh = 0;
  for (const void* c : after) fresh += before.contains(c) ? 0 : 1;
  EXPECT_EQ(fresh, 1u);
  EXPECT_EQ(original.find(name_of(42))->value, 42);
  EXPECT_EQ(copy.find(name_of(42))->value, -1);
  EXPECT_EQ(copy.find(name_of(42))->key, name_of(42));
  EXPECT_EQ(chunk_identities(original), before);
}

TEST(FoldedMapChunks, UnsharedGroupsHoldWhatChanged) {
  Map original = filled(3000);
  Map copy = original;
  copy.assign(name_of(7), 700);
  copy.take(name_of(8));
  copy.insert_exact("/ppt/slides/SLIDE9.xml", 9);

  std::map<std::string, std::pair<std::size_t, std::size_t>> seen;  // folded -> (sizes in a, b)
  Map::visit_unshared_groups(original, copy, [&](const std::string& folded, const auto* a, const auto* b) {
    seen[folded] = {a ? a->size() : 0, b ? b->size() : 0};
  });
  EXPECT_LT(seen.size(), 200u);  // a few chunks, not the map
  EXPECT_EQ(seen.at(name_of(7)), std::make_pair(std::size_t{1}, std::size_t{1}));
  EXPECT_EQ(seen.at(name_of(8)), std::make_pair(std::size_t{1}, std::size_t{0}));
  EXPECT_EQ(seen.at(name_of(9)), std::make_pair(std::size_t{1}, std::size_t{2}));
  Map::visit_unshared_groups(original, original, [](const auto&, const auto*, const auto*) {
    ADD_FAILURE() << "a map shares everything with itself";
  });
}

// Folded key -> the exact keys of its group, smallest first.
std::map<std::string, std::vector<std::string>> groups_of(const Map& map) {
  std::map<std::string, std::vector<std::string>> out;
  map.for_each([&](const Map::Entry& e) { out[PartNameFold{}(e.key)].push_back(e.key); });
  for (auto& [folded, keys] : out) std::sort(keys.begin(), keys.end());
  return out;
}

std::vector<std::string> keys_of(const Map::Group* group) {
  std::vector<std::string> out;
  if (group != nullptr)
    for (const auto& e : *group) out.push_back(e.key);
  return out;
}

// Maps spread over different numbers of chunks share none: every group of
// either is visited once, paired with the other map's group of its key.
TEST(FoldedMapChunks, MapsSpreadDifferentlyShowEveryGroupOnce) {
  struct Case {
    const char* what;
    int before;  // entries of the smaller map
    int after;   // entries of the copy grown from it
    bool edit;   // the copy also changes, removes and adds a key folding alike
  };
  const Case cases[] = {
      {"empty against grown", 0, 40, false},
      {"grown from a few", 10, 1000, false},
      {"grown and edited", 10, 1000, true},
      {"large grown once more", 2048, 2100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Map small = filled(c.before);
    Map grown = small;
    for (int i = c.before; i < c.after; ++i) grown.insert_exact(name_of(i), i);
    if (c.edit) {
      grown.assign(name_of(3), -3);
      grown.take(name_of(4));
      grown.insert_exact("/ppt/slides/SLIDE5.xml", 5);
    }
    const auto left = groups_of(small);
    const auto right = groups_of(grown);
    std::map<std::string, int> visits;
    auto check = [&](const std::string& folded, const Map::Group* a, const Map::Group* b) {
      ++visits[folded];
      auto l = left.find(folded);
      auto r = right.find(folded);
      EXPECT_EQ(keys_of(a), l == left.end() ? std::vector<std::string>{} : l->second) << folded;
      EXPECT_EQ(keys_of(b), r == right.end() ? std::vector<std::string>{} : r->second) << folded;
    };
    Map::visit_unshared_groups(small, grown, check);
    std::set<std::string> every;
    for (const auto& [folded, keys] : left) every.insert(folded);
    for (const auto& [folded, keys] : right) every.insert(folded);
    EXPECT_EQ(visits.size(), every.size());
    for (const auto& [folded, n] : visits) EXPECT_EQ(n, 1) << folded;
    // The other way round too.
    visits.clear();
    Map::visit_unshared_groups(grown, small, [&](const std::string& folded, const Map::Group* a, const Map::Group* b) {
      check(folded, b, a);
    });
    EXPECT_EQ(visits.size(), every.size());
  }
}

TEST(FoldedMapChunks, EqualContentComparesEqualHoweverSpread) {
  Map small = filled(10);
  Map grown = small;
  for (int i = 10; i < 1000; ++i) grown.insert_exact(name_of(i), i);
  for (int i = 10; i < 1000; ++i) grown.take(name_of(i));
  EXPECT_EQ(small, grown);
  grown.assign(name_of(3), 0);
  EXPECT_NE(small, grown);
}

// Random edits on a map, its copies and a plain model of each: every copy
// keeps what it held when it was taken, whatever happens to the others.
TEST(FoldedMapChunks, CopiesStayIndependentThroughRandomEdits) {
  std::mt19937 random(7);
  std::vector<std::pair<Map, Model>> kept;
  Map map;
  Model model;
  auto key_of = [&](int i) {
    std::string key = name_of(i % 400);
    if (i % 3 == 0) key[1] = 'P';  // folds like the lower-case key
    return key;
  };
  for (int step = 0; step < 6000; ++step) {
    const int i = static_cast<int>(random() % 1200);
    const std::string key = key_of(i);
    switch (random() % 5) {
      case 0:
        map.insert_exact(key, step);
        model[key] = step;
        break;
      case 1: {
        auto& e = map.assign(key, step);
        model[e.key] = step;
        break;
      }
      case 2:
        if (auto e = map.take(key)) {
          EXPECT_EQ(model.at(e->key), e->value);
          model.erase(e->key);
        }
        break;
      case 3:
        if (map.erase_exact(key)) model.erase(key);
        break;
      case 4:
        for (const auto& e : map.take_all(key)) {
          EXPECT_EQ(model.at(e.key), e.value);
          model.erase(e.key);
        }
        break;
    }
    ASSERT_EQ(map.size(), model.size());
    if (step % 500 == 0) kept.emplace_back(map, model);
  }
  EXPECT_EQ(model_of(map), model);
  for (const auto& [copy, expected] : kept) {
    EXPECT_EQ(copy.size(), expected.size());
    EXPECT_EQ(model_of(copy), expected);
    for (const auto& [key, value] : expected) {
      const auto* e = copy.find_exact(key);
      ASSERT_NE(e, nullptr) << key;
      EXPECT_EQ(e->value, value);
    }
  }
}

// A map spread over several pages of chunk pointers, copied and changed in
// one chunk, still shares the other pages with the original; every way of
// changing the copy next (growing it over more chunks, changing entries in
// the shared pages, removing) leaves the original as it was.
TEST(FoldedMapChunks, ACopySharingPagesOfItsDirectoryChangesAlone) {
  const int kCount = 8192;  // one more key spreads the map over more chunks
  const Map original = filled(kCount);
  const Model expected = model_of(original);
  struct Case {
    const char* what;
    std::function<void(Map&)> edit;
  };
  const Case cases[] = {
      {"grown", [](Map& m) { m.insert_exact(name_of(kCount), -1); }},
      {"grown by many", [](Map& m) { for (int i = 0; i < 3000; ++i) m.assign(name_of(kCount + i), -i); }},
      {"every value changed", [](Map& m) { m.for_each_mut([](Map::Entry& e) { e.value = -e.value; }); }},
      {"entries removed", [](Map& m) { for (int i = 0; i < kCount; i += 7) m.take(name_of(i)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Map copy = original;
    copy.assign(name_of(0), -1);
    c.edit(copy);
    EXPECT_EQ(model_of(original), expected);
    for (int i = 0; i < kCount; i += 97) {
      ASSERT_NE(original.find(name_of(i)), nullptr);
      EXPECT_EQ(original.find(name_of(i))->value, i);
    }
    EXPECT_NE(model_of(copy), expected);
  }
}

// Replacing a value in a chunk another map shares gives the new value to
// the one entry replaced; the keys that fold alike beside it and the other
// map keep theirs.
TEST(FoldedMapChunks, ReplacingInASharedChunkTouchesOneEntry) {
  using Texts = FoldedMap<std::string, PartNameFold>;
  struct Row {
    const char* label;
    void (*replace)(Texts&);
    const char* key;  // the entry that changes
  };
  const std::vector<Row> rows = {
      {"assign to the smallest key", [](Texts& m) { m.assign("/ppt/SLIDES/slide7.xml", "new"); },
       "/ppt/SLIDES/slide7.xml"},
      {"assign through a folded name", [](Texts& m) { m.assign("/PPT/SLIDES/SLIDE7.XML", "new"); },
       "/ppt/SLIDES/slide7.xml"},
      {"exact key beside a smaller one", [](Texts& m) { m.insert_exact("/ppt/slides/slide7.xml", "new"); },
       "/ppt/slides/slide7.xml"},
      {"exact key alone", [](Texts& m) { m.insert_exact("/ppt/slides/slide8.xml", "new"); },
       "/ppt/slides/slide8.xml"},
  };
  Texts original;
  for (int i = 0; i < 2000; ++i) original.insert_exact(name_of(i), "value " + std::to_string(i) + std::string(20, 'x'));
  original.insert_exact("/ppt/SLIDES/slide7.xml", "upper");
  const std::map<std::string, std::string> before = [&] {
    std::map<std::string, std::string> out;
    original.for_each([&](const Texts::Entry& e) { out.emplace(e.key, e.value); });
    return out;
  }();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Texts copy = original;
    row.replace(copy);
    std::map<std::string, std::string> expected = before;
    expected[row.key] = "new";
    std::map<std::string, std::string> now, kept;
    copy.for_each([&](const Texts::Entry& e) { now.emplace(e.key, e.value); });
    original.for_each([&](const Texts::Entry& e) { kept.emplace(e.key, e.value); });
    EXPECT_EQ(now, expected);
    EXPECT_EQ(kept, before);
    EXPECT_EQ(copy.size(), original.size());
    EXPECT_EQ(copy.find(name_of(7))->key, "/ppt/SLIDES/slide7.xml");
  }
}

TEST(FoldedMapChunks, SortedAndSmallestKeyRulesHoldAcrossChunks) {
  Map map = filled(2000);
  map.insert_exact("/PPT/slides/slide5.xml", -5);
  const auto sorted = map.sorted();
  ASSERT_EQ(sorted.size(), 2001u);
  for (std::size_t i = 1; i < sorted.size(); ++i) EXPECT_LT(sorted[i - 1]->key, sorted[i]->key);
  EXPECT_EQ(map.find(name_of(5))->key, "/PPT/slides/slide5.xml");
  EXPECT_EQ(map.first_folded_duplicate(), name_of(5));
  EXPECT_EQ(map.matches("/ppt/SLIDES/slide5.xml").size(), 2u);
}

// A group holds its one entry in itself and moves to a list at the second:
// keys that fold alike, stored and removed in any order, are matched
// smallest first at every step, and a copy taken on the way keeps its own.
TEST(FoldedMapGroups, KeysFoldingAlikeKeepTheirOrderThroughEveryChange) {
  const std::vector<std::string> keys = {"/ppt/a.xml", "/PPT/a.xml", "/Ppt/A.xml", "/ppT/a.XML"};
  struct Case {
    std::vector<int> stored;   // indexes into keys, in the order stored
    std::vector<int> removed;  // then removed by exact key, in this order
  };
  const std::vector<Case> cases = {
      {{0}, {0}},
      {{0, 1}, {0, 1}},
      {{1, 0}, {1, 0}},
      {{2, 0, 3, 1}, {3, 0, 2, 1}},
      {{3, 2, 1, 0}, {0, 1, 2, 3}},
      {{0, 2, 1}, {2, 1, 0}},
      {{1, 0, 1, 0}, {0, 1}},  // storing a key again replaces its value
  };
  for (const Case& c : cases) {
    Map map;
    std::map<std::string, int> model;
    std::vector<std::pair<Map, std::map<std::string, int>>> kept;
    auto check = [&](const Map& m, const std::map<std::string, int>& expected) {
      const auto found = m.matches("/ppt/a.xml");
      ASSERT_EQ(found.size(), expected.size());
      auto it = expected.begin();
      for (const auto& e : found) {
        EXPECT_EQ(e.key, it->first);
        EXPECT_EQ(e.value, it->second);
        ++it;
      }
      EXPECT_EQ(m.size(), expected.size());
      if (!expected.empty()) EXPECT_EQ(m.find("/PPT/A.XML")->key, expected.begin()->first);
      else EXPECT_EQ(m.find("/PPT/A.XML"), nullptr);
    };
    int step = 0;
    for (int k : c.stored) {
      map.insert_exact(keys[k], ++step);
      model[keys[k]] = step;
      check(map, model);
      kept.emplace_back(map, model);
    }
    for (int k : c.removed) {
      EXPECT_TRUE(map.erase_exact(keys[k]));
      model.erase(keys[k]);
      check(map, model);
      kept.emplace_back(map, model);
    }
    for (const auto& [copy, expected] : kept) check(copy, expected);
    // Taking every match gives them smallest first and leaves none.
    Map full;
    for (int k : c.stored) full.insert_exact(keys[k], k);
    std::set<std::string> stored;
    for (int k : c.stored) stored.insert(keys[k]);
    const Map before = full;
    const auto taken = full.take_all("/ppt/a.xml");
    ASSERT_EQ(taken.size(), stored.size());
    EXPECT_TRUE(std::equal(taken.begin(), taken.end(), stored.begin(),
                           [](const Map::Entry& e, const std::string& key) { return e.key == key; }));
    EXPECT_TRUE(full.empty());
    EXPECT_EQ(before.matches("/ppt/a.xml").size(), stored.size());
  }
}

// A mark that counts the values it reads; negative values are marked.
struct CountingMark {
  static inline std::size_t reads = 0;
  bool operator()(int value) const {
    ++reads;
    return value < 0;
  }
};
using MarkedMap = FoldedMap<int, PartNameFold, CountingMark>;

std::set<std::string> marked_keys(const MarkedMap& map) {
  std::set<std::string> out;
  map.for_each_marked([&](const MarkedMap::Entry& e) { out.insert(e.key); });
  return out;
}

// Reads of the mark by one walk of `map`, with the keys it visited.
std::pair<std::set<std::string>, std::size_t> walk(const MarkedMap& map) {
  CountingMark::reads = 0;
  std::set<std::string> keys = marked_keys(map);
  return {std::move(keys), CountingMark::reads};
}

TEST(FoldedMapMarks, AWalkReadsOnlyWhatChangedSinceTheLast) {
  MarkedMap map;
  for (int i = 0; i < 5000; ++i) map.insert_exact(name_of(i), i);
  using Keys = std::set<std::string>;

  EXPECT_EQ(walk(map), std::make_pair(Keys{}, std::size_t{5000}));  // the first walk reads every value
  EXPECT_EQ(walk(map), std::make_pair(Keys{}, std::size_t{0}));     // then nothing, until a change

  map.assign(name_of(42), -1);
  auto [keys, reads] = walk(map);
  EXPECT_EQ(keys, Keys{name_of(42)});
  EXPECT_GT(reads, 0u);
  EXPECT_LT(reads, 100u);  // the changed chunk alone
  EXPECT_EQ(walk(map).first, Keys{name_of(42)});

  // Copies share what their chunks remember; a change of one is not seen
  // by the other.
  MarkedMap copy = map;
  copy.take(name_of(42));
  copy.insert_exact("/PPT/slides/slide7.xml", -7);
  EXPECT_EQ(walk(copy).first, Keys{"/PPT/slides/slide7.xml"});
  EXPECT_EQ(walk(map).first, Keys{name_of(42)});

  // Every way of changing a value in place is seen by the next walk.
  map.find(name_of(42))->value = 1;
  EXPECT_EQ(walk(map).first, Keys{});
  map.find_or_insert(name_of(9)).value = -9;
  EXPECT_EQ(walk(map).first, Keys{name_of(9)});
  map.for_each_mut([](MarkedMap::Entry& e) { e.value = e.key == name_of(3) ? -3 : 0; });
  EXPECT_EQ(walk(map).first, Keys{name_of(3)});
  map.insert_exact(name_of(3), 3);
  map.erase_exact(name_of(4));
  EXPECT_EQ(walk(map).first, Keys{});
  // A map grown over more chunks remembers nothing of the old ones.
  MarkedMap small;
  small.insert_exact(name_of(1), -1);
  EXPECT_EQ(walk(small).first, Keys{name_of(1)});
  for (int i = 2; i < 3000; ++i) small.insert_exact(name_of(i), i == 2999 ? -1 : i);
  EXPECT_EQ(walk(small).first, (Keys{name_of(1), name_of(2999)}));
}

// Once a walk found no marked entry, the map reads only the chunks changed
// since; through random changes along a chain of copies (each changed and
// walked in turn, as a staged edit and its publication are), every walk
// finds what a look at every value finds, and a map whose walks found
// nothing marked reads few values.
TEST(FoldedMapMarks, WalksAfterAnUnmarkedOneFollowEveryChange) {
  std::mt19937 random(11);
  MarkedMap map;
  for (int i = 0; i < 4000; ++i) map.insert_exact(name_of(i), i);
  EXPECT_EQ(walk(map).first, std::set<std::string>{});
  std::vector<MarkedMap> kept;  // earlier copies, which must not change
  std::vector<std::set<std::string>> kept_marked;
  for (int step = 0; step < 400; ++step) {
    MarkedMap next = map;
    const int changes = 1 + static_cast<int>(random() % (step % 50 == 0 ? 60 : 3));
    for (int k = 0; k < changes; ++k) {
      const int i = static_cast<int>(random() % 4500);
      switch (random() % 5) {
        case 0: next.assign(name_of(i), -i - 1); break;  // marked
        case 1: next.assign(name_of(i), i); break;       // unmarked
        case 2: next.take(name_of(i)); break;
        case 3: {
          auto e = next.take(name_of(i));
          if (e) next.insert_exact(name_of(i + 10000), e->value);  // renamed
          break;
        }
        default:
          if (auto* e = next.find(name_of(i))) e->value = -e->value;
      }
    }
    std::set<std::string> expected;
    next.for_each([&](const MarkedMap::Entry& e) {
      if (e.value < 0) expected.insert(e.key);
    });
    const auto [found, reads] = walk(next);
    ASSERT_EQ(found, expected) << "step " << step;
    if (expected.empty() && changes <= 3) {
      EXPECT_EQ(walk(next).second, 0u);
    }
    if (step % 40 == 0) {
      kept.push_back(map);
      kept_marked.push_back(marked_keys(map));
    }
    map = std::move(next);
  }
  for (std::size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(marked_keys(kept[k]), kept_marked[k]);
}

// A digest that counts the times it is made and sums the values.
int digests_made = 0;
struct SumDigest {
  using Value = long;
  template <class Chunk>
  Value operator()(const Chunk& chunk) const {
    ++digests_made;
    long sum = 0;
    for (const auto& [folded, group] : chunk)
      for (const auto& e : group) sum += e.value;
    return sum;
  }
};
using DigestedMap = FoldedMap<int, PartNameFold, void, SumDigest>;

long digest_total(const DigestedMap& map) {
  long total = 0;
  map.for_each_digest([&](long sum) { total += sum; });
  return total;
}

// Digests are made once per chunk and shared with the chunk: a walk after a
// change makes only the changed chunks' digests again, in the changed map
// alone, and every walk gives what the entries give.
TEST(FoldedMapDigests, AWalkMakesOnlyTheChangedChunksDigests) {
  DigestedMap map;
  long expected = 0;
  for (int i = 0; i < 3000; ++i) {
    map.insert_exact(name_of(i), i);
    expected += i;
  }
  digests_made = 0;
  EXPECT_EQ(digest_total(map), expected);
  const int chunks = digests_made;
  ASSERT_GT(chunks, 8);
  digests_made = 0;
  EXPECT_EQ(digest_total(map), expected);
  EXPECT_EQ(digests_made, 0);

  DigestedMap copy = map;
  copy.assign(name_of(7), 1007);          // replaced in place
  copy.insert_exact(name_of(5000), 5000);  // added
  ASSERT_TRUE(copy.take(name_of(10)));     // removed
  (void)copy.find(name_of(20));            // taken for change without changing
  digests_made = 0;
  EXPECT_EQ(digest_total(copy), expected + 1000 + 5000 - 10);
  EXPECT_GE(digests_made, 1);
  EXPECT_LE(digests_made, 4);
  digests_made = 0;
  EXPECT_EQ(digest_total(map), expected);
  EXPECT_EQ(digests_made, 0);

  // A map spread over more chunks makes its digests anew.
  DigestedMap grown = map;
  for (int i = 3000; i < 9000; ++i) grown.insert_exact(name_of(i), 0);
  digests_made = 0;
  EXPECT_EQ(digest_total(grown), expected);
  EXPECT_GT(digests_made, chunks);
}

// A walk over the chunks whose digest holds reads only those chunks, and
// misses no entry of them.
TEST(FoldedMapDigests, AWalkWhereTheDigestHoldsReadsOnlyThoseChunks) {
  DigestedMap map;
  for (int i = 0; i < 3000; ++i) map.insert_exact(name_of(i), i == 17 || i == 2500 ? -100000 : 1);
  auto negative_chunks = [](long sum) { return sum < 0; };
  std::set<std::string> seen;
  map.for_each_in_digested_chunks(negative_chunks, [&](const DigestedMap::Entry& e) { seen.insert(e.key); });
  EXPECT_TRUE(seen.contains(name_of(17)));
  EXPECT_TRUE(seen.contains(name_of(2500)));
  EXPECT_LT(seen.size(), 100u);  // two chunks, not the map
  DigestedMap copy = map;
  copy.assign(name_of(17), 1);
  seen.clear();
  copy.for_each_in_digested_chunks(negative_chunks, [&](const DigestedMap::Entry& e) { seen.insert(e.key); });
  EXPECT_FALSE(seen.contains(name_of(17)));
  EXPECT_TRUE(seen.contains(name_of(2500)));
}

// A digest of the keys alone: how many keys and their total length, with
// the count of digests made from a whole chunk.
int key_digests_made = 0;
struct KeyDigest {
  static constexpr bool kOfKeysOnly = true;
  struct Value {
    long keys = 0;
    long bytes = 0;
    bool operator==(const Value&) const = default;
  };
  static void add(Value& v, std::string_view key) {
    ++v.keys;
    v.bytes += static_cast<long>(key.size());
  }
  template <class Chunk>
  Value operator()(const Chunk& chunk) const {
    ++key_digests_made;
    return recompute(chunk);
  }
  template <class Chunk>
  static Value recompute(const Chunk& chunk) {
    Value out;
    for (const auto& [folded, group] : chunk)
      for (const auto& e : group) add(out, e.key);
    return out;
  }
};
using KeyDigestedMap = FoldedMap<int, PartNameFold, void, KeyDigest>;

// Every chunk's kept digest against one made from its entries now.
void expect_digests_exact(const KeyDigestedMap& map) {
  std::vector<KeyDigest::Value> kept;
  map.for_each_digest([&](const KeyDigest::Value& v) { kept.push_back(v); });
  std::vector<KeyDigest::Value> made;
  map.for_each_chunk([&](const auto&, const auto& chunk) { made.push_back(KeyDigest::recompute(chunk)); });
  EXPECT_EQ(kept, made);
}

// A digest of the keys is kept through changes that keep them and added to
// when a key is stored anew, never made again for those; a removal (a
// rename or move among them) makes it again. Whatever the change, every
// digest is what the chunk's entries give, and the map it was copied from
// keeps its own.
TEST(FoldedMapDigests, AKeyDigestFollowsEveryChangeExactly) {
  // Each change is made at `k` past its place, so that it can be made again.
  struct Case {
    const char* change;
    std::function<void(KeyDigestedMap&, int k)> apply;
    bool made_again;
  };
  using M = KeyDigestedMap;
  const Case cases[] = {
      {"value replaced", [](M& m, int k) { m.assign(name_of(7 + k), 70); }, false},
      {"value replaced by exact key", [](M& m, int k) { m.insert_exact(name_of(8 + k), 80); }, false},
      {"value changed through find", [](M& m, int k) { m.find(name_of(9 + k))->value = 90; }, false},
      {"every value changed", [](M& m, int) { m.for_each_mut([](M::Entry& e) { ++e.value; }); }, false},
      {"key added", [](M& m, int k) { m.assign(name_of(5000 + k), 1); }, false},
      {"key added or found", [](M& m, int k) { m.find_or_insert(name_of(5001 + k), 1); }, false},
      {"key added by exact key", [](M& m, int k) { m.insert_exact(name_of(5002 + k), 1); }, false},
      {"key folding alike added",
       [](M& m, int k) { m.insert_exact("/PPT/slides/slide" + std::to_string(3 + k) + ".xml", 3); }, false},
      {"key removed", [](M& m, int k) { ASSERT_TRUE(m.take(name_of(10 + k))); }, true},
      {"keys folding alike removed", [](M& m, int k) { EXPECT_EQ(m.take_all(name_of(11 + k)).size(), 1u); }, true},
      {"exact key removed", [](M& m, int k) { EXPECT_TRUE(m.erase_exact(name_of(12 + k))); }, true},
      {"key renamed",
       [](M& m, int k) {
         auto e = m.take(name_of(13 + k));
         ASSERT_TRUE(e);
         m.insert_exact("/ppt/slides/renamed" + std::to_string(k) + ".xml", e->value);
       },
       true},
  };
  KeyDigestedMap map;
  for (int i = 0; i < 3000; ++i) map.insert_exact(name_of(i), i);
  expect_digests_exact(map);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    KeyDigestedMap copy = map;
    c.apply(copy, 0);
    key_digests_made = 0;
    expect_digests_exact(copy);
    if (c.made_again) {
      EXPECT_GE(key_digests_made, 1);
    } else {
      EXPECT_EQ(key_digests_made, 0);
    }
    expect_digests_exact(map);
    // A change of a chunk the map alone holds keeps its digest exact too.
    c.apply(copy, 100);
    expect_digests_exact(copy);
  }
  // Spread over more chunks, each digest is made from the chunk anew.
  KeyDigestedMap grown = map;
  for (int i = 3000; i < 9000; ++i) grown.insert_exact(name_of(i), 0);
  expect_digests_exact(grown);
}

// The highest number of a family of part names, worked out from the kept
// digests, is the one a walk over every name finds, through random
// additions, removals and renames of numbered names in several folders.
TEST(PartNameDigests, HighestNumbersFollowRandomEdits) {
  const std::pair<const char*, const char*> families[] = {
      {"/ppt/slides", "slide"}, {"/ppt/media", "image"}, {"/ppt/notesSlides", "notesSlide"}};
  auto brute_highest = [](const PartMap& parts, std::string_view directory, std::string_view stem) {
    std::uint64_t highest = 0;
    parts.for_each([&](const PartMap::Entry& e) {
      const std::string prefix = std::string(directory) + "/" + std::string(stem);
      if (e.key.size() <= prefix.size() || base::ascii_lower(e.key.substr(0, prefix.size())) != base::ascii_lower(prefix))
        return;
      PartNameDigest::Value one;
      PartNameDigest::add(one, e.key);
      for (const auto& [family, number] : one.families)
        if (family == PartNameDigest::family(directory, stem)) highest = std::max(highest, number);
    });
    return highest;
  };
  std::mt19937 random(7);
  PartMap parts;
  std::vector<std::string> names;
  for (int step = 0; step < 3000; ++step) {
    const auto& [directory, stem] = families[random() % 3];
    const unsigned kind = random() % 10;
    if (step == 1500) {
      names.push_back("/ppt/slides/_rels/slide1.xml.rels");  // not a plain part name
      parts.assign(names.back(), base::SharedBytes(std::string("x")));
    } else if (kind < 6 || names.empty()) {
      names.push_back(std::string(directory) + "/" + stem + std::to_string(random() % 4000) + ".xml");
      parts.assign(names.back(), base::SharedBytes(std::string("x")));
    } else if (kind < 8) {
      const std::size_t at = random() % names.size();
      parts.take(names[at]);
      names.erase(names.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      const std::size_t at = random() % names.size();
      auto e = parts.take(names[at]);
      names[at] = std::string(directory) + "/" + stem + std::to_string(random() % 4000) + ".xml";
      if (e) parts.assign(names[at], std::move(e->value));
    }
    if (step % 97 != 0) continue;
    const PartMap copy = parts;  // a copy shares every chunk and digest
    for (const auto& [d, s] : families) {
      SCOPED_TRACE(std::string(d) + " " + s);
      EXPECT_EQ(highest_part_number(copy, d, s), brute_highest(copy, d, s));
    }
    // The map's merged digest is the digest of all its names.
    PartNameDigest::Value all;
    copy.for_each([&](const PartMap::Entry& e) { PartNameDigest::add(all, e.key); });
    EXPECT_EQ(copy.total_digest().folder_bits, all.folder_bits);
    EXPECT_EQ(copy.total_digest().names_plain, all.names_plain);
    EXPECT_EQ(copy.total_digest().signature_parts, all.signature_parts);
    EXPECT_EQ(copy.total_digest().families.size(), all.families.size());
  }
}

// A digest lists one family per (directory, stem) pair whatever the ASCII
// letter case, keeps pairs apart whose directory and stem join to the same
// text, and gives each family the highest number met, in the key
// PartNameDigest::family gives.
TEST(PartNameDigests, FamiliesMatchWithoutRegardToCase) {
  struct Case {
    std::vector<const char*> names;
    const char* directory;
    const char* stem;
    std::uint64_t highest;
    std::size_t families;
  };
  const Case cases[] = {
      {{"/ppt/slides/slide3.xml", "/PPT/Slides/SLIDE7.xml", "/ppt/slides/Slide5.xml"}, "/ppt/slides", "slide", 7, 1},
      {{"/ab/c4.xml", "/a/bc9.xml"}, "/ab", "c", 4, 2},
      {{"/ab/c4.xml", "/a/bc9.xml"}, "/a", "bc", 9, 2},
      {{"/a/bc9.xml"}, "/ab", "c", 0, 1},
      {{"/ppt/notesSlides/notesSlide12.xml", "/ppt/notesSlides/notesslide2.xml"}, "/ppt/notesslides", "NOTESSLIDE", 12, 1},
      {{"/ppt/media/image1.png", "/ppt/media/image21.png", "/ppt/media/media4.wav"}, "/ppt/media", "image", 21, 2},
      {{"/ppt/media/image1.png"}, "/ppt/medi", "aimage", 0, 1},
      {{"/slide2.xml", "/slide8.xml"}, "/", "slide", 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + " " + c.stem);
    PartMap parts;
    PartNameDigest::Value digest;
    // The same names, each in a digest of its own, merged one after another.
    PartNameDigest::Value merged;
    for (const char* name : c.names) {
      parts.assign(name, base::SharedBytes(std::string("x")));
      PartNameDigest::add(digest, name);
      PartNameDigest::Value one;
      PartNameDigest::add(one, name);
      PartNameDigest::merge(merged, one);
    }
    EXPECT_EQ(highest_part_number(parts, c.directory, c.stem), c.highest);
    EXPECT_EQ(digest.families.size(), c.families);
    EXPECT_EQ(merged.families, digest.families);
    std::uint64_t listed = 0;
    for (const auto& [key, number] : digest.families)
      if (key == PartNameDigest::family(c.directory, c.stem)) listed = number;
    EXPECT_EQ(listed, c.highest);
  }
  EXPECT_EQ(PartNameDigest::family("/ppt/slideLayouts", "SlideLayout"), "17:/ppt/slidelayoutsslidelayout");
}

// The part-name digest's folder bits hold for every chunk with a name in the
// signature folder, in any case; a walk over the chunks they hold for finds
// every such name and reads few others.
TEST(PartNameDigests, SignatureFolderNamesAreFoundByChunk) {
  struct Case {
    const char* name;
    bool in_folder;
  };
  const std::uint64_t folder = PartNameDigest::folder_bit("/_xmlsignatures/");
  const Case cases[] = {
      {"/_xmlsignatures/sig1.xml", true},
      {"/_XmlSignatures/Sig2.XML", true},
      {"/_xmlsignatures/origin.sigs", true},
      {"/_xmlsignatures", false},
      {"/_xmlsignaturesx/sig1.xml", false},
      {"/ppt/_xmlsignatures/sig1.xml", false},
      {"_xmlsignatures/sig1.xml", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartMap one;
    one.insert_exact(c.name, base::SharedBytes(std::string("x")));
    bool found = false;
    one.for_each_digest([&](const PartNameDigest::Value& d) { found = found || d.may_hold_under(folder); });
    // The signature flag, unlike the folder bits, is exact.
    EXPECT_EQ(one.total_digest().signature_parts, c.in_folder);
    // The bits may hold for a chunk whose names lie elsewhere, never the
    // other way round.
    if (c.in_folder) {
      EXPECT_TRUE(found);
    }
  }
  PartMap parts;
  for (int i = 0; i < 3000; ++i) parts.insert_exact(name_of(i), base::SharedBytes(std::string("x")));
  std::set<std::string> expected;
  for (const Case& c : cases) {
    parts.insert_exact(c.name, base::SharedBytes(std::string("x")));
    if (c.in_folder) expected.insert(c.name);
  }
  std::set<std::string> seen;
  parts.for_each_in_digested_chunks([&](const PartNameDigest::Value& d) { return d.may_hold_under(folder); },
                                    [&](const PartMap::Entry& e) { seen.insert(e.key); });
  for (const std::string& name : expected) EXPECT_TRUE(seen.contains(name)) << name;
  EXPECT_LT(seen.size(), 100u);  // the chunks holding them, not the map
}

// Whether a map holds a name in the signature folder follows the names as
// they come and go, in the map and in the copies that share its chunks:
// each copy answers for its own names only.
TEST(PartNameDigests, SignatureFolderFlagFollowsAdditionsAndRemovals) {
  PartMap parts;
  for (int i = 0; i < 3000; ++i) parts.insert_exact(name_of(i), base::SharedBytes(std::string("x")));
  // A folder whose bit is the signature folder's must not count.
  parts.insert_exact("/ppt/theme/theme1.xml", base::SharedBytes(std::string("x")));
  ASSERT_EQ(PartNameDigest::folder_bit("/ppt/theme/"), PartNameDigest::folder_bit("/_xmlsignatures/"));
  EXPECT_FALSE(parts.total_digest().signature_parts);

  parts.assign("/_XmlSignatures/sig1.xml", base::SharedBytes(std::string("x")));
  EXPECT_TRUE(parts.total_digest().signature_parts);
  const PartMap with_one = parts;
  parts.assign("/_xmlsignatures/sig2.xml", base::SharedBytes(std::string("x")));
  parts.take("/_XmlSignatures/sig1.xml");
  EXPECT_TRUE(parts.total_digest().signature_parts);
  parts.take("/_xmlsignatures/sig2.xml");
  EXPECT_FALSE(parts.total_digest().signature_parts);
  // The copy taken before still holds its signature part.
  EXPECT_TRUE(with_one.total_digest().signature_parts);
  PartMap renamed = with_one;
  auto moved = renamed.take("/_XmlSignatures/sig1.xml");
  ASSERT_TRUE(moved);
  renamed.assign("/ppt/_xmlsignatures/sig1.xml", std::move(moved->value));
  EXPECT_FALSE(renamed.total_digest().signature_parts);
  EXPECT_TRUE(with_one.total_digest().signature_parts);
  // Every chunk's own flag agrees with its names.
  for (const PartMap* map : std::initializer_list<const PartMap*>{&parts, &with_one, &renamed}) {
    bool any = false;
    map->for_each_digest([&](const PartNameDigest::Value& d) { any = any || d.signature_parts; });
    EXPECT_EQ(any, map == &with_one);
  }
}

}  // namespace
}  // namespace folded_map_test
}  // namespace kavlo::opc
