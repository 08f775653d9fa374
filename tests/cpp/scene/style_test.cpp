/*
 * Checks how a shape's style references, its own properties and the theme combine into concrete
 * fills, lines, effects and typefaces. On the main path style_with builds the references,
 * resolve_shape_style picks theme entries, lays the shape's own properties over them and swaps
 * phClr for the reference colour, and resolve_fill_paint or resolve_scene_line turns the outcome
 * into drawable numbers. Effects go another way: resolve_effect_style_reference, then
 * resolve_shape_effects, then resolve_scene_shadow. A result is false on failure, and where
 * success can also mean that there is nothing to draw it wraps an optional, hence double checks
 * such as line && *line. Each test that needs a SceneContext builds its own.
 */
#include "scene/style.h"

#include <gtest/gtest.h>

#include <cmath>

#include "paint_fixtures.h"

namespace kavlo::scene {
namespace style_test {
namespace {

using namespace fixtures;

std::string message_of(const SceneStyleError& e) { return describe_style_reference_error(e); }

// The three default colours differ on purpose: a result in accent1 must have come from the line
// reference, accent2 from the fill reference and accent3 from the effect reference. Several tests
// below rely on these defaults without naming them, so changing one changes their expected values.
pml::ShapeStyle style_with(int ln, int fill_idx, int effect, const std::string& fill_color = scheme("accent2"),
                           const std::string& line_color = scheme("accent1"),
                           const std::string& effect_color = scheme("accent3")) {
  return shape_style(ref("lnRef", ln, line_color), ref("fillRef", fill_idx, fill_color),
                     ref("effectRef", effect, effect_color));
}

// Resolves a fill in a 10 by 10 box and returns its colour. It returns a value, so the fatal
// ASSERT macros cannot be used here; each EXPECT is followed by an early return of a default
// colour to keep the next access valid. The fill must resolve to a solid paint, because std::get
// throws on any other kind.
ColorRgba solid_color(const SceneContext& context, const std::optional<dml::FillChoice>& fill) {
  EXPECT_TRUE(fill);
  if (!fill) return {};
  auto outcome = resolve_fill_paint(context, *fill, 10, 10);
  const auto* painted = std::get_if<Painted>(&outcome);
  EXPECT_TRUE(painted) << outcome.index();
  if (!painted) return {};
  const auto& solid = std::get<SolidPaint>(painted->paint);
  return {solid.red, solid.green, solid.blue, solid.alpha};
}

// Turns 0-255 channels into fractions, so 0xC0 becomes 192 / 255.0. Callers compare with exact
// equality, which holds as long as the resolver arrives at the very same doubles; dividing by
// another constant here would break them.
ColorRgba bytes(int r, int g, int b, int a = 255) { return ColorRgba{r / 255.0, g / 255.0, b / 255.0, a / 255.0}; }

// --- Style references

TEST(StyleReferences, IndexesSelectThemeEntriesOrFail) {
  // Indexes count from 1 and 0 selects nothing. Fill indexes from 1001 up select from the
  // background list after subtracting 1000, so 1003 is reported as background index 3, while 1000
  // itself still counts as an ordinary fill index and is out of range. The case 2, 2, 3 takes the
  // last valid entry of each list.
  SceneContext context = context_for();
  const auto none = shape_properties("");
  struct Case {
    int ln, fill, effect;
    std::string error;  // empty: succeeds
  } cases[] = {
      {0, 0, 0, ""},
      {2, 2, 3, ""},
      {0, 1001, 0, ""},
      {0, 3, 0, "fill style index 3 is outside the 2 available entries"},
      {0, 1000, 0, "fill style index 1000 is outside the 2 available entries"},
      {0, 1003, 0, "background fill style index 3 is outside the 2 available entries"},
      {3, 1, 0, "line style index 3 is outside the 2 available entries"},
      {0, 1, 4, "effect style index 4 is outside the 3 available entries"},
      // the effect reference is looked at first, then fill, then line
      {9, 9, 9, "effect style index 9 is outside the 3 available entries"},
      {9, 9, 0, "fill style index 9 is outside the 2 available entries"},
  };
  for (const auto& c : cases) {
    auto style = style_with(c.ln, c.fill, c.effect);
    auto resolved = resolve_shape_style(context, none, &style, false);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a successful result.
      EXPECT_TRUE(resolved) << c.ln << " " << c.fill << " " << c.effect << ": " << message_of(resolved.error());
    } else {
      // Fatal, because the next lines read error(), which needs a failed result. It ends the whole
      // test, so later cases do not run after such a failure.
      ASSERT_FALSE(resolved) << c.error;
      EXPECT_EQ(message_of(resolved.error()), c.error);
      EXPECT_TRUE(std::holds_alternative<IndexOutOfRange>(resolved.error()));
    }
  }
  // With all indexes 0 the style supplies no fill, line or effect, yet its font collection is
  // still reported. A null style, further down, leaves the font collection unset too, which is how
  // the two situations can be told apart.
  auto idx0 = style_with(0, 0, 0);
  auto empty = resolve_shape_style(context, none, &idx0, false);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->fill);
  EXPECT_FALSE(empty->line);
  EXPECT_FALSE(empty->effect_style);
  EXPECT_EQ(empty->font_collection, dml::FontCollectionIndex::Minor);
  auto unstyled = resolve_shape_style(context, none, nullptr, false);
  ASSERT_TRUE(unstyled);
  EXPECT_FALSE(unstyled->font_collection);
}

TEST(StyleReferences, ThemeStylesTakeTheReferenceColour) {
  SceneContext context = context_for();
  const auto none = shape_properties("");
  auto style = style_with(1, 1, 2);
  auto resolved = resolve_shape_style(context, none, &style, false);
  ASSERT_TRUE(resolved) << message_of(resolved.error());
  EXPECT_EQ(solid_color(context, resolved->fill), bytes(0xC0, 0x50, 0x4D));  // accent2
  ASSERT_TRUE(resolved->line);
  // Line widths at this stage are in EMU, 12700 to the point; resolve_scene_line converts them
  // later.
  EXPECT_EQ(resolved->line->w, 12700u);
  // The outer result says whether resolving succeeded, the inner optional whether there is a
  // stroke at all. Both must hold before the double dereference below.
  auto line = resolve_scene_line(context, *resolved->line, 10, 10);
  ASSERT_TRUE(line && *line);
  EXPECT_EQ((*line)->paint, Paint(SolidPaint{0x4F / 255.0, 0x81 / 255.0, 0xBD / 255.0, 1.0}));  // accent1
  ASSERT_TRUE(resolved->effect_style);

  // Background fill 1001 is the first bgFillStyleLst entry.
  auto background = style_with(0, 1001, 0, scheme("accent6"));
  auto bg = resolve_shape_style(context, none, &background, false);
  ASSERT_TRUE(bg);
  EXPECT_EQ(solid_color(context, bg->fill), bytes(0xF7, 0x96, 0x46));

  // A gradient style: each stop's phClr becomes the reference colour with the
  // stop's own transforms after the reference's.
  auto gradient = style_with(0, 2, 0, scheme("accent1", "<a:lumMod val=\"75000\"/>"));
  auto g = resolve_shape_style(context, none, &gradient, false);
  ASSERT_TRUE(g);
  // The gradient is inspected before it is painted, since the order of the transforms is lost once
  // a colour has been computed. The first stop ends up with the reference's LumMod at position 0
  // and the theme stop's own Tint at position 1.
  const auto& stops = std::get<dml::GradientFill>(*g->fill).stops;
  ASSERT_EQ(stops.size(), 2u);
  ASSERT_EQ(stops[0].color.color->transforms.size(), 2u);
  EXPECT_EQ(stops[0].color.color->transforms[0].kind, dml::ColorTransformKind::LumMod);
  EXPECT_EQ(stops[0].color.color->transforms[1].kind, dml::ColorTransformKind::Tint);
  // The substituted colour is still a scheme colour named accent1, not a computed RGB value:
  // substitution replaces the colour's definition, and the lookup in the colour scheme happens
  // later.
  EXPECT_EQ(std::get<dml::SchemeColor>(stops[1].color.color->value).name, "accent1");
}

// Placeholder substitution edits colours in place and line merging combines theme and shape
// values, so both have to work on copies of theme entries. The indexes 2, 2, 2 together with an
// own dash send fill, line and effect through those steps before the theme is compared with the
// copy taken at the start.
TEST(StyleReferences, ResolvingNeverChangesTheTheme) {
  const dml::theme::Theme theme = theme_from(color_scheme());
  const dml::theme::Theme before = theme;
  SceneContext context = context_for(theme);
  auto style = style_with(2, 2, 2);
  auto own = shape_properties("<a:ln><a:prstDash val=\"sysDot\"/></a:ln>");
  ASSERT_TRUE(resolve_shape_style(context, own, &style, false));
  auto effect_style = resolve_effect_style_reference(context, &style);
  ASSERT_TRUE(effect_style);
  ASSERT_TRUE(resolve_shape_effects(*effect_style, &style, own));
  EXPECT_EQ(theme, before);
}

// --- Placeholder colours

TEST(PlaceholderColors, OwnPhClrTakesTheFillReferenceColour) {
  SceneContext context = context_for();
  auto own = shape_properties("<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>");
  // Fill index 0 selects no theme fill, but the reference still carries its colour, and that
  // colour is what the shape's own phClr takes. The expected bytes are accent2, the fill default
  // of style_with.
  auto style = style_with(0, 0, 0);
  auto resolved = resolve_shape_style(context, own, &style, false);
  ASSERT_TRUE(resolved) << message_of(resolved.error());
  EXPECT_EQ(solid_color(context, resolved->fill), bytes(0xC0, 0x50, 0x4D));

  // Without a style there is no reference colour to take, so resolving fails instead of falling
  // back to some default colour. The error carries the name of the part concerned, here fill.
  auto unstyled = resolve_shape_style(context, own, nullptr, false);
  ASSERT_FALSE(unstyled);
  EXPECT_EQ(unstyled.error(), SceneStyleError(UnresolvedPlaceholderColor{"fill"}));
  EXPECT_EQ(message_of(unstyled.error()), "fill style retains an unresolved phClr placeholder colour");

  // A reference without colour, or whose colour is itself phClr, leaves it unresolved.
  auto colourless = shape_style(ref("lnRef", 0), ref("fillRef", 0), ref("effectRef", 0));
  EXPECT_FALSE(resolve_shape_style(context, own, &colourless, false));
  // Replacing phClr with phClr would leave nothing concrete to look up, so a reference that is
  // itself a placeholder counts as having no colour.
  auto self = style_with(0, 0, 0, scheme("phClr"));
  EXPECT_EQ(resolve_shape_style(context, own, &self, false).error(), SceneStyleError(UnresolvedPlaceholderColor{"fill"}));

  // The line's placeholder takes the line reference colour.
  auto own_line = shape_properties("<a:ln><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>");
  EXPECT_EQ(resolve_shape_style(context, own_line, nullptr, false).error(),
            SceneStyleError(UnresolvedPlaceholderColor{"line"}));
  // The same style resolves the line's placeholder to accent1, not the accent2 that the fill took
  // above: each part uses the colour of its own reference.
  auto lined = resolve_shape_style(context, own_line, &style, false);
  ASSERT_TRUE(lined);
  EXPECT_EQ(std::get<dml::SchemeColor>(std::get<dml::FillColor>(*lined->line->fill).color->value).name, "accent1");
}

TEST(PlaceholderColors, ReferenceTransformsComeBeforeThePlaceholders) {
  SceneContext context = context_for();
  // The placeholder is not const because substitution rewrites it in place; the reference is const
  // and can serve many placeholders.
  dml::ColorChoice placeholder = color("<a:schemeClr " + kA + " val=\"phClr\"><a:lumMod val=\"50000\"/></a:schemeClr>");
  const dml::ColorChoice reference = color("<a:schemeClr " + kA + " val=\"accent1\"><a:alpha val=\"50000\"/></a:schemeClr>");
  // The reference's transforms go in front, so Alpha precedes LumMod. The order matters in
  // general, since colour transforms are applied one after another and each works on the result of
  // the one before.
  ASSERT_TRUE(substitute_placeholder_color(placeholder, &reference, "fill"));
  ASSERT_EQ(placeholder.transforms.size(), 2u);
  EXPECT_EQ(placeholder.transforms[0].kind, dml::ColorTransformKind::Alpha);
  EXPECT_EQ(placeholder.transforms[1].kind, dml::ColorTransformKind::LumMod);
  // accent1 at half alpha, then half lightness: 4F81BD has HSL lightness
  // 0.5255, so 0.2627 gives 254061 (36.5, 64.2, 97.5) with that alpha.
  EXPECT_EQ(*resolve_scene_color(context, placeholder),
            *resolve_scene_color(context, color("<a:srgbClr " + kA + " val=\"254061\"><a:alpha val=\"50000\"/></a:srgbClr>")));

  // Other colours are left alone, whatever the reference.
  dml::ColorChoice plain = color("<a:srgbClr " + kA + " val=\"010203\"/>");
  // A null reference is accepted here because the colour is not phClr. A missing reference is an
  // error only once a placeholder actually needs it.
  ASSERT_TRUE(substitute_placeholder_color(plain, nullptr, "fill"));
  EXPECT_EQ(std::get<dml::RgbColor>(plain.value).rgb, (dml::Rgb{1, 2, 3}));
}

TEST(PlaceholderColors, FillsAreRewrittenWhereTheyCanBeDrawn) {
  const dml::ColorChoice reference = color("<a:srgbClr " + kA + " val=\"00FF00\"/>");
  const std::string ph = scheme("phClr");
  // Labels each stop by what it holds now. Any scheme colour is labelled phClr, which works
  // because the reference in this test is an RGB colour: a scheme colour that is still there can
  // only be an untouched placeholder. The missing colour has to be tested first, before the
  // optional is dereferenced.
  auto stop_names = [](const dml::FillChoice& f) {
    std::vector<std::string> out;
    for (const auto& s : std::get<dml::GradientFill>(f).stops)
      out.push_back(!s.color.color ? "none"
                    : std::holds_alternative<dml::SchemeColor>(s.color.color->value) ? "phClr" : "rgb");
    return out;
  };
  // Stops are rewritten up to the first stop without a colour.
  auto g = fill("<a:gradFill " + kA + "><a:gsLst><a:gs pos=\"0\">" + ph + "</a:gs><a:gs pos=\"1\"/><a:gs pos=\"2\">" +
                ph + "</a:gs></a:gsLst></a:gradFill>");
  // Success is expected even though the third stop still holds phClr, because the walk ends at the
  // second stop, which has no colour. A leftover placeholder after a successful call is therefore
  // possible.
  ASSERT_TRUE(substitute_placeholder_colors_in_fill(g, &reference, "fill"));
  EXPECT_EQ(stop_names(g), (std::vector<std::string>{"rgb", "none", "phClr"}));
  // A gradient that cannot be drawn (a flipped one) keeps its placeholders,
  // and does not fail.
  auto flipped = fill("<a:gradFill " + kA + " flip=\"x\"><a:gsLst><a:gs pos=\"0\">" + ph + "</a:gs></a:gsLst></a:gradFill>");
  // The reference is null on purpose: had the stop been visited, the call would have failed, so
  // success shows that the gradient was skipped.
  ASSERT_TRUE(substitute_placeholder_colors_in_fill(flipped, nullptr, "fill"));
  EXPECT_EQ(stop_names(flipped), (std::vector<std::string>{"phClr"}));
  // Gradients over a tile rectangle and path gradients with any focus are
  // drawn, so their placeholders are rewritten.
  for (const std::string& tail :
       {std::string("<a:tileRect/>"), std::string("<a:path/>"),
        std::string("<a:path path=\"circle\"><a:fillToRect l=\"50000\" t=\"-80000\" r=\"50000\" b=\"180000\"/></a:path>")}) {
    // In the last tail the focus lies outside the shape: a top inset of -80% puts the edge at
    // -80%, and a bottom inset of 180% puts it at 100% - 180% = -80% as well, so the focus is a
    // point above the shape at half its width. Its placeholders must be rewritten all the same.
    const std::string xml = "<a:gradFill " + kA + "><a:gsLst><a:gs pos=\"0\">" + ph + "</a:gs></a:gsLst>" + tail + "</a:gradFill>";
    auto rewritten = fill(xml);
    ASSERT_TRUE(substitute_placeholder_colors_in_fill(rewritten, &reference, "fill")) << xml;
    EXPECT_EQ(stop_names(rewritten), (std::vector<std::string>{"rgb"})) << xml;
  }
  // Patterns: the foreground fails first.
  auto pattern = fill("<a:pattFill " + kA + " prst=\"pct5\"><a:fgClr>" + ph + "</a:fgClr><a:bgClr>" + ph +
                      "</a:bgClr></a:pattFill>");
  // The label passed in, line, comes back in the error, so the caller decides which part gets
  // named. With no reference to copy from, the pattern keeps its placeholders and can be used
  // again for the successful call below.
  EXPECT_EQ(substitute_placeholder_colors_in_fill(pattern, nullptr, "line").error(),
            SceneStyleError(UnresolvedPlaceholderColor{"line"}));
  ASSERT_TRUE(substitute_placeholder_colors_in_fill(pattern, &reference, "line"));
  // The background colour is checked because it comes second: rewriting must go on after the
  // foreground.
  EXPECT_TRUE(std::holds_alternative<dml::RgbColor>(std::get<dml::PatternFill>(pattern).bg->color->value));
}

TEST(PlaceholderColors, UnrotatedGradientsAreKeptForTheBackground) {
  SceneContext context = context_for();
  auto own = shape_properties("<a:gradFill rotWithShape=\"0\"><a:gsLst><a:gs pos=\"0\">" + scheme("phClr") +
                              "</a:gs></a:gsLst></a:gradFill>");
  // The last argument, true, asks for a gradient with rotWithShape 0 to be kept as it is, so its
  // phClr survives and the missing style is no error. The same input with false, at the end of the
  // test, goes through normal substitution and fails.
  auto kept = resolve_shape_style(context, own, nullptr, true);
  ASSERT_TRUE(kept) << message_of(kept.error());
  EXPECT_EQ(std::get<dml::SchemeColor>(std::get<dml::GradientFill>(*kept->fill).stops[0].color.color->value).name,
            "phClr");
  EXPECT_EQ(resolve_shape_style(context, own, nullptr, false).error(),
            SceneStyleError(UnresolvedPlaceholderColor{"fill"}));
}

// --- Lines

TEST(Lines, OwnLineMergesOverTheThemeLine) {
  SceneContext context = context_for();
  auto own = shape_properties("<a:ln cap=\"sq\"/>");
  auto style = style_with(1, 0, 0);
  auto resolved = resolve_shape_style(context, own, &style, false);
  ASSERT_TRUE(resolved);
  auto stroked = resolve_scene_line(context, *resolved->line, 10, 10);
  ASSERT_TRUE(stroked && *stroked);
  EXPECT_EQ((*stroked)->width, 1.0);
  EXPECT_EQ((*stroked)->cap, 2);
  EXPECT_EQ((*stroked)->dash, (std::vector<double>{4, 3}));

  // Parts the override has replace the base's whole; the rest stay.
  const auto base = line("<a:ln " + kA + " w=\"25400\" cap=\"rnd\" algn=\"ctr\"><a:solidFill><a:srgbClr val=\"FF0000\"/>"
                         "</a:solidFill><a:prstDash val=\"dot\"/><a:bevel/><a:headEnd type=\"arrow\" w=\"lg\"/>"
                         "<a:tailEnd type=\"oval\"/></a:ln>");
  // The override leaves out cap, fill, join and tail end, so those four must come from the base,
  // while width, dash and head end are replaced.
  const auto over = line("<a:ln " + kA + " w=\"12700\"><a:custDash><a:ds d=\"100000\" sp=\"50000\"/></a:custDash>"
                         "<a:headEnd type=\"stealth\"/></a:ln>");
  auto merged = merge_line_properties(base, over);
  EXPECT_EQ(merged.w, 12700u);
  EXPECT_EQ(merged.cap, dml::LineCap::Rnd);
  EXPECT_EQ(merged.fill, base.fill);
  EXPECT_TRUE(std::holds_alternative<dml::CustomDash>(*merged.dash));
  EXPECT_EQ(merged.join, base.join);
  EXPECT_EQ(merged.head_end->type, dml::LineEndType::Stealth);
  // The base head end had w set to lg and the override gives only a type. A field-by-field merge
  // would have kept lg.
  EXPECT_FALSE(merged.head_end->w);  // replaced whole, not merged
  EXPECT_EQ(merged.tail_end, base.tail_end);
  EXPECT_EQ(merged.attributes, base.attributes);

  // Connectors: the same merge through resolve_effective_line.
  auto effective = resolve_effective_line(context, &style, &over, false);
  ASSERT_TRUE(effective && *effective);
  EXPECT_EQ((*effective)->w, 12700u);
  EXPECT_TRUE((*effective)->fill);
  // With neither a style nor an own line the call succeeds with an empty optional: having no line
  // is a normal outcome, unlike the bad index below.
  auto without = resolve_effective_line(context, nullptr, nullptr, false);
  ASSERT_TRUE(without);
  EXPECT_FALSE(*without);
  auto bad = style_with(5, 0, 0);
  EXPECT_EQ(message_of(resolve_effective_line(context, &bad, nullptr, false).error()),
            "line style index 5 is outside the 2 available entries");
}

TEST(Lines, SceneLineWidthCapJoinAndDashes) {
  SceneContext context = context_for();
  const std::string red = "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>";
  // Cap codes are 0 flat, 1 round, 2 square; join codes are 0 miter, 1 round, 2 bevel; 0 is also
  // used when the attribute or element is absent. Width is in points, 25400 / 12700 = 2, and a
  // line without w gets 1. Dash lengths are multiples of the width: d 300000 is 300%, so at width
  // 2 it gives 6, and its gap of 100% gives 2. A solid preset and an empty custom dash both yield
  // no dash array.
  struct Case {
    std::string xml;
    double width;
    int cap, join;
    std::optional<std::vector<double>> dash;
  } cases[] = {
      {"<a:ln " + kA + ">" + red + "</a:ln>", 1, 0, 0, std::nullopt},
      {"<a:ln " + kA + " w=\"25400\" cap=\"rnd\">" + red + "<a:round/></a:ln>", 2, 1, 1, std::nullopt},
      {"<a:ln " + kA + " cap=\"flat\">" + red + "<a:bevel/></a:ln>", 1, 0, 2, std::nullopt},
      {"<a:ln " + kA + " cap=\"sq\">" + red + "<a:miter lim=\"800000\"/></a:ln>", 1, 2, 0, std::nullopt},
      {"<a:ln " + kA + " w=\"25400\">" + red + "<a:prstDash val=\"solid\"/></a:ln>", 2, 0, 0, std::nullopt},
      {"<a:ln " + kA + " w=\"25400\">" + red + "<a:custDash><a:ds d=\"300000\" sp=\"100000\"/></a:custDash></a:ln>", 2,
       0, 0, std::vector<double>{6, 2}},
      {"<a:ln " + kA + " w=\"25400\">" + red + "<a:custDash/></a:ln>", 2, 0, 0, std::nullopt},
      {"<a:ln " + kA + " w=\"25400\">" + red + "<a:prstDash val=\"lgDashDotDot\"/></a:ln>", 2, 0, 0,
       std::vector<double>{16, 6, 2, 6, 2, 6}},
      {"<a:ln " + kA + " w=\"6350\">" + red + "<a:prstDash val=\"sysDashDotDot\"/></a:ln>", 0.5, 0, 0,
       std::vector<double>{1.5, 0.5, 0.5, 0.5, 0.5, 0.5}},
      {"<a:ln " + kA + ">" + red + "<a:prstDash val=\"sysDot\"/></a:ln>", 1, 0, 0, std::vector<double>{1, 1}},
  };
  for (const auto& c : cases) {
    auto scene_line = resolve_scene_line(context, line(c.xml), 10, 10);
    ASSERT_TRUE(scene_line && *scene_line) << c.xml;
    const SceneLine& l = **scene_line;
    EXPECT_EQ(l.width, c.width) << c.xml;
    EXPECT_EQ(l.cap, c.cap) << c.xml;
    EXPECT_EQ(l.join, c.join) << c.xml;
    EXPECT_EQ(l.dash, c.dash) << c.xml;
    EXPECT_EQ(l.paint, Paint(SolidPaint{1, 0, 0, 1})) << c.xml;
  }
}

// Separates a line with nothing to paint from one that cannot be resolved. A missing fill, noFill,
// a solid fill without colour and a flipped gradient all succeed with an empty optional, so the
// caller simply draws no stroke.
TEST(Lines, LinesWithoutDrawableFillAreNotStroked) {
  SceneContext context = context_for();
  for (const std::string& xml : {"<a:ln " + kA + " w=\"12700\"/>", "<a:ln " + kA + "><a:noFill/></a:ln>",
                                 "<a:ln " + kA + "><a:solidFill/></a:ln>",
                                 "<a:ln " + kA + "><a:gradFill flip=\"x\"><a:gsLst/></a:gradFill></a:ln>"}) {
    auto scene_line = resolve_scene_line(context, line(xml), 10, 10);
    ASSERT_TRUE(scene_line) << xml;
    EXPECT_FALSE(*scene_line) << xml;
  }
  // A colour that is present but has no concrete value is an error, not an unpainted line;
  // dropping it quietly would hide the problem from the caller.
  auto failed = resolve_scene_line(context, line("<a:ln " + kA + "><a:solidFill><a:prstClr val=\"teal\"/></a:solidFill></a:ln>"), 1, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(message_of(failed.error()),
            "cannot resolve colour to a concrete value: no concrete colour is available for: teal");
}

TEST(Lines, LineEndsPackIntoClasses) {
  // In the size classes sm is 0, an omitted size is 1 and lg is 2. The last number tells the end
  // types apart, 4 for arrow and 2 for diamond. The arrow gives no sizes and so packs as 1, 1, 4.
  auto ends = pack_line_ends(line("<a:ln " + kA + "><a:headEnd type=\"arrow\"/><a:tailEnd type=\"diamond\" w=\"sm\" len=\"lg\"/></a:ln>"));
  EXPECT_EQ(ends.first, (LineEnd{1, 1, 4}));
  EXPECT_EQ(ends.second, (LineEnd{0, 2, 2}));
  // Type none wins over the width given with it, and an absent tail end is packed the same way, so
  // consumers need to check just width_class against kNone.
  auto none = pack_line_ends(line("<a:ln " + kA + "><a:headEnd type=\"none\" w=\"lg\"/></a:ln>"));
  EXPECT_EQ(none.first.width_class, LineEnd::kNone);
  EXPECT_EQ(none.second.width_class, LineEnd::kNone);
}

// --- Effects and shadows

TEST(Effects, OwnListWinsAndThemeShadowTakesTheEffectColour) {
  SceneContext context = context_for();
  auto style = style_with(0, 0, 2);
  auto none = shape_properties("");
  auto effect_style = resolve_effect_style_reference(context, &style);
  ASSERT_TRUE(effect_style && *effect_style);
  auto effects = resolve_shape_effects(*effect_style, &style, none);
  ASSERT_TRUE(effects && *effects) << message_of(effects.error());
  // Refers into effects, which has to stay alive while shadow is used, down to the copy made for
  // the colourless case.
  const auto& shadow = *(*effects)->outer_shadow;
  auto scene_shadow = resolve_scene_shadow(context, shadow);
  ASSERT_TRUE(scene_shadow);
  // accent3 9BBB59 with the theme's 40% alpha.
  EXPECT_EQ(scene_shadow->color.alpha, 102 / 255.0);
  // Offsets are compared with a tolerance because they come from a sine and cosine of the
  // direction, which seldom give an exact zero.
  EXPECT_NEAR(scene_shadow->dx, 0, 1e-12);
  EXPECT_NEAR(scene_shadow->dy, 3, 1e-12);
  EXPECT_EQ(scene_shadow->blur_radius, 4);

  // The shape's own list replaces the theme's.
  auto own = shape_properties("<a:effectLst><a:outerShdw dist=\"12700\" dir=\"10800000\"><a:srgbClr val=\"0000FF\"/>"
                              "</a:outerShdw></a:effectLst>");
  auto own_effects = resolve_shape_effects(*effect_style, &style, own);
  ASSERT_TRUE(own_effects && *own_effects);
  auto own_shadow = resolve_scene_shadow(context, *(*own_effects)->outer_shadow);
  ASSERT_TRUE(own_shadow);
  EXPECT_EQ(own_shadow->color, (ColorRgba{0, 0, 1, 1}));
  // Direction is in 60000ths of a degree, so 10800000 is 180 degrees. A distance of 12700 EMU is 1
  // point, which points left: dx is -1 and dy is 0.
  EXPECT_NEAR(own_shadow->dx, -1, 1e-12);
  EXPECT_NEAR(own_shadow->dy, 0, 1e-12);
  EXPECT_EQ(own_shadow->blur_radius, 0);

  // A shadow without a colour is opaque black.
  dml::OuterShadow colourless = shadow;
  // Works on a copy, so removing the colour does not touch the effect list that shadow refers to.
  colourless.color.reset();
  EXPECT_EQ(resolve_scene_shadow(context, colourless)->color, (ColorRgba{0, 0, 0, 1}));

  // Without p:style the theme shadow's phClr has no colour to take.
  auto unstyled = resolve_shape_effects(*effect_style, nullptr, none);
  EXPECT_EQ(unstyled.error(), SceneStyleError(UnresolvedPlaceholderColor{"effect"}));
  auto empty = resolve_shape_effects(std::nullopt, nullptr, none);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
}

// An effect graph is never turned into a shadow. Without phClr it yields no effects, and with
// phClr it is an error, since placeholders inside a graph are not substituted even when a
// reference colour exists.
TEST(Effects, EffectGraphsAreNotDrawn) {
  SceneContext context = context_for();
  auto style = style_with(0, 0, 3);
  auto theme_dag = resolve_effect_style_reference(context, &style);
  // Selecting the style with the graph succeeds; the failure comes later, when
  // resolve_shape_effects looks at its content.
  ASSERT_TRUE(theme_dag && *theme_dag);
  auto none = shape_properties("");
  // The theme style's graph uses phClr: an error even with a reference colour.
  EXPECT_EQ(resolve_shape_effects(*theme_dag, &style, none).error(), SceneStyleError(UnresolvedPlaceholderColor{"effect"}));

  // A graph without phClr in the theme style: no effects, though the style also has a list.
  auto formats = format_scheme();
  // The searched text must occur in the fixture exactly as written. If find returned npos, replace
  // would throw std::out_of_range, so a change to the effect style in the fixture has to be
  // repeated here.
  formats.replace(formats.find("<a:effectDag><a:outerShdw><a:schemeClr val=\"phClr\"/>"),
                  std::string("<a:effectDag><a:outerShdw><a:schemeClr val=\"phClr\"/>").size(),
                  "<a:effectDag><a:outerShdw><a:srgbClr val=\"000000\"/>");
  formats.replace(formats.find("</a:effectDag></a:effectStyle>"), std::string("</a:effectDag></a:effectStyle>").size(),
                  "</a:effectDag><a:effectLst><a:outerShdw dist=\"12700\"><a:srgbClr val=\"000000\"/></a:outerShdw>"
                  "</a:effectLst></a:effectStyle>");
  const auto theme = theme_from(color_scheme(), formats);
  SceneContext plain_context = context_for(theme);
  auto plain_dag = resolve_effect_style_reference(plain_context, &style);
  ASSERT_TRUE(plain_dag && *plain_dag);
  // Confirms that the inserted list really was parsed. Otherwise the empty outcome below would
  // prove nothing about the graph taking precedence over the list.
  EXPECT_TRUE((*plain_dag)->effect_list);
  auto quiet = resolve_shape_effects(*plain_dag, &style, none);
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(*quiet);

  // A graph in the shape's own properties: no effects, or an error with phClr.
  auto own_dag = shape_properties("<a:effectDag><a:outerShdw><a:srgbClr val=\"000000\"/></a:outerShdw></a:effectDag>");
  auto own_quiet = resolve_shape_effects(*plain_dag, &style, own_dag);
  ASSERT_TRUE(own_quiet);
  EXPECT_FALSE(*own_quiet);
  auto own_ph = shape_properties("<a:effectDag><a:glow>" + scheme("phClr") + "</a:glow></a:effectDag>");
  EXPECT_EQ(resolve_shape_effects(std::nullopt, &style, own_ph).error(),
            SceneStyleError(UnresolvedPlaceholderColor{"effect"}));

  // Unmodelled effects of a list that use phClr are errors too.
  auto glow = shape_properties("<a:effectLst><a:glow rad=\"1\">" + scheme("phClr") + "</a:glow></a:effectLst>");
  EXPECT_EQ(resolve_shape_effects(std::nullopt, &style, glow).error(),
            SceneStyleError(UnresolvedPlaceholderColor{"effect"}));
  auto glow_plain = shape_properties("<a:effectLst><a:glow rad=\"1\">" + scheme("accent1") + "</a:glow></a:effectLst>");
  // The control case: the same glow with accent1 is accepted, so the error above is caused by
  // phClr and not by the glow itself.
  EXPECT_TRUE(resolve_shape_effects(std::nullopt, &style, glow_plain));
}

// The search works on raw XML text and resolves namespaces itself. An undeclared prefix a is taken
// as DrawingML, while a prefix bound to another namespace, an undeclared b or a name without any
// namespace is not. phClr counts as the value of schemeClr, not of srgbClr. Scanning stops where
// the markup breaks: a use before that point is found, whereas one after a mismatched closing tag
// is not.
TEST(Effects, PlaceholderUseIsFoundInDrawingMlOnly) {
  struct Case {
    std::string text;
    bool expected;
  } cases[] = {
      {"<a:glow><a:schemeClr val=\"phClr\"/></a:glow>", true},  // a undeclared: taken as DrawingML
      {"<x:glow xmlns:x=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><x:schemeClr val=\"phClr\"/></x:glow>", true},
      {"<glow xmlns=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><schemeClr val=\"phClr\"/></glow>", true},
      {"<a:glow xmlns:a=\"urn:other\"><a:schemeClr val=\"phClr\"/></a:glow>", false},
      {"<b:glow><b:schemeClr val=\"phClr\"/></b:glow>", false},
      {"<glow><schemeClr val=\"phClr\"/></glow>", false},
      {"<a:glow><a:schemeClr val=\"accent1\"/></a:glow>", false},
      {"<a:glow><a:schemeClr val=\"phClr\"/>", true},  // found before the text breaks off
      {"<a:glow><a:srgbClr val=\"phClr\"></a:glow><a:schemeClr val=\"phClr\"/>", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(find_placeholder_color_use(c.text), c.expected) << c.text;
}

// --- Theme fonts

TEST(ThemeTypefaces, TokensNameTheFontScheme) {
  // A token must match in full and in lower case; +MJ-LT, +mj-ltx and +mj-xx come back unchanged,
  // just like an ordinary typeface name such as Calibri. In a token, mj selects the major font and
  // mn the minor one, and the suffix lt, ea or cs selects the script.
  const auto& theme = test_theme();
  struct Case {
    std::string_view name, expected;
  } cases[] = {
      {"+mj-lt", "Major Latin"}, {"+mn-lt", "Minor Latin"}, {"+mj-ea", "Major EA"}, {"+mn-ea", ""},
      {"+mj-cs", "Major CS"},    {"+mn-cs", "Minor CS"},    {"+MJ-LT", "+MJ-LT"},   {"+mj-ltx", "+mj-ltx"},
      {"+mj-xx", "+mj-xx"},      {"Calibri", "Calibri"},    {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_theme_typeface(theme, c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace style_test
}  // namespace kavlo::scene
