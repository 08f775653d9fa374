// What loading a document did, kept with the document: tests check with it
// that the reload publishing an edit reads the slides the edit changed and
// takes the others over.
#pragma once

#include <cstddef>

namespace kavlo::engine {

struct LoadStats {
  std::size_t slides_kept = 0;      // slide records taken over from the live document
  std::size_t slides_kept_by_chunk = 0;  // of those, the ones taken a whole shared chunk at a time
  std::size_t slides_kept_by_page = 0;   // of those, the ones taken a whole shared page at a time
  std::size_t slides_resolved = 0;  // slides resolved and read (or matched) from the package
};

}  // namespace kavlo::engine
