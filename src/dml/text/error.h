// The error of every DrawingML text reader and writer, and its display text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "xml/helpers.h"

namespace kavlo::dml::text {

struct TextError {
  enum class Kind : std::uint8_t {
    Xml,                    // the shared XML error, shown as its own text
    Color,                  // a colour error, shown as its own text
    Fill,                   // a fill error, shown as its own text
    UnexpectedElement,      // "unexpected DrawingML text element: {text}"
    MissingAttribute,       // "DrawingML {element} requires @{attribute}"
    MissingBodyProperties,  // "DrawingML txBody requires bodyPr"
    MissingParagraph,       // "DrawingML txBody requires at least one p"
    DuplicateElement,       // "DrawingML text contains duplicate {text}"
    InvalidAttribute,       // "DrawingML {element} has invalid @{attribute}: {value}"
    Internal,               // a writer given a model it cannot write: "internal text writer error: {text}"
  };
  Kind kind = Kind::Xml;
  xml::PartXmlError xml;  // Xml
  std::string text;       // Color, Fill (their display), UnexpectedElement, DuplicateElement, Internal
  std::string element;    // MissingAttribute, InvalidAttribute
  std::string attribute;
  std::string value;
};

template <class T>
using TextResult = std::expected<T, TextError>;

std::string format_text_error(const TextError& e);

TextError xml_error(xml::PartXmlError e);
TextError reader_error(xml::XmlError e);  // Xml, or XmlAttr for attribute errors
TextError missing_element(std::string text);
TextError unexpected_element(std::string_view text);
TextError missing_attribute(std::string_view element, std::string_view attribute);
TextError duplicate_text_element_error(std::string_view local_name);
TextError invalid_text_attribute(std::string_view element, std::string_view attribute, std::string_view value);
TextError invalid_value(std::string text);
TextError internal_error(std::string text);

// The shared XML error carrying a text error: InvalidValue with its display.
xml::PartXmlError text_error_to_string(const TextError& e);

}  // namespace kavlo::dml::text
