/*
 * Supplies the steps for reading a diagram part around its root: the checks on what stands before
 * and after it, and lookups of attributes and namespace bindings. The opening check leaves the
 * cursor on the root, the caller walks the content, and the closing check then consumes the rest
 * of the input.
 */
#include "smartart/part_walk.h"

#include <vector>

namespace kavlo::smartart {

namespace {

// Only space, tab, line feed and carriage return count as white space.
bool markup_white_space(std::string_view text) {
  // Empty text counts as white space too.
  return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

}  // namespace

SmartArtResult<const xml::CursorElement*> open_part_root(xml::ElementCursor& cursor, std::string_view uri,
                                                          std::string_view local) {
  // The callback returns nothing, so it records a refusal in a flag that is read once the cursor
  // has stopped.
  bool first_event = true, doctype_seen = false, refused = false;
  auto root = cursor.next_element([&](const xml::Event& event) {
    using xml::EventKind;
    switch (event.kind) {
      case EventKind::Comment:
      case EventKind::ProcessingInstruction: break;
      case EventKind::Text: refused = refused || !markup_white_space(event.raw); break;
      // Any earlier event, even a comment or white space, makes a declaration unacceptable.
      case EventKind::Declaration: refused = refused || !first_event; break;
      case EventKind::DocType:
        refused = refused || doctype_seen;
        doctype_seen = true;
        break;
      default: refused = true; break;
    }
    first_event = false;
  });
  // A reading error is reported ahead of refused content, and refused content ahead of a missing
  // root.
  if (!root) return std::unexpected(xml_error(std::move(root.error())));
  if (refused)
    return std::unexpected(
        xml_error(xml::PartXmlError::invalid_value("content is not allowed outside the diagram root")));
  if (*root == nullptr) return std::unexpected(xml_error(xml::PartXmlError::missing_element(std::string(local))));
  const xml::CursorElement& element = **root;
  if (!element.is(uri, local))
    return std::unexpected(xml_error(xml::PartXmlError::unexpected_element(std::string(element.tag.name))));
  if (element.is_empty())
    return std::unexpected(xml_error(xml::PartXmlError::missing_element("children of " + std::string(local))));
  return &element;
}

SmartArtResult<void> check_after_part_root(xml::ElementCursor& cursor) {
  // Only the end of input succeeds, so a second root element or stray text fails.
  while (true) {
    auto event = cursor.next_event();
    if (!event) return std::unexpected(xml_error(std::move(event.error())));
    switch (event->kind) {
      case xml::EventKind::Eof: return {};
      case xml::EventKind::Comment:
      case xml::EventKind::ProcessingInstruction: continue;
      case xml::EventKind::Text:
        if (markup_white_space(event->raw)) continue;
        break;
      default: break;
    }
    return std::unexpected(
        xml_error(xml::PartXmlError::invalid_value("content is not allowed after the diagram root")));
  }
}

SmartArtResult<std::optional<std::string>> attribute_of(const xml::CursorElement& element, std::string_view name) {
  auto attributes = xml::collect_attributes(element.tag);
  if (!attributes) return std::unexpected(xml_error(std::move(attributes.error())));
  // The whole written name is compared, prefix included, so asking for "type" does not find
  // "a:type".
  for (auto& [key, value] : *attributes)
    if (key == name) return std::optional<std::string>(std::move(value));
  return std::optional<std::string>();
}

dml::text::Bindings bindings_of(const xml::NamespaceFrame& frame) {
  std::vector<dml::text::NamespaceBinding> list;
  for (const auto& [prefix, uri] : frame.prefix_bindings()) list.push_back({prefix, uri});
  // The default namespace, if there is one, is added last under an empty prefix.
  if (auto fallback = frame.default_namespace()) list.push_back({std::string(), std::string(*fallback)});
  return dml::text::Bindings(std::move(list));
}

}  // namespace kavlo::smartart
