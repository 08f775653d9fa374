// The engine's error: display texts, debug forms, variant order and the
// Python class each variant is raised as.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/error.h"
#include "owners/python_class.h"

namespace engine_error_test {

using namespace kavlo;
using engine::KavloError;
using engine::PdfError;
using engine::ShapeKind;

namespace {

// One expected rendering of an error: display is compared with message(), debug with debug(), and
// python_class with what python_exception_class_name gives.
struct Row {
  KavloError error;
  std::string display;
  std::string debug;
  std::string python_class;
};

// One row per variant, in declaration order: the row's position is the
// variant's index.
std::vector<Row> all_variants() {
  using E = KavloError;
  // The order of the rows is load-bearing: a new variant needs its row at the position of its
  // index, or the index check fails. The first row starts from an OpcError and relies on the
  // implicit conversion to KavloError, which puts it in the package variant at index 0. The row
  // with "missing Layout(7)" uses ~ in its raw string delimiter because its text has a closing
  // parenthesis followed by a quote, which would end a plain raw string early.
  // UnknownLayoutIndex{11, 11} is the boundary case: with 11 layouts the last valid index is 10.
  return {
      {opc::OpcError::part_not_found("/ppt/x.xml"), "part not found: /ppt/x.xml",
       R"(Package(PartNotFound("/ppt/x.xml")))", "PackageError"},
      {E::Pdf{PdfError::MissingEmbeddedFont{7}}, "PDF conformance error: font 7 cannot be embedded in PDF",
       "Pdf(MissingEmbeddedFont { font_id: 7 })", "KavloError"},
      {E::MissingMainDocument{}, "presentation package has no officeDocument relationship", "MissingMainDocument",
       "PackageError"},
      {E::UnsupportedPackageClass{"application/xml"},
       R"(unsupported presentation main content type: "application/xml")",
       R"(UnsupportedPackageClass { content_type: Some("application/xml") })", "KavloError"},
      {E::MissingRelationship{"/ppt/slides/slide1.xml", "rId4"}, "/ppt/slides/slide1.xml: relationship rId4 is missing",
       R"(MissingRelationship { source_part: "/ppt/slides/slide1.xml", relationship_id: "rId4" })", "PackageError"},
      {E::WrongRelationshipType{"/ppt/slides/slide1.xml", "rId2", "http://t/slideLayout", "http://t/image"},
       "/ppt/slides/slide1.xml: relationship rId2 has type http://t/image, expected http://t/slideLayout",
       R"(WrongRelationshipType { source_part: "/ppt/slides/slide1.xml", relationship_id: "rId2", )"
       R"(expected: "http://t/slideLayout", actual: "http://t/image" })",
       "PackageError"},
      {E::ExternalRelationship{"/", "rId1"}, "/: relationship rId1 has an external target",
       R"(ExternalRelationship { source_part: "/", relationship_id: "rId1" })", "PackageError"},
      {E::MissingPart{"/ppt/slides/slide9.xml"}, "package part is missing: /ppt/slides/slide9.xml",
       R"(MissingPart { part_name: "/ppt/slides/slide9.xml" })", "PackageError"},
      {E::CorePropertiesPartCollision{"/docProps/core.xml"},
       "cannot create core properties at occupied package part /docProps/core.xml",
       R"(CorePropertiesPartCollision { part_name: "/docProps/core.xml" })", "PackageError"},
      {E::CollaborationPartCollision{"/ppt/authors.xml"},
       "cannot create collaboration data at occupied package part /ppt/authors.xml",
       R"(CollaborationPartCollision { part_name: "/ppt/authors.xml" })", "KavloError"},
      {E::DuplicateRelationships{"/ppt/presentation.xml", "http://t/notesMaster", 3},
       "/ppt/presentation.xml: found 3 relationships of type http://t/notesMaster, expected at most one",
       R"(DuplicateRelationships { source_part: "/ppt/presentation.xml", relationship_type: "http://t/notesMaster", )"
       R"(count: 3 })",
       "KavloError"},
      {E::DuplicateNotesSlides{"/ppt/slides/slide3.xml", 2},
       "/ppt/slides/slide3.xml: found 2 notes-slide relationships, expected at most one",
       R"(DuplicateNotesSlides { source_part: "/ppt/slides/slide3.xml", count: 2 })", "PackageError"},
      {E::MalformedPart{"/ppt/slides/slide1.xml", "missing required element: p:cSld"},
       "malformed PresentationML part /ppt/slides/slide1.xml: missing required element: p:cSld",
       R"(MalformedPart { part_name: "/ppt/slides/slide1.xml", message: "missing required element: p:cSld" })",
       "XmlError"},
      {E::UnknownLayoutIndex{11, 11}, "layout index 11 is out of range for 11 layouts",
       "UnknownLayoutIndex { index: 11, layout_count: 11 }", "KavloError"},
      {E::UnknownSlideIndex{5, 0}, "slide index 5 is out of range for 0 slides",
       "UnknownSlideIndex { index: 5, slide_count: 0 }", "KavloError"},
      {E::UnsupportedPicture{"logo.bin"}, "picture logo.bin has unsupported image bytes",
       R"(UnsupportedPicture { filename: "logo.bin" })", "KavloError"},
      {E::UnavailablePictureDimensions{"chart.svg"}, "picture chart.svg has no usable native dimensions",
       R"(UnavailablePictureDimensions { filename: "chart.svg" })", "KavloError"},
      {E::PictureDimensionOutOfRange{"huge.png", "width"}, "picture huge.png has an inferred width outside the EMU range",
       R"(PictureDimensionOutOfRange { filename: "huge.png", axis: "width" })", "KavloError"},
      {E::SlideIdExhausted{}, "PowerPoint slide ids are exhausted", "SlideIdExhausted", "KavloError"},
      {E::UnsupportedShapeMutation{"set text", ShapeKind::Picture}, "set text is not supported for Picture",
       R"(UnsupportedShapeMutation { operation: "set text", shape_kind: Picture })", "KavloError"},
      {E::InvalidShapeMutation{"part owner", "missing Layout(7)"}, "part owner failed: missing Layout(7)",
       R"~(InvalidShapeMutation { operation: "part owner", message: "missing Layout(7)" })~", "KavloError"},
      {E::InvalidTableMutation{"merge cells", "range is empty"}, "merge cells failed: range is empty",
       R"(InvalidTableMutation { operation: "merge cells", message: "range is empty" })", "KavloError"},
      {E::InvalidPresentationMutation{"set sections", "unknown slide"}, "set sections failed: unknown slide",
       R"(InvalidPresentationMutation { operation: "set sections", message: "unknown slide" })", "KavloError"},
      {E::InvalidSlideMutation{"add slide", "no layout"}, "add slide failed: no layout",
       R"(InvalidSlideMutation { operation: "add slide", message: "no layout" })", "KavloError"},
      {E::InvalidChartMutation{"replace data", "no series"}, "replace data failed: no series",
       R"(InvalidChartMutation { operation: "replace data", message: "no series" })", "KavloError"},
      {E::InvalidMediaMutation{"add movie", "unknown type"}, "add movie failed: unknown type",
       R"(InvalidMediaMutation { operation: "add movie", message: "unknown type" })", "KavloError"},
      {E::InvalidEmbeddedMutation{"inventory embedded content", "/: x"}, "inventory embedded content failed: /: x",
       R"(InvalidEmbeddedMutation { operation: "inventory embedded content", message: "/: x" })", "KavloError"},
      {E::InvalidFontEmbedding{"font data is truncated"}, "font data is truncated",
       R"(InvalidFontEmbedding("font data is truncated"))", "KavloError"},
      {E::NonFiniteAdjustmentValue{"adj1"}, "adjustment adj1 requires a finite value",
       R"(NonFiniteAdjustmentValue { name: "adj1" })", "KavloError"},
      {E::Render{"no fonts"}, "presentation render failed: no fonts", R"(Render { message: "no fonts" })",
       "KavloError"},
  };
}

TEST(KavloError, EveryVariantInOrderWithDisplayDebugAndPythonClass) {
  // Stops the build when the number of variants changes, as a reminder that the table needs a row
  // for the new one; the loop below runs over the rows, not over the variants.
  static_assert(KavloError::kVariantCount == 30);
  const std::vector<Row> rows = all_variants();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.debug);
    EXPECT_EQ(row.error.index(), i);
    EXPECT_TRUE(row.debug.starts_with(row.error.variant_name()));
    EXPECT_EQ(row.error.message(), row.display);
    EXPECT_EQ(row.error.debug(), row.debug);
    EXPECT_EQ(owners::python_exception_class_name(row.error), row.python_class);
    // The class can be asked for by error or by variant index. Both must agree, so the class
    // depends on the variant and not on its data: MalformedPart is an XmlError whichever part it
    // names.
    EXPECT_EQ(owners::python_exception_class_name(i), row.python_class);
  }
}

