/*
 * Runs the same edits on a SmallVector with room for four inline items and on a std::vector, then
 * compares the contents. The parameterized tests repeat this for sizes below, at and above four,
 * so both inline and heap storage are exercised. The remaining tests cover resizing, comparison
 * and inserting a vector's own items into itself.
 */
#include "base/small_vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace kavlo::base {
namespace {

using Small = SmallVector<int, 4>;

std::vector<int> items(const Small& v) { return std::vector<int>(v.begin(), v.end()); }

// Sizes on both sides of the inline capacity: the same operations must give
// the same items whether they sit inside the vector or on the heap.
class SmallVectorSizes : public ::testing::TestWithParam<int> {};

TEST_P(SmallVectorSizes, PushBackKeepsEveryItemInOrder) {
  Small v;
  std::vector<int> want;
  for (int i = 0; i < GetParam(); ++i) {
    v.push_back(i * 3);
    want.push_back(i * 3);
  }
  EXPECT_EQ(items(v), want);
  EXPECT_EQ(v.size(), want.size());
  EXPECT_GE(v.capacity(), v.size());
}

TEST_P(SmallVectorSizes, CopiesAndMovesCarryTheItemsAndLeaveTheSourceUsable) {
  Small v;
  for (int i = 0; i < GetParam(); ++i) v.push_back(i + 1);
  const std::vector<int> want = items(v);

  Small copied(v);
  EXPECT_EQ(items(copied), want);
  copied.push_back(99);  // the copy owns its items
  EXPECT_EQ(items(v), want);

  // Six items exceed the inline room, so the assignment has to replace heap contents, even with an
  // empty source.
  Small assigned = {7, 7, 7, 7, 7, 7};
  assigned = v;
  EXPECT_EQ(items(assigned), want);

  Small moved(std::move(copied));
  EXPECT_EQ(moved.size(), want.size() + 1);
  // A moved-from vector must be empty even when its items were inline and had to be moved one by
  // one.
  EXPECT_TRUE(copied.empty());  // NOLINT(bugprone-use-after-move): moved-from state is part of the contract
  copied.push_back(5);
  EXPECT_EQ(items(copied), std::vector<int>{5});

  Small target = {1, 2, 3, 4, 5, 6, 7, 8};
  target = std::move(v);
  EXPECT_EQ(items(target), want);
  EXPECT_TRUE(v.empty());  // NOLINT(bugprone-use-after-move)
}

TEST_P(SmallVectorSizes, InsertAndEraseAtEveryPosition) {
  const int n = GetParam();
  // The upper bound is included so that inserting at the end is covered; with n = 0 it is the one
  // position tried.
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
    EXPECT_EQ(items(v), want) << "insert at " << at;
    // Removes 100 and 101 and leaves 102, so the range is valid even when the vector started
    // empty.
    v.erase(v.begin() + at, v.begin() + at + 2);
    want.erase(want.begin() + at, want.begin() + at + 2);
    EXPECT_EQ(items(v), want) << "erase at " << at;
    v.insert(v.begin() + at, 7);
    want.insert(want.begin() + at, 7);
    EXPECT_EQ(items(v), want) << "single insert at " << at;
  }
}

// Four fills the inline room exactly and five is the first size past it. Starting from 3, the
// three-item insert crosses the boundary in one call.
INSTANTIATE_TEST_SUITE_P(AroundTheInlineCapacity, SmallVectorSizes, ::testing::Values(0, 1, 3, 4, 5, 9));

TEST(SmallVector, ResizeAssignAndCompare) {
  Small v = {1, 2};
  v.resize(6, 9);
  EXPECT_EQ(items(v), (std::vector<int>{1, 2, 9, 9, 9, 9}));
  v.resize(1);
  EXPECT_EQ(items(v), std::vector<int>{1});
  // Items added without a fill value are zero; the 9s dropped by the earlier shrink must not
  // reappear.
  v.resize(3);
  EXPECT_EQ(items(v), (std::vector<int>{1, 0, 0}));
  v.assign(5, 4);
  EXPECT_EQ(items(v), (std::vector<int>{4, 4, 4, 4, 4}));
  v = {8};
  EXPECT_EQ(items(v), std::vector<int>{8});

  EXPECT_EQ(Small({1, 2, 3}), Small({1, 2, 3}));
  EXPECT_FALSE(Small({1, 2, 3}) == Small({1, 2}));
  EXPECT_FALSE(Small({1, 2, 3}) == Small({1, 2, 4}));
  const std::vector<int> as_vector = Small({1, 2, 3, 4, 5});
  EXPECT_EQ(as_vector, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(SmallVector, AppendingItsOwnItemsWhileGrowing) {
  Small v = {1, 2, 3, 4};
  v.push_back(v[0]);  // grows past the inline items while reading one
  // The source range lies in the vector being grown from five to ten items, so it must stay
  // readable until it has been copied.
  v.insert(v.end(), v.begin(), v.end());
  EXPECT_EQ(items(v), (std::vector<int>{1, 2, 3, 4, 1, 1, 2, 3, 4, 1}));
  // The second source item sits right at the insertion point. Shifting the tail before reading it
  // would lose the 2 that has to be inserted.
  v.insert(v.begin() + 1, v.begin(), v.begin() + 2);
  EXPECT_EQ(items(v), (std::vector<int>{1, 1, 2, 2, 3, 4, 1, 1, 2, 3, 4, 1}));
}

}  // namespace
}  // namespace kavlo::base
