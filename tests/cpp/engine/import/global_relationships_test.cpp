// The last check of a slide import: the source presentation part's
// relationships to the dependencies an import placed must meet their
// counterparts in the destination, in agreement, with no Id changed.
#include "engine/import/global_relationships.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "deck_fixture.h"
#include "opc/relationships.h"

namespace kavlo::engine {
namespace global_relationships_test {
namespace {

using deck_fixture::basic_deck;
using deck_fixture::load_deck;

const std::string kMain = "/ppt/presentation.xml";

TEST(GlobalDependencies, PlacedPartsMeetTheirDestinationRelationships) {
  const Presentation source = load_deck(basic_deck(2));
  Presentation stage = load_deck(basic_deck(1));
  const auto preallocated = relationship_id_set(stage.package, kMain);
  const auto before = *stage.package.relationship_set(kMain);
  // Nothing placed: nothing to check.
  ASSERT_TRUE(map_global_dependency_relationships(stage, kMain, source.package, {}, preallocated));
  // The source's first slide placed as the stage's existing first slide,
  // its master as the stage's master: both relationships agree.
  const PartNameMap placed{{"/ppt/slides/slide1.xml", "/ppt/slides/slide1.xml"},
                           {"/ppt/slideMasters/slideMaster1.xml", "/ppt/slideMasters/slideMaster1.xml"}};
  auto agreed = map_global_dependency_relationships(stage, kMain, source.package, placed, preallocated);
  ASSERT_TRUE(agreed) << agreed.error().message();
  EXPECT_TRUE(opc::relationships_equal(stage.package.relationship_set(kMain)->relationships, before.relationships));
}

TEST(GlobalDependencies, APlacedPartWithoutItsRelationshipIsRefused) {
  const Presentation source = load_deck(basic_deck(2));
  Presentation stage = load_deck(basic_deck(1));
  const auto preallocated = relationship_id_set(stage.package, kMain);
  const PartNameMap placed{{"/ppt/slides/slide2.xml", "/ppt/slides/slide7.xml"}};
  auto refused = map_global_dependency_relationships(stage, kMain, source.package, placed, preallocated);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "malformed PresentationML part /ppt/presentation.xml: imported global dependency has no destination "
            "relationship");
}

TEST(GlobalDependencies, AnExternalSourceDependencyIsRefused) {
  Presentation source = load_deck(basic_deck(2));
  opc::RelationshipSet& set = source.package.relationship_set_entry(kMain);
  opc::put_relationship(set, "rId99", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide",
                        "https://example.com/slide.xml");
  set.relationships.at_mut(set.relationships.size() - 1).target_mode = "External";
  Presentation stage = load_deck(basic_deck(1));
  auto refused = map_global_dependency_relationships(stage, kMain, source.package, {},
                                                     relationship_id_set(stage.package, kMain));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "/ppt/presentation.xml: relationship rId99 has an external target");
}

const std::string kSlideType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";

// The Ids kept from one moment answer for that moment: those the list held
// then, in any form, and none of those added after it.
TEST(GlobalDependencies, KeptIdsAnswerForTheMomentTheyWereTaken) {
  Presentation stage = load_deck(basic_deck(1));
  opc::RelationshipSet& set = stage.package.relationship_set_entry(kMain);
  opc::put_relationship(set, "custom", kSlideType, "slides/slide5.xml");
  const std::string first = set.relationships.front().id;
  const RelationshipIds before = relationship_id_set(stage.package, kMain);
  const std::string drawn = opc::add_relationship(set, kSlideType, "slides/slide9.xml");
  opc::put_relationship(set, "later", kSlideType, "slides/slide8.xml");
  const std::vector<std::pair<std::string, bool>> cases = {
      {first, true}, {"custom", true}, {drawn, false}, {"later", false}, {"rId4000000000", false}, {"", false}};
  for (const auto& [id, held] : cases) EXPECT_EQ(before.contains(id), held) << id;
}

// A placed part is met by a relationship whose target names it in any
// written form, a trailing dot segment included; a target whose last
// segment differs is not taken for it.
TEST(GlobalDependencies, APlacedPartIsMetByItsTargetInAnyWrittenForm) {
  const Presentation source = load_deck(basic_deck(2));
  const PartNameMap placed{{"/ppt/slides/slide2.xml", "/ppt/slides/slide7.xml"}};
  for (const auto& [target, met] : std::vector<std::pair<std::string, bool>>{{"slides/slide7.xml", true},
                                                                              {"/ppt/slides/../slides/slide7.xml", true},
                                                                              {"slides/slide7.xml/.", true},
                                                                              {"slides/slide17.xml", false},
                                                                              {"slides/aslide7.xml", false}}) {
    SCOPED_TRACE(target);
    Presentation stage = load_deck(basic_deck(1));
    const auto preallocated = relationship_id_set(stage.package, kMain);
    opc::add_relationship(stage.package.relationship_set_entry(kMain), kSlideType, target);
    auto mapped = map_global_dependency_relationships(stage, kMain, source.package, placed, preallocated);
    EXPECT_EQ(mapped.has_value(), met) << (mapped ? std::string() : mapped.error().message());
  }
}

}  // namespace
}  // namespace global_relationships_test
}  // namespace kavlo::engine
