/*
 * Checks how namespace declarations on tags become frames, how names resolve in those frames, and
 * how relationship ids in an XML payload are rewritten. A test typically reads a tag with a
 * Reader, opens a scope for it on top of a parent frame and looks up prefixes in the result.
 * Frames must act as independent values although copies may share storage, so many tests change
 * one frame and then look at another. Quicker ways of opening and comparing frames are held
 * against slower, simpler readings of the same input. The rewriting tests compare whole payloads
 * byte for byte, or the exact error text.
 */
#include "xml/namespace.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>
#include "base/propagate.h"

namespace kavlo::xml {
namespace {

const std::string kRel(xml::kRelationshipsNamespace);

// Skips anything before the first start or empty tag. At the end of input it returns the Eof
// event, and after a read error a default event with the failure recorded, so callers get an event
// in either case.
Event first_element(Reader& r) {
  for (;;) {
    auto e = r.next();
    if (!e) {
      ADD_FAILURE() << e.error().message();
      return {};
    }
    if (e->is_element() || e->kind == EventKind::Eof) return *e;
  }
}

// ---------------------------------------------------------------------------
// Attribute collection

struct CollectCase {
  std::string tag;
  // Names as written with their decoded values, in document order. Rows that expect an error leave
  // it empty.
  AttributeList expected;
  std::string error;  // display text when the call fails
};

// Literal white space in a value becomes blanks, while the same characters written as references
// survive. So CR LF turns into one blank, two LFs into two, and &#9; stays a tab. Namespace
// declarations are listed like other attributes.
TEST(XmlNamespaceAttributes, CollectAttributes) {
  // Most offsets count from the start of the input: in the duplicate x row the second x stands at
  // byte 9. The last row is different, as a name that is not UTF-8 is reported with an index
  // inside the name itself, hence 0.
  const std::vector<CollectCase> cases = {
      {"<a x=\"1\" y='2'/>", {{"x", "1"}, {"y", "2"}}, ""},
      {"<a/>", {}, ""},
      {"<a >", {}, ""},
      {"<a v=\"one&#10;two\"/>", {{"v", "one\ntwo"}}, ""},
      {"<a v=\"one\ttwo\"/>", {{"v", "one two"}}, ""},
      {"<a v=\"a\r\nb\" w=\"c\rd\" x=\"e\n\nf\"/>", {{"v", "a b"}, {"w", "c d"}, {"x", "e  f"}}, ""},
      {"<a v=\"&#9;&#13;&#xA;\"/>", {{"v", "\t\r\n"}}, ""},
      {"<a v=\"&amp;&lt;&gt;&apos;&quot;&#x41;\"/>", {{"v", "&<>'\"A"}}, ""},
      {"<a v='\xC3\xA9 \"q\" &#x1F600;'/>", {{"v", "\xC3\xA9 \"q\" \xF0\x9F\x98\x80"}}, ""},
      {"<p:a xmlns=\"u\" xmlns:p=\"v\" p:x=\"1\"/>", {{"xmlns", "u"}, {"xmlns:p", "v"}, {"p:x", "1"}}, ""},
      {"<a x=\"1\" x=\"2\"/>", {}, "XML attribute error: error while parsing attribute: duplicate attribute x at byte 9"},
      {"<a xmlns:p=\"u\" xmlns:p=\"v\"/>", {},
       "XML attribute error: error while parsing attribute: duplicate attribute xmlns:p at byte 15"},
      {"<a v=1/>", {}, "XML attribute error: error while parsing attribute: value of attribute v is not quoted at byte 3"},
      {"<a x y='1'/>", {}, "XML attribute error: error while parsing attribute: attribute x has no = at byte 3"},
      {"<a v=\"&nbsp;\"/>", {}, "XML error: ill-formed document: cannot resolve reference &nbsp; at byte 6"},
      {"<a v=\"x&amp\"/>", {}, "XML error: syntax error: unclosed reference at byte 7"},
      {"<a v=\"x\xFF\"/>", {}, "XML error: ill-formed document: invalid UTF-8 at byte 7"},
      {"<a \xFF=\"1\"/>", {}, "UTF-8 error: invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    Reader r(c.tag);
    Event tag = first_element(r);
    auto got = collect_attributes(tag);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.expected);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
    }
    // Opening a scope walks the same attributes and fails the same way.
    auto scope = open_element_scope(NamespaceFrame{}, tag);
    EXPECT_EQ(scope.has_value(), c.error.empty());
    if (!scope) {
      EXPECT_EQ(scope.error().message(), c.error);
    }
  }
}

// ---------------------------------------------------------------------------
// Scopes and resolution

TEST(XmlNamespaceScopes, DefaultAndPrefixFromOneTag) {
  Reader r("<a xmlns=\"urn:d\" xmlns:p=\"urn:p\" p:x=\"1\" y=\"2\">");
  // Both the parent frame and the event are temporaries that are gone after this statement, so the
  // new frame has to stand without them.
  auto frame = open_element_scope(NamespaceFrame{}, first_element(r));
  ASSERT_TRUE(frame);
  EXPECT_EQ(resolve_element_namespace(*frame, "e"), "urn:d");
  EXPECT_EQ(resolve_element_namespace(*frame, "p:e"), "urn:p");
  // An undeclared prefix is no error, just a lookup without a result.
  EXPECT_EQ(resolve_element_namespace(*frame, "q:e"), std::nullopt);
  // The default namespace is in force here but does not apply to a name without a prefix in
  // resolve_prefix, which follows the rule for attributes.
  EXPECT_EQ(resolve_prefix(*frame, "y"), std::nullopt);
  EXPECT_EQ(resolve_prefix(*frame, "p:x"), "urn:p");
}

// One row asks for either kind of resolution, because the two differ on names without a prefix: a
// gives urn:d as an element and nothing otherwise.
struct ResolveCase {
  bool element;  // resolve_element_namespace, else resolve_prefix
  std::string qname;
  std::optional<std::string> expected;
};

TEST(XmlNamespaceScopes, Resolution) {
  // A pair with an empty first string sets the default namespace; it does not bind an empty
  // prefix.
  const NamespaceFrame frame = build_namespace_map({{"", "urn:d"}, {"p", "urn:p"}, {"P", "urn:P"}});
  // Prefixes are case-sensitive and end at the first colon, so p:a:b resolves through p. The name
  // :a has an empty prefix, which is not the default namespace and is unbound here. The prefixes
  // xml and xmlns get no built-in meaning.
  const std::vector<ResolveCase> cases = {
      {true, "a", "urn:d"},          {true, "p:a", "urn:p"},      {true, "P:a", "urn:P"},
      {true, "q:a", std::nullopt},   {true, "xml:lang", std::nullopt}, {true, "p:a:b", "urn:p"},
      {true, ":a", std::nullopt},    {false, "a", std::nullopt},  {false, "p:a", "urn:p"},
      {false, "xmlns:p", std::nullopt}, {false, "xml:space", std::nullopt}, {false, "xmlns", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qname);
    auto got = c.element ? resolve_element_namespace(frame, c.qname) : resolve_prefix(frame, c.qname);
    EXPECT_EQ(got, c.expected);
  }
  // Without a default namespace the answer is no value, as opposed to the empty URI that an empty
  // declaration gives.
  EXPECT_EQ(resolve_element_namespace(NamespaceFrame{}, "a"), std::nullopt);
}

struct ScopeCase {
  std::string tag;
  std::string qname;  // an element name resolved in the new frame
  std::optional<std::string> expected;
};

// An empty declaration binds the empty URI, it does not remove the binding. The form xmlns: with
// nothing after the colon binds the empty prefix, so :a resolves. URIs are decoded like other
// attribute values: the references give & and a line feed, a literal tab gives a blank. The prefix
// xml resolves once a tag declares it.
TEST(XmlNamespaceScopes, DeclarationForms) {
  const std::vector<ScopeCase> cases = {
      {"<a xmlns=\"\"/>", "a", ""},
      {"<a xmlns:p=\"\"/>", "p:a", ""},
      {"<a xmlns:=\"urn:e\"/>", ":a", "urn:e"},
      {"<a xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>", "xml:lang", "http://www.w3.org/XML/1998/namespace"},
      {"<a/>", "xml:lang", std::nullopt},
      {"<a xmlns:p=\"urn:&amp;&#10;x\"/>", "p:a", "urn:&\nx"},
      {"<a xmlns:p=\"urn:\tx\"/>", "p:a", "urn: x"},
      {"<a xmlns:P=\"urn:x\"/>", "p:a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    Reader r(c.tag);
    auto frame = open_element_scope(NamespaceFrame{}, first_element(r));
    ASSERT_TRUE(frame) << frame.error().message();
    EXPECT_EQ(resolve_element_namespace(*frame, c.qname), c.expected);
  }
}

TEST(XmlNamespaceScopes, RedeclaredPrefixHoldsOnlyInsideTheDescendant) {
  const std::string doc = "<r xmlns:p=\"1\"><c xmlns:p=\"2\"><g/><p:h><i/></p:h></c><d/></r>";
  Reader r(doc);
  // The one empty frame at the bottom serves as the parent of the root, so back() has a frame to
  // return when the root is opened.
  std::vector<NamespaceFrame> stack(1);
  std::vector<std::pair<std::string, std::string>> seen;
  for (;;) {
    auto e = r.next();
    ASSERT_TRUE(e);
    if (e->kind == EventKind::Eof) break;
    if (e->kind == EventKind::EndTag) {
      // Leaving an element drops its frame and brings back its parent's bindings. Without this, d
      // would still see the 2 declared on c.
      stack.pop_back();
      continue;
    }
    if (!e->is_element()) continue;
    auto frame = open_element_scope(stack.back(), *e);
    ASSERT_TRUE(frame);
    // The dash stands for an unbound prefix, so a missing binding shows up in the list next to the
    // element it concerns.
    seen.emplace_back(std::string(e->name), std::string(resolve_prefix(*frame, "p:x").value_or("-")));
    // An empty tag has no end tag event to pop its frame again, so pushing one for g or i would
    // leave the stack out of step with the open elements.
    if (e->kind == EventKind::StartTag) stack.push_back(*frame);
  }
  // Document order, with names as written. From c down to i the prefix gives 2; d comes after the
  // end of c and sees the 1 from r again.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"r", "1"}, {"c", "2"}, {"g", "2"}, {"p:h", "2"}, {"i", "2"}, {"d", "1"}};
  EXPECT_EQ(seen, expected);
}

// The tag uses the prefix x, which the parent does not bind. Opening a scope still succeeds, since
// it reads the declarations and does not resolve the element's own name.
TEST(XmlNamespaceScopes, NoAttributesGiveTheParentsFrame) {
  const NamespaceFrame parent = build_namespace_map({{"", "urn:d"}, {"p", "urn:p"}});
  Reader r("<x:a>");
  auto frame = open_element_scope(parent, first_element(r));
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, parent);
  // The single tag has already been read, so this call gets the Eof event, and collecting from an
  // event without attributes yields an empty list.
  auto attrs = collect_attributes(first_element(r));
  ASSERT_TRUE(attrs);
  EXPECT_TRUE(attrs->empty());
}

// Pairs apply in order, for the default namespace as well as for prefixes: p ends as 2 and the
// default as d2.
TEST(XmlNamespaceScopes, BuildNamespaceMapLaterPairsWin) {
  const NamespaceFrame f = build_namespace_map({{"p", "1"}, {"", "d1"}, {"p", "2"}, {"", "d2"}, {"q", "3"}});
  EXPECT_EQ(f.lookup("p"), "2");
  EXPECT_EQ(f.lookup("q"), "3");
  EXPECT_EQ(f.default_namespace(), "d2");
  const std::map<std::string, std::string> flat = {{"", "d2"}, {"p", "2"}, {"q", "3"}};
  // The flattened form lists the default namespace under the empty key.
  EXPECT_EQ(f.flatten(), flat);
  EXPECT_EQ(build_namespace_map({}).default_namespace(), std::nullopt);
}

// ---------------------------------------------------------------------------
// Frames are values

TEST(XmlNamespaceFrames, BindingInACopyNeverShowsElsewhere) {
  NamespaceFrame a = build_namespace_map({{"p", "1"}});
  // From here a and b may share their bindings, so each change below has to go to storage of its
  // own.
  NamespaceFrame b = a;
  b.bind("p", "2");
  b.bind("q", "3");
  NamespaceFrame c = a;
  c.set_default("d");
  // Changes the source after both copies were taken. Neither b nor c may see r, which would happen
  // if a wrote into bindings they still share.
  a.bind("r", "4");

  EXPECT_EQ(a.lookup("p"), "1");
  EXPECT_EQ(a.lookup("q"), std::nullopt);
  EXPECT_EQ(a.default_namespace(), std::nullopt);
  EXPECT_EQ(b.lookup("p"), "2");
  EXPECT_EQ(b.lookup("r"), std::nullopt);
  EXPECT_EQ(b.default_namespace(), std::nullopt);
  EXPECT_EQ(c.lookup("p"), "1");
  EXPECT_EQ(c.lookup("q"), std::nullopt);
  EXPECT_EQ(c.lookup("r"), std::nullopt);
  EXPECT_EQ(c.default_namespace(), "d");

  // A copy of a copy, changed after its source changed.
  NamespaceFrame d = b;
  // Now b changes while d, copied from it, keeps p at 2. The copy must hold even though b had been
  // changed before it was taken.
  b.bind("p", "5");
  d.set_default("e");
  EXPECT_EQ(d.lookup("p"), "2");
  EXPECT_EQ(b.lookup("p"), "5");
  EXPECT_EQ(b.default_namespace(), std::nullopt);
}

// A layer of many bindings looks prefixes up through an index that grows
// as the layer does: at every size the last binding of a prefix wins, an
// unbound prefix finds the layer below, and an unknown one finds nothing.
TEST(XmlNamespaceFrames, ManyBindingsInOneLayerResolveLikeFewOnes) {
  NamespaceFrame frame = build_namespace_map({{"base", "urn:base"}, {"p3", "urn:below"}});
  frame.bind("first", "urn:first");  // a layer of its own from here on
  // Mirrors what the frame should resolve to, across both layers. Until i reaches 3, p3 still
  // comes from the layer below as urn:below; the binding made then hides it.
  std::map<std::string, std::string> expected{{"base", "urn:base"}, {"p3", "urn:below"}, {"first", "urn:first"}};
  for (int i = 0; i < 2000; ++i) {
    // Every seventh binding rebinds an earlier prefix of the same layer.
    const std::string prefix = "p" + std::to_string(i % 7 == 6 ? i / 2 : i);
    // The URI carries the step, which tells a rebinding from the first one. At step 6 the prefix
    // is p3 again, so its URI goes from urn:3 to urn:6.
    const std::string uri = "urn:" + std::to_string(i);
    frame.bind(prefix, uri);
    expected[prefix] = uri;
    // Each check looks up all prefixes bound so far, so it runs at a few chosen sizes, from a
    // single loop step up to the full layer.
    if (i == 0 || i == 6 || i == 7 || i == 15 || i == 100 || i == 1999) {
      SCOPED_TRACE(i);
      for (const auto& [p, u] : expected) EXPECT_EQ(frame.lookup(p), std::optional<std::string_view>(u)) << p;
      EXPECT_EQ(frame.lookup("absent"), std::nullopt);
      // The empty prefix counts as unbound here like any unknown one.
      EXPECT_EQ(frame.lookup(""), std::nullopt);
    }
  }
  // The listing merges the layers: prefixes from below appear too, and p3 appears once, with its
  // upper binding.
  EXPECT_EQ(frame.prefix_bindings(), expected);
}

TEST(XmlNamespaceFrames, ChildScopeAndParentStaySeparate) {
  NamespaceFrame parent = build_namespace_map({{"p", "1"}});
  Reader r("<c xmlns:p='2' xmlns:q='3'/>");
  auto child = open_element_scope(parent, first_element(r));
  ASSERT_TRUE(child);
  EXPECT_EQ(parent.lookup("p"), "1");
  EXPECT_EQ(parent.lookup("q"), std::nullopt);
  // Changing the parent after the child was opened must not reach the child, neither for p, which
  // the child binds itself, nor for z, which it would have to inherit.
  parent.bind("p", "9");
  parent.bind("z", "8");
  EXPECT_EQ(child->lookup("p"), "2");
  EXPECT_EQ(child->lookup("z"), std::nullopt);
}

TEST(XmlNamespaceFrames, EqualityFollowsResolution) {
  // A default namespace and a binding of the empty prefix resolve different
  // names, so frames holding one or the other differ.
  NamespaceFrame with_default;
  with_default.set_default("u");
  NamespaceFrame with_empty_prefix;
  with_empty_prefix.bind("", "u");
  // The first frame gives u for an element without a prefix, the second gives nothing, as its
  // binding answers only names such as :a.
  EXPECT_NE(resolve_element_namespace(with_default, "a"), resolve_element_namespace(with_empty_prefix, "a"));
  EXPECT_FALSE(with_default == with_empty_prefix);

  NamespaceFrame layered = build_namespace_map({{"p", "1"}});
  NamespaceFrame copy = layered;
  // Binding a prefix again to the URI it already has changes no answer, so the frames stay equal
  // however the binding is stored.
  copy.bind("p", "1");
  EXPECT_TRUE(copy == layered);
  copy.bind("p", "2");
  EXPECT_FALSE(copy == layered);
}

// ---------------------------------------------------------------------------
// Relationship id rewriting

struct RemapCase {
  const char* label;
  std::string payload;
  // Maps an old id to its new one. Keys are compared with the decoded value of an attribute.
  RelationshipIdMap ids;
  // When set, only values made of rId followed by digits are candidates, even if the map holds
  // others.
  bool rid_only;
  std::string expected;  // the new payload, or the error's display text
  // Rows for successful rewrites leave this out.
  bool fails = false;
};

// Declares r for the relationships namespace. Its length enters the expected byte offsets of some
// rows below.
std::string rel_ns() { return "xmlns:r=\"" + kRel + "\""; }

// An attribute is rewritten when its prefix resolves to the relationships namespace at that
// element and its decoded value is a key of the map. Just the bytes of the value change; quotes,
// blanks and everything around them stay. Scoping matters: an r rebound to another namespace in a
// descendant shields that element, while its sibling is still rewritten.
TEST(XmlNamespaceRemap, Rewrites) {
  const std::string R = rel_ns();
  // With the flag set, rId07 qualifies but a bare rId does not. The value rId&#49; decodes to rId1
  // and is replaced as a whole. Failing rows mostly pass an empty map: the payload's structure is
  // checked even when there is nothing to rewrite. Offsets built from R.size() add what surrounds
  // the declaration. For the second declaration that is 4, three bytes before the first one and a
  // blank after it; for the reference it is 10, the three bytes plus the seven up to the opening
  // quote.
  const std::vector<RemapCase> cases = {
      {"ids absent from the map",
       "<p:sld xmlns:p=\"urn:p\" " + R + "><p:pic r:embed=\"rId5\"/></p:sld>", {{"rId1", "rId9"}}, false,
       "<p:sld xmlns:p=\"urn:p\" " + R + "><p:pic r:embed=\"rId5\"/></p:sld>"},
      {"empty map", "<a " + R + " r:embed=\"rId1\"/>", {}, false, "<a " + R + " r:embed=\"rId1\"/>"},
      {"only the bytes between the quotes change",
       "<a " + R + "><b  r:embed = 'rId1'  x=\"rId1\"\n r:link=\"rId2\"/></a>", {{"rId1", "rId10"}, {"rId2", "rId200"}},
       false, "<a " + R + "><b  r:embed = 'rId10'  x=\"rId1\"\n r:link=\"rId200\"/></a>"},
      {"another prefix declared on the element itself",
       "<a><b xmlns:rel=\"" + kRel + "\" rel:id=\"rId1\" id=\"rId1\"/></a>", {{"rId1", "rId2"}}, false,
       "<a><b xmlns:rel=\"" + kRel + "\" rel:id=\"rId2\" id=\"rId1\"/></a>"},
      {"default namespace never applies to attributes", "<a xmlns=\"" + kRel + "\" id=\"rId1\"/>", {{"rId1", "rId2"}},
       false, "<a xmlns=\"" + kRel + "\" id=\"rId1\"/>"},
      {"prefix rebound to another namespace in a descendant",
       "<a " + R + "><b xmlns:r=\"urn:other\" r:id=\"rId1\"/><c r:id=\"rId1\"/></a>", {{"rId1", "rId2"}}, false,
       "<a " + R + "><b xmlns:r=\"urn:other\" r:id=\"rId1\"/><c r:id=\"rId2\"/></a>"},
      {"flag limits the rewrite to rId and digits",
       "<a " + R + " r:a=\"rId7\" r:b=\"rId\" r:c=\"rIdA\" r:d=\"x7\" r:e=\"rId07\"/>",
       {{"rId7", "rId1"}, {"rId", "N"}, {"rIdA", "N"}, {"x7", "N"}, {"rId07", "M"}}, true,
       "<a " + R + " r:a=\"rId1\" r:b=\"rId\" r:c=\"rIdA\" r:d=\"x7\" r:e=\"M\"/>"},
      {"without the flag every mapped value changes",
       "<a " + R + " r:a=\"rId7\" r:b=\"rId\" r:c=\"rIdA\" r:d=\"x7\"/>",
       {{"rId7", "rId1"}, {"rId", "N"}, {"rIdA", "N"}, {"x7", "N"}}, false,
       "<a " + R + " r:a=\"rId1\" r:b=\"N\" r:c=\"N\" r:d=\"N\"/>"},
      {"new id escaped", "<a " + R + " r:id='rId1'/>", {{"rId1", "a&\"b'<"}}, false,
       "<a " + R + " r:id='a&amp;&quot;b&apos;&lt;'/>"},
      {"value written with a character reference", "<a " + R + " r:id=\"rId&#49;\"/>", {{"rId1", "rId2"}}, false,
       "<a " + R + " r:id=\"rId2\"/>"},
      {"prolog and epilog kept",
       "\n<!-- c -->\r\n<?pi x?><!DOCTYPE a><a " + R + " r:id=\"rId1\"/>\n<!-- t --> \t\r",
       {{"rId1", "rId2"}}, false,
       "\n<!-- c -->\r\n<?pi x?><!DOCTYPE a><a " + R + " r:id=\"rId2\"/>\n<!-- t --> \t\r"},
      {"byte-order mark kept",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a " + R + "><b r:id=\"rId1\"/></a>",
       {{"rId1", "rId22"}}, true,
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a " + R + "><b r:id=\"rId22\"/></a>"},
      {"XML 1.1 normalises NEL in values",
       "<?xml version=\"1.1\"?><a " + R + " r:id=\"rId1\xC2\x85\"/>", {{"rId1 ", "X"}}, false,
       "<?xml version=\"1.1\"?><a " + R + " r:id=\"X\"/>"},
      {"XML 1.0 does not", "<?xml version=\"1.0\"?><a " + R + " r:id=\"rId1\xC2\x85\"/>", {{"rId1 ", "X"}}, false,
       "<?xml version=\"1.0\"?><a " + R + " r:id=\"rId1\xC2\x85\"/>"},
      {"content inside the root is ignored",
       "<a " + R + ">t&amp;<![CDATA[x]]><?p?><!--c--><b r:id=\"rId1\">u</b></a>", {{"rId1", "rId3"}}, false,
       "<a " + R + ">t&amp;<![CDATA[x]]><?p?><!--c--><b r:id=\"rId3\">u</b></a>"},

      {"text after the root", "<a/>x", {}, false, "invalid value: text is not allowed outside the root", true},
      {"text before the root", "x<a/>", {}, false, "invalid value: text is not allowed outside the root", true},
      {"two roots", "<a/>\n<b/>", {}, false, "invalid value: XML payload has more than one root", true},
      {"empty payload", "", {}, false, "invalid value: XML payload must contain exactly one root", true},
      {"only a comment", "<!-- c -->\n", {}, false, "invalid value: XML payload must contain exactly one root", true},
      {"byte-order mark only", "\xEF\xBB\xBF", {}, false, "invalid value: XML payload must contain exactly one root",
       true},
      {"cut inside the root", "<a><b/>", {}, false, "invalid value: XML payload ended before its root closed", true},
      {"declaration after white space", " <?xml version=\"1.0\"?><a/>", {}, false,
       "invalid value: XML declaration is not first", true},
      {"declaration after the root", "<a/><?xml version=\"1.0\"?>", {}, false,
       "invalid value: XML declaration is not first", true},
      {"unknown version", "<?xml version=\"1.2\"?><a/>", {}, false,
       "XML error: ill-formed document: unknown XML version 1.2 at byte 15", true},
      {"declaration without version", "<?xml encoding=\"UTF-8\"?><a/>", {}, false,
       "XML error: ill-formed document: XML declaration without version at byte 0", true},
      {"document type inside the root", "<a><!DOCTYPE a></a>", {}, false,
       "invalid value: document type is not in the prolog", true},
      {"document type after the root", "<a/><!DOCTYPE a>", {}, false,
       "invalid value: document type is not in the prolog", true},
      {"document type twice", "<!DOCTYPE a><!DOCTYPE a><a/>", {}, false,
       "invalid value: document type is not in the prolog", true},
      {"CDATA outside the root", "<a/><![CDATA[x]]>", {}, false, "invalid value: content is not allowed outside the root",
       true},
      {"reference outside the root", "&amp;<a/>", {}, false, "invalid value: content is not allowed outside the root",
       true},
      {"closing tag without an open element", "<a/></a>", {}, false,
       "XML error: ill-formed document: end tag </a> without a start tag at byte 4", true},
      {"mismatched closing tag", "<a></b>", {}, false,
       "XML error: ill-formed document: end tag does not match its start tag: expected </a>, found </b> at byte 3", true},
      {"double hyphen in a comment", "<a><!-- x--y --></a>", {}, false,
       "XML error: ill-formed document: comment contains -- at byte 3", true},
      {"attribute syntax", "<a x=1/>", {}, false,
       "XML attribute error: error while parsing attribute: value of attribute x is not quoted at byte 3", true},
      {"prefix declared twice", "<a " + R + " " + R + "/>", {}, false,
       "XML attribute error: error while parsing attribute: duplicate attribute xmlns:r at byte " +
           std::to_string(4 + R.size()),
       true},
      {"unresolvable reference in a relationship id", "<a " + R + " r:id=\"&nbsp;\"/>", {{"rId1", "rId2"}}, false,
       "XML error: ill-formed document: cannot resolve reference &nbsp; at byte " + std::to_string(R.size() + 10),
       true},
      {"attribute name not UTF-8", "<a \xFF=\"1\"/>", {}, false,
       "UTF-8 error: invalid utf-8 sequence of 1 bytes from index 0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = remap_payload_relationship_ids(c.payload, c.ids, c.rid_only);
    if (c.fails) {
      // The streamed part is evaluated only if the assertion fails, and then got does hold a value
      // to print.
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error().message(), c.expected);
    } else {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.expected);
    }
  }
}

