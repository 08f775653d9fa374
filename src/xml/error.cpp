/*
 * Builds the pull reader's errors and renders them as text. An error stores only its code, byte
 * offset and detail; its family and its message are worked out from these on request. message()
 * asks family() for the prefix and describe() for the rest, so a new code needs a place in both
 * switches.
 */
#include "xml/error.h"

#include "base/debug_text.h"

namespace kavlo::xml {

// The detail is copied into the error, so the error stays usable after the buffer behind the view
// is gone. It is kept raw here and escaped only when the message is built.
XmlError make_error(XmlErrorCode code, std::size_t offset, std::string_view detail) {
  return XmlError{code, offset, std::string(detail)};
}

// Syntax and attribute codes are listed by name and everything else falls to IllFormed, so a code
// added to the enum without a case here is silently reported as ill-formed. The two reference
// errors differ: UnclosedReference is Syntax, while InvalidReference takes the default.
XmlErrorFamily XmlError::family() const {
  switch (code) {
    case XmlErrorCode::UnclosedComment:
    case XmlErrorCode::UnclosedCData:
    case XmlErrorCode::UnclosedDocType:
    case XmlErrorCode::UnclosedProcessingInstruction:
    case XmlErrorCode::UnclosedDeclaration:
    case XmlErrorCode::UnclosedTag:
    case XmlErrorCode::UnclosedEndTag:
    case XmlErrorCode::InvalidBangMarkup:
    case XmlErrorCode::ExpectedName:
    case XmlErrorCode::InvalidEndTag:
    case XmlErrorCode::UnclosedReference:
      return XmlErrorFamily::Syntax;
    case XmlErrorCode::AttributeMissingEquals:
    case XmlErrorCode::AttributeUnquoted:
    case XmlErrorCode::AttributeUnclosed:
    case XmlErrorCode::AttributeDuplicate:
    case XmlErrorCode::AttributeMissingSpace:
    case XmlErrorCode::AttributeExpectedName:
      return XmlErrorFamily::Attribute;
    default:
      return XmlErrorFamily::IllFormed;
  }
}

namespace {

// The message without its family prefix.
std::string describe(const XmlError& e) {
  const XmlErrorCode code = e.code;
  // The detail is text of the document: its control characters are shown
  // escaped, never as raw bytes.
  const std::string detail = base::debug_escaped(e.detail);
  // Being a std::string, this also lets the returns below join string literals with +.
  std::string at = " at byte " + std::to_string(e.offset);
  // There is no default label, so a compiler that checks switches over enums can point out a code
  // without a text. Texts that don't use the detail drop it, even when the error carries one.
  switch (code) {
    case XmlErrorCode::UnclosedComment: return "unclosed comment" + at;
    case XmlErrorCode::UnclosedCData: return "unclosed CDATA section" + at;
    case XmlErrorCode::UnclosedDocType: return "unclosed document type declaration" + at;
    case XmlErrorCode::UnclosedProcessingInstruction: return "unclosed processing instruction" + at;
    case XmlErrorCode::UnclosedDeclaration: return "unclosed XML declaration" + at;
    case XmlErrorCode::UnclosedTag: return "unclosed tag" + at;
    case XmlErrorCode::UnclosedEndTag: return "unclosed end tag" + at;
    case XmlErrorCode::InvalidBangMarkup: return "invalid markup after <!" + at;
    case XmlErrorCode::ExpectedName: return "expected an element name" + at;
    case XmlErrorCode::InvalidEndTag: return "unexpected content in end tag </" + detail + ">" + at;
    case XmlErrorCode::UnclosedReference: return "unclosed reference" + at;
    case XmlErrorCode::EndTagWithoutStart: return "end tag </" + detail + "> without a start tag" + at;
    case XmlErrorCode::MismatchedEndTag: return "end tag does not match its start tag: " + detail + at;
    case XmlErrorCode::MissingDocTypeName: return "document type declaration without a name" + at;
    case XmlErrorCode::MissingDeclarationVersion: return "XML declaration without version" + at;
    case XmlErrorCode::UnknownDeclarationVersion: return "unknown XML version " + detail + at;
    case XmlErrorCode::InvalidReference: return "cannot resolve reference &" + detail + ";" + at;
    case XmlErrorCode::InvalidUtf8: return "invalid UTF-8" + at;
    case XmlErrorCode::InvalidUtf16: return "invalid UTF-16: " + detail + at;
    case XmlErrorCode::DepthLimitExceeded:
      // The detail holds the limit itself, already written as text by whoever made the error.
      return "nesting deeper than the limit of " + detail + " elements" + at;
    case XmlErrorCode::TokenLimitExceeded:
      return "token longer than the limit of " + detail + " bytes" + at;
    case XmlErrorCode::InvalidComment: return "comment contains --" + at;
    case XmlErrorCode::ForbiddenCharacter: return "character " + detail + " is not allowed in XML 1.0" + at;
    case XmlErrorCode::AttributeMissingEquals: return "attribute " + detail + " has no =" + at;
    case XmlErrorCode::AttributeUnquoted: return "value of attribute " + detail + " is not quoted" + at;
    case XmlErrorCode::AttributeUnclosed: return "value of attribute " + detail + " is not closed" + at;
    case XmlErrorCode::AttributeDuplicate: return "duplicate attribute " + detail + at;
    case XmlErrorCode::AttributeMissingSpace: return "no white space before attribute" + at;
    case XmlErrorCode::AttributeExpectedName: return "expected an attribute name" + at;
  }
  // Reached only when the code holds a value that is none of the enumerators.
  return "unknown error" + at;
}

}  // namespace

// For example, InvalidReference at offset 12 with detail "foo" gives "ill-formed document: cannot
// resolve reference &foo; at byte 12".
std::string XmlError::message() const {
  switch (family()) {
    case XmlErrorFamily::Syntax: return "syntax error: " + describe(*this);
    case XmlErrorFamily::IllFormed: return "ill-formed document: " + describe(*this);
    case XmlErrorFamily::Attribute: return "error while parsing attribute: " + describe(*this);
  }
  // family() returns one of the three values handled above; this return keeps control from running
  // off the end of a non-void function.
  return describe(*this);
}

}  // namespace kavlo::xml
