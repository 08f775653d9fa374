// The PDF writer's conformance errors: what font preparation and the PDF/A
// checks refuse. The engine carries the same value inside its own error.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace kavlo::pdf {

struct MissingEmbeddedFont {
  std::uint32_t font_id = 0;
  bool operator==(const MissingEmbeddedFont&) const = default;
};
struct InvalidStructure {
  bool operator==(const InvalidStructure&) const = default;
};
struct ForbiddenAction {
  std::string action;
  bool operator==(const ForbiddenAction&) const = default;
};
struct UnsupportedColor {
  bool operator==(const UnsupportedColor&) const = default;
};
struct UnsupportedPaint {
  std::string paint;  // a fixed description chosen by the writer
  bool operator==(const UnsupportedPaint&) const = default;
};

using PdfError = std::variant<MissingEmbeddedFont, InvalidStructure, ForbiddenAction, UnsupportedColor, UnsupportedPaint>;

// "font 7 cannot be embedded in PDF", "invalid tagged PDF structure", ...
std::string format_pdf_error(const PdfError& error);

}  // namespace kavlo::pdf
