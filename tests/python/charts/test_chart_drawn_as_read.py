"""Charts drawn as the file has them where they were placeholders: a pie
or doughnut without series draws nothing of its plot (no placeholder box
over its neighbours, no message); a scatter whose x values are text has its
points at 1 to n."""
from __future__ import annotations

import pytest

from test_chart_drawing import AXES, NEEDS_POPPLER, XY_AXES, IDS, chart_deck, chart_messages, chart_part, chart_pixels, num_ref, pdf_text, str_ref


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


@NEEDS_POPPLER
def test_a_scatter_with_text_x_values_stands_its_points_at_one_to_n(tmp_path):
    ser = (f'<c:ser><c:idx val="0"/><c:order val="0"/><c:tx>{str_ref(["Visits"])}</c:tx>'
           f'<c:xVal>{str_ref(["Mon", "Tue", "Wed", "Thu"])}</c:xVal><c:yVal>{num_ref([3, 5, 4, 6])}</c:yVal></c:ser>')
    prs = chart_deck(chart_part(f'<c:scatterChart><c:scatterStyle val="lineMarker"/>{ser}{IDS}</c:scatterChart>{XY_AXES}'))
    pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == []
    words = pdf_text(bytes(pdf), tmp_path).split()
    # The x axis counts the points: 1 to 4 stand on it, the texts do not.
    assert "Visits" in words
    assert "4" in words and "Mon" not in words


def test_a_bubble_chart_draws_its_bubbles_in_the_series_colour():
    ser = (f'<c:ser><c:idx val="0"/><c:order val="0"/><c:tx>{str_ref(["Stores"])}</c:tx>'
           f'<c:xVal>{num_ref([1, 2, 3])}</c:xVal><c:yVal>{num_ref([3, 5, 4])}</c:yVal>'
           f'<c:bubbleSize>{num_ref([1, 4, 9])}</c:bubbleSize><c:bubble3D val="0"/></c:ser>')
    prs = chart_deck(chart_part(f'<c:bubbleChart><c:varyColors val="0"/>{ser}<c:bubbleScale val="100"/>'
                                f'<c:showNegBubbles val="0"/>{IDS}</c:bubbleChart>{XY_AXES}', legend=False))
    _pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == []
    accent = tuple(bytes.fromhex(str(prs.slide_master.theme.colors["accent1"])))
    pixels = chart_pixels(prs)
    assert any(all(abs(c - a) <= 3 for c, a in zip(p, accent)) for p in pixels)


@NEEDS_POPPLER
def test_a_stock_chart_is_drawn_with_its_categories(tmp_path):
    names = ["Open", "High", "Low", "Close"]
    values = [[10, 12, 11], [14, 13, 15], [9, 8, 10], [12, 9, 14]]
    days = ["Mon", "Tue", "Wed"]
    sers = "".join(f'<c:ser><c:idx val="{k}"/><c:order val="{k}"/><c:tx>{str_ref([n])}</c:tx>'
                   f'<c:cat>{str_ref(days)}</c:cat><c:val>{num_ref(v)}</c:val></c:ser>'
                   for k, (n, v) in enumerate(zip(names, values)))
    plot = (f'<c:stockChart>{sers}<c:hiLowLines/><c:upDownBars><c:gapWidth val="150"/><c:upBars/><c:downBars/>'
            f'</c:upDownBars>{IDS}</c:stockChart>{AXES}')
    prs = chart_deck(chart_part(plot))
    pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == []
    words = pdf_text(bytes(pdf), tmp_path).split()
    for word in days + names:
        assert word in words


def secondary_axes(cat_id: int, val_id: int, crosses: int) -> str:
    return (f'<c:catAx><c:axId val="{cat_id}"/><c:scaling/><c:delete val="1"/><c:axPos val="b"/>'
            f'<c:crossAx val="{val_id}"/></c:catAx><c:valAx><c:axId val="{val_id}"/><c:scaling/><c:delete val="0"/>'
            f'<c:axPos val="r"/><c:crossAx val="{cat_id}"/><c:crosses val="max"/></c:valAx>')


@NEEDS_POPPLER
@pytest.mark.parametrize("name, line_ids, extra_axes, secondary_labels", [
    ("one pair of axes", IDS, "", []),
    ("a secondary value axis", '<c:axId val="3"/><c:axId val="4"/>', secondary_axes(3, 4, 1), ["200", "400"]),
])
def test_a_combination_draws_each_family_on_its_axes(name, line_ids, extra_axes, secondary_labels, tmp_path):
    bars = (f'<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>'
            f'<c:ser><c:idx val="0"/><c:order val="0"/><c:tx>{str_ref(["Sales"])}</c:tx>'
            f'<c:cat>{str_ref(["Spring", "Summer", "Autumn"])}</c:cat><c:val>{num_ref([3, 5, 4])}</c:val></c:ser>'
            f'{IDS}</c:barChart>')
    line = (f'<c:lineChart><c:grouping val="standard"/>'
            f'<c:ser><c:idx val="1"/><c:order val="1"/><c:tx>{str_ref(["Margin"])}</c:tx>'
            f'<c:cat>{str_ref(["Spring", "Summer", "Autumn"])}</c:cat><c:val>{num_ref([100, 400, 250])}</c:val></c:ser>'
            f'<c:marker val="1"/>{line_ids}</c:lineChart>')
    prs = chart_deck(chart_part(bars + line + AXES + extra_axes))
    pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == [], name
    words = pdf_text(bytes(pdf), tmp_path).split()
    for word in ["Sales", "Margin", "Spring", "Autumn"] + secondary_labels:
        assert word in words, (name, word)
    # The two families take the first two accents.
    theme = prs.slide_master.theme.colors
    pixels = chart_pixels(prs)
    for accent in ("accent1", "accent2"):
        rgb = tuple(bytes.fromhex(str(theme[accent])))
        assert any(all(abs(c - a) <= 3 for c, a in zip(p, rgb)) for p in pixels), (name, accent)


@NEEDS_POPPLER
def test_multi_level_categories_are_drawn_in_their_levels(tmp_path):
    inner = "".join(f'<c:pt idx="{i}"><c:v>{t}</c:v></c:pt>' for i, t in enumerate(["Spring", "Summer", "Winter", "Autumn"]))
    outer = '<c:pt idx="0"><c:v>Warm</c:v></c:pt><c:pt idx="2"><c:v>Cold</c:v></c:pt>'
    cat = (f'<c:cat><c:multiLvlStrRef><c:f>S!$A$2:$B$5</c:f><c:multiLvlStrCache><c:ptCount val="4"/>'
           f'<c:lvl>{inner}</c:lvl><c:lvl>{outer}</c:lvl></c:multiLvlStrCache></c:multiLvlStrRef></c:cat>')
    ser = (f'<c:ser><c:idx val="0"/><c:order val="0"/><c:tx>{str_ref(["Visits"])}</c:tx>{cat}'
           f'<c:val>{num_ref([3, 5, 1, 2])}</c:val></c:ser>')
    prs = chart_deck(chart_part(f'<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>{ser}{IDS}'
                                f'</c:barChart>{AXES}'))
    pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == []
    words = pdf_text(bytes(pdf), tmp_path).split()
    for word in ["Spring", "Autumn", "Warm", "Cold"]:
        assert word in words, word
