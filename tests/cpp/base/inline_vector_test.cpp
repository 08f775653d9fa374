#include "base/inline_vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kavlo::base {
namespace {

// Items that own heap storage, so that a lost, doubled or unmoved item shows
// (and a sanitizer build sees a leak or a double free).
using OwnedItem = std::unique_ptr<std::string>;
using Inline = InlineVector<std::string, 2>;

std::vector<std::string> inline_items(const Inline& v) { return std::vector<std::string>(v.begin(), v.end()); }

// Long enough that the strings are not held in place: each owns a block.
std::string inline_text(int i) { return "an item long enough to own a block, number " + std::to_string(i); }

Inline inline_made(int n) {
  Inline v;
  for (int i = 0; i < n; ++i) v.push_back(inline_text(i));
  return v;
}
std::vector<std::string> inline_wanted(int n) {
  std::vector<std::string> want;
  for (int i = 0; i < n; ++i) want.push_back(inline_text(i));
  return want;
}

// Sizes on both sides of the inline room: the same operations give the same
// items whether they sit in the list or in a block of their own.
class InlineVectorSizes : public ::testing::TestWithParam<int> {};

TEST_P(InlineVectorSizes, AppendingKeepsEveryItemInOrder) {
  const Inline v = inline_made(GetParam());
  EXPECT_EQ(inline_items(v), inline_wanted(GetParam()));
  EXPECT_EQ(v.size(), static_cast<std::size_t>(GetParam()));
  EXPECT_GE(v.capacity(), v.size());
  EXPECT_GE(v.capacity(), 2u);
}

TEST_P(InlineVectorSizes, CopiesAndMovesCarryTheItemsAndLeaveTheSourceUsable) {
  Inline v = inline_made(GetParam());
  const std::vector<std::string> want = inline_wanted(GetParam());

  Inline copied(v);
  EXPECT_EQ(inline_items(copied), want);
  copied.push_back("more");  // the copy owns its items
  EXPECT_EQ(inline_items(v), want);

  Inline assigned = {"x", "y", "z"};
  assigned = v;
  EXPECT_EQ(inline_items(assigned), want);

  Inline moved(std::move(copied));
  EXPECT_EQ(moved.size(), want.size() + 1);
  EXPECT_TRUE(copied.empty());  // NOLINT(bugprone-use-after-move): moved-from state is part of the contract
  copied.push_back("again");
  EXPECT_EQ(inline_items(copied), std::vector<std::string>{"again"});

  Inline target = inline_made(5);
  target = std::move(v);
  EXPECT_EQ(inline_items(target), want);
  EXPECT_TRUE(v.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved == target, false);
  moved.pop_back();
  EXPECT_EQ(moved, target);
}

TEST_P(InlineVectorSizes, InsertAndEraseAtEveryPosition) {
  const int n = GetParam();
  for (int at = 0; at <= n; ++at) {
    Inline v = inline_made(n);
    std::vector<std::string> want = inline_wanted(n);
    v.insert(v.begin() + at, "inserted");
    want.insert(want.begin() + at, "inserted");
    EXPECT_EQ(inline_items(v), want) << "insert at " << at;
    v.erase(v.begin() + at);
    want.erase(want.begin() + at);
    EXPECT_EQ(inline_items(v), want) << "erase at " << at;
  }
  Inline v = inline_made(n);
  v.erase(v.begin(), v.end());
  EXPECT_TRUE(v.empty());
}

TEST_P(InlineVectorSizes, AnItemOfTheListCanBeAppendedToItself) {
  if (GetParam() == 0) return;
  Inline v = inline_made(GetParam());
  std::vector<std::string> want = inline_wanted(GetParam());
  for (int i = 0; i < 3; ++i) {
    v.push_back(v.front());
    want.push_back(want.front());
  }
  EXPECT_EQ(inline_items(v), want);
}

TEST_P(InlineVectorSizes, ShrinkingGivesBackRoomAndReturnsInPlaceWhenTheItemsFit) {
  Inline v = inline_made(GetParam());
  v.reserve(16);
  EXPECT_GE(v.capacity(), 16u);
  v.shrink_to_fit();
  EXPECT_EQ(v.capacity(), std::max<std::size_t>(v.size(), 2));
  EXPECT_EQ(inline_items(v), inline_wanted(GetParam()));
  v.clear();
  EXPECT_TRUE(v.empty());
  v.push_back("after clear");
  EXPECT_EQ(inline_items(v), std::vector<std::string>{"after clear"});
}

INSTANTIATE_TEST_SUITE_P(AroundTheInlineRoom, InlineVectorSizes, ::testing::Values(0, 1, 2, 3, 5));

TEST(InlineVector, HoldsItemsThatOnlyMove) {
  InlineVector<OwnedItem, 1> v;
  for (int i = 0; i < 4; ++i) v.emplace_back(std::make_unique<std::string>(inline_text(i)));
  InlineVector<OwnedItem, 1> moved(std::move(v));
  ASSERT_EQ(moved.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(*moved[static_cast<std::size_t>(i)], inline_text(i));
  EXPECT_THROW(moved.at(4), std::out_of_range);
}

// --- items that are trivially copyable

// Trivially copyable items, moved and copied as bytes.
using Small = InlineVector<int, 4>;

std::vector<int> number_items(const Small& v) { return std::vector<int>(v.begin(), v.end()); }

// Sizes on both sides of the inline capacity: the same operations must give
// the same items whether they sit inside the vector or on the heap.
class InlineVectorOfNumbersSizes : public ::testing::TestWithParam<int> {};

TEST_P(InlineVectorOfNumbersSizes, PushBackKeepsEveryItemInOrder) {
  Small v;
  std::vector<int> want;
  for (int i = 0; i < GetParam(); ++i) {
    v.push_back(i * 3);
    want.push_back(i * 3);
  }
  EXPECT_EQ(number_items(v), want);
  EXPECT_EQ(v.size(), want.size());
  EXPECT_GE(v.capacity(), v.size());
}

TEST_P(InlineVectorOfNumbersSizes, CopiesAndMovesCarryTheItemsAndLeaveTheSourceUsable) {
  Small v;
  for (int i = 0; i < GetParam(); ++i) v.push_back(i + 1);
  const std::vector<int> want = number_items(v);

  Small copied(v);
  EXPECT_EQ(number_items(copied), want);
  copied.push_back(99);  // the copy owns its items
  EXPECT_EQ(number_items(v), want);

  Small assigned = {7, 7, 7, 7, 7, 7};
  assigned = v;
  EXPECT_EQ(number_items(assigned), want);

  Small moved(std::move(copied));
  EXPECT_EQ(moved.size(), want.size() + 1);
  EXPECT_TRUE(copied.empty());  // NOLINT(bugprone-use-after-move): moved-from state is part of the contract
  copied.push_back(5);
  EXPECT_EQ(number_items(copied), std::vector<int>{5});

  Small target = {1, 2, 3, 4, 5, 6, 7, 8};
  target = std::move(v);
  EXPECT_EQ(number_items(target), want);
  EXPECT_TRUE(v.empty());  // NOLINT(bugprone-use-after-move)
}

TEST_P(InlineVectorOfNumbersSizes, InsertAndEraseAtEveryPosition) {
  const int n = GetParam();
  for (int at = 0; at <= n; ++at) {
    Small v;
    std::vector<int> want;
    for (int i = 0; i < n; ++i) {
      v.push_back(i);
      want.push_back(i);
    }
    const int extra[] = {100, 101, 102};
    v.insert(v.begin() + at, std::begin(extra), std::end(extra));
    want.insert(want.begin() + at, std::begin(extra), std::end(extra));
    EXPECT_EQ(number_items(v), want) << "insert at " << at;
    v.erase(v.begin() + at, v.begin() + at + 2);
    want.erase(want.begin() + at, want.begin() + at + 2);
    EXPECT_EQ(number_items(v), want) << "erase at " << at;
    v.insert(v.begin() + at, 7);
    want.insert(want.begin() + at, 7);
    EXPECT_EQ(number_items(v), want) << "single insert at " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(AroundTheInlineCapacity, InlineVectorOfNumbersSizes, ::testing::Values(0, 1, 3, 4, 5, 9));

TEST(InlineVectorOfNumbers, ResizeAssignAndCompare) {
  Small v = {1, 2};
  v.resize(6, 9);
  EXPECT_EQ(number_items(v), (std::vector<int>{1, 2, 9, 9, 9, 9}));
  v.resize(1);
  EXPECT_EQ(number_items(v), std::vector<int>{1});
  v.resize(3);
  EXPECT_EQ(number_items(v), (std::vector<int>{1, 0, 0}));
  v.assign(5, 4);
  EXPECT_EQ(number_items(v), (std::vector<int>{4, 4, 4, 4, 4}));
  v = {8};
  EXPECT_EQ(number_items(v), std::vector<int>{8});

  EXPECT_EQ(Small({1, 2, 3}), Small({1, 2, 3}));
  EXPECT_FALSE(Small({1, 2, 3}) == Small({1, 2}));
  EXPECT_FALSE(Small({1, 2, 3}) == Small({1, 2, 4}));
  const std::vector<int> as_vector = Small({1, 2, 3, 4, 5});
  EXPECT_EQ(as_vector, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(InlineVectorOfNumbers, AppendingItsOwnItemsWhileGrowing) {
  Small v = {1, 2, 3, 4};
  v.push_back(v[0]);  // grows past the inline items while reading one
  v.insert(v.end(), v.begin(), v.end());
  EXPECT_EQ(number_items(v), (std::vector<int>{1, 2, 3, 4, 1, 1, 2, 3, 4, 1}));
  v.insert(v.begin() + 1, v.begin(), v.begin() + 2);
  EXPECT_EQ(number_items(v), (std::vector<int>{1, 1, 2, 2, 3, 4, 1, 1, 2, 3, 4, 1}));
}

}  // namespace
}  // namespace kavlo::base
