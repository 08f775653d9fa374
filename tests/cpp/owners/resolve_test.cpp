// Handle resolution and the lookups made with a resolved path.
#include "owners/resolve.h"

#include <gtest/gtest.h>

#include "owner_fixture.h"

namespace resolve_test {

namespace {

using namespace owner_fixture;

// Checks that a handle leads to its element by what it is bound to, not by the path it was
// captured with, and that it resolves to nothing once the element is gone. The tests change a
// small presentation, by a committed transaction or directly in the document, then resolve handles
// taken earlier. The later ones cover lookups that start from a path: shape ids, the part or slide
// a path names, and the shape to edit.
TEST(Resolve, FollowsAShapeMovedInZOrder) {
  auto state = state_of({sp("2") + sp("3") + sp("4") + sp("5", {"rr"})});
  const ElementHandle shape = capture(*state, path({{S, 0}, {SH, 3}}));
  const ElementHandle run = capture(*state, path({{S, 0}, {SH, 3}, {PARA, 0}, {RUN, 1}}));
  const ElementHandle other = capture(*state, path({{S, 0}, {SH, 1}}));
  auto staged = stage(*state);
  set_slide_tree(staged, 0, sp("2") + sp("5", {"rr"}) + sp("3") + sp("4"));
  ASSERT_EQ(commit(*state, std::move(staged), "ShapeCollection.move",
                   collect_move_proofs(state->owners, path({{S, 0}}), 3, 1)),
            "");
  EXPECT_EQ(check(*state, shape), "");
  EXPECT_EQ(resolved(*state, shape), "[slide 0, shape 1]");
  EXPECT_EQ(resolved(*state, run), "[slide 0, shape 1, paragraph 0, run 1]");
  EXPECT_EQ(resolved(*state, other), "[slide 0, shape 2]");
  // Besides the new path, the record behind it is checked: id 5 shows that the handle reached the
  // moved shape and not the one now at position 3.
  const auto hit = resolve_shape_record(*state, shape);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->node->shape_id, 5u);
}

TEST(Resolve, LayoutHandlesTakeTheirSlotIndex) {
  // No slides are needed, since the fixture's presentation has layouts of its own.
  auto state = state_of({});
  const ElementHandle layout = capture(*state, path({{L, 5}}));
  const ElementHandle layout_shape = capture(*state, path({{L, 5}, {SH, 0}}));
  auto staged = stage(*state);
  // Layout 1 goes, so layout 5 and the shapes on it move to 4. The proofs below are collected from
  // the live owners, which still have the old numbering.
  staged.layouts.erase(staged.layouts.begin() + 1);
  ASSERT_EQ(commit(*state, std::move(staged), "SlideLayoutCollection.remove",
                   collect_layout_removal_proofs(state->owners, 1), InventoryRetirement{false, true, false}),
            "");
  EXPECT_EQ(resolved(*state, layout), "[layout 4]");
  EXPECT_EQ(resolved(*state, layout_shape), "[layout 4, shape 0]");
  // Looking up slot 4 gives the same token as the handle captured at slot 5. The path is empty, so
  // only the token identifies the layout.
  const auto handle = resolve_layout_owner(*state, 4);
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(handle_owner_token_id(*handle), handle_owner_token_id(layout));
  EXPECT_TRUE(handle->path.empty());
  auto absent = resolve_layout_owner(*state, 10);
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error(), pending(PyExc::IndexError, "layout owner is absent"));
}

TEST(Resolve, CellTextFrameStopsResolvingWhenTheCellLosesItsBody) {
  auto state = state_of({table("4", 1, 2)});
  // This handle stands for the cell's text frame, so it needs the cell to have a text body and not
  // merely to exist.
  const ElementHandle frame = capture(*state, path({{S, 0}, {SH, 0}, {ROW, 0}, {COL, 1}}),
                                      CaptureOptions{true, std::nullopt, false});
  const ElementHandle paragraph = capture(*state, path({{S, 0}, {SH, 0}, {ROW, 0}, {COL, 1}, {PARA, 0}}));
  EXPECT_EQ(resolved(*state, frame), "[slide 0, shape 0, row 0, column 1]");
  // A change made in place (no transaction) that drops the cell's body.
  set_slide_tree(*state->document, 0, table("4", 1, 2, {"0,1"}));
  EXPECT_EQ(resolved(*state, frame), "none");
  // The paragraph handle is bound to its paragraph record, which still stands.
  EXPECT_EQ(resolved(*state, paragraph), "[slide 0, shape 0, row 0, column 1, paragraph 0]");
  // The table is replaced by a plain shape, so the frame has no cell left to resolve to.
  set_slide_tree(*state->document, 0, sp("9", {"r"}));
  EXPECT_EQ(resolved(*state, frame), "none");
}

TEST(Resolve, ForeignExplicitAndGoneHandles) {
  auto state = state_of({sp("2"), sp("3")});
  const auto other = state_of({sp("2")});
  EXPECT_EQ(resolved(*state, capture(*other, path({{S, 0}, {SH, 0}}))), "none");
  ElementHandle selector;
  // Slide 1 has a single shape, yet an unbound path is returned as it stands: resolving does not
  // check that it exists.
  selector.path = path({{S, 1}, {SH, 7}});
  EXPECT_EQ(resolved(*state, selector), "[slide 1, shape 7]");
  const ElementHandle gone = capture(*state, path({{S, 0}, {SH, 0}}));
  auto staged = stage(*state);
  erase_slide_entry(staged, 0);
  ASSERT_EQ(commit(*state, std::move(staged), "SlideCollection.remove",
                   *collect_slide_owner_proofs(state->owners, SlideListEdit::remove(0)),
                   InventoryRetirement{true, false, false}),
            "");
  // The second slide now has index 0 and its own shape 0. The old handle must resolve to nothing
  // rather than to that shape.
  EXPECT_EQ(resolved(*state, gone), "none");
}

