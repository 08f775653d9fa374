// Claims: the borrow flag of every instance, shared and exclusive claims, and
// work without the interpreter lock.
// Part of the binding layer; see py/binding/binding.h for the whole.
#pragma once

#include <optional>
#include <type_traits>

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
//
// Taking the lock back is where a thread meets an interpreter that began to
// finalise meanwhile (a daemon thread at exit): the interpreter ends the
// thread there with pthread_exit, a forced unwind through this frame and
// every caller up to the entry guard, which lets it pass. The lock is
// therefore taken back outside any destructor: a destructor run by a normal
// return or by another exception's unwind may not be left by a second unwind.
// What `work` holds (a staging file, for one) it has released before it
// returns; the callers' destructors that the unwind runs touch no Python
// object.
template <class F>
std::invoke_result_t<F&> without_gil(F&& work) {
  using R = std::invoke_result_t<F&>;
  PyThreadState* state = PyEval_SaveThread();
  if constexpr (std::is_void_v<R>) {
    try {
      work();
    } catch (...) {
      PyEval_RestoreThread(state);
      throw;
    }
    PyEval_RestoreThread(state);
  } else {
    std::optional<R> result;
    try {
      result.emplace(work());
    } catch (...) {
      PyEval_RestoreThread(state);
      throw;
    }
    PyEval_RestoreThread(state);
    return std::move(*result);
  }
}

}  // namespace kavlo::py
