// The error of the semantic export: a refusal of the export itself (a
// location and a message), or an error of the engine met on the way and
// passed on unchanged. The engine's error does not carry the export's: the
// binding maps this one itself.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "engine/document/error.h"

namespace kavlo::semantic {

struct ExportError {
  // "semantic HTML/Markdown conversion error at {path}: {message}". The path
  // is a location ("slide 2/shape 0") or a fixed word ("inheritance",
  // "table style", "save").
  struct Html {
    std::string path;
    std::string message;
  };
  using Value = std::variant<Html, engine::KavloError>;
  Value value;

  ExportError(Html html) : value(std::move(html)) {}                 // NOLINT: implicit on purpose
  ExportError(engine::KavloError core) : value(std::move(core)) {}   // NOLINT: implicit on purpose

  const Html* html() const { return std::get_if<Html>(&value); }
  const engine::KavloError* core() const { return std::get_if<engine::KavloError>(&value); }
  // The display text: the export's own as above, control characters
  // escaped as the engine's are, or the engine error's.
  std::string message() const;
};

template <class T>
using ExportResult = std::expected<T, ExportError>;

// The export's own refusal at `path`.
ExportError html_export_error(std::string_view path, std::string_view message);

}  // namespace kavlo::semantic
