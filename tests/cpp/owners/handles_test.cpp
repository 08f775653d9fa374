// Element handles: access paths, the stale check and handle capture.
#include "owners/handles.h"

#include <gtest/gtest.h>

#include "owner_fixture.h"

namespace handles_test {

namespace {

using namespace owner_fixture;

TEST(AccessPath, Rendering) {
  // A row and the column after it merge into one cell(row, column) call; a row or a column on its
  // own goes to table.rows or table.columns. Master text styles are named rather than numbered:
  // index 1 is body, and an index with no name, such as 7, renders as invalid instead of failing.
  const std::pair<OwnerPath, std::string> cases[] = {
      {path({}), "prs"},
      {path({{S, 0}, {SH, 4}, {ROW, 2}, {COL, 1}}), "prs.slides[0].shapes[4].table.cell(2, 1)"},
      {path({{S, 0}, {SH, 4}, {ROW, 2}}), "prs.slides[0].shapes[4].table.rows[2]"},
      {path({{S, 0}, {SH, 4}, {COL, 1}}), "prs.slides[0].shapes[4].table.columns[1]"},
      {path({{M, 0}, {SegmentKind::MasterTextStyle, 1}}), "prs.slide_masters[0].text_styles.body"},
      {path({{M, 1}, {SegmentKind::MasterTextStyle, 7}}), "prs.slide_masters[1].text_styles.invalid"},
      {path({{L, 3}, {SH, 0}, {PARA, 2}, {RUN, 1}}), "prs.slide_layouts[3].shapes[0].text_frame.paragraphs[2].runs[1]"},
      {path({{S, 1}, {SegmentKind::Body, 5}}), "prs.slides[1].body[5]"},
  };
  for (const auto& [p, text] : cases) EXPECT_EQ(render_access_path(p), text);
  EXPECT_EQ(render_access_path(path({{S, 2}}), ".shapes"), "prs.slides[2].shapes");
}

// Truncating the copy from 8 segments to 3 must bring it back to the inline form and leave p
// untouched. extends means having the other path as a prefix: the 8 segments extend their first 3,
// and not the reverse.
TEST(OwnerPathStorage, GrowsBeyondFiveSegmentsAndShrinksBack) {
  OwnerPath p;
  for (std::uint64_t i = 0; i < 8; ++i) p.add(SH, i);
  EXPECT_FALSE(p.is_inline());
  EXPECT_EQ(p[7].index, 7u);
  OwnerPath copy = p;
  copy.truncate(3);
  EXPECT_TRUE(copy.is_inline());
  EXPECT_EQ(copy, path({{SH, 0}, {SH, 1}, {SH, 2}}));
  EXPECT_TRUE(p.extends(copy));
  EXPECT_FALSE(copy.extends(p));
}

// Both decks are built from the same shape, so the path of h would resolve in b as well; what
// refuses it is the document identity captured with the handle. An empty string from check() means
// the handle is accepted.
TEST(CheckHandle, ForeignHandleIsRefusedEvenForAnIdenticalDeck) {
  const auto a = state_of({sp("2")});
  const auto b = state_of({sp("2")});
  const ElementHandle h = capture(*a, path({{S, 0}, {SH, 0}}));
  EXPECT_EQ(check(*a, h), "");
  auto refused = check_handle(*b, h, "shape");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), pending(PyExc::ValueError, "handle belongs to a different presentation"));
}

// Takes one handle through three commits. The message has to keep the revisions apart: the handle
// was made at 0 and the document is now at 3, but the cause is the commit at 2 that retired the
// handle's token, not the latest one.
TEST(CheckHandle, StaleMessageNamesRevisionsCauseAndAccessPath) {
  auto state = state_of({sp("2"), sp("3") + sp("4") + sp("5")});
  const ElementHandle h = capture(*state, path({{S, 1}, {SH, 2}}));
  // Revision 1: a plain edit retires only the root token.
  ASSERT_EQ(commit(*state, stage(*state), "Shape.left", snapshot_owner_proofs(state->owners)), "");
  // The handle is bound to the tokens of its slide and shape, not to the root, so it outlives the
  // edit although the revision has moved from 0 to 1.
  EXPECT_EQ(check(*state, h), "");
  // Revision 2: the shape is removed.
  auto staged = stage(*state);
  // The staged tree and the proofs must describe the same change: the new tree lacks the third
  // shape, and collect_removal_proofs names index 2 below slide 1.
  set_slide_tree(staged, 1, sp("3") + sp("4"));
  ASSERT_EQ(commit(*state, std::move(staged), "ShapeCollection.remove",
                   collect_removal_proofs(state->owners, path({{S, 1}}), 2)),
            "");
  // Revision 3: anything else.
  ASSERT_EQ(commit(*state, stage(*state), "Shape.top", snapshot_owner_proofs(state->owners)), "");
  auto stale = check_handle(*state, h, "shape");
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error().kind, PyExc::Package);
  EXPECT_EQ(stale.error().package_class, "StaleElementError");
  EXPECT_EQ(stale.error().message,
            "stale shape handle was created at document revision 0, but the document is now at revision 3 (a "
            "structural change invalidated it). First invalidated by ShapeCollection.remove at committed revision 2. "
            "Re-fetch it with prs.slides[1].shapes.");
  // The removed shape's index is past the end now: whatever the handle's
  // kind, the hint names the collection it was in.
  EXPECT_EQ(check(*state, h, "text frame", ".text_frame").substr(0, 11), "stale text ");
  EXPECT_NE(check(*state, h, "text frame", ".text_frame").find("Re-fetch it with prs.slides[1].shapes."),
            std::string::npos);
}

