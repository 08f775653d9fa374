// Part owners, the layout of a slide, the master of a layout, relative
// targets and the dry-run write of an owner part.
#include "engine/document/resolve.h"

#include <gtest/gtest.h>

#include "deck_fixture.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"

namespace kavlo::engine {
namespace resolve_test {
namespace {

using namespace deck_fixture;

// A failed load is recorded without ending the test, because gtest's ASSERT macros need a function
// that returns void. The caller then goes on with an empty Presentation.
Presentation load(const Deck& deck) {
  auto doc = load_presentation_model(deck.package());
  if (doc) return std::move(*doc);
  ADD_FAILURE() << doc.error().message();
  return Presentation{};
}

// Folds success and refusal into one string, so a table row can expect either a part name or an
// error text. The generic visitor needs part_name on whatever each alternative points to, or the
// code does not compile.
std::string outcome(const std::expected<OwnerRecord, KavloError>& r) {
  if (!r) return r.error().message();
  return std::visit([](const auto* entry) { return entry->part_name; }, *r);
}

const std::string kLayoutMaster = "/ppt/slideMasters/slideMaster1.xml";

TEST(OwnerRecord, ResolvesOrRefuses) {
  Deck deck = basic_deck();
  Presentation doc = load(deck);
  // Owner indexes count from zero while the part names count from one, so slide(1) is slide2.xml.
  // With two slides and two layouts, index 2 is the first one refused; slides word that refusal
  // differently from layouts and masters.
  const std::vector<std::pair<PartOwner, std::string>> table = {
      {PartOwner::slide(1), "/ppt/slides/slide2.xml"},
      {PartOwner::slide(2), "slide index 2 is out of range for 2 slides"},
      {PartOwner::layout(0), "/ppt/slideLayouts/slideLayout1.xml"},
      {PartOwner::layout(2), "part owner failed: missing Layout(2)"},
      {PartOwner::master(0), kLayoutMaster},
      {PartOwner::master(3), "part owner failed: missing Master(3)"},
  };
  for (const auto& [owner, want] : table) EXPECT_EQ(outcome(owner_record(doc, owner)), want) << owner.debug();
}

TEST(OwnerRecord, ForChangeSetsTheFlagOfLayoutsAndMasters) {
  Presentation doc = load(basic_deck());
  ASSERT_TRUE(owner_record_mut(doc, PartOwner::layout(1)).has_value());
  ASSERT_TRUE(owner_record_mut(doc, PartOwner::master(0)).has_value());
  ASSERT_TRUE(owner_record_mut(doc, PartOwner::slide(0)).has_value());
  // The flag belongs to the single entry asked for: layout 0 stays unchanged although layout 1 was
  // taken for change.
  EXPECT_FALSE(doc.layouts[0].changed);
  EXPECT_TRUE(doc.layouts[1].changed);
  EXPECT_TRUE(doc.masters[0].changed);
  EXPECT_FALSE(owner_record_mut(doc, PartOwner::layout(5)).has_value());
}

TEST(SlideLayout, FoundThroughTheFirstLayoutRelationship) {
  Deck deck = basic_deck(3);
  // Slide 2 reaches its layout under another letter case; slide 3's layout
  // relationship is external.
  deck.find_rel("/ppt/slides/slide2.xml", "rId1").target = "../SlideLayouts/SLIDELAYOUT2.xml";
  deck.find_rel("/ppt/slides/slide3.xml", "rId1").target_mode = "External";
  Presentation doc = load(deck);
  EXPECT_EQ(layout_index_of_slide(doc, 0), 0u);
  EXPECT_EQ(layout_index_of_slide(doc, 1), 1u);
  // An external layout relationship and a slide index past the end (3 with three slides) both give
  // nullopt, so the result alone does not tell them apart.
  EXPECT_EQ(layout_index_of_slide(doc, 2), std::nullopt);
  EXPECT_EQ(layout_index_of_slide(doc, 3), std::nullopt);
  // The bulk form keeps a nullopt in its place, so position i still belongs to slide i.
  EXPECT_EQ(layout_indexes_of_slides(doc), (std::vector<std::optional<std::size_t>>{0u, 1u, std::nullopt}));
}

TEST(LayoutMaster, ByteMatchOfTheMasterName) {
  struct Row {
    std::string name;
    std::function<void(Deck&)> setup;
    std::string outcome;
  };
  // The edits go into the package before loading, and the load must still succeed: the refusal
  // comes from the lookup. Letter case counts here, unlike in the slide-to-layout lookup above,
  // and the error names the target after it was resolved against /ppt/slideLayouts.
  const std::vector<Row> table = {
      {"plain", [](Deck&) {}, "0"},
      {"no slideMaster relationship", [](Deck& d) { d.drop_rel("/ppt/slideLayouts/slideLayout2.xml", "rId1"); },
       "malformed PresentationML part /ppt/slideLayouts/slideLayout2.xml: layout has no slide master relationship"},
      {"master named in another case",
       [](Deck& d) { d.find_rel("/ppt/slideLayouts/slideLayout2.xml", "rId1").target = "../slideMasters/SlideMaster1.xml"; },
       "malformed PresentationML part /ppt/slideMasters/SlideMaster1.xml: master is absent from the presentation "
       "inventory"},
      {"external master",
       [](Deck& d) { d.find_rel("/ppt/slideLayouts/slideLayout2.xml", "rId1").target_mode = "External"; },
       "/ppt/slideLayouts/slideLayout2.xml: relationship rId1 has an external target"},
  };
  for (const Row& row : table) {
    // A fresh deck keeps one row's edit out of the next.
    Deck deck = basic_deck();
    row.setup(deck);
    Presentation doc = load(deck);
    auto index = layout_master_index(doc, 1);
    EXPECT_EQ(index ? std::to_string(*index) : index.error().message(), row.outcome) << row.name;
  }
  Presentation doc = load(basic_deck());
  EXPECT_EQ(layout_master_index(doc, 2).error().message(), "layout master failed: layout index is out of range");
  auto master = master_of_layout_part(doc, 0);
  ASSERT_TRUE(master.has_value());
  EXPECT_EQ(master->first, kLayoutMaster);
  EXPECT_EQ(master->second.master_id, 2147483648u);
}

TEST(RelativeTarget, LeadsFromSourceToTarget) {
  // Leading folders shared with the target vanish, and each source folder left over costs one step
  // up. From /ppt/a/b/c.xml to /d.xml nothing is shared, so ppt, a and b give ../../../d.xml.
  const std::vector<std::tuple<std::string, std::string, std::string>> table = {
      {"/ppt/slides/slide1.xml", "/ppt/slideLayouts/slideLayout2.xml", "../slideLayouts/slideLayout2.xml"},
      {"/ppt/slides/slide1.xml", "/ppt/slides/slide4.xml", "slide4.xml"},
      {"/ppt/presentation.xml", "/ppt/theme/theme1.xml", "theme/theme1.xml"},
      {"/ppt/slides/slide1.xml", "/ppt/media/image1.png", "../media/image1.png"},
      {"/", "/docProps/core.xml", "docProps/core.xml"},
      {"/ppt/a/b/c.xml", "/d.xml", "../../../d.xml"},
  };
  for (const auto& [source, target, want] : table) EXPECT_EQ(relative_target(source, target), want) << source;
}

TEST(VerifyOwnerPart, WriterRefusalIsReportedForTheOwner) {
  Presentation doc = load(basic_deck());
  EXPECT_TRUE(verify_owner_part_serializes(doc, PartOwner::slide(0)).has_value());
  // This changes the loaded model, not the package, so that the writer refuses the layout. Only
  // the start of the message is compared below, because the writer's own wording follows it.
  doc.layouts[1].layout.mut().retained_children.push_back({"<p:x/>", 99, {}});
  auto refused = verify_owner_part_serializes(doc, PartOwner::layout(1));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().starts_with(
      "malformed PresentationML part /ppt/slideLayouts/slideLayout2.xml: invalid value: "))
      << refused.error().message();
}

}  // namespace
}  // namespace resolve_test
}  // namespace kavlo::engine
