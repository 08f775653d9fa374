#include "xml/element_cursor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kavlo::xml {
namespace {

// "depth:{ns}local" for an element, "/" after a self-closing one.
std::string describe(const ElementCursor& cursor, const CursorElement& e) {
  std::string out = std::to_string(cursor.depth()) + ":";
  if (e.namespace_uri) out += "{" + std::string(*e.namespace_uri) + "}";
  out += std::string(e.local);
  if (e.is_empty()) out += "/";
  return out;
}

// Every element of a document in order, or the error text.
std::vector<std::string> walk(const std::string& doc, ScopeRule rule = ScopeRule::Strict) {
  Reader reader(doc);
  ElementCursor cursor(reader, {}, rule);
  std::vector<std::string> out;
  for (;;) {
    auto e = cursor.next_element();
    if (!e) return {out.empty() ? "" : out.back(), "error: " + e.error().message()};
    if (*e == nullptr) return out;
    out.push_back(describe(cursor, **e));
  }
}

struct WalkCase {
  std::string doc;
  std::vector<std::string> expected;
};

TEST(XmlElementCursor, DocumentOrderWalkNestsScopes) {
  const std::vector<WalkCase> cases = {
      {"<r/>", {"0:r/"}},
      {"<?xml version=\"1.0\"?><!--c--><r xmlns=\"u\"><a/>text<b><c/></b></r>",
       {"1:{u}r", "1:{u}a/", "2:{u}b", "2:{u}c/"}},
      // A declaration holds for its element and descendants only.
      {"<r xmlns:p=\"u\"><p:a xmlns:p=\"v\"><p:b/></p:a><p:c/></r>",
       {"1:r", "2:{v}a", "2:{v}b/", "1:{u}c/"}},
      // xmlns="" takes the default namespace away again.
      {"<r xmlns=\"u\"><a xmlns=\"\"><b/></a><c/></r>", {"1:{u}r", "2:{}a", "2:{}b/", "1:{u}c/"}},
      {"<q:r/>", {"0:r/"}},
      // Reader errors end the walk with their text.
      {"<r><a></b></r>", {"2:a", "error: XML error: ill-formed document: end tag does not match its start tag: "
                                  "expected </a>, found </b> at byte 6"}},
      {"<r a=\"1\" a=\"2\"/>",
       {"", "error: XML attribute error: error while parsing attribute: duplicate attribute a at byte 9"}},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(c.doc), c.expected) << c.doc;
}

// The scope around each element is its parent's, whether the element
// declares anything itself or not, and whether it holds content or not.
TEST(XmlElementCursor, EnclosingScopeIsTheParents) {
  const std::vector<WalkCase> cases = {
      {"<r xmlns:p=\"u\"><p:a xmlns:p=\"v\"><p:b/></p:a><c xmlns:p=\"w\"/><d><p:e xmlns:p=\"x\"><f/></p:e></d></r>",
       {"r:-", "a:u", "b:v", "c:u", "d:u", "e:u", "f:x"}},
      {"<p:r xmlns:p=\"u\"/>", {"r:-"}},
      {"<r><a xmlns:p=\"u\"><b xmlns:p=\"v\"><c xmlns:p=\"w\"/></b></a></r>", {"r:-", "a:-", "b:u", "c:v"}},
  };
  for (const ScopeRule rule : {ScopeRule::Strict, ScopeRule::Declarations, ScopeRule::Lenient}) {
    for (const auto& c : cases) {
      Reader reader(c.doc);
      ElementCursor cursor(reader, {}, rule);
      std::vector<std::string> out;
      for (;;) {
        auto e = cursor.next_element();
        ASSERT_TRUE(e.has_value()) << c.doc;
        if (*e == nullptr) break;
        const auto bound = cursor.enclosing_scope().lookup("p");
        out.push_back(std::string((*e)->local) + ":" + (bound ? std::string(*bound) : "-"));
      }
      EXPECT_EQ(out, c.expected) << c.doc << " rule " << static_cast<int>(rule);
    }
  }
}

// Every rule that reads declarations keeps the scope of an element that
// declares for its content only, whatever lies between the declarations.
TEST(XmlElementCursor, DeclaringElementsScopeTheirContentOnly) {
  const std::vector<WalkCase> cases = {
      // Elements without declarations between the declaring ones.
      {"<r xmlns:p=\"u\"><a><b xmlns:p=\"v\"><c><p:d/></c></b><p:e/></a><p:f/></r>",
       {"1:r", "2:a", "3:b", "4:c", "4:{v}d/", "2:{u}e/", "1:{u}f/"}},
      // A self-closing element's declarations end with it.
      {"<r xmlns:p=\"u\"><p:a xmlns:p=\"v\"/><p:b/></r>", {"1:r", "1:{v}a/", "1:{u}b/"}},
      // Declared again with the same namespace, and with another one deeper.
      {"<r xmlns:p=\"u\"><a xmlns:p=\"u\"><b><p:c xmlns:p=\"w\"><p:d/></p:c><p:e/></b></a><p:g/></r>",
       {"1:r", "2:a", "3:b", "4:{w}c", "4:{w}d/", "3:{u}e/", "1:{u}g/"}},
      // Siblings that declare, each seeing only its own bindings.
      {"<r><a xmlns:p=\"x\"><p:b/></a><c xmlns:p=\"y\"><p:d/></c><p:e/></r>",
       {"1:r", "2:a", "2:{x}b/", "2:c", "2:{y}d/", "1:e/"}},
      // Deep nesting with no declaration at all under the root's.
      {"<r xmlns=\"d\"><a><b><c><e><f/></e></c></b></a><g/></r>",
       {"1:{d}r", "2:{d}a", "3:{d}b", "4:{d}c", "5:{d}e", "5:{d}f/", "1:{d}g/"}},
  };
  for (const ScopeRule rule : {ScopeRule::Strict, ScopeRule::Declarations, ScopeRule::Lenient})
    for (const auto& c : cases) EXPECT_EQ(walk(c.doc, rule), c.expected) << c.doc << " rule " << static_cast<int>(rule);
}

// A child walk over children that declare, and an inner walk of one that
// leaves it unfinished: each child sees the root's bindings and its own.
TEST(XmlElementCursor, ChildWalkScopesOfDeclaringChildren) {
  const std::string doc =
      "<r xmlns:p=\"u\"><p:a xmlns:p=\"v\"><p:x/><p:y/></p:a><p:b/><p:c xmlns:p=\"w\"><p:z/></p:c><p:d/></r>";
  Reader reader(doc);
  ElementCursor cursor(reader);
  auto root = cursor.next_element();
  ASSERT_TRUE(root && *root);
  const std::size_t depth = cursor.depth();
  std::vector<std::string> seen;
  for (;;) {
    auto child = cursor.next_child(depth);
    ASSERT_TRUE(child) << child.error().message();
    if (*child == nullptr) break;
    seen.push_back(describe(cursor, **child));
    if ((*child)->local == "a") {
      // Into the first grandchild only; the walk above skips the rest.
      auto inner = cursor.next_child(cursor.depth());
      ASSERT_TRUE(inner && *inner);
      seen.push_back(describe(cursor, **inner));
    }
  }
  const std::vector<std::string> expected = {"2:{v}a", "2:{v}x/", "1:{u}b/", "2:{w}c", "1:{u}d/"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(cursor.scope().lookup("p"), std::nullopt);
}

// The children of the root, each as "local" with the text `capture` gives,
// or "local" alone when skipped; "<end>" or "<eof>" after the last.
std::vector<std::string> children(const std::string& doc, bool capture) {
  Reader reader(doc);
  ElementCursor cursor(reader);
  std::vector<std::string> out;
  auto root = cursor.next_element();
  if (!root || *root == nullptr) return {"no root"};
  const std::size_t depth = cursor.depth();
  for (;;) {
    auto child = cursor.next_child(depth);
    if (!child) return out.push_back("error: " + child.error().message()), out;
    if (*child == nullptr) return out.push_back(cursor.at_end() ? "<eof>" : "<end>"), out;
    std::string line(cursor.current().local);
    if (capture) {
      auto bytes = cursor.capture();
      if (!bytes) return out.push_back("error: " + bytes.error().message()), out;
      line += " " + std::string(*bytes);
    }
    out.push_back(line);
  }
}

struct ChildCase {
  std::string doc;
  bool capture;
  std::vector<std::string> expected;
};

TEST(XmlElementCursor, ChildWalkSkipsAndCapturesExactSlices) {
  const std::vector<ChildCase> cases = {
      {"<r><a><b/><c>t</c></a><d/>tail<e x='1' /></r>", false, {"a", "d", "e", "<end>"}},
      {"<r><a k=\"1\"><b/>te&amp;xt<!--c--></a>\n<d/><e></e></r>", true,
       {"a <a k=\"1\"><b/>te&amp;xt<!--c--></a>", "d <d/>", "e <e></e>", "<end>"}},
      {"<r/>", false, {"<eof>"}},
      {"<r></r>", false, {"<end>"}},
      // An element never closed runs to the end of the input.
      {"<r><a><b>x", true, {"a <a><b>x", "<eof>"}},
      {"<r><a/>", false, {"a", "<eof>"}},
      {"<r><a><b></a></r>", false,
       {"a", "error: XML error: ill-formed document: end tag does not match its start tag: expected </b>, "
             "found </a> at byte 9"}},
  };
  for (const auto& c : cases) EXPECT_EQ(children(c.doc, c.capture), c.expected) << c.doc;
}

TEST(XmlElementCursor, NestedChildWalksAndOtherEvents) {
  const std::string doc = "<r xmlns:a=\"u\"><a:x>one<a:y/><a:z>in</a:z>two</a:x><w/></r>";
  Reader reader(doc);
  ElementCursor cursor(reader);
  ASSERT_TRUE(cursor.next_element().value() != nullptr);
  std::vector<std::string> seen;
  const std::size_t root_depth = cursor.depth();
  auto x = cursor.next_child(root_depth);
  ASSERT_TRUE(x && *x);
  const std::size_t x_depth = cursor.depth();
  for (;;) {
    auto inner = cursor.next_child(x_depth, [&](const Event& e) { seen.push_back(std::string(e.raw)); });
    ASSERT_TRUE(inner);
    if (*inner == nullptr) break;
    seen.push_back(std::string((*inner)->namespace_uri.value_or("-")) + " " + std::string((*inner)->local));
  }
  EXPECT_FALSE(cursor.at_end());
  auto w = cursor.next_child(root_depth);
  ASSERT_TRUE(w && *w);
  seen.push_back(std::string((*w)->local) + (cursor.scope().lookup("a") ? " a bound" : " a unbound"));
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "u y", "u z", "two", "w a bound"}));
  // The cursor can start inside an element, with the scope in force there.
  Reader inner_reader(doc);
  ASSERT_TRUE(inner_reader.next());  // <r ...>
  NamespaceFrame scope;
  scope.bind("a", "elsewhere");
  ElementCursor inner(inner_reader, scope);
  auto first = inner.next_element();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(std::string((*first)->namespace_uri.value_or("-")), "elsewhere");
  std::size_t elements = 1;
  for (;;) {
    auto next = inner.next_element();
    ASSERT_TRUE(next);
    if (*next == nullptr) break;
    ++elements;
  }
  EXPECT_EQ(elements, 4u);  // x, y, z, w: the walk ends with r
  EXPECT_FALSE(inner.at_end());
}

