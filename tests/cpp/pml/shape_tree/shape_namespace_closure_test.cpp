// The namespace closure of an element text: which outside bindings its
// subtree uses without declaring them itself, and the errors of a
// malformed tag met on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "pml/shape_tree/shape_closure.h"
#include "pml/shape_tree/read/shape_tree_reader.h"

namespace shape_namespace_closure_test {

using namespace kavlo::pml;

namespace {

// The empty prefix stands for the default namespace. Prefixes q and w are used in the texts below
// but missing here, so they must not show up in a result.
const NamespaceBindings kOutside = {{"mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
                                    {"x", "urn:x"},
                                    {"y", "urn:y"},
                                    {"z", "urn:z"},
                                    {"", "urn:default"}};

// An empty expected list means that the text stands on its own and needs no declaration from
// outside.
struct ClosureCase {
  const char* name;
  std::string text;
  NamespaceBindings expected;
};

// Each use is judged by the declarations open where it stands, and a declaration covers its whole
// tag whatever the attribute order. In the rows with a repeated tag, the same bytes need y in one
// place and not in the other, so a result remembered for a tag's text holds just for the same
// state of declarations. The nine-attribute rows check that uses and declarations late in a long
// tag still count.
TEST(NamespaceClosure, UsesOfOutsideBindings) {
  const std::vector<ClosureCase> cases = {
      {"element prefix", "<x:e/>", {{"x", "urn:x"}}},
      {"attribute prefix, unprefixed element takes the default",
       "<e y:a=\"1\"/>",
       {{"y", "urn:y"}, {"", "urn:default"}}},
      {"a declaration on the element covers its own name and attributes",
       "<x:e xmlns:x=\"urn:other\" x:a=\"1\"><x:f/></x:e>",
       {}},
      {"a declaration ends with its element", "<x:r xmlns:x=\"urn:other\"><x:e/></x:r><y:s><x:t/></y:s>",
       {{"x", "urn:x"}, {"y", "urn:y"}}},
      {"a default declaration covers unprefixed names", "<e xmlns=\"urn:inner\"><f/></e>", {}},
      {"markup-compatibility prefix lists", "<x:e mc:Ignorable=\"y z\"/>",
       {{"mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"}, {"x", "urn:x"}, {"y", "urn:y"},
        {"z", "urn:z"}}},
      {"QName-like values", "<x:e type=\"y:thing\" other=\"plain\"/>", {{"x", "urn:x"}, {"y", "urn:y"}}},
      {"a value written with a character reference", "<x:e type=\"z&#58;thing\"/>", {{"x", "urn:x"}, {"z", "urn:z"}}},
      {"a prefix bound nowhere outside is no use of a binding", "<q:e/>", {}},
      {"declarations after other attributes still count for them",
       "<x:e y:a=\"1\" xmlns:y=\"urn:inner\"/>",
       {{"x", "urn:x"}}},
      {"attributes apart by other white space and in single quotes",
       "<x:e  y:a='1'\tz:b=\"w:v\" />",
       {{"x", "urn:x"}, {"y", "urn:y"}, {"z", "urn:z"}}},
      {"a name that starts as a declaration does and is none", "<x:e xmlnsy:a=\"1\" t=\"y:v\"/>",
       {{"x", "urn:x"}, {"y", "urn:y"}}},
      {"a use in the ninth attribute of a tag",
       "<x:e a1=\"1\" a2=\"2\" a3=\"3\" a4=\"4\" a5=\"5\" a6=\"6\" a7=\"7\" a8=\"8\" z:a9=\"9\"/>",
       {{"x", "urn:x"}, {"z", "urn:z"}}},
      {"a tag repeated under a declaration, then outside it",
       "<x:e><x:f xmlns:y=\"urn:o\"><x:g y:a=\"1\"/></x:f><x:g y:a=\"1\"/></x:e>",
       {{"x", "urn:x"}, {"y", "urn:y"}}},
      {"a tag repeated outside a declaration, then under it",
       "<x:e><x:g y:a=\"1\"/><x:f xmlns:y=\"urn:o\"><x:g y:a=\"1\"/></x:f></x:e>",
       {{"x", "urn:x"}, {"y", "urn:y"}}},
      {"a tag repeated under declarations only",
       "<x:e><x:f xmlns:y=\"urn:o\"><x:g y:a=\"1\"/></x:f><x:f xmlns:y=\"urn:o\"><x:g y:a=\"1\"/></x:f></x:e>",
       {{"x", "urn:x"}}},
      {"a repeated tag that declares what it uses",
       "<x:e><x:g y:a=\"1\" xmlns:y=\"urn:o\"/><x:g y:a=\"1\" xmlns:y=\"urn:o\"/></x:e>",
       {{"x", "urn:x"}}},
      {"a repeated tag whose value holds a reference",
       "<x:e><x:f xmlns:z=\"urn:o\"><x:g t=\"z&#58;v\"/></x:f><x:g t=\"z&#58;v\"/></x:e>",
       {{"x", "urn:x"}, {"z", "urn:z"}}},
      {"a declaration in the ninth attribute of a tag",
       "<x:e z:a1=\"1\" a2=\"2\" a3=\"3\" a4=\"4\" a5=\"5\" a6=\"6\" a7=\"7\" a8=\"8\" xmlns:z=\"urn:o\"/>",
       {{"x", "urn:x"}}},
  };
  // An unbound prefix and more than one root both end in a result here, so success is required
  // before the bindings are compared.
  for (const auto& c : cases) {
    auto closure = namespace_closure(c.text, kOutside);
    ASSERT_TRUE(closure) << c.name << ": " << closure.error().message();
    EXPECT_EQ(*closure, c.expected) << c.name;
  }
}

// Passing over an element from a reader standing at its start tag notes the
// same uses as the scan of the whole text, each against the declarations
// open where it stands, and leaves the reader after the element.
TEST(NamespaceClosure, PassingOverNotesUsesWhereTheyStand) {
  // Uses x by name and mc and z through the prefix list. The rows place these same bytes under
  // declarations of x and z and also outside them, in either order.
  const std::string body = "<q:tcPr><x:f mc:Ignorable=\"z\"/></q:tcPr>";
  // Uses the default namespace through an unprefixed name, and y through a value. The prefix q has
  // no outside binding and adds nothing.
  const std::string text_body = "<txBody><q:p v=\"y:v\"/></txBody>";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"first under a declaration, then free",
       "<q:tbl><q:tr xmlns:x=\"urn:o\" xmlns:z=\"urn:o\">" + body + "</q:tr><q:tr>" + body + "</q:tr></q:tbl>"},
      {"first free, then under a declaration",
       "<q:tbl><q:tr>" + body + "</q:tr><q:tr xmlns:x=\"urn:o\" xmlns:z=\"urn:o\">" + body + "</q:tr></q:tbl>"},
      {"declared within itself",
       "<q:tbl><q:tcPr xmlns:x=\"urn:o\"><x:f/></q:tcPr><q:tr><q:tcPr xmlns:x=\"urn:o\"><x:f/></q:tcPr></q:tr></q:tbl>"},
      {"the default namespace and values, under a default declaration and not",
       "<q:tbl><q:tr xmlns=\"urn:o\" xmlns:y=\"urn:o\">" + text_body + "</q:tr><q:tr>" + text_body +
           "</q:tr></q:tbl>"},
      {"the same bytes at another depth",
       "<q:tbl><q:tr><q:tc xmlns:x=\"urn:o\" xmlns:z=\"urn:o\">" + body + "</q:tc></q:tr><q:tr>" + body +
           "</q:tr></q:tbl>"},
      {"many repeats among others",
       [&] {
         std::string t = "<q:tbl>";
         // Each value of n occurs in two rows that are ten apart, and x is declared in every third
         // row. Two rows ten apart cannot both declare it. For example, n="0" stands under the
         // declaration in row 0 and outside it in row 10. The text of body repeats in all twenty
         // rows.
         for (int i = 0; i < 20; ++i)
           t += "<q:tr" + std::string(i % 3 == 0 ? " xmlns:x=\"urn:o\"" : "") + "><q:tcPr n=\"" +
                std::to_string(i % 10) + "\"><x:f/></q:tcPr>" + body + "</q:tr>";
         return t + "</q:tbl>";
       }()},
  };
  for (const auto& [name, text] : cases) {
    // The scan of the whole text serves as the reference, so the rows need no hand-written
    // results.
    auto expected = namespace_closure(text, kOutside);
    ASSERT_TRUE(expected) << name;
    kavlo::xml::Reader reader(text);
    // The root's start tag has to be read first, since pass_over takes over from a reader that has
    // just delivered it.
    auto root = reader.next();
    ASSERT_TRUE(root) << name;
    shape_detail::ClosureScan scan(kOutside);
    ASSERT_TRUE(scan.pass_over(reader, *root)) << name;
    EXPECT_EQ(scan.result(kOutside), *expected) << name;
    // The reader has to end behind the root's closing tag. If it stopped early, a caller would
    // read the element's content a second time.
    EXPECT_EQ(reader.position(), text.size()) << name;
  }
}

// Passing over an element with its uses recorded gives the prefixes bound
// outside that it uses undeclared within it, each once, whatever the
// elements around it declare; noting them again where a repeat stands notes
// what passing over the repeat would.
TEST(NamespaceClosure, RecordedUsesStandForARepeat) {
  struct Case {
    const char* name;
    std::string element;
    std::vector<std::string> uses;
  };
  // The uses are relative to the element alone. In the third row the first y is declared on its
  // own element, but y:g after it is not covered, so y is listed. The unbound q is dropped, and
  // the empty string stands for the default namespace.
  const std::vector<Case> cases = {
      {"names, values and prefix lists", "<x:e y:a=\"1\" t=\"z:v\"><x:f mc:Ignorable=\"y\"/></x:e>",
       {"x", "y", "z", "mc"}},
      {"declared within", "<x:e xmlns:y=\"urn:o\"><y:f/></x:e>", {"x"}},
      {"declared by an inner element only around its use", "<x:e><y:f xmlns:y=\"urn:o\"/><y:g/></x:e>",
       {"x", "y"}},
      {"the default namespace and unbound prefixes", "<e><q:f/></e>", {""}},
      {"a self-closing element", "<z:e/>", {"z"}},
      {"more prefixes than are held inline", "<x:e y:a=\"1\" t=\"z:v\"><f mc:Ignorable=\"y\"/></x:e>",
       {"x", "y", "z", "mc", ""}},
  };
  for (const auto& c : cases) {
    // Around the element, an element that declares x.
    const std::string text = "<x:r xmlns:x=\"urn:inner\">" + c.element + "</x:r>";
    kavlo::xml::Reader reader(text);
    auto root = reader.next();
    ASSERT_TRUE(root) << c.name;
    auto element = reader.next();
    ASSERT_TRUE(element) << c.name;
    shape_detail::ClosureScan scan(kOutside);
    // Enters the outer tag into the scan, so that its declaration of x is open when the element is
    // passed over. The recording still has to list x, since a repeat may stand where x is not
    // declared.
    ASSERT_TRUE(scan.note_tag(*root)) << c.name;
    auto uses = scan.pass_over_recording(reader, *element);
    ASSERT_TRUE(uses) << c.name;
    // The order of the recorded prefixes is not fixed, so both lists are sorted. They stay lists
    // and not sets, so a prefix recorded twice would fail the comparison.
    std::vector<std::string> got(uses->begin(), uses->end());
    std::vector<std::string> expected = c.uses;
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << c.name;
    // Noted again outside any declaration, the uses are those of the element
    // passed over there.
    shape_detail::ClosureScan again(kOutside);
    // The fresh scan has no declaration open, so each noted prefix counts as a use of its outside
    // binding. Replaying the list then equals scanning the element by itself.
    for (const auto prefix : *uses) again.note_used(prefix);
    auto direct = namespace_closure(c.element, kOutside);
    ASSERT_TRUE(direct) << c.name;
    EXPECT_EQ(again.result(kOutside), *direct) << c.name;
  }
}

// The messages carry byte offsets from the start of the text. In the first row the second a is at
// byte 11, after "<x:e", a space, the first attribute's five bytes and another space. For a bad
// reference the offset is that of the ampersand.
TEST(NamespaceClosure, MalformedTagsFail) {
  std::vector<std::pair<std::string, std::string>> cases = {
      {"<x:e a=\"1\" a=\"2\"/>",
       "XML attribute error: error while parsing attribute: duplicate attribute a at byte 11"},
      // The whole tag is checked before any use is noted.
      {"<x:e y:a=\"1\" y:a=\"2\" xmlns:q=\"urn:q\"/>",
       "XML attribute error: error while parsing attribute: duplicate attribute y:a at byte 13"},
      {"<x:e a=\"&bogus;\"/>", "XML error: ill-formed document: cannot resolve reference &bogus; at byte 8"},
  };
  // A tag of many attributes: the duplicate is still found.
  std::string many = "<x:e";
  for (int i = 0; i < 40; ++i) many += " a" + std::to_string(i) + "=\"1\"";
  // Taken before the duplicate is appended. The added text starts with a space, so the name a7
  // begins one byte after the current end.
  const std::string offset = std::to_string(many.size() + 1);
  many += " a7=\"2\"/>";
  cases.emplace_back(many, "XML attribute error: error while parsing attribute: duplicate attribute a7 at byte " + offset);
  for (const auto& [text, message] : cases) {
    auto closure = namespace_closure(text, kOutside);
    ASSERT_FALSE(closure) << text;
    EXPECT_EQ(closure.error().message(), message) << text;
  }
}

}  // namespace

}  // namespace shape_namespace_closure_test
