// Charts drawn as their author saw them: automatic and emptied titles,
// wrapped titles and category labels, General's digits, the family's data
// label text, level axis titles, a chart's own colour map and theme.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "chart/geometry.h"
#include "chart/look.h"
#include "chart/readers.h"
#include "chart_fixture.h"

using namespace kavlo::chart;
using namespace chart_fixture;

namespace chart_author_view_test {

// Builds chart parts as XML strings, reads them into a ChartSpace and checks what comes out: the
// look, the axis scales, or the labels, marks and plot rectangle of a finished drawing. Most tests
// go from the series helpers through drawn to draw, which pairs the space with its look and a
// made-up palette. Bubble, stock, combined and multi-level charts need a step between: a function
// turns the space into simpler views, and the test must put what those views cannot hold into the
// drawing inputs before it calls build_chart_drawing. In the drawings y grows downwards.
ChartSpace drawn(const std::string& xml) { return drawn_chart(xml); }

// Each name becomes a cached point whose index is its place in the list, and the list's size goes
// along as the point count.
std::string categories_of(const std::vector<std::string>& names) {
  std::string points;
  for (std::size_t k = 0; k < names.size(); ++k) points += pt(static_cast<int>(k), names[k]);
  return str_ref("S!$A$2", points, std::to_string(names.size()));
}

// The values are the positions counted from 1, so n = 3 gives 1, 2, 3. Tests that look for value
// labels by their text rely on this.
std::string values_of_count(std::size_t n) {
  std::string points;
  for (std::size_t k = 0; k < n; ++k) points += pt(static_cast<int>(k), std::to_string(k + 1));
  return num_ref("S!$B$2", points, std::to_string(n));
}

// A series with as many values as it has categories. The extra XML goes between c:tx and c:cat,
// which is where the chart schema expects a series' data labels, so pass only elements that belong
// there.
std::string named(int idx, std::string_view name, const std::vector<std::string>& cats, std::string_view extra = "") {
  return series("<c:tx>" + str_ref("S!$B$1", pt(0, name)) + "</c:tx>" + std::string(extra) + "<c:cat>" +
                    categories_of(cats) + "</c:cat><c:val>" + values_of_count(cats.size()) + "</c:val>",
                idx);
}

// Three names, so a series made with named over them has the values 1, 2 and 3.
const std::vector<std::string> kRegions = {"North", "South", "East"};

// Reads the look from the same space that will be drawn and adds a palette. Only the first plot
// family is counted, so the space must have one, and further families need a palette of their own.
// Bubble sizes, stock marks, companions and category levels are not filled in here.
ChartDrawingInputs inputs_for(const ChartSpace& space) {
  ChartDrawingInputs in;
  in.look = read_chart_look(space);
  const std::size_t n = space.chart.plot_area.families->front().series.size();
  // One opaque red per series, growing by 0.1: the first series gets 0.1, the second 0.2. The
  // shades differ, so marks could be told apart by colour.
  for (std::size_t k = 0; k < n; ++k) in.palette.series.push_back({0.1 * static_cast<double>(k + 1), 0, 0, 1});
  return in;
}

// A failed build is recorded with its reason and an empty drawing is returned, so the caller
// carries on and its own checks then run on no texts and no marks. ASSERT_TRUE cannot be used
// here, because it returns without a value.
ChartDrawing draw(const ChartSpace& space, double width = 400, double height = 300) {
  auto drawing = build_chart_drawing(space, width, height, inputs_for(space));
  EXPECT_TRUE(drawing) << outcome(drawing);
  return drawing ? std::move(*drawing) : ChartDrawing{};
}

// The 9 is the length of the c:chart opening tag, so the head lands as the first child of c:chart,
// ahead of the plot area, where a title belongs. The part must contain that tag without
// attributes.
std::string with_head(std::string part, std::string_view head) {
  part.insert(part.find("<c:chart>") + 9, head);
  return part;
}

// Takes whole a:p paragraphs, not bare text, so that a caller can pass a paragraph with no run or
// with an empty one.
std::string rich_title(std::string_view paragraphs) {
  return "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/>" + std::string(paragraphs) +
         "</c:rich></c:tx><c:overlay val=\"0\"/></c:title>";
}


// A title element without text asks for an automatic title: the series name when there is one
// series, the fixed words when there are two. Rich text that was emptied is different, since it
// counts as a title removed, and neither wording may come back for it.
TEST(AutomaticTitles, EmptyTitlesShowTheSeriesNameOrTheAutomaticWords) {
  const std::string one = named(0, "Sales", kRegions);
  const std::string two = named(0, "Sales", kRegions) + named(1, "Costs", kRegions);
  const std::string empty = "<c:title><c:overlay val=\"0\"/></c:title>";
  struct Case {
    std::string name, head, series;
    // No value means that the chart must have no title at all.
    std::optional<std::string> title;
  };
  // The first two rows differ only in the autoTitleDeleted flag, and the third drops the title
  // element, so each of those two ways of having no title is tried alone against the same two
  // series.
  const std::vector<Case> cases = {
      {"two series, empty title", empty, two, "Chart Title"},
      {"two series, empty title, automatic title deleted", empty + "<c:autoTitleDeleted val=\"1\"/>", two,
       std::nullopt},
      {"two series, no title element", "", two, std::nullopt},
      {"one series, empty title", empty, one, "Sales"},
      {"emptied rich title, one series", rich_title("<a:p><a:endParaRPr lang=\"en-US\"/></a:p>"), one, std::nullopt},
      {"emptied rich title, two series", rich_title("<a:p><a:r><a:t></a:t></a:r></a:p>"), two, std::nullopt},
      {"rich title", rich_title("<a:p><a:r><a:t>Our year</a:t></a:r></a:p>"), two, "Our year"},
  };
  for (const auto& c : cases) {
    const ChartSpace space = drawn(with_head(chart_part(plot_area(bar_family(c.series) + axes())), c.head));
    const ChartLook look = read_chart_look(space);
    // The missing title is checked twice, in the look and in the drawn texts. The second check
    // guards against a drawing step that puts the automatic words back by itself. It cannot bar
    // the series name in the same way, so for a single series the check on the look is the one
    // that counts.
    if (!c.title) {
      EXPECT_FALSE(look.title) << c.name;
      const ChartDrawing drawing = draw(space);
      for (const auto& t : drawing.texts) EXPECT_NE(t.text, "Chart Title") << c.name;
      continue;
    }
    // Stops the test here on a missing title, because the next line dereferences it.
    ASSERT_TRUE(look.title) << c.name;
    EXPECT_EQ(look.title->lines, std::vector<std::string>{*c.title}) << c.name;
  }
}

TEST(TitleWrapping, LongTitlesBreakAtSpacesWithinTheChart) {
  // The text is 92 bytes long. At size 12 and half the size per byte it measures 92 * 6 = 552,
  // well within a chart 2000 wide.
  const std::string long_title =
      "Quarterly revenue of every region we serve compared with the same quarter of the year before";
  struct Case {
    std::string name;
    double width;
    std::size_t min_lines, max_lines;
  };
  // At width 300 a line may measure 300 - 12 = 288, which is 48 bytes of 6. The words up to
  // "serve" take 42 bytes and the remaining words 49, one too many for a second line, so three
  // lines is the least that can hold the title.
  const std::vector<Case> cases = {
      {"wide chart", 2000, 1, 1},
      {"narrow chart", 300, 3, 8},
  };
  const std::string two = named(0, "Sales", kRegions) + named(1, "Costs", kRegions);
  for (const auto& c : cases) {
    const ChartSpace space = drawn(with_head(chart_part(plot_area(bar_family(two) + axes())),
                                             rich_title("<a:p><a:r><a:t>" + long_title + "</a:t></a:r></a:p>")));
    const ChartDrawing drawing = draw(space, c.width, 300);
    std::vector<const ChartLabel*> lines;
    std::string joined;
    // Title lines are recognised by their style alone, size 12 and bold. If another label took
    // that style, or the default title style changed, this filter would have to change with it.
    for (const auto& t : drawing.texts)
      if (t.size == 12 && t.bold) {
        lines.push_back(&t);
        joined += (joined.empty() ? "" : " ") + t.text;
      }
    // The lines are joined with single spaces, so equality shows that breaks fall only at spaces,
    // that the lines come in reading order and that no word is lost or repeated.
    EXPECT_EQ(joined, long_title) << c.name;
    EXPECT_GE(lines.size(), c.min_lines) << c.name;
    EXPECT_LE(lines.size(), c.max_lines) << c.name;
    // The lower limit of 48 in the width check matters only for charts narrower than 60; here the
    // limits are 1988 and 288.
    for (std::size_t k = 0; k < lines.size(); ++k) {
      // Half the size per byte is the measure without a text engine.
      EXPECT_LE(static_cast<double>(lines[k]->text.size()) * 6, std::max(c.width - 12, 48.0) + 1e-9) << c.name;
      // The first line has no line above it to be compared with.
      if (k) {
        EXPECT_GT(lines[k]->y, lines[k - 1]->y) << c.name;
      }
      // The wrapped title must push the plot down: the last line too has to stand above the plot's
      // top edge.
      EXPECT_LT(lines[k]->y, drawing.plot.y) << c.name;
    }
  }
}

// Pins the order of preference for category labels: level on one line, then level and wrapped
// between words, then turned by 45 degrees. A word is never split to make it fit, which is why the
// last row turns although it has no space to break at.
TEST(CategoryLabels, LevelWhereTheyFitWrappedWhereWordsFitTurnedElse) {
  struct Case {
    std::string name;
    std::vector<std::string> categories;
    double width;
    double rotation;
    std::size_t lines_per_label;
  };
  // The four rows have four categories each, and the chart gets narrower where wrapping or turning
  // is wanted. The widths are tied to the label size and to the room the value axis takes, so a
  // change to either can move a row to another outcome.
  const std::vector<Case> cases = {
      {"short labels stay level", {"North", "South", "East", "West"}, 400, 0, 1},
      {"two words wrap onto two lines", {"North region", "South region", "East region", "West region"}, 250, 0, 2},
      {"three words on up to three lines",
       {"far north coast", "far south coast", "far east coast", "far west coast"}, 170, 0, 3},
      {"a word wider than its band turns", {"Northernmost", "Southernmost", "Easternmost", "Westernmost"}, 180, -45, 1},
  };
  for (const auto& c : cases) {
    const ChartSpace space = drawn(chart_part(plot_area(bar_family(named(0, "Sales", c.categories)) + axes())));
    const ChartDrawing drawing = draw(space, c.width, 300);
    std::vector<const ChartLabel*> labels;
    // Category labels are found by place: under the plot's bottom edge and right of its left edge,
    // which keeps out the value axis labels. The series name is excluded by its text, as it could
    // stand in the same area.
    for (const auto& t : drawing.texts)
      if (t.y > drawing.plot.y + drawing.plot.height && t.x > drawing.plot.x && t.text != "Sales") labels.push_back(&t);
    // Collects the texts in brackets so that a wrong count shows at once how the labels were
    // broken.
    std::string seen;
    for (const ChartLabel* l : labels) seen += "[" + l->text + "]";
    ASSERT_EQ(labels.size(), c.categories.size() * c.lines_per_label) << c.name << " " << seen;
    for (const ChartLabel* l : labels) {
      EXPECT_EQ(l->rotation, c.rotation) << c.name << ": " << l->text;
      // Below the axis, never into the plot, within the chart.
      EXPECT_GT(l->y, drawing.plot.y + drawing.plot.height) << c.name;
      // The 300 is the height passed to draw, so this keeps the labels from running off the
      // bottom.
      EXPECT_LT(l->y, 300) << c.name;
    }
    // This relies on the drawing listing the lines of one category one after another, so that
    // labels 0 and 1 are the first two lines of the first category.
    if (c.lines_per_label > 1) {
      // The lines of one category stand one under the other at its middle.
      EXPECT_DOUBLE_EQ(labels[0]->x, labels[1]->x) << c.name;
      EXPECT_GT(labels[1]->y, labels[0]->y) << c.name;
    }
  }
}

// With 100 categories in a chart 400 wide each band is under 4 wide, too little even for turned
// labels, so some have to be left out.
TEST(CategoryLabels, TurnedLabelsTooManyForTheirBandsAreThinnedSoNoneOverlap) {
  std::vector<std::string> categories;
  for (int k = 0; k < 100; ++k) categories.push_back("Region " + std::to_string(k));
  const ChartSpace space = drawn(chart_part(plot_area(bar_family(named(0, "Sales", categories)) + axes())));
  const ChartDrawing drawing = draw(space, 400, 300);
  std::vector<const ChartLabel*> labels;
  for (const auto& t : drawing.texts)
    if (t.rotation == -45 && t.y > drawing.plot.y + drawing.plot.height) labels.push_back(&t);
  // At least three labels are required, so the spacing loop compares two pairs or more and cannot
  // pass on an empty list.
  ASSERT_GT(labels.size(), 2u);
  EXPECT_LT(labels.size(), categories.size());
  // Thinning must keep the first category and drop later ones.
  EXPECT_EQ(labels.front()->text, "Region 0");
  // Labels turned by 45 degrees run parallel, so the distance between two of them is their
  // horizontal distance divided by the square root of 2. At size 10, for example, a line is 12
  // high and neighbours must be about 17 apart along the axis.
  for (std::size_t k = 1; k < labels.size(); ++k) {
    // Neighbours stand at least a line apart across their slant.
    const double across = (labels[k]->x - labels[k - 1]->x) / std::numbers::sqrt2;
    EXPECT_GE(across, labels[k]->size * 1.2 - 1e-9) << labels[k]->text;
  }
}

// The values add up to 100, so the percentages equal the values and the thin slice is labelled 4%.
// Slices run clockwise from the top, which puts that slice over the last 14.4 degrees, just left
// of the top. Its outside label therefore competes for room above the pie.
TEST(PieLabels, BestFitLabelsStandInsideWhereTheyFitAndOutsideWithRoomWhereTheyDoNot) {
  // Values 37, 59 and 4: the thin slice's label cannot stand inside it.
  const std::string values = num_ref("S!$B$2", pt(0, "37") + pt(1, "59") + pt(2, "4"), "3");
  // Only the category name and the percentage are switched on. The checks below expect them as two
  // separate texts, such as "Neutral" and "4%".
  const std::string labels =
      "<c:dLbls><c:showLegendKey val=\"0\"/><c:showVal val=\"0\"/><c:showCatName val=\"1\"/>"
      "<c:showSerName val=\"0\"/><c:showPercent val=\"1\"/><c:showBubbleSize val=\"0\"/></c:dLbls>";
  const std::string pie = "<c:pieChart><c:varyColors val=\"1\"/>" +
                          series("<c:tx>" + str_ref("S!$B$1", pt(0, "Poll")) + "</c:tx>" + labels + "<c:cat>" +
                                     categories_of({"Approve", "Disapprove", "Neutral"}) + "</c:cat><c:val>" + values +
                                     "</c:val>",
                                 0) +
                          "<c:firstSliceAng val=\"0\"/></c:pieChart>";
  const ChartSpace space = drawn(chart_part(plot_area(pie)));
  const ChartDrawing drawing = draw(space, 400, 300);
  const PlotRect& p = drawing.plot;
  // The pie is taken as the largest circle centred in the plot rectangle, so the radius is half
  // the shorter side. A label counts as inside when its anchor is nearer to the centre than that.
  const double cx = p.x + p.width / 2, cy = p.y + p.height / 2, r = std::min(p.width, p.height) / 2;
  std::map<std::string, double> distance;
  for (const auto& t : drawing.texts)
    if (t.text == "Approve" || t.text == "Disapprove" || t.text == "Neutral")
      distance[t.text] = std::hypot(t.x - cx, t.y - cy);
  // All three names must have been found first, because reading a missing key of the map would
  // quietly give a distance of 0, which would pass as inside.
  ASSERT_EQ(distance.size(), 3u);
  EXPECT_LT(distance["Approve"], r);
  EXPECT_LT(distance["Disapprove"], r);
  EXPECT_GT(distance["Neutral"], r);
  // The pie gave the outside label room: it stands within the plot the
  // pie has without labels, and the labelled pie is smaller.
  std::string unlabelled = pie;
  // Cuts the label XML out of the same pie string, so the two charts differ in nothing else. The
  // text in labels must still appear in pie exactly as it was put in.
  unlabelled.erase(unlabelled.find(labels), labels.size());
  const ChartDrawing bare = draw(drawn(chart_part(plot_area(unlabelled))), 400, 300);
  EXPECT_LT(p.height, bare.plot.height);
  // The top of a text is taken as its y less 0.8 of its size. It is compared with the top of the
  // unlabelled pie's plot, so the label must use room given up by the pie and not room above it.
  for (const auto& t : drawing.texts)
    if (t.text == "Neutral" || t.text == "4%") {
      // Within a point: the smaller pie moves its label in by a little
      // less than it shrank.
      EXPECT_GE(t.y - t.size * 0.8, bare.plot.y - 1) << t.text;
    }
}

// A double carries up to 17 digits, and General must round to 15 before it writes them. That hides
// the rounding error of 0.1 + 0.2, and it turns 123456789012345678 into 123456789012346 followed
// by three zeros. Small numbers such as 1e-7 are written out without an exponent.
TEST(GeneralNumbers, AtMostFifteenSignificantDigits) {
  struct Case {
    double value;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {0.60000000000000009, "0.6"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.5, "2.5"},
      {-1234567.25, "-1234567.25"},
      {1e-7, "0.0000001"},
      {-0.0, "0"},
      {123456789012345678.0, "123456789012346000"},
  };
  for (const auto& c : cases) {
    auto text = format_number_with_code("General", c.value);
    ASSERT_TRUE(text) << c.value;
    EXPECT_EQ(*text, c.shown) << c.value;
    // The second check builds its expected text by putting "Total " in front of the number, which
    // would place a minus sign after the word, so negative values skip it. Negative zero is not
    // less than zero, so it goes on and must give "Total 0".
    if (c.value < 0) continue;
    auto within = format_number_with_code("\"Total \"General", c.value);
    ASSERT_TRUE(within) << c.value;
    EXPECT_EQ(*within, "Total " + c.shown) << c.value;
  }
}

// Label text is settled property by property over three layers: family, series, point. An inner
// layer that states only a size keeps the weight of the layer outside it, so every size below is
// expected in bold though only the family asks for bold.
TEST(DataLabelText, TheFamilysLabelTextUnlessTheSeriesOrPointSaysOtherwise) {
  // Wraps run properties in the default paragraph of a c:txPr. The sz attribute counts hundredths
  // of a point, so 1400 is expected as 14.
  const auto txpr = [](std::string_view run) {
    return "<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr>" + std::string(run) +
           "</a:pPr><a:endParaRPr lang=\"en-US\"/></a:p></c:txPr>";
  };
  const std::string show = "<c:showLegendKey val=\"0\"/><c:showVal val=\"1\"/><c:showCatName val=\"0\"/>"
                           "<c:showSerName val=\"0\"/><c:showPercent val=\"0\"/><c:showBubbleSize val=\"0\"/>";
  const std::string family_labels = "<c:dLbls>" + txpr("<a:defRPr sz=\"1400\" b=\"1\"/>") + show + "</c:dLbls>";
  // The entry for point 2 comes before the series' own text and flags, since the schema puts
  // single c:dLbl elements first.
  const std::string own_labels = "<c:dLbls><c:dLbl><c:idx val=\"2\"/>" + txpr("<a:defRPr sz=\"800\"/>") + show +
                                 "</c:dLbl>" + txpr("<a:defRPr sz=\"1100\"/>") + show + "</c:dLbls>";
  const std::string first = named(0, "Sales", kRegions);
  const std::string second = named(1, "Costs", kRegions, own_labels);
  const ChartSpace space = drawn(chart_part(plot_area(bar_family(first + second, family_labels) + axes())));
  const ChartLook look = read_chart_look(space);
  ASSERT_EQ(look.series.size(), 2u);
  struct Case {
    std::size_t series;
    std::uint32_t point;
    double size;
    bool bold;
  };
  // The row for point 2 of the first series makes sure that the second series' entry for the same
  // point index does not reach it.
  const std::vector<Case> cases = {
      {0, 0, 14, true}, {0, 2, 14, true},   // the family's text
      {1, 0, 11, true}, {1, 1, 11, true},   // the series' own size over the family's weight
      {1, 2, 8, true},                      // the point's own
  };
  // Looks a style up in two steps: the point's own entry if the map has one, otherwise the series'
  // label text, which must be set because it is dereferenced.
  for (const auto& c : cases) {
    const SeriesLook& s = look.series[c.series];
    const auto point = s.point_label_text.find(c.point);
    const ChartTextStyle& style = point != s.point_label_text.end() ? point->second : *s.label_text;
    EXPECT_EQ(style.size, c.size) << c.series << "/" << c.point;
    EXPECT_EQ(style.bold, c.bold) << c.series << "/" << c.point;
  }
  // The drawing's value labels take those sizes: 1, 2, 3 of the first series
  // at 14, the second's at 11, 11 and 8.
  const ChartDrawing drawing = draw(space);
  std::vector<double> sizes;
  // The value axis may show the same digits, so only texts right of the plot's left edge and above
  // its bottom edge are taken. What remains are the labels at the bars.
  for (const auto& t : drawing.texts)
    if (t.text == "1" || t.text == "2" || t.text == "3")
      if (t.y < drawing.plot.y + drawing.plot.height && t.x > drawing.plot.x) sizes.push_back(t.size);
  // Sorting makes the check independent of the order in which series and points are drawn.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<double>{8, 11, 11, 14, 14, 14}));
}

// Without a stated turn the title reads upwards at -90 degrees. An explicit rot of 0 must be told
// apart from a missing rot, which is what the first two rows do.
TEST(AxisTitles, AVerticalAxisTitleTurnsUnlessItsBodySaysLevel) {
  // The body is a run of attributes glued directly to a:bodyPr, so it must be empty or begin with
  // a space.
  const auto title = [](std::string_view body) {
    return "<c:title><c:tx><c:rich><a:bodyPr" + std::string(body) +
           "/><a:lstStyle/><a:p><a:r><a:t>Revenue</a:t></a:r></a:p></c:rich></c:tx><c:overlay val=\"0\"/></c:title>";
  };
  struct Case {
    std::string name, body;
    double rotation;
  };
  // The rot attribute counts 60000ths of a degree, so 5400000 / 60000 = 90.
  const std::vector<Case> cases = {
      {"no turn stated", "", -90},
      {"level", " rot=\"0\" vert=\"horz\"", 0},
      {"turned down", " rot=\"5400000\"", 90},
  };
  for (const auto& c : cases) {
    const std::string part = chart_part(plot_area(bar_family(named(0, "Sales", kRegions)) +
                                                  axes("", title(c.body))));
    const ChartSpace space = drawn(part);
    const ChartDrawing drawing = draw(space);
    const ChartLabel* label = nullptr;
    // Keeps a pointer into drawing.texts, which stays valid because the drawing is not changed
    // while it is in use.
    for (const auto& t : drawing.texts)
      if (t.text == "Revenue") label = &t;
    ASSERT_NE(label, nullptr) << c.name;
    EXPECT_EQ(label->rotation, c.rotation) << c.name;
    // Left of the plot, the plot keeping the room it takes.
    EXPECT_LT(label->x, drawing.plot.x) << c.name;
  }
}

// A map is accepted only when the twelve names are all present and each points to a theme slot;
// otherwise the result is empty and no part of it is used.
TEST(ChartColourMap, AClrMapOvrMapsEveryNameToItsSlot) {
  // Swaps dark with light and accent1 with accent6 on purpose, so a reader that ignored the
  // attributes and returned the usual map would fail.
  const std::string all = "bg1=\"dk1\" tx1=\"lt1\" bg2=\"dk2\" tx2=\"lt2\" accent1=\"accent6\" accent2=\"accent5\" "
                          "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent2\" accent6=\"accent1\" "
                          "hlink=\"hlink\" folHlink=\"folHlink\"";
  struct Case {
    std::string name, xml;
    bool read;
  };
  // The second row cuts the string at " folHlink"; the leading space makes the search find the
  // attribute and not its value. The fourth replaces the five characters of "dk1" with its quotes
  // by "tx1", which is a name that gets mapped and not a slot it can be mapped to.
  const std::vector<Case> cases = {
      {"all twelve", "<c:clrMapOvr " + all + "/>", true},
      {"one missing", "<c:clrMapOvr " + all.substr(0, all.find(" folHlink")) + "/>", false},
      {"a name that is no slot", "<c:clrMapOvr " + std::string(all).replace(all.find("\"dk1\""), 5, "\"tx1\"") + "/>",
       false},
      {"another element", "<c:style val=\"2\"/>", false},
  };
  for (const auto& c : cases) {
    const auto map = read_color_map_override(c.xml);
    ASSERT_EQ(map.has_value(), c.read) << c.name;
    // The rejected rows end here, as there is no map to look into.
    if (!map) continue;
    using S = kavlo::dml::ThemeColorSlot;
    // The array is indexed by the mapped name in the order bg1, tx1, bg2, tx2, accent1 to accent6,
    // hlink, folHlink. So accent1 is at 4 and accent6 at 9.
    EXPECT_EQ(map->slots[0], S::Dk1) << c.name;      // bg1
    EXPECT_EQ(map->slots[1], S::Lt1) << c.name;      // tx1
    EXPECT_EQ(map->slots[4], S::Accent6) << c.name;  // accent1
    EXPECT_EQ(map->slots[9], S::Accent1) << c.name;  // accent6
  }
}

// An override replaces whole schemes, and those it leaves out come from the base theme. The
// accent1 colour and the minor font are the two probes: AAAAAA and "Base Minor" mark the base, so
// each result shows which side a scheme came from.
TEST(ChartThemeOverride, TheOverridesSchemesReplaceTheBaseThemes) {
  const std::string a = "xmlns:a=\"" + kA + "\"";
  // Only accent1 varies; the other eleven colours are there because a full colour scheme has
  // twelve.
  const auto scheme = [](std::string_view accent1) {
    return "<a:clrScheme name=\"S\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/>"
           "</a:lt1><a:dk2><a:srgbClr val=\"111111\"/></a:dk2><a:lt2><a:srgbClr val=\"EEEEEE\"/></a:lt2>"
           "<a:accent1><a:srgbClr val=\"" + std::string(accent1) + "\"/></a:accent1>"
           "<a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2><a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3>"
           "<a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4><a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5>"
           "<a:accent6><a:srgbClr val=\"F79646\"/></a:accent6><a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink>"
           "<a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink></a:clrScheme>";
  };
  const auto fonts = [](std::string_view minor) {
    return "<a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"Major\"/><a:ea typeface=\"\"/>"
           "<a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"" + std::string(minor) +
           "\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont></a:fontScheme>";
  };
  const std::string formats =
      "<a:fmtScheme name=\"M\"><a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
      "</a:fillStyleLst><a:lnStyleLst><a:ln w=\"9525\"/></a:lnStyleLst><a:effectStyleLst><a:effectStyle>"
      "<a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/>"
      "</a:solidFill></a:bgFillStyleLst></a:fmtScheme>";
  auto base = kavlo::dml::theme::read_theme_part("<a:theme " + a + " name=\"B\"><a:themeElements>" + scheme("AAAAAA") +
                                                 fonts("Base Minor") + formats + "</a:themeElements></a:theme>");
  // The base must have been read before the loop, which passes its address to each call.
  ASSERT_TRUE(base);
  struct Case {
    std::string name, override_xml;
    std::optional<std::string> accent1, minor;
  };
  // With colours only, accent1 changes to 4F81BD while the font stays "Base Minor". An override
  // without any scheme, a different root element and broken XML all give no theme.
  const std::vector<Case> cases = {
      {"all three schemes", "<a:themeOverride " + a + ">" + scheme("4F81BD") + fonts("Own Minor") + formats +
                                "</a:themeOverride>",
       "4F81BD", "Own Minor"},
      {"colours only", "<a:themeOverride " + a + ">" + scheme("4F81BD") + "</a:themeOverride>", "4F81BD",
       "Base Minor"},
      {"another prefix", "<t:themeOverride xmlns:t=\"" + kA + "\">" + [&] {
         // Renames the prefix throughout the scheme, as elements must be matched by namespace and
         // not by the letter a. The search resumes at the place just replaced, where "t:" no
         // longer matches, so the loop moves on and ends.
         std::string s = scheme("123456");
         for (std::size_t at = 0; (at = s.find("a:", at)) != std::string::npos;) s.replace(at, 2, "t:");
         return s;
       }() + "</t:themeOverride>",
       "123456", "Base Minor"},
      {"empty override", "<a:themeOverride " + a + "/>", std::nullopt, std::nullopt},
      {"not an override", "<a:theme " + a + "/>", std::nullopt, std::nullopt},
      {"unreadable", "<a:themeOverride " + a + "><a:clrScheme", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto theme = read_theme_override(c.override_xml, &*base);
    ASSERT_EQ(theme.has_value(), c.accent1.has_value()) << c.name;
    if (!theme) continue;
    // Slots follow the order dk1, lt1, dk2, lt2, accent1, so index 4 is accent1. The pointer is
    // null if the slot holds some other kind of colour.
    const auto* rgb = std::get_if<kavlo::dml::RgbColor>(&theme->elements.color_scheme.slots[4].color.value);
    ASSERT_NE(rgb, nullptr) << c.name;
    // Six hex digits and the terminator need 7 characters, so 8 are enough.
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", rgb->rgb.red, rgb->rgb.green, rgb->rgb.blue);
    EXPECT_EQ(hex, *c.accent1) << c.name;
    EXPECT_EQ(theme->elements.font_scheme.minor.latin.typeface, *c.minor) << c.name;
  }
}

}  // namespace chart_author_view_test

namespace chart_author_view_test {

// Both axes of a scatter chart are value axes, so the x axis has to choose its range from the data
// and cannot just number the points.
TEST(ScatterAxes, TheXAxisScalesAsAValueAxisDoes) {
  // The y values are 1, 2, 3 and so on whatever the x values are. Writing x with %g keeps six
  // significant digits, which is exact for the numbers used here. Axis 1 stands at the bottom and
  // axis 2 at the left, each crossing the other.
  const auto xy = [](const std::vector<double>& xs) {
    std::string xp, yp;
    for (std::size_t k = 0; k < xs.size(); ++k) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", xs[k]);
      xp += pt(static_cast<int>(k), text);
      yp += pt(static_cast<int>(k), std::to_string(k + 1));
    }
    const std::string n = std::to_string(xs.size());
    return "<c:scatterChart><c:scatterStyle val=\"marker\"/>" +
           series("<c:xVal>" + num_ref("S!$A$2", xp, n) + "</c:xVal><c:yVal>" + num_ref("S!$B$2", yp, n) +
                  "</c:yVal>") +
           "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:scatterChart>"
           "<c:valAx><c:axId val=\"1\"/><c:scaling/><c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:valAx>"
           "<c:valAx><c:axId val=\"2\"/><c:scaling/><c:axPos val=\"l\"/><c:crossAx val=\"1\"/></c:valAx>";
  };
  // The minimum is given as a range and the maximum only as a lower limit, so the test fixes the
  // rule and not the exact step of the scale.
  struct Case {
    std::string name;
    std::vector<double> xs;
    double low_at_least, low_at_most, high_at_least;
  };
  // Equal bounds demand an exact minimum, as with 1, 3, 8, which must start at 0. For 100, 104,
  // 110 the span is small against the values, so the axis has to start between 90 and 100. For -8
  // to 8 the minimum must lie truly below -8.
  const std::vector<Case> cases = {
      {"from zero", {0, 2, 4, 8}, 0, 0, 8},
      {"small positives start at zero", {1, 3, 8}, 0, 0, 8},
      {"values high above zero keep their range", {100, 104, 110}, 90, 100, 110},
      {"negatives take room below", {-8, 0, 8}, -10, -8.4, 8},
  };
  for (const auto& c : cases) {
    const ChartSpace space = drawn(chart_part(plot_area(xy(c.xs))));
    const ChartLook look = read_chart_look(space);
    const PlotFamily& family = space.chart.plot_area.families->front();
    auto scales = scale_family_axes(family, space.chart.plot_area.axes, DisplayBlanksAs::Gap, &look);
    ASSERT_TRUE(scales) << c.name << ": " << outcome(scales);
    ASSERT_TRUE(scales->primary) << c.name;
    // In the third row y runs only from 1 to 3, so a minimum of 90 or more can come only from the
    // x values: primary holds the x scale here.
    EXPECT_GE(scales->primary->minimum, c.low_at_least) << c.name;
    EXPECT_LE(scales->primary->minimum, c.low_at_most) << c.name;
    EXPECT_GE(scales->primary->maximum, c.high_at_least) << c.name;
  }
}

}  // namespace chart_author_view_test

