"""Presentation.fit_report and Presentation.text_layout on decks built here:
which owners are reported, what each entry says about a frame that overflows,
one that fits, one that grows with its text and one without autofit, the
order of the entries, the layout report's frames and lines, and the value
semantics of the result objects."""
from __future__ import annotations

import math
import re
import threading

import pytest

import kavlo
import decks

NORM = "<a:bodyPr><a:normAutofit/></a:bodyPr>"
# Stored at full size: drawn at full size (without a stored scale, drawing
# shrinks the text until it fits).
NORM_FULL = '<a:bodyPr><a:normAutofit fontScale="100000"/></a:bodyPr>'
GROW = "<a:bodyPr><a:spAutoFit/></a:bodyPr>"
PLAIN = "<a:bodyPr/>"


def text_box(shape_id: int, body_pr: str, lines: list[str], *, y: int = 914400, height: int = 914400,
             rotation: int = 0) -> str:
    rot = f' rot="{rotation}"' if rotation else ""
    paragraphs = "".join(
        f'<a:p><a:r><a:rPr lang="en-US" sz="1800"/><a:t>{line}</a:t></a:r></a:p>' if line else "<a:p/>"
        for line in lines)
    return (
        f'<p:sp><p:nvSpPr><p:cNvPr id="{shape_id}" name="Box {shape_id}"/><p:cNvSpPr txBox="1"/><p:nvPr/>'
        f'</p:nvSpPr><p:spPr><a:xfrm{rot}><a:off x="914400" y="{y}"/><a:ext cx="3657600" cy="{height}"/></a:xfrm>'
        '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>'
        f"<p:txBody>{body_pr}<a:lstStyle/>{paragraphs}</p:txBody></p:sp>")


def deck(*slides: str) -> kavlo.Presentation:
    """One slide per argument, each a run of shape XML on the template's first layout."""
    data = decks.add_slides(decks.template_bytes(), len(slides))
    for number, shapes in enumerate(slides, start=1):
        def change(xml: bytes, shapes=shapes) -> bytes:
            return re.sub(rb"<p:sp>.*</p:sp>", lambda _m: shapes.encode(), xml, count=1, flags=re.S)
        data = decks.edit_part(data, f"ppt/slides/slide{number}.xml", change)
    return kavlo.Presentation.from_bytes(data)


MANY = ["Line"] * 5
TOO_MUCH = ["Line"] * 40


def slide_entries(report, part="/ppt/slides/slide1.xml"):
    return [f for f in report.frames if f.update.owner_part == part]


def test_fit_report_describes_overflowing_fitting_growing_and_plain_frames():
    prs = deck(text_box(2, NORM_FULL, MANY) + text_box(3, NORM, ["Short"], y=2743200)
               + text_box(4, GROW, MANY, y=4572000) + text_box(5, PLAIN, MANY, y=5486400))
    report = prs.fit_report()
    assert isinstance(report, kavlo._kavlo.FitReport)
    entries = {f.update.shape_id: f for f in slide_entries(report)}
    assert sorted(entries) == [2, 3, 4, 5]

    over = entries[2]
    assert over.context == "/ppt/slides/slide1.xml"
    assert over.overflow is True
    assert over.update.mode == "normal"
    assert over.update.status == "unchanged"
    assert over.update.owner_kind == "slide"
    assert over.update.slide_index == 0
    assert over.update.child_path == [0]
    assert over.update.cell is None
    assert over.update.name == "Box 2"
    assert over.update.old_bounds == (914400, 914400, 3657600, 914400)
    assert over.update.new_bounds == over.update.old_bounds
    assert over.update.changed is False
    assert over.update.font_scale is None and over.update.line_spacing_reduction is None
    assert (over.needed_scale, over.needed_reduction) == (70000, 20000)
    assert over.quantized_trial.fits and over.persisted_trial.fits
    assert over.persisted_trial.font_scale == pytest.approx(0.7)
    assert over.quantized_trial.font_scale == 1.0
    assert over.measured_font_scale == 1.0
    assert over.current_line_spacing_reduction == 0.0

    fits = entries[3]
    assert fits.overflow is False
    assert (fits.needed_scale, fits.needed_reduction) == (100000, 0)
    assert fits.quantized_trial.usable.width == pytest.approx(288 - 14.4)

    assert entries[4].update.mode == "shape"
    assert entries[5].update.mode == "none"
    assert entries[5].overflow is True  # the text does not fit as stored


