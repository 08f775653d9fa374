// The allocation failure hook: inert unless armed, fires once at the n-th
// checkpoint.
#include "owners/allocation_fault.h"

#include <gtest/gtest.h>

#include <new>

namespace allocation_fault_test {

namespace {

using kavlo::owners::allocation_checkpoint;
using kavlo::owners::fail_allocation_after;

TEST(AllocationFault, DisarmedCheckpointsNeverThrow) {
  ASSERT_EQ(fail_allocation_after(0), 0u);
  for (int i = 0; i < 1000; ++i) EXPECT_NO_THROW(allocation_checkpoint());
}

TEST(AllocationFault, FiresOnceAtTheNthCheckpoint) {
  for (std::uint64_t n : {1u, 2u, 5u}) {
    // With n = 2 the first checkpoint passes, the second throws and the third passes again, since
    // firing also disarms the hook. The last call returns 0, which shows that nothing is left
    // armed for the next n.
    fail_allocation_after(n);
    for (std::uint64_t i = 1; i < n; ++i) EXPECT_NO_THROW(allocation_checkpoint()) << n;
    EXPECT_THROW(allocation_checkpoint(), std::bad_alloc) << n;
    EXPECT_NO_THROW(allocation_checkpoint()) << n;
    EXPECT_EQ(fail_allocation_after(0), 0u) << n;
  }
}

TEST(AllocationFault, ReArmingReportsWhatWasLeft) {
  fail_allocation_after(4);
  allocation_checkpoint();
  // Four were armed and one checkpoint was passed, so disarming returns 3.
  EXPECT_EQ(fail_allocation_after(0), 3u);
  EXPECT_NO_THROW(allocation_checkpoint());
  EXPECT_EQ(fail_allocation_after(0), 0u);
}

}  // namespace

}  // namespace allocation_fault_test
