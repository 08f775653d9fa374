/*
 * Runs the XML helpers over tables of inputs and compares each result with an expected value. The
 * rows cover error texts, UTF-8 checks, subtree copies, reference and text decoding, attribute
 * lookup, escaping and integer parsing. Where a helper works on reader events, the test builds a
 * Reader over the row's text, pulls the event it needs and hands that to the helper. Failures are
 * mostly compared by their display text, so the wording and the byte offsets in it are part of
 * what callers may rely on.
 */
#include "xml/helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kavlo::xml {
namespace {

// The first event of `input` of the given kind; the reader is left just after it.
Event first_of(Reader& r, EventKind kind) {
  for (;;) {
    auto e = r.next();
    if (!e) {
      // A read error is recorded without stopping the test, because the fatal ASSERT macros need a
      // function returning void. The caller then gets a default event.
      ADD_FAILURE() << e.error().message();
      return {};
    }
    // The end of input also ends the search, since the reader goes on returning Eof once it is
    // reached. A caller that needs the kind must therefore check it on the returned event.
    if (e->kind == kind || e->kind == EventKind::Eof) return *e;
  }
}

// ---------------------------------------------------------------------------
// Error display

TEST(XmlHelpersErrors, DisplayTexts) {
  // The detail follows the fixed text of the error code and the byte offset comes last; without a
  // detail, as in the unclosed tag row, nothing stands between them. In Utf8Error the first number
  // is the index and the second the length of the bad sequence, where 0 means the text ended too
  // early: {3, 2} reads as 2 bytes from index 3, {5, 0} as incomplete from index 5.
  const std::vector<std::pair<PartXmlError, std::string>> cases = {
      {PartXmlError::from_xml(make_error(XmlErrorCode::MismatchedEndTag, 3, "expected </a>, found </b>")),
       "XML error: ill-formed document: end tag does not match its start tag: expected </a>, found </b> at byte 3"},
      {PartXmlError::from_xml(make_error(XmlErrorCode::UnclosedTag, 7)), "XML error: syntax error: unclosed tag at byte 7"},
      {PartXmlError::io("disk full"), "I/O error: disk full"},
      {PartXmlError::from_attr(make_error(XmlErrorCode::AttributeDuplicate, 9, "x")),
       "XML attribute error: error while parsing attribute: duplicate attribute x at byte 9"},
      {PartXmlError::unexpected_element("p:sp"), "unexpected element: p:sp"},
      {PartXmlError::missing_element("p:cSld"), "missing required element: p:cSld"},
      {PartXmlError::invalid_value("slide size is negative"), "invalid value: slide size is negative"},
      {PartXmlError::from_utf8(base::Utf8Error{3, 2}), "UTF-8 error: invalid utf-8 sequence of 2 bytes from index 3"},
      {PartXmlError::from_utf8(base::Utf8Error{5, 0}), "UTF-8 error: incomplete utf-8 byte sequence from index 5"},
      {PartXmlError::from_parse_int(ParseIntErrorKind::Empty), "parse int error: cannot parse integer from empty string"},
      {PartXmlError::from_parse_int(ParseIntErrorKind::InvalidDigit), "parse int error: invalid digit found in string"},
      {PartXmlError::from_parse_int(ParseIntErrorKind::PosOverflow),
       "parse int error: number too large to fit in target type"},
      {PartXmlError::from_parse_int(ParseIntErrorKind::NegOverflow),
       "parse int error: number too small to fit in target type"},
      {PartXmlError::from_parse_int(ParseIntErrorKind::Zero), "parse int error: number would be zero for non-zero type"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

// An attribute error code selects the XmlAttr alternative, while the comment and token limit codes
// end up in Xml. The two alternatives print different prefixes, so the choice shows in the
// message.
TEST(XmlHelpersErrors, ReaderErrorsWrapByFamily) {
  EXPECT_TRUE(std::holds_alternative<PartXmlError::XmlAttr>(wrap_reader_error(make_error(XmlErrorCode::AttributeUnquoted, 0, "v")).value));
  EXPECT_TRUE(std::holds_alternative<PartXmlError::Xml>(wrap_reader_error(make_error(XmlErrorCode::UnclosedComment, 0)).value));
  EXPECT_TRUE(std::holds_alternative<PartXmlError::Xml>(wrap_reader_error(make_error(XmlErrorCode::TokenLimitExceeded, 0, "9")).value));
}

struct Utf8Case {
  std::string bytes;
  // No value means the bytes are valid UTF-8.
  std::optional<std::string> message;
};

// The reported length counts the bytes that still formed a possible start of a character. E4 B8
// followed by x gives 2, because both bytes fit a three-byte character before x breaks it. E0 80,
// ED A0 and F4 90 already fail at the second byte, so only the lead byte counts. The same E4 B8 at
// the end of the text is incomplete instead of invalid.
TEST(XmlHelpersErrors, Utf8Validation) {
  const std::vector<Utf8Case> cases = {
      {"", std::nullopt},
      {"plain ascii, long enough for the fast path", std::nullopt},
      {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", std::nullopt},
      {"abcdefgh\xFF", "invalid utf-8 sequence of 1 bytes from index 8"},
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"a\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xE4\xB8" "x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xF0\x9F\x98" "x", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"ab\xE4\xB8", "incomplete utf-8 byte sequence from index 2"},
      {"\xF0", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto bad = base::validate_utf8(c.bytes);
    // Stopping here on a mismatch makes it valid to read c.message below whenever bad holds a
    // value.
    ASSERT_EQ(bad.has_value(), c.message.has_value());
    if (bad) {
      EXPECT_EQ(bad->message(), *c.message);
    }
  }
}

// ---------------------------------------------------------------------------
// Subtree copies

struct CopyCase {
  const char* label;
  std::string input;
  // The exact bytes of the subtree, from the first character of its start tag to the last of its
  // end tag, or to the end of input when that comes first.
  std::string expected;
  std::optional<EventKind> next_kind;  // the event after the copy
};

// The copy has to stop at the end tag that matches the given start tag. In the first row the empty
// a:p opens no level, the second a:p opens one that the first closing tag ends, and the next
// closing tag ends the copy, leaving x unread.
TEST(XmlHelpersCopy, CopyElementSubtree) {
  const std::vector<CopyCase> cases = {
      {"self-closing same name does not nest, others do",
       "<a:p><a:p/><a:p>t</a:p></a:p><x/>", "<a:p><a:p/><a:p>t</a:p></a:p>", EventKind::EmptyTag},
      {"same local name under a prefix does not nest",
       "<p>1<b:p>2<p/></b:p>3</p><q/>", "<p>1<b:p>2<p/></b:p>3</p>", EventKind::EmptyTag},
      {"blanks in tags come back unchanged",
       "<a  x = '1' ><b\ty=\"2\" ></b ><d z='/' /><c></c\r\n></a >tail",
       "<a  x = '1' ><b\ty=\"2\" ></b ><d z='/' /><c></c\r\n></a >",
       EventKind::Text},
      {"comment, PI, CDATA and references byte for byte",
       "<a><!-- c --><?pi d?><![CDATA[<x>]]>&amp;&#10;&nbsp;\r\n</a>", "<a><!-- c --><?pi d?><![CDATA[<x>]]>&amp;&#10;&nbsp;\r\n</a>",
       EventKind::Eof},
      {"input ending inside the subtree gives what was read", "<a><b>text", "<a><b>text", EventKind::Eof},
      {"byte-order mark before the document", "\xEF\xBB\xBF<a>x</a>", "<a>x</a>", EventKind::Eof},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Reader r(c.input);
    // The reader is already past the start tag here, so the copy takes the event as an argument to
    // be able to write that tag back.
    Event start = first_of(r, EventKind::StartTag);
    ASSERT_EQ(start.kind, EventKind::StartTag);
    auto copy = copy_element_subtree(r, start);
    // This holds for the cut input too: running out of input inside the subtree counts as a
    // result, unlike a syntax error.
    ASSERT_TRUE(copy) << copy.error().message();
    EXPECT_EQ(*copy, c.expected);
    // The next event shows where the copy left the reader. In the row ending in tail it must be
    // Text, as the closing tag was consumed and nothing after it.
    auto next = r.next();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->kind, c.next_kind);
  }
}

TEST(XmlHelpersCopy, CopyFromANestedStartTag) {
  Reader r("<r><a><a/></a><a>z</a></r>");
  // Reads the r tag first, as the search below would otherwise stop at it.
  ASSERT_TRUE(r.next());
  Event a = first_of(r, EventKind::StartTag);
  auto copy = copy_element_subtree(r, a);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, "<a><a/></a>");
  // Only r is still open: the copy consumed the end tag of the first a and did not go on into the
  // second.
  EXPECT_EQ(r.depth(), 1u);
}

// An error inside the subtree makes the whole copy fail, with no partial text returned. Offsets
// count from the start of the input: in the second row the two start tags fill bytes 0 to 5, so
// the wrong end tag is reported at byte 6.
TEST(XmlHelpersCopy, ReadErrorInsideTheSubtree) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<a><b x='1", "XML error: syntax error: unclosed tag at byte 3"},
      {"<a><b></a>", "XML error: ill-formed document: end tag does not match its start tag: expected </b>, found </a> at byte 6"},
      {"<a>&amp</a>", "XML error: syntax error: unclosed reference at byte 3"},
  };
  for (const auto& [input, message] : cases) {
    SCOPED_TRACE(input);
    Reader r(input);
    Event start = first_of(r, EventKind::StartTag);
    auto copy = copy_element_subtree(r, start);
    ASSERT_FALSE(copy);
    EXPECT_TRUE(std::holds_alternative<PartXmlError::Xml>(copy.error().value));
    EXPECT_EQ(copy.error().message(), message);
  }
}

TEST(XmlHelpersCopy, WriteEmptyElementKeepsItsBytes) {
  // Each literal becomes a string of its own that lives for the whole pass, longer than the reader
  // and the event made from it.
  for (std::string input : {"<a/>", "<a:b x=\"1\" />", "<c\ty='&amp;'\n/>"}) {
    Reader r(input);
    auto e = r.next();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->kind, EventKind::EmptyTag);
    // Blanks, the quote style and the unresolved reference must all come back as written, so the
    // tag may not be rebuilt from its name and attributes.
    EXPECT_EQ(write_empty_element(*e), input);
  }
}

