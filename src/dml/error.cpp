/*
 * Builds the layer's error values and renders them as text. Each factory fills only the fields its
 * kind uses and leaves the rest at their defaults, and format_drawing_error picks the fields to
 * read by kind alone. The two sides must therefore agree on what a field means for a kind:
 * `number` is a position, a width, a count or a limit depending on it.
 */
#include "dml/error.h"

#include <array>
#include <utility>

#include "base/limits.h"

namespace kavlo::dml {

namespace {

// The element kind each reader names in its UnexpectedElement text.
constexpr std::array<std::string_view, 10> kUnexpectedElementKinds = {
    "DrawingML colour",          "DrawingML transform", "DrawingML effect", "DrawingML fill",
    "DrawingML line",            "DrawingML style-reference", "DrawingML shape-properties", "DrawingML theme",
    "custom geometry",           "DrawingML text",
};

// The context is used as an index, so the table must keep the order of DrawingError::Context.
// Geometry is entry 8 and gives "unexpected custom geometry element: ..." with no DrawingML in
// front.
std::string_view unexpected_element_kind(DrawingError::Context context) {
  return kUnexpectedElementKinds[static_cast<std::size_t>(context)];
}

}  // namespace

DrawingError DrawingError::from_xml(xml::PartXmlError e) {
  DrawingError out;
  out.kind = Kind::Xml;
  out.xml = std::move(e);
  return out;
}

// The context stays Color and the numbers stay 0. A caller that wants the text wording of Internal
// or Duplicate, or a point count in MissingPoints, has to set those fields on the result.
DrawingError DrawingError::make(Kind kind, std::string text) {
  DrawingError out;
  out.kind = kind;
  out.text = std::move(text);
  return out;
}

DrawingError DrawingError::unexpected_element(Context context, std::string name) {
  DrawingError out = make(Kind::UnexpectedElement, std::move(name));
  out.context = context;
  return out;
}

// The names are copied into the error's own strings, so it can outlive the views passed in.
DrawingError DrawingError::missing_attribute(std::string_view element, std::string_view attribute) {
  DrawingError out = make(Kind::MissingAttribute);
  out.element = std::string(element);
  out.attribute = std::string(attribute);
  return out;
}

DrawingError DrawingError::invalid_attribute(std::string_view element, std::string_view attribute, std::string value) {
  DrawingError out = make(Kind::InvalidAttribute, std::move(value));
  out.element = std::string(element);
  out.attribute = std::string(attribute);
  return out;
}

DrawingError DrawingError::internal(std::string text) { return make(Kind::Internal, std::move(text)); }

// `number` holds the expected count and `actual` the given one; swapped, the message would still
// read well but say the opposite. With 3 and 2 it ends in "expects 3 arguments, got 2".
DrawingError DrawingError::guide_arity(std::string operation, std::size_t expected, std::size_t actual) {
  DrawingError out = make(Kind::GuideArity, std::move(operation));
  out.number = static_cast<std::int64_t>(expected);
  out.actual = static_cast<std::int64_t>(actual);
  return out;
}

DrawingError DrawingError::limit(std::string what, std::size_t limit) {
  DrawingError out = make(Kind::LimitExceeded, std::move(what));
  out.number = static_cast<std::int64_t>(limit);
  return out;
}

std::string format_drawing_error(const DrawingError& e) {
  using Kind = DrawingError::Kind;
  using Context = DrawingError::Context;
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // new Kind without a text. Without a case it would reach the end and give an empty string.
  switch (e.kind) {
    // The one kind that reads the `xml` member; in the others it is left at its default.
    case Kind::Xml: return e.xml.message();
    case Kind::UnexpectedElement: return "unexpected " + std::string(unexpected_element_kind(e.context)) + " element: " + e.text;
    case Kind::MissingAttribute: return "DrawingML " + e.element + " requires @" + e.attribute;
    case Kind::InvalidAttribute: return "DrawingML " + e.element + " has invalid @" + e.attribute + ": " + e.text;
    case Kind::Internal:
      return (e.context == Context::Text ? "internal text writer error: " : "internal error: ") + e.text;
    case Kind::InvalidRgb: return "DrawingML RGB colour must be exactly six hexadecimal digits: " + e.text;
    case Kind::UnresolvedColor: return "no concrete colour is available for: " + e.text;
    case Kind::ZeroChildExtent: return "DrawingML child extent is zero on the " + e.text + " axis";
    case Kind::NonFiniteMatrix: return "DrawingML transform matrix is not finite";
    case Kind::MissingColor: return "DrawingML outerShdw requires a colour child";
    case Kind::GradientStopOutOfRange:
      return "DrawingML gradient stop is outside 0 to 100000: " + std::to_string(e.number);
    case Kind::WidthOutOfRange:
      // The bound in the text comes from the shared constant, so it follows a change of the limit.
      return "DrawingML line width is outside 0 to " + std::to_string(base::kMaxLineWidth) + ": " +
             std::to_string(e.number);
    case Kind::NotFillReference: return "style reference is not a fillRef";
    case Kind::Color:
    case Kind::Fill:
    case Kind::Line:
    // The text of these four is already a full message from an inner reader, so a prefix here
    // would describe the error twice.
    case Kind::Effect: return e.text;
    case Kind::MissingChild: return "DrawingML theme requires " + e.text;
    case Kind::Duplicate:
      // Every context other than Text reads as theme, including the default one.
      return std::string(e.context == Context::Text ? "DrawingML text" : "DrawingML theme") + " contains duplicate " +
             e.text;
    // `element` is the misplaced child and `text` its owner, the reverse of what the attribute
    // errors might suggest.
    case Kind::OutOfSchemaOrder: return "DrawingML " + e.element + " is out of schema order in " + e.text;
    case Kind::MissingBodyProperties: return "DrawingML txBody requires bodyPr";
    case Kind::MissingParagraph: return "DrawingML txBody requires at least one p";
    // The prefix is added here, so the text must be a bare local name; "a:path" would come out as
    // "a:a:path".
    case Kind::MissingClosingTag: return "missing closing a:" + e.text;
    case Kind::MissingPoints:
      // A count of 0 drops both the number and its space: 3 gives "requires 3 point children", 0
      // gives "requires point children".
      return "DrawingML " + e.element + " requires " + (e.number == 0 ? "" : std::to_string(e.number) + " ") +
             "point children";
    case Kind::MissingPathList: return "custom geometry requires a path list";
    case Kind::MissingPathSize: return "custom geometry path requires width and height";
    case Kind::EmptyGuideFormula: return "empty guide formula";
    case Kind::EmptyGuideOperand: return "empty guide operand";
    case Kind::UnknownPresetGeometry: return "unknown DrawingML preset geometry: " + e.text;
    case Kind::UnknownGuideOperation: return "unknown guide operation: " + e.text;
    case Kind::GuideArity:
      return "guide operation " + e.text + " expects " + std::to_string(e.number) + " arguments, got " +
             std::to_string(e.actual);
    case Kind::UnknownGuide: return "unknown guide: " + e.text;
    case Kind::DuplicateGuide: return "duplicate guide: " + e.text;
    case Kind::UnknownAdjustOverride: return "unknown adjust override: " + e.text;
    case Kind::DivisionByZero: return "division by zero";
    case Kind::NonFiniteValue: return "non-finite value: " + e.text;
    case Kind::MissingCurrentPoint: return "path command requires a current point";
    case Kind::NonPositiveArcRadius: return "arc radii must be positive";
    case Kind::TooManyArcSegments: return "arc sweep requires too many segments";
    case Kind::LimitExceeded: return "geometry " + e.text + " exceeds limit " + std::to_string(e.number);
  }
  return {};
}

}  // namespace kavlo::dml
