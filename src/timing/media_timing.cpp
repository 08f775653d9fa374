/*
 * Adds media playback nodes to a slide's timing XML and removes those of a shape, working on the
 * source text by byte offset so that the rest of the markup stays as it was. Insertion finds the
 * highest time node id in use, builds two nodes with the next two ids and splices them into the
 * time node list. Removal walks the same tree, collects the byte spans of matching nodes and cuts
 * them out. Both then read the edited text again with read_timing and replace the caller's
 * SlideTiming only if that succeeds, so a failure leaves it unchanged.
 */
#include "timing/media_timing.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "base/propagate.h"
#include "pml/names.h"
#include "timing/read_support.h"
#include "timing/readers.h"
#include "timing/scans.h"

namespace kavlo::timing {

namespace {

bool is_behavior_kind(std::string_view local) {
  return local == "set" || local == "cmd" || local == "anim" || local == "animClr" || local == "animRot" ||
         local == "animScale" || local == "animEffect" || local == "animMotion";
}

// Decides which children of a list find_max_time_node_id opens; ids under an element of another
// name are not counted.
bool is_scanned_kind(std::string_view local) {
  return local == "par" || local == "seq" || local == "excl" || local == "audio" || local == "video" ||
         is_behavior_kind(local);
}

// Takes the text of one p:cTn, raises maximum to its id and hands its nested lists back to
// find_max_time_node_id, so the two functions recurse down the tree together. An id that is absent
// or does not read as a 32-bit number is passed over without an error.
TimingResult<void> scan_common_id(std::string_view text, const xml::NamespaceFrame& scope, std::uint32_t& maximum) {
  ElementText ctn(text, scope);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* root, ctn.root("p:cTn"));
  KAVLO_TRY_ASSIGN(const xml::AttributeList attributes, xml::collect_attributes(root->tag));
  if (auto id = lookup_attribute(attributes, "id"))
    if (auto value = read_u32_text(*id)) maximum = std::max(maximum, *value);
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, ctn.next_child());
    if (child == nullptr) break;
    if (child->is_empty() || !in_presentation_ml(*child)) continue;
    if (child->local != "childTnLst" && child->local != "subTnLst") continue;
    KAVLO_TRY_ASSIGN(const std::string_view list, ctn.child_text());
    KAVLO_TRY(find_max_time_node_id(list, ctn.root_scope(), maximum));
  }
  return {};
}

}  // namespace

std::string media_timing_shell() {
  return "<p:timing xmlns:p=\"" + std::string(pml::kPresentationMlNamespace) + "\"><p:tnLst/></p:timing>";
}

// Ids are collected from the retained text rather than the typed tree, since
// unmodelled nodes and p:subTnLst content keep ids of their own. The text
// was read as timing before, so its nesting is bounded.
TimingResult<void> find_max_time_node_id(std::string_view list, const xml::NamespaceFrame& scope,
                                         std::uint32_t& maximum) {
  ElementText element(list, scope);
  auto root = element.root("timing list");
  // A list without a readable root holds no ids to count, so this is success and maximum stays as
  // it was.
  if (!root) return {};
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) break;
    if (child->is_empty() || !in_presentation_ml(*child) || !is_scanned_kind(child->local)) continue;
    const std::string kind(child->local);
    KAVLO_TRY_ASSIGN(const std::string_view node_text, element.child_text());
    ElementText node(node_text, element.root_scope());
    KAVLO_TRY(node.root("timing node"));
    for (;;) {
      KAVLO_TRY_ASSIGN(const xml::CursorElement* part, node.next_child());
      if (part == nullptr) break;
      if (!in_presentation_ml(*part)) continue;
      // Behaviours and media nodes keep their p:cTn one level further down, inside p:cBhvr or
      // p:cMediaNode, whereas par, seq and excl have it as a direct child.
      const bool holder = (part->local == "cBhvr" && is_behavior_kind(kind)) ||
                          (part->local == "cMediaNode" && (kind == "audio" || kind == "video"));
      if (part->local == "cTn" && (part->is_empty() || kind == "par" || kind == "seq" || kind == "excl")) {
        KAVLO_TRY_ASSIGN(const std::string_view ctn, node.child_text());
        KAVLO_TRY(scan_common_id(ctn, node.root_scope(), maximum));
      } else if (holder && !part->is_empty()) {
        KAVLO_TRY_ASSIGN(const std::string_view holder_text, node.child_text());
        ElementText inner(holder_text, node.root_scope());
        KAVLO_TRY(inner.root("timing node"));
        for (;;) {
          KAVLO_TRY_ASSIGN(const xml::CursorElement* ctn, inner.next_child());
          if (ctn == nullptr) break;
          if (!in_presentation_ml(*ctn) || ctn->local != "cTn") continue;
          KAVLO_TRY_ASSIGN(const std::string_view ctn_text, inner.child_text());
          KAVLO_TRY(scan_common_id(ctn_text, inner.root_scope(), maximum));
        }
      }
    }
  }
  return {};
}

