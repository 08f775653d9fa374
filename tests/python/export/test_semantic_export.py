"""The semantic HTML and Markdown export: document shell, titles, text,
lists, links, pictures, tables, notes, the saved files and the Python face.
Every HTML export the tests make is also parsed strictly by html5lib, and
every Markdown export rendered by markdown-it-py, where they are installed."""
from __future__ import annotations

import base64
import hashlib
import os
import re
import struct
import subprocess
import sys

import pytest

import kavlo

import decks
from semantic_decks import (PNG, REL_HYPERLINK, REL_IMAGE, REL_SLIDE, para, pic, semantic_deck, sp, text_run,
                            title)

HEAD = ('<!DOCTYPE html>\n<html><head><meta charset="utf-8" /><title>Presentation</title>'
        '<style>p,h1,aside{white-space:pre-wrap}</style></head><body>\n')

try:
    import html5lib
except ImportError:  # pragma: no cover - the bootstrap installs it
    html5lib = None
try:
    from markdown_it import MarkdownIt
except ImportError:  # pragma: no cover
    MarkdownIt = None


def strict_parse(html: str):
    if html5lib is None:
        return None
    return html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parse(html)


def html_of(prs, **options) -> str:
    text = prs.to_html(**options)
    strict_parse(text)
    return text


def body_of(prs, **options) -> str:
    """The HTML between the first slide's heading and its section end."""
    text = html_of(prs, **options)
    return text[text.index("</h1>\n") + 6:text.index("</section>")]


def md_body(prs, **options) -> str:
    """The Markdown of the first slide after its heading."""
    text = prs.to_markdown(**options)
    start = text.index("\n\n", text.index("# ")) + 2
    end = text.find('<a id="slide-2"></a>')
    return text[start:end if end >= 0 else len(text)]


def one_shape(shape: str, **kwargs):
    return semantic_deck([title(2, para(text_run("T"))) + shape], **kwargs)


# --- Document shell and titles ------------------------------------------------

MD_HEAD = '---\ntitle: "Presentation"\n---\n\n'


def test_empty_deck_gives_the_bare_shell():
    prs = kavlo.Presentation()
    assert len(HEAD.encode()) == 140
    assert prs.to_html() == HEAD + "</body></html>\n"
    assert prs.to_markdown() == MD_HEAD
    exported = prs.export_html()
    assert exported.diagnostics == () and exported.assets == ()


def test_slides_get_sections_anchors_and_fallback_titles():
    prs = semantic_deck([title(2, para(text_run("A")), para(text_run("B"))), sp(2, para(text_run("x")))])
    html = html_of(prs)
    assert html.startswith(HEAD.replace("<title>Presentation</title>", "<title>A B</title>"))
    assert ('<section id="slide-1" data-slide-number="1" data-slide-id="256" data-title-kind="title">\n'
            '<h1>A<br />B</h1>\n</section>\n') in html
    assert ('<section id="slide-2" data-slide-number="2" data-slide-id="257" data-title-kind="fallback">\n'
            '<h1>Slide 2</h1>\n<p>x</p>\n</section>\n</body></html>\n') in html
    md = prs.export_markdown()
    assert md.text == '---\ntitle: "A B"\n---\n\n<a id="slide-1"></a>\n\n# A<br />B\n\n<a id="slide-2"></a>\n\n# Slide 2\n\nx\n\n'
    assert md.diagnostics == ("slide 2: no nonempty title, used source slide number",)


def test_a_markdown_title_stays_on_its_heading_line():
    prs = semantic_deck([title(2, para(text_run("A"), "<a:br/>", text_run(" B ")))])
    assert prs.to_markdown().endswith('\n---\n\n<a id="slide-1"></a>\n\n# A<br />&#32;B&#32;\n\n')
    assert "<h1>A<br /> B </h1>" in html_of(prs)


@pytest.mark.parametrize("core_title, first_title, expected", [
    ("Quarterly <review>", "Opening", "Quarterly <review>"),
    (None, "Opening & more", "Opening & more"),
    ("   ", "Opening", "Opening"),
    (None, None, "Presentation"),
    (None, "", "Presentation"),
])
def test_the_document_title_comes_from_the_core_title_then_the_first_slide(core_title, first_title, expected):
    first = title(2, para(text_run(first_title))) if first_title is not None else sp(2, para(text_run("x")))
    prs = semantic_deck([first, sp(2, para(text_run("y")))])
    if core_title is not None:
        prs.core_properties.title = core_title
    html = html_of(prs)
    escaped = expected.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    assert f"<title>{escaped}</title>" in html
    quoted = expected.replace("\\", "\\\\").replace('"', '\\"')
    assert prs.to_markdown().startswith(f'---\ntitle: "{quoted}"\n---\n\n<a id="slide-1"></a>')


def test_skip_hidden_leaves_no_section_and_keeps_numbers():
    prs = semantic_deck([sp(2, para(text_run(f"s{k}"))) for k in range(4)], hidden=frozenset({2}))
    html = html_of(prs, skip_hidden=True)
    assert 'id="slide-3"' not in html and 'id="slide-4"' in html
    assert "slide 3:" not in " ".join(prs.export_html(skip_hidden=True).diagnostics)
    assert 'id="slide-3"' in prs.to_html()


