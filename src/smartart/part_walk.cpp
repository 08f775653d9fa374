#include "smartart/part_walk.h"

#include <vector>

namespace kavlo::smartart {

SmartArtResult<const xml::CursorElement*> open_part_root(xml::ElementCursor& cursor, std::string_view uri,
                                                          std::string_view local) {
  auto root = cursor.next_element();
  if (!root) return std::unexpected(xml_error(std::move(root.error())));
  if (*root == nullptr) return std::unexpected(xml_error(xml::PartXmlError::missing_element(std::string(local))));
  const xml::CursorElement& element = **root;
  if (!element.is(uri, local))
    return std::unexpected(xml_error(xml::PartXmlError::unexpected_element(std::string(element.tag.name))));
  if (element.is_empty())
    return std::unexpected(xml_error(xml::PartXmlError::missing_element("children of " + std::string(local))));
  return &element;
}

SmartArtResult<std::optional<std::string>> attribute_of(const xml::CursorElement& element, std::string_view name) {
  auto attributes = xml::collect_attributes(element.tag);
  if (!attributes) return std::unexpected(xml_error(std::move(attributes.error())));
  for (auto& [key, value] : *attributes)
    if (key == name) return std::optional<std::string>(std::move(value));
  return std::optional<std::string>();
}

dml::text::Bindings bindings_of(const xml::NamespaceFrame& frame) {
  std::vector<dml::text::NamespaceBinding> list;
  for (const auto& [prefix, uri] : frame.prefix_bindings()) list.push_back({prefix, uri});
  if (auto fallback = frame.default_namespace()) list.push_back({std::string(), std::string(*fallback)});
  return dml::text::Bindings(std::move(list));
}

}  // namespace kavlo::smartart
