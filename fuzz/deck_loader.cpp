// Fuzz target for opening a whole deck from bytes: any input either opens or
// fails with an error; a deck that opens gets its owner inventory (as a
// Python Presentation does) and serialises back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/load.h"
#include "engine/presentation.h"
#include "engine/publish.h"
#include "owners/state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto doc = kavlo::engine::open_package_bytes(input);
  if (!doc) return 0;
  auto bytes = kavlo::engine::serialize_document(*doc);
  (void)kavlo::owners::initialize_owner_inventory(*doc);
  if (!bytes) return 0;
  auto again = kavlo::engine::open_package_bytes(*bytes);
  if (!again) __builtin_trap();  // what we write must open again
  return 0;
}
