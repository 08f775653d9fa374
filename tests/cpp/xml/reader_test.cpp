/*
 * Drives the XML reader and its helpers over small inputs and compares what they report, byte
 * offsets included, with expected values; later tests add generated documents. The usual path is
 * that a case feeds a Reader, next() is called until Eof or an error, and events are copied into
 * Ev values for comparison. Attribute tests go one step further and walk an AttributeCursor taken
 * from a tag event. Tests share helpers but no mutable state, since each builds its own readers.
 * Offsets count from the first input byte, so a byte-order mark shifts them by three.
 */
#include "xml/reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "random_xml.h"
#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/suspicious_bytes.h"

namespace kavlo::xml {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// An owned copy of an event, which stays valid after the reader and its input are gone. Equality
// covers all four members, so an event with the right text at the wrong offset still fails.
struct Ev {
  EventKind kind;
  std::size_t start;
  std::size_t end;
  std::string raw;
  bool operator==(const Ev&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup when a comparison of Ev values
// fails, so it has to stay in the same namespace as Ev. The range is printed half-open, as in
// [3,5) for two bytes.
void PrintTo(const Ev& e, std::ostream* os) {
  *os << event_kind_name(e.kind) << "[" << e.start << "," << e.end << ") \"" << e.raw << "\"";
}

// Every event of `input` through Eof; a reader error fails the test.
std::vector<Ev> read_all(std::string_view input, ReaderOptions options = {}) {
  Reader r(input, options);
  std::vector<Ev> out;
  // An event other than Eof should cover at least one byte, so n bytes give at most n events and
  // then Eof. The loop allows one call beyond that, and a reader that stops advancing fails the
  // test instead of hanging it.
  for (std::size_t guard = 0; guard <= input.size() + 1; ++guard) {
    auto e = r.next();
    if (!e) {
      // ADD_FAILURE is used because the ASSERT macros need a function returning void. The events
      // read so far still go back to the caller, so its own comparison shows how far the reader
      // got.
      ADD_FAILURE() << "unexpected error: " << e.error().message();
      return out;
    }
    out.push_back({e->kind, e->start, e->end, std::string(e->raw)});
    if (e->kind == EventKind::Eof) return out;
  }
  ADD_FAILURE() << "reader did not reach the end";
  return out;
}

// The first error met while reading `input` to its end.
std::optional<XmlError> first_error(Reader& r) {
  // The reader is taken by reference, so a caller can look at its position and depth after the
  // error. Nothing bounds this loop; it relies on the reader reaching Eof or an error.
  for (;;) {
    auto e = r.next();
    if (!e) return e.error();
    if (e->kind == EventKind::Eof) return std::nullopt;
  }
}

using K = EventKind;

// ---------------------------------------------------------------------------
// Events and their positions

struct EventCase {
  const char* label;
  std::string input;
  std::vector<Ev> events;  // Eof is checked separately
};

TEST(XmlReaderEvents, KindsPositionsAndRawBytes) {
  // Offsets are half-open byte ranges that meet end to end. In "<a>x&amp;y..." the text "x" is 3
  // to 4, the reference 4 to 9 and "y" 9 to 10: a reference splits a text run into separate
  // events, while inside an attribute value it stays part of the tag.
  const std::vector<EventCase> cases = {
      {"start text end", "<a>hi</a>", {{K::StartTag, 0, 3, "<a>"}, {K::Text, 3, 5, "hi"}, {K::EndTag, 5, 9, "</a>"}}},
      {"self-closing", "<a/>", {{K::EmptyTag, 0, 4, "<a/>"}}},
      {"self-closing with blank", "<a />", {{K::EmptyTag, 0, 5, "<a />"}}},
      {"empty pair", "<a></a>", {{K::StartTag, 0, 3, "<a>"}, {K::EndTag, 3, 7, "</a>"}}},
      {"byte-order mark counted", "\xEF\xBB\xBF<a/>", {{K::EmptyTag, 3, 7, "<a/>"}}},
      {"CR LF kept raw",
       "<a>\r\n x\r</a>",
       {{K::StartTag, 0, 3, "<a>"}, {K::Text, 3, 8, "\r\n x\r"}, {K::EndTag, 8, 12, "</a>"}}},
      {"white space text",
       "<a>\n\t <b/>  </a>",
       {{K::StartTag, 0, 3, "<a>"},
        {K::Text, 3, 6, "\n\t "},
        {K::EmptyTag, 6, 10, "<b/>"},
        {K::Text, 10, 12, "  "},
        {K::EndTag, 12, 16, "</a>"}}},
      {"references split out of text",
       "<a>x&amp;y&#10;&#x41;z</a>",
       {{K::StartTag, 0, 3, "<a>"},
        {K::Text, 3, 4, "x"},
        {K::EntityRef, 4, 9, "&amp;"},
        {K::Text, 9, 10, "y"},
        {K::CharRef, 10, 15, "&#10;"},
        {K::CharRef, 15, 21, "&#x41;"},
        {K::Text, 21, 22, "z"},
        {K::EndTag, 22, 26, "</a>"}}},
      {"references kept in attribute values",
       "<a v=\"&amp;&#10;\" w='&lt;'/>",
       {{K::EmptyTag, 0, 28, "<a v=\"&amp;&#10;\" w='&lt;'/>"}}},
      {"> inside quoted values",
       "<a v=\">\" w='a>b'>x</a>",
       {{K::StartTag, 0, 17, "<a v=\">\" w='a>b'>"}, {K::Text, 17, 18, "x"}, {K::EndTag, 18, 22, "</a>"}}},
      {"/> inside a quoted value", "<a v='/>'>", {{K::StartTag, 0, 10, "<a v='/>'>"}}},
      {"end tag with trailing blank", "<a></a >", {{K::StartTag, 0, 3, "<a>"}, {K::EndTag, 3, 8, "</a >"}}},
      {"text with > and quotes", "<a>1 > 0 'q\"</a>",
       {{K::StartTag, 0, 3, "<a>"}, {K::Text, 3, 12, "1 > 0 'q\""}, {K::EndTag, 12, 16, "</a>"}}},
      {"CDATA",
       "<a><![CDATA[<x>&amp;]]></a>",
       {{K::StartTag, 0, 3, "<a>"}, {K::CData, 3, 23, "<![CDATA[<x>&amp;]]>"}, {K::EndTag, 23, 27, "</a>"}}},
      {"comment before root", "<!-- c --><a/>", {{K::Comment, 0, 10, "<!-- c -->"}, {K::EmptyTag, 10, 14, "<a/>"}}},
      {"declaration then stylesheet PI",
       "<?xml version=\"1.0\"?><?xml-stylesheet href=\"s.xsl\"?><a/>",
       {{K::Declaration, 0, 21, "<?xml version=\"1.0\"?>"},
        {K::ProcessingInstruction, 21, 52, "<?xml-stylesheet href=\"s.xsl\"?>"},
        {K::EmptyTag, 52, 56, "<a/>"}}},
      {"DOCTYPE with internal subset, entity not expanded",
       "<!DOCTYPE a [<!ENTITY foo \"bar>\">]><a>&foo;</a>",
       {{K::DocType, 0, 35, "<!DOCTYPE a [<!ENTITY foo \"bar>\">]>"},
        {K::StartTag, 35, 38, "<a>"},
        {K::EntityRef, 38, 43, "&foo;"},
        {K::EndTag, 43, 47, "</a>"}}},
      {"DOCTYPE with external id and comment in subset",
       "<!DOCTYPE a SYSTEM 'x>y' [<!-- ]> -->]><a/>",
       {{K::DocType, 0, 39, "<!DOCTYPE a SYSTEM 'x>y' [<!-- ]> -->]>"}, {K::EmptyTag, 39, 43, "<a/>"}}},
      {"DOCTYPE subset with a lone quote in a PI",
       "<!DOCTYPE a [<?pi don't?>]><a/>",
       {{K::DocType, 0, 27, "<!DOCTYPE a [<?pi don't?>]>"}, {K::EmptyTag, 27, 31, "<a/>"}}},
      {"double hyphen in comment accepted by default", "<!-- a -- b -->", {{K::Comment, 0, 15, "<!-- a -- b -->"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = read_all(c.input);
    // An ASSERT, because back() on an empty vector is undefined; the check has to come before the
    // next line.
    ASSERT_FALSE(got.empty());
    // Eof is an empty event at the input's full length, with a byte-order mark counted. The
    // parentheses around Ev{...} are needed: the preprocessor would otherwise split the macro
    // argument at the commas inside the braces.
    EXPECT_EQ(got.back(), (Ev{K::Eof, c.input.size(), c.input.size(), ""}));
    // Eof is taken off so that the tables need not repeat it in each case.
    got.pop_back();
    EXPECT_EQ(got, c.events);
  }
}

// The expected content is what stands between a token's delimiters, with blanks kept: "</a >" has
// content "a " but name "a". Tokens without a name of their own, such as comments, CDATA and
// DOCTYPE, expect an empty name.
struct PartsCase {
  std::string input;
  EventKind kind;
  std::string content;
  std::string name;
};

TEST(XmlReaderEvents, ContentAndName) {
  const std::vector<PartsCase> cases = {
      {"<a:b x=\"1\">", K::StartTag, "a:b x=\"1\"", "a:b"},
      {"<a x=\"1\" />", K::EmptyTag, "a x=\"1\" ", "a"},
      {"<a/>", K::EmptyTag, "a", "a"},
      {"</a >", K::EndTag, "a ", "a"},
      {"</a\r\n>", K::EndTag, "a\r\n", "a"},
      {"<![CDATA[ x ]]>", K::CData, " x ", ""},
      {"<!--c-->", K::Comment, "c", ""},
      {"<?xml version=\"1.0\"?>", K::Declaration, "xml version=\"1.0\"", "xml"},
      {"<?xml?>", K::Declaration, "xml", "xml"},
      {"<?xml-stylesheet href=\"s\"?>", K::ProcessingInstruction, "xml-stylesheet href=\"s\"", "xml-stylesheet"},
      {"<?pi?>", K::ProcessingInstruction, "pi", "pi"},
      {"<!DOCTYPE a>", K::DocType, " a", ""},
      {"&foo;", K::EntityRef, "foo", "foo"},
      {"&#x41;", K::CharRef, "#x41", "#x41"},
  };
  ReaderOptions lax;
  // Lets the end tags in the table be read alone, with no start tag before them; without it they
  // would be refused as EndTagWithoutStart.
  lax.allow_unmatched_end = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Reader r(c.input, lax);
    auto e = r.next();
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(e->kind, c.kind);
    EXPECT_EQ(e->content, c.content);
    EXPECT_EQ(e->name, c.name);
    if (!c.content.empty()) {
      // Checks that content can be placed in the input, not just that its text is right. find()
      // returns the first occurrence, so a new case must not contain its content text earlier in
      // the input. Empty content is left out because find() would report 0 for it.
      EXPECT_EQ(e->offset_of(e->content), c.input.find(c.content));
    }
  }
}

TEST(XmlReaderEvents, EofRepeatsAndDepthFollowsElements) {
  Reader r("<a><b/><c></c></a>");
  std::vector<std::size_t> depths;
  for (;;) {
    auto e = r.next();
    ASSERT_TRUE(e);
    // Recorded after the call, so the number includes the effect of the event just returned: a
    // start tag already counts itself and an end tag no longer does.
    depths.push_back(r.depth());
    if (e->kind == K::Eof) break;
  }
  // In event order: <a> opens level 1, <b/> leaves it at 1, <c> makes 2, </c> returns to 1, </a>
  // to 0, and Eof stays at 0.
  EXPECT_EQ(depths, (std::vector<std::size_t>{1, 1, 2, 1, 0, 0}));
  for (int i = 0; i < 2; ++i) {
    auto e = r.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, K::Eof);
    // The input is 18 bytes long, and further calls after the end keep returning the same Eof
    // position.
    EXPECT_EQ(e->start, 18u);
  }
}

TEST(XmlReaderEvents, UncheckedEndNamesAndUnmatchedEndsWhenAllowed) {
  ReaderOptions lax;
  lax.check_end_names = false;
  // Both options are needed here. With names unchecked, </b> closes <a>; </c> then finds nothing
  // open and passes because unmatched ends are allowed.
  lax.allow_unmatched_end = true;
  auto got = read_all("<a></b></c>", lax);
  // Two end tags follow the start tag, and Eof makes four; an ASSERT guards the indexing below.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1], (Ev{K::EndTag, 3, 7, "</b>"}));
  EXPECT_EQ(got[2], (Ev{K::EndTag, 7, 11, "</c>"}));
}

// ---------------------------------------------------------------------------
// Errors

struct ErrorCase {
  // One refused input, with its error given both as fields and as the full message, so a change of
  // wording fails here too. The last member has a default, so cases that do not depend on the
  // comment check can leave it out.
  std::string input;
  XmlErrorCode code;
  std::size_t offset;
  std::string message;
  bool check_comments = false;
};

TEST(XmlReaderErrors, CodeOffsetAndMessage) {
  // Offsets mostly name the first byte of the token at fault: in "<a></b>" that is 3, the "<" of
  // the end tag. A missing space before an attribute is placed at the offending byte instead, so
  // "<a='1'/>" reports 2. After a byte-order mark "<a></b>" reports 6.
  const std::vector<ErrorCase> cases = {
      {"<!-- x", XmlErrorCode::UnclosedComment, 0, "syntax error: unclosed comment at byte 0"},
      {"<!-->", XmlErrorCode::UnclosedComment, 0, "syntax error: unclosed comment at byte 0"},
      {"<a><!-", XmlErrorCode::UnclosedComment, 3, "syntax error: unclosed comment at byte 3"},
      {"<a><![CDATA[x]>", XmlErrorCode::UnclosedCData, 3, "syntax error: unclosed CDATA section at byte 3"},
      {"<?pi x?", XmlErrorCode::UnclosedProcessingInstruction, 0,
       "syntax error: unclosed processing instruction at byte 0"},
      {"<?xml version='1.0'", XmlErrorCode::UnclosedDeclaration, 0, "syntax error: unclosed XML declaration at byte 0"},
      {"<!DOCTYPE a [<!ENTITY x 'y'>", XmlErrorCode::UnclosedDocType, 0,
       "syntax error: unclosed document type declaration at byte 0"},
      {"<!DOCTYPE a SYSTEM 'x>", XmlErrorCode::UnclosedDocType, 0,
       "syntax error: unclosed document type declaration at byte 0"},
      {"<!DOCTYPE>", XmlErrorCode::MissingDocTypeName, 0,
       "ill-formed document: document type declaration without a name at byte 0"},
      {"<a x='1'", XmlErrorCode::UnclosedTag, 0, "syntax error: unclosed tag at byte 0"},
      {"<a x='1>", XmlErrorCode::UnclosedTag, 0, "syntax error: unclosed tag at byte 0"},
      {"<a x='1' <b>", XmlErrorCode::UnclosedTag, 0, "syntax error: unclosed tag at byte 0"},
      {"<a>x<", XmlErrorCode::UnclosedTag, 4, "syntax error: unclosed tag at byte 4"},
      {"<a></a", XmlErrorCode::UnclosedEndTag, 3, "syntax error: unclosed end tag at byte 3"},
      {"<a></b>", XmlErrorCode::MismatchedEndTag, 3,
       "ill-formed document: end tag does not match its start tag: expected </a>, found </b> at byte 3"},
      {"<a:b></a>", XmlErrorCode::MismatchedEndTag, 5,
       "ill-formed document: end tag does not match its start tag: expected </a:b>, found </a> at byte 5"},
      {"<a/></a>", XmlErrorCode::EndTagWithoutStart, 4, "ill-formed document: end tag </a> without a start tag at byte 4"},
      {"<!foo>", XmlErrorCode::InvalidBangMarkup, 0, "syntax error: invalid markup after <! at byte 0"},
      {"<!doctype a>", XmlErrorCode::InvalidBangMarkup, 0, "syntax error: invalid markup after <! at byte 0"},
      {"< a>", XmlErrorCode::ExpectedName, 0, "syntax error: expected an element name at byte 0"},
      {"<>", XmlErrorCode::ExpectedName, 0, "syntax error: expected an element name at byte 0"},
      {"<a></>", XmlErrorCode::ExpectedName, 3, "syntax error: expected an element name at byte 3"},
      {"<a></ a>", XmlErrorCode::ExpectedName, 3, "syntax error: expected an element name at byte 3"},
      {"<=/>", XmlErrorCode::ExpectedName, 0, "syntax error: expected an element name at byte 0"},
      // A quote or "=" straight after an element's name: the tag is refused
      // as it is read, not only when its attributes are.
      {"<a\"x\"/>", XmlErrorCode::AttributeMissingSpace, 2,
       "error while parsing attribute: no white space before attribute at byte 2"},
      {"<a='1'/>", XmlErrorCode::AttributeMissingSpace, 2,
       "error while parsing attribute: no white space before attribute at byte 2"},
      {"<r><S\"><b:\"/></r>", XmlErrorCode::AttributeMissingSpace, 5,
       "error while parsing attribute: no white space before attribute at byte 5"},
      {"<a></a b>", XmlErrorCode::InvalidEndTag, 3, "syntax error: unexpected content in end tag </a b> at byte 3"},
      {"<a>&amp</a>", XmlErrorCode::UnclosedReference, 3, "syntax error: unclosed reference at byte 3"},
      {"<a>x&amp", XmlErrorCode::UnclosedReference, 4, "syntax error: unclosed reference at byte 4"},
      {"<a>& b;</a>", XmlErrorCode::UnclosedReference, 3, "syntax error: unclosed reference at byte 3"},
      {"<a>&;</a>", XmlErrorCode::InvalidReference, 3, "ill-formed document: cannot resolve reference &; at byte 3"},
      {"\xEF\xBB\xBF<a></b>", XmlErrorCode::MismatchedEndTag, 6,
       "ill-formed document: end tag does not match its start tag: expected </a>, found </b> at byte 6"},
      {"<!-- a -- b -->", XmlErrorCode::InvalidComment, 0, "ill-formed document: comment contains -- at byte 0", true},
      {"<!-- a --->", XmlErrorCode::InvalidComment, 0, "ill-formed document: comment contains -- at byte 0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    ReaderOptions options;
    // The check for "--" inside comments is off unless asked for; the events table above reads the
    // same "<!-- a -- b -->" without an error.
    options.check_comments = c.check_comments;
    Reader r(c.input, options);
    auto err = first_error(r);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->code, c.code);
    EXPECT_EQ(err->offset, c.offset);
    EXPECT_EQ(err->message(), c.message);
  }
}

TEST(XmlReaderErrors, CallingAgainRepeatsTheError) {
  ReaderOptions shallow;
  // With one level allowed, the second start tag in "<a><b>" is refused. This adds the depth limit
  // to the kinds of error whose repetition is tested.
  shallow.max_depth = 1;
  const std::vector<std::pair<std::string, ReaderOptions>> inputs = {
      {"<a><!-- x", {}}, {"<a></b>", {}}, {"<a>&amp", {}}, {"<a><b>", shallow}, {"<a>x</a></a>", {}}};
  for (const auto& [input, options] : inputs) {
    SCOPED_TRACE(input);
    Reader r(input, options);
    auto first = first_error(r);
    ASSERT_TRUE(first.has_value());
    // Taken after the first error, as the state that must hold from then on. A failing call that
    // moved the position or popped an element would make a later call report something else.
    const std::size_t pos = r.position(), depth = r.depth();
    for (int i = 0; i < 3; ++i) {
      auto again = r.next();
      // Calling next() again does not resume after the bad token: the result is an error again,
      // with the same code and offset.
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error().code, first->code);
      EXPECT_EQ(again.error().offset, first->offset);
      EXPECT_EQ(r.position(), pos);
      EXPECT_EQ(r.depth(), depth);
    }
  }
}

// ---------------------------------------------------------------------------
// Attributes

struct AttrErrorCase {
  // A tag that the reader itself accepts but whose attributes are wrong. The error comes from the
  // cursor, not from next().
  std::string tag;
  XmlErrorCode code;
  std::size_t offset;
  std::string message;
};

TEST(XmlReaderAttributes, Errors) {
  const std::vector<AttrErrorCase> cases = {
      {"<a x>", XmlErrorCode::AttributeMissingEquals, 3, "error while parsing attribute: attribute x has no = at byte 3"},
      {"<a x y='1'/>", XmlErrorCode::AttributeMissingEquals, 3,
       "error while parsing attribute: attribute x has no = at byte 3"},
      {"<a x=1>", XmlErrorCode::AttributeUnquoted, 3,
       "error while parsing attribute: value of attribute x is not quoted at byte 3"},
      {"<a x=\"1\" x='2'>", XmlErrorCode::AttributeDuplicate, 9,
       "error while parsing attribute: duplicate attribute x at byte 9"},
      {"<a xmlns:p='u' xmlns:p='v'/>", XmlErrorCode::AttributeDuplicate, 15,
       "error while parsing attribute: duplicate attribute xmlns:p at byte 15"},
      {"<a x=\"1\"y=\"2\">", XmlErrorCode::AttributeMissingSpace, 8,
       "error while parsing attribute: no white space before attribute at byte 8"},
      {"<a =\"1\">", XmlErrorCode::AttributeExpectedName, 3,
       "error while parsing attribute: expected an attribute name at byte 3"},
      {"\xEF\xBB\xBF<a x>", XmlErrorCode::AttributeMissingEquals, 6,
       "error while parsing attribute: attribute x has no = at byte 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    Reader r(c.tag);
    auto e = r.next();
    // The tag has to be read without an error first. The reader refuses a quote or "=" right after
    // the element name, but a missing space between two attributes, as in x="1"y="2", is found
    // only when the attributes are walked.
    ASSERT_TRUE(e) << e.error().message();
    ASSERT_TRUE(e->is_element());
    AttributeCursor cursor = e->attributes();
    std::optional<XmlError> err;
    // A cursor step has three outcomes: an error, an empty optional at the end of the tag, or an
    // attribute. The count of ten is more than any of these tags holds and stops a cursor that
    // does not advance.
    for (int guard = 0; guard < 10 && !err; ++guard) {
      auto a = cursor.next();
      if (!a) err = a.error();
      else if (!*a) break;
    }
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->code, c.code);
    // The offset is relative to the whole input, not to the tag. With a byte-order mark in front,
    // the x of "<a x>" is at 3 + 3 = 6.
    EXPECT_EQ(err->offset, c.offset);
    EXPECT_EQ(err->message(), c.message);
    EXPECT_EQ(err->family(), XmlErrorFamily::Attribute);
    // After an error the cursor is exhausted.
    auto after = cursor.next();
    // This differs from the reader, which repeats its error: the cursor reports a normal end, so a
    // caller that ignores the error sees the attribute list as finished.
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->has_value());
  }
}

TEST(XmlReaderAttributes, UnclosedValueSeenByACursorOverRawBytes) {
  const std::string tag = " x='1";
  // The cursor is built directly because the reader refuses such input before a cursor exists: "<a
  // x='1>" is an UnclosedTag in the table above. The second argument is the start that offsets are
  // measured from, so the x after the blank is at byte 1.
  AttributeCursor cursor(tag, tag.data(), true);
  auto a = cursor.next();
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().code, XmlErrorCode::AttributeUnclosed);
  EXPECT_EQ(a.error().message(), "error while parsing attribute: value of attribute x is not closed at byte 1");
}

// How many attributes a cursor yields before its end or its first error,
// and that error.
std::pair<int, std::optional<XmlError>> count_attributes(AttributeCursor cursor) {
  // The cursor parameter is a copy, so the caller's own cursor stays where it was. The attribute
  // that causes the error is not counted: a repeat after 40 distinct names gives 40.
  int count = 0;
  for (;;) {
    auto a = cursor.next();
    if (!a) return {count, a.error()};
    if (!*a) return {count, std::nullopt};
    ++count;
  }
}

// Collects the attributes of an event, failing the test on an error but returning what was read
// before it. The flag is handed to attributes() and decides whether a repeated name is an error.
std::vector<Attribute> all_attributes(const Event& e, bool check) {
  std::vector<Attribute> out;
  AttributeCursor cursor = e.attributes(check);
  for (;;) {
    auto a = cursor.next();
    if (!a) {
      ADD_FAILURE() << a.error().message();
      return out;
    }
    if (!*a) return out;
    out.push_back(**a);
  }
}

TEST(XmlReaderAttributes, NamesValuesQuotesAndRawInSourceOrder) {
  const std::string input = "<p:a  x = '1' r:id=\"a>b\"\n\ty=\"&amp;\" />";
  Reader r(input);
  auto e = r.next();
  ASSERT_TRUE(e);
  auto attrs = all_attributes(*e, true);
  ASSERT_EQ(attrs.size(), 3u);
  EXPECT_EQ(attrs[0].name, "x");
  EXPECT_EQ(attrs[0].value, "1");
  EXPECT_EQ(attrs[0].quote, '\'');
  // The raw text runs from the name to the closing quote, with the blanks around "=" kept, so the
  // source form of an attribute can be recovered.
  EXPECT_EQ(attrs[0].raw, "x = '1'");
  EXPECT_EQ(attrs[1].name, "r:id");
  EXPECT_EQ(attrs[1].value, "a>b");
  EXPECT_EQ(attrs[1].quote, '"');
  // An offset can be computed only if the value is a view into the input, so this also shows that
  // the cursor did not copy it.
  EXPECT_EQ(e->offset_of(attrs[1].value), input.find("a>b"));
  EXPECT_EQ(attrs[2].name, "y");
  // The cursor leaves references as written; decoding is a separate step, done by
  // decode_attribute_value.
  EXPECT_EQ(attrs[2].value, "&amp;");
}

TEST(XmlReaderAttributes, DuplicateCheckCanBeSwitchedOff) {
  Reader r("<a x='1' x='2'/>");
  auto e = r.next();
  ASSERT_TRUE(e);
  // With the check off, both attributes named x come back in source order, and choosing between
  // them is left to the caller.
  auto attrs = all_attributes(*e, false);
  ASSERT_EQ(attrs.size(), 2u);
  EXPECT_EQ(attrs[0].value, "1");
  EXPECT_EQ(attrs[1].value, "2");
}

// The names seen are kept in a few places as a tag grows (inside the
// cursor, then a list, then a hash set): a repeat of any earlier name is
// found wherever the two fall, and distinct names pass.
TEST(XmlReaderAttributes, DuplicateFoundAcrossTheNameStores) {
  struct Case {
    int names;   // distinct names before the last
    int repeat;  // the one the last repeats, or -1 for a new name
  };
  // The counts sit on both sides of 8 and 32, where the kept names move to another store. {9, 8}
  // repeats the first name past the eighth, {33, 8} a name from before the second change, and the
  // -1 cases confirm that a new name is not mistaken for an old one.
  const Case cases[] = {{1, 0},  {2, 1},  {8, 0},   {8, 7},   {9, 8},   {9, 0},   {20, 7},  {20, 8},
                        {20, 19}, {31, 30}, {32, 0},  {32, 31}, {33, 8},  {33, 32}, {40, 5},  {40, 35},
                        {8, -1}, {9, -1}, {32, -1}, {33, -1}, {40, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.names) + " names, repeating " + std::to_string(c.repeat));
    std::string tag = "<a";
    for (int i = 0; i < c.names; ++i) tag += " n" + std::to_string(i) + "='v'";
    // The tag now ends where the next blank will go, so one more byte is the start of the last
    // name. For {1, 0} the tag is "<a n0='v'", nine bytes long, and the repeat starts at 10.
    const std::size_t last_at = tag.size() + 1;
    // A further attribute z follows the one under test, so a pass also shows that the walk goes on
    // after a new name.
    tag += " n" + std::to_string(c.repeat < 0 ? c.names : c.repeat) + "='w' z='1'/>";
    Reader r(tag);
    auto e = r.next();
    ASSERT_TRUE(e);
    const auto [count, err] = count_attributes(e->attributes());
    if (c.repeat < 0) {
      EXPECT_FALSE(err.has_value());
      // The distinct names, the new last name and z.
      EXPECT_EQ(count, c.names + 2);
      continue;
    }
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->code, XmlErrorCode::AttributeDuplicate);
    EXPECT_EQ(err->offset, last_at);
    EXPECT_EQ(count, c.names);
  }
}

