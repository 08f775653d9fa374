// The readers of common time nodes, conditions, targets and of every kind
// of time node. Each reads the text of one element from its start; the
// child time nodes of a node are not in that text (the tree reader cuts them
// out and hangs them in afterwards), so none of these recurses per level.
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/number_text.h"
#include "base/propagate.h"
#include "base/utf8.h"
#include "timing/read_support.h"
#include "timing/readers.h"

namespace kavlo::timing {

// The cast only lets both overloads share one visitor; nothing is modified, and the pointer is
// const again on return.
const CommonTimeNode* TimeNode::common() const { return const_cast<TimeNode*>(this)->common(); }

// Finds the common part by payload type: set and anim keep it inside their behavior, the other
// typed payloads hold it directly. A raw node has none and gives null, so callers test the kind or
// the pointer before using it. A new payload type without a `common` member fails to compile here
// until it gets its own branch.
CommonTimeNode* TimeNode::common() {
  return std::visit(
      [](auto& p) -> CommonTimeNode* {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, CommonTimeNode>) return &p;
        else if constexpr (std::is_same_v<P, SetBehavior> || std::is_same_v<P, AnimateBehavior>) return &p.behavior.common;
        else if constexpr (std::is_same_v<P, RawTimeNode>) return nullptr;
        else return &p.common;
      },
      payload);
}

bool CommonTimeNode::operator==(const CommonTimeNode&) const = default;

namespace {

// The index of the matching name is cast to the enumerator, so each name table must stand in the
// order of its enum's values: "withEffect", at index 3 of kNodeTypes, becomes the enumerator with
// value 3. The match is exact, including case. A name outside the table is not an error; its text
// is kept instead.
template <class Known, std::size_t N>
TimingEnum<Known> read_enum(std::string_view text, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return TimingEnum<Known>{static_cast<Known>(i)};
  return TimingEnum<Known>{std::string(text)};
}

// Keeps an absent attribute apart from an unknown one: absent gives nullopt, while an empty or
// unfamiliar value gives an enum holding that text.
template <class Known, std::size_t N>
std::optional<TimingEnum<Known>> read_optional_enum(std::optional<std::string_view> text,
                                                    const std::array<std::string_view, N>& names) {
  if (!text) return std::nullopt;
  return read_enum<Known>(*text, names);
}

// Inserting or reordering an entry in this or the next three tables shifts the enumerators that
// read_enum returns, so table and enum have to change together.
constexpr std::array<std::string_view, 6> kEvents = {"onBegin", "onEnd", "onClick", "onNext", "onPrev", "onStopAudio"};
constexpr std::array<std::string_view, 4> kFills = {"hold", "remove", "freeze", "transition"};
constexpr std::array<std::string_view, 3> kRestarts = {"always", "whenNotActive", "never"};
constexpr std::array<std::string_view, 5> kNodeTypes = {"tmRoot", "mainSeq", "clickEffect", "withEffect", "afterEffect"};

// Makes an owned string, so that the node does not depend on the storage behind the looked-up
// view.
std::optional<std::string> copied(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Only the id is required. Optional numbers that fail to parse stop the read with an error,
// whereas unknown fill, restart and nodeType names are kept as text.
TimingResult<CommonTimeNode> read_time_node_attributes(const xml::Event& tag) {
  KAVLO_TRY_ASSIGN(const xml::AttributeList attributes, xml::collect_attributes(tag));
  CommonTimeNode node;
  const auto id = lookup_attribute(attributes, "id");
  // An absent id is reported as a missing element and a malformed one as an invalid value. The
  // difference matters to p:cmd, which falls back to a raw node on the first kind only.
  if (!id) return std::unexpected(TimingError::missing_element("p:cTn/@id"));
  const auto value = read_u32_text(*id);
  if (!value) return std::unexpected(TimingError::invalid_value("invalid p:cTn/@id"));
  node.id = *value;
  KAVLO_TRY_ASSIGN(node.group_id, parse_optional_u32_attribute(lookup_attribute(attributes, "grpId"), "grpId"));
  KAVLO_TRY_ASSIGN(node.duration, parse_timing_duration(lookup_attribute(attributes, "dur")));
  node.fill = read_optional_enum<TimeNodeFillKind>(lookup_attribute(attributes, "fill"), kFills);
  node.restart = read_optional_enum<TimeNodeRestartKind>(lookup_attribute(attributes, "restart"), kRestarts);
  node.node_type = read_optional_enum<TimeNodeTypeKind>(lookup_attribute(attributes, "nodeType"), kNodeTypes);
  KAVLO_TRY_ASSIGN(node.preset_id, parse_optional_u32_attribute(lookup_attribute(attributes, "presetID"), "presetID"));
  node.preset_class = copied(lookup_attribute(attributes, "presetClass"));
  KAVLO_TRY_ASSIGN(node.preset_subtype,
                   parse_optional_u32_attribute(lookup_attribute(attributes, "presetSubtype"), "presetSubtype"));
  return node;
}

// Ranks the children for ChildOrder, with 0 for a name outside the sequence. The names endSync,
// iterate and subTnLst have ranks although their content is not read below, so that their place
// among the others is still checked.
unsigned common_time_node_child_position(std::string_view local) {
  if (local == "stCondLst") return 1;
  if (local == "endCondLst") return 2;
  if (local == "endSync") return 3;
  if (local == "iterate") return 4;
  if (local == "childTnLst") return 5;
  if (local == "subTnLst") return 6;
  return 0;
}

// A list child of a node: empty when written as an empty element.
TimingResult<std::vector<TimeCondition>> read_condition_child(ElementText& element, const xml::CursorElement& child,
                                                             std::string_view name) {
  if (child.is_empty()) return std::vector<TimeCondition>{};
  KAVLO_TRY_ASSIGN(const std::string_view text, element.child_text());
  return read_conditions(text, element.root_scope(), name);
}

}  // namespace

// Reads the attributes from the start tag first, then picks out the lists it needs among the
// PresentationML children. Children in other namespaces are skipped before the order check, so
// they may stand anywhere.
TimingResult<CommonTimeNode> read_common_time_node(std::string_view text, const xml::NamespaceFrame& parent_scope) {
  ElementText element(text, parent_scope);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* root, element.root("p:cTn"));
  KAVLO_TRY(expect_presentation_element(*root, "cTn"));
  KAVLO_TRY_ASSIGN(CommonTimeNode node, read_time_node_attributes(root->tag));
  // An empty element has neither children nor an end tag, so it is complete here and must not
  // reach the closing-tag check below.
  if (root->is_empty()) return node;
  ChildOrder order;
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) break;
    if (!in_presentation_ml(*child)) continue;
    const std::string local(child->local);
    KAVLO_TRY(order.check(common_time_node_child_position(local), local));
    if (local == "stCondLst") {
      KAVLO_TRY_ASSIGN(node.start_conditions, read_condition_child(element, *child, "stCondLst"));
    } else if (local == "endCondLst") {
      KAVLO_TRY_ASSIGN(node.end_conditions, read_condition_child(element, *child, "endCondLst"));
    } else if (local == "childTnLst" && !child->is_empty()) {
      KAVLO_TRY_ASSIGN(const std::string_view list, element.child_text());
      KAVLO_TRY_ASSIGN(node.children, read_time_node(list, element.root_scope(), "childTnLst"));
    }
  }
  // next_child() gives null both at the element's own end and when the input runs out; ended()
  // tells the second case, which would otherwise pass as a complete node.
  if (element.ended()) return std::unexpected(TimingError::missing_element("closing p:cTn"));
  return node;
}

