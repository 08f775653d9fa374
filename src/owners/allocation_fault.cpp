#include "owners/allocation_fault.h"

#include <new>

namespace kavlo::owners {

namespace detail {

void count_allocation_checkpoint() {
  std::uint64_t left = allocation_countdown.load(std::memory_order_relaxed);
  // Two threads may reach checkpoints at once: exactly one of them takes the
  // step from 1 to 0 and fails.
  while (left != 0 && !allocation_countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
  }
  if (left == 1) throw std::bad_alloc();
}

}  // namespace detail

std::uint64_t fail_allocation_after(std::uint64_t n) noexcept {
  return detail::allocation_countdown.exchange(n, std::memory_order_relaxed);
}

}  // namespace kavlo::owners
