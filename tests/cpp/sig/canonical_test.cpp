// Canonical forms of element subtrees, exclusive and inclusive.
#include <gtest/gtest.h>

#include <string>

#include "sig/canonical.h"
#include "sig/names.h"
#include "sig/xml_tree.h"

namespace kavlo::sig {
namespace {

// The canonical form of the first element named `local` (any namespace) of
// `document`, in its document context.
std::string canonical_of(std::string_view document, std::string_view local, C14nOptions options) {
  // The tree lives only for this call, which is enough because the path pointing into it is used
  // up before the result is returned.
  auto tree = parse_signature_xml(document);
  // A parse error comes back as ordinary text, so it shows up in the failed comparison of the
  // calling test instead of needing a separate check there.
  if (!tree) return "error: " + tree.error().message();
  // Canonicalization gets the whole chain from the root, not just the element found, because
  // ancestors supply namespace bindings and, for the inclusive method, xml: attributes.
  ElementPath path{tree->get()};
  // One child index for each element on the path, giving a depth-first walk in document order
  // without recursion.
  std::vector<std::size_t> next{0};
  if ((*tree)->local_name() == local) return canonicalize(path, options);
  while (!path.empty()) {
    const XmlElement* at = path.back();
    // With its children used up, an element leaves the path. Once the root has left too, the loop
    // ends and the name wasn't found.
    if (next.back() == at->children.size()) {
      path.pop_back();
      next.pop_back();
      continue;
    }
    const XmlNode& child = at->children[next.back()++];
    if (child.kind != XmlNode::Kind::Element) continue;
    path.push_back(child.element.get());
    next.push_back(0);
    // Compares the local name alone, so "SignedInfo" finds ds:SignedInfo. The path now ends in the
    // element to write.
    if (child.element->local_name() == local) return canonicalize(path, options);
  }
  return "not found";
}

// The second field is with_comments, so both shorthands leave comments out.
constexpr C14nOptions kExclusive{C14nMethod::Exclusive, false};
constexpr C14nOptions kInclusive{C14nMethod::Inclusive, false};

TEST(Canonicalization, NamespaceDeclarationsFollowTheMethod) {
  // `element` names the subtree to write, and the two last columns hold its form under each
  // method. In the first row ds:SignedInfo uses only ds, so the exclusive form drops mdssi while
  // the inclusive form writes every prefix in scope. ds:A repeats nothing in either, as its parent
  // has already written the same binding.
  const struct {
    const char* name;
    const char* document;
    const char* element;
    const char* exclusive;
    const char* inclusive;
  } rows[] = {
      {"signed info inside a signature declaring two prefixes",
       R"(<ds:Signature xmlns:ds="urn:d" xmlns:mdssi="urn:m"><ds:SignedInfo><ds:A/></ds:SignedInfo></ds:Signature>)",
       "SignedInfo", R"(<ds:SignedInfo xmlns:ds="urn:d"><ds:A></ds:A></ds:SignedInfo>)",
       R"(<ds:SignedInfo xmlns:ds="urn:d" xmlns:mdssi="urn:m"><ds:A></ds:A></ds:SignedInfo>)"},
      {"child with the same binding writes none, a rebinding writes one",
       R"(<p:a xmlns:p="urn:1"><p:b/><p:c xmlns:p="urn:2"/></p:a>)", "a",
       R"(<p:a xmlns:p="urn:1"><p:b></p:b><p:c xmlns:p="urn:2"></p:c></p:a>)",
       R"(<p:a xmlns:p="urn:1"><p:b></p:b><p:c xmlns:p="urn:2"></p:c></p:a>)"},
      {"xml prefix is never declared", R"(<a xml:lang="en"/>)", "a", R"(<a xml:lang="en"></a>)",
       R"(<a xml:lang="en"></a>)"},
      {"an element in no namespace at the top writes no empty default", R"(<r><a/></r>)", "a", "<a></a>",
       "<a></a>"},
      {"an element in no namespace under a default namespace undeclares it",
       R"(<r xmlns="urn:x"><b xmlns=""/></r>)", "r", R"(<r xmlns="urn:x"><b xmlns=""></b></r>)",
       R"(<r xmlns="urn:x"><b xmlns=""></b></r>)"},
      {"a default namespace from the context",
       R"(<r xmlns="urn:x"><a><b/></a></r>)", "a", R"(<a xmlns="urn:x"><b></b></a>)",
       R"(<a xmlns="urn:x"><b></b></a>)"},
      {"unused declarations are left out by the exclusive method only",
       R"(<a xmlns:u="urn:u" xmlns:v="urn:v"><u:b/></a>)", "a", R"(<a><u:b xmlns:u="urn:u"></u:b></a>)",
       R"(<a xmlns:u="urn:u" xmlns:v="urn:v"><u:b></u:b></a>)"},
      {"a prefixed attribute makes its prefix used",
       R"(<a xmlns:u="urn:u"><b u:x="1"/></a>)", "b", R"(<b xmlns:u="urn:u" u:x="1"></b>)",
       R"(<b xmlns:u="urn:u" u:x="1"></b>)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Both methods run on the same row, so a row with equal columns also shows that the method
    // makes no difference there.
    EXPECT_EQ(canonical_of(row.document, row.element, kExclusive), row.exclusive);
    EXPECT_EQ(canonical_of(row.document, row.element, kInclusive), row.inclusive);
  }
}

TEST(Canonicalization, AttributesTextAndInstructions) {
  // One expected column serves both methods, because each document is written from its root and
  // any prefix it declares is used on the declaring element. Declarations sort by prefix but
  // attributes by namespace URI: with y bound to urn:b and z to urn:a, xmlns:y comes before
  // xmlns:z, yet z:k comes before y:k.
  const struct {
    const char* name;
    const char* document;
    const char* canonical;
  } rows[] = {
      {"attributes without namespace sort by name", R"(<a b="2" a="1"/>)", R"(<a a="1" b="2"></a>)"},
      {"namespaced attributes come after the others",
       R"(<a xmlns:z="urn:a" z:k="1" b="2"/>)", R"(<a xmlns:z="urn:a" b="2" z:k="1"></a>)"},
      {"namespaced attributes sort by URI, not prefix",
       R"(<a xmlns:y="urn:b" xmlns:z="urn:a" y:k="1" z:k="2"/>)",
       R"(<a xmlns:y="urn:b" xmlns:z="urn:a" z:k="2" y:k="1"></a>)"},
      {"self-closing elements get an end tag", R"(<a><ds:DigestMethod xmlns:ds="urn:d"/></a>)",
       R"(<a><ds:DigestMethod xmlns:ds="urn:d"></ds:DigestMethod></a>)"},
      {"text escapes", "<a>x &amp; &lt; &gt; \" '</a>", "<a>x &amp; &lt; &gt; \" '</a>"},
      {"CDATA becomes escaped text", "<a><![CDATA[1 < 2 & 3]]></a>", "<a>1 &lt; 2 &amp; 3</a>"},
      {"attribute escapes", "<a v=\"&#10;&#9;&#13;&quot;&amp;&lt;&gt;'\"/>",
       "<a v=\"&#xA;&#x9;&#xD;&quot;&amp;&lt;>'\"></a>"},
      {"a literal line feed in an attribute is a space", "<a v=\"x\ny\"/>", "<a v=\"x y\"></a>"},
      {"carriage returns in text are normalised", "<a>x\r\ny\rz</a>", "<a>x\ny\nz</a>"},
      {"a character reference to a carriage return is kept", "<a>x&#13;y</a>", "<a>x&#xD;y</a>"},
      {"processing instruction", "<a><?pi   data here?><?empty?></a>", "<a><?pi data here?><?empty?></a>"},
      {"comments are left out", "<a><!-- c -->x</a>", "<a>x</a>"},
      {"declaration and outside content are left out", "<?xml version=\"1.0\"?>\n<!-- c --><a/>\n", "<a></a>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Literal line ends are normalised while parsing, so "x\r\ny\rz" ends up with two line feeds.
    // A carriage return written as a character reference survives parsing and has to be written as
    // &#xD;, or reading the output again would lose it.
    EXPECT_EQ(canonical_of(row.document, "a", kExclusive), row.canonical);
    EXPECT_EQ(canonical_of(row.document, "a", kInclusive), row.canonical);
  }
}

TEST(Canonicalization, CommentsStayWithTheCommentMethods) {
  // Has comments at two depths, one beside text and one as the only child of b. Without comments,
  // b becomes an empty pair of tags and the text x stays.
  const char* document = "<a><!-- one -->x<b><!--two--></b></a>";
  EXPECT_EQ(canonical_of(document, "a", {C14nMethod::Exclusive, true}), "<a><!-- one -->x<b><!--two--></b></a>");
  EXPECT_EQ(canonical_of(document, "a", {C14nMethod::Inclusive, true}), "<a><!-- one -->x<b><!--two--></b></a>");
  EXPECT_EQ(canonical_of(document, "a", kInclusive), "<a>x<b></b></a>");
}

TEST(Canonicalization, InclusiveTopTakesOverXmlAttributesOfAncestors) {
  // The nearest value wins: "de" on m hides "en" on r, and the element's own xml:space="default"
  // beats the inherited "preserve". The exclusive method writes only what the element itself
  // carries.
  const char* document = R"(<r xml:lang="en" xml:space="preserve"><m xml:lang="de"><a xml:space="default"/></m></r>)";
  EXPECT_EQ(canonical_of(document, "a", kInclusive), R"(<a xml:lang="de" xml:space="default"></a>)");
  EXPECT_EQ(canonical_of(document, "a", kExclusive), R"(<a xml:space="default"></a>)");
}

TEST(Canonicalization, AlgorithmUrisNameTheirOptions) {
  EXPECT_EQ(c14n_options_of(kExclusiveC14n)->method, C14nMethod::Exclusive);
  EXPECT_FALSE(c14n_options_of(kExclusiveC14n)->with_comments);
  EXPECT_TRUE(c14n_options_of(kExclusiveC14nWithComments)->with_comments);
  EXPECT_EQ(c14n_options_of(kInclusiveC14n)->method, C14nMethod::Inclusive);
  EXPECT_TRUE(c14n_options_of(kInclusiveC14nWithComments)->with_comments);
  // Canonical XML 1.1 isn't among the known algorithms. The lookup then gives an empty result, so
  // callers must test it before using the options.
  EXPECT_FALSE(c14n_options_of("http://www.w3.org/2006/12/xml-c14n11"));
}

}  // namespace
}  // namespace kavlo::sig
