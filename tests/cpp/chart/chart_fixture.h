// Chart parts built in the tests: a bar chart with one series and two axes,
// and the pieces to vary it.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "chart/error.h"
#include "chart/readers.h"

namespace chart_fixture {

// Assembles small chart parts as XML text from nested pieces: points go into a cached reference,
// references into a series, series into a family, and that with its axes into a plot area and a
// whole part. With default arguments the result is a complete readable chart, so a test states
// just what it changes. Texts are inserted as given, without escaping or checking, which lets
// tests pass faulty values on purpose.
inline const std::string kC = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const std::string kNs = " xmlns:c=\"" + kC + "\" xmlns:a=\"" + kA + "\" xmlns:r=\"" + kR + "\"";

// The count is separate from the points, so a cache can declare more points than it holds, or
// none. The default of 1 suits a series name; category lists must state their own.
inline std::string str_ref(std::string_view f, std::string_view points, std::string_view count = "1") {
  return "<c:strRef><c:f>" + std::string(f) + "</c:f><c:strCache><c:ptCount val=\"" + std::string(count) + "\"/>" +
         std::string(points) + "</c:strCache></c:strRef>";
}
inline std::string num_ref(std::string_view f, std::string_view points, std::string_view count = "2",
                           std::string_view code = "<c:formatCode>General</c:formatCode>") {
  return "<c:numRef><c:f>" + std::string(f) + "</c:f><c:numCache>" + std::string(code) + "<c:ptCount val=\"" +
         std::string(count) + "\"/>" + std::string(points) + "</c:numCache></c:numRef>";
}
inline std::string pt(int idx, std::string_view v) {
  return "<c:pt idx=\"" + std::to_string(idx) + "\"><c:v>" + std::string(v) + "</c:v></c:pt>";
}
inline const std::string kValues = num_ref("Sheet1!$B$2:$B$3", pt(0, "1") + pt(1, "2.5"));
inline const std::string kCategories = str_ref("Sheet1!$A$2:$A$3", pt(0, "x") + pt(1, "y"), "2");

// One c:ser; `inner` replaces its children after c:order.
inline std::string series(std::string_view inner = "", int idx = 0) {
  // The same number serves as c:idx and c:order, so series with different numbers keep both apart.
  const std::string n = std::to_string(idx);
  // An empty inner gives the default series "Sales" with categories x and y and values 1 and 2.5.
  const std::string body = inner.empty() ? "<c:tx>" + str_ref("Sheet1!$B$1", pt(0, "Sales")) + "</c:tx><c:cat>" +
                                               kCategories + "</c:cat><c:val>" + kValues + "</c:val>"
                                         : std::string(inner);
  return "<c:ser><c:idx val=\"" + n + "\"/><c:order val=\"" + n + "\"/>" + body + "</c:ser>";
}
// The category axis has id 1 and the value axis id 2, and they cross each other; families must
// name these ids. The extras go in ahead of c:crossAx.
inline std::string axes(std::string_view cat_extra = "", std::string_view val_extra = "") {
  return "<c:catAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
         "<c:axPos val=\"b\"/>" + std::string(cat_extra) + "<c:crossAx val=\"2\"/></c:catAx>"
         "<c:valAx><c:axId val=\"2\"/><c:scaling/><c:axPos val=\"l\"/>" + std::string(val_extra) +
         "<c:crossAx val=\"1\"/></c:valAx>";
}
inline std::string bar_family(std::string_view series_xml = "", std::string_view extra = "") {
  return "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>" +
         (series_xml.empty() ? series() : std::string(series_xml)) + std::string(extra) +
         "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>";
}
inline std::string plot_area(std::string_view inner) { return "<c:plotArea><c:layout/>" + std::string(inner) + "</c:plotArea>"; }
inline std::string chart_part(std::string_view plot = "", std::string_view chart_extra = "",
                              std::string_view space_extra = "") {
  // A plot passed in must be a whole c:plotArea element, as plot_area returns it. chart_extra
  // follows it, which is the place of a legend.
  const std::string area = plot.empty() ? plot_area(bar_family() + axes()) : std::string(plot);
  return "<c:chartSpace" + kNs + ">" + std::string(space_extra) + "<c:chart>" + area + std::string(chart_extra) +
         "</c:chart></c:chartSpace>";
}

// A chart part read for drawing; the test fails when it cannot be read.
inline kavlo::chart::ChartSpace drawn_chart(const std::string& xml) {
  auto space = kavlo::chart::read_chart_space(xml, kavlo::chart::ChartReadMode::Drawing);
  EXPECT_TRUE(space) << (space ? "" : kavlo::chart::format_chart_error(space.error()));
  // After a failed read the test goes on with an empty chart, since a function with a result
  // cannot stop it.
  return space ? std::move(*space) : kavlo::chart::ChartSpace{};
}

// Turns a result into one text, "ok" or the error message, so success and failure can be compared
// with the same EXPECT_EQ.
template <class T>
std::string outcome(const kavlo::chart::ChartResult<T>& r) {
  return r ? "ok" : r.error().message();
}

}  // namespace chart_fixture