// Serves the start, end, previous and next lists alike: the root's name is not checked and the
// name argument is unused. The conditions come out in document order, and one without attributes
// or content is still added, with its defaults.
TimingResult<std::vector<TimeCondition>> read_conditions(std::string_view text, const xml::NamespaceFrame& parent_scope,
                                                        std::string_view) {
  ElementText element(text, parent_scope);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* root, element.root("condition list"));
  (void)root;
  std::vector<TimeCondition> out;
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) break;
    if (!in_presentation_ml(*child) || child->local != "cond") continue;
    KAVLO_TRY_ASSIGN(const xml::AttributeList attributes, xml::collect_attributes(child->tag));
    TimeCondition condition;
    // An absent evt leaves the event unset, which differs from an event with an unknown name,
    // whose text is kept.
    if (auto event = lookup_attribute(attributes, "evt")) condition.event = read_enum<TriggerEventKind>(*event, kEvents);
    KAVLO_TRY_ASSIGN(condition.delay, parse_timing_duration(lookup_attribute(attributes, "delay")));
    if (!child->is_empty()) {
      // The condition is cut out as its own text and read by a second ElementText, which starts
      // from the list's scope so that prefixes declared on the list still resolve.
      KAVLO_TRY_ASSIGN(const std::string_view cond_text, element.child_text());
      ElementText cond(cond_text, element.root_scope());
      KAVLO_TRY(cond.root("p:cond"));
      bool found = false;
      for (;;) {
        KAVLO_TRY_ASSIGN(const xml::CursorElement* target, cond.next_child());
        if (target == nullptr) break;
        if (!in_presentation_ml(*target)) continue;
        const std::string_view local = target->local;
        // All three names count towards the limit of one target, but rtn stores nothing, so such a
        // condition keeps the default target.
        if (local != "tgtEl" && local != "tn" && local != "rtn") continue;
        // The limit spans the names: a tgtEl followed by a tn is refused just as two tgtEl are.
        if (found) return std::unexpected(duplicate_error("condition target"));
        found = true;
        if (local == "tgtEl") {
          if (!target->is_empty()) {
            KAVLO_TRY_ASSIGN(const std::string_view target_text, cond.child_text());
            KAVLO_TRY_ASSIGN(condition.target, read_target_element(target_text, cond.root_scope()));
          }
        } else if (local == "tn") {
          KAVLO_TRY_ASSIGN(const xml::AttributeList tn, xml::collect_attributes(target->tag));
          // The time node's id goes into the same field that holds a shape id for spTgt, so
          // `value` has a meaning only together with `kind`. A missing or malformed val fails the
          // whole list.
          KAVLO_TRY_ASSIGN(condition.target.value, parse_required_u32_attribute(lookup_attribute(tn, "val"), "val"));
          condition.target.kind = TimingTarget::Kind::TimeNodeRef;
        }
      }
      if (cond.ended()) return std::unexpected(TimingError::missing_element("closing p:cond"));
    }
    out.push_back(std::move(condition));
  }
  return out;
}

