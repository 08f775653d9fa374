"""Reading click actions: Shape.click_action, ShapeClickAction.target_slide
and ShapeHyperlink.address, from the shape's a:hlinkClick and the
relationships of its part."""
import pytest

import kavlo
from kavlo import KavloError

import decks

REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"


def sp(shape_id, click=""):
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{shape_id}" name="S{shape_id}">{click}</p:cNvPr><p:cNvSpPr/><p:nvPr/>'
            '</p:nvSpPr><p:spPr/></p:sp>')


def link(rel_id=None, action=None):
    rid = f' r:id="{rel_id}"' if rel_id else ""
    act = f' action="{action}"' if action else ""
    return f"<a:hlinkClick{rid}{act}/>"


# (click XML, expected target slide index, expected address)
CASES = [
    ("", None, None),
    (link("rId9", "ppaction://hlinksldjump"), 2, "slide3.xml"),
    (link("rId10"), None, "https://example.com/a b"),
    (link("rId11", "ppaction://hlinksldjump"), None, "https://example.com/x"),
    (link("", "ppaction://hlinkshowjump?jump=firstslide"), 0, None),
    (link("", "ppaction://hlinkshowjump?jump=lastslide"), 2, None),
    (link("", "ppaction://hlinkshowjump?jump=nextslide"), 1, None),
    (link("", "ppaction://hlinkshowjump?jump=previousslide"), None, None),
    (link("", "ppaction://hlinkshowjump?jump=endshow"), None, None),
    (link("", "ppaction://noaction"), None, None),
    (link("rId99", "ppaction://hlinksldjump"), None, None),
]


def deck():
    data = decks.deck_bytes(3)

    def fill(xml):
        at = xml.index(b"</p:spTree>")
        shapes = "".join(sp(100 + i, click) for i, (click, _, _) in enumerate(CASES))
        return xml[:at] + shapes.encode() + xml[at:]

    def rels(xml):
        extra = (f'<Relationship Id="rId9" Type="{REL}slide" Target="slide3.xml"/>'
                 f'<Relationship Id="rId10" Type="{REL}hyperlink" Target="https://example.com/a b" TargetMode="External"/>'
                 f'<Relationship Id="rId11" Type="{REL}hyperlink" Target="https://example.com/x" TargetMode="External"/>')
        return xml.replace(b"</Relationships>", extra.encode() + b"</Relationships>")

    data = decks.edit_part(data, "ppt/slides/slide1.xml", fill)
    data = decks.edit_part(data, "ppt/slides/_rels/slide1.xml.rels", rels)
    return kavlo.Presentation.from_bytes(data)


def test_click_action_reads():
    prs = deck()
    shapes = prs.slides[0].shapes
    for i, (click, target, address) in enumerate(CASES):
        action = shapes[1 + i].click_action
        assert type(action) is kavlo.ShapeClickAction
        assert type(action.hyperlink) is kavlo.ShapeHyperlink
        slide = action.target_slide
        if target is None:
            assert slide is None, click
        else:
            assert slide.slide_id == prs.slides[target].slide_id, click
        assert action.hyperlink.address == address, click


def test_duplicate_links_and_owners_without_a_slide():
    # Two links naming the layout relationship: what replace_xml refuses, so
    # the shape goes into the package itself.
    doubled = sp(50, link("rId1") + link("rId1")).encode()
    data = decks.edit_part(bytes(deck().to_bytes()), "ppt/slides/slide2.xml",
                           lambda xml: decks.insert_before_close(xml, b"</p:spTree>", doubled))
    prs = kavlo.Presentation.from_bytes(data)
    doubled = prs.slides[1].shapes[-1].click_action
    with pytest.raises(KavloError, match="^shape hyperlink failed: duplicate a:hlinkClick$"):
        doubled.hyperlink.address
    layout_shape = prs.slide_layouts[0].shapes[0]
    assert layout_shape.click_action.hyperlink.address is None
    with pytest.raises(IndexError, match="^slide index is missing$"):
        layout_shape.click_action.target_slide


def rels_of(prs, part="ppt/slides/_rels/slide1.xml.rels"):
    return decks.entries(prs.to_bytes())[part].decode()


def test_setting_a_slide_jump_in_place():
    from test_presentation import revision
    prs = deck()
    plain = prs.slides[0].shapes[1].click_action  # no link yet
    plain.target_slide = prs.slides[2]
    assert plain.target_slide.slide_id == prs.slides[2].slide_id
    assert plain.hyperlink.address == "slide3.xml"
    assert '<a:hlinkClick xmlns:a="' in plain_xml(prs, 1) and 'action="ppaction://hlinksldjump"' in plain_xml(prs, 1)
    # the existing relationship to slide 3 is reused, and setting it again changes nothing
    assert rels_of(prs).count('Target="slide3.xml"') == 1
    before = prs.to_bytes()
    plain.target_slide = prs.slides[2]
    assert prs.to_bytes() == before
    plain.target_slide = None
    assert plain.target_slide is None and "hlinkClick" not in plain_xml(prs, 1)
    assert revision(prs) == 0


def plain_xml(prs, index):
    return prs.slides[0].shapes[index].xml.decode()


