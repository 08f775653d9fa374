// What every copy of a face index shares about one of its faces: the
// shaper's face and its font at the default instance, and the face's
// character coverage, made once on first use and kept for the life of the
// index and all its copies. A database starts from a copy of the built-in
// index, so this per-face work (the shaper's table loading, lookup
// acceleration and shape plans, the reading of the character map) is done
// once per process instead of once per database.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "base/bytes.h"
#include "text/fonts/face_coverage.h"

struct hb_face_t;
struct hb_font_t;

namespace kavlo::text {

class SharedFace {
 public:
  SharedFace(base::SharedBytes data, std::uint32_t collection_index);

  struct Made {
    // Null when the shaper finds no face at the index.
    std::shared_ptr<hb_face_t> face;
    // The face's font at its default instance (no variation coordinates).
    std::shared_ptr<hb_font_t> font;
    // What the face's character map covers (nothing when the face does not
    // parse).
    std::shared_ptr<const FaceCoverage> coverage;
  };

  // Made on the first call from any copy on any thread; immutable after.
  const Made& get() const;

 private:
  base::SharedBytes data_;
  std::uint32_t collection_index_ = 0;
  mutable std::once_flag once_;
  mutable Made made_;
};

}  // namespace kavlo::text