// Only spTgt and sldTgt change the result. The sndTgt and inkTgt names are recognised so that a
// second target is refused, yet they leave the default target, as does an element with no target
// at all.
TimingResult<TimingTarget> read_target_element(std::string_view text, const xml::NamespaceFrame& parent_scope) {
  ElementText element(text, parent_scope);
  KAVLO_TRY(element.root("p:tgtEl"));
  TimingTarget target;
  bool found = false;
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) break;
    if (!in_presentation_ml(*child)) continue;
    const std::string_view local = child->local;
    if (local != "spTgt" && local != "sldTgt" && local != "sndTgt" && local != "inkTgt") continue;
    if (found) return std::unexpected(duplicate_error("tgtEl target"));
    found = true;
    if (local == "spTgt") {
      KAVLO_TRY_ASSIGN(const xml::AttributeList attributes, xml::collect_attributes(child->tag));
      // The number is stored before the kind is set, so a target of kind Shape always comes with a
      // spid that was read successfully.
      KAVLO_TRY_ASSIGN(target.value, parse_required_u32_attribute(lookup_attribute(attributes, "spid"), "spid"));
      target.kind = TimingTarget::Kind::Shape;
    } else if (local == "sldTgt") {
      target.kind = TimingTarget::Kind::Slide;
    }
  }
  return target;
}

namespace {

// Copies the text into a shared immutable buffer and covers it with the range from 0 to its size,
// so the node outlives the input. The pointer is copied rather than moved because buffer->size()
// is still read in the same initialiser.
TimeNode make_raw_time_node(std::string_view local, std::string_view text) {
  auto buffer = std::make_shared<const std::string>(text);
  return TimeNode{TimeNodeKind::Raw, RawTimeNode{std::string(local), buffer, 0, buffer->size()}};
}

// The one `local` child of an element, standing before every other
// PresentationML child, read by `read`. An empty-element one is refused
// with `empty_error` (none: read like any other); a missing one (or input
// that ends inside the element) with MissingElement `missing`.
template <class T, class Read>
TimingResult<T> read_leading_child(std::string_view text, const xml::NamespaceFrame& parent_scope,
                                   std::string_view local, std::string_view missing,
                                   std::optional<std::string_view> empty_error, Read read) {
  // The scope passed on to `read` is root_scope(), the scope inside this element, so declarations
  // on the wrapper reach the child.
  ElementText element(text, parent_scope);
  KAVLO_TRY(element.root("timing node"));
  std::optional<T> stored;
  bool other_before = false;
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) break;
    if (!in_presentation_ml(*child)) continue;
    if (child->local != local) {
      // Remembered rather than refused at once, because other children are allowed after the
      // wanted one; only a wanted child that follows them is an error.
      other_before = true;
      continue;
    }
    // Tested before the order, so an empty wanted child standing after another child is reported
    // as `empty_error` and not as out of order.
    if (child->is_empty() && empty_error) {
      if (stored) return std::unexpected(duplicate_error(local));
      return std::unexpected(TimingError::missing_element(std::string(*empty_error)));
    }
    // Order is checked before duplication: two wanted children in a row give a duplicate error,
    // but with another PresentationML child between them the second is out of order.
    if (other_before) return std::unexpected(out_of_order_error(local));
    KAVLO_TRY_ASSIGN(const std::string_view child_text, element.child_text());
    KAVLO_TRY_ASSIGN(T value, read(child_text, element.root_scope()));
    // The second child has been read by now, so an error inside it is reported in place of the
    // duplicate.
    if (stored) return std::unexpected(duplicate_error(local));
    stored = std::move(value);
    other_before = false;
  }
  if (element.ended() || !stored) return std::unexpected(TimingError::missing_element(std::string(missing)));
  return std::move(*stored);
}

