#include "opc/error.h"

#include <cstdio>

#include "base/debug_text.h"

namespace kavlo::opc {

std::string ZipError::message() const {
  switch (kind) {
    case Kind::Io: return "i/o error: " + detail;
    case Kind::Invalid: return "invalid Zip archive: " + base::debug_escaped(detail);
    case Kind::Unsupported: return "unsupported Zip archive: " + base::debug_escaped(detail);
    case Kind::Method: return "compression method not supported: " + detail;
  }
  return detail;
}

OpcError OpcError::from_zip(ZipError e) {
  OpcError r;
  r.kind = Kind::Zip;
  r.zip = std::move(e);
  return r;
}

OpcError OpcError::io(std::string message) { return with_message(Kind::Io, std::move(message)); }

OpcError OpcError::from_xml(xml::XmlError e) {
  OpcError r;
  r.kind = e.family() == xml::XmlErrorFamily::Attribute ? Kind::XmlAttr : Kind::Xml;
  r.xml = std::move(e);
  return r;
}

OpcError OpcError::part_not_found(std::string name) { return with_message(Kind::PartNotFound, std::move(name)); }
OpcError OpcError::duplicate_part_name(std::string name) {
  return with_message(Kind::DuplicatePartName, std::move(name));
}

OpcError OpcError::limit_exceeded(std::string kind, std::uint64_t limit) {
  OpcError r = with_message(Kind::PackageLimitExceeded, std::move(kind));
  r.limit = limit;
  return r;
}

OpcError OpcError::invalid_content_types() { return with_message(Kind::InvalidContentTypes, {}); }
OpcError OpcError::invalid_relationship() { return with_message(Kind::InvalidRelationship, {}); }

OpcError OpcError::invalid_xml_character(std::string part, std::uint32_t code_point, std::uint64_t line,
                                         std::uint64_t column) {
  OpcError r = with_message(Kind::InvalidXmlCharacter, std::move(part));
  r.code_point = code_point;
  r.line = line;
  r.column = column;
  return r;
}

OpcError OpcError::with_message(Kind kind, std::string message) {
  OpcError r;
  r.kind = kind;
  r.text = std::move(message);
  return r;
}

OpcError OpcError::from_utf8(base::Utf8Error e) {
  OpcError r;
  r.kind = Kind::Utf8;
  r.utf8 = e;
  return r;
}

namespace {
std::string hex4(std::uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(cp));
  return buf;
}

std::string quoted(std::string_view s) { return base::debug_quoted(s); }
}  // namespace

std::string OpcError::message() const {
  switch (kind) {
    case Kind::Zip: return "ZIP error: " + zip.message();
    case Kind::Io: return "I/O error: " + text;
    case Kind::Xml: return "XML error: " + xml.message();
    case Kind::XmlAttr: return "XML attribute error: " + xml.message();
    case Kind::PartNotFound: return "part not found: " + base::debug_escaped(text);
    case Kind::DuplicatePartName: return "duplicate OPC part name: " + base::debug_escaped(text);
    case Kind::PackageLimitExceeded:
      return "OPC package exceeds " + text + " limit of " + std::to_string(limit);
    case Kind::InvalidContentTypes: return "invalid content types XML";
    case Kind::InvalidRelationship: return "invalid relationship XML";
    case Kind::InvalidXmlCharacter:
      return base::debug_escaped(text) + " holds U+" + hex4(code_point) + " at line " + std::to_string(line) + ", column " +
             std::to_string(column) + ", a character XML 1.0 cannot carry";
    case Kind::InvalidSignatureXml: return "invalid digital signature XML: " + text;
    case Kind::UnsupportedSignatureAlgorithm: return "unsupported digital signature " + text + ": " + base::debug_escaped(algorithm);
    case Kind::InvalidSigningCertificate: return "invalid signing certificate: " + text;
    case Kind::InvalidSigningKey: return "invalid signing key: " + text;
    case Kind::SignatureCreationFailed: return "digital signature creation failed: " + text;
    case Kind::Utf8: return "UTF-8 error: " + utf8.message();
  }
  return "unknown package error";
}

std::string OpcError::debug() const {
  switch (kind) {
    case Kind::Zip: return "Zip(" + quoted(zip.message()) + ")";
    case Kind::Io: return "Io(" + quoted(text) + ")";
    case Kind::Xml: return "Xml(" + quoted(xml.message()) + ")";
    case Kind::XmlAttr: return "XmlAttr(" + quoted(xml.message()) + ")";
    case Kind::PartNotFound: return "PartNotFound(" + quoted(text) + ")";
    case Kind::DuplicatePartName: return "DuplicatePartName(" + quoted(text) + ")";
    case Kind::PackageLimitExceeded:
      return "PackageLimitExceeded { kind: " + quoted(text) + ", limit: " + std::to_string(limit) + " }";
    case Kind::InvalidContentTypes: return "InvalidContentTypes";
    case Kind::InvalidRelationship: return "InvalidRelationship";
    case Kind::InvalidXmlCharacter:
      return "InvalidXmlCharacter { part: " + quoted(text) + ", code_point: " + std::to_string(code_point) +
             ", line: " + std::to_string(line) + ", column: " + std::to_string(column) + " }";
    case Kind::InvalidSignatureXml: return "InvalidSignatureXml(" + quoted(text) + ")";
    case Kind::UnsupportedSignatureAlgorithm:
      return "UnsupportedSignatureAlgorithm { kind: " + quoted(text) + ", algorithm: " + quoted(algorithm) + " }";
    case Kind::InvalidSigningCertificate: return "InvalidSigningCertificate(" + quoted(text) + ")";
    case Kind::InvalidSigningKey: return "InvalidSigningKey(" + quoted(text) + ")";
    case Kind::SignatureCreationFailed: return "SignatureCreationFailed(" + quoted(text) + ")";
    case Kind::Utf8: return "Utf8(" + quoted(utf8.message()) + ")";
  }
  return "Unknown";
}

}  // namespace kavlo::opc
