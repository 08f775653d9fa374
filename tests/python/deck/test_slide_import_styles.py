"""What slide import carries beside the slides themselves: the table styles
their tables use (reused, appended or renamed in the destination's list),
the layouts and masters of a slide imported twice, SmartArt drawings under
either relationship namespace, and the presentation relationships checked
before publication."""
from __future__ import annotations

import re
import shutil

import pytest

import kavlo
from kavlo import KavloError

import decks
from conftest import run_outside_program
import raster_images as ri

EMU = 914400
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
ID_A = "{AAAAAAAA-0000-4000-8000-00000000000A}"
ID_B = "{BBBBBBBB-0000-4000-8000-00000000000B}"
FRESH_1 = "{00000000-0000-4000-8001-000000000001}"
FRESH_2 = "{00000000-0000-4000-8001-000000000002}"
ZERO = "{00000000-0000-4000-8000-000000000000}"
BUILTIN = "{073A0DAA-6AF3-43AB-8588-CEC1D06C72B9}"


def style(style_id: str, colour: str, name: str = "Custom") -> str:
    return (f'<a:tblStyle styleId="{style_id}" styleName="{name}"><a:wholeTbl><a:tcStyle><a:fill><a:solidFill>'
            f'<a:srgbClr val="{colour}"/></a:solidFill></a:fill></a:tcStyle></a:wholeTbl></a:tblStyle>')


def style_list(*styles: str, root: str = "") -> bytes:
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<a:tblStyleLst xmlns:a="{A}"{root} '
            f'def="{{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}}">' + "".join(styles) + "</a:tblStyleLst>").encode()


def with_parts(prs: kavlo.Presentation, changes: dict[str, bytes | None]) -> kavlo.Presentation:
    parts = decks.entries(prs.to_bytes())
    for name, data in changes.items():
        if data is None:
            parts.pop(name, None)
        else:
            parts[name] = data
    return kavlo.Presentation.from_bytes(decks.rezip(parts))


def without_table_styles(prs: kavlo.Presentation) -> kavlo.Presentation:
    parts = decks.entries(prs.to_bytes())
    parts.pop("ppt/tableStyles.xml")
    rels = parts["ppt/_rels/presentation.xml.rels"].decode()
    parts["ppt/_rels/presentation.xml.rels"] = re.sub(r'<Relationship [^>]*tableStyles"[^>]*/>', "", rels).encode()
    ct = parts["[Content_Types].xml"].decode()
    parts["[Content_Types].xml"] = re.sub(r'<Override PartName="/ppt/tableStyles.xml"[^>]*/>', "", ct).encode()
    return kavlo.Presentation.from_bytes(decks.rezip(parts))


def table_deck(style_id: str | None, styles: bytes | None) -> kavlo.Presentation:
    """One slide holding one table with `style_id`, over a list `styles`
    (none: the deck has no table-style part)."""
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    table = slide.shapes.add_table(2, 2, EMU, EMU, 4 * EMU, EMU).table
    table.cell(0, 0).text = "cell"
    table.style_id = style_id
    if styles is None:
        return without_table_styles(prs)
    return with_parts(prs, {"ppt/tableStyles.xml": styles})


def dest_deck(styles: bytes | None) -> kavlo.Presentation:
    prs = kavlo.Presentation()
    prs.slides.add_slide(prs.slide_layouts[6])
    return with_parts(prs, {"ppt/tableStyles.xml": styles}) if styles is not None else prs


def imported_style(dest: kavlo.Presentation) -> str | None:
    return next(s.table.style_id for s in dest.slides[-1].shapes if s.has_table)


def list_ids(prs: kavlo.Presentation) -> list[str]:
    parts = decks.entries(prs.to_bytes())
    text = "".join(data.decode() for name, data in parts.items()
                   if re.fullmatch(r"ppt/tableStyles\d*\.xml", name))
    return re.findall(r'<a:tblStyle [^>]*styleId="([^"]+)"', text)


@pytest.mark.parametrize("case, table_id, source_styles, dest_styles, expected_id, expected_list", [
    ("appended under its own id", ID_A, [style(ID_A, "FF0000")], [], ID_A, [ID_A]),
    ("renamed when its id is taken", ID_A, [style(ID_A, "FF0000")], [style(ID_A, "0000FF")], FRESH_1, [ID_A, FRESH_1]),
    ("the next fresh id when the first is taken", ID_A, [style(ID_A, "FF0000")],
     [style(ID_A, "0000FF"), style(FRESH_1.lower(), "00FF00")], FRESH_2, [ID_A, FRESH_1.lower(), FRESH_2]),
    ("an identical style reused under its id", ID_A, [style(ID_A, "FF0000")], [style(ID_B, "FF0000")], ID_B, [ID_B]),
    ("the same style under the same id", ID_A, [style(ID_A, "FF0000")], [style(ID_A, "FF0000")], ID_A, [ID_A]),
    ("a reference in another letter case", ID_A.lower(), [style(ID_A, "FF0000")], [], ID_A, [ID_A]),
    ("a built-in id kept", BUILTIN, [], [], BUILTIN, []),
])
def test_imported_tables_keep_their_styles(case, table_id, source_styles, dest_styles, expected_id, expected_list):
    source = table_deck(table_id, style_list(*source_styles))
    dest = dest_deck(style_list(*dest_styles))
    source_bytes = source.to_bytes()
    dest.slides.import_slides(source)
    assert imported_style(dest) == expected_id, case
    assert list_ids(dest) == expected_list, case
    assert dest.validate() == ()
    reopened = kavlo.Presentation.from_bytes(dest.to_bytes())
    assert imported_style(reopened) == expected_id
    assert source.to_bytes() == source_bytes


