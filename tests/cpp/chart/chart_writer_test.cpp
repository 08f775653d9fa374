// Writing the chart model back: typed elements in schema order, kept
// fragments at their slots, defaults left out, and a second read and write
// giving the same bytes.
#include <gtest/gtest.h>

#include "chart/readers.h"
#include "chart/external_data.h"
#include "chart/writer.h"
#include "chart_fixture.h"

namespace kavlo::chart {
namespace {

using namespace chart_fixture;

// A failed write is recorded without ending the test, and the caller gets an empty string back.
// The error text is only read when the expectation fails, so a successful result is never asked
// for its error.
std::string write(const ChartSpace& space) {
  auto out = write_chart_space(space);
  EXPECT_TRUE(out) << out.error().message();
  return out ? *out : std::string();
}

// The model is moved out of the result. Since this helper returns a value it cannot use the ASSERT
// macros, so after a failed read the test goes on with a default-built ChartSpace.
ChartSpace read(std::string_view part) {
  auto space = read_chart_space(part);
  EXPECT_TRUE(space) << space.error().message();
  return space ? std::move(*space) : ChartSpace{};
}

TEST(ChartWriter, ReadingWhatWasWrittenWritesTheSameBytes) {
  const std::string part =
      "<?xml version=\"1.0\"?>\n<c:chartSpace" + kNs + " xmlns:mc=\"urn:mc\" mc:x=\"1\"><c:date1904 val=\"0\"/>"
      "<c:zzz/><c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>T</a:t></a:r></a:p></c:rich></c:tx></c:title>"
      "<!--c--><c:autoTitleDeleted val=\"0\"/>" +
      plot_area("<c:barChart><c:barDir val=\"bar\"/><c:grouping val=\"stacked\"/><c:varyColors val=\"0\"/>" +
                series("<c:tx><c:v>Name</c:v></c:tx><c:spPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></c:spPr>"
                       "<c:invertIfNegative val=\"0\"/><c:dLbls><c:showVal val=\"1\"/><c:x xmlns:c=\"urn:y\"/></c:dLbls>"
                       "<c:cat>" + kCategories + "</c:cat><c:val>" + kValues + "</c:val><c:extLst/>") +
                "<c:gapWidth val=\"80\"/><c:overlap val=\"100\"/><c:serLines/><c:axId val=\"01\"/><c:axId val=\"2\"/></c:barChart>" +
                axes("<c:majorGridlines/><c:numFmt formatCode=\"0%\" sourceLinked=\"0\"/><c:majorTickMark val=\"out\"/>",
                     "<c:crosses val=\"autoZero\"/>") + "<c:spPr/>") +
      "<c:legend><c:legendPos val=\"r\"/><c:overlay val=\"0\"/></c:legend><c:plotVisOnly val=\"1\"/>"
      "<c:dispBlanksAs val=\"gap\"/></c:chart><c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"1800\"/></a:pPr>"
      "<a:endParaRPr lang=\"en-US\"/></a:p></c:txPr><c:externalData r:id=\"rId1\"><c:autoUpdate val=\"0\"/></c:externalData>"
      "</c:chartSpace>";
  // The reference is the first written text, not the input, because writing normalises: the XML
  // declaration is dropped, and series and axes gain their own namespace declarations.
  const std::string first = write(read(part));
  // Equality alone would also hold if the first write had lost something for good, so the pieces
  // searched for below show that kept nodes survived and still stand beside the same neighbours.
  EXPECT_EQ(write(read(first)), first);
  // The kept pieces are where they stood, the axis id keeps its text.
  for (const char* piece : {"<c:zzz/><c:chart>", "</c:title><!--c--><c:autoTitleDeleted val=\"0\"/>",
                            "<c:varyColors val=\"0\"/><c:ser", "<c:axId val=\"01\"/>", "<c:serLines/><c:axId",
                            "</c:valAx><c:spPr/></c:plotArea>", "</c:txPr><c:externalData r:id=\"rId1\">"})
    EXPECT_NE(first.find(piece), std::string::npos) << piece;
  // Matching from the very start shows that nothing precedes the root. The c, a and r namespaces
  // come first in that order, then the other attributes the root was read with.
  EXPECT_TRUE(first.starts_with("<c:chartSpace xmlns:c=\"" + kC + "\" xmlns:a=\"" + kA + "\" xmlns:r=\"" + kR +
                                "\" xmlns:mc=\"urn:mc\" mc:x=\"1\">"));
  // Series and axes declare the c prefix on their own start tags even though the root already
  // does, so these searches stop before the closing bracket.
  EXPECT_NE(first.find("<c:ser xmlns:c=\"" + kC + "\""), std::string::npos);
  EXPECT_NE(first.find("<c:catAx xmlns:c=\"" + kC + "\""), std::string::npos);
}

TEST(ChartWriter, ScalarsWrittenOnlyWhenReadOrNotDefault) {
  ChartSpace space = read(chart_part());
  // Nothing has been edited yet, so these settings, neither read nor changed from their defaults,
  // must leave no trace. Searching for the bare names catches them in any form.
  const std::string plain = write(space);
  for (const char* absent : {"autoTitleDeleted", "plotVisOnly", "dispBlanksAs", "gapWidth", "overlap"})
    EXPECT_EQ(plain.find(absent), std::string::npos) << absent;
  space.chart.plot_vis_only = false;
  space.chart.display_blanks_as = DisplayBlanksAs::Span;
  // This is a reference into the model, so the edits below are what the next write sees.
  PlotFamily& bar = space.chart.plot_area.families->front();
  bar.gap_width = 80;
  bar.overlap = -100;
  const std::string edited = write(space);
  for (const char* present : {"<c:plotVisOnly val=\"0\"/>", "<c:dispBlanksAs val=\"span\"/>",
                              "<c:gapWidth val=\"80\"/>", "<c:overlap val=\"-100\"/>"})
    EXPECT_NE(edited.find(present), std::string::npos) << present;
}

TEST(ChartWriter, ValFirstEscapingAndRefusals) {
  ChartSpace space = read(chart_part("", "<c:autoTitleDeleted x=\"a&amp;b\" val=\"1\"/>"));
  // Here x stood before val in the input, yet val is written first. The other attribute is kept,
  // with its ampersand escaped exactly once.
  EXPECT_NE(write(space).find("<c:autoTitleDeleted val=\"1\" x=\"a&amp;b\"/>"), std::string::npos);

  // Each refusal starts from a fresh read, so an earlier edit cannot be the cause of a later
  // error. A family remembers what it was parsed as, and changing only its kind is refused.
  ChartSpace relabelled = read(chart_part());
  relabelled.chart.plot_area.families->front().kind = PlotFamilyKind::Line;
  EXPECT_EQ(outcome(write_chart_space(relabelled)),
            "ChartML c:plotArea has invalid value: a parsed plot family cannot be replaced while preserved payload remains");

  ChartSpace axis = read(chart_part());
  axis.chart.plot_area.axes[0].kind = AxisKind::Date;
  EXPECT_EQ(outcome(write_chart_space(axis)),
            "ChartML ChartML axis root has invalid value: parsed c:catAx cannot be relabelled c:dateAx");

  ChartSpace ids = read(chart_part());
  // The model accepts any number here and the range is checked on writing: ChartML allows gap
  // widths up to 500, so 501 is the first value refused.
  ids.chart.plot_area.families->front().gap_width = 501;
  EXPECT_EQ(outcome(write_chart_space(ids)), "ChartML c:gapWidth has invalid value: 501");

  // One copied series goes through three refusals in turn. Passing true writes it as a scatter
  // series, whose categories become c:xVal and must be numeric, which these are not.
  ChartSeriesModel s = read(chart_part()).chart.plot_area.families->front().series[0];
  EXPECT_EQ(outcome(write_chart_series(s, true)),
            "ChartML c:xVal has invalid value: scatter x values must use a numeric cache");
  // With the source gone, the complaint changes from a wrong kind of cache to a missing element.
  s.category_source.reset();
  EXPECT_EQ(outcome(write_chart_series(s, true)), "ChartML requires c:xVal");
  // The flag says that a c:tx is already held among the kept fragments. Together with the typed tx
  // that would make two, so the write is refused.
  s.tx_retained = true;
  EXPECT_EQ(outcome(write_chart_series(s, false)), "ChartML contains duplicate c:tx");
}

TEST(ChartWriter, ReplacedValuesRenumberTheirPoints) {
  // Three points sit at indexes 0, 2 and 5 of a declared count of 6, leaving gaps that a plain
  // list of values cannot express.
  const std::string sparse = num_ref("S!$B$2", "<c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"2\"><c:v>2</c:v></c:pt>"
                                               "<c:pt idx=\"5\"><c:v>3</c:v></c:pt>", "6");
  std::string part = chart_part();
  part.replace(part.find(kValues), kValues.size(), sparse);
  ChartSpace space = read(part);
  auto& values = std::get<NumberReference>(space.chart.plot_area.families->front().series[0].value_source.reference);
  // Three values replace three, so the indexes 0, 2, 5 and the count of 6 stay. The large number
  // is written in plain digits, without an exponent.
  values.values = {0.1, 1e21, 3};
  std::string out = write(space);
  EXPECT_NE(out.find("<c:ptCount val=\"6\"/><c:pt idx=\"0\"><c:v>0.1</c:v></c:pt><c:pt idx=\"2\"><c:v>1000000000000000000000</c:v>"),
            std::string::npos);
  // Four values no longer match the three stored indexes, so the points are numbered 0 to 3 and
  // the count becomes 4. Ending the last search at the closing cache tag proves that no old point
  // trails behind.
  values.values = {1, 2, 3, 4};
  out = write(space);
  EXPECT_NE(out.find("<c:ptCount val=\"4\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\">"), std::string::npos);
  EXPECT_NE(out.find("<c:pt idx=\"3\"><c:v>4</c:v></c:pt></c:numCache>"), std::string::npos);
}

TEST(ChartWriter, OpaquePlotAreaComesBackVerbatim) {
  // The unknown child, the single space between the families and the comment must all return byte
  // for byte, so the whole area is searched for as one string.
  const std::string area = "<c:plotArea><c:layout/><c:barChart><c:weird a=\"1\"/></c:barChart> <c:lineChart/><!--x--></c:plotArea>";
  const std::string out = write(read(chart_part(area)));
  EXPECT_NE(out.find(area), std::string::npos);
}

TEST(ChartSourceList, ExternalDataId) {
  auto id = read_chart_external_data_id(chart_part("", "", "") );
  ASSERT_TRUE(id);
  // The result has two layers: the read succeeded, and the optional inside it is empty because the
  // part has no external data.
  EXPECT_FALSE(*id);
  std::string part = chart_part();
  // The id is recognised by its namespace rather than by the prefix r. The prefix q is declared
  // after its use in the same tag, so it can only be resolved once all attributes are known.
  part.insert(part.find("</c:chartSpace>"), "<c:externalData q:id=\"rId7\" xmlns:q=\"" + kR + "\"/>");
  EXPECT_EQ(read_chart_external_data_id(part)->value_or(""), "rId7");
  const std::string reference = "<c:externalData r:id=\"rId7\"/>";
  // The text is taken by value, so the caller's string stays as it was. The insertion goes before
  // the first match, which has to exist or insert throws.
  auto with = [&](std::string text, std::string_view before, std::string_view insert) {
    return text.insert(text.find(before), insert);
  };
  const std::string one = with(chart_part(), "</c:chartSpace>", reference);
  EXPECT_EQ(outcome(read_chart_external_data_id(with(one, "</c:chartSpace>", reference))),
            "ChartML contains duplicate c:externalData");
  // An element without an id is an error, unlike a missing element, which gives an empty optional.
  EXPECT_EQ(outcome(read_chart_external_data_id(with(chart_part(), "</c:chartSpace>", "<c:externalData/>"))),
            "ChartML requires c:externalData/@r:id");
  EXPECT_EQ(outcome(read_chart_external_data_id(with(one, "<c:chartSpace", "<!DOCTYPE c:chartSpace>"))),
            "ChartML chart authoring has invalid value: DOCTYPE is unsupported in chart data");
  // A part the chart reader refuses gives the reader's error.
  EXPECT_EQ(outcome(read_chart_external_data_id(with(one, "</c:chartSpace>", "<c:chart/>"))),
            "ChartML contains duplicate c:chart");
}

}  // namespace
}  // namespace kavlo::chart
