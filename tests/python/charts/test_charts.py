"""Charts from Python: add_chart for the seven families with their embedded
workbooks, Chart reading (series, categories, chart_type), replace_data and
the legend members, with the refusals and their texts."""
from __future__ import annotations

import math
import re
import shutil
import subprocess

import pytest

import kavlo
from chart_decks import (C_NS, FAMILIES, Data, chart_space, deck_with_chart, parts, rezip, sample, with_chart_part,
                         workbook_id)
from kavlo.enum.chart import XL_CHART_TYPE


def reopened(prs):
    return kavlo.Presentation.from_bytes(prs.to_bytes())


def frame(prs, slide=0):
    return prs.slides[slide].shapes[-1]


# --- adding


@pytest.mark.parametrize("chart_type", sorted(FAMILIES))
def test_add_chart_builds_each_family_with_its_workbook(chart_type):
    prs, shape = deck_with_chart(chart_type)
    data = sample(chart_type)
    assert shape.has_chart and shape.name == f"Chart {shape.shape_id}"
    assert shape.chart.chart_type == chart_type == XL_CHART_TYPE(chart_type)
    entries = parts(prs.to_bytes())
    chart_xml = entries["ppt/charts/chart1.xml"].decode()
    assert f"<c:{FAMILIES[chart_type]}>" in chart_xml
    assert "ppt/embeddings/Workbook1.xlsx" in entries
    types = entries["[Content_Types].xml"].decode()
    assert 'PartName="/ppt/charts/chart1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawingml.chart+xml"' in types
    assert "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" in types
    rels = entries["ppt/charts/_rels/chart1.xml.rels"].decode()
    assert 'Target="../embeddings/Workbook1.xlsx"' in rels
    assert f'r:id="{workbook_id(chart_xml)}"' in chart_xml
    for deck in (prs, reopened(prs)):
        chart = frame(deck).chart
        assert chart.categories == tuple(data.categories)
        assert [(s.name, tuple(s.values)) for s in chart.series] == [(n, tuple(v)) for n, v in data.series]
        assert chart.chart_type == chart_type
    assert not prs.validate()


def test_add_chart_fixed_layout_of_a_bar_chart():
    prs, shape = deck_with_chart(51, Data(["a", "b", "c"], [("Only", [1, 2, 3])]))
    xml = parts(prs.to_bytes())["ppt/charts/chart1.xml"].decode()
    assert '<c:barDir val="col"/>' in xml and '<c:grouping val="clustered"/>' in xml
    assert "<c:f>Sheet1!$B$1</c:f>" in xml and "<c:f>Sheet1!$A$2:$A$4</c:f>" in xml and "<c:f>Sheet1!$B$2:$B$4</c:f>" in xml
    assert '<c:axId val="48650112"/><c:axId val="48672768"/>' in xml
    assert '<c:autoTitleDeleted val="1"/>' in xml
    assert "<c:legend" not in xml and not shape.chart.has_legend
    assert '<c:externalData r:id="' in xml and '<c:autoUpdate val="0"/>' in xml


def test_second_chart_takes_new_part_numbers_and_the_next_shape_id():
    prs, first = deck_with_chart(51)
    second = prs.slides[0].shapes.add_chart(65, 0, 0, 100, 100, sample(65))
    assert second.shape_id == first.shape_id + 1 and second.name == f"Chart {second.shape_id}"
    entries = parts(prs.to_bytes())
    assert {"ppt/charts/chart2.xml", "ppt/embeddings/Workbook2.xlsx"} <= set(entries)
    assert "Workbook2.xlsx" in entries["ppt/charts/_rels/chart2.xml.rels"].decode()
    assert prs.slides[0].shapes[-1].chart.chart_type == 65


def test_pie_gets_a_legend_and_percentage_labels_and_two_series_a_legend():
    prs, shape = deck_with_chart(5)
    xml = parts(prs.to_bytes())["ppt/charts/chart1.xml"].decode()
    assert '<c:showPercent val="1"/>' in xml
    assert shape.chart.has_legend and shape.chart.legend_position == "r" and not shape.chart.legend_overlay
    assert deck_with_chart(65)[1].chart.has_legend


def test_number_format_reaches_caches_and_the_value_axis():
    prs, shape = deck_with_chart(51, Data(["a", "b"], [("S", [0.25, 0.5])], "0.0%"))
    xml = parts(prs.to_bytes())["ppt/charts/chart1.xml"].decode()
    assert "<c:formatCode>0.0%</c:formatCode>" in xml
    assert '<c:numFmt formatCode="0.0%" sourceLinked="0"/>' in xml


def test_scatter_categories_are_numbers():
    prs, shape = deck_with_chart(74, Data(["1e3", "-0.5", "+2"], [("P", [1, 2, 3])]))
    xml = parts(prs.to_bytes())["ppt/charts/chart1.xml"].decode()
    assert "<c:xVal><c:numRef>" in xml and xml.count("<c:valAx ") == 2 and "<c:catAx" not in xml
    assert shape.chart.categories == ("1000", "-0.5", "2")


def test_negative_position_is_accepted_and_keywords_work():
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    shape = slide.shapes.add_chart(chart_type=51, left=-10, top=-20, width=100, height=200, chart_data=sample(51))
    assert (shape.left, shape.top, shape.width, shape.height) == (-10, -20, 100, 200)


