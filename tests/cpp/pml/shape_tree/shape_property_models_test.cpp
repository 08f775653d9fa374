// The DrawingML property elements of the shape tree as typed models: p:spPr,
// p:style references, frame and group transforms, group effects and picture
// blip fills read typed, write back their exact bytes while untouched, and
// only an edited one is rebuilt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shape_tree_testing.h"

namespace shape_property_models_test {

using namespace kavlo::pml;
using namespace shape_tree_testing;

namespace {

// Parses one shared tree, then checks its typed properties, the bytes it writes and the effect of
// edits, and feeds malformed variants to the same reader. The fixture strings are nested into
// kTree, whose children the tests address by position: shape 0, picture 1, connector 2, graphic
// frame 3, group 4. Each test that uses kTree reads a fresh model from it, so an edit in one
// cannot reach another. The fixtures carry odd but legal spelling on purpose, since that is what
// separates retained source from rebuilt output.
const std::string kNv = "<p:nvSpPr><p:cNvPr id=\"2\" name=\"S\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>";
// Spacing, prefixes and attribute order the writers would normalise.
const std::string kSpPr =
    "<p:spPr bwMode=\"auto\" >\n <a:xfrm ><a:off y=\"2\" x=\"1\"/><a:ext cx=\"3\" cy=\"4\"/></a:xfrm>"
    "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val=\"ff0000\"/></a:solidFill>"
    "<!-- kept --></p:spPr>";
// The references are indexed in this order: lnRef 0, fillRef 1, effectRef 2, fontRef 3. The "+3"
// must read as 3 and still be written back with its sign, which a rebuild from the number would
// lose.
const std::string kStyle =
    "<p:style><a:lnRef idx=\"1\"><a:schemeClr val=\"accent1\" /></a:lnRef><a:fillRef idx=\"+3\"><a:schemeClr "
    "val=\"accent1\"/></a:fillRef><a:effectRef idx=\"2\"/><a:fontRef idx=\"minor\"><a:schemeClr val=\"lt1\"/>"
    "</a:fontRef></p:style>";
// Constants in one source file are initialised in the order they are defined, so kNv, kSpPr and
// kStyle have to stay above this line, and this one above kGroup and kTree.
const std::string kShape = "<p:sp>" + kNv + kSpPr + kStyle + "</p:sp>";
const std::string kPicture =
    "<p:pic><p:nvPicPr><p:cNvPr id=\"7\" name=\"P\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
    "<p:blipFill dpi=\"0\" ><a:blip r:embed=\"rId2\" /><a:stretch><a:fillRect/></a:stretch></p:blipFill>"
    "<p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"5\" cy=\"5\"/></a:xfrm></p:spPr></p:pic>";
const std::string kConnector =
    "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"9\" name=\"C\"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr>"
    "<p:spPr><a:ln w=\"+9525\"/></p:spPr>" + kStyle.substr(0) + "</p:cxnSp>";
// The nested kShape puts a second copy of kSpPr into the tree, so a test can edit one copy and see
// that the other stays put. The a:noFill and the spaced, empty a:effectLst cover a retained item
// and a typed one side by side.
const std::string kGroup =
    "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"4\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr><a:xfrm rot=\"0\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1\" cy=\"1\"/><a:chOff x=\"0\" y=\"0\"/>"
    "<a:chExt cx=\"1\" cy=\"1\"/></a:xfrm><a:noFill/><a:effectLst ></a:effectLst></p:grpSpPr>" +
    kShape + "</p:grpSp>";

// The order of the pieces fixes the child indexes used below; a new piece belongs at the end
// unless those indexes change with it.
const std::string kTree = tree(kShape + kPicture + kConnector + frame(5, kChartUri, kChart) + kGroup);

TEST(ShapePropertyModels, ReadTyped) {
  auto g = read_tree(kTree);
  ASSERT_TRUE(g) << g.error().message();
  ASSERT_EQ(g->children.size(), 5u);
  const auto* shape = g->children[0].get<ShapeElement>();
  ASSERT_TRUE(shape);
  const auto& sp = shape->shape_properties.content();
  ASSERT_TRUE(sp.transform && sp.transform->off);
  // The source writes y before x, so first being 1 shows that the pair is filled by attribute name
  // and not by order.
  EXPECT_EQ(sp.transform->off->first, 1);
  EXPECT_EQ(sp.transform->off->second, 2);
  ASSERT_TRUE(sp.fill);
  // std::get throws when the variant holds another kind of fill, so a wrong alternative fails the
  // test here instead of being read as a colour.
  const auto& solid = std::get<kavlo::dml::FillColor>(*sp.fill);
  ASSERT_TRUE(solid.color);
  EXPECT_EQ(std::get<kavlo::dml::RgbColor>(solid.color->value).rgb, (kavlo::dml::Rgb{255, 0, 0}));
  ASSERT_TRUE(shape->style);
  // The idx is a variant: a number for the line, fill and effect references, and a collection name
  // for the font reference. Asking for the type also checks which form was read.
  EXPECT_EQ(std::get<std::uint32_t>(shape->style->references[1].get().idx), 3u);
  EXPECT_EQ(std::get<kavlo::dml::FontCollectionIndex>(shape->style->references[3].get().idx),
            kavlo::dml::FontCollectionIndex::Minor);

  const auto* pic = g->children[1].get<Picture>();
  ASSERT_TRUE(pic && pic->blip_fill);
  const auto& fill = pic->blip_fill->fill.get();
  ASSERT_TRUE(fill.blip && fill.blip->embed);
  EXPECT_EQ(*fill.blip->embed, "rId2");
  // An explicit dpi of 0 must stay distinct from an absent one, hence the comparison with a filled
  // optional and not with a plain zero.
  EXPECT_EQ(fill.dpi, std::optional<std::uint32_t>(0));
  EXPECT_TRUE(pic->shape_properties.content().transform);

  const auto* cxn = g->children[2].get<Connector>();
  ASSERT_TRUE(cxn);
  ASSERT_TRUE(cxn->shape_properties.content().line);
  EXPECT_EQ(cxn->shape_properties.content().line->w, std::optional<std::uint32_t>(9525));
  EXPECT_TRUE(cxn->style);
  // A style that reads typed leaves style_text empty; the opposite case, with the text kept and no
  // typed style, is in RefusalsOfTheTypedReaders.
  EXPECT_FALSE(cxn->style_text);

  const auto* frame_record = g->children[3].get<GraphicFrame>();
  ASSERT_TRUE(frame_record && frame_record->transform.get().ext);
  EXPECT_EQ(frame_record->transform.get().ext->first, 1);

  const auto* group_record = g->children[4].get<GroupShape>();
  ASSERT_TRUE(group_record && group_record->properties.transform && group_record->properties.effects);
  EXPECT_TRUE(group_record->properties.transform->get().ch_ext);
  ASSERT_EQ(group_record->properties.opaque_items.size(), 1u);  // the group's a:noFill stays retained
}

TEST(ShapePropertyModels, UntouchedModelsWriteTheirBytes) {
  auto g = read_tree(kTree);
  ASSERT_TRUE(g) << g.error().message();
  const std::string written = write_tree(*g);
  // Every property element comes back exactly as written in the source.
  for (const std::string& piece : {kSpPr, kStyle, std::string("<p:blipFill dpi=\"0\" >"),
                                   std::string("<a:effectLst ></a:effectLst>"), std::string("<a:ln w=\"+9525\"/>")})
    EXPECT_NE(written.find(piece), std::string::npos) << piece;
  // Reading the output again and comparing whole models catches losses in parts of the tree that
  // the listed pieces do not touch.
  auto again = read_tree(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *g);
}

TEST(ShapePropertyModels, AnEditedModelIsRebuiltAndNothingElseMoves) {
  auto g = read_tree(kTree);
  ASSERT_TRUE(g) << g.error().message();
  const std::string before = write_tree(*g);
  auto* shape = g->children[0].get<ShapeElement>();
  kavlo::dml::FillColor solid;
  // The bytes 0, 0x80, 0 are written as "008000", so the leading and trailing zeros of the hex
  // form are covered too.
  solid.color = kavlo::dml::ColorChoice{kavlo::dml::RgbColor{{0, 0x80, 0}}, {}, {}, {}};
  // Changing one field through edit() makes the whole p:spPr come from the model at the next
  // write, not just its fill.
  shape->shape_properties.edit().fill = solid;
  const std::string after = write_tree(*g);
  // Rebuilding puts x before y, drops the loose whitespace and the XML comment, and keeps bwMode
  // and the geometry, which the model holds.
  const std::string rebuilt =
      "<p:spPr bwMode=\"auto\"><a:xfrm><a:off x=\"1\" y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/></a:xfrm>"
      "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val=\"008000\"/></a:solidFill>"
      "</p:spPr>";
  // find returns the first match, which belongs to child 0 because the group comes last. The
  // assertion guards the replace below, which would throw if given npos.
  const std::size_t at = before.find(kSpPr);
  ASSERT_NE(at, std::string::npos);
  std::string expected = before;
  expected.replace(at, kSpPr.size(), rebuilt);
  // Only the first occurrence is the edited shape; the group's copy of it is untouched.
  EXPECT_EQ(after, expected);

  // A style reference, a frame transform and a picture fill are rebuilt the same way.
  shape->style->references[1].edit().idx = std::uint32_t{2};
  g->children[3].get<GraphicFrame>()->transform.edit().rot = 5400000;
  // Resetting the optional removes the attribute altogether; the rebuilt p:blipFill has no dpi,
  // where a value of 0 would still have been written in the source.
  g->children[1].get<Picture>()->blip_fill->fill.edit().dpi.reset();
  const std::string edited = write_tree(*g);
  // The rebuilt a:blip declares the r prefix on itself, whereas the source text relied on a
  // declaration further up the tree.
  for (const std::string& piece :
       {std::string("<a:fillRef idx=\"2\"><a:schemeClr val=\"accent1\"/></a:fillRef>"),
        std::string("<p:xfrm rot=\"5400000\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1\" cy=\"1\"/></p:xfrm>"),
        std::string("<p:blipFill><a:blip xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
                    " r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>")})
    EXPECT_NE(edited.find(piece), std::string::npos) << piece << "\n" << edited;
  auto again = read_tree(edited);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, *g);
}

TEST(ShapePropertyModels, RefusalsOfTheTypedReaders) {
  // The numeric cases sit one past the upper limit: 20116801 against 20116800 and 100001 against
  // 100000. The last one binds the prefix a to a foreign namespace, which clashes with the one the
  // writer uses.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<p:sp>" + kNv + "<p:spPr><a:ln w=\"20116801\"/></p:spPr></p:sp>",
       "invalid value: DrawingML line width is outside 0 to 20116800: 20116801"},
      {"<p:sp>" + kNv + "<p:spPr><a:gradFill><a:gsLst><a:gs pos=\"100001\"/></a:gsLst></a:gradFill></p:spPr></p:sp>",
       "invalid value: DrawingML gradient stop is outside 0 to 100000: 100001"},
      {"<p:sp>" + kNv + "<p:spPr xmlns:a=\"urn:x\"/></p:sp>",
       "invalid value: xmlns:a conflicts with the fixed writer namespace"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(outcome(read_tree(tree(body))), expected) << body;
  // An unreadable connector style stays text and is no error.
  const std::string odd_style = "<p:style><a:fillRef idx=\"1\"/></p:style>";
  // This style has a fillRef but none of the other three references found in kStyle. The connector
  // then has no typed style, and its text must be written back unchanged.
  auto g = read_tree(tree("<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"9\" name=\"C\"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr>"
                          "<p:spPr/>" + odd_style + "</p:cxnSp>"));
  ASSERT_TRUE(g) << g.error().message();
  const auto* cxn = g->children[0].get<Connector>();
  EXPECT_FALSE(cxn->style);
  ASSERT_TRUE(cxn->style_text);
  EXPECT_NE(write_tree(*g).find(odd_style), std::string::npos);
}

}  // namespace