// The table of many names tells a name from another that it begins or
// that begins it, whatever white space stands before the "=".
TEST(XmlReaderAttributes, ManyNamesWithSpacesAndSharedPrefixes) {
  struct Case {
    const char* last;  // the name of the last attribute
    bool duplicate;
  };
  // Forty names run from n0 to n39. "n" and "n100" share bytes with stored names without being
  // equal to one, so a lookup that compared just the shorter length would report them wrongly.
  const Case cases[] = {{"n1", true}, {"n1x", false}, {"n", false}, {"n10", true}, {"n100", false},
                        {"n1000", false}, {"m1", false}, {"n39", true}, {"n40", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    std::string tag = "<a";
    const char* spaces[] = {"", " ", "\t", "\r\n "};
    // Cycles through four kinds of white space on either side of "=". For i = 1 this writes " n1
    // =\t'v'", with a blank before and a tab after, so a stored name must not take in the space
    // that follows it.
    for (int i = 0; i < 40; ++i) tag += std::string(" n") + std::to_string(i) + spaces[i % 4] + "=" + spaces[(i + 1) % 4] + "'v'";
    tag += std::string(" ") + c.last + " ='w'/>";
    Reader r(tag);
    auto e = r.next();
    ASSERT_TRUE(e);
    const auto [count, err] = count_attributes(e->attributes());
    EXPECT_EQ(err.has_value(), c.duplicate);
    if (err) {
      EXPECT_EQ(err->code, XmlErrorCode::AttributeDuplicate);
    }
    // A duplicate stops the count at the 40 names before it; a new name is counted as the 41st.
    EXPECT_EQ(count, c.duplicate ? 40 : 41);
  }
}

TEST(XmlReaderAttributes, DuplicateFoundAmongManyAttributes) {
  // Past a few dozen names the check changes strategy, and its table grows
  // several times over thousands of names: a repeat of any of them is found.
  struct Case {
    int names;
    int dup_at;
  };
  // Repeats early, middle and last names, and both neighbours 63 and 64, so that a name lost or
  // misplaced while the table grows would go unnoticed in fewer places.
  for (const Case c : {Case{300, 3}, Case{300, 40}, Case{300, 200}, Case{5000, 0}, Case{5000, 63}, Case{5000, 64},
                       Case{5000, 2048}, Case{5000, 4999}}) {
    const int dup_at = c.dup_at;
    std::string tag = "<a";
    for (int i = 0; i < c.names; ++i) tag += " n" + std::to_string(i) + "='v'";
    tag += " n" + std::to_string(dup_at) + "='w'/>";
    Reader r(tag);
    auto e = r.next();
    ASSERT_TRUE(e);
    const auto [count, err] = count_attributes(e->attributes());
    ASSERT_TRUE(err.has_value()) << dup_at;
    EXPECT_EQ(err->code, XmlErrorCode::AttributeDuplicate);
    // The detail holds just the repeated name; the words around it come from message().
    EXPECT_EQ(err->detail, "n" + std::to_string(dup_at));
    EXPECT_EQ(count, c.names);
  }
}

TEST(XmlReaderAttributes, ManyDistinctAttributesPass) {
  std::string tag = "<a";
  // Pairs such as n12 and m12 differ in their first letter only, which gives 10000 distinct names
  // with much in common. It is the counterpart of the test above: no false duplicate may appear at
  // this size.
  for (int i = 0; i < 5000; ++i) tag += " n" + std::to_string(i) + "='v' m" + std::to_string(i) + "='v'";
  tag += "/>";
  Reader r(tag);
  auto e = r.next();
  ASSERT_TRUE(e);
  AttributeCursor cursor = e->attributes();
  int count = 0;
  for (;;) {
    auto a = cursor.next();
    ASSERT_TRUE(a) << a.error().detail;
    if (!*a) break;
    ++count;
  }
  EXPECT_EQ(count, 10000);
}

// Either a version or an error message is expected: when version is empty, message is compared
// instead.
struct DeclCase {
  std::string input;
  std::optional<std::string> version;
  std::string message;  // when no version
};

TEST(XmlReaderAttributes, DeclarationVersion) {
  // The version has to be the first item, so a declaration that starts with encoding counts as
  // having none. An unknown version is reported at its value, byte 15 in <?xml version="2.0"?>, an
  // unquoted one at the name, byte 6.
  const std::vector<DeclCase> cases = {
      {"<?xml version=\"1.0\"?>", "1.0", ""},
      {"<?xml version='1.1' encoding='UTF-8'?>", "1.1", ""},
      {"<?xml version = \"1.0\" ?>", "1.0", ""},
      {"<?xml?>", std::nullopt, "ill-formed document: XML declaration without version at byte 0"},
      {"<?xml encoding=\"UTF-8\" version=\"1.0\"?>", std::nullopt,
       "ill-formed document: XML declaration without version at byte 0"},
      {"<?xml version=\"2.0\"?>", std::nullopt, "ill-formed document: unknown XML version 2.0 at byte 15"},
      {"<?xml version=1.0?>", std::nullopt,
       "error while parsing attribute: value of attribute version is not quoted at byte 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Reader r(c.input);
    auto e = r.next();
    // The reader passes all of these declarations as events, even "<?xml?>"; it is
    // declaration_version that judges them.
    ASSERT_TRUE(e);
    ASSERT_EQ(e->kind, K::Declaration);
    auto v = declaration_version(*e);
    if (c.version) {
      ASSERT_TRUE(v) << v.error().message();
      EXPECT_EQ(*v, *c.version);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().message(), c.message);
    }
  }
}

// ---------------------------------------------------------------------------
// Value decoding and references

struct DecodeCase {
  std::string raw;
  ValueMode mode;
  std::string expected;
};

TEST(XmlReaderValues, DecodeModes) {
  using M = ValueMode;
  // In the Normalize modes a literal tab becomes a space and CR LF becomes one space, so "\t\r\n"
  // gives two, while a tab or line feed written as a reference stays itself. Normalize11 also
  // turns U+0085 and U+2028 into spaces and takes CR with U+0085 as one line end. Literals are
  // split before "b" because a hex escape would take that letter as another digit.
  const std::vector<DecodeCase> cases = {
      {"a&amp;b\t\r\nc", M::Raw, "a&amp;b\t\r\nc"},
      {"a&amp;b\t\r\nc", M::Unescape, "a&b\t\r\nc"},
      {"a&amp;b\t\r\nc", M::Normalize10, "a&b  c"},
      {"a&amp;b\t\r\nc", M::Normalize11, "a&b  c"},
      {"&lt;&gt;&apos;&quot;&#65;&#x42;&#x1F600;", M::Unescape, "<>'\"AB\xF0\x9F\x98\x80"},
      {"x&#10;&#9;&#13;y", M::Normalize10, "x\n\t\ry"},
      {"x&#xA;&#xD;&#xa;y", M::Normalize11, "x\n\r\ny"},
      {"a\rb", M::Normalize10, "a b"},
      {"a\r\r\nb", M::Normalize10, "a  b"},
      {"a\n\rb", M::Normalize10, "a  b"},
      {"  lead  ", M::Normalize10, "  lead  "},
      {"a\xC2\x85" "b", M::Normalize10, "a\xC2\x85" "b"},
      {"a\xC2\x85" "b", M::Normalize11, "a b"},
      {"a\xE2\x80\xA8" "b", M::Normalize11, "a b"},
      {"a\r\xC2\x85" "b", M::Normalize11, "a b"},
      {"a\r\xC2\x85" "b", M::Normalize10, "a \xC2\x85" "b"},
      {"\xC3\xA9", M::Normalize11, "\xC3\xA9"},
      {"", M::Normalize10, ""},
      // Plain bytes before the first that needs work are kept as they are.
      {"plain value", M::Normalize10, "plain value"},
      {"plain\ttab", M::Unescape, "plain\ttab"},
      {"plain then\ttab", M::Normalize10, "plain then tab"},
      {"plain then &amp; more", M::Unescape, "plain then & more"},
      {"plain\xC2\xA0kept", M::Normalize11, "plain\xC2\xA0kept"},
      {"plain\xE2\x82\xACkept\xC2\x85", M::Normalize11, "plain\xE2\x82\xACkept "},
      {"&amp;", M::Normalize10, "&"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw + " mode " + std::to_string(static_cast<int>(c.mode)));
    auto v = decode_attribute_value(c.raw, c.mode);
    ASSERT_TRUE(v) << v.error().message();
    EXPECT_EQ(*v, c.expected);
    // The view form gives the same text whatever the scratch held before,
    // a plain value as the raw bytes themselves.
    std::string scratch = "held before";
    // The result may be a view of the raw value, so c.raw and scratch both have to outlive it. The
    // scratch starts with unrelated text to show that old content does not leak into the result.
    auto view = decode_attribute_view(c.raw, c.mode, scratch);
    ASSERT_TRUE(view) << view.error().message();
    EXPECT_EQ(*view, c.expected);
    // is_plain_value is not told the mode, so a value it accepts must come back unchanged in
    // whichever mode the case names. Comparing the pointers shows that no copy was made.
    if (is_plain_value(c.raw)) {
      EXPECT_EQ(view->data(), c.raw.data());
    }
  }
}

TEST(XmlReaderValues, DecodeErrorsCarryTheInputOffset) {
  // Decoding starts at input offset 10, passed below, so the reported byte is 10 plus the index in
  // the value: the "&" of "a&nbsp;" is at 1 and gives 11. A cut-off UTF-8 sequence is reported at
  // its first byte. Raw mode resolves nothing but still checks the encoding.
  const std::vector<std::tuple<std::string, ValueMode, std::string>> cases = {
      {"a&nbsp;", ValueMode::Unescape, "ill-formed document: cannot resolve reference &nbsp; at byte 11"},
      {"a&#0;", ValueMode::Normalize10, "ill-formed document: cannot resolve reference &#0; at byte 11"},
      {"a&#8;", ValueMode::Normalize10, "ill-formed document: cannot resolve reference &#8; at byte 11"},
      {"ab&amp", ValueMode::Normalize10, "syntax error: unclosed reference at byte 12"},
      {"ab\xFF", ValueMode::Raw, "ill-formed document: invalid UTF-8 at byte 12"},
      {"ab\xE2\x82", ValueMode::Normalize10, "ill-formed document: invalid UTF-8 at byte 12"},
  };
  for (const auto& [raw, mode, message] : cases) {
    SCOPED_TRACE(raw);
    auto v = decode_attribute_value(raw, mode, 10);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message(), message);
    std::string scratch;
    auto view = decode_attribute_view(raw, mode, scratch, 10);
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error().message(), message);
  }
}

