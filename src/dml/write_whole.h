// Writers that leave nothing half-written: `write_whole(out, write)` runs
// `write(out)` and, when it fails, cuts `out` back to what it held before,
// so the caller sees either the whole element appended or `out` unchanged.
// The result is the writer's own.
#pragma once

#include <cstddef>
#include <string>

namespace kavlo::dml {

template <class Write>
auto write_whole(std::string& out, Write&& write) {
  const std::size_t mark = out.size();
  auto ok = write(out);
  if (!ok) out.resize(mark);
  return ok;
}

}  // namespace kavlo::dml
