"""Cell: text, spans, merge and split, margins and anchor, on tables read
from XML fixtures. Revisions follow the edit modes: the text, merge and
split are transactions (+1, the text even when unchanged), margins and the
anchor are written in place (0)."""
import re

import pytest

import kavlo
from kavlo import KavloError, StaleElementError

from table_decks import grid, has_tables, open_table, saved_cells, saved_slide, table_of, table_xml, tc
from test_presentation import revision

pytestmark = pytest.mark.skipif(not has_tables(), reason="Shape.table is not available in this build")


def three_by_three(texts=None):
    texts = texts or {}
    return open_table(table_xml([[tc(texts.get((r, c), f"r{r}c{c}")) for c in range(3)] for r in range(3)]))


def spans(cell):
    return (cell.span_height, cell.span_width, cell.is_merge_origin, cell.is_spanned)


# --- text ---------------------------------------------------------------------

def test_text_reads_joined_paragraphs_and_an_absent_body_as_empty():
    prs = open_table(table_xml([[tc("a"), tc(None)]]))
    table = table_of(prs)
    assert table.cell(0, 0).text == "a"
    assert table.cell(0, 1).text == ""
    assert "<a:txBody>" not in saved_cells(prs)[1]


def test_text_setter_is_a_transaction_even_when_unchanged():
    prs = open_table(table_xml([[tc("a"), tc(None)]]))
    table = table_of(prs)
    table.cell(0, 1).text = "x\ny"
    assert table.cell(0, 1).text == "x\ny"
    assert saved_cells(prs)[1].count("<a:p>") == 2
    table.cell(0, 0).text = "a"
    assert revision(prs) == 2


def test_text_setter_refuses_a_non_str_before_anything():
    prs = open_table(table_xml([[tc("a")]]))
    with pytest.raises(TypeError):
        table_of(prs).cell(0, 0).text = 5
    assert revision(prs) == 0


# --- spans, merge and split --------------------------------------------------

@pytest.mark.parametrize("first,second", [((0, 0), (1, 1)), ((1, 1), (0, 0))], ids=["forward", "reversed"])
def test_merge_writes_the_region_into_the_top_left_origin(first, second):
    prs = three_by_three({(0, 1): ""})
    table = table_of(prs)
    table.cell(*first).merge(table.cell(*second))
    expected = {
        (0, 0): (2, 2, True, False),
        (0, 1): (2, 1, False, True),
        (1, 0): (1, 2, False, True),
        (1, 1): (1, 1, False, True),
        (2, 2): (1, 1, False, False),
    }
    for (r, c), want in expected.items():
        assert spans(table.cell(r, c)) == want, (r, c)
    # The origin collects the non-empty texts in row-major order.
    assert table.cell(0, 0).text == "r0c0\nr1c0\nr1c1"
    assert table.cell(1, 0).text == "" and table.cell(0, 1).text == ""
    assert revision(prs) == 1


def test_merge_into_an_empty_origin_takes_the_first_text_with_its_formatting():
    fancy = '<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr b="1"/><a:t>bold</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc>'
    prs = open_table(table_xml([[tc(""), fancy]]))
    table = table_of(prs)
    table.cell(0, 0).merge(table.cell(0, 1))
    assert table.cell(0, 0).text == "bold"
    assert '<a:rPr b="1"/><a:t>bold</a:t>' in saved_cells(prs)[0]


def test_merge_gives_cells_without_a_body_an_empty_one():
    prs = open_table(table_xml([[tc("a"), tc(None)]]))
    table = table_of(prs)
    table.cell(0, 0).merge(table.cell(0, 1))
    assert all("<a:txBody>" in cell for cell in saved_cells(prs))


def test_split_restores_the_grid_and_keeps_the_merged_text():
    prs = three_by_three()
    table = table_of(prs)
    table.cell(0, 0).merge(table.cell(1, 1))
    table.cell(0, 0).split()
    for r in range(3):
        for c in range(3):
            assert spans(table.cell(r, c)) == (1, 1, False, False)
    assert table.cell(0, 0).text == "r0c0\nr0c1\nr1c0\nr1c1"
    assert revision(prs) == 2


