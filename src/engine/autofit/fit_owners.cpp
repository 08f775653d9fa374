/*
 * Walks the XML once, event by event, and writes one byte for each a:bodyPr found directly inside
 * a text body. A stack of open elements remembers what each ancestor is, and a counter beside it
 * tells whether any of them is foreign. A matching a:bodyPr appends an entry at once, and its
 * direct children may then overwrite that last entry until it closes. Each element is judged
 * against the stack before it is pushed, so the top is its parent.
 */
#include "engine/autofit/fit_owners.h"

#include <string>

#include "dml/names.h"
#include "xml/element_cursor.h"
#include "xml/names.h"
#include "xml/reader.h"

namespace kavlo::engine {

namespace {

constexpr std::string_view kDrawingMain = dml::kDrawingMlNamespace;
constexpr std::string_view kPresentationMain = dml::kPresentationMlNamespace;
constexpr std::string_view kChart = dml::kChartMlNamespace;
constexpr std::string_view kDiagramDrawing = dml::kDiagramDrawingNamespace;
constexpr std::string_view kDiagram = dml::kDiagramMlNamespace;
constexpr std::string_view kMarkupCompatibility = xml::kMarkupCompatibilityNamespace;

struct OpenElement {
  bool recognised = false;
  bool owner = false;
};

// An element without a namespace counts as foreign. Markup compatibility is listed so that its
// wrapper elements do not disqualify the bodies inside them.
bool recognised_namespace(const std::optional<std::string_view>& uri) {
  if (!uri) return false;
  return *uri == kDrawingMain || *uri == kPresentationMain || *uri == kChart || *uri == kDiagramDrawing ||
         *uri == kDiagram || *uri == kMarkupCompatibility;
}

bool owner_element(const std::optional<std::string_view>& uri, std::string_view local) {
  if (!uri) return false;
  if (local == "txBody") return *uri == kDrawingMain || *uri == kPresentationMain || *uri == kDiagramDrawing;
  if (local == "rich" || local == "txPr") return *uri == kChart;
  return false;
}

// The name after the last colon.
std::string_view last_local(std::string_view qname) {
  const std::size_t colon = qname.rfind(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

KavloError scan_error(std::string message) { return KavloError::Render{std::move(message)}; }

}  // namespace

std::expected<std::vector<std::uint8_t>, KavloError> find_autofit_owners(std::string_view xml_text) {
  xml::Reader reader(xml_text);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Declarations);
  std::vector<OpenElement> stack;
  std::vector<std::uint8_t> owners;
  // Kept in step with the pushes and pops, so zero means every open ancestor is recognised without
  // walking the stack.
  std::size_t unrecognised_open = 0;
  std::optional<std::size_t> body_depth;  // stack size inside the owner's a:bodyPr
  for (;;) {
    auto event = cursor.next_event();
    if (!event) return std::unexpected(scan_error("autofit owner XML: " + event.error().message()));
    if (event->kind == xml::EventKind::Eof) break;
    if (event->kind == xml::EventKind::EndTag) {
      if (stack.empty()) return std::unexpected(scan_error("unbalanced autofit owner XML"));
      if (!stack.back().recognised) --unrecognised_open;
      stack.pop_back();
      // With two elements open, a:bodyPr sets the depth to 3; its end tag leaves two, which ends
      // the window.
      if (body_depth && stack.size() < *body_depth) body_depth.reset();
      continue;
    }
    if (!event->is_element()) continue;
    const xml::CursorElement& element = cursor.current();
    const OpenElement flags{recognised_namespace(element.namespace_uri),
                            owner_element(element.namespace_uri, element.local)};
    const bool drawing = element.in(kDrawingMain);
    if (!stack.empty() && stack.back().owner && unrecognised_open == 0 && drawing && element.local == "bodyPr") {
      owners.push_back(kOwnerNoAutofit);
      // Inside this a:bodyPr its direct children sit at stack size + 1.
      if (event->kind == xml::EventKind::StartTag) body_depth = stack.size() + 1;
    } else if (drawing && body_depth && stack.size() == *body_depth && !owners.empty()) {
      const std::string_view local = last_local(element.local);
      if (local == "normAutofit") owners.back() = kOwnerNormAutofit;
      else if (local == "spAutoFit") owners.back() = kOwnerShapeAutofit;
    }
    // A self-closing element is not pushed, because only an EndTag event pops; a self-closing
    // a:bodyPr therefore keeps kOwnerNoAutofit.
    if (event->kind == xml::EventKind::StartTag) {
      stack.push_back(flags);
      if (!flags.recognised) ++unrecognised_open;
    }
  }
  return owners;
}

}  // namespace kavlo::engine