// The single p:cTn of p:par.
TimingResult<CommonTimeNode> read_parallel_node(std::string_view text, const xml::NamespaceFrame& parent_scope) {
  // No empty error is passed, since a cTn written as an empty element is valid when it carries an
  // id.
  return read_leading_child<CommonTimeNode>(text, parent_scope, "cTn", "p:cTn", std::nullopt, read_common_time_node);
}

// Ranks for ChildOrder as in common_time_node_child_position(): the cTn comes first, then the
// previous and the next conditions.
unsigned sequence_child_position(std::string_view local) {
  if (local == "cTn") return 1;
  if (local == "prevCondLst") return 2;
  if (local == "nextCondLst") return 3;
  return 0;
}

// The root's attributes are collected before the children are visited but parsed only after them,
// so a fault in a child is reported ahead of a bad concurrent value.
TimingResult<SequenceTimeNode> read_sequence_node(std::string_view text, const xml::NamespaceFrame& parent_scope) {
  ElementText element(text, parent_scope);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* root, element.root("timing node"));
  KAVLO_TRY_ASSIGN(const xml::AttributeList attributes, xml::collect_attributes(root->tag));
  KAVLO_TRY(expect_presentation_element(*root, "seq"));
  // Kept for the check after the loop: an empty p:seq has no end tag to miss and should fail for
  // its absent p:cTn instead.
  const bool root_empty = root->is_empty();
  SequenceTimeNode node;
  std::optional<CommonTimeNode> common;
  ChildOrder order;
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) break;
    if (!in_presentation_ml(*child)) continue;
    const std::string local(child->local);
    KAVLO_TRY(order.check(sequence_child_position(local), local));
    if (local == "cTn") {
      // Read even when empty, unlike the condition lists, because the attributes alone can make a
      // full time node.
      KAVLO_TRY_ASSIGN(const std::string_view ctn, element.child_text());
      KAVLO_TRY_ASSIGN(common, read_common_time_node(ctn, element.root_scope()));
    } else if (local == "prevCondLst") {
      KAVLO_TRY_ASSIGN(node.previous_conditions, read_condition_child(element, *child, "prevCondLst"));
    } else if (local == "nextCondLst") {
      KAVLO_TRY_ASSIGN(node.next_conditions, read_condition_child(element, *child, "nextCondLst"));
    }
  }
  if (element.ended() && !root_empty) return std::unexpected(TimingError::missing_element("closing p:seq"));
  if (!common) return std::unexpected(TimingError::missing_element("p:cTn"));
  node.common = std::move(*common);
  KAVLO_TRY_ASSIGN(node.concurrent, parse_optional_bool_attribute(lookup_attribute(attributes, "concurrent"), "concurrent"));
  node.next_action = copied(lookup_attribute(attributes, "nextAc"));
  return node;
}

// Ranks for ChildOrder; within p:cBhvr the time node precedes the target, and the target precedes
// the attribute names.
unsigned behavior_child_position(std::string_view local) {
  if (local == "cTn") return 1;
  if (local == "tgtEl") return 2;
  if (local == "attrNameLst") return 3;
  return 0;
}

