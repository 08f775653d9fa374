/*
 * Pins down what check_xml_fragment accepts and which error it reports for everything else, along
 * with the debug text of those errors and the name predicates beneath them. The case tables go
 * through check_rows, which turns each result into its debug string and compares it with the
 * expected one, so kind and message are matched together. Expected strings come from debug() when
 * the message is spelled out in the row, and from reader() when it is the reader's own error with
 * a code and byte offset. Many rows hold two problems at once, so the tables also fix the order in
 * which problems are reported. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/error.h"
#include "xml/fragment.h"
#include "base/limits.h"
#include "xml/names.h"

using namespace kavlo::xml;
using namespace std::string_literals;
using namespace std::string_view_literals;
using Kind = XmlFragmentError::Kind;

namespace {

// One input and the expected outcome as its debug rendering; nothing when
// the input is accepted.
struct Row {
  // Goes into the trace of a failing row, so it should tell the row apart from its neighbours in
  // the same table.
  std::string_view what;
  // A view that doesn't own its bytes; the tables fill it from string literals, which outlive the
  // run. Input with a NUL inside needs the sv suffix, because a view built from a plain literal
  // ends at the first NUL.
  std::string_view input;
  // Owns its text, unlike the two views, because debug() and reader() build it at run time and
  // return a temporary.
  std::optional<std::string> expected;
};

// Sends the expected error through the same debug_string that check_rows applies to the actual
// one, so quoting and escaping agree on both sides. Only the tests of XmlFragmentError compare
// that rendering with strings written out by hand.
std::string debug(Kind kind, std::string message = {}) { return debug_string({kind, std::move(message)}); }

// An error carrying the reader's own message for `code` at byte `offset`.
std::string reader(Kind kind, XmlErrorCode code, std::size_t offset, std::string_view detail = {}) {
  // The text comes from make_error itself, so rows using this helper fix the kind, code, offset
  // and detail but not the wording. The detail must be what the reader passes, for example "x" for
  // a repeated attribute x, or the comparison fails.
  return debug(kind, make_error(code, offset, detail).message());
}

// Uses EXPECT rather than ASSERT, so one bad row doesn't hide the results of the rows after it.
void check_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    // The trace lasts for one turn of the loop, so a failure names just the row that caused it.
    SCOPED_TRACE(std::string(row.what));
    auto got = check_xml_fragment(row.input);
    // Stays empty when the input was accepted. Comparing two optionals then covers all outcomes in
    // one step: both empty is a match, one empty is a mismatch in either direction, and two
    // strings must be equal.
    std::optional<std::string> rendered;
    if (got) rendered = debug_string(*got);
    EXPECT_EQ(rendered, row.expected) << "input: " << row.input;
  }
}

// An empty optional, which is different from an optional holding an empty string: it stands for no
// error at all.
const std::optional<std::string> kAccepted;

}  // namespace

// ---------------------------------------------------------------------------
// Debug rendering

TEST(XmlFragmentError, DebugRenderingOfEveryVariant) {
  // Kinds that carry no message print as the bare name; the others add the message in parentheses
  // and double quotes.
  EXPECT_EQ(debug(Kind::InvalidUtf8), "InvalidUtf8");
  EXPECT_EQ(debug(Kind::InvalidDeclaration, "m"), R"(InvalidDeclaration("m"))");
  EXPECT_EQ(debug(Kind::ForbiddenLiteralCharacter), "ForbiddenLiteralCharacter");
  EXPECT_EQ(debug(Kind::InvalidName, "m"), R"(InvalidName("m"))");
  EXPECT_EQ(debug(Kind::InvalidNamespace, "unbound namespace prefix p"),
            R"(InvalidNamespace("unbound namespace prefix p"))");
  EXPECT_EQ(debug(Kind::DuplicateExpandedAttribute), "DuplicateExpandedAttribute");
  EXPECT_EQ(debug(Kind::InvalidReference, "m"), R"(InvalidReference("m"))");
  EXPECT_EQ(debug(Kind::InvalidProcessingInstruction, "m"), R"(InvalidProcessingInstruction("m"))");
  EXPECT_EQ(debug(Kind::InvalidComment, "m"), R"(InvalidComment("m"))");
  // An empty message still prints its parentheses and quotes, so the form depends on the kind and
  // not on whether there is text.
  EXPECT_EQ(debug(Kind::InvalidName, ""), R"(InvalidName(""))");
}

TEST(XmlFragmentError, DebugRenderingEscapes) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"say \"hi\"", R"(InvalidName("say \"hi\""))"},
      {"a\\b", R"(InvalidName("a\\b"))"},
      {"a\nb\rc\td", R"(InvalidName("a\nb\rc\td"))"},
      {"nul \0 end"s, R"(InvalidName("nul \0 end"))"},
      {"\x01\x1f\x7f", R"(InvalidName("\u{1}\u{1f}\u{7f}"))"},
      {"c1 \xC2\x85 nbsp \xC2\xA0", "InvalidName(\"c1 \\u{85} nbsp \xC2\xA0\")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80 'quote'", "InvalidName(\"caf\xC3\xA9 \xF0\x9F\x98\x80 'quote'\")"},
  };
  for (const auto& [message, expected] : rows) EXPECT_EQ(debug(Kind::InvalidName, message), expected);
}

TEST(XmlFragmentError, KindsWithoutMessageIgnoreAnyText) {
  // The text given here is dropped, so two errors of such a kind render alike whatever message
  // they were built with.
  EXPECT_EQ(debug(Kind::InvalidUtf8, "ignored"), "InvalidUtf8");
  EXPECT_FALSE(has_message(Kind::DuplicateExpandedAttribute));
  EXPECT_TRUE(has_message(Kind::InvalidComment));
}

// ---------------------------------------------------------------------------
// The edge cases, one row each

TEST(CheckXmlFragment, EdgeCases) {
  // Expected for a well-formed reference in text whose number isn't an XML character. It carries
  // no offset, whereas the same &#1; in an attribute value gives a longer message with one: in <a
  // b="&#1;"/> the ampersand is byte 6.
  const std::string not_legal = debug(Kind::InvalidReference, "character reference is not legal in XML 1.0");
  // A fragment may have no root, several roots, or elements still open at the end, but an end tag
  // that is present must match. Attributes are compared by namespace and local name: with a and b
  // both bound to urn:x, a:x and b:x are the same attribute and clash. An unprefixed x has no
  // namespace, even when the default namespace is urn:x, so it can stand beside a:x. A name
  // repeated exactly is a different error, placed at the second occurrence: byte 9 in <e x="1"
  // x="2"/>.
  check_rows({
      {"empty text", "", kAccepted},
      {"text without markup", "just some text, > and ]] included", kAccepted},
      {"several roots side by side", "<a/><b></b><c>t</c>", kAccepted},
      {"element left open at the end", "<a><b>text", kAccepted},

      {"literal U+0001 in text", "<a>\x01</a>", debug(Kind::ForbiddenLiteralCharacter)},
      {"literal U+0001 inside a comment", "<!-- \x01 -->", debug(Kind::ForbiddenLiteralCharacter)},
      {"literal U+0001 in an attribute value", "<a b=\"\x01\"/>", debug(Kind::ForbiddenLiteralCharacter)},
      {"literal U+0001 in a name", "<a\x01/>", debug(Kind::ForbiddenLiteralCharacter)},
      {"character reference to U+0001 in text", "<a>&#1;</a>", not_legal},
      {"character reference to U+0001 in an attribute", "<a b=\"&#1;\"/>",
       debug(Kind::InvalidReference, "ill-formed document: cannot resolve reference &#1; at byte 6")},
      {"hexadecimal reference to U+0001 in an attribute", "<a b='x&#x1;'/>",
       debug(Kind::InvalidReference, "ill-formed document: cannot resolve reference &#x1; at byte 7")},

      {"tab, line feed and carriage return references in text", "<a>&#9;&#10;&#13;</a>", kAccepted},

      {"element named a:b:c", "<a:b:c/>", debug(Kind::InvalidName, "qualified name a:b:c")},
      {"attribute named 1x", "<a 1x=\"1\"/>", debug(Kind::InvalidName, "qualified name 1x")},

      {"element with the xmlns prefix", "<xmlns:a/>",
       debug(Kind::InvalidNamespace, "element uses the reserved xmlns prefix")},

      {"prefix declared on the element itself", "<p:a xmlns:p=\"urn:p\"/>", kAccepted},
      {"prefix declared nowhere", "<p:a/>", debug(Kind::InvalidNamespace, "unbound namespace prefix p")},

      {"a:x and b:x with a and b bound to one URI",
       "<e xmlns:a=\"urn:x\" xmlns:b=\"urn:x\" a:x=\"1\" b:x=\"2\"/>", debug(Kind::DuplicateExpandedAttribute)},
      {"x and a:x with a naming the default namespace",
       "<e xmlns=\"urn:x\" xmlns:a=\"urn:x\" x=\"1\" a:x=\"2\"/>", kAccepted},

      {"the same attribute name twice", "<e x=\"1\" x=\"2\"/>",
       reader(Kind::InvalidName, XmlErrorCode::AttributeDuplicate, 9, "x")},

      {"attribute value holding <", "<e x=\"a<b\"/>",
       debug(Kind::InvalidReference, "attribute contains a literal less-than sign")},
      {"attribute value holding &foo;", "<e x=\"&foo;\"/>",
       reader(Kind::InvalidReference, XmlErrorCode::InvalidReference, 6, "foo")},
      {"&foo; in text", "<e>&foo;</e>", debug(Kind::InvalidReference, "undeclared entity reference &foo;")},

      {"default namespace declaration with an empty value", "<e xmlns=\"\"/>", kAccepted},
      {"prefixed declaration with an empty value", "<e xmlns:p=\"\"/>",
       debug(Kind::InvalidNamespace, "invalid namespace declaration")},

      {"declaration with version 1.1", "<?xml version=\"1.1\"?>",
       debug(Kind::InvalidDeclaration, "version must be 1.0")},
      {"standalone before encoding", "<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?>",
       debug(Kind::InvalidDeclaration, "attributes are invalid, duplicated, or out of order")},
      {"standalone true", "<?xml version=\"1.0\" standalone=\"true\"?>",
       debug(Kind::InvalidDeclaration, "attributes are invalid, duplicated, or out of order")},

      {"processing instruction with the target XML", "<?XML data?>",
       debug(Kind::InvalidProcessingInstruction, "reserved XML target")},
      {"processing instruction xml-stylesheet", "<?xml-stylesheet href=\"a.xsl\" type=\"text/xsl\"?>", kAccepted},

      {"comment holding --", "<!-- a -- b --->", kAccepted},
      {"unclosed comment", "<a/><!-- open", reader(Kind::InvalidComment, XmlErrorCode::UnclosedComment, 4)},

      {"mismatched end tag", "<a></b>",
       reader(Kind::InvalidName, XmlErrorCode::MismatchedEndTag, 3, "expected </a>, found </b>")},
  });
}

// ---------------------------------------------------------------------------
// Characters and UTF-8

TEST(CheckXmlFragment, Characters) {
  // Covers bytes that don't decode, including forms that look complete: C0 80 is an overlong NUL,
  // ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would be U+110000, one past the last
  // code point.
  const auto utf8 = debug(Kind::InvalidUtf8);
  // Covers characters that decode properly but that XML 1.0 doesn't allow. Encoding is judged over
  // the whole input first, so \x01<a>\xff reports bad UTF-8 although the forbidden character comes
  // earlier.
  const auto forbidden = debug(Kind::ForbiddenLiteralCharacter);
  // The accepted rows sit right on the edges of the allowed ranges: ED 9F BF is U+D7FF, EE 80 80
  // is U+E000, EF BF BD is U+FFFD and F4 8F BF BF is U+10FFFF. The NUL row depends on its sv
  // suffix; without it the input would be just <a>, which is accepted as an open element. When
  // adding rows, mind that a \x escape takes in every hex digit that follows it, so a letter from
  // a to f directly after one changes the byte.
  check_rows({
      {"lone continuation byte", "\x80", utf8},
      {"byte FF", "<a>\xff</a>", utf8},
      {"sequence cut short by markup", "<a>\xC3</a>", utf8},
      {"sequence cut short by the end", "<a>\xE2\x82", utf8},
      {"overlong encoding", "\xC0\x80", utf8},
      {"encoded surrogate", "<a>\xED\xA0\x80</a>", utf8},
      {"past U+10FFFF", "\xF4\x90\x80\x80", utf8},
      {"invalid UTF-8 wins over an earlier forbidden character", "\x01<a>\xff", utf8},
      {"NUL", "<a>\0</a>"sv, forbidden},
      {"vertical tab", "\x0B", forbidden},
      {"form feed long after the start", "<root>0123456789abcdef0123456789\x0C</root>", forbidden},
      {"U+FFFE", "<a>\xEF\xBF\xBE</a>", forbidden},
      {"U+FFFF in an attribute", "<a b=\"\xEF\xBF\xBF\"/>", forbidden},
      {"tab, line feed, carriage return", "<a>\t\n\r\n</a>", kAccepted},
      {"C1 control U+0085 is an XML character", "<a>\xC2\x85</a>", kAccepted},
      {"U+1F600 and accented letters", "<a t=\"caf\xC3\xA9\">\xF0\x9F\x98\x80</a>", kAccepted},
      {"U+D7FF, U+E000, U+FFFD and U+10FFFF", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF", kAccepted},
      {"byte-order mark", "\xEF\xBB\xBF<a/>", kAccepted},
      {"non-ASCII element and attribute names", "<\xC3\xA9l\xC3\xA9ment \xC3\xA0=\"1\"/>", kAccepted},
  });
}

// ---------------------------------------------------------------------------
// References in text

TEST(CheckXmlFragment, References) {
  // Applies when the digits parse but the number is NUL, a surrogate, U+FFFE or beyond U+10FFFF.
  const std::string not_legal = debug(Kind::InvalidReference, "character reference is not legal in XML 1.0");
  // Malformed numbers are the reader's errors, not this message: #1a, #X41, # and #x are reported
  // with the offset of their ampersand. The twenty-digit number doesn't fit in 64 bits and must
  // still be refused rather than wrap round to some legal character. Undeclared entities differ by
  // place: &nbsp; in text gives a message without an offset, while in an attribute value it is the
  // reader's error at byte 6 of <a b="&nbsp;"/>.
  check_rows({
      {"the five predefined entities", "<a>&lt;&gt;&amp;&apos;&quot;</a>", kAccepted},
      {"decimal and hexadecimal references", "<a>&#65;&#x41;&#xe9;&#x1F600;</a>", kAccepted},
      {"reference to NUL", "&#0;", not_legal},
      {"reference to a surrogate", "&#xD800;", not_legal},
      {"reference to U+FFFE", "&#xFFFE;", not_legal},
      {"reference past U+10FFFF", "&#x110000;", not_legal},
      {"reference with a huge number", "&#99999999999999999999;", not_legal},
      {"hexadecimal digits in a decimal reference", "x&#1a;",
       reader(Kind::InvalidReference, XmlErrorCode::InvalidReference, 1, "#1a")},
      {"upper-case X", "&#X41;", reader(Kind::InvalidReference, XmlErrorCode::InvalidReference, 0, "#X41")},
      {"no digits", "&#;", reader(Kind::InvalidReference, XmlErrorCode::InvalidReference, 0, "#")},
      {"no hexadecimal digits", "&#x;", reader(Kind::InvalidReference, XmlErrorCode::InvalidReference, 0, "#x")},
      {"nbsp is not predefined", "<a>&nbsp;</a>", debug(Kind::InvalidReference, "undeclared entity reference &nbsp;")},
      {"entity names are case-sensitive", "&AMP;", debug(Kind::InvalidReference, "undeclared entity reference &AMP;")},
      {"unclosed reference", "a & b", reader(Kind::InvalidReference, XmlErrorCode::UnclosedReference, 2)},
      {"unclosed reference in an attribute", "<a b=\"x & y\"/>",
       reader(Kind::InvalidReference, XmlErrorCode::UnclosedReference, 8)},
      {"undeclared entity in an attribute", "<a b=\"&nbsp;\"/>",
       reader(Kind::InvalidReference, XmlErrorCode::InvalidReference, 6, "nbsp")},
      {"references in an attribute", "<a b=\"&lt;&amp;&#9;&#x1F600;\"/>", kAccepted},
  });
}

TEST(CheckXmlFragment, EmptyReferenceName) {
  // "&;" names nothing; whether the reader or this check refuses it, it is a
  // reference error.
  auto got = check_xml_fragment("<a>&;</a>");
  // Must stop the test on failure, because the next line reads through the optional, which isn't
  // allowed when it is empty.
  ASSERT_TRUE(got);
  // Compares the kind alone, since the message depends on which of the two refuses the input. The
  // rendering is printed only on failure.
  EXPECT_EQ(got->kind, Kind::InvalidReference) << debug_string(*got);
}

// ---------------------------------------------------------------------------
// Names, prefixes and namespace declarations

TEST(CheckXmlFragment, NamesAndNamespaces) {
  // Shared by the rows that misuse a declaration: an empty value for a prefix, xml bound to
  // another URI, xmlns declared as a prefix, or either reserved namespace given to another prefix
  // or made the default. The URI is compared after references are resolved, so &#110;amespace,
  // where 110 is the letter n, counts as the XML namespace. The match is exact: the same URI with
  // a slash added is an ordinary one.
  const std::string invalid_declaration = debug(Kind::InvalidNamespace, "invalid namespace declaration");
  // A tag's declarations are handled before its names. That is why <p:a x="1" xmlns:p="urn:p"
  // p:y="2"/> is accepted, and why <1a xmlns:p=""/> reports the declaration and not the name. The
  // element name comes next, then the attributes. A declaration ends with its element, also when
  // that element is empty, so a later sibling can't use the prefix. In the long row b:k3 clashes
  // with a:k3, many attributes earlier, so comparing neighbours wouldn't find it.
  check_rows({
      {"element name with a leading colon", "<:a/>", debug(Kind::InvalidName, "qualified name :a")},
      {"element name with a trailing colon", "<a:/>", debug(Kind::InvalidName, "qualified name a:")},
      {"element name starting with a digit", "<1a/>", debug(Kind::InvalidName, "qualified name 1a")},
      {"element name starting with a hyphen", "<-a></-a>", debug(Kind::InvalidName, "qualified name -a")},
      {"attribute name with two colons", "<a b:c:d=\"1\"/>", debug(Kind::InvalidName, "qualified name b:c:d")},
      {"attribute name xmlns: with no prefix", "<a xmlns:=\"urn:x\"/>", debug(Kind::InvalidName, "qualified name xmlns:")},
      {"element name checked before its attributes", "<1a b:c:d=\"1\"/>", debug(Kind::InvalidName, "qualified name 1a")},

      {"prefix declared on an ancestor", "<a xmlns:p=\"urn:p\"><b><p:c/></b></a>", kAccepted},
      {"prefix declared after the name in the same tag", "<p:a x=\"1\" xmlns:p=\"urn:p\" p:y=\"2\"/>", kAccepted},
      {"declaration out of scope after its element ends", "<a xmlns:p=\"urn:p\"></a><p:b/>",
       debug(Kind::InvalidNamespace, "unbound namespace prefix p")},
      {"declaration of an empty element goes with it", "<r><a xmlns:p=\"urn:p\"/><p:b/></r>",
       debug(Kind::InvalidNamespace, "unbound namespace prefix p")},
      {"end tag with a declared prefix", "<p:a xmlns:p=\"urn:p\"><p:b></p:b></p:a>", kAccepted},
      {"unbound attribute prefix", "<a q:x=\"1\"/>", debug(Kind::InvalidNamespace, "unbound namespace prefix q")},
      {"the xml prefix needs no declaration", "<a xml:lang=\"en\" xml:space=\"preserve\"/>", kAccepted},
      {"the default namespace does not apply to attributes", "<a xmlns=\"urn:x\" xmlns:p=\"urn:x\" p:b=\"1\" b=\"2\"/>",
       kAccepted},
      {"same local name in two namespaces", "<e xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" a:x=\"1\" b:x=\"2\"/>", kAccepted},
      {"duplicate through a declaration on an ancestor",
       "<r xmlns:a=\"urn:x\"><e xmlns:b=\"urn:x\" a:x=\"1\" b:x=\"2\"/></r>", debug(Kind::DuplicateExpandedAttribute)},
      {"xml:x and a prefix bound to the XML namespace cannot meet",
       "<e xmlns:p=\"http://www.w3.org/XML/1998/namespace\" p:x=\"1\" xml:x=\"2\"/>", invalid_declaration},
      {"the same qualified name twice beats the expanded-name check",
       "<e a:x=\"1\" a:x=\"2\" xmlns:a=\"urn:x\"/>",
       reader(Kind::InvalidName, XmlErrorCode::AttributeDuplicate, 11, "a:x")},
      {"duplicate among many attributes",
       "<e xmlns:a=\"u\" xmlns:b=\"u\" a:k1=\"\" a:k2=\"\" a:k3=\"\" a:k4=\"\" a:k5=\"\" a:k6=\"\" a:k7=\"\" a:k8=\"\" "
       "a:k9=\"\" a:k10=\"\" a:k11=\"\" a:k12=\"\" a:k13=\"\" a:k14=\"\" a:k15=\"\" a:k16=\"\" a:k17=\"\" "
       "a:k18=\"\" b:k3=\"\"/>",
       debug(Kind::DuplicateExpandedAttribute)},

      {"xml bound to the XML namespace", "<a xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>", kAccepted},
      {"xml bound elsewhere", "<a xmlns:xml=\"urn:x\"/>", invalid_declaration},
      {"xmlns declared as a prefix", "<a xmlns:xmlns=\"http://www.w3.org/2000/xmlns/\"/>", invalid_declaration},
      {"a prefix bound to the XML namespace", "<a xmlns:p=\"http://www.w3.org/XML/1998/namespace\"/>",
       invalid_declaration},
      {"a prefix bound to the xmlns namespace", "<a xmlns:p=\"http://www.w3.org/2000/xmlns/\"/>", invalid_declaration},
      {"default namespace bound to the XML namespace", "<a xmlns=\"http://www.w3.org/XML/1998/namespace\"/>",
       invalid_declaration},
      {"default namespace bound to the xmlns namespace", "<a xmlns=\"http://www.w3.org/2000/xmlns/\"/>",
       invalid_declaration},
      {"declaration compared after normalisation", "<a xmlns:p=\"http://www.w3.org/XML/1998/&#110;amespace\"/>",
       invalid_declaration},
      {"declarations are checked before the element name", "<1a xmlns:p=\"\"/>", invalid_declaration},
      {"declaration value with an undeclared entity",
       "<p:a xmlns:p=\"urn:&foo;\"/>", reader(Kind::InvalidReference, XmlErrorCode::InvalidReference, 18, "foo")},
      {"declaration value holding <", "<a xmlns:p=\"urn:<\"/>",
       debug(Kind::InvalidReference, "attribute contains a literal less-than sign")},
      {"URI that only looks like the XML namespace", "<a xmlns:p=\"http://www.w3.org/XML/1998/namespace/\"/>",
       kAccepted},
  });
}

// ---------------------------------------------------------------------------
// Errors of the reader and of the attribute syntax

TEST(CheckXmlFragment, ReaderErrors) {
  // The offset points at the start of what is broken, not at the place where reading stopped:
  // <a></a gives byte 3, where the end tag begins. Attribute errors point at the attribute name,
  // or for a missing space at the byte where the next attribute starts, 8 in <a b="1"c="2"/>. In
  // <a b="1/> the open quote swallows the />, so the whole tag is unclosed at byte 0. Syntax
  // errors that have no kind of their own are reported as InvalidName, while processing
  // instructions and declarations keep theirs.
  check_rows({
      {"attribute without =", "<a b/>", reader(Kind::InvalidName, XmlErrorCode::AttributeMissingEquals, 3, "b")},
      {"unquoted attribute value", "<a b=1/>", reader(Kind::InvalidName, XmlErrorCode::AttributeUnquoted, 3, "b")},
      {"attributes without white space between", "<a b=\"1\"c=\"2\"/>",
       reader(Kind::InvalidName, XmlErrorCode::AttributeMissingSpace, 8)},
      {"unclosed attribute value", "<a b=\"1/>", reader(Kind::InvalidName, XmlErrorCode::UnclosedTag, 0)},
      {"end tag without a start tag", "</a>", reader(Kind::InvalidName, XmlErrorCode::EndTagWithoutStart, 0, "a")},
      {"unclosed tag", "<a", reader(Kind::InvalidName, XmlErrorCode::UnclosedTag, 0)},
      {"unclosed end tag", "<a></a", reader(Kind::InvalidName, XmlErrorCode::UnclosedEndTag, 3)},
      {"lone <", "a < b", reader(Kind::InvalidName, XmlErrorCode::ExpectedName, 2)},
      {"unclosed CDATA section", "<a><![CDATA[x", reader(Kind::InvalidName, XmlErrorCode::UnclosedCData, 3)},
      {"invalid <! markup", "<!ELEMENT a ANY>", reader(Kind::InvalidName, XmlErrorCode::InvalidBangMarkup, 0)},
      {"document type without a name", "<!DOCTYPE>", reader(Kind::InvalidName, XmlErrorCode::MissingDocTypeName, 0)},
      {"unclosed document type", "<!DOCTYPE a [", reader(Kind::InvalidName, XmlErrorCode::UnclosedDocType, 0)},
      {"unclosed processing instruction", "<?pi data",
       reader(Kind::InvalidProcessingInstruction, XmlErrorCode::UnclosedProcessingInstruction, 0)},
      {"unclosed XML declaration", "<?xml version=\"1.0\"",
       reader(Kind::InvalidDeclaration, XmlErrorCode::UnclosedDeclaration, 0)},
      {"CDATA, document type and comments are not examined",
       "<!DOCTYPE a [<!ENTITY e \"x\">]><a><![CDATA[&bogus; <x]]><!-- &bogus; --></a>", kAccepted},
  });
}

TEST(CheckXmlFragment, DepthLimit) {
  std::string deep;
  // Opens exactly as many elements as the limit allows and closes none, which is fine because a
  // fragment may end with elements open. The limit itself must still be accepted; only the next
  // level is refused.
  for (std::size_t i = 0; i < kavlo::base::kMaxXmlDepth; ++i) deep += "<a>";
  EXPECT_EQ(check_xml_fragment(deep), std::nullopt);
  // Has to be read before the extra tag is added, since the error is expected at the start of that
  // tag. Each tag takes 3 bytes, so a limit of 4 would give byte 12.
  const std::size_t offset = deep.size();
  deep += "<a>";
  auto got = check_xml_fragment(deep);
  ASSERT_TRUE(got);
  // The detail is the limit written in decimal, so the expected text follows kMaxXmlDepth when
  // that constant changes.
  EXPECT_EQ(debug_string(*got), reader(Kind::InvalidName, XmlErrorCode::DepthLimitExceeded, offset,
                                       std::to_string(kavlo::base::kMaxXmlDepth)));
}

// ---------------------------------------------------------------------------
// XML declarations

TEST(CheckXmlFragment, Declarations) {
  // One message for several faults after the version: an unknown pseudo-attribute, encoding after
  // standalone, a malformed encoding name, or a standalone value other than lower-case yes or no.
  const std::string out_of_order =
      debug(Kind::InvalidDeclaration, "attributes are invalid, duplicated, or out of order");
  // The version is settled first. If it is absent or not in first place, or is 2.0, the reader's
  // error is expected; 1.1 gets its own message, even with a syntax error after it. Beyond the
  // version, syntax wins over order: in foo="1" bar the error is bar at byte 28, and a second
  // encoding is the reader's duplicate at byte 33. Values are compared as written, so UTF&#45;8 is
  // refused although 45 is the hyphen. An encoding name is judged by its form, which is why
  // ISO-8859-1 is accepted.
  check_rows({
      {"version only", "<?xml version=\"1.0\"?><a/>", kAccepted},
      {"version, encoding and standalone", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", kAccepted},
      {"single quotes and extra blanks", "<?xml  version='1.0'\n encoding='utf-8' standalone='no' ?>", kAccepted},
      {"encoding only", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", kAccepted},
      {"standalone only", "<?xml version=\"1.0\" standalone=\"no\"?>", kAccepted},
      {"declaration not at the start is not this check's concern", "<a/><?xml version=\"1.0\"?>", kAccepted},
      {"no pseudo-attributes", "<?xml?>", reader(Kind::InvalidDeclaration, XmlErrorCode::MissingDeclarationVersion, 0)},
      {"encoding first", "<?xml encoding=\"UTF-8\" version=\"1.0\"?>",
       reader(Kind::InvalidDeclaration, XmlErrorCode::MissingDeclarationVersion, 0)},
      {"unknown version", "<?xml version=\"2.0\"?>",
       reader(Kind::InvalidDeclaration, XmlErrorCode::UnknownDeclarationVersion, 15, "2.0")},
      {"pseudo-attribute without a value", "<?xml version=\"1.0\" encoding?>",
       reader(Kind::InvalidDeclaration, XmlErrorCode::AttributeMissingEquals, 20, "encoding")},
      {"encoding written twice", "<?xml version=\"1.0\" encoding=\"a\" encoding=\"b\"?>",
       reader(Kind::InvalidDeclaration, XmlErrorCode::AttributeDuplicate, 33, "encoding")},
      {"syntax error after an order problem", "<?xml version=\"1.0\" foo=\"1\" bar?>",
       reader(Kind::InvalidDeclaration, XmlErrorCode::AttributeMissingEquals, 28, "bar")},
      {"version 1.1 before a syntax error", "<?xml version=\"1.1\" bar?>",
       debug(Kind::InvalidDeclaration, "version must be 1.0")},
      {"unknown pseudo-attribute", "<?xml version=\"1.0\" foo=\"bar\"?>", out_of_order},
      {"encoding after standalone", "<?xml version=\"1.0\" standalone=\"no\" encoding=\"UTF-8\"?>", out_of_order},
      {"encoding starting with a digit", "<?xml version=\"1.0\" encoding=\"8bit\"?>", out_of_order},
      {"empty encoding", "<?xml version=\"1.0\" encoding=\"\"?>", out_of_order},
      {"encoding with a blank", "<?xml version=\"1.0\" encoding=\"UTF 8\"?>", out_of_order},
      {"standalone in upper case", "<?xml version=\"1.0\" standalone=\"YES\"?>", out_of_order},
      {"encoding holding a reference, compared as written", "<?xml version=\"1.0\" encoding=\"UTF&#45;8\"?>",
       out_of_order},
  });
}

// ---------------------------------------------------------------------------
// Processing instructions

TEST(CheckXmlFragment, ProcessingInstructions) {
  // Meant for xml in any mix of cases except all lower case, which is read as a declaration
  // instead. Longer targets such as xmlfoo or xml-stylesheet aren't reserved.
  const std::string reserved = debug(Kind::InvalidProcessingInstruction, "reserved XML target");
  check_rows({
      {"plain target", "<?pi some data?>", kAccepted},
      {"target without data", "<?pi?>", kAccepted},
      {"target with colons", "<?a:b:c data?>", kAccepted},
      {"target starting with a colon", "<?:pi?>", kAccepted},
      {"target starting with xml", "<?xmlfoo?>", kAccepted},
      {"processing instruction inside an element", "<a><?mso-application progid=\"PowerPoint.Show\"?></a>",
       kAccepted},
      {"mixed-case xml target", "<?xMl?>", reserved},
      {"upper-case XML target", "<?XML version=\"1.0\"?>", reserved},
      {"empty target", "<? data?>", debug(Kind::InvalidProcessingInstruction, "name ")},
      {"nothing at all", "<?" "?>", debug(Kind::InvalidProcessingInstruction, "name ")},
      {"target starting with a digit", "<?1pi?>", debug(Kind::InvalidProcessingInstruction, "name 1pi")},
      {"target with a quote in it", "<?xmlversion=\"1.0\"?>",
       debug(Kind::InvalidProcessingInstruction, "name xmlversion=\"1.0\"")},
  });
}

// ---------------------------------------------------------------------------
// Realistic fragments

TEST(CheckXmlFragment, RealisticFragments) {
  // Puts much of what the small rows test into one input: prefixes used on the very tag that
  // declares them, prefixed attributes such as r:embed and mc:Ignorable, references in both
  // attribute values and text, and raw multi-byte characters.
  const std::string_view shape =
      "<p:sp xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
      "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
      "xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" mc:Ignorable=\"a14\">\n"
      "  <p:nvSpPr><p:cNvPr id=\"4\" name=\"Title 3\" descr=\"A &quot;quoted&quot; &amp; escaped text\"/>"
      "<p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr>\n"
      "  <p:spPr><a:xfrm rot=\"5400000\"><a:off x=\"838200\" y=\"365125\"/><a:ext cx=\"10515600\" cy=\"1325563\"/>"
      "</a:xfrm><a:blipFill><a:blip r:embed=\"rId2\"/></a:blipFill></p:spPr>\n"
      "  <mc:AlternateContent><mc:Choice Requires=\"a14\"><a:ln><a:noFill/></a:ln></mc:Choice>"
      "<mc:Fallback/></mc:AlternateContent>\n"
      "  <p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" dirty=\"0\"/>"
      "<a:t>Caf\xC3\xA9 &lt;5&gt; &#x2014; \xF0\x9F\x93\x88</a:t></a:r></a:p></p:txBody>\n"
      "</p:sp>";
  // The line break between the declaration and the root is text outside any element, which a
  // fragment may contain.
  const std::string_view part =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
      "<c:date1904 val=\"0\"/><c:chart><c:autoTitleDeleted val=\"1\"/><c:plotArea><c:layout/></c:plotArea>"
      "<c:legend><c:legendPos val=\"r\"/><c:overlay val=\"0\"/></c:legend></c:chart></c:chartSpace>";
  // Id, Type and Target have no prefix, so they stay outside the default namespace and need no
  // declaration.
  const std::string_view default_namespace =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
      "Target=\"../media/image1.png\"/></Relationships>";
  // In the last row both a: and r: are unbound, yet the error names a, because the element's own
  // prefix is resolved before those of its attributes.
  check_rows({
      {"a shape with a:, r:, p:, mc: and a14: declared on its root", shape, kAccepted},
      {"a whole part with declaration, encoding and standalone", part, kAccepted},
      {"a default namespace with unprefixed attributes", default_namespace, kAccepted},
      {"shape markup whose a: and r: are declared nowhere", "<p:sp xmlns:p=\"urn:p\"><a:blip r:embed=\"rId2\"/></p:sp>",
       debug(Kind::InvalidNamespace, "unbound namespace prefix a")},
  });
}

// ---------------------------------------------------------------------------
// Name classes

TEST(XmlNames, CharacterClasses) {
  // Picks characters at the edges of the ranges, up to U+EFFFF, the last one allowed. The colon
  // counts as a start character here; it is the ncname and qname forms that restrict it. A failure
  // prints the code point as a decimal number.
  for (char32_t c : {U':', U'A', U'z', U'_', U'\u00C0', U'\u00F8', U'\u037F', U'\u200C', U'\u3001', U'\U00010000',
                     U'\U000EFFFF'})
    EXPECT_TRUE(is_name_start_char(c)) << static_cast<unsigned>(c);
  // Hyphen, dot, digits, U+00B7, U+0300 and U+203F may continue a name but not begin one. U+00D7
  // and U+00F7 are gaps between letter ranges, U+037E sits just below the allowed U+037F, and
  // U+F0000 is the first code point past the end.
  for (char32_t c : {U'-', U'.', U'0', U'9', U'\u00B7', U'\u00D7', U'\u00F7', U'\u0300', U'\u037E', U'\u203F',
                     U'\u2000', U'\uFFFE', U'\U000F0000', U' '})
    EXPECT_FALSE(is_name_start_char(c)) << static_cast<unsigned>(c);
  // Some of these are the characters refused as a start above; the letter and the colon show that
  // start characters also count inside a name.
  for (char32_t c : {U'-', U'.', U'0', U'9', U'\u00B7', U'\u0300', U'\u036F', U'\u203F', U'\u2040', U'a', U':'})
    EXPECT_TRUE(is_name_char(c)) << static_cast<unsigned>(c);
  // U+2041 comes directly after the allowed pair U+203F and U+2040, and U+3000 directly before the
  // allowed U+3001, so a range that is one too wide fails here.
  for (char32_t c : {U' ', U'/', U'\u00D7', U'\u037E', U'\u2041', U'\u3000', U'\U000F0000'})
    EXPECT_FALSE(is_name_char(c)) << static_cast<unsigned>(c);
}

TEST(XmlNames, NameForms) {
  struct NameRow {
    std::string_view name;
    // The three forms nest: whatever is an ncname is also a qname, and whatever is a qname is also
    // an xml_name. A new row should keep to that.
    bool xml_name, ncname, qname;
  };
  // The colon makes the difference. An ncname has none, a qname has at most one with a valid
  // ncname on each side, and a plain name may have it anywhere, even alone. So a:1b is a plain
  // name, because 1 may follow a colon inside it, but not a qname, because its second half would
  // begin with a digit. Input that isn't valid UTF-8 fails all three.
  const NameRow rows[] = {
      {"a", true, true, true},
      {"a:b", true, false, true},
      {"a:b:c", true, false, false},
      {":a", true, false, false},
      {"a:", true, false, false},
      {":", true, false, false},
      {"", false, false, false},
      {"1a", false, false, false},
      {"a1-b.c_d", true, true, true},
      {"a:1b", true, false, false},
      {"x\xC3\xA9\xC2\xB7", true, true, true},          // é and middle dot
      {"\xC2\xB7x", false, false, false},               // middle dot cannot start
      {"\xF0\x90\x80\x80:\xE3\x80\x81", true, false, true},  // U+10000 : U+3001
      {"a b", false, false, false},
      {"a\xC3", false, false, false},                   // cut-short UTF-8
      {"a\xED\xA0\x80", false, false, false},           // encoded surrogate
  };
  for (const NameRow& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    // The three checks are independent, so one failing form doesn't hide the result of the others
    // for the same name.
    EXPECT_EQ(is_xml_name(row.name), row.xml_name);
    EXPECT_EQ(is_ncname(row.name), row.ncname);
    EXPECT_EQ(is_qname(row.name), row.qname);
  }
}
