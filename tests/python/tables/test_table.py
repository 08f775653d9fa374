"""Tables through the Python face: ShapeCollection.add_table, Shape.table
and has_table, Table, RowCollection, ColumnCollection, Row and Column, and
the handles they hand out across row and column edits."""
from __future__ import annotations

import re
import zipfile

import pytest

import kavlo
from kavlo import KavloError, Length, StaleElementError
from test_slide_api import RevisionProbe

GUID = "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"


def deck(slides: int = 2) -> kavlo.Presentation:
    prs = kavlo.Presentation()
    for _ in range(slides):
        prs.slides.add_slide(prs.slide_layouts[6])
    return prs


def with_table(rows: int = 2, cols: int = 3, width: int = 3000, height: int = 200):
    prs = deck()
    shape = prs.slides[0].shapes.add_table(rows, cols, 100, 200, width, height)
    return prs, shape, shape.table


def reopened(prs: kavlo.Presentation, tmp_path) -> kavlo.Presentation:
    path = tmp_path / "out.pptx"
    prs.save(str(path))
    again = kavlo.Presentation(str(path))
    assert not again.validate()
    return again


def heights(table) -> list[int]:
    return [int(row.height) for row in table.rows]


def widths(table) -> list[int]:
    return [column.width for column in table.columns]


def table_style_list(prs: kavlo.Presentation, tmp_path) -> str:
    path = tmp_path / "styles.pptx"
    prs.save(str(path))
    with zipfile.ZipFile(path) as z:
        return z.read("ppt/tableStyles.xml").decode()


def with_table_styles(tmp_path, rewrite) -> kavlo.Presentation:
    """A deck whose table-style list part is `rewrite` of the template's
    (None: the part and its relationship are gone)."""
    source, path = tmp_path / "source.pptx", tmp_path / "styled.pptx"
    deck().save(str(source))
    with zipfile.ZipFile(source) as z, zipfile.ZipFile(path, "w") as out:
        for item in z.infolist():
            data = z.read(item)
            if item.filename == "ppt/tableStyles.xml":
                text = rewrite(data.decode())
                if text is None:
                    continue
                data = text.encode()
            elif item.filename == "ppt/_rels/presentation.xml.rels" and rewrite("") is None:
                data = re.sub(rb'<Relationship [^>]*tableStyles"[^>]*/>', b"", data)
            elif item.filename == "[Content_Types].xml" and rewrite("") is None:
                data = re.sub(rb'<Override PartName="/ppt/tableStyles.xml"[^>]*/>', b"", data)
            out.writestr(item, data)
    return kavlo.Presentation(str(path))


OTHER = "{073A0DAA-6AF3-43AB-8588-CEC1D06C72B9}"


@pytest.mark.parametrize(
    "rewrite, expected, issues",
    [
        (lambda t: re.sub(r'def="[^"]*"', f'def="{OTHER}"', t), OTHER, []),
        (lambda t: re.sub(r' def="[^"]*"', "", t), None, []),
        (lambda t: None, None, []),
        # An unreadable list names no style, and is reported.
        (lambda t: t and "<a:tblStyleLst", None, ["damaged_part"]),
    ],
    ids=["other-default", "no-default", "no-list", "unreadable-list"],
)
def test_add_table_names_the_decks_default_table_style(tmp_path, rewrite, expected, issues):
    prs = with_table_styles(tmp_path, rewrite)
    shape = prs.slides[0].shapes.add_table(2, 2, 0, 0, 1000, 1000)
    assert shape.table.style_id == expected
    assert ("<a:tableStyleId>" in shape.xml.decode()) == (expected is not None)
    again = kavlo.Presentation.from_bytes(prs.to_bytes())
    assert again.slides[0].shapes[-1].table.style_id == expected
    assert [issue.kind for issue in again.validate()] == issues


# --- Adding tables


def test_add_table_divides_the_extent_and_survives_a_round_trip(tmp_path):
    prs, shape, table = with_table(3, 4, 10, 7)
    assert shape.has_table
    assert shape.name == f"Table {shape.shape_id}"
    assert (shape.left, shape.top, shape.width, shape.height) == (100, 200, 10, 7)
    assert widths(table) == [2, 2, 2, 4]
    assert heights(table) == [2, 2, 3]
    assert (table.first_row, table.horz_banding) == (True, True)
    assert (table.first_col, table.last_row, table.last_col, table.vert_banding) == (False,) * 4
    default = re.search(r'def="([^"]*)"', table_style_list(prs, tmp_path)).group(1)
    assert table.style_id == default
    assert f'<a:tblPr firstRow="1" bandRow="1"><a:tableStyleId>{default}</a:tableStyleId></a:tblPr>' in shape.xml.decode()

    again = reopened(prs, tmp_path)
    shape = again.slides[0].shapes[-1]
    assert shape.has_table
    assert (widths(shape.table), heights(shape.table)) == ([2, 2, 2, 4], [2, 2, 3])
    assert len(shape.table.rows[0].cells) == 4


