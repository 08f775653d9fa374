/*
 * Builds the text of a layout error from a prefix chosen by its kind, followed by its message;
 * "layout error: " is the starting value.
 */
#include "text/error.h"

namespace kavlo::text {

std::string format_layout_error(const LayoutError& error) {
  const char* prefix = "layout error: ";
  switch (error.kind) {
    case LayoutErrorKind::FontNotFound: prefix = "font not found: "; break;
    case LayoutErrorKind::FontParse: prefix = "font parsing error: "; break;
    case LayoutErrorKind::Shaping: prefix = "shaping error: "; break;
    case LayoutErrorKind::Layout: break;
  }
  return prefix + error.message;
}

}  // namespace kavlo::text