def test_a_table_without_any_style_takes_the_unstyled_style():
    source = table_deck(None, None)
    dest = without_table_styles(dest_deck(None))
    dest.slides.import_slides(source)
    assert imported_style(dest) == ZERO
    parts = decks.entries(dest.to_bytes())
    assert list_ids(dest) == [ZERO]
    assert b'styleName="Unstyled"' in parts["ppt/tableStyles1.xml"]
    assert b'tableStyles' in parts["ppt/_rels/presentation.xml.rels"]
    assert dest.validate() == ()


def test_a_built_in_style_the_destination_has_is_compared_with_it():
    # the destination list holds a different style under the built-in id
    source = table_deck(BUILTIN, style_list())
    dest = dest_deck(style_list(style(BUILTIN, "123456")))
    dest.slides.import_slides(source)
    assert imported_style(dest) == FRESH_1
    assert list_ids(dest) == [BUILTIN, FRESH_1]
    assert dest.validate() == ()


def test_a_destination_without_a_list_gets_one_only_when_a_style_is_added():
    dest = without_table_styles(dest_deck(None))
    dest.slides.import_slides(table_deck(BUILTIN, style_list()))
    assert "ppt/tableStyles1.xml" not in decks.entries(dest.to_bytes())
    dest.slides.import_slides(table_deck(ID_A, style_list(style(ID_A, "FF0000"))))
    parts = decks.entries(dest.to_bytes())
    assert "ppt/tableStyles1.xml" in parts
    assert ID_A.encode() in parts["ppt/tableStyles1.xml"]
    assert imported_style(dest) == ID_A
    assert dest.validate() == ()


def picture_style(style_id: str, rel: str) -> str:
    return (f'<a:tblStyle styleId="{style_id}" styleName="Pictured"><a:tblBg><a:fillRef idx="1"/></a:tblBg>'
            f'<a:wholeTbl><a:tcStyle><a:fill><a:blipFill><a:blip xmlns:r="{R}" r:embed="{rel}"/></a:blipFill>'
            f'</a:fill></a:tcStyle></a:wholeTbl></a:tblStyle>')


def list_rels(*relationships: str) -> bytes:
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<Relationships '
            'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            + "".join(relationships) + "</Relationships>").encode()


def test_pictures_of_appended_styles_are_carried_once():
    from test_slide_import import png
    image = f'<Relationship Id="rId1" Type="{R}/image" Target="media/image7.png"/>'
    source = table_deck(ID_A, style_list(picture_style(ID_A, "rId1")))
    second = source.slides[0].shapes
    table = second.add_table(2, 2, EMU, 3 * EMU, 4 * EMU, EMU).table
    table.style_id = ID_B
    source = with_parts(source, {
        "ppt/tableStyles.xml": style_list(picture_style(ID_A, "rId1"), picture_style(ID_B, "rId1")),
        "ppt/_rels/tableStyles.xml.rels": list_rels(image),
        "ppt/media/image7.png": png((1, 2, 3)),
    })
    dest = dest_deck(style_list())
    dest.slides.import_slides(source)
    parts = decks.entries(dest.to_bytes())
    assert list_ids(dest) == [ID_A, ID_B]
    rels = parts["ppt/_rels/tableStyles.xml.rels"].decode()
    assert rels.count("relationships/image") == 1
    target = re.search(r'Target="([^"]+)"', rels).group(1)
    assert parts["ppt/" + target] == png((1, 2, 3))
    assert dest.validate() == ()


@pytest.mark.parametrize("case, source_list, source_rels, message", [
    ("ids equal but for case", style_list(style(ID_A, "FF0000"), style(ID_A.lower(), "00FF00")), None,
     "import table styles failed: invalid value: duplicate table style id"),
    ("a style without styleId", style_list('<a:tblStyle styleName="x"/>'), None,
     "import table styles failed: missing required element: a:tblStyle/@styleId"),
    ("a root of another kind", f'<a:tblStyles xmlns:a="{A}"/>'.encode(), None,
     "import table styles failed: missing required element: a:tblStyleLst"),
    ("conflicting root metadata", style_list(style(ID_A, "FF0000"), root=' xmlns:k="urn:k" k:flag="1"'), None,
     "import table styles failed: invalid value: conflicting table style root metadata"),
    ("a resource of another kind", style_list(picture_style(ID_A, "rId1")),
     list_rels(f'<Relationship Id="rId1" Type="{R}/slide" Target="slides/slide1.xml"/>'),
     f"import table styles failed: /ppt/tableStyles.xml has unsupported table-style resource {R}/slide"),
    ("a missing resource relationship", style_list(picture_style(ID_A, "rId9")), None,
     "/ppt/tableStyles.xml: relationship rId9 is missing"),
])
def test_table_style_refusals_leave_the_destination_unchanged(case, source_list, source_rels, message):
    source = table_deck(ID_A, source_list)
    if source_rels is not None:
        source = with_parts(source, {"ppt/_rels/tableStyles.xml.rels": source_rels})
    dest = dest_deck(style_list(style(ID_A, "0000FF"), root=' xmlns:k="urn:k" k:flag="2"'))
    before = dest.to_bytes()
    with pytest.raises(kavlo.KavloError) as raised:
        dest.slides.import_slides(source)
    assert str(raised.value) == message, case
    assert dest.to_bytes() == before


