// The error of every theme reader and writer, and its display texts.
#pragma once

#include <cstdint>
#include <string>

#include "xml/helpers.h"

namespace kavlo::dml::theme {

struct ThemeError {
  enum class Kind : std::uint8_t {
    Xml,                // xml: the shared XML error
    Color,              // text: the colour reader's own message
    Fill,               // text: the fill reader's own message
    Line,               // text: the line reader's own message
    Effect,             // text: the effect reader's own message
    UnexpectedElement,  // text: a qualified element name
    MissingChild,       // text: what is missing
    DuplicateChild,     // text: what is repeated
    MissingAttribute,   // text: element, second: attribute
    OutOfSchemaOrder,   // text: owner, second: child
    Internal,           // text: what a writer could not place
  };
  Kind kind = Kind::Xml;
  xml::PartXmlError xml;
  std::string text;
  std::string second;

  static ThemeError from_xml(xml::PartXmlError e);
  static ThemeError make(Kind kind, std::string text, std::string second = {});
  // "missing required element: closing DrawingML {name}".
  static ThemeError missing_closing(std::string_view name);
};

// "DrawingML theme requires themeElements", "DrawingML dk1 is out of schema
// order in clrScheme", ...; a wrapped error shows its own text.
std::string format_theme_error(const ThemeError& e);

// OutOfSchemaOrder for `child` met in `owner`.
ThemeError theme_order_error(std::string_view owner, std::string_view child);

}  // namespace kavlo::dml::theme
