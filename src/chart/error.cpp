/*
 * Turns a chart error into display text by visiting its variant, with one overload per case, so a
 * new case without an overload does not compile.
 */
#include "chart/error.h"

namespace kavlo::chart {

std::string ChartError::message() const {
  struct Visitor {
    std::string operator()(const Xml& e) const { return e.error.message(); }
    // ShapeProperties and Text give the same text for the same drawing error; only the case held
    // in the variant tells which of the two readings failed.
    std::string operator()(const ShapeProperties& e) const { return dml::format_drawing_error(e.error); }
    std::string operator()(const Text& e) const { return dml::format_drawing_error(e.error); }
    std::string operator()(const UnexpectedElement& e) const { return "unexpected ChartML element: " + e.name; }
    std::string operator()(const MissingElement& e) const { return "ChartML requires " + e.name; }
    std::string operator()(const DuplicateElement& e) const { return "ChartML contains duplicate " + e.name; }
    std::string operator()(const InvalidAttribute& e) const {
      return "ChartML " + e.element + " has invalid @" + e.attribute + ": " + e.value;
    }
    std::string operator()(const InvalidValue& e) const {
      return "ChartML " + e.element + " has invalid value: " + e.value;
    }
  };
  return std::visit(Visitor{}, value);
}

std::string format_chart_error(const ChartError& e) { return e.message(); }

}  // namespace kavlo::chart