TEST(XmlReaderValues, ResolveReference) {
  // Names are what stands between "&" and ";". 1114111 is U+10FFFF, the highest code point, and
  // x110000 is one above it. 99999999999 does not fit in 32 bits and must be refused too.
  // Surrogates are not characters, the x must be lower case, and entity names are case-sensitive.
  const std::vector<std::pair<std::string, std::optional<char32_t>>> cases = {
      {"amp", U'&'},         {"lt", U'<'},           {"gt", U'>'},         {"apos", U'\''},
      {"quot", U'"'},        {"#65", U'A'},          {"#x41", U'A'},       {"#x00041", U'A'},
      {"#xe9", U'\u00e9'},   {"#x1F600", U'\U0001F600'}, {"#1114111", U'\U0010FFFF'},
      {"#x110000", std::nullopt}, {"#99999999999", std::nullopt}, {"#0", std::nullopt},
      // Characters a document cannot hold: C0 controls but tab, line feed and
      // carriage return, and the two non-characters at the end of the BMP.
      {"#8", std::nullopt}, {"#x1F", std::nullopt}, {"#xFFFE", std::nullopt}, {"#xFFFF", std::nullopt},
      {"#9", U'\t'}, {"#xD", U'\r'}, {"#xFFFD", U'\uFFFD'},
      {"#xD800", std::nullopt},   {"#xDFFF", std::nullopt},        {"#X41", std::nullopt},
      {"#x", std::nullopt},       {"#", std::nullopt},             {"", std::nullopt},
      {"#12a", std::nullopt},     {"#xG", std::nullopt},           {"nbsp", std::nullopt},
      {"AMP", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(resolve_reference(name), expected);
  }
}

TEST(XmlReaderValues, NormalizeLineEnds) {
  EXPECT_EQ(normalize_line_ends("a\r\nb\rc\nd"), "a\nb\nc\nd");
  // CR LF counts as one line end and a lone CR as another, so these five bytes are CR, CR LF, LF
  // and CR: four line ends.
  EXPECT_EQ(normalize_line_ends("\r\r\n\n\r"), "\n\n\n\n");
  EXPECT_EQ(normalize_line_ends(""), "");
}

// ---------------------------------------------------------------------------
// Limits

TEST(XmlReaderLimits, DepthLimitNamesTheLimit) {
  ReaderOptions options;
  // Two levels suffice for <a><b>, and <c/> inside them is accepted because it opens none. The
  // result of read_all is not needed, since it fails the test by itself on an error.
  options.max_depth = 2;
  // Self-closing elements do not open a level.
  read_all("<a><b><c/></b><b/></a>", options);

  // The third start tag goes one level too deep. It is refused at its own "<", byte 6, after the
  // two before it were read.
  Reader r("<a><b><c>", options);
  auto err = first_error(r);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->code, XmlErrorCode::DepthLimitExceeded);
  EXPECT_EQ(err->offset, 6u);
  EXPECT_EQ(err->message(), "ill-formed document: nesting deeper than the limit of 2 elements at byte 6");
}

