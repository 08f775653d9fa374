// The error of the document engine: one value per failure that the engine
// and the layers below it raise, with the fields its message needs, a fixed
// display text per variant and a debugging form. The layers above keep
// their own errors (the HTML and Markdown export its `ExportError`, the
// OpenDocument conversion its `OdpError`), which the binding maps itself.
//
// The position of each variant in `KavloError::Value` is part of the
// contract: the Python layer picks the exception class by it
// (`owners/python_class.cpp`), so a variant added or removed moves that
// table with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "opc/error.h"
#include "pdf/error.h"
#include "base/debug_text.h"
#include "xml/helpers.h"

namespace kavlo::engine {

// The conformance error of the PDF writer, carried by `KavloError::Pdf`: the
// writer's own value, with the engine's display and debugging forms.
struct PdfError {
  using MissingEmbeddedFont = pdf::MissingEmbeddedFont;
  using InvalidStructure = pdf::InvalidStructure;
  using ForbiddenAction = pdf::ForbiddenAction;
  using UnsupportedColor = pdf::UnsupportedColor;
  using UnsupportedPaint = pdf::UnsupportedPaint;
  using Value = pdf::PdfError;

  Value value;

  template <class V>
    requires std::is_constructible_v<Value, V&&>
  PdfError(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from a case or the writer's value

  // "font 7 cannot be embedded in PDF", "invalid tagged PDF structure", ...
  std::string message() const;
  // MissingEmbeddedFont { font_id: 7 }, InvalidStructure, ...
  std::string debug() const;

  bool operator==(const PdfError&) const = default;
};

// The six kinds of child in a shape tree, as named in messages.
enum class ShapeKind : std::uint8_t { Shape, Picture, GraphicFrame, Group, Connector, AlternateContent };
std::string_view shape_kind_name(ShapeKind kind);

// Field conventions: `operation` is a lowercase label fixed by the code that
// raises the error ("add slide", "save"); every other string is owned text.
struct KavloError {
  struct Package {
    opc::OpcError error;
  };
  struct Pdf {
    PdfError error;
  };
  struct MissingMainDocument {
    // The package is an ISO/IEC 29500 Strict one: it has the officeDocument
    // relationship of the Strict vocabulary, which this library does not read.
    bool strict_vocabulary = false;
  };
  struct UnsupportedPackageClass {
    std::optional<std::string> content_type;
  };
  struct MissingRelationship {
    std::string source_part;
    std::string relationship_id;
  };
  struct WrongRelationshipType {
    std::string source_part;
    std::string relationship_id;
    std::string expected;  // a fixed relationship Type
    std::string actual;
  };
  struct ExternalRelationship {
    std::string source_part;
    std::string relationship_id;
  };
  struct MissingPart {
    std::string part_name;
  };
  struct CorePropertiesPartCollision {
    std::string part_name;
  };
  struct CollaborationPartCollision {
    std::string part_name;
  };
  struct DuplicateRelationships {
    std::string source_part;
    std::string relationship_type;  // a fixed relationship Type
    std::size_t count = 0;
  };
  struct DuplicateNotesSlides {
    std::string source_part;
    std::size_t count = 0;
  };
  struct MalformedPart {
    std::string part_name;
    std::string message;
  };
  struct UnknownLayoutIndex {
    std::size_t index = 0;
    std::size_t layout_count = 0;
  };
  struct UnknownSlideIndex {
    std::size_t index = 0;
    std::size_t slide_count = 0;
  };
  struct UnsupportedPicture {
    std::string filename;
  };
  struct UnavailablePictureDimensions {
    std::string filename;
  };
  struct PictureDimensionOutOfRange {
    std::string filename;
    std::string axis;  // "width" or "height"
  };
  struct SlideIdExhausted {};
  struct UnsupportedShapeMutation {
    std::string operation;
    ShapeKind shape_kind = ShapeKind::Shape;
  };
  // One family per kind of edit; all display as "{operation} failed: {message}".
  struct InvalidShapeMutation {
    std::string operation;
    std::string message;
  };
  struct InvalidTableMutation {
    std::string operation;
    std::string message;
  };
  struct InvalidPresentationMutation {
    std::string operation;
    std::string message;
  };
  struct InvalidSlideMutation {
    std::string operation;
    std::string message;
  };
  struct InvalidChartMutation {
    std::string operation;
    std::string message;
  };
  struct InvalidMediaMutation {
    std::string operation;
    std::string message;
  };
  struct InvalidEmbeddedMutation {
    std::string operation;
    std::string message;
  };
  // Displays as its text alone.
  struct InvalidFontEmbedding {
    std::string text;
  };
  struct NonFiniteAdjustmentValue {
    std::string name;
  };
  struct Render {
    std::string message;
  };

  using Value = std::variant<Package, Pdf, MissingMainDocument, UnsupportedPackageClass,
                             MissingRelationship, WrongRelationshipType, ExternalRelationship, MissingPart,
                             CorePropertiesPartCollision, CollaborationPartCollision, DuplicateRelationships,
                             DuplicateNotesSlides, MalformedPart, UnknownLayoutIndex, UnknownSlideIndex,
                             UnsupportedPicture, UnavailablePictureDimensions, PictureDimensionOutOfRange,
                             SlideIdExhausted, UnsupportedShapeMutation, InvalidShapeMutation, InvalidTableMutation,
                             InvalidPresentationMutation, InvalidSlideMutation, InvalidChartMutation,
                             InvalidMediaMutation, InvalidEmbeddedMutation, InvalidFontEmbedding,
                             NonFiniteAdjustmentValue, Render>;
  static constexpr std::size_t kVariantCount = std::variant_size_v<Value>;

  Value value;

  // Implicit from any variant, so that `return std::unexpected(KavloError::MissingPart{name})` reads well.
  template <class V>
    requires std::is_constructible_v<Value, V&&>
  KavloError(V&& v) : value(std::forward<V>(v)) {}  // NOLINT
  // A package-layer error becomes `Package`.
  KavloError(opc::OpcError e) : value(Package{std::move(e)}) {}  // NOLINT

  // The variant's position, 0 to 29.
  std::size_t index() const { return value.index(); }
  // The variant's name, as the debug form starts.
  std::string_view variant_name() const;

  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value);
  }
  template <class V>
  const V* get_if() const {
    return std::get_if<V>(&value);
  }

  // The fixed display text, which is also the Python exception's message.
  std::string message() const;
  // The variant name with its fields by name: MissingPart { part_name: "/a.xml" }.
  std::string debug() const;
};

// The conversion of the font-embedding paths: the XML error's display text,
// as is, in `InvalidFontEmbedding`.
KavloError xml_error_into_core_error(xml::PartXmlError error);
// `UnavailablePictureDimensions` for the picture.
KavloError picture_dimensions_error(std::string filename);
// `MalformedPart` carrying the part name and the XML error's display text.
KavloError malformed_part_error(std::string part_name, const xml::PartXmlError& error);

// A string in the debugging form: in double quotes, with quotes, backslashes
// and control characters escaped (\", \\, \n, \r, \t, \0, \u{hex}).
using base::debug_quoted;

}  // namespace kavlo::engine
