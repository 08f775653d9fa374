// The style references of imported notes shapes made explicit under the
// source theme: styles rewritten through their text, theme entries cut out
// of the theme's text with their placeholder colours resolved, lines merged
// attribute by attribute, and the refusals of what cannot be carried.
#include "engine/import/notes_styles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dml/line.h"
#include "dml/shape_properties.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/shape_tree_writer.h"

namespace kavlo::engine {
namespace notes_styles_test {
namespace {

// The URI constants serve twice: concatenated into xmlns declarations of fragments that are parsed
// alone, and as values in kBindings for fragments that carry no declarations of their own.
const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Handed to pml::read_shape_element, whose input below is a bare p:sp with no xmlns attributes.
// Without these bindings its a: and p: prefixes would be undeclared.
const pml::NamespaceBindings kBindings = {{"a", kA}, {"p", kP}, {"r", kR}};
const std::string kLabel = "/ppt/notesSlides/notesSlide1.xml";
// Expected start of each refusal from the functions that are given kLabel. The style rewrites take
// no label, so their messages are compared without this prefix.
const std::string kPrefix = "malformed PresentationML part " + kLabel + ": ";

// Builds a whole style from its four references, in the order line, fill, effect, font. The
// defaults let a case vary one reference only: an empty string leaves a reference out, and a
// string with two elements duplicates it.
std::string style_text(const std::string& ln, const std::string& fill = "<a:fillRef idx=\"1\"/>",
                       const std::string& effect = "<a:effectRef idx=\"0\"/>",
                       const std::string& font = "<a:fontRef idx=\"minor\"/>") {
  // Both prefixes are declared on the root, so the text can be parsed on its own with no outside
  // bindings.
  return "<p:style xmlns:a=\"" + kA + "\" xmlns:p=\"" + kP + "\">" + ln + fill + effect + font + "</p:style>";
}

// Uses EXPECT, not ASSERT, because GoogleTest's fatal assertions need a function returning void.
// On a failed write the failure is recorded and whatever was written is still returned for the
// comparison.
std::string written(const pml::ShapeStyle& style) {
  std::string out;
  EXPECT_TRUE(pml::write_shape_style(out, style));
  return out;
}

// Runs one style through both modes. Canonical keeps the indices as numbers that still point into
// the theme; Neutralising points each reference at nothing but keeps its colour, so the style can
// no longer bring in theme formatting.
TEST(SourceShapeStyle, CanonicalAndNeutralisedForms) {
  // The index "+2" has a leading plus on purpose: it is accepted and must come out as the number
  // 2. The fill's 1001 lies in the range used for background fills and must also survive
  // unchanged.
  const std::string text = style_text("<a:lnRef idx=\"+2\"><a:schemeClr val=\"accent1\"><a:lumMod val=\"50000\"/>"
                                      "</a:schemeClr></a:lnRef>",
                                      "<a:fillRef idx=\"1001\"><a:sysClr val=\"windowText\" lastClr=\"000000\"/>"
                                      "</a:fillRef>");
  auto canonical = rewrite_source_shape_style_text(text, SourceStyleMode::Canonical);
  ASSERT_TRUE(canonical) << canonical.error().message();
  // references follows the element order of the style: 0 is the line, 1 the fill. std::get also
  // checks that idx holds a number and not a font collection, throwing if it does not.
  EXPECT_EQ(std::get<std::uint32_t>(canonical->references[0].get().idx), 2u);
  EXPECT_EQ(std::get<std::uint32_t>(canonical->references[1].get().idx), 1001u);
  auto neutral = rewrite_source_shape_style_text(text, SourceStyleMode::Neutralising);
  ASSERT_TRUE(neutral) << neutral.error().message();
  const std::string out = written(*neutral);
  // The index drops from 2 to 0 while the colour, including its nested lumMod, is kept as it was.
  EXPECT_NE(out.find("<a:lnRef idx=\"0\"><a:schemeClr val=\"accent1\"><a:lumMod val=\"50000\"/></a:schemeClr>"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("<a:fillRef idx=\"0\"><a:sysClr val=\"windowText\" lastClr=\"000000\"/>"), std::string::npos)
      << out;
  // A font reference is switched off with the word none, not with 0, since its idx names a
  // collection instead of a position in a list.
  EXPECT_NE(out.find("<a:fontRef idx=\"none\"/>"), std::string::npos) << out;
  // The model's own form: written, rewritten, and read back equal.
  auto model = pml::read_shape_style(style_text("<a:lnRef idx=\"3\"/>"), {});
  // This ASSERT must come before *model is used; dereferencing a failed read would be invalid.
  ASSERT_TRUE(model) << model.error().message();
  auto again = rewrite_source_shape_style(*model, SourceStyleMode::Canonical);
  ASSERT_TRUE(again) << again.error().message();
  // The two styles are compared through their written text, so a difference shows up as readable
  // XML.
  EXPECT_EQ(written(*again), written(*model));
}

// Each case breaks exactly one rule of an otherwise valid style, so the message can only come from
// that rule. The rewrite refuses what it could not write back, instead of dropping it without
// notice.
TEST(SourceShapeStyle, RefusesWhatTheModelCannotCarry) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const std::string lumMod = "<a:lumMod val=\"1\"/>";
  // Index syntax is an optional plus and decimal digits that fit 32 bits: 4294967296 is one more
  // than the largest such value. "-2", "2.0", "" and "+" fail with the same message. The four
  // references must each occur exactly once, and foreign elements are refused even when their
  // local name matches a known colour or transform.
  const Case cases[] = {
      {"a signed index", style_text("<a:lnRef idx=\"-2\"/>"), "invalid value: invalid source style matrix reference"},
      {"a decimal index", style_text("<a:lnRef idx=\"2.0\"/>"), "invalid value: invalid source style matrix reference"},
      {"an empty index", style_text("<a:lnRef idx=\"\"/>"), "invalid value: invalid source style matrix reference"},
      {"a lone plus", style_text("<a:lnRef idx=\"+\"/>"), "invalid value: invalid source style matrix reference"},
      {"an index past 32 bits", style_text("<a:lnRef idx=\"4294967296\"/>"),
       "invalid value: invalid source style matrix reference"},
      {"two fill references", style_text("<a:lnRef idx=\"1\"/>", "<a:fillRef idx=\"1\"/><a:fillRef idx=\"2\"/>"),
       "invalid value: duplicate owned notes style reference"},
      {"no effect reference", style_text("<a:lnRef idx=\"1\"/>", "<a:fillRef idx=\"1\"/>", ""),
       "missing required element: four owned source style references"},
      {"a reference without idx", style_text("<a:lnRef/>"), "missing required element: owned source style idx"},
      {"a font collection of another name", style_text("<a:lnRef idx=\"1\"/>", "<a:fillRef idx=\"1\"/>",
                                                       "<a:effectRef idx=\"0\"/>", "<a:fontRef idx=\"latin\"/>"),
       "invalid value: unsupported source font collection reference"},
      {"an attribute beside idx", style_text("<a:lnRef idx=\"1\" x=\"1\"/>"),
       "invalid value: unrepresentable opaque style-reference attribute"},
      {"a colour attribute beside val", style_text("<a:lnRef idx=\"1\"><a:schemeClr val=\"tx1\" z=\"1\"/></a:lnRef>"),
       "invalid value: unrepresentable opaque source style-color attribute"},
      {"a colour of another namespace",
       style_text("<a:lnRef idx=\"1\"><q:srgbClr xmlns:q=\"urn:q\" val=\"000000\"/></a:lnRef>"),
       "invalid value: unrepresentable foreign style color lookalike"},
      {"a transform of another namespace",
       style_text("<a:lnRef idx=\"1\"><a:schemeClr val=\"tx1\"><q:lumMod xmlns:q=\"urn:q\" val=\"1\"/></a:schemeClr>"
                  "</a:lnRef>"),
       "invalid value: unrepresentable foreign style-color transform lookalike"},
      {"a transform attribute beside val",
       style_text("<a:lnRef idx=\"1\"><a:schemeClr val=\"tx1\"><a:lumMod val=\"1\" k=\"2\"/></a:schemeClr></a:lnRef>"),
       "invalid value: unrepresentable opaque style-color transform attribute"},
      {"a comment before the style", "<!-- x -->" + style_text("<a:lnRef idx=\"1\"/>"),
       "missing required element: source style root"},
      {"a root attribute the style cannot write as it stands",
       "<p:style k='1' xmlns:a=\"" + kA + "\" xmlns:p=\"" + kP +
           "\"><a:lnRef idx=\"1\"/><a:fillRef idx=\"1\"/><a:effectRef idx=\"0\"/><a:fontRef idx=\"minor\"/></p:style>",
       "invalid value: unrepresentable lexical source style-root metadata"},
  };
  // The case name is streamed into both assertions, because a failure inside the loop would
  // otherwise not tell which row caused it. ASSERT_FALSE ends the whole test at the first input
  // wrongly accepted.
  for (const Case& c : cases) {
    auto got = rewrite_source_shape_style_text(c.text, SourceStyleMode::Canonical);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.message) << c.name;
  }
}

// A theme whose format scheme holds three fills (one between them in
// alternate content), a line, an effect with a placeholder shadow and one
// background fill.
std::string theme_text(const std::string& effects = "", const std::string& lines = "") {
  // All twelve slots get the same colour, so no check can depend on which slot a scheme colour
  // resolves to; the tests look for scheme names, not for 112233.
  std::string colours = "<a:clrScheme name=\"C\">";
  for (const char* slot : {"dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5",
                           "accent6", "hlink", "folHlink"})
    colours += std::string("<a:") + slot + "><a:srgbClr val=\"112233\"/></a:" + slot + ">";
  colours += "</a:clrScheme>";
  // The two collections differ deliberately. The minor latin typeface is filled in and can be
  // copied to runs, while the major one is empty, which makes a reference to it fail later in this
  // file.
  const std::string fonts =
      "<a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"
      "</a:majorFont><a:minorFont><a:latin typeface=\"Liberation Serif\"/><a:ea typeface=\"\"/>"
      "<a:cs typeface=\"\"/></a:minorFont></a:fontScheme>";
  // With the alternate content left out of the count, the fills are 1 the plain placeholder, 2 the
  // fixed 00FF00 and 3 the placeholder with a shade of 50000. The expected texts and the
  // out-of-range indices below depend on this order, so a new fill belongs at the end, and then
  // index 4 and 5 stop being out of range one after the other.
  const std::string format =
      "<a:fmtScheme name=\"M\"><a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
      "<mc:AlternateContent xmlns:mc=\"urn:mc\"><a:noFill/></mc:AlternateContent>"
      "<a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill>"
      "<a:solidFill><a:schemeClr val=\"phClr\"><a:shade val=\"50000\"/></a:schemeClr></a:solidFill>"
      "</a:fillStyleLst><a:lnStyleLst>" +
      (lines.empty() ? "<a:ln w=\"9525\" cap=\"rnd\" cmpd=\"dbl\"><a:solidFill><a:schemeClr val=\"phClr\"/>"
                       "</a:solidFill><a:prstDash val=\"dash\"/></a:ln>"
                     : lines) +
      "</a:lnStyleLst><a:effectStyleLst>" +
      (effects.empty() ? "<a:effectStyle><a:effectLst><a:outerShdw blurRad=\"40000\"><a:schemeClr val=\"phClr\">"
                         "<a:alpha val=\"38000\"/></a:schemeClr></a:outerShdw></a:effectLst></a:effectStyle>"
                       : effects) +
      "</a:effectStyleLst><a:bgFillStyleLst><a:solidFill><a:srgbClr val=\"ABCDEF\"/></a:solidFill>"
      "</a:bgFillStyleLst></a:fmtScheme>";
  // The fragments above use the a: prefix without declaring it; the declaration on this root
  // covers them. An entry cut out of the text therefore loses its binding unless the cutting code
  // supplies it.
  return "<a:theme xmlns:a=\"" + kA + "\" name=\"T\"><a:themeElements>" + colours + fonts + format +
         "</a:themeElements></a:theme>";
}

// Gives properties as XML under the tag a:spPr, so tests can search them as text. A failed write
// is recorded but does not stop the caller.
std::string properties_text(const dml::ShapeProperties& properties) {
  std::string out;
  EXPECT_TRUE(dml::write_shape_properties(out, properties, "a:spPr"));
  return out;
}

// A scheme colour without transforms, so any transform seen in a result must have come from the
// theme entry.
dml::ColorChoice scheme(const std::string& name) {
  dml::ColorChoice colour;
  colour.value = dml::SchemeColor{name};
  return colour;
}

// Looks up single entries directly, by list name and one-based index, without a shape around them.
// Each result comes back as shape properties, whichever list it was taken from.
TEST(ThemeStyleEntries, AreFoundByTheirPlaceInTheThemeText) {
  const std::string theme = theme_text();
  const dml::ColorChoice accent2 = scheme("accent2");
  struct Case {
    const char* name;
    std::string list;
    std::uint32_t index;
    const dml::ColorChoice* colour;
    std::string contains;
  };
  // A null colour is fine for the entries with a fixed srgbClr, since they hold no placeholder to
  // replace. For fill 3 the reference colour accent2 takes the place of phClr and the entry's own
  // shade stays nested inside it.
  const Case cases[] = {
      {"the first fill takes the reference colour", "fillStyleLst", 1, &accent2, "<a:schemeClr val=\"accent2\"/>"},
      {"alternate content is not counted", "fillStyleLst", 2, nullptr, "<a:srgbClr val=\"00FF00\"/>"},
      {"the placeholder's transforms follow the reference colour's", "fillStyleLst", 3, &accent2,
       "<a:schemeClr val=\"accent2\"><a:shade val=\"50000\"/></a:schemeClr>"},
      {"the background list", "bgFillStyleLst", 1, nullptr, "<a:srgbClr val=\"ABCDEF\"/>"},
      {"an effect style lends its effect list", "effectStyleLst", 1, &accent2,
       "<a:outerShdw blurRad=\"40000\"><a:schemeClr val=\"accent2\"><a:alpha val=\"38000\"/></a:schemeClr>"},
      {"a line", "lnStyleLst", 1, &accent2, "cmpd=\"dbl\""},
  };
  for (const Case& c : cases) {
    auto got = overlay_notes_style_references(theme, c.list, c.index, c.colour, kLabel);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    const std::string text = properties_text(*got);
    EXPECT_NE(text.find(c.contains), std::string::npos) << c.name << ": " << text;
    // A leftover phClr would have no meaning outside the theme's style lists, so its absence is
    // checked for every entry and not just for those given a colour.
    EXPECT_EQ(text.find("phClr"), std::string::npos) << c.name << ": " << text;
  }
}

// The lookup fails with an error naming the part, instead of returning an approximate result, when
// an entry does not exist, its placeholder cannot be resolved or its markup holds something the
// shape properties have no room for.
TEST(ThemeStyleEntries, RefuseWhatCannotBeMadeExplicit) {
  const dml::ColorChoice accent1 = scheme("accent1");
  const dml::ColorChoice placeholder = scheme("phClr");
  struct Case {
    const char* name;
    std::string theme;
    std::string list;
    std::uint32_t index;
    const dml::ColorChoice* colour;
    std::string message;
  };
  // The first two cases mark the ends of the valid range: the theme has three counted fills, so 4
  // is too high, and 0 is too low because counting starts at 1. The next two are different
  // failures of the colour: none was given, or the one given is itself phClr, which would replace
  // a placeholder by a placeholder.
  const Case cases[] = {
      {"past the last fill", theme_text(), "fillStyleLst", 4, &accent1, "source fillStyleLst style index 4 is out of range"},
      {"index 0", theme_text(), "lnStyleLst", 0, &accent1, "source lnStyleLst style index 0 is out of range"},
      {"a placeholder without a reference colour", theme_text(), "lnStyleLst", 1, nullptr,
       "source style placeholder color has no actual reference"},
      {"a reference colour that is a placeholder", theme_text(), "fillStyleLst", 1, &placeholder,
       "source style reference has unresolved placeholder color"},
      {"a placeholder with another attribute",
       theme_text("", "<a:ln><a:solidFill><a:schemeClr val=\"phClr\" k=\"1\"/></a:solidFill></a:ln>"), "lnStyleLst",
       1, &accent1, "unrepresentable source placeholder-color attribute"},
      {"an empty effect style", theme_text("<a:effectStyle/>"), "effectStyleLst", 1, &accent1,
       "source effect style is empty"},
      {"an attribute on the effect style", theme_text("<a:effectStyle k=\"1\"><a:effectLst/></a:effectStyle>"),
       "effectStyleLst", 1, &accent1, "unrepresentable source effect-style owner attribute"},
      {"a comment in the effect style", theme_text("<a:effectStyle><!-- x --><a:effectLst/></a:effectStyle>"),
       "effectStyleLst", 1, &accent1, "unrepresentable source effect-style owner payload"},
      {"text in the effect style", theme_text("<a:effectStyle>x<a:effectLst/></a:effectStyle>"), "effectStyleLst", 1,
       &accent1, "unrepresentable source effect-style owner payload"},
  };
  // The messages are compared in full behind kPrefix, so a change in the wording or in the part
  // label breaks these cases.
  for (const Case& c : cases) {
    auto got = overlay_notes_style_references(c.theme, c.list, c.index, c.colour, kLabel);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), kPrefix + c.message) << c.name;
  }
}

