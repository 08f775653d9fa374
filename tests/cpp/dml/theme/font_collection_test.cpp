/*
 * Feeds XML literals to read_font_collection and write_font_collection and checks models, output
 * and errors. The helper read() brings a reader to the first start tag and hands that over, while
 * written() turns a model back into text. Children with no typed field are kept as items, each
 * with a slot: the number of typed entries standing before it. The tests pin which spellings give
 * the same model, where items return on writing, and what a refusal reports.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dml/theme/font_collection.h"

namespace kavlo::dml::theme {
namespace font_collection_test {
namespace {

// Events before the first start tag are skipped. A reader error and an early end of input both
// become MissingChild with "test input", so a test that sees another kind knows the failure came
// from read_font_collection itself.
ThemeResult<FontCollection> read(const std::string& text) {
  ThemeReader reader(base::SharedBytes(text), {});
  for (;;) {
    auto event = reader.next();
    if (!event || event->kind == xml::EventKind::Eof) return std::unexpected(ThemeError::make(ThemeError::Kind::MissingChild, "test input"));
    if (event->kind == xml::EventKind::StartTag) return read_font_collection(reader, *event);
  }
}

// The element name is fixed, so a collection read from minorFont is written as a:majorFont. A
// failed write is recorded but does not end the test.
std::string written(const FontCollection& c) {
  std::string out;
  EXPECT_TRUE(write_font_collection(c, "a:majorFont", out));
  return out;
}

// The entries a collection must have, in the order the reader demands. They fill three places, so
// an item straight after them has slot 3, and each font in between adds one.
const std::string kEntries = "<a:latin typeface=\"Calibri Light\" panose=\"020F0302020204030204\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>";

TEST(FontCollection, ReadsAndWritesEveryEntryInPlace) {
  // Three entries and three fonts precede extLst, hence its slot 6. White space and the comment
  // must add no item. The second Jpan font repeats a script and still has to stay an entry of its
  // own.
  auto c = read("<a:majorFont xmlns:x=\"urn:x\">" + kEntries +
                "<a:font script=\"Jpan\" typeface=\"A&amp;B\"/><a:font script=\"Hang\" typeface=\"H\"><a:k/></a:font>"
                "<a:font script=\"Jpan\" typeface=\"C\"/>  <!-- c --><a:extLst><a:ext uri=\"u\"/></a:extLst></a:majorFont>");
  ASSERT_TRUE(c) << format_theme_error(c.error());
  EXPECT_EQ(c->latin.typeface, "Calibri Light");
  EXPECT_EQ(c->latin.attributes, (std::vector<ThemeAttribute>{{"panose", "020F0302020204030204"}}));
  ASSERT_EQ(c->fonts.size(), 3u);
  EXPECT_EQ(c->fonts[0].typeface, "A&B");
  EXPECT_EQ(c->fonts[1].children, std::vector<ThemeText>{"<a:k/>"});
  EXPECT_EQ(c->fonts[2].script, "Jpan");
  EXPECT_EQ(c->items, (std::vector<ThemeRetainedItem>{{"<a:extLst><a:ext uri=\"u\"/></a:extLst>", 6}}));
  EXPECT_EQ(c->attributes, (std::vector<ThemeAttribute>{{"xmlns:x", "urn:x"}}));
  const std::string out = written(*c);
  EXPECT_EQ(out, "<a:majorFont xmlns:x=\"urn:x\"><a:latin typeface=\"Calibri Light\" panose=\"020F0302020204030204\"/>"
                 "<a:ea typeface=\"\"/><a:cs typeface=\"\"/><a:font script=\"Jpan\" typeface=\"A&amp;B\"/>"
                 "<a:font script=\"Hang\" typeface=\"H\"><a:k/></a:font><a:font script=\"Jpan\" typeface=\"C\"/>"
                 "<a:extLst><a:ext uri=\"u\"/></a:extLst></a:majorFont>");
  // The output has lost the input's white space and comment, so equal models show that neither
  // belongs to the model.
  auto again = read(out);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *c);
}

// The plain two-attribute a:font and its near variants read alike: values
// expanded, attribute order free, any other attribute kept, bad bytes refused.
TEST(FontCollection, ScriptFontFormsReadAlike) {
  struct Case {
    std::string font, script, typeface;
    std::vector<ThemeAttribute> attributes;
  };
  // a:typeface is a different name from typeface, so it is kept with the untyped attributes and T
  // remains the typeface. In these literals a hex escape would swallow a following hex digit; the
  // quote or backslash after \xB8 ends it.
  const Case cases[] = {
      {"<a:font script=\"Jpan\" typeface=\"\xE6\xB8\xB8\"/>", "Jpan", "\xE6\xB8\xB8", {}},
      {"<a:font typeface=\"T\" script=\"Hang\"/>", "Hang", "T", {}},
      {"<a:font script=\"S\" typeface=\"a&lt;b\"/>", "S", "a<b", {}},
      {"<a:font script='S' typeface='T'/>", "S", "T", {}},
      {"<a:font script=\"S\" typeface=\"T\" panose=\"1\"/>", "S", "T", {{"panose", "1"}}},
      {"<a:font script=\"S\" a:typeface=\"x\" typeface=\"T\"/>", "S", "T", {{"a:typeface", "x"}}},
      {"<a:font script=\"S\" typeface=\"T\"></a:font>", "S", "T", {}},
  };
  for (const auto& c : cases) {
    auto r = read("<a:majorFont>" + kEntries + c.font + "</a:majorFont>");
    ASSERT_TRUE(r) << c.font << ": " << format_theme_error(r.error());
    ASSERT_EQ(r->fonts.size(), 1u) << c.font;
    EXPECT_EQ(r->fonts[0].script, c.script) << c.font;
    EXPECT_EQ(r->fonts[0].typeface, c.typeface) << c.font;
    EXPECT_EQ(r->fonts[0].attributes, c.attributes) << c.font;
    EXPECT_TRUE(r->fonts[0].children.empty()) << c.font;
  }
  for (const std::string bad : {"<a:font script=\"S\" typeface=\"\xFF\"/>", "<a:font script=\"S\" typeface=\"&bad;\"/>"}) {
    auto r = read("<a:majorFont>" + kEntries + bad + "</a:majorFont>");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, ThemeError::Kind::Xml) << bad << ": " << format_theme_error(r.error());
  }
}

TEST(FontCollection, KeepsItemsAtTheirSlots) {
  // Entries are matched by the name after the prefix, so x:latin, ea and cs are typed whatever
  // their prefix. a:z follows one entry, hence slot 1. The writer uses its own a: prefix and puts
  // typeface before panose, but returns the item as it was read.
  auto c = read("<x:minorFont xmlns:x=\"urn:any\"><x:latin panose=\"1\" typeface=\"L\"/><a:z/><ea typeface=\"E\"/>"
                "<cs typeface=\"C\"></cs></x:minorFont>");
  ASSERT_TRUE(c) << format_theme_error(c.error());
  EXPECT_EQ(c->items, (std::vector<ThemeRetainedItem>{{"<a:z/>", 1}}));
  EXPECT_EQ(written(*c), "<a:majorFont xmlns:x=\"urn:any\"><a:latin typeface=\"L\" panose=\"1\"/><a:z/>"
                         "<a:ea typeface=\"E\"/><a:cs typeface=\"C\"/></a:majorFont>");
}

TEST(FontCollection, RefusesWithExactMessages) {
  struct Case {
    std::string text, message;
  };
  // Order is checked as entries arrive: a font after ea is reported as out of order, although cs
  // is what is absent. A collection that closes without cs gets the "requires" message instead. A
  // second cs counts as out of order too. When the text ends early, the innermost open element is
  // named, as latin is in the minorFont case.
  const Case cases[] = {
      {"<a:majorFont><a:latin typeface=\"L\"/><a:ea typeface=\"E\"/></a:majorFont>", "DrawingML theme requires cs"},
      {"<a:majorFont><a:latin typeface=\"L\"/><a:ea typeface=\"E\"/><a:font script=\"s\" typeface=\"t\"/></a:majorFont>",
       "DrawingML font is out of schema order in font collection"},
      {"<a:majorFont><a:ea typeface=\"E\"/><a:latin typeface=\"L\"/></a:majorFont>",
       "DrawingML latin is out of schema order in font collection"},
      {"<a:majorFont>" + kEntries + "<a:cs typeface=\"\"/></a:majorFont>",
       "DrawingML cs is out of schema order in font collection"},
      {"<a:majorFont><a:latin/></a:majorFont>", "DrawingML latin requires @typeface"},
      {"<a:majorFont>" + kEntries + "<a:font typeface=\"t\"/></a:majorFont>", "DrawingML font requires @script"},
      {"<a:majorFont>" + kEntries + "<a:font script=\"s\"/></a:majorFont>", "DrawingML font requires @typeface"},
      {"<a:majorFont>" + kEntries, "missing required element: closing DrawingML majorFont"},
      {"<a:minorFont><a:latin typeface=\"L\">", "missing required element: closing DrawingML latin"},
      {"<a:majorFont><a:latin typeface=\"&bogus;\"/></a:majorFont>", "(any xml error)"},
  };
  for (const auto& c : cases) {
    auto r = read(c.text);
    ASSERT_FALSE(r) << c.text;
    if (c.message == "(any xml error)") EXPECT_EQ(r.error().kind, ThemeError::Kind::Xml);
    else EXPECT_EQ(format_theme_error(r.error()), c.message);
  }
}

// A collection of empty-element children separated by white space and the
// same collection written with comments, start and end tags, other quoting
// or another prefix read into one model, and the reader goes on after it.
TEST(FontCollection, EveryWritingOfACollectionReadsAlike) {
  const std::string fonts = "<a:font script=\"Jpan\" typeface=\"\xE6\xB8\xB8\"/><a:font script=\"Hang\" typeface=\"H\"/>";
  // &#72; is the letter H, so the last form yields the same typeface. Its b: prefix is undeclared
  // and the element still counts as a font.
  const std::string forms[] = {
      "<a:majorFont>" + kEntries + fonts + "<a:extLst/></a:majorFont>",
      "<a:majorFont>\n  " + kEntries + "\n  " + fonts + "\r\n<a:extLst/>\t</a:majorFont>",
      "<a:majorFont>" + kEntries + "<!-- c -->" + fonts + "<a:extLst/></a:majorFont>",
      "<a:majorFont>" + kEntries + fonts + "<a:extLst></a:extLst></a:majorFont >",
      "<a:majorFont>" + kEntries + "<a:font script='Jpan' typeface='\xE6\xB8\xB8'/><a:font typeface=\"H\" script=\"Hang\"/>"
          "<a:extLst/></a:majorFont>",
      "<a:majorFont>" + kEntries + "<b:font script=\"Jpan\" typeface=\"\xE6\xB8\xB8\"/><a:font script=\"Hang\" typeface=\"&#72;\"/>"
          "<a:extLst/></a:majorFont>",
  };
  std::optional<FontCollection> first;
  for (const auto& form : forms) {
    // The wrapper r shows where the reader stands afterwards. read_font_collection expects its
    // start tag to be consumed already, hence two next() calls.
    ThemeReader reader(base::SharedBytes("<r>" + form + "<a:after/></r>"), {});
    ASSERT_TRUE(reader.next());
    auto start = reader.next();
    ASSERT_TRUE(start && start->kind == xml::EventKind::StartTag) << form;
    auto c = read_font_collection(reader, *start);
    ASSERT_TRUE(c) << form << ": " << format_theme_error(c.error());
    ASSERT_EQ(c->fonts.size(), 2u) << form;
    EXPECT_EQ(c->fonts[0].typeface, "\xE6\xB8\xB8") << form;
    EXPECT_EQ(c->fonts[1].script, "Hang") << form;
    EXPECT_EQ(c->fonts[1].typeface, "H") << form;
    if (!first) first = *c;
    EXPECT_EQ(c->fonts, first->fonts) << form;
    EXPECT_EQ(c->latin, first->latin) << form;
    EXPECT_EQ(c->items.size(), 1u) << form;
    // Three entries and two fonts give slot 5. The item's text is not compared, because the forms
    // write extLst in two ways.
    EXPECT_EQ(c->items[0].slot, 5u) << form;
    auto after = reader.next();
    ASSERT_TRUE(after) << form;
    EXPECT_EQ(after->name, "a:after") << form;
    // Depth 1 means r alone is open: the collection's end tag has been consumed.
    EXPECT_EQ(reader.depth(), 1u) << form;
  }
}

// Failures inside a collection that is otherwise plain are those of the
// same collection behind a comment.
TEST(FontCollection, PlainCollectionsFailAsAnyOther) {
  const std::string cases[] = {
      "<a:majorFont>" + kEntries + "<a:font script=\"S\" typeface=\"\xFF\"/></a:majorFont>",
      "<a:majorFont>" + kEntries + "<a:font script=\"S\" typeface=\"a&b\"/></a:majorFont>",
      "<a:majorFont>" + kEntries + "<a:font script=\"S\" typeface=\"T\"/><a:font script=\"S\" typeface=\"T\"/>",
      "<a:majorFont>" + kEntries + "<a:font script=\"S\" typeface=\"T\"/></a:minorFont>",
      "<a:majorFont>" + kEntries + "<a:font script=\"S\" typeface=\"T/>",
      "<a:majorFont><a:latin typeface=\"L\"/><a:font script=\"S\" typeface=\"T\"/></a:majorFont>",
  };
  for (const auto& text : cases) {
    auto r = read(text);
    ASSERT_FALSE(r) << text;
    // The same collection behind a comment.
    std::string general = text;
    // The first > closes the majorFont tag at index 12, so the comment goes in at 13. A new case
    // must keep > out of that tag's attributes, or the comment would land inside a value.
    general.insert(general.find('>') + 1, "<!---->");
    auto g = read(general);
    ASSERT_FALSE(g) << general;
    EXPECT_EQ(r.error().kind, g.error().kind) << text;
    // The comment moves the rest of the text by seven bytes, so an Xml message that gives a
    // position would differ between the two.
    if (r.error().kind != ThemeError::Kind::Xml) {
      EXPECT_EQ(format_theme_error(r.error()), format_theme_error(g.error())) << text;
    }
  }
}

// A repeated attribute name is refused as the tokenizer refuses it, on every
// typed entry, whichever of its attributes repeats.
TEST(FontCollection, RefusesRepeatedAttributeNames) {
  // The first text also lacks typeface, yet the repeated name must be what is reported. In the
  // last text the collection's own tag repeats a name; next() must still deliver that tag, since
  // its errors would surface from read() as MissingChild.
  const std::string cases[] = {
      "<a:majorFont>" + kEntries + "<a:font script=\"S\" script=\"T\"/></a:majorFont>",
      "<a:majorFont>" + kEntries + "<a:font script=\"S\" typeface=\"T\" script=\"U\"/></a:majorFont>",
      "<a:majorFont>" + kEntries + "<a:font script=\"S\" typeface=\"T\" typeface=\"U\"></a:font></a:majorFont>",
      "<a:majorFont><a:latin typeface=\"A\" typeface=\"B\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>",
      "<a:majorFont panose=\"1\" panose=\"2\">" + kEntries + "</a:majorFont>",
  };
  for (const auto& text : cases) {
    auto r = read(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind, ThemeError::Kind::Xml) << text;
    EXPECT_NE(format_theme_error(r.error()).find("duplicate attribute"), std::string::npos)
        << text << ": " << format_theme_error(r.error());
  }
}

TEST(FontCollection, WriterRefusesItemsItCannotPlace) {
  auto c = read("<a:majorFont>" + kEntries + "</a:majorFont>");
  ASSERT_TRUE(c);
  // With three entries and no fonts the last place is slot 3, after cs. Slot 4 must be refused, or
  // the item would be lost without notice.
  c->items.push_back({"<a:z/>", 4});
  std::string out;
  auto r = write_font_collection(*c, "a:majorFont", out);
  ASSERT_FALSE(r);
  EXPECT_EQ(format_theme_error(r.error()), "internal error: font collection item at slot 4");
}

}  // namespace
}  // namespace font_collection_test
}  // namespace kavlo::dml::theme
