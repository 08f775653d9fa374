// The text a writer put into an entry it made by editing an earlier entry of
// its own form: every other byte was copied from that entry.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "base/bytes.h"

namespace kavlo::opc {

struct WrittenRuns {
  // The entry the other bytes were copied from; null when the entry was
  // written whole (or not written: the bytes are those of an entry as it
  // stood).
  base::SharedBytes from;
  bool edited = false;  // `from` and `runs` describe the entry
  // (start, length) in the new entry, in order; each starts and ends next
  // to an ASCII byte.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
};

}  // namespace kavlo::opc
