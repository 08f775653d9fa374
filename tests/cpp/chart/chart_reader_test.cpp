// Reading chart parts into the chart model: a table of parts per element
// reader with the exact message each refusal gives.
#include <gtest/gtest.h>

#include "base/number_text.h"
#include "chart/frame.h"
#include "chart/readers.h"
#include "chart_fixture.h"

namespace kavlo::chart {
namespace {

using namespace chart_fixture;

// `text` with the first `from` replaced by `to`.
std::string with(std::string text, std::string_view from, std::string_view to) {
  // Only the first occurrence changes, so a row that must alter two places nests two calls. A
  // `from` that the text lacks is reported as a failure and the text comes back unchanged, so a
  // row can't quietly test the wrong part once the fixture's wording moves. EXPECT is used because
  // ASSERT can't stand in a function that returns a value.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// `expected` holds "ok" for a part that reads, or the whole message of the refusal; nothing is
// matched in part, so one changed word or space fails the row.
struct Row {
  const char* label;
  std::string part;
  std::string expected;
};

void run(const std::vector<Row>& rows) {
  for (const Row& row : rows) EXPECT_EQ(outcome(read_chart_space(row.part)), row.expected) << row.label;
}

TEST(ChartErrors, FiveTemplatesAndWrappedErrors) {
  EXPECT_EQ(ChartError(unexpected_element("c:foo")).message(), "unexpected ChartML element: c:foo");
  EXPECT_EQ(ChartError(missing_element("c:chart")).message(), "ChartML requires c:chart");
  EXPECT_EQ(ChartError(duplicate_element("c:tx")).message(), "ChartML contains duplicate c:tx");
  // The attribute template takes the element's local name without its prefix, while the value
  // template below takes the qualified name. An absent attribute is passed as a word in angle
  // brackets, so it can be told from an empty one, whose message just ends after the colon.
  EXPECT_EQ(ChartError(invalid_attribute("numFmt", "sourceLinked", "<missing>")).message(),
            "ChartML numFmt has invalid @sourceLinked: <missing>");
  EXPECT_EQ(ChartError(invalid_value("c:axId", "")).message(), "ChartML c:axId has invalid value: ");
  EXPECT_EQ(chart_authoring_error("chart has no series").message(),
            "ChartML chart authoring has invalid value: chart has no series");
  // This one has its own wording, without ChartML in front, and gives its message directly instead
  // of being wrapped in ChartError first.
  EXPECT_EQ(unclosed_element("c:chartSpace").message(), "missing required element: closing c:chartSpace");
}

TEST(ChartSpaceReader, RootAndChartElement) {
  const std::string ok = chart_part();
  // The rows also pin which check comes first. The root's namespaces are judged before its
  // children: the row that binds a elsewhere has no c:chart and is still refused for the binding.
  // A second c:chart counts as a duplicate before it is read, since the added one is empty and
  // doesn't report a missing c:plotArea. The truncated row drops 15 characters, the length of the
  // closing chartSpace tag, so everything inside is complete and just the root stays open. A
  // legend position that isn't known is reported through the authoring wrapper, not as an invalid
  // attribute.
  run({
      {"well-formed bar chart", ok, "ok"},
      {"empty part", "", "ChartML requires c:chartSpace"},
      {"declaration and comment only", "<?xml version=\"1.0\"?><!-- x -->", "ChartML requires c:chartSpace"},
      {"other root", "<c:chart" + kNs + "/>", "unexpected ChartML element: c:chart"},
      {"root without its own namespace", "<c:chartSpace xmlns:a=\"" + kA + "\"><c:chart/></c:chartSpace>",
       "ChartML chartSpace has invalid @namespace: <missing>"},
      {"root in another namespace", "<c:chartSpace xmlns:c=\"urn:x\"><c:chart/></c:chartSpace>",
       "ChartML chartSpace has invalid @namespace: urn:x"},
      {"a bound elsewhere", "<c:chartSpace xmlns:c=\"" + kC + "\" xmlns:a=\"urn:x\"/>",
       "ChartML c:chartSpace has invalid @xmlns:a: urn:x"},
      {"empty root", "<c:chartSpace xmlns:c=\"" + kC + "\"/>", "ChartML requires c:chart"},
      {"no chart", "<c:chartSpace" + kNs + "><c:lang val=\"en\"/></c:chartSpace>", "ChartML requires c:chart"},
      {"empty chart", "<c:chartSpace" + kNs + "><c:chart/></c:chartSpace>", "ChartML requires c:plotArea"},
      {"two charts", with(ok, "</c:chartSpace>", "<c:chart/></c:chartSpace>"), "ChartML contains duplicate c:chart"},
      {"two plot areas", chart_part("", plot_area(bar_family() + axes())), "ChartML contains duplicate c:plotArea"},
      {"truncated", ok.substr(0, ok.size() - 15), "missing required element: closing c:chartSpace"},
      {"two txPr", chart_part("", "", "<c:txPr><a:bodyPr/><a:p/></c:txPr><c:txPr><a:bodyPr/><a:p/></c:txPr>"),
       "ChartML contains duplicate c:txPr"},
      {"dispBlanksAs without val", chart_part("", "<c:dispBlanksAs/>"),
       "ChartML dispBlanksAs has invalid @val: <missing>"},
      {"dispBlanksAs other", chart_part("", "<c:dispBlanksAs val=\"none\"/>"),
       "ChartML dispBlanksAs has invalid @val: none"},
      {"plotVisOnly True", chart_part("", "<c:plotVisOnly val=\"True\"/>"),
       "ChartML plotVisOnly has invalid @val: True"},
      {"two autoTitleDeleted", with(ok, "<c:chart>", "<c:chart><c:autoTitleDeleted/><c:autoTitleDeleted/>"),
       "ChartML contains duplicate c:autoTitleDeleted"},
      {"legend position tr", chart_part("", "<c:legend><c:legendPos val=\"tr\"/></c:legend>"), "ok"},
      {"legend position word", chart_part("", "<c:legend><c:legendPos val=\"right\"/></c:legend>"),
       "ChartML chart authoring has invalid value: unknown legend position right"},
      {"legend position as text", chart_part("", "<c:legend><c:legendPos>b</c:legendPos></c:legend>"),
       "ChartML chart authoring has invalid value: legend scalar has non-scalar content"},
      {"legend scalar with space and comment", chart_part("", "<c:legend><c:legendPos val=\"b\"> <!--x--></c:legendPos></c:legend>"),
       "ok"},
      {"two legends", chart_part("", "<c:legend/><c:legend/>"), "ChartML contains duplicate c:legend"},
      {"unprefixed default namespace",
       "<chartSpace xmlns=\"" + kC + "\"><chart><plotArea><layout/></plotArea></chart></chartSpace>", "ok"},
  });
}

TEST(ChartSpaceReader, DefaultsSlotsAndLegendState) {
  auto plain = read_chart_space(chart_part());
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_FALSE(plain->chart.legend);
  EXPECT_FALSE(plain->chart.title);
  EXPECT_FALSE(plain->chart.auto_title_deleted);
  // An absent plotVisOnly reads as true, and its empty source is what tells that default from a
  // true that was written in the part.
  EXPECT_TRUE(plain->chart.plot_vis_only);
  EXPECT_EQ(plain->chart.display_blanks_as, DisplayBlanksAs::Gap);
  EXPECT_FALSE(plain->chart.plot_vis_only_source);

  const std::string mc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
  auto space = read_chart_space("<c:chartSpace" + kNs + " xmlns:mc=\"" + mc + "\" mc:Ignorable=\"x\">"
                                "<c:date1904 val=\"0\"/><c:protection/><c:zzz/>" +
                                "<c:chart><c:autoTitleDeleted val=\"1\"/><!--between-->" + plot_area(bar_family() + axes()) +
                                "<c:legend><c:legendPos val=\"b\"/><c:legendEntry/><c:overlay/></c:legend></c:chart>"
                                "<c:externalData r:id=\"rId1\"/><c:extLst/><c:after/></c:chartSpace>");
  ASSERT_TRUE(space) << space.error().message();
  // A declaration and an ordinary attribute of the root go to separate lists. The namespaces that
  // kNs declares are not repeated in the first one; just the extra mc is.
  EXPECT_EQ(space->namespace_declarations, (Attributes{{"xmlns:mc", mc}}));
  EXPECT_EQ(space->attributes, (Attributes{{"mc:Ignorable", "x"}}));
  // A slot records where a kept fragment belongs among the root's children. Known names have a
  // fixed place, so externalData gets 10 although it is the fifth child here. A name without a
  // place takes the one after the child before it: zzz follows protection and gets 6 + 1 = 7,
  // after follows extLst and gets 13 + 1 = 14. The bytes are compared too, so a fragment must be
  // kept exactly as written.
  std::vector<std::pair<std::string, std::uint32_t>> slots;
  for (const Fragment& f : space->fragments) slots.emplace_back(f.bytes, f.slot);
  EXPECT_EQ(slots, (std::vector<std::pair<std::string, std::uint32_t>>{{"<c:date1904 val=\"0\"/>", 0},
                                                                      {"<c:protection/>", 6},
                                                                      {"<c:zzz/>", 7},
                                                                      {"<c:externalData r:id=\"rId1\"/>", 10},
                                                                      {"<c:extLst/>", 13},
                                                                      {"<c:after/>", 14}}));
  // The comment between two children is a fragment as well, in slot 2 after autoTitleDeleted. It
  // is the single one, so the elements around it were read into the model and are not listed here
  // too.
  ASSERT_EQ(space->chart.fragments.size(), 1u);
  EXPECT_EQ(space->chart.fragments[0].slot, 2u);
  ASSERT_TRUE(space->chart.legend);
  EXPECT_EQ(space->chart.legend->state, (LegendState{true, true, LegendPosition::Bottom}));
  EXPECT_EQ(space->chart.legend->children.size(), 3u);
}

TEST(ScalarReaders, ValGrammars) {
  struct ScalarRow {
    const char* text;
    std::string expected;
  };
  // 4294967295 is the largest value of 32 unsigned bits, and the next number is refused, not
  // wrapped to 0. A plus sign is accepted, but -0 is refused although its value is zero, and no
  // space is trimmed. Unlike the boolean reader, this one needs the val attribute. A child element
  // is refused under the name of the scalar, idx, not its own.
  for (const ScalarRow& r : std::vector<ScalarRow>{{"<c:idx val=\"+7\"/>", "7"},
                                                   {"<c:idx val=\"4294967295\"/>", "4294967295"},
                                                   {"<c:idx val=\"4294967296\"/>", "ChartML idx has invalid @val: 4294967296"},
                                                   {"<c:idx val=\" 7\"/>", "ChartML idx has invalid @val:  7"},
                                                   {"<c:idx val=\"-0\"/>", "ChartML idx has invalid @val: -0"},
                                                   {"<c:idx val=\"+\"/>", "ChartML idx has invalid @val: +"},
                                                   {"<c:idx/>", "ChartML idx has invalid @val: <missing>"},
                                                   {"<c:idx val=\"1\"><c:x/></c:idx>", "unexpected ChartML element: idx"}}) {
    auto read = read_u32_scalar(r.text, "idx");
    EXPECT_EQ(read ? std::to_string(read->first) : read.error().message(), r.expected) << r.text;
  }
  // A comment inside a scalar doesn't make it non-scalar, and it is kept word for word in the
  // source's content.
  auto commented = read_boolean_scalar("<c:delete val=\"1\"><!--c--></c:delete>", "delete");
  ASSERT_TRUE(commented);
  EXPECT_EQ(commented->second.content, (std::vector<std::string>{"<!--c-->"}));
  // For a boolean a missing val means true, so a bare element switches the setting on.
  auto bare = read_boolean_scalar("<c:plotVisOnly/>", "plotVisOnly");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->first);
}

TEST(NumberFormatReader, RequiredAttributesAndCode) {
  EXPECT_EQ(outcome(read_number_format_element("<c:numFmt formatCode=\"0%\"/>")),
            "ChartML numFmt has invalid @sourceLinked: <missing>");
  EXPECT_EQ(outcome(read_number_format_element("<c:numFmt sourceLinked=\"0\"/>")),
            "ChartML numFmt has invalid @formatCode: <missing>");
  // An empty formatCode is present, so it is refused as a value under the path
  // c:numFmt/@formatCode, not as a missing attribute as in the case before.
  EXPECT_EQ(outcome(read_number_format_element("<c:numFmt formatCode=\"\" sourceLinked=\"0\"/>")),
            "ChartML c:numFmt/@formatCode has invalid value: ");
  EXPECT_EQ(outcome(read_number_format_element("<c:numFmt formatCode=\"0\" sourceLinked=\"yes\"/>")),
            "ChartML numFmt has invalid @sourceLinked: yes");
  auto f = read_number_format_element("<c:numFmt formatCode=\"0.0\" sourceLinked=\"1\" x=\"y\"/>");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->format_code, "0.0");
  EXPECT_TRUE(f->source_linked);
  EXPECT_EQ(f->attributes, (Attributes{{"x", "y"}}));
}

TEST(ChartNumbers, ParseAndFormat) {
  EXPECT_EQ(parse_chart_double("+.5e-3"), 0.0005);
  EXPECT_EQ(parse_chart_double("1."), 1.0);
  // The whole text has to be a number in plain decimal form. 1e400 has that form but exceeds the
  // range of a double, about 1.8e308, and is refused, not turned into infinity.
  for (const char* bad : {"1,5", " 1", "", "0x10", "1e400", "inf", "NaN", "e5", "."})
    EXPECT_FALSE(parse_chart_double(bad)) << bad;
  // The shortest digits that stand for the value are written without an exponent, so 1e21 becomes
  // a 1 with 21 zeros. The sign of negative zero stays. Infinity gives the text inf, which
  // parse_chart_double refuses above, so such a value wouldn't read back.
  EXPECT_EQ(base::shortest_decimal(3), "3");
  EXPECT_EQ(base::shortest_decimal(2.5), "2.5");
  EXPECT_EQ(base::shortest_decimal(0.1), "0.1");
  EXPECT_EQ(base::shortest_decimal(1e21), "1000000000000000000000");
  EXPECT_EQ(base::shortest_decimal(1e-7), "0.0000001");
  EXPECT_EQ(base::shortest_decimal(-0.0), "-0");
  EXPECT_EQ(base::shortest_decimal(1.0 / 0.0), "inf");
  // Both bounds belong to the range. It runs from the least signed to the greatest unsigned 32-bit
  // value, wider than either type alone, so the limits are long long.
  EXPECT_EQ(parse_signed("-2147483648", -2147483648LL, 4294967295LL), -2147483648LL);
  EXPECT_FALSE(parse_signed("-2147483649", -2147483648LL, 4294967295LL));
  // XML 1.0 allows neither the vertical tab nor U+FFFE, the three bytes of the next case, while a
  // tab and a character of four UTF-8 bytes pass. The refused text goes into the message
  // unescaped.
  EXPECT_EQ(outcome(check_chart_text_characters("\x0b", "n")), "ChartML n has invalid value: \x0b");
  EXPECT_EQ(outcome(check_chart_text_characters("\xef\xbf\xbe", "n")), "ChartML n has invalid value: \xef\xbf\xbe");
  EXPECT_EQ(outcome(check_chart_text_characters("\t\xf0\x9f\x98\x80", "n")), "ok");
  EXPECT_EQ(outcome(require_nonblank_chart_text("\xc2\xa0", "c:f")), "ChartML c:f has invalid value: \xc2\xa0");
}

TEST(ReferenceReaders, FormulasAndCaches) {
  const std::string ok = chart_part();
  auto val = [&](std::string_view ref) { return with(ok, kValues, ref); };
  // The count comes first here but after the points in num_ref; both are text, so swapped
  // arguments would still compile.
  auto points = [&](std::string_view count, std::string_view pts) {
    return val(num_ref("S!$B$2", pts, count));
  };
  // With a count of 3 the indexes 0 to 2 are allowed, gaps included, so 0 and 2 read well while 3
  // is refused. When two points come with a count of 1, the count is blamed and not index 1, so
  // the number of points is compared before that index is refused. An index may carry a plus sign,
  // but -1 and 2.0 are refused. Duplicates are reported without looking further: two formulas are
  // refused though the cache is missing too, and a second cache though it is empty.
  run({
      {"sparse cache", points("3", pt(0, "1") + pt(2, "3")), "ok"},
      {"repeated idx", points("3", pt(1, "1") + pt(1, "3")), "ChartML pt has invalid @idx: 1"},
      {"idx at ptCount", points("3", pt(0, "1") + pt(3, "3")), "ChartML pt has invalid @idx: 3"},
      {"more points than ptCount", points("1", pt(0, "1") + pt(1, "3")), "ChartML ptCount has invalid @val: 1"},
      {"idx +2", points("3", "<c:pt idx=\"+2\"><c:v>1</c:v></c:pt>"), "ok"},
      {"idx -1", points("3", "<c:pt idx=\"-1\"><c:v>1</c:v></c:pt>"), "ChartML pt has invalid @idx: -1"},
      {"idx 2.0", points("3", "<c:pt idx=\"2.0\"><c:v>1</c:v></c:pt>"), "ChartML pt has invalid @idx: 2.0"},
      {"no idx", points("3", "<c:pt><c:v>1</c:v></c:pt>"), "ChartML pt has invalid @idx: <missing>"},
      {"empty point", points("3", "<c:pt idx=\"0\"/>"), "ChartML requires c:v"},
      {"two values", points("3", "<c:pt idx=\"0\"><c:v>1</c:v><c:v>2</c:v></c:pt>"), "ChartML contains duplicate c:v"},
      {"comma number", points("3", pt(0, "1,5")), "ChartML c:v has invalid value: 1,5"},
      {"overflowing number", points("3", pt(0, "1e400")), "ChartML c:v has invalid value: 1e400"},
      {"empty number", points("3", "<c:pt idx=\"0\"><c:v/></c:pt>"), "ChartML c:v has invalid value: "},
      {"empty cache", val("<c:numRef><c:f>S!$B$2</c:f><c:numCache/></c:numRef>"), "ChartML requires c:ptCount"},
      {"no cache", val("<c:numRef><c:f>S!$B$2</c:f></c:numRef>"), "ChartML requires c:numCache"},
      {"no formula", val("<c:numRef><c:numCache><c:ptCount val=\"0\"/></c:numCache></c:numRef>"), "ChartML requires c:f"},
      {"blank formula", val(num_ref("   ", "", "0")), "ChartML c:f has invalid value:    "},
      {"two formulas", val("<c:numRef><c:f>a</c:f><c:f>b</c:f></c:numRef>"), "ChartML contains duplicate c:f"},
      {"empty format code", val(num_ref("S!$B$2", "", "0", "<c:formatCode/>")),
       "ChartML c:formatCode has invalid value: "},
      {"two format codes", val(num_ref("S!$B$2", "", "0", "<c:formatCode>0</c:formatCode><c:formatCode>0</c:formatCode>")),
       "ChartML contains duplicate c:formatCode"},
      {"two ptCounts", val(num_ref("S!$B$2", "<c:ptCount val=\"1\"/>", "1")), "ChartML contains duplicate c:ptCount"},
      {"bad ptCount", val(num_ref("S!$B$2", "", "x")), "ChartML ptCount has invalid @val: x"},
      {"two caches", val("<c:numRef><c:f>a</c:f><c:numCache><c:ptCount val=\"0\"/></c:numCache><c:numCache/></c:numRef>"),
       "ChartML contains duplicate c:numCache"},
      {"string point with a control character", with(ok, "<c:v>Sales</c:v>", "<c:v>&#x1;</c:v>"),
       "ChartML c:strCache/c:pt/c:v has invalid value: \x01"},
      {"string reference without cache", with(ok, "<c:tx>" + str_ref("Sheet1!$B$1", pt(0, "Sales")) + "</c:tx>",
                                                 "<c:tx><c:strRef><c:f>a</c:f></c:strRef></c:tx>"),
       "ChartML requires c:strCache"},
  });
  auto space = read_chart_space(points("3", pt(0, "1") + pt(2, "3")));
  ASSERT_TRUE(space);
  const auto& values = std::get<NumberReference>(space->chart.plot_area.families->front().series[0].value_source.reference);
  // Indexes and values run in parallel, one pair for each point present: index 0 holds 1, index 2
  // holds 3. The gap at 1 shows only in the indexes, and the count stays 3, so a value must not be
  // looked up by its position alone.
  EXPECT_EQ(values.cache.point_indexes, (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(values.cache.point_count, 3u);
  EXPECT_EQ(values.values, (std::vector<double>{1, 3}));
  // The last argument, empty, leaves the format code out of the cache. It then reads as General,
  // and the flag keeps that apart from a General that was written.
  auto general = read_chart_space(val(num_ref("S!$B$2", pt(0, "1"), "1", "")));
  ASSERT_TRUE(general);
  const auto& implied = std::get<NumberReference>(general->chart.plot_area.families->front().series[0].value_source.reference);
  EXPECT_EQ(implied.format_code, "General");
  EXPECT_TRUE(implied.cache.format_code_absent);
}

TEST(SeriesReader, WrappersSlotsAndDuplicates) {
  const std::string tx = "<c:tx>" + str_ref("Sheet1!$B$1", pt(0, "Sales")) + "</c:tx>";
  const std::string cat = "<c:cat>" + kCategories + "</c:cat>";
  const std::string val = "<c:val>" + kValues + "</c:val>";
  // series() supplies c:idx and c:order around `inner`, which is why the rows that lack one of
  // them write their c:ser out by hand.
  auto part = [&](std::string_view inner) { return chart_part(plot_area(bar_family(series(inner)) + axes())); };
  // c:cat and c:xVal fill one place, as do c:val and c:yVal, so an xVal after a cat is a
  // duplicate. A cat with a yVal repeats neither place but is refused as a mix, and a matching x/y
  // pair is still refused outside a scatter plot. Values must be a number reference, so a literal
  // isn't enough, whereas a literal name or multi-level categories are accepted. A literal name
  // still counts as the name, since a c:tx after it is a duplicate.
  run({
      {"no idx", chart_part(plot_area(bar_family("<c:ser><c:order val=\"0\"/>" + val + "</c:ser>") + axes())),
       "ChartML requires c:idx"},
      {"no order", chart_part(plot_area(bar_family("<c:ser><c:idx val=\"0\"/>" + val + "</c:ser>") + axes())),
       "ChartML requires c:order"},
      {"no values", part(tx + cat), "ChartML requires c:val"},
      {"empty series", chart_part(plot_area(bar_family("<c:ser/>") + axes())), "ChartML requires c:idx"},
      {"two tx", part(tx + tx + val), "ChartML contains duplicate c:tx"},
      {"literal tx then tx", part("<c:tx><c:v>A</c:v></c:tx>" + tx + val), "ChartML contains duplicate c:tx"},
      {"two cat", part(cat + cat + val), "ChartML contains duplicate c:cat"},
      {"cat then xVal", part(cat + "<c:xVal>" + kValues + "</c:xVal>" + val), "ChartML contains duplicate c:xVal"},
      {"cat with yVal", part(cat + "<c:yVal>" + kValues + "</c:yVal>"),
       "ChartML c:ser has invalid value: category/value and x/y wrappers cannot be combined"},
      {"two values", part(val + val), "ChartML contains duplicate c:val or c:yVal"},
      {"value literal", part("<c:val><c:numLit/></c:val>"), "ChartML requires c:val/c:numRef"},
      {"string x values", part("<c:xVal>" + kCategories + "</c:xVal>" + val), "ChartML requires c:xVal/c:numRef"},
      {"two references", part("<c:val>" + kValues + kValues + "</c:val>"), "ChartML contains duplicate c:val reference"},
      {"two spPr", part("<c:spPr/><c:spPr/>" + val), "ChartML contains duplicate c:spPr"},
      {"bubble size", part(val + "<c:bubbleSize>" + kValues + "</c:bubbleSize>"),
       "ChartML c:bubbleSize has invalid value: bubble size is only valid in an opaque bubble plot"},
      {"x/y in a bar family", part("<c:xVal>" + kValues + "</c:xVal><c:yVal>" + kValues + "</c:yVal>"),
       "ChartML c:ser has invalid value: x/y wrappers are only valid in scatter plots"},
      {"multi-level categories", part("<c:cat><c:multiLvlStrRef/></c:cat>" + val), "ok"},
  });
  auto space = read_chart_space(part("<c:extLst/>" + std::string("<c:tx><c:v>A</c:v></c:tx>") + val + "<c:dPt/>"));
  ASSERT_TRUE(space) << space.error().message();
  const ChartSeriesModel& s = space->chart.plot_area.families->front().series[0];
  // The literal name is kept as a fragment rather than read: the flag says a c:tx exists while
  // `tx` stays empty, so code that looks at `tx` alone would take the series as unnamed.
  EXPECT_TRUE(s.tx_retained);
  EXPECT_FALSE(s.tx);
  std::vector<std::uint32_t> slots;
  for (const Fragment& f : s.fragments) slots.push_back(f.slot);
  // In reading order these are extLst, the literal name and dPt. Here extLst has the lowest slot,
  // having been written first.
  EXPECT_EQ(slots, (std::vector<std::uint32_t>{2, 4, 8}));
}

TEST(DataLabelsReader, FlagsPositionsAndSlots) {
  auto labels = [&](std::string_view inner) {
    return chart_part(plot_area(bar_family("", "<c:dLbls>" + std::string(inner) + "</c:dLbls>") + axes()));
  };
  // A flag without val counts as true, but a position has no such default and is refused. Position
  // names are case-sensitive, hence outEnd against OutEnd. A separator is text, so an element
  // within it is refused under that element's own name.
  run({
      {"showVal without val", labels("<c:showVal/>"), "ok"},
      {"showVal yes", labels("<c:showVal val=\"yes\"/>"), "ChartML showVal has invalid @val: yes"},
      {"two showVal", labels("<c:showVal/><c:showVal/>"), "ChartML contains duplicate c:showVal"},
      {"outEnd", labels("<c:dLblPos val=\"outEnd\"/>"), "ok"},
      {"OutEnd", labels("<c:dLblPos val=\"OutEnd\"/>"), "ChartML dLblPos has invalid @val: OutEnd"},
      {"position without val", labels("<c:dLblPos/>"), "ChartML dLblPos has invalid @val: <missing>"},
      {"two number formats", labels("<c:numFmt formatCode=\"0\" sourceLinked=\"0\"/><c:numFmt formatCode=\"0\" sourceLinked=\"0\"/>"),
       "ChartML contains duplicate c:numFmt"},
      {"two separators", labels("<c:separator>,</c:separator><c:separator>;</c:separator>"),
       "ChartML contains duplicate c:separator"},
      {"element in separator", labels("<c:separator><c:x/></c:separator>"), "unexpected ChartML element: c:x"},
      {"two dLbls", chart_part(plot_area(bar_family("", "<c:dLbls/><c:dLbls/>") + axes())),
       "ChartML contains duplicate c:dLbls"},
  });
  // The part mixes flags with things that are no known label child: a name with two colons, an
  // element whose prefix c is bound to another namespace, and zzz. They are kept and not refused.
  auto space = read_chart_space(labels("<c:dLbl/><c:showVal val=\"1\"/><c:delete/><c:x:y xmlns:c:x=\"urn:x\"/>"
                                       "<c:showPercent/><c:foreign xmlns:c=\"urn:other\"/><c:extLst/><c:zzz/>"));
  ASSERT_TRUE(space) << space.error().message();
  const DataLabels& d = *space->chart.plot_area.families->front().data_labels;
  EXPECT_TRUE(d.show_value.value);
  EXPECT_TRUE(d.show_percent.value);
  EXPECT_FALSE(d.show_legend_key.value);
  std::vector<std::uint32_t> slots;
  for (const Fragment& f : d.fragments) slots.push_back(f.slot);
  // dLbl and delete take 0, although delete stands after showVal here. The elements that follow a
  // flag take the place after it, 4 past showVal and 7 past showPercent. extLst takes 9, and zzz
  // behind it gets the same.
  EXPECT_EQ(slots, (std::vector<std::uint32_t>{0, 0, 4, 7, 9, 9}));
}

TEST(AxisReader, ChildrenValuesAndChecks) {
  auto cat = [&](std::string_view extra) { return chart_part(plot_area(bar_family() + axes(extra))); };
  auto val_axis = [&](std::string_view scaling) {
    return with(chart_part(), "<c:valAx><c:axId val=\"2\"/><c:scaling/>",
                "<c:valAx><c:axId val=\"2\"/><c:scaling>" + std::string(scaling) + "</c:scaling>");
  };
  const std::string ok = chart_part();
  // The swaps mostly work on the value axis, id 2, which crosses axis 1. A log base of 1, 1.5 or
  // 1001 is a number out of range and is refused as a value of c:logBase; INF is refused earlier,
  // as an attribute that holds no number. A minimum of 5 over a maximum of 3 is refused, but equal
  // limits pass. Children may come in reverse order, so a required one can be called missing only
  // once the axis has ended. In a truncated part the innermost open element is named, here
  // c:valAx, not the root.
  run({
      {"two axIds", with(ok, "<c:valAx><c:axId val=\"2\"/>", "<c:valAx><c:axId val=\"2\"/><c:axId val=\"2\"/>"),
       "ChartML contains duplicate c:axId"},
      {"no crossAx", with(ok, "<c:crossAx val=\"1\"/>", ""), "ChartML requires c:crossAx"},
      {"no axPos", with(ok, "<c:axPos val=\"l\"/>", ""), "ChartML requires c:axPos"},
      {"no scaling", with(ok, "<c:valAx><c:axId val=\"2\"/><c:scaling/>", "<c:valAx><c:axId val=\"2\"/>"),
       "ChartML requires c:scaling"},
      {"empty axis", with(ok, "</c:catAx>", "</c:catAx><c:serAx/>"), "ChartML requires c:axId"},
      {"axPos word", with(ok, "<c:axPos val=\"l\"/>", "<c:axPos val=\"left\"/>"), "ChartML axPos has invalid @val: left"},
      {"tick mark without val", cat("<c:majorTickMark/>"), "ChartML majorTickMark has invalid @val: <missing>"},
      {"tick label position", cat("<c:tickLblPos val=\"next\"/>"), "ChartML tickLblPos has invalid @val: next"},
      {"axis id too large", with(ok, "<c:valAx><c:axId val=\"2\"/>", "<c:valAx><c:axId val=\"4294967296\"/>"),
       "ChartML axId has invalid @val: 4294967296"},
      {"axis id with space", with(ok, "<c:valAx><c:axId val=\"2\"/>", "<c:valAx><c:axId val=\"2 \"/>"),
       "ChartML axId has invalid @val: 2 "},
      {"log base 1", val_axis("<c:logBase val=\"1\"/>"), "ChartML c:logBase has invalid value: 1"},
      {"log base 1001", val_axis("<c:logBase val=\"1001\"/>"), "ChartML c:logBase has invalid value: 1001"},
      {"log base 1.5", val_axis("<c:logBase val=\"1.5\"/>"), "ChartML c:logBase has invalid value: 1.5"},
      {"log base INF", val_axis("<c:logBase val=\"INF\"/>"), "ChartML logBase has invalid @val: INF"},
      {"log base 2 and 1000", val_axis("<c:logBase val=\"2\"/>"), "ok"},
      {"min above max", val_axis("<c:max val=\"3\"/><c:min val=\"5\"/>"),
       "ChartML c:scaling has invalid value: minimum 5 exceeds maximum 3"},
      {"equal min and max", val_axis("<c:max val=\"3\"/><c:min val=\"3\"/>"), "ok"},
      {"orientation", val_axis("<c:orientation val=\"up\"/>"), "ChartML orientation has invalid @val: up"},
      {"two spPr in gridlines", cat("<c:majorGridlines><c:spPr/><c:spPr/></c:majorGridlines>"),
       "ChartML contains duplicate c:spPr"},
      {"axis rebinding r", with(ok, "<c:valAx>", "<c:valAx xmlns:r=\"urn:x\">"), "ChartML c:valAx has invalid @xmlns:r: urn:x"},
      {"reverse order", with(ok, "<c:valAx><c:axId val=\"2\"/><c:scaling/><c:axPos val=\"l\"/><c:crossAx val=\"1\"/></c:valAx>",
                             "<c:valAx><c:crossAx val=\"1\"/><c:crosses val=\"autoZero\"/><c:axPos val=\"l\"/><c:scaling/><c:axId val=\"2\"/></c:valAx>"),
       "ok"},
      {"truncated axis", "<c:chartSpace" + kNs + "><c:chart><c:plotArea>" + bar_family() + "<c:valAx><c:axId val=\"2\"/>",
       "missing required element: closing c:valAx"},
  });
}

TEST(PlotAreaReader, TypedOpaqueAndFamilyOptions) {
  // Writes the family's tags out instead of calling bar_family, so a row can leave out or break
  // barDir and grouping, which `dir` below supplies when they aren't the point.
  auto bar = [&](std::string_view options) {
    return chart_part(plot_area("<c:barChart>" + std::string(options) + series() +
                                "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>" + axes()));
  };
  const std::string dir = "<c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>";
  const std::string pie = "<c:pieChart><c:varyColors val=\"1\"/>" + series();
  auto pie_part = [&](std::string_view options) { return chart_part(plot_area(pie + std::string(options) + "</c:pieChart>")); };
  auto doughnut = [&](std::string_view options) {
    return chart_part(plot_area("<c:doughnutChart>" + series() + std::string(options) + "</c:doughnutChart>"));
  };
  // Limits are inclusive: gap width up to 500, overlap down to -100, first slice up to 360, hole
  // size from 10. The values 128 and 256 are refused as they stand, not folded into a byte. A hole
  // size of 9 passes in a pie, where it is kept unchecked. The row with four axes nests four calls
  // because `with` changes one place each time: ids and crossings 1 and 2 become 3 and 4, so the
  // second pair is consistent and just the number of axes is wrong. An opaque plot isn't looked
  // into, so c:bogus passes.
  run({
      {"gap width 500", bar(dir + "<c:gapWidth val=\"500\"/>"), "ok"},
      {"gap width +150", bar(dir + "<c:gapWidth val=\"+150\"/>"), "ok"},
      {"gap width 501", bar(dir + "<c:gapWidth val=\"501\"/>"), "ChartML gapWidth has invalid @val: 501"},
      {"gap width -1", bar(dir + "<c:gapWidth val=\"-1\"/>"), "ChartML gapWidth has invalid @val: -1"},
      {"gap width empty", bar(dir + "<c:gapWidth val=\"\"/>"), "ChartML gapWidth has invalid @val: "},
      {"gap width missing", bar(dir + "<c:gapWidth/>"), "ChartML gapWidth has invalid @val: <missing>"},
      {"overlap -100", bar(dir + "<c:overlap val=\"-100\"/>"), "ok"},
      {"overlap 101", bar(dir + "<c:overlap val=\"101\"/>"), "ChartML overlap has invalid @val: 101"},
      {"overlap 128", bar(dir + "<c:overlap val=\"128\"/>"), "ChartML overlap has invalid @val: 128"},
      {"bar direction row", bar("<c:barDir val=\"row\"/><c:grouping val=\"clustered\"/>"), "ChartML barDir has invalid @val: row"},
      {"bar direction missing", bar("<c:barDir/><c:grouping val=\"clustered\"/>"), "ChartML barDir has invalid @val: <missing>"},
      {"no bar direction", bar("<c:grouping val=\"clustered\"/>"), "ChartML requires c:barDir"},
      {"no grouping", bar("<c:barDir val=\"col\"/>"), "ChartML requires c:grouping"},
      {"two gap widths", bar(dir + "<c:gapWidth val=\"1\"/><c:gapWidth val=\"1\"/>"), "ChartML contains duplicate c:gapWidth"},
      {"one bar axis id", chart_part(plot_area("<c:barChart>" + dir + series() + "<c:axId val=\"1\"/></c:barChart>" + axes())),
       "ChartML c:barChart/c:axId has invalid value: expected 2, found 1"},
      {"three bar axis ids",
       chart_part(plot_area("<c:barChart>" + dir + series() + "<c:axId val=\"1\"/><c:axId val=\"2\"/><c:axId val=\"3\"/></c:barChart>" + axes())),
       "ChartML contains duplicate c:axId"},
      {"empty bar family", chart_part(plot_area("<c:barChart/>" + axes())), "ChartML requires c:barDir"},
      {"empty line family", chart_part(plot_area("<c:lineChart/>" + axes())), "ChartML requires c:grouping"},
      {"empty pie family", chart_part(plot_area("<c:pieChart/>")), "ChartML requires c:ser"},
      {"pie with axis id", pie_part("<c:axId val=\"1\"/>"),
       "ChartML c:axId has invalid value: axis-free plot contains axis reference"},
      {"pie with axes", chart_part(plot_area(pie + "</c:pieChart>" + axes())),
       "ChartML c:plotArea has invalid value: pie and doughnut plot areas must not own axes"},
      {"first slice 360", pie_part("<c:firstSliceAng val=\"360\"/>"), "ok"},
      {"first slice 361", pie_part("<c:firstSliceAng val=\"361\"/>"), "ChartML firstSliceAng has invalid @val: 361"},
      {"hole size 10", doughnut("<c:holeSize val=\"10\"/>"), "ok"},
      {"hole size 9", doughnut("<c:holeSize val=\"9\"/>"), "ChartML holeSize has invalid @val: 9"},
      {"hole size 256", doughnut("<c:holeSize val=\"256\"/>"), "ChartML holeSize has invalid @val: 256"},
      {"hole size in a pie is kept", pie_part("<c:holeSize val=\"9\"/>"), "ok"},
      {"area with one axis id",
       chart_part(plot_area("<c:areaChart><c:grouping val=\"standard\"/>" + series() + "<c:axId val=\"1\"/></c:areaChart>" + axes())),
       "ChartML requires c:areaChart/c:axId"},
      {"scatter without style",
       chart_part(plot_area("<c:scatterChart>" + series() + "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:scatterChart>" + axes())),
       "ChartML requires c:scatterStyle"},
      {"scatter with string x",
       chart_part(plot_area("<c:scatterChart><c:scatterStyle val=\"marker\"/>" + series() +
                            "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:scatterChart>" + axes())),
       "ChartML c:xVal has invalid value: scatter series requires numeric x values"},
      {"radar style", chart_part(plot_area("<c:radarChart><c:radarStyle val=\"spiky\"/>" + series() +
                                           "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:radarChart>" + axes())),
       "ChartML radarStyle has invalid @val: spiky"},
      {"same axis ids", chart_part(plot_area("<c:barChart>" + dir + series() + "<c:axId val=\"7\"/><c:axId val=\"7\"/></c:barChart>" + axes())),
       "ChartML contains duplicate c:axId 7"},
      {"missing second axis", chart_part(plot_area(bar_family() + with(axes(), "<c:crossAx val=\"2\"/>", "<c:crossAx val=\"3\"/>"))),
       "ChartML c:crossAx has invalid value: axis 1 references missing axis 3"},
      {"axis crossing itself", chart_part(plot_area(bar_family() + with(axes(), "<c:crossAx val=\"2\"/>", "<c:crossAx val=\"1\"/>"))),
       "ChartML c:crossAx has invalid value: axis 1 crosses itself"},
      {"four axes", chart_part(plot_area(bar_family() + axes() + with(with(with(with(axes(), "\"1\"", "\"3\""), "\"2\"", "\"4\""), "\"2\"", "\"4\""), "\"1\"", "\"3\""))),
       "ChartML c:plotArea has invalid value: axis-owned plot requires exactly 2 axes, found 4"},
      {"family element unclosed", "<c:chartSpace" + kNs + "><c:chart><c:plotArea><c:barChart><c:barDir val=\"col\"/>",
       "missing required element: closing c:barChart"},
      {"combination is opaque", chart_part(plot_area(bar_family() + "<c:lineChart><c:bogus/></c:lineChart>" + axes())), "ok"},
      {"3-D bar is opaque", chart_part(plot_area("<c:bar3DChart><c:anything/></c:bar3DChart>")), "ok"},
      {"no family is opaque", chart_part(plot_area("")), "ok"},
  });
  // Two families together are opaque even when either kind could be read by itself, as are bubble
  // and stock charts. Reading succeeds, but there is no typed view, so a caller has to ask typed()
  // before relying on validation.
  for (const std::string& opaque : {chart_part(plot_area(bar_family() + "<c:lineChart/>" + axes())),
                                    chart_part(plot_area("<c:bubbleChart/>")), chart_part(plot_area("<c:stockChart/>"))}) {
    auto space = read_chart_space(opaque);
    ASSERT_TRUE(space);
    EXPECT_FALSE(space->chart.plot_area.typed());
    EXPECT_EQ(outcome(validate_plot_area_view(space->chart.plot_area)),
              "ChartML c:plotArea has invalid value: opaque plot area has no typed validation view");
  }
  // Children of the plot area take their slots from what was read before them.
  auto space = read_chart_space(chart_part(plot_area(bar_family() + axes() + "<c:spPr/>")));
  ASSERT_TRUE(space);
  std::vector<std::uint32_t> slots;
  for (const Fragment& f : space->chart.plot_area.retained) slots.push_back(f.slot);
  // spPr comes after one family and two axes, so its slot is 1 + 2 = 3; what stands before the
  // family has 0.
  EXPECT_EQ(slots, (std::vector<std::uint32_t>{0, 3}));
  auto pie_slots = read_chart_space(pie_part("<c:extLst/>"));
  ASSERT_TRUE(pie_slots);
  EXPECT_EQ(pie_slots->chart.plot_area.family_sources[0].retained.front().slot, 0u);
  // extLst gets 3 although just varyColors and the series stand before it, so inside a family a
  // slot is a fixed place and not a count of children.
  EXPECT_EQ(pie_slots->chart.plot_area.family_sources[0].retained.back().slot, 3u);
}

TEST(ChartPartBounds, DepthIsBoundedLikeEveryPart) {
  std::string deep = "<c:chartSpace" + kNs + "><c:chart>" + plot_area(bar_family() + axes()) + "<c:extLst>";
  // The tags are closed again below, so the part is well formed and its depth is the one thing to
  // refuse. The check then asks only how the message starts, which rfind from position 0 does, and
  // leaves the detail open.
  for (int i = 0; i < 600; ++i) deep += "<x>";
  for (int i = 0; i < 600; ++i) deep += "</x>";
  deep += "</c:extLst></c:chart></c:chartSpace>";
  EXPECT_EQ(outcome(read_chart_space(deep)).rfind("XML error: ", 0), 0u) << outcome(read_chart_space(deep));
}

}  // namespace
}  // namespace kavlo::chart