// Each edit is the new text, then the start and end of the range it replaces.
struct EditCase {
  std::vector<ByteRangeEdit> edits;
  std::optional<std::string> expected;  // nothing: the edits are rejected
};

// Ranges exclude their end and refer to the original text, so a replacement of another length does
// not shift later edits. For abcd, X on 1 to 2 replaces b, and YY on 3 to 3 inserts before d,
// giving aXcYYd.
TEST(XmlNamespaceRemap, ApplyByteRangeEdits) {
  // Edits must come in ascending order. Ranges may touch, as 0 to 1 and 1 to 2 do, and an empty
  // range at 4 appends. Rejected are a later edit that starts before the previous end, a range
  // reaching past the 4 bytes, an empty range beyond them and a start after its end.
  const std::vector<EditCase> cases = {
      {{}, "abcd"},
      {{{"X", 1, 2}, {"YY", 3, 3}}, "aXcYYd"},
      {{{"", 0, 4}}, ""},
      {{{"long", 0, 1}, {"", 1, 2}, {"Z", 4, 4}}, "longcdZ"},
      {{{"X", 2, 3}, {"Y", 1, 2}}, std::nullopt},
      {{{"X", 0, 2}, {"Y", 1, 3}}, std::nullopt},
      {{{"X", 3, 9}}, std::nullopt},
      {{{"X", 5, 5}}, std::nullopt},
      {{{"X", 3, 2}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = apply_byte_range_edits("abcd", c.edits);
    if (!c.expected) {
      ASSERT_FALSE(got) << *got;
      // All rejected rows share this one message, including those with a single edit that is out
      // of bounds or reversed.
      EXPECT_EQ(got.error().message(), "invalid value: relationship replacement ranges overlap");
    } else {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, *c.expected);
    }
  }
}

}  // namespace
}  // namespace kavlo::xml