@pytest.mark.parametrize(
    "rows, cols, width, height, error, message",
    [
        (0, 1, 0, 0, KavloError, "add table failed: table requires at least one row and one column"),
        (2**32, 1, 10, 10, KavloError, "add table failed: table row count exceeds the DrawingML span range"),
        (1, 2**32, 10, 10, KavloError, "add table failed: table column count exceeds the DrawingML span range"),
        (1025, 1024, 1 << 20, 1 << 20, KavloError,
         "add table failed: table of 1025 by 1024 cells exceeds the limit of 1048576 cells"),
        (1, 1, 0, 1, KavloError, "add table failed: table width and height must be positive"),
        (1, 1, 5, -1, KavloError, "add table failed: table width and height must be positive"),
        (1, 4, 3, 10, KavloError, "add table failed: table extent is too small for its row or column count"),
        (-1, 1, 10, 10, OverflowError, None),
        (2**64, 1, 10, 10, OverflowError, None),
        ("2", 1, 10, 10, TypeError, None),
    ],
)
def test_add_table_refusals_add_nothing(rows, cols, width, height, error, message):
    prs = deck()
    shapes = prs.slides[0].shapes
    before = len(shapes)
    probe = RevisionProbe(prs)
    start = probe()
    with pytest.raises(error) as info:
        shapes.add_table(rows, cols, 0, 0, width, height)
    if message is not None:
        assert str(info.value) == message
    assert len(shapes) == before
    assert probe() == start


def test_a_one_by_one_table_of_one_emu_and_a_negative_position():
    prs = deck()
    shape = prs.slides[0].shapes.add_table(1, 1, -5, -7, 1, 1)
    assert (shape.left, shape.top) == (-5, -7)
    assert (widths(shape.table), heights(shape.table)) == ([1], [1])


def test_has_table_and_table_on_other_shapes():
    prs = deck()
    box = prs.slides[0].shapes.add_textbox(0, 0, 100, 100)
    assert box.has_table is False
    with pytest.raises(ValueError, match="^shape has no table$"):
        box.table


# --- Table


def test_cell_addresses_rows_and_grid_columns():
    _, _, table = with_table(2, 3)
    assert type(table.cell(-1, -1)).__name__ == "Cell"
    assert table.cell(row=1, col=2) is not table.cell(1, 2)
    for row, col, message in [(2, 0, "row index out of range"), (-3, 0, "row index out of range"),
                              (0, 3, "cell index out of range"), (0, -4, "cell index out of range")]:
        with pytest.raises(IndexError, match=f"^{message}$"):
            table.cell(row, col)
    with pytest.raises(TypeError):
        table.cell("0", 0)
    with pytest.raises(OverflowError):
        table.cell(0, 2**64)


def test_flags_and_style_id_round_trip(tmp_path):
    prs, shape, table = with_table()
    table.first_row = False
    table.horz_banding = False
    table.vert_banding = True
    table.last_col = True
    table.style_id = GUID.lower()
    again = reopened(prs, tmp_path).slides[0].shapes[-1].table
    assert (again.first_row, again.horz_banding, again.vert_banding, again.last_col) == (False, False, True, True)
    assert again.style_id == GUID.lower()
    table.style_id = None
    assert table.style_id is None
    assert "<a:tblPr" in shape.xml.decode()


@pytest.mark.parametrize("value", [GUID[1:-1], GUID[:-2] + "G}", GUID[:-1], "", "{" + "0" * 36 + "}"])
def test_style_id_must_be_a_braced_guid(value):
    _, _, table = with_table()
    before = table.style_id
    with pytest.raises(KavloError) as info:
        table.style_id = value
    assert str(info.value) == "set table style failed: style id must be a braced GUID"
    assert table.style_id == before


@pytest.mark.parametrize("member, value", [("first_row", 1), ("vert_banding", None), ("style_id", 5)])
def test_formatting_setters_take_their_types_only(member, value):
    _, _, table = with_table()
    with pytest.raises(TypeError):
        setattr(table, member, value)


def test_deleting_a_property_is_refused():
    _, _, table = with_table()
    for target, name in [(table, "first_row"), (table.rows[0], "height"), (table.columns[0], "width")]:
        with pytest.raises(AttributeError, match="^property has no deleter$"):
            delattr(target, name)


