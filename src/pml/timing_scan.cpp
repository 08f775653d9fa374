/*
 * Streams over timing XML to find where a shape id is used. timing_mentions_shape_id is the broad
 * yes-or-no test and accepts a matching spid attribute on any element. find_timing_nodes_for_shape
 * is narrower: it keeps a stack of open elements with their namespace scopes and returns the
 * source range of the nearest time node around each matching spTgt. Malformed XML makes the first
 * answer false unless a match came earlier, while the second returns an error.
 */
#include "pml/timing_scan.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "pml/names.h"
#include "pml/shape_ids.h"
#include "xml/namespace.h"
#include "xml/reader.h"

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
    // The first attribute of that name decides; if its value does not decode, no later one is
    // tried.
    if (!value) return std::nullopt;
    return std::move(*value);
  }
}

bool names_shape(const xml::Event& tag, std::uint32_t id) {
  auto cursor = tag.attributes(false);
  for (;;) {
    auto attribute = cursor.next();
    if (!attribute || !*attribute) return false;
    if (xml::local_name_of((*attribute)->name) != "spid") continue;
    auto value = xml::decode_attribute_value((*attribute)->value, xml::ValueMode::Unescape,
                                             tag.offset_of((*attribute)->value));
    // A spid that differs does not end the search, as a tag may carry another one under a
    // different prefix.
    if (value && parse_shape_id_value(*value) == id) return true;
  }
}

struct OpenElement {
  xml::NamespaceFrame frame;
  std::size_t start = 0;
  // A view into the timing text, copied to a string only when a range is reported.
  std::string_view local;
  bool time_node = false;
  // Set on the nearest time node above a matching spTgt, not on its ancestors.
  bool targets = false;
};

}  // namespace

bool timing_mentions_shape_id(std::string_view timing, std::uint32_t id) {
  xml::Reader reader(timing);
  for (;;) {
    auto ev = reader.next();
    if (!ev || ev->kind == xml::EventKind::Eof) return false;
    if (ev->is_element() && names_shape(*ev, id)) return true;
  }
}

xml::XmlResult<std::vector<TimingNodeRange>> find_timing_nodes_for_shape(std::string_view timing, std::uint32_t id) {
  xml::Reader reader(timing);
  std::vector<OpenElement> open;
  std::vector<TimingNodeRange> out;
  for (;;) {
    auto ev = reader.next();
    if (!ev) return std::unexpected(xml::wrap_reader_error(std::move(ev.error())));
    if (ev->kind == xml::EventKind::Eof) {
      if (!open.empty()) return std::unexpected(PartXmlError::invalid_value("timing XML ended before its root closed"));
      // Nodes are added as they close, so an inner node precedes its outer one; sorting by start
      // restores document order.
      std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
      return out;
    }
    if (ev->is_element()) {
      // The root starts from an empty scope, so the PresentationML prefix has to be declared
      // within the text itself.
      auto frame = xml::open_element_scope(open.empty() ? xml::NamespaceFrame{} : open.back().frame, *ev);
      if (!frame) return std::unexpected(std::move(frame.error()));
      const auto ns = xml::resolve_element_namespace(*frame, ev->name);
      const bool pml = ns && *ns == kPresentationMlNamespace;
      const std::string_view local = xml::local_name_of(ev->name);
      if (pml && local == "spTgt") {
        auto spid = attribute_by_local_name(*ev, "spid");
        if (spid && parse_shape_id_value(*spid) == id) {
          // Searching from the top of the stack finds the innermost node: in par > set > cBhvr >
          // tgtEl > spTgt, set is marked and par is not.
          auto node = std::find_if(open.rbegin(), open.rend(), [](const OpenElement& e) { return e.time_node; });
          if (node != open.rend()) node->targets = true;
        }
      }
      // A self-closing element has no end tag to pop it, so it is not pushed; an empty spTgt was
      // already handled above.
      if (ev->kind == xml::EventKind::StartTag)
        open.push_back(OpenElement{std::move(*frame), ev->start, local, pml && is_time_node(local), false});
    } else if (ev->kind == xml::EventKind::EndTag && !open.empty()) {
      const OpenElement& closing = open.back();
      // Several targets under one node only set the same flag, so it yields one range, from its
      // start tag through its end tag.
      if (closing.targets) out.push_back(TimingNodeRange{closing.start, ev->end, std::string(closing.local)});
      open.pop_back();
    }
  }
}

}  // namespace kavlo::pml
