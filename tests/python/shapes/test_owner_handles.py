"""Handles to runs, paragraphs and cells across edits.

The owners below a shape (cells, text bodies, paragraphs, runs) are
inventoried when a handle first asks for one. Whether a handle was taken
before or after an edit, and whether its siblings were ever asked for, it
must address the same element, go stale exactly when the edit replaced its
element, and compare and read as any other handle does.
"""
import threading

import pytest

import kavlo
import table_decks
import text_decks

TWO_PARAGRAPHS = ('<p:txBody><a:bodyPr/><a:lstStyle/>'
                  '<a:p><a:r><a:t>a0</a:t></a:r><a:r><a:t>a1</a:t></a:r></a:p>'
                  '<a:p><a:r><a:t>b0</a:t></a:r><a:br/><a:r><a:t>b1</a:t></a:r></a:p></p:txBody>')


def run_texts(frame):
    return [[run.text for run in paragraph.runs] for paragraph in frame.paragraphs]


def stale(handle_read):
    try:
        handle_read()
    except kavlo.StaleElementError:
        return True
    return False


# Each edit with the runs (paragraph, run) whose handles it replaces, and
# the texts of the first shape's runs afterwards.
TEXT_EDITS = [
    ("add a text box", lambda prs: prs.slides[0].shapes.add_textbox(0, 0, 914400, 914400), set(),
     [["a0", "a1"], ["b0", "b1"]]),
    ("set the second paragraph's text", lambda prs: setattr(prs.slides[0].shapes[0].text_frame.paragraphs[1],
                                                            "text", "c"),
     {(1, 0), (1, 1)}, [["a0", "a1"], ["c"]]),
    ("set the frame's text", lambda prs: setattr(prs.slides[0].shapes[0].text_frame, "text", "d"),
     {(0, 0), (0, 1), (1, 0), (1, 1)}, [["d"]]),
    ("add a run to the first paragraph", lambda prs: prs.slides[0].shapes[0].text_frame.paragraphs[0].add_run(),
     set(), [["a0", "a1", ""], ["b0", "b1"]]),
    ("remove another slide", lambda prs: prs.slides.remove(prs.slides[1]), set(), [["a0", "a1"], ["b0", "b1"]]),
]


@pytest.mark.parametrize("name,edit,replaced,after", TEXT_EDITS, ids=[e[0] for e in TEXT_EDITS])
@pytest.mark.parametrize("taken", ["all runs", "one run", "none"])
def test_run_handles_taken_before_an_edit_follow_it(name, edit, replaced, after, taken):
    prs = text_decks.open_body(TWO_PARAGRAPHS)
    frame = prs.slides[0].shapes[0].text_frame
    wanted = {"all runs": [(0, 0), (0, 1), (1, 0), (1, 1)], "one run": [(1, 1)], "none": []}[taken]
    runs = {(p, r): frame.paragraphs[p].runs[r] for p, r in wanted}
    before = {key: run.text for key, run in runs.items()}
    paragraphs = [frame.paragraphs[0], frame.paragraphs[1]] if taken == "all runs" else []

    edit(prs)

    for key, run in runs.items():
        if key in replaced:
            assert stale(lambda: run.text), key
        else:
            assert run.text == before[key], key
    # Paragraph handles outlive edits of their runs and of their own text;
    # the frame's text replaces them all.
    for index, paragraph in enumerate(paragraphs):
        frame_replaced = {(index, 0), (index, 1)} <= replaced and name == "set the frame's text"
        assert stale(lambda: paragraph.text) == frame_replaced
    # Handles taken after the edit read the new content.
    assert run_texts(prs.slides[0].shapes[0].text_frame) == after


def test_a_run_handle_taken_twice_is_the_same_run_across_edits():
    prs = text_decks.open_body(TWO_PARAGRAPHS)
    first = prs.slides[0].shapes[0].text_frame.paragraphs[1].runs[1]
    prs.slides[0].shapes.add_textbox(0, 0, 914400, 914400)
    second = prs.slides[0].shapes[0].text_frame.paragraphs[1].runs[1]
    first.text = "changed"
    assert second.text == "changed"
    # A run asked for again after its paragraph was rewritten is a new run;
    # the old handle names the edit that replaced it.
    prs.slides[0].shapes[0].text_frame.paragraphs[1].text = "x"
    with pytest.raises(kavlo.StaleElementError, match="Paragraph.text"):
        second.text
    assert prs.slides[0].shapes[0].text_frame.paragraphs[1].runs[0].text == "x"


def test_run_handles_follow_their_shape_when_it_moves():
    prs = text_decks.open_body(TWO_PARAGRAPHS)
    shapes = prs.slides[0].shapes
    shapes.add_textbox(0, 0, 914400, 914400)
    run = shapes[0].text_frame.paragraphs[0].runs[1]
    shapes.move(0, len(shapes) - 1)
    assert run.text == "a1"
    run.text = "moved"
    assert prs.slides[0].shapes[len(shapes) - 1].text_frame.paragraphs[0].runs[1].text == "moved"


