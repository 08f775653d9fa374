"""Text of ordinary decks as their authors saw it, in the layout report, the
PDF (checked with poppler's pdftotext and pdffonts) and the PNG: justified
lines, tabs, symbol bullets, per-character font fallback, long words, the
defaults of text boxes, boxes stored 0 high, run colours in table cells,
flipped shapes and searchable right-to-left text."""
from __future__ import annotations

import re
import shutil
import subprocess

import pytest

import kavlo
import decks
import raster_images
import table_decks

NEEDS_POPPLER = pytest.mark.skipif(not shutil.which("pdftotext") or not shutil.which("pdffonts"),
                                   reason="poppler-utils not installed")


def box(body: str, *, cy: int = 2743200, xfrm: str = "", body_pr: str = "<a:bodyPr/>", shape_id: int = 2,
        fill: str = "") -> str:
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{shape_id}" name="Box {shape_id}"/><p:cNvSpPr txBox="1"/><p:nvPr/>'
            f'</p:nvSpPr><p:spPr><a:xfrm{xfrm}><a:off x="914400" y="914400"/><a:ext cx="3657600" cy="{cy}"/>'
            f'</a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>{fill}</p:spPr>'
            f"<p:txBody>{body_pr}<a:lstStyle/>{body}</p:txBody></p:sp>")


def para(text: str, ppr: str = "", rpr: str = 'lang="en-US" sz="1800"') -> str:
    return f"<a:p>{ppr}<a:r><a:rPr {rpr}/><a:t>{text}</a:t></a:r></a:p>"


def deck(shapes: str, *, edits: dict | None = None) -> kavlo.Presentation:
    data = decks.add_slides(decks.template_bytes(), 1)
    data = decks.edit_part(data, "ppt/slides/slide1.xml",
                           lambda xml: re.sub(rb"<p:sp>.*</p:sp>", lambda _m: shapes.encode(), xml, count=1,
                                              flags=re.S))
    for part, change in (edits or {}).items():
        data = decks.edit_part(data, part, change)
    return kavlo.Presentation.from_bytes(data)


def lines(prs: kavlo.Presentation):
    (frame,) = prs.text_layout()
    return frame, list(frame.lines)