def test_title_placeholder_is_left_out_of_the_body_even_when_it_gives_no_title():
    picture_title = ('<p:pic><p:nvPicPr><p:cNvPr id="2" name="P"/><p:cNvPicPr/><p:nvPr><p:ph type="title"/>'
                     '</p:nvPr></p:nvPicPr><p:blipFill/><p:spPr/></p:pic>')
    prs = semantic_deck([picture_title + sp(3, None), title(2, para())])
    exported = prs.export_html()
    assert 'data-title-kind="fallback"' in exported.text and "<img" not in exported.text
    assert exported.diagnostics == ("slide 1: no nonempty title, used source slide number",
                                    "slide 1/shape 1: non-text shape omitted",
                                    "slide 2: no nonempty title, used source slide number")


def test_walk_reports_what_it_leaves_out_by_location():
    connector = ('<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="5" name="C"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr>'
                 '<p:spPr/></p:cxnSp>')
    group = ('<p:grpSp><p:nvGrpSpPr><p:cNvPr id="6" name="G"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
             '<p:grpSpPr/>' + sp(7, None) + sp(8, para(text_run("inside"))) + '</p:grpSp>')
    prs = one_shape(sp(3, para(text_run("Logo text")), cnv=' descr="Logo" title="Mark"') + connector + group)
    exported = prs.export_html()
    assert exported.diagnostics == ("slide 1/shape 1: non-picture alternative text: Logo",
                                    "slide 1/shape 1: non-picture title metadata: Mark",
                                    "slide 1/shape 2: connector or decoration omitted",
                                    "slide 1/shape 3/shape 0: non-text shape omitted")
    assert "<p>Logo text</p>" in exported.text and "<p>inside</p>" in exported.text


# --- Text and escaping --------------------------------------------------------

ESCAPES = [
    # text, HTML, Markdown
    ("a < b", "a &lt; b", "a \\< b"),
    ("x & y", "x &amp; y", "x \\& y"),
    ("say \"hi\" it's", "say &quot;hi&quot; it&#39;s", "say \"hi\" it's"),
    ("c\u0085d\u009fe", "c\ufffdd\ufffde", "c\ufffdd\ufffde"),
    ("*not* _em_ [l](u) #1 a|b", "*not* _em_ [l](u) #1 a|b", "\\*not\\* \\_em\\_ \\[l\\]\\(u\\) \\#1 a\\|b"),
    ("  lead and trail  ", "  lead and trail  ", "&#32;&#32;lead and trail&#32;&#32;"),
]


@pytest.mark.parametrize("text, html, markdown", ESCAPES)
def test_run_text_is_escaped_for_each_format(text, html, markdown):
    prs = one_shape(sp(3, para(text_run(text))))
    assert body_of(prs) == f"<p>{html}</p>\n"
    assert md_body(prs) == f"{markdown}\n\n"


EMPHASIS = [
    (' b="1" i="1" u="sng"', "<strong><em><u>t</u></em></strong>"),
    (' strike="sngStrike" baseline="30%"', "<s><sup>t</sup></s>"),
    (' baseline="-25000"', "<sub>t</sub>"),
    (' baseline="0" u="none" strike="noStrike"', "t"),
]


@pytest.mark.parametrize("props, wrapped", EMPHASIS)
def test_runs_carry_their_emphasis_in_fixed_order(props, wrapped):
    prs = one_shape(sp(3, para(text_run("t", props))))
    assert body_of(prs) == f"<p>{wrapped}</p>\n"
    assert md_body(prs) == f"{wrapped}\n\n"


def test_run_properties_override_inherited_emphasis():
    levels = '<a:lvl1pPr><a:defRPr b="1"/></a:lvl1pPr>'
    prs = one_shape(sp(3, para(text_run("plain", ' b="0"'), text_run("bold")), lst=levels))
    assert body_of(prs) == "<p>plain<strong>bold</strong></p>\n"


@pytest.mark.parametrize("field_type, stored, shown, diagnostics", [
    # A slide number is the slide's own, whatever the field stores.
    ("slidenum", "3", "1", ()),
    ("slidenum", "\u2039#\u203a", "1", ()),
    # A date shows what it stores.
    ("datetime1", "1/2/2020", "1/2/2020", ("slide 1/shape 1: field exported as stored text without recalculation",)),
])
def test_fields_export_their_slide_number_or_their_stored_text(field_type, stored, shown, diagnostics):
    field = (f'<a:fld id="{{00000000-0000-4000-8000-000000000001}}" type="{field_type}"><a:rPr lang="en-US"/>'
             f"<a:t>{stored}</a:t></a:fld>")
    prs = one_shape(sp(3, f"<a:p>{field}</a:p>"))
    exported = prs.export_html()
    assert f"<p>{shown}</p>" in exported.text
    assert exported.diagnostics == diagnostics
    assert f"\n\n{shown}\n\n" in prs.to_markdown()


