"""Chart workbooks written and updated by the core, read by openpyxl and by
LibreOffice: both must find exactly the data, after creation and after
updates to more and to fewer series."""
import csv
import subprocess

import pytest

from chart_decks import calc_available, skip_without_calc
from conftest import BUILD, run_outside_program

openpyxl = pytest.importorskip("openpyxl")

TOOL = BUILD / "tests" / "tools" / "workbook_tool"
pytestmark = pytest.mark.skipif(not TOOL.exists(), reason="workbook_tool is not built")

RS, US = "\x1e", "\x1f"
SHEET = "Sheet1"


def letters(column):
    out = ""
    column += 1
    while column:
        column, rest = divmod(column - 1, 26)
        out = chr(ord("A") + rest) + out
    return out


def new_workbook(path, categories, series, number_format):
    records = [SHEET, US.join(["T", "Category"] + categories)]
    for name, values in series:
        records.append(US.join(["N", name, number_format or ""] + [repr(float(v)) for v in values]))
    subprocess.run([str(TOOL), "new", str(path)], input=RS.join(records).encode(), check=True)


def update_workbook(source, target, edits):
    records = []
    for old, new, number_format, values in edits:
        fields = [old or "", new or "", number_format or ""]
        fields += [("n:" + repr(float(v))) if isinstance(v, (int, float)) else "t:" + v for v in values]
        records.append(US.join(fields))
    subprocess.run([str(TOOL), "update", str(source), str(target)], input=RS.join(records).encode(), check=True)


def column_range(column, first, last):
    return f"{SHEET}!${letters(column)}${first}:${letters(column)}${last}"


def cell(column, row):
    return f"{SHEET}!${letters(column)}${row}"


def replacement_edits(old_categories, old_series, categories, series, number_format):
    """The range edits the chart's data replacement plans: existing series
    rewritten or removed, new ones appended in the next free columns."""
    n, m = len(old_series), len(series)
    old_rows, new_rows = len(old_categories) + 1, len(categories) + 1
    edits = []
    for i in range(n):
        column = i + 1
        if i < m:
            name, values = series[i]
            edits.append((cell(column, 1), cell(column, 1), None, [name]))
            edits.append((column_range(column, 2, old_rows), column_range(column, 2, new_rows), number_format, values))
            edits.append((column_range(0, 2, old_rows), column_range(0, 2, new_rows), None, categories))
        else:
            edits.append((cell(column, 1), None, None, []))
            edits.append((column_range(column, 2, old_rows), None, None, []))
            edits.append((column_range(0, 2, old_rows), None, None, []))
    for k in range(m - n):
        column = n + 1 + k
        name, values = series[n + k]
        edits.append((cell(column, 1), cell(column, 1), None, [name]))
        edits.append((column_range(column, 2, new_rows), column_range(column, 2, new_rows), number_format, values))
    return edits


def expected_grid(categories, series):
    grid = {"A1": "Category"}
    for r, text in enumerate(categories):
        grid[f"A{r + 2}"] = text
    for j, (name, values) in enumerate(series):
        grid[f"{letters(j + 1)}1"] = name
        for r, value in enumerate(values):
            grid[f"{letters(j + 1)}{r + 2}"] = float(value)
    return grid


def openpyxl_grid(path):
    book = openpyxl.load_workbook(path)
    assert book.sheetnames == [SHEET]
    sheet = book[SHEET]
    grid, formats = {}, {}
    for row in sheet.iter_rows():
        for c in row:
            if c.value is None:
                continue
            grid[c.coordinate] = float(c.value) if isinstance(c.value, (int, float)) else c.value
            if isinstance(c.value, (int, float)):
                formats[c.coordinate] = c.number_format
    return grid, formats


def libreoffice_rows(path, tmp_path):
    profile = tmp_path / "lo-profile"
    out = tmp_path / "csv"
    # Without the sanitizer runtime a sanitized test run preloads, which
    # LibreOffice does not start under.
    done = run_outside_program(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
                                "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", str(out), str(path)],
                               timeout=180)
    assert done.returncode == 0, done.stderr
    with open(out / (path.stem + ".csv"), newline="", encoding="utf-8") as f:
        rows = [list(r) for r in csv.reader(f)]
    while rows and not any(rows[-1]):
        rows.pop()
    for r in rows:
        while r and r[-1] == "":
            r.pop()
    return rows


def expected_rows(categories, series, shown):
    rows = [["Category"] + [name for name, _ in series]]
    for r, text in enumerate(categories):
        rows.append([text] + [shown(values[r]) for _, values in series])
    for row in rows:
        while row and row[-1] == "":
            row.pop()
    return rows


CATEGORIES = ["North", "S\u00fcd & <Ost>", " lead", "under _x0041_ score"]
SERIES = [("Sales \u20ac", [1, 2.5, 3, 1e-7]), ("Share", [0.25, 0.5, 0.126, -2])]
MORE_CATEGORIES = ["a", "b", "c", "d", "e"]
MORE_SERIES = [("S1", [10, 20, 30, 40, 50]), ("Share", [1, 2, 3, 4, 5.5]), ("New", [5, 6, 7, 8, 9])]
FEWER_CATEGORIES = ["x", "y"]
FEWER_SERIES = [("Only", [7, 8.4])]


def check(path, tmp_path, categories, series, code, shown):
    grid, formats = openpyxl_grid(path)
    assert grid == expected_grid(categories, series)
    assert set(formats.values()) == {code}
    if calc_available():
        assert libreoffice_rows(path, tmp_path) == expected_rows(categories, series, shown)




def test_new_workbook_holds_exactly_the_data(tmp_path):
    path = tmp_path / "new.xlsx"
    new_workbook(path, CATEGORIES, SERIES, "0.00")
    check(path, tmp_path, CATEGORIES, SERIES, "0.00", lambda v: f"{v:.2f}")
    skip_without_calc()


def test_updates_to_more_and_fewer_series_hold_the_new_data(tmp_path):
    first = tmp_path / "first.xlsx"
    new_workbook(first, CATEGORIES, SERIES, "0.00")
    more = tmp_path / "more.xlsx"
    update_workbook(first, more, replacement_edits(CATEGORIES, SERIES, MORE_CATEGORIES, MORE_SERIES, "0.0"))
    check(more, tmp_path, MORE_CATEGORIES, MORE_SERIES, "0.0", lambda v: f"{v:.1f}")
    fewer = tmp_path / "fewer.xlsx"
    update_workbook(more, fewer, replacement_edits(MORE_CATEGORIES, MORE_SERIES, FEWER_CATEGORIES, FEWER_SERIES, "0.0"))
    check(fewer, tmp_path, FEWER_CATEGORIES, FEWER_SERIES, "0.0", lambda v: f"{v:.1f}")
    skip_without_calc()


def test_a_workbook_without_number_formats(tmp_path):
    path = tmp_path / "plain.xlsx"
    new_workbook(path, ["a", "b"], [("S1", [1, 2.5])], None)
    check(path, tmp_path, ["a", "b"], [("S1", [1, 2.5])], "General", lambda v: f"{v:g}")
    skip_without_calc()