namespace {

constexpr std::string_view kMissingBoundary = "missing start-tag boundary";

// Each "{}" takes the next value in order. Inserted values are not scanned again, and once the
// values run out a further "{}" is copied as it stands.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && value != values.end()) {
      out.append(*value++);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

// Gives two sibling nodes: the media node that describes playback of the shape, and a command that
// starts it. Both declare the p prefix themselves, so they can be spliced in wherever the source
// binds another prefix to that namespace.
std::string media_nodes_text(bool video, std::uint32_t shape_id, std::uint32_t volume, bool looped, bool shown,
                             std::uint8_t trigger, std::uint32_t media_id, std::uint32_t command_id) {
  const std::string_view kind = video ? "video" : "audio";
  const std::string shape = std::to_string(shape_id);
  // The values are views, some of them into to_string temporaries. Those live until the end of
  // this full expression, which is long enough because fill copies them.
  const std::string media = fill(
      "<p:{} xmlns:p=\"{}\"><p:cMediaNode vol=\"{}\" showWhenStopped=\"{}\"><p:cTn id=\"{}\" dur=\"indefinite\"{}/>"
      "<p:tgtEl><p:spTgt spid=\"{}\"/></p:tgtEl></p:cMediaNode></p:{}>",
      {kind, pml::kPresentationMlNamespace, std::to_string(volume), shown ? "1" : "0", std::to_string(media_id),
       looped ? " repeatCount=\"indefinite\"" : "", shape, kind});
  std::string condition = "<p:cond delay=\"0\"/>";
  // An automatic trigger drops the node type and starts at delay 0. An on-click trigger keeps
  // clickEffect and waits for a click on the shape itself; other triggers keep clickEffect with
  // the plain zero delay.
  std::string_view node_type = " nodeType=\"clickEffect\"";
  if (trigger == kTriggerAutomatic) node_type = "";
  if (trigger == kTriggerOnClick)
    condition = "<p:cond evt=\"onClick\" delay=\"0\"><p:tgtEl><p:spTgt spid=\"" + shape + "\"/></p:tgtEl></p:cond>";
  const std::string command = fill(
      "<p:cmd xmlns:p=\"{}\" type=\"call\" cmd=\"playFrom(0.0)\"><p:cBhvr><p:cTn id=\"{}\" dur=\"1\" fill=\"hold\"{}>"
      "<p:stCondLst>{}</p:stCondLst></p:cTn><p:tgtEl><p:spTgt spid=\"{}\"/></p:tgtEl></p:cBhvr></p:cmd>",
      {pml::kPresentationMlNamespace, std::to_string(command_id), node_type, condition, shape});
  return media + command;
}

// An empty-element tag opened up around `content`.
TimingResult<std::string> opened_up(std::string_view tag, std::string_view qname, std::string_view content) {
  // The search runs from the end because attribute values, such as a namespace URI, may hold
  // slashes too; the last one belongs to the end of the empty tag. What stands before it,
  // attributes included, is kept.
  const std::size_t slash = tag.rfind('/');
  if (slash == std::string_view::npos)
    return std::unexpected(TimingError::invalid_value("empty timing element lacks slash"));
  std::string out(tag.substr(0, slash));
  out += ">";
  out += content;
  out += "</";
  out += qname;
  out += ">";
  return out;
}

// Finds the place for the new nodes by what the source already has: an empty p:timing, an empty
// p:tnLst, a filled p:tnLst, or none at all. In the first and last cases the nodes get a list of
// their own around them.
TimingResult<std::string> splice_media_nodes(std::string_view source, const xml::NamespaceFrame& scope,
                                             const std::string& inserted) {
  ElementText element(source, scope);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* root, element.root("p:timing"));
  KAVLO_TRY(expect_presentation_element(*root, "timing"));
  const std::string new_list = "<p:tnLst xmlns:p=\"" + std::string(pml::kPresentationMlNamespace) + "\">" + inserted +
                               "</p:tnLst>";
  // Replaces bytes [from, to) of the source; with from equal to to it inserts and removes nothing.
  auto spliced = [&](std::size_t from, std::size_t to, std::string_view with) {
    std::string out(source.substr(0, from));
    out += with;
    out += source.substr(to);
    return out;
  };
  // An empty root has no closing tag to insert before, so the whole tag is replaced by an opened
  // pair around the new list.
  if (root->is_empty()) {
    KAVLO_TRY_ASSIGN(const std::string opened, opened_up(root->tag.raw, root->tag.name, new_list));
    return spliced(root->tag.start, root->tag.end, opened);
  }
  std::optional<std::size_t> before;
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) break;
    if (!in_presentation_ml(*child)) continue;
    if (child->local == "tnLst") {
      if (child->is_empty()) {
        const std::string qname(child->tag.name);
        const std::size_t start = child->tag.start, end = child->tag.end;
        KAVLO_TRY_ASSIGN(const std::string opened, opened_up(child->tag.raw, qname, inserted));
        return spliced(start, end, opened);
      }
      // The list's text is not needed; reading it takes the element past its content, so that
      // closing_start gives the list's own closing tag and the new nodes become its last children.
      KAVLO_TRY_ASSIGN(const std::string_view list, element.child_text());
      (void)list;
      const std::size_t at = element.closing_start();
      if (at > source.size())
        return std::unexpected(TimingError::invalid_value("timing insertion point is outside the source"));
      return spliced(at, at, inserted);
    }
    // The schema puts p:tnLst before p:bldLst and p:extLst, so a new list has to go ahead of
    // whichever of them comes first.
    if ((child->local == "bldLst" || child->local == "extLst") && !before) before = child->tag.start;
  }
  if (element.ended()) return std::unexpected(TimingError::missing_element("closing p:timing"));
  // With neither of those present, the new list goes right before the closing tag of p:timing.
  const std::size_t at = before ? *before : element.closing_start();
  return spliced(at, at, new_list);
}

}  // namespace