ADD_REFUSALS = [
    (True, sample(51), TypeError, "chart type must be an XL_CHART_TYPE integer"),
    (51.0, sample(51), TypeError, None),
    (4, sample(51), ValueError, "unsupported XL_CHART_TYPE value 4; add_chart makes AREA (1), COLUMN_CLUSTERED (51), "
     "DOUGHNUT (-4120), LINE_MARKERS (65), PIE (5), RADAR (81) and XY_SCATTER_LINES (74)"),
    (-4169, sample(51), ValueError, "unsupported XL_CHART_TYPE value -4169; add_chart makes AREA (1), COLUMN_CLUSTERED (51), "
     "DOUGHNUT (-4120), LINE_MARKERS (65), PIE (5), RADAR (81) and XY_SCATTER_LINES (74)"),
    (51, Data([], [("S", [])]), kavlo.KavloError,
     "add chart failed: ChartML chart authoring has invalid value: at least one category is required"),
    (51, Data(["a"], []), kavlo.KavloError,
     "add chart failed: ChartML chart authoring has invalid value: at least one series is required"),
    (5, Data(["a"], [("S", [1]), ("T", [2])]), kavlo.KavloError,
     "add chart failed: ChartML chart authoring has invalid value: pie and doughnut charts require exactly one series"),
    (-4120, Data(["a"], [("S", [1]), ("T", [2])]), kavlo.KavloError,
     "add chart failed: ChartML chart authoring has invalid value: pie and doughnut charts require exactly one series"),
    (51, Data(["a", "b"], [("S", [1, 2, 3])]), kavlo.KavloError,
     "add chart failed: ChartML chart authoring has invalid value: series S has 3 values for 2 categories"),
    (51, Data(["a", "b"], [("S", [1, math.nan, 3])]), ValueError,
     "chart values must be finite numbers: series 'S' value 1 is NaN"),
    (51, Data(["a", "b"], [("S", [1, math.nan])]), ValueError,
     "chart values must be finite numbers: series 'S' value 1 is NaN"),
    (65, Data(["a"], [("S", [math.inf])]), ValueError,
     "chart values must be finite numbers: series 'S' value 0 is inf"),
    (74, Data([" 1"], [("S", [1])]), kavlo.KavloError,
     "add chart failed: ChartML chart authoring has invalid value: scatter category  1 is not a finite number"),
    (74, Data(["inf"], [("S", [1])]), kavlo.KavloError,
     "add chart failed: ChartML chart authoring has invalid value: scatter category inf is not a finite number"),
    (74, Data(["1,5"], [("S", [1])]), kavlo.KavloError,
     "add chart failed: ChartML chart authoring has invalid value: scatter category 1,5 is not a finite number"),
    (51, Data(["a"], [("S", [1])], ""), kavlo.KavloError,
     "add chart failed: ChartML c:formatCode has invalid value: "),
    (51, Data("abc", [("S", [1, 2, 3])]), TypeError, None),
    (51, Data(["a"], "S"), TypeError, None),
    (51, Data(["a"], [("S", "1")]), TypeError, None),
    (51, Data(["a"], [("S", [None])]), TypeError, None),
    (51, Data(["a"], [["S", [1]]]), TypeError, None),
    (51, Data(["a"], [("S", [1], 2)]), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    (51, Data([1], [("S", [1])]), TypeError, None),
    (51, Data(["a"], [("S", [1])], 5), TypeError, None),
    (51, Data(["a\x01b"], [("S", [1])]), ValueError,
     "category 0 holds U+0001 at character 2, a character XML 1.0 cannot carry"),
    (51, Data(["a"], [("x\ufffe", [1])]), ValueError,
     "series 0 name holds U+FFFE at character 2, a character XML 1.0 cannot carry"),
]


@pytest.mark.parametrize("chart_type, data, kind, message", ADD_REFUSALS)
def test_add_chart_refusals_change_nothing(chart_type, data, kind, message):
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    before = prs.to_bytes()
    with pytest.raises(kind) as raised:
        slide.shapes.add_chart(chart_type, 0, 0, 100, 100, data)
    if message is not None:
        assert str(raised.value) == message
    assert len(slide.shapes) == 0 and prs.to_bytes() == before


def test_add_chart_refusals_of_size_and_collection():
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    with pytest.raises(kavlo.KavloError, match="^add chart failed: chart width and height must be positive$"):
        slide.shapes.add_chart(51, 0, 0, 0, 100, sample(51))
    with pytest.raises(IndexError, match="^slide index is missing$"):
        prs.slide_layouts[0].shapes.add_chart(51, 0, 0, 10, 10, sample(51))
    group = slide.shapes.add_group_shape()
    with pytest.raises(ValueError, match="^nested shape collections cannot remove or move shapes$"):
        group.shapes.add_chart(51, 0, 0, 10, 10, sample(51))
    with pytest.raises(TypeError) as raised:
        slide.shapes.add_chart(51, "x", 0, 10, 10, sample(51))
    assert "while processing 'left'" in "".join(getattr(raised.value, "__notes__", []))


def test_data_object_errors_propagate():
    class Broken:
        def _data(self):
            raise RuntimeError("no data")

    class Listed:
        def _data(self):
            return [["a"], [("S", [1])], None]

    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    with pytest.raises(RuntimeError, match="no data"):
        slide.shapes.add_chart(51, 0, 0, 10, 10, Broken())
    with pytest.raises(TypeError):
        slide.shapes.add_chart(51, 0, 0, 10, 10, Listed())
    with pytest.raises(TypeError, match=r"^chart data must be an object with a _data\(\) method .*, got object$"):
        slide.shapes.add_chart(51, 0, 0, 10, 10, object())


def test_shape_chart_of_other_shapes():
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    box = slide.shapes.add_textbox(0, 0, 10, 10)
    assert not box.has_chart
    with pytest.raises(ValueError, match="^shape has no chart$"):
        box.chart


MC_NS = "http://schemas.openxmlformats.org/markup-compatibility/2006"


def deck_with_alternate_chart(fallback: str = "<mc:Fallback/>"):
    """A bar chart whose frame stands as the choice of an mc:AlternateContent."""
    prs, _ = deck_with_chart(51, Data(["a", "b"], [("S", [1.0, 2.0])]))
    entries = parts(prs.to_bytes())
    slide = entries["ppt/slides/slide1.xml"].decode()
    start = slide.index("<p:graphicFrame")
    end = slide.index("</p:graphicFrame>") + len("</p:graphicFrame>")
    wrapped = (f'<mc:AlternateContent xmlns:mc="{MC_NS}"><mc:Choice Requires="c14">{slide[start:end]}</mc:Choice>'
               f'{fallback}</mc:AlternateContent>')
    entries["ppt/slides/slide1.xml"] = (slide[:start] + wrapped + slide[end:]).encode()
    return kavlo.Presentation.from_bytes(rezip(entries))


@pytest.mark.parametrize("fallback", ["<mc:Fallback/>", ""])
def test_chart_of_an_alternate_content_frame_reads_and_refuses_edits(fallback):
    prs = deck_with_alternate_chart(fallback)
    shape = frame(prs)
    assert shape.has_chart
    chart = shape.chart
    assert chart.categories == ("a", "b")
    assert [(s.name, tuple(s.values)) for s in chart.series] == [("S", (1.0, 2.0))]
    assert chart.chart_type == 51
    assert (chart.has_legend, chart.legend_position, chart.legend_overlay) == (False, "r", False)
    before = prs.to_bytes()
    # The block is kept as its source text, so the frame in it is not edited.
    with pytest.raises(kavlo.KavloError, match="^replace chart data failed: chart has no physical owner$"):
        chart.replace_data(Data(["a", "b"], [("S", [3.0, 4.0])]))
    with pytest.raises(kavlo.KavloError, match="^set chart legend failed: chart has no physical owner$"):
        chart.has_legend = True
    assert prs.to_bytes() == before
    assert chart.series[0].values == [1.0, 2.0]


# --- classification


def numbers(wrapper: str) -> str:
    return (f"<c:{wrapper}><c:numRef><c:f>Sheet1!$B$2</c:f><c:numCache><c:formatCode>General</c:formatCode>"
            f'<c:ptCount val="1"/><c:pt idx="0"><c:v>1</c:v></c:pt></c:numCache></c:numRef></c:{wrapper}>')


def ser(extra: str = "", scatter: bool = False, idx: int = 0) -> str:
    """A series the chart reader takes: its idx, order and values."""
    values = numbers("xVal") + numbers("yVal") if scatter else numbers("val")
    return f'<c:ser><c:idx val="{idx}"/><c:order val="{idx}"/>{extra}{values}</c:ser>'


AXES = ('<c:catAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
        '<c:axPos val="b"/><c:crossAx val="2"/></c:catAx>'
        '<c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
        '<c:axPos val="l"/><c:crossAx val="1"/></c:valAx>')


def plot(family: str, options: str = "", series: str | None = None) -> str:
    """A plot family with one series (by default) and, for the families
    that own axes, its two axes."""
    if series is None:
        series = ser(scatter=family == "scatterChart")
    if family in ("pieChart", "doughnutChart"):
        return f"<c:{family}>{options}{series}</c:{family}>"
    return f'<c:{family}>{options}{series}<c:axId val="1"/><c:axId val="2"/></c:{family}>{AXES}'


def scalar(name, val):
    return f'<c:{name} val="{val}"/>'


MARKER_NONE = ser('<c:marker><c:symbol val="none"/></c:marker>')
EXPLODED = ser('<c:explosion val="0"/>')
CLASSIFICATION = [
    (plot("barChart", scalar("barDir", "col") + scalar("grouping", "clustered")), 51),
    (plot("barChart", scalar("barDir", "col") + scalar("grouping", "stacked")), 52),
    (plot("barChart", scalar("barDir", "col") + scalar("grouping", "percentStacked")), 53),
    (plot("barChart", scalar("barDir", "bar") + scalar("grouping", "clustered")), 57),
    (plot("barChart", scalar("barDir", "bar") + scalar("grouping", "stacked")), 58),
    (plot("barChart", scalar("barDir", "bar") + scalar("grouping", "percentStacked")), 59),
    (plot("barChart", scalar("barDir", "col") + scalar("grouping", "standard")), None),
    (plot("lineChart", scalar("grouping", "standard")), 65),
    (plot("lineChart", scalar("grouping", "standard"), ser(idx=1) + MARKER_NONE), 4),
    (plot("lineChart", scalar("grouping", "stacked")), 66),
    (plot("lineChart", scalar("grouping", "stacked"), MARKER_NONE), 63),
    (plot("lineChart", scalar("grouping", "percentStacked")), 67),
    (plot("lineChart", scalar("grouping", "percentStacked"), MARKER_NONE), 64),
    (plot("areaChart", scalar("grouping", "standard")), 1),
    (plot("areaChart", scalar("grouping", "stacked")), 76),
    (plot("areaChart", scalar("grouping", "percentStacked")), 77),
    (plot("pieChart"), 5),
    (plot("pieChart", "", EXPLODED), 69),
    (plot("doughnutChart"), -4120),
    (plot("doughnutChart", "", EXPLODED), 80),
    (plot("radarChart", scalar("radarStyle", "standard")), 81),
    (plot("radarChart", scalar("radarStyle", "marker")), None),
    (plot("radarChart", scalar("radarStyle", "filled")), None),
    (plot("radarChart", scalar("radarStyle", "standard"), MARKER_NONE), None),
    (plot("scatterChart", scalar("scatterStyle", "lineMarker")), 74),
    (plot("scatterChart", scalar("scatterStyle", "smoothMarker")), None),
    (plot("scatterChart", scalar("scatterStyle", "lineMarker"),
          ser('<c:marker><c:symbol val="none"/></c:marker>', scatter=True)), None),
    (plot("bar3DChart", scalar("barDir", "col")), None),
    (plot("barChart", scalar("barDir", "col") + scalar("grouping", "clustered")) + plot("lineChart"), None),
]


def deck_with_chart_xml(xml: str):
    prs, _ = deck_with_chart(51)
    data = with_chart_part(prs.to_bytes(), lambda old: xml.replace('r:id="rId0"', f'r:id="{workbook_id(old)}"'))
    return kavlo.Presentation.from_bytes(data)


@pytest.mark.parametrize("plot_area, expected", CLASSIFICATION)
def test_chart_type_classification(plot_area, expected):
    assert frame(deck_with_chart_xml(chart_space(plot_area))).chart.chart_type == expected


CLASSIFICATION_REFUSALS = [
    (plot("barChart", scalar("grouping", "clustered")), "ChartML requires c:barDir"),
    (plot("barChart", scalar("barDir", "col")), "ChartML requires c:grouping"),
    (plot("lineChart"), "ChartML requires c:grouping"),
    (plot("areaChart"), "ChartML requires c:grouping"),
    (plot("barChart", scalar("barDir", "up") + scalar("grouping", "clustered")), "ChartML barDir has invalid @val: up"),
    (plot("barChart", scalar("barDir", "col") + scalar("grouping", "x")), "ChartML grouping has invalid @val: x"),
    (plot("lineChart", scalar("grouping", "clustered")), "ChartML grouping has invalid @val: clustered"),
    (plot("barChart", scalar("barDir", "col") + scalar("grouping", "clustered"), "<c:ser/>"), "ChartML requires c:idx"),
    (plot("pieChart", "", ser('<c:explosion val="-1"/>')),
     "ChartML chart authoring has invalid value: invalid series explosion"),
    (plot("radarChart"), "ChartML requires c:radarStyle"),
    (plot("scatterChart"), "ChartML requires c:scatterStyle"),
    (plot("barChart", scalar("barDir", "col") + scalar("grouping", "clustered"),
          ser('<c:marker><c:symbol val="hexagon"/></c:marker>')),
     "ChartML chart authoring has invalid value: invalid marker symbol"),
    (plot("barChart", scalar("barDir", "col") + scalar("grouping", "clustered") + scalar("grouping", "stacked")),
     "ChartML contains duplicate c:grouping"),
    (plot("barChart", '<c:barDir val="col"><c:x/></c:barDir>' + scalar("grouping", "clustered")),
     "unexpected ChartML element: barDir"),
    (plot("barChart", "<c:barDir/>" + scalar("grouping", "clustered")), "ChartML barDir has invalid @val: <missing>"),
]


@pytest.mark.parametrize("plot_area, message", CLASSIFICATION_REFUSALS)
def test_chart_type_refusals(plot_area, message):
    chart = frame(deck_with_chart_xml(chart_space(plot_area))).chart
    with pytest.raises(kavlo.KavloError) as raised:
        chart.chart_type
    assert str(raised.value) == "read chart type failed: " + message


# --- replacing data


def test_replace_data_with_equal_data_changes_nothing():
    prs, shape = deck_with_chart(51)
    before = prs.to_bytes()
    shape.chart.replace_data(sample(51))
    assert prs.to_bytes() == before


@pytest.mark.parametrize("chart_type, data", [
    (51, Data(["a", "b", "c", "d"], [("S1", [1, 2, 3, 4]), ("S2", [5, 6, 7, 8]), ("S3", [9, 10, 11, 12])])),
    (51, Data(["x"], [("Only", [42])])),
    (65, Data(["a", "b"], [("L", [1.5, -2])], "0.00")),
    (5, Data(["p", "q", "r", "s"], [("Pie", [1, 2, 3, 4])])),
    (74, Data(["1", "2", "3"], [("A", [1, 2, 3]), ("B", [3, 2, 1]), ("C", [0, 0, 1])])),
    (1, Data(["a"], [("Area", [3])])),
    (81, Data(["a", "b", "c"], [("R", [1, 2, 3])])),
    (-4120, Data(["only"], [("D", [9])])),
])
def test_replace_data_reads_back_and_survives_reopening(chart_type, data):
    prs, shape = deck_with_chart(chart_type)
    chart = shape.chart
    old = chart.series
    chart.replace_data(data)
    for deck in (prs, reopened(prs)):
        c = frame(deck).chart
        assert c.categories == tuple(data.categories)
        assert [(s.name, list(s.values)) for s in c.series] == [(n, [float(v) for v in vs]) for n, vs in data.series]
        assert c.chart_type == chart_type
    assert [s.name for s in old] == [n for n, _ in sample(chart_type).series]
    assert not prs.validate()


def test_replace_data_keeps_labels_and_extensions_byte_for_byte():
    prs, _ = deck_with_chart(51)
    labels = '<c:dLbls><c:showVal val="1"/></c:dLbls>'
    ext = '<c:extLst><c:ext uri="{kavlo-test}"><x:keep xmlns:x="urn:x">1</x:keep></c:ext></c:extLst>'

    def decorate(xml):
        xml = xml.replace("</c:tx>", "</c:tx>" + labels, 1)
        return xml.replace("</c:chartSpace>", ext + "</c:chartSpace>", 1)

    deck = kavlo.Presentation.from_bytes(with_chart_part(prs.to_bytes(), decorate))
    frame(deck).chart.replace_data(Data(["a", "b"], [("One", [1, 2]), ("Two", [3, 4]), ("Three", [5, 6])]))
    xml = parts(deck.to_bytes())["ppt/charts/chart1.xml"].decode()
    assert xml.count(labels) == 1 and xml.count(ext) == 1
    frame(deck).chart.replace_data(Data(["z"], [("One", [7])]))
    xml = parts(deck.to_bytes())["ppt/charts/chart1.xml"].decode()
    assert xml.count(labels) == 1 and xml.count(ext) == 1
    assert frame(deck).chart.series[0].values == [7.0]


REPLACE_REFUSALS = [
    (5, Data(["a"], [("S", [1]), ("T", [2])]),
     "replace chart data failed: ChartML chart authoring has invalid value: pie and doughnut charts require exactly one series"),
    (51, Data([], [("S", [])]),
     "replace chart data failed: ChartML chart authoring has invalid value: at least one category is required"),
    (51, Data(["a"], [("S", [1, 2])]),
     "replace chart data failed: ChartML chart authoring has invalid value: series S has 2 values for 1 categories"),
]


@pytest.mark.parametrize("chart_type, data, message", REPLACE_REFUSALS)
def test_replace_data_refusals(chart_type, data, message):
    prs, shape = deck_with_chart(chart_type)
    before = prs.to_bytes()
    with pytest.raises(kavlo.KavloError) as raised:
        shape.chart.replace_data(data)
    assert str(raised.value) == message
    assert prs.to_bytes() == before


def test_replace_data_refuses_a_chart_without_workbook_reference():
    prs, _ = deck_with_chart(51)
    deck = kavlo.Presentation.from_bytes(
        with_chart_part(prs.to_bytes(), lambda xml: re.sub(r"<c:externalData.*?</c:externalData>", "", xml)))
    with pytest.raises(kavlo.KavloError, match="chart has no embedded workbook reference"):
        frame(deck).chart.replace_data(sample(51))


def test_series_values_are_fresh_lists_and_old_series_keep_their_values():
    prs, shape = deck_with_chart(51)
    series = shape.chart.series[0]
    values = series.values
    values.append(99.0)
    assert series.values == [1.0, 2.5, 3.0]
    shape.chart.replace_data(Data(["a", "b", "c"], [("New", [7, 8, 9])]))
    assert series.name == "Sales" and series.values == [1.0, 2.5, 3.0]


# --- legend


def test_legend_reading_and_editing():
    prs, shape = deck_with_chart(51, Data(["a"], [("S", [1])]))
    chart = shape.chart
    assert (chart.has_legend, chart.legend_position, chart.legend_overlay) == (False, "r", False)
    before = prs.to_bytes()
    chart.legend_position = "t"
    chart.legend_overlay = True
    assert not chart.has_legend and prs.to_bytes() == before
    chart.has_legend = True
    xml = parts(prs.to_bytes())["ppt/charts/chart1.xml"].decode()
    assert f'</c:plotArea><c:legend xmlns:c="{C_NS}"><c:legendPos val="r"/><c:overlay val="0"/></c:legend>' in xml
    chart.legend_position = "b"
    chart.legend_overlay = True
    assert (chart.has_legend, chart.legend_position, chart.legend_overlay) == (True, "b", True)
    same = prs.to_bytes()
    chart.legend_position = "b"
    assert prs.to_bytes() == same
    chart.has_legend = False
    assert "<c:legend" not in parts(prs.to_bytes())["ppt/charts/chart1.xml"].decode()
    assert reopened(prs).slides[0].shapes[-1].chart.has_legend is False


def test_legend_on_an_empty_legend_element_and_child_order():
    prs, shape = deck_with_chart(65)  # two series: an empty c:legend
    chart = shape.chart
    chart.legend_overlay = True
    xml = parts(prs.to_bytes())["ppt/charts/chart1.xml"].decode()
    assert f'<c:legend><c:overlay xmlns:c="{C_NS}" val="1"/></c:legend>' in xml
    chart.legend_position = "tr"
    xml = parts(prs.to_bytes())["ppt/charts/chart1.xml"].decode()
    assert f'<c:legend><c:legendPos xmlns:c="{C_NS}" val="tr"/><c:overlay xmlns:c="{C_NS}" val="1"/></c:legend>' in xml


@pytest.mark.parametrize("member, value, kind, message", [
    ("has_legend", 1, TypeError, "has_legend requires bool"),
    ("legend_overlay", None, TypeError, "legend_overlay requires bool"),
    ("legend_position", "right", ValueError, "ChartML chart authoring has invalid value: unknown legend position right"),
    ("legend_position", "R", ValueError, "ChartML chart authoring has invalid value: unknown legend position R"),
    ("legend_position", 3, TypeError, None),
])
def test_legend_setter_refusals(member, value, kind, message):
    _, shape = deck_with_chart(5)
    with pytest.raises(kind) as raised:
        setattr(shape.chart, member, value)
    if message:
        assert str(raised.value) == message


def test_two_legends_fail_every_legend_member():
    prs, _ = deck_with_chart(5)
    deck = kavlo.Presentation.from_bytes(
        with_chart_part(prs.to_bytes(), lambda xml: xml.replace("<c:legend/>", "<c:legend/><c:legend/>")))
    with pytest.raises(kavlo.KavloError, match="ChartML contains duplicate c:legend"):
        frame(deck).chart.has_legend
    with pytest.raises(kavlo.KavloError, match="ChartML contains duplicate c:legend"):
        frame(deck).chart.has_legend = False


# --- a user's path


def test_bar_and_pie_deck_saved_reopened_replaced_and_rendered(tmp_path):
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.shapes.add_chart(XL_CHART_TYPE.COLUMN_CLUSTERED, 0, 0, 4572000, 3429000,
                           Data(["Q1", "Q2", "Q3"], [("East", [3, 4, 5]), ("West", [2, 6, 1])]))
    slide.shapes.add_chart(XL_CHART_TYPE.PIE, 4572000, 0, 4572000, 3429000, Data(["Yes", "No"], [("Vote", [60, 40])]))
    path = tmp_path / "charts.pptx"
    prs.save(path)
    again = kavlo.Presentation(path)
    bar, pie = again.slides[0].shapes[0].chart, again.slides[0].shapes[1].chart
    assert bar.categories == ("Q1", "Q2", "Q3") and [s.name for s in bar.series] == ["East", "West"]
    assert pie.series[0].values == [60.0, 40.0]
    bar.replace_data(Data(["Q1", "Q2", "Q3", "Q4"], [("East", [1, 2, 3, 4])]))
    pie.replace_data(Data(["Yes", "No", "Maybe"], [("Vote", [50, 30, 20])]))
    again.save(path)
    final = kavlo.Presentation(path)
    assert final.slides[0].shapes[0].chart.series[0].values == [1.0, 2.0, 3.0, 4.0]
    assert final.slides[0].shapes[1].chart.categories == ("Yes", "No", "Maybe")
    # Both charts are drawn natively from the new data: the fourth category
    # and the remaining series are on the page, the dropped series is not,
    # the pie's legend names its slices and its percentages are those of the
    # new values.
    pdf = final.to_pdf()
    assert pdf.startswith(b"%PDF-")
    if shutil.which("pdfinfo"):
        (tmp_path / "charts.pdf").write_bytes(pdf)
        info = subprocess.run(["pdfinfo", str(tmp_path / "charts.pdf")], capture_output=True, check=True).stdout
        assert re.search(rb"^Pages:\s+1$", info, re.M)
    if shutil.which("pdftotext"):
        text = subprocess.run(["pdftotext", str(tmp_path / "charts.pdf"), "-"],
                              capture_output=True, check=True, text=True).stdout.split()
        for word in ("Q1", "Q4", "East", "Maybe", "50%", "30%", "20%"):
            assert word in text
        assert "West" not in text


# --- workbook limits


def _zip(entries):
    import io
    import zipfile
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, payload in entries:
            z.writestr(name, payload)
    return out.getvalue()


@pytest.mark.parametrize("workbook, message", [
    (lambda: _zip([(f"x{i}.xml", "") for i in range(4097)]), "OPC package exceeds entry count limit of 4096"),
    (lambda: _zip([("[Content_Types].xml", "<a/>" + " " * (65 << 20))]), "OPC package exceeds part size limit of 67108864"),
])
def test_workbook_bombs_are_refused_with_their_limit(workbook, message):
    from chart_decks import rezip
    prs, _ = deck_with_chart(51)
    entries = parts(prs.to_bytes())
    entries["ppt/embeddings/Workbook1.xlsx"] = workbook()
    deck = kavlo.Presentation.from_bytes(rezip(entries))
    before = deck.to_bytes()
    with pytest.raises(kavlo.KavloError) as raised:
        frame(deck).chart.replace_data(Data(["a"], [("S", [1])]))
    assert str(raised.value) == ("replace chart data failed: ChartML chart authoring has invalid value: "
                                 "SpreadsheetML package error: " + message)
    assert deck.to_bytes() == before


@pytest.mark.parametrize("chart_type", [0, 2, 4, 52, 53, 57, 58, 59, 63, 64, 66, 67, 69, 76, 77, 80, -4169, -4151])
def test_every_other_chart_type_is_refused(chart_type):
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    with pytest.raises(ValueError) as raised:
        slide.shapes.add_chart(chart_type, 0, 0, 10, 10, sample(51))
    assert str(raised.value) == (
        f"unsupported XL_CHART_TYPE value {chart_type}; add_chart makes AREA (1), COLUMN_CLUSTERED (51), "
        "DOUGHNUT (-4120), LINE_MARKERS (65), PIE (5), RADAR (81) and XY_SCATTER_LINES (74)")
    assert len(slide.shapes) == 0


def test_chart_type_beyond_64_bits_overflows():
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    with pytest.raises(OverflowError):
        slide.shapes.add_chart(1 << 70, 0, 0, 10, 10, sample(51))
    with pytest.raises(TypeError):
        slide.shapes.add_chart("51", 0, 0, 10, 10, sample(51))


def test_worksheet_past_the_element_limit_is_refused():
    from chart_decks import rezip
    prs, _ = deck_with_chart(51)
    entries = parts(prs.to_bytes())
    book = parts(entries["ppt/embeddings/Workbook1.xlsx"])
    book["xl/worksheets/sheet1.xml"] = (
        '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
        + "<row/>" * 1_000_001 + "</sheetData></worksheet>").encode()
    entries["ppt/embeddings/Workbook1.xlsx"] = rezip(book)
    deck = kavlo.Presentation.from_bytes(rezip(entries))
    with pytest.raises(kavlo.KavloError) as raised:
        frame(deck).chart.replace_data(Data(["a"], [("S", [1])]))
    assert str(raised.value) == ("replace chart data failed: ChartML chart authoring has invalid value: "
                                 "unsupported chart workbook edit: worksheet XML node limit")


def test_scatter_x_values_in_any_decimal_form_are_replaced():
    prs, shape = deck_with_chart(74)
    shape.chart.replace_data(Data(["1.0", "2.50", "3e0"], [("Rise", [1, 2, 3])]))
    assert shape.chart.categories == ("1", "2.5", "3")
    assert shape.chart.series[0].values == [1.0, 2.0, 3.0]


def test_chart_of_a_removed_shape_is_stale():
    prs, shape = deck_with_chart(51)
    chart = shape.chart
    prs.slides[0].shapes.remove(shape)
    with pytest.raises(kavlo.StaleElementError, match="stale chart handle"):
        chart.series
    prs, shape = deck_with_chart(51)
    chart = shape.chart
    prs.slides[0].shapes.add_textbox(0, 0, 10, 10)
    assert chart.chart_type == 51  # an unrelated edit keeps the chart's handle


# --- reading from the chart's own caches


def _chart_rels(xml_change=None, rels_change=None, drop=()):
    """A bar chart deck whose chart part, chart relationships or workbook are changed."""
    prs, _ = deck_with_chart(51)
    entries = parts(prs.to_bytes())
    chart, rels = "ppt/charts/chart1.xml", "ppt/charts/_rels/chart1.xml.rels"
    if xml_change:
        entries[chart] = xml_change(entries[chart].decode()).encode()
    if rels_change:
        entries[rels] = rels_change(entries[rels].decode()).encode()
    for name in drop:
        del entries[name]
    return kavlo.Presentation.from_bytes(rezip(entries))


OLE_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject"
PACKAGE_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/package"

WITHOUT_WORKBOOK = [
    ("missing workbook part", dict(drop=("ppt/embeddings/Workbook1.xlsx",)),
     "the chart's embedded workbook /ppt/embeddings/Workbook1.xlsx is missing"),
    ("linked workbook", dict(rels_change=lambda r: r.replace(
        'Target="../embeddings/Workbook1.xlsx"', 'Target="file:///C:/data/Book1.xlsx" TargetMode="External"')),
     "the chart's workbook is linked, not embedded (relationship rId0 of /ppt/charts/chart1.xml is external)"),
    ("OLE object", dict(rels_change=lambda r: r.replace(PACKAGE_TYPE, OLE_TYPE)),
     "the chart's workbook is an embedded OLE object, not an embedded workbook "
     "(relationship rId0 of /ppt/charts/chart1.xml)"),
    ("no reference", dict(xml_change=lambda x: re.sub(r"<c:externalData.*?</c:externalData>", "", x)),
     "chart has no embedded workbook reference"),
]


@pytest.mark.parametrize("case, change, message", WITHOUT_WORKBOOK, ids=[c[0] for c in WITHOUT_WORKBOOK])
def test_a_chart_without_its_embedded_workbook_reads_and_only_replace_data_refuses(case, change, message):
    deck = _chart_rels(**change)
    chart = frame(deck).chart
    data = sample(51)
    assert chart.categories == tuple(data.categories)
    assert [(s.name, tuple(s.values)) for s in chart.series] == [(n, tuple(v)) for n, v in data.series]
    assert chart.chart_type == 51
    assert (chart.has_legend, chart.legend_position, chart.legend_overlay) == (True, "r", False)
    before = deck.to_bytes()
    with pytest.raises(kavlo.KavloError) as raised:
        chart.replace_data(Data(["a", "b", "c"], [("New", [7, 8, 9])]))
    assert type(raised.value) is kavlo.KavloError
    assert str(raised.value) == "replace chart data failed: " + message
    assert deck.to_bytes() == before
    # The legend is the chart part's own: it is edited without the workbook.
    chart.legend_position = "b"
    again = frame(reopened(deck)).chart
    assert again.legend_position == "b" and again.categories == tuple(data.categories)


WORKBOOK_LOOKUP = [
    ("two c:externalData", lambda x: x.replace("</c:chartSpace>", '<c:externalData r:id="rId1"/></c:chartSpace>'),
     "replace chart data failed: ChartML contains duplicate c:externalData"),
    ("no r:id", lambda x: re.sub(r'<c:externalData r:id="[^"]*"', "<c:externalData", x),
     "replace chart data failed: ChartML requires c:externalData/@r:id"),
    ("DOCTYPE", lambda x: x.replace("<c:chartSpace", "<!DOCTYPE c:chartSpace><c:chartSpace", 1),
     "replace chart data failed: ChartML chart authoring has invalid value: DOCTYPE is unsupported in chart data"),
]


@pytest.mark.parametrize("case, change, message", WORKBOOK_LOOKUP, ids=[c[0] for c in WORKBOOK_LOOKUP])
def test_workbook_lookup_refusals(case, change, message):
    deck = _chart_rels(xml_change=change)
    before = deck.to_bytes()
    with pytest.raises(kavlo.KavloError) as raised:
        frame(deck).chart.replace_data(sample(51))
    assert str(raised.value) == message
    assert deck.to_bytes() == before


MALFORMED = [
    ("unclosed root", lambda x: '<c:chartSpace', "XML error: syntax error: unclosed tag at byte 0"),
    ("mismatched end tag", lambda x: x.replace("</c:plotArea>", "", 1), "XML error: ill-formed document: end tag"),
    ("control character", lambda x: x.replace("North", "No\x01rth"),
     "XML error: ill-formed document: character U+0001 is not allowed in XML 1.0"),
    ("a series without c:idx", lambda x: re.sub(r"<c:ser[ >].*?</c:ser>", "<c:ser/>", x, count=1, flags=re.S),
     "ChartML requires c:idx"),
    ("xml prefix bound to another namespace",
     lambda x: x.replace("<c:chartSpace ", '<c:chartSpace xmlns:xml="urn:other" ', 1),
     'ChartML chart authoring has invalid value: invalid chart XML: InvalidNamespace("'),
    ("an attribute named twice through two prefixes",
     lambda x: x.replace("<c:plotArea>", '<c:plotArea xmlns:p="urn:x" xmlns:q="urn:x" p:a="1" q:a="2">', 1),
     "ChartML chart authoring has invalid value: invalid chart XML: DuplicateExpandedAttribute"),
]


@pytest.mark.parametrize("case, change, message", MALFORMED, ids=[c[0] for c in MALFORMED])
def test_every_chart_reader_refuses_a_malformed_part_alike(case, change, message):
    deck = _chart_rels(xml_change=change)
    chart = frame(deck).chart
    texts = {}
    for label, member in [("read chart type", "chart_type"), ("read chart legend", "has_legend"),
                          ("read chart legend", "legend_position"), ("read chart data", "series"),
                          ("read chart data", "categories")]:
        with pytest.raises(kavlo.KavloError) as raised:
            getattr(chart, member)
        text = str(raised.value)
        assert text.startswith(f"{label} failed: {message}")
        assert "<c:plotArea" not in text and len(text) < 200  # the part is never quoted
        texts[member] = text.split(" failed: ", 1)[1]
    assert len(set(texts.values())) == 1


@pytest.mark.parametrize("case, change", [
    ("DOCTYPE", lambda x: x.replace("<c:chartSpace", "<!DOCTYPE c:chartSpace><c:chartSpace", 1)),
    ("text after the root", lambda x: x + "tail"),
])
def test_every_chart_reader_reads_a_part_alike(case, change):
    chart = frame(_chart_rels(xml_change=change)).chart
    assert (chart.chart_type, chart.has_legend, chart.categories) == (51, True, ("North", "South", "East"))


def test_a_data_provider_may_read_its_own_chart():
    prs, shape = deck_with_chart(51)
    chart = shape.chart

    class Doubled:
        def _data(self):
            return (list(chart.categories), [(s.name, [2 * v for v in s.values]) for s in chart.series], None)

    chart.replace_data(Doubled())
    assert [tuple(s.values) for s in chart.series] == [(2.0, 5.0, 6.0), (1.0, 2.0, 4.0)]


def test_legend_position_type_error_names_its_argument_once():
    _, shape = deck_with_chart(5)
    with pytest.raises(TypeError) as raised:
        shape.chart.legend_position = 3
    assert str(raised.value) == "argument 'value' must be str, not int"
    assert getattr(raised.value, "__notes__", []) == ["while processing 'value'"]


class CollectionReadingData:
    """A data provider that reads the shape collection the chart is added to
    while it is asked for its data."""

    def __init__(self, shapes):
        self.shapes = shapes
        self.seen = None

    def _data(self):
        self.seen = (len(self.shapes), [shape.name for shape in self.shapes])
        return (["a", "b"], [("Shapes", (1.0, float(len(self.shapes))))], None)


def test_a_data_provider_may_read_the_collection_it_adds_to():
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    box = slide.shapes.add_textbox(0, 0, 100, 100)
    data = CollectionReadingData(slide.shapes)
    shape = slide.shapes.add_chart(51, 0, 0, 3000000, 2000000, data)
    assert data.seen == (1, [box.name])
    assert list(shape.chart.series[0].values) == [1.0, 1.0]
    assert [s.name for s in slide.shapes] == [box.name, shape.name]
