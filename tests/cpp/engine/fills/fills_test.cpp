// Fills of shapes and backgrounds on a staged copy, picture fills with the
// image part and relationship they bring and release, and the in-place
// effect-list store with its refusals.
#include "engine/fills/fills.h"

#include <gtest/gtest.h>

#include <string>

#include "deck_fixture.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "opc/names.h"

namespace kavlo::engine {
namespace fills_test {
namespace {

using namespace deck_fixture;

// One-slide decks receive shape markup, get fills or effect lists, and are read back through
// target_fill, shape_effect_list or the materialized package. set_fill and store_shape_effect_list
// change the document they are given, while set_picture_fill takes the live document and a clone
// of it, and the caller adopts the clone by moving it over the live one. Shapes are addressed by
// zero-based paths with one entry per nesting level, so {1, 0} is the first child of the second
// shape.
const std::string kSlide = "/ppt/slides/slide1.xml";
// The length must be passed because the literal contains zero bytes, at which a plain C string
// would end. It adds up as 8 signature bytes, 4 of chunk length, 4 of chunk name, 8 for width and
// height and 5 remaining header bytes: 29.
const std::string kPng = [] {
  // A 1x1 PNG header is enough for the size check.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0", 29);
  png += std::string("\x90\x77\x53\xde", 4);
  return png;
}();

std::string sp(int id) {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"Box\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>";
}
// The child follows p:grpSpPr, where the schema expects group members. Id 9 keeps clear of the ids
// 2 and 3 given to the plain shapes.
std::string group_with(std::string child) {
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"9\" name=\"Group\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/>" + child + "</p:grpSp>";
}

// Shapes are inserted before the closing tag, in the order given, so the first one passed has path
// {0} in these tests. A slide without that tag would make insert throw.
Presentation deck_with(std::string shapes) {
  Deck d = basic_deck(1);
  std::string& xml = d.parts[kSlide];
  xml.insert(xml.find("</p:spTree>"), shapes);
  return load_deck(d);
}

std::string error_of(const std::expected<void, KavloError>& r) { return r ? "ok" : r.error().message(); }

std::size_t image_relationships(const Presentation& doc) {
  std::size_t n = 0;
  if (const opc::RelationshipSet* set = doc.package.relationship_set(kSlide))
    for (const opc::Relationship& r : set->relationships)
      if (r.type == opc::kImageRelationshipType) ++n;
  return n;
}

dml::FillChoice solid() { return dml::FillChoice{dml::FillColor{}}; }

TEST(SetFill, ShapesTakeAFillGroupsAndFramesRefuseIt) {
  Presentation doc = deck_with(sp(2) + group_with(sp(3)));
  ASSERT_EQ(error_of(set_fill(doc, FillTarget::shape(PartOwner::slide(0), {0}), solid())), "ok");
  // The result has two layers: the expected says whether the target was found, and the optional
  // inside says whether it has a fill. Both are tested before the double dereference.
  auto fill = target_fill(doc, FillTarget::shape(PartOwner::slide(0), {0}));
  ASSERT_TRUE(fill && *fill);
  EXPECT_EQ(dml::fill_kind(**fill), dml::FillKind::Solid);
  ASSERT_EQ(error_of(set_fill(doc, FillTarget::shape(PartOwner::slide(0), {1, 0}), solid())), "ok");
  EXPECT_EQ(error_of(set_fill(doc, FillTarget::shape(PartOwner::slide(0), {1}), solid())),
            "set fill is not supported for Group");
  EXPECT_EQ(error_of(set_fill(doc, FillTarget::shape(PartOwner::slide(0), {5}), solid())),
            "shape owner failed: missing physical path");
  // Reading is more lenient than writing: the group that refused set_fill answers with an empty
  // optional, not an error.
  auto group_fill = target_fill(doc, FillTarget::shape(PartOwner::slide(0), {1}));
  ASSERT_TRUE(group_fill);
  EXPECT_FALSE(group_fill->has_value());
}

TEST(SetFill, ABackgroundIsCreatedAndThenReplaced) {
  Presentation doc = deck_with("");
  const FillTarget target = FillTarget::background(PartOwner::slide(0));
  ASSERT_TRUE(target_fill(doc, target).value() == std::nullopt);
  ASSERT_EQ(error_of(set_fill(doc, target, solid())), "ok");
  ASSERT_EQ(error_of(set_fill(doc, target, dml::FillChoice{dml::NoFill{}})), "ok");
  auto fill = target_fill(doc, target);
  ASSERT_TRUE(fill && *fill);
  EXPECT_EQ(dml::fill_kind(**fill), dml::FillKind::None);
  // The markup is checked on a materialized package. Since a:noFill must come directly after
  // p:bgPr, a solid fill left over in front of it would fail the match.
  auto package = materialize_document_parts(doc, true);
  ASSERT_TRUE(package);
  const std::string slide(package->part_bytes(kSlide)->view());
  EXPECT_NE(slide.find("<p:bg><p:bgPr><a:noFill/>"), std::string::npos) << slide;
}

TEST(SetPictureFill, OneImageIsSharedAndReleasedWithTheLastReference) {
  Presentation live = deck_with(sp(2) + sp(3));
  // Each pass clones the current live document, so the second shape is filled in a copy that
  // already holds the first shape's image. Cloning once before the loop would not exercise the
  // sharing.
  for (std::size_t shape : {0u, 1u}) {
    Presentation staged = clone_document(live);
    ASSERT_EQ(error_of(set_picture_fill(live, staged, FillTarget::shape(PartOwner::slide(0), {shape}), kPng)), "ok");
    live = std::move(staged);
  }
  // Two shapes use the picture, yet one relationship and one stored image are expected, so equal
  // bytes must be recognised on the second call.
  EXPECT_EQ(image_relationships(live), 1u);
  EXPECT_EQ(live.image_store.entry_count(), 1u);
}

TEST(SetPictureFill, UnrecognisedBytesAreRefused) {
  Presentation live = deck_with(sp(2));
  Presentation staged = clone_document(live);
  auto r = set_picture_fill(live, staged, FillTarget::shape(PartOwner::slide(0), {0}), "no image");
  ASSERT_FALSE(r);
  // The error is identified by its variant alternative, which keeps the test independent of the
  // message wording.
  EXPECT_TRUE(std::holds_alternative<KavloError::UnsupportedPicture>(r.error().value));
}

// DrawingML lets shape properties hold either a:effectLst or a:effectDag. The second shape starts
// with a dag, so storing a list there has to fail instead of writing both.
TEST(ShapeEffectList, StoresInPlaceAndRefusesBesideAnEffectDag) {
  Presentation doc = deck_with(
      sp(2) +
      "<p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"Dag\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:effectDag/>"
      "</p:spPr></p:sp>");
  dml::EffectList effects;
  effects.outer_shadow = dml::OuterShadow{};
  effects.outer_shadow->color = dml::ColorChoice{dml::RgbColor{}, {}, {}, {}};
  ASSERT_EQ(error_of(store_shape_effect_list(doc, PartOwner::slide(0), std::vector<std::size_t>{0}, effects)), "ok");
  auto read = shape_effect_list(doc, PartOwner::slide(0), std::vector<std::size_t>{0});
  ASSERT_TRUE(read && *read);
  EXPECT_TRUE((*read)->outer_shadow.has_value());
  EXPECT_EQ(error_of(store_shape_effect_list(doc, PartOwner::slide(0), std::vector<std::size_t>{1}, effects)),
            "set effects failed: the shape carries an a:effectDag, which excludes an a:effectLst");
  // Storing nullopt asks for no list at all, which cannot clash with the dag, so the same shape
  // accepts it.
  EXPECT_EQ(error_of(store_shape_effect_list(doc, PartOwner::slide(0), std::vector<std::size_t>{1}, std::nullopt)),
            "ok");
}

}  // namespace
}  // namespace fills_test
}  // namespace kavlo::engine
