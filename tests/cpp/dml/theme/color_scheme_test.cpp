/*
 * Builds colour schemes as text from small slot helpers, runs them through the theme reader, and
 * checks the typed model, the bytes the writer gives back, or the exact error text. The success
 * tests go full circle: text is read, written to a string and read again, and the two models must
 * be equal. The other tests read one slot with its end tag spelled in two ways, make the writer
 * fail on an edited model, and match refusals word for word.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "dml/theme/color_scheme.h"

namespace kavlo::dml::theme {
namespace color_scheme_test {
namespace {

// Hands the reader on just after the first start tag, passing over whatever comes before it. A
// reader error or the end of input on the way comes back as MissingChild "test input". An empty
// tag does not count as a start tag, so a scheme written as one also ends there.
ThemeResult<ColorScheme> read(const std::string& text) {
  ThemeReader reader(base::SharedBytes(text), {});
  for (;;) {
    auto event = reader.next();
    if (!event || event->kind == xml::EventKind::Eof) return std::unexpected(ThemeError::make(ThemeError::Kind::MissingChild, "test input"));
    if (event->kind == xml::EventKind::StartTag) return read_color_scheme(reader, *event);
  }
}

std::string slot(std::string_view name, std::string_view value = "000000") {
  return "<a:" + std::string(name) + "><a:srgbClr val=\"" + std::string(value) + "\"/></a:" + std::string(name) + ">";
}

// Gives the slots in index order, each black, without the skipped one. A slot named in first is
// put in front but not taken out of the loop, so it appears twice unless it is skipped as well.
std::string slots_except(std::string_view skipped = "", std::string_view first = "") {
  std::string out;
  if (!first.empty()) out += slot(first);
  for (std::size_t i = 0; i < kThemeColorSlots; ++i) {
    if (theme_slot_name(i) != skipped) out += slot(theme_slot_name(i));
  }
  return out;
}

TEST(ColorScheme, ReadsTwelveSlotsAndWritesThemBack) {
  const std::string text =
      "<a:clrScheme name=\"Office &amp; more\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
      "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>" + slots_except("dk1").substr(0) +
      "<a:extLst/></a:clrScheme>";
  auto s = read(text);
  ASSERT_TRUE(s) << format_theme_error(s.error());
  // The model holds the decoded name, so the writer has to escape the ampersand again for the
  // second reading to match.
  EXPECT_EQ(s->name, "Office & more");
  EXPECT_EQ(s->slots[0].color.value, ColorValue(SystemColor{"windowText", Rgb{0, 0, 0}}));
  EXPECT_EQ(s->slots[4].color.value, ColorValue(RgbColor{Rgb{0, 0, 0}}));
  // The number beside a retained item is its place among the typed children: extLst follows all
  // twelve slots, hence 12.
  EXPECT_EQ(s->items, (std::vector<ThemeRetainedItem>{{"<a:extLst/>", 12}}));
  // The name attribute has its own field, so just the namespace declaration is left in this list.
  EXPECT_EQ(s->attributes, (std::vector<ThemeAttribute>{{"xmlns:a", "http://schemas.openxmlformats.org/drawingml/2006/main"}}));
  std::string out;
  ASSERT_TRUE(write_color_scheme(*s, out));
  auto again = read(out);
  ASSERT_TRUE(again) << format_theme_error(again.error());
  EXPECT_EQ(*again, *s);
}

// One slot's source, the colour it types to, and how the writer puts it back.
TEST(ColorScheme, SlotColoursAreTypedAndWrittenBackCanonically) {
  struct Case {
    std::string name, source, written;
    ColorValue value;
    std::size_t transforms, opaque, attributes, items;
  };
  // Canonical writing shows in three ways: hex digits become upper case (4472c4 to 4472C4), the
  // element takes the prefix a whatever the source used, and val goes ahead of kept attributes
  // such as xmlns:x. An hslClr is not typed as the slot's colour but kept as an item, so the
  // srgbClr after it is still the single choice.
  const Case cases[] = {
      {"srgb with transforms", "<a:srgbClr val=\"4472c4\"><a:lumMod val=\"75000\"/><a:lumOff val=\"25000\"/></a:srgbClr>",
       "<a:srgbClr val=\"4472C4\"><a:lumMod val=\"75000\"/><a:lumOff val=\"25000\"/></a:srgbClr>",
       RgbColor{Rgb{0x44, 0x72, 0xC4}}, 2, 0, 0, 0},
      {"system with last colour", "<a:sysClr val=\"window\" lastClr=\"FFFFFF\"/>",
       "<a:sysClr val=\"window\" lastClr=\"FFFFFF\"/>", SystemColor{"window", Rgb{255, 255, 255}}, 0, 0, 0, 0},
      {"scheme under another prefix", "<x:schemeClr xmlns:x=\"urn:x\" val=\"tx1\"/>",
       "<a:schemeClr val=\"tx1\" xmlns:x=\"urn:x\"/>", SchemeColor{"tx1"}, 0, 0, 1, 0},
      {"preset with an opaque child", "<a:prstClr val=\"red\"><a:alpha val=\"5\"/><a:extLst><a:ext uri=\"u\"/></a:extLst></a:prstClr>",
       "<a:prstClr val=\"red\"><a:alpha val=\"5\"/><a:extLst><a:ext uri=\"u\"/></a:extLst></a:prstClr>",
       PresetColor{"red"}, 1, 1, 0, 0},
      {"hsl kept as an item before the colour", "<a:hslClr hue=\"0\" sat=\"0\" lum=\"0\"/><a:srgbClr val=\"000000\"/>",
       "<a:hslClr hue=\"0\" sat=\"0\" lum=\"0\"/><a:srgbClr val=\"000000\"/>", RgbColor{}, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    std::string inner = "<a:accent2>" + c.source + "</a:accent2>";
    std::string all;
    // The other slots stay in place and black, so the scheme is complete and in order, and a
    // failure can come only from accent2.
    for (std::size_t i = 0; i < kThemeColorSlots; ++i) all += theme_slot_name(i) == "accent2" ? inner : slot(theme_slot_name(i));
    auto s = read("<a:clrScheme name=\"n\">" + all + "</a:clrScheme>");
    ASSERT_TRUE(s) << c.name << ": " << format_theme_error(s.error());
    // Index 5 is accent2, after dk1, lt1, dk2, lt2 and accent1.
    const ThemeColorSlot& got = s->slots[5];
    EXPECT_EQ(got.color.value, c.value) << c.name;
    EXPECT_EQ(got.color.transforms.size(), c.transforms) << c.name;
    EXPECT_EQ(got.color.opaque.size(), c.opaque) << c.name;
    EXPECT_EQ(got.color.attributes.size(), c.attributes) << c.name;
    EXPECT_EQ(got.items.size(), c.items) << c.name;
    std::string out;
    ASSERT_TRUE(write_color_scheme(*s, out)) << c.name;
    // The search includes the slot's own tags, so anything extra written inside the slot makes it
    // fail.
    EXPECT_NE(out.find("<a:accent2>" + c.written + "</a:accent2>"), std::string::npos) << c.name << ": " << out;
    auto again = read(out);
    ASSERT_TRUE(again) << c.name << ": " << format_theme_error(again.error());
    EXPECT_EQ(*again, *s) << c.name;
  }
}

// The outcome of reading a scheme whose accent2 slot holds `inner`, its end
// tag written exactly or, with `general`, with a space before ">"
// (nothing before it moves, so offsets stay the same): the model, or the
// error text.
std::pair<std::optional<ColorScheme>, std::string> slot_outcome(const std::string& inner, bool general) {
  std::string all;
  for (std::size_t i = 0; i < kThemeColorSlots; ++i) {
    all += theme_slot_name(i) == "accent2" ? "<a:accent2>" + inner + (general ? "</a:accent2 >" : "</a:accent2>")
                                           : slot(theme_slot_name(i));
  }
  auto s = read("<a:clrScheme name=\"n\">" + all + "</a:clrScheme>");
  if (!s) return {std::nullopt, format_theme_error(s.error())};
  return {std::move(*s), ""};
}

// A slot reads alike whichever way its end tag is written, around one
// plain colour or anything else.
TEST(ColorScheme, BareSlotsReadAsTheGeneralReading) {
  // Readable and refused contents are mixed on purpose: the loop asks only that both spellings
  // agree, in the model or in the error text.
  const std::string inners[] = {
      R"(<a:srgbClr val="4472c4"/>)",
      R"(<a:schemeClr val="phClr"><a:lumMod val="75000"/></a:schemeClr>)",
      "\n  <a:prstClr val=\"red\"/>\n",
      R"(<a:sysClr val="window" lastClr="FFFFFF"/>)",
      R"(<a:srgbClr val="4472c4" k="1"/>)",
      R"(<a:srgbClr val="GG0000"/>)",
      R"(<a:srgbClr val="000000"/><a:srgbClr val="FFFFFF"/>)",
      R"(<a:srgbClr val="000000"/><a:extLst/>)",
      R"(<!-- c --><a:srgbClr val="000000"/>)",
      R"(<a:srgbClr val="000000"><a:tint val="x"/></a:srgbClr>)",
      "<a:schemeClr val=\"\xC3\xA9\"/>",
      R"(<q:srgbClr val="000000"/>)",
      R"(<a:srgbClr val="000000">)",
      "",
  };
  for (const auto& inner : inners) {
    const auto got = slot_outcome(inner, false);
    EXPECT_EQ(got, slot_outcome(inner, true)) << inner << ": " << got.second;
  }
  // The loop would also pass if both spellings failed alike, so one plain colour is pinned to its
  // value.
  const auto typed = slot_outcome(R"(<a:srgbClr val="4472c4"/>)", false);
  ASSERT_TRUE(typed.first);
  EXPECT_EQ(typed.first->slots[5].color.value, ColorValue(RgbColor{Rgb{0x44, 0x72, 0xC4}}));
}

TEST(ColorScheme, WriterLeavesNothingBehindWhenAColourFails) {
  auto s = read("<a:clrScheme name=\"n\">" + slots_except() + "</a:clrScheme>");
  ASSERT_TRUE(s);
  // This colour has no transforms, so position 7 lies beyond the end. It sits in the last slot,
  // where a writer going slot by slot would already have produced eleven.
  s->slots[11].color.opaque.push_back({"<a:extLst/>", 7});  // past the last transform
  std::string out = "kept";
  auto written = write_color_scheme(*s, out);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, ThemeError::Kind::Color);
  EXPECT_EQ(out, "kept");
}

TEST(ColorScheme, RefusesWithExactMessages) {
  struct Case {
    std::string text, message;
  };
  const auto scheme = [](const std::string& inner) { return "<a:clrScheme name=\"n\">" + inner + "</a:clrScheme>"; };
  // An early lt1 is reported against dk1, the slot that then comes too late, and a repeated dk1
  // counts as out of order, not as a duplicate. Rows holding just a dk1 show that a fault inside a
  // slot is reported before the absence of the other slots.
  const Case cases[] = {
      {scheme(slot("lt1") + slots_except("lt1")), "DrawingML dk1 is out of schema order in clrScheme"},
      {scheme(slots_except() + slot("dk1")), "DrawingML dk1 is out of schema order in clrScheme"},
      {scheme(slots_except("accent4")), "DrawingML theme requires accent4"},
      {scheme("<a:dk1><a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/></a:dk1>"), "DrawingML theme requires theme colour choice"},
      {scheme("<a:dk1><a:srgbClr val=\"000000\"/><a:sysClr val=\"x\"/></a:dk1>"),
       "DrawingML theme contains duplicate theme colour choice"},
      {scheme("<a:dk1/>"), "DrawingML theme requires dk1 colour"},
      {scheme("<a:dk1><a:srgbClr val=\"12345\"/></a:dk1>"), "DrawingML RGB colour must be exactly six hexadecimal digits: 12345"},
      {scheme("<a:dk1><a:schemeClr/></a:dk1>"), "DrawingML schemeClr requires @val"},
      {"<a:clrScheme a:name=\"n\">" + slots_except() + "</a:clrScheme>", "DrawingML clrScheme requires @name"},
      {"<a:clrScheme name=\"n\">" + slots_except(), "missing required element: closing DrawingML clrScheme"},
      {scheme("<a:dk1><a:srgbClr xmlns:a=\"urn:other\" val=\"000000\"/></a:dk1>"),
       "invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace"},
  };
  for (const auto& c : cases) {
    auto r = read(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(format_theme_error(r.error()), c.message) << c.text;
  }
}

}  // namespace
}  // namespace color_scheme_test
}  // namespace kavlo::dml::theme
