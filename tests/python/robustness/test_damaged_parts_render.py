"""One damaged part does not stop the drawing or fitting of a whole deck.

Each case damages one part of a small deck made here: a picture part that is
empty, not a picture or a damaged JPEG; a theme entry or a table style part
the readers refuse; a property or chart part that fitting does not need;
chart data labels that grow with their text; a chart part whose element
name is not UTF-8; a chart frame without a usable id. The deck still opens,
renders with a diagnostic for what was left out, fits, and `validate()`
names the damaged part where the damage is in a part it can judge.
"""
from __future__ import annotations

import re
import shutil
import subprocess

import pytest

import kavlo
from kavlo import KavloError

import chart_decks
import decks
from test_fit_report import NORM, text_box
from test_render_pictures import picture_deck, png

THEME = "ppt/theme/theme1.xml"


def damaged(data: bytes, part: str, change) -> kavlo.Presentation:
    return kavlo.Presentation.from_bytes(decks.edit_part(data, part, change))


def renders(prs: kavlo.Presentation) -> list[str]:
    """Every render of the deck works; the PDF's diagnostics."""
    data, diagnostics = prs.to_pdf_with_diagnostics()
    assert data.startswith(b"%PDF-")
    assert len(prs.render_slides(dpi=24)) == len(prs.slides)
    images, more = prs.render_all_slides_with_diagnostics(dpi=24)
    assert len(images) == len(prs.slides)
    for text in diagnostics + more:
        assert isinstance(text, str)
    return diagnostics


def damaged_kinds(prs: kavlo.Presentation) -> list[tuple[str, str]]:
    return [(i.kind, i.message) for i in prs.validate() if i.kind == "damaged_part"]


# --- Pictures ------------------------------------------------------------------

def media_of(data: bytes) -> str:
    return next(n for n in decks.entries(data) if n.startswith("ppt/media/"))


def tiled(xml: bytes) -> bytes:
    return re.sub(rb"<a:stretch>.*?</a:stretch>", b'<a:tile tx="0" ty="0" sx="100000" sy="100000" algn="tl"/>', xml,
                  count=1, flags=re.S)


@pytest.mark.parametrize("name,media,tile,fault", [
    ("an empty picture part", b"", False, "the picture part is empty"),
    ("an empty picture part used as a tile", b"", True, "the picture part is empty"),
    ("a tile whose bytes are no picture", b"not a picture at all", True, None),
    ("a tile whose PNG header is cut", png(6, 5)[:20], True, None),
], ids=lambda v: v if isinstance(v, str) else None)
def test_a_damaged_picture_is_drawn_as_its_rectangle(name, media, tile, fault):
    data = bytes(picture_deck([png(6, 5)]).to_bytes())
    part = media_of(data)
    parts = decks.entries(data)
    parts[part] = media
    if tile:
        parts["ppt/slides/slide1.xml"] = tiled(parts["ppt/slides/slide1.xml"])
    prs = kavlo.Presentation.from_bytes(decks.rezip(parts))
    diagnostics = renders(prs)
    assert len([d for d in diagnostics if "picture drawn as its rectangle" in d]) == 1, (name, diagnostics)
    expected = [("damaged_part", f'DamagedPart {{ part: "/{part}", message: "{fault}" }}')] if fault else []
    assert damaged_kinds(prs) == expected, name


def jpeg() -> bytes:
    """A small JPEG: a blank deck's slide rendered as one."""
    (image,) = decks.open_deck(1).render_slides(dpi=8, format="jpeg")
    assert image.startswith(b"\xff\xd8")
    return bytes(image)


@pytest.mark.parametrize("name,cut", [
    ("scan data cut short", lambda b: b[:-20]),
    ("no end-of-image marker", lambda b: b[:-2]),
    ("a marker segment running past the end", lambda b: b[:40]),
])
def test_a_damaged_jpeg_is_not_copied_into_the_pdf(name, cut, tmp_path):
    whole = jpeg()
    good, good_diagnostics = picture_deck([whole]).to_pdf_with_diagnostics()
    assert not [d for d in good_diagnostics if "picture" in d]
    data, diagnostics = picture_deck([cut(whole)]).to_pdf_with_diagnostics()
    assert any("picture drawn as its rectangle" in d and "JPEG" in d for d in diagnostics), (name, diagnostics)
    assert b"/DCTDecode" in good and b"/DCTDecode" not in data, name
    if shutil.which("qpdf"):
        path = tmp_path / "out.pdf"
        path.write_bytes(data)
        done = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
        assert done.returncode == 0 and "invalid jpeg" not in (done.stdout + done.stderr).lower(), done.stdout + done.stderr


# --- Themes and table styles ----------------------------------------------------

def sub(pattern: bytes, replacement: bytes):
    def change(xml: bytes) -> bytes:
        out, n = re.subn(pattern, replacement, xml, count=1)
        assert n == 1, pattern
        return out
    return change


NESTED = b'<a:schemeClr val="phClr">' * 600 + b"</a:schemeClr>" * 600