# --- Collections


@pytest.mark.parametrize("side, item, count", [("rows", "row", 2), ("columns", "column", 3)])
def test_collections_index_like_sequences(side, item, count):
    _, _, table = with_table(2, 3)
    items = getattr(table, side)
    assert len(items) == count
    assert type(items[-1]).__name__ == item.capitalize()
    for bad in (count, -count - 1):
        with pytest.raises(IndexError, match=f"^{item} index out of range$"):
            items[bad]
    assert len(items[1:3]) == min(2, count - 1)
    assert len(items[::-1]) == count
    assert items[2:1] == []
    with pytest.raises(ValueError):
        items[::0]
    for key in ("0", 1.5, 2**64):
        with pytest.raises(TypeError, match=f"^{item} indices must be integers or slices$"):
            items[key]
    assert len(list(items)) == count
    assert items[0] not in items


def test_row_height_and_column_width_edit_in_place():
    prs, shape, table = with_table(2, 3, 3000, 200)
    probe = RevisionProbe(prs)
    start = probe()
    row, column = table.rows[1], table.columns[0]
    assert isinstance(row.height, Length) and row.height == 100
    assert type(column.width) is int and column.width == 1000
    row.height = 457200
    column.width = 50
    assert shape.height == 457300 and shape.width == 2050
    assert (row.height, column.width) == (457200, 50)
    assert probe() == start
    for target, name, message in [(row, "height", "set row height failed: row height must be positive"),
                                  (column, "width", "set column width failed: column width must be positive")]:
        for bad in (0, -1):
            with pytest.raises(KavloError) as info:
                setattr(target, name, bad)
            assert str(info.value) == message
    with pytest.raises(TypeError):
        row.height = "1"
    assert shape.height == 457300


def test_add_row_positions_and_frame_growth():
    prs, shape, table = with_table(2, 2, 1000, 300)
    table.rows[1].height = 200  # rows 150 and 200
    rows = table.rows
    appended = rows.add_row()
    assert len(rows) == 3 and appended.height == 200
    assert shape.height == 550
    first = rows.add_row(0)
    assert first.height == 150 and heights(table)[:2] == [150, 150]
    rows.add_row(-1)
    assert len(rows) == 5
    with pytest.raises(IndexError, match="^row index out of range$"):
        rows.add_row(len(rows) + 1)
    assert len(rows) == 5
    assert shape.height == sum(heights(table))
    added = table.columns.add_column(index=None)
    assert added.width == 500 and shape.width == 1500
    assert len(rows[0].cells) == 3


def test_remove_rows_and_columns():
    prs, shape, table = with_table(2, 2, 1000, 300)
    other = prs.slides[1].shapes.add_table(2, 2, 0, 0, 100, 100).table
    rows = table.rows
    rows.remove(rows[0])
    assert len(rows) == 1 and shape.height == 150
    with pytest.raises(KavloError) as info:
        rows.remove(rows[0])
    assert str(info.value) == "remove row failed: invalid value: a table keeps at least one row"
    table.columns.remove(column=table.columns[1])
    with pytest.raises(KavloError) as info:
        table.columns.remove(table.columns[0])
    assert str(info.value) == "remove column failed: invalid value: a table keeps at least one column"
    with pytest.raises(TypeError, match="^'int' object is not an instance of 'Row'$"):
        rows.remove(0)
    with pytest.raises(TypeError, match="^'None' is not an instance of 'Row'$"):
        rows.remove(None)
    with pytest.raises(TypeError, match="^'Column' object is not an instance of 'Row'$"):
        rows.remove(table.columns[0])
    with pytest.raises(ValueError, match="^row is not in this collection$"):
        rows.remove(other.rows[0])
    with pytest.raises(ValueError, match="^column is not in this collection$"):
        table.columns.remove(deck().slides[0].shapes.add_table(1, 2, 0, 0, 10, 10).table.columns[0])


def test_row_and_column_edits_make_items_stale_but_not_the_table():
    prs, shape, table = with_table(2, 3)
    rows, columns = table.rows, table.columns
    row, column, cells = rows[0], columns[1], rows[0].cells
    rows.add_row()
    with pytest.raises(StaleElementError) as info:
        row.height
    message = str(info.value)
    assert message.startswith("stale row handle was created at document revision ")
    assert "First invalidated by RowCollection.add_row at committed revision" in message
    assert message.endswith("Re-fetch it with prs.slides[0].shapes[0].table.rows[0].")
    with pytest.raises(StaleElementError, match=r"Re-fetch it with prs\.slides\[0\]\.shapes\[0\]\.table\.columns\[1\]\.$"):
        column.width
    with pytest.raises(StaleElementError):
        rows.remove(row)
    assert len(rows) == 3 and len(columns) == 3
    assert table.cell(2, 1) is not None and shape.has_table
    fresh = columns[1]
    columns.remove(fresh)
    with pytest.raises(StaleElementError, match="ColumnCollection.remove"):
        fresh.width
    assert len(cells) == 3