def pdf_words(prs: kavlo.Presentation, tmp_path) -> list[tuple[str, float, float]]:
    """(word, xMin, xMax) of every word pdftotext finds, in its reading order."""
    path = tmp_path / "out.pdf"
    path.write_bytes(prs.to_pdf())
    html = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True, check=True).stdout
    return [(w, float(a), float(b)) for a, b, w in
            re.findall(r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>', html)]


def pdf_text(prs: kavlo.Presentation, tmp_path) -> str:
    path = tmp_path / "out.pdf"
    path.write_bytes(prs.to_pdf())
    return subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True, check=True).stdout


WORDS = " ".join(["word"] * 30)


# ---- justification ------------------------------------------------------------

@pytest.mark.parametrize("ppr", ['<a:pPr algn="just"/>', '<a:pPr algn="just" rtl="0"/>',
                                 '<a:pPr algn="dist" rtl="0"/>'])
def test_justified_lines_reach_the_frame_width_but_the_last(ppr):
    frame, laid = lines(deck(box(para(WORDS, ppr))))
    assert len(laid) >= 3
    right = frame.usable.x + frame.usable.width
    for line in laid[:-1]:
        assert line.bounds.x == pytest.approx(frame.usable.x, abs=0.01)
        # The last glyph ends at the right edge (a trailing space hangs past it).
        assert line.bounds.x + line.bounds.width >= right - 0.01
    last = laid[-1]
    if "dist" in ppr:
        assert last.bounds.x + last.bounds.width >= right - 0.01
    else:
        assert last.bounds.x + last.bounds.width < right - 20


# ---- tabs -------------------------------------------------------------------------

@NEEDS_POPPLER
@pytest.mark.parametrize("ppr, expected", [
    ("", 72.0),                                                   # the default stop, 914400 EMU
    ('<a:pPr defTabSz="457200"/>', 36.0),
    ('<a:pPr><a:tabLst><a:tab pos="1828800" algn="l"/></a:tabLst></a:pPr>', 144.0),
])
def test_a_tab_moves_to_its_stop_and_draws_nothing(tmp_path, ppr, expected):
    prs = deck(box(para("a\tb", ppr)))
    words = pdf_words(prs, tmp_path)
    assert [w for w, _, _ in words] == ["a", "b"]
    # The frame's text starts at 72 + 7.2 points.
    assert words[1][1] == pytest.approx(72 + 7.2 + expected, abs=0.6)


def test_a_deck_with_tabs_is_archived():
    prs = deck(box(para("Name\tValue\t12.50")))
    assert prs.to_pdfa().startswith(b"%PDF")


@NEEDS_POPPLER
def test_a_right_stop_ends_the_text_at_the_stop(tmp_path):
    ppr = '<a:pPr><a:tabLst><a:tab pos="2286000" algn="r"/></a:tabLst></a:pPr>'
    words = pdf_words(deck(box(para("a\tright", ppr))), tmp_path)
    assert words[-1][0] == "right"
    assert words[-1][2] == pytest.approx(72 + 7.2 + 180, abs=0.6)


# ---- bullets ------------------------------------------------------------------------

@NEEDS_POPPLER
@pytest.mark.parametrize("char, shown", [("l", "\u25cf"), ("\uf06c", "\u25cf"), ("u", "\u25c6"), ("\u00a7", "\u25aa"),
                                         ("\u00d8", "\u27a2"), ("\u00fc", "\u2713")])
def test_wingdings_bullets_show_their_sign(tmp_path, char, shown):
    ppr = f'<a:pPr marL="342900" indent="-342900"><a:buFont typeface="Wingdings"/><a:buChar char="{char}"/></a:pPr>'
    text = pdf_text(deck(box(para("Point", ppr))), tmp_path)
    assert shown in text
    assert "lPoint" not in text


@NEEDS_POPPLER
def test_empty_paragraphs_take_no_number(tmp_path):
    ppr = '<a:pPr marL="342900" indent="-342900"><a:buAutoNum type="arabicPeriod"/></a:pPr>'
    body = para("one", ppr) + f"<a:p>{ppr}</a:p>" + para("two", ppr) + para("three", ppr)
    assert re.findall(r"(\d)\.", pdf_text(deck(box(body)), tmp_path)) == ["1", "2", "3"]


# ---- per-character fallback ----------------------------------------------------------

@NEEDS_POPPLER
def test_only_the_lacking_character_leaves_the_runs_face(tmp_path):
    run = ('<a:p><a:r><a:rPr lang="en-US" sz="1800"><a:latin typeface="Liberation Mono"/></a:rPr>'
           '<a:t>Price \ud55c list</a:t></a:r></a:p>')
    prs = deck(box(run))
    words = pdf_words(prs, tmp_path)
    assert [w for w, _, _ in words] == ["Price", "\ud55c", "list"]
    path = tmp_path / "out.pdf"
    fonts = subprocess.run(["pdffonts", str(path)], capture_output=True, text=True, check=True).stdout
    assert "LiberationMono" in fonts
    assert len([ln for ln in fonts.splitlines()[2:] if ln.strip()]) == 2


# ---- long words ---------------------------------------------------------------------

def test_a_word_wider_than_the_frame_is_broken_between_characters():
    url = "https://example.com/" + "/".join(["segment"] * 12) + "/index.html"
    frame, laid = lines(deck(box(para(url))))
    assert len(laid) >= 2
    assert "".join(line.text for line in laid) == url
    for line in laid:
        assert line.bounds.width <= frame.usable.width + 0.01


# ---- text box defaults ----------------------------------------------------------------

def test_text_boxes_take_the_default_text_style_not_the_masters_other_style():
    def other_style(xml: bytes) -> bytes:
        return re.sub(rb"<p:otherStyle>.*?</p:otherStyle>",
                      b'<p:otherStyle><a:lvl1pPr algn="r"><a:defRPr sz="4000"/></a:lvl1pPr></p:otherStyle>',
                      xml, count=1, flags=re.S)
    prs = deck(box(para("Left", rpr='lang="en-US"')), edits={"ppt/slideMasters/slideMaster1.xml": other_style})
    frame, laid = lines(prs)
    assert laid[0].font_size == pytest.approx(18)
    assert laid[0].bounds.x == pytest.approx(frame.usable.x, abs=0.01)


# ---- boxes stored 0 high -----------------------------------------------------------------

@NEEDS_POPPLER
def test_a_box_stored_zero_high_draws_its_text_from_its_top(tmp_path):
    prs = deck(box(para("Grown"), cy=0, body_pr="<a:bodyPr><a:spAutoFit/></a:bodyPr>"))
    assert "Grown" in pdf_text(prs, tmp_path)
    frame, laid = lines(prs)
    assert laid[0].bounds.y == pytest.approx(72 + 3.6, abs=0.01)


# ---- table cells -------------------------------------------------------------------------

def test_a_run_colour_in_a_table_cell_is_kept():
    cell = ('<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US" sz="4000">'
            '<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:rPr><a:t>RED</a:t></a:r></a:p></a:txBody>'
            '<a:tcPr/></a:tc>')
    prs = table_decks.open_table(table_decks.table_xml([[cell]]))
    rgb = raster_images.decode_png(prs.render_slides(dpi=40, slides=[0])[0]).rgb()
    reds = sum(1 for at in range(0, len(rgb), 3) if rgb[at] > 180 and rgb[at + 1] < 80 and rgb[at + 2] < 80)
    assert reds > 20


# ---- flips ----------------------------------------------------------------------------------

def png(prs: kavlo.Presentation) -> bytes:
    return raster_images.decode_png(prs.render_slides(dpi=30, slides=[0])[0]).rgb()


@pytest.mark.parametrize("flipped, same_as", [(' flipH="1"', ""), (' flipV="1"', ' rot="10800000"'),
                                              (' flipH="1" flipV="1"', ' rot="10800000"')])
def test_flipped_shapes_keep_their_text_readable(flipped, same_as):
    body = para("Readable text")
    assert png(deck(box(body, xfrm=flipped))) == png(deck(box(body, xfrm=same_as)))


# ---- searchable text -------------------------------------------------------------------------

@NEEDS_POPPLER
def test_hebrew_comes_back_in_reading_order(tmp_path):
    hebrew = "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"
    prs = deck(box(para(hebrew, '<a:pPr algn="r" rtl="1"/>', rpr='lang="he-IL" sz="1800"')))
    # (pdftotext marks the embedding with U+202B and U+202C.)
    text = re.sub("[\u202a-\u202e]", "", pdf_text(prs, tmp_path))
    assert text.split() == hebrew.split()


@NEEDS_POPPLER
def test_every_word_is_found_where_it_is_drawn(tmp_path):
    # Capitals make shaped runs, whose source texts the PDF gives as
    # replacement text: each word has its own, over its own glyphs.
    prs = deck(box(para("alpha beta gamma", rpr='lang="en-US" sz="1800" cap="all"')))
    words = pdf_words(prs, tmp_path)
    assert [w for w, _, _ in words] == ["alpha", "beta", "gamma"]
    for (_, a0, a1), (_, b0, b1) in zip(words, words[1:]):
        assert a1 <= b0 + 0.5
        assert a1 - a0 > 20 and b1 - b0 > 20


def test_every_frame_of_the_layout_report_carries_the_diagnostics_of_the_deck_render():
    approximate = para("Hello").replace('sz="1800"/>', 'sz="1800"><a:latin typeface="Aptos"/></a:rPr>')
    prs = deck(box(approximate, shape_id=2) + box(para("World"), shape_id=3))
    frames = prs.text_layout()
    _, rendered = prs.render_all_slides_with_diagnostics()
    assert any(d.startswith("Font 'Aptos' is approximate: ") for d in rendered)
    assert [f.shape_id for f in frames] == [2, 3]
    assert [f.diagnostics for f in frames] == [rendered, rendered]
    assert [[line.text for line in f.lines] for f in frames] == [["Hello"], ["World"]]


# ---- characters the built-in faces lack --------------------------------------------------

def installed_face_covers(char: str) -> bool:
    if not shutil.which("fc-list"):
        return False
    listed = subprocess.run(["fc-list", f":charset={ord(char):x}", "file"], capture_output=True, text=True).stdout
    return any(line.strip().lower().endswith((".ttf:", ".otf:", ".ttc:")) for line in listed.splitlines())


@NEEDS_POPPLER
@pytest.mark.parametrize("text", ["\ud55c\uad6d\uc5b4", "\u65e5\u672c\u8a9e", "\u272d"])
def test_characters_the_built_in_faces_lack_are_drawn_with_an_installed_face(tmp_path, text):
    if not all(installed_face_covers(c) for c in text):
        pytest.skip("no installed font covers " + text)
    prs = deck(box(para(f"A {text} B")))
    data, diagnostics = prs.to_pdf_with_diagnostics()
    assert not [d for d in diagnostics if "no face covers it" in d]
    path = tmp_path / "out.pdf"
    path.write_bytes(data)
    assert text in subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True, check=True).stdout
    _, drawn = prs.render_all_slides_with_diagnostics()
    assert not [d for d in drawn if "no face covers it" in d]


