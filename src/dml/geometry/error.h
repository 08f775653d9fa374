// The one error of geometry reading and evaluation, and its display texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavlo::dml::geometry {

struct DrawingGeometryError {
  enum class Kind : std::uint8_t {
    Xml,                    // a: the message itself
    UnexpectedElement,      // a: element name
    MissingAttribute,       // a: element, b: attribute
    InvalidAttribute,       // a: element, b: attribute, c: value
    MissingPathList,
    MissingPathSize,
    EmptyGuideFormula,
    EmptyGuideOperand,
    UnknownPresetGeometry,  // a: name
    UnknownGuideOperation,  // a: token
    GuideArity,             // a: operation, expected, actual
    UnknownGuide,           // a: name
    DuplicateGuide,         // a: name
    UnknownAdjustOverride,  // a: name
    DivisionByZero,
    NonFiniteValue,         // a: label
    MissingCurrentPoint,
    NonPositiveArcRadius,
    TooManyArcSegments,
    LimitExceeded,          // a: what is counted, expected: the limit
  };
  Kind kind = Kind::Xml;
  std::string a, b, c;
  std::size_t expected = 0;
  std::size_t actual = 0;

  static DrawingGeometryError xml(std::string message);
  static DrawingGeometryError unexpected_element(std::string name);
  static DrawingGeometryError missing_attribute(std::string element, std::string attribute);
  static DrawingGeometryError invalid_attribute(std::string element, std::string attribute, std::string value);
  static DrawingGeometryError named(Kind kind, std::string name);
  static DrawingGeometryError plain(Kind kind);
  static DrawingGeometryError guide_arity(std::string operation, std::size_t expected, std::size_t actual);
  static DrawingGeometryError limit(std::string what, std::size_t limit);

  bool operator==(const DrawingGeometryError&) const = default;
};

// "unknown guide: adj9", "arc radii must be positive", ...
std::string format_geometry_error(const DrawingGeometryError& e);

}  // namespace kavlo::dml::geometry
