"""Charts drawn natively on slides, notes pages, handouts, PDFs and images.

Each deck is the default template with one slide holding one chart frame
whose chart part is written here: the family's category and series texts
must be found by poppler's pdftotext on the page, with no chart diagnostic;
a chart that cannot be drawn keeps its labelled placeholder with one
diagnostic; a point whose cached value is not a finite number is left out of
the drawing with one diagnostic."""
from __future__ import annotations

import re
import shutil
import struct
import subprocess
import zlib

import pytest

import kavlo
from chart_decks import Data
import decks
import raster_images

NEEDS_POPPLER = pytest.mark.skipif(not shutil.which("pdftotext"), reason="poppler-utils not installed")

NS_C = "http://schemas.openxmlformats.org/drawingml/2006/chart"
CT_CHART = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"
CATEGORIES = ["Spring", "Summer", "Autumn"]
SERIES = [("Oranges", [3, 5, 4]), ("Lemons", [2, 1, 6])]


def str_ref(texts: list[str]) -> str:
    points = "".join(f'<c:pt idx="{i}"><c:v>{t}</c:v></c:pt>' for i, t in enumerate(texts))
    return f'<c:strRef><c:f>S!$A$1</c:f><c:strCache><c:ptCount val="{len(texts)}"/>{points}</c:strCache></c:strRef>'


def num_ref(values: list[float]) -> str:
    points = "".join(f'<c:pt idx="{i}"><c:v>{v}</c:v></c:pt>' for i, v in enumerate(values))
    return (f'<c:numRef><c:f>S!$B$1</c:f><c:numCache><c:formatCode>General</c:formatCode>'
            f'<c:ptCount val="{len(values)}"/>{points}</c:numCache></c:numRef>')


def series(count: int = 2, xy: bool = False, extra: str = "") -> str:
    out = ""
    for k, (name, values) in enumerate(SERIES[:count]):
        data = (f"<c:xVal>{num_ref([1, 2, 3])}</c:xVal><c:yVal>{num_ref(values)}</c:yVal>" if xy
                else f"<c:cat>{str_ref(CATEGORIES)}</c:cat><c:val>{num_ref(values)}</c:val>")
        out += f'<c:ser><c:idx val="{k}"/><c:order val="{k}"/><c:tx>{str_ref([name])}</c:tx>{extra}{data}</c:ser>'
    return out


AXES = ('<c:catAx><c:axId val="1"/><c:scaling/><c:axPos val="b"/><c:crossAx val="2"/></c:catAx>'
        '<c:valAx><c:axId val="2"/><c:scaling/><c:axPos val="l"/><c:majorGridlines/><c:crossAx val="1"/></c:valAx>')
XY_AXES = ('<c:valAx><c:axId val="1"/><c:scaling/><c:axPos val="b"/><c:crossAx val="2"/></c:valAx>'
           '<c:valAx><c:axId val="2"/><c:scaling/><c:axPos val="l"/><c:crossAx val="1"/></c:valAx>')
IDS = '<c:axId val="1"/><c:axId val="2"/>'

FAMILIES = {
    "clustered bars": f'<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>{series()}{IDS}</c:barChart>{AXES}',
    "percent bars": (f'<c:barChart><c:barDir val="bar"/><c:grouping val="percentStacked"/>{series()}'
                     f'<c:overlap val="100"/>{IDS}</c:barChart>{AXES}'),
    "lines with markers": (f'<c:lineChart><c:grouping val="standard"/>{series()}<c:marker val="1"/>{IDS}'
                           f'</c:lineChart>{AXES}'),
    "stacked area": f'<c:areaChart><c:grouping val="stacked"/>{series()}{IDS}</c:areaChart>{AXES}',
    "radar": f'<c:radarChart><c:radarStyle val="marker"/>{series()}{IDS}</c:radarChart>{AXES}',
    "scatter": f'<c:scatterChart><c:scatterStyle val="lineMarker"/>{series(xy=True)}{IDS}</c:scatterChart>{XY_AXES}',
    "pie": f'<c:pieChart>{series(1)}<c:firstSliceAng val="0"/></c:pieChart>',
    "doughnut": f'<c:doughnutChart>{series(1)}<c:firstSliceAng val="0"/><c:holeSize val="50"/></c:doughnutChart>',
}


