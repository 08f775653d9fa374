/*
 * Pins the exact text that the dump functions write for numbers, paints, text bodies and table
 * contents. The tests fill the prepared structs by hand, so no XML reading or style cascade takes
 * part, and then compare the whole string. A change in field order, spacing or number format
 * therefore shows up as a failed comparison.
 */
#include "scene/prepared_dump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavlo::scene {
namespace prepared_dump_test {
namespace {

TEST(PreparedDump, NumbersAndPaints) {
  // Numbers come out in the shortest form that reads back to the same double: 0.1 + 0.2 is not the
  // double 0.3 and so needs 17 digits. Negative zero loses its sign, so both zeros dump alike.
  const std::vector<std::pair<double, std::string>> numbers = {
      {7.2, "7.2"}, {-0.25, "-0.25"}, {-0.0, "0"}, {36, "36"}, {1e21, "1e+21"}, {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& [value, text] : numbers) EXPECT_EQ(dump_number(value), text) << text;

  EXPECT_EQ(dump_paint(SolidPaint{1, 0.5, 0, 1}), "solid(1,0.5,0,1)");
  LinearGradientPaint linear;
  linear.end = {100, 0};
  // A stop holds its colour first and its position last, while the dump puts the position in
  // front: {1, 1, 1, 1, 1} becomes "1:1,1,1,1".
  linear.stops = {{0, 0, 0, 1, 0}, {1, 1, 1, 1, 1}};
  EXPECT_EQ(dump_paint(linear), "linear(0,0 -> 100,0; 0:0,0,0,1 1:1,1,1,1)");
}

TEST(PreparedDump, TextBodyAndTable) {
  PreparedTextBody body;
  body.inset_left = body.inset_right = 7.2;
  body.inset_top = body.inset_bottom = 3.6;
  body.anchor = 1;
  // The dump prints this list as stored and does not derive it from the paragraphs, so it has to
  // be filled in here.
  body.paragraph_directions = {0, 2};
  PreparedParagraph first;
  first.bullet = AutoNumberBullet{std::nullopt, {SpacingValue::Kind::Percentage, 1.5}, "arabicPeriod", "Arial", 3};
  first.line_spacing = {SpacingValue::Kind::Percentage, 0.9};
  RunStyle style;
  style.size = 18;
  style.bold = true;
  // Quotes inside a string are escaped, as is the tab in the run below, while the UTF-8 bullet
  // character passes through unchanged.
  style.latin = "Major \"Latin\"";
  style.link = "https://example.com";
  style.paint = SolidPaint{1, 0, 0, 1};
  first.items = {PreparedRun{style, "Tab\there"}, PreparedLineBreak{},
                 PreparedField{RunStyle{}, "7", std::string("slidenum")}, PreparedField{RunStyle{}, "", std::nullopt}};
  first.end_style.size = 18;
  PreparedParagraph second;
  second.direction = 2;
  second.alignment = 2;
  second.margin_left = 36;
  second.indent = -18;
  second.space_before = {SpacingValue::Kind::Points, 6};
  second.bullet = CharacterBullet{ColorRgba{0, 0, 1, 1}, {}, "\xE2\x80\xA2", std::nullopt};
  body.paragraphs = {first, second};

  std::string text;
  append_prepared_text_dump(text, body);
  EXPECT_EQ(text,
            "text autofit 2 insets 7.2,3.6,7.2,3.6 wrap anchor 1 vertical 0 directions [0,2]\n"
            "  paragraph level 0 align 0 direction 0 margins 0,0 indent 0 spacing 0.9x,-,- bullet "
            "autonumber(arabicPeriod from 3 size=1.5x font=\"Arial\")\n"
            "    run \"Tab\\x09here\" size=18 latin=\"Major \\\"Latin\\\"\" link=\"https://example.com\" "
            "paint=solid(1,0,0,1) bold\n"
            "    break\n"
            "    field \"slidenum\" \"7\"\n"
            "    field untyped \"\"\n"
            "    end size=18\n"
            "  paragraph level 0 align 2 direction 2 margins 36,0 indent -18 spacing -,6pt,- bullet "
            "char(\"\xE2\x80\xA2\" color=0,0,1,1)\n"
            "    end\n");

  TableContent table;
  table.column_widths = {100, 50.5};
  table.right_to_left = true;
  table.background = SolidPaint{0, 0, 0, 1};
  PreparedTableCell cell;
  cell.fill = SolidPaint{1, 1, 1, 1};
  cell.top = CellBorder{SceneLine{std::vector<double>{4, 3}, SolidPaint{0, 0, 0, 1}, 1, 0, 1}, 2};
  cell.grid_span = 2;
  PreparedTableCell merged;
  merged.h_merge = true;
  merged.text = PreparedTextBody{};
  table.rows = {TableRowContent{{cell, merged}, 20}};
  std::string table_text;
  // The last argument is the indent in spaces: the table line starts after 2, rows after 4, cells
  // after 6 and a cell's text after 8.
  append_table_content_dump(table_text, table, 2);
  EXPECT_EQ(table_text,
            "  table columns 100 50.5 rtl background solid(0,0,0,1)\n"
            "    row height 20\n"
            "      cell fill solid(1,1,1,1) left=unset right=unset top=1pt solid(0,0,0,1) order 2 dash 4 3 join 1 "
            "bottom=unset margins 7.2,3.6,7.2,3.6 grid-span 2\n"
            "      cell left=unset right=unset top=unset bottom=unset margins 7.2,3.6,7.2,3.6 h-merge\n"
            "        text autofit 2 insets 0,0,0,0 wrap anchor 0 vertical 0 directions []\n");
}

}  // namespace
}  // namespace prepared_dump_test
}  // namespace kavlo::scene