TEST(XmlReaderLimits, DefaultDepthLimit) {
  std::string deep;
  for (std::size_t i = 0; i < base::kMaxXmlDepth; ++i) deep += "<a>";
  Reader ok(deep);
  // Elements still open at the end of the input are not an error for the reader, so a run of start
  // tags alone is enough to reach the limit.
  EXPECT_FALSE(first_error(ok).has_value());
  // The reader named ok has finished by now. Appending may move the string's bytes, so it must not
  // be used after this line.
  deep += "<a>";
  Reader over(deep);
  auto err = first_error(over);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->code, XmlErrorCode::DepthLimitExceeded);
  // Each "<a>" takes three bytes, so the first tag over the limit starts at three times the limit.
  EXPECT_EQ(err->offset, 3 * base::kMaxXmlDepth);
}

// The limit member is there for the message only; the limits in force come from the options passed
// to expect_token_limits. Its default of 16 must match the options that a table is run with.
struct TokenCase {
  const char* label;
  std::string input;
  std::optional<std::size_t> error_at;  // nothing: reads to the end
  std::size_t limit = 16;               // the limit the error names
};

// Reads each case under `options`: to the end, or refused at its offset
// with the token limit error naming its limit.
void expect_token_limits(const std::vector<TokenCase>& cases, const ReaderOptions& options) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Reader r(c.input, options);
    auto err = first_error(r);
    // Cases without an error offset are read through to Eof, which also shows that the tokens
    // around the long one pass.
    if (!c.error_at) {
      EXPECT_FALSE(err.has_value()) << err->message();
      continue;
    }
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->code, XmlErrorCode::TokenLimitExceeded);
    EXPECT_EQ(err->offset, *c.error_at);
    EXPECT_EQ(err->message(), "ill-formed document: token longer than the limit of " + std::to_string(c.limit) +
                                  " bytes at byte " + std::to_string(*c.error_at));
  }
}