// ---------------------------------------------------------------------------
// Text and references

TEST(XmlHelpersText, ResolveEntityReference) {
  // The five predefined names and numeric references to valid XML characters are decoded, so 0xE9
  // becomes the UTF-8 bytes C3 A9. Unknown names, code points XML 1.0 excludes (0, 8, D800, FFFF),
  // numbers above 10FFFF and the capital X form come back as written, with their ampersand and
  // semicolon. A name that is not UTF-8 gives an empty string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&amp;", "&"},        {"&lt;", "<"},           {"&gt;", ">"},
      {"&apos;", "'"},       {"&quot;", "\""},        {"&#x41;", "A"},
      {"&#65;", "A"},        {"&#xE9;", "\xC3\xA9"},  {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&nbsp;", "&nbsp;"},  {"&#0;", "&#0;"},        {"&#xD800;", "&#xD800;"},
      {"&#x110000;", "&#x110000;"}, {"&#X41;", "&#X41;"}, {"&\xFF;", ""},
      {"&#8;", "&#8;"},      {"&#xFFFF;", "&#xFFFF;"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    Reader r(input);
    auto e = r.next();
    ASSERT_TRUE(e) << e.error().message();
    // The reader reports a reference as an event of its own, apart from the text around it.
    ASSERT_TRUE(e->is_reference());
    EXPECT_EQ(resolve_entity_reference(*e), expected);
  }
}

TEST(XmlHelpersText, DecodeTextEvent) {
  // An empty second field means success. The first row also shows that decoding leaves line ends
  // alone: CR LF stays two characters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"caf\xC3\xA9 \r\n\t", ""},
      {"\xC3(", "UTF-8 error: invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xE2\x82", "UTF-8 error: incomplete utf-8 byte sequence from index 2"},
  };
  for (const auto& [input, error] : cases) {
    SCOPED_TRACE(input);
    Reader r(input);
    auto e = r.next();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->kind, EventKind::Text);
    auto text = decode_text_event(*e);
    if (error.empty()) {
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, input);
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error().message(), error);
    }
  }
}

