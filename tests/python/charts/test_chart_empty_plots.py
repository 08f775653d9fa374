"""A pie or doughnut without series draws nothing of its plot: no
placeholder box over its neighbours, no message."""
from __future__ import annotations

import pytest

from test_chart_drawing import chart_deck, chart_messages, chart_part, chart_pixels


@pytest.mark.parametrize("plot", [
    '<c:doughnutChart><c:varyColors val="1"/><c:firstSliceAng val="0"/><c:holeSize val="50"/></c:doughnutChart>',
    '<c:pieChart><c:varyColors val="1"/><c:firstSliceAng val="0"/></c:pieChart>',
])
def test_a_slice_family_without_series_draws_nothing(plot):
    prs = chart_deck(chart_part(plot))
    _pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == []
    # The slide keeps the template's white: no placeholder frame or label.
    assert chart_pixels(prs) == {(255, 255, 255)}
