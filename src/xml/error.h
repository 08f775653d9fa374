// Errors of the XML pull reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavlo::xml {

// What went wrong, fine-grained so that callers can map each kind to their
// own error variants. The display text groups them into four families.
enum class XmlErrorCode : std::uint8_t {
  // syntax errors
  UnclosedComment,
  UnclosedCData,
  UnclosedDocType,
  UnclosedProcessingInstruction,
  UnclosedDeclaration,
  UnclosedTag,
  UnclosedEndTag,
  InvalidBangMarkup,    // "<!" not followed by a comment, CDATA or DOCTYPE
  ExpectedName,         // "<" or "</" not followed by a name
  InvalidEndTag,        // content after the name in an end tag
  UnclosedReference,    // "&" not completed by ";"
  // ill-formed documents
  EndTagWithoutStart,
  MismatchedEndTag,
  MissingDocTypeName,
  MissingDeclarationVersion,
  UnknownDeclarationVersion,
  InvalidReference,     // a reference that cannot be resolved
  InvalidUtf8,
  InvalidUtf16,         // odd length or an unpaired surrogate in a UTF-16 document
  DepthLimitExceeded,
  TokenLimitExceeded,
  InvalidComment,       // "--" inside a comment, when comments are checked
  ForbiddenCharacter,   // a character XML 1.0 does not allow (detail: "U+000B")
  // attribute errors
  AttributeMissingEquals,
  AttributeUnquoted,
  AttributeUnclosed,
  AttributeDuplicate,
  AttributeMissingSpace,
  AttributeExpectedName,
};

enum class XmlErrorFamily : std::uint8_t { Syntax, IllFormed, Attribute };

struct XmlError {
  XmlErrorCode code{};
  std::size_t offset = 0;  // byte offset of the problem in the reader's input
  std::string detail;      // offending text, when there is one (a name, a reference)

  XmlErrorFamily family() const;
  // "syntax error: ...", "ill-formed document: ..." or
  // "error while parsing attribute: ...".
  std::string message() const;
};

XmlError make_error(XmlErrorCode code, std::size_t offset, std::string_view detail = {});

}  // namespace kavlo::xml