TEST(CheckHandle, EarliestCauseWins) {
  const auto identity = std::make_shared<const DocumentIdentity>();
  auto token = [&](std::uint64_t id, ScopeKind kind, std::optional<InvalidationCause> cause) {
    TokenRef t = make_token(identity, id, kind);
    if (cause) t->retire(*cause);
    return t;
  };
  struct Case {
    std::vector<std::optional<InvalidationCause>> causes;
    std::string sentence;
  };
  const std::string a = intern_label("A.a").data();
  // The cause with the lowest revision wins, wherever it stands: 5 beats the 7 listed before it.
  // At equal revisions an Owner cause beats a Text one, and between two Owner causes the first in
  // the list is kept. Live tokens are passed over, as in the third case, and a cause without a
  // label gives the sentence on unavailable provenance.
  const std::vector<Case> cases = {
      {{InvalidationCause{7, "Late.x", ScopeKind::Owner}, InvalidationCause{5, "Early.x", ScopeKind::Owner}},
       "First invalidated by Early.x at committed revision 5."},
      {{InvalidationCause{5, "Text.x", ScopeKind::Text}, InvalidationCause{5, "Owner.x", ScopeKind::Owner}},
       "First invalidated by Owner.x at committed revision 5."},
      {{std::nullopt, InvalidationCause{4, "First.x", ScopeKind::Owner}, InvalidationCause{4, "Second.x", ScopeKind::Owner}},
       "First invalidated by First.x at committed revision 4."},
      {{InvalidationCause{3, std::nullopt, ScopeKind::Owner}},
       "Causal provenance is unavailable for this legacy mutation."},
  };
  for (const Case& c : cases) {
    ElementHandle h;
    h.identity = identity;
    h.creation_revision = 1;
    h.path = path({{S, 0}});
    // The list must be set: a handle without one is an explicit selector, as in the next test, and
    // is checked by revision instead of by tokens.
    h.tokens = TokenList{};
    std::uint64_t id = 10;
    for (const auto& cause : c.causes) h.tokens->push_back(token(id++, ScopeKind::Owner, cause));
    auto r = check_handle(identity, 9, h, "slide");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message,
              "stale slide handle was created at document revision 1, but the document is now at revision 9 (a "
              "structural change invalidated it). " + c.sentence + " Re-fetch it with prs.slides[0].");
  }
}

// Without tokens there is nothing to retire, so freshness rests on an equal revision: accepted at
// 4 and refused at 5, whatever the edit between them did. The identity is ignored, hence the
// unrelated one here, and there is no owner token id to report.
TEST(CheckHandle, ExplicitSelectorsLiveForOneRevision) {
  const auto identity = std::make_shared<const DocumentIdentity>();
  ElementHandle h;
  h.path = path({{S, 2}});
  h.identity = std::make_shared<const DocumentIdentity>();  // not compared
  h.creation_revision = 4;
  EXPECT_TRUE(check_handle(identity, 4, h, "slide").has_value());
  auto r = check_handle(identity, 5, h, "slide");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message,
            "stale slide handle was created at document revision 4, but the document is now at revision 5 (a "
            "structural change invalidated it). Causal provenance is unavailable for this explicit numeric selector. "
            "Re-fetch it with prs.slides[2].");
  EXPECT_EQ(handle_owner_token_id(h), std::nullopt);
}

std::vector<std::uint64_t> token_ids(const ElementHandle& h) {
  std::vector<std::uint64_t> out;
  for (const TokenRef& t : *h.tokens) out.push_back(t->id());
  return out;
}