def slide_colours(prs: kavlo.Presentation, index: int) -> set[tuple[int, int, int]]:
    image = ri.decode_png(prs.render_slide_to_png(index, 24.0))
    rgb = image.rgb()
    return {tuple(rgb[i:i + 3]) for i in range(0, len(rgb), 3)}


def test_a_renamed_style_is_drawn_with_the_source_colour():
    """The imported table is filled with the source style's red, not with
    the destination's blue style of the same id, which its neighbour keeps."""
    source = table_deck(ID_A, style_list(style(ID_A, "FF0000")))
    dest = table_deck(ID_A, style_list(style(ID_A, "0000FF")))
    dest.slides.import_slides(source)
    assert (255, 0, 0) in slide_colours(dest, 1) and (0, 0, 255) not in slide_colours(dest, 1)
    assert (0, 0, 255) in slide_colours(dest, 0)


# --- Layout and master reuse

def test_importing_the_same_slide_twice_adds_its_layout_and_master_once():
    source = kavlo.Presentation()
    slide = source.slides.add_slide(source.slide_layouts[1])
    slide.shapes.title.text = "Twice"
    master = source.slide_master
    master.element.replace_xml(master.element.xml.replace("<p:cSld>", '<p:cSld name="Source master">', 1))
    dest = kavlo.Presentation()
    layouts, masters = len(dest.slide_layouts), len(dest.slide_masters)
    dest.slides.import_slide(source.slides[0], keep_source_formatting=True)
    assert (len(dest.slide_layouts), len(dest.slide_masters)) == (layouts + 1, masters + 1)
    dest.slides.import_slide(source.slides[0], keep_source_formatting=True)
    assert (len(dest.slide_layouts), len(dest.slide_masters)) == (layouts + 1, masters + 1)
    assert dest.slides[0].slide_layout.name == dest.slides[1].slide_layout.name
    # and both slides stand on the one carried layout
    reopened = kavlo.Presentation.from_bytes(dest.to_bytes())
    rels = decks.entries(dest.to_bytes())
    targets = {re.search(rb'slideLayout\d+\.xml', rels[f"ppt/slides/_rels/slide{n}.xml.rels"]).group(0)
               for n in (1, 2)}
    assert len(targets) == 1
    assert dest.validate() == ()
    assert [s.shapes.title.text for s in reopened.slides] == ["Twice", "Twice"]


# --- Notes with source formatting

RED = (255, 0, 0)


def red_serif_notes_deck() -> kavlo.Presentation:
    """A deck whose notes master sets notes text in accent 2 and the major
    font, with a notes theme whose accent 2 is pure red and whose major font
    is Liberation Serif."""
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.shapes.add_textbox(EMU, EMU, 3 * EMU, EMU).text = "slide"
    slide.notes_text = "MMMM red serif notes MMMM"

    def master(xml: bytes) -> bytes:
        text = xml.decode()
        at = text.index("<a:lvl1pPr", text.index("<p:notesStyle"))
        end = text.index("</a:lvl1pPr>", at)
        level = text[at:end].replace('<a:schemeClr val="tx1"/>', '<a:schemeClr val="accent2"/>')
        level = level.replace('sz="1200"', 'sz="4000"').replace("+mn-lt", "+mj-lt")
        return (text[:at] + level + text[end:]).encode()

    def theme(xml: bytes) -> bytes:
        text = xml.decode().replace('<a:accent2><a:srgbClr val="C0504D"/>', '<a:accent2><a:srgbClr val="FF0000"/>')
        return re.sub(r'(<a:majorFont><a:latin typeface=")[^"]*"', r'\1Liberation Serif"', text).encode()

    data = decks.edit_part(prs.to_bytes(), "ppt/notesMasters/notesMaster1.xml", master)
    data = decks.edit_part(data, "ppt/theme/theme2.xml", theme)
    return kavlo.Presentation.from_bytes(data)


def notes_colours(prs: kavlo.Presentation, index: int) -> set[tuple[int, int, int]]:
    image = ri.decode_png(prs.render_all_notes(24.0)[index])
    rgb = image.rgb()
    return {tuple(rgb[i:i + 3]) for i in range(0, len(rgb), 3)}


def test_notes_imported_with_source_formatting_keep_their_colour():
    source = red_serif_notes_deck()
    assert RED in notes_colours(source, 0)
    plain = kavlo.Presentation()
    plain.slides.import_slides(source)
    assert RED not in notes_colours(plain, 0)
    kept = kavlo.Presentation()
    kept.slides.import_slides(source, keep_source_formatting=True)
    assert RED in notes_colours(kept, 0)
    assert kept.slides[0].notes_slide.notes_text_frame.text == "MMMM red serif notes MMMM"
    notes = decks.entries(kept.to_bytes())["ppt/notesSlides/notesSlide1.xml"].decode()
    assert '<a:srgbClr val="FF0000"/>' in notes and 'typeface="Liberation Serif"' in notes
    assert notes.count('showMasterSp="0"') == 1
    # the theme leaves East Asian text to a font chosen by script: the code stays
    assert 'typeface="+mn-ea"' in notes
    assert kept.validate() == ()


