// The package layer's error: each case's display text and debug form, and
// how reader errors and system errors land in their cases.
#include "opc/error.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace kavlo::opc {
namespace error_test {
namespace {

// Each row builds an error through its factory and compares both renderings in full, so a changed
// prefix, quote or field name fails the row. message() puts a prefix before the payload, while
// debug() gives the case name with the payload quoted in parentheses, named fields in braces, or
// nothing after the name when there is no payload. Numbers can differ between the two: 0x1B shows
// as U+001B in the message and as 27 in the debug form.
TEST(OpcErrorText, EachCaseRendersItsMessageAndDebugForm) {
  struct Case {
    OpcError error;
    std::string message;
    std::string debug;
  };
  // Built ahead of the table because the expected strings call message() on them. Those rows
  // therefore check only the wrapping and stay valid if the reader's own wording changes.
  const xml::XmlError syntax = xml::make_error(xml::XmlErrorCode::UnclosedComment, 3);
  const xml::XmlError attribute = xml::make_error(xml::XmlErrorCode::AttributeDuplicate, 7, "Id");
  const std::vector<Case> cases = {
      {OpcError::from_zip(ZipError::invalid("bad end record")), "ZIP error: invalid Zip archive: bad end record",
       "Zip(\"invalid Zip archive: bad end record\")"},
      {OpcError::from_zip(ZipError::method(99)), "ZIP error: compression method not supported: 99",
       "Zip(\"compression method not supported: 99\")"},
      {OpcError::io("disk full"), "I/O error: disk full", "Io(\"disk full\")"},
      {OpcError::from_xml(syntax), "XML error: " + syntax.message(), "Xml(\"" + syntax.message() + "\")"},
      {OpcError::from_xml(attribute), "XML attribute error: " + attribute.message(),
       "XmlAttr(\"" + attribute.message() + "\")"},
      {OpcError::part_not_found("/ppt/x.xml"), "part not found: /ppt/x.xml", "PartNotFound(\"/ppt/x.xml\")"},
      {OpcError::duplicate_part_name("/a.xml"), "duplicate OPC part name: /a.xml", "DuplicatePartName(\"/a.xml\")"},
      {OpcError::limit_exceeded("entry count", 4096), "OPC package exceeds entry count limit of 4096",
       "PackageLimitExceeded { kind: \"entry count\", limit: 4096 }"},
      {OpcError::invalid_content_types(), "invalid content types XML", "InvalidContentTypes"},
      {OpcError::invalid_relationship(), "invalid relationship XML", "InvalidRelationship"},
      {OpcError::invalid_xml_character("/ppt/a.xml", 0x1B, 2, 14),
       "/ppt/a.xml holds U+001B at line 2, column 14, a character XML 1.0 cannot carry",
       "InvalidXmlCharacter { part: \"/ppt/a.xml\", code_point: 27, line: 2, column: 14 }"},
      {OpcError::invalid_signature_xml("no SignedInfo"), "invalid digital signature XML: no SignedInfo",
       "InvalidSignatureXml(\"no SignedInfo\")"},
      {OpcError::unsupported_signature_algorithm("part transform chain", "urn:t"),
       "unsupported digital signature part transform chain: urn:t",
       "UnsupportedSignatureAlgorithm { kind: \"part transform chain\", algorithm: \"urn:t\" }"},
      {OpcError::invalid_signing_certificate("expired"), "invalid signing certificate: expired",
       "InvalidSigningCertificate(\"expired\")"},
      {OpcError::invalid_signing_key("too short"), "invalid signing key: too short", "InvalidSigningKey(\"too short\")"},
      {OpcError::signature_creation_failed("no digest"), "digital signature creation failed: no digest",
       "SignatureCreationFailed(\"no digest\")"},
      {OpcError::from_utf8(base::Utf8Error{4, 1}), "UTF-8 error: " + base::Utf8Error{4, 1}.message(),
       "Utf8(\"" + base::Utf8Error{4, 1}.message() + "\")"},
  };
  // EXPECT lets the remaining rows run after a failure. Rows carry no label, but a mismatch prints
  // both strings, which identify the case.
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

// from_xml chooses the case by the error code. Both errors here have 0 as the second argument, so
// that number cannot be what separates them.
TEST(OpcErrorCases, ReaderErrorsSplitByFamily) {
  const OpcError syntax = OpcError::from_xml(xml::make_error(xml::XmlErrorCode::MismatchedEndTag, 0, "b"));
  const OpcError attribute = OpcError::from_xml(xml::make_error(xml::XmlErrorCode::AttributeUnquoted, 0));
  EXPECT_TRUE(syntax.is<OpcError::Xml>()) << syntax.debug();
  EXPECT_TRUE(attribute.is<OpcError::XmlAttr>()) << attribute.debug();
  // The pointer leads into syntax.value and is null when another case is held, hence the ASSERT
  // before it is read.
  const auto* kept = std::get_if<OpcError::Xml>(&syntax.value);
  ASSERT_NE(kept, nullptr);
  // The reader's error is kept whole, so callers can read its code and detail without parsing the
  // text.
  EXPECT_EQ(kept->error.code, xml::XmlErrorCode::MismatchedEndTag);
  EXPECT_EQ(kept->error.detail, "b");
}

TEST(OpcErrorCases, IoKeepsTheSystemErrorNumberOutOfTheText) {
  const OpcError plain = OpcError::io("gone");
  // The "(os error 2)" in the text comes from the caller's string; the second argument only fills
  // os_errno, which is 0 when left out, as for plain.
  const OpcError system = OpcError::io("No such file or directory (os error 2)", 2);
  const auto* plain_io = std::get_if<OpcError::Io>(&plain.value);
  const auto* system_io = std::get_if<OpcError::Io>(&system.value);
  ASSERT_NE(plain_io, nullptr);
  ASSERT_NE(system_io, nullptr);
  EXPECT_EQ(plain_io->os_errno, 0);
  EXPECT_EQ(system_io->os_errno, 2);
  // Were the number also rendered, it would appear twice here.
  EXPECT_EQ(system.message(), "I/O error: No such file or directory (os error 2)");
  EXPECT_EQ(system.debug(), "Io(\"No such file or directory (os error 2)\")");
}

// A default error already counts as Io, so a check for that case also matches an error that was
// never filled in. Its message is the bare prefix, trailing space included.
TEST(OpcErrorCases, DefaultIsAnEmptyIoError) {
  const OpcError none;
  EXPECT_TRUE(none.is<OpcError::Io>());
  EXPECT_EQ(none.message(), "I/O error: ");
}

}  // namespace
}  // namespace error_test
}  // namespace kavlo::opc
