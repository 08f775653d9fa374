// A test hook that makes an allocation failure happen on demand inside a
// real operation, so that tests can check how the module recovers from one.
//
// `allocation_checkpoint()` sits at chosen points of the edit, validation
// and publication paths. While the hook is disarmed (always, unless a test
// arms it) a checkpoint costs one relaxed atomic load. `fail_allocation_after(n)`
// arms it: the n-th checkpoint reached from then on, on any thread, throws
// std::bad_alloc as a failed allocation there would, and disarms the hook.
// n = 0 disarms it at once.
//
// The counter is per process. Nothing in the module arms it; the Python
// binding exposes it to the test suite under a private name only.
#pragma once

#include <atomic>
#include <cstdint>

namespace kavlo::owners {

namespace detail {
// Checkpoints still to pass before the failing one (which is at 1); 0 when
// disarmed.
inline std::atomic<std::uint64_t> allocation_countdown{0};
// Counts one checkpoint down; throws std::bad_alloc at the armed one.
void count_allocation_checkpoint();
}  // namespace detail

// Arms the hook for the n-th next checkpoint (0 disarms). Returns how many
// checkpoints the previous arming still had to pass, 0 when it had fired or
// was not armed.
std::uint64_t fail_allocation_after(std::uint64_t n) noexcept;

inline void allocation_checkpoint() {
  if (detail::allocation_countdown.load(std::memory_order_relaxed) != 0) [[unlikely]]
    detail::count_allocation_checkpoint();
}

}  // namespace kavlo::owners