def test_an_owner_that_fits_at_no_pair_is_unfit():
    report = deck(text_box(2, NORM_FULL, TOO_MUCH)).fit_report()
    (entry,) = [f for f in slide_entries(report) if f.update.shape_id == 2]
    assert entry.update.status == "unfit"
    assert entry.overflow is True
    assert entry.needed_scale is None and entry.needed_reduction is None
    assert entry.quantized_trial is None and entry.persisted_trial is None


def test_an_empty_text_box_is_reported_without_measurement():
    report = deck(text_box(2, NORM, [""])).fit_report()
    (entry,) = [f for f in slide_entries(report) if f.update.shape_id == 2]
    assert entry.update.status == "empty"
    assert entry.overflow is False
    assert entry.measured_font_scale is None and entry.quantized_trial is None


def test_entries_come_in_slide_order_then_by_owner_part():
    prs = deck(text_box(2, NORM, ["one"]), text_box(2, NORM, ["two"]))
    report = prs.fit_report()
    contexts = [f.context for f in report.frames]
    firsts = [i for i, c in enumerate(contexts) if c == "/ppt/slides/slide1.xml"]
    seconds = [i for i, c in enumerate(contexts) if c == "/ppt/slides/slide2.xml"]
    assert firsts and seconds and max(firsts) < min(seconds)
    parts = [f.update.owner_part for f in report.frames if f.context == "/ppt/slides/slide1.xml"]
    assert parts == sorted(parts)
    tail = [f for f in report.frames if f.context not in ("/ppt/slides/slide1.xml", "/ppt/slides/slide2.xml")]
    # Pages without slides (owners no page shows) come last.
    assert all(f.context == "uninstantiated" or f.context.endswith(":notes") or "notes" in f.context for f in tail)


def test_a_requested_font_that_is_not_available_is_noted():
    body = NORM.replace("<a:normAutofit/>", "<a:normAutofit/>")
    shapes = text_box(2, body, ["Hello"]).replace('sz="1800"/>', 'sz="1800"><a:latin typeface="No Such Face"/></a:rPr>')
    report = deck(shapes).fit_report()
    (entry,) = [f for f in slide_entries(report) if f.update.shape_id == 2]
    notes = [d for d in entry.update.diagnostics if "No Such Face" in d]
    assert len(notes) == 1
    assert notes[0].startswith('/ppt/slides/slide1.xml [0]: requested font "No Such Face" measured with "')
    assert notes[0] in report.diagnostics


def test_aptos_is_noted_once_per_report():
    shapes = "".join(
        text_box(n, NORM, ["Hello"], y=914400 * n).replace(
            'sz="1800"/>', 'sz="1800"><a:latin typeface="Aptos"/></a:rPr>') for n in (2, 3, 4))
    report = deck(shapes).fit_report()
    aptos = [d for d in report.diagnostics if d.startswith("Font 'Aptos' is approximate: ")]
    assert len(aptos) == 1
    for entry in slide_entries(report):
        assert any(d.startswith("Font 'Aptos' is approximate: ") for d in entry.update.diagnostics)


def test_fit_report_changes_nothing():
    prs = deck(text_box(2, NORM, MANY))
    before = bytes(prs.to_bytes())
    shape = prs.slides[0].shapes[0]
    prs.fit_report()
    assert bytes(prs.to_bytes()) == before
    assert shape.name == "Box 2"