// The replacement goes by the surrounding elements and not by a plain search for phClr. The same
// colour element occurs twice here, and only the one within solidFill may change.
TEST(ThemeStyleEntries, PlaceholdersOutsideTheRecognisedElementsStay) {
  const std::string fragment = "<a:spPr xmlns:a=\"" + kA +
                               "\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
                               "<a:scene3d><a:lightRig><a:schemeClr val=\"phClr\"/></a:lightRig></a:scene3d></a:spPr>";
  const dml::ColorChoice accent1 = scheme("accent1");
  auto got = resolve_source_placeholder_colors(fragment, &accent1, kLabel);
  ASSERT_TRUE(got) << got.error().message();
  // Compared as a whole string: besides the one changed attribute value, every byte of the
  // fragment must stay as it was.
  EXPECT_EQ(*got, "<a:spPr xmlns:a=\"" + kA +
                      "\"><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill>"
                      "<a:scene3d><a:lightRig><a:schemeClr val=\"phClr\"/></a:lightRig></a:scene3d></a:spPr>");
}

// Reads a line from a fragment without xmlns; the binding for a is passed in. If the read fails,
// the failure is recorded and an empty line returned, because this function cannot use ASSERT and
// must not dereference a failed result.
dml::LineProperties line(const std::string& text) {
  auto read = dml::read_line_properties(text, {{"a", kA}});
  EXPECT_TRUE(read) << text;
  return read ? *read : dml::LineProperties{};
}

