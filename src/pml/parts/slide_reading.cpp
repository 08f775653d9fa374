/*
 * Finds and opens the root or a nested element for the slide and notes readers, and makes the
 * errors they share. Both openers take the first tag, open its namespace frame and refuse foreign
 * bindings of p, a and r; only open_part_root then adds the fixed bindings, which the root's
 * children inherit through the returned frame.
 */
#include "pml/parts/slide_reading.h"

#include <memory>
#include "base/propagate.h"

namespace kavlo::pml::slide_reading {

SharedBuffer payload_buffer(std::string_view& text, SharedBuffer buffer) {
  // With a buffer given, `text` stays as it is and must already lie in that buffer. Oversized text
  // returns null and also keeps the caller's view.
  if (buffer || text.size() > kMaxSharedTextBytes) return buffer;
  buffer = std::make_shared<const std::string>(text);
  // From here `text` is valid only while the returned buffer is held.
  text = *buffer;
  return buffer;
}

XmlResult<OpenedElement> open_element(xml::Reader& reader, const xml::NamespaceFrame& parent,
                                           std::string_view missing) {
  auto tag = find_first_element(reader, false, missing);
  KAVLO_TRY(tag);
  auto scope = xml::open_element_scope(parent, *tag);
  KAVLO_TRY(scope);
  KAVLO_TRY(check_fixed_prefix(*scope, {"p", "a", "r"}));
  return OpenedElement{std::move(*tag), std::move(*scope)};
}

XmlResult<OpenedElement> open_part_root(xml::Reader& reader, std::string_view root_name) {
  OpenedElement root;
  auto found = find_first_element(reader, true, root_name);
  KAVLO_TRY(found);
  root.tag = *found;
  auto scope = xml::open_element_scope(xml::NamespaceFrame{}, root.tag);
  KAVLO_TRY(scope);
  // Only local name and namespace count, so x:sld passes when x is bound to PresentationML.
  if (xml::local_name_of(root.tag.name) != xml::local_name_of(root_name) ||
      !in_namespace(*scope, root.tag.name, kPresentationMlNamespace))
    return std::unexpected(XmlModelError::unexpected_element(std::string(root.tag.name)));
  if (root.tag.kind == xml::EventKind::EmptyTag)
    return std::unexpected(XmlModelError::missing_element(std::string(root_name) + " requires p:cSld"));
  KAVLO_TRY(check_fixed_prefix(*scope, {"p", "a", "r"}));
  root.scope = bind_fixed_writer_prefixes(std::move(*scope));
  return root;
}

XmlResult<void> check_part_requirement(bool color_map_needed, bool color_map_read, bool common_data_read) {
  if (color_map_needed && !color_map_read) return std::unexpected(XmlModelError::missing_element("p:clrMap"));
  if (!common_data_read) return std::unexpected(XmlModelError::missing_element("p:cSld"));
  return {};
}

XmlModelError wrong_writer_kind(std::string_view wanted_root, std::string_view given_root) {
  return XmlModelError::invalid_value("the " + std::string(wanted_root) + " writer was given a " +
                                      std::string(given_root) + " part");
}

}  // namespace kavlo::pml::slide_reading
