// Errors of the package layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xml/error.h"
#include "base/utf8.h"

namespace kavlo::opc {

// An error of the ZIP container.
struct ZipError {
  enum class Kind : std::uint8_t { Io, Invalid, Unsupported, Method };
  Kind kind = Kind::Invalid;
  std::string detail;

  // "i/o error: {}", "invalid Zip archive: {}", "unsupported Zip archive: {}"
  // or "compression method not supported: {}".
  std::string message() const;

  static ZipError io(std::string d) { return {Kind::Io, std::move(d)}; }
  static ZipError invalid(std::string d) { return {Kind::Invalid, std::move(d)}; }
  static ZipError unsupported(std::string d) { return {Kind::Unsupported, std::move(d)}; }
  static ZipError method(std::uint16_t m) { return {Kind::Method, std::to_string(m)}; }
};

struct OpcError {
  enum class Kind : std::uint8_t {
    Zip,
    Io,
    Xml,
    XmlAttr,
    PartNotFound,
    DuplicatePartName,
    PackageLimitExceeded,
    InvalidContentTypes,
    InvalidRelationship,
    InvalidXmlCharacter,
    InvalidSignatureXml,
    UnsupportedSignatureAlgorithm,
    InvalidSigningCertificate,
    InvalidSigningKey,
    SignatureCreationFailed,
    Utf8,
  };
  Kind kind = Kind::Io;
  ZipError zip;             // Zip
  xml::XmlError xml;        // Xml, XmlAttr
  base::Utf8Error utf8;      // Utf8
  // Io: the message; PartNotFound, DuplicatePartName, InvalidXmlCharacter: the
  // part name; PackageLimitExceeded, UnsupportedSignatureAlgorithm: the kind;
  // the signature variants: their message.
  std::string text;
  std::string algorithm;    // UnsupportedSignatureAlgorithm
  std::uint64_t limit = 0;  // PackageLimitExceeded
  std::uint32_t code_point = 0;  // InvalidXmlCharacter
  std::uint64_t line = 0, column = 0;
  int os_errno = 0;  // Io: the system's error number when the failure came from the system, else 0

  static OpcError from_zip(ZipError e);
  static OpcError io(std::string message);
  static OpcError from_xml(xml::XmlError e);   // attribute errors become XmlAttr
  static OpcError part_not_found(std::string name);
  static OpcError duplicate_part_name(std::string name);
  static OpcError limit_exceeded(std::string kind, std::uint64_t limit);
  static OpcError invalid_content_types();
  static OpcError invalid_relationship();
  static OpcError invalid_xml_character(std::string part, std::uint32_t code_point, std::uint64_t line,
                                        std::uint64_t column);
  static OpcError with_message(Kind kind, std::string message);
  static OpcError from_utf8(base::Utf8Error e);

  // The fixed display text of the variant.
  std::string message() const;
  // The debugging form: the variant name with its fields.
  std::string debug() const;
};

}  // namespace kavlo::opc