// The one name of p:attrNameLst: the text of its p:attrName, trimmed; none
// when empty.
TimingResult<std::optional<std::string>> read_attribute_name_list(std::string_view text,
                                                                  const xml::NamespaceFrame& parent_scope) {
  ElementText element(text, parent_scope);
  KAVLO_TRY(element.root("p:attrNameLst"));
  std::optional<std::string> name;
  bool seen = false;
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) break;
    // PowerPoint names two attributes for a motion (ppt_x and ppt_y): the
    // first name is the behaviour's.
    if (!in_presentation_ml(*child) || child->local != "attrName" || seen) continue;
    // Set before the empty test, so an empty first attrName still counts as the first and the
    // result is no name, not the second one's.
    seen = true;
    if (child->is_empty()) continue;
    KAVLO_TRY_ASSIGN(const std::string_view name_text, element.child_text());
    // Character data is needed here rather than child elements, so the same text is read again
    // event by event.
    xml::Reader reader(name_text);
    xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
    KAVLO_TRY(cursor.next_event());  // p:attrName itself
    std::string collected;
    // Counts open elements below p:attrName. Only text at depth 0 is taken, and an end tag at
    // depth 0 is that of p:attrName itself. With the text ab, a child element holding c, and then
    // the text d, the name is abd.
    std::size_t depth = 0;
    for (;;) {
      KAVLO_TRY_ASSIGN(const xml::Event ev, cursor.next_event());
      if (ev.kind == xml::EventKind::Eof) break;
      if (ev.kind == xml::EventKind::StartTag) {
        ++depth;
      } else if (ev.kind == xml::EventKind::EndTag) {
        if (depth == 0) break;
        --depth;
      } else if (depth == 0) {
        if (ev.kind == xml::EventKind::Text) {
          // One name may arrive in several pieces, as text, CDATA and references, which are joined
          // in order; CDATA content is appended as it stands.
          KAVLO_TRY(xml::append_character_data(collected, ev.raw, ev.start));
        } else if (ev.kind == xml::EventKind::CData) {
          collected.append(ev.content);
        } else if (ev.is_reference()) {
          collected.append(xml::resolve_entity_reference(ev));
        }
      }
    }
    // Trimming waits until the pieces are joined, so whitespace next to a reference inside the
    // name survives. A name of nothing but whitespace counts as none.
    const std::string_view trimmed = base::trim_unicode_whitespace(collected);
    if (!trimmed.empty()) name = std::string(trimmed);
  }
  return name;
}

TimingResult<CommonBehavior> read_behavior_content(std::string_view text, const xml::NamespaceFrame& parent_scope) {
  ElementText element(text, parent_scope);
  KAVLO_TRY(element.root("p:cBhvr"));
  CommonBehavior behavior;
  // A default CommonTimeNode looks no different from one that was read, so a flag has to record
  // that the cTn was present.
  bool have_common = false;
  ChildOrder order;
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) break;
    if (!in_presentation_ml(*child)) continue;
    const std::string local(child->local);
    KAVLO_TRY(order.check(behavior_child_position(local), local));
    if (local == "cTn") {
      KAVLO_TRY_ASSIGN(const std::string_view ctn, element.child_text());
      KAVLO_TRY_ASSIGN(behavior.common, read_common_time_node(ctn, element.root_scope()));
      have_common = true;
    } else if (local == "tgtEl") {
      // An empty tgtEl is accepted and leaves the default target, the same result as leaving the
      // element out.
      if (!child->is_empty()) {
        KAVLO_TRY_ASSIGN(const std::string_view target, element.child_text());
        KAVLO_TRY_ASSIGN(behavior.target, read_target_element(target, element.root_scope()));
      }
    } else if (local == "attrNameLst") {
      if (!child->is_empty()) {
        KAVLO_TRY_ASSIGN(const std::string_view names, element.child_text());
        KAVLO_TRY_ASSIGN(behavior.attribute_name, read_attribute_name_list(names, element.root_scope()));
      }
    }
  }
  // Comes before the test for a cTn, so input that breaks off early is reported as unclosed even
  // if the cTn is absent too.
  if (element.ended()) return std::unexpected(TimingError::missing_element("closing p:cBhvr"));
  if (!have_common) return std::unexpected(TimingError::missing_element("p:cTn"));
  return behavior;
}

// The p:cBhvr of a behaviour kind; an empty-element one lacks its p:cTn.
TimingResult<CommonBehavior> read_behavior(std::string_view text, const xml::NamespaceFrame& parent_scope) {
  // The leading-child rule applies to every behaviour read through here: in a p:set, for example,
  // a p:to before the p:cBhvr is refused as out of order.
  return read_leading_child<CommonBehavior>(text, parent_scope, "cBhvr", "p:cBhvr", "p:cTn", read_behavior_content);
}

bool is_animation_value_element(std::string_view local) {
  return local == "boolVal" || local == "intVal" || local == "fltVal" || local == "strVal" || local == "clrVal";
}