TEST(XmlElementCursor, InnerCursorOverTheSameReader) {
  // An inner cursor reads one element's children with its own rule; the
  // outer one then goes on with the right scopes.
  const std::string doc = "<r xmlns:p=\"u\"><p:a xmlns:p=\"v\"><b x='1' x='2'/></p:a><p:c/></r>";
  Reader reader(doc);
  ElementCursor outer(reader);
  ASSERT_TRUE(outer.next_element().value() != nullptr);
  auto a = outer.next_element();
  ASSERT_TRUE(a && *a);
  ElementCursor inner(reader, outer.current().scope, ScopeRule::Unchecked);
  auto b = inner.next_child(inner.depth());
  ASSERT_TRUE(b && *b);  // the repeated attribute is not looked at
  EXPECT_EQ(std::string((*b)->local), "b");
  auto end = inner.next_child(inner.depth());
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, nullptr);
  EXPECT_EQ(inner.closing().raw, "</p:a>");
  auto c = outer.next_element();
  ASSERT_TRUE(c && *c);
  EXPECT_EQ(std::string((*c)->namespace_uri.value_or("-")), "u");
  EXPECT_EQ((*c)->level, 1u);
}

struct CursorScopeCase {
  std::string tag;
  ScopeRule rule;
  std::string expected;  // "p=URI" (or "p unbound"), or the error text
};