def test_a_character_no_face_covers_is_reported_by_the_raster_renders():
    if installed_face_covers("\ue000"):
        pytest.skip("an installed font covers U+E000")
    prs = deck(box(para("A \ue000")))
    _, diagnostics = prs.render_all_slides_with_diagnostics()
    assert "character U+E000 on page 1: no face covers it" in diagnostics


# ---- superscripts, subscripts and underlined bullets ----------------------------------------

@NEEDS_POPPLER
@pytest.mark.parametrize("baseline", ["30000", "-25000"])
def test_raised_and_lowered_runs_are_drawn_smaller(tmp_path, baseline):
    body = ('<a:p><a:r><a:rPr lang="en-US" sz="2800"/><a:t>Base </a:t></a:r>'
            f'<a:r><a:rPr lang="en-US" sz="2800" baseline="{baseline}"/><a:t>script</a:t></a:r></a:p>')
    path = tmp_path / "out.pdf"
    path.write_bytes(deck(box(body)).to_pdf())
    html = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True, check=True).stdout
    heights = {w: float(b) - float(a) for a, b, w in
               re.findall(r'<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)</word>', html)}
    assert heights["script"] == pytest.approx(heights["Base"] * 0.58, rel=0.02)


def bullet_box(underline: str) -> str:
    ppr = '<a:pPr marL="342900" indent="-342900"><a:buFont typeface="Arial"/><a:buChar char="&#8226;"/></a:pPr>'
    return box(para("Point", ppr=ppr, rpr=f'lang="en-US" sz="2800"{underline}'))


