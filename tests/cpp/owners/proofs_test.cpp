// The proofs of particular edits, checked end to end: which handles survive
// an edit, where they resolve afterwards, and which go stale.
#include "owners/proofs.h"
#include "owners/transaction.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "owner_fixture.h"

namespace proofs_test {

namespace {

using namespace owner_fixture;

// Most tests here take the same path: capture handles from a small presentation, stage a copy, set
// the slide tree the edit would leave, collect proofs from the live owners, and commit both
// together. Afterwards the handles are checked against the committed state, either for staleness
// or for the path they now resolve to. Proofs speak of positions before the edit, so they are
// collected before the commit replaces those owners. An empty string from `check` means the handle
// still holds, and any message means it has gone stale; `commit` reports success the same way.
bool stale(const PresentationState& state, const ElementHandle& h) { return !check(state, h).empty(); }

TEST(Proofs, ZOrderMoveCarriesSubtrees) {
  // The strings after the id give one entry per paragraph and one `r` per run, so `{"rr"}` is one
  // paragraph with two runs.
  auto state = state_of({sp("2") + sp("3", {"r"}) + sp("4") + sp("5", {"rr"})});
  ElementHandle shapes[4];
  // The handles are captured before the edit, so index `i` stands for the shape's old position for
  // the rest of the test.
  for (std::uint64_t i = 0; i < 4; ++i) shapes[i] = capture(*state, path({{S, 0}, {SH, i}}));
  const ElementHandle run = capture(*state, path({{S, 0}, {SH, 1}, {PARA, 0}, {RUN, 0}}));
  auto staged = stage(*state);
  set_slide_tree(staged, 0, sp("2") + sp("5", {"rr"}) + sp("3", {"r"}) + sp("4"));
  // The proof arguments are evaluated before `commit` runs, so `state->owners` still has the old
  // order here. Moving 3 to 1 pushes old shapes 1 and 2 one place back, and the staged tree above
  // must show that same order.
  ASSERT_EQ(commit(*state, std::move(staged), "ShapeCollection.move",
                   collect_move_proofs(state->owners, path({{S, 0}}), 3, 1)),
            "");
  // Indexed by old position: the shape that was at 3 lands at 1, those at 1 and 2 land at 2 and 3,
  // and shape 0 stays.
  const char* expected[] = {"[slide 0, shape 0]", "[slide 0, shape 2]", "[slide 0, shape 3]", "[slide 0, shape 1]"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(resolved(*state, shapes[i]), expected[i]) << i;
  // A handle deep inside a shape has to follow its ancestor: the run keeps its paragraph and run
  // numbers and only the shape step changes from 1 to 2.
  EXPECT_EQ(resolved(*state, run), "[slide 0, shape 2, paragraph 0, run 0]");
}

TEST(Proofs, RemovalRetiresTheSubtreeAndShiftsLaterShapes) {
  auto state = state_of({sp("2") + grp("3", sp("4", {"r"})) + sp("5")});
  // Two shape steps in a row descend into a group: shape 1 of the slide is the group, and shape 0
  // is its first child.
  const ElementHandle inner = capture(*state, path({{S, 0}, {SH, 1}, {SH, 0}, {PARA, 0}}));
  const ElementHandle last = capture(*state, path({{S, 0}, {SH, 2}}));
  auto staged = stage(*state);
  set_slide_tree(staged, 0, sp("2") + sp("5"));
  // Position 1 is the group's place in the slide's own collection. The proof names only the group,
  // yet everything nested in it must retire as well.
  ASSERT_EQ(commit(*state, std::move(staged), "ShapeCollection.remove",
                   collect_removal_proofs(state->owners, path({{S, 0}}), 1)),
            "");
  EXPECT_TRUE(stale(*state, inner));
  // The shape after the removed one moves from 2 to 1 and its handle stays bound to it, so a
  // removal must not retire later siblings.
  EXPECT_EQ(resolved(*state, last), "[slide 0, shape 1]");
}

TEST(Proofs, UngroupMovesChildrenIntoTheCollection) {
  auto state = state_of({sp("2") + sp("3") + grp("10", sp("11") + sp("12", {"r"}) + sp("13")) + sp("4") + sp("5")});
  const ElementHandle group = capture(*state, path({{S, 0}, {SH, 2}}));
  const ElementHandle child = capture(*state, path({{S, 0}, {SH, 2}, {SH, 1}, {PARA, 0}}));
  // Handles on both sides of the group are needed: shapes after it shift when its children spill
  // out, while shapes before it must not.
  const ElementHandle after = capture(*state, path({{S, 0}, {SH, 4}}));
  const ElementHandle before = capture(*state, path({{S, 0}, {SH, 1}}));
  auto staged = stage(*state);
  set_slide_tree(staged, 0, sp("2") + sp("3") + sp("11") + sp("12", {"r"}) + sp("13") + sp("4") + sp("5"));
  // The group sits at 2 and has 3 children, so child `i` lands at 2 + i and a later shape shifts
  // by 3 - 1 = 2.
  auto proofs = prove_group_children(state->owners, path({{S, 0}}), 2, 3);
  ASSERT_TRUE(proofs.has_value());
  ASSERT_EQ(commit(*state, std::move(staged), "Shape.ungroup", *proofs), "");
  // The group itself has no successor. Its stale message carries the operation label given to
  // `commit`, which tells the user what retired the handle.
  EXPECT_NE(check(*state, group).find("Shape.ungroup"), std::string::npos);
  // Child 1 lands at 2 + 1 = 3 and loses the group step from its path, while its paragraph step is
  // kept.
  EXPECT_EQ(resolved(*state, child), "[slide 0, shape 3, paragraph 0]");
  // The group's one place became three, so old position 4 becomes 4 + 2 = 6.
  EXPECT_EQ(resolved(*state, after), "[slide 0, shape 6]");
  EXPECT_EQ(resolved(*state, before), "[slide 0, shape 1]");

  auto state2 = state_of({grp("10", sp("11") + sp("12"))});
  // This group has two children, so a count of 1 is refused when the proof is made; no commit is
  // involved.
  auto short_count = prove_group_children(state2->owners, path({{S, 0}}), 0, 1);
  ASSERT_FALSE(short_count.has_value());
  EXPECT_EQ(short_count.error(), pending(PyExc::ValueError, "group child proof out of range"));
}

TEST(Proofs, GroupSpanMovesMembersIntoTheNewGroup) {
  auto state = state_of({sp("2") + sp("3") + sp("4", {"r"}) + sp("5")});
  // The member is the second shape of the span, so its place inside the new group differs from its
  // place on the slide.
  const ElementHandle member = capture(*state, path({{S, 0}, {SH, 2}, {PARA, 0}}));
  const ElementHandle last = capture(*state, path({{S, 0}, {SH, 3}}));
  auto staged = stage(*state);
  set_slide_tree(staged, 0, sp("2") + grp("9", sp("3") + sp("4", {"r"})) + sp("5"));
  // The span starts at 1 and takes 2 shapes. The new group stands at the start of the span, and a
  // member's place in it is its old position minus the start.
  auto proofs = collect_group_span_proofs(state->owners, path({{S, 0}}), 1, 2);
  ASSERT_TRUE(proofs.has_value());
  ASSERT_EQ(commit(*state, std::move(staged), "ShapeCollection.group", *proofs), "");
  // Old shape 2 becomes child 2 - 1 = 1 of the group at 1, so its path gains a step rather than
  // being retired.
  EXPECT_EQ(resolved(*state, member), "[slide 0, shape 1, shape 1, paragraph 0]");
  // Two shapes became one group, so a shape after the span moves down by one, from 3 to 2.
  EXPECT_EQ(resolved(*state, last), "[slide 0, shape 2]");
  // Start plus count would wrap here: the largest 64-bit value plus 2 gives 1. The range is
  // refused as an overflow instead of being read as a small one.
  EXPECT_EQ(collect_group_span_proofs(state->owners, path({{S, 0}}), ~0ULL, 2).error(),
            pending(PyExc::OverflowError, "group range overflow"));
}

TEST(Proofs, AddingARowKeepsTheFrameAndRetiresItsCells) {
  auto state = state_of({table("4", 1, 2) + sp("5", {"r"})});
  const ElementHandle frame = capture(*state, path({{S, 0}, {SH, 0}}));
  // This handle has the same path as `frame` but is bound to the grid scope, so the two can part
  // ways: a grid change must retire this one and leave the frame's alone.
  const ElementHandle rows = capture(*state, path({{S, 0}, {SH, 0}}), CaptureOptions{false, ScopeKind::Grid, false});
  const ElementHandle cell = capture(*state, path({{S, 0}, {SH, 0}, {ROW, 0}, {COL, 1}}));
  const ElementHandle cell_run = capture(*state, path({{S, 0}, {SH, 0}, {ROW, 0}, {COL, 0}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle other = capture(*state, path({{S, 0}, {SH, 1}, {PARA, 0}}));
  // The proof is asked for with a cell's handle, and the table that holds the cell is found from
  // it.
  auto proofs = prove_table_grid_survival(*state, cell);
  ASSERT_TRUE(proofs.has_value());
  auto staged = stage(*state);
  // The table grows from one row to two under the same shape id, with the column count unchanged.
  set_slide_tree(staged, 0, table("4", 2, 2) + sp("5", {"r"}));
  ASSERT_EQ(commit(*state, std::move(staged), "RowCollection.add_row", *proofs), "");
  EXPECT_FALSE(stale(*state, frame));
  EXPECT_TRUE(stale(*state, rows));
  // The cell still exists at row 0, column 1 after the edit, but a grid change retires every cell
  // handle rather than matching cells by position.
  EXPECT_TRUE(stale(*state, cell));
  EXPECT_TRUE(stale(*state, cell_run));
  // The shape beside the table is on the same reinventoried slide, so this shows that the
  // retirement stops at the table.
  EXPECT_FALSE(stale(*state, other));

  // A handle put together by hand, with the live document's identity and no tokens, reaches cases
  // that `capture` would not give, such as a path to a shape that does not exist.
  ElementHandle gone;
  gone.identity = state->counter.identity;
  gone.tokens = TokenList{};
  gone.path = path({{S, 0}, {SH, 1}});
  // A grid change on a plain shape is caught when reconciling.
  auto not_table = prove_table_grid_survival(*state, gone);
  // Making the proof succeeds even though shape 1 is not a table; the refusal comes from `commit`
  // on the next line.
  ASSERT_TRUE(not_table.has_value());
  EXPECT_EQ(commit(*state, stage(*state), "RowCollection.add_row", *not_table), "grid change on non-table");
  // Slide 0 has two shapes, so position 7 is absent and the failure comes already when the proof
  // is made.
  gone.path = path({{S, 0}, {SH, 7}});
  EXPECT_EQ(prove_table_grid_survival(*state, gone).error(), pending(PyExc::ValueError, "table owner is absent"));
  // A new identity object does not match the live document's, so the handle is refused even though
  // its token is the live root token.
  gone.identity = std::make_shared<const DocumentIdentity>();
  gone.tokens = TokenList{state->counter.root};
  EXPECT_EQ(prove_table_grid_survival(*state, gone).error(), pending(PyExc::ValueError, "grid owner is absent"));
}

TEST(Proofs, CellMergeRetiresTheTextOfTheMergedCells) {
  auto state = state_of({table("4", 2, 2)});
  const ElementHandle merged = capture(*state, path({{S, 0}, {SH, 0}, {ROW, 0}, {COL, 1}}));
  // Same cell as `merged`, but bound to its text scope, so the test can tell the cell's own
  // survival from that of its text.
  const ElementHandle merged_text =
      capture(*state, path({{S, 0}, {SH, 0}, {ROW, 0}, {COL, 1}}), CaptureOptions{false, ScopeKind::Text, false});
  // This run lies in cell (0, 0), the first cell of the merged range, which loses its text handles
  // just as the other merged cell does.
  const ElementHandle merged_run = capture(*state, path({{S, 0}, {SH, 0}, {ROW, 0}, {COL, 0}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle outside_run = capture(*state, path({{S, 0}, {SH, 0}, {ROW, 1}, {COL, 0}, {PARA, 0}, {RUN, 0}}));
  // The range is row 0, columns 0 to 1, both ends included. Row 1 lies outside it, which is why
  // `outside_run` must survive.
  const OwnerProofs proofs = collect_cell_range_proofs(*state, path({{S, 0}, {SH, 0}, {ROW, 0}, {COL, 0}}), 0, 0, 0, 1);
  // The staged document is left unchanged, so whatever goes stale does so because of the proofs
  // and not because an element disappeared.
  ASSERT_EQ(commit(*state, stage(*state), "Cell.merge", proofs), "");
  EXPECT_FALSE(stale(*state, merged));
  EXPECT_TRUE(stale(*state, merged_text));
  EXPECT_TRUE(stale(*state, merged_run));
  EXPECT_FALSE(stale(*state, outside_run));
}

TEST(Proofs, ShapeTextReplacesTheTextScopesAndRetiresParagraphs) {
  auto state = state_of({sp("2", {"r", "rr"}) + sp("3", {"r"}), sp("4", {"r"})});
  const ElementHandle shape = capture(*state, path({{S, 0}, {SH, 0}}));
  // Bound to the shape's text scope: replacing the text renews that scope, so this handle goes
  // stale while the plain handle on the same shape holds.
  const ElementHandle frame = capture(*state, path({{S, 0}, {SH, 0}}), CaptureOptions{true, ScopeKind::Text, false});
  const ElementHandle paragraph = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 1}}));
  const ElementHandle other = capture(*state, path({{S, 0}, {SH, 1}, {PARA, 0}, {RUN, 0}}));
  // The handle given decides how much retires. A shape loses its text scope and all its
  // paragraphs; the next two tests give a paragraph and a slide.
  auto proofs = prove_text_mutation_owner(*state, shape);
  ASSERT_TRUE(proofs.has_value());
  auto staged = stage(*state);
  // The shape goes from two paragraphs to one with new text, while the second shape is set again
  // exactly as it was.
  set_slide_tree(staged, 0, sp("2", {"r"}, "new") + sp("3", {"r"}));
  ASSERT_EQ(commit(*state, std::move(staged), "Shape.text", *proofs), "");
  EXPECT_FALSE(stale(*state, shape));
  EXPECT_TRUE(stale(*state, frame));
  EXPECT_TRUE(stale(*state, paragraph));
  EXPECT_FALSE(stale(*state, other));
  // Only slide 0 was reinventoried.
  EXPECT_EQ(state->counter.revision, 1u);
}

TEST(Proofs, ParagraphTextRetiresOnlyItsRuns) {
  auto state = state_of({sp("2", {"r", "rr"})});
  // Paragraph 1 starts with two runs, and the edit leaves it with one, so the captured run 1 has
  // no counterpart afterwards.
  const ElementHandle paragraph = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 1}}));
  const ElementHandle run = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 1}, {RUN, 1}}));
  const ElementHandle sibling = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  // With a paragraph as the owner, the retirement is one level narrower than for a shape: the
  // paragraph handle holds and only the runs below it go.
  auto proofs = prove_text_mutation_owner(*state, paragraph);
  ASSERT_TRUE(proofs.has_value());
  auto staged = stage(*state);
  set_slide_tree(staged, 0, sp("2", {"r", "r"}));
  ASSERT_EQ(commit(*state, std::move(staged), "Paragraph.text", *proofs), "");
  EXPECT_FALSE(stale(*state, paragraph));
  EXPECT_TRUE(stale(*state, run));
  // The run of paragraph 0 survives, so the edit of one paragraph leaves its siblings' runs bound.
  EXPECT_FALSE(stale(*state, sibling));
}

