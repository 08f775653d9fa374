"""Decks whose first slide holds one table (a graphic frame) given as XML."""
from __future__ import annotations

import re

import kavlo

import decks

TABLE_URI = "http://schemas.openxmlformats.org/drawingml/2006/table"


def tc(text: str | None = "", tc_pr: str = "<a:tcPr/>", attrs: str = "") -> str:
    """One a:tc; `text` None gives a cell without a:txBody."""
    body = ""
    if text is not None:
        runs = f"<a:r><a:t>{text}</a:t></a:r>" if text else ""
        body = f"<a:txBody><a:bodyPr/><a:lstStyle/><a:p>{runs}</a:p></a:txBody>"
    return f"<a:tc{attrs}>{body}{tc_pr}</a:tc>"


def table_xml(rows: list[list[str]], columns: int | None = None) -> str:
    """An a:tbl whose rows hold the given a:tc texts (see `tc`)."""
    count = columns if columns is not None else max(len(r) for r in rows)
    grid = "".join('<a:gridCol w="914400"/>' for _ in range(count))
    body = "".join('<a:tr h="370840">' + "".join(r) + "</a:tr>" for r in rows)
    return f"<a:tbl><a:tblPr/><a:tblGrid>{grid}</a:tblGrid>{body}</a:tbl>"


def frame_xml(table: str, shape_id: int = 2) -> str:
    return (f'<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="{shape_id}" name="Table {shape_id}"/>'
            '<p:cNvGraphicFramePr><a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr><p:nvPr/>'
            '</p:nvGraphicFramePr><p:xfrm><a:off x="457200" y="457200"/><a:ext cx="2743200" cy="1112520"/>'
            f'</p:xfrm><a:graphic><a:graphicData uri="{TABLE_URI}">{table}</a:graphicData></a:graphic>'
            '</p:graphicFrame>')


def grid(rows: int, columns: int, text=lambda r, c: f"r{r}c{c}") -> list[list[str]]:
    return [[tc(text(r, c)) for c in range(columns)] for r in range(rows)]


def table_deck_bytes(table: str, slides: int = 2) -> bytes:
    """`slides` slides; the first slide's box is replaced by a frame of `table`."""
    data = decks.deck_bytes(slides)

    def change(xml: bytes) -> bytes:
        return re.sub(rb"<p:sp>.*?</p:sp>", frame_xml(table).encode(), xml, count=1, flags=re.S)

    return decks.edit_part(data, "ppt/slides/slide1.xml", change)


def open_table(table: str, slides: int = 2) -> kavlo.Presentation:
    return kavlo.Presentation.from_bytes(table_deck_bytes(table, slides))


def has_tables() -> bool:
    """Whether the extension hands out tables yet (`Shape.table`)."""
    prs = open_table(table_xml(grid(1, 1)), slides=1)
    return hasattr(prs.slides[0].shapes[0], "table")


def table_of(prs: kavlo.Presentation, slide: int = 0, shape: int = 0):
    return prs.slides[slide].shapes[shape].table


def saved_slide(prs: kavlo.Presentation, index: int = 0) -> str:
    return decks.slide_part_xml(bytes(prs.to_bytes()), index).decode()


def saved_cells(prs: kavlo.Presentation) -> list[str]:
    """The a:tc elements of the saved first slide, row-major."""
    return re.findall(r"<a:tc\b.*?</a:tc>", saved_slide(prs), re.S)
