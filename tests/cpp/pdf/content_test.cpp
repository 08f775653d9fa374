// Operator sequences of page content, compared as exact text.
#include <gtest/gtest.h>

#include "pdf/content.h"
#include "pdf/pdf.h"

namespace kavlo::pdf::detail {
namespace {

using scene::PageItem;

// Feeds small hand-made page items to the content writer and compares the PDF operators that come
// out. The fixture owns the font, image, alpha and paint tables, and its context points at them,
// so a copied fixture would still refer to the tables of the first. A test changes fonts or
// registers alphas before it writes, and builds a new fixture for each independent result because
// the context also carries counters from item to item. Font 3 gives face glyphs 5 and 6 the codes
// 1 and 2, whose widths 500 and 250 make advances of 10 and 5 at size 20.
struct Fixture {
  PreparedFontSet fonts;
  ImageRegistry images;
  AlphaStateTable alphas;
  PaintRegistry paints;
  PageContentContext context;

  Fixture() {
    PreparedFont f;
    f.font_id = 3;
    f.remapping.face_glyphs = {0, 5, 6};
    f.remapping.new_ids = {{0, 0}, {5, 1}, {6, 2}};
    f.remapping.next_id = 3;
    f.cid_widths = {{1, 500}, {2, 250}};
    fonts[3] = f;
    context.fonts = &fonts;
    context.images = &images;
    context.alpha_states = &alphas;
    context.paints = &paints;
    context.page_height = 540;
  }
  void add_alpha(float a) {
    // The index is stored before the push, so it names the entry about to be added: the first
    // alpha becomes entry 0 with the name GS0, the second entry 1 with GS1.
    alphas.index[alpha_bits(a)] = alphas.entries.size();
    alphas.entries.push_back({"GS" + std::to_string(alphas.entries.size()), 9, a});
  }
  std::string write(const std::vector<PageItem>& items) {
    std::string out;
    write_page_content(out, items, context, kIdentity, std::nullopt);
    return out;
  }
};

// Cluster i pairs glyph i with position i of the text, so callers pass as many characters as
// glyphs. Each advance is 10, which at size 20 equals the font's width for glyph 5 but not for
// glyph 6.
scene::GlyphRun run_of(std::vector<std::uint16_t> glyphs, std::string text, std::uint64_t logical = 0) {
  scene::GlyphRun run;
  run.glyph_ids = glyphs;
  run.x_advances.assign(glyphs.size(), 10);
  run.y_advances.assign(glyphs.size(), 0);
  run.x_offsets.assign(glyphs.size(), 0);
  run.y_offsets.assign(glyphs.size(), 0);
  for (std::uint32_t i = 0; i < glyphs.size(); ++i) run.clusters.push_back({i, i + 1, i, i + 1});
  run.text = std::move(text);
  run.origin = {72, 100};
  run.font_size = 20;
  run.font_id = 3;
  run.logical_index = logical;
  return run;
}

// The page matrix maps y to 540 - y. Repeating it cancels the flip and a third time restores it,
// while the -1 in Tm keeps the letters upright. The last glyph advances 10 where its width gives
// 5, yet no adjustment follows it, since nothing is drawn after it.
TEST(PdfPageContent, GlyphRunOnAnUntaggedPage) {
  Fixture f;
  scene::PageModel page;
  page.width = 720;
  page.height = 540;
  page.items = {PageItem{run_of({5, 6}, "ab")}};
  EXPECT_EQ(page_content_stream(page, f.context, false),
            "q\n1 0 0 -1 0 540 cm\nq\n1 0 0 -1 0 540 cm\n/Span <</ActualText (ab)>> BDC\n1 0 0 -1 0 540 cm\n"
            "0 0 0 rg\nBT\n/F3 20 Tf\n1 0 0 -1 72 100 Tm\n[<00010002>] TJ\nET\nEMC\nQ\nQ");
}

// A TJ number is subtracted in thousandths of the font size, so 2 pt at size 20 is -100, and the
// +100 after the glyph takes the move back. TJ cannot move vertically, so a raised glyph closes
// the array and starts another after a Td by the first advance, 10, and the rise, 3.
TEST(PdfPageContent, GlyphEncodings) {
  struct Case {
    const char* what;
    std::vector<double> x_offsets, y_offsets, x_advances;
    std::string glyphs;
  };
  const Case cases[] = {
      {"shaped at the font's widths", {0, 0}, {0, 0}, {10, 5}, "[<00010002>] TJ"},
      {"first glyph moved 2 pt right", {2, 0}, {0, 0}, {10, 5}, "[-100 <0001> 100 <0002>] TJ"},
      {"a raised glyph", {0, 0}, {0, 3}, {10, 5}, "[<0001>] TJ\n10 3 Td\n[<0002>] TJ"},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto run = run_of({5, 6}, "ab");
    run.x_offsets = c.x_offsets;
    run.y_offsets = c.y_offsets;
    run.x_advances = c.x_advances;
    const std::string out = f.write({PageItem{run}});
    EXPECT_NE(out.find("1 0 0 -1 72 100 Tm\n" + c.glyphs + "\nET"), std::string::npos) << c.what << "\n" << out;
  }
}

TEST(PdfPageContent, PositionedGlyphsAlwaysWriteTheirAdjustment) {
  Fixture f;
  scene::PositionedGlyphs pg;
  pg.glyph_ids = {5, 6};
  pg.x_advances = {10, 5};
  pg.text = "ab";
  pg.origin = {1, 2};
  pg.font_size = 20;
  pg.font_id = 3;
  EXPECT_EQ(f.write({PageItem{pg}}),
            "q\n0 0 0 rg\nBT\n/F3 20 Tf\n1 0 0 -1 1 2 Tm\n[<0001> 0 <0002>] TJ\nET\nQ");
}

// The shear adds -0.21255656 * y + 21.255655 to x, which is zero at the run's baseline, y = 100,
// so slanting leaves the origin where it was. Bold is drawn by filling and stroking in the same
// colour.
TEST(PdfPageContent, SyntheticStyles) {
  Fixture f;
  f.fonts[3].synthetic_italic = true;
  f.fonts[3].synthetic_bold = true;
  auto run = run_of({5}, "a");
  run.font_size = 24;
  const std::string out = f.write({PageItem{run}});
  EXPECT_NE(out.find("0 0 0 rg\n1 0 -0.21255656 1 21.255655 0 cm\n0 0 0 RG\n1 w\n1 J\n1 j\n2 Tr\nBT"), std::string::npos)
      << out;
}

TEST(PdfPageContent, OpacityStates) {
  struct Case {
    double alpha;
    bool writes;
  };
  const Case cases[] = {{0.5, true}, {1, false}, {2, false}, {std::nan(""), false}, {INFINITY, false}};
  for (const Case& c : cases) {
    Fixture f;
    f.add_alpha(0.5f);
    std::string out;
    write_alpha_state(out, f.alphas, c.alpha);
    EXPECT_EQ(out, c.writes ? "/GS0 gs" : "") << c.alpha;
  }
  // Negative zero compares equal to zero, so the sign needs its own check below.
  EXPECT_EQ(clamp_alpha(-0.5), 0.0f);
  EXPECT_FALSE(std::signbit(clamp_alpha(-0.0)));
}

// One B operator can paint fill and stroke together only while both use the same alpha; otherwise
// each gets its own pass inside q and Q.
TEST(PdfPageContent, PathPasses) {
  scene::Path path;
  path.segments = scene::rectangle_path(0, 0, 10, 10).segments;
  path.fill = scene::SolidPaint{1, 0, 0, 0.5};
  scene::Stroke stroke;
  stroke.paint = scene::SolidPaint{0, 0, 1, 0.5};
  stroke.width = 2;
  path.stroke = stroke;
  const std::string segments = "0 0 m\n10 0 l\n10 10 l\n0 10 l\nh";
  {
    Fixture f;
    f.add_alpha(0.5f);
    EXPECT_EQ(f.write({PageItem{path}}),
              "q\n1 0 0 rg\n/GS0 gs\n2 w\n0 J\n0 j\n10 M\n0 0 1 RG\n" + segments + "\nB\nQ");
  }
  {
    Fixture f;
    // Registration order fixes the names: the stroke's 0.4 is GS0 and the fill's 0.5 is GS1.
    f.add_alpha(0.4f);
    f.add_alpha(0.5f);
    auto two = path;
    std::get<scene::SolidPaint>(two.stroke->paint).alpha = 0.4;
    // An empty dash list is written as an explicit solid line, unlike an absent one, and the NaN
    // width below comes out as 0.
    two.stroke->dash = std::vector<double>{};
    two.stroke->width = std::nan("");
    EXPECT_EQ(f.write({PageItem{two}}), "q\nq\n1 0 0 rg\n/GS1 gs\n" + segments + "\nf\nQ\nq\n0 w\n0 J\n0 j\n10 M\n[] 0 d\n"
                                        "0 0 1 RG\n/GS0 gs\n" + segments + "\nS\nQ\nQ");
  }
  {
    // A gradient fill that was never registered leaves the stroke alone.
    Fixture f;
    auto stroke_only = path;
    stroke_only.fill = scene::LinearGradientPaint{};
    std::get<scene::SolidPaint>(stroke_only.stroke->paint).alpha = 1;
    EXPECT_EQ(f.write({PageItem{stroke_only}}), "q\n2 w\n0 J\n0 j\n10 M\n0 0 1 RG\n" + segments + "\nS\nQ");
  }
}

TEST(PdfPageContent, ActualTextOfAReorderedLine) {
  Fixture f;
  // Drawn right to left: logical runs 2, 1, 0 on one baseline.
  const std::string out = f.write({PageItem{run_of({5}, "C", 2)}, PageItem{scene::Line{}},
                                   PageItem{run_of({5}, "B", 1)}, PageItem{run_of({5}, "A", 0)}});
  const auto first = out.find("/ActualText (ABC)");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find("/ActualText ()", first), std::string::npos);
  // Without logical run 1 between them, the two runs are not merged and each keeps its own text.
  Fixture g;
  const std::string apart = g.write({PageItem{run_of({5}, "A", 0)}, PageItem{run_of({5}, "C", 2)}});
  EXPECT_NE(apart.find("/ActualText (A)"), std::string::npos);
  EXPECT_NE(apart.find("/ActualText (C)"), std::string::npos);
  // Runs of one word drawn in reading order (a word whose glyphs come from
  // a fallback face one run each) keep each its own text, so that a reader
  // boxes every glyph where it is drawn.
  Fixture h;
  const std::string in_order = h.write({PageItem{run_of({5}, "A", 0)}, PageItem{scene::Line{}},
                                        PageItem{run_of({5}, "B", 1)}, PageItem{run_of({5}, "C", 2)}});
  for (const char* text : {"/ActualText (A)", "/ActualText (B)", "/ActualText (C)"})
    EXPECT_NE(in_order.find(text), std::string::npos) << text << "\n" << in_order;
  EXPECT_EQ(in_order.find("/ActualText ()"), std::string::npos) << in_order;
}

// Level 7 is written as H6, the deepest heading tag. The group holding just a link draws nothing,
// so it opens no marked content and uses no MCID, though its link still counts among the three
// leaves. A group without a structure id becomes an artifact.
TEST(PdfPageContent, MarkedContentOfGroups) {
  scene::StructureTree tree;
  scene::StructureNode doc;
  doc.id = 1;
  doc.children = {2};
  scene::StructureNode heading;
  heading.id = 2;
  heading.kind = scene::StructureKind::Heading;
  heading.heading_level = 7;
  tree.nodes = {doc, heading};
  tree.root = 1;
  scene::Group tagged;
  tagged.struct_id = 2;
  tagged.children = {PageItem{scene::SolidRect{{0, 0, 1, 1}, {}}}};
  scene::Group empty_tagged;
  empty_tagged.struct_id = 2;
  empty_tagged.children = {PageItem{scene::Link{"x", {}}}};
  scene::Group artifact;
  artifact.children = {PageItem{scene::SolidRect{{0, 0, 1, 1}, {}}}};
  Fixture f;
  f.context.structure = &tree;
  const std::string out = f.write({PageItem{empty_tagged}, PageItem{tagged}, PageItem{artifact}});
  EXPECT_EQ(out, "/H6 <</MCID 0>> BDC\nq\n0 0 0 rg\n0 0 1 1 re\nf\nQ\nEMC\n/Artifact BMC\nq\n0 0 0 rg\n0 0 1 1 re\nf\nQ\nEMC");
  EXPECT_EQ(f.context.next_mcid, 1u);
  EXPECT_EQ(f.context.leaf_ordinal, 3u);
}

TEST(PdfPageContent, TransformGroupWithClip) {
  Fixture f;
  scene::TransformGroup group;
  group.transform = {2, 0, 0, 2, 5, 6};
  group.clip = scene::rectangle_path(0, 0, 1, 1);
  group.clip->fill_rule = scene::kFillEvenOdd;
  group.shadows = {scene::Shadow{}};
  group.children = {PageItem{scene::SolidRect{{0, 0, 1, 1}, {1, 1, 1, 1}}}};
  // The matrix comes before the clip path, so the clip is measured in the group's own coordinates:
  // its unit square covers (5, 6) to (7, 8) outside.
  EXPECT_EQ(f.write({PageItem{group}}),
            "q\n2 0 0 2 5 6 cm\n0 0 m\n1 0 l\n1 1 l\n0 1 l\nh\nW*\nn\nq\n1 1 1 rg\n0 0 1 1 re\nf\nQ\nQ");
}

}  // namespace
}  // namespace kavlo::pdf::detail
