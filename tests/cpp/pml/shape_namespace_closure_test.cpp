// The namespace closure of an element text: which outside bindings its
// subtree uses without declaring them itself, and the errors of a
// malformed tag met on the way.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pml/shape_closure.h"
#include "pml/shape_tree_reader.h"

using namespace kavlo::pml;

namespace {

// The bindings in force around every text in these tests. The prefix q is missing here, so q
// elements nest and repeat in the texts without adding to a result. The empty prefix stands for
// the default namespace and counts as a binding like the others. Expected lists name their entries
// in the order given here.
const NamespaceBindings kOutside = {{"mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
                                    {"x", "urn:x"},
                                    {"y", "urn:y"},
                                    {"z", "urn:z"},
                                    {"", "urn:default"}};

// One text and the exact closure it must give.
struct ClosureCase {
  const char* name;
  std::string text;
  // Holds the whole binding, prefix and URI, and not just the prefix. An empty list means that the
  // text uses nothing from outside, either because it declares what it uses or because its prefix
  // is unknown outside, as with <q:e/>.
  NamespaceBindings expected;
};

// Uses come from element names, attribute names and attribute values. In <x:e mc:Ignorable="y z"/>
// the element gives x, the attribute name gives mc, and the value gives both y and z. The text may
// hold several top-level elements: in the case of x:r followed by y:s, the inner x:e is covered by
// the declaration on x:r, but x:t in the sibling is not, so x is still reported.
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
  };
  // The assertion leaves the test at the first text that fails, because the closure is
  // dereferenced right after it. The streamed message is evaluated on failure alone, so error() is
  // not called on a good result.
  for (const auto& c : cases) {
    auto closure = namespace_closure(c.text, kOutside);
    ASSERT_TRUE(closure) << c.name << ": " << closure.error().message();
    EXPECT_EQ(*closure, c.expected) << c.name;
  }
}

// Passing over an element skips cell children that repeat ones passed over
// before; their uses still count against the declarations open where each
// stands, as a scan of every tag finds them.
TEST(NamespaceClosure, RepeatedCellChildrenCountWhereTheyStand) {
  // Standing free, this uses mc, x and z. Under a declaration of x and z it uses mc alone, so a
  // result that reuses the first occurrence for the second would lose or invent x and z.
  const std::string body = "<q:tcPr><x:f mc:Ignorable=\"z\"/></q:tcPr>";
  // The unprefixed txBody takes the default namespace and the value y:v names y, so both kinds of
  // use change when an enclosing row declares xmlns and xmlns:y.
  const std::string text_body = "<txBody><q:p v=\"y:v\"/></txBody>";
  // These cases carry no expected list: the closure of the same text, computed by
  // namespace_closure, is the reference.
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
         // The value of n runs through 0 to 9 twice, so the cell made at i comes back at i + 10,
         // and x is declared on rows where i divides by 3. Cell 0 is first met under the
         // declaration (row 0) and then free (row 10); cell 2 is first met free (row 2) and then
         // under it (row 12). Both orders are thus covered in one text.
         std::string t = "<q:tbl>";
         for (int i = 0; i < 20; ++i)
           t += "<q:tr" + std::string(i % 3 == 0 ? " xmlns:x=\"urn:o\"" : "") + "><q:tcPr n=\"" +
                std::to_string(i % 10) + "\"><x:f/></q:tcPr>" + body + "</q:tr>";
         return t + "</q:tbl>";
       }()},
  };
  // Each text is a single element, so after passing over its root the reader must stand at the
  // very end of the text. The root's start tag has to be read first, since pass_over takes that
  // tag and a reader placed just behind it.
  for (const auto& [name, text] : cases) {
    auto expected = namespace_closure(text, kOutside);
    ASSERT_TRUE(expected) << name;
    kavlo::xml::Reader reader(text);
    auto root = reader.next();
    ASSERT_TRUE(root) << name;
    shape_detail::ClosureScan scan(kOutside);
    ASSERT_TRUE(scan.pass_over(reader, *root)) << name;
    EXPECT_EQ(scan.result(kOutside), *expected) << name;
    EXPECT_EQ(reader.position(), text.size()) << name;
  }
}

