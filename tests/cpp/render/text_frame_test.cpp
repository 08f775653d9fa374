/*
 * Checks how a text body is measured inside a frame: the box left for the text, how far down the
 * text reaches, and whether it fits. layout_text_frame does this in one call, while
 * prepare_text_body splits off work that layout_prepared_text_frame and layout_prepared_body reuse
 * for several sizes and scales. measure_text_extent turns a finished layout into a reach and a
 * verdict, and table_cell_fit_item presents a table cell as a text item. Several tests send the
 * same text down two routes and demand exactly equal results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/frame_layout.h"
#include "render/text_item.h"
#include "text/fonts/family_resolution.h"
#include "text_fixtures.h"

namespace kavlo::render {
namespace text_frame_test {
namespace {

using namespace testing;

// The usable box is the frame less its insets: 200 by 100 with insets of 10 leaves 180 by 80 at
// (10, 10). Vertical text swaps width and height about the frame's centre (100, 50), so the box
// becomes 100 by 200 and starts at (100 - 50, 50 - 100) = (50, -50). When nothing is left, as with
// 240 of insets in a width of 200, the call must fail and not return an empty box.
TEST(TextFrame, UsableBoxAndBoundsError) {
  struct Case {
    const char* name;
    double width, height, insets;
    std::uint8_t vertical;
    std::optional<scene::PageRect> box;
  };
  const Case cases[] = {
      {"plain", 200, 100, 0, 0, scene::PageRect{0, 0, 200, 100}},
      {"insets", 200, 100, 10, 0, scene::PageRect{10, 10, 180, 80}},
      {"vertical", 200, 100, 0, 1, scene::PageRect{50, -50, 100, 200}},
      {"insets wider than the frame", 200, 100, 120, 0, std::nullopt},
      {"no height", 200, 0, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text::FontDatabase db = fonts();
    text::LayoutWorkspace workspace;
    scene::PreparedTextBody b = body_of({"text"});
    b.vertical_mode = c.vertical;
    b.inset_left = b.inset_top = b.inset_right = b.inset_bottom = c.insets;
    auto fit = layout_text_frame(text_item(c.width, c.height), b, db, workspace, 1, {});
    if (!c.box) {
      ASSERT_FALSE(fit.has_value());
      EXPECT_EQ(format_render_error(fit.error()),
                "text layout failed: autofit usable bounds must be finite and positive");
      continue;
    }
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->usable_box, *c.box);
  }
}

// Anchoring to the bottom moves the lines down the frame, but the extent says how much height the
// text needs, so both layouts have to report the same number.
TEST(TextFrame, ExtentIsMeasuredFromTheTopWhateverTheAnchor) {
  text::FontDatabase db = fonts();
  text::LayoutWorkspace workspace;
  scene::PreparedTextBody top = body_of({"one", "two"});
  scene::PreparedTextBody bottom = top;
  bottom.anchor = 2;
  auto a = layout_text_frame(text_item(200, 100), top, db, workspace, 1, {});
  auto b = layout_text_frame(text_item(200, 100), bottom, db, workspace, 1, {});
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(a->extent, b->extent);
  // Below the second baseline by the face's descent, above the line box end.
  EXPECT_GT(a->extent, 12);
  EXPECT_LT(a->extent, 25);
  EXPECT_NEAR(a->text_height, 24, 1e-9);
  EXPECT_TRUE(a->fits);
  EXPECT_TRUE(a->lines_fit);
}

// A fixed scale lays the body out as a copy carrying that scale as its
// stored autofit would be laid out, whatever the body's own autofit.
TEST(TextFrame, FixedAutofitLaysOutAsAStoredScale) {
  struct Case {
    const char* name;
    scene::AutofitMode own;
    double scale;
    std::optional<double> reduction;
  };
  const Case cases[] = {
      {"shrinking body at a smaller scale", scene::AutofitMode::NormalWithoutScale, 0.55, 0.2},
      {"plain body at full size with a reduction", scene::AutofitMode::None, 1.0, 0.1},
      {"scaled body at another scale", scene::AutofitMode::NormalWithScale, 0.7, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text::FontDatabase db = fonts();
    text::LayoutWorkspace workspace;
    scene::PreparedTextBody own = body_of({"one two three", "four five six", "seven eight nine", "ten"});
    own.autofit_mode = c.own;
    // The body's own scale of 0.4 differs from each scale in the table, so a layout that still
    // read it would show up in the comparison.
    own.font_scale = 0.4;
    own.anchor = 1;
    scene::PreparedTextBody stored = own;
    stored.autofit_mode = scene::AutofitMode::NormalWithScale;
    stored.font_scale = c.scale;
    stored.line_spacing_reduction = c.reduction;
    auto fixed = layout_text_frame(text_item(60, 40), own, db, workspace, 1, {}, FixedAutofit{c.scale, c.reduction});
    auto copy = layout_text_frame(text_item(60, 40), stored, db, workspace, 1, {});
    ASSERT_TRUE(fixed.has_value() && copy.has_value());
    EXPECT_EQ(fixed->usable_box, copy->usable_box);
    EXPECT_EQ(fixed->extent, copy->extent);
    EXPECT_EQ(fixed->text_height, copy->text_height);
    // Compared with the table and not with the copy, which proves that the fixed scale was used
    // and not merely that both runs agree.
    EXPECT_EQ(fixed->font_scale, c.scale);
    EXPECT_EQ(fixed->lines_fit, copy->lines_fit);
    EXPECT_EQ(fixed->fits, copy->fits);
  }
}

// Measuring until the first miss may stop early once the text cannot fit, yet its verdict has to
// equal that of the full measurement. Six paragraphs of at least one 12 pt line need 72 pt at full
// size: they fit in 400 and miss in 30. They also miss at 0.7 with a reduction of 0.2, since even
// 72 * 0.7 * 0.8 is about 40.
TEST(TextFrame, AMeasurementUntilMissedTellsTheFitOfTheWholeText) {
  struct Case {
    const char* name;
    double width, height;
    bool fits;
  };
  const Case cases[] = {
      {"fits", 200, 400, true},
      {"too low for the lines", 200, 30, false},
      // A word wider than the line is cut: its pieces need more lines.
      {"too narrow for a word and too low for its pieces", 20, 100, false},
  };
  text::FontDatabase db = fonts();
  text::LayoutWorkspace workspace;
  const scene::PreparedTextBody b =
      body_of({"one two three", "four five six", "seven eight nine", "ten eleven", "twelve", "thirteen fourteen"});
  // Prepared once, then laid out at each frame size and both scales, so the prepared text must not
  // depend on the frame or on the autofit.
  auto prepared = prepare_text_body(db, workspace, b, 1, {});
  ASSERT_TRUE(prepared.has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const FixedAutofit autofit : {FixedAutofit{1, std::nullopt}, FixedAutofit{0.7, 0.2}}) {
      const scene::SceneItem item = text_item(c.width, c.height);
      auto whole = layout_prepared_text_frame(item, b, *prepared, db, workspace, autofit);
      auto until = layout_prepared_text_frame(item, b, *prepared, db, workspace, autofit, true);
      ASSERT_TRUE(whole.has_value() && until.has_value());
      EXPECT_EQ(whole->fits, c.fits);
      EXPECT_EQ(until->fits, whole->fits);
      // A text that fits is laid out whole either way.
      if (c.fits) {
        // When the text misses, the extent of the stopped run may cover just part of the text, so
        // it is compared in the fitting case alone.
        EXPECT_EQ(until->extent, whole->extent);
        EXPECT_EQ(until->text_height, whole->text_height);
        EXPECT_EQ(until->lines_fit, whole->lines_fit);
      }
      // The lines are broken to the end either way; only drawing stops.
      EXPECT_EQ(until->text_height, whole->text_height);
    }
  }
}

// A paragraph without runs has no characters to measure, so the extent has to come from the empty
// line itself. A zero would make the frame look as if it needed no height.
TEST(TextFrame, EmptyFrameHasAPositiveExtent) {
  text::FontDatabase db = fonts();
  text::LayoutWorkspace workspace;
  auto fit = layout_text_frame(text_item(200, 100), body({paragraph({})}), db, workspace, 1, {});
  ASSERT_TRUE(fit.has_value());
  EXPECT_GT(fit->extent, 0);
}

TEST(TextFrame, ExtentToleranceAndSubscripts) {
  text::FontDatabase db = fonts();
  TextLayoutResult layout;
  layout.lines.push_back(TextLine{"x", 0, 0, 0, 10, 12, 90, 10});
  scene::PositionedGlyphs glyphs;
  glyphs.text = "x";
  glyphs.font_size = 10;
  glyphs.origin = {0, 90};
  const auto id = text::resolve_font_family(db, "Liberation Mono", false, false);
  ASSERT_TRUE(id.has_value());
  glyphs.font_id = *id;
  const text::FaceRecord& face = *db.record(*id);
  // The face stores its descender in font units, negative below the baseline. Negating it and
  // scaling by size over units per em gives a positive distance in points at size 10.
  const double descent = -double(face.descender) * 10 / face.units_per_em;
  layout.items.push_back(scene::PageItem{glyphs});
  layout.line_item_ranges.emplace_back(0, 1);
  const scene::PreparedTextBody b = body_of({"x"});
  struct Case {
    double bottom;
    bool fits;
  };
  // The box runs from 0 to 100. A reach of 100.005 still counts as fitting and 100.02 does not, so
  // the tolerance lies between those two overshoots.
  for (const Case c : {Case{100.005, true}, Case{100.02, false}}) {
    // Solved backwards: the glyph bottom is the origin plus the descent, so an origin at the
    // wanted bottom less the descent makes the reach land on it.
    layout.items[0].get<scene::PositionedGlyphs>()->origin.y = c.bottom - descent;
    auto measured = measure_text_extent(layout, db, b, 0, 100);
    ASSERT_TRUE(measured.has_value());
    EXPECT_NEAR(measured->first, c.bottom, 1e-9);
    EXPECT_EQ(measured->second, c.fits);
  }
  // A glyph lowered by its offset reaches below the baseline descent.
  scene::GlyphRun run;
  run.glyph_ids = {1};
  run.x_advances = {5};
  run.y_advances = {0};
  run.x_offsets = {0};
  // Glyph offsets point up while page coordinates grow downwards, so -3 moves the glyph from y =
  // 50 to 53 and the expected reach is 53 plus the descent.
  run.y_offsets = {-3};
  run.text = "x";
  run.font_size = 10;
  run.origin = {0, 50};
  run.font_id = face.font_id;
  layout.items[0] = scene::PageItem{run};
  layout.lines[0].baseline = 50;
  auto lowered = measure_text_extent(layout, db, b, 0, 100);
  ASSERT_TRUE(lowered.has_value());
  EXPECT_NEAR(lowered->first, 53 + descent, 1e-9);
  // A face the database lacks fails.
  layout.items[0].get<scene::GlyphRun>()->font_id = 999999;
  auto missing = measure_text_extent(layout, db, b, 0, 100);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(text::format_layout_error(missing.error()), "font not found: FontId(999999) not loaded");
}

// A measured layout breaks and places the lines a drawn one does and gives
// each line the reach its drawn glyphs have, without drawing them: both
// measure to the same extent, for plain and wrapped text, bullets, raised
// and lowered runs, shaped right-to-left text and empty paragraphs.
TEST(TextFrame, MeasuredLinesReachAsTheirDrawnItems) {
  struct Case {
    const char* name;
    scene::PreparedTextBody body;
    double width;
  };
  scene::RunStyle raised = style(14);
  raised.baseline = 0.3;
  scene::RunStyle lowered = style(8);
  lowered.baseline = -0.25;
  scene::PreparedParagraph bulleted = paragraph({run("listed")});
  bulleted.bullet = character_bullet("-");
  const Case cases[] = {
      {"plain lines", body_of({"one", "two"}), 200},
      {"wrapped text", body_of({"a text long enough to break over several lines of its box"}), 60},
      {"bullet", body({bulleted}), 200},
      {"raised and lowered runs", body({paragraph({run("x"), run("up", raised), run("down", lowered)})}), 200},
      {"right-to-left text", body({paragraph({run("\u05e9\u05dc\u05d5\u05dd abc", style(12, "Liberation Sans"))})}),
       200},
      {"empty paragraphs", body_of({"", "between", ""}), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text::FontDatabase db = fonts();
    text::LayoutWorkspace workspace;
    auto prepared = prepare_text_body(db, workspace, c.body, 1, {});
    ASSERT_TRUE(prepared.has_value());
    const scene::PageRect box{0, 0, c.width, 100};
    auto drawn = layout_prepared_body(db, workspace, box, c.body, *prepared, {std::nullopt, true, false, false});
    // The two calls differ in the last flag alone: with it set, the layout leaves items empty and
    // fills glyph_bottoms with one entry per line.
    auto measured = layout_prepared_body(db, workspace, box, c.body, *prepared, {std::nullopt, true, false, true});
    ASSERT_TRUE(drawn.has_value() && measured.has_value());
    EXPECT_FALSE(drawn->items.empty());
    EXPECT_TRUE(measured->items.empty());
    ASSERT_EQ(measured->lines.size(), drawn->lines.size());
    ASSERT_EQ(measured->glyph_bottoms.size(), drawn->lines.size());
    for (std::size_t i = 0; i < drawn->lines.size(); ++i) {
      EXPECT_EQ(measured->lines[i].baseline, drawn->lines[i].baseline) << "line " << i;
      EXPECT_EQ(measured->lines[i].paragraph_index, drawn->lines[i].paragraph_index) << "line " << i;
    }
    EXPECT_EQ(measured->total_height, drawn->total_height);
    EXPECT_EQ(measured->fits, drawn->fits);
    auto from_items = measure_text_extent(*drawn, db, c.body, 0, 100);
    auto from_lines = measure_text_extent(*measured, db, c.body, 0, 100);
    ASSERT_TRUE(from_items.has_value() && from_lines.has_value());
    // Compares the reach and the verdict together, and exactly, so a fit judged from a measured
    // layout cannot differ from that of a drawn one.
    EXPECT_EQ(*from_lines, *from_items);
    EXPECT_GT(from_items->first, 0);
  }
}

// Five 12 pt lines need 60 pt. They fit in 100 and miss in 30. In 50 they fit only because the
// body may shrink by then: at 0.825 they need 49.5.
TEST(TextFrame, TextBodyFitsAsDrawn) {
  text::FontDatabase db = fonts();
  scene::PreparedTextBody b = body_of({"a", "b", "c", "d", "e"});
  auto tall = text_body_fits(text_item(100, 100), b, db, 1, {});
  auto short_box = text_body_fits(text_item(100, 30), b, db, 1, {});
  b.autofit_mode = scene::AutofitMode::NormalWithoutScale;
  auto shrunk = text_body_fits(text_item(100, 50), b, db, 1, {});
  ASSERT_TRUE(tall.has_value() && short_box.has_value() && shrunk.has_value());
  EXPECT_TRUE(*tall);
  EXPECT_FALSE(*short_box);
  EXPECT_TRUE(*shrunk);
}

scene::TableContent table_2x3(bool right_to_left) {
  scene::TableContent table;
  table.column_widths = {10, 20, 30};
  table.right_to_left = right_to_left;
  for (int r = 0; r < 2; ++r) {
    scene::TableRowContent row;
    row.height = r == 0 ? 5 : 7;
    for (int c = 0; c < 3; ++c) {
      scene::PreparedTableCell cell;
      cell.text = body_of({"cell"});
      row.cells.push_back(cell);
    }
    table.rows.push_back(row);
  }
  return table;
}

// A cell becomes an item placed after the columns and rows before it and as large as the ones it
// spans. Cell (0, 1) spans columns 20 + 30 and rows 5 + 7, so it is 50 by 12 at x = 10. Right to
// left, the columns are mirrored within the total of 60: the first column moves to 60 - 10 = 50
// and the merged cell to 0.
TEST(TextFrame, TableCellsAsItems) {
  struct Case {
    const char* name;
    bool rtl;
    std::uint64_t row, column;
    std::optional<scene::PageRect> rect;
  };
  const Case cases[] = {
      {"first cell", false, 0, 0, scene::PageRect{0, 0, 10, 5}},
      {"merged 2x2 top left", false, 0, 1, scene::PageRect{10, 0, 50, 12}},
      {"covered horizontally", false, 0, 2, std::nullopt},
      {"covered vertically", false, 1, 1, std::nullopt},
      {"right to left first column", true, 0, 0, scene::PageRect{50, 0, 10, 5}},
      {"right to left merged", true, 0, 1, scene::PageRect{0, 0, 50, 12}},
      {"row out of range", false, 2, 0, std::nullopt},
      {"column out of range", false, 0, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene::TableContent table = table_2x3(c.rtl);
    // Merged cells stay in the grid. The top left one carries the spans, and the other three are
    // flagged as continuations, which have no rectangle of their own and must be refused.
    table.rows[0].cells[1].grid_span = 2;
    table.rows[0].cells[1].row_span = 2;
    table.rows[0].cells[1].margin_left = 1;
    table.rows[0].cells[2].h_merge = true;
    table.rows[1].cells[1].v_merge = true;
    table.rows[1].cells[2].v_merge = true;
    scene::SceneItem item = text_item(60, 12);
    item.content = table;
    auto cell = table_cell_fit_item(item, table, c.row, c.column);
    if (!c.rect) {
      ASSERT_FALSE(cell.has_value());
      EXPECT_EQ(format_render_error(cell.error()),
                "text layout failed: autofit table cell is missing or a merge continuation");
      continue;
    }
    ASSERT_TRUE(cell.has_value());
    const scene::SceneItem& out = cell->first;
    EXPECT_EQ((scene::PageRect{out.x, out.y, out.width, out.height}), *c.rect);
    EXPECT_EQ(out.geometry.kind, scene::SceneGeometry::Kind::Rectangle);
    ASSERT_TRUE(std::holds_alternative<scene::TextContent>(out.content));
    // The cell's margin becomes the inset of the text body. Cell (0, 1) was given 1, and the
    // others keep the default of 7.2.
    EXPECT_EQ(std::get<scene::TextContent>(out.content).body.inset_left, c.column == 1 ? 1 : 7.2);
  }
}

}  // namespace
}  // namespace text_frame_test
}  // namespace kavlo::render
