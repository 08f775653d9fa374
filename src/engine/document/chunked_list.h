// The copy-on-write chunked list of slide records and their stamps; the
// list itself lives with the other shared containers (base/chunked_list.h),
// where the presentation part's slide list uses it too.
#pragma once

#include "base/chunked_list.h"

namespace kavlo::engine {

using base::ChunkedList;
using base::ChunkStamps;

}  // namespace kavlo::engine