@pytest.mark.skipif(not shutil.which("pdffonts"), reason="poppler's pdffonts is not installed")
def test_notes_imported_with_source_formatting_keep_their_typeface(tmp_path):
    source = red_serif_notes_deck()
    kept = kavlo.Presentation()
    kept.slides.import_slides(source, keep_source_formatting=True)

    def fonts(prs: kavlo.Presentation, name: str) -> str:
        path = tmp_path / name
        path.write_bytes(prs.to_notes_pdf())
        done = run_outside_program(["pdffonts", str(path)], 60)
        assert done.returncode == 0
        return done.stdout.decode()

    assert "LiberationSerif" in fonts(source, "source.pdf")
    assert "LiberationSerif" in fonts(kept, "kept.pdf")


def assert_notes_take_the_destination_master(source: kavlo.Presentation, reason: str) -> None:
    """Importing `source` with its formatting brings its slide, and its notes
    under the destination's notes master as they stand, with a diagnostic
    giving `reason`; the source never changes."""
    source_before = source.to_bytes()
    dest = kavlo.Presentation()
    slides, diagnostics = dest.slides.import_slides(source, keep_source_formatting=True)
    assert len(slides) == 1 and len(dest.slides) == 1
    assert diagnostics == (f"source slide 0 notes /ppt/notesSlides/notesSlide1.xml: the source notes master's "
                           f"formatting is not carried ({reason}), the notes take the destination notes master",)
    notes = decks.entries(dest.to_bytes())["ppt/notesSlides/notesSlide1.xml"].decode()
    assert 'showMasterSp="0"' not in notes  # not rewritten for the source master
    assert dest.slides[0].notes_text == source.slides[0].notes_text
    assert dest.validate() == ()
    assert len(kavlo.Presentation.from_bytes(dest.to_bytes()).slides) == 1
    assert source.to_bytes() == source_before


@pytest.mark.parametrize("case, change, message", [
    ("a comment before the root", lambda t: t.replace("<p:notesMaster ", "<!-- c --><p:notesMaster ", 1),
     "unrepresentable source notes-master owner event metadata"),
    ("a colour-map slot of another name", lambda t: t.replace('<p:clrMap ', '<p:clrMap accent7="accent1" ', 1),
     "unrepresentable source notes-master owner attribute"),
    ("a common extension that names a relationship",
     lambda t: t.replace("</p:spTree></p:cSld>", '</p:spTree><p:extLst><p:ext uri="{00000000-0000-0000-0000-00000000000A}">'
                         '<x:y xmlns:x="urn:x" r:id="rId1"/></p:ext></p:extLst></p:cSld>', 1),
     "unrepresentable resource-dependent notes-master common metadata"),
    ("a common extension the destination lacks",
     lambda t: t.replace("</p:spTree></p:cSld>", '</p:spTree><p:extLst><p:ext uri="{00000000-0000-0000-0000-00000000000A}">'
                         '<x:y xmlns:x="urn:x"/></p:ext></p:extLst></p:cSld>', 1),
     "unrepresentable source notes-master common extension authority"),
    ("header and footer flags the destination does not share",
     lambda t: t.replace("<p:notesStyle>", '<p:hf sldNum="0"/><p:notesStyle>', 1),
     None),
])
def test_notes_masters_that_cannot_be_carried_leave_the_notes_under_the_destination_master(case, change, message):
    source = red_serif_notes_deck()
    source = kavlo.Presentation.from_bytes(decks.edit_part(
        source.to_bytes(), "ppt/notesMasters/notesMaster1.xml", lambda x: change(x.decode()).encode()))
    if message is None:
        # labelled with the notes slide, whose look the flags would change
        reason = ("malformed PresentationML part /ppt/notesSlides/notesSlide1.xml: unrepresentable "
                  "source notes header/footer authority under destination global master")
    else:
        reason = "malformed PresentationML part /ppt/notesMasters/notesMaster1.xml: " + message
    assert_notes_take_the_destination_master(source, reason)


CREATION_ID = ('<p:extLst><p:ext uri="{BB962C8B-B14F-4D97-AF65-F5344CB8AC3E}"><p14:creationId '
               'xmlns:p14="http://schemas.microsoft.com/office/powerpoint/2010/main" val="1234567890"/></p:ext>'
               '</p:extLst>')
CREATION_TIME = ('<p:extLst><p:ext uri="{26A022EE-E9E8-44d7-B6CB-8D10BC8B213A}"><p14:creationTime '
                 'xmlns:p14="http://schemas.microsoft.com/office/powerpoint/2007/7/12/main" '
                 'val="2007-10-19T21:46:12.125"/></p:ext></p:extLst>')
GUIDES = ('<p:extLst><p:ext uri="{2D200454-40CA-4A62-9FC3-DE9A4176ACB9}"><p15:notesGuideLst '
          'xmlns:p15="http://schemas.microsoft.com/office/powerpoint/2012/main"/></p:ext></p:extLst>')