// The first argument is the shape's own line and the second the theme's. The order matters: the
// first wins wherever both say something, and the second only fills gaps.
TEST(NotesStyleLine, MergesAttributeByAttribute) {
  auto merged = merge_notes_style_line(
      line("<a:ln w=\"12700\"/>"),
      line("<a:ln w=\"9525\" cap=\"rnd\" cmpd=\"dbl\" algn=\"in\"><a:prstDash val=\"dash\"/><a:round/></a:ln>"), kLabel);
  ASSERT_TRUE(merged) << merged.error().message();
  auto text = dml::line_to_xml(*merged);
  ASSERT_TRUE(text);
  // Traced: w is set on both sides, so the shape's 12700 beats the theme's 9525. The shape gives
  // no cap, compound, alignment, dash or join, so all of these come from the theme.
  EXPECT_EQ(*text, "<a:ln w=\"12700\" cap=\"rnd\" cmpd=\"dbl\" algn=\"in\"><a:prstDash val=\"dash\"/><a:round/></a:ln>");
  // What the shape's line says stands.
  auto own = merge_notes_style_line(line("<a:ln cmpd=\"sng\"><a:noFill/><a:miter/></a:ln>"),
                                    line("<a:ln cmpd=\"dbl\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"
                                         "<a:round/></a:ln>"),
                                    kLabel);
  ASSERT_TRUE(own) << own.error().message();
  auto own_text = dml::line_to_xml(*own);
  ASSERT_TRUE(own_text);
  // Fill and join are each taken as one choice, not as elements to add up. The theme's solidFill
  // must not appear beside noFill, nor its round beside miter, or the line would hold two fills or
  // two joins.
  EXPECT_EQ(*own_text, "<a:ln cmpd=\"sng\"><a:noFill/><a:miter/></a:ln>");
}

