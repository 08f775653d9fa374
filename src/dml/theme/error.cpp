#include "dml/theme/error.h"

#include <utility>

namespace kavlo::dml::theme {

ThemeError ThemeError::from_xml(xml::PartXmlError e) {
  ThemeError out;
  out.kind = Kind::Xml;
  out.xml = std::move(e);
  return out;
}

ThemeError ThemeError::make(Kind kind, std::string text, std::string second) {
  ThemeError out;
  out.kind = kind;
  out.text = std::move(text);
  out.second = std::move(second);
  return out;
}

ThemeError ThemeError::missing_closing(std::string_view name) {
  return from_xml(xml::PartXmlError::missing_element("closing DrawingML " + std::string(name)));
}

std::string format_theme_error(const ThemeError& e) {
  switch (e.kind) {
    case ThemeError::Kind::Xml: return e.xml.message();
    case ThemeError::Kind::Color:
    case ThemeError::Kind::Fill:
    case ThemeError::Kind::Line:
    case ThemeError::Kind::Effect: return e.text;
    case ThemeError::Kind::UnexpectedElement: return "unexpected DrawingML theme element: " + e.text;
    case ThemeError::Kind::MissingChild: return "DrawingML theme requires " + e.text;
    case ThemeError::Kind::DuplicateChild: return "DrawingML theme contains duplicate " + e.text;
    case ThemeError::Kind::MissingAttribute: return "DrawingML " + e.text + " requires @" + e.second;
    case ThemeError::Kind::OutOfSchemaOrder:
      return "DrawingML " + e.second + " is out of schema order in " + e.text;
    case ThemeError::Kind::Internal: return "internal error: " + e.text;
  }
  return {};
}

ThemeError theme_order_error(std::string_view owner, std::string_view child) {
  return ThemeError::make(ThemeError::Kind::OutOfSchemaOrder, std::string(owner), std::string(child));
}

}  // namespace kavlo::dml::theme