// A second pass over the text that read_behavior() has already gone through, this time looking
// only at p:to. The result is none when p:to is absent or empty, or when its value element has no
// val attribute.
TimingResult<std::optional<std::string>> read_set_to_value(std::string_view text, const xml::NamespaceFrame& parent_scope) {
  ElementText element(text, parent_scope);
  KAVLO_TRY(element.root("timing node"));
  std::optional<std::string> value;
  bool seen_to = false;
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) break;
    if (!in_presentation_ml(*child) || child->local != "to") continue;
    if (seen_to) return std::unexpected(duplicate_error("to"));
    // Set before the empty test, so that an empty p:to followed by another one is still a
    // duplicate.
    seen_to = true;
    if (child->is_empty()) continue;
    KAVLO_TRY_ASSIGN(const std::string_view to_text, element.child_text());
    ElementText to(to_text, element.root_scope());
    KAVLO_TRY(to.root("p:to"));
    bool seen_value = false;
    for (;;) {
      KAVLO_TRY_ASSIGN(const xml::CursorElement* v, to.next_child());
      if (v == nullptr) break;
      if (!in_presentation_ml(*v) || !is_animation_value_element(v->local)) continue;
      // One value element is allowed whatever its type: an intVal followed by a strVal is refused.
      if (seen_value) return std::unexpected(duplicate_error("animation variant"));
      seen_value = true;
      KAVLO_TRY_ASSIGN(const xml::AttributeList attributes, xml::collect_attributes(v->tag));
      value = copied(lookup_attribute(attributes, "val"));
    }
  }
  return value;
}

// The attributes of the first element of `text`.
TimingResult<xml::AttributeList> root_attributes(std::string_view text, std::string_view missing) {
  // Only the start tag is needed, and attributes are looked up by name, so the cursor runs with an
  // empty scope and no prefix check.
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* root, cursor.next_element());
  if (root == nullptr) return std::unexpected(TimingError::missing_element(std::string(missing)));
  KAVLO_TRY_ASSIGN(xml::AttributeList attributes, xml::collect_attributes(root->tag));
  return attributes;
}

// The argument of playFrom(...) or seek(...) in milliseconds: a decimal
// number of seconds, nonnegative and within 2^64 once scaled.
std::optional<std::uint64_t> media_offset(std::string_view argument) {
  if (argument.empty()) return std::nullopt;
  bool digit = false;
  // This filter keeps out spellings that an XML Schema double permits but an offset does not, such
  // as INF and NaN, as well as spaces.
  for (char c : argument) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c != '.' && c != '+' && c != '-' && c != 'e' && c != 'E') return std::nullopt;
  }
  if (!digit) return std::nullopt;
  std::string_view number = argument;
  // One leading plus is dropped and a second one refused: "+5" gives 5000 and "++5" gives nothing.
  if (number.front() == '+') number.remove_prefix(1);
  if (number.empty() || number.front() == '+') return std::nullopt;
  const std::optional<double> value = base::parse_xsd_double(number);
  if (!value) return std::nullopt;
  // Seconds become milliseconds before the range test, so the limit applies to the scaled value:
  // "1.5" gives 1500 and "2.5e1" gives 25000.
  const double product = *value * 1000.0;
  if (!std::isfinite(product) || product < 0 || product > 18446744073709551616.0) return std::nullopt;
  // Rounds to the nearest millisecond, so "0.0006" becomes 1 and "0.0004" becomes 0.
  const double rounded = std::round(product);
  // The test above lets exactly 2^64 through, which does not fit the result type; converting it
  // would be undefined behaviour, so it is clamped to the largest value.
  if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

// Matches whole strings with exact case. A plain "play" leaves the offset unset, which sets it
// apart from "playFrom(0)", whose offset is 0.
MediaCommand parse_media_command(std::string_view text) {
  MediaCommand command;
  if (text == "play") {
    command.kind = MediaCommand::Kind::Play;
    return command;
  }
  // Both spellings give the same kind and the text is not stored, so they cannot be told apart
  // afterwards.
  if (text == "pause" || text == "togglePause") {
    command.kind = MediaCommand::Kind::Pause;
    return command;
  }
  if (text == "stop") {
    command.kind = MediaCommand::Kind::Stop;
    return command;
  }
  for (const auto& [name, kind] : {std::pair{std::string_view("playFrom("), MediaCommand::Kind::Play},
                                  std::pair{std::string_view("seek("), MediaCommand::Kind::Seek}}) {
    // For "playFrom(2.5)" the prefix takes 9 of 13 characters, so the argument is the 3 characters
    // from index 9, "2.5", and the offset is 2500. The size test makes sure that the closing
    // parenthesis lies beyond the prefix.
    if (text.size() > name.size() && text.starts_with(name) && text.back() == ')') {
      if (auto offset = media_offset(text.substr(name.size(), text.size() - name.size() - 1))) {
        command.kind = kind;
        command.offset = offset;
        return command;
      }
      // No other prefix can match this text, so a bad or empty argument, as in "playFrom()", goes
      // straight to the fallback.
      break;
    }
  }
  // An unrecognised command is not an error; its full text is kept.
  command.kind = MediaCommand::Kind::Other;
  command.text = std::string(text);
  return command;
}

