// Fuzz target for opening a whole deck from bytes: any input either opens or
// fails with an error; a deck that opens gets its owner inventory (as a
// Python Presentation does), serialises back, and takes a deck-wide text
// replacement on a copy that is then let go of slide by slide, leaving the
// opened deck as it was.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/text/replace_text.h"
#include "owners/state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto doc = kavlo::engine::open_package_bytes(input);
  if (!doc) return 0;
  auto bytes = kavlo::engine::serialize_document(*doc);
  (void)kavlo::owners::initialize_owner_inventory(*doc);
  {
    const std::size_t slides = doc->slides.size();
    kavlo::engine::Presentation staged = kavlo::engine::clone_document(*doc);
    (void)kavlo::engine::replace_text_in_slides(staged, "e", "{{e}}");
    kavlo::engine::release_slides(staged);
    if (doc->slides.size() != slides) __builtin_trap();
  }
  if (!bytes) return 0;
  auto again = kavlo::engine::open_package_bytes(*bytes);
  if (!again) __builtin_trap();  // what we write must open again
  return 0;
}
