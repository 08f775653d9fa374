"""Structural edits on decks whose shape ids repeat, as real files often do."""

import io
import sys
import zipfile

import pytest

import decks
import kavlo


def with_part(package: bytes, name: str, change) -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(package)) as src, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            data = src.read(info.filename)
            dst.writestr(info, change(data) if info.filename == name else data)
    return out.getvalue()


@pytest.fixture
def duplicated():
    """Three slides with two shapes each; both shapes of slide 0 carry id 2."""
    base = decks.deck_bytes(3, shapes=2)
    changed = with_part(base, "ppt/slides/slide1.xml", lambda d: d.replace(b'id="3"', b'id="2"'))
    assert decks.slide_part_xml(changed, 0).count(b'id="2"') == 2
    return kavlo.Presentation.from_bytes(changed)


@pytest.mark.parametrize("edit", [
    lambda prs: prs.slides.remove(prs.slides[2]),
    lambda prs: prs.slides.remove(prs.slides[1]),
    lambda prs: prs.slides.move(1, 2),
    lambda prs: prs.slides.move(0, 2),
    lambda prs: setattr(prs, "slide_number_start", 7),
], ids=["remove-2", "remove-1", "move-1-2", "move-dup-slide", "slide-number-start"])
def test_repeated_ids_on_one_slide_do_not_block_edits_elsewhere(duplicated, edit):
    kept = duplicated.slides[0]
    kept_id = kept.slide_id
    edit(duplicated)
    assert kept.slide_id == kept_id
    assert any(issue.kind == "duplicate_shape_id" for issue in duplicated.validate())


def test_removing_the_slide_with_repeated_ids_retires_only_its_handles(duplicated):
    gone, stays = duplicated.slides[0], duplicated.slides[1]
    duplicated.slides.remove(gone)
    assert stays == duplicated.slides[0]
    with pytest.raises(kavlo.StaleElementError, match="SlideCollection.remove"):
        gone.slide_id


def test_a_path_objects_own_type_error_reaches_the_caller(tmp_path):
    class Failing:
        def __fspath__(self):
            raise TypeError("no path today")

    with pytest.raises(TypeError) as info:
        kavlo.Presentation(Failing())
    assert str(info.value) == "no path today"
    assert info.value.__notes__ == ["while processing 'path'"]
    with pytest.raises(TypeError, match="argument 'path'"):
        kavlo.Presentation(3.5)


@pytest.mark.parametrize("key", [
    slice(1, None, sys.maxsize), slice(2, None, sys.maxsize - 1), slice(None, None, -sys.maxsize - 1),
    slice(-1, None, -sys.maxsize), slice(0, 3, 2), slice(None, None, -1), slice(5, None), slice(None, None, 10**30),
])
def test_slices_with_any_step_follow_python(key):
    prs = decks.open_deck(3)
    ids = [s.slide_id for s in prs.slides]
    assert [s.slide_id for s in prs.slides[key]] == ids[key]
    names = [layout.name for layout in prs.slide_layouts]
    assert [layout.name for layout in prs.slide_layouts[key]] == names[key]


def test_an_index_hook_that_edits_the_deck_meets_a_checked_collection():
    prs = decks.open_deck(3)
    slides = prs.slides

    class Removing:
        def __index__(self):
            prs.slides.remove(prs.slides[0])
            return 2

    # The collection is counted again after the hook ran: index 2 is gone.
    with pytest.raises(IndexError, match="^slide index out of range$"):
        slides[Removing()]
    assert len(prs.slides) == 2



def test_untouched_slides_keep_their_handles_over_successive_published_edits():
    prs = decks.open_deck(5, shapes=2)
    kept = [prs.slides[0], prs.slides[4]]
    ids = [s.slide_id for s in kept]
    element = kept[0].element
    xml = element.xml
    for _ in range(3):
        prs.slides.remove(prs.slides[1])
        assert [s.slide_id for s in kept] == ids
        assert element.xml == xml
        assert prs.slides[0] == kept[0] and prs.slides[-1] == kept[1]
    # What is saved after the edits reads back as the deck that is live.
    again = kavlo.Presentation.from_bytes(prs.to_bytes())
    assert [s.slide_id for s in again.slides] == ids
