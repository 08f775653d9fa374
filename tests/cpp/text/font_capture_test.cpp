// Font-use recording and capture scopes: nesting, overflow, replay checks
// and the approximation notes.
#include <gtest/gtest.h>

#include "font_builder.h"
#include "text/fonts/family_resolution.h"
#include "text/fonts/font_capture.h"
#include "text/fonts/font_database.h"

namespace kavlo::text {
namespace {

using Kind = FontContribution::Kind;
using State = FontCaptureScope::State;

// A database together with two ids resolved in it. The ids have meaning for this db alone.
struct Loaded {
  FontDatabase db;
  FontId carlito = 0, liberation = 0;
};

// Dereferences both results unchecked, so the built-in faces must be able to stand in for Calibri
// and Arial. These lookups leave out the recording flag, so used_fonts is still empty when a test
// begins.
Loaded loaded(std::vector<CallerFont> fonts = {}) {
  Loaded l{testing::database(std::move(fonts))};
  l.carlito = *resolve_font_family(l.db, "Calibri", false, false);
  l.liberation = *resolve_font_family(l.db, "Arial", false, false);
  return l;
}

TEST(FontUse, UsedFontsKeepFirstUseOrder) {
  Loaded l = loaded();
  record_resolved_font(l.db, l.liberation);
  record_resolved_font(l.db, l.carlito);
  // A repeated use neither adds a second entry nor moves the first one.
  record_resolved_font(l.db, l.liberation);
  EXPECT_EQ(l.db.used_fonts, (std::vector<FontId>{l.liberation, l.carlito}));
  clear_font_capture(l.db);
  EXPECT_TRUE(l.db.used_fonts.empty());
  // Resolution records only when asked.
  (void)resolve_font_family(l.db, "Calibri", false, false);
  EXPECT_TRUE(l.db.used_fonts.empty());
  (void)resolve_font_family(l.db, "Calibri", false, false, true);
  EXPECT_EQ(l.db.used_fonts, std::vector<FontId>{l.carlito});
}

TEST(FontUse, RunsOfNoTextRecordNothing) {
  Loaded l = loaded();
  // With a count of 0 the call succeeds even for an id that was never loaded; with 3, the same id
  // is an error. Neither call may leave a trace in used_fonts.
  EXPECT_TRUE(lookup_run_face(l.db, 999, "Calibri", 0).has_value());
  const auto missing = lookup_run_face(l.db, 999, "Calibri", 3);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(format_layout_error(missing.error()), "font not found: FontId(999) not loaded");
  EXPECT_TRUE(l.db.used_fonts.empty());
}

TEST(FontUse, ApproximationNotes) {
  Loaded l = loaded();
  // Five lookups yield two notes. "APTOS" and "Aptos" share one under a single spelling, "Aptos
  // Display" gets its own, and neither Calibri nor a run without a requested family produces any.
  ASSERT_TRUE(lookup_run_face(l.db, l.carlito, "APTOS", 4));
  ASSERT_TRUE(lookup_run_face(l.db, l.carlito, "Aptos", 4));
  ASSERT_TRUE(lookup_run_face(l.db, l.carlito, "Aptos Display", 4));
  ASSERT_TRUE(lookup_run_face(l.db, l.carlito, "Calibri", 4));
  ASSERT_TRUE(lookup_run_face(l.db, l.carlito, std::nullopt, 4));
  EXPECT_EQ(l.db.font_notes,
            (std::vector<std::string>{"Font 'Aptos' is approximate: selected 'Carlito' for contributing text",
                                      "Font 'Aptos Display' is approximate: selected 'Carlito' for contributing text"}));
  // A face that itself declares Aptos needs no note.
  Loaded with_aptos = loaded({{"a", base::SharedBytes(testing::build_font({.family = "Aptos"}))}});
  const FontId aptos = *resolve_font_family(with_aptos.db, "Aptos", false, false);
  // The request is in lower case while the font says "Aptos", so the comparison that suppresses
  // the note must ignore case.
  ASSERT_TRUE(lookup_run_face(with_aptos.db, aptos, "aptos", 4));
  EXPECT_TRUE(with_aptos.db.font_notes.empty());
}

TEST(Capture, ScopeIdsAscendAndTheLastIsNeverHandedOut) {
  Loaded l = loaded();
  const FontCaptureScope a = begin_font_capture(l.db);
  ASSERT_EQ(a.state, State::Outermost);
  // Taking the contributions closes the scope; without this the next begin would be nested instead
  // of outermost.
  ASSERT_TRUE(take_font_contributions(l.db, a));
  const FontCaptureScope b = begin_font_capture(l.db);
  EXPECT_GT(b.scope_id, a.scope_id);
  ASSERT_TRUE(take_font_contributions(l.db, b));
  // The counter is not part of the database, so a changed value would outlive this test. Between
  // changing and restoring it there are just EXPECT checks, which do not return early, so the
  // saved value is put back even when one fails.
  const std::uint64_t saved = detail::capture_scope_counter();
  detail::set_capture_scope_counter(~std::uint64_t{0});
  EXPECT_EQ(begin_font_capture(l.db).state, State::Unavailable);
  // A refused begin must not leave a capture open behind it.
  EXPECT_FALSE(l.db.contributions.has_value());
  detail::set_capture_scope_counter(saved);
}

TEST(Capture, NestedScopeKeepsResolvedFacesWithTheOuterCapture) {
  Loaded l = loaded();
  const FontCaptureScope outer = begin_font_capture(l.db);
  record_resolved_font(l.db, l.carlito);
  const FontCaptureScope inner = begin_font_capture(l.db);
  EXPECT_EQ(inner.state, State::Nested);
  // One record was made before the inner scope opened, so its own records start at index 1.
  EXPECT_EQ(inner.contribution_start, 1u);
  record_resolved_font(l.db, l.liberation);
  ASSERT_TRUE(lookup_run_face(l.db, l.carlito, "Aptos", 3));
  EXPECT_EQ(l.db.font_notes.size(), 1u);
  // The outer scope cannot close while the inner one is open.
  const auto early = take_font_contributions(l.db, outer);
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(format_layout_error(early.error()), "layout error: stale or nested font contribution scope");
  const auto taken = take_font_contributions(l.db, inner);
  ASSERT_TRUE(taken.has_value() && taken->has_value());
  // The inner scope hands out everything recorded since it began, in order, and nothing the outer
  // scope recorded earlier.
  EXPECT_EQ(**taken, (std::vector<FontContribution>{{Kind::ResolvedFace, std::nullopt, l.liberation},
                                                     {Kind::Run, "Aptos", l.carlito}}));
  EXPECT_TRUE(l.db.font_notes.empty());  // notes of the scope go with it
  // Taking the inner scope withdraws its Run record from the shared list but leaves its
  // ResolvedFace record there, so the outer scope ends with two faces.
  EXPECT_EQ(*l.db.contributions, (std::vector<FontContribution>{{Kind::ResolvedFace, std::nullopt, l.carlito},
                                                                 {Kind::ResolvedFace, std::nullopt, l.liberation}}));
  // With the Run record gone, the bytes it was charged for are given back; the remaining
  // ResolvedFace records cost none.
  EXPECT_EQ(l.db.contribution_bytes, 0u);
  const auto all = take_font_contributions(l.db, outer);
  ASSERT_TRUE(all.has_value() && all->has_value());
  EXPECT_EQ((*all)->size(), 2u);
  EXPECT_FALSE(l.db.contributions.has_value());
  // A second take of the same scope fails with a different message from the one for a scope that
  // still has an inner one open.
  const auto closed = take_font_contributions(l.db, outer);
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().message, "font contribution scope no longer active");
}

TEST(Capture, OverflowAtTheRecordBound) {
  Loaded l = loaded();
  const FontCaptureScope scope = begin_font_capture(l.db);
  ASSERT_TRUE(lookup_run_face(l.db, l.carlito, "Aptos", 1));
  // One Run record plus 4095 faces makes exactly 4096, which still fits. Repeats of the same face
  // count here, unlike in used_fonts.
  for (int i = 0; i < 4095; ++i) record_resolved_font(l.db, l.carlito);
  EXPECT_FALSE(l.db.capture_overflowed);
  EXPECT_EQ(l.db.contributions->size(), 4096u);
  // Record 4097 overflows the capture: the list is emptied rather than cut short, so no partial
  // result can be mistaken for a full one.
  record_resolved_font(l.db, l.liberation);
  EXPECT_TRUE(l.db.capture_overflowed);
  EXPECT_TRUE(l.db.contributions->empty());
  // Until the overflowed scope is taken, no nested scope can open and even a replay of no records
  // is refused.
  EXPECT_EQ(begin_font_capture(l.db).state, State::Unavailable);
  EXPECT_FALSE(check_contribution_replay(l.db, {}).has_value());
  const auto taken = take_font_contributions(l.db, scope);
  ASSERT_TRUE(taken.has_value());
  // Overflow is reported as a successful take with no list inside, which callers must tell apart
  // from the error for a stale scope.
  EXPECT_FALSE(taken->has_value());
  EXPECT_TRUE(l.db.font_notes.empty());
  EXPECT_FALSE(l.db.contributions.has_value());
  // used_fonts is kept independently of the capture: it survives the overflow and includes the
  // face whose record caused it.
  EXPECT_EQ(l.db.used_fonts, (std::vector<FontId>{l.carlito, l.liberation}));
}

TEST(Capture, ReplayChecks) {
  Loaded l = loaded();
  // 4096 records are the most a replay may hold; the Run pushed below makes 4097 and fails on the
  // budget, although its font id is loaded.
  std::vector<FontContribution> records(4096, {Kind::ResolvedFace, std::nullopt, l.carlito});
  EXPECT_TRUE(check_contribution_replay(l.db, records).has_value());
  records.push_back({Kind::Run, "x", l.carlito});
  const auto too_many = check_contribution_replay(l.db, records);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(format_layout_error(too_many.error()), "layout error: font contribution replay exceeds trace budget");
  const auto unknown = check_contribution_replay(l.db, {{Kind::ResolvedFace, std::nullopt, 77}});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(format_layout_error(unknown.error()), "font not found: FontId(77) not loaded");
  // With a capture open its records count too.
  const FontCaptureScope scope = begin_font_capture(l.db);
  record_resolved_font(l.db, l.carlito);
  // The one record already captured plus 4096 replayed ones gives 4097, so a list that passed on
  // its own above is now refused.
  EXPECT_FALSE(check_contribution_replay(l.db, std::vector<FontContribution>(
                                                    4096, {Kind::ResolvedFace, std::nullopt, l.carlito}))
                   .has_value());
  ASSERT_TRUE(take_font_contributions(l.db, scope));
}

TEST(Capture, ByteBudgetOverflowsTheCapture) {
  Loaded l = loaded();
  const FontCaptureScope scope = begin_font_capture(l.db);
  // A 9 MiB family name fits the byte budget once, but two records of it, 18 MiB together, do not.
  // The same name is charged again for each record.
  const std::string family(std::size_t{9} << 20, 'f');
  ASSERT_TRUE(lookup_run_face(l.db, l.carlito, family, 1));
  EXPECT_FALSE(l.db.capture_overflowed);
  // The lookup itself still succeeds when its record overflows the capture, so layout can go on
  // without one.
  ASSERT_TRUE(lookup_run_face(l.db, l.carlito, family, 1));
  EXPECT_TRUE(l.db.capture_overflowed);
  const auto taken = take_font_contributions(l.db, scope);
  ASSERT_TRUE(taken.has_value());
  EXPECT_FALSE(taken->has_value());
}

}  // namespace
}  // namespace kavlo::text
