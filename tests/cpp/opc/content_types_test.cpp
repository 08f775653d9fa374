// The content-type table: lookups, edits, and "[Content_Types].xml" both ways.
#include "opc/content_types.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "opc/package.h"

namespace kavlo::opc {
namespace content_types_test {
namespace {

// Ends right after the Types start tag, without a line break, so each expected text begins every
// following line with its own "\n". A result that starts with this text also shows that the writer
// generated the document rather than returning bytes it had read.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";

// Fills both maps through insert_exact, which takes each key as spelled. That lets a test build
// tables with keys differing only in case, such as "png" next to "PNG", which
// ensure_default_content_type would not add.
ContentTypes table_of(std::vector<std::pair<std::string, std::string>> defaults,
                      std::vector<std::pair<std::string, std::string>> overrides) {
  ContentTypes t;
  for (auto& [k, v] : defaults) t.defaults.insert_exact(k, v);
  for (auto& [k, v] : overrides) t.overrides.insert_exact(k, v);
  return t;
}

// Gives text for a failure message whichever way the read went. Calling error() on a result that
// holds a value is undefined, so the success case has to be answered separately.
std::string message_of(const std::expected<ContentTypes, OpcError>& r) {
  return r ? std::string("ok") : r.error().message();
}

// --- Lookups and edits

TEST(ContentTypeLookup, OverrideFirstThenDefaultOfTheLastDot) {
  // The extension is whatever follows the last dot of the whole name, even across a slash:
  // "/ppt/media.old/image" looks up "old/image". A trailing dot gives the empty extension and
  // finds the "" entry, while a name with no dot finds nothing although that entry exists.
  const ContentTypes t = table_of({{"png", "image/png"}, {"xml", "application/xml"}, {"", "empty"},
                                   {"old/image", "odd"}},
                                  {{"/PPT/media/image1.png", "image/override"},
                                   {"/PPT/" + std::string(300, 'x') + ".xml", "long/override"}});
  struct Case {
    std::string name;
    std::optional<std::string> expected;
  };
  // The long names come in near pairs. 300 letters X fold to the stored Override key, but 299 make
  // a different name and fall back to the "xml" Default. The rows with 300 letters M have no
  // Override, so their extension must still be cut out and folded correctly after a long name.
  const std::vector<Case> cases = {
      {"/ppt/media/image1.PNG", "image/override"},  // the Override wins over the Default
      {"/ppt/media/image2.PNG", "image/png"},
      {"/ppt/slides/slide1.xml", "application/xml"},
      {"/ppt/name", std::nullopt},
      {"/ppt/name.", "empty"},
      {"/ppt/media.old/image", "odd"},
      {"/ppt/x.tar.PNG", "image/png"},
      {"/ppt/x.jpeg", std::nullopt},
      // No normalisation: a doubled slash is a different name.
      {"/PPT/media//image1.png", "image/png"},
      // Upper-case names of every length, folded on the stack or past its bound.
      {"/ppt/MEDIA/IMAGE1.PNG", "image/override"},
      {"/ppt/" + std::string(300, 'M') + ".PNG", "image/png"},
      {"/ppt/" + std::string(300, 'M') + ".Old/Image", "odd"},
      {"/ppt/" + std::string(300, 'X') + ".XML", "long/override"},
      {"/ppt/" + std::string(299, 'X') + ".XML", "application/xml"},
  };
  for (const auto& c : cases) {
    // The result is dereferenced only when present, then copied into an optional string, so a
    // missing type compares equal to nullopt.
    auto got = t.content_type_of(c.name);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.expected) << c.name;
  }
}

TEST(ContentTypeEdits, EnsureDefaultKeepsAnExistingMatch) {
  ContentTypes t = table_of({{"png", "image/png"}}, {});
  // "PNG" matches the stored "png" when case is ignored, so neither the key nor the type may
  // change, even though the type passed in differs.
  t.ensure_default_content_type("PNG", "image/x-png");
  EXPECT_EQ(t.defaults.size(), 1u);
  EXPECT_EQ(t.content_type_of("/a.png"), "image/png");
  // find_exact compares the spelling, so this also proves the stored key is still "png" and was
  // not replaced by "PNG".
  EXPECT_EQ(t.defaults.find_exact("png")->value, "image/png");

  t.ensure_default_content_type("JPG", "image/jpeg");
  EXPECT_EQ(t.defaults.size(), 2u);
  // A key with no match is stored with the caller's spelling. Folding happens in comparisons, not
  // in what is kept.
  EXPECT_NE(t.defaults.find_exact("JPG"), nullptr);
}

TEST(ContentTypeEdits, SetOverrideLeavesOneEntryUnderTheSmallestMatchingKey) {
  // The first two keys both match "/ppt/A.xml" when case is ignored. The smaller one is
  // "/PPT/A.XML", because in byte order 'P' (0x50) comes before 'p' (0x70).
  ContentTypes t = table_of({}, {{"/ppt/a.xml", "one"}, {"/PPT/A.XML", "two"}, {"/ppt/b.xml", "b"}});
  t.set_content_type_override("/ppt/A.xml", "t");
  // Three entries become two: the two matching ones merge into one and "/ppt/b.xml" stays. The
  // spelling passed to the call is not the one stored.
  EXPECT_EQ(t.overrides.size(), 2u);
  ASSERT_NE(t.overrides.find_exact("/PPT/A.XML"), nullptr);
  EXPECT_EQ(t.overrides.find_exact("/PPT/A.XML")->value, "t");
  EXPECT_EQ(t.overrides.find_exact("/ppt/a.xml"), nullptr);

  // Nothing matches here, so the key goes in exactly as given.
  t.set_content_type_override("/ppt/new.xml", "n");
  EXPECT_EQ(t.overrides.find_exact("/ppt/new.xml")->value, "n");
  // Path normalisation plays no part: a different key.
  t.set_content_type_override("/ppt//b.xml", "b2");
  // The doubled slash must not reach the existing entry: "/ppt/b.xml" keeps "b" and a second entry
  // holds "b2".
  EXPECT_EQ(t.overrides.find_exact("/ppt/b.xml")->value, "b");
  EXPECT_EQ(t.overrides.find_exact("/ppt//b.xml")->value, "b2");
}

TEST(ContentTypeEdits, RemoveOverrideRemovesEveryMatchAndReturnsTheSmallestKeysType) {
  ContentTypes t = table_of({}, {{"/ppt/a.xml", "lower"}, {"/PPT/A.XML", "upper"}});
  // Both entries match and both go, but only one type can be returned. It is that of "/PPT/A.XML",
  // the first in byte order, not that of the entry inserted first.
  EXPECT_EQ(t.remove_content_type_override("/Ppt/a.xml"), "upper");
  EXPECT_TRUE(t.overrides.empty());
  // With no match left, the call reports nullopt instead of an empty string, so a caller can tell
  // an absent entry from one whose type is empty.
  EXPECT_EQ(t.remove_content_type_override("/ppt/a.xml"), std::nullopt);
}

// --- Writing

TEST(ContentTypesWriting, GeneratedFormIsSortedByteOrderDefaultsFirst) {
  Package p;
  // The entries are given out of order on purpose. Byte order puts "PNG" before "jpg", since
  // upper-case letters have smaller codes, and "slide10" before "slide2", since '1' is less than
  // '2'. Numbers inside names carry no weight.
  p.content_types = table_of({{"jpg", "image/jpeg"}, {"PNG", "image/png"}, {"rels", std::string(kRelationshipsContentType)}},
                             {{"/ppt/slides/slide2.xml", "s2"}, {"/ppt/slides/slide10.xml", "s10"}});
  auto out = write_content_types_xml(p);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->view(),
            std::string(kHead) +
                "\n  <Default Extension=\"PNG\" ContentType=\"image/png\"/>"
                "\n  <Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"
                "\n  <Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "\n  <Override PartName=\"/ppt/slides/slide10.xml\" ContentType=\"s10\"/>"
                "\n  <Override PartName=\"/ppt/slides/slide2.xml\" ContentType=\"s2\"/>"
                "\n</Types>");
}

TEST(ContentTypesWriting, EmptyTableIsThreeLines) {
  Package p;
  auto out = write_content_types_xml(p);
  ASSERT_TRUE(out);
  // The root keeps separate start and end tags even with nothing between them; it is not shortened
  // to a self-closing element. The head supplies two of the three lines.
  EXPECT_EQ(out->view(), std::string(kHead) + "\n</Types>");
}

// The five special characters become entity references; tab, line feed and
// carriage return become character references so they survive any reader.
TEST(ContentTypesWriting, EscapesSpecialCharactersAndLineBreaks) {
  Package p;
  // Tab, line feed and carriage return stand inside an attribute value, where an XML parser
  // normalises literal ones to spaces. As "&#9;", "&#10;" and "&#13;" they come back as
  // themselves, which the round trip below relies on.
  p.content_types = table_of({{"a&b", "x<y>\"z'\t\n\r"}}, {});
  auto out = write_content_types_xml(p);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->view(), std::string(kHead) +
                             "\n  <Default Extension=\"a&amp;b\" ContentType=\"x&lt;y&gt;&quot;z&apos;&#9;&#10;&#13;\"/>"
                             "\n</Types>");
  // And reads back to the same table.
  auto again = read_content_types(out->view());
  ASSERT_TRUE(again);
  // Comparing whole tables checks the key and the value together, so escaping on write and
  // unescaping on read must be exact inverses.
  EXPECT_EQ(*again, p.content_types);
}

