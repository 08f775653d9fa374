/*
 * Edits and queries slide timing as text. Each public function that takes timing first has
 * read_tree turn it into a flat list of elements carrying byte offsets, then works on indices into
 * that list. Insertion builds markup through NodeWriter and splices it in at those offsets, and
 * removal marks elements and copies the text between them, so markup that is not touched keeps its
 * exact bytes. The offsets hold only for the very text that was parsed, so one call makes its
 * whole edit from a single parse.
 */
#include "pml/parts/media_timing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "pml/names.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "xml/element_cursor.h"
#include "xml/reader.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using xml::PartXmlError;

// The elements that remove_shape_timing_nodes may cut. p:cTn, p:cBhvr and p:cMediaNode are absent,
// so a walk up from a target passes through them to the element that owns them, and no cut leaves
// a p:par or p:cmd without its required content.
constexpr std::array<std::string_view, 13> kTimeNodes = {"par",     "seq",        "excl",       "set",     "anim",
                                                         "animClr", "animEffect", "animMotion", "animRot", "animScale",
                                                         "cmd",     "audio",      "video"};

// One element of the timing text, in document order (a parent always
// stands before its children).
struct Node {
  std::string qname;
  // Points into qname, so it is valid only while this node stays where it is; a copied or moved
  // Node can leave it dangling.
  std::string_view local;
  bool pml = false;
  bool empty = false;
  std::size_t start = 0;        // its "<"
  std::size_t tag_end = 0;      // just past its start tag
  // For an element with content this is also where a new last child goes in.
  std::size_t close_start = 0;  // the "<" of its end tag (tag_end for an empty element)
  std::size_t end = 0;          // just past the element
  int parent = -1;
  std::vector<int> children;
  xml::AttributeList attributes;

  bool is(std::string_view name) const { return pml && local == name; }
  bool time_node() const { return pml && std::find(kTimeNodes.begin(), kTimeNodes.end(), local) != kTimeNodes.end(); }
  // Compares local names only, so a prefixed attribute matches too, and the first match wins. The
  // pointer belongs to the node; null means the attribute is absent, which callers keep apart from
  // an empty value.
  const std::string* attribute(std::string_view wanted) const {
    for (const auto& [name, value] : attributes)
      if (xml::local_name_of(name) == wanted) return &value;
    return nullptr;
  }
};

// Nodes refer to each other by index because the vector reallocates while it grows. The index -1
// stands for no node and must be tested before it is used here.
struct Tree {
  std::vector<Node> nodes;
  const Node& operator[](int i) const { return nodes[static_cast<std::size_t>(i)]; }
  Node& operator[](int i) { return nodes[static_cast<std::size_t>(i)]; }
  // Looks at direct children only and gives the first PresentationML one of that name, or -1. A
  // deeper or foreign element of the same name is not found.
  int child(int parent, std::string_view local) const {
    for (int c : (*this)[parent].children)
      if ((*this)[c].is(local)) return c;
    return -1;
  }
};

