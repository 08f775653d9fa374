"""Chart data objects and decks with charts, shared by the chart tests."""
from __future__ import annotations

import io
import re
import shutil
import zipfile
from pathlib import Path

import pytest

import kavlo

C_NS = "http://schemas.openxmlformats.org/drawingml/2006/chart"
A_NS = "http://schemas.openxmlformats.org/drawingml/2006/main"
R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"

# The chart types add_chart builds, with the family element each writes.
FAMILIES = {51: "barChart", 65: "lineChart", 5: "pieChart", -4120: "doughnutChart", 1: "areaChart",
            74: "scatterChart", 81: "radarChart"}


class Data:
    """The chart-data protocol: `_data()` gives (categories, series, format)."""

    def __init__(self, categories, series, number_format=None):
        self.categories = categories
        self.series = series
        self.number_format = number_format

    def _data(self):
        return (self.categories, self.series, self.number_format)


def sample(chart_type: int) -> Data:
    """Data that suits the chart type: one series for pie and doughnut,
    numeric X values for scatter."""
    if chart_type in (5, -4120):
        return Data(["Apples", "Pears", "Plums"], [("Harvest", (12.0, 7.5, 3.0))])
    if chart_type == 74:
        return Data(["1", "2.5", "4"], [("Rise", (3.0, 5.0, 4.5)), ("Fall", (9.0, 6.0, 2.0))])
    return Data(["North", "South", "East"], [("Sales", (1.0, 2.5, 3.0)), ("Costs", (0.5, 1.0, 2.0))])


def deck_with_chart(chart_type: int = 51, data: Data | None = None):
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    shape = slide.shapes.add_chart(chart_type, 457200, 457200, 6096000, 4064000, data or sample(chart_type))
    return prs, shape


def parts(data: bytes) -> dict[str, bytes]:
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return {name: z.read(name) for name in z.namelist()}


def rezip(entries: dict[str, bytes]) -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, payload in entries.items():
            z.writestr(name, payload)
    return out.getvalue()


def with_chart_part(data: bytes, change, part: str = "ppt/charts/chart1.xml") -> bytes:
    entries = parts(data)
    entries[part] = change(entries[part].decode()).encode()
    return rezip(entries)


def chart_space(plot_area: str, extra: str = "") -> str:
    """A chart part around the given plot area content, related to the
    workbook the created chart used (rId1 of the chart's relationships)."""
    return (f'<c:chartSpace xmlns:c="{C_NS}" xmlns:a="{A_NS}" xmlns:r="{R_NS}"><c:chart><c:plotArea>'
            f'{plot_area}</c:plotArea>{extra}</c:chart><c:externalData r:id="rId0"/></c:chartSpace>')


def workbook_id(chart_xml: str) -> str:
    return re.search(r'<c:externalData r:id="([^"]+)"', chart_xml).group(1)


def calc_available() -> bool:
    """Whether the LibreOffice on the path can open spreadsheets: an install
    without its Calc component (Impress alone) converts a workbook to nothing."""
    soffice = shutil.which("soffice")
    if soffice is None:
        return False
    program = Path(soffice).resolve().parent
    return any(program.glob("libsclo.so*"))


def skip_without_calc():
    """Called once a test's other readers have read its workbooks: LibreOffice's
    reading of them is skipped, with its reason, where it cannot open spreadsheets."""
    if not calc_available():
        pytest.skip("LibreOffice has no spreadsheet component (Calc); its reading of the workbooks is skipped")
