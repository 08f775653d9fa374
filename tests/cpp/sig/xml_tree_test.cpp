// Reading signature documents into the element tree, and the reading helpers.
#include <gtest/gtest.h>

#include <string>

#include "sig/names.h"
#include "sig/xml_tree.h"

namespace kavlo::sig {
namespace {

// Parses small XML documents and checks the element tree, the lookup helpers, the Algorithm check
// and the base64 decoder that work on it. Each document goes through parse_signature_xml, whose
// result holds either an owned root element or an error, and the expected texts pin the error
// messages. A helper here flattens that result to "ok" or the message, so that accepted and
// refused documents can share one table. The elements reached from a root belong to the parsed
// tree, so the result has to outlive the references taken from it.
std::string tree_outcome(std::string_view document) {
  auto tree = parse_signature_xml(document);
  return tree ? std::string("ok") : tree.error().message();
}

TEST(SignatureXmlReading, RefusesWhatItCannotRead) {
  const std::string deep = [] {
    std::string s;
    // 65 nested elements are one more than the 64 the reader allows, so this is the smallest
    // nesting that must be refused.
    for (int i = 0; i < 65; ++i) s += "<a>";
    for (int i = 0; i < 65; ++i) s += "</a>";
    return s;
  }();
  const std::string many_attributes = [] {
    std::string s = "<a";
    // The names a0 to a256 make 257 attributes, one past the limit of 256. They have to differ,
    // because a repeated name is refused with another error, as the b="1" b="2" row shows.
    for (int i = 0; i < 257; ++i) s += " a" + std::to_string(i) + "=\"1\"";
    return s + "/>";
  }();
  const struct {
    std::string document;
    std::string expected;
  } rows[] = {
      {"  \n ", "invalid digital signature XML: signature XML has no root element"},
      {"<!-- only a comment -->", "invalid digital signature XML: signature XML has no root element"},
      {"<a/><b/>", "invalid digital signature XML: signature XML has multiple roots"},
      {"<a>&nbsp;</a>", "invalid digital signature XML: unresolved general entity nbsp"},
      {"<ds:a/>", "invalid digital signature XML: unbound namespace prefix ds"},
      {"<a x:y=\"1\"/>", "invalid digital signature XML: unbound namespace prefix x"},
      {"<a><b></a>", "unclosed"},
      {"<a>", "invalid digital signature XML: unclosed XML element"},
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
       "invalid digital signature XML: signature XML must not hold a document type declaration"},
      {deep, "invalid digital signature XML: signature XML nests deeper than 64 elements"},
      {many_attributes, "invalid digital signature XML: an element of signature XML has more than 256 attributes"},
      {"<a b=\"1\" b=\"2\"/>", "XML attribute error"},
      {"<a>\xff</a>", "invalid digital signature XML: cannot decode input using UTF-8"},
      {"<a v=\"&#11;\"/>", "XML error: ill-formed document: cannot resolve reference &#11; at byte 6"},
      {"<a>&#xFFFE;</a>", "invalid digital signature XML: signature XML holds U+FFFE, a character XML 1.0 cannot carry"},
      {"<a v=\"&#x1F600;&#9;\">&#x10000;</a>", "ok"},
      {"<q:a xmlns:q=\"\"/>", "invalid digital signature XML: namespace prefix q is bound to an empty name"},
      {"<a xmlns:xml=\"urn:x\"/>", "invalid digital signature XML: reserved namespace prefix or name in xmlns:xml"},
      {"<a xmlns:x=\"http://www.w3.org/XML/1998/namespace\"/>",
       "invalid digital signature XML: reserved namespace prefix or name in xmlns:x"},
      {"<a xmlns:xmlns=\"urn:x\"/>", "invalid digital signature XML: reserved namespace prefix or name in xmlns:xmlns"},
      {"<a xmlns:xml=\"http://www.w3.org/XML/1998/namespace\" xmlns=\"\"/>", "ok"},
      {"<a xmlns=\"\"><:y/></a>", "invalid digital signature XML: invalid qualified name :y"},
      {"<q: xmlns:q=\"urn:q\"/>", "invalid digital signature XML: invalid qualified name q:"},
      {"<a q:b:c=\"1\" xmlns:q=\"urn:q\"/>", "invalid digital signature XML: invalid qualified name q:b:c"},
      {"<a xmlns=\"urn:x\"><b/></a>", "ok"},
      {"<a/>", "ok"},
  };
  for (const auto& row : rows) {
    // The trace is cut at 40 characters because two of the documents are generated and run to
    // hundreds of characters or more.
    SCOPED_TRACE(row.document.substr(0, 40));
    const std::string got = tree_outcome(row.document);
    // "unclosed" is a marker, not a message: for a mismatched end tag just the "XML error: "
    // prefix is pinned, and the rest of the wording is left open.
    if (row.expected == "unclosed") {
      EXPECT_TRUE(got.starts_with("XML error: ")) << got;
    } else {
      // Comparing the start lets a row give the beginning of a message, as "XML attribute error"
      // does. An accepted document yields exactly "ok".
      EXPECT_TRUE(got.starts_with(row.expected)) << got;
    }
  }
}

TEST(SignatureXmlReading, ResolvesNamesAndValues) {
  auto tree = parse_signature_xml(
      "<?xml version=\"1.0\"?><ds:S xmlns:ds=\"urn:d\" xmlns=\"urn:default\" Id=\"top\" v=\"a&amp;b\" w=\"x\ny\" "
      "z=\"x&#10;y\"><plain a=\"1\"/><ds:T>one &amp; <![CDATA[<two>]]>\r\n three</ds:T><?pi   keep?></ds:S>");
  ASSERT_TRUE(tree) << tree.error().message();
  // The first star opens the result and the second the pointer to the root, which is why the
  // assertion above must stop the test on a failed parse.
  const XmlElement& root = **tree;
  EXPECT_EQ(root.namespace_uri, "urn:d");
  EXPECT_EQ(root.prefix(), "ds");
  EXPECT_EQ(root.local_name(), "S");
  // The start tag carries six attributes, but the two namespace declarations are not listed, which
  // leaves Id, v, w and z at indexes 0 to 3.
  ASSERT_EQ(root.attributes.size(), 4u);
  EXPECT_EQ(root.attributes[1].value, "a&b");
  // A literal line break in an attribute value is normalized to a space, while the character
  // reference &#10; in z survives as a real line break.
  EXPECT_EQ(root.attributes[2].value, "x y");
  EXPECT_EQ(root.attributes[3].value, "x\ny");
  // The default namespace applies to element names, not to attributes: Id has no namespace
  // although xmlns is declared on the same element.
  EXPECT_TRUE(root.attributes[0].namespace_uri.empty());
  const XmlElement& plain = *root.children[0].element;
  EXPECT_EQ(plain.namespace_uri, "urn:default");
  EXPECT_TRUE(plain.attributes[0].namespace_uri.empty());
  // Text, a resolved entity and a CDATA section join into one text node, and the \r\n between them
  // becomes a single \n.
  EXPECT_EQ(root.children[1].element->children[0].text, "one & <two>\n three");
  EXPECT_EQ(root.children[2].kind, XmlNode::Kind::ProcessingInstruction);
  EXPECT_EQ(root.children[2].target, "pi");
  // The three spaces between the target and the data are kept as part of the data.
  EXPECT_EQ(root.children[2].text, "   keep");
  // The xml prefix resolves without a declaration, whereas an undeclared prefix yields an empty
  // result.
  EXPECT_EQ(*root.lookup("xml"), kXmlNamespace);
  EXPECT_FALSE(root.lookup("nope"));
}

TEST(SignatureXmlReading, FindsChildrenDescendantsAndIds) {
  auto tree = parse_signature_xml(
      "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"x\"><ds:SignedInfo>"
      "<ds:X509Certificate> A <b>B</b> </ds:X509Certificate></ds:SignedInfo><ds:Object Id=\"o\"><ds:Manifest>"
      "<ds:Manifest/></ds:Manifest></ds:Object><ds:Object Id=\"x\"/><ds:Dup/><ds:Dup/></ds:Signature>");
  ASSERT_TRUE(tree);
  const XmlElement& root = **tree;
  EXPECT_EQ(required_signature_child(root, "Missing").error().message(),
            "invalid digital signature XML: missing {http://www.w3.org/2000/09/xmldsig#}Missing");
  EXPECT_EQ(find_unique_signature_child(root, "Dup").error().message(),
            "invalid digital signature XML: duplicate {http://www.w3.org/2000/09/xmldsig#}Dup");
  // An absent child is a success holding a null pointer here; required_signature_child turns the
  // same absence into an error. A duplicate is an error in the unique search.
  EXPECT_EQ(*find_unique_signature_child(root, "Missing"), nullptr);
  const XmlElement* certificate = find_descendant(root, kXmlDsigNamespace, "X509Certificate");
  ASSERT_NE(certificate, nullptr);
  // The text of the nested b is included, and only the outer white space goes: " A " + "B" + " "
  // becomes "A B".
  EXPECT_EQ(trimmed_element_text(*certificate), "A B");
  auto ids = find_elements_by_id(root, "x");
  // Each match is a path from the root down to the element, and a repeated Id gives one path per
  // holder. Hence the root's path has length 1 and that of its ds:Object child length 2.
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0].size(), 1u);  // the root itself first
  EXPECT_EQ(ids[1].size(), 2u);
  auto object = find_elements_by_id(root, "o");
  ASSERT_EQ(object.size(), 1u);
  // The last entry of a path is the matched element. A Manifest nested in another counts as well,
  // which makes two.
  EXPECT_EQ(collect_manifests(*object[0].back()).size(), 2u);
}