// Covers payloads that change the shape of the text. The flag of MissingMainDocument, for one,
// picks another message but leaves the debug form and the Python class as they are.
TEST(KavloError, EdgeCasesOfTheDisplayAndDebugForms) {
  using E = KavloError;
  // The part name with quotes and a tab shows the two escaping rules side by side: the display
  // keeps the quotes and writes the tab as \t, while the debug form also puts a backslash before
  // each quote. An empty font embedding text gives an empty display, yet the debug form still
  // shows the pair of quotes. Counts are written without digit grouping.
  const Row rows[] = {
      // An absent content type still fills the template.
      {E::UnsupportedPackageClass{std::nullopt}, "presentation main part has no content type",
       "UnsupportedPackageClass { content_type: None }", "KavloError"},
      // Optional texts are shown quoted and escaped, also in the display text.
      {E::UnsupportedPackageClass{"a\"b\\c\nd"}, R"(unsupported presentation main content type: "a\"b\\c\nd")",
       R"(UnsupportedPackageClass { content_type: Some("a\"b\\c\nd") })", "KavloError"},
      {E::MissingMainDocument{true},
       "presentation package uses the Strict Open XML vocabulary, which is not supported; save it as a transitional "
       "document",
       "MissingMainDocument", "PackageError"},
      // Plain texts go into the display as they are, but for control
      // characters, which are shown escaped; the debug form escapes more.
      {E::MissingPart{"/a \"b\"\t.xml"}, "package part is missing: /a \"b\"\\t.xml",
       R"(MissingPart { part_name: "/a \"b\"\t.xml" })", "PackageError"},
      {E::InvalidFontEmbedding{""}, "", R"(InvalidFontEmbedding(""))", "KavloError"},
      {E::DuplicateNotesSlides{"/s.xml", 1234567}, "/s.xml: found 1234567 notes-slide relationships, expected at most one",
       R"(DuplicateNotesSlides { source_part: "/s.xml", count: 1234567 })", "PackageError"},
      {E::Package{opc::OpcError::limit_exceeded("entry count", 4096)}, "OPC package exceeds entry count limit of 4096",
       R"(Package(PackageLimitExceeded { kind: "entry count", limit: 4096 }))", "PackageError"},
      {E::Package{opc::OpcError::invalid_relationship()}, "invalid relationship XML", "Package(InvalidRelationship)",
       "PackageError"},
  };
  // No index check here: the rows repeat variants and follow no variant order.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.debug);
    EXPECT_EQ(row.error.message(), row.display);
    EXPECT_EQ(row.error.debug(), row.debug);
    EXPECT_EQ(owners::python_exception_class_name(row.error), row.python_class);
  }
}