// The byte walk over an element stands for the tag by tag reading only on
// the plain form; elsewhere it leaves the element untouched. Wherever it
// is taken, the uses noted and the reader's position are those of the tag
// by tag reading, which then also passes; and passing over gives the same
// uses, or the same error, either way.
struct QuickCase {
  const char* name;
  std::string text;
  // Pinned for each case, so that a walk which starts declining plain input, or taking other
  // input, fails the test even when the uses still agree.
  bool walked;  // whether the byte walk takes the element
  // The reader's limits for this text; left out, they are the defaults.
  kavlo::xml::ReaderOptions options = {};
};

// What one reading of an element leaves behind, in a form two readings can be compared by.
struct PassOutcome {
  bool ok = false;
  // Stays empty when the first tag itself cannot be read; expect_walk_agrees stops on such a text
  // before it compares errors.
  std::string error;
  NamespaceBindings uses;
  std::size_t position = 0;
};

// The reference reading, which never calls the byte walk directly. It returns a value, so it
// cannot use the ASSERT macros and reports failure through the outcome instead.
PassOutcome tag_by_tag(const std::string& text, const kavlo::xml::ReaderOptions& options) {
  PassOutcome out;
  kavlo::xml::Reader reader(text, options);
  auto root = reader.next();
  if (!root) return out;
  shape_detail::ClosureScan scan(kOutside);
  // The root's own names and declarations are noted before its content is read, so that
  // declarations on the root cover its children. quick_pass_over and pass_over take the root tag
  // themselves and need no such call first.
  auto ok = scan.note_tag(*root);
  // An element of one tag, such as <q:r/>, has no end tag to read up to, so this step is for start
  // tags. It is also skipped after a failed note_tag, which keeps that first error.
  if (ok && root->kind == kavlo::xml::EventKind::StartTag) ok = scan.through_end(reader, *root);
  out.ok = static_cast<bool>(ok);
  if (!ok) out.error = ok.error().message();
  // Taken after a failure too, when it may hold just part of the uses; the comparison on the
  // failing path looks at the error alone.
  out.uses = scan.result(kOutside);
  out.position = reader.position();
  return out;
}

// The byte walk against the tag by tag reading for one case: whether it
// takes the element, and wherever it does, the same uses and position; and
// passing over gives the same uses, or the same error, either way.
void expect_walk_agrees(const QuickCase& c) {
  // A failed assertion in here returns from this function only, so the loop that calls it goes on
  // with its other cases.
  const PassOutcome general = tag_by_tag(c.text, c.options);
  kavlo::xml::Reader reader(c.text, c.options);
  auto root = reader.next();
  ASSERT_TRUE(root) << c.name;
  // Measured after the root tag is read, because that is where a declined walk must leave the
  // reader.
  const std::size_t before = reader.position();
  shape_detail::ClosureScan quick(kOutside);
  const bool walked = quick.quick_pass_over(reader, *root);
  EXPECT_EQ(walked, c.walked) << c.name;
  if (walked) {
    EXPECT_TRUE(general.ok) << c.name << ": " << general.error;
    EXPECT_EQ(quick.result(kOutside), general.uses) << c.name;
    EXPECT_EQ(reader.position(), general.position) << c.name;
  } else {
    // A declined walk must not leave uses behind, not even those of the root. In the case with
    // blanks before the end tags' closing brackets, the root has b="x:1", which names x, yet the
    // result has to be empty; otherwise a later reading would start from uses that were already
    // noted.
    EXPECT_EQ(quick.result(kOutside), NamespaceBindings{}) << c.name;
    EXPECT_EQ(reader.position(), before) << c.name;
  }
  // Passing over takes the walk or the tag by tag reading, to the same end.
  kavlo::xml::Reader again(c.text, c.options);
  // A new reader and a new scan are needed, since the walk above may have moved the first reader.
  auto tag = again.next();
  ASSERT_TRUE(tag) << c.name;
  shape_detail::ClosureScan scan(kOutside);
  auto passed = scan.pass_over(again, *tag);
  // Declining the walk is not an error. An element with a comment inside is declined and still
  // passes here, while a mismatched end tag is declined and must then give the same message as the
  // tag by tag reading.
  EXPECT_EQ(static_cast<bool>(passed), general.ok) << c.name;
  if (passed) {
    EXPECT_EQ(scan.result(kOutside), general.uses) << c.name;
    EXPECT_EQ(again.position(), general.position) << c.name;
  } else {
    EXPECT_EQ(passed.error().message(), general.error) << c.name;
  }
}

