// Children read in place on their parent's walk: where the walk stands
// after a child, what is kept of the nodes around it, and which error wins
// when a child fails inside a deeper element or the input ends there.
#include <gtest/gtest.h>

#include "chart/frame.h"
#include "chart/readers.h"
#include "chart/writer.h"
#include "chart_fixture.h"

namespace kavlo::chart {
namespace {

using namespace chart_fixture;

std::string walk_with(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// What a walk over the children of the root of `text` meets, one entry a
// child or node: children named in `read` are read in place down to their
// own children (each named "<name>" as met), every other child is captured.
std::vector<std::string> walk_children_of(std::string_view text, const std::vector<std::string>& read) {
  std::vector<std::string> out;
  CapturedElement root(text);
  auto tag = root.root();
  EXPECT_TRUE(tag && *tag);
  auto on_node = [&](std::string_view bytes) -> ChartResult<void> {
    out.push_back("node " + std::string(bytes));
    return {};
  };
  auto walked = root.read_children(
      "r",
      [&](const xml::Event& child_tag, CapturedElement& child) -> ChartResult<void> {
        const std::string name(child_tag.name);
        if (std::find(read.begin(), read.end(), name) == read.end()) {
          auto bytes = child.capture();
          KAVLO_TRY(bytes);
          out.push_back("kept " + std::string(*bytes));
          return {};
        }
        out.push_back("read " + name);
        return child.read_children(
            name,
            [&](const xml::Event& inner, CapturedElement&) -> ChartResult<void> {
              out.push_back("  <" + std::string(inner.name) + ">");
              return {};
            },
            on_node);
      },
      on_node);
  EXPECT_TRUE(walked) << walked.error().message();
  return out;
}

TEST(ChartWalk, AChildReadInPlaceLeavesTheWalkRightAfterIt) {
  EXPECT_EQ(walk_children_of("<r><a><x/></a><b><y><z/></y></b><c/></r>", {"a", "b"}),
            (std::vector<std::string>{"read a", "  <x>", "read b", "  <y>", "kept <c/>"}));
  // A typed child followed by a kept one, and nodes between them.
  EXPECT_EQ(walk_children_of("<r><a>t<x/></a><!--c--><?p q?><k><m/>u</k></r>", {"a"}),
            (std::vector<std::string>{"read a", "node t", "  <x>", "node <!--c-->", "node <?p q?>",
                                      "kept <k><m/>u</k>"}));
  // An empty-element child read in place has no content to walk.
  EXPECT_EQ(walk_children_of("<r><a/><b/><a></a></r>", {"a"}), (std::vector<std::string>{"read a", "kept <b/>", "read a"}));
  // What a reader leaves of its child (grandchildren it did not enter) is
  // skipped before the next sibling.
  EXPECT_EQ(walk_children_of("<r><a><x><deep><er/></deep></x></a><b/></r>", {"a"}),
            (std::vector<std::string>{"read a", "  <x>", "kept <b/>"}));
}

TEST(ChartWalk, SeriesChildrenInARowKeepTheirSlotsAndBytes) {
  const std::string val = "<c:val>" + kValues + "</c:val>";
  const std::string inner = "<!--before tx--><c:tx><c:v>A</c:v></c:tx><?pi x?><c:spPr/><c:dLbls/>"
                            "<c:foo a=\"1\"><c:bar/></c:foo>" + val + "<c:val2/>";
  const std::string part = chart_part(plot_area(bar_family(series(inner) + series("", 1)) + axes()));
  auto space = read_chart_space(part);
  ASSERT_TRUE(space) << space.error().message();
  const PlotFamily& family = space->chart.plot_area.families->front();
  ASSERT_EQ(family.series.size(), 2u);
  const ChartSeriesModel& s = family.series[0];
  EXPECT_EQ(s.idx, 0u);
  EXPECT_EQ(s.order, 0u);
  EXPECT_TRUE(s.tx_retained);
  EXPECT_TRUE(s.shape_properties);
  EXPECT_TRUE(s.data_labels);
  std::vector<std::pair<std::string, std::uint32_t>> fragments;
  for (const Fragment& f : s.fragments) fragments.emplace_back(f.bytes, f.slot);
  EXPECT_EQ(fragments, (std::vector<std::pair<std::string, std::uint32_t>>{
                           {"<!--before tx-->", 2},
                           {"<c:tx><c:v>A</c:v></c:tx>", 2},
                           {"<?pi x?>", 3},
                           {"<c:foo a=\"1\"><c:bar/></c:foo>", 5},
                           {"<c:val2/>", 7},
                       }));
  // The second series, read after the first in the same walk, is whole.
  EXPECT_EQ(family.series[1].idx, 1u);
  ASSERT_TRUE(family.series[1].tx);
  EXPECT_EQ(std::get<StringReference>(family.series[1].tx->reference).texts, std::vector<std::string>{"Sales"});
  EXPECT_EQ(std::get<NumberReference>(family.series[1].value_source.reference).values, (std::vector<double>{1, 2.5}));
  // What was read writes back and reads again to the same bytes.
  auto written = write_chart_space(*space);
  ASSERT_TRUE(written) << written.error().message();
  auto again = read_chart_space(*written);
  ASSERT_TRUE(again) << again.error().message();
  auto rewritten = write_chart_space(*again);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(*rewritten, *written);
}

TEST(ChartWalk, AxesAndKeptChildrenAroundThemKeepTheirPlaces) {
  const std::string area = "<c:plotArea><!--a--><c:layout/>" + bar_family() + "<c:spPr/>" + axes() +
                           "<x:ext xmlns:x=\"urn:x\"><x:y/></x:ext>text</c:plotArea>";
  auto space = read_chart_space(chart_part(area));
  ASSERT_TRUE(space) << space.error().message();
  const PlotArea& plot = space->chart.plot_area;
  ASSERT_TRUE(plot.typed());
  EXPECT_EQ(plot.axes.size(), 2u);
  std::vector<std::pair<std::string, std::uint32_t>> kept;
  for (const Fragment& f : plot.retained) kept.emplace_back(f.bytes, f.slot);
  EXPECT_EQ(kept, (std::vector<std::pair<std::string, std::uint32_t>>{
                      {"<!--a-->", 0},
                      {"<c:layout/>", 0},
                      {"<c:spPr/>", 1},
                      {"<x:ext xmlns:x=\"urn:x\"><x:y/></x:ext>", 3},
                      {"text", 3},
                  }));
}

struct WalkErrorRow {
  const char* label;
  std::string part;
  std::string expected;
};

TEST(ChartWalk, ErrorsInsideDeepChildren) {
  const std::string ok = chart_part();
  const std::vector<WalkErrorRow> rows = {
      {"point index deep in a value cache", walk_with(ok, "<c:pt idx=\"1\"><c:v>2.5", "<c:pt idx=\"x\"><c:v>2.5"),
       "ChartML pt has invalid @idx: x"},
      {"element inside a formula", walk_with(ok, "<c:f>Sheet1!$B$2:$B$3</c:f>", "<c:f>S<c:b/></c:f>"),
       "unexpected ChartML element: c:b"},
      {"number point text", walk_with(ok, "<c:v>2.5</c:v>", "<c:v>2,5</c:v>"), "ChartML c:v has invalid value: 2,5"},
      // A fault of the XML later in the same chart comes before what the
      // child refused, as the child's walk meets it.
      {"bad index, then an end tag that does not match",
       walk_with(walk_with(ok, "<c:pt idx=\"1\"><c:v>2.5", "<c:pt idx=\"x\"><c:v>2.5"), "</c:valAx>", "</c:valAxe>"),
       "XML error"},
      {"bad grouping, then an unclosed comment in the family",
       walk_with(walk_with(ok, "val=\"clustered\"", "val=\"x\""), "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>",
            "<c:axId val=\"1\"/><c:axId val=\"2\"/><!--</c:barChart>"),
       "XML error"},
      // An error in one child of the chart space comes before a fault of the
      // XML in a later sibling.
      {"bad value, then a bad sibling",
       walk_with(walk_with(ok, "<c:v>2.5</c:v>", "<c:v>x</c:v>"), "</c:chart>", "</c:chart><c:extLst></c:other>"),
       "ChartML c:v has invalid value: x"},
      // In a plot area whose children cannot all be named, that comes first;
      // a plot area that turns out opaque keeps a family the typed reader
      // would refuse.
      {"a later child with a repeated attribute",
       walk_with(walk_with(ok, "val=\"clustered\"", "val=\"x\""), "<c:valAx>", "<c:valAx xmlns:q=\"1\" xmlns:q=\"2\">"),
       "XML attribute error"},
      {"combination with a refused bar family",
       chart_part(plot_area(walk_with(bar_family(), "val=\"clustered\"", "val=\"x\"") +
                            "<c:lineChart><c:grouping val=\"standard\"/></c:lineChart>" + axes())),
       "ok"},
      {"typed family refused", chart_part(plot_area(walk_with(bar_family(), "val=\"clustered\"", "val=\"x\"") + axes())),
       "ChartML grouping has invalid @val: x"},
  };
  for (const WalkErrorRow& row : rows) {
    const std::string got = outcome(read_chart_space(row.part));
    EXPECT_EQ(got.substr(0, row.expected.size()), row.expected) << row.label << ": " << got;
  }
}

TEST(ChartWalk, InputEndingInsideANestedChildNamesTheInnermostElement) {
  const std::string ok = chart_part();
  const std::vector<std::pair<std::string, std::string>> cuts = {
      // A data slot's wrapper is walked before its reference is reported on:
      // the input ending anywhere inside c:val names c:val.
      {"<c:v>2.5", "missing required element: closing c:val"},
      {"<c:pt idx=\"1\">", "missing required element: closing c:val"},
      {"<c:ptCount val=\"2\"/>", "missing required element: closing c:val"},
      {"<c:f>Sheet1!$B$2:$B$3</c:f>", "missing required element: closing c:val"},
      {"<c:val>", "missing required element: closing c:val"},
      {"<c:order val=\"0\"/>", "missing required element: closing c:ser"},
      {"<c:grouping val=\"clustered\"/>", "missing required element: closing c:barChart"},
      {"<c:scaling>", "missing required element: closing c:scaling"},
      {"<c:axPos val=\"l\"/>", "missing required element: closing c:valAx"},
      {"</c:valAx>", "missing required element: closing c:plotArea"},
      {"</c:plotArea>", "missing required element: closing c:chart"},
      {"</c:chart>", "missing required element: closing c:chartSpace"},
  };
  for (const auto& [cut, expected] : cuts) {
    // The last occurrence, so that the cut falls in the value axis or the
    // values, deepest in the part.
    const std::size_t at = ok.rfind(cut);
    ASSERT_NE(at, std::string::npos) << cut;
    EXPECT_EQ(outcome(read_chart_space(ok.substr(0, at + cut.size()))), expected) << cut;
  }
  // Elsewhere the innermost element names itself.
  const std::string labels = chart_part(plot_area(
      bar_family(series("<c:dLbls><c:separator>, </c:separator></c:dLbls><c:val>" + kValues + "</c:val>")) + axes()));
  const std::string cut = "<c:separator>, ";
  EXPECT_EQ(outcome(read_chart_space(labels.substr(0, labels.find(cut) + cut.size()))),
            "missing required element: closing c:separator");
  // Every prefix fails cleanly, and never reads.
  for (std::size_t n = 0; n < ok.size(); ++n) EXPECT_FALSE(read_chart_space(ok.substr(0, n))) << n;
}

TEST(ChartWalk, DepthIsBoundedInsideTypedChildren) {
  std::string nested;
  for (int i = 0; i < 600; ++i) nested += "<x>";
  for (int i = 0; i < 600; ++i) nested += "</x>";
  const std::string val = "<c:val>" + kValues + "</c:val>";
  const std::vector<std::string> parts = {
      chart_part(plot_area(bar_family(series(val + "<c:extLst>" + nested + "</c:extLst>")) + axes())),
      chart_part(plot_area(bar_family(series("<c:dLbls><c:extLst>" + nested + "</c:extLst></c:dLbls>" + val)) +
                           axes())),
      chart_part(plot_area(bar_family() + axes("", "<c:extLst>" + nested + "</c:extLst>"))),
  };
  for (const std::string& part : parts) {
    const std::string got = outcome(read_chart_space(part));
    EXPECT_EQ(got.rfind("XML error: ", 0), 0u) << got;
  }
}

}  // namespace
}  // namespace kavlo::chart
