// Small scans of an owner's p:timing text for the animations that target a
// shape: what removing or ungrouping a shape checks before it goes ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xml/helpers.h"

namespace kavlo::pml {

// Whether any element of the timing carries an attribute whose local name
// (after the first colon) is "spid" and whose value reads as the id (an
// optional "+" and decimal digits). Unreadable text is scanned as far as it
// reads.
bool timing_mentions_shape_id(std::string_view timing, std::uint32_t id);

// A time node that targets a shape: the nearest PresentationML time-node
// element (par, seq, excl, set, anim, animClr, animEffect, animMotion,
// animRot, animScale, cmd, audio, video) around a p:spTgt naming the shape.
struct TimingNodeRange {
  std::size_t start = 0;  // its "<"
  std::size_t end = 0;    // just past its end
  std::string local_name;
  bool operator==(const TimingNodeRange&) const = default;
};

// The time nodes of the timing text that target shape `id`, in document
// order, each once; the reader's error when the text does not read, or
// InvalidValue "timing XML ended before its root closed".
xml::XmlResult<std::vector<TimingNodeRange>> find_timing_nodes_for_shape(std::string_view timing, std::uint32_t id);

}  // namespace kavlo::pml