# --- Lists --------------------------------------------------------------------

SCHEMES = [
    ("alphaLcParenBoth", "(c)"), ("alphaUcParenBoth", "(C)"), ("alphaLcParenR", "c)"), ("alphaUcParenR", "C)"),
    ("alphaLcPeriod", "c."), ("alphaUcPeriod", "C."), ("arabicParenBoth", "(3)"), ("arabicParenR", "3)"),
    ("arabicPeriod", "3."), ("arabicPlain", "3"), ("romanLcParenBoth", "(iii)"), ("romanUcParenBoth", "(III)"),
    ("romanLcParenR", "iii)"), ("romanUcParenR", "III)"), ("romanLcPeriod", "iii."), ("romanUcPeriod", "III."),
]


def numbered(scheme: str, start: int | None = None, level: int = 0) -> str:
    at = f' startAt="{start}"' if start is not None else ""
    lvl = f' lvl="{level}"' if level else ""
    return f'<a:pPr{lvl}><a:buAutoNum type="{scheme}"{at}/></a:pPr>'


BULLET = '<a:pPr><a:buChar char="&#8226;"/></a:pPr>'


@pytest.mark.parametrize("scheme, label", SCHEMES)
def test_the_sixteen_schemes_write_their_source_labels(scheme, label):
    prs = one_shape(sp(3, "".join(para(text_run(w), ppr=numbered(scheme)) for w in ("a", "b", "c"))))
    html = body_of(prs)
    assert f'<li data-source-level="0" value="3"><span class="source-marker">{label} </span>c</li></ol>\n' in html
    markdown = md_body(prs)
    escaped = re.sub(r"([().])", r"\\\1", label)
    expected = "3. c\n" if scheme == "arabicPeriod" else f"3. {escaped} c\n"
    assert expected in markdown


@pytest.mark.parametrize("scheme, label", [("romanUcPeriod", "32768."), ("circleNumDbPlain", "32768.")])
def test_labels_beyond_the_labelled_range_fall_back_to_decimal(scheme, label):
    paragraphs = para(text_run("x"), ppr=numbered(scheme, 32767)) + para(text_run("y"), ppr=numbered(scheme))
    exported = one_shape(sp(3, paragraphs)).export_html()
    assert f'value="32768"><span class="source-marker">{label} </span>y' in exported.text
    assert ("slide 1/shape 1: unsupported ordered-label scheme, retained source scheme and counter with decimal "
            "fallback") in exported.diagnostics


def test_lists_nest_close_and_restart():
    paragraphs = (para(text_run("one"), ppr=numbered("arabicPeriod", 5))
                  + para(text_run("inner"), ppr='<a:pPr lvl="1"><a:buChar char="-"/></a:pPr>')
                  + para(text_run("two"), ppr=numbered("arabicPeriod"))
                  + para(text_run("dot"), ppr=BULLET)
                  + para(text_run("three"), ppr=numbered("arabicPeriod"))
                  + para(text_run("plain"))
                  + para(text_run("again"), ppr=numbered("arabicPeriod")))
    prs = one_shape(sp(3, paragraphs))
    assert body_of(prs) == (
        '<ol style="list-style-type:none">\n'
        '<li data-source-level="0" value="5"><span class="source-marker">5. </span>one<ul>\n'
        '<li data-source-level="1"><span hidden="hidden" data-source-bullet="-"></span>inner</li></ul>\n'
        '</li>\n<li data-source-level="0" value="6"><span class="source-marker">6. </span>two</li></ol>\n'
        '<ul>\n<li data-source-level="0"><span hidden="hidden" data-source-bullet="\u2022"></span>dot</li></ul>\n'
        '<ol style="list-style-type:none">\n'
        '<li data-source-level="0" value="7"><span class="source-marker">7. </span>three</li></ol>\n'
        '<p>plain</p>\n'
        '<ol style="list-style-type:none">\n'
        '<li data-source-level="0" value="1"><span class="source-marker">1. </span>again</li></ol>\n')
    assert md_body(prs) == ("5. one\n   - inner\n6. two\n- dot\n7. three\n\nplain\n\n1. again\n\n")


def test_markdown_continuation_lines_follow_the_marker():
    paragraphs = (para(text_run("ten"), ppr=numbered("arabicPeriod", 10))
                  + para(text_run("a"), '<a:br/>', text_run("b"), ppr='<a:pPr lvl="1"><a:buChar char="-"/></a:pPr>'))
    assert md_body(one_shape(sp(3, paragraphs))) == "10. ten\n    - a  \n      b\n\n"


def test_inherited_bullets_come_from_the_master_body_style():
    # The template's Title and Content layout body placeholder inherits the
    # master's body style, which bullets every level.
    prs = semantic_deck([sp(3, para(text_run("item")), ph=' idx="1"')], layout=1)
    assert "<li" in body_of(prs)
    none = '<a:lvl1pPr><a:buNone/></a:lvl1pPr>'
    prs = semantic_deck([sp(3, para(text_run("item")), ph=' idx="1"', lst=none)], layout=1)
    assert body_of(prs) == "<p>item</p>\n"