TEST(XmlReaderLimits, TokenLimitAtAndOverTheLimit) {
  const std::string x15(15, 'x'), x16(16, 'x'), x17(17, 'x');
  // The limit covers the whole token, markup included. An attribute value at the limit is 6 bytes
  // of <a v=" plus 7 plus 3 of "/>, which makes 16. Tokens inside <r> are refused at offset 3, and
  // one that is cut off by the end of the input gets the limit error, not an unclosed one.
  const std::vector<TokenCase> cases = {
      {"text at limit", "<r>" + x16 + "</r>", std::nullopt},
      {"text over", "<r>" + x17 + "</r>", 3},
      {"text over at the end of input", "<r>" + x17, 3},
      {"element name at limit", "<" + std::string(13, 'n') + "/>", std::nullopt},
      {"element name over", "<" + std::string(14, 'n') + "/>", 0},
      {"element name over, no end", "<" + x17, 0},
      {"attribute value at limit", "<a v=\"" + std::string(7, 'v') + "\"/>", std::nullopt},
      {"attribute value over", "<a v=\"" + std::string(8, 'v') + "\"/>", 0},
      {"end tag at limit", "<r></r" + std::string(12, ' ') + ">", std::nullopt},
      {"end tag over", "<r></r" + std::string(13, ' ') + ">", 3},
      {"comment at limit", "<!--" + std::string(9, 'c') + "-->", std::nullopt},
      {"comment over", "<!--" + std::string(10, 'c') + "-->", 0},
      {"CDATA at limit", "<r><![CDATA[" + std::string(4, 'c') + "]]></r>", std::nullopt},
      {"CDATA over", "<r><![CDATA[" + std::string(5, 'c') + "]]></r>", 3},
      {"PI at limit", "<?pi " + std::string(9, 'p') + "?>", std::nullopt},
      {"PI over", "<?pi " + std::string(10, 'p') + "?>", 0},
      {"DOCTYPE at limit", "<!DOCTYPE " + std::string(5, 'd') + ">", std::nullopt},
      {"DOCTYPE over", "<!DOCTYPE " + std::string(6, 'd') + ">", 0},
      {"DOCTYPE subset over", "<!DOCTYPE d [<!ENTITY e 'x'>]>", 0},
      {"reference at limit", "<r>&" + std::string(14, 'e') + ";</r>", std::nullopt},
      {"reference over", "<r>&" + std::string(15, 'e') + ";</r>", 3},
  };
  ReaderOptions options;
  options.max_token_bytes = 16;
  // Text has its own limit, so it is set to the same 16 here to let one table cover text and the
  // other tokens.
  options.max_text_bytes = 16;
  expect_token_limits(cases, options);
}

// Character data has a bound of its own, above the one of the other tokens:
// a text run may be as long as a part, so that any text written reads back.
TEST(XmlReaderLimits, TextRunsToItsOwnLimitPastTheTokenLimit) {
  // With 16 bytes for tokens and 64 for text, 40 bytes of text pass while 20 in a value, a comment
  // or a CDATA section do not. CDATA therefore counts as a token here although it holds character
  // data. The text errors name 64, the others 16.
  const std::vector<TokenCase> cases = {
      {"text past the token limit", "<r>" + std::string(40, 'x') + "</r>", std::nullopt},
      {"text at the text limit", "<r>" + std::string(64, 'x') + "</r>", std::nullopt},
      {"text over the text limit", "<r>" + std::string(65, 'x') + "</r>", 3, 64},
      {"text over the text limit at the end of input", "<r>" + std::string(65, 'x'), 3, 64},
      {"attribute value past the token limit", "<a v=\"" + std::string(20, 'v') + "\"/>", 0},
      {"CDATA past the token limit", "<r><![CDATA[" + std::string(20, 'c') + "]]></r>", 3},
      {"comment past the token limit", "<!--" + std::string(20, 'c') + "-->", 0},
  };
  ReaderOptions options;
  options.max_token_bytes = 16;
  options.max_text_bytes = 64;
  expect_token_limits(cases, options);
  // By default a text run may fill a whole part.
  EXPECT_GE(ReaderOptions{}.max_text_bytes, base::kPresentationMaxPartBytes);
  // If the two defaults became equal, long text would be bound by the limit meant for tags and
  // comments.
  EXPECT_LT(ReaderOptions{}.max_token_bytes, ReaderOptions{}.max_text_bytes);
}

TEST(XmlReaderLimits, HugeAttributeValueWithDefaultOptions) {
  std::string input = "<a v=\"";
  // 100 MiB of value in one tag, under default options. The tag is otherwise well formed, so the
  // size alone has to cause the refusal, and the error is placed at the tag's start.
  input.append(std::size_t{100} << 20, 'v');
  input += "\"/>";
  Reader r(input);
  auto e = r.next();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().code, XmlErrorCode::TokenLimitExceeded);
  EXPECT_EQ(e.error().offset, 0u);
  EXPECT_EQ(e.error().message(),
            "ill-formed document: token longer than the limit of " + std::to_string(base::kMaxXmlTokenBytes) +
                " bytes at byte 0");
}

// ---------------------------------------------------------------------------
// Second cursors and skipping

std::vector<Ev> drain(Reader& r) {
  // Reads from wherever the reader stands, unlike read_all, which starts a new one. The caller's
  // reader is left at Eof, so its depth can be checked afterwards.
  std::vector<Ev> out;
  for (;;) {
    auto e = r.next();
    if (!e) {
      ADD_FAILURE() << e.error().message();
      return out;
    }
    out.push_back({e->kind, e->start, e->end, std::string(e->raw)});
    if (e->kind == K::Eof) return out;
  }
}