@pytest.mark.parametrize("case, change", [
    ("the creation id PowerPoint writes", lambda t: t.replace("</p:spTree></p:cSld>",
                                                              "</p:spTree>" + CREATION_ID + "</p:cSld>", 1)),
    ("the notes guides under the root", lambda t: t.replace("</p:notesMaster>", GUIDES + "</p:notesMaster>")),
    ("the creation time of the 2007 versions", lambda t: t.replace("</p:spTree></p:cSld>",
                                                                   "</p:spTree>" + CREATION_TIME + "</p:cSld>", 1)),
    ("an empty extension list of the notes style", lambda t: t.replace("</p:notesStyle>", "<a:extLst/></p:notesStyle>")),
    ("an empty extension list under the root", lambda t: t.replace("</p:notesMaster>", "<p:extLst/></p:notesMaster>")),
    ("both", lambda t: t.replace("</p:spTree></p:cSld>", "</p:spTree>" + CREATION_ID + "</p:cSld>", 1)
     .replace("</p:notesMaster>", GUIDES + "</p:notesMaster>")),
])
def test_the_extensions_powerpoint_writes_on_a_notes_master_keep_its_formatting(case, change):
    source = kavlo.Presentation.from_bytes(decks.edit_part(
        red_serif_notes_deck().to_bytes(), "ppt/notesMasters/notesMaster1.xml", lambda x: change(x.decode()).encode()))
    assert b"extLst" in decks.entries(source.to_bytes())["ppt/notesMasters/notesMaster1.xml"]
    dest = kavlo.Presentation()
    _slides, diagnostics = dest.slides.import_slides(source, keep_source_formatting=True)
    assert diagnostics == (), case
    notes = decks.entries(dest.to_bytes())["ppt/notesSlides/notesSlide1.xml"].decode()
    assert 'showMasterSp="0"' in notes and 'typeface="Liberation Serif"' in notes
    assert dest.validate() == ()


# --- SmartArt drawings under either relationship namespace

DRAWING_2006 = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/diagramDrawing"
DRAWING_2007 = "http://schemas.microsoft.com/office/2007/relationships/diagramDrawing"
CORPUS = __import__("pathlib").Path(__file__).resolve().parents[3] / ".." / "shared" / "corpus" / "decks"


@pytest.mark.parametrize("kind", [DRAWING_2006, DRAWING_2007])
def test_a_diagram_drawing_relationship_of_either_namespace_is_carried(kind):
    prs = kavlo.Presentation()
    prs.slides.add_slide(prs.slide_layouts[6]).shapes.add_textbox(EMU, EMU, EMU, EMU).text = "drawn"
    parts = decks.entries(prs.to_bytes())
    rels = parts["ppt/slides/_rels/slide1.xml.rels"].decode()
    parts["ppt/slides/_rels/slide1.xml.rels"] = rels.replace(
        "</Relationships>", f'<Relationship Id="rId9" Type="{kind}" Target="../diagrams/drawing1.xml"/></Relationships>').encode()
    parts["ppt/diagrams/drawing1.xml"] = (
        b'<dsp:drawing xmlns:dsp="http://schemas.microsoft.com/office/drawing/2008/diagram" '
        b'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><dsp:spTree><dsp:nvGrpSpPr>'
        b'<dsp:cNvPr id="0" name=""/><dsp:cNvGrpSpPr/></dsp:nvGrpSpPr><dsp:grpSpPr/></dsp:spTree></dsp:drawing>')
    ct = parts["[Content_Types].xml"].decode()
    parts["[Content_Types].xml"] = ct.replace("</Types>", '<Override PartName="/ppt/diagrams/drawing1.xml" '
                                              'ContentType="application/vnd.ms-office.drawingml.diagramDrawing+xml"/></Types>').encode()
    source = kavlo.Presentation.from_bytes(decks.rezip(parts))
    dest = kavlo.Presentation()
    dest.slides.import_slides(source)
    copied = decks.entries(dest.to_bytes())
    assert any(name.startswith("ppt/diagrams/drawing") for name in copied)
    assert kind.encode() in copied["ppt/slides/_rels/slide1.xml.rels"]
    assert dest.validate() == ()


@pytest.mark.skipif(not (CORPUS / "v2FxTestFiles_ForTestCase_Bug571679_Brownbag.pptx").is_file(),
                    reason="the corpus deck with 2006 diagram drawings is not at ../shared/corpus/decks")
def test_the_corpus_deck_with_2006_diagram_drawings_imports():
    source = kavlo.Presentation(str(CORPUS / "v2FxTestFiles_ForTestCase_Bug571679_Brownbag.pptx"))
    dest = kavlo.Presentation()
    dest.slides.import_slides(source, indexes=[3, 4, 14], layout=dest.slide_layouts[1])
    assert dest.validate() == ()
    kavlo.Presentation.from_bytes(dest.to_bytes())
    # With its own formatting too: its notes master carries PowerPoint's
    # creation id, which says nothing of its look.
    slides, _diagnostics = dest.slides.import_slides(source, indexes=[3, 4, 14], keep_source_formatting=True)
    assert len(slides) == 3 and len(dest.slides) == 6
    assert dest.validate() == ()
    assert len(kavlo.Presentation.from_bytes(dest.to_bytes()).slides) == 6


# --- Outside oracle

def soffice():
    return shutil.which("soffice") or shutil.which("libreoffice")


@pytest.mark.skipif(soffice() is None or shutil.which("pdftotext") is None,
                    reason="LibreOffice or poppler-utils is not installed")
def test_libreoffice_converts_a_deck_with_renamed_styles_and_carried_notes(tmp_path):
    dest = table_deck(ID_A, style_list(style(ID_A, "0000FF")))
    dest.slides.import_slides(table_deck(ID_A, style_list(style(ID_A, "FF0000"))))
    dest.slides.import_slides(red_serif_notes_deck(), keep_source_formatting=True)
    assert dest.validate() == ()
    path = tmp_path / "imported.pptx"
    dest.save(str(path))
    profile = tmp_path / "profile"
    run_outside_program([soffice(), f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", "pdf",
                         "--outdir", str(tmp_path), str(path)], 240)
    pdf = tmp_path / "imported.pdf"
    assert pdf.exists(), "LibreOffice wrote no PDF"
    pages = [run_outside_program(["pdftotext", "-f", str(n), "-l", str(n), str(pdf), "-"], 60).stdout.decode()
             for n in (1, 2, 3)]
    assert "cell" in pages[0] and "cell" in pages[1] and "slide" in pages[2]


