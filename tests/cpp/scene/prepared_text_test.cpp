/*
 * Checks how the text of a shape, together with the styles it inherits, becomes a PreparedTextBody
 * with concrete values. Small helpers write XML fragments, typed_tree reads them into the model,
 * and a Page holds the master, layout, theme, link targets and cache that go into
 * prepare_shape_text. A test first sets up the Page, then prepares a shape, then looks at the
 * returned body and at the diagnostics gathered in the Page. Table tests that need a Page build a
 * new one per case, so cached levels and messages do not carry over from one case to the next.
 */
#include "scene/prepared_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "opc/names.h"
#include "opc/relationships.h"
#include "paint_fixtures.h"
#include "pml/parts/slide_part.h"
#include "typed_tree.h"

namespace kavlo::scene {
namespace prepared_text_test {
namespace {

using test_support::typed_tree;

// The group itself takes id 1, which is why the shapes placed inside use other ids: 2 on the
// master, 3 on the layout and 9 by default.
std::string tree_xml(const std::string& children) {
  return "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/>" +
         children + "</p:spTree>";
}

// A p:sp: p:ph attributes (empty: no p:ph; " ": a p:ph without attributes),
// the a:bodyPr attributes and children, the a:lstStyle content, the
// paragraphs and the p:style content (empty: none).
struct Sp {
  std::string ph = "";
  // Spliced straight behind the element name, so a value that is not empty has to bring its own
  // leading space, as in " anchor=\"ctr\"". The same holds for the attributes passed to level.
  std::string body_attributes = "";
  std::string body_children = "";
  std::string list_style = "";
  // The default has one run, so that a test which does not care about the text still finds a run
  // to read a style from.
  std::string paragraphs = "<a:p><a:r><a:t>x</a:t></a:r></a:p>";
  std::string style = "";
};

// The a:bodyPr and a:lstStyle elements are written even when their content is empty. The shape
// thus has a text body in every case, which list_style and Page::prepare rely on when they
// dereference it unchecked.
std::string sp_xml(const Sp& s, int id = 9) {
  std::string out = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s\"/><p:cNvSpPr/><p:nvPr>" +
                    (s.ph.empty() ? "" : "<p:ph" + s.ph + "/>") + "</p:nvPr></p:nvSpPr><p:spPr/>";
  // The style element has to stand between p:spPr and p:txBody, the order the schema fixes for
  // p:sp. With no content it is left out altogether, so the shape then has no style colour rather
  // than an empty one.
  if (!s.style.empty()) out += "<p:style>" + s.style + "</p:style>";
  return out + "<p:txBody><a:bodyPr" + s.body_attributes + ">" + s.body_children + "</a:bodyPr><a:lstStyle>" +
         s.list_style + "</a:lstStyle>" + s.paragraphs + "</p:txBody></p:sp>";
}

// One list-style level (n 0 for a:defPPr) with paragraph attributes and
// a:defRPr attributes and children.
std::string level(int n, const std::string& attributes, const std::string& run_attributes = "",
                  const std::string& run_children = "") {
  // Element names count from one while the lvl attribute of a paragraph counts from zero: level(1)
  // serves paragraphs with no lvl, and level(2) writes a:lvl2pPr, which serves lvl="1".
  const std::string name = n == 0 ? "a:defPPr" : "a:lvl" + std::to_string(n) + "pPr";
  std::string run;
  // With neither attributes nor children there is no a:defRPr at all, so the level states
  // paragraph properties alone.
  if (!run_attributes.empty() || !run_children.empty())
    run = "<a:defRPr" + run_attributes + (run_children.empty() ? "/>" : ">" + run_children + "</a:defRPr>");
  return "<" + name + attributes + ">" + run + "</" + name + ">";
}

// Obtains a list style by reading a complete throwaway shape, so that tests get the same model the
// reader makes for real shapes. The result is a copy, because the tree it comes from ends with
// this function.
dml::text::ListStyle list_style(const std::string& levels) {
  const pml::GroupShape tree = typed_tree(tree_xml(sp_xml(Sp{.list_style = levels})));
  return **tree.children.at(0).get<pml::ShapeElement>()->text_body->get().list_style;
}

// In the theme of the fixtures this colour resolves to C0504D, the value the tests expect as
// rgb(0xC0, 0x50, 0x4D).
const std::string kSolidAccent2 = "<a:solidFill><a:schemeClr val=\"accent2\"/></a:solidFill>";

// The page around the shape under test, and the shape itself.
struct Page {
  pml::SlidePart master;
  pml::SlidePart layout;
  // While this is empty the context gets a null pointer, which stands for a presentation without a
  // default text style.
  std::optional<dml::text::ListStyle> default_style;
  HyperlinkTargets targets;
  // Held as a pointer so that a test can set it to null, which leaves scheme colours without a
  // value and makes their resolution fail.
  const dml::theme::Theme* theme = &fixtures::test_theme();
  pml::GroupShape slide_tree = typed_tree(tree_xml(""));
  // Shared by the prepare calls made on one Page. The tests set theme, master, layout and default
  // style before the first call and take a new Page when they need other sources, so an entry is
  // not reused under changed styles.
  TextLevelCache cache;
  // Messages add up over the calls on one Page, as nothing clears them. A test that compares the
  // whole list has to count what earlier calls added.
  std::vector<std::string> diagnostics;
  PartContentTypes parts;

  // Both parts start with a valid tree that holds no shapes, so a test replaces just the tree it
  // needs and a placeholder lookup in the other one finds no match.
  Page() {
    master.part_kind = pml::SlidePartKind::Master;
    layout.part_kind = pml::SlidePartKind::Layout;
    master.common_data.shape_tree = typed_tree(tree_xml(""));
    layout.common_data.shape_tree = typed_tree(tree_xml(""));
  }

  // Built anew in prepare, so that changes a test made to the theme or the default style since
  // construction take effect. The context points into this Page and must not outlive it.
  SceneContext context() const {
    SceneContext c;
    c.theme = theme;
    c.layout = source_page(layout);
    c.master = source_page(master);
    c.default_text_style = default_style ? &*default_style : nullptr;
    return c;
  }

  // Replaces the three styles together. An empty string gives a style that is present but states
  // no level, which differs from a master without text styles, the state before this call.
  void set_master_styles(const std::string& title, const std::string& body, const std::string& other) {
    pml::TextStyles styles;
    styles.title_style = list_style(title);
    styles.body_style = list_style(body);
    styles.other_style = list_style(other);
    master.text_styles = std::move(styles);
  }

  // Prepares the first shape of a slide tree holding `shape`.
  PrepareResult<PreparedTextBody> prepare(const Sp& shape, SourceTree scope = SourceTree::Slide) {
    // The tree is stored in the Page before a reference into it is taken, and it stays there after
    // the return, so a test can compare the result with its source. The next call replaces the
    // tree and ends references into the former one.
    slide_tree = typed_tree(tree_xml(sp_xml(shape)));
    const auto& element = *slide_tree.children.at(0).get<pml::ShapeElement>();
    const SceneContext c = context();
    return prepare_shape_text(c, cache, element, element.text_body->get().paragraphs, scope, targets, diagnostics,
                              &parts);
  }