TEST(XmlReaderFork, ForkIsIndependent) {
  const std::string input = "<r><a>1</a><b/></r>";
  Reader r(input);
  ASSERT_TRUE(r.next());
  ASSERT_TRUE(r.next());  // <a>
  // The fork is taken with <r> and <a> open, so it has to carry both names to match the end tags
  // that follow.
  Reader f = r.fork();
  EXPECT_EQ(f.position(), r.position());
  EXPECT_EQ(f.depth(), 2u);

  auto from_fork = drain(f);
  EXPECT_EQ(f.depth(), 0u);
  // The original has not moved.
  EXPECT_EQ(r.position(), 6u);
  EXPECT_EQ(r.depth(), 2u);
  // Taken at byte 6, before the original is drained. It tests the other direction: moving the
  // original must not move a fork.
  Reader g = r.fork();
  auto from_original = drain(r);
  EXPECT_EQ(from_original, from_fork);
  ASSERT_FALSE(from_fork.empty());
  EXPECT_EQ(from_fork.front(), (Ev{K::Text, 6, 7, "1"}));
  // Moving the original did not move a fork taken before.
  auto e = g.next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->start, 6u);
}

// Readers copied or assigned at every depth, below and past the names a
// reader keeps inside itself: each copy closes the same elements by name,
// catches the same mismatch and is not moved by the original.
TEST(XmlReaderFork, CopiesAtEveryDepthCloseTheirOwnElements) {
  // The depths include 15, 16 and 17, around the number of open names a reader keeps inside
  // itself, and 33 and 70 well past it.
  for (std::size_t depth : {1u, 2u, 15u, 16u, 17u, 33u, 70u}) {
    std::string input, closing;
    for (std::size_t i = 0; i < depth; ++i) {
      input += "<e" + std::to_string(i) + ">";
      // Each end tag goes in front of the earlier ones, so the innermost element closes first:
      // depth 2 gives "</e1></e0>".
      closing = "</e" + std::to_string(i) + ">" + closing;
    }
    const std::string text = input + closing;
    for (std::size_t at = 0; at <= depth; ++at) {
      Reader r(text);
      for (std::size_t i = 0; i < at; ++i) ASSERT_TRUE(r.next());
      Reader copy = r;
      // The copy is made with "at" elements open, from none up to the full depth.
      Reader assigned("<x><y><z>");
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(assigned.next());
      // The target already has three open elements over other input. Assignment has to replace
      // them, or its depth and later end-tag matches would be wrong.
      assigned = r;
      EXPECT_EQ(copy.depth(), at);
      EXPECT_EQ(assigned.depth(), at);
      // The original is drained first. If the copies shared its list of open names, they would
      // find it emptied and fail to match their end tags.
      auto all = drain(r);
      EXPECT_EQ(drain(copy), all) << depth << " " << at;
      EXPECT_EQ(drain(assigned), all) << depth << " " << at;
      EXPECT_EQ(r.depth(), 0u);
      // A wrong end name at the innermost level is caught from the copy.
      if (at == depth && depth > 1) {
        // The innermost element is the one numbered depth - 1, so </e0> is wrong whenever more
        // than one is open; at depth 1 it would be the right name.
        std::string wrong = input + "</e0>";
        Reader w(wrong);
        for (std::size_t i = 0; i < depth; ++i) ASSERT_TRUE(w.next());
        Reader wc = w;
        auto bad = first_error(wc);
        ASSERT_TRUE(bad.has_value());
        EXPECT_EQ(bad->code, XmlErrorCode::MismatchedEndTag);
        // The bad end tag follows directly after the start tags, so its offset equals their total
        // length.
        EXPECT_EQ(bad->offset, input.size());
      }
    }
  }
}

// skip_to_end from deep inside, past the inline names, lands after the
// matching end tag with the outer elements still open.
TEST(XmlReaderSkip, SkipFromDeepInside) {
  std::string input, closing;
  for (int i = 0; i < 40; ++i) {
    input += "<e" + std::to_string(i) + ">";
    closing = "</e" + std::to_string(i) + ">" + closing;
  }
  const std::string text = input + closing;
  // After "at" start tags the innermost open element is number at - 1, so with 17 read the skip
  // has to end at </e16>.
  for (std::size_t at : {1u, 16u, 17u, 30u, 40u}) {
    Reader r(text);
    for (std::size_t i = 0; i < at; ++i) ASSERT_TRUE(r.next());
    auto end = r.skip_to_end();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->name, "e" + std::to_string(at - 1));
    EXPECT_EQ(r.depth(), at - 1);
    auto rest = drain(r);
    // One end tag for each element still open, and Eof. With one start tag read, the skip already
    // closed the root and just Eof is left.
    EXPECT_EQ(rest.size(), at - 1 + 1);  // the outer end tags, then Eof
  }
}

// Describes a skip by two events: the one it returns and the one that next() gives afterwards. The
// second shows that the reader stands right behind the end tag.
struct SkipCase {
  std::string input;
  int starts_to_read;      // start tags read before skipping
  Ev end;                  // what skip_to_end returns
  Ev after;                // the next event
};

TEST(XmlReaderSkip, SkipToMatchingEnd) {
  // Elements of the same name are nested so that a search for the next "</a>" would stop too
  // early, and one case hides "</a>" in a comment and a CDATA section. With no end tag in the
  // input, the skip returns Eof, and so does the next call.
  const std::vector<SkipCase> cases = {
      {"<a><a><a/></a>x</a><b/>", 1, {K::EndTag, 15, 19, "</a>"}, {K::EmptyTag, 19, 23, "<b/>"}},
      {"<p><q><p></p></q></p>z", 1, {K::EndTag, 17, 21, "</p>"}, {K::Text, 21, 22, "z"}},
      {"<r><a><a></a></a><x/></r>", 2, {K::EndTag, 13, 17, "</a>"}, {K::EmptyTag, 17, 21, "<x/>"}},
      {"<a><!--</a>--><![CDATA[</a>]]>&amp;</a >.", 1, {K::EndTag, 35, 40, "</a >"}, {K::Text, 40, 41, "."}},
      {"<a><b>", 1, {K::Eof, 6, 6, ""}, {K::Eof, 6, 6, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Reader r(c.input);
    // Counts start tags only; other events on the way are read but do not advance the count.
    for (int read = 0; read < c.starts_to_read;) {
      auto e = r.next();
      ASSERT_TRUE(e);
      if (e->kind == K::StartTag) ++read;
    }
    const std::size_t depth = r.depth();
    auto end = r.skip_to_end();
    ASSERT_TRUE(end) << end.error().message();
    EXPECT_EQ((Ev{end->kind, end->start, end->end, std::string(end->raw)}), c.end);
    // Only a found end tag closes a level. When the skip runs into Eof the depth is not checked.
    if (end->kind == K::EndTag) {
      EXPECT_EQ(r.depth(), depth - 1);
    }
    auto after = r.next();
    ASSERT_TRUE(after);
    EXPECT_EQ((Ev{after->kind, after->start, after->end, std::string(after->raw)}), c.after);
  }
}

TEST(XmlReaderSkip, SkipStopsAtAnErrorInside) {
  Reader r("<a><b></c></a>");
  ASSERT_TRUE(r.next());
  // The skip still checks the names inside the element it passes over: </c> does not close <b>,
  // and the error is at byte 6, where that end tag starts.
  auto end = r.skip_to_end();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().code, XmlErrorCode::MismatchedEndTag);
  EXPECT_EQ(end.error().offset, 6u);
}

TEST(XmlReaderSkip, SkipReadElementLeavesTheReaderWhereSkipToEndWould) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"<a><a><a/></a>x</a><b/>", 1},
      {"<r><a><a></a></a><x/></r>", 2},
      {"<a><!--</a>--><![CDATA[</a>]]>&amp;</a >.", 1},
  };
  for (const auto& [input, starts] : cases) {
    SCOPED_TRACE(input);
    Reader r(input);
    for (int read = 0; read < starts;) {
      auto e = r.next();
      ASSERT_TRUE(e);
      if (e->kind == K::StartTag) ++read;
    }
    // The fork finds the end by reading, while the original stays behind the start tag, as when
    // another cursor has already read the element.
    Reader other = r.fork();
    auto end = other.skip_to_end();
    ASSERT_TRUE(end && end->kind == K::EndTag);
    // Takes the offset just past the end tag of the innermost open element and moves there without
    // reading what lies between. Both position and depth must then agree with the fork that did
    // read it.
    r.skip_read_element(end->end);
    EXPECT_EQ(r.position(), other.position());
    EXPECT_EQ(r.depth(), other.depth());
    // The two readers go on in step to Eof, so a wrong list of open names left by the jump would
    // show as an error or a different event.
    for (;;) {
      auto a = r.next();
      auto b = other.next();
      ASSERT_TRUE(a && b);
      EXPECT_EQ((Ev{a->kind, a->start, a->end, std::string(a->raw)}), (Ev{b->kind, b->start, b->end, std::string(b->raw)}));
      if (a->kind == K::Eof) break;
    }
  }
}

// ---------------------------------------------------------------------------
// Whole-document properties

std::vector<std::string> sample_documents() {
  // Edge cases the generator does not make: empty input, text without a root, a byte-order mark
  // alone, a DOCTYPE, and two elements at the top level. The reader accepts them all, so it does
  // not itself require a single root.
  std::vector<std::string> docs = {
      "",
      "plain text",
      "\xEF\xBB\xBF<a/>",
      "\xEF\xBB\xBF",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<p:sld xmlns:p=\"urn:p\"><p:cSld>"
      "<p:spTree><p:sp><p:txBody><a:p xmlns:a=\"urn:a\"><a:r><a:t>x &amp; y</a:t></a:r></a:p></p:txBody>"
      "</p:sp></p:spTree></p:cSld></p:sld>",
      "<!DOCTYPE a [<!ENTITY e \"v\">]>\n<a>&e;<a>&#10;<![CDATA[<a>]]></a ><a/><!-- </a> --></a>",
      "<a:p><a:p/><a:p>t</a:p></a:p>",
      "<a\n x = '1'\r\n/><b>\t</b>",
  };
  // Fixed seeds give the same documents on each run with the same standard library. Inside this
  // namespace "testing" means kavlo::xml::testing, not GoogleTest's own namespace.
  for (std::uint32_t seed = 1; seed <= 150; ++seed) docs.push_back(testing::RandomXml(seed).document());
  return docs;
}

