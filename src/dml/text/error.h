// The error of every DrawingML text reader and writer, and its builders.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "dml/error.h"
#include "xml/helpers.h"

namespace kavlo::dml::text {

using TextError = dml::DrawingError;

template <class T>
using TextResult = std::expected<T, TextError>;

inline std::string format_text_error(const TextError& e) { return format_drawing_error(e); }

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
