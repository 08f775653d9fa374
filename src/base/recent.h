// A small per-use store of the last few items kept, for reuse of work done
// lately (models read from the same bytes, for instance): a linear search
// finds an item, and once full each new item replaces the oldest.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace kavlo::base {

template <class T, std::size_t N>
class RecentlyKept {
 public:
  // The first kept item `match` accepts, or null.
  template <class Match>
  const T* find(Match&& match) const {
    for (const T& item : items_)
      if (match(item)) return &item;
    return nullptr;
  }
  void keep(T item) {
    if (items_.size() < N) {
      items_.push_back(std::move(item));
    } else {
      items_[next_] = std::move(item);
      next_ = (next_ + 1) % N;
    }
  }

 private:
  std::vector<T> items_;
  std::size_t next_ = 0;
};

}  // namespace kavlo::base