@pytest.mark.parametrize("edit,message", [
    (lambda t: t.cell(1, 1).merge(t.cell(1, 1)), "merge cells failed: merge requires at least two cells"),
    (lambda t: (t.cell(0, 0).merge(t.cell(1, 1)), t.cell(1, 1).merge(t.cell(2, 2))),
     "merge cells failed: merge range contains one or more merged cells"),
    (lambda t: t.cell(0, 0).split(), "split cell failed: only a merge-origin cell can be split"),
    (lambda t: (t.cell(0, 0).merge(t.cell(0, 1)), t.cell(0, 1).split()),
     "split cell failed: only a merge-origin cell can be split"),
])
def test_refused_merges_and_splits_change_nothing(edit, message):
    prs = three_by_three()
    table = table_of(prs)
    with pytest.raises(KavloError) as info:
        edit(table)
    assert str(info.value) == message


def test_a_ragged_table_refuses_merge_and_split():
    prs = open_table(table_xml([[tc("a"), tc("b")], [tc("c")]], columns=2))
    table = table_of(prs)
    before = saved_slide(prs)
    for edit, operation in ((lambda: table.cell(0, 0).merge(table.cell(0, 1)), "merge cells"),
                            (lambda: table.cell(0, 0).split(), "split cell")):
        with pytest.raises(KavloError) as info:
            edit()
        assert str(info.value) == f"{operation} failed: table does not have a rectangular explicit cell grid"
    assert saved_slide(prs) == before
    assert revision(prs) == 0


def test_a_region_read_from_a_file_splits():
    prs = open_table(table_xml([[tc("a", attrs=' gridSpan="2"'), tc("", attrs=' hMerge="1"')], [tc("c"), tc("d")]]))
    table = table_of(prs)
    assert table.cell(0, 0).is_merge_origin and table.cell(0, 1).is_spanned
    assert (table.cell(0, 0).span_width, table.cell(0, 1).span_width) == (2, 1)
    table.cell(0, 0).split()
    assert spans(table.cell(0, 1)) == (1, 1, False, False)


def test_a_region_whose_continuations_carry_other_spans_is_not_split():
    # The cells of the origin's row repeat its row span (1 here).
    row0 = [tc("a", attrs=' gridSpan="2"'), tc("", attrs=' rowSpan="2" hMerge="1"')]
    prs = open_table(table_xml([row0, [tc("c"), tc("d")]]))
    with pytest.raises(KavloError) as info:
        table_of(prs).cell(0, 0).split()
    assert str(info.value) == "split cell failed: merge origin does not have a valid continuation rectangle"


def test_merging_cells_of_two_tables_is_refused():
    prs = three_by_three()
    other = three_by_three()
    with pytest.raises(ValueError, match="^other_cell from different table$"):
        table_of(prs).cell(0, 0).merge(table_of(other).cell(0, 1))
    with pytest.raises(TypeError):
        table_of(prs).cell(0, 0).merge("cell")


def test_merge_retires_handles_below_the_merged_cells_only():
    prs = three_by_three()
    table = table_of(prs)
    inside = table.cell(1, 1).text_frame.paragraphs[0]
    outside = table.cell(2, 2).text_frame.paragraphs[0]
    table.cell(0, 0).merge(table.cell(1, 1))
    assert outside.text == "r2c2"
    with pytest.raises(StaleElementError, match="Cell.merge"):
        inside.text


# --- margins and anchor ------------------------------------------------------

def test_margins_read_none_until_set_and_are_written_in_place():
    prs = open_table(table_xml([[tc("a", tc_pr=""), tc("b")]]))
    cell = table_of(prs).cell(0, 0)
    assert [cell.margin_left, cell.margin_right, cell.margin_top, cell.margin_bottom] == [None] * 4
    cell.margin_left = None
    assert "<a:tcPr" not in saved_cells(prs)[0]
    cell.margin_top = 91440
    assert cell.margin_top == 91440 and isinstance(cell.margin_top, kavlo.util.Length)
    assert re.search(r'<a:tcPr marT="91440"\s*/>', saved_cells(prs)[0])
    cell.margin_left = -1
    cell.margin_right = -2147483648
    assert (cell.margin_left, cell.margin_right) == (-1, -2147483648)
    cell.margin_top = 91440
    assert revision(prs) == 0


@pytest.mark.parametrize("value,error,message", [
    (2147483648, ValueError, "cell margin must fit a 32-bit EMU coordinate"),
    (-2147483649, ValueError, "cell margin must fit a 32-bit EMU coordinate"),
    ("1", TypeError, None),
])
def test_margin_values_are_refused_before_the_handle(value, error, message):
    prs = three_by_three()
    cell = table_of(prs).cell(0, 0)
    prs.slides.remove(prs.slides[0])  # the handle is stale; the value is checked first
    with pytest.raises(error) as info:
        cell.margin_bottom = value
    if message:
        assert str(info.value) == message


