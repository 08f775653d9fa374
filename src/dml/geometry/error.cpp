/*
 * Builds geometry errors and turns them into display text. The factories put strings into the
 * general fields a, b and c and counts into expected and actual, and the formatter reads them back
 * by kind. What a field means therefore depends on the kind, so a factory and its case in the
 * formatter have to change together.
 */
#include "dml/geometry/error.h"

#include <utility>

namespace kavlo::dml::geometry {

using Kind = DrawingGeometryError::Kind;

// The message is later shown as it stands, without a prefix.
DrawingGeometryError DrawingGeometryError::xml(std::string message) { return named(Kind::Xml, std::move(message)); }

DrawingGeometryError DrawingGeometryError::unexpected_element(std::string name) {
  return named(Kind::UnexpectedElement, std::move(name));
}

// The element goes in a and the attribute in b: "path" and "w" give "DrawingML path requires @w".
DrawingGeometryError DrawingGeometryError::missing_attribute(std::string element, std::string attribute) {
  DrawingGeometryError e = named(Kind::MissingAttribute, std::move(element));
  e.b = std::move(attribute);
  return e;
}

// Adds the rejected text in c, shown after the colon.
DrawingGeometryError DrawingGeometryError::invalid_attribute(std::string element, std::string attribute,
                                                             std::string value) {
  DrawingGeometryError e = named(Kind::InvalidAttribute, std::move(element));
  e.b = std::move(attribute);
  e.c = std::move(value);
  return e;
}

// Sets only the kind and a; the other fields keep their defaults until a more specific factory
// fills them.
DrawingGeometryError DrawingGeometryError::named(Kind kind, std::string name) {
  DrawingGeometryError e;
  e.kind = kind;
  e.a = std::move(name);
  return e;
}

// For kinds whose text is fixed, such as DivisionByZero.
DrawingGeometryError DrawingGeometryError::plain(Kind kind) {
  DrawingGeometryError e;
  e.kind = kind;
  return e;
}

// An operation "pin" with 3 expected and 2 given reads "guide operation pin expects 3 arguments,
// got 2".
DrawingGeometryError DrawingGeometryError::guide_arity(std::string operation, std::size_t expected,
                                                       std::size_t actual) {
  DrawingGeometryError e = named(Kind::GuideArity, std::move(operation));
  e.expected = expected;
  e.actual = actual;
  return e;
}

// The limit travels in expected and actual stays unset, so the text names the limit but not the
// count reached.
DrawingGeometryError DrawingGeometryError::limit(std::string what, std::size_t limit) {
  DrawingGeometryError e = named(Kind::LimitExceeded, std::move(what));
  e.expected = limit;
  return e;
}

std::string format_geometry_error(const DrawingGeometryError& e) {
  switch (e.kind) {
    case Kind::Xml: return e.a;
    case Kind::UnexpectedElement: return "unexpected custom geometry element: " + e.a;
    case Kind::MissingAttribute: return "DrawingML " + e.a + " requires @" + e.b;
    case Kind::InvalidAttribute: return "DrawingML " + e.a + " has invalid @" + e.b + ": " + e.c;
    case Kind::MissingPathList: return "custom geometry requires a path list";
    case Kind::MissingPathSize: return "custom geometry path requires width and height";
    case Kind::EmptyGuideFormula: return "empty guide formula";
    case Kind::EmptyGuideOperand: return "empty guide operand";
    case Kind::UnknownPresetGeometry: return "unknown DrawingML preset geometry: " + e.a;
    case Kind::UnknownGuideOperation: return "unknown guide operation: " + e.a;
    case Kind::GuideArity:
      return "guide operation " + e.a + " expects " + std::to_string(e.expected) + " arguments, got " +
             std::to_string(e.actual);
    case Kind::UnknownGuide: return "unknown guide: " + e.a;
    case Kind::DuplicateGuide: return "duplicate guide: " + e.a;
    case Kind::UnknownAdjustOverride: return "unknown adjust override: " + e.a;
    case Kind::DivisionByZero: return "division by zero";
    case Kind::NonFiniteValue: return "non-finite value: " + e.a;
    case Kind::MissingCurrentPoint: return "path command requires a current point";
    case Kind::NonPositiveArcRadius: return "arc radii must be positive";
    case Kind::TooManyArcSegments: return "arc sweep requires too many segments";
    case Kind::LimitExceeded: return "geometry " + e.a + " exceeds limit " + std::to_string(e.expected);
  }
  // A kind without a case gives an empty string, so a new kind needs its text added above.
  return {};
}

}  // namespace kavlo::dml::geometry
