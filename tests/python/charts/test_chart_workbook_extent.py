"""The embedded workbook of a chart after Chart.replace_data, as a
spreadsheet program reads it: exactly the chart's data in the sheet, and the
worksheet's used range, its Excel table (ref, autoFilter, tableColumns) and
the defined names of the data following the new range. The workbooks start
as the authoring application writes them: a table over the data, a
dimension and a name for the data range."""
from __future__ import annotations

import io
import re
import zipfile

import pytest

from chart_decks import Data, deck_with_chart, parts, rezip
from test_chart_workbook_oracle import libreoffice_rows, letters
from chart_decks import calc_available, skip_without_calc

import kavlo

openpyxl = pytest.importorskip("openpyxl")
from openpyxl.workbook.defined_name import DefinedName  # noqa: E402
from openpyxl.worksheet.filters import AutoFilter  # noqa: E402
from openpyxl.worksheet.table import Table, TableColumn  # noqa: E402

WORKBOOK = "ppt/embeddings/Workbook1.xlsx"
CATEGORIES = ["North", "South", "East", "West"]
SERIES = [("Series 1", [4.3, 2.5, 3.5, 4.5]), ("Series 2", [2.4, 4.4, 1.8, 2.8]), ("Series 3", [2.0, 2.0, 3.0, 5.0])]


def authored_workbook(categories, series) -> bytes:
    """The workbook as the authoring application writes it for a chart: the
    data from A1, a table "Table1" over it and a defined name for it."""
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Sheet1"
    sheet.append([" "] + [name for name, _ in series])
    for r, category in enumerate(categories):
        sheet.append([category] + [values[r] for _, values in series])
    ref = f"A1:{letters(len(series))}{len(categories) + 1}"
    table = Table(displayName="Table1", ref=ref)
    headers = [" "] + [name for name, _ in series]
    table.tableColumns = [TableColumn(id=i + 1, name=header) for i, header in enumerate(headers)]
    table.autoFilter = AutoFilter(ref=ref)
    sheet.add_table(table)
    book.defined_names["ChartData"] = DefinedName("ChartData", attr_text="Sheet1!" + absolute(ref))
    out = io.BytesIO()
    book.save(out)
    return out.getvalue()


def absolute(ref: str) -> str:
    """A1:D5 as $A$1:$D$5."""
    out = []
    for end in ref.split(":"):
        letters_part = end.rstrip("0123456789")
        out.append(f"${letters_part}${end[len(letters_part):]}")
    return ":".join(out)


def authored_deck(tmp_path):
    prs, _ = deck_with_chart(51, Data(CATEGORIES, SERIES))
    entries = parts(prs.to_bytes())
    entries[WORKBOOK] = authored_workbook(CATEGORIES, SERIES)
    return kavlo.Presentation.from_bytes(rezip(entries))


def workbook_after(prs, data, tmp_path):
    prs.slides[0].shapes[-1].chart.replace_data(data)
    path = tmp_path / "after.xlsx"
    path.write_bytes(parts(prs.to_bytes())[WORKBOOK])
    return path


def grid(sheet):
    return {c.coordinate: c.value for row in sheet.iter_rows() for c in row if c.value is not None}


def expected(categories, series):
    cells = {"A1": " "}
    for r, category in enumerate(categories):
        cells[f"A{r + 2}"] = category
    for j, (name, values) in enumerate(series):
        cells[f"{letters(j + 1)}1"] = name
        for r, value in enumerate(values):
            cells[f"{letters(j + 1)}{r + 2}"] = value
    return cells


def table_xml(path) -> str:
    with zipfile.ZipFile(path) as z:
        return z.read(next(n for n in z.namelist() if n.startswith("xl/tables/"))).decode()


