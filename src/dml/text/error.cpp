/*
 * Builds the text layer's errors by forwarding to the factories of the shared DrawingML error
 * type. XML failures pass through xml_error, which reader_error, missing_element and invalid_value
 * share; the duplicate and internal builders set the Text context themselves, after construction.
 * text_error_to_string goes the other way and folds a text error back into an XML error.
 */
#include "dml/text/error.h"

#include <utility>

namespace kavlo::dml::text {

TextError xml_error(xml::PartXmlError e) { return TextError::from_xml(std::move(e)); }

TextError reader_error(xml::XmlError e) { return xml_error(xml::wrap_reader_error(std::move(e))); }

TextError missing_element(std::string text) { return xml_error(xml::PartXmlError::missing_element(std::move(text))); }

TextError invalid_value(std::string text) { return xml_error(xml::PartXmlError::invalid_value(std::move(text))); }

TextError unexpected_element(std::string_view text) {
  return TextError::unexpected_element(TextError::Context::Text, std::string(text));
}

TextError missing_attribute(std::string_view element, std::string_view attribute) {
  return TextError::missing_attribute(element, attribute);
}

TextError duplicate_text_element_error(std::string_view local_name) {
  TextError t = TextError::make(TextError::Kind::Duplicate, std::string(local_name));
  t.context = TextError::Context::Text;
  return t;
}

TextError invalid_text_attribute(std::string_view element, std::string_view attribute, std::string_view value) {
  return TextError::invalid_attribute(element, attribute, std::string(value));
}

TextError internal_error(std::string text) {
  TextError t = TextError::internal(std::move(text));
  t.context = TextError::Context::Text;
  return t;
}

// Only the formatted message survives here; kind and context can no longer be queried afterwards.
xml::PartXmlError text_error_to_string(const TextError& e) {
  return xml::PartXmlError::invalid_value(format_text_error(e));
}

}  // namespace kavlo::dml::text