TEST(Proofs, NotesTextRetiresOnlyTheSlideTextScope) {
  auto state = state_of({sp("2", {"r"})});
  const ElementHandle slide = capture(*state, path({{S, 0}}));
  // The slide's text scope stands for its notes here, so it is captured apart from the slide
  // handle, which must outlive the edit.
  const ElementHandle slide_text = capture(*state, path({{S, 0}}), CaptureOptions{false, ScopeKind::Text, false});
  const ElementHandle shape = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 0}}));
  // A slide as text owner retires no descendants, unlike a shape: its shapes and their paragraphs
  // are not part of the text being changed.
  auto proofs = prove_text_mutation_owner(*state, slide);
  ASSERT_TRUE(proofs.has_value());
  // No slide tree is set, since the slide's shapes do not change.
  ASSERT_EQ(commit(*state, stage(*state), "Slide.notes_text", *proofs), "");
  EXPECT_FALSE(stale(*state, slide));
  EXPECT_TRUE(stale(*state, slide_text));
  EXPECT_FALSE(stale(*state, shape));
}

TEST(Proofs, TextMutationErrors) {
  auto state = state_of({sp("2", {"r"})});
  // With a path but no identity or tokens, the handle is only a selector. Text proofs need a token
  // to match, so both kinds of proof refuse it as unbound.
  ElementHandle selector;
  selector.path = path({{S, 0}, {SH, 0}});
  EXPECT_EQ(prove_text_mutation_owner(*state, selector).error(),
            pending(PyExc::ValueError, "text mutation needs a bound owner"));
  // The handle is bound, but to another presentation, so it is reported as absent rather than
  // unbound, although its path also exists here.
  ElementHandle foreign = capture(*state_of({sp("2")}), path({{S, 0}, {SH, 0}}));
  EXPECT_EQ(prove_text_mutation_owner(*state, foreign).error(),
            pending(PyExc::ValueError, "text mutation owner is absent"));
  EXPECT_EQ(prove_text_append_owner(state->owners, selector).error(),
            pending(PyExc::ValueError, "text append needs a bound owner"));
  // The identity is right but no owner has this token id, so the lookup by token fails even for a
  // handle of the live document.
  ElementHandle unknown;
  unknown.identity = state->counter.identity;
  unknown.tokens = TokenList{make_token(state->counter.identity, 999999, ScopeKind::Owner)};
  EXPECT_EQ(prove_text_append_owner(state->owners, unknown).error(),
            pending(PyExc::ValueError, "text append owner is absent"));
}