def test_an_underlined_first_run_underlines_its_text_and_not_its_bullet():
    plain, underlined = (raster_images.decode_png(deck(bullet_box(u)).render_slides(dpi=96, slides=[0])[0])
                         for u in ("", ' u="sng"'))
    # The frame starts at x 96 px + 0.1 in inset, the text 0.375 in further;
    # the underline lies below the baseline, between the text's feet and the
    # box's first line end.
    def dark(image, columns: range) -> int:
        return sum(1 for y in range(125, 160) for x in columns if image.pixel(x, y)[0] < 100)
    bullet_and_gap = range(100, 135)
    text = range(140, 200)
    assert dark(underlined, bullet_and_gap) == dark(plain, bullet_and_gap)
    assert dark(underlined, text) > dark(plain, text) + 20


# ---- table styles and turned cells -------------------------------------------------------

LIGHT_STYLE_2_ACCENT_1 = "{69012ECD-51FC-41F1-AA8D-1B2483CD663E}"


def styled_table(style: str, tc_pr: str = "<a:tcPr/>", height: int = 370840) -> kavlo.Presentation:
    rows = [[table_decks.tc(f"r{r}c{c}", tc_pr) for c in range(3)] for r in range(3)]
    table = table_decks.table_xml(rows).replace(
        "<a:tblPr/>", f'<a:tblPr firstRow="1" bandRow="1"><a:tableStyleId>{style}</a:tableStyleId></a:tblPr>')
    return table_decks.open_table(table.replace('h="370840"', f'h="{height}"'), slides=1)


