/*
 * Brings a reader from the start of a part to its checked root element, and builds the errors for
 * parts that fall short. open_part_root leaves the reader just after the root's start tag and
 * returns that tag with its namespace scope, ready for the children to be read.
 */
#include "pml/slide_reading.h"

namespace kavlo::pml::slide_reading {

XmlModelResult<PartRoot> open_part_root(xml::Reader& reader, std::string_view root_name) {
  PartRoot root;
  for (;;) {
    auto ev = read_part_event(reader);
    if (!ev) return std::unexpected(std::move(ev.error()));
    if (ev->kind == xml::EventKind::Eof) return std::unexpected(XmlModelError::missing_element(std::string(root_name)));
    if (ev->is_element()) {
      root.tag = *ev;
      break;
    }
  }
  auto scope = xml::open_element_scope(xml::NamespaceFrame{}, root.tag);
  if (!scope) return std::unexpected(std::move(scope.error()));
  // Prefixes are not compared: for p:sld, a root x:sld passes when x is bound to the
  // PresentationML namespace.
  if (xml::local_name_of(root.tag.name) != xml::local_name_of(root_name) ||
      !in_namespace(*scope, root.tag.name, kPresentationMlNamespace))
    return std::unexpected(XmlModelError::unexpected_element(std::string(root.tag.name)));
  if (root.tag.kind == xml::EventKind::EmptyTag)
    return std::unexpected(XmlModelError::missing_element(std::string(root_name) + " requires p:cSld"));
  // Checks the scope as the root declared it, before bind_fixed_writer_prefixes takes it over.
  if (auto ok = check_fixed_prefix(*scope, {"p", "a", "r"}); !ok) return std::unexpected(std::move(ok.error()));
  root.scope = bind_fixed_writer_prefixes(std::move(*scope));
  return root;
}

// When both are absent, the color map is the one reported, as it is tested first.
XmlModelResult<void> check_part_requirement(bool color_map_needed, bool color_map_read, bool common_data_read) {
  if (color_map_needed && !color_map_read) return std::unexpected(XmlModelError::missing_element("p:clrMap"));
  if (!common_data_read) return std::unexpected(XmlModelError::missing_element("p:cSld"));
  return {};
}

XmlModelError wrong_writer_kind(std::string_view wanted_root, std::string_view given_root) {
  return XmlModelError::invalid_value("the " + std::string(wanted_root) + " writer was given a " +
                                      std::string(given_root) + " part");
}

}  // namespace kavlo::pml::slide_reading
