"""TextFrame: the text of a shape, its paragraphs and the frame settings."""
import pytest

import kavlo
from kavlo import KavloError
from kavlo.enum.text import MSO_AUTO_SIZE, MSO_VERTICAL_ANCHOR

from test_presentation import revision
from text_decks import PLAIN_BODY, frame_of, open_body, saved_body

BROKEN_LINES = (
    '<p:txBody><a:bodyPr/><a:lstStyle/>'
    '<a:p><a:r><a:t>a</a:t></a:r><a:br/><a:r><a:t>b</a:t></a:r></a:p>'
    '<a:p><a:r><a:t>c</a:t></a:r></a:p></p:txBody>'
)


def test_text_reads_line_breaks_and_paragraph_ends_alike():
    assert frame_of(open_body(BROKEN_LINES)).text == "a\nb\nc"


def test_setting_text_makes_a_paragraph_per_line_and_publishes_once():
    prs = open_body('<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:pPr algn="ctr"/><a:r><a:t>old</a:t></a:r></a:p>'
                    '<a:p><a:r><a:t>gone</a:t></a:r></a:p></p:txBody>')
    frame = frame_of(prs)
    frame.text = "x\r\ny\nz"
    assert frame.text == "x\ny\nz"
    assert [p.text for p in frame.paragraphs] == ["x", "y", "z"]
    assert [p.alignment for p in frame.paragraphs] == [2, 2, 2]
    assert revision(prs) == 1


def test_add_paragraph_appends_an_empty_paragraph_before_kept_content():
    prs = open_body('<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>one</a:t></a:r></a:p>'
                    '<!-- after --></p:txBody>')
    frame = frame_of(prs)
    paragraph = frame.add_paragraph()
    assert paragraph.text == ""
    assert len(frame.paragraphs) == 2
    paragraph.text = "two"
    body = saved_body(prs)
    assert body.index("two") < body.index("<!-- after -->")
    assert revision(prs) == 2


def test_paragraph_collection_indexes_slices_and_iterates():
    frame = frame_of(open_body(BROKEN_LINES))
    paragraphs = frame.paragraphs
    assert len(paragraphs) == 2
    assert paragraphs[-1].text == "c"
    assert [p.text for p in paragraphs[0:2]] == ["a\vb", "c"]
    assert [p.text for p in paragraphs] == ["a\vb", "c"]
    with pytest.raises(IndexError):
        paragraphs[2]


@pytest.mark.parametrize(
    "member, value, read_back, xml",
    [
        ("auto_size", 0, MSO_AUTO_SIZE.NONE, "<a:noAutofit/>"),
        ("auto_size", 1, MSO_AUTO_SIZE.SHAPE_TO_FIT_TEXT, "<a:spAutoFit/>"),
        ("auto_size", 2, MSO_AUTO_SIZE.TEXT_TO_FIT_SHAPE, "<a:normAutofit/>"),
        ("word_wrap", True, True, 'wrap="square"'),
        ("word_wrap", False, False, 'wrap="none"'),
        ("vertical_anchor", 7, MSO_VERTICAL_ANCHOR.DISTRIBUTED, 'anchor="dist"'),
        ("vertical_anchor", 3, MSO_VERTICAL_ANCHOR.MIDDLE, 'anchor="ctr"'),
        ("margin_left", -5, -5, 'lIns="-5"'),
        ("margin_bottom", kavlo.util.Pt(6), 76200, 'bIns="76200"'),
    ],
)
def test_frame_settings_write_in_place(member, value, read_back, xml):
    prs = open_body(PLAIN_BODY)
    frame = frame_of(prs)
    assert getattr(frame, member) is None
    setattr(frame, member, value)
    got = getattr(frame, member)
    assert got == read_back and type(got) is type(read_back) or isinstance(read_back, int)
    assert xml in saved_body(prs)
    setattr(frame, member, None)
    assert getattr(frame, member) is None
    assert revision(prs) == 0


@pytest.mark.parametrize(
    "member, value, error, message",
    [
        ("auto_size", 3, ValueError, "auto size must be an MSO_AUTO_SIZE member"),
        ("auto_size", -1, ValueError, "auto size must be an MSO_AUTO_SIZE member"),
        ("vertical_anchor", 2, ValueError, "vertical anchor must be an MSO_ANCHOR member"),
        ("margin_left", 2147483648, ValueError, "text frame margin must fit a 32-bit EMU coordinate"),
        ("word_wrap", 1, TypeError, None),
    ],
)
def test_frame_setting_values_are_refused_before_the_handle(member, value, error, message):
    prs = open_body(PLAIN_BODY)
    frame = frame_of(prs)
    prs.slides.remove(prs.slides[0])  # the frame is stale now
    with pytest.raises(error) as info:
        setattr(frame, member, value)
    if message:
        assert str(info.value) == message


def test_normal_autofit_keeps_its_scale_and_a_fresh_one_is_bare():
    prs = open_body('<p:txBody><a:bodyPr><a:normAutofit fontScale="62500"/></a:bodyPr><a:lstStyle/>'
                    '<a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody>')
    frame = frame_of(prs)
    assert frame.autofit == "normal"
    frame.auto_size = 2
    assert 'fontScale="62500"' in saved_body(prs)
    frame.auto_size = 1
    assert frame.autofit == "shape"
    frame.auto_size = 2
    assert "<a:normAutofit/>" in saved_body(prs)


def test_insets_with_units_read_as_emu_and_are_rewritten_as_emu():
    prs = open_body('<p:txBody><a:bodyPr rIns="0.1in" tIns="2pt"/><a:lstStyle/>'
                    '<a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody>')
    frame = frame_of(prs)
    assert frame.margin_right == 91440
    assert isinstance(frame.margin_right, kavlo.util.Length)
    assert (frame.margin_top, frame.margin_bottom) == (25400, None)
    frame.margin_left = 0
    body = saved_body(prs)
    assert 'rIns="91440"' in body and 'tIns="25400"' in body and 'lIns="0"' in body


def test_setting_a_value_the_frame_has_leaves_the_part_bytes():
    prs = open_body('<p:txBody><a:bodyPr wrap="none"/><a:lstStyle/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody>')
    before = bytes(prs.to_bytes())
    frame_of(prs).word_wrap = False
    assert bytes(prs.to_bytes()) == before


def test_private_body_and_other_errors():
    prs = open_body(PLAIN_BODY)
    frame = frame_of(prs)
    with pytest.raises(NotImplementedError, match="TextFrame._txBody does not expose lxml"):
        frame._txBody
    with pytest.raises(TypeError):
        frame.text = None


def test_set_insets_refuses_a_stored_inset_outside_the_coordinate_range():
    prs = open_body('<p:txBody><a:bodyPr rIns="3000in"/><a:lstStyle/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody>')
    with pytest.raises(KavloError, match="set text insets failed: 2743200000 EMU is outside the coordinate range"):
        frame_of(prs).margin_left = 1
