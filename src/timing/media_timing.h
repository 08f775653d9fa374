// The playback timing of media shapes, edited as text in a slide's retained
// p:timing and read again: the nodes a new media shape gets, and the removal
// of the nodes that play or command a shape.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "timing/error.h"
#include "timing/model.h"
#include "xml/namespace.h"

namespace kavlo::timing {

// The timing a slide without one gets before media nodes are added: an
// empty p:tnLst under a p:timing that declares the PresentationML prefix.
std::string media_timing_shell();

// Raises `maximum` over every p:cTn id of the time-node list element `list`
// (tnLst, childTnLst or subTnLst) and below, unmodelled nodes included.
TimingResult<void> find_max_time_node_id(std::string_view list, const xml::NamespaceFrame& scope,
                                         std::uint32_t& maximum);

// Appends to the first p:tnLst a p:video or p:audio node for the shape and a
// p:cmd that plays it from the start, as `trigger` says (0 automatic, 1 on a
// click on the shape, else in the click sequence), with the two ids above
// the largest in use. `timing` is replaced by the re-read text, or left as
// it was on error.
TimingResult<void> insert_media_timing(SlideTiming& timing, bool video, std::uint32_t shape_id, std::uint32_t volume,
                                       bool looped, bool shown_when_stopped, std::uint8_t trigger);

// Cuts out every p:audio and p:video node that plays the shape and every
// p:cmd that commands it (never an animation that only targets it, nor
// anything inside an unmodelled node or a p:subTnLst), and reads the text
// again into `timing`; unchanged on error.
TimingResult<void> remove_media_timing_for_shape(SlideTiming& timing, std::uint32_t shape_id);

}  // namespace kavlo::timing
