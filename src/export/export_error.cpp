/*
 * Builds the export's own refusals from copied text and gives either kind of error its display
 * text.
 */
#include "export/export_error.h"

#include <utility>

#include "base/debug_text.h"

namespace kavlo::semantic {

ExportError html_export_error(std::string_view path, std::string_view message) {
  return ExportError::Html{std::string(path), std::string(message)};
}

std::string ExportError::message() const {
  // Escaping covers the path as well as the message.
  if (const Html* own = html())
    return base::debug_escaped("semantic HTML/Markdown conversion error at " + own->path + ": " + own->message);
  return std::get<engine::KavloError>(value).message();
}

}  // namespace kavlo::semantic
