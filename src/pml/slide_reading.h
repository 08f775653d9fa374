// Small reading helpers shared by the slide-family and notes-family readers.
#pragma once

#include <string>
#include <string_view>

#include "pml/retained.h"

namespace kavlo::pml::slide_reading {

// Whether `qname` resolves to `uri` in `frame`.
inline bool in_namespace(const xml::NamespaceFrame& frame, std::string_view qname, std::string_view uri) {
  auto ns = xml::resolve_element_namespace(frame, qname);
  return ns && *ns == uri;
}

// Whether the tag is the element `local` of namespace `uri` in `frame`.
inline bool is_named(const xml::NamespaceFrame& frame, const xml::Event& tag, std::string_view uri,
                     std::string_view local) {
  return xml::local_name_of(tag.name) == local && in_namespace(frame, tag.name, uri);
}

// The source text of the child whose start or self-closing tag the reader
// has just returned; after a start tag the reader moves past its end tag.
inline XmlModelResult<std::string> capture_child(xml::Reader& reader, const xml::Event& tag) {
  if (tag.kind == xml::EventKind::EmptyTag) return xml::write_empty_element(tag);
  return xml::copy_element_subtree(reader, tag);
}

}  // namespace kavlo::pml::slide_reading
