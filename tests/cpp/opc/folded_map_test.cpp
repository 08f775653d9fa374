// The folded map's copy-on-write by chunks: copies stay independent, a
// change copies one chunk, and lookups, order and equality behave as one
// flat map would; a marked map's walks read only what changed.
#include "opc/folded_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "opc/package.h"

namespace kavlo::opc {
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

}  // namespace
}  // namespace kavlo::opc
