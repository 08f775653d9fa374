// The playback of audio and video shapes in a slide's p:timing text: the
// play nodes a new media shape gets, what the timing says about one media
// shape (its media node, how its playback starts, its commands), and the
// removal of every time node that targets a shape.
//
// The timing is held as its source text; each function reads it in the
// namespace scope of the slide root (where it stands) and writes new
// elements with the prefix the p:timing element itself uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/helpers.h"
#include "xml/namespace.h"

namespace kavlo::pml {

// How a media shape's playback starts.
enum class MediaTrigger : std::uint8_t { Automatic = 0, OnClick = 1, InClickSequence = 2 };

// The text a slide without timing gets before media nodes are added: an
// empty p:tnLst with its own declaration of the PresentationML prefix.
std::string media_timing_shell();

// The timing with the play nodes of shape `id` added to the root time node
// (created when the timing has none): a p:cmd "playFrom(0.0)" started as
// `trigger` says, and a p:video or p:audio node whose p:cMediaNode carries
// vol, showWhenStopped and a p:cTn of indefinite duration (repeating
// indefinitely when `looped`) targeting the shape. New p:cTn ids continue
// after the highest id in use. The reader's errors for unreadable timing.
xml::XmlResult<std::string> insert_media_timing(std::string_view timing, const xml::NamespaceFrame& scope,
                                                bool is_video, std::uint32_t id, std::uint32_t volume, bool looped,
                                                bool show_when_stopped, MediaTrigger trigger);

// The first p:video or p:audio node, depth first in document order, whose
// p:cMediaNode targets the shape.
struct MediaNodeFacts {
  std::optional<std::uint32_t> volume;  // vol, thousandths of a percent, when present and in 0..100000
  bool looped = false;                  // its p:cTn repeats indefinitely
  std::optional<bool> show_when_stopped;
  bool operator==(const MediaNodeFacts&) const = default;
};

// A p:cmd that targets the shape: its command text, and whether that text is
// one the timing reader recognises (play, stop, pause, togglePause,
// playFrom(seconds), seek(...)).
struct MediaCommand {
  std::string command;
  bool recognised = false;
  bool operator==(const MediaCommand&) const = default;
};

// What the timing says about one media shape.
struct MediaTimingFacts {
  std::optional<MediaNodeFacts> node;
  // The start of the first p:cmd targeting the shape: on click when a
  // condition of an enclosing time node targets a shape, in the click
  // sequence when an enclosing p:cTn is a click effect, else automatic; none
  // when no p:cmd targets the shape.
  std::optional<MediaTrigger> trigger;
  std::vector<MediaCommand> commands;  // document order
};

xml::XmlResult<MediaTimingFacts> read_media_timing(std::string_view timing, const xml::NamespaceFrame& scope,
                                                   std::uint32_t id);

// Whether a p:cmd command text is one the timing reader recognises.
bool is_recognised_media_command(std::string_view command);

// The timing with every time node that targets shape `id` cut out (the
// outermost node around each p:spTgt naming it), then every time container
// whose child list that left empty. None when the root time node has no
// child left: the slide then needs no timing at all.
xml::XmlResult<std::optional<std::string>> remove_shape_timing_nodes(std::string_view timing,
                                                                     const xml::NamespaceFrame& scope,
                                                                     std::uint32_t id);

}  // namespace kavlo::pml
