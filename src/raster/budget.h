// The pixel budget of painting one page: the page pixmap, layers, clip
// masks and shadow buffers alive at once may not exceed it.
// Painting reserves before it allocates; a reservation that does not fit
// fails the page rather than letting memory grow with hostile input.
#pragma once

#include <cstdint>
#include <utility>

#include "base/limits.h"

namespace kavlo::raster {

class PixelBudget {
 public:
  explicit PixelBudget(std::uint64_t limit = base::kMaxRasterWorkingBytes) : limit_(limit) {}
  PixelBudget(const PixelBudget&) = delete;
  PixelBudget& operator=(const PixelBudget&) = delete;

  // Takes `bytes` when they fit what is left.
  bool take(std::uint64_t bytes) {
    if (bytes > limit_ - used_) return false;
    used_ += bytes;
    return true;
  }
  void give(std::uint64_t bytes) { used_ -= bytes < used_ ? bytes : used_; }
  std::uint64_t used() const { return used_; }
  std::uint64_t limit() const { return limit_; }

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
};

// Bytes held from a budget until the reservation goes.
class Reservation {
 public:
  Reservation() = default;
  Reservation(PixelBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
  Reservation(Reservation&& o) noexcept
      : budget_(std::exchange(o.budget_, nullptr)), bytes_(std::exchange(o.bytes_, 0)) {}
  Reservation& operator=(Reservation&& o) noexcept {
    if (this != &o) {
      release();
      budget_ = std::exchange(o.budget_, nullptr);
      bytes_ = std::exchange(o.bytes_, 0);
    }
    return *this;
  }
  ~Reservation() { release(); }

  // A reservation of `bytes`, or an empty one (held() false) when they do
  // not fit.
  static Reservation of(PixelBudget& budget, std::uint64_t bytes) {
    if (!budget.take(bytes)) return {};
    return {&budget, bytes};
  }
  bool held() const { return budget_ != nullptr; }
  void release() {
    if (budget_) budget_->give(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
  }

 private:
  PixelBudget* budget_ = nullptr;
  std::uint64_t bytes_ = 0;
};

}  // namespace kavlo::raster
