// Fuzz target for a slide's timing text (the input, read with p bound):
// reading it never crashes; when it reads, adding the play nodes of a new
// shape gives timing that reads and starts the shape's playback on a click,
// and removing that shape's media timing again leaves nothing that plays or
// commands it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pml/names.h"
#include "timing/media_timing.h"
#include "timing/readers.h"
#include "timing/scans.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // SlideTiming is named in full: the replay program compiles this file in
  // one unit with targets that see the PresentationML SlideTiming.
  using namespace kavlo::timing;
  const std::string text(reinterpret_cast<const char*>(data), size);
  kavlo::xml::NamespaceFrame scope;
  scope.bind("p", kavlo::pml::kPresentationMlNamespace);
  (void)timing_mentions_shape_id(text, 4);
  auto read = read_timing(text, scope);
  if (!read) return 0;
  kavlo::timing::SlideTiming timing = std::move(*read);
  (void)find_media_node_for_shape(timing.time_nodes, 4);
  (void)classify_media_trigger(timing.time_nodes, 4);
  kavlo::timing::SlideTiming removed_four = timing;
  (void)remove_media_timing_for_shape(removed_four, 4);
  constexpr std::uint32_t kNew = 4000000000u;
  if (!insert_media_timing(timing, true, kNew, 100000, false, false, kTriggerOnClick)) return 0;
  if (find_media_node_for_shape(timing.time_nodes, kNew) == nullptr) __builtin_trap();
  if (classify_media_trigger(timing.time_nodes, kNew) != kTriggerOnClick) __builtin_trap();
  if (!remove_media_timing_for_shape(timing, kNew)) __builtin_trap();
  if (find_media_node_for_shape(timing.time_nodes, kNew) != nullptr) __builtin_trap();
  if (!collect_media_commands_for_shape(timing.time_nodes, kNew).empty()) __builtin_trap();
  return 0;
}
