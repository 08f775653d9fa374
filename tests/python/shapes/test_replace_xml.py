"""Element.replace_xml on every owner kind: checked text, checked references,
nothing changed by a refusal, and what only the old XML used dropped."""
import struct
import zlib

import pytest

import kavlo
from kavlo import KavloError

import decks
from decks import entries
from test_presentation import revision

DECL = ('xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
        'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')


def png() -> bytes:
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 1, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\0" + b"\xff\0\0" * 2)) + chunk(b"IEND", b""))


def deck() -> kavlo.Presentation:
    """One slide with a text box, a picture and a 2x2 table, saved and reopened."""
    prs = kavlo.Presentation.from_bytes(decks.deck_bytes(1))
    shapes = prs.slides[0].shapes
    box = shapes.add_textbox(0, 0, 914400, 914400)
    box.text_frame.text = "Hello"
    shapes.add_picture(png(), 0, 0)
    shapes.add_table(2, 2, 0, 0, 914400, 914400)
    return kavlo.Presentation.from_bytes(prs.to_bytes())


def shape_named(prs, prefix):
    return next(s for s in prs.slides[0].shapes if s.name.startswith(prefix))


def unchanged(prs, before, call, match):
    with pytest.raises(KavloError, match=match):
        call()
    assert prs.to_bytes() == before
    assert not prs.validate()


def test_refusals_change_nothing():
    prs = deck()
    assert not prs.validate()
    before = prs.to_bytes()
    box = shape_named(prs, "TextBox")
    picture = shape_named(prs, "Picture")
    other = shape_named(prs, "Table")
    box_xml, picture_xml = box.element.xml, picture.element.xml
    run = box.text_frame.paragraphs[0].element  # a paragraph with one run
    embed = picture_xml[picture_xml.index('r:embed="') + 9:].split('"')[0]
    other_id = other.shape_id
    cases = [
        ("dangling r:embed", picture.element, picture_xml.replace(f'r:embed="{embed}"', 'r:embed="rId99"'),
         r"^replace XML failed: relationship rId99 is absent from owner part /ppt/slides/slide1\.xml$"),
        ("hyperlink naming the layout relationship", run,
         f'<a:p {DECL}><a:r><a:rPr><a:hlinkClick r:id="rId1"/></a:rPr><a:t>Hello</a:t></a:r></a:p>',
         r"^replace XML failed: relationship type or opaque source role is unsupported$"),
        ("duplicate shape id", box.element, box_xml.replace(f'id="{box.shape_id}"', f'id="{other_id}"', 1),
         r"^replace XML failed: shape identity cannot change$"),
        ("shape id 0", box.element, box_xml.replace(f'id="{box.shape_id}"', 'id="0"', 1),
         r"^replace XML failed: shape identity cannot change$"),
        ("DOCTYPE", box.element, "<!DOCTYPE p:sp>" + box_xml, r"^replace XML failed: DTD is forbidden$"),
        ("text inside p:spPr", box.element, box_xml.replace("<p:spPr>", "<p:spPr>oops", 1),
         r"^replace XML failed: modeled container cannot contain character data$"),
        ("a:txBody without a:p", other.table.cell(0, 0).text_frame.element,
         f"<a:txBody {DECL}><a:bodyPr/></a:txBody>",
         r"^replace XML failed: text body requires bodyPr and a physical paragraph$"),
        ("cap Small", run, f'<a:p {DECL}><a:r><a:rPr cap="Small"/><a:t>Hello</a:t></a:r></a:p>',
         r"^replace XML failed: known text cap attribute must be all, small or none$"),
    ]
    for label, view, text, match in cases:
        assert text != view.xml, label
        unchanged(prs, before, lambda v=view, t=text: v.replace_xml(t), match)
    assert revision(prs) == 0


def test_duplicate_and_zero_ids_in_a_slide():
    prs = deck()
    before = prs.to_bytes()
    view = prs.slides[0].element
    box = shape_named(prs, "TextBox")
    picture = shape_named(prs, "Picture")
    xml = view.xml
    duplicated = xml.replace(f'id="{picture.shape_id}"', f'id="{box.shape_id}"', 1)
    zero = xml.replace(f'id="{picture.shape_id}"', 'id="0"', 1)
    for text in (duplicated, zero):
        assert text != xml
        unchanged(prs, before, lambda t=text: view.replace_xml(t),
                  r"^replace XML failed: duplicate or zero shape identity$")
    assert revision(prs) == 0


def test_each_owner_kind_is_replaced():
    prs = deck()
    box = shape_named(prs, "TextBox")
    paragraph = box.text_frame.paragraphs[0]
    paragraph.element.replace_xml(paragraph.element.xml.replace(">Hello<", ">Bonjour<"))
    assert box.text_frame.text == "Bonjour"
    box.element.replace_xml(box.element.xml.replace(">Bonjour<", ">Ciao<"))
    assert box.text_frame.text == "Ciao"
    table = shape_named(prs, "Table").table
    cell = table.cell(0, 1).element
    cell.replace_xml(cell.xml.replace("<a:p>", "<a:p><a:r><a:t>Cell</a:t></a:r>", 1)
                     if "<a:p>" in cell.xml else cell.xml.replace("<a:p/>", "<a:p><a:r><a:t>Cell</a:t></a:r></a:p>", 1))
    assert table.cell(0, 1).text == "Cell"
    frame = table.cell(0, 1).text_frame.element
    frame.replace_xml(frame.xml.replace(">Cell<", ">Frame<"))
    assert table.cell(0, 1).text == "Frame"
    whole = table.element
    whole.replace_xml(whole.xml.replace(">Frame<", ">Table<"))
    assert table.cell(0, 1).text == "Table"
    again = kavlo.Presentation.from_bytes(prs.to_bytes())
    assert not again.validate()
    assert shape_named(again, "Table").table.cell(0, 1).text == "Table"
    assert shape_named(again, "TextBox").text_frame.text == "Ciao"