TEST(Proofs, AppendingKeepsEveryOwnerThatWasThere) {
  // Each case names the operation and gives the shape's paragraphs after it, in the form that the
  // fixture takes.
  struct Case {
    const char* label;
    std::vector<std::string> after;  // the paragraphs' runs after the append
  };
  // Both cases start from two paragraphs of one run. Adding a run makes the first paragraph `rr`;
  // adding a paragraph puts an empty third one at the end.
  for (const Case& c : {Case{"Paragraph.add_run", {"rr", "r"}}, Case{"TextFrame.add_paragraph", {"r", "r", ""}}}) {
    SCOPED_TRACE(c.label);
    auto state = state_of({sp("2", {"r", "r"})});
    const ElementHandle paragraph = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 0}}));
    const ElementHandle run = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
    const ElementHandle sibling = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 1}, {RUN, 0}}));
    const ElementHandle shape = capture(*state, path({{S, 0}, {SH, 0}}));
    // Comparing through `std::string_view` compares the characters; comparing the two pointers
    // would not.
    const bool to_paragraph = std::string_view(c.label) == "Paragraph.add_run";
    // The owner is what is appended to: the paragraph for a run, the shape for a paragraph.
    auto proofs = prove_text_append_owner(state->owners, to_paragraph ? paragraph : shape);
    ASSERT_TRUE(proofs.has_value());
    auto staged = stage(*state);
    set_slide_tree(staged, 0, sp("2", c.after));
    ASSERT_EQ(commit(*state, std::move(staged), c.label, *proofs), "");
    // Existing elements keep their positions when something is added at the end, so all four
    // handles hold, runs included. A text mutation of the same owner would have retired the runs.
    for (const ElementHandle* kept : {&paragraph, &run, &sibling, &shape}) EXPECT_FALSE(stale(*state, *kept));
  }
}