TEST(Capture, RunHandleBindsTheOwnersAlongItsPath) {
  const auto state = state_of({sp("2") + sp("3", {"r", "rr"})});
  const auto view = state->owners.view();
  // The body flag tells a text body from the shape that holds it, as both have the same path. The
  // path must name an owner that exists, since the result is dereferenced directly.
  auto id = [&](const OwnerPath& p, bool body = false) { return view.keyed_or_made(p, body)->record().owner_id; };
  const ElementHandle h = capture(*state, path({{S, 0}, {SH, 1}, {PARA, 1}, {RUN, 1}}));
  // Outermost first: slide, shape, text body, paragraph, run. The third id shares the path of the
  // second and differs by the body flag.
  EXPECT_EQ(token_ids(h), (std::vector<std::uint64_t>{
                              id(path({{S, 0}})), id(path({{S, 0}, {SH, 1}})), id(path({{S, 0}, {SH, 1}}), true),
                              id(path({{S, 0}, {SH, 1}, {PARA, 1}})), id(path({{S, 0}, {SH, 1}, {PARA, 1}, {RUN, 1}}))}));
  EXPECT_EQ(handle_owner_token_id(h), id(path({{S, 0}, {SH, 1}, {PARA, 1}, {RUN, 1}})));
  EXPECT_EQ(h.creation_revision, 0u);
  // Asking for the text scope binds the run's text token as well.
  const ElementHandle with_text =
      capture(*state, path({{S, 0}, {SH, 1}, {PARA, 1}}), CaptureOptions{false, ScopeKind::Text, false});
  EXPECT_EQ(with_text.tokens->back()->kind(), ScopeKind::Text);
}

// Cell (0, 1) has no text body of its own, so its paragraph 0 is virtual and there is no body or
// paragraph record to bind. After the slide, frame and cell owners the handle takes the frame's
// grid token and the cell's text and XML child tokens instead.
TEST(Capture, VirtualCellText) {
  const auto state = state_of({table("4", 1, 2, {"0,1"})});
  const auto view = state->owners.view();
  const ElementHandle h = capture(*state, path({{S, 0}, {SH, 0}, {ROW, 0}, {COL, 1}, {PARA, 0}}));
  // The handle holds the tokens it bound, which the records find again.
  const auto frame = view.keyed(path({{S, 0}, {SH, 0}}), false);
  // keyed only looks up and makes nothing, so finding the cell shows that the capture made its
  // record.
  const auto cell = view.keyed(path({{S, 0}, {SH, 0}, {ROW, 0}, {COL, 1}}), false);
  ASSERT_TRUE(frame && cell);
  EXPECT_EQ(token_ids(h), (std::vector<std::uint64_t>{view.keyed_or_made(path({{S, 0}}), false)->record().owner_id,
                                                      frame->record().owner_id, cell->record().owner_id,
                                                      frame->record().token(RecordScope::Grid)->id(),
                                                      cell->record().token(RecordScope::Text)->id(),
                                                      cell->record().token(RecordScope::XmlChild)->id()}));
  // Paragraph 0 stands in for the missing body; paragraph 1 is reported as absent, like any other
  // missing owner.
  auto second = capture_handle_owner(*state, state->slide_inventory,
                                     path({{S, 0}, {SH, 0}, {ROW, 0}, {COL, 1}, {PARA, 1}}));
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), pending(PyExc::IndexError, "physical XML owner is absent"));
  // The same cell can be captured for its text but not for its XML element: the first option, set
  // to true, asks for a physical text body.
  auto physical = capture_handle_owner(*state, state->slide_inventory, path({{S, 0}, {SH, 0}, {ROW, 0}, {COL, 1}}),
                                       CaptureOptions{true, std::nullopt, false});
  ASSERT_FALSE(physical.has_value());
  EXPECT_EQ(physical.error().kind, PyExc::NotImplementedError);
  EXPECT_EQ(physical.error().message,
            "TextFrame.element requires an existing physical text body, not a virtual cell or inherited text-style "
            "view");
}

TEST(Capture, Errors) {
  const auto state = state_of({sp("2")});
  // A shape or slide past the end gives an IndexError. The last path does exist and fails for
  // another reason: the shape has no table, so there is no grid token to bind, which is a
  // ValueError.
  const std::tuple<OwnerPath, CaptureOptions, PendingError> cases[] = {
      {path({{S, 0}, {SH, 5}}), {}, pending(PyExc::IndexError, "physical XML owner is absent")},
      {path({{S, 3}}), {}, pending(PyExc::IndexError, "physical XML owner is absent")},
      {path({{S, 0}, {SH, 0}}), {false, ScopeKind::Grid, false}, pending(PyExc::ValueError, "owner has no table grid")},
  };
  for (const auto& [p, options, error] : cases) {
    auto r = capture_handle_owner(*state, state->slide_inventory, p, options);
    ASSERT_FALSE(r.has_value()) << debug_path(p);
    EXPECT_EQ(r.error(), error) << debug_path(p);
  }
}