TEST(XmlReaderProperties, RawBytesTileTheInputAndSubtreesAreSourceSlices) {
  for (const auto& doc : sample_documents()) {
    SCOPED_TRACE(doc);
    Reader r(doc);
    const std::size_t bom = doc.starts_with(kBom) ? 3 : 0;
    EXPECT_EQ(r.bom_length(), bom);
    std::string joined;
    // Each event has to start where the one before ended, which rules out gaps and overlaps. The
    // first starts after the byte-order mark, since no event covers that.
    std::size_t expected_start = bom;
    // Open start tags: where they begin and what element_subtree_view said.
    std::vector<std::pair<std::size_t, std::string>> open;
    for (;;) {
      auto e = r.next();
      ASSERT_TRUE(e) << e.error().message();
      EXPECT_EQ(e->start, expected_start);
      EXPECT_EQ(e->raw, std::string_view(doc).substr(e->start, e->end - e->start));
      expected_start = e->end;
      joined += e->raw;
      if (e->kind == K::Eof) break;
      if (e->kind == K::StartTag) {
        // element_subtree_view is given a fork, so looking ahead over the subtree leaves the main
        // loop at the start tag's end.
        Reader f = r.fork();
        auto view = element_subtree_view(f, *e);
        ASSERT_TRUE(view) << view.error().message();
        // The prediction is stored with its start offset and compared when the matching end tag
        // arrives. Elements nest, so the last one pushed is the first to close.
        open.emplace_back(e->start, std::string(*view));
      } else if (e->kind == K::EndTag) {
        ASSERT_FALSE(open.empty());
        // A subtree must be exactly the source bytes from the "<" of its start tag to the ">" of
        // its end tag.
        EXPECT_EQ(open.back().second, doc.substr(open.back().first, e->end - open.back().first));
        open.pop_back();
      }
    }
    EXPECT_TRUE(open.empty());
    // The raw bytes put together give back the input apart from the byte-order mark, so line ends,
    // references and blanks are not altered.
    EXPECT_EQ(joined, doc.substr(bom));
  }
}

// Reads a prefix of a document with every helper that looks at event bytes.
void exercise(std::string_view input) {
  // Results are thrown away on purpose: the input is often cut off in the middle, so errors are
  // expected. What is tested is that each helper returns, without reading outside the bytes given.
  Reader r(input);
  for (std::size_t guard = 0;; ++guard) {
    ASSERT_LE(guard, input.size() + 1) << "no progress";
    auto e = r.next();
    // An error ends the loop but not the function, so the relationship-id remapping below still
    // runs on the truncated input.
    if (!e || e->kind == K::Eof) break;
    switch (e->kind) {
      case K::StartTag: {
        Reader f = r.fork();
        (void)element_subtree_view(f, *e);
        // Start tags also get the attribute and namespace helpers of the next case, after their
        // subtree has been looked at.
        [[fallthrough]];
      }
      case K::EmptyTag: {
        // The duplicate check is off, so a repeated name does not end the walk and later values
        // are decoded too.
        AttributeCursor cursor = e->attributes(false);
        // Stops on an error, when a is false, as well as at the end of the tag, when the optional
        // inside it is empty.
        for (auto a = cursor.next(); a && *a; a = cursor.next()) (void)decode_attribute_value((*a)->value, ValueMode::Normalize11);
        (void)collect_attributes(*e);
        (void)open_element_scope(NamespaceFrame{}, *e);
        (void)get_attribute_value(*e, "id");
        break;
      }
      case K::Declaration: (void)declaration_version(*e); break;
      case K::Text: (void)decode_text_event(*e); break;
      case K::EntityRef:
      case K::CharRef: (void)resolve_entity_reference(*e); break;
      default: break;
    }
  }
  (void)remap_payload_relationship_ids(input, {{"rId1", "rId9"}}, true);
}