TEST(ContentTypesWriting, KeysEqualIgnoringCaseAreRefused) {
  struct Case {
    std::string name;
    ContentTypes table;
  };
  // Such tables can be made by exact inserts. Reading rejects the same clash with the same
  // message, so the writer refuses to produce a document that the reader would turn down.
  const std::vector<Case> cases = {
      {"defaults", table_of({{"png", "a"}, {"PNG", "b"}}, {})},
      {"overrides", table_of({}, {{"/ppt/a.xml", "a"}, {"/PPT/A.xml", "b"}})},
  };
  for (const auto& c : cases) {
    Package p;
    p.content_types = c.table;
    auto out = write_content_types_xml(p);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().message(), "invalid content types XML") << c.name;
  }
  // Keys that differ in path normalisation only are distinct.
  Package p;
  // The doubled slash makes a different name under case folding too, so both entries are allowed
  // side by side.
  p.content_types = table_of({}, {{"/ppt/a.xml", "a"}, {"/ppt//a.xml", "b"}});
  EXPECT_TRUE(write_content_types_xml(p));
}

TEST(ContentTypesWriting, UnchangedTableGivesTheBytesAsRead) {
  // Its own declaration, order, spacing, quotes and line ends.
  const std::string source =
      "\xEF\xBB\xBF<?xml version='1.0'?>\r\n<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
      "<Override ContentType='s' PartName='/ppt/b.xml' />\r\n"
      "  <Default Extension='xml' ContentType='application/xml'/><!-- note -->"
      "<Default Extension='png' ContentType='image/png'></Default>\r\n</Types>\r\n";
  // The source differs from the generated form in byte order mark, quotes, line ends, the comment
  // and the Override standing before the Defaults. Any regeneration would therefore show up as
  // different bytes.
  auto table = read_content_types(source);
  ASSERT_TRUE(table) << table.error().message();
  Package p;
  p.content_types = *table;
  base::SharedBytes bytes(source);
  // Pairs the bytes with the table parsed from them. The writer can return the bytes only while
  // the package's table still equals this one, so the two must be set together.
  p.content_types_as_read = ContentTypesAsRead{bytes, *table};

  auto unchanged = write_content_types_xml(p);
  ASSERT_TRUE(unchanged);
  // Checks for the same storage, not just equal text: an unchanged table costs no copy.
  EXPECT_TRUE(unchanged->same_buffer(bytes));

  // One changed type is enough to lose the source's own layout. The output then starts with the
  // generated head.
  p.content_types.set_content_type_override("/ppt/b.xml", "changed");
  auto changed = write_content_types_xml(p);
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->view(), source);
  EXPECT_TRUE(changed->view().starts_with(kHead));

  // Setting the old type back makes the table equal to the one read, and the original bytes
  // return. What counts is the table's content, not whether an edit ever took place.
  p.content_types.set_content_type_override("/ppt/b.xml", "s");
  auto restored = write_content_types_xml(p);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->view(), source);

  // A new entry and its removal restore the bytes too.
  p.content_types.ensure_default_content_type("gif", "image/gif");
  EXPECT_NE(write_content_types_xml(p)->view(), source);
  // Erases by exact spelling, which works because the key was stored as "gif" just above.
  p.content_types.defaults.erase_exact("gif");
  EXPECT_EQ(write_content_types_xml(p)->view(), source);
}