// Goes over the text twice, once for the behaviour and once for the cmd attribute. Without that
// attribute the command is Other with empty text. The behaviour's attribute name is not carried
// over.
TimingResult<MediaCommandNode> read_media_command(std::string_view text, const xml::NamespaceFrame& parent_scope) {
  KAVLO_TRY_ASSIGN(CommonBehavior behavior, read_behavior(text, parent_scope));
  KAVLO_TRY_ASSIGN(const xml::AttributeList attributes, root_attributes(text, "p:cmd"));
  MediaCommandNode node;
  node.common = std::move(behavior.common);
  node.target = behavior.target;
  node.command = parse_media_command(lookup_attribute(attributes, "cmd").value_or(std::string_view()));
  return node;
}

// Reads two levels: the outer loop looks for the single cMediaNode and skips other children, and
// the inner loop reads the cTn and the target inside it.
TimingResult<MediaNode> read_media_node(std::string_view text, const xml::NamespaceFrame& parent_scope) {
  ElementText element(text, parent_scope);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* root, element.root("timing node"));
  KAVLO_TRY_ASSIGN(const xml::AttributeList attributes, xml::collect_attributes(root->tag));
  MediaNode node;
  KAVLO_TRY_ASSIGN(node.full_screen, parse_optional_bool_attribute(lookup_attribute(attributes, "fullScrn"), "fullScrn"));
  // Lets an empty audio or video element be reported as lacking its p:cMediaNode rather than its
  // closing tag.
  const bool root_empty = root->is_empty();
  bool have_media = false;
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) break;
    if (!in_presentation_ml(*child) || child->local != "cMediaNode") continue;
    if (have_media) return std::unexpected(duplicate_error("cMediaNode"));
    if (child->is_empty()) return std::unexpected(TimingError::missing_element("p:cTn"));
    KAVLO_TRY_ASSIGN(const xml::AttributeList media_attributes, xml::collect_attributes(child->tag));
    KAVLO_TRY_ASSIGN(const std::string_view media_text, element.child_text());
    ElementText media(media_text, element.root_scope());
    KAVLO_TRY(media.root("p:cMediaNode"));
    // Serves both as the mark that a cTn was seen and as the source of repeatCount and display,
    // which read_common_time_node() does not return.
    std::optional<xml::AttributeList> ctn_attributes;
    bool have_target = false;
    // Rank of the last child that counts for the order: 0 at the start, 1 after a cTn with
    // content, 2 after a tgtEl.
    unsigned last = 0;
    for (;;) {
      KAVLO_TRY_ASSIGN(const xml::CursorElement* part, media.next_child());
      if (part == nullptr) break;
      if (!in_presentation_ml(*part)) continue;
      if (part->local == "cTn") {
        if (ctn_attributes) return std::unexpected(duplicate_error("cTn"));
        // The order binds only a cTn with content. One written as an empty element is accepted
        // after the tgtEl as well.
        if (!part->is_empty() && last > 1) return std::unexpected(out_of_order_error("cTn"));
        KAVLO_TRY_ASSIGN(ctn_attributes, xml::collect_attributes(part->tag));
        KAVLO_TRY_ASSIGN(const std::string_view ctn, media.child_text());
        KAVLO_TRY_ASSIGN(node.common, read_common_time_node(ctn, media.root_scope()));
        if (!part->is_empty()) last = 1;
      } else if (part->local == "tgtEl") {
        if (have_target) return std::unexpected(duplicate_error("tgtEl"));
        have_target = true;
        last = 2;
        if (!part->is_empty()) {
          KAVLO_TRY_ASSIGN(const std::string_view target, media.child_text());
          KAVLO_TRY_ASSIGN(node.target, read_target_element(target, media.root_scope()));
        }
      }
    }
    if (media.ended()) return std::unexpected(TimingError::missing_element("closing p:cMediaNode"));
    if (!ctn_attributes) return std::unexpected(TimingError::missing_element("p:cTn"));
    KAVLO_TRY_ASSIGN(node.volume, parse_optional_u32_attribute(lookup_attribute(media_attributes, "vol"), "vol"));
    // Both ends are allowed: 100000 passes and 100001 is refused. An absent vol stays unset.
    if (node.volume && *node.volume > 100000)
      return std::unexpected(TimingError::invalid_value("media volume must be between 0 and 100000"));
    KAVLO_TRY_ASSIGN(const std::optional<bool> shown, parse_optional_bool_attribute(
                                                           lookup_attribute(media_attributes, "showWhenStopped"),
                                                           "showWhenStopped"));
    // Comparing optionals makes an absent repeatCount unequal, hence false; a finite count such as
    // "3" gives false too.
    node.repeat_indefinitely = lookup_attribute(*ctn_attributes, "repeatCount") == std::optional<std::string_view>("indefinite");
    KAVLO_TRY_ASSIGN(const std::optional<bool> display,
                     parse_optional_bool_attribute(lookup_attribute(*ctn_attributes, "display"), "display"));
    // The presence of showWhenStopped decides, not its value: a false there wins over a true
    // display, which is used only when showWhenStopped is absent.
    node.visible_when_stopped = shown ? shown : display;
    have_media = true;
  }
  if (!root_empty && element.ended()) return std::unexpected(TimingError::missing_element("closing media node"));
  if (!have_media) return std::unexpected(TimingError::missing_element("p:cMediaNode"));
  return node;
}

