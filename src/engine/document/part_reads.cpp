/*
 * Finds a value already made for a buffer, or makes and keeps one, in a vector ordered by use
 * under one mutex: a hit moves to the back, a miss is appended, and trimming takes from the front.
 */
#include "engine/document/part_reads.h"

#include <algorithm>
#include <numeric>

namespace kavlo::engine {

std::shared_ptr<void> PartReads::find_or_make(const void* kind, const base::SharedBytes& bytes, std::size_t weight,
                                              const std::function<std::shared_ptr<void>()>& make) {
  const std::shared_ptr<const void> keeper = bytes.keeper();
  if (keeper == nullptr) return make();
  // Held while `make` runs, so a second thread asking for the same buffer waits for the first
  // result; `make` must not call back into this object.
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [](const Entry& e) { return e.keeper.expired(); });
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->kind != kind || it->data != bytes.data_if_whole() || it->size != bytes.size_bound() ||
        it->keeper.lock() != keeper)
      continue;
    std::rotate(it, it + 1, entries_.end());
    return entries_.back().kept;
  }
  std::shared_ptr<void> made = make();
  entries_.push_back(Entry{kind, keeper, bytes.data_if_whole(), bytes.size_bound(), weight, made});
  std::size_t total = 0;
  for (const Entry& e : entries_) total += e.weight;
  std::size_t drop = 0;
  // The newest entry stays even when it alone is over the weight limit. With weights of 50, 40 and
  // 30 MiB, the total of 120 passes 96, so the 50 goes and 70 remains.
  while (entries_.size() - drop > 1 && (entries_.size() - drop > kMaxEntries || total > kMaxWeight))
    total -= entries_[drop++].weight;
  entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(drop));
  return made;
}

std::size_t PartReads::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t PartReads::weight() const {
  std::lock_guard lock(mutex_);
  return std::accumulate(entries_.begin(), entries_.end(), std::size_t{0},
                         [](std::size_t sum, const Entry& e) { return sum + e.weight; });
}

}  // namespace kavlo::engine
