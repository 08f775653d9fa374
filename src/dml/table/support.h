// Small reading and writing helpers shared by the table readers and writers:
// namespace scopes, attribute lookup with exact names, the integer and
// boolean attribute rules with their messages, and child capture.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dml/child_walk.h"
#include "dml/retained.h"
#include "dml/text/model.h"
#include "dml/text/read_support.h"
#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::dml::table {

using xml::PartXmlError;
using xml::XmlResult;
using Scope = xml::NamespaceFrame;

inline PartXmlError invalid(std::string text) { return PartXmlError::invalid_value(std::move(text)); }
inline PartXmlError missing(std::string text) { return PartXmlError::missing_element(std::move(text)); }

// Each child element of the element whose start tag `reader` has just
// returned goes to `on_child(const xml::Event&)`, up to the element's end
// tag; the input ending first fails with MissingElement `closing_text`.
template <class OnChild>
XmlResult<void> for_each_table_child(xml::Reader& reader, std::string_view closing_text, OnChild&& on_child) {
  return read_child_elements<PartXmlError>(
      reader, std::forward<OnChild>(on_child), [](PartXmlError e) { return e; },
      [&] { return missing(std::string(closing_text)); });
}

// The scope at `tag`: the parent's with the tag's own declarations applied.
XmlResult<Scope> element_scope(const Scope& parent, const xml::Event& tag);
// The tag's local name when its prefix (or the default namespace) is bound
// to DrawingML in `scope` extended by the tag's own declarations; else empty.
XmlResult<std::string_view> drawingml_local_name(const xml::Event& tag, const Scope& scope);
// The same in the scope already opened at the tag.
std::string_view drawingml_local_name_in(const xml::Event& tag, const Scope& own_scope);

// The attributes of one tag, walked once (duplicates refused) so that the
// lookups below do not walk the tag again.
struct TagAttributes {
  std::string_view tag_name;  // qualified name of the tag
  const char* base = nullptr;  // the reader's input, for error offsets
  std::vector<xml::Attribute> list;
};
XmlResult<TagAttributes> tag_attributes(const xml::Event& tag);

// The unescaped value of the first attribute named exactly `qname`.
XmlResult<std::optional<std::string>> lookup_attribute_value(const TagAttributes& tag, std::string_view qname);
XmlResult<std::optional<std::string>> lookup_attribute_value(const xml::Event& tag, std::string_view qname);
// Every attribute not named exactly one of `modelled` (and, when asked, not
// xmlns:a), unescaped, in source order.
XmlResult<Attributes> collect_table_attributes(const TagAttributes& tag, std::initializer_list<std::string_view> modelled,
                                               bool skip_xmlns_a = false);
XmlResult<Attributes> collect_table_attributes(const xml::Event& tag, std::initializer_list<std::string_view> modelled,
                                               bool skip_xmlns_a = false);

// Decimal parsing with the reason texts of the messages: an optional "+"
// (and "-" where allowed), then digits.
std::expected<std::int64_t, std::string_view> parse_signed_decimal(std::string_view text);
std::expected<std::uint32_t, std::string_view> parse_unsigned32_decimal(std::string_view text);

// A required signed 64-bit attribute: MissingElement "{qname}@{name}", or
// InvalidValue "invalid {qname}@{name} {value}: {reason}".
XmlResult<std::int64_t> required_integer_attribute(const TagAttributes& tag, std::string_view name);
// "1", "on", "true" / "0", "off", "false"; otherwise InvalidValue
// "invalid {local}@{name} boolean: {value}". Absent when missing.
XmlResult<std::optional<bool>> read_boolean_attribute(const TagAttributes& tag, std::string_view name);
// rowSpan or gridSpan of a:tc: a positive unsigned 32-bit number.
XmlResult<std::optional<std::uint32_t>> read_cell_span_attribute(const TagAttributes& tag, std::string_view name);

// The source text of a child: its subtree for a start tag (a view into the
// reader's input, up to the input's end when its end tag never comes), its
// own tag for an empty element. Moves the reader past the child.
XmlResult<std::string_view> capture_view(xml::Reader& reader, const xml::Event& child);

// The source text of the element whose start tag `tag` the reader has just
// returned, found by a light scan of its bytes instead of the tokenizer:
// tags are followed as the tokenizer follows them (quoted values skipped),
// up to the end tag that closes `tag`. Nothing when the scan cannot stand
// for the tokenizer: a comment, CDATA section, processing instruction or
// declaration inside, an end tag of another form at the element's level,
// nesting that could reach the reader's depth limit, a reader held to a
// smaller token limit than the default, or no end. The text is
// only as good as a reading of it without error: a caller reads it, and
// moves the reader past the element only when that reading succeeded (the
// tokenizer then agrees with the scan on every tag, so the text is exactly
// the element's). The reader is not moved.
std::optional<std::string_view> quick_subtree_view(const xml::Reader& reader, const xml::Event& tag);

// The options of a second reader over the reader's input from the start tag
// it has just returned on (a reader that opens that element at depth 1), such
// that the second reader refuses, inside the element, whatever `reader`
// would refuse reading through it and whatever a reader with the default
// options would refuse in the element's own text: the smaller depth room and
// token limit, end names checked, comments checked when `reader` checks them.
// Tokens inside an element do not depend on where the input ends after it,
// so an element the second reader reads through without error is one both
// would read through, event for event. Nothing when the reader stands at no
// open element.
std::optional<xml::ReaderOptions> nested_reader_options(const xml::Reader& reader);

// The a:txBody of a cell whose start tag `tag` the reader has just returned,
// read straight from the reader's input without a scan for its end first
// (see text::read_leading_text_body): its text (a view into the input), with
// `body` holding what the reading of that text alone gives, as a cell reads
// a body named under a. Nothing for a body of another form or one that
// reading does not take (`body` then partly read): the caller reads the
// body's text as before. The reader is not moved. The body's text is read
// with `kept` when given; with `input_bytes`, the buffer the reader's input
// lies in, the body's records view their sources there.
std::optional<std::string_view> read_leading_cell_body(const xml::Reader& reader, const xml::Event& tag,
                                                       text::TextBody& body,
                                                       text::KeptReads* kept = nullptr,
                                                       const std::shared_ptr<const std::string>* input_bytes = nullptr);

// The DrawingML namespace declared on a writer's root.
inline constexpr std::string_view kXmlnsA = "xmlns:a";

}  // namespace kavlo::dml::table
