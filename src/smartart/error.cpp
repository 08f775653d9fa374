/*
 * Gives an error its display text by visiting the variant: XML and text errors pass on their own
 * message, a bound builds one.
 */
#include "smartart/error.h"

namespace kavlo::smartart {

std::string SmartArtError::message() const {
  struct Show {
    std::string operator()(const Xml& e) const { return e.error.message(); }
    std::string operator()(const Bound& e) const {
      return e.what + " exceeds " + e.kind + " bound " + std::to_string(e.limit);
    }
    std::string operator()(const Text& e) const { return e.message; }
  };
  return std::visit(Show{}, value);
}

}  // namespace kavlo::smartart