namespace {

// Each property element read inside the tree equals the same element read
// alone from its exact text, and keeps that text as its source.
TEST(ShapePropertyModels, ReadInTheTreeAsFromItsOwnText) {
  auto g = read_tree(kTree);
  ASSERT_TRUE(g) << g.error().message();
  const auto* shape = g->children[0].get<ShapeElement>();
  ASSERT_TRUE(shape && shape->style);
  EXPECT_EQ(shape->shape_properties.source(), kSpPr);
  // The element's own text declares no prefixes, so reading it alone needs the bindings that the
  // tree's root would otherwise provide.
  const kavlo::pml::NamespaceBindings bindings = {{"p", "http://schemas.openxmlformats.org/presentationml/2006/main"},
                                                  {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"}};
  auto alone = kavlo::dml::read_shape_properties(kSpPr, bindings);
  ASSERT_TRUE(alone);
  EXPECT_EQ(shape->shape_properties, *alone);
  const std::vector<std::string> references = {
      "<a:lnRef idx=\"1\"><a:schemeClr val=\"accent1\" /></a:lnRef>",
      "<a:fillRef idx=\"+3\"><a:schemeClr val=\"accent1\"/></a:fillRef>", "<a:effectRef idx=\"2\"/>",
      "<a:fontRef idx=\"minor\"><a:schemeClr val=\"lt1\"/></a:fontRef>"};
  // Both checks are needed: source() proves that the exact text was kept, and get() that the typed
  // values match a separate read of that text.
  for (std::size_t i = 0; i < references.size(); ++i) {
    EXPECT_EQ(shape->style->references[i].source(), references[i]);
    auto reference = kavlo::dml::read_style_reference(references[i]);
    ASSERT_TRUE(reference);
    EXPECT_EQ(shape->style->references[i].get(), *reference);
  }
  const auto* grp = g->children[4].get<GroupShape>();
  ASSERT_TRUE(grp && grp->properties.transform && grp->properties.effects);
  const std::string xfrm =
      "<a:xfrm rot=\"0\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1\" cy=\"1\"/><a:chOff x=\"0\" y=\"0\"/>"
      "<a:chExt cx=\"1\" cy=\"1\"/></a:xfrm>";
  EXPECT_EQ(grp->properties.transform->source(), xfrm);
  EXPECT_EQ(grp->properties.transform->get(), *kavlo::dml::read_transform(xfrm));
  EXPECT_EQ(grp->properties.effects->source(), "<a:effectLst ></a:effectLst>");
  ASSERT_EQ(grp->properties.opaque_items.size(), 1u);
  EXPECT_EQ(grp->properties.opaque_items[0].slot, 0u);
  EXPECT_NE(write_tree(*g).find(xfrm), std::string::npos);
}

// A property element its reader refuses fails the tree with the text
// reader's message, byte offsets counted in the tree's text.
TEST(ShapePropertyModels, RefusalsInTheTree) {
  const std::string nv = "<p:nvSpPr><p:cNvPr id=\"2\" name=\"S\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>";
  const std::string nv_group = "<p:nvGrpSpPr><p:cNvPr id=\"4\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>";
  // The closing p:style tag is already part of this string, so the case that uses it adds just the
  // opening tag and the faulty lnRef.
  const std::string refs = "<a:fillRef idx=\"1\"/><a:effectRef idx=\"2\"/><a:fontRef idx=\"minor\"/></p:style>";
  struct Case {
    std::string body;
    std::string message;
  };
  // The byte 470 counts from the start of the text built by tree(), so it shifts when the wrapper
  // or nv changes length. A bad reference in a shape's style fails the whole tree here, unlike the
  // connector style that stayed text above.
  const std::vector<Case> cases = {
      {"<p:sp>" + nv + "<p:spPr><a:ln w=\"20116801\"/></p:spPr></p:sp>",
       "invalid value: DrawingML line width is outside 0 to 20116800: 20116801"},
      {"<p:sp>" + nv + "<p:spPr><a:xfrm></a:off></p:spPr></p:sp>",
       "XML error: ill-formed document: end tag does not match its start tag: expected </a:xfrm>, found </a:off> at "
       "byte 470"},
      {"<p:sp>" + nv + "<p:spPr/><p:style><a:lnRef idx=\"x\"/>" + refs + "</p:sp>",
       "invalid value: DrawingML lnRef has invalid @idx: x"},
      {"<p:grpSp>" + nv_group + "<p:grpSpPr><a:xfrm><a:off x=\"a\" y=\"0\"/></a:xfrm></p:grpSpPr></p:grpSp>",
       "invalid value: DrawingML off has invalid @x: a"},
      {"<p:grpSp>" + nv_group + "<p:grpSpPr><a:effectLst><a:outerShdw/></a:effectLst></p:grpSpPr></p:grpSp>",
       "invalid value: DrawingML outerShdw requires a colour child"},
      {"<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"5\" name=\"F\"/><p:cNvGraphicFramePr/><p:nvPr/>"
       "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"-1\" cy=\"0\"/></p:xfrm><a:graphic>"
       "<a:graphicData uri=\"urn:x\"><x/></a:graphicData></a:graphic></p:graphicFrame>",
       "invalid value: DrawingML ext has invalid @cx: -1"},
  };
  for (const auto& c : cases) {
    auto g = read_tree(tree(c.body));
    ASSERT_FALSE(g) << c.body;
    EXPECT_EQ(g.error().message(), c.message) << c.body;
  }
}

}  // namespace

}  // namespace shape_property_models_test