// The cases marked false mix malformed texts with well-formed ones that are merely not plain, such
// as CDATA, a name out of ASCII or a reference in a value.
TEST(NamespaceClosure, ByteWalkAgreesWithTagByTagReading) {
  // Five elements deep, so a depth limit of 5 lets the walk through and a limit of 4 does not.
  const std::string deep = "<q:a><q:b><q:c><q:d><q:e></q:e></q:d></q:c></q:b></q:a>";
  std::string many_attributes = "<q:r><q:s";
  for (int i = 0; i < 40; ++i) many_attributes += " a" + std::to_string(i) + "=\"y:v\"";
  many_attributes += "/></q:r>";
  // Forty different prefixes unknown outside, then one known use at the end. The walk declines,
  // and passing over must still find x behind them.
  std::string many_prefixes = "<q:r>";
  for (int i = 0; i < 40; ++i) many_prefixes += "<p" + std::to_string(i) + ":e/>";
  many_prefixes += "<x:e/></q:r>";
  // The elements are nested, not side by side, so all forty declarations are open at once when x:e
  // is reached; the second loop closes them again.
  std::string many_declarations = "<q:r>";
  for (int i = 0; i < 40; ++i) many_declarations += "<q:s xmlns:d" + std::to_string(i) + "=\"urn:d\">";
  many_declarations += "<x:e/>";
  for (int i = 0; i < 40; ++i) many_declarations += "</q:s>";
  many_declarations += "</q:r>";
  // The token limit holds for the walked element as a whole: the last text is 29 bytes long and is
  // declined at a limit of 16, although its longest tag has 6 bytes.
  const std::vector<QuickCase> cases = {
      {"plain nesting", "<q:tbl><q:tr h=\"1\"><q:tc><x:txBody><q:p/></x:txBody></q:tc></q:tr></q:tbl>", true},
      {"unprefixed names take the default", "<q:r><e a=\"1\"/></q:r>", true},
      {"declarations inside cover their element only",
       "<q:r><q:s xmlns:x=\"urn:o\" x:a=\"1\"><x:f/></q:s><q:s y:b=\"2\" xmlns:y=\"urn:o\"/><x:g/></q:r>", true},
      {"a default declaration inside", "<q:r><e xmlns=\"urn:i\"><f/></e></q:r>", true},
      {"a declaration on the element itself", "<x:r xmlns:x=\"urn:o\" xmlns:q=\"urn:q\"><x:s/><y:t/></x:r>", true},
      {"values naming prefixes and compatibility lists",
       "<q:r mc:Ignorable=\"y z\"><q:s v=\"x:thing\" w=\"plain\"/><q:t a:MustUnderstand=\"x\"/></q:r>", true},
      {"text with references", "<q:r><q:t>a &amp; b &#58; c</q:t>tail</q:r>", true},
      {"single quotes, blanks of every kind, < and > in values",
       "<q:r\ta='1'\n b=\"x:1\"\r\n><q:s v=\"a<b>c\" /><q:u ></q:u ></q:r>", false},
      {"single quotes and blanks before the tag ends", "<q:r\ta='1'\n b=\"x:1\"\r\n><q:s v=\"a<b>c\" /></q:r>", true},
      {"a name like a declaration is an attribute", "<q:r><q:s xmlnsx=\"y:1\"/></q:r>", true},
      {"an element of one tag", "<q:r/>", false},
      {"a reference in a value", "<q:r><q:s v=\"z&#58;t\"/></q:r>", false},
      {"an unresolvable reference in a value", "<q:r><q:s v=\"&bogus;\"/></q:r>", false},
      {"an empty reference in text", "<q:r>a &; b</q:r>", false},
      {"an unclosed reference in text", "<q:r>a & b</q:r>", false},
      {"a comment", "<q:r><!-- x --><x:s/></q:r>", false},
      {"a CDATA section", "<q:r><![CDATA[<x:s/>]]></q:r>", false},
      {"a processing instruction", "<q:r><?pi x?></q:r>", false},
      {"blanks around =", "<q:r><q:s a = \"1\"/></q:r>", false},
      {"an end tag with blanks", "<q:r><q:s></q:s ></q:r>", false},
      {"a mismatched end tag", "<q:r><q:s></q:t></q:r>", false},
      {"a duplicate attribute", "<q:r><q:s a=\"1\" a=\"2\"/></q:r>", false},
      {"a duplicate declaration", "<q:r><q:s xmlns:x=\"urn:1\" xmlns:x=\"urn:2\"/></q:r>", false},
      {"no blank between attributes", "<q:r><q:s a=\"1\"b=\"2\"/></q:r>", false},
      {"an unquoted value", "<q:r><q:s a=1/></q:r>", false},
      {"a slash inside a tag", "<q:r><q:s / a=\"1\"></q:s></q:r>", false},
      {"a tag left open", "<q:r><q:s a=\"1\"", false},
      {"no end tag", "<q:r><q:s/>", false},
      {"a name out of ASCII", "<q:r><q:\xC3\xA9t\xC3\xA9/></q:r>", false},
      {"a name starting with a quote", "<q:r><\"q/></q:r>", false},
      {"an empty name", "<q:r>< q/></q:r>", false},
      {"many attributes on one tag", many_attributes, false},
      {"many prefixes", many_prefixes, false},
      {"many declarations open", many_declarations, false},
      {"nesting within the depth limit", deep, true, {.max_depth = 5}},
      {"nesting past the depth limit", deep, false, {.max_depth = 4}},
      {"an element longer than a token may be", "<q:a><q:b/><q:c/><q:d/></q:a>", false, {.max_token_bytes = 16}},
  };
  for (const auto& c : cases) expect_walk_agrees(c);
}