def test_a_picture_bullet_of_the_default_text_style_reaches_the_imported_notes():
    from test_slide_import import png
    source = red_serif_notes_deck()

    def bullet(xml: bytes) -> bytes:
        text = xml.decode()
        at = text.index("<a:lvl2pPr", text.index("<p:defaultTextStyle"))
        close = text.index("<a:defRPr", at)
        return (text[:close] + '<a:buBlip><a:blip r:embed="rId90"/></a:buBlip>' + text[close:]).encode()

    def rels(xml: bytes) -> bytes:
        return xml.replace(b"</Relationships>", f'<Relationship Id="rId90" Type="{R}/image" '
                                                f'Target="media/bullet9.png"/></Relationships>'.encode())

    data = decks.edit_part(source.to_bytes(), "ppt/presentation.xml", bullet)
    data = decks.edit_part(data, "ppt/_rels/presentation.xml.rels", rels)
    parts = decks.entries(data)
    parts["ppt/media/bullet9.png"] = png((9, 9, 9))
    source = kavlo.Presentation.from_bytes(decks.rezip(parts))
    dest = kavlo.Presentation()
    dest.slides.import_slides(source, keep_source_formatting=True)
    copied = decks.entries(dest.to_bytes())
    notes = copied["ppt/notesSlides/notesSlide1.xml"].decode()
    embed = re.search(r'<a:buBlip[^>]*><a:blip r:embed="([^"]+)"', notes).group(1)
    rels_xml = copied["ppt/notesSlides/_rels/notesSlide1.xml.rels"].decode()
    target = re.search(rf'Id="{embed}"[^>]*Target="([^"]+)"|Target="([^"]+)"[^>]*Id="{embed}"', rels_xml)
    assert target is not None
    name = "ppt/" + (target.group(1) or target.group(2)).replace("../", "")
    assert copied[name] == png((9, 9, 9))
    assert dest.validate() == ()


@pytest.mark.parametrize("reference, expected", [
    ('<p:bgRef idx="1001"><a:schemeClr val="accent2"/></p:bgRef>', '<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>'),
    ('<p:bgRef idx="0"><a:schemeClr val="accent2"/></p:bgRef>', "<a:noFill/>"),
])
def test_the_notes_background_of_the_source_master_becomes_the_notes_own(reference, expected):
    source = red_serif_notes_deck()
    source = kavlo.Presentation.from_bytes(decks.edit_part(
        source.to_bytes(), "ppt/notesMasters/notesMaster1.xml",
        lambda x: x.replace(b'<p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef>', reference.encode())))
    dest = kavlo.Presentation()
    dest.slides.import_slides(source, keep_source_formatting=True)
    notes = decks.entries(dest.to_bytes())["ppt/notesSlides/notesSlide1.xml"].decode()
    assert re.search(r"<p:bgPr[^>]*>" + re.escape(expected), notes) and "bgRef" not in notes
    assert dest.validate() == ()
    if "FF0000" in expected:
        image = ri.decode_png(dest.render_all_notes(12.0)[0])
        rgb = image.rgb()
        red = sum(1 for i in range(0, len(rgb), 3) if tuple(rgb[i:i + 3]) == RED)
        assert red > len(rgb) // 6  # most of the page


GREEN = (0, 255, 0)
MASTER_MARK = ('<p:sp><p:nvSpPr><p:cNvPr id="{id}" name="Master mark"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
               '<p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="3000000" cy="3000000"/></a:xfrm>'
               '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>{fill}</p:spPr></p:sp>')


STYLED_MARK = ('<p:style><a:lnRef idx="0"><a:schemeClr val="accent4"/></a:lnRef>'
               '<a:fillRef idx="1"><a:schemeClr val="accent4"/></a:fillRef>'
               '<a:effectRef idx="0"><a:schemeClr val="accent4"/></a:effectRef>'
               '<a:fontRef idx="minor"><a:schemeClr val="lt1"/></a:fontRef></p:style>')


def notes_master_with_mark(fill: str, style: str = "") -> kavlo.Presentation:
    """The red-serif deck whose notes master also holds a plain square shape
    (no placeholder) at the top left of the notes page; the notes theme's
    accent 4 is pure green."""
    def add(xml: bytes) -> bytes:
        text = xml.decode()
        mark = MASTER_MARK.format(id=900, fill=fill).replace("</p:spPr></p:sp>", "</p:spPr>" + style + "</p:sp>")
        return text.replace("</p:spTree>", mark + "</p:spTree>", 1).encode()

    def theme(xml: bytes) -> bytes:
        return re.sub(rb'<a:accent4>.*?</a:accent4>', b'<a:accent4><a:srgbClr val="00FF00"/></a:accent4>', xml)

    data = decks.edit_part(red_serif_notes_deck().to_bytes(), "ppt/notesMasters/notesMaster1.xml", add)
    return kavlo.Presentation.from_bytes(decks.edit_part(data, "ppt/theme/theme2.xml", theme))


