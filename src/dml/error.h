// The one error of the DrawingML layer: every reader, writer and evaluator
// here (colours, transforms, fills, lines, effects, style references, shape
// properties, fill style lists, themes, geometry, text) fails with it, and
// `format_drawing_error` renders its display text. An error met by an inner
// reader travels up as it is, so it reads the same wherever it surfaces.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "xml/helpers.h"

namespace kavlo::dml {

struct DrawingError {
  // The reader that raised an error: it names the element kind in
  // UnexpectedElement and Duplicate texts, and the text writer words its
  // Internal text its own way.
  enum class Context : std::uint8_t {
    Color, Transform, Effect, Fill, Line, StyleReference, ShapeProperties, Theme, Geometry, Text,
  };

  enum class Kind : std::uint8_t {
    Xml,                    // xml: the shared XML error, shown as its own text
    UnexpectedElement,      // text: the element met; "unexpected DrawingML {context} element: {text}"
    MissingAttribute,       // "DrawingML {element} requires @{attribute}"
    InvalidAttribute,       // "DrawingML {element} has invalid @{attribute}: {text}"
    Internal,               // text: what a writer could not place
    // colours
    InvalidRgb,             // text: the value
    UnresolvedColor,        // text: what has no concrete colour
    // transforms
    ZeroChildExtent,        // text: the axis
    NonFiniteMatrix,
    // effects
    MissingColor,
    // fills and lines
    GradientStopOutOfRange,  // number: the position
    WidthOutOfRange,         // number: the width
    // style references
    NotFillReference,
    // themes and text
    Color,             // text: a theme colour's own reader message
    Fill,              // text: a theme fill entry's own reader message
    Line,              // text: a theme line entry's own reader message
    Effect,            // text: a theme effect entry's own reader message
    MissingChild,      // text: what the theme is missing
    Duplicate,         // text: what is repeated; "DrawingML {theme|text} contains duplicate {text}"
    OutOfSchemaOrder,  // text: the owner, element: the child
    MissingBodyProperties,
    MissingParagraph,
    // geometry
    MissingClosingTag,      // text: the local name of the element left open
    MissingPoints,          // element: the path command, number: the points it needs (0: any)
    MissingPathList,
    MissingPathSize,
    EmptyGuideFormula,
    EmptyGuideOperand,
    UnknownPresetGeometry,  // text: name
    UnknownGuideOperation,  // text: token
    GuideArity,             // text: operation, number: arguments expected, actual: given
    UnknownGuide,           // text: name
    DuplicateGuide,         // text: name
    UnknownAdjustOverride,  // text: name
    DivisionByZero,
    NonFiniteValue,         // text: label
    MissingCurrentPoint,
    NonPositiveArcRadius,
    TooManyArcSegments,
    LimitExceeded,          // text: what is counted, number: the limit
  };

  Kind kind = Kind::Xml;
  Context context = Context::Color;
  xml::PartXmlError xml;
  std::string text;
  std::string element;
  std::string attribute;
  std::int64_t number = 0;
  std::int64_t actual = 0;

  static DrawingError from_xml(xml::PartXmlError e);
  // `kind` with its text (or none).
  static DrawingError make(Kind kind, std::string text = {});
  static DrawingError unexpected_element(Context context, std::string name);
  static DrawingError missing_attribute(std::string_view element, std::string_view attribute);
  static DrawingError invalid_attribute(std::string_view element, std::string_view attribute, std::string value);
  static DrawingError internal(std::string text);
  static DrawingError guide_arity(std::string operation, std::size_t expected, std::size_t actual);
  static DrawingError limit(std::string what, std::size_t limit);
};

template <class T>
using DrawingResult = std::expected<T, DrawingError>;

// "unexpected DrawingML fill element: a:foo", "DrawingML ln requires @w",
// "unknown guide: adj9", ...
std::string format_drawing_error(const DrawingError& e);

}  // namespace kavlo::dml