// The walk passes over an element or a start tag whose bytes repeat one it
// walked before at the same level by comparing bytes. The repeat must walk
// exactly as its first occurrence did: its uses count against the
// declarations open where it stands, an element using more than one prefix
// or declaring one is walked again, and the depth and token limits still
// hold where the repeat stands.
TEST(NamespaceClosure, ByteWalkOverRepeatsAgreesWithTagByTagReading) {
  // Uses the single prefix x throughout, in contrast to the next one.
  const std::string element = "<x:e a=\"1\"><x:f b=\"2\"/><x:g>text</x:g></x:e>";
  // Names q and x in its tags and y in a value. Where a declaration of x alone is open, y still
  // has to count.
  const std::string mixed = "<q:e><x:f/><q:g v=\"y:1\"/></q:e>";
  // Declares x inside itself, so no repeat of it may report x. The case built from it ends with a
  // free <x:g/>, which must still be reported: the inner declaration must not outlive its element.
  const std::string declaring = "<q:e><q:f xmlns:x=\"urn:o\"><x:g/></q:f></q:e>";
  // Uses the default namespace for both elements; the unprefixed attribute a uses no namespace.
  const std::string unprefixed = "<e a=\"1\"><f/></e>";
  // A long element kept, then many tags like it that are not it, then the
  // element again: the comparisons stop at some point and the walk goes on.
  std::string compared_much = "<q:r><q:e z=\"00\">";
  for (int i = 0; i < 2000; ++i) compared_much += "<q:f/>";
  compared_much += "<x:h/></q:e>";
  // Each of these shares its first 11 bytes with the long element's start tag and differs at the
  // slash.
  for (int i = 0; i < 3000; ++i) compared_much += "<q:e z=\"00\"/>";
  compared_much += "<q:e z=\"00\">";
  // This element equals the first for more than 12,000 bytes and differs at its last child, y:h in
  // place of x:h. Taking it for a repeat would lose y.
  for (int i = 0; i < 2000; ++i) compared_much += "<q:f/>";
  compared_much += "<y:h/></q:e></q:r>";
  // The limits are set so that the first copy fits and the repeat does not. At max_depth 2 the
  // first q:b lies within q:a and fits, but the same bytes inside q:d make three open elements. At
  // max_depth 3 they fit, as the empty q:c adds no level. With 30 token bytes, counted from the
  // start of q:a, the first q:b ends at 22 and its repeat at 39.
  const std::vector<QuickCase> cases = {
      {"an element repeated, then under a declaration of its prefix",
       "<q:r>" + element + "<q:s xmlns:x=\"urn:o\">" + element + "</q:s></q:r>", true},
      {"an element under a declaration of its prefix, then repeated outside it",
       "<q:r><q:s xmlns:x=\"urn:o\">" + element + "</q:s><q:t>" + element + "</q:t></q:r>", true},
      {"an element repeated under a declaration of its prefix only",
       "<q:r><q:s xmlns:x=\"urn:o\">" + element + element + "</q:s></q:r>", true},
      {"an element repeated under the declaration, then outside it",
       "<q:r><q:s xmlns:x=\"urn:o\">" + element + element + "</q:s>" + element + "</q:r>", true},
      {"an element of more than one prefix, repeated under declarations and not",
       "<q:r><q:s xmlns:x=\"urn:o\" xmlns:y=\"urn:o\">" + mixed + mixed + "</q:s>" + mixed + "</q:r>", true},
      {"an element of more than one prefix, free first",
       "<q:r>" + mixed + "<q:s xmlns:x=\"urn:o\">" + mixed + "</q:s></q:r>", true},
      {"an element with a child of another prefix, declared there and then not",
       "<q:r><q:s xmlns:x=\"urn:o\"><q:e><x:f/></q:e></q:s><q:t><q:e><x:f/></q:e></q:t></q:r>", true},
      {"an element whose child of another prefix repeats one walked before",
       "<q:r><q:s xmlns:x=\"urn:o\"><q:e><x:f><x:g/></x:f></q:e><q:e><x:f><x:g/></x:f></q:e></q:s>"
       "<q:t><q:e><x:f><x:g/></x:f></q:e></q:t></q:r>",
       true},
      {"an element with a tag of a prefixed attribute, declared there and then not",
       "<q:r><q:s xmlns:y=\"urn:o\"><q:e><q:t y:a=\"1\"/></q:e></q:s><q:u><q:e><q:t y:a=\"1\"/></q:e></q:u></q:r>",
       true},
      {"an element whose tag of a prefixed attribute repeats one walked before",
       "<q:r><q:s xmlns:y=\"urn:o\"><q:t y:a=\"1\"/><q:e><q:t y:a=\"1\"/></q:e></q:s><q:u><q:e><q:t "
       "y:a=\"1\"/></q:e></q:u></q:r>",
       true},
      {"an unprefixed element whose prefixed child repeats a tag walked before",
       "<q:r><q:s xmlns:x=\"urn:o\"><x:f a=\"1\"/><e><x:f a=\"1\"/></e></q:s><q:t><e><x:f a=\"1\"/></e></q:t></q:r>",
       true},
      {"an element declaring within itself, repeated",
       "<q:r>" + declaring + declaring + "<x:g/></q:r>", true},
      {"unprefixed elements repeated under a default declaration, then not",
       "<q:r><q:s xmlns=\"urn:o\">" + unprefixed + unprefixed + "</q:s>" + unprefixed + "</q:r>", true},
      {"unprefixed elements repeated under a default declaration only",
       "<q:r><q:s xmlns=\"urn:o\">" + unprefixed + unprefixed + "</q:s></q:r>", true},
      {"an element repeated within one of another prefix",
       "<q:r><x:s><q:e><q:f/></q:e></x:s><q:e><q:f/></q:e><y:t><q:e><q:f/></q:e></y:t></q:r>", true},
      {"tags repeated with prefixed attributes, under a declaration and not",
       "<q:r><q:s xmlns:y=\"urn:o\"><q:t y:a=\"1\"/><q:t y:a=\"1\"/></q:s><q:t y:a=\"1\"/></q:r>", true},
      {"tags repeated with prefixed attributes under a declaration only",
       "<q:r><q:s xmlns:y=\"urn:o\"><q:t y:a=\"1\"/><q:t y:a=\"1\"/></q:s></q:r>", true},
      {"tags repeated with values naming prefixes",
       "<q:r><q:s xmlns:z=\"urn:o\"><q:t v=\"z:1\" mc:Ignorable=\"y\"/></q:s><q:t v=\"z:1\" "
       "mc:Ignorable=\"y\"/></q:r>",
       true},
      {"start tags repeated with other content", "<q:r><q:t a=\"1\"><x:u/></q:t><q:t a=\"1\"><y:u/></q:t></q:r>",
       true},
      {"a tag repeated that declares", "<q:r><q:t xmlns:x=\"urn:o\"/><q:t xmlns:x=\"urn:o\"/><x:u/></q:r>", true},
      {"elements that start alike", "<q:r><q:e a=\"1\"><q:f/></q:e><q:e a=\"1\"><q:g/></q:e><q:e a=\"1\"/></q:r>",
       true},
      {"a repeat followed by a duplicate attribute",
       "<q:r>" + element + element + "<q:g a=\"1\" a=\"2\"/></q:r>", false},
      {"a repeat with a mismatched end tag after it",
       "<q:r><q:s>" + element + element + "</q:t></q:r>", false},
      {"the same bytes deeper, within the depth limit",
       "<q:a><q:b><q:c/></q:b><q:d><q:b><q:c/></q:b></q:d><q:b><q:c/></q:b></q:a>", true, {.max_depth = 3}},
      {"the same bytes deeper, past the depth limit",
       "<q:a><q:b><q:c/></q:b><q:d><q:b><q:c/></q:b></q:d></q:a>", false, {.max_depth = 2}},
      {"an element repeated past the token limit", "<q:a><q:b><q:c/></q:b><q:b><q:c/></q:b></q:a>", false,
       {.max_token_bytes = 30}},
      {"a tag repeated past the token limit", "<q:a><q:c v=\"1\"/><q:c v=\"1\"/></q:a>", false,
       {.max_token_bytes = 24}},
      {"many comparisons that fail", compared_much, true},
  };
  for (const auto& c : cases) expect_walk_agrees(c);
}

