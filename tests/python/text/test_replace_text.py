"""Presentation.replace_text, try_replace_text and replace_all.

The deck has "{{n}}" on slide 0 split over two runs, on slide 1 in one
run, and once in the notes of slide 0; every call is one transaction that
publishes only when something changed.
"""
import posixpath
import sys
import threading
import xml.etree.ElementTree as ET

import pytest

import decks
import kavlo
from test_presentation import revision

CT_NOTES = "application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml"
PAIR_MESSAGE = ("pair 0 must be an (old, new) or (old, new, expected) tuple, where expected is a "
                "nonnegative int or None")


def notes_xml(text: str) -> bytes:
    return (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        f'<p:notes xmlns:a="{decks.NS_A}" xmlns:r="{decks.NS_R}" xmlns:p="{decks.NS_P}"><p:cSld><p:spTree>'
        '<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>'
        '<p:sp><p:nvSpPr><p:cNvPr id="2" name="Notes"/><p:cNvSpPr/><p:nvPr><p:ph type="body" idx="1"/></p:nvPr>'
        '</p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US"/>'
        f'<a:t>{text}</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:notes>'
    ).encode()


def with_notes(package: bytes, slide_part: str, text: str) -> bytes:
    """`package` with a notes slide holding `text` for `slide_part`."""
    parts = decks.entries(package)
    presentation = decks.main_part(parts)
    masters = [t for _i, ty, t in decks.read_rels(parts, presentation) if ty == decks.REL_DOC + "notesMaster"]
    notes = "ppt/notesSlides/notesSlide1.xml"
    parts[notes] = notes_xml(text)
    rels = [("rId1", "slide", posixpath.relpath(slide_part, posixpath.dirname(notes)))]
    if masters:
        rels.append(("rId2", "notesMaster", posixpath.relpath(masters[0], posixpath.dirname(notes))))
    parts[decks.rels_name(notes)] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        f'<Relationships xmlns="{decks.NS_PKG_RELS}">'
        + "".join(f'<Relationship Id="{i}" Type="{decks.REL_DOC}{t}" Target="{p}"/>' for i, t, p in rels)
        + "</Relationships>"
    ).encode()
    parts[decks.rels_name(slide_part)] = decks.insert_before_close(
        parts[decks.rels_name(slide_part)], b"</Relationships>",
        f'<Relationship Id="rId9" Type="{decks.REL_DOC}notesSlide" '
        f'Target="{posixpath.relpath(notes, posixpath.dirname(slide_part))}"/>'.encode())
    parts["[Content_Types].xml"] = decks.insert_before_close(
        parts["[Content_Types].xml"], b"</Types>",
        f'<Override PartName="/{notes}" ContentType="{CT_NOTES}"/>'.encode())
    return decks.rezip(parts)


def placeholder_deck() -> bytes:
    data = decks.deck_bytes(3)
    split = b'<a:t>Hi {{</a:t></a:r><a:r><a:rPr lang="en-US" b="1"/><a:t>n}}!</a:t>'
    data = decks.edit_part(data, "ppt/slides/slide1.xml", lambda x: x.replace(b"<a:t>Slide 0 box 0</a:t>", split))
    data = decks.edit_part(data, "ppt/slides/slide2.xml",
                           lambda x: x.replace(b"<a:t>Slide 1 box 0</a:t>", b"<a:t>{{n}} there</a:t>"))
    return with_notes(data, "ppt/slides/slide1.xml", "note {{n}}")


def runs(xml: str) -> list[tuple[dict, str]]:
    """(run properties, text) of every a:r of a part, in order."""
    a = f"{{{decks.NS_A}}}"
    out = []
    for run in ET.fromstring(xml).iter(a + "r"):
        props = run.find(a + "rPr")
        out.append((dict(props.attrib) if props is not None else {}, run.find(a + "t").text or ""))
    return out


@pytest.fixture
def prs():
    return kavlo.Presentation.from_bytes(placeholder_deck())


