"""Text bodies and list styles as the typed text model reads and writes them."""
import re

import pytest

import kavlo

import decks
from decks import entries

SCRGB_FILL = '<a:solidFill><a:scrgbClr r="10000" g="20000" b="30000"/></a:solidFill>'
SCRGB_HIGHLIGHT = '<a:highlight><a:scrgbClr r="100000" g="0" b="0"/></a:highlight>'
SCRGB_RUN = '<a:r><a:rPr lang="en-US" b="1">' + SCRGB_FILL + SCRGB_HIGHLIGHT + '</a:rPr><a:t>scRGB</a:t></a:r>'
# Run properties keep their attributes where and as the file had them.
SCRGB_WRITTEN = SCRGB_RUN

BODIES = [
    # Paragraph properties, a list style, breaks, fields and a hyperlink.
    '<p:txBody><a:bodyPr wrap="none" lIns="0"><a:spAutoFit/></a:bodyPr>'
    '<a:lstStyle><a:lvl1pPr marL="0" algn="ctr"><a:defRPr sz="1800"/></a:lvl1pPr></a:lstStyle>'
    '<a:p><a:pPr lvl="1"><a:buChar char="&#8226;"/></a:pPr><a:r><a:rPr lang="en-US"/><a:t>one</a:t></a:r>'
    '<a:br><a:rPr lang="en-US"/></a:br>'
    '<a:fld id="{11111111-2222-3333-4444-555555555555}" type="slidenum"><a:rPr lang="en-US"/><a:t>1</a:t></a:fld>'
    '<a:r><a:rPr lang="en-US"><a:hlinkClick r:id="" action="ppaction://hlinkshowjump?jump=nextslide" '
    'tooltip="next"/></a:rPr><a:t xml:space="preserve"> two </a:t></a:r>'
    '<a:endParaRPr lang="en-US" dirty="0"/></a:p></p:txBody>',
    # A run with scRGB colours, which the colour model keeps as written.
    '<p:txBody><a:bodyPr/><a:lstStyle/><a:p>' + SCRGB_RUN + '</a:p></p:txBody>',
    # Unmodelled content among the modelled children, and an empty paragraph.
    '<p:txBody><a:bodyPr anchor="ctr"/><!-- kept --><a:p/><a:p><a:r><a:t>&lt;tag&gt; &amp; more</a:t></a:r></a:p>'
    '</p:txBody>',
]


def rich_deck() -> bytes:
    data = decks.deck_bytes(len(BODIES))
    for number, body in enumerate(BODIES):
        def change(xml: bytes, body=body) -> bytes:
            return re.sub(rb"<p:txBody>.*?</p:txBody>", body.encode(), xml, count=1, flags=re.S)
        data = decks.edit_part(data, f"ppt/slides/slide{number + 1}.xml", change)
    return data


def test_every_slide_takes_its_own_xml_back_unchanged():
    prs = kavlo.Presentation.from_bytes(rich_deck())
    before = prs.to_bytes()
    for slide in prs.slides:
        xml = slide.element.xml
        slide.element.replace_xml(xml)
        assert slide.element.xml == xml
    for view in (prs.slide_master.element, prs.slide_layouts[0].element):
        xml = view.xml
        view.replace_xml(xml)
        assert view.xml == xml
    assert prs.to_bytes() == before


def test_the_slide_xml_shows_the_bodies_as_the_text_writers_write_them():
    prs = kavlo.Presentation.from_bytes(rich_deck())
    first = prs.slides[0].element.xml
    # Unchanged elements come back from their sources.
    assert '<a:bodyPr wrap="none" lIns="0"><a:spAutoFit/></a:bodyPr>' in first
    assert '<a:t xml:space="preserve"> two </a:t>' in first
    assert 'type="slidenum"' in first and "<a:br>" in first
    assert "<!-- kept -->" in prs.slides[2].element.xml
    assert "<a:t>&lt;tag&gt; &amp; more</a:t>" in prs.slides[2].element.xml


def test_a_changed_run_text_reads_back():
    prs = kavlo.Presentation.from_bytes(rich_deck())
    view = prs.slides[2].element
    view.replace_xml(view.xml.replace("&lt;tag&gt; &amp; more", "changed &amp; kept"))
    assert "<a:t>changed &amp; kept</a:t>" in view.xml
    assert "<!-- kept -->" in view.xml
    again = kavlo.Presentation.from_bytes(prs.to_bytes())
    assert "<a:t>changed &amp; kept</a:t>" in again.slides[2].element.xml


@pytest.mark.parametrize("edit", ["hide", "move", "remove_other"])
def test_scrgb_colours_of_a_run_survive_an_edit_and_a_save(edit, tmp_path):
    data = rich_deck()
    prs = kavlo.Presentation.from_bytes(data)
    assert prs.to_bytes() == kavlo.Presentation.from_bytes(data).to_bytes()
    target = prs.slides[1]
    if edit == "hide":
        target.hidden = True
    elif edit == "move":
        prs.slides.move(1, 0)
    else:
        prs.slides.remove(prs.slides[0])
    path = tmp_path / "out.pptx"
    prs.save(str(path))
    saved = kavlo.Presentation(str(path))
    slide = next(s for s in saved.slides if s.slide_id == target.slide_id)
    assert SCRGB_WRITTEN in slide.element.xml
    parts = entries(path.read_bytes())
    slides = [payload for name, payload in parts.items() if re.fullmatch(r"ppt/slides/slide\d+\.xml", name)]
    assert any((SCRGB_FILL + SCRGB_HIGHLIGHT).encode() in payload for payload in slides)
    assert not saved.validate()


def test_list_styles_of_masters_and_presentation_write_back():
    prs = kavlo.Presentation.from_bytes(rich_deck())
    master = prs.slide_master.element.xml
    for name in ("p:titleStyle", "p:bodyStyle", "p:otherStyle"):
        assert "<" + name + ">" in master
    assert "<a:lvl1pPr" in master
    # A master whose text styles are edited reads back with the edit.
    changed = master.replace("<p:titleStyle>", '<p:titleStyle><a:defPPr algn="r"/>', 1)
    if "<p:titleStyle><a:defPPr" in master:
        pytest.skip("the template title style already has a:defPPr")
    prs.slide_master.element.replace_xml(changed)
    assert '<p:titleStyle><a:defPPr algn="r"/>' in prs.slide_master.element.xml
    again = kavlo.Presentation.from_bytes(prs.to_bytes())
    assert '<p:titleStyle><a:defPPr algn="r"/>' in again.slide_master.element.xml