// A table written and then taken as read from what was written (as a
// publication does) and edited again writes what the generator gives for
// it, whichever buffer the bytes read stand in.
TEST(ContentTypesWriting, EditsAfterAWriteGiveTheGeneratedForm) {
  struct Row {
    const char* label;
    // A plain function pointer accepts only lambdas that capture nothing, so the edits below
    // cannot use the local slide string.
    void (*edit)(ContentTypes&);
  };
  const std::string slide = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";
  // Static storage lets the lambdas name this string without capturing it. It holds the same type
  // as slide, which the setup loop uses.
  static const std::string kSlide = slide;
  const std::vector<Row> rows = {
      {"one at the end", [](ContentTypes& t) { t.set_content_type_override("/ppt/slides/slide99.xml", kSlide); }},
      {"one first", [](ContentTypes& t) { t.set_content_type_override("/a.xml", kSlide); }},
      {"one in the middle", [](ContentTypes& t) { t.set_content_type_override("/ppt/slides/slide15.xml", kSlide); }},
      {"several, two before one line",
       [](ContentTypes& t) {
         // '.' sorts before '0', so slide150 and slide151 both land after slide15.xml and before
         // slide16.xml: two new lines at one place, which must keep their own order as well.
         t.set_content_type_override("/ppt/slides/slide150.xml", kSlide);
         t.set_content_type_override("/ppt/slides/slide151.xml", "other/type");
         // Lands between slide70.xml and slide71.xml, a second place of insertion in the same
         // edit.
         t.set_content_type_override("/ppt/slides/slide7000.xml", kSlide);
         // 'z' comes after the 's' of "slides", so this line goes after the last Override,
         // directly before the end tag.
         t.set_content_type_override("/ppt/z.xml", kSlide);
       }},
      {"upper case before lower case", [](ContentTypes& t) { t.set_content_type_override("/PPT/x.xml", kSlide); }},
      {"a value to escape", [](ContentTypes& t) { t.set_content_type_override("/ppt/q.xml", "a&b\"<c>"); }},
      {"a key to escape", [](ContentTypes& t) { t.set_content_type_override("/ppt/q&r.xml", kSlide); }},
      {"before a key to escape",
       [](ContentTypes& t) {
         t.set_content_type_override("/ppt/m&n.xml", kSlide);
         t.overrides.erase_exact("/ppt/m&n.xml");
         t.set_content_type_override("/ppt/m.xml", kSlide);
       }},
      {"one changed", [](ContentTypes& t) { t.set_content_type_override("/ppt/slides/slide4.xml", "changed"); }},
      {"one removed", [](ContentTypes& t) { t.remove_content_type_override("/ppt/slides/slide4.xml"); }},
      {"one added, one removed",
       [](ContentTypes& t) {
         t.set_content_type_override("/ppt/slides/slide99.xml", kSlide);
         t.remove_content_type_override("/ppt/slides/slide4.xml");
       }},
      {"a default added", [](ContentTypes& t) {
         t.ensure_default_content_type("gif", "image/gif");
         t.set_content_type_override("/ppt/slides/slide99.xml", kSlide);
       }},
      {"the last Default line and the first Override line removed",
       [](ContentTypes& t) {
         // "xml" sorts after "rels" and "/ppt/presentation.xml" sorts before the slides, so the
         // two removed lines are neighbours across the border between the two kinds.
         t.defaults.erase_exact("xml");
         t.overrides.erase_exact("/ppt/presentation.xml");
       }},
      {"every default removed",
       [](ContentTypes& t) {
         // These are the two Defaults of the setup, so the Override lines now have to follow the
         // head directly.
         t.defaults.erase_exact("xml");
         t.defaults.erase_exact("rels");
       }},
      {"every override removed",
       [](ContentTypes& t) {
         // Together with the presentation entry this removes all 121 Overrides, leaving only
         // Default lines.
         for (int i = 1; i <= 120; ++i) t.remove_content_type_override("/ppt/slides/slide" + std::to_string(i) + ".xml");
         t.remove_content_type_override("/ppt/presentation.xml");
       }},
      {"a key changing case",
       [](ContentTypes& t) {
         // The removal comes first so that the new spelling is stored; setting over a matching
         // entry may keep the stored key, as the smallest-key test shows. "Slide4.xml" then moves
         // ahead of every "slide" line, because 'S' is less than 's', while "slide5.XML" stays
         // between slide49.xml and slide50.xml.
         t.remove_content_type_override("/ppt/slides/slide4.xml");
         t.set_content_type_override("/ppt/slides/Slide4.xml", "x");
         t.remove_content_type_override("/ppt/slides/slide5.xml");
         t.set_content_type_override("/ppt/slides/slide5.XML", "y");
       }},
      {"many added",
       [](ContentTypes& t) {
         // The twenty keys fall into two runs: slide200 to slide209 follow slide20.xml, and
         // slide210 to slide219 follow slide21.xml.
         for (int i = 200; i < 220; ++i) t.set_content_type_override("/ppt/slides/slide" + std::to_string(i) + ".xml", kSlide);
       }},
  };
  // Bytes known to be the generated form of the table (as a publication
  // keeps them) have only the lines of changed entries rewritten: the bytes
  // are the same.
  for (const Row& row : rows) {
    // Each edit runs four times: with the buffer the writer returned or a copy of it, and with the
    // bytes marked as generated or not. The output must be the same in all four, since these only
    // affect how the text is reached.
    for (bool from_last_write : {true, false})
    for (bool generated : {false, true}) {
      SCOPED_TRACE(std::string(row.label) + (from_last_write ? "" : ", other bytes") +
                   (generated ? ", known generated" : ""));
      // Edits change the table in place, so each run needs a fresh package.
      Package p;
      p.content_types.ensure_default_content_type("xml", "application/xml");
      p.content_types.ensure_default_content_type("rels", "application/vnd.openxmlformats-package.relationships+xml");
      for (int i = 1; i <= 120; ++i)
        p.content_types.set_content_type_override("/ppt/slides/slide" + std::to_string(i) + ".xml", slide);
      p.content_types.set_content_type_override("/ppt/presentation.xml", "application/main+xml");
      auto written = write_content_types_xml(p);
      ASSERT_TRUE(written);
      // Establishes that the first write is the generated form. Without this, marking the bytes as
      // known generated further down would be untrue and the later comparisons would prove little.
      ASSERT_EQ(written->view(), generate_content_types_xml(p.content_types));
      // Equal bytes in another buffer are no base.
      const base::SharedBytes source = from_last_write ? *written : base::SharedBytes(std::string(written->view()));
      // Has to be set before the edit, while the table still matches the bytes. The writer needs
      // that earlier table to tell which entries the edit touched.
      p.content_types_as_read = ContentTypesAsRead{source, p.content_types, generated};
      row.edit(p.content_types);
      auto again = write_content_types_xml(p);
      ASSERT_TRUE(again);
      // The generator, run on the whole edited table, is the reference. Any shortcut the writer
      // takes must give the very same text.
      EXPECT_EQ(again->view(), generate_content_types_xml(p.content_types));
      // A second edit on top of the first.
      p.content_types_as_read = ContentTypesAsRead{*again, p.content_types, generated};
      // slide0 is in none of the edits, so this always adds a line. The base is now the second
      // output, so a misplaced line or wrong offset left by the first edit would surface here.
      // Where every Override was removed, it becomes the only one.
      p.content_types.set_content_type_override("/ppt/slides/slide0.xml", slide);
      auto third = write_content_types_xml(p);
      ASSERT_TRUE(third);
      EXPECT_EQ(third->view(), generate_content_types_xml(p.content_types));
    }
  }
}