def test_fit_report_arguments_are_keyword_only_and_fonts_are_checked():
    prs = deck(text_box(2, NORM, ["x"]))
    with pytest.raises(TypeError):
        prs.fit_report(None)
    assert prs.fit_report(fonts=None) == prs.fit_report()
    assert kavlo.Presentation.fit_report.__text_signature__ == "($self, *, fonts=None, font_dir=None, font_dirs=None)"
    assert kavlo.Presentation.fit_report.__doc__.startswith(
        "Read-only fit facts from the shared native solver, with caller fonts.")


def test_a_deck_without_slides_reports_only_unshown_owners():
    report = kavlo.Presentation().fit_report()
    for entry in report.frames:
        assert entry.context == "uninstantiated"
        assert entry.update.owner_kind in ("uninstantiated-shared", "opaque-text")


def test_results_are_values():
    report = deck(text_box(2, NORM, MANY)).fit_report()
    first, again = report.frames[0], report.frames[0]
    assert first == again and first is not again
    assert first.update == again.update
    with pytest.raises(TypeError):
        hash(first)
    with pytest.raises(TypeError):
        _ = first < again
    with pytest.raises(AttributeError):
        first.overflow = False
    box = next(f for f in report.frames if f.quantized_trial).quantized_trial.usable
    assert (box == (box.x, box.y, box.width, box.height)) is False


# ---- text layout ----------------------------------------------------------

def test_text_layout_reports_the_slides_own_frames_with_their_lines():
    prs = deck(text_box(2, NORM, ["Alpha", "Beta"]) + text_box(3, PLAIN, ["  ", ""], y=2743200)
               + text_box(4, GROW, ["Gamma"], y=3657600))
    frames = prs.text_layout()
    assert isinstance(frames, tuple)
    assert [f.shape_id for f in frames] == [2, 4]
    first = frames[0]
    assert first.name == "Box 2"
    assert first.slide_index == 0
    assert first.autofit == "normal"
    assert frames[1].autofit == "shape"
    assert (first.frame.x, first.frame.y, first.frame.width, first.frame.height) == pytest.approx((72, 72, 288, 72))
    assert first.usable.x == pytest.approx(72 + 7.2)
    assert first.usable.width == pytest.approx(288 - 14.4)
    assert [line.text.strip() for line in first.lines] == ["Alpha", "Beta"]
    assert [line.paragraph_index for line in first.lines] == [0, 1]
    assert all(line.font_size == pytest.approx(18) for line in first.lines)
    assert first.lines[0].baseline < first.lines[1].baseline
    assert first.lines[0].bounds.y >= first.frame.y
    assert first.overflow is False
    assert first.font_scale == 1.0
    assert first.height > 0
    assert isinstance(first.diagnostics, tuple)


def test_text_layout_width_factor_widens_the_line_length():
    words = " ".join(["word"] * 30)
    prs = deck(text_box(2, PLAIN, [words], height=2743200))
    narrow = prs.text_layout()[0]
    wide = prs.text_layout(width_factor=2.0)[0]
    assert len(wide.lines) < len(narrow.lines)
    assert wide.usable.width == pytest.approx(2 * narrow.usable.width)
    assert wide.frame == narrow.frame


def test_a_rotated_frame_keeps_its_unrotated_box_around_the_same_centre():
    prs = deck(text_box(2, PLAIN, ["Turned"], rotation=5400000))
    frame = prs.text_layout()[0].frame
    assert (frame.x, frame.y, frame.width, frame.height) == pytest.approx((72, 72, 288, 72))


def test_text_layout_overflow():
    (frame,) = deck(text_box(2, PLAIN, TOO_MUCH)).text_layout()
    assert frame.overflow is True
    assert frame.autofit == "none"