// ---------------------------------------------------------------------------
// Names and attributes

TEST(XmlHelpersNames, LocalNameMatches) {
  // The name is split at its first colon, so a:b:c has the local part b:c. Without a colon the
  // whole name is local, and x: has an empty local part. The comparison covers the full local
  // part: va does not match val.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"a:b:c", "b:c", true}, {"val", "val", true},  {"a:val", "val", true}, {"a:val", "va", false},
      {"val", "va", false},   {"a:val", "a:val", false}, {":x", "x", true},   {"x:", "", true},
      {"", "", true},
  };
  for (const auto& [qname, local, expected] : cases) {
    SCOPED_TRACE(qname + " vs " + local);
    EXPECT_EQ(local_name_matches(qname, local), expected);
  }
  // The prefix ends at the same first colon, and a name without one gives an empty prefix.
  EXPECT_EQ(prefix_of("a:b:c"), "a");
  EXPECT_EQ(prefix_of("b"), "");
}

// An expected value of nullopt means no usable attribute was found, which differs from an
// attribute with an empty value.
struct AttrCase {
  std::string tag;
  std::string local;
  std::optional<std::string> expected;
};

// The first attribute whose local name matches wins, whatever its prefix, so r:val before val
// gives 1 and even xmlns:val matches. References stay undecoded and duplicates raise no error. A
// matching value that is not UTF-8 gives nothing.
TEST(XmlHelpersNames, GetAttributeValue) {
  const std::vector<AttrCase> cases = {
      {"<a r:val=\"1\" val=\"2\"/>", "val", "1"},
      {"<a val=\"2\" r:val=\"1\"/>", "val", "2"},
      {"<a v='&quot;x&quot;'/>", "v", "&quot;x&quot;"},
      {"<a xmlns:val=\"urn:v\"/>", "val", "urn:v"},
      {"<a r:id=\"rId1\">", "id", "rId1"},
      {"<a x=\"1\" x=\"2\" y=\"3\"/>", "x", "1"},
      {"<a x=\"1\" x=\"2\" y=\"3\"/>", "y", "3"},
      {"<a v='\xFF' v2='1'/>", "v", std::nullopt},
      {"<a/>", "v", std::nullopt},
      {"<a vv='1'/>", "v", std::nullopt},
      {"<a v=''/>", "v", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag + " " + c.local);
    Reader r(c.tag);
    auto e = r.next();
    ASSERT_TRUE(e);
    auto v = get_attribute_value(*e, c.local);
    ASSERT_EQ(v.has_value(), c.expected.has_value());
    if (v) {
      EXPECT_EQ(*v, *c.expected);
    }
  }
}