// Builds the tree in one pass, with a stack of open elements giving each new node its parent. Text
// that does not hold exactly one closed root is an error, so callers may use tree[0] and every
// offset without further checks.
xml::XmlResult<Tree> read_tree(std::string_view text, const xml::NamespaceFrame& scope) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, scope);
  Tree tree;
  std::vector<int> open;
  // The cursor hands over the events that are not elements; only end tags matter here. An end tag
  // completes the node on top of the stack, whose closing offsets were provisional until then.
  auto on_other = [&](const xml::Event& ev) {
    if (ev.kind != xml::EventKind::EndTag || open.empty()) return;
    Node& closing = tree[open.back()];
    closing.close_start = ev.start;
    closing.end = ev.end;
    open.pop_back();
  };
  for (;;) {
    auto element = cursor.next_element(on_other);
    KAVLO_TRY(element);
    if (*element == nullptr) break;
    const xml::CursorElement& e = **element;
    // An empty stack with nodes already stored means the first root has closed, so this element
    // would be a second one.
    if (open.empty() && !tree.nodes.empty())
      return std::unexpected(PartXmlError::invalid_value("timing XML must contain exactly one root"));
    auto attributes = xml::collect_attributes(e.tag);
    KAVLO_TRY(attributes);
    Node node;
    node.qname = std::string(e.tag.name);
    node.pml = e.in(kPresentationMlNamespace);
    node.empty = e.is_empty();
    node.start = e.tag.start;
    node.tag_end = e.tag.end;
    // The closing offsets start out at the end of the start tag. That is final for an empty
    // element, which never gets an end tag event; for others the end tag overwrites them.
    node.close_start = e.tag.end;
    node.end = e.tag.end;
    node.parent = open.empty() ? -1 : open.back();
    node.attributes = std::move(*attributes);
    // Taken before the push, so it is the position the node is about to have.
    const int index = static_cast<int>(tree.nodes.size());
    tree.nodes.push_back(std::move(node));
    if (tree[index].parent >= 0) tree[tree[index].parent].children.push_back(index);
    // An empty element must not go on the stack: no end tag would pop it, and the following
    // siblings would become its children.
    if (!e.is_empty()) open.push_back(index);
  }
  if (!open.empty()) return std::unexpected(PartXmlError::invalid_value("timing XML ended before its root closed"));
  if (tree.nodes.empty()) return std::unexpected(PartXmlError::missing_element("p:timing"));
  // Set once the list no longer grows: the views point into the nodes.
  for (Node& n : tree.nodes) n.local = xml::local_name_of(n.qname);
  // Returning moves the vector's buffer and leaves the nodes in place, so the views just set stay
  // valid.
  return tree;
}

// Only p:spTgt counts as naming a shape; an spid attribute on another element is ignored.
bool names_shape(const Tree& tree, int node, std::uint32_t id) {
  if (!tree[node].is("spTgt")) return false;
  const std::string* spid = tree[node].attribute("spid");
  return spid != nullptr && parse_shape_id_value(*spid) == id;
}

// The p:spTgt under `parent`'s p:tgtEl names the shape.
bool targets_shape(const Tree& tree, int parent, std::uint32_t id) {
  const int target = tree.child(parent, "tgtEl");
  if (target < 0) return false;
  for (int c : tree[target].children)
    if (names_shape(tree, c, id)) return true;
  return false;
}

// Accepts the whole text or nothing. "12" gives 12, while "12x" stops early, "+1" and " 1" fail at
// the first character, and "4294967296" is out of range, so all four give none.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Takes just the four spellings of an XML Boolean; other text gives none, so the caller can tell
// unreadable from false.
std::optional<bool> parse_flag(std::string_view text) {
  if (text == "1" || text == "true") return true;
  if (text == "0" || text == "false") return false;
  return std::nullopt;
}

// The start a p:cmd's enclosing time nodes give it.
MediaTrigger classify(const Tree& tree, int command) {
  // Remembered instead of returned at once, because an outer node may still turn the answer into
  // OnClick. The tree media_nodes writes for OnClick has both: a clickEffect p:cTn innermost and a
  // shape-targeting condition on the p:seq around it.
  bool click_effect = false;
  for (int at = tree[command].parent; at >= 0; at = tree[at].parent) {
    if (!tree[at].is("cTn")) continue;
    if (const std::string* type = tree[at].attribute("nodeType"); type && *type == "clickEffect") click_effect = true;
    const int conditions = tree.child(at, "stCondLst");
    if (conditions < 0) continue;
    for (int cond : tree[conditions].children) {
      const int target = tree.child(cond, "tgtEl");
      // The target may be any shape, not just the one the command plays, and the event name of the
      // condition is not looked at.
      if (target >= 0 && tree.child(target, "spTgt") >= 0) return MediaTrigger::OnClick;
    }
  }
  return click_effect ? MediaTrigger::InClickSequence : MediaTrigger::Automatic;
}

