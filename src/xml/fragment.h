// Acceptance check of caller-supplied XML text before anything else reads it.
//
// The check is token-level: characters, qualified names, namespace prefixes
// and declarations, unique expanded attribute names, references, the XML
// declaration and processing instructions. It does not require one root,
// does not report elements left open at the end, and ignores text, CDATA
// sections, comments and document types beyond what the reader reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavlo::xml {

struct XmlFragmentError {
  enum class Kind : std::uint8_t {
    InvalidUtf8,                 // no message
    InvalidDeclaration,
    ForbiddenLiteralCharacter,   // no message
    InvalidName,
    InvalidNamespace,
    DuplicateExpandedAttribute,  // no message
    InvalidReference,
    InvalidProcessingInstruction,
    InvalidComment,
  };
  Kind kind = Kind::InvalidUtf8;
  std::string message;  // empty for the kinds without a message

  bool operator==(const XmlFragmentError&) const = default;
};

// The variant's name, such as "InvalidNamespace".
std::string_view kind_name(XmlFragmentError::Kind kind);
// Whether the variant carries a message.
bool has_message(XmlFragmentError::Kind kind);

// The debug rendering callers put into their own messages: the variant name
// alone, or the name followed by the message as a quoted string in
// parentheses, e.g. InvalidNamespace("unbound namespace prefix p"). Inside the
// quotes a double quote, a backslash and control characters are escaped
// (\", \\, \n, \r, \t, \0, and \u{hex} for the other C0 and C1 controls).
std::string debug_string(const XmlFragmentError& error);

// Nothing when the text is accepted, else the first problem found.
std::optional<XmlFragmentError> check_xml_fragment(std::string_view bytes);

}  // namespace kavlo::xml
