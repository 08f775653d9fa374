/*
 * Builds the theme readers' and writers' errors on the shared drawing error type, each helper
 * choosing a kind and placing the names it is given.
 */
#include "dml/theme/error.h"

#include <utility>

namespace kavlo::dml::theme {

ThemeError unexpected_theme_element(std::string name) {
  return ThemeError::unexpected_element(ThemeError::Context::Theme, std::move(name));
}

ThemeError duplicate_theme_child(std::string what) {
  ThemeError e = ThemeError::make(ThemeError::Kind::Duplicate, std::move(what));
  e.context = ThemeError::Context::Theme;
  return e;
}

ThemeError theme_closing_error(std::string_view name) {
  return ThemeError::from_xml(xml::PartXmlError::missing_element("closing DrawingML " + std::string(name)));
}

ThemeError theme_order_error(std::string_view owner, std::string_view child) {
  // The owner becomes the error's main text; the misplaced child goes separately into `element`.
  ThemeError e = ThemeError::make(ThemeError::Kind::OutOfSchemaOrder, std::string(owner));
  e.element = std::string(child);
  return e;
}

}  // namespace kavlo::dml::theme