@pytest.mark.skipif(not table_decks.has_tables(), reason="tables are not handed out")
@pytest.mark.parametrize("taken", ["before", "after"])
def test_cell_handles_across_a_row_added(taken):
    prs = table_decks.open_table(table_decks.table_xml(table_decks.grid(3, 3)), slides=1)
    table = table_decks.table_of(prs)
    cells = {}
    if taken == "before":
        cells = {(r, c): table.cell(r, c) for r in range(3) for c in range(3)}
        text = table.cell(1, 2).text_frame.paragraphs[0]
    table.rows.add_row()
    table = table_decks.table_of(prs)
    # Every cell handle of the table goes stale with its grid; the frame
    # and new cell handles read the new grid.
    for cell in cells.values():
        assert stale(lambda: cell.text)
    if taken == "before":
        assert stale(lambda: text.text)
    assert len(table.rows) == 4
    assert [table.cell(r, 2).text for r in range(4)] == ["r0c2", "r1c2", "r2c2", ""]
    table.cell(3, 0).text = "new"
    assert table_decks.table_of(prs).cell(3, 0).text == "new"


@pytest.mark.skipif(not table_decks.has_tables(), reason="tables are not handed out")
def test_cell_handles_survive_an_edit_elsewhere_on_the_slide():
    prs = table_decks.open_table(table_decks.table_xml(table_decks.grid(2, 2)), slides=1)
    cell = table_decks.table_of(prs).cell(1, 1)
    paragraph = cell.text_frame.paragraphs[0]
    prs.slides[0].shapes.add_textbox(0, 0, 914400, 914400)
    assert cell.text == "r1c1"
    assert paragraph.text == "r1c1"
    cell.text = "kept"
    assert table_decks.table_of(prs).cell(1, 1).text == "kept"
    # The cell's own text edit replaces the paragraphs below it, not the cell.
    assert stale(lambda: paragraph.text)
    assert cell.text == "kept"


def test_threads_taking_handles_of_one_presentation_agree():
    body = ('<p:txBody><a:bodyPr/><a:lstStyle/>'
            + "".join(f"<a:p>{''.join(f'<a:r><a:t>{p}.{r}</a:t></a:r>' for r in range(20))}</a:p>"
                      for p in range(20))
            + "</p:txBody>")
    prs = text_decks.open_body(body)
    frame = prs.slides[0].shapes[0].text_frame
    results = {}
    errors = []
    start = threading.Barrier(6)

    def read(worker):
        try:
            start.wait()
            order = range(20) if worker % 2 == 0 else reversed(range(20))
            handles = [(p, r, frame.paragraphs[p].runs[r]) for p in order for r in range(20)]
            results[worker] = {(p, r): run.text for p, r, run in handles}
        except BaseException as exc:  # reported below
            errors.append(exc)

    threads = [threading.Thread(target=read, args=(worker,)) for worker in range(6)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []
    expected = {(p, r): f"{p}.{r}" for p in range(20) for r in range(20)}
    assert all(found == expected for found in results.values())
    # Handles taken on different threads address the same runs.
    run = frame.paragraphs[7].runs[3]
    run.text = "written"
    assert frame.paragraphs[7].runs[3].text == "written"
    frame.paragraphs[7].text = "new"
    assert stale(lambda: run.text)


def test_handles_let_go_and_fetched_again_address_the_same_elements():
    prs = text_decks.open_body(TWO_PARAGRAPHS)
    kept_slide = prs.slides[0]
    # Handles taken and dropped leave nothing behind that a later handle or
    # an edit depends on.
    for _ in range(3):
        frame = prs.slides[0].shapes[0].text_frame
        assert [run.text for run in frame.paragraphs[0].runs] == ["a0", "a1"]
        del frame
    assert prs.slides[0] == kept_slide
    run = prs.slides[0].shapes[0].text_frame.paragraphs[0].runs[0]
    prs.slides[0].shapes[0].text_frame.paragraphs[0].text = "new"
    with pytest.raises(kavlo.StaleElementError, match="Paragraph.text"):
        run.text
    assert prs.slides[0] == kept_slide
    assert prs.slides[0].shapes[0].text_frame.paragraphs[0].runs[0].text == "new"


@pytest.mark.parametrize("kept_at", [0, 2])
def test_shape_handles_let_go_before_an_edit_of_their_slide(kept_at):
    prs = text_decks.open_body(TWO_PARAGRAPHS)
    shapes = prs.slides[0].shapes
    for i in range(3):
        shapes.add_textbox(914400 * (i + 1), 0, 914400, 914400)
    taken = list(prs.slides[0].shapes)
    kept = taken[kept_at]
    kept_paragraph = taken[0].text_frame.paragraphs[1]
    lefts = [shape.left for shape in taken]
    # The handles of the other shapes are let go before the slide is edited:
    # the edit carries no trace of them, and fetching them again afterwards
    # addresses the same shapes.
    del taken
    prs.slides[0].shapes.add_textbox(0, 914400, 914400, 914400)
    after = prs.slides[0].shapes
    assert len(after) == 5
    assert kept.left == lefts[kept_at]
    assert after[kept_at].name == kept.name
    assert [after[i].left for i in range(4)] == lefts
    assert kept_paragraph.text == "b0\vb1"
    kept.left = 17
    assert prs.slides[0].shapes[kept_at].left == 17
    fresh = prs.slides[0].shapes[1]
    fresh.left = 23
    assert prs.slides[0].shapes[1].left == 23
    assert fresh.left == 23
