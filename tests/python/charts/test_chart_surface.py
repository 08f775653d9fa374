"""Surface charts drawn on the page: the 2-D contour and the 3-D surface,
filled and as wireframes, with their bands' paints and the legend of their
value ranges; a grid too large to draw keeps the placeholder with its
message; LibreOffice shows the same category and series texts."""
from __future__ import annotations

import shutil

import pytest

from conftest import run_outside_program
from test_chart_drawing import NEEDS_POPPLER, chart_deck, chart_messages, chart_part, chart_pixels, near, num_ref, \
    pdf_text, str_ref

MONTHS = ["Jan", "Feb", "Mar", "Apr"]
ROWS = [("Low", [5, 12, 22, 9]), ("Mid", [14, 26, 38, 16]), ("High", [20, 35, 39, 24])]
AXES = ('<c:catAx><c:axId val="1"/><c:scaling/><c:delete val="0"/><c:axPos val="b"/><c:crossAx val="2"/></c:catAx>'
        '<c:valAx><c:axId val="2"/><c:scaling/><c:delete val="0"/><c:axPos val="l"/><c:majorGridlines/>'
        '<c:crossAx val="1"/><c:crossBetween val="midCat"/><c:majorUnit val="10"/></c:valAx>'
        '<c:serAx><c:axId val="3"/><c:scaling/><c:delete val="0"/><c:axPos val="b"/><c:crossAx val="2"/></c:serAx>')
VIEW_3D = '<c:view3D><c:rotX val="15"/><c:rotY val="20"/><c:rAngAx val="0"/></c:view3D>'
BAND_RGB = ["7030A0", "00B050", "FFC000", "C00000"]


def bands(colours: list[str]) -> str:
    return "<c:bandFmts>" + "".join(
        f'<c:bandFmt><c:idx val="{k}"/><c:spPr><a:solidFill><a:srgbClr val="{c}"/></a:solidFill></c:spPr></c:bandFmt>'
        for k, c in enumerate(colours)) + "</c:bandFmts>"


def surface_part(family: str, wireframe: bool, band_formats: str = "<c:bandFmts/>", rows=ROWS,
                 categories=MONTHS) -> str:
    sers = "".join(f'<c:ser><c:idx val="{k}"/><c:order val="{k}"/><c:tx>{str_ref([name])}</c:tx>'
                   f'<c:cat>{str_ref(categories)}</c:cat><c:val>{num_ref(values)}</c:val></c:ser>'
                   for k, (name, values) in enumerate(rows))
    plot = (f'<c:{family}><c:wireframe val="{int(wireframe)}"/>{sers}{band_formats}<c:axId val="1"/>'
            f'<c:axId val="2"/><c:axId val="3"/></c:{family}>{AXES}')
    part = chart_part(plot)
    return part.replace("<c:chart>", "<c:chart>" + VIEW_3D) if family == "surface3DChart" else part


VARIANTS = [("surfaceChart", False), ("surfaceChart", True), ("surface3DChart", False), ("surface3DChart", True)]


@NEEDS_POPPLER
@pytest.mark.parametrize("family, wireframe", VARIANTS)
def test_a_surface_is_drawn_with_its_categories_series_and_band_legend(family, wireframe, tmp_path):
    prs = chart_deck(surface_part(family, wireframe))
    pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == []
    words = pdf_text(bytes(pdf), tmp_path).split()
    for word in MONTHS + [name for name, _ in ROWS] + ["0-10", "10-20", "20-30", "30-40"]:
        assert word in words, word
    _images, image_diagnostics = prs.render_all_slides_with_diagnostics(dpi=40)
    assert chart_messages(image_diagnostics) == []


@pytest.mark.parametrize("family", ["surfaceChart", "surface3DChart"])
def test_bands_take_their_band_format_fill_else_the_style_colour_of_their_place(family):
    painted = chart_pixels(chart_deck(surface_part(family, False, bands(BAND_RGB))))
    for rgb in BAND_RGB if family == "surfaceChart" else BAND_RGB[:1]:
        assert near(painted, tuple(bytes.fromhex(rgb)), tolerance=4 if family == "surfaceChart" else 60), rgb
    prs = chart_deck(surface_part(family, False))
    theme = prs.slide_master.theme.colors
    automatic = chart_pixels(prs)
    for k in range(1, 4):
        assert near(automatic, tuple(bytes.fromhex(str(theme[f"accent{k}"]))), tolerance=4 if family == "surfaceChart"
                    else 60), k
    for rgb in BAND_RGB:
        assert not near(automatic, tuple(bytes.fromhex(rgb)), tolerance=2), rgb


def test_a_grid_too_large_to_draw_keeps_the_placeholder_with_its_limit():
    many = [f"C{k}" for k in range(15000)]
    rows = [(name, [1.0] * 15000) for name in ("A", "B", "C")]
    prs = chart_deck(surface_part("surfaceChart", False, rows=rows, categories=many))
    _pdf, diagnostics = prs.to_pdf_with_diagnostics()
    messages = chart_messages(diagnostics)
    assert any("surface grid of 15000 x 3 points exceeds 40000" in m for m in messages), messages


@NEEDS_POPPLER
@pytest.mark.skipif(shutil.which("soffice") is None, reason="LibreOffice is not installed")
@pytest.mark.parametrize("family", ["surfaceChart", "surface3DChart"])
def test_libreoffice_shows_the_same_categories_and_series_names(family, tmp_path):
    prs = chart_deck(surface_part(family, False))
    deck = tmp_path / "surface.pptx"
    prs.save(str(deck))
    profile = tmp_path / "lo-profile"
    done = run_outside_program(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
                                "pdf", "--outdir", str(tmp_path / "lo"), str(deck)], timeout=300)
    assert done.returncode == 0, done.stderr
    theirs = set(pdf_text((tmp_path / "lo" / "surface.pdf").read_bytes(), tmp_path, "theirs.pdf").split())
    ours = set(pdf_text(bytes(prs.to_pdf()), tmp_path, "ours.pdf").split())
    names = set(MONTHS) | {name for name, _ in ROWS}
    assert names <= theirs
    assert names <= ours