TimingResult<void> insert_media_timing(SlideTiming& timing, bool video, std::uint32_t shape_id, std::uint32_t volume,
                                       bool looped, bool shown_when_stopped, std::uint8_t trigger) {
  const xml::NamespaceFrame scope = xml::build_namespace_map(timing.namespaces);
  std::uint32_t maximum = 0;
  KAVLO_TRY(for_each_child_named(timing.source, scope, "p:timing", "tnLst",
                                 [&](std::string_view list, const xml::NamespaceFrame& at) {
                                   return find_max_time_node_id(list, at, maximum);
                                 }));
  // The two new nodes take maximum + 1 and maximum + 2. The largest maximum let through is
  // 4294967293, which gives 4294967294 and 4294967295; one more would wrap the second id to 0.
  // With no ids in use they are 1 and 2.
  if (maximum > std::numeric_limits<std::uint32_t>::max() - 2)
    return std::unexpected(TimingError::invalid_value("timing ids are exhausted"));
  const std::string inserted =
      media_nodes_text(video, shape_id, volume, looped, shown_when_stopped, trigger, maximum + 1, maximum + 2);
  KAVLO_TRY_ASSIGN(const std::string text, splice_media_nodes(timing.source, scope, inserted));
  // Reading the edited text again brings the typed tree into step with the source, and checks the
  // splice before timing is overwritten.
  KAVLO_TRY_ASSIGN(SlideTiming reread, read_timing(text, timing.namespaces));
  timing = std::move(reread);
  return {};
}

