/*
 * Pins the built-in preset table: its entry count, the total size of its texts, exact name
 * matching and the sharing of texts and parsed definitions. Lookups go from a name to a stored XML
 * text, from there to a parsed definition, or to a fresh geometry that refers to the preset by
 * name. The counts and byte totals are fixed on purpose, so a change to the table data has to be
 * matched here.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dml/geometry/presets.h"

namespace kavlo::dml::geometry {
namespace preset_table_test {
namespace {

TEST(PresetTable, HoldsEveryStandardPresetOnce) {
  EXPECT_EQ(preset_count(), 187u);
  // Both sets hold views, not copies, and so rely on the table's texts staying alive for the whole
  // test.
  std::set<std::string_view> names, texts;
  std::size_t bytes = 0, shortest = SIZE_MAX, longest = 0;
  for (std::size_t i = 0; i < preset_count(); ++i) {
    names.insert(preset_name(i));
    auto text = preset_geometry_xml(preset_name(i));
    ASSERT_TRUE(text) << preset_name(i);
    // Counts the bytes of each distinct text once: insert reports false for a text already seen.
    // That is why 187 names give 186 texts, as ellipse and flowChartConnector have equal ones.
    if (texts.insert(*text).second) bytes += text->size();
    shortest = std::min(shortest, text->size());
    longest = std::max(longest, text->size());
  }
  EXPECT_EQ(names.size(), 187u);
  EXPECT_EQ(texts.size(), 186u);
  EXPECT_EQ(bytes, 382518u);
  EXPECT_EQ(shortest, preset_geometry_xml("straightConnector1")->size());
  EXPECT_EQ(shortest, 253u);
  EXPECT_EQ(longest, preset_geometry_xml("gear9")->size());
  EXPECT_EQ(longest, 12158u);
}

TEST(PresetTable, MatchesNamesExactly) {
  struct Case {
    std::string name;
    bool known;
  };
  // Besides wrong case, the rows cover a prefix of a name, a name with one more letter, a trailing
  // space, and rect followed by a NUL. The last is built with an explicit length of 5, so a lookup
  // that stopped at the NUL would wrongly find rect.
  const Case cases[] = {
      {"rect", true},          {"upArrow", true},      {"upArrowCallout", true},
      {"flowChartPredefinedProcess", true},            {"arc", true},
      {"Rect", false},         {"RECT", false},        {"rect ", false},
      {"", false},             {"ROUNDRECT", false},   {"flowChartPredefinedProcessX", false},
      {std::string("rect\0", 5), false},               {"re", false},
  };
  for (const auto& c : cases) EXPECT_EQ(preset_geometry_xml(c.name).has_value(), c.known) << c.name;
}

TEST(PresetTable, SharesTheEllipseText) {
  EXPECT_EQ(*preset_geometry_xml("ellipse"), *preset_geometry_xml("flowChartConnector"));
  // Equal data pointers prove that both names refer to one stored text and not to two identical
  // copies.
  EXPECT_EQ(preset_geometry_xml("ellipse")->data(), preset_geometry_xml("flowChartConnector")->data());
}

TEST(PresetTable, NewPresetGeometry) {
  auto rect = new_preset_geometry("rect");
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->prst, "rect");
  EXPECT_TRUE(rect->retained.empty());
  // A new preset geometry has an adjust list that is present but empty, which differs from having
  // none: the writer puts out an empty avLst element for it.
  ASSERT_TRUE(rect->avLst);
  EXPECT_TRUE(rect->avLst->guides.empty());
  auto bad = new_preset_geometry("ROUNDRECT");
  ASSERT_FALSE(bad);
  EXPECT_EQ(format_geometry_error(bad.error()), "unknown DrawingML preset geometry: ROUNDRECT");
}

TEST(PresetTable, DefinitionsAreParsedOnceAndShared) {
  auto first = preset_definition("star5");
  auto second = preset_definition("star5");
  ASSERT_TRUE(first && second);
  // The dereferenced results are handles to the definition, and their equality is what shows that
  // the second lookup did not build another one.
  EXPECT_EQ(*first, *second);
  ASSERT_TRUE((*first)->geometry.avLst);
  EXPECT_EQ((*first)->geometry.avLst->guides.size(), 3u);
}

}  // namespace
}  // namespace preset_table_test
}  // namespace kavlo::dml::geometry