TEST(Resolve, QualifiedShapeIds) {
  // Slide 0 collects the awkward ids: 2 twice, one that is not a number, and an `alternate` entry.
  // Slide 1 repeats id 3.
  auto state = state_of({sp("2") + sp("2") + sp("3") + sp("x") + alternate("9") + sp("4", {"r"}), sp("3")});
  // Puts the id or the error message into one string, so both outcomes can be compared the same
  // way.
  auto id_of = [&](const OwnerPath& p) {
    auto r = resolve_shape_by_qualified_id(*state, capture(*state, p));
    return r ? std::to_string(*r) : r.error().message;
  };
  EXPECT_EQ(id_of(path({{S, 0}, {SH, 0}})), "shape id is ambiguous or read-only");
  EXPECT_EQ(id_of(path({{S, 0}, {SH, 1}})), "shape id is ambiguous or read-only");
  EXPECT_EQ(id_of(path({{S, 0}, {SH, 2}})), "3");  // the same id on another slide is no conflict
  EXPECT_EQ(id_of(path({{S, 1}, {SH, 0}})), "3");
  EXPECT_EQ(id_of(path({{S, 0}, {SH, 3}})), "shape has no qualified id");
  // No other entry written here uses id 9, yet the `alternate` entry is refused with the same
  // message as a duplicate.
  EXPECT_EQ(id_of(path({{S, 0}, {SH, 4}})), "shape id is ambiguous or read-only");
  // Shape 5 has the unique id 4, but the handle is for a paragraph inside it, and a paragraph has
  // no shape id.
  EXPECT_EQ(id_of(path({{S, 0}, {SH, 5}, {PARA, 0}})), "shape has no qualified id");
  ElementHandle nowhere;
  nowhere.path = path({{S, 0}});
  nowhere.tokens = TokenList{};
  nowhere.identity = state->counter.identity;
  // Shape 40 does not exist. With the right identity and no tokens, the lookup reaches the shape
  // step and fails there.
  nowhere.path = path({{S, 0}, {SH, 40}});
  auto missing = resolve_shape_by_qualified_id(*state, nowhere);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), pending(PyExc::ValueError, "shape is not a modeled mutable owner"));
}

TEST(Resolve, PathLookups) {
  const auto state = state_of({sp("2")});
  // The part step is found wherever it stands in the path, here after a shape step.
  EXPECT_EQ(part_owner_of_path(path({{SH, 1}, {M, 2}})).value(), std::pair(PartKind::Master, std::uint64_t{2}));
  EXPECT_EQ(part_owner_of_path(path({{SH, 1}})).error(), pending(PyExc::IndexError, "shape part owner is missing"));
  EXPECT_EQ(slide_index_of_path(path({{L, 1}, {S, 3}})).value(), 3u);
  EXPECT_EQ(slide_index_of_path(path({{L, 1}})).error(), pending(PyExc::IndexError, "slide index is missing"));
  // Three ways to find nothing: no part step, no shape step, and a slide beyond the only one.
  EXPECT_FALSE(find_shape_record(*state, path({{SH, 0}})).has_value());
  EXPECT_FALSE(find_shape_record(*state, path({{S, 0}})).has_value());
  EXPECT_FALSE(find_shape_record(*state, path({{S, 1}, {SH, 0}})).has_value());
  EXPECT_FALSE(locate_shape_for_edit(*state->document, path({{SH, 0}})).has_value());
  // The paragraph step is ignored and the chain holds shape steps only, so a path to inner text
  // leads to its enclosing shape.
  const auto locator = locate_shape_for_edit(*state->document, path({{S, 0}, {SH, 0}, {PARA, 0}}));
  ASSERT_TRUE(locator.has_value());
  EXPECT_EQ(locator->part_kind, PartKind::Slide);
  EXPECT_EQ(locator->chain, std::vector<std::uint64_t>{0});
  // Layout shapes are found too, through their own part.
  EXPECT_TRUE(find_shape_record(*state, path({{L, 0}, {SH, 0}})).has_value());
}

TEST(Resolve, EmuRange) {
  // Both limits are inclusive: each is tested at its exact value and one past it. The position
  // range is not symmetric, and a size has 0 as its lower limit.
  const std::tuple<std::string, std::int64_t, std::int64_t, bool> cases[] = {
      {"left", -27273042329600, kEmuPositionLowerBound, true},
      {"left", 27273042316900, kEmuPositionLowerBound, true},
      {"left", -27273042329601, kEmuPositionLowerBound, false},
      {"left", 27273042316901, kEmuPositionLowerBound, false},
      {"width", 0, 0, true},
      {"width", -1, 0, false},
  };
  for (const auto& [name, value, lower, ok] : cases) EXPECT_EQ(check_emu_range(name, value, lower).has_value(), ok) << value;
  EXPECT_EQ(check_emu_range("width", -1, 0).error(),
            pending(PyExc::ValueError, "width must be between 0 and 27273042316900 EMU, got -1"));
}

}  // namespace

}  // namespace resolve_test