// The shape's line is the same harmless one in both cases, so the refusal is caused by the theme's
// line alone.
TEST(NotesStyleLine, RefusesWhatItCannotTakeOver) {
  struct Case {
    const char* name;
    std::string theme_line;
    std::string message;
  };
  // The two cases cover the two places where unmodelled content can sit: an attribute on the a:ln
  // element itself and a child element within it. Each has its own message.
  const Case cases[] = {
      {"an attribute besides w, cap, cmpd and algn", "<a:ln w=\"1\" k=\"2\"/>",
       "unrepresentable opaque source line-style owner attribute"},
      {"an unmodelled child", "<a:ln w=\"1\"><a:extLst/></a:ln>", "unrepresentable opaque source line-style overlay"},
  };
  for (const Case& c : cases) {
    auto got = merge_notes_style_line(line("<a:ln w=\"5\"/>"), line(c.theme_line), kLabel);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), kPrefix + c.message) << c.name;
  }
}

// The smallest non-visual block these shapes are read with. It is shared because none of the style
// checks depend on the id or name.
const std::string kNv = "<p:nvSpPr><p:cNvPr id=\"2\" name=\"S\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>";

// Wraps one shape in a vector, since the overlay works on a list of children and changes it in
// place. If the read fails the vector stays empty, and shape_text then throws at at(0).
std::vector<pml::ShapeTreeChild> shapes(const std::string& sp) {
  std::vector<pml::ShapeTreeChild> out;
  auto shape = pml::read_shape_element(sp, kBindings);
  EXPECT_TRUE(shape) << (shape ? "" : shape.error().message());
  if (shape) out.emplace_back(std::move(*shape));
  return out;
}