@pytest.mark.parametrize("fill, style", [
    ('<a:solidFill><a:srgbClr val="00FF00"/></a:solidFill>', ""),
    ("", STYLED_MARK),  # the fill of the first fill style in accent 4 of the source theme
])
def test_the_source_notes_masters_own_shapes_reach_the_imported_notes(fill, style):
    source = notes_master_with_mark(fill, style)
    assert GREEN in notes_colours(source, 0)
    plain = kavlo.Presentation()
    plain.slides.import_slides(source)
    assert GREEN not in notes_colours(plain, 0)
    kept = kavlo.Presentation()
    kept.slides.import_slides(source, keep_source_formatting=True)
    assert GREEN in notes_colours(kept, 0) and RED in notes_colours(kept, 0)
    notes = decks.entries(kept.to_bytes())["ppt/notesSlides/notesSlide1.xml"].decode()
    assert notes.count('name="Master mark"') == 1
    # the style's references point at no theme entry: the look is the shape's own
    assert not re.search(r'<a:(?:fillRef|lnRef) idx="[1-9]', notes)
    ids = re.findall(r'<p:cNvPr id="(\d+)"', notes)
    assert len(ids) == len(set(ids))  # the copied shape took an id the notes did not use
    assert kept.slides[0].notes_slide.notes_text_frame.text == "MMMM red serif notes MMMM"
    assert kept.validate() == ()
    # importing it twice carries it once per notes slide
    kept.slides.import_slides(source, keep_source_formatting=True)
    second = decks.entries(kept.to_bytes())["ppt/notesSlides/notesSlide2.xml"].decode()
    assert second.count('name="Master mark"') == 1


TEXTED_MARK = ('<p:style><a:lnRef idx="1"><a:schemeClr val="accent2"/></a:lnRef>'
               '<a:fillRef idx="1"><a:schemeClr val="accent4"/></a:fillRef>'
               '<a:effectRef idx="1"><a:schemeClr val="accent4"/></a:effectRef>'
               '<a:fontRef idx="minor"><a:schemeClr val="accent2"/></a:fontRef></p:style>'
               '<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US" sz="4000"/><a:t>WWWW</a:t></a:r>'
               '</a:p></p:txBody>')