// The kind is spelled the same in both forms, but in the debug form it stands bare, like an
// enumerator, while the operation beside it is quoted. A new ShapeKind needs a row here to be
// covered.
TEST(KavloError, EveryShapeKindIsNamedInTheMessage) {
  const std::pair<ShapeKind, std::string> rows[] = {
      {ShapeKind::Shape, "Shape"},         {ShapeKind::Picture, "Picture"},
      {ShapeKind::GraphicFrame, "GraphicFrame"}, {ShapeKind::Group, "Group"},
      {ShapeKind::Connector, "Connector"}, {ShapeKind::AlternateContent, "AlternateContent"},
  };
  for (const auto& [kind, name] : rows) {
    KavloError e = KavloError::UnsupportedShapeMutation{"crop", kind};
    EXPECT_EQ(e.message(), "crop is not supported for " + name);
    EXPECT_EQ(e.debug(), "UnsupportedShapeMutation { operation: \"crop\", shape_kind: " + name + " }");
  }
}

// Each payload is rendered on its own and again inside the core error, so a failure shows which
// layer moved: the wrapper puts a prefix before the message and Pdf(...) round the debug form, and
// changes nothing inside.
TEST(PdfError, FiveCasesInsideTheCoreError) {
  const struct {
    PdfError payload;
    std::string display;
    std::string debug;
  } rows[] = {
      {PdfError::MissingEmbeddedFont{4294967295u}, "font 4294967295 cannot be embedded in PDF",
       "MissingEmbeddedFont { font_id: 4294967295 }"},
      {PdfError::InvalidStructure{}, "invalid tagged PDF structure", "InvalidStructure"},
      {PdfError::ForbiddenAction{"JavaScript"}, "action is forbidden in PDF/A output: JavaScript",
       R"(ForbiddenAction { action: "JavaScript" })"},
      {PdfError::UnsupportedColor{}, "unsupported PDF/A color state", "UnsupportedColor"},
      {PdfError::UnsupportedPaint{"blend mode"}, "unsupported PDF/A paint: blend mode",
       R"(UnsupportedPaint { paint: "blend mode" })"},
  };
  for (const auto& row : rows) {
    // 4294967295 is the largest 32-bit unsigned value; a font id printed through a signed 32-bit
    // type would come out as -1.
    EXPECT_EQ(row.payload.message(), row.display);
    EXPECT_EQ(row.payload.debug(), row.debug);
    KavloError e = KavloError::Pdf{row.payload};
    EXPECT_EQ(e.message(), "PDF conformance error: " + row.display);
    EXPECT_EQ(e.debug(), "Pdf(" + row.debug + ")");
    EXPECT_EQ(owners::python_exception_class_name(e), "KavloError");
  }
}

