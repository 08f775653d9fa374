/*
 * Walks the XML events of a part once, holding a count of open elements and two remembered depths,
 * one for the current text body and one for its bodyPr. A start or empty tag is first judged
 * against those depths and only then changes them; an end tag clears them. The scan ends at the
 * first refused name, at a read error or at the end of input.
 */
#include "engine/autofit/autofit_preflight.h"

#include <cstddef>
#include <optional>
#include <string>

#include "base/utf8.h"
#include "dml/names.h"
#include "xml/element_cursor.h"
#include "xml/reader.h"

namespace kavlo::engine {

namespace {

KavloError parse_failure(std::string_view part_name, std::string_view message) {
  return KavloError::Render{"autofit authoring namespace preflight in " + std::string(part_name) + ": " +
                            std::string(message)};
}

KavloError refusal(std::string_view part_name, std::string_view qualified_name) {
  return KavloError::Render{"autofit authoring refuses foreign or unbound owner/choice namespace in " +
                            std::string(part_name) + ": " + base::utf8_lossy(qualified_name)};
}

// After the last colon; the whole name without one.
std::string_view local_after_last_colon(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool is_autofit_choice(std::string_view local) {
  return local == "normAutofit" || local == "spAutoFit" || local == "noAutofit";
}

}  // namespace

std::expected<void, KavloError> preflight_autofit_namespaces(std::string_view bytes, std::string_view part_name) {
  xml::Reader reader(bytes);
  // Declarations are decoded as they bind; other attribute values are not
  // looked at, since only element names matter here.
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Declarations);
  // Number of elements open around the next tag. With two elements open, a txBody sets owner to 3;
  // a bodyPr met at depth 3 sets body to 4, and a normAutofit is checked only at depth 4, not
  // deeper.
  std::size_t depth = 0;
  std::optional<std::size_t> owner;  // depth of the owner's children
  std::optional<std::size_t> body;   // depth of the bodyPr's children
  for (;;) {
    auto event = cursor.next_event();
    if (!event) return std::unexpected(parse_failure(part_name, event.error().message()));
    switch (event->kind) {
      case xml::EventKind::StartTag:
      case xml::EventKind::EmptyTag: {
        const xml::CursorElement& element = cursor.current();
        // An empty tag has no children, so it is checked but never raises depth or becomes a
        // remembered parent.
        const bool start = event->kind == xml::EventKind::StartTag;
        const std::string_view local = local_after_last_colon(element.tag.name);
        const bool is_owner = start && local == "txBody" &&
                              (element.in(dml::kDrawingMlNamespace) || element.in(dml::kPresentationMlNamespace));
        const bool is_body = local == "bodyPr" && owner && *owner == depth;
        const bool is_choice = body && *body == depth && is_autofit_choice(local);
        // The match is by local name alone, so a foreign or unbound prefix on bodyPr or a choice
        // is caught here.
        if ((is_body || is_choice) && !element.in(dml::kDrawingMlNamespace))
          return std::unexpected(refusal(part_name, element.tag.name));
        if (is_owner && !owner) owner = depth + 1;
        if (is_body && start) body = depth + 1;
        if (start) ++depth;
        break;
      }
      case xml::EventKind::EndTag:
        // Compared before depth drops: at the end tag, depth still counts the closing element,
        // which equals the value stored at its start.
        if (owner && *owner == depth) owner.reset();
        if (body && *body == depth) body.reset();
        if (depth > 0) --depth;
        break;
      case xml::EventKind::Eof:
        if (reader.depth() > 0)
          return std::unexpected(parse_failure(part_name, "end of input inside an open element"));
        return {};
      default: break;
    }
  }
}

}  // namespace kavlo::engine
