"""Chart enumerations: the chart types ``Chart.chart_type`` reports and
``shapes.add_chart`` takes.

The values are Office's ``XL_CHART_TYPE`` numbers.  ``add_chart`` builds
the seven kinds marked "new charts"; ``Chart.chart_type`` reports every
two-dimensional kind listed here.
"""

from __future__ import annotations

from kavlo.enum import BaseEnum

__all__ = ["XL_CHART_TYPE"]


class XL_CHART_TYPE(BaseEnum):
    """The kind of a chart (``Chart.chart_type``)."""

    AREA = (1, None, "An area chart (new charts).")
    AREA_STACKED = (76, None, "A stacked area chart.")
    AREA_STACKED_100 = (77, None, "A 100% stacked area chart.")
    BAR_CLUSTERED = (57, None, "Clustered horizontal bars.")
    BAR_STACKED = (58, None, "Stacked horizontal bars.")
    BAR_STACKED_100 = (59, None, "100% stacked horizontal bars.")
    COLUMN_CLUSTERED = (51, None, "Clustered columns (new charts).")
    COLUMN_STACKED = (52, None, "Stacked columns.")
    COLUMN_STACKED_100 = (53, None, "100% stacked columns.")
    DOUGHNUT = (-4120, None, "A doughnut chart (new charts).")
    DOUGHNUT_EXPLODED = (80, None, "An exploded doughnut chart.")
    LINE = (4, None, "Lines without markers.")
    LINE_MARKERS = (65, None, "Lines with markers (new charts).")
    LINE_MARKERS_STACKED = (66, None, "Stacked lines with markers.")
    LINE_MARKERS_STACKED_100 = (67, None, "100% stacked lines with markers.")
    LINE_STACKED = (63, None, "Stacked lines without markers.")
    LINE_STACKED_100 = (64, None, "100% stacked lines without markers.")
    PIE = (5, None, "A pie chart (new charts).")
    PIE_EXPLODED = (69, None, "An exploded pie chart.")
    RADAR = (81, None, "A radar chart (new charts).")
    XY_SCATTER_LINES = (74, None, "Scatter points joined by lines, with markers (new charts).")
