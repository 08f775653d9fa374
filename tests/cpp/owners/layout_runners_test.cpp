// The layout transactions: owners survive where the edit says, the revision
// steps once per publication, and unchanged values publish nothing.
#include "owners/layout_runners.h"

#include <gtest/gtest.h>

#include "deck_fixture.h"
#include "owners/handles.h"
#include "owners/resolve.h"
#include "owners/state.h"

namespace kavlo::owners {
namespace layout_runners_test {
namespace {

using namespace deck_fixture;

const std::string kMaster1 = "/ppt/slideMasters/slideMaster1.xml";
const std::string kMaster2 = "/ppt/slideMasters/slideMaster2.xml";

// The number is the one in the part name and starts at 1, while indexes into the document's
// layouts start at 0. In the untouched deck, index i is therefore layout_name(i + 1).
std::string layout_name(int n) { return "/ppt/slideLayouts/slideLayout" + std::to_string(n) + ".xml"; }

// The entries are spliced in as raw XML, so the caller passes complete sldLayoutId elements. Each
// r:id in them needs a relationship of the same id on that master's part.
std::string listing_master(std::string_view entries) {
  return "<p:sldMaster" + kNs + "><p:cSld>" + kTree + "</p:cSld>" + kClrMap + "<p:sldLayoutIdLst>" +
         std::string(entries) + "</p:sldLayoutIdLst></p:sldMaster>";
}

// Two masters of two layouts each; slide 1 on layout 1.
Deck two_master_deck() {
  Deck d = basic_deck(1);
  // Replaces the presentation part so that it lists a second master under rId3, the id that the
  // relationship added next must carry. The list order matters: the first master's layouts take
  // indexes 0 and 1, the second master's 2 and 3.
  d.parts["/ppt/presentation.xml"] =
      presentation_xml({{"2147483648", "rId1"}, {"2147483660", "rId3"}}, {{"256", "rId11"}});
  d.rel("/ppt/presentation.xml", "rId3", kSlideMasterType, "slideMasters/slideMaster2.xml");
  // Only the second master gets layout relationships below, so rId1 and rId2 of this one have to
  // come from the basic deck.
  d.parts[kMaster1] = listing_master("<p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
                                     "<p:sldLayoutId id=\"2147483650\" r:id=\"rId2\"/>");
  d.parts[kMaster2] = listing_master("<p:sldLayoutId id=\"2147483661\" r:id=\"rId1\"/>"
                                     "<p:sldLayoutId id=\"2147483662\" r:id=\"rId2\"/>");
  // Here i is a part number. Subtracting 2 turns parts 3 and 4 into rId1 and rId2, the ids listed
  // by the second master, and into the names "Layout 1" and "Layout 2".
  for (int i = 3; i <= 4; ++i) {
    d.rel(kMaster2, "rId" + std::to_string(i - 2), kSlideLayoutType, "../slideLayouts/slideLayout" + std::to_string(i) + ".xml");
    // The same bytes as the first master's layouts: only names tell them apart.
    d.parts[layout_name(i)] = layout_xml("Layout " + std::to_string(i - 2));
    // The link back from layout to master has to agree with the master's own list, or the two
    // would disagree about who owns the layout.
    d.rel(layout_name(i), "rId1", kSlideMasterType, "../slideMasters/slideMaster2.xml");
  }
  return d;
}

std::unique_ptr<PresentationState> state_of(const Deck& deck) {
  auto state = initialize_owner_inventory(load_deck(deck));
  if (!state) {
    ADD_FAILURE() << state.error().message;
    // ADD_FAILURE only records the failure and carries on, so the abort is what keeps the return
    // below from dereferencing a failed result.
    std::abort();
  }
  return std::move(*state);
}

// The index counts layouts across both masters. A failed capture marks the test as failed and
// yields an empty handle, so the caller still runs on.
ElementHandle layout_handle(const PresentationState& state, std::uint64_t index) {
  OwnerPath path;
  path.add(SegmentKind::SlideLayout, index);
  auto handle = capture_handle_owner(state, state.slide_inventory, path);
  if (!handle) ADD_FAILURE() << handle.error().message;
  return handle ? std::move(*handle) : ElementHandle{};
}

// The part name of the layout a handle names now, or the check's message.
std::string named_layout(const PresentationState& state, const ElementHandle& handle) {
  // The staleness check comes before resolving so that its message can be reported. The removal
  // test looks for the "stale: " prefix.
  if (auto ok = check_handle(state, handle, "slide layout"); !ok) return "stale: " + ok.error().message;
  auto resolved = resolve_owner_path(state, handle);
  if (!resolved) return "unresolved";
  const std::uint64_t index = resolved->path.back().index;
  return index < state.document->layouts.size() ? state.document->layouts[index].part_name : "out of range";
}

// The copy goes in at index 2, which pushes the second master's layouts from 2 and 3 to 3 and 4.
// Handles captured before the edit must follow them.
TEST(LayoutRunners, DuplicatingALayoutOfTheFirstMasterKeepsHandlesOfTheSecond) {
  auto state = state_of(two_master_deck());
  ASSERT_EQ(state->document->layouts.size(), 4u);
  ASSERT_EQ(state->document->layouts[2].part_name, layout_name(3));
  std::vector<ElementHandle> handles;
  for (std::uint64_t i = 0; i < 4; ++i) handles.push_back(layout_handle(*state, i));

  auto duplicated = run_duplicate_layout(*state, 0);
  ASSERT_TRUE(duplicated.has_value()) << duplicated.error().message;
  // The copy follows the first master's layouts at 0 and 1, not the end of the whole list, which
  // would be 4.
  EXPECT_EQ(duplicated->layout_index, 2u);
  ASSERT_EQ(state->document->layouts.size(), 5u);
  EXPECT_EQ(state->document->layouts[2].part_name, layout_name(5));
  // Comparing part names rather than indexes is what proves survival. The handle taken at index 2
  // must still name slideLayout3, although index 2 now holds slideLayout5.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(named_layout(*state, handles[i]), layout_name(i + 1)) << i;
}

TEST(LayoutRunners, RemovalRetiresTheLayoutAndShiftsTheRest) {
  auto state = state_of(two_master_deck());
  // Both handles are taken before the edit. Index 1 can be removed because the only slide uses
  // layout 0; index 3 moves down to 2.
  const ElementHandle removed = layout_handle(*state, 1);
  const ElementHandle later = layout_handle(*state, 3);
  auto r = run_remove_layout(*state, 1);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(state->document->layouts.size(), 3u);
  EXPECT_TRUE(named_layout(*state, removed).starts_with("stale: ")) << named_layout(*state, removed);
  EXPECT_EQ(named_layout(*state, later), layout_name(4));

  // A refused removal changes nothing.
  const auto used = run_remove_layout(*state, 0);
  // Layout 0 kept its index, since the removal happened after it, and slide 1 still uses it.
  ASSERT_FALSE(used.has_value());
  EXPECT_EQ(used.error().message, "remove layout failed: layout is used or has an unsupported inbound relationship");
  EXPECT_EQ(state->document->layouts.size(), 3u);
}

TEST(LayoutRunners, UnchangedValuesPublishNothing) {
  auto state = state_of(two_master_deck());
  const ElementHandle layout = layout_handle(*state, 3);
  // The result has two levels: the outer one tells success from error, the inner one is empty when
  // nothing was published. Slide 0 is already on layout 0, so this succeeds with an empty inner
  // value.
  auto same_layout = run_set_slide_layout(*state, 0, 0);
  ASSERT_TRUE(same_layout.has_value());
  EXPECT_FALSE(same_layout->has_value());
  // An absent value means the flag is not set at all, which is already so for this slide.
  auto same_flag = run_set_show_master_shapes(*state, engine::PartOwner::slide(0), std::nullopt);
  ASSERT_TRUE(same_flag.has_value());
  EXPECT_FALSE(same_flag->has_value());
  EXPECT_EQ(named_layout(*state, layout), layout_name(4));

  auto moved = run_set_slide_layout(*state, 0, 1);
  ASSERT_TRUE(moved.has_value()) << moved.error().message;
  EXPECT_TRUE(moved->has_value());
  // This edits the very layout that the handle names, so the last check shows that the handle
  // outlives a change to its own part and not just to its neighbours.
  auto flag = run_set_show_master_shapes(*state, engine::PartOwner::layout(3), false);
  ASSERT_TRUE(flag.has_value()) << flag.error().message;
  EXPECT_EQ(state->document->layouts[3].layout->show_master_shapes, std::optional<bool>(false));
  EXPECT_EQ(named_layout(*state, layout), layout_name(4));

  // The slide starts without a background of its own, so asking it to follow the master changes
  // nothing. Passing false below has to publish and leave a background on the slide.
  auto follows = run_follow_master_background(*state, engine::PartOwner::slide(0), true);
  ASSERT_TRUE(follows.has_value());
  EXPECT_FALSE(follows->has_value());
  auto own = run_follow_master_background(*state, engine::PartOwner::slide(0), false);
  ASSERT_TRUE(own.has_value()) << own.error().message;
  EXPECT_TRUE(own->has_value());
  EXPECT_TRUE(state->document->slides[0].slide->common_data.background.has_value());
  EXPECT_EQ(named_layout(*state, layout), layout_name(4));
}

}  // namespace
}  // namespace layout_runners_test
}  // namespace kavlo::owners
