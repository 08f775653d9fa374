"""Presentation.apply_theme: the colour, font and format schemes of another
deck or of a theme package copied into this deck's themes, with the images
they reference, as one transaction; its refusals and argument checks."""
from __future__ import annotations

import re
import shutil
import subprocess
import zlib
import struct

import pytest

import kavlo
import raster_images as ri
from decks import edit_part, entries, rezip
from kavlo import KavloError, PackageError, XmlError

DML = "http://schemas.openxmlformats.org/drawingml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
THEME_TYPE = "application/vnd.openxmlformats-officedocument.theme+xml"
TARGET_THEME = "ppt/theme/theme1.xml"
SOURCE_RED = (192, 0, 0)
SOURCE_FONT = "Liberation Serif"


def png_bytes() -> bytes:
    """A 1x1 opaque PNG."""
    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\x00\x10\x20\x30"))
            + chunk(b"IEND", b""))


def branded_deck_bytes() -> bytes:
    """The template deck with a red dk1, a serif major font and a renamed colour scheme."""
    prs = kavlo.Presentation()
    theme = prs.slide_masters[0].theme
    theme.colors["dk1"] = "#c00000"
    theme.colors["accent1"] = "#00a000"
    theme.fonts.major.latin = SOURCE_FONT
    return prs.to_bytes()


def source_theme_xml() -> bytes:
    return entries(branded_deck_bytes())[TARGET_THEME]


def theme_package(theme: bytes, *, rels: str | None = None, theme_rels: bytes | None = None,
                  content_type: str = THEME_TYPE, extra: dict[str, bytes] | None = None) -> bytes:
    """A theme package (.thmx layout) around `theme`."""
    if rels is None:
        rels = f'<Relationship Id="rId1" Type="{REL}/theme" Target="theme/theme/theme1.xml"/>'
    parts = {
        "[Content_Types].xml": (
            '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
            'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
            'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" '
            f'ContentType="image/png"/><Override PartName="/theme/theme/theme1.xml" ContentType="{content_type}"/>'
            '</Types>').encode(),
        "_rels/.rels": ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.'
                        f'org/package/2006/relationships">{rels}</Relationships>').encode(),
        "theme/theme/theme1.xml": theme,
    }
    if theme_rels is not None:
        parts["theme/theme/_rels/theme1.xml.rels"] = theme_rels
    parts.update(extra or {})
    return rezip(parts)


def theme_rels_xml(*items: tuple[str, str, str]) -> bytes:
    body = "".join(f'<Relationship Id="{i}" Type="{t}" Target="{target}"/>' for i, t, target in items)
    return ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/'
            f'2006/relationships">{body}</Relationships>').encode()


def with_blip_background(theme: bytes, *ids: str) -> bytes:
    """`theme` whose background fill style list ends with one blip fill per id."""
    fills = "".join(f'<a:blipFill xmlns:r="{REL}"><a:blip r:embed="{i}"/><a:stretch/></a:blipFill>' for i in ids)
    assert theme.count(b"</a:bgFillStyleLst>") == 1
    return theme.replace(b"</a:bgFillStyleLst>", fills.encode() + b"</a:bgFillStyleLst>")


def scheme_span(xml: bytes, name: str) -> bytes:
    found = re.search(rb"<a:%s[ >].*?</a:%s>" % (name.encode(), name.encode()), xml, re.S)
    assert found, name
    return found.group(0)


def outside_schemes(xml: bytes) -> bytes:
    for name in ("clrScheme", "fontScheme", "fmtScheme"):
        xml = xml.replace(scheme_span(xml, name), b"")
    return xml


# ---------------------------------------------------------------------------
# Copying the schemes


@pytest.mark.parametrize("form", ["bytes", "str path", "pathlike", "theme package"])
def test_the_source_schemes_replace_the_targets_and_nothing_else(tmp_path, form):
    source = branded_deck_bytes()
    if form == "theme package":
        source = theme_package(entries(source)[TARGET_THEME])
    path = tmp_path / "source.pptx"
    path.write_bytes(source)
    given = {"bytes": source, "str path": str(path), "pathlike": path, "theme package": source}[form]

    prs = kavlo.Presentation()
    before = entries(prs.to_bytes())[TARGET_THEME]
    prs.apply_theme(given)
    after = entries(prs.to_bytes())[TARGET_THEME]
    source_theme = source_theme_xml()

    theme = prs.slide_masters[0].theme
    assert theme.colors["dk1"] == SOURCE_RED
    assert theme.colors["accent1"] == (0, 160, 0)
    assert theme.fonts.major.latin == SOURCE_FONT
    for name in ("clrScheme", "fontScheme", "fmtScheme"):
        # The copy carries the declarations it inherited at its source.
        def bare(span: bytes) -> bytes:
            return re.sub(rb' xmlns:\w+="[^"]*"', b"", span)
        assert bare(scheme_span(after, name)) == bare(scheme_span(source_theme, name))
    assert outside_schemes(after) == outside_schemes(before)
    assert list(prs.validate()) == []


