/*
 * Answers two questions about a timing XML text, each in one forward pass: whether a spid
 * attribute holds a given shape id, and which time nodes enclose a target naming that shape. The
 * second pass keeps a stack of open elements. A matching spTgt marks the nearest open time node,
 * and the mark becomes a byte range once that node's end tag gives its end. The first pass takes a
 * read error as the end of the text, while the second hands it to the caller.
 */
#include "pml/parts/timing_scan.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "pml/names.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "xml/element_cursor.h"
#include "xml/namespace.h"
#include "xml/reader.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using xml::PartXmlError;

constexpr std::array<std::string_view, 13> kTimeNodes = {"par",     "seq",        "excl",        "set",     "anim",
                                                         "animClr", "animEffect", "animMotion",  "animRot", "animScale",
                                                         "cmd",     "audio",      "video"};

bool is_time_node(std::string_view local) {
  return std::find(kTimeNodes.begin(), kTimeNodes.end(), local) != kTimeNodes.end();
}

// The value of the first attribute whose local name is `local`, references
// resolved; none when there is none or the tag does not read.
std::optional<std::string> attribute_by_local_name(const xml::Event& tag, std::string_view local) {
  auto cursor = tag.attributes(false);
  for (;;) {
    auto attribute = cursor.next();
    if (!attribute || !*attribute) return std::nullopt;
    if (xml::local_name_of((*attribute)->name) != local) continue;
    auto value = xml::decode_attribute_value((*attribute)->value, xml::ValueMode::Unescape,
                                             tag.offset_of((*attribute)->value));
    if (!value) return std::nullopt;
    return std::move(*value);
  }
}

// Goes on past a spid that does not match or decode, since one tag may carry several under
// different prefixes.
bool names_shape(const xml::Event& tag, std::uint32_t id) {
  auto cursor = tag.attributes(false);
  for (;;) {
    auto attribute = cursor.next();
    if (!attribute || !*attribute) return false;
    if (xml::local_name_of((*attribute)->name) != "spid") continue;
    auto value = xml::decode_attribute_value((*attribute)->value, xml::ValueMode::Unescape,
                                             tag.offset_of((*attribute)->value));
    if (value && parse_shape_id_value(*value) == id) return true;
  }
}

struct OpenElement {
  xml::NamespaceFrame frame;
  std::size_t start = 0;
  std::string_view local;
  bool time_node = false;
  // A flag rather than a count, so two targets under one node still give one range.
  bool targets = false;
};

}  // namespace

bool timing_mentions_shape_id(std::string_view timing, std::uint32_t id) {
  xml::Reader reader(timing);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  for (;;) {
    auto element = cursor.next_element();
    if (!element || *element == nullptr) return false;
    if (names_shape((*element)->tag, id)) return true;
  }
}

xml::XmlResult<std::vector<TimingNodeRange>> find_timing_nodes_for_shape(std::string_view timing, std::uint32_t id) {
  xml::Reader reader(timing);
  xml::ElementCursor cursor(reader);
  std::vector<OpenElement> open;
  std::vector<TimingNodeRange> out;
  // The cursor returns only opening and empty tags, so end tags are handled here to keep the stack
  // in step.
  auto on_other = [&](const xml::Event& ev) {
    if (ev.kind != xml::EventKind::EndTag || open.empty()) return;
    const OpenElement& closing = open.back();
    if (closing.targets) out.push_back(TimingNodeRange{closing.start, ev.end, std::string(closing.local)});
    open.pop_back();
  };
  for (;;) {
    auto element = cursor.next_element(on_other);
    KAVLO_TRY(element);
    if (*element == nullptr) {
      if (!open.empty()) return std::unexpected(PartXmlError::invalid_value("timing XML ended before its root closed"));
      // Nodes are added as they close, inner before outer. With an outer node at 10 and an inner
      // one at 40, the list holds 40, 10 until this sort.
      std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
      return out;
    }
    const xml::CursorElement& e = **element;
    const bool pml = e.in(kPresentationMlNamespace);
    if (pml && e.local == "spTgt") {
      auto spid = attribute_by_local_name(e.tag, "spid");
      if (spid && parse_shape_id_value(*spid) == id) {
        // Searching from the top of the stack finds the innermost time node; its ancestors stay
        // unmarked.
        auto node = std::find_if(open.rbegin(), open.rend(), [](const OpenElement& o) { return o.time_node; });
        if (node != open.rend()) node->targets = true;
      }
    }
    // An empty element has no end tag to pop it, so it must not be pushed.
    if (!e.is_empty()) open.push_back(OpenElement{e.scope, e.tag.start, e.local, pml && is_time_node(e.local), false});
  }
}

}  // namespace kavlo::pml