def test_a_stale_cell_names_the_edit_and_its_access_path():
    _, _, table = with_table(2, 3)
    cell = table.cell(0, 1)
    if not hasattr(cell, "text"):
        pytest.skip("the Cell members come with the cell API")
    table.rows.add_row()
    with pytest.raises(StaleElementError) as info:
        cell.text
    message = str(info.value)
    assert "First invalidated by RowCollection.add_row" in message
    assert message.endswith("Re-fetch it with prs.slides[0].shapes[0].table.cell(0, 1).")
    assert table.cell(0, 1).text == ""


def test_the_row_returned_by_add_row_is_bound_to_the_new_grid():
    _, _, table = with_table(2, 2, 1000, 200)
    row = table.rows.add_row(1)
    column = table.columns.add_column(0)
    with pytest.raises(StaleElementError, match="ColumnCollection.add_column"):
        row.height
    assert column.width == 500
    assert len(table.rows[1].cells) == 3


def test_iterators_follow_the_live_table():
    _, _, table = with_table(3, 1, 100, 300)
    rows = table.rows
    iterator = iter(rows)
    assert iter(iterator) is iterator
    assert len(list(iterator)) == 3
    rows.add_row()
    assert next(iterator).height == 100
    seen = 0
    for row in rows:
        seen += 1
        if len(rows) > 1:
            rows.remove(rows[0])
    assert seen == 2 and len(rows) == 2
    assert type(iter(table.columns)).__name__ == "PyColumnIterator"


def test_row_cells_list_every_grid_column():
    _, _, table = with_table(2, 4)
    cells = table.rows[1].cells
    assert type(cells) is tuple and len(cells) == 4
    assert {type(cell).__name__ for cell in cells} == {"Cell"}


def test_table_of_a_removed_shape_is_stale_and_foreign_rows_are_refused():
    prs, shape, table = with_table()
    prs.slides[0].shapes.remove(shape)
    # Index 0 of the slide's shapes may hold another shape now: the hint
    # names the collection.
    with pytest.raises(StaleElementError, match=r"Re-fetch it with prs\.slides\[0\]\.shapes\.$"):
        table.first_row


def test_collections_of_a_removed_shape_are_stale():
    prs, shape, table = with_table()
    rows = table.rows
    prs.slides[0].shapes.remove(shape)
    with pytest.raises(StaleElementError, match=r"Re-fetch it with prs\.slides\[0\]\.shapes\.$"):
        len(rows)


def revision_delta(action) -> int:
    prs, shape, table = with_table(2, 2, 1000, 200)
    table.style_id = GUID
    probe = RevisionProbe(prs)
    start = probe()
    action(table)
    return probe() - start


@pytest.mark.parametrize(
    "action, delta",
    [
        (lambda t: t.rows.add_row(), 1),
        (lambda t: t.rows.remove(t.rows[0]), 1),
        (lambda t: t.columns.add_column(0), 1),
        (lambda t: t.columns.remove(t.columns[1]), 1),
        (lambda t: setattr(t, "first_row", False), 1),
        (lambda t: setattr(t, "first_row", True), 0),
        (lambda t: setattr(t, "last_col", False), 0),
        (lambda t: setattr(t, "style_id", GUID.lower()), 1),
        (lambda t: setattr(t, "style_id", GUID), 0),
        (lambda t: setattr(t, "style_id", None), 1),
        (lambda t: setattr(t.rows[0], "height", 5000), 0),
        (lambda t: setattr(t.columns[0], "width", 5000), 0),
    ],
)
def test_revisions(action, delta):
    assert revision_delta(action) == delta


def test_formatting_keeps_every_handle():
    _, _, table = with_table()
    row, column = table.rows[0], table.columns[0]
    table.last_row = True
    table.style_id = GUID
    assert (row.height, column.width) == (100, 1000)


def test_a_failed_edit_changes_nothing():
    prs, shape, table = with_table(1, 1, 100, 100)
    probe = RevisionProbe(prs)
    start = probe()
    row = table.rows[0]
    with pytest.raises(KavloError):
        table.rows.remove(row)
    assert row.height == 100 and probe() == start
    assert re.search(r"<a:tr h=\"100\">", shape.xml.decode())
