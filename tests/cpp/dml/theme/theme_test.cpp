/*
 * Runs whole theme parts through read_theme_part and write_theme_part and checks the models, the
 * text and the errors. Small builders produce the colour, font and format schemes, and theme()
 * wraps them in a root element, so a test can swap one piece and leave the rest valid. Kept items
 * carry a slot, the number of typed children before them, at each level of the tree. Failures
 * inside fills, lines and effects are compared with what the readers of those entries report on
 * their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "dml/theme/theme.h"

namespace kavlo::dml::theme {
namespace theme_test {
namespace {

// Slot names come from theme_slot_name, so the colours follow the library's order. i % 10 keeps
// the last digit single: slot 11 gives 000001, still the six digits a colour must have.
std::string color_scheme(const std::string& extra = "") {
  std::string out = "<a:clrScheme name=\"Office\">";
  for (std::size_t i = 0; i < kThemeColorSlots; ++i) {
    std::string name(theme_slot_name(i));
    out += "<a:" + name + "><a:srgbClr val=\"00000" + std::to_string(i % 10) + "\"/></a:" + name + ">";
  }
  return out + extra + "</a:clrScheme>";
}

// Only the minor collection has a script font, so a reader that mixed up the two would show in the
// font count.
std::string font_scheme() {
  const std::string entries = "<a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>";
  return "<a:fontScheme name=\"Office\"><a:majorFont>" + entries + "</a:majorFont><a:minorFont>" + entries +
         "<a:font script=\"Jpan\" typeface=\"Yu\"/></a:minorFont></a:fontScheme>";
}

// grpFill has no typed form here and sits between two typed fills, so it becomes an item at slot
// 1. The second effectStyle has an unknown element on either side of its effectLst, which gives
// slots 0 and 1; the first has no effectLst at all.
std::string format_scheme(const std::string& extra = "") {
  return "<a:fmtScheme name=\"Office\"><a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
         "<a:grpFill/><a:gradFill rotWithShape=\"1\"><a:gsLst/></a:gradFill></a:fillStyleLst>"
         "<a:lnStyleLst><a:ln w=\"6350\"/></a:lnStyleLst>"
         "<a:effectStyleLst><a:effectStyle/><a:effectStyle><a:x/><a:effectLst/><a:y/></a:effectStyle></a:effectStyleLst>"
         "<a:bgFillStyleLst></a:bgFillStyleLst>" + extra + "</a:fmtScheme>";
}

// attrs is pasted directly behind the namespace declaration and so must begin with a space. after
// lands behind themeElements, inside the root.
std::string theme(const std::string& elements_inner, const std::string& attrs = " name=\"Office Theme\"",
                  const std::string& after = "") {
  return "<?xml version=\"1.0\"?><a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"" + attrs +
         "><a:themeElements>" + elements_inner + "</a:themeElements>" + after + "</a:theme>";
}

const std::string kElements = color_scheme() + font_scheme() + format_scheme();

TEST(ThemePart, ReadsWritesAndRereadsEqual) {
  // The root has one typed child, so objectDefaults gets slot 1; themeElements has three schemes,
  // so its extLst gets slot 3. xmlns:a is not among the kept attributes because the writer
  // supplies it itself, and keeping it would write it twice.
  auto t = read_theme_part(theme(kElements + "<a:extLst/>", " xmlns:r=\"urn:r\" name=\"A &amp; B\"", "<a:objectDefaults/>"));
  ASSERT_TRUE(t) << format_theme_error(t.error());
  EXPECT_EQ(t->name, "A & B");
  EXPECT_EQ(t->attributes, (std::vector<ThemeAttribute>{{"xmlns:r", "urn:r"}}));
  EXPECT_EQ(t->items, (std::vector<ThemeRetainedItem>{{"<a:objectDefaults/>", 1}}));
  EXPECT_EQ(t->elements.items, (std::vector<ThemeRetainedItem>{{"<a:extLst/>", 3}}));
  const auto& fmt = t->elements.format_scheme;
  EXPECT_EQ(fmt.fill_styles.entries.size(), 2u);
  EXPECT_EQ(fmt.fill_styles.items, (std::vector<ThemeRetainedItem>{{"<a:grpFill/>", 1}}));
  ASSERT_EQ(fmt.effect_styles.entries.size(), 2u);
  EXPECT_FALSE(fmt.effect_styles.entries[0].effect_list);
  EXPECT_TRUE(fmt.effect_styles.entries[1].effect_list);
  EXPECT_EQ(fmt.effect_styles.entries[1].items, (std::vector<ThemeRetainedItem>{{"<a:x/>", 0}, {"<a:y/>", 1}}));
  EXPECT_EQ(t->elements.font_scheme.minor.fonts.size(), 1u);
  auto text = write_theme_part(*t);
  ASSERT_TRUE(text);
  // The writer uses a fixed order: its own xmlns:a, then name, then the kept attributes. In the
  // input xmlns:r came before name.
  EXPECT_TRUE(text->starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a:theme "
                                "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"A &amp; B\" "
                                "xmlns:r=\"urn:r\"><a:themeElements>"));
  EXPECT_TRUE(text->ends_with("</a:bgFillStyleLst></a:fmtScheme><a:extLst/></a:themeElements><a:objectDefaults/></a:theme>"));
  auto again = read_theme_part(*text);
  ASSERT_TRUE(again) << format_theme_error(again.error());
  EXPECT_EQ(*again, *t);
  // An absent name stays unset and is not turned into an empty string.
  auto unnamed = read_theme_part(theme(kElements, ""));
  ASSERT_TRUE(unnamed);
  EXPECT_FALSE(unnamed->name);
}

TEST(ThemePart, KeptTextsAreSlicesOfTheSharedPayload) {
  const base::SharedBytes payload(theme(kElements + "<a:extLst/>", " name=\"T\"", "<a:objectDefaults/>"));
  auto t = read_theme_part(payload);
  ASSERT_TRUE(t) << format_theme_error(t.error());
  // True when the text's bytes lie within the payload's own buffer, which a copied string would
  // not.
  const auto inside = [&](const ThemeText& text) {
    return text.view().data() >= payload.data() && text.view().data() + text.size() <= payload.data() + payload.size();
  };
  const auto& fmt = t->elements.format_scheme;
  // One kept text from each of four depths: the root, themeElements, a fill list and an effect
  // style. A copy made at a single level is therefore caught as well.
  const ThemeText* texts[] = {&t->items.at(0).text, &t->elements.items.at(0).text, &fmt.fill_styles.items.at(0).text,
                              &fmt.effect_styles.entries.at(1).items.at(0).text};
  for (const ThemeText* text : texts) EXPECT_TRUE(inside(*text)) << *text;
  // The model keeps the payload alive, and a copy of the model shares it.
  const Theme copy = *t;
  // Equal pointers, not just equal text, show that copying the model did not duplicate the
  // characters.
  EXPECT_EQ(copy.items.at(0).text.view().data(), t->items.at(0).text.view().data());
  EXPECT_EQ(copy, *t);
  // Models built in code hold their own text and compare by content.
  EXPECT_EQ(ThemeText(std::string("<a:x/>")), ThemeText(base::SharedBytes(std::string("<a:x/>"))));
}

// The colour and font schemes are valid, so a failure can come from the given format scheme alone.
std::string with_format_scheme(const std::string& fmt) { return theme(color_scheme() + font_scheme() + fmt); }

// Each list is written with separate start and end tags even when empty. That matters: the reader
// accepts an empty pair but refuses <a:fillStyleLst/> with "requires fillStyleLst entries".
std::string format_lists(const std::string& fills, const std::string& lines, const std::string& effects,
                         const std::string& backgrounds) {
  return "<a:fmtScheme><a:fillStyleLst>" + fills + "</a:fillStyleLst><a:lnStyleLst>" + lines +
         "</a:lnStyleLst><a:effectStyleLst>" + effects + "</a:effectStyleLst><a:bgFillStyleLst>" + backgrounds +
         "</a:bgFillStyleLst></a:fmtScheme>";
}

TEST(ThemePart, FormatSchemeEntriesAreTypedAndRoundTrip) {
  const std::string fills =
      "<a:noFill/><a:solidFill><a:schemeClr val=\"phClr\"><a:tint val=\"50000\"/></a:schemeClr></a:solidFill>"
      "<a:gradFill rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:schemeClr val=\"phClr\"/></a:gs>"
      "<a:gs pos=\"100000\"><a:schemeClr val=\"phClr\"><a:shade val=\"63000\"/></a:schemeClr></a:gs></a:gsLst>"
      "<a:lin ang=\"5400000\" scaled=\"0\"/></a:gradFill>"
      "<a:pattFill prst=\"pct5\"><a:fgClr><a:srgbClr val=\"000000\"/></a:fgClr><a:bgClr><a:srgbClr val=\"FFFFFF\"/></a:bgClr></a:pattFill>"
      "<a:blipFill xmlns:r=\"urn:r\"><a:blip r:embed=\"rId1\"/><a:stretch/></a:blipFill>";
  const std::string lines =
      "<a:ln w=\"6350\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
      "<a:prstDash val=\"solid\"/><a:miter lim=\"800000\"/></a:ln><a:extLst/><a:ln/>";
  const std::string effects =
      "<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst><a:outerShdw blurRad=\"57150\" "
      "dist=\"19050\" dir=\"5400000\" algn=\"ctr\" rotWithShape=\"0\"><a:srgbClr val=\"000000\"><a:alpha "
      "val=\"63000\"/></a:srgbClr></a:outerShdw></a:effectLst><a:scene3d/></a:effectStyle>";
  // The background list holds nothing but grpFill, so it ends up with no entries and one item at
  // slot 0. Among the lines, extLst stands between two a:ln elements and gets slot 1.
  auto t = read_theme_part(with_format_scheme(format_lists(fills, lines, effects, "<a:grpFill/>")));
  ASSERT_TRUE(t) << format_theme_error(t.error());
  const FormatScheme& fmt = t->elements.format_scheme;
  std::vector<FillKind> kinds;
  for (const auto& fill : fmt.fill_styles.entries) kinds.push_back(fill_kind(fill));
  EXPECT_EQ(kinds, (std::vector<FillKind>{FillKind::None, FillKind::Solid, FillKind::Gradient, FillKind::Pattern,
                                          FillKind::Picture}));
  // std::get throws if the entry holds another kind of fill, so this line also depends on the
  // order of the fills above.
  EXPECT_EQ(std::get<GradientFill>(fmt.fill_styles.entries[2]).stops.size(), 2u);
  ASSERT_EQ(fmt.line_styles.entries.size(), 2u);
  EXPECT_EQ(fmt.line_styles.entries[0].w, 6350u);
  EXPECT_EQ(fmt.line_styles.entries[0].attributes.size(), 2u);  // cmpd and algn stay untyped
  EXPECT_EQ(fmt.line_styles.items, (std::vector<ThemeRetainedItem>{{"<a:extLst/>", 1}}));
  ASSERT_EQ(fmt.effect_styles.entries.size(), 2u);
  ASSERT_TRUE(fmt.effect_styles.entries[1].effect_list);
  const auto& shadow = fmt.effect_styles.entries[1].effect_list->outer_shadow;
  ASSERT_TRUE(shadow);
  EXPECT_EQ(shadow->blur_rad, 57150);
  EXPECT_EQ(fmt.effect_styles.entries[1].items, (std::vector<ThemeRetainedItem>{{"<a:scene3d/>", 1}}));
  EXPECT_TRUE(fmt.background_fill_styles.entries.empty());
  EXPECT_EQ(fmt.background_fill_styles.items, (std::vector<ThemeRetainedItem>{{"<a:grpFill/>", 0}}));

  auto text = write_theme_part(*t);
  ASSERT_TRUE(text) << format_theme_error(text.error());
  auto again = read_theme_part(*text);
  ASSERT_TRUE(again) << format_theme_error(again.error()) << "\n" << *text;
  EXPECT_EQ(*again, *t);
  // A second write must repeat the first byte for byte, so the text settles after one pass.
  auto twice = write_theme_part(*again);
  ASSERT_TRUE(twice);
  EXPECT_EQ(*twice, *text);
}

TEST(ThemePart, EmptyStyleListsWriteStartAndEndTags) {
  auto t = read_theme_part(with_format_scheme(format_lists("", "", "", "")));
  ASSERT_TRUE(t) << format_theme_error(t.error());
  auto text = write_theme_part(*t);
  ASSERT_TRUE(text);
  // The writer may not shorten an empty list to a single empty-element tag, since its own reader
  // would refuse that on the next read.
  EXPECT_NE(text->find("<a:fmtScheme><a:fillStyleLst></a:fillStyleLst><a:lnStyleLst></a:lnStyleLst>"
                       "<a:effectStyleLst></a:effectStyleLst><a:bgFillStyleLst></a:bgFillStyleLst></a:fmtScheme>"),
            std::string::npos)
      << *text;
  auto again = read_theme_part(*text);
  ASSERT_TRUE(again) << format_theme_error(again.error());
  EXPECT_EQ(*again, *t);
}

TEST(ThemePart, EntryReadersRefuseWithTheirOwnMessages) {
  struct Case {
    std::string fills, lines, effects, message;
    ThemeError::Kind kind;
  };
  // Each case breaks one list and leaves the others empty. The kind tells which entry reader
  // failed, and the message must arrive without added wording: "12" has two digits instead of six,
  // and 99999999 exceeds the stated 20116800.
  const Case cases[] = {
      {"<a:solidFill><a:srgbClr val=\"12\"/></a:solidFill>", "", "",
       "DrawingML RGB colour must be exactly six hexadecimal digits: 12", ThemeError::Kind::Fill},
      {"", "<a:ln w=\"99999999\"/>", "", "DrawingML line width is outside 0 to 20116800: 99999999", ThemeError::Kind::Line},
      {"", "", "<a:effectStyle><a:effectLst><a:outerShdw dir=\"21600000\"><a:srgbClr val=\"000000\"/></a:outerShdw></a:effectLst></a:effectStyle>",
       "DrawingML outerShdw has invalid @dir: 21600000", ThemeError::Kind::Effect},
  };
  for (const auto& c : cases) {
    auto r = read_theme_part(with_format_scheme(format_lists(c.fills, c.lines, c.effects, "")));
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().kind, c.kind) << c.message;
    EXPECT_EQ(format_theme_error(r.error()), c.message);
  }
}

// Entries are read from the theme's stream; their failures must read as the
// entry's own text read alone reports them, byte offsets included.
TEST(ThemePart, EntryFailuresMatchReadingTheEntryAlone) {
  struct Case {
    std::string entry;
    int list;  // 0 fills, 1 lines, 2 effect lists
  };
  const Case cases[] = {
      {"<a:solidFill><a:srgbClr val=\"&bogus;\"/></a:solidFill>", 0},
      {"<a:gradFill><a:gsLst><a:gs pos=\"200000\"><a:srgbClr val=\"000000\"/></a:gs></a:gsLst></a:gradFill>", 0},
      {"<a:pattFill prst=\"pct5\"><a:fgClr><a:srgbClr/></a:fgClr></a:pattFill>", 0},
      {"<a:ln w=\"x\"/>", 1},
      {"<a:ln><a:solidFill><a:srgbClr val=\"00000G\"/></a:solidFill></a:ln>", 1},
      {"<a:effectLst><a:outerShdw blurRad=\"-1\"><a:srgbClr val=\"000000\"/></a:outerShdw></a:effectLst>", 2},
      {"<a:effectLst><a:outerShdw><a:srgbClr val=\"000000\" a=\"&#0;\"/></a:outerShdw></a:effectLst>", 2},
  };
  for (const auto& c : cases) {
    std::string expected;
    std::string fmt;
    if (c.list == 0) {
      // error() requires a result that holds no value, so each entry in the table must be one its
      // own reader refuses.
      expected = format_fill_error(read_fill_choice(c.entry).error());
      fmt = format_lists(c.entry, "", "", "");
    } else if (c.list == 1) {
      expected = format_line_error(read_line_properties(c.entry).error());
      fmt = format_lists("", c.entry, "", "");
    } else {
      expected = format_effect_error(read_effect_list(c.entry).error());
      // The wrapper is added for the theme alone. Offsets must therefore count from <a:effectLst>,
      // not from effectStyle or the start of the payload.
      fmt = format_lists("", "", "<a:effectStyle>" + c.entry + "</a:effectStyle>", "");
    }
    auto r = read_theme_part(with_format_scheme(fmt));
    ASSERT_FALSE(r) << c.entry;
    EXPECT_EQ(format_theme_error(r.error()), expected) << c.entry;
  }
  // An entry cut off by the end of the payload.
  const std::string cut = with_format_scheme("<a:fmtScheme><a:fillStyleLst><a:solidFill><a:srgbClr val=\"000000\"/>");
  // The cut removes the closing tags that theme() appends, so the payload ends right behind
  // srgbClr with solidFill still open. The search text has a slash and so skips the opening
  // themeElements tag. Without the cut, a wrong end tag would be met instead of the end of input.
  auto r = read_theme_part(cut.substr(0, cut.find("</a:themeElements>")));
  ASSERT_FALSE(r);
  EXPECT_EQ(format_theme_error(r.error()),
            format_fill_error(read_fill_choice("<a:solidFill><a:srgbClr val=\"000000\"/>").error()));
}

TEST(ThemePart, WriterRefusesTypedEntriesItsWritersRefuse) {
  auto t = read_theme_part(theme(kElements));
  ASSERT_TRUE(t);
  // The value is set on the model after a successful read, so the reader's range check cannot
  // catch it; the writer has to check the width again and report it as a Line error.
  t->elements.format_scheme.line_styles.entries[0].w = kMaxLineWidth + 1;
  auto text = write_theme_part(*t);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind, ThemeError::Kind::Line);
}

TEST(ThemePart, RefusesWithExactMessages) {
  struct Case {
    std::string text, message;
  };
  // An element that comes too early is accepted, and the one arriving behind it is blamed: with
  // lnStyleLst first, fillStyleLst is out of order. A skipped element with no late arrival is
  // reported as required instead. A second clrScheme counts as out of order, but a second
  // themeElements or effectLst as a duplicate. An empty-element tag such as <a:fontScheme/> has a
  // message of its own, asking for children or entries.
  const Case cases[] = {
      {"", "DrawingML theme requires theme"},
      {"<?xml version=\"1.0\"?><!-- c -->", "DrawingML theme requires theme"},
      {"<a:theme/>", "DrawingML theme requires themeElements"},
      {"<p:sld/>", "unexpected DrawingML theme element: p:sld"},
      {"<a:theme></a:theme>", "DrawingML theme requires themeElements"},
      {"<a:theme><a:themeElements/></a:theme>", "DrawingML theme requires themeElements children"},
      {theme(kElements, "", "<a:themeElements>" + kElements + "</a:themeElements>"),
       "DrawingML theme contains duplicate themeElements"},
      {theme(font_scheme() + color_scheme() + format_scheme()), "DrawingML clrScheme is out of schema order in themeElements"},
      {theme(color_scheme() + color_scheme() + font_scheme() + format_scheme()),
       "DrawingML clrScheme is out of schema order in themeElements"},
      {theme(color_scheme() + format_scheme()), "DrawingML theme requires fontScheme"},
      {theme(color_scheme() + "<a:fontScheme/>" + format_scheme()), "DrawingML theme requires fontScheme children"},
      {theme(color_scheme() + font_scheme()), "DrawingML theme requires fmtScheme"},
      {theme(color_scheme() + "<a:fontScheme><a:minorFont/></a:fontScheme>" + format_scheme()),
       "DrawingML theme requires minorFont children"},
      {theme(color_scheme() + font_scheme() + "<a:fmtScheme><a:fillStyleLst/></a:fmtScheme>"),
       "DrawingML theme requires fillStyleLst entries"},
      {theme(color_scheme() + font_scheme() + "<a:fmtScheme><a:fillStyleLst></a:fillStyleLst><a:effectStyleLst></a:effectStyleLst><a:bgFillStyleLst></a:bgFillStyleLst></a:fmtScheme>"),
       "DrawingML theme requires lnStyleLst"},
      {theme(color_scheme() + font_scheme() + "<a:fmtScheme><a:lnStyleLst></a:lnStyleLst><a:fillStyleLst></a:fillStyleLst></a:fmtScheme>"),
       "DrawingML fillStyleLst is out of schema order in fmtScheme"},
      {theme(color_scheme() + font_scheme() + "<a:fmtScheme><a:fillStyleLst></a:fillStyleLst><a:lnStyleLst></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/><a:effectLst/></a:effectStyle></a:effectStyleLst></a:fmtScheme>"),
       "DrawingML theme contains duplicate effectLst"},
      {"<a:theme><a:themeElements><a:clrScheme name=\"x\">", "missing required element: closing DrawingML clrScheme"},
  };
  for (const auto& c : cases) {
    auto r = read_theme_part(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(format_theme_error(r.error()), c.message) << c.text;
  }
}

TEST(ThemePart, WriterRefusesItemsItCannotPlace) {
  auto t = read_theme_part(theme(kElements));
  ASSERT_TRUE(t);
  // The slot must lie beyond the position after the last colour. Should kThemeColorSlots grow to
  // 13, an item at slot 13 would have a place and this number would need raising.
  t->elements.color_scheme.items.push_back({"<a:z/>", 13});
  auto text = write_theme_part(*t);
  ASSERT_FALSE(text);
  EXPECT_EQ(format_theme_error(text.error()), "internal error: clrScheme item at slot 13");
}

}  // namespace
}  // namespace theme_test
}  // namespace kavlo::dml::theme
