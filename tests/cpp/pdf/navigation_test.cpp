// Links, outlines, the structure tree, shadings, alpha states and opacity
// groups as they appear in whole files.
#include <gtest/gtest.h>

#include <regex>

#include "pdf/content.h"
#include "pdf/images.h"
#include "pdf/pdf.h"
#include "pdf_files.h"

namespace kavlo::pdf {
namespace {

using scene::PageItem;
using testing::object_body;
using testing::page;

TEST(PdfLinks, AnnotationsTakeTheBoundsOfTheirTransformedRectangle) {
  scene::TransformGroup rotated;
  rotated.transform = {0, 1, -1, 0, 100, 0};  // 90 degrees, then 100 to the right
  rotated.children = {PageItem{scene::Link{"https://example.org/a b", {0, 0, 20, 10}}}};
  scene::RenderedDocument doc;
  doc.pages = {page({PageItem{rotated}}, 200, 300)};
  for (const PdfProfile profile : {PdfProfile::Plain, PdfProfile::Pdfa2b}) {
    const std::string pdf = *write_pdf_document(doc, profile);
    // Pages 5, content 6, the link 7.
    const std::string annot = object_body(pdf, 7);
    EXPECT_NE(annot.find("/Rect [90 280 100 300]"), std::string::npos) << annot;
    EXPECT_NE(annot.find("/URI (https://example.org/a b)"), std::string::npos);
    EXPECT_EQ(annot.find("/F 4") != std::string::npos, profile != PdfProfile::Plain);
    EXPECT_NE(object_body(pdf, 5).find("/Annots [7 0 R]"), std::string::npos);
  }
}

TEST(PdfOutline, TreeFromLevels) {
  scene::RenderedDocument doc;
  doc.pages = {page({}), page({}, 720, 400)};
  doc.outline = {{"One", 0, 10, 1}, {"One.a", 1, 20, 2}, {"One.b", 9, 30, 2}, {"Two", 0, 0, 1}};
  const std::string pdf = *write_pdf_document(doc, PdfProfile::Plain);
  // Pages 5-6, contents 7-8, entries 9-12.
  EXPECT_EQ(object_body(pdf, 4), "<<\n  /Type /Outlines\n  /First 9 0 R\n  /Last 12 0 R\n  /Count 4\n>>");
  EXPECT_EQ(object_body(pdf, 9),
            "<<\n  /Title (One)\n  /Parent 4 0 R\n  /Next 12 0 R\n  /First 10 0 R\n  /Last 11 0 R\n  /Count 2\n"
            "  /Dest [5 0 R /XYZ 0 530 0]\n>>");
  EXPECT_EQ(object_body(pdf, 11),
            "<<\n  /Title (One.b)\n  /Parent 9 0 R\n  /Prev 10 0 R\n  /Dest [6 0 R /XYZ 0 370 0]\n>>");
  EXPECT_NE(object_body(pdf, 1).find("/Outlines 4 0 R"), std::string::npos);
}

TEST(PdfStructureTree, KidsInContentOrder) {
  scene::StructureTree tree;
  auto node = [](std::uint32_t id, scene::StructureKind kind, std::vector<std::uint32_t> children) {
    scene::StructureNode n;
    n.id = id;
    n.kind = kind;
    n.children = std::move(children);
    return n;
  };
  using K = scene::StructureKind;
  tree.nodes = {node(1, K::Document, {2, 3}), node(2, K::Paragraph, {4}), node(3, K::TableHeaderCell, {}),
                node(4, K::Figure, {})};
  tree.nodes[3].alt_text = "A cat";
  tree.root = 1;
  auto tagged = [](std::uint32_t id) {
    scene::Group g;
    g.struct_id = id;
    g.children = {PageItem{scene::SolidRect{{0, 0, 1, 1}, {}}}};
    return PageItem{g};
  };
  scene::RenderedDocument doc;
  doc.structure = tree;
  // MCIDs on page 0: 0 (node 2), 1 (node 3), 2 (node 4), 3 (node 2).
  doc.pages = {page({tagged(2), tagged(3), tagged(4), tagged(2)})};
  const std::string pdf = *write_pdf_document(doc, PdfProfile::Plain);
  // Page 5, content 6, root 7, elements 8-11, parent tree 12, metadata 13.
  EXPECT_EQ(object_body(pdf, 7),
            "<<\n  /Type /StructTreeRoot\n  /K 8 0 R\n  /ParentTreeNextKey 1\n  /ParentTree <<\n    /Nums [0 12 0 R]\n  >>\n>>");
  EXPECT_EQ(object_body(pdf, 9),
            "<<\n  /Type /StructElem\n  /S /P\n  /P 8 0 R\n  /K [<</Type /MCR /Pg 5 0 R /MCID 0>> 11 0 R "
            "<</Type /MCR /Pg 5 0 R /MCID 3>>]\n>>");
  EXPECT_NE(object_body(pdf, 10).find("/A [<</O /Table /Scope /Column>>]"), std::string::npos);
  EXPECT_NE(object_body(pdf, 11).find("/Alt (A cat)"), std::string::npos);
  EXPECT_EQ(object_body(pdf, 12), "[9 0 R 10 0 R 11 0 R 9 0 R]");
  EXPECT_NE(object_body(pdf, 5).find("/StructParents 0"), std::string::npos);
  EXPECT_NE(object_body(pdf, 13).find("<pdfuaid:part>1</pdfuaid:part>"), std::string::npos);
  EXPECT_NE(object_body(pdf, 1).find("/MarkInfo <<\n    /Marked true\n    /Suspects false\n  >>"), std::string::npos);

  // An invalid tree writes an untagged file.
  doc.structure->nodes[0].kind = K::Paragraph;
  const std::string untagged = *write_pdf_document(doc, PdfProfile::Plain);
  EXPECT_EQ(untagged.find("StructTreeRoot"), std::string::npos);
  EXPECT_EQ(untagged.find("BDC"), std::string::npos);
}

TEST(PdfShadings, GradientStopsAndAlphaStates) {
  scene::Path path;
  path.segments = scene::rectangle_path(0, 0, 10, 10).segments;
  path.fill = scene::LinearGradientPaint{true, false, {0, 0}, {10, 0}, {{1, 0, 0, 1, 0.2}, {0, 0, 1, 0.5, 0.8}}};
  scene::SolidRect faint{{0, 0, 1, 1}, {0, 0, 0, 0.25}};
  scene::Line half{std::nullopt, {0, 0}, {1, 1}, 1, {0, 0, 0, 0.5}};
  auto bg = std::make_shared<scene::PageModel>();
  bg->width = bg->height = 100;
  bg->background = scene::SolidPaint{1, 1, 1, 0.5};
  scene::RenderedDocument doc;
  doc.pages = {page({PageItem{path}, PageItem{faint}}, 100, 100), bg, page({PageItem{half}}, 100, 100)};
  const std::string pdf = *write_pdf_document(doc, PdfProfile::Plain);
  // Pages 5-7, contents 8-10; numbered as the pages come: the first page's
  // alpha state 11 (0.25), its shading 12 with the function inline, the
  // pattern 13, and the soft mask of the stops' alpha: its grey shading 14,
  // its group 15 and its state 16; the second page's alpha state 17 (0.5),
  // which the third page shares.
  EXPECT_EQ(object_body(pdf, 11), "<<\n  /Type /ExtGState\n  /CA 0.25\n  /ca 0.25\n>>");
  EXPECT_EQ(object_body(pdf, 13),
            "<<\n  /Type /Pattern\n  /PatternType 2\n  /Shading 12 0 R\n  /Matrix [1 0 0 -1 0 100]\n>>");
  EXPECT_NE(object_body(pdf, 12).find("/Coords [0 0 10 0]"), std::string::npos);
  EXPECT_NE(object_body(pdf, 12).find("/Extend [true false]"), std::string::npos);
  // The colours mix as if premultiplied: the stops fade from opaque red to
  // half-transparent blue, so they are sampled 16 times between 0.2 and 0.8;
  // half way red weighs twice what blue does. Their alpha is the mask's,
  // sampled at the same offsets.
  const std::string colours = object_body(pdf, 12);
  for (const std::string piece : {
           "/Functions [<</FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [1 0 0] /N 1>> "
           "<</FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0.9677419 0 0.032258064] /N 1>>",
           "/C1 [0.6666667 0 0.33333334] /N 1>> <</FunctionType 2 /Domain [0 1] /C0 [0.6666667 0 0.33333334]",
           "/C1 [0 0 1] /N 1>> <</FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 0 1] /N 1>>] /Bounds [0.2 0.2375 ",
           " 0.5 0.5375 ", " 0.7625 0.8] /Encode [0 1 "})
    EXPECT_NE(colours.find(piece), std::string::npos) << piece << "\n" << colours;
  EXPECT_NE(object_body(pdf, 14).find("/Coords [0 0 10 0]"), std::string::npos);
  const std::string mask = object_body(pdf, 14);
  for (const std::string piece : {
           "/Functions [<</FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 1 1] /N 1>> "
           "<</FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0.96875 0.96875 0.96875] /N 1>>",
           "/C1 [0.75 0.75 0.75] /N 1>>",
           "/C0 [0.5 0.5 0.5] /C1 [0.5 0.5 0.5] /N 1>>] /Bounds [0.2 0.2375 "})
    EXPECT_NE(mask.find(piece), std::string::npos) << piece << "\n" << mask;
  const std::string group = object_body(pdf, 15);
  EXPECT_NE(group.find("/Subtype /Form"), std::string::npos) << group;
  EXPECT_NE(group.find("/S /Transparency"), std::string::npos) << group;
  EXPECT_NE(group.find("/Sh 14 0 R"), std::string::npos) << group;
  EXPECT_NE(group.find("/Sh sh"), std::string::npos) << group;
  EXPECT_NE(object_body(pdf, 16).find("/SMask <<\n    /Type /Mask\n    /S /Luminosity\n    /G 15 0 R"),
            std::string::npos)
      << object_body(pdf, 16);
  EXPECT_EQ(object_body(pdf, 18), "");
  EXPECT_NE(object_body(pdf, 5).find("/ExtGState <<\n      /GS0 11 0 R\n      /SM0 16 0 R\n    >>\n    /Pattern <<\n      /P0 13 0 R"),
            std::string::npos)
      << object_body(pdf, 5);
  EXPECT_NE(object_body(pdf, 6).find("/ExtGState <<\n      /GS1 17 0 R\n    >>"), std::string::npos);
  EXPECT_NE(object_body(pdf, 7).find("/ExtGState <<\n      /GS1 17 0 R\n    >>"), std::string::npos);
}

TEST(PdfShadings, ShadingFunctionsFollowTheStops) {
  using detail::inline_shading_function;
  using detail::normalise_stops;
  auto stop = [](double r, double g, double b, double offset) { return scene::GradientStop{r, g, b, 1, offset}; };
  auto fn = [](double r0, double g0, double b0, double r1, double g1, double b1) {
    auto n = [](double v) { return v == 1 ? std::string("1") : v == 0 ? std::string("0") : std::string("0.5"); };
    return "<</FunctionType 2 /Domain [0 1] /C0 [" + n(r0) + " " + n(g0) + " " + n(b0) + "] /C1 [" + n(r1) + " " +
           n(g1) + " " + n(b1) + "] /N 1>>";
  };
  struct Case {
    std::vector<scene::GradientStop> stops;
    std::string function;
  } cases[] = {
      // two stops from end to end: one exponential function
      {{stop(1, 0, 0, 0), stop(0, 0, 1, 1)}, fn(1, 0, 0, 0, 0, 1)},
      // one stop: its colour throughout
      {{stop(0, 1, 0, 0.3)}, fn(0, 1, 0, 0, 1, 0)},
      // two stops at one offset: blue before it, green after it
      {{stop(0, 0, 1, 0.3), stop(0, 1, 0, 0.3)},
       "<</FunctionType 3 /Domain [0 1] /Functions [" + fn(0, 0, 1, 0, 0, 1) + " " + fn(0, 1, 0, 0, 1, 0) +
           "] /Bounds [0.3] /Encode [0 1 0 1]>>"},
      // red to the middle, a hard step, blue after it
      {{stop(1, 0, 0, 0), stop(1, 0, 0, 0.5), stop(0, 0, 1, 0.5), stop(0, 0, 1, 1)},
       "<</FunctionType 3 /Domain [0 1] /Functions [" + fn(1, 0, 0, 1, 0, 0) + " " + fn(0, 0, 1, 0, 0, 1) +
           "] /Bounds [0.5] /Encode [0 1 0 1]>>"},
      // listed out of order: sorted, equal offsets keep their order
      {{stop(0, 0, 1, 1), stop(1, 0, 0, 0.5), stop(0, 1, 0, 0.5)},
       "<</FunctionType 3 /Domain [0 1] /Functions [" + fn(1, 0, 0, 1, 0, 0) + " " + fn(0, 1, 0, 0, 0, 1) +
           "] /Bounds [0.5] /Encode [0 1 0 1]>>"},
  };
  for (const auto& c : cases) {
    const auto function = inline_shading_function(normalise_stops(c.stops));
    ASSERT_TRUE(function.has_value());
    EXPECT_EQ(*function, c.function);
  }
  // Many spans: no inline function; the samples step at a shared offset.
  std::vector<scene::GradientStop> many;
  for (int i = 0; i <= 100; ++i) many.push_back(stop(i % 2, 0, 0, i / 100.0));
  EXPECT_FALSE(inline_shading_function(normalise_stops(many)).has_value());
  const std::string samples =
      detail::sampled_function_data(normalise_stops({stop(1, 0, 0, 0), stop(1, 0, 0, 0.5), stop(0, 0, 1, 0.5), stop(0, 0, 1, 1)}));
  ASSERT_EQ(samples.size(), detail::kFunctionSamples * 3);
  EXPECT_EQ(samples.substr(127 * 3, 3), std::string("\xFF\x00\x00", 3));
  EXPECT_EQ(samples.substr(128 * 3, 3), std::string("\x00\x00\xFF", 3));
}

TEST(PdfShadings, EqualGradientsShareTheirObjects) {
  // Eased gradients (as the scene writes two end stops) and plain ones, on
  // many rectangles of one size at two places.
  std::vector<scene::GradientStop> eased;
  for (int j = 0; j <= 256; ++j) eased.push_back({j / 256.0, 0, 1 - j / 256.0, 1, j / 256.0});
  scene::Path path;
  path.segments = scene::rectangle_path(0, 0, 10, 10).segments;
  path.fill = scene::LinearGradientPaint{true, true, {0, 0}, {10, 0}, eased};
  std::vector<PageItem> items;
  for (int i = 0; i < 100; ++i) {
    scene::TransformGroup moved;
    moved.transform = {1, 0, 0, 1, static_cast<double>(i % 2) * 20, 0};
    moved.children = {PageItem{path}};
    items.push_back(PageItem{moved});
  }
  scene::RenderedDocument doc;
  doc.pages = {page(std::move(items), 100, 100), page({PageItem{path}}, 100, 100)};
  const std::string pdf = *write_pdf_document(doc, PdfProfile::Plain);
  auto count = [&](const std::string& token) {
    std::size_t n = 0;
    for (auto at = pdf.find(token); at != std::string::npos; at = pdf.find(token, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("/ShadingType 2"), 1u);
  EXPECT_EQ(count("/FunctionType 0"), 1u);
  EXPECT_EQ(count("/FunctionType 2"), 0u);
  // Two places on the first page; the second page's matrix equals the
  // first place's.
  EXPECT_EQ(count("/PatternType 2"), 2u);
  // Pages 5-6, contents 7-8, shading 9, function 10, patterns 11 and 12.
  EXPECT_NE(object_body(pdf, 9).find("/Function 10 0 R"), std::string::npos);
  EXPECT_NE(object_body(pdf, 10).find("/Size [257]"), std::string::npos);
  // Pattern names are the page's own.
  EXPECT_NE(object_body(pdf, 6).find("/P0 11 0 R"), std::string::npos);
  EXPECT_NE(object_body(pdf, 5).find("/P1 12 0 R"), std::string::npos);
  EXPECT_EQ(object_body(pdf, 13), "");
}

TEST(PdfShadings, EqualGridsShareTheImageOfTheirCells) {
  // A 2 x 2 grid whose rows are one colour each, on three rectangles: two at
  // one place, one at another; and a grid with a translucent cell.
  scene::ColorGridPaint grid{2, 2, 0, 0, 8, 8, {{1, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}}};
  scene::Path path;
  path.segments = scene::rectangle_path(0, 0, 10, 10).segments;
  path.fill = grid;
  scene::TransformGroup moved;
  moved.transform = {1, 0, 0, 1, 50, 0};
  moved.children = {PageItem{path}};
  scene::Path faint = path;
  grid.cells[3].alpha = 0.5;
  faint.fill = grid;
  scene::RenderedDocument doc;
  doc.pages = {page({PageItem{path}, PageItem{path}, PageItem{moved}, PageItem{faint}}, 100, 100)};
  const std::string pdf = *write_pdf_document(doc, PdfProfile::Plain);
  // Page 5, content 6, alpha state 7; the cells' image 8, patterns 9 (at
  // the origin) and 10; the translucent grid's image 11, its mask 12, its
  // pattern 13.
  const std::string image = object_body(pdf, 8);
  EXPECT_NE(image.find("/Subtype /Image"), std::string::npos) << image;
  EXPECT_NE(image.find("/Width 2\n  /Height 2"), std::string::npos) << image;
  EXPECT_EQ(image.find("/SMask"), std::string::npos) << image;
  const std::string pattern = object_body(pdf, 9);
  EXPECT_NE(pattern.find("/PatternType 1"), std::string::npos) << pattern;
  EXPECT_NE(pattern.find("/BBox [0 0 8 8]"), std::string::npos) << pattern;
  EXPECT_NE(pattern.find("/XStep 8"), std::string::npos) << pattern;
  EXPECT_NE(pattern.find("/Cells 8 0 R"), std::string::npos) << pattern;
  EXPECT_NE(pattern.find("stream\nq\n8 0 0 -8 0 8 cm\n/Cells Do\nQ\nendstream"), std::string::npos) << pattern;
  EXPECT_NE(object_body(pdf, 10).find("/Matrix [1 0 0 -1 50 100]"), std::string::npos);
  EXPECT_NE(object_body(pdf, 11).find("/SMask 12 0 R"), std::string::npos);
  EXPECT_NE(object_body(pdf, 12).find("/ColorSpace /DeviceGray"), std::string::npos);
  EXPECT_NE(object_body(pdf, 13).find("/Cells 11 0 R"), std::string::npos);
  EXPECT_EQ(object_body(pdf, 14), "");
  EXPECT_NE(object_body(pdf, 5).find("/P0 9 0 R\n      /P1 9 0 R\n      /P2 10 0 R\n      /P3 13 0 R"),
            std::string::npos)
      << object_body(pdf, 5);
}

TEST(PdfTransparency, GroupOpacityIsAnIsolatedGroup) {
  scene::TransformGroup group;
  group.opacity = 0.5;
  group.children = {PageItem{scene::SolidRect{{0, 0, 10, 10}, {1, 0, 0, 1}}},
                    PageItem{scene::SolidRect{{5, 5, 10, 10}, {0, 0, 1, 1}}}};
  scene::RenderedDocument doc;
  doc.pages = {page({PageItem{group}}, 100, 100)};
  const std::string pdf = *write_pdf_document(doc, PdfProfile::Plain);
  // Page 5, content 6, form 7, state 8.
  const std::string form = object_body(pdf, 7);
  EXPECT_NE(form.find("/Subtype /Form"), std::string::npos);
  EXPECT_NE(form.find("/Group <<\n    /S /Transparency\n    /I true"), std::string::npos);
  EXPECT_NE(object_body(pdf, 5).find("/Fm7 7 0 R"), std::string::npos);
}

std::string bmp_2x2() {
  std::string b = "BM";
  auto le32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto le16 = [&](std::uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
  };
  le32(54 + 16);
  le32(0);
  le32(54);
  le32(40);
  le32(2);
  le32(2);  // bottom-up
  le16(1);
  le16(24);
  le32(0);
  le32(16);
  le32(0);
  le32(0);
  le32(0);
  le32(0);
  // Bottom row: blue, green; top row: red, white (BGR, rows padded to 8).
  b += std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00", 8);
  b += std::string("\x00\x00\xFF\xFF\xFF\xFF\x00\x00", 8);
  return b;
}

TEST(PdfImages, OtherRasterKindsAreDecoded) {
  const auto bmp = detail::prepare_image(bmp_2x2(), "image/bmp");
  ASSERT_TRUE(bmp.has_value()) << bmp.error();
  EXPECT_EQ(bmp->samples, std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00\xFF\x00\xFF\x00", 12));
  EXPECT_FALSE(bmp->alpha.has_value());
  const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                        35);
  const auto decoded = detail::prepare_image(gif, "image/gif");
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->width, 1u);
  EXPECT_EQ(decoded->samples, std::string("\xFF\x00\x00", 3));
}

}  // namespace
}  // namespace kavlo::pdf
