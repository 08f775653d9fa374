// Adding a chart to a slide: the frame, its id and name, the new chart and
// workbook parts with their numbers, relationships and content types, and
// the refusals that leave the document as it was.
#include "engine/charts/chart_edits.h"

#include <gtest/gtest.h>

#include "deck_fixture.h"
#include "engine/charts/chart_parts.h"
#include "engine/document/load.h"
#include "engine/document/owner.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/document/resolve.h"
#include "engine/validate/validate.h"
#include "pml/shape_tree/ids/shape_ids.h"

namespace kavlo::engine::charts {
namespace chart_edits_test {
namespace {

using namespace deck_fixture;

const std::string kSlide1 = "/ppt/slides/slide1.xml";
const std::string kChartType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
const std::string kSheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The baseline data: two categories and one series with a value for each. Tests derive their
// variants from it, and replacing a chart's data with a second sample() must count as no change.
chart::ChartDataSet sample() {
  chart::ChartDataSet d;
  d.categories = {"a", "b"};
  d.series = {{"S", {1, 2}}};
  return d;
}

// A minimal shape whose purpose is to occupy a shape id, so a test can choose which ids are taken.
std::string sp(int id) {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"x\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>";
}

// The shapes go in as the last children of the slide's tree, just before its closing tag. `slide`
// is a reference into deck.parts, so the insertion is already in the deck that is returned.
Deck deck_with_shapes(std::string_view shapes) {
  Deck deck = basic_deck(1);
  std::string& slide = deck.parts[kSlide1];
  slide.insert(slide.find("</p:spTree>"), shapes);
  return deck;
}

// Shape ids and part numbers are chosen by different rules. Ids 2, 3 and 5 are taken, so the frame
// fills the gap and gets 4, while the chart part goes one past the highest number in use, 7, and
// becomes chart8.
TEST(AddChart, FrameIdNamePartsAndRelationships) {
  Deck deck = deck_with_shapes(sp(2) + sp(3) + sp(5));
  // No relationship leads to this part, yet its name alone reserves number 7. Workbooks are
  // numbered separately, so the first one is still Workbook1.
  deck.parts["/ppt/charts/chart7.xml"] = "<c:chartSpace/>";
  deck.overrides["/ppt/charts/chart7.xml"] = kChartType;
  Presentation doc = load_deck(deck);
  auto index = add_chart(doc, 0, chart::PlotFamilyKind::Bar, -5, 10, 300, 200, sample());
  ASSERT_TRUE(index) << index.error().message();
  auto tree = shapes::owner_tree(doc, PartOwner::slide(0));
  ASSERT_TRUE(tree);
  // The new frame is appended, so the returned index is that of the tree's last child.
  ASSERT_EQ(*index, (*tree)->children.size() - 1);
  EXPECT_EQ(pml::shape_id((*tree)->children[*index]), 4u);
  auto found = lookup_chart_part(doc, 0, 4, "read chart data");
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->chart_part, "/ppt/charts/chart8.xml");
  EXPECT_EQ(found->workbook_part, "/ppt/embeddings/Workbook1.xlsx");
  EXPECT_EQ(doc.package.content_types.content_type_of(found->chart_part), kChartType);
  EXPECT_EQ(doc.package.content_types.content_type_of(found->workbook_part), kSheetType);
  auto view = read_chart_series_view(doc, 0, 4);
  ASSERT_TRUE(view) << view.error().message();
  EXPECT_EQ(view->data.categories, (std::vector<std::string>{"a", "b"}));
  auto type = read_chart_type(doc, 0, 4);
  ASSERT_TRUE(type);
  EXPECT_EQ(*type, 51);
  auto slide = write_owner_part(doc, PartOwner::slide(0));
  ASSERT_TRUE(slide) << slide.error().message();
  // The name carries the shape id, 4, and not the chart part's number, 8. The negative x offset is
  // accepted and written as given; the positive-size rule covers width and height.
  EXPECT_NE(slide->find("<p:cNvPr id=\"4\" name=\"Chart 4\"/>"), std::string::npos) << *slide;
  EXPECT_NE(slide->find("<a:off x=\"-5\" y=\"10\"/><a:ext cx=\"300\" cy=\"200\"/>"), std::string::npos);
}

// With no other shapes the charts get ids 2 and 3. The second call has to see the parts added by
// the first, or both charts would claim chart1 and Workbook1.
TEST(AddChart, TwoChartsTakeTheirOwnNumbers) {
  Presentation doc = load_deck(deck_with_shapes(""));
  ASSERT_TRUE(add_chart(doc, 0, chart::PlotFamilyKind::Line, 0, 0, 10, 10, sample()));
  ASSERT_TRUE(add_chart(doc, 0, chart::PlotFamilyKind::Pie, 0, 0, 10, 10, sample()));
  auto second = lookup_chart_part(doc, 0, 3, "read chart data");
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->chart_part, "/ppt/charts/chart2.xml");
  EXPECT_EQ(second->workbook_part, "/ppt/embeddings/Workbook2.xlsx");
  EXPECT_EQ(read_chart_type(doc, 0, 3).value(), 5);
  EXPECT_EQ(read_chart_type(doc, 0, 2).value(), 65);
}

// Each row breaks one argument and loads a fresh document, so no refusal can hide behind an
// earlier one. Comparing the whole serialized document before and after also catches a leftover
// part, relationship or content type.
TEST(AddChart, RefusalsLeaveTheDocumentUnchanged) {
  struct Row {
    const char* label;
    std::size_t slide;
    std::int64_t width;
    chart::ChartDataSet data;
    std::string expected;
  };
  chart::ChartDataSet empty;
  const std::vector<Row> rows = {
      {"slide index", 3, 10, sample(), "slide index 3 is out of range for 1 slides"},
      {"zero width", 0, 0, sample(), "add chart failed: chart width and height must be positive"},
      {"no categories", 0, 10, empty,
       "add chart failed: ChartML chart authoring has invalid value: at least one category is required"},
  };
  for (const Row& row : rows) {
    Presentation doc = load_deck(deck_with_shapes(sp(2)));
    auto before = serialize_document(doc);
    ASSERT_TRUE(before);
    auto added = add_chart(doc, row.slide, chart::PlotFamilyKind::Bar, 0, 0, row.width, 10, row.data);
    ASSERT_FALSE(added) << row.label;
    EXPECT_EQ(added.error().message(), row.expected) << row.label;
    auto after = serialize_document(doc);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, *before) << row.label;
  }
}

