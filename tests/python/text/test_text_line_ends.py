"""Line ends in text content: a literal CR LF or lone CR reads as LF, as an
XML processor normalises it; a CR written as a character reference stays a
CR. Only the read text is normalised: an unchanged part saves back byte for
byte, and an edited run writes its CR as a reference again."""

from __future__ import annotations

import pytest

import kavlo
from decks import entries, slide_part_xml
from text_decks import body_deck_bytes, frame_of, open_body, saved_body


def body(*texts: str) -> str:
    runs = "".join(f"<a:r><a:t>{t}</a:t></a:r>" for t in texts)
    return f"<p:txBody><a:bodyPr/><a:lstStyle/><a:p>{runs}</a:p></p:txBody>"


@pytest.mark.parametrize(
    "written,read",
    [
        ("a\r\nb", "a\nb"),
        ("a\rb", "a\nb"),
        ("a\r\rb\r", "a\n\nb\n"),
        ("a\n\rb", "a\n\nb"),
        ("a&#13;b", "a\rb"),
        ("a&#13;&#10;b", "a\r\nb"),
        ("a&#xD;\r\nb", "a\r\nb"),
        ("<![CDATA[a\r\nb]]>", "a\nb"),
        ("x\r\n&amp;\ry", "x\n&\ny"),
    ],
    ids=["CR LF", "lone CR", "CRs in a row", "LF CR", "reference", "references", "reference then CR LF", "CDATA",
         "around a reference"],
)
def test_text_reads_with_line_ends_normalised_and_references_kept(written, read):
    frame = frame_of(open_body(body(written)))
    assert frame.paragraphs[0].runs[0].text == read


def test_an_unchanged_part_saves_its_own_bytes():
    data = body_deck_bytes(body("a\r\nb", "c&#13;d", "e\rf"))
    prs = kavlo.Presentation.from_bytes(data)
    assert slide_part_xml(bytes(prs.to_bytes()), 0) == slide_part_xml(data, 0)


def test_edited_runs_write_line_feeds_as_read_and_carriage_returns_as_references():
    prs = open_body(body("a\r\nb", "c&#13;d"))
    runs = frame_of(prs).paragraphs[0].runs
    runs[0].text = runs[0].text + "!"
    runs[1].text = runs[1].text + "!"
    saved = saved_body(prs)
    assert "<a:t>a\nb!</a:t>" in saved
    assert "<a:t>c&#13;d!</a:t>" in saved
    again = frame_of(kavlo.Presentation.from_bytes(bytes(prs.to_bytes())))
    assert [r.text for r in again.paragraphs[0].runs] == ["a\nb!", "c\rd!"]


def test_replacing_a_line_feed_finds_text_written_with_cr_lf():
    prs = open_body(body("one\r\ntwo"))
    frame = frame_of(prs)
    assert frame.try_replace_text("\n", " ") == 1
    assert frame.text == "one two"