// Ids that are missing or do not parse are passed over. With no usable id the result is 0, so the
// first new id is 1.
std::uint32_t highest_time_node_id(const Tree& tree) {
  std::uint32_t highest = 0;
  for (const Node& n : tree.nodes) {
    if (!n.is("cTn")) continue;
    if (const std::string* id = n.attribute("id"))
      if (auto value = parse_u32(*id)) highest = std::max(highest, *value);
  }
  return highest;
}

// Writes the new time nodes with the timing's own prefix and fresh ids.
class NodeWriter {
 public:
  // `exhausted` is set once an id past 4294967295 would be written; copies
  // of the writer share it.
  NodeWriter(std::string prefix, std::uint64_t first_id, bool* exhausted)
      : prefix_(std::move(prefix)), next_(first_id), exhausted_(exhausted) {}

  // Leaves the tag unfinished so that callers can add attributes; they must write the ">" or "/>"
  // themselves.
  std::string open(std::string_view local) const { return "<" + prefix_ + std::string(local); }
  std::string close(std::string_view local) const { return "</" + prefix_ + std::string(local) + ">"; }
  // Every call uses up a number, so the order of calls fixes which element gets which id. The
  // counter has 64 bits and can step past 4294967295 without wrapping, which lets the flag be set
  // and the text be thrown away later.
  std::string id() {
    if (next_ > UINT32_MAX) *exhausted_ = true;
    return " id=\"" + std::to_string(next_++) + "\"";
  }
  std::string target(std::uint32_t shape) const {
    return open("tgtEl") + ">" + open("spTgt") + " spid=\"" + std::to_string(shape) + "\"/>" + close("tgtEl");
  }
  std::string delay_zero() const {
    return open("stCondLst") + ">" + open("cond") + " delay=\"0\"/>" + close("stCondLst");
  }
  std::string play_command(std::uint32_t shape) {
    return open("cmd") + " type=\"call\" cmd=\"playFrom(0.0)\">" + open("cBhvr") + ">" + open("cTn") + id() +
           " dur=\"1\" fill=\"hold\"/>" + target(shape) + close("cBhvr") + close("cmd");
  }
  // A par holding `inner` in its child list, its p:cTn with `extra` attributes.
  std::string par(std::string_view extra, const std::string& inner) {
    std::string out = open("par") + ">" + open("cTn") + id() + std::string(extra) + ">" + delay_zero();
    return out + open("childTnLst") + ">" + inner + close("childTnLst") + close("cTn") + close("par");
  }
  // The argument is complete before this call, so its ids are already taken when the root asks for
  // its own; the caller has to keep a lower one free.
  std::string root(const std::string& inner) {
    return open("par") + ">" + open("cTn") + id() + " dur=\"indefinite\" restart=\"never\" nodeType=\"tmRoot\">" +
           open("childTnLst") + ">" + inner + close("childTnLst") + close("cTn") + close("par");
  }
  const std::string& prefix() const { return prefix_; }

 private:
  std::string prefix_;
  std::uint64_t next_;
  bool* exhausted_;
};

constexpr std::string_view kClickEffect =
    " presetID=\"1\" presetClass=\"mediacall\" presetSubtype=\"0\" fill=\"hold\" nodeType=\"clickEffect\"";