def test_replace_text_counts_slides_and_notes_and_keeps_run_properties(prs):
    slide0 = prs.slides[0]
    untouched = prs.slides[2]
    before_runs = runs(slide0.element.xml)
    assert [text for _p, text in before_runs] == ["Hi {{", "n}}!"]
    assert prs.replace_text("{{n}}", "Ann") == 3
    after_runs = runs(slide0.element.xml)
    assert after_runs == [(before_runs[0][0], "Hi Ann"), (before_runs[1][0], "!")]
    assert after_runs[1][0] == {"lang": "en-US", "b": "1"}
    assert "<a:t>Ann there</a:t>" in prs.slides[1].element.xml
    assert untouched.slide_id == decks.FIRST_SLIDE_ID + 2
    data = decks.entries(bytes(prs.to_bytes()))
    assert b"note Ann" in data["ppt/notesSlides/notesSlide1.xml"]
    assert b"{{n}}" not in b"".join(data.values())
    before = decks.entries(placeholder_deck())
    assert data["ppt/slides/slide3.xml"] == before["ppt/slides/slide3.xml"]
    assert prs.replace_text("{{n}}", "Ann") == 0


def test_replacing_there_and_back_gives_the_parts_back(prs):
    # Slide 1 and the notes hold the placeholder in one run each: replacing
    # it and back gives their bytes back (slide 0 joins its split runs).
    before = decks.entries(bytes(prs.to_bytes()))
    assert prs.replace_text("{{n}}", "Ann") == 3
    changed = decks.entries(bytes(prs.to_bytes()))
    assert changed["ppt/slides/slide2.xml"] != before["ppt/slides/slide2.xml"]
    assert prs.replace_text("Ann", "{{n}}") == 3
    after = decks.entries(bytes(prs.to_bytes()))
    for name in ("ppt/slides/slide2.xml", "ppt/slides/slide3.xml", "ppt/notesSlides/notesSlide1.xml"):
        assert after[name] == before[name], name
    assert "{{n}} there" in prs.slides[1].element.xml


def test_counted_replacement_mismatch_changes_nothing(prs):
    before = bytes(prs.to_bytes())
    assert prs.try_replace_text("zzz", "y", expect=0) == 0
    with pytest.raises(kavlo.ReplacementCountError) as caught:
        prs.try_replace_text("zzz", "y", expect=1)
    assert caught.value.args == ('expected 1 replacement(s) of "zzz", found 0', 1, 0)
    with pytest.raises(kavlo.ReplacementCountError):
        prs.replace_text("{{n}}", "y", expect=2)
    assert bytes(prs.to_bytes()) == before
    assert prs.try_replace_text("{{n}}", "y", expect=3) == 3


@pytest.mark.parametrize("method", ["replace_text", "try_replace_text"])
def test_arguments_are_checked(prs, method):
    call = getattr(prs, method)
    for expect in (None, 1):
        with pytest.raises(kavlo.KavloError, match="^replace text failed: placeholder must not be empty$"):
            call("", "x", expect=expect)
    with pytest.raises(OverflowError):
        call("a", "b", expect=-1)
    with pytest.raises(TypeError, match="expect"):
        call("a", "b", expect=1.5)
    with pytest.raises(TypeError, match="placeholder"):
        call(1, "b")
    with pytest.raises(TypeError, match="replacement"):
        call("a", None)
    with pytest.raises(TypeError):
        call("a", "b", 1)  # expect is keyword-only


def test_replace_all(prs):
    assert prs.replace_all([]) == ()
    for bad in (["a", "b"], ("a",), ("a", "b", -1), ("a", "b", 1.0), ("a", "b", 1, 2), (1, "b")):
        with pytest.raises(TypeError) as caught:
            prs.replace_all([bad])
        assert str(caught.value) == PAIR_MESSAGE
    with pytest.raises(TypeError) as caught:
        prs.replace_all("ab")
    assert str(caught.value) == PAIR_MESSAGE
    before = bytes(prs.to_bytes())
    with pytest.raises(kavlo.ReplacementCountError) as caught:
        prs.replace_all([("{{n}}", "Bob"), ("zzz", "y", 5)])
    assert caught.value.args[1:] == (5, 0)
    assert caught.value.index == 1
    assert caught.value.placeholder == "zzz"
    with pytest.raises(kavlo.KavloError, match="placeholder must not be empty"):
        prs.replace_all([("{{n}}", "Bob"), ("", "x")])
    assert bytes(prs.to_bytes()) == before
    assert b"Bob" not in b"".join(decks.entries(bytes(prs.to_bytes())).values())
    # A pair that undoes the one before publishes nothing.
    slide = prs.slides[0]
    assert prs.replace_all([("box", "Q"), ("Q", "box", None)]) == (1, 1)
    assert bytes(prs.to_bytes()) == before
    assert slide.slide_id == decks.FIRST_SLIDE_ID
    # Replacing a text by itself keeps the bytes (it still publishes: see below).
    assert prs.try_replace_text("box", "box") == 1
    assert bytes(prs.to_bytes()) == before
    assert prs.replace_all(iter([("{{n}}", "Ann")])) == (3,)
    assert b"Hi Ann" in decks.entries(bytes(prs.to_bytes()))["ppt/slides/slide1.xml"]


