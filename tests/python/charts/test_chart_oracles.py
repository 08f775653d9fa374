"""Charts made with add_chart, checked by outside readers: LibreOffice draws
each family with its texts on the page (PDF through pdftotext), and the
embedded workbook opened by LibreOffice Calc and by openpyxl holds exactly
the chart's data, after creation and after replace_data with more and with
fewer series."""
from __future__ import annotations

import csv
import io
import shutil
import subprocess
from pathlib import Path

import pytest

import kavlo
from chart_decks import FAMILIES, Data, calc_available, deck_with_chart, parts, sample, skip_without_calc
from conftest import run_outside_program

openpyxl = pytest.importorskip("openpyxl")
pytestmark = pytest.mark.skipif(shutil.which("soffice") is None or shutil.which("pdftotext") is None,
                                reason="LibreOffice or pdftotext is not installed")

SHEET = "Sheet1"


def letters(column):
    out = ""
    column += 1
    while column:
        column, rest = divmod(column - 1, 26)
        out = chr(ord("A") + rest) + out
    return out


def convert(paths, target, tmp_path):
    """Converts every file with one LibreOffice run; returns the output folder."""
    out = tmp_path / ("out-" + target.split(":")[0])
    profile = tmp_path / "lo-profile"
    done = run_outside_program(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
                                target, "--outdir", str(out)] + [str(p) for p in paths], timeout=600)
    assert done.returncode == 0, done.stderr
    return out


def embedded_workbook(deck_bytes, number=1):
    return parts(deck_bytes)[f"ppt/embeddings/Workbook{number}.xlsx"]


def expected_grid(data: Data, scatter: bool):
    grid = {"A1": "Category"}
    for r, text in enumerate(data.categories):
        grid[f"A{r + 2}"] = float(text) if scatter else text
    for j, (name, values) in enumerate(data.series):
        grid[f"{letters(j + 1)}1"] = name
        for r, value in enumerate(values):
            grid[f"{letters(j + 1)}{r + 2}"] = float(value)
    return grid


def openpyxl_grid(workbook: bytes):
    book = openpyxl.load_workbook(io.BytesIO(workbook))
    assert book.sheetnames == [SHEET]
    grid = {}
    for row in book[SHEET].iter_rows():
        for c in row:
            if c.value is not None:
                grid[c.coordinate] = float(c.value) if isinstance(c.value, (int, float)) else c.value
    return grid


def csv_grid(path: Path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    grid = {}
    for r, row in enumerate(rows):
        for c, text in enumerate(row):
            if text == "":
                continue
            try:
                value = float(text)
            except ValueError:
                value = text
            grid[f"{letters(c)}{r + 1}"] = value
    return grid


def visible_texts(chart_type: int, data: Data):
    """What LibreOffice's drawing of the chart must show: the category texts
    on the category axis or in the legend of a pie or doughnut (which vary
    their colours by slice), the series names in the legend of charts with
    several series. A scatter chart's X values are numbers on a value axis,
    which shows its own tick labels."""
    texts = [] if chart_type == 74 else list(data.categories)
    if len(data.series) >= 2:
        texts += [name for name, _ in data.series]
    return texts


def test_each_family_renders_and_its_workbook_holds_the_data(tmp_path):
    decks, workbooks = [], []
    for chart_type in sorted(FAMILIES):
        prs, _ = deck_with_chart(chart_type)
        deck = tmp_path / f"chart{chart_type & 0xFFFF}.pptx"
        prs.save(deck)
        decks.append((chart_type, deck))
        book = tmp_path / f"book{chart_type & 0xFFFF}.xlsx"
        book.write_bytes(embedded_workbook(deck.read_bytes()))
        workbooks.append((chart_type, book))
    pdfs = convert([d for _, d in decks], "pdf", tmp_path)
    calc = calc_available()
    if calc:
        csvs = convert([b for _, b in workbooks], "csv:Text - txt - csv (StarCalc):44,34,76,1", tmp_path)
    for chart_type, deck in decks:
        text = subprocess.run(["pdftotext", str(pdfs / (deck.stem + ".pdf")), "-"], capture_output=True,
                              check=True).stdout.decode()
        for expected in visible_texts(chart_type, sample(chart_type)):
            assert expected in text, (chart_type, expected, text)
    for chart_type, book in workbooks:
        expected = expected_grid(sample(chart_type), chart_type == 74)
        assert openpyxl_grid(book.read_bytes()) == expected
        if calc:
            assert csv_grid(csvs / (book.stem + ".csv")) == expected
    skip_without_calc()


MORE = Data(["a", "b", "c", "d"], [("S1", [1, 2, 3, 4]), ("S2", [5, 6, 7, 8.5]), ("S3", [9, 10, 11, 12])])
FEWER = Data(["x"], [("Only", [42])])


def decorate(xml: str) -> str:
    xml = xml.replace("</c:tx>", '</c:tx><c:dLbls><c:showVal val="1"/></c:dLbls>', 1)
    return xml.replace("</c:chartSpace>", '<c:extLst><c:ext uri="{kept}"/></c:extLst></c:chartSpace>', 1)


@pytest.mark.parametrize("chart_type", [51, 65, 74])
def test_replaced_data_reaches_the_workbook(chart_type, tmp_path):
    from chart_decks import with_chart_part
    prs, _ = deck_with_chart(chart_type)
    deck = kavlo.Presentation.from_bytes(with_chart_part(prs.to_bytes(), decorate))
    books, labels = [], ['<c:dLbls><c:showVal val="1"/></c:dLbls>', '<c:extLst><c:ext uri="{kept}"/></c:extLst>']
    wanted = []
    for step, data in enumerate([MORE, FEWER]):
        if chart_type == 74:
            data = Data(["1", "2", "3", "4"][: len(data.categories)], data.series)
        deck.slides[0].shapes[-1].chart.replace_data(data)
        saved = deck.to_bytes()
        chart_xml = parts(saved)["ppt/charts/chart1.xml"].decode()
        for kept in labels:
            assert chart_xml.count(kept) == 1
        book = tmp_path / f"step{step}.xlsx"
        book.write_bytes(embedded_workbook(saved))
        books.append(book)
        wanted.append(expected_grid(data, chart_type == 74))
        assert openpyxl_grid(book.read_bytes()) == wanted[-1]
    skip_without_calc()
    csvs = convert(books, "csv:Text - txt - csv (StarCalc):44,34,76,1", tmp_path)
    for book, expected in zip(books, wanted):
        assert csv_grid(csvs / (book.stem + ".csv")) == expected
