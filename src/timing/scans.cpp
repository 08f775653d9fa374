/*
 * Walks the typed tree of time nodes depth first, testing a node before its children, and
 * separately scans the timing text for a shape id. The tree walks pass over raw nodes, because
 * common() returns null for them and the walks descend through common()->children. The pointers
 * handed out lead into the caller's tree, so they hold only while that tree is neither changed nor
 * destroyed. No state is kept between calls.
 */
#include "timing/scans.h"

#include "timing/read_support.h"
#include "xml/element_cursor.h"

namespace kavlo::timing {

namespace {

const TimingTarget* media_target(const TimeNode& node) {
  // The kind is tested before std::get, which throws when the payload holds another alternative.
  if (node.kind == TimeNodeKind::Audio || node.kind == TimeNodeKind::Video) return &std::get<MediaNode>(node.payload).target;
  return nullptr;
}

}  // namespace

// The tree is at most kMaxTimeNodeNesting deep, which bounds the recursion.
const MediaNode* find_media_node_for_shape(const std::vector<TimeNode>& nodes, std::uint32_t shape_id) {
  for (const TimeNode& node : nodes) {
    if (node.kind == TimeNodeKind::Raw) continue;
    if (const TimingTarget* target = media_target(node); target && target->targets_shape(shape_id))
      return &std::get<MediaNode>(node.payload);
    if (const MediaNode* found = find_media_node_for_shape(node.common()->children, shape_id)) return found;
  }
  return nullptr;
}

namespace {

void collect_commands(const std::vector<TimeNode>& nodes, std::uint32_t shape_id,
                      std::vector<const MediaCommandNode*>& out) {
  for (const TimeNode& node : nodes) {
    if (node.kind == TimeNodeKind::Raw) continue;
    if (node.kind == TimeNodeKind::Cmd) {
      const auto& command = std::get<MediaCommandNode>(node.payload);
      if (command.target.targets_shape(shape_id)) out.push_back(&command);
    }
    collect_commands(node.common()->children, shape_id, out);
  }
}

}  // namespace

std::vector<const MediaCommandNode*> collect_media_commands_for_shape(const std::vector<TimeNode>& nodes,
                                                                      std::uint32_t shape_id) {
  std::vector<const MediaCommandNode*> out;
  collect_commands(nodes, shape_id, out);
  return out;
}

std::uint8_t classify_media_trigger(const std::vector<TimeNode>& nodes, std::uint32_t shape_id, bool click,
                                    bool click_effect) {
  for (const TimeNode& node : nodes) {
    if (node.kind == TimeNodeKind::Raw) continue;
    const CommonTimeNode& common = *node.common();
    // Starts from the inherited flag and can only turn true, so a click condition on an ancestor
    // or on the command itself counts, while one on a sibling does not.
    bool own_click = click;
    for (const TimeCondition& condition : common.start_conditions)
      if (condition.event && (condition.event->is(TriggerEventKind::OnClick) || condition.event->is(TriggerEventKind::OnNext)))
        own_click = true;
    const bool own_effect = click_effect || (common.node_type && common.node_type->is(TimeNodeTypeKind::ClickEffect));
    // A click condition outranks the effect type: a command inside a clickEffect node gives 1 when
    // an onClick condition applies to it and 2 when none does.
    if (node.kind == TimeNodeKind::Cmd && std::get<MediaCommandNode>(node.payload).target.targets_shape(shape_id))
      return own_click ? kTriggerOnClick : own_effect ? kTriggerInClickSequence : kTriggerAutomatic;
    const std::uint8_t found = classify_media_trigger(common.children, shape_id, own_click, own_effect);
    // The first command in tree order decides, even when its code is 0; later ones are not looked
    // at.
    if (found != kTriggerNoCommand) return found;
  }
  return kTriggerNoCommand;
}

bool timing_mentions_shape_id(std::string_view timing, std::uint32_t shape_id) {
  xml::Reader reader(timing);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  for (;;) {
    auto element = cursor.next_element();
    if (!element) return true;  // not well-formed: counts as a mention
    if (*element == nullptr) return false;
    auto attributes = xml::collect_attributes((*element)->tag);
    if (!attributes) continue;
    for (const auto& [name, value] : *attributes) {
      if (xml::local_name_after_last_colon(name) != "spid") continue;
      std::string_view text = value;
      while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
      // The comparison is between numbers, after trimming; a value that does not read as one is
      // passed over and the scan goes on.
      if (auto number = read_u32_text(text); number && *number == shape_id) return true;
    }
  }
}

}  // namespace kavlo::timing