@pytest.mark.parametrize("name,change", [
    ("a gradient stop at -360", sub(rb'<a:gs pos="\d+"', b'<a:gs pos="-360"')),
    ("a gradient stop without pos", sub(rb'<a:gs pos="\d+"', b"<a:gs")),
    ("a script font without script", sub(rb'<a:font script="[^"]*"', b"<a:font")),
    ("600 nested scheme colours", sub(rb'<a:schemeClr val="phClr"/>', NESTED)),
    ("a colour slot that is no colour", sub(rb'<a:accent1>.*?</a:accent1>', b'<a:accent1><a:srgbClr val="zz"/></a:accent1>')),
])
def test_a_theme_entry_that_cannot_be_read_is_left_out(name, change):
    data = decks.deck_bytes(1)
    data = decks.edit_part(data, "ppt/slides/slide1.xml", lambda xml: re.sub(
        rb"<p:sp>.*</p:sp>", lambda _m: text_box(2, NORM, ["Line"] * 8).encode(), xml, count=1, flags=re.S))
    prs = damaged(data, THEME, change)
    diagnostics = renders(prs)
    assert any("theme" in d and "left out" in d for d in diagnostics), (name, diagnostics)
    assert prs.fit_report().frames
    assert prs.refresh_autofit().updates
    assert [k for k, _ in damaged_kinds(prs)] == ["damaged_part"], name
    assert "/ppt/theme/theme1.xml" in damaged_kinds(prs)[0][1]


def test_a_table_style_part_that_cannot_be_read_is_left_out():
    prs = decks.open_deck(1)
    prs.slides[0].shapes.add_table(2, 2, 914400, 914400, 3657600, 914400)
    data = bytes(prs.to_bytes())
    prs = damaged(data, "ppt/tableStyles.xml", lambda xml: xml.replace(b"<a:tblStyleLst", b"<a:tblStyleLst bad", 1))
    diagnostics = renders(prs)
    assert any("table styles left out" in d for d in diagnostics), diagnostics
    assert prs.fit_report() is not None
    assert [k for k, _ in damaged_kinds(prs)] == ["damaged_part"]


# --- Fitting reads only what it needs ---------------------------------------------

def chart_deck_bytes() -> bytes:
    prs, _shape = chart_decks.deck_with_chart(51)
    prs.slides[0].shapes.add_textbox(914400, 4572000, 3657600, 457200).text_frame.text = "Beside the chart"
    return bytes(prs.to_bytes())


def chart_part(data: bytes) -> str:
    return next(n for n in decks.entries(data) if re.fullmatch(r"ppt/charts/chart\d+\.xml", n))


@pytest.mark.parametrize("part", ["ppt/presProps.xml", "ppt/viewProps.xml", "docProps/app.xml", "chart"])
def test_fitting_goes_on_when_a_part_it_does_not_need_is_malformed(part):
    data = chart_deck_bytes()
    name = chart_part(data) if part == "chart" else part
    if name not in decks.entries(data):
        pytest.skip(f"the template has no {name}")
    prs = damaged(data, name, lambda xml: xml[: len(xml) // 2])
    report = prs.fit_report()
    assert report.frames is not None
    prs.refresh_autofit()


def test_chart_data_labels_that_grow_with_their_text_are_left_as_they_are():
    data = chart_deck_bytes()
    labels = ('<c:dLbls><c:txPr><a:bodyPr><a:spAutoFit/></a:bodyPr><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr>'
              '<a:endParaRPr lang="en-US"/></a:p></c:txPr><c:showLegendKey val="0"/><c:showVal val="1"/>'
              '<c:showCatName val="0"/><c:showSerName val="0"/><c:showPercent val="0"/><c:showBubbleSize val="0"/>'
              '</c:dLbls>')
    name = chart_part(data)
    def with_labels(xml: bytes) -> bytes:
        at = xml.rindex(b"</c:ser>") + len(b"</c:ser>")
        return xml[:at] + labels.encode() + xml[at:]
    data = decks.edit_part(data, name, with_labels)
    assert b"spAutoFit" in decks.entries(data)[name]
    data = decks.edit_part(data, "ppt/slides/slide1.xml", lambda xml: xml.replace(
        b"</p:spTree>", text_box(90, NORM, ["Line"] * 8).encode() + b"</p:spTree>", 1))
    prs = kavlo.Presentation.from_bytes(data)
    before = decks.entries(bytes(prs.to_bytes()))[name]
    result = prs.refresh_autofit()
    chart_entries = [u for u in result.updates if u.owner_part == "/" + name]
    assert chart_entries and all(u.status == "unsupported" for u in chart_entries)
    box = [u for u in result.updates if u.shape_id == 90]
    assert [u.status for u in box] == ["updated"]
    assert decks.entries(bytes(prs.to_bytes()))[name] == before


# --- Charts whose parts are damaged ------------------------------------------------

def test_a_chart_element_name_that_is_not_utf8_gives_text_diagnostics():
    data = chart_deck_bytes()
    prs = damaged(data, chart_part(data), lambda xml: xml.replace(b"</c:barChart>", b"</c:bar\xffChart>", 1))
    for call in (prs.to_pdf_with_diagnostics, prs.render_all_slides_with_diagnostics, prs.to_notes_pdf_with_diagnostics):
        _output, diagnostics = call()
        assert all(isinstance(d, str) for d in diagnostics)
        assert any("\ufffd" in d for d in diagnostics), diagnostics


@pytest.mark.parametrize("name,change", [
    ("no id", lambda xml: re.sub(rb'(<p:graphicFrame[ >].*?<p:cNvPr) id="\d+"', rb"\1", xml, count=1, flags=re.S)),
    ("an id that is not a number", lambda xml: re.sub(rb'(<p:graphicFrame[ >].*?<p:cNvPr) id="\d+"', rb'\1 id="x"',
                                                      xml, count=1, flags=re.S)),
])
def test_a_chart_frame_without_a_usable_id_is_a_kavlo_error(name, change):
    prs = damaged(chart_deck_bytes(), "ppt/slides/slide1.xml", change)
    chart = next(s for s in prs.slides[0].shapes if s.has_chart).chart
    for read in (lambda: chart.series, lambda: chart.categories, lambda: chart.chart_type):
        with pytest.raises(KavloError, match="usable shape id"):
            read()
