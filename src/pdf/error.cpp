// The texts of the PDF writer's conformance errors.
#include "pdf/error.h"

#include <string>
#include <variant>

namespace kavlo::pdf {

std::string format_pdf_error(const PdfError& error) {
  // std::visit requires an overload for each alternative of PdfError, so a new alternative without
  // its operator() here fails to compile.
  struct Visitor {
    std::string operator()(const MissingEmbeddedFont& e) const {
      return "font " + std::to_string(e.font_id) + " cannot be embedded in PDF";
    }
    std::string operator()(const InvalidStructure&) const { return "invalid tagged PDF structure"; }
    // The action is appended unchanged, so an empty one leaves a text that ends in a colon and a
    // space.
    std::string operator()(const ForbiddenAction& e) const { return "action is forbidden in PDF/A output: " + e.action; }
    std::string operator()(const UnsupportedColor&) const { return "unsupported PDF/A color state"; }
    std::string operator()(const UnsupportedPaint& e) const { return "unsupported PDF/A paint: " + e.paint; }
  };
  return std::visit(Visitor{}, error);
}

}  // namespace kavlo::pdf