namespace chart_author_view_test {

// On a month axis a month without data is no missing point, so it must not break the line in the
// way a blank value can.
TEST(DateAxes, ALineRunsOnOverTheUnitsThatHoldNoDate) {
  struct Case {
    std::string name, dates;
    std::size_t lines;
  };
  // Both rows contain 44927 and 44986. The second also has 44958 between them, while the first
  // leaves that month empty and goes on to 45017.
  const std::vector<Case> cases = {
      {"a month without a date", pt(0, "44927") + pt(1, "44986") + pt(2, "45017"), 1},
      {"consecutive months", pt(0, "44927") + pt(1, "44958") + pt(2, "44986"), 1},
  };
  for (const auto& c : cases) {
    const std::string s = series("<c:cat><c:numRef><c:f>S!$A$2:$A$4</c:f><c:numCache><c:formatCode>mmm</c:formatCode>"
                                 "<c:ptCount val=\"3\"/>" + c.dates + "</c:numCache></c:numRef></c:cat><c:val>" +
                                 num_ref("S!$B$2:$B$4", pt(0, "4") + pt(1, "2") + pt(2, "3"), "3") + "</c:val>");
    const ChartSpace space = drawn(chart_part(plot_area(
        "<c:lineChart><c:grouping val=\"standard\"/>" + s + "<c:marker val=\"1\"/><c:axId val=\"1\"/><c:axId val=\"2\"/>"
        "</c:lineChart><c:dateAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
        "<c:delete val=\"0\"/><c:axPos val=\"b\"/><c:crossAx val=\"2\"/><c:baseTimeUnit val=\"months\"/></c:dateAx>"
        "<c:valAx><c:axId val=\"2\"/><c:scaling/><c:axPos val=\"l\"/><c:crossAx val=\"1\"/></c:valAx>")));
    // The result is empty when there is no timeline to lay out, and the chart is then drawn as
    // read. The reference picks one of the two spaces, so both have to stay alive until the
    // drawing is made.
    const auto timeline = on_date_timeline(space, read_chart_look(space));
    const ChartSpace& placed = timeline ? *timeline : space;
    const ChartDrawing drawing = draw(placed);
    std::size_t lines = 0, corners = 0;
    // A mark with a stroke and no fill is taken for a series line. The segment count is kept from
    // the last one found, which is enough because exactly one is expected.
    for (const auto& m : drawing.marks)
      if (m.stroke && !m.fill) {
        ++lines;
        corners = m.segments.size();
      }
    EXPECT_EQ(lines, c.lines) << c.name;
    // Three segments for three dates: the empty month adds no corner, and a line broken there
    // would show as a second mark or a shorter one.
    EXPECT_EQ(corners, 3u) << c.name;
  }
}

}  // namespace chart_author_view_test