// Uses found by the walk count against the declarations open around the
// element, as the tag by tag reading counts them.
TEST(NamespaceClosure, ByteWalkUsesCountAgainstOpenDeclarations) {
  // The inner element is walked while q:o is open. Its x is bound by q:o and must not be reported,
  // while y is bound outside only and must be.
  const std::string text = "<q:o xmlns:x=\"urn:o\"><q:r><x:s/><y:t/></q:r></q:o>";
  kavlo::xml::Reader reader(text);
  auto outer = reader.next();
  ASSERT_TRUE(outer);
  shape_detail::ClosureScan scan(kOutside);
  // Opens the declarations of q:o in the scan; without this the walk would count x as an outside
  // use.
  ASSERT_TRUE(scan.note_tag(*outer));
  auto inner = reader.next();
  ASSERT_TRUE(inner);
  ASSERT_TRUE(scan.quick_pass_over(reader, *inner));
  // Ends q:o in the scan by hand, since its end tag is never read. The walk has already closed q:r
  // itself.
  scan.close_element();
  EXPECT_EQ(scan.result(kOutside), (NamespaceBindings{{"y", "urn:y"}}));
  // The walk stops right behind </q:r> and leaves the outer end tag unread.
  EXPECT_EQ(reader.position(), text.size() - std::string_view("</q:o>").size());
}

// Compares whole messages, offsets included. Offsets count bytes from zero: in the first text the
// second a is at byte 11, and for the unresolvable reference the position is that of its
// ampersand, byte 8.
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
  // Forty attributes, a0 to a39, so the repeated a7 lies far behind its first occurrence.
  for (int i = 0; i < 40; ++i) many += " a" + std::to_string(i) + "=\"1\"";
  // Must be computed before the duplicate is appended: the size is then the offset of the coming
  // blank, and one more is the offset of the name a7.
  const std::string offset = std::to_string(many.size() + 1);
  many += " a7=\"2\"/>";
  cases.emplace_back(many, "XML attribute error: error while parsing attribute: duplicate attribute a7 at byte " + offset);
  // A text that unexpectedly succeeds ends the test here, before error() is called on a result
  // that has none.
  for (const auto& [text, message] : cases) {
    auto closure = namespace_closure(text, kOutside);
    ASSERT_FALSE(closure) << text;
    EXPECT_EQ(closure.error().message(), message) << text;
  }
}

}  // namespace