std::string scope_of(const std::string& tag, ScopeRule rule) {
  Reader reader(tag);
  auto ev = reader.next();
  if (!ev) return "reader: " + ev.error().message();
  auto frame = open_scope(NamespaceFrame{}, *ev, rule);
  if (!frame) return frame.error().message();
  auto p = frame->lookup("p");
  return p ? "p=" + std::string(*p) : "p unbound";
}

TEST(XmlElementCursor, ScopeRules) {
  using R = ScopeRule;
  const std::string dup = "XML attribute error: error while parsing attribute: duplicate attribute x at byte 21";
  const std::string bad_ref_decl =
      "XML error: ill-formed document: cannot resolve reference &bad; at byte 12";
  const std::vector<CursorScopeCase> cases = {
      {"<a xmlns:p=\"u\" x=\"1\" x=\"2\"/>", R::Strict, dup},
      {"<a xmlns:p=\"u\" x=\"1\" x=\"2\"/>", R::Declarations, dup},
      {"<a xmlns:p=\"u\" x=\"1\" x=\"2\"/>", R::Lenient, "p=u"},
      // A value that cannot be decoded counts only where it is looked at.
      {"<a x=\"&bad;\" xmlns:p=\"u\"/>", R::Strict,
       "XML error: ill-formed document: cannot resolve reference &bad; at byte 6"},
      {"<a x=\"&bad;\" xmlns:p=\"u\"/>", R::Declarations, "p=u"},
      {"<a xmlns:p=\"&bad;\"/>", R::Strict, bad_ref_decl},
      {"<a xmlns:p=\"&bad;\"/>", R::Declarations, bad_ref_decl},
      {"<a xmlns:p=\"&bad;\"/>", R::Lenient, "p=&bad;"},
      // Syntax comes before values: the malformed attribute after the
      // undecodable declaration is reported.
      {"<a xmlns:p=\"&bad;\" y=1/>", R::Declarations,
       "XML attribute error: error while parsing attribute: value of attribute y is not quoted at byte 19"},
      {"<a xmlns:p=\"&bad;\" y=1/>", R::Strict, bad_ref_decl},
      // The lenient walk stops at a malformed attribute.
      {"<a y=1 xmlns:p=\"u\"/>", R::Lenient, "p unbound"},
      {"<a xmlns:p=\"u\" y=1/>", R::Lenient, "p=u"},
      // Normalised (literal tab to space) against references resolved only.
      {"<a xmlns:p=\"x\ty&#9;z\"/>", R::Strict, "p=x y\tz"},
      {"<a xmlns:p=\"x\ty&#9;z\"/>", R::Declarations, "p=x y\tz"},
      {"<a xmlns:p=\"x\ty&#9;z\"/>", R::Lenient, "p=x\ty\tz"},
      // Names must be UTF-8 only under the strict rule.
      {"<a \xff=\"1\" xmlns:p=\"u\"/>", R::Strict,
       "UTF-8 error: invalid utf-8 sequence of 1 bytes from index 0"},
      {"<a \xff=\"1\" xmlns:p=\"u\"/>", R::Declarations, "p=u"},
      // Declarations taken as written or decoded, among others that are
      // not declarations, with "xmlns:" standing inside other values.
      {"<a v=\"xmlns:q xmlns:r\" xmlns:p=\"urn:plain\"/>", R::Strict, "p=urn:plain"},
      {"<a v=\"xmlns:q xmlns:r\" xmlns:p=\"urn:plain\"/>", R::Declarations, "p=urn:plain"},
      {"<a xmlns=\"urn:d\" xmlns:p=\"urn:\xC3\xA9\" w=\"xmlns:\"/>", R::Strict, "p=urn:\xC3\xA9"},
      {"<a xmlns=\"urn:d\" xmlns:p=\"urn:\xC3\xA9\" w=\"xmlns:\"/>", R::Declarations, "p=urn:\xC3\xA9"},
      {"<a xmlns:p=\"urn:1\" xmlns:q=\"urn:2\" xmlns:p=\"urn:3\"/>", R::Declarations,
       "XML attribute error: error while parsing attribute: duplicate attribute xmlns:p at byte 35"},
      {"<a xmlns:q0=\"u0\" xmlns:q1=\"u1\" xmlns:q2=\"u2\" xmlns:q3=\"u3\" xmlns:q4=\"u4\" xmlns:q5=\"u5\" "
       "xmlns:q6=\"u6\" xmlns:q7=\"u7\" xmlns:q8=\"u8\" xmlns:p=\"urn:last\"/>",
       R::Strict, "p=urn:last"},
      {"<a xmlns:q0=\"u0\" xmlns:q1=\"u1\" xmlns:q2=\"u2\" xmlns:q3=\"u3\" xmlns:q4=\"u4\" xmlns:q5=\"u5\" "
       "xmlns:q6=\"u6\" xmlns:q7=\"u7\" xmlns:q8=\"u8\" xmlns:p=\"urn:last\"/>",
       R::Declarations, "p=urn:last"},
      // The unchecked rule neither reads declarations nor fails.
      {"<a xmlns:p=\"u\" x=\"1\" x=\"2\"/>", R::Unchecked, "p unbound"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scope_of(c.tag, c.rule), c.expected) << c.tag << " rule " << static_cast<int>(c.rule);
}

}  // namespace
}  // namespace kavlo::xml