namespace kavlo::xml {
namespace {

// The memo kept with a frame's bindings: copies share it, and any change to
// the bindings (in place on a frame that is their only holder, or on a copy)
// leaves the changed frame without it.
TEST(NamespaceFrameMemo, FollowsTheBindingsItWasKeptFor) {
  NamespaceFrame empty;
  // A frame without bindings has nothing to keep a memo with, so the value is dropped and the memo
  // still reads 0.
  empty.add_memo(1);
  EXPECT_EQ(empty.memo(), 0u);

  NamespaceFrame frame = build_namespace_map({{"p", "urn:p"}});
  frame.add_memo(1);
  EXPECT_EQ(frame.memo(), 1u);
  NamespaceFrame copy = frame;
  EXPECT_EQ(copy.memo(), 1u);
  // Added through the copy but visible in the original, because both hold the same bindings. The 2
  // joins the earlier 1 instead of replacing it, which gives 3.
  copy.add_memo(2);
  EXPECT_EQ(frame.memo(), 3u);

  // Lambdas without captures convert to plain function pointers, which lets the three kinds of
  // change share one loop.
  struct Change {
    const char* name;
    void (*apply)(NamespaceFrame&);
  };
  const Change changes[] = {
      {"a binding", [](NamespaceFrame& f) { f.bind("q", "urn:q"); }},
      {"a rebinding", [](NamespaceFrame& f) { f.bind("p", "urn:other"); }},
      {"a default namespace", [](NamespaceFrame& f) { f.set_default("urn:d"); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    // Changed in place: the frame holds its layer alone.
    NamespaceFrame alone = build_namespace_map({{"p", "urn:p"}});
    alone.add_memo(5);
    change.apply(alone);
    // The change reuses storage that nobody else holds, so the memo has to be cleared explicitly;
    // otherwise the 5 would be read as if it described the new bindings.
    EXPECT_EQ(alone.memo(), 0u);
    // Changed on a copy: the original keeps its memo.
    NamespaceFrame original = build_namespace_map({{"p", "urn:p"}});
    original.add_memo(5);
    // Sharing starts here, so the change below has to leave the original's bindings and memo as
    // they are.
    NamespaceFrame changed = original;
    change.apply(changed);
    EXPECT_EQ(changed.memo(), 0u);
    EXPECT_EQ(original.memo(), 5u);
  }
}

}  // namespace
}  // namespace kavlo::xml

namespace kavlo::xml {
namespace {

// A tag in the plain form is walked byte by byte; the same tag with a blank
// before its end takes the attribute cursor. Both open the same scope or
// give the same error.
TEST(ElementScope, PlainTagsOpenAsTheCursorOpensThem) {
  const NamespaceFrame parent = build_namespace_map({{"p", "urn:p"}, {"", "urn:d"}});
  std::string many;
  // Adds nine plain attributes, n0 to n8, none of them a declaration.
  for (int i = 0; i < 9; ++i) many += " n" + std::to_string(i) + "=\"1\"";
  // The areas mix ordinary attributes, declarations, names that only start like a declaration
  // (xmlnsx), references, single quotes, blanks around the equals sign, a missing blank between
  // attributes, duplicates and bytes that are not UTF-8. Several of them make opening fail.
  const std::vector<std::string> areas = {
      "",
      " id=\"1\" name=\"x\"",
      " a:b=\"c:d\"",
      " v=\"a<b>\"",
      many,
      " xmlns:q=\"urn:q\"",
      " xmlns=\"urn:other\"",
      " xmlnsx=\"1\"",
      " k=\"1\" xmlns:p=\"urn:p2\"",
      " v=\"\xC3\xA9\"",
      " v=\"\xFF\"",
      " v=\"&amp;\"",
      " v=\"&bogus;\"",
      " xmlns:q=\"&bogus;\"",
      " v=\"1\" v=\"2\"",
      " v=\"1\"w=\"2\"",
      " v='1'",
      " v = \"1\"",
      " \xC3\xA9=\"1\"",
      " \xFF=\"1\"",
  };
  for (const auto& area : areas) {
    SCOPED_TRACE("area <" + area + ">");
    const std::string plain_text = "<p:e" + area + "/>";
    // The extra blank comes after the attributes, so a fault inside them has the same byte offset
    // in both texts and the messages can be compared directly.
    const std::string general_text = "<p:e" + area + " />";
    Reader plain_reader(plain_text);
    Reader general_reader(general_text);
    auto plain_tag = plain_reader.next();
    auto general_tag = general_reader.next();
    // Reading succeeds even for areas with faulty attributes, since such faults surface when the
    // scope is opened.
    ASSERT_TRUE(plain_tag);
    ASSERT_TRUE(general_tag);
    auto plain = open_element_scope(parent, *plain_tag);
    auto general = open_element_scope(parent, *general_tag);
    ASSERT_EQ(static_cast<bool>(plain), static_cast<bool>(general))
        << (plain ? general.error().message() : plain.error().message());
    if (plain) {
      EXPECT_TRUE(*plain == *general);
      EXPECT_EQ(plain->flatten(), general->flatten());
    } else {
      EXPECT_EQ(plain.error().message(), general.error().message());
    }
  }
}

}  // namespace
}  // namespace kavlo::xml

namespace kavlo::xml {
namespace {

// ---------------------------------------------------------------------------
// Frames compared and listed without maps

// Frames built in several ways; each pair is compared by binds_alike and by
// the flattened bindings the comparison stands for.
std::vector<std::pair<std::string, NamespaceFrame>> sample_frames() {
  // Four of the samples bind a to urn:a and p to urn:p by different routes: in two layers, in one,
  // by rebinding above, and twice within a layer. They must compare equal to each other and
  // unequal to the rest.
  std::vector<std::pair<std::string, NamespaceFrame>> out;
  out.emplace_back("empty", NamespaceFrame{});
  out.emplace_back("p", build_namespace_map({{"p", "urn:p"}}));
  NamespaceFrame layered = build_namespace_map({{"a", "urn:a"}});
  layered.bind("p", "urn:p");
  out.emplace_back("a then p, two layers", layered);
  out.emplace_back("a and p, one layer", build_namespace_map({{"p", "urn:p"}, {"a", "urn:a"}}));
  NamespaceFrame rebound = build_namespace_map({{"a", "urn:a"}, {"p", "urn:other"}});
  // A copy is changed so that rebound itself, added further down with its other URI, keeps p
  // unchanged.
  NamespaceFrame over = rebound;
  over.bind("p", "urn:p");
  out.emplace_back("p rebound in a layer above", over);
  out.emplace_back("p bound twice in one layer", build_namespace_map({{"a", "urn:a"}, {"p", "urn:x"}, {"p", "urn:p"}}));
  out.emplace_back("a and p, other URI", rebound);
  // This frame and the next use the same URI, once as the default namespace and once bound to the
  // empty prefix, so a comparison that mixes the two up would be noticed.
  NamespaceFrame with_default = build_namespace_map({{"a", "urn:a"}, {"p", "urn:p"}, {"", "urn:p"}});
  out.emplace_back("a, p and a default", with_default);
  NamespaceFrame empty_prefix = build_namespace_map({{"a", "urn:a"}, {"p", "urn:p"}});
  empty_prefix.bind("", "urn:p");
  out.emplace_back("a, p and the empty prefix", empty_prefix);
  // More bindings than are compared one by one.
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 40; ++i) many.emplace_back("n" + std::to_string(i), "urn:" + std::to_string(i));
  out.emplace_back("forty", build_namespace_map(many));
  // Binds the same forty pairs from last to first. The result must equal the frame built in order,
  // so the comparison may not depend on the order of binding.
  NamespaceFrame many_layered = build_namespace_map({});
  for (auto it = many.rbegin(); it != many.rend(); ++it) many_layered.bind(it->first, it->second);
  out.emplace_back("forty, reversed", many_layered);
  // Differs from the full list in the last URI alone, which a comparison that stopped early or
  // only counted bindings would miss.
  auto one_more = many;
  one_more.back().second = "urn:changed";
  out.emplace_back("forty, last changed", build_namespace_map(one_more));
  return out;
}

TEST(XmlNamespaceFrames, BindsAlikeFollowsTheFlattenedBindings) {
  const auto frames = sample_frames();
  for (const auto& [a_label, a] : frames) {
    // The inner loop covers both orders of a pair and each frame with itself, so the comparison is
    // also checked for symmetry.
    for (const auto& [b_label, b] : frames) {
      SCOPED_TRACE(a_label + " / " + b_label);
      // The default namespace is compared apart because flatten would put it under the empty key,
      // where a bound empty prefix belongs as well.
      const bool flat_equal =
          a.prefix_bindings() == b.prefix_bindings() && a.default_namespace() == b.default_namespace();
      EXPECT_EQ(a.binds_alike(b), flat_equal);
      EXPECT_EQ(a == b, flat_equal);
    }
  }
}

TEST(XmlNamespaceFrames, BindingViewsListThePrefixBindings) {
  for (const auto& [label, frame] : sample_frames()) {
    SCOPED_TRACE(label);
    std::vector<std::pair<std::string, std::string>> from_views;
    for (const auto& [prefix, uri] : frame.prefix_binding_views()) from_views.emplace_back(prefix, uri);
    const auto map = frame.prefix_bindings();
    const std::vector<std::pair<std::string, std::string>> from_map(map.begin(), map.end());
    // Vectors compare in order, so the views must come sorted by prefix as in the map, with each
    // prefix listed once and hidden bindings left out.
    EXPECT_EQ(from_views, from_map);
  }
}

// ---------------------------------------------------------------------------
// Bound URIs outlive the text they were bound from

TEST(XmlNamespaceFrames, BoundUrisOutliveTheirSourceText) {
  // Namespaces most parts declare, texts that merely resemble them, and
  // texts of every length around the one held inline.
  const std::vector<std::string> uris = {
      "http://schemas.openxmlformats.org/drawingml/2006/main",
      "http://schemas.openxmlformats.org/presentationml/2006/main",
      std::string(kRelationshipsNamespace),
      "http://schemas.openxmlformats.org/package/2006/relationships",
      "http://purl.org/dc/terms/",
      "http://schemas.openxmlformats.org/drawingml/2006/mainX",
      "http://schemas.openxmlformats.org/drawingml/2006/mai",
      "Http://schemas.openxmlformats.org/drawingml/2006/main",
      "urn:fifteen-byte",
      "urn:sixteen-bytes",
      "urn:short",
      "",
  };
  for (const std::string& uri : uris) {
    SCOPED_TRACE(uri);
    NamespaceFrame frame;
    {
      // Bound from buffers that are overwritten and freed right after.
      std::string prefix_text = "p", default_text = uri, prefix_uri = uri;
      frame.set_default(default_text);
      frame.bind(prefix_text, prefix_uri);
      // Overwriting at the same length changes the characters in place. A frame that had kept a
      // view of the buffer would now return a row of # characters.
      default_text.assign(default_text.size(), '#');
      prefix_uri.assign(prefix_uri.size(), '#');
      prefix_text = "#";
    }
    // The copy is taken after the source buffers are gone, so it can draw on nothing but the
    // frame.
    const NamespaceFrame copy = frame;
    // The cast gives both list elements the same pointer type; frame is not const and copy is, and
    // the list needs a single type.
    for (const NamespaceFrame* f : {static_cast<const NamespaceFrame*>(&frame), &copy}) {
      // For the empty URI this expects a value holding an empty string, which differs from having
      // no default namespace.
      EXPECT_EQ(f->default_namespace(), std::optional<std::string_view>(uri));
      EXPECT_EQ(f->lookup("p"), std::optional<std::string_view>(uri));
      // The prefix must be kept as it was when bound, not as its buffer read after being
      // overwritten.
      EXPECT_EQ(f->lookup("#"), std::nullopt);
      // The default namespace is absent from the views although it has the same URI; it shows up
      // in the flattened map below.
      const std::vector<NamespaceFrame::BindingView> views = {{"p", uri}};
      EXPECT_EQ(f->prefix_binding_views(), views);
      const std::map<std::string, std::string> flat = {{"", uri}, {"p", uri}};
      EXPECT_EQ(f->flatten(), flat);
    }
    // Frames bound alike from different texts compare equal; another
    // URI for the prefix makes them differ.
    NamespaceFrame same;
    // The temporary string is a separate text with equal content, so equality has to rest on the
    // characters and not on where they are stored.
    same.set_default(std::string(uri));
    same.bind("p", std::string(uri));
    EXPECT_EQ(frame, same);
    same.bind("p", uri + "/other");
    EXPECT_FALSE(frame == same);
  }
}

TEST(XmlNamespaceFrames, ManyBoundUrisOfBothKindsResolveInOneLayer) {
  // Enough bindings for the layer's index, alternating namespaces that
  // need no copy with ones that do, each prefix bound twice (the last wins).
  NamespaceFrame frame;
  std::map<std::string, std::string> expected;
  // The second round binds the same twelve prefixes again. For odd numbers the URI changes, so q3
  // goes from a URI ending in 3 to one ending in 103; for even numbers it stays the same constant.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 12; ++i) {
      const std::string prefix = "q" + std::to_string(i);
      const std::string uri = i % 2 == 0 ? std::string(kRelationshipsNamespace)
                                         : "urn:example:a-long-private-namespace:" + std::to_string(round * 100 + i);
      frame.bind(prefix, uri);
      expected[prefix] = uri;
    }
  for (const auto& [prefix, uri] : expected) EXPECT_EQ(frame.lookup(prefix), std::optional<std::string_view>(uri));
  EXPECT_EQ(frame.prefix_bindings(), expected);
}

// ---------------------------------------------------------------------------
// Frames handed out again

TEST(XmlNamespaceScopes, BuildNamespaceMapAgainGivesAFrameOfItsOwn) {
  const std::vector<std::pair<std::string, std::string>> pairs = {{"p", "urn:p"}, {"", "urn:d"}};
  NamespaceFrame first = build_namespace_map(pairs);
  // Changes the first frame in all three ways before the same pairs are built again. If the
  // builder hands out a kept frame, these changes must not have reached it.
  first.bind("p", "urn:changed");
  first.set_default("urn:changed");
  first.bind("q", "urn:q");
  NamespaceFrame second = build_namespace_map(pairs);
  EXPECT_EQ(second.lookup("p"), "urn:p");
  EXPECT_EQ(second.lookup("q"), std::nullopt);
  EXPECT_EQ(second.default_namespace(), "urn:d");
  // Other pairs in between, then the first ones again.
  EXPECT_EQ(build_namespace_map({{"p", "urn:other"}}).lookup("p"), "urn:other");
  // The build with other pairs in between must neither be returned for these pairs nor have
  // altered what they give.
  EXPECT_EQ(build_namespace_map(pairs).lookup("p"), "urn:p");
  EXPECT_EQ(build_namespace_map({}).lookup("p"), std::nullopt);
}

// The frame a tag opens as the general reading gives it: the parent's with
// the decoded declarations applied in order, or the error of collecting the
// attributes.
XmlResult<NamespaceFrame> reference_scope(const NamespaceFrame& parent, const Event& tag) {
  // Collecting comes first, so a fault in any attribute, before or after a declaration, fails the
  // whole opening and no partly applied frame is returned.
  auto attributes = collect_attributes(tag);
  KAVLO_TRY(attributes);
  // Works on a copy, so the declarations are added on top of the inherited bindings while the
  // parent stays as it was.
  NamespaceFrame frame = parent;
  // Attributes come in document order. Those that are not declarations are skipped here, though
  // their faults have already been reported above.
  for (const auto& [name, value] : *attributes)
    if (is_namespace_declaration(name)) apply_namespace_declaration(frame, name, value);
  return frame;
}

// Tags with declarations opened again and again, in turn and in several
// parents (more kinds than are kept at once): every opening gives the frame
// the general reading gives, or its error.
TEST(ElementScope, RepeatedDeclarationsOpenAsTheGeneralReading) {
  // Many rows differ in one detail: the same declaration beside another id, the same prefix with
  // another URI, the same declarations in another order. An opening that reuses an earlier result
  // must tell these apart. Some values merely contain the text xmlns:x and declare nothing. In the
  // failing rows the fault sits in a declaration, in another attribute or in a name, before or
  // after a valid declaration.
  const std::vector<std::string> tags = {
      "<p14:c xmlns:p14=\"urn:p14\" val=\"1\"/>",
      "<a16:c xmlns:a16=\"urn:a16\" id=\"{X}\"/>",
      "<a16:c xmlns:a16=\"urn:a16\" id=\"{Y}\"/>",
      "<a16:c xmlns:a16=\"urn:other\" id=\"{X}\"/>",
      "<e xmlns=\"urn:d\"/>",
      "<e xmlns=\"\"/>",
      "<e xmlns:=\"urn:e\"/>",
      "<e xmlns:p=\"urn:p2\" xmlns:q=\"urn:q\"/>",
      "<e xmlns:q=\"urn:q\" xmlns:p=\"urn:p2\"/>",
      "<e xmlns:p=\"urn:1\" xmlns:q=\"urn:2\" xmlns:r=\"urn:3\" xmlns:s=\"urn:4\" xmlns:t=\"urn:5\"/>",
      "<e  xmlns:p=\"urn:p2\"/>",
      "<e xmlns:p='urn:p2' />",
      "<e xmlns:p=\"urn:a&amp;b\"/>",
      "<e xmlns:p=\"urn:a\tb\"/>",
      "<e xmlns:p=\"urn:\xC3\xA9\"/>",
      "<e xmlns:p=\"urn:&bogus;\"/>",
      "<e xmlns:p=\"urn:p2\" v=\"&bogus;\"/>",
      "<e v=\"&bogus;\" xmlns:p=\"urn:p2\"/>",
      "<e xmlns:p=\"urn:p2\" xmlns:p=\"urn:p3\"/>",
      "<e xmlns:p=\"urn:\xFF\"/>",
      "<e xmlns:p=\"urn:p2\" \xFF=\"1\"/>",
      "<e v=\"xmlns:x xmlns:y\" xmlns:p=\"urn:p2\"/>",
      "<e xmlns:p=\"urn:p2\" v=\"xmlns:x\" xmlns=\"urn:d\"/>",
      "<e xmlns:q0=\"u0\" xmlns:q1=\"u1\" xmlns:q2=\"u2\" xmlns:q3=\"u3\" xmlns:q4=\"u4\" xmlns:q5=\"u5\" "
      "xmlns:q6=\"u6\" xmlns:q7=\"u7\" xmlns:q8=\"u8\" xmlns:p14=\"urn:new\" xmlns:p=\"u&amp;9\"/>",
  };
  // The same tag is opened under parents with different bindings, so a result reused from one
  // parent would show the wrong inherited names under another.
  std::vector<NamespaceFrame> parents = {NamespaceFrame{}, build_namespace_map({{"p", "urn:p"}, {"", "urn:d0"}})};
  NamespaceFrame deeper = parents.back();
  // Here p14 is already bound, so tags that declare it must override an inherited URI and not just
  // add a prefix.
  deeper.bind("p14", "urn:old");
  parents.push_back(deeper);
  // Later rounds meet the same tags again, after the frames from earlier rounds were changed,
  // which would reveal a stored result that had been altered.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t pi = 0; pi < parents.size(); ++pi) {
      for (const auto& text : tags) {
        SCOPED_TRACE("round " + std::to_string(round) + ", parent " + std::to_string(pi) + ": " + text);
        Reader reader(text);
        auto tag = reader.next();
        ASSERT_TRUE(tag);
        auto got = open_element_scope(parents[pi], *tag);
        // Uses the same event as the call above, so differences come from the way of opening
        // alone.
        auto want = reference_scope(parents[pi], *tag);
        ASSERT_EQ(got.has_value(), want.has_value()) << (got ? want.error().message() : got.error().message());
        if (!got) {
          EXPECT_EQ(got.error().message(), want.error().message());
          // Both openings failed with the same text, so there is no frame left to compare or
          // change.
          continue;
        }
        EXPECT_EQ(got->flatten(), want->flatten());
        // Checks the direct comparison as well, since the flattened maps do not exercise it.
        EXPECT_TRUE(got->binds_alike(*want));
        // The frame handed out is a value: changing it changes no later one.
        got->bind("p", "urn:changed");
        got->set_default("urn:changed");
      }
    }
  }
  // The opened frames were changed many times above; none of those writes may have gone through to
  // a parent they were opened from.
  for (const auto& parent : parents) EXPECT_NE(parent.lookup("p"), "urn:changed");
}

}  // namespace
}  // namespace kavlo::xml