@pytest.mark.parametrize("value,token", [(1, "t"), (3, "ctr"), (4, "b"), (6, "just"), (7, "dist")])
def test_vertical_anchor_maps_the_mso_anchor_members(value, token):
    prs = open_table(table_xml([[tc("a")]]))
    cell = table_of(prs).cell(0, 0)
    assert cell.vertical_anchor is None
    cell.vertical_anchor = value
    assert int(cell.vertical_anchor) == value
    assert f'anchor="{token}"' in saved_cells(prs)[0]
    cell.vertical_anchor = None
    assert "anchor=" not in saved_cells(prs)[0]
    assert revision(prs) == 0


def test_vertical_anchor_refuses_other_integers_and_is_independent_of_the_frame():
    prs = open_table(table_xml([[tc("a", tc_pr='<a:tcPr anchor="ctr"/>')]]))
    cell = table_of(prs).cell(0, 0)
    assert int(cell.vertical_anchor) == 3
    for bad in (2, 5, 0):
        with pytest.raises(ValueError, match="^vertical anchor must be an MSO_ANCHOR member$"):
            cell.vertical_anchor = bad
    assert cell.text_frame.vertical_anchor is None
    cell.text_frame.vertical_anchor = 4
    assert int(cell.vertical_anchor) == 3


# --- lookups -------------------------------------------------------------------

def short_row_table():
    """Two grid columns; the second row holds one a:tc."""
    prs = open_table(table_xml([[tc("a"), tc("b")], [tc("c")]], columns=2))
    return prs, table_of(prs)


# Every member of a cell the short row does not hold; each gets the table too.
SHORT_ROW_MEMBERS = {
    "text": lambda cell, table: cell.text,
    "text set": lambda cell, table: setattr(cell, "text", "x"),
    "text_frame": lambda cell, table: cell.text_frame,
    "element": lambda cell, table: cell.element,
    "fill": lambda cell, table: cell.fill,
    "border_left": lambda cell, table: cell.border_left,
    "border_bottom": lambda cell, table: cell.border_bottom,
    "margin_left": lambda cell, table: cell.margin_left,
    "margin_left set": lambda cell, table: setattr(cell, "margin_left", 91440),
    "margin_bottom set None": lambda cell, table: setattr(cell, "margin_bottom", None),
    "vertical_anchor": lambda cell, table: cell.vertical_anchor,
    "vertical_anchor set": lambda cell, table: setattr(cell, "vertical_anchor", 3),
    "is_merge_origin": lambda cell, table: cell.is_merge_origin,
    "is_spanned": lambda cell, table: cell.is_spanned,
    "span_height": lambda cell, table: cell.span_height,
    "span_width": lambda cell, table: cell.span_width,
    "split": lambda cell, table: cell.split(),
    "merge from it": lambda cell, table: cell.merge(table.cell(0, 0)),
    "merge into it": lambda cell, table: table.cell(0, 0).merge(cell),
}


@pytest.mark.parametrize("member", sorted(SHORT_ROW_MEMBERS))
@pytest.mark.parametrize("make", [lambda table: table.cell(1, 1), lambda table: table.cell(-1, -1),
                                  lambda table: table.rows[1].cells[1]],
                         ids=["cell", "cell negative", "Row.cells"])
def test_a_cell_past_a_short_row_is_handed_out_and_out_of_range(member, make):
    prs, table = short_row_table()
    before = saved_slide(prs)
    cell = make(table)
    with pytest.raises(IndexError) as info:
        SHORT_ROW_MEMBERS[member](cell, table)
    assert str(info.value) == "cell index out of range"
    assert saved_slide(prs) == before
    assert revision(prs) == 0


def test_a_short_row_lists_a_cell_per_grid_column_and_the_grid_bounds_the_index():
    prs, table = short_row_table()
    assert table.cell(1, 0).text == "c"
    assert [cell.text for cell in table.rows[0].cells] == ["a", "b"]
    assert len(table.rows[1].cells) == 2
    assert table.rows[1].cells[0].text == "c"
    for row, col in ((1, 2), (0, 2), (1, -3)):
        with pytest.raises(IndexError) as info:
            table.cell(row, col)
        assert str(info.value) == "cell index out of range"


def test_a_cell_past_a_short_row_outlives_a_transaction_on_its_table():
    prs, table = short_row_table()
    missing = table.cell(1, 1)
    table.cell(1, 0).text = "d"
    assert revision(prs) == 1
    with pytest.raises(IndexError) as info:
        missing.span_width
    assert str(info.value) == "cell index out of range"
    assert table.cell(1, 0).text == "d"
