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
  // Every name is qualified: the replay program compiles this file in one
  // unit with targets that see the PresentationML readers of the same names.
  namespace tm = kavlo::timing;
  const std::string text(reinterpret_cast<const char*>(data), size);
  kavlo::xml::NamespaceFrame scope;
  scope.bind("p", kavlo::pml::kPresentationMlNamespace);
  (void)tm::timing_mentions_shape_id(text, 4);
  auto read = tm::read_timing(text, scope);
  if (!read) return 0;
  tm::SlideTiming timing = std::move(*read);
  (void)tm::find_media_node_for_shape(timing.time_nodes, 4);
  (void)tm::classify_media_trigger(timing.time_nodes, 4);
  tm::SlideTiming removed_four = timing;
  (void)tm::remove_media_timing_for_shape(removed_four, 4);
  constexpr std::uint32_t kNew = 4000000000u;
  if (!tm::insert_media_timing(timing, true, kNew, 100000, false, false, tm::kTriggerOnClick)) return 0;
  if (tm::find_media_node_for_shape(timing.time_nodes, kNew) == nullptr) __builtin_trap();
  if (tm::classify_media_trigger(timing.time_nodes, kNew) != tm::kTriggerOnClick) __builtin_trap();
  if (!tm::remove_media_timing_for_shape(timing, kNew)) __builtin_trap();
  if (tm::find_media_node_for_shape(timing.time_nodes, kNew) != nullptr) __builtin_trap();
  if (!tm::collect_media_commands_for_shape(timing.time_nodes, kNew).empty()) __builtin_trap();
  return 0;
}
