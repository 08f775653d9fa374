"""The views a Cell hands out: its text frame (with paragraphs, runs and
fonts), its a:tc element, its fill and its four borders, and the cell forms
of try_replace_text. Text and fill structure edits publish (+1); frame
settings, fonts, lines and line fills write in place (0)."""
import re

import pytest

from kavlo import StaleElementError
from kavlo.dml.color import RGBColor

from table_decks import grid, has_tables, open_table, saved_cells, table_of, table_xml, tc
from test_presentation import revision

pytestmark = pytest.mark.skipif(not has_tables(), reason="Shape.table is not available in this build")

VIRTUAL = "TextFrame.element requires an existing physical text body, not a virtual cell or inherited text-style view"


def two_cells():
    """A 1 x 2 table: (0, 0) holds "a", (0, 1) has no text body."""
    return open_table(table_xml([[tc("a"), tc(None)]]))


# --- text frame ----------------------------------------------------------------

def test_a_virtual_cell_frame_reads_no_body_until_a_write_makes_one():
    prs = two_cells()
    frame = table_of(prs).cell(0, 1).text_frame
    with pytest.raises(NotImplementedError) as info:
        frame.element
    assert str(info.value) == VIRTUAL
    with pytest.raises(ValueError, match="^shape has no text frame$"):
        frame.text
    with pytest.raises(ValueError, match="^shape has no text frame$"):
        frame.margin_left = 5
    assert "<a:txBody>" not in saved_cells(prs)[1]
    frame.text = "made"
    assert table_of(prs).cell(0, 1).text == "made"
    assert "<a:t>made</a:t>" in saved_cells(prs)[1]
    assert revision(prs) == 1


def test_paragraphs_runs_and_fonts_of_a_cell_edit_in_place():
    prs = two_cells()
    frame = table_of(prs).cell(0, 0).text_frame
    assert frame.element.xml.startswith("<a:txBody")
    run = frame.paragraphs[0].runs[0]
    assert run.text == "a"
    run.font.bold = True
    run.font.size = 228600
    frame.paragraphs[0].alignment = 2
    frame.word_wrap = False
    cell = saved_cells(prs)[0]
    assert re.search(r'<a:rPr[^>]*b="1"', cell) and 'algn="ctr"' in cell and 'wrap="none"' in cell
    assert revision(prs) == 0


def test_structural_frame_edits_publish_and_retire_the_old_paragraphs():
    prs = two_cells()
    frame = table_of(prs).cell(0, 0).text_frame
    added = frame.add_paragraph()
    added.text = "second"
    assert table_of(prs).cell(0, 0).text == "a\nsecond"
    kept = frame.paragraphs[1]
    frame.text = "x"
    with pytest.raises(StaleElementError, match="First invalidated by TextFrame.text"):
        kept.text
    assert frame.text == "x"
    assert revision(prs) == 3


def test_try_replace_text_works_on_a_cell_frame():
    prs = open_table(table_xml([[tc("Dear {n}"), tc("{n}")]]))
    frame = table_of(prs).cell(0, 0).text_frame
    assert frame.try_replace_text("{n}", "Ann") == 1
    assert table_of(prs).cell(0, 0).text == "Dear Ann"
    assert table_of(prs).cell(0, 1).text == "{n}"
    assert frame.try_replace_text("zzz", "y", expect=0) == 0
    assert revision(prs) == 1


def test_try_replace_text_on_a_virtual_cell_stages_nothing():
    prs = two_cells()
    frame = table_of(prs).cell(0, 1).text_frame
    assert frame.try_replace_text("a", "b") == 0
    with pytest.raises(Exception) as info:
        frame.try_replace_text("a", "b", expect=2)
    assert type(info.value).__name__ == "ReplacementCountError"
    with pytest.raises(Exception, match="^replace text failed: placeholder must not be empty$"):
        frame.try_replace_text("", "b")
    assert "<a:txBody>" not in saved_cells(prs)[1]
    assert revision(prs) == 0


# --- element -------------------------------------------------------------------

def test_element_of_a_cell_is_its_tc_with_its_own_namespace():
    prs = two_cells()
    xml = table_of(prs).cell(0, 0).element.xml
    assert xml.startswith("<a:tc") and 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"' in xml
    assert "<a:t>a</a:t>" in xml


# --- fill ------------------------------------------------------------------------

def test_cell_fill_is_a_fill_transaction_of_the_tcpr():
    prs = open_table(table_xml([[tc("a", tc_pr=""), tc("b")]]))
    fill = table_of(prs).cell(0, 0).fill
    assert fill.type is None
    fill.solid()
    fill.fore_color.rgb = RGBColor(0x12, 0x34, 0x56)
    assert fill.fore_color.rgb == RGBColor(0x12, 0x34, 0x56)
    fill.solid()  # already solid: nothing to publish
    assert '<a:solidFill><a:srgbClr val="123456"/></a:solidFill>' in saved_cells(prs)[0]
    assert "solidFill" not in saved_cells(prs)[1]
    assert revision(prs) == 2


def test_cell_fill_patterns_and_gradients_write_into_the_cell():
    prs = open_table(table_xml(grid(1, 2)))
    cell = table_of(prs).cell(0, 1)
    cell.fill.gradient()
    cell.fill.gradient_angle = 90
    assert "<a:gradFill" in saved_cells(prs)[1]
    cell.fill.background()
    assert "<a:noFill/>" in saved_cells(prs)[1]


# --- borders ---------------------------------------------------------------------

@pytest.mark.parametrize("member,element", [
    ("border_left", "lnL"), ("border_right", "lnR"), ("border_top", "lnT"), ("border_bottom", "lnB")])
def test_a_border_write_gives_the_cell_that_border_in_place(member, element):
    prs = open_table(table_xml([[tc("a", tc_pr=""), tc("b")]]))
    border = getattr(table_of(prs).cell(0, 0), member)
    assert border.width == 0 or border.width is None
    border.width = 12700
    border.fill.solid()
    border.fill.fore_color.rgb = RGBColor(255, 0, 0)
    cell = saved_cells(prs)[0]
    assert re.search(rf'<a:tcPr><a:{element} w="12700"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:{element}></a:tcPr>', cell), cell
    border.width = 12700  # the same value writes nothing
    assert revision(prs) == 0


def test_stale_border_views_name_their_access_paths():
    prs = two_cells()
    cell = table_of(prs).cell(0, 0)
    top, top_fill, fill = cell.border_top, cell.border_top.fill, cell.fill
    # A new row replaces every cell; cell (0, 0) is still there to re-fetch.
    table_of(prs).rows.add_row()
    for read, path in ((lambda: top.width, r"\.table\.cell\(0, 0\)\.border_top\."),
                       (lambda: top_fill.type, r"\.table\.cell\(0, 0\)\.border_top\.fill\."),
                       (lambda: fill.type, r"\.table\.cell\(0, 0\)\.fill\.")):
        with pytest.raises(StaleElementError, match=path):
            read()