@pytest.mark.parametrize("factor, shown", [(0, "0"), (-1.0, "-1"), (math.nan, "NaN"), (math.inf, "inf")])
def test_text_layout_refuses_width_factors_that_are_not_positive(factor, shown):
    with pytest.raises(kavlo.KavloError) as caught:
        deck(text_box(2, PLAIN, ["x"])).text_layout(width_factor=factor)
    assert str(caught.value) == (
        "presentation render failed: text layout width factor must be finite and positive, found " + shown)


def test_text_layout_arguments():
    prs = deck(text_box(2, PLAIN, ["x"]))
    with pytest.raises(TypeError):
        prs.text_layout(width_factor="wide")
    assert len(prs.text_layout(width_factor=1e-300)) == 1
    assert kavlo.Presentation().text_layout() == ()
    assert kavlo.Presentation.text_layout.__text_signature__ == (
        "($self, *, width_factor=1.0, fonts=None, font_dir=None, font_dirs=None)")


def test_text_layout_results_are_detached_snapshots():
    prs = deck(text_box(2, PLAIN, ["Before"]))
    (first,) = prs.text_layout()
    prs.slides[0].shapes[0].text_frame.text = "After and more"
    (second,) = prs.text_layout()
    assert first.lines[0].text.strip() == "Before"
    assert second.lines[0].text.startswith("After")
    assert prs.text_layout() == prs.text_layout()


def test_calls_run_side_by_side_on_one_presentation():
    prs = deck(text_box(2, NORM, MANY))
    results = []
    threads = [threading.Thread(target=lambda: results.append(prs.fit_report())) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 3 and results[0] == results[1] == results[2]


def test_a_frame_that_stores_no_scale_is_measured_as_drawn():
    report = deck(text_box(2, NORM, MANY)).fit_report()
    (entry,) = [f for f in slide_entries(report) if f.update.shape_id == 2]
    # Drawing shrinks it until it fits, so as stored it does not overflow;
    # the solver still names the ladder pair that makes it fit.
    assert entry.overflow is False
    assert entry.measured_font_scale < 1.0
    assert (entry.needed_scale, entry.needed_reduction) == (70000, 20000)


def table_with_zero_width_column(body_pr: str) -> str:
    cells = "".join(
        f'<a:tc><a:txBody>{body_pr}<a:lstStyle/><a:p><a:r><a:rPr lang="en-US" sz="1800"/><a:t>{text}</a:t>'
        '</a:r></a:p></a:txBody><a:tcPr/></a:tc>' for text in ("Squeezed", "Roomy"))
    return (
        '<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="7" name="Table"/><p:cNvGraphicFramePr/><p:nvPr/>'
        '</p:nvGraphicFramePr><p:xfrm><a:off x="914400" y="914400"/><a:ext cx="3657600" cy="914400"/></p:xfrm>'
        '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl>'
        '<a:tblGrid><a:gridCol w="0"/><a:gridCol w="3657600"/></a:tblGrid>'
        f'<a:tr h="914400">{cells}</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>')


@pytest.mark.parametrize("body_pr", [PLAIN, NORM])
def test_a_cell_without_room_is_reported_unsupported_and_the_deck_still_reports(body_pr):
    prs = deck(table_with_zero_width_column(body_pr) + text_box(2, NORM, ["Short"], y=2743200))
    report = prs.fit_report()
    cells = {f.update.cell: f for f in slide_entries(report) if f.update.cell is not None}
    squeezed, roomy = cells[(0, 0)], cells[(0, 1)]
    assert squeezed.context == "/ppt/slides/slide1.xml"
    assert squeezed.update.status == "unsupported"
    assert squeezed.overflow is True
    assert squeezed.needed_scale is None and squeezed.quantized_trial is None
    assert squeezed.measured_font_scale is None
    assert roomy.update.status == "unchanged"
    assert roomy.overflow is False
    assert (roomy.needed_scale, roomy.needed_reduction) == (100000, 0)
    texts = [line.text for frame in prs.text_layout() for line in frame.lines]
    assert "Short" in texts
