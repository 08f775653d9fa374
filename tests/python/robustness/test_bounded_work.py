"""Work that stays bounded however large the input: pies with more slices
than a page can show, text beyond what a page shows, chart data the readers
could not read back, refusals that say what is wrong, staging files of a
killed save, and the classic comment authors a deck names."""
from __future__ import annotations

import os
import re
import signal
import subprocess
import sys
import textwrap

import pytest

import kavlo
from kavlo import KavloError

import chart_decks
import decks
from chart_decks import Data, deck_with_chart


def chart_part(data: bytes) -> str:
    return next(n for n in decks.entries(data) if re.fullmatch(r"ppt/charts/chart\d+\.xml", n))


def with_cached_points(chart_type: int, points: int) -> kavlo.Presentation:
    """A pie-family chart whose category and value caches hold `points` points."""
    prs, _shape = deck_with_chart(chart_type)
    data = bytes(prs.to_bytes())
    texts = "".join(f'<c:pt idx="{i}"><c:v>{i}</c:v></c:pt>' for i in range(points))
    numbers = "".join(f'<c:pt idx="{i}"><c:v>{1 + i % 5}</c:v></c:pt>' for i in range(points))

    def change(xml: bytes) -> bytes:
        text = xml.decode()
        text = re.sub(r"(<c:cat>.*?<c:strCache>).*?(</c:strCache>)",
                      lambda m: f'{m.group(1)}<c:ptCount val="{points}"/>{texts}{m.group(2)}', text, count=1, flags=re.S)
        text = re.sub(r"(<c:val>.*?<c:numCache>.*?</c:formatCode>).*?(</c:numCache>)",
                      lambda m: f'{m.group(1)}<c:ptCount val="{points}"/>{numbers}{m.group(2)}', text, count=1,
                      flags=re.S)
        return text.encode()

    return kavlo.Presentation.from_bytes(decks.edit_part(data, chart_part(data), change))


@pytest.mark.parametrize("chart_type", [5, -4120], ids=["pie", "doughnut"])
def test_a_pie_with_more_slices_than_a_page_shows_is_its_placeholder(chart_type):
    shown = with_cached_points(chart_type, 50)
    _data, diagnostics = shown.to_pdf_with_diagnostics()
    assert not [d for d in diagnostics if "slice count" in d], diagnostics
    crowded = with_cached_points(chart_type, 16385)
    _data, diagnostics = crowded.to_pdf_with_diagnostics()
    assert len([d for d in diagnostics if "slice count 16385 exceeds 16384" in d]) == 1, diagnostics


def test_text_beyond_what_a_page_shows_is_not_laid_out():
    prs = decks.open_deck(1)
    box = prs.slides[0].shapes.add_textbox(914400, 914400, 7315200, 4572000)
    box.text_frame.text = "x" * (1 << 20) + "y" * 1000
    data, diagnostics = prs.to_pdf_with_diagnostics()
    assert data.startswith(b"%PDF-")
    assert len([d for d in diagnostics if "is not laid out" in d]) == 1, diagnostics
    # The text itself stays as it is.
    assert len(box.text_frame.text) == (1 << 20) + 1000


# --- Chart data kavlo can read back ---------------------------------------------------

@pytest.mark.parametrize("categories,series,limit", [
    (260_000, 1, "chart XML node limit of 1000000"),
    (200_000, 1, "worksheet XML node limit of 1000000"),
    (130_000, 2, "chart XML node limit of 1000000"),
])
def test_add_chart_refuses_data_its_reader_could_not_read_back(categories, series, limit):
    prs = decks.open_deck(1)
    slide = prs.slides[0]
    before = prs.to_bytes()
    names = [str(i) for i in range(categories)]
    values = tuple(float(i % 7) for i in range(categories))
    data = Data(names, [(f"S{k}", values) for k in range(series)])
    with pytest.raises(KavloError, match=limit) as raised:
        slide.shapes.add_chart(51, 457200, 457200, 6096000, 4064000, data)
    assert "at most" in str(raised.value)
    assert prs.to_bytes() == before


