/*
 * Turns an error value into two strings, a display text and a debugging form, by visiting the
 * variant with one handler per alternative. The handlers come in two groups, package and part
 * errors and then operation errors, which are merged at the visit; an alternative that neither
 * group handles does not compile. The debugging form starts from a name table indexed by the
 * variant's position, so that table has to follow the order of `KavloError::Value`. Display texts
 * are joined from the raw fields and escaped once at the end, while the debugging form quotes each
 * string as it is added. The small functions at the end build errors from the pieces a caller
 * holds.
 */
#include "engine/document/error.h"

#include <array>

#include "base/overloaded.h"

namespace kavlo::engine {

namespace {

using base::Overloaded;

std::string num(std::uint64_t n) { return std::to_string(n); }

// Some("text") or None.
std::string optional_text(const std::optional<std::string>& text) {
  // A text that is present but empty gives Some(""), which stays distinct from None.
  return text ? "Some(" + base::debug_quoted(*text) + ")" : "None";
}

// Builds `Name { a: x, b: y }`, or the bare name when no field is added.
class DebugStruct {
 public:
  // Meant to be used as one chained expression: the adders return a reference to the builder,
  // which for a temporary is valid only until the end of the full expression.
  explicit DebugStruct(std::string_view name) : out_(name) {}
  // `rendered` goes in exactly as given, so quoting is up to the caller. It is copied at once,
  // which lets `text` and `number` pass the view of a temporary string.
  DebugStruct& field(std::string_view name, std::string_view rendered) {
    // The first field opens the brace and later ones are set off by a comma: index 5 and
    // slide_count 3 give `UnknownSlideIndex { index: 5, slide_count: 3 }`.
    out_ += first_ ? " { " : ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
    out_ += rendered;
    return *this;
  }
  DebugStruct& text(std::string_view name, std::string_view value) { return field(name, base::debug_quoted(value)); }
  DebugStruct& number(std::string_view name, std::uint64_t value) { return field(name, num(value)); }
  std::string finish() {
    // The closing brace is owed only if a field opened one, so a name without fields comes out
    // bare.
    if (!first_) out_ += " }";
    // A member is not moved implicitly on return, hence the explicit move. It leaves the builder
    // without its text, so this is the last call on it.
    return std::move(out_);
  }