// Lines added where the Default lines end and the Override lines start go
// in that order, whatever their keys.
TEST(ContentTypesWriting, LinesAddedWhereDefaultsMeetOverridesKeepTheirOrder) {
  // With no Default, all three lines added below go into one gap right after the head. With "png"
  // present, "aaa" goes before it and only "zzz" and "/a.xml" share the gap that follows.
  for (bool with_default : {false, true}) {
    SCOPED_TRACE(with_default ? "one Default before" : "no Default before");
    Package p;
    if (with_default) p.content_types.ensure_default_content_type("png", "image/png");
    p.content_types.set_content_type_override("/b.xml", "b");
    auto written = write_content_types_xml(p);
    ASSERT_TRUE(written);
    p.content_types_as_read = ContentTypesAsRead{*written, p.content_types, true};
    // '/' (0x2F) sorts before letters, so ordering the new lines by key alone would put the
    // "/a.xml" Override ahead of "zzz". The kind of entry has to be compared before the key.
    p.content_types.ensure_default_content_type("zzz", "z");
    p.content_types.ensure_default_content_type("aaa", "a");
    p.content_types.set_content_type_override("/a.xml", "a");
    auto again = write_content_types_xml(p);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->view(), generate_content_types_xml(p.content_types));
  }
}

// A publication keeps the table and the size of its generated form, not the
// text: edits on top of edits never make the text, and whenever it is read
// it is what the generator gives for its own table, of the size announced.
TEST(ContentTypesWriting, EditedGeneratedFormIsMadeWhenRead) {
  const std::string slide = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";
  using Edit = std::function<void(ContentTypes&, int)>;
  struct Row {
    const char* label;
    Edit edit;  // given the round
  };
  // Edit is a std::function because these lambdas capture slide. They hold it by reference, which
  // is sound since it is declared before the rows and outlives them. The round k runs from 0 to 5.
  const std::vector<Row> rows = {
      {"an override appended", [&](ContentTypes& t, int k) {
         // slide100 to slide105 sort between slide10.xml and slide11.xml, so the new lines go
         // inside the text, next to those of earlier rounds.
         t.set_content_type_override("/ppt/slides/slide" + std::to_string(100 + k) + ".xml", slide);
       }},
      {"an override removed", [&](ContentTypes& t, int k) {
         t.remove_content_type_override("/ppt/slides/slide" + std::to_string(1 + k) + ".xml");
       }},
      {"an override changed back and forth", [&](ContentTypes& t, int k) {
         // Round 1 brings the table back to its starting content, but by then the base is round
         // 0's output. The escaped value has 11 characters and takes 25 bytes when written, so the
         // size must be counted after escaping, and it both grows and shrinks over the rounds.
         t.set_content_type_override("/ppt/slides/slide3.xml", k % 2 ? slide : "text/x&y\"z\"");
       }},
      {"a default and an override with escapes", [&](ContentTypes& t, int k) {
         // The tab in the key and the line feed and angle brackets in the value all lengthen when
         // escaped, so keys and values both have to be measured in their written form.
         t.ensure_default_content_type("e\t" + std::to_string(k), "text/\n<" + std::to_string(k) + ">");
         t.set_content_type_override("/ppt/'q'" + std::to_string(k) + ".xml", slide);
       }},
      {"one added, one removed", [&](ContentTypes& t, int k) {
         t.set_content_type_override("/ppt/notesSlides/notesSlide" + std::to_string(k) + ".xml", "n");
         // Removes slide20 down to slide15, all present in the setup, while the notes entry is
         // added ahead of the slides. Each round thus changes two separate places.
         t.remove_content_type_override("/ppt/slides/slide" + std::to_string(20 - k) + ".xml");
       }},
      {"everything removed", [&](ContentTypes& t, int k) {
         // The rounds after the first change nothing, so they also cover writing an unchanged,
         // empty table over an empty base.
         if (k == 0) t = ContentTypes{};
       }},
      {"a key that folds like a stored one replaces it", [&](ContentTypes& t, int k) {
         // The spelling alternates between rounds, but the type differs every time ("c0", "c1" and
         // so on), so each round has a line to rewrite whichever key is stored.
         t.set_content_type_override(k % 2 ? "/PPT/SLIDES/SLIDE5.XML" : "/ppt/slides/slide5.xml", "c" + std::to_string(k));
       }},
  };
  for (const Row& row : rows) {
    // Without the reads in between, each round builds on a result whose text nobody has asked for
    // yet. With them, the base has already been viewed. Both ways must agree.
    for (bool read_between : {false, true}) {
      SCOPED_TRACE(std::string(row.label) + (read_between ? ", read after each edit" : ""));
      Package p;
      p.content_types.ensure_default_content_type("xml", "application/xml");
      for (int i = 1; i <= 40; ++i)
        p.content_types.set_content_type_override("/ppt/slides/slide" + std::to_string(i) + ".xml", slide);
      auto first = write_content_types_xml(p);
      ASSERT_TRUE(first);
      p.content_types_as_read = ContentTypesAsRead{*first, p.content_types, true};
      // Keeps each result with the text expected at that moment, because the package's table moves
      // on and could not reproduce it later.
      std::vector<std::pair<base::SharedBytes, std::string>> written;
      for (int k = 0; k < 6; ++k) {
        row.edit(p.content_types, k);
        auto bytes = write_content_types_xml(p);
        ASSERT_TRUE(bytes);
        const std::string expected = generate_content_types_xml(p.content_types);
        // The size is known before the text is made.
        EXPECT_EQ(bytes->size_bound(), expected.size()) << "round " << k;
        if (read_between) {
          EXPECT_EQ(bytes->view(), expected) << "round " << k;
        }
        written.emplace_back(*bytes, expected);
        // The next round starts from this round's result, so six edits form a chain in which each
        // base is itself an edited form.
        p.content_types_as_read = ContentTypesAsRead{*bytes, p.content_types, true};
      }
      // Read last to first: no text depends on an earlier one being made.
      for (auto it = written.rbegin(); it != written.rend(); ++it) EXPECT_EQ(it->first.view(), it->second);
    }
  }
}