@pytest.mark.parametrize("call, publishes", [
    (lambda prs: prs.try_replace_text("box", "box"), True),
    (lambda prs: prs.replace_text("box", "box"), True),
    (lambda prs: prs.replace_all([("box", "box")])[0], False),
], ids=["try_replace_text", "replace_text", "replace_all"])
def test_replacing_a_text_by_itself(call, publishes):
    # One match on each of three slides, each within one run. The single
    # replacements publish whenever they count a match; replace_all publishes
    # only when the package bytes changed, which here they do not.
    prs = decks.open_deck(3)
    before = bytes(prs.to_bytes())
    assert call(prs) == 3
    assert bytes(prs.to_bytes()) == before
    assert revision(prs) == (1 if publishes else 0)


def test_replace_all_propagates_iteration_errors(prs):
    def pairs():
        yield ("a", "b")
        raise ValueError("boom")

    with pytest.raises(ValueError, match="boom"):
        prs.replace_all(pairs())


def test_characters_xml_cannot_carry_are_refused(prs):
    before = prs.to_bytes()
    with pytest.raises(ValueError, match=r"^replacement holds U\+0001 at character 1, a character XML 1.0 cannot carry$"):
        prs.replace_text("{{n}}", "\x01")
    with pytest.raises(ValueError, match=r"^replacement 1 holds U\+FFFE at character 2"):
        prs.replace_all([("a", "b"), ("{{n}}", "x\ufffe")])
    assert prs.to_bytes() == before


def test_other_threads_fail_at_once_while_replacing():
    big = decks.open_deck(1000)
    other = decks.open_deck(1)
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    errors, lengths = [], []
    done = threading.Event()

    def run():
        try:
            for _ in range(3):
                big.replace_text("box", "cell")
                big.replace_text("cell", "box")
        finally:
            done.set()

    worker = threading.Thread(target=run)
    worker.start()
    try:
        while not done.is_set():
            try:
                lengths.append(len(big.slides))
            except RuntimeError as exc:
                errors.append(str(exc))
            assert len(other.slides) == 1
    finally:
        worker.join()
        sys.setswitchinterval(old)
    assert errors, "no call landed while the replacement ran"
    assert set(errors) == {"Already mutably borrowed"}


TABLE_CELL = ('<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US" i="1"/><a:t>{}</a:t></a:r>'
              '</a:p></a:txBody><a:tcPr marL="91440"/></a:tc>')
# Spellings a rewrite from the model would change: the table keeps them
# while it is not changed.
PLAIN_TABLE = (f"<a:tbl ><a:tblGrid><a:gridCol w='3000'/></a:tblGrid><a:tr h=\"+370\">"
               f"{TABLE_CELL.format('keep')}</a:tr></a:tbl >")


def table_frame(shape_id: int, table: str) -> bytes:
    return (
        f'<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="{shape_id}" name="Table {shape_id}"/>'
        '<p:cNvGraphicFramePr><a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr>'
        '<p:xfrm><a:off x="0" y="0"/><a:ext cx="6000" cy="740"/></p:xfrm><a:graphic>'
        f'<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table">{table}</a:graphicData>'
        '</a:graphic></p:graphicFrame>'
    ).encode()


def table_deck() -> bytes:
    cells = "".join(TABLE_CELL.format(t) for t in ("Dear {{n}}", "x", "{{n}}/{{n}}"))
    table = ("<a:tbl><a:tblPr firstRow=\"1\"/><a:tblGrid>" + '<a:gridCol w="2000"/>' * 3 +
             f'</a:tblGrid><a:tr h="370">{cells}</a:tr></a:tbl>')
    frames = table_frame(10, table) + table_frame(11, PLAIN_TABLE)
    return decks.edit_part(decks.deck_bytes(2), "ppt/slides/slide1.xml",
                           lambda x: decks.insert_before_close(x, b"</p:spTree>", frames))


