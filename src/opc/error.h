// Errors of the package layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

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
  struct Zip {
    ZipError error;
  };
  struct Io {
    std::string message;
    int os_errno = 0;  // the system's error number when the failure came from the system, else 0
  };
  struct Xml {  // the reader's error
    xml::XmlError error;
  };
  struct XmlAttr {  // the reader's attribute error
    xml::XmlError error;
  };
  struct PartNotFound {
    std::string part;
  };
  struct DuplicatePartName {
    std::string part;
  };
  struct PackageLimitExceeded {
    std::string kind;  // what is counted, as "entry count"
    std::uint64_t limit = 0;
  };
  struct InvalidContentTypes {};
  struct InvalidRelationship {};
  struct InvalidXmlCharacter {
    std::string part;
    std::uint32_t code_point = 0;
    std::uint64_t line = 0, column = 0;
  };
  struct InvalidSignatureXml {
    std::string message;
  };
  struct UnsupportedSignatureAlgorithm {
    std::string kind;  // what the algorithm is for, as "part transform chain"
    std::string algorithm;
  };
  struct InvalidSigningCertificate {
    std::string message;
  };
  struct InvalidSigningKey {
    std::string message;
  };
  struct SignatureCreationFailed {
    std::string message;
  };
  struct Utf8 {
    base::Utf8Error error;
  };
  using Value = std::variant<Zip, Io, Xml, XmlAttr, PartNotFound, DuplicatePartName, PackageLimitExceeded,
                             InvalidContentTypes, InvalidRelationship, InvalidXmlCharacter, InvalidSignatureXml,
                             UnsupportedSignatureAlgorithm, InvalidSigningCertificate, InvalidSigningKey,
                             SignatureCreationFailed, Utf8>;

  Value value = Io{};

  OpcError() = default;
  template <class V>
    requires std::is_constructible_v<Value, V&&>
  OpcError(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from a case

  static OpcError from_zip(ZipError e) { return Zip{std::move(e)}; }
  static OpcError io(std::string message, int os_errno = 0) { return Io{std::move(message), os_errno}; }
  static OpcError from_xml(xml::XmlError e);  // attribute errors become XmlAttr
  static OpcError part_not_found(std::string name) { return PartNotFound{std::move(name)}; }
  static OpcError duplicate_part_name(std::string name) { return DuplicatePartName{std::move(name)}; }
  static OpcError limit_exceeded(std::string kind, std::uint64_t limit) {
    return PackageLimitExceeded{std::move(kind), limit};
  }
  static OpcError invalid_content_types() { return InvalidContentTypes{}; }
  static OpcError invalid_relationship() { return InvalidRelationship{}; }
  static OpcError invalid_xml_character(std::string part, std::uint32_t code_point, std::uint64_t line,
                                        std::uint64_t column) {
    return InvalidXmlCharacter{std::move(part), code_point, line, column};
  }
  static OpcError invalid_signature_xml(std::string m) { return InvalidSignatureXml{std::move(m)}; }
  static OpcError unsupported_signature_algorithm(std::string kind, std::string algorithm) {
    return UnsupportedSignatureAlgorithm{std::move(kind), std::move(algorithm)};
  }
  static OpcError invalid_signing_certificate(std::string m) { return InvalidSigningCertificate{std::move(m)}; }
  static OpcError invalid_signing_key(std::string m) { return InvalidSigningKey{std::move(m)}; }
  static OpcError signature_creation_failed(std::string m) { return SignatureCreationFailed{std::move(m)}; }
  static OpcError from_utf8(base::Utf8Error e) { return Utf8{e}; }

  // Whether the error is the case `Case`.
  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(value);
  }

  // The fixed display text of the case.
  std::string message() const;
  // The debugging form: the case name with its fields.
  std::string debug() const;
};

}  // namespace kavlo::opc