def chart_part(plot: str, legend: bool = True) -> str:
    legend_xml = '<c:legend><c:legendPos val="r"/></c:legend>' if legend else ""
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<c:chartSpace xmlns:c="{NS_C}" '
            f'xmlns:a="{decks.NS_A}" xmlns:r="{decks.NS_R}"><c:chart><c:plotArea><c:layout/>{plot}</c:plotArea>'
            f'{legend_xml}</c:chart></c:chartSpace>')


def chart_deck(part: str, cx: int = 6096000, cy: int = 4064000,
               chart_targets: dict[str, tuple[str, str, bytes]] | None = None,
               extra_parts: dict[str, tuple[str | None, bytes]] | None = None) -> kavlo.Presentation:
    """The template with one slide whose only shape is a chart frame over `part`;
    `chart_targets` gives the chart part's relationships, id to (type, part name, content type and bytes);
    `extra_parts` adds parts by name, each with its content type (none for a relationship part) and bytes."""
    parts = decks.entries(decks.add_slides(decks.template_bytes(), 1, shapes=0))
    for name, (content_type, payload) in (extra_parts or {}).items():
        parts[name] = payload
        if content_type:
            parts["[Content_Types].xml"] = decks.insert_before_close(
                parts["[Content_Types].xml"], b"</Types>",
                f'<Override PartName="/{name}" ContentType="{content_type}"/>'.encode())
    parts["ppt/charts/chart1.xml"] = part.encode()
    parts["[Content_Types].xml"] = decks.insert_before_close(
        parts["[Content_Types].xml"], b"</Types>",
        f'<Override PartName="/ppt/charts/chart1.xml" ContentType="{CT_CHART}"/>'.encode())
    if chart_targets:
        relationships = ""
        for rid, (kind, name, content_type, payload) in chart_targets.items():
            parts[name] = payload
            parts["[Content_Types].xml"] = decks.insert_before_close(
                parts["[Content_Types].xml"], b"</Types>",
                f'<Override PartName="/{name}" ContentType="{content_type}"/>'.encode())
            relationships += f'<Relationship Id="{rid}" Type="{kind}" Target="/{name}"/>'
        parts["ppt/charts/_rels/chart1.xml.rels"] = (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships '
            f'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{relationships}</Relationships>'
        ).encode()
    rels = decks.rels_name("ppt/slides/slide1.xml")
    parts[rels] = decks.insert_before_close(
        parts[rels], b"</Relationships>",
        f'<Relationship Id="rId7" Type="{decks.REL_DOC}chart" Target="../charts/chart1.xml"/>'.encode())
    frame = (f'<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="4" name="Chart 3"/><p:cNvGraphicFramePr/><p:nvPr/>'
             f'</p:nvGraphicFramePr><p:xfrm><a:off x="914400" y="914400"/><a:ext cx="{cx}" cy="{cy}"/></p:xfrm>'
             f'<a:graphic><a:graphicData uri="{NS_C}"><c:chart xmlns:c="{NS_C}" r:id="rId7"/></a:graphicData>'
             "</a:graphic></p:graphicFrame>")
    parts["ppt/slides/slide1.xml"] = decks.insert_before_close(parts["ppt/slides/slide1.xml"], b"</p:spTree>",
                                                               frame.encode())
    return kavlo.Presentation.from_bytes(decks.rezip(parts))


def pdf_text(data: bytes, tmp_path, name: str = "deck.pdf") -> str:
    path = tmp_path / name
    path.write_bytes(data)
    return subprocess.run(["pdftotext", str(path), "-"], check=True, capture_output=True, text=True).stdout


def chart_messages(diagnostics) -> list[str]:
    return [d for d in diagnostics if "chart" in d]