// ---------------------------------------------------------------------------
// Character checks and escaping

TEST(XmlHelpersChars, CheckXmlChars) {
  // Fields are the label, the text and the error. Positions count characters from 1, not bytes:
  // U+FFFE after a two-byte and a three-byte character is character 3. The first offender is the
  // one reported. The null character needs the explicit length, as the literal would otherwise end
  // before it.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"field text", "", ""},
      {"field text", "a\tb\nc\rd", ""},
      {"field text", "\xF0\x9F\x98\x80\xEE\x80\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF", ""},
      {"core property", "ab\x01", "invalid value: core property holds U+0001 at character 3, a character XML 1.0 cannot carry"},
      {"shape name", std::string("\0", 1), "invalid value: shape name holds U+0000 at character 1, a character XML 1.0 cannot carry"},
      {"font typeface", "x\x0B", "invalid value: font typeface holds U+000B at character 2, a character XML 1.0 cannot carry"},
      {"footer text", "\x0C\x0B", "invalid value: footer text holds U+000C at character 1, a character XML 1.0 cannot carry"},
      {"shape name", "\xC3\xA9\xE4\xB8\xAD\xEF\xBF\xBE",
       "invalid value: shape name holds U+FFFE at character 3, a character XML 1.0 cannot carry"},
      {"shape name", "\xEF\xBF\xBF", "invalid value: shape name holds U+FFFF at character 1, a character XML 1.0 cannot carry"},
      {"shape name", "\x7F\x1F", "invalid value: shape name holds U+001F at character 2, a character XML 1.0 cannot carry"},
      {"shape name", "a\xFF", "UTF-8 error: invalid utf-8 sequence of 1 bytes from index 1"},
  };
  for (const auto& [label, text, error] : cases) {
    SCOPED_TRACE(text);
    auto r = check_xml_chars(label, text);
    if (error.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), error);
    }
  }
}