TEST(Proofs, SlideWideEditsMatchOwnersByIdentity) {
  // Both slides use the same shape ids, so a match by id has to stay within its own slide.
  const std::string body = sp("2", {"r"}) + sp("3", {"r"});
  auto state = state_of({body, body});
  const ElementHandle title = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle second = capture(*state, path({{S, 1}, {SH, 1}}));
  const ElementHandle changed = capture(*state, path({{S, 1}, {SH, 0}, {PARA, 0}}));
  // A footer placeholder is inserted first on both slides; slide 1's title
  // text changes too.
  auto staged = stage(*state);
  // With the footer first, each old shape moves one place back: the title from 0 to 1 and the
  // second shape from 1 to 2.
  set_slide_tree(staged, 0, sp("9") + body);
  set_slide_tree(staged, 1, sp("9") + sp("2", {"r"}, "changed") + sp("3", {"r"}));
  // The call is given no positions. It compares the live owners with the staged document, so the
  // staged edit has to be complete before it runs.
  auto proofs = collect_slide_wide_owner_proofs(*state, staged);
  ASSERT_TRUE(proofs.has_value()) << proofs.error().message;
  ASSERT_EQ(commit(*state, std::move(staged), "Presentation.set_header_footer", *proofs), "");
  EXPECT_EQ(resolved(*state, title), "[slide 0, shape 1, paragraph 0, run 0]");
  EXPECT_EQ(resolved(*state, second), "[slide 1, shape 2]");
  // Shape 2 is found again on slide 1, but its text differs, so the paragraph handle is retired
  // rather than bound to the new text.
  EXPECT_TRUE(stale(*state, changed));

  // Two staged owners with one identity.
  auto ambiguous = stage(*state);
  // The staged slide has two shapes with id 2, so the live one could match either. The whole proof
  // is refused instead of picking one.
  set_slide_tree(ambiguous, 0, sp("9") + sp("2", {"r"}) + sp("3", {"r"}) + sp("2"));
  EXPECT_EQ(collect_slide_wide_owner_proofs(*state, ambiguous).error(),
            pending(PyExc::ValueError, "footer owner identity is ambiguous"));
}