@NEEDS_POPPLER
@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_every_typed_family_is_drawn_with_its_texts(family, tmp_path):
    prs = chart_deck(chart_part(FAMILIES[family]))
    pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == []
    text = pdf_text(bytes(pdf), tmp_path)
    assert "Unsupported chart" not in text
    one_series = family in ("pie", "doughnut")
    for name, _values in SERIES[: 1 if one_series else 2]:
        assert name in text
    if family not in ("pie", "doughnut", "scatter"):
        for category in CATEGORIES:
            assert category in text


@NEEDS_POPPLER
def test_notes_pages_and_handouts_draw_the_chart_too(tmp_path):
    prs = chart_deck(chart_part(FAMILIES["clustered bars"]))
    notes, notes_diagnostics = prs.to_notes_pdf_with_diagnostics()
    assert chart_messages(notes_diagnostics) == []
    assert "Summer" in pdf_text(bytes(notes), tmp_path, "notes.pdf")
    assert "Lemons" in pdf_text(bytes(prs.to_handout_pdf(slides_per_page=1)), tmp_path, "handout.pdf")


def test_the_image_shows_the_bars_in_the_series_colours():
    prs = chart_deck(chart_part(FAMILIES["clustered bars"], legend=False))
    image = raster_images.decode_png(bytes(prs.render_slides(dpi=72)[0]))
    width, height = image.width, image.height
    colours = {image.pixel(x, y)[:3] for x in range(0, width, 2) for y in range(0, height, 2)}
    # The template's first two accents (the series colours) are both on the slide.
    theme = prs.slide_master.theme.colors
    for name in ("accent1", "accent2"):
        accent = bytes.fromhex(str(theme[name]))
        assert any(all(abs(c - a) <= 2 for c, a in zip(colour, accent)) for colour in colours), name


@pytest.mark.parametrize(
    "plot, reason",
    [
        ('<c:surfaceChart><c:wireframe val="0"/></c:surfaceChart>',
         "ChartML c:plotArea has invalid value: unsupported or combination plot area is opaque"),
        (f'<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>{series()}{IDS}</c:barChart>'
         + AXES.replace('<c:scaling/><c:axPos val="l"/>', '<c:scaling><c:logBase val="10"/></c:scaling><c:axPos val="l"/>'),
         "ChartML c:scaling/c:logBase has invalid value: native chart rendering currently supports linear axes"),
    ],
)
def test_a_chart_that_cannot_be_drawn_keeps_its_placeholder_with_one_message(plot, reason):
    prs = chart_deck(chart_part(plot))
    _pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == [
        f"unsupported chart rendered as labelled placeholder: {reason}",
        "unsupported chart content retained as bounds",
    ]


def bars_with_series_paint(fill: str) -> str:
    plot = FAMILIES["clustered bars"].replace('<c:order val="1"/>', f'<c:order val="1"/><c:spPr>{fill}</c:spPr>', 1)
    return chart_part(plot)


@pytest.mark.parametrize("fill, message", [
    ('<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>',
     "ChartML c:ser[1] direct fill paint has invalid value: no concrete theme slot is available for scheme colour phClr"),
    ('<a:ln><a:solidFill><a:schemeClr val="accent9"/></a:solidFill></a:ln>',
     "ChartML c:ser[1] direct line paint has invalid value: no concrete theme slot is available for scheme colour accent9"),
    ('<a:gradFill><a:gsLst><a:gs pos="0"><a:schemeClr val="phClr"/></a:gs></a:gsLst></a:gradFill>',
     "ChartML c:ser[1] direct fill paint has invalid value: no concrete theme slot is available for scheme colour phClr"),
])
def test_a_series_paint_that_names_no_colour_gives_the_chart_paint_message(fill, message):
    prs = chart_deck(bars_with_series_paint(fill))
    _pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == [
        f"unsupported chart rendered as labelled placeholder: {message}",
        "unsupported chart content retained as bounds",
    ]