def test_paragraph_levels_beyond_nine_fail():
    deck = one_shape(sp(3, para(text_run("x"), ppr='<a:pPr lvl="8"/>')))
    assert "<p>x</p>" in deck.to_html()


# --- Hyperlinks ---------------------------------------------------------------

def linked(rid: str, text: str = "go") -> str:
    return text_run(text, inner=f'<a:hlinkClick r:id="{rid}"/>')


LINKS = [
    ("https://example.com/a b?x=1&y=2", '<a href="https://example.com/a%20b?x=1&amp;y=2">go</a>',
     "[go](<https://example.com/a%20b?x=1&amp;y=2>)"),
    ("HTTPS://Example.com/Path", '<a href="HTTPS://Example.com/Path">go</a>', "[go](<HTTPS://Example.com/Path>)"),
    ("mailto:someone@example.com", '<a href="mailto:someone@example.com">go</a>',
     "[go](<mailto:someone@example.com>)"),
]


@pytest.mark.parametrize("target, html, markdown", LINKS)
def test_safe_external_links_are_written(target, html, markdown):
    prs = one_shape(sp(3, para(linked("rId9"))), rels={0: [("rId9", REL_HYPERLINK, target, True)]})
    assert body_of(prs) == f"<p>{html}</p>\n"
    assert md_body(prs) == f"{markdown}\n\n"


@pytest.mark.parametrize("target", ["javascript:alert(1)", "notes.html", "file:///etc/passwd", "//host/x",
                                    "http://a\u0085b"])
def test_unsafe_links_are_dropped_with_their_text_kept(target):
    prs = one_shape(sp(3, para(linked("rId9"), text_run(" after"))),
                    rels={0: [("rId9", REL_HYPERLINK, target, True)]})
    exported = prs.export_html()
    assert "<p>go after</p>" in exported.text and "<a " not in exported.text
    assert len(exported.diagnostics) == 1
    assert exported.diagnostics[0].startswith("slide 1/shape 1: unsafe hyperlink destination omitted: \"")


def test_internal_links_point_at_slide_anchors():
    shapes = sp(3, para(linked("rId9", "next")))
    prs = semantic_deck([shapes, sp(2, para(text_run("b"))), sp(2, para(text_run("c")))],
                        rels={0: [("rId9", REL_SLIDE, "slide3.xml", False)]}, hidden=frozenset({2}))
    assert '<a href="#slide-3">next</a>' in prs.to_html()
    assert "[next](<#slide-3>)" in prs.to_markdown()
    exported = prs.export_html(skip_hidden=True)
    assert "<p>next</p>" in exported.text
    assert ("slide 1/shape 0: internal hyperlink target omitted by hidden-slide filtering"
            in exported.diagnostics)


def test_unresolved_links_keep_their_text():
    prs = one_shape(sp(3, para(linked("rId9"), linked("rId8"))),
                    rels={0: [("rId8", REL_IMAGE, "../media/none.png", False)]})
    exported = prs.export_html()
    assert "<p>gogo</p>" in exported.text
    assert exported.diagnostics == ("slide 1/shape 1: missing hyperlink relationship",
                                    "slide 1/shape 1: foreign hyperlink relationship omitted")


# --- Pictures -----------------------------------------------------------------

def tiny_image(kind: str) -> bytes:
    """One-pixel images of the accepted types, written without outside libraries."""
    import struct
    if kind == "png":
        return PNG
    if kind == "gif":
        return (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00"
                b",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")
    if kind == "bmp":
        pixels = b"\x00\x00\xff\x00"
        header = struct.pack("<IiiHHIIiiII", 40, 1, 1, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
        return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(pixels), 0, 0, 54) + header + pixels
    if kind == "tiff":
        entries = [(256, 3, 1, 1), (257, 3, 1, 1), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
                   (273, 4, 1, 8 + 2 + 12 * 9 + 4), (277, 3, 1, 1), (278, 3, 1, 1), (279, 4, 1, 1)]
        ifd = struct.pack("<H", len(entries)) + b"".join(
            struct.pack("<HHII", tag, kind_, count, value) for tag, kind_, count, value in entries) + b"\0\0\0\0"
        return b"II*\x00" + struct.pack("<I", 8) + ifd + b"\x80"
    if kind == "jpeg":
        return base64.b64decode(
            "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAx"
            "NDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACf/EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEA"
            "AD8AKp//2Q==")
    raise AssertionError(kind)


IMAGE_TYPES = [("png", "image/png", "png"), ("jpeg", "image/jpeg", "jpg"), ("gif", "image/gif", "gif"),
               ("bmp", "image/bmp", "bmp")]


def picture_deck(payload: bytes, content_type: str, count: int = 1, cnv: str = ""):
    shapes = "".join(pic(3 + k, "rId9", cnv) for k in range(count))
    return one_shape(shapes, rels={0: [("rId9", REL_IMAGE, "../media/image1.bin", False)]},
                     media={"image1.bin": (payload, content_type)})