def test_an_empty_layout_map_counts_as_none_and_a_theme_package_accepts_it():
    prs = kavlo.Presentation()
    prs.apply_theme(theme_package(source_theme_xml()), layout_map=[])
    assert prs.slide_masters[0].theme.colors["dk1"] == SOURCE_RED


def test_scheme_images_are_copied_once_under_a_new_relationship():
    png = png_bytes()
    theme = with_blip_background(source_theme_xml(), "rId7", "rId7")
    source = theme_package(theme, theme_rels=theme_rels_xml(("rId7", f"{REL}/image", "../media/pic.png")),
                           extra={"theme/media/pic.png": png})
    prs = kavlo.Presentation()
    prs.apply_theme(source)
    files = entries(prs.to_bytes())
    rels = files["ppt/theme/_rels/theme1.xml.rels"].decode()
    images = re.findall(r'Id="(rId\d+)" Type="%s/image" Target="\.\./media/([^"]+)"' % re.escape(REL), rels)
    assert len(images) == 1
    new_id, name = images[0]
    assert files["ppt/media/" + name] == png
    fmt = scheme_span(files[TARGET_THEME], "fmtScheme").decode()
    assert fmt.count(f'r:embed="{new_id}"') == 2
    assert list(prs.validate()) == []


# ---------------------------------------------------------------------------
# Refusals: the exact texts, with the deck and its revision unchanged


def hyperlink_source() -> bytes:
    theme = with_blip_background(source_theme_xml(), "rId9")
    return theme_package(theme, theme_rels=theme_rels_xml(("rId9", f"{REL}/hyperlink", "https://example.com/")))


def target_without_fmt_scheme(prs_bytes: bytes) -> bytes:
    return edit_part(prs_bytes, TARGET_THEME, lambda xml: xml.replace(scheme_span(xml, "fmtScheme"), b""))


THEME_REL = f'<Relationship Id="rId1" Type="{REL}/theme" Target="theme/theme/theme1.xml"/>'

REFUSALS = [
    ("source master out of range", lambda: branded_deck_bytes(), {"source_master": 1}, KavloError,
     "apply theme failed: select exactly one source master"),
    ("theme package with a master index", lambda: theme_package(source_theme_xml()), {"source_master": 0},
     KavloError, "apply theme failed: a theme package has no master or layout inventory"),
    ("theme package with import_masters", lambda: theme_package(source_theme_xml()), {"import_masters": True},
     KavloError, "apply theme failed: a theme package has no master or layout inventory"),
    ("theme package with a layout map", lambda: theme_package(source_theme_xml()), {"layout_map": [(0, 0)]},
     KavloError, "apply theme failed: a theme package has no master or layout inventory"),
    ("two package theme relationships",
     lambda: theme_package(source_theme_xml(), rels=THEME_REL + THEME_REL.replace("rId1", "rId2")), {}, KavloError,
     "apply theme failed: one internal package theme relationship is required"),
    ("external package theme relationship",
     lambda: theme_package(source_theme_xml(), rels=THEME_REL.replace("/>", ' TargetMode="External"/>')), {},
     KavloError, "apply theme failed: one internal package theme relationship is required"),
    ("no theme relationship at all", lambda: theme_package(source_theme_xml(), rels=""), {}, KavloError,
     "apply theme failed: one internal package theme relationship is required"),
    ("wrong theme content type", lambda: theme_package(source_theme_xml(), content_type="application/xml"), {},
     XmlError, "malformed PresentationML part /theme/theme/theme1.xml: source theme content type is not supported"),
    ("source without a font scheme",
     lambda: theme_package(source_theme_xml().replace(scheme_span(source_theme_xml(), "fontScheme"), b"")), {},
     XmlError, "malformed PresentationML part /theme/theme/theme1.xml: "),
    ("source theme not well formed", lambda: theme_package(b"<a:theme"), {}, XmlError,
     "malformed PresentationML part /theme/theme/theme1.xml: "),
    ("layout map without import", lambda: branded_deck_bytes(), {"layout_map": [(0, 0)]}, KavloError,
     "apply theme failed: layout mapping requires imported masters"),
    ("hyperlink in a copied scheme", hyperlink_source, {}, XmlError,
     f"malformed PresentationML part /theme/theme/theme1.xml: unsupported selected scheme relationship rId9: "
     f"{REL}/hyperlink"),
    ("relationship missing from the source theme",
     lambda: theme_package(with_blip_background(source_theme_xml(), "rId4")), {}, XmlError,
     "malformed PresentationML part /theme/theme/theme1.xml: missing selected scheme relationship rId4"),
    ("scheme image missing", lambda: theme_package(
        with_blip_background(source_theme_xml(), "rId7"),
        theme_rels=theme_rels_xml(("rId7", f"{REL}/image", "../media/none.png"))), {}, PackageError,
     "package part is missing: /theme/media/none.png"),
    ("bytes that are no package", lambda: b"not a zip archive", {}, PackageError, ""),
]


