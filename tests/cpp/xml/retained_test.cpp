/*
 * Pins down, byte for byte, how small XML fragments are split into pieces, resolved against a
 * namespace scope, searched for attributes and edited in place. The larger tests walk a table in
 * which a row holds an input and the exact text, value or error display expected for it. Rows for
 * the in-place edits go through outcome(), which folds success and failure into one string, so a
 * single comparison settles either. Error displays are compared in full, wording and byte offsets
 * included, so rewording a message in the library breaks rows here. The tests share only constants
 * and small helpers, and do not depend on running order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "xml/retained.h"

using namespace kavlo::xml;

namespace {

// Written out here rather than taken from the library, so a wrong constant there shows.
const std::string kDml = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kDec = "http://schemas.microsoft.com/office/drawing/2017/decorative";
const std::string kPml = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string kGuid = "{C183D7F6-B498-43B3-948B-1728B52AA6E4}";

const std::string kNewDec =
    "<adec:decorative xmlns:adec=\"http://schemas.microsoft.com/office/drawing/2017/decorative\" val=\"1\"/>";
const std::string kNewExt =
    "<a:ext xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "uri=\"{C183D7F6-B498-43B3-948B-1728B52AA6E4}\">" +
    kNewDec + "</a:ext>";
const std::string kNewList =
    "<a:extLst xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">" + kNewExt + "</a:extLst>";

// The scope of a p:cNvPr inside a slide: p and a bound on the root.
NamespaceFrame slide_frame() { return build_namespace_map({{"p", kPml}, {"a", kDml}}); }


// Runs an edit on a copy of `text`: the new text, or "error: " and the
// display of the failure (checking that the text was left alone).
template <class Edit>
std::string outcome(std::string text, Edit edit) {
  // The edit works on `text` itself, so the original must be copied first for the comparison after
  // a failure.
  const std::string before = text;
  XmlResult<void> r = edit(text);
  if (!r) {
    // EXPECT rather than ASSERT, because the fatal form can only be used in a function that
    // returns void. The error text is still returned, so the caller's own comparison runs as well.
    EXPECT_EQ(text, before) << "text changed although the edit failed";
    // The prefix keeps a failure from being mistaken for edited text, and lets a table hold both
    // kinds of result in one column.
    return "error: " + r.error().message();
  }
  return text;
}

// ---------------------------------------------------------------------------
// Splitting and joining

struct SplitCase {
  // Goes to SCOPED_TRACE, so a failing row can be told from its neighbours in the test output.
  const char* name;
  std::string input;
  std::vector<std::string> parts;  // start tag, children..., end tag
  // Left empty in a row that must split; the loop chooses the branch by that, not by `parts`.
  std::string error;               // display text when the split fails
};

TEST(RetainedSplit, PartsAndFailures) {
  // A child with content stays one piece however deep it goes: in <a><a><a/></a>x</a> the first
  // </a> closes the inner element, so the piece is <a><a/></a> and x is the next one. Text is cut
  // around an entity reference, so t&amp;x gives three pieces. A self-closing element is turned
  // into a start and an end tag, and bytes after it join the end tag. In <a></b> the start tag
  // fills bytes 0 to 2, hence the mismatch is reported at byte 3.
  const std::vector<SplitCase> cases = {
      {"every kind of child is a piece",
       "<p:cNvPr id=\"1\" name=\"a\"><!-- c --> <a:hlinkClick r:id=\"rId2\"><a:snd r:embed=\"rId3\"/></a:hlinkClick>"
       "t&amp;x<![CDATA[<z>]]><?pi x?><a:extLst/></p:cNvPr>",
       {"<p:cNvPr id=\"1\" name=\"a\">", "<!-- c -->", " ",
        "<a:hlinkClick r:id=\"rId2\"><a:snd r:embed=\"rId3\"/></a:hlinkClick>", "t", "&amp;", "x",
        "<![CDATA[<z>]]>", "<?pi x?>", "<a:extLst/>", "</p:cNvPr>"},
       ""},
      {"a child of the same name is one piece", "<a><a><a/></a>x</a>", {"<a>", "<a><a/></a>", "x", "</a>"}, ""},
      {"no children", "<a x='1'></a>", {"<a x='1'>", "</a>"}, ""},
      {"end tag keeps its blank and what follows", "<a>x</a >\n", {"<a>", "x", "</a >\n"}, ""},
      {"self-closing is opened up", "<p:cNvPr id=\"1\"/>", {"<p:cNvPr id=\"1\">", "</p:cNvPr>"}, ""},
      {"self-closing keeps the blank before />", "<p:cNvPr id=\"1\" />", {"<p:cNvPr id=\"1\" >", "</p:cNvPr>"},
       ""},
      {"bytes after a self-closing tag follow the made end tag", "<a/>\n", {"<a>", "</a>\n"}, ""},
      {"leading blank", " <a/>", {}, "missing required element: accessibility element"},
      {"leading comment", "<!--c--><a/>", {}, "missing required element: accessibility element"},
      {"empty text", "", {}, "missing required element: accessibility element"},
      {"plain text", "text", {}, "missing required element: accessibility element"},
      {"end tag first", "</a>", {}, "missing required element: accessibility element"},
      {"cut inside a child", "<a><b>", {}, "missing required element: accessibility end tag"},
      {"cut after text", "<a>x", {}, "missing required element: accessibility end tag"},
      {"mismatched end tag", "<a></b>", {},
       "XML error: ill-formed document: end tag does not match its start tag: expected </a>, found </b> at byte 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto split = split_element_text(c.input);
    if (!c.error.empty()) {
      // Fatal, since the next line reads the error, which is there only when the split failed. It
      // ends the whole test, so rows after a failing one are not tried.
      ASSERT_FALSE(split);
      EXPECT_EQ(split.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(split) << split.error().message();
    // Start tag, children and end tag are laid out in one flat list in document order, so one
    // comparison also catches a piece that landed in the wrong field.
    std::vector<std::string> parts{split->start_tag};
    parts.insert(parts.end(), split->children.begin(), split->children.end());
    parts.push_back(split->end_tag);
    EXPECT_EQ(parts, c.parts);
  }
}

// Splits an element and every child element in it, checking that each join
// gives its text back byte for byte.
void expect_join_restores(const std::string& text) {
  auto split = split_element_text(text);
  ASSERT_TRUE(split) << text;
  EXPECT_EQ(join_element_text(*split), text);
  for (const auto& piece : split->children)
    if (piece.starts_with('<') && !piece.starts_with("<!") && !piece.starts_with("<?") &&
        !piece.ends_with("/>"))
      expect_join_restores(piece);
}

// ---------------------------------------------------------------------------
// Fragment services

TEST(RetainedFragment, ScopeOpensFirstElementInParent) {
  // The fragment starts with a comment and a blank, which are passed over to reach the element.
  // Its tag binds b for the first time and binds a again, over the value from the slide.
  auto frame = fragment_scope(slide_frame(), "<!--c--> <a:ext xmlns:b=\"urn:b\" xmlns:a=\"urn:a2\"/>");
  ASSERT_TRUE(frame) << frame.error().message();
  EXPECT_EQ(frame->lookup("b"), "urn:b");
  EXPECT_EQ(frame->lookup("a"), "urn:a2");
  // p is not declared on the tag, so this shows that the bindings of the parent are carried over.
  EXPECT_EQ(frame->lookup("p"), kPml);

  // Without an element there is no scope to open, and the call fails instead of handing back the
  // parent's frame.
  auto none = fragment_scope(slide_frame(), "just text");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "missing required element: element");
}

TEST(RetainedFragment, IsElementResolvesInOwnScope) {
  struct Case {
    const char* name;
    std::string piece;
    bool slide_scope;  // a and p bound; otherwise nothing is bound
    std::string local;
    bool expected;
  };
  // A match needs both the namespace and the whole local name, with the prefix looked up first on
  // the tag and then in the given frame. An unprefixed <extLst/> does not match even in the slide
  // scope, as that binds only p and a and no default namespace. The piece must begin with the
  // element: a leading blank or comment gives false, although fragment_scope passes over the same
  // things.
  const std::vector<Case> cases = {
      {"prefix from the parent", "<a:extLst/>", true, "extLst", true},
      {"start tag with content", "<a:extLst><a:ext/></a:extLst>", true, "extLst", true},
      {"prefix declared on the tag", "<x:extLst xmlns:x=\"" + kDml + "\"/>", false, "extLst", true},
      {"default namespace on the tag", "<extLst xmlns=\"" + kDml + "\"></extLst>", false, "extLst", true},
      {"own declaration overrides the parent", "<a:extLst xmlns:a=\"urn:other\"/>", true, "extLst", false},
      {"unbound prefix", "<a:extLst/>", false, "extLst", false},
      {"unprefixed without default", "<extLst/>", true, "extLst", false},
      {"other local name", "<a:ext/>", true, "extLst", false},
      {"longer local name", "<a:extLstX/>", true, "extLst", false},
      {"leading blank", " <a:extLst/>", true, "extLst", false},
      {"leading comment", "<!--c--><a:extLst/>", true, "extLst", false},
      {"text", "extLst", true, "extLst", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto is = fragment_is_element(c.piece, c.slide_scope ? slide_frame() : NamespaceFrame(), kDml, c.local);
    // `is` tells whether the call succeeded and `*is` holds its answer. An unbound prefix or plain
    // text is an ordinary false, not a failure.
    ASSERT_TRUE(is) << is.error().message();
    EXPECT_EQ(*is, c.expected);
  }
}

TEST(RetainedFragment, ScanStartTagAttributes) {
  struct Case {
    const char* name;
    std::string piece;
    // Compared as written, prefix included: uri does not find r:uri, and no namespace is looked
    // up.
    std::string qname;
    // No value means that the attribute was not found, which counts as success, also when the
    // piece holds no element.
    std::optional<std::string> expected;
  };
  // The value comes back as an XML reader would report it: references are resolved and a literal
  // line feed becomes a blank, while one written as &#10; stays a line feed. The name writer
  // depends on that difference.
  const std::vector<Case> cases = {
      {"references resolved", "<a:ext uri=\"x&amp;y\" r:uri=\"z\"/>", "uri", "x&y"},
      {"exact qualified name", "<a:ext uri=\"x\" r:uri=\"z\"/>", "r:uri", "z"},
      {"prefixed does not match local", "<a:ext r:uri=\"z\"/>", "uri", std::nullopt},
      {"literal line feed normalised", "<a:ext uri=\"a\nb\"/>", "uri", "a b"},
      {"referenced line feed kept", "<a:ext uri=\"a&#10;b\"/>", "uri", "a\nb"},
      {"first element only", "<a:ext><b uri=\"x\"/></a:ext>", "uri", std::nullopt},
      {"leading comment passed over", "<!--c--><a:ext uri=\"x\"/>", "uri", "x"},
      {"no element", "text", "uri", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = scan_start_tag_attributes(c.piece, c.qname);
    ASSERT_TRUE(v) << v.error().message();
    EXPECT_EQ(*v, c.expected);
  }
  // The first uri would already answer the question, yet the call fails, so the attributes after a
  // match are checked too. Byte 15 is where the name of the second uri begins.
  auto dup = scan_start_tag_attributes("<a:ext uri=\"1\" uri=\"2\"/>", "uri");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(),
            "XML attribute error: error while parsing attribute: duplicate attribute uri at byte 15");
}

// ---------------------------------------------------------------------------
// Start-tag attributes

struct AttributeCase {
  const char* name;
  std::string input;
  std::string qname;
  // No value asks for the attribute to be removed.
  std::optional<std::string> value;
  std::string expected;  // the new text, or "error: " and the display
};

TEST(RetainedAttribute, SetReplaceRemove) {
  // An attribute that exists is replaced where it stands together with the white space before it,
  // and the new one brings a single blank: three blanks and descr='old' become one blank and
  // descr="new", while the two blanks after it stay. A new attribute goes right before > or />, so
  // a blank already there leaves two in a row. The element must start at byte 0, and this is
  // checked for a removal as well, as the empty text row shows. The character position in the
  // U+0007 message counts from 1.
  const std::vector<AttributeCase> cases = {
      {"added before />", "<p:cNvPr id=\"1\" name=\"n\"/>", "descr", "x", "<p:cNvPr id=\"1\" name=\"n\" descr=\"x\"/>"},
      {"blank before /> stays in front", "<p:cNvPr id=\"1\" name=\"n\" />", "descr", "x",
       "<p:cNvPr id=\"1\" name=\"n\"  descr=\"x\"/>"},
      {"added before > of an element with children",
       "<p:cNvPr id=\"1\" name=\"n\"><a:hlinkClick r:id=\"rId1\"/>\n</p:cNvPr>", "descr", "d",
       "<p:cNvPr id=\"1\" name=\"n\" descr=\"d\"><a:hlinkClick r:id=\"rId1\"/>\n</p:cNvPr>"},
      {"apostrophe-quoted value replaced with its white space", "<p:cNvPr id=\"1\"   descr='old'  name=\"n\"/>",
       "descr", "new", "<p:cNvPr id=\"1\" descr=\"new\"  name=\"n\"/>"},
      {"line break before the old attribute goes too", "<p:cNvPr id=\"1\"\n\tdescr=\"old\"/>", "descr", "new",
       "<p:cNvPr id=\"1\" descr=\"new\"/>"},
      {"replaced among children", "<p:cNvPr id=\"1\" title=\"a\"><x title=\"child\"/></p:cNvPr>", "title", "b",
       "<p:cNvPr id=\"1\" title=\"b\"><x title=\"child\"/></p:cNvPr>"},
      {"only a child carries it", "<p:cNvPr id=\"1\"><x descr=\"child\"/></p:cNvPr>", "descr", "d",
       "<p:cNvPr id=\"1\" descr=\"d\"><x descr=\"child\"/></p:cNvPr>"},
      {"prefixed name is another attribute", "<p:cNvPr x:descr=\"a\" descr=\"b\"/>", "descr", "c",
       "<p:cNvPr x:descr=\"a\" descr=\"c\"/>"},
      {"markup characters inside other values", "<p:cNvPr name=\"a/>b\" id='1'/>", "descr", "d",
       "<p:cNvPr name=\"a/>b\" id='1' descr=\"d\"/>"},
      {"removing an absent title changes nothing", "<p:cNvPr id=\"1\"  name=\"n\" />", "title", std::nullopt,
       "<p:cNvPr id=\"1\"  name=\"n\" />"},
      {"removing title takes its white space", "<p:cNvPr id=\"1\"  title=\"t\" name=\"n\"/>", "title", std::nullopt,
       "<p:cNvPr id=\"1\" name=\"n\"/>"},
      {"line feed as a reference", "<p:cNvPr id=\"1\"/>", "descr", "a\nb", "<p:cNvPr id=\"1\" descr=\"a&#10;b\"/>"},
      {"markup characters escaped", "<p:cNvPr id=\"1\"/>", "descr", "<\"", "<p:cNvPr id=\"1\" descr=\"&lt;&quot;\"/>"},
      {"every special escaped", "<p:cNvPr id=\"1\"/>", "descr", "&<>'\"\t\r\n",
       "<p:cNvPr id=\"1\" descr=\"&amp;&lt;&gt;&apos;&quot;&#9;&#13;&#10;\"/>"},
      {"character XML cannot carry", "<p:cNvPr id=\"1\"/>", "descr", std::string("a\x07", 2),
       "error: invalid value: shape accessibility text holds U+0007 at character 2, a character XML 1.0 cannot "
       "carry"},
      {"leading blank", " <p:cNvPr id=\"1\"/>", "descr", "x", "error: missing required element: p:cNvPr"},
      {"leading comment", "<!--c--><p:cNvPr id=\"1\"/>", "descr", "x", "error: missing required element: p:cNvPr"},
      {"empty text", "", "descr", std::nullopt, "error: missing required element: p:cNvPr"},
      {"end tag first", "</p:cNvPr>", "descr", "x", "error: missing required element: p:cNvPr"},
      {"duplicate attribute", "<p:cNvPr id=\"1\" id=\"2\"/>", "descr", "x",
       "error: XML attribute error: error while parsing attribute: duplicate attribute id at byte 16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays empty for a removal. Otherwise it is a view into the row's own string, which lives in
    // `cases` until after the call.
    std::optional<std::string_view> value;
    if (c.value) value = *c.value;
    EXPECT_EQ(outcome(c.input, [&](std::string& t) { return set_start_tag_attribute(t, c.qname, value); }),
              c.expected);
  }
}

// ---------------------------------------------------------------------------
// Shape names

struct NameCase {
  const char* name;
  std::string input;
  std::string new_name;
  std::string expected;  // the new text, or "error: " and the display
};

TEST(RetainedName, RewritesStartTag) {
  // Unlike set_start_tag_attribute, this writes the whole start tag anew, with one blank between
  // attributes, double quotes throughout and none of the bytes before the element. The name keeps
  // its place among the attributes, or comes last if there was none. Other values are copied raw,
  // so &amp; is not escaped a second time; only a double quote must change, because id='a"b' is
  // now enclosed in double quotes and becomes id="a&quot;b".
  const std::vector<NameCase> cases = {
      {"apostrophes and blanks normalised, children kept",
       "<p:cNvPr  id='7'   name='Old'\tdescr='x'  ><a:hlinkClick r:id=\"rId1\"/></p:cNvPr>", "New",
       "<p:cNvPr id=\"7\" name=\"New\" descr=\"x\"><a:hlinkClick r:id=\"rId1\"/></p:cNvPr>"},
      {"self-closing without name gets it last", "<p:cNvPr id=\"7\" />", "New", "<p:cNvPr id=\"7\" name=\"New\"/>"},
      {"bytes before the element dropped", "<!-- k --> <p:cNvPr id=\"1\" name=\"a\"/>", "New",
       "<p:cNvPr id=\"1\" name=\"New\"/>"},
      {"prefixed name is another attribute", "<p:cNvPr x:name=\"k\"/>", "New",
       "<p:cNvPr x:name=\"k\" name=\"New\"/>"},
      {"other values copied raw, double quote escaped", "<p:cNvPr id='a\"b' descr=\"x &amp; y\" name=\"n\"/>", "N",
       "<p:cNvPr id=\"a&quot;b\" descr=\"x &amp; y\" name=\"N\"/>"},
      {"five specials escaped", "<p:cNvPr name=\"n\"/>", "A & \"B\" <c> 'd'",
       "<p:cNvPr name=\"A &amp; &quot;B&quot; &lt;c&gt; &apos;d&apos;\"/>"},
      {"tab, line feed and carriage return as references", "<p:cNvPr name=\"n\"/>", "a\tb\nc\rd",
       "<p:cNvPr name=\"a&#9;b&#10;c&#13;d\"/>"},
      {"no element", "  ", "N", "error: missing required element: non-visual drawing properties"},
      {"empty text", "", "N", "error: missing required element: non-visual drawing properties"},
      {"character XML cannot carry", "<p:cNvPr/>", "\x01",
       "error: invalid value: shape name holds U+0001 at character 1, a character XML 1.0 cannot carry"},
      {"malformed attribute", "<p:cNvPr id=1/>", "N",
       "error: XML attribute error: error while parsing attribute: value of attribute id is not quoted at byte 9"},
      {"reader error before the element", "<!-- x", "N", "error: XML error: syntax error: unclosed comment at byte 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.input, [&](std::string& t) { return write_shape_name_attribute(t, c.new_name); }),
              c.expected);
  }
}

// A written name reads back unchanged, control characters included.
TEST(RetainedName, ReadsBackAfterReload) {
  // Tabs and line breaks survive only because they are written as references: a literal line feed
  // in "line\nfeed" would be read back as a blank. Leading, trailing and doubled blanks must not
  // be trimmed or merged.
  for (const std::string name : {"plain", "tab\there", "line\nfeed", "cr\rlf\r\n", " lead  trail ", "q\"a'&<>"}) {
    SCOPED_TRACE(name);
    std::string text = "<p:cNvPr id=\"1\" name=\"old\"><a:x/></p:cNvPr>";
    ASSERT_TRUE(write_shape_name_attribute(text, name));
    // Reads with the scanner tested above, so a failure here can come from the writer or from the
    // reader.
    auto back = scan_start_tag_attributes(text, "name");
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, name);
  }
}

// ---------------------------------------------------------------------------
// Text boxes

TEST(RetainedTextBox, TxBoxFlag) {
  // Only the exact values 1 and true count, after references are resolved: &#49; is the digit 1
  // and passes, while &#9;1 is a tab and a 1 and does not. Case matters and blanks are not
  // trimmed. The attribute must be unprefixed and sit on the first element, not on a child. The
  // answer is a plain bool, so a duplicate or unquoted attribute gives false where the scanner
  // above would report an error.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"<p:cNvSpPr txBox=\"1\"/>", true},
      {"<p:cNvSpPr txBox=\"true\"/>", true},
      {"<p:cNvSpPr txBox='1'><a:spLocks noGrp=\"1\"/></p:cNvSpPr>", true},
      {"<p:cNvSpPr txBox=\"&#49;\"/>", true},
      {"\n<p:cNvSpPr txBox=\"1\"/>", true},
      {"<p:cNvSpPr txBox=\"0\"/>", false},
      {"<p:cNvSpPr txBox=\"TRUE\"/>", false},
      {"<p:cNvSpPr txBox=\" 1\"/>", false},
      {"<p:cNvSpPr txBox=\"&#9;1\"/>", false},
      {"<p:cNvSpPr x:txBox=\"1\"/>", false},
      {"<p:cNvSpPr/>", false},
      {"<p:cNvSpPr><a:spLocks txBox=\"1\"/></p:cNvSpPr>", false},
      {"<p:cNvSpPr txBox=\"1\" txBox=\"1\"/>", false},
      {"<p:cNvSpPr txBox=1/>", false},
      {"no element here", false},
      {"", false},
  };
  // The input itself labels a failure, and the check is not fatal, so the remaining rows still
  // run.
  for (const auto& [text, expected] : cases) EXPECT_EQ(fragment_is_text_box(text), expected) << text;
}

}  // namespace
