// Read-only questions about how a slide's timing refers to one shape: the
// media node that plays it, the commands sent to it and how its playback
// starts (over the typed tree), and whether any spid names it (over the
// retained text).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "timing/model.h"

namespace kavlo::timing {

// How a media command starts: 0 automatic, 1 on click, 2 in the click
// sequence; 255 when no command targets the shape.
inline constexpr std::uint8_t kTriggerAutomatic = 0;
inline constexpr std::uint8_t kTriggerOnClick = 1;
inline constexpr std::uint8_t kTriggerInClickSequence = 2;
inline constexpr std::uint8_t kTriggerNoCommand = 255;

// The first p:audio or p:video, depth first in document order, that targets
// the shape; raw nodes are neither examined nor entered.
const MediaNode* find_media_node_for_shape(const std::vector<TimeNode>& nodes, std::uint32_t shape_id);
// Every p:cmd that targets the shape, in tree order.
std::vector<const MediaCommandNode*> collect_media_commands_for_shape(const std::vector<TimeNode>& nodes,
                                                                      std::uint32_t shape_id);
// The trigger code of the first p:cmd that targets the shape; the flags are
// those of the enclosing nodes (false at the top).
std::uint8_t classify_media_trigger(const std::vector<TimeNode>& nodes, std::uint32_t shape_id, bool click = false,
                                    bool click_effect = false);

// Whether an attribute whose local name is "spid" anywhere in the timing
// text reads as the shape id. Text that is not well-formed counts as a
// mention.
bool timing_mentions_shape_id(std::string_view timing, std::uint32_t shape_id);

}  // namespace kavlo::timing