TEST(Proofs, ChangedTextRetiresOnlyTheChangedBodies) {
  auto state = state_of({sp("2", {"r"}) + sp("3", {"r"}), sp("4", {"r"})});
  // Handles on the changed shape, its neighbour and another slide let the test tell retirement per
  // text body from retirement per slide.
  const ElementHandle changed_run = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle changed_frame =
      capture(*state, path({{S, 0}, {SH, 0}}), CaptureOptions{true, ScopeKind::Text, false});
  const ElementHandle same_run = capture(*state, path({{S, 0}, {SH, 1}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle other_slide = capture(*state, path({{S, 1}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  auto staged = stage(*state);
  set_slide_tree(staged, 0, sp("2", {"r"}, "replaced") + sp("3", {"r"}));
  // The changed bodies are found by comparing the live and staged documents, so this must come
  // after the staged text is set.
  auto proofs = collect_changed_text_owners(*state, staged);
  ASSERT_TRUE(proofs.has_value());
  ASSERT_EQ(commit(*state, std::move(staged), "Presentation.replace_text", *proofs), "");
  EXPECT_TRUE(stale(*state, changed_run));
  EXPECT_TRUE(stale(*state, changed_frame));
  // Slide 0's whole tree was set again, yet shape 3's text is the same, so its run keeps its
  // handle.
  EXPECT_FALSE(stale(*state, same_run));
  EXPECT_FALSE(stale(*state, other_slide));
}

TEST(Proofs, ReplacingXml) {
  auto state = state_of({sp("2", {"rr"}) + sp("3", {"r"})});
  const auto view = state->owners.view();
  const OwnerPath run_path = path({{S, 0}, {SH, 0}, {PARA, 0}, {RUN, 1}});
  // Three handles on one run differ only in what they are bound to: the run itself, its XML, and
  // its text scope. Replacing the XML must retire the second alone.
  const ElementHandle run = capture(*state, run_path);
  const ElementHandle run_xml = capture(*state, run_path, CaptureOptions{false, std::nullopt, true});
  const ElementHandle run_text = capture(*state, run_path, CaptureOptions{false, ScopeKind::Text, false});
  // The snapshot starts with every owner kept, and the next call narrows it to what the
  // replacement leaves standing.
  OwnerProofs proofs = snapshot_owner_proofs(state->owners);
  // Dereferencing the token id is sound because `run` came from `capture`, which binds it; a bare
  // selector would have none.
  retain_unchanged_owners(proofs, state->owners, *handle_owner_token_id(run), ElementKind::Run, run_path);
  ASSERT_EQ(commit(*state, stage(*state), "Element.replace_xml", proofs), "");
  EXPECT_FALSE(stale(*state, run));
  EXPECT_TRUE(stale(*state, run_xml));
  EXPECT_FALSE(stale(*state, run_text));

  // Replacing a shape's XML retires everything below it.
  const OwnerPath shape_path = path({{S, 0}, {SH, 0}});
  const ElementHandle shape = capture(*state, shape_path);
  const ElementHandle paragraph = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 0}}));
  const ElementHandle other = capture(*state, path({{S, 0}, {SH, 1}, {PARA, 0}}));
  // A new snapshot is taken because the old one was already narrowed for the run and describes the
  // owners before the first commit.
  proofs = snapshot_owner_proofs(state->owners);
  retain_unchanged_owners(proofs, state->owners, *handle_owner_token_id(shape), ElementKind::Shape, shape_path);
  ASSERT_EQ(commit(*state, stage(*state), "Element.replace_xml", proofs), "");
  EXPECT_FALSE(stale(*state, shape));
  // The shape outlives its replaced XML but its paragraphs do not, since nothing proves that the
  // new content holds the same ones.
  EXPECT_TRUE(stale(*state, paragraph));
  EXPECT_FALSE(stale(*state, other));
  (void)view;
}

TEST(Proofs, InsertPictureRetiresThePlaceholderAndBelow) {
  auto state = state_of({sp("2", {"r"}) + sp("3")});
  const ElementHandle placeholder = capture(*state, path({{S, 0}, {SH, 0}}));
  const ElementHandle other = capture(*state, path({{S, 0}, {SH, 1}}));
  OwnerProofs proofs = snapshot_owner_proofs(state->owners);
  // Everything at or below this path loses its proof, the shape included. Replacing XML, by
  // contrast, keeps the handle of the element named.
  retain_owners_outside_path(proofs, state->owners, path({{S, 0}, {SH, 0}}));
  auto staged = stage(*state);
  // The picture takes over id 2 and position 0. The placeholder's handle must go stale all the
  // same, so neither id nor position may revive it.
  set_slide_tree(staged, 0, pic("2") + sp("3"));
  ASSERT_EQ(commit(*state, std::move(staged), "Shape.insert_picture", proofs), "");
  EXPECT_TRUE(stale(*state, placeholder));
  EXPECT_FALSE(stale(*state, other));
}

// A snapshot keeps every slide at its place and says so, so that the
// reconciliation of an edit of one slide reads that slide's proof alone.
// Expanding slides' proofs keeps the list of the slides without one exact,
// and each edit reconciles as when every slide's proof is read.
TEST(Proofs, SnapshotListsTheSlidesWithoutPartProof) {
  auto state = state_of(std::vector<std::string>(40, sp("2", {"r"}) + sp("3")));
  OwnerProofs proofs = snapshot_owner_proofs(state->owners);
  ASSERT_TRUE(proofs.slides_without_part_proof.has_value());
  EXPECT_TRUE(proofs.slides_without_part_proof->empty());
  // The call returns true only when it changes something. The second call for slide 33 returns
  // false, and the layout call succeeds without adding to the list of slides.
  EXPECT_TRUE(expand_part_proof(state->owners, proofs, PartKind::Slide, 33));
  EXPECT_TRUE(expand_part_proof(state->owners, proofs, PartKind::Slide, 5));
  EXPECT_FALSE(expand_part_proof(state->owners, proofs, PartKind::Slide, 33));
  EXPECT_TRUE(expand_part_proof(state->owners, proofs, PartKind::Layout, 0));
  ASSERT_TRUE(proofs.slides_without_part_proof.has_value());
  // Slide 33 was expanded before slide 5, and twice, yet the list comes out in ascending order
  // without duplicates.
  EXPECT_EQ(*proofs.slides_without_part_proof, (std::vector<std::size_t>{5, 33}));
  // An expanded slide reads as having no part proof, while its neighbour 34 still maps to itself.
  EXPECT_EQ(proofs.of(PartKind::Slide)[33], kNoPartProof);
  EXPECT_EQ(proofs.of(PartKind::Slide)[34], 34u);

  const OwnerPath run_path = path({{S, 3}, {SH, 0}, {PARA, 0}, {RUN, 0}});
  const std::uint64_t run_token = *handle_owner_token_id(capture(*state, run_path));
  // Each edit carries proofs collected for it, so the loop can reconcile the same edit with and
  // without the list of slides.
  struct Edit {
    const char* name;
    std::size_t slide;
    std::string tree;  // the slide's new children; empty: unchanged
    OwnerProofs proofs;
  };
  // Built ahead of the table because `retain_unchanged_owners` changes the proofs in place and
  // cannot be written as an initializer.
  OwnerProofs replacing_run = snapshot_owner_proofs(state->owners);
  retain_unchanged_owners(replacing_run, state->owners, run_token, ElementKind::Run, run_path);
  const Edit edits[] = {
      {"shape added", 20, sp("2", {"r"}) + sp("3") + sp("4"), snapshot_owner_proofs(state->owners)},
      {"shape removed", 37, sp("2", {"r"}), collect_removal_proofs(state->owners, path({{S, 37}}), 1)},
      {"shapes moved", 12, sp("3") + sp("2", {"r"}), collect_move_proofs(state->owners, path({{S, 12}}), 1, 0)},
      {"run XML replaced", 3, "", std::move(replacing_run)},
  };
  // Reconciling only prepares a result and nothing is committed, so every edit starts from the
  // same live state and the proofs collected above stay valid.
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(e.proofs.slides_without_part_proof.has_value());
    auto staged = stage(*state);
    if (!e.tree.empty()) set_slide_tree(staged, e.slide, e.tree);
    auto listed = reconcile_owner_inventory(*state, staged, "Test.edit", e.proofs);
    ASSERT_TRUE(listed.has_value()) << listed.error().message;
    // A copy is needed because the case is const. Without the list, reconciliation has to read the
    // proof of each of the 40 slides, and the outcome must be the same.
    OwnerProofs unlisted = e.proofs;
    unlisted.slides_without_part_proof.reset();
    auto read_all = reconcile_owner_inventory(*state, staged, "Test.edit", unlisted);
    ASSERT_TRUE(read_all.has_value()) << read_all.error().message;
    EXPECT_EQ(prepared_addresses(*listed), prepared_addresses(*read_all));
    // Equal tokens matter as well as equal addresses: the same paths with other tokens would make
    // different handles go stale.
    EXPECT_EQ(prepared_tokens(*listed), prepared_tokens(*read_all));
  }
}

TEST(Proofs, GradientStopOwnersOfOneFill) {
  auto state = state_of({sp("2")});
  const ElementHandle shape = capture(*state, path({{S, 0}, {SH, 0}}));
  const std::uint64_t id = *handle_owner_token_id(shape);
  // The first field is the owner's token id and the second the fill target. The call below drops
  // entries that match on both: the first and the last.
  std::vector<GradientStopOwner> owners = {{id, 0, 0}, {id, 1, 0}, {id + 1, 0, 0}, {id, 0, 1}};
  retain_owners_by_token(owners, shape, 0);
  ASSERT_EQ(owners.size(), 2u);
  // What is left is the same shape's other fill target, then the other owner, still in their
  // original order.
  EXPECT_EQ(owners[0].fill_target, 1u);
  EXPECT_EQ(owners[1].owner_token_id, id + 1);
  ElementHandle selector;
  // The selector has no token, so nothing matches and both entries stay, even though one of them
  // has fill target 1.
  retain_owners_by_token(owners, selector, 1);
  EXPECT_EQ(owners.size(), 2u);
}

// The part proofs of one insertion, removal or move of a slide, collected
// from a snapshot held in place, read, count, compare and change as the
// list of where each live slide lands after the same edit of a list.
TEST(Proofs, SlideListEditProofsAreWhereTheSlidesLand) {
  // The edit is given twice: as a `SlideListEdit`, and as the plain vector change it should amount
  // to.
  struct Case {
    const char* name;
    SlideListEdit edit;
    void (*apply)(std::vector<std::size_t>& slides);  // the live slides, in their new order
  };
  // An inserted slide is written as `kNoPartProof`, since it has no live slide behind it. Moving 1
  // to 6 rotates positions 1 to 6 and gives 0, 2, 3, 4, 5, 6, 1, 7.
  const Case cases[] = {
      {"insert at the front", SlideListEdit::insert(0), [](auto& v) { v.insert(v.begin(), kNoPartProof); }},
      {"insert in the middle", SlideListEdit::insert(4), [](auto& v) { v.insert(v.begin() + 4, kNoPartProof); }},
      {"insert at the end", SlideListEdit::insert(8), [](auto& v) { v.push_back(kNoPartProof); }},
      {"remove the first", SlideListEdit::remove(0), [](auto& v) { v.erase(v.begin()); }},
      {"remove the last", SlideListEdit::remove(7), [](auto& v) { v.pop_back(); }},
      {"move forward", SlideListEdit::move(1, 6), [](auto& v) { std::rotate(v.begin() + 1, v.begin() + 2, v.begin() + 7); }},
      {"move back", SlideListEdit::move(7, 0), [](auto& v) { std::rotate(v.begin(), v.begin() + 7, v.end()); }},
      {"move in place", SlideListEdit::move(3, 3), [](auto&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = state_of(std::vector<std::string>(8, sp("2")));
    std::vector<std::size_t> order(8);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    c.apply(order);
    // `order` lists old slides by new position, and `want` turns that around. Removing slide 0
    // leaves order 1 to 7, so `want` is no proof, then 0 to 6. It keeps eight entries even after
    // an insertion, one per live slide.
    std::vector<std::size_t> want(8, kNoPartProof);
    for (std::size_t to = 0; to < order.size(); ++to)
      if (order[to] != kNoPartProof) want[order[to]] = to;
    auto proofs = collect_slide_owner_proofs(state->owners, c.edit);
    ASSERT_TRUE(proofs.has_value());
    // A reference, so the later `set` changes the collected proofs themselves and not a copy.
    PartProofList& parts = proofs->of(PartKind::Slide);
    ASSERT_EQ(parts.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(parts[i], want[i]) << i;
    // The count is 1 after a removal and 0 after an insertion or move, since an inserted slide has
    // no entry of its own.
    EXPECT_EQ(parts.count_without_proof(), static_cast<std::size_t>(std::count(want.begin(), want.end(), kNoPartProof)));
    // The list is made on a copy so that `parts` stays in its compact form and the comparison
    // below is between the two forms.
    PartProofList listed = parts;
    EXPECT_EQ(listed.items(), want);
    EXPECT_TRUE(listed == parts);
    // A change after the shift is made on the list the shift gives.
    parts.set(2, kNoPartProof);
    want[2] = kNoPartProof;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(parts[i], want[i]) << i;
    // No case removes slide 2, so dropping its proof makes `parts` differ from the earlier copy,
    // and the two must compare unequal.
    EXPECT_EQ(listed == parts, listed.items() == want);
  }
}

// Part proofs held in place read, compare and change as a plain list of
// the same proofs does, before and after the list is made.
TEST(Proofs, PartProofsInPlaceActAsTheirList) {
  // One call of `set`: the part and where it goes, with `kNoPartProof` for dropping it.
  struct Step {
    std::size_t part;
    std::size_t to;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The cases aim at bookkeeping that could count wrongly: dropping 9, 2 and 9 again must count 2,
  // and dropping 4 then giving it back must count 0.
  const Case cases[] = {
      {"untouched", {}},
      {"one dropped", {{7, kNoPartProof}}},
      {"dropped twice and in order", {{9, kNoPartProof}, {2, kNoPartProof}, {9, kNoPartProof}}},
      {"dropped then given back", {{4, kNoPartProof}, {4, 4}}},
      {"given back without being dropped", {{3, 3}}},
      {"moved elsewhere", {{1, kNoPartProof}, {5, 1}}},
      {"moved then dropped", {{0, 11}, {11, kNoPartProof}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartProofList proofs;
    // Every part starts out mapped to itself, as the plain vector below does.
    proofs.assign_in_place(12);
    std::vector<std::size_t> want(12);
    for (std::size_t i = 0; i < want.size(); ++i) want[i] = i;
    for (const Step& step : c.steps) {
      proofs.set(step.part, step.to);
      want[step.part] = step.to;
    }
    ASSERT_EQ(proofs.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(proofs[i], want[i]) << i;
    EXPECT_EQ(proofs.count_without_proof(), static_cast<std::size_t>(std::count(want.begin(), want.end(), kNoPartProof)));
    // `items()` is called on the copy only, so `proofs` is still untouched by it when the two are
    // compared.
    PartProofList listed = proofs;
    EXPECT_EQ(listed.items(), want);
    EXPECT_TRUE(listed == proofs);
    // No step touches part 6, so it still maps to itself and dropping it makes the copy differ.
    listed.set(6, kNoPartProof);
    EXPECT_EQ(listed == proofs, want[6] == kNoPartProof);
  }
  // With no parts at all, the list that is made must be empty too.
  PartProofList none;
  none.assign_in_place(0);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(none.items().empty());
}

// A snapshot whose part proofs were made into lists reconciles as the one
// held in place does.
TEST(Proofs, SnapshotInPlaceReconcilesAsItsList) {
  auto state = state_of(std::vector<std::string>(20, sp("2", {"r"}) + sp("3")));
  // The first, a middle and the last slide, so that both ends of the range are covered.
  for (std::size_t slide : {0u, 9u, 19u}) {
    SCOPED_TRACE(slide);
    OwnerProofs in_place = snapshot_owner_proofs(state->owners);
    EXPECT_TRUE(expand_part_proof(state->owners, in_place, PartKind::Slide, slide));
    // The copy is taken after the expansion, so both sides lack the same slide's proof and differ
    // only in how the rest is held.
    OwnerProofs listed = in_place;
    // Called for its effect of turning the proofs into a list; the returned list is not needed.
    for (auto& parts : listed.parts) (void)parts.items();
    // Without the list of slides, reconciliation cannot take the short way and has to read the
    // listed proofs.
    listed.slides_without_part_proof.reset();
    auto staged = stage(*state);
    set_slide_tree(staged, slide, sp("2", {"r"}) + sp("3") + sp("4"));
    auto a = reconcile_owner_inventory(*state, staged, "Test.edit", in_place);
    auto b = reconcile_owner_inventory(*state, staged, "Test.edit", listed);
    ASSERT_TRUE(a.has_value()) << a.error().message;
    ASSERT_TRUE(b.has_value()) << b.error().message;
    EXPECT_EQ(prepared_addresses(*a), prepared_addresses(*b));
    EXPECT_EQ(prepared_tokens(*a), prepared_tokens(*b));
  }
}

}  // namespace

}  // namespace proofs_test