TEST(XmlReaderProperties, EveryPrefixReadsToTheEndOrAnError) {
  const std::string doc =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<!DOCTYPE p:sld [<!ENTITY e \"v\"> <!-- ]> --> <!ATTLIST a b CDATA 'x>'>]>\n"
      "<?pi data?><!-- head -->"
      "<p:sld xmlns:p=\"urn:p\" xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>"
      "<p:pic r:embed=\"rId1\" name='caf\xC3\xA9 &amp; &#10;&#x1F600;\t\r\n' descr = \"a>b\"/>"
      "<a:t xmlns:a=\"urn:a\">x &lt; y&e;&#65;\xE4\xB8\xAD<![CDATA[<b>]]]]><!-- c --></a:t >"
      "<p:x\n/></p:sld>\n<!-- tail -->";
  // exercise() ignores reader errors, so the block after it checks separately that the whole
  // document reads without one. Otherwise a mistake in the sample could end each walk early and
  // leave later bytes untested.
  exercise(doc);
  {
    Reader whole(doc);
    EXPECT_FALSE(first_error(whole).has_value());
  }
  // Cuts the document after each byte, from nothing to the whole. Some cuts fall inside the
  // byte-order mark, a multi-byte character, a reference or a quoted value.
  for (std::size_t k = 0; k <= doc.size(); ++k) {
    // An allocation of exactly k bytes, so that a read past the end is caught.
    std::unique_ptr<char[]> bytes(new char[k]);
    // A view of the first k bytes of doc would have readable memory behind it, and a read past the
    // end could go unnoticed.
    std::memcpy(bytes.get(), doc.data(), k);
    SCOPED_TRACE(k);
    exercise(std::string_view(bytes.get(), k));
  }
}

// ---------------------------------------------------------------------------
// Scans that classify many bytes at once: whatever byte of a block a mark
// falls on, and whatever came in the blocks before it, a tag, a name, a
// value or a whole document reads alike.

// The outcome of reading the first event of `input`: its kind and end, or
// its error's code, offset and detail.
struct FirstEvent {
  // Holds copies, not views, since first_event frees its input buffer before returning. For a
  // success the error members keep their defaults, and for an error so do kind and end.
  bool ok = false;
  EventKind kind = EventKind::Eof;
  std::size_t end = 0;
  XmlErrorCode code{};
  std::size_t offset = 0;
  std::string detail;
};

FirstEvent first_event(std::string_view input, ReaderOptions options = {}) {
  // An allocation of exactly the input's size, so that a read past it is caught.
  std::unique_ptr<char[]> bytes(new char[input.size()]);
  // The bytes are copied from the caller's string, whose own buffer has at least a terminating
  // null after them that would hide a read one past the end.
  std::memcpy(bytes.get(), input.data(), input.size());
  Reader r(std::string_view(bytes.get(), input.size()), options);
  auto e = r.next();
  FirstEvent out;
  if (e) {
    out.ok = true;
    out.kind = e->kind;
    out.end = e->end;
  } else {
    out.code = e.error().code;
    out.offset = e.error().offset;
    out.detail = e.error().detail;
  }
  return out;
}

TEST(XmlReaderBlocks, TagEndsOutsideValuesAtEveryOffset) {
  // `pad` bytes of value move each mark across the blocks the tag is
  // scanned in; the expected end or error is the same at every offset.
  struct Case {
    const char* before;  // after "<a x=" and the opening quote
    const char* after;   // after the padding
    bool ok;
    EventKind kind;
    XmlErrorCode code;
    // ok: the bytes after the tag; else the error's offset from the end
    // of the padding, -1 for the tag's "<"
    std::ptrdiff_t at;
    const char* detail;
  };
  // The bytes EF 80 80 encode U+F000, an allowed character that shares its first byte with the
  // forbidden U+FFFE and U+FFFF, so the first byte alone must not decide. A forbidden byte behind
  // the tag's ">" does not affect this event.
  const Case cases[] = {
      {"\"", "><\" z='>\"<'/>", true, EventKind::EmptyTag, {}, 0, ""},
      {"\"", "\" y=\"\"\"\">", true, EventKind::StartTag, {}, 0, ""},
      {"'", "\"'>", true, EventKind::StartTag, {}, 0, ""},
      {"'", "\"' y=\"'\" z='\"'/>", true, EventKind::EmptyTag, {}, 0, ""},
      {"\"", "\" <", false, {}, XmlErrorCode::UnclosedTag, -1, ""},
      {"\"", "\" y='<' <b>", false, {}, XmlErrorCode::UnclosedTag, -1, ""},
      {"\"", "\x01\">", false, {}, XmlErrorCode::ForbiddenCharacter, 0, "U+0001"},
      {"'", "\x1F'>", false, {}, XmlErrorCode::ForbiddenCharacter, 0, "U+001F"},
      {"\"", "\">\x02", true, EventKind::StartTag, {}, 1, ""},
      {"\"", "\xEF\xBF\xBE\">", false, {}, XmlErrorCode::ForbiddenCharacter, 0, "U+FFFE"},
      {"\"", "\xEF\x80\x80\xEF\xBF\xBF\">", false, {}, XmlErrorCode::ForbiddenCharacter, 3, "U+FFFF"},
      {"\"", "\xEF\x80\x80\t\n\r\">", true, EventKind::StartTag, {}, 0, ""},
      {"\"", "\"", false, {}, XmlErrorCode::UnclosedTag, -1, ""},
      {"'", "\">", false, {}, XmlErrorCode::UnclosedTag, -1, ""},
  };
  for (const Case& c : cases) {
    for (std::size_t pad = 0; pad <= 50; ++pad) {
      const std::string input = std::string("<a x=") + c.before + std::string(pad, 'v') + c.after;
      SCOPED_TRACE(input);
      // Five bytes of "<a x=", the opening quote and the padding: the offset where c.after begins.
      // With a padding of 3 that is 9, which is where a control byte placed first in c.after must
      // be reported.
      const std::size_t base = 5 + std::strlen(c.before) + pad;
      const FirstEvent got = first_event(input);
      ASSERT_EQ(got.ok, c.ok) << got.detail;
      if (c.ok) {
        EXPECT_EQ(got.kind, c.kind);
        // For an accepted tag, c.at counts the bytes that follow it, so "\">\x02" with 1 expects
        // the event to end one byte before the input does.
        EXPECT_EQ(got.end, input.size() - static_cast<std::size_t>(c.at));
      } else {
        EXPECT_EQ(got.code, c.code);
        // A value of -1 stands for the tag's own start, byte 0. Other values are added to the
        // base, such as 3 for a forbidden character behind one allowed three-byte character.
        EXPECT_EQ(got.offset, c.at < 0 ? 0 : base + static_cast<std::size_t>(c.at));
        EXPECT_EQ(got.detail, c.detail);
      }
    }
  }
}

TEST(XmlReaderBlocks, TokenLimitMeetsAValueAtEveryOffset) {
  // The limit falls inside a value, after it and on its ">" at every
  // offset of the scan.
  for (std::size_t limit = 8; limit <= 60; ++limit) {
    // The tag is 54 bytes long: 6 up to the opening quote, 40 of value and 8 after it. Limits from
    // 8 to 53 must refuse it and those from 54 to 60 accept it.
    const std::string input = "<a x=\"" + std::string(40, 'v') + "\" y='1'>";
    ReaderOptions options;
    options.max_token_bytes = limit;
    const FirstEvent got = first_event(input, options);
    SCOPED_TRACE(limit);
    if (limit >= input.size()) {
      EXPECT_TRUE(got.ok);
      EXPECT_EQ(got.end, input.size());
    } else {
      EXPECT_FALSE(got.ok);
      EXPECT_EQ(got.code, XmlErrorCode::TokenLimitExceeded);
      EXPECT_EQ(got.offset, 0u);
    }
  }
}

TEST(XmlReaderBlocks, NamesOfEveryLengthEndAndMatch) {
  for (std::size_t length = 1; length <= 40; ++length) {
    std::string name;
    // Runs through the alphabet and starts again after z, so neighbouring bytes differ and a
    // shifted comparison would not match by accident.
    for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
    SCOPED_TRACE(name);
    // The name ends at each kind of byte that ends one.
    for (const char* end : {"/>", ">", " x='1'>", "\t/>", "\n>"}) {
      // The end tag behind a self-closing form would be an error, but the test reads just the
      // first event.
      const std::string input = "<" + name + end + "</" + name + ">";
      Reader r(input);
      auto e = r.next();
      ASSERT_TRUE(e) << e.error().message();
      EXPECT_EQ(e->name, name);
    }
    const std::string good = "<" + name + "></" + name + ">";
    Reader r(good);
    EXPECT_FALSE(first_error(r).has_value());
    // An end tag that differs in any one byte does not close it.
    for (std::size_t k = 0; k < length; ++k) {
      std::string other = name;
      // The names hold lower-case letters only, so a capital Z differs from the byte it replaces
      // at each position.
      other[k] = 'Z';
      const std::string bad = "<" + name + "></" + other + ">";
      Reader rb(bad);
      const auto err = first_error(rb);
      ASSERT_TRUE(err.has_value());
      EXPECT_EQ(err->code, XmlErrorCode::MismatchedEndTag);
      // The end tag starts after "<", the name and ">", which is the name's length plus two.
      EXPECT_EQ(err->offset, length + 2);
      EXPECT_EQ(err->detail, "expected </" + name + ">, found </" + other + ">");
    }
  }
}

TEST(XmlReaderBlocks, NamesHoldNonAsciiButNoForbiddenCharacter) {
  struct Case {
    std::string input;
    bool ok;
    std::string name;  // when ok
    std::size_t offset;  // of the error otherwise
  };
  const std::string long_name(20, 'n');
  // The 20-byte name puts the bytes in question further along the scan. A forbidden character
  // directly after it is at 1 + 20 = 21, and behind one three-byte character at 24.
  const Case cases[] = {
      {"<a\xEF\x80\x80" "b/>", true, "a\xEF\x80\x80" "b", 0},
      {"<" + long_name + "\xEF\x80\x80" + long_name + ">", true, long_name + "\xEF\x80\x80" + long_name, 0},
      {"<a\xEF\xBF\xBE/>", false, "", 2},
      {"<" + long_name + "\x01/>", false, "", 21},
      {"<" + long_name + "\xEF\x80\x80\xEF\xBF\xBF>", false, "", 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Reader r(c.input);
    auto e = r.next();
    ASSERT_EQ(e.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(e->name, c.name);
    } else {
      EXPECT_EQ(e.error().code, XmlErrorCode::ForbiddenCharacter);
      EXPECT_EQ(e.error().offset, c.offset);
    }
  }
}

TEST(XmlReaderBlocks, SuspectBytesFoundAtEveryOffset) {
  // White space does not stop the scan of a whole document; every control
  // byte but white space and every 0xEF does, wherever the scan starts.
  const std::string filler = "abc \t\r\n<x y=\"1\"/>xyz";
  for (std::size_t at = 0; at <= 200; ++at) {
    std::string text;
    while (text.size() < at) text += filler;
    // The filler is repeated until long enough and then cut, so the byte looked for is at exactly
    // this offset.
    text.resize(at);
    // EF 80 80 is an allowed character, yet it stops the scan as well: the function marks places
    // to look at closely and does not decide whether they are errors.
    for (const char* stop : {"\x01", "\x1F", "\xEF\xBF\xBE", "\xEF\x80\x80"}) {
      const std::string input = text + stop + filler;
      SCOPED_TRACE(std::to_string(at) + " " + std::to_string(static_cast<unsigned char>(stop[0])));
      for (const std::size_t from : {std::size_t{0}, at / 2, at})
        EXPECT_EQ(find_suspect_byte(input, from), at);
      // Starting one byte later, the scan must find nothing and return the input's size. The
      // second and third bytes of a character that begins with EF do not count as suspect.
      EXPECT_EQ(find_suspect_byte(input, at + 1), input.size());
    }
    EXPECT_EQ(find_suspect_byte(text + filler), text.size() + filler.size());
  }
}

TEST(XmlReaderBlocks, ValuesDecodeAlikeWhereverTheirFirstSpecialByteIs) {
  struct Case {
    const char* special;
    ValueMode mode;
    const char* decoded;  // nothing: an error
    XmlErrorCode code;
  };
  // A null in the decoded member marks a case that must fail with the given code. The same bytes
  // can differ by mode: C2 85 becomes a space in Normalize11 and stays as it is in Normalize10.
  const Case cases[] = {
      {"&amp;", ValueMode::Unescape, "&", {}},
      {"&#9;", ValueMode::Normalize10, "\t", {}},
      {"\t", ValueMode::Normalize10, " ", {}},
      {"\t", ValueMode::Unescape, "\t", {}},
      {"\r\n", ValueMode::Normalize10, " ", {}},
      {"\xC2\x85", ValueMode::Normalize11, " ", {}},
      {"\xC2\x85", ValueMode::Normalize10, "\xC2\x85", {}},
      {"\xC3\xA9", ValueMode::Raw, "\xC3\xA9", {}},
      {"\x7F", ValueMode::Normalize10, "\x7F", {}},
      {"\xFF", ValueMode::Raw, nullptr, XmlErrorCode::InvalidUtf8},
      {"&bogus;", ValueMode::Unescape, nullptr, XmlErrorCode::InvalidReference},
      {"&amp", ValueMode::Normalize10, nullptr, XmlErrorCode::UnclosedReference},
  };
  for (const Case& c : cases) {
    for (std::size_t before = 0; before <= 34; ++before) {
      const std::string head(before, 'h'), tail(3, 't');
      const std::string raw = head + c.special + tail;
      SCOPED_TRACE(raw);
      auto value = decode_attribute_value(raw, c.mode, 100);
      if (c.decoded == nullptr) {
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().code, c.code);
        // The value is said to start at offset 100, and the bytes before the special one are
        // plain, so the error is expected at 100 plus their number.
        EXPECT_EQ(value.error().offset, 100 + before);
      } else {
        ASSERT_TRUE(value) << value.error().message();
        EXPECT_EQ(*value, head + c.decoded + tail);
      }
    }
  }
  // Plain values of every length come back as written in every mode.
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string raw;
    // Steps of 7 through the 95 printable ASCII characters, from the space to the tilde: the first
    // three are a space, an apostrophe and a full stop.
    for (std::size_t i = 0; i < length; ++i) raw += static_cast<char>(' ' + (i * 7) % 95);
    if (raw.find('&') != std::string::npos) continue;
    for (ValueMode mode : {ValueMode::Raw, ValueMode::Unescape, ValueMode::Normalize10, ValueMode::Normalize11}) {
      auto value = decode_attribute_value(raw, mode);
      ASSERT_TRUE(value);
      EXPECT_EQ(*value, raw);
    }
  }
}

TEST(XmlReaderBlocks, CopiedAttributeCursorsFindTheSameDuplicate) {
  // A copy made at any point of a walk keeps the names seen so far, in
  // whichever store they are, and finds the same repeat as the original.
  std::string tag = "<a";
  for (int i = 0; i < 40; ++i) tag += " n" + std::to_string(i) + "='v'";
  // Repeats an early name after forty distinct ones. A copy made after n3 was passed does not meet
  // the first n3 itself and can find the repeat only through the names it took over.
  tag += " n3='w'/>";
  Reader r(tag);
  auto e = r.next();
  ASSERT_TRUE(e);
  for (int copy_at = 0; copy_at <= 40; ++copy_at) {
    SCOPED_TRACE(copy_at);
    AttributeCursor cursor = e->attributes();
    for (int i = 0; i < copy_at; ++i) ASSERT_TRUE(cursor.next());
    AttributeCursor copy = cursor;
    const auto [rest, err] = count_attributes(copy);
    // A copy made after copy_at attributes has the rest of the forty to go before the repeat: all
    // 40 at the start, and none when copy_at is 40.
    EXPECT_EQ(rest, 40 - copy_at);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->code, XmlErrorCode::AttributeDuplicate);
    // The original is walked after the copy has finished, so an equal count and offset show that
    // the copy's walk changed neither its position nor its stored names. It may be moved from here
    // because it is not used again.
    const auto [rest_original, err_original] = count_attributes(std::move(cursor));
    EXPECT_EQ(rest_original, rest);
    ASSERT_TRUE(err_original.has_value());
    EXPECT_EQ(err_original->offset, err->offset);
  }
}

}  // namespace
}  // namespace kavlo::xml
