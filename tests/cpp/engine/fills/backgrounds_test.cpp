// Following the master background or taking an own copy of it, with the
// image relationships that come and go with it.
#include "engine/fills/backgrounds.h"

#include <gtest/gtest.h>

#include "deck_fixture.h"
#include "engine/document/presentation.h"

namespace kavlo::engine {
namespace backgrounds_test {
namespace {

using namespace deck_fixture;

// Decks are built as part text, edited, loaded, and then passed to follow_master_background, where
// false asks for an own copy and true for following again. The checks look at two views that must
// agree: the parsed slide model, and the package's part bytes and relationships. Changes to a deck
// come before load_deck, because the Presentation is made from the deck as it stands at that call.
// Results are compared as text through error_of, with "ok" standing for success.
const std::string kSlide = "/ppt/slides/slide1.xml";
const std::string kLayout = "/ppt/slideLayouts/slideLayout1.xml";
const std::string kImage = "/ppt/media/image1.png";
const std::string kImageType = kDoc + "image";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "fixture";

std::string picture_background(std::string_view rid) {
  return "<p:bg><p:bgPr><a:blipFill><a:blip r:embed=\"" + std::string(rid) +
         "\"/><a:stretch><a:fillRect/></a:stretch></a:blipFill><a:effectLst/></p:bgPr></p:bg>";
}
// The background goes in front of the shape tree because p:bg has to precede p:spTree in the
// slide's common data. The literal tag must be present: if find returns npos, insert throws
// std::out_of_range.
std::string with_background(std::string xml, std::string_view bg) {
  xml.insert(xml.find("<p:spTree>"), bg);
  return xml;
}
std::string part_text(const Presentation& doc, std::string_view name) {
  const base::SharedBytes* b = doc.package.part_bytes(name);
  return b ? std::string(b->view()) : std::string("<none>");
}
// Returns copies, so the result outlives later changes to the package. A part without a
// relationship set gives an empty vector.
std::vector<opc::Relationship> image_relationships(const Presentation& doc, std::string_view part) {
  std::vector<opc::Relationship> out;
  if (const opc::RelationshipSet* set = doc.package.relationship_set(part))
    for (const opc::Relationship& r : set->relationships)
      if (r.type == kImageType) out.push_back(r);
  return out;
}
std::string error_of(const std::expected<void, KavloError>& r) { return r ? "ok" : r.error().message(); }

// Slide 1 on layout 1, whose background is a picture.
Deck picture_layout_deck() {
  // The id rId2 ties the blip to the relationship, and the target is relative to the layout's
  // folder: from /ppt/slideLayouts, ../media/image1.png is kImage.
  Deck d = basic_deck(1);
  d.parts[kLayout] = with_background(d.parts[kLayout], picture_background("rId2"));
  d.rel(kLayout, "rId2", kImageType, "../media/image1.png");
  d.parts[kImage] = kPng;
  return d;
}

TEST(FollowMasterBackground, OwnCopyCarriesTheImageAndFollowingAgainReleasesIt) {
  Presentation doc = load_deck(picture_layout_deck());
  ASSERT_EQ(error_of(follow_master_background(doc, PartOwner::slide(0), false)), "ok");
  const auto rels = image_relationships(doc, kSlide);
  ASSERT_EQ(rels.size(), 1u);
  EXPECT_EQ(rels[0].target, "../media/image1.png");
  const std::string slide = part_text(doc, kSlide);
  // The id is read back rather than assumed to be rId2, since ids belong to one part's own
  // relationship set and the copied markup must name the slide's.
  EXPECT_NE(slide.find("<a:blip r:embed=\"" + rels[0].id + "\"/>"), std::string::npos) << slide;
  ASSERT_TRUE(doc.slides[0].slide->common_data.background.has_value());

  ASSERT_EQ(error_of(follow_master_background(doc, PartOwner::slide(0), true)), "ok");
  EXPECT_FALSE(doc.slides[0].slide->common_data.background.has_value());
  // Searching for the bare prefix also catches p:bgPr and p:bgRef, so no piece of the element may
  // remain.
  EXPECT_EQ(part_text(doc, kSlide).find("p:bg"), std::string::npos);
  EXPECT_TRUE(image_relationships(doc, kSlide).empty());
  EXPECT_NE(doc.package.part_bytes(kImage), nullptr);  // the layout still uses it
}

// The counterpart of the shared picture: here the slide holds the one relationship to the image,
// so dropping it must take the part out of the package too.
TEST(FollowMasterBackground, AnOwnPictureOnlyTheSlideUsedGoesWithIt) {
  Deck deck = basic_deck(1);
  deck.parts[kSlide] = with_background(deck.parts[kSlide], picture_background("rId7"));
  deck.rel(kSlide, "rId7", kImageType, "../media/image1.png");
  deck.parts[kImage] = kPng;
  Presentation doc = load_deck(deck);
  ASSERT_EQ(error_of(follow_master_background(doc, PartOwner::slide(0), true)), "ok");
  EXPECT_TRUE(image_relationships(doc, kSlide).empty());
  EXPECT_EQ(doc.package.part_bytes(kImage), nullptr);
}

TEST(FollowMasterBackground, NothingToInheritGivesNoFillAndTheCurrentStatePublishesNothing) {
  Presentation doc = load_deck(basic_deck(1));
  EXPECT_EQ(error_of(follow_master_background(doc, PartOwner::slide(0), true, PublishOptions{PublishStep::Materialize})),
            "ok");
  // With no background to copy from above, the layout still needs one of its own, so an explicit
  // a:noFill is written.
  ASSERT_EQ(error_of(follow_master_background(doc, PartOwner::layout(0), false)), "ok");
  const std::string layout = part_text(doc, doc.layouts[0].part_name);
  EXPECT_NE(layout.find("<a:noFill/>"), std::string::npos) << layout;
  EXPECT_EQ(error_of(follow_master_background(doc, PartOwner::slide(3), false)),
            "slide index 3 is out of range for 1 slides");
  EXPECT_EQ(error_of(follow_master_background(doc, PartOwner::master(0), false)), "part owner failed: missing Master(0)");
}

TEST(FollowMasterBackground, RelationshipsTheBackgroundCannotCarryAreRefused) {
  struct Row {
    const char* label;
    std::string rel_type;
    std::optional<std::string> mode;
    bool add;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"absent", kImageType, std::nullopt, false,
       "malformed PresentationML part " + kLayout + ": background relationship rId2 is absent"},
      {"not an image", kDoc + "chart", std::nullopt, true,
       "malformed PresentationML part " + kLayout + ": unsupported background relationship rId2"},
      {"external", kImageType, "External", true,
       "malformed PresentationML part " + kLayout + ": unsupported background relationship rId2"},
  };
  for (const Row& row : rows) {
    Deck deck = picture_layout_deck();
    // The fixture already has rId2, so it is dropped before a variant is added. The layout's blip
    // keeps naming rId2 in all rows, which leaves it dangling when add is false.
    deck.drop_rel(kLayout, "rId2");
    if (row.add) deck.rel(kLayout, "rId2", row.rel_type, "../media/image1.png", row.mode);
    Presentation doc = load_deck(deck);
    EXPECT_EQ(error_of(follow_master_background(doc, PartOwner::slide(0), false)), row.error) << row.label;
    // A refused copy must not leave a half-made background in the model.
    EXPECT_FALSE(doc.slides[0].slide->common_data.background.has_value()) << row.label;
  }
}

}  // namespace
}  // namespace backgrounds_test
}  // namespace kavlo::engine