// Returns two siblings for a childTnLst: the media node, then the node that starts playback. Ids
// are drawn in text order. If the next id is 5, OnClick gives 5 to the media node, 6 to the
// sequence, 7 to 9 to the nested pars and 10 to the command; the other two triggers use 5 to 7.
std::string media_nodes(NodeWriter& w, bool is_video, std::uint32_t id, std::uint32_t volume, bool looped,
                        bool show_when_stopped, MediaTrigger trigger) {
  const std::string_view kind = is_video ? "video" : "audio";
  std::string media = w.open(kind) + ">" + w.open("cMediaNode") + " vol=\"" + std::to_string(volume) +
                      "\" showWhenStopped=\"" + (show_when_stopped ? "1" : "0") + "\">" + w.open("cTn") + w.id() +
                      " fill=\"hold\" display=\"0\" dur=\"indefinite\"" +
                      (looped ? " repeatCount=\"indefinite\"" : "") + ">" + w.open("stCondLst") + ">" +
                      w.open("cond") + " delay=\"indefinite\"/>" + w.close("stCondLst") + w.close("cTn") +
                      w.target(id) + w.close("cMediaNode") + w.close(kind);
  std::string start;
  switch (trigger) {
    case MediaTrigger::Automatic: {
      std::string outer = w.open("par") + ">" + w.open("cTn") + w.id() + " fill=\"hold\">" + w.delay_zero();
      start = outer + w.open("childTnLst") + ">" + w.play_command(id) + w.close("childTnLst") + w.close("cTn") +
              w.close("par");
      break;
    }
    case MediaTrigger::InClickSequence: {
      std::string outer = w.open("par") + ">" + w.open("cTn") + w.id() + std::string(kClickEffect) + ">" +
                          w.delay_zero();
      start = outer + w.open("childTnLst") + ">" + w.play_command(id) + w.close("childTnLst") + w.close("cTn") +
              w.close("par");
      break;
    }
    case MediaTrigger::OnClick: {
      // An interactive sequence that a click on the shape starts, as
      // presentation programs write it: three nested pars, the innermost a
      // click effect holding the command.
      std::string seq = w.open("seq") + " concurrent=\"1\" nextAc=\"seek\">" + w.open("cTn") + w.id() +
                        " restart=\"whenNotActive\" fill=\"hold\" evtFilter=\"cancelBubble\" nodeType=\"interactiveSeq\">" +
                        w.open("stCondLst") + ">" + w.open("cond") + " evt=\"onClick\" delay=\"0\">" + w.target(id) +
                        w.close("cond") + w.close("stCondLst") + w.open("endSync") + " evt=\"end\" delay=\"0\">" +
                        w.open("rtn") + " val=\"next\"/>" + w.close("endSync") + w.open("childTnLst") + ">";
      // Ids in text order: the pars open before the command inside them.
      std::string outer = w.open("par") + ">" + w.open("cTn") + w.id() + " fill=\"hold\">" + w.delay_zero() +
                          w.open("childTnLst") + ">";
      std::string middle = w.open("par") + ">" + w.open("cTn") + w.id() + " fill=\"hold\">" + w.delay_zero() +
                           w.open("childTnLst") + ">";
      std::string inner = w.open("par") + ">" + w.open("cTn") + w.id() + std::string(kClickEffect) + ">" +
                          w.delay_zero() + w.open("childTnLst") + ">";
      inner += w.play_command(id);
      const std::string closing_par = w.close("childTnLst") + w.close("cTn") + w.close("par");
      // The three pars were left open, so they are closed here one after another before the
      // sequence's own child list and p:cTn.
      seq += outer + middle + inner + closing_par + closing_par + closing_par + w.close("childTnLst") + w.close("cTn");
      seq += w.open("nextCondLst") + ">" + w.open("cond") + " evt=\"onClick\" delay=\"0\">" + w.target(id) +
             w.close("cond") + w.close("nextCondLst") + w.close("seq");
      start = std::move(seq);
      break;
    }
  }
  return media + start;
}

// The start tag of an empty element opened up: "<name attrs>".
std::string opened(std::string_view text, const Node& n) {
  // Valid only for an empty element, whose range is just its tag: "<p:tnLst/>" becomes
  // "<p:tnLst>". The caller adds the matching end tag.
  std::string_view tag = text.substr(n.start, n.end - n.start);
  tag.remove_suffix(2);  // "/>"
  return std::string(tag) + ">";
}

