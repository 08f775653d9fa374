#include "dml/text/error.h"

#include <utility>

namespace kavlo::dml::text {

std::string format_text_error(const TextError& e) {
  using K = TextError::Kind;
  switch (e.kind) {
    case K::Xml: return e.xml.message();
    case K::Color:
    case K::Fill: return e.text;
    case K::UnexpectedElement: return "unexpected DrawingML text element: " + e.text;
    case K::MissingAttribute: return "DrawingML " + e.element + " requires @" + e.attribute;
    case K::MissingBodyProperties: return "DrawingML txBody requires bodyPr";
    case K::MissingParagraph: return "DrawingML txBody requires at least one p";
    case K::DuplicateElement: return "DrawingML text contains duplicate " + e.text;
    case K::InvalidAttribute: return "DrawingML " + e.element + " has invalid @" + e.attribute + ": " + e.value;
    case K::Internal: return "internal text writer error: " + e.text;
  }
  return {};
}

TextError xml_error(xml::PartXmlError e) {
  TextError t;
  t.kind = TextError::Kind::Xml;
  t.xml = std::move(e);
  return t;
}

TextError reader_error(xml::XmlError e) { return xml_error(xml::wrap_reader_error(std::move(e))); }

TextError missing_element(std::string text) { return xml_error(xml::PartXmlError::missing_element(std::move(text))); }

TextError invalid_value(std::string text) { return xml_error(xml::PartXmlError::invalid_value(std::move(text))); }

TextError unexpected_element(std::string_view text) {
  TextError t;
  t.kind = TextError::Kind::UnexpectedElement;
  t.text = std::string(text);
  return t;
}

TextError missing_attribute(std::string_view element, std::string_view attribute) {
  TextError t;
  t.kind = TextError::Kind::MissingAttribute;
  t.element = std::string(element);
  t.attribute = std::string(attribute);
  return t;
}

TextError duplicate_text_element_error(std::string_view local_name) {
  TextError t;
  t.kind = TextError::Kind::DuplicateElement;
  t.text = std::string(local_name);
  return t;
}

TextError invalid_text_attribute(std::string_view element, std::string_view attribute, std::string_view value) {
  TextError t;
  t.kind = TextError::Kind::InvalidAttribute;
  t.element = std::string(element);
  t.attribute = std::string(attribute);
  t.value = std::string(value);
  return t;
}

TextError internal_error(std::string text) {
  TextError t;
  t.kind = TextError::Kind::Internal;
  t.text = std::move(text);
  return t;
}

xml::PartXmlError text_error_to_string(const TextError& e) {
  return xml::PartXmlError::invalid_value(format_text_error(e));
}

}  // namespace kavlo::dml::text