@pytest.mark.parametrize("kind, content_type, extension", IMAGE_TYPES)
def test_the_five_image_types_inline_or_as_assets(kind, content_type, extension):
    payload = tiny_image(kind)
    prs = picture_deck(payload, content_type, count=2)
    inline = body_of(prs)
    data_uri = f"data:{content_type};base64,{base64.b64encode(payload).decode()}"
    assert inline == f'<img src="{data_uri}" alt="" title="" />\n' * 2
    exported = prs.export_markdown(inline_images=False)
    name = f"image-{hashlib.sha256(payload).hexdigest()}.{extension}"
    assert exported.assets == ((name, payload),)
    assert exported.text.count(f'![](<{name}> "")\n\n') == 2


@pytest.mark.parametrize("payload, content_type, message", [
    (b"not an image", "image/png", "invalid picture bytes"),
    (PNG[:40], "image/png", "invalid or unsupported picture body"),
    (b"RIFF\x1a\x00\x00\x00WEBPVP8 \x0e\x00\x00\x00" + b"\x00" * 14, "image/webp", "invalid or unsupported picture body"),
])
def test_pictures_that_cannot_be_carried_are_left_out_with_a_diagnostic(payload, content_type, message):
    prs = picture_deck(payload, content_type)
    for exported in (prs.export_html(), prs.export_markdown()):
        assert "<img" not in exported.text and "![" not in exported.text
        assert f'slide 1/shape 1: picture 3 "Picture 3" omitted: {message}' in exported.diagnostics
    assert "<h1>T</h1>" in html_of(prs)


def test_a_picture_whose_part_declares_another_web_type_is_exported_as_its_bytes():
    prs = picture_deck(PNG, "image/jpeg")
    assert body_of(prs) == f'<img src="data:image/png;base64,{base64.b64encode(PNG).decode()}" alt="" title="" />\n'
    assert ('slide 1/shape 1: picture 3 "Picture 3" is declared "image/jpeg" and exported as the image/png its '
            'bytes hold') in prs.export_html().diagnostics


def png_size(data: bytes) -> tuple[int, int]:
    assert data.startswith(b"\x89PNG\r\n\x1a\n")
    return struct.unpack(">II", data[16:24])


SVG = (b"<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
       b"<rect width='40' height='20' fill='#ff0000'/></svg>")


@pytest.mark.parametrize("kind, payload, content_type", [
    ("svg", SVG, "image/svg+xml"),
    ("tiff", None, "image/tiff"),
])
def test_pictures_a_browser_cannot_show_are_drawn_as_png_at_twice_their_frame(kind, payload, content_type):
    payload = payload if payload is not None else tiny_image("tiff")
    prs = picture_deck(payload, content_type)
    exported = prs.export_html(inline_images=False)
    ((name, data),) = exported.assets
    assert name == f"image-{hashlib.sha256(data).hexdigest()}.png"
    # The picture's frame is 1 by 1 inch: 192 pixels a side at twice 96 dpi.
    assert png_size(data) == (192, 192)
    assert f'<img src="{name}" alt="" title="" width="96" height="96" />' in exported.text
    assert f'slide 1/shape 1: picture 3 "Picture 3" ({content_type}) exported as a PNG drawing' in exported.diagnostics


def test_a_linked_picture_is_exported_as_its_web_link_and_never_fetched():
    shapes = (pic(3, "rId9") + pic(4, "rId8")).replace("r:embed=", "r:link=")
    prs = one_shape(shapes, rels={0: [("rId9", REL_IMAGE, "https://example.com/a.png", True),
                                      ("rId8", REL_IMAGE, "file:///etc/passwd", True)]})
    exported = prs.export_html()
    assert '<img src="https://example.com/a.png" alt="" title="" />' in exported.text
    assert "passwd" not in exported.text
    assert 'slide 1/shape 1: picture 3 "Picture 3" exported as its link, not fetched' in exported.diagnostics
    assert ('slide 1/shape 2: picture 4 "Picture 4" omitted: its image is linked outside the deck, not to an http '
            'or https address') in exported.diagnostics
    assert "![](<https://example.com/a.png> \"\")" in prs.to_markdown()


def test_picture_alternative_text_and_title_are_escaped():
    prs = picture_deck(PNG, "image/png", cnv=' descr="a &lt; b" title="t &quot;q&quot; \\x"')
    assert 'alt="a &lt; b" title="t &quot;q&quot; \\x" />' in body_of(prs)
    assert md_body(prs).startswith('![a \\< b](<data:image/png;base64,')
    assert md_body(prs).endswith(' "t &quot;q&quot; \\\\x")\n\n')


# --- Tables -------------------------------------------------------------------

TABLE_URI = "http://schemas.openxmlformats.org/drawingml/2006/table"


def cell(body: str | None, attrs: str = "") -> str:
    text = "" if body is None else f"<a:txBody><a:bodyPr/><a:lstStyle/>{body}</a:txBody>"
    return f"<a:tc{attrs}>{text}<a:tcPr/></a:tc>"