namespace chart_author_view_test {

// When x values are text or missing, each point stands at its index plus 1.
TEST(ScatterPositions, TextXValuesStandForThePointsPositions) {
  const std::string y = "<c:yVal>" + num_ref("S!$B$2:$B$4", pt(0, "4") + pt(1, "2") + pt(2, "3"), "3") + "</c:yVal>";
  struct Case {
    std::string name, x;
    std::vector<double> positions;
  };
  // In the second row the points have indexes 0 and 2, giving 1 and 3. The gap stays open, so
  // "Wed" keeps its place and is not moved up to 2. With no x values at all the positions follow
  // the three y values.
  const std::vector<Case> cases = {
      {"text", "<c:xVal>" + str_ref("S!$A$2:$A$4", pt(0, "Mon") + pt(1, "Tue") + pt(2, "Wed"), "3") + "</c:xVal>",
       {1, 2, 3}},
      {"text with a gap", "<c:xVal>" + str_ref("S!$A$2:$A$5", pt(0, "Mon") + pt(2, "Wed"), "3") + "</c:xVal>", {1, 3}},
      {"no x values", "", {1, 2, 3}},
  };
  for (const auto& c : cases) {
    const std::string part = chart_part(plot_area(
        "<c:scatterChart><c:scatterStyle val=\"marker\"/>" + series(c.x + y) +
        "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:scatterChart>"
        "<c:valAx><c:axId val=\"1\"/><c:scaling/><c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:valAx>"
        "<c:valAx><c:axId val=\"2\"/><c:scaling/><c:axPos val=\"l\"/><c:crossAx val=\"1\"/></c:valAx>"));
    // Read for editing such a chart is refused; read for drawing it is drawn.
    EXPECT_FALSE(read_chart_space(part)) << c.name;
    // The reading mode decides whether such a chart is accepted, so this call must name Drawing;
    // the default mode has just refused the same part.
    auto space = read_chart_space(part, ChartReadMode::Drawing);
    ASSERT_TRUE(space) << c.name << ": " << outcome(space);
    const auto placed = with_scatter_positions(*space);
    ASSERT_TRUE(placed) << c.name;
    // After placement the source holds a NumberReference even where text was read. If it were
    // still text, std::get would throw and fail the test.
    const auto& x = std::get<NumberReference>(placed->chart.plot_area.families->front().series[0].category_source->reference);
    EXPECT_EQ(x.values, c.positions) << c.name;
    const ChartDrawing drawing = draw(*placed);
    EXPECT_FALSE(drawing.marks.empty()) << c.name;
    // A chart with numeric x values is its own placement.
    EXPECT_FALSE(with_scatter_positions(*placed)) << c.name;
  }
}

}  // namespace chart_author_view_test

