// Builders for the DrawingML component errors (line, transform, effect,
// style reference, fill style list, shape properties), which share their
// field names: `kind`, `xml`, `text`, and where they have them `element` and
// `attribute`.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "xml/helpers.h"

namespace kavlo::dml {

// The Xml kind wrapping a part XML error.
template <class Error>
Error xml_error_of(xml::PartXmlError e) {
  Error out;
  out.kind = Error::Kind::Xml;
  out.xml = std::move(e);
  return out;
}

// An error about `attribute` of `element`, the value (if any) as its text.
template <class Error>
Error attribute_error_of(typename Error::Kind kind, std::string_view element, std::string_view attribute,
                         std::string value) {
  Error out;
  out.kind = kind;
  out.element = std::string(element);
  out.attribute = std::string(attribute);
  out.text = std::move(value);
  return out;
}

}  // namespace kavlo::dml