// The first child as written, declarations the merges repeat dropped.
std::string shape_text(const std::vector<pml::ShapeTreeChild>& children) {
  // If the tidying fails, the untidied text is returned, so the checks that follow can still print
  // something useful.
  std::string out;
  EXPECT_TRUE(pml::write_shape_child(out, children.at(0), true));
  auto tidy = drop_repeated_drawing_declarations(out, kLabel);
  EXPECT_TRUE(tidy);
  return tidy ? *tidy : out;
}

// Follows a shape through the whole overlay: each reference is looked up in the theme, merged
// below what the shape sets itself, and then switched off in the style. Leaving the indices in
// place would let the destination's theme apply formatting a second time.
TEST(NotesShapeStyles, BecomeTheShapesOwnProperties) {
  const std::string theme = theme_text();
  // The overlay takes both the theme's text and this model read from the same text. Keep the two
  // in step when changing the fixture, or the fragments and the parsed values would describe
  // different themes.
  auto model = dml::theme::read_theme_part(theme);
  ASSERT_TRUE(model);
  // Each reference has a different accent colour, so a mix-up between line, fill, effect and font
  // shows in the output. The first run has no properties and must get them; the second names its
  // own typeface, which must win.
  auto children = shapes(
      "<p:sp>" + kNv +
      "<p:spPr><a:ln w=\"12700\"/></p:spPr><p:style><a:lnRef idx=\"1\"><a:schemeClr val=\"accent3\"/></a:lnRef>"
      "<a:fillRef idx=\"3\"><a:schemeClr val=\"accent2\"/></a:fillRef><a:effectRef idx=\"1\">"
      "<a:schemeClr val=\"accent1\"/></a:effectRef><a:fontRef idx=\"minor\"><a:schemeClr val=\"accent4\"/>"
      "</a:fontRef></p:style><p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p>"
      "<a:p><a:r><a:rPr><a:latin typeface=\"Own\"/></a:rPr><a:t>y</a:t></a:r></a:p></p:txBody></p:sp>");
  auto done = overlay_notes_theme_styles(children, theme, *model, kLabel);
  ASSERT_TRUE(done) << done.error().message();
  const std::string out = shape_text(children);
  // fill 3 with accent2 over its placeholder's shade; the shape's own line
  // width with the theme's cap, compound, fill and dash; the theme's shadow.
  EXPECT_NE(out.find("<a:solidFill><a:schemeClr val=\"accent2\"><a:shade val=\"50000\"/></a:schemeClr></a:solidFill>"),
            std::string::npos)
      << out;
  // The width is the shape's 12700, not the theme's 9525, while cap, compound, fill and dash are
  // the theme's. The placeholder in the theme's fill became accent3, the colour of the line
  // reference.
  EXPECT_NE(out.find("<a:ln w=\"12700\" cap=\"rnd\" cmpd=\"dbl\"><a:solidFill><a:schemeClr val=\"accent3\"/>"
                     "</a:solidFill><a:prstDash val=\"dash\"/></a:ln>"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("<a:outerShdw blurRad=\"40000\"><a:schemeClr val=\"accent1\"><a:alpha val=\"38000\"/>"),
            std::string::npos)
      << out;
  // The minor latin typeface and the fontRef colour on every run, the
  // paragraph defaults and the paragraph ends, under what a run sets itself.
  EXPECT_NE(out.find("<a:latin typeface=\"Liberation Serif\"/>"), std::string::npos) << out;
  // Own must still be there beside the theme's typeface: the font reference only supplies what a
  // run leaves open.
  EXPECT_NE(out.find("<a:latin typeface=\"Own\"/>"), std::string::npos) << out;
  EXPECT_NE(out.find("<a:endParaRPr>"), std::string::npos) << out;
  EXPECT_NE(out.find("<a:defRPr>"), std::string::npos) << out;
  // The second run sets a typeface but no colour; this check only asks that accent4 appears
  // somewhere in the shape, not on which run.
  EXPECT_NE(out.find("<a:schemeClr val=\"accent4\"/>"), std::string::npos) << out;
  // The style points at no entry, its colours kept.
  EXPECT_NE(out.find("<a:lnRef idx=\"0\"><a:schemeClr val=\"accent3\"/></a:lnRef>"), std::string::npos) << out;
  EXPECT_NE(out.find("<a:fillRef idx=\"0\">"), std::string::npos) << out;
  EXPECT_NE(out.find("<a:effectRef idx=\"0\">"), std::string::npos) << out;
  // The tag ends in ">" and not "/>" because the reference keeps its accent4 child.
  EXPECT_NE(out.find("<a:fontRef idx=\"none\">"), std::string::npos) << out;
}

// Covers the indices with a special meaning as well as the failures. An empty expected message
// marks a shape that must be accepted.
TEST(NotesShapeStyles, FontAndFillReferencesThatCannotBeCarried) {
  const std::string theme = theme_text();
  auto model = dml::theme::read_theme_part(theme);
  ASSERT_TRUE(model);
  // The line and effect references are 0 in every shape, which asks for no entry, so only the fill
  // and font under test can decide the outcome. The list lookup itself refuses 0 as out of range,
  // yet a shape with 0 is accepted here.
  auto sp = [&](const std::string& fill, const std::string& font) {
    return "<p:sp>" + kNv + "<p:spPr/><p:style><a:lnRef idx=\"0\"/>" + fill + "<a:effectRef idx=\"0\"/>" + font +
           "</p:style><p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody></p:sp>";
  };
  struct Case {
    const char* name;
    std::string shape;
    std::string message;  // empty: accepted
  };
  // Fill indices from 1001 up count in the background list: 1001 - 1000 = 1, its first entry. 1000
  // itself selects nothing. 5 lies past the three counted fills of the normal list. The font
  // message ends right after its colon because the major typeface it quotes is empty.
  const Case cases[] = {
      {"the major collection's latin typeface is empty",
       sp("<a:fillRef idx=\"0\"/>", "<a:fontRef idx=\"major\"/>"), "DrawingML font has invalid @typeface: "},
      {"no collection needs no typeface", sp("<a:fillRef idx=\"0\"/>", "<a:fontRef idx=\"none\"/>"), ""},
      {"fill index 1000 means no fill", sp("<a:fillRef idx=\"1000\"/>", "<a:fontRef idx=\"none\"/>"), ""},
      {"fill index 1001 is the first background fill", sp("<a:fillRef idx=\"1001\"/>", "<a:fontRef idx=\"none\"/>"),
       ""},
      {"a fill past the list", sp("<a:fillRef idx=\"5\"/>", "<a:fontRef idx=\"none\"/>"),
       "source fillStyleLst style index 5 is out of range"},
  };
  for (const Case& c : cases) {
    auto children = shapes(c.shape);
    auto done = overlay_notes_theme_styles(children, theme, *model, kLabel);
    if (c.message.empty()) {
      // Reading error() here is no problem on success: GoogleTest evaluates the streamed part only
      // when the expectation fails.
      EXPECT_TRUE(done) << c.name << ": " << done.error().message();
    } else {
      ASSERT_FALSE(done) << c.name;
      EXPECT_EQ(done.error().message(), kPrefix + c.message) << c.name;
    }
  }
  // The loop only showed that 1001 is accepted. This second run on a fresh shape proves which
  // entry it takes, by the colour ABCDEF that occurs only in the background list.
  auto background = shapes(sp("<a:fillRef idx=\"1001\"/>", "<a:fontRef idx=\"none\"/>"));
  ASSERT_TRUE(overlay_notes_theme_styles(background, theme, *model, kLabel));
  EXPECT_NE(shape_text(background).find("<a:srgbClr val=\"ABCDEF\"/>"), std::string::npos);
}

// One tree holds a shape two groups deep and a picture with the same style, so a single call shows
// both that the walk descends and that it skips pictures.
TEST(NotesShapeStyles, GroupsAreEnteredAndPicturesLeftAlone) {
  const std::string theme = theme_text();
  auto model = dml::theme::read_theme_part(theme);
  ASSERT_TRUE(model);
  // Fill 2 is the fixed 00FF00, so the reference needs no colour of its own; the other three
  // references are switched off.
  const std::string style =
      "<p:style><a:lnRef idx=\"0\"/><a:fillRef idx=\"2\"/><a:effectRef idx=\"0\"/><a:fontRef idx=\"none\"/></p:style>";
  const std::string inner = "<p:sp>" + kNv + "<p:spPr/>" + style + "</p:sp>";
  // Serves all three levels, the tree root and both groups, since each needs these two elements
  // ahead of its children.
  const std::string group_nv = "<p:nvGrpSpPr><p:cNvPr id=\"3\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
                               "<p:grpSpPr/>";
  const std::string picture =
      "<p:pic><p:nvPicPr><p:cNvPr id=\"5\" name=\"P\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill/>"
      "<p:spPr/>" + style + "</p:pic>";
  // The tree gets its own xmlns declarations, hence the empty bindings. Its children are in order
  // the outer group at 0 and the picture at 1, the positions used below.
  auto tree = pml::read_group_record("<p:spTree xmlns:a=\"" + kA + "\" xmlns:p=\"" + kP + "\">" + group_nv +
                                         "<p:grpSp>" + group_nv + "<p:grpSp>" + group_nv + inner + "</p:grpSp></p:grpSp>" +
                                         picture + "</p:spTree>",
                                     {}, pml::ShapeTreeRootKind::SpTree);
  ASSERT_TRUE(tree) << tree.error().message();
  std::string picture_before;
  // Must be written before the overlay runs, because the overlay changes the tree in place and
  // nothing else keeps the earlier state.
  ASSERT_TRUE(pml::write_shape_child(picture_before, tree->children.at(1), false));
  ASSERT_TRUE(overlay_notes_theme_styles(tree->children, theme, *model, kLabel));
  std::string out;
  ASSERT_TRUE(pml::write_shape_child(out, tree->children.at(0), false));
  // The colour can only reach this text through the theme, as the shape itself has an empty
  // p:spPr.
  EXPECT_NE(out.find("<a:srgbClr val=\"00FF00\"/>"), std::string::npos) << out;
  EXPECT_NE(out.find("<a:fillRef idx=\"0\"/>"), std::string::npos) << out;
  std::string picture_after;
  ASSERT_TRUE(pml::write_shape_child(picture_after, tree->children.at(1), false));
  // The picture also carried fill index 2, so equal text means the overlay neither added a fill
  // nor reset the reference.
  EXPECT_EQ(picture_after, picture_before);
}

}  // namespace
}  // namespace notes_styles_test
}  // namespace kavlo::engine