// With from equal to to nothing is dropped and this is a plain insertion. Both are byte offsets
// into this same text, with from not above to.
std::string splice(std::string_view text, std::size_t from, std::size_t to, std::string_view with) {
  std::string out;
  out.reserve(text.size() + with.size());
  out.append(text.substr(0, from));
  out.append(with);
  out.append(text.substr(to));
  return out;
}

}  // namespace

// Passed to insert_media_timing, this has no ids and no root time node, so the empty p:tnLst is
// opened up and receives a root with id 1, and the media node gets id 2.
std::string media_timing_shell() {
  return "<p:timing xmlns:p=\"" + std::string(kPresentationMlNamespace) + "\"><p:tnLst/></p:timing>";
}

bool is_recognised_media_command(std::string_view command) {
  if (command == "play" || command == "stop" || command == "pause" || command == "togglePause") return true;
  auto call = [&](std::string_view name) {
    // The length test comes first so that the character after the name exists before it is read.
    return command.size() > name.size() + 1 && command.starts_with(name) && command[name.size()] == '(' &&
           command.back() == ')';
  };
  if (call("playFrom")) {
    // Skips the 9 characters of "playFrom(" and the closing parenthesis: "playFrom(12.5)" has 14
    // characters, so 4 are taken from position 9, "12.5". "playFrom()" leaves nothing to parse and
    // is not recognised.
    const std::string_view seconds = command.substr(9, command.size() - 10);
    double value = 0;
    auto [end, ec] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), value);
    return ec == std::errc() && end == seconds.data() + seconds.size();
  }
  // Whatever stands between the parentheses of seek is accepted, unlike the number that playFrom
  // needs.
  return call("seek");
}

