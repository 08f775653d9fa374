/*
 * Parses small slide, layout and master shape trees from XML strings and checks how they flatten
 * into one ordered list of paint sources, with the group transform and flags that each shape ends
 * up with. It also checks how placeholders inherit transforms and where the nesting limit lies.
 * The string builders feed page(), which parses them into a Page; Page::parts() then hands out a
 * context of pointers into that Page. Sources, entries and inherited transforms point into the
 * same trees, so the Page has to stay alive and unchanged while they are read. Most flattening
 * tests compare the short labels made by describe() rather than the sources themselves.
 */
#include "scene/sources.h"

#include "scene/paint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pml/parts/background.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "generated_deck.h"
#include "pml/parts/slide_part.h"
#include "typed_tree.h"

namespace kavlo::scene {
namespace sources_test {
namespace {

using test_support::typed_tree;

// Group geometry is written in points and multiplied by this for the XML, so 10 points become
// 127000. The transforms under test give their results back in points, which is why the expected
// values below need no conversion.
constexpr std::int64_t kPt = 12700;  // EMU per point

// The children are pasted in as they stand. The root group takes id 1 and has an empty p:grpSpPr,
// so shapes placed directly in it start from the identity transform.
std::string tree_xml(const std::string& children) {
  return "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/>" +
         children + "</p:spTree>";
}

// Takes raw EMU, unlike group_xfrm, which takes points. The inheritance tests use tiny x offsets
// such as 1, 2 and 3 purely as marks of where a transform came from.
std::string xfrm(std::int64_t x, std::int64_t y, std::int64_t cx, std::int64_t cy) {
  return "<a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" +
         std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/></a:xfrm>";
}

// A p:sp with an id, an optional p:ph (its attributes; " " for a p:ph
// without any), an optional a:xfrm
// and an optional text body (its paragraphs' XML).
std::string sp(int id, const std::string& ph = "", const std::string& transform = "",
               const std::string& paragraphs = "") {
  // The ph text follows "<p:ph" directly, so it must begin with a space. A single space therefore
  // yields a placeholder without attributes, while an empty string yields no p:ph and an ordinary
  // shape.
  std::string out = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s" + std::to_string(id) +
                    "\"/><p:cNvSpPr/><p:nvPr>" + (ph.empty() ? "" : "<p:ph" + ph + "/>") + "</p:nvPr></p:nvSpPr><p:spPr>" +
                    transform + "</p:spPr>";
  // Without paragraphs no p:txBody is written, so the shape has no text body rather than an empty
  // one.
  if (!paragraphs.empty()) out += "<p:txBody><a:bodyPr/><a:lstStyle/>" + paragraphs + "</p:txBody>";
  return out + "</p:sp>";
}

// With with_picture false the p:blipFill stays but holds no a:blip, which is the picture form of
// an empty placeholder in the footer test. The ph argument follows the same leading space rule as
// in sp().
std::string pic(int id, const std::string& ph = "", bool with_picture = true, const std::string& transform = "") {
  return "<p:pic><p:nvPicPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"p\"/><p:cNvPicPr/><p:nvPr>" + (ph.empty() ? "" : "<p:ph" + ph + "/>") +
         "</p:nvPr></p:nvPicPr><p:blipFill>" + (with_picture ? "<a:blip r:embed=\"rId2\"/>" : "") +
         "</p:blipFill><p:spPr>" + transform + "</p:spPr></p:pic>";
}

std::string cxn(int id) {
  return "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"c\"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr/></p:cxnSp>";
}

// A group whose p:grpSpPr holds `transform_children` inside a:xfrm (none
// when empty), optionally with rot and flips.
std::string grp(int id, const std::string& transform, const std::string& children) {
  // The transform text goes into p:grpSpPr unchanged, so callers pass a complete a:xfrm element,
  // usually from group_xfrm. An empty string gives a group without any transform.
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>" + transform + "</p:grpSpPr>" +
         children + "</p:grpSp>";
}

// A group transform in points: frame (x, y, w, h), child box (chx, chy, chw, chh).
std::string group_xfrm(double x, double y, double w, double h, double chx, double chy, double chw, double chh,
                       const std::string& attributes = "") {
  // Rounds to the nearest whole EMU instead of truncating, so a product that falls a hair below an
  // integer still gives the intended value. For example, 0.5 points become "6350".
  auto e = [](double v) { return std::to_string(static_cast<std::int64_t>(std::llround(v * kPt))); };
  return "<a:xfrm" + attributes + "><a:off x=\"" + e(x) + "\" y=\"" + e(y) + "\"/><a:ext cx=\"" + e(w) +
         "\" cy=\"" + e(h) + "\"/><a:chOff x=\"" + e(chx) + "\" y=\"" + e(chy) + "\"/><a:chExt cx=\"" + e(chw) +
         "\" cy=\"" + e(chh) + "\"/></a:xfrm>";
}

// The text is inserted without XML escaping, so callers must pass characters that are already
// valid in element content. The preserve attribute marks leading and trailing blanks as
// significant.
std::string paragraph_of_runs(const std::string& text) {
  return "<a:p><a:r><a:rPr lang=\"en-US\"/><a:t xml:space=\"preserve\">" + text + "</a:t></a:r></a:p>";
}

// Pairs a run without text with a slide number field. The footer test uses it to show that the
// field alone makes a placeholder count as filled.
const std::string kFieldParagraph =
    "<a:p><a:r><a:rPr lang=\"en-US\"/><a:t></a:t></a:r><a:fld id=\"{B1B6A0A8-3E38-4E5B-8A6F-1D2E3F4A5B6C}\" "
    "type=\"slidenum\"><a:t>&lt;#&gt;</a:t></a:fld></a:p>";

// The slide, layout and master of one page, owned by the test.
struct Page {
  // Held by value, because the context built by parts() only stores the addresses of these three
  // members.
  pml::CommonSlideData slide, layout, master;
  pml::OptionalBool slide_show, layout_show;