// --- Reading

TEST(ContentTypesReading, EntriesAreFoundByNamespaceWherever) {
  struct Case {
    std::string name;
    std::string xml;
    ContentTypes expected;
  };
  const std::string ns = "http://schemas.openxmlformats.org/package/2006/content-types";
  // Entries count by namespace and name at any depth, except inside another entry. Keys and types
  // are neither checked nor normalised, so ".PNG" keeps its dot and an empty type is accepted.
  // "&#x41;" is 'A', giving "/a&bA.xml". The "<Default/>" in the CDATA section must be taken as
  // text, since as an element it would fail for lack of a key.
  const std::vector<Case> cases = {
      {"plain",
       "<Types xmlns='" + ns + "'><Default Extension='xml' ContentType='application/xml'/>"
       "<Override PartName='/a.xml' ContentType='t'/></Types>",
       table_of({{"xml", "application/xml"}}, {{"/a.xml", "t"}})},
      {"root other than Types",
       "<Other xmlns='" + ns + "'><Default Extension='png' ContentType='image/png'/></Other>",
       table_of({{"png", "image/png"}}, {})},
      {"prefixed elements", "<c:Types xmlns:c='" + ns + "'><c:Default Extension='a' ContentType='b'/></c:Types>",
       table_of({{"a", "b"}}, {})},
      {"no namespace: ignored", "<Types><Default Extension='a' ContentType='b'/></Types>", table_of({}, {})},
      {"other namespace: ignored",
       "<Types xmlns='" + ns + "'><Default xmlns='urn:x' Extension='a' ContentType='b'/></Types>",
       table_of({}, {})},
      {"unbound prefix: ignored", "<Types xmlns='" + ns + "'><q:Default Extension='a' ContentType='b'/></Types>",
       table_of({}, {})},
      {"nested in an Override: not read",
       "<Types xmlns='" + ns + "'><Override PartName='/a.xml' ContentType='t'>"
       "<Default Extension='xml' ContentType='application/xml'/></Override></Types>",
       table_of({}, {{"/a.xml", "t"}})},
      {"nested in other elements: read",
       "<Types xmlns='" + ns + "'><g><h><Default Extension='a' ContentType='b'/></h></g></Types>",
       table_of({{"a", "b"}}, {})},
      {"declaration scope ends with its element",
       "<r><Types xmlns='" + ns + "'/><Default Extension='a' ContentType='b'/></r>", table_of({}, {})},
      {"references unescaped, other attributes ignored",
       "<Types xmlns='" + ns + "'><Override Other='1' PartName='/a&amp;b&#x41;.xml' ContentType='t&lt;'/></Types>",
       table_of({}, {{"/a&bA.xml", "t<"}})},
      {"keys kept as written",
       "<Types xmlns='" + ns + "'><Default Extension='.PNG' ContentType=''/>"
       "<Override PartName='ppt/a.xml' ContentType='not a type'/></Types>",
       table_of({{".PNG", ""}}, {{"ppt/a.xml", "not a type"}})},
      {"keys differing in normalisation only",
       "<Types xmlns='" + ns + "'><Override PartName='/ppt/a.xml' ContentType='1'/>"
       "<Override PartName='/ppt//a.xml' ContentType='2'/></Types>",
       table_of({}, {{"/ppt/a.xml", "1"}, {"/ppt//a.xml", "2"}})},
      {"same key in both maps", "<Types xmlns='" + ns + "'><Default Extension='a' ContentType='1'/>"
       "<Override PartName='a' ContentType='2'/></Types>",
       table_of({{"a", "1"}}, {{"a", "2"}})},
      {"empty input", "", ContentTypes{}},
      {"no entries", "<?xml version='1.0'?><Types xmlns='" + ns + "'/>", ContentTypes{}},
      {"text, comments and instructions pass",
       "<!DOCTYPE Types><?pi x?><Types xmlns='" + ns + "'>text &amp; more<!--c--><![CDATA[<Default/>]]>"
       "<Default Extension='a' ContentType='b'/></Types>",
       table_of({{"a", "b"}}, {})},
  };
  for (const auto& c : cases) {
    auto got = read_content_types(c.xml);
    // Stops the test at the first failed read, because the next line dereferences the result.
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.expected) << c.name;
  }
}