xml::XmlResult<std::string> insert_media_timing(std::string_view timing, const xml::NamespaceFrame& scope,
                                                bool is_video, std::uint32_t id, std::uint32_t volume, bool looped,
                                                bool show_when_stopped, MediaTrigger trigger) {
  auto read = read_tree(timing, scope);
  KAVLO_TRY(read);
  const Tree& tree = *read;
  if (!tree[0].is("timing")) return std::unexpected(PartXmlError::missing_element("p:timing"));
  // When the timing uses the default namespace this is empty, and the new elements are then
  // written without prefix or colon.
  const std::string_view root_prefix = xml::prefix_of(tree[0].qname);
  // Fresh ids count up from the largest one; one that would pass
  // 4294967295 fails the insertion instead of wrapping to 0.
  bool exhausted = false;
  NodeWriter w(root_prefix.empty() ? std::string() : std::string(root_prefix) + ":",
               std::uint64_t{highest_time_node_id(tree)} + 1, &exhausted);
  // A lambda, so that each of the many placements can return directly and still pass the one check
  // for used-up ids after it.
  auto inserted = [&]() -> xml::XmlResult<std::string> {
  const int list = tree.child(0, "tnLst");
  int root_par = -1;
  if (list >= 0) {
    for (int c : tree[list].children) {
      // Only a p:par directly in p:tnLst whose p:cTn says tmRoot counts as the root. If none does,
      // a new root is added after whatever the list already holds.
      if (!tree[c].is("par")) continue;
      const int ctn = tree.child(c, "cTn");
      const std::string* type = ctn >= 0 ? tree[ctn].attribute("nodeType") : nullptr;
      if (type && *type == "tmRoot") {
        root_par = c;
        break;
      }
    }
  }
  std::string out;
  if (root_par < 0) {
    // The root time node is made first so that it takes the lowest new id.
    NodeWriter inner_ids = w;
    // Burns one id on the copy, while w still holds it for the root. With 7 as the highest id in
    // use, the nodes inside start at 9 and w.root then takes 8. The copy shares the exhausted
    // flag, so running out on either side is noticed.
    inner_ids.id();
    std::string nodes = media_nodes(inner_ids, is_video, id, volume, looped, show_when_stopped, trigger);
    const std::string root = w.root(nodes);
    const std::string wrapped = w.open("tnLst") + ">" + root + w.close("tnLst");
    if (tree[0].empty) return opened(timing, tree[0]) + wrapped + "</" + tree[0].qname + ">";
    // Goes right after the start tag because the schema wants p:tnLst before the other children of
    // p:timing.
    if (list < 0) return splice(timing, tree[0].tag_end, tree[0].tag_end, wrapped);
    // An existing element that is opened up must be closed with its own qualified name, since its
    // prefix may differ from the one the new elements use.
    if (tree[list].empty)
      return splice(timing, tree[list].start, tree[list].end, opened(timing, tree[list]) + root + "</" +
                                                                  tree[list].qname + ">");
    return splice(timing, tree[list].close_start, tree[list].close_start, root);
  }
  const std::string nodes = media_nodes(w, is_video, id, volume, looped, show_when_stopped, trigger);
  const int ctn = tree.child(root_par, "cTn");
  const Node& root = tree[ctn];
  const std::string list_open = w.open("childTnLst") + ">";
  const std::string list_close = w.close("childTnLst");
  // A p:cTn written as an empty tag has no place for children, so the tag itself is replaced by an
  // opened one with a child list.
  if (root.empty) return splice(timing, root.start, root.end, opened(timing, root) + list_open + nodes + list_close + "</" + root.qname + ">");
  const int children = tree.child(ctn, "childTnLst");
  if (children < 0) {
    // The schema puts p:childTnLst before p:subTnLst, so the new list goes in front of an existing
    // p:subTnLst and otherwise at the end of the p:cTn.
    const int sub = tree.child(ctn, "subTnLst");
    const std::size_t at = sub >= 0 ? tree[sub].start : root.close_start;
    return splice(timing, at, at, list_open + nodes + list_close);
  }
  const Node& child_list = tree[children];
  if (child_list.empty)
    return splice(timing, child_list.start, child_list.end,
                  opened(timing, child_list) + nodes + "</" + child_list.qname + ">");
  // Appends after the existing children, leaving their order as it was.
  return splice(timing, child_list.close_start, child_list.close_start, nodes);
  }();
  // The flag is known only once all ids are drawn, so the finished text is dropped here. An
  // earlier error is passed on unchanged.
  if (inserted && exhausted) return std::unexpected(PartXmlError::invalid_value("timing ids are exhausted"));
  return inserted;
}

xml::XmlResult<MediaTimingFacts> read_media_timing(std::string_view timing, const xml::NamespaceFrame& scope,
                                                   std::uint32_t id) {
  auto read = read_tree(timing, scope);
  KAVLO_TRY(read);
  const Tree& tree = *read;
  MediaTimingFacts facts;
  // Index order is document order, which is what makes the first match below the first in the
  // text.
  for (int i = 0; i < static_cast<int>(tree.nodes.size()); ++i) {
    const Node& n = tree[i];
    if (!facts.node && (n.is("video") || n.is("audio"))) {
      const int media = tree.child(i, "cMediaNode");
      // Moves on without setting the node, so a later media element that does target the shape can
      // still be found.
      if (media < 0 || !targets_shape(tree, media, id)) continue;
      MediaNodeFacts found;
      if (const std::string* vol = tree[media].attribute("vol"))
        if (auto v = parse_u32(*vol); v && *v <= 100000) found.volume = *v;
      if (const std::string* show = tree[media].attribute("showWhenStopped")) found.show_when_stopped = parse_flag(*show);
      const int ctn = tree.child(media, "cTn");
      // Only the word "indefinite" counts as looping; a finite repeatCount such as "3000" leaves
      // looped false.
      if (ctn >= 0)
        if (const std::string* repeat = tree[ctn].attribute("repeatCount")) found.looped = *repeat == "indefinite";
      facts.node = found;
    } else if (n.is("cmd")) {
      const int behaviour = tree.child(i, "cBhvr");
      if (behaviour < 0 || !targets_shape(tree, behaviour, id)) continue;
      // The first matching command decides the trigger, while every matching command is listed.
      if (!facts.trigger) facts.trigger = classify(tree, i);
      const std::string* command = n.attribute("cmd");
      MediaCommand entry;
      entry.command = command ? *command : std::string();
      entry.recognised = is_recognised_media_command(entry.command);
      facts.commands.push_back(std::move(entry));
    }
  }
  return facts;
}