  // Takes the addresses and the flags at the moment of the call. A test that changes slide_show or
  // layout_show has to call parts() again, and the Page must not be moved or destroyed while the
  // context is in use. The master gets no flag of its own.
  SceneContext parts() const {
    SceneContext p;
    p.slide = SourcePage{&slide, slide_show};
    p.layout = SourcePage{&layout, layout_show};
    p.master = SourcePage{&master, std::nullopt};
    return p;
  }
};

// The order is master, layout, slide, from back to front. All three arguments are strings, so a
// swapped pair still compiles. An empty string gives a part whose tree has no children, which is
// not the same as an absent part.
Page page(const std::string& master, const std::string& layout, const std::string& slide) {
  Page p;
  p.master.shape_tree = typed_tree(tree_xml(master));
  p.layout.shape_tree = typed_tree(tree_xml(layout));
  p.slide.shape_tree = typed_tree(tree_xml(slide));
  return p;
}

// (tree label, shape id) of each shape source, in order; "bg" for the background.
std::vector<std::string> describe(const std::vector<ShapeSource>& sources) {
  std::vector<std::string> out;
  for (const auto& s : sources) {
    if (s.background()) {
      out.push_back("bg");
      continue;
    }
    // The id is optional, and a child without one is printed as "-", as in "slide:-", so it still
    // takes its place in the order.
    const auto id = pml::shape_id(*s.shape()->child);
    out.push_back(std::string(source_tree_label(s.shape()->tree)) + ":" + (id ? std::to_string(*id) : "-"));
  }
  return out;
}

pml::SlideBackground solid_background() {
  // The fragment is parsed on its own, so it has to declare both namespace prefixes itself.
  auto bg = pml::read_background_fragment(
      "<p:bg xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><p:bgPr><a:solidFill><a:srgbClr "
      "val=\"FF0000\"/></a:solidFill><a:effectLst/></p:bgPr></p:bg>");
  EXPECT_TRUE(bg.has_value());
  // EXPECT_TRUE records a failure but lets the function go on, so the fallback value avoids
  // reading a result that holds an error.
  return bg ? *bg : pml::SlideBackground{};
}

// ---------------------------------------------------------------------------
// Paint order and the showMasterSp flags

TEST(ShapeSources, PaintOrderFollowsShowMasterFlags) {
  // An unset flag acts like true. A false flag on the slide removes the shapes of both master and
  // layout, whatever the layout says; a false flag on the layout removes only those of the master.
  struct Case {
    pml::OptionalBool slide, layout;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, {"master:10", "master:11", "layout:20", "slide:30", "slide:31"}},
      {true, true, {"master:10", "master:11", "layout:20", "slide:30", "slide:31"}},
      {false, std::nullopt, {"slide:30", "slide:31"}},
      {false, true, {"slide:30", "slide:31"}},
      {std::nullopt, false, {"layout:20", "slide:30", "slide:31"}},
      {true, false, {"layout:20", "slide:30", "slide:31"}},
  };
  // Placeholders of the master and layout never become sources.
  Page p = page(sp(10) + sp(2, " type=\"title\"") + cxn(11) + pic(3, " type=\"dt\""),
                sp(4, " type=\"body\" idx=\"1\"") + sp(20), sp(30) + sp(31, " type=\"title\""));
  // One Page serves all cases: only the flags change, and each round builds a new context from
  // them.
  for (const auto& c : cases) {
    p.slide_show = c.slide;
    p.layout_show = c.layout;
    EXPECT_EQ(describe(collect_shape_sources(p.parts())), c.expected)
        << "slide " << (c.slide ? int(*c.slide) : -1) << " layout " << (c.layout ? int(*c.layout) : -1);
  }
}

TEST(ShapeSources, SlidePartsGiveTheirTreeAndFlag) {
  const auto part_with = [](const std::string& attributes) {
    std::string text = test_support::slide_part(tree_xml(sp(30)));
    // Puts the attribute inside the start tag that directly precedes p:cSld. This relies on
    // slide_part() writing the two next to each other; if the text were not found, insert() would
    // throw out_of_range. With no attribute only a blank is added, which XML allows there.
    text.insert(text.find("><p:cSld>"), " " + attributes);
    auto part = pml::read_slide_part(text);
    EXPECT_TRUE(part.has_value()) << attributes << ": " << (part ? "" : part.error().message());
    return part ? *part : pml::SlidePart{};
  };
  struct Case {
    std::string attributes;
    pml::OptionalBool flag;
  };
  for (const auto& c : std::vector<Case>{{"", std::nullopt}, {"showMasterSp=\"0\"", false}, {"showMasterSp=\"1\"", true}}) {
    // The part has to be a named local, because the SourcePage made from it points at its shape
    // tree, as the address comparison below shows.
    const pml::SlidePart part = part_with(c.attributes);
    const SourcePage page = source_page(part);
    EXPECT_EQ(page.show_master_shapes, c.flag) << c.attributes;
    // Stops the test on a mismatch, since the next check dereferences the tree pointer.
    ASSERT_EQ(page.tree(), &part.common_data.shape_tree);
    EXPECT_EQ(pml::shape_id(page.tree()->children.at(0)), std::optional<std::uint32_t>(30));
  }
}

// Adds a background to master, layout and slide in turn. Each addition takes over from the part
// behind it, although the earlier backgrounds stay set.
TEST(ShapeSources, BackgroundComesFirstFromTheNearestPart) {
  Page p = page(sp(10), "", sp(30));
  EXPECT_EQ(describe(collect_shape_sources(p.parts())), (std::vector<std::string>{"master:10", "slide:30"}));

  p.master.background = solid_background();
  auto sources = collect_shape_sources(p.parts());
  ASSERT_EQ(describe(sources), (std::vector<std::string>{"bg", "master:10", "slide:30"}));
  EXPECT_EQ(sources[0].background()->owner, BackgroundOwner::Master);
  // Compares addresses: the source refers to the background stored in the Page and is not a copy
  // of it.
  EXPECT_EQ(sources[0].background()->background, &*p.master.background);

  p.layout.background = solid_background();
  EXPECT_EQ(collect_shape_sources(p.parts())[0].background()->owner, BackgroundOwner::Layout);
  p.slide.background = solid_background();
  sources = collect_shape_sources(p.parts());
  EXPECT_EQ(sources[0].background()->owner, BackgroundOwner::Slide);
  EXPECT_EQ(sources[0].background()->background, &*p.slide.background);
  // With all three backgrounds set, the second source is already a shape, so only one background
  // is emitted.
  EXPECT_EQ(sources[1].kind(), SourceKind::Shape);

  // A background stays even when the master's shapes are hidden.
  p.slide_show = false;
  EXPECT_EQ(describe(collect_shape_sources(p.parts())), (std::vector<std::string>{"bg", "slide:30"}));
}

TEST(ShapeSources, MissingPartsContributeNothing) {
  Page p = page(sp(10), sp(20), sp(30));
  SceneContext parts = p.parts();
  // Shapes 10 and 20 still exist in the Page, but a default SourcePage gives the collector no tree
  // to reach them through. It has to pass over such a page without failing.
  parts.layout = SourcePage{};
  parts.master = SourcePage{};
  EXPECT_EQ(describe(collect_shape_sources(parts)), (std::vector<std::string>{"slide:30"}));
}

// describe() builds its strings from these labels, so changing one also breaks the expected lists
// in the other tests.
TEST(ShapeSources, TreeLabels) {
  EXPECT_EQ(source_tree_label(SourceTree::Background), "background");
  EXPECT_EQ(source_tree_label(SourceTree::Master), "master");
  EXPECT_EQ(source_tree_label(SourceTree::Layout), "layout");
  EXPECT_EQ(source_tree_label(SourceTree::Slide), "slide");
}

// ---------------------------------------------------------------------------
// Footer placeholders of the page

TEST(ShapeSources, OnlyTheFirstNonEmptyFooterOfEachTypeIsDrawn) {
  struct Case {
    const char* name;
    std::string slide;
    std::vector<std::string> expected;
  };
  // The three blanks are kept as run text, so this body has content in the XML and is empty only
  // by the footer rule.
  const std::string blanks_and_break = "<a:p><a:r><a:rPr/><a:t xml:space=\"preserve\">   </a:t></a:r><a:br/></a:p>";
  // Within one tree, the first filled placeholder of each of the types dt, ftr and sldNum is kept
  // and later ones of that type are dropped. An empty one is dropped without claiming its type, so
  // 41 is drawn after the empty 40. In the mixed case 44, 45 and 46 claim one type each, and 47 is
  // dropped as a second ftr. Document order runs through groups, so 61 inside a group beats 62
  // after it.
  const std::vector<Case> cases = {
      {"two dates, both with text",
       sp(40, " type=\"dt\" idx=\"10\"", "", paragraph_of_runs("today")) +
           sp(41, " type=\"dt\"", "", paragraph_of_runs("tomorrow")),
       {"slide:40"}},
      {"empty first date leaves room for the second",
       sp(40, " type=\"dt\" idx=\"10\"") + sp(41, " type=\"dt\"", "", paragraph_of_runs("tomorrow")),
       {"slide:41"}},
      {"blanks and a line break are empty", sp(42, " type=\"ftr\"", "", blanks_and_break), {}},
      {"an empty run beside a field is drawn", sp(43, " type=\"sldNum\"", "", kFieldParagraph), {"slide:43"}},
      {"each footer type is counted on its own",
       sp(44, " type=\"ftr\"", "", paragraph_of_runs("f")) + sp(45, " type=\"sldNum\"", "", kFieldParagraph) +
           sp(46, " type=\"dt\"", "", paragraph_of_runs("d")) + sp(47, " type=\"ftr\"", "", paragraph_of_runs("g")),
       {"slide:44", "slide:45", "slide:46"}},
      {"a footer picture without a picture is empty",
       pic(48, " type=\"dt\"", false) + pic(49, " type=\"dt\"", true), {"slide:49"}},
      {"empty placeholders outside the footer class are drawn",
       sp(50, " type=\"body\" idx=\"1\"") + pic(51, " type=\"pic\"", false), {"slide:50", "slide:51"}},
      {"footers inside groups count with the others",
       grp(60, "", sp(61, " type=\"ftr\"", "", paragraph_of_runs("a"))) +
           sp(62, " type=\"ftr\"", "", paragraph_of_runs("b")),
       {"slide:61"}},
  };
  for (const auto& c : cases) {
    Page p = page("", "", c.slide);
    EXPECT_EQ(describe(collect_shape_sources(p.parts())), c.expected) << c.name;
  }
}

TEST(ShapeSources, RememberedFooterTypesBelongToOneTree) {
  // A date on the layout does not hide the slide's (layout placeholders are
  // never drawn and remember nothing).
  Page p = page("", sp(20, " type=\"dt\"", "", paragraph_of_runs("x")),
                sp(40, " type=\"dt\"", "", paragraph_of_runs("y")));
  EXPECT_EQ(describe(collect_shape_sources(p.parts())), (std::vector<std::string>{"slide:40"}));
}

// ---------------------------------------------------------------------------
// Alternate content

TEST(ShapeSources, AlternateContentByBranch) {
  const std::string mc = " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
  const std::string chart_frame =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"70\" name=\"chart\"/><p:cNvGraphicFramePr/><p:nvPr/>"
      "</p:nvGraphicFramePr><p:xfrm/><a:graphic><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
      "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId9\"/></a:graphicData></a:graphic>"
      "</p:graphicFrame>";
  // The Choice is a form the reader understands, so the chart frame with id 70 is taken and
  // picture 71 in the Fallback must not appear.
  const std::string typed = "<mc:AlternateContent" + mc + "><mc:Choice Requires=\"c14\">" + chart_frame +
                            "</mc:Choice><mc:Fallback>" + pic(71) + "</mc:Fallback></mc:AlternateContent>";
  // The Choice is not understood, so the Fallback is used. Its two children become two separate
  // sources, 73 and 74, in their order.
  const std::string fallback_only = "<mc:AlternateContent" + mc + "><mc:Choice Requires=\"zz\">" + sp(72) +
                                    "</mc:Choice><mc:Fallback>" + sp(73) + cxn(74) +
                                    "</mc:Fallback></mc:AlternateContent>";
  // With no usable Choice and no Fallback the element contributes nothing, and 75 must not show
  // up.
  const std::string neither =
      "<mc:AlternateContent" + mc + "><mc:Choice Requires=\"zz\">" + sp(75) + "</mc:Choice></mc:AlternateContent>";

  // Shapes 1 and 2 enclose the three alternate content elements, which shows that their results
  // stay in place in the paint order. The total is 1 + 1 + 2 + 0 + 1 = 5 sources.
  Page p = page("", "", sp(1) + typed + fallback_only + neither + sp(2));
  const auto sources = collect_shape_sources(p.parts());
  ASSERT_EQ(sources.size(), 5u);
  EXPECT_EQ(sources[0].shape()->child, &p.slide.shape_tree.children[0]);
  // The source of the typed branch points at the alternate content node in the tree, not at the
  // chart frame inside it, yet describe() reports the frame's id 70.
  EXPECT_EQ(sources[1].shape()->child, &p.slide.shape_tree.children[1]);
  EXPECT_EQ(sources[1].shape()->child->kind(), pml::ShapeTreeChildKind::AlternateContent);
  EXPECT_EQ(describe(sources), (std::vector<std::string>{"slide:1", "slide:70", "slide:73", "slide:74", "slide:2"}));
}

// ---------------------------------------------------------------------------
// Group transforms

void expect_point(const GroupTransform& t, dml::Point2 in, dml::Point2 expected, const char* what) {
  // Maps a point in the group's child space to the page, both in points. The small tolerance
  // allows for rounding in the rotation arithmetic.
  const dml::Point2 out = t.apply(in);
  EXPECT_NEAR(out.x, expected.x, 1e-9) << what;
  EXPECT_NEAR(out.y, expected.y, 1e-9) << what;
}

// Returns a copy, because callers pass a temporary vector that is gone after the call. The child
// pointer in the copy still leads into the Page. If there are no sources, at() throws instead of
// reading past the end.
ShapeEntry only_shape(const std::vector<ShapeSource>& sources) {
  EXPECT_EQ(sources.size(), 1u);
  return *sources.at(0).shape();
}

// The returned sources point into p, so pass a named Page and not a temporary, which the const
// reference would also accept.
std::vector<ShapeSource> slide_sources(const Page& p) { return collect_shape_sources(p.parts()); }

TEST(GroupTransforms, TopLevelShapesHaveTheIdentity) {
  Page p = page("", "", sp(1));
  const ShapeEntry e = only_shape(slide_sources(p));
  EXPECT_EQ(e.transform, GroupTransform{});
  EXPECT_EQ(e.flags, 0);
}

// Covers one group at a time, so each expected point can be worked out from the frame and child
// box alone.
TEST(GroupTransforms, ChildPointsLandOnHandComputedPagePoints) {
  struct Case {
    const char* name;
    std::string group;
    std::vector<std::pair<dml::Point2, dml::Point2>> points;
    double x_scale, y_scale;
  };
  // In the first case the scale is 200 / 100 = 2, and child (110, 70) lands at 100 + (110 - 10) *
  // 2 = 300 and 200 + (70 - 20) * 2 = 300. Rotation is clockwise on a page whose y grows
  // downwards, so (0, 0) turned by 90 degrees about (5, 5) goes to (10, 0). A horizontal flip
  // mirrors inside the frame: x = 0 becomes 10 + 20 - 0 = 30. Flips leave the expected scales
  // positive, so the mirroring has to show in the axes.
  const std::vector<Case> cases = {
      {"scale and offset", group_xfrm(100, 200, 200, 100, 10, 20, 100, 50),
       {{{10, 20}, {100, 200}}, {{110, 70}, {300, 300}}, {{20, 30}, {120, 220}}},
       2,
       2},
      {"rotation by 90 degrees about the frame centre", group_xfrm(0, 0, 10, 10, 0, 0, 10, 10, " rot=\"5400000\""),
       {{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, {{0, 10}, {0, 0}}, {{5, 5}, {5, 5}}},
       1,
       1},
      {"horizontal flip", group_xfrm(10, 0, 20, 10, 0, 0, 20, 10, " flipH=\"1\""),
       {{{0, 0}, {30, 0}}, {{20, 10}, {10, 10}}, {{5, 3}, {25, 3}}},
       1,
       1},
      {"vertical flip", group_xfrm(0, 10, 20, 10, 0, 0, 20, 10, " flipV=\"1\""),
       {{{0, 0}, {0, 20}}, {{4, 10}, {4, 10}}},
       1,
       1},
      {"flip then rotation", group_xfrm(0, 0, 10, 10, 0, 0, 10, 10, " rot=\"5400000\" flipH=\"1\""),
       // (0,0) mirrors to (10,0), which the turn carries to (10,10).
       {{{0, 0}, {10, 10}}, {{10, 0}, {10, 0}}},
       1,
       1},
  };
  for (const auto& c : cases) {
    Page p = page("", "", grp(5, c.group, sp(6)));
    const ShapeEntry e = only_shape(slide_sources(p));
    EXPECT_EQ(e.flags, 0) << c.name;
    EXPECT_NEAR(e.transform.x_scale, c.x_scale, 1e-12) << c.name;
    EXPECT_NEAR(e.transform.y_scale, c.y_scale, 1e-12) << c.name;
    for (const auto& [in, out] : c.points) expect_point(e.transform, in, out, c.name);
  }
}

TEST(GroupTransforms, NestedGroupsCompose) {
  // Each group doubles its children: the grandchild scales by 4.
  const std::string inner = grp(7, group_xfrm(10, 10, 20, 20, 0, 0, 10, 10), sp(8));
  Page p = page("", "", grp(5, group_xfrm(100, 100, 200, 200, 0, 0, 100, 100), inner));
  const ShapeEntry e = only_shape(slide_sources(p));
  EXPECT_EQ(e.flags, 0);
  EXPECT_NEAR(e.transform.x_scale, 4, 1e-12);
  EXPECT_NEAR(e.transform.y_scale, 4, 1e-12);
  EXPECT_NEAR(e.transform.axis_x[0], 1, 1e-12);
  EXPECT_NEAR(e.transform.axis_y[1], 1, 1e-12);
  // Child (1, 2) -> inner (2, 4) + (10, 10) = (12, 14) -> outer (24, 28) + (100, 100).
  expect_point(e.transform, {1, 2}, {124, 128}, "nested");
}

TEST(GroupTransforms, RotationGivesUnitAxesAndKeepsScales) {
  Page p = page("", "", grp(5, group_xfrm(0, 0, 40, 20, 0, 0, 20, 10, " rot=\"2700000\""), sp(6)));
  const ShapeEntry e = only_shape(slide_sources(p));
  // This is both the sine and the cosine of 45 degrees, about 0.7071.
  const double h = std::sqrt(0.5);
  EXPECT_EQ(e.flags, 0);
  EXPECT_NEAR(e.transform.x_scale, 2, 1e-12);
  EXPECT_NEAR(e.transform.y_scale, 2, 1e-12);
  EXPECT_NEAR(e.transform.axis_x[0], h, 1e-12);
  EXPECT_NEAR(e.transform.axis_x[1], h, 1e-12);
  // Negative because y grows downwards: after a clockwise turn the y axis points down and to the
  // left.
  EXPECT_NEAR(e.transform.axis_y[0], -h, 1e-12);
  EXPECT_NEAR(e.transform.axis_y[1], h, 1e-12);
  // The frame centre (20, 10) is child (10, 5) and stays put.
  expect_point(e.transform, {10, 5}, {20, 10}, "centre");
}

TEST(GroupTransforms, ZeroChildExtentUsesUnitScaleAndFlagsIt) {
  // In group 5 the x scale would be 20 / 0, so 1 is used, while y keeps 30 / 15 = 2. Group 8 has
  // the same problem in its height only.
  Page p = page("", "", grp(5, group_xfrm(50, 60, 20, 30, 5, 5, 0, 15), sp(6) + sp(7)) +
                            grp(8, group_xfrm(0, 0, 20, 30, 0, 0, 10, 0), sp(9)));
  const auto sources = slide_sources(p);
  ASSERT_EQ(sources.size(), 3u);
  // Both children of group 5 must carry the flag and the transform, since these belong to the
  // group and pass to each shape in it. The child offset (5, 5) lands on the frame offset (50, 60)
  // whatever the scale is.
  for (int k = 0; k < 2; ++k) {
    const ShapeEntry& e = *sources[k].shape();
    EXPECT_EQ(e.flags, kZeroChildWidth);
    EXPECT_NEAR(e.transform.x_scale, 1, 1e-12);
    EXPECT_NEAR(e.transform.y_scale, 2, 1e-12);
    expect_point(e.transform, {5, 5}, {50, 60}, "zero width");
  }
  EXPECT_EQ(sources[2].shape()->flags, kZeroChildHeight);

  // The existing entry shows that recording appends and does not clear the list. Two shapes carry
  // the width flag, yet its message appears once.
  std::vector<std::string> diagnostics{"earlier"};
  for (const auto& s : sources) record_group_transform_diagnostics(s.shape()->flags, diagnostics);
  EXPECT_EQ(diagnostics, (std::vector<std::string>{"earlier", "zero horizontal group child extent used finite unit scale",
                                                   "zero vertical group child extent used finite unit scale"}));
}

TEST(GroupTransforms, IncompleteGroupTransformIsTransparent) {
  // No chOff: the group passes its parent's map on unchanged.
  const std::string partial = "<a:xfrm><a:off x=\"127000\" y=\"0\"/><a:ext cx=\"254000\" cy=\"254000\"/>"
                              "<a:chExt cx=\"127000\" cy=\"127000\"/></a:xfrm>";
  // The outer group maps (3, 4) to (100 + 3 * 2, 4 * 2) = (106, 8). Shape 8 sits in the group with
  // the partial transform and shape 10 in one with none, and both must get exactly this result.
  Page p = page("", "", grp(5, group_xfrm(100, 0, 20, 20, 0, 0, 10, 10), grp(7, partial, sp(8)) + grp(9, "", sp(10))));
  const auto sources = slide_sources(p);
  ASSERT_EQ(sources.size(), 2u);
  for (const auto& s : sources) {
    EXPECT_EQ(s.shape()->flags, 0);
    expect_point(s.shape()->transform, {3, 4}, {106, 8}, "transparent group");
  }
  // For the partial transform the function returns no value instead of an identity, so a caller
  // can tell that it should keep the parent's map.
  EXPECT_FALSE(group_child_transform(typed_tree(tree_xml(grp(7, partial, sp(8))))
                                         .children[0]
                                         .get<pml::GroupShape>()
                                         ->properties.transform->get())
                   .has_value());
}

TEST(GroupTransforms, TurnedGroupsInsideStretchedGroupsKeepRightAngles) {
  // A turned group's frame is stretched by its parent's scales, as a
  // shape's frame is, and then turned: nothing is sheared.
  const double h = std::sqrt(0.5);
  struct Case {
    const char* name;
    std::string outer;
    std::string inner_attributes;
    double x_scale, y_scale;
    dml::Point2 corner;  // where child (10, 0) lands
    dml::Point2 centre;  // where child (5, 5) lands
  };
  // For 45 degrees the corner's distance from the centre, (10, -5), turns into (10h + 5h, 10h -
  // 5h) = (15h, 5h). With the flip it first becomes (-10, -5), which turns into (-5h, -15h). The
  // 90 degree turn gives (5, 10), hence (15, 15).
  const std::vector<Case> cases = {
      // Frame 20 x 10, turned 45 degrees about (10, 5): (20, 0) - (10, 5) = (10, -5).
      {"45 degrees in x stretched twice", group_xfrm(0, 0, 20, 10, 0, 0, 10, 10), " rot=\"2700000\"", 2, 1,
       {10 + 15 * h, 5 + 5 * h}, {10, 5}},
      {"90 degrees in x stretched twice", group_xfrm(0, 0, 20, 10, 0, 0, 10, 10), " rot=\"5400000\"", 2, 1,
       {15, 15}, {10, 5}},
      {"45 degrees flipped in x stretched twice", group_xfrm(0, 0, 20, 10, 0, 0, 10, 10),
       " rot=\"2700000\" flipH=\"1\"", 2, 1, {10 - 5 * h, 5 - 15 * h}, {10, 5}},
      // An even scale turns out as composing the two maps would.
      {"45 degrees in evenly doubled", group_xfrm(0, 0, 20, 20, 0, 0, 10, 10), " rot=\"2700000\"", 2, 2,
       {10 + 20 * h, 10}, {10, 10}},
  };
  for (const auto& c : cases) {
    // The inner group maps a 10 x 10 box onto a 10 x 10 frame, so its own scale is 1 and the
    // expected scales come from the outer group alone.
    const std::string turned = grp(7, group_xfrm(0, 0, 10, 10, 0, 0, 10, 10, c.inner_attributes), sp(8));
    Page p = page("", "", grp(5, c.outer, turned));
    const ShapeEntry e = only_shape(slide_sources(p));
    EXPECT_EQ(e.flags, 0) << c.name;
    EXPECT_NEAR(e.transform.x_scale, c.x_scale, 1e-9) << c.name;
    EXPECT_NEAR(e.transform.y_scale, c.y_scale, 1e-9) << c.name;
    // A zero dot product means that the axes are perpendicular. Multiplying the two matrices would
    // fail this: for 45 degrees in a doubled x, the columns (2h, h) and (-2h, h) have the product
    // -2 + 0.5 = -1.5.
    EXPECT_NEAR(e.transform.axis_x[0] * e.transform.axis_y[0] + e.transform.axis_x[1] * e.transform.axis_y[1], 0,
                1e-12)
        << c.name;
    expect_point(e.transform, {10, 0}, c.corner, c.name);
    expect_point(e.transform, {5, 5}, c.centre, c.name);
  }
}

TEST(GroupTransforms, SingularMapsStayExact) {
  // A frame of zero width squashes the child space flat.
  Page flat = page("", "", grp(5, group_xfrm(7, 0, 0, 10, 0, 0, 10, 10), sp(6)));
  const ShapeEntry f = only_shape(slide_sources(flat));
  // A zero frame width gives the scale 0 / 10 = 0, which is a valid but flat map. Unlike a zero
  // child extent it is not replaced by unit scale: the transform is kept and only flagged, so x is
  // 7 for each child point.
  EXPECT_EQ(f.flags, kShearedOrSingular);
  expect_point(f.transform, {4, 3}, {7, 3}, "singular");

  std::vector<std::string> diagnostics;
  // One call with several flags adds the messages in a fixed order: width, height, then sheared or
  // singular. The second call repeats a flag already reported and adds nothing.
  record_group_transform_diagnostics(kShearedOrSingular | kZeroChildHeight | kZeroChildWidth, diagnostics);
  record_group_transform_diagnostics(kShearedOrSingular, diagnostics);
  EXPECT_EQ(diagnostics,
            (std::vector<std::string>{"zero horizontal group child extent used finite unit scale",
                                      "zero vertical group child extent used finite unit scale",
                                      "unsupported sheared or singular group transform retained as affine fallback"}));
}

TEST(GroupTransforms, PushSplitsAMatrixIntoScalesAndAxes) {
  Page p = page("", "", sp(1));
  const pml::ShapeTreeChild& child = p.slide.shape_tree.children[0];
  std::vector<ShapeSource> out;
  // The first two numbers are the image of the x axis, the next two that of the y axis, the last
  // two the offset. So (0, 3) splits into length 3 and direction (0, 1), and (-4, 0) into length 4
  // and direction (-1, 0). Tree and flags are passed on as given, even though the child comes from
  // the slide.
  push_shape_source(out, SourceTree::Layout, child, dml::AffineMatrix{0, 3, -4, 0, 5, 6}, kZeroChildWidth);
  const double inf = std::numeric_limits<double>::infinity();
  // An infinite entry has no usable length, so the entry is flagged although the caller passed no
  // flags, and its x scale is stored as 1.
  push_shape_source(out, SourceTree::Master, child, dml::AffineMatrix{inf, 0, 0, 1, 0, 0}, 0);
  ASSERT_EQ(out.size(), 2u);
  const ShapeEntry& a = *out[0].shape();
  EXPECT_EQ(a.tree, SourceTree::Layout);
  EXPECT_EQ(a.flags, kZeroChildWidth);
  EXPECT_EQ(a.child, &child);
  EXPECT_EQ(a.transform.x_scale, 3);
  EXPECT_EQ(a.transform.y_scale, 4);
  EXPECT_EQ(a.transform.axis_x, (std::array<double, 2>{0, 1}));
  EXPECT_EQ(a.transform.axis_y, (std::array<double, 2>{-1, 0}));
  EXPECT_EQ(a.transform.offset, (std::array<double, 2>{5, 6}));
  EXPECT_EQ(out[1].shape()->flags, kShearedOrSingular);
  EXPECT_EQ(out[1].shape()->transform.x_scale, 1);
}

// ---------------------------------------------------------------------------
// Placeholder inheritance of transforms

const pml::ShapeElement& slide_shape(const Page& p, std::size_t k) {
  // Here k counts the direct children of the slide's tree, and the child at k must be a p:sp,
  // since the result is dereferenced. An index past the end throws.
  return *p.slide.shape_tree.children.at(k).get<pml::ShapeElement>();
}

// Reduces a transform to the x offset that marks its origin. Both a null transform and one without
// an offset give no value, so a test that must tell them apart has to compare the pointer itself.
std::optional<std::int64_t> offset_x(const dml::Transform2D* t) {
  if (!t || !t->off) return std::nullopt;
  return t->off->first;
}

TEST(PlaceholderInheritance, EffectiveTransformFollowsTheMatchingRules) {
  struct Case {
    const char* name;
    std::string layout, master, slide;
    std::optional<std::int64_t> expected_x;
  };
  // The x offset names the supplier: 1 for the shape itself, 2 for the layout, 3 for the master.
  // Two cases also use 4 for a master placeholder that must not be chosen, and one reuses 1 on a
  // second layout match for the same purpose.
  const std::string own = xfrm(1, 0, 10, 10), from_layout = xfrm(2, 0, 10, 10), from_master = xfrm(3, 0, 10, 10);
  // The fields run layout, master, slide, while page() takes the master first. If both sides have
  // an idx, the idx decides outside the footer types; otherwise the kinds are compared, with body,
  // obj and subTitle counted as one kind. The master is searched with the key of the layout's
  // placeholder, by kind first and by idx only if that kind is absent. So obj idx 2 finds the body
  // with offset 3 and passes over the date of idx 2 with offset 4.
  const std::vector<Case> cases = {
      {"own transform first", sp(2, " type=\"body\" idx=\"1\"", from_layout), "", sp(9, " type=\"body\" idx=\"1\"", own), 1},
      {"body without idx takes the layout obj with idx", sp(2, " type=\"obj\" idx=\"1\"", from_layout), "",
       sp(9, " type=\"body\""), 2},
      {"no type counts as body", sp(2, " type=\"subTitle\"", from_layout), "", sp(9, " "), 2},
      {"both idx: equal idx wins whatever the types", sp(2, " type=\"pic\" idx=\"4\"", from_layout), "",
       sp(9, " type=\"body\" idx=\"4\""), 2},
      {"both idx and different: no match", sp(2, " type=\"title\" idx=\"7\"", from_layout), "",
       sp(9, " type=\"title\" idx=\"5\""), std::nullopt},
      {"footer types compare types only", sp(2, " type=\"sldNum\" idx=\"12\"", from_layout), "",
       sp(9, " type=\"sldNum\" idx=\"3\""), 2},
      {"different footer types never match", sp(2, " type=\"ftr\" idx=\"3\"", from_layout), "",
       sp(9, " type=\"sldNum\" idx=\"3\""), std::nullopt},
      {"ctrTitle takes a title", sp(2, " type=\"title\"", from_layout), "", sp(9, " type=\"ctrTitle\""), 2},
      {"other types need the same type", sp(2, " type=\"pic\"", from_layout), "", sp(9, " type=\"chart\""),
       std::nullopt},
      {"layout without transform defers to the master by the layout's key",
       sp(2, " type=\"obj\" idx=\"1\""), sp(3, " type=\"body\"", from_master), sp(9, " type=\"body\" idx=\"1\""), 3},
      {"layout without the placeholder: the master is not searched", sp(2, " type=\"title\"", from_layout),
       sp(3, " type=\"body\"", from_master), sp(9, " type=\"body\" idx=\"1\""), std::nullopt},
      {"pictures of the layout are not candidates", pic(2, " type=\"body\" idx=\"1\"", true, from_layout),
       sp(3, " type=\"body\"", from_master), sp(9, " type=\"body\" idx=\"1\""), std::nullopt},
      {"the first match in document order, inside groups",
       grp(20, "", sp(2, " type=\"body\" idx=\"1\"", from_layout)) + sp(4, " type=\"body\" idx=\"1\"", own), "",
       sp(9, " type=\"body\" idx=\"1\""), 2},
      {"not a placeholder: own transform only", sp(2, " type=\"body\"", from_layout), "", sp(9, ""), std::nullopt},
      {"the master is searched by kind: obj idx 2 takes the body, not the date of idx 2",
       sp(2, " type=\"obj\" idx=\"2\""), sp(4, " type=\"dt\" idx=\"2\"", xfrm(4, 0, 10, 10)) + sp(3, " type=\"body\" idx=\"1\"", from_master),
       sp(9, " idx=\"2\""), 3},
      {"a master title is found by kind whatever its idx", sp(2, " type=\"title\" idx=\"0\""),
       sp(4, " type=\"sldNum\" idx=\"0\"", xfrm(4, 0, 10, 10)) + sp(3, " type=\"title\" idx=\"6\"", from_master),
       sp(9, " type=\"title\" idx=\"0\""), 3},
      {"a master without the kind is searched by idx", sp(2, " type=\"pic\" idx=\"13\""),
       sp(3, " type=\"body\" idx=\"13\"", from_master), sp(9, " type=\"pic\" idx=\"13\""), 3},
  };
  for (const auto& c : cases) {
    Page p = page(c.master, c.layout, c.slide);
    EXPECT_EQ(offset_x(effective_shape_transform(p.parts(), slide_shape(p, 0))), c.expected_x) << c.name;
  }
  Page plain = page("", sp(2, " type=\"body\"", from_layout), sp(9));
  // Checks for null directly, because an empty offset_x() result could also come from a transform
  // without an offset.
  EXPECT_EQ(effective_shape_transform(plain.parts(), slide_shape(plain, 0)), nullptr);
}

TEST(PlaceholderInheritance, PicturesInheritTransformsFromShapePlaceholders) {
  const std::string from_layout = xfrm(2, 0, 10, 10), from_master = xfrm(3, 0, 10, 10);
  // Picture 9 finds a layout shape without a transform and goes on to the master's, giving 3.
  // Picture 10 has its own, giving 1. Picture 11 is no placeholder and gets null. The candidates
  // on layout and master are p:sp elements, so a picture may inherit from a shape.
  Page p = page(sp(3, " type=\"pic\" idx=\"2\"", from_master), sp(2, " type=\"pic\" idx=\"2\""),
                pic(9, " type=\"pic\" idx=\"2\"") + pic(10, " type=\"pic\" idx=\"2\"", true, xfrm(1, 0, 1, 1)) + pic(11));
  const auto& children = p.slide.shape_tree.children;
  EXPECT_EQ(offset_x(effective_element_transform(p.parts(), *children[0].get<pml::Picture>())), 3);
  EXPECT_EQ(offset_x(effective_element_transform(p.parts(), *children[1].get<pml::Picture>())), 1);
  EXPECT_EQ(effective_element_transform(p.parts(), *children[2].get<pml::Picture>()), nullptr);
}

TEST(PlaceholderInheritance, InheritedPlaceholdersComeInPairs) {
  Page p = page(sp(3, " type=\"title\""), sp(2, " type=\"ctrTitle\""), sp(9, " type=\"title\" idx=\"0\""));
  const auto& ph = *slide_shape(p, 0).non_visual.app_properties.placeholder;
  // The slide's title matches the layout's ctrTitle, and that in turn matches the master's title.
  // Both results point at the elements inside the given trees, which the address checks below
  // confirm.
  const auto [layout, master] = find_inherited_placeholders(ph, &p.layout.shape_tree, &p.master.shape_tree);
  ASSERT_NE(layout, nullptr);
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(pml::shape_id(p.layout.shape_tree.children[0]), std::optional<std::uint32_t>(2));
  EXPECT_EQ(layout, p.layout.shape_tree.children[0].get<pml::ShapeElement>());
  EXPECT_EQ(master, p.master.shape_tree.children[0].get<pml::ShapeElement>());
  // An explicit idx of 0 stays a value and is not treated as absent; matching depends on this
  // difference.
  EXPECT_EQ(placeholder_key_of(ph), (PlaceholderKey{pml::PlaceholderType::Title, 0}));
  pml::Placeholder untyped;
  EXPECT_EQ(placeholder_key_of(untyped), (PlaceholderKey{pml::PlaceholderType::Body, std::nullopt}));
}

// ---------------------------------------------------------------------------
// Nesting bound

// A tree whose shape id 99 sits inside `depth` nested groups.
pml::GroupShape nested_tree(std::size_t depth) {
  // Only this shallow tree is parsed. The deeper levels are added to the typed tree in memory,
  // since the reader would refuse XML nested past the limit.
  const pml::GroupShape shell = typed_tree(tree_xml(grp(5, "", sp(99))));
  pml::ShapeTreeChild node = shell.children[0].get<pml::GroupShape>()->children[0];
  // Each pass copies the parsed group, makes the current node its only child and wraps the result
  // as the new node. With depth 0 the shape stays directly in the root, which is not counted as a
  // level.
  for (std::size_t d = 0; d < depth; ++d) {
    pml::GroupShape group = *shell.children[0].get<pml::GroupShape>();
    group.children = {std::move(node)};
    node = pml::ShapeTreeChild{pml::Boxed<pml::GroupShape>(std::move(group))};
  }
  pml::GroupShape tree = shell;
  tree.children = {std::move(node)};
  return tree;
}

TEST(NestingBound, ThirtyTwoPassesAndThirtyThreeFails) {
  const std::string message = "group and alternate content nesting exceeds limit 32, offending depth 33";
  struct Case {
    std::size_t slide, layout, master;
    std::optional<SceneStyleError> expected;
  };
  // The trees are checked in the order slide, layout, master, and the first one over the limit is
  // reported. That is why {33, 40, 40} names the slide and {1, 33, 40} the layout.
  const std::vector<Case> cases = {
      {32, 32, 32, std::nullopt},
      {33, 0, 0, UnresolvedValue{"slide shape tree", message}},
      {33, 40, 40, UnresolvedValue{"slide shape tree", message}},
      {1, 33, 40, UnresolvedValue{"layout shape tree", message}},
      {0, 0, 33, UnresolvedValue{"master shape tree", message}},
  };
  for (const auto& c : cases) {
    Page p;
    p.slide.shape_tree = nested_tree(c.slide);
    p.layout.shape_tree = nested_tree(c.layout);
    p.master.shape_tree = nested_tree(c.master);
    auto checked = check_source_nesting(p.parts());
    if (!c.expected) {
      EXPECT_TRUE(checked.has_value());
    } else {
      // Stops here if the check passed unexpectedly, because the next lines read the error.
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), *c.expected);
      // The context is read from the expected value, which works because each failing case holds
      // an UnresolvedValue; another alternative would make std::get throw.
      EXPECT_EQ(describe_style_reference_error(checked.error()),
                "cannot resolve " + std::get<UnresolvedValue>(*c.expected).context +
                    " to a concrete value: " + message);
    }
  }
}

TEST(NestingBound, FlatteningStopsAtTheBound) {
  Page deep;
  deep.slide.shape_tree = nested_tree(32);
  EXPECT_EQ(describe(collect_shape_sources(deep.parts())), (std::vector<std::string>{"slide:99"}));
  // A tree built past the bound (readers refuse one) is walked down to the
  // bound and no further.
  deep.slide.shape_tree = nested_tree(200);
  // Shape 99 lies below the limit and is never reached, so the list is empty and no error is
  // raised. Reporting such a tree is left to check_source_nesting().
  EXPECT_TRUE(collect_shape_sources(deep.parts()).empty());
}

}  // namespace
}  // namespace sources_test
}  // namespace kavlo::scene
