// Fuzz target for the presentation, slide-family and notes-family part
// readers: any input either reads or fails cleanly; a part that reads writes
// back, and the written text reads again to an equal model. The text styles
// a part holds keep their source as read and take the text writers' form
// (tag spacing) at the first writing, so a model that differs from the
// first reading must be a fixed point: it writes and reads back to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pml/parts/notes_part.h"
#include "pml/parts/presentation_part.h"
#include "pml/parts/slide_part.h"

namespace {

template <class Read, class Write>
void round_trip(std::string_view input, Read read, Write write) {
  auto model = read(input);
  if (!model) return;
  auto text = write(*model);
  if (!text) return;  // writers may refuse content they cannot place
  auto again = read(*text);
  if (!again) __builtin_trap();
  if (*again == *model) return;
  auto rewritten = write(*again);
  if (!rewritten) __builtin_trap();
  auto third = read(*rewritten);
  if (!third || !(*third == *again)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavlo::pml;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  round_trip(input, read_presentation_part, write_presentation_part);
  round_trip(input, read_slide_part, write_slide_part);
  round_trip(input, read_slide_layout_part, write_slide_layout_part);
  round_trip(input, read_slide_master_part, write_slide_master_part);
  round_trip(input, read_notes_slide_part, write_notes_slide_part);
  round_trip(input, read_notes_master_part, write_notes_master_part);
  round_trip(input, read_handout_master_part, write_handout_master_part);
  return 0;
}
