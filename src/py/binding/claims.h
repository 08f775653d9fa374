// Claims: the borrow flag of every instance, shared and exclusive claims, and
// work without the interpreter lock.
// Part of the binding layer; see py/binding/binding.h for the whole.
#pragma once

#include "py/binding/entry_guard.h"

namespace kavlo::py {

// ---------------------------------------------------------------------------
// Claims

class SharedClaim;
class ExclusiveClaim;

// The borrow flag every instance carries: 0 free, n > 0 held by n shared
// claims, -1 held by one exclusive claim. Claims never wait.
class BorrowFlag {
 public:
  std::int64_t state() const noexcept { return state_.load(std::memory_order_acquire); }

 private:
  friend class SharedClaim;
  friend class ExclusiveClaim;
  friend Result<SharedClaim> claim_shared(BorrowFlag& flag);
  friend Result<ExclusiveClaim> claim_exclusive(BorrowFlag& flag);
  std::atomic<std::int64_t> state_{0};
};

class [[nodiscard]] SharedClaim {
 public:
  SharedClaim(SharedClaim&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  SharedClaim& operator=(SharedClaim&&) = delete;
  ~SharedClaim() { release(); }
  void release() noexcept {
    if (flag_) std::exchange(flag_, nullptr)->state_.fetch_sub(1, std::memory_order_acq_rel);
  }

 private:
  friend Result<SharedClaim> claim_shared(BorrowFlag& flag);
  explicit SharedClaim(BorrowFlag* flag) noexcept : flag_(flag) {}
  BorrowFlag* flag_;
};

class [[nodiscard]] ExclusiveClaim {
 public:
  ExclusiveClaim(ExclusiveClaim&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  ExclusiveClaim& operator=(ExclusiveClaim&&) = delete;
  ~ExclusiveClaim() { release(); }
  void release() noexcept {
    if (flag_) std::exchange(flag_, nullptr)->state_.store(0, std::memory_order_release);
  }

 private:
  friend Result<ExclusiveClaim> claim_exclusive(BorrowFlag& flag);
  explicit ExclusiveClaim(BorrowFlag* flag) noexcept : flag_(flag) {}
  BorrowFlag* flag_;
};

// n >= 0 to n + 1; fails at once with RuntimeError "Already mutably
// borrowed" while an exclusive claim is held.
Result<SharedClaim> claim_shared(BorrowFlag& flag);
// 0 to -1; fails at once with RuntimeError "Already borrowed" while any
// claim is held. A member of an element object that cannot claim its
// Presentation fails the same way: the internal fault it stands for reaches
// Python as the same RuntimeError.
Result<ExclusiveClaim> claim_exclusive(BorrowFlag& flag);

// Releases the interpreter lock while `work` runs and takes it back
// afterwards, also when `work` throws. `work` must not touch any Python
// object (nor create, copy or drop a PyRef); claims stay held.
template <class F>
decltype(auto) without_gil(F&& work) {
  struct Reacquire {
    PyThreadState* state;
    ~Reacquire() { PyEval_RestoreThread(state); }
  } reacquire{PyEval_SaveThread()};
  return std::forward<F>(work)();
}

}  // namespace kavlo::py