// A package error moves into the core error without being reworded: unlike Pdf, the Package
// variant adds no prefix to the message, and only the debug form shows the wrapping. One of the
// sources itself wraps a zip error.
TEST(KavloError, PackageErrorsConvertToThePackageVariant) {
  const opc::OpcError errors[] = {
      opc::OpcError::io("disk full"),
      opc::OpcError::part_not_found("/x"),
      opc::OpcError::invalid_content_types(),
      opc::OpcError::from_zip(opc::ZipError::invalid("bad end record")),
  };
  for (const opc::OpcError& source : errors) {
    // Copy-initialisation, so it compiles only while the conversion from OpcError is implicit. The
    // lambda below and the first row of all_variants() need that too.
    KavloError e = source;
    ASSERT_TRUE(e.is<KavloError::Package>());
    EXPECT_EQ(e.message(), source.message());
    EXPECT_EQ(e.debug(), "Package(" + source.debug() + ")");
    EXPECT_EQ(owners::python_exception_class_name(e), "PackageError");
  }
  // Through the result type, as callers of the package layer write it.
  auto fails = []() -> std::expected<int, KavloError> { return std::unexpected(opc::OpcError::io("gone")); };
  // Returning std::unexpected of an OpcError from a function whose error type is KavloError
  // converts on the way out. The prefix comes from the package error itself: io("gone") has the
  // text "I/O error: gone".
  EXPECT_EQ(fails().error().message(), "I/O error: gone");
}

// The conversion keeps the rendered text of the XML error, prefix included, and drops its kind: a
// missing element and a failed number parse both end up as InvalidFontEmbedding, and then differ
// by their message only.
TEST(KavloError, XmlErrorsBecomeFontEmbeddingErrorsWithTheirTextOnly) {
  using X = xml::PartXmlError;
  // Rows that wrap an XML, attribute or UTF-8 error build the expected text from that error's own
  // message(), so they fix the prefix, such as "XML error: ", and not the wording that follows it.
  const std::pair<X, std::string> rows[] = {
      {X::invalid_value("weight 1200 is out of range"), "invalid value: weight 1200 is out of range"},
      {X::missing_element("p:embeddedFont"), "missing required element: p:embeddedFont"},
      {X::unexpected_element("p:foo"), "unexpected element: p:foo"},
      {X::io("short read"), "I/O error: short read"},
      {X::from_parse_int(xml::ParseIntErrorKind::InvalidDigit), "parse int error: invalid digit found in string"},
      {X::from_xml(xml::make_error(xml::XmlErrorCode::UnclosedTag, 3)),
       "XML error: " + xml::make_error(xml::XmlErrorCode::UnclosedTag, 3).message()},
      {X::from_attr(xml::make_error(xml::XmlErrorCode::AttributeUnquoted, 9, "typeface")),
       "XML attribute error: " + xml::make_error(xml::XmlErrorCode::AttributeUnquoted, 9, "typeface").message()},
      {X::from_utf8(base::Utf8Error{4, 1}), "UTF-8 error: " + base::Utf8Error{4, 1}.message()},
  };
  for (const auto& [source, text] : rows) {
    KavloError e = engine::xml_error_into_core_error(source);
    ASSERT_TRUE(e.is<KavloError::InvalidFontEmbedding>()) << e.debug();
    EXPECT_EQ(e.message(), text);
    // The text passes through debug_quoted because a nested message may hold characters that the
    // debug form escapes; adding plain quotes would then give a wrong expectation.
    EXPECT_EQ(e.debug(), "InvalidFontEmbedding(" + engine::debug_quoted(text) + ")");
  }
}

// The helpers pick the variant for the caller. malformed_part_error flattens the XML error to its
// text, so unexpected_element("p:bogus") becomes "unexpected element: p:bogus" after the part
// name, and the result is raised as XmlError because it is a MalformedPart.
TEST(KavloError, ConstructorsOfCommonErrors) {
  KavloError pic = engine::picture_dimensions_error("scan.tif");
  EXPECT_EQ(pic.debug(), R"(UnavailablePictureDimensions { filename: "scan.tif" })");

  KavloError part =
      engine::malformed_part_error("/ppt/slides/slide2.xml", xml::PartXmlError::unexpected_element("p:bogus"));
  EXPECT_EQ(part.message(), "malformed PresentationML part /ppt/slides/slide2.xml: unexpected element: p:bogus");
  EXPECT_EQ(owners::python_exception_class_name(part), "XmlError");
}

TEST(DebugQuoted, EscapesQuotesBackslashesAndControls) {
  const std::pair<std::string, std::string> rows[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"\xC2\x85 next line", R"("\u{85} next line")"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},  // printable non-ASCII stays
      {"'single'", R"("'single'")"},
  };
  for (const auto& [text, quoted] : rows) EXPECT_EQ(engine::debug_quoted(text), quoted);
}

}  // namespace

}  // namespace engine_error_test
