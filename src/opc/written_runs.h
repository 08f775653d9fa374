// The text a writer put into an entry it made by editing an earlier entry of
// its own form: every other byte of the entry is that earlier entry's.
#pragma once

#include <cstddef>
#include <string>

#include "base/bytes.h"

namespace kavlo::opc {

struct WrittenRuns {
  // The entry the other bytes come from; null when the entry was written
  // whole (or not written: the bytes are those of an entry as it stood).
  base::SharedBytes from;
  bool edited = false;  // `from` and `lines` describe the entry
  // The lines written anew, one after another. Each starts and ends with an
  // ASCII byte, so the entry holds only UTF-8 and no character XML 1.0
  // forbids when `from` and these lines do.
  std::string lines;
};

}  // namespace kavlo::opc