namespace chart_author_view_test {

// Size values 1 and 4 separate the two readings. By area the diameter grows with the square root,
// so the ratio is 2; by width it grows with the value, so it is 4.
TEST(BubbleCharts, BubblesAreSizedByAreaOrWidthAtTheirScale) {
  const auto bubble_part = [](std::string_view family_extra) {
    const std::string x = "<c:xVal>" + num_ref("S!$A$2:$A$3", pt(0, "1") + pt(1, "2")) + "</c:xVal>";
    const std::string y = "<c:yVal>" + num_ref("S!$B$2:$B$3", pt(0, "3") + pt(1, "4")) + "</c:yVal>";
    const std::string sizes = "<c:bubbleSize>" + num_ref("S!$C$2:$C$3", pt(0, "1") + pt(1, "4")) + "</c:bubbleSize>";
    return chart_part(plot_area(
        "<c:bubbleChart><c:varyColors val=\"0\"/>" + series(x + y + sizes + "<c:bubble3D val=\"0\"/>") +
        std::string(family_extra) + "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:bubbleChart>"
        "<c:valAx><c:axId val=\"1\"/><c:scaling/><c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:valAx>"
        "<c:valAx><c:axId val=\"2\"/><c:scaling/><c:axPos val=\"l\"/><c:crossAx val=\"1\"/></c:valAx>"));
  };
  struct Case {
    std::string name, extra;
    double scale;
    double ratio;  // the larger bubble's diameter over the smaller's
  };
  // The second row changes scale and meaning together. The ratio checks the meaning alone, because
  // the scale cancels out of it, and the absolute width checks the scale.
  const std::vector<Case> cases = {
      {"by area", "", 100, 2},
      {"by width at half scale", "<c:bubbleScale val=\"50\"/><c:sizeRepresents val=\"w\"/>", 50, 4},
  };
  for (const auto& c : cases) {
    const ChartSpace space = drawn(bubble_part(c.extra));
    // The view is a plain scatter chart that cannot carry sizes, so they come back through this
    // second argument, one map per series keyed by point index.
    BubbleLook bubbles;
    const auto view = bubble_chart_view(space, bubbles);
    ASSERT_TRUE(view) << c.name;
    EXPECT_EQ(view->chart.plot_area.families->front().kind, PlotFamilyKind::Scatter) << c.name;
    ASSERT_EQ(bubbles.sizes.size(), 1u) << c.name;
    EXPECT_EQ(bubbles.sizes[0], (std::map<std::uint32_t, double>{{0, 1}, {1, 4}})) << c.name;
    EXPECT_EQ(bubbles.scale, c.scale) << c.name;
    ChartDrawingInputs in = inputs_for(*view);
    // The look read from the view knows nothing of the bubbles. Without this assignment the points
    // would be drawn as an ordinary scatter chart.
    in.look.bubbles = bubbles;
    auto drawing = build_chart_drawing(*view, 400, 300, in);
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    // Two points must give two marks and nothing else, because the widths below are taken by
    // index.
    ASSERT_EQ(drawing->marks.size(), 2u) << c.name;
    // Measures a path from the end points of its segments. A cubic ends at its third point, the
    // other kinds at their first, and a closing segment is skipped. Control points are left out as
    // they may lie off the curve, so the path needs end points at its far left and far right.
    const auto width = [](const ChartPath& p) {
      double lo = 1e9, hi = -1e9;
      for (const auto& s : p.segments) {
        if (s.kind == SegmentKind::ClosePath) continue;
        const auto& q = s.kind == SegmentKind::Cubic ? s.points[2] : s.points[0];
        lo = std::min(lo, q.x), hi = std::max(hi, q.x);
      }
      return hi - lo;
    };
    // The larger bubble first, beneath; a quarter of the plot's shorter
    // side at full scale.
    const double large = width(drawing->marks[0]), small = width(drawing->marks[1]);
    EXPECT_NEAR(large / small, c.ratio, 1e-6) << c.name;
    EXPECT_NEAR(large, std::min(drawing->plot.width, drawing->plot.height) * 0.25 * c.scale / 100, 1e-6) << c.name;
  }
  // Any other plot area has no bubble view.
  BubbleLook none;
  EXPECT_FALSE(bubble_chart_view(drawn(chart_part()), none));
}

}  // namespace chart_author_view_test