def accent_pixels(image, column: int, rows: range) -> int:
    # Bluish pixels: the theme's accent 1, lighter where a thin line is
    # smoothed over two pixels.
    return sum(1 for y in rows if (lambda p: p[2] > p[0] + 40)(image.pixel(column, y)))


def test_light_style_2_draws_its_theme_line_borders():
    image = raster_images.decode_png(styled_table(LIGHT_STYLE_2_ACCENT_1).render_slides(dpi=96, slides=[0])[0])
    # The table's left edge at 0.5 in, below the header row filled with
    # the accent: the border is drawn there.
    assert accent_pixels(image, 48, range(95, 155)) > 40


def test_a_border_given_as_a_theme_line_style_is_drawn_and_kept():
    style = ('<a:tblStyleLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" def="{00000000-1111-2222-'
             '3333-444444444444}"><a:tblStyle styleId="{00000000-1111-2222-3333-444444444444}" styleName="Lines">'
             '<a:wholeTbl><a:tcStyle><a:tcBdr><a:left><a:lnRef idx="3"><a:schemeClr val="accent1"/></a:lnRef>'
             '</a:left></a:tcBdr></a:tcStyle></a:wholeTbl></a:tblStyle></a:tblStyleLst>')
    data = table_decks.table_deck_bytes(table_decks.table_xml(table_decks.grid(2, 2)).replace(
        "<a:tblPr/>", "<a:tblPr><a:tableStyleId>{00000000-1111-2222-3333-444444444444}</a:tableStyleId></a:tblPr>"),
        slides=1)
    data = decks.edit_part(data, "ppt/tableStyles.xml", lambda _xml: style.encode())
    prs = kavlo.Presentation.from_bytes(data)
    image = raster_images.decode_png(prs.render_slides(dpi=96, slides=[0])[0])
    assert accent_pixels(image, 48, range(50, 100)) > 40
    assert b'<a:lnRef idx="3">' in decks.entries(prs.to_bytes())["ppt/tableStyles.xml"]


@NEEDS_POPPLER
@pytest.mark.parametrize("vert", ["vert", "vert270", "eaVert"])
def test_turned_table_cells_draw_their_text_turned(tmp_path, vert):
    prs = styled_table(LIGHT_STYLE_2_ACCENT_1, f'<a:tcPr vert="{vert}"/>', height=1371600)
    path = tmp_path / "out.pdf"
    path.write_bytes(prs.to_pdf())
    html = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True, check=True).stdout
    boxes = re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">r0c0</word>', html)
    assert len(boxes) == 1
    x0, y0, x1, y1 = map(float, boxes[0])
    # One word, taller than wide: turned, not broken letter by letter.
    assert y1 - y0 > 1.5 * (x1 - x0)


@NEEDS_POPPLER
def test_a_raised_first_run_leaves_its_bullet_and_its_line_full_size(tmp_path):
    ppr = '<a:pPr marL="342900" indent="-342900"><a:buFont typeface="Arial"/><a:buChar char="&#8226;"/></a:pPr>'
    body = (para("Plain", ppr=ppr, rpr='lang="en-US" sz="2800"')
            + para("Raised", ppr=ppr, rpr='lang="en-US" sz="2800" baseline="30000"')
            + para("Next", ppr=ppr, rpr='lang="en-US" sz="2800"'))
    path = tmp_path / "out.pdf"
    path.write_bytes(deck(box(body)).to_pdf())
    html = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True, check=True).stdout
    words = re.findall(r'<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)</word>', html)
    bullets = [float(b) - float(a) for a, b, w in words if w == "\u2022"]
    assert len(bullets) == 3 and bullets[1] == pytest.approx(bullets[0], rel=0.01)
    tops = {w: float(a) for a, b, w in words if w != "\u2022"}
    # The raised line is as tall as the plain one: the bullets are evenly spaced.
    plain_step = tops["Next"] - tops["Plain"]
    bullet_tops = [float(a) for a, b, w in words if w == "\u2022"]
    assert bullet_tops[1] - bullet_tops[0] == pytest.approx(plain_step / 2, rel=0.02)