// The bool result tells whether the chart changed, while an error is reported separately. Equal
// data gives false, and adding series T gives true and a second series on reading back.
TEST(ChartEdits, ReplaceAndLegendReportWhetherTheyChanged) {
  Presentation doc = load_deck(deck_with_shapes(""));
  ASSERT_TRUE(add_chart(doc, 0, chart::PlotFamilyKind::Bar, 0, 0, 10, 10, sample()));
  auto same = replace_frame_chart_data(doc, 0, 2, sample());
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_FALSE(*same);
  chart::ChartDataSet more = sample();
  more.series.push_back({"T", {3, 4}});
  auto changed = replace_frame_chart_data(doc, 0, 2, more);
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_TRUE(*changed);
  EXPECT_EQ(read_chart_series_view(doc, 0, 2)->data.series.size(), 2u);
  // The two empty options leave the rest of the request unspecified. The test checks that the call
  // succeeds and then reads the legend back to see that it is present.
  auto legend = set_frame_legend(doc, 0, 2, chart::LegendRequest{true, std::nullopt, std::nullopt});
  ASSERT_TRUE(legend) << legend.error().message();
  EXPECT_TRUE(read_frame_legend(doc, 0, 2)->present);
}

// A read of the chart part stands for it only while the document still
// holds the very bytes it was made from.
TEST(ChartEdits, ReplaceTakesAReadOnlyForTheBytesItWasMadeFrom) {
  Presentation doc = load_deck(deck_with_shapes(""));
  ASSERT_TRUE(add_chart(doc, 0, chart::PlotFamilyKind::Bar, 0, 0, 10, 10, sample()));
  auto read = read_chart_frame(doc, 0, 2);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->part.view()->data.categories, sample().categories);
  // This edit grows the part with a third category, a second series and a longer name. The next
  // edit shrinks it again, so anything left over from this one would show in the final counts.
  chart::ChartDataSet wider = sample();
  wider.categories = {"a", "b", "c"};
  wider.series = {{"Long series name", {1, 2, 3}}, {"T", {4, 5, 6}}};
  // Both edits go to the copy, which lets the last check show that `doc` still holds the original
  // data.
  Presentation staged = clone_document(doc);
  auto first = replace_frame_chart_data(staged, 0, 2, wider);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(*first);
  // The part has changed under the old read: the edit reads it again.
  chart::ChartDataSet other = sample();
  other.series = {{"S", {7, 8}}};
  auto second = replace_frame_chart_data(staged, 0, 2, other);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_TRUE(*second);
  auto view = read_chart_series_view(staged, 0, 2);
  ASSERT_TRUE(view) << view.error().message();
  EXPECT_EQ(view->data.categories, other.categories);
  ASSERT_EQ(view->data.series.size(), 1u);
  EXPECT_EQ(view->data.series[0].name, "S");
  EXPECT_EQ(view->data.series[0].values, (std::vector<double>{7, 8}));
  // The document the read was made from is unchanged.
  EXPECT_EQ(read_chart_series_view(doc, 0, 2)->data.categories, sample().categories);
}