def over_a_system_accent(part: str, last_colour: bool = False) -> kavlo.Presentation:
    """The chart deck with the theme's accent1 a system colour, with or
    without the last colour that makes it concrete."""
    last = ' lastClr="1F6FB2"' if last_colour else ""
    data = chart_deck(part).to_bytes()
    data = decks.edit_part(data, "ppt/theme/theme1.xml", lambda b: re.sub(
        rb"<a:accent1>.*?</a:accent1>", f'<a:accent1><a:sysClr val="windowText"{last}/></a:accent1>'.encode(), b,
        flags=re.S))
    return kavlo.Presentation.from_bytes(data)


def first_series_paint(fill: str) -> str:
    return chart_part(FAMILIES["clustered bars"].replace('<c:order val="0"/>', f'<c:order val="0"/><c:spPr>{fill}</c:spPr>', 1))


@pytest.mark.parametrize("part, message", [
    # A series without a paint of its own takes its accent.
    (chart_part(FAMILIES["clustered bars"]),
     "ChartML c:ser[0] theme accent has invalid value: no concrete colour is available for: accent1"),
    # A scheme colour names the slot: the slot is what has no concrete colour.
    (first_series_paint('<a:solidFill><a:schemeClr val="accent1"/></a:solidFill>'),
     "ChartML a:clrScheme/a:accent1 has invalid value: selected theme slot has no concrete sRGB or system fallback colour"),
    (first_series_paint('<a:ln><a:solidFill><a:schemeClr val="accent1"><a:lumMod val="50000"/></a:schemeClr>'
                        '</a:solidFill></a:ln>'),
     "ChartML a:clrScheme/a:accent1 has invalid value: selected theme slot has no concrete sRGB or system fallback colour"),
], ids=["theme accent", "scheme fill", "scheme line with a transform"])
def test_an_accent_over_a_system_colour_without_its_last_colour_gives_the_chart_paint_message(part, message):
    _pdf, diagnostics = over_a_system_accent(part).to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == [
        f"unsupported chart rendered as labelled placeholder: {message}",
        "unsupported chart content retained as bounds",
    ]


@pytest.mark.parametrize("part", [
    chart_part(FAMILIES["clustered bars"]),
    first_series_paint('<a:solidFill><a:schemeClr val="accent1"/></a:solidFill>'),
], ids=["theme accent", "scheme fill"])
def test_an_accent_over_a_system_colour_with_its_last_colour_is_drawn(part):
    prs = over_a_system_accent(part, last_colour=True)
    _pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == []
    image = raster_images.decode_png(bytes(prs.render_slides(dpi=72)[0]))
    colours = {image.pixel(x, y)[:3] for x in range(0, image.width, 2) for y in range(0, image.height, 2)}
    assert any(all(abs(c - a) <= 2 for c, a in zip(colour, bytes.fromhex("1F6FB2"))) for colour in colours)


def page_words(pdf: bytes, tmp_path) -> str:
    path = tmp_path / "chart.pdf"
    path.write_bytes(pdf)
    return subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True, check=True).stdout


@NEEDS_POPPLER
def test_value_axis_formats_are_drawn_and_other_codes_read_general_with_one_note(tmp_path):
    bars = f'<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>{series()}{IDS}</c:barChart>'
    thousands = chart_part(bars + AXES.replace(
        "<c:majorGridlines/>", '<c:majorGridlines/><c:numFmt formatCode="$#,##0.0" sourceLinked="0"/>'))
    pdf, diagnostics = chart_deck(thousands).to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == []
    assert "$0.0" in page_words(pdf, tmp_path)
    exponents = chart_part(bars + AXES.replace(
        "<c:majorGridlines/>", '<c:majorGridlines/><c:numFmt formatCode="0.0E+00" sourceLinked="0"/>'))
    pdf, diagnostics = chart_deck(exponents).to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == ["chart number format `0.0E+00` is drawn as General"]