namespace chart_author_view_test {

TEST(StockCharts, HighLowLinesAndUpDownBarsAtEachCategory) {
  // k is the series index, a the value for Monday and b the value for Tuesday. The order of the
  // four series gives them their roles, since the bars run from the first series to the last.
  const auto ser = [](int k, std::string_view name, std::string_view a, std::string_view b) {
    return series("<c:tx>" + str_ref("S!$B$1", pt(0, name)) + "</c:tx><c:cat>" + categories_of({"Mon", "Tue"}) +
                      "</c:cat><c:val>" + num_ref("S!$B$2:$B$3", pt(0, a) + pt(1, b)) + "</c:val>",
                  k);
  };
  // Open, high, low, close: Monday rises from 10 to 12, Tuesday falls from
  // 12 to 9.
  const std::string all = ser(0, "Open", "10", "12") + ser(1, "High", "14", "13") + ser(2, "Low", "9", "8") +
                          ser(3, "Close", "12", "9");
  struct Case {
    std::string name, extra;
    std::size_t lines, bars;
  };
  const std::vector<Case> cases = {
      {"lines and bars", "<c:hiLowLines/><c:upDownBars><c:gapWidth val=\"150\"/><c:upBars/><c:downBars/></c:upDownBars>",
       2, 2},
      {"lines alone", "<c:hiLowLines/>", 2, 0},
  };
  for (const auto& c : cases) {
    const ChartSpace space = drawn(chart_part(plot_area("<c:stockChart>" + all + c.extra +
                                                        "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:stockChart>" +
                                                        axes())));
    // As with bubbles, the view is a simpler chart, here a line chart, and the lines and bars come
    // back beside it. They must be set on the look before drawing.
    StockLook stock;
    const auto view = stock_chart_view(space, stock);
    ASSERT_TRUE(view) << c.name;
    EXPECT_EQ(view->chart.plot_area.families->front().kind, PlotFamilyKind::Line) << c.name;
    ChartDrawingInputs in = inputs_for(*view);
    in.look.stock = stock;
    auto drawing = build_chart_drawing(*view, 400, 300, in);
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    std::size_t lines = 0;
    std::vector<std::optional<ChartColor>> fills;
    // Marks are sorted by shape: a high-low line has two segments and no fill, a bar is a stroked
    // rectangle of five segments.
    for (const auto& m : drawing->marks) {
      if (!m.fill && m.stroke && m.segments.size() == 2) ++lines;
      if (m.segments.size() == 5 && m.stroke) fills.push_back(m.fill);
    }
    // With two categories a series line would also have two segments, so it would be counted here
    // too. The exact count of 2 shows that only the high-low lines are drawn.
    EXPECT_EQ(lines, c.lines) << c.name;
    ASSERT_EQ(fills.size(), c.bars) << c.name;
    // The bars come in category order. The upBars and downBars elements are empty, so white for a
    // rise and black for a fall are the defaults.
    if (c.bars) {
      EXPECT_EQ(fills[0], (ChartColor{1, 1, 1, 1})) << c.name;  // Monday rose
      EXPECT_EQ(fills[1], (ChartColor{0, 0, 0, 1})) << c.name;  // Tuesday fell
    }
    // No series line joins the days.
    for (const auto& m : drawing->marks) EXPECT_FALSE(!m.fill && m.segments.size() > 2) << c.name;
  }
}

}  // namespace chart_author_view_test