// Exactly five characters are replaced, and text that is already escaped is escaped again. Tab, LF
// and CR pass through literally.
TEST(XmlHelpersChars, EscapeXmlSpecial) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a<b", "a&lt;b"},
      {"&<>'\"", "&amp;&lt;&gt;&apos;&quot;"},
      {"&amp;", "&amp;amp;"},
      {"tab\tlf\ncr\r \xC3\xA9", "tab\tlf\ncr\r \xC3\xA9"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(escape_xml_special(in), out);
    // Starting with text in the buffer shows that the appending form adds to the end and keeps
    // what was there.
    std::string appended = "x";
    append_xml_special_escaped(appended, in);
    EXPECT_EQ(appended, "x" + out);
  }
}

// ---------------------------------------------------------------------------
// Integers

TEST(XmlHelpersInts, ParseIntegers) {
  using Fn = std::function<std::string(std::string_view)>;
  // Turns any result, whatever its integer type, into one string, so that signed and unsigned
  // parsers can share a table.
  auto show = [](auto result) -> std::string {
    return result ? std::to_string(*result) : result.error().message();
  };
  const Fn i64 = [&](std::string_view t) { return show(parse_int64(t)); };
  const Fn i32 = [&](std::string_view t) { return show(parse_int32(t)); };
  const Fn u32 = [&](std::string_view t) { return show(parse_uint32(t)); };
  const Fn u64 = [&](std::string_view t) { return show(parse_uint64(t)); };
  const std::string empty = "parse int error: cannot parse integer from empty string";
  const std::string digit = "parse int error: invalid digit found in string";
  const std::string large = "parse int error: number too large to fit in target type";
  const std::string small = "parse int error: number too small to fit in target type";
  // Each type is tried at its limits and one past them: 2147483647 parses as i32, 2147483648 is
  // too large. A leading plus is accepted by signed and unsigned parsers, but for u32 a minus is
  // an invalid digit, even in -0, and not a number too small. Blanks are not trimmed, and a sign
  // alone is an invalid digit where the empty string has its own error.
  const std::vector<std::tuple<const char*, Fn, std::string, std::string>> cases = {
      {"i64", i64, "", empty},
      {"i64", i64, "0", "0"},
      {"i64", i64, "+17", "17"},
      {"i64", i64, "-0", "0"},
      {"i64", i64, "007", "7"},
      {"i64", i64, "+", digit},
      {"i64", i64, "-", digit},
      {"i64", i64, "12a", digit},
      {"i64", i64, " 1", digit},
      {"i64", i64, "1 ", digit},
      {"i64", i64, "1.0", digit},
      {"i64", i64, "--1", digit},
      {"i64", i64, "9223372036854775807", "9223372036854775807"},
      {"i64", i64, "9223372036854775808", large},
      {"i64", i64, "99999999999999999999", large},
      {"i64", i64, "-9223372036854775808", "-9223372036854775808"},
      {"i64", i64, "-9223372036854775809", small},
      {"i32", i32, "2147483647", "2147483647"},
      {"i32", i32, "2147483648", large},
      {"i32", i32, "-2147483648", "-2147483648"},
      {"i32", i32, "-2147483649", small},
      {"i32", i32, "-99999999999", small},
      {"u32", u32, "4294967295", "4294967295"},
      {"u32", u32, "4294967296", large},
      {"u32", u32, "+7", "7"},
      {"u32", u32, "-1", digit},
      {"u32", u32, "-0", digit},
      {"u32", u32, "", empty},
      {"u64", u64, "18446744073709551615", "18446744073709551615"},
      {"u64", u64, "18446744073709551616", large},
      {"u64", u64, "x", digit},
  };
  for (const auto& [type, fn, input, expected] : cases) {
    // The quotes make leading and trailing blanks visible in a failure.
    SCOPED_TRACE(std::string(type) + " '" + input + "'");
    EXPECT_EQ(fn(input), expected);
  }
}

}  // namespace
}  // namespace kavlo::xml