@pytest.mark.parametrize("family, message", [
    ("bar3DChart", None),
    ("line3DChart", None),
    ("area3DChart", None),
])
def test_a_3d_chart_is_drawn_in_depth_in_its_series_colours(family, message):
    flat = chart_part(FAMILIES["clustered bars"], legend=False)
    deep = flat.replace("c:barChart>", f"c:{family}>").replace("<c:plotArea>", "<c:view3D><c:rotX val=\"15\"/></c:view3D><c:plotArea>")
    if family != "bar3DChart":
        deep = deep.replace('<c:barDir val="col"/><c:grouping val="clustered"/>', '<c:grouping val="standard"/>')
    assert family in deep
    prs = chart_deck(deep)
    _pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == ([message] if message else [])
    # Its marks are drawn in the series colours, as the flat chart's are.
    image = raster_images.decode_png(bytes(prs.render_slides(dpi=72)[0]))
    colours = {image.pixel(x, y)[:3] for x in range(0, image.width, 2) for y in range(0, image.height, 2)}
    theme = prs.slide_master.theme.colors
    for name in ("accent1", "accent2"):
        accent = bytes.fromhex(str(theme[name]))
        assert any(all(abs(c - a) <= 2 for c, a in zip(colour, accent)) for colour in colours), name


def test_a_3d_bar_chart_without_a_workbook_reads_its_data_from_its_caches():
    flat = chart_part(FAMILIES["clustered bars"], legend=False)
    deep = flat.replace("c:barChart>", "c:bar3DChart>").replace(IDS, IDS + '<c:axId val="3"/>')
    chart = chart_deck(deep).slides[0].shapes[0].chart
    assert chart.categories == tuple(CATEGORIES)
    assert [(s.name, tuple(s.values)) for s in chart.series] == [(n, tuple(map(float, v))) for n, v in SERIES[:2]]
    assert (chart.has_legend, chart.legend_position) == (False, "r")
    with pytest.raises(kavlo.KavloError, match="^replace chart data failed: chart has no embedded workbook reference$"):
        chart.replace_data(Data(CATEGORIES, SERIES[:2]))


def with_summer_oranges(value: str, family: str = "clustered bars") -> str:
    """The chart part with the Oranges value of Summer (point 1) written as `value`."""
    return chart_part(FAMILIES[family]).replace("<c:v>5</c:v>", f"<c:v>{value}</c:v>", 1)


@pytest.mark.parametrize("family", ["clustered bars", "lines with markers", "pie"])
@pytest.mark.parametrize("value", ["NaN", "INF", "-inf", "1e400"])
def test_a_non_finite_cached_value_is_left_out_with_one_message(value, family):
    _pdf, diagnostics = chart_deck(with_summer_oranges(value, family)).to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == ['chart series "Oranges" point 1 is not a finite number and is not drawn']


@NEEDS_POPPLER
def test_a_chart_with_a_nan_value_is_drawn_with_its_other_texts(tmp_path):
    prs = chart_deck(with_summer_oranges("NaN"))
    pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == ['chart series "Oranges" point 1 is not a finite number and is not drawn']
    text = pdf_text(bytes(pdf), tmp_path)
    assert "Unsupported chart" not in text and "NaN" not in text
    for word in CATEGORIES + [name for name, _values in SERIES]:
        assert word in text
    assert prs.render_slides(dpi=20)


def test_text_that_is_no_number_still_keeps_the_placeholder():
    _pdf, diagnostics = chart_deck(with_summer_oranges("1,5")).to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == [
        "unsupported chart rendered as labelled placeholder: ChartML c:v has invalid value: 1,5",
        "unsupported chart content retained as bounds",
    ]


@pytest.mark.parametrize("values", [[0, 0, 0], [7, 7, 7], [7], [-2, -2, -2]])
def test_degenerate_values_still_get_an_axis(values):
    plot = ('<c:lineChart><c:grouping val="standard"/><c:ser><c:idx val="0"/><c:order val="0"/>'
            f'<c:cat>{str_ref(CATEGORIES[: len(values)])}</c:cat><c:val>{num_ref(values)}</c:val></c:ser>'
            f'{IDS}</c:lineChart>{AXES}')
    prs = chart_deck(chart_part(plot))
    _pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == []
    assert prs.render_slides(dpi=20)