namespace chart_author_view_test {

TEST(Combinations, EachFamilyIsDrawnOnItsAxesTheSecondaryOnTheFarSide) {
  // The bars reach only 3 and always use axes 1 and 2, so a larger number on that scale must come
  // from the line.
  const std::string bars = "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>" +
                           named(0, "Sales", kRegions) + "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>";
  // The axis ids decide whether the line shares the bars' axes or uses its own pair.
  const auto line = [](std::string_view ids, std::string_view values) {
    return "<c:lineChart><c:grouping val=\"standard\"/>" +
           series("<c:tx>" + str_ref("S!$C$1", pt(0, "Share")) + "</c:tx><c:cat>" + categories_of(kRegions) +
                      "</c:cat><c:val>" + num_ref("S!$C$2:$C$4", std::string(values), "3") + "</c:val>",
                  1) +
           "<c:marker val=\"0\"/>" + std::string(ids) + "</c:lineChart>";
  };
  // A second pair of axes: the category axis is deleted, so only the value axis shows, and it
  // stands at the right, crossing at the maximum.
  const std::string secondary =
      "<c:catAx><c:axId val=\"3\"/><c:scaling/><c:delete val=\"1\"/><c:axPos val=\"b\"/><c:crossAx val=\"4\"/>"
      "</c:catAx><c:valAx><c:axId val=\"4\"/><c:scaling/><c:delete val=\"0\"/><c:axPos val=\"r\"/>"
      "<c:crossAx val=\"3\"/><c:crosses val=\"max\"/></c:valAx>";
  // second_axes counts the axes kept in the line's view. It is 2 in both rows although the second
  // plot has four, because a view keeps only the axes its family uses.
  struct Case {
    std::string name, plot;
    std::size_t second_axes;
    bool labels_right;
  };
  const std::vector<Case> cases = {
      {"shared axes", bars + line("<c:axId val=\"1\"/><c:axId val=\"2\"/>", pt(0, "9") + pt(1, "6") + pt(2, "7")) +
                          axes(),
       2, false},
      {"secondary value axis",
       bars + line("<c:axId val=\"3\"/><c:axId val=\"4\"/>", pt(0, "300") + pt(1, "600") + pt(2, "700")) + axes() +
           secondary,
       2, true},
  };
  for (const auto& c : cases) {
    const ChartSpace space = drawn(chart_part(plot_area(c.plot)));
    const auto views = combination_views(space);
    ASSERT_EQ(views.size(), 2u) << c.name;
    EXPECT_EQ(views[0].chart.plot_area.families->front().kind, PlotFamilyKind::Bar) << c.name;
    EXPECT_EQ(views[1].chart.plot_area.families->front().kind, PlotFamilyKind::Line) << c.name;
    EXPECT_EQ(views[1].chart.plot_area.axes.size(), c.second_axes) << c.name;
    // The first view leads the drawing, and the other goes in as a companion with its own look and
    // palette. The palette from inputs_for covers the bars only.
    ChartDrawingInputs in = inputs_for(views[0]);
    ChartCompanion companion{views[1], read_chart_look(views[1]), {}};
    // A green that no bar can have, as their palette is red. It is how the line is found among the
    // marks.
    companion.palette.series = {{0, 0.5, 0, 1}};
    in.companions.push_back(companion);
    auto drawing = build_chart_drawing(views[0], 400, 300, in);
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    std::size_t lines = 0;
    for (const auto& m : drawing->marks)
      if (!m.fill && m.stroke == ChartColor{0, 0.5, 0, 1}) ++lines;
    EXPECT_EQ(lines, 1u) << c.name;
    // The shared value axis reaches the line's 9; the secondary one labels
    // 700 right of the plot.
    const ChartLabel* top = nullptr;
    // The scale may end at the highest value or one step above it, so either label will do: 9 or
    // 10 on the shared axis, 700 or 800 on the secondary one.
    for (const auto& t : drawing->texts)
      if (t.text == (c.labels_right ? "700" : "9") || t.text == (c.labels_right ? "800" : "10")) top = &t;
    ASSERT_NE(top, nullptr) << c.name;
    // Compares both ways: the label must be right of the plot for the secondary axis and must not
    // be there for the shared one.
    EXPECT_EQ(top->x > drawing->plot.x + drawing->plot.width, c.labels_right) << c.name;
  }
  // One family is no combination.
  EXPECT_TRUE(combination_views(drawn(chart_part())).empty());
}

}  // namespace chart_author_view_test