TEST(Capture, EmptyPathAndLayouts) {
  const auto state = state_of({});
  // The empty path stands for the slide collection and binds the slide inventory token alone, even
  // when there are no slides. A layout binds its entry's owner id, without an inventory token.
  const ElementHandle slides = capture(*state, OwnerPath{});
  EXPECT_EQ(token_ids(slides), std::vector<std::uint64_t>{state->slide_inventory->id()});
  const ElementHandle layout = capture(*state, path({{L, 2}}));
  const auto entry = state->owners.view().layout_entry(2);
  EXPECT_EQ(token_ids(layout), std::vector<std::uint64_t>{entry->record().owner_id});
}

// The children of an alternate-content element's fallback are owners like a
// group's children: their handles bind their own tokens and survive an edit
// that leaves them alone.
TEST(Capture, FallbackChildrenOfAlternateContentHaveOwners) {
  auto state = state_of({alternate("7")});
  const OwnerPath child = path({{S, 0}, {SH, 0}, {SH, 0}});
  const auto record = state->owners.view().keyed_or_made(child, false);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->record().identity.shape_id, 91u);
  const ElementHandle h = capture(*state, child);
  EXPECT_EQ(handle_owner_token_id(h), record->record().owner_id);
  ASSERT_EQ(commit(*state, stage(*state), "Shape.left", snapshot_owner_proofs(state->owners)), "");
  EXPECT_EQ(check(*state, h), "");
  EXPECT_EQ(resolved(*state, h), debug_path(child));
  // Once the alternate content is gone, so is its fallback child.
  auto staged = stage(*state);
  // The new tree has a shape at index 0 again, so position alone would not show the change; the
  // retired tokens make the handle stale.
  set_slide_tree(staged, 0, sp("2"));
  ASSERT_EQ(commit(*state, std::move(staged), "ShapeCollection.remove",
                   collect_removal_proofs(state->owners, path({{S, 0}}), 0)),
            "");
  EXPECT_NE(check(*state, h).find("ShapeCollection.remove"), std::string::npos);
}

// Below alternate content without a fallback there is no owner to bind.
TEST(Capture, BelowAlternateContentWithoutFallbackOnlyTheRootTokenIsBound) {
  auto state = state_of({"<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
                         "<mc:Choice Requires=\"c14\">" + chart_frame("7") + "</mc:Choice></mc:AlternateContent>"});
  // Capture does not fail here but binds the root token. The plain edit below retires the root, so
  // this handle is stale after one commit, whereas a handle with its own tokens, as in the test
  // above, survives the same edit.
  const ElementHandle h = capture(*state, path({{S, 0}, {SH, 0}, {SH, 0}}));
  ASSERT_EQ(h.tokens->size(), 1u);
  EXPECT_EQ((*h.tokens)[0], state->counter.root);
  ASSERT_EQ(commit(*state, stage(*state), "Shape.left", snapshot_owner_proofs(state->owners)), "");
  EXPECT_NE(check(*state, h).find("First invalidated by Shape.left at committed revision 1."), std::string::npos);
  // Against a revision that is not the current one, nothing is bound.
  auto future = capture_handle_owner(state->counter, state->owners.view(), state->slide_inventory,
                                     state->counter.revision + 1, path({{S, 0}, {SH, 0}, {SH, 0}}));
  ASSERT_FALSE(future.has_value());
  EXPECT_EQ(future.error().message, "physical XML owner is absent");
}

TEST(NewElementHandle, RefusesForeignAndRetiredTokens) {
  auto state = state_of({sp("2")});
  const auto other = state_of({sp("2")});
  auto foreign = new_element_handle(state->counter, OwnerPath{}, TokenList{other->slide_inventory});
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error(), transaction_error(TransactionFault::ForeignScope));
  // Taken before the commit, which retires the root token; the second refusal needs the old one.
  const TokenRef old_root = state->counter.root;
  ASSERT_EQ(commit(*state, stage(*state), "Shape.left", snapshot_owner_proofs(state->owners)), "");
  auto retired = new_element_handle(state->counter, OwnerPath{}, TokenList{old_root});
  ASSERT_FALSE(retired.has_value());
  EXPECT_EQ(retired.error(), transaction_error(TransactionFault::RetiredScope));
}

}  // namespace

}  // namespace handles_test