namespace {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

TimingResult<void> search_list(std::string_view source, std::string_view list, const xml::NamespaceFrame& scope,
                               std::uint32_t shape_id, Spans& spans);

// The p:childTnLst lists of one p:cTn.
TimingResult<void> search_common(std::string_view source, std::string_view text, const xml::NamespaceFrame& scope,
                                 std::uint32_t shape_id, Spans& spans) {
  // source is passed down unchanged through the recursion, because the spans are offsets into the
  // whole timing text and not into the nested list.
  return for_each_child_named(text, scope, "p:cTn", "childTnLst", [&](std::string_view list, const xml::NamespaceFrame& at) {
    return search_list(source, list, at, shape_id, spans);
  });
}

// The p:cTn children of `text`'s root, or of its `holder` children.
TimingResult<void> search_node(std::string_view source, std::string_view text, const xml::NamespaceFrame& scope,
                               std::string_view holder, std::uint32_t shape_id, Spans& spans) {
  ElementText node(text, scope);
  KAVLO_TRY(node.root("timing node"));
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, node.next_child());
    if (child == nullptr) break;
    if (child->is_empty() || !in_presentation_ml(*child)) continue;
    // With an empty holder the p:cTn is a direct child. Otherwise the holder is found first and
    // searched by a second call with an empty holder, so this function calls itself one level deep
    // at most.
    if (holder.empty() && child->local == "cTn") {
      KAVLO_TRY_ASSIGN(const std::string_view ctn, node.child_text());
      KAVLO_TRY(search_common(source, ctn, node.root_scope(), shape_id, spans));
    } else if (!holder.empty() && child->local == holder) {
      KAVLO_TRY_ASSIGN(const std::string_view inner, node.child_text());
      KAVLO_TRY(search_node(source, inner, node.root_scope(), {}, shape_id, spans));
    }
  }
  return {};
}

// Records the nodes of one list that target the shape and searches inside the others. A recorded
// node is not entered, so the spans never nest or overlap, which the erasing in
// remove_media_timing_for_shape relies on.
TimingResult<void> search_list(std::string_view source, std::string_view list, const xml::NamespaceFrame& scope,
                               std::uint32_t shape_id, Spans& spans) {
  ElementText element(list, scope);
  auto root = element.root("timing list");
  if (!root) return {};
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) break;
    if (child->is_empty() || !in_presentation_ml(*child)) continue;
    const xml::NamespaceFrame own = child->scope;
    KAVLO_TRY_ASSIGN(const std::string_view text, element.child_text());
    if (text.empty() || text.front() != '<') return std::unexpected(TimingError::invalid_value(std::string(kMissingBoundary)));
    KAVLO_TRY_ASSIGN(const TimeNode node, read_time_node_variant(text, element.root_scope(), own));
    // Works only while text is a view into source itself; a copy made anywhere along the recursion
    // would give a meaningless offset.
    const std::size_t start = offset_in(source, text);
    switch (node.kind) {
      // Raw nodes are neither matched nor searched, so they stay in the source as they are.
      case TimeNodeKind::Raw: break;
      case TimeNodeKind::Audio:
      case TimeNodeKind::Video:
        if (std::get<MediaNode>(node.payload).target.targets_shape(shape_id)) spans.emplace_back(start, start + text.size());
        else KAVLO_TRY(search_node(source, text, element.root_scope(), "cMediaNode", shape_id, spans));
        break;
      case TimeNodeKind::Cmd:
        if (std::get<MediaCommandNode>(node.payload).target.targets_shape(shape_id))
          spans.emplace_back(start, start + text.size());
        else KAVLO_TRY(search_node(source, text, element.root_scope(), "cBhvr", shape_id, spans));
        break;
      case TimeNodeKind::Par:
      case TimeNodeKind::Seq: KAVLO_TRY(search_node(source, text, element.root_scope(), {}, shape_id, spans)); break;
      // The remaining kinds are not matched against the shape themselves, but the p:cTn in their
      // p:cBhvr may hold child lists with media nodes.
      default: KAVLO_TRY(search_node(source, text, element.root_scope(), "cBhvr", shape_id, spans)); break;
    }
  }
  return {};
}

}  // namespace

TimingResult<void> remove_media_timing_for_shape(SlideTiming& timing, std::uint32_t shape_id) {
  const std::string_view source = timing.source;
  const xml::NamespaceFrame scope = xml::build_namespace_map(timing.namespaces);
  Spans spans;
  KAVLO_TRY(for_each_child_named(source, scope, "p:timing", "tnLst", [&](std::string_view list, const xml::NamespaceFrame& at) {
    return search_list(source, list, at, shape_id, spans);
  }));
  std::sort(spans.begin(), spans.end());
  std::string text(source);
  // Erasing from the back keeps the earlier offsets valid. With spans [10, 20) and [50, 60),
  // cutting the first one first would move the second to [40, 50).
  for (auto span = spans.rbegin(); span != spans.rend(); ++span) text.erase(span->first, span->second - span->first);
  KAVLO_TRY_ASSIGN(SlideTiming reread, read_timing(text, timing.namespaces));
  // source still views timing.source, so it must not be used after this assignment.
  timing = std::move(reread);
  return {};
}

}  // namespace kavlo::timing