TEST(ContentTypesReading, Failures) {
  const std::string ns = "http://schemas.openxmlformats.org/package/2006/content-types";
  // Binds the namespace around the body, so the elements in it count as entries and their
  // attributes are examined. Rows that need another root or broken nesting spell out the whole
  // document.
  auto types = [&](std::string body) { return "<Types xmlns='" + ns + "'>" + body + "</Types>"; };
  struct Case {
    std::string name;
    std::string xml;
    bool (OpcError::*is)() const;  // the expected case
    // Empty when the text comes with parser detail; then only the prefix of the message is
    // checked.
    std::string message;
  };
  // Equal keys fail even when their types agree, as the second row shows with 'a' twice. A missing
  // ContentType is an error, although an empty one reads without complaint. A bad entity inside an
  // attribute counts as an XML error, while a repeated or unquoted attribute is an attribute
  // error.
  const std::vector<Case> cases = {
      {"overrides equal ignoring case",
       types("<Override PartName='/ppt/a.xml' ContentType='a'/><Override PartName='/PPT/A.xml' ContentType='b'/>"),
       &OpcError::is<OpcError::InvalidContentTypes>, "invalid content types XML"},
      {"defaults equal ignoring case",
       types("<Default Extension='png' ContentType='a'/><Default Extension='PNG' ContentType='a'/>"),
       &OpcError::is<OpcError::InvalidContentTypes>, "invalid content types XML"},
      {"missing key", types("<Default ContentType='a'/>"), &OpcError::is<OpcError::InvalidContentTypes>,
       "invalid content types XML"},
      {"a prefixed key attribute is not the key",
       "<Types xmlns='" + ns + "' xmlns:x='urn:x'><Default x:Extension='a' ContentType='b'/></Types>",
       &OpcError::is<OpcError::InvalidContentTypes>, "invalid content types XML"},
      {"missing content type", types("<Override PartName='/a.xml'/>"), &OpcError::is<OpcError::InvalidContentTypes>,
       "invalid content types XML"},
      {"duplicate attribute", types("<Default Extension='a' Extension='b' ContentType='c'/>"),
       &OpcError::is<OpcError::XmlAttr>, ""},
      {"unquoted attribute value", types("<Default Extension=a ContentType='c'/>"), &OpcError::is<OpcError::XmlAttr>, ""},
      {"unknown entity in a key", types("<Default Extension='&bogus;' ContentType='c'/>"), &OpcError::is<OpcError::Xml>, ""},
      {"mismatched end tag", "<Types xmlns='" + ns + "'><a></b></Types>", &OpcError::is<OpcError::Xml>, ""},
      {"end of input inside an Override", "<Types xmlns='" + ns + "'><Override PartName='/a' ContentType='t'><x>",
       &OpcError::is<OpcError::Xml>, ""},
      {"unclosed comment", "<Types><!-- ", &OpcError::is<OpcError::Xml>, ""},
  };
  for (const auto& c : cases) {
    auto got = read_content_types(c.xml);
    ASSERT_FALSE(got) << c.name;
    // The outer parentheses are required, because a call binds tighter than the member pointer
    // operator.
    EXPECT_TRUE((got.error().*c.is)()) << c.name << ": " << message_of(got);
    if (!c.message.empty()) {
      EXPECT_EQ(got.error().message(), c.message) << c.name;
    } else {
      // Two prefixes suffice, since the rows with an empty message expect either the Xml or the
      // XmlAttr case.
      const std::string prefix = c.is == &OpcError::is<OpcError::Xml> ? "XML error: " : "XML attribute error: ";
      EXPECT_TRUE(got.error().message().starts_with(prefix)) << c.name << ": " << got.error().message();
    }
  }
}

TEST(ContentTypesReading, AttributeErrorsOutsideEntriesDoNotMatter) {
  const std::string ns = "http://schemas.openxmlformats.org/package/2006/content-types";
  // The root repeats the attribute "a", which on a Default or Override would fail as an attribute
  // error. The root is not an entry, so the read succeeds and still finds the Default inside it.
  auto got = read_content_types("<Types xmlns='" + ns + "' a='1' a='2'><Default Extension='a' ContentType='b'/></Types>");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->defaults.size(), 1u);
}

}  // namespace
}  // namespace content_types_test
}  // namespace kavlo::opc