namespace chart_author_view_test {

TEST(MultiLevelCategories, OuterLevelsStandInRowsBelowTheirCategories) {
  // Takes each point with its index, because an outer level has points only where a new group
  // starts.
  const auto lvl = [](const std::vector<std::pair<int, std::string>>& points) {
    std::string out = "<c:lvl>";
    for (const auto& [i, t] : points) out += pt(i, t);
    return out + "</c:lvl>";
  };
  // The innermost level is written first. The outer one has points at 0 and 2 only, so 2023 covers
  // categories 0 and 1, and 2024 covers 2 and 3.
  const std::string cat =
      "<c:cat><c:multiLvlStrRef><c:f>S!$A$2:$B$5</c:f><c:multiLvlStrCache><c:ptCount val=\"4\"/>" +
      lvl({{0, "Q1"}, {1, "Q2"}, {2, "Q1"}, {3, "Q2"}}) + lvl({{0, "2023"}, {2, "2024"}}) +
      "</c:multiLvlStrCache></c:multiLvlStrRef></c:cat>";
  const std::string s = series("<c:tx>" + str_ref("S!$C$1", pt(0, "Sales")) + "</c:tx>" + cat + "<c:val>" +
                               num_ref("S!$C$2:$C$5", pt(0, "1") + pt(1, "2") + pt(2, "3") + pt(3, "4"), "4") +
                               "</c:val>");
  const ChartSpace space = drawn(chart_part(plot_area(bar_family(s) + axes())));
  CategoryLevels levels;
  // The space returned has the inner level as plain text categories, while levels receives only
  // the outer ones, each as pairs of start index and text.
  const auto levelled = with_category_levels(space, levels);
  ASSERT_TRUE(levelled);
  const auto& leaf = std::get<StringReference>(
      levelled->chart.plot_area.families->front().series[0].category_source->reference);
  EXPECT_EQ(leaf.texts, (std::vector<std::string>{"Q1", "Q2", "Q1", "Q2"}));
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(levels[0], (std::vector<std::pair<std::uint32_t, std::string>>{{0, "2023"}, {2, "2024"}}));
  ChartDrawingInputs in = inputs_for(*levelled);
  // The outer rows are drawn only from the look, so the levels have to be copied into it.
  in.look.category_levels = levels;
  auto drawing = build_chart_drawing(*levelled, 400, 300, in);
  ASSERT_TRUE(drawing) << outcome(drawing);
  const ChartLabel* inner = nullptr;
  const ChartLabel* outer = nullptr;
  // "Q1" occurs twice and the first is kept. Of four equal bands 2024 covers the last two, from
  // 0.5 to 1 of the plot's width, so its middle is expected at 0.75.
  for (const auto& t : drawing->texts) {
    if (t.text == "Q1" && !inner) inner = &t;
    if (t.text == "2024") outer = &t;
  }
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(outer, nullptr);
  // 2024 spans the last two categories, below their labels, within the chart.
  EXPECT_NEAR(outer->x, drawing->plot.x + drawing->plot.width * 0.75, 1e-6);
  EXPECT_GT(outer->y, inner->y);
  EXPECT_LT(outer->y, 300);
  // A chart with plain categories has no levels.
  CategoryLevels none;
  EXPECT_FALSE(with_category_levels(drawn(chart_part()), none));
}

}  // namespace chart_author_view_test
