/*
 * Checks how a text body is placed in an item and how its font shrinks until the text fits.
 * draw_text_body_item is tested for the box and rotation it derives. apply_text_autofit is driven
 * by fake layout attempts from Ladder, which log the requested scales, so the search can be
 * checked without fonts. When shrinking, it draws at full size first, looks for a smaller step
 * with an optional probe and fit check, and draws the step it settles on. The last tests tie this
 * to real line heights.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/text_item.h"
#include "text_fixtures.h"

namespace kavlo::render {
namespace text_item_test {
namespace {

using namespace testing;

// A vertical mode lays text out in a box with swapped sides and the same centre: 100 by 40 about
// (50, 20) becomes 40 by 100 at (30, -30). The rotation then turns it back onto the item.
// Clockwise, (x, y) goes to (70 - y, x - 30), so the box's top left lands on (100, 0), the item's
// top right. Counter-clockwise it goes to (30 + y, 70 - x) and lands on (0, 40), the bottom left.
// Insets wider than the item give a box of size zero, not an error.
TEST(TextItemBox, HorizontalVerticalAndInsets) {
  text::LayoutWorkspace workspace;
  struct Case {
    const char* name;
    std::uint8_t vertical;
    double width_factor;
    double insets;
    scene::PageRect box;
    bool rotated;
    scene::ItemTransform rotation;
  };
  const Case cases[] = {
      {"horizontal", 0, 1, 0, {0, 0, 100, 40}, false, scene::kIdentityTransform},
      {"horizontal wider", 0, 2, 0, {0, 0, 200, 40}, false, scene::kIdentityTransform},
      {"insets", 0, 1, 5, {5, 5, 90, 30}, false, scene::kIdentityTransform},
      {"insets beyond the box", 0, 1, 60, {60, 60, 0, 0}, false, scene::kIdentityTransform},
      {"quarter turn clockwise", 1, 1, 0, {30, -30, 40, 100}, true, {0, 1, -1, 0, 70, -30}},
      {"east asian vertical", 3, 1, 0, {30, -30, 40, 100}, true, {0, 1, -1, 0, 70, -30}},
      {"quarter turn counter-clockwise", 2, 1, 0, {30, -30, 40, 100}, true, {0, -1, 1, 0, 30, 70}},
      {"word art right to left", 6, 1, 0, {30, -30, 40, 100}, true, {0, -1, 1, 0, 30, 70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text::FontDatabase db = fonts();
    scene::PreparedTextBody b = body_of({"text"});
    b.vertical_mode = c.vertical;
    b.inset_left = b.inset_top = b.inset_right = b.inset_bottom = c.insets;
    auto drawn = draw_text_body_item(text_item(100, 40), b, db, workspace, 1, nullptr, c.width_factor);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(drawn->box, c.box);
    EXPECT_EQ(drawn->rotated, c.rotated);
    if (c.rotated) {
      EXPECT_EQ(drawn->rotation, c.rotation);
    }
  }
}

// A geometry with its own text rectangle replaces the item's 100 by 40 bounds as the start of the
// box.
TEST(TextItemBox, GeometryTextRectangleIsTheStartBox) {
  text::LayoutWorkspace workspace;
  text::FontDatabase db = fonts();
  scene::SceneItem item = text_item(100, 40);
  item.geometry.kind = scene::SceneGeometry::Kind::PathWithTextBox;
  item.geometry.text_box = scene::SceneTextBox{10, 5, 50, 20};
  auto drawn = draw_text_body_item(item, body_of({"t"}), db, workspace, 1, nullptr, 1);
  ASSERT_TRUE(drawn.has_value());
  EXPECT_EQ(drawn->box, (scene::PageRect{10, 5, 50, 20}));
}

TEST(TextItemBox, LayoutErrorsBecomeRenderErrors) {
  text::LayoutWorkspace workspace;
  text::FontDatabase db = fonts();
  scene::RunStyle both = style();
  // Asking for both kinds of capitals is a contradiction that the layout refuses. The expected
  // message carries two prefixes because the layout's own text is kept whole inside the render
  // error.
  both.all_caps = both.small_caps = true;
  auto drawn =
      draw_text_body_item(text_item(100, 40), body({paragraph({run("x", both)})}), db, workspace, 1, nullptr, 1);
  ASSERT_FALSE(drawn.has_value());
  EXPECT_EQ(format_render_error(drawn.error()),
            "text layout failed: layout error: conflicting all-caps and small-caps request");
}

// A layout attempt that fits from `fits_at` down and records every scale.
struct Ladder {
  double fits_at;
  // Reported as the layout's own fits flag, apart from the height, so a text can be low enough and
  // still fail.
  bool lines_fit = true;
  std::vector<double> scales;
  std::vector<std::optional<double>> reductions;

  // The callback keeps a pointer to this object, so the Ladder has to outlive it and must not be
  // moved while it is in use.
  TextLayoutAttempt attempt() {
    return [this](double scale, std::optional<double> reduction) -> std::expected<TextLayoutResult, text::LayoutError> {
      scales.push_back(scale);
      reductions.push_back(reduction);
      TextLayoutResult r;
      r.font_scale = scale;
      r.fits = lines_fit;
      // The tests pass a height of 100, which 100.02 misses by more than the tolerance. The 1e-9
      // keeps a step such as 0.9, computed as 1 - 0.025 * 4, from missing its threshold through
      // rounding.
      r.total_height = scale <= fits_at + 1e-9 ? 100 : 100.02;
      return r;
    };
  }
};

// Lists the steps of 0.025 down from 1 that lie between both ends, ends included. Each is computed
// from k and not from the step before, so rounding errors do not pile up. ladder(0.975, 0.625)
// skips k = 0, keeps k = 1 to 15 and stops at 16.
std::vector<double> ladder(double from, double to) {
  std::vector<double> out;
  for (int k = 0;; ++k) {
    const double s = 1 - 0.025 * k;
    if (s > from + 1e-9) continue;
    if (s < to - 1e-9) break;
    out.push_back(s);
  }
  return out;
}

// Shrinking is open only to NormalWithoutScale with no reduction. It takes the first step that
// fits, so a threshold of 0.9 costs five attempts, and at the floor of 0.25 it accepts the text
// even though it overflows. A given scale or reduction means one attempt, kept whether it fits or
// not. The None and Shape modes ignore both stored values and lay out at 1.
TEST(TextAutofit, ShrinkLadder) {
  using M = scene::AutofitMode;
  struct Case {
    const char* name;
    M mode;
    double given_scale;
    std::optional<double> reduction;
    double fits_at;
    bool lines_fit;
    std::vector<double> scales;
    double used;
  };
  const Case cases[] = {
      {"fits at once", M::NormalWithoutScale, 1, {}, 1, true, {1}, 1},
      {"needs 0.9", M::NormalWithoutScale, 1, {}, 0.9, true, {1, 0.975, 0.95, 0.925, 0.9}, 0.9},
      {"overflows at 0.25", M::NormalWithoutScale, 1, {}, 0.1, true, ladder(1, 0.25), 0.25},
      {"lines too wide at every scale", M::NormalWithoutScale, 1, {}, 1, false, ladder(1, 0.25), 0.25},
      {"given scale", M::NormalWithScale, 0.5, {}, 1, true, {0.5}, 0.5},
      {"given scale with reduction", M::NormalWithScale, 0.5, 0.1, 0.1, true, {0.5}, 0.5},
      {"reduction without scale", M::NormalWithoutScale, 1, 0.2, 0.1, true, {1}, 1},
      {"no autofit", M::None, 0.5, 0.2, 0.1, true, {1}, 1},
      {"shape autofit", M::Shape, 0.5, 0.2, 0.1, true, {1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene::PreparedTextBody b;
    b.autofit_mode = c.mode;
    b.font_scale = c.given_scale;
    b.line_spacing_reduction = c.reduction;
    Ladder fake{c.fits_at, c.lines_fit, {}, {}};
    auto r = apply_text_autofit(b, 100, fake.attempt());
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(fake.scales.size(), c.scales.size());
    for (std::size_t k = 0; k < c.scales.size(); ++k) EXPECT_NEAR(fake.scales[k], c.scales[k], 1e-12);
    EXPECT_NEAR(r->font_scale, c.used, 1e-12);
    const bool passes_reduction = c.mode == M::NormalWithScale || c.mode == M::NormalWithoutScale;
    EXPECT_EQ(fake.reductions.front(), passes_reduction ? c.reduction : std::nullopt);
  }
  EXPECT_EQ(ladder(1, 0.25).size(), 31u);
}

// The text is drawn at 1, and if it misses, the probe finds the step and one more drawing follows.
// The last step, 0.25, is not probed: when 0.275 still misses it is taken without asking, so the
// longest probed list ends at 0.275.
TEST(TextAutofit, AProbeDecidesTheStepsAndOnlyTheStepTakenIsDrawn) {
  struct Case {
    const char* name;
    double fits_at;
    bool lines_fit;
    std::vector<double> drawn;
    std::vector<double> probed;  // step by step
    double used;
  };
  const Case cases[] = {
      {"fits at once", 1, true, {1}, {}, 1},
      {"needs 0.975", 0.975, true, {1, 0.975}, {0.975}, 0.975},
      {"needs 0.9", 0.9, true, {1, 0.9}, {0.975, 0.95, 0.925, 0.9}, 0.9},
      {"needs 0.625", 0.625, true, {1, 0.625}, ladder(0.975, 0.625), 0.625},
      {"needs 0.275", 0.275, true, {1, 0.275}, ladder(0.975, 0.275), 0.275},
      {"overflows at 0.25", 0.1, true, {1, 0.25}, ladder(0.975, 0.275), 0.25},
      {"lines too wide at every scale", 1, false, {1, 0.25}, ladder(0.975, 0.275), 0.25},
  };
  // A 6 pt run: a quarter of it is small enough for a line to stand as high
  // as an empty one, so the steps are taken one by one. Text that grows
  // with the scale has the steps halved instead, to the same step.
  const scene::PreparedTextBody bodies[] = {body({paragraph({run("tiny", style(6))})}), body_of({"alpha", "beta"})};
  for (const Case& c : cases) {
    for (scene::PreparedTextBody b : bodies) {
      const bool halved = text_grows_with_scale(b);
      SCOPED_TRACE(std::string(c.name) + (halved ? ", halved" : ", step by step"));
      b.autofit_mode = scene::AutofitMode::NormalWithoutScale;
      Ladder drawn{c.fits_at, c.lines_fit, {}, {}};
      Ladder probed{c.fits_at, c.lines_fit, {}, {}};
      const TextLayoutAttempt probe = probed.attempt();
      auto r = apply_text_autofit(b, 100, drawn.attempt(), &probe);
      ASSERT_TRUE(r.has_value());
      ASSERT_EQ(drawn.scales.size(), c.drawn.size());
      for (std::size_t k = 0; k < c.drawn.size(); ++k) EXPECT_NEAR(drawn.scales[k], c.drawn[k], 1e-12);
      // The 29 steps leave 30 outcomes, counting the one where none fits, and five yes or no
      // answers can tell up to 32 apart.
      if (halved) {
        // At most five probes for the 29 steps between the first and the last.
        EXPECT_LE(probed.scales.size(), 5u);
      } else {
        ASSERT_EQ(probed.scales.size(), c.probed.size());
        for (std::size_t k = 0; k < c.probed.size(); ++k) EXPECT_NEAR(probed.scales[k], c.probed[k], 1e-12);
      }
      EXPECT_NEAR(r->font_scale, c.used, 1e-12);
      // Without a probe the same step is taken.
      Ladder alone{c.fits_at, c.lines_fit, {}, {}};
      auto plain = apply_text_autofit(b, 100, alone.attempt());
      ASSERT_TRUE(plain.has_value());
      // Compared exactly, so the walk and the halving must compute the value of a step in the same
      // way.
      EXPECT_EQ(plain->font_scale, r->font_scale);
    }
  }
}

TEST(TextAutofit, AFitCheckDecidesInPlaceOfTheLineHeights) {
  // The line heights never fit; the check (the fit report's measure) finds
  // the text fitting from `fits_below` down.
  struct Case {
    const char* name;
    double fits_below;
    double used;
  };
  const Case cases[] = {{"fits at full size", 1, 1}, {"fits at 0.95", 0.95, 0.95}, {"fits at 0.5", 0.5, 0.5}};
  for (const Case& c : cases) {
    for (scene::PreparedTextBody b : {body({paragraph({run("tiny", style(6))})}), body_of({"alpha", "beta"})}) {
      SCOPED_TRACE(c.name);
      b.autofit_mode = scene::AutofitMode::NormalWithoutScale;
      // With a threshold of 0.1 the line heights miss at every step down to 0.25, so a result
      // above 0.25 must come from the check.
      Ladder drawn{0.1, true, {}, {}};
      Ladder probed{0.1, true, {}, {}};
      const TextLayoutAttempt probe = probed.attempt();
      const TextFitCheck fits = [&](const TextLayoutResult& r) -> std::expected<bool, text::LayoutError> {
        return r.font_scale <= c.fits_below + 1e-9;
      };
      auto r = apply_text_autofit(b, 100, drawn.attempt(), &probe, &fits);
      ASSERT_TRUE(r.has_value());
      EXPECT_NEAR(r->font_scale, c.used, 1e-12);
      ASSERT_FALSE(drawn.scales.empty());
      EXPECT_NEAR(drawn.scales.back(), c.used, 1e-12);
    }
  }
  // A check that fails fails the layout.
  scene::PreparedTextBody b = body_of({"alpha"});
  b.autofit_mode = scene::AutofitMode::NormalWithoutScale;
  // By its line heights this text would fit at once, so the error can come only from the check,
  // which must be asked even then.
  Ladder drawn{1, true, {}, {}};
  const TextFitCheck failing = [](const TextLayoutResult&) -> std::expected<bool, text::LayoutError> {
    return std::unexpected(text::LayoutError{text::LayoutErrorKind::Layout, "check"});
  };
  auto r = apply_text_autofit(b, 100, drawn.attempt(), nullptr, &failing);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(text::format_layout_error(r.error()), "layout error: check");
}

// Halving needs an answer from each probe. When one fails, the search starts over step by step
// from 0.975, so the error that surfaces is the one met on the way down: 0.7 still passes, and
// 0.675 is the first step to fail.
TEST(TextAutofit, AFailingProbeHandsTheStepsBackToTheWalk) {
  scene::PreparedTextBody b = body_of({"alpha"});
  b.autofit_mode = scene::AutofitMode::NormalWithoutScale;
  Ladder drawn{0.5, true, {}, {}};
  std::vector<double> probed;
  // The probe fails below 0.7: the walk from 0.975 meets the failure there.
  const TextLayoutAttempt probe = [&](double scale,
                                      std::optional<double>) -> std::expected<TextLayoutResult, text::LayoutError> {
    probed.push_back(scale);
    if (scale < 0.7 - 1e-9) return std::unexpected(text::LayoutError{text::LayoutErrorKind::Layout, "probe"});
    TextLayoutResult r;
    r.font_scale = scale;
    r.total_height = 100.02;
    return r;
  };
  auto r = apply_text_autofit(b, 100, drawn.attempt(), &probe);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(text::format_layout_error(r.error()), "layout error: probe");
  ASSERT_GE(probed.size(), 2u);
  EXPECT_NEAR(probed.back(), 0.675, 1e-12);
}

// Halving is valid only if a text that fits at one scale also fits at each smaller one. A
// percentage spacing below zero can break this, because the space it takes away shrinks along with
// the font; a fixed -6 pt stays the same at each scale. A small run can break it too: a quarter of
// 8 pt is 2 and still counts as growing, a quarter of 7.5 is 1.875 and does not.
TEST(TextAutofit, WhichTextsGrowWithTheScale) {
  struct Case {
    const char* name;
    scene::PreparedTextBody body;
    bool grows;
  };
  scene::PreparedTextBody unset = body_of({"a"});
  std::get<scene::PreparedRun>(unset.paragraphs[0].items[0]).style.size.reset();
  scene::PreparedTextBody negative_before = body_of({"a"});
  negative_before.paragraphs[0].space_before = {scene::SpacingValue::Kind::Percentage, -0.5};
  scene::PreparedTextBody negative_points = body_of({"a"});
  negative_points.paragraphs[0].space_after = {scene::SpacingValue::Kind::Points, -6};
  const Case cases[] = {
      {"10 pt runs", body_of({"a", "b"}), true},
      {"an unset size reads 18 pt", unset, true},
      {"an 8 pt run", body({paragraph({run("a", style(8))})}), true},
      {"a 7.5 pt run", body({paragraph({run("a"), run("b", style(7.5))})}), false},
      {"spacing before a negative share of the size", negative_before, false},
      {"negative spacing in points does not scale", negative_points, true},
      {"no text", body({}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_grows_with_scale(c.body), c.grows);
  }
}

// Prepared text must hold nothing that is tied to one scale, since the same object is reused for
// the body's own shrinking and for three fixed scales. The results must equal a layout made from
// scratch, down to the items and diagnostics.
TEST(TextAutofit, PreparedTextLaysOutAsTheBodyDoesAtEveryScale) {
  text::LayoutWorkspace workspace;
  text::FontDatabase db = fonts();
  scene::PreparedTextBody b = body_of({"alpha beta gamma", "delta", "epsilon zeta eta theta"});
  b.paragraphs[1].items.push_back(scene::PreparedLineBreak{});
  b.paragraphs[1].items.push_back(run("iota"));
  b.autofit_mode = scene::AutofitMode::NormalWithoutScale;
  auto prepared = prepare_text_body(db, workspace, b, 1, {});
  ASSERT_TRUE(prepared.has_value());
  const scene::PageRect box{0, 0, 60, 40};
  const std::optional<FixedAutofit> given[] = {std::nullopt, FixedAutofit{1, std::nullopt}, FixedAutofit{0.7, 0.2},
                                               FixedAutofit{0.25, 0.1}};
  for (const auto& autofit : given) {
    SCOPED_TRACE(autofit ? autofit->font_scale : -1);
    const BodyLayoutOverrides overrides{autofit, true};
    auto fresh = layout_text_body(db, workspace, box, b, 1, {}, overrides);
    auto reused = layout_prepared_body(db, workspace, box, b, *prepared, overrides);
    ASSERT_TRUE(fresh.has_value());
    ASSERT_TRUE(reused.has_value());
    EXPECT_EQ(reused->items, fresh->items);
    EXPECT_EQ(reused->lines, fresh->lines);
    EXPECT_EQ(reused->line_item_ranges, fresh->line_item_ranges);
    EXPECT_EQ(reused->total_height, fresh->total_height);
    EXPECT_EQ(reused->font_scale, fresh->font_scale);
    EXPECT_EQ(reused->fits, fresh->fits);
    EXPECT_EQ(reused->diagnostics, fresh->diagnostics);
  }
}

TEST(TextAutofit, ShrinksRealTextUntilItFits) {
  text::LayoutWorkspace workspace;
  text::FontDatabase db = fonts();
  // Five 10 pt lines of 12 pt need 60 pt; the box has 50.
  scene::PreparedTextBody b = body_of({"a", "b", "c", "d", "e"});
  b.autofit_mode = scene::AutofitMode::NormalWithoutScale;
  // A scale of 0.85 would need 51 pt and misses; the next step, 0.825, needs 49.5 and is taken.
  // The first line's size is then 10 * 0.825 = 8.25.
  auto r = layout_text_body(db, workspace, {0, 0, 100, 50}, b, 1, {});
  ASSERT_TRUE(r.has_value());
  EXPECT_NEAR(r->font_scale, 0.825, 1e-12);
  EXPECT_LE(r->total_height, 50.01);
  EXPECT_NEAR(r->lines[0].font_size, 8.25, 1e-9);
}

}  // namespace
}  // namespace text_item_test
}  // namespace kavlo::render