def test_data_at_the_bound_is_written_and_replaced_again():
    # With one series the worksheet binds first: six elements a row.
    most = (1_000_000 - 64) // 6 - 1
    names = [str(i) for i in range(most)]
    values = tuple(float(i % 7) for i in range(most))
    prs, shape = deck_with_chart(51, Data(names, [("S", values)]))
    shape.chart.replace_data(Data(names, [("T", values)]))
    assert shape.chart.series[0].name == "T"
    with pytest.raises(KavloError, match="worksheet XML node limit"):
        shape.chart.replace_data(Data(names + ["one more"], [("T", values + (1.0,))]))


def numeric_category_chart() -> kavlo.Presentation:
    prs, _shape = deck_with_chart(51)
    data = bytes(prs.to_bytes())

    def change(xml: bytes) -> bytes:
        def numeric(m):
            body = re.sub(rb"<c:strRef>(.*?)<c:strCache>(.*?)</c:strCache></c:strRef>",
                          lambda n: b"<c:numRef>" + n.group(1) + b"<c:numCache><c:formatCode>General</c:formatCode>"
                          + re.sub(rb"<c:v>[^<]*</c:v>", b"<c:v>1</c:v>", n.group(2)) + b"</c:numCache></c:numRef>",
                          m.group(0), flags=re.S)
            return body
        return re.sub(rb"<c:cat>.*?</c:cat>", numeric, xml, flags=re.S)

    return kavlo.Presentation.from_bytes(decks.edit_part(data, chart_part(data), change))


def test_text_categories_on_a_numeric_axis_name_the_category_and_the_reason():
    prs = numeric_category_chart()
    chart = next(s for s in prs.slides[0].shapes if s.has_chart).chart
    chart.replace_data(Data(["1", "2.5", "4"], [("Sales", (1.0, 2.0, 3.0)), ("Costs", (1.0, 1.0, 1.0))]))
    with pytest.raises(KavloError) as raised:
        chart.replace_data(Data(["1", "North", "4"], [("Sales", (1.0, 2.0, 3.0)), ("Costs", (1.0, 1.0, 1.0))]))
    message = str(raised.value)
    assert 'category 1 ("North") is not a number' in message
    assert "numeric category axis" in message


# --- Staging files of a killed save --------------------------------------------------------

def test_a_save_removes_the_staging_files_a_killed_save_left(tmp_path):
    target = tmp_path / "deck.pptx"
    prs = decks.open_deck(1)
    prs.save(str(target))
    # A child that stops for good in the middle of its save: its staging
    # file stays beside the target.
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(f"""
        import os, sys
        sys.path[:0] = {sys.path!r}
        import kavlo
        prs = kavlo.Presentation({str(target)!r})
        os.kill(os.getpid(), {int(signal.SIGSTOP)})
        """)])
    try:
        pid = child.pid
        os.waitpid(pid, os.WUNTRACED)
        left = tmp_path / f".deck.pptx.kavlo-{pid}-0.tmp"
        left.write_bytes(b"PK half a deck")
        live = tmp_path / f".deck.pptx.kavlo-{os.getpid()}-7.tmp"
        live.write_bytes(b"a save of a live process")
        other = tmp_path / ".deck.pptx.someone-else-1.tmp"
        other.write_bytes(b"not ours")
    finally:
        child.kill()
        child.wait()
    prs.save(str(target))
    names = sorted(p.name for p in tmp_path.iterdir())
    assert names == sorted(["deck.pptx", live.name, other.name])
    assert kavlo.Presentation(str(target)).slides


# --- Deck-wide truths ------------------------------------------------------------------------

def test_classic_comment_authors_are_listed_and_name_their_comments():
    from test_comments import classic_deck
    prs = classic_deck(2)
    authors = {a.id: a for a in prs.comment_authors}
    assert [(a.id, a.name, a.initials) for a in prs.comment_authors] == [("0", "Old", "O")]
    (comment,) = prs.slides[0].comments
    assert authors[comment.author_id].name == "Old"
