// Runs, line breaks, fields and texts; paragraphs.
#include <gtest/gtest.h>

#include <string>

#include "dml/text/paragraph.h"
#include "dml/text/runs.h"
#include "dml/text/text_body.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace runs_test {
namespace {

using testing::outcome;

const std::string kA(kDrawingMlNamespace);
const std::string kGuid = "{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}";

// Binds the prefix a alone. Fragments that use another prefix declare it themselves, and the tests
// that need more bindings open a wider scope.
ElementScope scope() { return open_text_body_context(Bindings({{"a", kA}})); }

TEST(RunReader, Cases) {
  const struct {
    std::string xml;
    // The local name says what kind of item to read, and the element must agree with it: <a:br/>
    // read as r is refused by its own name. A name that is no item, such as q, is refused even
    // when the XML is a good run.
    std::string local;
    // The kinds differ in what they need. A run must have a text, a line break needs nothing, and
    // a field needs an id in braces, in either letter case, but no text. For unclosed input the
    // innermost open element is reported, so "<a:r><a:t>x" names t and not r.
    std::string expected;
  } rows[] = {
      {"<a:r><a:t>x</a:t></a:r>", "r", "ok"},
      {"<a:r/>", "r", "unexpected DrawingML text element: r"},
      {"<a:r><a:rPr/></a:r>", "r", "missing required element: DrawingML run text"},
      {"<a:r><a:rPr/><a:rPr/><a:t/></a:r>", "r", "DrawingML text contains duplicate rPr"},
      {"<a:r><a:t/><a:t/></a:r>", "r", "DrawingML text contains duplicate t"},
      {"<a:r><a:t xml:space=\"Preserve\">x</a:t></a:r>", "r", "DrawingML t has invalid @xml:space: Preserve"},
      {"<a:r><a:t>x<a:b/></a:t></a:r>", "r", "unexpected DrawingML text element: a:b"},
      {"<a:r><a:t>x", "r", "missing required element: closing DrawingML t"},
      {"<a:r><a:t>x</a:t>", "r", "missing required element: closing DrawingML r"},
      {"", "r", "missing required element: r"},
      {"<a:br/>", "br", "ok"},
      {"<a:br><a:rPr/><a:rPr/></a:br>", "br", "DrawingML text contains duplicate rPr"},
      {"<a:fld id=\"" + kGuid + "\"/>", "fld", "ok"},
      {"<a:fld id=\"B6F15528-21DE-4FAA-801E-634DDDAF4B2B\"/>", "fld",
       "DrawingML fld has invalid @id: B6F15528-21DE-4FAA-801E-634DDDAF4B2B"},
      {"<a:fld id=\"{b6f15528-21de-4faa-801e-634dddaf4b2b}\"/>", "fld", "ok"},
      {"<a:fld/>", "fld", "DrawingML fld requires @id"},
      {"<a:fld id=\"" + kGuid + "\"><a:pPr/><a:pPr/></a:fld>", "fld", "DrawingML text contains duplicate pPr"},
      {"<a:fld id=\"" + kGuid + "\"><a:t/><a:t/></a:fld>", "fld", "DrawingML text contains duplicate t"},
      {"<a:r><a:t>x</a:t></a:r>", "q", "unexpected DrawingML text element: q"},
      {"<a:br/>", "r", "unexpected DrawingML text element: a:br"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(read_run_item(r.xml, r.local, scope())), r.expected) << r.xml;
}

TextRun run_of(std::string_view xml) {
  auto run = read_text_run(xml, scope());
  // EXPECT is used because the ASSERT macros of GoogleTest need a function that returns void.
  // After a failure the caller gets an empty run, so it does not dereference a failed result.
  EXPECT_TRUE(run) << xml << ": " << (run ? "" : format_text_error(run.error()));
  return run ? *run : TextRun{};
}

TEST(RunReader, TextValuesAndSlots) {
  auto plain = run_of("<a:r><a:t>short</a:t></a:r>");
  EXPECT_FALSE(plain.run_properties);
  EXPECT_EQ(plain.text.text, "short");
  EXPECT_TRUE(plain.fragments.empty());
  // The properties are recognised after the text as well as before it. The comment gets slot 2,
  // behind both of them.
  auto late = run_of("<a:r><a:t>x</a:t><a:rPr/><!--c--></a:r>");
  EXPECT_EQ(late.fragments, (Fragments{{"<!--c-->", 2}}));
  auto empty = run_of("<a:r><a:t/></a:r>");
  EXPECT_EQ(empty.text.text, "");
  ASSERT_TRUE(empty.text.source);
  EXPECT_EQ(*empty.text.source, "<a:t/>");
  // The space at the edge sets preserve_space although the element has no xml:space, and no source
  // is kept. With an xml:space attribute, as in the next two cases, the source is kept.
  auto lead = run_of("<a:r><a:t> x</a:t></a:r>");
  EXPECT_TRUE(lead.text.preserve_space);
  EXPECT_FALSE(lead.text.source);
  auto kept = run_of("<a:r><a:t xml:space=\"preserve\"> x</a:t></a:r>");
  EXPECT_TRUE(kept.text.source);
  // The attribute says default, yet preserve_space is true, because the leading space counts.
  auto def = run_of("<a:r><a:t xml:space=\"default\"> x</a:t></a:r>");
  EXPECT_TRUE(def.text.source);
  EXPECT_TRUE(def.text.preserve_space);
  // Known references are decoded, &#10; to a line feed, while an unknown one stays in the text as
  // it was typed and does not fail the read.
  EXPECT_EQ(run_of("<a:r><a:t>a&amp;b&#10;&undefined;</a:t></a:r>").text.text, "a&b\n&undefined;");
  EXPECT_EQ(run_of("<a:r><a:t><![CDATA[<x>]]><!--no--></a:t></a:r>").text.text, "<x>");
  auto field = read_text_field("<a:fld id=\"" + kGuid + "\"/>", scope());
  EXPECT_FALSE(field->field_type);
  EXPECT_FALSE(field->text);
  // A line break has no text of its own, so an a:t inside it is kept as a raw fragment and not
  // dropped.
  auto br = read_run_item("<a:br><a:t>x</a:t></a:br>", "br", scope());
  EXPECT_EQ(std::get<TextLineBreak>(*br).fragments, (Fragments{{"<a:t>x</a:t>", 0}}));
}

TEST(RunWriter, TextRules) {
  auto run = run_of("<a:r><a:rPr lang=\"en\"/><a:t>unchanged</a:t></a:r>");
  EXPECT_EQ(*text_run_to_xml(run), "<a:r><a:rPr lang=\"en\"/><a:t>unchanged</a:t></a:r>");
  // White space at either end brings xml:space="preserve", and this includes the no-break space
  // and the ideographic space but not the zero width space. A carriage return is written as &#13;
  // because an XML parser would turn a raw one into a line feed.
  const struct {
    std::string text;
    bool preserve;
    std::string written;
  } rows[] = {
      {" lead", false, "<a:r><a:t xml:space=\"preserve\"> lead</a:t></a:r>"},
      {"\u00a0x", false, "<a:r><a:t xml:space=\"preserve\">\u00a0x</a:t></a:r>"},
      {"x\u3000", false, "<a:r><a:t xml:space=\"preserve\">x\u3000</a:t></a:r>"},
      {"\u200bx", false, "<a:r><a:t>\u200bx</a:t></a:r>"},
      {"", true, "<a:r><a:t xml:space=\"preserve\"/></a:r>"},
      {"", false, "<a:r><a:t/></a:r>"},
      {"a<b>&'\"\n\tz", false, "<a:r><a:t>a&lt;b&gt;&amp;&apos;&quot;\n\tz</a:t></a:r>"},
      {"cr\rhere", false, "<a:r><a:t>cr&#13;here</a:t></a:r>"},
  };
  for (const auto& r : rows) {
    TextRun made;
    made.text.text = r.text;
    made.text.preserve_space = r.preserve;
    EXPECT_EQ(*text_run_to_xml(made), r.written);
    auto back = read_text_run(r.written, scope());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text.text, r.text) << "reads back equal";
  }
  // A changed text has its xml:space decided again: "new" has no white space at its ends, so the
  // attribute goes. The unrelated k='v' stays, with its quotes.
  auto changed = run_of("<a:r><a:t xml:space=\"default\" k='v'>old</a:t></a:r>");
  changed.text.text = "new";
  EXPECT_EQ(*text_run_to_xml(changed), "<a:r><a:t k='v'>new</a:t></a:r>");
}

// A text comes back as it was written while it is unchanged, or changed and
// changed back, whether the model kept its source or found it to be what the
// writer gives anyway; a changed text is written afresh. Both readers (a run
// read alone and a body read in one pass) agree.
TEST(RunWriter, UnchangedTextComesBackAsWritten) {
  const struct {
    std::string element;  // the a:t as written
    std::string text;     // what it reads to
  } rows[] = {
      {"<a:t>plain</a:t>", "plain"},
      {"<a:t>two words</a:t>", "two words"},
      {"<a:t>a&amp;b</a:t>", "a&b"},
      {"<a:t>a&#x41;&#66;</a:t>", "aAB"},
      {"<a:t>x>y</a:t>", "x>y"},
      {"<a:t>x&gt;y</a:t>", "x>y"},
      {"<a:t>\"q\" it's</a:t>", "\"q\" it's"},
      {"<a:t>&quot;q&quot;</a:t>", "\"q\""},
      {"<a:t><![CDATA[<c>]]></a:t>", "<c>"},
      {"<a:t>cr\r\nlf</a:t>", "cr\nlf"},
      {"<a:t>a\ttab</a:t>", "a\ttab"},
      {"<a:t xml:space=\"preserve\"> x </a:t>", " x "},
      {"<a:t xml:space=\"preserve\">x</a:t>", "x"},
      {"<a:t k=\"v\">x</a:t>", "x"},
      {"<a:t></a:t>", ""},
      {"<a:t/>", ""},
      {"<x:t xmlns:x=\"" + kA + "\">x</x:t>", "x"},
  };
  for (const auto& r : rows) {
    // The properties in front of the text make sure that the rest of the run also comes back
    // unchanged while the text is edited.
    const std::string run_xml = "<a:r><a:rPr lang=\"en\"/>" + r.element + "</a:r>";
    TextRun alone = run_of(run_xml);
    auto body = read_text_body("<a:txBody><a:bodyPr/><a:p>" + run_xml + "</a:p></a:txBody>", "txBody", Bindings({{"a", kA}}));
    ASSERT_TRUE(body) << r.element;
    ASSERT_EQ(body->paragraphs.size(), 1u);
    // std::get on the first item below needs the body to hold exactly this one run, so the counts
    // are asserted first.
    ASSERT_EQ(body->paragraphs[0].items.size(), 1u);
    TextRun in_body = std::get<TextRun>(body->paragraphs[0].items[0]);
    // The loop works through pointers, so the edits reach the two runs themselves and the
    // comparison after it sees them as they were left.
    for (TextRun* run : {&alone, &in_body}) {
      EXPECT_EQ(run->text.text, r.text) << r.element;
      EXPECT_EQ(*text_run_to_xml(*run), run_xml) << r.element;
      run->text.text = "new";
      auto changed = text_run_to_xml(*run);
      ASSERT_TRUE(changed) << r.element;
      EXPECT_NE(*changed, run_xml) << r.element;
      auto back = read_text_run(*changed, scope());
      ASSERT_TRUE(back) << *changed;
      EXPECT_EQ(back->text.text, "new") << *changed;
      // Restoring the value must restore the original spelling too. For a&#x41;&#66; the model
      // holds aAB, and the writing has to show the references again.
      run->text.text = r.text;
      EXPECT_EQ(*text_run_to_xml(*run), run_xml) << "changed back: " << r.element;
    }
    // Compares the whole text models and not just their strings, so the two readers must also
    // agree on what they keep beside the text.
    EXPECT_EQ(alone.text, in_body.text) << r.element;
  }
}

// A changed text is written afresh with the declarations its source used:
// none for a bare source, the ones its attributes need otherwise.
TEST(RunWriter, ChangedTextDeclaresWhatItsSourceUsed) {
  // The prefix p7 is bound outside the run, so the sources below use it without declaring it.
  // Written alone, the run would be unreadable unless the writer added the declaration.
  std::vector<NamespaceBinding> bindings{{"a", kA}, {"p7", "urn:7"}};
  const ElementScope wide = open_text_body_context(Bindings(std::move(bindings)));
  const struct {
    std::string text;  // the a:t element as read
    std::string written;  // the run with the text changed
  } rows[] = {
      {"<a:t>old</a:t>", "<a:r><a:t>new</a:t></a:r>"},
      {"<a:t/>", "<a:r><a:t>new</a:t></a:r>"},
      // The run declares what its content uses, and so does the text.
      {"<a:t p7:k=\"1\">old</a:t>", "<a:r xmlns:p7=\"urn:7\"><a:t p7:k=\"1\" xmlns:p7=\"urn:7\">new</a:t></a:r>"},
      {"<a:t xml:space=\"preserve\">old</a:t>", "<a:r><a:t xml:space=\"preserve\">new</a:t></a:r>"},
      {"<x:t xmlns:x=\"" + kA + "\">old</x:t>", "<a:r><x:t xmlns:x=\"" + kA + "\">new</x:t></a:r>"},
  };
  for (const auto& r : rows) {
    auto run = read_text_run("<a:r>" + r.text + "</a:r>", wide);
    ASSERT_TRUE(run) << outcome(run) << r.text;
    run->text.text = "new";
    auto written = text_run_to_xml(*run);
    ASSERT_TRUE(written) << r.text;
    EXPECT_EQ(*written, r.written) << r.text;
  }
}

TEST(FieldWriter, IdAndAttributes) {
  auto field = read_text_field("<a:fld k=\"1\" id=\"" + kGuid + "\" type=\"slidenum\"><a:t>3</a:t></a:fld>", scope());
  ASSERT_TRUE(field);
  std::string out;
  ASSERT_TRUE(write_text_field(out, *field));
  // The attributes come back in the order read, with k still before id, and not in an order fixed
  // by the writer.
  EXPECT_EQ(out, "<a:fld k=\"1\" id=\"" + kGuid + "\" type=\"slidenum\"><a:t>3</a:t></a:fld>");
  field->id = "{nope}";
  // The mark shows that a refused field adds nothing to the output: out must still hold exactly
  // "x" afterwards.
  out = "x";
  EXPECT_EQ(outcome(write_text_field(out, *field)), "DrawingML fld has invalid @id: {nope}");
  EXPECT_EQ(out, "x");
}

TEST(FieldReader, DeclaresOnlyTheBindingsItUses) {
  std::vector<NamespaceBinding> many{{"a", kA}};
  // Binds p0 to p999, of which the field uses p7 alone. Copying the whole scope into the field
  // would give a thousand declarations where three are expected.
  for (int i = 0; i < 1000; ++i) many.push_back({"p" + std::to_string(i), "urn:" + std::to_string(i)});
  ElementScope wide = open_text_body_context(Bindings(std::move(many)));
  auto field = read_text_field("<x:fld xmlns:x=\"" + kA + "\" id=\"" + kGuid + "\"><a:t p7:k=\"1\">v</a:t></x:fld>", wide);
  ASSERT_TRUE(field) << format_text_error(field.error());
  // The field's own declaration of x comes first, followed by the two that its content takes from
  // the scope: a for the a:t element and p7 for its attribute.
  EXPECT_EQ(field->attribute_texts,
            (std::vector<std::string>{" xmlns:x=\"" + kA + "\"", " xmlns:a=\"" + kA + "\"", " xmlns:p7=\"urn:7\""}));
}

TEST(ParagraphReader, Cases) {
  const struct {
    std::string xml;
    std::string expected;
  } rows[] = {
      {"<a:p><a:endParaRPr/><a:endParaRPr/></a:p>", "DrawingML text contains duplicate endParaRPr"},
      {"<a:p><a:r><a:t>x</a:t></a:r>", "missing required element: closing DrawingML p"},
      {"<a:r/>", "unexpected DrawingML text element: a:r"},
      {"", "missing required element: p"},
      {"<a:p xmlns:a=\"urn:x\"/>", "DrawingML DrawingML text has invalid @namespace: foreign root"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(read_paragraph(r.xml, scope())), r.expected) << r.xml;
  // Slot 0 lies before the paragraph properties and slot 1 after them; each item moves the slot on
  // by one, and a closing endParaRPr by one more. Two runs thus put what follows them in slot 3,
  // and a comment between them in slot 2, even without a pPr. A second pPr is kept as a fragment,
  // while a second endParaRPr is an error.
  const struct {
    const char* xml;
    Fragments fragments;
    std::size_t items;
  } slots[] = {
      {"<a:p/>", {}, 0},
      {"<a:p><a:endParaRPr/><!--c--></a:p>", {{"<!--c-->", 2}}, 0},
      {"<a:p><a:pPr/><a:pPr algn=\"r\"/></a:p>", {{"<a:pPr algn=\"r\"/>", 1}}, 0},
      {"<a:p><a:r><a:t>1</a:t></a:r><a:r><a:t>2</a:t></a:r><a:pPr/><!--c--></a:p>", {{"<!--c-->", 3}}, 2},
      {"<a:p><a:pPr/>\n <a:r><a:t>1</a:t></a:r><a:r><a:t>2</a:t></a:r> </a:p>", {{"\n ", 1}, {" ", 3}}, 2},
      {"<a:p><a:r><a:t>1</a:t></a:r><!--c--><a:r><a:t>2</a:t></a:r></a:p>", {{"<!--c-->", 2}}, 2},
      {"<a:p><q:r xmlns:q=\"urn:q\"/><a:extLst/></a:p>", {{"<q:r xmlns:q=\"urn:q\"/>", 0}, {"<a:extLst/>", 0}}, 0},
  };
  for (const auto& s : slots) {
    auto p = read_paragraph(s.xml, scope());
    ASSERT_TRUE(p) << s.xml << ": " << format_text_error(p.error());
    EXPECT_EQ(p->fragments, s.fragments) << s.xml;
    // The foreign q:r shows why the items are counted: it has the local name of a run but must
    // stay a fragment, leaving no items.
    EXPECT_EQ(p->items.size(), s.items);
  }
}

TEST(ParagraphWriter, SlotsAndRoundTrip) {
  const char* sources[] = {
      "<a:p><a:pPr/>\n <a:r><a:t>1</a:t></a:r><!--m--><a:r><a:t>2</a:t></a:r> </a:p>",
      "<a:p><a:r><a:t>1</a:t></a:r><!--before end--><a:endParaRPr lang=\"en\"/><!--after--></a:p>",
      "<a:p k=\"v\"/>",
      "<a:p><a:endParaRPr/></a:p>",
      "<a:p><a:br/><a:fld id=\"{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}\" type=\"x\"><a:rPr/><a:pPr/><a:t>1</a:t></a:fld></a:p>",
  };
  for (const char* src : sources) {
    auto p = read_paragraph(src, scope());
    ASSERT_TRUE(p) << src;
    // White space, comments and children out of their usual order must return to their places,
    // which works only if the writer reads the slots as the reader assigned them.
    EXPECT_EQ(*paragraph_to_xml(*p), src);
  }
  TextParagraph bad;
  // A paragraph without items has the slots 0 to 2, so 3 has no place to go. The writer reports
  // this as an error and does not silently lose the fragment.
  bad.fragments = {{"<x/>", 3}};
  EXPECT_EQ(outcome(paragraph_to_xml(bad)), "internal text writer error: fragment of a:p at slot 3 beyond its last slot 2");
}

}  // namespace
}  // namespace runs_test
}  // namespace kavlo::dml::text