def differing_pixels(first: bytes, second: bytes) -> float:
    a, b = ri.decode_png(first).rgb(), ri.decode_png(second).rgb()
    assert len(a) == len(b)
    return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]) / (len(a) // 3)


def test_notes_under_another_notes_master_look_as_they_did_in_the_source():
    # The source notes master's shape takes its fill, line, shadow and text
    # font from the source notes theme through its style references; the
    # destination's notes master and theme are the template's.
    source = notes_master_with_mark("", TEXTED_MARK)
    kept = kavlo.Presentation()
    kept.slides.import_slides(source, keep_source_formatting=True)
    plain = kavlo.Presentation()
    plain.slides.import_slides(source)
    before = source.render_all_notes(24.0)[0]
    assert differing_pixels(before, kept.render_all_notes(24.0)[0]) < 0.002
    assert differing_pixels(before, plain.render_all_notes(24.0)[0]) > 0.05
    notes = decks.entries(kept.to_bytes())["ppt/notesSlides/notesSlide1.xml"].decode()
    mark = notes[notes.index('name="Master mark"'):]
    mark = mark[:mark.index("</p:sp>")]
    # the theme's entries are the shape's own, the style points at none
    assert '<a:solidFill><a:srgbClr val="00FF00"/></a:solidFill>' in mark
    assert re.search(r'<a:ln [^>]*><a:solidFill><a:srgbClr val="FF0000">', mark)
    assert "<a:effectLst><a:outerShdw " in mark
    assert re.search(r'<a:fontRef idx="none">', mark) and not re.search(r'<a:(?:fillRef|lnRef|effectRef) idx="[1-9]', mark)
    assert 'typeface="Liberation Serif"' in mark and "schemeClr" not in mark
    assert "xmlns" not in mark  # nothing the merges declared again
    assert kept.validate() == ()
    assert kept.slides[0].notes_slide.notes_text_frame.text == "MMMM red serif notes MMMM"


@pytest.mark.parametrize("case, style, message", [
    ("a fill style past the end of the list",
     STYLED_MARK.replace('<a:fillRef idx="1">', '<a:fillRef idx="5">'), "source fillStyleLst style index 5 is out of range"),
    ("a line style past the end of the list",
     STYLED_MARK.replace('<a:lnRef idx="0">', '<a:lnRef idx="4">'), "source lnStyleLst style index 4 is out of range"),
    ("a background fill style past the end of the list",
     STYLED_MARK.replace('<a:fillRef idx="1">', '<a:fillRef idx="1004">'),
     "source bgFillStyleLst style index 4 is out of range"),
])
def test_notes_master_shapes_whose_style_the_source_theme_lacks_leave_the_destination_master(case, style, message):
    assert_notes_take_the_destination_master(
        notes_master_with_mark("", style),
        "malformed PresentationML part /ppt/notesSlides/notesSlide1.xml: " + message)


def test_a_notes_master_naming_a_relationship_it_lacks_leaves_the_destination_master():
    # a picture bullet of the notes style whose image relationship is gone
    source = kavlo.Presentation.from_bytes(decks.edit_part(
        red_serif_notes_deck().to_bytes(), "ppt/notesMasters/notesMaster1.xml",
        lambda x: re.sub(rb"(<a:lvl2pPr [^>]*>)", rb'\1<a:buBlip><a:blip r:embed="rId42"/></a:buBlip>', x, count=1)))
    assert_notes_take_the_destination_master(source, "/ppt/notesMasters/notesMaster1.xml: relationship rId42 is missing")


NOTES_MASTER_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesMaster"
THEME_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme"
NOTES_RELS = "ppt/notesSlides/_rels/notesSlide1.xml.rels"
NOTES_PART = "/ppt/notesSlides/notesSlide1.xml"


@pytest.mark.parametrize("case, part, change, label, message", [
    ("a second notes master relationship", NOTES_RELS,
     lambda t: t.replace("</Relationships>", f'<Relationship Id="rId9" Type="{NOTES_MASTER_TYPE}" '
                         'Target="../notesMasters/notesMaster1.xml"/></Relationships>'),
     NOTES_PART, "source notes require one internal notes-master relationship"),
    ("an external notes master", NOTES_RELS,
     lambda t: t.replace('Target="../notesMasters/notesMaster1.xml"',
                         'Target="http://example.com/m.xml" TargetMode="External"'),
     NOTES_PART, "source notes require one internal notes-master relationship"),
    ("a notes master with two themes", "ppt/notesMasters/_rels/notesMaster1.xml.rels",
     lambda t: t.replace("</Relationships>",
                         f'<Relationship Id="rId9" Type="{THEME_TYPE}" Target="../theme/theme1.xml"/></Relationships>'),
     "/ppt/notesMasters/notesMaster1.xml", "source notes master must own one internal theme"),
    ("a translucent theme colour", "ppt/theme/theme2.xml",
     lambda t: re.sub(r"<a:accent3>.*?</a:accent3>",
                      '<a:accent3><a:srgbClr val="00FF00"><a:alpha val="50000"/></a:srgbClr></a:accent3>', t),
     NOTES_PART, "source notes theme has a non-opaque scheme base"),
    ("a background style that is no fill", "ppt/theme/theme2.xml",
     lambda t: t.replace("<a:bgFillStyleLst>", "<a:bgFillStyleLst><a:grpFill/>"),
     NOTES_PART, "source background style has no representable fill"),
    ("a placeholder colour in the notes text", "ppt/notesSlides/notesSlide1.xml",
     lambda t: t.replace("<a:r><a:t>MMMM", '<a:r><a:rPr><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:rPr>'
                         "<a:t>MMMM", 1),
     NOTES_PART, "no concrete colour is available for: phClr"),
    ("a placeholder colour with content it cannot carry", "ppt/theme/theme2.xml",
     lambda t: t.replace("<a:bgFillStyleLst>", '<a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"><a:extLst/>'
                         "</a:schemeClr></a:solidFill>"),
     NOTES_PART, "unrepresentable opaque source placeholder-color payload"),
])
def test_notes_whose_source_formatting_cannot_be_carried_take_the_destination_master(case, part, change, label,
                                                                                    message):
    source = kavlo.Presentation.from_bytes(decks.edit_part(
        red_serif_notes_deck().to_bytes(), part, lambda x: change(x.decode()).encode()))
    assert_notes_take_the_destination_master(source, f"malformed PresentationML part {label}: {message}")
    dest = kavlo.Presentation()
    dest.slides.import_slides(source)  # without the source formatting the notes are taken as they are
    assert len(dest.slides) == 1


def test_a_picture_background_style_of_the_source_theme_moves_with_the_notes():
    from test_slide_import import png
    source = red_serif_notes_deck()
    parts = decks.entries(source.to_bytes())
    theme = parts["ppt/theme/theme2.xml"].decode()
    at = theme.index("<a:bgFillStyleLst>") + len("<a:bgFillStyleLst>")
    theme = (theme[:at] + f'<a:blipFill xmlns:r="{R}"><a:blip r:embed="rId7"/><a:stretch><a:fillRect/></a:stretch>'
             "</a:blipFill>" + theme[at:])
    parts["ppt/theme/theme2.xml"] = theme.encode()
    parts["ppt/theme/_rels/theme2.xml.rels"] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<Relationships xmlns="http://schemas.openxmlformats'
        '.org/package/2006/relationships"><Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument'
        '/2006/relationships/image" Target="../media/themebg.png"/></Relationships>').encode()
    parts["ppt/media/themebg.png"] = png((0, 255, 0))
    ct = parts["[Content_Types].xml"].decode()
    if 'Extension="png"' not in ct:
        ct = ct.replace("<Default ", '<Default Extension="png" ContentType="image/png"/><Default ', 1)
    parts["[Content_Types].xml"] = ct.encode()
    # the notes master's background is bgRef 1001: the first background style, now that picture
    source = kavlo.Presentation.from_bytes(decks.rezip(parts))
    dest = kavlo.Presentation()
    dest.slides.import_slides(source, keep_source_formatting=True)
    copied = decks.entries(dest.to_bytes())
    notes = copied["ppt/notesSlides/notesSlide1.xml"].decode()
    embed = re.search(r'<p:bgPr[^>]*><a:blipFill[^>]*><a:blip [^>]*r:embed="([^"]+)"', notes).group(1)
    rels_xml = copied["ppt/notesSlides/_rels/notesSlide1.xml.rels"].decode()
    target = re.search(rf'Id="{embed}"[^>]*Target="([^"]+)"|Target="([^"]+)"[^>]*Id="{embed}"', rels_xml)
    assert copied["ppt/" + (target.group(1) or target.group(2)).replace("../", "")] == png((0, 255, 0))
    assert GREEN in notes_colours(dest, 0)
    assert dest.validate() == ()
