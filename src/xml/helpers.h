// The shared error of part readers and writers, and the small stateless
// helpers every reader uses over the pull reader.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "xml/error.h"
#include "xml/reader.h"
#include "base/utf8.h"

namespace kavlo::xml {

enum class ParseIntErrorKind : std::uint8_t { Empty, InvalidDigit, PosOverflow, NegOverflow, Zero };

// One value per failure of a part reader or writer, with the fields its
// message needs.
struct PartXmlError {
  struct Xml {  // the reader's error
    XmlError error;
  };
  struct Io {
    std::string message;
  };
  struct XmlAttr {  // the reader's attribute error
    XmlError error;
  };
  struct UnexpectedElement {  // as a rule the qualified name met
    std::string text;
  };
  struct MissingElement {  // what is missing
    std::string text;
  };
  struct InvalidValue {  // a complete sentence
    std::string text;
  };
  struct Utf8 {
    base::Utf8Error error;
  };
  struct ParseInt {
    ParseIntErrorKind kind = ParseIntErrorKind::Empty;
  };
  using Value = std::variant<Xml, Io, XmlAttr, UnexpectedElement, MissingElement, InvalidValue, Utf8, ParseInt>;

  Value value = InvalidValue{};

  PartXmlError() = default;
  template <class V>
    requires std::is_constructible_v<Value, V&&>
  PartXmlError(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from a case

  static PartXmlError from_xml(XmlError e) { return Xml{std::move(e)}; }
  static PartXmlError from_attr(XmlError e) { return XmlAttr{std::move(e)}; }
  static PartXmlError io(std::string message) { return Io{std::move(message)}; }
  static PartXmlError unexpected_element(std::string text) { return UnexpectedElement{std::move(text)}; }
  static PartXmlError missing_element(std::string text) { return MissingElement{std::move(text)}; }
  static PartXmlError invalid_value(std::string text) { return InvalidValue{std::move(text)}; }
  static PartXmlError from_utf8(base::Utf8Error e) { return Utf8{e}; }
  static PartXmlError from_parse_int(ParseIntErrorKind k) { return ParseInt{k}; }

  // The reader's error that an Xml or XmlAttr value carries; nullptr for
  // the others.
  const XmlError* reader_error() const;

  // The display text: "XML error: ...", "missing required element: ..." and so on.
  std::string message() const;
};

template <class T>
using XmlResult = std::expected<T, PartXmlError>;

// A reader error becomes `Xml`, except attribute errors, which become `XmlAttr`.
PartXmlError wrap_reader_error(XmlError e);

// The source text of the element whose start tag `start` the reader has just
// returned: every byte from its "<" to the end of its matching end tag (to the
// end of the input when that never comes). Moves the reader past the element.
XmlResult<std::string_view> element_subtree_view(Reader& reader, const Event& start);
// The same as an owned copy.
XmlResult<std::string> copy_element_subtree(Reader& reader, const Event& start);
// The source text of a self-closing element: "<", its raw content, "/>".
std::string write_empty_element(const Event& empty);

// A reference event resolved: the character, or the reference text itself
// ("&name;") when it names no predefined entity or valid character. Empty
// when the name is not UTF-8.
std::string resolve_entity_reference(const Event& ref);
// The raw text of a text event, which must be UTF-8 (no unescaping).
XmlResult<std::string_view> decode_text_event(const Event& text);

// Appends character data as its reader sees it: the raw bytes of a text
// event or a CDATA section's content (no references in them), with every
// CR LF pair and every lone CR turned into one LF, as XML 1.0 normalises
// line ends before parsing. Characters written as references are not
// character data and keep what they stand for (&#13; stays a CR). Fails with
// Utf8 when the bytes are not UTF-8, and with Xml ForbiddenCharacter at a
// character XML 1.0 does not allow; both at absolute positions (`offset` is
// where `raw` starts in the input). One pass: the bytes are checked as they
// are copied. Readers that scan text themselves decode it with this too.
XmlResult<void> append_character_data(std::string& out, std::string_view raw, std::size_t offset);

// Fails with Utf8 when `piece` is not UTF-8; the error's position is
// absolute (`offset` is where the piece starts in the input).
XmlResult<void> require_utf8_at(std::string_view piece, std::size_t offset);

// Called right after `reader` returned a start tag: consumes events up to and
// including the matching end tag (or the end of input) and returns the
// element's text. Text, CDATA sections and references count, nested elements
// included; comments and processing instructions do not; nothing is trimmed.
// Text and CDATA go through append_character_data (line ends normalised,
// characters checked). References that name no predefined entity or valid
// character stay as written ("&name;"). Text that is not UTF-8 fails with
// Utf8 (its position is the byte offset in the reader's input). A syntax error ends the text early
// and is left in the reader, whose next call reports it again.
XmlResult<std::string> collect_element_text(Reader& reader);

// Whether the local part of `qname` (after the first ":") equals `local`.
bool local_name_matches(std::string_view qname, std::string_view local);
// The local part of a qualified name: after the first ":", or all of it.
std::string_view local_name_of(std::string_view qname);
// The part of a name after its last ":", or all of it.
std::string_view local_name_after_last_colon(std::string_view qname);
// The prefix of a qualified name: before the first ":", or empty.
std::string_view prefix_of(std::string_view qname);

// The raw value of the first attribute whose local name is `local`;
// malformed and duplicated attributes are passed over. Absent when no
// attribute matches or the matched value is not UTF-8.
std::optional<std::string_view> get_attribute_value(const Event& tag, std::string_view local);

// Fails with InvalidValue "{label} holds U+XXXX at character N, a character
// XML 1.0 cannot carry" at the first character XML 1.0 cannot carry.
XmlResult<void> check_xml_chars(std::string_view label, std::string_view text);

// "&", "<", ">", "'" and '"' as entity references; everything else as is.
std::string escape_xml_special(std::string_view text);
void append_xml_special_escaped(std::string& out, std::string_view text);

// Integer parsing with the error kinds readers report.
XmlResult<std::int64_t> parse_int64(std::string_view text);
XmlResult<std::int32_t> parse_int32(std::string_view text);
XmlResult<std::uint32_t> parse_uint32(std::string_view text);
XmlResult<std::uint64_t> parse_uint64(std::string_view text);

}  // namespace kavlo::xml
