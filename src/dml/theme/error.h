// The theme readers' and writers' error, and its display texts.
#pragma once

#include <string>
#include <string_view>

#include "dml/error.h"

namespace kavlo::dml::theme {

using ThemeError = DrawingError;

// "DrawingML theme requires themeElements", "DrawingML dk1 is out of schema
// order in clrScheme", ...; an entry reader's error shows its own text.
inline std::string format_theme_error(const ThemeError& e) { return format_drawing_error(e); }

// UnexpectedElement for `name` met where the theme has no such element.
ThemeError unexpected_theme_element(std::string name);
// Duplicate for `what`, met a second time.
ThemeError duplicate_theme_child(std::string what);
// "missing required element: closing DrawingML {name}".
ThemeError theme_closing_error(std::string_view name);
// OutOfSchemaOrder for `child` met in `owner`.
ThemeError theme_order_error(std::string_view owner, std::string_view child);

}  // namespace kavlo::dml::theme
