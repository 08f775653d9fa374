// The time-node tree reader: one forward pass over a list's text with an
// explicit stack of open time nodes. Each node's text is collected without
// the elements of its child nodes and read by its kind's reader; the child
// nodes collected meanwhile are hung into its common time node afterwards.
#include <array>
#include <memory>

#include "base/limits.h"
#include "base/propagate.h"
#include "pml/names.h"
#include "timing/read_support.h"
#include "timing/readers.h"

namespace kavlo::timing {

namespace {

constexpr std::array<std::string_view, 9> kKinds = {"par",   "seq",   "set",        "cmd",       "anim",
                                                    "audio", "video", "animMotion", "animEffect"};

bool is_kind(std::string_view local) {
  for (std::string_view k : kKinds)
    if (k == local) return true;
  return false;
}

struct OpenElement {
  std::string local;
  bool pml = false;
  bool own_common = false;  // the p:cTn of the innermost open node
};

struct Frame {
  std::string flattened;
  std::vector<TimeNode> children;
  xml::NamespaceFrame parent_scope;
  xml::NamespaceFrame own_scope;
  std::size_t depth = 0;  // the node element's place in the element stack (the list is 1)
  std::size_t start = 0;
  std::size_t copy = 0;  // offset up to which the node's text has been handled
};

class TreeReader {
 public:
  TreeReader(std::shared_ptr<const std::string> source) : source_(std::move(source)) {}

  TimingResult<void> complete(std::size_t end) {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    frame.flattened.append(std::string_view(*source_).substr(frame.copy, end - frame.copy));
    KAVLO_TRY_ASSIGN(TimeNode node, read_time_node_variant(frame.flattened, frame.parent_scope, frame.own_scope));
    if (node.kind == TimeNodeKind::Raw) {
      auto& raw = std::get<RawTimeNode>(node.payload);
      raw.buffer = source_;
      raw.start = frame.start;
      raw.end = end;
    } else {
      node.common()->children = std::move(frame.children);
    }
    place(std::move(node), end);
    return {};
  }

  // A finished node into the children of the open frame (moving its copy
  // position past the node) or into the result.
  void place(TimeNode node, std::size_t end) {
    if (frames_.empty()) {
      result_.push_back(std::move(node));
      return;
    }
    frames_.back().copy = end;
    frames_.back().children.push_back(std::move(node));
  }

  void flatten_to(std::size_t at) {
    Frame& frame = frames_.back();
    frame.flattened.append(std::string_view(*source_).substr(frame.copy, at - frame.copy));
  }

  std::shared_ptr<const std::string> source_;
  std::vector<OpenElement> elements_;
  std::vector<Frame> frames_;
  std::vector<TimeNode> result_;
};

}  // namespace

bool time_node_child_allowed(std::string_view parent, std::string_view child) {
  if (parent == "timing") return child == "tnLst";
  if (parent == "tnLst" || parent == "childTnLst" || parent == "subTnLst") return is_kind(child);
  if (parent == "par" || parent == "seq") return child == "cTn";
  if (parent == "set" || parent == "cmd" || parent == "anim" || parent == "animMotion" || parent == "animEffect")
    return child == "cBhvr";
  if (parent == "audio" || parent == "video") return child == "cMediaNode";
  if (parent == "cBhvr" || parent == "cMediaNode") return child == "cTn";
  if (parent == "cTn") return child == "childTnLst" || child == "subTnLst";
  return false;
}

TimingResult<std::vector<TimeNode>> read_time_node(std::string_view list, const xml::NamespaceFrame& parent_scope,
                                                  std::string_view list_name) {
  TreeReader tree(std::make_shared<const std::string>(list));
  const std::string_view source = *tree.source_;
  xml::Reader reader(source);
  xml::ElementCursor cursor(reader, parent_scope);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* first, cursor.next_element());
  if (first == nullptr) return std::unexpected(TimingError::missing_element("closing timing list"));
  KAVLO_TRY(expect_presentation_element(*first, list_name));
  if (first->is_empty()) return std::vector<TimeNode>{};
  tree.elements_.push_back(OpenElement{std::string(list_name), true, false});