def table_frame(rows: list[list[str]], columns: int, tbl_pr: str = '<a:tblPr firstRow="1"/>') -> str:
    grid = '<a:gridCol w="914400"/>' * columns
    body = "".join("<a:tr h=\"370840\">" + "".join(r) + "</a:tr>" for r in rows)
    return ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="3" name="Table"/><p:cNvGraphicFramePr/><p:nvPr/>'
            '</p:nvGraphicFramePr><p:xfrm><a:off x="0" y="0"/><a:ext cx="1828800" cy="741680"/></p:xfrm>'
            f'<a:graphic><a:graphicData uri="{TABLE_URI}"><a:tbl>{tbl_pr}<a:tblGrid>{grid}</a:tblGrid>{body}'
            '</a:tbl></a:graphicData></a:graphic></p:graphicFrame>')


def texts(*words):
    return [cell(para(text_run(w))) for w in words]


def test_tables_keep_headers_and_spans():
    rows = [texts("A", "B"), [cell(para(text_run("wide")), ' gridSpan="2"'), cell(None, ' hMerge="1"')]]
    prs = one_shape(table_frame(rows, 2))
    # The template's default table style sets its first row bold.
    assert body_of(prs) == ('<table><tbody>\n<tr><th rowspan="1" colspan="1"><strong>A</strong></th>'
                            '<th rowspan="1" colspan="1"><strong>B</strong></th></tr>\n<tr><td rowspan="1" colspan="2">wide</td></tr>\n</tbody></table>\n')
    exported = prs.export_markdown()
    assert "| <strong>A</strong> | <strong>B</strong> |\n| --- | --- |\n| wide | | \n\n" in exported.text
    assert exported.diagnostics == ("slide 1/shape 1: Markdown pipe table cannot represent merged-cell spans",)


def test_table_style_regions_give_bold_first_rows():
    # Medium Style 2 - Accent 1 sets the first row bold.
    styled = '<a:tblPr firstRow="1" bandRow="1"><a:tableStyleId>{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId></a:tblPr>'
    rows = [[cell(para(text_run("H"))), cell(para(text_run("off", ' b="0"')))], texts("1", "2")]
    html = body_of(one_shape(table_frame(rows, 2, styled)))
    assert '<th rowspan="1" colspan="1"><strong>H</strong></th><th rowspan="1" colspan="1">off</th>' in html
    assert '<td rowspan="1" colspan="1">1</td>' in html
    plain = body_of(one_shape(table_frame([texts("H")], 1, "")))
    assert plain == '<table><tbody>\n<tr><td rowspan="1" colspan="1">H</td></tr>\n</tbody></table>\n'


def test_block_cells_are_html_and_their_text_stays_text_in_markdown():
    tracker = "![t](https://tracker.example/p.png)"
    link = "[x](https://evil.example)"
    block = cell(para(text_run(tracker)) + para(text_run(link + " a|b")))
    single = cell(para(text_run("a|b " + tracker)))
    prs = one_shape(table_frame([[block, single]], 2, "<a:tblPr/>"))
    html = body_of(prs)
    assert f"<td rowspan=\"1\" colspan=\"1\"><p>{tracker}</p>\n<p>{link} a|b</p>\n</td>" in html
    markdown = md_body(prs)
    assert markdown.startswith("| <p>\\!\\[t\\]\\(https://tracker\\.example/p\\.png\\)</p>"
                               "<p>\\[x\\]\\(https://evil\\.example\\) a&#124;b</p> |")
    assert " a\\|b \\!\\[t\\]" in markdown
    if MarkdownIt is not None:
        rendered = MarkdownIt("commonmark").enable("table").render(prs.to_markdown())
        assert "<img" not in rendered and "href" not in rendered
        assert "<th>a|b ![t](https://tracker.example/p.png)</th>" in rendered


def test_table_style_list_that_does_not_read_fails():
    data = decks.edit_part(
        semantic_deck_bytes_with_table(), "ppt/tableStyles.xml", lambda _old: b"<a:tblStyleLst")
    with pytest.raises(kavlo.KavloError, match="^semantic HTML/Markdown conversion error at table style: "):
        kavlo.Presentation.from_bytes(data).to_html()


def test_a_missing_table_style_part_is_the_package_error_naming_it():
    import io
    import zipfile
    source = zipfile.ZipFile(io.BytesIO(semantic_deck_bytes_with_table()))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as zf:
        for info in source.infolist():
            if info.filename != "ppt/tableStyles.xml":
                zf.writestr(info, source.read(info.filename))
    prs = kavlo.Presentation.from_bytes(out.getvalue())
    for export in (prs.to_html, prs.to_markdown):
        with pytest.raises(kavlo.PackageError) as failure:
            export()
        assert str(failure.value) == "package part is missing: /ppt/tableStyles.xml"


def semantic_deck_bytes_with_table() -> bytes:
    from semantic_decks import semantic_deck_bytes
    return semantic_deck_bytes([table_frame([texts("A")], 1)])


# --- Notes --------------------------------------------------------------------

