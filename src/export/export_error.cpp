#include "export/export_error.h"

#include <utility>

namespace kavlo::semantic {

ExportError html_export_error(std::string_view path, std::string_view message) {
  return ExportError::Html{std::string(path), std::string(message)};
}

engine::KavloError into_core_error(ExportError error) {
  if (auto* own = std::get_if<ExportError::Html>(&error.value))
    return engine::KavloError::Html{std::move(own->path), std::move(own->message)};
  return std::get<engine::KavloError>(std::move(error.value));
}

std::string ExportError::message() const { return into_core_error(*this).message(); }

}  // namespace kavlo::semantic