  // For shapes that should prepare without an error. On failure it records the described error and
  // hands back an empty body, so the test runs on; a test that expects an error calls prepare
  // instead.
  PreparedTextBody prepared(const Sp& shape, SourceTree scope = SourceTree::Slide) {
    auto body = prepare(shape, scope);
    EXPECT_TRUE(body) << (body ? "" : describe_style_reference_error(body.error()));
    return body ? *body : PreparedTextBody{};
  }
};

// A missing run is answered with a shared empty one, so callers need no null check and read
// default values. Otherwise the reference points into the body. Where the body is a temporary, the
// result has to be used within the same expression, as in
// solid(first_style(page.prepared(...)).paint), where solid returns a copy.
const PreparedRun& first_run(const PreparedTextBody& body) {
  static const PreparedRun kNone;
  if (body.paragraphs.empty() || body.paragraphs[0].items.empty()) return kNone;
  const auto* run = std::get_if<PreparedRun>(&body.paragraphs[0].items[0]);
  return run ? *run : kNone;
}

const RunStyle& first_style(const PreparedTextBody& body) { return first_run(body).style; }

// The run properties come first among the arguments because they are stated more often, but in the
// XML the paragraph properties have to precede the run.
std::string paragraph_with_run(const std::string& run_properties, const std::string& paragraph_properties = "") {
  return "<a:p>" + paragraph_properties + "<a:r>" + run_properties + "<a:t>x</a:t></a:r></a:p>";
}

// Gives no value both for absent paint and for paint of another kind such as a gradient, so
// comparing with a colour fails in either case.
std::optional<SolidPaint> solid(const std::optional<Paint>& paint) {
  if (!paint) return std::nullopt;
  const auto* s = std::get_if<SolidPaint>(&*paint);
  return s ? std::optional(*s) : std::nullopt;
}

// Prepared colours run from 0 to 1, so a byte is divided by 255: 0xC0 is 192 and becomes about
// 0.753. The alpha is fully opaque.
SolidPaint rgb(int r, int g, int b) { return SolidPaint{r / 255.0, g / 255.0, b / 255.0, 1.0}; }

// ---------------------------------------------------------------------------
// Body properties

TEST(PreparedTextBody, BodyPropertiesCascadeFromMasterThroughLayoutToShape) {
  struct Case {
    std::string name;
    std::string master_body;  // a:bodyPr attributes and children, separated by '|'
    std::string layout_body;
    std::string own_body;
    // In points and in the order left, top, right, bottom, the order of the comparisons below.
    double insets[4];
    bool wrap;
    std::uint8_t anchor;
    std::uint8_t vertical;
    AutofitMode autofit;
    bool first_last;
  };
  // Each property cascades by itself. In the case with master insets the layout replaces just the
  // left one: 127000 EMU / 12700 gives 10 points, while top 0, right 1 and bottom 2 still come
  // from the master. With nothing stated the insets are 7.2 and 3.6 points, that is 91440 and
  // 45720 EMU. The numbers for anchor and vertical mode are codes that the dump also prints, so
  // renumbering them shows here.
  const std::vector<Case> cases = {
      {"nothing stated", "|", "|", "|", {7.2, 3.6, 7.2, 3.6}, true, 0, 0, AutofitMode::None, false},
      {"layout anchor", "|", " anchor=\"ctr\"|", "|", {7.2, 3.6, 7.2, 3.6}, true, 1, 0, AutofitMode::None, false},
      {"own anchor beats layout", "|", " anchor=\"ctr\"|", " anchor=\"b\"|", {7.2, 3.6, 7.2, 3.6}, true, 2, 0,
       AutofitMode::None, false},
      {"master insets, layout one inset", " lIns=\"0\" tIns=\"0\" rIns=\"12700\" bIns=\"25400\"|", " lIns=\"127000\"|",
       "|", {10, 0, 1, 2}, true, 0, 0, AutofitMode::None, false},
      {"master shape autofit, slide none", "|<a:spAutoFit/>", "|", "|<a:noAutofit/>", {7.2, 3.6, 7.2, 3.6}, true, 0,
       0, AutofitMode::None, false},
      {"layout shape autofit inherited", "|", "|<a:spAutoFit/>", "|", {7.2, 3.6, 7.2, 3.6}, true, 0, 0,
       AutofitMode::Shape, false},
      {"wrap none, first/last spacing", " wrap=\"square\"|", "|", " wrap=\"none\" spcFirstLastPara=\"1\"|",
       {7.2, 3.6, 7.2, 3.6}, false, 0, 0, AutofitMode::None, true},
      {"east Asian vertical", "|", "|", " vert=\"eaVert\"|", {7.2, 3.6, 7.2, 3.6}, true, 0, 3, AutofitMode::None,
       false},
      {"WordArt vertical", "|", "|", " vert=\"wordArtVert\"|", {7.2, 3.6, 7.2, 3.6}, true, 0, 5, AutofitMode::None,
       false},
      {"Mongolian vertical", "|", "|", " vert=\"mongolianVert\"|", {7.2, 3.6, 7.2, 3.6}, true, 0, 4,
       AutofitMode::None, false},
      {"right-to-left WordArt", " vert=\"vert\"|", "|", " vert=\"wordArtVertRtl\" anchor=\"dist\"|",
       {7.2, 3.6, 7.2, 3.6}, true, 4, 6, AutofitMode::None, false},
  };
  // Each body text needs its bar. Without one, find returns npos, and since npos + 1 wraps to 0
  // both halves would be the whole text. Either half may be empty, as in "|".
  auto split = [](const std::string& s) {
    const auto bar = s.find('|');
    return std::pair{s.substr(0, bar), s.substr(bar + 1)};
  };
  for (const auto& c : cases) {
    Page page;
    const auto [ma, mc] = split(c.master_body);
    const auto [la, lc] = split(c.layout_body);
    const auto [oa, oc] = split(c.own_body);
    // The shapes on master, layout and slide share type and idx, which is what links them into one
    // chain. If one of these differed, the cascade could stop at that step and the inherited
    // values would be missing.
    page.master.common_data.shape_tree =
        typed_tree(tree_xml(sp_xml(Sp{.ph = " type=\"body\" idx=\"1\"", .body_attributes = ma, .body_children = mc}, 2)));
    page.layout.common_data.shape_tree =
        typed_tree(tree_xml(sp_xml(Sp{.ph = " type=\"body\" idx=\"1\"", .body_attributes = la, .body_children = lc}, 3)));
    const PreparedTextBody body =
        page.prepared(Sp{.ph = " type=\"body\" idx=\"1\"", .body_attributes = oa, .body_children = oc});
    EXPECT_DOUBLE_EQ(body.inset_left, c.insets[0]) << c.name;
    EXPECT_DOUBLE_EQ(body.inset_top, c.insets[1]) << c.name;
    EXPECT_DOUBLE_EQ(body.inset_right, c.insets[2]) << c.name;
    EXPECT_DOUBLE_EQ(body.inset_bottom, c.insets[3]) << c.name;
    EXPECT_EQ(body.wrap, c.wrap) << c.name;
    EXPECT_EQ(body.anchor, c.anchor) << c.name;
    EXPECT_EQ(body.vertical_mode, c.vertical) << c.name;
    EXPECT_EQ(body.autofit_mode, c.autofit) << c.name;
    EXPECT_EQ(body.first_last_spacing, c.first_last) << c.name;
  }
}

TEST(PreparedTextBody, ShapeOutsideAnyPlaceholderTakesNoPlaceholderBodyProperties) {
  Page page;
  // The layout does hold a centred placeholder, so an anchor of 0 below shows that the lookup
  // passed it over, and not that there was nothing to find.
  page.layout.common_data.shape_tree =
      typed_tree(tree_xml(sp_xml(Sp{.ph = " type=\"body\" idx=\"1\"", .body_attributes = " anchor=\"ctr\""}, 3)));
  EXPECT_EQ(page.prepared(Sp{}).anchor, 0);
  // A slide placeholder whose layout has no match takes nothing either.
  EXPECT_EQ(page.prepared(Sp{.ph = " type=\"title\""}).anchor, 0);
}

TEST(PreparedTextBody, NormalAutofitPercentages) {
  struct Case {
    std::string autofit;
    AutofitMode mode;
    double scale;
    std::optional<double> reduction;
  };
  // Percentages are in thousandths of a percent: 62500 / 100000 gives 0.625. The mode depends on
  // the font scale alone. A line spacing reduction without a scale is still kept, with 10000
  // giving 0.1, but the mode stays NormalWithoutScale.
  const std::vector<Case> cases = {
      {"<a:normAutofit fontScale=\"62500\" lnSpcReduction=\"20000\"/>", AutofitMode::NormalWithScale, 0.625, 0.2},
      {"<a:normAutofit/>", AutofitMode::NormalWithoutScale, 1, std::nullopt},
      {"<a:normAutofit fontScale=\"92000\"/>", AutofitMode::NormalWithScale, 0.92, std::nullopt},
      {"<a:normAutofit lnSpcReduction=\"10000\"/>", AutofitMode::NormalWithoutScale, 1, 0.1},
      // A percent sign is no plain decimal number: the value counts as absent.
      {"<a:normAutofit fontScale=\"62.5%\" lnSpcReduction=\"20%\"/>", AutofitMode::NormalWithoutScale, 1,
       std::nullopt},
      {"<a:spAutoFit/>", AutofitMode::Shape, 1, std::nullopt},
      {"<a:noAutofit/>", AutofitMode::None, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    Page page;
    auto body = page.prepare(Sp{.body_children = c.autofit});
    if (!body) {
      // The reader may refuse a malformed percentage outright; then there is
      // nothing to prepare.
      ADD_FAILURE() << c.autofit << ": " << describe_style_reference_error(body.error());
      continue;
    }
    EXPECT_EQ(body->autofit_mode, c.mode) << c.autofit;
    // The scale is compared in this mode alone; in the other rows the 1 in the table merely fills
    // the column.
    if (c.mode == AutofitMode::NormalWithScale) {
      EXPECT_DOUBLE_EQ(body->font_scale, c.scale) << c.autofit;
    }
    // Presence is compared first and values second, so a reduction that appears on one side alone
    // is reported without reading an empty optional.
    EXPECT_EQ(body->line_spacing_reduction.has_value(), c.reduction.has_value()) << c.autofit;
    if (c.reduction && body->line_spacing_reduction) {
      EXPECT_DOUBLE_EQ(*body->line_spacing_reduction, *c.reduction) << c.autofit;
    }
  }
}

TEST(PreparedTextBody, UniversalMeasures) {
  struct Case {
    std::string text;
    std::optional<double> points;
    std::string error;
  };
  // The number ends where the unit begins, and the unit has to match exactly and in lower case:
  // "12ptx" and "12PT" are refused. The conversions go through 72 points per inch, so 1.27cm and
  // 12.7mm are both half an inch and give 36, and a pica is 12 points. The refused texts show
  // which half is at fault: "in" has a unit but no number, "12" a number but no unit.
  const std::vector<Case> cases = {
      {"0.5in", 36, ""},
      {"12pt", 12, ""},
      {"1.27cm", 36, ""},
      {"12.7mm", 36, ""},
      {"2pc", 24, ""},
      {"2pi", 24, ""},
      {"-1in", -72, ""},
      {"5px", std::nullopt, "cannot resolve universal measure to a concrete value: unsupported unit px"},
      {"in", std::nullopt, "cannot resolve universal measure to a concrete value: cannot parse float from empty string"},
      {"12", std::nullopt, "cannot resolve universal measure to a concrete value: unsupported unit "},
      {"12ptx", std::nullopt, "cannot resolve universal measure to a concrete value: unsupported unit ptx"},
      {"12PT", std::nullopt, "cannot resolve universal measure to a concrete value: unsupported unit PT"},
      {"1.2.3in", std::nullopt, "cannot resolve universal measure to a concrete value: invalid float literal"},
      {"--1in", std::nullopt, "cannot resolve universal measure to a concrete value: invalid float literal"},
  };
  for (const auto& c : cases) {
    auto points = universal_measure_to_points(c.text);
    if (c.points) {
      ASSERT_TRUE(points) << c.text;
      // A tolerance is needed because the metric factors are not exact in binary.
      EXPECT_NEAR(*points, *c.points, 1e-9) << c.text;
    } else {
      ASSERT_FALSE(points) << c.text;
      EXPECT_EQ(describe_style_reference_error(points.error()), c.error) << c.text;
    }
  }
}

TEST(PreparedTextBody, DecimalTexts) {
  // The whole text has to be one finite decimal number. A single sign, a point at either end and
  // an exponent are accepted. Spaces, a percent sign, a hexadecimal prefix and the words inf and
  // nan are not. A value beyond the range of a double, such as 1e400, gives no value rather than
  // infinity.
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"62500", 62500}, {"+1", 1},           {"-25000", -25000},    {".5", 0.5},           {"5.", 5},
      {"-.5", -0.5},    {"1e3", 1000},       {"1E-3", 0.001},       {"", std::nullopt},    {"-", std::nullopt},
      {"+-1", std::nullopt}, {"++1", std::nullopt}, {"1,5", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
      {"1e", std::nullopt},  {"100%", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"0x10", std::nullopt}, {"1e400", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_decimal_text(text), value) << "'" << text << "'";
}

TEST(PreparedTextBody, InsetMeasuresAreConvertedOrFailTheBody) {
  Page page;
  // Three insets are given with units and the bottom one is left out, so it keeps the default of
  // 3.6 while the others are converted.
  const PreparedTextBody body = page.prepared(Sp{.body_attributes = " lIns=\"0.5in\" tIns=\"12pt\" rIns=\"1.27cm\""});
  EXPECT_DOUBLE_EQ(body.inset_left, 36);
  EXPECT_DOUBLE_EQ(body.inset_top, 12);
  EXPECT_NEAR(body.inset_right, 36, 1e-9);
  EXPECT_DOUBLE_EQ(body.inset_bottom, 3.6);

  // The reader refuses such a text; a model built in code may still hold one.
  dml::text::BodyProperties properties = default_body_properties();
  properties.bottom_inset = dml::text::TextCoordinate(dml::text::InsetMeasure{"5px"});
  // Calls the last step directly with a model built by hand, which skips both the reader and the
  // cascade. An inset that cannot be converted fails the whole body and does not fall back to the
  // default.
  auto failed = finish_text_body(properties, {PreparedParagraph{}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), SceneStyleError(UnresolvedValue{"universal measure", "unsupported unit px"}));
}

TEST(PreparedTextBody, ParagraphDirectionsFollowTheParagraphs) {
  Page page;
  // The codes keep "not stated" apart from "stated as left to right": no rtl gives 0, rtl="0"
  // gives 1 and rtl="1" gives 2. A paragraph without runs has its entry too, so the list stays as
  // long as the paragraphs.
  const PreparedTextBody body = page.prepared(
      Sp{.paragraphs = "<a:p><a:r><a:t>a</a:t></a:r></a:p><a:p><a:pPr rtl=\"1\"/><a:r><a:t>b</a:t></a:r></a:p>"
                       "<a:p><a:r><a:t>c</a:t></a:r></a:p><a:p><a:pPr rtl=\"0\"/></a:p>"});
  EXPECT_EQ(body.paragraph_directions, (std::vector<std::uint8_t>{0, 2, 0, 1}));
  ASSERT_EQ(body.paragraphs.size(), 4u);
  EXPECT_EQ(body.paragraphs[1].direction, kDirectionRightToLeft);

  // A direction a list style states reaches the paragraph that does not.
  Page inherited;
  // The second paragraph shows why 1 and 0 differ: its rtl="0" is a statement and overrides the
  // right-to-left direction of the list style, where an unstated one would have taken it over.
  const PreparedTextBody from_list =
      inherited.prepared(Sp{.list_style = level(1, " rtl=\"1\""), .paragraphs = "<a:p/><a:p><a:pPr rtl=\"0\"/></a:p>"});
  EXPECT_EQ(from_list.paragraph_directions, (std::vector<std::uint8_t>{2, 1}));
}

// ---------------------------------------------------------------------------
// The eight sources reach the prepared runs

TEST(PreparedRuns, InheritedSourcesReachTheRunInOrder) {
  // Each source states the size, which the next overrides; the run's size
  // tells which source is on top.
  enum Source { Default, Master, MasterPlaceholder, LayoutPlaceholder, Own, Paragraph, Run, kCount };
  // Starts with all sources switched on and removes the topmost one in each round, down to -1,
  // where none states a size. Each source is thus the winner once, with all lower ones present
  // beneath it.
  for (int top = kCount - 1; top >= -1; --top) {
    auto on = [top](Source s) { return static_cast<int>(s) <= top; };
    // Sizes are in hundredths of a point and follow from the position in the enum: Default gives
    // 1000, which is 10 points, and Run gives 7000, which is 70 points.
    auto sz = [](Source s) { return " sz=\"" + std::to_string((s + 1) * 1000) + "\""; };
    Page page;
    if (on(Default)) page.default_style = list_style(level(1, "", sz(Default)));
    // The body style carries a size of 99 points that no round expects. It would show up if a
    // title placeholder were given the body style instead of the title style.
    page.set_master_styles(on(Master) ? level(1, "", sz(Master)) : "", level(1, "", " sz=\"9900\""), "");
    page.master.common_data.shape_tree = typed_tree(tree_xml(
        sp_xml(Sp{.ph = " type=\"title\"", .list_style = on(MasterPlaceholder) ? level(1, "", sz(MasterPlaceholder)) : ""},
               2)));
    page.layout.common_data.shape_tree = typed_tree(tree_xml(
        sp_xml(Sp{.ph = " type=\"title\"", .list_style = on(LayoutPlaceholder) ? level(1, "", sz(LayoutPlaceholder)) : ""},
               3)));
    const std::string ppr = on(Paragraph) ? "<a:pPr><a:defRPr" + sz(Paragraph) + "/></a:pPr>" : "";
    const std::string rpr = on(Run) ? "<a:rPr" + sz(Run) + "/>" : "";
    const PreparedTextBody body = page.prepared(Sp{.ph = " type=\"title\"",
                                                   .list_style = on(Own) ? level(1, "", sz(Own)) : "",
                                                   .paragraphs = paragraph_with_run(rpr, ppr)});
    // With top at LayoutPlaceholder, which is 3, the run should have (3 + 1) * 10 = 40 points. At
    // -1 the size stays unset and no default is filled in.
    const std::optional<double> expected = top >= 0 ? std::optional<double>((top + 1) * 10.0) : std::nullopt;
    EXPECT_EQ(first_style(body).size, expected) << "top source " << top;
  }
}

TEST(PreparedRuns, StyleColourIsConcreteAndYieldsToStatedFills) {
  // The shape style contributes its text colour through the child of a:fontRef. The three other
  // references have to be present in p:style by the schema, and index 0 leaves them without
  // effect.
  const std::string font_ref =
      "<a:lnRef idx=\"0\"/><a:fillRef idx=\"0\"/><a:effectRef idx=\"0\"/><a:fontRef idx=\"minor\">"
      "<a:schemeClr val=\"accent2\"/></a:fontRef>";
  const std::string red = "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>";
  struct Case {
    std::string name;
    std::string list_style;
    std::string run_properties;
    SolidPaint paint;
  };
  // The style colour ranks below a fill from the shape's own list style and below one on the run.
  // The first row has neither, so the accent2 colour of the style comes through.
  const std::vector<Case> cases = {
      {"style colour", "", "", rgb(0xC0, 0x50, 0x4D)},
      {"own list style fill", level(1, "", " sz=\"1000\"", red), "", rgb(255, 0, 0)},
      {"run fill", "", "<a:rPr>" + red + "</a:rPr>", rgb(255, 0, 0)},
  };
  for (const auto& c : cases) {
    Page page;
    const PreparedTextBody body =
        page.prepared(Sp{.list_style = c.list_style, .paragraphs = paragraph_with_run(c.run_properties), .style = font_ref});
    EXPECT_EQ(solid(first_style(body).paint), c.paint) << c.name;
  }

  // A default text style fill with a scheme colour resolves through the
  // page's colour map into a concrete colour.
  Page page;
  page.default_style = list_style(level(1, "", "", kSolidAccent2));
  EXPECT_EQ(solid(first_style(page.prepared(Sp{})).paint), rgb(0xC0, 0x50, 0x4D));

  // A style colour that does not resolve (a placeholder colour has no value
  // of its own) is passed over without a message: the inherited fill stays.
  const std::string placeholder_ref =
      "<a:lnRef idx=\"0\"/><a:fillRef idx=\"0\"/><a:effectRef idx=\"0\"/><a:fontRef idx=\"minor\">"
      "<a:schemeClr val=\"phClr\"/></a:fontRef>";
  // The page still has the default text style set above, and that is the source of the expected
  // colour, because the reference in this shape yields none.
  EXPECT_EQ(solid(first_style(page.prepared(Sp{.style = placeholder_ref})).paint), rgb(0xC0, 0x50, 0x4D));
  EXPECT_TRUE(page.diagnostics.empty());
}

TEST(PreparedRuns, UnresolvableRunColourFailsTheBodyButKeepsEarlierMessages) {
  Page page;
  page.theme = nullptr;  // no scheme colour resolves
  // The date field stands in the first paragraph and the failing run in the second. Paragraphs are
  // prepared in order, so the message about the field is already in the list when the run's colour
  // ends the preparation.
  auto body = page.prepare(
      Sp{.paragraphs = "<a:p><a:fld id=\"{6B2A8D51-0C59-4C1B-9C52-1B9F1E1D2C3A}\" type=\"datetime\"/></a:p>" + paragraph_with_run("<a:rPr>" + kSolidAccent2 + "</a:rPr>")});
  ASSERT_FALSE(body);
  EXPECT_TRUE(std::holds_alternative<UnresolvedValue>(body.error()));
  EXPECT_EQ(page.diagnostics,
            (std::vector<std::string>{"uncached automatic date field has no computed date for static rendering"}));

  // A highlight that cannot be resolved fails as well.
  auto highlighted = page.prepare(
      Sp{.paragraphs = paragraph_with_run("<a:rPr><a:highlight><a:schemeClr val=\"accent1\"/></a:highlight></a:rPr>")});
  EXPECT_FALSE(highlighted);
}

TEST(PreparedRuns, CharacterFormatting) {
  struct Case {
    std::string run_properties;
    std::function<void(const RunStyle&)> check;
  };
  // Sizes and letter spacing are in hundredths of a point, so 1800 gives 18 and 300 gives 3, while
  // a spacing with a unit such as "2pt" is converted by that unit. A baseline of 30000 gives 0.3.
  // Underline kinds collapse to a flag, so "dbl" is just true. The last row has no properties and
  // expects an untouched RunStyle, which shows that a plain Page adds nothing of its own.
  const std::vector<Case> cases = {
      {"<a:rPr sz=\"1800\" b=\"1\"/>",
       [](const RunStyle& s) {
         EXPECT_EQ(s.size, 18.0);
         EXPECT_TRUE(s.bold);
         EXPECT_FALSE(s.italic);
         EXPECT_FALSE(s.paint.has_value());
       }},
      {"<a:rPr cap=\"all\" i=\"1\"/>",
       [](const RunStyle& s) {
         EXPECT_TRUE(s.all_caps);
         EXPECT_FALSE(s.small_caps);
         EXPECT_TRUE(s.italic);
       }},
      {"<a:rPr cap=\"small\"/>", [](const RunStyle& s) { EXPECT_TRUE(s.small_caps && !s.all_caps); }},
      {"<a:rPr cap=\"none\" b=\"0\"/>", [](const RunStyle& s) { EXPECT_FALSE(s.small_caps || s.all_caps || s.bold); }},
      {"<a:rPr u=\"none\"/>", [](const RunStyle& s) { EXPECT_FALSE(s.underline); }},
      {"<a:rPr u=\"dbl\"/>", [](const RunStyle& s) { EXPECT_TRUE(s.underline); }},
      {"<a:rPr strike=\"sngStrike\"/>", [](const RunStyle& s) { EXPECT_TRUE(s.strike); }},
      {"<a:rPr strike=\"noStrike\"/>", [](const RunStyle& s) { EXPECT_FALSE(s.strike); }},
      {"<a:rPr spc=\"300\"/>", [](const RunStyle& s) { EXPECT_EQ(s.spacing, 3.0); }},
      {"<a:rPr spc=\"2pt\"/>", [](const RunStyle& s) { EXPECT_EQ(s.spacing, 2.0); }},
      {"<a:rPr baseline=\"30000\"/>", [](const RunStyle& s) { EXPECT_EQ(s.baseline, 0.3); }},
      {"<a:rPr baseline=\"-25000\"/>", [](const RunStyle& s) { EXPECT_EQ(s.baseline, -0.25); }},
      {"<a:rPr lang=\"de-DE\"/>", [](const RunStyle& s) { EXPECT_EQ(s.language, "de-DE"); }},
      {"<a:rPr><a:highlight><a:srgbClr val=\"FFFF00\"/></a:highlight></a:rPr>",
       [](const RunStyle& s) { EXPECT_EQ(s.highlight, (ColorRgba{1, 1, 0, 1})); }},
      {"<a:rPr><a:latin typeface=\"+mj-lt\"/><a:ea typeface=\"+mn-ea\"/><a:cs typeface=\"+mn-cs\"/>"
       "<a:sym typeface=\"Wingdings\"/></a:rPr>",
       [](const RunStyle& s) {
         // Names that begin with a plus sign refer to theme fonts and are replaced by the face the
         // theme gives. An ordinary name such as Wingdings is kept as it stands.
         EXPECT_EQ(s.latin, "Major Latin");
         EXPECT_EQ(s.east_asian, "");  // the theme's minor east Asian face is empty
         EXPECT_EQ(s.complex_script, "Minor CS");
         EXPECT_EQ(s.symbol, "Wingdings");
       }},
      {"<a:rPr><a:noFill/></a:rPr>", [](const RunStyle& s) { EXPECT_FALSE(s.paint.has_value()); }},
      {"", [](const RunStyle& s) { EXPECT_EQ(s, RunStyle{}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run_properties);
    Page page;
    // The style refers into the temporary body, which lives until this full expression ends, so
    // the check has to run inside it.
    c.check(first_style(page.prepared(Sp{.paragraphs = paragraph_with_run(c.run_properties)})));
  }
}

TEST(PreparedRuns, UnreadableMeasuresAndNumbersCountAsNotStated) {
  // The reader refuses such texts; a model built in code may still hold them.
  const SceneContext context = fixtures::context_for();
  TextLevelStyle style;
  style.run.rare.edit().spacing = dml::text::RunSpacing(dml::text::RunSpacingMeasure{"2px"});
  style.run.rare.edit().baseline = std::string("30%");
  // An unreadable value here is dropped and the build succeeds, unlike an unreadable inset, which
  // fails the body. "2px" has an unsupported unit and "30%" is no plain decimal number.
  auto built = build_run_style(context, style);
  ASSERT_TRUE(built);
  EXPECT_FALSE(built->spacing.has_value());
  EXPECT_FALSE(built->baseline.has_value());
}

TEST(PreparedRuns, LanguageAndEndStyleComeThroughTheCascade) {
  Page page;
  page.default_style = list_style(level(1, "", " lang=\"fr-FR\" sz=\"1200\""));
  const PreparedTextBody body = page.prepared(
      Sp{.paragraphs = "<a:p><a:r><a:t>x</a:t></a:r><a:endParaRPr sz=\"2400\" b=\"1\"/></a:p><a:p/>"});
  EXPECT_EQ(first_style(body).language, "fr-FR");
  // The paragraph end merges its own properties over the inherited ones just as a run does: 2400
  // overrides the inherited 1200, while the language, which it does not state, still comes from
  // the default style.
  EXPECT_EQ(body.paragraphs[0].end_style.size, 24.0);
  EXPECT_TRUE(body.paragraphs[0].end_style.bold);
  EXPECT_EQ(body.paragraphs[0].end_style.language, "fr-FR");
  // A paragraph without runs still has its inherited end style.
  EXPECT_EQ(body.paragraphs[1].end_style.size, 12.0);
  EXPECT_TRUE(body.paragraphs[1].items.empty());
}

// Every run, field and paragraph end is styled as its paragraph resolved
// with the item's own properties, whatever the paragraph's level and
// whether the item states properties at all.
TEST(PreparedRuns, EachItemIsStyledAsItsParagraphResolvedWithItsOwnProperties) {
  struct Case {
    const char* name;
    std::string paragraph;
  };
  const Case cases[] = {
      {"runs with and without properties",
       "<a:p><a:pPr lvl=\"1\"><a:defRPr i=\"1\"/></a:pPr><a:r><a:rPr sz=\"1800\" b=\"1\"/><a:t>a</a:t></a:r>"
       "<a:r><a:t>b</a:t></a:r><a:endParaRPr sz=\"900\"/></a:p>"},
      {"field and break", "<a:p><a:fld id=\"{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}\" type=\"slidenum\"><a:rPr u=\"sng\"/><a:t>1</a:t></a:fld><a:br/>"
                          "<a:r><a:rPr lang=\"de-DE\"/><a:t>c</a:t></a:r></a:p>"},
      {"deepest level", "<a:p><a:pPr lvl=\"8\"/><a:r><a:rPr sz=\"1100\"/><a:t>d</a:t></a:r></a:p>"},
      {"no paragraph properties", "<a:p><a:r><a:t>e</a:t></a:r><a:endParaRPr b=\"1\"/></a:p>"},
      {"seldom set members stated by the run or inherited",
       "<a:p><a:pPr><a:defRPr baseline=\"30000\" spc=\"100\"><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill>"
       "<a:latin typeface=\"Inherited\"/><a:ea typeface=\"+mn-ea\"/></a:defRPr></a:pPr>"
       "<a:r><a:rPr lang=\"fr-FR\" spc=\"-50\"><a:highlight><a:srgbClr val=\"FFFF00\"/></a:highlight>"
       "<a:latin typeface=\"+mj-lt\"/><a:cs typeface=\"Own\"/></a:rPr><a:t>f</a:t></a:r>"
       "<a:r><a:rPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill><a:sym typeface=\"Wingdings\"/></a:rPr>"
       "<a:t>g</a:t></a:r><a:endParaRPr baseline=\"-25000\"/></a:p>"},
      {"language and capitals over the paragraph's",
       "<a:p><a:pPr><a:defRPr lang=\"ja-JP\" cap=\"small\"/></a:pPr><a:r><a:rPr cap=\"all\" i=\"1\"/><a:t>h</a:t></a:r>"
       "<a:r><a:rPr cap=\"none\" lang=\"en-US\"/><a:t>i</a:t></a:r><a:r><a:rPr u=\"sng\"/><a:t>j</a:t></a:r></a:p>"},
  };
  for (const Case& c : cases) {
    Page page;
    // Spreads level 2 over three sources: the default style gives 14 points, the master's body
    // style the strike and the shape's list style the small capitals. A paragraph with lvl="1" has
    // to combine them, while one on the first level gets just the 10 points. Level 9 of the
    // deepest case is stated nowhere.
    page.default_style = list_style(level(1, "", " sz=\"1000\"") + level(2, "", " sz=\"1400\" b=\"0\""));
    page.set_master_styles("", level(2, "", " strike=\"sngStrike\""), "");
    const Sp shape{.ph = " type=\"body\"", .list_style = level(2, "", " cap=\"small\""), .paragraphs = c.paragraph};
    const PreparedTextBody body = page.prepared(shape);
    // Reads the source back from the tree that prepare stored in the Page. Its items and the
    // prepared ones are then compared by index.
    const auto& element = *page.slide_tree.children.at(0).get<pml::ShapeElement>();
    const dml::text::TextParagraph& source = element.text_body->get().paragraphs.at(0);
    const dml::text::ParagraphProperties* own =
        source.paragraph_properties ? &*source.paragraph_properties : nullptr;
    const SceneContext context = page.context();
    // A separate empty cache makes the expected styles independent of what prepare stored in its
    // own. A wrong reuse of a cached level in prepare would then show as a difference.
    TextLevelCache fresh;
    // Resolves the whole cascade afresh for a single item and builds its style from that. It is
    // the slow, direct way, against which the result of prepare is measured. An item without
    // properties passes null.
    const auto expected = [&](const dml::text::RunPropertiesBox& properties) {
      const TextLevelStyle style = resolve_inherited_text_style(text_style_sources(context), fresh,
                                                                text_style_shape(element), own,
                                                                properties ? &*properties : nullptr);
      auto built = build_run_style(context, style);
      EXPECT_TRUE(built) << c.name;
      return built ? *built : RunStyle{};
    };
    ASSERT_EQ(body.paragraphs.size(), 1u) << c.name;
    const PreparedParagraph& prepared = body.paragraphs[0];
    // Has to hold before the loop, which uses one index for both lists.
    ASSERT_EQ(prepared.items.size(), source.items.size()) << c.name;
    for (std::size_t i = 0; i < source.items.size(); ++i) {
      // Line breaks fall through both branches, since there is no style to compare. Should a
      // prepared item be of another kind than its source, std::get throws and the test fails.
      if (const auto* run = std::get_if<dml::text::TextRun>(&source.items[i])) {
        RunStyle want = expected(run->run_properties);
        // The expected style comes from the cascade and not from the link targets, so the link is
        // copied from the result to keep it out of this comparison.
        want.link = std::get<PreparedRun>(prepared.items[i]).style.link;
        EXPECT_EQ(std::get<PreparedRun>(prepared.items[i]).style, want) << c.name << " item " << i;
      } else if (const auto* field = std::get_if<dml::text::FieldBox>(&source.items[i])) {
        RunStyle want = expected((*field)->run_properties);
        want.link = std::get<PreparedField>(prepared.items[i]).style.link;
        EXPECT_EQ(std::get<PreparedField>(prepared.items[i]).style, want) << c.name << " item " << i;
      }
    }
    EXPECT_EQ(prepared.end_style, expected(source.end_paragraph_run_properties)) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Paragraph properties and bullets

TEST(PreparedParagraphs, SpacingMarginsAlignmentAndLevel) {
  struct Case {
    std::string paragraph_properties;
    std::function<void(const PreparedParagraph&)> check;
  };
  using K = SpacingValue::Kind;
  // Line spacing of 90000 becomes the factor 0.9, and 600 hundredths become 6 points, with the
  // kind telling the two apart. Spacing that nothing states keeps its own kind, so it differs from
  // a stated zero. The rows for alignment give the codes: 1 for centre, 2 for right, 3 for
  // justified and 4 for distributed, with 0 where nothing is stated.
  const std::vector<Case> cases = {
      {"<a:pPr><a:lnSpc><a:spcPct val=\"90000\"/></a:lnSpc><a:spcBef><a:spcPts val=\"600\"/></a:spcBef></a:pPr>",
       [](const PreparedParagraph& p) {
         EXPECT_EQ(p.line_spacing, (SpacingValue{K::Percentage, 0.9}));
         EXPECT_EQ(p.space_before, (SpacingValue{K::Points, 6}));
         EXPECT_EQ(p.space_after, (SpacingValue{K::NotStated, 0}));
       }},
      {"<a:pPr algn=\"justLow\"/>", [](const PreparedParagraph& p) { EXPECT_EQ(p.alignment, 3); }},
      {"<a:pPr algn=\"thaiDist\"/>", [](const PreparedParagraph& p) { EXPECT_EQ(p.alignment, 4); }},
      {"<a:pPr algn=\"ctr\"/>", [](const PreparedParagraph& p) { EXPECT_EQ(p.alignment, 1); }},
      {"<a:pPr algn=\"r\"/>", [](const PreparedParagraph& p) { EXPECT_EQ(p.alignment, 2); }},
      {"",
       [](const PreparedParagraph& p) {
         EXPECT_EQ(p.alignment, 0);
         EXPECT_EQ(p.level, 0);
         EXPECT_EQ(p.margin_left, 0);
         EXPECT_FALSE(p.bullet.has_value());
       }},
      {"",
       [](const PreparedParagraph& p) {
         EXPECT_TRUE(p.tab_stops.empty());
         EXPECT_DOUBLE_EQ(p.default_tab, 72);  // 914400 EMU when nothing states it
       }},
      {"<a:pPr defTabSz=\"457200\"><a:tabLst><a:tab pos=\"914400\" algn=\"r\"/><a:tab pos=\"12700\"/>"
       "<a:tab pos=\"25400\" algn=\"ctr\"/><a:tab pos=\"38100\" algn=\"dec\"/></a:tabLst></a:pPr>",
       [](const PreparedParagraph& p) {
         // Stops keep the order of the document, so 72 points stands before 1, 2 and 3. The second
         // number is the alignment: 0 when left out, 1 for centre, 2 for right and 3 for decimal.
         EXPECT_EQ(p.tab_stops, (std::vector<PreparedTabStop>{{72, 2}, {1, 0}, {2, 1}, {3, 3}}));
         EXPECT_DOUBLE_EQ(p.default_tab, 36);
       }},
      {"<a:pPr marL=\"457200\" marR=\"12700\" indent=\"-228600\" lvl=\"2\"/>",
       [](const PreparedParagraph& p) {
         EXPECT_DOUBLE_EQ(p.margin_left, 36);
         EXPECT_DOUBLE_EQ(p.margin_right, 1);
         // The indent keeps its sign: -228600 / 12700 gives -18, so the first line starts to the
         // left of the margin.
         EXPECT_DOUBLE_EQ(p.indent, -18);
         EXPECT_EQ(p.level, 2);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paragraph_properties);
    Page page;
    const PreparedTextBody body = page.prepared(Sp{.paragraphs = paragraph_with_run("", c.paragraph_properties)});
    ASSERT_EQ(body.paragraphs.size(), 1u);
    c.check(body.paragraphs[0]);
  }
}

TEST(PreparedParagraphs, BulletsResolveColourSizeAndFont) {
  using K = SpacingValue::Kind;
  struct Case {
    std::string bullet_xml;
    std::optional<BulletStyle> bullet;
  };
  // A bullet exists only if its kind is stated: a colour alone gives none, and neither does
  // a:buNone. Numbering begins at 1 when startAt is missing. A size of "100%" is not a plain
  // number and counts as not stated, while 150000 gives the factor 1.5. Fonts named through the
  // theme are resolved, so "+mn-lt" becomes "Minor Latin".
  const std::vector<Case> cases = {
      {"<a:buAutoNum type=\"romanUcPeriod\"/>", AutoNumberBullet{std::nullopt, {}, "romanUcPeriod", std::nullopt, 1}},
      {"<a:buClr><a:schemeClr val=\"accent2\"/></a:buClr><a:buSzPct val=\"150000\"/><a:buFont typeface=\"+mn-lt\"/>"
       "<a:buAutoNum type=\"alphaLcParenR\" startAt=\"3\"/>",
       AutoNumberBullet{ColorRgba{0xC0 / 255.0, 0x50 / 255.0, 0x4D / 255.0, 1}, {K::Percentage, 1.5}, "alphaLcParenR",
                        "Minor Latin", 3}},
      {"<a:buSzPts val=\"1400\"/><a:buFont typeface=\"Arial\"/><a:buChar char=\"&#8226;\"/>",
       CharacterBullet{std::nullopt, {K::Points, 14}, "\xE2\x80\xA2", "Arial"}},
      {"<a:buSzPct val=\"100%\"/><a:buChar char=\"-\"/>", CharacterBullet{std::nullopt, {}, "-", std::nullopt}},
      {"<a:buClr><a:srgbClr val=\"FF0000\"/></a:buClr><a:buNone/>", std::nullopt},
      {"<a:buClr><a:srgbClr val=\"FF0000\"/></a:buClr>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bullet_xml);
    Page page;
    auto body = page.prepare(Sp{.paragraphs = paragraph_with_run("", "<a:pPr>" + c.bullet_xml + "</a:pPr>")});
    if (!body) {
      ADD_FAILURE() << describe_style_reference_error(body.error());
      continue;
    }
    EXPECT_EQ(body->paragraphs.at(0).bullet, c.bullet);
  }
}

TEST(PreparedParagraphs, PictureBulletsTakeTheirPictureFromThePartThatStatesThem) {
  using K = SpacingValue::Kind;
  const std::string blip = "<a:buBlip><a:blip r:embed=\"rId5\"/></a:buBlip>";
  // Hides the level helper of the outer scope. This one takes the children of the paragraph
  // properties, where a bullet belongs, and writes the first level only.
  const auto level = [](const std::string& inner) { return "<a:lvl1pPr>" + inner + "</a:lvl1pPr>"; };
  struct Case {
    const char* name;
    Sp shape;
    std::string master_body;  // the master's body style, level 1
    std::optional<std::string> part;  // the picture's part, none for no picture
    SpacingValue size;
    // Holds the message expected in the bullet, empty for a usable picture. The word "character"
    // is a marker for the row where a character bullet should win, and it is not compared as a
    // message.
    std::string problem;
  };
  // Bullet kind and bullet size are inherited separately: in the second row the picture comes from
  // the list style and its size from the paragraph. A picture that cannot be used does not fail
  // the body; the bullet stays, without a picture and with the reason in its problem text. A
  // linked picture counts as such even though rId5 exists.
  const std::vector<Case> cases = {
      {"paragraph", Sp{.paragraphs = paragraph_with_run("", "<a:pPr>" + blip + "</a:pPr>")}, "",
       "/ppt/media/slide.png", {}, ""},
      {"shape list style, paragraph size",
       Sp{.list_style = level(blip), .paragraphs = paragraph_with_run("", "<a:pPr><a:buSzPct val=\"50000\"/></a:pPr>")},
       "", "/ppt/media/slide.png", {K::Percentage, 0.5}, ""},
      {"master body style", Sp{.ph = " type=\"body\""}, level(blip), "/ppt/media/master.png", {}, ""},
      {"paragraph character over master picture",
       Sp{.ph = " type=\"body\"", .paragraphs = paragraph_with_run("", "<a:pPr><a:buChar char=\"-\"/></a:pPr>")},
       level(blip), std::nullopt, {}, "character"},
      {"unrelated id",
       Sp{.paragraphs = paragraph_with_run("", "<a:pPr><a:buBlip><a:blip r:embed=\"rId9\"/></a:buBlip></a:pPr>")}, "",
       std::nullopt, {}, "relationship rId9 of the slide names no picture"},
      {"linked picture",
       Sp{.paragraphs = paragraph_with_run("", "<a:pPr><a:buBlip><a:blip r:link=\"rId5\"/></a:buBlip></a:pPr>")}, "",
       std::nullopt, {}, "its picture is not embedded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    page.set_master_styles("", c.master_body, "");
    // The same id names a different picture in the slide and in the master. The part name in the
    // result therefore tells whose relationships were searched, and looking up a master bullet in
    // the slide would give slide.png.
    page.parts.slide["rId5"] = ImagePart{"/ppt/media/slide.png", "image/png", {}};
    page.parts.master["rId5"] = ImagePart{"/ppt/media/master.png", "image/png", {}};
    const PreparedTextBody body = page.prepared(c.shape);
    ASSERT_FALSE(body.paragraphs.empty());
    const base::Box<BulletStyle>& bullet = body.paragraphs[0].bullet;
    ASSERT_TRUE(bullet);
    if (c.problem == "character") {
      EXPECT_TRUE(std::holds_alternative<CharacterBullet>(*bullet));
      continue;
    }
    const auto* picture = std::get_if<PictureBullet>(&*bullet);
    ASSERT_TRUE(picture);
    // Turns a missing picture into an empty optional, so that rows with and without a picture
    // share one comparison.
    EXPECT_EQ(picture->picture ? std::optional<std::string>(picture->picture->part_name) : std::nullopt, c.part);
    EXPECT_EQ(picture->size, c.size);
    EXPECT_EQ(picture->problem, c.problem);
  }
}

TEST(PreparedParagraphs, AutoNumberSequencesKeepSchemeAndStartPerParagraph) {
  // The list style numbers its levels; each paragraph carries its level's
  // scheme and start, which the renderer counts from.
  Page page;
  // Preparing does no counting: both paragraphs on the first level report a start of 1. The
  // paragraph with lvl="1" takes its scheme and the start of 4 from the second level, and the one
  // with its own numbering overrides the list style with 9.
  const PreparedTextBody body = page.prepared(Sp{
      .list_style = "<a:lvl1pPr><a:buAutoNum type=\"arabicPeriod\"/></a:lvl1pPr>"
                    "<a:lvl2pPr><a:buAutoNum type=\"alphaLcParenR\" startAt=\"4\"/></a:lvl2pPr>",
      .paragraphs = paragraph_with_run("") + paragraph_with_run("") + paragraph_with_run("", "<a:pPr lvl=\"1\"/>") +
                    paragraph_with_run("", "<a:pPr><a:buAutoNum type=\"romanLcPeriod\" startAt=\"9\"/></a:pPr>") +
                    paragraph_with_run("", "<a:pPr><a:buNone/></a:pPr>")});
  std::vector<std::pair<std::string, std::uint32_t>> seen;
  for (const auto& p : body.paragraphs) {
    // A paragraph without a bullet, or with one of another kind, is recorded as "none" with 0, so
    // that it keeps its place in the sequence.
    const auto* number = p.bullet ? std::get_if<AutoNumberBullet>(&*p.bullet) : nullptr;
    seen.emplace_back(number ? number->scheme : "none", number ? number->start_at : 0);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::uint32_t>>{{"arabicPeriod", 1},
                                                                       {"arabicPeriod", 1},
                                                                       {"alphaLcParenR", 4},
                                                                       {"romanLcPeriod", 9},
                                                                       {"none", 0}}));
}

TEST(PreparedParagraphs, BulletColourThatCannotResolveFailsEvenUnderNoBullet) {
  Page page;
  page.theme = nullptr;
  // The colour is resolved before the kind of bullet is considered, so accent1 without a theme is
  // an error even though a:buNone means it would not be drawn. With a colour that does resolve,
  // the same setup simply gives no bullet.
  auto body = page.prepare(Sp{.paragraphs = paragraph_with_run(
                                  "", "<a:pPr><a:buClr><a:schemeClr val=\"accent1\"/></a:buClr><a:buNone/></a:pPr>")});
  ASSERT_FALSE(body);
  EXPECT_TRUE(std::holds_alternative<UnresolvedValue>(body.error()));
}

// ---------------------------------------------------------------------------
// Fields and line breaks

const PreparedField* field_at(const PreparedTextBody& body, std::size_t index) {
  // Looks in the first paragraph only. The result is null both when the index is past the end and
  // when the item there is a run or a break, and otherwise it points into the body, which has to
  // stay alive.
  if (body.paragraphs.empty() || body.paragraphs[0].items.size() <= index) return nullptr;
  return std::get_if<PreparedField>(&body.paragraphs[0].items[index]);
}

TEST(PreparedFields, DateFieldsWithoutCachedTextAreReportedOncePerField) {
  const std::string kDate = "uncached automatic date field has no computed date for static rendering";
  struct Case {
    std::string field;
    std::string text;
    std::optional<std::string> type;
    std::size_t messages;
  };
  // A message needs two things: a type that is recognised as a date field and no cached text. The
  // match is exact, so "DateTime1" and "datetime14" go unreported, although their types are still
  // kept as written. The second row differs from the first just by its cached text, which is
  // enough to silence the message.
  const std::vector<Case> cases = {
      {"<a:fld id=\"{6B2A8D51-0C59-4C1B-9C52-1B9F1E1D2C3A}\" type=\"datetime3\"/>", "", "datetime3", 1},
      {"<a:fld id=\"{6B2A8D51-0C59-4C1B-9C52-1B9F1E1D2C3A}\" type=\"datetime3\"><a:t>5/6/2026</a:t></a:fld>", "5/6/2026", "datetime3", 0},
      {"<a:fld id=\"{6B2A8D51-0C59-4C1B-9C52-1B9F1E1D2C3A}\" type=\"datetime\"/>", "", "datetime", 1},
      {"<a:fld id=\"{6B2A8D51-0C59-4C1B-9C52-1B9F1E1D2C3A}\" type=\"datetime13\"/>", "", "datetime13", 1},
      {"<a:fld id=\"{6B2A8D51-0C59-4C1B-9C52-1B9F1E1D2C3A}\" type=\"datetime14\"/>", "", "datetime14", 0},
      {"<a:fld id=\"{6B2A8D51-0C59-4C1B-9C52-1B9F1E1D2C3A}\" type=\"DateTime1\"/>", "", "DateTime1", 0},
      {"<a:fld id=\"{6B2A8D51-0C59-4C1B-9C52-1B9F1E1D2C3A}\" type=\"slidenum\"><a:t>7</a:t></a:fld>", "7", "slidenum", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    Page page;
    // The field is written twice to show that messages are not merged: two equal fields give two
    // equal messages.
    const PreparedTextBody body = page.prepared(Sp{.paragraphs = "<a:p>" + c.field + c.field + "</a:p>"});
    for (std::size_t i = 0; i < 2; ++i) {
      const PreparedField* field = field_at(body, i);
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(field->text, c.text);
      EXPECT_EQ(field->field_type, c.type);
    }
    // The count is 0 or 2, so for a silent field this also requires the list to be empty.
    EXPECT_EQ(page.diagnostics, std::vector<std::string>(2 * c.messages, kDate));
  }
}

TEST(PreparedFields, UntypedFieldsBecomeSlideNumbersInSlideNumberPlaceholders) {
  const std::string untyped = "<a:p><a:fld id=\"{6B2A8D51-0C59-4C1B-9C52-1B9F1E1D2C3A}\"><a:t>#</a:t></a:fld><a:br/><a:r><a:t>x</a:t></a:r></a:p>";
  struct Case {
    std::string name;
    std::string own_ph;
    std::string layout_ph;
    std::string master_ph;
    std::optional<std::string> type;
  };
  // One slide number placeholder anywhere in the chain is enough. In the master row the shape and
  // the layout both say body, and the type still comes from the master, found through idx 12. The
  // first row has such a placeholder on the layout, but its shape is no placeholder and so is not
  // linked to it.
  const std::vector<Case> cases = {
      {"outside any placeholder", "", " type=\"sldNum\" idx=\"12\"", "", std::nullopt},
      {"own type", " type=\"sldNum\" idx=\"12\"", "", "", "slidenum"},
      {"layout placeholder sldNum", " idx=\"12\"", " type=\"sldNum\" idx=\"12\"", "", "slidenum"},
      {"master placeholder sldNum", " type=\"body\" idx=\"12\"", " type=\"body\" idx=\"12\"",
       " type=\"sldNum\" idx=\"12\"", "slidenum"},
      {"body placeholder", " type=\"body\" idx=\"1\"", " type=\"body\" idx=\"1\"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    Page page;
    // An empty text here means that the part has no placeholder. The Page's own empty tree then
    // stays, where sp_xml would have added a plain shape.
    if (!c.layout_ph.empty())
      page.layout.common_data.shape_tree = typed_tree(tree_xml(sp_xml(Sp{.ph = c.layout_ph}, 3)));
    if (!c.master_ph.empty())
      page.master.common_data.shape_tree = typed_tree(tree_xml(sp_xml(Sp{.ph = c.master_ph}, 2)));
    const PreparedTextBody body = page.prepared(Sp{.ph = c.own_ph, .paragraphs = untyped});
    const PreparedField* field = field_at(body, 0);
    ASSERT_NE(field, nullptr) << c.name;
    EXPECT_EQ(field->field_type, c.type) << c.name;
    EXPECT_EQ(field->text, "#") << c.name;
    // The field keeps its text and its place, and the break and the run behind it are still there,
    // so setting the type does not disturb the other items.
    ASSERT_EQ(body.paragraphs[0].items.size(), 3u) << c.name;
    EXPECT_TRUE(std::holds_alternative<PreparedLineBreak>(body.paragraphs[0].items[1])) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Hyperlinks

TEST(PreparedHyperlinks, ClickLinksResolveThroughTheScopePart) {
  struct Case {
    std::string name;
    SourceTree scope;
    std::string link;
    std::optional<std::string> target;
    std::vector<std::string> messages;
  };
  // An action decides before the relationship does: the row with both an action and rId2 gets no
  // target, although rId2 is known. Links that yield no target leave one message that names the
  // scope, and the body is still prepared. A mouse-over link is passed over without a message.
  const std::vector<Case> cases = {
      {"slide link", SourceTree::Slide, "<a:hlinkClick r:id=\"rId2\"/>", "https://example.com/s", {}},
      {"layout link", SourceTree::Layout, "<a:hlinkClick r:id=\"rId2\"/>", "https://example.com/l", {}},
      {"master link", SourceTree::Master, "<a:hlinkClick r:id=\"rId2\"/>", "https://example.com/m", {}},
      {"internal slide target", SourceTree::Slide, "<a:hlinkClick r:id=\"rId3\"/>", "slide3.xml", {}},
      {"action with id", SourceTree::Slide,
       "<a:hlinkClick r:id=\"rId2\" action=\"ppaction://hlinksldjump\"/>",
       std::nullopt,
       {"unsupported slide hyperlink action `ppaction://hlinksldjump`"}},
      {"action without a relationship", SourceTree::Slide, "<a:hlinkClick r:id=\"\" action=\"ppaction://noaction\"/>", std::nullopt,
       {"unsupported slide hyperlink action `ppaction://noaction`"}},
      {"without id", SourceTree::Master, "<a:hlinkClick tooltip=\"t\"/>", std::nullopt,
       {"unsupported master hyperlink without an external relationship"}},
      {"missing in layout", SourceTree::Layout, "<a:hlinkClick r:id=\"rId9\"/>", std::nullopt,
       {"missing layout hyperlink relationship `rId9`"}},
      {"background has no map", SourceTree::Background, "<a:hlinkClick r:id=\"rId2\"/>", std::nullopt,
       {"missing background hyperlink relationship `rId2`"}},
      {"mouse-over only", SourceTree::Slide, "<a:hlinkMouseOver r:id=\"rId2\"/>", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    Page page;
    // The id rId2 exists in all three maps with different targets, so the target found shows which
    // map the scope selected. The background scope has no map, and there the same id is reported
    // as missing.
    page.targets.slide = {{"rId2", "https://example.com/s"}, {"rId3", "slide3.xml"}};
    page.targets.layout = {{"rId2", "https://example.com/l"}};
    page.targets.master = {{"rId2", "https://example.com/m"}};
    const std::string rpr = "<a:rPr>" + c.link + "</a:rPr>";
    // The same link on a run and on a field: both resolve, and the messages
    // are repeated.
    const PreparedTextBody body = page.prepared(
        Sp{.paragraphs = "<a:p><a:r>" + rpr + "<a:t>x</a:t></a:r><a:fld id=\"{6B2A8D51-0C59-4C1B-9C52-1B9F1E1D2C3A}\" type=\"slidenum\">" + rpr +
                         "<a:t>2</a:t></a:fld></a:p>"},
        c.scope);
    EXPECT_EQ(first_style(body).link, c.target) << c.name;
    const PreparedField* field = field_at(body, 1);
    ASSERT_NE(field, nullptr) << c.name;
    EXPECT_EQ(field->style.link, c.target) << c.name;
    // The run and the field each report their own link, so the expected messages appear twice.
    std::vector<std::string> twice = c.messages;
    twice.insert(twice.end(), c.messages.begin(), c.messages.end());
    EXPECT_EQ(page.diagnostics, twice) << c.name;
  }
}

TEST(PreparedHyperlinks, TargetsAreTheHyperlinkRelationshipsOfEachPart) {
  opc::RelationshipSet slide;
  // The set mixes the cases that matter: an image relationship, which is left out, an id that
  // occurs twice, where the first entry is kept, and an internal target without a mode, which is
  // kept as written.
  slide.relationships = {
      {"rId1", std::string(opc::kImageRelationshipType), "../media/image1.png", std::nullopt},
      {"rId2", std::string(opc::kHyperlinkRelationshipType), "https://example.com/a", "External"},
      {"rId2", std::string(opc::kHyperlinkRelationshipType), "https://example.com/b", "External"},
      {"rId3", std::string(opc::kHyperlinkRelationshipType), "slide2.xml", std::nullopt},
  };
  opc::RelationshipSet master;
  master.relationships = {{"rId7", std::string(opc::kHyperlinkRelationshipType), "mailto:a@example.com", "External"}};
  // The layout has no relationships here, and the null pointer gives an empty map for it.
  const HyperlinkTargets targets = collect_hyperlink_targets(&slide, nullptr, &master);
  using Map = std::map<std::string, std::string, std::less<>>;
  EXPECT_EQ(targets.slide, (Map{{"rId2", "https://example.com/a"}, {"rId3", "slide2.xml"}}));
  EXPECT_TRUE(targets.layout.empty());
  EXPECT_EQ(targets.master, (Map{{"rId7", "mailto:a@example.com"}}));
}

TEST(PreparedHyperlinks, ClickLinkRunsShowInTheThemeLinkColourUnderlined) {
  struct Case {
    std::string name;
    std::string run_attributes;
    std::string run_children;
    std::optional<SolidPaint> paint;
    bool underline;
  };
  const std::string link = "<a:hlinkClick r:id=\"rId2\"/>";
  const std::optional<SolidPaint> kLink = rgb(0, 0, 255);
  // What the run itself states beats the look of a link, and the look of a link beats what is
  // inherited. So a red run stays red, and u="none" on the run is kept, while the same value on
  // the level gives way to the underline. The slide jump has no target and still looks like a
  // link. The last two rows keep the level's accent1 colour without an underline, since no click
  // link is present.
  const std::vector<Case> cases = {
      {"plain link", "", link, kLink, true},
      {"own colour stays", "", "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>" + link, rgb(255, 0, 0), true},
      {"own scheme colour stays", "", kSolidAccent2 + link, rgb(0xC0, 0x50, 0x4D), true},
      {"u none is kept", " u=\"none\"", link, kLink, false},
      {"double underline stays underlined", " u=\"dbl\"", link, kLink, true},
      {"slide jump action looks the same", "", "<a:hlinkClick r:id=\"\" action=\"ppaction://hlinkshowjump?jump=nextslide\"/>",
       kLink, true},
      {"mouse-over is no link", "", "<a:hlinkMouseOver r:id=\"rId2\"/>", rgb(0x4F, 0x81, 0xBD), false},
      {"no link", "", "", rgb(0x4F, 0x81, 0xBD), false},
  };
  for (const auto& c : cases) {
    Page page;
    page.targets.slide = {{"rId2", "https://example.com/s"}};
    // The level colours the text and says u="none": a link overrides both.
    const std::string rpr = "<a:rPr" + c.run_attributes + ">" + c.run_children + "</a:rPr>";
    // Run and field share the same properties, so that both are shown to get the link look in the
    // same way.
    const PreparedTextBody body = page.prepared(Sp{
        .list_style = level(1, "", " u=\"none\"", "<a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill>"),
        .paragraphs = "<a:p><a:r>" + rpr + "<a:t>x</a:t></a:r><a:fld id=\"{6B2A8D51-0C59-4C1B-9C52-1B9F1E1D2C3A}\" "
                      "type=\"slidenum\">" + rpr + "<a:t>2</a:t></a:fld></a:p>"});
    EXPECT_EQ(solid(first_style(body).paint), c.paint) << c.name;
    EXPECT_EQ(first_style(body).underline, c.underline) << c.name;
    const PreparedField* field = field_at(body, 1);
    ASSERT_NE(field, nullptr) << c.name;
    EXPECT_EQ(solid(field->style.paint), c.paint) << c.name;
    EXPECT_EQ(field->style.underline, c.underline) << c.name;
  }
}

TEST(PreparedHyperlinks, LinksAreNeverInherited) {
  Page page;
  page.targets.slide = {{"rId2", "https://example.com"}};
  // The link is stated on the list style level and again in the paragraph's default run
  // properties, and its id does resolve on the slide. A target on the run could thus only come
  // from inheritance.
  const PreparedTextBody body = page.prepared(Sp{
      .list_style = level(1, "", " sz=\"1000\"", "<a:hlinkClick r:id=\"rId2\"/>"),
      .paragraphs = paragraph_with_run("", "<a:pPr><a:defRPr><a:hlinkClick r:id=\"rId2\"/></a:defRPr></a:pPr>")});
  // The size of 10 points shows that the level did reach the run, so the missing link is not due
  // to a level that was left out.
  EXPECT_EQ(first_style(body).size, 10.0);
  EXPECT_FALSE(first_style(body).link.has_value());
  EXPECT_TRUE(page.diagnostics.empty());
}

}  // namespace
}  // namespace prepared_text_test
}  // namespace kavlo::scene