TEST(SignatureXmlReading, AlgorithmsAreCheckedByKind) {
  auto tree = parse_signature_xml(R"(<r><m Algorithm="urn:a"/><n/><o x:Algorithm="urn:a" xmlns:x="urn:x"/></r>)");
  ASSERT_TRUE(tree);
  const XmlElement& root = **tree;
  EXPECT_EQ(*expect_algorithm(*root.children[0].element, "digest method", {"urn:b", "urn:a"}), "urn:a");
  EXPECT_EQ(expect_algorithm(*root.children[0].element, "digest method", {"urn:b"}).error().message(),
            "unsupported digital signature digest method: urn:a");
  EXPECT_EQ(expect_algorithm(*root.children[1].element, "digest method", {"urn:b"}).error().message(),
            "invalid digital signature XML: n has no Algorithm");
  // The prefixed x:Algorithm does not count even though its value is in the accepted list, so the
  // element is reported as having no Algorithm.
  EXPECT_EQ(expect_algorithm(*root.children[2].element, "transform", {"urn:a"}).error().message(),
            "invalid digital signature XML: o has no Algorithm");
}

TEST(SignatureXmlReading, Base64ValuesIgnoreWhiteSpaceAndNeedCanonicalPadding) {
  // "bG8=" holds 18 bits for two bytes, so the last two must be zero. The symbol 8 is 111100 and
  // passes; 9 is 111101 and is refused, although both would give the same bytes.
  const struct {
    std::string text;
    std::string expected;  // decoded, or "!" + start of the error
  } rows[] = {
      {"aGVs\n    bG8=\n", "hello"},
      {"aGVsbG8\xc2\xa0=", "hello"},  // a no-break space between the symbols
      {"", ""},
      {"aGVsbG8", "!invalid DigestValue: "},
      {"aGVsbG9=", "!invalid DigestValue: "},  // unused bits set
      {"aGV*bG8=", "!invalid DigestValue: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto decoded = decode_base64_value(row.text, "DigestValue");
    if (row.expected.starts_with('!')) {
      ASSERT_FALSE(decoded);
      // The leading "!" just marks a refusal and is dropped before the rest is compared with the
      // start of the message.
      EXPECT_TRUE(decoded.error().message().starts_with("invalid digital signature XML: " + row.expected.substr(1)))
          << decoded.error().message();
    } else {
      ASSERT_TRUE(decoded) << decoded.error().message();
      EXPECT_EQ(*decoded, row.expected);
    }
  }
}

}  // namespace
}  // namespace kavlo::sig
