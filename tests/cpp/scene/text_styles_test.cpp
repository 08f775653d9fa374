/*
 * Checks which text style a paragraph and its run end up with once everything they inherit from
 * has been merged. Helpers build small shape tree fragments as XML strings, parse them with
 * typed_tree, and place the results in a Page that stands for the master, layout and deck
 * defaults. The resolve helper then hands the page's sources, a TextLevelCache and one shape to
 * resolve_inherited_text_style, and the tests compare the merged values. Later tests call the
 * merge functions directly, and the last ones look into the cache. A cache keeps the tables it has
 * built, so a test that changes its page takes a fresh cache unless the stale table is what it
 * wants to see.
 */
#include "scene/text_styles.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "typed_tree.h"

namespace kavlo::scene {
namespace text_styles_test {
namespace {

using dml::text::ListStyle;
using dml::text::ParagraphProperties;
using dml::text::RunProperties;
using test_support::typed_tree;

// The group's own property elements are fixed, so a caller supplies just the shapes. An empty
// string gives a tree without children, which Page uses for a layout or master that offers no
// placeholder.
std::string tree_xml(const std::string& children) {
  return "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/>" +
         children + "</p:spTree>";
}

// One list-style level: a:lvl{n}pPr (n 0 for a:defPPr) with paragraph
// attributes, paragraph children and a:defRPr attributes.
std::string level(int n, const std::string& attributes, const std::string& run_attributes = "",
                  const std::string& children = "", const std::string& run_children = "") {
  // Attribute strings are glued straight onto the element name here and in sp, so each non-empty
  // one must begin with a space: level(2, " marL=\"7\"") opens with <a:lvl2pPr marL="7">.
  const std::string name = n == 0 ? "a:defPPr" : "a:lvl" + std::to_string(n) + "pPr";
  std::string run;
  // With neither run attributes nor run children, a:defRPr is left out altogether, so the level
  // states paragraph properties alone.
  if (!run_attributes.empty() || !run_children.empty())
    run = "<a:defRPr" + run_attributes + (run_children.empty() ? "/>" : ">" + run_children + "</a:defRPr>");
  return "<" + name + attributes + ">" + children + run + "</" + name + ">";
}

// The text of one test shape in pieces. The default paragraph holds a single run whose a:rPr
// states lang="en-US", so a test that looks at the inherited language has to supply its own
// paragraph.
struct ShapeSpec {
  explicit ShapeSpec(std::string ph_ = "", std::string list_style_ = "", std::string style_ = "",
                     std::string paragraph_ = "<a:p><a:r><a:rPr lang=\"en-US\"/><a:t>x</a:t></a:r></a:p>")
      : ph(std::move(ph_)), list_style(std::move(list_style_)), style(std::move(style_)),
        paragraph(std::move(paragraph_)) {}
  std::string ph;          // p:ph attributes; empty: no p:ph; " " a p:ph without attributes
  std::string list_style;  // a:lstStyle content
  std::string style;       // p:style content; empty: none
  // Inserted as it stands, so it must bring its own a:p tags.
  std::string paragraph;
};

// Builds one p:sp element. The a:lstStyle element is written even when the list style is empty,
// and list_style below relies on finding it.
std::string sp(int id, const ShapeSpec& s) {
  std::string out = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s\"/><p:cNvSpPr/><p:nvPr>" +
                    (s.ph.empty() ? "" : "<p:ph" + s.ph + "/>") + "</p:nvPr></p:nvSpPr><p:spPr/>";
  // The style element has its place between p:spPr and p:txBody, which is why it is added before
  // the text body.
  if (!s.style.empty()) out += "<p:style>" + s.style + "</p:style>";
  return out + "<p:txBody><a:bodyPr/><a:lstStyle>" + s.list_style + "</a:lstStyle>" + s.paragraph + "</p:txBody></p:sp>";
}

// The sole colour in this p:style content is accent2 on the font reference, so a resolved fill of
// accent2 can be traced to the font reference.
const std::string kAccentFontRef =
    "<a:lnRef idx=\"0\"/><a:fillRef idx=\"0\"/><a:effectRef idx=\"0\"/><a:fontRef idx=\"minor\"><a:schemeClr "
    "val=\"accent2\"/></a:fontRef>";

// Throws when the tree has no children, and dereferences unchecked, so the first child must be a
// p:sp. The reference points into the tree and is valid no longer than the tree is.
const pml::ShapeElement& first_shape(const pml::GroupShape& tree) {
  return *tree.children.at(0).get<pml::ShapeElement>();
}

// The list style of a shape made only to carry it.
ListStyle list_style(const std::string& levels) {
  // The tree dies at the end of this function, so the list style is returned by value. The
  // dereferences are unchecked and count on sp having written a:lstStyle, even for an empty levels
  // string.
  const pml::GroupShape tree = typed_tree(tree_xml(sp(2, ShapeSpec{"", levels, ""})));
  return **first_shape(tree).text_body->get().list_style;
}

// The page around the shape under test: master text styles, the deck's
// default text style, and the layout and master trees.
struct Page {
  // Both optionals start unset and then reach the resolver as null pointers, which stands for a
  // deck that states no such style. The two trees are present from the start, though empty.
  std::optional<ListStyle> default_style;
  std::optional<pml::TextStyles> text_styles;
  pml::GroupShape layout = typed_tree(tree_xml(""));
  pml::GroupShape master = typed_tree(tree_xml(""));
  std::function<bool(const dml::ColorChoice&)> color_resolves;