def test_replacement_reaches_table_cells():
    prs = kavlo.Presentation.from_bytes(table_deck())
    frame = prs.slides[0].shapes[1]
    assert PLAIN_TABLE.encode() in prs.slides[0].shapes[2].xml
    assert b"<a:t>Dear {{n}}</a:t>" in frame.xml
    with pytest.raises(kavlo.ReplacementCountError):
        prs.replace_text("{{n}}", "Ann", expect=4)
    assert b"<a:t>Dear {{n}}</a:t>" in frame.xml
    assert prs.replace_text("{{n}}", "Ann", expect=3) == 3
    cell_runs = runs(frame.xml)
    assert cell_runs == [({"lang": "en-US", "i": "1"}, t) for t in ("Dear Ann", "x", "Ann/Ann")]
    # The unchanged table keeps its bytes in the rewritten slide.
    assert PLAIN_TABLE.encode() in prs.slides[0].shapes[2].xml
    data = bytes(prs.to_bytes())
    assert PLAIN_TABLE.encode() in decks.entries(data)["ppt/slides/slide1.xml"]
    again = kavlo.Presentation.from_bytes(data)
    assert runs(again.slides[0].shapes[1].xml) == cell_runs
    assert again.validate() == prs.validate()
    assert again.replace_text("{{n}}", "Ann") == 0


def test_cell_replacements_that_cancel_out_keep_the_bytes():
    prs = kavlo.Presentation.from_bytes(table_deck())
    before = bytes(prs.to_bytes())
    assert prs.replace_all([("{{n}}", "@@"), ("@@", "{{n}}")]) == (3, 3)
    assert bytes(prs.to_bytes()) == before


@pytest.mark.parametrize("replace", [
    lambda prs: prs.replace_text("{{n}}", "Ann"),
    lambda prs: prs.replace_all([("{{n}}", "Ann")]),
    lambda prs: prs.slides[1].try_replace_text("{{n}}", "Ann"),
])
def test_only_the_paragraphs_of_changed_bodies_go_stale(replace):
    prs = kavlo.Presentation.from_bytes(placeholder_deck())
    changed = prs.slides[1].shapes[0].text_frame.paragraphs[0]
    changed_run = changed.runs[0]
    unchanged = prs.slides[2].shapes[0].text_frame.paragraphs[0]
    unchanged_run = unchanged.runs[0]
    frame = prs.slides[1].shapes[0].text_frame
    replace(prs)
    # The changed body's paragraphs and runs retire with it.
    for handle in (changed, changed_run):
        with pytest.raises(kavlo.StaleElementError):
            handle.text
    assert unchanged.text == "Slide 2 box 0"
    assert unchanged_run.text == "Slide 2 box 0"
    assert frame.text == "Ann there"
    assert prs.slides[1].shapes[0].text_frame.paragraphs[0].text == "Ann there"


def test_pairs_that_cancel_out_on_one_slide_leave_its_handles_alone():
    # Slide 2's text goes there and back while slide 1 really changes: only
    # slide 1's paragraph goes stale, and slide 2 keeps its bytes.
    prs = kavlo.Presentation.from_bytes(placeholder_deck())
    before = decks.entries(bytes(prs.to_bytes()))
    changed = prs.slides[1].shapes[0].text_frame.paragraphs[0]
    returned = prs.slides[2].shapes[0].text_frame.paragraphs[0]
    assert prs.replace_all([("Slide 2 box", "Q"), ("Q", "Slide 2 box"), ("{{n}} there", "Ann")]) == (1, 1, 1)
    with pytest.raises(kavlo.StaleElementError):
        changed.text
    assert returned.text == "Slide 2 box 0"
    after = decks.entries(bytes(prs.to_bytes()))
    assert after["ppt/slides/slide3.xml"] == before["ppt/slides/slide3.xml"]
    assert after["ppt/slides/slide2.xml"] != before["ppt/slides/slide2.xml"]
    # Every pair cancelling out publishes nothing: every handle stays valid.
    kept = prs.slides[2].shapes[0].text_frame.paragraphs[0]
    assert prs.replace_all([("Slide 2 box", "Q"), ("Q", "Slide 2 box")]) == (1, 1)
    assert kept.text == "Slide 2 box 0"
    assert decks.entries(bytes(prs.to_bytes())) == after