def solid_png(rgb: tuple[int, int, int], side: int = 4) -> bytes:
    """A small opaque PNG of one colour."""
    row = b"\x00" + bytes(rgb) * side
    body = zlib.compress(row * side)

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", body) + chunk(b"IEND", b"")


IMAGE_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"
COLOUR_STYLE_REL = "http://schemas.microsoft.com/office/2011/relationships/chartColorStyle"


def chart_pixels(prs) -> set[tuple[int, int, int]]:
    image = raster_images.decode_png(bytes(prs.render_slides(dpi=72)[0]))
    # Every pixel: a pattern alternates colours from one pixel to the next.
    return {image.pixel(x, y)[:3] for x in range(image.width) for y in range(image.height)}


def near(colours, rgb, tolerance=3) -> bool:
    return any(all(abs(c - r) <= tolerance for c, r in zip(colour, rgb)) for colour in colours)


@pytest.mark.parametrize(
    "space_fill, plot_fill, shown, message",
    [
        ('<a:blipFill><a:blip r:embed="rId5"/><a:stretch><a:fillRect/></a:stretch></a:blipFill>',
         '<a:pattFill prst="pct50"><a:fgClr><a:srgbClr val="0000FF"/></a:fgClr>'
         '<a:bgClr><a:srgbClr val="FFFFFF"/></a:bgClr></a:pattFill>',
         [(255, 0, 0), (0, 0, 255)], None),
        ('<a:solidFill><a:srgbClr val="00FF00"/></a:solidFill>',
         '<a:blipFill><a:blip r:embed="rId5"/><a:stretch><a:fillRect/></a:stretch></a:blipFill>',
         [(0, 255, 0), (255, 0, 0)], None),
        ('<a:blipFill><a:blip r:embed="rId9"/><a:stretch><a:fillRect/></a:stretch></a:blipFill>', "", [],
         "chart area fill is not drawn: missing chart shape image relationship `rId9`"),
    ],
)
def test_chart_and_plot_area_picture_and_pattern_fills_are_drawn_beneath_the_plot(space_fill, plot_fill, shown,
                                                                                   message):
    plot = FAMILIES["clustered bars"]
    if plot_fill:
        plot += f"<c:spPr>{plot_fill}</c:spPr>"
    part = chart_part(plot, legend=False).replace("</c:chart>", f"</c:chart><c:spPr>{space_fill}</c:spPr>")
    prs = chart_deck(part, chart_targets={"rId5": (IMAGE_REL, "ppt/media/chartfill.png", "image/png",
                                                   solid_png((255, 0, 0)))})
    _pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == ([message] if message else [])
    colours = chart_pixels(prs)
    for rgb in shown:
        assert near(colours, rgb), rgb
    # The bars stand above the fills, in their accents.
    accent = bytes.fromhex(str(prs.slide_master.theme.colors["accent1"]))
    assert near(colours, tuple(accent))


@pytest.mark.parametrize(
    "style, first, second",
    [
        ('<a:srgbClr val="00C000"/><a:srgbClr val="C000C0"/><cs:variation/>', (0, 192, 0), (192, 0, 192)),
        ('<a:srgbClr val="00C000"/><cs:variation/><cs:variation><a:lumMod val="50000"/></cs:variation>',
         (0, 192, 0), (0, 96, 0)),
    ],
)
def test_a_colour_style_part_colours_the_series_without_their_own_paint(style, first, second):
    colour_style = ('<cs:colorStyle xmlns:cs="http://schemas.microsoft.com/office/drawing/2012/chartStyle" '
                    f'xmlns:a="{decks.NS_A}" meth="cycle" id="10">{style}</cs:colorStyle>').encode()
    prs = chart_deck(chart_part(FAMILIES["clustered bars"], legend=False),
                     chart_targets={"rId3": (COLOUR_STYLE_REL, "ppt/charts/colors1.xml",
                                             "application/vnd.ms-office.chartcolorstyle+xml", colour_style)})
    _pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == []
    colours = chart_pixels(prs)
    assert near(colours, first) and near(colours, second)
