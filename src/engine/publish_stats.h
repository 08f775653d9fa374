// Counters of the last load and the last materialisation on this thread, for
// tests that check that publishing an edit looks at the slides the edit
// changed and passes over the others.
#pragma once

#include <cstddef>

namespace kavlo::engine {

struct LoadStats {
  std::size_t slides_kept = 0;      // slide records taken over from the live document
  std::size_t slides_resolved = 0;  // slides resolved and read (or matched) from the package
};

const LoadStats& last_load_stats();

struct MaterializeStats {
  std::size_t slides_passed = 0;    // slides known to keep their stored parts without a look
  std::size_t slides_examined = 0;  // slides whose parts were looked up, compared or written
};

const MaterializeStats& last_materialize_stats();

}  // namespace kavlo::engine
