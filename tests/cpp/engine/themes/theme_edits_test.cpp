/*
 * Edits the colours, fonts and name of a small theme part and checks that nothing else in its text
 * moves. A builder produces the theme with chosen markup in two colour slots and on the root, and
 * each test passes that text to an edit function. Successful results are compared byte for byte
 * with a hand-made splice, or read back through the theme reader to check the typed value.
 * Refusals are compared by message.
 */
#include <gtest/gtest.h>

#include <string>

#include "dml/theme/theme.h"
#include "engine/themes/theme_edits.h"

namespace kavlo::engine {
namespace theme_edits_test {
namespace {

const std::string kDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Only dk1 and accent1 can be chosen; the other ten slots are plain black. The root attributes are
// pasted directly after the namespace declaration, so they need a leading space, and an empty
// string gives a theme without a name.
std::string theme_text(const std::string& dk1, const std::string& accent1, const std::string& root_attrs = " name=\"Office\"") {
  std::string slots;
  // The order matters: a test further down picks dk1 and accent1 out of the parsed scheme as slots
  // 0 and 4. Declaring slot as std::string makes the comparisons in the loop compare text rather
  // than pointers.
  for (std::string slot : {"dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6",
                           "hlink", "folHlink"}) {
    std::string color = slot == "dk1" ? dk1 : slot == "accent1" ? accent1 : "<a:srgbClr val=\"000000\"/>";
    slots += "<a:" + slot + ">" + color + "</a:" + slot + ">";
  }
  // The major and minor fonts share these entries, so each typeface occurs twice in the text and a
  // search from the start hits the major font first.
  const std::string entries = "<a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>";
  return "<?xml version=\"1.0\"?>\n<a:theme xmlns:a=\"" + kDrawingNs + "\"" + root_attrs +
         "><a:themeElements><a:clrScheme name=\"C\">" + slots +
         "</a:clrScheme><a:fontScheme name=\"F\"><a:majorFont>" + entries + "</a:majorFont><a:minorFont>" + entries +
         "</a:minorFont></a:fontScheme><a:fmtScheme><a:fillStyleLst></a:fillStyleLst><a:lnStyleLst></a:lnStyleLst>"
         "<a:effectStyleLst></a:effectStyleLst><a:bgFillStyleLst></a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
}

// A system colour rather than an sRGB one, so setting a colour on this slot has to change the
// element's type.
const std::string kSys = "<a:sysClr val=\"windowText\" lastClr=\"000000\"/>";
// Mixes what an edit must drop with what it must keep: an empty-element transform, one with a
// separate end tag, white space around them, and an extension list that is not a transform.
const std::string kAccent = "<a:srgbClr val=\"4472C4\"> <a:lumMod val=\"75000\"/>\n<a:lumOff val=\"25000\"></a:lumOff><a:extLst/></a:srgbClr>";
const std::string kPart = "/ppt/theme/theme1.xml";

TEST(ThemeEdits, SplicesOnlyTheEditedSpan) {
  const std::string before = theme_text(kSys, kAccent);
  auto colored = edit_theme_color(kPart, before, "accent1", 1, 171, 255);
  ASSERT_TRUE(colored) << colored.error().message();
  std::string expected = before;
  // 1, 171, 255 becomes 01ABFF: two upper-case digits per channel, with a leading zero. Both
  // transforms go, but the space before the first and the line feed after it stay, as does the
  // extension list.
  expected.replace(expected.find(kAccent), kAccent.size(), "<a:srgbClr val=\"01ABFF\"> \n<a:extLst/></a:srgbClr>");
  EXPECT_EQ(*colored, expected);

  auto dk1 = edit_theme_color(kPart, before, "dk1", 0, 0, 0);
  ASSERT_TRUE(dk1) << dk1.error().message();
  expected = before;
  // The whole element is replaced although the system colour's lastClr is already 000000, because
  // the type differs. The new element brings its own declaration of the a prefix.
  expected.replace(expected.find(kSys), kSys.size(), "<a:srgbClr xmlns:a=\"" + kDrawingNs + "\" val=\"000000\"/>");
  EXPECT_EQ(*dk1, expected);

  auto font = edit_theme_font(kPart, before, true, "latin", "A & B");
  ASSERT_TRUE(font);
  expected = before;
  // The first Calibri in the text belongs to the major font, which the argument true selects; 7 is
  // the length of that word. The minor font must still read Calibri afterwards.
  expected.replace(expected.find("Calibri"), 7, "A &amp; B");
  EXPECT_EQ(*font, expected);
  auto parsed = dml::theme::read_theme_part(*font);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->elements.font_scheme.major.latin.typeface, "A & B");
  EXPECT_EQ(parsed->elements.font_scheme.minor.latin.typeface, "Calibri");

