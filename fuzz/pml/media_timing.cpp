// Fuzz target for the media playback nodes of a slide's timing text (the
// input, read with p bound): reading what it says about a shape never
// crashes; adding the play nodes of a new shape gives timing that reads and
// says the shape has a media node started on click; removing that shape
// again gives timing (or none) in which nothing targets it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pml/parts/media_timing.h"
#include "pml/parts/slide_part.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavlo::pml;
  const std::string text(reinterpret_cast<const char*>(data), size);
  kavlo::xml::NamespaceFrame scope;
  scope.bind("p", "http://schemas.openxmlformats.org/presentationml/2006/main");
  (void)read_media_timing(text, scope, 4);
  (void)remove_shape_timing_nodes(text, scope, 4);
  constexpr std::uint32_t kNew = 4000000000u;
  auto added = insert_media_timing(text, scope, true, kNew, 100000, false, false, MediaTrigger::OnClick);
  if (!added) return 0;
  if (!read_timing(*added, scope)) __builtin_trap();
  auto facts = read_media_timing(*added, scope, kNew);
  if (!facts || !facts->node || facts->trigger != MediaTrigger::OnClick || facts->commands.empty()) __builtin_trap();
  auto removed = remove_shape_timing_nodes(*added, scope, kNew);
  if (!removed) __builtin_trap();
  if (*removed) {
    auto left = read_media_timing(**removed, scope, kNew);
    if (!left || left->node || !left->commands.empty()) __builtin_trap();
  }
  return 0;
}