  // The result points into this Page, so the Page must outlive its use. The resolve helper calls
  // this anew for each request, so changes made to the page between two requests are seen by the
  // second one.
  TextStyleSources sources() const {
    return TextStyleSources{default_style ? &*default_style : nullptr, text_styles ? &*text_styles : nullptr,
                            &layout, &master, color_resolves};
  }
};

// Sets all three styles, whatever the arguments: an empty string gives a list style without levels
// rather than a missing one.
pml::TextStyles master_styles(const std::string& title, const std::string& body, const std::string& other) {
  pml::TextStyles styles;
  styles.title_style = list_style(title);
  styles.body_style = list_style(body);
  styles.other_style = list_style(other);
  return styles;
}

// The shape read from its XML, kept with the tree that owns it.
struct Shape {
  // The accessors look the element up in the tree at each call instead of storing a pointer, so a
  // Shape can be returned by value without leaving anything dangling.
  pml::GroupShape tree;
  const pml::ShapeElement& element() const { return first_shape(tree); }
  // Null when the first paragraph has no a:pPr, which the resolver receives as a paragraph that
  // states nothing.
  const ParagraphProperties* paragraph() const {
    const auto& p = element().text_body->get().paragraphs.at(0).paragraph_properties;
    return p ? &*p : nullptr;
  }
  // Looks at the first item of the first paragraph and nothing further. Null when there is no
  // item, when that item is not a text run, or when the run has no a:rPr.
  const RunProperties* run() const {
    const auto& items = element().text_body->get().paragraphs.at(0).items;
    if (items.empty()) return nullptr;
    const auto* r = std::get_if<dml::text::TextRun>(&items[0]);
    return r && r->run_properties ? &*r->run_properties : nullptr;
  }
};

Shape shape(const ShapeSpec& spec) { return Shape{typed_tree(tree_xml(sp(9, spec)))}; }

// Passing false for a flag hides the shape's own paragraph or run properties, so what comes back
// is purely inherited. The style is returned by value, so callers may pass a temporary Shape.
TextLevelStyle resolve(const Page& page, TextLevelCache& cache, const Shape& s, bool with_paragraph = true,
                       bool with_run = true) {
  return resolve_inherited_text_style(page.sources(), cache, text_style_shape(s.element()),
                                      with_paragraph ? s.paragraph() : nullptr, with_run ? s.run() : nullptr);
}

// Tells apart the ways a fill can fail to be a scheme colour: nullopt means no fill at all, "not
// solid" another fill kind or a solid one without a colour, and "not scheme" a colour given in
// another form. None of these equals a scheme name the tests expect.
std::optional<std::string> scheme_fill(const TextLevelStyle& style) {
  const auto& fill = style.run.rare->fill;
  if (!fill) return std::nullopt;
  const auto* solid = std::get_if<dml::FillColor>(&*fill);
  if (!solid || !solid->color) return "not solid";
  const auto* scheme = std::get_if<dml::SchemeColor>(&solid->color->value);
  return scheme ? scheme->name : "not scheme";
}

// ---------------------------------------------------------------------------
// The eight sources, lowest first

TEST(TextStyleInheritance, SourcesMergeInOrder) {
  // Every source states the size, which the next one overrides, and one
  // property of its own, which must survive everything above it.
  enum Source { Default, Master, MasterPlaceholder, LayoutPlaceholder, Own, Paragraph, Run, kCount };
  const std::int32_t sizes[kCount] = {1000, 2000, 3000, 4000, 5000, 6000, 7000};
  // Runs from all seven sources switched on (top 6) down to none (top -1). With top 2 the size
  // must be 3000, the right margin, bold and italic must be there, and alignment, indent, left
  // margin, underline and strike must all be unset.
  for (int top = kCount - 1; top >= -1; --top) {
    auto on = [top](Source s) { return static_cast<int>(s) <= top; };
    auto sz = [&](Source s) { return " sz=\"" + std::to_string(sizes[s]) + "\""; };
    Page page;
    if (on(Default)) page.default_style = list_style(level(1, " marR=\"11\"", sz(Default)));
    // The body style's 9900 is a decoy: it would show up as the size if a title took the wrong one
    // of the master's styles.
    if (on(Master))
      page.text_styles = master_styles(level(1, "", sz(Master) + " b=\"1\""), level(1, "", " sz=\"9900\""), "");
    // The placeholder stays on the master even when its source is off and merely loses its level.
    // Removing it would change the matching as well as the values, and the test is about the
    // values.
    page.master = typed_tree(tree_xml(
        sp(3, ShapeSpec{" type=\"title\"", on(MasterPlaceholder) ? level(1, "", sz(MasterPlaceholder) + " i=\"1\"") : ""})));
    // The layout's placeholder is a ctrTitle while the shape is a title, so this source also
    // depends on the two types being matched with each other. It too stays in place when its
    // source is off.
    page.layout = typed_tree(tree_xml(sp(
        4, ShapeSpec{" type=\"ctrTitle\"", on(LayoutPlaceholder) ? level(1, " algn=\"r\"", sz(LayoutPlaceholder)) : ""})));
    ShapeSpec spec{" type=\"title\"", on(Own) ? level(1, " indent=\"-22\"", sz(Own)) : ""};
    // A source that is off leaves out its whole element, so paragraph() or run() gives null in
    // that pass instead of an empty property record.
    spec.paragraph = std::string("<a:p>") + (on(Paragraph) ? "<a:pPr marL=\"33\"><a:defRPr" + sz(Paragraph) + " u=\"sng\"/></a:pPr>" : "") +
                     "<a:r>" + (on(Run) ? "<a:rPr" + sz(Run) + " strike=\"sngStrike\"/>" : "") + "<a:t>x</a:t></a:r></a:p>";
    const Shape s = shape(spec);
    TextLevelCache cache;
    const TextLevelStyle style = resolve(page, cache, s);
    const std::string at = "top source " + std::to_string(top);

    // When top is -1 the size must be unset, and the conditional keeps sizes from being read at
    // index -1.
    EXPECT_EQ(style.run.size, top >= 0 ? std::optional<std::int32_t>(sizes[top]) : std::nullopt) << at;
    EXPECT_EQ(style.paragraph.margin_right, on(Default) ? std::optional<std::int32_t>(11) : std::nullopt) << at;
    EXPECT_EQ(style.run.bold, on(Master) ? std::optional<bool>(true) : std::nullopt) << at;
    EXPECT_EQ(style.run.italic, on(MasterPlaceholder) ? std::optional<bool>(true) : std::nullopt) << at;
    EXPECT_EQ(style.paragraph.alignment,
              on(LayoutPlaceholder) ? std::optional(dml::text::TextAlignment::R) : std::nullopt)
        << at;
    EXPECT_EQ(style.paragraph.indent, on(Own) ? std::optional<std::int32_t>(-22) : std::nullopt) << at;
    EXPECT_EQ(style.paragraph.margin_left, on(Paragraph) ? std::optional<std::int32_t>(33) : std::nullopt) << at;
    EXPECT_EQ(style.run.underline, on(Paragraph) ? std::optional(dml::text::UnderlineKind::Sng) : std::nullopt) << at;
    EXPECT_EQ(style.run.strike, on(Run) ? std::optional(dml::text::StrikeKind::SngStrike) : std::nullopt) << at;
    // Paragraph defaults are merged into the run, never kept on the paragraph.
    EXPECT_FALSE(style.paragraph.default_run_properties.has_value()) << at;
  }
}

// Pins which of the master's three styles each placeholder type reads. A p:ph without a type
// counts as body, with or without an idx, while vertTitle and the unknown type "custom" fall to
// the other style instead of the title style.
TEST(TextStyleInheritance, MasterStyleByPlaceholderClass) {
  struct Case {
    std::string ph;
    std::optional<std::int32_t> size;
  };
  // title 1000, body 2000, other 3000.
  const std::vector<Case> cases = {
      {" type=\"title\"", 1000},  {" type=\"ctrTitle\"", 1000}, {" type=\"body\"", 2000},
      {" type=\"subTitle\"", 2000}, {" type=\"obj\" idx=\"3\"", 2000}, {" ", 2000},
      {" idx=\"1\"", 2000},       {" type=\"dt\"", 3000},       {" type=\"pic\"", 3000},
      {" type=\"vertTitle\"", 3000}, {" type=\"custom\"", 3000},
      // A shape that is not a placeholder takes no master text style.
      {"", std::nullopt},
  };
  // The page has no default text style, so a size can come from nowhere but the master. That is
  // why the shape without a p:ph must end with none.
  for (const auto& c : cases) {
    Page page;
    page.text_styles =
        master_styles(level(1, "", " sz=\"1000\""), level(1, "", " sz=\"2000\""), level(1, "", " sz=\"3000\""));
    // Placeholders on the layout and master that would match anything of
    // the body or title class: a shape that is not a placeholder takes none
    // of their list styles.
    page.layout = typed_tree(tree_xml(sp(4, ShapeSpec{" type=\"ftr\"", level(1, " marL=\"5\"")})));
    TextLevelCache cache;
    const TextLevelStyle style = resolve(page, cache, shape(ShapeSpec{c.ph, ""}), false, false);
    EXPECT_EQ(style.run.size, c.size) << "p:ph" << c.ph;
    // No case is a footer, so the left margin of 5 on the layout's footer must not reach any of
    // them.
    EXPECT_FALSE(style.paragraph.margin_left.has_value()) << "p:ph" << c.ph;
  }
}

TEST(TextStyleInheritance, TextBoxesTakeTheDefaultTextStyleNotTheMastersOtherStyle) {
  // The master's other style right-aligns and sizes its placeholders: a
  // text box keeps the deck's default text style, under its own list style.
  Page page;
  // Size and alignment are stated here and in the master's other style with different values, so
  // the result shows which source won. The left margin is stated here alone.
  page.default_style = list_style(level(1, " algn=\"l\" marL=\"11\"", " sz=\"1800\""));
  page.text_styles = master_styles("", "", level(1, " algn=\"r\"", " sz=\"1000\""));
  struct Case {
    const char* name;
    std::string ph;
    std::string own;
    std::int32_t size;
    bool right;
  };
  const Case cases[] = {
      {"text box", "", "", 1800, false},
      {"text box with its own list style", "", level(1, "", " sz=\"2400\""), 2400, false},
      {"footer placeholder", " type=\"ftr\"", "", 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextLevelCache cache;
    const TextLevelStyle style = resolve(page, cache, shape(ShapeSpec{c.ph, c.own}), false, false);
    EXPECT_EQ(style.run.size, c.size);
    ASSERT_TRUE(style.paragraph.alignment.has_value());
    EXPECT_EQ(*style.paragraph.alignment == dml::text::TextAlignment::R, c.right);
    // The margin of 11 holds for the footer as well: the master's other style goes on top of the
    // default text style and replaces just the size and alignment it states.
    EXPECT_EQ(style.paragraph.margin_left, 11);
  }
}

TEST(TextStyleInheritance, TabStopsAndTheDefaultIntervalComeFromTheNearestSourceStatingThem) {
  Page page;
  // One level states both a tab list and an interval. The second half of the test overrides the
  // list alone, to show that the two are inherited separately.
  page.default_style = list_style(level(1, " defTabSz=\"457200\"", "", "<a:tabLst><a:tab pos=\"100\" algn=\"r\"/></a:tabLst>"));
  TextLevelCache cache;
  TextLevelStyle style = resolve(page, cache, shape(ShapeSpec{"", ""}), false, false);
  ASSERT_TRUE(style.tab_list.has_value());
  // The tab list is held as text, so the test searches it for the attribute of the expected stop.
  EXPECT_NE(style.tab_list->find("pos=\"100\""), std::string::npos);
  EXPECT_EQ(style.default_tab_size, 457200);
  TextLevelCache own_cache;
  style = resolve(page, own_cache,
                  shape(ShapeSpec{"", level(1, "", "", "<a:tabLst><a:tab pos=\"200\"/></a:tabLst>")}), false, false);
  ASSERT_TRUE(style.tab_list.has_value());
  EXPECT_NE(style.tab_list->find("pos=\"200\""), std::string::npos);
  // The shape's own list style states stops but no defTabSz, so the interval still comes from the
  // deck's default text style.
  EXPECT_EQ(style.default_tab_size, 457200);
}

TEST(TextStyleInheritance, PlaceholderListStylesNeedTheLayoutMatch) {
  Page page;
  page.text_styles = master_styles("", level(1, "", " sz=\"2000\""), "");
  // Size 3000 and margin 7 mark the master's placeholder, against 2000 from the master's body
  // style, so the result shows whether the placeholder was used.
  page.master = typed_tree(tree_xml(sp(3, ShapeSpec{" type=\"body\"", level(1, " marL=\"7\"", " sz=\"3000\"")})));
  // The layout holds only a title: a body has no layout match, so not even
  // the master's body placeholder style is taken.
  page.layout = typed_tree(tree_xml(sp(4, ShapeSpec{" type=\"title\"", level(1, " marL=\"8\"")})));
  TextLevelCache cache;
  TextLevelStyle style = resolve(page, cache, shape(ShapeSpec{" type=\"body\" idx=\"1\"", ""}), false, false);
  EXPECT_EQ(style.run.size, 2000);
  EXPECT_FALSE(style.paragraph.margin_left.has_value());

  // With a matching layout placeholder that states nothing, the master's
  // placeholder style comes through.
  page.layout = typed_tree(tree_xml(sp(4, ShapeSpec{" type=\"obj\" idx=\"1\"", ""})));
  // A new cache is needed because the first one already holds a table for body with idx 1, built
  // while the layout had no match. Asking it again would give 2000 and no margin.
  TextLevelCache fresh;
  style = resolve(page, fresh, shape(ShapeSpec{" type=\"body\" idx=\"1\"", ""}), false, false);
  EXPECT_EQ(style.run.size, 3000);
  EXPECT_EQ(style.paragraph.margin_left, 7);
}

// The lvl attribute counts from 0 while the element names count from 1, so lvl="1" reads a:lvl2pPr
// and lvl="8" reads a:lvl9pPr. A paragraph without a:pPr, or without lvl, reads the first level.
TEST(TextStyleInheritance, ParagraphLevelSelectsTheTableLevel) {
  Page page;
  // The a:defPPr values lie under every level. Level 2 replaces the margin of 0 with 914400 but
  // keeps the centring, and lvl="2" asks for the third level, which has no entry here, so it stays
  // at 0.
  page.default_style = list_style(level(0, " marL=\"0\" algn=\"ctr\"") + level(2, " marL=\"914400\"") +
                                  level(9, " marL=\"42\"", " sz=\"900\""));
  struct Case {
    std::string paragraph_properties;
    std::optional<std::int32_t> margin_left;
    std::optional<dml::text::TextAlignment> alignment;
    std::optional<std::int32_t> size;
  };
  const std::vector<Case> cases = {
      {"", 0, dml::text::TextAlignment::Ctr, std::nullopt},
      {"<a:pPr/>", 0, dml::text::TextAlignment::Ctr, std::nullopt},
      {"<a:pPr lvl=\"1\"/>", 914400, dml::text::TextAlignment::Ctr, std::nullopt},
      {"<a:pPr lvl=\"2\"/>", 0, dml::text::TextAlignment::Ctr, std::nullopt},
      {"<a:pPr lvl=\"8\"/>", 42, dml::text::TextAlignment::Ctr, 900},
      {"<a:pPr lvl=\"8\" marL=\"5\"/>", 5, dml::text::TextAlignment::Ctr, 900},
  };
  for (const auto& c : cases) {
    ShapeSpec spec{"", ""};
    spec.paragraph = "<a:p>" + c.paragraph_properties + "<a:r><a:t>x</a:t></a:r></a:p>";
    TextLevelCache cache;
    const TextLevelStyle style = resolve(page, cache, shape(spec));
    EXPECT_EQ(style.paragraph.margin_left, c.margin_left) << c.paragraph_properties;
    EXPECT_EQ(style.paragraph.alignment, c.alignment) << c.paragraph_properties;
    EXPECT_EQ(style.run.size, c.size) << c.paragraph_properties;
  }

  // A level beyond the nine takes nothing inherited, but its own
  // properties still apply.
  ParagraphProperties deep;
  // The table's indexes run from 0 to 8, so 9 is the first one past the end. The properties are
  // built by hand and passed straight to the resolver instead of going through the shape's XML.
  deep.level = 9;
  deep.indent = 12;
  RunProperties run;
  run.bold = true;
  TextLevelCache cache;
  // The shape's own list style gives a right margin of 3 to every level of the table. It must not
  // appear either, so a level out of range loses the shape's own list style along with the page's
  // sources.
  const Shape s = shape(ShapeSpec{"", level(0, " marR=\"3\"")});
  const TextLevelStyle style =
      resolve_inherited_text_style(page.sources(), cache, text_style_shape(s.element()), &deep, &run);
  EXPECT_FALSE(style.paragraph.margin_left.has_value());
  EXPECT_FALSE(style.paragraph.margin_right.has_value());
  // The level number is passed on as stated, not clamped to the last valid level.
  EXPECT_EQ(style.paragraph.level, 9);
  EXPECT_EQ(style.paragraph.indent, 12);
  EXPECT_EQ(style.run.bold, true);
}

TEST(TextStyleInheritance, ListStyleDefaultsApplyBelowEachLevel) {
  // Works on the table directly, without a page or cache. A new table has nothing stated at any
  // level, so each value found later comes from one of the two merges.
  TextLevelTable table = new_text_level_table();
  for (const auto& level_style : table) EXPECT_EQ(level_style, TextLevelStyle{});
  // The default goes into all nine entries first and the level's own entry on top. Index 1
  // therefore ends with margin 914400 from a:lvl2pPr and indent 7 from a:defPPr.
  merge_list_style_into_levels(table, list_style(level(0, " marL=\"0\" indent=\"7\"") + level(2, " marL=\"914400\"")));
  EXPECT_EQ(table[0].paragraph.margin_left, 0);
  EXPECT_EQ(table[1].paragraph.margin_left, 914400);
  EXPECT_EQ(table[1].paragraph.indent, 7);
  for (std::size_t k = 2; k < kTextLevels; ++k) EXPECT_EQ(table[k].paragraph.margin_left, 0) << k;

  // A second style's default overrides the first style's own level entry.
  merge_list_style_into_levels(table, list_style(level(0, " marL=\"5\"")));
  // The order of the list styles outranks how specific an entry is: the later default turns 914400
  // into 5. The indent of 7 stays because the second style does not state one.
  EXPECT_EQ(table[1].paragraph.margin_left, 5);
  EXPECT_EQ(table[1].paragraph.indent, 7);
}

// ---------------------------------------------------------------------------
// The colour of the font reference

TEST(TextStyleInheritance, FontReferenceColourFillsEveryLevelUnlessStated) {
  struct Case {
    const char* name;
    bool resolves;
    std::string own_list_style;
    std::string paragraph;
    std::optional<std::string> expected;
  };
  // Each possible origin has its own colour name: tx1 for the master's body style, accent2 for the
  // font reference and accent6 for whatever is stated above it. The name found in the result tells
  // which one won.
  const std::string red_fill = "<a:solidFill><a:schemeClr val=\"accent6\"/></a:solidFill>";
  const std::string plain_run = "<a:r><a:t>x</a:t></a:r></a:p>";
  const std::vector<Case> cases = {
      {"resolving colour", true, "", "<a:p>" + plain_run, "accent2"},
      {"on a deeper level too", true, "", "<a:p><a:pPr lvl=\"4\"/>" + plain_run, "accent2"},
      {"unresolved colour is left out", false, "", "<a:p>" + plain_run, "tx1"},
      {"own list style states a fill", true, level(0, "", "", "", red_fill), "<a:p>" + plain_run, "accent6"},
      {"paragraph default states a fill", true, "", "<a:p><a:pPr><a:defRPr>" + red_fill + "</a:defRPr></a:pPr>" + plain_run,
       "accent6"},
      {"run states a fill", true, "", "<a:p><a:r><a:rPr>" + red_fill + "</a:rPr><a:t>x</a:t></a:r></a:p>", "accent6"},
  };
  for (const auto& c : cases) {
    Page page;
    // The master's body style states a fill the font reference overrides.
    page.text_styles = master_styles("", level(0, "", "", "", "<a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill>"), "");
    // The predicate decides whether the font reference's colour is used at all. When it says no,
    // the fill below is kept, so that case expects the master's tx1 and not an empty fill.
    page.color_resolves = [&c](const dml::ColorChoice&) { return c.resolves; };
    // The shape has to be a body placeholder, since a plain text box would take no master style
    // and there would be no tx1 to override.
    ShapeSpec spec{" type=\"body\"", c.own_list_style, kAccentFontRef};
    spec.paragraph = c.paragraph;
    TextLevelCache cache;
    const TextLevelStyle style = resolve(page, cache, shape(spec));
    EXPECT_EQ(scheme_fill(style), c.expected) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Run property merging

RunProperties run_properties(const std::string& attributes, const std::string& children = "") {
  // An a:rPr element is always written, even without attributes, so run() cannot be null here. The
  // properties are copied out before the local shape is destroyed.
  const Shape s = shape(ShapeSpec{"", "", "",
                                  "<a:p><a:r><a:rPr" + attributes + ">" + children + "</a:rPr><a:t>x</a:t></a:r></a:p>"});
  return *s.run();
}

TEST(RunPropertyMerge, CapitalsChangeTogether) {
  // The two flags are treated as a pair: a source that states either one settles both, so a target
  // never keeps all caps under newly stated small caps. If the source states neither, the target
  // stays as it was. If it states both and they are not both false, small caps takes the source's
  // value and all caps is cleared, so yes/no over yes/unset gives unset/no.
  struct Case {
    std::optional<bool> target_all, target_small;
    std::optional<bool> source_all, source_small;
    std::optional<bool> all, small;
  };
  const std::optional<bool> unset, yes = true, no = false;
  const std::vector<Case> cases = {
      {yes, unset, unset, unset, yes, unset},  // nothing stated: nothing changes
      {yes, unset, unset, yes, unset, yes},    // small caps under all caps
      {unset, yes, yes, unset, yes, unset},    // all caps under small caps
      {yes, yes, no, no, no, no},              // cap="none"
      {yes, unset, yes, no, unset, no},        // both stated, not both false
      {unset, unset, no, yes, unset, yes},
  };
  for (const auto& c : cases) {
    TextLevelStyle target;
    target.run.all_caps = c.target_all;
    target.run.small_caps = c.target_small;
    RunProperties source;
    source.all_caps = c.source_all;
    source.small_caps = c.source_small;
    merge_run_properties(target, source);
    EXPECT_EQ(target.run.all_caps, c.all);
    EXPECT_EQ(target.run.small_caps, c.small);
  }

  // The same through the XML the reader makes of cap="small".
  TextLevelStyle level_style;
  merge_run_properties(level_style, run_properties(" cap=\"all\""));
  merge_run_properties(level_style, run_properties(" cap=\"small\""));
  EXPECT_EQ(level_style.run.small_caps, true);
  EXPECT_FALSE(level_style.run.all_caps.has_value());
}

TEST(RunPropertyMerge, StatedValuesReplaceAndTheRestStays) {
  TextLevelStyle target;
  // The first merge fills an empty target. The second one restates the size and the Latin font and
  // adds italic, two more fonts and nothing else, so the language, bold, spacing, baseline, fill,
  // highlight and East Asian font must come through from here.
  merge_run_properties(target, run_properties(" lang=\"de-DE\" sz=\"1200\" b=\"1\" spc=\"100\" baseline=\"30000\"",
                                              "<a:solidFill><a:srgbClr val=\"112233\"/></a:solidFill>"
                                              "<a:highlight><a:srgbClr val=\"FFFF00\"/></a:highlight>"
                                              "<a:latin typeface=\"Aptos\"/><a:ea typeface=\"Yu Gothic\"/>"
                                              "<a:hlinkClick r:id=\"rId4\"/>"));
  merge_run_properties(target, run_properties(" sz=\"1800\" i=\"0\"", "<a:latin typeface=\"Georgia\" pitchFamily=\"18\"/>"
                                                                       "<a:cs typeface=\"Arial\"/><a:sym typeface=\"Symbol\"/>"));
  // The language sits on the level style itself, beside the run properties and not inside them.
  EXPECT_EQ(target.language, "de-DE");
  EXPECT_EQ(target.run.size, 1800);
  EXPECT_EQ(target.run.bold, true);
  // The source's i="0" is a stated value, so the result must hold false and not be left unset.
  EXPECT_EQ(target.run.italic, false);
  const auto& rare = target.run.rare.get();
  ASSERT_TRUE(rare.spacing);
  EXPECT_EQ(*rare.spacing, dml::text::RunSpacing(dml::text::RunSpacingPoints{100}));
  EXPECT_EQ(rare.baseline, std::string("30000"));
  ASSERT_TRUE(rare.fill);
  EXPECT_EQ(dml::fill_kind(*rare.fill), dml::FillKind::Solid);
  EXPECT_TRUE(rare.highlight);
  ASSERT_TRUE(rare.latin && rare.east_asian && rare.complex_script && rare.symbol);
  EXPECT_EQ(rare.latin->typeface, "Georgia");
  ASSERT_EQ(rare.latin->retained_attributes.size(), 1u);  // replaced whole, with its attributes
  EXPECT_EQ(rare.east_asian->typeface, "Yu Gothic");
  EXPECT_EQ(rare.complex_script->typeface, "Arial");
  EXPECT_EQ(rare.symbol->typeface, "Symbol");
  // Hyperlinks are read from the run itself, never inherited.
  EXPECT_FALSE(rare.click_hyperlink);
}

TEST(RunPropertyMerge, LanguageOfAListLevelReachesRunsWithoutOne) {
  Page page;
  // The two levels state different languages, so the result also shows that the level was picked
  // by the paragraph's lvl.
  page.default_style = list_style(level(1, "", " lang=\"fr-FR\"") + level(2, "", " lang=\"it-IT\""));
  struct Case {
    std::string paragraph;
    std::optional<std::string> language;
  };
  // A run's a:rPr that says nothing about language must not block the inherited one. Above the
  // list level, the paragraph's a:defRPr wins, and the run's own lang wins over the level as well.
  const std::vector<Case> cases = {
      {"<a:p><a:r><a:rPr b=\"1\"/><a:t>x</a:t></a:r></a:p>", "fr-FR"},
      {"<a:p><a:pPr lvl=\"1\"/><a:r><a:rPr/><a:t>x</a:t></a:r></a:p>", "it-IT"},
      {"<a:p><a:r><a:rPr lang=\"es-ES\"/><a:t>x</a:t></a:r></a:p>", "es-ES"},
      {"<a:p><a:pPr><a:defRPr lang=\"pt-PT\"/></a:pPr><a:r><a:rPr/><a:t>x</a:t></a:r></a:p>", "pt-PT"},
  };
  for (const auto& c : cases) {
    ShapeSpec spec{"", ""};
    spec.paragraph = c.paragraph;
    TextLevelCache cache;
    EXPECT_EQ(resolve(page, cache, shape(spec)).language, c.language) << c.paragraph;
  }
}

// ---------------------------------------------------------------------------
// Paragraph property merging

ParagraphProperties paragraph_properties(const std::string& pPr) {
  // The argument must contain an a:pPr element. Without one, paragraph() returns null and the
  // dereference below it has nothing to read.
  const Shape s = shape(ShapeSpec{"", "", "", "<a:p>" + pPr + "<a:r><a:t>x</a:t></a:r></a:p>"});
  return *s.paragraph();
}

TEST(ParagraphPropertyMerge, BulletGroupsAndSpacingsReplaceWhole) {
  TextLevelStyle target;
  merge_paragraph_properties(
      target, paragraph_properties("<a:pPr marL=\"10\" rtl=\"1\"><a:lnSpc><a:spcPct val=\"90000\"/></a:lnSpc>"
                                   "<a:spcBef><a:spcPts val=\"600\"/></a:spcBef><a:buClr><a:srgbClr val=\"FF0000\"/>"
                                   "</a:buClr><a:buFont typeface=\"Arial\"/><a:buChar char=\"&#8226;\"/></a:pPr>"));
  // This source states a bullet size and kind but no bullet colour or font. Each of the four is
  // replaced on its own, so the red colour and Arial remain while the auto number takes the place
  // of the bullet character.
  merge_paragraph_properties(target, paragraph_properties("<a:pPr marR=\"4\"><a:lnSpc><a:spcPts val=\"1200\"/></a:lnSpc>"
                                                          "<a:buSzPct val=\"50000\"/><a:buAutoNum type=\"arabicPeriod\"/>"
                                                          "</a:pPr>"));
  const auto& p = target.paragraph;
  EXPECT_EQ(p.margin_left, 10);
  EXPECT_EQ(p.margin_right, 4);
  EXPECT_EQ(p.right_to_left, true);
  ASSERT_TRUE(p.line_spacing && p.space_before);
  // A spacing is replaced as one value, unit included: 90000 in percent gives way to 1200 in
  // points. Space before is not restated and keeps its 600.
  EXPECT_EQ(*p.line_spacing, dml::text::TextSpacing(dml::text::SpacingPoints{1200}));
  EXPECT_EQ(*p.space_before, dml::text::TextSpacing(dml::text::SpacingPoints{600}));
  EXPECT_FALSE(p.space_after);
  ASSERT_TRUE(p.bullets);
  EXPECT_TRUE(p.bullets->bullet_colour);
  EXPECT_EQ(p.bullets->bullet_font->typeface, "Arial");
  ASSERT_TRUE(p.bullets->bullet_size);
  ASSERT_TRUE(p.bullets->bullet_kind);
  EXPECT_TRUE(std::holds_alternative<dml::text::BulletAutoNumber>(*p.bullets->bullet_kind));

  // A source without bullets leaves them; a target without any gets a
  // record only when the source states a group.
  TextLevelStyle bare;
  merge_paragraph_properties(bare, paragraph_properties("<a:pPr algn=\"just\"/>"));
  EXPECT_FALSE(bare.paragraph.bullets);
  merge_paragraph_properties(bare, paragraph_properties("<a:pPr><a:buNone/></a:pPr>"));
  ASSERT_TRUE(bare.paragraph.bullets);
  // a:buNone is a stated bullet kind, held as BulletNone. It differs from having no bullets
  // record, which leaves the question to whatever lies below.
  EXPECT_TRUE(std::holds_alternative<dml::text::BulletNone>(*bare.paragraph.bullets->bullet_kind));
  EXPECT_FALSE(bare.paragraph.bullets->bullet_colour);
}

// ---------------------------------------------------------------------------
// The text-level cache

TEST(TextLevelCacheTest, OneTablePerKeyAndPageAndRequestsLeaveItAlone) {
  Page page;
  page.default_style = list_style(level(1, "", " sz=\"1000\""));
  // The two layout placeholders differ in idx and margin, so a margin of 1 or 2 tells which one a
  // table was built from.
  page.layout = typed_tree(tree_xml(sp(4, ShapeSpec{" type=\"body\" idx=\"1\"", level(1, " marL=\"1\"")}) +
                                    sp(5, ShapeSpec{" type=\"body\" idx=\"2\"", level(1, " marL=\"2\"")})));
  TextLevelCache cache;
  // The first request of a key carries the shape's own style and colour;
  // they must not stay in the stored table.
  ShapeSpec first{" type=\"body\" idx=\"1\"", level(1, " indent=\"9\""), kAccentFontRef};
  TextLevelStyle style = resolve(page, cache, shape(first));
  EXPECT_EQ(style.paragraph.indent, 9);
  EXPECT_EQ(scheme_fill(style), "accent2");
  EXPECT_EQ(style.paragraph.margin_left, 1);

  // A table depends only on its key: a later request of an equal key uses
  // the stored one even though the page's default style has changed.
  page.default_style = list_style(level(1, "", " sz=\"5000\""));
  // Indent and fill came from the first shape's own list style and font reference. Their absence
  // here shows they were merged into a copy for that request and not into the stored table.
  style = resolve(page, cache, shape(ShapeSpec{" type=\"body\" idx=\"1\"", ""}));
  EXPECT_FALSE(style.paragraph.indent.has_value());
  EXPECT_FALSE(style.run.rare->fill);
  EXPECT_EQ(style.run.size, 1000);
  EXPECT_EQ(style.paragraph.margin_left, 1);
  ASSERT_NE(cache.find(PlaceholderKey{pml::PlaceholderType::Body, 1}), nullptr);
  // Index 0 is the first level. The stored size is still the 1000 that was in force when the table
  // was built.
  EXPECT_EQ((*cache.find(PlaceholderKey{pml::PlaceholderType::Body, 1}))[0].run.size, 1000);

  // Another idx, and a shape that is not a placeholder, are other keys.
  style = resolve(page, cache, shape(ShapeSpec{" type=\"body\" idx=\"2\"", ""}));
  // This key is asked for the first time after the default style changed, so its table is built
  // from the new style and holds 5000.
  EXPECT_EQ(style.run.size, 5000);
  EXPECT_EQ(style.paragraph.margin_left, 2);
  // Looking a key up does not create a table: text boxes, which use the empty key, have not been
  // resolved on this cache yet.
  EXPECT_EQ(cache.find(std::nullopt), nullptr);
  style = resolve(page, cache, shape(ShapeSpec{"", ""}));
  EXPECT_EQ(style.run.size, 5000);
  EXPECT_NE(cache.find(std::nullopt), nullptr);
  EXPECT_EQ(cache.find(PlaceholderKey{std::string("body"), 1}), nullptr);  // a type held as text is another type
}

// Pages whose caches share one store: a key's table on the second page is
// the first page's table exactly when the list styles it is built from are
// the same ones (a layout placeholder that states no level adds nothing),
// and is always what a cache of the second page's own would give.
TEST(TextLevelCacheTest, PagesOverOneStoreShareTablesBuiltFromTheSameListStyles) {
  Page first;
  // The first page's margin of 5 comes from the master's placeholder. It is reached through the
  // layout placeholder, which matches but states no level of its own.
  first.default_style = list_style(level(1, "", " sz=\"1000\""));
  first.text_styles = master_styles("", level(1, " algn=\"r\""), "");
  first.master = typed_tree(tree_xml(sp(2, ShapeSpec{" type=\"body\" idx=\"1\"", level(1, " marL=\"5\"")})));
  first.layout = typed_tree(tree_xml(sp(3, ShapeSpec{" type=\"body\" idx=\"1\"", ""})));
  const Shape body = shape(ShapeSpec{" type=\"body\" idx=\"1\"", ""});
  const std::optional<PlaceholderKey> key = PlaceholderKey{pml::PlaceholderType::Body, 1};

  struct Case {
    const char* name;
    std::string layout;  // the second page's layout tree children
    bool shared;
    std::optional<std::int32_t> margin_left;
  };
  const Case cases[] = {
      {"layout placeholder without levels", sp(4, ShapeSpec{" type=\"body\" idx=\"1\"", ""}), true, 5},
      {"layout placeholder stating a level", sp(4, ShapeSpec{" type=\"body\" idx=\"1\"", level(1, " marL=\"7\"")}),
       false, 7},
      {"no layout placeholder", "", false, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case gets a new store, so the table count below covers just the two caches of that
    // case.
    const auto tables = std::make_shared<TextLevelTables>();
    TextLevelCache first_cache(tables);
    const TextLevelStyle on_first = resolve(first, first_cache, body);
    EXPECT_EQ(on_first.paragraph.margin_left, 5) << c.name;

    const pml::GroupShape layout = typed_tree(tree_xml(c.layout));
    // Copies the first page's sources and swaps the layout alone. The default style, the master's
    // text styles and the master tree are the very same objects, so the layout is all that can
    // make the tables differ.
    TextStyleSources second = first.sources();
    second.layout_tree = &layout;
    TextLevelCache second_cache(tables);
    const TextStyleShape styled = text_style_shape(body.element());
    const TextLevelStyle on_second =
        resolve_inherited_text_style(second, second_cache, styled, body.paragraph(), body.run());
    // Compares addresses: equal pointers mean that both caches hand out the one stored table, not
    // merely equal contents.
    EXPECT_EQ(second_cache.find(key) == first_cache.find(key), c.shared) << c.name;
    // A shared table is stored once. Otherwise the second page adds its own next to the first.
    EXPECT_EQ(tables->size(), c.shared ? 1u : 2u) << c.name;
    EXPECT_EQ(on_second.paragraph.margin_left, c.margin_left) << c.name;

    // A cache with a store of its own builds the table from nothing but the second page, which
    // gives the reference for both the resolved style and the stored table.
    TextLevelCache own;
    EXPECT_EQ(on_second, resolve_inherited_text_style(second, own, styled, body.paragraph(), body.run())) << c.name;
    EXPECT_EQ(*own.find(key), *second_cache.find(key)) << c.name;
  }
}

// Within one page, keys that inherit from the same list styles (a master
// date placeholder and a layout one whose idx matches none) share a table.
TEST(TextLevelCacheTest, KeysInheritingFromTheSameListStylesShareOneTable) {
  Page page;
  // The layout and master trees are empty, so idx 2 and idx 10 both find no placeholder and
  // inherit from the master's other style alone.
  page.text_styles = master_styles("", "", level(1, " algn=\"ctr\""));
  TextLevelCache cache;
  const TextLevelStyle a = resolve(page, cache, shape(ShapeSpec{" type=\"dt\" idx=\"2\"", ""}));
  const TextLevelStyle b = resolve(page, cache, shape(ShapeSpec{" type=\"dt\" idx=\"10\"", ""}));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.paragraph.alignment, dml::text::TextAlignment::Ctr);
  // The cache's size counts keys, so it is 2 although both keys lead to the same table, as the
  // pointer comparison below shows.
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.find(PlaceholderKey{pml::PlaceholderType::DateTime, 2}),
            cache.find(PlaceholderKey{pml::PlaceholderType::DateTime, 10}));
}

}  // namespace
}  // namespace text_styles_test
}  // namespace kavlo::scene