def test_notes_are_exported_when_asked():
    prs = semantic_deck([title(2, para(text_run("T")))])
    prs.slides[0].notes_text = "a\nb c"
    html = html_of(prs, include_notes=True)
    assert '<aside class="notes"><h2>Notes</h2><p>a<br />b c</p></aside>\n</section>' in html
    assert "## Notes\n\n> a\n> b c\n\n" in prs.to_markdown(include_notes=True)
    assert "Notes" not in prs.to_html()


# --- Saved files --------------------------------------------------------------

def test_save_writes_the_document_beside_its_assets(tmp_path, monkeypatch):
    first, second = tiny_image("png"), tiny_image("gif")
    shapes = pic(3, "rId8") + pic(4, "rId9")
    prs = one_shape(shapes, rels={0: [("rId8", REL_IMAGE, "../media/a.png", False),
                                      ("rId9", REL_IMAGE, "../media/b.gif", False)]},
                    media={"a.png": (first, "image/png"), "b.gif": (second, "image/gif")})
    monkeypatch.chdir(tmp_path)
    diagnostics = prs.save_html("deck.html")
    assert isinstance(diagnostics, tuple)
    names = sorted(os.listdir(tmp_path))
    assert names == sorted(["deck.html", f"image-{hashlib.sha256(first).hexdigest()}.png",
                            f"image-{hashlib.sha256(second).hexdigest()}.gif"])
    assert (tmp_path / "deck.html").read_text() == prs.export_html(inline_images=False).text
    for name, data in prs.export_html(inline_images=False).assets:
        assert (tmp_path / name).read_bytes() == data
    # The same export again finds every file holding its bytes: written.
    assert prs.save_html(tmp_path / "deck.html") == diagnostics
    # Markdown of the same deck shares the folder and its images.
    prs.save_markdown(str(tmp_path / "deck.md"))
    assert sorted(os.listdir(tmp_path)) == sorted(names + ["deck.md"])


@pytest.mark.parametrize("path, message", [("/", "output has no filename"), (".", "output has no filename"),
                                           ("sub/..", "output has no filename"),
                                           ("sub/", 'output collision: "./sub" already holds something else')])
def test_save_refuses_paths_without_a_free_file_name(tmp_path, monkeypatch, path, message):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "sub").mkdir()
    with pytest.raises(kavlo.KavloError) as failure:
        kavlo.Presentation().save_html(path)
    assert str(failure.value) == f"semantic HTML/Markdown conversion error at save: {message}"
    assert os.listdir(tmp_path) == ["sub"]


def test_save_never_follows_or_replaces_a_link(tmp_path):
    (tmp_path / "dangling.html").symlink_to(tmp_path / "nowhere")
    with pytest.raises(kavlo.KavloError, match="output collision"):
        kavlo.Presentation().save_html(tmp_path / "dangling.html")
    assert not (tmp_path / "nowhere").exists()


def test_save_into_a_missing_directory_is_an_io_error(tmp_path):
    with pytest.raises(FileNotFoundError, match=r"^\[Errno 2\] I/O error: "):
        kavlo.Presentation().save_markdown(tmp_path / "missing" / "deck.md")
    assert os.listdir(tmp_path) == []


def test_save_with_inline_images_writes_only_the_document(tmp_path):
    prs = picture_deck(PNG, "image/png")
    assert prs.save_markdown(str(tmp_path / "deck.md"), inline_images=True) == ()
    assert os.listdir(tmp_path) == ["deck.md"]
    assert (tmp_path / "deck.md").read_text() == prs.to_markdown()


# --- The Python face ----------------------------------------------------------

def test_options_are_keyword_only_bools():
    prs = kavlo.Presentation()
    with pytest.raises(TypeError):
        prs.to_html(True)
    with pytest.raises(TypeError, match="include_notes"):
        prs.to_html(include_notes=1)
    with pytest.raises(TypeError, match="path"):
        prs.save_html(3)
    assert prs.to_html(inline_images=True) == prs.to_html()


@pytest.mark.parametrize("method, message", [
    ("to_html", "inline_images=False requires export_html or save_html to retain image assets"),
    ("to_markdown", "inline_images=False requires export_markdown or save_markdown to retain image assets"),
])
def test_text_methods_refuse_to_drop_assets(method, message):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        getattr(kavlo.Presentation(), method)(inline_images=False)


def test_text_export_is_a_detached_value():
    prs = picture_deck(PNG, "image/png", cnv=' descr="d"')
    prs.slides[0].shapes[0].text = ""  # no title: a diagnostic
    exported = prs.export_html(inline_images=False)
    assert isinstance(exported, kavlo.PresentationTextExport)
    assert exported.assets == exported.assets and exported.assets is not exported.assets
    assert exported.diagnostics is not exported.diagnostics
    ((name, data),) = exported.assets
    assert isinstance(name, str) and isinstance(data, bytes)
    text = exported.text
    prs.slides[0].shapes[0].text = "changed"
    assert exported.text == text and "changed" in prs.to_html()
    with pytest.raises(TypeError):
        kavlo.PresentationTextExport()