def test_replacing_a_jump_by_an_address_drops_the_unused_relationship():
    prs = deck()
    jump = prs.slides[0].shapes[2].click_action  # rId9, the only user of the slide relationship
    jump.hyperlink.address = "https://example.com/ü x"
    assert jump.hyperlink.address == "https://example.com/ü x"
    assert "action=" not in plain_xml(prs, 2)
    assert 'Id="rId9"' not in rels_of(prs)
    # an address another shape still names keeps its relationship
    other = prs.slides[0].shapes[3].click_action  # rId10
    other.hyperlink.address = ""
    assert other.hyperlink.address is None
    assert 'Id="rId10"' not in rels_of(prs)
    reused = prs.slides[0].shapes[1].click_action
    reused.hyperlink.address = "https://example.com/x"  # the target of rId11
    assert 'r:id="rId11"' in plain_xml(prs, 1)
    prs.slides[0].shapes[4].click_action.hyperlink.address = None
    assert 'Id="rId11"' in rels_of(prs)


@pytest.mark.parametrize("address", ["a\tb", "a\nb", "a\u0085b", "\ufffe"])
def test_addresses_with_control_characters_are_refused(address):
    prs = deck()
    link_view = prs.slides[0].shapes[1].click_action.hyperlink
    with pytest.raises(KavloError, match="^set shape hyperlink failed: a hyperlink address must be non-empty text "
                                         "without control characters$"):
        link_view.address = address
    assert link_view.address is None


def test_click_actions_on_layouts_and_wrong_values():
    prs = deck()
    layout_shape = prs.slide_layouts[0].shapes[0]
    layout_shape.click_action.hyperlink.address = "https://example.com/"
    assert layout_shape.click_action.hyperlink.address == "https://example.com/"
    with pytest.raises(IndexError, match="^slide index is missing$"):
        layout_shape.click_action.target_slide = prs.slides[0]
    action = prs.slides[0].shapes[1].click_action
    with pytest.raises(TypeError):
        action.target_slide = 3
    with pytest.raises(ValueError, match="^slide is not in this presentation$"):
        action.target_slide = deck().slides[0]
    with pytest.raises(TypeError):
        action.hyperlink.address = b"x"


QUIRKY = (b"<p:sp ><p:nvSpPr><p:cNvPr id='200' name=\"Q\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
          b"<p:spPr ><a:xfrm ><a:off x=\"1\"  y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/></a:xfrm></p:spPr></p:sp>")


def cnvpr_span(xml, shape_id):
    import re
    found = re.search(rb"<p:cNvPr id=[\"']%d[\"'][^>]*?(/>|>.*?</p:cNvPr>)" % shape_id, xml, re.S)
    assert found, shape_id
    return found.span()


def quirky_deck():
    data = decks.edit_part(bytes(deck().to_bytes()), "ppt/slides/slide1.xml",
                           lambda xml: decks.insert_before_close(xml, b"</p:spTree>", QUIRKY))
    return kavlo.Presentation.from_bytes(data)


# (owner, part) for each kind of part a click action lives in.
OWNERS = [
    (lambda prs: prs.slides[0].shapes[-1], "ppt/slides/slide1.xml"),
    (lambda prs: prs.slide_layouts[0].shapes[0], "ppt/slideLayouts/slideLayout1.xml"),
    (lambda prs: prs.slide_masters[0].shapes[0], "ppt/slideMasters/slideMaster1.xml"),
]


@pytest.mark.parametrize("owner,part", OWNERS, ids=["slide", "layout", "master"])
def test_a_click_action_changes_only_its_shapes_cnvpr(owner, part):
    prs = quirky_deck()
    shape = owner(prs)
    issues = [(i.kind, i.message) for i in prs.validate()]
    before = decks.entries(prs.to_bytes())[part]
    start, end = cnvpr_span(before, shape.shape_id)
    for value, present in (("https://example.com/q", True), (None, False)):
        shape.click_action.hyperlink.address = value
        after = decks.entries(prs.to_bytes())[part]
        new_start, new_end = cnvpr_span(after, shape.shape_id)
        assert new_start == start
        assert after[:start] == before[:start]
        assert after[new_end:] == before[end:]
        assert (b"hlinkClick" in after[new_start:new_end]) == present
    # Removing the link again leaves the element opened, and nothing else.
    assert after[start:new_end].endswith(b"</p:cNvPr>")
    assert [(i.kind, i.message) for i in kavlo.Presentation.from_bytes(prs.to_bytes()).validate()] == issues


def test_a_shape_id_carried_twice_refuses_the_edit_and_changes_nothing():
    twins = (sp(300) + sp(300)).encode()
    data = decks.edit_part(bytes(deck().to_bytes()), "ppt/slides/slide2.xml",
                           lambda xml: decks.insert_before_close(xml, b"</p:spTree>", twins))
    prs = kavlo.Presentation.from_bytes(data)
    before = prs.to_bytes()
    action = prs.slides[1].shapes[-1].click_action
    with pytest.raises(ValueError, match="^shape id is ambiguous or read-only$"):
        action.hyperlink.address = "https://example.com/"
    with pytest.raises(ValueError, match="^shape id is ambiguous or read-only$"):
        action.target_slide = prs.slides[0]
    assert prs.to_bytes() == before
