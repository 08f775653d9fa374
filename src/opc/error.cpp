/*
 * Turns package errors into text in two forms, a display sentence and a debugging form that shows
 * the case name. Each form is a set of overloads, one per alternative of OpcError::Value, and
 * message() and debug() let std::visit pick the overload for the case held. A new alternative
 * therefore needs both a text_of and a debug_of, or the visits do not compile. Errors wrapped from
 * other layers supply their own message(), which is embedded here behind a prefix.
 */
#include "opc/error.h"

#include <cstdio>
#include <variant>

#include "base/debug_text.h"

namespace kavlo::opc {

// Invalid and Unsupported details are escaped, while Io and Method details are appended as they
// are; the method() factory makes the latter a plain decimal number.
std::string ZipError::message() const {
  switch (kind) {
    case Kind::Io: return "i/o error: " + detail;
    case Kind::Invalid: return "invalid Zip archive: " + base::debug_escaped(detail);
    case Kind::Unsupported: return "unsupported Zip archive: " + base::debug_escaped(detail);
    case Kind::Method: return "compression method not supported: " + detail;
  }
  // Reached only when kind holds a value outside the four enumerators.
  return detail;
}

// The family is read before the error is moved from, and just one of the two moves runs. The
// returned case converts to OpcError through its implicit constructor.
OpcError OpcError::from_xml(xml::XmlError e) {
  if (e.family() == xml::XmlErrorFamily::Attribute) return XmlAttr{std::move(e)};
  return Xml{std::move(e)};
}

namespace {
// Four digits is a minimum, not a limit: 0xB gives "000B" and 0x1F600 gives "1F600". A 32-bit
// value needs at most eight digits, so the buffer holds it with its terminator.
std::string hex4(std::uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(cp));
  return buf;
}

std::string quoted(std::string_view s) { return base::debug_quoted(s); }

using E = OpcError;

std::string text_of(const E::Zip& e) { return "ZIP error: " + e.error.message(); }
// os_errno appears in neither text form; a caller that needs the number must read the field.
std::string text_of(const E::Io& e) { return "I/O error: " + e.message; }
std::string text_of(const E::Xml& e) { return "XML error: " + e.error.message(); }
std::string text_of(const E::XmlAttr& e) { return "XML attribute error: " + e.error.message(); }
std::string text_of(const E::PartNotFound& e) { return "part not found: " + base::debug_escaped(e.part); }
std::string text_of(const E::DuplicatePartName& e) { return "duplicate OPC part name: " + base::debug_escaped(e.part); }
// With kind "entry count" and limit 1000 this reads "OPC package exceeds entry count limit of
// 1000", so kind must be a phrase that fits before "limit".
std::string text_of(const E::PackageLimitExceeded& e) {
  return "OPC package exceeds " + e.kind + " limit of " + std::to_string(e.limit);
}
std::string text_of(const E::InvalidContentTypes&) { return "invalid content types XML"; }
std::string text_of(const E::InvalidRelationship&) { return "invalid relationship XML"; }
// The code point is shown in hexadecimal here but in decimal by debug_of: a vertical tab is U+000B
// in this text and code_point: 11 in that one.
std::string text_of(const E::InvalidXmlCharacter& e) {
  return base::debug_escaped(e.part) + " holds U+" + hex4(e.code_point) + " at line " + std::to_string(e.line) +
         ", column " + std::to_string(e.column) + ", a character XML 1.0 cannot carry";
}
std::string text_of(const E::InvalidSignatureXml& e) { return "invalid digital signature XML: " + e.message; }
std::string text_of(const E::UnsupportedSignatureAlgorithm& e) {
  return "unsupported digital signature " + e.kind + ": " + base::debug_escaped(e.algorithm);
}
std::string text_of(const E::InvalidSigningCertificate& e) { return "invalid signing certificate: " + e.message; }
std::string text_of(const E::InvalidSigningKey& e) { return "invalid signing key: " + e.message; }
std::string text_of(const E::SignatureCreationFailed& e) { return "digital signature creation failed: " + e.message; }
std::string text_of(const E::Utf8& e) { return "UTF-8 error: " + e.error.message(); }

// Wrapped errors show their display text, not their fields, so the ZipError kind can be told only
// from the prefix message() gives it.
std::string debug_of(const E::Zip& e) { return "Zip(" + quoted(e.error.message()) + ")"; }
std::string debug_of(const E::Io& e) { return "Io(" + quoted(e.message) + ")"; }
std::string debug_of(const E::Xml& e) { return "Xml(" + quoted(e.error.message()) + ")"; }
std::string debug_of(const E::XmlAttr& e) { return "XmlAttr(" + quoted(e.error.message()) + ")"; }
std::string debug_of(const E::PartNotFound& e) { return "PartNotFound(" + quoted(e.part) + ")"; }
std::string debug_of(const E::DuplicatePartName& e) { return "DuplicatePartName(" + quoted(e.part) + ")"; }
// Cases with several fields name them in braces, while those showing a single text use
// parentheses; numbers stay unquoted.
std::string debug_of(const E::PackageLimitExceeded& e) {
  return "PackageLimitExceeded { kind: " + quoted(e.kind) + ", limit: " + std::to_string(e.limit) + " }";
}
std::string debug_of(const E::InvalidContentTypes&) { return "InvalidContentTypes"; }
std::string debug_of(const E::InvalidRelationship&) { return "InvalidRelationship"; }
std::string debug_of(const E::InvalidXmlCharacter& e) {
  return "InvalidXmlCharacter { part: " + quoted(e.part) + ", code_point: " + std::to_string(e.code_point) +
         ", line: " + std::to_string(e.line) + ", column: " + std::to_string(e.column) + " }";
}
std::string debug_of(const E::InvalidSignatureXml& e) { return "InvalidSignatureXml(" + quoted(e.message) + ")"; }
std::string debug_of(const E::UnsupportedSignatureAlgorithm& e) {
  return "UnsupportedSignatureAlgorithm { kind: " + quoted(e.kind) + ", algorithm: " + quoted(e.algorithm) + " }";
}
std::string debug_of(const E::InvalidSigningCertificate& e) {
  return "InvalidSigningCertificate(" + quoted(e.message) + ")";
}
std::string debug_of(const E::InvalidSigningKey& e) { return "InvalidSigningKey(" + quoted(e.message) + ")"; }
std::string debug_of(const E::SignatureCreationFailed& e) {
  return "SignatureCreationFailed(" + quoted(e.message) + ")";
}
std::string debug_of(const E::Utf8& e) { return "Utf8(" + quoted(e.error.message()) + ")"; }
}  // namespace

// A default-constructed error holds an empty Io, so it gives "I/O error: " with nothing after it.
std::string OpcError::message() const {
  return std::visit([](const auto& e) { return text_of(e); }, value);
}

std::string OpcError::debug() const {
  return std::visit([](const auto& e) { return debug_of(e); }, value);
}

}  // namespace kavlo::opc
