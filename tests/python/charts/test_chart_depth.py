"""3-D charts drawn in depth as their c:view3D says: columns turned in
perspective with the names of their depth axis, pies with their labels and
an exploded slice, on PNG and PDF pages without a placeholder, and beside
LibreOffice's pages of the same charts."""
from __future__ import annotations

import shutil
import subprocess

import pytest

import raster_images as ri
from conftest import run_outside_program
from test_chart_drawing import CATEGORIES, IDS, NEEDS_POPPLER, SERIES, chart_deck, chart_messages, chart_part, page_words, series

AXES = ('<c:catAx><c:axId val="1"/><c:scaling/><c:delete val="0"/><c:axPos val="b"/><c:tickLblPos val="nextTo"/>'
        '<c:crossAx val="2"/></c:catAx><c:valAx><c:axId val="2"/><c:scaling/><c:delete val="0"/><c:axPos val="l"/>'
        '<c:majorGridlines/><c:numFmt formatCode="General" sourceLinked="1"/><c:tickLblPos val="nextTo"/>'
        '<c:crossAx val="1"/></c:valAx>')
SERIES_AXIS = ('<c:serAx><c:axId val="3"/><c:scaling/><c:delete val="{deleted}"/><c:axPos val="b"/>'
               '<c:tickLblPos val="nextTo"/><c:crossAx val="2"/></c:serAx>')
PERSPECTIVE = '<c:view3D><c:rotX val="15"/><c:rotY val="20"/><c:rAngAx val="0"/><c:perspective val="30"/></c:view3D>'
PIE_LABELS = ('<c:explosion val="0"/><c:dPt><c:idx val="1"/><c:bubble3D val="0"/><c:explosion val="25"/></c:dPt>'
              '<c:dLbls><c:showLegendKey val="0"/><c:showVal val="1"/><c:showCatName val="1"/><c:showSerName val="0"/>'
              '<c:showPercent val="1"/><c:showBubbleSize val="0"/><c:separator>; </c:separator></c:dLbls>')


def in_depth(plot: str, view: str = PERSPECTIVE) -> str:
    return chart_part(plot, legend=False).replace("<c:chart>", f"<c:chart>{view}")


def columns(grouping: str = "standard", shape: str = "box", deleted: int = 0) -> str:
    return (f'<c:bar3DChart><c:barDir val="col"/><c:grouping val="{grouping}"/>{series()}<c:gapWidth val="150"/>'
            f'<c:shape val="{shape}"/>{IDS}<c:axId val="3"/></c:bar3DChart>{AXES}'
            + SERIES_AXIS.format(deleted=deleted))


PIE = f'<c:pie3DChart><c:varyColors val="1"/>{series(1, extra=PIE_LABELS)}</c:pie3DChart>'
VARIANTS = {
    "columns in rows, in perspective": in_depth(columns()),
    "cones in rows, in perspective": in_depth(columns(shape="cone")),
    "stacked columns, right angles": in_depth(columns("stacked", deleted=1),
                                              PERSPECTIVE.replace('rAngAx val="0"', 'rAngAx val="1"')),
    "pyramids side by side": in_depth(columns("clustered", "pyramid", deleted=1)),
    "pie with labels and an exploded slice": in_depth(PIE, '<c:view3D><c:rotX val="30"/><c:rAngAx val="0"/></c:view3D>'),
}


@NEEDS_POPPLER
@pytest.mark.parametrize("variant", sorted(VARIANTS))
def test_a_3d_chart_is_drawn_on_png_and_pdf_pages_without_a_placeholder(variant, tmp_path):
    prs = chart_deck(VARIANTS[variant])
    pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == []
    words = page_words(bytes(pdf), tmp_path)
    assert "Unsupported chart" not in words
    image = ri.decode_png(bytes(prs.render_slides(dpi=40)[0]))
    assert len({image.pixel(x, y)[:3] for x in range(0, image.width, 3) for y in range(0, image.height, 3)}) > 8


@NEEDS_POPPLER
@pytest.mark.parametrize("deleted, shown", [(0, True), (1, False)])
def test_the_depth_axis_names_its_rows_unless_it_is_deleted(deleted, shown, tmp_path):
    pdf, _ = chart_deck(in_depth(columns(deleted=deleted))).to_pdf_with_diagnostics()
    words = page_words(bytes(pdf), tmp_path).split()
    # Without a legend the series names stand only on the depth axis.
    assert all((name in words) == shown for name, _ in SERIES)
    assert all(category in words for category in CATEGORIES)


@NEEDS_POPPLER
def test_a_3d_pie_shows_what_its_labels_ask_for(tmp_path):
    pdf, _ = chart_deck(in_depth(PIE)).to_pdf_with_diagnostics()
    text = page_words(bytes(pdf), tmp_path)
    # Category; value; percent of each slice, on a line of its own.
    for category, value in zip(CATEGORIES, SERIES[0][1]):
        assert f"{category}; {value};" in text


pytest.importorskip("numpy", reason="numpy computes the structural similarity")




@pytest.fixture(scope="module")
def libreoffice_pages(tmp_path_factory):
    soffice, pdftoppm = shutil.which("soffice"), shutil.which("pdftoppm")
    if not soffice or not pdftoppm:
        pytest.skip("LibreOffice (soffice) and poppler's pdftoppm are needed for the comparison")
    tmp = tmp_path_factory.mktemp("depth")
    decks = []
    for k, variant in enumerate(sorted(VARIANTS)):
        path = tmp / f"variant{k}.pptx"
        chart_deck(VARIANTS[variant]).save(str(path))
        decks.append(path)
    done = run_outside_program([soffice, f"-env:UserInstallation=file://{tmp / 'profile'}", "--headless",
                                "--convert-to", "pdf", "--outdir", str(tmp)] + [str(d) for d in decks], timeout=240)
    if done.returncode != 0:
        pytest.skip(f"LibreOffice did not convert the decks: {done.stderr.decode(errors='replace').strip()[:200]}")
    pages = {}
    for k, variant in enumerate(sorted(VARIANTS)):
        pdf = tmp / f"variant{k}.pdf"
        if not pdf.exists():
            pytest.skip(f"LibreOffice wrote no page for {variant}")
        subprocess.run([pdftoppm, "-r", "50", "-png", "-singlefile", str(pdf), str(tmp / f"lo{k}")], check=True)
        pages[variant] = ri.decode_png((tmp / f"lo{k}.png").read_bytes())
    return pages


@pytest.mark.parametrize("variant", sorted(VARIANTS))
def test_a_3d_chart_looks_as_libreoffice_draws_it(libreoffice_pages, variant):
    ours = ri.decode_png(bytes(chart_deck(VARIANTS[variant]).render_slides(dpi=50)[0]))
    score = ri.windowed_ssim(ri.grey_levels(ours), ri.grey_levels(libreoffice_pages[variant]))
    assert score >= 0.78, (variant, score)
