// Shared reading helpers: scopes, classification, attribute lookups, tokens.
#include <gtest/gtest.h>

#include <string>

#include "dml/text/read_support.h"
#include "xml/reader.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace support_test {
namespace {

// The text argument is ignored and the tag comes from the reader alone, which is why some callers
// pass an empty string. The call also advances the reader, and TrailingContent depends on that.
xml::Event tag_of(std::string_view, xml::Reader& reader) { return testing::first_tag(reader); }

TEST(TextErrorDisplay, FixedTexts) {
  EXPECT_EQ(format_text_error(invalid_text_attribute("defRPr", "sz", "99")), "DrawingML defRPr has invalid @sz: 99");
  EXPECT_EQ(format_text_error(duplicate_text_element_error("lstStyle")), "DrawingML text contains duplicate lstStyle");
  // The formatter puts "DrawingML " before the element name it is given, so a subject that already
  // starts with that word prints it twice. The doubled word is part of the expected text.
  EXPECT_EQ(format_text_error(invalid_text_attribute("DrawingML text", "namespace", "foreign root")),
            "DrawingML DrawingML text has invalid @namespace: foreign root");
  EXPECT_EQ(format_text_error(missing_attribute("buChar", "char")), "DrawingML buChar requires @char");
  EXPECT_EQ(format_text_error(missing_element("DrawingML list style")),
            "missing required element: DrawingML list style");
  EXPECT_EQ(format_text_error(unexpected_element("trailing XML content")),
            "unexpected DrawingML text element: trailing XML content");
  // text_error_to_string puts "invalid value: " before the text of this kind, while
  // TextBodyReader.Cases expects the same error without that prefix.
  EXPECT_EQ(text_error_to_string([] { TextError e; e.kind = TextError::Kind::MissingBodyProperties; return e; }()).message(),
            "invalid value: DrawingML txBody requires bodyPr");
}

// Only a declaration on the tag itself, for the prefix the tag uses, can refuse it. An undeclared
// a passes, and so does a foreign xmlns:b on an a:pPr, because b does not bind the tag's own name.
TEST(TextReadSupport, ForeignRootRefusedOnlyWhenDeclaredOnTheTag) {
  struct Row {
    const char* xml;
    bool ok;
  } rows[] = {
      {R"(<a:pPr xmlns:a="http://schemas.openxmlformats.org/presentationml/2006/main"/>)", false},
      {R"(<a:pPr xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"/>)", true},
      {R"(<a:pPr/>)", true},
      {R"(<pPr xmlns="urn:x"/>)", false},
      {R"(<a:pPr xmlns:b="urn:x"/>)", true},
  };
  for (const Row& r : rows) {
    xml::Reader reader(r.xml);
    xml::Event tag = tag_of(r.xml, reader);
    EXPECT_EQ(check_text_element_namespace(tag).has_value(), r.ok) << r.xml;
  }
}

TEST(TextReadSupport, ClassifiesByWriterBindingsWithDrawingMlDefaults) {
  ElementScope none = open_text_body_context(Bindings{});
  xml::Reader r1("<a:p/>");
  // Later tags are classified against the scope this returns. No binding was supplied for a, so
  // bodyPr is recognised below through the DrawingML default for that prefix.
  auto root = read_element_attributes(tag_of("", r1), none);
  ASSERT_TRUE(root);
  xml::Reader r2("<a:bodyPr/>");
  EXPECT_EQ(*classify_drawingml_child(tag_of("", r2), *root), "bodyPr");
  // A declaration on the child wins over the default. A foreign or unbound name gives an empty
  // string, not an error, so callers must test for both.
  xml::Reader r3(R"(<a:p xmlns:a="urn:other"/>)");
  EXPECT_EQ(*classify_drawingml_child(tag_of("", r3), *root), "");
  xml::Reader r4("<x:p/>");
  EXPECT_EQ(*classify_drawingml_child(tag_of("", r4), *root), "");
}

// The element name uses x, which is bound to DrawingML, so rebinding a does not affect its
// classification. It matters only once fixed_prefix_check is set, because text written with the
// fixed prefix a would then fall under the other namespace.
TEST(TextReadSupport, FixedPrefixCheckRefusesRebindingOfA) {
  ElementScope scope = open_text_body_context(Bindings({{"x", std::string(kDrawingMlNamespace)}}));
  const char* text = R"(<x:lvl1pPr xmlns:a="urn:other"/>)";
  xml::Reader r(text);
  xml::Event tag = tag_of(text, r);
  EXPECT_EQ(*classify_drawingml_child(tag, scope), "lvl1pPr");
  scope.fixed_prefix_check = true;
  auto refused = classify_drawingml_child(tag, scope);
  ASSERT_FALSE(refused);
  EXPECT_EQ(format_text_error(refused.error()),
            "invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace");
}

TEST(TextReadSupport, UntypedAttributesAndBooleans) {
  const char* text = R"(<a:rPr lang="en-US" sz="1200" altLang="ja-JP" a:sz="3" b="yes"/>)";
  xml::Reader r(text);
  xml::Event tag = tag_of(text, r);
  // Names are matched as written, prefix included: sz is dropped but a:sz is kept. The rest stay
  // in tag order, and the bad value of b does not disturb the collection, since a skipped
  // attribute's value is not judged here.
  auto kept = collect_untyped_attributes(tag, {"sz", "b", "i", "u", "strike", "spc", "baseline"});
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (AttributePairs{{"lang", "en-US"}, {"altLang", "ja-JP"}, {"a:sz", "3"}}));
  auto b = read_boolean_attribute(tag, "b");
  ASSERT_FALSE(b);
  EXPECT_EQ(format_text_error(b.error()), "DrawingML rPr has invalid @b: yes");
  // The accepted words are case-sensitive, and an attribute that is present but empty is an error,
  // not false.
  for (const char* v : {"TRUE", ""}) {
    std::string t = std::string("<a:rPr b=\"") + v + "\"/>";
    xml::Reader rr(t);
    EXPECT_FALSE(read_boolean_attribute(tag_of(t, rr), "b")) << v;
  }
}

TEST(TextReadSupport, TokensKeepWhiteSpaceAndQuotes) {
  const char* text = "<a:t  x = 'a\"b'\n y=\"2\" />";
  xml::Reader r(text);
  auto tokens = tokenize_start_tag_attributes(tag_of(text, r));
  ASSERT_TRUE(tokens);
  ASSERT_EQ(tokens->size(), 2u);
  EXPECT_EQ((*tokens)[0].name, "x");
  // A token's text starts with the white space before its name and ends at its closing quote, so
  // adjoining tokens join without loss. The double quote inside a single-quoted value does not end
  // it, and the space before the closing slash belongs to no token.
  EXPECT_EQ((*tokens)[0].text, "  x = 'a\"b'");
  EXPECT_EQ((*tokens)[1].text, "\n y=\"2\"");
}

TEST(TextReadSupport, NumberForms) {
  EXPECT_TRUE(is_universal_measure("0.5in"));
  EXPECT_TRUE(is_universal_measure("-1.25cm"));
  // A measure needs a known unit, digits on both sides of a decimal point and no plus sign.
  // parse_i32 below differs in accepting a leading plus.
  for (const char* bad : {"1.5", ".5in", "1.in", "5em", "+1pt", "pt"}) EXPECT_FALSE(is_universal_measure(bad)) << bad;
  EXPECT_EQ(parse_i32("+0"), 0);
  // The lowest 32-bit value must parse, although its magnitude, 2147483648, is one more than the
  // largest positive value and is refused without the minus sign.
  EXPECT_EQ(parse_i32("-2147483648"), std::numeric_limits<std::int32_t>::min());
  EXPECT_FALSE(parse_i32("2147483648"));
  EXPECT_FALSE(parse_i32("-"));
  EXPECT_FALSE(parse_i32(" 1"));
}

TEST(TextReadSupport, TrailingContent) {
  struct Row {
    const char* tail;
    bool ok;
  } rows[] = {{" \n<!--c--><?pi x?>", true}, {"x", false}, {"<b/>", false}, {"&amp;", false}};
  for (const Row& row : rows) {
    std::string text = std::string("<a/>") + row.tail;
    xml::Reader r(text);
    // The tag itself is not needed. The call moves the reader past the root, so that the check
    // sees only the tail.
    tag_of(text, r);
    auto ok = ensure_no_trailing_xml(r);
    EXPECT_EQ(ok.has_value(), row.ok) << row.tail;
    if (!ok) {
      EXPECT_EQ(format_text_error(ok.error()), "unexpected DrawingML text element: trailing XML content");
    }
  }
}

TEST(TextReadSupport, StandaloneAttributeTextsDeclareUsedBindings) {
  Bindings outer({{"p", std::string(kPresentationMlNamespace)},
                  {"a", std::string(kDrawingMlNamespace)},
                  {"r", std::string(kRelationshipsNs)}});
  const char* text = R"(<p:txBody k="1"><a:bodyPr/></p:txBody>)";
  xml::Reader r(text);
  xml::Event tag = tag_of(text, r);
  // The whole text is searched for prefixes, not just the root tag: a is used only by the child,
  // yet it is declared. Nothing uses r, so it is left out. Each text begins with a space, ready to
  // follow an element name.
  auto texts = collect_standalone_attribute_texts(tag, open_text_body_context(outer), text);
  ASSERT_TRUE(texts);
  EXPECT_EQ(*texts, (std::vector<std::string>{
                        " k=\"1\"", " xmlns:p=\"" + std::string(kPresentationMlNamespace) + "\"",
                        " xmlns:a=\"" + std::string(kDrawingMlNamespace) + "\""}));
}


// What the attribute cursor with its duplicate check makes of a tag: the
// reference the tag check must agree with, error offsets included.
std::string cursor_outcome(const xml::Event& tag) {
  xml::AttributeCursor cursor = tag.attributes(true);
  for (;;) {
    // The result has three states: an error, an attribute, or an empty value at the end of the
    // tag. Only the last of these ends the loop with "ok".
    auto a = cursor.next();
    if (!a) return format_text_error(xml_error(xml::PartXmlError::from_attr(std::move(a.error()))));
    if (!*a) return "ok";
  }
}

// The names n0, n1 and so on are distinct, so a duplicate can come only from last, which is
// inserted as it stands and must bring its own leading space. With n = 2 and last repeating n1,
// the tag holds n0, n1, n1.
std::string many_attributes(int n, const char* last) {
  std::string s = "<a:x";
  for (int i = 0; i < n; ++i) s += " n" + std::to_string(i) + "=\"1\"";
  return s + last + "/>";
}

// Many rows are malformed on purpose. No row states its result, since only agreement with the
// cursor counts. The generated rows lie on both sides of 32 attributes, and the repeated n3 makes
// 41 in one row and 32 in another.
TEST(TextReadSupport, TagCheckAgreesWithTheAttributeCursor) {
  const std::string tags[] = {
      "<a:x/>",
      "<a:x />",
      R"(<a:x a="1" b='2'/>)",
      "<a:x\ta=\"1\"\r\n b=\"2\"\n/>",
      R"(<a:x a = "1"/>)",
      R"(<a:x a="1"b="2"/>)",
      R"(<a:x a="1" a="2"/>)",
      R"(<a:x a="1" b="2" a='3'/>)",
      R"(<a:x a/>)",
      R"(<a:x a=1/>)",
      R"(<a:x a="1" "b"/>)",
      R"(<a:x ="1"/>)",
      R"(<a:x a"1"/>)",
      R"(<a:x a="x'y" b='x"y'>)",
      R"(<a:x a="<&bogus;"/>)",
      "<a:x \xC3\xA9=\"\xC3\"/>",
      many_attributes(31, ""),
      many_attributes(32, ""),
      many_attributes(33, ""),
      many_attributes(40, " n3=\"2\""),
      many_attributes(31, " n3=\"2\""),
  };
  for (const std::string& t : tags) {
    xml::Reader reader(t);
    auto e = reader.next();
    // The reader must hand over even a malformed tag, as attribute faults are meant to surface in
    // the checks below.
    ASSERT_TRUE(e.has_value()) << t;
    auto checked = check_tag_attributes(*e);
    EXPECT_EQ(testing::outcome(checked), cursor_outcome(*e)) << t;
    // Inside a capture scope (where checked tags are remembered) as well.
    CaptureExtentScope scope(t);
    EXPECT_EQ(testing::outcome(check_tag_attributes(*e)), cursor_outcome(*e)) << t;
    // The repeated call meets a tag already checked in this scope, and a remembered tag must still
    // give the same result, errors included.
    EXPECT_EQ(testing::outcome(check_tag_attributes(*e)), cursor_outcome(*e)) << t;
  }
}

TEST(TextReadSupport, AttributeValuesDecodeAsTheXmlDecoderDoes) {
  const std::string values[] = {
      "", "plain", "a b", "a&amp;b", "&#65;", "&bogus;", "&amp", "a\tb\r\nc\nd", "caf\xC3\xA9", "\xC3", "<", "x\x7Fy",
      "http://schemas.openxmlformats.org/drawingml/2006/main",
  };
  for (const std::string& v : values) {
    const std::string text = "<a:x  k=\"" + v + "\"/>";
    xml::Reader reader(text);
    auto e = reader.next();
    ASSERT_TRUE(e.has_value()) << v;
    // The value starts at offset 9: four characters of name, two spaces, then k, the equals sign
    // and the quote. The decoder gets the same 9 as its base, so that offsets in error messages
    // agree.
    auto raw = text.substr(9, v.size());
    auto reference = xml::decode_attribute_value(raw, xml::ValueMode::Normalize10, 9);
    std::string expected = reference ? *reference : format_text_error(xml_error(xml::PartXmlError::from_xml(reference.error())));
    auto found = find_attribute_value(*e, "k");
    std::string got = found ? (*found ? **found : "(none)") : format_text_error(found.error());
    EXPECT_EQ(got, expected) << v;
    // Declarations go the same way.
    const std::string declared = "<a:x  xmlns:k=\"" + v + "\"/>";
    xml::Reader declared_reader(declared);
    auto d = declared_reader.next();
    ASSERT_TRUE(d.has_value()) << v;
    auto reference_uri = xml::decode_attribute_value(declared.substr(15, v.size()), xml::ValueMode::Normalize10, 15);
    auto bindings = resolve_start_tag_namespaces(*d, Bindings{});
    // A declaration must fail for exactly the values the decoder refuses. Its value starts at 15,
    // six further on than above, because of the added "xmlns:".
    ASSERT_EQ(bindings.has_value(), reference_uri.has_value()) << v;
    if (bindings) {
      EXPECT_EQ(lookup_binding(*bindings, "k").value_or("(none)"), *reference_uri) << v;
    } else {
      EXPECT_EQ(format_text_error(bindings.error()),
                format_text_error(xml_error(xml::PartXmlError::from_xml(reference_uri.error()))))
          << v;
    }
  }
}

}  // namespace
}  // namespace support_test
}  // namespace kavlo::dml::text
