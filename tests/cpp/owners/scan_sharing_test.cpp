// Edits of a slide of many shapes that keep most of its shapes as they were:
// the new block's scan shares the nodes of the kept shapes with the scan of
// the block it replaces and reads as a scan of the new tree made afresh, the
// owner table after the commit is the one a fresh inventory gives, and
// handles taken before the edit (below kept shapes too) still resolve. The
// token records that handles let go of are released before such an edit
// without touching those still held.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/shapes/shape_scan.h"
#include "engine/shapes/add.h"
#include "owner_fixture.h"
#include "owners/labels.h"
#include "owners/transaction.h"

namespace kavlo::owners {
namespace scan_sharing_test {
namespace {

using namespace owner_fixture;

constexpr std::size_t kShapes = 200;

std::string many_shapes() {
  std::string children;
  for (std::size_t i = 0; i < kShapes; ++i) children += sp(std::to_string(i + 2), {"rr", "r"});
  return children;
}

const PartBlock& slide_block(const PresentationState& state) { return *state.owners.list(PartKind::Slide)[0]; }

// The owners of the live table are those of a fresh inventory (the records
// of parts and shapes, and the count of all owners; the records made for
// handles below shapes come on top), and the slide's scan is a scan of its
// tree.
void expect_fresh(const PresentationState& state) {
  auto fresh = build_owner_inventory(*state.document);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(state.owners.record_count(), fresh->size());
  const auto below_shapes = [](const OwnerAddress& a) { return !PartBlock::kept_from_start(a.identity.kind); };
  std::erase_if(*fresh, below_shapes);
  std::vector<OwnerAddress> live;
  state.owners.view().for_each([&](const RecordRef& r) { live.push_back(r.address()); });
  std::erase_if(live, below_shapes);
  EXPECT_EQ(live, *fresh);
  const PartBlock& block = slide_block(state);
  ASSERT_TRUE(block.scan);
  auto scanned = engine::scan_shape_tree(state.document->slides[0].slide.get().common_data.shape_tree);
  ASSERT_TRUE(scanned.has_value());
  EXPECT_TRUE(*block.scan == *scanned);
  EXPECT_EQ(block.scan->node_count(), scanned->node_count());
}

using Edit = std::function<void(engine::Presentation&)>;

void add_textbox(engine::Presentation& staged) {
  auto added = engine::shapes::add_textbox(staged, engine::PartOwner::slide(0), {}, {0, 0, 100, 100});
  ASSERT_TRUE(added.has_value()) << added.error().message();
}

// Gives child `index` of the staged slide's tree its own record, as a change
// of that shape does.
Edit unshare(std::size_t index) {
  return [index](engine::Presentation& staged) {
    staged.slides[0].slide.mut().common_data.shape_tree.children[index].unshare();
  };
}

TEST(ScanSharing, EditsKeepingMostShapesShareTheScanAndMatchAFreshInventory) {
  struct Case {
    std::string name;
    std::vector<Edit> edits;  // one publication each
    bool shared;              // whether the last scan shares nodes
  };
  const std::vector<Case> cases = {
      {"a text box added", {add_textbox}, true},
      {"text boxes added one after another", {add_textbox, add_textbox, add_textbox}, true},
      {"a late shape changed", {unshare(kShapes - 3)}, true},
      {"a late shape changed, then a text box added", {unshare(kShapes - 3), add_textbox}, true},
      {"the first shape changed", {unshare(0)}, false},
      {"a text box added, then the first shape changed", {add_textbox, unshare(0)}, false},
      {"the whole tree replaced", {[](engine::Presentation& s) { set_slide_tree(s, 0, many_shapes()); }}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = state_of({many_shapes()});
    const ElementHandle early = capture(*state, path({{S, 0}, {SH, 1}}));
    const ElementHandle run = capture(*state, path({{S, 0}, {SH, kShapes - 1}, {PARA, 0}, {RUN, 1}}));
    for (const Edit& edit : c.edits) {
      engine::Presentation staged = stage(*state);
      edit(staged);
      ASSERT_EQ(commit(*state, std::move(staged), labels::kShapeCollectionAddTextbox,
                       snapshot_owner_proofs(state->owners)),
                "");
      expect_fresh(*state);
    }
    EXPECT_EQ(slide_block(*state).scan->shared_node_count() > 0, c.shared);
    EXPECT_EQ(check(*state, early), "");
    EXPECT_EQ(resolved(*state, early), debug_path(path({{S, 0}, {SH, 1}})));
    EXPECT_EQ(check(*state, run, "run"), "");
  }
}

// A scan made from an earlier one reads as one made afresh, also for a tree
// whose kept shapes hold groups and text, and a copy of it too.
TEST(ScanSharing, SharedScanReadsAsAFreshOne) {
  std::string children;
  for (std::size_t i = 0; i < kShapes; ++i)
    children += i % 3 == 0 ? grp(std::to_string(1000 + i), sp(std::to_string(2000 + i), {"r"}))
                           : sp(std::to_string(i + 2), {"rr", "r"});
  auto state = state_of({children});
  engine::Presentation staged = stage(*state);
  add_textbox(staged);
  const auto& block = slide_block(*state);
  const pml::GroupShape& tree = staged.slides[0].slide.get().common_data.shape_tree;
  const auto shared = engine::scan_shape_tree_from(tree, block.model->get().common_data.shape_tree, block.scan);
  ASSERT_TRUE(shared);
  EXPECT_GT(shared->shared_node_count(), 0u);
  auto fresh = engine::scan_shape_tree(tree);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_TRUE(*shared == *fresh);
  const engine::ShapeTreeScan copy = *shared;
  EXPECT_TRUE(copy == *fresh);
  for (std::uint64_t i : {std::uint64_t{0}, std::uint64_t{kShapes - 1}, std::uint64_t{kShapes}}) {
    const std::uint64_t chain[] = {i};
    ASSERT_NE(shared->find(chain), nullptr) << i;
    EXPECT_TRUE(*shared->find(chain) == *fresh->find(chain)) << i;
  }
  const std::uint64_t in_group[] = {3, 0};
  ASSERT_NE(shared->find(in_group), nullptr);
  EXPECT_EQ(shared->find(in_group)->shape_id, 2003u);
}

// Handles of every shape, of which only some are kept: releasing the part's
// unheld token records keeps the held handles' tokens (of every scope), and
// a shape whose handle was let go gets a valid handle with its owner id again.
TEST(ScanSharing, ReleasingUnheldTokensKeepsTheHeldOnes) {
  auto state = state_of({many_shapes()});
  const auto shape_record = [&](std::size_t i) { return state->owners.view().keyed(path({{S, 0}, {SH, i}}), false); };
  std::vector<std::pair<std::size_t, ElementHandle>> kept;
  for (std::size_t i = 0; i < kShapes; ++i) {
    CaptureOptions options;
    options.xml_child = i % 4 == 1;
    if (i % 4 == 3) options.requested_scope = ScopeKind::Text;
    ElementHandle h = capture(*state, path({{S, 0}, {SH, i}}), options);
    if (i % 2 == 1) kept.emplace_back(i, std::move(h));
  }
  release_unheld_part_tokens(*state, path({{S, 0}, {SH, 0}}));
  for (std::size_t i = 0; i < kShapes; ++i) {
    auto record = shape_record(i);
    ASSERT_TRUE(record.has_value()) << i;
    EXPECT_EQ(record->record().tokens != nullptr, i % 2 == 1) << i;
  }
  for (const auto& [i, h] : kept) {
    EXPECT_EQ(check(*state, h), "") << i;
    const OwnerRecord& r = shape_record(i)->record();
    const auto holds = [&](RecordScope scope) {
      const TokenRef t = r.token(scope);
      return t && std::find(h.tokens->begin(), h.tokens->end(), t) != h.tokens->end();
    };
    EXPECT_TRUE(holds(RecordScope::Owner)) << i;
    EXPECT_EQ(holds(RecordScope::XmlChild), i % 4 == 1) << i;
    EXPECT_EQ(holds(RecordScope::Text), i % 4 == 3) << i;
  }
  for (std::size_t i = 0; i < kShapes; i += 2) {
    const ElementHandle again = capture(*state, path({{S, 0}, {SH, i}}));
    EXPECT_EQ(check(*state, again), "") << i;
    const OwnerRecord& r = shape_record(i)->record();
    ASSERT_TRUE(r.token(RecordScope::Owner)) << i;
    EXPECT_EQ(r.token(RecordScope::Owner)->id(), r.owner_id) << i;
  }
}

}  // namespace
}  // namespace scan_sharing_test
}  // namespace kavlo::owners
