"""Decks whose first slide holds one text box with a given p:txBody."""
from __future__ import annotations

import re

import kavlo

import decks

PLAIN_BODY = '<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>one</a:t></a:r></a:p></p:txBody>'


def body_deck_bytes(body: str, slides: int = 2) -> bytes:
    """`slides` slides of one text box each; the first box holds `body`."""
    data = decks.deck_bytes(slides)

    def change(xml: bytes) -> bytes:
        return re.sub(rb"<p:txBody>.*?</p:txBody>", body.encode(), xml, count=1, flags=re.S)

    return decks.edit_part(data, "ppt/slides/slide1.xml", change)


def open_body(body: str, slides: int = 2) -> kavlo.Presentation:
    return kavlo.Presentation.from_bytes(body_deck_bytes(body, slides))


def frame_of(prs: kavlo.Presentation):
    return prs.slides[0].shapes[0].text_frame


def saved_slide(prs: kavlo.Presentation, index: int = 0) -> str:
    return decks.slide_part_xml(bytes(prs.to_bytes()), index).decode()


def saved_body(prs: kavlo.Presentation) -> str:
    return re.search(r"<p:txBody>.*?</p:txBody>", saved_slide(prs), re.S).group(0)
