// The typed, read-only timing model of one slide, layout or master: the time
// nodes under p:tnLst and the build entries of p:bldLst, beside the retained
// p:timing text they were read from. Edits never write the model back: they
// splice text into the retained source and read it again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pml/parts/retained.h"

namespace kavlo::timing {

// A dur or delay: a count of milliseconds, or "indefinite" (also absent).
struct TimingDuration {
  std::optional<std::uint64_t> milliseconds;  // none: indefinite
  static TimingDuration indefinite() { return {}; }
  bool is_indefinite() const { return !milliseconds; }
  bool operator==(const TimingDuration&) const = default;
};

// An enumerated attribute: one of the known texts by its index, or any other
// text as written.
template <class Known>
struct TimingEnum {
  std::variant<Known, std::string> value;
  bool is(Known k) const { return std::holds_alternative<Known>(value) && std::get<Known>(value) == k; }
  bool operator==(const TimingEnum&) const = default;
};

enum class TriggerEventKind : std::uint8_t { OnBegin, OnEnd, OnClick, OnNext, OnPrev, OnStopAudio };
enum class TimeNodeFillKind : std::uint8_t { Hold, Remove, Freeze, Transition };
enum class TimeNodeRestartKind : std::uint8_t { Always, WhenNotActive, Never };
enum class TimeNodeTypeKind : std::uint8_t { TmRoot, MainSeq, ClickEffect, WithEffect, AfterEffect };
using TriggerEvent = TimingEnum<TriggerEventKind>;
using TimeNodeFill = TimingEnum<TimeNodeFillKind>;
using TimeNodeRestart = TimingEnum<TimeNodeRestartKind>;
using TimeNodeType = TimingEnum<TimeNodeTypeKind>;

// What a condition or behaviour aims at.
struct TimingTarget {
  enum class Kind : std::uint8_t { Shape, Slide, TimeNodeRef, NoTarget };
  Kind kind = Kind::NoTarget;
  std::uint32_t value = 0;  // the shape id, or the referenced p:cTn id
  bool targets_shape(std::uint32_t id) const { return kind == Kind::Shape && value == id; }
  bool operator==(const TimingTarget& o) const {
    return kind == o.kind && ((kind != Kind::Shape && kind != Kind::TimeNodeRef) || value == o.value);
  }
};

struct TimeCondition {
  std::optional<TriggerEvent> event;
  TimingDuration delay;
  TimingTarget target;
  bool operator==(const TimeCondition&) const = default;
};

struct TimeNode;

// p:cTn: the identity, timing attributes, conditions and child nodes of a node.
struct CommonTimeNode {
  std::uint32_t id = 0;
  std::optional<std::uint32_t> group_id;
  TimingDuration duration;
  std::optional<TimeNodeFill> fill;
  std::optional<TimeNodeRestart> restart;
  std::optional<TimeNodeType> node_type;
  std::optional<std::uint32_t> preset_id;
  std::optional<std::string> preset_class;
  std::optional<std::uint32_t> preset_subtype;
  std::vector<TimeCondition> start_conditions;
  std::vector<TimeCondition> end_conditions;
  std::vector<TimeNode> children;
  bool operator==(const CommonTimeNode&) const;
};

struct SequenceTimeNode {
  CommonTimeNode common;
  std::vector<TimeCondition> previous_conditions;
  std::vector<TimeCondition> next_conditions;
  std::optional<std::string> next_action;
  std::optional<bool> concurrent;
  bool operator==(const SequenceTimeNode&) const = default;
};

// p:cBhvr of the behaviour kinds.
struct CommonBehavior {
  CommonTimeNode common;
  TimingTarget target;
  std::optional<std::string> attribute_name;
  bool operator==(const CommonBehavior&) const = default;
};

struct SetBehavior {
  CommonBehavior behavior;
  std::optional<std::string> to_value;
  bool operator==(const SetBehavior&) const = default;
};

struct AnimateBehavior {
  CommonBehavior behavior;
  std::optional<std::string> from, to, by;
  bool operator==(const AnimateBehavior&) const = default;
};

struct AnimateEffect {
  CommonTimeNode common;
  TimingTarget target;
  std::optional<std::string> transition, filter;
  bool operator==(const AnimateEffect&) const = default;
};

struct AnimateMotion {
  CommonTimeNode common;
  TimingTarget target;
  std::optional<std::string> path, origin;
  bool operator==(const AnimateMotion&) const = default;
};

// A p:cmd command: play (from an offset), pause, stop, seek, or other text.
struct MediaCommand {
  enum class Kind : std::uint8_t { Play, Pause, Stop, Seek, Other };
  Kind kind = Kind::Other;
  std::optional<std::uint64_t> offset;  // Play (optional) and Seek, milliseconds
  std::string text;                     // Other
  bool operator==(const MediaCommand&) const = default;
};

struct MediaCommandNode {
  CommonTimeNode common;
  TimingTarget target;
  MediaCommand command;
  bool operator==(const MediaCommandNode&) const = default;
};

// p:audio and p:video.
struct MediaNode {
  CommonTimeNode common;
  TimingTarget target;
  std::optional<std::uint32_t> volume;
  bool repeat_indefinitely = false;
  std::optional<bool> visible_when_stopped;
  std::optional<bool> full_screen;
  bool operator==(const MediaNode&) const = default;
};

// An element of a time-node list that is not modelled, kept as its exact
// bytes: a range of a buffer shared by every copy of the tree.
struct RawTimeNode {
  std::string name;
  std::shared_ptr<const std::string> buffer;
  std::size_t start = 0, end = 0;
  std::string_view bytes() const { return buffer ? std::string_view(*buffer).substr(start, end - start) : std::string_view(); }
  bool operator==(const RawTimeNode& o) const { return name == o.name && bytes() == o.bytes(); }
};

enum class TimeNodeKind : std::uint8_t { Par, Seq, Set, Anim, AnimEffect, AnimMotion, Audio, Video, Cmd, Raw };

struct TimeNode {
  TimeNodeKind kind = TimeNodeKind::Raw;
  std::variant<CommonTimeNode, SequenceTimeNode, SetBehavior, AnimateBehavior, AnimateEffect, AnimateMotion, MediaNode,
               MediaCommandNode, RawTimeNode>
      payload;

  // The node's common time node; null for a raw node.
  const CommonTimeNode* common() const;
  CommonTimeNode* common();
  bool operator==(const TimeNode&) const = default;
};

// One child of p:bldLst.
struct BuildParagraph {
  std::string element;
  std::optional<std::uint32_t> shape_id;
  std::optional<std::uint32_t> group_id;
  std::optional<std::string> build;
  std::optional<std::uint32_t> build_level;
  std::optional<bool> reverse;
  std::optional<TimingDuration> advance_after;
  std::optional<bool> animate_background;
  std::optional<bool> auto_update_background;
  std::optional<bool> ui_expand;
  bool operator==(const BuildParagraph&) const = default;
};

// One p:timing: the typed face and the retained source with the bindings in
// scope at its parent. Equality ignores the bindings.
struct SlideTiming {
  std::vector<TimeNode> time_nodes;
  std::vector<BuildParagraph> build_list;
  std::string source;
  pml::NamespaceBindings namespaces;
  bool operator==(const SlideTiming& o) const {
    return time_nodes == o.time_nodes && build_list == o.build_list && source == o.source;
  }
};

}  // namespace kavlo::timing