// Reads of one revision of a chart part share what the first read made; a
// new revision is read afresh.
TEST(ChartEdits, APartIsReadOncePerRevision) {
  Presentation doc = load_deck(deck_with_shapes(""));
  ASSERT_TRUE(add_chart(doc, 0, chart::PlotFamilyKind::Bar, 0, 0, 10, 10, sample()));
  const std::string part = find_chart_frame_part(doc, 0, 2, "read")->chart_part;
  auto first = chart_part_read(doc, part);
  // The copy is a temporary that is gone after this statement, so `again` has to stay usable
  // without the document it came from.
  auto again = chart_part_read(clone_document(doc), part);
  ASSERT_TRUE(first && again);
  // Comparing addresses proves that both reads share one object; comparing values would also pass
  // for two separate parses.
  EXPECT_EQ(&first->space(), &again->space());
  EXPECT_EQ(&first->legend(), &again->legend());
  chart::ChartDataSet other = sample();
  other.series = {{"S", {7, 8}}};
  // value_or(false) makes an error and an "unchanged" result both fail here, since the rest of the
  // test needs a new revision.
  ASSERT_TRUE(replace_frame_chart_data(doc, 0, 2, other).value_or(false));
  // The part name is looked up again because an edit may move the frame to another chart part.
  const std::string now = find_chart_frame_part(doc, 0, 2, "read")->chart_part;
  auto fresh = chart_part_read(doc, now);
  ASSERT_TRUE(fresh);
  EXPECT_NE(&fresh->space(), &first->space());
  EXPECT_EQ(fresh->view()->data.series[0].values, (std::vector<double>{7, 8}));
  // A read taken earlier keeps the values of its own revision after the document has moved on.
  EXPECT_EQ(first->view()->data.series[0].values, sample().series[0].values);
}

// The two mappings must be inverses for these values, including the negative one. Near misses such
// as 4 and 52, next to the accepted 5 and 51, are refused and not rounded to a neighbour.
TEST(ChartEdits, ChartTypeTable) {
  for (const std::int64_t value : {51, 65, 5, -4120, 1, 74, 81}) {
    auto family = family_of_chart_type(value);
    ASSERT_TRUE(family) << value;
    EXPECT_EQ(chart_type_of_family(*family), value);
  }
  for (const std::int64_t value : {0, 4, 52, -4169, 57})
    EXPECT_FALSE(family_of_chart_type(value)) << value;
}

}  // namespace
}  // namespace chart_edits_test
}  // namespace kavlo::engine::charts