def test_a_graphic_frame_keeps_its_table():
    prs = deck()
    frame = shape_named(prs, "Table")
    xml = frame.element.xml
    start, end = xml.index("<a:tbl"), xml.index("</a:tbl>") + len("</a:tbl>")
    before = prs.to_bytes()
    with pytest.raises(NotImplementedError,
                       match="^Shape.element.replace_xml does not support changing table payload presence$"):
        frame.element.replace_xml(xml[:start] + '<x:other xmlns:x="urn:example"/>' + xml[end:])
    assert prs.to_bytes() == before


def test_an_image_only_the_old_slide_used_goes():
    prs = deck()
    view = prs.slides[0].element
    picture = shape_named(prs, "Picture")
    xml = view.xml
    start = xml.index("<p:pic>")
    end = xml.index("</p:pic>") + len("</p:pic>")
    view.replace_xml(xml[:start] + xml[end:])
    written = entries(prs.to_bytes())
    assert not [name for name in written if name.startswith("ppt/media/")]
    rels = written["ppt/slides/_rels/slide1.xml.rels"].decode()
    assert "relationships/image" not in rels
    assert "relationships/slideLayout" in rels
    assert not prs.validate()
    del picture


ALTERNATE = "raw alternate shape owner is read only"


def shape_views(shapes):
    for shape in shapes:
        yield shape.element
        if getattr(shape, "has_table", False):
            table = shape.table
            yield table.element
            for r in range(len(table.rows)):
                for c in range(len(table.columns)):
                    yield table.cell(r, c).element
                    yield table.cell(r, c).text_frame.element
        if getattr(shape, "has_text_frame", False):
            for paragraph in shape.text_frame.paragraphs:
                yield paragraph.element
        yield from shape_views(shape.shapes)  # a group's members, alternate content's fallback


def owner_views(prs):
    """Every element view of a deck's slides, layouts and master."""
    for owner in list(prs.slides) + list(prs.slide_layouts) + [prs.slide_master]:
        yield owner.element
        yield from shape_views(owner.shapes)


@pytest.mark.parametrize("make", [
    deck,
    lambda: __import__("test_shapes").built_deck(),
    lambda: kavlo.Presentation.from_bytes(__import__("test_text_bodies").rich_deck()),
], ids=["pictures and tables", "groups and alternate content", "rich text"])
def test_every_owner_replaced_by_itself_leaves_the_bytes(make):
    prs = kavlo.Presentation.from_bytes(make().to_bytes())
    before = prs.to_bytes()
    count = 0
    for view in owner_views(prs):
        try:
            view.replace_xml(view.xml)
        except KavloError as error:
            assert str(error).endswith(ALTERNATE)
            continue
        count += 1
    assert count > 20
    assert prs.to_bytes() == before
    assert revision(prs) == 0


A_NS = "http://schemas.openxmlformats.org/drawingml/2006/main"
P_NS = "http://schemas.openxmlformats.org/presentationml/2006/main"


@pytest.mark.parametrize("text, publishes", [
    # Another prefix for DrawingML, declarations in another order.
    (f'<d:p xmlns:d="{A_NS}"><d:r><d:rPr lang="en-US" b="1"/><d:t>Hello</d:t></d:r></d:p>', False),
    # Attribute order, and a reference in an attribute value.
    (f'<a:p xmlns:a="{A_NS}"><a:r><a:rPr b="1" lang="en-&#85;S"/><a:t>Hello</a:t></a:r></a:p>', False),
    # Text is compared as written.
    (f'<a:p xmlns:a="{A_NS}"><a:r><a:rPr lang="en-US" b="1"/><a:t>Hell&#111;</a:t></a:r></a:p>', True),
    # Whitespace between elements counts.
    (f'<a:p xmlns:a="{A_NS}">\n<a:r><a:rPr lang="en-US" b="1"/><a:t>Hello</a:t></a:r></a:p>', True),
    # Markup outside the comparable set always publishes.
    (f'<a:p xmlns:a="{A_NS}"><a:r><a:rPr lang="en-US" b="1" u="sng"/><a:t>Hello</a:t></a:r></a:p>', True),
    (f'<a:p xmlns:a="{A_NS}" xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">'
     '<a:r><a:rPr lang="en-US" b="1"/><a:t>Hello</a:t></a:r></a:p>', True),
])
def test_an_equivalent_replacement_publishes_nothing(text, publishes):
    prs = deck()
    box = shape_named(prs, "TextBox")
    paragraph = box.text_frame.paragraphs[0].element
    paragraph.replace_xml(f'<a:p xmlns:a="{A_NS}"><a:r><a:rPr lang="en-US" b="1"/><a:t>Hello</a:t></a:r></a:p>')
    prs = kavlo.Presentation.from_bytes(prs.to_bytes())
    paragraph = shape_named(prs, "TextBox").text_frame.paragraphs[0].element
    before = prs.to_bytes()
    paragraph.replace_xml(text)
    assert (prs.to_bytes() == before) is not publishes
    assert revision(prs) == (1 if publishes else 0)