CASES = {
    "fewer series": (CATEGORIES, SERIES[:2]),
    "more series": (CATEGORIES, SERIES + [("Series 4", [1.0, 2.0, 3.0, 4.0])]),
    "fewer categories": (CATEGORIES[:2], [(n, v[:2]) for n, v in SERIES]),
    "more categories": (CATEGORIES + ["Centre", "Coast"], [(n, v + [6.5, 7.0]) for n, v in SERIES]),
    "fewer series and more categories": (CATEGORIES + ["Centre"], [(n, v + [6.0]) for n, v in SERIES[:2]]),
    "renamed series": (CATEGORIES, [("Sales", SERIES[0][1]), ("Costs", SERIES[1][1]), ("Sales", SERIES[2][1])]),
}


@pytest.mark.parametrize("case", CASES)
def test_the_workbook_holds_exactly_the_new_data(case, tmp_path):
    categories, series = CASES[case]
    path = workbook_after(authored_deck(tmp_path), Data(categories, series), tmp_path)
    book = openpyxl.load_workbook(path)
    sheet = book["Sheet1"]
    assert grid(sheet) == expected(categories, series)
    ref = f"A1:{letters(len(series))}{len(categories) + 1}"
    assert sheet.calculate_dimension() == ref
    with zipfile.ZipFile(path) as z:
        assert re.search(f'<dimension ref="{ref}" ?/>', z.read("xl/worksheets/sheet1.xml").decode())
    table = sheet.tables["Table1"]
    assert table.ref == ref
    assert table.autoFilter.ref == ref
    names = [column.name for column in table.tableColumns]
    assert len(names) == len(series) + 1
    assert names[0] == " "  # the category column keeps the name it had
    # Each column is named by its header cell, names unique ignoring case.
    headers = [name for name, _ in series]
    for got, header in zip(names[1:], headers):
        assert got == header or (got.startswith(header) and headers.count(header) > 1)
    assert len({n.lower() for n in names}) == len(names)
    assert [c.id for c in table.tableColumns] == sorted({c.id for c in table.tableColumns})
    assert book.defined_names["ChartData"].attr_text == "Sheet1!" + absolute(ref)
    if calc_available():
        rows = libreoffice_rows(path, tmp_path)
        assert len(rows) == len(categories) + 1
        assert rows[0][1:] == headers
    skip_without_calc()


def test_kept_columns_keep_their_elements_and_ids(tmp_path):
    path = workbook_after(authored_deck(tmp_path), Data(CATEGORIES, SERIES[:2]), tmp_path)
    xml = table_xml(path)
    assert 'ref="A1:C5"' in xml and 'count="3"' in xml
    # Kept columns are the elements as written, spacing and all.
    assert '<tableColumn id="1" name=" " />' in xml and '<tableColumn id="2" name="Series 1" />' in xml
    assert "Series 3" not in xml


def test_a_new_column_takes_the_next_id(tmp_path):
    path = workbook_after(authored_deck(tmp_path), Data(CATEGORIES, SERIES + [("Extra", [1, 2, 3, 4])]), tmp_path)
    xml = table_xml(path)
    assert 'ref="A1:E5"' in xml and '<tableColumn id="5" name="Extra"/>' in xml
    assert '<autoFilter ref="A1:E5" />' in xml


def test_a_workbook_without_table_or_dimension_gets_none(tmp_path):
    prs, shape = deck_with_chart(51, Data(CATEGORIES, SERIES))
    shape.chart.replace_data(Data(CATEGORIES[:2], [(n, v[:2]) for n, v in SERIES[:1]]))
    with zipfile.ZipFile(io.BytesIO(parts(prs.to_bytes())[WORKBOOK])) as z:
        names = z.namelist()
        sheet = z.read("xl/worksheets/sheet1.xml").decode()
    assert not any(n.startswith("xl/tables/") for n in names) and "<dimension" not in sheet
    book = openpyxl.load_workbook(io.BytesIO(parts(prs.to_bytes())[WORKBOOK]))
    assert grid(book["Sheet1"]) == {"A1": "Category", "A2": "North", "A3": "South", "B1": "Series 1", "B2": 4.3,
                                    "B3": 2.5}