bool is_missing_element(const TimingError& e) {
  return std::holds_alternative<xml::PartXmlError::MissingElement>(e.error.value);
}

}  // namespace

// The two scopes serve different steps. own_scope resolves the prefix of the element itself and so
// decides its kind; parent_scope goes to the readers, which start again at the same element from
// the scope around it.
TimingResult<TimeNode> read_time_node_variant(std::string_view text, const xml::NamespaceFrame& parent_scope,
                                              const xml::NamespaceFrame& own_scope) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* root, cursor.next_element());
  if (root == nullptr) return std::unexpected(TimingError::missing_element("timing node"));
  const std::string_view qname = root->tag.name;
  const std::string_view local = xml::local_name_after_last_colon(qname);
  const auto uri = xml::resolve_element_namespace(own_scope, qname);
  // An undeclared prefix or a foreign namespace is no error here: the element is kept whole as a
  // raw node under its local name.
  if (!uri || *uri != pml::kPresentationMlNamespace) return make_raw_time_node(local, text);
  if (local == "par") {
    KAVLO_TRY_ASSIGN(CommonTimeNode node, read_parallel_node(text, parent_scope));
    return TimeNode{TimeNodeKind::Par, std::move(node)};
  }
  if (local == "seq") {
    KAVLO_TRY_ASSIGN(SequenceTimeNode node, read_sequence_node(text, parent_scope));
    return TimeNode{TimeNodeKind::Seq, std::move(node)};
  }
  if (local == "set") {
    SetBehavior node;
    KAVLO_TRY_ASSIGN(node.behavior, read_behavior(text, parent_scope));
    // Runs after read_behavior(), so a faulty p:cBhvr is reported before a faulty p:to.
    KAVLO_TRY_ASSIGN(node.to_value, read_set_to_value(text, parent_scope));
    return TimeNode{TimeNodeKind::Set, std::move(node)};
  }
  // The three kinds share the behaviour and the attribute pass and differ only in which attributes
  // they keep.
  if (local == "anim" || local == "animEffect" || local == "animMotion") {
    KAVLO_TRY_ASSIGN(CommonBehavior behavior, read_behavior(text, parent_scope));
    KAVLO_TRY_ASSIGN(const xml::AttributeList attributes, root_attributes(text, "timing node"));
    auto get = [&](std::string_view name) { return copied(lookup_attribute(attributes, name)); };
    if (local == "anim") {
      return TimeNode{TimeNodeKind::Anim, AnimateBehavior{std::move(behavior), get("from"), get("to"), get("by")}};
    }
    if (local == "animEffect") {
      // Only the common part is moved out of the behaviour, so its target can still be read in the
      // same initialiser; here and for animMotion the attribute name is dropped.
      return TimeNode{TimeNodeKind::AnimEffect, AnimateEffect{std::move(behavior.common), behavior.target,
                                                             get("transition"), get("filter")}};
    }
    return TimeNode{TimeNodeKind::AnimMotion,
                    AnimateMotion{std::move(behavior.common), behavior.target, get("path"), get("origin")}};
  }
  if (local == "audio" || local == "video") {
    KAVLO_TRY_ASSIGN(MediaNode node, read_media_node(text, parent_scope));
    return TimeNode{local == "audio" ? TimeNodeKind::Audio : TimeNodeKind::Video, std::move(node)};
  }
  if (local == "cmd") {
    auto node = read_media_command(text, parent_scope);
    if (!node) {
      // A p:cmd is treated more leniently than the other kinds: if a required part is missing,
      // such as the cBhvr or the cTn's id, it becomes a raw node, which the shape scans pass over.
      // Other errors, such as a malformed id, still fail the read.
      if (is_missing_element(node.error())) return make_raw_time_node("cmd", text);
      return std::unexpected(std::move(node.error()));
    }
    return TimeNode{TimeNodeKind::Cmd, std::move(*node)};
  }
  // PresentationML elements without a typed form, such as animRot, are also kept as text instead
  // of being refused.
  return make_raw_time_node(local, text);
}

}  // namespace kavlo::timing