  // This root has no name, so the attribute is added after the existing declaration, with both
  // angle brackets escaped.
  auto renamed = edit_theme_name(kPart, theme_text(kSys, kAccent, ""), "<New>");
  ASSERT_TRUE(renamed);
  EXPECT_NE(renamed->find("<a:theme xmlns:a=\"" + kDrawingNs + "\" name=\"&lt;New&gt;\">"), std::string::npos);
}

// After a colour edit the slot, as the theme reader types it, holds exactly
// the new sRGB colour: no transforms, other children and attributes kept.
TEST(ThemeEdits, EditedSlotsReadBackAsTheTypedColour) {
  struct Case {
    std::string slot, dk1, accent1;
    // How many children that are not transforms must remain in the colour after the edit. It is 1
    // for kAccent, whose extension list is kept, and 0 where the element is replaced or held only
    // transforms.
    std::size_t opaque;
  };
  const Case cases[] = {
      {"accent1", kSys, kAccent, 1},
      {"dk1", kSys, kAccent, 0},
      {"dk1", "<a:prstClr val=\"red\"/>", kAccent, 0},
      {"accent1", kSys, "<a:schemeClr val=\"tx1\"/>", 0},
      {"accent1", kSys, "<a:srgbClr val=\"aabbcc\" xmlns:x=\"urn:x\"><a:alpha val=\"1\"/></a:srgbClr>", 0},
  };
  // The first channel is below 16, so a writer that lost the leading zero would not read back as
  // this colour.
  const dml::Rgb wanted{0x0A, 0xB0, 0xFF};
  for (const auto& c : cases) {
    auto edited = edit_theme_color(kPart, theme_text(c.dk1, c.accent1), c.slot, wanted);
    ASSERT_TRUE(edited) << c.slot << " " << edited.error().message();
    auto theme = dml::theme::read_theme_part(*edited);
    ASSERT_TRUE(theme);
    // Positions follow the slot order of theme_text: dk1 is first and accent1 is fifth.
    const dml::ColorChoice& color = theme->elements.color_scheme.slots[c.slot == "dk1" ? 0 : 4].color;
    EXPECT_EQ(color.value, dml::ColorValue(dml::RgbColor{wanted})) << c.slot << " " << c.accent1;
    EXPECT_TRUE(color.transforms.empty());
    EXPECT_EQ(color.opaque.size(), c.opaque);
    // Setting the colour it now holds changes nothing.
    EXPECT_EQ(*edit_theme_color(kPart, *edited, c.slot, wanted), *edited);
  }
}

TEST(ThemeEdits, PresentValuesLeaveTheBytesAlone) {
  // The accent has no transforms here, since a colour edit removes those and the bytes would then
  // differ even for an equal colour.
  const std::string before = theme_text(kSys, "<a:srgbClr val=\"4472C4\"/>");
  EXPECT_EQ(*edit_theme_font(kPart, before, false, "latin", "Calibri"), before);
  EXPECT_EQ(*edit_theme_name(kPart, before, "Office"), before);
  // The three channels spell 4472C4, the value already stored in the slot.
  EXPECT_EQ(*edit_theme_color(kPart, before, "accent1", 0x44, 0x72, 0xC4), before);
}

TEST(ThemeEdits, RefusesWithExactMessages) {
  struct Case {
    std::string payload, slot, message;
  };
  // Changing the type throws the old element away, so a system colour with a child or an unknown
  // attribute is refused, while a bare hslClr may go. An sRGB colour stays in place and loses only
  // its transforms, so there the refusals concern transforms carrying an extra attribute, a child
  // or text, and an element from another namespace that is merely named like one.
  const Case cases[] = {
      {theme_text("<a:sysClr val=\"windowText\" lastClr=\"000000\"><a:lumMod val=\"1\"/></a:sysClr>", kAccent), "dk1",
       "edit theme color failed: changing the color type would discard opaque source"},
      {theme_text("<a:sysClr val=\"windowText\" extra=\"1\"/>", kAccent), "dk1",
       "edit theme color failed: changing the color type would discard opaque source"},
      {theme_text(kSys + "<a:srgbClr val=\"000000\"/>", kAccent), "dk1", "edit theme color failed: ambiguous theme color choice"},
      {theme_text("<a:hslClr hue=\"0\" sat=\"0\" lum=\"0\"/>", kAccent), "dk1", "(ok)"},
      {theme_text(kSys, kAccent), "accent7", "edit theme color failed: unknown theme color slot"},
      {theme_text("<x:srgbClr xmlns:x=\"urn:x\" val=\"000000\"/>", kAccent), "dk1",
       "edit theme color failed: qualified color owner is absent"},
      {theme_text(kSys, "<a:srgbClr val=\"4472C4\"><a:lumMod val=\"1\" x=\"2\"/></a:srgbClr>"), "accent1",
       "edit theme color failed: color transform contains opaque attributes"},
      {theme_text(kSys, "<a:srgbClr val=\"4472C4\"><a:lumMod val=\"1\"><a:k/></a:lumMod></a:srgbClr>"), "accent1",
       "edit theme color failed: color transform contains opaque child payload"},
      {theme_text(kSys, "<a:srgbClr val=\"4472C4\"><a:lumMod val=\"1\">x</a:lumMod></a:srgbClr>"), "accent1",
       "edit theme color failed: color transform contains opaque body payload"},
      {theme_text(kSys, "<a:srgbClr val=\"4472C4\"><f:lumMod xmlns:f=\"urn:f\" val=\"1\"/></a:srgbClr>"), "accent1",
       "edit theme color failed: foreign color transform lookalike"},
      {theme_text(kSys, "<a:srgbClr/>"), "accent1", "edit theme failed: selected schema attribute is absent"},
  };
  for (const auto& c : cases) {
    auto r = edit_theme_color(kPart, c.payload, c.slot, 1, 2, 3);
    // The text "(ok)" stands for success, so a single table can hold accepted and refused payloads
    // and a wrong outcome shows up as a message mismatch.
    EXPECT_EQ(r ? std::string("(ok)") : r.error().message(), c.message) << c.payload;
  }
  const std::string theme = theme_text(kSys, kAccent);
  // A tab is refused in a typeface, whereas a theme name accepts it and writes it as a character
  // reference.
  EXPECT_EQ(edit_theme_font(kPart, theme, true, "latin", "a\tb").error().message(),
            "edit theme font failed: typeface contains a control character");
  EXPECT_TRUE(edit_theme_font(kPart, theme, true, "latin", std::string("a\x01", 2)).error().message().starts_with(
      "edit theme font failed: invalid value: theme typeface holds U+0001 at character 2"));
  EXPECT_EQ(edit_theme_font(kPart, theme, true, "symbol", "x").error().message(),
            "edit theme font failed: unknown font script slot");
  // A result that no longer reads as a theme is refused with the reader's message.
  std::string broken = theme;
  // 19 is the length of the removed element. The first match lies in the major font, far from the
  // name being edited, so the refusal shows that the result is read as a whole theme and not just
  // at the edited spot.
  broken.replace(broken.find("<a:ea typeface=\"\"/>"), 19, "");
  EXPECT_EQ(edit_theme_name(kPart, broken, "New").error().message(),
            "malformed PresentationML part /ppt/theme/theme1.xml: DrawingML theme requires ea");
}

// Tab, line feed and carriage return survive a reload as character
// references; other characters XML 1.0 cannot carry are refused.
TEST(ThemeEdits, ThemeNameKeepsWhiteSpaceAndRefusesUnwritableCharacters) {
  struct Case {
    std::string root_attrs, name, expected;  // expected: the root's name attribute as written, or the error
  };
  // White space is written as references because an XML parser turns a literal tab or line break
  // in an attribute value into a space. Positions in the refusals count from 1: in "ab" followed
  // by U+FFFE, the bad character is number 3.
  const Case cases[] = {
      {" name=\"Office\"", "a\tb\nc\rd", "name=\"a&#9;b&#10;c&#13;d\""},
      {"", "x\ty", "name=\"x&#9;y\""},
      {" name=\"Office\"", "q\"&<", "name=\"q&quot;&amp;&lt;\""},
      {" name=\"Office\"", std::string("a\x01", 2),
       "edit theme name failed: invalid value: theme name holds U+0001 at character 2, a character XML 1.0 cannot "
       "carry"},
      {" name=\"Office\"", "ab\xEF\xBF\xBE",
       "edit theme name failed: invalid value: theme name holds U+FFFE at character 3, a character XML 1.0 cannot "
       "carry"},
  };
  for (const auto& c : cases) {
    auto r = edit_theme_name(kPart, theme_text(kSys, kAccent, c.root_attrs), c.name);
    // A wrong outcome fails on either path: an unexpected refusal is compared with the attribute
    // text, and an unexpected success is searched for the error text.
    if (!r) {
      EXPECT_EQ(r.error().message(), c.expected) << c.name;
      continue;
    }
    EXPECT_NE(r->find(c.expected), std::string::npos) << *r;
    auto theme = dml::theme::read_theme_part(*r);
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->name, std::optional<std::string>(c.name));
  }
}

}  // namespace
}  // namespace theme_edits_test
}  // namespace kavlo::engine