 private:
  std::string out_;
  // True until a field is added; it decides both the separator before a field and whether `finish`
  // has a brace to close.
  bool first_ = true;
};

// The form for a variant that wraps a single value. `inner` is already rendered, as in
// `Pdf(MissingEmbeddedFont { font_id: 7 })`.
std::string tuple(std::string_view name, std::string_view inner) {
  std::string out(name);
  out += '(';
  out += inner;
  out += ')';
  return out;
}

std::string operation_failed(const std::string& operation, const std::string& message) {
  return operation + " failed: " + message;
}

// The mutation errors are separate types with no common base; the template accepts each of them
// because they all have `operation` and `message`.
template <class T>
std::string operation_debug(std::string_view name, const T& e) {
  return DebugStruct(name).text("operation", e.operation).text("message", e.message).finish();
}

// Entry i names alternative i of `KavloError::Value`: MissingPart is at position 7 in both. The
// compiler rejects too many names, but too few leave empty names at the end and two swapped ones
// go unnoticed, so edit this table together with the variant.
constexpr std::array<std::string_view, KavloError::kVariantCount> kVariantNames = {
    "Package",
    "Pdf",
    "MissingMainDocument",
    "UnsupportedPackageClass",
    "MissingRelationship",
    "WrongRelationshipType",
    "ExternalRelationship",
    "MissingPart",
    "CorePropertiesPartCollision",
    "CollaborationPartCollision",
    "DuplicateRelationships",
    "DuplicateNotesSlides",
    "MalformedPart",
    "UnknownLayoutIndex",
    "UnknownSlideIndex",
    "UnsupportedPicture",
    "UnavailablePictureDimensions",
    "PictureDimensionOutOfRange",
    "SlideIdExhausted",
    "UnsupportedShapeMutation",
    "InvalidShapeMutation",
    "InvalidTableMutation",
    "InvalidPresentationMutation",
    "InvalidSlideMutation",
    "InvalidChartMutation",
    "InvalidMediaMutation",
    "InvalidEmbeddedMutation",
    "InvalidFontEmbedding",
    "NonFiniteAdjustmentValue",
    "Render",
};

}  // namespace

// --- PdfError

std::string PdfError::message() const { return pdf::format_pdf_error(value); }

// There is no catch-all handler, so a case added to the writer's variant stops the build here
// until it gets a form.
std::string PdfError::debug() const {
  return std::visit(
      Overloaded{
          [](const MissingEmbeddedFont& e) {
            return DebugStruct("MissingEmbeddedFont").number("font_id", e.font_id).finish();
          },
          [](const InvalidStructure&) { return std::string("InvalidStructure"); },
          [](const ForbiddenAction& e) { return DebugStruct("ForbiddenAction").text("action", e.action).finish(); },
          [](const UnsupportedColor&) { return std::string("UnsupportedColor"); },
          [](const UnsupportedPaint& e) { return DebugStruct("UnsupportedPaint").text("paint", e.paint).finish(); },
      },
      value);
}

// --- ShapeKind

std::string_view shape_kind_name(ShapeKind kind) {
  // Without a default label, a compiler that checks switches over enums can warn when a new kind
  // has no name here.
  switch (kind) {
    case ShapeKind::Shape: return "Shape";
    case ShapeKind::Picture: return "Picture";
    case ShapeKind::GraphicFrame: return "GraphicFrame";
    case ShapeKind::Group: return "Group";
    case ShapeKind::Connector: return "Connector";
    case ShapeKind::AlternateContent: return "AlternateContent";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer; it
  // keeps the function from running off its end.
  return "Shape";
}

// --- KavloError

std::string_view KavloError::variant_name() const { return kVariantNames[value.index()]; }

namespace {

// Display texts of the errors about the package and its parts.
auto document_texts() {
  using E = KavloError;
  // Covers the first thirteen alternatives, Package to MalformedPart. `std::visit` needs the same
  // return type from every handler, so those whose text is a bare literal wrap it in
  // `std::string`.
  return Overloaded{
      [](const E::Package& e) { return e.error.message(); },
      [](const E::Pdf& e) { return "PDF conformance error: " + e.error.message(); },
      [](const E::MissingMainDocument& e) {
        // The flag picks between two texts for the same variant: a Strict package gets advice on
        // how to save it, any other is told that the relationship is absent.
        if (e.strict_vocabulary)
          return std::string(
              "presentation package uses the Strict Open XML vocabulary, which is not supported; save it as a "
              "transitional document");
        return std::string("presentation package has no officeDocument relationship");
      },
      [](const E::UnsupportedPackageClass& e) {
        // An absent content type has its own sentence. One that is present is quoted, so an empty
        // one still shows, as "".
        return e.content_type ? "unsupported presentation main content type: " + base::debug_quoted(*e.content_type)
                              : std::string("presentation main part has no content type");
      },
      [](const E::MissingRelationship& e) {
        return e.source_part + ": relationship " + e.relationship_id + " is missing";
      },
      [](const E::WrongRelationshipType& e) {
        // The actual type comes before the expected one here, the reverse of their order in the
        // struct and in the debugging form.
        return e.source_part + ": relationship " + e.relationship_id + " has type " + e.actual + ", expected " +
               e.expected;
      },
      [](const E::ExternalRelationship& e) {
        return e.source_part + ": relationship " + e.relationship_id + " has an external target";
      },
      [](const E::MissingPart& e) { return "package part is missing: " + e.part_name; },
      [](const E::CorePropertiesPartCollision& e) {
        return "cannot create core properties at occupied package part " + e.part_name;
      },
      [](const E::CollaborationPartCollision& e) {
        return "cannot create collaboration data at occupied package part " + e.part_name;
      },
      [](const E::DuplicateRelationships& e) {
        return e.source_part + ": found " + num(e.count) + " relationships of type " + e.relationship_type +
               ", expected at most one";
      },
      [](const E::DuplicateNotesSlides& e) {
        return e.source_part + ": found " + num(e.count) + " notes-slide relationships, expected at most one";
      },
      [](const E::MalformedPart& e) { return "malformed PresentationML part " + e.part_name + ": " + e.message; },
  };
}

// Display texts of the errors about an operation and its arguments.
auto operation_texts() {
  using E = KavloError;
  // Covers the other seventeen alternatives, UnknownLayoutIndex to Render, with the same
  // `std::string` return type as the first group, since both serve one visit.
  return Overloaded{
      [](const E::UnknownLayoutIndex& e) {
        // The index is printed as it was passed, counted from zero: index 11 with 11 layouts is
        // the first one out of range.
        return "layout index " + num(e.index) + " is out of range for " + num(e.layout_count) + " layouts";
      },
      [](const E::UnknownSlideIndex& e) {
        return "slide index " + num(e.index) + " is out of range for " + num(e.slide_count) + " slides";
      },
      [](const E::UnsupportedPicture& e) { return "picture " + e.filename + " has unsupported image bytes"; },
      [](const E::UnavailablePictureDimensions& e) {
        return "picture " + e.filename + " has no usable native dimensions";
      },
      [](const E::PictureDimensionOutOfRange& e) {
        return "picture " + e.filename + " has an inferred " + e.axis + " outside the EMU range";
      },
      [](const E::SlideIdExhausted&) { return std::string("PowerPoint slide ids are exhausted"); },
      [](const E::UnsupportedShapeMutation& e) {
        // The kind's name is a view and is copied into a string to be joined; for "add text" on a
        // picture the result is "add text is not supported for Picture".
        return e.operation + " is not supported for " + std::string(shape_kind_name(e.shape_kind));
      },
      [](const E::InvalidShapeMutation& e) { return operation_failed(e.operation, e.message); },
      [](const E::InvalidTableMutation& e) { return operation_failed(e.operation, e.message); },
      [](const E::InvalidPresentationMutation& e) { return operation_failed(e.operation, e.message); },
      [](const E::InvalidSlideMutation& e) { return operation_failed(e.operation, e.message); },
      [](const E::InvalidChartMutation& e) { return operation_failed(e.operation, e.message); },
      [](const E::InvalidMediaMutation& e) { return operation_failed(e.operation, e.message); },
      [](const E::InvalidEmbeddedMutation& e) { return operation_failed(e.operation, e.message); },
      [](const E::InvalidFontEmbedding& e) { return e.text; },
      [](const E::NonFiniteAdjustmentValue& e) { return "adjustment " + e.name + " requires a finite value"; },
      [](const E::Render& e) { return "presentation render failed: " + e.message; },
  };
}

// The display text as the variant builds it, outside text included as it came.
std::string display_text(const KavloError& error) {
  // The two groups become one overload set for the visit. Each alternative belongs in exactly one
  // of them: in neither, the visit does not compile.
  return std::visit(Overloaded{document_texts(), operation_texts()}, error.value);
}

}  // namespace

// No message carries raw control bytes: text taken from a document (names,
// attribute values, parser details) may hold them.
std::string KavloError::message() const { return base::debug_escaped(display_text(*this)); }

namespace {

// Debug forms of the errors about the package and its parts.
auto document_debug(std::string_view name) {
  using E = KavloError;
  // Each handler keeps its own copy of the `name` view. The characters belong to whoever passed
  // it, here the static name table, so they outlive the visit.
  return Overloaded{
      [name](const E::Package& e) { return tuple(name, e.error.debug()); },
      [name](const E::Pdf& e) { return tuple(name, e.error.debug()); },
      [name](const E::MissingMainDocument&) { return std::string(name); },
      [name](const E::UnsupportedPackageClass& e) {
        // Added with `field`, because `optional_text` has already quoted the value; `text` would
        // quote the whole Some(...) again.
        return DebugStruct(name).field("content_type", optional_text(e.content_type)).finish();
      },
      [name](const E::MissingRelationship& e) {
        return DebugStruct(name).text("source_part", e.source_part).text("relationship_id", e.relationship_id).finish();
      },
      [name](const E::WrongRelationshipType& e) {
        return DebugStruct(name)
            .text("source_part", e.source_part)
            .text("relationship_id", e.relationship_id)
            .text("expected", e.expected)
            .text("actual", e.actual)
            .finish();
      },
      [name](const E::ExternalRelationship& e) {
        return DebugStruct(name).text("source_part", e.source_part).text("relationship_id", e.relationship_id).finish();
      },
      [name](const E::MissingPart& e) { return DebugStruct(name).text("part_name", e.part_name).finish(); },
      [name](const E::CorePropertiesPartCollision& e) {
        return DebugStruct(name).text("part_name", e.part_name).finish();
      },
      [name](const E::CollaborationPartCollision& e) {
        return DebugStruct(name).text("part_name", e.part_name).finish();
      },
      [name](const E::DuplicateRelationships& e) {
        return DebugStruct(name)
            .text("source_part", e.source_part)
            .text("relationship_type", e.relationship_type)
            .number("count", e.count)
            .finish();
      },
      [name](const E::DuplicateNotesSlides& e) {
        return DebugStruct(name).text("source_part", e.source_part).number("count", e.count).finish();
      },
      [name](const E::MalformedPart& e) {
        return DebugStruct(name).text("part_name", e.part_name).text("message", e.message).finish();
      },
  };
}

// Debug forms of the errors about an operation and its arguments.
auto operation_debug_forms(std::string_view name) {
  using E = KavloError;
  // Takes the same name as the first group. The seven mutation errors share `operation_debug`, and
  // the others list their own fields.
  return Overloaded{
      [name](const E::UnknownLayoutIndex& e) {
        return DebugStruct(name).number("index", e.index).number("layout_count", e.layout_count).finish();
      },
      [name](const E::UnknownSlideIndex& e) {
        return DebugStruct(name).number("index", e.index).number("slide_count", e.slide_count).finish();
      },
      [name](const E::UnsupportedPicture& e) { return DebugStruct(name).text("filename", e.filename).finish(); },
      [name](const E::UnavailablePictureDimensions& e) {
        return DebugStruct(name).text("filename", e.filename).finish();
      },
      [name](const E::PictureDimensionOutOfRange& e) {
        return DebugStruct(name).text("filename", e.filename).text("axis", e.axis).finish();
      },
      [name](const E::SlideIdExhausted&) { return std::string(name); },
      [name](const E::UnsupportedShapeMutation& e) {
        // The kind goes through `field` so that it reads as a bare word, `shape_kind: Picture`,
        // whereas the operation is quoted text.
        return DebugStruct(name)
            .text("operation", e.operation)
            .field("shape_kind", shape_kind_name(e.shape_kind))
            .finish();
      },
      [name](const E::InvalidShapeMutation& e) { return operation_debug(name, e); },
      [name](const E::InvalidTableMutation& e) { return operation_debug(name, e); },
      [name](const E::InvalidPresentationMutation& e) { return operation_debug(name, e); },
      [name](const E::InvalidSlideMutation& e) { return operation_debug(name, e); },
      [name](const E::InvalidChartMutation& e) { return operation_debug(name, e); },
      [name](const E::InvalidMediaMutation& e) { return operation_debug(name, e); },
      [name](const E::InvalidEmbeddedMutation& e) { return operation_debug(name, e); },
      [name](const E::InvalidFontEmbedding& e) { return tuple(name, base::debug_quoted(e.text)); },
      [name](const E::NonFiniteAdjustmentValue& e) { return DebugStruct(name).text("name", e.name).finish(); },
      [name](const E::Render& e) { return DebugStruct(name).text("message", e.message).finish(); },
  };
}

}  // namespace

std::string KavloError::debug() const {
  // Looked up once, before the visit, and given to both groups, so no handler has to spell out its
  // variant's name.
  const std::string_view name = variant_name();
  return std::visit(Overloaded{document_debug(name), operation_debug_forms(name)}, value);
}

// `InvalidFontEmbedding` displays its text with no prefix, so the XML error's wording becomes the
// whole message, apart from the escaping in `message()`.
KavloError xml_error_into_core_error(xml::PartXmlError error) {
  return KavloError::InvalidFontEmbedding{error.message()};
}

KavloError picture_dimensions_error(std::string filename) {
  return KavloError::UnavailablePictureDimensions{std::move(filename)};
}

// Takes the name by value so that a caller can move it in. The XML error is only read for its
// text, which the display form puts after the part name and a colon.
KavloError malformed_part_error(std::string part_name, const xml::PartXmlError& error) {
  return KavloError::MalformedPart{std::move(part_name), error.message()};
}

}  // namespace kavlo::engine