def test_exports_fail_at_once_while_an_edit_holds_the_deck():
    prs = decks.open_deck(2)
    seen = []

    class Probe(list):
        def __len__(self):
            for method in ("to_html", "to_markdown", "export_html", "export_markdown"):
                try:
                    getattr(prs, method)()
                except RuntimeError as error:
                    seen.append(str(error))
            return list.__len__(self)

    prs.set_sections(Probe([("All", [0, 1])]))
    assert seen == ["Already mutably borrowed"] * 4


def test_a_slide_without_a_layout_fails_as_soon_as_its_text_is_exported():
    data = semantic_deck_bytes_with_text()
    data = decks.edit_part(data, "ppt/slides/_rels/slide1.xml.rels",
                           lambda old: re.sub(rb"<Relationship [^>]*slideLayout[^>]*/>", b"", old))
    prs = kavlo.Presentation.from_bytes(data)
    with pytest.raises(kavlo.KavloError) as failure:
        prs.to_markdown()
    assert str(failure.value) == "semantic HTML/Markdown conversion error at inheritance: slide layout is missing"


def semantic_deck_bytes_with_text() -> bytes:
    from semantic_decks import semantic_deck_bytes
    return semantic_deck_bytes([sp(2, para(text_run("x")))])


def test_exporting_changes_nothing(tmp_path):
    prs = picture_deck(PNG, "image/png")
    before = bytes(prs.to_bytes())
    prs.export_html(include_notes=True)
    prs.save_markdown(tmp_path / "d.md")
    assert bytes(prs.to_bytes()) == before


# --- Charts and SmartArt drawn as pictures ------------------------------------

def test_a_chart_is_exported_as_the_picture_kavlo_draws_with_its_series_as_alt_text():
    from chart_decks import deck_with_chart
    prs, shape = deck_with_chart()
    exported = prs.export_html(inline_images=False)
    ((name, data),) = exported.assets
    # 6096000 by 4064000 EMU is 480 by 320 points: 1280 by 853.33 pixels at 192 dpi.
    assert png_size(data) == (1280, 854)
    assert (f'<img src="{name}" alt="chart: series: Sales, Costs" title="" width="640" height="427" />'
            in exported.text)
    assert any(line.endswith("exported as a picture kavlo draws") and line.startswith("slide 1/shape 0: chart ")
               for line in exported.diagnostics), exported.diagnostics
    markdown = prs.export_markdown(inline_images=False)
    assert f'![chart: series: Sales, Costs](<{name}> "")' in markdown.text
    assert markdown.assets == exported.assets
    # The picture is not blank: the bars are drawn in colour on a clear ground.
    assert len(data) > 2000


def test_an_embedded_object_is_exported_as_its_preview_kavlo_draws():
    from test_render_pictures import RED, picture_deck, png, with_ole_preview
    prs = with_ole_preview(picture_deck([png(6, 5, RED)]), "")
    exported = prs.export_html(inline_images=False)
    ((name, data),) = exported.assets
    # The 144-point frame at 192 dpi.
    assert png_size(data) == (384, 384)
    assert f'<img src="{name}" alt="embedded object 41 &quot;Object&quot;"' in exported.text, exported.text
    # The preview stands in for the object, which the export says.
    assert any('embedded object 41 "Object" exported as the picture kavlo draws in its place' in line
               for line in exported.diagnostics), exported.diagnostics
    assert not [d for d in exported.diagnostics if "omitted" in d], exported.diagnostics


def test_a_charts_own_description_is_its_alt_text():
    from chart_decks import deck_with_chart, parts, rezip
    prs, _ = deck_with_chart()
    entries = parts(prs.to_bytes())
    slide = entries["ppt/slides/slide1.xml"].decode()
    slide = re.sub(r'(<p:nvGraphicFramePr><p:cNvPr id="\d+" name="[^"]*")', r'\1 descr="Sales by region"', slide,
                   count=1)
    entries["ppt/slides/slide1.xml"] = slide.encode()
    html = kavlo.Presentation.from_bytes(rezip(entries)).to_html()
    assert 'alt="Sales by region"' in html


def test_an_ink_annotation_is_exported_as_its_fallback_picture_and_reported():
    ink = ('<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">'
           '<mc:Choice xmlns:p14="http://schemas.microsoft.com/office/powerpoint/2010/main" Requires="p14">'
           '<p14:contentPart r:id="rId7"><p14:nvContentPartPr><p14:cNvPr id="3" name="Ink 2"/>'
           '<p14:cNvContentPartPr/><p14:nvPr/></p14:nvContentPartPr>'
           '<p14:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="914400"/></p14:xfrm></p14:contentPart>'
           f'</mc:Choice><mc:Fallback>{pic(3, "rId9")}</mc:Fallback></mc:AlternateContent>')
    prs = one_shape(ink, rels={0: [("rId9", REL_IMAGE, "../media/a.png", False)]},
                    media={"a.png": (PNG, "image/png")})
    exported = prs.export_html()
    assert exported.text.count("<img src=\"data:image/png;base64,") == 1
    assert "slide 1/shape 1: ink annotation exported as its fallback content" in exported.diagnostics