@NEEDS_POPPLER
def test_bullets_no_face_covers_read_back_as_their_own_characters(tmp_path):
    if installed_face_covers("\ue000") or installed_face_covers("\ue0ff"):
        pytest.skip("an installed font covers U+E000 or U+E0FF")
    body = "".join(para(text, ppr=f'<a:pPr marL="342900" indent="-342900"><a:buChar char="{char}"/></a:pPr>')
                   for char, text in (("\ue000", "First"), ("\ue0ff", "Second")))
    text = pdf_text(deck(box(body)), tmp_path)
    assert "\ue000" in text and "\ue0ff" in text

# ---- glyph outlines ------------------------------------------------------------------------------

RED_LINE = '<a:ln w="{w}"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:ln>'
BLUE_FILL = '<a:solidFill><a:srgbClr val="0000FF"/></a:solidFill>'

# (name, run properties' children, red outline drawn, blue fill drawn, anything drawn)
OUTLINE_CASES = [
    ("hollow", RED_LINE.format(w=38100) + "<a:noFill/>", True, False),
    ("hollow hairline", RED_LINE.format(w=0) + "<a:noFill/>", True, False),
    ("outlined fill", RED_LINE.format(w=38100) + BLUE_FILL, True, True),
    ("fill alone", BLUE_FILL, False, True),
    ("no fill, no outline", "<a:noFill/>", False, False),
    ("an outline without a fill of its own", '<a:ln w="38100"/>' + BLUE_FILL, False, True),
]


def colour_counts(rgb: bytes) -> dict[str, int]:
    counts = {"red": 0, "blue": 0, "dark": 0}
    for at in range(0, len(rgb), 3):
        r, g, b = rgb[at], rgb[at + 1], rgb[at + 2]
        # Reddish: a hairline is a pixel wide, its anti-aliased pixels pink.
        if r > 150 and r - g > 60 and r - b > 60:
            counts["red"] += 1
        elif b > 150 and r < 110 and g < 110:
            counts["blue"] += 1
        elif r < 80 and g < 80 and b < 80:
            counts["dark"] += 1
    return counts


@pytest.mark.parametrize("name, children, outlined, filled", OUTLINE_CASES, ids=[c[0] for c in OUTLINE_CASES])
def test_run_outlines_are_stroked_and_no_fill_leaves_glyphs_hollow(name, children, outlined, filled, tmp_path):
    body = f'<a:p><a:r><a:rPr lang="en-US" sz="9600" b="1">{children}</a:rPr><a:t>HOLLOW</a:t></a:r></a:p>'
    prs = deck(box(body))
    outputs = [("png", raster_images.decode_png(prs.render_slides(dpi=72, slides=[0])[0]).rgb())]
    if shutil.which("pdftoppm"):
        (tmp_path / "out.pdf").write_bytes(prs.to_pdf())
        subprocess.run(["pdftoppm", "-r", "72", "-png", "-singlefile", str(tmp_path / "out.pdf"),
                        str(tmp_path / "page")], check=True)
        outputs.append(("pdf", raster_images.decode_png((tmp_path / "page.png").read_bytes()).rgb()))
    for output, rgb in outputs:
        counts = colour_counts(rgb)
        assert (counts["red"] > 50) == outlined, (output, counts)
        assert (counts["blue"] > 500) == filled, (output, counts)
        # Never the solid black of a fill that was not asked for.
        assert counts["dark"] < 20, (output, counts)