  std::optional<TimingError> failed;
  bool closed = false;
  auto on_other = [&](const xml::Event& ev) {
    if (ev.kind != xml::EventKind::EndTag || failed || closed || tree.elements_.empty()) return;
    if (!tree.frames_.empty() && tree.frames_.back().depth == tree.elements_.size()) {
      if (auto done = tree.complete(ev.end); !done) failed = std::move(done.error());
    }
    tree.elements_.pop_back();
    if (tree.elements_.empty()) closed = true;
  };
  for (;;) {
    auto next = cursor.next_element(on_other);
    if (failed) return std::unexpected(std::move(*failed));
    KAVLO_TRY(next);
    if (closed) return std::move(tree.result_);
    if (*next == nullptr) return std::unexpected(TimingError::missing_element("closing timing list"));
    const xml::CursorElement& e = **next;
    const OpenElement& parent = tree.elements_.back();
    const bool pml = in_presentation_ml(e);
    const std::size_t size = tree.elements_.size();
    const bool in_list = size == 1 || (parent.pml && (parent.local == "childTnLst" || parent.local == "subTnLst") &&
                                       tree.elements_[size - 2].own_common);
    const bool kind = pml && is_kind(e.local);
    // The nodes of a p:subTnLst (the sounds and effects a node carries with
    // it) have no place in the typed tree; producers write their p:cTn
    // without the id the main tree needs, so they are passed over unread and
    // stay in the enclosing node's text.
    if (in_list && size > 1 && parent.local == "subTnLst") {
      if (!e.is_empty()) KAVLO_TRY(cursor.skip());
      continue;
    }
    if (in_list && !kind) {
      // An unmodelled element of a list: a raw node of its own bytes.
      const std::size_t start = e.tag.start;
      const std::string local(xml::local_name_after_last_colon(e.tag.name));
      std::string_view text = source.substr(start, e.tag.end - start);
      if (!e.is_empty()) {
        KAVLO_TRY_ASSIGN(text, cursor.capture());
      }
      const std::size_t end = start + text.size();
      auto buffer = std::make_shared<const std::string>(text);
      TimeNode node{TimeNodeKind::Raw, RawTimeNode{local, buffer, 0, buffer->size()}};
      if (!tree.frames_.empty()) tree.flatten_to(start);
      tree.place(std::move(node), end);
      continue;
    }
    if (!in_list && (!parent.pml || !time_node_child_allowed(parent.local, e.local))) {
      if (!e.is_empty()) KAVLO_TRY(cursor.skip());
      continue;
    }
    if (kind) {
      if (tree.frames_.size() >= base::kMaxTimeNodeNesting)
        return std::unexpected(TimingError::invalid_value(
            "time node nesting exceeds limit " + std::to_string(base::kMaxTimeNodeNesting) + ", offending depth " +
            std::to_string(tree.frames_.size() + 1)));
      if (!tree.frames_.empty()) tree.flatten_to(e.tag.start);
      Frame frame;
      frame.parent_scope = cursor.enclosing_scope();
      frame.own_scope = e.scope;
      frame.depth = size + 1;
      frame.start = e.tag.start;
      frame.copy = e.tag.start;
      tree.frames_.push_back(std::move(frame));
      if (e.is_empty()) {
        KAVLO_TRY(tree.complete(e.tag.end));
        continue;
      }
    } else if (e.is_empty()) {
      continue;
    }
    bool own_common = false;
    if (pml && e.local == "cTn" && !tree.frames_.empty()) {
      const std::size_t node_depth = tree.frames_.back().depth;
      own_common = size == node_depth ||
                   (size == node_depth + 1 && parent.pml && (parent.local == "cBhvr" || parent.local == "cMediaNode"));
    }
    tree.elements_.push_back(OpenElement{std::string(e.local), pml, own_common});
  }
}

}  // namespace kavlo::timing