def test_a_change_in_the_notes_alone_leaves_the_slides_handles_alone():
    # Slide 0 matches only in its notes, slide 1 only on the slide: the notes
    # change, slide 0's text keeps its handles, slide 1's paragraph goes.
    prs = kavlo.Presentation.from_bytes(with_notes(decks.deck_bytes(3), "ppt/slides/slide1.xml", "note box"))
    shape = prs.slides[0].shapes[0]
    paragraph = shape.text_frame.paragraphs[0]
    other = prs.slides[1].shapes[0].text_frame.paragraphs[0]
    assert prs.replace_all([("note box", "memo"), ("Slide 1 box", "Page 1 box")]) == (1, 1)
    assert paragraph.text == "Slide 0 box 0"
    assert shape.text_frame.text == "Slide 0 box 0"
    with pytest.raises(kavlo.StaleElementError):
        other.text
    assert prs.slides[1].shapes[0].text_frame.paragraphs[0].text == "Page 1 box 0"
    data = decks.entries(bytes(prs.to_bytes()))
    assert b"<a:t>memo</a:t>" in data["ppt/notesSlides/notesSlide1.xml"]
    assert prs.replace_text("memo", "note") == 1
    assert paragraph.text == "Slide 0 box 0"


def test_one_slide_of_many_changes_and_handles_on_every_slide_behave():
    # Seventy slides, one changed by the replacement: on the changed slide the
    # paragraph goes stale while its shape and text frame stay valid; slides
    # beside it and far from it keep every handle, as does a slide changed in
    # place just before, which also keeps its change.
    prs = decks.open_deck(70)
    changed_shape = prs.slides[40].shapes[0]
    changed_frame = changed_shape.text_frame
    changed_paragraph = changed_frame.paragraphs[0]
    neighbour = prs.slides[41].shapes[0].text_frame.paragraphs[0]
    far = prs.slides[5].shapes[0].text_frame.paragraphs[0]
    edited = prs.slides[60].shapes[0]
    edited_paragraph = edited.text_frame.paragraphs[0]
    edited.line.width = 12700
    before = decks.entries(bytes(prs.to_bytes()))
    assert prs.replace_text("Slide 40 box", "Changed") == 1
    with pytest.raises(kavlo.StaleElementError):
        changed_paragraph.text
    assert changed_frame.text == "Changed 0"
    assert changed_shape.text_frame.paragraphs[0].text == "Changed 0"
    assert neighbour.text == "Slide 41 box 0"
    assert far.text == "Slide 5 box 0"
    assert edited_paragraph.text == "Slide 60 box 0"
    assert edited.line.width == 12700
    package = bytes(prs.to_bytes())
    after = decks.entries(package)
    # Beside the slide, the application properties count the words anew.
    differing = [name for name in before if before[name] != after.get(name) and name != "docProps/app.xml"]
    assert len(differing) == 1 and after[differing[0]] == decks.slide_part_xml(package, 40)
    assert b"<a:t>Changed 0</a:t>" in after[differing[0]]
    # A second replacement on another slide leaves the first one's handles be.
    assert prs.replace_text("Slide 5 box", "Far") == 1
    assert changed_shape.text_frame.paragraphs[0].text == "Changed 0"
    assert neighbour.text == "Slide 41 box 0"
    with pytest.raises(kavlo.StaleElementError):
        far.text
    assert edited.line.width == 12700


@pytest.mark.parametrize("count, needle", [
    (1, "box"), (7, "box"), (8, "box"), (9, "box"), (17, "box"), (40, "box"),
    (40, "Slide 1"),  # slides 1 and 10 to 19: a few changed slides among many
    (40, "Slide 39 box"),  # the last slide only, with its notes
])
def test_one_pair_writes_every_changed_slide_as_several_pairs_do(count, needle):
    # One pair writes the slides it changed as it goes; a second pair that
    # finds nothing takes the path that writes them after the search. The
    # packages, the slides and the notes must come out the same.
    deck = with_notes(decks.deck_bytes(count), f"ppt/slides/slide{count}.xml", f"note Slide {count - 1} box")
    one = kavlo.Presentation.from_bytes(deck)
    two = kavlo.Presentation.from_bytes(deck)
    found = one.replace_text(needle, "Page &")
    assert two.replace_all([(needle, "Page &"), ("{{nowhere}}", "x")]) == (found, 0)
    assert found > 0
    data = bytes(one.to_bytes())
    assert data == bytes(two.to_bytes())
    parts = decks.entries(data)
    texts = [t for i in range(count) for _p, t in runs(parts[f"ppt/slides/slide{i + 1}.xml"].decode())]
    notes = [t for _p, t in runs(parts["ppt/notesSlides/notesSlide1.xml"].decode())]
    assert sum(t.count("Page &") for t in texts + notes) == found
    assert not any(needle in t for t in texts + notes)
