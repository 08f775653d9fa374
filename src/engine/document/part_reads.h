// What readers above the document keep of its part buffers (the models the
// chart reads parse), found by the buffer's identity. A document holds one
// and its staging copies share it, so each revision of a part is read once
// while any of them holds it, and everything kept goes with the last of
// them: no read outlives the decks it was made for.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/bytes.h"

namespace kavlo::engine {

class PartReads {
 public:
  // At most this many entries, and at most this many bytes in all by the
  // weights their makers gave: past either, the least recently used go.
  static constexpr std::size_t kMaxEntries = 256;
  static constexpr std::size_t kMaxWeight = std::size_t{96} << 20;

  // The entry of `kind` kept for `bytes`, or the one `make` gives, kept
  // under `weight` (an estimate of what the entry will hold). An entry does
  // not keep its buffer alive; one whose buffer is gone is dropped. A
  // buffer without a keeper (nothing to know it by) is not kept.
  std::shared_ptr<void> find_or_make(const void* kind, const base::SharedBytes& bytes, std::size_t weight,
                                     const std::function<std::shared_ptr<void>()>& make);

  // The entries and their weight in all, for tests and benchmarks.
  std::size_t size() const;
  std::size_t weight() const;

 private:
  struct Entry {
    const void* kind = nullptr;
    std::weak_ptr<const void> keeper;
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t weight = 0;
    std::shared_ptr<void> kept;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;  // most recently used last
};

}  // namespace kavlo::engine