@pytest.mark.parametrize("name, source, options, error, message", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals_name_their_cause_and_change_nothing(name, source, options, error, message):
    prs = kavlo.Presentation()
    before = prs.to_bytes()
    with pytest.raises(error) as info:
        prs.apply_theme(source(), **options)
    assert str(info.value).startswith(message)
    if name == "source without a font scheme":
        assert str(info.value) != message  # the theme reader's own text follows
    assert prs.to_bytes() == before
    prs.slide_masters[0].theme.name = "still writable"


def test_a_target_theme_without_a_format_scheme_publishes_nothing():
    prs = kavlo.Presentation.from_bytes(target_without_fmt_scheme(kavlo.Presentation().to_bytes()))
    before = prs.to_bytes()
    with pytest.raises(XmlError) as info:
        prs.apply_theme(branded_deck_bytes())
    assert str(info.value).startswith("malformed PresentationML part /ppt/theme/theme1.xml: ")
    assert prs.to_bytes() == before


def word_document_package() -> bytes:
    return rezip({
        "[Content_Types].xml": (
            '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.'
            'wordprocessingml.document.main+xml"/></Types>').encode(),
        "_rels/.rels": ('<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
                        f'relationships"><Relationship Id="rId1" Type="{REL}/officeDocument" '
                        'Target="word/document.xml"/></Relationships>').encode(),
        "word/document.xml": b'<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"/>',
    })


def test_a_package_of_another_kind_is_refused_naming_its_main_part():
    prs = kavlo.Presentation()
    before = prs.to_bytes()
    with pytest.raises(XmlError) as info:
        prs.apply_theme(word_document_package())
    assert str(info.value) == ("malformed PresentationML part /word/document.xml: "
                               "source part is neither a presentation nor a theme")
    assert prs.to_bytes() == before


def test_a_deck_that_does_not_load_is_refused_naming_its_part():
    broken = edit_part(branded_deck_bytes(), "ppt/presentation.xml", lambda xml: xml[: len(xml) // 2])
    prs = kavlo.Presentation()
    before = prs.to_bytes()
    with pytest.raises(KavloError) as info:
        prs.apply_theme(broken)
    assert "/ppt/presentation.xml" in str(info.value)
    assert prs.to_bytes() == before


# ---------------------------------------------------------------------------
# Arguments


@pytest.mark.parametrize("call, error", [
    (lambda prs: prs.apply_theme(bytearray(b"PK")), TypeError),
    (lambda prs: prs.apply_theme(42), TypeError),
    (lambda prs: prs.apply_theme(b"", layout_map="((0, 0),)"), TypeError),
    (lambda prs: prs.apply_theme(b"", layout_map=[[0, 0]]), TypeError),
    (lambda prs: prs.apply_theme(b"", layout_map=[(0, 0, 0)]), ValueError),
    (lambda prs: prs.apply_theme(b"", layout_map=[(0, -1)]), OverflowError),
    (lambda prs: prs.apply_theme(b"", source_master=-1), OverflowError),
    (lambda prs: prs.apply_theme(b"", source_master="0"), TypeError),
    (lambda prs: prs.apply_theme(b"", import_masters=1), TypeError),
    (lambda prs: prs.apply_theme(b"", 0), TypeError),
])
def test_arguments_are_converted_strictly_and_the_claim_is_given_back(call, error):
    prs = kavlo.Presentation()
    with pytest.raises(error):
        call(prs)
    prs.apply_theme(branded_deck_bytes())


def test_a_source_file_that_cannot_be_read_raises_the_os_error(tmp_path):
    prs = kavlo.Presentation()
    with pytest.raises(FileNotFoundError):
        prs.apply_theme(tmp_path / "absent.pptx")


def test_the_signature_and_summary():
    assert kavlo.Presentation.apply_theme.__text_signature__ == (
        "($self, source, *, source_master=None, import_masters=False, layout_map=None)")
    assert kavlo.Presentation.apply_theme.__doc__.startswith(
        "Applies selected branding schemes, optionally importing a fresh master graph.")


# ---------------------------------------------------------------------------
# Drawing: a title takes the source theme's colour and typeface


def titled_deck() -> kavlo.Presentation:
    prs = kavlo.Presentation()
    layout = next(layout for layout in prs.slide_layouts if layout.name == "Title Slide")
    slide = prs.slides.add_slide(layout)
    slide.shapes.title.text_frame.text = "MMMMMMMM"
    return prs


def title_pixels(prs: kavlo.Presentation) -> set[tuple[int, int, int]]:
    image = ri.decode_png(prs.render_slide_to_png(0, 48.0))
    rgb = image.rgb()
    return {tuple(rgb[i:i + 3]) for i in range(0, len(rgb), 3)}


def test_a_title_is_drawn_in_the_source_theme_colour():
    prs = titled_deck()
    assert SOURCE_RED not in title_pixels(prs)
    prs.apply_theme(branded_deck_bytes())
    assert SOURCE_RED in title_pixels(prs)


@pytest.mark.skipif(not shutil.which("pdffonts"), reason="poppler's pdffonts is not installed")
def test_the_pdf_names_the_source_theme_typeface(tmp_path):
    prs = titled_deck()
    prs.apply_theme(branded_deck_bytes())
    path = tmp_path / "themed.pdf"
    path.write_bytes(prs.to_pdf())
    from conftest import run_outside_program
    fonts = run_outside_program(["pdffonts", str(path)], timeout=60).stdout.decode()
    assert "LiberationSerif" in fonts


# ---------------------------------------------------------------------------
# Importing the source master with its layouts


def slide_layout_target(files: dict[str, bytes], slide: int) -> str:
    rels = files[f"ppt/slides/_rels/slide{slide}.xml.rels"].decode()
    return re.search(r'Type="%s/slideLayout" Target="([^"]+)"' % re.escape(REL), rels).group(1)


def layout_ids(files: dict[str, bytes], master: str) -> list[int]:
    return [int(i) for i in re.findall(r'<p:sldLayoutId [^>]*id="(\d+)"', files[master].decode())]


def test_import_masters_adds_the_source_master_its_layouts_and_theme():
    prs = kavlo.Presentation()
    masters, layouts = len(prs.slide_masters), len(prs.slide_layouts)
    prs.apply_theme(branded_deck_bytes(), import_masters=True)
    source = kavlo.Presentation.from_bytes(branded_deck_bytes())
    assert len(prs.slide_masters) == masters + 1
    assert len(prs.slide_layouts) == layouts + len(source.slide_layouts)
    assert [layout.name for layout in prs.slide_layouts][layouts:] == [layout.name for layout in source.slide_layouts]
    for master in prs.slide_masters:
        assert master.theme.colors["dk1"] == SOURCE_RED
    files = entries(prs.to_bytes())
    first, second = layout_ids(files, "ppt/slideMasters/slideMaster1.xml"), layout_ids(
        files, "ppt/slideMasters/slideMaster2.xml")
    assert second == list(range(max(first) + 1, max(first) + 1 + len(second)))
    assert list(prs.validate()) == []


def test_a_layout_map_points_slides_at_imported_layouts():
    prs = kavlo.Presentation()
    layouts = len(prs.slide_layouts)
    prs.slides.add_slide(prs.slide_layouts[0])
    prs.slides.add_slide(prs.slide_layouts[1])
    prs.slides.add_slide(prs.slide_layouts[2])
    prs.apply_theme(branded_deck_bytes(), import_masters=True, layout_map=[(0, 0), (1, 0)])
    files = entries(prs.to_bytes())
    imported = f"../slideLayouts/slideLayout{layouts + 1}.xml"
    assert slide_layout_target(files, 1) == imported
    assert slide_layout_target(files, 2) == imported
    assert slide_layout_target(files, 3) == "../slideLayouts/slideLayout3.xml"
    assert list(prs.validate()) == []


@pytest.mark.parametrize("layout_map", [[(0, 0), (0, 1)], [(99, 0)], [(0, 99)]])
def test_a_layout_map_with_a_repeated_or_out_of_range_pair_is_refused(layout_map):
    prs = kavlo.Presentation()
    prs.slides.add_slide(prs.slide_layouts[0])
    before = prs.to_bytes()
    with pytest.raises(KavloError) as info:
        prs.apply_theme(branded_deck_bytes(), import_masters=True, layout_map=layout_map)
    assert str(info.value) == "apply theme failed: layout map has a duplicate or out-of-range owner"
    assert prs.to_bytes() == before


def test_a_master_layout_with_an_unsupported_relationship_refuses_the_import():
    tag = f"{REL}/tags"
    source = edit_part(branded_deck_bytes(), "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                       lambda xml: xml.replace(b"</Relationships>",
                                               f'<Relationship Id="rId77" Type="{tag}" Target="../tags/tag1.xml"/>'
                                               "</Relationships>".encode()))
    prs = kavlo.Presentation()
    before = prs.to_bytes()
    with pytest.raises(XmlError) as info:
        prs.apply_theme(source, import_masters=True)
    assert str(info.value) == ("malformed PresentationML part /ppt/slideLayouts/slideLayout1.xml: "
                               f"unsupported selected relationship rId77: {tag}")
    assert prs.to_bytes() == before