xml::XmlResult<std::optional<std::string>> remove_shape_timing_nodes(std::string_view timing,
                                                                     const xml::NamespaceFrame& scope,
                                                                     std::uint32_t id) {
  auto read = read_tree(timing, scope);
  KAVLO_TRY(read);
  const Tree& tree = *read;
  const std::size_t count = tree.nodes.size();
  std::vector<char> removed(count, 0);
  bool any = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!names_shape(tree, static_cast<int>(i), id)) continue;
    // Climbs to the nearest enclosing time node and stops there. A target inside a sequence's
    // start condition therefore marks the whole p:seq, even if the commands in it play another
    // shape.
    for (int at = tree.nodes[i].parent; at >= 0; at = tree[at].parent) {
      if (tree[at].time_node()) {
        removed[static_cast<std::size_t>(at)] = 1;
        any = true;
        break;
      }
    }
  }
  if (!any) return std::optional<std::string>(std::string(timing));
  // A removed node takes its whole subtree; then, children before parents,
  // a time container whose child list the removal emptied goes too (the
  // root time node excepted).
  for (std::size_t i = 0; i < count; ++i)
    if (tree.nodes[i].parent >= 0 && removed[static_cast<std::size_t>(tree.nodes[i].parent)]) removed[i] = 1;
  int root_list = -1;
  // Parents have lower indices than their children, so counting down settles inner containers
  // first: an inner par marked here already counts as gone when its outer par is tested.
  for (int i = static_cast<int>(count) - 1; i >= 0; --i) {
    const Node& n = tree[i];
    if (removed[static_cast<std::size_t>(i)] || !(n.is("par") || n.is("seq") || n.is("excl"))) continue;
    const int ctn = tree.child(i, "cTn");
    if (ctn < 0) continue;
    const int list = tree.child(ctn, "childTnLst");
    // A list that had no children to begin with was not emptied by this removal, so its container
    // stays.
    if (list < 0 || tree[list].children.empty()) continue;
    const bool emptied = std::all_of(tree[list].children.begin(), tree[list].children.end(),
                                     [&](int c) { return removed[static_cast<std::size_t>(c)] != 0; });
    const std::string* type = tree[ctn].attribute("nodeType");
    if (type && *type == "tmRoot") {
      if (emptied) root_list = list;
      continue;
    }
    if (emptied) removed[static_cast<std::size_t>(i)] = 1;
  }
  // A successful result holding no text, which is different from an error: the root's child list
  // has nothing left.
  if (root_list >= 0) return std::optional<std::string>();
  // The containers just marked need their subtrees marked too. The copy loop looks only at the
  // direct parent, so an unmarked child list between a removed par and its removed command would
  // make it cut the command again, inside a range already skipped.
  for (std::size_t i = 0; i < count; ++i)
    if (tree.nodes[i].parent >= 0 && removed[static_cast<std::size_t>(tree.nodes[i].parent)]) removed[i] = 1;
  std::string out;
  out.reserve(timing.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Node& n = tree.nodes[i];
    // Skips what stays and what lies inside a larger cut, leaving the topmost removed nodes. Their
    // ranges ascend and do not overlap, so n.start is never below at.
    if (!removed[i] || (n.parent >= 0 && removed[static_cast<std::size_t>(n.parent)])) continue;
    out.append(timing.substr(at, n.start - at));
    at = n.end;
  }
  out.append(timing.substr(at));
  return std::optional<std::string>(std::move(out));
}

}  // namespace kavlo::pml
