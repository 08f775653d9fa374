"""Pie-of-pie and bar-of-pie charts are drawn, not left as placeholders: the
first pie with its "Other" slice, the second plot beside it and the labels of
every point, in PNG and PDF; their chart part is written back byte for byte;
LibreOffice, reading the same part, labels the same points."""
from __future__ import annotations

import io
import shutil
import zipfile

import pytest

import kavlo
import raster_images
from conftest import run_outside_program
from test_chart_drawing import NEEDS_POPPLER, chart_deck, chart_messages, chart_part, num_ref, pdf_text, str_ref

NAMES = ["Rent", "Food", "Travel", "Books", "Music", "Games", "Gifts"]
AMOUNTS = [34, 26, 18, 7, 6, 5, 4]
LABELS = ('<c:dLbls><c:showLegendKey val="0"/><c:showVal val="1"/><c:showCatName val="1"/>'
          '<c:showSerName val="0"/><c:showPercent val="0"/><c:showBubbleSize val="0"/></c:dLbls>')


def of_pie(kind: str, split: str, legend: bool = True) -> str:
    ser = (f'<c:ser><c:idx val="0"/><c:order val="0"/><c:tx>{str_ref(["Spending"])}</c:tx>'
           f'<c:cat>{str_ref(NAMES)}</c:cat><c:val>{num_ref(AMOUNTS)}</c:val></c:ser>')
    return chart_part(f'<c:ofPieChart><c:ofPieType val="{kind}"/><c:varyColors val="1"/>{ser}{LABELS}'
                      f'<c:gapWidth val="100"/>{split}<c:secondPieSize val="75"/><c:serLines/></c:ofPieChart>', legend)


SPLITS = {
    "pie, by position": ("pie", '<c:splitType val="pos"/><c:splitPos val="3"/>'),
    "bar, below a value": ("bar", '<c:splitType val="val"/><c:splitPos val="7"/>'),
    "bar, below a percent": ("bar", '<c:splitType val="percent"/><c:splitPos val="10"/>'),
    "pie, custom points": ("pie", '<c:splitType val="cust"/><c:custSplit><c:secondPiePt val="4"/>'
                                  '<c:secondPiePt val="6"/></c:custSplit>'),
}


def chart_box(prs) -> tuple[raster_images.Image, int, int, int, int]:
    """The slide image and the chart frame's pixel box at 72 dpi."""
    image = raster_images.decode_png(bytes(prs.render_slides(dpi=72)[0]))
    return image, 72, 72, 72 + 480, 72 + 320


@NEEDS_POPPLER
@pytest.mark.parametrize("name", sorted(SPLITS))
def test_the_split_is_drawn_with_its_second_plot_and_labels(name, tmp_path):
    prs = chart_deck(of_pie(*SPLITS[name]))
    pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == []
    words = pdf_text(pdf, tmp_path).split()
    # Every point is labelled and listed; the combined slice only labelled.
    assert words.count("Other") == 1
    for category in NAMES:
        assert words.count(category) == 2, category
    # Without a legend, the second plot stands right of the first pie:
    # coloured pixels across the frame's middle reach further than the
    # first pie's square, which the chart's height bounds, would.
    image, left, top, right, bottom = chart_box(chart_deck(of_pie(*SPLITS[name], legend=False)))
    middle = (top + bottom) // 2
    coloured = [x for x in range(left, right) if len(set(image.pixel(x, middle)[:3])) > 1]
    assert coloured and coloured[-1] - coloured[0] > (bottom - top) * 1.3


def test_a_split_chart_keeps_its_part_bytes_through_a_round_trip():
    part = of_pie("bar", '<c:splitType val="pos"/><c:splitPos val="2"/>')
    prs = chart_deck(part)
    chart = next(s for s in prs.slides[0].shapes if s.has_chart).chart
    assert chart.has_legend
    prs.slides[0].shapes[0].name = "Renamed"
    again = kavlo.Presentation.from_bytes(prs.to_bytes())
    with zipfile.ZipFile(io.BytesIO(again.to_bytes())) as z:
        assert z.read("ppt/charts/chart1.xml") == part.encode()
    _pdf, diagnostics = again.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == []


@NEEDS_POPPLER
@pytest.mark.skipif(shutil.which("soffice") is None, reason="LibreOffice is not installed")
def test_libreoffice_labels_the_same_points(tmp_path):
    prs = chart_deck(of_pie("pie", '<c:splitType val="pos"/><c:splitPos val="3"/>'))
    deck = tmp_path / "of-pie.pptx"
    deck.write_bytes(prs.to_bytes())
    done = run_outside_program(["soffice", f"-env:UserInstallation=file://{tmp_path / 'lo-profile'}", "--headless",
                                "--convert-to", "pdf", "--outdir", str(tmp_path / "lo"), str(deck)], timeout=600)
    assert done.returncode == 0, done.stderr
    theirs = pdf_text((tmp_path / "lo" / "of-pie.pdf").read_bytes(), tmp_path, "lo-text.pdf")
    ours = pdf_text(prs.to_pdf(), tmp_path)
    shown = [name for name in NAMES if name in theirs]
    assert shown == NAMES
    assert all(name in ours for name in shown)


@pytest.mark.parametrize("ser, messages", [
    # A series without values cannot be read: the placeholder stays, saying why.
    ('<c:ser><c:idx val="0"/><c:order val="0"/></c:ser>',
     ["unsupported chart rendered as labelled placeholder: ChartML requires c:val",
      "unsupported chart content retained as bounds"]),
    # A value that is no finite number is left out, with its note.
    (f'<c:ser><c:idx val="0"/><c:order val="0"/><c:val>{num_ref([1, "NaN", 3, 4])}</c:val></c:ser>',
     ["chart series 0 point 1 is not a finite number and is not drawn"]),
    # Without series nothing is drawn, and nothing is said.
    ("", []),
])
def test_a_split_chart_that_cannot_be_drawn_whole_says_why(ser, messages):
    prs = chart_deck(chart_part(f'<c:ofPieChart><c:ofPieType val="bar"/><c:varyColors val="1"/>{ser}'
                                '<c:secondPieSize val="75"/></c:ofPieChart>'))
    _pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == messages


@pytest.mark.parametrize("style", ["", '<c:style val="3"/>'])
def test_the_other_slice_takes_a_colour_of_its_own(style):
    # Seven points and "Other", each filling a large patch, in the
    # colourful palette and in the shades of one accent alike.
    part = of_pie("pie", '<c:splitType val="pos"/><c:splitPos val="3"/>', legend=False)
    part = part.replace(LABELS, "").replace("<c:chart>", f"{style}<c:chart>", 1)
    image = raster_images.decode_png(bytes(chart_deck(part).render_slides(dpi=72)[0]))
    counts: dict[tuple[int, ...], int] = {}
    for y in range(72, 72 + 320):
        for x in range(72, 72 + 480):
            rgb = image.pixel(x, y)[:3]
            counts[rgb] = counts.get(rgb, 0) + 1
    patches = [rgb for rgb, n in counts.items() if n > 400 and rgb != (255, 255, 255)]
    assert len(patches) == 8
